// The executor against the simulator: the result map, the recovery of error
// 140, the repeat and the register reads.
#include <cstdio>

#include "fixture.hpp"

namespace {

using namespace drtest;
namespace vt = vorn::plat::testing;

using Exec = DriverCase;

TEST_F(Exec, EveryPrinterErrorMapsToItsResult) {
  // The printer's codes and the contract's results, by result.
  const std::vector<std::pair<int, std::vector<int>>> table = {
      {1, {17, 18, 80, 119, 120, 122, 124, 130, 131, 132, 133}},
      {2, {21, 22, 23, 26, 27, 40, 41, 161}},
      {3, {103, 104, 105, 106, 109, 110, 111, 117, 158, 159, 160, 162, 163}},
      {5, {4, 70}},
      {6, {9, 11}},
      {7, {12, 13}},
      {9, {7, 8, 164}},
      {10, {47, 48, 49, 50}},
      {11, {72}},
      {12, {1, 15}},
      {14, {2, 3, 5, 6, 157}},
      {15, {14}},
      {16, {60, 85, 88}},
      {18, {19, 20, 67, 89, 143, 149}},
      {22, {148}},
      {23, {68, 69}},
      {24, {147}},
      {25, {97}},
      {26, {91, 92, 112}},
      {28, {118}},
      {29, {71}},
      {39, {144}},
      // No row: 1177, the full number compared, not modulo 256.
      {1177, {999, 256, 273, 10}},
  };
  LogRecorder::install(0);
  for (const auto& [result, codes] : table) {
    for (int code : codes) {
      SCOPED_TRACE(code);
      printer.force_code(code);
      EXPECT_EQ(FPDARUMA_exec_argum('F', 235, "0"), result);
      EXPECT_EQ(*FPDARUMA_aponta_ultima_falha(), result == 1177 ? 177u : uint32_t(result));
      EXPECT_EQ(fpdr::st().raw_code, code % 256);
    }
  }
  LogRecorder::install(0x01);
  printer.force_code(999);
  EXPECT_EQ(FPDARUMA_exec_argum('C', 200, "1"), 1177);
  EXPECT_EQ(fpdr::st().raw_code, 231);
  EXPECT_TRUE(LogRecorder::has("err=999:1177"));
  // A warning leaves the result alone.
  printer.force_code(0, 1, 5);
  EXPECT_EQ(FPDARUMA_exec_argum('F', 235, "0"), 0);
  EXPECT_TRUE(LogRecorder::has("av=5"));
  // Only 'C' and 'F' replies carry a code: the drawer's code is not mapped.
  printer.force_code(12);
  EXPECT_EQ(FPDARUMA_exec_argum('p', 0, "000"), 0);
}

TEST_F(Exec, TheReplyCopyKeepsWithinItsMaximum) {
  const std::string data(100, 'D');
  const int total = static_cast<int>(sim::Printer::result_reply(0, 0, data, true).size());
  struct Row {
    int max;
    bool copied;
  };
  for (const Row& r : {Row{total, true}, Row{total - 1, false}, Row{500, true}}) {
    SCOPED_TRACE(r.max);
    *ECFIF_aponta_maxtam_resposta() = r.max;
    printer.queue_reply_data(data);
    ASSERT_EQ(FPDARUMA_exec_argum('F', 235, "0"), 0);
    EXPECT_EQ(*ECFIF_aponta_tam_retorno(), r.copied ? total : 0);
    if (r.copied) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(ECFIF_aponta_retornado())), reply());
    }
  }
  // A maximum of 500 acts as 303: a reply of 304 bytes is not copied.
  *ECFIF_aponta_maxtam_resposta() = 500;
  printer.queue_reply_data(std::string(304 - 10, 'D'));
  ASSERT_EQ(FPDARUMA_exec_argum('F', 235, "0"), 0);
  EXPECT_EQ(*ECFIF_aponta_tam_resposta_ecf(), 304);
  EXPECT_EQ(*ECFIF_aponta_tam_retorno(), 0);
}

