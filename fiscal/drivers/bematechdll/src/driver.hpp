// fpbematechdll's internal interface: the vendor functions bound by slot,
// the model family and the session, the result mapping and the shared tools
// every operation stands on.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "slots.hpp"
#include "vorn/abi.h"
#include "vorn/drv/common.hpp"

namespace fpbd {

inline constexpr unsigned kLogVendor = VORN_DRV_LOG_VENDOR;
inline constexpr unsigned kLogBinding = VORN_DRV_LOG_BINDING;
inline constexpr unsigned kLogCalls = VORN_DRV_LOG_CALLS;
inline constexpr unsigned kLogPause = VORN_DRV_LOG_PAUSE;
inline constexpr unsigned kLogData = VORN_DRV_LOG_DATA;
inline constexpr unsigned kLogTrace = VORN_DRV_LOG_TRACE;

using vorn::drv::log;
using vorn::drv::or_null;

// The binding of the shared routines (log, bits, serial hook); done at load.
void bind_common();

// Process state (never in a persistent block).
struct State {
  int32_t session = 0;        // 1 while a session with the printer is open
  uint8_t family = 0;         // 1-15 once the model is known
  int32_t columns = 0;        // FPBEMATECHDLL_aponta_colunas_ecf
  int32_t last_result = 0;    // FPBEMATECHDLL_aponta_ultima_falha
  int32_t last_extended = 0;  // ST3 of the last mapping that found it
  bool extended_now = false;  // the last mapping found its ST3 in the table
};
State& st();
// Back to the state at load (tests only; never exported).
void reset_process_state();

// ---- Binding -------------------------------------------------------------

// Binds the vendor function of a slot: 0 with *function set, or 20900 plus
// libslots' code.
int pega_funcao_bematech(void** function, int slot, const char* name);
inline int pega_funcao_bematech(void** function, int slot) {
  return pega_funcao_bematech(function, slot, slot_row(slot).name);
}

// Calls the function of a slot unmapped: 0 with *ret set, or the binding
// failure.
template <class... A>
int chama_vendor(int slot, int32_t* ret, A... args) {
  void* fn = nullptr;
  if (const int rc = pega_funcao_bematech(&fn, slot)) return rc;
  using F = int32_t(VR_STDCALL*)(A...);
  *ret = reinterpret_cast<F>(fn)(args...);
  return 0;
}

int mapeia_retorno_bematech(int32_t ret, const char* name);

// The usual call: bind, call, map. The binding failure or the mapped result.
template <class... A>
int chama_mapeado(int slot, A... args) {
  int32_t ret = 0;
  if (const int rc = chama_vendor(slot, &ret, args...)) return rc;
  return mapeia_retorno_bematech(ret, slot_row(slot).name);
}

// A text output of a vendor function: one more byte than the slot table's
// width for it, zeroed before the call and ended at its last byte after, so
// no reply is read past its buffer.
class VendorText {
 public:
  explicit VendorText(int slot, int output = 0) : width_(slot_row(slot).widths[output]) {
    std::memset(data_, 0, static_cast<std::size_t>(width_) + 1);
  }
  char* out() { return data_; }
  int width() const { return width_; }
  // The reply, ended within the buffer; cut to at most n characters.
  const char* text(int n = -1) {
    data_[width_] = '\0';
    if (n >= 0 && n < width_) data_[n] = '\0';
    return data_;
  }

