// The InterfaceEpson stand-in's answers: the kit's scripted answer of each
// function, the printer's own answers for the port, the status and the
// identity reads, and the return code the status call reports about the
// call before it.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "standin.hpp"
#include "vorn/sim/interfaceepson_table.hpp"
#include "vorn/sim/satsim_state.hpp"

namespace interfaceepson {
namespace {
namespace vk = vorn::sim::vendorkit;
namespace st = vorn::sim::satsim;

// The open port belongs to this loaded copy; the printer lives in files.
bool g_port_open = false;

constexpr std::string_view kStatusCall = "EPSON_Obter_Estado_ImpressoraEX";

std::string status_file() { return vk::folder(table().folder) + "/status.cfg"; }

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  std::size_t a = 0;
  while (a < s.size() && s[a] == ' ') ++a;
  return s.substr(a);
}

std::string model_name() { return trimmed(vk::setting(table(), "model", "TM-H6000 FBII")); }

bool scu_model() {
  const std::string m = model_name();
  return m == "TM-T800F" || m == "TM-T900F";
}

// A text at most n characters, padded with blanks to n (right-aligned when
// asked).
std::string field(std::string text, std::size_t n, bool right = false) {
  if (text.size() > n) text.resize(n);
  const std::string pad(n - text.size(), ' ');
  return right ? pad + text : text + pad;
}

// A status word of 16 characters: device.cfg's word, then the single
// characters its keys set.
std::string status_word(const std::map<std::string, std::string>& dev, const char* key,
                        std::initializer_list<std::pair<const char*, int>> bits) {
  std::string word(16, '0');
  if (const auto it = dev.find(key); it != dev.end())
    for (std::size_t k = 0; k < 16 && k < it->second.size(); ++k) word[k] = it->second[k];
  for (const auto& [name, at] : bits)
    if (const auto it = dev.find(name); it != dev.end() && it->second == "1")
      word[static_cast<std::size_t>(at)] = '1';
  return word;
}

void printer_status(vk::Call& c) {
  const auto dev = vk::device(table());
  std::string printer = status_word(dev, "printer_status", {{"error", 0}, {"cover", 2}});
  const std::string paper = dev.count("paper") ? dev.at("paper") : "ok";
  if (paper == "out") printer[14] = '1';
  if (paper == "low" || paper == "out") printer[15] = '1';
  if (dev.count("slip") && dev.at("slip") == "1")
    for (const int at : {7, 9, 10, 11}) printer[static_cast<std::size_t>(at)] = '1';
  std::string fiscal = status_word(dev, "fiscal_status", {{"day_open", 8}});
  const std::string doc = dev.count("document") ? dev.at("document") : "none";
  const std::pair<const char*, int> docs[] = {
      {"cnf", 12}, {"report", 13}, {"ccd", 14}, {"coupon", 15}};
  for (const auto& [name, at] : docs)
    if (doc == name) fiscal[static_cast<std::size_t>(at)] = '1';
  std::string code = st::read_settings(status_file())["last"];
  if (code.empty()) code = "0000";
  const bool lower = dev.count("code_case") && dev.at("code_case") == "lower";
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
  std::string block = field(get("serial", "EPSONBRASIL 00000123"), 20) +
                      field(get("kind", "ECF-IF"), 20) + field(get("brand", "EPSON"), 20) +
                      field(model_name(), 20, true) + std::string(20, ' ') +
                      field(get("firmware", "01.03.05"), 10);
  c.default_output(1, block);
}

// The printer's own answers; false when it has none for the function.
bool model_answer(std::string_view name, vk::Call& c, std::initializer_list<vorn::sim::Arg> args) {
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
  if (name == "EPSON_SCU_Obter_Dados" && args.size() >= 2) {
    const auto* group = static_cast<const char*>(args.begin()[0].pointer());
    const auto* item = static_cast<const char*>(args.begin()[1].pointer());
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
  c.default_result(0);
  const bool opening = fn == "EPSON_Serial_Abrir_PortaEX";
  std::string last;
  if (!opening && !g_port_open) {
    c.refuse(1);
    c.note("port=closed");
    last = "0001";
  } else if (fn.rfind("EPSON_SCU_", 0) == 0 && !scu_model()) {
    c.refuse(1);
    c.note("family=plain");
    last = "0202";
  } else {
    const bool model = !c.scripted() && model_answer(fn, c, args);
    c.note(std::string("src=") + (model ? "model" : c.scripted() ? c.source() : "default"));
  }
  const int32_t ret = c.finish();
  if (opening && ret == 0) g_port_open = true;
  if (fn == "EPSON_Serial_Fechar_Porta" && g_port_open) g_port_open = false;
  if (fn != kStatusCall) {
    if (last.empty()) {
      if (const auto code = c.field("last")) last = *code;
      else last = ret == 0 ? "0000" : vk::setting(table(), "fail_code", "0101");
    }
    auto values = st::read_settings(status_file());
    values["last"] = last;
    st::write_settings(status_file(), values, st::Write::kQuick);
  }
  return ret;
}

namespace {
__attribute__((constructor)) void on_load() { vk::loaded(table()); }
__attribute__((destructor)) void on_unload() { vk::unloaded(table()); }
}  // namespace

}  // namespace interfaceepson
