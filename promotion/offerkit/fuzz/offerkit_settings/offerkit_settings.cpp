// offerkit_settings: a PINCV00.CFG text, a NUL, the item count text, a NUL,
// a sale type byte and the sale total (6 bytes), applied through
// OFFERKIT_aplicou with the key container kept beside the target.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "vorn/fuzz.hpp"
#include "vorn/offerkit.h"

namespace {

// Moves into the scratch folder first, since the engine opens its files by bare name. False when
// the folder or the key container cannot be used.
bool set_up() {
  if (chdir(vorn::fuzz::scratch_dir().c_str()) != 0) return false;
  std::ifstream f(OFFERKIT_FUZZ_CONTAINER, std::ios::binary);
  const std::string bv0((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (bv0.empty()) return false;
  vorn::fuzz::write_file("PINCV00.BV0", reinterpret_cast<const uint8_t*>(bv0.data()), bv0.size());
  // Two 8-byte little-endian records, 1 and 2; the unset bytes are zero. Writing only the first 8
  // bytes below gives a list with the single record 1.
  const uint8_t list[16] = {1, 0, 0, 0, 0, 0, 0, 0, 2};
  vorn::fuzz::write_file("PINCV00P.CFG", list, sizeof list);
  vorn::fuzz::write_file("PINCV00M.CFG", list, 8);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A static initializer, so the folder and the fixed files are prepared once per process, not per
  // input.
  static const bool ready = set_up();
  if (!ready) __builtin_trap();
  vorn::fuzz::Input in(data, size);
  const std::string cfg = in.until('\0');
  // Rewritten for each input, before OFFERKIT_aplicou reads it.
  vorn::fuzz::write_file("PINCV00.CFG", reinterpret_cast<const uint8_t*>(cfg.data()), cfg.size());
  auto items = vorn::fuzz::exact_copy(in.until('\0'));
  const int32_t sale_type = in.byte() % 8;
  uint8_t total[6] = {};
  const std::string t = in.take(6);
  // A short input gives fewer than 6 bytes; the rest of the total stays zero.
  std::memcpy(total, t.data(), t.size());
  OFFERKIT_CELULA cell{};
  if (OFFERKIT_inicializou(&cell, 10) != 1) __builtin_trap();
  // Odd sale types get a client, so the client extra is reached as well as skipped.
  OFFERKIT_guarda_cliente(&cell, (sale_type & 1) ? "client" : nullptr);
  OFFERKIT_tipo_venda(&cell, sale_type);
  OFFERKIT_item_entra(&cell, nullptr, nullptr, nullptr, "1", nullptr);
  const int32_t r = OFFERKIT_aplicou(&cell, 1, 2, 3, items.get(), total);
  const char* text = OFFERKIT_aponta_texto(&cell);
  if (std::strlen(text) >= OFFERKIT_TAM_TEXTO_B) __builtin_trap();
  if (r == 1) {
    // 20 columns for the code, 6 digits of count and 2 of identifier make 28.
    if (std::strlen(OFFERKIT_aponta_regmov(&cell)) != 28) __builtin_trap();
    const std::size_t n = std::strlen(OFFERKIT_aponta_especifico(&cell));
    if (n < 14 || n > 17) __builtin_trap();
  }
  char log[64];
  // The engine adds a NUL after the given length, hence one less than the buffer.
  OFFERKIT_pega_linha_a_logar(&cell, log, sizeof log - 1);
  // Widths run from -2 to 5, which includes those below 1 that are taken as 1.
  OFFERKIT_ajusta_texto(&cell, static_cast<int32_t>(sale_type) - 2);
  OFFERKIT_destroi(&cell);
  return 0;
}
