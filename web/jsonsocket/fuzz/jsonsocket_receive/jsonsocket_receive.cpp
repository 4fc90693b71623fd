// Messages of a WebSocket peer into a server endpoint: a client on
// 127.0.0.1 of this process opens a "velmora-websocket" connection and sends
// the input as masked text frames (each: a length byte, then that many
// bytes; 64 at most). The first byte picks the mode. JSON mode: the trees queued must be
// those the push parser makes of the same bytes fed as the endpoint feeds
// them (blanks before a document skipped, a refused byte starting again),
// in order, printed alike. Raw mode: the queued texts, joined, are the
// messages' bytes.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vorn/fuzz.hpp"
#include "vorn/jsonparse.h"
#include "vorn/jsonsocket.h"
#include "vorn/testing/tcp.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

struct Server {
  JSONSOCKET* js = nullptr;
  int port = 0;
  bool json = false;
};

Server make_server(bool json) {
  ::setenv("VORNPLAT_LISTEN_ADDRESS", "127.0.0.1", 1);
  Server s;
  const std::string cfg = std::string("TIMEOUT=10\nNIVEL_LOG=0\nTAM_FILA_RX=8192\nJSON=") +
                          (json ? "1" : "0") + "\nPATH_LOCAL=" + vorn::fuzz::scratch_dir() + "\n";
  const std::string path = vorn::fuzz::write_file(
      json ? "json.cfg" : "raw.cfg", reinterpret_cast<const uint8_t*>(cfg.data()), cfg.size());
  for (int attempt = 0; attempt < 10 && !s.js; ++attempt) {
    s.port = vorn::testing::free_port();
    s.js = JSONSOCKET_cria_B_servidor(path.c_str(), s.port);
  }
  check(s.js != nullptr);
  s.json = json;
  return s;
}

Server& server(bool json) {
  static Server with_json = make_server(true);
  static Server raw = make_server(false);
  return json ? with_json : raw;
}

std::string compact(const VJSON* tree) {
  char* t = VJSON_print(tree, 0);
  check(t != nullptr);
  std::string s = t;
  VJSON_free(t);
  return s;
}

// The trees of the byte stream, as the endpoint's rule makes them.
std::vector<std::string> model_trees(const std::string& bytes) {
  std::vector<std::string> out;
  JSONPARSE* p = nullptr;
  for (const unsigned char b : bytes) {
    if (!p) {
      if (b == ' ' || b == '\t' || b == '\n' || b == '\r') continue;
      p = JSONPARSE_cria();
      check(p != nullptr);
    }
    if (!JSONPARSE_tratou_caracter(p, b)) {
      JSONPARSE_destroi(p);
      p = nullptr;
      continue;
    }
    VJSON* tree = nullptr;
    if (JSONPARSE_terminou(p, &tree)) {
      if (tree) {
        out.push_back(compact(tree));
        VJSON_destroi(tree);
      }
      JSONPARSE_destroi(p);
      p = nullptr;
    }
  }
  if (p) JSONPARSE_destroi(p);
  return out;
}

std::string frame(const std::string& payload) {
  static const unsigned char kMask[4] = {0x3c, 0xa5, 0x0f, 0x71};
  std::string f;
  f += static_cast<char>(0x81);
  if (payload.size() < 126) {
    f += static_cast<char>(0x80 | payload.size());
  } else {
    f += static_cast<char>(0x80 | 126);
    f += static_cast<char>(payload.size() >> 8);
    f += static_cast<char>(payload.size() & 0xFF);
  }
  f.append(reinterpret_cast<const char*>(kMask), 4);
  for (std::size_t i = 0; i < payload.size(); ++i)
    f += static_cast<char>(static_cast<unsigned char>(payload[i]) ^ kMask[i % 4]);
  return f;
}

// Reads what the server sent; false once the server closed the connection.
bool drain(int fd, std::string* into) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      if (into) into->append(buf, static_cast<std::size_t>(n));
      continue;
    }
    return n < 0;
  }
}

