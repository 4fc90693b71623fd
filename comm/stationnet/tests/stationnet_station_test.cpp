// Stations in their own processes on loopback addresses, each with its own
// working folder and settings files, and Python listeners standing in for
// other stations.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "station_process.hpp"
#include "vorn/testing/support.hpp"
#include "vorn/testing/tcp.hpp"

namespace {

namespace vt = vorn::testing;
using stationtest::Station;

// Addresses of this file: 127.0.15.x, apart from the in-process cases.
std::string ip(int n) { return "127.0.15." + std::to_string(n); }

class Stations : public vt::TempWorkDir {
 protected:
  // A working folder with VTCP.CFG and VTCPV_0.CFG for one station.
  std::string folder(const std::string& name, const std::string& vtcp,
                     const std::string& vtcpv = "") {
    const std::string d = path(name);
    mkdir(d.c_str(), 0700);
    vt::write_file(d + "/VTCP.CFG", vtcp);
    if (!vtcpv.empty()) vt::write_file(d + "/VTCPV_0.CFG", vtcpv);
    return d;
  }
  static void start(Station& s, int own) {
    ASSERT_TRUE(s.ok());
    ASSERT_EQ(s.cmd("instala"), "0");
    ASSERT_EQ(s.cmd("endereco " + std::to_string(own)), "0");
    ASSERT_EQ(s.cmd("reset"), "0");
  }
};

std::string pattern_hex(int n, int seed) {
  static const char* d = "0123456789abcdef";
  std::string h;
  for (int i = 0; i < n; ++i) {
    const unsigned c = static_cast<unsigned>((i * 31 + seed) & 0xFF);
    h += d[c >> 4];
    h += d[c & 15];
  }
  return h;
}

TEST_F(Stations, DeliveryBetweenTwoStations) {
  Station a(folder("a", "MEUIP=" + ip(1) + "\n", "PV.002=" + ip(2) + "\n"));
  Station b(folder("b", "MEUIP=" + ip(2) + "\n", "PV.001=" + ip(1) + "\n"));
  start(a, 1);
  start(b, 2);
  b.cmd("roda 100");
  struct Case {
    int length;
    const char* received;  // "" means the data itself
  } cases[] = {{100, ""}, {1, ""}, {32756, ""}, {0, "0 65535 "}};
  int seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const int id = a.cmd_int("dispara 2 " + std::to_string(c.length) + " " + std::to_string(seed));
    ASSERT_GT(id, 0);
    // Each host works only inside its calls: the sender is driven first.
    EXPECT_EQ(a.cmd_int("espera " + std::to_string(id) + " 5000"), 3);
    const std::string got = b.cmd("recebe 5000");
    if (*c.received) {
      EXPECT_EQ(got, c.received);
    } else {
      EXPECT_TRUE(got == std::to_string(c.length) + " 1 " + pattern_hex(c.length, seed))
          << got.substr(0, 80);
    }
    EXPECT_EQ(a.cmd_int("verif 1 " + std::to_string(id)), 3);
    EXPECT_EQ(a.cmd_int("verif 1 " + std::to_string(id)), 0);
    ++seed;
  }
  // Too long or negative: no id.
  EXPECT_EQ(a.cmd_int("dispara 2 32757"), 0);
  EXPECT_EQ(a.cmd_int("dispara 2 -1"), 0);
  // Station numbers are taken modulo 256.
  const int id258 = a.cmd_int("dispara 258 4 7");
  ASSERT_GT(id258, 0);
  EXPECT_EQ(a.cmd_int("espera " + std::to_string(id258) + " 5000"), 3);
  EXPECT_EQ(b.cmd("recebe 5000"), "4 1 " + pattern_hex(4, 7));
  // And back over the connection station 1 opened.
  const int id = b.cmd_int("dispara 1 5 9");
  ASSERT_GT(id, 0);
  EXPECT_EQ(b.cmd_int("espera " + std::to_string(id) + " 5000"), 3);
  EXPECT_EQ(a.cmd("recebe 5000"), "5 2 " + pattern_hex(5, 9));
}

// Listens on the given address and port, and for each connection prints
// its source port and the frame it carried in hex.
const char kStationListener[] = R"PY(
s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind((sys.argv[1], int(sys.argv[2])))
s.listen(5)
say("PORT %d" % int(sys.argv[2]))
s.settimeout(30)
for k in range(int(sys.argv[3])):
    c, a = s.accept()
    head = recv_exact(c, 3)
    n = head[1] | (head[2] << 8)
    body = recv_exact(c, n)
    say("FROM %d %s" % (a[1], (head + body).hex()))
    c.settimeout(10)
    try:
        c.recv(1)
    except Exception:
        pass
    c.close()
)PY";

