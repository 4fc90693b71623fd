// The counters record (ECFIF_le_fabricacao), the printer's clock
// (ECFIF_le_relogio) and the date read of the contract.
#include <cstdio>

#include "block.hpp"
#include "docstate.hpp"
#include "driver.hpp"
#include "vorn/memcap.h"

namespace fpep {

namespace {

uint8_t g_ecf_number[2] = {0, 0};

int digit(unsigned char c) { return c >= '0' && c <= '9' ? c - '0' : 0; }
uint8_t bcd2(const unsigned char* at) {
  return static_cast<uint8_t>((digit(at[0]) << 4) | digit(at[1]));
}
// A number up to 9999 as two BCD bytes.
void put_bcd4(unsigned char* at, int n) {
  // Negative numbers become 0 and larger ones lose their upper digits: 1234 gives 0x12 0x34, and
  // 12345 gives 0x23 0x45.
  if (n < 0) n = 0;
  n %= 10000;
  at[0] = static_cast<unsigned char>(((n / 1000) << 4) | ((n / 100) % 10));
  at[1] = static_cast<unsigned char>((((n / 10) % 10) << 4) | (n % 10));
}
int get_bcd4(const unsigned char* at) {
  // The reverse of put_bcd4: bytes 0x12 0x34 are joined high byte first and give 1234.
  return vorn::drv::bcd4_para_binario(static_cast<unsigned>(at[0] << 8 | at[1]));
}

// The user block through a work block of the capped allocator.
int from_user_block(unsigned char* rec) {
  void* work = nullptr;
  // The block holds the 277 bytes that le_bloco_usuario fills. Once allocated it is released on
  // success and on failure alike.
  if (!MEMCAP_alocou(&work, 277) || !work) return 42;
  unsigned char* u = static_cast<unsigned char*>(work);
  const int r = le_bloco_usuario(u);
  if (r == 0) {
    // Three digits go into two bytes, the first digit alone in the first byte: "123" becomes 0x01
    // 0x23. ecf_number hands out this copy, which stays as it is when the read fails.
    g_ecf_number[0] = static_cast<uint8_t>(digit(u[260]));
    g_ecf_number[1] = bcd2(u + 261);
    // Stores what is left of 20: digits "03" give 17, kept as 0x00 0x17. A number above 20 would
    // go negative and is stored as 0. The next two bytes hold the 20 itself in BCD.
    put_bcd4(rec + 8, 20 - (digit(u[275]) * 10 + digit(u[276])));
    rec[10] = 0x00;
    rec[11] = 0x20;
  }
  MEMCAP_libera(&work);
  return r;
}

int fabricacao() {
  unsigned char rec[18] = {};
  int r = from_user_block(rec);
  if (r != 0) return r;
  unsigned char b[129];
  if ((r = le_bloco_memoria_fiscal(b)) != 0) return r;
  rec[12] = bcd2(b + 48);
  rec[13] = bcd2(b + 50);
  if ((r = le_bloco_contadores(b)) != 0) return r;
  rec[4] = bcd2(b + 14);
  rec[5] = bcd2(b + 16);
  rec[6] = bcd2(b + 8);
  rec[7] = bcd2(b + 10);
  // Both terms must already be in the record. BCD bytes cannot be added directly, so they pass
  // through binary: 0x00 0x12 plus 0x17 0x00 gives 1712, stored as 0x17 0x12.
  put_bcd4(rec + 14, get_bcd4(rec + 6) + get_bcd4(rec + 12));
  rec[16] = rec[14];
  rec[17] = rec[15];
  if ((r = le_bloco_versao(b)) != 0) return r;
  // Eight digits become four BCD bytes: "12345678" gives 0x12 0x34 0x56 0x78.
  for (int i = 0; i < 4; ++i) rec[i] = bcd2(b + 12 + 2 * i);
  Cells& c = cells();
  // The record is built locally and copied after the last read, so a failure on the way does not
  // publish a half-built one.
  std::memcpy(c.returned, rec, sizeof rec);
  c.returned[sizeof rec] = 0;
  c.returned_length = sizeof rec;
  log(kLogTrace,
      "le_fabricacao():CGC=v%02x%02x,t%02x%02x CRZ_t=%02x%02x CRO=%02x%02x CRZ=%02x%02x "
      "FAB=%02x%02x%02x%02x.",
      rec[8], rec[9], rec[10], rec[11], rec[14], rec[15], rec[4], rec[5], rec[6], rec[7], rec[0],
      rec[1], rec[2], rec[3]);
  return 0;
}

int relogio() {
  int r = FPEPSON_exec_argum(0x0502, 0);
  if (r != 0) return r;
  using vorn::drv::le_bcd2;
  unsigned char rec[8];
  // These fields are taken from the first reply before 0x0511 is sent. The century is fixed at
  // 0x20, so the digit pair at offset 10 is not used.
  rec[0] = static_cast<unsigned char>(le_bcd2(6));
  rec[1] = static_cast<unsigned char>(le_bcd2(8));
  rec[2] = 0x20;
  rec[3] = static_cast<unsigned char>(le_bcd2(12));
  rec[4] = static_cast<unsigned char>(le_bcd2(14));
  rec[5] = static_cast<unsigned char>(le_bcd2(16));
  rec[6] = static_cast<unsigned char>(le_bcd2(18));
  if ((r = FPEPSON_exec_argum(0x0511, 0)) != 0) return r;
  const Cells& s = cells();
  // Tests the first data byte after the six leading bytes; a reply that ends before it gives 0.
  rec[7] = s.used > 6 && s.buffer[6] == 'S' ? 1 : 0;
  Cells& c = cells();
  std::memcpy(c.returned, rec, sizeof rec);
  c.returned[sizeof rec] = 0;
  c.returned_length = sizeof rec;
  log(kLogTrace, "le_relogio():%02x/%02x/%02x%02x %02x:%02x:%02x v=%u.", rec[0], rec[1], rec[2],
      rec[3], rec[4], rec[5], rec[6], static_cast<unsigned>(rec[7]));
  return 0;
}

}  // namespace

const uint8_t* ecf_number() { return g_ecf_number; }

}  // namespace fpep

using namespace fpep;

extern "C" {

ECFIF_API int VR_STDCALL ECFIF_le_fabricacao(void) {
  return guarded(42, [] {
    set_repeat(0);
    log(kLogTrace, "le_fabricacao()...");
    const int r = fabricacao();
    // The repeat is cleared on entry and set to 8 on failure, so ECFIF_repete can run this same
    // read again.
    if (r != 0) set_repeat(8);
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_relogio(void) {
  return guarded(kNoBuffers, [] {
    set_repeat(0);
    log(kLogTrace, "le_relogio()...");
    const int r = relogio();
    if (r != 0) set_repeat(9);
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_datalida(ECFIF_datalida* data) {
  return guarded(kNoBuffers, [&] {
    if (!data) return 2;
    log(kLogTrace, "le_datalida()");
    // The nested call sets or clears the repeat itself, and a failure here is repeated as a clock
    // read.
    const int r = ECFIF_le_relogio();
    if (r != 0) return r;
    // The clock record has 8 bytes; a shorter result is refused with 30 before the copy, leaving
    // the caller's record untouched.
    if (cells().returned_length < 8) return 30;
    std::memcpy(data, cells().returned, 8);
    return 0;
  });
}

}  // extern "C"

namespace {
// The repeat of a failed read runs it again.
const bool g_registered = (fpep::register_repeatable(8, ECFIF_le_fabricacao),
                           fpep::register_repeatable(9, ECFIF_le_relogio), true);
}  // namespace
