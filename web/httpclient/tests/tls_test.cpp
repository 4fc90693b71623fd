// HTTPS against openssl s_server -WWW -Verify 1: the client certificate
// from a container (per context and given globally), the CA list, the
// opt-out of the server check and the scheme of an explicit URL.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "bv0_support.hpp"
#include "vorn/dynstr.h"
#include "vorn/httpclient.h"
#include "vorn/testing/peers.hpp"
#include "vorn/testing/support.hpp"

namespace {

using vorn::testing::write_file;

struct Answer {
  int rc = -1;
  std::string body;
};

// The text is copied into the std::string before the DYNSTR is destroyed, so the Answer outlives
// it. The body is filled whatever rc is, which lets a failed run still show it in a message.
Answer tls_run(HTTPCLIENT* c) {
  Answer a;
  DYNSTR* d = nullptr;
  DYNSTR_cria(&d);
  a.rc = HTTPCLIENT_exec_string(c, d);
  a.body = DYNSTR_vs_str(d);
  DYNSTR_destroi(d);
  return a;
}

// SetUp puts the configuration, the answer file, the peer and the container in one temporary
// directory. Each test then makes its own client in c_, mostly through context().
class HttpsRequests : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    ASSERT_EQ(::mkdir(path("BASE").c_str(), 0755), 0);
    // BASE directs the log into the test's own directory, where log() later looks for it.
    ASSERT_TRUE(write_file(path("LOGCORE.CFG"), "BASE=" + path("BASE") + "\r\n"));
    ASSERT_TRUE(write_file(path("answer.txt"), "over TLS\n"));
    peer_ = std::make_unique<vorn::testing::TlsPeer>(dir());
    ASSERT_TRUE(peer_->ok()) << "openssl s_server did not start";
    // The client container: expiry none, the pass phrase, the PEM file.
    ASSERT_FALSE(
        bv0test::make(
            dir(), "client.bv0",
            bv0test::fields_payload({"n", "", peer_->pass_phrase(), " " + peer_->client_pem()}), 5)
            .empty());
  }
  void TearDown() override {
    // A test that destroys c_ itself must set it to null, or this would destroy the same context
    // twice.
    HTTPCLIENT_destroi(c_);
    peer_.reset();
    TempWorkDir::TearDown();
  }
  // A context (without the library's globals) whose settings are `cfg`.
  void context(const std::string& cfg, bool certificate = true, bool ca = true) {
    ASSERT_EQ(HTTPCLIENT_cria(&c_, 1), 0);
    // The test's own settings come after the common ones, so a repeated key is meant to take the
    // later value: with cfg "ssl=0\n" the file holds ssl=1 and then ssl=0, and the mode read back
    // is 0.
    ASSERT_TRUE(write_file(path("c.cfg"), "endereco=127.0.0.1:" + std::to_string(peer_->port()) +
                                              "\npath=answer.txt\nssl=1\ntimeout=20\n" + cfg));
    HTTPCLIENT_carrega_uma_config(c_, path("c.cfg").c_str());
    if (certificate) {
      ASSERT_EQ(HTTPCLIENT_certificado_local(c_, path("client.bv0").c_str()), 0);
    }
    if (ca) HTTPCLIENT_certificados_do_servidor(c_, peer_->ca_file().c_str());
  }
  std::string log() const {
    // The quotes cover the directory only; the *.VG1 pattern stays outside them so that the shell
    // expands it.
    return vorn::testing::command_output("cat '" + path("BASE") + "'/LGHTTPCLIENT/*.VG1");
  }
  std::unique_ptr<vorn::testing::TlsPeer> peer_;
  HTTPCLIENT* c_ = nullptr;
};

TEST_F(HttpsRequests, ClientCertificateFromTheContainer) {
  context("opcoes=127\n");
  const Answer a = tls_run(c_);
  ASSERT_EQ(a.rc, 0) << log();
  EXPECT_EQ(a.body, "over TLS\n");
  EXPECT_STREQ(HTTPCLIENT_prefixo_protocolo(c_), "https:");
  const std::string text = log();
  // The log has to name the PEM path read from the container, while the pass phrase stored beside
  // it must not appear in any line.
  EXPECT_NE(text.find("Cert.Local:[" + peer_->client_pem() + "]"), std::string::npos) << text;
  EXPECT_EQ(text.find(peer_->pass_phrase()), std::string::npos) << text;
  EXPECT_EQ(text.find("AVISO"), std::string::npos) << text;
}

