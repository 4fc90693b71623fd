// The session layer's internal operations, on the statically linked core:
// a station on a loopback address that sends to itself (its outgoing
// session and the session its listener accepted share one table), and
// scripted Python peers that speak raw bytes to it.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/testing_net.hpp"
#include "vorn/testing/support.hpp"
#include "vorn/testing/tcp.hpp"

namespace {

namespace vt = vorn::testing;
namespace pt = vorn::plat::testing;
namespace sn = vorn::stationnet;
namespace vtcp = sn::vtcp;
namespace station = sn::station;

// Each case has its own loopback address, so cases may run side by side
// on the default ports.
std::string test_ip(int n) { return "127.0.14." + std::to_string(n); }

class Core : public vt::TempWorkDir {
 protected:
  void SetUp() override {
    vt::TempWorkDir::SetUp();
    pt::restart_deadline_clock();
    vtcp::restore_defaults();
  }
  void TearDown() override {
    station::desinstala();
    vtcp::restore_defaults();
    vt::TempWorkDir::TearDown();
  }
  // A station at `ip` with number `own`, listening; extra settings lines.
  void start_station(const std::string& ip, int own, const std::string& extra = "") {
    ASSERT_TRUE(vt::write_file(path("VTCP.CFG"), "MEUIP=" + ip + "\n" + extra));
    ASSERT_EQ(station::instala(), 0);
    station::endereco(own);
    station::reset();
    ASSERT_TRUE(pump_until([] { return vtcp::listeners_listening(0) == 1; }));
  }
  static bool pump_until(const std::function<bool()>& done, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      vtcp::scheduler();
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return true;
  }
  static void pump_ms(int ms) {
    pump_until([] { return false; }, ms);
  }
  // Sends `data` (without the caller's 14-byte header) to a station.
  static int send_to(int station_no, const std::string& data) {
    std::vector<unsigned char> buf(VNETB_CABECALHO + data.size() + 1);
    std::memcpy(buf.data() + VNETB_CABECALHO, data.data(), data.size());
    return station::dispara(station_no, buf.data(), static_cast<int>(data.size()));
  }
  static int wait_outcome(int id) {
    int r = 1;
    pump_until([&] { return (r = station::verif(0, id)) != 1; });
    return r;
  }
  static int sessions() {
    int n = 0;
    for (int i = 0; i < vtcp::slot_count(); ++i) n += vtcp::session(i) ? 1 : 0;
    return n;
  }
};

std::string pattern(std::size_t n, int seed = 3) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + seed) & 0xFF);
  return s;
}

std::string read_message(uint16_t* sender) {
  std::vector<unsigned char> buf(VNETB_MAX_DADOS);
  const int n = station::lemsg(sender, buf.data());
  return std::string(reinterpret_cast<const char*>(buf.data()),
                     n > 0 ? static_cast<std::size_t>(n) : 0);
}

// ---- the scheduler

