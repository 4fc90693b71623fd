// The document state by family, its endless wait and what ends it, the
// configuration record, the fabrication block and the tax-rate, non-fiscal
// and payment-form tables, against the stand-in.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fixture.hpp"
#include "vorn/plat/time.hpp"

using edtest::DriverCase;
using edtest::LogRecorder;

namespace state_test {

// The hooks that SetUp installs capture nothing, so what they record has to live at namespace
// scope. It outlives a single test, which is why SetUp empties both variables.
std::vector<std::pair<int, std::string>> g_warnings;
int g_yields = 0;

// Adds to DriverCase the two hooks the driver calls while it waits, and helpers that set the
// printer's status word, plant what the driver remembers, and read the state back as one int.
class StateCase : public DriverCase {
 protected:
  void SetUp() override {
    DriverCase::SetUp();
    g_warnings.clear();
    g_yields = 0;
    *ECFIF_aponta_pfunc_aviso() = [](int reason, const char* text) {
      // A null text is stored as "", because building a std::string from null is undefined. An
      // expected pair with "" therefore matches a null text as well as an empty one.
      g_warnings.emplace_back(reason, text ? text : "");
      return 0;
    };
    *FPCOMMON_aponta_pfunc_escalador() = [] { ++g_yields; };
  }
  // The hook cells belong to the driver, not to this object. They are cleared so that a later test
  // in the same process does not keep writing to these variables.
  void TearDown() override {
    *ECFIF_aponta_pfunc_aviso() = nullptr;
    *FPCOMMON_aponta_pfunc_escalador() = nullptr;
    DriverCase::TearDown();
  }
  // Builds the 16-character status word, counting positions from 0 at the left: {8, 12} gives
  // "0000000010001000". Positions must lie in 0 to 15, since nothing here checks them.
  void fiscal(std::initializer_list<int> set) {
    std::string f(16, '0');
    for (const int k : set) f[static_cast<std::size_t>(k)] = '1';
    ie().set("fiscal_status", f);
  }
  // The driver's memory of the document and day before a read.
  void remember(uint8_t kind, uint8_t day, int32_t cnf) {
    // Writes straight into the driver's block, past its own transitions, and then zeroes the
    // flags, so that a flag seen after the next read was raised by that read.
    fped::block().document_kind = kind;
    fped::block().day_state = day;
    std::memcpy(fped::block().cnf_kind, &cnf, 4);
    *fped::block_flags() = 0;
  }
  // Folds result and state into one value: a failure comes back negated (2 becomes -2), so it
  // cannot pass for a state. The 0xEE start value is no expected state either, which exposes a
  // read that returns 0 without storing anything.
  int state() {
    uint8_t e = 0xEE;
    const int r = ECFIF_le_estado_do_ecf(&e);
    EXPECT_EQ(r, 0);
    return r == 0 ? e : -r;
  }
};

// One case for both family tests: what the printer reports, what the driver remembered before,
// then the expected state and what it should remember afterwards.
struct StateRow {
  const char* scu_state;  // families 9 and 10: group 16's code; else unused
  const char* scu_day;
  std::initializer_list<int> fiscal;  // plain families: characters set
  uint8_t kind_before, day_before;
  int32_t cnf_kind;
  int state;
  uint8_t day_after, kind_after;
};

TEST_F(StateCase, PlainFamiliesReadTheFiscalStatusWord) {
  // Position 8 decides the day: 16 when set, 32 when not. With it set, 12 gives state 4 (even
  // beside 15), 13 gives 9, 14 gives 5 and 15 gives 3. With 8 alone the remembered document
  // counts: kind 2 with cnf_kind 1 or 2 gives 4 and is kept, while cnf_kind 3 or 0 gives 2 and
  // resets the kind to 0.
  const StateRow rows[] = {
      {"", "", {}, 0, 0, 0, 1, 32, 0},      {"", "", {13}, 0, 16, 0, 9, 32, 0},
      {"", "", {8}, 0, 0, 0, 2, 16, 0},     {"", "", {8, 12}, 0, 0, 0, 4, 16, 0},
      {"", "", {8, 13}, 0, 0, 0, 9, 16, 0}, {"", "", {8, 14}, 0, 0, 0, 5, 16, 0},
      {"", "", {8, 15}, 0, 0, 0, 3, 16, 0}, {"", "", {8, 12, 15}, 0, 0, 0, 4, 16, 0},
      {"", "", {8}, 2, 16, 1, 4, 16, 2},    {"", "", {8}, 2, 16, 2, 4, 16, 2},
      {"", "", {8}, 2, 16, 3, 2, 16, 0},    {"", "", {8}, 8, 16, 0, 2, 16, 0},
      {"", "", {8}, 2, 16, 0, 2, 16, 0},    {"", "", {}, 2, 16, 1, 1, 32, 2},
  };
  detect("TM-H6000 FBII");
  for (const StateRow& r : rows) {
    // Needed before each read, because the read itself rewrites the day and the kind that the next
    // row starts from.
    remember(r.kind_before, r.day_before, r.cnf_kind);
    fiscal(r.fiscal);
    EXPECT_EQ(state(), r.state) << r.fiscal.size() << " " << int(r.kind_before);
    EXPECT_EQ(fped::block().day_state, r.day_after);
    EXPECT_EQ(fped::block().document_kind, r.kind_after);
    // Bit 0 of the flags must be set exactly when the read altered the day or the kind. Day 0
    // turning into 32 sets it; a row that starts and ends with day 16 and kind 2 leaves it clear.
    const bool changed = r.day_after != r.day_before || r.kind_after != r.kind_before;
    EXPECT_EQ((*fped::block_flags() & 1) != 0, changed);
  }
  EXPECT_TRUE(LogRecorder::has("Estado(2;16)..."));
}

TEST_F(StateCase, ScuFamiliesReadTheStateCodeAndTheDay) {
  // Code "0" leaves the answer to the day: "0" gives 1/32, and "1" gives 2/16 unless the
  // remembered day was 32, which stays 1/32. Codes without a meaning of their own ("99", "x") fall
  // back to the remembered document, so kind 2 with cnf_kind 2 gives 4. Code "21" gives 4 and
  // keeps kind 8, where "99" drops kind 4 to 0.
  const StateRow rows[] = {
      {"0", "0", {}, 0, 16, 0, 1, 32, 0}, {"0", "1", {}, 0, 0, 0, 2, 16, 0},
      {"0", "1", {}, 0, 32, 0, 1, 32, 0}, {"0", "1", {}, 2, 16, 1, 4, 16, 2},
      {"0", "1", {}, 8, 16, 0, 2, 16, 0}, {"0", "7", {}, 0, 32, 0, 2, 16, 0},
      {"10", "", {}, 0, 16, 0, 3, 16, 0}, {"11", "", {}, 0, 16, 0, 6, 16, 0},
      {"12", "", {}, 0, 16, 0, 6, 16, 0}, {"13", "", {}, 0, 16, 0, 7, 16, 0},
      {"20", "", {}, 0, 16, 0, 4, 16, 0}, {"23", "", {}, 0, 16, 0, 4, 16, 0},
      {"30", "", {}, 0, 16, 0, 5, 16, 0}, {"31", "", {}, 0, 16, 0, 5, 16, 0},
      {"32", "", {}, 0, 16, 0, 9, 16, 0}, {"99", "", {}, 0, 16, 0, 2, 16, 0},
      {"99", "", {}, 2, 16, 2, 4, 16, 2}, {"99", "", {}, 4, 16, 0, 2, 16, 0},
      {"x", "", {}, 0, 16, 0, 2, 16, 0},  {"21", "", {}, 8, 16, 0, 4, 16, 8},
  };
  detect("TM-T900F");
  for (const StateRow& r : rows) {
    remember(r.kind_before, r.day_before, r.cnf_kind);
    ie().set("scu_state", r.scu_state);
    ie().set("scu_day", r.scu_day);
    EXPECT_EQ(state(), r.state) << r.scu_state << "/" << r.scu_day;
    EXPECT_EQ(fped::block().day_state, r.day_after) << r.scu_state << "/" << r.scu_day;
    EXPECT_EQ(fped::block().document_kind, r.kind_after) << r.scu_state;
  }
}

TEST_F(StateCase, PrinterFailuresAreWaitedForWithAWarningEveryFiveSeconds) {
  vorn::plat::testing::VirtualClock clock;
  detect("TM-T800F");
  // The two queued failures are used up first. The third call is answered from scu_state "10",
  // which reads as state 3 and ends the wait.
  ie().queue("EPSON_SCU_Obter_Dados", "ret=1;last=0101");
  ie().queue("EPSON_SCU_Obter_Dados", "ret=1;last=0101");
  ie().set("scu_state", "10");
  const int64_t start = vorn::plat::time::mono_ms();
  EXPECT_EQ(state(), 3);
  const int64_t waited = vorn::plat::time::mono_ms() - start;
  // Two failures at five seconds each make at least 10,000 ms. The upper bound leaves room for the
  // polling but not for a third wait.
  EXPECT_GE(waited, 10'000);
  EXPECT_LT(waited, 12'100);
  // One warning with reason 3 for each failure, then reason 0 with no text once the printer
  // answers, which tells the application to take the warning down.
  const std::vector<std::pair<int, std::string>> expected = {
      {3, "Lendo estado ECF"}, {3, "Lendo estado ECF"}, {0, ""}};
  EXPECT_EQ(g_warnings, expected);
  EXPECT_GT(g_yields, 100);
  EXPECT_EQ(calls("SCU_Obter_Dados"), 3);
}

TEST_F(StateCase, WhatNoWaitCanMendEndsTheRead) {
  EXPECT_EQ(ECFIF_le_estado_do_ecf(nullptr), 2);
  // Library loads are journaled too, so an empty journal shows the null pointer is refused before
  // the driver touches the library.
  EXPECT_TRUE(ie().journal().empty());
  // The library name and the driver's state are changed in a child process, so neither reaches the
  // tests that follow.
  vorn::testing::in_fresh_process([this] {
    setenv("VORNPLAT_LIB_INTERFACEEPSON_DLL", "libinterfaceepson_noscu.so", 1);
    fped::reset_process_state();
    detect("TM-T900F");
    uint8_t e = 0;
    // The order matters: only the first read reports 20904. Later calls, the configuration read
    // included, get 20917. The empty warning list shows that neither code enters the wait loop.
    EXPECT_EQ(ECFIF_le_estado_do_ecf(&e), 20904);
    EXPECT_EQ(ECFIF_le_estado_do_ecf(&e), 20917);
    ECFIF_cfg cfg;
    EXPECT_EQ(ECFIF_le_configuracao(&cfg), 20917);
    EXPECT_TRUE(g_warnings.empty());
  });
  vorn::testing::in_fresh_process([] {
    setenv("VORNPLAT_LIB_INTERFACEEPSON_DLL", "libnointerfaceepson.so", 1);
    fped::reset_process_state();
    uint8_t e = 0;
    EXPECT_EQ(ECFIF_le_estado_do_ecf(&e), 20903);
    EXPECT_TRUE(g_warnings.empty());
  });
}

// ---- Configuration and fabrication ---------------------------------------

TEST_F(StateCase, TheConfigurationRecordOfEachFamily) {
  struct Row {
    const char* model;
    uint8_t fabrication_left_hi, fabrication_left_lo;  // bytes 12-13 of the block
    uint8_t capacity_hi, capacity_lo;
  };
  // Digits are packed two to a byte. The plain model has a capacity of 3500, and crz 5 leaves 3500
  // - 5 = 3495, stored as 34 95. The SCU model reports capacity 3650 but 0 left.
  const Row rows[] = {{"TM-H6000 FBII", 0x34, 0x95, 0x35, 0x00},
                      {"TM-T900F", 0x00, 0x00, 0x36, 0x50}};
  for (const Row& r : rows) {
    ie().set("model", r.model);
    ie().set("brand", "   EPSON");
    ie().set("serial", "EPSONBRASIL 12345678");
    ie().set("ecf_number", "123");
    ie().set("journey_date", "17122026");
    ie().set("coo", "4567");
    ie().set("crz", "5");
    ie().set("cro", "2");
    ie().set("owner_number", "3");
    // A plain model takes its state from the status word, an SCU model from these two settings.
    // All are set so that byte 46 comes out as 2 in both rounds.
    ie().set("scu_state", "0");
    ie().set("scu_day", "1");
    fiscal({8});
    *ECFIF_aponta_versao_firmware() = 0;
    ECFIF_cfg cfg;
    // A nonzero fill, so that a byte the read forgets to write does not pass for one of the
    // expected zeros.
    std::memset(&cfg, 0xAA, sizeof cfg);
    ASSERT_EQ(ECFIF_le_configuracao(&cfg), 0) << r.model;
    const auto* b = reinterpret_cast<const uint8_t*>(&cfg);
    EXPECT_EQ(b[0], 0x05);  // firmware 01.03.05: 0x0105, little-endian
    EXPECT_EQ(b[1], 0x01);
    EXPECT_EQ(b[2], 0x01);
    EXPECT_EQ(b[3], 0x05);
    EXPECT_EQ(b[5], 48);  // columns
    const uint8_t fab[18] = {0x12,
                             0x34,
                             0x56,
                             0x78,
                             0x00,
                             0x02,
                             0x00,
                             0x05,
                             0x00,
                             0x07,
                             0x00,
                             0x10,
                             r.fabrication_left_hi,
                             r.fabrication_left_lo,
                             0x00,
                             0x00,
                             r.capacity_hi,
                             r.capacity_lo};
    EXPECT_EQ(std::memcmp(b + 26, fab, 18), 0) << r.model;
    // Number 123 becomes 01 23. Further down, the date 17122026 loses its century and becomes 17
    // 12 26, and coo 4567 fills three bytes as 00 45 67.
    EXPECT_EQ(b[44], 0x01);
    EXPECT_EQ(b[45], 0x23);
    EXPECT_EQ(b[46], 2);
    EXPECT_EQ(b[47], 0x17);
    EXPECT_EQ(b[48], 0x12);
    EXPECT_EQ(b[49], 0x26);
    EXPECT_EQ(b[50], 0x00);
    EXPECT_EQ(b[51], 0x45);
    EXPECT_EQ(b[52], 0x67);
    // The brand was set with leading blanks: they are stripped and the text is padded on the right
    // to 20 characters.
    EXPECT_EQ(std::string(cfg.marca), "EPSON               ");
    EXPECT_EQ(std::string(cfg.modelo),
              (std::string(r.model) + "                    ").substr(0, 20));
    EXPECT_EQ(std::memcmp(b + 95, "\0\0\0\0\0", 5), 0);
    ECFIF_fim_protocolo();
  }
  EXPECT_EQ(ECFIF_le_configuracao(nullptr), 2);
}

TEST_F(StateCase, TheKeptConfigurationIsReadOnceAndFallsBackAfterAFailure) {
  auto* cfg = reinterpret_cast<uint8_t*>(ECFIF_aponta_cfg());
  // The kept record outlives a test, and a zero in byte 2 is what marks it as not yet read.
  // Clearing it forces a real read, here and again below.
  std::memset(cfg, 0, sizeof(ECFIF_cfg));
  ie().set("ecf_number", "123");
  ie().set("model", "TM-T88 FBII");
  ie().set("columns", "42");
  ASSERT_EQ(ECFIF_pega_configuracao(), 0);
  EXPECT_NE(cfg[2], 0);
  EXPECT_EQ(calls("Obter_Numero_ECF_Loja"), 1);
  ASSERT_EQ(ECFIF_pega_configuracao(), 0);
  EXPECT_EQ(calls("Obter_Numero_ECF_Loja"), 1);

  std::memset(cfg, 0, sizeof(ECFIF_cfg));
  // This function is called once per full read, so its count is the number of reads. A failure
  // here is returned at once instead of being waited out like one in the state read.
  ie().queue("EPSON_Obter_Numero_ECF_Loja", "ret=1;last=0101");
  EXPECT_EQ(ECFIF_pega_configuracao(), 1);
  // After the failure byte 2 stays 0, so the next call reads again, while the other bytes hold
  // usable fallback values, such as the 42 columns. The count of 3 below is the good read, the
  // failed one and the repeat.
  EXPECT_EQ(cfg[2], 0);
  EXPECT_EQ(cfg[5], 42);
  EXPECT_EQ(cfg[6], 0);
  EXPECT_EQ(cfg[7], 1);
  EXPECT_EQ(cfg[8], 45);
  ASSERT_EQ(ECFIF_pega_configuracao(), 0);  // read again the next time
  EXPECT_EQ(calls("Obter_Numero_ECF_Loja"), 3);
  std::memset(cfg, 0, sizeof(ECFIF_cfg));
}

TEST_F(StateCase, TheFabricationBlockAndItsRepeat) {
  struct Row {
    const char* model;
    const char* crz;
    const char* owner;
    uint8_t expected[18];
  };
  // Bytes 8-9 are 10 minus the owner number, never below zero: 3 gives 7, 12 gives 0, 0 gives 10.
  // Bytes 12-13 are capacity minus crz with the same floor, so crz 3600 against 3500 gives 0; the
  // SCU model has 0 there even at crz 17.
  const Row rows[] = {
      {"TM-H6000 FB",
       "5",
       "3",
       {0x12, 0x34, 0x56, 0x78, 0, 0x02, 0, 0x05, 0, 0x07, 0, 0x10, 0x34, 0x95, 0, 0, 0x35, 0}},
      {"TM-T81 FBII",
       "3600",
       "12",
       {0x12, 0x34, 0x56, 0x78, 0, 0x02, 0x36, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0x35, 0}},
      {"TM-T800F",
       "17",
       "0",
       {0x12, 0x34, 0x56, 0x78, 0, 0x02, 0, 0x17, 0, 0x10, 0, 0x10, 0, 0, 0, 0, 0x36, 0x50}},
  };
  for (const Row& r : rows) {
    ie().set("model", r.model);
    ie().set("serial", "EPSONBRASIL 12345678");
    ie().set("crz", r.crz);
    ie().set("cro", "2");
    ie().set("owner_number", r.owner);
    ASSERT_EQ(ECFIF_le_fabricacao(), 0) << r.model;
    EXPECT_EQ(*ECFIF_aponta_tam_retorno(), 18);
    EXPECT_EQ(std::memcmp(ECFIF_aponta_retornado(), r.expected, 18), 0) << r.model;
  }
  ie().queue("EPSON_Obter_Numero_Usuario", "ret=1;last=0101");
  EXPECT_NE(ECFIF_le_fabricacao(), 0);
  // The failed read leaves its number, 24, for the repeat. ECFIF_repete runs it again, now without
  // a queued failure, and success sets the number back to 0.
  EXPECT_EQ(fped::registro_repete(), 24);
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(fped::registro_repete(), 0);
  EXPECT_TRUE(
      LogRecorder::has("le_fabricacao():CGC=v0010,t0010 CRZ_t=3650 RZR=0000 CRO=0002 "
                       "CRZ=0017 FAB=12345678."));
}

// ---- Tables --------------------------------------------------------------

TEST_F(StateCase, TaxRecordsOfBothFamilies) {
  struct Row {
    const char* model;
    int index;
    int result;
    uint8_t kind;
    const char* name;
    const char* rate;
  };
  // Indexes 0 to 23 are valid and anything outside answers 19. An unused position still succeeds,
  // with kind 99 and empty texts. From 18 on come the entries without a rate, whose service names
  // end in "1" on the SCU model only.
  const Row rows[] = {
      {"TM-H6000 FBII", 0, 0, 0, "T1", "18.00"},   {"TM-H6000 FBII", 1, 0, 0, "T2", "07.00"},
      {"TM-H6000 FBII", 2, 0, 20, "S3", "05.00"},  {"TM-H6000 FBII", 3, 0, 99, "", ""},
      {"TM-H6000 FBII", 6, 0, 99, "", ""},         {"TM-H6000 FBII", 18, 0, 4, "F", "00.00"},
      {"TM-H6000 FBII", 19, 0, 5, "I", "00.00"},   {"TM-H6000 FBII", 20, 0, 6, "N", "00.00"},
      {"TM-H6000 FBII", 21, 0, 24, "FS", "00.00"}, {"TM-H6000 FBII", 23, 0, 26, "NS", "00.00"},
      {"TM-H6000 FBII", 24, 19, 0, "", ""},        {"TM-H6000 FBII", -1, 19, 0, "", ""},
      {"TM-T900F", 0, 0, 0, "T1", "18.00"},        {"TM-T900F", 2, 0, 20, "S3", "05.00"},
      {"TM-T900F", 21, 0, 24, "FS1", "00.00"},     {"TM-T900F", 22, 0, 25, "IS1", "00.00"},
  };
  for (const Row& r : rows) {
    detect(r.model);
    FPEPSONDLL_tributacao rec;
    std::memset(&rec, 0x55, sizeof rec);
    ASSERT_EQ(ECFIF_le_tributacao(r.index, reinterpret_cast<ECFIF_tributacao*>(&rec)), r.result)
        << r.model << " " << r.index;
    if (r.result != 0) continue;
    EXPECT_EQ(rec.tipo, r.kind) << r.model << " " << r.index;
    EXPECT_STREQ(rec.nome, r.name) << r.model << " " << r.index;
    EXPECT_STREQ(rec.aliquota, r.rate) << r.model << " " << r.index;
  }
  EXPECT_EQ(ECFIF_le_tributacao(0, nullptr), 2);
  // An SCU position letter outside 'a'-'r' is position 19.
  detect("TM-T800F");
  // The four digits are a rate with two decimals, so 1200 reads as "12.00".
  ie().queue("EPSON_Obter_Tabela_Aliquotas", "out1=Tz1200");
  FPEPSONDLL_tributacao rec{};
  ASSERT_EQ(ECFIF_le_tributacao(0, reinterpret_cast<ECFIF_tributacao*>(&rec)), 0);
  EXPECT_STREQ(rec.nome, "T19");
  EXPECT_STREQ(rec.aliquota, "12.00");
}

TEST_F(StateCase, NonFiscalAndPaymentNamesByFamily) {
  ie().set("cnf_names", "SANGRIA,SUPRIMENTO,  OCULTO,RECEBIMENTO CONTA");
  ie().set("payment_names", "DINHEIRO,CHEQUE,  X,CARTAO DE CREDITO");
  struct Row {
    const char* model;
    bool cnf;
    int index;
    int result;
    const char* name;
  };
  // A name with leading blanks counts as unused and reads as "". Plain models cut or pad to 15
  // characters; SCU models cut to 16 and do not pad. Non-fiscal indexes run to 19 on plain models
  // and to 29 on SCU ones, payment indexes to 19 on both.
  const Row rows[] = {
      {"TM-H6000 FBII", true, 0, 0, "SANGRIA        "},
      {"TM-H6000 FBII", true, 2, 0, ""},
      {"TM-H6000 FBII", true, 3, 0, "RECEBIMENTO CON"},
      {"TM-H6000 FBII", true, 19, 0, ""},
      {"TM-H6000 FBII", true, 20, 19, ""},
      {"TM-H6000 FBII", false, 1, 0, "CHEQUE         "},
      {"TM-H6000 FBII", false, 2, 0, ""},
      {"TM-H6000 FBII", false, 3, 0, "CARTAO DE CREDI"},
      {"TM-H6000 FBII", false, 20, 19, ""},
      {"TM-T900F", true, 1, 0, "SUPRIMENTO"},
      {"TM-T900F", true, 3, 0, "RECEBIMENTO CONT"},
      {"TM-T900F", true, 29, 0, ""},
      {"TM-T900F", true, 30, 19, ""},
      {"TM-T900F", false, 3, 0, "CARTAO DE CREDIT"},
      {"TM-T900F", false, 20, 19, ""},
  };
  for (const Row& r : rows) {
    detect(r.model);
    char buffer[40];
    std::memset(buffer, 'Z', sizeof buffer);
    if (r.cnf) {
      ASSERT_EQ(ECFIF_le_cnf(r.index, buffer), r.result) << r.model << " " << r.index;
      // The leading byte is 2 even when the index is refused, so it is checked before the result.
      // The name itself starts one byte later.
      EXPECT_EQ(buffer[0], 2);
      if (r.result == 0) {
        EXPECT_STREQ(buffer + 1, r.name) << r.model << " " << r.index;
      }
    } else {
      ASSERT_EQ(ECFIF_le_forma_de_pagamento(r.index, buffer), r.result)
          << r.model << " " << r.index;
      if (r.result == 0) {
        EXPECT_STREQ(buffer, r.name) << r.model << " " << r.index;
      }
    }
  }
  EXPECT_EQ(ECFIF_le_cnf(0, nullptr), 2);
  EXPECT_EQ(ECFIF_le_forma_de_pagamento(0, nullptr), 2);
  // An entry is 44 characters, so the caller must supply 45 bytes to hold the terminator as well.
  char entry[45];
  EXPECT_EQ(fped::le_forma_pagamento_impressora(0, nullptr), 2);
  EXPECT_EQ(fped::le_forma_pagamento_impressora(20, entry), 19);
  ASSERT_EQ(fped::le_forma_pagamento_impressora(1, entry), 0);
  EXPECT_EQ(std::strlen(entry), 44u);
  EXPECT_EQ(entry[43], 'S');
}

TEST_F(StateCase, FullAnswersStayInBounds) {
  const char* functions[] = {"Obter_Estado_ImpressoraEX", "SCU_Obter_Dados",
                             "Obter_Contadores",          "Obter_Numero_Usuario",
                             "Obter_Numero_ECF_Loja",     "Obter_Data_Hora_Jornada",
                             "Obter_Tabela_Aliquotas",    "Obter_Tabela_NaoFiscais",
                             "Obter_Tabela_Pagamentos",   "Obter_Dados_Impressora"};
  for (const char* model : {"TM-H6000 FBII", "TM-T900F"}) {
    // Drops the previous round's "full" defaults before detect, which needs genuine answers to
    // recognise the model. The new defaults are set only after it.
    ie().clear_scripts();
    detect(model);
    for (const char* f : functions) ie().set_default(std::string("EPSON_") + f, "full");
    uint8_t e = 0;
    EXPECT_EQ(ECFIF_le_estado_do_ecf(&e), 0);
    ECFIF_cfg cfg;
    *ECFIF_aponta_versao_firmware() = 0;
    // The results of these reads are left unchecked: filler answers may be refused, and only
    // staying within the buffers matters here.
    ECFIF_le_configuracao(&cfg);
    ECFIF_le_fabricacao();
    FPEPSONDLL_tributacao rec;
    for (int k = 0; k < 24; ++k) ECFIF_le_tributacao(k, reinterpret_cast<ECFIF_tributacao*>(&rec));
    char name[40];
    // 20 entries is the range that both lists share on both families. Names may reach 16
    // characters, the longer SCU width.
    for (int k = 0; k < 20; ++k) {
      EXPECT_EQ(ECFIF_le_cnf(k, name), 0);
      EXPECT_LE(std::strlen(name + 1), 16u);
      EXPECT_EQ(ECFIF_le_forma_de_pagamento(k, name), 0);
      EXPECT_LE(std::strlen(name), 16u);
    }
    ECFIF_fim_protocolo();
  }
}

}  // namespace state_test
