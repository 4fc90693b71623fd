// Documents per second from one npm ws client into trees in jsonsocket's
// receive ring, drained by a second thread, for 100 B and 10 KiB documents;
// beside a Node ws server that JSON.parses the same documents, in the same
// run. Both count from the first document's arrival to the last one's.
// wslink reads at most 2063 bytes per connection per round (Node reads up
// to 64 KiB at once), which bounds the large documents.
//
//   jsonsocket_bench [documents of 100 B, default 100000]
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "vorn/jsonparse.h"
#include "vorn/jsonsocket.h"
#include "vorn/testing/support.hpp"
#include "vorn/testing/tcp.hpp"

namespace {

namespace vt = vorn::testing;
using Clock = std::chrono::steady_clock;

const std::string kScript = vt::source_dir() + "/testing/node/ws_json_bench.js";

struct Result {
  long docs = 0;
  double seconds = 0;
};

Result ours(const std::string& folder, int size, long count) {
  const int port = vt::free_port();
  const std::string cfg = folder + "/JSONSOCKET.CFG";
  std::ofstream(cfg) << "PORT=" << port << "\nNIVEL_LOG=0\nTIMEOUT=10\nTAM_FILA_RX=65536\n";
  JSONSOCKET* js = JSONSOCKET_cria_B_servidor(cfg.c_str(), port);
  if (!js) return {};
  std::atomic<long> drained{0};
  std::atomic<bool> stop{false};
  Clock::time_point first{}, last{};
  std::thread drainer([&] {
    JSONSOCKET_ELEMENTO e{};
    while (!stop.load()) {
      if (JSONSOCKET_proximo_rx(js, &e) != JSONSOCKET_OK) {
        std::this_thread::yield();
        continue;
      }
      last = Clock::now();
      if (drained.load() == 0) first = last;
      if (e.tamanho < 0) VJSON_destroi(static_cast<VJSON*>(e.dados));
      JSONSOCKET_libera_elemento(&e);
      ++drained;
    }
  });
  vt::PeerProcess client(
      {"/usr/bin/node", kScript, "send", "ws://127.0.0.1:" + std::to_string(port),
       "velmora-websocket", std::to_string(size), std::to_string(count)},
      true);
  // Until every document is drained, or 3 s without one (a full ring drops).
  long seen = 0;
  auto quiet = Clock::now();
  while (drained.load() < count && Clock::now() - quiet < std::chrono::seconds(3)) {
    JSONSOCKET_escala(js);
    if (drained.load() != seen) {
      seen = drained.load();
      quiet = Clock::now();
    }
  }
  stop = true;
  drainer.join();
  client.stop();
  JSONSOCKET_destroi(js);
  return {drained.load(), std::chrono::duration<double>(last - first).count()};
}

Result node(int size, long count) {
  const int port = vt::free_port();
  vt::PeerProcess sink({"/usr/bin/node", kScript, "sink", std::to_string(port), "velmora-websocket",
                        std::to_string(count)},
                       true);
  if (sink.read_line(20000) != "LISTENING") return {};
  vt::PeerProcess client(
      {"/usr/bin/node", kScript, "send", "ws://127.0.0.1:" + std::to_string(port),
       "velmora-websocket", std::to_string(size), std::to_string(count)},
      true);
  const std::string done = sink.read_line(120000);
  client.stop();
  sink.stop();
  if (done.rfind("DONE ", 0) != 0) return {};
  return {count, std::atof(done.c_str() + 5)};
}

}  // namespace

int main(int argc, char** argv) {
  // The endpoint listens on 127.0.0.1 only.
  ::setenv("VORNPLAT_LISTEN_ADDRESS", "127.0.0.1", 1);
  const long small = argc > 1 ? std::atol(argv[1]) : 100000;
  char tmpl[] = "/tmp/vorn_jsonsocket_XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::string folder = tmpl;
  std::printf("%-8s %-22s %10s %12s %10s\n", "size", "receiver", "documents", "docs/s", "MB/s");
  for (const auto& [size, count] : {std::pair<int, long>{100, small}, {10240, small / 20}}) {
    const Result a = ours(folder, size, count);
    const Result b = node(size, count);
    auto row = [&](const char* name, const Result& r) {
      const double rate = r.seconds > 0 ? (r.docs - 1) / r.seconds : 0;
      std::printf("%-8d %-22s %10ld %12.0f %10.1f\n", size, name, r.docs, rate, rate * size / 1e6);
      return rate;
    };
    const double ra = row("jsonsocket (trees)", a);
    const double rb = row("node ws + JSON.parse", b);
    if (rb > 0) std::printf("%-8d ratio jsonsocket/node: %.2f\n", size, ra / rb);
  }
  vt::command_output("rm -rf '" + folder + "'");
  return 0;
}
