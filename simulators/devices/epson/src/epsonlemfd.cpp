// A stand-in for the maker's tape download program, for the driver's tests:
//   epsonlemfd FIRST LAST MODE BASE
// MODE 0 takes two DDMMYYYY dates, 2 two 6-digit COO numbers; another form
// exits 2 and writes nothing. It appends what it was started with (its
// arguments, its parent, its open descriptors above 2) to
// epsonlemfd.journal, then follows epsonlemfd.ctl in its working folder:
// "exit N" its status, "content FILE" what follows the header of
// BASE_ESP.txt, "nowrite" no output file, "signal N" dies by that signal,
// "port DEVICE" one status query exchanged with the printer on DEVICE.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vorn/plat/boundary.hpp"
#include "vorn/sim/epson.hpp"

namespace {

namespace sim = vorn::sim::epson;

bool digits(const std::string& s, std::size_t n) {
  if (s.size() != n) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::vector<int> open_descriptors() {
  std::vector<int> out;
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return out;
  const int own = ::dirfd(d);
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    int32_t fd = -1;
    if (vorn::plat::parse_i32(e->d_name, 0, INT32_MAX, &fd) && fd > 2 && fd != own)
      out.push_back(fd);
  }
  ::closedir(d);
  return out;
}

// One status query on the device: true when a whole reply came back.
bool query_printer(const std::string& device) {
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  termios t{};
  if (::tcgetattr(fd, &t) == 0) {
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
  }
  const std::string frame = sim::host_frame(0x81, {sim::word(0x0001), sim::word(0)});
  bool ok = ::write(fd, frame.data(), frame.size()) == static_cast<ssize_t>(frame.size());
  std::string got;
  // ACK, STX ... ETX and four sum digits.
  while (ok) {
    const std::size_t etx = got.find(static_cast<char>(sim::kEtx));
    if (etx != std::string::npos && got.size() >= etx + 5) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) {
      ok = false;
      break;
    }
    char b[256];
    const ssize_t n = ::read(fd, b, sizeof b);
    if (n <= 0) {
      ok = false;
      break;
    }
    got.append(b, static_cast<std::size_t>(n));
  }
  if (ok) {
    const char ack = static_cast<char>(sim::kAck);
    ok = ::write(fd, &ack, 1) == 1;
  }
  ::close(fd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const std::string first = argv[1], last = argv[2], mode = argv[3], base = argv[4];
  const std::size_t width = mode == "0" ? 8 : mode == "2" ? 6 : 0;
  if (width == 0 || !digits(first, width) || !digits(last, width) || base.empty() ||
      base.find('/') != std::string::npos)
    return 2;

  int status = 0, signal_number = 0;
  bool write_file = true;
  std::string content_file, device;
  {
    std::ifstream ctl("epsonlemfd.ctl");
    std::string line;
    while (std::getline(ctl, line)) {
      std::istringstream in(line);
      std::string key, value;
      in >> key;
      std::getline(in >> std::ws, value);
      if (key == "exit") status = vorn::plat::strtol32(value.c_str());
      if (key == "content") content_file = value;
      if (key == "nowrite") write_file = false;
      if (key == "signal") signal_number = vorn::plat::strtol32(value.c_str());
      if (key == "port") device = value;
    }
  }
  const std::vector<int> inherited = open_descriptors();
  {
    std::ofstream journal("epsonlemfd.journal", std::ios::app);
    journal << "argv:";
    for (int k = 1; k < argc; ++k) journal << ' ' << argv[k];
    journal << "\nppid: " << ::getppid() << "\nfds:";
    for (int fd : inherited) journal << ' ' << fd;
    journal << "\n";
    if (!device.empty()) journal << "port: " << (query_printer(device) ? "ok" : "failed") << "\n";
  }
  if (write_file) {
    std::ofstream out(base + "_ESP.txt", std::ios::binary | std::ios::trunc);
    out << "EpsonLeMFD " << first << ' ' << last << ' ' << mode << "\n";
    if (!content_file.empty()) {
      std::ifstream in(content_file, std::ios::binary);
      out << in.rdbuf();
    }
  }
  if (signal_number > 0) {
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
  }
  return status;
}
