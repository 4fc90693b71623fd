// Files and paths: Windows paths mapped onto folders, Windows text mode.
#pragma once
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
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
// fflush/fclose/flush_to_disk(fileno(f)) behave as for any stream.
// Null with errno set on failure.
VORNPLAT_API std::FILE* open(std::string_view path, const char* mode, unsigned flags = kNone);

struct FileCloser {
  void operator()(std::FILE* f) const noexcept { if (f) std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// fdatasync: 0 or -errno.
VORNPLAT_API int flush_to_disk(int fd);

}  // namespace vorn::plat::fs
