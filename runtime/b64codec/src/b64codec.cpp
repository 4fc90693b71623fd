// b64codec: Base64 encoder and decoder objects and the whole-buffer calls
// built on them.
#include "vorn/b64codec.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "vorn/plat/mem.hpp"

namespace mem = vorn::plat::mem;

struct VB64CODIF {
  int32_t groups_on_line;
  int32_t groups_per_line;  // 0: no line breaks
  int32_t pending;          // bytes of the group being filled (0-3)
  uint8_t group[3];
  bool ready;       // a block waits for VB64CODIF_salva_bloco
  bool ended;       // -1 came
  bool terminated;  // the NUL is part of a built block
  int64_t chars_written;
  int64_t position;
  // The block being saved: built once, written byte by byte, so a writer
  // that fails can be called again from the byte it refused.
  char out[7];
  int8_t out_len;
  int8_t out_done;
};

struct VB64DECOD {
  int64_t written;  // output position
  int64_t seen;
  int64_t taken;
  int32_t pending;  // characters of the group (0-4)
  uint8_t values[4];
  bool ready;
  int32_t pads;           // = seen so far
  int32_t pads_in_group;  // = taken into the pending group
  uint8_t out[3];
  int8_t out_len;
  int8_t out_done;
};

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct DecodeTable {
  int8_t v[128];
  constexpr DecodeTable() : v{} {
    for (auto& x : v) x = -1;
    for (int i = 0; i < 64; ++i)
      v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  }
};
constexpr DecodeTable kDecode;

constexpr int64_t kMaxPosition = std::numeric_limits<int32_t>::max();

// Output positions are 32-bit in the writer's signature; past that the
// output cannot be addressed, which is reported like a full buffer.
int call_writer(B64CODEC_ESCRITOR writer, int64_t position, uint8_t byte, void* dest, int32_t size,
                int full_code) {
  if (position > kMaxPosition) return full_code;
  if (!writer) return 0;
  return writer(static_cast<int32_t>(position), byte, dest, size);
}

void build_encoded_block(VB64CODIF* o) {
  int n = 0;
  if (o->pending > 0) {
    if (o->groups_per_line > 0 && o->groups_on_line >= o->groups_per_line) {
      o->out[n++] = '\n';
      o->groups_on_line = 0;
    }
    const uint8_t* g = o->group;
    const uint32_t bits = (uint32_t{g[0]} << 16) | (uint32_t{g[1]} << 8) | g[2];
    o->out[n++] = kAlphabet[(bits >> 18) & 63];
    o->out[n++] = kAlphabet[(bits >> 12) & 63];
    o->out[n++] = o->pending > 1 ? kAlphabet[(bits >> 6) & 63] : '=';
    o->out[n++] = o->pending > 2 ? kAlphabet[bits & 63] : '=';
    ++o->groups_on_line;
    o->chars_written += 4;
  }
  if (o->ended) {
    if (o->groups_per_line > 0 && o->groups_on_line > 0) {
      o->out[n++] = '\n';
      o->groups_on_line = 0;
    }
    if (!o->terminated) {
      o->out[n++] = '\0';
      o->terminated = true;
    }
  }
  o->out_len = static_cast<int8_t>(n);
  o->out_done = 0;
}

void build_decoded_block(VB64DECOD* o) {
  const uint8_t* v = o->values;
  o->out[0] = static_cast<uint8_t>((v[0] << 2) | (v[1] >> 4));
  o->out[1] = static_cast<uint8_t>(((v[1] & 15) << 4) | (v[2] >> 2));
  o->out[2] = static_cast<uint8_t>(((v[2] & 3) << 6) | v[3]);
  o->out_len = static_cast<int8_t>(3 - o->pads_in_group);
  o->out_done = 0;
}

// --- Whole-buffer block path ----------------------------------------------
// B64CODEC_codifica and B64CODEC_decodifica write straight into the caller's
// buffer, whole groups at a time, and give the same bytes and codes as the
// streaming objects driven with the buffer writers: the output is the same
// byte string, cut at the first position the writer would refuse (the size,
// or the first position past the 32-bit range), with the bytes before it
// written.

// Two characters for each 12-bit half of a group.
struct EncodePairs {
  char v[4096][2];
  constexpr EncodePairs() : v{} {
    for (int i = 0; i < 4096; ++i) {
      v[i][0] = kAlphabet[i >> 6];
      v[i][1] = kAlphabet[i & 63];
    }
  }
};
constexpr EncodePairs kPairs;

