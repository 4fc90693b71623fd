// The RFC 2217 line's decoder on arbitrary server bytes, behind a socket
// pair, in read sizes taken from the input: the data read equals the data
// of the stream with the Telnet commands and subnegotiations taken out,
// the lines and counts can be read at any point, and nothing grows without
// bound (the answers the decoder sends are drained here, as a server would).
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "vorn/fuzz.hpp"
#include "vorn/plat/serial.hpp"
#include "vorn/plat/testing.hpp"

namespace {

// Telnet's data rule, written apart from the decoder: IAC IAC is one 0xFF;
// IAC WILL/WONT/DO/DONT take one more byte; IAC SB runs to IAC SE (IAC IAC
// inside, and IAC with anything else ends it); IAC with another byte is a
// two-byte command.
std::string data_of(const uint8_t* p, size_t n) {
  std::string out;
  size_t i = 0;
  while (i < n) {
    if (p[i] != 0xFF) {
      out.push_back(static_cast<char>(p[i++]));
      continue;
    }
    if (i + 1 >= n) break;
    const uint8_t c = p[i + 1];
    if (c == 0xFF) {
      out.push_back('\xFF');
      i += 2;
    } else if (c >= 0xFB) {
      i += 3;
    } else if (c == 0xFA) {
      i += 2;
      while (i < n) {
        if (p[i] == 0xFF) {
          if (i + 1 >= n) {
            i = n;
            break;
          }
          if (p[i + 1] == 0xFF) {
            i += 2;
            continue;
          }
          i += 2;  // SE or any other command ends it
          break;
        }
        ++i;
      }
    } else {
      i += 2;
    }
  }
  return out;
}

void drain(int fd) {
  char buf[4096];
  while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::abort();
  auto d = vorn::plat::testing::adopt_rfc2217_socket(sv[0]);
  if (!d) std::abort();
  // The first byte seeds the read sizes; the rest is the server's stream.
  uint32_t seed = data[0] * 2654435761u + 1;
  const uint8_t* stream = data + 1;
  const size_t n = size - 1;
  std::string got;
  char buf[512];
  size_t off = 0;
  while (off < n) {
    seed = seed * 1103515245u + 12345u;
    const size_t k = std::min<size_t>(n - off, 1 + (seed >> 16) % 97);
    if (::send(sv[1], stream + off, k, 0) != static_cast<ssize_t>(k)) std::abort();
    off += k;
    if (seed & 0x100) (void)d->lines();
    if (seed & 0x200) (void)d->error_counts();
    for (int r; (r = d->read(buf, 1 + (seed >> 8) % sizeof buf)) > 0;) got.append(buf, r);
    drain(sv[1]);
  }
  ::shutdown(sv[1], SHUT_WR);
  for (int i = 0; i < 1000; ++i) {
    const int r = d->read(buf, sizeof buf);
    if (r < 0) break;
    got.append(buf, static_cast<size_t>(r));
    drain(sv[1]);
  }
  if (got != data_of(stream, n)) std::abort();
  if (!d->gone()) std::abort();
  d.reset();
  ::close(sv[1]);
  return 0;
}
