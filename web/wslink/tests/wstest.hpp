// What the wslink tests share: a recording protocol callback, a context on
// a free port driven round by round, raw loopback clients and the log.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "vorn/dynstr.h"
#include "vorn/testing/support.hpp"
#include "vorn/testing/tcp.hpp"
#include "vorn/wslink.h"

namespace wstest {

struct Event {
  int reason;
  std::string data;
  std::size_t remaining;
  WSLINK_CNX* cnx;
};

// What the callback does besides recording.
struct Behaviour {
  bool echo = false;             // RECEIVE sent back as text
  bool refuse_network = false;   // FILTER_NETWORK_CONNECTION answers 1
  bool refuse_protocol = false;  // FILTER_PROTOCOL_CONNECTION answers 1
  int http = 0;                  // 0 serve_string "ok:<path>", 1 serve_arquivo of the path
                                 // without its "/", 2 serve_falha(""), 3 nothing
  std::string content_type = "text/plain";
  std::string append_header;  // CLIENT_APPEND_HANDSHAKE_HEADER adds this line
};

inline std::mutex g_lock;
inline std::vector<Event> g_events;
inline Behaviour g_behaviour;

inline std::vector<Event> events() {
  std::lock_guard<std::mutex> l(g_lock);
  return g_events;
}
inline void clear_events() {
  std::lock_guard<std::mutex> l(g_lock);
  g_events.clear();
}
inline int count(int reason) {
  int n = 0;
  for (const auto& e : events()) n += e.reason == reason;
  return n;
}
inline std::vector<std::string> received(int reason) {
  std::vector<std::string> out;
  for (const auto& e : events()) {
    if (e.reason == reason) out.push_back(e.data);
  }
  return out;
}

inline int VR_STDCALL record(WSLINK_CNX* cnx, int reason, void* user, void* data, size_t n) {
  std::string text;
  if (reason == WSLINK_CALLBACK_HTTP) {
    text = n ? std::string(static_cast<char*>(data), n) : std::string(static_cast<char*>(data));
  } else if (data && n && reason != WSLINK_CALLBACK_CLIENT_APPEND_HANDSHAKE_HEADER) {
    text.assign(static_cast<char*>(data), n);
  }
  {
    std::lock_guard<std::mutex> l(g_lock);
    g_events.push_back({reason, text, WSLINK_bytes_restantes_no_pacote(cnx), cnx});
  }
  const Behaviour& b = g_behaviour;
  switch (reason) {
    case WSLINK_CALLBACK_FILTER_NETWORK_CONNECTION:
      return b.refuse_network ? 1 : 0;
    case WSLINK_CALLBACK_FILTER_PROTOCOL_CONNECTION:
      return b.refuse_protocol ? 1 : 0;
    case WSLINK_CALLBACK_RECEIVE:
      if (text.rfind("send:", 0) == 0) {
        // "send:N[:P]": N bytes of 'x' with write protocol P (binary by default),
        // in a buffer with exactly the padding the header documents.
        const std::size_t k = std::stoul(text.substr(5));
        const auto colon = text.find(':', 5);
        const int proto =
            colon == std::string::npos ? WSLINK_WRITE_BINARY : std::stoi(text.substr(colon + 1));
        std::vector<unsigned char> buf(WSLINK_PRE_PADDING + k + WSLINK_POST_PADDING);
        std::memset(buf.data() + WSLINK_PRE_PADDING, 'x', k);
        WSLINK_envia(cnx, buf.data() + WSLINK_PRE_PADDING, k, proto);
        return 0;
      }
      if (b.echo) {
        std::vector<unsigned char> buf(WSLINK_PRE_PADDING + n + WSLINK_POST_PADDING);
        std::memcpy(buf.data() + WSLINK_PRE_PADDING, data, n);
        WSLINK_x_envia(cnx, buf.data() + WSLINK_PRE_PADDING, n, WSLINK_WRITE_TEXT);
      }
      return 0;
    case WSLINK_CALLBACK_HTTP: {
      if (b.http == 0) {
        DYNSTR* d = nullptr;
        DYNSTR_cria_inic(&d, ("ok:" + text).c_str());
        const int r = WSLINK_x_http_serve_string(cnx, d, b.content_type.c_str(), "teste");
        DYNSTR_destroi(d);
        return r;
      }
      if (b.http == 1) {
        return WSLINK_x_http_serve_arquivo(cnx, text.c_str() + 1, b.content_type.c_str());
      }
      if (b.http == 2) return WSLINK_x_http_serve_falha(cnx, "");
      if (b.http == 4) {
        DYNSTR* d = nullptr;
        DYNSTR_cria(&d);
        const int r = WSLINK_x_http_serve_string(cnx, d, b.content_type.c_str(), "vazio");
        DYNSTR_destroi(d);
        return r;
      }
      return 0;
    }
    case WSLINK_CALLBACK_CLIENT_APPEND_HANDSHAKE_HEADER:
      if (!b.append_header.empty() && n > b.append_header.size()) {
        char** pos = static_cast<char**>(data);
        std::memcpy(*pos, b.append_header.data(), b.append_header.size());
        *pos += b.append_header.size();
      }
      return 0;
    default:
      (void)user;
      return 0;
  }
}

// A test case in its own folder, with the log channel's files under BASE
// and every level written.
class WsCase : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    vorn::testing::TempWorkDir::SetUp();
    ASSERT_EQ(::mkdir(path("BASE").c_str(), 0755), 0);
    ASSERT_TRUE(vorn::testing::write_file(path("LOGCORE.CFG"), "BASE=" + path("BASE") + "\r\n"));
    WSLINK_log_muda_nivel(99);
    clear_events();
    g_behaviour = Behaviour{};
  }
  std::string log_text() {
    return vorn::testing::command_output("cat '" + path("BASE") + "'/LGWSLINK/* 2>/dev/null");
  }
  bool logged(const std::string& line) { return log_text().find(line) != std::string::npos; }
};

