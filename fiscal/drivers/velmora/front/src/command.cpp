// The command record and its builder, the digit fields, the character
// pass, the traces of the command cycle and the command entry points.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "front/front.hpp"
#include "front/transport.hpp"
#include "vorn/latin1.h"
#include "vorn/logcore.h"

namespace velmora {

namespace {

Command g_committed;
// A flag of its own, because an empty record has command 0 and could not be told from a built one.
bool g_has_committed = false;

}  // namespace

const Command* committed() { return g_has_committed ? &g_committed : nullptr; }

void reset_front() {
  g_committed = Command{};
  g_has_committed = false;
  cells() = Cells{};
}

int put_digits(char* out, long long n, int width) {
  if (n < 0) return 2;
  // Fills from the right, so leading zeros come by themselves: 42 in width 4 gives 0042 and 12345
  // gives 2345. The buffer needs width + 1 bytes.
  for (int k = width - 1; k >= 0; --k) {
    out[k] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  out[width] = '\0';
  return 0;
}

int comando_ecfvr(Command& out, int command, const char* data) {
  const int limit = (*ECFIF_aponta_usando_8_bits() & 1) ? kMaxData : kMaxData7Bit;
  // Built in a local record, so out keeps its old content when the text is too long.
  Command c;
  c.command = command & 0xFF;
  if (data) {
    for (const char* p = data; *p; ++p) {
      // Checked before storing: byte 203 still fits and a 204th gives 32. The spare array element
      // stays zero and ends the data.
      if (c.count == limit) return 32;
      c.data[c.count++] =
          static_cast<unsigned char>(ECFIF_ajusta_carac(static_cast<unsigned char>(*p)));
    }
  }
  out = c;
  return 0;
}

bool eh_comando_sigiloso(int command) {
  // These two commands have their data hidden in the log unless the clear-text bit is on.
  return !vorn::drv::log_on(kLogClear) && (command == 0x21 || command == 0x22);
}

void formata_comando_log(char* line, int room, int command, const char* data) {
  if (room <= 0) return;
  int n = std::snprintf(line, static_cast<std::size_t>(room), "x%02X", command & 0xFF);
  if (!data || !*data || n >= room - 1) return;
  const bool secret = eh_comando_sigiloso(command);
  auto put = [&](char c) {
    // What does not fit is dropped, and the line is ended again after each character, so it is a
    // valid string at any point.
    if (n < room - 1) line[n++] = c;
    line[n] = '\0';
  };
  if (secret) put('{');
  put('"');
  int left = room - n;
  for (const char* p = data; *p; ++p) {
    // Keeps room for the closing marks. With room 290 and a hidden command, 5 characters are out
    // and left is 285, so 280 data characters go in before ']'. The quote, the brace and the NUL
    // still fit.
    if (left < 6) {
      put(']');
      break;
    }
    const int c = static_cast<unsigned char>(*p);
    put(static_cast<char>(secret ? LOGCORE_embaralha_caracter(c, 32, 118) : c));
    --left;
  }
  put('"');
  if (secret) put('}');
}

void loga_comando(int command, const char* data) {
  if (!logging(kLogMessages | kLogBytes)) return;
  char line[kLogRoom + 1];
  formata_comando_log(line, kLogRoom, command, data);
  log_all(kLogMessages | kLogBytes, "%s>", line);
}

void loga_resposta(int command, const char* data, int result) {
  if (!logging(kLogMessages)) return;
  char head[kLogRoom + 16];
  if (logging(kLogBytes)) {
    // With the bytes bit on, loga_comando has already written the command's data, so this line
    // carries the command byte alone.
    std::snprintf(head, sizeof head, "x%02X<", command & 0xFF);
  } else {
    formata_comando_log(head, kLogRoom, command, data);
  }
  std::size_t n = std::strlen(head);
  if (result != 0)
    n += static_cast<std::size_t>(std::snprintf(head + n, sizeof head - n, "#%d", result));
  Cells& c = cells();
  // The host can write this count through its address. The clamp keeps the loop and the NUL stored
  // at index m inside the 204 bytes of the reply cell.
  const int m = c.tam_retorno < 0 ? 0 : c.tam_retorno > kMaxData ? kMaxData : c.tam_retorno;
  if (m == 0) {
    log_all(kLogMessages, "%s", head);
    return;
  }
  std::snprintf(head + n, sizeof head - n, ":");
  bool printable = true;
  for (int i = 0; i < m; ++i) printable = printable && std::isprint(c.retornado[i]);
  if (printable) {
    c.retornado[m] = '\0';
    log_all(kLogMessages, "%s\"%s\"", head, reinterpret_cast<const char*>(c.retornado));
    return;
  }
  static const char kHex[] = "0123456789ABCDEF";
  // Rounds up to lines of 64 bytes: 203 bytes make 4 lines, the last with 11. A full line takes
  // 128 digits, 7 dashes and a NUL.
  const int lines = (m + 63) / 64;
  for (int l = 0; l < lines; ++l) {
    char label[24] = "";
    if (lines > 1) std::snprintf(label, sizeof label, "[%d/%d]", l + 1, lines);
    char digits[64 * 3 + 1];
    int d = 0;
    for (int i = l * 64; i < m && i < (l + 1) * 64; ++i) {
      if (i % 8 == 0 && i != l * 64) digits[d++] = '-';
      digits[d++] = kHex[c.retornado[i] >> 4];
      digits[d++] = kHex[c.retornado[i] & 0x0F];
    }
    digits[d] = '\0';
    log_all(kLogMessages, "%s%s%s", head, label, digits);
  }
}

}  // namespace velmora

using namespace velmora;

extern "C" {

ECFIF_API int VR_STDCALL ECFIF_ajusta_carac(int c) {
  const int byte = c & 0xFF;
  // A byte passes untouched just when both settings are on; otherwise bytes from 0x80 up go
  // through the Latin-1 filter.
  if ((*ECFIF_aponta_usando_8_bits() & 1) && (*ECFIF_aponta_sem_converter_brascii() & 1)) {
    return byte;
  }
  return byte & 0x80 ? LATIN1_filtra_carac(byte) : byte;
}

FPVELMORA_API int VR_STDCALL ECFIF_exec_argum(int comando, const char* dados) {
  return guarded(42, [&] {
    ECFIF_envelope_inicia();
    int r;
    // ESC is turned down with 15 before the trace, the last-command cell and the saved record are
    // touched.
    if (comando == kEsc) {
      r = 15;
    } else {
      loga_comando(comando, dados);
      // Stored before the build, so a command refused for its length still shows as the last one.
      cells().ultimo_comando = comando;
      Command built;
      r = comando_ecfvr(built, comando, dados);
      if (r != 0) {
        vorn::drv::log(kLogMessages, "prep=%d", r);
      } else {
        // Saved before the exchange, so ECFIF_repete can send it again after a failed one. A
        // failed build leaves the previous record in place.
        g_committed = built;
        g_has_committed = true;
        r = transport::execute(g_committed);
        loga_resposta(comando, dados, r);
      }
    }
    ECFIF_envelope_termina();
    return r;
  });
}

FPVELMORA_API int VR_STDCALL ECFIF_exec_argum_(int comando, const char* dados)
    VR_ALIAS(ECFIF_exec_argum);

FPVELMORA_API int VR_STDCALL ECFIF_exec(int comando) { return ECFIF_exec_argum(comando, nullptr); }

FPVELMORA_API int VR_STDCALL ECFIF_exec_arg_rep(int comando, const char* dados) {
  int r = 0;
  for (int i = 0; i < 10; ++i) {
    r = ECFIF_exec_argum(comando, dados);
    // Only result 43 is tried again, up to ten sendings in all; anything else, success included,
    // returns at once.
    if (r != 43) break;
  }
  return r;
}

ECFIF_API int VR_STDCALL ECFIF_repete(void) {
  return guarded(42, [] {
    if (!g_has_committed) return 44;
    ECFIF_envelope_inicia();
    const int r = transport::resend(g_committed);
    ECFIF_envelope_termina();
    return r;
  });
}

}  // extern "C"
