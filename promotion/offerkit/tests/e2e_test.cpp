// A host's whole sale through OFFERKITB.DLL: two coupon promotions with
// their lists, settings and key containers, 20 items, an identified client
// and sale type 2; the texts of both are printed, and pintoken reads the
// first one's code back to the numbers it carries.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "offerkit_api.hpp"

namespace ot = vorn::offerkit_tests;

namespace {

class OfferKitE2e : public vorn::testing::TempWorkDir {};

TEST_F(OfferKitE2e, TwoPromotionsOneSale) {
  ot::Api& api = ot::build_b();
  const char* key = "81985529216486895";
  ot::write_list("PINCV00P.CFG", {9999999999999999ull});
  ot::write_list("PINCV00E.CFG", {1005});
  ot::write_list("PINCV00M.CFG", {1002, 1003});
  ot::write_list("PINCV01P.CFG", {1001, 1002, 1003});
  ot::write_settings("PINCV00.CFG",
                     {"VALOR_DIVISOR=25.00", "QTDE_DIVISOR=2", "IDENTIF=42", "MULTIPLIC_CLIENTE=2",
                      "FIXO_ESPECIAL=1", "V02_FIXO=3", "OPCOES=64", "TEXTO_ANTES=Sorteio:"});
  ot::write_settings("PINCV01.CFG", {"QTDE_DIVISOR=1", "V02_PROIBICAO=1", "NIVEL_LOG=20"});
  ot::write_container("PINCV00.BV0", {"-", "-", "-", key, "PX", "1"});
  ot::write_container("PINCV01.BV0", {"-", "-", "-", key, "QY", "0"});

  OFFERKIT_CELULA cells[2];
  for (int p = 0; p < 2; ++p) {
    api.cria(&cells[p]);
    ASSERT_EQ(api.inicializou(&cells[p], 10 + p), 1) << p;
    api.guarda_cliente(&cells[p], "CPF 123.456.789-09");
    api.guarda_usuario(&cells[p], "operator 7");
    api.tipo_venda(&cells[p], 2);
  }
  int taking_part[2] = {0, 0};
  for (int i = 1; i <= 20; ++i) {
    const std::string code = std::to_string(1000 + i);
    for (int p = 0; p < 2; ++p) taking_part[p] += api.entra(&cells[p], code);
  }
  EXPECT_EQ(taking_part[0], 19);  // every item but the excluded 1005
  EXPECT_EQ(taking_part[1], 3);
  // 20 items, 130.00: by value 5, by items 10: base 5; client x2 -> 10;
  // specials (1002, 1003) +1 -> 11; sale type 2 +3 -> 14.
  ot::Money total(13000);
  const int32_t applied[2] = {api.aplicou(&cells[0], 2024, 12, 345678, "20", &total),
                              api.aplicou(&cells[1], 2024, 12, 345678, "20", &total)};
  for (int p = 0; p < 2; ++p) {
    std::printf("promotion %d: applied %d, result %d\n  text [%s]\n  code [%s]\n  movement [%s]\n",
                p, applied[p], api.pega_resultado(&cells[p]), api.aponta_texto(&cells[p]),
                api.aponta_especifico(&cells[p]), api.aponta_regmov(&cells[p]));
  }
  ASSERT_EQ(applied[0], 1);
  EXPECT_EQ(applied[1], 0);
  EXPECT_EQ(api.pega_resultado(&cells[1]), 33);
  EXPECT_STREQ(api.aponta_texto(&cells[1]), "PINCV(1)=33.");
  const std::string code = api.aponta_especifico(&cells[0]);
  EXPECT_EQ(std::string(api.aponta_texto(&cells[0])), "Sorteio: " + code);
  char movement[40];
  std::snprintf(movement, sizeof movement, "%-20s%06d%02d", code.c_str(), 14, 42);
  EXPECT_STREQ(api.aponta_regmov(&cells[0]), movement);

  std::string err;
  auto h = vorn::plat::dl::open("PINTOKEN.DLL", &err);
  ASSERT_TRUE(h) << err;
  auto extrai = reinterpret_cast<int32_t (*)(char*, const char*, int32_t, const char*, int32_t)>(
      vorn::plat::dl::symbol(h, "PINTOKEN_extrai"));
  ASSERT_TRUE(extrai);
  char digits[20];
  ASSERT_EQ(extrai(digits, code.c_str(), 0, key, 1), 0);
  // A mod 10000, B mod 1000, C mod 1000000, N, I and the check digit.
  const std::string d = digits;
  EXPECT_EQ(d.substr(0, 4), "2024");
  EXPECT_EQ(d.substr(4, 3), "012");
  EXPECT_EQ(d.substr(7, 6), "345678");
  EXPECT_EQ(d.substr(13, 3), "014");
  EXPECT_EQ(d.substr(16, 2), "42");
  vorn::plat::dl::close(h);
  for (auto& c : cells) api.destroi(&c);
}

}  // namespace