TEST_F(Core, SchedulerDrivesCadavezSessionsGoingRoundTheTable) {
  vtcp::take_argument("CADAVEZ=2");
  vtcp::take_argument("SOMENTE_CLIENTE");
  ASSERT_EQ(vtcp::install(), 0);
  ASSERT_EQ(vtcp::slot_count(), 10);
  TCPPOLL_ENDERECO peer{};
  TCPPOLL_inet_addr(&peer, "127.0.0.1", 9);
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(vtcp::create_session(i, nullptr, &peer, sn::SessionConfig{}, nullptr), 0);
  EXPECT_EQ(vtcp::create_session(4, nullptr, &peer, sn::SessionConfig{}, nullptr),
            111);  // a used slot stays
  auto drives = [] {
    std::vector<uint32_t> d;
    for (int i = 0; i < 10; ++i) d.push_back(vtcp::session(i)->drives);
    return d;
  };
  vtcp::scheduler();
  EXPECT_EQ(drives(), (std::vector<uint32_t>{1, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
  for (int k = 0; k < 4; ++k) vtcp::scheduler();
  EXPECT_EQ(drives(), std::vector<uint32_t>(10, 1));
  vtcp::scheduler();  // round again from the start
  EXPECT_EQ(drives(), (std::vector<uint32_t>{2, 2, 1, 1, 1, 1, 1, 1, 1, 1}));
  // Empty slots are skipped: two sessions are still driven per call.
  for (int i = 3; i < 10; ++i) ASSERT_EQ(vtcp::free_session(i), 0);
  vtcp::scheduler();
  EXPECT_EQ(vtcp::session(2)->drives, 2u);
  EXPECT_EQ(vtcp::session(0)->drives, 3u);
}

// ---- transmit table

TEST_F(Core, SendRefusalsAndTransmitIds) {
  vtcp::take_argument("SOMENTE_CLIENTE");
  ASSERT_EQ(vtcp::install(), 0);
  TCPPOLL_ENDERECO peer{};
  TCPPOLL_inet_addr(&peer, "127.0.0.1", 9);
  for (int i = 0; i < 6; ++i)
    ASSERT_EQ(vtcp::create_session(i, nullptr, &peer, sn::SessionConfig{}, nullptr), 0);
  uint16_t id = 0, id2 = 0;
  vtcp::set_transmit_counter(65534);
  ASSERT_EQ(vtcp::send(0, &id, "ab", 2, "c", 1, nullptr, 0), 0);
  EXPECT_EQ(id, 65535);
  EXPECT_EQ(vtcp::send(0, &id2, "x", 1, nullptr, 0, nullptr, 0), 131);  // one at a time per session
  ASSERT_EQ(vtcp::send(1, &id2, "x", 1, nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(id2, 1);  // 0 is skipped
  vtcp::set_transmit_counter(0);
  uint16_t id3 = 0;
  ASSERT_EQ(vtcp::send(2, &id3, "x", 1, nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(id3, 2);  // 1 is still in the table
  EXPECT_EQ(vtcp::transmit_status(id, false), 1);
  uint16_t id4 = 0;
  ASSERT_EQ(vtcp::send(3, &id4, "x", -1, nullptr, 0, nullptr, 0), 0);  // FILATX 4: full now
  uint16_t id5 = 0;
  EXPECT_EQ(vtcp::send(4, &id5, "x", 1, nullptr, 0, nullptr, 0), 137);
  EXPECT_EQ(vtcp::session(4)->pending_id, 0);
  EXPECT_EQ(vtcp::send(4, &id5, nullptr, 3, nullptr, 0, nullptr, 0), 132);
  vtcp::set_stopped(true);
  EXPECT_EQ(vtcp::send(5, &id5, "x", 1, nullptr, 0, nullptr, 0), 135);
  vtcp::set_stopped(false);
  // A session that goes away leaves its entry unknown.
  vtcp::session(0)->tx_state = sn::kTxNone;
  vtcp::session(0)->pending_id = 0;
  ASSERT_EQ(vtcp::free_session(0), 0);
  EXPECT_EQ(vtcp::transmit_status(id, true), 0);
  EXPECT_EQ(vtcp::transmit_status(12345, false), 0);
}

// ---- delivery through the whole layer

TEST_F(Core, StationSendsToItselfAndReadsTheMessage) {
  const std::string ip = test_ip(1);
  start_station(ip, 3, "PV.003=" + ip + "\n");
  const std::string data = pattern(1000);
  const int id = send_to(3, data);
  ASSERT_GT(id, 0);
  EXPECT_EQ(wait_outcome(id), 3);
  ASSERT_TRUE(pump_until([] { return station::semaf() == 0; }));
  uint16_t sender = 0xFFFF;
  EXPECT_EQ(read_message(&sender), data);
  EXPECT_EQ(sender, 3);
  EXPECT_EQ(station::semaf(), -1);
  EXPECT_EQ(station::verif(1, id), 3);
  EXPECT_EQ(station::verif(1, id), 0);
  // A failure notice for a station whose connections are sound drops nothing.
  EXPECT_EQ(station::notifica_falha(3), 0);
  EXPECT_EQ(sessions(), 2);
  // The same connection carries the next message.
  const uint32_t made = vtcp::diagnostics().sessions_made;
  const int id2 = send_to(3, "again");
  ASSERT_GT(id2, 0);
  EXPECT_EQ(wait_outcome(id2), 3);
  EXPECT_EQ(vtcp::diagnostics().sessions_made, made);
}

TEST_F(Core, FullReceiveQueueLosesTheMessageWhileTheSenderSeesSuccess) {
  const std::string ip = test_ip(2);
  start_station(ip, 3, "PV.003=" + ip + "\nFILARX=2\n");
  EXPECT_EQ(vtcp::config().filarx[0], 2);
  for (int k = 0; k < 3; ++k) {
    const int id = send_to(3, "message " + std::to_string(k));
    ASSERT_GT(id, 0) << k;
    EXPECT_EQ(wait_outcome(id), 3) << k;
    station::verif(1, id);
    pump_until([&] { return vtcp::queue_count(0) == k + 1 || vtcp::diagnostics().rx_error != 0; },
               2000);
  }
  EXPECT_EQ(vtcp::diagnostics().rx_error, 169);
  EXPECT_EQ(vtcp::queue_count(0), 2);
  uint16_t sender = 0;
  EXPECT_EQ(read_message(&sender), "message 0");
  EXPECT_EQ(read_message(&sender), "message 1");
  EXPECT_EQ(station::semaf(), -1);
}

// ---- idle periods on the deadline clock

TEST_F(Core, IdleConnectionClosesAndTheNextMessageOpensANewOne) {
  pt::VirtualClock clock;
  pt::restart_deadline_clock();
  const std::string ip = test_ip(3);
  start_station(ip, 3, "PV.003=" + ip + "\n");
  const int id = send_to(3, "first");
  ASSERT_EQ(wait_outcome(id), 3);
  ASSERT_TRUE(pump_until([] { return station::semaf() == 0; }));
  uint16_t sender = 0;
  read_message(&sender);
  ASSERT_EQ(sessions(), 2);  // outgoing and accepted
  // Setting the computer's clock back does not hold the idle close.
  pt::set_wall_us(1'700'000'000'000'000 - 3'600'000'000LL);
  pt::advance_ms(29'000);
  pump_ms(100);
  EXPECT_EQ(sessions(), 2);
  pt::advance_ms(2'000);
  EXPECT_TRUE(pump_until([] { return sessions() == 0; }));
  const uint32_t made = vtcp::diagnostics().sessions_made;
  const int id2 = send_to(3, "second");
  ASSERT_GT(id2, 0);
  EXPECT_EQ(wait_outcome(id2), 3);
  EXPECT_GT(vtcp::diagnostics().sessions_made, made);
}

TEST_F(Core, LearnedAddressesExpirePermanentOnesStay) {
  pt::VirtualClock clock;
  pt::restart_deadline_clock();
  // Station 3 is reached through the base address, so its entry is learned.
  start_station(test_ip(3 + 40), 3,
                "PV.IPBASE=127.0.14.40\nPV.EXPIRANOME=60\nPV.007=127.0.14.77\n");
  EXPECT_EQ(sn::vnetb::entry_kind(3), 0);
  EXPECT_EQ(sn::vnetb::entry_kind(7), 1);
  TCPPOLL_ENDERECO a{};
  ASSERT_EQ(sn::vnetb::find_address(5, &a), 0);
  char text[64];
  EXPECT_STREQ(TCPPOLL_descreve_endereco(text, &a), "127.0.14.45:27005");
  ASSERT_EQ(wait_outcome(send_to(3, "hello")), 3);
  EXPECT_EQ(sn::vnetb::entry_kind(3), 2);
  pt::advance_ms(59'000);
  EXPECT_EQ(sn::vnetb::entry_kind(3), 2);
  pt::advance_ms(2'000);
  EXPECT_EQ(sn::vnetb::entry_kind(3), 0);
  pt::advance_ms(100'000'000);
  EXPECT_EQ(sn::vnetb::entry_kind(7), 1);
  ASSERT_EQ(sn::vnetb::find_address(7, &a), 0);
  EXPECT_STREQ(TCPPOLL_descreve_endereco(text, &a), "127.0.14.77:27007");
  // Without an entry or a base address the name lookup does not resolve.
  sn::vnetb::settings().has_base = false;
  EXPECT_EQ(sn::vnetb::find_address(9, &a), 254);
}

// ---- the receive machine against raw peers

// Connects from the given local port to the station and sends the hex
// bytes; then says CLOSED when the station ends the connection, OPEN when
// it stays for `wait` seconds.
const char kRawSender[] = R"PY(
say("PORT 1")
src_ip, src_port, dst_ip, dst_port, data, wait = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4]), bytes.fromhex(sys.argv[5]), float(sys.argv[6])
c = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
c.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
c.bind((src_ip, src_port))
c.connect((dst_ip, dst_port))
c.sendall(data)
say("SENT")
c.settimeout(wait)
try:
    got = c.recv(100)
    say("CLOSED" if not got else "DATA")
except socket.timeout:
    say("OPEN")
except ConnectionResetError:
    say("CLOSED")
time.sleep(0.5)
)PY";

std::string hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) {
    h += d[c >> 4];
    h += d[c & 15];
  }
  return h;
}

std::string le16(int v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

// A type-0 frame: sentinel, length, base port, subnet, station, data.
std::string frame(const std::string& data, int station_byte, const std::string& subnet = "VNETB",
                  int base = 27000, int sentinel = 207) {
  const std::string body =
      le16(base) + subnet + std::string(1, static_cast<char>(station_byte)) + data;
  return std::string(1, static_cast<char>(sentinel)) + le16(static_cast<int>(body.size())) + body;
}

TEST_F(Core, ReceiveMachineClosesOnBadFramesAndKeepsGoodOnes) {
  const std::string ip = test_ip(4);
  start_station(ip, 3, "PV.SENTINELA2=208\n");
  struct Case {
    const char* what;
    std::string bytes;
    int from_station;  // the source port says this station
    int error;         // 0: the message is delivered
    const char* peer_sees;
  } cases[] = {
      {"good message", frame("hi there", 5), 5, 0, "OPEN"},
      {"sentinel 2 accepted", frame("two", 5, "VNETB", 27000, 208), 5, 0, "OPEN"},
      {"first byte not a sentinel", std::string("\x01\x10\x00", 3), 5, 164, "CLOSED"},
      {"length 7", std::string("\xcf\x07\x00", 3) + std::string(7, 'x'), 5, 166, "CLOSED"},
      {"length 32765", std::string("\xcf\xfd\x7f", 3), 5, 166, "CLOSED"},
      {"other subnet", frame("x", 5, "LOJA_"), 5, 251, "CLOSED"},
      {"other base port", frame("x", 5, "VNETB", 28000), 5, 251, "CLOSED"},
      {"station byte not the source port's", frame("x", 6), 5, 253, "CLOSED"},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vtcp::diagnostics().rx_error = 0;
    const int src_port = 27000 + c.from_station + 256 * (1 + (k++ % 4));
    vt::PythonPeer peer(kRawSender,
                        {test_ip(5), std::to_string(src_port), ip, "27003", hex(c.bytes), "1.5"});
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(pump_until([&] { return !peer.read_line(3).empty(); }));  // SENT
    std::string seen;
    pump_until([&] { return !(seen = peer.read_line(3)).empty(); }, 4000);
    EXPECT_EQ(seen, c.peer_sees);
    EXPECT_EQ(vtcp::diagnostics().rx_error, c.error);
    if (c.error == 0) {
      ASSERT_EQ(station::semaf(), 0);
      uint16_t sender = 0;
      read_message(&sender);
      EXPECT_EQ(sender, c.from_station);
    } else {
      EXPECT_EQ(station::semaf(), -1);
    }
    peer.stop();
    pump_ms(50);
  }
}

TEST_F(Core, SenderThatStopsMidFrameIsClosedAtT6) {
  pt::VirtualClock clock;
  pt::restart_deadline_clock();
  const std::string ip = test_ip(6);
  start_station(ip, 3);
  vt::PythonPeer peer(kRawSender, {test_ip(7), "27261", ip, "27003", "cf20", "20"});
  ASSERT_TRUE(peer.ok());
  ASSERT_TRUE(pump_until([&] { return !peer.read_line(3).empty(); }));
  pump_ms(300);
  ASSERT_EQ(sessions(), 1);
  EXPECT_EQ(vtcp::diagnostics().rx_error, 0);
  pt::advance_ms(44'000);
  pump_ms(100);
  EXPECT_EQ(vtcp::diagnostics().rx_error, 0);
  pt::advance_ms(2'000);
  std::string seen;
  EXPECT_TRUE(pump_until([&] { return !(seen = peer.read_line(3)).empty(); }));
  EXPECT_EQ(seen, "CLOSED");
  EXPECT_EQ(vtcp::diagnostics().rx_error, 167);
}

// ---- the connection machine and listeners

// Connects from a station's port and stays until the station closes it (or
// sends a frame first when one is given).
const char kStayingClient[] = R"PY(
say("PORT 1")
c = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
c.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
c.bind((sys.argv[1], int(sys.argv[2])))
c.connect((sys.argv[3], int(sys.argv[4])))
if len(sys.argv) > 5:
    c.sendall(bytes.fromhex(sys.argv[5]))
say("CONNECTED")
c.settimeout(20)
try:
    got = c.recv(100)
except Exception:
    got = b""
say("CLOSED")
time.sleep(0.5)
)PY";

TEST_F(Core, AListenerReclaimsTheSlotOfASessionIdleLongerThanNecess) {
  pt::VirtualClock clock;
  pt::restart_deadline_clock();
  const std::string ip = test_ip(8);
  start_station(ip, 3, "SESSOES=1\n");
  vt::PythonPeer first(kStayingClient, {test_ip(9), "27261", ip, "27003"});
  ASSERT_TRUE(first.ok());
  ASSERT_EQ(first.read_line(5000), "CONNECTED");
  ASSERT_TRUE(pump_until([] { return sessions() == 1; }));
  vt::PythonPeer second(kStayingClient, {test_ip(10), "27262", ip, "27003", hex(frame("late", 6))});
  ASSERT_TRUE(second.ok());
  ASSERT_EQ(second.read_line(5000), "CONNECTED");
  pump_ms(300);
  EXPECT_EQ(station::semaf(), -1);  // no slot for it yet
  pt::advance_ms(16'000);           // past PV.NECESS, before PV.IDLE
  std::string seen;
  EXPECT_TRUE(pump_until([&] { return !(seen = first.read_line(3)).empty(); }));
  EXPECT_EQ(seen, "CLOSED");
  ASSERT_TRUE(pump_until([] { return station::semaf() == 0; }));
  uint16_t sender = 0;
  EXPECT_EQ(read_message(&sender), "late");
  EXPECT_EQ(sender, 6);
}

// Accepts every connection with a tiny receive buffer and resets it after
// a moment, counting the connections.
const char kAcceptAndReset[] = R"PY(
s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1)
s.bind((sys.argv[1], int(sys.argv[2])))
s.listen(5)
say("PORT %d" % int(sys.argv[2]))
n = 0
s.settimeout(8)
try:
    while True:
        c, a = s.accept()
        n += 1
        time.sleep(0.3)
        c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        c.close()
        say("RESET %d" % n)
except socket.timeout:
    pass
)PY";

TEST_F(Core, AFailedTransmissionIsRetriedOnceOnANewConnection) {
  const std::string ip = test_ip(11);
  const std::string peer_ip = test_ip(12);
  vt::PythonPeer peer(kAcceptAndReset, {peer_ip, "27012"});
  ASSERT_TRUE(peer.ok());
  start_station(ip, 3, "PV.012=" + peer_ip + "\n");
  // Larger than the peer's receive buffer: it cannot all be acknowledged.
  const int id = send_to(12, pattern(VNETB_MAX_DADOS));
  ASSERT_GT(id, 0);
  EXPECT_EQ(wait_outcome(id), 4);
  EXPECT_EQ(peer.read_line(1000), "RESET 1");
  EXPECT_EQ(peer.read_line(1000), "RESET 2");
  EXPECT_EQ(vtcp::diagnostics().retries, 1u);
  EXPECT_EQ(station::verif(1, id), 4);
}

TEST_F(Core, StoppedServiceRefusesAndResetListensAgain) {
  const std::string ip = test_ip(13);
  start_station(ip, 3, "PV.003=" + ip + "\n");
  station::para();
  EXPECT_EQ(send_to(3, "x"), 0);
  EXPECT_TRUE(pump_until([] { return vtcp::listener_count(0) == 0; }));
  station::reset();
  EXPECT_TRUE(pump_until([] { return vtcp::listeners_listening(0) == 1; }));
  EXPECT_EQ(wait_outcome(send_to(3, "back")), 3);
}

TEST_F(Core, InstallationFailuresFreeEverything) {
  // A station entry from the file is an allocation too.
  ASSERT_TRUE(vt::write_file(path("VTCP.CFG"), "PV.020=127.0.14.20\n"));
  int failures = 0;
  for (int nth = 1; nth < 8; ++nth) {
    pt::FailAllocation fail(nth);
    const int r = vtcp::install();
    if (r == 0) {
      vtcp::uninstall();
      continue;
    }
    ++failures;
    EXPECT_EQ(r, 103) << nth;
    EXPECT_FALSE(vtcp::installed());
    EXPECT_EQ(sn::vnetb::entry_kind(20), 0) << nth;  // freed with the rest
  }
  EXPECT_EQ(failures, 3);  // the layer's record, the session table, the listen groups
  ASSERT_EQ(vtcp::install(), 0);
  EXPECT_EQ(sn::vnetb::entry_kind(20), 1);
}

}  // namespace
