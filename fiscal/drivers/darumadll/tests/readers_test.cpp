// The state, configuration, manufacturing, sensor and name reads.
#include <filesystem>

#include "block.hpp"
#include "fixture.hpp"
#include "vorn/fpdarumadll.h"

using ddtest::DarumaCase;
using ddtest::Hooks;
using ddtest::LogRecorder;

namespace readerstest {

// Each row scripts the printer's answers and the driver's own kept state, then checks the mapping.
// Document value 4 wins even over a closed day: day 0 alone gives state 1, day 0 with document 4
// gives 9. With day 1 and document 1 the phase decides: 2 and 3 both give 6, 4 gives 7, and phase
// 9 gives 2 while clearing a kept document state of 4.
TEST_F(DarumaCase, TheContractStateOverEveryBranch) {
  const struct {
    const char* day;    // status character 3
    const char* doc;    // information 56
    const char* phase;  // information 57
    int opened;         // documento_aberto before
    // Counts when documento_aberto is 2 and the printer reports no document: kind 1 then gives
    // state 4, while kind 5 gives 2. Both rows keep the 2.
    int kind;           // the kept non-fiscal kind
    int state;
    // The read also corrects documento_aberto. An 8 drops to 0 when the printer reports document
    // 0, and document value 2 raises a 0 to 2.
    int opened_after;
    // In these rows subestado_dia becomes 32 for a closed day and 16 for an open one, whatever the
    // document answers.
    int day_after;
  } rows[] = {
      {"0", "0", "0", 0, 0, 1, 0, 32}, {"0", "4", "0", 0, 0, 9, 0, 32},
      {"1", "0", "0", 8, 0, 2, 0, 16}, {"1", "0", "0", 2, 1, 4, 2, 16},
      {"1", "0", "0", 2, 5, 2, 2, 16}, {"1", "1", "1", 0, 0, 3, 0, 16},
      {"1", "1", "2", 0, 0, 6, 0, 16}, {"1", "1", "3", 0, 0, 6, 0, 16},
      {"1", "1", "4", 0, 0, 7, 0, 16}, {"1", "1", "5", 0, 0, 4, 0, 16},
      {"1", "1", "8", 0, 0, 4, 0, 16}, {"1", "2", "1", 0, 0, 3, 2, 16},
      {"1", "2", "0", 0, 0, 2, 2, 16}, {"1", "3", "0", 0, 0, 5, 0, 16},
      {"1", "4", "0", 0, 0, 9, 0, 16}, {"1", "1", "9", 4, 0, 2, 0, 16},
  };
  // The driver block and the scripted answers outlive a row, so each pass sets all its inputs
  // again and no row depends on the one before.
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.day) + r.doc + r.phase + " " + std::to_string(r.opened));
    fpdd::Block& b = fpdd::block();
    b.documento_aberto = static_cast<uint8_t>(r.opened);
    // The kind is copied as four raw bytes, which relies on int being four bytes wide and asks
    // nothing of the field's alignment.
    std::memcpy(b.tipo_cnf, &r.kind, 4);
    fw().set("day_open", r.day);
    fw().set("info.56", r.doc);
    fw().set("info.57", r.phase);
    // Cleared before the read, so that bit 0 found set afterwards can only come from this row's
    // call.
    ECFIF_aponta_nvmem()->flags = 0;
    // No row expects 0xEE, so a call that returned 0 without storing a state would be caught.
    uint8_t state = 0xEE;
    EXPECT_EQ(ECFIF_le_estado_do_ecf(&state), 0);
    EXPECT_EQ(state, r.state);
    EXPECT_EQ(b.documento_aberto, r.opened_after);
    EXPECT_EQ(b.subestado_dia, r.day_after);
    EXPECT_EQ(ECFIF_aponta_nvmem()->flags & 1, 1);
  }
  EXPECT_EQ(ECFIF_le_estado_do_ecf(nullptr), 2);
}

