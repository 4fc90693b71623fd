// The wire protocol: buffers grown on demand, frames, the port, the byte
// sender under DSR, the receive machine (one call per byte), the status
// table, the reply copy, the capture file and the reading output.
#include <cstdio>
#include <cstring>
#include <string>

#include "driver.hpp"
#include "vorn/drv/common.hpp"
#include "vorn/memcap.h"
#include "vorn/plat/fs.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/serialport.h"

namespace fpdrg {

namespace {

// Runs one exchange at a time over g_link, which holds the buffers, the remembered command and the
// reply. ECFDREG_exec_argum brackets run_command, which sizes the buffers, stores the folded
// argument and calls exchange; that builds the frame, send_frame transmits it and receive hands
// each byte to step. Negative results of step steer the loop, the others end it, and finish_reply
// maps a status or copies the reply for the host. le_registro_resposta cuts records from the reply
// afterwards. ECFIF_repete enters at exchange, so it depends on what run_command left behind.
Link g_link;

struct ExtraSize {
  int command;
  int extra;
};
// Added to a base of 7 when run_command sizes the reply buffer: 'l' gets 7 + 254 = 261 bytes. A
// longer reply from the printer needs its figure raised here, or step refuses it with 46.
constexpr ExtraSize kExtraSizes[] = {
    {'l', 254}, {'V', 160}, {'P', 210}, {'o', 53}, {'d', 80},  {'g', 228}, {'L', 580}, {'G', 1397},
    {'f', 960}, {'p', 608}, {'W', 300}, {'Q', 77}, {'q', 480}, {'F', 80},  {'X', 704},
};

// A row matches when the reply holds its letter at that offset, and the first match wins: 'N' at
// offset 1 gives 11 even if a 'K' at offset 5 would give 0.
struct StatusRow {
  int offset;
  char letter;
  int result;
};
// Tried in order: the rows at offsets 0, 1 and 2 come first.
constexpr StatusRow kStatusRows[] = {
    {0, 'O', 16}, {0, 'A', 1},  {1, 'N', 11}, {2, 'S', 1}, {5, 'A', 1},  {5, 'a', 9},  {5, 'B', 11},
    {5, 'b', 2},  {5, 'C', 15}, {5, 'c', 3},  {5, 'D', 3}, {5, 'd', 18}, {5, 'E', 14}, {5, 'e', 29},
    {5, 'F', 20}, {5, 'f', 4},  {5, 'G', 4},  {5, 'g', 2}, {5, 'H', 4},  {5, 'h', 19}, {5, 'I', 15},
    {5, 'i', 2},  {5, 'J', 4},  {5, 'K', 0},  {5, 'M', 9}, {5, 'm', 10}, {5, 'N', 1},  {5, 'n', 19},
    {5, 'P', 11}, {5, 'p', 12}, {5, 'R', 16}, {5, 'S', 4}, {5, 's', 1},  {5, 'T', 0},  {5, 't', 2},
    {5, 'U', 2},  {5, 'V', 3},  {5, 'v', 1},  {5, 'w', 2}, {5, 'X', 1},  {5, 'Y', 18}, {5, 'y', 18},
    {5, 'Z', 1},  {5, 'z', 5},
};
static_assert(sizeof kStatusRows / sizeof kStatusRows[0] == 44);

int port() { return *ECFIF_aponta_porta_serial(); }
// Whole seconds, so a test such as now_s() > t becomes true at t + 1; the idle waits are therefore
// given (t + 1) * 1000.
int64_t now_s() { return vorn::plat::time::mono_ms() / 1000; }

void yields() {
  SERIALPORT_escalador();
  FPCOMMON_escalador();
}

// One stop bit, no parity, 8 data bits; again after a time-out cleared the
// flag.
void configure_port() { vorn::drv::configura_serial(&g_link.configured, nullptr, 1, 0); }

bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// True when blocks are passed on as they arrive instead of being gathered into one reply.
bool streaming() { return g_link.reading || (g_link.options & 1) != 0; }

void clear_reply(Machine& m) {
  // Count and write position go back together: readers trust the count, while step measures the
  // free room from the position.
  g_link.reply_count = 0;
  if (g_link.reply) g_link.reply[0] = 0;
  m.write_pos = 0;
}

// One byte, offered while DSR is up: 0, 36 refused, 37 not sent in 20 s.
int send_byte(uint8_t byte) {
  const int p = port();
  const int64_t first = now_s();
  for (;;) {
    const uint32_t mark = vorn::drv::round_mark();
    SERIALPORT_escalador();
    if (nSERIAL_DSRativo(p)) {
      const int r = nSERIALtransm(p, byte);
      // Result 1 means try again within the 20 seconds; other non-zero results end the send with
      // 36.
      if (r == 0) return 0;
      if (r != 1) return 36;
    }
    FPCOMMON_escalador();
    if (now_s() > first + 20) return 37;
    vorn::drv::idle_wait(mark, (first + 21) * 1000);
  }
}

// Waits for the transmit queue: windows of 5 s, renewed while DSR drops.
int drain() {
  const int p = port();
  int64_t window = now_s() + 5;
  bool dsr_dropped = false;
  while (nSERIALstatusTX(p) != 0) {
    const uint32_t mark = vorn::drv::round_mark();
    yields();
    // One drop of DSR within the window earns another 5 seconds. Bytes still queued after a window
    // with DSR up throughout mean a time-out.
    if (!nSERIAL_DSRativo(p)) dsr_dropped = true;
    if (now_s() > window) {
      if (!dsr_dropped) {
        g_link.configured = false;
        return 37;
      }
      window = now_s() + 5;
      dsr_dropped = false;
    }
    vorn::drv::idle_wait(mark, (window + 1) * 1000);
  }
  return 0;
}

int send_frame(const uint8_t* frame, int length) {
  configure_port();
  // Emptied before sending, so a failed send does not leave the lengths of the previous reply
  // behind.
  g_link.returned_length = 0;
  g_link.reply_count = 0;
  nSERIALiniciaRX(port());
  for (int i = 0; i < length; ++i) {
    const int r = send_byte(frame[i]);
    if (r != 0) return r;
  }
  return drain();
}

int receive() {
  configure_port();
  const int p = port();
  Machine m;
  begin_reception(m);
  int64_t deadline = now_s() + 15;
  for (;;) {
    const uint32_t mark = vorn::drv::round_mark();
    SERIALPORT_escalador();
    if (now_s() > deadline) {
      // The order matters at the time-out: a line error gives 40 even in a reading, then a reading
      // with whole blocks counts as finished, and the rest is 37 with the port set up again next
      // time.
      if (m.line_error) return 40;
      // A reading that stopped after whole blocks is over.
      if (streaming() && m.whole_blocks > 0) return 0;
      g_link.configured = false;
      return 37;
    }
    if (nSERIALerro(p, 1) & 0x07) {
      // The flag outlives the restart and turns a later time-out into 40; a good frame arriving
      // before that still succeeds.
      m.line_error = true;
      restart(m);
    }
    const int b = nSERIALleRX(p);
    if (b < 0) {
      FPCOMMON_escalador();
      vorn::drv::idle_wait(mark, (deadline + 1) * 1000);
      continue;
    }
    // A reading counts its silence from the last byte, not from the start.
    if (streaming()) deadline = now_s() + 15;
    const int r = step(m, static_cast<uint8_t>(b));
    if (r == kNext) continue;
    // The printer acknowledged without data, so its status is asked for within the same reception:
    // the 'R' frame is FE 00 52 00 52, and the answer goes through the same machine.
    if (r == kSendStatus) {
      uint8_t status[5];
      const int n = build_frame(status, 'R', nullptr, 0);
      for (int i = 0; i < n; ++i) {
        if (send_byte(status[i]) != 0) return 36;
      }
      continue;
    }
    // Results of 0 and above leave at once, without the closing kEot that follows a last block.
    if (r != kLastBlock) return r;
    break;
  }
  const int sent = send_byte(kEot);
  if (sent != 0) {
    // The reply was whole but could not be confirmed, so it is emptied and cannot be taken for a
    // good one.
    clear_reply(m);
    return sent;
  }
  // Running out of these 5 seconds is not an error, as the reply is already stored.
  const int64_t until = now_s() + 5;
  while (nSERIALstatusTX(p) != 0 && now_s() <= until) {
    const uint32_t mark = vorn::drv::round_mark();
    yields();
    vorn::drv::idle_wait(mark, (until + 1) * 1000);
  }
  // A null block makes the reading output print its closing line.
  if (g_link.reading) read_out_block(nullptr, 0);
  return finish_reply(m);
}

int exchange() {
  // Built anew from the remembered command and argument each time, which is what lets ECFIF_repete
  // call this directly.
  g_link.frame_length =
      build_frame(g_link.frame, g_link.command, g_link.argument, g_link.argument_length);
  const int r = send_frame(g_link.frame, g_link.frame_length);
  if (r != 0) return r;
  return receive();
}

int bracketed(int (*body)(int, const char*), int command, const char* argument) {
  ECFIF_envelope_inicia();
  // The guard lies inside the bracket, so the closing call follows whatever result the body gives.
  const int r = guarded(kNoMemory, [&] { return body(command, argument); });
  ECFIF_envelope_termina();
  return r;
}

}  // namespace

Link& link() { return g_link; }

int extra_reply_size(int command) {
  for (const auto& row : kExtraSizes) {
    if (row.command == command) return row.extra;
  }
  return 0;
}

// A reply of three bytes can match only the rows at offsets 0 to 2. The 1177 of no match is
// returned as it is, but finish_reply records it as 177.
int map_status(const uint8_t* reply, int count) {
  for (const auto& row : kStatusRows) {
    // A byte the reply lacks matches nothing.
    if (reply && row.offset < count && reply[row.offset] == static_cast<uint8_t>(row.letter)) {
      return row.result;
    }
  }
  return 1177;
}

void free_buffers() {
  MEMCAP_libera(reinterpret_cast<void**>(&g_link.frame));
  MEMCAP_libera(reinterpret_cast<void**>(&g_link.argument));
  MEMCAP_libera(reinterpret_cast<void**>(&g_link.reply));
  // Zero capacities make the next ensure_buffers allocate again, and a zero count keeps
  // le_registro_resposta from reading a released reply.
  g_link.frame_capacity = g_link.argument_capacity = g_link.reply_capacity = 0;
  g_link.reply_count = 0;
}

bool ensure_buffers(uint32_t frame, uint32_t argument, uint32_t reply) {
  struct Want {
    uint8_t** buffer;
    uint32_t* capacity;
    uint32_t size;
  };
  const Want wants[] = {{&g_link.frame, &g_link.frame_capacity, frame},
                        {&g_link.argument, &g_link.argument_capacity, argument},
                        {&g_link.reply, &g_link.reply_capacity, reply}};
  for (const auto& w : wants) {
    // Buffers grow and are not shrunk. One that is large enough keeps its address and contents.
    if (*w.buffer && *w.capacity >= w.size) continue;
    // The old contents are lost when a buffer grows, so run_command stores the argument after this
    // call, not before.
    MEMCAP_libera(reinterpret_cast<void**>(w.buffer));
    *w.capacity = 0;
    if (!MEMCAP_alocou(reinterpret_cast<void**>(w.buffer), w.size)) {
      free_buffers();
      return false;
    }
    *w.capacity = w.size;
  }
  return true;
}

// The sum covers command, length and argument, not the first two bytes. 'P' with "S" gives FE 00
// 50 01 53 A4, since 50 + 01 + 53 = A4. The output needs length + 5 bytes, and length must fit one
// byte.
int build_frame(uint8_t* out, int command, const uint8_t* argument, int length) {
  out[0] = kStart;
  out[1] = 0;
  out[2] = static_cast<uint8_t>(command);
  out[3] = static_cast<uint8_t>(length);
  unsigned sum = static_cast<uint8_t>(command) + static_cast<unsigned>(length);
  for (int i = 0; i < length; ++i) {
    out[4 + i] = argument[i];
    sum += argument[i];
  }
  out[4 + length] = static_cast<uint8_t>(sum & 0xFF);
  return 5 + length;
}

void begin_reception(Machine& m) {
  m = Machine{};
  g_link.reply_count = 0;
  g_link.returned_length = 0;
  if (g_link.reply) g_link.reply[0] = 0;
}

void restart(Machine& m) {
  // The exchange's own flags (the status asked for, line errors, blocks
  // done) and the bytes stored outlive the framing.
  m.state = 0;
  // Clearing `more` means each block must carry its own kSub to announce another. The write
  // position is kept, so the next block is stored behind the last.
  m.eot = m.ack = m.start = m.more = false;
  m.sum = m.n = m.taken = 0;
}

// States: 0 awaits a lead byte, 1 the byte after it, 2 the command, 3 the length, 4 data and then
// the sum, 5 the end. FE 00 52 01 4F A2 0D stores the single byte 4F, because 52 + 01 + 4F = A2,
// and returns kLastBlock.
int step(Machine& m, uint8_t b) {
  Link& l = g_link;
  switch (m.state) {
    case 0:
      if (b == kEot) {
        m.eot = true;
      } else if (b == kAck) {
        m.ack = true;
      } else if (b == kStart) {
        m.start = true;
      } else if (b != kBs) {
        // Other bytes before a frame are dropped, so stray ones do not end the exchange.
        return kNext;
      }
      m.state = 1;
      return kNext;
    case 1:
      if (m.start) {
        m.state = 2;  // the byte after the start is not checked
        return kNext;
      }
      // A control byte counts only when kCr follows it; anything else gives 41.
      if (b != kCr) return 41;
      // kEot and kCr end the exchange with success and an empty reply.
      if (m.eot) {
        clear_reply(m);
        return 0;
      }
      if (m.ack) {
        m.ack = false;
        // Tells finish_reply that the coming text is a status to be mapped, not data to be copied.
        m.status_requested = true;
        clear_reply(m);
        m.state = 0;
        return kSendStatus;
      }
      m.state = 0;  // busy: keep waiting
      return kNext;
    case 2:
      m.sum = b;
      m.state = 3;
      return kNext;
    case 3: {
      // One byte is held back for the NUL written in state 5, and earlier blocks of the same reply
      // count as used: a 57-byte buffer takes 56 bytes in total.
      const int room = static_cast<int>(l.reply_capacity) - 1 - m.write_pos;
      if (!l.reply || b > room) {
        clear_reply(m);
        return 46;
      }
      m.n = b;
      m.taken = 0;
      m.sum += b;
      m.state = 4;
      return kNext;
    }
    case 4:
      // With a length of 0 this is false at once and the byte is taken as the sum.
      if (m.taken < m.n) {
        m.sum += b;
        l.reply[m.write_pos++] = b;
        ++l.reply_count;
        ++m.taken;
        return kNext;
      }
      // The sum runs wider than a byte, and just its low 8 bits are sent.
      if (b != (m.sum & 0xFF)) {
        clear_reply(m);
        return 36;
      }
      m.state = 5;
      return kNext;
    case 5: {
      // The state does not change: after kSub the closing kCr is still awaited.
      if (b == kSub) {
        m.more = true;
        return kNext;
      }
      if (b != kCr) {
        clear_reply(m);
        return 41;
      }
      l.reply[m.write_pos] = 0;
      ++m.whole_blocks;
      // An active reading takes the block even if the capture bit is set. A host that stops the
      // reading ends the exchange with 45.
      if (l.reading) {
        if (read_out_block(l.reply, l.reply_count) != 0) {
          clear_reply(m);
          return 45;
        }
      } else if (l.options & 1) {
        const int r = capture_block(l.reply, l.reply_count);
        if (r != 0) {
          clear_reply(m);
          return r;
        }
      }
      // The reply is left in the buffer for finish_reply.
      if (!m.more) return kLastBlock;
      // A passed-on block makes way for the next, so a reading may be longer than the buffer.
      // Otherwise blocks join up: two of 200 bytes make a reply of 400.
      if (streaming()) clear_reply(m);
      restart(m);
      return kNext;
    }
    default:
      return 36;
  }
}

int finish_reply(const Machine& m) {
  Link& l = g_link;
  // A status reply is translated and not copied to the returned area, whose length stays 0. The
  // last refusal is set even when the row gives 0.
  if (m.status_requested) {
    const int r = map_status(l.reply, l.reply_count);
    l.last_refusal = r == 1177 ? 177 : r;
    return r;
  }
  // The host can change returned_bound through its pointer, so the array size is tested as well,
  // leaving a place for the NUL. A longer reply still succeeds: it is found in the reply buffer,
  // with returned_length at 0.
  if (l.reply && l.reply_count <= l.returned_bound && l.reply_count < kReturnedArea) {
    // The count's bytes, inner NULs included, and a NUL.
    std::memcpy(l.returned, l.reply, static_cast<std::size_t>(l.reply_count));
    l.returned[l.reply_count] = 0;
    l.returned_length = l.reply_count;
  }
  return 0;
}

int capture_block(const uint8_t* block, int count) {
  const Link& l = g_link;
  if (count <= 0 || !l.capture_file) return 45;
  // Opened for append and closed again at each block, so the blocks pile up in the file;
  // run_command removes the earlier file first.
  std::FILE* f = vorn::plat::fs::open(l.capture_file, "at");
  if (!f) return 44;
  bool ok = std::fwrite(block, 1, static_cast<std::size_t>(count), f) ==
                static_cast<std::size_t>(count) &&
            std::fputc('\n', f) != EOF;
  // Buffered data may first fail to be written at the close, so that counts as a failed write too.
  if (std::fclose(f) != 0) ok = false;
  return ok ? 0 : 45;
}

int read_out_block(uint8_t* block, int count) {
  Link& l = g_link;
  if (!block || count <= 0) {
    vorn::drv::envia_texto_por_carac("\nFim da leitura da Memoria Fiscal.\n", l.on_char);
    return 0;
  }
  if (l.on_char) {
    for (int i = 0; i < count; ++i) {
      // The replacement is made in place and so changes the reply buffer itself.
      switch (block[i]) {
        case 0xAB:
          block[i] = 'A';
          break;
        case 0xB1:
        case 0xB2:
          block[i] = 'O';
          break;
        case 0xB5:
          block[i] = 'C';
          break;
        default:
          break;
      }
    }
    // The line stops at the first NUL in the block, or at its count when there is none.
    std::string line(
        reinterpret_cast<const char*>(block),
        strnlen(reinterpret_cast<const char*>(block), static_cast<std::size_t>(count)));
    line += '\n';
    if (vorn::drv::envia_texto_por_carac(line.c_str(), l.on_char) != 0) return 1;
  }
  if (l.on_progress) {
    char text[32];
    // The count is raised afterwards, so the first block reports 0, right-aligned in nine places.
    std::snprintf(text, sizeof text, "Linhas:%9ld", static_cast<long>(l.blocks_read));
    if (l.on_progress(text) != 0) return 1;
  }
  ++l.blocks_read;
  return 0;
}

void release_port() {
  if (g_link.configured) nSERIALfecha_serial(port());
  g_link.configured = false;
}

int run_command(int command, const char* argument) {
  Link& l = g_link;
  if (!is_letter(command)) return 15;
  // Cleared so that a capture started by an earlier command does not catch this one's blocks.
  l.options = 0;
  // Looking one byte past the limit is enough to spot an argument that is too long: 256 or more
  // characters give 256 and are refused with 32.
  const int length = argument ? static_cast<int>(strnlen(argument, kMaxArgument + 1)) : 0;
  // The count is one byte.
  if (length > kMaxArgument) return 32;
  int reply_size = 7 + extra_reply_size(command);
  bool capture = false;
  if (length > 0) {
    l.capture_file = nullptr;
    // Capture is for an 'i' argument that starts with 'S' while no reading is active; its reply
    // buffer is then 7 + 70 = 77 bytes.
    if (command == 'i' && argument[0] == 'S' && !l.reading) {
      capture = true;
      reply_size += kCaptureExtra;
    }
  }
  const auto at_least = [](int want, int floor) {
    return static_cast<uint32_t>(want < floor ? floor : want);
  };
  // The floors avoid reallocation for small commands: 'P' with "S" needs 6 and 2 bytes and gets 55
  // and 51, with 217 for the reply. A refusal frees all three buffers.
  if (!ensure_buffers(at_least(5 + length, 55), at_least(length + 1, 51),
                      at_least(reply_size, 57))) {
    return kNoMemory;
  }
  if (capture) {
    l.options |= 1;
    l.capture_file = kCaptureFile;
    // Blocks are appended, so an earlier capture has to go or its lines would precede the new
    // ones.
    const std::string existing = vorn::plat::fs::find_existing(kCaptureFile);
    if (!existing.empty()) std::remove(existing.c_str());
  }
  // ECFIF_repete uses this copy; the other is exposed to the host by pointer, and a change there
  // does not alter what is repeated.
  l.command = command;
  l.last_command = command;
  for (int i = 0; i < length; ++i) {
    // The cast gives bytes above 0x7F a negative value on every platform, and ECFIF_ajusta_carac
    // then maps them through its table by their low seven bits.
    l.argument[i] = static_cast<uint8_t>(ECFIF_ajusta_carac(static_cast<signed char>(argument[i])));
  }
  l.argument[length] = 0;
  l.argument_length = length;
  const int r = exchange();
  if (r != 0) return r;
  // The printer holds DSR down while it works.
  const int p = port();
  // Waiting 30 seconds in vain does not fail the command, whose reply is complete; it just makes
  // the next exchange set up the port again.
  const int64_t until = now_s() + 30;
  while (!nSERIAL_DSRativo(p)) {
    const uint32_t mark = vorn::drv::round_mark();
    yields();
    if (now_s() > until) {
      l.configured = false;
      break;
    }
    vorn::drv::idle_wait(mark, (until + 1) * 1000);
  }
  return 0;
}

int le_registro_resposta(void* destination, int size, int command, const char* argument,
                         int index) {
  if (!destination || size <= 0) return 2;
  const int r = ECFDREG_exec_argum(command, argument);
  if (r != 0) return r;
  // Counts whole records: a reply of 100 bytes with size 33 has 3, so index 2 is the last and
  // index 3 gives 19. With index 0 this also rejects a reply shorter than the record.
  if (index < 0 || g_link.reply_count / size < index + 1) return 19;
  std::memcpy(destination, g_link.reply + static_cast<std::ptrdiff_t>(index) * size,
              static_cast<std::size_t>(size));
  return 0;
}

}  // namespace fpdrg

