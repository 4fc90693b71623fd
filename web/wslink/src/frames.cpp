// Frames: the byte-at-a-time parsers of server and client connections,
// masking, and framing outgoing data in place.
#include <cstring>

#include "internal.hpp"
#include "vorn/plat/random.hpp"
#include "vorn/webdigest.hpp"

namespace vorn::wslink {

namespace {

// Frame parser states.
enum : uint8_t {
  kStart = 0,
  kV0AfterFF = 1,
  kV0Text = 3,
  kKey1 = 4,
  kKey3 = 6,
  kHeader = 7,
  kLength = 8,
  kLen16a = 9,
  kLen16b = 10,
  kLen64First = 11,
  kLen64Ignored = 12,
  kLen64Low = 15,
  kLen64Last = 18,
  kMaskKey0 = 19,
  kMaskKey3 = 22,
  kPayload = 23
};

// Opcodes of versions 4 to 6 on the wire, as RFC 6455 numbers; -1 invalid.
constexpr int kOldOpcodes[16] = {0, 8, 9, 10, 1, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// Works in both directions, since XOR is its own inverse: the server parser undoes a client's mask
// with it and send_frame applies one. Each masked byte advances mask_position, so bytes must pass
// through once and in order.
unsigned char unmask(Connection* c, unsigned char b) {
  switch (c->mask_kind) {
    case kMaskV4: {
      const unsigned char r = b ^ c->v4_mask[c->mask_position];
      // The version 4 mask is a 20-byte SHA-1 digest, so the position wraps after 19.
      c->mask_position = static_cast<uint8_t>((c->mask_position + 1) % 20);
      return r;
    }
    case kMaskFour:
      // The position may run past 3 because only its low two bits count: position 5 uses key byte
      // 1.
      return b ^ c->frame_key[c->mask_position++ & 3];
    default:
      return b;
  }
}

void deliver_chunk(Connection* c, bool server) {
  unsigned char* data = c->rx();
  const std::size_t n = c->rx_length;
  if (server) {
    // The terminator lies outside the reported length. A chunk can be a full kRxSize bytes, so the
    // buffer needs one writable byte beyond that.
    data[n] = '\0';
    invoke(c->protocol, c, WSLINK_CALLBACK_RECEIVE, c->user, data, n);
  } else {
    invoke(c->protocol, c, WSLINK_CALLBACK_CLIENT_RECEIVE, c->user, data, n);
  }
}

// A chunk or a whole frame by its opcode; negative when the connection
// is to be closed.
int handle(Connection* c, bool server) {
  Context* ctx = c->ctx;
  int r = 0;
  switch (c->opcode) {
    case 0:
    case 1:
    case 2:
      deliver_chunk(c, server);
      break;
    case 8:
      if (server) {
        log(ctx, 3, "server sees client close packet.");
      } else {
        log(ctx, 3, "client sees server close packet len=%d.", static_cast<int>(c->rx_length));
      }
      // The echo has to go out before the state changes, because send_frame refuses a connection
      // that is not kEstablished.
      send_frame(c, c->rx(), c->rx_length, WSLINK_WRITE_CLOSE);
      c->state = kCloseReturned;
      r = -1;
      break;
    case 9:
      if (server) {
        send_frame(c, c->rx(), c->rx_length, WSLINK_WRITE_PONG);
      } else {
        // The pong is masked in place, so it goes out of a copy and the
        // application still gets the ping's own bytes.
        unsigned char copy[kRxFront + 128 + kRxBack];
        const std::size_t n = c->rx_length < 128 ? c->rx_length : 128;
        std::memcpy(copy + kRxFront, c->rx(), n);
        send_frame(c, copy + kRxFront, n, WSLINK_WRITE_PONG);
        deliver_chunk(c, false);
      }
      break;
    case 10:
      // Balances the increment send_frame makes for a ping.
      --c->pings;
      if (!server) {
        invoke(c->protocol, c, WSLINK_CALLBACK_CLIENT_RECEIVE_PONG, c->user, c->rx(), c->rx_length);
      }
      break;
    default:
      log(ctx, 3, "Unhandled extended opcode 0x%x - ignoring frame.", c->opcode);
      break;
  }
  // Reset for chunks and whole frames alike, so the next byte is stored at the front of the buffer
  // again.
  c->rx_length = 0;
  return r;
}

// After the last length byte: the key of a masked frame, the payload, or,
// for an empty unmasked frame, the frame itself.
int end_of_length(Connection* c, bool server) {
  if (c->frame_masked) {
    c->frame_state = kMaskKey0;
    return 0;
  }
  // No payload byte will follow to trigger handle. Entering kPayload here would take the next
  // frame's first byte as payload and count remaining down from zero.
  if (c->remaining == 0) {
    c->frame_state = kStart;
    return handle(c, server);
  }
  c->frame_state = kPayload;
  return 0;
}

int header_byte(Connection* c, unsigned char b, bool server) {
  if (server && c->version < 7) b = unmask(c, b);
  if (server && (b & 0x70)) {
    log(c->ctx, 3, "Frame has unknown extension bits set 1 %02X.", b);
  }
  if (c->version >= 7) {
    c->opcode = b & 0x0F;
  } else {
    // Later code sees only RFC numbers: a version 5 header byte 0x84 has wire opcode 4, stored as
    // 1 (text), with the top bit giving final = 1.
    const int op = kOldOpcodes[b & 0x0F];
    if (op < 0) {
      if (!server) log(c->ctx, 3, "reserved opcodes not usable pre v7 protocol.");
      return -1;
    }
    c->opcode = static_cast<uint8_t>(op);
  }
  c->final = b >> 7;
  c->frame_state = kLength;
  return 0;
}

// Consumes one byte and keeps its progress in the connection, so a frame may be split anywhere
// between reads. A negative result means the connection is to be closed.
int frame_byte(Connection* c, unsigned char b, bool server) {
  const uint8_t st = c->frame_state;
  if (c->version == 0) {
    switch (st) {
      case kStart:
        if (b == 0xFF) {
          c->frame_state = kV0AfterFF;
        } else if (b == 0x00) {
          c->frame_state = kV0Text;
          c->rx_length = 0;
        }
        return 0;
      case kV0AfterFF:
        // FF 00 is the closing handshake of version 0. It is answered with the same two bytes,
        // then the connection ends.
        if (b == 0x00) {
          static const unsigned char kBye[2] = {0xFF, 0x00};
          send_all(c, kBye, sizeof kBye);
          return -1;
        }
        return 0;
      case kV0Text:
        // 0xFF never occurs in valid UTF-8, so it can mark the end of the text without a length
        // field.
        if (b == 0xFF) {
          c->opcode = 1;
          deliver_chunk(c, server);
          c->rx_length = 0;
          c->frame_state = kStart;
          return 0;
        }
        c->rx()[c->rx_length++] = b;
        // Long text is delivered in pieces. Text of exactly kRxSize bytes gives two deliveries,
        // the second one empty, when its 0xFF arrives.
        if (c->rx_length == kRxSize) {
          deliver_chunk(c, server);
          c->rx_length = 0;
        }
        return 0;
      default:
        c->frame_state = kStart;
        return 0;
    }
  }
  const bool old = c->version < 7;
  switch (st) {
    case kStart:
      c->frame_masked = 0;
      if (c->version < 4) return 0;
      // Clients before version 7 send the key ahead of the header, so the first byte of a frame is
      // key byte 0.
      if (server && old) {
        c->frame_key[0] = b;
        c->all_zero_key = b == 0;
        c->frame_state = kKey1;
        return 0;
      }
      // Starts as if the key were zero; the key states clear it on the first nonzero byte. A frame
      // without a key therefore keeps the value 1.
      c->all_zero_key = 1;
      return header_byte(c, b, server);
    case kKey1:
    case kKey1 + 1:
    case kKey3:
      c->frame_key[st - kKey1 + 1] = b;
      if (b) c->all_zero_key = 0;
      if (st == kKey3) {
        // The mask is derived from all four key bytes, so it must be built after the last one and
        // before the header byte is unmasked.
        if (c->version == 4 && !(c->ctx->options & WSLINK_OPCAO_SEM_MASCARA)) make_v4_mask(c);
        // In these versions the mask also covers header and length, so it starts here and simply
        // runs on into the payload.
        c->mask_position = 0;
        c->frame_state = kHeader;
      } else {
        c->frame_state = static_cast<uint8_t>(st + 1);
      }
      return 0;
    case kHeader:
      return header_byte(c, b, server);
    case kLength: {
      if (server && old) b = unmask(c, b);
      // Old versions have no mask bit in the length byte. Refusing it also keeps end_of_length
      // from waiting for a second key.
      if (old && (b & 0x80)) return -1;
      c->frame_masked = b >> 7;
      const unsigned len = b & 0x7F;
      if (len == 126 || len == 127) {
        // The opcode is already in RFC numbering, where bit 3 marks control frames; these may
        // carry at most 125 bytes.
        if (c->opcode & 8) {
          log(c->ctx, 3, "Control frame asking for extended length is illegal.");
          return -1;
        }
        c->frame_state = len == 126 ? kLen16a : kLen64First;
        return 0;
      }
      c->remaining = len;
      return end_of_length(c, server);
    }
    case kLen16a:
      if (server && old) b = unmask(c, b);
      // High byte first: 01 then 2C gives 256 + 44 = 300.
      c->remaining = static_cast<uint32_t>(b) << 8;
      c->frame_state = kLen16b;
      return 0;
    case kLen16b:
      if (server && old) b = unmask(c, b);
      c->remaining |= b;
      return end_of_length(c, server);
    default:
      break;
  }
  if (st >= kLen64First && st <= kLen64Last) {
    if (server && old) b = unmask(c, b);
    // The upper half of a 64-bit length must be zero: longer frames are
    // refused rather than misread.
    if (st < kLen64Low) {
      if (b != 0) return -1;
      // The low four bytes are shifted into remaining, so it must not hold a leftover from an
      // earlier frame.
      if (st == kLen64First) c->remaining = 0;
      c->frame_state = static_cast<uint8_t>(st + 1);
      return 0;
    }
    // The bytes 00 01 00 00 build up to 65536.
    c->remaining = (c->remaining << 8) | b;
    if (st == kLen64Last) return end_of_length(c, server);
    c->frame_state = static_cast<uint8_t>(st + 1);
    return 0;
  }
  if (st >= kMaskKey0 && st <= kMaskKey3) {
    c->frame_key[st - kMaskKey0] = b;
    if (b) c->all_zero_key = 0;
    if (st < kMaskKey3) {
      c->frame_state = static_cast<uint8_t>(st + 1);
      return 0;
    }
    // From version 7 on only the payload is masked, so the mask starts at its first byte.
    c->mask_position = 0;
    if (c->remaining == 0) {
      c->frame_state = kStart;
      return handle(c, server);
    }
    c->frame_state = kPayload;
    return 0;
  }
  if (st == kPayload) {
    if (server) {
      // A zero key changes nothing under plain XOR and can be skipped. Version 4 is the exception,
      // as its mask is a digest that is not zero even for a zero key.
      if (!c->all_zero_key || c->version == 4) b = unmask(c, b);
    } else if (c->frame_masked) {
      b ^= c->frame_key[c->mask_position++ & 3];
    }
    c->rx()[c->rx_length++] = b;
    // Tested before the buffer size, so a frame of exactly kRxSize bytes is handled once, with no
    // empty chunk after it.
    if (--c->remaining == 0) {
      c->frame_state = kStart;
      return handle(c, server);
    }
    // Delivers a full buffer but stays in kPayload; handle empties the buffer and the rest of the
    // frame follows as further chunks.
    if (c->rx_length == kRxSize) return handle(c, server);
    return 0;
  }
  c->frame_state = kStart;
  return 0;
}

}  // namespace

int server_frame_byte(Connection* c, unsigned char b) noexcept { return frame_byte(c, b, true); }
int client_frame_byte(Connection* c, unsigned char b) noexcept { return frame_byte(c, b, false); }

// Hashes the 4-byte frame key followed by the 20-byte session hash. Must be called again whenever
// frame_key changes, or version 4 bytes are masked with the previous frame's mask.
void make_v4_mask(Connection* c) noexcept {
  unsigned char in[24];
  std::memcpy(in, c->frame_key, 4);
  std::memcpy(in + 4, c->session_hash, 20);
  unsigned char h[web::kSha1Size];
  if (web::sha1(in, sizeof in, h)) std::memcpy(c->v4_mask, h, sizeof h);
}

// Repeats after partial writes until everything is out. On false, some of the bytes may already
// have been sent, so the stream cannot be resumed at a frame boundary.
bool send_all(Connection* c, const void* p, std::size_t n) noexcept {
  const auto* b = static_cast<const unsigned char*>(p);
  while (n > 0) {
    const ssize_t k = plat::net::send_some(c->socket, b, n);
    if (k <= 0) return false;
    b += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

// Builds the frame around the caller's bytes without copying them. The memory before data must be
// writable: up to 10 bytes of header and 4 of key, plus 2 for a close status. Version 0 also
// writes one byte behind the payload. Masking overwrites the payload itself, so it cannot be
// reused afterwards.
int send_frame(Connection* c, unsigned char* data, std::size_t n, int protocol) noexcept {
  // The low four bits select the kind of write; the no-FIN and no-mask flags are tested on the
  // full value further down.
  const int proto = protocol & 0x0F;
  if (n == 0 && proto != WSLINK_WRITE_CLOSE) return 0;
  // Raw bytes without framing, handled ahead of the state check so they can be sent before the
  // connection is established.
  if (proto == WSLINK_WRITE_HTTP) {
    const bool ok = send_all(c, data, n);
    start_timer(c, 5, 120);
    return ok ? 0 : -1;
  }
  if (c->state != kEstablished) return -1;
  const bool masking = c->mode == kClient && c->mask_kind != kMaskNone;
  unsigned char* start = nullptr;
  std::size_t total = 0;
  if (c->version == 0) {
    // Version 0 can frame only text between 00 and FF, so "Hi" becomes 00 48 69 FF.
    if (proto == WSLINK_WRITE_BINARY || proto > WSLINK_WRITE_CONTINUATION) return -1;
    start = data - 1;
    start[0] = 0x00;
    data[n] = 0xFF;
    total = n + 2;
  } else {
    const bool old = c->version < 7;
    int opcode = 0;
    switch (proto) {
      case WSLINK_WRITE_TEXT:
        // The old numbers are the inverse of kOldOpcodes: text goes out as 4, which the parser
        // maps back to 1.
        opcode = old ? 4 : 1;
        break;
      case WSLINK_WRITE_BINARY:
        opcode = old ? 5 : 2;
        break;
      case WSLINK_WRITE_CLOSE:
        opcode = old ? 1 : 8;
        break;
      case WSLINK_WRITE_PING:
        opcode = old ? 2 : 9;
        ++c->pings;
        break;
      case WSLINK_WRITE_PONG:
        opcode = old ? 3 : 10;
        break;
      case WSLINK_WRITE_CONTINUATION:
        opcode = 0;
        break;
      default:
        return -1;
    }
    if (proto == WSLINK_WRITE_CLOSE) {
      if (c->version == 5) {
        // The letter needs a byte to stand in, so an empty close grows to length 1; otherwise it
        // replaces the first payload byte.
        if (n == 0) n = 1;
        data[0] = c->mode == kServing ? 'S' : 'C';
      } else if (c->version >= 6 && c->close_status != 0) {
        // The status goes in front of any reason text, high byte first: 1000 becomes 03 E8.
        data -= 2;
        data[0] = static_cast<unsigned char>(c->close_status >> 8);
        data[1] = static_cast<unsigned char>(c->close_status & 0xFF);
        n += 2;
      }
    }
    // From version 7 on the key sits between header and payload, so its four bytes are set aside
    // before the header is placed. Older versions put it ahead of the whole frame, which is done
    // after masking.
    const bool reserve_key = !old && masking;
    unsigned char* key_place = reserve_key ? data - 4 : nullptr;
    unsigned char* p = reserve_key ? data - 4 : data;
    const unsigned char mbit = reserve_key ? 0x80 : 0;
    const unsigned char first =
        static_cast<unsigned char>(opcode | ((protocol & WSLINK_WRITE_NO_FIN) ? 0 : 0x80));
    if (n < 126) {
      p -= 2;
      p[0] = first;
      p[1] = static_cast<unsigned char>(n) | mbit;
    } else if (n < 65536) {
      // A length of 300 is written as 126, 1, 44.
      p -= 4;
      p[0] = first;
      p[1] = 126 | mbit;
      p[2] = static_cast<unsigned char>(n >> 8);
      p[3] = static_cast<unsigned char>(n);
    } else {
      p -= 10;
      p[0] = first;
      p[1] = 127 | mbit;
      p[2] = p[3] = p[4] = p[5] = 0;
      p[6] = static_cast<unsigned char>(n >> 24);
      p[7] = static_cast<unsigned char>(n >> 16);
      p[8] = static_cast<unsigned char>(n >> 8);
      p[9] = static_cast<unsigned char>(n);
    }
    start = p;
    // Counts header, reserved key and payload: a masked 5-byte text in version 13 takes 2 + 4 + 5
    // = 11 bytes.
    total = static_cast<std::size_t>(data + n - p);
    dump(c->ctx, 30, "x_envia", start, total);
    if (c->mode == kClient && c->version >= 4) {
      if ((protocol & WSLINK_WRITE_CLIENT_NO_MASK) || c->mask_kind == kMaskNone) {
        // The receiver reads four key bytes before every old-style header, so they are sent even
        // when nothing is masked.
        if (old) {
          start -= 4;
          std::memset(start, 0, 4);
          total += 4;
        } else if (key_place) {
          // The mask bit is already set in the header, so a key must be present; zeros leave the
          // payload as it is.
          std::memset(key_place, 0, 4);
        }
      } else {
        // Each masked frame gets a new key. If no random bytes can be had, the call fails before
        // anything is sent.
        if (!plat::random::fill(c->frame_key, 4)) return -1;
        c->mask_position = 0;
        if (c->version == 4) make_v4_mask(c);
        if (old) {
          // Header and payload are masked together. The key is put in front only after the loop,
          // because it has to travel unmasked.
          for (std::size_t i = 0; i < total; ++i) start[i] = unmask(c, start[i]);
          start -= 4;
          std::memcpy(start, c->frame_key, 4);
          total += 4;
        } else {
          for (std::size_t i = 0; i < n; ++i) data[i] = unmask(c, data[i]);
          std::memcpy(key_place, c->frame_key, 4);
        }
      }
    }
    if (!send_all(c, start, total)) return -1;
    c->timer_kind = 0;
    return 0;
  }
  dump(c->ctx, 30, "x_envia", start, total);
  if (!send_all(c, start, total)) return -1;
  c->timer_kind = 0;
  return 0;
}

}  // namespace vorn::wslink

using vorn::wslink::Connection;

extern "C" {

// The caller's buffer is framed and masked in place, so it needs the writable room that send_frame
// describes. A null pointer is accepted only with length zero.
WSLINK_API int VR_STDCALL WSLINK_x_envia(WSLINK_CNX* cnx, unsigned char* dados, size_t tamanho,
                                         enum WSLINK_WRITE_PROTOCOL protocolo) {
  auto* c = reinterpret_cast<Connection*>(cnx);
  if (!c || (!dados && tamanho)) return -1;
  if (!dados) {
    // An empty close still needs room for its status.
    unsigned char frame[vorn::wslink::kRxFront + 2] = {};
    // Starting at kRxFront leaves room for header, key and status in front; the two bytes behind
    // take the version 5 letter or the closing FF of version 0.
    return vorn::wslink::send_frame(c, frame + vorn::wslink::kRxFront, 0, protocolo);
  }
  return vorn::wslink::send_frame(c, dados, tamanho, protocolo);
}

WSLINK_API int VR_STDCALL WSLINK_envia(WSLINK_CNX* cnx, unsigned char* dados, size_t tamanho,
                                       int protocolo) {
  // Bits above the low eight are dropped before the cast to the enum.
  return WSLINK_x_envia(cnx, dados, tamanho,
                        static_cast<enum WSLINK_WRITE_PROTOCOL>(protocolo & 0xFF));
}

}  // extern "C"
