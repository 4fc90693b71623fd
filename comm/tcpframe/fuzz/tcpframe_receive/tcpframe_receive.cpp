// Received bytes through every receiving form and framing mode. A listener
// on 127.0.0.1 of this process is the peer: it sends the input's bytes and
// then ends its side, and the connection is read until it is lost. Input: a
// byte per call of the script (form and mode) up to a NUL, the room byte,
// then the bytes on the wire.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "vorn/fuzz.hpp"
#include "vorn/tcpframe.h"

namespace {

void VR_CDECL no_pause() {}

// The listening socket and its port, made once.
struct Listener {
  int fd = -1;
  int port = 0;
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd, 4) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      std::abort();
    port = ntohs(a.sin_port);
  }
};

bool write_all(int fd, const uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// One call of the script; false when the connection is gone.
bool receive_once(TCPFRAME_CONEXAO* c, uint8_t op, int room) {
  const int mode = op % 3;
  int r = TCPFRAME_OK;
  switch ((op / 3) % 4) {
    case 0: {
      auto buf = std::make_unique<uint8_t[]>(room ? room : 1);
      uint16_t count = 0xFFFF;
      r = TCPFRAME_modo_x_so_recebe(c, mode, &count, buf.get(), room, 1);
      if (count > room) std::abort();
      break;
    }
    case 1: {
      auto buf = std::make_unique<uint8_t[]>(room + 2);
      r = TCPFRAME_so_recebe(c, buf.get(), room + 2, 1);
      uint16_t count;
      std::memcpy(&count, buf.get(), 2);
      if (count > room) std::abort();
      break;
    }
    case 2: {
      const std::string file = vorn::fuzz::scratch_dir() + "/RECEBIDO.BIN";
      r = TCPFRAME_modo_recebe_em_arq(c, mode, file.c_str(), 1);
      break;
    }
    default: {
      auto buf = std::make_unique<uint8_t[]>(room ? room : 1);
      uint16_t count = 0xFFFF;
      r = TCPFRAME_modo_x_envia_e_recebe(c, mode, "ok", 2, &count, buf.get(), room, 1);
      if (count > room && r != TCPFRAME_ERRO_ENVIO && r != TCPFRAME_DESCONECTADO) std::abort();
      break;
    }
  }
  if (r == TCPFRAME_PERDIDA_RECEBENDO || r == TCPFRAME_DESCONECTADO) {
    if (c->conectado) std::abort();
    return false;
  }
  return r != TCPFRAME_PRAZO_RX && r != TCPFRAME_ERRO_ENVIO && r != TCPFRAME_PRAZO_ENVIO;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Listener listener;
  *TCPFRAME_aponta_pf_escalador() = no_pause;
  vorn::fuzz::Input in(data, size);
  std::string script = in.until('\0');
  if (script.empty()) script = std::string(1, '\0');
  if (script.size() > 32) script.resize(32);
  const int room = in.byte() * 4;
  const std::size_t wire = in.size() > 65536 ? 65536 : in.size();

  TCPFRAME_CONEXAO c;
  TCPFRAME_cria(&c);
  TCPFRAME_muda_ip(&c, "127.0.0.1");
  TCPFRAME_muda_port(&c, listener.port);
  if (TCPFRAME_conecta(&c) != TCPFRAME_OK) std::abort();
  const int peer = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (peer < 0) std::abort();
  write_all(peer, in.data(), wire);
  ::shutdown(peer, SHUT_WR);
  for (int round = 0; round < 64; ++round) {
    if (!receive_once(&c, static_cast<uint8_t>(script[round % script.size()]), room)) break;
  }
  TCPFRAME_desconecta(&c);
  TCPFRAME_destroi(&c);
  // A reset instead of an orderly close: no TIME_WAIT left per input.
  const linger now{1, 0};
  ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  ::close(peer);
  return 0;
}
