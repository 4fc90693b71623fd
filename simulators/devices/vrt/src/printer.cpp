// The simulated printer of the named-command protocol: its frames, the
// argument parser, its model of named values, canned answers and faults, on
// the kit's device.
#include <cstdio>
#include <cstdlib>
#include <map>

#include "vorn/plat/boundary.hpp"
#include "vorn/plat/serial.hpp"
#include "vorn/sim/vrt.hpp"

namespace vorn::sim::vrt {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }
bool hex_digit(char c) { return digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
int hex_value(char c) { return digit(c) ? c - '0' : (c >= 'a' ? c - 'a' : c - 'A') + 10; }

// Index of the next `stop` outside double quotes from `from` (inside them
// `\\` and `\xHH` are one byte each); npos when the text ends first.
std::size_t next_unquoted(std::string_view s, std::size_t from, char stop) {
  bool quoted = false;
  for (std::size_t i = from; i < s.size(); ++i) {
    const char c = s[i];
    if (quoted) {
      if (c == '\\' && i + 1 < s.size() && s[i + 1] == '\\') {
        ++i;
      } else if (c == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && hex_digit(s[i + 2]) &&
                 hex_digit(s[i + 3])) {
        i += 3;
      } else if (c == '"') {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == stop) {
      return i;
    }
  }
  return std::string_view::npos;
}

// The four fields of a whole frame "{seq;name;args;count}" and the position
// of its third ';'; false when it has another shape.
struct Fields {
  std::string_view sequence, name, args, count;
  std::size_t third = 0;
};
bool split_frame(std::string_view f, Fields* out) {
  if (f.size() < 2 || f.front() != '{' || f.back() != '}') return false;
  const std::string_view body = f.substr(0, f.size() - 1);
  const std::size_t a = next_unquoted(body, 1, ';');
  if (a == std::string_view::npos) return false;
  const std::size_t b = next_unquoted(body, a + 1, ';');
  if (b == std::string_view::npos) return false;
  const std::size_t c = next_unquoted(body, b + 1, ';');
  if (c == std::string_view::npos) return false;
  if (next_unquoted(body, c + 1, ';') != std::string_view::npos) return false;
  out->sequence = body.substr(1, a - 1);
  out->name = body.substr(a + 1, b - a - 1);
  out->args = body.substr(b + 1, c - b - 1);
  out->count = body.substr(c + 1);
  out->third = c;
  return true;
}

bool count_matches(const Fields& f) {
  if (f.count.size() != 4) return false;
  std::size_t n = 0;
  for (char c : f.count) {
    if (!digit(c)) return false;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n == f.third;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!digit(c)) return false;
  }
  return true;
}

// "dd/mm/yy", "dd/mm/20yy" as "dd/mm/yyyy"; "hh:mm:ss" as it is.
bool parse_date(std::string_view s, std::string* out) {
  if ((s.size() != 8 && s.size() != 10) || s[2] != '/' || s[5] != '/') return false;
  if (!all_digits(s.substr(0, 2)) || !all_digits(s.substr(3, 2)) || !all_digits(s.substr(6))) {
    return false;
  }
  if (s.size() == 10 && s.substr(6, 2) != "20") return false;
  *out = std::string(s.substr(0, 6)) + (s.size() == 8 ? "20" : "") + std::string(s.substr(6));
  return true;
}

bool parse_time(std::string_view s) {
  return s.size() == 8 && s[2] == ':' && s[5] == ':' && all_digits(s.substr(0, 2)) &&
         all_digits(s.substr(3, 2)) && all_digits(s.substr(6, 2));
}

// Digits, a comma and exactly `decimals` digits, at most `whole` before it.
bool decimal(std::string_view s, std::size_t whole, std::size_t decimals) {
  const std::size_t comma = s.find(',');
  if (comma == std::string_view::npos || comma == 0 || comma > whole) return false;
  return all_digits(s.substr(0, comma)) && s.size() - comma - 1 == decimals &&
         all_digits(s.substr(comma + 1));
}

std::string money_text(int64_t v) {
  const bool negative = v < 0;
  uint64_t u = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  std::string whole = std::to_string(u / 10000);
  std::string grouped;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped.push_back('.');
    grouped.push_back(whole[i]);
  }
  char frac[8];
  std::snprintf(frac, sizeof frac, "%04u", static_cast<unsigned>(u % 10000));
  return (negative ? "-" : "") + grouped + "," + frac;
}