TEST_F(Exec, ErrorOneFortyIsRecovered) {
  vt::VirtualClock clock;
  // One 140: a second's wait, the clock read, the same frame again, 0.
  printer.force_code(140);
  const int64_t start = vorn::plat::time::mono_ms();
  EXPECT_EQ(FPDARUMA_exec_argum('C', 200, "1"), 0);
  EXPECT_GE(vorn::plat::time::mono_ms() - start, 1000);
  auto f = frames();
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[1].label, "R200 066");
  EXPECT_EQ(f[2].raw, f[0].raw);
  // A printer that answers 140 to every resend: 1 after ten tries.
  printer.clear_journal();
  printer.force_code(140, 100);
  EXPECT_EQ(FPDARUMA_exec_argum('C', 200, "1"), 1);
  int syncs = 0;
  for (const auto& x : frames()) syncs += x.label == "R200 066";
  EXPECT_EQ(syncs, 10);
  EXPECT_FALSE(fpdr::st().in_recovery);
  printer.force_code(0, 0);
  // Ten failed resynchronisations (their replies fail the check byte): 1
  // after 10 s.
  printer.clear_journal();
  printer.queue_raw_answer(sim::Printer::result_reply(140, 0, "", true));
  for (int i = 0; i < 10; ++i)
    printer.queue_raw_answer(bytes({':', '0', '0', '6', '6', 0x0D, 0x00}));
  const int64_t t0 = vorn::plat::time::mono_ms();
  EXPECT_EQ(FPDARUMA_exec_argum('C', 200, "1"), 1);
  EXPECT_GE(vorn::plat::time::mono_ms() - t0, 10000);
}

TEST_F(Exec, TheXReadingRecoveredFromOneFortyWritesItsLinesOnce) {
  vt::VirtualClock clock;
  printer.set_reading_lines({"L1", "L2"});
  printer.force_code(140);
  EXPECT_EQ(FPDARUMA_exec_argum('F', 235, "1"), 0);
  EXPECT_EQ(vorn::testing::read_file(path("ARQ_LX.TXT")), "L1\r\nL2\r\n");
}

TEST_F(Exec, TheRepeat) {
  EXPECT_EQ(ECFIF_repete(), 44);
  // After a failed command the same frame goes again.
  printer.force_code(12);
  EXPECT_EQ(FPDARUMA_exec_argum('C', 200, "7"), 7);
  EXPECT_EQ(ECFIF_repete(), 0);
  auto f = frames();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[1].raw, f[0].raw);
  // A remembered operation runs on the repeat, outside any bracket of its
  // own; a raw command still sends itself.
  static int runs = 0;
  static int depth = 0, deepest = 0;
  runs = 0;
  depth = deepest = 0;
  *ECFIF_aponta_pfunc_envelope() = [](int fase, int*) {
    depth += fase == ECFIF_ENVELOPE_INICIA ? 1 : fase == ECFIF_ENVELOPE_TERMINA ? -1 : 0;
    if (depth > deepest) deepest = depth;
  };
  fpdr::register_repeatable(5, [] {
    ++runs;
    return FPDARUMA_exec_argum('C', 200, "5");
  });
  fpdr::set_remembered(5);
  printer.clear_journal();
  EXPECT_EQ(FPDARUMA_exec_argum('C', 200, "1"), 0);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(runs, 1);
  f = frames();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].args, "1");
  EXPECT_EQ(f[1].args, "5");
  EXPECT_EQ(deepest, 1);
  *ECFIF_aponta_pfunc_envelope() = nullptr;
  fpdr::set_remembered(0);
  fpdr::register_repeatable(5, nullptr);
  ECFIF_libera_memoria();
  EXPECT_EQ(ECFIF_repete(), 44);
}

TEST_F(Exec, RegisterReads) {
  printer.set_register(125, "0100T1800T0700");
  char record[6] = {};
  // Four wrong echoes, then the right one.
  printer.wrong_echo(4);
  EXPECT_EQ(fpdr::le_registro(record, 5, "125", 1), 0);
  EXPECT_EQ(std::string(record, 5), "1800T");
  // Five wrong echoes: 30, traced per try.
  LogRecorder::lines.clear();
  printer.wrong_echo(5);
  EXPECT_EQ(fpdr::executa_leitura("125"), 30);
  EXPECT_TRUE(LogRecorder::has("executa_leitura[5/5]=0."));
  printer.wrong_echo(5);
  EXPECT_EQ(fpdr::le_registro(record, 5, "125", 0), 30);
  // The records are (count - 5) / width: 14 data bytes hold two of 5.
  EXPECT_EQ(fpdr::le_registro(record, 5, "125", 2), 19);
  EXPECT_EQ(fpdr::le_registro(record, 5, "125", -1), 19);
  printer.set_register(56, "1");
  EXPECT_EQ(fpdr::executa_leitura("056"), 0);
  EXPECT_EQ(reply(), sim::Printer::register_reply("056", "1"));
}

}  // namespace
