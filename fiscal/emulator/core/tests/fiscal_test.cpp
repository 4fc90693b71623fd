// The memory folder's files and the fiscal memory: names, markers, the
// header and its descriptor, unary counters and event records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fixture.hpp"
#include "fpemu/core.hpp"
#include "fpemu/fiscal.hpp"
#include "fpemu/store.hpp"

namespace {

// Exercises the numbered files of the memory folder, from path building and marker files up to the
// fiscal memory kept in file 6. The fiscal functions reach the file through the function table
// fpemu::store, which a case can replace entry by entry to make a read or write fail. Unwritten
// fiscal memory is all 0xFF, and headers, counters and event records are laid over that. The
// helpers read the file directly, so results are checked without going through the code under
// test.
class FiscalMemory : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    fpemu::store = fpemu::kFileStore;
    fpemu::set_memory_folder(dir().c_str());
  }
  // Store and folder are globals, so they are put back here; a case that stopped early would
  // otherwise leave its failing functions to the next one.
  void TearDown() override {
    fpemu::store = fpemu::kFileStore;
    fpemu::set_memory_folder("");
    CoreTest::TearDown();
  }
  std::string file(int n) const {
    char name[16];
    std::snprintf(name, sizeof name, "Q91Q%04d.XXX", n);
    return path(name);
  }
  void new_fiscal_memory() {
    ASSERT_TRUE(vorn::testing::write_file(file(6), std::string(fpemu::kFiscalMemorySize, '\xFF')));
  }
  void format(const uint8_t* serial) {
    const auto h = fpemu::fiscal_header(serial);
    ASSERT_EQ(fpemu::fiscal_write(fpemu::kHeaderOffset, h.data(), h.size()), 0);
  }
  std::string fiscal_bytes(std::size_t offset, std::size_t n) {
    return vorn::testing::read_file(file(6)).substr(offset, n);
  }
  static std::string hex(const std::string& s) {
    std::string out;
    char b[4];
    for (unsigned char c : s) {
      std::snprintf(b, sizeof b, "%02x", c);
      out += b;
    }
    return out;
  }
};

// A slash is added unless the folder already ends in a slash or a backslash. The number keeps its
// last four digits: 12345 gives 2345.
TEST_F(FiscalMemory, FileNamesJoinFolderAndName) {
  struct Case {
    const char* folder;
    int number;
    const char* expected;
  } cases[] = {
      {"", 8, "Q91Q0008.XXX"},
      {"/var/vr", 6, "/var/vr/Q91Q0006.XXX"},
      {"/var/vr/", 3, "/var/vr/Q91Q0003.XXX"},
      {"C:\\VR4M\\", 4, "C:\\VR4M\\Q91Q0004.XXX"},
      {"C:\\VR4M", 4, "C:\\VR4M/Q91Q0004.XXX"},
      {"mem", 12345, "mem/Q91Q2345.XXX"},
  };
  for (const auto& c : cases) {
    fpemu::set_memory_folder(c.folder);
    char p[fpemu::kPathMax];
    ASSERT_TRUE(fpemu::memory_file_path(c.number, p));
    EXPECT_STREQ(p, c.expected);
  }
  // The folder is cut to 242 characters, so the longest path is 242 + 1 + 12 = 255 characters, the
  // 12 being the file name.
  const std::string longest(242, 'd');
  fpemu::set_memory_folder((longest + "more").c_str());
  EXPECT_EQ(std::string(fpemu::memory_folder()), longest);
  char p[fpemu::kPathMax];
  ASSERT_TRUE(fpemu::memory_file_path(8, p));
  EXPECT_EQ(std::strlen(p), 255u);
}

