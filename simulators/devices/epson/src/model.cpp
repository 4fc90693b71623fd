// The printer's records from its model: identification, registration,
// counters, totals, rates, the day and the small answers.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model.hpp"
#include "vorn/sim/dev/clock.hpp"
#include "vorn/plat/boundary.hpp"

namespace vorn::sim::epson {

namespace {

// Turns the simulated printer's model into the text fields of its replies, and writes part of that
// model as text and reads it back. model_data() picks a record by command number and fills it
// through digits(), which gives numbers their fixed width; the model itself is not changed by
// this. state_of() and restore_state() are a pair: a key written by one must be matched in the
// other.
const char* const kModelTexts[] = {"",
                                   "TM-T81 FBII",
                                   "TM-T88 FB",
                                   "TM-U675 FB",
                                   "TM-H6000 FB",
                                   "TM-H6000 FBII",
                                   "TM-T88 FBII",
                                   "TM-H6000 FBIII",
                                   "TM-T81 FBIII",
                                   "TM-T88 FBIII"};

std::string yes(bool b) { return b ? "S" : "N"; }

// A list entry by its 1-based number in the first parameter, or null.
template <class T>
const T* numbered(const std::vector<T>& list, const std::vector<std::string>& params) {
  // Leading zeros are fine: "02" gives the second entry, at index 1. No parameters, an empty
  // string, "0", a character that is not a digit or a number past the end gives null, which the
  // callers turn into return code 0x0201.
  if (params.empty()) return nullptr;
  int n = 0;
  for (char c : params[0]) {
    if (c < '0' || c > '9') return nullptr;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && static_cast<std::size_t>(n) <= list.size() ? &list[n - 1] : nullptr;
}

std::vector<std::string> clock_fields(const Model& m) {
  const int64_t s = dev::local_civil_seconds() + m.clock_offset_s;
  // Division rounds toward zero, so a time before day 0 leaves a negative rest. With s = -1 it
  // gives day 0 and rest -1; the correction makes that day -1 and rest 86399, printed as 235959.
  int64_t days = s / 86400, rest = s % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int y = 0, mo = 0, d = 0;
  dev::civil_date(days, y, mo, d);
  char date[16], time[16];
  std::snprintf(date, sizeof date, "%02d%02d%04d", d, mo, y);
  std::snprintf(time, sizeof time, "%02d%02d%02d", static_cast<int>(rest / 3600),
                static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return {date, time};
}

}  // namespace

// Entry 0 of the table is a filler, so a model number indexes it directly; numbers outside 1 to 9
// give an empty text.
std::string model_text(int model) { return model >= 1 && model <= 9 ? kModelTexts[model] : ""; }

// The width in the format is a minimum, so a longer number comes out whole and is then cut from
// the left: at width 4, 42 gives 0042 and 12345 gives 2345.
std::string digits(uint64_t value, int width) {
  char b[32];
  std::snprintf(b, sizeof b, "%0*" PRIu64, width, value);
  std::string s = b;
  return s.size() > static_cast<std::size_t>(width) ? s.substr(s.size() - width) : s;
}

// The mask 0xFF70 clears bit 7 and the low four bits, then the model fills them in. For stf 0x1234
// with the day open and nibble 8: 0x1230, then 0x12B0, then 0x12B8.
uint16_t model_status(const Model& m, uint16_t stf) {
  return static_cast<uint16_t>((stf & 0xFF70) | (m.day_open ? 0x80 : 0) | (m.nibble & 0x0F));
}

// A refused index still returns true, with the data empty and the code set, so that the refusal is
// sent. False leaves the data as it came, and the caller falls back on its default data. The order
// of the entries is the order of the fields in the reply.
bool model_data(const Model& m, int command, int extension, const std::vector<std::string>& params,
                std::vector<std::string>& data, int& code) {
  code = -1;
  switch (command) {
    case 0x0402:
      data = {m.serial,
              m.kind,
              m.brand,
              m.model_text.empty() ? model_text(m.model) : m.model_text,
              "",
              m.firmware,
              "001",
              "001",
              m.manufactured};
      return true;
    case 0x090A:
      data = {digits(m.capability, 3),
              "001",
              "N",
              yes(m.authentication),
              yes(m.cheque),
              yes(m.back_printing),
              "N",
              "N",
              "N",
              "000",
              digits(m.capability11, 3),
              "N",
              "N",
              "N",
              yes(m.cmc7),
              digits(m.columns, 3)};
      return true;
    case 0x0507:
      data = {m.owner,        m.trade_name,  m.address[0],
              m.address[1],   m.city,        m.tax_number,
              m.state_number, m.city_number, digits(m.ecf_number, 3),
              m.user_code,    m.registered,  digits(m.registrations, 2)};
      return true;
    case 0x0907: {
      // Counter k goes out at width kWidths[k], so m.counters must hold at least fourteen entries,
      // and a new counter needs its width in the same place.
      static constexpr int kWidths[14] = {6, 6, 6, 6, 4, 4, 6, 6, 4, 6, 4, 4, 6, 6};
      data.clear();
      for (int k = 0; k < 14; ++k) {
        data.push_back(digits(static_cast<uint64_t>(m.counters[k]), kWidths[k]));
      }
      return true;
    }
    case 0x0906:
      data = {digits(m.grand_total, 18), digits(m.day_gross, 14)};
      for (uint64_t t : m.totals) data.push_back(digits(t, 13));
      return true;
    case 0x0542:
      data.clear();
      for (const auto& r : m.rates) {
        data.push_back(r.code);
        data.push_back(digits(static_cast<uint64_t>(r.rate), 4));
        data.push_back(digits(r.total, 13));
      }
      return true;
    case 0x080A:
      data = {m.movement_date,
              "000000",
              m.last_z_date,
              digits(static_cast<uint64_t>(m.counters[1]), 6),
              digits(static_cast<uint64_t>(m.last_z_coo), 6),
              "000000",
              "000000",
              digits(static_cast<uint64_t>(m.free_reductions), 6),
              "000000",
              "000000",
              "N",
              "N",
              "N"};
      return true;
    case 0x090B:
      data.clear();
      for (uint64_t s : m.sizes) data.push_back(digits(s, 10));
      data.push_back("N");
      data.push_back("0000");
      return true;
    case 0x0513:
      data = {std::string(1, m.x0513)};
      return true;
    case 0x0585:
      data = {"2", digits(static_cast<uint64_t>(m.quantity_decimals), 1)};
      return true;
    case 0x0586:
      data = {std::string(1, m.multiplication), "0"};
      return true;
    case 0x0810:
      data = {std::string(1, m.day_state)};
      return true;
    case 0x0908:
      data = {digits(static_cast<uint64_t>(m.last_item_state), 2), digits(0, 10), digits(0, 10),
              digits(0, 13)};
      return true;
    case 0x0511:
      data = {std::string(1, m.lmfc)};
      return true;
    case 0x090D: {  // the last Z's figures; extension 1 the service rates
      data = {digits(static_cast<uint64_t>(m.counters[1]), 4),
              digits(static_cast<uint64_t>(m.last_z_coo), 6),
              digits(static_cast<uint64_t>(m.counters[2]), 4), digits(m.last_gross_sales, 14)};
      // Each of these eighteen fields carries its own number, 10 giving 0000000000010, so no two
      // are alike.
      for (int f = 10; f <= 27; ++f) data.push_back(digits(static_cast<uint64_t>(f), 13));
      data.push_back(m.last_z_date);
      data.push_back("0");
      data.push_back(digits(m.grand_total, 18));
      for (const auto& r : m.rates) {
        // Rates whose code begins with S go out for extension 1, the others for other extensions.
        if ((r.code[0] == 'S') != (extension == 1)) continue;
        data.push_back(digits(static_cast<uint64_t>(r.rate), 4));
        // A negative at_last_z means no total was stored for the rate, and the running total goes
        // out in its place.
        data.push_back(digits(r.at_last_z >= 0 ? static_cast<uint64_t>(r.at_last_z) : r.total, 13));
      }
      return true;
    }
    case 0x090C:
      data = {digits(static_cast<uint64_t>(m.counters[1]), 6), digits(m.last_gross_sales, 14)};
      return true;
    case 0x0502:
      data = clock_fields(m);
      return true;
    case 0x0901:
      data = {digits(extension == 1 ? m.nonfiscal.size() : m.forms.size(), 2)};
      return true;
    case 0x0902: {
      if (extension == 0) {  // the payment forms and what was paid in each
        const PaymentForm* form = numbered(m.forms, params);
        if (!form) {
          data.clear();
          code = 0x0201;
          return true;
        }
        data = {form->name, digits(form->total, 13), digits(0, 13), "0"};
        return true;
      }
      const std::string* name = numbered(m.nonfiscal, params);
      if (!name) {
        data.clear();
        code = 0x0201;
        return true;
      }
      data = {*name, digits(0, 13), digits(0, 13), "0"};
      return true;
    }
    case 0x050D: {
      const PaymentForm* form = numbered(m.forms, params);
      if (!form) {
        data.clear();
        code = 0x0201;
        return true;
      }
      data = {form->name, form->linkable ? "S" : "N"};
      return true;
    }
    case 0x0903:
      data = {digits(m.items.size(), 3)};
      return true;
    case 0x0578:
      // Without the subtotal test an empty receipt would pass, with 0 paid of 0. At nibble 8 and a
      // subtotal of 1000, 999 paid gives N and 1000 gives S.
      data = {m.nibble == 8 && m.subtotal > 0 && m.paid >= m.subtotal ? "S" : "N"};
      return true;
    case 0x0A03:
      data = {digits(m.subtotal, 14)};
      return true;
    case 0x0A0A:
      data = {digits(static_cast<uint64_t>(m.counters[0]), 6),
              digits(m.subtotal, 14),
              digits(m.paid, 13),
              "000",
              "000",
              "000",
              "00",
              "00",
              "00",
              "00",
              digits(static_cast<uint64_t>(m.stage), 2)};
      return true;
    default:
      return false;
  }
}

namespace {
// The first line of a saved state. restore_state() refuses a text that does not start with it, so
// changing it makes earlier saves unreadable.
constexpr const char* kMagic = "epsonsim fiscal state 1";
}

// Rates and forms are saved by position, not by code or name. The model they are restored into
// must list them in the same order, or totals land on the wrong entry.
std::string state_of(const Model& m) {
  std::string t = std::string(kMagic) + "\n";
  auto put = [&](const std::string& key, uint64_t v) { t += key + "=" + std::to_string(v) + "\n"; };
  for (std::size_t k = 0; k < m.counters.size(); ++k) {
    put("counter" + std::to_string(k), static_cast<uint64_t>(m.counters[k]));
  }
  put("grand_total", m.grand_total);
  put("day_gross", m.day_gross);
  put("last_gross_sales", m.last_gross_sales);
  put("last_z_coo", static_cast<uint64_t>(m.last_z_coo));
  put("day_open", m.day_open);
  put("z_due", m.z_due);
  for (std::size_t k = 0; k < m.rates.size(); ++k) {
    put("rate" + std::to_string(k), m.rates[k].total);
    // A negative value is left out, since the cast to unsigned would turn -1 into a huge number.
    // On restoring, the missing key leaves the model's own value alone.
    if (m.rates[k].at_last_z >= 0)
      put("rate_at_z" + std::to_string(k), static_cast<uint64_t>(m.rates[k].at_last_z));
  }
  for (std::size_t k = 0; k < m.forms.size(); ++k)
    put("form" + std::to_string(k), m.forms[k].total);
  t += "movement_date=" + m.movement_date + "\n";
  t += "last_z_date=" + m.last_z_date + "\n";
  return t;
}

bool restore_state(Model& m, const std::string& text) {
  const std::string magic = std::string(kMagic) + "\n";
  if (text.compare(0, magic.size(), magic) != 0) return false;
  std::size_t at = magic.size();
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // The last line may lack its newline: it then ends with the text, and at moves past the size,
    // which stops the loop.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const std::size_t eq = line.find('=');
    // A blank line has no equals sign either, so it too ends the reading with false.
    if (eq == std::string::npos) return false;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "movement_date") {
      m.movement_date = value;
      continue;
    }
    if (key == "last_z_date") {
      m.last_z_date = value;
      continue;
    }
    int64_t read = 0;
    vorn::plat::parse_i64(value.c_str(), 0, INT64_MAX, &read);  // not a number reads as 0
    const uint64_t v = static_cast<uint64_t>(read);
    // Gives the entry number in a key: counter3 yields 3. A different prefix, a tail that does not
    // parse or a number past the list gives -1, so the chain below tries its next test; a key that
    // matches nothing is skipped.
    auto index = [&](const char* prefix, std::size_t size) -> int {
      const std::size_t n = std::strlen(prefix);
      if (key.compare(0, n, prefix) != 0) return -1;
      int32_t k = -1;
      if (!vorn::plat::parse_i32(key.c_str() + n, 0, INT32_MAX, &k)) return -1;
      return static_cast<std::size_t>(k) < size ? k : -1;
    };
    int k = 0;
    if (key == "grand_total") {
      m.grand_total = v;
    } else if (key == "day_gross") {
      m.day_gross = v;
    } else if (key == "last_gross_sales") {
      m.last_gross_sales = v;
    } else if (key == "last_z_coo") {
      m.last_z_coo = static_cast<int64_t>(v);
    } else if (key == "day_open") {
      m.day_open = v != 0;
    } else if (key == "z_due") {
      m.z_due = v != 0;
    } else if ((k = index("counter", m.counters.size())) >= 0) {
      m.counters[static_cast<std::size_t>(k)] = static_cast<int64_t>(v);
    } else if ((k = index("rate_at_z", m.rates.size())) >= 0) {
      m.rates[static_cast<std::size_t>(k)].at_last_z = static_cast<int64_t>(v);
    } else if ((k = index("rate", m.rates.size())) >= 0) {
      m.rates[static_cast<std::size_t>(k)].total = v;
    } else if ((k = index("form", m.forms.size())) >= 0) {
      m.forms[static_cast<std::size_t>(k)].total = v;
    }
  }
  return true;
}

}  // namespace vorn::sim::epson