std::string expected_frame(const std::string& data_hex, int station,
                           const std::string& subnet_hex = "564e455442") {
  const int n = 8 + static_cast<int>(data_hex.size() / 2);
  char head[16];
  std::snprintf(head, sizeof head, "cf%02x%02x", n & 0xFF, n >> 8);
  char st[4];
  std::snprintf(st, sizeof st, "%02x", station);
  return std::string(head) + "7869" + subnet_hex + st + data_hex;  // 27000 = 0x6978
}

TEST_F(Stations, OutgoingConnectionsRotateTheirLocalPorts) {
  vt::PythonPeer peer(kStationListener, {ip(5), "27005", "4"});
  ASSERT_TRUE(peer.ok());
  Station a(folder("a", "MEUIP=" + ip(3) + "\n", "PV.005=" + ip(5) + " PV.IDLE=1\n"));
  start(a, 3);
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const int id = a.cmd_int("dispara 5 3 " + std::to_string(k));
    ASSERT_GT(id, 0);
    EXPECT_EQ(a.cmd_int("espera " + std::to_string(id) + " 5000"), 3);
    EXPECT_EQ(peer.read_line(5000), "FROM " + std::to_string(27259 + 256 * k) + " " +
                                        expected_frame(pattern_hex(3, k), 3));
    a.cmd_int("verif 1 " + std::to_string(id));
    a.cmd("roda 2200");  // past PV.IDLE: the connection closes
  }
  // The station itself listens on base port + 3.
  vt::PythonPeer probe(R"PY(
say("PORT 1")
c = socket.create_connection((sys.argv[1], 27003), timeout=5)
say("CONNECTED")
)PY",
                       {ip(3)});
  ASSERT_TRUE(probe.ok());
  a.cmd("roda 100");
  EXPECT_EQ(probe.read_line(5000), "CONNECTED");
}

TEST_F(Stations, AddressesFromSettings) {
  vt::PythonPeer twelve(kStationListener, {ip(12), "27012", "1"});
  vt::PythonPeer five(kStationListener, {ip(105), "27005", "1"});
  ASSERT_TRUE(twelve.ok());
  ASSERT_TRUE(five.ok());
  Station a(folder("a", "MEUIP=" + ip(20) + "\n",
                   "PV.012=" + ip(12) + "\nPV.IPBASE=" + ip(100) + "\nPV.SUBREDE=loja\n"));
  start(a, 1);
  EXPECT_EQ(a.cmd("subrede"), "LOJA_");
  EXPECT_EQ(a.cmd("meuip"), "[" + ip(20) + "]");
  const int id12 = a.cmd_int("dispara 12 2 1");
  const int id5 = a.cmd_int("dispara 5 2 2");
  ASSERT_GT(id12, 0);
  ASSERT_GT(id5, 0);
  EXPECT_EQ(a.cmd_int("espera " + std::to_string(id12) + " 5000"), 3);
  EXPECT_EQ(a.cmd_int("espera " + std::to_string(id5) + " 5000"), 3);
  EXPECT_EQ(twelve.read_line(5000),
            "FROM 27257 " + expected_frame(pattern_hex(2, 1), 1, "4c4f4a415f"));
  EXPECT_EQ(five.read_line(5000),
            "FROM 27513 " + expected_frame(pattern_hex(2, 2), 1, "4c4f4a415f"));
  // No entry, no base address in another station: unknown.
  Station b(folder("b", "MEUIP=" + ip(21) + "\n"));
  start(b, 2);
  EXPECT_EQ(b.cmd_int("dispara 5 2 2"), 0);
}

// Accepts one connection with a tiny receive buffer and never reads it nor
// closes it.
const char kNeverCloses[] = R"PY(
s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1)
s.bind((sys.argv[1], int(sys.argv[2])))
s.listen(5)
say("PORT %d" % int(sys.argv[2]))
c, a = s.accept()
say("ACCEPTED")
time.sleep(40)
)PY";

TEST_F(Stations, UninstallReturnsWithinT7WhenThePeerNeverCloses) {
  vt::PythonPeer peer(kNeverCloses, {ip(31), "27007"});
  ASSERT_TRUE(peer.ok());
  Station a(folder("a", "MEUIP=" + ip(30) + "\nT7=2\nT2=30\nT5=60\n", "PV.007=" + ip(31) + "\n"));
  start(a, 1);
  const int id = a.cmd_int("dispara 7 32756 1");
  ASSERT_GT(id, 0);
  a.cmd("roda 500");
  EXPECT_EQ(peer.read_line(3000), "ACCEPTED");
  EXPECT_EQ(a.cmd_int("verif 0 " + std::to_string(id)), 1);  // stuck in the peer's window
  const int ms = a.cmd_int("desinstala", 20000);
  EXPECT_GE(ms, 900);
  EXPECT_LT(ms, 3000 + 1000);
  EXPECT_EQ(a.cmd_int("verif 0 " + std::to_string(id)), 0);  // not installed
}

}  // namespace
