// The lowest layer: serial set-up, the frame, sending with retries, reading
// one answer (streams included) and mapping the status bytes.
#include <cerrno>
#include <cstdio>

#include "driver.hpp"
#include "vorn/fplog.h"
#include "vorn/memcap.h"
#include "vorn/plat/fs.hpp"
#include "vorn/drv/common.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/serialport.h"

namespace fpbm {

namespace fs = vorn::plat::fs;

int64_t now_s() { return vorn::plat::time::mono_ms() / 1000; }

// Bytes one round of the answer loop takes at most: the receive ring.
constexpr int kRoundBytes = 512;

void idle_round(uint32_t mark) {
  FPCOMMON_escalador();
  vorn::drv::idle_wait(mark);
}

// ---------------------------------------------------------------------------
// Buffers, grown through the capped allocator and never shrunk.

namespace {

bool grow(Buffer& b, int need) {
  if (b.data && b.capacity >= need) return true;
  void* p = b.data;
  MEMCAP_libera(&p);
  b.data = nullptr;
  b.capacity = 0;
  void* fresh = nullptr;
  if (!MEMCAP_alocou(&fresh, static_cast<uint32_t>(need)) || !fresh) return false;
  b.data = static_cast<unsigned char*>(fresh);
  b.capacity = need;
  return true;
}

void release(Buffer& b) {
  void* p = b.data;
  MEMCAP_libera(&p);
  b.data = nullptr;
  b.capacity = 0;
}

}  // namespace

bool ensure_buffers(int param_count, int expected) {
  State& s = st();
  const int params = param_count > 35 ? param_count : 35;
  const int frame = param_count + 9 > 44 ? param_count + 9 : 44;
  // Room for one byte past the expected answer and the NUL of a line.
  const int reply = (expected > 50 ? expected : 50) + 8;
  if (!grow(s.params, params) || !grow(s.frame, frame) || !grow(s.reply, reply)) {
    free_buffers();
    return false;
  }
  protocol_buffer() = s.reply.data;
  return true;
}

void free_buffers() {
  State& s = st();
  release(s.params);
  release(s.frame);
  release(s.reply);
  protocol_buffer() = nullptr;
  reply_length() = 0;
  s.have_command = false;
}

// ---------------------------------------------------------------------------
// Port.

void configura_serial() {
  State& s = st();
  // One stop bit, no parity, 8 data bits whatever fpcommon's parity says.
  vorn::drv::configura_serial(&s.port_configured, &s.port, 1, 0);
}

void release_port() {
  State& s = st();
  if (s.port_configured) nSERIALfecha_serial(s.port);
  s.port_configured = false;
}

// ---------------------------------------------------------------------------
// Frame.

int frame_length(int command, int count) { return 3 + 1 + (command > 255 ? 2 : 1) + count + 2; }

int monta_quadro(unsigned char* frame, int command, const unsigned char* params, int count) {
  int n = 0;
  frame[n++] = kStx;
  const int total = frame_length(command, count);
  frame[n++] = static_cast<unsigned char>((total - 3) & 0xFF);
  frame[n++] = static_cast<unsigned char>(((total - 3) >> 8) & 0xFF);
  const int body = n;
  frame[n++] = extended() ? kFs : kEsc;
  if (command > 255) frame[n++] = static_cast<unsigned char>((command >> 8) & 0xFF);
  frame[n++] = static_cast<unsigned char>(command & 0xFF);
  if (count > 0) std::memcpy(frame + n, params, static_cast<std::size_t>(count));
  n += count;
  unsigned sum = 0;
  for (int i = body; i < n; ++i) sum += frame[i];
  frame[n++] = static_cast<unsigned char>(sum & 0xFF);
  frame[n++] = static_cast<unsigned char>((sum >> 8) & 0xFF);
  return n;
}

// ---------------------------------------------------------------------------
// Sending.

int transmite_comando(const unsigned char* frame, int length) {
  State& s = st();
  int result = 0;
  int tries = 0;
  while (tries < 3) {
    ++tries;
    if (tries > 1) log(kLogTrace, "iniciando tent.%d", tries);
    configura_serial();
    reply_length() = 0;
    retained_length() = 0;
    nSERIALiniciaRX(s.port);
    bool sent = true;
    for (int i = 0; i < length && sent; ++i) {
      const int64_t start = now_s();
      for (;;) {
        const uint32_t mark = vorn::drv::round_mark();
        const int r = nSERIALtransm(s.port, frame[i]);
        if (r == 0) break;
        if (r != 1) {
          result = 36;
          sent = false;
          break;
        }
        SERIALPORT_escalador();
        FPCOMMON_escalador();
        if (now_s() > start + 60) {
          result = 37;
          sent = false;
          break;
        }
        vorn::drv::idle_wait(mark);  // the writer thread signals room
      }
    }
    if (!sent) break;  // a sending failure ends the exchange at once
    const int64_t start = now_s();
    bool drained = true;
    for (;;) {
      const uint32_t mark = vorn::drv::round_mark();
      if (nSERIALstatusTX(s.port) == 0) break;
      SERIALPORT_escalador();
      FPCOMMON_escalador();
      if (now_s() > start + 5) {
        drained = false;
        break;
      }
      vorn::drv::idle_wait(mark);
    }
    if (!drained) {
      s.port_configured = false;
      result = 37;
      break;
    }
    result = le_resposta();
    if (result != 36) break;
  }
  if (result == 0) result = mapeia_status();
  if (result != 0) log(kLogTrace, "tent.%d#%d[%d]", tries, result, ultima_falha());
  return result;
}

// ---------------------------------------------------------------------------
// Streams.

namespace {

constexpr int kStatusBytes = 3;  // ACK ST1 ST2: collecting starts after them

int call_chars(const char* text) {
  const HostOutput& h = st().host;
  if (!h.chars) return 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (h.chars(*p) != 0) return 45;
  }
  return 0;
}

int append_block(const unsigned char* bytes, int n) {
  const char* name = st().stream_file;
  if (!name || n <= 0) return 45;
  fs::File f(fs::open(name, "at"));
  if (!f) return 44;
  if (std::fwrite(bytes, 1, static_cast<std::size_t>(n), f.get()) != static_cast<std::size_t>(n))
    return 45;
  if (std::fclose(f.release()) != 0) return 45;
  return 0;
}

}  // namespace

