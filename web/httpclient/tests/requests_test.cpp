// Requests against the HTTP echo peer (Python's http.server on 127.0.0.1):
// methods, query and form encoding, headers, SaaS parameters, the result
// codes and the one-shot downloads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "echo_answer.hpp"
#include "vorn/dynstr.h"
#include "vorn/httpclient.h"
#include "vorn/jsonparse.h"
#include "vorn/testing/peers.hpp"
#include "vorn/testing/support.hpp"

namespace {

using vorn::testing::write_file;

// What the peer saw, with the call's result and the raw answer.
struct Seen : httpclient_test::EchoAnswer {
  int rc = -1;
  std::string raw;
};

Seen run(HTTPCLIENT* c) {
  Seen s;
  DYNSTR* d = nullptr;
  DYNSTR_cria(&d);
  s.rc = HTTPCLIENT_exec_string(c, d);
  s.raw = DYNSTR_vs_str(d);
  DYNSTR_destroi(d);
  static_cast<httpclient_test::EchoAnswer&>(s) = httpclient_test::parse_echo(s.raw);
  return s;
}

class HttpRequests : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    peer_ = std::make_unique<vorn::testing::HttpEchoPeer>(dir());
    ASSERT_TRUE(peer_->ok()) << "the echo peer did not start";
    ASSERT_EQ(HTTPCLIENT_cria(&c_, 1), 0);
  }
  void TearDown() override {
    HTTPCLIENT_destroi(c_);
    peer_.reset();
    TempWorkDir::TearDown();
  }
  // The context's address is the peer, its path `path`.
  void settings(const std::string& extra, const std::string& path = "echo") {
    ASSERT_TRUE(write_file(
        this->path("c.cfg"),
        "endereco=127.0.0.1:" + std::to_string(peer_->port()) + "\npath=" + path + "\n" + extra));
    HTTPCLIENT_carrega_uma_config(c_, this->path("c.cfg").c_str());
  }
  std::unique_ptr<vorn::testing::HttpEchoPeer> peer_;
  HTTPCLIENT* c_ = nullptr;
};

TEST_F(HttpRequests, QueryInKeyOrderEscapedAsUrllib) {
  settings("");
  const std::string value = "x y&z/\xe9~-._";
  HTTPCLIENT_param_string(c_, "b", "first");
  HTTPCLIENT_param_string(c_, "b", "2");  // replaces
  HTTPCLIENT_param_string(c_, "a", value.c_str());
  const Seen s = run(c_);
  ASSERT_EQ(s.rc, 0) << s.raw;
  EXPECT_EQ(s.method, "GET");
  EXPECT_EQ(s.path, "/echo");
  // urllib.parse.quote over the Latin-1 bytes, keeping only -._~.
  ASSERT_TRUE(write_file(path("v.bin"), value));
  const std::string quoted = vorn::testing::command_output(
      "/usr/bin/python3 -c \"import sys,urllib.parse;sys.stdout.write(urllib.parse.quote("
      "open(sys.argv[1],'rb').read(), safe='-._~'))\" '" +
      path("v.bin") + "'");
  ASSERT_FALSE(quoted.empty());
  EXPECT_EQ(s.query, "a=" + quoted + "&b=2");
  EXPECT_EQ(s.header("User-Agent"), "Velmora_HTTPCLIENT");
  EXPECT_EQ(s.header("Expect"), "<none>");
}

TEST_F(HttpRequests, FormBodyPostThenReusedAndPatch) {
  settings("");
  HTTPCLIENT_param_cmd_string(c_, 0, "q", "1");
  HTTPCLIENT_param_cmd_string(c_, 1, "f2", "v x");
  HTTPCLIENT_param_cmd_string(c_, 1, "f1", "v1");
  HTTPCLIENT_guarda_comando_http(c_, 1);
  Seen s = run(c_);
  ASSERT_EQ(s.rc, 0) << s.raw;
  EXPECT_EQ(s.method, "POST");
  EXPECT_EQ(s.query, "q=1");
  EXPECT_EQ(s.body, "f1=v1&f2=v%20x");
  // The body stays in the context: the next request sends it again.
  s = run(c_);
  EXPECT_EQ(s.method, "POST");
  EXPECT_EQ(s.body, "f1=v1&f2=v%20x");
  HTTPCLIENT_guarda_comando_http(c_, 2);
  EXPECT_EQ(HTTPCLIENT_param_string(c_, "ignored", "x"), 1);
  s = run(c_);
  EXPECT_EQ(s.method, "PATCH");
  EXPECT_EQ(s.body, "f1=v1&f2=v%20x");
  // A caller's body, its length clamped to the text kept.
  HTTPCLIENT_guarda_comando_http(c_, 0);
  HTTPCLIENT_guarda_http_dados(c_, "abc", 1000);
  s = run(c_);
  EXPECT_EQ(s.method, "POST");
  EXPECT_EQ(s.body, "abc");
  HTTPCLIENT_guarda_http_dados(c_, "abcdef", 2);
  EXPECT_EQ(run(c_).body, "ab");
}

