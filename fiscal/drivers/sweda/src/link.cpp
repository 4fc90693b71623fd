// The byte level: the frame, the port set-up, sending with the per-byte DSR
// wait and the paced mode, the reply state machine and the traces.
#include <cstdio>

#include "driver.hpp"
#include "vorn/fplog.h"
#include "vorn/logcore.h"
#include "vorn/plat/time.hpp"
#include "vorn/serialport.h"

namespace fpsw {

namespace {

// Carries one command to the printer and brings its answer back. monta_quadro builds the frame,
// envia_e_recebe sends it, waits for the transmit queue to empty and has le_resposta collect the
// answer, which resp and tam_resposta then expose. Frame, answer and port state are single
// file-level objects, so each exchange overwrites the previous answer. The waiting loops keep
// running the serial and common schedulers, and a transmit timeout clears g_configurada, which
// configura_serial receives at the next exchange.
Quadro g_quadro;
bool g_tem_quadro = false;
Resposta g_resposta;
int g_tam_resposta = 0;
bool g_configurada = false;
int g_porta = 1;

constexpr int kTxByteSeconds = 60;
constexpr int kDrainSeconds = 5;
constexpr int kAfterThirdSeconds = 4;
constexpr int kPiece = 40;

bool dsr() { return nSERIAL_DSRativo(g_porta) != 0; }

// The serial library's byte call; a test puts a port that refuses bytes
// in its place (the library refuses them only on a closed port, whose DSR
// already reads low).
int (*g_transmite)(int, int) = nSERIALtransm;

}  // namespace

// Null puts the library call back, so g_transmite can always be called.
void usa_transmissor(int (*transmite)(int porta, int byte)) {
  g_transmite = transmite ? transmite : nSERIALtransm;
}

const Quadro& quadro() { return g_quadro; }
bool tem_quadro() { return g_tem_quadro; }
const Resposta& resposta() { return g_resposta; }
int tam_resposta() { return g_tam_resposta; }

// Position 0 is the byte after the leading '.'. A position outside the answer gives 0, so a
// comparison with a printable character simply fails there.
int resp(int pos) {
  if (pos < 0 || pos >= g_tam_resposta) return 0;
  return g_resposta.bytes[pos + 1];
}

void esquece_quadro() {
  g_quadro = Quadro{};
  g_tem_quadro = false;
  g_resposta = Resposta{};
  g_tam_resposta = 0;
}

int monta_quadro(int command, const char* data) {
  // Built apart: a refused frame leaves no frame to repeat, neither its own
  // nor the last one sent.
  Quadro q;
  // n counts data bytes, which start at offset 4. Command 28 with "C" gives '2', '8', 'C', '}' at
  // offsets 2 to 5 and length 6; envia_e_recebe fills the first two bytes.
  int n = 0;
  bool blanked = false;
  if (data) {
    for (const char* p = data; *p; ++p) {
      if (n == kMaxData) {
        g_tem_quadro = false;
        return 32;
      }
      // The test below looks at the adjusted character, so an ESC or '}' produced by the
      // adjustment is blanked too. The unsigned cast keeps characters above 127 from going in as
      // negative numbers.
      int c = ECFIF_ajusta_carac(static_cast<unsigned char>(*p)) & 0xFF;
      // ESC and '}' would end the frame or start another command.
      if (c == kEsc || c == '}') {
        c = ' ';
        blanked = true;
      }
      q.bytes[4 + n++] = static_cast<unsigned char>(c);
    }
  }
  q.bytes[4 + n] = '}';
  // Any negative command becomes "++", the request for a further line. Otherwise only the last two
  // decimal digits are sent.
  if (command < 0) {
    q.bytes[2] = q.bytes[3] = '+';
  } else {
    q.bytes[2] = static_cast<unsigned char>('0' + command / 10 % 10);
    q.bytes[3] = static_cast<unsigned char>('0' + command % 10);
  }
  q.length = n + 5;
  if (blanked) log(kLogData, "quadro:ESC/} como branco");
  g_quadro = q;
  g_tem_quadro = true;
  return 0;
}

bool porta_configurada() { return g_configurada; }
void desconfigura_serial() { g_configurada = false; }

namespace {

void trace_configuracao(int port) {
  const Cells& c = cells();
  log(kLogData, "P%d cfg;deve_esperar=%d;m=0x%x;f=0x%x;0x%x;f2=0x%x.", port, c.deve_esperar,
      *FPLOG_aponta_modo(), c.v114_flags, c.v115_flags, c.flags);
}

}  // namespace

// Two stop bits, no parity, whatever the parity cell says.
void configura_serial() {
  vorn::drv::configura_serial(&g_configurada, &g_porta, 3, 0, trace_configuracao);
}

void esvazia_serial() { vorn::drv::esvazia_serial(g_porta); }

// Keeps both schedulers running while it waits, so serial work goes on during the pause.
void espera_ms(int ms) {
  log(kLogBoth, "ms(%d)...", ms);
  if (ms < 2) ms = 2;  // the 1-ms timer's least count
  const int64_t end = vorn::plat::time::mono_ms() + ms;
  for (;;) {
    const uint32_t mark = vorn::drv::round_mark();
    SERIALPORT_escalador();
    FPCOMMON_escalador();
    if (vorn::plat::time::mono_ms() >= end) return;
    vorn::drv::idle_wait(mark, end);
  }
}

// A low DSR and a result of 1 both mean try again; any other nonzero result ends with 36. Since
// now_s gives whole seconds and the test is "greater than", the wait ends between 60 and 61 s.
int transmite_byte(unsigned char byte) {
  const int64_t deadline = now_s() + kTxByteSeconds;
  for (;;) {
    const uint32_t mark = vorn::drv::round_mark();
    SERIALPORT_escalador();
    if (dsr()) {
      const int r = g_transmite(g_porta, byte);
      if (r == 0) break;
      if (r != 1) return 36;
    }
    FPCOMMON_escalador();
    if (now_s() > deadline) {
      log(kLogBoth, "Timeout tx byte");
      g_configurada = false;
      return 37;
    }
    vorn::drv::idle_wait(mark);
  }
  // A cell value of 1 still costs 2 ms per byte, because espera_ms raises it.
  if (cells().delay_entre_bytes != 0) espera_ms(cells().delay_entre_bytes);
  return 0;
}

// Stops at the first failure; the bytes before it have already been handed to the port.
int transmite_bytes(const unsigned char* bytes, int count) {
  for (int i = 0; i < count; ++i) {
    const int r = transmite_byte(bytes[i]);
    if (r != 0) return r;
  }
  return 0;
}

namespace {

// Paced: 40 bytes at a time, each piece only while DSR is up (60 s at most
// for it to rise), a pause of (piece + 3) / 2 ms between pieces.
int transmite_cadenciado(const unsigned char* bytes, int count) {
  int sent = 0;
  while (sent < count) {
    // The 60 s start again for each piece, so they limit one wait for DSR and not the whole frame.
    const int64_t deadline = now_s() + kTxByteSeconds;
    while (!dsr()) {
      if (now_s() > deadline) {
        log(kLogBoth, "Timeout tx byte");
        g_configurada = false;
        return 37;
      }
      espera_ms(100);
    }
    const int piece = count - sent < kPiece ? count - sent : kPiece;
    const int r = transmite_bytes(bytes + sent, piece);
    if (r != 0) return r;
    sent += piece;
    // A 100-byte frame goes out as 40, 40 and 20, with 21 ms after each of the first two and no
    // pause after the last.
    if (sent < count) espera_ms((piece + 3) / 2);
  }
  return 0;
}

// Waits for the transmit queue; an inactive DSR renews the 5 s.
int esvazia_transmissao() {
  int64_t deadline = now_s() + kDrainSeconds;
  bool dsr_caiu = false;
  while (nSERIALstatusTX(g_porta) > 0) {
    const uint32_t mark = vorn::drv::round_mark();
    SERIALPORT_escalador();
    if (now_s() > deadline) {
      // The queue gets a new 5 s window whenever DSR was seen low in the one just ended. Only a
      // window with no such sighting gives up, so the wait lasts as long as DSR stays low.
      if (dsr_caiu) {
        deadline = now_s() + kDrainSeconds;
        dsr_caiu = false;
      } else {
        log(kLogBoth, "Timeout esvaz bufTX");
        esvazia_serial();
        g_configurada = false;
        return 37;
      }
    }
    FPCOMMON_escalador();
    if (!dsr()) dsr_caiu = true;
    vorn::drv::idle_wait(mark);
  }
  return 0;
}

}  // namespace

// Returns 0 with the answer in g_resposta, 37 when time runs out, or 40 when it runs out after a
// parity or overrun error. Bytes are gathered from '.' to the closing '}', and anything before the
// '.' is discarded.
int le_resposta() {
  configura_serial();
  Resposta& r = g_resposta;
  r = Resposta{};
  g_tam_resposta = 0;
  int32_t& cell = cells().timeout;
  // The corrected value is written back to the cell: 0 becomes 10 and anything else below 2,
  // negatives included, becomes 2.
  if (cell == 0) cell = 10;
  if (cell < 2) cell = 2;
  const int t = cell;
  int64_t deadline = now_s() + t;
  bool dsr_caiu = false;
  bool erro_linha = false;
  for (;;) {
    const uint32_t mark = vorn::drv::round_mark();
    SERIALPORT_escalador();
    if (now_s() > deadline) {
      log(kLogBoth, "Timeout na espera de resposta(%d rec)", r.count);
      if (dsr_caiu) {
        deadline = now_s() + t;
        dsr_caiu = false;
        continue;
      }
      return erro_linha ? 40 : 37;
    }
    const int errors = nSERIALerro(g_porta, 1);
    if (errors & 1) log(kLogBoth, "[paridade]");
    if (errors & 2) log(kLogBoth, "[overrun]");
    if (errors & 4) log(kLogBoth, "[framing]");
    // Parity and overrun discard what has arrived and wait for a new '.'; a framing error alone is
    // only logged. erro_linha stays set for the rest of the call.
    if (errors & 3) {
      if (r.count != 0) dsr_caiu = false;
      r.count = 0;
      erro_linha = true;
      continue;
    }
    const int b = nSERIALleRX(g_porta);
    if (b < 0) {
      if (!dsr()) dsr_caiu = true;
      FPCOMMON_escalador();
      vorn::drv::idle_wait(mark);
      continue;
    }
    // The buffer is full without an end mark, so collection starts over and the byte just read is
    // lost with the rest.
    if (r.count == kReplyBytes) {
      log(kLogBoth, "Muitos bytes rx");
      r.count = 0;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(b);
    r.bytes[r.count++] = c;
    // pos is the count including this byte, so the first byte has pos 1.
    const int pos = r.count;
    if (pos == 1) {
      if (c != '.') r.count = 0;
    } else if (pos == 3) {
      // ".]}" is the shortest complete answer: it leaves length 1 and resp(0) == ']', the end mark
      // le_linhas looks for. Any other '}' in third place does not end the answer.
      if (c == '}' && r.bytes[1] == ']') break;
      // A '.' in third place is taken as the start of a new answer and kept as its first byte.
      if (c == '.') {
        r.bytes[0] = '.';
        r.count = 1;
      } else {
        // From here the rest must arrive within 4 s, whatever the timeout cell says; later bytes
        // do not renew this limit.
        deadline = now_s() + kAfterThirdSeconds;
      }
    } else if (pos >= 4 && c == '}') {
      break;
    }
  }
  // The NUL replaces the '}'. The length leaves out both marks, so ".+C}" with count 4 has length
  // 2.
  r.bytes[r.count - 1] = 0;
  g_tam_resposta = r.count - 2;
  return 0;
}

int envia_e_recebe() {
  Quadro& q = g_quadro;
  q.bytes[0] = kEsc;
  q.bytes[1] = '.';
  configura_serial();
  cells().tam_retorno = 0;
  g_tam_resposta = 0;
  // Leftovers of an earlier exchange are emptied before sending, so they are not read as the
  // answer to this frame.
  esvazia_serial();
  const int sent = (cells().flags & kFlagPaced) ? transmite_cadenciado(q.bytes, q.length)
                                                : transmite_bytes(q.bytes, q.length);
  if (sent != 0) return sent;
  // The queue must empty first, so that the answer timeout does not run while the frame is still
  // going out.
  int r = esvazia_transmissao();
  if (r != 0) return r;
  r = le_resposta();
  if (r != 0) {
    esvazia_serial();
    return r;
  }
  return classifica_resposta();
}

// ---------------------------------------------------------------------------
// Traces.

void formata_comando_log(char* line, int room, int command, const char* data) {
  int n = std::snprintf(line, static_cast<std::size_t>(room), "%02d", command);
  if (n < 0) n = 0;
  if (n >= room) n = room - 1;
  if (!data || !*data) return;
  // The hidden command's data is scrambled and set in braces unless the kLogClear bit is on.
  const bool hidden = command == kHiddenCommand && !log_on(kLogClear);
  room -= n;
  auto put = [&](char c) {
    line[n++] = c;
    --room;
  };
  if (hidden) put('{');
  put('"');
  for (const char* p = data; *p; ++p) {
    // Stopping here leaves room for the ']' that marks the cut, the closing quote, the brace and
    // the NUL.
    if (room < 6) {
      put(']');
      break;
    }
    const int c = static_cast<unsigned char>(*p);
    put(static_cast<char>(hidden ? LOGCORE_embaralha_caracter(c, kMirrorLow, kMirrorHigh) : c));
  }
  put('"');
  if (hidden) put('}');
  line[n] = 0;
}

void loga_comando(int command, const char* data) {
  // Without the trace bit nothing is written here; loga_resposta then puts command and answer on
  // one line.
  if (!log_on(kLogData) || !log_on(kLogTrace)) return;
  char line[300];
  formata_comando_log(line, 290, command, data);
  log(kLogBoth, "%s>", line);
}

void loga_resposta(int command, const char* data, int result) {
  if (!log_on(kLogData)) return;
  char prefix[320];
  if (log_on(kLogTrace)) {
    std::snprintf(prefix, sizeof prefix, "%02d<", command);
  } else {
    char line[300];
    formata_comando_log(line, 290, command, data);
    std::snprintf(prefix, sizeof prefix, "%s:", line);
  }
  if (result != 0) {
    const std::size_t at = std::strlen(prefix);
    std::snprintf(prefix + at, sizeof prefix - at, "#%d", result);
  }
  const int len = g_tam_resposta;
  const unsigned char* a = g_resposta.bytes + 1;
  if (len <= 0) {
    log(kLogData, "%s", prefix);
    return;
  }
  bool printable = true;
  // A single unprintable byte turns the whole answer into hex.
  for (int i = 0; i < len; ++i) {
    if (a[i] < 32 || a[i] > 126) printable = false;
  }
  if (printable) {
    log(kLogData, "%s\"%.*s\"", prefix, len, reinterpret_cast<const char*>(a));
    return;
  }
  constexpr int kPerLine = 64;
  // Rounds up: 130 bytes take three lines, numbered [1/3] to [3/3].
  const int lines = (len + kPerLine - 1) / kPerLine;
  for (int l = 0; l < lines; ++l) {
    // 64 bytes need 128 digits, 7 dashes and a NUL, well inside the 193.
    char hex[kPerLine * 3 + 1];
    int h = 0;
    for (int i = l * kPerLine; i < len && i < (l + 1) * kPerLine; ++i) {
      if (i % 8 == 0 && i % kPerLine != 0) hex[h++] = '-';
      std::snprintf(hex + h, 3, "%02X", a[i]);
      h += 2;
    }
    hex[h] = 0;
    char count[24] = "";
    if (lines > 1) std::snprintf(count, sizeof count, "[%d/%d]", l + 1, lines);
    log(kLogData, "%s%s%s", prefix, count, hex);
  }
}

}  // namespace fpsw

extern "C" FPSWEDA_API void VR_STDCALL ECFSW_dorme(int segundos) {
  vorn::plat::guarded_void([&] { vorn::drv::retardo(segundos); });
}
