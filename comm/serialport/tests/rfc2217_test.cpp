// Serial lines behind a network serial server (Telnet COM port control),
// against pyserial's port manager over loop:// in another process: through
// the platform layer and through serialport's COM<n>= map, and on the wire
// through a socat tap.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "helpers.hpp"
#include "vorn/plat/serial.hpp"
#include "vorn/testing/peers.hpp"

namespace {

namespace serial = vorn::plat::serial;
using serialtest::eventually;
using serialtest::SerialCase;
using vorn::testing::Rfc2217LoopPeer;

// Reads what the device holds until n bytes came or the time is up.
std::string read_device(serial::Device& d, std::size_t n, int timeout_ms = 5000) {
  std::string out;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buf[4096];
  while (out.size() < n && std::chrono::steady_clock::now() < end) {
    const int r = d.read(buf, sizeof buf);
    if (r < 0) break;
    if (r > 0) {
      out.append(buf, static_cast<std::size_t>(r));
      continue;
    }
    d.wait(serial::kReadable, nullptr, nullptr, 20);
  }
  return out;
}

bool write_device(serial::Device& d, std::string_view bytes) {
  std::size_t off = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (off < bytes.size()) {
    const int w = d.write(bytes.data() + off, bytes.size() - off);
    if (w < 0 || std::chrono::steady_clock::now() > end) return false;
    if (w == 0) d.wait(serial::kWritable, nullptr, nullptr, 20);
    off += static_cast<std::size_t>(w);
  }
  return true;
}

// Every byte value, with runs of 0xFF of one to four.
std::string all_bytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  for (int run = 1; run <= 4; ++run) {
    s.append(static_cast<std::size_t>(run), '\xFF');
    s.push_back('x');
  }
  return s;
}

class Rfc2217Layer : public vorn::testing::TempWorkDir {};

TEST(Rfc2217Url, OnlyHostAndPortAreAccepted) {
  const struct {
    const char* url;
    bool ok;
    const char* host;
    int port;
  } cases[] = {
      {"rfc2217://127.0.0.1:4000", true, "127.0.0.1", 4000},
      {"rfc2217://localhost:1", true, "localhost", 1},
      {"rfc2217://serial-box.lan:65535", true, "serial-box.lan", 65535},
      {"rfc2217://127.0.0.1", false, "", 0},
      {"rfc2217://127.0.0.1:", false, "", 0},
      {"rfc2217://127.0.0.1:port", false, "", 0},
      {"rfc2217://127.0.0.1:40a0", false, "", 0},
      {"rfc2217://127.0.0.1:4000/ttyS0", false, "", 0},
      {"rfc2217://127.0.0.1:4000?x", false, "", 0},
      {"rfc2217://127.0.0.1:0", false, "", 0},
      {"rfc2217://127.0.0.1:65536", false, "", 0},
      {"rfc2217://127.0.0.1:+80", false, "", 0},
      {"rfc2217://127.0.0.1:000080", false, "", 0},
      {"rfc2217://:4000", false, "", 0},
      {"rfc2217://user@host:4000", false, "", 0},
      {"rfc2217://host name:4000", false, "", 0},
      {"rfc2217:/127.0.0.1:4000", false, "", 0},
      {"tcp://127.0.0.1:4000", false, "", 0},
  };
  for (const auto& c : cases) {
    std::string host;
    int port = 0;
    EXPECT_EQ(serial::parse_rfc2217_url(c.url, &host, &port), c.ok) << c.url;
    if (c.ok) {
      EXPECT_EQ(host, c.host);
      EXPECT_EQ(port, c.port);
    } else {
      EXPECT_EQ(serial::open(c.url), nullptr) << c.url;
    }
  }
}

