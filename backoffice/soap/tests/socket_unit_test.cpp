// The socket transport through its seams: tcppoll's answers from a table,
// the allocation seam, the host name and the clock; the request writer byte
// for byte, the layered configuration, and the dump filter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "socket_fixture.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/testing_net.hpp"
#include "vorn/soaprt/testing.hpp"

namespace socket_unit {

using namespace vorn::soaprt;
namespace seam = vorn::soaprt::testing;
using socket_test::Porta;
using socket_test::SocketCase;

// What the stand-in tcppoll answers, and what it saw.
struct Cena {
  // The defaults let a lookup connect and send at once and then receive nothing, so an unchanged
  // scene ends in the reception time-out (30). Both sizes are handed out by address; a row sets
  // one to 0 to get 36 or 37.
  int32_t tam_ender = TCPPOLL_TAM_ENDER;
  int32_t tam_ctrl = TCPPOLL_TAM_CTRL_MAX;
  int inicializa = 0;
  int inet_addr = 0;
  const char* ntoa = "127.0.0.1";
  int dispara = 0;
  // 1 is connected, 2 failed (43) and 3 timed out (44); 9 is outside the expected answers and
  // gives 45.
  int conectou = 1;
  // 0 accepts the whole block; the 2 of the EnvioBloco row ends in 8.
  int envia = 0;
  // 0 means everything has left, 1 still pending, which runs into the time-out (47), and 2 a
  // failure (48).
  int tx = 0;
  // 1 means no data yet, 2 a failed read (29).
  int recebe = 1;
  // Counts calls, failed ones included, so a test can compare the set-ups with the ends.
  int inicializados = 0;
  int encerrados = 0;
};
// The entries of kTabela capture nothing, so the scene they play has to be a global. Tests assign
// new values to it in place, which keeps the addresses of its two sizes valid.
Cena g_cena;

// Built once by a lambda called on the spot. The table is const for the whole run; what varies
// from test to test is g_cena.
const seam::TcpPoll kTabela = [] {
  seam::TcpPoll t;
  t.aponta_tam_ender = [] { return &g_cena.tam_ender; };
  t.aponta_tam_ctrl = [] { return &g_cena.tam_ctrl; };
  t.inicializa = [](TCPPOLL_CTRL*) {
    ++g_cena.inicializados;
    return g_cena.inicializa;
  };
  t.encerra = [](TCPPOLL_CTRL*) {
    ++g_cena.encerrados;
    return 0;
  };
  t.inet_addr = [](TCPPOLL_ENDERECO*, const char*, int) { return g_cena.inet_addr; };
  // Copies up to the terminator, so a text set in `ntoa` must fit the buffer the transport passes.
  t.inet_ntoa = [](char* saida, const char*) { return std::strcpy(saida, g_cena.ntoa); };
  t.dispara_conexao = [](TCPPOLL_CTRL*, const TCPPOLL_ENDERECO*, int, const TCPPOLL_ENDERECO*) {
    return g_cena.dispara;
  };
  t.ve_se_conectou = [](TCPPOLL_CTRL*) { return g_cena.conectou; };
  // A successful send takes all n bytes in one call and a failed one reports 0, so no row has a
  // partly sent block.
  t.envia_um_bloco = [](TCPPOLL_CTRL*, const void*, int n, int* enviados) {
    *enviados = g_cena.envia == 0 ? n : 0;
    return g_cena.envia;
  };
  t.tx_vazio = [](TCPPOLL_CTRL*) { return g_cena.tx; };
  // The count is 0 whatever the answer: no reply ever arrives through this table, so a lookup over
  // it can end only in a failure.
  t.recebe_um_bloco = [](TCPPOLL_CTRL*, void*, int, int* n) {
    *n = 0;
    return g_cena.recebe;
  };
  // Disconnecting has fixed answers, as no row is about it.
  t.dispara_desconexao = [](TCPPOLL_CTRL*, int) { return 0; };
  t.ve_se_desconectou = [](TCPPOLL_CTRL*) { return 1; };
  return t;
}();

std::vector<std::string> g_linhas;

class SeamCase : public SocketCase {
 protected:
  void SetUp() override {
    SocketCase::SetUp();
    // The scene is renewed before the table goes in, so nothing changed by an earlier row is
    // played again.
    g_cena = Cena{};
    g_linhas.clear();
    seam::set_tcppoll(&kTabela);
    seam::set_log_hook([](const char* l) { g_linhas.emplace_back(l); });
  }
  void TearDown() override {
    seam::set_tcppoll(nullptr);
    seam::reset_log_hook();
    SocketCase::TearDown();
  }
};

// A row changes the scene, an allocation, the time-out or the address, and leaves the others at
// values that work, so the line expected has a single cause.
struct Falha {
  const char* nome;
  // Runs after SetUp has renewed the scene, so it sets just the field that differs.
  void (*prepara)(Cena&);
  // A lookup allocates the URL first, then the address, then the control: 1 gives 49, 2 gives 38
  // and 3 gives 39. A new allocation ahead of these would shift the numbers.
  int alocacao_falha;  // the n-th mem::alloc fails (0: none)
  int32_t timeout;
  const char* endereco;
  // Tag, source(line):code[message]. The number in round brackets is part of the text compared, so
  // a change to it fails the row.
  const char* linha;  // the failure line
};

// Message texts in Latin-1, as the log carries them.
const Falha kFalhas[] = {
    {"TamEnder", [](Cena& c) { c.tam_ender = 0; }, 0, 3, "127.0.0.1:80",
     "Excecao,Soquete(61):36[endere\xE7o de comunica\xE7\xE3o com tamanho inv\xE1lido]."},
    {"TamCtrl", [](Cena& c) { c.tam_ctrl = 0; }, 0, 3, "127.0.0.1:80",
     "Excecao,Soquete(63):37[controle de comunica\xE7\xE3o com tamanho inv\xE1lido]."},
    {"AlocaEnder", [](Cena&) {}, 2, 3, "127.0.0.1:80",
     "Excecao,Soquete(67):38[falha ao alocar mem\xF3ria para endere\xE7o de comunica\xE7\xE3o]."},
    {"AlocaCtrl", [](Cena&) {}, 3, 3, "127.0.0.1:80",
     "Excecao,Soquete(73):39[falha ao alocar mem\xF3ria para controle de comunica\xE7\xE3o]."},
    {"Inicializa", [](Cena& c) { c.inicializa = 1; }, 0, 3, "127.0.0.1:80",
     "Excecao,Soquete(77):40[falha ao inicializar TCPPOLL]."},
    {"InetAddr", [](Cena& c) { c.inet_addr = 6; }, 0, 3, "127.0.0.1:80",
     "Excecao,Soquete(101):41[n\xE3o conseguiu iniciar sess\xE3o porque o endere\xE7o passado "
     "\xE9 inv\xE1lido]."},
    {"Dispara", [](Cena& c) { c.dispara = 4; }, 0, 3, "127.0.0.1:80",
     "Excecao,Soquete(105):42[falha ao iniciar conex\xE3o]."},
    {"Conexao", [](Cena& c) { c.conectou = 2; }, 0, 3, "127.0.0.1:80",
     "Excecao,Soquete(118):43[falha na conex\xE3o]."},
    {"ConexaoPrazo", [](Cena& c) { c.conectou = 3; }, 0, 3, "127.0.0.1:80",
     "Excecao,Soquete(121):44[time-out na conex\xE3o]."},
    {"Imprevisto", [](Cena& c) { c.conectou = 9; }, 0, 3, "127.0.0.1:80",
     "Excecao,Soquete(124):45[m\xF3"
     "dulo de comunica\xE7\xE3o retornou valor n\xE3o previsto "
     "(falha interna)]."},
    {"EnvioPrazo", [](Cena&) {}, 0, 0, "127.0.0.1:80",
     "Excecao,Soquete(196):46[time-out na transmiss\xE3o]."},
    {"EnvioBloco", [](Cena& c) { c.envia = 2; }, 0, 3, "127.0.0.1:80",
     "Excecao,Soquete(207):8[enviando bloco]."},
    {"TxPrazo", [](Cena& c) { c.tx = 1; }, 0, 1, "127.0.0.1:80",
     "Excecao,Soquete(214):47[time-out na espera de fim de transmiss\xE3o]."},
    {"TxFalha", [](Cena& c) { c.tx = 2; }, 0, 3, "127.0.0.1:80",
     "Excecao,Soquete(222):48[transmiss\xE3o n\xE3o foi poss\xEDvel porque houve falha ao enviar "
     "byte]."},
    {"AlocaUrl", [](Cena&) {}, 1, 3, "127.0.0.1:80",
     "Excecao,Soquete(139):49[Falha ao alocar mem\xF3ria para URL tempor\xE1ria]."},
    {"SemDoisPontos", [](Cena&) {}, 0, 3, "localhost",
     "Excecao,Soquete(146):10[N\xE3o encontrei \":\" no endere\xE7o do host]."},
    {"NomeSimbolico", [](Cena& c) { c.ntoa = ""; }, 0, 3, "caixa.invalid:80",
     "Excecao,Soquete(162):12[Tentando transformar endere\xE7o simb\xF3lico]."},
    {"RecepcaoPrazo", [](Cena&) {}, 0, 1, "127.0.0.1:80",
     "Excecao,Soquete(251):30[time-out na recep\xE7\xE3o]."},
    {"RecepcaoFalha", [](Cena& c) { c.recebe = 2; }, 0, 3, "127.0.0.1:80",
     "Excecao,Soquete(256):29[falha na leitura de dados do socket]."},
};

class Failures : public SeamCase, public ::testing::WithParamInterface<Falha> {};

TEST_P(Failures, EachCodeWithItsLineAndTheObjectsFreed) {
  const Falha& f = GetParam();
  f.prepara(g_cena);
  // Idle rounds advance the virtual clock at once.
  vorn::plat::testing::VirtualClock relogio;
  // The deadline clock starts over once the virtual clock is in place, so the row's time-out is
  // counted from there and expires without real waiting.
  vorn::plat::testing::restart_deadline_clock();
  int codigo = 0;
  {
    // The inner block keeps the failing allocation to the lookup; it is over before the checks
    // run.
    vorn::plat::testing::FailAllocation falha(f.alocacao_falha);
    codigo = consulta_em(f.endereco, f.timeout).codigo;
  }
  vorn::plat::testing::restart_deadline_clock();
  // Exactly one line: a failure must not be logged again on its way up to the caller. The
  // assertion also guards the reads of the first line below.
  ASSERT_EQ(g_linhas.size(), 1u);
  EXPECT_EQ(g_linhas[0], f.linha);
  // The code is cut out between the first ':' and the first '['; in Soquete(118):43[...] that is
  // 43. Taking the first ones matters in the SemDoisPontos row, whose message holds a ':' of its
  // own.
  EXPECT_EQ(std::to_string(codigo),
            g_linhas[0].substr(g_linhas[0].find(':') + 1,
                               g_linhas[0].find('[') - g_linhas[0].find(':') - 1));
  // Every control set up was ended (and, by ASan, every block freed).
  EXPECT_EQ(g_cena.encerrados, g_cena.inicializa == 0 ? g_cena.inicializados : 0);
}

INSTANTIATE_TEST_SUITE_P(Codes, Failures, ::testing::ValuesIn(kFalhas),
                         [](const auto& i) { return std::string(i.param.nome); });

// The same lines reach LGSOAP under the tag "Excecao" when no test hook is
// set; two of them from the real tcppoll.
TEST_F(SocketCase, RealTcppollLinesInTheLog) {
  // 999 does not fit in one byte of an IPv4 address, so the real tcppoll refuses it and the lookup
  // ends in 41.
  EXPECT_EQ(consulta_em("999.1.1.1:80").codigo, 41);
  // The pointer leads to the library's own size, which later lookups read too. It is put back
  // before the checks; left at 0, it would end them in 37. consulta() catches CVExcecao, so the
  // expected failure does not jump over the restore.
  int32_t* tam = TCPPOLL_aponta_tam_ctrl();
  const int32_t antes = *tam;
  *tam = 0;
  const int codigo = consulta_em("127.0.0.1:80").codigo;
  *tam = antes;
  EXPECT_EQ(codigo, 37);
  const std::string log = lgsoap();
  // LGSOAP puts the tag in square brackets where the hook gets it followed by a comma; the text
  // after it is the same.
  EXPECT_NE(log.find("[Excecao]Soquete(101):41[n\xE3o conseguiu iniciar sess\xE3o porque o "
                     "endere\xE7o passado \xE9 inv\xE1lido]."),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[Excecao]Soquete(63):37[controle de comunica\xE7\xE3o com tamanho "
                     "inv\xE1lido]."),
            std::string::npos)
      << log;
}

TEST(SocketException, KeepsItsFieldsAndWritesSourceLineMessage) {
  seam::set_log_hook(nullptr);
  std::string mensagem = "falha na conex\xE3o";
  CVExcecao e(43, mensagem.c_str(), "Soquete", 118);
  // Overwrites the text the exception was built from. Its message must still read as before, so it
  // has to own a copy and not keep the pointer.
  mensagem.assign("mudou");
  // The checks run on the copy, so copying has to carry over all four fields.
  const CVExcecao copia = e;
  seam::reset_log_hook();
  EXPECT_EQ(copia.codigo(), 43);
  EXPECT_STREQ(copia.fonte(), "Soquete");
  EXPECT_EQ(copia.linha(), 118);
  EXPECT_EQ(copia.mensagem(), "falha na conex\xE3o");
  std::ostringstream saida;
  copia.escreve(saida);
  // escreve() leaves the code out: 43 belongs to the log line and is not printed here.
  EXPECT_EQ(saida.str(), "Soquete(118):falha na conex\xE3o\n");
}

// The writer, byte for byte.
int host_caixa(char* nome, std::size_t n) {
  // The name has 7 characters, and strncpy ends it with a zero when n is larger than that.
  std::strncpy(nome, "caixa01", n);
  return 0;
}
// A failure here sends the writer on to COMPUTERNAME and, when that is unset, to the configured
// address with its port.
int host_falha(char*, std::size_t) { return -1; }

// One request with the three parts of its text that vary; RequestBytes sets them between the fixed
// headers.
struct Pedido {
  const char* nome;
  const char* endereco;
  const char* path;
  // A forced path is used as it stands: no port name is added, and it wins over `servico`, as
  // ForcedPath shows with both set.
  bool forcado;
  // When null, the port name follows the path, so ws/ becomes /ws/TerminalDeConsulta. Otherwise
  // this replaces both, and its leading slash is not doubled.
  const char* servico;  // the port type's service path
  // 1 changes the version in the request line to HTTP/1.0; the headers stay the same.
  uint32_t flags;
  // One that starts with '#' gets urn:TerminalDeConsulta in front; one with a name before the '#',
  // such as manager#efetivarNf, gets urn: alone.
  const char* acao;
  seam::NomeDoComputador host;
  const char* computername;  // null: unset
  const char* primeira;      // the request line
  // Written without the quotes that surround it in the request; the test adds them.
  const char* soapaction;
  const char* linha_host;  // null: none expected
};

const Pedido kPedidos[] = {
    {"PathAndPortName", "127.0.0.1:8080", "ws/", false, nullptr, 0, "#buscarPreco", host_caixa,
     nullptr, "POST http://127.0.0.1:8080/ws/TerminalDeConsulta HTTP/1.1",
     "urn:TerminalDeConsulta#buscarPreco", "Host: caixa01"},
    {"ForcedPath", "127.0.0.1:8080", "x/y.php", true, "/manager/s.php5", 0, "#buscarPreco",
     host_caixa, nullptr, "POST http://127.0.0.1:8080/x/y.php HTTP/1.1",
     "urn:TerminalDeConsulta#buscarPreco", "Host: caixa01"},
    {"ServicePath", "127.0.0.1:8080", "ws/", false, "/manager/s.php5", 0, "manager#efetivarNf",
     host_caixa, nullptr, "POST http://127.0.0.1:8080/manager/s.php5 HTTP/1.1",
     "urn:manager#efetivarNf", "Host: caixa01"},
    {"Http10", "127.0.0.1:8080", "ws/", false, nullptr, 1, "#buscarPreco", host_caixa, nullptr,
     "POST http://127.0.0.1:8080/ws/TerminalDeConsulta HTTP/1.0",
     "urn:TerminalDeConsulta#buscarPreco", "Host: caixa01"},
    {"HostFromComputername", "127.0.0.1:8080", "ws/", false, nullptr, 0, "#buscarPreco", host_falha,
     "CAIXA-ENV", "POST http://127.0.0.1:8080/ws/TerminalDeConsulta HTTP/1.1",
     "urn:TerminalDeConsulta#buscarPreco", "Host: CAIXA-ENV"},
    {"HostFromTheAddress", "127.0.0.1:8080", "ws/", false, nullptr, 0, "#buscarPreco", host_falha,
     nullptr, "POST http://127.0.0.1:8080/ws/TerminalDeConsulta HTTP/1.1",
     "urn:TerminalDeConsulta#buscarPreco", "Host: 127.0.0.1:8080"},
};

class Writer : public ::testing::TestWithParam<Pedido> {
 protected:
  void TearDown() override { seam::set_gethostname(nullptr); }
};

TEST_P(Writer, RequestBytes) {
  const Pedido& p = GetParam();
  seam::set_gethostname(p.host);
  // Both branches fix the state of the variable, so a COMPUTERNAME on the machine running the
  // tests cannot decide a row.
  if (p.computername) ::setenv("COMPUTERNAME", p.computername, 1);
  else ::unsetenv("COMPUTERNAME");
  CServidorSoap s("T", 5, 0);
  s.muda_endereco(p.endereco);
  s.muda_path(p.path, p.forcado);
  s.muda_flags(p.flags);
  Porta porta(s, "TerminalDeConsulta", "TerminalDeConsulta", p.servico);
  // Twelve characters and CR LF, the 14 expected in Content-Length.
  const std::string envelope = "<e>corpo</e>\r\n";
  const std::string r = monta_requisicao_http(porta, p.acao, envelope);
  ::unsetenv("COMPUTERNAME");
  // The order of the headers is part of the check. One more CR LF follows the envelope, and the
  // length of 14 does not count it.
  const std::string esperado = std::string(p.primeira) + "\r\nSOAPAction: \"" + p.soapaction +
                               "\"\r\nContent-Type: text/xml; charset=utf-8\r\n"
                               "User-Agent: Velmora Rorud\r\n" +
                               p.linha_host +
                               "\r\nConnection: close\r\nContent-Length: 14\r\n\r\n"
                               "<e>corpo</e>\r\n\r\n";
  EXPECT_EQ(r, esperado);
}

INSTANTIATE_TEST_SUITE_P(Rows, Writer, ::testing::ValuesIn(kPedidos),
                         [](const auto& i) { return std::string(i.param.nome); });

TEST(WriterProxy, AuthorizationOnlyWithCredentialsAndAsPythonEncodesIt) {
  seam::set_gethostname(host_caixa);
  CServidorSoap s("T", 5, 0);
  s.muda_endereco("127.0.0.1:8080");
  s.muda_path("ws/", false);
  Porta porta(s, "TerminalDeConsulta", "TerminalDeConsulta");
  // No credentials are set yet, so the header has to be absent and not merely empty.
  EXPECT_EQ(monta_requisicao_http(porta, "#x", "").find("Proxy-Authorization"), std::string::npos);
  // More than one colon and an '@': the text is encoded whole, not split. It goes to the shell in
  // single quotes, so it must not contain one.
  const std::string credenciais = "caixa:s3nh@:com:dois-pontos";
  s.muda_autorizacao_proxy(credenciais);
  const std::string r = monta_requisicao_http(porta, "#x", "");
  // Cleared ahead of the assertion below, which could leave the test early.
  seam::set_gethostname(nullptr);
  // Python's base64 gives a result independent of the codec under test. print() ends its output
  // with a newline, so line ends are trimmed before comparing.
  std::string python = vorn::testing::command_output(
      "/usr/bin/python3 -c 'import base64,sys; "
      "print(base64.b64encode(sys.argv[1].encode()).decode())' '" +
      credenciais + "'");
  while (!python.empty() && (python.back() == '\n' || python.back() == '\r')) python.pop_back();
  // An empty result means the command gave nothing; stopping here keeps that apart from a wrong
  // encoding.
  ASSERT_FALSE(python.empty());
  // Searching for the header together with its neighbours also fixes its place, between the
  // request line and SOAPAction.
  EXPECT_NE(r.find(" HTTP/1.1\r\nProxy-Authorization: Basic " + python + "\r\nSOAPAction: "),
            std::string::npos)
      << r;
}

TEST_F(SocketCase, EnvelopeHasItsFiveNamespacesAndIsWellFormed) {
  CServidorSoap s("T", 5, 0);
  // The first name ends up in the ns namespace as urn:managernfpdv; the second, the port's, does
  // not appear in the envelope.
  Porta porta(s, "managernfpdv", "WSNfPDVPortType");
  CXml xml;
  // Both '<' and '&' need escaping in XML. The expected text below takes xml.texto() as it is, so
  // a missing escape would be noticed by xmllint.
  std::string v = "a<b&c";
  soap_trata_string(xml, "ns:x", v);
  const std::string e = monta_envelope(porta, xml.texto());
  EXPECT_EQ(e,
            "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:ns=\"urn:managernfpdv\">"
            "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">" +
                xml.texto() + "</SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n");
  ASSERT_TRUE(vorn::testing::write_file(path("env.xml"), e));
  // The file is given by its bare name, so the case's folder has to be the current one.
  EXPECT_EQ(vorn::testing::run_command("xmllint --noout env.xml 2>&1").status, 0);
}

// Element names match whole once a prefix such as ns: is set aside: senha, chave and ANovaSenha
// are masked, senhas and ASenha stay. An empty chave element has nothing to mask. The header name
// matches in either case; its scheme word is kept when credentials follow, but a value of one word
// is masked entirely.
TEST(DumpFilter, SecretsBecomeStarsElsewhereUnchanged) {
  const std::string in =
      "POST http://h:1/p HTTP/1.1\r\nProxy-Authorization: Basic dXNlcjpwYXNz\r\n"
      "proxy-authorization: Basic\r\nSOAPAction: \"urn:a#b\"\r\n\r\n"
      "<ns:ANovaSenha xsi:type=\"xsd:string\">nova&amp;1</ns:ANovaSenha><senha>velha</senha>"
      "<chave/><p:chave>k</p:chave><senhas>fica</senhas><ASenha>fica</ASenha>";
  EXPECT_EQ(filtra_dump(in),
            "POST http://h:1/p HTTP/1.1\r\nProxy-Authorization: Basic ***\r\n"
            "proxy-authorization: ***\r\nSOAPAction: \"urn:a#b\"\r\n\r\n"
            "<ns:ANovaSenha xsi:type=\"xsd:string\">***</ns:ANovaSenha><senha>***</senha>"
            "<chave/><p:chave>***</p:chave><senhas>fica</senhas><ASenha>fica</ASenha>");
}

// The layered configuration.
struct Camadas {
  const char* nome;
  std::vector<std::pair<const char*, const char*>> arquivos;
  // 0 for success, 34 without an address, 35 without a path.
  int resultado;
  // Stays empty when the reading fails, even if a layer supplied it: NoPath has endereco=a:1 and
  // still expects none.
  const char* endereco;
  const char* path;
  bool forcado;
  // The constructor's 5 unless a layer sets it. Negative values become 0 and those too large
  // become INT32_MAX.
  int32_t timeout;
  // An _or key sets bits and an _and key clears the bits it names. In OptionWords, opcoes 7
  // without 4 leaves 3; flags 6 with 1 added is 7, and without 2 it is 5.
  int32_t opcoes;
  uint32_t flags;
};

// Layers override key by key in the order 0000, 1200, 1299, 1206. In OverrideOrderAnyCase the
// address comes from 1206 (d:4), the time-out from 1299 (3) and the path from 1200 (p1), each from
// the last layer that names it.
const Camadas kCamadas[] = {
    {"OnlyTheGeneralLayer",
     {{"VMWS0000.CFG", "endereco=127.0.0.1:1\npath=ws/\n"}},
     0,
     "127.0.0.1:1",
     "ws/",
     false,
     5,
     0,
     0},
    {"OverrideOrderAnyCase",
     {{"VMWS0000.CFG", "endereco=a:1\npath=p0\ntimeout=1\n"},
      {"VMWS1200.CFG", "ENDERECO=b:2\nPath=p1\ntimeout=2\n"},
      {"VMWS1299.CFG", "Endereco=c:3\ntimeout=3\n"},
      {"VMWS1206.CFG", "eNdErEcO=d:4\n"}},
     0,
     "d:4",
     "p1",
     false,
     3,
     0,
     0},
    {"OptionWords",
     {{"VMWS0000.CFG",
       "endereco=a:1\npath=p\nopcoes=7\nopcoes_and=4\nflags=6\nflags_or=1\nflags_and=2\n"}},
     0,
     "a:1",
     "p",
     false,
     5,
     3,
     5},
    {"ForcedPathWins",
     {{"VMWS1206.CFG", "endereco=a:1\npath=p\npath_forcado=f/g\n"}},
     0,
     "a:1",
     "f/g",
     true,
     5,
     0,
     0},
    {"NegativeTimeoutIsZero",
     {{"VMWS0000.CFG", "endereco=a:1\npath=p\ntimeout=-3\n"}},
     0,
     "a:1",
     "p",
     false,
     0,
     0,
     0},
    {"HugeTimeoutSaturates",
     {{"VMWS0000.CFG", "endereco=a:1\npath=p\ntimeout=99999999999\n"}},
     0,
     "a:1",
     "p",
     false,
     INT32_MAX,
     0,
     0},
    {"NoAddress", {{"VMWS0000.CFG", "path=p\n"}}, 34, "", "", false, 5, 0, 0},
    {"NoPath", {{"VMWS0000.CFG", "endereco=a:1\n"}}, 35, "", "", false, 5, 0, 0},
    {"OtherPrefixIsNotRead",
     {{"VMAA0000.CFG", "endereco=a:1\npath=p\n"}},
     34,
     "",
     "",
     false,
     5,
     0,
     0},
};

class Layers : public SocketCase, public ::testing::WithParamInterface<Camadas> {};

TEST_P(Layers, FieldsFromTheFiles) {
  const Camadas& c = GetParam();
  for (const auto& [arquivo, texto] : c.arquivos) ASSERT_TRUE(layer(arquivo, texto));
  CServidorSoap s("OFFICELINK", 5, 0);
  // 12, 6 and 99 make up the layer names 1200, 1206 and 1299; the general layer 0000 is read
  // besides them.
  EXPECT_EQ(s.le_configuracao("VMWS", ".CFG", 12, 6, 99), c.resultado);
  EXPECT_EQ(s.endereco(), c.endereco);
  EXPECT_EQ(s.path(), c.path);
  EXPECT_EQ(s.path_forcado(), c.forcado);
  EXPECT_EQ(s.timeout(), c.timeout);
  EXPECT_EQ(s.opcoes(), c.opcoes);
  EXPECT_EQ(s.flags(), c.flags);
}

INSTANTIATE_TEST_SUITE_P(Rows, Layers, ::testing::ValuesIn(kCamadas),
                         [](const auto& i) { return std::string(i.param.nome); });

TEST_F(SocketCase, ConfigurationLinesUnderBitOne) {
  ASSERT_TRUE(layer("VMWS0000.CFG",
                    "endereco=127.0.0.1:9\nproxy=127.0.0.1:8\nautorizacao_proxy=u:segredo\n"
                    "path_forcado=f\ntimeout=7\nflags=1\n"));
  // Option 2 asks for the configuration lines, here from the constructor.
  CServidorSoap s("OFFICELINK", 5, 2);
  EXPECT_EQ(s.le_configuracao("VMWS", ".CFG", 12, 6, 99), 0);
  CServidorSoap sem("SEMPATH", 5, 0);
  // SEMPATH starts with options 0 and gets bit 2 from this layer. Its result line is expected all
  // the same, so the layers' options have to take effect before that line is written, even when
  // the reading fails.
  ASSERT_TRUE(layer("VMWS1300.CFG", "opcoes_or=2\n"));
  // Replaces the general layer with one that has no path; OFFICELINK has already read the earlier
  // text.
  ASSERT_TRUE(layer("VMWS0000.CFG", "endereco=127.0.0.1:9\n"));
  EXPECT_EQ(sem.le_configuracao("VMWS", ".CFG", 13, -1, 99), 35);
  const std::string log = lgsoap();
  EXPECT_NE(log.find("[OFFICELINK]CFG(\"VMWS\",\".CFG\",12,6,99)=0."), std::string::npos) << log;
  // Address, proxy and forced path, then the time-out, options and flags in force after the
  // layers. The proxy credentials must not show in any line, which the last check covers.
  EXPECT_NE(log.find("[OFFICELINK][127.0.0.1:9][127.0.0.1:8]+[f]7s;Opc=2;f=1."), std::string::npos)
      << log;
  EXPECT_NE(log.find("[SEMPATH]CFG(\"VMWS\",\".CFG\",13,-1,99)=35."), std::string::npos) << log;
  // A failed reading gets its result line but no line with the fields.
  EXPECT_EQ(log.find("[SEMPATH]["), std::string::npos) << log;
  EXPECT_EQ(log.find("segredo"), std::string::npos) << log;
}

TEST_F(SocketCase, NoDictionaryIs33AndNamesAreCut) {
  {
    // The allocation that fails is the one for the dictionary, the first in this block. Leaving
    // the block ends the failure, so the second object can read its layers.
    vorn::plat::testing::FailAllocation falha(1);
    CServidorSoap s(nullptr, 5, 0);
    EXPECT_EQ(s.le_configuracao("VMWS", ".CFG", 12, 6, 99), 33);
    // A null name is kept as an empty string.
    EXPECT_STREQ(s.nome(), "");
  }
  CServidorSoap longo("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 5, 0);
  // Of the 26 letters given, the first 20 are kept.
  EXPECT_STREQ(longo.nome(), "ABCDEFGHIJKLMNOPQRST");
  // A layer name beyond 100 bytes is skipped, not cut.
  const std::string prefixo(96, 'P');
  ASSERT_TRUE(layer(prefixo.substr(0, 90) + "0000.CFG", "endereco=a:1\npath=p\n"));
  // 96 letters, four digits and .CFG make 104 bytes, above the limit, so no layer is read and the
  // missing address gives 34.
  EXPECT_EQ(longo.le_configuracao(prefixo.c_str(), ".CFG", 1, 2, 3), 34);
}

}  // namespace socket_unit
