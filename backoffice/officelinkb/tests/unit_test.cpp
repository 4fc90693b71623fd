// The price lookup over a stand-in transport: argument checks, the 17
// arguments it hands the HTTP client, the copy into the host's buffer, the
// log-option word, and what leaves the export when something unexpected
// is thrown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "vorn/officelinkb.h"
#include "vorn/soaprt/testing.hpp"
#include "vorn/testing/support.hpp"
#include "vorn/xmlwrap.h"

namespace {

struct Seen {
  int calls = 0;
  std::vector<std::string> args;
};
Seen g_seen;
std::string g_reply;
int g_result = 0;
int32_t g_effective = 0;
bool g_throw = false;
std::vector<std::string> g_lines;

std::string s(const char* p) { return p ? p : "<null>"; }

int fake(char** resposta, int32_t* opcoes, int32_t timeout, int32_t opcoes_de_log,
         const char* prefixo, const char* sufixo, int32_t a, int32_t b, int32_t c,
         const char* infixo, uint32_t flags, const char* acao, const char* ns, const char* path,
         const char* porta, const char* corpo, const char* sessao) {
  ++g_seen.calls;
  if (g_throw) throw std::bad_alloc();
  g_seen.args = {std::to_string(timeout),
                 std::to_string(opcoes_de_log),
                 s(prefixo),
                 s(sufixo),
                 std::to_string(a),
                 std::to_string(b),
                 std::to_string(c),
                 s(infixo),
                 std::to_string(flags),
                 s(acao),
                 s(ns),
                 s(path),
                 s(porta),
                 s(corpo),
                 s(sessao)};
  *opcoes = g_effective;
  *resposta = g_result == 0 ? ::strdup(g_reply.c_str()) : nullptr;
  return g_result;
}

std::string reply_with(const std::string& response) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope><soap:Body>" + response +
         "</soap:Body></soap:Envelope>";
}

class Lookup : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    vorn::soaprt::testing::set_transport(&fake, [](char* p) { std::free(p); });
    vorn::soaprt::testing::set_log_hook([](const char* l) { g_lines.emplace_back(l); });
    g_seen = {};
    g_lines.clear();
    g_result = 0;
    g_effective = 0;
    g_throw = false;
    g_reply = reply_with(
        "<tns:buscarPrecoResponse><return xsi:type=\"xsd:string\">12,34</return>"
        "</tns:buscarPrecoResponse>");
    *OFFICELINK_aponta_log_opcoes() = 0;
  }
  void TearDown() override {
    vorn::soaprt::testing::set_transport(nullptr, nullptr);
    vorn::soaprt::testing::reset_log_hook();
    *OFFICELINK_aponta_log_opcoes() = 0;
    TempWorkDir::TearDown();
  }
};

TEST_F(Lookup, HandsTheCallItsArguments) {
  *OFFICELINK_aponta_log_opcoes() = 3;
  char buf[16];
  ASSERT_EQ(DEDEVUR_busca_preco("SESS", "1", "789<&>", "10.0.0.\xE9", buf, 15), 0);
  EXPECT_STREQ(buf, "12,34");
  const std::vector<std::string> want = {
      "5",
      "3",
      "VMWS",
      ".CFG",
      "90",
      "1",
      "99",
      "<null>",
      "0",
      "#buscarPreco",
      "TerminalDeConsulta",
      "<null>",
      "TerminalDeConsulta",
      "<ns:buscarPreco><_cod_loja>1</_cod_loja><_cod_mercadoria>789&lt;&amp;&gt;"
      "</_cod_mercadoria><_ip>10.0.0.&#xE9;</_ip></ns:buscarPreco>",
      "SESS"};
  EXPECT_EQ(g_seen.args, want);
  // No session, an empty one, and the other prefixes.
  ASSERT_EQ(OFFICELINK_busca_preco("1", "2", "3", buf, 15), 0);
  EXPECT_EQ(g_seen.args[14], "<null>");
  ASSERT_EQ(DEDEVUR_busca_preco("", "1", "2", "3", buf, 15), 0);
  EXPECT_EQ(g_seen.args[14], "<null>");
  ASSERT_TRUE(vorn::testing::write_file(path("VMBBSERV.TXT"), "VMBB"));
  ASSERT_EQ(OFFICELINK_busca_preco("1", "2", "3", buf, 15), 0);
  EXPECT_EQ(g_seen.args[2], "VMBB");
}