TEST_F(Rfc2217Layer, SettingsLinesDataPurgeAndBreakReachTheServer) {
  Rfc2217LoopPeer peer(dir());
  ASSERT_TRUE(peer.ok());
  auto d = serial::open(peer.url());
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(peer.wait_log("connect"));

  const struct {
    int baud, bits;
    serial::Parity parity;
    serial::StopBits stop;
    const char* logged;
  } settings[] = {
      {9600, 8, serial::Parity::kNone, serial::StopBits::kOne, "line 9600 8 N 1"},
      {19200, 7, serial::Parity::kEven, serial::StopBits::kOne, "line 19200 7 E 1"},
      {38400, 8, serial::Parity::kOdd, serial::StopBits::kTwo, "line 38400 8 O 2"},
      {4800, 5, serial::Parity::kNone, serial::StopBits::kOneAndHalf, "line 4800 5 N 1.5"},
  };
  for (const auto& s : settings) {
    serial::LineSettings ls{s.baud, s.bits, s.parity, s.stop};
    EXPECT_TRUE(d->configure(ls)) << s.logged;
    EXPECT_TRUE(peer.wait_log(s.logged)) << s.logged;
  }
  // Settings the serial layer cannot express are refused before the wire.
  EXPECT_FALSE(d->configure(serial::LineSettings{1234, 8}));
  EXPECT_FALSE(d->configure(serial::LineSettings{9600, 9}));

  // Before the server told anything, the lines read inactive; the loop
  // makes DSR follow DTR and CTS follow RTS.
  const struct {
    unsigned line, follower;
    bool on;
  } lines[] = {{serial::kDtr, serial::kDsr, true},
               {serial::kRts, serial::kCts, true},
               {serial::kDtr, serial::kDsr, false},
               {serial::kRts, serial::kCts, false},
               {serial::kDtr, serial::kDsr, true}};
  for (const auto& l : lines) {
    ASSERT_TRUE(d->set_lines(l.line, l.on));
    EXPECT_TRUE(eventually([&] {
      const auto now = d->lines();
      return now && ((*now & l.follower) != 0) == l.on && ((*now & l.line) != 0) == l.on;
    })) << l.line
        << " " << l.on;
  }

  // Every byte value comes back, the escapes undone both ways.
  const std::string bytes = all_bytes();
  ASSERT_TRUE(write_device(*d, bytes));
  EXPECT_EQ(read_device(*d, bytes.size()), bytes);

  // A purge is answered, and what came back before it is gone.
  ASSERT_TRUE(write_device(*d, "stale"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  d->purge();
  EXPECT_TRUE(peer.wait_log("purge input"));
  EXPECT_TRUE(peer.wait_log("purge output"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(write_device(*d, "fresh"));
  EXPECT_EQ(read_device(*d, 5), "fresh");

  ASSERT_TRUE(d->set_break(true));
  EXPECT_TRUE(peer.wait_log("break 1"));
  ASSERT_TRUE(d->set_break(false));
  EXPECT_TRUE(peer.wait_log("break 0"));
  EXPECT_FALSE(d->gone());
}

TEST_F(Rfc2217Layer, AStoppedServerIsAHangUp) {
  auto peer = std::make_unique<Rfc2217LoopPeer>(dir());
  ASSERT_TRUE(peer->ok());
  auto d = serial::open(peer->url());
  ASSERT_NE(d, nullptr);
  peer->stop();
  EXPECT_TRUE(eventually([&] {
    char c;
    return d->read(&c, 1) < 0;
  }));
  EXPECT_TRUE(d->gone());
  EXPECT_TRUE(d->wait(serial::kReadable, nullptr, nullptr, 1000) & serial::kHangup);
  EXPECT_LT(d->write("x", 1), 0);
}

TEST_F(Rfc2217Layer, AServerThatRefusesOrStaysSilentLeavesThePortClosed) {
  // Refuses the COM port option at once.
  vorn::testing::PythonPeer refuser(R"(
s = listen()
c, _ = s.accept()
c.sendall(bytes([255, 254, 44, 255, 252, 44]))
time.sleep(10)
)");
  ASSERT_TRUE(refuser.ok());
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(serial::open("rfc2217://127.0.0.1:" + std::to_string(refuser.port())), nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));

  // Accepts the connection and says nothing: the negotiation times out.
  vorn::testing::SilentListener silent;
  t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(serial::open("rfc2217://127.0.0.1:" + std::to_string(silent.port())), nullptr);
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, std::chrono::milliseconds(2900));
  EXPECT_LT(took, std::chrono::seconds(6));

  // Nobody listens.
  const int free = vorn::testing::free_port();
  EXPECT_EQ(serial::open("rfc2217://127.0.0.1:" + std::to_string(free)), nullptr);
}

// serialport with COM3 pointed at the server.
class Rfc2217Port : public SerialCase {};

TEST_F(Rfc2217Port, SerialportDrivesTheLineThroughTheMap) {
  Rfc2217LoopPeer peer(dir());
  ASSERT_TRUE(peer.ok());
  map_port(3, peer.url());
  const struct {
    int speed, stop, parity, bits;
    const char* logged;
  } settings[] = {
      {SERIALPORT_VELOC_9600, 1, 0, 8, "line 9600 8 N 1"},
      {SERIALPORT_VELOC_19200, 1, 2, 7, "line 19200 7 E 1"},
      {SERIALPORT_VELOC_38400, 3, 1, 8, "line 38400 8 O 2"},
      {SERIALPORT_VELOC_9600, 2, 0, 5, "line 9600 5 N 1.5"},
  };
  for (const auto& s : settings) {
    nSERIALfecha_serial(3);
    nSERIALconf(3, s.speed, s.stop, s.parity, s.bits, 0);
    ASSERT_TRUE(is_open(3)) << s.logged;
    EXPECT_TRUE(peer.wait_log(s.logged)) << s.logged;
  }

  // DTR drives DSR and RTS drives CTS across the loop.
  const struct {
    int (*call)(int);
    int (*reads)(int);
    int expect;
  } lines[] = {{nSERIALdesativaDTR, nSERIAL_DSRativo, 0}, {nSERIALativaDTR, nSERIAL_DSRativo, 1},
               {nSERIALativaRTS, nSERIAL_CTSativo, 1},    {nSERIALdesativaRTS, nSERIAL_CTSativo, 0},
               {nSERIALdesativaDTR, nSERIAL_DSRativo, 0}, {nSERIALativaDTR, nSERIAL_DSRativo, 1}};
  for (const auto& l : lines) {
    l.call(3);
    EXPECT_TRUE(eventually([&] { return l.reads(3) == l.expect; })) << l.expect;
  }

  const std::string bytes = all_bytes();
  ASSERT_EQ(nSERIALblocoapl(3, reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size())),
            0);
  EXPECT_EQ(serialtest::take(3, bytes.size()), bytes);
  EXPECT_EQ(nSERIALerro(3, 1), 0);
  // The break call stays without effect on every line.
  peer.clear_log();
  SERIALPORT_ativa_break(3, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (const auto& l : peer.log()) EXPECT_EQ(l.rfind("break", 0), std::string::npos) << l;
}

TEST_F(Rfc2217Port, AfterAHangUpTheNextConfigureConnectsAgain) {
  auto peer = std::make_unique<Rfc2217LoopPeer>(dir());
  ASSERT_TRUE(peer->ok());
  const int port = peer->port();
  map_port(3, peer->url());
  nSERIALconf(3, SERIALPORT_VELOC_9600, 1, 0, 8, 0);
  ASSERT_TRUE(is_open(3));
  ASSERT_EQ(nSERIALtransm(3, 'a'), 0);
  EXPECT_EQ(serialtest::take(3, 1), "a");

  peer->stop();
  peer.reset();
  // Nothing comes from a line that went away.
  EXPECT_EQ(serialtest::take(3, 1, 200), "");
  peer = std::make_unique<Rfc2217LoopPeer>(dir(), port);
  ASSERT_TRUE(peer->ok());
  nSERIALconf(3, SERIALPORT_VELOC_19200, 1, 0, 8, 0);
  ASSERT_TRUE(is_open(3));
  EXPECT_TRUE(peer->wait_log("line 19200 8 N 1"));
  ASSERT_EQ(nSERIALtransm(3, 'b'), 0);
  EXPECT_EQ(serialtest::take(3, 1), "b");
}

// The bytes on the wire, read by socat between the port and the server.
TEST_F(Rfc2217Layer, WireFormOnATap) {
  Rfc2217LoopPeer peer(dir());
  ASSERT_TRUE(peer.ok());
  vorn::testing::SocatTap tap(dir(), peer.port());
  ASSERT_TRUE(tap.ready());
  {
    auto d = serial::open("rfc2217://127.0.0.1:" + std::to_string(tap.port()));
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->configure(serial::LineSettings{9600, 8}));
    ASSERT_TRUE(d->set_lines(serial::kDtr, true));
    ASSERT_TRUE(d->set_lines(serial::kRts, true));
    ASSERT_TRUE(eventually([&] {
      const auto l = d->lines();
      return l && (*l & serial::kDsr) && (*l & serial::kCts);
    }));
    d->purge();
    ASSERT_TRUE(peer.wait_log("purge output"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(write_device(*d, "\xFF"));
    EXPECT_EQ(read_device(*d, 1), "\xFF");
  }
  std::string to_server, to_client;
  tap.finish(&to_server, &to_client);
  const auto up = vorn::testing::split_telnet(to_server);
  const auto down = vorn::testing::split_telnet(to_client);
  std::vector<std::string> sent, got;
  for (const auto& c : up.controls) sent.push_back(vorn::testing::hex_bytes(c));
  for (const auto& c : down.controls) got.push_back(vorn::testing::hex_bytes(c));
  auto has = [](const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  };
  for (const char* v :
       {"FF FB 2C", "FF FB 00", "FF FD 00", "FF FB 03", "FF FD 03", "FF FA 2C 0A 1E FF F0",
        "FF FA 2C 0B FF FF FF F0", "FF FA 2C 01 00 00 25 80 FF F0", "FF FA 2C 02 08 FF F0",
        "FF FA 2C 03 01 FF F0", "FF FA 2C 04 01 FF F0", "FF FA 2C 05 01 FF F0",
        "FF FA 2C 05 08 FF F0", "FF FA 2C 05 0B FF F0", "FF FA 2C 0C 03 FF F0"})
    EXPECT_TRUE(has(sent, v)) << v;
  for (const char* v : {"FF FD 2C", "FF FA 2C 65 00 00 25 80 FF F0", "FF FA 2C 66 08 FF F0",
                        "FF FA 2C 67 01 FF F0", "FF FA 2C 68 01 FF F0"})
    EXPECT_TRUE(has(got, v)) << v;
  // The server's notification of DSR and CTS up carries the DSR delta.
  bool modem_up = false;
  for (const auto& g : got)
    if (g.rfind("FF FA 2C 6B", 0) == 0 && g.size() == 20) {
      const int v = std::stoi(g.substr(12, 2), nullptr, 16);
      modem_up |= (v & 0x30) == 0x30;
    }
  EXPECT_TRUE(modem_up);
  // A data byte 0xFF is doubled on the wire both ways.
  EXPECT_NE(to_server.find("\xFF\xFF"), std::string::npos);
  EXPECT_EQ(up.data, "\xFF");
  EXPECT_EQ(down.data, "\xFF");
}

// The decoder on a socket pair: escapes, notifications and oversize or
// split subnegotiations, fed in pieces.
TEST(Rfc2217Decoder, ServerBytesInPiecesGiveDataLinesAndCounts) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  auto d = vorn::plat::testing::adopt_rfc2217_socket(sv[0]);
  ASSERT_NE(d, nullptr);
  std::string in;
  in += "ab\xFF\xFF";                        // data, a doubled IAC
  in += "\xFF\xFA\x2C\x6B\xFF\xFF\xFF\xF0";  // modem state 255 (IAC doubled)
  in += "c";
  in += "\xFF\xFA\x2C\x6A\x06\xFF\xF0";  // overrun and parity
  in += "\xFF\xFA\x2C\x6A\x18\xFF\xF0";  // framing and break: framing twice
  in += "\xFF\xFA\x2C\x6B";              // too long: dropped whole
  in += std::string(80, '\x00');
  in += "\xFF\xF0";
  in +=
      "\xFF\xF1"
      "d"
      "\xFF\xF9";  // NOP, GA: ignored
  in +=
      "\xFF\xFA\x2C\x6B\x20\xFF\xF0"
      "e";  // DSR only
  for (std::size_t i = 0; i < in.size(); i += 3) {
    ASSERT_EQ(::send(sv[1], in.data() + i, std::min<std::size_t>(3, in.size() - i), 0),
              static_cast<ssize_t>(std::min<std::size_t>(3, in.size() - i)));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    (void)d->lines();
  }
  EXPECT_EQ(read_device(*d, 6), std::string("ab\xFF"
                                            "cde"));
  const auto l = d->lines();
  ASSERT_TRUE(l);
  EXPECT_EQ(*l, unsigned(serial::kDsr));
  const auto e = d->error_counts();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->overrun, 1u);
  EXPECT_EQ(e->parity, 1u);
  EXPECT_EQ(e->framing, 1u);
  ::close(sv[1]);
}

}  // namespace

