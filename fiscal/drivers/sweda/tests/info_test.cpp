// The clock and the sensors against personalities of the simulated
// printer, and the digit readers of the current answer.
#include "setup_fixture.hpp"

namespace swtest {
namespace info_tests {

using InfoCase = SetupCase;

// Takes the driver's current answer, as long as its length variable says, into a vector that can
// be compared whole with an expected record. A length of 0 gives an empty vector.
std::vector<int> copy_bytes() {
  std::vector<int> out;
  for (int i = 0; i < *ECFIF_aponta_tam_retorno(); ++i) out.push_back(ECFIF_aponta_retornado()[i]);
  return out;
}

// The clock answer becomes eight bytes, two decimal digits to a byte. The last byte is 1 for
// summer time 'S' and 0 for both 'N' and 'X', so anything else counts as no summer time.
TEST_F(InfoCase, ClockByFirmware) {
  struct Row {
    const char* version;
    char summer;
    std::vector<int> record;
    const char* line;
  };
  const Row rows[] = {
      {"1.7",
       'S',
       {0x31, 0x12, 0x20, 0x26, 0x23, 0x59, 0, 1},
       "le_relogio():31/12/2026 23:59:00 v=1."},
      {"1.1",
       'N',
       {0x31, 0x12, 0x20, 0x26, 0x23, 0x59, 0, 0},
       "le_relogio():31/12/2026 23:59:00 v=0."},
      {"0.3",
       'S',
       {0x31, 0x12, 0x20, 0x26, 0x23, 0x59, 0, 1},
       "le_relogio():31/12/2026 23:59:00 v=1."},
      {"0.2",
       'X',
       {0x31, 0x12, 0x20, 0x26, 0x23, 0x59, 0, 0},
       "le_relogio():31/12/2026 23:59:00 v=0."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.version);
    personality(r.version, 'H');
    configured();
    fiscal([&](sim::Fiscal& f) {
      // Day, month, two-digit year, hour and minute: "3112262359" becomes 31 12 20 26 23 59. The
      // 20 of the century and the zero seconds are not in the answer but added by the driver.
      f.clock = "3112262359";
      f.summer = r.summer;
    });
    EXPECT_EQ(ECFIF_le_relogio(), 0);
    EXPECT_EQ(copy_bytes(), r.record);
    EXPECT_TRUE(LogRecorder::has(r.line)) << LogRecorder::all();
    EXPECT_EQ(sent(), std::vector<std::string>{"28"});
    ECFIF_datalida d;
    std::memset(&d, 0xAB, sizeof d);
    EXPECT_EQ(ECFIF_le_datalida(&d), 0);
    // The caller's structure must match the driver's own record byte for byte over all eight
    // bytes.
    EXPECT_EQ(std::memcmp(&d, ECFIF_aponta_retornado(), 8), 0);
  }
  EXPECT_EQ(ECFIF_le_datalida(nullptr), 2);

  // A refusal: operation 8, and the repeat reads the clock again.
  printer.set_answer(28, "-0000E-COMANDO       ");
  EXPECT_EQ(ECFIF_le_relogio(), 1);
  // The operation is recorded even though the read was refused; ECFIF_repete below relies on it to
  // know that the clock is to be read again.
  EXPECT_EQ(fpsw::cells().operacao, 8);
  ECFIF_datalida d;
  EXPECT_EQ(ECFIF_le_datalida(&d), 1);
  printer.set_answer(28, "");
  clear_journal();
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(sent(), std::vector<std::string>{"28"});
  EXPECT_EQ(*ECFIF_aponta_tam_retorno(), 8);
  // The clock past the end of the answer: 38, nothing left.
  printer.set_answer(28, "+0" + std::string(30, '1'));
  *ECFIF_aponta_tam_retorno() = 0;
  EXPECT_EQ(ECFIF_le_relogio(), ECFSW_R_FORMA_RESPOSTA);
  // 32 is the length of the raw answer, "+0" and 30 digits. A converted clock would have left 8.
  EXPECT_EQ(*ECFIF_aponta_tam_retorno(), 32);
  EXPECT_NE(ECFIF_aponta_retornado()[0], 0x31);
}

// The mask picks the questions: 1 asks 28 for the fiscal mark, 2 asks for the drawer, and 4, 8 or
// 16 ask 23 for paper, document and fault. Records that succeed have five bytes, with 0 for what
// was not asked.
TEST_F(InfoCase, SensorsByMaskFlagsAndStatus) {
  struct Row {
    const char* name;
    const char* version;
    char model;
    uint32_t flags;
    int mask;
    char aut, slip, stat, drawer, mark;
    int result;
    std::vector<int> record;  // drawer, fault, document, fiscal mark, paper
    std::vector<std::string> sent;
  };
  // The drawer is asked with 22 or 43 according to model and flags: 'B' uses 22 until 0x08 is set,
  // 'G' uses 43 until 0x04 is set. Normally '0' reads as 1, and 0x10 turns that round. For paper,
  // status 0 needs the pair 11, while status 1 accepts 55 or 15. Status 6 marks only the document,
  // 9 only the fault, and 2 is failure 37.
  const Row rows[] = {
      {"all, quiet",
       "1.7",
       'G',
       0,
       31,
       '0',
       '0',
       '0',
       '1',
       'N',
       0,
       {0, 0, 0, 0, 0},
       {"28", "43", "23"}},
      {"fiscal mark", "1.7", 'G', 0, 1, '0', '0', '0', '1', 'S', 0, {0, 0, 0, 1, 0}, {"28"}},
      {"fiscal mark 0.3", "0.3", 'G', 0, 1, '0', '0', '0', '1', 'S', 0, {0, 0, 0, 1, 0}, {"28"}},
      {"drawer B", "1.1", 'B', 0, 2, '0', '0', '0', '0', 'N', 0, {1, 0, 0, 0, 0}, {"22"}},
      {"drawer B 0x08", "1.1", 'B', 0x08, 2, '0', '0', '0', '0', 'N', 0, {1, 0, 0, 0, 0}, {"43"}},
      {"drawer G 0x04", "1.7", 'G', 0x04, 2, '0', '0', '0', '0', 'N', 0, {1, 0, 0, 0, 0}, {"22"}},
      {"drawer inverted", "1.7", 'G', 0x10, 2, '0', '0', '0', '0', 'N', 0, {0, 0, 0, 0, 0}, {"43"}},
      {"drawer inverted open",
       "1.7",
       'G',
       0x10,
       2,
       '0',
       '0',
       '0',
       '1',
       'N',
       0,
       {1, 0, 0, 0, 0},
       {"43"}},
      {"paper 0 11", "1.7", 'G', 0, 4, '1', '1', '0', '1', 'N', 0, {0, 0, 1, 0, 1}, {"23"}},
      {"paper 1 55", "1.7", 'G', 0, 16, '5', '5', '1', '1', 'N', 0, {0, 0, 1, 0, 1}, {"23"}},
      {"paper 1 15", "1.7", 'G', 0, 8, '1', '5', '1', '1', 'N', 0, {0, 0, 1, 0, 1}, {"23"}},
      {"stat 0 other", "1.7", 'G', 0, 4, '0', '1', '0', '1', 'N', 0, {0, 0, 0, 0, 0}, {"23"}},
      {"stat 6", "1.7", 'G', 0, 4, '3', '0', '6', '1', 'N', 0, {0, 0, 1, 0, 0}, {"23"}},
      {"fault", "1.7", 'G', 0, 4, '0', '0', '9', '1', 'N', 0, {0, 1, 0, 0, 0}, {"23"}},
      {"stat 2", "1.7", 'G', 0, 4, '0', '0', '2', '1', 'N', 37, {}, {"23"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    personality(r.version, r.model);
    configured();
    fpsw::cells().flags = r.flags;
    printer.set_status(r.aut, r.slip, r.stat);
    fiscal([&](sim::Fiscal& f) {
      f.drawer = r.drawer;
      f.sensor = r.mark;
    });
    *ECFIF_aponta_tam_retorno() = 0;
    // The full mask goes through the public call for all sensors, the others through the selective
    // one.
    const int got = r.mask == 31 ? ECFIF_le_sensores() : ECFIF_le_selec_sensores(r.mask);
    EXPECT_EQ(got, r.result);
    // A failed reading promises no record, so only its log line and the frames are checked.
    if (r.result == 0) {
      EXPECT_EQ(copy_bytes(), r.record);
    } else {
      EXPECT_TRUE(LogRecorder::has("le_selec_sensores()=37.")) << LogRecorder::all();
    }
    EXPECT_EQ(sent(), r.sent);
  }
  EXPECT_TRUE(LogRecorder::has("le_selec_sensores(4)..."));
  // A paper-out answer goes on; another failure ends the reading.
  configured();
  printer.set_status('0', '0', '0');
  printer.set_answer(28, "-0000E-VER PAPEL     ");
  EXPECT_EQ(ECFIF_le_sensores(), 0);
  EXPECT_EQ(sent(), (std::vector<std::string>{"28", "43", "23"}));
  printer.set_answer(28, "-0000E-COMANDO       ");
  clear_journal();
  // Failure 1 on the first question stops the reading before 43 and 23, unlike the paper-out
  // refusal above, which still ended in 0.
  EXPECT_EQ(ECFIF_le_sensores(), 1);
  EXPECT_EQ(sent(), std::vector<std::string>{"28"});
  EXPECT_TRUE(LogRecorder::has("le_sensores()=1."));
  printer.set_answer(28, "");
}

// Positions count from 0 at the "+". The decimal reader keeps the low four bits of each character,
// so "3a" at 4 gives 0x31, as 'a' is 0x61. The hexadecimal reader takes letters of either case and
// counts others as 0, so "9g" at 7 gives 0x90. A pair not wholly inside the answer, as at 8, gives
// 0 from both.
TEST_F(InfoCase, DigitsOfTheAnswer) {
  printer.set_answer(5, "+0123aF9g");
  // The readers work on the answer the driver holds, so a command has to bring it in first.
  ASSERT_EQ(ECFSW_exec(5), 0);
  struct Row {
    int pos, bcd, hexa;
  };
  const Row rows[] = {{2, 0x12, 0x12}, {4, 0x31, 0x3A}, {5, 0x16, 0xAF},
                      {6, 0x69, 0xF9}, {7, 0x97, 0x90}, {8, 0, 0},
                      {9, 0, 0},       {-1, 0, 0},      {640, 0, 0}};
  for (const Row& r : rows) {
    EXPECT_EQ(ECFSW_le_bcd2(r.pos), r.bcd) << r.pos;
    EXPECT_EQ(ECFSW_le_hexa2(r.pos), r.hexa) << r.pos;
  }
}

}  // namespace info_tests
}  // namespace swtest
