// The price lookup over a stand-in transport: argument checks, the 17
// arguments it hands the HTTP client, the copy into the host's buffer, the
// log-option word, and what leaves the export when something unexpected
// is thrown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "vorn/officelinkb.h"
#include "vorn/plat/testing.hpp"
#include "vorn/soaprt/testing.hpp"
#include "vorn/testing/support.hpp"
#include "vorn/xmlwrap.h"

namespace {

struct Seen {
  int calls = 0;
  std::vector<std::string> args;
};
// These are globals because the transport and the log hook are installed as plain functions with
// no context argument. They outlive a test, so SetUp has to reset them.
Seen g_seen;
std::string g_reply;
int g_result = 0;
int32_t g_effective = 0;
bool g_throw = false;
std::vector<std::string> g_lines;

// Makes a null argument distinguishable from an empty one, which would otherwise both read as "".
std::string s(const char* p) { return p ? p : "<null>"; }

// Stands in for the HTTP client. The first two of the 17 parameters are outputs, so the recorded
// list has 15 entries. Tests index it by position: 0 is the timeout, 1 the log options, 4 to 6 the
// three numbers, 9 the action, 11 the path, 13 the body and 14 the session.
int fake(char** resposta, int32_t* opcoes, int32_t timeout, int32_t opcoes_de_log,
         const char* prefixo, const char* sufixo, int32_t a, int32_t b, int32_t c,
         const char* infixo, uint32_t flags, const char* acao, const char* ns, const char* path,
         const char* porta, const char* corpo, const char* sessao) {
  // Counted before the throw, so a call that fails by exception still shows as made.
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
  // A nonzero result goes with a null reply; on success the reply is a fresh strdup copy that the
  // receiver must release.
  return g_result;
}

// Wraps a response element in a SOAP envelope. The prefixes are used without namespace
// declarations, so the replies depend on a reader that does not ask for them.
std::string reply_with(const std::string& response) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope><soap:Body>" + response +
         "</soap:Body></soap:Envelope>";
}

class Lookup : public vorn::testing::TempWorkDir {
 protected:
  // The defaults are a successful transport and a priced reply; a test changes only the globals it
  // needs before calling.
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
  // The transport, the hook and the log word belong to the process, not to the fixture, so they
  // are put back before the working directory goes away.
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
  // The size passed is 15 for a 16-byte buffer, because the copy writes size + 1 bytes. The item
  // carries markup characters and the address a byte above 0x7F, so that the escaping shows in the
  // body.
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
  // An empty session must reach the transport as null, not as an empty string.
  ASSERT_EQ(DEDEVUR_busca_preco("", "1", "2", "3", buf, 15), 0);
  EXPECT_EQ(g_seen.args[14], "<null>");
  // The file's content replaces the VMWS prefix. Calls before it in this same test used VMWS, so
  // the file is looked up again on a later call and not fixed at the first.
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
  // Each row spoils one argument and keeps the others valid, so a 59 can be put down to that
  // argument alone.
  const Row rows[] = {
      {nullptr, "2", "3", buf, 5}, {"1", nullptr, "3", buf, 5}, {"1", "2", nullptr, buf, 5},
      {"1", "2", "3", nullptr, 5}, {"1", "2", "3", buf, 0},     {"1", "2", "3", buf, -1},
  };
  for (const auto& r : rows) {
    std::memset(buf, 'X', sizeof buf);
    EXPECT_EQ(DEDEVUR_busca_preco("S", r.loja, r.item, r.ip, r.b, r.size), 59);
    EXPECT_EQ(OFFICELINK_busca_preco(r.loja, r.item, r.ip, r.b, r.size), 59);
    // The lengths are explicit so that the whole array is compared; the buffer holds no terminator
    // here.
    EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, 'X'));
  }
  // Checked once after the loop: none of the twelve calls reached the transport, so the arguments
  // are checked before anything is sent.
  EXPECT_EQ(g_seen.calls, 0);
}

// The copy fills exactly size + 1 bytes: the text is cut at size characters and the remainder is
// zeroed. With size 5, "ABCDEF" gives "ABCDE" and a zero, and "A" gives the letter and five zeros.
TEST_F(Lookup, CopyIntoSizePlusOneBytes) {
  struct Row {
    const char* text;
    int32_t size;
    std::string want;  // the first size + 1 bytes
  };
  // The lengths are given because a std::string built from the literal alone would stop at the
  // first embedded zero and lose the padding under test.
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
    // The first byte beyond the allowed range must be untouched: with size 5 that is buf[6].
    EXPECT_EQ(buf[r.size + 1], 'X');
  }
}

