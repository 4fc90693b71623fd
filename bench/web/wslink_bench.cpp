// wslink's server side: masked frames of 125 B, 4 KiB and 1 MiB sent in
// 2063-byte pieces over loopback and parsed by a server context, beside a
// plain XOR-unmask-and-copy loop over the same bytes (the lower bound of
// any parser); and echo round trips of one npm ws client against our
// server and against the ws echo server, in the same run.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "vorn/testing/peers.hpp"
#include "vorn/testing/support.hpp"
#include "vorn/testing/tcp.hpp"
#include "vorn/wslink.h"

namespace {

namespace vt = vorn::testing;

// Payload bytes handed to count_cb; the parser benchmark zeroes it for each frame and turns the
// server until the whole payload has been counted.
std::atomic<std::size_t> g_received{0};

int VR_STDCALL count_cb(WSLINK_CNX*, int reason, void*, void*, size_t n) {
  if (reason == WSLINK_CALLBACK_RECEIVE) g_received += n;
  return 0;
}

// Sends each complete message back as text. The buffer opens with WSLINK_PRE_PADDING spare bytes,
// the payload follows, and the pointer given to the library is that of the payload. The buffer
// belongs to the thread, so two clients sending at once on one server thread would mix their
// chunks; the benchmark runs one client at a time.
int VR_STDCALL echo_cb(WSLINK_CNX* cnx, int reason, void*, void* data, size_t n) {
  if (reason != WSLINK_CALLBACK_RECEIVE) return 0;
  // Messages up to 64 KiB arrive in chunks of 4096: collect per connection.
  static thread_local std::vector<unsigned char> buf;
  if (buf.empty()) buf.resize(WSLINK_PRE_PADDING);
  const auto* p = static_cast<unsigned char*>(data);
  buf.insert(buf.end(), p, p + n);
  if (WSLINK_bytes_restantes_no_pacote(cnx) == 0) {
    // The length is taken before the closing zero is added, so the zero is not sent. The data
    // pointer is read after it, as push_back may move the buffer.
    const std::size_t len = buf.size() - WSLINK_PRE_PADDING;
    buf.push_back(0);
    WSLINK_x_envia(cnx, buf.data() + WSLINK_PRE_PADDING, len, WSLINK_WRITE_TEXT);
    // Shrinks back to the padding alone but keeps the memory, so later messages of the same size
    // need no allocation.
    buf.resize(WSLINK_PRE_PADDING);
  }
  return 0;
}

// Builds one final binary frame as a client sends it: header, 4-byte key, masked payload. The
// length field has three forms, so 125 bytes become a frame of 131, 4,096 become 4,104 and 1 MiB
// becomes 1,048,590.
std::string masked_frame(std::size_t n) {
  std::string f;
  f += static_cast<char>(0x82);
  if (n < 126) {
    f += static_cast<char>(0x80 | n);
  } else if (n < 65536) {
    // The mask bit with 126, which announces a 16-bit length, high byte first: 4,096 is sent as
    // 0x10 0x00.
    f += static_cast<char>(0xFE);
    f += static_cast<char>(n >> 8);
    f += static_cast<char>(n & 0xFF);
  } else {
    // The mask bit with 127, which announces a 64-bit length, high byte first.
    f += static_cast<char>(0xFF);
    for (int i = 7; i >= 0; --i) f += static_cast<char>((n >> (8 * i)) & 0xFF);
  }
  const char key[4] = {0x37, static_cast<char>(0xfa), 0x21, 0x3d};
  f.append(key, 4);
  for (std::size_t i = 0; i < n; ++i) f += static_cast<char>((i * 7) ^ key[i % 4]);
  return f;
}

// One thread plays both ends: it writes to the client socket and then turns the server context to
// read from it. The handshake is finished before the timed loop starts.
void BM_ServerParser(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  WSLINK_PROTOCOLO protocols[] = {{"http-only", count_cb, 0}, {"eco", count_cb, 0}};
  const int port = vt::free_port();
  WSLINK_CTX* ctx = WSLINK_cria_contexto(port, protocols, 2, 0, nullptr);
  const int fd = vt::connect_loopback(port);
  const std::string req =
      "GET / HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Protocol: eco\r\n"
      "Sec-WebSocket-Version: 13\r\n\r\n";
  ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  // A few turns let the server accept the connection and answer the upgrade; the answer is then
  // read off the socket so that it does not stay queued there.
  for (int i = 0; i < 5; ++i) WSLINK_escala(ctx, 10);
  vt::read_fd(fd, 4096, 50);
  const std::string frame = masked_frame(n);
  for (auto _ : state) {
    g_received = 0;
    // A frame of 4,104 bytes goes out as 2,063 and 2,041. The server gets a turn after each piece
    // because nobody else would empty the socket while this thread is sending.
    for (std::size_t at = 0; at < frame.size(); at += 2063) {
      const std::size_t k = std::min<std::size_t>(2063, frame.size() - at);
      ::send(fd, frame.data() + at, k, MSG_NOSIGNAL);
      WSLINK_escala(ctx, 100);
    }
    while (g_received < n) WSLINK_escala(ctx, 100);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
  ::close(fd);
  WSLINK_destroi(ctx);
}
BENCHMARK(BM_ServerParser)->Arg(125)->Arg(4096)->Arg(1 << 20);

// Copies the whole frame, header included, through the XOR, with no parsing at all. The output
// wraps every 4,096 bytes, so the work stays in a small buffer as the frame grows.
void BM_XorCopyLowerBound(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const std::string frame = masked_frame(n);
  std::vector<unsigned char> out(4096 + 2);
  const unsigned char key[4] = {0x37, 0xfa, 0x21, 0x3d};
  for (auto _ : state) {
    std::size_t held = 0;
    for (std::size_t at = 0; at < frame.size(); at += 2063) {
      const std::size_t k = std::min<std::size_t>(2063, frame.size() - at);
      for (std::size_t i = 0; i < k; ++i) {
        // The key index runs on across the pieces; & 3 is the remainder by 4, the length of the
        // key.
        out[held] = static_cast<unsigned char>(frame[at + i]) ^ key[(at + i) & 3];
        if (++held == 4096) held = 0;
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_XorCopyLowerBound)->Arg(125)->Arg(4096)->Arg(1 << 20);

// One npm ws client's echo round trips.
double client_seconds(int port, const char* protocol, int size, int count) {
  vt::PeerProcess p({"/usr/bin/node", vt::source_dir() + "/testing/node/ws_bench.js",
                     "ws://127.0.0.1:" + std::to_string(port) + "/", protocol, std::to_string(size),
                     std::to_string(count)},
                    true);
  const std::string line = p.read_line(120000);
  // "DONE 1.5" gives 1.5 s. Another line, or none in time, gives -1, which the callers must not
  // use as a time.
  return line.rfind("DONE ", 0) == 0 ? std::stod(line.substr(5)) : -1;
}

void BM_EchoOurServer(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  // Large messages get a tenth of the round trips, which still moves about 262 MB per iteration in
  // both directions together.
  const int count = size > 1000 ? 2000 : 20000;
  WSLINK_PROTOCOLO protocols[] = {{"http-only", echo_cb, 0}, {"eco", echo_cb, 0}};
  const int port = vt::free_port();
  std::atomic<bool> stop{false};
  // The server needs its own thread because this one blocks while it waits for the client. The
  // context is created, turned and destroyed on that thread alone.
  std::thread server([&] {
    WSLINK_CTX* ctx = WSLINK_cria_contexto(port, protocols, 2, 0, nullptr);
    while (!stop) WSLINK_escala(ctx, 20);
    WSLINK_destroi(ctx);
  });
  // The thread may not have opened the port yet, and the client would then be refused.
  vt::wait_listening(port, 10000);
  for (auto _ : state) {
    const double s = client_seconds(port, "eco", size, count);
    // A failed run is entered as 1e9 seconds, so it shows as a rate near zero and cannot pass for
    // a good result.
    state.SetIterationTime(s > 0 ? s : 1e9);
  }
  stop = true;
  server.join();
  state.counters["msg/s"] =
      benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate);
  // The factor 2 counts each message once on the way out and once on the way back.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * count * size * 2);
}
// Manual time takes the seconds that the client reports, which keeps the start of its process out
// of the result.
BENCHMARK(BM_EchoOurServer)->Arg(125)->Arg(65536)->UseManualTime()->Iterations(3);

// Same client, protocol name, sizes and counts as the case above, so the two differ only in the
// server. The peer lives until the function returns and serves all three iterations.
void BM_EchoNpmWsServer(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const int count = size > 1000 ? 2000 : 20000;
  const std::string dir = "/tmp";
  vt::WsEchoPeer echo(dir, 600);
  for (auto _ : state) {
    const double s = client_seconds(echo.port(), "eco", size, count);
    state.SetIterationTime(s > 0 ? s : 1e9);
  }
  state.counters["msg/s"] =
      benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * count * size * 2);
}
BENCHMARK(BM_EchoNpmWsServer)->Arg(125)->Arg(65536)->UseManualTime()->Iterations(3);

}  // namespace

// The servers listen on 127.0.0.1 only.
int main(int argc, char** argv) {
  ::setenv("VORNPLAT_LISTEN_ADDRESS", "127.0.0.1", 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
