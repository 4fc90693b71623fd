// What the fpbematech benchmarks share: a working folder with the simulated
// printer's link as COM5, CPU time, a counting yield hook, and socat copying
// bytes from a pty into a file (the yardstick of the stream benchmarks).
#pragma once
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "driver.hpp"
#include "vorn/serialport.h"
#include "vorn/sim/bematech.hpp"

extern char** environ;

namespace bematech_bench {

namespace sim = vorn::sim::bematech;
using Clock = std::chrono::steady_clock;

// who: RUSAGE_THREAD or RUSAGE_SELF.
inline double cpu_seconds(int who = RUSAGE_THREAD) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
         u.ru_stime.tv_usec / 1e6;
}

// Removes a folder this benchmark made under /tmp.
inline void remove_tree(const std::string& dir) {
  std::string cmd = "rm -rf '";
  cmd += dir;
  cmd += '\'';
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
}

inline long g_yields = 0;
inline void count_yield() { ++g_yields; }

// A working folder (the current one while it lives) with the simulator's
// link as COM5 and the driver pointed at it.
struct SimBench {
  std::string dir;
  sim::Printer printer;
  explicit SimBench(int model, bool fiscal = false) : printer(model) {
    char tmpl[] = "/tmp/bematech_bench_XXXXXX";
    dir = mkdtemp(tmpl);
    if (chdir(dir.c_str()) != 0) std::abort();
    printer.open_pty(dir + "/COM5");
    printer.set_fiscal(fiscal);
    printer.start();
    setenv("VORNPLAT_COM5", (dir + "/COM5").c_str(), 1);
    *ECFIF_aponta_porta_serial() = 5;
  }
  ~SimBench() {
    fpbm::release_port();
    fpbm::free_buffers();
    SERIALPORT_encerra_serial();
    printer.stop();
    unsetenv("VORNPLAT_COM5");
    if (chdir("/tmp") != 0) return;
    remove_tree(dir);
  }
  SimBench(const SimBench&) = delete;
  SimBench& operator=(const SimBench&) = delete;
};

// socat copying text from a pty into a file, timed from the first write to
// the last byte on disk.
inline void socat_pty_to_file(benchmark::State& state, const std::string& text) {
  char tmpl[] = "/tmp/bematech_socat_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  for (auto _ : state) {
    state.PauseTiming();
    const std::string link = dir + "/P", out = dir + "/out.txt";
    ::unlink(out.c_str());
    const std::string a = "PTY,link=" + link + ",raw,echo=0", o = "OPEN:" + out + ",creat,trunc";
    const char* argv[] = {"socat", "-u", a.c_str(), o.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "socat", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      state.SkipWithError("no socat");
      break;
    }
    struct stat sb {};
    while (::stat(link.c_str(), &sb) != 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    state.ResumeTiming();
    std::size_t off = 0;
    while (off < text.size()) {
      const ssize_t n =
          ::write(fd, text.data() + off, std::min<std::size_t>(4096, text.size() - off));
      if (n > 0) off += static_cast<std::size_t>(n);
    }
    while (::stat(out.c_str(), &sb) != 0 || static_cast<std::size_t>(sb.st_size) < text.size()) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    state.PauseTiming();
    ::close(fd);
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  remove_tree(dir);
}

}  // namespace bematech_bench
