// Requests through the header parser of a server context: a client on
// 127.0.0.1 of this process sends the input in pieces (the first byte sets
// the piece size, 1 to 16), one round after each; plain requests are
// answered, upgrades handshaken, and the connection is closed at the end.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vorn/dynstr.h"
#include "vorn/fuzz.hpp"
#include "vorn/testing/tcp.hpp"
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

struct Server {
  WSLINK_CTX* ctx = nullptr;
  int port = 0;
};

Server make_server() {
  ::setenv("VORNPLAT_LISTEN_ADDRESS", "127.0.0.1", 1);
  for (int attempt = 0; attempt < 10; ++attempt) {
    Server s;
    s.port = vorn::testing::free_port();
    s.ctx = WSLINK_cria_contexto(s.port, g_protocols, 2, 0, nullptr);
    if (s.ctx) return s;
  }
  std::abort();
}

// A client of the server. A port handed out as free can be taken by another
// program before the server binds it (fuzz jobs start side by side): then the
// server starts again on another port.
int connect_client(Server& s) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int fd = vorn::testing::connect_loopback(s.port);
    if (fd >= 0) return fd;
    std::fprintf(stderr, "wslink_http: connect to %d failed (%s), new server\n", s.port,
                 std::strerror(errno));
    WSLINK_destroi(s.ctx);
    s = make_server();
  }
  std::abort();
}

void drain(int fd) {
  char buf[4096];
  while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Server server = make_server();
  const int fd = connect_client(server);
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