TEST_F(Lookup, MissingArgumentsSendNothing) {
  char buf[8];
  struct Row {
    const char *loja, *item, *ip;
    char* b;
    int32_t size;
  };
  const Row rows[] = {
      {nullptr, "2", "3", buf, 5}, {"1", nullptr, "3", buf, 5}, {"1", "2", nullptr, buf, 5},
      {"1", "2", "3", nullptr, 5}, {"1", "2", "3", buf, 0},     {"1", "2", "3", buf, -1},
  };
  for (const auto& r : rows) {
    std::memset(buf, 'X', sizeof buf);
    EXPECT_EQ(DEDEVUR_busca_preco("S", r.loja, r.item, r.ip, r.b, r.size), 59);
    EXPECT_EQ(OFFICELINK_busca_preco(r.loja, r.item, r.ip, r.b, r.size), 59);
    EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, 'X'));
  }
  EXPECT_EQ(g_seen.calls, 0);
}

TEST_F(Lookup, CopyIntoSizePlusOneBytes) {
  struct Row {
    const char* text;
    int32_t size;
    std::string want;  // the first size + 1 bytes
  };
  const Row rows[] = {
      {"ABCDE", 5, std::string("ABCDE\0", 6)},
      {"ABCDEF", 5, std::string("ABCDE\0", 6)},
      {"A", 5, std::string("A\0\0\0\0\0", 6)},
      {"", 3, std::string("\0\0\0\0", 4)},
  };
  for (const auto& r : rows) {
    g_reply = reply_with(std::string("<ns:buscarPrecoResponse><return>") + r.text +
                         "</return></ns:buscarPrecoResponse>");
    char buf[10];
    std::memset(buf, 'X', sizeof buf);
    ASSERT_EQ(OFFICELINK_busca_preco("1", "2", "3", buf, r.size), 0) << r.text;
    EXPECT_EQ(std::string(buf, r.want.size()), r.want) << r.text;
    EXPECT_EQ(buf[r.size + 1], 'X');
  }
}

struct ReplyRow {
  std::string response;
  int code;
  std::string text;
};

TEST_F(Lookup, ResponseShapes) {
  const ReplyRow rows[] = {
      {"<ns:buscarPrecoResponse></ns:buscarPrecoResponse>", 0, ""},
      {"<ns:buscarPrecoResponse/>", 0, ""},
      {"<ns:buscarPrecoResponse><return/></ns:buscarPrecoResponse>", 0, ""},
      {"<ns:buscarPrecoResponse><return>&#xE9;</return></ns:buscarPrecoResponse>", 0, "\xE9"},
      {"<ns:buscarPrecoResponse><return>\xC3\xA9</return></ns:buscarPrecoResponse>", 0, "\xC3\xA9"},
      // An empty child does not end the reading; one with content does.
      {"<ns:buscarPrecoResponse><x k=\"1\"/><return>7</return></ns:buscarPrecoResponse>", 0, "7"},
      {"<ns:buscarPrecoResponse><a>1</a><return>7</return></ns:buscarPrecoResponse>", 0, ""},
      // Cut inside the text.
      {"<ns:buscarPrecoResponse><return>7", 31, ""},
      {"<ns:buscarPrecoResponse><return>&bogus;</return>", 21, ""},
      {"<soap:Fault><faultcode>c</faultcode></soap:Fault>", 1, ""},
  };
  for (const auto& r : rows) {
    g_reply = r.code == 31 ? "<soap:Body>" + r.response : reply_with(r.response);
    char buf[16];
    std::memset(buf, 'X', sizeof buf);
    ASSERT_EQ(OFFICELINK_busca_preco("1", "2", "3", buf, 15), r.code) << r.response;
    if (r.code == 0) EXPECT_EQ(std::string(buf), r.text) << r.response;
    else EXPECT_EQ(buf[0], 'X') << r.response;  // untouched on failure
  }
}

