// The HTML reference decoder on arbitrary texts: in place, into a dynamic
// string and into a bounded copy, which must agree; and any text encoded
// then decoded keeping Latin-1 comes back unchanged. Input: a mode byte, a
// copy size byte, then the text (up to its first NUL).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "vorn/dynstr.h"
#include "vorn/fuzz.hpp"
#include "vorn/latin1.h"

namespace {

struct Dyn {
  DYNSTR* h = nullptr;
  Dyn() {
    if (DYNSTR_cria(&h) != DYNSTR_OK) std::abort();
  }
  ~Dyn() { DYNSTR_destroi(h); }
  std::string text() const {
    uint32_t n = 0;
    const char* p = DYNSTR_texto_e_tamanho(h, &n);
    return std::string(p, n);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorn::fuzz::Input in(data, size);
  const int mode = in.byte() & 1 ? LATIN1_MODO_LATIN1 : LATIN1_MODO_ASCII;
  const int32_t n = in.byte();
  const std::string text = in.until('\0');
  const auto src = vorn::fuzz::exact_copy(text);

  Dyn decoded;
  if (LATIN1_html_decodifica_para_DYNSTR(decoded.h, src.get(), mode) != src.get() + text.size())
    std::abort();
  const std::string full = decoded.text();
  if (full.size() > text.size()) std::abort();

  auto in_place = vorn::fuzz::exact_copy(text);
  LATIN1_html_decodifica_string(in_place.get(), mode);
  if (std::strcmp(in_place.get(), full.c_str()) != 0) std::abort();

  // At most n characters of the decoded text, then NULs up to position n.
  auto bounded = std::make_unique<char[]>(n + 1);
  LATIN1_html_copia_decodificando(bounded.get(), n, src.get(), mode);
  const std::size_t k = std::min(full.size(), static_cast<std::size_t>(n));
  if (std::memcmp(bounded.get(), full.data(), k) != 0) std::abort();
  for (std::size_t i = k; i <= static_cast<std::size_t>(n); ++i)
    if (bounded[i] != '\0') std::abort();

  Dyn encoded;
  LATIN1_html_codifica_para_DYNSTR(encoded.h, src.get());
  const std::string enc = encoded.text();
  const auto enc_copy = vorn::fuzz::exact_copy(enc);
  Dyn back;
  LATIN1_html_decodifica_para_DYNSTR(back.h, enc_copy.get(), LATIN1_MODO_LATIN1);
  if (back.text() != text) std::abort();
  return 0;
}
