// The probe's answers, read from satsim/probe.cfg at each call:
// "init.<n>" answers the n-th SATDRV_inicializa (counted in the same file
// as "init_calls"), "info.<type>" answers SATDRV_le_info ("NULL" for a
// null answer).
#include <cstdint>
#include <cstring>
#include <string>

#include "vorn/plat/boundary.hpp"
#include "vorn/sim/satsim_state.hpp"

namespace st = vorn::sim::satsim;

namespace {
std::string config() { return st::folder("probe.cfg"); }
char g_info[512];  // the last information answer, valid until the next one
}  // namespace

int satdrv_probe_init_answer() {
  auto values = st::read_settings(config());
  const int32_t n = vorn::plat::strtol32(values["init_calls"].c_str()) + 1;
  values["init_calls"] = std::to_string(n);
  st::write_settings(config(), values);
  const auto it = values.find("init." + std::to_string(n));
  return it == values.end() ? 0 : vorn::plat::strtol32(it->second.c_str());
}

bool satdrv_probe_info(int32_t type, const char** text) {
  const auto values = st::read_settings(config());
  const auto it = values.find("info." + std::to_string(type));
  if (it == values.end()) return false;
  if (it->second == "NULL") {
    *text = nullptr;
    return true;
  }
  std::strncpy(g_info, it->second.c_str(), sizeof g_info - 1);
  *text = g_info;
  return true;
}
