// The state and information readers against the simulated printer: status
// letters, sensors, the BCD reader, the clock in both dialects, tax rates,
// payment-form and non-fiscal names.
#include <cstring>

#include "fixture.hpp"

namespace {

namespace sim = vorn::sim::dataregis;

class ReadersCase : public drgtest::DriverCase {
 protected:
  void dialect03(bool on, const std::string& firmware = "01.03") {
    sim::Model m;
    m.dialect03 = on;
    m.firmware = firmware;
    m.summer_time = true;
    printer.set_model(m);
    fpdrg::settings().versao_03 = on ? 1 : 0;
  }
};

std::string rate_record(const std::string& head, int size) {
  std::string r = head + "00000000123456";
  r.resize(static_cast<std::size_t>(size), ' ');
  return r;
}

TEST_F(ReadersCase, StatusLettersAndSensors) {
  struct Case {
    const char* status;
    int verifica;
    int pode_reduzir;
    uint8_t sensors[5];
  };
  const Case cases[] = {
      {"A     ", 0, 0, {0, 0, 1, 0, 0}},  {"VN    ", 11, 1, {0, 1, 1, 0, 0}},
      {"O     ", 16, 1, {0, 0, 1, 0, 0}}, {"ON    ", 11, 1, {0, 1, 1, 0, 0}},
      {"V SS Z", 0, 0, {1, 0, 1, 1, 0}},  {"V", 0, 1, {0, 0, 1, 0, 0}},
  };
  for (const auto& c : cases) {
    printer.set_status_text(c.status);
    EXPECT_EQ(ECFIF_verifica(), c.verifica) << c.status;
    EXPECT_EQ(ECFIF_pode_reduzir(), c.pode_reduzir) << c.status;
    ASSERT_EQ(ECFIF_le_sensores(), 0);
    ASSERT_EQ(*ECFIF_aponta_tam_retorno(), 5);
    EXPECT_EQ(std::memcmp(ECFIF_aponta_retornado(), c.sensors, 5), 0) << c.status;
  }
  // The BCD reader over the last reply.
  ASSERT_EQ(ECFDREG_exec('l'), 0);
  EXPECT_EQ(ECFDREG_le_bcd2(38), 0x01);
  EXPECT_EQ(ECFDREG_le_bcd2(41), 0x03);
  EXPECT_EQ(ECFDREG_le_bcd2(253), 0);
}

TEST_F(ReadersCase, ClockInBothDialects) {
  const uint8_t want[8] = {0x17, 0x12, 0x20, 0x26, 0x10, 0x30, 0, 1};
  for (const bool on : {false, true}) {
    dialect03(on);
    ASSERT_EQ(ECFIF_le_relogio(), 0) << on;
    ASSERT_EQ(*ECFIF_aponta_tam_retorno(), 8);
    EXPECT_EQ(std::memcmp(ECFIF_aponta_retornado(), want, 8), 0) << on;
    ECFIF_datalida d;
    std::memset(&d, 0xEE, sizeof d);
    ASSERT_EQ(ECFIF_le_datalida(&d), 0);
    EXPECT_EQ(std::memcmp(&d, want, 8), 0);
  }
  EXPECT_EQ(ECFIF_le_datalida(nullptr), 2);
  printer.cut_records(20);
  ECFIF_datalida d;
  EXPECT_EQ(ECFIF_le_datalida(&d), 19);
}

TEST_F(ReadersCase, TaxRatesInBothDialects) {
  printer.set_answer('p', rate_record("T1800", 33) + rate_record("S0000", 33) +
                              rate_record("F0000", 33) + rate_record("x1200", 33) +
                              rate_record("n0500", 33));
  struct Case {
    int index;
    int result;
    uint8_t type;
    const char* code;
    const char* rate;
  };
  const Case normal[] = {
      {0, 0, 0, "00", "18.00"}, {1, 0, 99, "01", "00.00"}, {2, 0, 4, "02", "00.00"},
      {3, 19, 0, "", ""},       {4, 0, 26, "04", "05.00"}, {5, 19, 0, "", ""},
      {18, 19, 0, "", ""},      {-1, 19, 0, "", ""},
  };
  for (const auto& c : normal) {
    ECFIF_tributacao t;
    std::memset(&t, 0, sizeof t);
    ASSERT_EQ(ECFIF_le_tributacao(c.index, &t), c.result) << c.index;
    if (c.result != 0) continue;
    EXPECT_EQ(t.tipo, c.type) << c.index;
    EXPECT_STREQ(t.codigo, c.code);
    EXPECT_STREQ(t.aliquota, c.rate);
  }
  EXPECT_EQ(ECFIF_le_tributacao(0, nullptr), 19);
  dialect03(true);
  printer.set_answer('Q', "xxT1200i0700");
  ECFIF_tributacao t;
  ASSERT_EQ(ECFIF_le_tributacao(1, &t), 0);
  EXPECT_EQ(t.tipo, 25);
  EXPECT_STREQ(t.aliquota, "07.00");
  EXPECT_EQ(ECFIF_le_tributacao(2, &t), 19);
}

TEST_F(ReadersCase, PaymentFormsAndNonFiscalNames) {
  std::string forms = " Dinheiro";
  forms.resize(29, ' ');
  std::string second = "Cartao de credito";
  second.resize(29, ' ');
  printer.set_answer('L', forms + second);
  char name[17];
  ASSERT_EQ(ECFIF_le_forma_de_pagamento(0, name), 0);
  EXPECT_STREQ(name, ".Dinheiro       ");
  ASSERT_EQ(ECFIF_le_forma_de_pagamento(1, name), 0);
  EXPECT_STREQ(name, "Cartao de cred  ");
  EXPECT_EQ(ECFIF_le_forma_de_pagamento(2, name), 19);
  EXPECT_EQ(ECFIF_le_forma_de_pagamento(20, name), 19);
  EXPECT_EQ(ECFIF_le_forma_de_pagamento(0, nullptr), 2);
  dialect03(true);
  std::string f = "01Cheque";
  f.resize(30, ' ');
  printer.set_answer('f', f);
  ASSERT_EQ(ECFIF_le_forma_de_pagamento(0, name), 0);
  EXPECT_STREQ(name, "Cheque          ");
  EXPECT_EQ(ECFIF_le_forma_de_pagamento(32, name), 19);

  // The fixed names without firmware 05, the 'W' records with it.
  dialect03(false);
  char cnf[14];
  ASSERT_EQ(ECFIF_le_cnf(2, cnf), 0);
  EXPECT_EQ(cnf[0], 2);
  EXPECT_EQ(std::string(cnf + 1, 12), std::string("Rec.Diversos"));
  ASSERT_EQ(ECFIF_le_cnf(9, cnf), 0);
  EXPECT_EQ(std::string(cnf + 1, 12), std::string("Canc.Pedido\0", 12));
  EXPECT_EQ(cnf[13], 0);
  EXPECT_EQ(ECFIF_le_cnf(10, cnf), 19);
  EXPECT_EQ(ECFIF_le_cnf(0, nullptr), 2);
  std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
  dialect03(false, "05.06");
  std::string w = "Troco";
  w.resize(30, ' ');
  printer.set_answer('W', w + w);
  ASSERT_EQ(ECFIF_le_cnf(1, cnf), 0);
  EXPECT_EQ(std::string(cnf + 1, 12), std::string("Troco       "));
  EXPECT_EQ(ECFIF_le_cnf(2, cnf), 19);
}

TEST_F(ReadersCase, NamesAndRatesFromThePrintersModel) {
  char name[17];
  ASSERT_EQ(ECFIF_le_forma_de_pagamento(1, name), 0);
  EXPECT_STREQ(name, "Cheque          ");
  EXPECT_EQ(ECFIF_le_forma_de_pagamento(3, name), 19);  // three forms
  ECFIF_tributacao t;
  ASSERT_EQ(ECFIF_le_tributacao(2, &t), 0);
  EXPECT_EQ(t.tipo, 20);
  EXPECT_STREQ(t.aliquota, "05.00");
  dialect03(true);
  ASSERT_EQ(ECFIF_le_tributacao(3, &t), 0);
  EXPECT_EQ(t.tipo, 4);
  ASSERT_EQ(ECFIF_le_forma_de_pagamento(2, name), 0);
  EXPECT_STREQ(name, "Cartao          ");
  dialect03(false, "05.05");
  char cnf[14];
  ASSERT_EQ(ECFIF_le_cnf(0, cnf), 0);
  EXPECT_EQ(std::string(cnf + 1, 12), std::string("Sangria     "));
}

}  // namespace
