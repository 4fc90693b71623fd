// The state and information readers against the simulated printer: status
// letters, sensors, the BCD reader, the clock in both dialects, tax rates,
// payment-form and non-fiscal names.
#include <cstring>

#include "fixture.hpp"

namespace {

namespace sim = vorn::sim::dataregis;

// Fixture for the reader tests. A test either lets the simulated printer reply from its model or
// sets the reply for one command letter, then checks the reader's result code and the bytes it
// hands back.
class ReadersCase : public drgtest::DriverCase {
 protected:
  // Changes both sides together: the printer's model and the driver's versao_03 setting. If only
  // one changed, the driver would speak a dialect the printer does not. The model is replaced
  // whole, so a test's earlier model changes are lost, and summer time always starts on.
  void dialect03(bool on, const std::string& firmware = "01.03") {
    sim::Model m;
    m.dialect03 = on;
    m.firmware = firmware;
    m.summer_time = true;
    printer.set_model(m);
    fpdrg::settings().versao_03 = on ? 1 : 0;
  }
};

// A five-character head and 14 digits make 19 characters, blank-filled to the record size. The
// size must be exact, since the records are joined with no separator and the reader finds each one
// by its position.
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
  // An 'N' in second place decides the result whatever comes before it: 'O' alone gives 16, but
  // "ON" gives 11 just as "VN" does. The one-letter "V" covers a status text shorter than the six
  // characters of the other rows.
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
    // The size is asserted first, so the comparison below covers exactly the five bytes returned.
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
  // Packed decimal bytes, two digits in each. The last byte is 1 while the model is in summer
  // time, which dialect03 switches on.
  const uint8_t want[8] = {0x17, 0x12, 0x20, 0x26, 0x10, 0x30, 0, 1};
  for (const bool on : {false, true}) {
    dialect03(on);
    ASSERT_EQ(ECFIF_le_relogio(), 0) << on;
    ASSERT_EQ(*ECFIF_aponta_tam_retorno(), 8);
    EXPECT_EQ(std::memcmp(ECFIF_aponta_retornado(), want, 8), 0) << on;
    ECFIF_datalida d;
    // Filled with 0xEE so that a byte the call leaves unwritten shows up as a mismatch instead of
    // passing as a zero.
    std::memset(&d, 0xEE, sizeof d);
    ASSERT_EQ(ECFIF_le_datalida(&d), 0);
    EXPECT_EQ(std::memcmp(&d, want, 8), 0);
  }
  EXPECT_EQ(ECFIF_le_datalida(nullptr), 2);
  // A reply cut to 20 is too short for the clock, and the reader reports it as 19.
  printer.cut_records(20);
  ECFIF_datalida d;
  EXPECT_EQ(ECFIF_le_datalida(&d), 19);
}

TEST_F(ReadersCase, SummerTimeAndTheDrawer) {
  // Each call reads the clock with 'd' first and sends 'T' only if the state must change. Starting
  // in summer time, entering sends 'd' alone, leaving sends 'd' and "TD", leaving again 'd' alone,
  // and entering sends 'd' and "TA": the six entries expected below.
  for (const bool on : {false, true}) {
    dialect03(on);  // the printer in summer time
    printer.clear_journal();
    ASSERT_EQ(ECFIF_entra_verao(), 0);
    EXPECT_TRUE(printer.model().summer_time);
    ASSERT_EQ(ECFIF_sai_verao(), 0);
    EXPECT_FALSE(printer.model().summer_time);
    ASSERT_EQ(ECFIF_sai_verao(), 0);  // already out: nothing sent
    ASSERT_EQ(ECFIF_entra_verao(), 0);
    EXPECT_TRUE(printer.model().summer_time);
    std::vector<std::string> letters;
    for (const auto& e : printer.exchanges()) {
      // The letter is byte 2 and the argument runs from byte 4 up to, but without, the last byte.
      // Frames under five bytes are skipped, as size() - 5 is unsigned and would wrap round to a
      // huge length.
      if (e.raw.size() >= 5)
        letters.push_back(e.raw.substr(2, 1) + e.raw.substr(4, e.raw.size() - 5));
    }
    EXPECT_EQ(letters, (std::vector<std::string>{"d", "d", "TD", "d", "d", "TA"})) << on;
  }
  // A failed clock read is returned, nothing sent.
  printer.cut_records(5);
  printer.clear_journal();
  EXPECT_EQ(ECFIF_entra_verao(), 19);
  EXPECT_EQ(ECFIF_sai_verao(), 19);
  printer.cut_records(-1);
  ASSERT_EQ(ECFIF_abre_gaveta(), 0);
  ASSERT_EQ(ECFIF_abre_gaveta(), 0);
  EXPECT_EQ(printer.drawer_openings(), 2);
}

