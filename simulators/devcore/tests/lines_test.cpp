// The kit's other line ends and the lines a device drives: the echo device
// on a simulated port with serialport in front of it, and on the kit's
// network serial server with pyserial's client and with serialport in
// another process.
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "echo.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/serialport.h"
#include "vorn/testing/peers.hpp"
#include "vorn/testing/support.hpp"

namespace {

namespace dev = vorn::sim::dev;
namespace serial = vorn::plat::serial;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

bool eventually(const std::function<bool()>& cond, int timeout_ms = 3000) {
  const auto end = Clock::now() + milliseconds(timeout_ms);
  while (!cond()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

std::string ack(const std::string& s) { return std::string(1, echo::kAck) + s; }

std::vector<std::string> events_of(const dev::Device& d) {
  std::vector<std::string> out;
  for (const auto& e : d.line_events()) out.push_back(e.what);
  return out;
}

bool has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// serialport with COM<n> mapped through the case's VORNPLAT.CFG.
class PortCase : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    setenv("VORNPLAT_CFG", path("VORNPLAT.CFG").c_str(), 1);
  }
  void TearDown() override {
    SERIALPORT_encerra_serial();
    unsetenv("VORNPLAT_CFG");
    vorn::plat::testing::reload_settings();
    TempWorkDir::TearDown();
  }
  void map_port(int port, const std::string& device) {
    ASSERT_TRUE(vorn::testing::write_file(path("VORNPLAT.CFG"),
                                          "COM" + std::to_string(port) + "=" + device + "\n"));
    vorn::plat::testing::reload_settings();
  }
  static void put(int port, const std::string& bytes) {
    ASSERT_EQ(nSERIALblocoapl(port, reinterpret_cast<const unsigned char*>(bytes.data()),
                              static_cast<int>(bytes.size())),
              0);
  }
  static std::string take(int port, std::size_t n, int timeout_ms = 3000) {
    std::string out;
    const auto end = Clock::now() + milliseconds(timeout_ms);
    while (out.size() < n && Clock::now() < end) {
      const int b = nSERIALleRX(port);
      if (b < 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      out.push_back(static_cast<char>(b));
    }
    return out;
  }
};

// ---- the simulated port

class SimPortEnd : public PortCase {
 protected:
  void SetUp() override {
    PortCase::SetUp();
    ASSERT_TRUE(device.open_sim_port("sim:echo"));
    device.start();
    map_port(4, "sim:echo");
  }
  void TearDown() override {
    PortCase::TearDown();
    device.stop();
  }
  echo::Device device;
};

TEST_F(SimPortEnd, SerialportTalksToTheDeviceAndSeesItsLines) {
  ASSERT_NE(device.sim_port(), nullptr);
  EXPECT_EQ(device.slave_path(), "sim:echo");
  nSERIALconf(4, SERIALPORT_VELOC_19200, 1, 2, 7, 0);
  ASSERT_EQ(nSERIALiniciaTX(4), 0);
  // The termios the port set.
  const auto t = device.sim_port()->applied();
  ASSERT_TRUE(t);
  EXPECT_EQ(cfgetospeed(&*t), speed_t(B19200));
  EXPECT_EQ(t->c_cflag & CSIZE, tcflag_t(CS7));
  EXPECT_TRUE(t->c_cflag & PARENB);
  EXPECT_FALSE(t->c_cflag & PARODD);

  put(4, "[ab]");
  EXPECT_EQ(take(4, 3), ack("AB"));
  // A device that owns no line shows CTS and DSR up.
  EXPECT_EQ(nSERIAL_DSRativo(4), 1);
  EXPECT_EQ(nSERIAL_CTSativo(4), 1);
  // The model's steps: DSR down after the answer, up 100 ms later.
  put(4, "[blink]");
  EXPECT_EQ(take(4, 6), ack("BLINK"));
  EXPECT_TRUE(eventually([] { return nSERIAL_DSRativo(4) == 0; }, 1000));
  const auto low = Clock::now();
  EXPECT_TRUE(eventually([] { return nSERIAL_DSRativo(4) == 1; }, 2000));
  EXPECT_GE(Clock::now() - low, milliseconds(50));
  // A test sets a line directly.
  device.set_line(serial::kCts, false);
  EXPECT_TRUE(eventually([] { return nSERIAL_CTSativo(4) == 0; }, 1000));
  EXPECT_EQ(device.device_lines() & serial::kCts, 0u);
  device.set_line(serial::kCts, true);
  EXPECT_TRUE(eventually([] { return nSERIAL_CTSativo(4) == 1; }, 1000));
  const auto ev = events_of(device);
  EXPECT_TRUE(has(ev, "dsr off"));
  EXPECT_TRUE(has(ev, "dsr on"));
  EXPECT_TRUE(has(ev, "cts off"));
  EXPECT_TRUE(has(ev, "connect"));
  EXPECT_TRUE(has(ev, "dtr on"));
}

TEST_F(SimPortEnd, PauseSlowReopenAndLineErrors) {
  nSERIALconf(4, SERIALPORT_VELOC_9600, 1, 0, 8, 0);
  ASSERT_EQ(nSERIALiniciaTX(4), 0);
  auto* sim = device.sim_port();
  ASSERT_NE(sim, nullptr);

  // A paused line takes nothing until it goes on.
  sim->pause(true);
  put(4, "[held]");
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_TRUE(device.exchanges().empty());
  sim->pause(false);
  EXPECT_EQ(take(4, 5), ack("HELD"));

  // A slow line takes one byte each 10 ms.
  sim->set_slow(10);
  const auto t0 = Clock::now();
  put(4, "[slowly]");
  EXPECT_EQ(take(4, 7), ack("SLOWLY"));
  EXPECT_GE(Clock::now() - t0, milliseconds(60));
  sim->set_slow(0);

  // Line errors reach the port's error bits.
  EXPECT_EQ(nSERIALerro(4, 1), 0);
  device.queue_fault(dev::line_errors(1, 1, 1));
  put(4, "[err]");
  EXPECT_EQ(take(4, 4), ack("ERR"));
  EXPECT_TRUE(eventually([] { return nSERIALerro(4, 0) == 7; }, 1000));

  // Each reopen is one more open of the port.
  const int opens = sim->open_count();
  nSERIALfecha_serial(4);
  nSERIALabre_serial(4);
  ASSERT_EQ(nSERIALiniciaTX(4), 0);
  EXPECT_EQ(sim->open_count(), opens + 1);
  EXPECT_TRUE(eventually([&] { return has(events_of(device), "hangup"); }, 1000));
}

// ---- the network serial server

class ServerEnd : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    ASSERT_TRUE(device.listen_rfc2217(0));
    device.start();
    url = device.rfc2217_url();
    ASSERT_EQ(url.rfind("rfc2217://127.0.0.1:", 0), 0u) << url;
  }
  void TearDown() override {
    device.stop();
    TempWorkDir::TearDown();
  }
  std::vector<std::string> client(const std::vector<std::string>& steps) {
    const auto r = vorn::testing::run_rfc2217_client(url, steps);
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  echo::Device device;
  std::string url;
};

TEST_F(ServerEnd, PyserialOpensSetsReadsTheLinesAndEchoes) {
  const auto out =
      client({"baud=19200", "bits=7", "parity=E", "open", "dsr", "cts", "write=5B61FF625D",
              "read=4", "dtr=0", "dtr=1", "rts=0", "purge", "close"});
  EXPECT_TRUE(has(out, "open"));
  EXPECT_TRUE(has(out, "dsr 1"));
  EXPECT_TRUE(has(out, "cts 1"));
  // 0xFF both ways: in the frame and in its answer.
  EXPECT_TRUE(has(out, "read 0641FF42")) << ::testing::PrintToString(out);
  ASSERT_EQ(device.exchanges().size(), 1u);
  EXPECT_EQ(device.exchanges()[0].raw,
            "[a\xFF"
            "b]");
  ASSERT_TRUE(eventually([&] { return has(events_of(device), "hangup"); }));
  const auto ev = events_of(device);
  EXPECT_EQ(ev.front(), "connect");
  EXPECT_TRUE(has(ev, "set 19200 7E1")) << ::testing::PrintToString(ev);
  EXPECT_TRUE(has(ev, "dtr off"));
  EXPECT_TRUE(has(ev, "dtr on"));
  EXPECT_TRUE(has(ev, "rts off"));
}

TEST_F(ServerEnd, PyserialSeesTheDevicesDsrDropAndReturn) {
  const auto out = client({"open", "wait_dsr=1", "write=5B626C696E6B5D", "read=6", "wait_dsr=0",
                           "wait_dsr=1", "close"});
  ASSERT_EQ(out.size(), 7u) << ::testing::PrintToString(out);
  EXPECT_EQ(out[3], "read 06424C494E4B");
  EXPECT_EQ(out[4].rfind("dsr 0 after", 0), 0u)
      << ::testing::PrintToString(out) << ::testing::PrintToString(events_of(device));
  EXPECT_EQ(out[5].rfind("dsr 1 after", 0), 0u) << out[5];
  // DSR came back after the model's 100 ms, not at once.
  EXPECT_GE(std::atoi(out[5].c_str() + 12), 50) << out[5];
}

TEST_F(ServerEnd, ANewClientReplacesTheOldOne) {
  const int port = std::atoi(url.c_str() + url.rfind(':') + 1);
  const int first = vorn::testing::connect_loopback(port);
  ASSERT_GE(first, 0);
  ASSERT_TRUE(eventually([&] { return has(events_of(device), "connect"); }));
  const auto out = client({"open", "write=5B785D", "read=2", "close"});
  EXPECT_TRUE(has(out, "read 0658"));
  // The first connection was closed by the server.
  char buf[512];
  ssize_t r;
  while ((r = ::recv(first, buf, sizeof buf, 0)) > 0) {}
  EXPECT_EQ(r, 0);
  ::close(first);
  const auto ev = events_of(device);
  ASSERT_GE(ev.size(), 3u);
  EXPECT_EQ(ev[0], "connect");
  EXPECT_EQ(ev[1], "hangup");
  EXPECT_EQ(ev[2], "connect");
}

// ---- devcore_echo in another process

std::string echo_exe() { return vorn::testing::build_dir() + "/tests/devcore_echo"; }

class OtherProcess : public PortCase {
 protected:
  // Starts devcore_echo --rfc2217 0 with more options; its URL.
  std::string start(std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/timeout", "120", echo_exe(), "--rfc2217", "0", "--journal",
                               path("journal.txt")});
    proc = vorn::testing::PeerProcess(args, true);
    return proc.read_line(10000);
  }
  // The journal's line events as (ms, what).
  std::vector<std::pair<int64_t, std::string>> line_events() const {
    std::vector<std::pair<int64_t, std::string>> out;
    std::istringstream in(vorn::testing::read_file(path("journal.txt")));
    for (std::string l; std::getline(in, l);) {
      const auto at = l.find(" LINE ");
      if (at != std::string::npos) out.emplace_back(std::atoll(l.c_str()), l.substr(at + 6));
    }
    return out;
  }
  vorn::testing::PeerProcess proc;
};

