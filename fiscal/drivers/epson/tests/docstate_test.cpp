// The document state, the fixed blocks, the firmware generation and the
// table reads against the simulator.
#include <thread>

#include "block.hpp"
#include "docstate.hpp"
#include "fixture.hpp"

using namespace eptest;
namespace vt = vorn::plat::testing;

namespace {

std::vector<std::pair<int, std::string>> g_warnings;
// Stands in for the host's warning callback and keeps each call in order; a null text is stored as
// an empty string.
int record_warning(int motivo, const char* texto) {
  g_warnings.emplace_back(motivo, texto ? texto : "");
  return 0;
}

// Eleven fields with the receipt stage in the last one, the field that decides the state when the
// status nibble is 1.
std::vector<std::string> stage_block(const std::string& stage) {
  std::vector<std::string> f(11, "0");
  f[10] = stage;
  return f;
}

// Walks the table from status to state. Nibble 0 gives 1 with the day closed and 2 once bit 7 or
// marca_dia_aberto says it is open. Nibble 1 needs a second read for the stage: 00 and 02 give 3,
// 03 and 04 give 6, 05 gives 8. Nibble 4 depends on bit 7 as well: 0x84 gives 5, 0x04 gives 10.
TEST_F(DriverCase, StateFromTheFiscalStatus) {
  struct Case {
    int nibble;
    bool bit7;
    int marca;
    const char* stage;
    int state;
  };
  const Case cases[] = {
      {0, false, 0, nullptr, 1},  {0, true, 0, nullptr, 2},  {0, false, 2, nullptr, 2},
      {1, false, 0, "00", 3},     {1, false, 0, "02", 3},    {1, true, 0, "03", 6},
      {1, false, 0, "04", 6},     {1, false, 0, "05", 8},    {9, false, 0, nullptr, 3},
      {2, false, 0, nullptr, 5},  {3, true, 0, nullptr, 5},  {4, true, 0, nullptr, 5},
      {4, false, 0, nullptr, 10}, {8, false, 0, nullptr, 4},
  };
  for (const auto& c : cases) {
    printer.set_status(0, static_cast<uint16_t>((c.bit7 ? 0x80 : 0) | c.nibble));
    fpep::block().marca_dia_aberto = static_cast<uint8_t>(c.marca);
    // An answer stays in force until replaced, so nibble 9 runs with stage "05" still set and must
    // give 3, not the 8 that stage means under nibble 1.
    if (c.stage) printer.set_answer(0x0A0A, -1, {stage_block(c.stage), -1});
    uint8_t state = 0;
    EXPECT_EQ(ECFIF_le_estado_do_ecf(&state), 0);
    EXPECT_EQ(state, c.state) << c.nibble << " " << c.bit7 << " " << c.marca;
    settle(commands().size() * 2);
  }
  // The mark is shared driver state and would turn a closed day into an open one in a later test.
  fpep::block().marca_dia_aberto = 0;
  EXPECT_EQ(FPEPSON_le_estado_do_ecf(nullptr), 2);
}

// The printer recovers after some reads: from the yield hook, as time runs.
sim::Printer* g_printer = nullptr;
int64_t g_recover_at = 0;
void recover() {
  // Rounds cost real time, so the simulator answers within virtual time.
  std::this_thread::sleep_for(std::chrono::microseconds(50));
  // Acts once: clearing g_printer keeps later rounds from touching the printer again.
  if (g_printer && vorn::plat::time::mono_ms() >= g_recover_at) {
    g_printer->set_status(0, 0x80);
    g_printer = nullptr;
  }
}

TEST_F(DriverCase, UnknownStatesAreReadAgainWithTheWarning) {
  *ECFIF_aponta_pfunc_aviso() = record_warning;
  // These nibbles have no state, so the driver keeps reading until recover changes the status to
  // 0x80 after 12 virtual seconds, which gives state 2. Meanwhile the warning callback is called
  // with motive 3, and at the end with motive 0 to close the warning.
  for (int nibble : {5, 6, 7, 10, 15}) {
    vt::VirtualClock clock;
    g_warnings.clear();
    printer.set_status(0, static_cast<uint16_t>(nibble));
    g_printer = &printer;
    // Taken from the virtual clock created in this round, the same clock recover compares against.
    g_recover_at = vorn::plat::time::mono_ms() + 12000;
    *FPCOMMON_aponta_pfunc_escalador() = recover;
    uint8_t state = 0;
    EXPECT_EQ(FPEPSON_le_estado_do_ecf(&state), 0);
    *FPCOMMON_aponta_pfunc_escalador() = nullptr;
    EXPECT_EQ(state, 2) << nibble;
    // An assertion rather than an expectation, because front() and back() below need a list that
    // is not empty.
    ASSERT_GE(g_warnings.size(), 3u) << nibble;
    EXPECT_EQ(g_warnings.front(), (std::pair<int, std::string>{3, "Lendo estado ECF"}));
    EXPECT_EQ(g_warnings.back().first, 0);
    settle(commands().size() * 2);
  }
  // A receipt stage outside the table is read again too.
  {
    vt::VirtualClock clock;
    g_warnings.clear();
    printer.set_status(0, 1);
    // The nibble is known but stage "07" is not. Recovery sets the nibble to 0, after which the
    // stage no longer matters.
    printer.set_answer(0x0A0A, -1, {stage_block("07"), -1});
    g_printer = &printer;
    g_recover_at = vorn::plat::time::mono_ms() + 6000;
    *FPCOMMON_aponta_pfunc_escalador() = recover;
    uint8_t state = 0;
    EXPECT_EQ(FPEPSON_le_estado_do_ecf(&state), 0);
    *FPCOMMON_aponta_pfunc_escalador() = nullptr;
    EXPECT_EQ(state, 2);
    EXPECT_GE(g_warnings.size(), 2u);
  }
  *ECFIF_aponta_pfunc_aviso() = nullptr;
}

TEST_F(DriverCase, FixedBlocksZeroFillAndStopAtTheReply) {
  printer.set_answer(0x0A99, -1, {{"ABCDE"}, -1});
  unsigned char b[8];
  // Filled with 'x' so that the three bytes after "ABCDE" can only be zero if the call wrote them.
  std::memset(b, 'x', sizeof b);
  EXPECT_EQ(fpep::le_bloco_fixo(b, 8, 0x0A99, 0), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 8), std::string("ABCDE\0\0\0", 8));
  // The reply has a single field, so index 1 lies past its end; a negative index is refused with
  // the same -1.
  EXPECT_EQ(fpep::le_bloco_fixo(b, 8, 0x0A99, 1), -1);
  EXPECT_EQ(fpep::le_bloco_fixo(b, 8, 0x0A99, -1), -1);
  printer.queue_fault(sim::code_fault(0x0101));
  settle(commands().size() * 2);
  printer.queue_fault(sim::code_fault(0x0101));
  EXPECT_EQ(fpep::le_bloco_fixo(b, 8, 0x0A99, 0), 1);
}

