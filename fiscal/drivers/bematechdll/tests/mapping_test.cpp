// The result mapping of one vendor return, for each family group, typed from
// the driver's contract (never from its tables): the status call, the
// result, the two cells, the session close and the log line.
#include <string>

#include "fixture.hpp"
#include "vorn/fpbematechdll.h"
#include "vorn/plat/time.hpp"

using bdtest::DriverCase;
using bdtest::Hooks;
using bdtest::LogRecorder;

namespace {

// Checks how a vendor return becomes a driver result, against tables typed by hand. A Row holds
// the vendor's return, the answer scripted for the status function and what must follow from them.
// Mapping::run() plants known values in the driver's state, queues the status answer, calls
// mapeia_retorno_bematech() and compares the result, the cells, the calls, the waiting time and
// the log. kPlain runs on family 1, kExtendedGroups on families 10 and 13. The separate cases
// after them cover the status left by an earlier call, the pause after a line failure and a status
// function that cannot be bound.
struct Row {
  int32_t ret;  // the vendor function's return
  int32_t own;  // the status function's own return (no status call: unused)
  int ack, st1, st2, st3;
  int result;
  bool status_called;
  // True means the session ends, the port is closed and the five-second pause runs.
  bool closes;
  int extended;  // the last extended status afterwards (-1: untouched)
  const char* log;
};

// Marks an extended status the mapping must not write; run() plants 555 in the cell and expects to
// find it again.
constexpr int kNo = -1;

// Plain group: vendor 1 is success unread; otherwise the bit table, the
// return-code table, then 1177. ACK and ST3 play no part.
const Row kPlain[] = {
    {1, 1, 6, 0, 0, 0, 0, false, false, kNo, "err=1:0"},
    {0, 1, 6, 0, 0, 0, 40, true, true, kNo, "err=0:40"},
    {-1, 1, 6, 0, 0, 0, 1, true, false, kNo, "err=-1:1"},
    {-2, 1, 6, 0, 0, 0, 2, true, false, kNo, "err=-2:2"},
    {-4, 1, 6, 0, 0, 0, 2, true, false, kNo, "err=-4:2"},
    {-5, 1, 6, 0, 0, 0, 40, true, true, kNo, "err=-5:40"},
    {-8, 1, 6, 0, 0, 0, 42, true, false, kNo, "err=-8:42"},
    {-27, 1, 6, 0, 0, 0, 1, true, false, kNo, "err=-27:1"},
    {9, 1, 6, 0, 0, 0, 1177, true, false, kNo, "err=9:1177"},
    {-2, 1, 21, 0, 0, 66, 2, true, false, kNo, "err=-2:2"},
    {-2, 1, 7, 0, 0, 0, 2, true, false, kNo, "err=-2:2"},
    // The bit table goes first: vendor 0 with ST1 0x80 keeps the session.
    {0, 1, 6, 0x80, 0, 0, 11, true, false, kNo, "err=0:11[status:80,00]"},
    {-1, 1, 6, 0x40, 0, 0, 11, true, false, kNo, "err=-1:11[status:40,00]"},
    {-1, 1, 6, 0x20, 0, 0, 18, true, false, kNo, "err=-1:18[status:20,00]"},
    {-1, 1, 6, 0x10, 0, 0, 12, true, false, kNo, "err=-1:12[status:10,00]"},
    {-1, 1, 6, 0x08, 0, 0, 2, true, false, kNo, "err=-1:2[status:08,00]"},
    {-1, 1, 6, 0x04, 0, 0, 15, true, false, kNo, "err=-1:15[status:04,00]"},
    {-1, 1, 6, 0x02, 0, 0, 1, true, false, kNo, "err=-1:1[status:02,00]"},
    {-1, 1, 6, 0x01, 0, 0, 2, true, false, kNo, "err=-1:2[status:01,00]"},
    {-1, 1, 6, 0, 0x80, 0, 2, true, false, kNo, "err=-1:2[status:00,80]"},
    {-1, 1, 6, 0, 0x40, 0, 5, true, false, kNo, "err=-1:5[status:00,40]"},
    {-1, 1, 6, 0, 0x20, 0, 20, true, false, kNo, "err=-1:20[status:00,20]"},
    {-1, 1, 6, 0, 0x10, 0, 4, true, false, kNo, "err=-1:4[status:00,10]"},
    {-1, 1, 6, 0, 0x08, 0, 19, true, false, kNo, "err=-1:19[status:00,08]"},
    {-1, 1, 6, 0, 0x04, 0, 1, true, false, kNo, "err=-1:1[status:00,04]"},
    {-1, 1, 6, 0, 0x02, 0, 4, true, false, kNo, "err=-1:4[status:00,02]"},
    {-1, 1, 6, 0, 0x01, 0, 1, true, false, kNo, "err=-1:1[status:00,01]"},
    // First match wins; only the low 16 bits count.
    {-1, 1, 6, 0x14, 0x40, 0, 12, true, false, kNo, "err=-1:12[status:14,40]"},
    {-1, 1, 6, 0x10000, 0, 0, 1, true, false, kNo, "err=-1:1"},
    // The status call's own returns.
    {-1, 0, 6, 0, 0, 0, 40, true, true, kNo, "err=-1:40"},
    {-1, -8, 6, 0, 0, 0, 42, true, false, kNo, "err=-1:42"},
    {-1, 5, 6, 0, 0, 0, 34, true, false, kNo, "err=-1:34"},
};

// CV0909 and MFD groups: vendor 0 closes unread; then the status call,
// ACK, the extended-status table, the return-code table, the bit table.
const Row kExtendedGroups[] = {
    {1, 1, 6, 0, 0, 0, 0, true, false, 0, "err=1:0[status:0]"},
    {0, 1, 6, 0, 0, 0, 41, false, true, kNo, "err=0:41"},
    {1, 1, 21, 0, 0, 0, 36, true, false, kNo, "err=1:36"},
    {-2, 1, 7, 0, 0, 0, 43, true, true, kNo, "err=-2:43"},
    {1, 1, 0x10006, 0, 0, 0, 0, true, false, 0, "err=1:0[status:0]"},
    // ST3 not in the table (9): the return-code table.
    {1, 1, 6, 0, 0, 9, 0, true, false, kNo, "err=1:0"},
    {-1, 1, 6, 0, 0, 9, 1, true, false, kNo, "err=-1:1"},
    {-2, 1, 6, 0, 0, 9, 2, true, false, kNo, "err=-2:2"},
    {-4, 1, 6, 0, 0, 9, 2, true, false, kNo, "err=-4:2"},
    {-5, 1, 6, 0, 0, 9, 40, true, true, kNo, "err=-5:40"},
    {-8, 1, 6, 0, 0, 9, 42, true, false, kNo, "err=-8:42"},
    {-27, 1, 6, 0, 0, 9, 1, true, false, kNo, "err=-27:1"},
    {9, 1, 6, 0, 0, 9, 1177, true, false, kNo, "err=9:1177"},
    // ... then the bit table over ST1 and ST2.
    {9, 1, 6, 0x80, 0, 9, 11, true, false, kNo, "err=9:11[status:80,00]"},
    {9, 1, 6, 0x40, 0, 9, 11, true, false, kNo, "err=9:11[status:40,00]"},
    {9, 1, 6, 0x20, 0, 9, 18, true, false, kNo, "err=9:18[status:20,00]"},
    {9, 1, 6, 0x10, 0, 9, 12, true, false, kNo, "err=9:12[status:10,00]"},
    {9, 1, 6, 0x08, 0, 9, 2, true, false, kNo, "err=9:2[status:08,00]"},
    {9, 1, 6, 0x04, 0, 9, 15, true, false, kNo, "err=9:15[status:04,00]"},
    {9, 1, 6, 0x02, 0, 9, 1, true, false, kNo, "err=9:1[status:02,00]"},
    {9, 1, 6, 0x01, 0, 9, 2, true, false, kNo, "err=9:2[status:01,00]"},
    {9, 1, 6, 0, 0x80, 9, 2, true, false, kNo, "err=9:2[status:00,80]"},
    {9, 1, 6, 0, 0x40, 9, 5, true, false, kNo, "err=9:5[status:00,40]"},
    {9, 1, 6, 0, 0x20, 9, 20, true, false, kNo, "err=9:20[status:00,20]"},
    {9, 1, 6, 0, 0x10, 9, 4, true, false, kNo, "err=9:4[status:00,10]"},
    {9, 1, 6, 0, 0x08, 9, 19, true, false, kNo, "err=9:19[status:00,08]"},
    {9, 1, 6, 0, 0x04, 9, 1, true, false, kNo, "err=9:1[status:00,04]"},
    {9, 1, 6, 0, 0x02, 9, 4, true, false, kNo, "err=9:4[status:00,02]"},
    {9, 1, 6, 0, 0x01, 9, 1, true, false, kNo, "err=9:1[status:00,01]"},
    // The return-code table comes before the bits.
    {-2, 1, 6, 0x80, 0, 9, 2, true, false, kNo, "err=-2:2"},
    // A code of each result of the extended-status table; it wins over all.
    {-2, 1, 6, 0x80, 0, 27, 0, true, false, 27, "err=-2:0[status:27]"},
    {1, 1, 6, 0, 0, 2, 1, true, false, 2, "err=1:1[status:2]"},
    {1, 1, 6, 0, 0, 1, 2, true, false, 1, "err=1:2[status:1]"},
    {1, 1, 6, 0, 0, 16, 3, true, false, 16, "err=1:3[status:16]"},
    {1, 1, 6, 0, 0, 151, 4, true, false, 151, "err=1:4[status:151]"},
    {1, 1, 6, 0, 0, 77, 5, true, false, 77, "err=1:5[status:77]"},
    {1, 1, 6, 0, 0, 46, 6, true, false, 46, "err=1:6[status:46]"},
    {1, 1, 6, 0, 0, 110, 7, true, false, 110, "err=1:7[status:110]"},
    {1, 1, 6, 0, 0, 124, 9, true, false, 124, "err=1:9[status:124]"},
    {1, 1, 6, 0, 0, 61, 10, true, false, 61, "err=1:10[status:61]"},
    {1, 1, 6, 0, 0, 11, 11, true, false, 11, "err=1:11[status:11]"},
    {1, 1, 6, 0, 0, 12, 12, true, false, 12, "err=1:12[status:12]"},
    {1, 1, 6, 0, 0, 140, 13, true, false, 140, "err=1:13[status:140]"},
    {1, 1, 6, 0, 0, 49, 14, true, false, 49, "err=1:14[status:49]"},
    {1, 1, 6, 0, 0, 66, 16, true, false, 66, "err=1:16[status:66]"},
    {1, 1, 6, 0, 0, 60, 17, true, false, 60, "err=1:17[status:60]"},
    {1, 1, 6, 0, 0, 112, 18, true, false, 112, "err=1:18[status:112]"},
    {1, 1, 6, 0, 0, 40, 19, true, false, 40, "err=1:19[status:40]"},
    {1, 1, 6, 0, 0, 50, 20, true, false, 50, "err=1:20[status:50]"},
    {1, 1, 6, 0, 0, 135, 21, true, false, 135, "err=1:21[status:135]"},
    {1, 1, 6, 0, 0, 191, 27, true, false, 191, "err=1:27[status:191]"},
    {1, 1, 6, 0, 0, 20, 28, true, false, 20, "err=1:28[status:20]"},
    {1, 1, 6, 0, 0, 13, 39, true, false, 13, "err=1:39[status:13]"},
    {-1, 1, 6, 0, 0, 196, 40, true, false, 196, "err=-1:40[status:196]"},
    {-1, 1, 6, 0, 0, 0x10000 + 66, 16, true, false, 66, "err=-1:16[status:66]"},
    // The status call's own returns.
    {-1, 0, 6, 0, 0, 0, 40, true, true, kNo, "err=-1:40"},
    {-1, -8, 6, 0, 0, 0, 42, true, false, kNo, "err=-1:42"},
    {-1, 5, 6, 0, 0, 0, 34, true, false, kNo, "err=-1:34"},
};

class Mapping : public DriverCase {
 protected:
  void run(int family, const Row& r) {
    SCOPED_TRACE("family " + std::to_string(family) + ", vendor " + std::to_string(r.ret) + ", " +
                 r.log);
    // The family alone selects the group's rules, and session 1 gives the closing rows something
    // to close.
    fpbd::st().family = static_cast<uint8_t>(family);
    fpbd::st().session = 1;
    // 555 here and -7 in the next cell are values that no row expects, so a cell left unwritten
    // can be told from one written.
    fpbd::st().last_extended = 555;
    *FPBEMATECHDLL_aponta_ultima_falha() = -7;
    const bool plain = family == 1;
    const std::string status = plain ? "RetornoImpressora" : "RetornoImpressoraMFD";
    std::string answer = "ret=" + std::to_string(r.own) + ";out1=" + std::to_string(r.ack) +
                         ";out2=" + std::to_string(r.st1) + ";out3=" + std::to_string(r.st2);
    // Only the MFD status function has a fourth output, the one that carries ST3.
    if (!plain) answer += ";out4=" + std::to_string(r.st3);
    // Rows that expect no status call leave their queued answer unused; without this it would be
    // taken by the next row.
    bf().clear_scripts();
    bf().queue("Bematech_FI_" + status, answer);
    bf().clear_journal();
    LogRecorder::lines.clear();
    // Set to zero after the setup, so that only the yields made during the mapping are counted.
    Hooks::yields = 0;
    // Read from the virtual clock, so the five-second pauses of the closing rows do not hold up
    // the tests.
    const int64_t t0 = vorn::plat::time::mono_ms();

    EXPECT_EQ(fpbd::mapeia_retorno_bematech(r.ret, "Bematech_FI_Teste"), r.result);

    // The cell holds the same value as the return, also when that is 0: success overwrites an
    // earlier failure.
    EXPECT_EQ(*FPBEMATECHDLL_aponta_ultima_falha(), r.result);
    EXPECT_EQ(fpbd::st().last_extended, r.extended == kNo ? 555 : r.extended);
    EXPECT_EQ(calls(status), r.status_called ? 1 : 0);
    // The status function of the other group must stay uncalled, since its answer has a different
    // number of outputs.
    EXPECT_EQ(calls(plain ? "RetornoImpressoraMFD" : "RetornoImpressora"), 0);
    EXPECT_EQ(fpbd::st().session, r.closes ? 0 : 1);
    EXPECT_EQ(calls("FechaPortaSerial"), r.closes ? 1 : 0);
    const int64_t waited = vorn::plat::time::mono_ms() - t0;
    if (r.closes) {
      EXPECT_GE(waited, 5000);
      EXPECT_LT(waited, 6100);
      // Five hundred yields in 5000 ms mean that the host gets its turn every 10 ms on average.
      EXPECT_GE(Hooks::yields, 500);  // the pause keeps the host served
    } else {
      // A row that keeps the session must not pause, whatever its result.
      EXPECT_LT(waited, 1000);
    }
    // With two lines or more, front and back are different lines: the vendor's return is logged
    // first and the mapped result last, with the closing lines between them.
    ASSERT_GE(LogRecorder::lines.size(), 2u);
    EXPECT_EQ(LogRecorder::lines.front(), "Bematech_FI_Teste()=" + std::to_string(r.ret) + "(*).");
    EXPECT_EQ(LogRecorder::lines.back(), r.log);
    EXPECT_EQ(LogRecorder::has("retardo(5s)..."), r.closes);
  }
};

TEST_F(Mapping, PlainGroup) {
  // Example of the order of the bits: ST1 0x14 is 0x10 and 0x04 together, and ST2 0x40 is set as
  // well. Alone they give 12, 15 and 5; the row expects 12, so the search goes through ST1 from
  // the high bit down before it turns to ST2.
  for (const Row& r : kPlain) run(1, r);
}

TEST_F(Mapping, Cv0909Group) {
  // Example of the order of the tables: vendor -2 with ST1 0x80 and ST3 27 gives 0. The return
  // code alone would give 2 and the bit 11, but the extended status is looked up first. With ST3
  // 9, which has no entry, the same row gives 2.
  for (const Row& r : kExtendedGroups) run(10, r);
}

TEST_F(Mapping, MfdGroup) {
  // The same rows as for family 10: the two groups share the mapping and the status function, so a
  // rule changed for one must hold for the other.
  for (const Row& r : kExtendedGroups) run(13, r);
}

TEST_F(Mapping, TheStatusTheStandInKeepsFromAnEarlierAnswer) {
  // ack=, st1=... of any answer are what the next status call reports.
  fpbd::st().family = 13;
  fpbd::st().session = 1;
  // The vendor function itself answers 1, success. It is the status read after it that reports 66
  // and turns the call into 16.
  bf().queue("Bematech_FI_AcionaGaveta", "ret=1;st3=66");
  EXPECT_EQ(fpbd::chama_mapeado(fpbd::slot::AcionaGaveta), 16);
  EXPECT_EQ(fpbd::chama_mapeado(fpbd::slot::AcionaGaveta), 0);  // consumed: ACK 6, ST3 0
  bf().queue("Bematech_FI_AcionaGaveta", "ret=1;st3=066");      // decimal, never octal (54: 2)
  EXPECT_EQ(fpbd::chama_mapeado(fpbd::slot::AcionaGaveta), 16);
  // Hexadecimal 0x42 is 66, so the result is the same 16.
  bf().queue("Bematech_FI_AcionaGaveta", "ret=1;st3=0x42");
  EXPECT_EQ(fpbd::chama_mapeado(fpbd::slot::AcionaGaveta), 16);
  bf().queue("Bematech_FI_AcionaGaveta", "ret=1;st3=66x");  // not a number: ST3 0
  EXPECT_EQ(fpbd::chama_mapeado(fpbd::slot::AcionaGaveta), 0);
  fpbd::st().family = 1;
  bf().queue("Bematech_FI_AcionaGaveta", "ret=-2;st1=0x40");
  // On the plain group the bit table goes before the return code: ST1 0x40 gives 11 where -2 alone
  // would give 2.
  EXPECT_EQ(fpbd::chama_mapeado(fpbd::slot::AcionaGaveta), 11);
  bf().set("st2", "0x20");                                      // the device's own status
  EXPECT_EQ(fpbd::chama_mapeado(fpbd::slot::AcionaGaveta), 0);  // vendor 1: unread
  bf().queue("Bematech_FI_AcionaGaveta", "ret=-2");
  // The failed return makes the mapping read the status this time, and the 0x20 set above in ST2
  // gives 20. It was there during the call before as well, but a vendor 1 hid it.
  EXPECT_EQ(fpbd::chama_mapeado(fpbd::slot::AcionaGaveta), 20);
}

TEST_F(Mapping, LineFailuresCloseTheSessionOnceAndPauseOnlyWhenItWasOpen) {
  fpbd::st().family = 13;
  fpbd::st().session = 1;
  bf().queue("Bematech_FI_AcionaGaveta", "ret=0");
  const int64_t t0 = vorn::plat::time::mono_ms();
  // On this group a vendor 0 becomes 41 and closes the session without asking for the status.
  EXPECT_EQ(fpbd::chama_mapeado(fpbd::slot::AcionaGaveta), 41);
  const auto closing = bf().calls("Bematech_FI_FechaPortaSerial");
  ASSERT_EQ(closing.size(), 1u);
  const auto lines = bf().journal();
  // The pause follows the port's closing on the journal's clock.
  EXPECT_GE(vorn::plat::time::mono_ms() - vorn::sim::VendorkitFolder::moment(closing[0]), 5000);
  // Both moments come from the same clock, so the port cannot have been closed before the call
  // began.
  EXPECT_GE(vorn::sim::VendorkitFolder::moment(closing[0]), t0);
  EXPECT_TRUE(LogRecorder::has("fim_protocolo()"));
  // Already closed: no closing call, no pause.
  bf().clear_journal();
  // The pause above has already yielded many times; the count must start again to show that the
  // second failure does not yield.
  Hooks::yields = 0;
  const int64_t t1 = vorn::plat::time::mono_ms();
  bf().queue("Bematech_FI_AcionaGaveta", "ret=0");
  // The result is the same 41 with the session closed; only the closing call and the pause fall
  // away.
  EXPECT_EQ(fpbd::chama_mapeado(fpbd::slot::AcionaGaveta), 41);
  EXPECT_EQ(calls("FechaPortaSerial"), 0);
  EXPECT_LT(vorn::plat::time::mono_ms() - t1, 1000);
  EXPECT_EQ(Hooks::yields, 0);
}

TEST_F(Mapping, AStatusFunctionThatCannotBeBoundLeaves177AndAnswersItsCode) {
  // A process of its own keeps the changed environment and the failed binding away from the other
  // cases.
  vorn::testing::in_fresh_process([] {
    // Set before the state is reset, so that the binding made afterwards looks for the library
    // under this name.
    setenv("VORNPLAT_LIB_BEMAFI32_DLL", "libbemafi32_old.so", 1);
    fpbd::reset_process_state();
    // Installed after the reset, in the same order as in SetUp().
    bdtest::LogRecorder::install(0xFF);
    fpbd::st().family = 13;
    // The binding's own code is returned unchanged while the cell gets 177, so here the two
    // differ, unlike in the rows of run(). A caller that reads only the cell does not see 20904.
    EXPECT_EQ(fpbd::mapeia_retorno_bematech(-2, "Bematech_FI_Teste"), 20904);
    EXPECT_EQ(*FPBEMATECHDLL_aponta_ultima_falha(), 177);
    // The closing log line carries the returned code and not the 177 of the cell.
    EXPECT_EQ(bdtest::LogRecorder::lines.back(), "err=20904");
    EXPECT_TRUE(bdtest::LogRecorder::has(
        "pega_funcao(,,175,BFI1,BemaFI32.dll,123,Bematech_FI_RetornoImpressoraMFD)=20904."));
  });
}

}  // namespace
