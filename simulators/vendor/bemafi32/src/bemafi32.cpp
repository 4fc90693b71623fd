// The BemaFI32 stand-in's answers: the kit's scripted answer of each
// function, the device's own values for the readers that have one, and the
// status that the status functions report.
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>

#include "model.hpp"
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

}  // namespace

// The printer's clock: the computer's local time plus clock_offset seconds
// (and, on the printer model, the step a Z gave it), as DDMMYY and HHMMSS.
void clock_texts(std::string* date, std::string* time) {
  const int32_t offset = vorn::plat::strtol32(vk::setting(table(), "clock_offset", "0").c_str()) +
                         (model_mode() ? model_clock_step() : 0);
  vorn::plat::time::Tm9 tm{};
  vorn::plat::time::to_local(vorn::plat::time::wall_us() / 1000000 + offset, &tm);
  char d[40], t[40];  // room for any int, so the fields are never cut
  std::snprintf(d, sizeof d, "%02d%02d%02d", tm.mday, tm.mon + 1, tm.year % 100);
  std::snprintf(t, sizeof t, "%02d%02d%02d", tm.hour, tm.min, tm.sec);
  *date = d;
  *time = t;
}

namespace {

// The readers' device data: function, output (from 1), device.cfg key and
// its default. The kit cuts each text to the function's width.
struct DeviceText {
  const char* function;
  std::size_t output;
  const char* key;
  const char* fallback;
};
constexpr DeviceText kDeviceTexts[] = {
    {"DataMovimento", 1, "movement_date", "000000"},
    {"GrandeTotal", 1, "grand_total", "000000000000000000"},
    {"VendaBruta", 1, "gross_sales", "000000000000000000"},
    {"SubTotal", 1, "subtotal", "00000000000000"},
    {"SubTotalComprovanteNaoFiscalMFD", 1, "subtotal", "00000000000000"},
    {"Cancelamentos", 1, "cancellations", "00000000000000"},
    {"Descontos", 1, "discounts", "00000000000000"},
    {"Acrescimos", 1, "surcharges", "00000000000000"},
    {"NumeroIntervencoes", 1, "cro", "0000"},
    {"NumeroReducoes", 1, "crz", "0000"},
    {"ReducoesRestantesMFD", 1, "reductions_left", "2046"},
    {"ContadorCupomFiscal", 1, "receipts", "000000"},
    {"ContadorCupomFiscalMFD", 1, "receipts", "000000"},
    {"NumeroOperacoesNaoFiscais", 1, "non_fiscal", "000000"},
    {"NumeroOperacoesNaoFiscaisCV0909", 1, "non_fiscal", "000000000"},
    {"ContadorRelatoriosGerenciaisMFD", 1, "report_counter", "000000"},
    {"ContadorComprovantesCredito", 1, "credit", "0000"},
    {"ContadorFitaDetalheMFD", 1, "tape", "000000"},
    {"VerificaTotalizadoresParciais", 1, "partials", ""},
    {"VerificaTotalizadoresParciaisMFD", 1, "partials", ""},
    {"RetornoAliquotas", 1, "rates", ""},
    {"VerificaAliquotasIss", 1, "iss_rates", ""},
    {"VerificaFormasPagamento", 1, "forms", ""},
    {"VerificaFormasPagamentoMFD", 1, "forms_mfd", ""},
    {"TabelaFormasPagamento", 1, "forms_table", ""},
    {"VerificaTotalizadoresNaoFiscais", 1, "cnf", ""},
    {"VerificaTotalizadoresNaoFiscaisCV0909", 1, "cnf", ""},
    {"VerificaTotalizadoresNaoFiscaisMFD", 1, "cnf", ""},
    {"MarcaModeloTipoImpressoraMFD", 1, "brand", "BEMATECH"},
    {"MarcaModeloTipoImpressoraMFD", 2, "model_name", "MP-2100 TH FI"},
    {"MarcaModeloTipoImpressoraMFD", 3, "type", "ECF-IF"},
    {"CGC_IE", 1, "cnpj", ""},
    {"CGC_IE", 2, "ie", ""},
    {"CNPJMFD", 1, "cnpj", ""},
    {"InscricaoEstadualMFD", 1, "ie", ""},
    {"InscricaoMunicipal", 1, "im", ""},
    {"InscricaoMunicipalMFD", 1, "im", ""},
    {"ClicheProprietario", 1, "cliche", ""},
    {"NumeroSubstituicoesProprietario", 1, "substitutions", "0000"},
    {"PercentualLivreMFD", 1, "mfd_free", "99,00"},
    {"VerificaModoOperacao", 1, "operation_mode", "1"},
    {"VerificaEstadoGaveta", 1, "drawer", "0"},
    {"VerificaZPendente", 1, "z_pending", "0"},
    {"FlagsFiscais3MFD", 1, "flags3", "0"},
};

// "\n" and "\e" of a device.cfg text as a line feed and ESC.
std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\\' && k + 1 < text.size() && (text[k + 1] == 'n' || text[k + 1] == 'e')) {
      out += text[++k] == 'n' ? '\n' : '\x1b';
    } else {
      out += text[k];
    }
  }
  return out;
}

// The fiscal flags: device.cfg's, with bit 2 (summer time) from the state
// file once the switch has written it.
std::string state_file() { return vk::folder(table().folder) + "/state.cfg"; }
int32_t flags() {
  int32_t v = model_mode() ? model_flags() : status_value(vk::setting(table(), "flags", "0"), 0);
  const auto state = st::read_settings(state_file());
  if (const auto it = state.find("summer"); it != state.end())
    v = status_value(it->second, 0) ? (v | 0x04) : (v & ~0x04);
  return v;
}
void set_summer(bool on) {
  auto state = st::read_settings(state_file());
  state["summer"] = on ? "1" : "0";
  st::write_settings(state_file(), state);
}

__attribute__((constructor)) void on_load() { vk::loaded(table()); }
__attribute__((destructor)) void on_unload() { vk::unloaded(table()); }

}  // namespace

int32_t answer(const char* name, std::initializer_list<vorn::sim::Arg> args) {
  vk::Call call(table(), name, args);
  keep_status(call);
  std::string_view fn(name);
  fn.remove_prefix(sizeof "Bematech_FI_" - 1);
  // The model's values come first: an output keeps the first value given.
  const bool model = model_mode();
  if (model) model_outputs(call, fn);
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
  } else if (fn == "FlagsFiscais") {
    call.default_output(1, std::to_string(flags()));
  } else {
    for (const DeviceText& d : kDeviceTexts)
      if (fn == d.function)
        call.default_output(d.output, unescape(vk::setting(table(), d.key, d.fallback)));
  }
  if (model && !call.scripted()) model_call(call, fn, args);
  const int32_t result = call.finish();
  // Summer time: the plain call toggles flag bit 2, the CV0909 one sets it.
  if (result == 1 && fn == "ProgramaHorarioVerao") set_summer((flags() & 0x04) == 0);
  if (result == 1 && fn == "ProgramaHorarioVeraoCV0909")
    set_summer(args.size() > 0 && args.begin()->integer() != 0);
  return result;
}

}  // namespace bemafi32