// The reply holds groups of three fields: code, rate and a third value. Index 1 starts at the
// fourth field, so "S2" with "0500" becomes type 20 and rate "05.00". A zero rate such as T3 gives
// type 99. Indexes 3 and -1 find no group and still succeed with type 99 and empty texts. Indexes
// 18 to 23 are fixed entries answered without a command, and 24 is refused with 19.
TEST_F(DriverCase, TaxRecords) {
  printer.set_answer(0x0542, -1, {{"T1", "1800", "100", "S2", "0500", "0", "T3", "0000", "0"}, -1});
  struct Case {
    int index;
    int result;
    int tipo;
    const char* code;
    const char* rate;
    bool sends;
  };
  const Case cases[] = {
      {0, 0, 0, "T1", "18.00", true},    {1, 0, 20, "S2", "05.00", true},
      {2, 0, 99, "T3", "00.00", true},   {3, 0, 99, "", "", true},
      {-1, 0, 99, "", "", true},         {18, 0, 4, "F", "00.00", false},
      {19, 0, 5, "I", "00.00", false},   {20, 0, 6, "N", "00.00", false},
      {21, 0, 24, "FS", "00.00", false}, {22, 0, 25, "IS", "00.00", false},
      {23, 0, 26, "NS", "00.00", false}, {24, 19, 0, "", "", false},
  };
  for (const auto& c : cases) {
    settle(commands().size() * 2);
    const auto before = commands().size();
    ECFIF_tributacao t;
    // The filler shows that the type and both texts are written even when the index is refused.
    std::memset(&t, 'x', sizeof t);
    EXPECT_EQ(ECFIF_le_tributacao(c.index, &t), c.result) << c.index;
    EXPECT_EQ(t.tipo, c.tipo) << c.index;
    EXPECT_STREQ(t.codigo, c.code) << c.index;
    EXPECT_STREQ(t.aliquota, c.rate) << c.index;
    // Asks for one exchange more than before, a command and its ACK, so a command that was sent
    // has reached the journal before the count is compared.
    settle(before * 2 + 2);
    EXPECT_EQ(commands().size() > before, c.sends) << c.index;
  }
  EXPECT_EQ(ECFIF_le_tributacao(0, nullptr), 2);
}

