// Mutexes, conditions and thread objects with real threads.
#include <errno.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "src/taskthreads_obj.hpp"
#include "vorn/taskthreads.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

int64_t elapsed_ms(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// Polls until cond holds or timeout_ms passes.
bool eventually(const std::function<bool()>& cond, int timeout_ms = 10000) {
  const auto t0 = Clock::now();
  // The condition is tested before the time, so one that already holds returns true without
  // sleeping, even with a timeout of 0. It runs repeatedly on the calling thread.
  while (!cond()) {
    if (elapsed_ms(t0) > timeout_ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// True when another thread finds the mutex taken.
bool held_elsewhere(pthread_mutex_t* m) {
  // Starts at a value that is neither 0 nor EBUSY. The join below orders the probe's write before
  // the read, so a plain int is enough.
  int r = -1;
  std::thread t([&] {
    r = pthread_mutex_trylock(m);
    // A successful probe must undo itself on the thread that took the mutex, or the check would
    // leave it locked.
    if (r == 0) pthread_mutex_unlock(m);
  });
  t.join();
  return r == EBUSY;
}

// State word of a live object, read under its lock.
uint32_t state_of(TASKTHREADS* o) {
  // The object must still exist here. For a detached one, that means its thread is known to be
  // held at a gate, since it may free itself once the function returns.
  pthread_mutex_lock(&o->lock);
  const uint32_t s = o->estado;
  pthread_mutex_unlock(&o->lock);
  return s;
}

// Same locking and same lifetime rule as state_of, for the mark that the scheduler call sets.
uint32_t mark_of(TASKTHREADS* o) {
  pthread_mutex_lock(&o->lock);
  const uint32_t s = o->marca;
  pthread_mutex_unlock(&o->lock);
  return s;
}

// A gate the thread functions wait on, and a count of their starts.
struct Gate {
  // Raised before the wait, so a test that sees it knows the thread is inside its function and has
  // not returned.
  std::atomic<int> starts{0};
  std::atomic<bool> open{false};
  std::atomic<int> left{0};  // the last access of a thread to its gate
  void wait() {
    while (!open.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

// The gate travels as an integer argument and usually sits on the test's stack. The test must
// therefore outlast the increment of left, after which the gate is not touched again.
int VR_STDCALL gated(TASKTHREADS*, intptr_t gate, intptr_t) {
  auto* g = reinterpret_cast<Gate*>(gate);
  g->starts++;
  g->wait();
  g->left++;
  return 0;
}

// A counter of 0 means nothing is counted; otherwise it is the address of an atomic that must
// outlive the thread.
int VR_STDCALL returns_at_once(TASKTHREADS*, intptr_t counter, intptr_t) {
  if (counter) reinterpret_cast<std::atomic<int>*>(counter)->fetch_add(1);
  return 0;
}

// These are bits of the state word and can be combined: a thread in its function shows kStarted |
// kRunning, while an ended one shows kFinished alone.
constexpr uint32_t kStarted = TASKTHREADS_INICIADO;
constexpr uint32_t kFinished = TASKTHREADS_TERMINADO;
constexpr uint32_t kDetached = TASKTHREADS_DESTACADO;
constexpr uint32_t kRunning = TASKTHREADS_RODANDO;

// Global because the predicate takes no arguments. A test that sets it must put it back to 0,
// since later tests rely on a predicate that stays false.
std::atomic<int> g_predicate{0};
int VR_STDCALL predicate() { return g_predicate.load(); }

TEST(ThreadEdges, Table) {
  struct Case {
    const char* name;
    std::function<void()> body;
  };
  const Case cases[] = {
      {"dispara twice on a running object starts one thread",
       [] {
         Gate g;
         TASKTHREADS* o = TASKTHREADS_cria();
         ASSERT_NE(o, nullptr);
         EXPECT_EQ(TASKTHREADS_dispara(o, gated, intptr_t(&g), 0, 0), 0);
         // The second start has to meet a thread already in its function, so the first is waited
         // for.
         ASSERT_TRUE(eventually([&] { return g.starts == 1; }));
         EXPECT_EQ(TASKTHREADS_dispara(o, gated, intptr_t(&g), 0, 0), 0);
         // Gives a second thread, had one been started, time to raise the count before it is
         // checked.
         std::this_thread::sleep_for(std::chrono::milliseconds(20));
         EXPECT_EQ(g.starts, 1);
         g.open = true;
         EXPECT_EQ(TASKTHREADS_espera_terminar(o), 0);
         EXPECT_EQ(TASKTHREADS_destroi(o), 0);
       }},
      {"espera_terminar on a detached object answers 2 at once",
       [] {
         Gate g;
         TASKTHREADS* o = TASKTHREADS_cria();
         ASSERT_EQ(TASKTHREADS_dispara(o, gated, intptr_t(&g), 0, TASKTHREADS_FLAG_DESTACADO), 0);
         const auto t0 = Clock::now();
         // The gate is still closed, so a call that really waited would hang here. The time bound
         // shows that it does not block.
         EXPECT_EQ(TASKTHREADS_espera_terminar(o), 2);
         EXPECT_LT(elapsed_ms(t0), 500);
         g.open = true;
         // The answer changes from 2 to 3 once the object is gone. Waiting for that also keeps the
         // stack gate alive while the detached thread may use it.
         EXPECT_TRUE(eventually([&] { return TASKTHREADS_espera_terminar(o) == 3; }));
       }},
      {"destaca on an object whose thread ended changes nothing",
       [] {
         TASKTHREADS* o = TASKTHREADS_cria();
         ASSERT_EQ(TASKTHREADS_dispara(o, returns_at_once, 0, 0, 0), 0);
         // Polls the state instead of joining, so the handle is still unjoined when destaca is
         // called.
         ASSERT_TRUE(eventually([&] { return state_of(o) == kFinished; }));
         EXPECT_EQ(TASKTHREADS_destaca(o), 0);
         // The detached bit must not appear, because the object still belongs to the caller, who
         // joins and destroys it below.
         EXPECT_EQ(state_of(o), kFinished);
         EXPECT_EQ(TASKTHREADS_espera_terminar(o), 0);
         EXPECT_EQ(TASKTHREADS_destroi(o), 0);
         EXPECT_EQ(TASKTHREADS_espera_terminar(o), 3);
       }},
      {"a 0 ms wait with no signal times out with the mutex held",
       [] {
         VCONDIC c{};
         const auto t0 = Clock::now();
         EXPECT_EQ(VCONDIC_req_espera_tempo(&c, 0), 1);
         EXPECT_LT(elapsed_ms(t0), 200);
         EXPECT_TRUE(held_elsewhere(VCONDIC_ptr_mutex(&c)));
         EXPECT_EQ(VCONDIC_libera(&c), 0);
       }},
      {"a predicate already true returns 0 without waiting",
       [] {
         VCONDIC c{};
         g_predicate = 1;
         // With a limit of 10000 ms, returning within 200 ms shows that the predicate is tested
         // before the first wait.
         const auto t0 = Clock::now();
         EXPECT_EQ(VCONDIC_req_espera_cond_tempo(&c, 10000, predicate), 0);
         EXPECT_LT(elapsed_ms(t0), 200);
         EXPECT_TRUE(held_elsewhere(VCONDIC_ptr_mutex(&c)));
         VCONDIC_libera(&c);
         g_predicate = 0;
       }},
      {"a flag already set returns at once with the mutex held",
       [] {
         VCONDIC c{};
         int flag = 1;
         // Nobody signals this pair, so a version that waited before looking at the flag would
         // hang.
         EXPECT_EQ(VCONDIC_req_espera_cond(&c, &flag), 0);
         EXPECT_TRUE(held_elsewhere(VCONDIC_ptr_mutex(&c)));
         VCONDIC_libera(&c);
       }},
  };
  // A fatal assertion inside a body returns from that lambda alone, so the remaining cases still
  // run. The trace names the failing one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.body();
  }
}

TEST(ThreadObject, IdleStartedFinishedStartedAgain) {
  Gate g;
  TASKTHREADS* o = TASKTHREADS_cria();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(state_of(o), 0u);
  EXPECT_EQ(TASKTHREADS_ident(o), 0);
  EXPECT_EQ(TASKTHREADS_espera_terminar(o), 0) << "never started";
  EXPECT_EQ(TASKTHREADS_manda_terminar(o), 0) << "nothing to cancel";

  ASSERT_EQ(TASKTHREADS_dispara(o, gated, intptr_t(&g), 0, 0), 0);
  EXPECT_TRUE(state_of(o) & kStarted);
  // Polled because the running bit may appear after dispara has returned, whereas the started bit
  // is expected at once.
  ASSERT_TRUE(eventually([&] { return state_of(o) == (kStarted | kRunning); }));
  // Accepted with 0 but without effect: the start count is checked to be 1 after the gate opens.
  EXPECT_EQ(TASKTHREADS_dispara(o, gated, intptr_t(&g), 0, 0), 0);
  const int first = TASKTHREADS_ident(o);
  EXPECT_NE(first, 0);

  g.open = true;
  // Seen through the state word and not joined, so the restart below meets an ended thread whose
  // handle is still pending.
  ASSERT_TRUE(eventually([&] { return state_of(o) == kFinished; }));
  EXPECT_EQ(g.starts, 1);
  EXPECT_EQ(TASKTHREADS_ident(o), first) << "the last thread's id stays";

  // Closed again before the restart; otherwise the second thread would run straight through and
  // the running state could be missed.
  g.open = false;
  ASSERT_EQ(TASKTHREADS_dispara(o, gated, intptr_t(&g), 0, 0), 0);
  ASSERT_TRUE(eventually([&] { return g.starts == 2; }));
  EXPECT_EQ(state_of(o), kStarted | kRunning);
  g.open = true;
  EXPECT_EQ(TASKTHREADS_espera_terminar(o), 0);
  EXPECT_EQ(state_of(o), kFinished);
  EXPECT_EQ(TASKTHREADS_espera_terminar(o), 0) << "already ended";
  EXPECT_EQ(TASKTHREADS_destroi(o), 0);
}

TEST(ThreadObject, RepeatedStartsWithoutJoinReapEveryThread) {
  // Starting an ended joinable object again gives the old thread back.
  TASKTHREADS* o = TASKTHREADS_cria();
  std::atomic<int> n{0};
  // Each round after the first starts over an ended, unjoined thread. If those were not reaped,
  // 299 of them would pile up by the last start and creation could begin to fail.
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(TASKTHREADS_dispara(o, returns_at_once, intptr_t(&n), 0, 0), 0);
    ASSERT_TRUE(eventually([&] { return state_of(o) == kFinished; }));
  }
  EXPECT_EQ(n, 300);
  // The last thread was not joined either, so destroying the object has to deal with a pending
  // handle.
  EXPECT_EQ(TASKTHREADS_destroi(o), 0);
}

// Its destructor is the evidence that cancellation unwound the thread function's stack instead of
// just stopping the thread.
struct Sentinel {
  std::atomic<bool>* destroyed;
  ~Sentinel() { destroyed->store(true); }
};

// Both fields are atomic because the test polls rounds while the thread runs. The record is on the
// test's stack, so the join must come before it goes out of scope.
struct LoopArgs {
  std::atomic<bool> destroyed{false};
  std::atomic<int> rounds{0};
};

int VR_STDCALL loop_until_cancelled(TASKTHREADS* self, intptr_t a, intptr_t) {
  auto* args = reinterpret_cast<LoopArgs*>(a);
  Sentinel s{&args->destroyed};
  // No other cancellation point in the loop (sched_yield is none), so the
  // cancellation takes effect at the scheduler call.
  for (;;) {
    TASKTHREADS_escalador(self);
    args->rounds++;
    std::this_thread::yield();
  }
  return 0;
}

TEST(ThreadObject, CancelledAtTheSchedulerRunsTheCleanUp) {
  LoopArgs args;
  TASKTHREADS* o = TASKTHREADS_cria();
  ASSERT_EQ(TASKTHREADS_dispara(o, loop_until_cancelled, intptr_t(&args), 0, 0), 0);
  // More than three rounds means the scheduler call has returned several times, so the mark is set
  // when it is read next.
  ASSERT_TRUE(eventually([&] { return args.rounds > 3; }));
  EXPECT_EQ(mark_of(o), 0xFFu);
  // This only asks for the end; the join below is what guarantees that the destructor and the
  // clean-up have run before they are checked.
  EXPECT_EQ(TASKTHREADS_manda_terminar(o), 0);
  EXPECT_EQ(TASKTHREADS_espera_terminar(o), 0);
  EXPECT_TRUE(args.destroyed) << "the thread function's stack was unwound";
  EXPECT_EQ(state_of(o), kFinished);
  EXPECT_EQ(mark_of(o), 0u);

  // A cancelled object must be as reusable as one whose function returned normally.
  std::atomic<int> n{0};
  ASSERT_EQ(TASKTHREADS_dispara(o, returns_at_once, intptr_t(&n), 0, 0), 0);
  EXPECT_EQ(TASKTHREADS_espera_terminar(o), 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(TASKTHREADS_destroi(o), 0);
}

TEST(ThreadObject, CancelledInAConditionWait) {
  // A condition wait is a cancellation point too.
  static VCONDIC c{};
  // A static member function cannot capture, so it reaches the pair through the enclosing test's
  // static variable.
  struct F {
    static int VR_STDCALL wait_forever(TASKTHREADS*, intptr_t, intptr_t) {
      VCONDIC_requisita(&c);
      // Cancellation inside pthread_cond_wait takes the mutex again before the handlers run, so
      // the handler releases a mutex this thread owns. Without it the mutex would stay locked
      // after the thread's death.
      pthread_cleanup_push([](void*) { VCONDIC_libera(&c); }, nullptr);
      for (;;) pthread_cond_wait(VCONDIC_ptr_cond(&c), VCONDIC_ptr_mutex(&c));
      // The endless loop does not reach this, but push and pop are macros that must be paired in
      // the same block.
      pthread_cleanup_pop(1);
      return 0;
    }
  };
  TASKTHREADS* o = TASKTHREADS_cria();
  ASSERT_EQ(TASKTHREADS_dispara(o, F::wait_forever, 0, 0, 0), 0);
  ASSERT_TRUE(eventually([&] { return state_of(o) & kRunning; }));
  // Gives the thread time to enter the wait. If the request came earlier it would stay pending and
  // take effect there.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(TASKTHREADS_manda_terminar(o), 0);
  EXPECT_EQ(TASKTHREADS_espera_terminar(o), 0);
  EXPECT_EQ(state_of(o), kFinished);
  // Free again, which proves that the handler ran.
  EXPECT_FALSE(held_elsewhere(VCONDIC_ptr_mutex(&c)));
  EXPECT_EQ(TASKTHREADS_destroi(o), 0);
}

// Takes null, a destroyed object or one that freed itself. Most calls answer 3, but ident and
// destroi answer 0 and escalador merely has to return. The count shows that the refused start ran
// nothing.
void expect_rejected(TASKTHREADS* o) {
  std::atomic<int> n{0};
  EXPECT_EQ(TASKTHREADS_dispara(o, returns_at_once, intptr_t(&n), 0, 0), 3);
  TASKTHREADS_escalador(o);
  EXPECT_EQ(TASKTHREADS_manda_terminar(o), 3);
  EXPECT_EQ(TASKTHREADS_espera_terminar(o), 3);
  EXPECT_EQ(TASKTHREADS_destaca(o), 3);
  EXPECT_EQ(TASKTHREADS_ident(o), 0);
  EXPECT_EQ(TASKTHREADS_destroi(o), 0);
  EXPECT_EQ(n, 0);
}

// AddressSanitizer poisons freed memory; other builds cannot tell.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCanTellFreed = true;
// Asks about the address without reading the memory behind it, so it can be called on a stale
// pointer.
bool freed(const void* p) { return __asan_address_is_poisoned(p) != 0; }
#else
constexpr bool kCanTellFreed = false;
// False here means unknown, so checks that expect true are made only when kCanTellFreed is set.
bool freed(const void*) { return false; }
#endif

TEST(ThreadObject, DetachedObjectsFreeThemselvesAndStalePointersAreRejected) {
  // Threads that end at once race their own start; each object must still
  // be freed exactly once and then be rejected.
  std::atomic<int> n{0};
  std::vector<TASKTHREADS*> objs;
  for (int i = 0; i < 100; ++i) {
    TASKTHREADS* o = TASKTHREADS_cria();
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(TASKTHREADS_dispara(o, returns_at_once, intptr_t(&n), 0, TASKTHREADS_FLAG_DESTACADO),
              0);
    // The object may already have freed itself by now. The pointer is kept just as a value to hand
    // to the library later.
    objs.push_back(o);
  }
  // Counts functions that ran, not objects that were freed; the loop below therefore waits for
  // each object separately.
  ASSERT_TRUE(eventually([&] { return n == 100; }));
  for (TASKTHREADS* o : objs) {
    ASSERT_TRUE(eventually([&] { return TASKTHREADS_espera_terminar(o) == 3; }));
    if (kCanTellFreed) {
      EXPECT_TRUE(freed(o));
    }
    expect_rejected(o);
  }

  // Detached after the start.
  Gate g;
  TASKTHREADS* o = TASKTHREADS_cria();
  ASSERT_EQ(TASKTHREADS_dispara(o, gated, intptr_t(&g), 0, 0), 0);
  EXPECT_EQ(TASKTHREADS_destaca(o), 0);
  // Reading the state of a detached object is possible here because the closed gate keeps its
  // thread, and so the object, alive.
  EXPECT_EQ(state_of(o) & kDetached, kDetached);
  EXPECT_EQ(TASKTHREADS_espera_terminar(o), 2);
  g.open = true;
  ASSERT_TRUE(eventually([&] { return TASKTHREADS_espera_terminar(o) == 3; }));
  expect_rejected(o);

  // Destroyed.
  TASKTHREADS* d = TASKTHREADS_cria();
  // No thread was started, so the memory is expected to be given back before the call returns.
  EXPECT_EQ(TASKTHREADS_destroi(d), 0);
  if (kCanTellFreed) {
    EXPECT_TRUE(freed(d));
  }
  expect_rejected(d);
  expect_rejected(nullptr);
}

TEST(ThreadObject, DestroyingARunningObjectLetsItFreeItself) {
  Gate g;
  TASKTHREADS* o = TASKTHREADS_cria();
  ASSERT_EQ(TASKTHREADS_dispara(o, gated, intptr_t(&g), 0, 0), 0);
  ASSERT_TRUE(eventually([&] { return g.starts == 1; }));
  // Returns while the gate is closed, so it does not wait for the thread. From here on the object
  // is rejected although its memory is still in use.
  EXPECT_EQ(TASKTHREADS_destroi(o), 0);
  expect_rejected(o);
  if (kCanTellFreed) {
    EXPECT_FALSE(freed(o)) << "still in use by its thread";
  }
  g.open = true;
  if (kCanTellFreed) {
    EXPECT_TRUE(eventually([&] { return freed(o); }));
  }
  // The object already answers 3, so it cannot tell when the thread is done. The gate's own
  // counter does, and it keeps this stack frame alive until then.
  EXPECT_TRUE(eventually([&] { return g.left == 1; }));
}

// Kept in a global because both arguments are under test and cannot carry a pointer to the
// results. Read after the join.
struct ArgsSeen {
  std::atomic<intptr_t> a1{0}, a2{0};
  std::atomic<TASKTHREADS*> self{nullptr};
  std::atomic<int> tid{0};
  std::atomic<int> ident_inside{0};
};
ArgsSeen g_seen;

int VR_STDCALL record_args(TASKTHREADS* self, intptr_t a1, intptr_t a2) {
  g_seen.self = self;
  g_seen.a1 = a1;
  g_seen.a2 = a2;
  g_seen.ident_inside = TASKTHREADS_ident(self);
  g_seen.tid = static_cast<int>(gettid());
  return 0;
}

TEST(ThreadObject, ArgumentsAndIdent) {
  auto s = std::make_unique<std::string>("sessenta e quatro bits");
  auto v = std::make_unique<std::vector<int>>(1000, 7);
  const intptr_t a1 = reinterpret_cast<intptr_t>(s.get());
  const intptr_t a2 = reinterpret_cast<intptr_t>(v.get());
  // Does not fit in 32 bits: cut to an int it would arrive as 0x76543210. Its negative checks that
  // the sign survives as well.
  const intptr_t wide = static_cast<intptr_t>(0x7EDCBA9876543210LL);
  for (const auto& [x, y] : {std::pair{a1, a2}, std::pair{wide, -wide}}) {
    TASKTHREADS* o = TASKTHREADS_cria();
    ASSERT_EQ(TASKTHREADS_dispara(o, record_args, x, y, 0), 0);
    const int id = TASKTHREADS_ident(o);  // known as soon as dispara returns
    // Must come before the comparisons, as the thread may not have stored its values when dispara
    // returns.
    EXPECT_EQ(TASKTHREADS_espera_terminar(o), 0);
    EXPECT_EQ(g_seen.self.load(), o);
    EXPECT_EQ(g_seen.a1, x);
    EXPECT_EQ(g_seen.a2, y);
    EXPECT_EQ(g_seen.tid, id);
    EXPECT_EQ(g_seen.ident_inside, id);
    EXPECT_NE(id, static_cast<int>(gettid()));
    EXPECT_EQ(TASKTHREADS_ident(o), id);
    TASKTHREADS_destroi(o);
  }
  EXPECT_EQ(*reinterpret_cast<std::string*>(a1), "sessenta e quatro bits");
}

TEST(ThreadObject, NullFunctionIsAFailure) {
  TASKTHREADS* o = TASKTHREADS_cria();
  // Refused before anything changes: the state stays 0 and the object can still be destroyed.
  EXPECT_EQ(TASKTHREADS_dispara(o, nullptr, 0, 0, 0), 2);
  EXPECT_EQ(state_of(o), 0u);
  TASKTHREADS_destroi(o);
}

TEST(Stamps, WriteClearAndCheck) {
  // The middle word is a canary: stamping the first word must not spill into it.
  uint32_t rec[3] = {0, 0xDEADBEEF, 0};
  EXPECT_EQ(TASKTHREADS_consistente(&rec[0]), 0);
  EXPECT_EQ(TASKTHREADS_carimba(&rec[0]), TASKTHREADS_CARIMBO_ABRE);
  EXPECT_EQ(rec[0], 0x54534B4Fu);
  EXPECT_EQ(rec[1], 0xDEADBEEFu);
  EXPECT_EQ(TASKTHREADS_consistente(&rec[0]), 1);
  rec[2] = TASKTHREADS_CARIMBO_FECHA;
  EXPECT_EQ(TASKTHREADS_consistente(&rec[2]), 0) << "only the opening marker counts";
  TASKTHREADS_tira_carimbo(&rec[0]);
  EXPECT_EQ(rec[0], 0u);
  EXPECT_EQ(TASKTHREADS_consistente(&rec[0]), 0);
  EXPECT_EQ(TASKTHREADS_consistente(nullptr), 0);
  // Null is accepted: the marker is returned as usual and nothing is written.
  EXPECT_EQ(TASKTHREADS_carimba(nullptr), TASKTHREADS_CARIMBO_ABRE);
  TASKTHREADS_tira_carimbo(nullptr);

  // A thread object carries both markers while valid.
  TASKTHREADS* o = TASKTHREADS_cria();
  EXPECT_EQ(TASKTHREADS_consistente(&o->carimbo_abre), 1);
  EXPECT_EQ(o->carimbo_fecha, TASKTHREADS_CARIMBO_FECHA);
  TASKTHREADS_destroi(o);
}

TEST(Mutexes, ZeroedRecordsWorkWithoutInitialisation) {
  static_assert(sizeof(VMUTEX) == VMUTEX_TAMANHO);
  static_assert(sizeof(VCONDIC) == VCONDIC_TAMANHO);
  const pthread_mutex_t init_m = PTHREAD_MUTEX_INITIALIZER;
  const pthread_cond_t init_c = PTHREAD_COND_INITIALIZER;
  const VCONDIC zero{};
  // Compares every byte, so a zeroed record equals a statically initialised one on this platform.
  // That is what lets callers skip the init calls.
  EXPECT_EQ(std::memcmp(&init_m, &zero.mutex, sizeof init_m), 0);
  EXPECT_EQ(std::memcmp(&init_c, &zero.cond, sizeof init_c), 0);

  VMUTEX m{};
  EXPECT_EQ(VMUTEX_ptr_mutex(&m), &m);
  EXPECT_EQ(VMUTEX_requisita(&m), 0);
  EXPECT_TRUE(held_elsewhere(&m));
  EXPECT_EQ(VMUTEX_libera(&m), 0);
  EXPECT_FALSE(held_elsewhere(&m));
  EXPECT_EQ(VMUTEX_destroi(&m), 0);
  // Initialising after a destroy must give a usable mutex again.
  EXPECT_EQ(VMUTEX_inicializa(&m), 0);
  EXPECT_EQ(VMUTEX_requisita(&m), 0);
  EXPECT_EQ(VMUTEX_libera(&m), 0);
  EXPECT_EQ(VMUTEX_destroi(&m), 0);

  VCONDIC c{};
  EXPECT_EQ(VCONDIC_ptr_zmutex(&c), &c.mutex);
  // The mutex is the first member, so a pointer to the pair and one to its mutex have the same
  // address.
  EXPECT_EQ(static_cast<void*>(VCONDIC_ptr_zmutex(&c)), static_cast<void*>(&c));
  EXPECT_EQ(VCONDIC_ptr_mutex(&c), &c.mutex);
  EXPECT_EQ(VCONDIC_ptr_cond(&c), &c.cond);
  // A zeroed pair is woken by another thread within a timed wait.
  std::atomic<bool> stop{false};
  std::thread signaller([&] {
    // Repeats because a condition keeps no memory of signals: one sent before the main thread
    // waits would be lost.
    while (!stop) {
      VCONDIC_requisita(&c);
      VCONDIC_sinaliza_e_libera(&c);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_EQ(VCONDIC_req_espera_tempo(&c, 5000), 0);
  // The wait returned with the mutex held. It must be released before the join, or the signaller
  // could block on it forever.
  VCONDIC_libera(&c);
  stop = true;
  signaller.join();
  EXPECT_EQ(VCONDIC_destroi(&c), 0);
  EXPECT_EQ(VCONDIC_inicializa(&c), 0);
  EXPECT_EQ(VCONDIC_destroi(&c), 0);

  EXPECT_EQ(VMUTEX_requisita(nullptr), EINVAL);
  EXPECT_EQ(VCONDIC_requisita(nullptr), EINVAL);
  EXPECT_EQ(VCONDIC_req_espera_tempo(nullptr, 1), 2);
}

TEST(Conditions, EveryWaitReturnsWithTheMutexHeld) {
  struct Case {
    const char* name;
    bool signal;  // a second thread keeps signalling (and sets the flags)
    std::function<int(VCONDIC*, int*)> wait;
    int want;
  };
  // A result of 0 means woken or satisfied, 1 means timed out. The null predicate wants 1 although
  // signals keep coming: with nothing to become true, the wait runs its full 50 ms.
  const Case cases[] = {
      {"req_espera", true, [](VCONDIC* c, int*) { return VCONDIC_req_espera(c); }, 0},
      {"req_espera_cond", true, [](VCONDIC* c, int* f) { return VCONDIC_req_espera_cond(c, f); },
       0},
      {"req_espera_tempo woken", true,
       [](VCONDIC* c, int*) { return VCONDIC_req_espera_tempo(c, 10000); }, 0},
      {"req_espera_tempo timed out", false,
       [](VCONDIC* c, int*) { return VCONDIC_req_espera_tempo(c, 30); }, 1},
      {"req_espera_cond_tempo predicate", true,
       [](VCONDIC* c, int*) { return VCONDIC_req_espera_cond_tempo(c, 10000, predicate); }, 0},
      {"req_espera_cond_tempo predicate never true", false,
       [](VCONDIC* c, int*) { return VCONDIC_req_espera_cond_tempo(c, 30, predicate); }, 1},
      {"req_espera_cond_tempo null predicate", true,
       [](VCONDIC* c, int*) { return VCONDIC_req_espera_cond_tempo(c, 50, nullptr); }, 1},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    VCONDIC c{};
    int flag = 0;
    g_predicate = 0;
    std::atomic<bool> stop{false};
    std::thread signaller;
    if (cs.signal) {
      signaller = std::thread([&] {
        // Odd rounds signal and even ones just release. Rounds 1 and 3 wake waiters while the flag
        // is still 0, so conditional waits must go back to waiting; round 5 sets both values and
        // signals under the same lock.
        for (int i = 0; !stop; ++i) {
          VCONDIC_requisita(&c);
          if (i == 5) {
            flag = 1;
            g_predicate = 1;
          }
          VCONDIC_if_sinaliza_e_libera(&c, i % 2);
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
    }
    const int r = cs.wait(&c, &flag);
    EXPECT_EQ(r, cs.want);
    EXPECT_TRUE(held_elsewhere(VCONDIC_ptr_mutex(&c)));
    if (cs.name == std::string("req_espera_cond")) {
      // The flag is a plain int, readable here because the wait returned with the mutex held.
      EXPECT_EQ(flag, 1);
    }
    // Has to precede the join, since the signaller needs the mutex to finish its round and see
    // stop.
    VCONDIC_libera(&c);
    stop = true;
    if (signaller.joinable()) signaller.join();
  }
  g_predicate = 0;
}

TEST(Conditions, TimedWaitLastsItsTime) {
  VCONDIC c{};
  for (const int ms : {1, 100, 250}) {
    const auto t0 = Clock::now();
    EXPECT_EQ(VCONDIC_req_espera_tempo(&c, ms), 1);
    const int64_t took = elapsed_ms(t0);
    // For 100 ms the accepted range is 99 to 599: one less for truncation, the rest for a busy
    // machine.
    EXPECT_GE(took, ms - 1);
    EXPECT_LT(took, ms + 500);
    VCONDIC_libera(&c);
    const auto t1 = Clock::now();
    EXPECT_EQ(VCONDIC_req_espera_cond_tempo(&c, ms, predicate), 1);
    EXPECT_GE(elapsed_ms(t1), ms - 1);
    VCONDIC_libera(&c);
  }
  EXPECT_EQ(VCONDIC_req_espera_tempo(&c, -5), 1) << "a negative time is no time";
  VCONDIC_libera(&c);
}

// Bounded stress: threads take turns on a shared counter under one pair,
// while the main thread starts, joins and detaches objects.
constexpr int kWorkers = 4;
constexpr int kRounds = 200;
struct Shared {
  VCONDIC c{};
  int64_t counter = 0;
  // Worker 0 gets the 1 and the others 0, so exactly one worker may go first. These flags and the
  // counter are plain because the pair's mutex guards them; done is polled without it and is
  // atomic.
  int turn[kWorkers] = {1};
  std::atomic<int> done{0};
};

int VR_STDCALL ping_pong(TASKTHREADS* self, intptr_t shared, intptr_t me) {
  auto* s = reinterpret_cast<Shared*>(shared);
  for (int r = 0; r < kRounds; ++r) {
    // Returns with the mutex held once this worker's flag is set, so the lines up to the release
    // form one critical section.
    VCONDIC_req_espera_cond(&s->c, &s->turn[me]);
    s->turn[me] = 0;
    s->counter++;
    // Passes the turn round the ring: with four workers, worker 3 hands it to (3 + 1) % 4 = 0.
    s->turn[(me + 1) % kWorkers] = 1;
    VCONDIC_sinaliza_e_libera(&s->c);
    // Called after the release, so other workers are not held up by it.
    TASKTHREADS_escalador(self);
  }
  // The last access to the shared record, which the main thread relies on before letting it go.
  s->done++;
  return 0;
}

TEST(Stress, StartsJoinsDetachesAndSignals) {
  const auto t0 = Clock::now();
  for (int batch = 0; batch < 10 && elapsed_ms(t0) < 30000; ++batch) {
    Shared s;
    std::vector<TASKTHREADS*> joinable;
    for (int w = 0; w < kWorkers; ++w) {
      TASKTHREADS* o = TASKTHREADS_cria();
      ASSERT_NE(o, nullptr);
      // Batch 0 detaches workers 1 and 3, batch 1 workers 0 and 2, so each batch mixes two of each
      // kind.
      const bool detach = (w + batch) % 2 == 1;
      ASSERT_EQ(TASKTHREADS_dispara(o, ping_pong, intptr_t(&s), w,
                                    detach ? TASKTHREADS_FLAG_DESTACADO : 0),
                0);
      if (!detach) joinable.push_back(o);
    }
    // Joining starts after all workers are running. Each needs the others to pass the turn, so
    // joining inside the start loop would hang on worker 0.
    for (TASKTHREADS* o : joinable) {
      EXPECT_EQ(TASKTHREADS_espera_terminar(o), 0);
      EXPECT_EQ(TASKTHREADS_destroi(o), 0);
    }
    // Detached workers cannot be joined, so the count tells when none uses s any more. It has to
    // be reached before s leaves scope at the end of the batch.
    ASSERT_TRUE(eventually([&] { return s.done == kWorkers; }, 60000));
    // 4 workers times 200 rounds gives 800; a lower value would mean that two increments
    // overlapped.
    EXPECT_EQ(s.counter, int64_t(kWorkers) * kRounds);
  }
}

}  // namespace
