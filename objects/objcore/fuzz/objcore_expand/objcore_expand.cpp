// Compressed blocks from outside: the bounded expander never reads or
// writes outside the block or its count; and any input compressed, then
// expanded (bounded and through the export), gives the input back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "expand.hpp"
#include "vorn/objcore.h"

namespace {

VStream* g_s;

void comprime_e_expande(const uint8_t* data, int32_t n) {
  VStream_clear(g_s);
  VStream_put(g_s, n & 0xFF);
  VStream_put(g_s, (n >> 8) & 0xFF);
  VStream_putComprimindo(g_s, data, n);
  int32_t tam = 0;
  const char* bloco = VStream_strTam(g_s, &tam);
  std::vector<unsigned char> out(static_cast<std::size_t>(n) + 1);
  int32_t escritos = 0;
  if (!vorn::objcore::expande_limitado(reinterpret_cast<const unsigned char*>(bloco),
                                       static_cast<std::size_t>(tam), out.data(), &escritos) ||
      escritos != n || std::memcmp(out.data(), data, static_cast<std::size_t>(n)) != 0) {
    std::abort();
  }
  void* s2 = nullptr;
  _ValocaObjeto(&s2, _VStream_rtti);
  VStream_putExpandindo(static_cast<VStream*>(s2), bloco);
  int32_t m = 0;
  const char* back = VStream_strTam(static_cast<VStream*>(s2), &m);
  if (m != n || std::memcmp(back, data, static_cast<std::size_t>(n)) != 0) std::abort();
  _VliberaObjeto(s2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_s) {
    void* p = nullptr;
    _ValocaObjeto(&p, _VStream_rtti);
    g_s = static_cast<VStream*>(p);
  }
  // The input as a block: its count bounds the output.
  if (size >= 2) {
    const std::size_t total = data[0] | (data[1] << 8);
    std::vector<unsigned char> out(total + 1);
    int32_t escritos = 0;
    if (vorn::objcore::expande_limitado(data, size, out.data(), &escritos) &&
        static_cast<std::size_t>(escritos) != total) {
      std::abort();
    }
  }
  const int32_t n = size > 4096 ? 4096 : static_cast<int32_t>(size);
  VContextoTry ctx;
  VTRY(ctx) { comprime_e_expande(data, n); }
  VCATCH(ctx, _VExc_rtti) { std::abort(); }
  VENDTRY(ctx);
  return 0;
}
