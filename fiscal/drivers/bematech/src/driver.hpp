// Internal state and layers of fpbematech. Each operation group lives in its
// own source file; this header is what they share.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vorn/drv/common.hpp"
#include "vorn/ecfif.h"
#include "vorn/fpbematech.h"
#include "vorn/plat/boundary.hpp"

namespace fpbm {

// The driver's meanings of FPLOG_modo (LOG_BITS of its build): results,
// answers and exchanged data; entry traces, tries and pauses; Ato COTEPE
// records. The first two are also the shared routines' bits.
inline constexpr unsigned kLogData = VORN_DRV_LOG_DATA;
inline constexpr unsigned kLogTrace = VORN_DRV_LOG_TRACE;
inline constexpr unsigned kLogCotepe = VORN_DRV_LOG_COTEPE;

using vorn::drv::log;
using vorn::drv::log_on;

inline constexpr unsigned char kStx = 0x02;
inline constexpr unsigned char kEtx = 0x03;
inline constexpr unsigned char kAck = 0x06;
inline constexpr unsigned char kNak = 0x15;
inline constexpr unsigned char kEsc = 0x1B;
inline constexpr unsigned char kFs = 0x1C;

// Flag bits of one exchange.
inline constexpr unsigned kRetain = 0x01;
inline constexpr unsigned kDataFirst = 0x02;
inline constexpr unsigned kRaw = 0x04;
inline constexpr unsigned kStream = 0x08;
inline constexpr unsigned kStreamMf = 0x10;
inline constexpr unsigned kStreamLx = 0x20;
inline constexpr unsigned kRest7s = 0x40;

inline constexpr int kLargestAnswer = 1925;
// The retained reply holds the largest answer with ACK, status and word.
inline constexpr int kRetainedCapacity = kLargestAnswer + 5;

// ---------------------------------------------------------------------------
// Persistent block (ECFIF_nvmem, id 2). The host restores it from a file, so
// every read of it is bounded.
#pragma pack(push, 1)
struct MessageLine {
  uint8_t set;
  char text[49];
};
struct Payment {
  char coo[7];
  char amount[15];
  char form[17];
};
struct Block {
  MessageLine publicity[8];
  MessageLine description[4];
  uint8_t payment_count;
  Payment payments[30];
  char consumer_document[30];
  char consumer_name[31];
  char consumer_address[81];
  char pending_text[620];
  unsigned char nf_index[4];
  unsigned char nf_value[8];
  unsigned char nf_form[4];
  unsigned char paid_total[8];
  uint8_t document_state;
  uint8_t opening;
};
#pragma pack(pop)
static_assert(sizeof(MessageLine) == 50);
static_assert(sizeof(Payment) == 39);
static_assert(sizeof(Block) == 2559);
static_assert(offsetof(Block, description) == 400);
static_assert(offsetof(Block, payment_count) == 600);
static_assert(offsetof(Block, payments) == 601);
static_assert(offsetof(Block, consumer_document) == 1771);
static_assert(offsetof(Block, consumer_name) == 1801);
static_assert(offsetof(Block, consumer_address) == 1832);
static_assert(offsetof(Block, pending_text) == 1913);
static_assert(offsetof(Block, nf_index) == 2533);
static_assert(offsetof(Block, nf_value) == 2537);
static_assert(offsetof(Block, nf_form) == 2545);
static_assert(offsetof(Block, paid_total) == 2549);
static_assert(offsetof(Block, document_state) == 2557);
static_assert(offsetof(Block, opening) == 2558);

Block& block();
ECFIF_nvmem& block_descriptor();
void mark_changed();

// Document kinds of the block's state byte.
enum DocumentState : int {
  kNoDocument = 0,
  kFiscalReceipt = 1,
  kLinkedReceipt = 2,
  kNonFiscal = 3,
  kManagementReport = 4,
  kDayClosed = 5,
};
int document_state();  // 0 when the stored byte is outside 0-5
void set_document_state(int state);
int payment_count();  // at most 30
int32_t get_i32(const unsigned char* at);
void set_i32(unsigned char* at, int32_t v);
uint64_t get_u64(const unsigned char* at);
void set_u64(unsigned char* at, uint64_t v);
// The pending report text, read within its field.
std::size_t pending_length();
void clear_pending();

// ---------------------------------------------------------------------------
// Driver settings and exchange state.
struct Buffer {
  unsigned char* data = nullptr;
  int capacity = 0;  // usable bytes
};

struct HostOutput {
  bool active = false;
  ECFIF_saida_leitura chars = nullptr;
  ECFIF_saida_leitura_linha lines = nullptr;
  long line_count = 0;
};

struct State {
  int protocolo = 0;       // bit 0: extended protocol (FS framing, status word)
  int32_t flags_word = 0;  // ECFBMTC_FLAGS=

