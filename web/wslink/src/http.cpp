// Requests and replies read into header tokens, plain HTTP answers, and the
// opening handshakes of the four protocol generations.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "internal.hpp"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/fs.hpp"
#include "vorn/plat/mem.hpp"
#include "vorn/plat/random.hpp"
#include "vorn/webdigest.hpp"

namespace vorn::wslink {

namespace {

// Indexed by the WSI_TOKEN_ numbers, so the order here has to follow those constants.
// parse_header_byte compares the start of a line with these entries, ignoring case, so header
// names keep their colon and "GET " its space. The "\r\n" entry matches the blank line that ends
// the headers. "CORPO" is skipped in that search and serves as a label in the log.
constexpr const char* kTokenNames[WSI_TOKEN_COUNT] = {
    "GET ",
    "POST ",
    "CORPO",
    "Content-Length:",
    "Host:",
    "Connection:",
    "Sec-WebSocket-Key1:",
    "Sec-WebSocket-Key2:",
    "Sec-WebSocket-Protocol:",
    "Upgrade:",
    "Origin:",
    "Sec-WebSocket-Draft:",
    "\r\n",
    "Sec-WebSocket-Key:",
    "Sec-WebSocket-Version:",
    "Sec-WebSocket-Origin:",
    "Sec-WebSocket-Extensions:",
    "Sec-WebSocket-Accept:",
    "Sec-WebSocket-Nonce:",
    "HTTP/1.1 ",
};

// Both ends must append exactly this text to the key before hashing; a single changed character
// makes the two accept values differ and the opening fail.
constexpr char kAcceptSuffix[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// Hashed after the key and the nonce on both sides when the version is 4. The server and client
// code must share it, or their session hashes would not agree.
constexpr char kV4Suffix[] = "61AC5F19-FBBA-4540-B96F-6561F1AB40A8";
constexpr char kNoMemory[] = "!!! Pouca memoria !!!";

// Tests the length, not the pointer: a header that was sent with an empty value has a buffer but
// still counts as absent.
bool present(const Connection* c, int t) { return c->tokens[t].tamanho > 0; }
// Turns a missing buffer into an empty string, so callers can pass the result straight to strcmp,
// strncmp or a string append.
const char* text(const Connection* c, int t) {
  return c->tokens[t].texto ? c->tokens[t].texto : "";
}

// Does nothing when the token already has a buffer, so text collected earlier survives a second
// call. A new buffer starts at 256 bytes, holding an empty string.
bool make_buffer(WSLINK_TOKEN& t) {
  if (t.texto) return true;
  t.texto = static_cast<char*>(plat::mem::alloc(256));
  if (!t.texto) return false;
  t.texto[0] = '\0';
  t.capacidade = 256;
  t.tamanho = 0;
  return true;
}

// Appends one byte, growing by 1024 when fewer than 2 bytes are left; false
// when the buffer cannot grow (or would pass `cap`).
bool put(WSLINK_TOKEN& t, unsigned char b, int cap) {
  if (!make_buffer(t)) return false;
  // Two bytes are needed, one for the new character and one for the terminator. With 256 bytes,
  // the value can reach 255 characters; the next byte makes a header buffer 1280 bytes and a body
  // buffer 512.
  if (t.capacidade - t.tamanho < 2) {
    // Header values grow by 1024 bytes; the body doubles, so a large body is
    // not copied over and over.
    int bigger = cap == kMaxBody ? t.capacidade * 2 : t.capacidade + 1024;
    // Growth is cut to the limit plus two bytes. Once the buffer has that size, the next test
    // finds no gain and refuses the byte, which is how the limit takes effect.
    if (bigger > cap + 2) bigger = cap + 2;
    if (bigger <= t.capacidade) return false;
    // The result goes into a separate pointer first, so a failed resize does not overwrite texto
    // with null.
    void* p = plat::mem::resize(t.texto, static_cast<std::size_t>(bigger));
    if (!p) return false;
    t.texto = static_cast<char*>(p);
    t.capacidade = bigger;
  }
  t.texto[t.tamanho++] = static_cast<char>(b);
  t.texto[t.tamanho] = '\0';
  return true;
}

// Replaces a value that could not grow with a fixed marker. It needs an existing buffer; the
// smallest is 256 bytes and the marker takes 22 with its terminator, so no size check is made.
void no_memory(WSLINK_TOKEN& t) {
  std::memcpy(t.texto, kNoMemory, sizeof kNoMemory);
  t.tamanho = static_cast<int>(sizeof kNoMemory - 1);
}

// Also true while the reply to our own handshake is awaited, because it excludes just the serving
// mode. The parser depends on this to expect a 16-byte challenge answer during that wait.
bool is_client(const Connection* c) { return c->mode != kServing; }

// Without a version header the result is 0, which leads upgrade_request to the oldest handshake,
// the one with two numbered keys.
int version_token(const Connection* c) {
  return present(c, WSI_TOKEN_VERSION) ? plat::strtol32(text(c, WSI_TOKEN_VERSION)) : 0;
}

void* zeroed(std::size_t n) {
  if (n == 0) return nullptr;
  void* p = plat::mem::alloc(n);
  if (p) std::memset(p, 0, n);
  return p;
}

bool random_bytes(void* p, std::size_t n) { return plat::random::fill(p, n); }

// Bits and small numbers drawn from the platform's random source.
class RandomBits {
 public:
  // Hands out a 32-bit word one bit at a time, lowest first, and asks the random source again
  // after 32 calls. draft76_key uses these bits as yes-or-no choices when placing characters.
  unsigned bit() {
    if (left_ == 0) {
      if (!random_bytes(&bits_, sizeof bits_)) bits_ = 0;
      left_ = 32;
    }
    const unsigned b = bits_ & 1u;
    bits_ >>= 1;
    --left_;
    return b;
  }
  uint32_t u32() {
    uint32_t v = 0;
    if (!random_bytes(&v, sizeof v)) v = 0;
    return v;
  }
  unsigned u8() { return u32() & 0xFFu; }
  unsigned u16() { return u32() & 0xFFFFu; }

 private:
  uint32_t bits_ = 0;
  int left_ = 0;
};

// Writes the highest byte first whatever the machine's own order: 0x01020304 becomes 01 02 03 04.
// Both ends hash these bytes, so the order is part of the protocol.
void put_be32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

// Builds the 16 bytes to hash as first number, second number, then the 8 raw key bytes. The server
// sends the digest and the client computes the same one in advance to compare, so this layout
// serves both roles.
bool draft76_answer(uint32_t n1, uint32_t n2, const unsigned char* key8, unsigned char (&out)[16]) {
  unsigned char in[16];
  put_be32(in, n1);
  put_be32(in + 4, n2);
  std::memcpy(in + 8, key8, 8);
  return web::md5(in, sizeof in, out);
}

// The draft-76 key text for a number: spaces x number in decimal, with
// 1 to 12 characters from "!" to "/" and then the spaces inserted at random
// places after the first character and before the last.
std::string draft76_key(RandomBits& rnd, uint32_t* number) {
  const uint32_t spaces = rnd.u8() % 12 + 1;
  // Bounding the number this way keeps its product with the space count within 32 bits. With 12
  // spaces the limit is 357913941, so the largest number is 357913940 and the product 4294967280.
  const uint32_t limit = 4294967295u / spaces;
  *number = rnd.u32() % limit;
  // With 3 spaces and the number 1000 the digits are "3000". The receiver counts the spaces and
  // divides, getting 1000 back.
  std::string key = std::to_string(static_cast<uint64_t>(spaces) * *number);
  // Each walk starts after the first character, may step over the next one
  // while characters remain after it, inserts and moves past the insertion.
  auto walk = [&](unsigned count, auto make) {
    // Starting at 1 keeps a digit in front. The header parser drops spaces before a value, so a
    // leading space would be lost and the receiver's division would use the wrong count.
    std::size_t pos = 1;
    for (unsigned i = 0; i < count; ++i) {
      if (pos + 1 < key.size() && rnd.bit()) ++pos;
      if (pos > key.size()) pos = key.size();
      key.insert(pos, 1, make());
      ++pos;
    }
  };
  // The codes run from 33 to 47, a range with neither digits nor the space. These fillers
  // therefore change neither the number nor the space count that interpret_key reads.
  walk(rnd.u8() % 12 + 1, [&] { return static_cast<char>(33 + rnd.u16() % 15); });
  // Exactly as many spaces as the factor used above must go in, since their count is the divisor
  // on the other side.
  walk(spaces, [] { return ' '; });
  return key;
}

// The file is looked for once per process and the answer kept, so creating or deleting it later
// has no effect until a restart. call_once makes the first lookup happen a single time even when
// several threads arrive together.
bool cab0_exists() {
  static std::once_flag once;
  static bool exists = false;
  std::call_once(once, [] { exists = plat::fs::exists("VSRVHTTP_CAB0.TXT"); });
  return exists;
}

// Returns complete lines ending in CRLF but not the blank line that closes the headers; callers
// add that themselves. With neither an origin nor a POST path the result is empty, so it can be
// joined in without a test.
std::string cors_lines(const Connection* c) {
  std::string s;
  if (!present(c, WSI_TOKEN_ORIGIN) && !c->tokens[WSI_TOKEN_POST_URI].texto) return s;
  s = "Access-Control-Allow-Credentials: true\r\n";
  if (present(c, WSI_TOKEN_ORIGIN)) {
    s += "Access-Control-Allow-Origin: ";
    s += text(c, WSI_TOKEN_ORIGIN);
    s += "\r\n";
  } else if (cab0_exists()) {
    s += "Access-Control-Allow-Origin: *\r\n";
  }
  return s;
}

// Turns send_frame's zero for success into true. The cast is there because send_frame takes a
// non-const pointer.
bool send_raw(Connection* c, const void* p, std::size_t n) {
  return send_frame(c, static_cast<unsigned char*>(const_cast<void*>(p)), n, WSLINK_WRITE_HTTP) ==
         0;
}

// The result already ends with the blank line, so the body bytes must follow directly and nothing
// more can be added to the headers. The length given here has to be the number of body bytes sent
// afterwards.
std::string ok_header(const Connection* c, const char* type, unsigned long length) {
  char tail[512];
  std::snprintf(tail, sizeof tail, "Content-Type: %s\r\nContent-Length: %lu\r\n\r\n",
                type ? type : "", length);
  return std::string("HTTP/1.0 200 OK\r\nServer: WSLINK\r\n") + cors_lines(c) + tail;
}

void log_tokens(Connection* c) {
  Context* ctx = c->ctx;
  for (int i = 0; i < WSI_TOKEN_COUNT; ++i) {
    const WSLINK_TOKEN& t = c->tokens[i];
    if (!t.texto) continue;
    // This token's name is itself a line break, so it is printed in escaped form; its value, which
    // can be raw key bytes, is left out.
    if (i == WSI_TOKEN_CHALLENGE) {
      log(ctx, 1, "%2d:\"\\r\\n\".", i);
    } else if (t.tamanho == 0) {
      log(ctx, 1, "%2d:\"%s\".", i, kTokenNames[i]);
    } else if (t.tamanho < 113) {
      log(ctx, 1, "%2d:\"%s %*.*s\".", i, kTokenNames[i], t.tamanho, t.tamanho, t.texto);
    } else {
      dump(ctx, 1, kTokenNames[i], t.texto, static_cast<std::size_t>(t.tamanho), 1);
    }
  }
}

// Plain requests go to the first protocol entry, whatever the others are. A failing callback is
// logged but does not end the connection: the result is 0, and the state and tokens are reset for
// the next request.
int plain_request(Connection* c) {
  Context* ctx = c->ctx;
  log_tokens(c);
  const WSLINK_PROTOCOLO* p0 = &ctx->protocols[0];
  if (p0->callback) {
    if (c->tokens[WSI_TOKEN_GET_URI].texto) {
      if (invoke(p0, c, WSLINK_CALLBACK_HTTP, c->user, c->tokens[WSI_TOKEN_GET_URI].texto, 0)) {
        log(ctx, 1, "Callback HTTP GET falhou.");
      }
    } else if (c->tokens[WSI_TOKEN_POST_URI].texto) {
      const WSLINK_TOKEN& path = c->tokens[WSI_TOKEN_POST_URI];
      const WSLINK_TOKEN& body = c->tokens[WSI_TOKEN_BODY];
      int r = 0;
      if (body.tamanho > 0) {
        // Path and body are joined with a question mark, so a POST looks to the callback like a
        // GET with a query. Path "/a" and body "x=1" give "/a?x=1" and a length of 6.
        const std::size_t n =
            static_cast<std::size_t>(path.tamanho) + 1 + static_cast<std::size_t>(body.tamanho);
        char* all = static_cast<char*>(plat::mem::alloc(n + 100));
        if (!all) {
          log(ctx, 1, "Falha ao alocar %lu bytes para callback HTTP POST.",
              static_cast<unsigned long>(n + 100));
        } else {
          std::memcpy(all, path.texto, static_cast<std::size_t>(path.tamanho));
          all[path.tamanho] = '?';
          std::memcpy(all + path.tamanho + 1, body.texto, static_cast<std::size_t>(body.tamanho));
          all[n] = '\0';
          // The joined text is released right after this call, so a callback that needs it later
          // must make its own copy.
          r = invoke(p0, c, WSLINK_CALLBACK_HTTP, c->user, all, n);
          plat::mem::release(all);
        }
      } else {
        // With no body the path is passed alone and the length argument is 0, not the length of
        // the path.
        r = invoke(p0, c, WSLINK_CALLBACK_HTTP, c->user, path.texto, 0);
      }
      if (r) log(ctx, 1, "Callback HTTP POST falhou.");
    } else {
      log(ctx, 1, "HTTP diferente de GET e de POST.");
    }
  }
  // Going back to this state makes dispatch treat the next bytes as the start of a new request. It
  // also tells dispatch's loop that the request was a plain one, so it may keep reading the same
  // chunk.
  c->state = kHttp;
  clear_tokens(c);
  return 0;
}

// Opens the oldest generation. Both numbered keys, the origin, the host and at least 8 raw bytes
// after the headers are required, because the answer is built from them.
int handshake_00(Connection* c) {
  Context* ctx = c->ctx;
  if (!present(c, WSI_TOKEN_ORIGIN) || !present(c, WSI_TOKEN_HOST) ||
      c->tokens[WSI_TOKEN_CHALLENGE].tamanho < 8 || !present(c, WSI_TOKEN_KEY1) ||
      !present(c, WSI_TOKEN_KEY2)) {
    return -1;
  }
  // Memory for the application is made once per connection, filled with zeros, and before the
  // callback below receives it. A protocol that declares size 0 gets no block.
  if (c->protocol->tam_usuario && !c->user) {
    c->user = zeroed(c->protocol->tam_usuario);
    if (!c->user) {
      log(ctx, 1, "Out of memory for conn user space.");
      return -1;
    }
  }
  std::string answer =
      "HTTP/1.1 101 WebSocket Protocol Handshake\r\nUpgrade: WebSocket\r\n"
      "Connection: Upgrade\r\nSec-WebSocket-Origin: ";
  answer += text(c, WSI_TOKEN_ORIGIN);
  answer += "\r\nSec-WebSocket-Location: ws://";
  answer += text(c, WSI_TOKEN_HOST);
  answer += text(c, WSI_TOKEN_GET_URI);
  answer += "\r\n";
  if (present(c, WSI_TOKEN_PROTOCOL)) {
    answer += "Sec-WebSocket-Protocol: ";
    answer += text(c, WSI_TOKEN_PROTOCOL);
    answer += "\r\n";
  }
  answer += "\r\n";
  uint32_t n1 = 0, n2 = 0;
  if (!interpret_key(text(c, WSI_TOKEN_KEY1), &n1)) {
    log(ctx, 1, "interpret_key(%s) falhou.", text(c, WSI_TOKEN_KEY1));
    return -1;
  }
  if (!interpret_key(text(c, WSI_TOKEN_KEY2), &n2)) {
    log(ctx, 1, "interpret_key(%s) falhou.", text(c, WSI_TOKEN_KEY2));
    return -1;
  }
  unsigned char md5[16];
  if (!draft76_answer(n1, n2,
                      reinterpret_cast<const unsigned char*>(c->tokens[WSI_TOKEN_CHALLENGE].texto),
                      md5)) {
    return -1;
  }
  // The digest follows the blank line as 16 raw bytes. Its length is given explicitly because a
  // digest may contain zero bytes, which would cut a plain string append short.
  answer.append(reinterpret_cast<const char*>(md5), 16);
  dump(ctx, 6, "Resposta", answer.data(), answer.size());
  if (!send_raw(c, answer.data(), answer.size())) {
    log(ctx, 1, "ERROR writing to socket");
    return -1;
  }
  // The state changes before the callback runs, so application code called from there already
  // finds the connection established.
  c->state = kEstablished;
  c->frame_state = 0;
  invoke(c->protocol, c, WSLINK_CALLBACK_ESTABLISHED, c->user, nullptr, 0);
  return 0;
}

// Serves versions 4 to 8 and 13. They share the accept value; version 4 adds a nonce header and a
// session hash.
int handshake_0405(Connection* c) {
  Context* ctx = c->ctx;
  if (!present(c, WSI_TOKEN_HOST)) {
    log(ctx, 3, "handshake_0405: faltando HOST.");
    return -1;
  }
  if (!present(c, WSI_TOKEN_KEY)) {
    log(ctx, 3, "handshake_0405: faltando KEY.");
    return -1;
  }
  if (c->tokens[WSI_TOKEN_KEY].tamanho >= 128) {
    log(ctx, 1, "handshake_0405: cliente enviou \"handshake key\" muito longa (max=%d).", 128);
    return -1;
  }
  char accept[166];
  // The hash has 20 bytes, which become 28 base64 characters plus a terminator, well within the
  // buffer.
  if (!accept_value(text(c, WSI_TOKEN_KEY), accept, 165)) {
    log(ctx, 1, "Base64 encoded hash too long.");
    return -1;
  }
  if (c->protocol->tam_usuario && !c->user) {
    c->user = zeroed(c->protocol->tam_usuario);
    if (!c->user) {
      log(ctx, 1, "Out of memory for conn user space.");
      return -1;
    }
  }
  unsigned char raw[16];
  char nonce[64];
  // The nonce is produced for the later versions too, although just version 4 sends it, so a
  // failing random source stops the handshake for those versions as well. The 16 bytes become 24
  // characters of text.
  if (!random_bytes(raw, sizeof raw) ||
      web::base64_into(raw, sizeof raw, nonce, sizeof nonce) < 0) {
    log(ctx, 1, "Failed to base 64 encode the nonce.");
    plat::mem::release(c->user);
    c->user = nullptr;
    return -1;
  }
  std::string answer =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: WebSocket\r\nConnection: "
      "Upgrade\r\nSec-WebSocket-Accept: ";
  answer += accept;
  answer += "\r\n";
  if (c->version == 4) {
    answer += "Sec-WebSocket-Nonce: ";
    answer += nonce;
    answer += "\r\n";
  }
  if (present(c, WSI_TOKEN_PROTOCOL)) {
    answer += "Sec-WebSocket-Protocol: ";
    answer += text(c, WSI_TOKEN_PROTOCOL);
    answer += "\r\n";
  }
  answer += "\r\n";
  if (c->version == 4) {
    // The nonce enters the hash in its base64 form, the same text placed in the header.
    // client_handshake joins its key, the nonce received and this suffix in the same order, so
    // both ends hold the same 20 bytes.
    std::string s = std::string(text(c, WSI_TOKEN_KEY)) + nonce + kV4Suffix;
    unsigned char h[web::kSha1Size];
    if (!web::sha1(s.data(), s.size(), h)) return -1;
    std::memcpy(c->session_hash, h, sizeof h);
  }
  dump(ctx, 9, "Resposta", answer.data(), answer.size());
  if (!send_raw(c, answer.data(), answer.size())) {
    log(ctx, 1, "ERROR writing to socket");
    return -1;
  }
  c->state = kEstablished;
  c->frame_state = 0;
  c->remaining = 0;
  invoke(c->protocol, c, WSLINK_CALLBACK_ESTABLISHED, c->user, nullptr, 0);
  return 0;
}

int upgrade_request(Connection* c) {
  Context* ctx = c->ctx;
  const WSLINK_PROTOCOLO* chosen = nullptr;
  // The first matching entry wins. When the client names a protocol, the whole header value must
  // equal an entry's name, with case counting; when it names none, an entry without a name is
  // needed, otherwise the request is refused.
  for (int i = 0; i < ctx->protocol_count && !chosen; ++i) {
    const char* name = ctx->protocols[i].nome;
    if (present(c, WSI_TOKEN_PROTOCOL)) {
      if (name && std::strcmp(name, text(c, WSI_TOKEN_PROTOCOL)) == 0) chosen = &ctx->protocols[i];
    } else if (!name) {
      chosen = &ctx->protocols[i];
    }
  }
  if (!chosen) {
    log(ctx, 1, "[%s]Protocolo nao suportado.",
        present(c, WSI_TOKEN_PROTOCOL) ? text(c, WSI_TOKEN_PROTOCOL) : "?");
    return -1;
  }
  // Protocol and version are stored before the filter callback, which can therefore see them. That
  // call receives the header tokens in the place where others receive the user block, and a
  // nonzero result refuses the connection.
  c->protocol = chosen;
  c->version = version_token(c);
  if (invoke(chosen, c, WSLINK_CALLBACK_FILTER_PROTOCOL_CONNECTION, c->tokens, nullptr, 0) != 0) {
    log(ctx, 1, "[%s]Conexao recusada pelo aplicativo.", chosen->nome ? chosen->nome : "?");
    return -1;
  }
  int r = -1;
  // The version decides both the masking and the handshake: none for 0, its own kind for 4, and a
  // shared kind for 5 to 8 and 13. Other numbers, such as 3 or 9, are refused before any answer is
  // sent.
  switch (c->version) {
    case 0:
      c->mask_kind = kMaskNone;
      r = handshake_00(c);
      break;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 13:
      c->mask_kind = c->version == 4 ? kMaskV4 : kMaskFour;
      log(ctx, 3, "WSLINKL_parse calling handshake_04.");
      r = handshake_0405(c);
      break;
    default:
      log(ctx, 1, "Unknown client spec version %d.", c->version);
      return -1;
  }
  if (r < 0) return -1;
  log(ctx, 1, "accepted v%02d connection.", c->version);
  return 0;
}

// May run several times for one request. While the body is short it returns 0 and leaves the
// parser complete, so the next chunk adds bytes and dispatch calls again: with 10 bytes announced
// and 4 held, it waits.
int complete_request(Connection* c) {
  Context* ctx = c->ctx;
  if (present(c, WSI_TOKEN_CONTENT_LENGTH)) {
    int32_t expected = 0;
    if (!plat::parse_i32(text(c, WSI_TOKEN_CONTENT_LENGTH), 0, kMaxBody, &expected)) {
      // Negative, not a number, or above what one request may carry.
      log(ctx, 1, "Content-Length recusado[%s] (max=%d).", text(c, WSI_TOKEN_CONTENT_LENGTH),
          kMaxBody);
      return -1;
    }
    const int have = c->tokens[WSI_TOKEN_BODY].tamanho;
    if (have < expected) {
      log(ctx, 3, "pegando corpo (%d de %d).", have, expected);
      return 0;
    }
  }
  log(ctx, 3, "parsing complete.");
  // Both headers are needed for an upgrade; with one of them missing the request is answered as
  // ordinary HTTP.
  if (!present(c, WSI_TOKEN_UPGRADE) || !present(c, WSI_TOKEN_CONNECTION)) return plain_request(c);
  return upgrade_request(c);
}

}  // namespace

// Empties the values but keeps their buffers, so later requests on the connection reuse the
// memory. The parser also returns to the start of a line.
void clear_tokens(Connection* c) noexcept {
  for (auto& t : c->tokens) {
    t.tamanho = 0;
    if (t.texto) t.texto[0] = '\0';
  }
  c->name_length = 0;
  c->parser_state = kReadName;
}

// One state variable does two jobs: a few named values mark phases of the parse, and the others
// are the index of the token whose value is being read. The named phases are tested first, so they
// must not share a number with a token that is read as an ordinary value.
void parse_header_byte(Connection* c, unsigned char b) noexcept {
  const uint8_t st = c->parser_state;
  if (st == kReadName) {
    // Names stop at 63 bytes, leaving room for the terminator. A longer one matches nothing in the
    // table, so its line is skipped.
    if (c->name_length >= 63) {
      c->parser_state = kSkipLine;
      return;
    }
    c->name[c->name_length++] = static_cast<char>(b);
    c->name[c->name_length] = '\0';
    // The comparison runs after each byte, so a name is recognised on its last character, and the
    // next byte already belongs to the value.
    for (int i = 0; i < WSI_TOKEN_COUNT; ++i) {
      if (i == WSI_TOKEN_BODY) continue;
      const std::size_t n = std::strlen(kTokenNames[i]);
      if (n != static_cast<std::size_t>(c->name_length)) continue;
      if (!plat::equals_nocase(c->name, kTokenNames[i])) continue;
      // Versions differ in which of two headers carries the origin. Storing both under one token
      // lets the rest of the code look in a single place.
      const int t = i == WSI_TOKEN_SWORIGIN ? WSI_TOKEN_ORIGIN : i;
      if (!make_buffer(c->tokens[t])) {
        c->parser_state = kSkipLine;
        return;
      }
      c->parser_state = static_cast<uint8_t>(t);
      if (t == WSI_TOKEN_CHALLENGE) {
        // At the blank line, an ordinary request or a version above 3 has nothing more to collect
        // before it can be handled. Otherwise the state stays on the challenge, because the oldest
        // handshake sends raw bytes after the headers.
        if (!present(c, WSI_TOKEN_UPGRADE) || version_token(c) > 3 ||
            (is_client(c) && c->version > 3)) {
          c->parser_state = kComplete;
        }
      }
      return;
    }
    // Tested after the table search, so a colon reached here ends a name that is not in the table
    // and the line is ignored.
    if (b == ':') c->parser_state = kSkipLine;
    return;
  }
  if (st == kSkipLine) {
    if (b == '\r') c->parser_state = kExpectLf;
    return;
  }
  // A line ends with CR and LF together. After a CR followed by something else, the rest of the
  // line is still skipped.
  if (st == kExpectLf) {
    if (b == '\n') {
      c->parser_state = kReadName;
      c->name_length = 0;
    } else {
      c->parser_state = kSkipLine;
    }
    return;
  }
  if (st == kComplete) {
    WSLINK_TOKEN& body = c->tokens[WSI_TOKEN_BODY];
    if (body.tamanho < kMaxBody) put(body, b, kMaxBody);
    return;
  }
  if (st == WSI_TOKEN_CHALLENGE) {
    WSLINK_TOKEN& t = c->tokens[st];
    if (!put(t, b, kMaxTokenText)) return;
    // Raw bytes are counted, not searched for a line end, since they may have any value. A server
    // waits for the client's 8 key bytes, a client for the 16-byte digest.
    if ((!is_client(c) && t.tamanho >= 8) || (is_client(c) && t.tamanho >= 16)) {
      c->parser_state = kComplete;
    }
    return;
  }
  if (st >= WSI_TOKEN_COUNT) {
    c->parser_state = kSkipLine;
    return;
  }
  WSLINK_TOKEN& t = c->tokens[st];
  // Drops spaces before a value, but just while the token is empty.
  if (t.tamanho == 0 && b == ' ') return;
  // A path ends at its first space, so the protocol version after it is skipped with the rest of
  // the line. Header values may contain spaces and end at the CR.
  if (st == WSI_TOKEN_GET_URI || st == WSI_TOKEN_POST_URI) {
    if (b == ' ') {
      c->parser_state = kSkipLine;
      return;
    }
  } else if (b == '\r') {
    c->parser_state = kExpectLf;
    return;
  }
  // A value that cannot grow is replaced by the marker and the rest of its line ignored. Parsing
  // goes on, and the token still counts as present.
  if (!put(t, b, kMaxTokenText)) {
    if (t.texto) no_memory(t);
    c->parser_state = kSkipLine;
  }
}

int dispatch(Connection* c, unsigned char* data, std::size_t n) noexcept {
  Context* ctx = c->ctx;
  switch (c->state) {
    case kHttp: {
      static constexpr char kPolicy[] = "<policy-file-request/>";
      // The request text has 22 characters and at least one more byte must follow. It is looked
      // for just at the start of a request and within one chunk; the answer below is sent with its
      // terminating zero, hence the added 1.
      if (c->mode == kServing && n > 22 && std::memcmp(data, kPolicy, 22) == 0) {
        dump(ctx, 9, "Rx", data, n);
        char answer[160];
        const int k = std::snprintf(answer, sizeof answer,
                                    "<cross-domain-policy><allow-access-from domain=\"*\" "
                                    "to-ports=\"%d\" /></cross-domain-policy>",
                                    ctx->port);
        dump(ctx, 9, "Resp", answer, static_cast<std::size_t>(k));
        return send_raw(c, answer, static_cast<std::size_t>(k) + 1) ? 0 : -1;
      }
      // The bytes in hand are the first of a request, so after the reset control falls into the
      // parser with the same chunk.
      c->state = kHttpHeaders;
      clear_tokens(c);
      [[fallthrough]];
    }
    case kHttpHeaders:
      dump(ctx, 9, "Parser", data, n);
      for (std::size_t i = 0; i < n; ++i) {
        parse_header_byte(c, data[i]);
        // A plain request answered: the rest of the chunk starts the next.
        if (c->parser_state == kComplete && i + 1 < n && !present(c, WSI_TOKEN_CONTENT_LENGTH) &&
            !present(c, WSI_TOKEN_UPGRADE)) {
          // Without this, the start of a following request would be stored as body. A request with
          // a body length or an upgrade is left to the call after the loop, as is one that ends
          // exactly with the chunk.
          if (complete_request(c) < 0) return -1;
          if (c->state != kHttp) return 0;
          c->state = kHttpHeaders;
        }
      }
      // Headers may be split over several chunks. The state lives in the connection, so an
      // unfinished request simply waits for the next call.
      if (c->parser_state != kComplete) return 0;
      return complete_request(c);
    case kEstablished:
      for (std::size_t i = 0; i < n; ++i) {
        const int r =
            c->mode == kClient ? client_frame_byte(c, data[i]) : server_frame_byte(c, data[i]);
        if (r < 0) return -1;
      }
      return 0;
    default:
      return 0;
  }
}

// Writes the client's opening request and prepares what the server must answer. The buffer must
// have room for kRoundBuffer bytes. On failure the connection is closed here and the result is
// false.
bool issue_handshake(Connection* c, char* buffer) noexcept {
  Context* ctx = c->ctx;
  if (!buffer) {
    log(ctx, 1, "ISSUE_HANDSHAKE: sem buffer.");
    close_connection(c, 0);
    return false;
  }
  const std::size_t size = kRoundBuffer;
  std::size_t w = 0;
  auto add = [&](const char* fmt, auto... args) {
    if (w >= size) return;
    const int k = std::snprintf(buffer + w, size - w, fmt, args...);
    // snprintf returns the length it wanted, which can exceed the space left. Limiting the
    // position to size minus 1 keeps later writes inside the buffer.
    if (k > 0) w = std::min(size - 1, w + static_cast<std::size_t>(k));
  };
  const WSLINK_PROTOCOLO* p0 = &ctx->protocols[0];
  auto append_callback = [&] {
    char* pos = buffer + w;
    // Twelve bytes are held back for what follows the application's headers: 2 for the blank line
    // and 8 for the raw key, with 2 to spare.
    const std::size_t room = size - w > 12 ? size - w - 12 : 0;
    invoke(p0, c, WSLINK_CALLBACK_CLIENT_APPEND_HANDSHAKE_HEADER, nullptr, &pos, room);
    // The callback reports how much it wrote by moving the pointer. A position before the start or
    // inside the reserved space is ignored, and its text is then overwritten by what comes next.
    if (pos >= buffer + w && pos <= buffer + size - 12) w = static_cast<std::size_t>(pos - buffer);
  };
  std::size_t extra = 0;  // raw key bytes after the text
  if (c->version >= 4) {
    unsigned char raw[16];
    if (!random_bytes(raw, sizeof raw)) std::memset(raw, 0, sizeof raw);
    web::base64_into(raw, sizeof raw, c->client_key, sizeof c->client_key);
    add("GET %s HTTP/1.1\r\n", c->path);
    add("Host: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: %s\r\n",
        c->host, c->client_key);
    if (c->origin) add("Sec-WebSocket-Origin: %s\r\n", c->origin);
    if (c->protocols) add("Sec-WebSocket-Protocol: %s\r\n", c->protocols);
    add("Sec-WebSocket-Extensions: \r\nSec-WebSocket-Version: %d\r\n", c->version);
    append_callback();
    add("\r\n");
    // The field holds text here and 16 raw digest bytes in the older handshake, so the later
    // comparison must use the method that fits the version.
    char* expected = reinterpret_cast<char*>(c->expected);
    if (!accept_value(c->client_key, expected, sizeof c->expected)) expected[0] = '\0';
  } else {
    RandomBits rnd;
    uint32_t n1 = 0, n2 = 0;
    const std::string k1 = draft76_key(rnd, &n1);
    const std::string k2 = draft76_key(rnd, &n2);
    unsigned char key8[8];
    if (!random_bytes(key8, sizeof key8)) std::memset(key8, 0, sizeof key8);
    add("GET %s HTTP/1.1\r\n", c->path);
    add("Upgrade: WebSocket\r\nConnection: Upgrade\r\nHost: %s\r\n", c->host);
    if (c->origin) add("Origin: %s\r\n", c->origin);
    if (c->protocols) add("Sec-WebSocket-Protocol: %s\r\n", c->protocols);
    add("Sec-WebSocket-Key1: %s\r\nSec-WebSocket-Key2: %s\r\n", k1.c_str(), k2.c_str());
    append_callback();
    add("\r\n");
    if (w + 8 <= size) {
      // These 8 bytes are not text and stay outside the written position; they are counted
      // separately so the send below covers both.
      std::memcpy(buffer + w, key8, 8);
      extra = 8;
    }
    unsigned char md5[16];
    if (draft76_answer(n1, n2, key8, md5)) std::memcpy(c->expected, md5, 16);
  }
  dump(ctx, 9, "Handshake", buffer, w + extra);
  if (!send_all(c, buffer, w + extra)) {
    log(ctx, 1, "ERROR writing to client socket.");
    close_connection(c, 0);
    return false;
  }
  want_read(ctx, c->socket);
  // The parser starts at the beginning of a line for the server's reply, and the mode change makes
  // it apply the client's rules to it.
  c->parser_state = kReadName;
  c->name_length = 0;
  c->mode = kWaitingServerReply;
  start_timer(c, 2, 5);
  return true;
}

// Checks the server's reply step by step and opens the connection when it passes. Returns 0 on
// success; on failure it tells the application, closes the connection and returns 1.
int client_handshake(Context* ctx, Connection* c) noexcept {
  auto fail = [&] {
    if (c->client_callback) {
      // No protocol may have been chosen yet, so a temporary entry around the connection's own
      // callback carries the error. It lives just for this call.
      WSLINK_PROTOCOLO p{nullptr, c->client_callback, 0};
      invoke(&p, c, WSLINK_CALLBACK_CLIENT_CONNECTION_ERROR, nullptr, nullptr, 0);
    }
    close_connection(c, 0);
    return 1;
  };
  auto lower = [&](int t) {
    for (char* p = c->tokens[t].texto; p && *p; ++p) {
      if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    }
  };
  // Has messages for the tokens in the two lists below and null elsewhere. A token added to either
  // list needs a message here, because it is handed to "%s".
  static const char* const kMissing[WSI_TOKEN_COUNT] = {
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      "client_handshake: faltando header WSI_TOKEN_CONNECTION.",
      nullptr,
      nullptr,
      nullptr,
      "client_handshake: faltando header WSI_TOKEN_UPGRADE.",
      nullptr,
      nullptr,
      "client_handshake: faltando header WSI_TOKEN_CHALLENGE.",
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      "client_handshake: faltando header WSI_TOKEN_ACCEPT.",
      nullptr,
      "client_handshake: faltando header WSI_TOKEN_HTTP."};
  const int needed4[] = {WSI_TOKEN_HTTP, WSI_TOKEN_UPGRADE, WSI_TOKEN_CONNECTION, WSI_TOKEN_ACCEPT};
  const int needed0[] = {WSI_TOKEN_HTTP, WSI_TOKEN_UPGRADE, WSI_TOKEN_CHALLENGE,
                         WSI_TOKEN_CONNECTION};
  for (int t : c->version >= 4 ? needed4 : needed0) {
    if (!present(c, t)) {
      log(ctx, 9, "%s", kMissing[t]);
      return fail();
    }
  }
  if (c->version == 4 && !present(c, WSI_TOKEN_NONCE)) {
    log(ctx, 9, "client_handshake: faltando header WSI_TOKEN_NONCE (ietf_spec_revision=%d).",
        c->version);
    return fail();
  }
  if (c->protocols && !present(c, WSI_TOKEN_PROTOCOL)) {
    log(ctx, 9, "client_handshake: faltando header WSI_TOKEN_PROTOCOL (protocol=%s).",
        c->protocols);
    return fail();
  }
  lower(WSI_TOKEN_HTTP);
  // The token holds what follows "HTTP/1.1 ", so a good reply starts with its status code; the
  // wording after the three digits does not matter.
  if (std::strncmp(text(c, WSI_TOKEN_HTTP), "101", 3) != 0) {
    log(ctx, 9,
        c->version >= 4 ? "client_handshake: server sent bad HTTP response '%s'."
                        : "client_handshake: server sent bad HTTP response '%s'",
        text(c, WSI_TOKEN_HTTP));
    return fail();
  }
  if (c->version >= 4) {
    // Lowered first because the comparisons are exact: "WebSocket" and "websocket" both pass.
    lower(WSI_TOKEN_UPGRADE);
    lower(WSI_TOKEN_CONNECTION);
    if (std::strcmp(text(c, WSI_TOKEN_UPGRADE), "websocket") != 0) {
      log(ctx, 9, "client_handshake: server sent bad Upgrade header '%s'.",
          text(c, WSI_TOKEN_UPGRADE));
      return fail();
    }
    if (std::strcmp(text(c, WSI_TOKEN_CONNECTION), "upgrade") != 0) {
      log(ctx, 9, "client_handshake: server sent bad Connection hdr '%s'.",
          text(c, WSI_TOKEN_CONNECTION));
      return fail();
    }
  } else if (c->tokens[WSI_TOKEN_CHALLENGE].tamanho <= 15) {
    log(ctx, 9, "client_handshake: challenge reply too short %d.",
        c->tokens[WSI_TOKEN_CHALLENGE].tamanho);
    return fail();
  }
  log(ctx, 9, "client_handshake:: c_protocol='%s'.", c->protocols ? c->protocols : "(nul)");
  // Reached without a name just when none was offered, since an unanswered offer was refused
  // above. The first table entry then serves the connection.
  if (!present(c, WSI_TOKEN_PROTOCOL)) {
    log(ctx, 9, "client_handshake: WSI_TOKEN_PROTOCOL is null.");
    c->protocol = &ctx->protocols[0];
  } else {
    const char* got = text(c, WSI_TOKEN_PROTOCOL);
    const std::size_t n = std::strlen(got);
    bool listed = false;
    for (const char* p = c->protocols; p && *p && !listed;) {
      // Checking the character after the name prevents partial matches. With "chat,log" offered,
      // "log" is found after the comma, while "cha" fails because "t" follows it. Names must come
      // directly after the comma, with no space. If nothing was offered, a name from the server is
      // refused.
      if (std::strncmp(p, got, n) == 0 && (p[n] == ',' || p[n] == '\0')) listed = true;
      const char* comma = std::strchr(p, ',');
      p = comma ? comma + 1 : nullptr;
    }
    if (!listed) {
      log(ctx, 9, "client_handshake: server sent bad protocol '%s'.", got);
      return fail();
    }
    const WSLINK_PROTOCOLO* found = nullptr;
    // Being in the offered list is not enough: the name must also belong to an entry of the table,
    // whose callback will serve the connection.
    for (int i = 0; i < ctx->protocol_count && !found; ++i) {
      if (ctx->protocols[i].nome && std::strcmp(ctx->protocols[i].nome, got) == 0) {
        found = &ctx->protocols[i];
      }
    }
    if (!found) {
      log(ctx, 9,
          "client_handshake: server requested protocol '%s', which we said we supported but we "
          "don't!.",
          got);
      return fail();
    }
    c->protocol = found;
  }
  // The request offers no extensions, so a server that names one expects frames this end did not
  // agree to.
  if (present(c, WSI_TOKEN_EXTENSIONS)) {
    log(ctx, 9, "Server said we should use extensions: \"%s\".", text(c, WSI_TOKEN_EXTENSIONS));
    return fail();
  }
  if (c->version >= 4) {
    if (std::strcmp(text(c, WSI_TOKEN_ACCEPT), reinterpret_cast<const char*>(c->expected)) != 0) {
      log(ctx, 9, "client_handshake: server sent bad ACCEPT '%s' vs computed '%s'.",
          text(c, WSI_TOKEN_ACCEPT), reinterpret_cast<const char*>(c->expected));
      return fail();
    }
    if (c->version == 4) {
      std::string s = std::string(c->client_key) + text(c, WSI_TOKEN_NONCE) + kV4Suffix;
      unsigned char h[web::kSha1Size];
      if (!web::sha1(s.data(), s.size(), h)) return fail();
      std::memcpy(c->session_hash, h, sizeof h);
    }
  } else if (std::memcmp(c->tokens[WSI_TOKEN_CHALLENGE].texto, c->expected, 16) != 0) {
    log(ctx, 9, "client_handshake: failed 00 challenge compare.");
    return fail();
  }
  if (c->protocol->tam_usuario && !c->user) {
    c->user = zeroed(c->protocol->tam_usuario);
    if (!c->user) {
      log(ctx, 1, "Out of memory for conn user space.");
      return fail();
    }
  }
  c->timer_kind = 0;
  // Set once the checks have passed and before the callback. From here dispatch sends incoming
  // bytes to the client's frame reader.
  c->state = kEstablished;
  c->mode = kClient;
  c->frame_state = 0;
  c->remaining = 0;
  log(ctx, 9, "handshake OK for protocol %s.", c->protocol->nome ? c->protocol->nome : "(null)");
  invoke(c->protocol, c, WSLINK_CALLBACK_CLIENT_ESTABLISHED, c->user, nullptr, 0);
  return 0;
}

// Encodes a known text, compares it with the known code, then decodes it back. The 20 bytes leave
// two over after groups of three, so the single "=" of padding is tested too.
bool base64_self_test() noexcept {
  static constexpr char kText[] = "autoteste de base 64";
  static constexpr char kCode[] = "YXV0b3Rlc3RlIGRlIGJhc2UgNjQ=";
  char out[64];
  const int n = web::base64_into(kText, sizeof kText - 1, out, sizeof out);
  if (n != static_cast<int>(sizeof kCode - 1) || std::strcmp(out, kCode) != 0) return false;
  unsigned char back[64];
  const int m = web::base64_decode_into(out, back, sizeof back);
  return m == static_cast<int>(sizeof kText - 1) && std::memcmp(back, kText, sizeof kText - 1) == 0;
}

// Digits form a number and spaces are counted; other characters are ignored. It fails on a null
// key, no digits, no spaces, a twentieth digit or a division with a remainder. The result is
// written just on success, and a null pointer for it is accepted.
bool interpret_key(const char* key, uint32_t* out) noexcept {
  if (!key) return false;
  char digits[20];
  int nd = 0, spaces = 0;
  for (const char* p = key; *p; ++p) {
    if (*p >= '0' && *p <= '9') {
      if (nd == 19) return false;
      digits[nd++] = *p;
    } else if (*p == ' ') {
      ++spaces;
    }
  }
  if (nd == 0 || spaces == 0) return false;
  uint64_t rem = 0;
  uint32_t q = 0;
  for (int i = 0; i < nd; ++i) {
    // Long division, one digit at a time. For digits 120 and 2 spaces, the remainder 1 becomes 12,
    // giving 6 and 0, and the last digit makes the quotient 60.
    rem = rem * 10 + static_cast<uint64_t>(digits[i] - '0');
    q = q * 10u + static_cast<uint32_t>(rem / static_cast<uint64_t>(spaces));
    rem %= static_cast<uint64_t>(spaces);
  }
  if (rem != 0) return false;
  if (out) *out = q;
  return true;
}

// Used by the server to answer and by the client to know the answer beforehand. The output needs
// at least 29 bytes: 28 characters and the terminator.
bool accept_value(const char* key, char* out, std::size_t size) noexcept {
  const std::string s = std::string(key ? key : "") + kAcceptSuffix;
  unsigned char h[web::kSha1Size];
  if (!web::sha1(s.data(), s.size(), h)) return false;
  return web::base64_into(h, sizeof h, out, size) >= 0;
}

}  // namespace vorn::wslink

using namespace vorn::wslink;

extern "C" {

WSLINK_API int VR_STDCALL WSLINK_x_http_serve_falha(WSLINK_CNX* cnx, const char* status) {
  auto* c = reinterpret_cast<Connection*>(cnx);
  if (!c) return -1;
  return vorn::plat::guarded(-1, [&] {
    const std::string s = std::string("HTTP/1.0 ") + (status && *status ? status : "400 Bad") +
                          "\r\nServer: WSLINK\r\n" + cors_lines(c) + "\r\n";
    dump(c->ctx, 30, "Tx", s.data(), s.size());
    if (!send_raw(c, s.data(), s.size())) {
      log(c->ctx, 1, "ERROR writing to socket");
      return -1;
    }
    return 0;
  });
}

WSLINK_API int VR_STDCALL WSLINK_x_http_serve_string(WSLINK_CNX* cnx, DYNSTR* texto,
                                                     const char* content_type,
                                                     const char* legenda) {
  auto* c = reinterpret_cast<Connection*>(cnx);
  if (!c) return -1;
  return vorn::plat::guarded(-1, [&] {
    // A missing string or missing text counts as length 0, and the client then gets the headers
    // alone with a length of zero.
    const char* body = texto ? DYNSTR_str(texto) : nullptr;
    const unsigned long n = body ? DYNSTR_tam(texto) : 0;
    const std::string head = ok_header(c, content_type, n);
    log(c->ctx, 1, "[%s]Servindo %lub.", legenda ? legenda : "", n);
    dump(c->ctx, 30, "Tx", head.data(), head.size());
    if (n == 0) {
      if (!send_raw(c, head.data(), head.size())) {
        log(c->ctx, 1, "ERROR writing to socket");
        return -1;
      }
      return 0;
    }
    const std::string copy(body, n);
    if (!send_raw(c, head.data(), head.size())) {
      log(c->ctx, 1, "ERROR writing to socket");
      return -1;
    }
    if (!send_raw(c, copy.data(), copy.size())) {
      log(c->ctx, 1, "ERROR writing to socket");
      return -1;
    }
    dump(c->ctx, 30, legenda ? legenda : "", copy.data(), copy.size());
    return 0;
  });
}

WSLINK_API int VR_STDCALL WSLINK_x_http_serve_arquivo(WSLINK_CNX* cnx, const char* arquivo,
                                                      const char* content_type) {
  auto* c = reinterpret_cast<Connection*>(cnx);
  if (!c) return -1;
  return vorn::plat::guarded(-1, [&] {
    std::FILE* f = arquivo ? vorn::plat::fs::open(arquivo, "rb") : nullptr;
    struct stat st {};
    // The opened file is examined, not its path, so the check and the size used below concern the
    // very file that will be read. Directories and devices are treated like a file that failed to
    // open.
    if (f && (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode))) {
      std::fclose(f);
      f = nullptr;
    }
    if (!f) {
      log(c->ctx, 1, "[%s]falha ao abrir.", arquivo ? arquivo : "");
      // The client receives an error answer, yet the caller still gets -1 because the file was not
      // served.
      WSLINK_x_http_serve_falha(cnx, "400 Bad");
      return -1;
    }
    // Closes the file on the returns below, including a failed send. It is created after the null
    // test because fclose must not receive a null pointer.
    struct Closer {
      std::FILE* f;
      ~Closer() { std::fclose(f); }
    } closer{f};
    const unsigned long size = static_cast<unsigned long>(st.st_size);
    const std::string head = ok_header(c, content_type, size);
    log(c->ctx, 1, "[%s]Servindo %lub.", arquivo, size);
    dump(c->ctx, 30, "Tx", head.data(), head.size());
    if (!send_raw(c, head.data(), head.size())) {
      log(c->ctx, 1, "ERROR writing to socket");
      return -1;
    }
    unsigned long blocks = 0;
    char block[512];
    for (;;) {
      const std::size_t n = std::fread(block, 1, sizeof block, f);
      if (n > 0) {
        ++blocks;
        if (!send_raw(c, block, n)) {
          log(c->ctx, 1, "ERROR writing to socket");
          return -1;
        }
      }
      // A short read means the end or an error. A file of 1300 bytes gives 512, 512 and 276, so 3
      // blocks; one of 1024 gives two full blocks, then an empty read that ends the loop
      // uncounted.
      if (n < sizeof block) {
        // By now the success header has gone out, so a read error can be reported to the caller
        // but no longer to the client as an error status.
        if (std::ferror(f)) {
          log(c->ctx, 1, "falha na leitura");
          return -1;
        }
        break;
      }
    }
    log(c->ctx, 1, "serviu %lu blocos.", blocks);
    return 0;
  });
}

}  // extern "C"
