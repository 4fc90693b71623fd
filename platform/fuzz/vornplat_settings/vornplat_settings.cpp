// VORNPLAT.CFG on arbitrary contents: read again through VORNPLAT_CFG, then
// every key the file names answers the value of its last line (keys without
// case, values trimmed), and the settings' users (library and program names,
// drive folders, serial devices) read their keys.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "vorn/fuzz.hpp"
#include "vorn/plat/dl.hpp"
#include "vorn/plat/fs.hpp"
#include "vorn/plat/serial.hpp"
#include "vorn/plat/settings.hpp"
#include "vorn/plat/testing.hpp"

namespace plat = vorn::plat;

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string file = [] {
    std::string path = vorn::fuzz::scratch_dir() + "/VORNPLAT.CFG";
    setenv("VORNPLAT_CFG", path.c_str(), 1);
    return path;
  }();
  vorn::fuzz::write_file("VORNPLAT.CFG", data, size);
  plat::testing::reload_settings();

  // Each line "key=value" (not a comment) sets its key; a later line wins.
  std::map<std::string, std::pair<std::string, std::string>> last;  // by upper-cased key
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    const bool lf = end != std::string_view::npos;
    if (!lf) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    // Only the CR of a CR LF line end goes; any other CR is text.
    if (lf && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trimmed(line.substr(0, eq));
    if (key.empty()) continue;
    last[upper(key)] = {std::string(key), std::string(trimmed(line.substr(eq + 1)))};
  }
  for (const auto& [folded, kv] : last) {
    const auto got = plat::settings::get(kv.first);
    if (!got) std::abort();
    // The environment overrides the file.
    if (!getenv(plat::settings::env_name(kv.first).c_str()) && *got != kv.second) std::abort();
  }

  plat::dl::linux_name("BemaFI32.dll");
  plat::dl::linux_name("C:\\VORN\\POSDLL");
  plat::fs::map_path("C:\\VORN\\LOJA.CFG");
  plat::fs::map_path("\\DADOS\\X.TXT");
  for (int port = 0; port <= 16; ++port) plat::serial::device_path(port);
  return 0;
}
