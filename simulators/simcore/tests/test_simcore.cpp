// The stand-in kit: journal, scripted answers, outputs and files, control
// replies, and a fresh state after reload, over the kit's own probe.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "vorn/sim/control.hpp"
#include "vorn/testing/support.hpp"

namespace {

using vorn::sim::Control;

// Tests the kit from both sides: commands go in through Control, while the exports are called
// through pointers looked up in the same loaded library, so scripts and journal meet in one state.
// The fixture resets that state before a test and unloads the library after it. The reload test
// stands outside the fixture because it decides itself when the handles close, and it reads the
// Linux list of mapped files to see that the library has really gone.
bool mapped(const std::string& file) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("/" + file) != std::string::npos) return true;
  return false;
}

class KitProbe : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    kit_ = std::make_unique<Control>("kitprobe");
    ASSERT_TRUE(kit_->loaded()) << kit_->error();
    // Zero is the length of the empty reply that "reset" gives.
    ASSERT_EQ(kit_->reset(), 0);
  }
  void TearDown() override {
    // This is the reset of unique_ptr, not Control::reset: it destroys the Control and so closes
    // the library before the base class cleans up.
    kit_.reset();
    TempWorkDir::TearDown();
  }
  template <class F>
  F fn(const char* name) {
    void* p = kit_->symbol(name);
    // EXPECT rather than ASSERT, because ASSERT returns no value and cannot be used in a function
    // that must return one.
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F>(p);
  }

  std::unique_ptr<Control> kit_;
};

using OpenFn = int32_t (*)(const char*, int32_t);
using ReadFn = int32_t (*)(char*, int32_t);
using StatusFn = int32_t (*)(int32_t*);
using VersionFn = const char* (*)();
using ScaleFn = double (*)(double);
using TotalFn = int64_t (*)(int64_t, void*);
using BeepFn = void (*)();

TEST_F(KitProbe, JournalRecordsEveryCallWithItsArgumentsInOrder) {
  char buf[8];
  int32_t st = 0;
  int dummy = 0;
  fn<OpenFn>("kit_open")("COM1", 9600);
  fn<OpenFn>("kit_open")(nullptr, -1);
  // Covers the quoting rules: the quote and the backslash gain a backslash, while the bytes 0x01
  // and 0xE7 come out as hex.
  fn<OpenFn>("kit_open")("a\"b\\c\x01\xE7", 0);
  fn<ReadFn>("kit_read")(buf, sizeof buf);
  fn<ReadFn>("kit_read")(nullptr, 0);
  fn<StatusFn>("kit_status")(&st);
  fn<VersionFn>("kit_version")();
  fn<ScaleFn>("kit_scale")(0.25);
  // Lies below the int32 range, so a cut to 32 bits on the way to the journal would show.
  fn<TotalFn>("kit_total")(-5000000000LL, &dummy);
  fn<TotalFn>("kit_total")(7, nullptr);
  fn<BeepFn>("kit_beep")();
  const std::vector<std::string> want = {
      "kit_open(\"COM1\", 9600)",
      "kit_open(NULL, -1)",
      "kit_open(\"a\\\"b\\\\c\\x01\\xE7\", 0)",
      "kit_read(out, 8)",
      "kit_read(NULL, 0)",
      "kit_status(out)",
      "kit_version()",
      "kit_scale(0.25)",
      "kit_total(-5000000000, ptr)",
      "kit_total(7, NULL)",
      "kit_beep()",
  };
  // Reading with "journal" must leave the lines in place, or the take that follows would find
  // nothing.
  EXPECT_EQ(kit_->journal(), want);
  EXPECT_EQ(kit_->take(), want);  // read and clear
  EXPECT_TRUE(kit_->journal().empty());
}

