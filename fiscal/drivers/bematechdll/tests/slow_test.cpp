// The pause after a line failure on the real clock.
#include <chrono>

#include "driver.hpp"
#include "vorn/ecfif.h"
#include "vorn/sim/vendorkit_folder.hpp"
#include "vorn/testing/support.hpp"

namespace {

int g_yields = 0;

class RealClock : public vorn::testing::TempWorkDir {};

TEST_F(RealClock, ALineFailureWithTheSessionOpenPausesFiveSeconds) {
  vorn::sim::VendorkitFolder bf("bemafi32");
  bf.set("model", "MP7000FI");
  fpbd::reset_process_state();
  ASSERT_EQ(fpbd::garante_sessao(), 0);
  *FPCOMMON_aponta_pfunc_escalador() = [] { ++g_yields; };
  bf.queue("Bematech_FI_AcionaGaveta", "ret=0");
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(fpbd::chama_mapeado(fpbd::slot::AcionaGaveta), 41);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  *FPCOMMON_aponta_pfunc_escalador() = nullptr;
  EXPECT_GE(ms, 5000);
  EXPECT_LE(ms, 6300);  // 6 s at most, plus a loaded machine's last round
  EXPECT_GE(g_yields, 250);
  EXPECT_EQ(fpbd::st().session, 0);
}

}  // namespace
