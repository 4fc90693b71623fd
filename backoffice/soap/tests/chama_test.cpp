// The call over a stand-in transport: what it is handed, the failure table
// (code, message and line of each transport result), the reply's
// declaration, Body and Fault, and the log options kept either way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "log_capture.hpp"
#include "vorn/soaprt/http.hpp"
#include "vorn/soaprt/testing.hpp"

namespace {

using namespace vorn::soaprt;

// Filled by position in fake, so the order of these fields must match the initialiser there. The
// texts are copies and can be checked after chama has returned.
struct Seen {
  int32_t timeout, opcoes, servico, sub, camada;
  uint32_t flags;
  std::string prefixo, sufixo, qualificador, acao, nmspace, path, porta, corpo, sessao;
};
// Shared by the fake and the tests, because the transport is a plain function pointer and can
// carry no state of its own.
Seen g_seen;
int g_result = 0;
const char* g_reply = nullptr;
int32_t g_effective = 0;
int g_freed = 0;

// Makes a null pointer visible as "<null>", distinct from an empty text; building a std::string
// from null would be undefined.
std::string s(const char* p) { return p ? p : "<null>"; }

// Records its arguments, then answers with g_effective, g_reply and g_result. It sets the reply
// even when the result is a failure, so the tests can see that it is still freed.
int fake(char** resposta, int32_t* opcoes, int32_t timeout, int32_t opcoes_de_log,
         const char* prefixo, const char* sufixo, int32_t a, int32_t b, int32_t c,
         const char* infixo, uint32_t flags, const char* acao, const char* ns, const char* path,
         const char* porta, const char* corpo, const char* sessao) {
  g_seen = {timeout,   opcoes_de_log, a,     b,       c,        flags,    s(prefixo), s(sufixo),
            s(infixo), s(acao),       s(ns), s(path), s(porta), s(corpo), s(sessao)};
  *opcoes = g_effective;
  *resposta = g_reply ? ::strdup(g_reply) : nullptr;
  return g_result;
}
// Pairs with the strdup in fake; the count shows whether the caller gave the reply back, and how
// often.
void fake_free(char* p) {
  ++g_freed;
  std::free(p);
}

// Supplies fixed names that the first test expects to find in the transport's arguments.
class Port : public CPortType {
 public:
  using CPortType::CPortType;
  const char* nmspace() const override { return "NS"; }
  const char* nome_porta() const override { return "Porta"; }
};

class Call : public ::testing::Test {
 protected:
  void SetUp() override {
    vorn::soaprt::testing::set_transport(&fake, &fake_free);
    // The globals outlive each test, so they go back to a successful call with no reply.
    g_result = 0;
    g_reply = nullptr;
    g_effective = 0;
    g_freed = 0;
  }
  void TearDown() override { vorn::soaprt::testing::set_transport(nullptr, nullptr); }