TEST_F(KitProbe, ScriptedAnswersComeInOrderThenTheDefault) {
  auto open = fn<OpenFn>("kit_open");
  ASSERT_EQ(kit_->script("kit_open", "5"), 0);
  ASSERT_EQ(kit_->script("kit_open", "ret=-7"), 0);
  EXPECT_EQ(open("x", 1), 5);
  EXPECT_EQ(open("x", 1), -7);
  EXPECT_EQ(open("x", 1), 0);  // the table's default
  EXPECT_EQ(open("x", 1), 0);

  ASSERT_EQ(kit_->set_default("kit_open", "9"), 0);
  // The queue goes before the default although the default was set first: 3 comes once, then 9
  // again and again, since a default is not used up.
  ASSERT_EQ(kit_->script("kit_open", "3"), 0);
  EXPECT_EQ(open("x", 1), 3);
  EXPECT_EQ(open("x", 1), 9);
  EXPECT_EQ(open("x", 1), 9);

  // Every result kind, and its fallback from the table.
  auto version = fn<VersionFn>("kit_version");
  auto scale = fn<ScaleFn>("kit_scale");
  auto total = fn<TotalFn>("kit_total");
  EXPECT_STREQ(version(), "KIT 1.0");
  // The argument plays no part in the answer; 1.5 is the table's default.
  EXPECT_DOUBLE_EQ(scale(2), 1.5);
  EXPECT_EQ(total(1, nullptr), 0);
  // The command holds VER\;2\x41 after C++ has read the literal: the escaped semicolon does not
  // split the field, and \x41 becomes A.
  ASSERT_EQ(kit_->script("kit_version", "VER\\;2\\x41"), 0);
  ASSERT_EQ(kit_->script("kit_scale", "-0.125"), 0);
  ASSERT_EQ(kit_->script("kit_total", "9000000000"), 0);
  EXPECT_STREQ(version(), "VER;2A");
  EXPECT_DOUBLE_EQ(scale(2), -0.125);
  EXPECT_EQ(total(1, nullptr), 9000000000LL);
}

TEST_F(KitProbe, ResetClearsScriptsDefaultsAndJournal) {
  auto open = fn<OpenFn>("kit_open");
  ASSERT_EQ(kit_->script("kit_open", "5"), 0);
  ASSERT_EQ(kit_->set_default("kit_open", "9"), 0);
  open("y", 2);
  // The call above used up the 5, so at the reset both this 6 and the default 9 are still waiting.
  // An answer of 0 afterwards shows that neither survived.
  ASSERT_EQ(kit_->script("kit_open", "6"), 0);
  ASSERT_EQ(kit_->reset(), 0);
  EXPECT_TRUE(kit_->journal().empty());
  EXPECT_EQ(open("y", 2), 0);
  EXPECT_EQ(kit_->journal(), std::vector<std::string>{"kit_open(\"y\", 2)"});
}

