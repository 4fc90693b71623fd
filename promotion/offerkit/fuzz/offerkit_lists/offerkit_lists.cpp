// offerkit_lists: a list file (the first byte gives its records, the second
// a few extra bytes) and item codes, one a line, looked up through item
// entry. A sorted list without the every-item marker answers as
// std::binary_search does.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vorn/fuzz.hpp"
#include "vorn/offerkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool in_scratch = chdir(vorn::fuzz::scratch_dir().c_str()) == 0;
  if (!in_scratch) return 0;
  vorn::fuzz::Input in(data, size);
  const std::size_t records = in.byte();
  const std::size_t extra = in.byte() % 8;
  const std::string list = in.take(records * 8 + extra);
  vorn::fuzz::write_file("PINCV00P.CFG", reinterpret_cast<const uint8_t*>(list.data()),
                         list.size());
  std::vector<uint64_t> codes;
  for (std::size_t i = 0; i + 8 <= list.size(); i += 8) {
    uint64_t v = 0;
    for (int k = 7; k >= 0; --k) v = (v << 8) | static_cast<uint8_t>(list[i + k]);
    codes.push_back(v);
  }
  const bool plain = std::is_sorted(codes.begin(), codes.end()) &&
                     !(codes.size() && codes[0] == 9999999999999999ull);
  OFFERKIT_CELULA cell{};
  const int32_t ready = OFFERKIT_inicializou(&cell, 10);
  if (ready != (codes.empty() ? 0 : 1)) __builtin_trap();
  while (in.size()) {
    const std::string line = in.until('\n');
    auto text = vorn::fuzz::exact_copy(line);
    const int32_t r = OFFERKIT_item_entra(&cell, nullptr, nullptr, nullptr, text.get(), nullptr);
    if (ready && plain) {
      uint64_t v = 0;
      const char* p = line.c_str();
      while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
      for (; *p >= '0' && *p <= '9'; ++p) v = v * 10 + static_cast<uint64_t>(*p - '0');
      if (r != (std::binary_search(codes.begin(), codes.end(), v) ? 1 : 0)) __builtin_trap();
    }
  }
  OFFERKIT_destroi(&cell);
  return 0;
}
