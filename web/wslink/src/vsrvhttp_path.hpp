// The static-file server's path rule, shared with its fuzz target: a
// request path with a parent-folder segment is refused, and a path that is
// kept names the base folder followed directly by it.
#pragma once

#include <cstddef>
#include <cstring>

namespace vorn::wslink::vsrvhttp {

// True when ".." stands between separators ("/" or "\"), or at either end.
inline bool has_parent_segment(const char* path) noexcept {
  if (!path) return false;
  const char* seg = path;
  for (const char* p = path;; ++p) {
    if (*p == '/' || *p == '\\' || *p == '\0') {
      if (p - seg == 2 && seg[0] == '.' && seg[1] == '.') return true;
      if (*p == '\0') return false;
      seg = p + 1;
    }
  }
}

// The longest base folder plus path (and its NUL) that is served.
constexpr std::size_t kMaxName = 254;

// The file name to serve into `out` (kMaxName + 1 bytes): false when the
// path is refused (answer "400 Bad") or, with *too_long set, when base and
// path do not fit (logged, no answer). A path must start with a separator:
// joined directly to the base, "lic/x" would name "public/x" beside a base
// "pub", and "./x" would name "../x" beside a base ".".
inline bool file_name(const char* base, const char* path, char* out, bool* too_long) noexcept {
  *too_long = false;
  if (!path || (path[0] != '/' && path[0] != '\\') || has_parent_segment(path)) return false;
  const std::size_t b = std::strlen(base), n = std::strlen(path);
  if (b + n + 1 > kMaxName) {
    *too_long = true;
    return false;
  }
  std::memcpy(out, base, b);
  std::memcpy(out + b, path, n + 1);
  return true;
}

}  // namespace vorn::wslink::vsrvhttp
