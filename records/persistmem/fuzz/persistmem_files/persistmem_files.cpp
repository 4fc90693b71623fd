// A persistent block and an NVTAB table read from an arbitrary file. Input:
// the block flags, its number, its size (two bytes), the NVTAB record size
// and count, then the file (written as the block file and as the table's
// record file).
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vorn/fuzz.hpp"
#include "vorn/memcap.h"
#include "vorn/persistmem.h"

namespace {

bool all_zero(const uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

void check_block(uint8_t flags, uint8_t id, uint16_t size, const uint8_t* file,
                 std::size_t file_size) {
  std::vector<uint8_t> data(size, 0xA5);
  PERSISTMEM_BLOCO b{data.data(), size, id, flags};
  const int r = PERSISTMEM_le(&b);
  if (r == 0) {
    // Read and valid: the header named this block and the data follows it.
    if (file_size < 12u + size || std::memcmp(data.data(), file + 12, size) != 0) std::abort();
    if (b.flags & PERSISTMEM_ALTERADO) std::abort();
  } else {
    if (r != 3 && r != 4) std::abort();
    if (!all_zero(data.data(), size) || !(b.flags & PERSISTMEM_ALTERADO)) std::abort();
  }
  // What is written reads back.
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(data[i] + i + 1);
  const std::vector<uint8_t> wrote = data;
  if (PERSISTMEM_grava(&b) != 0) std::abort();
  std::fill(data.begin(), data.end(), 0);
  if (PERSISTMEM_le(&b) != 0 || data != wrote) std::abort();
}

void check_table(uint32_t rec, uint32_t count, const uint8_t* file, std::size_t file_size) {
  RECTABLE_CTX ctx;
  std::memset(&ctx, 0, sizeof ctx);
  std::memcpy(ctx.prefixo, "TBA", 4);
  std::memcpy(ctx.sufixo, ".1VN", 5);
  NVTAB t;
  std::memset(&t, 0, sizeof t);
  t.quantidade = count;
  t.tamanho = rec;
  t.tabela = 300;
  const int r = NVTAB_le(&t, &ctx);
  if (count && r != 0 && r != 3) std::abort();
  for (uint32_t i = 0; i < count && (i + 1) * rec <= file_size; ++i) {
    if (std::memcmp(NVTAB_aponta(&t, i), file + i * rec, rec) != 0 || t.marcas[i]) std::abort();
  }
  if (count) {
    static_cast<uint8_t*>(NVTAB_aponta(&t, count - 1))[0] ^= 0xFF;
    NVTAB_marca_alter(&t, count - 1);
    int32_t wrote = 0;
    if (NVTAB_grava(&t, &ctx, 0, &wrote) != 0 || !wrote) std::abort();
    NVTAB_grava(&t, &ctx, NVTAB_TODOS | NVTAB_SEM_MARCA, &wrote);
    if (NVTAB_le(&t, &ctx) != 0) std::abort();
  }
  MEMCAP_libera(reinterpret_cast<void**>(&t.marcas));
  MEMCAP_libera(reinterpret_cast<void**>(&t.registros));
  RECTABLE_c_encerra(&ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool in_scratch = chdir(vorn::fuzz::scratch_dir().c_str()) == 0;
  if (!in_scratch) std::abort();
  vorn::fuzz::Input in(data, size);
  const uint8_t flags = in.byte() & PERSISTMEM_SOMA;
  const uint8_t id = in.byte();
  const int lo = in.byte();
  const auto block_size = static_cast<uint16_t>((lo | (in.byte() << 8)) % 4097);
  const uint32_t rec = std::max(1, in.byte() % 65);
  const uint32_t count = in.byte() % 64;
  char name[16];
  std::snprintf(name, sizeof name, "MEM%03d.NVW", id);
  vorn::fuzz::write_file(name, in.data(), in.size());
  vorn::fuzz::write_file("TBA300.1VN", in.data(), in.size());
  if (block_size) check_block(flags, id, block_size, in.data(), in.size());
  check_table(rec, count, in.data(), in.size());
  return 0;
}
