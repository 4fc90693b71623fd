// No secret of a context reaches the channel's files: headers, URLs, bodies
// and the settings summary are written with masks instead.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdarg>
#include <sstream>
#include <string>
#include <vector>

#include "vorn/dynstr.h"
#include "vorn/httpclient.h"
#include "vorn/testing/support.hpp"

namespace {

using vorn::testing::write_file;

class HttpRedaction : public vorn::testing::TempWorkDir {
 protected:
  // The channel writes under BASE (each case is a process of its own, so
  // the channel is installed with this folder's LOGCORE.CFG).
  std::string base() {
    const std::string b = path("BASE");
    ::mkdir(b.c_str(), 0755);
    EXPECT_TRUE(write_file(path("LOGCORE.CFG"), "BASE=" + b + "\r\n"));
    return b;
  }
};

std::string channel_text(const std::string& base) {
  return vorn::testing::command_output("cat '" + base + "'/LGHTTPCLIENT/*.VG1 2>/dev/null");
}

// The lines of the channel's files without their prefixes (time and such):
// the text after the first blank.
std::vector<std::string> channel_lines(const std::string& base) {
  std::vector<std::string> out;
  std::istringstream in(channel_text(base));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

bool has_line_ending(const std::vector<std::string>& lines, const std::string& tail) {
  for (const auto& l : lines)
    if (l.size() >= tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0)
      return true;
  return false;
}

// How another library writes through the two list exports.
void through_list(const char* format, ...) {
  va_list args;
  va_start(args, format);
  HTTPCLIENT_log_lista_print(format, args);
  va_end(args);
}
void through_list_address(const char* format, ...) {
  va_list args;
  va_start(args, format);
  HTTPCLIENT_log_p_lista_print(format, &args);
  va_end(args);
}

TEST_F(HttpRedaction, SecretsAreMaskedInEveryLine) {
  const std::string base = this->base();
  {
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

namespace {

// Lines other libraries write through the six exports pass the same
// filter: the headers, URL user information, the masked elements and the
// secrets of every live context.
TEST_F(HttpRedaction, LinesOfOtherLibrariesAreFilteredToo) {
  const std::string base = this->base();
  ASSERT_TRUE(write_file(path("p.cfg"),
                         "autorizacao_proxy=pu:proxysecret\nftp_senha=ftpsecret9\n"
                         "ftp_userpwd=fu:ftpsecret8\n"));
  HTTPCLIENT* c = nullptr;
  ASSERT_EQ(HTTPCLIENT_cria(&c, 1), 0);
  ASSERT_EQ(HTTPCLIENT_carrega_uma_config(c, path("p.cfg").c_str()), 0);
  ASSERT_EQ(HTTPCLIENT_guardou_autenticacao(c, "user", "topsecret"), 1);
  HTTPCLIENT_SaaS_guarda_sessao(c, "SESSION42XYZ");
  _HTTPCLIENT_log_print("outra: sessao=%s senha=%s", "SESSION42XYZ", "topsecret");
  through_list("lista: %s|%d", "proxysecret", 7);
  through_list_address("endereco: %s|%d", "ftp://fu:ftpsecret8@h/x", 8);
  const std::string xml =
      "<ns:login><sessao>SESSION42XYZ</sessao><ns:chave>KEY77</ns:chave><senha>PW55</"
      "senha><ns:senhaX>keep1</ns:senhaX>"
      "</ns:login>";
  HTTPCLIENT_log_txt_dump("Req", xml.data(), static_cast<int>(xml.size()));
  const std::string change = "<p:ANovaSenha a=\"1\">NEW66</p:ANovaSenha>";
  HTTPCLIENT_log_txt_dump("Req", change.data(), static_cast<int>(change.size()));
  const std::string header = "Cookie: sid=abcdef123\r\nX-Seen: ftpsecret9\r\n";
  HTTPCLIENT_log_txt_dump("TxH", header.data(), static_cast<int>(header.size()));
  const std::string binary = std::string("\x01\x02\xff") + "topsecret";
  HTTPCLIENT_log_dump("bin", binary.data(), static_cast<int>(binary.size()));
  HTTPCLIENT_destroi(c);
  const std::string log = channel_text(base);
  ASSERT_FALSE(log.empty());
  for (const char* secret : {"topsecret", "SESSION42XYZ", "proxysecret", "ftpsecret9", "ftpsecret8",
                             "KEY77", "PW55", "NEW66", "abcdef123"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
  // The hexadecimal dump of the password's bytes is gone as well.
  EXPECT_EQ(log.find("746F7073"), std::string::npos) << log;
  EXPECT_NE(log.find("0102FF2A2A2A"), std::string::npos) << log;
  for (const char* kept :
       {"outra: sessao=*** senha=***", "lista: ***|7", "endereco: ftp://***@h/x|8",
        "<ns:chave>***</ns:chave>", "<senha>***</senha>", "<ns:senhaX>keep1</ns:senhaX>",
        "<p:ANovaSenha a=\"1\">***</p:ANovaSenha>", "<sessao>***</sessao>", "Cookie: ***"})
    EXPECT_NE(log.find(kept), std::string::npos) << kept << "\n" << log;
}

// The loads' two lines with every field of the summary, byte for byte.
TEST_F(HttpRedaction, SettingsLoadLinesInFull) {
  const std::string base = this->base();
  ASSERT_TRUE(write_file(path("FAM0000.CFG"), "opcoes=1\nssl=1\ntimeout=50\nconexao_timeout=7\n"));
  ASSERT_TRUE(write_file(path("FAM0300_X.CFG"),
                         "proxy=10.1.1.1:3128\npath_forcado=/svc/a.php5\nflags=33\nflags_or=128\n"
                         "flags_and=1\ndepurando=3\ndepurando_and=2\nopcoes_or=4\n"));
  HTTPCLIENT* c = nullptr;
  ASSERT_EQ(HTTPCLIENT_cria(&c, 1), 0);
  ASSERT_EQ(HTTPCLIENT_C_carrega_configs(c, path("FAM").c_str(), ".CFG", 3, 4, 5, "_X", 2), 0);
  ASSERT_TRUE(write_file(path("one.cfg"), "path_forcado=//b\nssl=0\n"));
  ASSERT_EQ(HTTPCLIENT_carrega_uma_config(c, path("one.cfg").c_str()), 0);
  ASSERT_EQ(HTTPCLIENT_carrega_configs(c, path("FAM").c_str(), ".CFG", 1, 2, 3), 0);
  HTTPCLIENT_destroi(c);
  const auto lines = channel_lines(base);
  const std::string fam = path("FAM");
  for (const std::string& want : {
           "====CFG(\"" + fam + "\",\".CFG\",3,4,5,\"_X\",2).",
           std::string("s1[127.0.0.1:9090][10.1.1.1:3128]+[svc/a.php5]50s/7s;log=5;f=160;cmd=2;"
                       "depu=1."),
           "====CFG(\"" + path("one.cfg") + "\").",
           std::string("s0[127.0.0.1:9090][10.1.1.1:3128]+[b]50s/7s;log=5;f=160;cmd=2;depu=1."),
           "====CFG(\"" + fam + "\",\".CFG\",1,2,3,0).",
       })
    EXPECT_TRUE(has_line_ending(lines, want)) << want << "\n" << channel_text(base);
}

}  // namespace
