// Bytes of a peer station into a station's receive machine: a station of
// this process listens on a loopback address of its own; a client connects
// from the source port that names the station the first byte picks and sends
// the rest of the input in pieces (the second byte sets their size), the
// scheduler running after each. The messages read must be, in order, the
// data of the well-formed frames before the first bad one (sentinel, length
// 8 to 32764, base port, subnet, the sender's station byte), each read into a
// buffer of exactly VNETB_MAX_DADOS bytes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "vorn/fuzz.hpp"
#include "vorn/stationnet.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr int kOwn = 3;
constexpr int kBase = 27000;

// A loopback address per process, so seed replays and fuzz runs may meet.
int host_byte() {
  static const int n = static_cast<int>(::getpid() % 200) + 20;
  return n;
}

uint32_t address(int third, int fourth) {
  return htonl((127u << 24) | (static_cast<uint32_t>(third) << 8) | static_cast<uint32_t>(fourth));
}

void pump() {
  VNETB_real_escalador();
  std::this_thread::sleep_for(std::chrono::microseconds(200));
}

int connect_from(int station, int round) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  check(fd >= 0);
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Closed with a reset: no TIME_WAIT keeps the source port of the next input.
  const linger hard{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  sockaddr_in src{};
  src.sin_family = AF_INET;
  src.sin_addr.s_addr = address(19, host_byte());
  src.sin_port = htons(static_cast<uint16_t>(kBase + station + 256 * (1 + round % 100)));
  sockaddr_in dst{};
  dst.sin_family = AF_INET;
  dst.sin_addr.s_addr = address(18, host_byte());
  dst.sin_port = htons(kBase + kOwn);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void start_station() {
  static const bool started = [] {
    check(::chdir(vorn::fuzz::scratch_dir().c_str()) == 0);
    const std::string cfg = "MEUIP=127.0.18." + std::to_string(host_byte()) + "\nFILARX=400\n";
    vorn::fuzz::write_file("VTCP.CFG", reinterpret_cast<const uint8_t*>(cfg.data()), cfg.size());
    check(VNETB_instala() == 0);
    VNETB_endereco(kOwn);
    VNETB_reset();
    // Listening once a connection is taken.
    for (int i = 0;; ++i) {
      check(i < 5000);
      pump();
      const int fd = connect_from(1, i);
      if (fd < 0) continue;
      ::close(fd);
      break;
    }
    for (int i = 0; i < 20; ++i) pump();
    return true;
  }();
  (void)started;
}

// The messages the frames of the stream carry, up to the first bad frame.
std::vector<std::string> model(const std::string& s, int station) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at + 3 <= s.size() && static_cast<unsigned char>(s[at]) == 207) {
    const std::size_t len =
        static_cast<unsigned char>(s[at + 1]) | (static_cast<unsigned char>(s[at + 2]) << 8);
    if (len < 8 || len >= 32765 || at + 3 + len > s.size()) break;
    const std::string body = s.substr(at + 3, len);
    if (static_cast<unsigned char>(body[0]) != (kBase & 0xFF) ||
        static_cast<unsigned char>(body[1]) != (kBase >> 8) || body.compare(2, 5, "VNETB") != 0 ||
        static_cast<unsigned char>(body[7]) != station)
      break;
    if (len > 8) out.push_back(body.substr(8));
    at += 3 + len;
  }
  return out;
}

void read_messages(int station, std::vector<std::string>* got) {
  std::vector<unsigned char> buf(VNETB_MAX_DADOS);
  while (VNETB_semaf() == 0) {
    uint16_t sender = 0xFFFF;
    const int n = VNETB_lemsg(0, &sender, buf.data());
    check(n >= 0 && n <= VNETB_MAX_DADOS);
    if (n == 0) continue;
    check(sender == station);
    got->emplace_back(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  start_station();
  static int round = 0;
  vorn::fuzz::Input in(data, size);
  int station = 1 + in.byte() % 250;
  if (station == kOwn) station = 251;
  std::size_t piece = (in.byte() % 64 + 1) * 8;
  const std::string stream = in.rest();
  // At most 256 rounds of the scheduler, each with its pause.
  if (stream.size() / piece > 256) piece = stream.size() / 256 + 1;
  std::vector<std::string> got;
  read_messages(station, &got);
  got.clear();

  int fd = -1;
  for (int i = 0; i < 100 && fd < 0; ++i) {
    fd = connect_from(station, ++round);
    if (fd < 0) pump();
  }
  check(fd >= 0);
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    const std::size_t n = at + piece <= stream.size() ? piece : stream.size() - at;
    if (::send(fd, stream.data() + at, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) break;
    pump();
    read_messages(station, &got);
  }
  const std::vector<std::string> want = model(stream, station);
  for (int i = 0; i < 2000 && got.size() < want.size(); ++i) {
    pump();
    read_messages(station, &got);
  }
  ::close(fd);
  for (int i = 0; i < 5; ++i) pump();
  read_messages(station, &got);
  check(got == want);
  return 0;
}
