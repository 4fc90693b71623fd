// The JSON endpoint: settings, rings and elements, and the endpoint
// against npm ws and python3-websockets peers.
#include "vorn/jsonsocket.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "vorn/plat/net.hpp"
#include "vorn/testing/peers.hpp"
#include "vorn/testing/support.hpp"
#include "vorn/testing/tcp.hpp"
#include "vorn/wslink.h"

namespace {

namespace vt = vorn::testing;
using vt::write_file;

// The fixture owns the endpoint in js_: server() or a test stores it there and TearDown destroys
// it. A test that destroys it early must null or reassign js_ before the next ASSERT can return,
// or it is destroyed twice.
class JsonSocket : public vt::TempWorkDir {
 protected:
  void SetUp() override {
    vt::TempWorkDir::SetUp();
    ASSERT_EQ(::mkdir(path("BASE").c_str(), 0755), 0);
    ASSERT_TRUE(write_file(path("LOGCORE.CFG"), "BASE=" + path("BASE") + "\r\n"));
  }
  void TearDown() override {
    // Runs even when SetUp or the test stopped at a failed ASSERT, so js_ may still be null.
    if (js_) JSONSOCKET_destroi(js_);
    vt::TempWorkDir::TearDown();
  }
  // Searches the text of every log file joined together, so part of a line is enough. With no log
  // file the output is empty and the answer is false.
  bool logged(const std::string& line) {
    return vt::command_output("cat '" + path("BASE") + "'/LGWSLINK/* 2>/dev/null").find(line) !=
           std::string::npos;
  }
  // A server on a free port, 10-ms rounds, level-3 log, and more settings.
  JSONSOCKET* server(const std::string& extra = "") {
    port_ = vt::free_port();
    // EXPECT and not ASSERT: the function returns a value, and a fatal assertion compiles only in
    // a function returning void.
    EXPECT_TRUE(write_file(path("JSONSOCKET.CFG"), "PORT=" + std::to_string(port_) +
                                                       "\nTIMEOUT=10\nNIVEL_LOG=3\n" + extra));
    js_ = JSONSOCKET_cria_servidor();
    return js_;
  }
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/"; }
  // Starts a client and runs rounds until it prints its last line.
  std::vector<std::string> run_client(vt::WsClientKind kind, const std::vector<std::string>& steps,
                                      const std::string& protocol = "velmora-websocket") {
    // The peer runs as its own process because the endpoint moves only inside JSONSOCKET_escala,
    // on this thread. Waiting for the peer without running rounds would leave both sides stuck.
    vt::PeerProcess p(vt::ws_client_start_args(kind, url(), protocol, steps), true);
    return lines_of(p);
  }
  // Alternates one endpoint round with reading whatever the peer has printed, until the peer exits
  // or the limit passes. Reaching the limit is no failure here: the lines so far are returned and
  // the caller's checks on the last line or the count notice it.
  std::vector<std::string> lines_of(vt::PeerProcess& p, int limit_ms = 25000) {
    std::vector<std::string> lines;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (std::chrono::steady_clock::now() < end) {
      JSONSOCKET_escala(js_);
      std::string l;
      while (!(l = p.read_line(5)).empty()) lines.push_back(l);
      // The peer may print between the last read and its exit, so the pipe is read once more, with
      // a longer wait, before leaving.
      if (p.wait_exit(0) != -1) {
        while (!(l = p.read_line(50)).empty()) lines.push_back(l);
        break;
      }
    }
    return lines;
  }
  // Every element waiting, trees printed compact.
  std::vector<std::string> drain() {
    std::vector<std::string> out;
    JSONSOCKET_ELEMENTO e{};
    while (JSONSOCKET_proximo_rx(js_, &e) == JSONSOCKET_OK) {
      // The sign of tamanho tells the two kinds apart and decides who frees: a negative length is
      // a tree that the taker destroys, any other is a byte block given back with
      // JSONSOCKET_libera_elemento.
      if (e.tamanho < 0) {
        char* t = VJSON_print(static_cast<VJSON*>(e.dados), 0);
        out.push_back(t ? t : "(null)");
        VJSON_free(t);
        VJSON_destroi(static_cast<VJSON*>(e.dados));
      } else {
        // Looks one byte past the counted ones, where the terminator must be. A message of "abc"
        // comes out as "bytes:abc|nul".
        out.push_back("bytes:" + std::string(static_cast<char*>(e.dados), e.tamanho) +
                      (static_cast<char*>(e.dados)[e.tamanho] == '\0' ? "|nul" : "|?"));
        JSONSOCKET_libera_elemento(&e);
      }
    }
    return out;
  }
  void pump(int rounds) {
    for (int i = 0; i < rounds; ++i) JSONSOCKET_escala(js_);
  }
  int port_ = 0;
  JSONSOCKET* js_ = nullptr;
};

// Gives the expected compact text from an independent tool instead of from VJSON_print. The
// document is placed between single quotes in a shell command, so it must not contain one.
std::string jq(const std::string& doc) {
  std::string out = vt::command_output("printf '%s' '" + doc + "' | jq -c .");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST_F(JsonSocket, SettingsRows) {
  // TIMEOUT=0 becomes 10 ms; a round with nothing to do waits about that.
  ASSERT_NE(server("TIMEOUT=0\nTAM_FILA_TX=5\nTAM_FILA_RX=3"), nullptr);
  EXPECT_EQ(JSONSOCKET_pega_porta(js_), port_);
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 10; ++i) JSONSOCKET_escala(js_);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  // Ten rounds of about 10 ms make some 100 ms. The lower bound leaves a little slack for timers,
  // the upper one plenty for a loaded machine.
  EXPECT_GE(ms, 90);
  EXPECT_LT(ms, 2500);
  JSONSOCKET_destroi(js_);
  // Nulled because the ASSERTs below can return before js_ gets a new endpoint.
  js_ = nullptr;
  // The PORT key overrides the argument; a named file replaces JSONSOCKET.CFG.
  const int other = vt::free_port();
  ASSERT_TRUE(write_file(path("OUTRO.CFG"), "PORT=" + std::to_string(other) + "\n"));
  // 1234 has to lose against the port in the file.
  js_ = JSONSOCKET_cria_B_servidor("OUTRO.CFG", 1234);
  ASSERT_NE(js_, nullptr);
  EXPECT_EQ(JSONSOCKET_pega_porta(js_), other);
  JSONSOCKET_destroi(js_);
  // No file: the argument; an empty file: every default.
  const int arg = vt::free_port();
  js_ = JSONSOCKET_cria_B_servidor("NENHUM.CFG", arg);
  ASSERT_NE(js_, nullptr);
  EXPECT_EQ(JSONSOCKET_pega_porta(js_), arg);
  JSONSOCKET_destroi(js_);
  js_ = nullptr;
  ASSERT_TRUE(write_file(path("VAZIO.CFG"), ""));
  JSONSOCKET* client = JSONSOCKET_cria_B_cliente("VAZIO.CFG");
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(JSONSOCKET_pega_porta(client), 0);
  // Nobody listens on a port just reported free, so the connection must fail.
  EXPECT_EQ(JSONSOCKET_cli_conecta(client, "127.0.0.1", vt::free_port()), JSONSOCKET_SEM_CONEXAO);
  JSONSOCKET_destroi(client);
}

TEST_F(JsonSocket, ElementRows) {
  ASSERT_NE(server(), nullptr);
  // Made-up marker values, never dereferenced: they show that an empty ring leaves the caller's
  // element untouched.
  JSONSOCKET_ELEMENTO e{reinterpret_cast<void*>(0x1234), 77};
  EXPECT_EQ(JSONSOCKET_proximo_rx(js_, &e), JSONSOCKET_FILA_VAZIA);
  EXPECT_EQ(e.dados, reinterpret_cast<void*>(0x1234));
  EXPECT_EQ(e.tamanho, 77);
  EXPECT_EQ(JSONSOCKET_rx_quantos(js_), 0);

  // A negative length stores the pointer as it is.
  VJSON* tree = VJSON_parse_string("{\"a\":1}");
  // With length -1 the sizes 5, 5 and 1 play no part. The element only borrows the tree, so
  // releasing it clears the fields and the test still has to destroy the tree.
  ASSERT_EQ(JSONSOCKET_ocupa_elemento(&e, tree, -1, 5, 5, 1), JSONSOCKET_OK);
  EXPECT_EQ(e.dados, tree);
  EXPECT_EQ(e.tamanho, -1);
  EXPECT_EQ(JSONSOCKET_libera_elemento(&e), &e);  // a tree is left alone
  EXPECT_EQ(e.dados, nullptr);
  EXPECT_EQ(e.tamanho, 0);
  VJSON_destroi(tree);

  // Bytes before and after, the copy in between, the NUL right after it.
  ASSERT_EQ(JSONSOCKET_ocupa_elemento(&e, "abc", 3, 14, 1, 1), JSONSOCKET_OK);
  EXPECT_EQ(e.tamanho, 3);
  // The copy starts at offset 14 and its NUL lands at 17. The explicit length 4 makes the
  // comparison include that NUL.
  EXPECT_EQ(std::string(static_cast<char*>(e.dados) + 14, 4), std::string("abc\0", 4));
  JSONSOCKET_libera_elemento(&e);
  EXPECT_EQ(e.dados, nullptr);
  ASSERT_EQ(JSONSOCKET_ocupa_elemento(&e, "", 0, 0, 0, 0), JSONSOCKET_OK);
  // An empty message still gets a block, which keeps it distinct from a released element, whose
  // pointer is null.
  EXPECT_NE(e.dados, nullptr);
  JSONSOCKET_libera_elemento(&e);

  // Sizes that do not add up are refused with the element untouched.
  struct Case {
    int32_t n, before, after;
  };
  // The second row adds up to exactly INT32_MAX and is refused too. The last would wrap in 32 bits
  // to 2147483645, a positive number, so the sign of a wrapped sum could not reveal it.
  const Case bad[] = {{INT32_MAX, 1, 0},
                      {INT32_MAX - 10, 5, 5},
                      {10, -1, 0},
                      {10, 0, -14},
                      {INT32_MAX, INT32_MAX, INT32_MAX}};
  for (const auto& c : bad) {
    // The source "x" is far shorter than the lengths claimed, so the refusal must come before any
    // byte is copied.
    JSONSOCKET_ELEMENTO u{reinterpret_cast<void*>(0x99), 5};
    EXPECT_EQ(JSONSOCKET_ocupa_elemento(&u, "x", c.n, c.before, c.after, 1),
              JSONSOCKET_SEM_MEMORIA);
    EXPECT_EQ(u.dados, reinterpret_cast<void*>(0x99));
    EXPECT_EQ(u.tamanho, 5);
  }
  EXPECT_EQ(JSONSOCKET_envia(js_, nullptr, 3), JSONSOCKET_DADOS_NULOS);
  EXPECT_EQ(JSONSOCKET_json_envia(js_, nullptr), JSONSOCKET_DADOS_NULOS);
  EXPECT_EQ(JSONSOCKET_tx_arquivo(js_, "nao-existe.bin"), JSONSOCKET_ARQ_NAO_ABRE);
  // A size past an element's length: refused before anything is read.
  ASSERT_EQ(vt::run_command("truncate -s 3G grande.bin").status, 0);
  EXPECT_EQ(JSONSOCKET_tx_arquivo(js_, "grande.bin"), JSONSOCKET_ARQ_SEM_MEMORIA);
  // A sysfs file reports 4096 bytes and holds a few.
  EXPECT_EQ(JSONSOCKET_tx_arquivo(js_, "/sys/devices/system/cpu/online"),
            JSONSOCKET_ARQ_LEITURA_CURTA);
}

// Runs each TEST_P below once per client kind, on the same fixture.
class JsonSocketPeers : public JsonSocket,
                        public ::testing::WithParamInterface<vt::WsClientKind> {};

TEST_P(JsonSocketPeers, DocumentsArriveAsTrees) {
  ASSERT_NE(server(), nullptr);
  EXPECT_EQ(JSONSOCKET_tem_conexao_ativa(js_), 0);
  // Message borders do not matter to the parser: the first message holds two documents, the next
  // two together make one, and the last has a bad document followed by a good one.
  const auto lines = run_client(
      GetParam(), {"send:{\"a\":1} [2,\"dois\"]", "send:{\"b\":{\"c\":", "send:[true,null]}}",
                   "send:{\"d\":x}{\"e\":5}", "sleep:300", "close:1000"});
  EXPECT_EQ(lines.front(), "OPEN velmora-websocket");
  EXPECT_EQ(lines.back(), "CLOSED 1000");
  const std::vector<std::string> want = {jq("{\"a\":1}"), jq("[2,\"dois\"]"),
                                         jq("{\"b\":{\"c\":[true,null]}}"), jq("{\"e\":5}")};
  EXPECT_EQ(drain(), want);
  // In {"d":x} the x stands at index 5, counted from 0, and its code is 0x78. Parsing picks up
  // again at {"e":5}, which still arrives.
  EXPECT_TRUE(logged("falha na sintaxe(i=5,0x78)."));
  EXPECT_EQ(JSONSOCKET_tem_conexao_ativa(js_), 0);
}

TEST_P(JsonSocketPeers, FullReceiveRingDropsSilently) {
  ASSERT_NE(server(), nullptr);
  const auto lines = run_client(GetParam(), {"many:17", "sleep:300", "close:1000"});
  EXPECT_EQ(lines.back(), "CLOSED 1000");
  // Of documents 0 to 16 the ring keeps the first 16, so the newest is lost and not the oldest.
  EXPECT_EQ(JSONSOCKET_rx_quantos(js_), 16);
  const auto got = drain();
  ASSERT_EQ(got.size(), 16u);
  EXPECT_EQ(got[15], "{\"n\":15}");
  EXPECT_FALSE(logged("{\"n\":16}"));
}

TEST_P(JsonSocketPeers, SendsReachEveryPeerOnce) {
  ASSERT_NE(server(), nullptr);
  // Two peers wait for the endpoint's messages.
  vt::PeerProcess a(vt::ws_client_start_args(GetParam(), url(), "velmora-websocket",
                                             {"send:{\"ola\":1}", "expect:3", "close:1000"}),
                    true);
  vt::PeerProcess b(vt::ws_client_start_args(GetParam(), url(), "velmora-websocket",
                                             {"send:{\"ola\":2}", "expect:3", "close:1000"}),
                    true);
  // Both greetings must be in before anything is sent, which proves that both peers are connected.
  // At about 10 ms a round the wait ends after some 20 seconds.
  for (int i = 0; i < 2000 && JSONSOCKET_rx_quantos(js_) < 2; ++i) JSONSOCKET_escala(js_);
  ASSERT_EQ(JSONSOCKET_rx_quantos(js_), 2);
  // A yes or no answer, not a count: it is 1 with two peers connected.
  EXPECT_EQ(JSONSOCKET_tem_conexao_ativa(js_), 1);
  drain();
  VJSON* tree = VJSON_parse_string("{\"x\": [1, 2.5, \"tr\\u00eas\"], \"y\": {}}");
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(JSONSOCKET_json_envia(js_, tree), JSONSOCKET_OK);
  // No round has run since the send, so the queued message must not depend on the tree any more.
  VJSON_destroi(tree);
  EXPECT_EQ(JSONSOCKET_envia(js_, "texto", 5), JSONSOCKET_OK);
  std::string big;
  for (int i = 0; i < 102400; ++i) big += static_cast<char>('A' + i % 26);
  ASSERT_TRUE(write_file(path("cem.txt"), big));
  EXPECT_EQ(JSONSOCKET_tx_arquivo(js_, "cem.txt"), JSONSOCKET_OK);
  const std::string sha = vt::command_output("sha256sum < cem.txt").substr(0, 64);
  const std::vector<std::string> want = {"MSG {\"x\":[1,2.5,\"tr\\u00EAs\"],\"y\":{}}", "MSG texto",
                                         "MSG 102400 sha256:" + sha, "CLOSED 1000"};
  // Reading a's lines also drives the endpoint for b, whose output waits in its pipe meanwhile.
  auto la = lines_of(a), lb = lines_of(b);
  ASSERT_FALSE(la.empty());
  // Drops the OPEN line, leaving messages and the close.
  la.erase(la.begin());
  ASSERT_FALSE(lb.empty());
  lb.erase(lb.begin());
  EXPECT_EQ(la, want);
  EXPECT_EQ(lb, want);
}

INSTANTIATE_TEST_SUITE_P(Clients, JsonSocketPeers,
                         ::testing::Values(vt::WsClientKind::kNodeWs,
                                           vt::WsClientKind::kPyWebsockets),
                         [](const auto& info) {
                           // The text becomes part of the test name, so it must be unique and hold
                           // only letters, digits and underscores.
                           return info.param == vt::WsClientKind::kNodeWs ? "NpmWs"
                                                                          : "PyWebsockets";
                         });

TEST_F(JsonSocket, FortySendsIntoARingOf32) {
  ASSERT_NE(server("TAM_FILA_TX=5"), nullptr);
  vt::PeerProcess p(vt::ws_client_start_args(vt::WsClientKind::kNodeWs, url(), "velmora-websocket",
                                             {"send:{}", "expect:32", "close:1000"}),
                    true);
  for (int i = 0; i < 2000 && JSONSOCKET_rx_quantos(js_) < 1; ++i) JSONSOCKET_escala(js_);
  drain();
  // No round runs between the sends, so nothing leaves the ring: m0 to m31 fit and m32 to m39 are
  // lost. Each call still answers OK, and only the log tells of the loss.
  for (int i = 0; i < 40; ++i) {
    const std::string m = "m" + std::to_string(i);
    EXPECT_EQ(JSONSOCKET_envia(js_, m.data(), static_cast<int32_t>(m.size())), JSONSOCKET_OK);
  }
  EXPECT_TRUE(logged("falha 1 ao colocar na fila tx."));
  auto lines = lines_of(p);
  // One OPEN line, 32 messages and one CLOSED line. It is an ASSERT because the loop below indexes
  // the lines.
  ASSERT_EQ(lines.size(), 34u);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(lines[1 + i], "MSG m" + std::to_string(i));
  EXPECT_EQ(lines.back(), "CLOSED 1000");
}

TEST_F(JsonSocket, RawModeGivesBytesWithTheirNul) {
  ASSERT_NE(server("JSON=0"), nullptr);
  // Without parsing, each message becomes one element, even text that is no valid JSON.
  const auto lines = run_client(vt::WsClientKind::kNodeWs,
                                {"send:texto cru", "send:{nao json", "sleep:300", "close:1000"});
  EXPECT_EQ(lines.back(), "CLOSED 1000");
  EXPECT_EQ(drain(), (std::vector<std::string>{"bytes:texto cru|nul", "bytes:{nao json|nul"}));
}

TEST_F(JsonSocket, ClientEndpointAgainstEchoServers) {
  for (int kind = 0; kind < 2; ++kind) {
    SCOPED_TRACE(kind);
    std::unique_ptr<vt::WsEchoPeer> echo =
        kind == 0
            ? std::make_unique<vt::WsEchoPeer>(path(""))
            : std::unique_ptr<vt::WsEchoPeer>(std::make_unique<vt::PyWebsocketsPeer>(path("")));
    ASSERT_TRUE(echo->ok());
    ASSERT_TRUE(write_file(path("CLI.CFG"), "TIMEOUT=10\n"));
    js_ = JSONSOCKET_cria_B_cliente("CLI.CFG");
    ASSERT_NE(js_, nullptr);
    ASSERT_EQ(JSONSOCKET_cli_conecta(js_, "127.0.0.1", echo->port()), JSONSOCKET_OK);
    // JSONSOCKET_cli_conecta only starts the connection; the handshake completes during these
    // rounds.
    for (int i = 0; i < 500 && !JSONSOCKET_tem_conexao_ativa(js_); ++i) JSONSOCKET_escala(js_);
    ASSERT_EQ(JSONSOCKET_tem_conexao_ativa(js_), 1);
    // The echo peer first prints the request headers it received, as JSON.
    const std::string connect = echo->read_line(5000);
    EXPECT_NE(connect.find("\"sec-websocket-protocol\":\"velmora-websocket\""), std::string::npos)
        << connect;
    EXPECT_NE(connect.find("\"host\":\"127.0.0.1\""), std::string::npos) << connect;
    // The origin is the canonical local host name.
    char local[1024] = {}, canonical[1024] = {};
    ASSERT_TRUE(vorn::plat::net::host_name(local, sizeof local));
    if (!vorn::plat::net::canonical_name(local, canonical, sizeof canonical)) {
      std::snprintf(canonical, sizeof canonical, "%s", local);
    }
    EXPECT_NE(connect.find(std::string("\"sec-websocket-origin\":\"") + canonical + "\""),
              std::string::npos)
        << connect;
    VJSON* tree = VJSON_parse_string("{\"volta\":[1,2,3]}");
    ASSERT_EQ(JSONSOCKET_json_envia(js_, tree), JSONSOCKET_OK);
    VJSON_destroi(tree);
    for (int i = 0; i < 500 && JSONSOCKET_rx_quantos(js_) == 0; ++i) JSONSOCKET_escala(js_);
    EXPECT_EQ(drain(), std::vector<std::string>{"{\"volta\":[1,2,3]}"});
    JSONSOCKET_destroi(js_);
    js_ = nullptr;
  }
}

TEST_F(JsonSocket, ADrainingThreadSeesEveryDocumentInOrder) {
  ASSERT_NE(server("TAM_FILA_RX=1024"), nullptr);
  std::atomic<bool> stop{false};
  std::vector<int> seen;
  std::thread drainer([&] {
    JSONSOCKET_ELEMENTO e{};
    // After stop is set the loop goes on until the ring is empty, so the last documents are not
    // lost.
    while (!stop.load() || JSONSOCKET_rx_quantos(js_) > 0) {
      if (JSONSOCKET_proximo_rx(js_, &e) != JSONSOCKET_OK) {
        std::this_thread::yield();
        continue;
      }
      auto* t = static_cast<VJSON*>(e.dados);
      char* text = VJSON_print(t, 0);
      // The text looks like {"n":207}; skipping five characters reaches the digits, and atoi stops
      // at the brace.
      seen.push_back(text ? std::atoi(text + 5) : -1);
      VJSON_free(text);
      VJSON_destroi(t);
    }
  });
  // One round reads at most 2063 bytes (some 200 documents), so a ring of
  // 1024 never fills while the other thread drains it.
  std::vector<std::string> steps;
  // 10000 documents in bursts of 100 with a pause after each; k=2 and i=7 send number 207.
  for (int k = 0; k < 100; ++k) {
    for (int i = 0; i < 100; ++i) {
      steps.push_back("send:{\"n\":" + std::to_string(k * 100 + i) + "}");
    }
    steps.push_back("sleep:5");
  }
  steps.push_back("sleep:500");
  steps.push_back("close:1000");
  const auto lines = run_client(vt::WsClientKind::kNodeWs, steps);
  // Set only after the last round, when nothing can be added any more. The join must come before
  // seen is read, as the vector has no lock.
  stop = true;
  drainer.join();
  EXPECT_EQ(lines.back(), "CLOSED 1000");
  ASSERT_EQ(seen.size(), 10000u);
  for (int i = 0; i < 10000; ++i) {
    // Reports the first mismatch only, since one lost document would shift all those after it.
    if (seen[i] != i) {
      ADD_FAILURE() << "at " << i << ": " << seen[i];
      break;
    }
  }
}

TEST_F(JsonSocket, DestroyWithElementsQueuedLeaksNothing) {
  ASSERT_NE(server("JSON=1"), nullptr);
  const auto lines = run_client(vt::WsClientKind::kNodeWs,
                                {"send:{\"a\":1}{\"b\":2}", "send:{\"parcial\":", "sleep:300"});
  // Two complete documents count; the unfinished third stays in the connection's parser.
  EXPECT_EQ(JSONSOCKET_rx_quantos(js_), 2);
  // The connection still open, its parser half-way: all of it goes.
  JSONSOCKET_destroi(js_);
  js_ = nullptr;
  // This second endpoint is left to TearDown, which destroys it with a byte element still queued,
  // where the first one held trees.
  ASSERT_NE(server("JSON=0"), nullptr);
  run_client(vt::WsClientKind::kNodeWs, {"send:cru", "sleep:300"});
  EXPECT_EQ(JSONSOCKET_rx_quantos(js_), 1);
  // The log files go to an archiver session as wslink's do.
  EXPECT_EQ(JSONSOCKET_log_zipa(0), WSLINK_log_zipa(0));
}

}  // namespace
