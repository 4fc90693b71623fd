// The readers: clock, fabrication, tax rates, payment forms, totalisers,
// the document state, the information items and their cache, sensors,
// limits, the version and configuration records, summer time and the day
// check, against the stand-in's device data.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "frame.hpp"
#include "readers.hpp"
#include "vorn/fpbematechdll.h"
#include "vorn/memcap.h"
#include "vorn/plat/time.hpp"

using bdtest::DriverCase;
using bdtest::Hooks;
using bdtest::LogRecorder;

namespace {

class Readers : public DriverCase {
 protected:
  void SetUp() override {
    DriverCase::SetUp();
    // The frame state, the totaliser cache and the deferred Z flag live in the process, not in the
    // fixture, so one test would hand them to the next without these resets.
    fpbd::reset_frame_state();
    fpbd::libera_cache_totalizadores();
    fpbd::z_adiado() = false;
    *ECFIF_aponta_versao_firmware() = 0;
  }
  void TearDown() override {
    // Cleared again on the way out, so that neither the cache block nor a known version outlives
    // the fixture.
    fpbd::libera_cache_totalizadores();
    *ECFIF_aponta_versao_firmware() = 0;
    DriverCase::TearDown();
  }
  // A printer of the family on a fresh session.
  void model(int family) {
    fpbd::reset_process_state();
    // Families count from 1 and kModels from 0, so family 13 is row 12.
    bf().set("model", fpbd::kModels[family - 1].name);
  }
  // Gives the item's text, or the answer code in angle brackets when it is not 0, so that an
  // expected refusal can stand in a table as "<15>". Without r a refusal fails the test; a caller
  // that expects one must pass r.
  std::string info(int item, int mode = 0, int* r = nullptr) {
    char out[200];
    // Filled with a visible character so that a reader which forgets its NUL cannot be covered by
    // zeros already there.
    std::memset(out, 'X', sizeof out);
    const int rc = ECFIF_le_info_modo(out, item, mode);
    if (r) *r = rc;
    else EXPECT_EQ(rc, 0) << item;
    return rc == 0 ? std::string(out) : std::string("<" + std::to_string(rc) + ">");
  }
  // Copies the driver's shared reply area at its current length; the copy stays valid when a later
  // call overwrites the area.
  std::vector<uint8_t> returned() {
    const uint8_t* p = ECFIF_aponta_retornado();
    return {p, p + *ECFIF_aponta_tam_retorno()};
  }
};

// The clock is packed two digits to a byte, with the century put in before the year: 311224 and
// 235958 become 31 12 20 24 23 59 58. The last byte is 1 because bit 0x04 of the printer's flags
// is set.
TEST_F(Readers, ClockRecordAndItsAttempts) {
  model(7);
  bf().set("flags", "0x04");
  bf().queue("Bematech_FI_DataHoraImpressora", "ret=1;out1=311224;out2=235958");
  ASSERT_EQ(ECFIF_le_relogio(), 0);
  EXPECT_EQ(returned(), (std::vector<uint8_t>{0x31, 0x12, 0x20, 0x24, 0x23, 0x59, 0x58, 0x01}));
  EXPECT_TRUE(LogRecorder::has("le_relogio():31/12/2024 23:59:58 v=1."));
  ECFIF_datalida d{};
  // Four digits fill the day and the month; the missing year and hour must come out as zero, not
  // as leftovers of the reading before.
  bf().queue("Bematech_FI_DataHoraImpressora", "ret=1;out1=0102;out2=");  // cut short
  bf().set("flags", "0");
  ASSERT_EQ(ECFIF_le_datalida(&d), 0);
  EXPECT_EQ(d.dia, 0x01);
  EXPECT_EQ(d.mes, 0x02);
  EXPECT_EQ(d.ano, 0x00);
  EXPECT_EQ(d.hora, 0x00);
  EXPECT_EQ(d.verao, 0);
  EXPECT_EQ(ECFIF_le_datalida(nullptr), 2);
  // Three attempts, then code 25 and the repeat runs the reading again.
  bf().clear_journal();
  // One failure for each attempt. The repeat then finds the queue empty and gets a good answer,
  // which makes the fourth journal entry.
  for (int k = 0; k < 3; ++k) bf().queue("Bematech_FI_DataHoraImpressora", "ret=1;st3=66");
  EXPECT_EQ(ECFIF_le_relogio(), 16);
  EXPECT_EQ(calls("DataHoraImpressora"), 3);
  EXPECT_TRUE(LogRecorder::has("executa_retentando[3/3]=16."));
  EXPECT_EQ(fpbd::last_operation(), 25);
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(calls("DataHoraImpressora"), 4);
}

// The record holds eight serial digits, then CRO, CRZ, the two CGC counters, the reductions left,
// two zero bytes and the reduction total. The total is CRZ plus what is left: 125 + 2155 = 2280
// for family 1, 50 + 3600 = 3650 for family 10, 50 + 1996 = 2046 for family 13.
TEST_F(Readers, FabricationRecordByGroup) {
  struct Case {
    int family;
    const char* crz;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {1,
       "0125",
       {0x34, 0x56, 0x78, 0x90, 0x00, 0x07, 0x01, 0x25, 0x00, 0x09, 0x00, 0x10, 0x21, 0x55, 0, 0,
        0x22, 0x80}},
      {10,
       "0050",
       {0x89, 0x01, 0x23, 0x45, 0x00, 0x07, 0x00, 0x50, 0x00, 0x09, 0x00, 0x10, 0x36, 0x00, 0, 0,
        0x36, 0x50}},
      {13,
       "0050",
       {0x89, 0x01, 0x23, 0x45, 0x00, 0x07, 0x00, 0x50, 0x00, 0x09, 0x00, 0x10, 0x19, 0x96, 0, 0,
        0x20, 0x46}},
  };
  for (const Case& c : cases) {
    model(c.family);
    bf().set("crz", c.crz);
    bf().set("cro", "0007");
    // Used for family 13 alone in this table: the other two rows expect 2155 and 3600 left
    // although 1996 is set here.
    bf().set("reductions_left", "1996");
    // Family 1 takes the first 15 characters, so its last eight digits are 34567890; the other two
    // groups use all 20 and end in 89012345.
    bf().set("serial", "BE010123456789012345");
    ASSERT_EQ(ECFIF_le_fabricacao(), 0) << c.family;
    EXPECT_EQ(returned(), c.expected) << c.family;
  }
  EXPECT_TRUE(LogRecorder::has(
      "le_fabricacao():CGC=v0009,t0010 CRZ_t=2046 CRO=0007 CRZ=0050 FAB=89012345."));
  // A failing reading: code 24, rerun by the repeat.
  bf().queue("Bematech_FI_NumeroReducoes", "ret=1;st3=66");
  // One queued failure is enough for 16, so this reading is not tried three times as the clock is.
  // The successful repeat then sets the operation code back to 0.
  EXPECT_EQ(ECFIF_le_fabricacao(), 16);
  EXPECT_EQ(fpbd::last_operation(), 24);
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(fpbd::last_operation(), 0);
}

// Indexes 0 to 15 are places in the printer's rate list, and those from 16 on are fixed codes.
// With the rates set below, index 3 is 1800, printed as 18.00; it turns from kind 0 to kind 20
// when the same rate is also in the ISS list. The form of the code depends on the group: T04 or
// S04 for family 10, a bare 04 for family 13.
TEST_F(Readers, TaxRates) {
  // The kind, code and rate are compared only when the answer is 0; rows answering 19 leave them
  // blank.
  struct Case {
    int family, index;
    const char* iss;
    int answer;
    int kind;
    const char* code;
    const char* rate;
  };
  const Case cases[] = {
      {10, 3, "", 0, 0, "T04", "18.00"},
      {10, 3, "0500,1800", 0, 20, "S04", "18.00"},
      {13, 3, "1800", 0, 20, "04", "18.00"},
      {1, 0, "", 0, 0, "01", "07.00"},
      {1, 1, "", 0, 99, "", ""},  // 0000: not programmed
      {1, 5, "", 0, 99, "", ""},  // beyond the text
      {1, 16, "", 0, 4, "FF", "00.00"},
      {10, 17, "", 0, 5, "I1", "00.00"},
      {13, 18, "", 0, 6, "NN", "00.00"},
      {1, 19, "", 19, 0, "", ""},
      {13, 19, "", 0, 24, "SF", "00.00"},
      {10, 21, "", 0, 26, "NS1", "00.00"},
      {13, 22, "", 19, 0, "", ""},
      {13, -1, "", 19, 0, "", ""},
  };
  for (const Case& c : cases) {
    model(c.family);
    bf().set("rates", "0700,0000,0500,1800");
    bf().set("iss_rates", c.iss);
    // Eleven bytes: the kind at 0, the code with its NUL from 1, the rate with its NUL from 5.
    // "18.00" and its NUL end exactly on the last byte, and the 0xEE fill shows a field left
    // unwritten.
    uint8_t rec[11];
    std::memset(rec, 0xEE, sizeof rec);
    const int r = ECFIF_le_tributacao(c.index, reinterpret_cast<ECFIF_tributacao*>(rec));
    EXPECT_EQ(r, c.answer) << c.family << "/" << c.index;
    // A refused index promises nothing about the record, so its bytes are not looked at.
    if (r != 0) continue;
    EXPECT_EQ(rec[0], c.kind) << c.family << "/" << c.index;
    EXPECT_STREQ(reinterpret_cast<char*>(rec + 1), c.code) << c.family << "/" << c.index;
    EXPECT_STREQ(reinterpret_cast<char*>(rec + 5), c.rate) << c.family << "/" << c.index;
  }
  EXPECT_TRUE(LogRecorder::has("le_trib(21):26 NS1 00.00%."));
  EXPECT_EQ(ECFIF_le_tributacao(0, nullptr), 2);
}

// Each group keeps its forms in another layout: 58-character records for the plain printers,
// 46-character records for family 13, and a table of name and digit pairs for family 10. In the
// fixed layouts the first 16 characters are the name, given back with its blanks; the table's
// names come back without padding.
TEST_F(Readers, PaymentFormsAndTotaliserNames) {
  const std::string plain_form = "Dinheiro        " + std::string(42, '0');
  // The accented letter must come back as a plain a: the expected name is "Cartao".
  const std::string mfd_form = "Cart\xe3o          " + std::string(30, '0');
  struct Case {
    int family, index;
    int answer;
    const char* name;
  };
  const Case cases[] = {
      {1, 0, 0, "Dinheiro        "},
      {1, 1, 0, ""},
      {1, 20, 0, "Cheque          "},
      {1, 50, 19, ""},
      {13, 0, 0, "Cartao          "},
      {13, 1, 0, ""},
      {13, 20, 19, ""},
      {10, 0, 0, "Dinheiro"},
      {10, 1, 0, "Cheque Pre"},
      {10, 2, 19, ""},
      {10, -1, 19, ""},
  };
  // Record 1 starts with a blank and so counts as not programmed, whatever follows in it. Eighteen
  // blank records then put "Cheque" at offset 20 x 58 = 1160, which is index 20: valid for family
  // 1, but past the end for family 13.
  std::string plain_list = plain_form + " " + std::string(57, 'x');  // form 2: blank first
  for (int k = 2; k < 20; ++k) plain_list += std::string(58, ' ');
  plain_list += "Cheque          " + std::string(42, '0');
  for (const Case& c : cases) {
    model(c.family);
    bf().set("forms", plain_list);
    bf().set("forms_mfd", mfd_form + "A" + std::string(45, ' '));  // form 2: blank second
    bf().set("forms_table", "Dinheiro,1,Cheque Pre,0");
    char name[17];
    // Old text in the buffer shows that a refused index also empties the name and does not leave
    // what the caller had there.
    std::strcpy(name, "junk");
    EXPECT_EQ(ECFIF_le_forma_de_pagamento(c.index, name), c.answer) << c.family << "/" << c.index;
    EXPECT_STREQ(name, c.answer == 0 ? c.name : "") << c.family << "/" << c.index;
  }
  EXPECT_TRUE(LogRecorder::has("le_forpg.c,194:[Cheque Pre]."));
  EXPECT_TRUE(LogRecorder::has("le_fpg(1): [(null)]"));
  EXPECT_EQ(ECFIF_le_forma_de_pagamento(0, nullptr), 2);

  // Totalisers: 20-character slices, byte 0 = 2.
  model(13);
  // Three slices of 20 characters, of which 16 reach the caller. The third has a blank in second
  // place and must read as not programmed, although it holds text.
  bf().set("cnf", "SANGRIA             SUPRIMENTO          A  BLANK SECOND     ");
  // One leading byte, 16 characters and the NUL: 18 in all.
  char name[18];
  ASSERT_EQ(ECFIF_le_cnf(1, name), 0);
  EXPECT_EQ(name[0], 2);
  EXPECT_STREQ(name + 1, "SUPRIMENTO      ");
  ASSERT_EQ(ECFIF_le_cnf(2, name), 0);
  EXPECT_STREQ(name + 1, "");
  ASSERT_EQ(ECFIF_le_cnf(5, name), 0);  // beyond the text
  EXPECT_STREQ(name + 1, "");
  EXPECT_EQ(ECFIF_le_cnf(30, name), 19);
  model(1);
  EXPECT_EQ(ECFIF_le_cnf(9, name), 19);
  EXPECT_EQ(ECFIF_le_cnf(0, nullptr), 2);
}

// The state comes from the printer's flags and movement date together with the document kind and
// day mark kept in the block, and the reading may correct the block. Kind 7 shows both sides: with
// no movement date it gives state 2 and is cleared, with a date it gives 52 and is kept.
TEST_F(Readers, DocumentState) {
  // The first four fields are what the reader finds; the last three are its answer and what it
  // leaves in the block.
  struct Case {
    int flags;
    const char* movement;
    uint8_t kind, day;
    uint8_t state, kind_after, day_after;
  };
  const Case cases[] = {
      {0x03, "000000", 0, 0, 6, 0, 0},    {0x01, "000000", 0, 0, 3, 0, 0},
      {0x08, "000000", 0, 16, 51, 0, 32}, {0x00, "000000", 0, 0, 1, 0, 0},
      {0x00, "000000", 0, 16, 2, 0, 16},  {0x00, "000000", 1, 16, 9, 1, 16},
      {0x00, "000000", 2, 16, 4, 2, 16},  {0x00, "000000", 4, 16, 5, 4, 16},
      {0x00, "000000", 7, 16, 2, 0, 16},  {0x00, "171226", 0, 16, 2, 0, 16},
      {0x00, "171226", 1, 16, 9, 1, 16},  {0x00, "171226", 2, 16, 4, 2, 16},
      {0x00, "171226", 4, 16, 5, 4, 16},  {0x00, "171226", 8, 16, 52, 0, 16},
      {0x00, "171226", 7, 16, 52, 7, 16},
  };
  for (const Case& c : cases) {
    model(13);
    bf().set("flags", std::to_string(c.flags));
    bf().set("movement_date", c.movement);
    fpbd::block().document_kind = c.kind;
    fpbd::block().day_mark = c.day;
    // Cleared so that the changed mark checked below can only come from this reading.
    ECFIF_aponta_nvmem()->flags = 0;
    uint8_t state = 0xEE;
    ASSERT_EQ(ECFIF_le_estado_do_ecf(&state), 0);
    EXPECT_EQ(state, c.state) << c.flags << " " << c.movement << " " << int(c.kind);
    EXPECT_EQ(fpbd::block().document_kind, c.kind_after) << int(c.kind);
    EXPECT_EQ(fpbd::block().day_mark, c.day_after) << int(c.kind);
    // State 51 moves the day mark from 16 to 32, so the block must be marked as altered.
    if (c.state == 51) {
      EXPECT_TRUE(ECFIF_aponta_nvmem()->flags & ECFIF_NVMEM_ALTERADO);
    }
  }
  EXPECT_EQ(ECFIF_le_estado_do_ecf(nullptr), 2);
}

// Three failures do not end this reader as they end the clock's: it keeps asking, and the fourth
// answer gives state 2. The test really waits, 15 seconds or more for the three failures.
TEST_F(Readers, AStateReaderWaitsForAPrinterAway) {
  model(13);
  bf().set("movement_date", "171226");
  for (int k = 0; k < 3; ++k) bf().queue("Bematech_FI_FlagsFiscais", "ret=1;st3=66");
  const int64_t t0 = vorn::plat::time::mono_ms();
  uint8_t state = 0xEE;
  ASSERT_EQ(ECFIF_le_estado_do_ecf(&state), 0);
  EXPECT_EQ(state, 2);
  EXPECT_GE(vorn::plat::time::mono_ms() - t0, 15000);
  int shown = 0;
  // Counts the waiting text, shown once for each failed reading; the last warning must then carry
  // code 0, so the text does not stay as the final one.
  for (const auto& w : Hooks::warnings) shown += w.first == 3 && w.second == "Lendo estado ECF";
  EXPECT_EQ(shown, 3);
  EXPECT_EQ(Hooks::warnings.back().first, 0);
}

TEST_F(Readers, TheStateReaderAnswersAMissingFunctionAtOnce) {
  // Run in a process of its own because the environment variable picks the library by name, and
  // the choice must not reach the other tests.
  vorn::testing::in_fresh_process([this] {
    setenv("VORNPLAT_LIB_BEMAFI32_DLL", "libbemafi32_old.so", 1);
    fpbd::reset_process_state();
    // Family and session are filled in by hand, in place of the opening that model() leaves to the
    // first reader.
    fpbd::st().family = 13;
    fpbd::st().session = 1;
    bf().queue("Bematech_FI_FlagsFiscais", "ret=-2");
    // A missing function answers 20900 or more and must leave the caller's byte alone, unlike the
    // printer that is away, which is waited for.
    uint8_t byte = 0xEE;
    EXPECT_GE(ECFIF_le_estado_do_ecf(&byte), 20900);
    EXPECT_EQ(byte, 0xEE);
  });
}

// Values are set wider than some groups return, so that the cuts show: the 21-character serial
// comes back with 15 characters for the plain family and 20 for the others, and firmware 030000 as
// 03.00 or 03.00.00.
TEST_F(Readers, InformationItemsByGroup) {
  bf().set("grand_total", "000000000000123456");
  bf().set("gross_sales", "000000000000023456");
  bf().set("ecf", "0003");
  bf().set("serial", "BE0101234567890123456");
  bf().set("firmware", "030000");
  bf().set("coo", "001234");
  bf().set("crz", "0042");
  bf().set("cro", "0002");
  bf().set("substitutions", "0001");
  bf().set("cnpj", "12.345.678/0001-90");
  bf().set("ie", "111.222.333.444");
  bf().set("im", "IM123");
  bf().set("mfd_free", "87,65");
  bf().set("receipts", "000321");
  bf().set("non_fiscal", "000000077");
  bf().set("report_counter", "000011");
  bf().set("credit", "0004");
  bf().set("model_name", "MP-7000 TH FI");
  bf().set("cancellations", "00000000000100");
  bf().set("discounts", "00000000000200");
  bf().set("surcharges", "00000000000300");
  struct Case {
    int item;
    const char* plain;  // family 3; "<15>" for an answer of 15
    const char* cv;     // family 10
    const char* mfd;    // family 13
  };
  // Item 49 is the COO plus one without leading zeros: 001234 gives 1235. Items 300, 330 and 360
  // are the printer's own counters for the plain family, while the other two columns expect 0
  // there.
  const Case cases[] = {
      {2, "0", "0", "0"},
      {20, "100000", "100000", "100000"},
      {70, "100000", "100000", "100000"},
      {21, "000000000000123456", "000000000000123456", "000000000000123456"},
      {22, "000000000000023456", "000000000000023456", "000000000000023456"},
      {30, "0", "0", "0"},
      {31, "0003", "0003", "0003"},
      {32, "BE0101234567890", "BE010123456789012345", "BE010123456789012345"},
      {33, "BEMATECH", "BEMATECH", "BEMATECH"},
      {34, "MP-40 FI", "MP-4200 TH FI", "MP-7000 TH FI"},
      {35, "0", "1", "1"},
      {36, "BE", "BE", "BE"},
      {37, "8", "_", "_"},
      {39, " ", " ", " "},
      {40, "03.00", "03.00.00", "03.00.00"},
      {41, "20070103090807", "20140711090807", "20070103090807"},
      {42, "0001", "0001", "0001"},
      {43, "12.345.678/0001-90", "12.345.678/0001-90", "12.345.678/0001-90"},
      {44, "111.222.333.444", "111.222.333.444", "111.222.333.444"},
      {49, "<15>", "1235", "1235"},
      {51, "001234", "001234", "001234"},
      {52, "001234", "001234", "001234"},  // no COO-in file
      {53, "0042", "0042", "0042"},
      {55, "0002", "0002", "0002"},
      {56, "000321", "000321", "000321"},
      {57, "000000", "000000077", "000000"},
      {58, "<15>", "000011", "000011"},
      {59, "<15>", "0004", "0004"},
      {61, "03", "03", "03"},
      {62, "13", "22", "20"},
      {63, "01", "00", "00"},
      {64, "IM123", "", "IM123"},
      {65, "0", "1", "0"},
      {300, "00000000000100", "0", "0"},
      {330, "00000000000200", "0", "0"},
      {360, "00000000000300", "0", "0"},
      {500, "<15>", "<15>", "<15>"},
      {549, "<15>", "<15>", "<15>"},
      {999, "<15>", "<15>", "<15>"},
      {900, "<15>", "0", "0"},
  };
  for (const int family : {3, 10, 13}) {
    model(family);
    for (const Case& c : cases) {
      int r = 0;
      // Passing r lets a refused item come back as "<15>" and be compared like any other text.
      const std::string got = info(c.item, 0, &r);
      const char* want = family == 3 ? c.plain : family == 10 ? c.cv : c.mfd;
      EXPECT_EQ(got, want) << "family " << family << " item " << c.item;
    }
  }
  // The IBM rows and the model codes of every family.
  const char* codes[] = {"05", "10", "13", "16", "01", "08", "09", "19",
                         "21", "22", "23", "17", "20", "01", "12"};
  for (int f = 1; f <= 15; ++f) {
    model(f);
    EXPECT_EQ(info(62), codes[f - 1]) << f;
    // Brand, brand letters and item 61 change together for these three families; item 62 has a
    // code for each family in the array above.
    const bool ibm = f == 5 || f == 14 || f == 15;
    EXPECT_EQ(info(33), ibm ? "IBM" : "BEMATECH") << f;
    EXPECT_EQ(info(36), ibm ? "IB" : "BE") << f;
    EXPECT_EQ(info(61), ibm ? "18" : "03") << f;
  }
  model(5);
  EXPECT_EQ(info(63), "01");
  EXPECT_EQ(info(34), "4679-3B4");
  // The plain group's version table and the COO-in file.
  model(1);
  bf().set("firmware", "0331");
  EXPECT_EQ(info(63), "08");
  // With this file present item 52 takes its number; without it, as in the table above, the item
  // gave the printer's COO, 001234.
  ASSERT_TRUE(vorn::testing::write_file(path("BMTCOOIN.TXT"), "1235"));
  EXPECT_EQ(info(52), "1235");
}

// Some items depend on the document recorded in the block as well as on the printer, so the same
// item number is read here again after each change of the block or the flags.
TEST_F(Readers, ItemsThatFollowTheDocumentAndTheBlock) {
  model(13);
  bf().set("coo", "000041");
  bf().set("subtotal", "00000000001000");
  // A single-command non-fiscal document: the COO is the next one, the
  // subtotal the saved value.
  fpbd::block().document_kind = fpbd::kKindNonFiscal;
  // Index 29 is taken as a single-command document and index 3 further down is not. With 29 the
  // COO is 41 + 1 = 42, the subtotal is the saved 450, and item 3 is what remains to pay: 450 -
  // 150 = 300.
  fpbd::put_i32(fpbd::block().cnf_index, 29);
  std::strcpy(fpbd::block().value_text, "00000000000450");
  fpbd::put_u64(fpbd::block().payment_sum, 150);
  EXPECT_EQ(info(51), "42");
  EXPECT_EQ(info(52), "000041");
  EXPECT_EQ(info(1), "00000000000450");
  EXPECT_EQ(info(3), "300");
  EXPECT_EQ(info(2), "150");
  // Now the printer knows the document: its COO is used as it stands, and its subtotal replaces
  // the saved text.
  fpbd::put_i32(fpbd::block().cnf_index, 3);
  EXPECT_EQ(info(51), "000041");
  EXPECT_EQ(info(1), "00000000001000");  // SubTotalComprovanteNaoFiscalMFD
  // The saved subtotal and payment sum are still in the block, but with no document and no receipt
  // flag both items must ignore them.
  fpbd::block().document_kind = fpbd::kKindNone;
  EXPECT_EQ(info(1), "0");
  EXPECT_EQ(info(3), "0");
  // The printer's open-receipt flag alone is enough to read the subtotal, although the block
  // records no document.
  bf().set("flags", "1");
  EXPECT_EQ(info(1), "00000000001000");  // SubTotal
  // Item 53 with the deferred Z.
  bf().set("crz", "0009");
  // A deferred Z counts as already made: 0009 reads as 10, without leading zeros.
  fpbd::z_adiado() = true;
  EXPECT_EQ(info(53), "10");
  // Item 30 and item 0; a missing destination.
  bf().set("flags3", "8");
  EXPECT_EQ(info(30), "1");
  EXPECT_EQ(info(0), "");
  // Item 0 has nothing to write and accepts a null destination; item 31 needs one and answers 2.
  EXPECT_EQ(ECFIF_le_info_modo(nullptr, 0, 0), 0);
  EXPECT_EQ(ECFIF_le_info_modo(nullptr, 31, 0), 2);
  EXPECT_TRUE(LogRecorder::has("le_info_modo(31,0)."));
}

// The doubled backslashes keep the escapes as text in the setting. Item 45 is the first line
// without its leading blanks and print codes.
TEST_F(Readers, HeaderLinesOfTheCliche) {
  model(13);  // 48 columns
  const std::string second(60, 'b');
  bf().set("cliche", "  \\eELOJA TESTE\\eF\\n" + second + "\\n" + std::string(40, 'c'));
  EXPECT_EQ(info(45), "LOJA TESTE");
  // Twice the columns from after the first line feed, line feeds as blanks:
  // 96 characters and the NUL.
  char out[200];
  std::memset(out, 'X', sizeof out);
  ASSERT_EQ(ECFIF_le_info(out, 46), 0);
  // Two lines of 48 columns are 96 characters: 60 of the second line, one blank for the line feed,
  // and 35 of the 40 in the third.
  EXPECT_EQ(std::string(out), second + " " + std::string(35, 'c'));
  // The columns cell is the host's: never more than 48 read.
  *FPBEMATECHDLL_aponta_colunas_ecf() = 200;
  std::memset(out, 'X', sizeof out);
  ASSERT_EQ(ECFIF_le_info_modo(out, 46, 0), 0);
  EXPECT_EQ(std::strlen(out), 96u);
}

TEST_F(Readers, RatesAndPartialTotalisersFromTheCache) {
  std::string partials;
  // Sixteen rate fields of 14 digits fill offsets 0 to 223, and each ends in 1000 plus its place,
  // so a value read back tells which field it came from.
  for (int k = 0; k < 16; ++k) partials += "0000000000" + std::to_string(1000 + k);
  partials.resize(890, '0');
  // Past the rates the fields start at 225 and lie 15 apart. Item 100 reads offset 255, item 900
  // reads offset 390, and item 300 adds offsets 345 and 390: 10 + 5 = 15.
  partials.replace(255, 14, "00000000000255");
  partials.replace(345, 14, "00000000000010");
  partials.replace(390, 14, "00000000000005");
  for (const int family : {10, 13}) {
    model(family);
    // Rate 0500 is also in the ISS list, so the ICMS rates are places 0, 1 and 3 and the ISS rate
    // is place 2. Item 201 is therefore field 1, item 202 skips to field 3, item 250 is field 2,
    // and 251 finds no second ISS rate.
    bf().set("rates", "1800,0700,0500,0300");
    bf().set("iss_rates", "0500");
    bf().set("partials", partials);
    bf().clear_journal();
    EXPECT_EQ(info(100), "00000000000255");
    EXPECT_EQ(info(300), "15");
    EXPECT_EQ(info(900), "5");
    EXPECT_EQ(info(201), "00000000001001");  // the second ICMS rate
    EXPECT_EQ(info(202), "00000000001003");
    EXPECT_EQ(info(250), "00000000001002");  // the first ISS rate
    int r = 0;
    info(251, 0, &r);
    EXPECT_EQ(r, 19);
    const std::string name =
        family == 10 ? "VerificaTotalizadoresParciaisMFD" : "VerificaTotalizadoresParciaisMFD";
    // One reading of the totalisers has served the items above, so values taken in mode 0 may be
    // older than the printer's.
    EXPECT_EQ(calls(name), 1) << family;
    EXPECT_EQ(calls("RetornoAliquotas"), 16) << family;
    // Mode 1 drops the cache.
    EXPECT_EQ(info(110, 1), partials.substr(225, 14));
    EXPECT_EQ(calls(name), 2) << family;
    fpbd::libera_cache_totalizadores();
  }
  // The full answer keeps the text within its room; the rates still read.
  model(13);
  bf().set("partials", "");
  bf().queue("Bematech_FI_VerificaTotalizadoresParciaisMFD", "full");
  EXPECT_EQ(info(120), std::string(14, '#'));
  EXPECT_EQ(info(200), std::string(14, '#'));
  // No cache block: 42 at once.
  fpbd::libera_cache_totalizadores();
  int r = 0;
  {
    // The cache was freed just above so that item 100 must ask for a new block, the allocation
    // that fails here. The failure ends with this scope.
    vorn::plat::testing::FailAllocation fail(1);
    info(100, 0, &r);
  }
  EXPECT_EQ(r, 42);
}

// Each selection bit asks for one sensor, and the bytes of sensors not asked for stay 0: 0x02
// fills byte 0, 0x04 byte 1, 0x10 byte 2. The closed flag turns the drawer's meaning round, so
// drawer 0 with the flag set gives 1.
TEST_F(Readers, SensorsBySelection) {
  struct Case {
    int selection;
    const char* drawer;
    int closed_flag, paper_mode;
    const char* st;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {0x01, "0", 0, 0, "", {0, 0, 0, 0, 0}},
      {0x02, "1", 0, 0, "", {1, 0, 0, 0, 0}},
      {0x02, "1", 1, 0, "", {0, 0, 0, 0, 0}},
      {0x02, "0", 1, 0, "", {1, 0, 0, 0, 0}},
      {0x04, "0", 0, 1, "0x40", {0, 1, 0, 0, 0}},
      {0x04, "0", 0, 0, "0x40", {0, 0, 0, 0, 0}},  // low paper: a warning in mode 0
      {0x04, "0", 0, 0, "0x80", {0, 1, 0, 0, 0}},
      {0x08, "1", 0, 0, "", {0, 0, 0, 0, 0}},
      {0x10, "1", 0, 0, "", {0, 0, 1, 0, 0}},
      {0x1F, "1", 0, 0, "", {1, 0, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    model(13);
    bf().set("drawer", c.drawer);
    // Byte 3 is expected as 1 in the last row alone, the one row that runs with operation mode 0;
    // the row for 0x08 runs with mode 1 and expects 0.
    bf().set("operation_mode", c.selection == 0x1F ? "0" : "1");
    bf().set("st1", c.st);
    fpbd::settings().gaveta_fechada = c.closed_flag;
    fpbd::settings().papel = c.paper_mode;
    ASSERT_EQ(ECFIF_le_selec_sensores(c.selection), 0) << c.selection;
    EXPECT_EQ(returned(), c.expected) << c.selection << " " << c.drawer;
  }
  bf().set("st1", "");
  EXPECT_EQ(ECFIF_le_sensores(), 0);
}

// A limit of 0 or above 999 becomes 999 and is written back to the settings, which is why the next
// call finds nothing to change.
TEST_F(Readers, Limits) {
  for (const auto& [setting, answer] :
       std::vector<std::pair<int, int>>{{0, 999}, {12, 12}, {1000, 999}}) {
    fpbd::settings().maximo_de_itens = setting;
    EXPECT_EQ(ECFIF_maximo_de_itens(), answer);
    EXPECT_EQ(fpbd::settings().maximo_de_itens, answer);
  }
  LogRecorder::lines.clear();
  EXPECT_EQ(ECFIF_maximo_de_itens(), 999);
  EXPECT_FALSE(LogRecorder::has("maximo_de_itens()=999."));  // unchanged: not logged again
  // Settings 1 to 3 map to modes 0 to 2; 4 is out of range and falls back to 0, with the forced
  // value named in the log.
  for (const auto& [setting, answer] :
       std::vector<std::pair<int, int>>{{1, 0}, {2, 1}, {3, 2}, {4, 0}}) {
    fpbd::settings().multiplic = setting;
    EXPECT_EQ(ECFIF_modo_multiplicacao(), answer);
  }
  EXPECT_TRUE(LogRecorder::has("Multipl=0(forc=4)"));
  model(1);
  EXPECT_EQ(ECFIF_max_itens_anteriores(), 100);
  model(13);
  EXPECT_EQ(ECFIF_max_itens_anteriores(), 300);
  // A model name that is not in the table still gets an answer, the lower limit of 100.
  fpbd::reset_process_state();
  bf().set("model", "XYZ");
  EXPECT_EQ(ECFIF_max_itens_anteriores(), 100);
  EXPECT_EQ(ECFIF_mf_estat(), 0);
  EXPECT_EQ(ECFIF_sensores_ok(), 0);
}

// The 24 bytes combine the firmware digits, fixed values and the family's row of kModels, so a
// change to that table moves the expected record with it.
TEST_F(Readers, VersionRecordOfEveryFamily) {
  for (int f = 1; f <= 15; ++f) {
    model(f);
    bf().set("firmware", "010300");
    *ECFIF_aponta_versao_firmware() = 0;
    // The version cell is set to 0 before each call, since a known version makes ECFIF_versao
    // answer without reading the printer.
    ASSERT_EQ(ECFIF_versao(), 0) << f;
    const fpbd::Model& m = fpbd::kModels[f - 1];
    // The plain families expect 50 and 50 in bytes 15 and 16, where the others expect 30 and 20.
    const bool plain = f == 1 || f == 3 || f == 5;
    // Bit 1 of p[3] sets byte 18 and puts the column count less one in byte 19; without it both
    // are 0.
    const bool wide = (m.p[3] & 2) != 0;
    const std::vector<uint8_t> expected = {0x01,
                                           0x03,
                                           81,
                                           m.columns,
                                           m.p[1],
                                           1,
                                           45,
                                           m.p[0],
                                           m.p[3],
                                           0,
                                           1,
                                           0,
                                           0,
                                           4,
                                           1,
                                           static_cast<uint8_t>(plain ? 50 : 30),
                                           static_cast<uint8_t>(plain ? 50 : 20),
                                           1,
                                           static_cast<uint8_t>(wide ? 1 : 0),
                                           static_cast<uint8_t>(wide ? m.columns - 1 : 0),
                                           12,
                                           4,
                                           m.p[2],
                                           0};
    EXPECT_EQ(returned(), expected) << f;
    EXPECT_EQ(*ECFIF_aponta_versao_firmware(), 0x0103);
  }
  // A second call reads nothing.
  bf().clear_journal();
  EXPECT_EQ(ECFIF_versao(), 0);
  EXPECT_TRUE(bf().journal().empty());
  // A failure: code 33, rerun by the repeat.
  *ECFIF_aponta_versao_firmware() = 0;
  bf().queue("Bematech_FI_VersaoFirmwareMFD", "ret=1;st3=66");
  EXPECT_EQ(ECFIF_apenas_versao(), 16);
  EXPECT_EQ(fpbd::last_operation(), 33);
  EXPECT_EQ(ECFIF_repete(), 0);
}

TEST_F(Readers, ConfigurationRecordByGroup) {
  struct Case {
    int family;
    uint8_t ecf[2];
    uint8_t coo[3];
    const char* brand;
    const char* model;
  };
  // The COO is packed from its last six digits: 001234567 gives 23 45 67 for family 10, and 001234
  // gives 00 12 34. Brand and model come from the settings for family 13 alone; the other rows
  // expect fixed names.
  const Case cases[] = {
      {1, {0x01, 0x23}, {0x00, 0x12, 0x34}, "BEMATECH", "MP-20 FI"},
      {10, {0x01, 0x23}, {0x23, 0x45, 0x67}, "BEMATECH", "MP-4200 TH FI"},
      {5, {0x01, 0x23}, {0x00, 0x12, 0x34}, "IBM", "4679-3B4"},
      {13, {0x01, 0x23}, {0x00, 0x12, 0x34}, "ACME IMPRESSORA", "MP-7000 TH FI"},
  };
  for (const Case& c : cases) {
    model(c.family);
    bf().set("ecf", "0123");
    bf().set("movement_date", "171226");
    bf().set("coo", c.family == 10 ? "001234567" : "001234");
    bf().set("brand", "ACME IMPRESSORA LTDA");
    bf().set("model_name", "MP-7000 TH FI");
    ECFIF_cfg cfg;
    std::memset(&cfg, 0xEE, sizeof cfg);
    fpbd::block().day_mark = fpbd::kDayInUse;
    ASSERT_EQ(ECFIF_le_configuracao(&cfg), 0) << c.family;
    // Family 10 is checked against its own bytes: 0123 is expected as 00 12, and the ecf column of
    // its row is not used.
    if (c.family == 10) {
      EXPECT_EQ(cfg.num_ecf[0], 0x00);
      EXPECT_EQ(cfg.num_ecf[1], 0x12);
    } else {
      EXPECT_EQ(cfg.num_ecf[0], c.ecf[0]);
      EXPECT_EQ(cfg.num_ecf[1], c.ecf[1]);
    }
    EXPECT_EQ(std::vector<uint8_t>(cfg.coo, cfg.coo + 3), std::vector<uint8_t>(c.coo, c.coo + 3))
        << c.family;
    EXPECT_EQ(std::vector<uint8_t>(cfg.data_movimento, cfg.data_movimento + 3),
              (std::vector<uint8_t>{0x17, 0x12, 0x26}));
    // Names are padded with blanks to 20 characters. The brand set above is 20 long, but only its
    // first 15 are expected.
    EXPECT_EQ(std::string(cfg.marca), (c.brand + std::string(20, ' ')).substr(0, 20));
    EXPECT_EQ(std::string(cfg.modelo), (c.model + std::string(20, ' ')).substr(0, 20));
    EXPECT_EQ(cfg.estado, 2);
    EXPECT_EQ(cfg.descritor.versao[1], 0x03);
    EXPECT_EQ(cfg.fabricacao[9], 0x09);
    EXPECT_EQ(cfg.zero[0], 0);
  }
  // The version is read again each time.
  bf().clear_journal();
  ECFIF_cfg cfg;
  ASSERT_EQ(ECFIF_le_configuracao(&cfg), 0);
  EXPECT_EQ(calls("VersaoFirmwareMFD"), 1);
  EXPECT_EQ(ECFIF_le_configuracao(nullptr), 2);
  // The shared record once; a failure leaves the recognisable empty one.
  std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
  ASSERT_EQ(ECFIF_pega_configuracao(), 0);
  bf().clear_journal();
  ASSERT_EQ(ECFIF_pega_configuracao(), 0);
  EXPECT_TRUE(bf().journal().empty());
  std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
  for (int k = 0; k < 3; ++k) bf().queue("Bematech_FI_VersaoFirmwareMFD", "ret=1;st3=66");
  EXPECT_EQ(ECFIF_pega_configuracao(), 16);
  // After the failure the record still carries 48, 1 and 45, the values found at bytes 3, 5 and 6
  // of the version record, two places further on here, while the version byte itself is 0.
  const auto* raw = reinterpret_cast<const uint8_t*>(ECFIF_aponta_cfg());
  EXPECT_EQ(raw[2], 0);
  EXPECT_EQ(raw[5], 48);
  EXPECT_EQ(raw[7], 1);
  EXPECT_EQ(raw[8], 45);
}

// The vendor call toggles summer time, so the driver reads the flag first: with bit 4 already set,
// entering makes no call, and leaving makes exactly one.
TEST_F(Readers, SummerTimeAndTheDayCheck) {
  model(13);
  bf().set("flags", "4");
  EXPECT_EQ(ECFIF_entra_verao(), 0);
  EXPECT_EQ(calls("ProgramaHorarioVerao"), 0);
  EXPECT_EQ(ECFIF_sai_verao(), 0);
  EXPECT_EQ(calls("ProgramaHorarioVerao"), 1);
  // The stand-in's state holds the toggle, as another process sees it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    fpbd::reset_process_state();
    // Starts with bit 4 set, so a reading that leaves the value unwritten is not mistaken for
    // success.
    int32_t flags = 0xFF;
    const int r = fpbd::garante_sessao() == 0 ? fpbd::le_flags(&flags) : 1;
    _exit(r == 0 && (flags & 4) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  model(10);
  // The toggle above left summer time off, so entering now does make the call, here the family's
  // own function with argument 1.
  EXPECT_EQ(ECFIF_entra_verao(), 0);
  const auto set = bf().calls("Bematech_FI_ProgramaHorarioVeraoCV0909");
  ASSERT_EQ(set.size(), 1u);
  EXPECT_NE(set[0].find("ProgramaHorarioVeraoCV0909(1)"), std::string::npos) << set[0];

  // The day check.
  struct Case {
    int family;
    const char* flags;
    const char* movement;
    int clock_offset_days;
    const char* z_pending;
    int answer;
  };
  // Flag 8 answers 18. A movement date of yesterday answers 16 on the plain printer, but on family
  // 13 only when a Z is also pending; a pending Z with today's date answers 0. An empty movement
  // is replaced below by a date worked out from the printer's clock.
  const Case cases[] = {
      {1, "0", "000000", 0, "0", 0}, {1, "8", "171226", 0, "0", 18}, {1, "0", "", -1, "0", 16},
      {13, "0", "", -1, "0", 0},     {13, "0", "", -1, "1", 16},     {13, "0", "", 0, "1", 0},
  };
  for (const Case& c : cases) {
    model(c.family);
    bf().set("flags", c.flags);
    bf().set("z_pending", c.z_pending);
    // The movement date: the printer's own date moved by the offset.
    std::string movement = c.movement;
    if (movement.empty()) {
      bf().set("clock_offset", std::to_string(c.clock_offset_days * 86400));
      ASSERT_EQ(ECFIF_le_relogio(), 0);
      const auto rec = returned();
      char text[8];
      // Day, month and two-digit year; rec[2] is the century and is left out. The bytes are packed
      // decimal, so printing them in hexadecimal gives the digits themselves.
      std::snprintf(text, sizeof text, "%02x%02x%02x", rec[0], rec[1], rec[3]);
      movement = text;
      bf().set("clock_offset", "0");
    }
    bf().set("movement_date", movement);
    bf().clear_journal();
    EXPECT_EQ(ECFIF_verifica(), c.answer) << c.family << " " << c.flags << " " << movement;
    if (c.answer == 18) {
      // An answer of 18 is final and is not retried, unlike the line failure below, which takes
      // three attempts.
      EXPECT_EQ(calls("FlagsFiscais"), 1);
    }
  }
  // A line failure three times.
  model(13);
  bf().set("flags", "0");
  // Status 60 ends as 17, where the 66 used in the other tests ends as 16.
  for (int k = 0; k < 3; ++k) bf().queue("Bematech_FI_FlagsFiscais", "ret=1;st3=60");
  EXPECT_EQ(ECFIF_verifica(), 17);
  EXPECT_TRUE(LogRecorder::has("executa_retentando[3/3]=17."));
}

TEST_F(Readers, TheDayOpeningNamesThePaymentForm) {
  model(13);
  bf().set("forms_mfd", "Dinheiro        " + std::string(30, '0'));
  // Forms count from 1 here and from 0 in ECFIF_le_forma_de_pagamento, so form 1 is the first
  // record. The amount 1000 is in cents and goes out as "10,00", and the name loses its padding.
  ASSERT_EQ(fpbd::abertura_do_dia("1000", 1), 0);
  const auto opening = bf().calls("Bematech_FI_AberturaDoDia");
  ASSERT_EQ(opening.size(), 1u);
  EXPECT_NE(opening[0].find("AberturaDoDia(\"10,00\", \"Dinheiro\")"), std::string::npos)
      << opening[0];
  EXPECT_EQ(fpbd::abertura_do_dia("", 0), 0);
  EXPECT_EQ(fpbd::abertura_do_dia("5", 20), 0);   // form 19: not programmed, empty
  EXPECT_EQ(fpbd::abertura_do_dia("5", 21), 19);  // an MFD printer has 20 forms
  EXPECT_EQ(fpbd::abertura_do_dia("5", 51), 0);   // no form: a blank
}

// Every vendor text output answered cut short at the lengths where the
// readers' fields begin and end (and full to its width, no NUL): the readers that stop after three
// attempts stay within their buffers whatever they get.
TEST_F(Readers, RepliesCutAtEachPosition) {
  const std::string digits = "123456789012345678901234567890";
  ECFIF_datalida date{};
  uint8_t rate[11] = {};  // this driver's record is 11 bytes (fpbematechdll.h)
  ECFIF_cfg cfg{};
  char name[32];
  bf().set("journal", "0");
  for (const int family : {3, 10, 13}) {
    // The longest cut is 20 digits; 31 is not a length but the mark for the "full" answer chosen
    // below.
    for (const int k : {0, 1, 2, 3, 4, 6, 8, 12, 16, 20, 31}) {
      SCOPED_TRACE("family " + std::to_string(family) + " length " + std::to_string(k));
      model(family);
      *ECFIF_aponta_versao_firmware() = 0;
      const std::string text = k == 31 ? "full"
                                       : "ret=1;out1=" + digits.substr(0, k) +
                                             ";out2=" + digits.substr(0, k) +
                                             ";out3=" + digits.substr(0, k);
      // Scripts each function whose argument list has an output. The model query keeps its true
      // answer, so that the session still opens as the family under test.
      for (const fpbd::SlotRow& row : fpbd::kSlots) {
        const std::string fn = row.name;
        if (std::strchr(row.args, 'o') && fn != "Bematech_FI_ModeloImpressora")
          bf().set_default(fn, text);
      }
      // The answers are ignored on purpose: cut replies may be refused or accepted, and what
      // counts is that the buffers hold.
      ECFIF_le_relogio();
      ECFIF_le_datalida(&date);
      ECFIF_le_fabricacao();
      ECFIF_versao();
      ECFIF_le_configuracao(&cfg);
      for (const int index : {0, 15}) {
        ECFIF_le_tributacao(index, reinterpret_cast<ECFIF_tributacao*>(rate));
        std::memset(name, 'X', sizeof name);
        ECFIF_le_forma_de_pagamento(index, name);
        // 17 is 16 characters and the NUL; the 18 further down adds the leading byte. The buffer
        // is larger and filled with X, so a missing NUL shows here.
        EXPECT_NE(std::memchr(name, '\0', 17), nullptr);
        std::memset(name, 'X', sizeof name);
        ECFIF_le_cnf(index, name);
        EXPECT_NE(std::memchr(name, '\0', 18), nullptr);
      }
      // Takes the scripted defaults away before the next round opens a session on another model.
      bf().clear_scripts();
    }
  }
}

}  // namespace
