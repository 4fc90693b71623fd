// Addresses, connecting, data and disconnecting, against real peers on
// 127.0.0.1: socat processes, Python scripts and plain kernel sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tcppoll_helpers.hpp"
#include "vorn/plat/net.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/testing_net.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/testing/support.hpp"
#include "vorn/testing/tcp.hpp"

namespace {

using namespace tcptest;
namespace vt = vorn::testing;
namespace pt = vorn::plat::testing;

// Drives the polling calls on a control through a connection's life: a start call answers 0 once
// the step is under way, its matching check is repeated while it answers 0, and the final answer
// is then compared with the socket number kept in the control, where -1 means none. Data calls
// count differently: 0 is done, 1 is try again, 2 is no usable connection. Deadlines are tested
// either in real time or on a virtual clock that a test moves by hand. The fixture gives a test
// its working directory and restarts the deadline clock before the body runs.
class TcpPoll : public vt::TempWorkDir {
 protected:
  // Replaces the base SetUp, and gtest calls only this one, so the base version has to be called
  // by hand.
  void SetUp() override {
    vt::TempWorkDir::SetUp();
    pt::restart_deadline_clock();
  }
};

// Accepts the one connection waiting on a listener (blocking, 5 s at most).
int accept_one(int listen_fd) {
  // A timeout and a poll error both come back as -1, so callers check the descriptor before using
  // it. Once poll reports the listener readable, the accept below has a connection to take. The
  // caller owns the descriptor.
  pollfd p{listen_fd, POLLIN, 0};
  if (::poll(&p, 1, 5000) != 1) return -1;
  // Close-on-exec keeps programs started later by the tests from inheriting this end, which would
  // hold the connection open after the test closes it.
  return ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
}

// Linger switched on with a time of 0 makes close send a reset instead of the orderly end, and
// drops bytes not yet sent. A caller that needs its data to arrive must wait for the send queue to
// empty first.
void reset_close(int fd) {
  const linger lg{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  ::close(fd);
}

// Fills the path to a peer that does not read; the bytes the kernel took.
std::size_t fill_until_partial(TCPPOLL_CTRL* c) {
  // Sends 64 KiB blocks until one is not taken whole. The loop has a ceiling of 10000 blocks,
  // 655,360,000 bytes, so it ends even if the path never fills.
  const std::string chunk(65536, 'x');
  std::size_t total = 0;
  for (int i = 0; i < 10000; ++i) {
    int n = -1;
    const int r = TCPPOLL_envia_um_bloco(c, chunk.data(), static_cast<int>(chunk.size()), &n);
    EXPECT_NE(r, 2);
    if (r == 2) break;
    // Added before the test for 1, because a send that answers 1 may still have taken part of the
    // block. TxVazioFollowsTheSendQueue reads back exactly this total and would stop short or
    // block if the partial count were lost.
    total += static_cast<std::size_t>(n);
    if (r == 1) break;
  }
  return total;
}

// ---- addresses

TEST_F(TcpPoll, SizeCellsDescribeTheRecords) {
  EXPECT_EQ(*TCPPOLL_aponta_tam_ender(), 16);
  EXPECT_GT(*TCPPOLL_aponta_tam_ctrl(), 0);
  EXPECT_LE(*TCPPOLL_aponta_tam_ctrl(), TCPPOLL_TAM_CTRL_MAX);
  EXPECT_EQ(*TCPPOLL_aponta_contagem_limite(), 0);
}

TEST_F(TcpPoll, InetAddrAcceptsOnlyFourDecimalNumbers) {
  struct Case {
    const char* text;
    int result;
  } cases[] = {
      {"192.168.0.1", 0}, {"0.0.0.0", 0},   {"10.0.0.250", 0}, {"host", 6},
      {"1.2.3", 6},       {"256.1.1.1", 6}, {" 1.2.3.4", 6},   {"255.255.255.255", 6},
      {"1.2.3.4 ", 6},    {"", 6},          {"0x7f.0.0.1", 6},
  };
  for (const Case& k : cases) {
    TCPPOLL_ENDERECO a;
    std::memset(&a, 0xEE, sizeof a);
    EXPECT_EQ(TCPPOLL_inet_addr(&a, k.text, 9100), k.result) << k.text;
  }
  TCPPOLL_ENDERECO a;
  // The record starts full of 0xEE so that a byte the call leaves unwritten, the trailing eight
  // included, shows up in the comparison of all 16.
  std::memset(&a, 0xEE, sizeof a);
  ASSERT_EQ(TCPPOLL_inet_addr(&a, "192.168.0.1", 9100), 0);
  // Family 2 in the host's little-endian order, then the port in network order: 0x23 * 256 + 0x8C
  // = 8960 + 140 = 9100. The four address bytes follow as written, and the rest must be zero.
  const unsigned char want[16] = {2, 0, 0x23, 0x8C, 192, 168, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&a, want, 16), 0);
  EXPECT_EQ(TCPPOLL_extrai_port(&a), 9100);
  TCPPOLL_altera_port(&a, 80);
  EXPECT_EQ(TCPPOLL_extrai_port(&a), 80);
  EXPECT_EQ(TCPPOLL_inet_addr(&a, nullptr, 1), 6);
  EXPECT_EQ(TCPPOLL_inet_addr(nullptr, "1.2.3.4", 1), 6);
}

TEST_F(TcpPoll, SomaEmEnderecoWrapsTheLastNumberOnly) {
  struct Case {
    const char* from;
    int n;
    const char* to;
  } cases[] = {
      {"10.0.0.250", 10, "10.0.0.4"},
      {"10.0.0.1", 65535, "10.0.0.0"},  // 65535 mod 256 = 255
      {"10.0.0.1", 65536, "10.0.0.1"},  // taken as 16 bits: 0
      {"10.0.255.255", 1, "10.0.255.0"},
  };
  for (const Case& k : cases) {
    TCPPOLL_ENDERECO a = addr(k.from, 7);
    TCPPOLL_soma_em_endereco(&a, k.n);
    char text[64];
    EXPECT_STREQ(TCPPOLL_descreve_apenas_ip(text, &a), k.to) << k.from << " + " << k.n;
    EXPECT_EQ(TCPPOLL_extrai_port(&a), 7);
  }
}

TEST_F(TcpPoll, DescriptionsOfAddresses) {
  TCPPOLL_ENDERECO a = addr("192.168.0.1", 9100);
  char text[64];
  EXPECT_STREQ(TCPPOLL_descreve_apenas_ip(text, &a), "192.168.0.1");
  EXPECT_STREQ(TCPPOLL_descreve_endereco(text, &a), "192.168.0.1:9100");
  // With a family it does not handle, both descriptions give the family number in place of the
  // address, and the longer one leaves out the port.
  a.familia = 10;
  EXPECT_STREQ(TCPPOLL_descreve_apenas_ip(text, &a), "?(10)");
  EXPECT_STREQ(TCPPOLL_descreve_endereco(text, &a), "?(10)");
}

TEST_F(TcpPoll, NamesResolveToTheirFirstIpv4Address) {
  // Filled beforehand, so the empty text expected for the failed lookup can only come from the
  // call writing it.
  char text[64] = "junk";
  EXPECT_STREQ(TCPPOLL_inet_ntoa(text, "localhost"), "127.0.0.1");
  // Names under .invalid are reserved never to resolve, so this fails on any properly set up
  // machine.
  EXPECT_STREQ(TCPPOLL_inet_ntoa(text, "no-such-host.invalid"), "");
  // The local address is the one the host name resolves to.
  char host[100] = {};
  ASSERT_EQ(gethostname(host, sizeof host), 0);
  // Stays empty if the host name has no IPv4 address; the library is then expected to answer with
  // empty text too, so the test also holds on such a machine.
  std::string want;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* res = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &res) == 0 && res) {
    char ip[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr, ip, sizeof ip);
    want = ip;
    freeaddrinfo(res);
  }
  EXPECT_EQ(std::string(TCPPOLL_endereco_local(text)), want);
  EXPECT_EQ(TCPPOLL_resolve_nome("localhost", text, sizeof text), 5);
}

