// The driver's process state, the binding of the vendor's functions, the
// connection, the result mapping and model detection.
#include <cctype>

#include "driver.hpp"
#include "vorn/drv/vendorframe.hpp"
#include "frame.hpp"
#include "vorn/ecfif.h"
#include "vorn/fpepsondll.h"
#include "vorn/fplog.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/serialport.h"

namespace fped {

namespace {

// Keeps one process-wide State, which other code reaches through st(), and turns vendor returns
// into the driver's own result numbers. The usual path is to connect, call by slot through
// chama_mapeado, and let converte_retorno_epson ask the printer for its state code and look it up
// in kReturns. Detection has to come before model-dependent work: le_dados_impressora sets the
// family, and scu_family() then chooses between the two ways of asking. versao chains connection,
// detection and the capability block, and stores the firmware word so that later calls can skip
// all three.
State g_state;
LIBSLOTS* g_registry = nullptr;

// A host that unloads the driver needs its registry no more.
__attribute__((destructor)) void drop_registry() { vorn::drv::destroi_tabela_funcoes(&g_registry); }

}  // namespace

State& st() { return g_state; }

// The state is assigned in place, so the cell addresses already handed to the host stay valid. The
// cache goes too, because the layout of the cached counters depends on the family cleared here.
void reset_process_state() {
  g_state = State{};
  libera_cache();
}

void bind_common() {
  // Makes repeated calls harmless: g_bound already runs the binding while the library loads.
  static bool bound = false;
  if (bound) return;
  vorn::drv::bind_to_fplog(
      {.data = kLogData, .trace = kLogTrace, .pause = kLogPause, .binding = kLogBinding},
      unit_cell(), block_flags());
  bound = true;
}

namespace {
// The shared routines are usable from the first call of any entry.
const bool g_bound = (bind_common(), true);
}  // namespace

// ---- Binding -------------------------------------------------------------

int pega_funcao_epson(void** function, int slot, const char* name) {
  return vorn::drv::pega_funcao_fabricante(function, &g_registry, kRegistrySlots, "EPS1",
                                           "InterfaceEpson.dll", slot, name);
}

// ---- Connection ----------------------------------------------------------

void fecha_conexao() {
  if (!g_state.connected) return;
  int32_t ret = 0;
  chama_vendor(slot::Serial_Fechar_Porta, &ret);  // a binding failure skips the call
  // Cleared whatever the vendor answered, even when the function could not be bound, so the next
  // conecta_impressora opens the port again.
  g_state.connected = 0;
}

int conecta_impressora() {
  if (g_state.connected) return 0;
  void* fn = nullptr;
  // A binding failure is passed on unchanged (20900 and above), which lets callers tell it from
  // 40, a port the vendor refused to open.
  if (const int rc = pega_funcao_epson(&fn, slot::Serial_Abrir_PortaEX)) return rc;
  const int32_t ret = reinterpret_cast<int32_t(VR_STDCALL*)()>(fn)();
  log(kLogVendor, "EPSON_Serial_Abrir_PortaEX()=%d(*).", ret);
  if (ret != 0) {
    fecha_conexao();
    g_state.connected = 0;
    return 40;
  }
  g_state.connected = 1;
  // Vendor logging is switched on only just after a successful opening, so a setting changed later
  // waits for the next one. Its failure is logged or skipped and does not spoil the connection.
  if (settings().ativa_log) {
    void* sys_log = nullptr;
    if (pega_funcao_epson(&sys_log, slot::Sys_Log) == 0) {
      const char* name = "InterfaceEpson";
      const int32_t r =
          reinterpret_cast<int32_t(VR_STDCALL*)(const char*, int32_t)>(sys_log)(name, 1);
      log(kLogVendor, "EPSON_Sys_Log(%s,%u)=%d(*).", name, 1u, r);
    }
  }
  return 0;
}

// ---- Mapping --------------------------------------------------------------

int resultado_do_codigo(const char* code) {
  for (const ReturnRow& row : kReturns)
    if (std::strcmp(row.code, code) == 0) return row.result;
  // Results are unsigned bytes, so -1 cannot be confused with a row's result.
  return -1;
}

int converte_retorno_epson(int32_t ret, const char* name) {
  log(kLogVendor, "%s()=%d(*).", or_null(name), ret);
  // Set before the outcome is known: 177 remains after a success, after a binding failure and
  // after a code without a row. Only a failed state read (34) or a found row replaces it.
  g_state.last_result = 177;
  if (ret == 0) return 0;
  void* fn = nullptr;
  if (const int rc = pega_funcao_epson(&fn, slot::Obter_Estado_ImpressoraEX)) {
    log(kLogVendor, "err=%d", rc);
    return rc;
  }
  VendorText printer(slot::Obter_Estado_ImpressoraEX, 0);
  VendorText fiscal(slot::Obter_Estado_ImpressoraEX, 1);
  VendorText code(slot::Obter_Estado_ImpressoraEX, 2);
  VendorText message(slot::Obter_Estado_ImpressoraEX, 3);
  using F = int32_t(VR_STDCALL*)(char*, char*, char*, char*);
  const int32_t r = reinterpret_cast<F>(fn)(printer.out(), fiscal.out(), code.out(), message.out());
  log(kLogCalls, "EPSON_Obter_Estado_ImpressoraEX(%s,%s,%s,%s)=%d.", printer.text(), fiscal.text(),
      code.text(), message.text(), r);
  // Answered directly with 34; sending this return through the mapping again would call the same
  // state function recursively.
  if (r != 0) {
    g_state.last_result = 34;
    log(kLogVendor, "err=%d:%d", ret, 34);
    return 34;
  }
  // The code is exactly four hexadecimal digits, compared upper-cased.
  char upper[5] = {0, 0, 0, 0, 0};
  const char* t = code.text();
  // Shorter texts are rejected before the loop indexes them. In a longer text only the first four
  // characters count: "0a1bxx" is looked up as "0A1B".
  bool hex = std::strlen(t) >= 4;
  for (int k = 0; hex && k < 4; ++k) {
    hex = std::isxdigit(static_cast<unsigned char>(t[k])) != 0;
    upper[k] = static_cast<char>(std::toupper(static_cast<unsigned char>(t[k])));
  }
  const int found = hex ? resultado_do_codigo(upper) : -1;
  // A code that is malformed or has no row gives 177 + 1000 = 1177, while last_result stays 177. A
  // found row gives the same number in both places.
  const int result = found >= 0 ? found : g_state.last_result + 1000;
  if (found >= 0) g_state.last_result = found;
  log(kLogVendor, "err=%d:%d", ret, result);
  return result;
}

// ---- Model detection -----------------------------------------------------

const Model kModels[kModelCount] = {
    {"         TM-H6000 FB", 1, {2, 5, 1, 3}}, {"       TM-H6000 FBII", 2, {2, 5, 1, 3}},
    {"      TM-H6000 FBIII", 3, {2, 5, 1, 3}}, {"         TM-T81 FBII", 4, {2, 5, 0, 0}},
    {"        TM-T81 FBIII", 5, {2, 5, 0, 0}}, {"           TM-T88 FB", 6, {2, 5, 0, 0}},
    {"         TM-T88 FBII", 7, {2, 5, 0, 0}}, {"        TM-T88 FBIII", 8, {2, 5, 0, 0}},
    {"            TM-T800F", 9, {2, 5, 0, 0}}, {"            TM-T900F", 10, {2, 5, 0, 0}},
};

// Each failure becomes 39, but when the printer's answer was mapped, last_result still holds the
// finer cause. The record must have kRecordSize bytes, as the whole 256-byte block is copied
// behind the first five.
int le_dados_impressora(uint8_t* record) {
  if (conecta_impressora() != 0) return 39;
  VendorText data(slot::Obter_Dados_Impressora, 0, kPrinterData);
  int32_t ret = 0;
  if (chama_vendor(slot::Obter_Dados_Impressora, &ret, data.out()) != 0) return 39;
  const int r = converte_retorno_epson(ret, "EPSON_Obter_Dados_Impressora");
  log(kLogPrinter, "EPSON_Obter_Dados_Impressora(%s)=%d.", data.text(), r);
  // Copied before the result is checked, so the caller has the raw block even when 39 follows. The
  // buffer was zeroed at creation, so a short answer is followed by zeros.
  std::memcpy(record + 5, data.text(), kPrinterData);
  if (r != 0) return 39;
  // The padding blanks belong to the comparison: the 20 characters must equal a kModels name
  // including its leading blanks.
  const std::string model = data.slice(60, 20);
  log(kLogVendor, "modelo=[%s].", model.c_str());
  const Model* found = nullptr;
  for (const Model& m : kModels)
    if (model == m.name) {
      found = &m;
      break;
    }
  if (!found) return 39;
  // Set before the column count is read, so the family stays known even if that later step makes
  // the answer 39.
  g_state.family = found->family;
  std::memcpy(record + 1, found->b, 4);

  int32_t columns = 50;
  int answer = 39;
  VendorText text(slot::Obter_Caracteres_Linha);
  if (chama_mapeado(slot::Obter_Caracteres_Linha, text.out()) == 0) {
    // No digits, or a count below 1, would make every print refuse.
    const char* end = nullptr;
    const int32_t v = vorn::plat::strtol32(text.text(), &end);
    // "48" gives 48 and "60" is cut to 51, both with answer 0. "0" or a text without digits leaves
    // 50 columns and the answer 39.
    if (end != text.text() && v >= 1) {
      columns = v > 51 ? 51 : v;
      answer = 0;
    }
  }
  record[0] = static_cast<uint8_t>(columns);
  // Written on the failing path too, so once the model is recognised the host's cell holds at
  // least 1.
  g_state.columns = columns;
  return answer;
}

namespace {
// The decimal value of the first three characters of an answer.
int32_t tres_digitos(const char* text) {
  char three[4] = {0, 0, 0, 0};
  // strncpy adds no terminator when three characters are copied; the zeroed fourth byte supplies
  // it.
  std::strncpy(three, text, 3);
  return vorn::plat::strtol32(three);
}
}  // namespace

int le_casas_decimais() {
  // The family must be known by now: while it is 0 the plain command is used.
  if (scu_family()) {
    VendorText price(slot::SCU_Obter_Dados);
    int32_t ret = 0;
    if (const int rc = chama_vendor(slot::SCU_Obter_Dados, &ret, "15", "12", price.out()))
      return rc;
    log(kLogCalls, "EPSON_SCU_Obter_Dados(%s,%s,%s)=%d.", "15", "12", price.text(), ret);
    if (const int r = converte_retorno_epson(ret, "EPSON_SCU_Obter_Dados")) return r;
    VendorText quantity(slot::SCU_Obter_Dados);
    if (const int rc = chama_vendor(slot::SCU_Obter_Dados, &ret, "15", "13", quantity.out()))
      return rc;
    log(kLogCalls, "EPSON_SCU_Obter_Dados(%s,%s,%s)=%d.", "15", "13", quantity.text(), ret);
    if (const int r = converte_retorno_epson(ret, "EPSON_SCU_Obter_Dados")) return r;
    // Both cells are written only after both reads succeeded, so a failure leaves the earlier pair
    // together.
    g_state.price_decimals = tres_digitos(price.text());
    g_state.quantity_decimals = tres_digitos(quantity.text());
    return 0;
  }
  VendorText text(slot::Obter_Casas_Decimais);
  if (const int r = chama_mapeado(slot::Obter_Casas_Decimais, text.out())) return r;
  // One answer carries both counts, quantity first: "002003" gives 2 quantity decimals and 3 price
  // decimals.
  g_state.quantity_decimals = tres_digitos(text.text());
  g_state.price_decimals = tres_digitos(text.slice(3, 3).c_str());
  return 0;
}

int palavra_firmware(const char* data) {
  // The low four bits of an ASCII digit are its value, so "01.00.04" at offset 100 becomes 0x0104.
  // The middle pair is not used: "01.10.00" and "01.00.00" both give 0x0100.
  const auto nibble = [&](int at) { return static_cast<unsigned char>(data[at]) & 0x0F; };
  return (nibble(100) << 12) | (nibble(101) << 8) | (nibble(106) << 4) | nibble(107);
}

// Needs the family already set, because scu_family() decides one of the bytes. The b bytes are not
// stored in record order: for {2, 5, 1, 3}, position 4 gets 5, position 7 gets 2, position 8 gets
// 3 and position 22 gets 1. Bit 0x02 of b4 makes positions 18 and 19 hold 1 and 40, otherwise both
// are 0.
void bloco_versao(uint8_t* out, const uint8_t* record, int firmware) {
  const uint8_t b1 = record[1], b2 = record[2], b3 = record[3], b4 = record[4];
  const bool wide = (b4 & 0x02) != 0;
  const uint8_t block[24] = {static_cast<uint8_t>(firmware >> 8),
                             static_cast<uint8_t>(firmware & 0xFF),
                             91,
                             record[0],
                             b2,
                             1,
                             45,
                             b1,
                             b4,
                             0,
                             1,
                             0,
                             0,
                             4,
                             2,
                             static_cast<uint8_t>(scu_family() ? 30 : 20),
                             20,
                             1,
                             static_cast<uint8_t>(wide ? 1 : 0),
                             static_cast<uint8_t>(wide ? 40 : 0),
                             12,
                             6,
                             b3,
                             0};
  std::memcpy(out, block, sizeof block);
}

int versao(const char* name) {
  log(kLogTrace, "%s()...", name);
  int r = 0;
  // Zero means not detected yet. With any other value the function answers 0 without connecting
  // and leaves the return buffer untouched.
  if (*ECFIF_aponta_versao_firmware() == 0) {
    // Connecting here first lets 40 or a binding failure reach the caller; le_dados_impressora
    // alone would report them as 39.
    r = conecta_impressora();
    uint8_t record[kRecordSize] = {};
    if (r == 0) r = le_dados_impressora(record);
    if (r == 0) {
      const char* data = reinterpret_cast<const char*>(record + 5);
      const int firmware = palavra_firmware(data);
      *ECFIF_aponta_versao_firmware() = firmware;
      log(kLogCalls, "vfw=%x[%.10s].", static_cast<unsigned>(firmware), data + 100);
      bloco_versao(ECFIF_aponta_retornado(), record, firmware);
      *ECFIF_aponta_tam_retorno() = 24;
    }
  }
  log(kLogData, "%s()=%d.", name, r);
  return r;
}

// ---- Tools ---------------------------------------------------------------

void pega_dado_coletado(char* destination, const char* answer, int max, int index, int skip,
                        int groups) {
  if (!destination) return;
  if (!answer || index >= groups) {
    if (max > 0) std::strcpy(destination, "0");
    else destination[0] = '\0';
    log(kLogTrace, "DadoColetado=%02d:[%s].", index, destination);
    return;
  }
  const char* p = answer;
  // Stops just behind the separator number index + skip, counted from the start: in "1|22|333"
  // index 1 lands on "22". With too few separators it stops at the terminator and the field comes
  // out empty, not "0".
  for (int passed = 0; *p && passed < index + skip; ++p)
    if (*p == '|') ++passed;
  int n = 0;
  while (n < max && p[n] && p[n] != '|') {
    destination[n] = p[n];
    ++n;
  }
  destination[n > 0 ? n : 0] = '\0';
  log(kLogTrace, "DadoColetado=%02d:[%s].", index, destination);
}

void copia_linha_ajustada(char* out, const char* text, int n) {
  if (!out) return;
  int k = 0;
  if (text) {
    while (*text == ' ') ++text;
    // Leading blanks are already gone and do not count towards n. The trim after the loop also
    // removes the blank a newline leaves, so "  ab \ncd" yields "ab".
    for (; k < n && *text; ++text) {
      if (*text == '\n') {
        out[k++] = ' ';
        break;
      }
      out[k++] = static_cast<char>(ECFIF_ajusta_carac(static_cast<unsigned char>(*text)));
    }
  }
  while (k > 0 && out[k - 1] == ' ') --k;
  out[k] = '\0';
}

}  // namespace fped

// Hands out the address of the live cell, so the host sees 0 until detection has filled it.
FPEPSONDLL_API int32_t* VR_STDCALL FPEPSONDLL_aponta_colunas_ecf(void) {
  return &fped::st().columns;
}

FPEPSONDLL_API int32_t* VR_STDCALL FPEPSONDLL_aponta_ultima_falha(void) {
  return &fped::st().last_result;
}