TEST_F(DarumaCase, AStateThatCannotBeReadIsWaitedFor) {
  configured();
  // Two refusals are queued after configured(), so they are left for the state read itself; the
  // third attempt gets a normal answer.
  for (int k = 0; k < 2; ++k) fw().queue(ddtest::kStatusFn, "ret=1;err=12");
  uint8_t state = 0;
  const int64_t before = now();
  EXPECT_EQ(ECFIF_le_estado_do_ecf(&state), 0);
  // Two failed attempts cost two waits of at least 5000 each on the fixture's clock.
  EXPECT_GE(now() - before, 10000);
  // One warning for each failed attempt, then a closing one with code 0 once the read succeeds.
  ASSERT_EQ(Hooks::warnings.size(), 3u);
  EXPECT_EQ(Hooks::warnings[0], (std::pair<int, std::string>{3, "Lendo estado ECF"}));
  EXPECT_EQ(Hooks::warnings[2].first, 0);
  EXPECT_EQ(state, 1);
}

// The mask bits don't follow the byte order of the answer: 0x02 fills byte 0, 0x04 byte 1, 0x10
// byte 2, 0x01 byte 3 and 0x08 byte 4. An unselected sensor leaves its byte 0, and the answer is 5
// bytes long even for mask 0.
TEST_F(DarumaCase, TheSensorsBySelection) {
  fw().set("status", "100000000000000010");  // characters 0 and 16
  fw().set("drawer", "1");
  fw().set("paper_low", "1");
  // In paper mode 1 a low-paper signal alone sets byte 1. In mode 0 it would raise a warning and
  // leave the byte 0, and the rows expecting 1 would fail.
  fpdd::settings().papel = 1;
  const struct {
    int mask;
    // Inverts the drawer byte: with the same drawer signal of 1, byte 0 reads 1 when this is 0 and
    // 0 when it is 1.
    int fechada;
    uint8_t bytes[5];
  } rows[] = {{31, 0, {1, 1, 1, 1, 1}},   {31, 1, {0, 1, 1, 1, 1}},   {0x02, 0, {1, 0, 0, 0, 0}},
              {0x04, 0, {0, 1, 0, 0, 0}}, {0x10, 0, {0, 0, 1, 0, 0}}, {0x01, 0, {0, 0, 0, 1, 0}},
              {0x08, 0, {0, 0, 0, 0, 1}}, {0, 0, {0, 0, 0, 0, 0}}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.mask);
    fpdd::settings().gaveta_fechada = r.fechada;
    EXPECT_EQ(ECFIF_le_selec_sensores(r.mask), 0);
    ASSERT_EQ(*ECFIF_aponta_tam_retorno(), 5);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(ECFIF_aponta_retornado()[k], r.bytes[k]) << k;
  }
  fpdd::settings().gaveta_fechada = 0;
  Hooks::warnings.clear();
  // A single refused status read is absorbed by the retry: the call still returns 0 and only the
  // warning shows it.
  fw().queue(ddtest::kStatusFn, "ret=1;err=12");
  EXPECT_EQ(ECFIF_le_sensores(), 0);
  EXPECT_EQ(Hooks::warnings.front(), (std::pair<int, std::string>{3, "Lendo sensores"}));
  EXPECT_EQ(ECFIF_sensores_ok(), 0);
  EXPECT_EQ(ECFIF_tem_doc_autent(), 0);
  EXPECT_EQ(ECFIF_mf_estat(), 0);
}