TEST_F(TcpPoll, NullArgumentsChangeNothing) {
  TCPPOLL_ENDERECO a = loopback(1);
  // A marker value: it must still be 77 at the end, which shows that the refused calls do not
  // write the count.
  int n = 77;
  unsigned char b = 0;
  EXPECT_EQ(TCPPOLL_inicializa(nullptr), 2);
  EXPECT_EQ(TCPPOLL_encerra(nullptr), 2);
  EXPECT_EQ(TCPPOLL_use_handle(nullptr, 3), 2);
  EXPECT_EQ(TCPPOLL_pega_outrolado(nullptr, &a), 2);
  EXPECT_EQ(TCPPOLL_dispara_conexao(nullptr, &a, 1, nullptr), 2);
  EXPECT_EQ(TCPPOLL_dispara_listen(nullptr, &a, 0, 1), 2);
  EXPECT_EQ(TCPPOLL_ve_se_conectou(nullptr), 2);
  EXPECT_EQ(TCPPOLL_ve_se_listen_acabou(nullptr, nullptr), 2);
  EXPECT_EQ(TCPPOLL_dispara_desconexao(nullptr, 1), 2);
  EXPECT_EQ(TCPPOLL_envia_um_byte(nullptr, 1), 2);
  EXPECT_EQ(TCPPOLL_envia_um_bloco(nullptr, "x", 1, &n), 2);
  EXPECT_EQ(TCPPOLL_recebe_um_byte(nullptr, &b), 2);
  EXPECT_EQ(TCPPOLL_recebe_um_bloco(nullptr, &b, 1, &n), 2);
  EXPECT_EQ(TCPPOLL_tx_vazio(nullptr), 2);
  Ctrl c;
  // With a valid control the missing address is what gets reported, as 6 instead of 2, and no
  // socket may be created on the way.
  EXPECT_EQ(TCPPOLL_dispara_conexao(c, nullptr, 1, nullptr), 6);
  EXPECT_EQ(TCPPOLL_dispara_listen(c, nullptr, 0, 1), 6);
  EXPECT_EQ(c.sock(), -1);
  // No socket: every data call and poll says so.
  EXPECT_EQ(TCPPOLL_ve_se_conectou(c), 2);
  // This call reports a missing or lost connection as 7, where the other calls around it use 2.
  EXPECT_EQ(TCPPOLL_continua_conectado(c), 7);
  EXPECT_EQ(TCPPOLL_envia_um_byte(c, 1), 2);
  EXPECT_EQ(TCPPOLL_recebe_um_byte(c, &b), 2);
  EXPECT_EQ(TCPPOLL_tx_vazio(c), 2);
  EXPECT_EQ(TCPPOLL_dispara_desconexao(c, 1), 2);
  EXPECT_EQ(n, 77);
}