inline WSLINK_PROTOCOLO g_protocols[] = {
    {"http-only", record, 0},
    {"eco", record, 32},
    {nullptr, record, 0},
};

// A server context on a free port of 127.0.0.1 with the protocols above.
struct Server {
  explicit Server(int limit = 10, WSLINK_PROTOCOLO* p = g_protocols, int n = 3) {
    port = vorn::testing::free_port();
    ctx = WSLINK_cria_contextN(port, p, n, 0, this, limit);
  }
  ~Server() {
    if (ctx) WSLINK_destroi(ctx);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  void pump(int rounds = 5, int ms = 20) {
    for (int i = 0; i < rounds; ++i) WSLINK_escala(ctx, ms);
  }
  int port = 0;
  WSLINK_CTX* ctx = nullptr;
};

// A raw loopback client.
struct Raw {
  explicit Raw(int port) : fd(vorn::testing::connect_loopback(port)) {}
  ~Raw() {
    if (fd >= 0) ::close(fd);
  }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;
  bool send(const std::string& s) const {
    return ::send(fd, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
  }
  // Bytes that arrive while the server runs rounds, until `want` of them
  // came or `rounds` rounds passed with nothing new.
  std::string take(Server& srv, std::size_t want = 1 << 30, int rounds = 20) const {
    std::string out;
    int idle = 0;
    while (out.size() < want && idle < rounds) {
      srv.pump(1, 10);
      const std::string got = vorn::testing::read_fd(fd, 1 << 20, 10, 5);
      if (got.empty()) {
        ++idle;
      } else {
        idle = 0;
        out += got;
      }
    }
    return out;
  }
  // True once the server has closed this connection.
  bool closed_by_peer(Server& srv, int rounds = 40) const {
    for (int i = 0; i < rounds; ++i) {
      srv.pump(1, 10);
      char b;
      const ssize_t r = ::recv(fd, &b, 1, MSG_DONTWAIT);
      if (r == 0 || (r < 0 && errno == ECONNRESET)) return true;
    }
    return false;
  }
  int fd;
};

inline std::string upgrade_request(const std::string& protocol, int version,
                                   const std::string& key = "dGhlIHNhbXBsZSBub25jZQ==") {
  std::string r =
      "GET /chat HTTP/1.1\r\nHost: server.example.com\r\nUpgrade: websocket\r\n"
      "Connection: Upgrade\r\nSec-WebSocket-Key: " +
      key + "\r\nOrigin: http://example.com\r\n";
  if (!protocol.empty()) r += "Sec-WebSocket-Protocol: " + protocol + "\r\n";
  r += "Sec-WebSocket-Version: " + std::to_string(version) + "\r\n\r\n";
  return r;
}

inline std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

}  // namespace wstest
