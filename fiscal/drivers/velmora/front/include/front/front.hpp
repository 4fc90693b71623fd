// The Velmora front end: the command record and its builder, the digit
// fields, the command cycle with its traces, the cells the host reads and
// writes, and the configuration read. One object library linked whole into
// each library that offers the Velmora command set, so each holds its own
// copy of this state; the exchange itself is the library's (transport.hpp).
#pragma once
#include <cstdint>

#include "vorn/drv/common.hpp"
#include "vorn/ecfif.h"
#include "vorn/fpvelmora.h"
#include "vorn/plat/boundary.hpp"

namespace velmora {

using vorn::plat::guarded;

// The driver's meanings of FPLOG_modo.
inline constexpr unsigned kLogMessages = 0x01;  // results, traces of the exchange
inline constexpr unsigned kLogBytes = 0x02;     // the command and reply lines apart
inline constexpr unsigned kLogClear = 0x20;     // printed lines written in clear

inline constexpr int kMaxData = 203;     // data bytes of a command or a reply
inline constexpr int kMaxData7Bit = 75;  // while the 8-bit flag is off
inline constexpr unsigned char kEsc = 0x1B;
inline constexpr int kStatusCommand = 0x24;
inline constexpr int kLogRoom = 290;

// One command of the set: the byte and its data after the character pass.
struct Command {
  int command = 0;
  int count = 0;
  unsigned char data[kMaxData + 1] = {};
};

// The cells the host reaches by address.
struct Cells {
  int32_t redir_local = 0;
  int32_t redir_ativo1 = 0;
  int32_t redir_ativo2 = 1;
  uint8_t argum_x30 = 'A';
  uint8_t id_protocolo = 0;
  int32_t tam_retorno = 0;
  uint8_t retornado[kMaxData + 1] = {};  // room for a whole reply and the trace's NUL
  int32_t ultimo_comando = 0;
  int32_t retardo_inexist = 0;
};
Cells& cells();

// Builds a command record: 0, or 32 when the data passes the limit (203
// with bit 0 of the 8-bit flag, else 75); a null text is empty data.
int comando_ecfvr(Command& out, int command, const char* data);

// The last record a successful build committed (what ECFIF_repete sends);
// null before any.
const Command* committed();

// The digit-field writer of every operation: width decimal digits of n,
// most significant first, only its last width digits kept, then a NUL.
// 2 with nothing written for a negative n.
int put_digits(char* out, long long n, int width);

// Writes a log line when every bit of `bits` is set in the mode byte.
void log_all(unsigned bits, const char* format, ...) VR_PRINTF(2, 3);
bool logging(unsigned bits);

// Trace lines of the command cycle.
bool eh_comando_sigiloso(int command);
// The command's trace line into line (room bytes with the NUL).
void formata_comando_log(char* line, int room, int command, const char* data);
void loga_comando(int command, const char* data);
void loga_resposta(int command, const char* data, int result);

// Installs the binding of the shared routines (idempotent).
void bind_common();

// Resets what the module keeps between commands to its load values (the
// tests' fixture).
void reset_front();

}  // namespace velmora