struct Received {
  std::vector<std::string> trees;
  std::string raw;
};

void take_queue(JSONSOCKET* js, Received* r) {
  JSONSOCKET_ELEMENTO e{};
  while (JSONSOCKET_proximo_rx(js, &e) == JSONSOCKET_OK) {
    if (e.tamanho < 0) {
      auto* tree = static_cast<VJSON*>(e.dados);
      r->trees.push_back(compact(tree));
      VJSON_destroi(tree);
      e = JSONSOCKET_ELEMENTO{};
    } else {
      // A text element ends with a NUL of its own.
      const auto* p = static_cast<const char*>(e.dados);
      check(p && p[e.tamanho] == '\0');
      r->raw.append(p, static_cast<std::size_t>(e.tamanho));
      JSONSOCKET_libera_elemento(&e);
      check(e.dados == nullptr && e.tamanho == 0);
    }
  }
}

// A connection that finished its handshake. The endpoint closing one during
// the handshake (its table still holding connections the loop has not yet
// seen closed, on a loaded machine) is retried after more rounds.
int open_connection(Server& s) {
  static const std::string req =
      "GET / HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Protocol: velmora-websocket\r\n"
      "Sec-WebSocket-Version: 13\r\n\r\n";
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int fd = vorn::testing::connect_loopback(s.port);
    if (fd < 0) {
      // A port handed out as free can be taken by another program before the
      // endpoint binds it (fuzz jobs start side by side): start it again.
      std::fprintf(stderr, "jsonsocket_receive: connect to %d failed (%s), new endpoint\n", s.port,
                   std::strerror(errno));
      JSONSOCKET_destroi(s.js);
      s = make_server(s.json);
      continue;
    }
    bool open =
        ::send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size());
    std::string answer;
    for (int i = 0; open && i < 500 && answer.find("\r\n\r\n") == std::string::npos; ++i) {
      JSONSOCKET_escala(s.js);
      open = drain(fd, &answer);
    }
    if (open && answer.find("\r\n\r\n") != std::string::npos) {
      check(answer.rfind("HTTP/1.1 101", 0) == 0);
      return fd;
    }
    ::close(fd);
    for (int i = 0; i < 20; ++i) JSONSOCKET_escala(s.js);
  }
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  vorn::fuzz::Input in(data, size);
  const bool json = (in.byte() & 1) == 0;
  Server& s = server(json);
  Received got;
  take_queue(s.js, &got);
  got = Received{};

  const int fd = open_connection(s);

  std::string sent;
  bool open = true;
  // At most 64 frames, a round of the endpoint after each.
  for (int frames = 0; open && in.size() && frames < 64; ++frames) {
    const std::string payload = in.take(in.byte());
    const std::string f = frame(payload);
    if (::send(fd, f.data(), f.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(f.size())) break;
    sent += payload;
    JSONSOCKET_escala(s.js);
    open = drain(fd, nullptr);
    take_queue(s.js, &got);
  }
  const std::vector<std::string> want = json ? model_trees(sent) : std::vector<std::string>{};
  // Rounds until everything sent has been read, or nothing more comes.
  for (int idle = 0; idle < 50;) {
    const std::size_t before = got.trees.size() + got.raw.size();
    if (json ? got.trees.size() >= want.size() : got.raw.size() >= sent.size()) break;
    JSONSOCKET_escala(s.js);
    take_queue(s.js, &got);
    idle = got.trees.size() + got.raw.size() == before ? idle + 1 : 0;
  }
  ::close(fd);
  // The endpoint sees the close before the next input connects.
  for (int i = 0; i < 200 && JSONSOCKET_tem_conexao_ativa(s.js); ++i) JSONSOCKET_escala(s.js);
  take_queue(s.js, &got);

  if (json) {
    check(got.raw.empty());
    check(got.trees == want);
  } else {
    check(got.trees.empty());
    check(got.raw == sent);
  }
  return 0;
}
