// The serial exchange of one command: framed under the next sequence,
// written byte by byte while the printer holds CTS and DSR, the reply taken
// a byte at a time, and the status query when the answer was unclear.
#include "serial.hpp"

#include <cstring>

#include "front/transport.hpp"
#include "vorn/fplog.h"
#include "vorn/plat/time.hpp"
#include "vorn/serialport.h"

namespace velmora::serial {

namespace {

unsigned char g_sequence = 0;  // below '0' at load
bool g_configured = false;
int g_port = -1;
// Two buffers, so that the command's own sequence field is still in g_frame when the status query,
// framed in g_status_frame, has been answered and must be compared with it.
unsigned char g_frame[kFrameRoom];
unsigned char g_status_frame[kFrameRoom];
Receiver g_rx;

constexpr unsigned kBoth = kLogMessages | kLogBytes;

// Whole seconds: a deadline of now_s() + 10 tested with > runs out between 10 and 11 s after it
// was set.
int64_t now_s() { return vorn::plat::time::mono_ms() / 1000; }
int port() { return *ECFIF_aponta_porta_serial(); }
bool busy_line(int p) { return nSERIAL_CTSativo(p) && !nSERIAL_DSRativo(p); }

}  // namespace

void reset_transport() {
  g_sequence = 0;
  g_configured = false;
  g_port = -1;
  g_rx = Receiver{};
}

bool port_configured() { return g_configured; }

// The first call after a reset lifts 0 to '0' and returns '1'. Values stay within '0' to 0x7F, a
// cycle of 80, so a sequence byte is never ESC.
unsigned char proxima_sequencia() {
  if (g_sequence < '0') g_sequence = '0';
  ++g_sequence;
  if (g_sequence > 0x7F) g_sequence = '0';
  return g_sequence;
}

// c.count must lie in 0 to kMaxData, which is what kFrameRoom has room for. The check leaves out
// ESC and the id byte: for 1B 46 31 00 35 30 it is 31^00^35^30 = 34.
int build_frame(const Command& c, unsigned char* out) {
  const int n = c.count;
  out[0] = kEsc;
  out[1] = cells().id_protocolo ? cells().id_protocolo : 'F';
  out[2] = proxima_sequencia();
  out[3] = 0x00;
  out[4] = static_cast<unsigned char>(c.command);
  out[5] = static_cast<unsigned char>('0' + n);
  std::memcpy(out + 6, c.data, static_cast<std::size_t>(n));
  unsigned char x = 0;
  for (int i = 2; i <= 5 + n; ++i) x ^= out[i];
  out[6 + n] = x;
  return n + 7;
}

void rx_start(Receiver& rx, const unsigned char* sequence_field) {
  rx.count = 0;
  rx.expected[0] = sequence_field[0];
  rx.expected[1] = sequence_field[1];
}

// A count of 0 means hunting for the next ESC. A result of 0 or more leaves the count as it is, so
// rx_start must come before the next reply.
int rx_step(Receiver& rx, unsigned char byte) {
  if (rx.count >= kReplyRoom) {
    log_all(kBoth, "Muitos bytes rx");
    rx.count = 0;
    return kMore;
  }
  rx.bytes[rx.count++] = byte;
  const int n = rx.count;
  if (n == 1) {
    if (byte != kEsc) rx.count = 0;
    return kMore;
  }
  if (n == 2) {
    if (byte == '#') return 31;
    if (byte == '%') return 38;
    if (byte == '&') return 32;
  }
  if (n <= 5) {
    // ESC is below '0', so it can be neither a valid count nor a sequence byte this driver sends:
    // in the header it starts a new reply. Past the count it is plain data.
    if (byte == kEsc) {
      rx.bytes[0] = kEsc;
      rx.count = 1;
      return kMore;
    }
    if (n == 5) {
      if (byte < '0' || byte > '0' + kMaxData) {
        rx.count = 0;
        return kMore;
      }
      return kHeader;
    }
    return kMore;
  }
  // m data bytes make a reply of m + 6, and the check covers what lies between ESC and itself. For
  // 1B 30 31 00 30 31, m is 0 and 30^31^00^30 = 31.
  const int m = rx.bytes[4] - '0';
  if (n < m + 6) return kMore;
  unsigned char x = 0;
  for (int i = 1; i <= n - 2; ++i) x ^= rx.bytes[i];
  if (x != rx.bytes[n - 1]) return 31;
  // The check is judged first, so a damaged reply is 31 whatever its sequence. A good reply to
  // another command is dropped and the hunt goes on.
  if (rx.bytes[2] == rx.expected[0] && rx.bytes[3] == rx.expected[1]) return 0;
  rx.count = 0;
  return kMore;
}

// Call it only after rx_step returned 0, which has proved the count to be in range. A 34 leaves
// the reply cells untouched.
int take_reply(const Receiver& rx) {
  int status = rx.bytes[1];
  if (status < '0') return 34;
  if (status == 'X') status = ':';
  if (status == 'Y') status = '5';
  Cells& c = cells();
  c.tam_retorno = rx.bytes[4] - '0';
  std::memcpy(c.retornado, rx.bytes + 5, static_cast<std::size_t>(c.tam_retorno));
  return status - '0';
}

int decode_status(const unsigned char* data, int count, const unsigned char* sequence_field) {
  if (count < 2) return 41;
  if (data[0] != sequence_field[0] || data[1] != sequence_field[1]) return 33;
  if (count == 2) return 42;
  int status = data[2];
  if (status < '0') return 42;
  if (status == 'X') status = ':';
  if (status == 'Y') status = '5';
  // With status '0' the command counts as done only if a fourth byte follows and is not above '0':
  // "00" gives 0, while "0" alone and "07" give 43.
  if (status != '0') return status - '0';
  if (count == 3) return 43;
  return data[3] > '0' ? 43 : 0;
}

// The whole set-up runs again after a port change or once a failure has cleared g_configured. A
// new speed alone waits for the next set-up.
void configura_serial() {
  const int p = port();
  if (p != g_port) g_configured = false;
  if (g_configured) return;
  const int speed = *ECFIF_aponta_veloc_serial();
  nSERIALconf(p, speed, 3, 0, 8, 0);
  n_ativaSERIAL(p);
  nSERIALreset(p);
  nSERIALativaDTR(p);
  nSERIALmodoRTS(p, 0);
  nSERIALativaRTS(p);
  nSERIALiniciaTX(p);
  nSERIALiniciaRX(p);
  g_port = p;
  g_configured = true;
  vorn::drv::log(kLogMessages, "P%d(v%d)cfg;m=0x%X.", p, speed, *FPLOG_aponta_modo());
}

// With DSR off the byte waits, about 60 s at most for each byte; CTS off ends it at once. A 1 from
// nSERIALtransm means another try in the next round.
int transmite_byte(unsigned char byte) {
  const int p = port();
  const int64_t deadline = now_s() + 60;
  for (;;) {
    const uint32_t mark = vorn::drv::round_mark();
    SERIALPORT_escalador();
    if (!nSERIAL_CTSativo(p)) return 39;
    if (nSERIAL_DSRativo(p)) {
      const int t = nSERIALtransm(p, byte);
      if (t == 0) return 0;
      if (t != 1) return 36;
    }
    if (now_s() > deadline) {
      log_all(kBoth, "Timeout tx byte(0x%x)", byte);
      g_configured = false;
      return 37;
    }
    vorn::drv::idle_wait(mark);
  }
}

int transmite_bytes(const unsigned char* bytes, int count) {
  for (int i = 0; i < count; ++i) {
    const int r = transmite_byte(bytes[i]);
    if (r != 0) return r;
  }
  return 0;
}

int le_resposta(const unsigned char* sequence_field) {
  configura_serial();
  const int p = port();
  rx_start(g_rx, sequence_field);
  int64_t deadline = now_s() + 10;
  bool busy = false, line_error = false;
  for (;;) {
    const uint32_t mark = vorn::drv::round_mark();
    SERIALPORT_escalador();
    if (now_s() > deadline) {
      // The printer was seen busy in this window, so it gets 10 s more. Clearing the flag makes
      // each renewal need a fresh sighting.
      if (busy) {
        log_all(kBoth, "*");
        deadline = now_s() + 10;
        busy = false;
        continue;
      }
      if (line_error) {
        vorn::drv::log(kLogMessages, "Erro serial(%d rec)", g_rx.count);
        return 40;
      }
      vorn::drv::log(kLogMessages, "Timeout(%d rec)", g_rx.count);
      g_configured = false;
      return 37;
    }
    // Errors are looked at before the next byte is read, and a partial reply hit by one is thrown
    // away whole. The deadline is not moved, but a window that ends without a reply now gives 40
    // instead of 37.
    const int errors = nSERIALerro(p, 1);
    if (errors & 7) {
      const char* what = errors & 1 ? "paridade" : errors & 2 ? "overrun" : "framing";
      log_all(kBoth, "[%s,%db]", what, g_rx.count);
      line_error = true;
      if (g_rx.count > 0) busy = false;
      g_rx.count = 0;
      continue;
    }
    const int b = nSERIALleRX(p);
    if (b < 0) {
      if (busy_line(p)) busy = true;
      FPCOMMON_escalador();
      vorn::drv::idle_wait(mark);
      continue;
    }
    const int r = rx_step(g_rx, static_cast<unsigned char>(b));
    if (r == kHeader) {
      deadline = now_s() + 5;
    } else if (r >= 0) {
      return r;
    }
  }
}

int troca_quadro(const Command& c, unsigned char* frame) {
  const int length = build_frame(c, frame);
  configura_serial();
  const int p = port();
  // Emptied before anything can fail, so that a failed exchange does not show the previous reply.
  cells().tam_retorno = 0;
  nSERIALiniciaRX(p);
  if (!nSERIAL_CTSativo(p)) {
    g_configured = false;
    return 39;
  }
  int r = transmite_bytes(frame, length);
  if (r != 0) return r;
  // The frame must have left the port before le_resposta starts its 10 s, or a slow line would eat
  // into the time for the reply.
  int64_t deadline = now_s() + 15;
  bool busy = false;
  for (;;) {
    const uint32_t mark = vorn::drv::round_mark();
    const int pending = nSERIALstatusTX(p);
    if (pending <= 0) break;
    SERIALPORT_escalador();
    if (now_s() > deadline) {
      log_all(kBoth, "Timeout esvaz bufTX(%db).", pending);
      if (!busy) {
        g_configured = false;
        return 37;
      }
      deadline = now_s() + 15;
      busy = false;
      continue;
    }
    FPCOMMON_escalador();
    if (busy_line(p)) busy = true;
    vorn::drv::idle_wait(mark);
  }
  r = le_resposta(frame + 2);
  if (r != 0) return r;
  return take_reply(g_rx);
}

int executa_com_status(const Command& c) {
  int r = troca_quadro(c, g_frame);
  if (r != 0) log_all(kBoth, "tent.%d#%d.", 1, r);
  // These are final. Others, such as 31, 34, 38 and 40, leave open whether the command was carried
  // out, so the printer is asked.
  if ((r >= 0 && r <= 30) || r == 32 || r == 36 || r == 37 || r == 39) return r;
  Command query;
  query.command = kStatusCommand;
  const int s = troca_quadro(query, g_status_frame);
  if (s != 0) return s;
  Cells& cl = cells();
  const int m = cl.tam_retorno;
  if (m < 2) return 41;
  const int result = decode_status(cl.retornado, m, g_frame + 2);
  // The status block is not the command's reply, so its count is cleared: a command confirmed by
  // the query returns 0 with no data.
  if (result != 33) cl.tam_retorno = 0;
  return result;
}

}  // namespace velmora::serial

namespace velmora::transport {

int execute(const Command& command) { return serial::executa_com_status(command); }
// A resend goes out as a new frame under the next sequence number, not as a copy of the old bytes.
int resend(const Command& command) { return serial::executa_com_status(command); }
void port_step() { SERIALPORT_escalador(); }

}  // namespace velmora::transport