TEST_F(DriverCase, TotalizerAndPaymentNames) {
  // The extension tells the two counts apart: 3 totalizers under 1, 5 payment forms under 0. An
  // answer registered with -1 serves any extension, as 0x0902 shows when it is asked with 1.
  printer.set_answer(0x0901, 1, {{"03"}, -1});
  printer.set_answer(0x0901, 0, {{"05"}, -1});
  printer.set_answer(0x0902, -1, {{"SANGRIA", "0", "0", "0"}, -1});
  printer.set_answer(0x050D, -1, {{" CARTAO", "1"}, -1});
  char text[32];
  EXPECT_EQ(ECFIF_le_cnf(1, text), 0);
  // The explicit length takes in the closing zero: one leading byte, the name padded to 16, then
  // the zero make 18. The payment name has no such byte, but its leading blank is turned into a
  // dot.
  EXPECT_EQ(std::string(text, 18), std::string("\x02SANGRIA         \0", 18));
  EXPECT_EQ(ECFIF_le_forma_de_pagamento(2, text), 0);
  EXPECT_EQ(std::string(text, 17), std::string(".CARTAO         \0", 17));
  settle(commands().size() * 2);
  auto c = commands();
  ASSERT_GE(c.size(), 4u);
  EXPECT_EQ(c[1].command, 0x0902);
  EXPECT_EQ(c[1].extension, 1);
  // Callers count from 0 and the printer from 1, in two digits: totalizer 1 is asked as "02" and
  // payment form 2 as "03".
  EXPECT_EQ(c[1].params(), std::vector<std::string>{"02"});
  EXPECT_EQ(c[3].command, 0x050D);
  EXPECT_EQ(c[3].params(), std::vector<std::string>{"03"});
  // Index 5 of 3 totalizers: 19 without a second command.
  const auto before = c.size();
  EXPECT_EQ(ECFIF_le_cnf(5, text), 19);
  settle(before * 2 + 2);
  EXPECT_EQ(commands().size(), before + 1);
  EXPECT_EQ(ECFIF_le_cnf(20, text), 19);
  EXPECT_EQ(ECFIF_le_forma_de_pagamento(-1, text), 19);
  EXPECT_EQ(ECFIF_le_cnf(0, nullptr), 2);
}

std::vector<std::string> identification(const std::string& firmware) {
  return {"SERIAL", "EPSON", "TM-T81 FBIII", "", "", firmware, "1", "2", "01012024"};
}

TEST_F(DriverCase, FirmwareGeneration) {
  struct Case {
    const char* firmware;
    int newer;
  };
  // 01.02.00 itself is not newer, and 02.00.00 is, although its second number is lower. That case
  // stays last: its cached 1 is what the check after the loop expects.
  const Case cases[] = {{"01.03.00", 1}, {"01.02.00", 0}, {"01.00.04", 0}, {"02.00.00", 1}};
  for (const auto& c : cases) {
    // Without this the first answer would be kept for the remaining rows.
    fpep::esquece_geracao();
    printer.set_answer(0x0402, -1, {identification(c.firmware), -1});
    EXPECT_EQ(FPEPSON_versao_sup_120(), c.newer) << c.firmware;
    settle(commands().size() * 2);
  }
  // Cached: no second read.
  const auto before = commands().size();
  EXPECT_EQ(FPEPSON_versao_sup_120(), 1);
  settle(before * 2);
  EXPECT_EQ(commands().size(), before);
  // A failed read leaves it unknown.
  fpep::esquece_geracao();
  // The failed read returns 0 but is not cached, so the next call asks again and gets 1 from the
  // 02.00.00 answer still in force.
  printer.queue_fault(sim::fault(sim::FaultKind::kNak));
  EXPECT_EQ(FPEPSON_versao_sup_120(), 0);
  EXPECT_EQ(FPEPSON_versao_sup_120(), 1);
}

// Needs no printer. A second request keeps the same block, so pointers handed out earlier remain
// valid until libera_bloco_info; a failed allocation is reported as 0.
TEST(InfoBlock, AllocatedOnceAndFreed) {
  EXPECT_EQ(fpep::garante_bloco_info(), 1);
  unsigned char* first = fpep::bloco_info();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first[0], 0);
  EXPECT_EQ(first[1266], 0);
  EXPECT_EQ(fpep::garante_bloco_info(), 1);
  EXPECT_EQ(fpep::bloco_info(), first);
  fpep::libera_bloco_info();
  EXPECT_EQ(fpep::bloco_info(), nullptr);
  {
    vt::FailAllocation fail(1);
    EXPECT_EQ(fpep::garante_bloco_info(), 0);
  }
}

}  // namespace