  Buffer params, frame, reply;
  int port = 1;
  bool port_configured = false;

  // The command being exchanged (and the last one, for ECFIF_repete).
  bool have_command = false;
  int command = 0;  // wire code
  int param_count = 0;
  int answer_length = 0;
  unsigned flags = 0;
  int expected = 0;  // answer bytes with ACK and status (and word)
  const char* stream_file = nullptr;
  uint16_t ext_status = 0;
  bool flushing = false;

  HostOutput host;
  int repeat_op = 0;
};

State& st();
inline bool extended() { return (st().protocolo & 1) != 0; }

// Cells of the contract.
int& ultima_falha();
int& reply_length();                // ECFIF_aponta_tam_resposta_ecf
int& retained_length();             // ECFIF_aponta_tam_retorno
int& retained_max();                // ECFIF_aponta_maxtam_resposta
int& last_command();                // ECFIF_aponta_ultimo_comando
unsigned char* retained();          // ECFIF_aponta_retornado
unsigned char*& protocol_buffer();  // the reply buffer, for the host
char* unit_cell();

// Installs the binding of the shared routines (idempotent).
void bind_common();

// ---------------------------------------------------------------------------
// Frame and exchange (frame.cpp).
bool ensure_buffers(int param_count, int expected);
void free_buffers();
void configura_serial();
void release_port();  // ECFIF_fim_protocolo
int monta_quadro(unsigned char* frame, int command, const unsigned char* params, int count);
int frame_length(int command, int count);
int transmite_comando(const unsigned char* frame, int length);
int le_resposta();
int mapeia_status();
// The idle round of every waiting loop.
void idle_round(uint32_t mark);
int64_t now_s();

// Streams to the host (fiscal-memory readings to callbacks).
void set_host_output(ECFIF_saida_leitura chars, ECFIF_saida_leitura_linha lines);
void clear_host_output();
int handle_line(char* line);

// ---------------------------------------------------------------------------
// Executor (exec.cpp, commands.cpp).
int exec_argum(int command, const unsigned char* params, int count);
int executa(int command, const unsigned char* params, int count, int answer_length, unsigned flags);
// Sends the stored command again (inside the envelope bracket).
int resend_last();
int flush_pending();
int le_parametro(int number);
int le_status();
int repete_comando(int command, int tries);
inline int exec(int command) { return exec_argum(command, nullptr, 0); }
// Table lookups.
int table_answer_length(int command);
int parameter_length(int parameter);  // command 35; -1 outside the table
unsigned table_flags(int command);
bool flushes_first(int command);
int wire_command(int command);

// ---------------------------------------------------------------------------
// Settings of the start arguments (args.cpp) and the printer identity
// (session.cpp).
struct Settings {
  int gaveta_fechada = 0;       // the drawer sensor reads inverted
  int multiplic = 0;            // 1-3 fixes ECFIF_modo_multiplicacao
  int codigo_cbranco = 0;       // item codes left-aligned with blanks
  int acerta_relogio = 0;       // the Z carries the corrected date and time
  int modo_acerta_relogio = 0;  // bit 0: no blank between date and time
  int desativa_corte = 0;       // no cut after reports
  int regitem_nlinha = 0;       // item-line layout programmed at opening
  int tipo_codbar = 0, margem_codbar = 2, altura_codbar = 60, barra_codbar = 2, fonte_codbar = 0,
      postxt_codbar = 2;
  int maximo_de_itens = 0;  // 0 reads as 999
  int tipo_relger = 1;      // management-report index
  int tentativas_autenticacao = 4;
  uint8_t tempo_pulso_gaveta = 20;
};
Settings& settings();

// The printer speaks the extended command set (found with the firmware
// version, once per process).
bool ext_commands();
// ECFIF_apenas_versao: reads the version only when it is not known yet.
int ensure_version();
int model();  // 0 unknown, 1-14
int columns();
// Driver-kept non-fiscal receipt: one definition for every reader.
inline bool driver_kept_nonfiscal() {
  return document_state() == kNonFiscal && (get_i32(block().nf_index) == 29 || !ext_commands());
}

// Repeatable operations: each registers its number and function; a failed
// one records its number so that ECFIF_repete runs it again.
using RepeatFn = int (*)();
void register_repeatable(int number, RepeatFn fn);
void set_repeat(int number);

// Fallbacks of the exports' guard (vorn::plat::guarded): what an export
// answers when anything is thrown inside it, a failed allocation first.
inline constexpr int kNoWorkArea = 42;  // documents and reports
inline constexpr int kNoBuffers = 44;   // exchanges, readers and the session
using vorn::plat::guarded;

}  // namespace fpbm
