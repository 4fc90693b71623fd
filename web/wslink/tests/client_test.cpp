// Client connections: against our own server in every protocol version,
// against the npm ws and python3-websockets peers, raw servers that answer
// wrongly, and proxies.
#include <string>
#include <vector>

#include "vorn/plat/testing.hpp"
#include "vorn/testing/peers.hpp"
#include "wstest.hpp"

namespace {

using namespace wstest;
namespace vt = vorn::testing;

// Drives client connections through whole sessions and checks the recorded callbacks, the log
// lines and what the peer reports. Nothing moves unless a context is pumped, so the tests
// alternate rounds of client and server, or of client and peer output, until a condition holds or
// a limit runs out. Client and Server contexts of a test record into one shared event list, so
// counts add both sides together, and clear_events() separates the steps. Proxy tests set
// http_proxy just around the construction of the Client.
class WsClient : public WsCase {};

// A client-only context and its connection.
struct Client {
  // Port 0 makes a context that does not listen. The proxy tests rely on http_proxy being read
  // during this call, as they unset it right after.
  Client() { ctx = WSLINK_cria_contexto(0, g_protocols, 3, 0, nullptr); }
  ~Client() {
    // A test may destroy the context itself and set ctx to null, and this check then prevents a
    // second destroy.
    if (ctx) WSLINK_destroi(ctx);
  }
  // A copy would hold the same context and destroy it twice.
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  void pump(int rounds = 1, int ms = 10) {
    for (int i = 0; i < rounds; ++i) WSLINK_escala(ctx, ms);
  }
  WSLINK_CTX* ctx = nullptr;
};

// The library needs room on both sides of the payload for framing, so the text is placed after
// WSLINK_PRE_PADDING and the pointer handed over is that of the payload, not of the buffer. An
// empty text still has both paddings around it.
int send_text(WSLINK_CNX* cnx, const std::string& s, int protocol = WSLINK_WRITE_TEXT) {
  std::vector<unsigned char> buf(WSLINK_PRE_PADDING + s.size() + WSLINK_POST_PADDING);
  std::memcpy(buf.data() + WSLINK_PRE_PADDING, s.data(), s.size());
  return WSLINK_envia(cnx, buf.data() + WSLINK_PRE_PADDING, s.size(), protocol);
}

// Runs rounds of both (a null server for an outside peer) until `done` or
// about 10 s.
template <class F>
bool until(Client& cli, Server* srv, F done) {
  // The condition is tested before each round, so one that already holds costs no pumping. Without
  // a server a round waits 5 ms at most on the client alone, which halves the limit.
  for (int i = 0; i < 1000 && !done(); ++i) {
    cli.pump(1, 5);
    if (srv) srv->pump(1, 5);
  }
  // Tested again, as the last round may have been the one that made it true.
  return done();
}

TEST_F(WsClient, EveryVersionAgainstOurServer) {
  // The wanted protocol stands second, so a server that just took its first entry would fail the
  // name check below.
  WSLINK_PROTOCOLO both[] = {{"http-only", record, 0}, {"eco", record, 16}};
  for (int version : {0, 4, 5, 6, 7, 8, 13, -1}) {
    SCOPED_TRACE(version);
    // Each version starts from zero counts, which the exact comparisons below need.
    clear_events();
    g_behaviour.echo = true;
    Server srv(10, both, 2);
    Client cli;
    WSLINK_CNX* c = WSLINK_cli_conecta(cli.ctx, "127.0.0.1", srv.port, "/ws", "127.0.0.1",
                                       "http://origem", "eco", version);
    ASSERT_NE(c, nullptr);
    // The client is established only after the server's reply, so the server's own event must
    // already be there.
    ASSERT_TRUE(until(cli, &srv, [] { return count(WSLINK_CALLBACK_CLIENT_ESTABLISHED) == 1; }));
    EXPECT_EQ(count(WSLINK_CALLBACK_ESTABLISHED), 1);
    EXPECT_EQ(WSLINK_pega_protocolo(c)->nome, std::string("eco"));
    // The record comes from the server's list, not from the one the client was created with, so
    // the lookup cannot rest on its address.
    EXPECT_EQ(WSLINK_protoc_tem_conexao(cli.ctx, &both[1]), 1);
    const std::string text = "versao " + std::to_string(version);
    ASSERT_EQ(send_text(c, text), 0);
    ASSERT_TRUE(until(cli, &srv, [] { return count(WSLINK_CALLBACK_CLIENT_RECEIVE) == 1; }));
    // The server sees the text once and the client sees it once as the echo, which checks both
    // directions.
    EXPECT_EQ(received(WSLINK_CALLBACK_RECEIVE), std::vector<std::string>{text});
    EXPECT_EQ(received(WSLINK_CALLBACK_CLIENT_RECEIVE), std::vector<std::string>{text});
    if (version != 0) {
      // A long message, masked by the client and unmasked by the server.
      clear_events();
      const std::string big(5000, 'L');
      ASSERT_EQ(send_text(c, big), 0);
      // The receive buffer holds 4096 bytes, so 5000 arrive as 4096 and 904 and are echoed in at
      // least two pieces. Waiting for a single event would stop too early.
      ASSERT_TRUE(until(cli, &srv, [] { return count(WSLINK_CALLBACK_CLIENT_RECEIVE) >= 2; }));
      std::string joined;
      // Joined, because the split into pieces is not what this step checks.
      for (const auto& s : received(WSLINK_CALLBACK_RECEIVE)) joined += s;
      EXPECT_EQ(joined, big);
      // A ping from the client is answered with its pong.
      ASSERT_EQ(send_text(c, "oi?", WSLINK_WRITE_PING), 0);
      ASSERT_TRUE(until(cli, &srv, [] { return count(WSLINK_CALLBACK_CLIENT_RECEIVE_PONG) == 1; }));
      EXPECT_EQ(received(WSLINK_CALLBACK_CLIENT_RECEIVE_PONG), std::vector<std::string>{"oi?"});
      // Close from the client: echoed, both sides report it.
      ASSERT_EQ(send_text(c, "", WSLINK_WRITE_CLOSE), 0);
      // One event from each side, both in the shared list.
      ASSERT_TRUE(until(cli, &srv, [] { return count(WSLINK_CALLBACK_CLOSED) == 2; }));
      EXPECT_TRUE(logged("client sees server close packet"));
    }
  }
  // These lines were logged in early passes and later passes called clear_events(), so that call
  // must leave the log text alone.
  EXPECT_TRUE(logged("accepted v04 connection."));
  EXPECT_TRUE(logged("accepted v00 connection."));
}

TEST_F(WsClient, UnsupportedVersionAndUnreachableServer) {
  Client cli;
  // The log line shows that the version is the reason here, and not the unlikely port 1.
  EXPECT_EQ(WSLINK_cli_conecta(cli.ctx, "127.0.0.1", 1, "/", "h", nullptr, nullptr, 9), nullptr);
  EXPECT_TRUE(logged("Cliente ietf version 9 nao suportado."));
  // A port that was just found free has no listener, so the connection is refused at once.
  const int closed = vt::free_port();
  EXPECT_EQ(WSLINK_cli_conecta(cli.ctx, "127.0.0.1", closed, "/", "h", nullptr, nullptr, 13),
            nullptr);
  EXPECT_TRUE(logged("Connect failed("));
  // The top-level name "invalid" is reserved and does not resolve, whatever network the test runs
  // in.
  EXPECT_EQ(WSLINK_cli_conecta(cli.ctx, "no-such-host.invalid", 80, "/", "h", nullptr, nullptr, 13),
            nullptr);
  EXPECT_TRUE(logged("Unable to get host name from no-such-host.invalid."));
  // An answer of 1 means that no connection is left, so the three failures left nothing in the
  // table.
  EXPECT_EQ(WSLINK_escala(cli.ctx, 10), 1);
}

TEST_F(WsClient, ServerThatNeverAnswersTimesOut) {
  // Declared first, so the virtual clock is in place before the context exists and is removed
  // after it.
  vorn::plat::testing::VirtualClock clock;
  vt::SilentListener silent;
  Client cli;
  WSLINK_CNX* c =
      WSLINK_cli_conecta(cli.ctx, "127.0.0.1", silent.port(), "/", "h", nullptr, "eco", 13);
  ASSERT_NE(c, nullptr);
  // Lets the request go out and the wait for the reply begin at the old time, before the clock
  // jumps.
  cli.pump(2);
  // Six virtual seconds pass the handshake limit without any real waiting.
  vorn::plat::testing::advance_ms(6000);
  cli.pump(2);
  EXPECT_TRUE(logged("Timeout(2)."));
  EXPECT_EQ(WSLINK_escala(cli.ctx, 10), 1);  // nothing left
}

// Collects a peer's output while pumping whichever side is given, as the peer can only go on if
// our side answers. Stops after a line that begins with CLOSED or ERROR, which is kept in the
// result, or when the limit is used up. The limit counts 10 ms a round and leaves out the time
// spent in the pumps.
std::vector<std::string> run_lines(vt::PeerProcess& p, Client* cli, Server* srv,
                                   int limit_ms = 20000) {
  std::vector<std::string> lines;
  for (int waited = 0; waited < limit_ms; waited += 10) {
    if (cli) cli->pump(1, 2);
    if (srv) srv->pump(1, 2);
    std::string line = p.read_line(10);
    // An empty line means that the peer had nothing to say within the 10 ms.
    if (!line.empty()) {
      lines.push_back(line);
      // rfind() with position 0 can match only at the start, so this is a prefix test.
      if (line.rfind("CLOSED", 0) == 0 || line.rfind("ERROR", 0) == 0) break;
    }
  }
  return lines;
}

TEST_F(WsClient, OutsideClientsAgainstOurServer) {
  for (auto kind : {vt::WsClientKind::kNodeWs, vt::WsClientKind::kPyWebsockets}) {
    SCOPED_TRACE(kind == vt::WsClientKind::kNodeWs ? "npm ws" : "python3-websockets");
    clear_events();
    g_behaviour.echo = true;
    Server srv;
    // Echoes go back as text: the binary step checks the bytes only.
    vt::PeerProcess p(
        vt::ws_client_start_args(kind, "ws://127.0.0.1:" + std::to_string(srv.port) + "/e", "eco",
                                 {"text:ola", "ping:abc", "close:1000"}),
        true);
    const auto lines = run_lines(p, nullptr, &srv);
    // The whole list is compared, so an extra line or a different order fails too.
    EXPECT_EQ(lines,
              (std::vector<std::string>{"OPEN eco", "ECHO text ola", "PONG abc", "CLOSED 1000"}));
    EXPECT_EQ(received(WSLINK_CALLBACK_RECEIVE), std::vector<std::string>{"ola"});
    // The peer may report its close before the server has handled the end of the connection, so a
    // few more rounds come before the count.
    srv.pump(5);
    EXPECT_EQ(count(WSLINK_CALLBACK_CLOSED), 1);
  }
}

TEST_F(WsClient, OutsideClientSeesDestroyAs1001) {
  Server srv;
  vt::PeerProcess p(vt::ws_client_start_args(vt::WsClientKind::kNodeWs,
                                             "ws://127.0.0.1:" + std::to_string(srv.port) + "/",
                                             "eco", {"wait-close"}),
                    true);
  std::vector<std::string> lines;
  // Ends at the first line. The server has to be pumped between reads, or the peer's handshake
  // would get no answer.
  for (int i = 0; i < 2000 && lines.empty(); ++i) {
    srv.pump(1, 5);
    const std::string l = p.read_line(10);
    if (!l.empty()) lines.push_back(l);
  }
  ASSERT_EQ(lines, std::vector<std::string>{"OPEN eco"});
  WSLINK_destroi(srv.ctx);
  // The context is gone, so srv must not go on holding its address.
  srv.ctx = nullptr;
  // 1001 is the status for an endpoint that is going away. The peer can see it only if the destroy
  // call sends a close frame, as nothing pumps the server any more.
  EXPECT_EQ(p.read_line(10000), "CLOSED 1001");
}

// One session run against either echo server; Peer needs a constructor taking a folder, ok(),
// port() and read_line(). A failed ASSERT leaves only this function, which is enough because each
// test does nothing after the call.
template <class Peer>
void against_echo_peer(const std::string& folder, const char* what, bool node) {
  SCOPED_TRACE(what);
  clear_events();
  Peer peer(folder);
  ASSERT_TRUE(peer.ok());
  // Goes into the client's handshake request, and the peer's report of the headers shows below
  // that it arrived.
  g_behaviour.append_header = "X-Extra: sim\r\n";
  Client cli;
  WSLINK_CNX* c = WSLINK_cli_conecta(cli.ctx, "127.0.0.1", peer.port(), "/caminho", "127.0.0.1",
                                     "http://origem", "eco,outro", 13);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(until(cli, nullptr, [] { return count(WSLINK_CALLBACK_CLIENT_ESTABLISHED) == 1; }));
  // The peer's first line lists the request headers it received, so the checks see what really
  // went over the wire.
  const std::string connect = peer.read_line(5000);
  // Both names are offered in the caller's order, though only "eco" is chosen further down.
  EXPECT_NE(connect.find("\"sec-websocket-protocol\":\"eco,outro\""), std::string::npos) << connect;
  EXPECT_NE(connect.find("\"x-extra\":\"sim\""), std::string::npos) << connect;
  EXPECT_NE(connect.find("\"sec-websocket-origin\":\"http://origem\""), std::string::npos)
      << connect;
  EXPECT_EQ(WSLINK_pega_protocolo(c)->nome, std::string("eco"));
  // Masked text (the peer closes a client's unmasked frames).
  ASSERT_EQ(send_text(c, "mascarado"), 0);
  ASSERT_TRUE(until(cli, nullptr, [] { return count(WSLINK_CALLBACK_CLIENT_RECEIVE) == 1; }));
  EXPECT_EQ(received(WSLINK_CALLBACK_CLIENT_RECEIVE), std::vector<std::string>{"mascarado"});
  // The no-mask flag still sets the mask bit, with a zero key.
  ASSERT_EQ(send_text(c, "chave zero", WSLINK_WRITE_TEXT | WSLINK_WRITE_CLIENT_NO_MASK), 0);
  ASSERT_TRUE(until(cli, nullptr, [] { return count(WSLINK_CALLBACK_CLIENT_RECEIVE) == 2; }));
  EXPECT_EQ(received(WSLINK_CALLBACK_CLIENT_RECEIVE)[1], "chave zero");
  // 10,000 binary bytes come back in chunks of at most 4096.
  clear_events();
  std::string big(10000, '\0');
  // The pattern repeats every 251 bytes, which does not divide 4096: the second chunk starts with
  // 4096 % 251 = 80 and not with 0. Lost, repeated or swapped chunks therefore change the joined
  // text.
  for (int i = 0; i < 10000; ++i) big[i] = static_cast<char>(i % 251);
  ASSERT_EQ(send_text(c, big, WSLINK_WRITE_BINARY), 0);
  // Waits for the number of bytes and not of events, since the sizes of the pieces are checked
  // separately.
  ASSERT_TRUE(until(cli, nullptr, [&] {
    std::size_t n = 0;
    for (const auto& s : received(WSLINK_CALLBACK_CLIENT_RECEIVE)) n += s.size();
    return n >= big.size();
  }));
  std::string joined;
  std::vector<std::size_t> sizes;
  for (const auto& s : received(WSLINK_CALLBACK_CLIENT_RECEIVE)) {
    joined += s;
    sizes.push_back(s.size());
  }
  EXPECT_EQ(joined, big);
  // The receive buffer sets the pieces: 10000 = 4096 + 4096 + 1808.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{4096, 4096, 1808}));
  // A ping: the pong's payload reaches the application.
  ASSERT_EQ(send_text(c, "abc", WSLINK_WRITE_PING), 0);
  ASSERT_TRUE(until(cli, nullptr, [] { return count(WSLINK_CALLBACK_CLIENT_RECEIVE_PONG) == 1; }));
  EXPECT_EQ(received(WSLINK_CALLBACK_CLIENT_RECEIVE_PONG), std::vector<std::string>{"abc"});
  (void)node;
  // Destroyed here and not by the destructor, so that the closing event can still be counted.
  WSLINK_destroi(cli.ctx);
  // Keeps the destructor from destroying the context again.
  cli.ctx = nullptr;
  // Counts from the last clear_events(), so this one event belongs to the destroy call.
  EXPECT_EQ(count(WSLINK_CALLBACK_CLOSED), 1);
}

TEST_F(WsClient, AgainstTheNpmWsEchoServer) {
  against_echo_peer<vt::WsEchoPeer>(path(""), "npm ws", true);
}

TEST_F(WsClient, AgainstThePythonWebsocketsEchoServer) {
  against_echo_peer<vt::PyWebsocketsPeer>(path(""), "python3-websockets", false);
}

// A raw server that reads the request and answers with a reply made from
// it: "good", "bad-accept", "no-upgrade", "extensions" or "other-protocol".
constexpr char kRawServer[] = R"(
import base64, hashlib
mode = sys.argv[1]
s = listen()
c, _ = s.accept()
req = b""
while b"\r\n\r\n" not in req:
    req += c.recv(4096)
key = [l.split(b":", 1)[1].strip() for l in req.split(b"\r\n") if l.lower().startswith(b"sec-websocket-key:")][0]
accept = base64.b64encode(hashlib.sha1(key + b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11").digest())
if mode == "bad-accept":
    accept = base64.b64encode(b"x" * 20)
lines = [b"HTTP/1.1 101 Switching Protocols"]
if mode != "no-upgrade":
    lines.append(b"Upgrade: websocket")
lines += [b"Connection: Upgrade", b"Sec-WebSocket-Accept: " + accept]
lines.append(b"Sec-WebSocket-Protocol: " + (b"outro" if mode == "other-protocol" else b"eco"))
if mode == "extensions":
    lines.append(b"Sec-WebSocket-Extensions: permessage-deflate")
c.sendall(b"\r\n".join(lines) + b"\r\n\r\n")
say("SENT")
time.sleep(20)
)";

TEST_F(WsClient, WrongRepliesAreRefused) {
  struct Case {
    const char* mode;
    const char* line;
  };
  // Each mode changes one part of a correct reply, and the log line proves that this part caused
  // the refusal. The wrong accept value encodes 20 bytes, as many as a SHA-1 digest, so it differs
  // from a right one in content but not in length. The "good" mode has no line and shows that the
  // raw server is accepted when nothing is changed.
  const Case cases[] = {
      {"bad-accept", "client_handshake: server sent bad ACCEPT '"},
      {"no-upgrade", "client_handshake: faltando header WSI_TOKEN_UPGRADE."},
      {"extensions", "Server said we should use extensions: \"permessage-deflate\"."},
      {"other-protocol", "client_handshake: server sent bad protocol 'outro'."},
      {"good", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    clear_events();
    vt::PythonPeer peer(kRawServer, {c.mode});
    ASSERT_TRUE(peer.ok());
    Client cli;
    // The reply may come within the round the call runs: a refused
    // connection is then already gone, and the call answers null.
    WSLINK_CNX* cnx =
        WSLINK_cli_conecta(cli.ctx, "127.0.0.1", peer.port(), "/", "h", nullptr, "eco", 13);
    // Once this line is read, the reply has been sent and the rounds below have something to
    // receive.
    EXPECT_EQ(peer.read_line(10000), "SENT");
    // Either outcome ends the wait. The result is not used, because the counts below tell which
    // one came.
    until(cli, nullptr, [] {
      return count(WSLINK_CALLBACK_CLIENT_CONNECTION_ERROR) +
                 count(WSLINK_CALLBACK_CLIENT_ESTABLISHED) >
             0;
    });
    if (c.line) {
      EXPECT_EQ(count(WSLINK_CALLBACK_CLIENT_CONNECTION_ERROR), 1);
      EXPECT_TRUE(logged(c.line));
      // Nothing else is open in this context, so 1 shows that the refused connection was removed.
      EXPECT_EQ(WSLINK_escala(cli.ctx, 10), 1);  // the connection is gone
    } else {
      EXPECT_EQ(count(WSLINK_CALLBACK_CLIENT_ESTABLISHED), 1);
      EXPECT_NE(cnx, nullptr);
    }
  }
}

// A proxy that answers CONNECT with "HTTP/1.0 200" and a header line, then
// relays bytes both ways to the target.
constexpr char kRelayProxy[] = R"(
import select
s = listen()
c, _ = s.accept()
req = b""
while b"\r\n\r\n" not in req:
    req += c.recv(4096)
say(req.split(b"\r\n")[0].decode())
host, port = req.split(b" ")[1].decode().rsplit(":", 1)
t = socket.create_connection((host, int(port)))
c.sendall(b"HTTP/1.0 200 Connection established\r\nProxy-agent: relay\r\n\r\n")
end = time.monotonic() + 20
while time.monotonic() < end:
    r, _, _ = select.select([c, t], [], [], 0.5)
    for a in r:
        b = a.recv(65536)
        if not b:
            sys.exit(0)
        (t if a is c else c).sendall(b)
)";

TEST_F(WsClient, ThroughProxies) {
  // One echo server is the target in all four blocks, while each block has its own proxy and its
  // own client.
  vt::WsEchoPeer echo(path(""));
  ASSERT_TRUE(echo.ok());
  {
    vt::PythonPeer relay(kRelayProxy);
    ASSERT_TRUE(relay.ok());
    ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(relay.port()) + "/").c_str(), 1);
    // The context must be built while http_proxy is set; the variable is cleared right after, so
    // it cannot leak into other tests.
    Client cli;
    ::unsetenv("http_proxy");
    WSLINK_CNX* c =
        WSLINK_cli_conecta(cli.ctx, "127.0.0.1", echo.port(), "/", "h", nullptr, "eco", 13);
    ASSERT_NE(c, nullptr);
    // The proxy is asked for the echo server's address and port, not its own.
    EXPECT_EQ(relay.read_line(10000),
              "CONNECT 127.0.0.1:" + std::to_string(echo.port()) + " HTTP/1.0");
    ASSERT_TRUE(until(cli, nullptr, [] { return count(WSLINK_CALLBACK_CLIENT_ESTABLISHED) == 1; }));
    ASSERT_EQ(send_text(c, "via proxy"), 0);
    ASSERT_TRUE(until(cli, nullptr, [] { return count(WSLINK_CALLBACK_CLIENT_RECEIVE) == 1; }));
    EXPECT_EQ(received(WSLINK_CALLBACK_CLIENT_RECEIVE), std::vector<std::string>{"via proxy"});
  }
  // tinyproxy without credentials answers CONNECT with HTTP/1.0 200.
  {
    // Otherwise the established event of the first block would satisfy the wait below at once.
    clear_events();
    vt::TinyproxyPeer tiny(path(""), 120, false);
    ASSERT_TRUE(tiny.ok());
    ::setenv("http_proxy", tiny.address().c_str(), 1);
    Client cli;
    ::unsetenv("http_proxy");
    WSLINK_CNX* c =
        WSLINK_cli_conecta(cli.ctx, "127.0.0.1", echo.port(), "/", "h", nullptr, "eco", 13);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(until(cli, nullptr, [] { return count(WSLINK_CALLBACK_CLIENT_ESTABLISHED) == 1; }));
    ASSERT_EQ(send_text(c, "via tinyproxy"), 0);
    ASSERT_TRUE(until(cli, nullptr, [] { return count(WSLINK_CALLBACK_CLIENT_RECEIVE) == 1; }));
    EXPECT_EQ(received(WSLINK_CALLBACK_CLIENT_RECEIVE), std::vector<std::string>{"via tinyproxy"});
    // The proxy's own log shows that the session did not go straight to the echo server.
    EXPECT_NE(vt::read_file(path("tinyproxy.log")).find("CONNECT"), std::string::npos);
  }
  // squid answers CONNECT with HTTP/1.1: refused even on 200.
  {
    vt::SquidPeer squid(path(""));
    ASSERT_TRUE(squid.ok());
    ::setenv("http_proxy", squid.address().c_str(), 1);
    Client cli;
    ::unsetenv("http_proxy");
    // The call succeeds because the proxy's answer is judged only in later rounds.
    ASSERT_NE(WSLINK_cli_conecta(cli.ctx, "127.0.0.1", echo.port(), "/", "h", nullptr, "eco", 13),
              nullptr);
    // Pumps until the context reports that no connection is left, for 500 rounds at most.
    for (int i = 0; i < 500 && WSLINK_escala(cli.ctx, 10) == 0; ++i) {}
    // The quoted part is the first 13 characters of the answer, up to the space after the status.
    EXPECT_TRUE(logged("WAITING_PROXY_REPLY: error from proxy[HTTP/1.1 200 ]"));
  }
  // tinyproxy with BasicAuth asks for credentials the client does not send.
  {
    // Built without the arguments used above, this proxy asks for credentials.
    vt::TinyproxyPeer tiny(path(""));
    ASSERT_TRUE(tiny.ok());
    ::setenv("http_proxy", tiny.address().c_str(), 1);
    Client cli;
    ::unsetenv("http_proxy");
    ASSERT_NE(WSLINK_cli_conecta(cli.ctx, "127.0.0.1", echo.port(), "/", "h", nullptr, "eco", 13),
              nullptr);
    for (int i = 0; i < 500 && WSLINK_escala(cli.ctx, 10) == 0; ++i) {}
    // The version is the accepted HTTP/1.0 here, so it is the status 407, proxy authentication
    // required, that ends the attempt.
    EXPECT_TRUE(logged("WAITING_PROXY_REPLY: error from proxy[HTTP/1.0 407 ]"));
  }
}

}  // namespace
