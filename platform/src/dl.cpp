#include "vorn/plat/dl.hpp"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "text.hpp"
#include "vorn/plat/fs.hpp"
#include "vorn/plat/settings.hpp"

namespace vorn::plat::dl {
namespace {

// Splits "folder/name" (either slash, or a bare drive "X:name") into the
// folder part as written and the file name.
void split(std::string_view name, std::string_view* folder, std::string_view* base) {
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) {
    *folder = name.substr(0, slash + 1);
    *base = name.substr(slash + 1);
  } else if (name.size() >= 2 && name[1] == ':') {
    *folder = name.substr(0, 2);
    *base = name.substr(2);
  } else {
    *folder = {};
    *base = name;
  }
}

// The file-name part of the rule: ".so" names pass, "X.dll"/"X" -> libx.so.
std::string file_name(std::string_view base) {
  if (detail::iends_with(base, ".so") || base.find(".so.") != std::string_view::npos) {
    return std::string(base);
  }
  if (detail::iends_with(base, ".dll")) base.remove_suffix(4);
  return "lib" + detail::lower(base) + ".so";
}

// The name after a LIB.<base name>= override, when there is one.
std::string overridden(std::string_view name) {
  std::string_view folder, base;
  split(name, &folder, &base);
  if (auto v = settings::get("LIB." + std::string(base)); v && !v->empty()) return *v;
  // "tec55" and "tec55.dll" name one library, as they do for LoadLibrary.
  const std::string other = detail::iends_with(base, ".dll")
                                ? std::string(base.substr(0, base.size() - 4))
                                : std::string(base) + ".dll";
  if (auto v = settings::get("LIB." + other); v && !v->empty()) return *v;
  return std::string(name);
}

bool is_file(const std::string& p) { return ::access(p.c_str(), F_OK) == 0; }

// Relative LIBPATH entries count from the root, never from the working folder.
std::vector<std::string> libpath() {
  std::vector<std::string> out;
  const auto v = settings::get("LIBPATH");
  if (!v) return out;
  std::string_view rest = *v;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    std::string_view entry = detail::trim(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    if (entry.empty()) continue;
    std::string dir(entry);
    if (dir[0] != '/') dir = root_dir() + "/" + dir;
    out.push_back(std::move(dir));
  }
  return out;
}

Handle load(const std::string& path, std::string* error) {
  dlerror();
  Handle h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h && error) {
    const char* e = dlerror();
    *error = e ? e : ("cannot load " + path);
  }
  return h;
}

}  // namespace

std::string linux_name(std::string_view name) {
  std::string n = overridden(name);
  std::replace(n.begin(), n.end(), '\\', '/');
  std::string_view folder, base;
  split(n, &folder, &base);
  return std::string(folder) + file_name(base);
}

Handle open(std::string_view name, std::string* error) {
  if (name.empty()) {
    if (error) *error = "empty library name";
    return nullptr;
  }
  const std::string n = overridden(name);
  std::string_view folder, base;
  split(n, &folder, &base);
  const std::string file = file_name(base);
  if (!folder.empty()) {
    // Only there: the folder as the Windows build would see it.
    std::string path = fs::map_path(std::string(folder) + file);
    if (std::string found = fs::find_existing(path); !found.empty()) path = found;
    if (path.find('/') == std::string::npos) path = "./" + path;
    return load(path, error);
  }
  std::vector<std::string> dirs{root_dir() + "/lib"};
  for (auto& d : libpath()) dirs.push_back(std::move(d));
  for (const auto& d : dirs) {
    const std::string path = d + "/" + file;
    // The first copy found is the one loaded, or the one whose error is told.
    if (is_file(path)) return load(path, error);
  }
  // The loader's own search: a name without '/' never means the working folder.
  return load(file, error);
}

void* symbol(Handle h, const char* name) {
  if (!h || !name) return nullptr;
  dlerror();
  void* addr = ::dlsym(h, name);
  if (!addr) return nullptr;
  link_map* own = nullptr;
  if (::dlinfo(h, RTLD_DI_LINKMAP, &own) != 0 || !own) return nullptr;
  Dl_info info{};
  link_map* where = nullptr;
  if (!::dladdr1(addr, &info, reinterpret_cast<void**>(&where), RTLD_DL_LINKMAP) || where != own) {
    return nullptr;  // defined by a dependency, not by this library
  }
  return addr;
}

int close(Handle h) {
  if (!h) return -1;
  return ::dlclose(h) == 0 ? 0 : -1;
}

}  // namespace vorn::plat::dl
