// The configuration record of the contract (ECFIF_cfg, fpcommon's), read
// from the identification, counters, fiscal-memory and counters blocks.
#include <algorithm>
#include <cstdio>

#include "block.hpp"
#include "docstate.hpp"
#include "driver.hpp"

namespace fpep {

namespace {

// A character that is not a digit counts as 0, so bcd2 turns "47" into 0x47 and two blanks into
// 0x00 instead of failing.
int digit(unsigned char c) { return c >= '0' && c <= '9' ? c - '0' : 0; }
uint8_t bcd2(const unsigned char* at) {
  return static_cast<uint8_t>((digit(at[0]) << 4) | digit(at[1]));
}

int le_configuracao(ECFIF_cfg* cfg) {
  log(kLogTrace, "le_configuracao()...");
  unsigned char* out = reinterpret_cast<unsigned char*>(cfg);
  std::memset(out, 0, sizeof *cfg);
  *ECFIF_aponta_versao_firmware() = 0;
  // Must come before the copies below, which take the firmware number and the returned text from
  // what this call leaves.
  int r = ECFIF_versao();
  if (r != 0) return r;
  const Cells& c = cells();
  const int firmware = *ECFIF_aponta_versao_firmware();
  // The firmware as a 16-bit number stored little-endian.
  out[0] = static_cast<unsigned char>(firmware & 0xFF);
  // A firmware number of 0x0123 is stored as 0x23 and then 0x01.
  out[1] = static_cast<unsigned char>((firmware >> 8) & 0xFF);
  std::memcpy(out + 2, c.returned, static_cast<std::size_t>(std::min(24, c.returned_length)));
  if ((r = ECFIF_le_fabricacao()) != 0) return r;
  std::memcpy(out + 26, c.returned, static_cast<std::size_t>(std::min(18, c.returned_length)));
  // The ECF number is filled in by the counters read, so ECFIF_le_fabricacao has to succeed first.
  out[44] = ecf_number()[0];
  out[45] = ecf_number()[1];
  // Sized for the version block of 129 bytes; the fiscal-memory block (67) and the counters block
  // (74) reuse it.
  unsigned char b[129];
  if ((r = le_bloco_versao(b)) != 0) return r;
  // These copies fill bytes 53 to 72 and 74 to 93. Byte 73 keeps the zero of the initial memset,
  // which ends the first text.
  std::memcpy(out + 53, b + 40, 20);
  std::memcpy(out + 74, b + 60, 20);
  if ((r = le_bloco_memoria_fiscal(b)) != 0) return r;
  out[47] = bcd2(b + 0);
  out[48] = bcd2(b + 2);
  out[49] = bcd2(b + 6);
  if ((r = le_bloco_contadores(b)) != 0) return r;
  out[50] = bcd2(b + 0);
  out[51] = bcd2(b + 2);
  out[52] = bcd2(b + 4);
  uint8_t state = 0;
  // This read retries until a state comes, so the call can block here while the printer does not
  // answer.
  if ((r = FPEPSON_le_estado_do_ecf(&state)) != 0) return r;
  out[46] = state;
  log(kLogTrace, "le_configuracao():v%02x %s %s %02x%02x %02x%02x%02x COO=%02x%02x%02x e%u.",
      out[2], cfg->marca, cfg->modelo, out[44], out[45], out[47], out[48], out[49], out[50],
      out[51], out[52], static_cast<unsigned>(state));
  return 0;
}

}  // namespace

}  // namespace fpep

using namespace fpep;

extern "C" {

ECFIF_API int VR_STDCALL ECFIF_le_configuracao(ECFIF_cfg* cfg) {
  return guarded(kNoBuffers, [&] { return cfg ? le_configuracao(cfg) : 2; });
}

ECFIF_API int VR_STDCALL ECFIF_pega_configuracao(void) {
  return guarded(kNoBuffers, [] {
    ECFIF_cfg* cfg = ECFIF_aponta_cfg();
    const unsigned char* b = reinterpret_cast<const unsigned char*>(cfg);
    // Non-zero bytes 2 or 3 mark the record as already read, and the printer is not asked again.
    // The defaults set after a failure leave both at zero, so the next call tries the read again.
    if (b[2] != 0 || b[3] != 0) return 0;
    log(kLogTrace, "pega_configuracao()...");
    const int r = le_configuracao(cfg);
    if (r != 0) {
      // Never half filled: zeroed, with the defaults of this driver.
      unsigned char* out = reinterpret_cast<unsigned char*>(cfg);
      std::memset(out, 0, sizeof *cfg);
      out[5] = 50;
      out[6] = 0;
      out[7] = 1;
      out[8] = '-';
    }
    log(kLogTrace, "pega_configuracao()=%d", r);
    return r;
  });
}

}  // extern "C"
