// Listening: the acceptor thread, the one-at-a-time cell, functions run on
// a connection before the caller gets it, handler slots, aborting, and the
// lifetime of everything the threads share with a control.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tcppoll_helpers.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/testing_net.hpp"
#include "vorn/testing/support.hpp"
#include "vorn/testing/tcp.hpp"

namespace {

using namespace tcptest;
namespace vt = vorn::testing;
namespace pt = vorn::plat::testing;

class TcpPollListen : public vt::TempWorkDir {
 protected:
  void SetUp() override {
    vt::TempWorkDir::SetUp();
    pt::restart_deadline_clock();
  }
  // Listens on 127.0.0.1 on a free port.
  int listen_on(TCPPOLL_CTRL* c, int seconds = 0, int slots = 0, TCPPOLL_FUNCAO h = nullptr,
                intptr_t a1 = 0) {
    TCPPOLL_ENDERECO any = loopback(0);
    for (int i = 0; i < 5; ++i) {
      const int port = vt::free_port();
      const int r = TCPPOLL_dispara_srv_listen(c, &any, port, seconds, slots, h, a1, 0);
      if (r == 0) return port;
    }
    return 0;
  }
};

// True when the peer closed the connection (EOF or reset) within the time.
bool sees_close(int fd, int timeout_ms = 5000) {
  const auto t0 = Clock::now();
  char buf[256];
  while (elapsed_ms(t0) < timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
    if (n < 0) return false;
  }
  return false;
}

// Collects one connection through the plain poll.
int collect(TCPPOLL_CTRL* lst, TCPPOLL_CTRL* out) {
  return poll_until([&] { return TCPPOLL_ve_se_listen_acabou(lst, out); });
}

TEST_F(TcpPollListen, PortInUseAndNoSocket) {
  Ctrl a;
  const int port = listen_on(a);
  ASSERT_GT(port, 0);
  Ctrl b;
  TCPPOLL_ENDERECO any = loopback(0);
  EXPECT_EQ(TCPPOLL_dispara_listen(b, &any, port, 0), 2);
  EXPECT_GE(b.sock(), 0);  // the socket stays after a failed bind
  Ctrl none, out;
  EXPECT_EQ(TCPPOLL_ve_se_listen_acabou(none, out), 2);
}

TEST_F(TcpPollListen, ConnectionsAreCollectedOneAtATime) {
  Ctrl lst;
  const int port = listen_on(lst);
  ASSERT_GT(port, 0);
  std::vector<int> clients;
  for (int i = 0; i < 3; ++i) {
    const int fd = vt::connect_loopback(port);
    ASSERT_GE(fd, 0);
    clients.push_back(fd);
  }
  std::set<int> got;
  std::vector<std::unique_ptr<Ctrl>> outs;
  for (int i = 0; i < 3; ++i) {
    outs.push_back(std::make_unique<Ctrl>());
    Ctrl& out = *outs.back();
    ASSERT_EQ(collect(lst, out), 1) << i;
    EXPECT_TRUE(got.insert(out.sock()).second);
    EXPECT_NE(fcntl(out.sock(), F_GETFL) & O_NONBLOCK, 0);  // made non-blocking
    EXPECT_NE(sock_option(out.sock(), SOL_SOCKET, SO_KEEPALIVE), 0);
    TCPPOLL_ENDERECO peer{};
    TCPPOLL_pega_outrolado(out, &peer);
    char text[64];
    EXPECT_STREQ(TCPPOLL_descreve_apenas_ip(text, &peer), "127.0.0.1");
    // Each collected connection is one of the clients.
    const std::string word = "n" + std::to_string(i);
    ASSERT_TRUE(send_all(out, word));
    bool found = false;
    for (int fd : clients) {
      const std::string r = vt::read_fd(fd, 16, 50);
      if (r == word) found = true;
    }
    EXPECT_TRUE(found) << word;
  }
  Ctrl more;
  EXPECT_EQ(TCPPOLL_ve_se_listen_acabou(lst, more), 0);
  for (int fd : clients) ::close(fd);
}

TEST_F(TcpPollListen, ListenDeadline) {
  pt::VirtualClock vc;
  Ctrl lst;
  ASSERT_GT(listen_on(lst, 2), 0);
  Ctrl out;
  EXPECT_EQ(TCPPOLL_ve_se_listen_acabou(lst, out), 0);
  pt::advance_ms(2000);
  EXPECT_EQ(TCPPOLL_ve_se_listen_acabou(lst, out), 3);
  EXPECT_GE(lst.sock(), 0);
}

std::atomic<int> g_greeted{0};

int VR_CDECL greet(void*, void* ctrl, intptr_t, intptr_t) {
  auto* c = static_cast<TCPPOLL_CTRL*>(ctrl);
  send_all(c, "HELLO\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  g_greeted.fetch_add(1);
  return 0;
}

// The client hears the greeting before the caller has the connection.
TEST_F(TcpPollListen, FunctionWorksOnTheConnectionFirst) {
  g_greeted = 0;
  Ctrl lst;
  const int port = listen_on(lst);
  ASSERT_GT(port, 0);
  std::vector<std::unique_ptr<vt::PeerProcess>> clients;
  for (int i = 0; i < 2; ++i)
    clients.push_back(std::make_unique<vt::PeerProcess>(
        std::vector<std::string>{"/usr/bin/ncat", "--recv-only", "127.0.0.1", std::to_string(port)},
        true));
  std::set<int> socks;
  const auto t0 = Clock::now();
  while (socks.size() < 2 && elapsed_ms(t0) < 10000) {
    auto out = std::make_unique<Ctrl>();
    const int r = TCPPOLL_ve_listen_acabou_mt(lst, *out, 0, greet, 0, 0);
    if (r == 1) {
      // Only after its function returned.
      EXPECT_GE(g_greeted.load(), static_cast<int>(socks.size()) + 1);
      EXPECT_TRUE(socks.insert(out->sock()).second);
      ASSERT_TRUE(send_all(*out, "BYE\n"));
      ASSERT_EQ(TCPPOLL_dispara_desconexao(*out, 3), 0);
      poll_until([&] { return TCPPOLL_ve_se_desconectou(*out); });
    } else {
      ASSERT_EQ(r, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  EXPECT_EQ(socks.size(), 2u);
  for (auto& p : clients) {
    EXPECT_EQ(p->read_line(5000), "HELLO");
    EXPECT_EQ(p->read_line(5000), "BYE");
    EXPECT_EQ(p->wait_exit(5000), 0);
  }
}

std::atomic<int> g_calls{0};
std::atomic<void*> g_last_thread{nullptr};

int VR_CDECL note_thread(void* thread, void*, intptr_t, intptr_t) {
  g_last_thread = thread;
  g_calls.fetch_add(1);
  return 0;
}

// Without a thread the function runs on the polling thread (thread object
// null) and the connection is collected at once.
TEST_F(TcpPollListen, FunctionRunsOnThePollingThreadWhenNoThreadCanBeMade) {
  g_calls = 0;
  Ctrl lst;
  const int port = listen_on(lst);
  ASSERT_GT(port, 0);
  const int a = vt::connect_loopback(port);
  Ctrl first;
  ASSERT_EQ(
      poll_until([&] { return TCPPOLL_ve_listen_acabou_mt(lst, first, 0, note_thread, 0, 0); }), 1);
  EXPECT_NE(g_last_thread.load(), nullptr);
  const int b = vt::connect_loopback(port);
  Ctrl second;
  // Wait until the acceptor has put the connection into the cell.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int r;
  {
    pt::FailAllocation f(1);  // the thread object
    r = TCPPOLL_ve_listen_acabou_mt(lst, second, 0, note_thread, 0, 0);
  }
  EXPECT_EQ(r, 1);
  EXPECT_EQ(g_last_thread.load(), nullptr);
  EXPECT_EQ(g_calls.load(), 2);
  EXPECT_GE(second.sock(), 0);
  ::close(a);
  ::close(b);
}

int VR_CDECL own(void*, void* ctrl, intptr_t, intptr_t) {
  auto* c = static_cast<TCPPOLL_CTRL*>(ctrl);
  send_all(c, "MINE\n");
  TCPPOLL_dispara_desconexao(c, 3);
  poll_until([&] { return TCPPOLL_ve_se_desconectou(c); });
  g_greeted.fetch_add(1);
  return 0;
}

TEST_F(TcpPollListen, FunctionThatOwnsTheConnection) {
  g_greeted = 0;
  Ctrl lst;
  const int port = listen_on(lst);
  ASSERT_GT(port, 0);
  const int fd = vt::connect_loopback(port);
  ASSERT_GE(fd, 0);
  Ctrl out;
  const auto t0 = Clock::now();
  while (g_greeted.load() == 0 && elapsed_ms(t0) < 10000) {
    ASSERT_EQ(TCPPOLL_ve_listen_acabou_mt(lst, out, TCPPOLL_FLAG_FUNCAO_DONA, own, 0, 0), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(vt::read_fd(fd, 5, 5000), "MINE\n");
  EXPECT_TRUE(sees_close(fd));
  EXPECT_EQ(TCPPOLL_ve_listen_acabou_mt(lst, out, TCPPOLL_FLAG_FUNCAO_DONA, own, 0, 0), 0);
  EXPECT_EQ(TCPPOLL_ve_se_listen_acabou(lst, out), 0);
  EXPECT_EQ(out.sock(), -1);
  // Without a function the owning form does nothing.
  EXPECT_EQ(TCPPOLL_ve_listen_acabou_mt(lst, out, TCPPOLL_FLAG_FUNCAO_DONA, nullptr, 0, 0), 0);
  ::close(fd);
}

struct HandlerState {
  std::atomic<int> started{0};
  std::atomic<bool> release{false};
  std::atomic<int> ended{0};
  std::mutex m;
  std::set<void*> threads;
};

int VR_CDECL serve(void* thread, void* ctrl, intptr_t a1, intptr_t) {
  auto* st = reinterpret_cast<HandlerState*>(a1);
  {
    std::lock_guard<std::mutex> lk(st->m);
    st->threads.insert(thread);
  }
  const int n = st->started.fetch_add(1) + 1;
  send_all(static_cast<TCPPOLL_CTRL*>(ctrl), "H" + std::to_string(n) + "\n");
  while (!st->release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  st->ended.fetch_add(1);
  return 0;
}

TEST_F(TcpPollListen, HandlerSlotsAndTheConnectionTooMany) {
  HandlerState st;
  Ctrl lst;
  const int port = listen_on(lst, 0, 2, serve, reinterpret_cast<intptr_t>(&st));
  ASSERT_GT(port, 0);
  const int a = vt::connect_loopback(port);
  const int b = vt::connect_loopback(port);
  ASSERT_TRUE(eventually([&] { return st.started.load() == 2; }));
  std::string ha = vt::read_fd(a, 8, 5000, 50), hb = vt::read_fd(b, 8, 5000, 50);
  EXPECT_NE(ha, hb);
  EXPECT_EQ(ha.size(), 3u);
  EXPECT_EQ(st.threads.size(), 2u);  // each on a thread of its own
  // Both slots busy: the third is closed at once.
  const int c = vt::connect_loopback(port);
  EXPECT_TRUE(sees_close(c));
  // Handlers never reach the caller's polls.
  Ctrl out;
  EXPECT_EQ(TCPPOLL_ve_se_listen_acabou(lst, out), 0);
  st.release = true;
  // The slots free themselves; handler connections are closed after the handler.
  EXPECT_TRUE(sees_close(a));
  EXPECT_TRUE(sees_close(b));
  st.release = false;
  const int d = vt::connect_loopback(port);
  EXPECT_EQ(vt::read_fd(d, 8, 5000, 50), "H3\n");
  st.release = true;
  EXPECT_TRUE(eventually([&] { return st.ended.load() == 3; }));
  for (int fd : {a, b, c, d}) ::close(fd);
  lst.release();
}

int VR_CDECL big_reply(void*, void* ctrl, intptr_t, intptr_t) {
  send_all(static_cast<TCPPOLL_CTRL*>(ctrl), std::string(2 << 20, 'r'));
  return 0;
}

// A handler's last reply is not reset away when its connection is closed.
TEST_F(TcpPollListen, HandlerReplyArrivesWhole) {
  Ctrl lst;
  const int port = listen_on(lst, 0, 1, big_reply);
  ASSERT_GT(port, 0);
  const int fd = vt::connect_loopback(port);
  ASSERT_GE(fd, 0);
  // Reading starts late: the tail of the reply is still queued when the
  // handler returns and the library closes its connection.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::size_t total = 0;
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) break;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(total, std::size_t(2) << 20);
  ::close(fd);
}

TEST_F(TcpPollListen, AbortedListenFreesThePort) {
  Ctrl lst;
  const int port = listen_on(lst);
  ASSERT_GT(port, 0);
  EXPECT_EQ(TCPPOLL_dispara_aborlisten(lst, 1), 0);
  EXPECT_EQ(TCPPOLL_ve_se_aborlisten_acabou(lst), 1);
  EXPECT_EQ(lst.sock(), -1);
  Ctrl again;
  TCPPOLL_ENDERECO any = loopback(0);
  EXPECT_EQ(TCPPOLL_dispara_listen(again, &any, port, 0), 0);
  const int fd = vt::connect_loopback(port);
  Ctrl out;
  EXPECT_EQ(collect(again, out), 1);
  ::close(fd);
}

int VR_CDECL block_in_recv(void*, void* ctrl, intptr_t, intptr_t) {
  // The handler connection is blocking: recv waits until cancelled.
  char b;
  const int fd = *static_cast<int32_t*>(ctrl);
  ::recv(fd, &b, 1, 0);
  return 0;
}

int VR_CDECL wait_for_the_end(void*, void* ctrl, intptr_t, intptr_t) {
  // Polls its connection until it ends (encerra shuts it down).
  unsigned char b;
  while (TCPPOLL_recebe_um_byte(static_cast<TCPPOLL_CTRL*>(ctrl), &b) != 2) ::usleep(1000);
  return 0;
}

// encerra with every kind of thread still running, the control freed at
// once: nothing touches it afterwards.
TEST_F(TcpPollListen, EncerraWithThreadsRunningThenFree) {
  for (int round = 0; round < 100; ++round) {
    auto idle = std::make_unique<Ctrl>();  // an acceptor blocked in accept
    ASSERT_GT(listen_on(*idle), 0);
    auto handlers = std::make_unique<Ctrl>();
    const int hp = listen_on(*handlers, 0, 2, block_in_recv);
    ASSERT_GT(hp, 0);
    auto pending = std::make_unique<Ctrl>();
    const int pp = listen_on(*pending);
    ASSERT_GT(pp, 0);
    const int h1 = vt::connect_loopback(hp);
    const int p1 = vt::connect_loopback(pp);
    const int p2 = vt::connect_loopback(pp);  // left waiting in the cell
    Ctrl out;
    // The first poll may run before the acceptor has the connection.
    for (int i = 0; i < 20; ++i) {
      TCPPOLL_ve_listen_acabou_mt(*pending, out, 0, wait_for_the_end, 0, 0);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (round % 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    idle.reset();
    handlers.reset();
    pending.reset();
    for (int fd : {h1, p1, p2}) ::close(fd);
  }
}

}  // namespace
