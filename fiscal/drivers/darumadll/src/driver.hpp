// fpdarumadll's internal interface: the framework functions bound by slot,
// the configuration, the result mapping, the model and the reads every
// operation stands on.
#pragma once
#include <cstdint>
#include <cstring>

#include "slots.hpp"
#include "vorn/abi.h"
#include "vorn/drv/common.hpp"

namespace fpdd {

inline constexpr unsigned kLogMessages = VORN_DRV_LOG_MESSAGES;
inline constexpr unsigned kLogDetails = VORN_DRV_LOG_DETAILS;
inline constexpr unsigned kLogCalls = VORN_DRV_LOG_CALLS;
inline constexpr unsigned kLogTrace = VORN_DRV_LOG_TRACE;
inline constexpr unsigned kLogData = VORN_DRV_LOG_DATA;
inline constexpr unsigned kLogEntries = VORN_DRV_LOG_ENTRIES;

using vorn::drv::log;
using vorn::drv::or_null;

// The binding of the shared routines (log, bits, serial hook); done at load.
void bind_common();
// A line written whatever the log mode (through the driver's log).
void log_always(const char* format, ...) VR_PRINTF(1, 2);

// Start-key cells.
struct Settings {
  int32_t acerta_relogio = 0;
  int32_t filtra_caracter = 0;
  int32_t gaveta_fechada = 0;
  int32_t maximo_de_itens = 0;
  int32_t maxperda_descr_item = 0;
  int32_t multiplic = 0;
  int32_t papel = 0;
  int32_t regitem_1linha = 0;
  int32_t tammax_descr_item = 233;
  int32_t tipo_codbar = 0;
  int32_t altura_codbar = 0;
  int32_t largura_codbar = 2;
  int32_t proibe_codbar = 0;
};
Settings& settings();

// Process state (never in the persistent block).
struct State {
  int32_t configurado = 0;     // framework_configurado
  uint8_t tipo_modelo = 0;     // tipo_modelo_daruma
  int32_t colunas = 0;         // FPDARUMADLL_aponta_colunas_ecf
  int32_t ultima_falha = 0;    // FPDARUMADLL_aponta_ultima_falha
  int32_t ultimo_erro = 0;     // ultimo_erro_daruma
  int32_t tem_guilhotina = 0;  // the cutter flag
  int32_t forma_vinculavel = 0;
  int32_t modo_valor = 0;
  int32_t casas_valor = 0;
  int32_t registro_repete = 0;
  int32_t id_aplicacao_feito = 0;
  int32_t rz_pendente = 0;  // a deferred Z (set by the Z reduction)
  char id_aplicacao[43] = {};
};
State& st();
// Back to the state at load: cells, settings, block (tests only).
void reset_process_state();

// ---- Binding -------------------------------------------------------------

// Binds the framework function of a slot: 0 with *function set, or 20900
// plus libslots' code. Every call binds again: no address is kept outside
// the registry, so nothing calls into a framework an unload removed.
int pega_funcao_daruma(void** function, int slot);
// Destroys the registry (the framework is unloaded), waits 5 s.
void termina();
// A seam of the object library (never exported): a function of one's own
// answers a slot instead of the framework (null: the framework again).
void substitui_funcao(int slot, void* function);

// Calls the function of a slot unmapped: 0 with *ret set, or the binding
// failure.
template <class... A>
int chama(int slot, int32_t* ret, A... args) {
  void* fn = nullptr;
  if (const int rc = pega_funcao_daruma(&fn, slot)) return rc;
  using F = int32_t(VR_STDCALL*)(A...);
  *ret = reinterpret_cast<F>(fn)(args...);
  return 0;
}

int converte_retorno_daruma(int32_t rc, const char* name);

// Bind, call, map: the binding failure or the mapped result.
template <class... A>
int chama_mapeado(int slot, A... args) {
  int32_t ret = 0;
  if (const int rc = chama(slot, &ret, args...)) return rc;
  return converte_retorno_daruma(ret, slot_row(slot)->name);
}

// The result table.
struct ResultRow {
  uint16_t error;
  uint8_t result;
};
inline constexpr int kResultRows = 161;
extern const ResultRow kResultTable[kResultRows];

// 0 when the framework is ready (configured now or before), 40 or 33.
int configura_framework();

// regAlterarValor_Daruma whose mapped failure is only traced: 0 or the
// binding failure.
int altera_valor_tolerante(const char* key, const char* value);

// ---- Answers -------------------------------------------------------------

// A text output of a framework call: the widest answer plus 64 bytes,
// zeroed before the call; text(n) ends it at the field's size.
template <int Width>
class Answer {
 public:
  Answer() { std::memset(data_, 0, sizeof data_); }
  char* out() { return data_; }
  const char* text(int n) {
    if (n >= 0 && n < static_cast<int>(sizeof data_)) data_[n] = '\0';
    data_[sizeof data_ - 1] = '\0';
    return data_;
  }

