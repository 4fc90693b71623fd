// fpemu_textsim's device commands through its exports: the slip-station
// handshake of 'n' against the inotifywait station of the tests (time from
// the command to its answer, beside the station's own reaction time from
// file 13 seen to file 12 made again), and 5000 characters of long data
// assembled in 50 pieces plus the 9999 QR print, in commands per second.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "vorn/plat/dl.hpp"

// posix_spawnp takes the environment as an argument, and passing this one gives the station script
// the bench's own PATH.
extern char** environ;

namespace {

namespace dl = vorn::plat::dl;

struct Build {
  dl::Handle h = nullptr;
  int (*execute)(int, const char*, unsigned char*, int*) = nullptr;
  std::string folder;
  // Taken by a default member initializer, so it runs before the constructor body changes the
  // working folder.
  std::string home = [] {
    char cwd[4096];
    return std::string(getcwd(cwd, sizeof cwd) ? cwd : ".");
  }();

  Build() {
    std::string tmpl = "fpemu_slip_bench_XXXXXX";
    // mkdtemp fills in the X's in place. The name stays relative to home, which matters for the
    // paths built from it later.
    folder = mkdtemp(tmpl.data());
    if (chdir(folder.c_str()) != 0) std::abort();
    touch("Q91Q0009.XXX");
    std::string error;
    h = dl::open("FPEMU_TEXTSIM.DLL", &error);
    if (!h) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    execute = reinterpret_cast<decltype(execute)>(dl::symbol(h, "FPEMU_executa_comando"));
    run(32754, "");
  }
  // The library is closed while its folder still exists. The relative folder name resolves only
  // from home, so a failed chdir skips the removal.
  ~Build() {
    dl::close(h);
    if (chdir(home.c_str()) != 0) return;
    const std::string rm = "rm -rf " + folder;
    if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "left %s\n", folder.c_str());
  }
  static void touch(const char* name) {
    std::FILE* f = std::fopen(name, "wb");
    std::fputs("\n", f);
    std::fclose(f);
  }
  // The reply bytes and their count are dropped; callers see just the return code, where 0 is
  // success.
  int run(int code, const char* data) {
    unsigned char reply[80];
    int n = 0;
    return execute(code, data, reply, &n);
  }
};

// The tests' station script in a process group of its own.
struct Station {
  pid_t pid = -1;
  explicit Station(const std::string& folder) {
    const char* argv[] = {"bash", FPEMU_SLIP_STATION, folder.c_str(), "accept", nullptr};
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Group 0 gives the child a new group numbered by its own pid, so the destructor can signal
    // the script and the processes it starts together.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    if (posix_spawnp(&pid, "bash", nullptr, &attr, const_cast<char**>(argv), environ) != 0)
      pid = -1;
    posix_spawnattr_destroy(&attr);
    // Waits up to 1000 x 10 ms, about 10 s, for inotifywait's message. A command sent before the
    // watches exist could go unseen by the station.
    for (int i = 0; i < 1000; ++i) {
      std::ifstream err(folder + "/slip_station.err");
      std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
      if (text.find("Watches established") != std::string::npos) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::abort();
  }
  ~Station() {
    if (pid <= 0) return;
    // The negative pid addresses the whole group; waitpid then reaps the shell.
    kill(-pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
};

void BM_AuthenticationHandshake(benchmark::State& state) {
  Build b;
  // The working folder is already the new one, so the station needs the full path. Declared after
  // b, it is destroyed first, before the folder is removed.
  Station station(b.home + "/" + b.folder);
  Build::touch("Q91Q0012.XXX");
  for (auto _ : state) {
    if (b.run('n', "]BENCH") != 0) state.SkipWithError("refused");
  }
  // One integer of nanoseconds per answer, read from the working folder; the mean is divided by
  // 1e6 to give milliseconds.
  std::ifstream times("slip_station.times");
  double sum = 0;
  int n = 0;
  for (long long ns; times >> ns; ++n) sum += static_cast<double>(ns);
  state.counters["peer_reaction_ms"] = n ? sum / n / 1e6 : 0;
  state.counters["peer_answers"] = n;
}
BENCHMARK(BM_AuthenticationHandshake)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_LongDataAndQrCode(benchmark::State& state) {
  Build b;
  const std::string piece(100, 'q');
  char data[128];
  for (auto _ : state) {
    for (int p = 0; p < 5000; p += 100) {
      // Four digits of offset and 100 characters make 104 plus the terminator, within the 128
      // bytes. Offsets run from 0000 to 4900.
      std::snprintf(data, sizeof data, "%04d%s", p, piece.c_str());
      if (b.run('y', data) != 0) state.SkipWithError("piece refused");
    }
    if (b.run('y', "9999") != 0) state.SkipWithError("print refused");
  }
  // 50 pieces and the print command make 51 commands a round.
  state.SetItemsProcessed(state.iterations() * 51);
}
BENCHMARK(BM_LongDataAndQrCode)->MinTime(2.0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