const char* device_fault_name(int code) {
  switch (code) {
    case kCountOff:
      return "countoff";
    case kResultText:
      return "resulttext";
    case kResult:
      return "result";
    case kShortSequence:
      return "shortseq";
    case kSplit:
      return "split";
    case kOversize:
      return "oversize";
    case kRaw:
      return "raw";
    case kData:
      return "data";
    default:
      return "device";
  }
}

}  // namespace

bool parse_params(std::string_view text, std::vector<Param>* out) {
  out->clear();
  bool good = true;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    Param p;
    const std::size_t eq = text.find('=', i);
    const std::size_t blank = text.find(' ', i);
    if (eq == std::string_view::npos || (blank != std::string_view::npos && blank < eq) ||
        eq == i) {
      p.kind = Param::kBad;
      p.name = std::string(text.substr(i, blank == std::string_view::npos ? blank : blank - i));
      out->push_back(p);
      good = false;
      if (blank == std::string_view::npos) break;
      i = blank;
      continue;
    }
    p.name = std::string(text.substr(i, eq - i));
    std::size_t j = eq + 1;
    if (j < text.size() && text[j] == '"') {
      // A quoted text: escapes taken, ended by the closing quote.
      std::size_t k = j + 1;
      bool closed = false;
      while (k < text.size()) {
        const char c = text[k];
        if (c == '"') {
          closed = true;
          ++k;
          break;
        }
        if (c == '\\' && k + 1 < text.size() && text[k + 1] == '\\') {
          p.value.push_back('\\');
          k += 2;
        } else if (c == '\\' && k + 3 < text.size() && text[k + 1] == 'x' &&
                   hex_digit(text[k + 2]) && hex_digit(text[k + 3])) {
          p.value.push_back(
              static_cast<char>(hex_value(text[k + 2]) * 16 + hex_value(text[k + 3])));
          k += 4;
        } else {
          p.value.push_back(c);
          ++k;
        }
      }
      p.kind = closed && (k == text.size() || text[k] == ' ') ? Param::kText : Param::kBad;
      j = k;
    } else {
      std::size_t k = text.find(' ', j);
      if (k == std::string_view::npos) k = text.size();
      const std::string_view v = text.substr(j, k - j);
      p.value = std::string(v);
      if (v.size() >= 2 && v.front() == '#' && v.back() == '#') {
        const std::string_view inner = v.substr(1, v.size() - 2);
        std::string date;
        if (parse_date(inner, &date)) {
          p.kind = Param::kDate;
          p.value = date;
        } else if (parse_time(inner)) {
          p.kind = Param::kTime;
          p.value = std::string(inner);
        } else {
          p.kind = Param::kBad;
        }
      } else if (all_digits(v) || (v.size() > 1 && v[0] == '-' && all_digits(v.substr(1)))) {
        p.kind = Param::kInteger;
      } else if (decimal(v, 9, 2)) {
        p.kind = Param::kMoney;
      } else if (decimal(v, 4, 3)) {
        p.kind = Param::kQuantity;
      } else {
        p.kind = Param::kBad;
      }
      j = k;
    }
    if (p.kind == Param::kBad) good = false;
    out->push_back(std::move(p));
    i = j;
  }
  return good;
}

std::string Frame::param(std::string_view n) const {
  for (const Param& p : params) {
    if (p.name == n) return p.value;
  }
  return {};
}

dev::Fault device_fault(DeviceFault kind, std::vector<int> values, std::string bytes) {
  dev::Fault f = dev::device_fault(kind, std::move(values));
  f.bytes = std::move(bytes);
  return f;
}

std::string reply_frame(std::string_view sequence, std::string_view result, std::string_view data) {
  std::string head = "{";
  head.append(sequence).append(";").append(result).append(";").append(data);
  char count[8];
  std::snprintf(count, sizeof count, "%04u", static_cast<unsigned>(head.size()) % 10000);
  return head + ";" + count + "}";
}

namespace {

void parse_frame(std::string_view raw, Frame& f) {
  f.raw = std::string(raw);
  Fields fields;
  if (!split_frame(raw, &fields)) return;
  f.sequence = std::string(fields.sequence);
  f.name = std::string(fields.name);
  f.args = std::string(fields.args);
  parse_params(fields.args, &f.params);
}

}  // namespace

