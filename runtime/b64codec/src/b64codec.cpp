// b64codec: Base64 encoder and decoder objects and the whole-buffer calls
// built on them.
#include "vorn/b64codec.h"

#include <cstdint>
#include <limits>
#include <new>

#include "vorn/plat/mem.hpp"
#include "whole.hpp"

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
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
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

int VR_STDCALL encoder_buffer_writer(int32_t position, int32_t byte, void* dest, int32_t size) {
  if (size > 0 && position >= size) return B64CODIF_BUFFER_CHEIO;
  if (dest) static_cast<char*>(dest)[position] = static_cast<char>(byte);
  return 0;
}

int VR_STDCALL decoder_buffer_writer(int32_t position, int32_t byte, void* dest, int32_t size) {
  if (size > 0 && position >= size) return B64DECOD_BUFFER_CHEIO;
  if (dest) static_cast<unsigned char*>(dest)[position] = static_cast<unsigned char>(byte);
  return 0;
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

int VR_STDCALL VB64CODIF_salva_bloco(VB64CODIF* o, B64CODEC_ESCRITOR writer, void* dest, int32_t size) {
  if (!o) return B64CODIF_SEM_MEMORIA;
  if (!o->ready) return 0;
  if (o->out_len == 0) build_encoded_block(o);
  while (o->out_done < o->out_len) {
    const int rc = call_writer(writer, o->position, static_cast<uint8_t>(o->out[o->out_done]), dest, size,
                               B64CODIF_BUFFER_CHEIO);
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

int VR_STDCALL VB64DECOD_salva_bloco(VB64DECOD* o, B64CODEC_ESCRITOR writer, void* dest, int32_t size) {
  if (!o) return B64DECOD_SEM_MEMORIA;
  if (!o->ready) return 0;
  while (o->out_done < o->out_len) {
    const int rc = call_writer(writer, o->written, o->out[o->out_done], dest, size, B64DECOD_BUFFER_CHEIO);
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

int VR_STDCALL B64CODEC_codifica(char* dest, int32_t size, const void* bytes, int32_t count, int32_t line_len) {
  return vorn::b64::encode_all(bytes, count, line_len, encoder_buffer_writer, dest, size);
}

int VR_STDCALL B64CODEC_decodifica(void* dest, int32_t size, int32_t* count, const char* text) {
  return vorn::b64::decode_all(text, count, decoder_buffer_writer, dest, size);
}

}  // extern "C"