// The same list of 15-character entries answers both information items, so one table can check
// both readers. Indexes 0 to 19 are accepted: one past the seeded names, such as 4, gives an empty
// text with result 0, while 20 and -1 answer 19.
TEST_F(DarumaCase, PaymentFormsAndTotaliserNames) {
  std::string list;
  // The third entry starts with 0xff, which marks it unused: index 2 reads as an empty name, not
  // as blanks.
  const char* names[] = {"Dinheiro", "Cheque", "\xff           ", "Cart\xe3o"};
  for (const char* n : names) {
    std::string e(n);
    // Entries are found by position, so each must be padded to exactly 15 characters or the later
    // names would shift.
    e.resize(15, ' ');
    list += e;
  }
  fw().set("info.126", list);
  fw().set("info.127", list);
  char out[18];
  const struct {
    int index;
    int result;
    const char* name;
  } rows[] = {
      {0, 0, "Dinheiro       "}, {1, 0, "Cheque         "}, {2, 0, ""}, {4, 0, ""}, {19, 0, ""},
      {20, 19, nullptr},         {-1, 19, nullptr}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.index);
    // Filling with 'x' leaves no stray NUL, so the string comparison proves the reader wrote its
    // own terminator.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(ECFIF_le_forma_de_pagamento(r.index, out), r.result);
    if (r.name) {
      EXPECT_STREQ(out, r.name);
    }
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(ECFIF_le_cnf(r.index, out), r.result);
    if (r.name) {
      // The non-fiscal reader puts a type byte of 2 before the name, even for an empty name. The
      // longest result is 1 + 15 + NUL = 17 bytes, within the 18 of out.
      EXPECT_EQ(out[0], 2);
      EXPECT_STREQ(out + 1, r.name);
    }
  }
  EXPECT_EQ(ECFIF_le_forma_de_pagamento(3, out), 0);
  // The accented letter must come back folded through ECFIF_ajusta_carac, so the expected text is
  // built with the same function.
  EXPECT_EQ(std::string(out, 6),
            std::string("Cart") + static_cast<char>(ECFIF_ajusta_carac(0xe3)) + "o");
  EXPECT_EQ(ECFIF_le_forma_de_pagamento(0, nullptr), 2);
  EXPECT_EQ(ECFIF_le_cnf(0, nullptr), 2);
}

// The block is packed as BCD. The serial's last eight digits give bytes 0-3 as 12 34 56 78, and
// information 20 gives 123 as 01 23 and 0045 as 00 45. Owner number 03 out of 10 leaves 7, hence
// 00 07 and 00 10.
TEST_F(DarumaCase, TheManufacturingBlock) {
  fw().set("owners", "03");
  fw().set("serial", "DR0712BR000012345678A");
  fw().set("info.20", "1230045678");
  ASSERT_EQ(ECFIF_le_fabricacao(), 0);
  ASSERT_EQ(*ECFIF_aponta_tam_retorno(), 18);
  const uint8_t expected[18] = {0x12, 0x34, 0x56, 0x78, 0x01, 0x23, 0x00, 0x45, 0x00,
                                0x07, 0x00, 0x10, 0x67, 0x80, 0,    0,    0x20, 0x29};
  for (int k = 0; k < 18; ++k) EXPECT_EQ(ECFIF_aponta_retornado()[k], expected[k]) << k;
  EXPECT_TRUE(LogRecorder::starts("le_fabricacao():CGC=v0007,t0010 CRZ_t=2029"));
  fw().queue(ddtest::kInfo, "ret=1;err=12");
  // Unlike the state and item reads, a refused manufacturing read is not waited for: it answers 7
  // and records itself in registro_repete, so that ECFIF_repete can run it again and clear the
  // record.
  EXPECT_EQ(ECFIF_le_fabricacao(), 7);
  EXPECT_EQ(fpdd::st().registro_repete, 24);
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(fpdd::st().registro_repete, 0);
}

