// Internal layers of fpvrt: the link (protocol buffers, the request frame,
// the port, the byte-driven receiver, the reply check and copy, the frame
// trace), the executor (limits, result mapping, the remembered operation)
// and the named readers. Tests reach them through fpvrt_obj.
#pragma once
#include <cstdint>
#include <cstring>

#include "vorn/drv/common.hpp"
#include "vorn/ecfif.h"
#include "vorn/fpvrt.h"
#include "vorn/plat/boundary.hpp"

namespace fpvrt {

// The driver's meanings of FPLOG_modo (LOG_BITS of its build).
inline constexpr unsigned kLogData = VORN_DRV_LOG_DATA;        // errors, time-outs, failed results
inline constexpr unsigned kLogTrace = VORN_DRV_LOG_TRACE;      // results of successes, pauses
inline constexpr unsigned kLogResults = VORN_DRV_LOG_RESULTS;  // operation results
inline constexpr unsigned kLogEntries = VORN_DRV_LOG_ENTRIES;  // entries, frame text
inline constexpr unsigned kLogDumps = VORN_DRV_LOG_DUMPS;      // dumps of frames

using vorn::drv::log;
using vorn::drv::log_on;
using vorn::plat::guarded;

// ---------------------------------------------------------------------------
// Link layer (link.cpp).

inline constexpr int kMaxName = 256;
inline constexpr int kMaxArgs = 768;
inline constexpr int kFrameBytes = 6 + kMaxName + kMaxArgs + 6;  // 1036
inline constexpr int kReplyBytes = 4027;
inline constexpr int kCopyBytes = 2052;
inline constexpr int kCopyMax = kCopyBytes - 1;  // room for the end mark
inline constexpr int kTraceBytes = 504;
inline constexpr int kTraceStop = 495;

struct Link {
  // The four protocol buffers, made and freed together through MEMCAP.
  unsigned char* frame = nullptr;  // kFrameBytes + 1
  char* name = nullptr;            // kMaxName + 1
  char* args = nullptr;            // kMaxArgs + 1
  unsigned char* reply = nullptr;  // kReplyBytes
  int32_t sequence = 0;
  int32_t frame_length = 0;
  int32_t reply_count = 0;
  // Position of the reply's third ';' (bytes before it); -1 while none.
  int32_t third = -1;
  // Position of the reply's first and second ';'; -1 while none.
  int32_t first = -1;
  int32_t second = -1;
  int32_t resume = 0;
  unsigned char copy[kCopyBytes] = {};
  int32_t copy_length = 0;
  int32_t copy_max = 2048;
  int32_t last_command = 0;  // exported, never used
  bool port_ready = false;
  bool long_operation = false;
  bool streaming = false;
  int port = 1;
};
Link& link();

// A line consumer of the streaming state: the text from the result field's
// second character to the data field's ';'; true asks to stop (45).
using LineConsumer = bool (*)(const char* text, void* context);
void set_line_consumer(LineConsumer consumer, void* context);

// Dumps go to fplog unless a test takes them.
using DumpSink = void (*)(bool text, const char* caption, const void* bytes, int count);
void set_dump_sink(DumpSink sink);

bool aloca_buffers();
void libera_buffers();
// Whole seconds of the monotonic clock.
int64_t agora_s();

int proxima_sequencia();
void monta_quadro(const char* name, const char* args);
// Port set-up when the set-up flag is clear (one stop bit, the parity cell,
// 8 data bits) and the emptying of the line.
void configura_serial();
void esvazia_serial();
int transmite_byte(unsigned char byte);
int transmite_bytes(const unsigned char* bytes, int count);
int espera_fim_tx();
int envia_quadro();
int envia_e_recebe();
// The receiver's state for one byte; kContinue while the reply goes on.
inline constexpr int kContinue = -1;
struct Receiver {
  int state = 0;
  int pos = 0;
};
void inicia_recepcao(Receiver& rx);
int recebe_byte(Receiver& rx, unsigned char byte);
int le_resposta();
int confere_resposta();
int guarda_retornado();
// One ';'-separated field of a reply text (see the driver's notes).
void LeResposta(char* destination, const char* text, int maximum, int field, int second_field);
void acrescenta_log_escapado(char* line, int* length, bool* open, unsigned char byte);
// The "%s%s" text of a frame's trace line (label, then the escaped bytes).
int monta_linha_log(char* line, const unsigned char* bytes, int count);
void loga_quadro(const char* label, const unsigned char* bytes, int count);

// The part of this reply a positional read may see: offsets below the data
// field's closing ';'.
int fim_dados();

// ---------------------------------------------------------------------------
// Executor (exec.cpp).

struct ErroVrt {
  uint16_t printer;
  uint8_t result;
};
inline constexpr int kErrorRows = 34;
extern const ErroVrt tabela_erros_vrt[kErrorRows];

int mapeia_erro();
int executa_comando(const char* name, const char* args);
int executa_ou_repete();
// Sends the command the name and argument buffers hold.
int envia_comando_preparado();
int exec_argum(const char* name, const char* args);

uint32_t& ultima_falha();
// The remembered operation (0 none) and the operations that can be run again.
using Operacao = int (*)();
inline constexpr int kOperations = 33;
void registra_operacao(int number, Operacao operation);
// The operation a number runs again; null for none (27, above 32).
Operacao operacao_registrada(int number);
int& operacao_lembrada();
void lembra_operacao(int number);

// ---------------------------------------------------------------------------
// Named readers (readers.cpp).

struct Ajustes {
  int modelo = 0;  // the printer's model code
  int papel = 0;   // the paper setting
};
Ajustes& ajustes();

// The state of an indicator: the reply character at offset 53.
int le_indicador(const char* name, bool* on = nullptr);
int le_papel(bool* on = nullptr);
// The value from offset 20 to the next ';' (destination of size bytes).
int le_inteiro(const char* name, char* destination = nullptr, int size = 0);
// The value from offset 19 to its closing quote (size bytes).
int le_texto(const char* name, char* destination = nullptr, int size = 0);
// The value from offset 18 to its closing '#' (size bytes).
int le_data_hora(const char* command, const char* key, const char* name,
                 char* destination = nullptr, int size = 0);
// The value at offset: destination of n + 1 bytes, always ended.
int le_valor_nomeado(char* destination, int n, const char* command, const char* key,
                     const char* name, int offset, const char* subscript);
// The money reader of the per-rate and per-reduction totals.
int le_valor_nomeado_total(char* destination, int n, const char* name, const char* subscript);
// The digits a value reading keeps from [from, to) of a reply: 0, 46 too
// wide for n (destination untouched), text values cut at n.
int extrai_valor(char* destination, int n, const unsigned char* reply, int from, int to, bool text);

// The positional reads of this reply the readers make after their command:
// 30 when the reply ends before the offset.
int valor_posicional(int offset, unsigned char stop, char* destination, int size);
int valor_indicador(bool* on);
int valor_nomeado(char* destination, int n, int offset, bool text);

enum class Contador {
  kCfc,
  kCoo,
  kCro,
  kCrz,
  kCooInicioDia,
  kEcf,
  kGt,
  kGtInicial,
  kNumeroSerieEcf,
  kTotalDocLiquido,
  kTotalDocValorPago,
  kTotalDiaAcrescimos,
  kTotalDiaCancelamentosIcms,
  kTotalDiaCancelamentosIssqn,
  kTotalDiaDescontos,
  kTotalDiaSubstituicaoTributariaIcms,
  kTotalDiaIsencaoIcms,
  kTotalDiaNaoTributadoIcms,
  kTotalDiaVendaBruta,
  kTotalDiaTroco,
  kTotalDiaNaoFiscal,
  kTotalDiaMeioPagamento,
  kVendaBrutaReducao,
};
inline constexpr int kCounters = 23;
struct LinhaContador {
  const char* name;
  const char* command;
  int width;
};
const LinhaContador& linha_contador(Contador c);
int largura_contador(Contador c);
// The counter into destination (its width + 1 bytes); the two per-form
// totals take the caller's subscript.
int le_contador(Contador c, char* destination, const char* subscript = nullptr);

void bind_common();

}  // namespace fpvrt
