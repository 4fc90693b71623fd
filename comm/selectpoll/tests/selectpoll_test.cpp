// select() sets over socket pairs and loopback connections.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "vorn/selectpoll.h"
#include "vorn/testing/tcp.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace vt = vorn::testing;

// Two connected stream sockets: a byte written to b makes a readable. Both close at the end of the
// scope, which the closed-descriptor test relies on.
struct Pair {
  int a = -1, b = -1;
  Pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, &a), 0); }
  ~Pair() {
    ::close(a);
    ::close(b);
  }
};

SELECTPOLL_CONJ fresh() {
  SELECTPOLL_CONJ t;
  // Filled with a nonzero pattern first, so a field that SELECTPOLL_zera failed to set would not
  // pass as zero by luck.
  std::memset(&t, 0x5A, sizeof t);
  SELECTPOLL_zera(&t);
  return t;
}

TEST(SelectPoll, SetsKeepDuplicatesAndIgnoreThe65th) {
  SELECTPOLL_UMCONJ s;
  SELECTPOLL_UMCONJ_zera(&s);
  EXPECT_EQ(s.maior, -1);
  EXPECT_EQ(s.contagem, 0u);
  SELECTPOLL_UMCONJ_inclui(&s, 7);
  SELECTPOLL_UMCONJ_inclui(&s, 7);
  EXPECT_EQ(s.contagem, 2u);
  // Two entries are taken by the 7s, so 62 of these 70 fit: the last one stored is 100 + 61 at
  // index 63, while the highest goes on to 100 + 69.
  for (int i = 0; i < 70; ++i) SELECTPOLL_UMCONJ_inclui(&s, 100 + i);
  EXPECT_EQ(s.contagem, 64u);
  EXPECT_EQ(s.sockets[63], 100 + 61);
  EXPECT_EQ(s.maior, 169);  // the highest still rises
  SELECTPOLL_UMCONJ_inclui(&s, -3);
  EXPECT_EQ(s.contagem, 64u);
}

TEST(SelectPoll, WaitsWithoutLimitUntilReady) {
  Pair p;
  SELECTPOLL_CONJ t = fresh();
  SELECTPOLL_input_inclui(&t, p.a);
  std::thread writer([&] {
    // The write comes well after the wait starts; the lower bound of 100 ms below leaves slack for
    // the thread's start.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_EQ(::write(p.b, "x", 1), 1);
  });
  const auto t0 = Clock::now();
  EXPECT_EQ(SELECTPOLL_selecionou(&t, -1, 0), 1);
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(), 100);
  writer.join();
  EXPECT_EQ(SELECTPOLL_input_pendente(&t, p.a), 1);
  // The wait stored 1 and the one hit took it back to 0.
  EXPECT_EQ(t.pendentes, 0);
}

TEST(SelectPoll, TimesOutWithNothingReady) {
  Pair p;
  SELECTPOLL_CONJ t = fresh();
  SELECTPOLL_input_inclui(&t, p.a);
  const auto t0 = Clock::now();
  EXPECT_EQ(SELECTPOLL_selecionou(&t, 0, 50000), 0);
  // The wait is 50 ms; 45 allows for rounding.
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(), 45);
  EXPECT_EQ(t.leitura.contagem, 0u);  // rewritten to its ready members
  EXPECT_EQ(SELECTPOLL_input_pendente(&t, p.a), 0);
}

TEST(SelectPoll, OnlyTheFilledSetTakesPart) {
  Pair p;
  SELECTPOLL_CONJ t = fresh();
  SELECTPOLL_output_inclui(&t, p.a);
  ASSERT_EQ(::write(p.b, "x", 1), 1);  // readable too, but not asked
  EXPECT_EQ(SELECTPOLL_selecionou(&t, 1, 0), 1);
  // Flags 7 ask all three sets, yet only the write bit returns, because the read set never held
  // the socket.
  EXPECT_EQ(SELECTPOLL_pendente(&t, p.a, 7), SELECTPOLL_ESCRITA);
  EXPECT_EQ(t.leitura.contagem, 0u);
  EXPECT_EQ(t.erro.contagem, 0u);
  // Nothing at all to wait on: 0 at once.
  SELECTPOLL_CONJ none = fresh();
  // Negative seconds mean no limit, so this would hang if the empty triple were really waited on.
  EXPECT_EQ(SELECTPOLL_selecionou(&none, -1, 0), 0);
}

