// The configuration record against the simulator: every offset from the
// simulator's values, and the defaults after a failure.
#include "block.hpp"
#include "fixture.hpp"

using namespace eptest;

namespace {

// Fixture with a full set of simulator answers. Fields the record needs carry distinct values
// (007, 05, 000977, 000003), so a swapped offset shows up as a wrong number. The configuration
// record and firmware version live outside the fixture and are zeroed before and after each test,
// because a non-empty record would make ECFIF_pega_configuracao skip its read.
class Config : public DriverCase {
 protected:
  void SetUp() override {
    DriverCase::SetUp();
    *ECFIF_aponta_versao_firmware() = 0;
    std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
    std::vector<std::string> user(12, "");
    user[8] = "007";
    user[11] = "05";
    printer.set_answer(0x0507, -1, {user, -1});
    std::vector<std::string> memory(13, "0");
    memory[0] = "17122026";  // movement date
    memory[7] = "000023";
    printer.set_answer(0x080A, -1, {memory, -1});
    std::vector<std::string> counters(14, "0");
    counters[0] = "004567";
    counters[1] = "000977";
    counters[2] = "000003";
    printer.set_answer(0x0907, -1, {counters, -1});
    printer.set_answer(0x0402, -1,
                       {{"EP000000000012345678", "EPSON", "EPSON BRAND", "TM-T88 FBIII", "",
                         "01.03.00", "1", "2", "01012024"},
                        -1});
    printer.set_answer(
        0x090A, -1,
        {{"260", "001", "N", "S", "N", "N", "N", "N", "N", "000", "120", "N", "N", "N", "N", "048"},
         -1});
    // Low nibble 0 with bit 7 set is what the driver turns into state 2, expected at byte 46.
    printer.set_status(0, 0x80);  // day open, no document
  }
  void TearDown() override {
    *ECFIF_aponta_versao_firmware() = 0;
    std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
    fpep::driver_cells() = fpep::DriverCells{};
    DriverCase::TearDown();
  }
};

TEST_F(Config, EveryOffset) {
  ECFIF_cfg cfg;
  ASSERT_EQ(ECFIF_le_configuracao(&cfg), 0);
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&cfg);
  EXPECT_EQ(b[0], 0x00);  // 0x0100 little-endian
  EXPECT_EQ(b[1], 0x01);
  EXPECT_EQ(b[2], 0x01);  // the version record from byte 2
  EXPECT_EQ(b[4], '[');
  EXPECT_EQ(b[5], 48);
  // Packed decimal, two digits a byte: the last eight digits of the serial (12 34 56 78), restarts
  // 00 03, Z counter 09 77, then 00 15 and 00 20, which agree with the 05 registrations set up (20
  // - 5 = 15), and the free reductions 00 23.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 26), 18),
            bytes({0x12, 0x34, 0x56, 0x78, 0x00, 0x03, 0x09, 0x77, 0x00, 0x15, 0x00, 0x20, 0x00,
                   0x23, 0x10, 0x00, 0x10, 0x00}));
  EXPECT_EQ(b[44], 0x00);
  EXPECT_EQ(b[45], 0x07);
  EXPECT_EQ(b[46], 2);  // the state: day open
  // "17122026" loses its century: 17 12 26.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 47), 3), bytes({0x17, 0x12, 0x26}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 50), 3), bytes({0x00, 0x45, 0x67}));
  // The name comes from the third identification field; the second is plain "EPSON". Both names
  // are padded with blanks and end in a zero byte.
  EXPECT_EQ(std::string(cfg.marca), "EPSON BRAND         ");
  EXPECT_EQ(std::string(cfg.modelo), "TM-T88 FBIII        ");
  // Always read again.
  settle(commands().size() * 2);
  const auto sent = commands().size();
  ASSERT_EQ(ECFIF_le_configuracao(&cfg), 0);
  settle(sent * 2 + 2);
  EXPECT_GT(commands().size(), sent);
  EXPECT_EQ(ECFIF_le_configuracao(nullptr), 2);
}

TEST_F(Config, PegaReadsOnceAndKeepsDefaultsAfterAFailure) {
  printer.set_answer(0x0402, -1,
                     {{"X", "Y", "Z", "TM-UNKNOWN", "", "01.03.00", "1", "2", "01012024"}, -1});
  EXPECT_EQ(ECFIF_pega_configuracao(), 29);
  const unsigned char* b = reinterpret_cast<const unsigned char*>(ECFIF_aponta_cfg());
  for (int i = 0; i < 100; ++i) {
    // The unknown model makes the read fail with 29, yet the record is not left empty: bytes 5, 7
    // and 8 hold defaults and the other bytes up to 99 stay zero.
    const unsigned char want = i == 5 ? 50 : i == 7 ? 1 : i == 8 ? '-' : 0;
    EXPECT_EQ(b[i], want) << i;
  }
  // Not read yet (bytes 2 and 3 zero): the next call reads again.
  printer.set_answer(0x0402, -1,
                     {{"EP000000000012345678", "EPSON", "EPSON BRAND", "TM-T88 FBIII", "",
                       "01.03.00", "1", "2", "01012024"},
                      -1});
  settle(commands().size() * 2);
  EXPECT_EQ(ECFIF_pega_configuracao(), 0);
  EXPECT_NE(b[2] | b[3], 0);
  // Waits for the frames already under way, so that a late one is not counted as traffic of the
  // cached call below.
  settle(commands().size() * 2);
  const auto sent = commands().size();
  EXPECT_EQ(ECFIF_pega_configuracao(), 0);
  settle(sent * 2);
  EXPECT_EQ(commands().size(), sent);
}

}  // namespace
