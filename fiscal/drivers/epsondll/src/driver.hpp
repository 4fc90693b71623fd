// fpepsondll's internal interface: the vendor functions bound by slot, the
// connection, the result mapping, the model family and the tools every
// operation stands on.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "slots.hpp"
#include "vorn/abi.h"
#include "vorn/drv/common.hpp"

namespace fped {

inline constexpr unsigned kLogVendor = VORN_DRV_LOG_VENDOR;
inline constexpr unsigned kLogBinding = VORN_DRV_LOG_BINDING;
inline constexpr unsigned kLogCalls = VORN_DRV_LOG_CALLS;
inline constexpr unsigned kLogPause = VORN_DRV_LOG_PAUSE;
inline constexpr unsigned kLogData = VORN_DRV_LOG_DATA;
inline constexpr unsigned kLogTrace = VORN_DRV_LOG_TRACE;
inline constexpr unsigned kLogPrinter = VORN_DRV_LOG_PRINTER;

using vorn::drv::log;
using vorn::drv::or_null;

// The binding of the shared routines (log, bits, serial hook); done at load.
void bind_common();

// Process state (never in the persistent block).
struct State {
  int32_t connected = 0;    // 1 while the vendor connection is open
  uint8_t family = 0;       // familia_modelo: 1-10 once the model is known
  int32_t columns = 0;      // FPEPSONDLL_aponta_colunas_ecf
  int32_t last_result = 0;  // FPEPSONDLL_aponta_ultima_falha
  int32_t quantity_decimals = 0;
  int32_t price_decimals = 0;
  int32_t rz_sem_esperar = 0;  // a Z deferred and not yet made
};
State& st();
// Back to the state at load (tests only; never exported).
void reset_process_state();

inline bool scu_family() { return st().family == 9 || st().family == 10; }

// ---- Binding -------------------------------------------------------------

// Binds the vendor function of a slot: 0 with *function set, or 20900 plus
// libslots' code.
int pega_funcao_epson(void** function, int slot, const char* name);
inline int pega_funcao_epson(void** function, int slot) {
  const SlotRow* row = slot_row(slot);
  return pega_funcao_epson(function, slot, row ? row->name : nullptr);
}

// One argument as the call trace shows it.
inline void trace_arg(std::string& line, const char* text) {
  line += text ? "\"" + std::string(text) + "\"" : "NULL";
}
inline void trace_arg(std::string& line, char*) { line += "out"; }
inline void trace_arg(std::string& line, int32_t*) { line += "out"; }
inline void trace_arg(std::string& line, int32_t v) { line += std::to_string(v); }

// Calls the function of a slot unmapped: 0 with *ret set, or the binding
// failure. The call is traced under the calls bit with its arguments.
template <class... A>
int chama_vendor(int slot, int32_t* ret, A... args) {
  void* fn = nullptr;
  if (const int rc = pega_funcao_epson(&fn, slot)) return rc;
  using F = int32_t(VR_STDCALL*)(A...);
  *ret = reinterpret_cast<F>(fn)(args...);
  if (vorn::drv::log_on(kLogCalls)) {
    std::string line;
    int k = 0;
    ((line += (k++ ? "," : ""), trace_arg(line, args)), ...);
    log(kLogCalls, "%s(%s)=%d.", slot_row(slot)->name, line.c_str(), *ret);
  }
  return 0;
}

// converte_retorno_epson: the contract result of a vendor return.
int converte_retorno_epson(int32_t ret, const char* name);

// The usual call: bind, call, map. The binding failure or the mapped result.
template <class... A>
int chama_mapeado(int slot, A... args) {
  int32_t ret = 0;
  if (const int rc = chama_vendor(slot, &ret, args...)) return rc;
  return converte_retorno_epson(ret, slot_row(slot)->name);
}

// A text output of a vendor function: the slot table's buffer for it (or a
// larger one), zeroed before the call and ended at its last byte after, so
// no answer is read past its buffer and a slice past the answer's end is
// empty.
class VendorText {
 public:
  explicit VendorText(int slot, int output = 0, int size = 0)
      : size_(size > 0                              ? size
              : slot_row(slot)->buffers[output] > 0 ? slot_row(slot)->buffers[output]
                                                    : 1),
        data_(new char[static_cast<std::size_t>(size_)]()) {}
  char* out() { return data_.get(); }
  int size() const { return size_; }
  // The answer, ended within the buffer.
  const char* text() {
    data_[static_cast<std::size_t>(size_ - 1)] = '\0';
    return data_.get();
  }
  // At most n characters from offset at, stopping at the answer's end.
  std::string slice(int at, int n) {
    const char* t = text();
    const int len = static_cast<int>(std::strlen(t));
    if (at < 0 || at >= len || n <= 0) return std::string();
    return std::string(t + at, static_cast<std::size_t>(n < len - at ? n : len - at));
  }

