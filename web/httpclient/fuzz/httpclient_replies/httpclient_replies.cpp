// Replies of an HTTP server to the client's execution and to SOAP calls: a
// server thread of this process on 127.0.0.1 reads each request and answers
// with bytes from the input, then closes. The first byte picks the call
// (plain execution or a SOAP submit, the login action among them) and the
// form of the reply: raw bytes as given, or a status, header lines and a
// body of exactly the stated length.
//   Every result is a documented code. A reply of status below 300 with its
// body stated is 0 and the reply held is that body; 400 and above is 31
// with that status. The text of a login reply's `return` element never
// reaches the log files.
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "vorn/dynstr.h"
#include "vorn/fuzz.hpp"
#include "vorn/httpclient.h"
#include "vorn/testing/tcp.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// One reply at a time: the test sets it, the server sends it to the next
// request and closes that connection.
class Server {
 public:
  Server() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    check(fd_ >= 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    check(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0);
    check(::listen(fd_, 8) == 0);
    check(::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0);
    port_ = ntohs(a.sin_port);
    std::thread([this] { serve(); }).detach();
  }
  int port() const { return port_; }
  void set_reply(std::string r) {
    std::lock_guard<std::mutex> lock(m_);
    reply_ = std::move(r);
  }

 private:
  void serve() {
    for (;;) {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      read_request(c);
      std::string r;
      {
        std::lock_guard<std::mutex> lock(m_);
        r = reply_;
      }
      for (std::size_t at = 0; at < r.size();) {
        const ssize_t n = ::send(c, r.data() + at, r.size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      ::shutdown(c, SHUT_WR);
      char drain[512];
      pollfd p{c, POLLIN, 0};
      while (::poll(&p, 1, 200) > 0 && ::recv(c, drain, sizeof drain, 0) > 0) {}
      ::close(c);
    }
  }
  // The header block and a body of the stated length, or what came in 2 s.
  static void read_request(int c) {
    std::string got;
    char buf[4096];
    std::size_t need = std::string::npos;
    pollfd p{c, POLLIN, 0};
    while (got.size() < need && ::poll(&p, 1, 2000) > 0) {
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      got.append(buf, static_cast<std::size_t>(n));
      const std::size_t end = got.find("\r\n\r\n");
      if (need == std::string::npos && end != std::string::npos) {
        std::size_t length = 0;
        const std::size_t cl = got.find("Content-Length: ");
        if (cl != std::string::npos && cl < end)
          length = std::strtoul(got.c_str() + cl + 16, nullptr, 10);
        need = end + 4 + length;
      }
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::mutex m_;
  std::string reply_;
};

Server& server() {
  static Server* s = [] {
    check(::chdir(vorn::fuzz::scratch_dir().c_str()) == 0);
    return new Server;
  }();
  return *s;
}

const std::set<int> kExecCodes = {0, 4, 5, 6, 20, 21, 22, 23, 24, 25, 26, 27, 28, 30, 31};

// Every file under the folder holds no copy of `secret`.
bool nowhere_in_files(const std::string& folder, const std::string& secret) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return true;
  bool clean = true;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    if (e->d_type == DT_DIR) {
      clean = clean && nowhere_in_files(path, secret);
    } else {
      std::ifstream f(path, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      if (text.find(secret) != std::string::npos) clean = false;
    }
  }
  ::closedir(d);
  return clean;
}

// The text of the first <return> or <x:return> element, as a login reply
// carries its session.
std::string return_element(const std::string& body) {
  for (std::size_t lt = body.find('<'); lt != std::string::npos; lt = body.find('<', lt + 1)) {
    std::size_t name = lt + 1;
    const std::size_t colon = body.find_first_of(":<>/ \t\r\n", name);
    if (colon != std::string::npos && body[colon] == ':') name = colon + 1;
    if (body.compare(name, 7, "return>") != 0) continue;
    const std::size_t start = name + 7;
    const std::size_t end = body.find('<', start);
    return body.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  return {};
}

// A session-like text no fixed log text holds by chance: 12 or more letters
// and digits, with a digit, a lower-case letter and an upper-case letter
// past F (pointers and dates in the log lines are hex or digits).
bool worth_checking(const std::string& s) {
  if (s.size() < 12) return false;
  bool digit = false, lower = false, upper = false;
  for (unsigned char ch : s) {
    if (ch >= '0' && ch <= '9') digit = true;
    else if (ch >= 'a' && ch <= 'z') lower = true;
    else if (ch >= 'G' && ch <= 'Z') upper = true;
    else if (ch < 'A' || ch > 'F') return false;
  }
  return digit && lower && upper;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 14) return 0;
  Server& srv = server();
  vorn::fuzz::Input in(data, size);
  const uint8_t mode = in.byte();
  const int call = mode % 3;  // 0 plain, 1 SOAP, 2 SOAP login
  const bool structured = (mode & 0x04) != 0;
  static const int kStatus[] = {200, 201, 202, 299, 400, 401, 404, 500, 503};
  const int status = kStatus[in.byte() % 9];
  std::string reply, body;
  if (structured) {
    const std::string headers = in.until('\0');
    body = in.rest();
    reply = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
    // Header lines of the input that are no framing of their own.
    std::size_t at = 0;
    while (at < headers.size()) {
      std::size_t nl = headers.find('\n', at);
      if (nl == std::string::npos) nl = headers.size();
      std::string line = headers.substr(at, nl - at);
      at = nl + 1;
      if (line.empty() || line.find('\r') != std::string::npos ||
          line.find(':') == std::string::npos)
        continue;
      std::string lower;
      for (char ch : line) lower += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
      if (lower.rfind("content-", 0) == 0 || lower.rfind("transfer-", 0) == 0 ||
          lower.rfind("location", 0) == 0 || lower.rfind("connection", 0) == 0 ||
          lower.rfind("www-", 0) == 0 || lower.rfind("proxy-", 0) == 0 || line[0] == ' ' ||
          line[0] == '\t' || line[0] == ':')
        continue;
      reply += line + "\r\n";
    }
    reply += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    reply += body;
  } else {
    reply = in.rest();
  }
  srv.set_reply(reply);
  const std::string address = "127.0.0.1:" + std::to_string(srv.port());

  int rc = 0;
  int response_code = 0;
  std::string held;
  if (call == 0) {
    HTTPCLIENT* c = nullptr;
    check(HTTPCLIENT_cria(&c, 1) == 0 && c);
    HTTPCLIENT_muda_timeout(c, 3);
    HTTPCLIENT_muda_cnx_timeout(c, 2);
    HTTPCLIENT_guarda_url(c, ("http://" + address + "/x").c_str());
    DYNSTR* d = nullptr;
    check(DYNSTR_cria(&d) == 0 && d);
    rc = HTTPCLIENT_exec_string(c, d);
    check(kExecCodes.count(rc) == 1);
    held.assign(DYNSTR_str(d), DYNSTR_tam(d));
    response_code = HTTPCLIENT_pega_response_code(c);
    DYNSTR_destroi(d);
    HTTPCLIENT_destroi(c);
  } else {
    const std::string cfg = "endereco=" + address + "\npath=svc/\n";
    vorn::fuzz::write_file("WS0100.CFG", reinterpret_cast<const uint8_t*>(cfg.data()), cfg.size());
    const std::string prefix = vorn::fuzz::scratch_dir() + "/WS";
    // Every log bit for the login: its reply must stay out of all of them.
    const int32_t log = call == 2 ? 0x77 : (mode & 0x08 ? 0x04 : 0);
    HTTPCLIENTSOAPCLI* h = nullptr;
    check(HTTPCLIENTSOAPCLI_C_cria(&h, 3, log, prefix.c_str(), ".CFG", 1, 0, 0, nullptr, 0) == 0);
    rc = HTTPCLIENTSOAPCLI_submete(h, call == 2 ? "#autenticarUsuario" : "#consulta", "ws", nullptr,
                                   "Porta", "<ns:op><a>1</a></ns:op>");
    check(kExecCodes.count(rc) == 1 || rc == 32);
    held = HTTPCLIENTSOAPCLI_pega_resposta(h);
    HTTPCLIENTSOAPCLI_destroi(h);
  }
  if (structured && status < 300) {
    check(rc == 0);
    // A body with a NUL is held up to it (the reply is a C text).
    if (call == 0) check(held == body);
    else check(held == body.substr(0, body.find('\0')));
  }
  if (structured && status >= 400) {
    check(rc == 31);
    if (call == 0) check(response_code == status);
  }
  if (call == 2 && rc == 0) {
    const std::string secret = return_element(held);
    if (worth_checking(secret)) check(nowhere_in_files(vorn::fuzz::scratch_dir(), secret));
  }
  return 0;
}