TEST_F(Lookup, TransportFailuresAndForeignExceptions) {
  char buf[8] = "keep";
  g_result = 26;
  EXPECT_EQ(OFFICELINK_busca_preco("1", "2", "3", buf, 7), 30);
  ASSERT_FALSE(g_lines.empty());
  EXPECT_EQ(g_lines.back(), "Excecao,PortType(48):30[time-out].");
  g_throw = true;
  g_lines.clear();
  EXPECT_EQ(OFFICELINK_busca_preco("1", "2", "3", buf, 7), 5);
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines.back(), "Excecao,officelinkb(0):5[std::bad_alloc].");
  EXPECT_STREQ(buf, "keep");
}

TEST_F(Lookup, LogWordIsTheHostsCell) {
  int32_t* word = OFFICELINK_aponta_log_opcoes();
  ASSERT_NE(word, nullptr);
  EXPECT_EQ(word, OFFICELINK_aponta_log_opcoes());
  *word = 0x40;
  char buf[8];
  g_effective = 8;  // a layer's opcoes changes the call's, not the host's word
  ASSERT_EQ(OFFICELINK_busca_preco("1", "2", "3", buf, 7), 0);
  EXPECT_EQ(g_seen.args[1], "64");
  EXPECT_EQ(*word, 0x40);
}

}  // namespace

namespace {

TEST_F(Lookup, RecipeCallsWithItsOwnSettings) {
  g_reply = reply_with("<ns:receitaResponse><volta>&lt;RECEITA/&gt;</volta></ns:receitaResponse>");
  XMLWRAP* out = nullptr;
  ASSERT_EQ(OFFICELINK_receita_v0("1-2", &out), 0);
  XMLWRAP_descarta(&out);
  const std::vector<std::string> want = {"25",
                                         "0",
                                         "RECEIT0_",
                                         ".CFG",
                                         "1",
                                         "1",
                                         "99",
                                         "<null>",
                                         "0",
                                         "#receita",
                                         "receitawsdl",
                                         "<null>",
                                         "receitawsdlPortType",
                                         "<ns:receita><mercadorias>1-2</mercadorias></ns:receita>",
                                         "<null>"};
  EXPECT_EQ(g_seen.args, want);
}

TEST_F(Lookup, LoginAndMessagesCallWithTheirSettings) {
  g_reply = reply_with(
      "<ns:autenticarUsuarioResponse><return>&lt;S/&gt;</return></ns:autenticarUsuarioResponse>");
  XMLWRAP* out = nullptr;
  ASSERT_EQ(DEDEVUR_sessao_estabelece("k", "p", "a", "i", &out), 0);
  XMLWRAP_descarta(&out);
  EXPECT_EQ(g_seen.args[0], "5");
  EXPECT_EQ(g_seen.args[4] + g_seen.args[5] + g_seen.args[6], "15199");
  EXPECT_EQ(g_seen.args[9], "#autenticarUsuario");
  EXPECT_EQ(g_seen.args[10], "saas_redirect");
  EXPECT_EQ(g_seen.args[11], "/manager_saas/saas_redirect.php5");
  EXPECT_EQ(g_seen.args[12], "saas_redirectPortType");
  EXPECT_EQ(g_seen.args[14], "<null>");
  g_reply = reply_with(
      "<ns:buscarMensagemPDVResponse><return>&lt;M/&gt;</return></ns:buscarMensagemPDVResponse>");
  XMLWRAP* in = nullptr;
  ASSERT_EQ(XMLWRAP_carrega_string(&in, "<Q/>"), 0);
  ASSERT_EQ(DEDEVUR_busca_mensagem("SS", -3, 2147483647, &in, &out), 0);
  XMLWRAP_descarta(&out);
  XMLWRAP_descarta(&in);
  EXPECT_EQ(g_seen.args[4] + g_seen.args[5] + g_seen.args[6], "14199");
  EXPECT_EQ(g_seen.args[9], "#buscarMensagemPDV");
  EXPECT_EQ(g_seen.args[10], "manager");
  EXPECT_EQ(g_seen.args[11], "/manager/manager_webservices.php5");
  EXPECT_EQ(g_seen.args[12], "WSMSGPDVPortType");
  EXPECT_NE(g_seen.args[13].find("<ACodLojaTrans>-3</ACodLojaTrans><ACodPDVTrans>2147483647"
                                 "</ACodPDVTrans></ns:buscarMensagemPDV>"),
            std::string::npos)
      << g_seen.args[13];
  EXPECT_EQ(g_seen.args[14], "SS");
}

}  // namespace
