// The InterfaceEpson stand-in's answers: the kit's scripted answer of each
// function, the printer's own answers for the port, the status and the
// identity reads, and the return code the status call reports about the
// call before it.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "standin.hpp"
#include "vorn/plat/boundary.hpp"
#include "vorn/sim/interfaceepson_table.hpp"
#include "vorn/sim/satsim_state.hpp"

namespace interfaceepson {
namespace {
namespace vk = vorn::sim::vendorkit;
namespace st = vorn::sim::satsim;

// The open port belongs to this loaded copy; the printer lives in files.
bool g_port_open = false;

// Named once because two places must agree: model_answer() dispatches on it, and answer() uses it
// to skip recording, so that reading the status does not overwrite the code being reported.
constexpr std::string_view kStatusCall = "EPSON_Obter_Estado_ImpressoraEX";

// The path is worked out afresh at each use, since the kit resolves its folder at every call. The
// file holds the `last` code between calls and outlives a reload of the library.
std::string status_file() { return vk::folder(table().folder) + "/status.cfg"; }

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  std::size_t a = 0;
  while (a < s.size() && s[a] == ' ') ++a;
  return s.substr(a);
}

// Blanks are trimmed because scu_model() compares the whole name; a padded setting would otherwise
// miss.
std::string model_name() { return trimmed(vk::setting(table(), "model", "TM-H6000 FBII")); }

// Decides two things: whether answer() lets the EPSON_SCU_ functions through, and how rate_table()
// marks its rates. The default model is not one of these two.
bool scu_model() {
  const std::string m = model_name();
  return m == "TM-T800F" || m == "TM-T900F";
}

// A text at most n characters, padded with blanks to n (right-aligned when
// asked).
std::string field(std::string text, std::size_t n, bool right = false) {
  // Cutting comes first: with a longer text, n - text.size() below would wrap around to a huge
  // unsigned count.
  if (text.size() > n) text.resize(n);
  const std::string pad(n - text.size(), ' ');
  return right ? pad + text : text + pad;
}

// A status word of 16 characters: device.cfg's word, then the single
// characters its keys set.
std::string status_word(const std::map<std::string, std::string>& dev, const char* key,
                        std::initializer_list<std::pair<const char*, int>> bits) {
  // Starting from zeros lets the configured word be short or absent: "01" gives 01 followed by
  // fourteen zeros, and characters past the sixteenth are ignored.
  std::string word(16, '0');
  if (const auto it = dev.find(key); it != dev.end())
    for (std::size_t k = 0; k < 16 && k < it->second.size(); ++k) word[k] = it->second[k];
  // A key can only raise its character. With error=0 a '1' already in the configured word stays.
  // Each position must be below 16, as nothing checks it here.
  for (const auto& [name, at] : bits)
    if (const auto it = dev.find(name); it != dev.end() && it->second == "1")
      word[static_cast<std::size_t>(at)] = '1';
  return word;
}

void printer_status(vk::Call& c) {
  // Read once, so both status words and the code's letter case come from the same reading of
  // device.cfg.
  const auto dev = vk::device(table());
  std::string printer = status_word(dev, "printer_status", {{"error", 0}, {"cover", 2}});
  const std::string paper = dev.count("paper") ? dev.at("paper") : "ok";
  // Running out implies running low: "out" sets positions 14 and 15, "low" only 15, and any other
  // value sets neither.
  if (paper == "out") printer[14] = '1';
  if (paper == "low" || paper == "out") printer[15] = '1';
  if (dev.count("slip") && dev.at("slip") == "1")
    for (const int at : {7, 9, 10, 11}) printer[static_cast<std::size_t>(at)] = '1';
  std::string fiscal = status_word(dev, "fiscal_status", {{"day_open", 8}});
  const std::string doc = dev.count("document") ? dev.at("document") : "none";
  // `document` holds a single value, so at most one of positions 12 to 15 is raised here; "none"
  // matches no entry and leaves the configured word alone.
  const std::pair<const char*, int> docs[] = {
      {"cnf", 12}, {"report", 13}, {"ccd", 14}, {"coupon", 15}};
  for (const auto& [name, at] : docs)
    if (doc == name) fiscal[static_cast<std::size_t>(at)] = '1';
  // Indexing the map yields an empty text when no call has been recorded yet, which then counts as
  // success, "0000".
  std::string code = st::read_settings(status_file())["last"];
  if (code.empty()) code = "0000";
  const bool lower = dev.count("code_case") && dev.at("code_case") == "lower";
  // Only letters in the code change. The cast to unsigned char matters because tolower and toupper
  // are undefined for negative values other than EOF.
  for (char& ch : code)
    ch = static_cast<char>(lower ? std::tolower(static_cast<unsigned char>(ch))
                                 : std::toupper(static_cast<unsigned char>(ch)));
  c.default_output(1, printer);
  c.default_output(2, fiscal);
  c.default_output(3, code);
  c.default_output(4, code == "0000" ? "Sucesso" : "Falha");
}

void printer_data(vk::Call& c) {
  const auto get = [](const char* key, const char* fallback) {
    return vk::setting(table(), key, fallback);
  };
  // The block is 110 characters: five columns of 20, then 10 for the firmware. The model is
  // right-aligned, so the 13 characters of "TM-H6000 FBII" get 7 blanks before them; the fifth
  // column is blank.
  std::string block = field(get("serial", "EPSONBRASIL 00000123"), 20) +
                      field(get("kind", "ECF-IF"), 20) + field(get("brand", "EPSON"), 20) +
                      field(model_name(), 20, true) + std::string(20, ' ') +
                      field(get("firmware", "01.03.05"), 10);
  c.default_output(1, block);
}

std::string get(const char* key, const char* fallback) {
  return vk::setting(table(), key, fallback);
}

// A number as exactly n digits (the last n of a longer one).
std::string digits(const std::string& value, std::size_t n) {
  std::string d;
  // Separators and signs are dropped before counting, so "1.234" in 6 digits becomes 001234. A
  // longer number loses its leading digits (1234567 becomes 234567), and a text without digits
  // becomes all zeros.
  for (const char ch : value)
    if (ch >= '0' && ch <= '9') d += ch;
  if (d.size() > n) d = d.substr(d.size() - n);
  return std::string(n - d.size(), '0') + d;
}

// The comma-separated items of a setting.
std::vector<std::string> items(const std::string& text) {
  std::vector<std::string> out;
  std::size_t a = 0;
  // The bound includes text.size() so that a trailing comma yields a last empty item: "A," gives
  // "A" and "". An empty text gives no items at all. Blanks around items are kept.
  while (a <= text.size() && !text.empty()) {
    const std::size_t b = text.find(',', a);
    out.push_back(text.substr(a, b == std::string::npos ? std::string::npos : b - a));
    if (b == std::string::npos) break;
    a = b + 1;
  }
  return out;
}

// The ten 6-digit counters: COO, CRZ, CRO, then counters_3..counters_9.
std::string counters_block() {
  // Ten counters of 6 digits make 60 characters. An unset counter_<k> answers its own index, so
  // counter_3 reads 000003 and a swapped position shows up.
  std::string block =
      digits(get("coo", "123"), 6) + digits(get("crz", "5"), 6) + digits(get("cro", "1"), 6);
  for (int k = 3; k < 10; ++k) {
    const std::string key = "counter_" + std::to_string(k);
    block += digits(vk::setting(table(), key, std::to_string(k)), 6);
  }
  return block;
}

// The SCU counters group: 22 '|' fields, COO at 1, CRO at 5 and CRZ at 7
// in 9 digits, the others from counter_<n> in 6 (the answer fits in 208).
std::string scu_counters() {
  std::string out;
  // Three fields of 9 digits, nineteen of 6 and 21 separators come to 162 characters. counter_1,
  // counter_5 and counter_7 are not read here, because coo, cro and crz take those places.
  for (int k = 0; k < 22; ++k) {
    std::string v;
    if (k == 1) v = digits(get("coo", "123"), 9);
    else if (k == 5) v = digits(get("cro", "1"), 9);
    else if (k == 7) v = digits(get("crz", "5"), 9);
    else v = digits(vk::setting(table(), "counter_" + std::to_string(k), std::to_string(k)), 6);
    out += (k ? "|" : "") + v;
  }
  return out;
}

// The tax-rate table: 24 entries of 23 bytes. `rates` lists kind letter and
// four digits ("T1800"), a ':' and the total; then the F, I and N entries
// (totals `total_f`, `total_i`, `total_n`); the rest unset ('c').
std::string rate_table() {
  std::string out;
  int k = 0;
  for (const std::string& r : items(get("rates", "T1800:1000,T0700:250,S0500:75"))) {
    // A rate without a colon is taken whole, with a total of 0: substr(0, npos) returns the full
    // text.
    const std::size_t colon = r.find(':');
    const std::string head = r.substr(0, colon);
    const std::string total = colon == std::string::npos ? "0" : r.substr(colon + 1);
    const char kind = head.empty() ? 'T' : head[0];
    // The mark follows the rate's position: letters from 'a' on an SCU model, otherwise the digits
    // 1 to 9, which start again at '1' with the tenth rate.
    const char second = scu_model() ? static_cast<char>('a' + k) : static_cast<char>('1' + k % 9);
    // Widths 1 + 1 + 4 + 17 make the 23 bytes. "T1800:1000" in first place on a plain model gives
    // T, 1, 1800 and 00000000000001000. An empty item is read from offset 0, since substr(1) on an
    // empty text would throw.
    out += std::string(1, kind) + second + digits(head.substr(head.empty() ? 0 : 1), 4) +
           digits(total, 17);
    ++k;
  }
  for (const auto& [letter, key] :
       {std::pair{'F', "total_f"}, {'I', "total_i"}, {'N', "total_n"}}) {
    out += std::string(1, letter) + ' ' + "0000" + digits(get(key, "0"), 17);
    ++k;
  }
  // Pads up to 24 entries but does not cut: with the three fixed entries, at most 21 configured
  // rates keep the table at 552 bytes. The default three rates leave 18 entries to fill.
  for (; k < 24; ++k) out += "c" + std::string(22, '0');
  return out;
}

// A table of names: entries of width bytes, the name at offset `at` in 15
// characters, then `tail` at the entry's end.
std::string name_table(const std::string& names, std::size_t width, std::size_t at,
                       const std::string& tail) {
  std::string out;
  const auto list = items(names);
  for (std::size_t k = 0; k < 20; ++k) {
    // `at` is both the name's offset and the number of digits before it. With 2 the first entry
    // starts "01"; with 0 digits() returns an empty text and the name comes first.
    std::string entry =
        digits(std::to_string(k + 1), at) + field(k < list.size() ? list[k] : std::string(), 15);
    // width must be at least at + 15 + tail.size(), or the unsigned blank count wraps. For width
    // 44, offset 0 and tail "S" it is 28 blanks, then the S.
    entry += std::string(width - entry.size() - tail.size(), ' ') + tail;
    out += entry;
  }
  return out;
}

// '|' fields 0 to n - 1: `<prefix><k>` of device.cfg, else k times 100.
std::string numbered_fields(const char* prefix, int n) {
  std::string out;
  // Values go out as configured, without padding or digit filtering, so the length varies. Three
  // unset fields read 0|100|200.
  for (int k = 0; k < n; ++k) {
    const std::string v = vk::setting(table(), prefix + std::to_string(k), std::to_string(k * 100));
    out += (k ? "|" : "") + v;
  }
  return out;
}

// The two 17-digit values of a total ("a,b").
std::string two_values(const char* key) {
  // The result is 34 digits whatever the setting holds: a missing second value becomes zeros and a
  // third is ignored.
  const auto v = items(get(key, "0,0"));
  return digits(v.empty() ? "0" : v[0], 17) + digits(v.size() > 1 ? v[1] : "0", 17);
}

// The cliche's lines (`cliche`, '|' between them) in 56 characters each.
std::string cliche_lines() {
  std::string out;
  std::string text = get("cliche", "LOJA EXEMPLO|RUA UM, 1|CENTRO|SAO PAULO");
  std::size_t a = 0;
  for (int k = 0; k < 4; ++k) {
    const std::size_t b = text.find('|', a);
    // The result is 224 characters, with blank lines when the text has fewer than four. After the
    // last piece `a` is set past the end, and this test then avoids a substr() that would throw.
    out += field(a <= text.size() ? text.substr(a, b == std::string::npos ? b : b - a) : "", 56);
    a = b == std::string::npos ? text.size() + 1 : b + 1;
  }
  return out;
}

// The printer's own answers; false when it has none for the function.
bool model_answer(std::string_view name, vk::Call& c, std::initializer_list<vorn::sim::Arg> args) {
  // These have no outputs to fill; true only marks them as answered by the model. The port flag
  // itself changes in answer(), once the result is known.
  if (name == "EPSON_Serial_Abrir_PortaEX" || name == "EPSON_Serial_Fechar_Porta" ||
      name == "EPSON_Sys_Log")
    return true;
  if (name == kStatusCall) {
    printer_status(c);
    return true;
  }
  if (name == "EPSON_Obter_Dados_Impressora") {
    printer_data(c);
    return true;
  }
  if (name == "EPSON_Obter_Caracteres_Linha") {
    c.default_output(1, vk::setting(table(), "columns", "48"));
    return true;
  }
  if (name == "EPSON_Obter_Casas_Decimais") {
    c.default_output(1, vk::setting(table(), "decimals", "003002"));
    return true;
  }
  if (name == "EPSON_Obter_Dados_Jornada") {
    std::string journey(70, '0');
    // Reads the same `day_open` key that raises position 8 of the fiscal status word, so both
    // answers follow one setting.
    journey[64] = vk::setting(table(), "day_open", "0") == "1" ? '1' : '0';
    journey[65] = vk::setting(table(), "z_due", "0") == "1" ? '1' : '0';
    c.default_output(1, journey);
    return true;
  }
  if (name == "EPSON_Obter_Estado_Memoria_Fiscal") {
    c.default_output(1, field(vk::setting(table(), "mf_first", "000002000"), 9) +
                            field(vk::setting(table(), "mf_second", "000000000"), 9));
    return true;
  }
  if (name == "EPSON_ESC_ECF_Obter_Chave_Busca_CFE") {
    c.default_output(
        1, vk::setting(table(), "cfe_key", "CFe35161200000000000000590000000000000012345678"));
    return true;
  }
  if (name == "EPSON_Obter_Contadores") {
    c.default_output(1, counters_block());
    return true;
  }
  if (name == "EPSON_Obter_Numero_Usuario") {
    c.default_output(1, digits(get("owner_number", "1"), 2));
    return true;
  }
  if (name == "EPSON_Obter_Numero_ECF_Loja") {
    c.default_output(1, digits(get("ecf_number", "123"), 3) + digits(get("store", "1"), 4));
    return true;
  }
  if (name == "EPSON_Obter_Data_Hora_Jornada") {
    c.default_output(1, digits(get("journey_date", "17122026"), 8) + "103000");
    return true;
  }
  if (name == "EPSON_Obter_Tabela_Aliquotas") {
    c.default_output(1, rate_table());
    return true;
  }
  if (name == "EPSON_Obter_Tabela_NaoFiscais") {
    c.default_output(1, name_table(get("cnf_names", "SANGRIA,SUPRIMENTO"), 34, 2, ""));
    return true;
  }
  if (name == "EPSON_Obter_Tabela_Pagamentos") {
    c.default_output(1, name_table(get("payment_names", "DINHEIRO,CHEQUE"), 44, 0, "S"));
    return true;
  }
  if (name == "EPSON_Obter_Estado_Cupom") {
    // The layout is 1 + 1 + 6 + 13 + 13 = 34 characters; only the first character of
    // `coupon_state` is used.
    c.default_output(1, "0" + get("coupon_state", "0").substr(0, 1) + "000000" +
                            digits(get("coupon_total", "0"), 13) +
                            digits(get("coupon_paid", "0"), 13));
    return true;
  }
  if (name == "EPSON_Obter_GT" || name == "EPSON_Obter_Total_Bruto") {
    c.default_output(1, digits(get(name == "EPSON_Obter_GT" ? "gt" : "gross", "0"), 18));
    return true;
  }
  if (name == "EPSON_Obter_Desconto_Iss") {
    c.default_output(1, get("iss_discount", "N"));
    return true;
  }
  if (name == "EPSON_Obter_Versao_SWBasicoEX") {
    // Uses the same `firmware` setting as printer_data(), so the two answers agree. The six time
    // digits get "00" appended to reach 8.
    c.default_output(1, field(get("firmware", "01.03.05"), 8));
    c.default_output(2, digits(get("sw_date", "01032015"), 8));
    c.default_output(3, digits(get("sw_time", "120000"), 6) + "00");
    return true;
  }
  if (name == "EPSON_Obter_Dados_Usuario") {
    c.default_output(1, field(get("cnpj", "12.345.678/0001-90"), 18) +
                            field(get("ie", "123.456.789.110"), 15) +
                            field(get("im", "1234567-8"), 15));
    return true;
  }
  if (name == "EPSON_Obter_Cliche_UsuarioEX") {
    c.default_output(1, cliche_lines());
    return true;
  }
  if (name == "EPSON_Obter_Estado_MFD") {
    c.default_output(
        1, digits(get("mfd_size", "100000000"), 9) + digits(get("mfd_used", "2500000"), 9));
    return true;
  }
  if (name == "EPSON_Obter_Venda_Bruta") {
    c.default_output(1, digits(get("gross_day", "0"), 15));
    c.default_output(2, digits(get("gross_sale", "0"), 15));
    return true;
  }
  if (name == "EPSON_Obter_Total_Cancelado" || name == "EPSON_Obter_Total_Descontos" ||
      name == "EPSON_Obter_Total_Acrescimos") {
    c.default_output(1, two_values(name == "EPSON_Obter_Total_Cancelado"   ? "cancelled"
                                   : name == "EPSON_Obter_Total_Descontos" ? "discounts"
                                                                           : "increases"));
    return true;
  }
  // The size test must come before the two arguments are read. A group and item not matched below
  // fall through to the final false.
  if (name == "EPSON_SCU_Obter_Dados" && args.size() >= 2) {
    const auto* group = static_cast<const char*>(args.begin()[0].pointer());
    const auto* item = static_cast<const char*>(args.begin()[1].pointer());
    // Compares as text, so "04" is not "4". A null i accepts any item, but a null group or item
    // from the caller matches nothing.
    const auto is = [&](const char* g, const char* i) {
      return group && item && std::strcmp(group, g) == 0 && (!i || std::strcmp(item, i) == 0);
    };
    if (is("4", "0")) {
      c.default_output(1, numbered_fields("day_total_", 18));
      return true;
    }
    if (is("6", "1")) {
      c.default_output(1, numbered_fields("non_icms_", 6));
      return true;
    }
    // The same settings as EPSON_Obter_Dados_Usuario, but one at a time and without padding to a
    // fixed width.
    if (is("15", "8") || is("15", "9") || is("15", "10")) {
      c.default_output(1, is("15", "8")   ? get("cnpj", "12.345.678/0001-90")
                          : is("15", "9") ? get("ie", "123.456.789.110")
                                          : get("im", "1234567-8"));
      return true;
    }
    if (is("15", "15") || is("15", "17")) {
      const std::string lines = cliche_lines();
      // Item 15 gives the first 56-character line; item 17 gives the second and third together,
      // 112 characters. The fourth line is not returned by either.
      c.default_output(1, is("15", "15") ? lines.substr(0, 56) : lines.substr(56, 112));
      return true;
    }
    if (is("16", "5")) {
      c.default_output(1, get("scu_state", "0"));
      return true;
    }
    if (is("1", "0")) {
      c.default_output(1, scu_counters());
      return true;
    }
    if (is("1", "1")) {
      c.default_output(1, "0|000" + digits(get("coo", "123"), 6) + "|0");
      return true;
    }
    if (is("12", nullptr) || is("14", nullptr)) {
      const auto list = items(get(is("12", nullptr) ? "cnf_names" : "payment_names",
                                  is("12", nullptr) ? "SANGRIA,SUPRIMENTO" : "DINHEIRO,CHEQUE"));
      // The item is a position counted from 1. The parse minimum of 1 and the size test protect
      // list[n - 1]. With the default payment names, item 2 answers "2|CHEQUE" and item 5 answers
      // "5|".
      int32_t n = 0;
      const bool known = item && vorn::plat::parse_i32(item, 1, INT32_MAX, &n) &&
                         static_cast<std::size_t>(n) <= list.size();
      c.default_output(1, std::string(item ? item : "") + "|" + (known ? list[n - 1] : ""));
      return true;
    }
    if (group && item && std::strcmp(group, "8") == 0 && std::strcmp(item, "0") == 0) {
      c.default_output(1, "0|" + vk::setting(table(), "scu_day", "1") + "|000000000");
      return true;
    }
    if (group && item && std::strcmp(group, "15") == 0) {
      if (std::strcmp(item, "12") == 0) {
        c.default_output(1, vk::setting(table(), "price_decimals", "002"));
        return true;
      }
      if (std::strcmp(item, "13") == 0) {
        c.default_output(1, vk::setting(table(), "quantity_decimals", "003"));
        return true;
      }
    }
  }
  return false;
}

}  // namespace