TEST_F(ReadersCase, TaxRatesInBothDialects) {
  // Five records, so indexes 0 to 4 exist. The head's letter gives the type and its four digits
  // the rate: "T1800" becomes type 0 and "18.00". The unknown letter 'x' makes index 3 fail with
  // 19, yet index 4 after it still reads.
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
    // After a refusal only the result code is checked, not the structure.
    if (c.result != 0) continue;
    EXPECT_EQ(t.tipo, c.type) << c.index;
    EXPECT_STREQ(t.codigo, c.code);
    EXPECT_STREQ(t.aliquota, c.rate);
  }
  EXPECT_EQ(ECFIF_le_tributacao(0, nullptr), 19);
  dialect03(true);
  // In this dialect two characters come before records of five. Index 1 starts at 2 + 5 = 7 and
  // reads "i0700", type 25 and rate "07.00"; index 2 would start at 12, the end of the reply, and
  // gives 19.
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
  // Sixteen characters and the terminator.
  char name[17];
  ASSERT_EQ(ECFIF_le_forma_de_pagamento(0, name), 0);
  // A leading blank comes back as '.', and the name is blank-filled to 16.
  EXPECT_STREQ(name, ".Dinheiro       ");
  ASSERT_EQ(ECFIF_le_forma_de_pagamento(1, name), 0);
  // Only the first 14 characters of the name are kept; the last two places are blanks.
  EXPECT_STREQ(name, "Cartao de cred  ");
  EXPECT_EQ(ECFIF_le_forma_de_pagamento(2, name), 19);
  EXPECT_EQ(ECFIF_le_forma_de_pagamento(20, name), 19);
  EXPECT_EQ(ECFIF_le_forma_de_pagamento(0, nullptr), 2);
  dialect03(true);
  // The 30-character record begins with a two-digit number, which the reader leaves out of the
  // name.
  std::string f = "01Cheque";
  f.resize(30, ' ');
  printer.set_answer('f', f);
  ASSERT_EQ(ECFIF_le_forma_de_pagamento(0, name), 0);
  EXPECT_STREQ(name, "Cheque          ");
  EXPECT_EQ(ECFIF_le_forma_de_pagamento(32, name), 19);

  // The fixed names without firmware 05, the 'W' records with it.
  dialect03(false);
  // Byte 0 holds the index, bytes 1 to 12 the name, and byte 13 is zero.
  char cnf[14];
  ASSERT_EQ(ECFIF_le_cnf(2, cnf), 0);
  EXPECT_EQ(cnf[0], 2);
  EXPECT_EQ(std::string(cnf + 1, 12), std::string("Rec.Diversos"));
  ASSERT_EQ(ECFIF_le_cnf(9, cnf), 0);
  // This fixed name has 11 characters and is filled with a zero byte, so the expected string needs
  // its length given. Names from 'W' records are filled with blanks instead.
  EXPECT_EQ(std::string(cnf + 1, 12), std::string("Canc.Pedido\0", 12));
  EXPECT_EQ(cnf[13], 0);
  EXPECT_EQ(ECFIF_le_cnf(10, cnf), 19);
  EXPECT_EQ(ECFIF_le_cnf(0, nullptr), 2);
  // The configuration is zeroed before the firmware changes, so that nothing held for 01.03
  // carries over to the calls below.
  std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
  dialect03(false, "05.06");
  std::string w = "Troco";
  w.resize(30, ' ');
  printer.set_answer('W', w + w);
  ASSERT_EQ(ECFIF_le_cnf(1, cnf), 0);
  EXPECT_EQ(std::string(cnf + 1, 12), std::string("Troco       "));
  EXPECT_EQ(ECFIF_le_cnf(2, cnf), 19);
}

// No replies are set here, so names and rates come from what the simulator builds out of its
// default model.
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

