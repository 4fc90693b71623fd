// The printer's identity and configuration: the version block, memory
// reads, the clock block, the loose-text page and the configuration record.
#include <algorithm>
#include <cstring>

#include "front/front.hpp"

namespace velmora {

namespace {

// Copies at most `width` bytes of the last reply (what came) to `to`.
void copy_reply(uint8_t* to, int width) {
  const Cells& c = cells();
  // A short reply copies just what came, so the rest of the field keeps its earlier content, zeros
  // in a fresh configuration record.
  const int n = std::clamp(c.tam_retorno, 0, width);
  std::memcpy(to, c.retornado, static_cast<std::size_t>(n));
}

int read_into(uint8_t* to, int address, int count) {
  const int r = ECFIF_le_dados(address, count);
  if (r == 0) copy_reply(to, count);
  return r;
}

int le_configuracao(uint8_t* b) {
  std::memset(b, 0, sizeof(ECFIF_cfg));
  int r = ECFIF_versao();
  if (r != 0) return r;
  copy_reply(b + 2, 24);
  // The version is two bytes, high one first: 0x03 and 0x50 give 0x0350. The comparisons below
  // rely on this form.
  const int v = b[2] * 256 + b[3];
  b[0] = static_cast<uint8_t>(v >> 8);
  b[1] = static_cast<uint8_t>(v & 0xFF);
  *ECFIF_aponta_versao_firmware() = v;

  // For these versions b[6] from the reply is replaced. On 0x0200, for example, b[4] = 6 gives 7
  // and b[4] = 7 gives 9.
  if (v == 0x0120 || v == 0x0160 || v == 0x0161) {
    b[6] = 9;
  } else if ((v == 0x0200 || v == 0x0300) && (b[4] == 6 || b[4] == 7)) {
    b[6] = b[4] == 6 ? 7 : 9;
  }
  // Below 0x0300 bytes 20 to 22 are worked out here, overwriting what the version reply put there.
  if (v < 0x0300) {
    b[20] = 1;
    b[21] = 0;
    if (b[10] & 0x02) {
      if (v >= 0x0200) {
        b[21] = b[4] == 7 ? 33 : b[5];
      } else {
        for (int attempt = 0; attempt < 5; ++attempt) {
          r = ECFIF_configura_avulso(1, 0, 0, 0);
          if (r == 0 && cells().tam_retorno >= 2) {
            b[20] = cells().retornado[0];
            b[21] = cells().retornado[1];
            break;
          }
          // A reply under two bytes counts as a failure, so five such replies end in 30 instead of
          // passing as success.
          if (r == 0) r = 30;
        }
        if (r != 0) return r;
      }
    }
    b[22] = 10;
    if (v >= 0x0150) b[23] = 4;
  }
  // These settings are switched on and never off here. The first raises the limit of later
  // commands from 75 to 203 bytes.
  if (v >= 0x0350) *ECFIF_aponta_usando_8_bits() |= 1;
  if (b[25] & 1) *ECFIF_aponta_sem_converter_brascii() |= 1;

  r = ECFIF_exec(0x51);
  if (r != 0) return r;
  copy_reply(b + 26, 18);
  if ((r = read_into(b + 44, 1, 2)) != 0) return r;
  if (v < 0x0150) {
    static const int kCounters[][2] = {{30, 579}, {32, 233}, {34, 571},
                                       {36, 573}, {38, 575}, {40, 577}};
    for (const auto& k : kCounters) {
      if ((r = read_into(b + k[0], k[1], 2)) != 0) return r;
    }
    if ((r = read_into(b + 46, 220, 7)) != 0) return r;
  } else {
    // The memory addresses move with the version: 0x0350 reads 7 bytes at 1172, then 20 at 2336
    // and 20 at 2356.
    const int state = v >= 0x0400 ? 1176 : v >= 0x0300 ? 1172 : 952;
    const int brand = v >= 0x0400 ? 2388 : v >= 0x0350 ? 2336 : v >= 0x0300 ? 2236 : 2049;
    if ((r = read_into(b + 46, state, 7)) != 0) return r;
    if ((r = read_into(b + 53, brand, 20)) != 0) return r;
    // Ends the 20-byte text at 53 to 72; byte 94 does the same for the one at 74 to 93.
    b[73] = 0;
    if ((r = read_into(b + 74, brand + 20, 20)) != 0) return r;
    b[94] = 0;
  }
  if (v >= 0x0400) {
    if ((r = ECFIF_le_dados(1172, 4)) != 0) return r;
    // Set after the read succeeded, so a 1 here tells that bytes 96 to 99 were asked for and
    // answered.
    b[95] = 1;
    copy_reply(b + 96, 4);
  }
  return 0;
}

}  // namespace

}  // namespace velmora

using namespace velmora;

extern "C" {

ECFIF_API int VR_STDCALL ECFIF_versao(void) {
  return guarded(42, [] {
    const char data[2] = {static_cast<char>(cells().argum_x30), '\0'};
    return ECFIF_exec_arg_rep(0x30, data);
  });
}

FPVELMORA_API int VR_STDCALL ECFIF_le_dados(int endereco, int quantidade) {
  return guarded(42, [&] {
    char data[8];
    // Four digits of address and two of count: 1172 and 4 give 117204. The second call overwrites
    // the first one's NUL. A negative number returns 2 and sends nothing.
    if (put_digits(data, endereco, 4) != 0 || put_digits(data + 4, quantidade, 2) != 0) return 2;
    return ECFIF_exec_arg_rep(0x50, data);
  });
}

FPVELMORA_API int VR_STDCALL ECFIF_configura_avulso(int a, int b, int c, int d) {
  return guarded(42, [&] {
    char data[16];
    // The first parameter goes last: 1, 0, 0, 0 is sent as twelve zeros and a 1.
    if (put_digits(data, b, 4) != 0 || put_digits(data + 4, c, 4) != 0 ||
        put_digits(data + 8, d, 4) != 0 || put_digits(data + 12, a, 1) != 0) {
      return 2;
    }
    return ECFIF_exec_argum(0x60, data);
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_relogio(void) { return ECFIF_exec_arg_rep(0x52, nullptr); }

ECFIF_API int VR_STDCALL ECFIF_le_datalida(ECFIF_datalida* data) {
  return guarded(42, [&] {
    if (!data) return 2;
    const int r = ECFIF_le_relogio();
    if (r != 0) return r;
    // A short reply gives 30 and leaves the caller's structure unwritten.
    if (cells().tam_retorno < 8) return 30;
    std::memcpy(data, cells().retornado, 8);
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_configuracao(ECFIF_cfg* cfg) {
  return guarded(42, [&] {
    if (!cfg) return 2;
    return le_configuracao(reinterpret_cast<uint8_t*>(cfg));
  });
}

ECFIF_API int VR_STDCALL ECFIF_pega_configuracao(void) {
  return guarded(42, [] {
    ECFIF_cfg* shared = ECFIF_aponta_cfg();
    uint8_t* b = reinterpret_cast<uint8_t*>(shared);
    // The high version byte serves as the loaded mark: once it is nonzero the shared record is
    // used without asking the printer.
    if (b[2] != 0) return 0;
    const int r = le_configuracao(b);
    if (r != 0) {
      // Wiping a half-read record puts b[2] back to 0, so the next call tries again. Until then
      // the fallback values below stand in.
      std::memset(b, 0, sizeof(ECFIF_cfg));
      b[5] = 45;
      b[6] = 6;
      b[7] = 1;
      b[8] = 45;
    }
    return r;
  });
}

}  // extern "C"
