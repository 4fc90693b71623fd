// The amount parser on any print line: the first byte picks the kind and
// the start position, the rest is the line.
#include <cstring>

#include "fpemu/decimal.hpp"
#include "vorn/fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorn::fuzz::Input in(data, size);
  const uint8_t selector = in.byte();
  const auto kind = static_cast<fpemu::AmountKind>(selector % 3);
  const std::string line = in.rest();
  auto text = vorn::fuzz::exact_copy(line);
  const int len = static_cast<int>(std::strlen(text.get()));
  // the end of the line, or a position inside it
  int pos = len - 1;
  if (selector >= 3 && len > 0) pos = (selector / 3) % len;
  uint8_t out[8];
  const int n = kind == fpemu::AmountKind::kRate ? 2 : 8;
  const auto r = fpemu::parse_amount(text.get(), pos, kind, out);
  if (r.ok) {
    if (r.left < -1 || r.left >= pos) __builtin_trap();
    for (int i = 0; i < n; ++i)
      if ((out[i] >> 4) > 9 || (out[i] & 0x0F) > 9) __builtin_trap();
  }
  return 0;
}
