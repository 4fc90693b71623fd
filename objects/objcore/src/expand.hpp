// The bounded expander of compressed blocks, shared with the fuzz target.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vorn::objcore {

// Expands one block of `entrada` bytes (SIZE_MAX: the block is trusted to be
// whole) into `saida`, which holds the block's count; false for a block
// whose tokens reach outside what it has written or its count.
inline bool expande_limitado(const unsigned char* bloco, std::size_t entrada, unsigned char* saida,
                             int32_t* escritos) {
  *escritos = 0;
  if (entrada < 2) return false;
  const int32_t total = bloco[0] | (bloco[1] << 8);
  std::size_t i = 2;
  int32_t n = 0;
  while (n < total) {
    if (i >= entrada) return false;
    const unsigned char b = bloco[i++];
    if (b != 126) {
      saida[n++] = b;
      continue;
    }
    if (i >= entrada) return false;
    const unsigned char c = bloco[i++];
    if (c == 0) {
      saida[n++] = 126;
      continue;
    }
    if (entrada - i < 2) return false;
    const int32_t offset = bloco[i] | (bloco[i + 1] << 8);
    i += 2;
    if (offset + c > n || n + c > total) return false;
    memcpy(saida + n, saida + offset, c);
    n += c;
  }
  *escritos = n;
  return true;
}

}  // namespace vorn::objcore
