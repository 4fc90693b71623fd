// The fuzz targets' server context on 127.0.0.1 and a plain client of it.
#pragma once
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vorn/testing/tcp.hpp"
#include "vorn/wslink.h"

namespace wslink_fuzz {

struct Server {
  WSLINK_CTX* ctx = nullptr;
  int port = 0;
};

inline Server make_server(const WSLINK_PROTOCOLO* protocols, int n) {
  ::setenv("VORNPLAT_LISTEN_ADDRESS", "127.0.0.1", 1);
  for (int attempt = 0; attempt < 10; ++attempt) {
    Server s;
    s.port = vorn::testing::free_port();
    s.ctx = WSLINK_cria_contexto(s.port, protocols, n, 0, nullptr);
    if (s.ctx) return s;
  }
  std::abort();
}

// A port handed out as free can be taken by another program before the
// server binds it (fuzz jobs start side by side): then the server starts
// again on another port.
inline int connect_client(Server& s, const WSLINK_PROTOCOLO* protocols, int n) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int fd = vorn::testing::connect_loopback(s.port);
    if (fd >= 0) return fd;
    std::fprintf(stderr, "connect to %d failed (%s), new server\n", s.port, std::strerror(errno));
    WSLINK_destroi(s.ctx);
    s = make_server(protocols, n);
  }
  std::abort();
}

}  // namespace wslink_fuzz
