// fpbematech's status exchange (ECFIF_verifica) on bemasim in-process, over
// the kit's pseudo-terminal and over its RFC 2217 server (serialport's
// network serial line), in the same run: what the network line costs a
// driver's round trip.
#include "bematech_support.hpp"

namespace {

using namespace bematech_bench;

struct LineBench {
  std::string dir;
  sim::Printer printer;
  LineBench(bool rfc2217) : printer(12) {
    char tmpl[] = "/tmp/bematech_line_bench_XXXXXX";
    dir = mkdtemp(tmpl);
    if (chdir(dir.c_str()) != 0) std::abort();
    std::string port = dir + "/COM5";
    if (rfc2217) {
      printer.listen_rfc2217(0);
      port = printer.rfc2217_url();
    } else {
      printer.open_pty(port);
    }
    printer.start();
    setenv("VORNPLAT_COM5", port.c_str(), 1);
    *ECFIF_aponta_porta_serial() = 5;
  }
  ~LineBench() {
    ECFIF_fim_protocolo();
    fpbm::release_port();
    fpbm::free_buffers();
    SERIALPORT_encerra_serial();
    printer.stop();
    unsetenv("VORNPLAT_COM5");
    if (chdir("/tmp") != 0) return;
    remove_tree(dir);
  }
  LineBench(const LineBench&) = delete;
  LineBench& operator=(const LineBench&) = delete;
};

// range(0): 0 the pty, 1 RFC 2217.
void BM_StatusExchange(benchmark::State& state) {
  LineBench b(state.range(0) == 1);
  if (ECFIF_verifica() != 0) state.SkipWithError("the first status exchange failed");
  double frames = 0, runs = 0;
  for (auto _ : state) {
    b.printer.clear_journal();
    if (ECFIF_verifica() != 0) state.SkipWithError("status exchange failed");
    frames += static_cast<double>(b.printer.frames().size());
    ++runs;
  }
  state.counters["frames"] = runs > 0 ? frames / runs : 0;
  state.SetLabel(state.range(0) == 1 ? "rfc2217" : "pty");
}
BENCHMARK(BM_StatusExchange)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
