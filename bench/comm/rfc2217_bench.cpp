// Serial lines across processes (RFC 2217) beside the other line ends, with
// the device kit's echo device and a 16-byte frame in one run:
// - round trips (p50, p99 of 2000 frames) over the kit's pty, over the
//   simulated port in-process, through serialport over RFC 2217 to
//   devcore_echo in another process, a minimal TCP client sending the same
//   escaped bytes to it, and pyserial's rfc2217 client timing the same
//   frames against the same server;
// - modem-state latency, from the device's DSR drop to nSERIAL_DSRativo
//   reading 0, over the simulated port and over RFC 2217, beside pyserial's
//   client polling dsr;
// - 1 MB echoed with a 0xFF every fourth byte through the backend, beside
//   socat relaying the same bytes TCP to TCP;
// - the idle CPU of an open RFC 2217 port for 10 s, beside a pty.
// Prints one line per figure; run on demand (scripts/run-bench).
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "echo.hpp"
#include "vorn/plat/net.hpp"
#include "vorn/plat/serial.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/serialport.h"
#include "vorn/testing/peers.hpp"
#include "vorn/testing/support.hpp"
#include "vorn/testing/tcp.hpp"

namespace {

namespace dev = vorn::sim::dev;
namespace serial = vorn::plat::serial;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 2000;
// The number must agree in the settings line, COM6, and in the serialport calls. The measurements
// reuse this one port in turn.
constexpr int kPort = 6;
const std::string kFrame = "[0123456789abcd]";  // 16 bytes
// The echo device answers with an acknowledge byte and the text between the brackets in capitals.
// The 16-byte frame therefore brings back 15 bytes: the mark and 0123456789ABCD.
std::string answer_of(const std::string& f) {
  std::string a(1, echo::kAck);
  for (char c : f.substr(1, f.size() - 2))
    a.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return a;
}

// Set by main before the first map_port. The Python scripts are written next to it under names
// made from this path.
std::string g_cfg;

// Replaces the whole settings file, so only the newest mapping exists. It is called before the
// port is opened, and the reload makes the new device take effect.
void map_port(const std::string& device) {
  vorn::testing::write_file(g_cfg, "COM" + std::to_string(kPort) + "=" + device + "\n");
  vorn::plat::testing::reload_settings();
}

double us_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

// Takes a copy, because sorting would disturb the caller's order. With 2,000 samples p50 is entry
// 1,000 and p99 entry 1,980, counted from 0.
void report(const char* what, std::vector<double> v) {
  if (v.empty()) {
    std::printf("%-44s no figures\n", what);
    return;
  }
  std::sort(v.begin(), v.end());
  std::printf("%-44s p50 %8.1f us  p99 %8.1f us  (n=%zu)\n", what, v[v.size() / 2],
              v[std::min(v.size() - 1, v.size() * 99 / 100)], v.size());
}

double p50(std::vector<double> v) {
  // Zero stands for no figures, and main tests for it before dividing.
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Round trips through serialport on the mapped port.
std::vector<double> serialport_round_trips() {
  std::vector<double> out;
  nSERIALconf(kPort, SERIALPORT_VELOC_115200, 1, 0, 8, 0);
  // A port that does not open gives an empty list, which report prints as "no figures".
  if (nSERIALiniciaTX(kPort) != 0) return out;
  const std::string want = answer_of(kFrame);
  for (int i = 0; i < kFrames; ++i) {
    const auto t0 = Clock::now();
    nSERIALblocoapl(kPort, reinterpret_cast<const unsigned char*>(kFrame.data()),
                    static_cast<int>(kFrame.size()));
    std::size_t got = 0;
    const auto end = t0 + std::chrono::seconds(3);
    while (got < want.size() && Clock::now() < end) {
      // The mark is read before the bytes are drained, so activity between the last empty read and
      // the wait is newer than the mark and is not slept through. The wait is limited to 10 ms in
      // any case.
      const uint32_t mark = serial::serial_activity();
      int b;
      while (got < want.size() && (b = nSERIALleRX(kPort)) >= 0) ++got;
      if (got < want.size())
        serial::wait_for_serial_activity(mark, vorn::plat::time::mono_ms() + 10);
    }
    // An answer still incomplete after 3 seconds ends the run, so the figures hold only completed
    // round trips.
    if (got < want.size()) break;
    out.push_back(us_since(t0));
  }
  nSERIALfecha_serial(kPort);
  return out;
}

// The same frames as raw escaped bytes on a TCP connection to the server.
std::vector<double> raw_tcp_round_trips(int port) {
  std::vector<double> out;
  const int s = vorn::testing::connect_loopback(port);
  if (s < 0) return out;
  // Keeps Nagle's algorithm from holding back the small writes, which would distort the latency.
  vorn::plat::net::set_no_delay(s);
  // Telnet's IAC WILL for option 44, the COM port option of RFC 2217.
  const unsigned char will[] = {255, 251, 44};
  ::send(s, will, sizeof will, 0);
  ::usleep(100000);
  char buf[4096];
  // Clears the negotiation bytes that arrived during the pause, so they are not counted as part of
  // the first answer.
  while (::recv(s, buf, sizeof buf, MSG_DONTWAIT) > 0) {}
  const std::size_t want = answer_of(kFrame).size();
  for (int i = 0; i < kFrames; ++i) {
    const auto t0 = Clock::now();
    ::send(s, kFrame.data(), kFrame.size(), 0);
    std::size_t got = 0;
    // Both flags live outside the receive loop, so a Telnet sequence split over two reads is still
    // followed.
    bool in_sub = false, iac = false;
    while (got < want) {
      const ssize_t r = ::recv(s, buf, sizeof buf, 0);
      if (r <= 0) break;
      for (ssize_t k = 0; k < r; ++k) {
        const unsigned char c = static_cast<unsigned char>(buf[k]);
        // The byte after an IAC is a command and not data: 250 opens a subnegotiation and 240
        // closes it.
        if (iac) {
          iac = false;
          if (c == 250) in_sub = true;
          if (c == 240) in_sub = false;
          continue;
        }
        if (c == 255) {
          iac = true;
          continue;
        }
        // Only bytes outside a subnegotiation count towards the 15 expected, so port notifications
        // from the server do not shorten a round trip.
        if (!in_sub) ++got;
      }
    }
    if (got < want) break;
    out.push_back(us_since(t0));
  }
  ::close(s);
  return out;
}

// pyserial's client timing the frames (a script of the bench's own).
void pyserial_round_trips(const std::string& url, double* p50_us, double* p99_us) {
  // The arguments are the URL, the frame and the number of rounds. It reads one byte less than it
  // sends, the length answer_of gives, and prints p50 and p99 on one line with the same indices as
  // report.
  const std::string script = R"(
import serial, sys, time
s = serial.serial_for_url(sys.argv[1], baudrate=115200, timeout=3)
frame = sys.argv[2].encode()
times = []
for i in range(int(sys.argv[3])):
    t0 = time.perf_counter()
    s.write(frame)
    got = s.read(len(frame) - 1)
    if len(got) < len(frame) - 1:
        break
    times.append((time.perf_counter() - t0) * 1e6)
s.close()
times.sort()
print("%.1f %.1f" % (times[len(times) // 2], times[min(len(times) - 1, len(times) * 99 // 100)]))
)";
  const std::string path = g_cfg + ".py";
  vorn::testing::write_file(path, script);
  // The frame is quoted because the shell would otherwise treat its brackets as a file pattern.
  // The timeout ends a client that hangs.
  const auto r = vorn::testing::run_command("/usr/bin/timeout 300 /usr/bin/python3 " + path + " '" +
                                            url + "' '" + kFrame + "' " + std::to_string(kFrames));
  *p50_us = *p99_us = 0;
  // Output that is not numbers leaves both results at zero, and main then prints no ratio.
  std::sscanf(r.out.c_str(), "%lf %lf", p50_us, p99_us);
}

// From set_line(DSR, false) to nSERIAL_DSRativo reading 0, many times.
std::vector<double> dsr_latency(dev::Device& d) {
  std::vector<double> out;
  nSERIALconf(kPort, SERIALPORT_VELOC_115200, 1, 0, 8, 0);
  if (nSERIALiniciaTX(kPort) != 0) return out;
  for (int i = 0; i < 200; ++i) {
    // DSR is raised, and seen as raised, before each drop. Otherwise the loop below could read 0
    // from the round before and end at once.
    d.set_line(serial::kDsr, true);
    const auto up_end = Clock::now() + std::chrono::seconds(2);
    while (nSERIAL_DSRativo(kPort) != 1 && Clock::now() < up_end) std::this_thread::yield();
    const auto t0 = Clock::now();
    d.set_line(serial::kDsr, false);
    const auto end = t0 + std::chrono::seconds(2);
    // Polls without yielding, so the delay of being scheduled again is not added to the figure.
    // The 2-second limit keeps a lost change from blocking the run.
    while (nSERIAL_DSRativo(kPort) != 0 && Clock::now() < end) {}
    out.push_back(us_since(t0));
  }
  // Leaves the line raised, the state in which the next measurement on this device begins.
  d.set_line(serial::kDsr, true);
  nSERIALfecha_serial(kPort);
  return out;
}

// pyserial's client polling dsr while the in-process server drops it.
std::vector<double> pyserial_dsr_latency(dev::Device& d) {
  // The script and the loop below move in step: "ready" once, then "up" and "down" with a time for
  // each round. The time is taken in the script, so the delay of the pipe is not in the latency.
  const std::string script = R"(
import serial, sys, time
s = serial.serial_for_url(sys.argv[1], timeout=1)
print("ready", flush=True)
for i in range(int(sys.argv[2])):
    while not s.dsr:
        pass
    print("up", flush=True)
    while s.dsr:
        pass
    print("down %.0f" % (time.clock_gettime(time.CLOCK_MONOTONIC) * 1e6), flush=True)
)";
  std::vector<double> out;
  const std::string path = g_cfg + ".dsr.py";
  vorn::testing::write_file(path, script);
  vorn::testing::PeerProcess p(
      {"/usr/bin/timeout", "120", "/usr/bin/python3", path, d.rfc2217_url(), "100"}, true);
  if (p.read_line(10000) != "ready") return out;
  // The count must match the "100" passed to the script, or one side would wait for a round the
  // other does not make.
  for (int i = 0; i < 100; ++i) {
    d.set_line(serial::kDsr, true);
    if (p.read_line(5000) != "up") break;
    // Gives the script time to get from printing "up" to polling for the drop.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    timespec ts{};
    // CLOCK_MONOTONIC is common to the processes of one machine, so this time can be subtracted
    // from the one the script prints. Both are in microseconds: 2 s and 500,000 ns make 2,000,500.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const double t0 = ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
    d.set_line(serial::kDsr, false);
    const std::string l = p.read_line(5000);
    if (l.rfind("down ", 0) != 0) break;
    out.push_back(std::atof(l.c_str() + 5) - t0);
  }
  d.set_line(serial::kDsr, true);
  return out;
}

// A device that answers every byte it takes with the same byte.
struct Mirror : dev::Protocol {
  // Takes whatever has arrived as one complete frame, so no bytes are left waiting for more.
  dev::Cut cut(std::string_view p) override { return {dev::Cut::kFrame, p.size()}; }
  dev::Reply answer(std::string_view f, std::vector<dev::Fault>&) override {
    dev::Reply r;
    r.label = "MIRROR";
    r.bytes = std::string(f);
    return r;
  }
  int incomplete_ms() const override { return 0; }
};

std::string megabyte() {
  std::string s(1 << 20, '\0');
  // Positions 3, 7, 11 and so on hold 0xFF, 262,144 in total. Telnet doubles each of them, so the
  // 1,048,576 bytes become 1,310,720 on the wire in each direction.
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = i % 4 == 3 ? '\xFF' : static_cast<char>('a' + i % 26);
  return s;
}

double backend_megabyte_ms(const std::string& url) {
  auto d = serial::open(url);
  if (!d || !d->configure(serial::LineSettings{115200, 8})) return -1;
  const std::string mb = megabyte();
  const auto t0 = Clock::now();
  std::size_t off = 0, got = 0;
  char buf[8192];
  while (got < mb.size()) {
    // Writing and reading alternate in small steps, so the echo is drained while the rest is still
    // being sent. A write may take fewer bytes than offered, and off moves only by what was
    // accepted.
    if (off < mb.size()) {
      const int w = d->write(mb.data() + off, std::min<std::size_t>(4096, mb.size() - off));
      if (w < 0) return -1;
      off += static_cast<std::size_t>(w);
    }
    const int r = d->read(buf, sizeof buf);
    if (r < 0) return -1;
    got += static_cast<std::size_t>(r);
    // Waits only when nothing was read, and asks for room to write only while bytes remain, since
    // a writable port would otherwise wake the loop without need.
    if (r == 0)
      d->wait(serial::kReadable | (off < mb.size() ? serial::kWritable : 0), nullptr, nullptr, 50);
    // Gives up after 60 seconds. The caller prints the -1 in place of a time.
    if (us_since(t0) > 60e6) return -1;
  }
  return us_since(t0) / 1000;
}

double socat_megabyte_ms() {
  vorn::testing::SocatEcho echo;
  if (!echo.ok()) return -1;
  const int s = vorn::testing::connect_loopback(echo.port());
  if (s < 0) return -1;
  const std::string mb = megabyte();
  const auto t0 = Clock::now();
  // Sending has its own thread because both calls block. If the whole megabyte were sent first,
  // the buffers in both directions could fill and neither side would move on.
  std::thread writer([&] {
    std::size_t off = 0;
    while (off < mb.size()) {
      // A connection closed by the peer then gives an error here and not a SIGPIPE that would end
      // the process.
      const ssize_t w = ::send(s, mb.data() + off, mb.size() - off, MSG_NOSIGNAL);
      if (w <= 0) return;
      off += static_cast<std::size_t>(w);
    }
  });
  std::size_t got = 0;
  char buf[65536];
  while (got < mb.size()) {
    const ssize_t r = ::recv(s, buf, sizeof buf, 0);
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  const double ms = us_since(t0) / 1000;
  // Joined before the socket is closed and before mb goes away, as the writer uses both.
  writer.join();
  ::close(s);
  return got == mb.size() ? ms : -1;
}

double idle_cpu_ms(const std::string& device, int seconds) {
  map_port(device);
  nSERIALconf(kPort, SERIALPORT_VELOC_9600, 1, 0, 8, 0);
  if (nSERIALiniciaTX(kPort) != 0) return -1;
  rusage a{}, b{};
  // Counts user and system time of this process only. The device must therefore run in another
  // process, or its work would be charged to the port.
  getrusage(RUSAGE_SELF, &a);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  getrusage(RUSAGE_SELF, &b);
  nSERIALfecha_serial(kPort);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(b.ru_utime) - ms(a.ru_utime) + ms(b.ru_stime) - ms(a.ru_stime);
}

std::string echo_exe() { return vorn::testing::build_dir() + "/tests/devcore_echo"; }

}  // namespace

int main() {
  vorn::testing::ScopedWorkDir work;
  g_cfg = work.dir() + "/VORNPLAT.CFG";
  // Set before the first use of the port, so the platform layer finds the bench's own settings
  // file.
  setenv("VORNPLAT_CFG", g_cfg.c_str(), 1);
  std::printf("16-byte frames, %d round trips each\n", kFrames);

  // Kept outside the blocks, because each block closes its device at the end while the medians are
  // compared and printed later.
  double pty_p50 = 0, sim_p50 = 0, rfc_p50 = 0, tcp_p50 = 0;
  {
    echo::Device d;
    d.open_pty((work.dir() + "/COMPTY"));
    d.start();
    map_port((work.dir() + "/COMPTY"));
    auto v = serialport_round_trips();
    pty_p50 = p50(v);
    report("serialport over the kit's pty", v);
  }
  {
    echo::Device d;
    d.open_sim_port("sim:bench");
    d.start();
    map_port("sim:bench");
    auto v = serialport_round_trips();
    sim_p50 = p50(v);
    report("serialport over the simulated port", v);
  }
  {
    vorn::testing::PeerProcess echo({"/usr/bin/timeout", "600", echo_exe(), "--rfc2217", "0"},
                                    true);
    // The server is started with port 0 and prints the URL it can be reached at. Reading that line
    // also waits until it is up.
    const std::string url = echo.read_line(10000);
    map_port(url);
    auto v = serialport_round_trips();
    rfc_p50 = p50(v);
    report("serialport over RFC 2217 (devcore_echo)", v);
    // The last colon is the one before the port number, since the scheme of the URL has a colon
    // too.
    const int port = std::atoi(url.c_str() + url.rfind(':') + 1);
    auto t = raw_tcp_round_trips(port);
    tcp_p50 = p50(t);
    report("minimal TCP client, same bytes", t);
    double py50 = 0, py99 = 0;
    pyserial_round_trips(url, &py50, &py99);
    std::printf("%-44s p50 %8.1f us  p99 %8.1f us\n", "pyserial rfc2217 client", py50, py99);
    if (tcp_p50 > 0) std::printf("ours / raw TCP (p50): %.2f\n", rfc_p50 / tcp_p50);
    if (py50 > 0) std::printf("ours / pyserial (p50): %.2f\n", rfc_p50 / py50);
  }
  std::printf("pty p50 %.1f us, simulated port p50 %.1f us\n", pty_p50, sim_p50);

  // Modem-state latency.
  {
    echo::Device d;
    d.open_sim_port("sim:lines");
    d.start();
    map_port("sim:lines");
    report("DSR drop to nSERIAL_DSRativo 0, sim port", dsr_latency(d));
  }
  {
    echo::Device d;
    // This server runs in the bench's own process, because dsr_latency has to change the line
    // directly through set_line.
    d.listen_rfc2217(0);
    d.start();
    map_port(d.rfc2217_url());
    report("DSR drop to nSERIAL_DSRativo 0, RFC 2217", dsr_latency(d));
    report("DSR drop to pyserial dsr False", pyserial_dsr_latency(d));
  }

  // 1 MB with 0xFF every fourth byte.
  {
    dev::Device mirror(std::make_unique<Mirror>());
    mirror.listen_rfc2217(0);
    mirror.start();
    std::printf("1 MB echoed through the backend: %.0f ms\n",
                backend_megabyte_ms(mirror.rfc2217_url()));
    std::printf("1 MB relayed by socat TCP to TCP: %.0f ms\n", socat_megabyte_ms());
  }

  // Idle CPU of an open port, the devices in other processes.
  {
    vorn::testing::PeerProcess echo({"/usr/bin/timeout", "600", echo_exe(), "--rfc2217", "0"},
                                    true);
    const std::string url = echo.read_line(10000);
    std::printf("idle CPU of an open RFC 2217 port, 10 s: %.1f ms\n", idle_cpu_ms(url, 10));
    vorn::testing::PeerProcess pty(
        {"/usr/bin/timeout", "600", echo_exe(), "--link", (work.dir() + "/COMIDLE")}, true);
    // Waits for the device's first line of output before the link is opened.
    pty.read_line(10000);
    std::printf("idle CPU of an open pty port, 10 s: %.1f ms\n",
                idle_cpu_ms((work.dir() + "/COMIDLE"), 10));
  }
  // Shuts the serial layer down last, after each measurement has closed its port.
  SERIALPORT_encerra_serial();
  return 0;
}