TEST(SelectPoll, PendingBitsLowerTheCountOnce) {
  Pair p;
  SELECTPOLL_CONJ t = fresh();
  SELECTPOLL_inclui(&t, p.a, 7);
  ASSERT_EQ(::write(p.b, "x", 1), 1);
  // One socket gives two ready pairs; without out-of-band data the error set adds none.
  EXPECT_EQ(SELECTPOLL_selecionou(&t, 1, 0), 2);  // read and write
  EXPECT_EQ(SELECTPOLL_pendente(&t, p.a, 3), 3);
  EXPECT_EQ(t.pendentes, 1);
  // The other end was never included, so there is no hit and the count stays at 1.
  EXPECT_EQ(SELECTPOLL_pendente(&t, p.b, 7), 0);
  EXPECT_EQ(t.pendentes, 1);
  SELECTPOLL_zera(&t);
  EXPECT_EQ(t.pendentes, 0);
  for (int fd : {p.a, p.b}) {
    EXPECT_EQ(SELECTPOLL_UMCONJ_pendente(&t.leitura, fd), 0);
    EXPECT_EQ(SELECTPOLL_UMCONJ_pendente(&t.escrita, fd), 0);
    EXPECT_EQ(SELECTPOLL_pendente(&t, fd, 7), 0);
  }
}

TEST(SelectPoll, OutOfBandDataMakesTheErrorSetReady) {
  vt::SilentListener lst;
  const int c = vt::connect_loopback(lst.port());
  ASSERT_GE(c, 0);
  const int s = ::accept4(lst.fd(), nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(s, 0);
  SELECTPOLL_CONJ t = fresh();
  SELECTPOLL_error_inclui(&t, s);
  EXPECT_EQ(SELECTPOLL_selecionou(&t, 0, 10000), 0);
  // The timed-out wait rewrote the error set to its ready members, here none, so the socket has to
  // be included again.
  SELECTPOLL_error_inclui(&t, s);
  // Out-of-band data is what select reports as an exceptional condition; an ordinary byte would
  // only make the socket readable.
  ASSERT_EQ(::send(c, "!", 1, MSG_OOB), 1);
  EXPECT_EQ(SELECTPOLL_selecionou(&t, 2, 0), 1);
  EXPECT_EQ(SELECTPOLL_error_pendente(&t, s), 1);
  ::close(s);
  ::close(c);
}

TEST(SelectPoll, HighDescriptorsWork) {
  rlimit rl{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &rl), 0);
  // Descriptor 2000 needs a soft limit above it; 2100 leaves a margin. The raise goes to 4096 or
  // the hard limit, whichever is lower, and the test is skipped where that is not enough.
  if (rl.rlim_cur < 2100) {
    rlimit up = rl;
    up.rlim_cur = rl.rlim_max < 4096 ? rl.rlim_max : 4096;
    if (up.rlim_cur < 2100 || setrlimit(RLIMIT_NOFILE, &up) != 0)
      GTEST_SKIP() << "cannot raise RLIMIT_NOFILE";
  }
  Pair p;
  // 2000 now names the same socket as p.a, so the byte written to p.b makes it readable. It lies
  // above the 1024 descriptors an fd_set holds.
  ASSERT_EQ(dup2(p.a, 2000), 2000);
  ASSERT_EQ(::write(p.b, "x", 1), 1);
  SELECTPOLL_CONJ t = fresh();
  SELECTPOLL_input_inclui(&t, 2000);
  EXPECT_EQ(SELECTPOLL_selecionou(&t, 1, 0), 1);
  EXPECT_EQ(SELECTPOLL_input_pendente(&t, 2000), 1);
  ::close(2000);
}

TEST(SelectPoll, ClosedDescriptorFailsTheWait) {
  int fd;
  {
    Pair p;
    fd = p.a;
  }
  SELECTPOLL_CONJ t = fresh();
  SELECTPOLL_input_inclui(&t, fd);
  EXPECT_EQ(SELECTPOLL_selecionou(&t, 0, 1000), 0);
  // The call returned 0 as a timeout would; only the count shows the failure.
  EXPECT_EQ(t.pendentes, -1);
}

TEST(SelectPoll, NullTripleAndNegativeSocketsChangeNothing) {
  SELECTPOLL_zera(nullptr);
  SELECTPOLL_inclui(nullptr, 3, 7);
  EXPECT_EQ(SELECTPOLL_selecionou(nullptr, 0, 0), 0);
  EXPECT_EQ(SELECTPOLL_pendente(nullptr, 3, 7), 0);
  EXPECT_EQ(SELECTPOLL_input_pendente(nullptr, 3), 0);
  SELECTPOLL_UMCONJ_zera(nullptr);
  SELECTPOLL_UMCONJ_inclui(nullptr, 1);
  EXPECT_EQ(SELECTPOLL_UMCONJ_pendente(nullptr, 1), 0);
  SELECTPOLL_CONJ t = fresh();
  const SELECTPOLL_CONJ before = t;
  SELECTPOLL_inclui(&t, -1, 7);
  SELECTPOLL_output_inclui(&t, -5);
  // Compares all 796 bytes, unused entries included, so a stray write anywhere in the triple
  // shows. The struct has only 4-byte fields and so no padding to upset the comparison.
  EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0);
  EXPECT_EQ(SELECTPOLL_pendente(&t, -1, 7), 0);
}

}  // namespace