struct ReplyRow {
  std::string response;
  int code;
  std::string text;
};

TEST_F(Lookup, ResponseShapes) {
  // A missing, empty or self-closed return is a success with empty text. The reference &#xE9;
  // yields the single byte E9, while the raw pair C3 A9 passes through unchanged, so the text is
  // not converted to one encoding.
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
    // The truncated row must end in the middle of the text, so it gets only an opening Body. The
    // full wrapper would append closing tags, and the input would no longer stop there.
    g_reply = r.code == 31 ? "<soap:Body>" + r.response : reply_with(r.response);
    char buf[16];
    // The fill tells an empty result, which writes a terminator, from a failure, which must leave
    // the X in place.
    std::memset(buf, 'X', sizeof buf);
    ASSERT_EQ(OFFICELINK_busca_preco("1", "2", "3", buf, 15), r.code) << r.response;
    if (r.code == 0) EXPECT_EQ(std::string(buf), r.text) << r.response;
    else EXPECT_EQ(buf[0], 'X') << r.response;  // untouched on failure
  }
}

TEST_F(Lookup, TransportFailuresAndForeignExceptions) {
  char buf[8] = "keep";
  // The transport's 26 does not reach the host as such: the call returns 30, and the log line
  // names it a time-out.
  g_result = 26;
  EXPECT_EQ(OFFICELINK_busca_preco("1", "2", "3", buf, 7), 30);
  ASSERT_FALSE(g_lines.empty());
  EXPECT_EQ(g_lines.back(), "Excecao,PortType(48):30[time-out].");
  g_throw = true;
  // Cleared so that the size check below counts the exception's lines alone.
  g_lines.clear();
  // A C++ exception must not cross the exported function: it is turned into 5, and its what() text
  // goes into the log line.
  EXPECT_EQ(OFFICELINK_busca_preco("1", "2", "3", buf, 7), 5);
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines.back(), "Excecao,officelinkb(0):5[std::bad_alloc].");
  // Holds for both failures above, as the buffer was filled once, before the first of them.
  EXPECT_STREQ(buf, "keep");
}

TEST_F(Lookup, LogWordIsTheHostsCell) {
  int32_t* word = OFFICELINK_aponta_log_opcoes();
  ASSERT_NE(word, nullptr);
  // The address must be the same on each request, since a host may keep the pointer and write its
  // options through it later.
  EXPECT_EQ(word, OFFICELINK_aponta_log_opcoes());
  *word = 0x40;
  char buf[8];
  g_effective = 8;  // a layer's opcoes changes the call's, not the host's word
  ASSERT_EQ(OFFICELINK_busca_preco("1", "2", "3", buf, 7), 0);
  // The word 0x40 arrives at the transport as decimal 64.
  EXPECT_EQ(g_seen.args[1], "64");
  EXPECT_EQ(*word, 0x40);
}

}  // namespace