TEST_F(HttpRequests, HeadersVersionAndAuthentication) {
  settings("");
  HTTPCLIENT_guarda_http_header(c_, "X-One: 1");
  HTTPCLIENT_guarda_http_version(c_, "1.0");
  ASSERT_EQ(HTTPCLIENT_guardou_autenticacao(c_, "joe", "s3cr:et"), 1);
  const Seen s = run(c_);
  ASSERT_EQ(s.rc, 0) << s.raw;
  EXPECT_EQ(s.version, "HTTP/1.0");
  EXPECT_EQ(s.header("X-One"), "1");
  const std::string basic = s.header("Authorization");
  ASSERT_EQ(basic.rfind("Basic ", 0), 0u) << basic;
  EXPECT_EQ(vorn::testing::command_output("printf %s '" + basic.substr(6) + "' | base64 -d"),
            "joe:s3cr:et");
  HTTPCLIENT_guarda_http_version(c_, "1.1 ");
  EXPECT_EQ(run(c_).version, "HTTP/1.1");
}

TEST_F(HttpRequests, ExpectIsSuppressedOnceAndAnnouncedWithBit6) {
  settings("");
  const std::string big(2 << 20, 'b');
  HTTPCLIENT_guarda_http_dados(c_, big.c_str(), -1);
  Seen s = run(c_);
  ASSERT_EQ(s.rc, 0);
  EXPECT_EQ(s.body.size(), big.size());
  EXPECT_EQ(s.header("Expect"), "<none>");
  EXPECT_EQ(run(c_).header("Expect"), "<none>");
  EXPECT_EQ(run(c_).header("Expect"), "<none>");
  // Three requests later the context's header list holds one "Expect:".
  VJSON* d = nullptr;
  ASSERT_EQ(HTTPCLIENT_indireto_prepara_string(c_, &d), 3);  // the body is not JSON
  HTTPCLIENT_guarda_http_dados(c_, "{}", -1);
  ASSERT_EQ(HTTPCLIENT_indireto_prepara_string(c_, &d), 0);
  VJSON* list = VJSON_pega_item_de_objeto(d, "CURLOPT_HTTPHEADER");
  ASSERT_EQ(VJSON_quantos_filhos(list), 1);
  EXPECT_STREQ(VJSON_conteudo_pstring(VJSON_pega_item_de_array(list, 0)), "Expect:");
  VJSON_destroi(d);
  HTTPCLIENT* other = nullptr;
  ASSERT_EQ(HTTPCLIENT_cria(&other, 1), 0);
  ASSERT_TRUE(write_file(path("e.cfg"),
                         "endereco=127.0.0.1:" + std::to_string(peer_->port()) + "\nflags=64\n"));
  HTTPCLIENT_carrega_uma_config(other, path("e.cfg").c_str());
  HTTPCLIENT_guarda_http_dados(other, big.c_str(), -1);
  s = run(other);
  ASSERT_EQ(s.rc, 0);
  EXPECT_EQ(s.header("Expect"), "100-continue");
  HTTPCLIENT_destroi(other);
}

