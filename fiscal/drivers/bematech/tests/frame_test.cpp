// The frame builder and the status mapping.
#include "fixture.hpp"

using namespace bmtest;

namespace {

// A frame is 02, the length in two bytes with the low one first, the prefix, the command, the
// parameters and a two-byte sum, low byte first. The length counts all that follows it: prefix,
// command and sum make 4 for command 19. The sum runs from the prefix to the last parameter, so 1B
// + 13 gives 2E, and 1B + 14 + three times FF gives 032C, sent as 2C 03.
TEST(FrameBuilder, Vectors) {
  struct Case {
    bool fs;
    int command;
    std::string params;
    std::string wire;
  };
  const Case cases[] = {
      {false, 19, "", bytes({0x02, 0x04, 0x00, 0x1B, 0x13, 0x2E, 0x00})},
      {true, 19, "", bytes({0x02, 0x04, 0x00, 0x1C, 0x13, 0x2F, 0x00})},
      {false, 62 * 256 + 48, "", bytes({0x02, 0x05, 0x00, 0x1B, 0x3E, 0x30, 0x89, 0x00})},
      {false, 35, bytes({17}), bytes({0x02, 0x05, 0x00, 0x1B, 0x23, 0x11, 0x4F, 0x00})},
      // A sum past 255 carries into the high byte.
      {false, 20, std::string(3, '\xFF'),
       bytes({0x02, 0x07, 0x00, 0x1B, 0x14, 0xFF, 0xFF, 0xFF, 0x2C, 0x03})},
  };
  for (const auto& c : cases) {
    // The builder takes the prefix from the driver's state, 1B or 1C, and not from an argument.
    fpbm::st().protocolo = c.fs ? 1 : 0;
    unsigned char out[32];
    const int n =
        fpbm::monta_quadro(out, c.command, reinterpret_cast<const unsigned char*>(c.params.data()),
                           static_cast<int>(c.params.size()));
    // The string is built with its length because frames contain zero bytes.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n)), c.wire)
        << c.command;
    EXPECT_EQ(n, fpbm::frame_length(c.command, static_cast<int>(c.params.size())));
  }
  // A plain TEST has no fixture to restore the state, so the prefix is set back by hand for the
  // cases that follow.
  fpbm::st().protocolo = 0;
}

TEST_F(DriverCase, FramesOnTheJournal) {
  EXPECT_EQ(ECFBMTC_exec(19), 0);
  use_fs(true);
  EXPECT_EQ(ECFBMTC_exec(19), 0);
  use_fs(false);
  // The two command bytes are given as decimal pairs, 62 and 48. They go out as 3E 30 and are kept
  // as 62 * 256 + 48, which is 15920.
  EXPECT_EQ(ECFBMTC_exec(6248), 0);
  const auto f = frames();
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].raw, bytes({0x02, 0x04, 0x00, 0x1B, 0x13, 0x2E, 0x00}));
  EXPECT_EQ(f[1].raw, bytes({0x02, 0x04, 0x00, 0x1C, 0x13, 0x2F, 0x00}));
  EXPECT_EQ(f[2].raw, bytes({0x02, 0x05, 0x00, 0x1B, 0x3E, 0x30, 0x89, 0x00}));
  EXPECT_EQ(f[2].command, 62 * 256 + 48);
  EXPECT_EQ(*ECFIF_aponta_ultimo_comando(), 62 * 256 + 48);
}

// The status the printer answers with, then the call's result and the value the last failure must
// hold afterwards.
struct StatusCase {
  bool fs;
  int st1, st2, ext;
  int result, falha;
};

class StatusMapping : public DriverCase, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusMapping, MapsToTheContract) {
  const StatusCase& c = GetParam();
  use_fs(c.fs);
  *ECFBMTC_aponta_ultima_falha() = -7;
  // The -7 set just before is no answer of the table, so a row that expects it proves that a
  // success leaves the last failure alone.
  printer.queue_fault(sim::status_fault(static_cast<uint8_t>(c.st1), static_cast<uint8_t>(c.st2),
                                        static_cast<uint16_t>(c.ext)));
  EXPECT_EQ(ECFBMTC_exec(19), c.result);
  EXPECT_EQ(*ECFBMTC_aponta_ultima_falha(), c.falha);
  // Only a status with ST2 bit 0 set must be logged; the row 00, 03 gives "00,03{0}=>9.".
  if (c.st2 & 1) {
    char line[64];
    std::snprintf(line, sizeof line, "%02X,%02X{%u}=>%d.", c.st1, c.st2,
                  static_cast<unsigned>(c.ext), c.result);
    EXPECT_TRUE(LogRecorder::has(line)) << line;
  }
}

// Where two bits are set, the earlier row wins: ST1 81 answers 11 for bit 80, while 41 answers 2
// for bit 01 and not 11 for bit 40. Result and last failure differ in two rows: 34 keeps the ST2
// byte, and extended code 66 answers 0 but records 1.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusMapping,
    ::testing::Values(
        // The twelve rows, one bit each.
        StatusCase{false, 0x00, 0x03, 0, 9, 9}, StatusCase{false, 0x00, 0x41, 0, 5, 5},
        StatusCase{false, 0x00, 0x21, 0, 20, 20}, StatusCase{false, 0x20, 0x01, 0, 1, 1},
        StatusCase{false, 0x10, 0x01, 0, 12, 12}, StatusCase{false, 0x80, 0x01, 0, 11, 11},
        StatusCase{false, 0x04, 0x01, 0, 15, 15}, StatusCase{false, 0x01, 0x01, 0, 2, 2},
        StatusCase{false, 0x00, 0x81, 0, 2, 2}, StatusCase{false, 0x08, 0x01, 0, 15, 15},
        StatusCase{false, 0x00, 0x05, 0, 1, 1}, StatusCase{false, 0x40, 0x01, 0, 11, 11},
        // Row order when two bits are set.
        StatusCase{false, 0x20, 0x03, 0, 9, 9}, StatusCase{false, 0x81, 0x01, 0, 11, 11},
        StatusCase{false, 0x41, 0x01, 0, 2, 2},
        // No row: 34 and the ST2 byte.
        StatusCase{false, 0x02, 0x01, 0, 34, 1},
        // ST2 bit 0 clear: success even with paper near its end.
        StatusCase{false, 0x40, 0x00, 0, 0, -7}, StatusCase{true, 0x40, 0x00, 0, 0, -7},
        // The extended codes.
        StatusCase{true, 0x00, 0x01, 8, 1, 1}, StatusCase{true, 0x00, 0x01, 101, 1, 1},
        StatusCase{true, 0x00, 0x01, 12, 39, 39}, StatusCase{true, 0x00, 0x01, 13, 39, 39},
        StatusCase{true, 0x00, 0x01, 63, 16, 16}, StatusCase{true, 0x00, 0x01, 70, 2, 2},
        StatusCase{true, 0x00, 0x01, 11, 11, 11}, StatusCase{true, 0x20, 0x01, 66, 0, 1},
        // An extended code outside the table falls back to the bits.
        StatusCase{true, 0x20, 0x01, 999, 1, 1}));

}  // namespace