namespace {

// Writes against a full socket: whatever a write accepts goes out whole
// later, so the server reads every 0xFF doubled and never a lone IAC.
TEST(Rfc2217Decoder, WritesIntoAFullSocketNeverSplitAnEscape) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const int small = 4096;
  ASSERT_EQ(::setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  auto d = vorn::plat::testing::adopt_rfc2217_socket(sv[0]);
  ASSERT_NE(d, nullptr);
  std::string data;
  for (int i = 0; i < 200000; ++i) data.push_back(i % 3 == 0 ? '\xFF' : static_cast<char>(i));
  std::string wire;
  std::thread reader([&] {
    char buf[777];
    for (;;) {
      const ssize_t r = ::recv(sv[1], buf, sizeof buf, 0);
      if (r <= 0) return;
      wire.append(buf, static_cast<std::size_t>(r));
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  EXPECT_TRUE(write_device(*d, data));
  // What the last write accepted leaves once the socket has room.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!(d->wait(serial::kWritable, nullptr, nullptr, 50) & serial::kWritable) &&
         std::chrono::steady_clock::now() < end) {}
  d.reset();
  reader.join();
  ::close(sv[1]);
  const auto parts = vorn::testing::split_telnet(wire);
  EXPECT_TRUE(parts.controls.empty());
  EXPECT_EQ(parts.data.size(), data.size());
  EXPECT_TRUE(parts.data == data);
}

}  // namespace
