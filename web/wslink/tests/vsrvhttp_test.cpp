// The static-file server against curl, wget and raw sockets.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "wstest.hpp"

namespace {

using vorn::testing::command_output;
using vorn::testing::write_file;
using wstest::Raw;
namespace vt = vorn::testing;

// Checks a file server end to end: each test writes settings and files into its own folder,
// creates the server, sends real requests and compares the answers and the log. The test's own
// thread drives the server through VSRVHTTP_escala, so the helpers interleave those rounds with
// reading from the client. They need srv_ and port_ set first, by make or by the test itself. The
// later tests register callbacks that record what they were given and choose the answer.
class Vsrvhttp : public wstest::WsCase {
 protected:
  // A server on a free port with a 10-ms round, its folder given in the
  // settings (or by the argument).
  VSRVHTTP* make(const std::string& extra = "", const char* base = nullptr) {
    port_ = vt::free_port();
    // The settings must be on disk before the server is created, since creation takes no port.
    // EXPECT is used because gtest's ASSERT macros need a function returning void.
    EXPECT_TRUE(write_file(path("VSRVHTTP.CFG"),
                           "PORT=" + std::to_string(port_) + "\nTIMEOUT=10\n" + extra));
    srv_ = VSRVHTTP_cria_servidor(base);
    return srv_;
  }
  void TearDown() override {
    // A test that destroys its own server must null srv_, or it would be destroyed twice.
    if (srv_) VSRVHTTP_destroi(srv_);
    wstest::WsCase::TearDown();
  }
  // Runs a program while the server runs its rounds; its standard output.
  std::string run(const std::vector<std::string>& argv) {
    vt::PeerProcess p(argv, true);
    std::string out;
    // At most 3000 rounds, so a program that never ends cannot hang the loop. An empty read_line
    // ends the inner loop, so blank output lines are dropped.
    for (int i = 0; i < 3000; ++i) {
      VSRVHTTP_escala(srv_);
      std::string line;
      while (!(line = p.read_line(2)).empty()) out += line + "\n";
      if (p.wait_exit(0) != -1) break;
    }
    // Output written just before the exit may still be waiting, so it is drained once more without
    // server rounds.
    std::string line;
    while (!(line = p.read_line(50)).empty()) out += line + "\n";
    return out;
  }
  // The single quotes keep "?" and "&" from the shell, so url_path must hold no single quote. The
  // final echo ends a body that has no newline: "<p>inicio</p>" comes back as "<p>inicio</p>\n".
  std::string curl(const std::string& url_path, const std::string& opts = "-s") {
    return run({"/bin/sh", "-c",
                "curl " + opts + " --max-time 10 'http://127.0.0.1:" + std::to_string(port_) +
                    url_path + "'; echo"});
  }
  // A raw request, all its answer.
  std::string raw(const std::string& request) {
    Raw r(port_);
    if (!r.send(request)) return "";
    std::string out;
    // The round count is fixed instead of stopping at the first bytes, so that a second answer on
    // the connection, or unexpected extra output, is seen too.
    for (int i = 0; i < 40; ++i) {
      VSRVHTTP_escala(srv_);
      out += vt::read_fd(r.fd, 1 << 22, 5, 2);
    }
    return out;
  }
  int port_ = 0;
  VSRVHTTP* srv_ = nullptr;
};

const std::string kBad = "HTTP/1.0 400 Bad\r\nServer: WSLINK\r\n\r\n";

TEST_F(Vsrvhttp, DefaultsServeTheWorkingFolderOnPort8877) {
  ASSERT_TRUE(write_file(path("index.html"), "<p>inicio</p>"));
  // No settings file is written here, so the defaults apply; port 8877 must be free on the
  // machine.
  srv_ = VSRVHTTP_cria_servidor(nullptr);
  ASSERT_NE(srv_, nullptr);
  port_ = VSRVHTTP_pega_porta(srv_);
  EXPECT_EQ(port_, 8877);
  EXPECT_STREQ(VSRVHTTP_pega_diretorio_base(srv_), ".");
  EXPECT_EQ(curl("/index.html"), "<p>inicio</p>\n");
  EXPECT_TRUE(logged("[x"));
  EXPECT_TRUE(logged("-VSRVHTTP]"));
}

TEST_F(Vsrvhttp, SettingsRows) {
  struct Case {
    std::string settings;
    const char* argument;
    const char* base;
  };
  // Trailing slashes of both kinds are stripped: "pub//\" loses three characters. A lone "/" ends
  // as ".", and in the last row the argument wins over PATH_LOCAL.
  const Case cases[] = {
      {"PATH_LOCAL=pub/", nullptr, "pub"},     {"PATH_LOCAL=pub\\", nullptr, "pub"},
      {"PATH_LOCAL=pub//\\", nullptr, "pub"},  {"PATH_LOCAL=/", nullptr, "."},
      {"PATH_LOCAL=pub", "outra\\/", "outra"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    VSRVHTTP* s = make(c.settings, c.argument);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(VSRVHTTP_pega_diretorio_base(s), c.base);
    VSRVHTTP_destroi(s);
    srv_ = nullptr;
  }
  // A TIMEOUT below 10 becomes 10; NIVEL_LOG and MAX_CONEXOES reach the
  // context (a limit of 3 takes the listener and two clients).
  ASSERT_NE(make("TIMEOUT=0\nNIVEL_LOG=0\nMAX_CONEXOES=3"), nullptr);
  EXPECT_EQ(VSRVHTTP_pega_porta(srv_), port_);
  Raw a(port_), b(port_);
  // These rounds let the server take a and b first, so that c is the client over the limit.
  for (int i = 0; i < 5; ++i) VSRVHTTP_escala(srv_);
  Raw c(port_);
  bool closed = false;
  for (int i = 0; i < 20 && !closed; ++i) {
    VSRVHTTP_escala(srv_);
    char x;
    // recv gives 0 only on an orderly close; with nothing to read yet it gives -1 and the loop
    // goes on.
    closed = ::recv(c.fd, &x, 1, MSG_DONTWAIT) == 0;
  }
  EXPECT_TRUE(closed);
  // Level 0: the per-connection lines of level 1 are not written.
  EXPECT_FALSE(logged("nova conexao["));
}

TEST_F(Vsrvhttp, FilesByteForByteWithCurlAndWget) {
  ASSERT_EQ(::mkdir(path("pub").c_str(), 0755), 0);
  const std::size_t sizes[] = {0, 1, 511, 512, 513, 1048576};
  for (std::size_t n : sizes) {
    std::string data(n, '\0');
    // As 31 is odd, each run of 256 bytes holds every byte value once, NUL and line ends included:
    // 7, 38, 69 and so on, wrapping from 255 at i = 8 to 30.
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<char>((i * 31 + 7) % 256);
    ASSERT_TRUE(write_file(path("pub/f" + std::to_string(n)), data));
  }
  ASSERT_NE(make("PATH_LOCAL=pub"), nullptr);
  for (std::size_t n : sizes) {
    SCOPED_TRACE(n);
    const std::string f = "f" + std::to_string(n);
    // Headers go to standard output and the body to a file, so head holds no file data.
    const std::string head = curl("/" + f, "-s -D - -o c_" + f);
    EXPECT_NE(head.find("Content-Type: application/x-download"), std::string::npos) << head;
    EXPECT_NE(head.find("Content-Length: " + std::to_string(n)), std::string::npos) << head;
    run({"/bin/sh", "-c",
         "wget -q -T 10 -O w_" + f + " 'http://127.0.0.1:" + std::to_string(port_) + "/" + f +
             "'"});
    // Reading from standard input keeps the file name out of the sums, so the three texts can be
    // compared.
    const std::string want = command_output("sha256sum < pub/" + f);
    EXPECT_EQ(command_output("sha256sum < c_" + f), want);
    EXPECT_EQ(command_output("sha256sum < w_" + f), want);
  }
}

TEST_F(Vsrvhttp, ParentFoldersQueriesAndFolders) {
  ASSERT_EQ(::mkdir(path("pub").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(path("pub/a").c_str(), 0755), 0);
  ASSERT_TRUE(write_file(path("segredo"), "fora"));
  // This name and "..." contain two dots in a row but are not parent steps, so they must be
  // served.
  ASSERT_TRUE(write_file(path("pub/a..b"), "ab"));
  ASSERT_TRUE(write_file(path("pub/..."), "tres"));
  ASSERT_TRUE(write_file(path("pub/index.html"), "i"));
  // A neighbour whose name starts with "pub": joining "pub" and "lic/f" without a slash would
  // reach public/f.
  ASSERT_EQ(::mkdir(path("public").c_str(), 0755), 0);
  ASSERT_TRUE(write_file(path("public/f"), "vizinho"));
  ASSERT_NE(make("PATH_LOCAL=pub"), nullptr);
  // "/index.html?x=1" is refused here because no file has that full name yet; the file is created
  // only after this loop.
  for (const char* p :
       {"/../segredo", "/a/../../segredo", "/..", "/a/..", "/a\\..\\b", "/..\\segredo", "/", "/a",
        "/index.html?x=1", "lic/f", "./segredo", "index.html"}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(raw(std::string("GET ") + p + " HTTP/1.0\r\n\r\n"), kBad);
  }
  EXPECT_NE(raw("GET /a..b HTTP/1.0\r\n\r\n").find("\r\n\r\nab"), std::string::npos);
  EXPECT_NE(raw("GET /... HTTP/1.0\r\n\r\n").find("\r\n\r\ntres"), std::string::npos);
  // The query stays in the name: such a file is served.
  ASSERT_TRUE(write_file(path("pub/index.html?x=1"), "q"));
  EXPECT_NE(raw("GET /index.html?x=1 HTTP/1.0\r\n\r\n").find("\r\n\r\nq"), std::string::npos);
  // Two requests on one connection are both answered.
  const std::string two = raw("GET /a..b HTTP/1.0\r\n\r\nGET /... HTTP/1.0\r\n\r\n");
  EXPECT_NE(two.find("\r\n\r\nab"), std::string::npos);
  EXPECT_NE(two.find("\r\n\r\ntres"), std::string::npos);
}

TEST_F(Vsrvhttp, PathTooLongForTheBaseIsNotAnswered) {
  ASSERT_NE(make(), nullptr);
  // The slash and 260 letters make the 261 bytes named in the log line. curl prints 000 as the
  // code when no response came.
  const std::string p = "/" + std::string(260, 'x');
  EXPECT_EQ(curl(p, "-s -o /dev/null -w '%{http_code}' --max-time 2"), "000\n");
  EXPECT_TRUE(logged("nome de arquivo muito longo para servir(261b)."));
}

struct Seen {
  std::vector<std::string> calls;
  int result = 2;
  std::string text;
};

// The text is handed over whatever the result; the returned number decides whether it becomes a
// body, a status line or nothing. rest is what follows the registered prefix: "/status/x" gives
// "/x".
int VR_CDECL filtro(void* arg, const char* path, const char* rest, DYNSTR* answer) {
  auto* seen = static_cast<Seen*>(arg);
  seen->calls.push_back(std::string(path) + "|" + rest);
  DYNSTR_puts(answer, seen->text.c_str());
  return seen->result;
}

// With the connection flag, arg is a pair and the user pointer sits inside it. This filter sends
// its own answer through the connection and returns 0, so the server adds nothing.
int VR_CDECL filtro_par(void* arg, const char* path, const char* rest, DYNSTR*) {
  auto* pair = static_cast<VSRVHTTP_PAR*>(arg);
  auto* seen = static_cast<Seen*>(pair->usuario);
  seen->calls.push_back(std::string(path) + "|" + rest);
  DYNSTR* d = nullptr;
  DYNSTR_cria_inic(&d, seen->text.c_str());
  WSLINK_x_http_serve_string(pair->cnx, d, "text/plain", "par");
  DYNSTR_destroi(d);
  char peer[16];
  // The size counts characters without the terminator: 8 gives "127.0.0.", so the buffer needs at
  // least 9 bytes.
  VSRVHTTP_le_info(pair->cnx, 1, peer, 8);
  seen->calls.push_back(peer);
  VSRVHTTP_le_info(pair->cnx, 1, peer, 4);
  // The earlier call left '0' at index 4, so a NUL there shows that this call wrote its own
  // terminator.
  seen->calls.push_back(std::string(peer) + (peer[4] == '\0' ? "|nul" : "|?"));
  VSRVHTTP_le_info(pair->cnx, 2, peer, 9);
  seen->calls.push_back(std::string("item2:") + peer);
  return 0;
}

TEST_F(Vsrvhttp, FiltersTable) {
  ASSERT_NE(make(), nullptr);
  Seen status, other, pair;
  EXPECT_EQ(VSRVHTTP_configura_filtro(srv_, "situacao", "/status", filtro, &status), 0);
  EXPECT_EQ(VSRVHTTP_configura_filtro(srv_, "outro", "/outro", filtro, &other), 0);
  EXPECT_EQ(VSRVHTTP_configura2_filtro(srv_, "par", "/par", filtro_par, &pair,
                                       VSRVHTTP_FILTRO_COM_CONEXAO),
            0);
  // A null or empty prefix and a null function are refused with 1 and take up no place in the
  // table.
  EXPECT_EQ(VSRVHTTP_configura_filtro(srv_, "nulo", nullptr, filtro, &other), 1);
  EXPECT_EQ(VSRVHTTP_configura_filtro(srv_, "vazio", "", filtro, &other), 1);
  EXPECT_EQ(VSRVHTTP_configura_filtro(srv_, "sem", "/sem", nullptr, &other), 1);
  EXPECT_EQ(VSRVHTTP_configura_filtro(srv_, "quarto", "/quarto", filtro, &other), 0);
  // situacao, outro, par and quarto fill the table's four places, so a fifth valid filter is
  // refused.
  EXPECT_EQ(VSRVHTTP_configura_filtro(srv_, "quinto", "/quinto", filtro, &other), 1);

  status.text = "<b>ok</b>";
  EXPECT_EQ(raw("GET /status HTTP/1.0\r\n\r\n"),
            "HTTP/1.0 200 OK\r\nServer: WSLINK\r\nContent-Type: text/html\r\nContent-Length: "
            "9\r\n\r\n<b>ok</b>");
  EXPECT_NE(raw("GET /status/x HTTP/1.0\r\n\r\n").find("<b>ok</b>"), std::string::npos);
  EXPECT_EQ(raw("GET /stat HTTP/1.0\r\n\r\n"), kBad);  // no such file
  // Only two calls: "/stat" is shorter than the prefix and went to the file lookup instead.
  EXPECT_EQ(status.calls, (std::vector<std::string>{"/status|", "/status/x|/x"}));
  EXPECT_TRUE(logged("[situacao]Servindo 9b."));
  // Result 1: the text is the status line.
  status.result = 1;
  status.text = "404 Nao achei";
  EXPECT_EQ(raw("GET /status HTTP/1.0\r\n\r\n"),
            "HTTP/1.0 404 Nao achei\r\nServer: WSLINK\r\n\r\n");
  // Result 2 with an empty text: Content-Length 0, no body.
  status.result = 2;
  status.text = "";
  EXPECT_EQ(raw("GET /status HTTP/1.0\r\n\r\n"),
            "HTTP/1.0 200 OK\r\nServer: WSLINK\r\nContent-Type: text/html\r\nContent-Length: "
            "0\r\n\r\n");
  // Any other result: the server sends nothing.
  other.result = 0;
  EXPECT_EQ(raw("GET /outro HTTP/1.0\r\n\r\n"), "");
  // A POST body reaches the filter after the "?".
  other.result = 2;
  other.text = "r";
  // The five body bytes are joined to both the path and the rest, so a filter reads them like a
  // query.
  raw("POST /outro/q HTTP/1.0\r\nContent-Length: 5\r\n\r\na=1&b");
  EXPECT_EQ(other.calls.back(), "/outro/q?a=1&b|/q?a=1&b");
  // Flags bit 0: the pair, and the peer's address through le_info.
  pair.text = "direto";
  EXPECT_NE(raw("GET /par HTTP/1.0\r\n\r\n").find("\r\n\r\ndireto"), std::string::npos);
  EXPECT_EQ(pair.calls, (std::vector<std::string>{"/par|", "127.0.0.", "127.|nul", "item2:"}));
}

}  // namespace