struct Printer::Impl : dev::Protocol {
  std::map<std::string, std::string> integers, money, texts, dates, times;
  std::map<std::string, bool> indicators;
  struct Canned {
    int result;
    std::string data;
  };
  std::map<std::string, Canned> canned;
  int busy_ms = 0;
  int drawer = 0;
  int x_readings = 0;
  std::vector<std::string> roll;
  std::vector<std::string> paper() const override { return roll; }
  struct Scripted {
    std::string value;
    int times;
  };
  std::map<std::string, Scripted> scripted;
  std::map<int, std::string> forms, non_fiscal;
  struct Rate {
    bool icms;
    std::string rate, name;
  };
  std::map<int, Rate> rates;

  // The integer value of a parameter; -1 when it is not one.
  static int index_param(const Frame& f, const char* name) {
    int32_t v = -1;
    return vorn::plat::parse_i32(f.param(name).c_str(), 0, 999, &v) ? v : -1;
  }

  dev::Cut cut(std::string_view pending) override {
    if (pending.empty()) return {};
    if (pending[0] != '{') {
      const std::size_t open = pending.find('{');
      return {dev::Cut::kDrop, open == std::string_view::npos ? pending.size() : open};
    }
    const std::size_t end = next_unquoted(pending, 1, '}');
    if (end == std::string_view::npos) {
      if (pending.size() > kMaxFrame) return {dev::Cut::kReject, pending.size()};
      return {};
    }
    if (end + 1 > kMaxFrame) return {dev::Cut::kReject, end + 1};
    Fields fields;
    if (!split_frame(pending.substr(0, end + 1), &fields) || !count_matches(fields)) {
      return {dev::Cut::kReject, end + 1};
    }
    return {dev::Cut::kFrame, end + 1};
  }

  // The result and data the model gives a command.
  void execute(const Frame& f, bool params_good, int* result, std::string* data) {
    *result = 0;
    data->clear();
    const auto c = canned.find(f.name);
    if (c != canned.end()) {
      *result = c->second.result;
      *data = c->second.data;
      return;
    }
    if (!params_good) {
      *result = result_number(Meaning::kBadParameter);
      return;
    }
    auto named = [&](const std::map<std::string, std::string>& values, const char* key,
                     std::string_view close) {
      const std::string name = f.param(key);
      if (name.empty()) {
        *result = result_number(Meaning::kMissingParameter);
        return;
      }
      const auto v = values.find(name);
      if (v == values.end()) {
        *result = result_number(Meaning::kUnknownName);
        return;
      }
      *data = std::string(value_prefix(f.name)) + v->second + std::string(close);
    };
    if (f.name == "LeInteiro") {
      const auto s = scripted.find(f.param("NomeInteiro"));
      if (s != scripted.end() && s->second.times > 0) {
        --s->second.times;
        *data = std::string(value_prefix(f.name)) + s->second.value;
        return;
      }
      named(integers, "NomeInteiro", "");
    } else if (f.name == "LeMoeda") {
      named(money, "NomeDadoMonetario", "");
    } else if (f.name == "LeTexto") {
      named(texts, "NomeTexto", "\"");
    } else if (f.name == "LeData") {
      named(dates, "NomeData", "#");
    } else if (f.name == "LeHora") {
      named(times, "NomeHora", "#");
    } else if (f.name == "LeIndicador") {
      const std::string name = f.param("NomeIndicador");
      const auto v = indicators.find(name);
      if (v == indicators.end()) {
        *result = result_number(name.empty() ? Meaning::kMissingParameter : Meaning::kUnknownName);
      } else {
        *data = std::string(indicator_prefix()) + (v->second ? "1" : "0");
      }
    } else if (f.name == "AbreGaveta") {
      ++drawer;
    } else if (f.name == "EmiteLeituraX") {
      const std::string to = f.param("Destino");
      if (to != "I" && to != "S") {
        *result = result_number(to.empty() ? Meaning::kMissingParameter : Meaning::kBadParameter);
        return;
      }
      // An X reading opens the day.
      if (to == "I") {
        ++x_readings;
        roll.push_back("LEITURA X");
        roll.push_back("COO: " + (integers.count("COO") ? integers["COO"] : std::string("0")));
      }
      indicators["DiaAberto"] = true;
      indicators["DiaFechado"] = false;
    } else if (f.name == "AcertaHorarioVerao") {
      const std::string on = f.param("EntradaHV");
      if (on != "0" && on != "1") {
        *result = result_number(on.empty() ? Meaning::kMissingParameter : Meaning::kBadParameter);
        return;
      }
      indicators["HorarioVerao"] = on == "1";
    } else if (f.name == "LeMeioPagamento" || f.name == "LeNaoFiscal") {
      const bool form = f.name == "LeMeioPagamento";
      const int index = index_param(f, form ? "CodMeioPagamentoProgram" : "CodNaoFiscal");
      const auto& table = form ? forms : non_fiscal;
      const auto v = table.find(index);
      if (index < 0) {
        *result = result_number(Meaning::kMissingParameter);
      } else if (v == table.end()) {
        *result = result_number(Meaning::kNotProgrammed);
      } else {
        *data = form ? payment_form_data(index, v->second) : non_fiscal_data(index, v->second);
      }
    } else if (f.name == "LeAliquota") {
      const int index = index_param(f, "CodAliquotaProgramavel");
      const auto v = rates.find(index);
      if (index < 0) {
        *result = result_number(Meaning::kMissingParameter);
      } else if (v == rates.end()) {
        *result = result_number(Meaning::kNotProgrammed);
      } else {
        *data = rate_data(index, v->second.icms, v->second.name, v->second.rate);
      }
    } else if (f.name == "EscreveInteiro") {
      const std::string name = f.param("NomeInteiro");
      const std::string value = f.param("ValorInteiro");
      if (name.empty() || value.empty()) {
        *result = result_number(Meaning::kMissingParameter);
      } else {
        integers[name] = value;
      }
    } else {
      *result = result_number(Meaning::kUnknownCommand);
    }
  }

