// The socket transport against real peers on 127.0.0.1: scripted replies no
// server sends on demand (Python), node-soap in its chunked and its
// Content-Length mode, spyne, tinyproxy with Basic credentials, and the
// failures of the connection and the server.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "socket_fixture.hpp"
#include "vorn/testing/peers.hpp"
#include "vorn/testing/tcp.hpp"

namespace socket_peer {

using namespace vorn::soaprt;
namespace seam = vorn::soaprt::testing;
using socket_test::envelope_preco;
using socket_test::SocketCase;
using vorn::testing::PythonPeer;

// Reads one request (headers and Content-Length bytes), answers the bytes
// given in hex as argv[1], waits argv[2] seconds, closes.
constexpr const char* kRespondeUmaVez = R"(
s = listen()
c, _ = s.accept()
data = b''
while b'\r\n\r\n' not in data:
    d = c.recv(65536)
    if not d:
        break
    data += d
head, _, body = data.partition(b'\r\n\r\n')
n = 0
for line in head.split(b'\r\n'):
    if line.lower().startswith(b'content-length:'):
        n = int(line.split(b':')[1])
while len(body) < n:
    d = c.recv(65536)
    if not d:
        break
    body += d
c.sendall(bytes.fromhex(sys.argv[1]))
time.sleep(float(sys.argv[2]))
c.close()
)";

// Two lowercase digits for each byte, the form bytes.fromhex() takes, so CR LF travels through the
// command line as 0d0a. The loop variable is unsigned char because a negative char would be
// widened with its sign and start with ff instead of giving its own two digits.
std::string hex(const std::string& s) {
  std::string out;
  char b[3];
  for (unsigned char ch : s) {
    std::snprintf(b, sizeof b, "%02x", ch);
    out += b;
  }
  return out;
}

// The length is counted from `corpo`, so a reply built here is complete; the rows about a wrong,
// missing or odd length write their headers by hand.
std::string com_tamanho(const std::string& corpo, const std::string& status = "200 OK") {
  return "HTTP/1.1 " + status +
         "\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(corpo.size()) +
         "\r\n\r\n" + corpo;
}

// Sends `corpo` as two chunks, 26 bytes and the remainder, then the closing 0 chunk. The caller
// supplies the size line of the first chunk, so it can be right (1a is 26 in hex) or false, while
// the second is computed. `corpo` needs at least 26 bytes: below that the subtraction wraps and
// substr(26) throws.
std::string em_chunks(const std::string& corpo, const std::string& primeira_linha) {
  return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + primeira_linha + "\r\n" +
         corpo.substr(0, 26) + "\r\n" +
         [&] {
           char b[16];
           std::snprintf(b, sizeof b, "%zx", corpo.size() - 26);
           return std::string(b);
         }() +
         "\r\n" + corpo.substr(26) + "\r\n0\r\n\r\n";
}

// Interim replies have no body and end at their own blank line, so the final reply simply follows
// in the same bytes.
std::string informativos(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "HTTP/1.1 100 Continue\r\n\r\n";
  return s;
}

// One row: what the peer sends and the code the lookup must end with. Code 0 also requires the
// price in kEnv to come back.
struct Resposta {
  const char* nome;
  std::string bytes;
  int codigo;
  double espera = 0;  // seconds the peer stays silent before closing
};

// A good answer, so a row that carries it and still fails does so through its status or its HTTP
// framing, not through the XML.
const std::string kEnv = envelope_preco("12,34");