TEST_F(KitProbe, OutputsAndFilesComeFromTheAnswer) {
  auto read = fn<ReadFn>("kit_read");
  auto status = fn<StatusFn>("kit_status");
  ASSERT_EQ(kit_->script("kit_read", "4;out=ABCD"), 0);
  ASSERT_EQ(kit_->script("kit_read", "ret=2;out1=0123456789"), 0);
  ASSERT_EQ(kit_->script("kit_read", "1;file=REPLY.TXT:line 1\\r\\nline\\;2"), 0);
  // Filled with letters, so a missing NUL in the first answer would show as "ABCDz".
  char buf[6] = "zzzzz";
  EXPECT_EQ(read(buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "ABCD");
  EXPECT_EQ(read(buf, sizeof buf), 2);
  EXPECT_STREQ(buf, "01234");  // cut to the capacity, NUL included
  EXPECT_EQ(read(buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "01234");  // no output in that answer: untouched
  // The name has no directory, so the file is expected in the test's own work directory.
  EXPECT_EQ(vorn::testing::read_file(path("REPLY.TXT")), "line 1\r\nline;2");

  // Starts at a value that the answers do not use, so an output left unwritten is noticed.
  int32_t st = -1;
  ASSERT_EQ(kit_->script("kit_status", "0;out=-42"), 0);
  EXPECT_EQ(status(&st), 0);
  EXPECT_EQ(st, -42);
  ASSERT_EQ(kit_->script("kit_status", "0;out=7"), 0);
  EXPECT_EQ(status(nullptr), 0);  // a null output is skipped
}

TEST_F(KitProbe, ControlRejectsBadCommandsAndTruncatesReplies) {
  struct Case {
    const char* command;
    int32_t result;
  } cases[] = {
      {"", -1},
      {"bogus", -1},
      {"script nothing 1", -2},
      {"script kit_open abc", -3},         // not an int32
      {"script kit_open 4294967296", -3},  // out of range
      {"script kit_open 1;out=x", -3},     // kit_open has no output
      {"script kit_read 1;out2=x", -3},    // only one output
      {"script kit_read 1;2", -3},         // two results
      {"script kit_read 1;file=:x", -3},   // no file name
      {"script kit_read 1\\q", -3},        // unknown escape
      {"script kit_read 1\\x4", -3},       // short hex escape
      {"script kit_scale 1.5e", -3},
      {"script kit_scale 1e3", 0},
      {"default kit_beep anything", 0},  // no result to check
  };
  // The refused commands queue nothing, and the two accepted ones touch only kit_scale and
  // kit_beep, so kit_open still answers from its table below.
  for (const Case& c : cases) EXPECT_EQ(kit_->run(c.command), c.result) << c.command;

  auto open = fn<OpenFn>("kit_open");
  open("COM12", 115200);
  using RawFn = int32_t (*)(const char*, char*, int32_t);
  // Called directly because Control::run reads a long reply again with a larger buffer and would
  // hide the cut.
  auto raw = fn<RawFn>("SIM_control");
  const std::string line = "kit_open(\"COM12\", 115200)\n";
  char small[8];
  // The result is the full 26 bytes although only seven and a NUL fit in the buffer.
  EXPECT_EQ(raw("journal", small, sizeof small), static_cast<int32_t>(line.size()));
  EXPECT_STREQ(small, line.substr(0, 7).c_str());
  // A null buffer of size 0 asks for the length alone.
  EXPECT_EQ(raw("journal", nullptr, 0), static_cast<int32_t>(line.size()));
  // A null command is taken as an empty one, which no verb matches.
  EXPECT_EQ(raw(nullptr, small, sizeof small), -1);
  std::string table;
  EXPECT_GT(kit_->run("functions", &table), 0);
  EXPECT_NE(table.find("kit_read(on)i\n"), std::string::npos) << table;
}

TEST(KitReload, UnloadingAndReloadingStartsWithAnEmptyJournal) {
  {
    Control kit("kitprobe");
    ASSERT_TRUE(kit.loaded()) << kit.error();
    kit.reset();
    reinterpret_cast<OpenFn>(kit.symbol("kit_open"))("COM3", 1);
    // Left unused on purpose: if the state outlived the unload, the last call of this test would
    // return 77.
    ASSERT_EQ(kit.script("kit_open", "77"), 0);
    EXPECT_EQ(kit.journal().size(), 1u);
    // A second open of the same file is the same loaded copy.
    Control again("KITPROBE.DLL");
    ASSERT_TRUE(again.loaded()) << again.error();
    // The call made through the first handle is seen through the second, so both share one
    // journal.
    EXPECT_EQ(again.journal().size(), 1u);
  }
  // Both handles were closed at the end of the block. Were the library still mapped, the next open
  // could hand back the old copy with its old state.
  EXPECT_FALSE(mapped("libkitprobe.so"));
  Control kit("kitprobe");
  ASSERT_TRUE(kit.loaded()) << kit.error();
  EXPECT_TRUE(kit.journal().empty());
  EXPECT_EQ(reinterpret_cast<OpenFn>(kit.symbol("kit_open"))("COM3", 1),
            0);  // the script is gone too
}

}  // namespace
