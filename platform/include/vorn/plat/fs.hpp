// Files and paths: Windows paths mapped onto folders, Windows text mode.
#pragma once
#include <cstddef>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include "vorn/plat/api.hpp"

namespace vorn::plat::fs {

// '\' becomes '/'; "X:..." and a single leading '\' (drive C) go under the
// folder that DRIVE.<X>= names, or under the working folder.
VORNPLAT_API std::string map_path(std::string_view path);

// Existence after map_path, with the case-insensitive fallback on the last
// name component.
VORNPLAT_API bool exists(std::string_view path);

// The existing file a path names: exact name first, then a case-insensitive
// match of the last component in the same folder. Empty when none.
VORNPLAT_API std::string find_existing(std::string_view path);

// Raw bytes a text-mode stream reads ahead at a time.
inline constexpr std::size_t kTextBufferSize = 16384;

enum OpenFlags : unsigned {
  kNone = 0,
  kCtrlZEnds = 1u << 0,  // text mode: 0x1A reads as end of file
};

// fopen-like. Mode letters as the C library's ("r", "w", "a", "+", "b"),
// plus 't' for Windows text mode: "\n" written as CR LF, CR LF read as "\n",
// ftell/fseek on raw offsets. Without 't' or 'b' the stream is binary.
// Descriptors are O_CLOEXEC. An existing file is found through the
// case-insensitive fallback; a new one gets the name as given. Text streams
// are unbuffered above their own read-ahead and write through at once, so
// fflush/fclose/flush_to_disk(fileno(f)) behave as for any stream. Binary
// streams that write are stdio-buffered cookie streams over the descriptor,
// so their writes and close go through write_fd and close_fd.
// Null with errno set on failure.
VORNPLAT_API std::FILE* open(std::string_view path, const char* mode, unsigned flags = kNone);

struct FileCloser {
  void operator()(std::FILE* f) const noexcept {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// fdatasync: 0 or -errno.
VORNPLAT_API int flush_to_disk(int fd);

// ---- Durable replacement ---------------------------------------------------

// Where a replacement stopped, for callers that report the steps apart.
enum class ReplaceStep { kNone, kOpen, kWrite, kCommit, kClose, kRename, kFolder };

struct ReplaceFailure {
  ReplaceStep step = ReplaceStep::kNone;
  std::size_t written = 0;  // bytes that reached the temporary file
};

enum ReplaceFlags : unsigned {
  kCommit = 0,
  kNoCommit = 1u << 0,  // still atomic, but neither the file nor the folder is committed
  kKeepMode = 1u << 1,  // the new file takes the permission bits of the file it replaces
};

// Replaces the file a path names (found and mapped as open() does) with
// the pieces, one after the other: they go to "<file>.tmp" in the same
// folder, which is committed (fdatasync), closed and renamed over the file;
// then the folder is committed. 0, or -errno of the first failure: the
// temporary file is removed and the old file stays as it was (after a
// failed folder commit the new file may already stand). `why` says where.
VORNPLAT_API int replace_file(std::string_view path, std::span<const std::string_view> pieces,
                              unsigned flags = kCommit, ReplaceFailure* why = nullptr);
inline int replace_file(std::string_view path, std::string_view bytes, unsigned flags = kCommit,
                        ReplaceFailure* why = nullptr) {
  return replace_file(path, std::span<const std::string_view>(&bytes, 1), flags, why);
}

// The last steps alone, for a temporary file written by someone else:
// commits `from`, renames it over `to` and commits the folder of `to`
// (both paths mapped). 0 or -errno; on failure `from` is left in place.
VORNPLAT_API int commit_rename(std::string_view from, std::string_view to, unsigned flags = kCommit,
                               ReplaceFailure* why = nullptr);

// ---- Descriptor calls --------------------------------------------------------
// The POSIX calls (same results, same errno) on paths already mapped, for
// code that writes through descriptors. They, open(), its streams and
// flush_to_disk are what the file-fault seam of testing.hpp counts.
VORNPLAT_API int open_fd(const char* path, int oflags, unsigned mode = 0666);
VORNPLAT_API ssize_t write_fd(int fd, const void* bytes, std::size_t n);
VORNPLAT_API ssize_t pwrite_fd(int fd, const void* bytes, std::size_t n, off_t at);
VORNPLAT_API int close_fd(int fd);
VORNPLAT_API int rename(const char* from, const char* to);

}  // namespace vorn::plat::fs
