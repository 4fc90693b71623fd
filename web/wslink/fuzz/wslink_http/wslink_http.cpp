// Requests through the header parser of a server context: a client on
// 127.0.0.1 of this process sends the input in pieces (the first byte sets
// the piece size, 1 to 16), one round after each; plain requests are
// answered, upgrades handshaken, and the connection is closed at the end.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vorn/dynstr.h"
#include "../loopback_server.hpp"
#include "vorn/fuzz.hpp"
#include "vorn/wslink.h"

namespace {

int VR_STDCALL answer(WSLINK_CNX* cnx, int reason, void*, void* data, size_t) {
  if (reason != WSLINK_CALLBACK_HTTP) return 0;
  DYNSTR* d = nullptr;
  DYNSTR_cria_inic(&d, static_cast<char*>(data));
  const int r = WSLINK_x_http_serve_string(cnx, d, "text/plain", "fuzz");
  DYNSTR_destroi(d);
  return r;
}

WSLINK_PROTOCOLO g_protocols[] = {{"http-only", answer, 0}, {"eco", answer, 8}};

void drain(int fd) {
  char buf[4096];
  while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static wslink_fuzz::Server server = wslink_fuzz::make_server(g_protocols, 2);
  const int fd = wslink_fuzz::connect_client(server, g_protocols, 2);
  WSLINK_CTX* ctx = server.ctx;
  const std::size_t piece = size ? data[0] % 16 + 1 : 1;
  WSLINK_escala(ctx, 10);
  for (std::size_t at = size ? 1 : 0; at < size; at += piece) {
    const std::size_t n = at + piece <= size ? piece : size - at;
    if (::send(fd, data + at, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) break;
    WSLINK_escala(ctx, 5);
    drain(fd);
  }
  ::close(fd);
  for (int i = 0; i < 3; ++i) WSLINK_escala(ctx, 1);
  return 0;
}
