// The last-Z reading over arbitrary lines. The input is a list of replies,
// each a two-byte length (high byte first) and that many bytes; each
// exchange gets the next one through the serial library's receive cell
// once the driver has written its frame (an input that runs out leaves the
// printer silent). Invariants: the reading ends with one of its codes, and
// the record's slots that no line gives keep the caller's bytes.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <stdlib.h>
#include <unistd.h>

#include "driver.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/serialport.h"

namespace {

vorn::plat::testing::SimSerialPort* g_port = nullptr;
const uint8_t* g_data = nullptr;
size_t g_size = 0, g_at = 0;
size_t g_answer_end = 0;

int VR_CDECL next_byte(int) {
  if (g_port->wait_written(1, 0)) {
    while (g_port->wait_written(1, 0)) g_port->take_written(4096, 0);
    g_at = g_answer_end;
    if (g_at + 2 > g_size) return -1;
    const size_t n = static_cast<size_t>(g_data[g_at]) << 8 | g_data[g_at + 1];
    g_at += 2;
    g_answer_end = g_at + n < g_size ? g_at + n : g_size;
  }
  return g_at < g_answer_end ? g_data[g_at++] : -1;
}

#define EXPECT_HOLDS(cond)                                        \
  do {                                                            \
    if (!(cond)) {                                                \
      std::fprintf(stderr, "sweda_rz:%d: %s\n", __LINE__, #cond); \
      __builtin_trap();                                           \
    }                                                             \
  } while (0)

bool all_ab(const void* p, size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] != 0xAB) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    // A good reading advances SWECOOIN.TXT: in a folder of its own.
    char dir[] = "/tmp/sweda_rzXXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) __builtin_trap();
    vorn::plat::testing::use_virtual_clock(1'700'000'000'000'000, 1'000'000);
    g_port = new vorn::plat::testing::SimSerialPort("sim:swedarz");
    g_port->set_dsr(true);
    setenv("VORNPLAT_COM3", "sim:swedarz", 1);
    *ECFIF_aponta_porta_serial() = 3;
    fpsw::bind_common();
    vorn::drv::Binding b = vorn::drv::binding();
    b.log_on = [](unsigned) { return true; };
    b.log_line = [](const char*) {};
    vorn::drv::bind(b);
    fpsw::configura_serial();
    *SERIALPORT_aponta_pf_leRX() = next_byte;
    return true;
  }();
  (void)ready;
  g_data = data;
  g_size = size;
  g_at = g_answer_end = 0;
  fpsw::cells() = fpsw::Cells{};
  fpsw::cells().timeout = 2;
  // Firmware 1.15 as a configuration read leaves it: no question asked.
  ECFIF_cfg* cfg = ECFIF_aponta_cfg();
  std::memset(cfg, 0, sizeof(ECFIF_cfg));
  cfg->versao_firmware[0] = cfg->descritor.versao[0] = 0x01;
  cfg->versao_firmware[1] = cfg->descritor.versao[1] = 0x15;
  *ECFIF_aponta_versao_firmware() = 0x115;

  ECFIF_rz rz;
  std::memset(&rz, 0xAB, sizeof rz);
  const int r = ECFIF_le_rz(&rz, 1);
  EXPECT_HOLDS(r >= 0 && (r <= 60 || r == 1177));
  EXPECT_HOLDS(all_ab(&rz.contador32, sizeof rz.contador32));
  EXPECT_HOLDS(all_ab(rz.reservado, sizeof rz.reservado));
  if (r != 0) EXPECT_HOLDS(all_ab(&rz, sizeof rz));
  const int n = fpsw::cells().tam_retorno;
  EXPECT_HOLDS(n >= 0 && n <= fpsw::kAnswerCell - 1);
  return 0;
}