// ---- connecting

TEST_F(TcpPoll, ConnectsToAnEchoAndRefusesASecondSocket) {
  vt::SocatEcho echo;
  ASSERT_TRUE(echo.ok());
  Ctrl c;
  ASSERT_EQ(connect_to(c, echo.port()), 1);
  const int s = c.sock();
  ASSERT_GE(s, 0);
  TCPPOLL_ENDERECO a = loopback(echo.port());
  // A control that already holds a connected socket refuses another connect with 4 and keeps the
  // first connection usable, as the echo below shows. Only a control that is disconnecting accepts
  // a new connect, see ConnectOnADisconnectingControlClosesTheOldSocket.
  EXPECT_EQ(TCPPOLL_dispara_conexao(c, &a, 3, nullptr), 4);
  EXPECT_EQ(c.sock(), s);
  TCPPOLL_ENDERECO peer{};
  EXPECT_EQ(TCPPOLL_pega_outrolado(c, &peer), 0);
  EXPECT_EQ(std::memcmp(&peer, &a, sizeof a), 0);
  EXPECT_EQ(TCPPOLL_continua_conectado(c), 0);
  ASSERT_TRUE(send_all(c, "hello"));
  EXPECT_EQ(recv_n(c, 5), "hello");
}

// A refused connect stays "not yet" until its deadline (virtual clock).
TEST_F(TcpPoll, ClosedPortIsPendingUntilTheDeadline) {
  // Created before the connect so that the deadline is taken on the virtual clock. The 5 s limit
  // then passes in two steps: 4000 ms still answers 0, and the next 1000 ms lands exactly on the
  // limit, which already counts as expired.
  pt::VirtualClock vc;
  Ctrl c;
  TCPPOLL_ENDERECO a = loopback(vt::free_port());
  ASSERT_EQ(TCPPOLL_dispara_conexao(c, &a, 5, nullptr), 0);
  // About 100 ms of real time, enough for the loopback refusal to arrive. The refusal must not
  // turn into an answer of 2.
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(TCPPOLL_ve_se_conectou(c), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  pt::advance_ms(4000);
  EXPECT_EQ(TCPPOLL_ve_se_conectou(c), 0);
  pt::advance_ms(1000);
  EXPECT_EQ(TCPPOLL_ve_se_conectou(c), 3);
  EXPECT_EQ(c.sock(), -1);
}

TEST_F(TcpPoll, ClosedPortTimesOutInRealTime) {
  Ctrl c;
  TCPPOLL_ENDERECO a = loopback(vt::free_port());
  const auto t0 = Clock::now();
  ASSERT_EQ(TCPPOLL_dispara_conexao(c, &a, 1, nullptr), 0);
  // The polling bound is well above the 1 s limit. If the deadline never fired, poll_until would
  // give back the pending 0 and the comparison with 3 would fail instead of the test hanging.
  EXPECT_EQ(poll_until([&] { return TCPPOLL_ve_se_conectou(c); }, 0, 5000), 3);
  const auto ms = elapsed_ms(t0);
  EXPECT_GE(ms, 0);
  EXPECT_LE(ms, 3000);
  EXPECT_EQ(c.sock(), -1);
}

// Unlike a closed port, this peer sends no refusal, so the connect simply stays unanswered in the
// kernel. The caller must see the same course in both cases: 0 until the deadline, then 3 and no
// socket.
TEST_F(TcpPoll, SilentPeerWithAFullBacklogTimesOut) {
  vt::FullBacklogListener full;
  ASSERT_TRUE(full.ok());
  pt::VirtualClock vc;
  Ctrl c;
  TCPPOLL_ENDERECO a = loopback(full.port());
  ASSERT_EQ(TCPPOLL_dispara_conexao(c, &a, 3, nullptr), 0);
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(TCPPOLL_ve_se_conectou(c), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pt::advance_ms(3000);
  EXPECT_EQ(TCPPOLL_ve_se_conectou(c), 3);
  EXPECT_EQ(c.sock(), -1);
}

// Setting the computer's clock back during a connect neither delays nor
// fires its deadline.
TEST_F(TcpPoll, WallClockSteppedBackDoesNotDelayTheDeadline) {
  pt::VirtualClock vc;
  Ctrl c;
  TCPPOLL_ENDERECO a = loopback(vt::free_port());
  ASSERT_EQ(TCPPOLL_dispara_conexao(c, &a, 5, nullptr), 0);
  // One hour in microseconds. A deadline kept in wall time would now be an hour away; the jump of
  // two hours forward below would fire it at once. Only the 5000 ms on the deadline clock may
  // count.
  pt::set_wall_us(vorn::plat::time::wall_us() - 3600LL * 1'000'000);
  EXPECT_EQ(TCPPOLL_ve_se_conectou(c), 0);
  pt::set_wall_us(vorn::plat::time::wall_us() + 7200LL * 1'000'000);
  EXPECT_EQ(TCPPOLL_ve_se_conectou(c), 0);
  pt::advance_ms(5000);
  EXPECT_EQ(TCPPOLL_ve_se_conectou(c), 3);
}

TEST_F(TcpPoll, BoundLocalAddressAndSocketOptions) {
  // The script reports the address it sees the client come from, then waits in recv, which keeps
  // the connection open while the options are read.
  vt::PythonPeer peer(R"PY(
s = listen()
c, a = s.accept()
say("PEER %s %d" % a)
c.recv(1)
)PY");
  ASSERT_TRUE(peer.ok());
  const int lp = vt::free_port();
  TCPPOLL_ENDERECO local = loopback(lp);
  TCPPOLL_ENDERECO a = loopback(peer.port());
  Ctrl c;
  ASSERT_EQ(TCPPOLL_dispara_conexao(c, &a, 5, &local), 0);
  ASSERT_EQ(poll_until([&] { return TCPPOLL_ve_se_conectou(c); }), 1);
  EXPECT_EQ(peer.read_line(5000), "PEER 127.0.0.1 " + std::to_string(lp));
  const int s = c.sock();
  EXPECT_NE(sock_option(s, SOL_SOCKET, SO_REUSEADDR), 0);
  EXPECT_NE(sock_option(s, SOL_SOCKET, SO_KEEPALIVE), 0);
  linger lg{};
  socklen_t len = sizeof lg;
  ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_LINGER, &lg, &len), 0);
  // Linger on with time 0 means that a plain close of this socket resets the connection and
  // discards queued bytes. That is why a disconnect has to wait for the queue to empty before it
  // closes.
  EXPECT_EQ(lg.l_onoff, 1);
  EXPECT_EQ(lg.l_linger, 0);
  EXPECT_NE(fcntl(s, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(s, F_GETFD) & FD_CLOEXEC, 0);
  // A local address that is not this host's cannot be bound.
  Ctrl d;
  TCPPOLL_ENDERECO foreign = addr("192.0.2.1", 0);
  EXPECT_EQ(TCPPOLL_dispara_conexao(d, &a, 5, &foreign), 2);
  // A failed local bind on the connect path leaves no socket in the control, so the same control
  // is free for another try.
  EXPECT_EQ(d.sock(), -1);
}

TEST_F(TcpPoll, ConnectPathFaultsOfTheSocketService) {
  vt::SocatEcho echo;
  ASSERT_TRUE(echo.ok());
  TCPPOLL_ENDERECO a = loopback(echo.port());
  {
    Ctrl c;
    // Declared after the control, so it is destroyed first and the control's own cleanup runs
    // without the fault in place. The three blocks tell the failing steps apart by their answers:
    // 1 for creating the socket, 4 for the connect, 2 for the later poll.
    pt::FailNet f(pt::NetFault::kSocket, 1);
    EXPECT_EQ(TCPPOLL_dispara_conexao(c, &a, 3, nullptr), 1);
  }
  {
    Ctrl c;
    pt::FailNet f(pt::NetFault::kConnect, 1);
    EXPECT_EQ(TCPPOLL_dispara_conexao(c, &a, 3, nullptr), 4);
    EXPECT_EQ(c.sock(), -1);
  }
  {
    Ctrl c;
    ASSERT_EQ(TCPPOLL_dispara_conexao(c, &a, 3, nullptr), 0);
    // Set only after the connect has started, so the check is what meets the fault. The peer is a
    // working echo, so without the fault the answer would be 0 or 1.
    pt::FailNet f(pt::NetFault::kPoll, 1);
    EXPECT_EQ(TCPPOLL_ve_se_conectou(c), 2);
    EXPECT_EQ(c.sock(), -1);
  }
}

// ---- data

TEST_F(TcpPoll, ZeroLengthAndPartialSends) {
  vt::SilentListener quiet;  // never reads
  Ctrl c;
  ASSERT_EQ(connect_to(c, quiet.port()), 1);
  // A length of 0 or less counts as done and leaves the count alone, hence the 77 afterwards.
  int n = 77;
  EXPECT_EQ(TCPPOLL_envia_um_bloco(c, "abc", 0, &n), 0);
  EXPECT_EQ(TCPPOLL_envia_um_bloco(c, "abc", -5, &n), 0);
  EXPECT_EQ(n, 77);
  // Until the buffers on the way are full, then a partial send or none.
  const std::string big(1 << 20, 'y');
  int r = 0;
  for (int i = 0; i < 100; ++i) {
    // Reset before each send, so a count of 0 or more after the loop proves that the call also
    // writes it when it answers 1.
    n = -1;
    r = TCPPOLL_envia_um_bloco(c, big.data(), static_cast<int>(big.size()), &n);
    if (r == 1) break;
  }
  ASSERT_EQ(r, 1);
  EXPECT_GE(n, 0);
  EXPECT_LT(n, static_cast<int>(big.size()));
  // Single bytes too are refused with 1 once nothing more fits.
  int rb = 0;
  // The refused block may leave room for a few single bytes, so this goes on until one is refused.
  // A full queue is not an error: the answer must be 1, not 2, and the socket stays open.
  for (int i = 0; i < 1 << 20 && rb == 0; ++i) rb = TCPPOLL_envia_um_byte(c, 'z');
  EXPECT_EQ(rb, 1);
  EXPECT_GE(c.sock(), 0);
}

TEST_F(TcpPoll, ReceiveSizesAndPeerClose) {
  vt::SilentListener lst;
  Ctrl c;
  ASSERT_EQ(connect_to(c, lst.port()), 1);
  const int p = accept_one(lst.fd());
  ASSERT_GE(p, 0);
  unsigned char b = 0;
  int n = 77;
  EXPECT_EQ(TCPPOLL_recebe_um_byte(c, &b), 1);
  ASSERT_EQ(::send(p, "AB", 2, 0), 2);
  char buf[8];
  // A size of 0 or less answers 1 without reading.
  EXPECT_EQ(TCPPOLL_recebe_um_bloco(c, buf, 0, &n), 1);
  EXPECT_EQ(TCPPOLL_recebe_um_bloco(c, buf, -1, &n), 1);
  EXPECT_EQ(n, 77);
  // The pending answer passed here is 1, not the default 0, because the receive calls use 1 for
  // nothing there yet and 0 for data read.
  ASSERT_EQ(poll_until([&] { return TCPPOLL_recebe_um_byte(c, &b); }, 1), 0);
  EXPECT_EQ(b, 'A');
  ASSERT_EQ(poll_until([&] { return TCPPOLL_recebe_um_bloco(c, buf, sizeof buf, &n); }, 1), 0);
  // The buffer holds 8 bytes but only the B is left after the single-byte read; a block receive
  // answers with what is there and does not wait to fill the buffer.
  EXPECT_EQ(n, 1);
  EXPECT_EQ(buf[0], 'B');
  ::close(p);
  // An orderly close by the peer also ends in 2, and the control lets go of its socket by itself.
  EXPECT_EQ(poll_until([&] { return TCPPOLL_recebe_um_byte(c, &b); }, 1), 2);
  EXPECT_EQ(c.sock(), -1);
}

TEST_F(TcpPoll, PeerResetIsALostConnectionAndSendsSurviveSigpipe) {
  vt::SilentListener lst;
  Ctrl c;
  ASSERT_EQ(connect_to(c, lst.port()), 1);
  const int p = accept_one(lst.fd());
  ASSERT_GE(p, 0);
  reset_close(p);
  EXPECT_TRUE(eventually([&] { return TCPPOLL_continua_conectado(c) == 7; }));
  EXPECT_EQ(c.sock(), -1);

  // The same again, this time sending: the process (SIGPIPE not ignored)
  // goes on and the send answers 2.
  Ctrl d;
  ASSERT_EQ(connect_to(d, lst.port()), 1);
  const int q = accept_one(lst.fd());
  ASSERT_GE(q, 0);
  reset_close(q);
  int r = 0;
  // The first sends may still be accepted if the reset has not been noticed, so the test sends
  // until the answer is 2, at most 1000 times.
  for (int i = 0; i < 1000 && r != 2; ++i) {
    int n = 0;
    r = TCPPOLL_envia_um_bloco(d, "data", 4, &n);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(r, 2);
  EXPECT_EQ(d.sock(), -1);
}

// A peer that answers and then resets (closing with bytes of ours unread):
// what it sent before the reset is read in full, then the reset gives 2.
TEST_F(TcpPoll, ReplyBeforeAResetIsReadFirst) {
  // 46 header bytes and 20000 more make 20046, so with the 4096-byte buffer below the reply needs
  // at least five block reads, all of them after the reset.
  const std::string reply =
      "HTTP/1.0 407 Proxy Authentication Required\r\n\r\n" + std::string(20000, 'r');
  for (const bool by_byte : {false, true}) {
    SCOPED_TRACE(by_byte ? "byte" : "block");
    vt::SilentListener lst;
    Ctrl c;
    ASSERT_EQ(connect_to(c, lst.port()), 1);
    const int p = accept_one(lst.fd());
    ASSERT_GE(p, 0);
    ASSERT_TRUE(
        send_all(c, "POST / HTTP/1.0\r\nContent-Length: 4096\r\n\r\n" + std::string(4096, 'b')));
    // Only waits for the request and never reads it, since the case depends on the peer closing
    // with unread bytes.
    pollfd pf{p, POLLIN, 0};
    ASSERT_EQ(::poll(&pf, 1, 5000), 1);
    ASSERT_EQ(::send(p, reply.data(), reply.size(), 0), static_cast<ssize_t>(reply.size()));
    // The reply is in the client's kernel before the reset leaves.
    ASSERT_TRUE(eventually([&] { return vorn::plat::net::unsent_bytes(p) == 0; }));
    reset_close(p);
    // Reading starts only when the client's kernel has seen the reset, so the receive calls meet
    // the waiting reply and the dead connection together.
    ASSERT_TRUE(eventually([&] { return vorn::plat::net::is_closed_state(c.sock()); }));

    std::string got;
    int last = 0;
    const auto t0 = Clock::now();
    while (elapsed_ms(t0) < 10000) {
      char buf[4096];
      int n = 0;
      unsigned char b = 0;
      last =
          by_byte ? TCPPOLL_recebe_um_byte(c, &b) : TCPPOLL_recebe_um_bloco(c, buf, sizeof buf, &n);
      if (last == 0) {
        if (by_byte) got.push_back(static_cast<char>(b));
        else got.append(buf, static_cast<std::size_t>(n));
      } else if (last == 2) {
        break;
      }
    }
    EXPECT_EQ(last, 2);
    EXPECT_EQ(got.size(), reply.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print both long texts.
    EXPECT_TRUE(got == reply);
    EXPECT_EQ(c.sock(), -1);
  }
}

// ---- transmit side and disconnect

TEST_F(TcpPoll, TxVazioFollowsTheSendQueue) {
  vt::SilentListener lst;
  Ctrl c;
  ASSERT_EQ(connect_to(c, lst.port()), 1);
  const int p = accept_one(lst.fd());
  ASSERT_GE(p, 0);
  EXPECT_EQ(TCPPOLL_tx_vazio(c), 0);
  const std::size_t sent = fill_until_partial(c);
  ASSERT_GT(sent, 0u);
  // 1 means that bytes are still queued, 0 that the queue is empty, and 2, further down, that the
  // connection is lost and the socket released.
  EXPECT_EQ(TCPPOLL_tx_vazio(c), 1);
  // The peer reads everything: the queue drains.
  std::size_t got = 0;
  char buf[65536];
  while (got < sent) {
    const ssize_t n = ::recv(p, buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    got += static_cast<std::size_t>(n);
  }
  // Polled because the last acknowledgements may reach the sender slightly after the peer has read
  // the bytes.
  EXPECT_TRUE(eventually([&] { return TCPPOLL_tx_vazio(c) == 0; }));
  // Queued bytes again, then a reset.
  ASSERT_TRUE(send_all(c, "last words"));
  reset_close(p);
  EXPECT_TRUE(eventually([&] { return TCPPOLL_tx_vazio(c) == 2; }));
  EXPECT_EQ(c.sock(), -1);
}

// The last megabyte is not lost to the reset of a linger-0 close.
TEST_F(TcpPoll, OrderlyDisconnectDeliversEverything) {
  const std::string out = path("sink.bin");
  vt::SocatSink sink(out);
  ASSERT_TRUE(sink.ok());
  std::string data(1 << 20, '\0');
  // The i / 251 term breaks the 256-byte period of i * 7: byte 0 is 0, but byte 256 is (1792 + 1)
  // & 0xFF = 1. A lost or repeated 256-byte piece therefore changes the content.
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  Ctrl c;
  ASSERT_EQ(connect_to(c, sink.port()), 1);
  ASSERT_TRUE(send_all(c, data));
  ASSERT_EQ(TCPPOLL_dispara_desconexao(c, 10), 0);
  // The bound of 15 s exceeds the 10 s given to the disconnect, so a disconnect that runs out of
  // time shows up as 3 and not as a pending 0.
  EXPECT_EQ(poll_until([&] { return TCPPOLL_ve_se_desconectou(c); }, 0, 15000), 1);
  EXPECT_EQ(c.sock(), -1);
  // The sink has to finish before its file is compared, because the sender's side being done does
  // not mean that the file is written.
  ASSERT_TRUE(sink.wait_done(10000));
  ASSERT_TRUE(vt::write_file(path("sent.bin"), data));
  EXPECT_EQ(vt::read_file(out).size(), data.size());
  EXPECT_EQ(std::system(("cmp -s " + out + " " + path("sent.bin")).c_str()), 0);
}

TEST_F(TcpPoll, DisconnectWithAnEmptyQueueClosesAtOnce) {
  vt::SocatEcho echo;
  ASSERT_TRUE(echo.ok());
  Ctrl c;
  ASSERT_EQ(connect_to(c, echo.port()), 1);
  ASSERT_EQ(TCPPOLL_dispara_desconexao(c, 3), 0);
  EXPECT_EQ(c.sock(), -1);
  // The socket is already gone, yet the check answers 1 and not 2, so callers can use the same
  // start-and-poll sequence whether or not anything was queued.
  EXPECT_EQ(TCPPOLL_ve_se_desconectou(c), 1);
}

TEST_F(TcpPoll, SinkThatStopsReadingGivesTheDeadline) {
  vt::SilentListener lst;
  Ctrl c;
  ASSERT_EQ(connect_to(c, lst.port()), 1);
  const int p = accept_one(lst.fd());
  ASSERT_GE(p, 0);
  ASSERT_GT(fill_until_partial(c), 0u);
  const auto t0 = Clock::now();
  ASSERT_EQ(TCPPOLL_dispara_desconexao(c, 1), 0);
  // Bytes are still queued, so starting the disconnect must not close the socket; only the expired
  // deadline below does.
  EXPECT_GE(c.sock(), 0);
  EXPECT_EQ(poll_until([&] { return TCPPOLL_ve_se_desconectou(c); }, 0, 5000), 3);
  EXPECT_LE(elapsed_ms(t0), 3000);
  EXPECT_EQ(c.sock(), -1);
  ::close(p);
}

TEST_F(TcpPoll, DrainingDisconnectDeadlineOnTheVirtualClock) {
  vt::SilentListener lst;
  Ctrl c;
  ASSERT_EQ(connect_to(c, lst.port()), 1);
  const int p = accept_one(lst.fd());
  ASSERT_GT(fill_until_partial(c), 0u);
  // Created after the connect and the filling, and before the disconnect takes its deadline: 9000
  // of the 10000 ms leave it pending, and the last 1000 ms reach it exactly.
  pt::VirtualClock vc;
  ASSERT_EQ(TCPPOLL_dispara_desconexao(c, 10), 0);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(TCPPOLL_ve_se_desconectou(c), 0);
  pt::advance_ms(9000);
  EXPECT_EQ(TCPPOLL_ve_se_desconectou(c), 0);
  pt::advance_ms(1000);
  EXPECT_EQ(TCPPOLL_ve_se_desconectou(c), 3);
  EXPECT_EQ(c.sock(), -1);
  ::close(p);
}

// A new connect on a control still draining gives the old one up.
TEST_F(TcpPoll, ConnectOnADisconnectingControlClosesTheOldSocket) {
  vt::SilentListener lst;
  vt::SocatEcho echo;
  ASSERT_TRUE(echo.ok());
  Ctrl c;
  ASSERT_EQ(connect_to(c, lst.port()), 1);
  const int p = accept_one(lst.fd());
  ASSERT_GT(fill_until_partial(c), 0u);
  ASSERT_EQ(TCPPOLL_dispara_desconexao(c, 30), 0);
  // Confirms that the old connection is still draining, with its 30 s far from over, when the new
  // connect begins. The echoed text afterwards can only come from the new peer.
  ASSERT_EQ(TCPPOLL_ve_se_desconectou(c), 0);
  EXPECT_EQ(connect_to(c, echo.port()), 1);
  ASSERT_TRUE(send_all(c, "again"));
  EXPECT_EQ(recv_n(c, 5), "again");
  ::close(p);
}

TEST_F(TcpPoll, ValidationOfALiveConnection) {
  vt::SocatEcho echo;
  ASSERT_TRUE(echo.ok());
  pt::VirtualClock vc;
  Ctrl c;
  ASSERT_EQ(connect_to(c, echo.port()), 1);
  ASSERT_EQ(TCPPOLL_dispara_validacao(c, 2), 0);
  // The 1 holds only within the 2 s validation period: once 2000 ms have passed the same check
  // answers 3, although the peer is still there.
  EXPECT_EQ(TCPPOLL_ve_se_revalidou(c), 1);
  pt::advance_ms(2000);
  EXPECT_EQ(TCPPOLL_ve_se_revalidou(c), 3);
}

TEST_F(TcpPoll, UseHandleAdoptsASocket) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  Ctrl c;
  // A Unix socket pair is enough here, so the adopted handle need not come from a TCP connect. The
  // test closes only sv[1]; sv[0] is left to the control.
  EXPECT_EQ(TCPPOLL_use_handle(c, sv[0]), 0);
  EXPECT_EQ(c.sock(), sv[0]);
  ASSERT_TRUE(send_all(c, "pair"));
  char buf[8];
  EXPECT_EQ(::recv(sv[1], buf, sizeof buf, 0), 4);
  ::close(sv[1]);
}

}  // namespace