  dev::Reply answer(std::string_view raw, std::vector<dev::Fault>& faults) override {
    Frame f;
    parse_frame(raw, f);
    const bool good = parse_params(f.args, &f.params);
    dev::Reply reply;
    reply.label = f.name;
    if (!dev::reaches_device(faults)) return reply;
    int result = 0;
    std::string data;
    execute(f, good, &result, &data);
    reply.printed = result == 0 && f.name == "EmiteLeituraX" && f.param("Destino") == "I";
    std::string sequence = f.sequence;
    std::string result_text = std::to_string(result);
    int count_off = 0;
    int split_at = -1, split_ms = 0;
    const dev::Fault* raw_fault = nullptr;
    for (const dev::Fault& x : faults) {
      if (x.kind != dev::FaultKind::kDevice) continue;
      const int v0 = x.values.empty() ? 0 : x.values[0];
      switch (x.code) {
        case kCountOff:
          count_off = v0;
          break;
        case kResultText:
          result_text = x.bytes;
          break;
        case kResult:
          result_text = std::to_string(v0);
          break;
        case kShortSequence:
          sequence = sequence.substr(0, 2);
          break;
        case kSplit:
          split_at = v0;
          split_ms = x.values.size() > 1 ? x.values[1] : 0;
          break;
        case kOversize:
          data.assign(static_cast<std::size_t>(v0 < 0 ? 0 : v0), 'X');
          result_text = "0";
          break;
        case kRaw:
          raw_fault = &x;
          break;
        case kData:
          data = x.bytes;
          result_text = "0";
          break;
        default:
          break;
      }
    }
    std::string bytes = reply_frame(sequence, result_text, data);
    if (count_off != 0) {
      const std::size_t head = bytes.size() - 6;
      char count[8];
      std::snprintf(count, sizeof count, "%04d", static_cast<int>(head) + count_off);
      bytes = bytes.substr(0, head) + ";" + count + "}";
    }
    if (raw_fault) bytes = raw_fault->bytes;
    if (split_at >= 0 && static_cast<std::size_t>(split_at) < bytes.size()) {
      reply.streams = true;
      reply.stream.push_back({split_ms, bytes.substr(static_cast<std::size_t>(split_at))});
      bytes.resize(static_cast<std::size_t>(split_at));
    }
    reply.bytes = std::move(bytes);
    if (busy_ms > 0) {
      // Busy from the command on: CTS is down before the reply goes out.
      reply.line_steps = {{plat::serial::kCts, false, dev::LineStep::kBeforeAnswer, 0},
                          {plat::serial::kCts, true, dev::LineStep::kAfterMs, busy_ms}};
    }
    return reply;
  }