TEST_F(DarumaCase, TheConfigurationRecord) {
  fw().set("model", "FS700 L");
  fw().set("firmware", "010300");
  fw().set("ecf", "012");
  fw().set("movement_date", "17122026");
  fw().set("coo", "004321");
  fw().set("day_open", "1");
  ECFIF_cfg cfg;
  ASSERT_EQ(ECFIF_le_configuracao(&cfg), 0);
  // The record is checked as raw bytes because hosts depend on its exact offsets, not just on the
  // field names.
  const auto* b = reinterpret_cast<const uint8_t*>(&cfg);
  uint16_t word = 0;
  std::memcpy(&word, b, 2);
  EXPECT_EQ(word, 0x0100);
  EXPECT_EQ(b[2], 0x01);
  EXPECT_EQ(b[4], 'o');
  EXPECT_EQ(b[5], 48);
  // The ECF number 012 is widened to four digits and packed as BCD: 00 12.
  EXPECT_EQ(b[44], 0);
  EXPECT_EQ(b[45], 0x12);
  EXPECT_EQ(b[46], 2);
  // The date keeps day, month and the last two digits of the year: 17122026 becomes 17 12 26.
  EXPECT_EQ(b[47], 0x17);
  EXPECT_EQ(b[48], 0x12);
  EXPECT_EQ(b[49], 0x26);
  // The six digits of the COO take three BCD bytes: 004321 becomes 00 43 21.
  EXPECT_EQ(b[50], 0x00);
  EXPECT_EQ(b[51], 0x43);
  EXPECT_EQ(b[52], 0x21);
  EXPECT_STREQ(cfg.marca, "Daruma              ");
  EXPECT_STREQ(cfg.modelo, "ECF-IF FS700 L      ");
  // The common services' record, once.
  std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
  EXPECT_EQ(ECFIF_pega_configuracao(), 0);
  // With the journal emptied after the first read, an empty journal after the second call proves
  // the filled record was reused without asking the printer.
  fw().clear_journal();
  EXPECT_EQ(ECFIF_pega_configuracao(), 0);
  EXPECT_TRUE(fw().journal().empty());
  // Three failed attempts: the record with the defaults.
  std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
  // An unknown model makes the read fail with 39. Zeroing the record first matters, since a filled
  // one would be returned without a new attempt.
  fw().set("model", "FS9999");
  EXPECT_EQ(ECFIF_pega_configuracao(), 39);
  const auto* d = reinterpret_cast<const uint8_t*>(ECFIF_aponta_cfg());
  EXPECT_EQ(d[2], 0);
  EXPECT_EQ(d[5], 48);
  EXPECT_EQ(d[7], 1);
  EXPECT_EQ(d[8], '-');
  EXPECT_TRUE(LogRecorder::has("executa_retentando[2/3]=39."));
}

}  // namespace readerstest

