// The stand-in's fiscal model: the port the search opens and the close
// shuts, the identity and information items of device.cfg, the status
// text with its scripted document station, and the last-command numbers.
#include "model.hpp"

#include <map>
#include <string>
#include <string_view>

#include "vorn/plat/boundary.hpp"
#include "vorn/sim/daruma_table.hpp"
#include "vorn/sim/satsim_state.hpp"

namespace darumafw {
namespace {
namespace vk = vorn::sim::vendorkit;
namespace st = vorn::sim::satsim;

constexpr std::string_view kPortSearch = "eBuscarPortaVelocidade_ECF_Daruma";
constexpr std::string_view kPortClose = "eFecharSerial_Daruma";
constexpr std::string_view kStatus = "rStatusImpressoraBinario_ECF_Daruma";
constexpr std::string_view kLastCommand = "rStatusUltimoCmd_ECF_Daruma";
constexpr std::string_view kInformation = "rRetornarInformacao_ECF_Daruma";
constexpr int kStatusWidth = 18;

std::string state_file() { return vk::folder(table().folder) + "/state.cfg"; }

int32_t setting_int(const std::string& key, int32_t fallback) {
  int32_t n = fallback;
  const std::string v = vk::setting(table(), key, "");
  if (!v.empty() && !vorn::plat::parse_i32(v.c_str(), INT32_MIN, INT32_MAX, &n)) n = fallback;
  return n;
}

// The information items the model knows: width and where the value comes
// from (a device.cfg key and its default, or zeros of the width).
struct Item {
  int index;
  int width;
  const char* key;
  const char* fallback;
};
constexpr Item kItems[] = {
    {1, 18, nullptr, nullptr},
    {2, 18, nullptr, nullptr},
    {3, 208, nullptr, nullptr},
    {4, 39, nullptr, nullptr},
    {5, 39, nullptr, nullptr},
    {7, 13, nullptr, nullptr},
    {8, 13, nullptr, nullptr},
    {20, 11, nullptr, nullptr},
    {21, 65, nullptr, nullptr},
    {22, 23, nullptr, nullptr},
    {26, 6, "coo", "000001"},
    {46, 1, nullptr, nullptr},
    {56, 1, nullptr, nullptr},
    {57, 1, nullptr, nullptr},
    {58, 3, nullptr, nullptr},
    {66, 14, nullptr, nullptr},
    {78, 21, "serial", "DR0000000000000000001"},
    {81, 20, "model", "MACH 2"},
    {83, 6, "firmware", "010300"},
    {85, 14, nullptr, nullptr},
    {90, 20, nullptr, nullptr},
    {93, 14, nullptr, nullptr},
    {98, 10, nullptr, nullptr},
    {99, 14, nullptr, nullptr},
    {107, 3, "ecf", "001"},
    {108, 1, nullptr, nullptr},
    {110, 1, "regitem_1linha", "1"},
    {113, 1, "cutter", "1"},
    {125, 80, nullptr, nullptr},
    {133, 2, "linked_forms", "04"},
    {139, 2, "value_digits", "32"},
    {140, kWidestInformation, nullptr, nullptr},
    {147, 1, "cheque", "0"},
    {165, 1, "rounding", "0"},
    {45, 4, nullptr, nullptr},
    {47, 12, nullptr, nullptr},
    {48, 13, nullptr, nullptr},
    {49, 12, nullptr, nullptr},
    {70, 8, "movement_date", "00000000"},
    {80, 20, nullptr, nullptr},
    {87, 48, nullptr, nullptr},
    {89, 96, nullptr, nullptr},
    {91, 20, nullptr, nullptr},
    {92, 20, nullptr, nullptr},
    {94, 2, "owners", "01"},
    {103, 5, nullptr, nullptr},
    {109, 1, nullptr, nullptr},
    {126, 300, nullptr, nullptr},
    {127, 300, nullptr, nullptr},
};

}  // namespace

// The settled value of an item: info.<n>, else the coupon's or the model's
// value, else zeros of its width (an item the model does not know is empty).
std::string item_value(int index, const State& state) {
  const std::string own = vk::setting(table(), "info." + std::to_string(index), "\x01");
  if (own != "\x01") return own;
  std::string followed;
  if (coupon_item(index, state, &followed)) return followed;
  if (index == 126) {
    // Three forms programmed, the others free (0xFF and blanks).
    std::string names = "Dinheiro       Cartao         Cheque         ";
    for (int k = 3; k < 20; ++k) names += "\xff" + std::string(14, ' ');
    return names;
  }
  for (const Item& it : kItems) {
    if (it.index != index) continue;
    if (it.key) return vk::setting(table(), it.key, it.fallback);
    return std::string(static_cast<std::size_t>(it.width), '0');
  }
  return std::string();
}

namespace {

// A reading of an item under the changing knob (changing.<n>=k: k readings
// that differ from the one before, then the settled value; a negative k
// never settles): the last character stepped so that no two readings in a
// row are equal.
std::string item_reading(int index, State& state) {
  std::string value = item_value(index, state);
  const int32_t changes = setting_int("changing." + std::to_string(index), 0);
  if (changes == 0) return value;
  const int32_t read = state.bump("reads." + std::to_string(index));
  if (changes > 0 && read >= changes) return value;
  if (value.empty()) value = "0";
  const char settled = value.back();
  char c = static_cast<char>('0' + read % 9);
  if (c >= settled && settled >= '0' && settled <= '9') ++c;  // never the settled character
  value.back() = c;
  return value;
}

// The status text: device.cfg's "status" (18 characters, '0' by default),
// the named characters, each "status.<k>", and the document station's
// script "station=<reads>:<c>,..." (after that many status reads the
// station character reads c).
std::string status_text(State& state) {
  std::string s = vk::setting(table(), "status", std::string(kStatusWidth, '0'));
  s.resize(kStatusWidth, '0');
  const struct {
    const char* key;
    int at;
  } named[] = {{"day_open", 3}, {"paper_low", 6}, {"paper_out", 7}, {"drawer", 8}, {"station", 15}};
  for (const auto& n : named) {
    const std::string v = vk::setting(table(), n.key, "");
    if (!v.empty()) s[static_cast<std::size_t>(n.at)] = v[0];
  }
  // The day the first coupon opened, unless the device says otherwise.
  if (vk::setting(table(), "day_open", "").empty() && state.get("day_open") == "1") s[3] = '1';
  for (int k = 0; k < kStatusWidth; ++k) {
    const std::string v = vk::setting(table(), "status." + std::to_string(k), "");
    if (!v.empty()) s[static_cast<std::size_t>(k)] = v[0];
  }
  const int32_t reads = state.bump("status_reads") + 1;
  const std::string script = vk::setting(table(), "station_script", "");
  std::size_t at = 0;
  while (at < script.size()) {
    std::size_t end = script.find(',', at);
    if (end == std::string::npos) end = script.size();
    const std::string step = script.substr(at, end - at);
    const std::size_t colon = step.find(':');
    int32_t after = 0;
    if (colon != std::string::npos && colon + 1 < step.size() &&
        vorn::plat::parse_i32(step.substr(0, colon).c_str(), 0, INT32_MAX, &after) && reads > after)
      s[15] = step[colon + 1];
    at = end + 1;
  }
  return s;
}

std::string three_digits(int32_t n) {
  std::string t = std::to_string(n < 0 ? 0 : n % 1000);
  return std::string(3 - t.size(), '0') + t;
}

}  // namespace

State::State() : values(st::read_settings(state_file())) {}
std::string State::get(const std::string& key, const std::string& fallback) const {
  const auto it = values.find(key);
  return it == values.end() ? fallback : it->second;
}
int32_t State::number(const std::string& key) const {
  int32_t n = 0;
  vorn::plat::parse_i32(get(key, "0").c_str(), INT32_MIN, INT32_MAX, &n);
  return n;
}
int64_t State::number64(const std::string& key) const {
  int64_t n = 0;
  vorn::plat::parse_i64(get(key, "0").c_str(), INT64_MIN, INT64_MAX, &n);
  return n;
}
void State::set(const std::string& key, const std::string& value) {
  if (get(key, "\x01") == value) return;
  values[key] = value;
  changed = true;
}
int32_t State::bump(const std::string& key) {
  const int32_t n = number(key);
  set(key, std::to_string(n + 1));
  return n;
}
void State::save() {
  if (!changed) return;
  st::make_folders(vk::folder(table().folder));
  st::write_settings(state_file(), values);
}

void keep_last_command(const vk::Call& call) {
  State state;
  state.set("err", std::to_string(call.field_int("err", 0)));
  state.set("warn", std::to_string(call.field_int("warn", 0)));
  state.save();
}

int32_t answer(const char* name, std::initializer_list<vorn::sim::Arg> args) {
  vk::Call call(table(), name, args);
  const std::string_view fn(name);
  State state;
  const bool open = state.get("port") == "1";
  std::vector<std::string> texts;
  int32_t refusal = 0;
  if (fn == kPortSearch) {
    call.default_result(1);
  } else if (!open) {
    call.refuse(0);  // the framework has no printer without its port
    call.note("port=closed");
  } else if (fn == kStatus) {
    call.default_output(1, status_text(state));
  } else if (fn == kInformation) {
    int32_t index = -1;
    const auto* text = static_cast<const char*>(args.begin()->pointer());
    if (text && vorn::plat::parse_i32(text, 0, INT32_MAX, &index))
      call.default_output(1, item_reading(index, state));
  } else if (is_coupon_call(fn)) {
    for (const vorn::sim::Arg& a : args) {
      const auto* t = static_cast<const char*>(a.pointer());
      texts.emplace_back(t ? t : "");
    }
    refusal = coupon_refusal(fn, texts, state);
    if (refusal != 0) {
      call.refuse(-3);
      call.note("err=" + std::to_string(refusal));
    }
  } else if (fn == kLastCommand) {
    const int32_t err = state.number("err");
    const int32_t warn = state.number("warn");
    call.default_output(1, three_digits(err));
    call.default_output(2, three_digits(warn));
    call.default_output(3, std::to_string(err));
    call.default_output(4, std::to_string(warn));
  }
  const int32_t result = call.finish();
  if (fn != kLastCommand) {
    state.set("err", std::to_string(open || fn == kPortSearch ? call.field_int("err", 0) : 0));
    state.set("warn", std::to_string(open || fn == kPortSearch ? call.field_int("warn", 0) : 0));
  }
  if (open && is_coupon_call(fn)) {
    // The coupon moves on success, or when the answer says the printer acted
    // before it reported a failure ("acted=1").
    const bool ok = result == 1 && call.field_int("err", 0) == 0;
    if (refusal != 0) state.set("err", std::to_string(refusal));
    else if (ok || call.field_int("acted", 0) == 1) coupon_act(fn, texts, state);
  }
  if (fn == kPortSearch && result == 1) state.set("port", "1");
  if (fn == kPortClose && open) state.set("port", "0");
  state.save();
  return result;
}

}  // namespace darumafw