namespace {

TEST_F(Lookup, RecipeCallsWithItsOwnSettings) {
  // The inner document travels as escaped text. The reader turns &lt;RECEITA/&gt; back into
  // markup, and that text is then loaded into the caller's handle.
  g_reply = reply_with("<ns:receitaResponse><volta>&lt;RECEITA/&gt;</volta></ns:receitaResponse>");
  XMLWRAP* out = nullptr;
  ASSERT_EQ(OFFICELINK_receita_v0("1-2", &out), 0);
  XMLWRAP_descarta(&out);
  // The recipe service shares neither the timeout nor the file prefix with the price lookup: 25 in
  // place of 5, and RECEIT0_ in place of VMWS. The whole list is compared, so a change in any
  // position shows.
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
  // The three numbers are joined without separators to compare them at once; the price lookup's
  // 90, 1 and 99 would read "90199" in this form.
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
  // A negative number and the largest int32_t, to show that both are written in full and with
  // their sign.
  ASSERT_EQ(DEDEVUR_busca_mensagem("SS", -3, 2147483647, &in, &out), 0);
  XMLWRAP_descarta(&out);
  XMLWRAP_descarta(&in);
  EXPECT_EQ(g_seen.args[4] + g_seen.args[5] + g_seen.args[6], "14199");
  EXPECT_EQ(g_seen.args[9], "#buscarMensagemPDV");
  EXPECT_EQ(g_seen.args[10], "manager");
  EXPECT_EQ(g_seen.args[11], "/manager/manager_webservices.php5");
  EXPECT_EQ(g_seen.args[12], "WSMSGPDVPortType");
  // Only the tail of the body is matched, which leaves the text of the input document ahead of it
  // open.
  EXPECT_NE(g_seen.args[13].find("<ACodLojaTrans>-3</ACodLojaTrans><ACodPDVTrans>2147483647"
                                 "</ACodPDVTrans></ns:buscarMensagemPDV>"),
            std::string::npos)
      << g_seen.args[13];
  EXPECT_EQ(g_seen.args[14], "SS");
}

// Every manager and gift-card export with a distinct value in each
// argument: its settings, its body (the fields in element order, each from
// its own argument) and its session. The reply has no response element, so
// text calls give 53 and boolean ones their refusal.
TEST_F(Lookup, ManagerCallsWithTheirSettings) {
  g_reply = reply_with("");
  XMLWRAP* in = nullptr;
  ASSERT_EQ(XMLWRAP_carrega_string(&in, "<Q/>"), 0);
  XMLWRAP* out = nullptr;
  char msg[16];
  // How <Q/> appears inside a body: written out with an XML declaration and line ends, then
  // escaped, because it is sent as the text of an element.
  const std::string doc = "&lt;?xml version=\"1.0\"?&gt;\n&lt;Q/&gt;\n";
  // One export and what it should send. The call is stored as a function so that it runs after the
  // recorder is cleared; layers holds the three configuration numbers joined together, and a null
  // session stands for an expected "<null>".
  struct Row {
    std::function<int()> call;
    const char* timeout;
    const char* layers;
    const char* action;
    std::string body;
    const char* session;
    int result;
  };
  const std::string m = "manager";
  // The digits show where each value lands: in the first row 13 must be in ACodLoja and 11 in
  // ACodLojaTrans, so swapped arguments fail. Numbers given as text are read leniently: " -16x"
  // gives -16, "12ab" gives 12, and "99999999999" stops at 2147483647. The short notifica_carga
  // form has one store and one terminal, so 7 and 3 each fill two fields.
  const Row rows[] = {
      {[&] { return DEDEVUR_tx_notif_carga("S1", 11, 12, 13, 14, "Q15", " -16x"); }, "5", "1199",
       "#NotificaCargaPDV",
       "<ns:NotificaCargaPDV><ACodLoja>13</ACodLoja><ANumPDV>14</ANumPDV><ASequencia>Q15"
       "</ASequencia><ADtaUnixProcessamento>-16</ADtaUnixProcessamento><ACodLojaTrans>11"
       "</ACodLojaTrans><ACodPDVTrans>12</ACodPDVTrans></ns:NotificaCargaPDV>",
       "S1", 53},
      {[&] { return OFFICELINK_tx_notif_carga(21, 22, 23, 24, "Q25", "99999999999"); }, "5", "1199",
       "#NotificaCargaPDV",
       "<ns:NotificaCargaPDV><ACodLoja>23</ACodLoja><ANumPDV>24</ANumPDV><ASequencia>Q25"
       "</ASequencia><ADtaUnixProcessamento>2147483647</ADtaUnixProcessamento><ACodLojaTrans>21"
       "</ACodLojaTrans><ACodPDVTrans>22</ACodPDVTrans></ns:NotificaCargaPDV>",
       nullptr, 53},
      {[&] { return DEDEVUR_notifica_carga("S2", 7, 3, "Q", "12ab"); }, "5", "1199",
       "#NotificaCargaPDV",
       "<ns:NotificaCargaPDV><ACodLoja>7</ACodLoja><ANumPDV>3</ANumPDV><ASequencia>Q"
       "</ASequencia><ADtaUnixProcessamento>12</ADtaUnixProcessamento><ACodLojaTrans>7"
       "</ACodLojaTrans><ACodPDVTrans>3</ACodPDVTrans></ns:NotificaCargaPDV>",
       "S2", 53},
      {[&] { return DEDEVUR_valida_idcarga("S3", 31, 32, 33, 34, "A35", "B36", msg, 16); }, "5",
       "1299", "#validarCargaPDV",
       "<ns:validarCargaPDV><ACodLoja>33</ACodLoja><ANumPDV>34</ANumPDV><ASequencia841>A35"
       "</ASequencia841><ASequencia842>B36</ASequencia842><ACodLojaTrans>31</ACodLojaTrans>"
       "<ACodPDVTrans>32</ACodPDVTrans></ns:validarCargaPDV>",
       "S3", 53},
      {[&] { return DEDEVUR_consulta_login("S4", 41, 42, 43, 44, "F45", 46, msg, 16); }, "5",
       "2199", "#ConsultaLogin",
       "<ns:ConsultaLogin><ACodLoja>43</ACodLoja><ACodFuncionario>F45</ACodFuncionario>"
       "<ATipoLogin>46</ATipoLogin><ANumPDV>44</ANumPDV><ACodLojaTrans>41</ACodLojaTrans>"
       "<ACodPDVTrans>42</ACodPDVTrans></ns:ConsultaLogin>",
       "S4", 53},
      {[&] { return OFFICELINK_troca_senha(51, 52, 53, "F54", "P55", msg, 16); }, "5", "2299",
       "#TrocaSenha",
       "<ns:TrocaSenha><ACodLoja>53</ACodLoja><ACodFuncionario>F54</ACodFuncionario>"
       "<ANovaSenha>P55</ANovaSenha><ACodLojaTrans>51</ACodLojaTrans><ACodPDVTrans>52"
       "</ACodPDVTrans></ns:TrocaSenha>",
       nullptr, 53},
      {[&] { return DEDEVUR_aviso("S6", 61, 62, 63, 64, 65, "V66"); }, "5", "8199", "#AvisoPDV",
       "<ns:AvisoPDV><ACodLoja>63</ACodLoja><ANumPDV>64</ANumPDV><AAviso>65</AAviso><AValor>V66"
       "</AValor><ACodLojaTrans>61</ACodLojaTrans><ACodPDVTrans>62</ACodPDVTrans></ns:AvisoPDV>",
       "S6", 53},
      {[&] { return DEDEVUR_tx_inventario("S7", 71, 72, &in); }, "5", "11199", "#AtualizaDadosPDV",
       "<ns:AtualizaDadosPDV><AXML>" + doc +
           "</AXML><ACodLojaTrans>71</ACodLojaTrans><ACodPDVTrans>72</ACodPDVTrans>"
           "</ns:AtualizaDadosPDV>",
       "S7", 51},
      {[&] { return OFFICELINK_notifica_atividade(81, 82, 83, 84); }, "5", "11299",
       "#AtualizaDadosPDV",
       "<ns:AtualizaDadosPDV><AXML></AXML><ACodLojaTrans>83</ACodLojaTrans><ACodPDVTrans>84"
       "</ACodPDVTrans></ns:AtualizaDadosPDV>",
       nullptr, 51},
      {[&] { return OFFICELINK_tx_mov(91, 92, &in, &out); }, "9", "10299", "#AtualizaMovimento",
       "<ns:AtualizaMovimento><AXMLMovimento>" + doc +
           "</AXMLMovimento><ACodLojaTrans>91</ACodLojaTrans><ACodPDVTrans>92</ACodPDVTrans>"
           "</ns:AtualizaMovimento>",
       nullptr, 53},
      {[&] {
         // The flag 1 is sent as S, and 0 in the next row as N. The text " +107" loses its space
         // and sign, and a reply without a value counts as a refusal, which is 57 for these
         // records.
         return DEDEVUR_tx_2binmov("S8", 101, 102, "K103", 104, 105, "D106", " +107", 1, "I108",
                                   "X109");
       },
       "9", "10199", "#GravaBinarioMovimento",
       "<ns:GravaBinarioMovimento><APK>K103</APK><ACodLoja>104</ACodLoja><ANumPDV>105</ANumPDV>"
       "<AData>D106</AData><AFlg37>S</AFlg37><APKInicial>I108</APKInicial><ADados>X109</ADados>"
       "<ACOO>107</ACOO><ACodLojaTrans>101</ACodLojaTrans><ACodPDVTrans>102</ACodPDVTrans>"
       "</ns:GravaBinarioMovimento>",
       "S8", 57},
      {[&] { return OFFICELINK_tx_binmov(111, 112, "K113", 114, 115, "D116", 0, "I117", "X118"); },
       "9", "10199", "#GravaBinarioMovimento",
       "<ns:GravaBinarioMovimento><APK>K113</APK><ACodLoja>114</ACodLoja><ANumPDV>115</ANumPDV>"
       "<AData>D116</AData><AFlg37>N</AFlg37><APKInicial>I117</APKInicial><ADados>X118</ADados>"
       "<ACOO>0</ACOO><ACodLojaTrans>111</ACodLojaTrans><ACodPDVTrans>112</ACodPDVTrans>"
       "</ns:GravaBinarioMovimento>",
       nullptr, 57},
      {[&] { return DEDEVUR_recupmov("S9", 121, 122, &out, 123, 124, "D125", "126"); }, "9",
       "10399", "#RecuperaCupom",
       "<ns:RecuperaCupom><ACodLoja>123</ACodLoja><ANumPDV>124</ANumPDV><AData>D125</AData>"
       "<ACOO>126</ACOO><ACodLojaTrans>121</ACodLojaTrans><ACodPDVTrans>122</ACodPDVTrans>"
       "</ns:RecuperaCupom>",
       "S9", 53},
      {[&] { return DEDEVUR_pedido_consulta("S11", 141, 142, &out, 143, "P144"); }, "5", "6199",
       "#ConsultaPedido",
       "<ns:ConsultaPedido><ACodLoja>143</ACodLoja><ACodPedido>P144</ACodPedido><ACodLojaTrans>141"
       "</ACodLojaTrans><ACodPDVTrans>142</ACodPDVTrans></ns:ConsultaPedido>",
       "S11", 53},
      {[&] { return DEDEVUR_comanda_consulta("S12", 151, 152, &out, 153, "C154"); }, "5", "6299",
       "#ConsultaComanda",
       "<ns:ConsultaComanda><ACodLoja>153</ACodLoja><ACodPedido>C154</ACodPedido><ACodLojaTrans>151"
       "</ACodLojaTrans><ACodPDVTrans>152</ACodPDVTrans></ns:ConsultaComanda>",
       "S12", 53},
      {[&] { return DEDEVUR_consulta_pedido_externo("S13", 161, 162, &out, 163, "E164", 165); },
       "5", "6399", "#ConsultaPedidoExterno",
       "<ns:ConsultaPedidoExterno><ACodLoja>163</ACodLoja><ACodPedido>E164</ACodPedido>"
       "<ATipoPedido>165</ATipoPedido><ACodLojaTrans>161</ACodLojaTrans><ACodPDVTrans>162"
       "</ACodPDVTrans></ns:ConsultaPedidoExterno>",
       "S13", 53},
      {[&] { return DEDEVUR_desbloquear_comanda(nullptr, 171, 172, &out, 173, "C174"); }, "5",
       "6499", "#desbloquearComanda",
       "<ns:desbloquearComanda><ACodLoja>173</ACodLoja><ACodPedido>C174</ACodPedido>"
       "<ACodLojaTrans>171</ACodLojaTrans><ACodPDVTrans>172</ACodPDVTrans></ns:desbloquearComanda>",
       nullptr, 53},
      {[&] { return DEDEVUR_bloquear_comanda("S14", 181, 182, &out, 183, "C184"); }, "5", "6599",
       "#bloquearComanda",
       "<ns:bloquearComanda><ACodLoja>183</ACodLoja><ACodPedido>C184</ACodPedido><ACodLojaTrans>181"
       "</ACodLojaTrans><ACodPDVTrans>182</ACodPDVTrans></ns:bloquearComanda>",
       "S14", 53},
      {[&] { return OFFICELINK_solicita_por_chave(191, 192, &out, 193, 194, "K195"); }, "5", "7199",
       "#SolicitaRegistroPorChave",
       "<ns:SolicitaRegistroPorChave><ACodArquivo>194</ACodArquivo><ACodLoja>193</ACodLoja>"
       "<AChave>K195</AChave><ACodLojaTrans>191</ACodLojaTrans><ACodPDVTrans>192</ACodPDVTrans>"
       "</ns:SolicitaRegistroPorChave>",
       nullptr, 53},
      {[&] {
         // The prefix is placed before the key, so "K205" with "X" is sent as XK205. The final 206
         // appears nowhere in the expected body.
         return DEDEVUR_solicita_por_prefixo_chave("S15", 201, 202, &out, 203, 204, "K205", "X",
                                                   206);
       },
       "5", "7199", "#SolicitaRegistroPorChave",
       "<ns:SolicitaRegistroPorChave><ACodArquivo>204</ACodArquivo><ACodLoja>203</ACodLoja>"
       "<AChave>XK205</AChave><ACodLojaTrans>201</ACodLojaTrans><ACodPDVTrans>202</ACodPDVTrans>"
       "</ns:SolicitaRegistroPorChave>",
       "S15", 53},
      {[&] { return DEDEVUR_voucher_consulta("S16", 211, 212, &out, "V213", msg, 16); }, "5",
       "3199", "#ConsultaValeTroca",
       "<ns:ConsultaValeTroca><ACodLoja>211</ACodLoja><ACodValeTroca>V213</ACodValeTroca>"
       "<ACodLojaTrans>211</ACodLojaTrans><ACodPDVTrans>212</ACodPDVTrans></ns:ConsultaValeTroca>",
       "S16", 53},
      {[&] { return OFFICELINK_voucher_empenha(221, 222, 223, 224, &out, "V225", msg, 16); }, "5",
       "3299", "#EmpenhaValeTroca",
       "<ns:EmpenhaValeTroca><ACodLoja>223</ACodLoja><ACodValeTroca>V225</ACodValeTroca><ANumPDV>"
       "224</ANumPDV><ACodLojaReceptora>223</ACodLojaReceptora><ACodLojaTrans>221</ACodLojaTrans>"
       "<ACodPDVTrans>222</ACodPDVTrans></ns:EmpenhaValeTroca>",
       nullptr, 53},
      {[&] {
         // Here the prefix is the last argument, after the message and its size, and still goes in
         // front: "V234" with "P" is sent as PV234.
         return DEDEVUR_voucher_cancela_empenho_por_prefixo("S17", 231, 232, 233, &out, "V234", msg,
                                                            16, "P");
       },
       "5", "3399", "#CancelaEmpenhoValeTroca",
       "<ns:CancelaEmpenhoValeTroca><ACodLoja>233</ACodLoja><ACodValeTroca>PV234</ACodValeTroca>"
       "<ACodLojaTrans>231</ACodLojaTrans><ACodPDVTrans>232</ACodPDVTrans>"
       "</ns:CancelaEmpenhoValeTroca>",
       "S17", 53},
      {[&] { return DEDEVUR_voucher2_empenha("S18", 241, 242, &in, &out, msg, 16); }, "5", "3299",
       "#Empenha2ValeTroca",
       "<ns:Empenha2ValeTroca><Axml_envio>" + doc +
           "</Axml_envio><ACodLojaTrans>241</ACodLojaTrans><ACodPDVTrans>242</ACodPDVTrans>"
           "</ns:Empenha2ValeTroca>",
       "S18", 53},
      {[&] { return OFFICELINK_vasilhame_consulta(251, 252, &out, 253, "G254"); }, "5", "4199",
       "#ConsultaVasilhame",
       "<ns:ConsultaVasilhame><ACodLoja>253</ACodLoja><ACodVasilhame>G254</ACodVasilhame>"
       "<ACodLojaTrans>251</ACodLojaTrans><ACodPDVTrans>252</ACodPDVTrans></ns:ConsultaVasilhame>",
       nullptr, 53},
      {[&] {
         // The flag is local because the call needs an address for it and the test does not look
         // at the value. The amount is given as text and sent with six decimals, "2.5" becoming
         // 2.500000.
         int32_t flag = 0;
         return DEDEVUR_premiacao("S19", 261, 262, 263, 264, 265, 266, "2.5", "C267", &flag, msg,
                                  16);
       },
       "5", "5199", "#Premiacao",
       "<ns:Premiacao><AValor>2.500000</AValor><ATipoVenda>266</ATipoVenda><ANumPDV>264</ANumPDV>"
       "<ANumCupom>265</ANumCupom><ACodLoja>263</ACodLoja><AClienteVenda>C267</AClienteVenda>"
       "<ACodLojaTrans>261</ACodLojaTrans><ACodPDVTrans>262</ACodPDVTrans></ns:Premiacao>",
       "S19", 53},
      {[&] { return DEDEVUR_giftcard("S10", 131, 132, &in, &out); }, "5", "9199", "#Autorizador",
       "<ns:Autorizador><strXML>" + doc + "</strXML></ns:Autorizador>", "S10", 53},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.action);
    // Clearing here makes the count below refer to this row alone and empties the old arguments.
    g_seen = {};
    EXPECT_EQ(row.call(), row.result);
    // ASSERT rather than EXPECT: if nothing was sent, the argument list is empty and the indexing
    // that follows would read out of range.
    ASSERT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.args[0], row.timeout);
    EXPECT_EQ(g_seen.args[2] + g_seen.args[3], "VMWS.CFG");
    EXPECT_EQ(g_seen.args[4] + g_seen.args[5] + g_seen.args[6], row.layers);
    EXPECT_EQ(g_seen.args[9], row.action);
    // The gift-card call goes to a service of its own, with another namespace, path and port type;
    // the remaining rows share the manager's.
    const bool gift = std::string(row.action) == "#Autorizador";
    EXPECT_EQ(g_seen.args[10], gift ? "giftcard" : "manager");
    EXPECT_EQ(g_seen.args[11],
              gift ? "/manager/giftcard_autorizador.php5" : "/manager/manager_webservices.php5");
    EXPECT_EQ(g_seen.args[12], gift ? "giftcardPortType" : "managerPortType");
    EXPECT_EQ(g_seen.args[13], row.body);
    // The null test comes first because a null pointer must not be compared with, or turned into,
    // a std::string.
    EXPECT_EQ(g_seen.args[14], row.session ? row.session : "<null>");
    // The rows share one output handle, so it is released after each of them, including those
    // whose call does not take it.
    XMLWRAP_descarta(&out);
  }
  XMLWRAP_descarta(&in);
}