namespace itemstest {

// Mode 0 keeps the replies already read for the next item, while mode 1, the default here, reads
// them again.
int info(char* out, int index, int mode = 1) { return ECFIF_le_info_modo(out, index, mode); }

// Shows how raw answers become host texts: dates turn from day-month-year to year-month-day, item
// 43 loses its leading blanks and stops at the line break, and item 22 drops its leading zeros.
// Item 49 is 10000 minus the answer, 2500 giving 7500, and stops at 0 for 12000.
TEST_F(DarumaCase, InformationItemsByIndex) {
  fw().set("firmware", "010300");
  fw().set("model", "FS800i");
  fw().set("info.85", "17122026235958");
  fw().set("info.90", "  12.345.678/0001-90\nx");
  fw().set("info.47", "000000012345");
  // Item 62 is derived from the identified model type, so identification has to come before the
  // table.
  ASSERT_EQ(fpdd::identifica_modelo(nullptr), 0);
  const struct {
    int index;
    const char* info;  // information item set first ("n=value"), or null
    int result;
    const char* text;
  } rows[] = {
      {0, nullptr, 0, ""},
      {1, nullptr, 0, "000000012345"},
      {35, nullptr, 0, "1"},
      {36, nullptr, 0, "DR"},
      {37, nullptr, 0, "_"},
      {40, nullptr, 0, "01.03.00"},
      {41, nullptr, 0, "20261217235958"},
      {43, nullptr, 0, "12.345.678/0001-90"},
      {48, nullptr, 15, ""},
      {60, nullptr, 15, ""},
      {49, "103=2500", 0, "7500"},
      {49, "103=12000", 0, "0"},
      {61, nullptr, 0, "08"},
      {62, nullptr, 0, "15"},
      {63, nullptr, 0, "03"},
      {65, nullptr, 0, "1"},
      {22, "1=000000000000001000", 0, "1000"},
      {999, nullptr, 15, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.index);
    if (r.info) {
      const std::string kv(r.info);
      // Splits "103=2500" into key info.103 and value 2500. The value stays set for the rows that
      // follow.
      fw().set("info." + kv.substr(0, kv.find('=')), kv.substr(kv.find('=') + 1));
    }
    char out[97];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(ECFIF_le_info(out, r.index), r.result);
    EXPECT_STREQ(out, r.text);
  }
  EXPECT_EQ(ECFIF_le_info(nullptr, 1), 2);
}

TEST_F(DarumaCase, TheCacheKeptInModeZeroAndDroppedInModeOne) {
  fw().set("info.20", "1230045678");
  char out[97];
  ASSERT_EQ(info(out, 55, 0), 0);
  EXPECT_STREQ(out, "123");
  const int reads = calls(ddtest::kInfo);
  // Items 55 and 53 are cut from the same reply, 123 and then 0045, so the second needs no new
  // request.
  ASSERT_EQ(info(out, 53, 0), 0);
  EXPECT_STREQ(out, "0045");
  EXPECT_EQ(calls(ddtest::kInfo), reads) << "kept";
  // With this flag set the counter is given as it will be next: 45 + 1 = 46, without the leading
  // zeros. The kept reply still serves, as the flag belongs to the driver.
  fpdd::st().rz_pendente = 1;
  ASSERT_EQ(info(out, 53, 0), 0);
  EXPECT_STREQ(out, "46") << "plain digits";
  ASSERT_EQ(info(out, 55, 1), 0);
  EXPECT_GT(calls(ddtest::kInfo), reads) << "read again after mode 1";
}

// Information 125 holds 5 characters for each slot, a kind digit and a four-digit rate: 10500 is
// ISS 05.00, 01800 is ICMS 18.00 and 99999 is unused. Items from 200 go by slot number, so 200
// answers 15 because slot 0 is ISS. Items from 250 count the ISS slots, so 251 is slot 3 with
// total 400.
TEST_F(DarumaCase, TaxSlotsAndTheirTotals) {
  // Slot 0 ISS 05.00, slot 1 ICMS 18.00, slot 2 unused, slot 3 ISS.
  fw().set("info.125", "10500018009999910200" + std::string(60, '9'));
  std::string totals;
  for (int k = 0; k < 28; ++k) {
    // Thirteen digits and the NUL fill these 14 bytes exactly.
    char t[14];
    std::snprintf(t, sizeof t, "%013d", (k + 1) * 100);
    totals += t;
  }
  fw().set("info.3", totals);
  uint8_t rec[13];
  ASSERT_EQ(fpdd::le_registro_tributacao(0, rec), 0);
  EXPECT_EQ(rec[0], 20);
  EXPECT_STREQ(reinterpret_cast<const char*>(rec + 1), "S0500");
  EXPECT_STREQ(reinterpret_cast<const char*>(rec + 7), "05.00");
  ASSERT_EQ(fpdd::le_registro_tributacao(2, rec), 0);
  EXPECT_EQ(rec[0], 99);
  ASSERT_EQ(fpdd::le_registro_tributacao(19, rec), 0);
  EXPECT_EQ(rec[0], 24);
  EXPECT_STREQ(reinterpret_cast<const char*>(rec + 1), "FS1");
  EXPECT_EQ(fpdd::le_registro_tributacao(22, rec), 19);
  // The export: exactly 13 bytes, a guard byte after them untouched.
  struct {
    FPDARUMADLL_tributacao rec;
    uint8_t guard;
  } host;
  // The 0x5A pattern also covers the guard, so a write one byte too long would change it.
  std::memset(&host, 0x5A, sizeof host);
  ASSERT_EQ(ECFIF_le_tributacao(1, reinterpret_cast<ECFIF_tributacao*>(&host.rec)), 0);
  EXPECT_EQ(host.rec.tipo, 0);
  EXPECT_STREQ(host.rec.codigo, "T1800");
  EXPECT_STREQ(host.rec.aliquota, "18.00");
  EXPECT_EQ(host.guard, 0x5A);
  EXPECT_EQ(ECFIF_le_tributacao(-1, reinterpret_cast<ECFIF_tributacao*>(&host.rec)), 19);
  EXPECT_EQ(ECFIF_le_tributacao(0, nullptr), 2);
  char out[97];
  const struct {
    int index;
    int result;
    const char* text;
  } rows[] = {{200, 15, ""},
              {201, 0, "0000000000200"},
              {250, 0, "0000000000100"},
              {251, 0, "0000000000400"},
              {252, 15, ""},
              {100, 0, "0000000001700"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.index);
    EXPECT_EQ(info(out, r.index, 0), r.result);
    EXPECT_STREQ(out, r.text);
  }
}

TEST_F(DarumaCase, AnItemThatCannotBeReadIsWaitedFor) {
  configured();
  fw().queue(ddtest::kInfo, "ret=1;err=12");
  fw().set("info.47", "000000000001");
  char out[97];
  EXPECT_EQ(ECFIF_le_info(out, 1), 0);
  EXPECT_STREQ(out, "000000000001");
  ASSERT_GE(Hooks::warnings.size(), 2u);
  EXPECT_EQ(Hooks::warnings[0], (std::pair<int, std::string>{3, "Lendo informacao"}));
}

}  // namespace itemstest

