// taskthreads: VMUTEX against std::mutex, VCONDIC ping-pong latency against
// std::condition_variable, and the cost of the live-object check of the
// TASKTHREADS_ calls against reading the stamp alone.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "vorn/taskthreads.h"

namespace {

void BM_VMUTEX_requisita_libera(benchmark::State& state) {
  VMUTEX m{};
  for (auto _ : state) {
    VMUTEX_requisita(&m);
    VMUTEX_libera(&m);
  }
}
BENCHMARK(BM_VMUTEX_requisita_libera);

void BM_std_mutex_lock_unlock(benchmark::State& state) {
  std::mutex m;
  for (auto _ : state) {
    m.lock();
    m.unlock();
  }
}
BENCHMARK(BM_std_mutex_lock_unlock);

// One round trip: main hands the turn over and waits for it back.
void BM_VCONDIC_ping_pong(benchmark::State& state) {
  VCONDIC c{};
  int ping = 0, pong = 0;
  bool stop = false;
  std::thread peer([&] {
    for (;;) {
      VCONDIC_req_espera_cond(&c, &ping);
      ping = 0;
      if (stop) {
        VCONDIC_libera(&c);
        return;
      }
      pong = 1;
      VCONDIC_sinaliza_e_libera(&c);
    }
  });
  for (auto _ : state) {
    VCONDIC_requisita(&c);
    ping = 1;
    VCONDIC_sinaliza_e_libera(&c);
    VCONDIC_req_espera_cond(&c, &pong);
    pong = 0;
    VCONDIC_libera(&c);
  }
  VCONDIC_requisita(&c);
  stop = true;
  ping = 1;
  VCONDIC_sinaliza_e_libera(&c);
  peer.join();
}
BENCHMARK(BM_VCONDIC_ping_pong)->UseRealTime();

void BM_std_condition_variable_ping_pong(benchmark::State& state) {
  std::mutex m;
  std::condition_variable cv;
  bool ping = false, pong = false, stop = false;
  std::thread peer([&] {
    std::unique_lock lk(m);
    for (;;) {
      cv.wait(lk, [&] { return ping; });
      ping = false;
      if (stop) return;
      pong = true;
      cv.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock lk(m);
    ping = true;
    cv.notify_all();
    cv.wait(lk, [&] { return pong; });
    pong = false;
  }
  {
    std::lock_guard lk(m);
    stop = true;
    ping = true;
  }
  cv.notify_all();
  peer.join();
}
BENCHMARK(BM_std_condition_variable_ping_pong)->UseRealTime();

// range(0): live objects in the set besides the one asked.
void BM_TASKTHREADS_ident(benchmark::State& state) {
  std::vector<TASKTHREADS*> others;
  for (int64_t i = 0; i < state.range(0); ++i) others.push_back(TASKTHREADS_cria());
  TASKTHREADS* o = TASKTHREADS_cria();
  for (auto _ : state) benchmark::DoNotOptimize(TASKTHREADS_ident(o));
  TASKTHREADS_destroi(o);
  for (TASKTHREADS* x : others) TASKTHREADS_destroi(x);
}
BENCHMARK(BM_TASKTHREADS_ident)->Arg(0)->Arg(1000);

// The stamp read with the object's lock, without the set lookup.
void BM_stamp_and_lock_only(benchmark::State& state) {
  uint32_t stamp[2] = {};
  TASKTHREADS_carimba(&stamp[0]);
  VMUTEX m{};
  for (auto _ : state) {
    if (TASKTHREADS_consistente(&stamp[0])) {
      VMUTEX_requisita(&m);
      benchmark::DoNotOptimize(stamp[1]);
      VMUTEX_libera(&m);
    }
  }
}
BENCHMARK(BM_stamp_and_lock_only);

}  // namespace

BENCHMARK_MAIN();
