// The Ato COTEPE context: its work area made, refused and freed.
#include "fixture.hpp"

namespace bmtest {
namespace {

TEST_F(DriverCase, AtoCotepeWorkArea) {
  LogRecorder::install(0x10);
  ECFIF_atocotepe ctx{};
  ASSERT_EQ(ECFIF_atocotepe_inicia(&ctx, 3), 0);
  EXPECT_EQ(ctx.tamanho, 1589);
  ASSERT_NE(ctx.area, nullptr);
  const auto* bytes = static_cast<const unsigned char*>(ctx.area);
  for (int i = 0; i < 1589; ++i) ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_TRUE(LogRecorder::has("AtoCOTEPE inicia(3)."));
  EXPECT_EQ(ECFIF_atocotepe_termina(&ctx), 0);
  EXPECT_EQ(ctx.area, nullptr);
  EXPECT_TRUE(LogRecorder::has("AtoCOTEPE termina."));
  EXPECT_EQ(ECFIF_atocotepe_termina(&ctx), 0);  // twice is harmless

  {
    vorn::plat::testing::FailAllocation fail(1);
    ECFIF_atocotepe refused{};
    EXPECT_EQ(ECFIF_atocotepe_inicia(&refused, 0), 42);
    EXPECT_EQ(refused.area, nullptr);
    EXPECT_EQ(refused.tamanho, 1589);
  }
  EXPECT_EQ(ECFIF_atocotepe_inicia(nullptr, 0), 2);
  EXPECT_EQ(ECFIF_atocotepe_termina(nullptr), 0);
}

}  // namespace
}  // namespace bmtest
