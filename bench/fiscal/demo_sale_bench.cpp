// The README's demo sales end to end: scripts/demo-sale on every printer
// that examples/fiscalhost/printers describes, over each line it supports
// (a pseudo-terminal, RFC 2217; a stand-in printer once). Wall time per sale
// (the simulator's start and stop included) and the frames it exchanged (a
// stand-in's library calls), from the script's closing line.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Runs the script once; its frame count, or -1 when it failed.
long run_demo(const std::string& printer, const std::string& line, const std::string& err_file) {
  const std::string script = VORN_SOURCE_DIR "/scripts/demo-sale";
  std::vector<const char*> argv = {"bash", script.c_str(), "--printer", printer.c_str()};
  if (line != "none") {
    argv.push_back("--line");
    argv.push_back(line.c_str());
  }
  argv.push_back(VORN_BUILD_DIR);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int r = posix_spawnp(&pid, "bash", &fa, nullptr, const_cast<char**>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (r != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  std::ifstream in(err_file);
  std::string text;
  long frames = -1;
  // "demo-sale: NAME over LINE: N frames in M ms", or "NAME: N library calls".
  while (std::getline(in, text)) {
    const auto colon = text.rfind(": ");
    if (text.rfind("demo-sale: ", 0) != 0 || colon == std::string::npos) continue;
    if (std::sscanf(text.c_str() + colon + 2, "%ld", &frames) == 1) break;
  }
  return frames;
}

void demo_sale(benchmark::State& state, const std::string& printer, const std::string& line) {
  char dir[] = "/tmp/demo-sale-bench.XXXXXX";
  if (!::mkdtemp(dir)) {
    state.SkipWithError("mkdtemp");
    return;
  }
  const std::string err = std::string(dir) + "/stderr.txt";
  long frames = 0;
  for (auto _ : state) {
    frames = run_demo(printer, line, err);
    if (frames < 0) {
      state.SkipWithError(("scripts/demo-sale --printer " + printer + " failed").c_str());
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
// The printers and lines the description files name.
void register_sales() {
  std::vector<std::filesystem::path> files;
  for (const auto& e :
       std::filesystem::directory_iterator(VORN_SOURCE_DIR "/examples/fiscalhost/printers"))
    if (e.path().extension() == ".demo") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::string lines = "pty rfc2217", line;
    std::ifstream in(f);
    for (std::string l; std::getline(in, l);) {
      if (l.rfind("lines=", 0) == 0) lines = l.substr(6);
      if (l.rfind("line=", 0) == 0) line = l.substr(5);
    }
    if (line == "none") lines = "none";
    std::istringstream words(lines);
    for (std::string w; words >> w;) {
      const std::string printer = f.stem().string();
      benchmark::RegisterBenchmark(
          ("DemoSale/" + printer + "_" + w).c_str(),
          [printer, w](benchmark::State& st) { demo_sale(st, printer, w); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Iterations(10);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_sales();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
