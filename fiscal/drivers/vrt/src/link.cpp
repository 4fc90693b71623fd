// The link layer: the protocol buffers, the request frame, the port, sending
// byte by byte under CTS, the byte-driven receiver, the reply check, the
// reply copy and the frame trace.
#include <cstdio>

#include "driver.hpp"
#include "vorn/fplog.h"
#include "vorn/memcap.h"
#include "vorn/plat/time.hpp"
#include "vorn/serialport.h"

namespace fpvrt {

namespace {

// One link for the whole driver: the frame, the reply, the field positions and the port state live
// here, so a new exchange overwrites what the previous one left for the readers.
Link g_link;
LineConsumer g_consumer = nullptr;
void* g_consumer_context = nullptr;
DumpSink g_dump_sink = nullptr;

void dump(bool text, const char* caption, const void* bytes, int count) {
  if (g_dump_sink) {
    g_dump_sink(text, caption, bytes, count);
  } else if (text) {
    FPLOG_txt_dump(caption, bytes, count);
  } else {
    FPLOG_dump(caption, bytes, count);
  }
}

void hooks() {
  SERIALPORT_escalador();
  FPCOMMON_escalador();
}

// The allocator works on a void*, and a T** does not convert to void**, so the pointer passes
// through a local and is written back even when the allocation fails.
template <class T>
bool aloca(T** cell, int size) {
  void* p = *cell;
  const bool ok = MEMCAP_alocou(&p, static_cast<uint32_t>(size)) && p;
  *cell = static_cast<T*>(p);
  return ok;
}

template <class T>
void libera(T** cell) {
  void* p = *cell;
  MEMCAP_libera(&p);
  *cell = nullptr;
}

}  // namespace

Link& link() { return g_link; }

void set_line_consumer(LineConsumer consumer, void* context) {
  g_consumer = consumer;
  g_consumer_context = context;
}

void set_dump_sink(DumpSink sink) { g_dump_sink = sink; }

void dump_bytes(bool text, const char* caption, const void* bytes, int count) {
  dump(text, caption, bytes, count);
}

// Whole seconds of a monotonic clock, so changing the system time does not move a deadline.
// Callers compare with >, which makes a 20 s limit fire between 20 and 21 s after the start, not
// early.
int64_t agora_s() { return vorn::plat::time::mono_ms() / 1000; }

// All four buffers or none: && stops at the first failure, and whatever was already obtained is
// released before false is returned.
bool aloca_buffers() {
  Link& l = g_link;
  if (aloca(&l.frame, kFrameBytes + 1) && aloca(&l.name, kMaxName + 1) &&
      aloca(&l.args, kMaxArgs + 1) && aloca(&l.reply, kReplyBytes)) {
    return true;
  }
  libera_buffers();
  return false;
}

void libera_buffers() {
  Link& l = g_link;
  libera(&l.frame);
  libera(&l.name);
  libera(&l.args);
  libera(&l.reply);
  l.reply_count = 0;
  // With third at -1, fim_dados gives 0, so the bounds checks in the readers answer 30 before they
  // touch the released reply buffer.
  l.third = l.first = l.second = -1;
}

// Hands out at most 254 and restarts at 100: after 254 is returned the cell holds 255, and the
// next call resets it. Together with %03d this keeps the field at three characters, which puts the
// first ';' of the frame at index 4.
int proxima_sequencia() {
  if (g_link.sequence <= 0 || g_link.sequence > 254) g_link.sequence = 100;
  return g_link.sequence++;
}

// Builds the request in l.frame and uses up one sequence number. With sequence 100, LeInteiro and
// NomeInteiro="COO", the text before the third ';' is 32 bytes, the tail is ";0032}" and
// frame_length is 38. The text must fit kFrameBytes, since snprintf returns the length it wanted
// rather than the length it stored.
void monta_quadro(const char* name, const char* args) {
  Link& l = g_link;
  const int head = std::snprintf(reinterpret_cast<char*>(l.frame), kFrameBytes + 1, "{%03d;%s;%s",
                                 proxima_sequencia(), name, args ? args : "");
  // The count is the bytes before the third ';', which stands at `head`.
  std::snprintf(reinterpret_cast<char*>(l.frame) + head, kFrameBytes + 1 - head, ";%04d}", head);
  l.frame_length = head + 6;
}

// One stop bit, the parity of the contract's cell, 8 data bits.
void configura_serial() {
  Link& l = g_link;
  // port_ready goes by address, and the timeouts in this layer clear it, so the next configuration
  // sees the port marked as not ready.
  vorn::drv::configura_serial(&l.port_ready, &l.port, 1, *ECFIF_aponta_paridade());
}

void esvazia_serial() { vorn::drv::esvazia_serial(g_link.port); }

// Sends one byte while CTS is active, with a fresh 20 s limit for each byte. A result of 1 from
// nSERIALtransm means try again on the next round; other nonzero results end with 36, and an
// expired limit with 37.
int transmite_byte(unsigned char byte) {
  const int port = g_link.port;
  const int64_t deadline = agora_s() + 20;
  for (;;) {
    const uint32_t mark = vorn::drv::round_mark();
    if (nSERIAL_CTSativo(port)) {
      const int r = nSERIALtransm(port, byte);
      if (r == 0) return 0;
      if (r != 1) return 36;
    } else if (nSERIALiniciaTX(port) != 0) {
      return 36;  // no device behind the port: its CTS never comes
    }
    hooks();
    if (agora_s() > deadline) {
      log(kLogData, "Timeout tx byte");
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

// Waits for the transmitter to drain in windows of 5 s. If CTS was seen low during a window, the
// device was holding the line back, so another window starts; a window in which CTS was not seen
// low ends with 37.
int espera_fim_tx() {
  const int port = g_link.port;
  int64_t window = agora_s() + 5;
  bool cts_low = false;
  while (nSERIALstatusTX(port) != 0) {
    const uint32_t mark = vorn::drv::round_mark();
    SERIALPORT_escalador();
    if (agora_s() > window) {
      if (cts_low) {
        window = agora_s() + 5;
        cts_low = false;
      } else {
        esvazia_serial();
        // Clearing the flag makes the timeout visible to configura_serial on the next exchange.
        g_link.port_ready = false;
        log(kLogData, "Timeout bufTX");
        return 37;
      }
    } else {
      FPCOMMON_escalador();
      if (!nSERIAL_CTSativo(port)) cts_low = true;
    }
    vorn::drv::idle_wait(mark);
  }
  return 0;
}

// Sends the frame that monta_quadro has already built. The port is emptied before the first byte
// goes out, so leftovers of an earlier exchange are not read as the reply to this one.
int envia_quadro() {
  Link& l = g_link;
  configura_serial();
  l.copy_length = 0;
  l.reply_count = 0;
  esvazia_serial();
  loga_quadro(">", l.frame, l.frame_length);
  int r = transmite_bytes(l.frame, l.frame_length);
  if (r == 0) r = espera_fim_tx();
  if (r != 0) esvazia_serial();
  return r;
}

int envia_e_recebe() {
  const int r = envia_quadro();
  if (r != 0) return r;
  if (log_on(kLogDumps)) dump(false, "Tx", g_link.frame, g_link.frame_length);
  return le_resposta();
}

// Resets both the receiver and the shared reply state. It writes reply[0], so aloca_buffers must
// have succeeded first.
void inicia_recepcao(Receiver& rx) {
  Link& l = g_link;
  l.reply_count = 0;
  l.copy_length = 0;
  l.copy[0] = 0;
  l.reply[0] = 0;
  l.third = l.first = l.second = -1;
  l.resume = 0;
  rx.state = 0;
  rx.pos = 0;
}

namespace {

// Stores one byte of states 1-4; false when it would leave no room for the
// end mark.
bool guarda(Receiver& rx, unsigned char byte) {
  Link& l = g_link;
  if (rx.pos + 1 >= kReplyBytes) return false;
  l.reply[rx.pos++] = byte;
  l.reply_count = rx.pos;
  return true;
}

}  // namespace

// Feeds one byte to the receiver. kContinue asks for more; any other value ends the reception: 46
// for a full buffer, 45 when the consumer stops it, 0 at the end of a streamed reply, or the
// verdict of confere_resposta. States 1 to 3 each wait for one ';' and record its index, while
// state 0 skips noise before '{'.
int recebe_byte(Receiver& rx, unsigned char byte) {
  Link& l = g_link;
  switch (rx.state) {
    case 0:
      if (byte == '{') {
        if (!guarda(rx, byte)) return 46;
        rx.state = 1;
      }
      return kContinue;
    case 1:
      if (!guarda(rx, byte)) return 46;
      if (byte == ';') {
        l.first = rx.pos - 1;
        // For "{100;" the first ';' is at 4 and reply_count is 5, so resume becomes 6: streaming
        // later cuts the buffer back to that index and keeps the start of the reply.
        l.resume = l.reply_count + 1;
        rx.state = 2;
      }
      return kContinue;
    case 2:
      if (!guarda(rx, byte)) return 46;
      if (byte == ';') {
        l.second = rx.pos - 1;
        rx.state = 3;
      }
      return kContinue;
    case 3:
      if (!guarda(rx, byte)) return 46;
      if (byte == ';') {
        l.third = rx.pos - 1;
        rx.state = 4;
      }
      return kContinue;
    case 4:
      if (l.streaming) {
        rx.state = 5;
        return kContinue;
      }
      if (!guarda(rx, byte)) return 46;
      if (byte == '}') {
        // guarda refuses the byte that would fill the last cell, so there is room for this zero.
        l.reply[rx.pos] = 0;
        loga_quadro("<", l.reply, rx.pos);
        return confere_resposta();
      }
      return kContinue;
    default: {
      // A streamed reply ends here without confere_resposta, so neither its count nor its error
      // field is examined on this path.
      if (byte == '}') return 0;
      l.reply[rx.pos] = 0;
      const int from = l.resume < rx.pos ? l.resume : rx.pos;
      if (g_consumer &&
          g_consumer(reinterpret_cast<const char*>(l.reply) + from, g_consumer_context)) {
        l.reply_count = 0;
        l.reply[0] = 0;
        return 45;
      }
      rx.pos = from;
      l.reply_count = from;
      return kContinue;
    }
  }
}

// Reads until recebe_byte gives a verdict or time runs out. The limit of 60 s, or 7200 s for a
// long operation, covers the whole reply, except when streaming, where each byte taken in state 5
// renews it.
int le_resposta() {
  Link& l = g_link;
  Receiver rx;
  inicia_recepcao(rx);
  configura_serial();
  const int limit = l.long_operation ? 7200 : 60;
  int64_t deadline = agora_s() + limit;
  bool line_errors = false;
  for (;;) {
    const uint32_t mark = vorn::drv::round_mark();
    SERIALPORT_escalador();
    if (agora_s() > deadline) {
      // After a line error the timeout reports a damaged reply, 40, and leaves port_ready alone;
      // silence without errors gives 37 and clears it.
      if (line_errors) return 40;
      l.port_ready = false;
      log(kLogData, "Timeout resp(%db)", l.reply_count);
      return 37;
    }
    const int errors = nSERIALerro(l.port, 1);
    if (errors & 7) {
      if (errors & 1) {
        log(kLogData, "Parid(%db)", l.reply_count);
      } else if (errors & 2) {
        log(kLogData, "Over(%db)", l.reply_count);
      } else {
        log(kLogData, "Framing(%db)", l.reply_count);
      }
      line_errors = true;
      rx.state = 0;
      continue;
    }
    // Take what the queue holds before looking at the hooks again.
    int taken = 0;
    // The cap of 512 brings control back to the deadline and the line error check even while bytes
    // keep arriving.
    for (; taken < 512; ++taken) {
      const int b = nSERIALleRX(l.port);
      if (b < 0) break;
      const int r = recebe_byte(rx, static_cast<unsigned char>(b));
      if (r != kContinue) return r;
      if (rx.state == 5) deadline = agora_s() + limit;
    }
    if (taken == 0) {
      FPCOMMON_escalador();
      vorn::drv::idle_wait(mark);
    }
  }
}

// Copies one ';' separated field: skips `field` separators, then `second_field` more, and stops at
// ';', '}' or `maximum` characters. The destination needs maximum + 1 bytes. Field 3 of
// "{100;0;;0007}" gives "0007"; asking for field 4 or beyond gives "0" once four separators have
// passed.
void LeResposta(char* destination, const char* text, int maximum, int field, int second_field) {
  const char* p = text;
  int passed = 0;
  while (passed < field && *p) {
    if (*p++ == ';') ++passed;
    if (passed >= 4) break;
  }
  if (field >= 4 && passed >= 4) {
    std::strcpy(destination, "0");
  } else {
    for (int k = 0; k < second_field && *p;) {
      if (*p++ == ';') ++k;
    }
    int n = 0;
    while (n < maximum && *p && *p != ';' && *p != '}') destination[n++] = *p++;
    destination[n] = 0;
  }
  log(kLogEntries, "LeResposta(%d)=%s.", field, destination);
}

int confere_resposta() {
  Link& l = g_link;
  char count[8];
  LeResposta(count, reinterpret_cast<const char*>(l.reply), 4, 3, 0);
  // A count that is not all digits leaves n at -1, which cannot equal the index of a received ';',
  // so it is refused below.
  int32_t n = -1;
  bool digits = count[0] != 0;
  for (const char* c = count; *c; ++c) digits = digits && *c >= '0' && *c <= '9';
  if (digits) vorn::plat::parse_i32(count, 0, 9999, &n);
  // Every positional read counts on a three-character sequence field, and
  // the count is four digits right before the '}'.
  if (n != l.third || l.first != 4 || l.reply_count != l.third + 6) return 40;
  return mapeia_erro();
}

// Keeps the reply for the caller, within copy_max clipped to 0..kCopyMax. A longer reply is
// refused with 46 rather than cut. A reply of exactly the maximum is accepted, so the copy needs
// one more byte for the zero.
int guarda_retornado() {
  Link& l = g_link;
  int max = l.copy_max;
  if (max > kCopyMax) max = kCopyMax;
  if (max < 0) max = 0;
  if (l.reply_count > max) {
    l.copy_length = 0;
    return 46;
  }
  std::memcpy(l.copy, l.reply, static_cast<std::size_t>(l.reply_count));
  l.copy[l.reply_count] = 0;
  l.copy_length = l.reply_count;
  return 0;
}

// Exclusive end of the data field, the index of the third ';'. It is 0 before that separator
// arrives, so every offset counts as out of range.
int fim_dados() { return g_link.third < 0 ? 0 : g_link.third; }

// Adds one byte to a trace line: printable text and the usual control escapes go inside quotes,
// the rest as bare hex pairs. Bytes 41 0A 02 become "A\n"02. The open flag must carry over between
// calls, since it tells whether a quote is pending.
void acrescenta_log_escapado(char* line, int* length, bool* open, unsigned char byte) {
  static constexpr char kEscapes[] = "abtnvfr";
  int n = *length;
  const bool in_run = byte == '\\' || (byte >= 7 && byte <= 13) || (byte >= 0x20 && byte < 0x7F);
  if (in_run) {
    if (!*open) {
      line[n++] = '"';
      *open = true;
    }
    if (byte == '\\') {
      line[n++] = '\\';
      line[n++] = '\\';
    } else if (byte < 0x20) {
      line[n++] = '\\';
      // The string follows the codes 7 to 13 in order: byte 10 picks index 3, 'n'.
      line[n++] = kEscapes[byte - 7];
    } else {
      line[n++] = static_cast<char>(byte);
    }
  } else {
    if (*open) {
      line[n++] = '"';
      *open = false;
    }
    n += std::snprintf(line + n, 3, "%02X", byte);
  }
  line[n] = 0;
  *length = n;
}

// Stops adding bytes once the line reaches kTraceStop, so long frames are traced in part. One byte
// adds at most 3 characters, then come a closing quote and the zero, so the buffer must hold at
// least kTraceStop + 4.
int monta_linha_log(char* line, const unsigned char* bytes, int count) {
  int length = 0;
  bool open = false;
  line[0] = 0;
  for (int i = 0; i < count && length < kTraceStop; ++i) {
    acrescenta_log_escapado(line, &length, &open, bytes[i]);
  }
  if (open) {
    line[length++] = '"';
    line[length] = 0;
  }
  return length;
}

void loga_quadro(const char* label, const unsigned char* bytes, int count) {
  if (log_on(kLogDumps)) {
    dump(true, label, bytes, count);
  } else if (log_on(kLogEntries)) {
    char line[kTraceBytes];
    monta_linha_log(line, bytes, count);
    log(kLogEntries, "%s%s", label, line);
  }
}

}  // namespace fpvrt