namespace itemsmoretest {

// Items 300, 330 and 360 add matching totals of information 4 and 5: 30 + 60 = 90, 1000 + 2000 =
// 3000, 20 + 40 = 60. Information 21 is cut into six-digit groups: item 51 is group 0, 57 group 2,
// 56 group 4 and 58 group 7, while 52 is group 1 plus one, 456 giving 457.
TEST_F(DarumaCase, MoreItemsOverSeededAnswers) {
  const auto d13 = [](int v) {
    char t[16];
    std::snprintf(t, sizeof t, "%013d", v);
    return std::string(t);
  };
  fw().set("info.4", d13(1000) + d13(20) + d13(30));
  fw().set("info.5", d13(2000) + d13(40) + d13(60));
  fw().set("info.22", "00000000123400000000000");
  fw().set("info.21",
           std::string("000123000456000789000012000345000678000901000234") + std::string(17, '0'));
  fw().set("info.87", "  Rua A\nresto");
  fw().set("info.92", "   IE 123");
  char out[97];
  const struct {
    int index;
    const char* text;
  } rows[] = {{300, "90"},
              {330, "3000"},
              {360, "60"},
              {900, "0000000000060"},
              {930, "0000000002000"},
              {960, "0000000000040"},
              {54, "1234"},
              {56, "000345"},
              {57, "000789"},
              {58, "000234"},
              {51, "000123"},
              {52, "457"},
              {45, "Rua A"},
              {64, "IE 123"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.index);
    EXPECT_EQ(ECFIF_le_info_modo(out, r.index, 0), 0);
    EXPECT_STREQ(out, r.text);
  }
  // 51 plus one while a withdrawal the driver keeps is open.
  fpdd::block().documento_aberto = 2;
  const int32_t kind = 1;
  std::memcpy(fpdd::block().tipo_cnf, &kind, 4);
  EXPECT_EQ(ECFIF_le_info_modo(out, 51, 0), 0);
  EXPECT_STREQ(out, "124");
  EXPECT_TRUE(LogRecorder::has("COO incrementado=124."));
}

// Types 9 and 10 share code 15, and type 11, past the known ones, falls back to 00 as type 0 does.
TEST_F(DarumaCase, TheModelCodeOfEveryType) {
  const char* codes[] = {"00", "02", "08", "09", "10", "11", "12", "13", "14", "15", "15", "00"};
  char out[97];
  for (int type = 0; type <= 11; ++type) {
    fpdd::st().tipo_modelo = static_cast<uint8_t>(type);
    EXPECT_EQ(ECFIF_le_info(out, 62), 0);
    EXPECT_STREQ(out, codes[type]) << type;
  }
}

TEST_F(DarumaCase, NoCacheMemoryIs42) {
  configured();
  char out[97];
  // Armed after configured(), so the first allocation to fail belongs to the item read.
  vorn::plat::testing::FailAllocation fail(1);
  EXPECT_EQ(ECFIF_le_info_modo(out, 55, 0), 42);
}

TEST_F(DarumaCase, TheStateEndsAtOnceWhenTheFrameworkLacksAFunction) {
  // The library name and the reset process state would disturb the other tests, so this runs in a
  // process of its own.
  vorn::testing::in_fresh_process([] {
    setenv("VORNPLAT_LIB_DARUMAFRAMEWORK_DLL", "libnodarumaframework.so", 1);
    fpdd::reset_process_state();
    uint8_t state = 0x77;
    // A missing framework function can't be cured by waiting, so the call returns its code at once
    // and leaves the host's byte untouched.
    EXPECT_EQ(ECFIF_le_estado_do_ecf(&state), 20903);
    EXPECT_EQ(state, 0x77);
    EXPECT_EQ(ECFIF_le_sensores(), 20917);
  });
}

}  // namespace itemsmoretest