TEST_F(HttpsRequests, RefusedHandshakesAndTheOptOut) {
  struct Row {
    const char* what;
    bool certificate;
    bool other_ca;
    const char* cfg;
    int rc;
  };
  // Each row changes one thing. The first leaves out the client certificate but keeps the right CA
  // list; the second has the certificate and the wrong list. The third repeats the second with
  // flags=8, which is 1 << 3, so its result of 0 can only come from that bit.
  const Row rows[] = {
      {"no client certificate: the server refuses", false, false, "", 28},
      {"a CA list that did not sign the server", true, true, "", 28},
      {"the same with flags bit 3", true, true, "flags=8\n", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The right CA list is left out when the row wants the other one, so the two are never both
    // given to a context.
    context(r.cfg, r.certificate, !r.other_ca);
    if (r.other_ca) HTTPCLIENT_certificados_do_servidor(c_, peer_->other_ca_file().c_str());
    const Answer a = tls_run(c_);
    EXPECT_EQ(a.rc, r.rc) << a.body;
    if (r.rc == 0) {
      EXPECT_EQ(a.body, "over TLS\n");
    }
    // context() creates into c_ on every round, so the old client goes first; the null keeps
    // TearDown from destroying the last one again.
    HTTPCLIENT_destroi(c_);
    c_ = nullptr;
  }
  // The opt-out leaves its line whatever the log options (here none).
  const std::string text = log();
  EXPECT_NE(text.find("AVISO: certificado do servidor nao verificado (flags bit 3): " +
                      peer_->url("/answer.txt")),
            std::string::npos)
      << text;
}

TEST_F(HttpsRequests, AnExplicitHttpsUrlTurnsTlsOn) {
  context("ssl=0\n");
  EXPECT_EQ(HTTPCLIENT_pega_modo_seguro(c_), 0);
  const std::string url = "HTTPS" + peer_->url("/answer.txt").substr(5);
  HTTPCLIENT_guarda_url(c_, url.c_str());
  const Answer a = tls_run(c_);
  ASSERT_EQ(a.rc, 0) << log();
  EXPECT_EQ(a.body, "over TLS\n");
  EXPECT_STREQ(HTTPCLIENT_prefixo_protocolo(c_), "https:");
}

TEST_F(HttpsRequests, TheLibraryGivesEveryContextTheContainerAndTheCaList) {
  // The globals must be set before the contexts are created, and both contexts here are created
  // while they are in force. The differing results therefore come from the second argument of
  // HTTPCLIENT_cria alone.
  ASSERT_EQ(HTTPCLIENT_inicializa(0, nullptr, path("client.bv0").c_str(), peer_->ca_file().c_str()),
            0);
  ASSERT_EQ(HTTPCLIENT_cria(&c_, 0), 0);
  HTTPCLIENT_muda_timeout(c_, 20);  // the 3-s default is short on a loaded machine
  HTTPCLIENT_guarda_url(c_, peer_->url("/answer.txt").c_str());
  const Answer a = tls_run(c_);
  EXPECT_EQ(a.rc, 0) << log();
  EXPECT_EQ(a.body, "over TLS\n");
  // Created with flags bit 0, a context takes neither.
  HTTPCLIENT* bare = nullptr;
  ASSERT_EQ(HTTPCLIENT_cria(&bare, 1), 0);
  HTTPCLIENT_muda_timeout(bare, 20);
  HTTPCLIENT_guarda_url(bare, peer_->url("/answer.txt").c_str());
  EXPECT_EQ(tls_run(bare).rc, 28);
  HTTPCLIENT_destroi(bare);
  // Both contexts are gone before the library is shut down.
  HTTPCLIENT_destroi(c_);
  c_ = nullptr;
  HTTPCLIENT_termina();
}

}  // namespace