  // Runs one call; the code raised, or 0.
  int run(CXml& x, CServidorSoap& server) {
    // Only CVExcecao is turned into a code; another exception type would fail the test by itself.
    // Zero can stand for success because no code expected here is 0.
    Port p(server);
    try {
      p.chama("#op", x);
      return 0;
    } catch (const CVExcecao& e) {
      return e.codigo();
    }
  }
};

TEST_F(Call, HandsEverythingToTheTransport) {
  CServidorSoap server("OFFICELINK", 5, 3);
  server.configura_b("VMWS", ".CFG", 90, 1, 99, "ABCDEFGHIJKLMNOPQRSTUVWXY");
  server.aponta_sessao("S1");
  CXml x;
  // The same object first builds the request and afterwards reads the reply, so x must not be
  // expected to keep its request text.
  x.abre_tag("ns:op");
  x.fecha_tag("ns:op");
  g_reply = "<e><Body><r/></Body></e>";
  // Differs from the 3 given to the server, so finding 8 afterwards proves that the transport's
  // value was stored.
  g_effective = 8;
  ASSERT_EQ(run(x, server), 0);
  EXPECT_EQ(g_seen.timeout, 5);
  EXPECT_EQ(g_seen.opcoes, 3);
  EXPECT_EQ(g_seen.prefixo, "VMWS");
  EXPECT_EQ(g_seen.sufixo, ".CFG");
  EXPECT_EQ(g_seen.servico, 90);
  EXPECT_EQ(g_seen.sub, 1);
  EXPECT_EQ(g_seen.camada, 99);
  // The name passed in has 25 letters, and T is the twentieth.
  EXPECT_EQ(g_seen.qualificador, "ABCDEFGHIJKLMNOPQRST");  // 20 characters kept
  EXPECT_EQ(g_seen.flags, 0u);
  EXPECT_EQ(g_seen.acao, "#op");
  EXPECT_EQ(g_seen.nmspace, "NS");
  // A real null reached the transport, not an empty text.
  EXPECT_EQ(g_seen.path, "<null>");
  EXPECT_EQ(g_seen.porta, "Porta");
  EXPECT_EQ(g_seen.corpo, "<ns:op></ns:op>");
  EXPECT_EQ(g_seen.sessao, "S1");
  EXPECT_EQ(server.opcoes_de_log(), 8);
  EXPECT_EQ(g_freed, 1);
  // The reader stands just before the response element.
  EXPECT_TRUE(x.le_tag());
  EXPECT_STREQ(x.nome_tag(), "r");
}

// Checks that null texts stay null, that -1 is kept as a sub-operation, and that an empty session
// counts as none, just like a null one.
TEST_F(Call, ServerConfiguration) {
  CServidorSoap server("OFFICELINK", 5, 0);
  EXPECT_EQ(server.prefixo(), nullptr);
  EXPECT_EQ(server.configura_ex("P", nullptr, 1, -1, 2, nullptr, 3), 0);
  EXPECT_STREQ(server.prefixo(), "P");
  EXPECT_EQ(server.sufixo(), nullptr);
  EXPECT_EQ(server.qualificador(), nullptr);
  EXPECT_EQ(server.sub_operacao(), -1);
  EXPECT_EQ(server.flags(), 3u);
  server.aponta_sessao("");
  EXPECT_EQ(server.sessao(), nullptr);
  server.aponta_sessao("x");
  EXPECT_STREQ(server.sessao(), "x");
  server.aponta_sessao(nullptr);
  EXPECT_EQ(server.sessao(), nullptr);
}

// Pairs a transport result with the exception code and the complete log line it must cause. The
// two numbers are separate sets: result 8 gives code 9, and result 10 gives code 6.
struct FailRow {
  int transport;
  int code;
  const char* line;
};

TEST_F(Call, FailureTable) {
  // Many results share one outcome on purpose, such as 1, 2 and 3 with code 5. Where a message is
  // split after a hex escape, the next letter is a hex digit and would otherwise join the escape.
  const FailRow rows[] = {
      {1, 5, "Excecao,PortType(68):5[falta de mem\xF3ria em HTTPCLIENT]."},
      {2, 5, "Excecao,PortType(68):5[falta de mem\xF3ria em HTTPCLIENT]."},
      {3, 5, "Excecao,PortType(68):5[falta de mem\xF3ria em HTTPCLIENT]."},
      {5, 5, "Excecao,PortType(68):5[falta de mem\xF3ria em HTTPCLIENT]."},
      {6, 5, "Excecao,PortType(68):5[falta de mem\xF3ria em HTTPCLIENT]."},
      {9, 5, "Excecao,PortType(68):5[falta de mem\xF3ria em HTTPCLIENT]."},
      {22, 5, "Excecao,PortType(68):5[falta de mem\xF3ria em HTTPCLIENT]."},
      {4, 4, "Excecao,PortType(70):4[faltou a URL e a configura\xE7\xE3o do servidor]."},
      {7, 7, "Excecao,PortType(56):7[falha ao executar cURL]."},
      {8, 9,
       "Excecao,PortType(74):9[falha ao abrir arquivo de sa\xED"
       "da de HTTPCLIENT]."},
      {10, 6,
       "Excecao,PortType(72):6[n\xE3o criou string din\xE2mico para resposta em HTTPCLIENT]."},
      {11, 11, "Excecao,PortType(60):11[falha ao inicializar cURL]."},
      {21, 12, "Excecao,PortType(52):12[falha ao resolver host]."},
      {23, 61, "Excecao,PortType(54):61[falha ao manipular arquivo]."},
      {26, 30, "Excecao,PortType(48):30[time-out]."},
      {27, 43, "Excecao,PortType(50):43[falha na conexao]."},
      {32, 14, "Excecao,PortType(58):14[falha no redirecionador SaaS]."},
      {31, 13, "Excecao,PortType(76):13[falha em HTTPCLIENT]."},
      {34, 13, "Excecao,PortType(76):13[falha em HTTPCLIENT]."},
      {35, 13, "Excecao,PortType(76):13[falha em HTTPCLIENT]."},
      {20, 13, "Excecao,PortType(76):13[falha em HTTPCLIENT]."},
  };
  for (const auto& r : rows) {
    // A new capture for each row, so the count of one line below covers this call alone.
    soaprt_test::LogCapture log;
    g_result = r.transport;
    g_reply = "<Body>";  // a reply given with a failure is freed, not read
    // Changes with the row, 0x41 for result 1 and 0x44 for result 4, and differs from the server's
    // initial 1, so a value that was not copied would show.
    g_effective = 0x40 + r.transport;
    g_freed = 0;
    CServidorSoap server("OFFICELINK", 5, 1);
    CXml x;
    EXPECT_EQ(run(x, server), r.code) << r.transport;
    ASSERT_EQ(log.all().size(), 1u) << r.transport;
    EXPECT_EQ(log.last(), r.line);
    EXPECT_EQ(server.opcoes_de_log(), 0x40 + r.transport);  // kept on failure too
    EXPECT_EQ(g_freed, 1);
  }
}

// A null reply and an empty one are separate cases: the first must give code 2, the second code
// 31.
struct ReplyRow {
  const char* reply;
  int code;
  const char* next_tag;  // the tag read after the call, on success
};

TEST_F(Call, Replies) {
  // The accepted rows cover a prefixed Body, a declaration that is never closed, and an empty
  // <Body/> that must be passed over. In that last row reading "x" next proves it, since stopping
  // at the first Body would give "Body".
  const ReplyRow rows[] = {
      {nullptr, 2, ""},
      {"<?xml version=\"1.0\"?><S:Envelope><S:Body><ns:r>1</ns:r></S:Body></S:Envelope>", 0,
       "ns:r"},
      {"<?xml <Body><r>", 0, "r"},
      {"<SOAP-ENV:Envelope><SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>x</faultcode>", 1, ""},
      {"<Envelope><Header/><Body/><Body a=\"1\"><x>", 0, "x"},
      {"<Envelope><Header></Header></Envelope>", 31, ""},
      {"", 31, ""},
      {"<?xml version=\"1.0\"?>", 31, ""},
  };
  for (const auto& r : rows) {
    soaprt_test::LogCapture log;
    g_reply = r.reply;
    CServidorSoap server("OFFICELINK", 5, 0);
    CXml x;
    ASSERT_EQ(run(x, server), r.code) << (r.reply ? r.reply : "null");
    // Success must log nothing and leave the reader just past the opening Body, so the next tag is
    // the response element.
    if (r.code == 0) {
      EXPECT_TRUE(log.all().empty());
      x.le_tag();
      EXPECT_STREQ(x.nome_tag(), r.next_tag);
    } else {
      EXPECT_EQ(log.all().size(), 1u);
    }
  }
  // The loop above only counts log lines, so these two calls check the wording. They share one
  // capture, and last() picks out the newest line each time.
  soaprt_test::LogCapture log;
  g_reply = nullptr;
  CServidorSoap server("OFFICELINK", 5, 0);
  CXml x;
  EXPECT_EQ(run(x, server), 2);
  EXPECT_EQ(log.last(),
            "Excecao,PortType(79):2[acesso HTTPCLIENTSOAPCLI bem sucedido mas sem resposta "
            "alocada].");
  // Without prefixes here, while the table uses SOAP-ENV, so Fault has to be recognised either
  // way.
  g_reply = "<Body><Fault>";
  CXml y;
  EXPECT_EQ(run(y, server), 1);
  EXPECT_EQ(log.last(), "Excecao,PortType(93):1[servidor SOAP retornou falha].");
}

}  // namespace
