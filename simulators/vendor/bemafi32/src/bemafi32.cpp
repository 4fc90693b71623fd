// The BemaFI32 stand-in's answers: the kit's scripted answer of each
// function, the device's own values for the readers that have one, and the
// status that the status functions report.
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>

#include "standin.hpp"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/sim/bemafi32_table.hpp"
#include "vorn/sim/satsim_state.hpp"

namespace bemafi32 {
namespace {
namespace vk = vorn::sim::vendorkit;
namespace st = vorn::sim::satsim;

constexpr const char* kStatusKeys[4] = {"ack", "st1", "st2", "st3"};
constexpr int32_t kStatusDefaults[4] = {6, 0, 0, 0};

// A status byte as written in a file or an answer: decimal or 0x hex.
int32_t status_value(const std::string& text, int32_t fallback) {
  const char* p = text.c_str();
  const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
  const char* end = p;
  const int32_t v = vorn::plat::strtol32(p, &end, hex ? 16 : 10);
  return end != p && *end == '\0' ? v : fallback;
}

std::string status_file() { return vk::folder(table().folder) + "/status.cfg"; }

// The status an answer gives is kept for the next status call.
void keep_status(const vk::Call& call) {
  std::map<std::string, std::string> pending;
  bool any = false;
  for (const char* key : kStatusKeys) {
    if (const auto v = call.field(key)) {
      if (!any) pending = st::read_settings(status_file());
      pending[key] = *v;
      any = true;
    }
  }
  if (any) st::write_settings(status_file(), pending);
}

// ACK, ST1, ST2, ST3: the pending status, else device.cfg's, else ACK 6 and
// zeros. RetornoImpressora and RetornoImpressoraMFD consume the pending one.
std::array<int32_t, 4> status(bool consume) {
  const auto device = vk::device(table());
  const auto pending = st::read_settings(status_file());
  std::array<int32_t, 4> out{};
  for (int k = 0; k < 4; ++k) {
    int32_t v = kStatusDefaults[k];
    if (const auto it = device.find(kStatusKeys[k]); it != device.end())
      v = status_value(it->second, v);
    if (const auto it = pending.find(kStatusKeys[k]); it != pending.end())
      v = status_value(it->second, v);
    out[static_cast<std::size_t>(k)] = v;
  }
  if (consume && !pending.empty()) std::remove(status_file().c_str());
  return out;
}

// The printer's clock: the computer's local time plus clock_offset seconds,
// as DDMMYY and HHMMSS.
void clock_texts(std::string* date, std::string* time) {
  const int32_t offset = vorn::plat::strtol32(vk::setting(table(), "clock_offset", "0").c_str());
  vorn::plat::time::Tm9 tm{};
  vorn::plat::time::to_local(vorn::plat::time::wall_us() / 1000000 + offset, &tm);
  char d[40], t[40];  // room for any int, so the fields are never cut
  std::snprintf(d, sizeof d, "%02d%02d%02d", tm.mday, tm.mon + 1, tm.year % 100);
  std::snprintf(t, sizeof t, "%02d%02d%02d", tm.hour, tm.min, tm.sec);
  *date = d;
  *time = t;
}

__attribute__((constructor)) void on_load() { vk::loaded(table()); }
__attribute__((destructor)) void on_unload() { vk::unloaded(table()); }

}  // namespace

int32_t answer(const char* name, std::initializer_list<vorn::sim::Arg> args) {
  vk::Call call(table(), name, args);
  keep_status(call);
  std::string_view fn(name);
  fn.remove_prefix(sizeof "Bematech_FI_" - 1);
  const auto cut = [](std::string text, std::size_t n) {
    if (text.size() > n) text.resize(n);
    return text;
  };
  if (fn == "ModeloImpressora") {
    call.default_output(1, vk::setting(table(), "model", "MP2100FI"));
  } else if (fn == "VersaoFirmware") {
    call.default_output(1, cut(vk::setting(table(), "firmware", "010300"), 4));
  } else if (fn == "VersaoFirmwareCV0909" || fn == "VersaoFirmwareMFD") {
    call.default_output(1, cut(vk::setting(table(), "firmware", "010300"), 6));
  } else if (fn == "NumeroSerie") {
    call.default_output(1, cut(vk::setting(table(), "serial", "BE0000000000000001"), 15));
  } else if (fn == "NumeroSerieCV0909" || fn == "NumeroSerieMFD" || fn == "NumeroSerieMemoriaMFD") {
    call.default_output(1, cut(vk::setting(table(), "serial", "BE0000000000000001"), 20));
  } else if (fn == "NumeroCupom") {
    call.default_output(1, cut(vk::setting(table(), "coo", "000001"), 6));
  } else if (fn == "NumeroCupomCV0909") {
    call.default_output(1, cut(vk::setting(table(), "coo", "000000001"), 9));
  } else if (fn == "UltimoItemVendido") {
    call.default_output(1, cut(vk::setting(table(), "last_item", "0000"), 4));
  } else if (fn == "NumeroCaixa") {
    call.default_output(1, cut(vk::setting(table(), "ecf", "0001"), 4));
  } else if (fn == "DataHoraImpressora") {
    std::string date, time;
    clock_texts(&date, &time);
    call.default_output(1, date);
    call.default_output(2, time);
  } else if (fn == "RetornoImpressora" || fn == "RetornoImpressoraMFD" ||
             fn == "VerificaEstadoImpressora") {
    const auto s = status(fn != "VerificaEstadoImpressora");
    const std::size_t n = fn == "RetornoImpressoraMFD" ? 4 : 3;
    for (std::size_t k = 0; k < n; ++k) call.default_output(k + 1, std::to_string(s[k]));
  }
  return call.finish();
}

}  // namespace bemafi32
