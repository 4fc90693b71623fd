// The system's own zip component over libzip. Built twice from this file;
// PACKZIP_NOME names the build and is written as the archive comment.
#include "vorn/packzip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/plat/boundary.hpp"

#ifndef PACKZIP_NOME
// A build that defines PACKZIP_NOME itself skips this default. The text may have at most 255
// bytes, because write_empty_archive stores its length in a single byte.
#define PACKZIP_NOME "PACKZIP"
#endif

namespace {

constexpr std::size_t kMaxSessions = 16;
constexpr int kDefaultLevel = 6;

// These numbers are the public results listed in packzip.h, so changing one changes what callers
// see.
constexpr int kOk = 0;
constexpr int kBadArgument = 1;
constexpr int kCannotCreate = 2;
constexpr int kSessionTaken = 3;
constexpr int kUnknownSession = 4;
constexpr int kBadEntryName = 5;
constexpr int kUnreadable = 6;
constexpr int kWriteFailed = 7;
constexpr int kDamaged = 8;
constexpr int kNoEntry = 9;
constexpr int kCannotWrite = 10;
constexpr int kRefused = 11;

const char* text(intptr_t p) { return reinterpret_cast<const char*>(p); }
// Null and "" count alike, so a caller may pass either to leave out a name.
bool empty(const char* s) { return !s || !*s; }

struct ZipDiscard {
  void operator()(zip_t* z) const noexcept { zip_discard(z); }
};
using Zip = std::unique_ptr<zip_t, ZipDiscard>;

// Sessions live in a fixed table, so that nothing of ours needs a
// destructor when the library is unloaded; archives still open then are
// discarded (see discard_open_sessions).
constexpr std::size_t kMaxPath = 4096;

// A zeroed Session is a free slot. While used is set, path is the key find() compares and zip is
// the archive under construction.
struct Session {
  bool used;
  char path[kMaxPath];
  zip_t* zip;  // owned while used
  // Counts successful inserts, not distinct names: a second insert under the same name replaces
  // the entry but still adds one. finish() only needs to know whether it is zero.
  std::size_t entries;
};

// Guards g_sessions. It is held through a whole insert or close, so no other call can use or
// restart a session while its archive is being written.
std::mutex g_mutex;
Session g_sessions[kMaxSessions];

__attribute__((destructor)) void discard_open_sessions() {
  for (Session& s : g_sessions) {
    if (s.used && s.zip) zip_discard(s.zip);
    s = Session{};
  }
}

// Atomic because PACKZIP_configura and PACKZIP_puro_zip_arq use it without taking g_mutex.
std::atomic<int> g_level{kDefaultLevel};

// Cuts after the last separator of either kind: "C:\logs\a.VG1" gives "a.VG1". A path ending in a
// separator gives an empty string.
std::string base_name(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// '\' counts as a separator in entry names.
std::string normalized(std::string_view name) {
  std::string s(name);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

// Absolute names (also "X:..." drives) and ".." parts would leave the
// destination.
bool hostile(const std::string& name) {
  // Refusing the empty name here is what lets callers use name.back() afterwards.
  if (name.empty() || name[0] == '/') return true;
  if (name.size() >= 2 && name[1] == ':') return true;
  std::size_t start = 0;
  // Compares whole parts, so "a/../x" is caught while "..x" passes. The last part has no '/' after
  // it; end then becomes the length, and start = end + 1 finishes the loop.
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

bool read_file(const char* path, std::vector<unsigned char>& out) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat sb {};
  // Opening a folder for reading succeeds on Linux, so this check is what turns folders, devices
  // and pipes away.
  bool ok = ::fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode);
  unsigned char buf[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A read interrupted by a signal is tried again and not taken for a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return ok;
}

// libzip creates the file only when the archive is closed. Creating it now reports a bad path when
// the session starts, not when it ends.
bool create_empty(const char* path) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Adds bytes under `name`, compressed at the configured level.
bool add_entry(zip_t* z, const std::string& name, std::vector<unsigned char>&& bytes) {
  // malloc(0) may return null, which would look like a lack of memory, so an empty file still asks
  // for one byte.
  void* copy = std::malloc(bytes.empty() ? 1 : bytes.size());
  if (!copy) return false;
  if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
  // The final 1 hands the buffer to libzip, which frees it with free(); that is why it comes from
  // malloc and is freed here only if no source was made.
  zip_source_t* src = zip_source_buffer(z, copy, bytes.size(), 1);
  if (!src) {
    std::free(copy);
    return false;
  }
  // On success the archive owns src; on failure it is still ours, and freeing it also frees the
  // buffer. The overwrite flag makes a repeated name replace the earlier entry.
  const zip_int64_t idx = zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE);
  if (idx < 0) {
    zip_source_free(src);
    return false;
  }
  const int level = g_level.load(std::memory_order_relaxed);
  // Level 0 needs the store method, because libzip takes 0 with deflate to mean its default level.
  if (level == 0) zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
  else
    zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE,
                             static_cast<zip_uint32_t>(level));
  // The Unix mode sits in the upper 16 bits: 0100644 is 0x81A4, so the attribute is 0x81A40000.
  // is_symlink reads the same layout.
  zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX,
                                   (S_IFREG | 0644u) << 16);
  return true;
}

