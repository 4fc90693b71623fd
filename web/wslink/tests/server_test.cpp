// A server context against raw loopback clients: creation, the table, plain
// HTTP, the handshakes and the frames, byte for byte.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "vorn/plat/testing.hpp"
#include "vorn/webdigest.hpp"
#include "wstest.hpp"

namespace {

using namespace wstest;
using vorn::testing::write_file;

// Adds nothing to WsCase beyond a suite name. The tests drive both ends themselves: they start a
// Server, connect Raw clients, run rounds with pump, then compare the bytes that came back with
// the recorded callbacks and the log.
class WsServer : public WsCase {};

// Creation gives a null context for a protocol table without callbacks and for a proxy setting
// without a port. Port 0 asks for a context that does not listen.
TEST_F(WsServer, CreationRows) {
  // Both rows have a name but a null callback, and that is enough for the creation to be refused.
  WSLINK_PROTOCOLO none[] = {{"a", nullptr, 0}, {"b", nullptr, 0}};
  EXPECT_EQ(WSLINK_cria_contexto(vorn::testing::free_port(), none, 2, 0, nullptr), nullptr);
  EXPECT_TRUE(logged("Sem protocolo."));

  // A client-only context with no connection has nothing to wait on.
  WSLINK_CTX* client = WSLINK_cria_contexto(0, g_protocols, 3, 0, nullptr);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(WSLINK_escala(client, 10), 1);
  EXPECT_TRUE(logged("Contexto sem nenhuma conexao."));
  EXPECT_STRNE(WSLINK_nome_do_host_local(client), "");
  EXPECT_TRUE(logged("Canonical hostname:'"));
  WSLINK_destroi(client);
  // A null context gives the same result, 1, as a context that has nothing to wait on, so a
  // caller's loop ends in both cases.
  EXPECT_EQ(WSLINK_escala(nullptr, 10), 1);

  ::setenv("http_proxy", "127.0.0.1", 1);
  // A host without a port fails the whole creation instead of being ignored. The environment
  // belongs to the process, so the value stays in force until the unsetenv at the end of the test.
  EXPECT_EQ(WSLINK_cria_contexto(0, g_protocols, 3, 0, nullptr), nullptr);
  EXPECT_TRUE(logged("http_proxy deve ser ads:port."));
  ::setenv("http_proxy", "HTTP://127.0.0.1:3128/", 1);
  WSLINK_CTX* proxied = WSLINK_cria_contexto(0, g_protocols, 3, 0, nullptr);
  EXPECT_NE(proxied, nullptr);
  EXPECT_TRUE(logged("Usando proxy 127.0.0.1:3128."));
  WSLINK_destroi(proxied);
  ::unsetenv("http_proxy");
}

// "localhost" is a name, not a numeric address, and it is not resolved: creation returns null. The
// last line puts a numeric address back, because the setting outlives this test's context.
TEST_F(WsServer, ListenAddressSettingThatIsNotAnAddressFailsTheBind) {
  ::setenv("VORNPLAT_LISTEN_ADDRESS", "localhost", 1);
  // Kept in a variable because the expected log line ends with this same number.
  const int port = vorn::testing::free_port();
  EXPECT_EQ(WSLINK_cria_contexto(port, g_protocols, 3, 0, nullptr), nullptr);
  EXPECT_TRUE(logged("ERROR on binding to port " + std::to_string(port)));
  ::setenv("VORNPLAT_LISTEN_ADDRESS", "127.0.0.1", 1);
}

// Each row is the limit asked for and the number of slots really given: 0 and 2 are raised to 3, 3
// stays, 25 is lowered to 10. With one slot taken by the listener, the last row has room for nine
// clients and the tenth is turned away.
TEST_F(WsServer, LimitsAndTheFullTable) {
  // The count includes the listener's slot.
  const int rows[][2] = {{0, 3}, {2, 3}, {3, 3}, {25, 10}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row[0]);
    clear_events();
    Server srv(row[0]);
    ASSERT_NE(srv.ctx, nullptr);
    std::vector<std::unique_ptr<Raw>> clients;
    for (int i = 0; i < row[1] - 1; ++i) {
      // The rounds after each connect let the server accept this client before the next one
      // arrives, so the slots fill one at a time.
      clients.push_back(std::make_unique<Raw>(srv.port));
      srv.pump(2, 10);
    }
    EXPECT_EQ(count(WSLINK_CALLBACK_FILTER_NETWORK_CONNECTION), row[1] - 1);
    Raw extra(srv.port);
    EXPECT_TRUE(extra.closed_by_peer(srv));
    // The count has not moved: with the table full the extra socket is closed before the
    // application's filter callback is asked.
    EXPECT_EQ(count(WSLINK_CALLBACK_FILTER_NETWORK_CONNECTION), row[1] - 1);
    for (auto& c : clients) {
      char b;
      // On a non-blocking recv, -1 means open with nothing to read. A connection closed in the
      // normal way would give 0.
      EXPECT_EQ(::recv(c->fd, &b, 1, MSG_DONTWAIT), -1) << "an accepted client was closed";
    }
  }
  EXPECT_TRUE(logged("sem controle vazio para aceitar novo cliente."));
  // Comes from the last row, the only one whose limit ends up as 10.
  EXPECT_TRUE(logged("MaiorConexao=9[max=10]."));
}

// The refusal concerns a single socket. The same context must accept and answer the next client
// once the callback agrees again.
TEST_F(WsServer, FilterNetworkRefusalClosesTheSocket) {
  Server srv;
  // Set after the server was created, which works because the answer is looked up when a client
  // connects.
  g_behaviour.refuse_network = true;
  Raw c(srv.port);
  EXPECT_TRUE(c.closed_by_peer(srv));
  EXPECT_TRUE(logged("Callback denied network connection."));
  g_behaviour.refuse_network = false;
  Raw d(srv.port);
  ASSERT_TRUE(d.send("GET /x HTTP/1.0\r\n\r\n"));
  EXPECT_NE(d.take(srv).find("ok:/x"), std::string::npos);
}