void set_host_output(ECFIF_saida_leitura chars, ECFIF_saida_leitura_linha lines) {
  HostOutput& h = st().host;
  h.active = true;
  h.chars = chars;
  h.lines = lines;
  h.line_count = 0;
}

void clear_host_output() { st().host = HostOutput{}; }

int handle_line(char* line) {
  HostOutput& h = st().host;
  if (static_cast<unsigned char>(line[0]) == kEtx) return call_chars("\nFim da leitura da MF.\n");
  for (unsigned char* p = reinterpret_cast<unsigned char*>(line); *p; ++p) {
    switch (*p) {
      case 0xAB:
        *p = 'A';
        break;
      case 0xB1:
      case 0xB2:
        *p = 'O';
        break;
      case 0xB5:
        *p = 'C';
        break;
      default:
        break;
    }
  }
  if (call_chars(line) != 0) return 45;
  if (h.lines) {
    char text[32];
    std::snprintf(text, sizeof text, "Linhas:%9ld", h.line_count);
    if (h.lines(text) != 0) return 45;
  }
  ++h.line_count;
  return 0;
}

// ---------------------------------------------------------------------------
// Reading one answer.

int le_resposta() {
  State& s = st();
  s.ext_status = 0;
  configura_serial();
  unsigned char* buf = s.reply.data;
  const int cap = s.reply.capacity;
  const bool ext = extended();
  const bool data_first = (s.flags & (kDataFirst | kRest7s)) != 0;
  const bool stream = (s.flags & kStream) != 0;
  const bool to_file = (s.flags & (kStreamMf | kStreamLx)) != 0;
  // Stream data starts after ACK ST1 ST2, and with the extended protocol
  // after the status word too, which is taken as for every other command.
  const int stream_from = ext ? 6 : 4;
  // A file block is written when the expected length is stored.
  const int block_at = s.expected - (ext ? 2 : 0);
  int64_t deadline = now_s() + 30;
  // A stream byte renews the inactivity limit. The clock is read once for
  // the bytes one round takes together, and before a line or block goes out
  // (the host may take its time with it).
  bool renew = false;
  auto renew_deadline = [&] {
    if (!renew) return;
    deadline = now_s() + 30;
    renew = false;
  };
  int received = 0;
  int stored = 0;
  bool line_error = false;
  auto restart = [&] {
    received = 0;
    stored = 0;
  };
  // One byte of the answer: kMore, or the exchange's result.
  constexpr int kMore = -1;
  auto take = [&](int b) -> int {
    if (!stream && stored > s.expected) restart();
    if (stored >= cap) restart();  // never past the buffer
    buf[stored++] = static_cast<unsigned char>(b);
    ++received;
    bool done = false;
    if (received == 1) {
      if (b == kAck) return kMore;
      if (b == kNak) {
        buf[0] = 0;
        return 36;
      }
      restart();  // leading noise
      return kMore;
    }
    if (received == 2) return kMore;
    if (received == 3) {
      if (ext) return kMore;
      if (data_first) {
        if (stored >= s.expected) {
          done = true;
        } else {
          deadline = now_s() + 7;
          renew = false;
        }
      } else if (buf[2] & 0x01) {
        done = true;  // the command failed: no data follows
      } else if (!stream && stored >= s.expected) {
        done = true;
      } else {
        deadline = now_s() + 30;
        renew = false;
      }
    } else if (stream && !(ext && received < stream_from)) {
      renew = true;  // inactivity: renewed at every byte
      if (b == kEtx) {
        renew_deadline();
        int r = 0;
        if (s.host.active) {
          buf[stored - 1] = '\0';
          if (stored - 1 > kStatusBytes)
            r = handle_line(reinterpret_cast<char*>(buf + kStatusBytes));
          if (r == 0) {
            char etx[2] = {static_cast<char>(kEtx), '\0'};
            r = handle_line(etx);
          }
        } else if (to_file && stored - 1 > kStatusBytes) {
          r = append_block(buf + kStatusBytes, stored - 1 - kStatusBytes);
        }
        stored = kStatusBytes;
        if (r != 0) return r;
        done = true;
      } else if (s.host.active) {
        if (b == '\n' || stored >= cap - 1) {
          renew_deadline();
          // A line, or as much of a long one as the buffer holds.
          buf[stored] = '\0';
          const int r = handle_line(reinterpret_cast<char*>(buf + kStatusBytes));
          stored = kStatusBytes;
          if (r != 0) return r;
        }
      } else if (stored >= block_at || stored >= cap - 1) {
        renew_deadline();
        if (to_file) {
          const int r = append_block(buf + kStatusBytes, stored - kStatusBytes);
          if (r != 0) return r;
        }
        stored = kStatusBytes;  // neither file nor host: the bytes are dropped
      }
    } else if (ext) {
      if (data_first) {
        if (received >= s.expected) {
          done = true;
        } else {
          deadline = now_s() + 7;
          renew = false;
        }
      } else if (received == 4 || received == 5) {
        // The extended status word, not kept in the reply.
        --stored;
        if (received == 4) {
          s.ext_status = static_cast<uint16_t>(b);
        } else {
          s.ext_status = static_cast<uint16_t>(s.ext_status | (b << 8));
          if (buf[2] & 0x01) {
            done = true;
          } else if (!stream && received >= s.expected) {
            done = true;
          } else {
            deadline = now_s() + 30;
            renew = false;
          }
        }
      } else if (received >= s.expected) {
        done = true;
      }
    } else if (stored >= s.expected) {
      done = true;
    }
    if (!done) return kMore;

    if (ext && data_first && stored >= kStatusBytes + 2) {
      s.ext_status = static_cast<uint16_t>(buf[stored - 2] | (buf[stored - 1] << 8));
      stored -= 2;
    }
    reply_length() = stored;
    if (data_first && stored >= 3) {
      // Every answer reads ACK, ST1, ST2, data.
      const unsigned char st1 = buf[stored - 2];
      const unsigned char st2 = buf[stored - 1];
      std::memmove(buf + 3, buf + 1, static_cast<std::size_t>(stored - 3));
      buf[1] = st1;
      buf[2] = st2;
    }
    buf[stored] = '\0';
    if (s.flags & kRetain) {
      const int n = stored < kRetainedCapacity ? stored : kRetainedCapacity;
      if (stored <= retained_max()) {
        std::memcpy(retained(), buf, static_cast<std::size_t>(n));
        retained()[n] = '\0';
        retained_length() = n;
      }
    }
    return 0;
  };
  for (;;) {
    const uint32_t mark = vorn::drv::round_mark();
    SERIALPORT_escalador();
    if (now_s() > deadline) {
      if (log_on(kLogTrace)) {
        FPLOG_dump("timeout", buf, stored);
      } else {
        log(kLogData, "timeout,%d rec.", received);
      }
      if (line_error) return 40;
      s.port_configured = false;
      return 37;
    }
    // A round takes what the queue holds (one ring at most, so the deadline
    // is still checked), the line's errors looked at before every byte.
    int taken = 0;
    for (; taken < kRoundBytes; ++taken) {
      const int errors = nSERIALerro(s.port, 1);
      if (errors & 0x07) {
        log(kLogData,
            (errors & 1)   ? "parid,%d rec."
            : (errors & 2) ? "ovrun,%d rec."
                           : "framing,%d rec.",
            received);
        line_error = true;
        restart();
      }
      const int b = nSERIALleRX(s.port);
      if (b < 0) break;
      const int r = take(b);
      if (r != kMore) return r;
    }
    renew_deadline();
    if (taken == 0) idle_round(mark);
  }
}

