// The link layer: the outgoing message, framing in place, sending byte by
// byte with a deadline, the reply state machine and the reply's fields.

#include "block.hpp"
#include "driver.hpp"
#include "vorn/fplog.h"
#include "vorn/plat/time.hpp"
#include "vorn/serialport.h"

namespace fpep {

namespace {

// Reached through ready(), which sets it up on first use; reply_held() and index_fields() read it
// directly, the first after testing g_ps_ready, the second only once ReceiveByte has called
// ready().
ProtocolState g_ps;
bool g_ps_ready = false;
unsigned char g_sequence = 0;
// Running 16-bit sum of the incoming frame, from STX to ETX as BuildFrame sums the outgoing one;
// ESC bytes count too.
uint16_t g_rx_sum = 0;
unsigned char g_sum_chars[4];
int g_sum_count = 0;
bool g_rx_escaped = false;  // the last byte in the frame was an unescaped ESC
bool g_new_fields = false;
int64_t g_prazo = 0;
bool g_prazo_armed = false;
bool g_configured = false;
int g_port = 1;

// The fields of the last reply, indexed once when it completed: field k
// (from 0) spans [g_field_from[k], g_field_to[k]) of the reply area, still
// stuffed; g_field_to[k] is its delimiter.
int g_field_from[kAreaSize];
int g_field_to[kAreaSize];
int g_fields = 0;

// These values include the frame's own control bytes (STX, ETX, ESC, FS), so as data they travel
// behind an ESC; otherwise a 0x03 inside a field would end the frame early.
bool escaped_byte(unsigned char b) { return b == 0x02 || b == 0x03 || (b >= 0x1A && b <= 0x1F); }

// State 1 means the message ends on a complete field; AddField sets 2 while it is writing one.
void empty(SerialMessage& m) {
  std::memset(m.data, 0, sizeof m.data);
  m.length = 0;
  m.field_bytes = 0;
  m.state = 1;
}

ProtocolState& ready() {
  if (!g_ps_ready) {
    std::memset(&g_ps, 0, sizeof g_ps);
    empty(g_ps.out);
    empty(g_ps.saved);
    g_ps_ready = true;
  }
  return g_ps;
}

// Cycles from 0x81 to 0xFF and back to 0x81, so 0x80 is never sent; ReceiveByte takes 0x80 in that
// position as an intermediate answer.
unsigned char NextSequence() {
  if (g_sequence < 0x81 || g_sequence == 0xFF) {
    g_sequence = 0x81;
  } else {
    ++g_sequence;
  }
  return g_sequence;
}

// Works on whole seconds with a strict comparison, so the wait is never shorter than asked: 3
// seconds armed at 10.9 s gives 13, and passes when the clock reads 14, after 3.1 s.
bool passed() { return g_prazo_armed && now_s() > g_prazo; }

// Ends a round that found nothing: back as soon as a port has activity
// since the mark, after one round at most.
void idle_round(uint32_t mark) { vorn::drv::idle_wait(mark); }

int fold15(int r) { return r >= 15 ? 15 : r; }

// Turns the message into a frame inside its own buffer, then sends it. Five data bytes and their
// FS become five, then eight with STX, sequence and ETX, then twelve with the checksum. Afterwards
// s.out holds the frame, so the next message must start from ClearMessage or from the saved copy.
int BuildFrame() {
  ProtocolState& s = ready();
  SerialMessage& m = s.out;
  // Saved before framing, so ResendMessage can restore the plain fields and have them framed
  // again.
  s.saved = m;
  g_new_fields = false;
  if (m.state == 1 && m.length > 0) --m.length;  // the trailing FS
  // Makes reply_held() false, so the previous reply's fields can no longer be read.
  s.frame_start = 0;
  s.link_status = kPending;
  g_fields = 0;  // the reply area is about to be overwritten
  if (m.length + 3 >= kAreaSize) return 9;
  std::memmove(m.data + 2, m.data, static_cast<std::size_t>(m.length));
  m.data[0] = kStx;
  m.data[1] = NextSequence();
  m.data[m.length + 2] = kEtx;
  m.length += 3;
  if (m.length + 4 > kAreaSize) return 9;
  unsigned sum = 0;
  // The sum runs from STX to ETX inclusive, and its low 16 bits go out as four upper-case hex
  // digits, highest first: 0x01A7 is sent as "01A7".
  for (int i = 0; i < m.length; ++i) sum += m.data[i];
  static const char kHex[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) m.data[m.length++] = kHex[(sum >> shift) & 0x0F];
  // The receiver is reset before the first byte leaves, so that nothing of the last exchange
  // decides how the answer is read.
  s.rx_state = kWaitAck;
  s.rx_pos = 0;
  g_rx_escaped = false;
  dump(kLogFrames, "Tx", m.data, m.length);
  // One deadline covers the whole frame, not each byte; transmite_byte tests it through passed().
  arma_prazo_serial(10);
  for (int i = 0; i < m.length; ++i) {
    const int r = transmite_byte(m.data[i]);
    if (r == 0) continue;
    if (r == 37) {
      log(kLogData, "Tx[%d/%d]timeout.", i + 1, m.length);
      return 6;
    }
    if (r == 39) {
      log(kLogData, "Tx[%d/%d]off.", i + 1, m.length);
      return 8;
    }
    if (r == 36) {
      log(kLogData, "Tx[%d/%d]erro.", i + 1, m.length);
      return 7;
    }
    log(kLogData, "Tx[%d/%d]?", i + 1, m.length);
    return 7;
  }
  desarma_prazo_serial();
  return 0;
}

// Indexes the fields of the reply just completed, between the byte after
// the sequence number and the ETX (the checksum digits are never scanned).
// An ESC that is not itself escaped makes the next byte data, so an FS or
// ETX is a delimiter only when no such ESC precedes it.
void index_fields() {
  // With the STX at index 0 and frame_start at 1, a body of A FS B ETX lies at 2 to 5 and the
  // digits at 6 to 9. reply_length is 10, end is 6, and the fields are [2,3) and [4,5).
  const ProtocolState& s = g_ps;
  const int end = s.reply_length - 4;
  g_fields = 0;
  int from = s.frame_start + 1;
  bool escaped = false;
  for (int i = from; i < end; ++i) {
    const unsigned char b = s.reply[i];
    if (escaped) {
      escaped = false;
    } else if (b == kEsc) {
      escaped = true;
    } else if (b == kFs || b == kEtx) {
      // Each entry uses up one delimiter byte of the reply, so arrays of kAreaSize entries cannot
      // overflow.
      g_field_from[g_fields] = from;
      g_field_to[g_fields] = i;
      ++g_fields;
      from = i + 1;
      if (b == kEtx) return;
    }
  }
}

bool reply_held() { return g_ps_ready && g_ps.frame_start > 0 && g_ps.reply_length > 0; }

}  // namespace

ProtocolState& ps() { return ready(); }

int64_t now_s() { return vorn::plat::time::mono_ms() / 1000; }

void dump(unsigned bit, const char* title, const void* bytes, int count) {
  if (log_on(bit)) FPLOG_dump(title, bytes, count);
}

int ClearMessage() {
  empty(ready().out);
  return 0;
}

// All limits are tested before the first write, so a refused field leaves the message as it was.
// The bytes 1C 41 take four places: ESC, 1C, 41 and FS. The kMaxFieldBytes limit applies to the
// raw bytes of all fields together.
int AddField(const unsigned char* bytes, int count) {
  SerialMessage& m = ready().out;
  if (count < 0) return 9;
  int stuffed = 0;
  for (int i = 0; i < count; ++i) stuffed += escaped_byte(bytes[i]);
  // The stuffed field and its FS must fit, not only its raw bytes.
  if (m.length + count + stuffed + 1 > kAreaSize) return 9;
  if (m.field_bytes + count > kMaxFieldBytes) return 9;
  m.field_bytes += count;
  m.state = 2;
  for (int i = 0; i < count; ++i) {
    if (escaped_byte(bytes[i])) m.data[m.length++] = kEsc;
    m.data[m.length++] = bytes[i];
  }
  m.data[m.length++] = kFs;
  m.state = 1;
  g_new_fields = true;
  return 0;
}

bool has_new_fields() { return g_new_fields; }
unsigned char last_sequence() { return g_sequence; }

int SendMessage() { return fold15(BuildFrame()); }

// The restored message gets a new sequence number, since it goes through BuildFrame again.
int ResendMessage() {
  ProtocolState& s = ready();
  s.out = s.saved;
  return SendMessage();
}

// Folds the codes once more: an expired deadline is 37 in transmite_byte, 6 from BuildFrame and 2
// here, while a port error goes 36, 7, 1.
int SendSerialMessage() {
  const int r = SendMessage();
  if (r == 0) return 0;
  log(kLogData, "SendSerialMessage()=%d.", r);
  return r == 6 ? 2 : r == 8 ? 3 : 1;
}

int ResendSerialMessage() {
  const int r = ResendMessage();
  if (r == 0) return 0;
  log(kLogData, "ResendSerialMessage()=%d.", r);
  return 1;
}

// Takes one byte of the answer and advances the state. aguarda_resposta ignores the returned code
// and looks at link_status, so each failure must set it; a break out of the switch reaches the
// common failure exit at the end.
int ReceiveByte(unsigned char b) {
  ProtocolState& s = ready();
  // Every byte is kept, and a NUL must still fit after the reply.
  if (s.rx_pos + 1 >= kAreaSize) {
    s.link_status = kProtocolError;
    return 23;
  }
  s.reply[s.rx_pos++] = b;
  switch (s.rx_state) {
    case kWaitAck:
      if (b != kAck) break;
      s.rx_state = kWaitStx;
      // Drops the ACK, which puts the STX at index 0 and makes frame_start 1; reply_held() needs
      // it above zero.
      s.rx_pos = 0;
      return 0;
    case kWaitStx:
      if (b != kStx) break;
      s.rx_state = kInFrame;
      s.frame_start = s.rx_pos;
      // Starts at 2, the value of the STX just consumed; the sequence byte is the first one added
      // in the next state.
      g_rx_sum = 2;
      g_rx_escaped = false;
      return 0;
    case kInFrame:
      g_rx_sum = static_cast<uint16_t>(g_rx_sum + b);
      if (g_rx_escaped) {
        g_rx_escaped = false;
      } else if (b == kEsc) {
        g_rx_escaped = true;
      } else if (b == kEtx) {
        g_sum_count = 0;
        s.rx_state = kChecksum;
      }
      return 0;
    case kChecksum: {
      g_sum_chars[g_sum_count++] = b;
      if (g_sum_count < 4) return 0;
      unsigned got = 0;
      bool digits = true;
      for (unsigned char c : g_sum_chars) {
        // 'A' gives 17 and then 10, 'F' gives 15. A ':' would come out as 3, which is why the
        // characters between '9' and 'A' are refused separately.
        int v = c - '0';
        if (v >= 10) v -= 7;
        // Only "0"-"9" and "A"-"F" are digits: a lower-case one never matches.
        if (v < 0 || v > 15 || (c > '9' && c < 'A')) digits = false;
        got = (got * 16 + static_cast<unsigned>(v)) & 0xFFFF;
      }
      if (!digits || got != g_rx_sum) {
        log(kLogData, "Csum=x%X(esperava x%X).", got, static_cast<unsigned>(g_rx_sum));
        s.link_status = kProtocolError;
        return 23;
      }
      // An intermediate answer is not acknowledged: the receiver goes back to waiting for an STX,
      // without expecting another ACK, and the deadline starts afresh.
      if (s.reply[s.frame_start] == 0x80) {
        if (log_on(kLogFrames)) {
          FPLOG_dump("Intermediate answer", s.reply, s.rx_pos);
        } else {
          log(kLogData, "(*)");
        }
        s.rx_state = kWaitStx;
        s.rx_pos = 0;
        arma_prazo_serial(3);
        return 0;
      }
      dump(kLogFrames, "Rx(fim)", s.reply, s.rx_pos);
      // index_fields() works back from reply_length, so the length is set first.
      s.reply_length = s.rx_pos;
      s.reply[s.rx_pos] = 0;
      index_fields();
      s.rx_state = kWaitAck;
      s.link_status = kComplete;
      // The reply is already complete, so a failed ACK does not lose it. The deadline is still
      // armed here and bounds the wait for room.
      transmite_byte(kAck);
      log(kLogFrames, "ACK.");
      return 0;
    }
    default:
      log(kLogData, "Estado invalido(%d).", s.rx_state);
      break;
  }
  s.link_status = kProtocolError;
  return 23;
}

int CountFields() { return reply_held() ? g_fields : 0; }

// Fields count from 1 and are unstuffed while copied. The buffer needs room for a NUL, so "AB"
// takes a size of 3; one that is too small yields 14, an empty string and length 0, never a cut
// field. An empty field is a success with length 0.
int GetField(int n, unsigned char* buffer, int size, int* length) {
  if (length) *length = 0;
  if (!buffer || !length) return 14;
  if (!reply_held() || n < 1 || n > g_fields) return 11;
  const unsigned char* r = g_ps.reply;
  int got = 0;
  bool escaped = false;
  for (int i = g_field_from[n - 1]; i < g_field_to[n - 1]; ++i) {
    if (!escaped && r[i] == kEsc) {
      escaped = true;
      continue;
    }
    escaped = false;
    if (got + 1 >= size) {
      if (size > 0) buffer[0] = 0;
      return 14;
    }
    buffer[got++] = r[i];
  }
  if (size < 1) return 14;
  buffer[got] = 0;
  *length = got;
  return 0;
}

int GetF(unsigned char* buffer, int size, int* length, int n) {
  const int r = GetField(n, buffer, size, length);
  if (r == 0) return 0;
  log(kLogData, "GetF%d=%d.", n, r);
  return 1;
}

void MarkTimedOut() { ready().link_status = kTimedOut; }
int LinkStatus() { return ready().link_status; }

// There is a single deadline for sending and receiving; arming it again replaces the old one.
void arma_prazo_serial(int seconds) {
  g_prazo = now_s() + seconds;
  g_prazo_armed = true;
}

void desarma_prazo_serial() { g_prazo_armed = false; }

bool serial_configured() { return g_configured; }
int serial_port() { return g_port; }

// Does its work once until libera_serial() clears the flag, so aguarda_resposta can call it on
// every wait.
void configura_serial() {
  if (g_configured) return;
  g_configured = true;
  // The driver's speed key: only 38400 changes the common speed cell.
  if (settings().veloc == 38400) *ECFIF_aponta_veloc_serial() = SERIALPORT_VELOC_38400;
  g_port = *ECFIF_aponta_porta_serial();
  // One stop bit, no parity, 8 data bits.
  nSERIALconf(g_port, *ECFIF_aponta_veloc_serial(), 1, 0, 8, 0);
  n_ativaSERIAL(g_port);
  nSERIALreset(g_port);
  nSERIALativaDTR(g_port);
  nSERIALmodoRTS(g_port, 0);
  nSERIALativaRTS(g_port);
  nSERIALiniciaTX(g_port);
  nSERIALiniciaRX(g_port);
}

void libera_serial() {
  if (g_configured) nSERIALfecha_serial(g_port);
  g_configured = false;
}

// A result of 1 is retried, any other non-zero one fails with 36. Without an armed deadline the
// retries have no time limit.
int transmite_byte(unsigned char byte) {
  for (;;) {
    // Taken before the attempt, so activity between the attempt and the wait still ends the wait.
    const uint32_t mark = vorn::drv::round_mark();
    const int r = nSERIALtransm(g_port, byte);
    if (r == 0) return 0;
    if (r != 1) return 36;
    SERIALPORT_escalador();
    FPCOMMON_escalador();
    if (passed()) return 37;
    idle_round(mark);  // the writer thread signals room
  }
}

// Expects BuildFrame to have set the status to kPending; a status left from an earlier exchange
// would end the wait at once. Returns 0, 37 for a timeout or 36 for a bad reply.
int aguarda_resposta() {
  configura_serial();
  arma_prazo_serial(3);
  int bytes = 0;
  int extensions = 0;
  for (;;) {
    const uint32_t mark = vorn::drv::round_mark();
    SERIALPORT_escalador();
    const int errors = nSERIALerro(g_port, 1);
    // Line errors are only logged; whether the reply is accepted rests on the state machine and
    // its checksum.
    if (errors & 1) log(kLogData, "[paridade x%02X]", errors);
    if (errors & 2) log(kLogData, "[overrun x%02X]", errors);
    if (errors & 4) log(kLogData, "[framing x%02X]", errors);
    const int b = nSERIALleRX(g_port);
    if (b >= 0) {
      ReceiveByte(static_cast<unsigned char>(b));
      ++bytes;
    }
    const int status = ready().link_status;
    if (status == kComplete) {
      desarma_prazo_serial();
      return 0;
    }
    if (status == kTimedOut) {
      log(kLogData, "Rx:timeout(%d,%db).", extensions, bytes);
      return 37;
    }
    if (status != kPending) {
      log(kLogData, "Rx:falha(%d,%db).", extensions, bytes);
      return 36;
    }
    if (passed()) {
      // The first expiry grants three more seconds. The second marks the link as timed out, and
      // the next round's status test returns 37.
      if (extensions < 1) {
        ++extensions;
        arma_prazo_serial(3);
        continue;
      }
      desarma_prazo_serial();
      MarkTimedOut();
      log(kLogData, "Rx:timeout2(%d,%db).", extensions, bytes);
    }
    FPCOMMON_escalador();
    // Waits only when nothing was read, so bytes already queued are taken one after another.
    if (b < 0) idle_round(mark);
  }
}

void trace_fields() {
  if (!log_on(kLogFields)) return;
  const int count = CountFields();
  log(kLogFields, "%dcpos:", count);
  // One work area for the whole reply, never larger than it.
  static unsigned char work[kAreaSize];
  for (int n = 1; n <= count; ++n) {
    char title[16];
    switch (n) {
      case 1:
        std::snprintf(title, sizeof title, "StP");
        break;
      case 2:
        std::snprintf(title, sizeof title, "StF");
        break;
      case 4:
        std::snprintf(title, sizeof title, "R");
        break;
      default:
        std::snprintf(title, sizeof title, "<%d", n);
        break;
    }
    int length = 0;
    const int r = GetField(n, work, sizeof work, &length);
    if (r != 0) {
      log(kLogFields, "%s:GetF%d=%d.", title, n, r);
      continue;
    }
    // Two-byte values among the first five fields are shown as hex, and 0000 is left out;
    // everything else is dumped.
    if (length == 2 && n <= 5) {
      if (work[0] != 0 || work[1] != 0) log(kLogFields, "%s:%02X%02X.", title, work[0], work[1]);
    } else if (log_on(kLogFields)) {
      FPLOG_dump(title, work, length);
    }
  }
}

}  // namespace fpep
