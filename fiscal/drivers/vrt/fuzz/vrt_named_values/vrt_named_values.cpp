// Every reader's positional read and the named-value reading at widths 1
// to 20 over an arbitrary reply taken by the receiver. No read passes the
// data field's closing ';', a destination of n + 1 bytes is never written
// past and always ends with its end mark.
#include <cstdint>
#include <cstring>

#include "driver.hpp"
#include "vorn/fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fpvrt::aloca_buffers()) return 0;
  fpvrt::Receiver rx;
  fpvrt::inicia_recepcao(rx);
  int r = fpvrt::kContinue;
  for (size_t i = 0; i < size && r == fpvrt::kContinue; ++i) r = fpvrt::recebe_byte(rx, data[i]);
  (void)r;
  char out[fpvrt::kReplyBytes + 8];
  for (int offset : {18, 19, 20}) {
    for (unsigned char stop : {';', '"', '#'}) {
      for (int sz : {1, 8, fpvrt::kReplyBytes + 1}) {
        const int v = fpvrt::valor_posicional(offset, stop, out, sz);
        if (v == 0 && std::strlen(out) >= static_cast<std::size_t>(sz)) __builtin_trap();
        if (v != 0 && v != 30 && v != 46) __builtin_trap();
      }
    }
  }
  bool on = false;
  const int ind = fpvrt::valor_indicador(&on);
  if (ind != 0 && ind != 30) __builtin_trap();
  for (int n = 1; n <= 20; ++n) {
    for (int offset : {18, 19, 20}) {
      for (bool text : {false, true}) {
        char dest[32];
        std::memset(dest, 0x5A, sizeof dest);
        const int v = fpvrt::valor_nomeado(dest, n, offset, text);
        if (v == 0) {
          if (dest[n] != 0 || std::strlen(dest) > static_cast<std::size_t>(n)) __builtin_trap();
        } else if (v != 30 && v != 46) {
          __builtin_trap();
        }
        if (static_cast<unsigned char>(dest[n + 1]) != 0x5A) __builtin_trap();
      }
    }
  }
  vorn::drv::le_bcd2(static_cast<int>(size % 64));
  return 0;
}