 private:
  int size_;
  std::unique_ptr<char[]> data_;
};

// ---- Connection, model and capability ------------------------------------

// conecta_impressora: 0 when open or opened; 40 refused; a binding failure.
int conecta_impressora();
// ECFIF_fim_protocolo's work: closes the connection when it is open.
void fecha_conexao();

struct Model {
  const char* name;  // right-aligned in 20, as the printer reports it
  uint8_t family;
  uint8_t b[4];
};
inline constexpr int kModelCount = 10;
extern const Model kModels[kModelCount];

// The record of model detection: byte 0 the columns, 1-4 b1-b4, then the
// vendor's printer-data block.
inline constexpr int kPrinterData = 256;
inline constexpr int kRecordSize = 5 + kPrinterData;
// le_dados_impressora: 0, or 39 when anything fails.
int le_dados_impressora(uint8_t* record);
// le_casas_decimais: fills the two decimal cells; 0 or the failure.
int le_casas_decimais();
// The firmware word of a printer-data block (offsets 100, 101, 106, 107).
int palavra_firmware(const char* data);
// The 24-byte capability block from a detection record and firmware word.
void bloco_versao(uint8_t* out, const uint8_t* record, int firmware);
// ECFIF_versao's work (name: the entry traced).
int versao(const char* name);

// ---- Mapping --------------------------------------------------------------

struct ReturnRow {
  char code[5];
  uint8_t result;
};
inline constexpr int kReturnCount = 186;
extern const ReturnRow kReturns[kReturnCount];
// The row's result of a 4-character code, or -1 (the walk from the first
// row).
int resultado_do_codigo(const char* code);

// ---- Status words --------------------------------------------------------

// The printer and fiscal status words: 0, the binding failure, or the
// vendor's return (mapped when asked).
int le_estado_impressora(std::string* printer, std::string* fiscal, bool mapped);
// verifica_papel: mode 0 warns on low paper and answers 11 out of paper;
// another mode answers 11 for either; a failed read is returned.
int verifica_papel(int mode);

// ---- State, configuration and tables --------------------------------------

// cnf_conta_coo: 1 for the non-fiscal kinds 1 and 2 once the connection is
// open, else 0.
int cnf_conta_coo(int32_t kind);
// le_contadores: EPSON_Obter_Contadores into out (its slot's buffer), mapped.
int le_contadores(char* out);
// One read of the document state: 0 with *state, or the failure.
int le_um_estado(int* state);
// ECFIF_le_estado_do_ecf's work: reads until a state comes, warning and
// waiting 5 s between reads; what no wait can mend ends it (2, 42, 44,
// 20900 and above).
int le_estado_do_ecf(uint8_t* out);
int le_fabricacao();
int le_configuracao(uint8_t* cfg);
int pega_configuracao();
// Entry index (0-19) of the payment-form table, 44 characters and a NUL
// into out (45 bytes).
int le_forma_pagamento_impressora(int index, char* out);
// The tax-rate record: kind, name (4 bytes), rate "dd.dd" (6 bytes).
inline constexpr int kTaxRecord = 11;
int le_tributacao(int index, uint8_t* record);
// The record of an index from the table's text (index 0-23; fixed from 18).
void registro_da_tabela(int index, const char* table, uint8_t* record);
int le_cnf(int index, char* out);
int le_forma_de_pagamento(int index, char* out);

// ---- Information items ----------------------------------------------------

// The host's buffer of an item (the header states it): cleared, then the
// text and a NUL.
inline constexpr std::size_t kInfoBuffer = 128;
// Releases the answers cached for the items (the next item reads afresh).
void libera_cache();
// The total of the n-th rate (from 0) of a kind (0 ICMS, 20 ISS): 0 with
// the 17 characters, 15 without such a rate, 19 past the 19th.
int le_total_aliquota(int kind, int n, std::string* out);
// One item's text: 0, 15 for an item not listed, or the read's failure.
int item_de_informacao(int item, std::string* out);
int le_info_modo(char* buffer, int item, int mode);

// ---- Tools ---------------------------------------------------------------

// The pause of whole seconds (common's loop; lines under the pause bit).
inline void retardo(int seconds) { vorn::drv::retardo(seconds); }

// One field of a '|'-separated answer into destination (max + 1 bytes):
// field index + skip, or "0" when index is not below groups. Null answer:
// "0"; null destination: nothing.
void pega_dado_coletado(char* destination, const char* answer, int max, int index, int skip,
                        int groups);

// One line of at most n characters (n + 1 bytes): leading blanks skipped, a
// newline ends the line as one blank, each character folded for the
// printer, trailing blanks removed.
void copia_linha_ajustada(char* out, const char* text, int n);

}  // namespace fped