 private:
  char data_[Width + 65];
};

// ---- Model ---------------------------------------------------------------

struct Model {
  const char* code;
  const char* name;
  uint8_t type;
  uint8_t columns;
  uint8_t cap[3];
  uint8_t flags;
};
inline constexpr int kModelCount = 10;
extern const Model kModels[kModelCount];

// Model detection: 0 (type and columns set; rec5 filled with columns,
// capability bytes 1-3 and flags when given), 39, or a failure.
int identifica_modelo(uint8_t* rec5);
// The model text of the configuration record by model type ("Modelo
// desconhecido" outside 1-10).
const char* texto_do_modelo(int type);
// The 24-byte capability block of the model record.
void bloco_versao(uint8_t out[24], const uint8_t rec5[5], uint16_t firmware);

// ---- Status --------------------------------------------------------------

inline constexpr int kStatusLength = 18;
// The status text (19 bytes): 0 or a result.
int le_status(char status[kStatusLength + 1]);
int verifica_papel(int mode);
void espera_documento_inserido();
void espera_documento_retirado();

// ---- Information ---------------------------------------------------------

// Configure and read an item into out (size + 1 bytes), cut at size.
int le_informacao(int index, char* out, int size);
// The same without configuring, under the given log mode (>= 0) for the
// call; the text is cut at size - 1 (out holds size bytes).
int le_informacao_modo(char* out, int size, int index, int mode);
// Reads until count readings in a row are equal.
int le_info_com_repeticao(char* out, int size, int index, int mode, int count, int pause_ms);
int documento_e_cupom();
void le_casas_valor();
int le_ultimo_item(int* item);
int le_numero_de_itens(int* item);
int cheque_habilitado();

// The waits of the information reads: common's idle rounds, hooks called.
void pausa_ms(int ms);

// ---- Texts and files -----------------------------------------------------

inline constexpr const char* kCooInFile = "DRMCOOIN.TXT";
int grava_arquivo_cooin(int n);
void cria_arquivo_cooin();
// Copies at most n characters (or up to the input's end), folds them when
// FILTRA_CARACTER is 1 and drops trailing blanks; out holds n + 1 bytes.
void filtra_texto(char* out, const char* in, int n);
// Accented letters to their base letter through the driver's fold table.
void remove_acentos(char* text);
const char* tabela_acentos();

// ---- Information items (items.cpp) -----------------------------------------

// The 13-byte tax-slot record: kind, code (5 and a NUL), rate "dd.dd" and a
// NUL. Slots 16-21 fixed, 0-15 from information 125; above 21 (or below 0): 19.
int le_registro_tributacao(int slot, uint8_t rec[13]);
// The items of ECFIF_le_info_modo into out (97 bytes).
int le_info_modo(char* out, int index, int mode);
void libera_cache();

// ---- Repeat --------------------------------------------------------------

using Repeat = int (*)();
inline constexpr int kRepeatNumbers = 34;  // 1 to 33
void registra_repeticao(int number, Repeat operation);
// The operation registered for a number, or null.
Repeat repeticao(int number);

// ---- Cells and block (frame.cpp) -------------------------------------------

char* unit_cell();
uint8_t* block_flags();
void reset_block_state();

}  // namespace fpdd
