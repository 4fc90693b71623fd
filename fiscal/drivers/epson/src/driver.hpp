// Internal layers of fpepson: the link (messages, framing, the reply state
// machine, fields), the executor (tables, reply copy, return codes) and the
// printed-line filter. Each group lives in its own source file.
#pragma once
#include <cstdint>
#include <cstring>

#include "vorn/drv/common.hpp"
#include "vorn/ecfif.h"
#include "vorn/fpepson.h"
#include "vorn/plat/boundary.hpp"

namespace fpep {

// The driver's meanings of FPLOG_modo (LOG_BITS of its build).
inline constexpr unsigned kLogData = VORN_DRV_LOG_DATA;          // messages and results
inline constexpr unsigned kLogTrace = VORN_DRV_LOG_TRACE;        // call traces
inline constexpr unsigned kLogFields = VORN_DRV_LOG_FIELDS;      // reply fields
inline constexpr unsigned kLogFrames = VORN_DRV_LOG_FRAMES;      // frame dumps
inline constexpr unsigned kLogCommands = VORN_DRV_LOG_COMMANDS;  // commands and records
inline constexpr unsigned kLogExec = VORN_DRV_LOG_EXEC;          // executor entries

using vorn::drv::log;
using vorn::drv::log_on;
// A titled dump of bytes when the bit is on.
void dump(unsigned bit, const char* title, const void* bytes, int count);

inline constexpr unsigned char kStx = 0x02;
inline constexpr unsigned char kEtx = 0x03;
inline constexpr unsigned char kAck = 0x06;
inline constexpr unsigned char kEsc = 0x1B;
inline constexpr unsigned char kFs = 0x1C;

inline constexpr int kAreaSize = 4096;
inline constexpr int kMaxFieldBytes = 2048;

// ---------------------------------------------------------------------------
// Link layer (link.cpp).

struct SerialMessage {
  unsigned char data[kAreaSize];
  int length;
  int field_bytes;  // raw bytes of the fields added since it was emptied
  int state;        // 1 empty or ended with FS, 2 field bytes without FS
};

enum RxState : int { kWaitAck = 241, kWaitStx = 242, kInFrame = 243, kChecksum = 244 };
enum LinkStatus : int { kComplete = 0, kTimedOut = 1, kPending = 2, kProtocolError = 3 };

struct ProtocolState {
  SerialMessage out;
  SerialMessage saved;  // the last message as it was before framing
  unsigned char reply[kAreaSize];
  int reply_length;  // one past the last checksum digit of the last whole reply
  int rx_state;
  int link_status;
  int rx_pos;
  int frame_start;  // index of the reply's sequence byte; 0 while none
};

ProtocolState& ps();

int ClearMessage();
// 0, or 9 when the field does not fit (stuffed, with its FS, in the area, or
// past the raw limit); nothing is appended then.
int AddField(const unsigned char* bytes, int count);
int SendMessage();
int ResendMessage();
int SendSerialMessage();
int ResendSerialMessage();
int ReceiveByte(unsigned char byte);
int CountFields();
// Field n (from 1) unstuffed into buffer (size bytes, with the NUL): 0; 11 no
// reply or n outside 1..CountFields (length 0); 12 not found; 14 no buffer,
// no length or a field that does not fit.
int GetField(int n, unsigned char* buffer, int size, int* length);
int GetF(unsigned char* buffer, int size, int* length, int n);
void MarkTimedOut();
int LinkStatus();
// True when fields were added since the last frame was built.
bool has_new_fields();
unsigned char last_sequence();

void configura_serial();
// Closes the port and lets the next exchange configure it again.
void libera_serial();
bool serial_configured();
int serial_port();
int transmite_byte(unsigned char byte);
void arma_prazo_serial(int seconds);
void desarma_prazo_serial();
// The byte loop: 0 reply complete, 36 protocol error, 37 no reply in time.
int aguarda_resposta();
void trace_fields();
int64_t now_s();

// ---------------------------------------------------------------------------
// Executor (exec.cpp).

struct Cells {
  unsigned char* buffer = nullptr;  // buffer_resposta; its address is exported
  int capacity = 0;
  int used = 0;
  unsigned char returned[301];
  int returned_length = 0;
  int returned_bound = 300;
  int last_command = 0;
  uint32_t ultima_falha = 0;
  char fiscal_status[3] = {'0', '0', '\0'};
  int lmfc = 0;  // the automatic LMFC handling
  bool inside_lmfc = false;
  int repeat_op = 0;
  int papel = 0;  // the paper test's mask choice
};
Cells& cells();

int inicia_comando(int command, int extension);
int AddF(const void* bytes, int length);
int adiciona_campo_2dig(int n);
int adiciona_campo_3dig(int n);
int adiciona_campo_carac(int c);
int adiciona_campo_vazio();
int adiciona_campo_numero(const char* text, int width);
int adiciona_campo_texto(char* work, const char* text, int width, int filter);
int formata_texto_campo(char* out, const char* text, int width, int filter);
int formata_texto_simples(char* out, const char* text, int count, int filter);
int consulta_status();
int executa_comando_interno(int command);
int EnviaComando();
int ReenviaComando();
int recebe_resposta();
// The reply just received into the reply buffer: status bytes, then the
// data as its command's record, handler or copy; then the LMFC handling.
int copia_resposta();
// Grows the reply buffer to at least size bytes (50 at least); false when
// the allocation fails, the old buffer and reply kept.
bool garante_buffer_resposta(int size);
int trata_lmfc_automatica();
int converte_erro();
bool teste_papel();
int reply_capacity(int command);
void libera_buffer_resposta();

// Repeatable operations of ECFIF_repete (values 1-9).
using RepeatFn = int (*)();
void register_repeatable(int value, RepeatFn fn);
void set_repeat(int value);

// ---------------------------------------------------------------------------
// Printed-line filter (filter.cpp).
int filtra_linha_uma_vez(char* line);
int filtra_linha(char* line);

// Installs the binding of the shared routines (idempotent).
void bind_common();

inline constexpr int kNoBuffers = 44;
using vorn::plat::guarded;

}  // namespace fpep
