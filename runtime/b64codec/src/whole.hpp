// The whole-buffer loops over the streaming objects, with the writer as a
// parameter so that any writer can drive them.
#pragma once
#include <cstdint>

#include "vorn/b64codec.h"

namespace vorn::b64 {

// The buffer writers: the streaming reference of what B64CODEC_codifica and
// B64CODEC_decodifica give (they write whole groups themselves, with the same
// result).
inline int VR_STDCALL encoder_buffer_writer(int32_t position, int32_t byte, void* dest,
                                            int32_t size) {
  if (size > 0 && position >= size) return B64CODIF_BUFFER_CHEIO;
  if (dest) static_cast<char*>(dest)[position] = static_cast<char>(byte);
  return 0;
}

inline int VR_STDCALL decoder_buffer_writer(int32_t position, int32_t byte, void* dest,
                                            int32_t size) {
  if (size > 0 && position >= size) return B64DECOD_BUFFER_CHEIO;
  if (dest) static_cast<unsigned char*>(dest)[position] = static_cast<unsigned char>(byte);
  return 0;
}

// Feeds the bytes and then -1 until the encoder reports the end; a writer's
// stop code counts as success.
inline int encode_all(const void* bytes, int32_t count, int32_t line_len, B64CODEC_ESCRITOR writer,
                      void* dest, int32_t size) {
  VB64CODIF* o = nullptr;
  int rc = VB64CODIF_cria(&o, line_len);
  if (rc != 0) return rc;
  const auto* in = static_cast<const uint8_t*>(bytes);
  const int32_t n = in && count > 0 ? count : 0;
  int32_t i = 0;
  for (;;) {
    rc = VB64CODIF_trata_um_byte(o, i < n ? in[i] : -1);
    if (i < n) ++i;
    if (rc == B64CODIF_MAIS) continue;
    if (rc != B64CODIF_BLOCO_PRONTO) break;
    rc = VB64CODIF_salva_bloco(o, writer, dest, size);
    if (rc == 0) continue;
    if (rc == B64CODIF_PARE) rc = 0;
    break;
  }
  VB64CODIF_destroi(o);
  return rc;
}

// Feeds the characters and the final NUL; the count is stored only on
// success (a writer's stop code included).
inline int decode_all(const char* text, int32_t* count, B64CODEC_ESCRITOR writer, void* dest,
                      int32_t size) {
  VB64DECOD* o = nullptr;
  int rc = VB64DECOD_cria(&o);
  if (rc != 0) return rc;
  const char* p = text ? text : "";
  for (;;) {
    rc = VB64DECOD_trata_um_caracter(o, *p);
    if (*p) ++p;
    if (rc == B64DECOD_MAIS) continue;
    if (rc == B64DECOD_BLOCO_PRONTO) {
      rc = VB64DECOD_salva_bloco(o, writer, dest, size);
      if (rc == 0) continue;
      if (rc != B64DECOD_PARE) break;
      rc = 0;
    }
    if (rc == 0 && count) *count = VB64DECOD_tot_decodificados(o);
    break;
  }
  VB64DECOD_destroi(o);
  return rc;
}

}  // namespace vorn::b64
