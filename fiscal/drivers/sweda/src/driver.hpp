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
  int32_t maxperda_descr = 0;
  int32_t tammin_descr = 16;
  int32_t chq_ano_com_4 = 0;
  char txt_moeda_sing[21] = "REAL";
  char txt_moeda_plur[21] = "REAIS";
  int32_t coment_antes = 0;
  int32_t nao_vincula_qualquer = 0;
  uint32_t versao_real = 0;
  uint8_t modo_multiplicacao = 0;  // MULTIPLIC=
  uint8_t modo_vb = 0;             // MODO_VB=: the information reader's reading mode
  int32_t acerta_relogio = 0;      // ACERTA_RELOGIO: the reduction adjusts the clock
  unsigned char retornado[kAnswerCell] = {};
  int tam_retorno = 0;
  int ultimo_comando = 0;
  int operacao = 0;  // the operation ECFIF_repete runs again (not kept across loads)
};
Cells& cells();
void bind_common();
int64_t now_s();
// Firmware 0.2 or 0.3 as known without asking the printer: the record of a
// configuration read under way, else the filled ECFIF_cfg (the waits).
bool firmware_0_2_ou_0_3();

inline constexpr uint32_t kFlagGavetaCmd21 = 0x01, kFlagGavetaCmd42 = 0x02, kFlagCheque = 0x40,
                          kFlagPaced = 0x80, kFlagCooZero = 0x1000;

// ---------------------------------------------------------------------------
// Identity (identity.cpp): firmware words, detection and capabilities.

inline constexpr int kV02 = 0x20, kV03 = 0x30, kV1A = 0x10A, kV110 = 0x110, kV114 = 0x114,
                     kV115 = 0x115, kV100 = 0x100;

// The firmware word the tests compare: while a configuration read is under
// way, from its record once its version text is filled and before that
// from fpcommon's firmware cell; otherwise from ECFIF_cfg after
// ECFIF_pega_configuracao. False when the configuration cannot be read.
bool palavra_firmware(unsigned* word);
bool eh_versao(unsigned word);
bool versao_a_partir_de(unsigned word);
// 1.x (0x100 and later).
bool versao_1x();
// The model character of ECFIF_cfg (byte 74), after reading the
// configuration; 0 when it cannot be read.
int modelo_cfg();
// '0'-'9' 0-9, letters 10-35 in either case, others 0.
int valor_digito_versao(int c);
// The 24-byte capability record for a firmware word, model and driver flags.
void registro_capacidades(unsigned word, int model, uint32_t flags, unsigned char out[24]);
// The printer's characters of the readings: on 1.15 troca_acento_por_ascii,
// on other firmware 0xAB 'A', 0xB1 and 0xB2 'O', 0xB5 'C'.
int converte_carac_sweda(int c);
// Each character of the text so converted to the callback: -1 as soon as
// it answers non-zero, else 0 (also with no callback).
int repassa_linha_convertida(const char* text, int (*callback)(int));
// The configuration record being filled by ECFIF_le_configuracao (null
// when none is); set and cleared by it.
ECFIF_cfg*& configuracao_em_leitura();
// The model character of the last 27 "1" of detection.
int modelo_detectado();

// ---------------------------------------------------------------------------
// Fixed positions of the current answer (config.cpp).

// n characters from pos when all lie inside this answer (out gets them and a
// NUL); false otherwise, nothing written.
bool copia_campo(int pos, int n, char* out);
// The BCD byte of the digits at pos and pos + 1 (the high one shifted in as
// it is); check with copia_campo that they are inside the answer.
uint8_t bcd_em(int pos);
// The state reader's rounds (0: until the printer answers); the fuzz target
// bounds them.
void limita_tentativas_estado(int rounds);
// SWECOOIN.TXT: created with the next document number when missing.
void cria_arquivo_coo_inicial();
int grava_coo_inicial(int n);
inline constexpr const char* kArquivoCoo = "SWECOOIN.TXT";

// ---------------------------------------------------------------------------
// Information texts (info.cpp).

// A Z reduction started and not yet seen through: index 53 on 1.15 then
// answers the counter plus one.
void marca_rz_pendente(bool pendente);
// Frees the information cache (tests; mode 1 does it too).
void esquece_informacoes();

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
// The call that queues a byte (null: the serial library's); tests only.
void usa_transmissor(int (*transmite)(int porta, int byte));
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