// ---------------------------------------------------------------------------
// Status mapping.

namespace {

struct ExtRow {
  int word;
  int result;
};
constexpr ExtRow kExtRows[] = {{8, 1}, {101, 1}, {12, 39}, {13, 39}, {63, 16}, {70, 2}, {11, 11}};

struct BitRow {
  int byte;  // 1 ST1, 2 ST2
  unsigned mask;
  int result;
};
constexpr BitRow kBitRows[] = {
    {2, 0x02, 9},  {2, 0x40, 5}, {2, 0x20, 20}, {1, 0x20, 1},  {1, 0x10, 12}, {1, 0x80, 11},
    {1, 0x04, 15}, {1, 0x01, 2}, {2, 0x80, 2},  {1, 0x08, 15}, {2, 0x04, 1},  {1, 0x40, 11},
};

}  // namespace

int mapeia_status() {
  State& s = st();
  const unsigned char* buf = s.reply.data;
  if (!buf || reply_length() < 3) return 0;
  const unsigned char st1 = buf[1];
  const unsigned char st2 = buf[2];
  if (!(st2 & 0x01)) return 0;  // success whatever the other bits say
  int result = -1;
  if (s.ext_status == 66) {
    ultima_falha() = 1;
    result = 0;
  } else if (s.ext_status != 0) {
    for (const auto& r : kExtRows) {
      if (r.word == s.ext_status) {
        result = r.result;
        break;
      }
    }
    if (result >= 0) ultima_falha() = result;
  }
  if (result < 0) {
    for (const auto& r : kBitRows) {
      const unsigned char v = r.byte == 1 ? st1 : st2;
      if (v & r.mask) {
        result = r.result;
        break;
      }
    }
    if (result >= 0) {
      ultima_falha() = result;
    } else {
      result = 34;
      ultima_falha() = st2;
    }
  }
  log(kLogData, "%02X,%02X{%u}=>%d.", st1, st2, static_cast<unsigned>(s.ext_status), result);
  return result;
}

}  // namespace fpbm