namespace {

// The information items over the printer's model, both firmware families:
// "05" is firmware 05.06 ('l', 'o', 'V', 'p'), "03" 01.03 ('P', 'g', 'G').
class InfoCase : public drgtest::DriverCase {
 protected:
  // Puts the printer in an open receipt with a subtotal of 12345, then zeroes the stored
  // configuration and version so that ECFIF_pega_configuracao starts afresh. A failed ASSERT here
  // leaves this helper only; the calling test goes on.
  void firmware(const std::string& version) {
    sim::Model m;
    m.firmware = version;
    m.state = 'V';
    m.subtotal = 12345;
    printer.set_model(m);
    std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
    *ECFIF_aponta_versao_firmware() = 0;
    ASSERT_EQ(ECFIF_pega_configuracao(), 0);
  }
  // Folds text and result code into one string, so a table can hold both: a failure with 15 reads
  // "#15". The buffer starts full of 'x', so leftover or unterminated text would spoil the
  // comparison.
  std::string info(int item, int mode = 0, int* result = nullptr) {
    char text[96];
    std::memset(text, 'x', sizeof text);
    const int r = ECFIF_le_info_modo(text, item, mode);
    if (result) *result = r;
    return r == 0 ? std::string(text) : "#" + std::to_string(r);
  }
  int count(const std::string& label) const {
    int n = 0;
    for (const auto& l : printer.labels()) n += l == label;
    return n;
  }
};

TEST_F(InfoCase, ItemsInBothFirmwareFamilies) {
  const std::string owner = "SUPERMERCADO EXEMPLO LTDA               ";
  const std::string address =
      "RUA DAS ACACIAS 100 CENTRO                                                      ";
  struct Case {
    int item;
    const char* f05;  // firmware 05.06
    const char* f03;  // firmware 01.03
  };
  // Some items differ only in width between the families, such as 53 with "0012" and "0012  ", so
  // the blanks and leading zeros are part of what is checked.
  const Case cases[] = {
      {0, "", ""},
      {20, "0000000987654321", "0000000987654321"},
      {21, "0000000987000000", "0000000987000000"},
      {30, "0", "0"},
      {35, "0", "0"},
      {31, "123", "123"},
      {33, "DATAREGIS", "DATAREGIS"},
      {34, "DT-4000", "300-EP"},
      {38, "DT-4000", "300-EP"},
      {36, "DT", "DT"},
      {37, "5", "2"},
      {39, " ", " "},
      {40, "05.06", "01.03"},
      {41, "20070103090807", "20070103090807"},
      {42, "01", "01"},
      {43, "12345678000195      ", "12345678000195      "},
      {44, "110042490114        ", "110042490114        "},
      {51, "004321", "004321"},
      {52, "000088", "000088"},
      {53, "0012", "0012  "},
      {54, "0003", "000003"},
      {55, "007", "#15"},
      {61, "09", "09"},
      {62, "06", "12"},
      {63, "04", "07"},
      {100, "00000000000010", "00000000000010"},
      {110, "#15", "#15"},
      {120, "#15", "#15"},
      {200, "00000000123456", "00000000123456"},
      {201, "00000000000000", "00000000000000"},
      {202, "#15", "#15"},
      {250, "00000000000900", "00000000000900"},
      {251, "#15", "#15"},
      {300, "00000000001250", "00000000001250"},
      {330, "00000000000475", "00000000000475"},
      {360, "00000000000300", "00000000000300"},
      {500, "#15", "#15"},
      {549, "#15", "#15"},
      {999, "#15", "#15"},
  };
  for (const char* version : {"05.06", "01.03"}) {
    firmware(version);
    const bool f05 = version[1] == '5';
    for (const auto& c : cases) {
      EXPECT_EQ(info(c.item, 1), f05 ? c.f05 : c.f03) << version << " item " << c.item;
    }
    EXPECT_EQ(info(45), owner) << version;
    EXPECT_EQ(info(46), address) << version;
  }
}

TEST_F(InfoCase, SubtotalPaymentsAndTheNextDocumentNumber) {
  firmware("05.06");
  fpdrg::Block& b = fpdrg::block();
  // Open receipt, nothing paid, no discount.
  std::memcpy(b.subtotal_discount, "00000000000000", 15);
  // The 15 bytes are 14 digits and the terminator. The test writes the driver's block directly
  // instead of making discount and payment calls.
  std::memcpy(b.total_paid, "00000000000000", 15);
  EXPECT_EQ(info(1, 1), "000000000012345");
  EXPECT_EQ(info(3, 1), "000000000012345");
  EXPECT_EQ(info(2, 1), "0");
  // A discount smaller than the subtotal is taken off; a larger one is not.
  std::memcpy(b.subtotal_discount, "00000000000345", 15);
  // 12345 - 345 = 12000.
  EXPECT_EQ(info(1, 1), "000000000012000");
  std::memcpy(b.subtotal_discount, "00000000099999", 15);
  EXPECT_EQ(info(1, 1), "000000000012345");
  // Payments: item 2 the total paid, item 3 what is left, "0" once covered.
  std::memcpy(b.subtotal_discount, "00000000000345", 15);
  b.payment_count = 1;
  std::memcpy(b.total_paid, "00000000002000", 15);
  EXPECT_EQ(info(2, 1), "000000000002000");
  // 12345 - 345 - 2000 = 10000, so the discount comes off before the payments.
  EXPECT_EQ(info(3, 1), "000000000010000");
  std::memcpy(b.total_paid, "00000000012000", 15);
  EXPECT_EQ(info(3, 1), "0");
  // A 'C' reply that does not begin with 'S' (no receipt open) gives 1.
  sim::Model m = printer.model();
  m.state = 'A';
  printer.set_model(m);
  EXPECT_EQ(info(1, 1), "#1");
  EXPECT_EQ(info(3, 1), "#1");
  // Item 51: the COO plus one while a document was opened with nothing
  // registered, without leading zeros.
  m.coo = 123;
  printer.set_model(m);
  // States 1 and 4 are what ECFIF_inicio_venda and ECFIF_inicia_cnf leave; the first registration
  // turns them into 2 and 5, and the number is then the printer's own again.
  for (const auto& [state, want] : std::vector<std::pair<int, const char*>>{
           {1, "124"}, {4, "124"}, {0, "000123"}, {2, "000123"}, {5, "000123"}}) {
    b.document_state = static_cast<uint8_t>(state);
    EXPECT_EQ(info(51, 1), want) << state;
  }
  // Null out and item 0.
  EXPECT_EQ(ECFIF_le_info_modo(nullptr, 33, 0), 2);
  // Item 0 succeeds even with a null buffer, so it is handled before the null check that gives 2
  // for item 33.
  EXPECT_EQ(ECFIF_le_info_modo(nullptr, 0, 0), 0);
  char text[4] = "abc";
  EXPECT_EQ(ECFIF_le_info(text, 0), 0);
  EXPECT_STREQ(text, "");
}

TEST_F(InfoCase, TheCacheSendsEachReplyKindOnce) {
  for (const char* version : {"05.06", "01.03"}) {
    firmware(version);
    const bool f05 = version[1] == '5';
    printer.clear_journal();
    // Sixty items in mode 0 after a first one in mode 1.
    std::vector<int> items;
    // Three rounds through the 20 items, so each one is also asked for again after its reply has
    // been stored.
    for (int i = 0; i < 60; ++i) {
      static const int pool[] = {1,  2,  3,  20, 21,  31,  40,  43,  45,  46,
                                 51, 52, 53, 54, 100, 200, 250, 300, 330, 360};
      items.push_back(pool[i % 20]);
    }
    // Searching from position 0 matches only a leading '#', the mark info() puts on a failure.
    ASSERT_EQ(info(items[0], 1).rfind('#', 0), std::string::npos);
    for (std::size_t i = 1; i < items.size(); ++i) info(items[i], 0);
    const std::vector<std::string> kinds = f05 ? std::vector<std::string>{"C", "V", "l", "o", "p"}
                                               : std::vector<std::string>{"C", "g", "P", "G"};
    for (const auto& k : kinds) EXPECT_EQ(count(k), 1) << version << " " << k;
    // Mode 1 reads again.
    info(20, 1);
    EXPECT_EQ(count(f05 ? "V" : "g"), 2) << version;
  }
  // A refused allocation of the cache gives 42.
  fpdrg::free_info_cache();
  {
    // The cache must have been freed just before, or this call would have nothing to allocate and
    // could not fail.
    vorn::plat::testing::FailAllocation fail(1);
    int r = 0;
    info(33, 0, &r);
    EXPECT_EQ(r, 42);
  }
  // The failed allocation leaves nothing behind that stops the next call from building the cache.
  EXPECT_EQ(info(33, 0), "DATAREGIS");
}

}  // namespace
