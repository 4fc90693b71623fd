// The memory image's checksum.
#include <gtest/gtest.h>

#include <cstring>

#include "fpemu/image.hpp"

namespace {

// A zero byte leaves the XOR unchanged, so each step just rotates the 16-bit sum left by one. The
// area is the 1076 bytes from 1176 to 2251, and 1076 mod 16 is 4: 0xCAFE turned by four bits is
// 0xAFEC.
TEST(ImageChecksum, AllZeroAreaIsCafeRotated) {
  static fpemu::Image im{};
  EXPECT_EQ(fpemu::image_checksum(im), 0xAFEC);
}

TEST(ImageChecksum, OnlyTheStateToCouponCounterAreaCounts) {
  struct Case {
    std::size_t address;
    uint8_t value;
    bool changes;
  } cases[] = {
      {1176, 1, true},   {1177, 0x80, true}, {1193, 0x99, true},  {2185, 7, true},
      {2251, 1, true},   {2250, 0xFF, true}, {1175, 1, false},    {2252, 1, false},
      {0, 0xFF, false},  {952, 'A', false},  {2476, 0x12, false}, {2477, 0x34, false},
      {31135, 9, false},
  };
  static fpemu::Image base{};
  const uint16_t zero = fpemu::image_checksum(base);
  for (const auto& c : cases) {
    // Static storage is set up once, so the memset is what keeps one case's byte out of the next.
    static fpemu::Image im;
    std::memset(&im, 0, sizeof im);
    reinterpret_cast<uint8_t*>(&im)[c.address] = c.value;
    EXPECT_EQ(fpemu::image_checksum(im) != zero, c.changes) << "address " << c.address;
  }
}

TEST(ImageChecksum, StoredLittleEndianAndChecked) {
  static fpemu::Image im;
  std::memset(&im, 0, sizeof im);
  im.state = 2;
  im.coo[2] = 0x15;
  EXPECT_FALSE(fpemu::checksum_ok(im));
  fpemu::store_checksum(im);
  EXPECT_TRUE(fpemu::checksum_ok(im));
  const uint16_t sum = fpemu::image_checksum(im);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&im);
  EXPECT_EQ(bytes[2476], sum & 0xFF);
  EXPECT_EQ(bytes[2477], sum >> 8);
  // grand_total lies inside the summed area, so the stored sum stops matching until it is stored
  // again.
  im.grand_total[7] = 1;
  EXPECT_FALSE(fpemu::checksum_ok(im));
}

// The rule written out once more, bit by bit, for a few patterned images.
TEST(ImageChecksum, FollowsTheShiftAndCarryRule) {
  static fpemu::Image im;
  for (int pattern = 1; pattern < 5; ++pattern) {
    std::memset(&im, 0, sizeof im);
    auto* bytes = reinterpret_cast<uint8_t*>(&im);
    for (std::size_t i = fpemu::kChecksumFirst; i <= fpemu::kChecksumLast; ++i)
      bytes[i] = static_cast<uint8_t>(i * pattern * 37);
    uint32_t sum = 0xCAFE;
    for (std::size_t i = fpemu::kChecksumFirst; i <= fpemu::kChecksumLast; ++i) {
      // With a first byte of 0xF8, 0xCAFE ^ 0xF8 is 0xCA06, shifted and masked 0x940C, and the old
      // top bit returns as bit 0: 0x940D.
      const uint32_t x = sum ^ bytes[i];
      sum = ((x << 1) | (sum >> 15)) & 0xFFFF;
    }
    EXPECT_EQ(fpemu::image_checksum(im), sum) << pattern;
  }
}

}  // namespace
