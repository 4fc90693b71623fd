// The configuration read and the state reader over arbitrary answers. The
// input is a list of answers, each a length byte and that many bytes; each
// exchange gets the next one through the serial library's receive cell
// once the driver has written its frame (an input that runs out leaves the
// printer silent). Invariants: results are the readers' codes, the record's
// texts end at their end marks, the answer copy ends within its cell, a
// state read is one of the driver's states.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "../harness.hpp"

namespace {

using Replies = sweda_fuzz::Replies<1>;

bool one_of(int r, std::initializer_list<int> codes) {
  for (int c : codes) {
    if (r == c) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    // The state reader may read the configuration, whose success writes
    // SWECOOIN.TXT: into a folder of its own, not the caller's.
    char dir[] = "/tmp/sweda_configXXXXXX";
    sweda_fuzz::enter_own_folder(dir);
    Replies::port = sweda_fuzz::open_port("sim:swedaconfig", Replies::next_byte);
    fpsw::limita_tentativas_estado(2);
    return true;
  }();
  (void)ready;
  Replies::start(data, size);
  fpsw::cells() = fpsw::Cells{};
  fpsw::cells().timeout = 2;
  *ECFIF_aponta_versao_firmware() = 0;
  std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));

  ECFIF_cfg cfg;
  std::memset(&cfg, 0x5A, sizeof cfg);
  const int r = ECFIF_le_configuracao(&cfg);
  EXPECT_HOLDS(r >= 0 && (r <= 60 || r == 1177));
  if (r == 0) {
    EXPECT_HOLDS(cfg.marca[20] == 0 && cfg.modelo[20] == 0);
    EXPECT_HOLDS(std::strlen(cfg.marca) == 20 && std::strlen(cfg.modelo) == 20);
    for (uint8_t z : cfg.zero) EXPECT_HOLDS(z == 0);
    EXPECT_HOLDS(one_of(cfg.estado, {1, 2, 3, 4, 5, 9, 11, 12, 13}));
  }
  const int n = fpsw::cells().tam_retorno;
  // A length of 0 (a failed exchange) leaves the old text where it was.
  EXPECT_HOLDS(n >= 0 && n <= fpsw::kAnswerCell - 1);
  EXPECT_HOLDS(n == 0 || fpsw::cells().retornado[n] == 0);

  uint8_t state = 0xEE;
  const int s = ECFSW_le_estado_do_ecf(&state);
  EXPECT_HOLDS(s != 0 || one_of(state, {1, 2, 3, 4, 5, 9, 11, 12, 13}));
  return 0;
}
