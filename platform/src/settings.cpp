/*
 * Looks up named settings, first in the process environment and then in a key=value text file. The
 * file is parsed into one shared, mutex-guarded map on the first lookup that the environment does
 * not answer, and it stays cached until a reload. Keys are trimmed and upper-cased both when
 * stored and when looked up, so case and outer blanks do not matter. The ASCII text helpers and
 * the library's root folder, which locates the fallback file, are also defined here.
 */
#include "vorn/plat/settings.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "text.hpp"
#include "vorn/plat/testing.hpp"

namespace vorn::plat {
namespace {

// Deliberately leaked: other libraries may still ask for a setting while the
// process exits, after static destructors would have run.
struct Store {
  std::mutex lock;
  bool loaded = false;
  std::map<std::string, std::string> values;  // key upper-cased
};

Store& store() {
  static Store* s = new Store;
  return *s;
}

// True means the file could be opened, so an empty file still counts as found and load() does not
// go on to the next path.
bool read_whole(const std::string& path, std::string* out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out->clear();
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out->append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

void parse(const std::string& text, std::map<std::string, std::string>* values) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    const bool lf = end != std::string::npos;
    if (!lf) end = text.size();
    std::string_view line(text.data() + at, end - at);
    // For a last line without LF this lands one past the size, which ends the loop.
    at = end + 1;
    // Only the CR of a CR LF line end goes; any other CR is text.
    if (lf && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A '#' marks a comment only in the first column; after a blank it is ordinary text.
    if (line.empty() || line.front() == '#') continue;
    // The first '=' splits the line, so "a = b=c" stores "b=c" under "A".
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string key = detail::upper(detail::trim(line.substr(0, eq)));
    if (key.empty()) continue;
    (*values)[key] = std::string(detail::trim(line.substr(eq + 1)));  // later line wins
  }
}

// VORNPLAT_CFG alone when set; otherwise the working folder's file, then etc/.
void load(Store& s) {
  s.values.clear();
  // Set before any file is tried, so a missing file is not searched for again at each lookup.
  s.loaded = true;
  std::string text;
  const char* named = std::getenv("VORNPLAT_CFG");
  if (named && *named) {
    // A named file that cannot be opened leaves the map empty; the default places are not tried.
    if (read_whole(named, &text)) parse(text, &s.values);
    return;
  }
  if (read_whole("VORNPLAT.CFG", &text) || read_whole(root_dir() + "/etc/VORNPLAT.CFG", &text)) {
    parse(text, &s.values);
  }
}

}  // namespace

namespace detail {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return r;
}

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return r;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool iends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && iequals(s.substr(s.size() - suffix.size()), suffix);
}

}  // namespace detail

namespace settings {

// Each byte other than an ASCII letter or digit becomes '_', so "com1.baud" and "com1-baud" both
// read VORNPLAT_COM1_BAUD.
std::string env_name(std::string_view key) {
  std::string name = "VORNPLAT_";
  for (char c : detail::trim(key)) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    name += keep ? c : '_';
  }
  return name;
}

std::optional<std::string> get(std::string_view key) {
  // The environment is read at every call, so a test or a shell can change it.
  if (const char* v = std::getenv(env_name(key).c_str())) return std::string(v);
  Store& s = store();
  std::lock_guard<std::mutex> g(s.lock);
  // Runs with the lock held, and std::mutex is not recursive, so nothing load() calls may come
  // back to get().
  if (!s.loaded) load(s);
  const auto it = s.values.find(detail::upper(detail::trim(key)));
  if (it == s.values.end()) return std::nullopt;
  return it->second;
}

}  // namespace settings

const std::string& root_dir() {
  static const std::string* root = [] {
    Dl_info info{};
    std::string lib;
    if (dladdr(reinterpret_cast<void*>(&root_dir), &info) && info.dli_fname) lib = info.dli_fname;
    char real[PATH_MAX];
    if (!lib.empty() && ::realpath(lib.c_str(), real)) lib = real;
    // <root>/lib/libvornplat.so: drop the file name, then the folder.
    for (int i = 0; i < 2; ++i) {
      const std::size_t slash = lib.find_last_of('/');
      lib = slash == std::string::npos ? std::string(".") : lib.substr(0, slash);
      if (lib.empty()) lib = "/";
    }
    return new std::string(lib);
  }();
  return *root;
}

namespace testing {
// Replaces the cached values at once, even if nothing had been loaded yet.
void reload_settings() {
  Store& s = store();
  std::lock_guard<std::mutex> g(s.lock);
  load(s);
}
}  // namespace testing

}  // namespace vorn::plat