  std::string fault_name(const dev::Fault& f) const override { return device_fault_name(f.code); }
  unsigned owned_lines() const override { return plat::serial::kCts; }
};

Printer::Printer() : Device(std::make_unique<Impl>()), impl_(static_cast<Impl*>(&protocol())) {}

Printer::~Printer() = default;

void Printer::set_integer(const std::string& name, int64_t value) {
  const auto lock = hold();
  impl_->integers[name] = std::to_string(value);
}

void Printer::set_money(const std::string& name, int64_t value) {
  const auto lock = hold();
  impl_->money[name] = money_text(value);
}

void Printer::set_text(const std::string& name, const std::string& value) {
  const auto lock = hold();
  impl_->texts[name] = value;
}

void Printer::set_date(const std::string& name, int day, int month, int year) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", day % 100, month % 100, year % 10000);
  const auto lock = hold();
  impl_->dates[name] = text;
}

void Printer::set_time(const std::string& name, int hour, int minute, int second) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", hour % 100, minute % 100, second % 100);
  const auto lock = hold();
  impl_->times[name] = text;
}

void Printer::set_indicator(const std::string& name, bool on) {
  const auto lock = hold();
  impl_->indicators[name] = on;
}

void Printer::can(const std::string& command, int result, const std::string& data) {
  const auto lock = hold();
  impl_->canned[command] = {result, data};
}

void Printer::clear_canned() {
  const auto lock = hold();
  impl_->canned.clear();
}

void Printer::set_busy_ms(int ms) {
  const auto lock = hold();
  impl_->busy_ms = ms;
}

int64_t Printer::integer(const std::string& name) const {
  const auto lock = hold();
  const auto v = impl_->integers.find(name);
  if (v == impl_->integers.end()) return -1;
  int64_t n = 0;
  vorn::plat::parse_i64(v->second.c_str(), INT64_MIN, INT64_MAX, &n);
  return n;
}

void Printer::clear_values() {
  const auto lock = hold();
  for (auto* m : {&impl_->integers, &impl_->money, &impl_->texts, &impl_->dates, &impl_->times}) {
    m->clear();
  }
  impl_->indicators.clear();
  impl_->scripted.clear();
}

void Printer::script_integer(const std::string& name, int64_t value, int times) {
  const auto lock = hold();
  impl_->scripted[name] = {std::to_string(value), times};
}

void Printer::set_payment_form(int index, const std::string& name) {
  const auto lock = hold();
  impl_->forms[index] = name;
}

void Printer::set_non_fiscal(int index, const std::string& name) {
  const auto lock = hold();
  impl_->non_fiscal[index] = name;
}

void Printer::set_rate(int index, bool icms, const std::string& rate, const std::string& name) {
  const auto lock = hold();
  impl_->rates[index] = {icms, rate, name};
}

bool Printer::set_model(int code) {
  std::string brand, model;
  if (!identity_of_model(code, &brand, &model)) return false;
  const auto lock = hold();
  impl_->texts["Marca"] = brand;
  impl_->texts["Modelo"] = model;
  // A firmware the printers of that model report (a test sets another).
  static constexpr const char* kFirmware[17] = {
      "",         "01.00.73", "01.04.35", "03.03.04", "03.04.00", "01.00.00",
      "01.01.00", "01.04.00", "01.00.08", "01.00.05", "01.00.77", "03.03.04",
      "01.00.07", "01.04.03", "01.04.00", "01.04.00", "01.00.06"};
  impl_->texts["VersaoSW"] = kFirmware[code];
  return true;
}

int Printer::x_readings() const {
  const auto lock = hold();
  return impl_->x_readings;
}

int Printer::drawer_openings() const {
  const auto lock = hold();
  return impl_->drawer;
}

std::vector<Frame> Printer::frames() const {
  return dev::frames_of<Frame>(exchanges(),
                               [](const std::string& raw, Frame& f) { parse_frame(raw, f); });
}

}  // namespace vorn::sim::vrt