// 31 stands for a refused status line, chunk size or run of informational replies, and for an
// empty body. 32 means no usable Content-Length in a reply without chunks; a lower-case name
// counts as none. 1 is a status other than 200, even around a good envelope, or a fault. 29 is a
// peer that closes early, 30 one that goes silent. The limits: 16 informational replies pass and
// 17 do not, and chunk size 80000000 is 2^31, one above INT32_MAX.
std::vector<Resposta> respostas() {
  return {
      {"ContinueThen200", informativos(1) + com_tamanho(kEnv), 0},
      {"SixteenInformational", informativos(16) + com_tamanho(kEnv), 0},
      {"SeventeenInformational", informativos(17) + com_tamanho(kEnv), 31},
      {"NotHttp", "HTPP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 31},
      {"Status500", com_tamanho(kEnv, "500 Internal Server Error"), 1},
      {"LengthZero", com_tamanho(""), 31},
      {"ChunkLower", em_chunks(kEnv, "1a"), 0},
      {"ChunkUpperWithExtension", em_chunks(kEnv, "1A;ext=1"), 0},
      {"ChunkNegative", em_chunks(kEnv, "-5"), 31},
      {"ChunkBeyondInt32", em_chunks(kEnv, "80000000"), 31},
      {"LowerCaseNames", "HTTP/1.1 200 OK\r\ncontent-length: 10\r\n\r\n0123456789", 32},
      {"NoLength", "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n" + kEnv, 32},
      {"LengthBeyondInt32", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n" + kEnv, 32},
      {"NegativeLength", "HTTP/1.1 200 OK\r\nContent-Length: -4\r\n\r\n" + kEnv, 32},
      {"XmlDeclaration", com_tamanho("<?xml version=\"1.0\" encoding=\"utf-8\"?>" + kEnv), 0},
      {"Status201", com_tamanho(kEnv, "201 Created"), 1},
      {"Status204", "HTTP/1.1 204 No Content\r\n\r\n", 1},
      {"BodyCutShort",
       "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kEnv.size() + 40) + "\r\n\r\n" + kEnv,
       29},
      {"SilenceAfterHeaders",
       "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kEnv.size()) + "\r\n\r\n", 30, 4},
      {"FaultFirst",
       com_tamanho(
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>x</faultcode></SOAP-ENV:Fault>"
           "</SOAP-ENV:Body></SOAP-ENV:Envelope>"),
       1},
  };
}

class Replies : public SocketCase, public ::testing::WithParamInterface<Resposta> {};

TEST_P(Replies, EndInTheirCodes) {
  const Resposta& r = GetParam();
  // The script accepts one connection and ends, so each row starts a peer of its own.
  PythonPeer peer(kRespondeUmaVez, {hex(r.bytes), std::to_string(r.espera)}, 30);
  ASSERT_TRUE(peer.ok());
  // The 2-s time-out is shorter than the 4 s of SilenceAfterHeaders: the deadline passes while the
  // connection is still open, which gives 30. If the peer closed first, the row would end in 29
  // like BodyCutShort.
  const auto c = consulta_em("127.0.0.1:" + std::to_string(peer.port()), 2);
  EXPECT_EQ(c.codigo, r.codigo);
  if (r.codigo == 0) {
    EXPECT_EQ(c.retorno, "12,34");
  }
}

INSTANTIATE_TEST_SUITE_P(Python, Replies, ::testing::ValuesIn(respostas()),
                         [](const auto& i) { return std::string(i.param.nome); });

TEST_F(SocketCase, DumpsAndLinesUnderTheServersName) {
  // Status 500 ends the lookup in 1 although an envelope follows. The password element in front of
  // it is there to be searched for in the log: its first four bytes, "da r", would show as
  // 64612072 in a hex dump.
  const std::string bytes =
      com_tamanho("<senha>da resposta</senha>" + kEnv, "500 Internal Server Error");
  PythonPeer peer(kRespondeUmaVez, {hex(bytes), "0.5"}, 30);
  ASSERT_TRUE(peer.ok());
  // Options 1 | 4 ask for both kinds of output: in the proxy case bit 1 alone gives the statusHttp
  // line and bit 4 alone the dump of the request.
  const auto c = consulta(
      [&](CServidorSoap& s) {
        s.muda_endereco("127.0.0.1:" + std::to_string(peer.port()));
        s.muda_path("ws/", false);
      },
      3, 1 | 4);
  EXPECT_EQ(c.codigo, 1);
  const std::string log = lgsoap();
  EXPECT_NE(log.find("[PRECO]statusHttp=500."), std::string::npos) << log;
  EXPECT_NE(log.find("[PRECO]Tx"), std::string::npos) << log;
  EXPECT_NE(log.find("[PRECO]Rx"), std::string::npos) << log;
  EXPECT_NE(log.find("[PRECO]Resto"), std::string::npos) << log;
  EXPECT_NE(log.find("[Excecao]PortType(88):1[servidor SOAP retornou falha]."), std::string::npos)
      << log;
  // The rest is a hex dump: the masked text, not the reply's own.
  EXPECT_EQ(log.find(hex("da resposta").substr(0, 8)), std::string::npos) << log;

  // The first peer has used up its one connection. lgsoap() returns the whole case, so the lines
  // of the failed lookup are still in it here.
  PythonPeer ok(kRespondeUmaVez, {hex(com_tamanho(kEnv)), "0"}, 30);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(consulta_em("127.0.0.1:" + std::to_string(ok.port()), 3, 1).codigo, 0);
  EXPECT_NE(lgsoap().find("[PRECO]submete():OK."), std::string::npos);
}

TEST_F(SocketCase, ConnectingByNumberByNameAndWithoutPort) {
  // One peer for each lookup that is to connect, since a peer answers once.
  PythonPeer a(kRespondeUmaVez, {hex(com_tamanho(kEnv)), "0"}, 30);
  PythonPeer b(kRespondeUmaVez, {hex(com_tamanho(kEnv)), "0"}, 30);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(consulta_em("127.0.0.1:" + std::to_string(a.port())).codigo, 0);
  EXPECT_EQ(consulta_em("localhost:" + std::to_string(b.port())).codigo, 0);
  // Without a colon there is no port, and none is assumed: the lookup ends in 10.
  EXPECT_EQ(consulta_em("localhost").codigo, 10);
}

// node-soap, chunked (its own way) and with a Content-Length.
class NodeModes : public SocketCase, public ::testing::WithParamInterface<bool> {};

// The same three lookups run against both framings; the HTTP/1.0 one is the only step whose code
// depends on the parameter.
TEST_P(NodeModes, PriceLookupAndBigReturn) {
  const bool com_length = GetParam();
  vorn::testing::BackofficePeer peer(dir(), 0, com_length);
  ASSERT_TRUE(peer.ok());
  ASSERT_TRUE(peer.script(R"({"buscarPreco": [{"reply": {"return": "R$ 9,99"}}]})"));
  auto c = consulta_em(peer.address());
  EXPECT_EQ(c.codigo, 0);
  EXPECT_EQ(c.retorno, "R$ 9,99");
  const auto journal = peer.journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_NE(journal[0].find("\"path\":\"/ws/TerminalDeConsulta\""), std::string::npos)
      << journal[0];
  // The header value carries its own quotes, and the JSON of the journal escapes them, hence the
  // backslashes inside the search text.
  EXPECT_NE(journal[0].find("\"soapaction\":\"\\\"urn:TerminalDeConsulta#buscarPreco\\\"\""),
            std::string::npos)
      << journal[0];
  EXPECT_NE(journal[0].find("\"version\":\"1.1\""), std::string::npos) << journal[0];

  // HTTP/1.0: node answers without chunks and closes; only a length reads.
  c = consulta_em(peer.address(), 3, 0, kFlagHttp10);
  // Without a length or chunks, only the closing marks the end of the body. The transport refuses
  // that with 32, as in the NoLength row.
  EXPECT_EQ(c.codigo, com_length ? 0 : 32);
  // The newest entry is the last one, so this looks at the HTTP/1.0 request and not at the first
  // lookup.
  EXPECT_NE(peer.journal().back().find("\"version\":\"1.0\""), std::string::npos);

  // 1 << 20 is 1,048,576 bytes. The return has to be put together from its pieces without losing
  // or adding a byte, and the lookup gets 10 s for it.
  const std::string mib(1 << 20, 'x');
  ASSERT_TRUE(peer.script("{\"buscarPreco\": [{\"reply\": {\"return\": \"" + mib + "\"}}]}"));
  c = consulta_em(peer.address(), 10);
  EXPECT_EQ(c.codigo, 0);
  EXPECT_EQ(c.retorno.size(), mib.size());
  EXPECT_EQ(c.retorno, mib);
}

INSTANTIATE_TEST_SUITE_P(Node, NodeModes, ::testing::Values(false, true),
                         [](const auto& i) { return i.param ? "ContentLength" : "Chunked"; });

TEST_F(SocketCase, SpyneAnswersTheLookup) {
  vorn::testing::BackofficeSpynePeer spyne(dir());
  ASSERT_TRUE(spyne.ok());
  const auto c = consulta_em(spyne.address());
  // Nothing is scripted for this peer, so the code is checked and the price is not.
  EXPECT_EQ(c.codigo, 0);
}

TEST_F(SocketCase, ThroughTinyproxyWithBasicCredentials) {
  vorn::testing::BackofficePeer peer(dir());
  vorn::testing::TinyproxyPeer proxy(dir());
  ASSERT_TRUE(peer.ok() && proxy.ok());
  ASSERT_TRUE(peer.script(R"({"buscarPreco": [{"reply": {"return": "via proxy"}}]})"));
  auto sem = consulta(
      [&](CServidorSoap& s) {
        s.muda_endereco(peer.address());
        s.muda_path("ws/", false);
        s.muda_proxy(proxy.address());
      },
      5, 1);
  // tinyproxy answers 407 and resets the connection (it never reads the
  // body): the 407 already received is read before the reset.
  EXPECT_EQ(sem.codigo, 1);
  EXPECT_NE(lgsoap().find("[PRECO]statusHttp=407."), std::string::npos) << lgsoap();
  // The refused request must not have reached the server behind the proxy.
  EXPECT_TRUE(peer.journal().empty());

  // Option bit 4 is set for this lookup because the masked header is looked for in its request
  // dump.
  auto com = consulta(
      [&](CServidorSoap& s) {
        s.muda_endereco(peer.address());
        s.muda_path("ws/", false);
        s.muda_proxy(proxy.address());
        s.muda_autorizacao_proxy(proxy.credentials());
      },
      5, 4);
  EXPECT_EQ(com.codigo, 0);
  EXPECT_EQ(com.retorno, "via proxy");
  // One entry after two lookups: the authorized one. The size is asserted because the entry is
  // read next.
  ASSERT_EQ(peer.journal().size(), 1u);
  EXPECT_NE(peer.journal()[0].find("\"path\":\"/ws/TerminalDeConsulta\""), std::string::npos);
  const std::string log = lgsoap();
  EXPECT_NE(log.find("Proxy-Authorization: Basic ***"), std::string::npos) << log;
  EXPECT_EQ(log.find(proxy.password()), std::string::npos);
  // Base64 is trivially decoded, so the encoded credentials have to be missing from the log just
  // like the plain password.
  std::string b64;
  CCodecBase64().codifica(b64, proxy.credentials());
  EXPECT_EQ(log.find(b64), std::string::npos);
}

}  // namespace socket_peer
