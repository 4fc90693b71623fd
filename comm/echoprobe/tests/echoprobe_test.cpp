// The probe against a socat echo (answers the bytes unchanged), a silent
// listener, a closed port and a Python peer that answers the transform.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>

#include "vorn/echoprobe.h"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/testing_net.hpp"
#include "vorn/tcppoll.h"
#include "vorn/testing/support.hpp"
#include "vorn/testing/tcp.hpp"

namespace {

namespace vt = vorn::testing;
namespace pt = vorn::plat::testing;
using Clock = std::chrono::steady_clock;

std::atomic<int> g_idle{0};
void VR_CDECL count_idle() { g_idle.fetch_add(1); }

int64_t ms_since(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// Our own echo service: answers each probe, 50 ms later, with the
// challenge transformed; "marker" spoils the marker instead.
const char kEchoService[] = R"PY(
s = listen()
mode = sys.argv[1] if len(sys.argv) > 1 else "right"
while True:
    c, a = s.accept()
    try:
        m = recv_exact(c, 6)
        if len(m) == 6:
            b = bytearray(m)
            if mode == "right":
                b[4] ^= 0xA5
            elif mode == "marker":
                b[0] ^= 1
            time.sleep(0.05)
            c.sendall(bytes(b))
        say("PROBE " + m.hex())
    except OSError:
        pass
    c.close()
)PY";

class EchoProbe : public vt::TempWorkDir {
 protected:
  void SetUp() override {
    vt::TempWorkDir::SetUp();
    pt::restart_deadline_clock();
  }
};

// A listening socket on 127.0.0.1:port; -1 when the port cannot be had.
int listen_fixed(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST_F(EchoProbe, OurEchoServiceAnswersRight) {
  vt::PythonPeer peer(kEchoService);
  ASSERT_TRUE(peer.ok());
  g_idle = 0;
  EXPECT_EQ(ECHOPROBE_testa("127.0.0.1", peer.port(), count_idle), 0);
  const std::string line = peer.read_line(5000);
  ASSERT_EQ(line.size(), std::string("PROBE 564e4550xx7e").size()) << line;
  EXPECT_EQ(line.substr(0, 14), "PROBE 564e4550");
  EXPECT_EQ(line.substr(16), "7e");
  EXPECT_GT(g_idle.load(), 0);
  EXPECT_EQ(ECHOPROBE_flag_testa("127.0.0.1", peer.port(), nullptr, 0), 0);
}

TEST_F(EchoProbe, WrongAnswersAre7) {
  vt::SocatEcho echo;  // the bytes come back unchanged
  ASSERT_TRUE(echo.ok());
  EXPECT_EQ(ECHOPROBE_testa("127.0.0.1", echo.port(), nullptr), 7);
  vt::PythonPeer marker(kEchoService, {"marker"});
  ASSERT_TRUE(marker.ok());
  EXPECT_EQ(ECHOPROBE_testa("127.0.0.1", marker.port(), nullptr), 7);
  // Connect-only does not look at the answer.
  EXPECT_EQ(ECHOPROBE_flag_testa("127.0.0.1", echo.port(), nullptr, ECHOPROBE_SO_CONECTA), 0);
}

TEST_F(EchoProbe, SilentListenerTimesOutReceiving) {
  vt::SilentListener quiet;
  const auto t0 = Clock::now();
  EXPECT_EQ(ECHOPROBE_testa("127.0.0.1", quiet.port(), nullptr), 14);
  EXPECT_GE(ms_since(t0), 4000);
  EXPECT_LE(ms_since(t0), 7000);
  EXPECT_EQ(ECHOPROBE_flag_testa("127.0.0.1", quiet.port(), nullptr, ECHOPROBE_SO_CONECTA), 0);
}

TEST_F(EchoProbe, ClosedPortTimesOutConnecting) {
  const auto t0 = Clock::now();
  EXPECT_EQ(ECHOPROBE_testa("127.0.0.1", vt::free_port(), nullptr), 5);
  EXPECT_GE(ms_since(t0), 2000);
  EXPECT_LE(ms_since(t0), 4500);
}

TEST_F(EchoProbe, TimeOutsOnTheVirtualClock) {
  vt::SilentListener quiet;
  const int closed = vt::free_port();
  pt::VirtualClock vc;
  EXPECT_EQ(ECHOPROBE_testa("127.0.0.1", quiet.port(), nullptr), 14);
  EXPECT_EQ(ECHOPROBE_testa("127.0.0.1", closed, nullptr), 5);
}

TEST_F(EchoProbe, BadInput) {
  EXPECT_EQ(ECHOPROBE_testa(nullptr, 80, nullptr), 1);
  for (const char* bad : {"", "localhost", "1.2.3", "999.1.1.1", "255.255.255.255"})
    EXPECT_EQ(ECHOPROBE_testa(bad, 80, nullptr), 1) << bad;
  for (int32_t* cell : {TCPPOLL_aponta_tam_ender(), TCPPOLL_aponta_tam_ctrl()}) {
    const int32_t keep = *cell;
    *cell = 0;
    EXPECT_EQ(ECHOPROBE_testa("127.0.0.1", 80, nullptr), 8);
    *cell = keep;
  }
}

// A null address makes no socket call at all.
TEST_F(EchoProbe, NullAddressMakesNoSocketCall) {
  const std::string prog = vt::build_dir() + "/tests/echoprobe-null-probe";
  const std::string trace = path("trace.txt");
  // LeakSanitizer cannot run under ptrace.
  const std::string cmd =
      "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=network -o " + trace + " " + prog;
  const int st = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 1);
  EXPECT_EQ(vt::read_file(trace).find("socket("), std::string::npos) << vt::read_file(trace);
}

TEST_F(EchoProbe, ResourceAndPathFaults) {
  vt::PythonPeer peer(kEchoService);
  ASSERT_TRUE(peer.ok());
  for (int nth : {1, 2}) {  // the address, the control
    pt::FailAllocation f(nth);
    EXPECT_EQ(ECHOPROBE_testa("127.0.0.1", peer.port(), nullptr), 2) << nth;
  }
  {
    pt::FailAllocation f(3);  // the control's own block
    EXPECT_EQ(ECHOPROBE_testa("127.0.0.1", peer.port(), nullptr), 9);
  }
  {
    pt::FailNet f(pt::NetFault::kSocket, 1);
    EXPECT_EQ(ECHOPROBE_testa("127.0.0.1", peer.port(), nullptr), 3);
  }
  {
    pt::FailNet f(pt::NetFault::kPoll, 1);
    EXPECT_EQ(ECHOPROBE_testa("127.0.0.1", peer.port(), nullptr), 4);
  }
  EXPECT_EQ(ECHOPROBE_testa("127.0.0.1", peer.port(), nullptr), 0);
}

// A peer that closes without answering: 13.
TEST_F(EchoProbe, PeerClosingBeforeTheAnswer) {
  vt::PythonPeer peer(R"PY(
s = listen()
c, a = s.accept()
recv_exact(c, 6)
c.close()
time.sleep(2)
)PY");
  ASSERT_TRUE(peer.ok());
  EXPECT_EQ(ECHOPROBE_testa("127.0.0.1", peer.port(), nullptr), 13);
}

TEST_F(EchoProbe, DefaultPortAndTheConnectOnlyPort) {
  {
    const int fd = listen_fixed(29999);
    if (fd < 0) {
      std::printf("port 29999 is taken here: default-port case not run\n");
    } else {
      // A listener that answers nothing: the handshake would take 5 s.
      EXPECT_EQ(ECHOPROBE_flag_testa("127.0.0.1", 0, nullptr, ECHOPROBE_SO_CONECTA), 0);
      const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      EXPECT_GE(c, 0);  // the probe reached 29999
      ::close(c);
      ::close(fd);
    }
  }
  if (geteuid() != 0) GTEST_SKIP() << "port 139 needs root to listen on";
  const int fd = listen_fixed(139);
  if (fd < 0) GTEST_SKIP() << "port 139 is taken here";
  const auto t0 = Clock::now();
  EXPECT_EQ(ECHOPROBE_testa("127.0.0.1", 139, nullptr), 0);  // no handshake
  EXPECT_LE(ms_since(t0), 2000);
  ::close(fd);
}

// A host scheduler hook that throws something that is no std::exception:
// the probe answers its resource code and leaves no connection behind.
struct HostAbort {};
void VR_CDECL hook_that_throws() { throw HostAbort{}; }

TEST_F(EchoProbe, AHookThatThrowsAnswersTheResourceCode) {
  vt::SilentListener quiet;
  EXPECT_EQ(ECHOPROBE_testa("127.0.0.1", quiet.port(), hook_that_throws), ECHOPROBE_SEM_MEMORIA);
  EXPECT_EQ(ECHOPROBE_flag_testa("127.0.0.1", quiet.port(), nullptr, ECHOPROBE_SO_CONECTA), 0);
}

}  // namespace