int32_t answer(const char* name, std::initializer_list<vorn::sim::Arg> args) {
  const std::string_view fn(name);
  vk::Call c(table(), fn, args);
  // The kit's own result for an unscripted call is 1; here an unscripted call succeeds unless it
  // is refused.
  c.default_result(0);
  const bool opening = fn == "EPSON_Serial_Abrir_PortaEX";
  std::string last;
  // Opening is exempt, or the port could never be opened. The status call is not: on a closed port
  // it is refused too, and the recorded code stays as it was.
  if (!opening && !g_port_open) {
    c.refuse(1);
    c.note("port=closed");
    last = "0001";
  } else if (fn.rfind("EPSON_SCU_", 0) == 0 && !scu_model()) {
    c.refuse(1);
    c.note("family=plain");
    last = "0202";
  } else {
    // A scripted answer short-circuits the model, so the model's values are used only for
    // unscripted calls. The returned flag serves the journal note alone.
    const bool model = !c.scripted() && model_answer(fn, c, args);
    c.note(std::string("src=") + (model ? "model" : c.scripted() ? c.source() : "default"));
  }
  // Notes and defaults must be in place before this, since it fills the outputs and writes the
  // journal line.
  const int32_t ret = c.finish();
  // A scripted failure to open leaves the port closed, whereas a close clears the flag whatever
  // result it returns.
  if (opening && ret == 0) g_port_open = true;
  if (fn == "EPSON_Serial_Fechar_Porta" && g_port_open) g_port_open = false;
  if (fn != kStatusCall) {
    // A refusal's code comes first, then the answer's `last` field, then one derived from the
    // result: "0000" for 0, otherwise `fail_code`.
    if (last.empty()) {
      if (const auto code = c.field("last")) last = *code;
      else last = ret == 0 ? "0000" : vk::setting(table(), "fail_code", "0101");
    }
    // The settings are read back before writing so that other keys in the file survive the update
    // of `last`.
    auto values = st::read_settings(status_file());
    values["last"] = last;
    st::write_settings(status_file(), values, st::Write::kQuick);
  }
  return ret;
}

namespace {
// Runs when the library is loaded, and its counterpart when it is unloaded, so the journal shows
// reloads without any exported function being called.
__attribute__((constructor)) void on_load() { vk::loaded(table()); }
__attribute__((destructor)) void on_unload() { vk::unloaded(table()); }
}  // namespace

}  // namespace interfaceepson
