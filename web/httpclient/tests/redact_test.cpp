// No secret of a context reaches the channel's files: headers, URLs, bodies
// and the settings summary are written with masks instead.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "vorn/dynstr.h"
#include "vorn/httpclient.h"
#include "vorn/testing/support.hpp"

namespace {

using vorn::testing::write_file;

class HttpRedaction : public vorn::testing::TempWorkDir {};

std::string channel_text(const std::string& base) {
  return vorn::testing::command_output("cat '" + base + "'/LGHTTPCLIENT/*.VG1 2>/dev/null");
}

TEST_F(HttpRedaction, SecretsAreMaskedInEveryLine) {
  const std::string base = path("BASE");
  {
    // Each case runs in a process of its own (ctest), so the channel is
    // installed here, with this folder's LOGCORE.CFG.
    ASSERT_EQ(::mkdir(base.c_str(), 0755), 0);
    ASSERT_TRUE(write_file(path("LOGCORE.CFG"), "BASE=" + base + "\r\n"));
    ASSERT_TRUE(
        write_file(path("h.cfg"),
                   "opcoes=127\nendereco=10.0.0.1\nproxy=http://pu:proxysecret@10.0.0.2:3128\n"
                   "autorizacao_proxy=pu:proxysecret\n"));
    HTTPCLIENT* c = nullptr;
    ASSERT_EQ(HTTPCLIENT_cria(&c, 0), 0);
    HTTPCLIENT_muda_opcoes_de_log(c, 0x07);
    ASSERT_EQ(HTTPCLIENT_carrega_uma_config(c, path("h.cfg").c_str()), 0);
    HTTPCLIENT_muda_opcoes_de_log(c, 0x07);
    ASSERT_EQ(HTTPCLIENT_guardou_autenticacao(c, "user", "topsecret"), 1);
    HTTPCLIENT_SaaS_guarda_sessao(c, "SESSION42XYZ");
    HTTPCLIENT_guarda_http_header(c, "Authorization: Basic dXNlcjp0b3BzZWNyZXQ=");
    HTTPCLIENT_guarda_http_header(c, "cookie: sid=abcdef123");
    HTTPCLIENT_guarda_http_header(c, "X-Plain: visible-value");
    HTTPCLIENT_guarda_http_dados(c, "login=user&senha=topsecret&sessao=SESSION42XYZ", -1);
    HTTPCLIENT_guarda_http_dados(c, "url=http://user:topsecret@host/x", -1);
    HTTPCLIENT_destroi(c);
  }
  const std::string log = channel_text(base);
  ASSERT_FALSE(log.empty()) << vorn::testing::command_output("find '" + dir() + "'");
  for (const char* secret :
       {"topsecret", "dXNlcjp0b3BzZWNyZXQ", "SESSION42XYZ", "proxysecret", "abcdef123"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
  }
  EXPECT_NE(log.find("Authorization: ***"), std::string::npos) << log;
  EXPECT_NE(log.find("cookie: ***"), std::string::npos) << log;
  EXPECT_NE(log.find("X-Plain: visible-value"), std::string::npos) << log;
  EXPECT_NE(log.find("http://***@"), std::string::npos) << log;
  // The settings summary: s0[address][proxy][path], time-outs, options.
  EXPECT_NE(
      log.find("s0[10.0.0.1][http://***@10.0.0.2:3128][(null)]3s/2s;log=127;f=0;cmd=0;depu=0."),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("====CFG(\"" + path("h.cfg") + "\")."), std::string::npos) << log;
}

}  // namespace
