// Internal state and layers of fpdaruma: the link layer (link.cpp), the
// executor, result map and register reads (exec.cpp) and the cells
// (state.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "vorn/drv/common.hpp"
#include "vorn/ecfif.h"
#include "vorn/fpdaruma.h"
#include "vorn/plat/boundary.hpp"

namespace fpdr {

// The driver's meanings of FPLOG_modo (LOG_BITS of its build): commands,
// data and results; call traces and pauses; the Tx/Rx dumps; results and
// entries of the contract operations.
inline constexpr unsigned kLogData = VORN_DRV_LOG_DATA;
inline constexpr unsigned kLogTrace = VORN_DRV_LOG_TRACE;
inline constexpr unsigned kLogDump = VORN_DRV_LOG_DUMP;
inline constexpr unsigned kLogResults = VORN_DRV_LOG_RESULTS;
inline constexpr unsigned kLogEntries = VORN_DRV_LOG_ENTRIES;

using vorn::drv::log;
using vorn::drv::log_on;
using vorn::plat::guarded;

inline constexpr unsigned char kEsc = 0x1B;
inline constexpr unsigned char kFs = 0x1C;
inline constexpr unsigned char kGs = 0x1D;
inline constexpr unsigned char kAck = 0x06;
inline constexpr unsigned char kCr = 0x0D;
inline constexpr unsigned char kLf = 0x0A;
inline constexpr unsigned char kTextEnd = 0xFF;
inline constexpr unsigned char kBlockMark = 0xC9;

inline constexpr int kFrameSize = 655;
inline constexpr int kMaxArgs = 650;
inline constexpr int kArgsSize = kMaxArgs + 1;  // the text and its NUL
inline constexpr int kReplySize = 5120;
inline constexpr int kCopySize = 304;
inline constexpr int kLogLineSize = 300;
inline constexpr int kLogCut = 295;

// Option bits of one command.
inline constexpr unsigned kOptReadingFile = 0x01;

inline constexpr const char* kReadingFileLx = "ARQ_LX.TXT";

// A 140 answered to a resend inside the recovery: one failed try of it.
inline constexpr int kRetry140 = -140;

// A line of text that followed a reply, for the host's reading (installed
// by the fiscal-memory readings; tests install their own): non-zero stops.
using LineHandler = int (*)(const unsigned char* line, int length);
// The host's progress hook of a block transfer: non-zero stops.
using ProgressHook = int (*)(const char* text);

struct State {
  // The three buffers, allocated together at the first command.
  unsigned char* frame = nullptr;
  char* args = nullptr;
  unsigned char* reply = nullptr;  // ECFIF_aponta_buffer_protocolo's cell
  int frame_length = 0;
  int args_length = 0;
  int reply_count = 0;  // ECFIF_aponta_tam_resposta_ecf

  unsigned char copy[kCopySize] = {};  // ECFIF_aponta_retornado
  int copy_length = 0;
  int copy_max = 300;
  int last_sub = 0;  // ECFIF_aponta_ultimo_comando

  // The prepared command.
  bool prepared = false;
  unsigned char header = 0, command = 0, sub = 0;
  unsigned options = 0;

  const char* reading_file = nullptr;
  // The reading file, open for the lines of one reply.
  std::FILE* reading_stream = nullptr;
  uint8_t reading_flag = 0;
  LineHandler line_handler = nullptr;

  // Block mode, for one call of executa_em_blocos.
  int block_number = 0;
  const char* block_file = nullptr;
  int block_counter = 0;
  long byte_total = 0;
  ProgressHook progress = nullptr;
  const char* progress_label = nullptr;

  bool port_configured = false;
  int port = 1;

  // The escaped log line of a command or a reply.
  char log_line[kLogLineSize] = {};
  int log_length = 0;
  bool quote_open = false;
  bool log_full = true;

  // Executor.
  int remembered = 0;  // 1-8: the operation ECFIF_repete runs
  uint8_t raw_code = 0;
  uint32_t ultima_falha = 0;
  bool in_recovery = false;
  bool recovered = false;  // a recovery ran inside this exchange
};

State& st();
void bind_common();

// Link layer (link.cpp).
bool ensure_buffers();
void free_buffers();
void configura_serial();
int executa_comando(int code, int sub, const char* args);
int monta_quadro();
int envia_e_recebe();
int ressincroniza();
int transmite_byte(unsigned char b);
int espera_fim_tx();
int le_resposta(unsigned char command, uint8_t reading_flag, unsigned options,
                unsigned char header);
int grava_linha_leitura(const unsigned char* line, int length);
int executa_em_blocos(int code, int sub, const char* args, int block_number, const char* file,
                      ProgressHook hook, const char* label);
// Waits for DSR after a success, at most 30 s; false when it never came
// (the port is then configured again by the next command).
bool espera_dsr();
// The header byte of a command code; 0 when the code is not known.
unsigned char header_of(int code);
// The escaped trace.
void log_begin();
void log_add(unsigned char c);
const char* log_end();
// Whole seconds of the monotonic clock: the unit of every deadline.
int64_t now_s();

// Executor, result map and register reads (exec.cpp).
int executa_preparado();
int mapeia_erro();
int executa_retentando(int tries);
int le_registro(void* destination, int width, const char* number, int index);
int executa_leitura(const char* number);
// A host text folded for the driver's own builders: every character,
// 0xFF included, through ECFIF_ajusta_carac, so a host character never
// becomes a field end; at most n characters, then the NUL.
char* copia_texto_host(char* destination, const char* text, int n);

// Remembered operations: each registers its number (1-8) and function.
using RepeatFn = int (*)();
void register_repeatable(int number, RepeatFn fn);
void set_remembered(int number);

inline constexpr int kNoBuffers = 44;

}  // namespace fpdr