TEST_F(OtherProcess, EchoServesPyserialAndStopsByPid) {
  const std::string url = start({});
  ASSERT_EQ(url.rfind("rfc2217://127.0.0.1:", 0), 0u) << url;
  const auto r = vorn::testing::run_rfc2217_client(
      url, {"open", "dsr", "cts", "write=5BFFFF5D", "read=3", "close"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("dsr 1\ncts 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("read 06FFFF\n"), std::string::npos) << r.out;
  ::kill(proc.pid(), SIGTERM);
  EXPECT_EQ(proc.wait_exit(5000), 0);
}

// A sender that puts a byte on the line only while DSR is up, as the
// drivers that gate on DSR do; the time each byte went.
std::vector<Clock::time_point> send_gated(int port, const std::string& bytes, int gap_ms) {
  std::vector<Clock::time_point> sent;
  const auto end = Clock::now() + std::chrono::seconds(20);
  for (char c : bytes) {
    while (nSERIAL_DSRativo(port) != 1 && Clock::now() < end)
      std::this_thread::sleep_for(milliseconds(1));
    sent.push_back(Clock::now());
    nSERIALtransm(port, static_cast<unsigned char>(c));
    std::this_thread::sleep_for(milliseconds(gap_ms));
  }
  return sent;
}

int64_t mono_ms_of(Clock::time_point t) {
  return std::chrono::duration_cast<milliseconds>(t.time_since_epoch()).count();
}

// Fails when the lines are ignored: a backend whose DSR always reads up
// sends during the low time, and one that never hears the server never
// sends at all.
TEST_F(OtherProcess, NoByteGoesWhileTheDeviceHoldsDsrLow) {
  const std::string url = start({"--dsr-low", "2000"});
  ASSERT_EQ(url.rfind("rfc2217://", 0), 0u) << url;
  map_port(5, url);
  nSERIALconf(5, SERIALPORT_VELOC_9600, 1, 0, 8, 0);
  ASSERT_EQ(nSERIALiniciaTX(5), 0);
  ASSERT_TRUE(eventually([] { return nSERIAL_DSRativo(5) == 1; }));

  const auto first = send_gated(5, "[one]", 1);
  EXPECT_EQ(take(5, 4), ack("ONE"));
  // The device drops DSR after the answer; the next frame waits for it.
  ASSERT_TRUE(eventually([] { return nSERIAL_DSRativo(5) == 0; }, 1000));
  const auto second = send_gated(5, "[two]", 1);
  EXPECT_EQ(take(5, 4), ack("TWO"));
  EXPECT_GE(second.front() - first.back(), milliseconds(1800));

  // On the device's clock (the same monotonic clock): no byte of the second
  // frame went between DSR going down and coming back.
  int64_t off = -1, on = -1;
  for (const auto& [ms, what] : line_events()) {
    if (what == "dsr off" && off < 0) off = ms;
    if (what == "dsr on" && off >= 0 && on < 0) on = ms;
  }
  ASSERT_GE(off, 0);
  ASSERT_GE(on, off + 1900);
  for (const auto& t : second) EXPECT_GE(mono_ms_of(t), on - 1) << "a byte went while DSR was low";
  EXPECT_EQ(nSERIALerro(5, 1), 0);
}

TEST_F(OtherProcess, ADsrDropCutsAFrameAndLineErrorsReachTheErrorBits) {
  const std::string url = start({"--dsr-drop", "3:500", "--errors", "1,1,1"});
  ASSERT_EQ(url.rfind("rfc2217://", 0), 0u) << url;
  map_port(5, url);
  nSERIALconf(5, SERIALPORT_VELOC_9600, 1, 0, 8, 0);
  ASSERT_EQ(nSERIALiniciaTX(5), 0);
  ASSERT_TRUE(eventually([] { return nSERIAL_DSRativo(5) == 1; }));
  EXPECT_EQ(nSERIALerro(5, 1), 0);
  // Byte by byte, 30 ms apart: after the third DSR drops for 500 ms.
  const auto sent = send_gated(5, "[abcdef]", 30);
  EXPECT_EQ(take(5, 7), ack("ABCDEF"));
  EXPECT_GE(sent[3] - sent[2], milliseconds(400));
  for (std::size_t i = 4; i < sent.size(); ++i) EXPECT_LT(sent[i] - sent[i - 1], milliseconds(300));
  EXPECT_TRUE(eventually([] { return nSERIALerro(5, 0) == 7; }, 2000));
}

}  // namespace
