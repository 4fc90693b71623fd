// Frames through the server frame parser: a client on 127.0.0.1 of this
// process opens a connection of the version the first byte picks (13, 8,
// 7, 6, 5, 4 or draft 76), then sends the rest of the input in pieces (the
// second byte sets their size, 1 to 64, larger when that makes more than
// 128 pieces), one round after each. Received
// messages are echoed, so the sending side runs too.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../loopback_server.hpp"
#include "vorn/fuzz.hpp"
#include "vorn/wslink.h"

namespace {

int VR_STDCALL echo(WSLINK_CNX* cnx, int reason, void*, void* data, size_t n) {
  if (reason != WSLINK_CALLBACK_RECEIVE || n > 200) return 0;
  std::vector<unsigned char> buf(WSLINK_PRE_PADDING + n + WSLINK_POST_PADDING);
  std::memcpy(buf.data() + WSLINK_PRE_PADDING, data, n);
  WSLINK_x_envia(cnx, buf.data() + WSLINK_PRE_PADDING, n, WSLINK_WRITE_TEXT);
  return 0;
}

WSLINK_PROTOCOLO g_protocols[] = {{"http-only", echo, 0}, {"eco", echo, 8}};

std::string request(int version) {
  if (version == 0) {
    return "GET /demo HTTP/1.1\r\nHost: example.com\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key2: 12998 5 Y3 1  .P00\r\nSec-WebSocket-Protocol: eco\r\n"
           "Upgrade: WebSocket\r\nSec-WebSocket-Key1: 4 @1  46546xW%0l 1 5\r\n"
           "Origin: http://example.com\r\n\r\n^n:ds[4U";
  }
  return "GET / HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Protocol: eco\r\n"
         "Sec-WebSocket-Version: " +
         std::to_string(version) + "\r\n\r\n";
}

void drain(int fd) {
  char buf[4096];
  while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int kVersions[] = {13, 8, 7, 6, 5, 4, 0};
  static wslink_fuzz::Server server = wslink_fuzz::make_server(g_protocols, 2);
  const int fd = wslink_fuzz::connect_client(server, g_protocols, 2);
  WSLINK_CTX* ctx = server.ctx;
  const int version = kVersions[size ? data[0] % 7 : 0];
  std::size_t piece = size > 1 ? data[1] % 64 + 1 : 1;
  // At most 128 rounds: each may wait 5 ms on the loop, and a long input cut
  // into one-byte pieces took seconds of waiting and no parsing.
  if (size / piece > 128) piece = size / 128 + 1;
  const std::string req = request(version);
  if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size())) {
    for (int i = 0; i < 3; ++i) WSLINK_escala(ctx, 5);
    drain(fd);
    for (std::size_t at = size > 2 ? 2 : size; at < size; at += piece) {
      const std::size_t n = at + piece <= size ? piece : size - at;
      if (::send(fd, data + at, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) break;
      WSLINK_escala(ctx, 5);
      drain(fd);
    }
  }
  ::close(fd);
  for (int i = 0; i < 3; ++i) WSLINK_escala(ctx, 1);
  return 0;
}
