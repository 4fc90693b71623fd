// The access-value routine alone: both values handed to the one call, then
// both buffers zero.
#include <string>

#include "access.hpp"
#include "vorn/tefsitef_testing.hpp"
#include "vorn/testing/support.hpp"

namespace {

namespace vt = vorn::testing;
namespace ts = vorn::tefsitef;

using AccessValues = vt::TempWorkDir;

// Builds container files with an external Python script, then checks that with_access_values hands
// their two texts to a callback, returns the callback's result and leaves access_values_wiped
// true. The files must be in the temporary directory before that call, so the tests that need them
// assert a zero exit status first.
int container(const std::string& file, uint32_t seed, int depth, const std::string& value) {
  char s[16];
  std::snprintf(s, sizeof s, "0x%08X", seed);
  return vt::run_command(std::string("/usr/bin/python3 ") + BV0WRITE + " --seed " + s +
                         " --depth " + std::to_string(depth) + " -o '" + file + "' '" + value + "'")
      .status;
}

TEST_F(AccessValues, ReadyForOneCallThenWiped) {
  ASSERT_EQ(container(path(ts::kFirstFile), ts::kFirstSeed, ts::kFirstDepth, "AAAAAAAAAAAAAAAAAA"),
            0);
  ASSERT_EQ(
      container(path(ts::kSecondFile), ts::kSecondSeed, ts::kSecondDepth, std::string(280, 'B')),
      0);
  EXPECT_EQ(vt::read_file(path(ts::kSecondFile)).size(), 521u);
  std::string first, second;
  // The texts are copied inside the callback because the buffers behind a and b are expected to be
  // zero once the call returns.
  const int32_t r = ts::with_access_values([&](const char* a, const char* b) {
    first = a;
    second = b;
    return 7;
  });
  EXPECT_EQ(r, 7);
  EXPECT_EQ(first, std::string(18, 'A'));
  EXPECT_EQ(second, std::string(280, 'B'));
  EXPECT_TRUE(ts::access_values_wiped());
}

TEST_F(AccessValues, MissingFilesGiveEmptyTexts) {
  // Non-empty starting values prove that the callback ran: if it were skipped, x and y would
  // remain.
  std::string first = "x", second = "y";
  ts::with_access_values([&](const char* a, const char* b) {
    first = a;
    second = b;
    return 0;
  });
  EXPECT_EQ(first, "");
  EXPECT_EQ(second, "");
  EXPECT_TRUE(ts::access_values_wiped());
}

}  // namespace
