// Drawing through a pseudo-terminal: wincon against ncurses, in bytes
// written to the terminal and in time. Run on demand (scripts/run-bench).
#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/ioctl.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "vorn/plat/console.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/testing/support.hpp"
#include "vorn/wincon.h"
#include "wincon_bench.hpp"

namespace {

// Reads everything the drawing side writes and counts it.
class Sink {
 public:
  explicit Sink(int fd) : fd_(fd), th_([this] { loop(); }) {}
  ~Sink() {
    stop_ = true;
    th_.join();
  }
  // Waits until the terminal has been quiet for a moment; the total so far.
  long settle() {
    long last = -1;
    while (last != bytes_.load()) {
      last = bytes_.load();
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return last;
  }

 private:
  void loop() {
    char buf[65536];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n > 0) bytes_ += n;
    }
  }
  int fd_;
  std::atomic<long> bytes_{0};
  std::atomic<bool> stop_{false};
  std::thread th_;
};

struct Pty {
  Pty() {
    winsize ws{};
    ws.ws_col = kCols;
    ws.ws_row = kRows;
    ::ioctl(pair.master(), TIOCSWINSZ, &ws);
  }
  vorn::testing::PtyPair pair;
};

void wincon_frame(int frame, bool full) {
  static unsigned char cells[kCols * kRows * 2];
  if (full) {
    for (int y = 0; y < kRows; ++y)
      for (int x = 0; x < kCols; ++x) {
        cells[(y * kCols + x) * 2] = static_cast<unsigned char>(cell_char(x, y, frame));
        cells[(y * kCols + x) * 2 + 1] = static_cast<unsigned char>(cell_attr(x, y, frame));
      }
    WINCON_puttext(1, 1, kCols, kRows, cells);
  } else {
    WINCON_gotoxy(41, 13);
    WINCON_textattr(cell_attr(40, 12, frame));
    WINCON_putch(cell_char(40, 12, frame));
  }
}

// Character output cell by cell, as a host that writes text does (24 lines,
// so the window never scrolls).
void wincon_putch_frame(int frame) {
  for (int y = 0; y < kRows - 1; ++y) {
    WINCON_gotoxy(1, y + 1);
    for (int x = 0; x < kCols; ++x) {
      WINCON_textattr(cell_attr(x, y, frame));
      WINCON_putch(cell_char(x, y, frame));
    }
  }
}

void BM_Wincon(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));  // 0 full puttext, 1 one cell, 2 putch
  Pty pty;
  Sink sink(pty.pair.master());
  vorn::plat::testing::TerminalConsole term(pty.pair.slave(), pty.pair.slave());
  WINCON_initconio();
  wincon_frame(0, true);
  const long start = sink.settle();
  int frame = 1;
  for (auto _ : state) {
    if (mode == 2) wincon_putch_frame(frame);
    else wincon_frame(frame, mode == 0);
    ++frame;
  }
  const long bytes = sink.settle() - start;
  state.counters["bytes/frame"] =
      static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Wincon)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_Ncurses(benchmark::State& state) {
  const bool full = state.range(0) == 0;
  Pty pty;
  Sink sink(pty.pair.master());
  if (!curses_start(pty.pair.slave())) {
    state.SkipWithError("newterm failed");
    return;
  }
  curses_frame(0, true);
  const long start = sink.settle();
  int frame = 1;
  for (auto _ : state) curses_frame(frame++, full);
  const long bytes = sink.settle() - start;
  curses_stop();
  state.counters["bytes/frame"] =
      static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Ncurses)->ArgName("mode")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