namespace readersmoretest {

TEST_F(DarumaCase, MoreCopiedDatedAndTotalItems) {
  // 96 characters plus the NUL use up the host's 97 bytes, the largest text that fits.
  const std::string wide(96, 'W');
  fw().set("info.93", "01022027083015");
  fw().set("info.91", "   Loja Centro\nsegunda");
  fw().set("info.89", wide);
  std::string totals;
  for (int k = 0; k < 28; ++k) {
    char t[14];
    std::snprintf(t, sizeof t, "%013d", k + 1);
    totals += t;
  }
  fw().set("info.3", totals);
  const struct {
    int index;
    const char* text;
  } rows[] = {{47, "20270201083015"}, {44, "Loja Centro"},    {46, wide.c_str()},
              {100, "0000000000017"}, {110, "0000000000019"}, {120, "0000000000021"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.index);
    // The host's 97 bytes exactly: a write past them is caught.
    auto out = std::make_unique<char[]>(97);
    EXPECT_EQ(ECFIF_le_info(out.get(), r.index), 0);
    EXPECT_STREQ(out.get(), r.text);
  }
  // 41 and 47 read their own items.
  fw().set("info.85", "31122026235959");
  char out[97];
  ASSERT_EQ(ECFIF_le_info(out, 41), 0);
  EXPECT_STREQ(out, "20261231235959");
  ASSERT_EQ(ECFIF_le_info(out, 47), 0);
  EXPECT_STREQ(out, "20270201083015");
}

TEST_F(DarumaCase, ItemFiftyTwoFromTheCooFileWhenInformationTwentyOneFails) {
  configured();
  ASSERT_EQ(vorn::drv::grava_buffer_em_arquivo(fpdd::kCooInFile, "000777", 6), 0);
  fw().queue(ddtest::kInfo, "ret=1;err=12");  // information 21 refused
  char out[97];
  EXPECT_EQ(ECFIF_le_info_modo(out, 52, 0), 0);
  // The number in the file is given as it stands, without the plus one applied to information 21.
  EXPECT_STREQ(out, "000777");
  EXPECT_TRUE(Hooks::warnings.empty() || Hooks::warnings.front().first == 0) << "no retry";
  // Read again, information 21 answers: its characters 6-11 plus one.
  fw().set("info.21", "000123000456" + std::string(53, '0'));
  EXPECT_EQ(ECFIF_le_info_modo(out, 52, 1), 0);
  EXPECT_STREQ(out, "457");
}

TEST_F(DarumaCase, ASlotReadFailingMidWalkEndsTheWalk) {
  // Slots 0-3 ICMS; information 3 with slot 3's total.
  fw().set("info.125", "01800017000120001100" + std::string(60, '9'));
  std::string totals;
  for (int k = 0; k < 28; ++k) {
    char t[14];
    std::snprintf(t, sizeof t, "%013d", (k + 1) * 10);
    totals += t;
  }
  fw().set("info.3", totals);
  configured();
  // Slots 0 and 1 read, slot 2's read refused: the walk ends there (slot
  // 3 unread) and the item is read again after the wait.
  fw().queue(ddtest::kInfo, "ret=1");
  fw().queue(ddtest::kInfo, "ret=1");
  fw().queue(ddtest::kInfo, "ret=1;err=12");
  char out[97];
  const int64_t before = now();
  EXPECT_EQ(ECFIF_le_info_modo(out, 203, 0), 0);
  EXPECT_STREQ(out, "0000000000040");
  EXPECT_GE(now() - before, 5000);
  ASSERT_FALSE(Hooks::warnings.empty());
  EXPECT_EQ(Hooks::warnings.front(), (std::pair<int, std::string>{3, "Lendo informacao"}));
  int rates = 0;
  for (const std::string& l : fw().calls(ddtest::kInfo))
    rates += l.find("\"125\"") != std::string::npos;
  // 0, 1, 2 (refused); then 2 and 3 (0 and 1 kept in the cache).
  EXPECT_EQ(rates, 5);
}

TEST_F(DarumaCase, TheConfigurationRecordOfAnFs2100tAndTheModelTexts) {
  fw().set("model", "FS2100T");
  fw().set("firmware", "010500");
  fw().set("day_open", "0");
  ECFIF_cfg cfg;
  ASSERT_EQ(ECFIF_le_configuracao(&cfg), 0);
  const auto* b = reinterpret_cast<const uint8_t*>(&cfg);
  EXPECT_EQ(b[2], 0x01);
  EXPECT_EQ(b[5], 48);
  EXPECT_EQ(b[46], 1) << "day closed";
  EXPECT_STREQ(cfg.marca, "Daruma              ");
  EXPECT_STREQ(cfg.modelo, "ECF-IF FS2100T      ");
  EXPECT_EQ(b[94], 0);
  const struct {
    int type;
    const char* text;
  } rows[] = {{0, "Modelo desconhecido"}, {1, "ECF-IF FS2100T"}, {3, "ECF-IF FS600 USB"},
              {8, "ECF-IF MACH 2"},       {10, "ECF-IF FS800i"}, {11, "Modelo desconhecido"}};
  for (const auto& r : rows) EXPECT_STREQ(fpdd::texto_do_modelo(r.type), r.text) << r.type;
}

// In mode 0 only paper out sets the byte, and low paper raises a warning instead. In mode 1 either
// signal sets the byte and no warning is given.
TEST_F(DarumaCase, ThePaperByteInBothPaperModes) {
  const struct {
    int mode;
    const char* low;
    const char* out;
    uint8_t byte;
    bool warned;
  } rows[] = {{0, "0", "0", 0, false}, {0, "1", "0", 0, true},  {0, "0", "1", 1, false},
              {1, "0", "0", 0, false}, {1, "1", "0", 1, false}, {1, "0", "1", 1, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.mode) + r.low + r.out);
    fpdd::settings().papel = r.mode;
    fw().set("paper_low", r.low);
    fw().set("paper_out", r.out);
    Hooks::warnings.clear();
    EXPECT_EQ(ECFIF_le_selec_sensores(0x04), 0);
    EXPECT_EQ(ECFIF_aponta_retornado()[1], r.byte);
    bool warned = false;
    for (const auto& w : Hooks::warnings) warned = warned || w.second == "Pouco papel";
    EXPECT_EQ(warned, r.warned);
  }
}

TEST_F(DarumaCase, TheSensorBlockIsDumpedToTheLog) {
  fw().set("status", "100000000000000010");
  fw().set("drawer", "1");
  *FPLOG_aponta_modo() = 0x10;
  ASSERT_EQ(ECFIF_le_sensores(), 0);
  // The log is closed before its files are read, so that the dump is on disk.
  FPLOG_fecha();
  std::string all;
  for (const auto& e : std::filesystem::directory_iterator(path("LOG_ECF")))
    all += vorn::testing::read_file(e.path().string());
  EXPECT_NE(all.find("le_sensores()"), std::string::npos) << all;
  // Off under another bit.
  LogRecorder::install(0xEF);
  std::filesystem::remove_all(path("LOG_ECF"));
  ASSERT_EQ(ECFIF_le_sensores(), 0);
  FPLOG_fecha();
  // Mode 0xEF has each bit of the byte set except 0x10, so the dump must stay off. A missing
  // folder and an empty one both count as no log.
  EXPECT_FALSE(std::filesystem::exists(path("LOG_ECF")) &&
               !std::filesystem::is_empty(path("LOG_ECF")));
  *FPLOG_aponta_modo() = 0;
}

}  // namespace readersmoretest
