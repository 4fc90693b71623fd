// Amounts in words and marked binary texts from outside: NUMWORDS into
// buffers of every size from 0 (each the end of its own allocation; a cut
// text is a prefix of the whole), BINTEXT blocks written and read back.
//   selector byte, length byte, then digits / block bytes / a marked text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "vorn/bintext.h"
#include "vorn/fuzz.hpp"
#include "vorn/numwords.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorn::fuzz::Input in(data, size);
  const uint8_t select = in.byte();
  const uint8_t len = in.byte();
  const std::string s = in.rest();
  if (s.size() > 1024) return 0;
  auto text = vorn::fuzz::exact_copy(s);
  if (select & 1) {
    std::string whole;
    {
      std::unique_ptr<char[]> big(new char[4096]);
      NUMWORDS_escreve_valor(big.get(), 4096, text.get());
      check(std::memchr(big.get(), 0, 4096) != nullptr);
      whole = big.get();
    }
    for (int32_t n = 0; n <= static_cast<int32_t>(whole.size()) + 2; ++n) {
      std::unique_ptr<char[]> buf(new char[n ? static_cast<size_t>(n) : 1]);
      std::memset(buf.get(), 0x7F, n ? static_cast<size_t>(n) : 1);
      NUMWORDS_escreve_valor(buf.get(), n, text.get());
      if (n == 0) {
        check(buf[0] == 0x7F);
        continue;
      }
      check(std::memchr(buf.get(), 0, static_cast<size_t>(n)) != nullptr);
      const std::string part = buf.get();
      check(part.size() < static_cast<size_t>(n));
      check(whole.compare(0, part.size(), part) == 0);
      if (static_cast<size_t>(n) > whole.size()) check(part == whole);
    }
    return 0;
  }
  // A block of 1-40 bytes and back, with and without a prefix; then the
  // outside text read as a marked text.
  const int32_t length = 1 + len % 40;
  unsigned char block[40] = {};
  std::memcpy(block, s.data(), std::min<size_t>(s.size(), 40));
  const char* prefix = (select & 2) ? "VB" : nullptr;
  const size_t cap = 2 + BINTEXT_TAM_TEXTO;  // either prefix has 2 characters
  std::unique_ptr<char[]> out(new char[cap]);
  std::memset(out.get(), 0x7F, cap);
  BINTEXT_codifica(out.get(), block, length, prefix);
  check(std::memchr(out.get(), 0, cap) != nullptr);
  std::unique_ptr<unsigned char[]> back(new unsigned char[static_cast<size_t>(length)]);
  check(BINTEXT_extraiu(back.get(), length, out.get(), prefix) == 1);
  check(std::memcmp(back.get(), block, static_cast<size_t>(length)) == 0);
  BINTEXT_extraiu(back.get(), length, text.get(), prefix);
  return 0;
}
