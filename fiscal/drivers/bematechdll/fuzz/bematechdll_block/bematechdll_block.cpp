// A restored persistent block of any content (shorter inputs zero-filled),
// then the repeat, a payment, a pending line and their dispatch against the
// stand-in: nothing may read or write past the block. A first byte from 0x80
// repeats a receipt operation on the saved arguments instead (items,
// corrections, the opening with the stored consumer) and builds the long
// description from the restored description lines.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <iterator>

#include "driver.hpp"
#include "frame.hpp"
#include "lines.hpp"
#include "receipt.hpp"
#include "vorn/ecfif.h"
#include "vorn/fuzz.hpp"
#include "vorn/sim/vendorkit_folder.hpp"

namespace {
bool set_up() {
  const std::string& dir = vorn::fuzz::scratch_dir();
  setenv("VORN_VENDORKIT_DIR", dir.c_str(), 1);
  if (chdir(dir.c_str()) != 0) return false;
  vorn::sim::VendorkitFolder f("bemafi32");
  f.set("journal", "0");
  f.set("model", "MP7000FI");
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = set_up();
  if (!ready) return 0;
  fpbd::Block& b = fpbd::block();
  std::memset(&b, 0, sizeof b);
  std::memcpy(&b, data, size < sizeof b ? size : sizeof b);
  constexpr int kReceiptCodes[] = {5, 6, 7, 8, 9, 10, 11, 23, 30};
  if (size > 0 && data[0] >= 0x80) {
    fpbd::last_operation() = kReceiptCodes[data[0] % std::size(kReceiptCodes)];
    char out[201];
    const int n =
        fpbd::descricao_longa(out, b.item_description[200] ? nullptr : b.item_description, 29, 48);
    if (n < 0 || n > 200 || std::strlen(out) != static_cast<std::size_t>(n)) __builtin_trap();
  } else {
    fpbd::last_operation() = size > 0 ? data[0] % 6 : 0;
  }
  ECFIF_repete();
  fpbd::registra_pagamento_na_tabela(3, "DINHEIRO", "1000");
  fpbd::acumula_linha(size > 1 ? data[1] & 1 : 0, "LINHA DE TESTE");
  fpbd::dispara_impressao_linhas();
  return 0;
}