// An archive without entries: just the end record with the comment (libzip
// would remove the file instead).
bool write_empty_archive(const std::string& path) {
  const std::string_view comment = PACKZIP_NOME;
  unsigned char eocd[22] = {0x50, 0x4B, 0x05, 0x06};
  // The comment length takes the last two bytes of the record, low byte first. "PACKZIP" gives 7,
  // so the whole file is 22 + 7 = 29 bytes.
  eocd[20] = static_cast<unsigned char>(comment.size());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, eocd, sizeof eocd) == static_cast<ssize_t>(sizeof eocd) &&
            ::write(fd, comment.data(), comment.size()) == static_cast<ssize_t>(comment.size());
  // close() stands first so that it runs even after a failed write.
  ok = ::close(fd) == 0 && ok;
  return ok;
}

// Writes the archive; no archive is left when that fails.
int finish(const std::string& path, Zip zip, std::size_t entries) {
  bool ok;
  if (entries == 0) {
    ok = write_empty_archive(path);
  } else {
    zip_set_archive_comment(zip.get(), PACKZIP_NOME,
                            static_cast<zip_uint16_t>(std::strlen(PACKZIP_NOME)));
    ok = zip_close(zip.get()) == 0;
    // A successful zip_close has already freed the handle, so ownership is dropped without a
    // discard. After a failure the handle is still valid and reset() below discards it.
    if (ok) zip.release();
  }
  if (!ok) {
    zip.reset();
    ::unlink(path.c_str());
    return kWriteFailed;
  }
  return kOk;
}

int start_archive(const char* path, Zip& out) {
  if (!create_empty(path)) return kCannotCreate;
  int err = 0;
  out.reset(zip_open(path, ZIP_CREATE | ZIP_TRUNCATE, &err));
  return out ? kOk : kCannotCreate;
}

// The caller must hold g_mutex. Names are compared as plain text, so "a.zip" and "./a.zip" are two
// different sessions.
Session* find(const char* path) {
  if (!path) return nullptr;
  for (Session& s : g_sessions)
    if (s.used && std::strcmp(s.path, path) == 0) return &s;
  return nullptr;
}

// Null means the table is full. The slot is not reserved: the caller keeps g_mutex and sets used
// once the archive is open.
Session* free_slot() {
  for (Session& s : g_sessions)
    if (!s.used) return &s;
  return nullptr;
}