// Each character's value already shifted into its place of the 24-bit group;
// anything that is not a data character carries kBad.
constexpr uint32_t kBad = 0x01000000;
struct DecodeShifted {
  uint32_t v[4][256];
  constexpr DecodeShifted() : v{} {
    for (int k = 0; k < 4; ++k)
      for (int c = 0; c < 256; ++c) {
        const int d = c < 128 ? kDecode.v[c] : -1;
        v[k][c] = d < 0 ? kBad : static_cast<uint32_t>(d) << (18 - 6 * k);
      }
  }
};
constexpr DecodeShifted kShifted;

// First output position the buffer writer refuses.
int64_t write_limit(int32_t size) { return size > 0 ? size : kMaxPosition + 1; }

inline void put_group(char* out, const uint8_t* in) {
  const uint32_t bits = (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
  std::memcpy(out, kPairs.v[bits >> 12], 2);
  std::memcpy(out + 2, kPairs.v[bits & 0xfff], 2);
}

int encode_block(char* dest, int32_t size, const uint8_t* in, int32_t n, int32_t groups_per_line) {
  const int64_t limit = write_limit(size);
  const int64_t groups = (int64_t{n} + 2) / 3;
  const int64_t line_feeds =
      groups_per_line > 0 ? (groups + groups_per_line - 1) / groups_per_line : 0;
  const int64_t total = groups * 4 + line_feeds + 1;  // with the NUL
  if (!dest) return total <= limit ? 0 : B64CODIF_BUFFER_CHEIO;

  const int64_t full_groups = n / 3;
  const int64_t per_line = groups_per_line > 0 ? groups_per_line : groups + 1;
  int64_t pos = 0;
  int64_t g = 0;
  int64_t on_line = 0;
  // Whole groups while the group (and the line feed before it) fits.
  while (g < full_groups) {
    if (on_line == per_line) {
      if (pos >= limit) return B64CODIF_BUFFER_CHEIO;
      dest[pos++] = '\n';
      on_line = 0;
    }
    int64_t run = std::min(full_groups - g, per_line - on_line);
    run = std::min(run, (limit - pos) / 4);
    char* out = dest + pos;
    const uint8_t* src = in + g * 3;
    for (int64_t i = 0; i < run; ++i, out += 4, src += 3) put_group(out, src);
    pos += run * 4;
    g += run;
    on_line += run;
    if (run == 0) break;  // the next group does not fit whole
  }
  // The rest (a group cut by the limit, the last partial group, the line
  // feeds and the NUL) byte by byte, as the writer would take it.
  char tail[8];
  int len = 0;
  if (g < groups) {
    if (on_line == per_line) tail[len++] = '\n';
    uint8_t last[3] = {0, 0, 0};
    const int64_t have = std::min<int64_t>(3, n - g * 3);
    std::memcpy(last, in + g * 3, static_cast<std::size_t>(have));
    put_group(tail + len, last);
    if (have < 3) tail[len + 3] = '=';
    if (have < 2) tail[len + 2] = '=';
    len += 4;
    ++g;
    ++on_line;
  }
  // Only one group is left over here: a cut whole group ends the call below.
  if (g == groups) {
    if (groups_per_line > 0 && on_line > 0) tail[len++] = '\n';
    tail[len++] = '\0';
  }
  for (int i = 0; i < len; ++i) {
    if (pos >= limit) return B64CODIF_BUFFER_CHEIO;
    dest[pos++] = tail[i];
  }
  return g == groups ? 0 : B64CODIF_BUFFER_CHEIO;
}

inline uint32_t group_bits(const unsigned char* p) {
  return kShifted.v[0][p[0]] | kShifted.v[1][p[1]] | kShifted.v[2][p[2]] | kShifted.v[3][p[3]];
}

inline void put_bytes(unsigned char* out, uint32_t x) {
  out[0] = static_cast<unsigned char>(x >> 16);
  out[1] = static_cast<unsigned char>(x >> 8);
  out[2] = static_cast<unsigned char>(x);
}

int decode_block(unsigned char* dest, int32_t size, int32_t* count, const char* text) {
  const int64_t limit = write_limit(size);
  const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
  // The text is measured a segment ahead of the decoding (strnlen never
  // reads past the NUL), so it is read from memory once.
  constexpr std::size_t kSegment = 64 * 1024;
  const unsigned char* end = p;
  bool whole = false;  // end is the NUL
  auto measure = [&] {
    if (whole || end - p >= 4) return;
    const std::size_t n = strnlen(reinterpret_cast<const char*>(end), kSegment);
    whole = n < kSegment;
    end += n;
  };
  int64_t pos = 0;
  int pending = 0;
  int pads = 0;
  int pads_in_group = 0;
  uint32_t bits = 0;
  for (;;) {
    measure();
    if (pending == 0 && pads == 0) {
      // Clean groups of four data characters, three bytes each.
      const int64_t room = (limit - pos) / 3;
      const int64_t groups = std::min<int64_t>((end - p) / 4, room);
      const unsigned char* const stop = p + groups * 4;
      if (dest) {
        unsigned char* out = dest + pos;
        // Four groups at a time while none holds anything but data.
        while (stop - p >= 16) {
          const uint32_t x0 = group_bits(p);
          const uint32_t x1 = group_bits(p + 4);
          const uint32_t x2 = group_bits(p + 8);
          const uint32_t x3 = group_bits(p + 12);
          if ((x0 | x1 | x2 | x3) & kBad) break;
          put_bytes(out, x0);
          put_bytes(out + 3, x1);
          put_bytes(out + 6, x2);
          put_bytes(out + 9, x3);
          out += 12;
          p += 16;
        }
        while (p < stop) {
          const uint32_t x = group_bits(p);
          if (x & kBad) break;
          put_bytes(out, x);
          out += 3;
          p += 4;
        }
        pos = out - dest;
      } else {
        const unsigned char* start = p;
        while (p < stop && !((kShifted.v[0][p[0]] | kShifted.v[1][p[1]] | kShifted.v[2][p[2]] |
                              kShifted.v[3][p[3]]) &
                             kBad))
          p += 4;
        pos += (p - start) / 4 * 3;
      }
    }
    // One character the way the streaming decoder takes it.
    measure();
    const unsigned c = p < end ? *p++ : 0;
    if (c == 0) {
      if (pending != 0) return B64DECOD_GRUPO_INCOMPLETO;
      if (count) *count = static_cast<int32_t>(pos);
      return 0;
    }
    uint32_t value;
    if (c == '=') {
      if (++pads > 2) continue;
      ++pads_in_group;
      value = 0;
    } else {
      const uint32_t v = kShifted.v[3][c];
      if (v & kBad) continue;
      if (pads > 0) return B64DECOD_DADO_APOS_PAD;
      value = v;
    }
    bits |= value << (18 - 6 * pending);
    if (++pending < 4) continue;
    const unsigned char out[3] = {static_cast<unsigned char>(bits >> 16),
                                  static_cast<unsigned char>(bits >> 8),
                                  static_cast<unsigned char>(bits)};
    for (int i = 0; i < 3 - pads_in_group; ++i) {
      if (pos >= limit) return B64DECOD_BUFFER_CHEIO;
      if (dest) dest[pos] = out[i];
      ++pos;
    }
    pending = 0;
    pads_in_group = 0;
    bits = 0;
  }
}

}  // namespace

