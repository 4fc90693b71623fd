// msgqueue against a RabbitMQ broker of its own (RabbitmqPeer, in a folder
// of its own, stopped by pid at the end): 10,000 confirmed publishes of
// 1 KiB through MSGQUEUE_envia_msg, through AMQPLINK_envia_msg directly and
// through pika; 10,000 gets through MSGQUEUE_recebe_msg beside pika's
// basic_get; and the registry lookup of a forwarded call
// (MSGQUEUE_ultimo_status against AMQPLINK_ultimo_status).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "vorn/amqplink.h"
#include "vorn/msgqueue.h"
#include "vorn/testing/peers.hpp"
#include "vorn/testing/support.hpp"

namespace {

using vorn::testing::RabbitmqPeer;

constexpr int kMessages = 10000;
constexpr int kBodySize = 1024;
constexpr const char* kExchange = "amq.direct";
constexpr const char* kQueue = "bench_fila";

// Both libraries take addresses as integers. The result does not own or extend anything, so the
// pointed-to object must last until the call returns; a temporary inside the same call expression
// does.
intptr_t P(const void* p) { return reinterpret_cast<intptr_t>(p); }

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A handle connected to the peer through the forwarders (msgqueue loads
// libamqplink.so by its Windows name) and one made directly.
struct Handles {
  intptr_t forwarded = 0;
  intptr_t direct = 0;
};

// Opens both handles against the same broker, with the same user, so that the two timings differ
// only in the path of the call. MSGQUEUE reports its status through st, while AMQPLINK is asked
// for it through the handle.
bool connect_both(const RabbitmqPeer& peer, Handles* h) {
  int32_t st = 0;
  if (MSGQUEUE_cria(&st, P(&h->forwarded)) != MSGQUEUE_OK) return false;
  if (MSGQUEUE_conecta(&st, h->forwarded, P(peer.host().c_str()), peer.port(),
                       P(peer.user().c_str()), P(peer.password().c_str()), 0) != MSGQUEUE_OK) {
    std::fprintf(stderr, "MSGQUEUE_conecta: status %d\n", st);
    return false;
  }
  if (AMQPLINK_cria(P(&h->direct)) != AMQPLINK_OK) return false;
  if (AMQPLINK_conecta(h->direct, P(peer.host().c_str()), peer.port(), P(peer.user().c_str()),
                       P(peer.password().c_str()), 0) != AMQPLINK_OK) {
    std::fprintf(stderr, "AMQPLINK_conecta: %d\n", AMQPLINK_ultimo_status(h->direct));
    return false;
  }
  // One creation is enough: the queue lives in the broker, so the direct handle and pika use it
  // too.
  return MSGQUEUE_cria_fila_msg(&st, h->forwarded, P(kExchange), P(kQueue)) == MSGQUEUE_OK;
}

// As an example, 10,000 messages in 2 s print as 5,000 msg/s and 200 us/msg.
void report(const char* what, int n, double s) {
  std::printf("%-44s %6d in %8.3f s: %9.0f msg/s, %8.1f us/msg\n", what, n, s, n / s, s * 1e6 / n);
}

// pika's figure: "<seconds>" or "<seconds> <messages got>".
double pika_seconds(const RabbitmqPeer& peer, const std::vector<std::string>& args, int* got) {
  // The time is the one the client script prints, not the run time of its process, so starting
  // Python does not count against pika.
  const RabbitmqPeer::CtlResult r = peer.client(args);
  double s = -1;
  int n = 0;
  // One number is enough, and n then stays 0. The output "2.5 10000" gives s = 2.5 and n = 10000.
  if (r.status != 0 || std::sscanf(r.out.c_str(), "%lf %d", &s, &n) < 1) {
    std::fprintf(stderr, "pika: %s\n", r.out.c_str());
    return -1;
  }
  if (got) *got = n;
  return s;
}

// The order matters: three rounds of publishing put 30,000 messages in the queue before two rounds
// of gets take 20,000, so neither reader should meet an empty queue. The first failure ends the
// run, because later figures would rest on a queue with too few messages.
bool throughput(const RabbitmqPeer& peer, const Handles& h) {
  const std::string body(kBodySize, 'x');
  int32_t st = 0;
  std::printf("-- %d confirmed publishes of %d bytes (delivery mode 2, durable queue)\n", kMessages,
              kBodySize);
  auto t0 = std::chrono::steady_clock::now();
  for (int k = 0; k < kMessages; ++k) {
    // No length is passed, so the body has to be text ended by a zero byte, with none inside it.
    if (MSGQUEUE_envia_msg(&st, h.forwarded, P(kExchange), P(kQueue), P(body.c_str())) !=
        MSGQUEUE_OK) {
      std::fprintf(stderr, "MSGQUEUE_envia_msg %d: status %d\n", k, st);
      return false;
    }
  }
  const double forwarded = seconds_since(t0);
  t0 = std::chrono::steady_clock::now();
  for (int k = 0; k < kMessages; ++k) {
    if (AMQPLINK_envia_msg(h.direct, P(kExchange), P(kQueue), P(body.c_str())) != AMQPLINK_OK) {
      std::fprintf(stderr, "AMQPLINK_envia_msg %d: %d\n", k, AMQPLINK_ultimo_status(h.direct));
      return false;
    }
  }
  const double direct = seconds_since(t0);
  const double pika = pika_seconds(
      peer,
      {"bench_publish", kExchange, kQueue, std::to_string(kMessages), std::to_string(kBodySize)},
      nullptr);
  if (pika < 0) return false;
  report("MSGQUEUE_envia_msg", kMessages, forwarded);
  report("AMQPLINK_envia_msg (direct)", kMessages, direct);
  report("pika basic_publish with confirms", kMessages, pika);
  // Both are ratios of time: 1.100 for the first means that forwarding adds 10 percent, and 2.000
  // for the second that pika took twice as long.
  std::printf("forwarded / direct time %.3f, pika / forwarded time %.3f\n", forwarded / direct,
              pika / forwarded);

  std::printf("-- %d gets, each acknowledged\n", kMessages);
  t0 = std::chrono::steady_clock::now();
  for (int k = 0; k < kMessages; ++k) {
    intptr_t word = 0;
    // A call that succeeds without handing over a message counts as a failure too, since the loop
    // must time 10,000 real gets.
    if (MSGQUEUE_recebe_msg(&st, h.forwarded, P(kQueue), 0, &word) != MSGQUEUE_OK || !word) {
      std::fprintf(stderr, "MSGQUEUE_recebe_msg %d: status %d\n", k, st);
      return false;
    }
    // The release is inside the timed loop, as the label of the result says.
    MSGQUEUE_libera(word);
  }
  const double got_forwarded = seconds_since(t0);
  int got = 0;
  const double got_pika =
      pika_seconds(peer, {"bench_get", kQueue, std::to_string(kMessages)}, &got);
  if (got_pika < 0) return false;
  report("MSGQUEUE_recebe_msg + MSGQUEUE_libera", kMessages, got_forwarded);
  report("pika basic_get + basic_ack", got, got_pika);
  std::printf("pika / MSGQUEUE_recebe_msg time %.3f\n", got_pika / got_forwarded);
  // pika can end normally with fewer messages than asked for, and its rate would then not be
  // comparable.
  return got == kMessages;
}

// Global because the benchmark functions receive nothing but the state; connect_both fills it
// before they run.
Handles g_handles;

// The forwarded call: initialise check, slot naming, the registry's fetch.
void BM_MsgqueueUltimoStatus(benchmark::State& state) {
  int32_t value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(MSGQUEUE_ultimo_status(&value, g_handles.forwarded));
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_MsgqueueUltimoStatus);

// The baseline for the case above: the difference between the two is the cost of forwarding one
// call.
void BM_AmqplinkUltimoStatusDirect(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(AMQPLINK_ultimo_status(g_handles.direct));
}
BENCHMARK(BM_AmqplinkUltimoStatusDirect);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  int rc = 0;
  {
    // Declared before the peer and so destroyed after it: the broker's folder outlives the broker.
    vorn::testing::ScopedWorkDir dir;
    if (dir.dir().empty()) return 1;
    auto peer = std::make_unique<RabbitmqPeer>(dir.dir());
    if (!peer->ok()) {
      std::fprintf(stderr, "broker: %s\n", peer->error().c_str());
      return 1;
    }
    // The throughput run needs both handles, and the registry benchmarks run only when everything
    // before them succeeded.
    if (!connect_both(*peer, &g_handles) || !throughput(*peer, g_handles)) rc = 1;
    if (rc == 0) benchmark::RunSpecifiedBenchmarks();
    // Both handles are given up while the broker still runs, and MSGQUEUE_termina comes after the
    // last use of a MSGQUEUE handle.
    MSGQUEUE_destroi(g_handles.forwarded);
    AMQPLINK_destroi(g_handles.direct);
    MSGQUEUE_termina();
    peer.reset();  // rabbitmqctl stop, then both processes ended by pid
  }
  benchmark::Shutdown();
  return rc;
}
