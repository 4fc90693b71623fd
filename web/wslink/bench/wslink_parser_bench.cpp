// wslink's server frame parser alone, without sockets: masked frames of
// 125 B, 4 KiB and 1 MiB fed in 2063-byte chunks (the most one round reads)
// to an established connection, beside a plain XOR-unmask-and-copy loop
// over the same bytes, the lower bound of any parser. Built from wslink's
// sources to reach the parser behind the exports.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "internal.hpp"

namespace {

namespace ws = vorn::wslink;

// Builds one masked frame per size outside the timed loop, then times either wslink's dispatch or
// a bare unmasking loop over it. count_cb adds up the payload bytes the parser delivers in
// g_received, which is cleared for every pass and compared with the payload size, so a short
// delivery marks the run as failed. Both benchmarks count whole frames, header included, as
// processed bytes, which keeps their throughput figures comparable.
std::size_t g_received = 0;

int VR_STDCALL count_cb(WSLINK_CNX*, int reason, void*, void*, size_t n) {
  if (reason == WSLINK_CALLBACK_RECEIVE) g_received += n;
  return 0;
}

const unsigned char kKey[4] = {0x37, 0xfa, 0x21, 0x3d};

// The payload size picks the length form: 125 gives the single byte 0xFD, 4096 gives 0xFE 0x10
// 0x00, and 1048576 gives 0xFF and eight bytes, high byte first.
std::string masked_frame(std::size_t n) {
  std::string f;
  f += static_cast<char>(0x82);
  if (n < 126) {
    f += static_cast<char>(0x80 | n);
  } else if (n < 65536) {
    f += static_cast<char>(0xFE);
    f += static_cast<char>(n >> 8);
    f += static_cast<char>(n & 0xFF);
  } else {
    f += static_cast<char>(0xFF);
    for (int i = 7; i >= 0; --i) f += static_cast<char>((n >> (8 * i)) & 0xFF);
  }
  f.append(reinterpret_cast<const char*>(kKey), 4);
  for (std::size_t i = 0; i < n; ++i) f += static_cast<char>((i * 7) ^ kKey[i % 4]);
  return f;
}

void BM_ServerParserInProcess(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  WSLINK_PROTOCOLO protocols[] = {{"http-only", count_cb, 0}, {"eco", count_cb, 0}};
  // Port 0 makes a context without a listening socket.
  WSLINK_CTX* handle = WSLINK_cria_contexto(0, protocols, 2, 0, nullptr);
  auto* ctx = reinterpret_cast<ws::Context*>(handle);
  ws::Connection* c = ws::new_connection(ctx);
  // These fields are set by hand in place of a handshake, so dispatch takes the bytes as frames
  // for the second protocol.
  c->state = ws::kEstablished;
  c->mode = ws::kServing;
  c->version = 13;
  c->protocol = &ctx->protocols[1];
  std::string frame = masked_frame(n);
  std::vector<unsigned char> chunk(ws::kRoundBuffer);
  for (auto _ : state) {
    g_received = 0;
    for (std::size_t at = 0; at < frame.size(); at += ws::kRoundBuffer) {
      const std::size_t k = std::min(ws::kRoundBuffer, frame.size() - at);
      // The copy keeps the frame masked for the next pass, whatever dispatch does to its input.
      std::memcpy(chunk.data(), frame.data() + at, k);
      if (ws::dispatch(c, chunk.data(), k) < 0) state.SkipWithError("parser refused the frame");
    }
    if (g_received != n) state.SkipWithError("payload short");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
  // This connection never entered the context's table, so WSLINK_destroi would not free it.
  ws::free_connection(c);
  WSLINK_destroi(handle);
}
BENCHMARK(BM_ServerParserInProcess)->Arg(125)->Arg(4096)->Arg(1 << 20);

void BM_XorCopyLowerBound(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const std::string frame = masked_frame(n);
  std::vector<unsigned char> out(ws::kRxSize + 2);
  for (auto _ : state) {
    std::size_t held = 0;
    for (std::size_t at = 0; at < frame.size(); at += ws::kRoundBuffer) {
      const std::size_t k = std::min(ws::kRoundBuffer, frame.size() - at);
      for (std::size_t i = 0; i < k; ++i) {
        out[held] = static_cast<unsigned char>(frame[at + i]) ^ kKey[(at + i) & 3];
        // The output wraps at kRxSize, so large frames reuse one small buffer.
        if (++held == ws::kRxSize) held = 0;
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_XorCopyLowerBound)->Arg(125)->Arg(4096)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