extern "C" {

int VR_STDCALL VB64CODIF_cria(VB64CODIF** pp, int32_t line_len) {
  if (!pp) return B64CODIF_SEM_MEMORIA;
  *pp = nullptr;
  void* p = mem::alloc(sizeof(VB64CODIF));
  if (!p) return B64CODIF_SEM_MEMORIA;
  auto* o = new (p) VB64CODIF{};
  // Line length rounded up to whole groups of four characters.
  o->groups_per_line = line_len > 0 ? static_cast<int32_t>((int64_t{line_len} + 3) / 4) : 0;
  *pp = o;
  return 0;
}

int VR_STDCALL VB64CODIF_trata_um_byte(VB64CODIF* o, int32_t byte) {
  if (!o) return B64CODIF_SEM_MEMORIA;
  if (o->ended && byte != -1) return 0;
  if (o->ready) return B64CODIF_BLOCO_NAO_SALVO;
  if (byte == -1) {
    o->ended = true;
    if (o->pending > 0) {
      for (int i = o->pending; i < 3; ++i) o->group[i] = 0;
      o->ready = true;
      return B64CODIF_BLOCO_PRONTO;
    }
    if (!o->terminated) {
      o->ready = true;
      return B64CODIF_BLOCO_PRONTO;
    }
    return 0;
  }
  o->group[o->pending++] = static_cast<uint8_t>(byte);
  if (o->pending < 3) return B64CODIF_MAIS;
  o->ready = true;
  return B64CODIF_BLOCO_PRONTO;
}

int VR_STDCALL VB64CODIF_salva_bloco(VB64CODIF* o, B64CODEC_ESCRITOR writer, void* dest,
                                     int32_t size) {
  if (!o) return B64CODIF_SEM_MEMORIA;
  if (!o->ready) return 0;
  if (o->out_len == 0) build_encoded_block(o);
  while (o->out_done < o->out_len) {
    const int rc = call_writer(writer, o->position, static_cast<uint8_t>(o->out[o->out_done]), dest,
                               size, B64CODIF_BUFFER_CHEIO);
    if (rc != 0) return rc;
    ++o->position;
    ++o->out_done;
  }
  o->ready = false;
  o->pending = 0;
  o->out_len = 0;
  o->out_done = 0;
  return 0;
}

void VR_STDCALL VB64CODIF_destroi(VB64CODIF* o) {
  if (o) mem::release(o);
}

int VR_STDCALL VB64DECOD_cria(VB64DECOD** pp) {
  if (!pp) return B64DECOD_SEM_MEMORIA;
  *pp = nullptr;
  void* p = mem::alloc(sizeof(VB64DECOD));
  if (!p) return B64DECOD_SEM_MEMORIA;
  *pp = new (p) VB64DECOD{};
  return 0;
}

int VR_STDCALL VB64DECOD_trata_um_caracter(VB64DECOD* o, int c) {
  if (!o) return B64DECOD_SEM_MEMORIA;
  ++o->seen;
  if (o->ready) return B64DECOD_BLOCO_NAO_SALVO;
  if (c == 0) return o->pending == 0 ? 0 : B64DECOD_GRUPO_INCOMPLETO;
  uint8_t value;
  if (c == '=') {
    if (++o->pads > 2) return B64DECOD_MAIS;
    ++o->pads_in_group;
    value = 0;
  } else {
    const int v = c > 0 && c < 128 ? kDecode.v[c] : -1;
    if (v < 0) return B64DECOD_MAIS;
    if (o->pads > 0) return B64DECOD_DADO_APOS_PAD;
    value = static_cast<uint8_t>(v);
  }
  ++o->taken;
  o->values[o->pending++] = value;
  if (o->pending < 4) return B64DECOD_MAIS;
  o->ready = true;
  build_decoded_block(o);
  return B64DECOD_BLOCO_PRONTO;
}

int VR_STDCALL VB64DECOD_salva_bloco(VB64DECOD* o, B64CODEC_ESCRITOR writer, void* dest,
                                     int32_t size) {
  if (!o) return B64DECOD_SEM_MEMORIA;
  if (!o->ready) return 0;
  while (o->out_done < o->out_len) {
    const int rc =
        call_writer(writer, o->written, o->out[o->out_done], dest, size, B64DECOD_BUFFER_CHEIO);
    if (rc != 0) return rc;
    ++o->written;
    ++o->out_done;
  }
  o->ready = false;
  o->pending = 0;
  o->pads_in_group = 0;
  o->out_len = 0;
  o->out_done = 0;
  return 0;
}

int32_t VR_STDCALL VB64DECOD_tot_decodificados(const VB64DECOD* o) {
  return o ? static_cast<int32_t>(o->written) : 0;
}

void VR_STDCALL VB64DECOD_destroi(VB64DECOD* o) {
  if (o) mem::release(o);
}

// The objects are still made: they hold the line rule, and a failed
// allocation gives the same code as before.
int VR_STDCALL B64CODEC_codifica(char* dest, int32_t size, const void* bytes, int32_t count,
                                 int32_t line_len) {
  VB64CODIF* o = nullptr;
  const int rc = VB64CODIF_cria(&o, line_len);
  if (rc != 0) return rc;
  const auto* in = static_cast<const uint8_t*>(bytes);
  const int32_t n = in && count > 0 ? count : 0;
  const int result = encode_block(dest, size, in, n, o->groups_per_line);
  VB64CODIF_destroi(o);
  return result;
}

int VR_STDCALL B64CODEC_decodifica(void* dest, int32_t size, int32_t* count, const char* text) {
  VB64DECOD* o = nullptr;
  const int rc = VB64DECOD_cria(&o);
  if (rc != 0) return rc;
  const int result = decode_block(static_cast<unsigned char*>(dest), size, count, text);
  VB64DECOD_destroi(o);
  return result;
}

}  // extern "C"
