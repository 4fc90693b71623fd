// Internal state and layers of fpdaruma: the link layer (link.cpp), the
// executor, result map and register reads (exec.cpp) and the cells
// (state.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <cstddef>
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

// The persistent block the host saves and restores (ECFIF_aponta_nvmem).
// The host restores it from a file, so every field is read within bounds:
// counts are clamped, texts end at their field, states outside their
// values count as none. Numbers at odd offsets go through memcpy.
#pragma pack(push, 1)
struct LinkedRecord {
  uint8_t forma[4];  // 32-bit payment form number
  char coo[7];
  char valor[13];
};
struct Block {
  uint8_t publicidade[8][50];
  uint8_t descricao[4][50];
  uint8_t vinculados;      // queued linked documents, 0-30
  uint8_t verao_pendente;  // 0 none, 1 enter, 2 leave
  LinkedRecord fila[30];
  char consumidor1[21];
  char consumidor2[31];
  char consumidor3[76];
  char pendentes[481];  // pending lines of a non-fiscal document
  uint8_t tipo_cnf[4];  // 32-bit kind of the open non-fiscal document
  uint8_t livre[295];
  uint8_t estado_doc;  // 1: non-fiscal document open
  uint8_t estado_dia;  // 2: day opened
};
#pragma pack(pop)
static_assert(sizeof(LinkedRecord) == 24);
static_assert(offsetof(Block, vinculados) == 600);
static_assert(offsetof(Block, verao_pendente) == 601);
static_assert(offsetof(Block, fila) == 602);
static_assert(offsetof(Block, consumidor1) == 1322);
static_assert(offsetof(Block, consumidor2) == 1343);
static_assert(offsetof(Block, consumidor3) == 1374);
static_assert(offsetof(Block, pendentes) == 1450);
static_assert(offsetof(Block, tipo_cnf) == 1931);
static_assert(offsetof(Block, estado_doc) == 2230);
static_assert(offsetof(Block, estado_dia) == 2231);
static_assert(sizeof(Block) == 2232);

// Settings of the loaded driver: the cells and the start arguments.
struct Settings {
  uint8_t modelo = 0;  // FPDARUMA_aponta_modelo_ecf
  int32_t colunas = 0;
  char unidade[4] = "UND";
  int32_t tipo_relger = 1;
  int limite_vinculo = 0;  // payment forms at or above it are linked
  int guilhotina = 0;
  // 0 on firmware 01.02 (information 70 sums), 1 otherwise; before any
  // detection the printer is not taken for 01.02.
  uint8_t firmware_flag = 1;
  uint8_t model_flags = 0;
  int32_t papel = 0;
  bool gaveta_invertida = false;
  int32_t filtra = 0;
  int32_t multiplic = 0;
  bool vb_soma = false;
  int32_t modo_vb = 0;
  bool acerta_relogio = false;
  int8_t vers_sup_140 = -1;  // -1 until decided
  int ultimo_multipl = -2;   // the last answer of ECFIF_modo_multiplicacao
};

State& st();
Settings& cfg();
Block& block();
ECFIF_nvmem& nvmem();
void bind_common();

// Block fields as the driver takes them.
int doc_state();  // 0 or 1
bool day_opened();
int linked_count();  // 0-30
int32_t tipo_cnf();
void set_doc_state(int v);
void set_day_state(int v);
void set_verao_pendente(int v);
// The printer columns for message lines: the cell, at most 48.
int colunas();
// The driver's fold table (code-page 850 to plain letters).
const char* fold_table();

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

// Readers (readers.cpp) and settings (settings.cpp) shared between them.
// The data of the register in the reply: from byte 5 to the CR.
int register_data_length();
const char* register_data();
// The status characters 1-9 of command 6 (status character n is reply byte
// n): 0, the command's failure, or 30 for a reply without all nine.
int le_status();
char status_char(int n);
bool paper_end();
// Frees the information cache (the next reader loads the registers again).
void free_info_cache();
inline constexpr const char* kCooInFile = "DRMCOOIN.TXT";

// Documents (documents.cpp): the pending lines sent in one command ('F' 213
// in a linked document, 231 in a report, by register 056; else 24),
// cleared once sent; 0 with nothing pending or when re-entered.
int dispara_impressao_linhas();
// The consumer block of an opening (receipt.cpp): each given line as a
// blank-padded field of 20, 30 and 75, each followed by 0xFF.
std::string formata_consumidor(const char* l1, const char* l2, const char* l3);

}  // namespace fpdr