 private:
  int width_;
  char data_[kWidestOutput + 1];
};

// ---- Model families ------------------------------------------------------

enum class Group { kPlain, kCv0909, kMfd };
Group group_of(int family);
inline Group group() { return group_of(st().family); }
inline bool plain_group() { return group() == Group::kPlain; }

struct Model {
  const char* name;
  uint8_t family;
  uint8_t columns;
  uint8_t p[4];
};
inline constexpr int kModelCount = 15;
extern const Model kModels[kModelCount];

// Reads the model and looks it up: 0 (family and columns set, out5 filled
// with columns and p1-p4 when given), 39, or a binding failure.
int identifica_modelo(uint8_t* out5, bool map_return);
// Opens the session when none is open: 0 or the failure.
int garante_sessao();

// The vendor variants of the operations that differ by family. The answer
// is the slot to call, kNothing (the operation does nothing and succeeds) or
// kNotAvailable (it answers its Part's code without calling the library).
enum class Op {
  AbreCupom,
  CancelaCupomAnterior,
  CancelaCupomAtual,
  FormaPagamento,
  FormaPagamentoComDescricao,
  VersaoFirmware,
  NumeroSerie,
  TotalizadoresNaoFiscais,
  FormasPagamento,
  DadosUltimaReducao,
  LeituraMFData,
  LeituraMFReducao,
  LeituraMFSerialData,
  LeituraMFSerialReducao,
  RecebimentoNaoFiscalVerifica,
  RetornoStatus,
  RetornoEstendido,
  NumeroCupom,
  TerminaFechamento,
  SubtotalCupom,
  SubtotalRecebimento,
  TotalCupom,
  TotalRecebimento,
  AcrescimoDescontoSubtotal,
  AcrescimoDescontoItem,
  AbreNaoFiscal,
  ItemNaoFiscal,
  FechaNaoFiscal,
  Sangria,
  Suprimento,
  RecebimentoNaoFiscal,
  ReimpressaoVinculado,
  SegundaViaVinculado,
  AbreRelatorio,
  LinhaRelatorio,
  FechaRelatorio,
  ReducaoZ,
  FechamentoDoDia,
  AberturaDoDia,
  HorarioVerao,
  ZPendente,
  TotalizadoresParciais,
  DownloadMF,
  DownloadMFD,
  IdAplicativo,
  Guilhotina,
  Autenticacao,
  Cheque,
  CancelaCheque,
  LeituraCmc7,
};
inline constexpr int kNothing = 0;
inline constexpr int kNotAvailable = -1;
int variante(Op op, int family);
inline int variante(Op op) { return variante(op, st().family); }

// ---- Mapping and the session close ---------------------------------------

// The extended-status table, sorted by code.
struct Extended {
  uint16_t code;
  uint8_t result;
};
extern const Extended kExtended[];
extern const int kExtendedCount;
// The result of an extended status (bisection), or -1 when it is not there.
int extended_result(int code);

// After a line failure: with the session open, ends it (ECFIF_fim_protocolo)
// and pauses 5 s; the flag is cleared in every case.
void fecha_sessao_por_falha();

// ---- Tools ---------------------------------------------------------------

// The pause of whole seconds (common's loop; lines under the pause bit).
inline void retardo(int seconds) { vorn::drv::retardo(seconds); }

// Runs an attempt up to three times in a row without a pause: 0 ends at
// once, as does any result in stop_on; each other result is traced
// "executa_retentando[k/3]=r." and the third one is returned. The attempt
// writes its own result line.
template <class F>
int executa_retentando(F&& attempt, std::initializer_list<int> stop_on = {}) {
  int r = 0;
  for (int k = 1; k <= 3; ++k) {
    r = attempt();
    if (r == 0) return 0;
    for (const int s : stop_on)
      if (r == s) return r;
    log(kLogTrace, "executa_retentando[%d/%d]=%d.", k, 3, r);
  }
  return r;
}

// The paper and printer check (mode 0: low paper is a warning; any other
// mode: a failure); 0 or a result.
int verifica_sensor_papel(int mode);

// One field of a vendor record separated by ',' or '|': the field `index`
// (counted from 0) unless `fields` separators come first, then `sub` more
// separators skipped, then at most `max` characters up to the next
// separator. "0" when the field is not reached (or the text is null; empty
// when max is 0); nothing for a null destination, which needs max + 1 bytes.
void pega_dado_coletado(char* destination, const char* text, int max, int index, int sub,
                        int fields);

}  // namespace fpbd