TEST_F(HttpRequests, SaasParametersInOrder) {
  settings("saas_endereco=127.0.0.1:" + std::to_string(peer_->port()) + "\nsaas_path=redir\n",
           "svc/op");
  HTTPCLIENT_param_string(c_, "k", "v");
  HTTPCLIENT_SaaS_guarda_sessao(c_, "SESS 1");
  Seen s = run(c_);
  ASSERT_EQ(s.rc, 0) << s.raw;
  EXPECT_EQ(s.path, "/redir");
  EXPECT_EQ(s.query, "sou_pdv=1&service_sessao_saas=SESS%201&saas_service=%2Fsvc%2Fop&k=v");
  // With a body only sou_pdv precedes the query set.
  HTTPCLIENT_guarda_http_dados(c_, "x=1", -1);
  EXPECT_EQ(run(c_).query, "sou_pdv=1&k=v");
  // An empty saas_indic omits sou_pdv (the settings reader trims blanks,
  // so a value that starts with one cannot come from a file).
  ASSERT_TRUE(write_file(path("i.cfg"), "saas_indic=\n"));
  HTTPCLIENT_carrega_uma_config(c_, path("i.cfg").c_str());
  EXPECT_EQ(run(c_).query, "k=v");
  ASSERT_TRUE(write_file(path("j.cfg"), "saas_indic=7\n"));
  HTTPCLIENT_carrega_uma_config(c_, path("j.cfg").c_str());
  EXPECT_EQ(run(c_).query, "sou_pdv=7&k=v");
}

TEST_F(HttpRequests, ResultCodes) {
  EXPECT_EQ(run(c_).rc, 4);  // no URL, no address
  settings("timeout=3\n", "status/404");
  Seen s = run(c_);
  EXPECT_EQ(s.rc, 31);
  EXPECT_EQ(HTTPCLIENT_pega_response_code(c_), 404);
  HTTPCLIENT_guarda_url(c_, peer_->url("/status/500").c_str());
  EXPECT_EQ(run(c_).rc, 31);
  EXPECT_EQ(HTTPCLIENT_pega_response_code(c_), 500);
  HTTPCLIENT_guarda_url(c_, peer_->url("/ok").c_str());
  EXPECT_EQ(run(c_).rc, 0);
  EXPECT_EQ(HTTPCLIENT_pega_response_code(c_), 500);  // kept after a success
  // A GET that times out sent nothing: could not connect.
  HTTPCLIENT_guarda_url(c_, peer_->url("/delay/6000").c_str());
  EXPECT_EQ(run(c_).rc, 27);
  // A POST whose body was read, then no answer: a time-out.
  HTTPCLIENT_guarda_url(c_, peer_->url("/hang").c_str());
  HTTPCLIENT_guarda_http_dados(c_, "payload", -1);
  EXPECT_EQ(run(c_).rc, 26);
  HTTPCLIENT_guarda_http_dados(c_, nullptr, 0);
  // Flags bit 4: a time-out stays a time-out.
  ASSERT_TRUE(write_file(path("t.cfg"), "flags=16\n"));
  HTTPCLIENT_carrega_uma_config(c_, path("t.cfg").c_str());
  HTTPCLIENT_guarda_url(c_, peer_->url("/delay/6000").c_str());
  EXPECT_EQ(run(c_).rc, 26);
  // Nothing listens: could not connect. A name under .invalid: not resolved.
  HTTPCLIENT_guarda_url(
      c_, ("http://127.0.0.1:" + std::to_string(vorn::testing::free_port()) + "/").c_str());
  EXPECT_EQ(run(c_).rc, 27);
  HTTPCLIENT_guarda_url(c_, "http://host.invalid/");
  EXPECT_EQ(run(c_).rc, 21);
  // An output file in a missing folder.
  EXPECT_EQ(HTTPCLIENT_exec_arquivo(c_, path("missing/out.txt").c_str()), 8);
}

TEST_F(HttpRequests, IntoAFileAndOneShotDownloads) {
  ASSERT_TRUE(write_file(path("answer.xml"), "<a>1</a>"));
  settings("", "file/answer.xml");
  ASSERT_EQ(HTTPCLIENT_exec_arquivo(c_, path("out.xml").c_str()), 0);
  EXPECT_EQ(vorn::testing::read_file(path("out.xml")), "<a>1</a>");
  ASSERT_EQ(::mkdir(path("BASE").c_str(), 0755), 0);
  ASSERT_TRUE(write_file(path("LOGCORE.CFG"), "BASE=" + path("BASE") + "\r\n"));
  EXPECT_EQ(HTTPCLIENT_http_baixa_arquivo(path("dl.xml").c_str(),
                                          peer_->url("/file/answer.xml").c_str(), 1),
            0);
  EXPECT_EQ(vorn::testing::read_file(path("dl.xml")), "<a>1</a>");
  DYNSTR* d = nullptr;
  DYNSTR_cria(&d);
  EXPECT_EQ(HTTPCLIENT_http_baixa_string(d, peer_->url("/file/answer.xml").c_str(), 1), 0);
  EXPECT_STREQ(DYNSTR_vs_str(d), "<a>1</a>");
  // HTTPCLIENT_BAIXA.CFG overrides the 13-second time-out.
  ASSERT_TRUE(write_file(path("HTTPCLIENT_BAIXA.CFG"), "timeout=3\n"));
  EXPECT_EQ(HTTPCLIENT_http_baixa_string(d, peer_->url("/delay/6000").c_str(), 1), 27);
  DYNSTR_destroi(d);
  const std::string log =
      vorn::testing::command_output("cat '" + path("BASE") + "'/LGHTTPCLIENT/*.VG1");
  EXPECT_NE(log.find("http_baixa_arq(\"" + path("dl.xml") + "\",\""), std::string::npos) << log;
  EXPECT_NE(log.find("http_baixa_string(\"" + peer_->url("/delay/6000") + "\")=27."),
            std::string::npos)
      << log;
}

