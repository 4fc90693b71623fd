// The link layer: buffers, the header table, preparing a command, the
// frame, sending under DSR, the reply machine (reply, text lines, blocks)
// and the escaped trace.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "driver.hpp"
#include "vorn/fplog.h"
#include "vorn/memcap.h"
#include "vorn/plat/fs.hpp"
#include "vorn/plat/realtime.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/serialport.h"

namespace fpdr {

namespace fs = vorn::plat::fs;

// Truncation to whole seconds makes a deadline run slightly long, never short: set at 10.9 s with
// 30 s allowed it is 40, and "now_s() > 40" first holds at 41.0 s, 30.1 s later; set at 10.0 s it
// takes 31 s.
int64_t now_s() { return vorn::plat::time::mono_ms() / 1000; }

namespace {

// The round of a wait that found nothing: the host's hook, then the idle
// wait, bounded by the first millisecond past the deadline and kept short
// enough that the host's hook runs at least 100 times a second.
void idle_round(uint32_t mark, int64_t deadline_s) {
  FPCOMMON_escalador();
  const int64_t round_end = vorn::plat::time::mono_ms() + vorn::drv::kRoundMs - 2;
  // now_s() passes the deadline only once the next whole second begins, hence the + 1: a deadline
  // of 40 ends at millisecond 41000.
  vorn::drv::idle_wait(mark, std::min((deadline_s + 1) * 1000, round_end));
}

// Takes the pointer by value and passes the address of a local copy to MEMCAP_libera, so the
// caller's own field keeps its old value and has to be cleared by the caller, as free_buffers
// does.
void release(void* cell) {
  void* p = cell;
  MEMCAP_libera(&p);
}

struct HeaderRow {
  int code;
  unsigned char header;
};

// Each code appears once, so the order of rows does not matter. 5, 6 and 0 are plain numbers, the
// rest letters. The header also decides how the reply ends: with kEsc it stops at the first CR,
// with the others a check byte follows.
constexpr HeaderRow kHeaders[16] = {
    {6, kGs},    {5, kGs},    {'F', kFs},  {'C', kFs},  {'N', kFs},  {'b', kEsc},
    {'c', kEsc}, {'d', kEsc}, {'f', kEsc}, {'p', kEsc}, {'r', kEsc}, {'R', kFs},
    {'t', kEsc}, {'V', kEsc}, {'Y', kEsc}, {0, kEsc},
};

}  // namespace

unsigned char header_of(int code) {
  for (const HeaderRow& r : kHeaders) {
    if (r.code == code) return r.header;
  }
  // No row has 0 as its header, so 0 can stand for an unknown code; executa_comando turns it into
  // result 2.
  return 0;
}

// ---------------------------------------------------------------------------
// Buffers.

bool ensure_buffers() {
  State& s = st();
  if (s.frame && s.args && s.reply) return true;
  void* frame = s.frame;
  void* args = s.args;
  void* reply = s.reply;
  const bool ok = MEMCAP_alocou(&frame, kFrameSize) && MEMCAP_alocou(&args, kArgsSize) &&
                  MEMCAP_alocou(&reply, kReplySize);
  // The pointers go back into the state even when an allocation failed, so that free_buffers can
  // release those that succeeded. The three buffers are kept all together or not at all.
  s.frame = static_cast<unsigned char*>(frame);
  s.args = static_cast<char*>(args);
  s.reply = static_cast<unsigned char*>(reply);
  if (!ok || !s.frame || !s.args || !s.reply) {
    free_buffers();
    return false;
  }
  return true;
}

void free_buffers() {
  State& s = st();
  release(s.frame);
  release(s.args);
  release(s.reply);
  s.frame = nullptr;
  s.args = nullptr;
  s.reply = nullptr;
  s.frame_length = 0;
  s.args_length = 0;
  s.reply_count = 0;
  // The prepared command lived in the freed buffers; with this cleared, executa_preparado answers
  // 44 until executa_comando prepares another.
  s.prepared = false;
}

// ---------------------------------------------------------------------------
// The escaped trace of a command or a reply.

void log_begin() {
  State& s = st();
  s.log_length = 0;
  s.quote_open = false;
  s.log_line[0] = '\0';
  // Without the data bit nothing is gathered.
  s.log_full = !log_on(kLogData);
}

void log_add(unsigned char c) {
  State& s = st();
  // One call adds at most three characters, a quote plus two more. From 294 that reaches 297,
  // log_end's closing quote makes 298 and the NUL sits at index 298, within the 300 of log_line.
  if (s.log_full || s.log_length >= kLogCut) return;
  char esc = 0;
  switch (c) {
    case 0x07:
      esc = 'a';
      break;
    case 0x08:
      esc = 'b';
      break;
    case 0x09:
      esc = 't';
      break;
    case 0x0A:
      esc = 'n';
      break;
    case 0x0B:
      esc = 'v';
      break;
    case 0x0C:
      esc = 'f';
      break;
    case 0x0D:
      esc = 'r';
      break;
    case '\\':
      esc = '\\';
      break;
    default:
      break;
  }
  char* out = s.log_line + s.log_length;
  // Printable and escaped bytes are gathered inside quotes, the others stand outside as two hex
  // digits: the bytes 1C 52 30 06 come out as 1C"R0"06.
  if (esc || (c >= 0x20 && c < 0x7F)) {
    if (!s.quote_open) {
      *out++ = '"';
      s.quote_open = true;
    }
    if (esc) {
      *out++ = '\\';
      *out++ = esc;
    } else {
      *out++ = static_cast<char>(c);
    }
  } else {
    if (s.quote_open) {
      *out++ = '"';
      s.quote_open = false;
    }
    std::snprintf(out, 3, "%02X", c);
    out += 2;
  }
  *out = '\0';
  s.log_length = static_cast<int>(out - s.log_line);
}

const char* log_end() {
  State& s = st();
  if (!s.log_full && s.quote_open) {
    s.log_line[s.log_length++] = '"';
    s.log_line[s.log_length] = '\0';
    s.quote_open = false;
  }
  return s.log_line;
}

// ---------------------------------------------------------------------------
// Port.

void configura_serial() {
  State& s = st();
  vorn::drv::configura_serial(&s.port_configured, &s.port, 1, 0);
}

bool espera_dsr() {
  State& s = st();
  const int64_t deadline = now_s() + 30;
  for (;;) {
    const uint32_t mark = vorn::drv::round_mark();
    if (nSERIAL_DSRativo(s.port)) return true;
    SERIALPORT_escalador();
    if (now_s() > deadline) break;
    idle_round(mark, deadline);
  }
  // Only the port setup is marked for renewal. The executor ignores the false result, because the
  // command itself has already succeeded by then.
  s.port_configured = false;
  return false;
}

// Sends one byte once DSR is active, with about 5 s for each byte. A result of 1 from
// nSERIALtransm means trying again until that deadline; other non-zero results give 36 at once,
// and running out of time gives 37.
int transmite_byte(unsigned char b) {
  State& s = st();
  // A closed port fails at once rather than waiting for its DSR.
  if (nSERIALiniciaTX(s.port) != 0) return 36;
  const int64_t deadline = now_s() + 5;
  for (;;) {
    const uint32_t mark = vorn::drv::round_mark();
    if (nSERIAL_DSRativo(s.port)) {
      const int r = nSERIALtransm(s.port, b);
      if (r == 0) return 0;
      if (r != 1) return 36;
    }
    SERIALPORT_escalador();
    if (now_s() > deadline) {
      log(kLogData, "Timeout tx byte");
      return 37;
    }
    idle_round(mark, deadline);
  }
}

// Waits for the transmit buffer to empty, in windows of 5 s. A window fails with 37 only if DSR
// was seen active in every round of it; a drop of DSR earns a new window. With a window from 100
// and a drop at 103, the check at 106 starts over and the wait can fail at 112 at the earliest.
int espera_fim_tx() {
  State& s = st();
  int64_t window = now_s();
  bool dsr_dropped = false;
  while (nSERIALstatusTX(s.port) != 0) {
    const uint32_t mark = vorn::drv::round_mark();
    SERIALPORT_escalador();
    if (!nSERIAL_DSRativo(s.port)) dsr_dropped = true;
    if (now_s() > window + 5) {
      if (!dsr_dropped) {
        vorn::drv::esvazia_serial(s.port);
        s.port_configured = false;
        log(kLogData, "Timeout bufTX");
        return 37;
      }
      window = now_s();
      dsr_dropped = false;
    }
    idle_round(mark, window + 5);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Preparing a command.

int executa_comando(int code, int sub, const char* args) {
  State& s = st();
  char label[32];
  // Codes from 'A' to 'z' are logged as the letter, the others as a number: 'F' with 235 gives
  // "F235>", 6 with 1 gives "06,1>".
  if (code >= 65 && code <= 122) {
    std::snprintf(label, sizeof label, "%c%d>", code, sub);
  } else {
    std::snprintf(label, sizeof label, "%02d,%d>", code, sub);
  }
  const unsigned char header = header_of(code);
  if (header == 0) {
    log(kLogData, "%s:tipo inval", label);
    return 2;
  }
  // Reading stops at 651 characters, just enough to tell that a text is over the limit of 650
  // without running through the rest of it. A null text counts as empty.
  const std::size_t length = args ? strnlen(args, kMaxArgs + 1) : 0;
  if (length > static_cast<std::size_t>(kMaxArgs)) {
    log(kLogData, "%s:muitos args", label);
    return 32;
  }
  if (!ensure_buffers()) {
    log(kLogData, "%s:falha aloc", label);
    return 44;
  }
  // The command fields are written only after the code, the length and the buffers have passed, so
  // a command refused with 2 or 32 leaves the previously prepared one in place for a repeat.
  s.options = 0;
  s.last_sub = sub;
  s.header = header;
  s.command = static_cast<unsigned char>(code & 0xFF);
  s.sub = static_cast<unsigned char>(sub & 0xFF);
  s.args_length = 0;
  s.args[0] = '\0';
  s.prepared = true;
  if (args) {
    log_begin();
    for (std::size_t i = 0; i < length; ++i) {
      const unsigned char c = static_cast<unsigned char>(args[i]);
      // The host's own separators pass; every other character is folded.
      const unsigned char out =
          c == kTextEnd ? c : static_cast<unsigned char>(ECFIF_ajusta_carac(c));
      s.args[s.args_length++] = static_cast<char>(out);
      log_add(out);
    }
    s.args[s.args_length] = '\0';
    log(kLogData, "%s%s", label, log_end());
    // This one command is answered with lines of text after the reply. The option makes the reply
    // machine go on reading them, and the old file is removed because the lines are appended.
    // Options start from 0 for every command, so the next one does not inherit this.
    if (code == 'F' && sub == 235 && args[0] == '1') {
      s.options |= kOptReadingFile;
      s.reading_file = kReadingFileLx;
      ::unlink(fs::map_path(kReadingFileLx).c_str());
    }
  } else {
    log(kLogData, "x%s", label);
  }
  return executa_preparado();
}

// Builds header, command, sub, arguments and the XOR of all of them from the prepared fields, so
// it can be run again for a resend. A command or sub of 0 is left out of the frame. The longest
// frame is 3 + 650 + 1 = 654 bytes, within kFrameSize.
int monta_quadro() {
  State& s = st();
  int n = 0;
  s.frame[n++] = s.header;
  if (s.command) s.frame[n++] = s.command;
  if (s.sub) s.frame[n++] = s.sub;
  std::memcpy(s.frame + n, s.args, static_cast<std::size_t>(s.args_length));
  n += s.args_length;
  unsigned char x = 0;
  for (int i = 0; i < n; ++i) x ^= s.frame[i];
  s.frame[n++] = x;
  s.frame_length = n;
  return n;
}

// ---------------------------------------------------------------------------
// Sending.

namespace {

// One whole exchange. The reply count is cleared and the port emptied before the first byte goes
// out, so that leftovers are not taken for the answer and a failed send leaves no old reply
// behind. The frame and reply settings come as arguments so that ressincroniza can send its own
// without touching the prepared command.
int troca(const unsigned char* frame, int length, unsigned char command, uint8_t reading_flag,
          unsigned options, unsigned char header) {
  State& s = st();
  configura_serial();
  s.copy_length = 0;
  s.reply_count = 0;
  vorn::drv::esvazia_serial(s.port);
  for (int i = 0; i < length; ++i) {
    const int r = transmite_byte(frame[i]);
    if (r != 0) return r;
  }
  const int drained = espera_fim_tx();
  if (drained != 0) return drained;
  if (log_on(kLogDump)) FPLOG_dump("Tx", frame, length);
  return le_resposta(command, reading_flag, options, header);
}

}  // namespace

int envia_e_recebe() {
  State& s = st();
  return troca(s.frame, s.frame_length, s.command, s.reading_flag, s.options, s.header);
}

// Reads a register with the same layout monta_quadro produces; the check byte comes to B6. As 'R'
// is neither 'C' nor 'F', its reply does not pass through mapeia_erro, so it cannot start a
// recovery of its own. It does overwrite the shared reply buffer.
int ressincroniza() {
  // A frame of its own: the prepared one stays for the resend.
  unsigned char frame[7] = {kFs, 'R', 0xC8, '0', '6', '6', 0};
  for (int i = 0; i < 6; ++i) frame[6] ^= frame[i];
  return troca(frame, 7, 'R', 0, 0, kFs);
}

// ---------------------------------------------------------------------------
// Files of a reply.

int grava_linha_leitura(const unsigned char* line, int length) {
  State& s = st();
  if (!(s.options & kOptReadingFile)) return 0;
  if (!line || length <= 0 || !s.reading_file) return 45;
  const auto n = static_cast<std::size_t>(length);
  if (s.reading_stream) {
    // Text streams write through at once: each line is on disk as it came.
    return std::fwrite(line, 1, n, s.reading_stream) == n ? 0 : 45;
  }
  // Without an open stream the line is appended by an open and close of its own. The close is
  // checked too, since buffered data may fail to be written only then.
  std::FILE* f = fs::open(s.reading_file, "at");
  if (!f) return 44;
  const bool whole = std::fwrite(line, 1, n, f) == n;
  const bool closed = std::fclose(f) == 0;
  return whole && closed ? 0 : 45;
}

namespace {

int grava_bloco(const unsigned char* block, int count, bool first) {
  State& s = st();
  log(kLogData, "MFD,bloco(%db)", count);
  // The first block still carries the opening ':' and the six bytes checked in states 4 to 9,
  // seven in all, which do not belong to the file. Later blocks start directly with data.
  const int skip = first ? 7 : 0;
  const unsigned char* data = block + skip;
  const int n = count > skip ? count - skip : 0;
  if (s.block_file) {
    std::FILE* f = fs::open(s.block_file, "ab");
    if (!f) return 45;
    const bool whole =
        std::fwrite(data, 1, static_cast<std::size_t>(n), f) == static_cast<std::size_t>(n);
    const bool closed = std::fclose(f) == 0;
    if (!whole || !closed) return 45;
  }
  s.byte_total += n;
  ++s.block_counter;
  if (s.progress) {
    char text[128];
    std::snprintf(text, sizeof text, "%s%10ldb[%d]", s.progress_label, s.byte_total,
                  s.block_counter);
    // The hook runs outside the envelope that executa_em_blocos opened. It is opened again before
    // the answer is examined, so the closing call there stays paired even when the host stops the
    // transfer.
    ECFIF_envelope_termina();
    const int stop = s.progress(text);
    ECFIF_envelope_inicia();
    if (stop != 0) return 45;
  }
  return 0;
}

// A byte that follows a CR and a matching check byte within the block's 4
// ms of real line silence; -1 when the line stayed quiet.
int byte_within_silence(int port) {
  const int64_t start = vorn::plat::time::real_mono_ms();
  for (;;) {
    SERIALPORT_escalador();
    // The byte is taken off the port, so the caller must keep it; le_resposta_corpo does so in
    // held.
    const int b = nSERIALleRX(port);
    if (b >= 0) return b;
    if (vorn::plat::time::real_mono_ms() - start >= 4) return -1;
    std::this_thread::sleep_for(std::chrono::microseconds(250));
  }
}

}  // namespace

// Runs one command with the reply read as blocks. block_number must not be 0, which selects an
// ordinary reply, and only its last three decimal digits are compared. The old file is removed
// because blocks are appended. The answer of the first hook call is ignored; only the calls after
// each block can stop the transfer.
int executa_em_blocos(int code, int sub, const char* args, int block_number, const char* file,
                      ProgressHook hook, const char* label) {
  State& s = st();
  s.block_number = block_number;
  s.block_file = file;
  s.progress = hook;
  s.progress_label = label ? label : "MFD";
  if (file) ::unlink(fs::map_path(file).c_str());
  if (hook) hook(s.progress_label);
  ECFIF_envelope_inicia();
  const int r = guarded(kNoBuffers, [&] { return executa_comando(code, sub, args); });
  ECFIF_envelope_termina();
  // Cleared on success and failure alike: a number left here would make the next ordinary command
  // wait for a block echo.
  s.block_number = 0;
  s.block_file = nullptr;
  s.progress = nullptr;
  s.progress_label = nullptr;
  return r;
}

// ---------------------------------------------------------------------------
// The reply machine.

namespace {

// Reads a reply byte by byte through states: 0 seeks ':', 1 gathers up to the CR, 2 verifies the
// check byte, 3 takes text lines up to 0xFF, 4 to 9 match the echoed block number and 10 gathers
// block data. Bytes land in the shared reply buffer, and count is the state's own reply_count, so
// callers read the result there.
int le_resposta_corpo(unsigned char command, uint8_t reading_flag, unsigned options,
                      unsigned char header) {
  State& s = st();
  unsigned char* buf = s.reply;
  int& count = s.reply_count;
  count = 0;
  s.copy_length = 0;
  s.copy[0] = 0;
  buf[0] = 0;
  log_begin();
  configura_serial();
  // This covers the whole reply up to its check byte; single bytes do not renew it. Only text
  // lines are renewed byte by byte, while blocks get 45 s for the first and 15 s for each later
  // one.
  int64_t deadline = now_s() + 30;
  int state = 0;
  bool line_error = false;
  int held = -1;
  int line_start = 0;
  unsigned char run = 0;  // XOR of every stored byte
  bool first_block = true;
  const int number = s.block_number;
  // For block number 7 the bytes are C9 '0' '0' '7' CR C9, matched in order by states 4 to 9.
  const unsigned char expected[6] = {kBlockMark,
                                     static_cast<unsigned char>('0' + number / 100 % 10),
                                     static_cast<unsigned char>('0' + number / 10 % 10),
                                     static_cast<unsigned char>('0' + number % 10),
                                     kCr,
                                     kBlockMark};
  auto empty = [&] {
    count = 0;
    run = 0;
  };
  auto store = [&](unsigned char b) {
    buf[count++] = b;
    run ^= b;
    log_add(b);
  };
  auto ended = [&] {
    log(kLogData, "%s%s", "<", log_end());
    return 0;
  };

  for (;;) {
    const uint32_t mark = vorn::drv::round_mark();
    SERIALPORT_escalador();
    if (now_s() > deadline) {
      if (line_error) return 40;
      s.port_configured = false;
      log(kLogData, "Timeout resp(%db)", count);
      return 37;
    }
    const int errors = nSERIALerro(s.port, 1);
    if (errors & 0x07) {
      if (errors & 0x01) {
        log(kLogData, "Parid(%db)", count);
      } else if (errors & 0x02) {
        log(kLogData, "Over(%db)", count);
      } else {
        log(kLogData, "Framing(%db)", count);
      }
      // The reply is dropped and the search for ':' begins again under the same deadline. If no
      // good reply follows, the result is 40 instead of 37 and the port is not set up again.
      line_error = true;
      state = 0;
      continue;
    }
    int next = held;
    held = -1;
    if (next < 0) next = nSERIALleRX(s.port);
    if (next < 0) {
      idle_round(mark, deadline);
      continue;
    }
    const unsigned char b = static_cast<unsigned char>(next);
    switch (state) {
      case 0:
        if (b != ':') break;
        empty();
        store(b);
        if (number != 0) {
          s.block_counter = 0;
          s.byte_total = 0;
          deadline = now_s() + 45;
          state = 4;
        } else {
          state = 1;
        }
        break;
      case 1:
        // Such a reply has no check byte and its CR is not stored, unlike the others, whose count
        // includes both.
        if (b == kCr && header == kEsc) return ended();
        // Keeps one place free for the check byte, which state 2 stores without a test of its own:
        // at most 5119 bytes here, 5120 with it.
        if (count >= kReplySize - 1) {
          empty();
          return 46;
        }
        store(b);
        if (b == kCr) state = 2;
        break;
      case 2: {
        // The XOR covers everything from ':' to the CR: for 3A 52 0D the check byte must be 65.
        if (b != run) {
          log(kLogData, "BCC inv(%db)", count);
          empty();
          return 41;
        }
        store(b);
        line_start = count;
        if (log_on(kLogDump)) FPLOG_dump("Rx", buf, count);
        if (command == 'C' || command == 'F') {
          s.recovered = false;
          const int r = mapeia_erro();
          // After a recovery the nested resend has already read the reply and its text lines, so
          // going on here would wait for bytes already consumed.
          if (r != 0 || s.recovered) {
            s.recovered = false;
            return r;
          }
        }
        if (reading_flag == 0 && !(options & kOptReadingFile)) return ended();
        // The first byte of text may take 360 s; after that each byte allows 30 s more.
        deadline = now_s() + 360;
        state = 3;
        break;
      }
      case 3:
        if (b == kTextEnd) return ended();
        deadline = now_s() + 30;
        if (count >= kReplySize) {
          empty();
          return 46;
        }
        buf[count++] = b;
        if (b == kLf) {
          const unsigned char* line = buf + line_start;
          const int length = count - line_start;
          if (reading_flag && s.line_handler && s.line_handler(line, length) != 0) {
            empty();
            return 45;
          }
          // The file stays open for the lines of this reply: one open and
          // close per line costs a thousand times the writes.
          if (!s.reading_stream && (s.options & kOptReadingFile) && s.reading_file) {
            s.reading_stream = fs::open(s.reading_file, "at");
            if (!s.reading_stream) {
              empty();
              return 44;
            }
          }
          const int w = grava_linha_leitura(line, length);
          if (w != 0) {
            empty();
            return w;
          }
          // Lines reuse the space behind the reply, so the reply itself stays intact for its
          // readers.
          count = line_start;
        }
        break;
      case 4:
      case 5:
      case 6:
      case 7:
      case 8:
      case 9: {
        const unsigned char want = expected[state - 4];
        if (b != want) {
          empty();
          log(kLogData, "MFD:esperava %d, veio %d.", want, b);
          return 41;
        }
        store(b);
        ++state;
        break;
      }
      default: {  // 10: block data
        if (count >= kReplySize) {
          empty();
          return 46;
        }
        const unsigned char before = run;
        buf[count++] = b;
        run ^= b;
        // A block ends with a CR and the XOR of all bytes before the check byte. Data can contain
        // such a pair by chance, so silence on the line must confirm it; if another byte arrives,
        // it is held for the next round and the block goes on.
        if (count > 2 && buf[count - 2] == kCr && b == before) {
          const int more = byte_within_silence(s.port);
          if (more >= 0) {
            held = more;
            break;
          }
          if (grava_bloco(buf, count, first_block) != 0) {
            empty();
            return 45;
          }
          first_block = false;
          // Acknowledged only once the file and the host's hook have accepted the block.
          if (transmite_byte(kAck) != 0) {
            log(kLogData, "MFD,ACK falhou.");
            empty();
            return 41;
          }
          // A block of at most 6 bytes, CR and check byte included, is the last. The first block
          // cannot end the transfer this way, as its count already includes the seven opening
          // bytes.
          if (count <= 6) return ended();
          empty();
          deadline = now_s() + 15;
        }
        break;
      }
    }
  }
}

}  // namespace

int le_resposta(unsigned char command, uint8_t reading_flag, unsigned options,
                unsigned char header) {
  State& s = st();
  // A nested exchange (the resend of a recovery) keeps its own stream.
  std::FILE* outer = s.reading_stream;
  s.reading_stream = nullptr;
  int r = guarded(kNoBuffers,
                  [&] { return le_resposta_corpo(command, reading_flag, options, header); });
  if (s.reading_stream) {
    // A failed close turns a success into 45 but does not hide an earlier failure.
    if (std::fclose(s.reading_stream) != 0 && r == 0) r = 45;
    s.reading_stream = nullptr;
  }
  s.reading_stream = outer;
  return r;
}

}  // namespace fpdr
