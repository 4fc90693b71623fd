// Waits in which an answer must arrive inside a deadline, on the real
// clock: the 7-s rule of data-first answers and a long stream.
#include <chrono>
#include <functional>

#include "fixture.hpp"

using namespace bmtest;
using vorn::testing::read_file;

namespace {

double seconds_of(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

TEST_F(DriverCase, ShortDataFirstAnswerTimesOutAfter7s) {
  for (bool fs : {false, true}) {
    use_fs(fs);
    printer.queue_fault(sim::status_fault(0x20, 0x01));
    printer.queue_fault(sim::fault(sim::FaultKind::kShortFail));
    int r = -1;
    const double s = seconds_of([&] { r = ECFBMTC_exec(29); });
    EXPECT_EQ(r, 37) << fs;
    EXPECT_GE(s, 6.9) << fs;
    EXPECT_LT(s, 9.5) << fs;
  }
}

TEST_F(DriverCase, LongStreamWithGapsCompletes) {
  // Seven blocks 5 s apart: about 35 s in all, past the 30-s deadline that
  // the stream's bytes keep renewing.
  const std::string text = sim::make_stream_text(70, 50);
  printer.set_stream({text, static_cast<int>(text.size() / 7) + 1, 5000});
  int r = -1;
  const double s = seconds_of([&] { r = ECFBMTC_exec_argum(8, "000000009999R", 13); });
  EXPECT_EQ(r, 0);
  EXPECT_GT(s, 30.0);
  std::string expected;
  for (char c : text) {
    if (c == '\n') expected += '\r';
    expected += c;
  }
  EXPECT_EQ(read_file(path("ARQ_MF.TXT")), expected);
}

}  // namespace
