// Internal layers of fpsweda: the link (frame, port set-up, sending, the
// reply state machine, traces), the executor (answer classification, the
// message table, the automatic X reading, the repeat) and the waits.
#pragma once
#include <cstdint>
#include <cstring>

#include "vorn/drv/common.hpp"
#include "vorn/ecfif.h"
#include "vorn/fpsweda.h"
#include "vorn/plat/boundary.hpp"

namespace fpsw {

// The driver's meanings of FPLOG_modo (LOG_BITS of its build).
inline constexpr unsigned kLogData = VORN_DRV_LOG_DATA;    // results and failures
inline constexpr unsigned kLogTrace = VORN_DRV_LOG_TRACE;  // exchanges and pauses
inline constexpr unsigned kLogClear = VORN_DRV_LOG_CLEAR;  // hidden command data in clear
inline constexpr unsigned kLogBoth = kLogData | kLogTrace;

using vorn::drv::log_on;
using vorn::plat::guarded;
// One line when every bit of `bits` is on.
void log(unsigned bits, const char* format, ...) VR_PRINTF(2, 3);

inline constexpr unsigned char kEsc = 0x1B;
inline constexpr int kMaxData = 640;
inline constexpr int kReplyBytes = 644;
inline constexpr int kAnswerCell = 304;  // 303 characters and the NUL
inline constexpr int kHiddenCommand = 8;
inline constexpr int kMirrorLow = 32, kMirrorHigh = 118;

// ---------------------------------------------------------------------------
// Cells (state.cpp).

struct Cells {
  int32_t timeout = 0;
  uint8_t delay_entre_bytes = 0;
  uint8_t deve_esperar = 2;
  uint32_t v114_flags = 0;
  uint32_t v115_flags = 0;
  uint32_t flags = 0;
  uint8_t sem_minusculo = 0;
  uint32_t ultima_falha = 0;
  unsigned char retornado[kAnswerCell] = {};
  int tam_retorno = 0;
  int ultimo_comando = 0;
  int operacao = 0;  // the operation ECFIF_repete runs again (not kept across loads)
};
Cells& cells();
void bind_common();
int64_t now_s();
// Firmware 0.2 or 0.3, as the configuration record tells once it is filled.
bool firmware_0_2_ou_0_3();

inline constexpr uint32_t kFlagPaced = 0x80;

// ---------------------------------------------------------------------------
// Link (link.cpp).

struct Quadro {
  int32_t length = 0;  // data + 5
  unsigned char bytes[kMaxData + 5] = {};
};
struct Resposta {
  int32_t count = 0;
  unsigned char bytes[kReplyBytes + 1] = {};
};

// The prepared frame (valid once a frame was built) and the last reply.
const Quadro& quadro();
bool tem_quadro();
const Resposta& resposta();
// The answer of the last complete reply: from the indicator, without '}'.
int tam_resposta();
// The answer character at pos; NUL at or past its end.
int resp(int pos);
// Clears the prepared frame and the reply (tests).
void esquece_quadro();

int monta_quadro(int command, const char* data);
void configura_serial();
bool porta_configurada();
void desconfigura_serial();
void esvazia_serial();
int transmite_byte(unsigned char byte);
int transmite_bytes(const unsigned char* bytes, int count);
int le_resposta();
int envia_e_recebe();
void espera_ms(int ms);
// The command's trace line (room counts the line's characters).
void formata_comando_log(char* line, int room, int command, const char* data);
void loga_comando(int command, const char* data);
void loga_resposta(int command, const char* data, int result);

// ---------------------------------------------------------------------------
// Executor (exec.cpp).

// The answer of the last reply as a contract result; accepted answers are
// copied to the reply-copy cell.
int classifica_resposta();
int mapeia_erro(const char* text16);
void guarda_retornado();
int executa_comando(int command, const char* data);
int executa_com_lx_automatica(int command, const char* data);
// The operations ECFIF_repete runs again (values 1 and 3-10), registered
// by the parts that own them; null clears one.
using Repeticao = int (*)();
void registra_repeticao(int value, Repeticao op);

// The printer messages and their results (tables in exec.cpp).
struct LinhaErro {
  char texto[17];
  uint8_t resultado;
};
inline constexpr int kLinhasErro = 42;
extern const LinhaErro kTabelaErros[kLinhasErro];

// The X readings one call may run for a printer that keeps demanding them.
inline constexpr int kMaxLxAutomaticas = 3;

}  // namespace fpsw