TEST_F(HttpRequests, TracesCarryNoSecretAndTheTlsOptOutIsLogged) {
  ASSERT_EQ(::mkdir(path("BASE").c_str(), 0755), 0);
  ASSERT_TRUE(write_file(path("LOGCORE.CFG"), "BASE=" + path("BASE") + "\r\n"));
  settings("opcoes=127\n");
  ASSERT_EQ(HTTPCLIENT_guardou_autenticacao(c_, "joe", "Pa55word!"), 1);
  HTTPCLIENT_guarda_http_header(c_, "Cookie: sid=C00KIEVAL");
  HTTPCLIENT_param_cmd_string(c_, 1, "senha", "Pa55word!");
  HTTPCLIENT_guarda_comando_http(c_, 1);
  ASSERT_EQ(run(c_).rc, 0);
  HTTPCLIENT_guarda_http_dados(c_, nullptr, 0);
  HTTPCLIENT_SaaS_guarda_sessao(c_, "SESSAO777");
  ASSERT_TRUE(
      write_file(path("s.cfg"), "saas_endereco=127.0.0.1:" + std::to_string(peer_->port()) + "\n"));
  HTTPCLIENT_carrega_uma_config(c_, path("s.cfg").c_str());
  ASSERT_EQ(run(c_).rc, 0);
  // The opt-out of the server certificate check leaves a line every time.
  ASSERT_TRUE(write_file(path("t.cfg"), "flags=8\n"));
  HTTPCLIENT_carrega_uma_config(c_, path("t.cfg").c_str());
  HTTPCLIENT_SaaS_guarda_sessao(c_, nullptr);
  HTTPCLIENT_muda_opcoes_de_log(c_, 0);
  HTTPCLIENT_guarda_url(c_, ("https://127.0.0.1:" + std::to_string(peer_->port()) + "/").c_str());
  EXPECT_EQ(run(c_).rc, 28);  // the peer speaks no TLS
  const std::string log =
      vorn::testing::command_output("cat '" + path("BASE") + "'/LGHTTPCLIENT/*.VG1");
  ASSERT_NE(log.find("TxH"), std::string::npos) << log;
  // (The peer echoes the request's headers inside its body: the cookie's
  // value is masked only where it stands as a header.)
  for (const char* secret : {"Pa55word", "am9lOlBhNTV3b3JkIQ", "SESSAO777"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
  EXPECT_NE(log.find("Authorization: ***"), std::string::npos);
  EXPECT_NE(log.find("AVISO: certificado do servidor nao verificado"), std::string::npos) << log;
}

TEST_F(HttpRequests, ThroughTheProxyWithBasicAuth) {
  vorn::testing::TinyproxyPeer proxy(dir());
  ASSERT_TRUE(proxy.ok()) << "tinyproxy did not start";
  ASSERT_EQ(::mkdir(path("BASE").c_str(), 0755), 0);
  ASSERT_TRUE(write_file(path("LOGCORE.CFG"), "BASE=" + path("BASE") + "\r\n"));
  settings("opcoes=127\nproxy=" + proxy.address() + "\n");
  Seen s = run(c_);
  EXPECT_EQ(s.rc, 31) << s.raw;
  EXPECT_EQ(HTTPCLIENT_pega_response_code(c_), 407);
  ASSERT_TRUE(write_file(path("p.cfg"), "autorizacao_proxy=" + proxy.credentials() + "\n"));
  HTTPCLIENT_carrega_uma_config(c_, path("p.cfg").c_str());
  s = run(c_);
  ASSERT_EQ(s.rc, 0) << s.raw;
  EXPECT_EQ(s.path, "/echo");
  // The request reached the peer through tinyproxy.
  EXPECT_NE(s.header("Via").find("tinyproxy"), std::string::npos) << s.raw;
  const std::string log =
      vorn::testing::command_output("cat '" + path("BASE") + "'/LGHTTPCLIENT/*.VG1");
  EXPECT_NE(log.find("proxyuser=[" + proxy.user() + "]"), std::string::npos) << log;
  EXPECT_EQ(log.find(proxy.password()), std::string::npos) << log;
  const std::string basic = vorn::testing::command_output("printf %s '" + proxy.credentials() +
                                                          "' | base64 -w0 | tr -d =");
  ASSERT_FALSE(basic.empty());
  EXPECT_EQ(log.find(basic), std::string::npos) << log;
  EXPECT_NE(log.find("Proxy-Authorization: ***"), std::string::npos) << log;
}

TEST_F(HttpRequests, WithoutAProxyKeyTheEnvironmentProxyIsIgnored) {
  const std::string dead = "http://127.0.0.1:" + std::to_string(vorn::testing::free_port());
  ::setenv("http_proxy", dead.c_str(), 1);
  ::setenv("HTTP_PROXY", dead.c_str(), 1);
  settings("");
  const Seen s = run(c_);
  ::unsetenv("http_proxy");
  ::unsetenv("HTTP_PROXY");
  EXPECT_EQ(s.rc, 0) << s.raw;
  EXPECT_EQ(s.header("Via"), "<none>");
}

TEST_F(HttpRequests, DebugTraceDumpsTextAndHex) {
  ASSERT_EQ(::mkdir(path("BASE").c_str(), 0755), 0);
  ASSERT_TRUE(write_file(path("LOGCORE.CFG"), "BASE=" + path("BASE") + "\r\n"));
  ASSERT_TRUE(write_file(path("latin.txt"), "caf\xe9"));
  settings("opcoes=112\n", "file/latin.txt");  // 0x70: debug, info and data dumps
  HTTPCLIENT_guarda_http_dados(c_, "plain", -1);
  DYNSTR* d = nullptr;
  DYNSTR_cria(&d);
  ASSERT_EQ(HTTPCLIENT_exec_string(c_, d), 0);
  DYNSTR_destroi(d);
  const std::string log =
      vorn::testing::command_output("cat '" + path("BASE") + "'/LGHTTPCLIENT/*.VG1");
  for (const char* caption : {"cURL", "TxH", "RxH", "TxD", "RxD"})
    EXPECT_NE(log.find(caption), std::string::npos) << caption << "\n" << log;
  EXPECT_NE(log.find("TxD[5]plain"), std::string::npos) << log;  // a text dump
  EXPECT_EQ(log.find("RxD[4]caf"), std::string::npos) << log;    // 0xE9: a hex dump instead
}

TEST(HttpLibrary, EightThreadsShareTheDnsCache) {
  vorn::testing::ScopedWorkDir work;
  vorn::testing::HttpEchoPeer peer(work.dir());
  ASSERT_TRUE(peer.ok());
  ASSERT_EQ(HTTPCLIENT_inicializa(0, nullptr, nullptr, nullptr), 0);
  const std::string url = "http://localhost:" + std::to_string(peer.port()) + "/t";
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      HTTPCLIENT* c = nullptr;
      if (HTTPCLIENT_cria(&c, 0) != 0) {
        failures += 200;
        return;
      }
      HTTPCLIENT_guarda_url(c, url.c_str());
      for (int i = 0; i < 200; ++i) {
        DYNSTR* d = nullptr;
        DYNSTR_cria(&d);
        if (HTTPCLIENT_exec_string(c, d) != 0) ++failures;
        DYNSTR_destroi(d);
      }
      HTTPCLIENT_destroi(c);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  HTTPCLIENT_termina();
}

TEST(HttpLibrary, InitialiseSharesTheDnsCacheAndTerminates) {
  EXPECT_EQ(HTTPCLIENT_inicializa(0, nullptr, nullptr, nullptr), 0);
  HTTPCLIENT* c = nullptr;
  ASSERT_EQ(HTTPCLIENT_cria(&c, 0), 0);
  HTTPCLIENT_destroi(c);
  HTTPCLIENT_termina();
}

}  // namespace