// Builds the whole expected reply. The status line says HTTP/1.0 even for HTTP/1.1 requests, the
// cross-origin lines stand between Server and Content-Type, and the length counts the body only:
// "ok:/a/b" gives 7.
std::string ok_answer(const std::string& body, const std::string& cors = "",
                      const std::string& type = "text/plain") {
  return "HTTP/1.0 200 OK\r\nServer: WSLINK\r\n" + cors + "Content-Type: " + type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Replies are compared as whole strings, so header order and stray bytes count. A POST gets the
// credentials line even without an Origin; a GET gets cross-origin lines only when it brought one.
// In the back-to-back case the second reply has none, so the first request's Origin must not carry
// over.
TEST_F(WsServer, PlainRequestsTable) {
  // An unknown header of 70 characters. The Origin line after it must still be recognised, which
  // shows that the parser finds its place again after skipping.
  const std::string long_name(70, 'N');
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    std::string answer;
    // The payloads of the HTTP callback in order, one entry per request. A POST body is joined to
    // the path with '?'.
    std::vector<std::string> callbacks;
  };
  const Case cases[] = {
      {"GET path alone, lower-case header",
       {"GET /a/b HTTP/1.1\r\nhost: h1\r\n\r\n"},
       ok_answer("ok:/a/b"),
       {"/a/b"}},
      {"a long header name is skipped",
       {"GET /c HTTP/1.1\r\n" + long_name + ": v\r\nOrigin: http://o\r\n\r\n"},
       ok_answer("ok:/c",
                 "Access-Control-Allow-Credentials: true\r\nAccess-Control-Allow-Origin: "
                 "http://o\r\n"),
       {"/c"}},
      {"Sec-WebSocket-Origin fills the Origin token",
       {"GET /d HTTP/1.1\r\nSec-WebSocket-Origin: http://s\r\n\r\n"},
       ok_answer("ok:/d",
                 "Access-Control-Allow-Credentials: true\r\nAccess-Control-Allow-Origin: "
                 "http://s\r\n"),
       {"/d"}},
      {"POST body in two chunks",
       {"POST /p HTTP/1.1\r\nContent-Length: 10\r\n\r\nabcd", "efghij"},
       ok_answer("ok:/p?abcdefghij", "Access-Control-Allow-Credentials: true\r\n"),
       {"/p?abcdefghij"}},
      {"POST without body",
       {"POST /q HTTP/1.1\r\n\r\n"},
       ok_answer("ok:/q", "Access-Control-Allow-Credentials: true\r\n"),
       {"/q"}},
      {"two requests back to back",
       {"GET /1 HTTP/1.0\r\nOrigin: http://a\r\n\r\nGET /2 HTTP/1.0\r\n\r\n"},
       ok_answer("ok:/1",
                 "Access-Control-Allow-Credentials: true\r\nAccess-Control-Allow-Origin: "
                 "http://a\r\n") +
           ok_answer("ok:/2"),
       {"/1", "/2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clear_events();
    Server srv;
    Raw r(srv.port);
    srv.pump(2, 10);
    std::string got;
    // Taking between two sends makes the server read the first chunk alone. Sent together, the
    // split body could arrive in one read and the partial-body path would not run.
    for (const auto& chunk : c.chunks) {
      ASSERT_TRUE(r.send(chunk));
      got += r.take(srv, 1 << 20, 5);
    }
    EXPECT_EQ(got, c.answer);
    EXPECT_EQ(received(WSLINK_CALLBACK_HTTP), c.callbacks);
  }
  // Left by the POST in two chunks: "abcd" is 4 of the 10 bytes announced. It is looked up after
  // the loop, so the log has to outlive clear_events.
  EXPECT_TRUE(logged("pegando corpo (4 de 10)."));
  // The request wrote "host" in lower case; the log shows the canonical spelling, so header names
  // are matched without regard to case.
  EXPECT_TRUE(logged(" 4:\"Host: h1\"."));
}

// The first request has an Origin and the second has none. The exact comparison at the end fails
// if any cross-origin line is left over from the first on the same connection.
TEST_F(WsServer, SecondRequestInItsOwnChunkIsParsedAlone) {
  Server srv;
  Raw r(srv.port);
  ASSERT_TRUE(r.send("GET /first HTTP/1.1\r\nOrigin: http://a\r\n\r\n"));
  EXPECT_NE(r.take(srv).find("ok:/first"), std::string::npos);
  ASSERT_TRUE(r.send("GET /second HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(r.take(srv), ok_answer("ok:/second"));
}

TEST_F(WsServer, CrossOriginStarWithTheMarkerFile) {
  // Written before the server starts, and empty, so it is the file's presence that counts and not
  // its content.
  ASSERT_TRUE(write_file(path("VSRVHTTP_CAB0.TXT"), ""));
  Server srv;
  Raw r(srv.port);
  ASSERT_TRUE(r.send("POST /p HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(
      r.take(srv),
      ok_answer("ok:/p",
                "Access-Control-Allow-Credentials: true\r\nAccess-Control-Allow-Origin: *\r\n"));
  // Without Origin and on a GET: no cross-origin lines at all.
  Raw g(srv.port);
  ASSERT_TRUE(g.send("GET /g HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(g.take(srv), ok_answer("ok:/g"));
}

TEST_F(WsServer, OtherMethodsAreLoggedAndNotAnswered) {
  Server srv;
  Raw r(srv.port);
  ASSERT_TRUE(r.send("PUT /x HTTP/1.1\r\nHost: h\r\n\r\n"));
  EXPECT_EQ(r.take(srv, 1 << 20, 5), "");
  EXPECT_TRUE(logged("HTTP diferente de GET e de POST."));
  // The application is not told about the request either; the log line is the only trace of it.
  EXPECT_EQ(count(WSLINK_CALLBACK_HTTP), 0);
}

// The callback's http setting picks the kind of reply: 1 serves the file named by the path, 2 ends
// in the 400 reply, 4 gives a 200 with an empty body. A missing file and a directory get the same
// 400.
TEST_F(WsServer, AnswersTable) {
  std::string big;
  // 1300 bytes of a repeating alphabet. They go out in three blocks, as the log check below shows,
  // so the joins between blocks are compared too.
  for (int i = 0; i < 1300; ++i) big += static_cast<char>('a' + i % 26);
  ASSERT_TRUE(write_file(path("big.txt"), big));
  // A directory can be opened for reading on Linux, so a successful open alone would not prove
  // that the path is a file to serve.
  ASSERT_EQ(::mkdir(path("pasta").c_str(), 0755), 0);
  // This reply ends with the blank line: no content type, no length and no body, whatever type the
  // callback has set.
  const std::string bad = "HTTP/1.0 400 Bad\r\nServer: WSLINK\r\n\r\n";
  struct Case {
    int http;
    const char* path;
    std::string answer;
  };
  const Case cases[] = {
      {1, "/big.txt", ok_answer(big, "", "application/x-download")},
      {1, "/nao.txt", bad},
      {1, "/pasta", bad},
      {2, "/x", bad},
      {4, "/x", ok_answer("", "", "application/x-download")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    g_behaviour.http = c.http;
    g_behaviour.content_type = "application/x-download";
    Server srv;
    Raw r(srv.port);
    ASSERT_TRUE(r.send(std::string("GET ") + c.path + " HTTP/1.0\r\n\r\n"));
    EXPECT_EQ(r.take(srv), c.answer);
  }
  EXPECT_TRUE(logged("serviu 3 blocos."));
  EXPECT_TRUE(logged("[nao.txt]falha ao abrir."));
  EXPECT_TRUE(logged("[pasta]falha ao abrir."));
  EXPECT_TRUE(logged("[big.txt]Servindo 1300b."));
}

// The request counts only with its closing zero byte. The second client sends the same text
// without it and gets nothing back.
TEST_F(WsServer, FlashPolicy) {
  Server srv;
  Raw r(srv.port);
  // The zero byte is added as a character because a C string literal would end before it.
  ASSERT_TRUE(r.send(std::string("<policy-file-request/>") + '\0'));
  // The policy names the server's own port, not a fixed one, and the reply is closed by a zero
  // byte like the request.
  const std::string want = "<cross-domain-policy><allow-access-from domain=\"*\" to-ports=\"" +
                           std::to_string(srv.port) + "\" /></cross-domain-policy>" + '\0';
  EXPECT_EQ(r.take(srv), want);
  Raw s(srv.port);
  ASSERT_TRUE(s.send("<policy-file-request/>"));
  EXPECT_EQ(s.take(srv, 1 << 20, 5), "");
}

TEST_F(WsServer, HeaderAndBodyCaps) {
  {
    // A value past 16 KiB: its text becomes the no-memory mark, the line is
    // skipped, the request still answered.
    Server srv;
    Raw r(srv.port);
    ASSERT_TRUE(r.send("GET /t HTTP/1.1\r\nHost: " + std::string(20000, 'h') + "\r\n\r\n"));
    EXPECT_EQ(r.take(srv), ok_answer("ok:/t"));
    EXPECT_TRUE(logged(" 4:\"Host: !!! Pouca memoria !!!\"."));
  }
  // One byte over the cap of 1048576, a negative number, a word, and a number too large for 32
  // bits. In all four the connection is closed before the application sees a request, although
  // three body bytes came along.
  for (const char* length : {"1048577", "-1", "dez", "99999999999"}) {
    SCOPED_TRACE(length);
    clear_events();
    Server srv;
    Raw r(srv.port);
    ASSERT_TRUE(
        r.send(std::string("POST /p HTTP/1.1\r\nContent-Length: ") + length + "\r\n\r\nabc"));
    EXPECT_TRUE(r.closed_by_peer(srv));
    EXPECT_EQ(count(WSLINK_CALLBACK_HTTP), 0);
  }
  // Belongs to the first value of the loop.
  EXPECT_TRUE(logged("Content-Length recusado[1048577]"));
  {
    // Exactly the cap is taken.
    clear_events();
    Server srv;
    Raw r(srv.port);
    const std::string body(1048576, 'b');
    ASSERT_TRUE(r.send("POST /p HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n"));
    std::size_t sent = 0;
    while (sent < body.size()) {
      const std::size_t k = std::min<std::size_t>(65536, body.size() - sent);
      ASSERT_TRUE(r.send(body.substr(sent, k)));
      sent += k;
      // The test plays both client and server, so nobody reads while it sends. Without rounds
      // after each 64 KiB piece the socket buffers could fill and the remaining sends would stall
      // or fail.
      srv.pump(40, 1);
    }
    const std::string got = r.take(srv, 1 << 30, 10);
    // The reply body is "ok:/p?" and the posted bytes: 6 + 1048576 = 1048582.
    EXPECT_NE(got.find("Content-Length: 1048582"), std::string::npos);
    ASSERT_EQ(received(WSLINK_CALLBACK_HTTP).size(), 1u);
    // The callback gets the path, the '?' and the body: the 3 is the length of "/p?".
    EXPECT_EQ(received(WSLINK_CALLBACK_HTTP)[0].size(), 3 + body.size());
  }
}

// ---- handshakes

std::string established(Server& srv, Raw& r, const std::string& protocol = "eco",
                        int version = 13) {
  // An empty result means that the send failed or no answer came, which is why the callers check
  // for it. On success the handshake reply has been read off the socket, so later reads start at
  // the first frame.
  if (!r.send(upgrade_request(protocol, version))) return "";
  return r.take(srv, 1 << 20, 5);
}

// The accept value is the Base64 of the SHA-1 of the client's key and the fixed GUID of RFC 6455,
// so it holds only for the key that upgrade_request sends by default.
TEST_F(WsServer, Rfc6455HandshakeExample) {
  Server srv;
  Raw r(srv.port);
  EXPECT_EQ(established(srv, r),
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: WebSocket\r\nConnection: "
            "Upgrade\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"
            "Sec-WebSocket-Protocol: eco\r\n\r\n");
  EXPECT_EQ(count(WSLINK_CALLBACK_FILTER_PROTOCOL_CONNECTION), 1);
  EXPECT_EQ(count(WSLINK_CALLBACK_ESTABLISHED), 1);
  EXPECT_TRUE(logged("accepted v13 connection."));
  // Exactly one of the two table rows has a connection, the one the handshake chose. A null
  // context counts as having none.
  EXPECT_EQ(WSLINK_protoc_tem_conexao(srv.ctx, &g_protocols[1]), 1);
  EXPECT_EQ(WSLINK_protoc_tem_conexao(srv.ctx, &g_protocols[0]), 0);
  EXPECT_EQ(WSLINK_protoc_tem_conexao(nullptr, &g_protocols[1]), 0);
}

// Each request lacks or breaks a single thing, and the log line tells which check stopped it. The
// key of 130 characters is just past the limit of 128 given in its message.
TEST_F(WsServer, UpgradeRefusals) {
  struct Case {
    std::string request;
    const char* line;
  };
  // Both rows have names, so an upgrade that asks for no protocol finds no match and is logged as
  // "[?]". With a null-named row it would be taken, as
  // NullNamedProtocolTakesUpgradesWithoutProtocol shows.
  WSLINK_PROTOCOLO named[] = {{"http-only", record, 0}, {"eco", record, 0}};
  const Case cases[] = {
      {upgrade_request("eco", 9), "Unknown client spec version 9."},
      {upgrade_request("", 13), "[?]Protocolo nao suportado."},
      {upgrade_request("outro", 13), "[outro]Protocolo nao suportado."},
      {"GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
       "Sec-WebSocket-Protocol: eco\r\nSec-WebSocket-Version: 13\r\n\r\n",
       "handshake_0405: faltando HOST."},
      {"GET / HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
       "Sec-WebSocket-Protocol: eco\r\nSec-WebSocket-Version: 13\r\n\r\n",
       "handshake_0405: faltando KEY."},
      {upgrade_request("eco", 13, std::string(130, 'k')),
       "handshake_0405: cliente enviou \"handshake key\" muito longa (max=128)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Server srv(10, named, 2);
    Raw r(srv.port);
    ASSERT_TRUE(r.send(c.request));
    EXPECT_TRUE(r.closed_by_peer(srv));
    EXPECT_TRUE(logged(c.line));
  }
  // Here the request itself is in order and the application's callback says no. It is set only now
  // so that the table above fails for its own reasons.
  g_behaviour.refuse_protocol = true;
  Server srv;
  Raw r(srv.port);
  ASSERT_TRUE(r.send(upgrade_request("eco", 13)));
  EXPECT_TRUE(r.closed_by_peer(srv));
  EXPECT_TRUE(logged("[eco]Conexao recusada pelo aplicativo."));
  // No clear_events has run in this test, so the zero covers the refused requests of the table as
  // well.
  EXPECT_EQ(count(WSLINK_CALLBACK_ESTABLISHED), 0);
}

TEST_F(WsServer, NullNamedProtocolTakesUpgradesWithoutProtocol) {
  Server srv;
  Raw r(srv.port);
  const std::string answer = established(srv, r, "");
  EXPECT_NE(answer.find("101 Switching Protocols"), std::string::npos);
  // The client asked for no protocol, so the reply must not name one.
  EXPECT_EQ(answer.find("Sec-WebSocket-Protocol"), std::string::npos);
}

// The worked example of draft-hixie-thewebsocketprotocol-76, section 1.3.
TEST_F(WsServer, Draft76WorkedExample) {
  // The request asks for "sample", so the table needs a row of that name. The headers come in
  // mixed order and the 8 key bytes follow the blank line.
  WSLINK_PROTOCOLO sample[] = {{"http-only", record, 0}, {"sample", record, 0}};
  Server srv(10, sample, 2);
  Raw r(srv.port);
  ASSERT_TRUE(
      r.send("GET /demo HTTP/1.1\r\nHost: example.com\r\nConnection: Upgrade\r\n"
             "Sec-WebSocket-Key2: 12998 5 Y3 1  .P00\r\nSec-WebSocket-Protocol: sample\r\n"
             "Upgrade: WebSocket\r\nSec-WebSocket-Key1: 4 @1  46546xW%0l 1 5\r\n"
             "Origin: http://example.com\r\n\r\n^n:ds[4U"));
  // The last 16 characters, after the blank line, are the raw MD5 answer. They belong to no header
  // and have no length line.
  EXPECT_EQ(r.take(srv, 1 << 20, 5),
            "HTTP/1.1 101 WebSocket Protocol Handshake\r\nUpgrade: WebSocket\r\n"
            "Connection: Upgrade\r\nSec-WebSocket-Origin: http://example.com\r\n"
            "Sec-WebSocket-Location: ws://example.com/demo\r\nSec-WebSocket-Protocol: sample\r\n"
            "\r\n8jKS'y:G*Co,Wxa-");
  EXPECT_TRUE(logged("accepted v00 connection."));
  // Version-0 text frames both ways.
  g_behaviour.echo = true;
  // A version-0 text frame is the text between a 0x00 and a 0xFF byte, with no length and no mask.
  // The callback gets only "oi".
  ASSERT_TRUE(r.send(bytes({0x00}) + "oi" + bytes({0xFF})));
  EXPECT_EQ(r.take(srv, 4, 5), bytes({0x00}) + "oi" + bytes({0xFF}));
  EXPECT_EQ(received(WSLINK_CALLBACK_RECEIVE), std::vector<std::string>{"oi"});
  // The closing handshake is answered in kind and ends the connection.
  ASSERT_TRUE(r.send(bytes({0xFF, 0x00})));
  EXPECT_EQ(r.take(srv, 2, 5), bytes({0xFF, 0x00}));
  EXPECT_TRUE(r.closed_by_peer(srv));
}

TEST_F(WsServer, Draft76KeyNumbers) {
  // interpret_key: digits over spaces by long division; the answer is the
  // MD5 of both numbers (most significant byte first) and the 8 key bytes.
  auto answer_for = [](uint32_t a, uint32_t b, const std::string& key8) {
    // Shifts write the numbers out byte by byte, so the layout does not depend on the machine's
    // byte order: a in bytes 0 to 3, b in 4 to 7, the key bytes in 8 to 15.
    unsigned char in[16] = {
        static_cast<unsigned char>(a >> 24), static_cast<unsigned char>(a >> 16),
        static_cast<unsigned char>(a >> 8),  static_cast<unsigned char>(a),
        static_cast<unsigned char>(b >> 24), static_cast<unsigned char>(b >> 16),
        static_cast<unsigned char>(b >> 8),  static_cast<unsigned char>(b)};
    std::memcpy(in + 8, key8.data(), 8);
    unsigned char d[16];
    vorn::web::md5(in, 16, d);
    return std::string(reinterpret_cast<char*>(d), 16);
  };
  struct Case {
    const char* key1;
    uint32_t n1;  // 0: the key fails
  };
  // "1 23 4 5 6" is 123456 over 4 spaces, 30864. "12" has no space to divide by, "a b" no digits,
  // and 123 over 2 leaves a remainder. The 20-digit key fails for its size, while the 19-digit one
  // passes and keeps the low 32 bits of 1234567890123456789, which are 2112454933.
  const Case cases[] = {
      {"1 2", 12},
      {"4 @1  46546xW%0l 1 5", 829309203},
      {"1 23 4 5 6", 30864},
      {"12", 0},
      {"a b", 0},
      {"1 2 3", 0},
      {"1 2345678901234567890", 0},
      {"1 234567890123456789", 2112454933u},
  };
  WSLINK_PROTOCOLO sample[] = {{"http-only", record, 0}, {"sample", record, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key1);
    Server srv(10, sample, 2);
    Raw r(srv.port);
    ASSERT_TRUE(r.send(std::string("GET /d HTTP/1.1\r\nHost: h\r\nConnection: Upgrade\r\n"
                                   "Upgrade: WebSocket\r\nSec-WebSocket-Protocol: sample\r\n"
                                   "Origin: o\r\nSec-WebSocket-Key1: ") +
                       c.key1 + "\r\nSec-WebSocket-Key2: 7 7\r\n\r\n12345678"));
    if (c.n1 == 0) {
      EXPECT_TRUE(r.closed_by_peer(srv));
      EXPECT_TRUE(logged(std::string("interpret_key(") + c.key1 + ") falhou."));
      continue;
    }
    const std::string got = r.take(srv, 1 << 20, 5);
    // Needed before the substr below: with a shorter reply the unsigned subtraction would wrap
    // around.
    ASSERT_GE(got.size(), 16u);
    // The second key is "7 7" in every case: 77 over one space is 77, so only the first number
    // varies.
    EXPECT_EQ(got.substr(got.size() - 16), answer_for(c.n1, 77, "12345678"));
  }
}

// ---- frames received by a server connection

struct FrameCase {
  const char* what;
  std::string frames;
  // One entry per RECEIVE callback, which is not one per frame: a 64 KiB frame arrives as 16
  // entries.
  std::vector<std::string> delivered;
  std::string answer;  // what the server sends back
};

// Builds a client frame from its first byte (FIN, extension bits and opcode) and a payload, in the
// shortest of the three length forms. The key needs four bytes; one given as a literal cannot
// contain a zero byte, which would end the string early.
std::string masked(int first, const std::string& payload,
                   const std::string& key = "\x37\xfa\x21\x3d") {
  std::string f = bytes({first});
  const std::size_t n = payload.size();
  if (n < 126) {
    f += static_cast<char>(0x80 | n);
  } else if (n < 65536) {
    // 0xFE is the mask bit with the length code 126; two length bytes follow, high byte first.
    // 10000 becomes 0x27 0x10.
    f += bytes({0xFE, static_cast<int>(n >> 8), static_cast<int>(n & 0xFF)});
  } else {
    // The upper four of the eight length bytes are fixed at zero, so this form serves payloads
    // below 4 GiB. 65536 ends in 0, 1, 0, 0.
    f += bytes({0xFF, 0, 0, 0, 0, static_cast<int>(n >> 24), static_cast<int>((n >> 16) & 0xFF),
                static_cast<int>((n >> 8) & 0xFF), static_cast<int>(n & 0xFF)});
  }
  f += key;
  // The mask starts again at key[0] with each frame and covers the payload only, not the header.
  for (std::size_t i = 0; i < n; ++i) f += static_cast<char>(payload[i] ^ key[i % 4]);
  return f;
}

std::vector<FrameCase> rfc_frames() {
  std::string b256(256, '\0'), b64k(65536, '\0');
  for (int i = 0; i < 256; ++i) b256[i] = static_cast<char>(i);
  for (int i = 0; i < 65536; ++i) b64k[i] = static_cast<char>(i * 7);
  std::vector<std::string> chunks64k;
  // Payload is handed over in pieces of at most 4096 bytes: 65536 / 4096 = 16.
  for (int i = 0; i < 16; ++i) chunks64k.push_back(b64k.substr(i * 4096, 4096));
  // Unmasked client frames are accepted, fragments are delivered as they come without being
  // joined, and an empty frame still makes one callback. A ping is answered with a pong of the
  // same payload and neither of them reaches the application. An unknown extension bit is only
  // logged.
  return {
      {"unmasked Hello", bytes({0x81, 0x05}) + "Hello", {"Hello"}, ""},
      {"masked Hello",
       bytes({0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58}),
       {"Hello"},
       ""},
      {"fragments", bytes({0x01, 0x03}) + "Hel" + bytes({0x80, 0x02}) + "lo", {"Hel", "lo"}, ""},
      {"ping", bytes({0x89, 0x05}) + "Hello", {}, bytes({0x8a, 0x05}) + "Hello"},
      {"masked pong",
       bytes({0x8a, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58}),
       {},
       ""},
      {"256 bytes binary", bytes({0x82, 0x7E, 0x01, 0x00}) + b256, {b256}, ""},
      {"64 KiB binary", bytes({0x82, 0x7F, 0, 0, 0, 0, 0, 1, 0, 0}) + b64k, chunks64k, ""},
      {"masked 64 KiB", masked(0x82, b64k), chunks64k, ""},
      {"extension bit", masked(0xC1, "ext"), {"ext"}, ""},
      {"empty text frame", bytes({0x81, 0x80, 1, 2, 3, 4}), {""}, ""},
  };
}

TEST_F(WsServer, Rfc6455FramesAllAtOnceAndByteByByte) {
  for (const auto& c : rfc_frames()) {
    for (const bool one_by_one : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (one_by_one ? " byte by byte" : " at once"));
      if (one_by_one && c.frames.size() > 3000) continue;  // the 64 KiB ones below
      clear_events();
      Server srv;
      Raw r(srv.port);
      ASSERT_NE(established(srv, r), "");
      if (one_by_one) {
        for (char b : c.frames) {
          // One byte per round stops the parser at each position in header, mask and payload, so
          // its state has to survive between reads.
          ASSERT_TRUE(r.send(std::string(1, b)));
          srv.pump(1, 50);
        }
      } else {
        ASSERT_TRUE(r.send(c.frames));
      }
      // With an answer expected, exactly that many bytes are asked for. Otherwise the huge count
      // leaves room for any stray byte to show up and fail the comparison.
      EXPECT_EQ(r.take(srv, c.answer.empty() ? 1 << 30 : c.answer.size(), 5), c.answer);
      srv.pump(80, 1);  // a 64 KiB frame takes 32 reads
      EXPECT_EQ(received(WSLINK_CALLBACK_RECEIVE), c.delivered);
    }
  }
  EXPECT_TRUE(logged("Frame has unknown extension bits set 1 C1."));
}

TEST_F(WsServer, LargeFramesInSmallPieces) {
  // The 64 KiB frame in pieces of 1 to 7 bytes, each read by its own round.
  std::string payload(65536, '\0');
  for (int i = 0; i < 65536; ++i) payload[i] = static_cast<char>(i * 13);
  const std::string frame = masked(0x82, payload);
  Server srv;
  Raw r(srv.port);
  ASSERT_NE(established(srv, r), "");
  std::size_t at = 0;
  int k = 1;
  while (at < frame.size()) {
    const std::size_t n = std::min<std::size_t>(k, frame.size() - at);
    ASSERT_TRUE(r.send(frame.substr(at, n)));
    at += n;
    // Runs 1, 2, up to 7 and back to 1, so the cuts do not keep falling on the same offsets of the
    // frame.
    k = k % 7 + 1;
    // Empties the client side without waiting; what is read is dropped.
    while (vorn::testing::read_fd(r.fd, 16, 0).size() > 0) {}
    srv.pump(1, 50);
  }
  srv.pump(3, 10);
  std::string joined;
  for (const auto& s : received(WSLINK_CALLBACK_RECEIVE)) joined += s;
  EXPECT_EQ(joined, payload);
  // The number of callbacks follows from the payload, 65536 / 4096, and not from the thousands of
  // small reads that brought it.
  EXPECT_EQ(count(WSLINK_CALLBACK_RECEIVE), 16);
}

// 10000 bytes give 4096 + 4096 + 1808. The remaining count lets the application know the end of a
// frame: above zero on the first two pieces, zero on the last.
TEST_F(WsServer, LongTextFrameInChunksWithRemainingBytes) {
  Server srv;
  Raw r(srv.port);
  ASSERT_NE(established(srv, r), "");
  ASSERT_TRUE(r.send(masked(0x81, std::string(10000, 'z'))));
  srv.pump(5, 10);
  std::vector<std::pair<std::size_t, std::size_t>> got;
  for (const auto& e : events()) {
    if (e.reason == WSLINK_CALLBACK_RECEIVE) got.emplace_back(e.data.size(), e.remaining);
  }
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].first, 4096u);
  EXPECT_EQ(got[1].first, 4096u);
  EXPECT_EQ(got[2].first, 1808u);
  EXPECT_GT(got[0].second, 0u);
  EXPECT_GT(got[1].second, 0u);
  EXPECT_EQ(got[2].second, 0u);
}

TEST_F(WsServer, FramesThatCloseTheConnection) {
  struct Case {
    const char* what;
    std::string frame;
    const char* line;
  };
  // The last three lengths are 2^63 + 1, 2^48 + 1 and 2^32 + 1. Their low 32 bits are 1, so a
  // length cut to 32 bits would pass for a one-byte frame and show up in the RECEIVE count. A null
  // line means that no log text is checked.
  const Case cases[] = {
      {"ping with a 16-bit length", bytes({0x89, 0xFE, 0x00, 0x80, 1, 2, 3, 4}),
       "Control frame asking for extended length is illegal."},
      {"close with a 64-bit length", bytes({0x88, 0xFF, 0, 0, 0, 0, 0, 0, 1, 0}),
       "Control frame asking for extended length is illegal."},
      {"64-bit length, top bit", bytes({0x82, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 1}), nullptr},
      {"64-bit length of 2^48", bytes({0x82, 0xFF, 0, 1, 0, 0, 0, 0, 0, 1}), nullptr},
      {"64-bit length of 2^32", bytes({0x82, 0xFF, 0, 0, 0, 1, 0, 0, 0, 1}), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clear_events();
    Server srv;
    Raw r(srv.port);
    ASSERT_NE(established(srv, r), "");
    // The extra 16 bytes are enough for a mask and some payload, so a frame wrongly accepted would
    // have data to deliver.
    ASSERT_TRUE(r.send(c.frame + std::string(16, 'p')));
    EXPECT_TRUE(r.closed_by_peer(srv));
    EXPECT_EQ(count(WSLINK_CALLBACK_RECEIVE), 0);
    EXPECT_EQ(count(WSLINK_CALLBACK_CLOSED), 1);
    if (c.line) {
      EXPECT_TRUE(logged(c.line));
    }
  }
}

TEST_F(WsServer, CloseIsEchoedAndDestroySends1001) {
  {
    Server srv;
    Raw r(srv.port);
    ASSERT_NE(established(srv, r), "");
    // 0x03 0xE8 is status 1000, high byte first. The server sends the same status back, unmasked,
    // and then closes.
    ASSERT_TRUE(r.send(masked(0x88, bytes({0x03, 0xE8}))));
    EXPECT_EQ(r.take(srv, 4, 5), bytes({0x88, 0x02, 0x03, 0xE8}));
    EXPECT_TRUE(r.closed_by_peer(srv));
    EXPECT_EQ(count(WSLINK_CALLBACK_CLOSED), 1);
    EXPECT_TRUE(logged("server sees client close packet."));
    EXPECT_TRUE(logged("fechando com callback, estado_ao_iniciar=5"));
  }
  clear_events();
  {
    // Held by pointer so that the server can be destroyed in the middle of the test while both
    // clients are still connected.
    auto srv = std::make_unique<Server>();
    Raw r(srv->port);
    ASSERT_NE(established(*srv, r), "");
    // Accepted but never upgraded: it must get no close frame when the context goes, since it does
    // not speak frames yet.
    Raw plain(srv->port);
    srv->pump(2, 10);
    srv.reset();
    // 0x03 0xE9 is status 1001. The frame can be read after the server is gone because it already
    // sits in the client's socket.
    EXPECT_EQ(vorn::testing::read_fd(r.fd, 64, 1000), bytes({0x88, 0x02, 0x03, 0xE9}));
    EXPECT_EQ(count(WSLINK_CALLBACK_CLOSED), 1);
    EXPECT_EQ(vorn::testing::read_fd(plain.fd, 64, 200), "");
  }
}

// The client's text is a command to the test callback: "send:N" sends N bytes of 'x' as binary,
// and a second number picks the write type. The lengths lie on both sides of the limits of the
// three header forms, 125/126 and 65535/65536.
TEST_F(WsServer, SendingHeadersTable) {
  struct Case {
    std::string request;
    std::string header;
  };
  const Case cases[] = {
      {"send:125", bytes({0x82, 125})},
      {"send:126", bytes({0x82, 126, 0, 126})},
      {"send:65535", bytes({0x82, 126, 0xFF, 0xFF})},
      {"send:65536", bytes({0x82, 127, 0, 0, 0, 0, 0, 1, 0, 0})},
      {"send:3:0", bytes({0x81, 3})},
      {"send:3:4", bytes({0x89, 3})},
      {"send:3:5", bytes({0x8A, 3})},
      {"send:3:6", bytes({0x80, 3})},
      {"send:3:64", bytes({0x01, 3})},  // text, NO_FIN
      {"send:3:3", bytes({0x88, 3})},   // close carries the payload
      {"send:3:2", ""},                 // raw bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    Server srv;
    Raw r(srv.port);
    ASSERT_NE(established(srv, r), "");
    ASSERT_TRUE(r.send(masked(0x81, c.request)));
    // Skips "send:" and stops at the next colon, so "send:3:64" gives 3.
    const std::size_t n = std::stoul(c.request.substr(5));
    const std::string got = r.take(srv, c.header.size() + n, 10);
    ASSERT_EQ(got.size(), c.header.size() + n);
    EXPECT_EQ(got.substr(0, c.header.size()), c.header);
    EXPECT_EQ(got.substr(c.header.size()), std::string(n, 'x'));
  }
  {
    // Length 0 sends nothing; an unknown protocol gives -1.
    Server srv;
    Raw r(srv.port);
    ASSERT_NE(established(srv, r), "");
    ASSERT_TRUE(r.send(masked(0x81, "send:0:0")));
    EXPECT_EQ(r.take(srv, 1, 5), "");
    const auto ev = events();
    WSLINK_CNX* cnx = nullptr;
    // The ESTABLISHED event is where the tests get the server's own connection handle. It is of
    // use only while the server lives.
    for (const auto& e : ev) {
      if (e.reason == WSLINK_CALLBACK_ESTABLISHED) cnx = e.cnx;
    }
    ASSERT_NE(cnx, nullptr);
    // The payload lies between the two paddings, so the pointer passed on starts behind the
    // pre-padding and not at the start of the array.
    unsigned char buf[WSLINK_PRE_PADDING + 4 + WSLINK_POST_PADDING] = {};
    EXPECT_EQ(WSLINK_envia(cnx, buf + WSLINK_PRE_PADDING, 4, 7), -1);
    EXPECT_EQ(WSLINK_envia(cnx, buf + WSLINK_PRE_PADDING, 4, 15), -1);
  }
}

TEST_F(WsServer, WritableCallbacksAndBroadcast) {
  Server srv;
  Raw r(srv.port);
  ASSERT_NE(established(srv, r), "");
  WSLINK_CNX* cnx = nullptr;
  for (const auto& e : events()) {
    if (e.reason == WSLINK_CALLBACK_ESTABLISHED) cnx = e.cnx;
  }
  ASSERT_NE(cnx, nullptr);
  // The application pointer is the Server object itself, which is how a callback finds its way
  // back to the test.
  EXPECT_EQ(WSLINK_pega_ptr_aplic(cnx), &srv);
  EXPECT_EQ(WSLINK_pega_contexto(cnx), srv.ctx);
  EXPECT_EQ(WSLINK_pega_protocolo(cnx)->nome, std::string("eco"));
  EXPECT_GE(WSLINK_pega_handle_do_soquete(cnx), 0);
  // This single request leads to four WRITEABLE callbacks within the rounds below, not one. The
  // request by protocol further down adds four more, and the count of 8 is the running total.
  EXPECT_EQ(WSLINK_callback_on_writable(cnx), cnx);
  srv.pump(8, 10);
  EXPECT_EQ(count(WSLINK_CALLBACK_WRITEABLE), 4);
  // By protocol name: a pointer to a name pointer serves.
  const char* name = "eco";
  // This works because the name is the first field of a protocol row and the match goes by name,
  // not by the row's address.
  EXPECT_EQ(WSLINK_protoc_callback_on_writable(srv.ctx, reinterpret_cast<WSLINK_PROTOCOLO*>(&name)),
            0);
  srv.pump(8, 10);
  EXPECT_EQ(count(WSLINK_CALLBACK_WRITEABLE), 8);
  char data[] = "todos";
  // No round is run before the check: the callbacks are made inside the call. A protocol without
  // connections also returns 0 and adds no callback.
  EXPECT_EQ(WSLINK_protoc_broadcast(srv.ctx, &g_protocols[1], data, 5), 0);
  EXPECT_EQ(received(WSLINK_CALLBACK_BROADCAST), std::vector<std::string>{"todos"});
  EXPECT_EQ(WSLINK_protoc_broadcast(srv.ctx, &g_protocols[0], data, 5), 0);
  EXPECT_EQ(count(WSLINK_CALLBACK_BROADCAST), 1);
}

TEST_F(WsServer, ReadFlowControl) {
  Server srv;
  Raw r(srv.port);
  ASSERT_NE(established(srv, r), "");
  WSLINK_CNX* cnx = nullptr;
  for (const auto& e : events()) {
    if (e.reason == WSLINK_CALLBACK_ESTABLISHED) cnx = e.cnx;
  }
  ASSERT_NE(cnx, nullptr);
  // With reading off the frame waits in the socket, even over several rounds. Turning it on again
  // delivers it whole, so nothing is lost in between.
  EXPECT_EQ(WSLINK_controla_fluxo_rx(cnx, 0), 0);
  ASSERT_TRUE(r.send(masked(0x81, "parado")));
  srv.pump(5, 10);
  EXPECT_EQ(count(WSLINK_CALLBACK_RECEIVE), 0);
  EXPECT_EQ(WSLINK_controla_fluxo_rx(cnx, 1), 0);
  srv.pump(5, 10);
  EXPECT_EQ(received(WSLINK_CALLBACK_RECEIVE), std::vector<std::string>{"parado"});
  // A record that is not in its context's table (the context pointer comes
  // first in the record).
  std::vector<void*> stranger(512, nullptr);
  // The first pointer leads to a real context, so the search runs over its table, finds no such
  // record and returns 1.
  stranger[0] = srv.ctx;
  EXPECT_EQ(WSLINK_controla_fluxo_rx(reinterpret_cast<WSLINK_CNX*>(stranger.data()), 1), 1);
  EXPECT_TRUE(logged("WSLINK_controla_fluxo_rx nao achou controle."));
}

TEST_F(WsServer, TimeOutsOnTheVirtualClock) {
  // Declared before the server so that the server lives entirely on virtual time and is gone
  // before the clock is.
  vorn::plat::testing::VirtualClock clock;
  Server srv;
  Raw idle(srv.port);
  srv.pump(2, 10);
  Raw talker(srv.port);
  ASSERT_TRUE(talker.send("GET /x HTTP/1.0\r\n\r\n"));
  EXPECT_NE(talker.take(srv).find("ok:/x"), std::string::npos);
  vorn::plat::testing::advance_ms(7000);
  // Nothing is closed without a round.
  char b;
  EXPECT_EQ(::recv(idle.fd, &b, 1, MSG_DONTWAIT), -1);
  srv.pump(1, 10);
  EXPECT_TRUE(idle.closed_by_peer(srv, 3));
  EXPECT_TRUE(logged("Timeout(4)."));
  // The answered one waits for 120 s after its last data.
  EXPECT_EQ(::recv(talker.fd, &b, 1, MSG_DONTWAIT), -1);
  // 7 s + 110 s = 117 s since the last data, still below 120. The next 5 s make 122 and the
  // connection is closed.
  vorn::plat::testing::advance_ms(110000);
  srv.pump(2, 10);
  EXPECT_EQ(::recv(talker.fd, &b, 1, MSG_DONTWAIT), -1);
  vorn::plat::testing::advance_ms(5000);
  EXPECT_TRUE(talker.closed_by_peer(srv, 3));
  EXPECT_TRUE(logged("Timeout(5)."));
}

TEST_F(WsServer, PeerResetDoesNotStopTheContext) {
  Server srv;
  {
    Raw r(srv.port);
    ASSERT_NE(established(srv, r), "");
    g_behaviour.echo = true;
    // Lingering with a time of zero turns the close into a reset, so the server meets an error
    // instead of an orderly end. Echo is on so that it also has something to write to that socket.
    linger lg{1, 0};
    ASSERT_EQ(::setsockopt(r.fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg), 0);
    ASSERT_TRUE(r.send(masked(0x81, "adeus")));
  }
  srv.pump(5, 10);
  EXPECT_EQ(count(WSLINK_CALLBACK_CLOSED), 1);
  // A new client on the same context proves that the error ended one connection and not the
  // service.
  Raw next(srv.port);
  ASSERT_TRUE(next.send("GET /depois HTTP/1.0\r\n\r\n"));
  EXPECT_NE(next.take(srv).find("ok:/depois"), std::string::npos);
}

}  // namespace

namespace {

// Version 4 against Python's hashlib: the session hash of key, nonce and
// the draft's suffix, and a frame masked by SHA-1 of its key and that hash.
TEST_F(WsServer, Version4MaskAgainstHashlib) {
  Server srv;
  Raw r(srv.port);
  g_behaviour.echo = true;
  // Must be the key that upgrade_request puts in the handshake; with another one the script's
  // session hash would differ from the server's and the frame would be unmasked to noise.
  const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
  const std::string answer = established(srv, r, "eco", 4);
  const auto at = answer.find("Sec-WebSocket-Nonce: ");
  ASSERT_NE(at, std::string::npos) << answer;
  // 21 is the length of "Sec-WebSocket-Nonce: ". The nonce's 24 characters are 16 bytes in Base64.
  const std::string nonce = answer.substr(at + 21, answer.find("\r\n", at) - at - 21);
  EXPECT_EQ(nonce.size(), 24u);
  // The mask is a 20-byte SHA-1 digest, hence i%20, and it covers the two header bytes as well as
  // the payload. The frame key goes out in clear before them. The slice cuts the text to "quatr",
  // matching the length 5.
  const std::string script =
      "import hashlib,sys\n"
      "key,nonce=sys.argv[1].encode(),sys.argv[2].encode()\n"
      "session=hashlib.sha1(key+nonce+b'61AC5F19-FBBA-4540-B96F-6561F1AB40A8').digest()\n"
      "fk=bytes([1,2,3,4])\n"
      "mask=hashlib.sha1(fk+session).digest()\n"
      "frame=bytes([0x84,5])+b'quatro'[:5]\n"
      "sys.stdout.write((fk+bytes(b^mask[i%20] for i,b in enumerate(frame))).hex())\n";
  ASSERT_TRUE(write_file(path("v4.py"), script));
  // The script is called by its bare name, so the command has to run in the directory that path()
  // points to.
  const std::string hex =
      vorn::testing::command_output("/usr/bin/python3 v4.py '" + key + "' '" + nonce + "'");
  // 4 key bytes, 2 header bytes and 5 payload bytes are 11, written as 22 hex digits. An error
  // from Python would fail here and show its output.
  ASSERT_EQ(hex.size(), 22u) << hex;
  std::string frame;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    frame += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  ASSERT_TRUE(r.send(frame));
  // Server frames of version 4 go out unmasked, with the draft's opcodes.
  EXPECT_EQ(r.take(srv, 7, 5), bytes({0x84, 0x05}) + "quatr");
  EXPECT_EQ(received(WSLINK_CALLBACK_RECEIVE), std::vector<std::string>{"quatr"});
}

// Versions 5 and 6 take a frame key before each frame too; an all-zero key
// leaves the frame as it is. Close payloads: "S" on version 5, the status
// on version 6.
TEST_F(WsServer, Versions5And6OpcodesAndClose) {
  for (int version : {5, 6}) {
    SCOPED_TRACE(version);
    clear_events();
    Server srv;
    Raw r(srv.port);
    g_behaviour.echo = true;
    ASSERT_NE(established(srv, r, "eco", version), "");
    // Opcodes differ from RFC 6455 here: 4 is text, 2 ping, 3 pong and 1 close. The server's own
    // frames carry no key in front.
    ASSERT_TRUE(r.send(bytes({0, 0, 0, 0, 0x84, 0x02}) + "oi"));
    EXPECT_EQ(r.take(srv, 4, 5), bytes({0x84, 0x02}) + "oi");
    ASSERT_TRUE(r.send(bytes({0, 0, 0, 0, 0x82, 0x01}) + "p"));  // ping
    EXPECT_EQ(r.take(srv, 3, 5), bytes({0x83, 0x01}) + "p");
    // The client's close is echoed with the version's payload rule.
    ASSERT_TRUE(r.send(bytes({0, 0, 0, 0, 0x81, 0x00})));
    // Asks for 3 bytes, the longer of the two answers. The client's close had no status, so
    // version 6 has nothing to send back, while version 5 still adds its "S".
    EXPECT_EQ(r.take(srv, 3, 5), version == 5 ? bytes({0x81, 0x01}) + "S" : bytes({0x81, 0x00}));
    EXPECT_TRUE(r.closed_by_peer(srv));
  }
  // Wire opcodes 6 to 15 are not defined there: the connection closes.
  for (int op : {6, 15}) {
    Server srv;
    Raw r(srv.port);
    ASSERT_NE(established(srv, r, "eco", 6), "");
    // The OR sets the FIN bit, giving 0x86 and 0x8F, the two ends of the undefined range.
    ASSERT_TRUE(r.send(bytes({0, 0, 0, 0, 0x80 | op, 0x00})));
    EXPECT_TRUE(r.closed_by_peer(srv));
  }
}

}  // namespace