TEST_F(FiscalMemory, MarkersHoldOneLineFeed) {
  EXPECT_FALSE(fpemu::marker_exists(3));
  EXPECT_EQ(fpemu::marker_create(3), 0);
  EXPECT_TRUE(fpemu::marker_exists(3));
  EXPECT_EQ(vorn::testing::read_file(file(3)), "\n");
  EXPECT_EQ(fpemu::marker_create(3), 0);  // already there
  EXPECT_EQ(fpemu::marker_delete(3), 0);
  EXPECT_FALSE(fpemu::marker_exists(3));
  EXPECT_EQ(fpemu::marker_delete(3), 0);  // nothing to delete
  // The working folder when none is set.
  fpemu::set_memory_folder("");
  EXPECT_EQ(fpemu::marker_create(4), 0);
  EXPECT_TRUE(vorn::testing::file_exists(path("Q91Q0004.XXX")));
}

TEST_F(FiscalMemory, LowerCaseFileFoundByTheCaseFallback) {
  ASSERT_TRUE(vorn::testing::write_file(path("q91q0008.xxx"), "abc"));
  char buf[8] = {};
  EXPECT_EQ(fpemu::store.read_whole(8, buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(fpemu::store.write_at(8, 1, "Z", 1), 0);
  EXPECT_EQ(vorn::testing::read_file(path("q91q0008.xxx")), "aZc");
  EXPECT_EQ(fpemu::store.read_whole(7, buf, sizeof buf), -1);
  EXPECT_NE(fpemu::store.write_at(7, 0, "Z", 1), 0);  // never creates
  EXPECT_FALSE(vorn::testing::file_exists(file(7)));
}

// Python packs the same 23 words as little-endian 16-bit values, which gives an independent 46
// bytes to compare with. They sit at offset 9, after four serial bytes, four mark bytes and one
// 0xFF; 41 bytes of 0xFF follow, since 9 + 46 + 41 = 96.
TEST_F(FiscalMemory, DescriptorMatchesThePackedWords) {
  const std::string words =
      "32768, 64, 8, 72, 160, 16, 10, 232, 150, 15, 10, 382, 79, 9999, 461, 79, 9999, 5790, 2158, "
      "200, 540, 7000, 12";
  const auto r = vorn::testing::run_command(
      "/usr/bin/python3 -c \"import struct; print(struct.pack('<23H', " + words + ").hex())\"");
  ASSERT_EQ(r.status, 0);
  const uint8_t serial[4] = {0x12, 0x34, 0x56, 0x78};
  const auto h = fpemu::fiscal_header(serial);
  const std::string header(reinterpret_cast<const char*>(h.data()), h.size());
  EXPECT_EQ(hex(header.substr(9, 46)) + "\n", r.out);
  EXPECT_EQ(hex(header.substr(0, 9)), "123456783a5665c3ff");
  EXPECT_EQ(header.substr(55), std::string(41, '\xFF'));
}

// The check answers 0 for a memory that is not formatted, 2 for a valid header without a serial
// number and 3 once the serial is written. A missing file and a damaged header both count as not
// formatted.
TEST_F(FiscalMemory, HeaderCheck) {
  EXPECT_EQ(fpemu::header_check(), 0);  // no file
  new_fiscal_memory();
  EXPECT_EQ(fpemu::header_check(), 0);  // new: all 0xFF
  format(nullptr);
  EXPECT_EQ(fpemu::header_check(), 2) << hex(fiscal_bytes(1024, 96));
  const uint8_t serial[4] = {0, 0, 0, 1};
  EXPECT_EQ(fpemu::fiscal_write(fpemu::kHeaderOffset, serial, 4), 0);
  EXPECT_EQ(fpemu::header_check(), 3) << hex(fiscal_bytes(1024, 96));
  // The byte after the mark and the last 41 bytes are never compared.
  const uint8_t zero = 0;
  EXPECT_EQ(fpemu::fiscal_write(fpemu::kHeaderOffset + 8, &zero, 1), 0);
  EXPECT_EQ(fpemu::fiscal_write(fpemu::kHeaderOffset + 95, &zero, 1), 0);
  EXPECT_EQ(fpemu::header_check(), 3);
  // The offsets are the first and last byte of the mark, then the first, a middle and the last
  // byte of the descriptor. Each byte is restored after its check, so one change is tested at a
  // time.
  for (std::size_t at : {4u, 7u, 9u, 30u, 54u}) {
    uint8_t b;
    ASSERT_EQ(fpemu::fiscal_read(fpemu::kHeaderOffset + at, &b, 1), 0);
    const uint8_t changed = static_cast<uint8_t>(b ^ 1);
    ASSERT_EQ(fpemu::fiscal_write(fpemu::kHeaderOffset + at, &changed, 1), 0);
    EXPECT_EQ(fpemu::header_check(), 0) << "byte " << at << ": " << hex(fiscal_bytes(1024, 96));
    ASSERT_EQ(fpemu::fiscal_write(fpemu::kHeaderOffset + at, &b, 1), 0);
  }
  // A file cut short reads as not formatted.
  ASSERT_TRUE(vorn::testing::write_file(file(6), std::string(1100, '\xFF')));
  // The header ends at 1024 + 96 = 1120, so a file of 1100 bytes breaks off inside it.
  EXPECT_EQ(fpemu::header_check(), 0);
}

// An increment clears the next bit, starting from the highest bit of the first byte. Forty
// increments therefore leave five zero bytes and an untouched sixth.
TEST_F(FiscalMemory, CountersAreLeadingZeroBits) {
  new_fiscal_memory();
  int count = -1;
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(fpemu::counter_read(fpemu::Counter::kCro, &count), 0);
    ASSERT_EQ(count, i);
    ASSERT_EQ(fpemu::counter_increment(fpemu::Counter::kCro), 0);
  }
  ASSERT_EQ(fpemu::counter_read(fpemu::Counter::kCrz, &count), 0);
  EXPECT_EQ(count, 0);  // the other counter untouched
  EXPECT_EQ(hex(fiscal_bytes(fpemu::kCroOffset, 6)), "0000000000ff");
  // Near the end: 9990 zero bits, then up to 9999 and no further.
  std::string area(fpemu::kCounterBytes, '\xFF');
  // 9990 bits are 1248 whole bytes and 6 more bits, so the byte after the zeros becomes 0xFF >> 6
  // = 0x03.
  for (int i = 0; i < 9990 / 8; ++i) area[static_cast<std::size_t>(i)] = 0;
  area[9990 / 8] = static_cast<char>(0xFF >> (9990 % 8));
  ASSERT_EQ(fpemu::fiscal_write(fpemu::kCrzOffset, area.data(), 200), 0);
  for (std::size_t off = 200; off < area.size(); off += 200)
    ASSERT_EQ(fpemu::fiscal_write(fpemu::kCrzOffset + off, area.data() + off,
                                  std::min<std::size_t>(200, area.size() - off)),
              0);
  for (int expected = 9990; expected < 9999; ++expected) {
    ASSERT_EQ(fpemu::counter_read(fpemu::Counter::kCrz, &count), 0);
    ASSERT_EQ(count, expected);
    ASSERT_EQ(fpemu::counter_increment(fpemu::Counter::kCrz), 0);
  }
  ASSERT_EQ(fpemu::counter_read(fpemu::Counter::kCrz, &count), 0);
  EXPECT_EQ(count, 9999);
  EXPECT_EQ(fpemu::counter_increment(fpemu::Counter::kCrz), fpemu::kNoRoom);
  ASSERT_EQ(fpemu::counter_read(fpemu::Counter::kCrz, &count), 0);
  EXPECT_EQ(count, 9999);
}

int failing_read(int, std::size_t, void*, std::size_t) { return -1; }
// Changes one bit of the first byte but passes on the success of the real write, so only reading
// the bytes back can reveal the difference. It needs at least one byte to write.
int lying_write(int number, std::size_t offset, const void* bytes, std::size_t n) {
  std::string other(static_cast<const char*>(bytes), n);
  other[0] = static_cast<char>(other[0] ^ 0x10);
  return fpemu::kFileStore.write_at(number, offset, other.data(), n);
}

// A failed read is an error for counters and events, yet header_check still answers 0. The file
// store is restored between the two halves, so that reads work again while the writes go wrong.
TEST_F(FiscalMemory, ReadAndWriteFailures) {
  new_fiscal_memory();
  int count = 0;
  fpemu::store.read_at = failing_read;
  EXPECT_EQ(fpemu::counter_read(fpemu::Counter::kCro, &count), fpemu::kFiscalMemoryError);
  EXPECT_EQ(fpemu::counter_increment(fpemu::Counter::kCro), fpemu::kFiscalMemoryError);
  EXPECT_EQ(fpemu::header_check(), 0);
  uint8_t event[12] = {1};
  EXPECT_EQ(fpemu::event_append(event, 0), fpemu::kFiscalMemoryError);
  fpemu::store = fpemu::kFileStore;
  fpemu::store.write_at = lying_write;
  EXPECT_EQ(fpemu::fiscal_write(100, "abc", 3), fpemu::kFiscalMemoryError);
  EXPECT_EQ(fpemu::event_append(event, 0), fpemu::kFiscalMemoryError);
  EXPECT_EQ(fpemu::counter_increment(fpemu::Counter::kCro), fpemu::kFiscalMemoryError);
  fpemu::store = fpemu::kFileStore;
  std::remove(file(6).c_str());
  EXPECT_EQ(fpemu::fiscal_write(100, "abc", 3), fpemu::kFiscalMemoryError);
}

// The date is reordered to day, month, year and the seconds are dropped. Byte 3 carries a flag
// above the hour, 0x40 | 0x09 = 0x49, so a reader has to mask it with 0x3F. The counters 12 and
// 345 follow as 0012 and 0345 in BCD.
TEST_F(FiscalMemory, EventsFilledFromClockAndCounters) {
  const uint8_t clock[9] = {0x21, 0x24, 0x05, 0x17, 0x09, 0x30, 0x15, 0, 1};
  uint8_t event[12];
  fpemu::make_event(clock, 12, 345, fpemu::kEventRestart, event);
  const std::string bytes(reinterpret_cast<const char*>(event), 12);
  EXPECT_EQ(hex(bytes), "170524493000120345d80000");
  fpemu::make_event(clock, 1, 0, fpemu::kEventCleared, event);
  event[3] &= 0x3F;
  EXPECT_EQ(event[3], 0x09);
}

// The CRZ is only a hint for where to start. With 5, record 4 is free, so the search goes back to
// 0; with 2, record 1 is used, so it goes on from there and finds 2.
TEST_F(FiscalMemory, EventAppendSearchesFromTheLastReduction) {
  new_fiscal_memory();
  const uint8_t clock[9] = {0x21, 0x24, 0x05, 0x17, 0x09, 0x30, 0x15, 0, 0};
  uint8_t event[12];
  fpemu::make_event(clock, 1, 0, fpemu::kEventOwner, event);
  int index = -1;
  // Record CRZ - 1 free: the search starts again at 0.
  ASSERT_EQ(fpemu::event_append(event, 5, &index), 0);
  EXPECT_EQ(index, 0);
  ASSERT_EQ(fpemu::event_append(event, 0, &index), 0);
  EXPECT_EQ(index, 1);
  ASSERT_EQ(fpemu::event_append(event, 2, &index), 0);  // record 1 used: from there
  EXPECT_EQ(index, 2);
  EXPECT_EQ(fiscal_bytes(fpemu::kEventOffset + 24, 12),
            std::string(reinterpret_cast<const char*>(event), 12));
  // Every record used: no room.
  std::string used(fpemu::kEventSize * fpemu::kEventCount, '\0');
  // A record of zero bytes counts as used, which fills the whole event area without writing real
  // events.
  ASSERT_TRUE(vorn::testing::write_file(
      file(6),
      std::string(fpemu::kEventOffset, '\xFF') + used +
          std::string(fpemu::kFiscalMemorySize - fpemu::kEventOffset - used.size(), '\xFF')));
  EXPECT_EQ(fpemu::event_append(event, 0), fpemu::kNoRoom);
  EXPECT_EQ(fpemu::event_append(event, 9999), fpemu::kNoRoom);
}

}  // namespace