int end_session(intptr_t sessao) {
  std::lock_guard<std::mutex> g(g_mutex);
  Session* s = find(text(sessao));
  if (!s) return kUnknownSession;
  // The path is copied and the slot cleared before writing, so the session is over even when
  // finish() fails; a second call then gets kUnknownSession.
  const std::string archive = s->path;
  Zip zip(s->zip);
  const std::size_t entries = s->entries;
  *s = Session{};
  return finish(archive, std::move(zip), entries);
}

// ---- extraction ----

int open_for_reading(const char* path, Zip& out) {
  int err = 0;
  out.reset(zip_open(path, ZIP_RDONLY, &err));
  // Every failure to open counts as damaged, a missing file included.
  return out ? kOk : kDamaged;
}

bool is_symlink(zip_t* z, zip_uint64_t idx) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attr = 0;
  // Only entries marked as made on Unix carry a file type in these bits; for others the attribute
  // says nothing about links.
  if (zip_file_get_external_attributes(z, idx, 0, &opsys, &attr) != 0) return false;
  return opsys == ZIP_OPSYS_UNIX && ((attr >> 16) & S_IFMT) == S_IFLNK;
}

// Writes entry idx into `dest` (never through a symbolic link there).
int extract(zip_t* z, zip_uint64_t idx, const std::string& dest) {
  // The entry is opened before the destination, so one that cannot be opened leaves an existing
  // file there untouched.
  zip_file_t* f = zip_fopen_index(z, idx, 0);
  if (!f) return kDamaged;
  const int fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    zip_fclose(f);
    return kCannotWrite;
  }
  int rc = kOk;
  char buf[65536];
  for (;;) {
    const zip_int64_t n = zip_fread(f, buf, sizeof buf);
    if (n < 0) {
      rc = kDamaged;
      break;
    }
    if (n == 0) break;
    zip_int64_t done = 0;
    while (done < n) {
      // write() may take fewer bytes than asked, so the rest is sent again from buf + done.
      const ssize_t w = ::write(fd, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        rc = kCannotWrite;
        break;
      }
      done += w;
    }
    if (rc != kOk) break;
  }
  // The calls stand before the rc test so that both handles are closed in every case, while the
  // first error is the one kept.
  if (zip_fclose(f) != 0 && rc == kOk) rc = kDamaged;
  if (::close(fd) != 0 && rc == kOk) rc = kCannotWrite;
  // A file cut short is removed, so a destination that exists afterwards holds the complete entry.
  if (rc != kOk) ::unlink(dest.c_str());
  return rc;
}