// NULL texts, null handle addresses and MSG sizes below 1 give 59 with
// nothing sent, after the output handle and MSG are emptied.
TEST_F(Lookup, ManagerArgumentsMissing) {
  XMLWRAP* in = nullptr;
  ASSERT_EQ(XMLWRAP_carrega_string(&in, "<Q/>"), 0);
  char msg[8];
  // The calls are listed as functions so that the loop below can refill msg before each one. The
  // list also covers sizes of 0 and -1, which are refused like a null pointer.
  const std::function<int()> calls[] = {
      [&] { return OFFICELINK_tx_notif_carga(1, 2, 3, 4, nullptr, "1"); },
      [&] { return OFFICELINK_notifica_carga(1, 2, "s", nullptr); },
      [&] { return OFFICELINK_valida_idcarga(1, 2, 3, 4, nullptr, "b", msg, 8); },
      [&] { return OFFICELINK_valida_idcarga(1, 2, 3, 4, "a", nullptr, msg, 8); },
      [&] { return OFFICELINK_valida_idcarga(1, 2, 3, 4, "a", "b", msg, 0); },
      [&] { return OFFICELINK_consulta_login(1, 2, 3, 4, nullptr, 5, msg, 8); },
      [&] { return OFFICELINK_consulta_login(1, 2, 3, 4, "f", 5, msg, -1); },
      [&] { return OFFICELINK_troca_senha(1, 2, 3, "f", nullptr, msg, 8); },
      [&] { return OFFICELINK_troca_senha(1, 2, 3, nullptr, "p", msg, 8); },
      [&] { return OFFICELINK_aviso(1, 2, 3, 4, 5, nullptr); },
      [&] { return OFFICELINK_tx_inventario(1, 2, nullptr); },
      [&] { return OFFICELINK_tx_mov(1, 2, nullptr, nullptr); },
      [&] { return OFFICELINK_tx_2binmov(1, 2, nullptr, 3, 4, "d", "1", 1, "i", "x"); },
      [&] { return OFFICELINK_tx_binmov(1, 2, "k", 3, 4, nullptr, 1, "i", "x"); },
      [&] { return OFFICELINK_tx_binmov(1, 2, "k", 3, 4, "d", 1, nullptr, "x"); },
      [&] { return OFFICELINK_tx_binmov(1, 2, "k", 3, 4, "d", 1, "i", nullptr); },
      [&] { return OFFICELINK_recupmov(1, 2, nullptr, 3, 4, "d", "1"); },
      [&] { return OFFICELINK_giftcard(1, 2, nullptr, nullptr); },
      [&] { return OFFICELINK_pedido_consulta(1, 2, nullptr, 3, "p"); },
      [&] { return DEDEVUR_comanda_consulta(nullptr, 1, 2, nullptr, 3, "c"); },
      [&] { return OFFICELINK_solicita_por_chave(1, 2, nullptr, 3, 4, "k"); },
      [&] {
        // The output address is valid here, so the 59 can only come from the missing order number;
        // a null address would give the same code and hide that.
        XMLWRAP* out = nullptr;
        return OFFICELINK_pedido_consulta(1, 2, &out, 3, nullptr);
      },
      [&] {
        XMLWRAP* out = nullptr;
        return DEDEVUR_consulta_pedido_externo(nullptr, 1, 2, &out, 3, nullptr, 4);
      },
      [&] {
        XMLWRAP* out = nullptr;
        return DEDEVUR_solicita_por_prefixo_chave(nullptr, 1, 2, &out, 3, 4, nullptr, "P", 0);
      },
      [&] {
        // The key is missing in this call and in the one before it. A null prefix beside it must
        // give the same 59.
        XMLWRAP* out = nullptr;
        return DEDEVUR_solicita_por_prefixo_chave(nullptr, 1, 2, &out, 3, 4, nullptr, nullptr, 0);
      },
  };
  for (const auto& call : calls) {
    // Eight bytes: seven X and the terminator, so msg is a valid string again before each call.
    std::memcpy(msg, "XXXXXXX", 8);
    EXPECT_EQ(call(), 59);
  }
  // The output handle is emptied first (the held document is not freed:
  // the caller's contract), MSG too where the call clears it.
  for (int which = 0; which < 3; ++which) {
    XMLWRAP* held = nullptr;
    ASSERT_EQ(XMLWRAP_carrega_string(&held, "<H/>"), 0);
    // A second pointer to the same document. The call sets out to null without freeing, so held is
    // what still owns the document and releases it at the end of the pass; if the call freed it,
    // that release would be the second.
    XMLWRAP* out = held;
    if (which == 0) {
      EXPECT_EQ(OFFICELINK_tx_mov(1, 2, nullptr, &out), 59);
    }
    // This case lacks the text in the last argument, while the two others lack the input document;
    // the handle must be emptied in either case.
    if (which == 1) {
      EXPECT_EQ(OFFICELINK_recupmov(1, 2, &out, 3, 4, "d", nullptr), 59);
    }
    if (which == 2) {
      EXPECT_EQ(OFFICELINK_giftcard(1, 2, nullptr, &out), 59);
    }
    EXPECT_EQ(out, nullptr);
    XMLWRAP_descarta(&held);
  }
  // Refilled because earlier calls may have cleared it. The size is valid here and the text is
  // null, so an empty msg shows that the clearing comes before the argument check.
  std::memcpy(msg, "XXXXXXX", 8);
  EXPECT_EQ(OFFICELINK_consulta_login(1, 2, 3, 4, nullptr, 5, msg, 8), 59);
  EXPECT_STREQ(msg, "");
  // Covers the whole test: none of the refused calls, in the list or after it, got as far as the
  // transport.
  EXPECT_EQ(g_seen.calls, 0);
  XMLWRAP_descarta(&in);
}

