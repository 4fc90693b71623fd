#include "vorn/plat/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "text.hpp"
#include "vorn/plat/settings.hpp"
#include "vorn/plat/testing.hpp"

namespace vorn::plat {
namespace {

// The file-fault seam: per kind, the calls counted since it was last armed
// and the range of call numbers that fail.
struct FaultSlot {
  std::atomic<int> calls{0};
  std::atomic<int> first{0};  // 0: disarmed
  std::atomic<int> last{0};
  std::atomic<int> error{0};
};
FaultSlot g_faults[5];

// The errno this call of the kind is to fail with, or 0.
int injected(testing::FileOp op) noexcept {
  FaultSlot& f = g_faults[static_cast<int>(op)];
  const int n = ++f.calls;
  const int first = f.first.load(std::memory_order_relaxed);
  if (first == 0 || n < first || n > f.last.load(std::memory_order_relaxed)) return 0;
  return f.error.load(std::memory_order_relaxed);
}

}  // namespace

namespace testing {
void fail_file_op(FileOp op, int nth, int error, int count) {
  FaultSlot& f = g_faults[static_cast<int>(op)];
  f.first = 0;
  f.calls = 0;
  f.error = error;
  f.last = count > 0 && nth > 0 ? nth + count - 1 : INT_MAX;
  f.first = nth > 0 ? nth : 0;
}
int file_op_count(FileOp op) { return g_faults[static_cast<int>(op)].calls.load(); }
}  // namespace testing

namespace fs {
namespace {

bool is_drive(std::string_view p) {
  return p.size() >= 2 && p[1] == ':' &&
         ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

std::string working_dir() {
  std::vector<char> buf(4096);
  while (!::getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return ".";
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

// base + "/" + rest, with no doubled slash between them.
std::string join(std::string base, std::string_view rest) {
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  if (rest.empty()) return base;
  if (base != "/") base += '/';
  base.append(rest);
  return base;
}

bool present(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// ---- Windows text mode over a cookie -------------------------------------
//
// The FILE is unbuffered, so every read and write reaches the cookie and
// ftell/fseek ask the cookie, which knows the raw file offset. Reads are
// buffered here; writes go straight to the descriptor, so fflush, fclose
// and a later fdatasync see everything written.

class TextCookie {
 public:
  TextCookie(int fd, bool ctrl_z_ends, bool append)
      : fd_(fd), ctrl_z_ends_(ctrl_z_ends), append_(append) {
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    file_pos_ = at < 0 ? 0 : at;
  }

  ssize_t read(char* out, std::size_t size) {
    std::size_t n = 0;
    while (n < size) {
      if (beg_ == end_ && !refill(0)) break;
      const char c = buf_[beg_];
      if (c == '\r') {
        if (beg_ + 1 == end_ && !refill(1)) {  // a CR at the very end stays
          out[n++] = '\r';
          ++beg_;
          continue;
        }
        if (buf_[beg_ + 1] == '\n') {
          out[n++] = '\n';
          beg_ += 2;
        } else {
          out[n++] = '\r';
          ++beg_;
        }
        continue;
      }
      if (c == '\x1a' && ctrl_z_ends_) {
        at_ctrl_z_ = true;
        break;
      }
      out[n++] = c;
      ++beg_;
    }
    if (n == 0 && error_) {
      errno = error_;
      error_ = 0;
      return -1;
    }
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* in, std::size_t size) {
    if (!drop_read_ahead()) return 0;
    char* raw = out_;
    std::size_t done = 0;
    while (done < size) {
      const std::size_t take = std::min(kChunk, size - done);
      std::size_t r = 0;
      for (std::size_t i = 0; i < take; ++i) {
        if (in[done + i] == '\n') raw[r++] = '\r';
        raw[r++] = in[done + i];
      }
      // A cookie's write must not answer a negative count: 0 is its error.
      if (!write_all(raw, r)) return static_cast<ssize_t>(done);
      done += take;
    }
    return static_cast<ssize_t>(done);
  }

  int seek(off64_t* offset, int whence) {
    off64_t target = 0;
    switch (whence) {
      case SEEK_SET:
        target = *offset;
        break;
      case SEEK_CUR:
        target = logical() + *offset;
        break;
      case SEEK_END: {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return -1;
        target = st.st_size + *offset;
        break;
      }
      default:
        errno = EINVAL;
        return -1;
    }
    if (target < 0) {
      errno = EINVAL;
      return -1;
    }
    if (whence == SEEK_CUR && *offset == 0) {  // ftell: nothing moves
      *offset = target;
      return 0;
    }
    if (::lseek(fd_, target, SEEK_SET) < 0) return -1;
    file_pos_ = target;
    beg_ = end_ = 0;
    at_ctrl_z_ = false;
    *offset = target;
    return 0;
  }

  int close() {
    const int r = close_fd(fd_);
    fd_ = -1;
    return r == 0 ? 0 : -1;
  }

 private:
  static constexpr std::size_t kChunk = kTextBufferSize;

  off64_t logical() const { return file_pos_ - static_cast<off64_t>(end_ - beg_); }

  // Keeps `keep` unread bytes and reads more behind them.
  bool refill(std::size_t keep) {
    if (at_ctrl_z_) return false;
    if (keep > 0) std::memmove(buf_, buf_ + beg_, keep);
    beg_ = 0;
    end_ = keep;
    for (;;) {
      const ssize_t n = ::read(fd_, buf_ + end_, sizeof buf_ - end_);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error_ = errno;
      if (n <= 0) return false;
      end_ += static_cast<std::size_t>(n);
      file_pos_ += n;
      return true;
    }
  }

  // Before a write the descriptor must stand at the logical position.
  bool drop_read_ahead() {
    if (end_ > beg_) {
      const off64_t at = logical();
      if (::lseek(fd_, at, SEEK_SET) < 0) return false;
      file_pos_ = at;
    }
    beg_ = end_ = 0;
    at_ctrl_z_ = false;
    return true;
  }

  bool write_all(const char* p, std::size_t n) {
    while (n > 0) {
      const ssize_t w = write_fd(fd_, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      p += w;
      n -= static_cast<std::size_t>(w);
      file_pos_ += w;
    }
    if (append_) {
      const off_t at = ::lseek(fd_, 0, SEEK_CUR);
      if (at >= 0) file_pos_ = at;
    }
    return true;
  }

  int fd_;
  bool ctrl_z_ends_;
  bool append_;  // O_APPEND: every write lands at the end
  bool at_ctrl_z_ = false;
  int error_ = 0;
  off64_t file_pos_ = 0;  // the descriptor's offset: just past buf_[end_ - 1]
  std::size_t beg_ = 0, end_ = 0;
  char buf_[kChunk];      // raw bytes read ahead
  char out_[2 * kChunk];  // translated bytes of one write round
};

// The stdio side of a text stream; the stream owns the cookie, and its
// close frees it.
cookie_io_functions_t text_io() {
  cookie_io_functions_t io{};
  io.read = [](void* c, char* buf, size_t size) {
    return static_cast<TextCookie*>(c)->read(buf, size);
  };
  io.write = [](void* c, const char* buf, size_t size) {
    return static_cast<TextCookie*>(c)->write(buf, size);
  };
  io.seek = [](void* c, off64_t* offset, int whence) {
    return static_cast<TextCookie*>(c)->seek(offset, whence);
  };
  io.close = [](void* c) {
    std::unique_ptr<TextCookie> owned(static_cast<TextCookie*>(c));
    return owned->close();
  };
  return io;
}

// ---- Binary streams that write, over a cookie ------------------------------
//
// Plain reads, writes and seeks on the descriptor, buffered by stdio as any
// stream; the cookie exists so that the stream's writes and its close go
// through write_fd and close_fd, which the file-fault seam counts. The
// cookie is the descriptor itself: nothing to allocate, nothing to leak when
// a stream is still open at exit.

void* as_cookie(int fd) { return reinterpret_cast<void*>(static_cast<intptr_t>(fd)); }
int fd_of(void* c) { return static_cast<int>(reinterpret_cast<intptr_t>(c)); }

cookie_io_functions_t raw_io() {
  cookie_io_functions_t io{};
  io.read = [](void* c, char* out, size_t size) {
    for (;;) {
      const ssize_t n = ::read(fd_of(c), out, size);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  };
  // All or an error: a cookie answers a short count only when it failed.
  io.write = [](void* c, const char* in, size_t size) {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t w = write_fd(fd_of(c), in + done, size - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      done += static_cast<std::size_t>(w);
    }
    return static_cast<ssize_t>(done);
  };
  io.seek = [](void* c, off64_t* offset, int whence) {
    const off64_t at = ::lseek64(fd_of(c), *offset, whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
  };
  io.close = [](void* c) { return close_fd(fd_of(c)) == 0 ? 0 : -1; };
  return io;
}

struct Mode {
  int oflags = 0;
  const char* stdio = nullptr;  // the plain C library mode
  bool text = false;
};

bool parse_mode(const char* mode, Mode* m) {
  if (!mode || !*mode) return false;
  bool plus = false, text = false, binary = false, excl = false;
  for (const char* p = mode + 1; *p && *p != ','; ++p) {
    switch (*p) {
      case '+':
        plus = true;
        break;
      case 't':
        text = true;
        break;
      case 'b':
        binary = true;
        break;
      case 'x':
        excl = true;
        break;
      default:
        break;  // the Windows run-time's hint letters change nothing here
    }
  }
  if (text && binary) return false;
  switch (mode[0]) {
    case 'r':
      m->oflags = plus ? O_RDWR : O_RDONLY;
      m->stdio = plus ? "r+" : "r";
      break;
    case 'w':
      m->oflags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
      m->stdio = plus ? "w+" : "w";
      break;
    case 'a':
      m->oflags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      m->stdio = plus ? "a+" : "a";
      break;
    default:
      return false;
  }
  if (excl && mode[0] == 'w') m->oflags |= O_EXCL;
  m->oflags |= O_CLOEXEC;
  m->text = text;
  return true;
}

}  // namespace

std::string map_path(std::string_view path) {
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  char drive = 0;
  std::string_view rest;
  if (is_drive(p)) {
    drive = p[0] >= 'a' ? static_cast<char>(p[0] - 'a' + 'A') : p[0];
    rest = std::string_view(p).substr(2);
  } else if (!path.empty() && path[0] == '\\' &&
             (path.size() == 1 || (path[1] != '\\' && path[1] != '/'))) {
    drive = 'C';  // root-relative: the current drive, taken as C
    rest = std::string_view(p).substr(1);
  } else {
    return p;
  }
  std::string base;
  if (auto v = settings::get(std::string("DRIVE.") + drive); v && !v->empty()) {
    base = *v;
  } else {
    base = working_dir();
  }
  return join(std::move(base), rest);
}

std::string find_existing(std::string_view path) {
  const std::string p = map_path(path);
  if (p.empty()) return {};
  if (present(p)) return p;
  const std::size_t slash = p.find_last_of('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
  const std::string_view name =
      slash == std::string::npos ? std::string_view(p) : std::string_view(p).substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return {};
  DIR* d = ::opendir(folder.c_str());
  if (!d) return {};
  std::string best;  // the smallest matching name, so the choice is stable
  while (const dirent* e = ::readdir(d)) {
    if (detail::iequals(e->d_name, name) &&
        (best.empty() || std::strcmp(e->d_name, best.c_str()) < 0)) {
      best = e->d_name;
    }
  }
  ::closedir(d);
  if (best.empty()) return {};
  return slash == std::string::npos ? best : p.substr(0, slash + 1) + best;
}

bool exists(std::string_view path) { return !find_existing(path).empty(); }

std::FILE* open(std::string_view path, const char* mode, unsigned flags) {
  Mode m;
  if (!parse_mode(mode, &m)) {
    errno = EINVAL;
    return nullptr;
  }
  // An existing file is found whatever the case of its last name component;
  // a new one is created with the name as given.
  std::string target = find_existing(path);
  if (target.empty()) target = map_path(path);
  const int fd = open_fd(target.c_str(), m.oflags, 0666);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return nullptr;
  }
  std::FILE* f = nullptr;
  if (!m.text && (m.oflags & O_ACCMODE) == O_RDONLY) {
    f = ::fdopen(fd, m.stdio);
  } else if (!m.text) {
    f = ::fopencookie(as_cookie(fd), m.stdio, raw_io());
  } else {
    auto cookie =
        std::make_unique<TextCookie>(fd, (flags & kCtrlZEnds) != 0, (m.oflags & O_APPEND) != 0);
    f = ::fopencookie(cookie.get(), m.stdio, text_io());
    if (f) {
      cookie.release();
      std::setvbuf(f, nullptr, _IONBF, 0);
    }
  }
  if (!f) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return nullptr;
  }
  // fileno() answers the descriptor of a cookie stream too, so callers can
  // fstat it or commit it to disk; the cookie alone closes it.
  f->_fileno = fd;
  return f;
}

int flush_to_disk(int fd) {
  if (const int e = injected(testing::FileOp::kSync)) return -e;
  return ::fdatasync(fd) == 0 ? 0 : -errno;
}

// ---- Descriptor calls --------------------------------------------------------

int open_fd(const char* path, int oflags, unsigned mode) {
  if (const int e = injected(testing::FileOp::kOpen)) {
    errno = e;
    return -1;
  }
  return ::open(path, oflags, static_cast<mode_t>(mode));
}

ssize_t write_fd(int fd, const void* bytes, std::size_t n) {
  if (const int e = injected(testing::FileOp::kWrite)) {
    errno = e;
    return -1;
  }
  return ::write(fd, bytes, n);
}

ssize_t pwrite_fd(int fd, const void* bytes, std::size_t n, off_t at) {
  if (const int e = injected(testing::FileOp::kWrite)) {
    errno = e;
    return -1;
  }
  return ::pwrite(fd, bytes, n, at);
}

int close_fd(int fd) {
  const int e = injected(testing::FileOp::kClose);
  // The descriptor goes whatever close answers, as on Linux.
  const int r = ::close(fd);
  if (e) {
    errno = e;
    return -1;
  }
  return r;
}

int rename(const char* from, const char* to) {
  if (const int e = injected(testing::FileOp::kRename)) {
    errno = e;
    return -1;
  }
  return ::rename(from, to);
}

// ---- Durable replacement ---------------------------------------------------

namespace {

std::string resolved(std::string_view path) {
  std::string target = find_existing(path);
  return target.empty() ? map_path(path) : target;
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A commit; EINVAL means the file system keeps no commit to make.
int commit(int fd) {
  const int r = flush_to_disk(fd);
  return r == -EINVAL ? 0 : r;
}

int failed(ReplaceFailure* why, ReplaceStep step, int error) {
  if (why) why->step = step;
  return -error;
}

// -errno of the first failure, or 0; `done` counts the bytes written.
int write_all(int fd, std::span<const std::string_view> pieces, std::size_t* done) {
  for (std::string_view piece : pieces) {
    while (!piece.empty()) {
      const ssize_t w = write_fd(fd, piece.data(), piece.size());
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return -errno;
      if (w == 0) return -EIO;
      piece.remove_prefix(static_cast<std::size_t>(w));
      *done += static_cast<std::size_t>(w);
    }
  }
  return 0;
}

// Renames and commits the folder, so the rename itself survives a crash.
int rename_and_commit_folder(const std::string& from, const std::string& to, unsigned flags,
                             ReplaceFailure* why) {
  if (rename(from.c_str(), to.c_str()) != 0) return failed(why, ReplaceStep::kRename, errno);
  if (flags & kNoCommit) return 0;
  const int dir = open_fd(folder_of(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return failed(why, ReplaceStep::kFolder, errno);
  const int r = commit(dir);
  const int c = close_fd(dir) == 0 ? 0 : -errno;
  if (r < 0 || c < 0) return failed(why, ReplaceStep::kFolder, r < 0 ? -r : -c);
  return 0;
}

}  // namespace

int replace_file(std::string_view path, std::span<const std::string_view> pieces, unsigned flags,
                 ReplaceFailure* why) {
  ReplaceFailure local;
  if (!why) why = &local;
  *why = ReplaceFailure{};
  const std::string target = resolved(path);
  const std::string temp = target + ".tmp";
  struct stat old {};
  const bool keep = (flags & kKeepMode) && ::stat(target.c_str(), &old) == 0;
  // A file kept private must not show its new bytes to others, even briefly.
  const int fd = open_fd(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                         keep ? (old.st_mode & 07777) : 0666);
  if (fd < 0) return failed(why, ReplaceStep::kOpen, errno);
  int r = write_all(fd, pieces, &why->written);
  if (keep && r == 0 && ::fchmod(fd, old.st_mode & 07777) != 0) r = -errno;
  ReplaceStep step = ReplaceStep::kWrite;
  if (r == 0 && !(flags & kNoCommit)) {
    r = commit(fd);
    step = ReplaceStep::kCommit;
  }
  if (close_fd(fd) != 0 && r == 0) {
    r = -errno;
    step = ReplaceStep::kClose;
  }
  if (r == 0) {
    r = rename_and_commit_folder(temp, target, flags, why);
    if (r == 0 || why->step == ReplaceStep::kFolder) return r;
  } else {
    failed(why, step, -r);
  }
  // Not renamed: the temporary file goes and the old file stands.
  ::unlink(temp.c_str());
  return r;
}

int commit_rename(std::string_view from, std::string_view to, unsigned flags, ReplaceFailure* why) {
  if (why) *why = ReplaceFailure{};
  const std::string source = resolved(from);
  const std::string target = resolved(to);
  if (!(flags & kNoCommit)) {
    const int fd = open_fd(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failed(why, ReplaceStep::kOpen, errno);
    const int r = commit(fd);
    const int c = close_fd(fd) == 0 ? 0 : -errno;
    if (r < 0) return failed(why, ReplaceStep::kCommit, -r);
    if (c < 0) return failed(why, ReplaceStep::kClose, -c);
  }
  return rename_and_commit_folder(source, target, flags, why);
}

}  // namespace fs
}  // namespace vorn::plat
