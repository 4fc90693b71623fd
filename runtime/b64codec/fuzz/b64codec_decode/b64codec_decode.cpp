// The Base64 decoder on arbitrary texts, counting only and into a bounded
// buffer, which must agree; and arbitrary bytes encoded (with or without
// line breaks) decode back unchanged. Input: the buffer size byte, the line
// length byte, then the text (up to its first NUL for the decoder, whole
// for the encoder).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "vorn/b64codec.h"
#include "vorn/fuzz.hpp"

namespace {

void check_decoder(const char* text, int32_t size) {
  int32_t total = -1;
  const int counted = B64CODEC_decodifica(nullptr, 0, &total, text);
  if (counted != 0) {
    if (counted != B64DECOD_GRUPO_INCOMPLETO && counted != B64DECOD_DADO_APOS_PAD) std::abort();
    if (total != -1) std::abort();  // the count is stored only on success
    return;
  }
  if (total < 0 || total > static_cast<int32_t>(std::strlen(text))) std::abort();
  auto whole = std::make_unique<uint8_t[]>(total ? total : 1);
  int32_t n = -1;
  if (B64CODEC_decodifica(whole.get(), total, &n, text) != 0 || n != total) std::abort();
  auto part = std::make_unique<uint8_t[]>(size);
  n = -1;
  const int rc = B64CODEC_decodifica(part.get(), size, &n, text);
  if (total <= size) {
    if (rc != 0 || n != total || std::memcmp(part.get(), whole.get(), total) != 0) std::abort();
  } else {
    if (rc != B64DECOD_BUFFER_CHEIO || std::memcmp(part.get(), whole.get(), size) != 0)
      std::abort();
  }
}

void check_round_trip(const std::string& bytes, int32_t line_len) {
  const auto n = static_cast<int32_t>(bytes.size());
  const int32_t groups = (n + 2) / 3;
  const int32_t per_line = line_len > 0 ? (line_len + 3) / 4 : 0;
  const int32_t breaks = per_line && groups ? (groups + per_line - 1) / per_line : 0;
  const int32_t want = 4 * groups + breaks;
  auto text = std::make_unique<char[]>(want + 1);
  if (B64CODEC_codifica(text.get(), want + 1, bytes.data(), n, line_len) != 0) std::abort();
  if (static_cast<int32_t>(std::strlen(text.get())) != want) std::abort();
  // One byte less of room is a full buffer (a size of 0 would be unbounded).
  if (want > 0) {
    auto small = std::make_unique<char[]>(want);
    if (B64CODEC_codifica(small.get(), want, bytes.data(), n, line_len) != B64CODIF_BUFFER_CHEIO)
      std::abort();
  }
  auto back = std::make_unique<uint8_t[]>(n ? n : 1);
  int32_t got = -1;
  if (B64CODEC_decodifica(back.get(), n, &got, text.get()) != 0 || got != n) std::abort();
  if (std::memcmp(back.get(), bytes.data(), n) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorn::fuzz::Input in(data, size);
  const int32_t room = 1 + in.byte();
  const int32_t line_len = in.byte() % 100;
  const std::string rest = in.rest();
  const auto text = vorn::fuzz::exact_copy(rest);  // ends at the first NUL
  check_decoder(text.get(), room);
  check_round_trip(rest, line_len);
  return 0;
}
