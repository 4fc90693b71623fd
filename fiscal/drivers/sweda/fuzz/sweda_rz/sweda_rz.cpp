// The last-Z reading over arbitrary lines. The input is a list of replies,
// each a two-byte length (high byte first) and that many bytes; each
// exchange gets the next one through the serial library's receive cell
// once the driver has written its frame (an input that runs out leaves the
// printer silent). Invariants: the reading ends with one of its codes, and
// the record's slots that no line gives keep the caller's bytes.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "../harness.hpp"

namespace {

using Replies = sweda_fuzz::Replies<2>;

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
    sweda_fuzz::enter_own_folder(dir);
    Replies::port = sweda_fuzz::open_port("sim:swedarz", Replies::next_byte);
    return true;
  }();
  (void)ready;
  Replies::start(data, size);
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