bool is_real_dir(const std::string& path) {
  struct stat sb {};
  return ::lstat(path.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

// Makes `path` a real folder (an existing symbolic link does not count).
bool make_dir(const std::string& path) {
  if (is_real_dir(path)) return true;
  // EEXIST is no failure yet: the path may be a folder made in the meantime, or a file or link,
  // and the check below tells which.
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
  return is_real_dir(path);
}

// A bad entry does not stop the run. The first real error is remembered and returned ahead of
// kRefused, so a result of kRefused means that all other entries came out.
int extract_all(const char* archive, const char* folder, bool keep_folders) {
  if (empty(archive) || empty(folder)) return kBadArgument;
  Zip z;
  if (open_for_reading(archive, z) != kOk) return kDamaged;
  const std::string root = folder;
  if (!make_dir(root)) return kCannotWrite;
  int first_error = kOk;
  bool refused = false;
  const zip_int64_t count = zip_get_num_entries(z.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto idx = static_cast<zip_uint64_t>(i);
    const char* raw = zip_get_name(z.get(), idx, 0);
    if (!raw) {
      if (first_error == kOk) first_error = kDamaged;
      continue;
    }
    // Separators are unified before the check, so that "..\x" is judged as "../x".
    const std::string name = normalized(raw);
    if (hostile(name) || is_symlink(z.get(), idx)) {
      refused = true;
      continue;
    }
    const bool folder_entry = name.back() == '/';
    std::string dest = root;
    if (keep_folders) {
      // Every part but the last is a folder under the destination.
      std::size_t start = 0;
      bool ok = true;
      for (;;) {
        const std::size_t end = name.find('/', start);
        if (end == std::string::npos) break;
        const std::string part = name.substr(start, end - start);
        start = end + 1;
        // Doubled slashes and "." parts add no folder: "a//./b/c.txt" makes a and a/b, then writes
        // a/b/c.txt.
        if (part.empty() || part == ".") continue;
        dest += "/" + part;
        // Checking each level as it is made keeps a symbolic link inside the destination from
        // leading the path elsewhere.
        if (!make_dir(dest)) {
          ok = false;
          break;
        }
      }
      if (!ok) {
        if (first_error == kOk) first_error = kCannotWrite;
        continue;
      }
      // For "sub/" the loop has already made the folder and no file name is left.
      if (folder_entry) continue;
      dest += "/" + name.substr(start);
    } else {
      if (folder_entry) continue;
      // Entries with the same base name land on the same file, and the later one replaces the
      // earlier.
      dest += "/" + base_name(name);
    }
    const int rc = extract(z.get(), idx, dest);
    if (rc != kOk && first_error == kOk) first_error = rc;
  }
  if (first_error != kOk) return first_error;
  return refused ? kRefused : kOk;
}

}  // namespace

extern "C" {

PACKZIP_API int VR_STDCALL PACKZIP_configura(intptr_t nivel, intptr_t r2, intptr_t r3, intptr_t r4,
                                             intptr_t r5) {
  if (r2 || r3 || r4 || r5) return kBadArgument;
  if (nivel == -1) nivel = kDefaultLevel;
  if (nivel < 0 || nivel > 9) return kBadArgument;
  g_level.store(static_cast<int>(nivel), std::memory_order_relaxed);
  return kOk;
}

PACKZIP_API int VR_STDCALL PACKZIP_sessao_inicia(intptr_t arquivo_zip) {
  const char* path = text(arquivo_zip);
  if (empty(path)) return kBadArgument;
  return vorn::plat::guarded(kWriteFailed, [&] {
    std::lock_guard<std::mutex> g(g_mutex);
    // All checks come before start_archive, which truncates the file; otherwise a refused second
    // start would empty an archive.
    if (find(path)) return kSessionTaken;
    Session* slot = free_slot();
    if (!slot) return kSessionTaken;
    // The longest path is 4095 bytes, leaving room for the terminator in the strcpy below.
    if (std::strlen(path) >= kMaxPath) return kCannotCreate;
    Zip zip;
    if (const int rc = start_archive(path, zip); rc != kOk) return rc;
    slot->used = true;
    std::strcpy(slot->path, path);
    slot->zip = zip.release();
    slot->entries = 0;
    return kOk;
  });
}

PACKZIP_API int VR_STDCALL PACKZIP_sessao_insere_arq(intptr_t sessao, intptr_t arquivo,
                                                     intptr_t nome, intptr_t nome_log) {
  const char* file = text(arquivo);
  return vorn::plat::guarded(kWriteFailed, [&] {
    std::lock_guard<std::mutex> g(g_mutex);
    Session* s = find(text(sessao));
    if (!s) return kUnknownSession;
    if (empty(file)) return kBadArgument;
    std::string entry = empty(text(nome)) ? base_name(file) : std::string(text(nome));
    // The folder part is joined before the check, so a bad log name is refused too: ".." and "x"
    // become "../x".
    if (!empty(text(nome_log))) entry = std::string(text(nome_log)) + "/" + entry;
    entry = normalized(entry);
    // A name ending in '/' would denote a folder, but file content is being added.
    if (hostile(entry) || entry.back() == '/') return kBadEntryName;
    std::vector<unsigned char> bytes;
    if (!read_file(file, bytes)) return kUnreadable;
    if (!add_entry(s->zip, entry, std::move(bytes))) return kWriteFailed;
    ++s->entries;
    return kOk;
  });
}

PACKZIP_API int VR_STDCALL PACKZIP_sessao_encerra(intptr_t sessao) {
  return vorn::plat::guarded(kWriteFailed, [&] { return end_session(sessao); });
}

PACKZIP_API int VR_STDCALL PACKZIP_fecha_zip(intptr_t sessao) {
  return vorn::plat::guarded(kWriteFailed, [&] { return end_session(sessao); });
}

PACKZIP_API int VR_STDCALL PACKZIP_unzip_arq(intptr_t arquivo_zip, intptr_t entrada,
                                             intptr_t destino, intptr_t, intptr_t) {
  const char* archive = text(arquivo_zip);
  const char* entry = text(entrada);
  const char* dest = text(destino);
  if (empty(archive) || empty(entry) || empty(dest)) return kBadArgument;
  return vorn::plat::guarded(kWriteFailed, [&] {
    Zip z;
    if (open_for_reading(archive, z) != kOk) return kDamaged;
    zip_int64_t idx = zip_name_locate(z.get(), entry, 0);
    // The exact text is tried first, since an archive may really hold a name with '\'; only then
    // is "sub\a" looked up as "sub/a".
    if (idx < 0) idx = zip_name_locate(z.get(), normalized(entry).c_str(), 0);
    if (idx < 0) return kNoEntry;
    if (is_symlink(z.get(), static_cast<zip_uint64_t>(idx))) return kRefused;
    return extract(z.get(), static_cast<zip_uint64_t>(idx), dest);
  });
}

PACKZIP_API int VR_STDCALL PACKZIP_puro_zip_arq(intptr_t arquivo, intptr_t arquivo_zip) {
  const char* file = text(arquivo);
  const char* archive = text(arquivo_zip);
  if (empty(file) || empty(archive)) return kBadArgument;
  return vorn::plat::guarded(kWriteFailed, [&] {
    std::vector<unsigned char> bytes;
    // Reading comes before start_archive, so an unreadable input leaves an existing archive as it
    // was.
    if (!read_file(file, bytes)) return kUnreadable;
    const std::string entry = base_name(file);
    if (hostile(entry)) return kBadEntryName;
    Zip zip;
    if (const int rc = start_archive(archive, zip); rc != kOk) return rc;
    if (!add_entry(zip.get(), entry, std::move(bytes))) {
      // start_archive has already created the file, so it must be removed along with the discarded
      // handle.
      zip.reset();
      ::unlink(archive);
      return kWriteFailed;
    }
    return finish(archive, std::move(zip), 1);
  });
}

PACKZIP_API int VR_STDCALL PACKZIP_puro_unzip_arq(intptr_t arquivo_zip, intptr_t destino) {
  const char* archive = text(arquivo_zip);
  const char* dest = text(destino);
  if (empty(archive) || empty(dest)) return kBadArgument;
  return vorn::plat::guarded(kWriteFailed, [&] {
    Zip z;
    if (open_for_reading(archive, z) != kOk) return kDamaged;
    if (zip_get_num_entries(z.get(), 0) < 1) return kNoEntry;
    if (is_symlink(z.get(), 0)) return kRefused;
    return extract(z.get(), 0, dest);
  });
}

PACKZIP_API int VR_STDCALL PACKZIP_mini_beta_unzipa_um_arquivo(intptr_t arquivo_zip,
                                                               intptr_t pasta) {
  return vorn::plat::guarded(kWriteFailed,
                             [&] { return extract_all(text(arquivo_zip), text(pasta), false); });
}

PACKZIP_API int VR_STDCALL PACKZIP_mini_beta_unzipa_com_subdirs(intptr_t arquivo_zip,
                                                                intptr_t pasta) {
  return vorn::plat::guarded(kWriteFailed,
                             [&] { return extract_all(text(arquivo_zip), text(pasta), true); });
}

}  // extern "C"