// The boolean replies: true, false, none, and a text of neither.
TEST_F(Lookup, ManagerBooleanReplies) {
  // The expected codes differ by export: a refusal is 51 for the inventory calls and 57 for the
  // records. A null value leaves the return element out and counts as a refusal, while an empty
  // one is sent and gives 22, as does "TRUE": just the exact lower-case words are accepted.
  struct Row {
    const char* value;
    int inventory, record;
  };
  const Row rows[] = {
      {"true", 0, 0}, {"false", 51, 57}, {nullptr, 51, 57}, {"TRUE", 22, 22}, {"", 22, 22}};
  XMLWRAP* in = nullptr;
  ASSERT_EQ(XMLWRAP_carrega_string(&in, "<Q/>"), 0);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value ? row.value : "<none>");
    // The response element carries the operation's name, so a reply has to be built for the call
    // it answers. The value is tested for null before it is joined to a string.
    const auto body = [&](const char* op) {
      return reply_with(std::string("<ns:") + op + "Response>" +
                        (row.value ? std::string("<return>") + row.value + "</return>" : "") +
                        "</ns:" + op + "Response>");
    };
    g_reply = body("AtualizaDadosPDV");
    EXPECT_EQ(OFFICELINK_tx_inventario(1, 2, &in), row.inventory);
    // The activity notice uses the same operation as the inventory, so the same reply serves both
    // and must lead to the same code.
    EXPECT_EQ(OFFICELINK_notifica_atividade(0, 0, 1, 2), row.inventory);
    // The record call expects another response element, so the reply is replaced before it.
    g_reply = body("GravaBinarioMovimento");
    EXPECT_EQ(OFFICELINK_tx_binmov(1, 2, "k", 3, 4, "d", 1, "i", "x"), row.record);
  }
  XMLWRAP_descarta(&in);
}

