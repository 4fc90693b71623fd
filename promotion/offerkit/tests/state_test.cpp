// offerkitb's sale state seen through the cell: the fields the setters and
// item entry fill that no reader returns (the build's own layout).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "offerkit_api.hpp"
#include "state.hpp"

namespace ot = vorn::offerkit_tests;

namespace {

class OfferKitState : public vorn::testing::TempWorkDir {
 protected:
  ot::Api& b = ot::build_b();
  OFFERKIT_CELULA cell{};
  void TearDown() override {
    b.destroi(&cell);
    vorn::testing::TempWorkDir::TearDown();
  }
  const vorn::offerkit::State& state() const {
    return *static_cast<const vorn::offerkit::State*>(cell.estado);
  }
};

TEST_F(OfferKitState, SettersAndDistinctItems) {
  ot::write_list("RECEIT0P.CFG", {12, 789});
  ASSERT_EQ(b.inicializou(&cell, 3), 1);
  ASSERT_EQ(cell.tamanho, static_cast<int32_t>(sizeof(vorn::offerkit::State)));
  b.tipo_venda(&cell, -3);
  EXPECT_EQ(state().sale_type, 0);
  b.tipo_venda(&cell, 4);
  EXPECT_EQ(state().sale_type, 4);
  b.guarda_cliente(&cell, std::string(40, 'c').c_str());
  b.guarda_usuario(&cell, std::string(40, 'u').c_str());
  EXPECT_EQ(std::string(state().client), std::string(29, 'c'));
  EXPECT_EQ(std::string(state().user), std::string(29, 'u'));
  b.guarda_cliente(&cell, nullptr);
  EXPECT_STREQ(state().client, "");
  // 789, 12, 789 are two distinct codes; a 501st is not kept.
  for (const char* c : {"789", "12", "789"}) b.entra(&cell, c);
  EXPECT_EQ(state().distinct_count, 2);
  for (int i = 0; i < 600; ++i) b.entra(&cell, std::to_string(1000 + i));
  EXPECT_EQ(state().distinct_count, 500);
  EXPECT_EQ(state().distinct[0], 789u);
  EXPECT_EQ(state().distinct[1], 12u);
  // A new sale starts from a zeroed state.
  ASSERT_EQ(b.inicializou(&cell, 3), 1);
  EXPECT_EQ(state().distinct_count, 0);
  EXPECT_EQ(state().sale_type, 0);
}

TEST_F(OfferKitState, SpecialItems) {
  ot::write_list("PINCV02P.CFG", {1, 2, 3});
  ot::write_list("PINCV02E.CFG", {2});
  ot::write_list("PINCV02M.CFG", {1, 2, 4});
  ASSERT_EQ(b.inicializou(&cell, 12), 1);
  EXPECT_EQ(b.entra(&cell, "1"), 1);  // P and M
  EXPECT_EQ(b.entra(&cell, "2"), 0);  // P, M and E
  EXPECT_EQ(b.entra(&cell, "3"), 1);  // P only
  EXPECT_EQ(b.entra(&cell, "4"), 0);  // M only
  EXPECT_EQ(b.entra(&cell, "1"), 1);
  EXPECT_EQ(state().special, 2);
}

}  // namespace
