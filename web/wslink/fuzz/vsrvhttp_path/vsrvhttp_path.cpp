// Request paths through the static-file server's parent-folder check and
// the join with the base folder. Input: the base folder up to the first
// NUL (none: "."), then the path. A kept path must name something under
// the base folder, with "\" read as the separator the file layer makes of
// it.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "vorn/fuzz.hpp"
#include "vsrvhttp_path.hpp"

namespace {

std::string with_slashes(std::string s) {
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  const auto nul = in.find('\0');
  std::string base = nul == std::string::npos ? "." : in.substr(0, nul);
  std::string path = nul == std::string::npos ? in : in.substr(nul + 1);
  if (path.find('\0') != std::string::npos) path.resize(path.find('\0'));
  while (!base.empty() && (base.back() == '/' || base.back() == '\\')) base.pop_back();
  if (base.empty() || base.find("..") != std::string::npos) base = ".";
  char out[vorn::wslink::vsrvhttp::kMaxName + 1];
  bool too_long = false;
  const bool kept = vorn::wslink::vsrvhttp::file_name(base.c_str(), path.c_str(), out, &too_long);
  if (!kept) {
    if (too_long && base.size() + path.size() + 1 <= vorn::wslink::vsrvhttp::kMaxName) std::abort();
    return 0;
  }
  if (path.empty() || (path[0] != '/' && path[0] != '\\')) std::abort();
  const std::string name = out;
  if (name != base + path) std::abort();
  namespace fs = std::filesystem;
  const fs::path root = fs::path(with_slashes(base)).lexically_normal();
  const fs::path full = fs::path(with_slashes(name)).lexically_normal();
  // Every part of the name after the base's own parts: none climbs.
  const fs::path rel = full.lexically_relative(root);
  if (!rel.empty() && *rel.begin() == "..") std::abort();
  return 0;
}