// The keyed records' copy for pre-decoding failing gives 58 with nothing in
// the handle; the prefixed form's last number changes nothing on the wire.
TEST_F(Lookup, KeyedRecordCopyAndUnusedNumber) {
  // The payload is a REGISTRO whose RESULTADO is OK, escaped as text. It passes the reply check,
  // so the later calls can return 0.
  g_reply = reply_with(
      "<ns:SolicitaRegistroPorChaveResponse><return>&lt;REGISTRO&gt;&lt;RESULTADO&gt;OK&lt;/"
      "RESULTADO&gt;&lt;/REGISTRO&gt;</return></ns:SolicitaRegistroPorChaveResponse>");
  XMLWRAP* out = nullptr;
  {
    // The injected failure ends with the inner braces, so the calls in the loop below are not
    // affected by it.
    vorn::plat::testing::FailAllocation fail(1);
    EXPECT_EQ(OFFICELINK_solicita_por_chave(1, 2, &out, 3, 4, "K"), 58);
  }
  EXPECT_EQ(out, nullptr);
  std::vector<std::string> bodies;
  for (int32_t unused : {0, 1, -1}) {
    // Success with the same reply that gave 58 above shows that the failure came from the
    // allocation and not from the document.
    ASSERT_EQ(DEDEVUR_solicita_por_prefixo_chave(nullptr, 1, 2, &out, 3, 4, "K", "P", unused), 0);
    XMLWRAP_descarta(&out);
    // Kept in a list because the next call overwrites the recorded arguments.
    bodies.push_back(g_seen.args[13]);
  }
  // The bodies for 0, 1 and -1 must be identical; comparing the first with each of the others is
  // enough to show it.
  EXPECT_EQ(bodies[0], bodies[1]);
  EXPECT_EQ(bodies[0], bodies[2]);
}

}  // namespace