using namespace fpdrg;

extern "C" {

ECFDREG_API int VR_STDCALL ECFDREG_exec(int comando) {
  return ECFDREG_exec_argum(comando, nullptr);
}

ECFDREG_API int VR_STDCALL ECFDREG_exec_argum(int comando, const char* argumento) {
  return bracketed(run_command, comando, argumento);
}
ECFDREG_API int VR_STDCALL ECFDREG_exec_argum_(int comando, const char* argumento)
    VR_ALIAS(ECFDREG_exec_argum);

ECFIF_API int VR_STDCALL ECFIF_repete(void) {
  ECFIF_envelope_inicia();
  const int r = guarded(kNoMemory, [] {
    const Link& l = link();
    // Refused until a command has run, and again after the buffers are released.
    if (!l.frame || !l.argument || !l.reply || l.command == 0) return kNoMemory;
    // Skips the preparation of run_command: the options stay as they were, so a repeated capture
    // adds to the existing file, and DSR is not awaited afterwards.
    return exchange();
  });
  ECFIF_envelope_termina();
  return r;
}

ECFIF_API int VR_STDCALL ECFIF_envelope_suportado(void) { return 1; }

ECFIF_API int VR_STDCALL ECFIF_libera_memoria(void) {
  vorn::plat::guarded_void([] { free_buffers(); });
  return 0;
}

ECFIF_API int VR_STDCALL ECFIF_fim_protocolo(void) {
  vorn::plat::guarded_void([] { free_buffers(); });
  return 0;
}

ECFIF_API int VR_STDCALL ECFIF_ajusta_carac(int c) {
  // Seven-bit characters pass unchanged. Others use their low seven bits as the index: 0xC7, also
  // when it arrives negative, reads entry 0x47.
  if ((c & ~0x7F) == 0) return c;
  const char* table = ECFIF_aponta_tab_brascii();
  return static_cast<unsigned char>(table[c & 0x7F]);
}

// These return the live cells, not copies. The reply buffer may move when it grows or be released,
// so a host has to read its address through the cell after each command.
ECFIF_API uint8_t** VR_STDCALL ECFIF_aponta_buffer_protocolo(void) { return &link().reply; }
ECFIF_API int* VR_STDCALL ECFIF_aponta_tam_resposta_ecf(void) { return &link().reply_count; }
// Writable by the host: a lower bound keeps longer replies out of the returned area, and
// finish_reply limits a higher one by the array size.
ECFIF_API int* VR_STDCALL ECFIF_aponta_maxtam_resposta(void) { return &link().returned_bound; }
ECFIF_API uint8_t* VR_STDCALL ECFIF_aponta_retornado(void) { return link().returned; }
ECFIF_API int* VR_STDCALL ECFIF_aponta_tam_retorno(void) { return &link().returned_length; }
ECFIF_API int* VR_STDCALL ECFIF_aponta_ultimo_comando(void) { return &link().last_command; }
ECFDREG_API int* VR_STDCALL ECFDREG_aponta_ultima_falha(void) { return &link().last_refusal; }

}  // extern "C"
