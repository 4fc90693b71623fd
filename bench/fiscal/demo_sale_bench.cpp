// The README's demo sales end to end: scripts/demo-sale starts bemasim,
// runs fiscalhost with sale.calls and prints the roll; scripts/demo-sale-epson
// does the same sale on epsonsim through fpepson. Wall time per sale (the
// simulator's start and stop included) and the frames it exchanged, from
// the script's closing line.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

extern char** environ;

namespace {

// Runs the script once; its frame count, or -1 when it failed.
long run_demo(const std::string& name, const std::string& err_file) {
  const std::string script = VORN_SOURCE_DIR "/scripts/" + name;
  const char* argv[] = {"bash", script.c_str(), VORN_BUILD_DIR, nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int r = posix_spawnp(&pid, "bash", &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (r != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  std::ifstream in(err_file);
  std::string line;
  long frames = -1;
  const std::string closing = name + ": %ld frames";
  while (std::getline(in, line)) {
    if (std::sscanf(line.c_str(), closing.c_str(), &frames) == 1) break;
  }
  return frames;
}

void demo_sale(benchmark::State& state, const std::string& name) {
  char dir[] = "/tmp/demo-sale-bench.XXXXXX";
  if (!::mkdtemp(dir)) {
    state.SkipWithError("mkdtemp");
    return;
  }
  const std::string err = std::string(dir) + "/stderr.txt";
  long frames = 0;
  for (auto _ : state) {
    frames = run_demo(name, err);
    if (frames < 0) {
      state.SkipWithError(("scripts/" + name + " failed").c_str());
      break;
    }
  }
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(frames) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  std::remove(err.c_str());
  ::rmdir(dir);
}
void BM_DemoSale(benchmark::State& state) { demo_sale(state, "demo-sale"); }
void BM_DemoSaleEpson(benchmark::State& state) { demo_sale(state, "demo-sale-epson"); }
BENCHMARK(BM_DemoSale)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_DemoSaleEpson)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
