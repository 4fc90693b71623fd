/*
 * Carries a SOAP call over a plain socket. The XML text is wrapped in an envelope, then in an HTTP
 * POST, and sent on a socket opened for that one exchange; the reply's headers decide whether the
 * body is read by length or in chunks. The body is loaded back into the same XML object, left
 * positioned inside the SOAP Body. When dumps are on, traffic is logged through a filter that
 * masks passwords and proxy credentials in a copy. Protocol errors, statuses other than 200 and
 * SOAP Faults raise exceptions.
 */
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "origens.hpp"
#include "vorn/plat/boundary.hpp"
#include "vorn/soaprt/socket_testing.hpp"
#include "vorn/webmasked.hpp"
#include "vorn/wslogchan.h"

namespace vorn::soaprt {
namespace {

using namespace origem_socket;

std::atomic<testing::NomeDoComputador> g_gethostname{nullptr};

int nome_do_computador(char* nome, std::size_t tamanho) {
  const testing::NomeDoComputador f = g_gethostname.load();
  return f ? f(nome, tamanho) : ::gethostname(nome, tamanho);
}

const CServidorSoap& servidor_de(const CPortType& porta) { return porta.servidor(); }

bool dumps(const CServidorSoap& s) { return (s.opcoes() & kOpcaoDumps) != 0; }

void dump_texto(const CServidorSoap& s, const char* legenda, std::string_view texto) {
  const std::string limpo = filtra_dump(texto);
  WSLOGCHAN_txt_dump(s.nome(), legenda, limpo.data(), static_cast<int>(limpo.size()));
}

bool comeca(const std::string& texto, const char* prefixo) {
  return texto.compare(0, std::strlen(prefixo), prefixo) == 0;
}

// The leading number of `texto` in `base` as strtol reads it, refused (false)
// when negative or beyond int32; no digits read as 0.
bool numero_inicial(const char* texto, int base, int32_t* valor) {
  // strtol32 is used only to find where the number ends; parse_i32 then applies the range to that
  // part alone. "12;x" is checked as "12".
  const char* fim = texto;
  vorn::plat::strtol32(texto, &fim, base);
  if (fim == texto) {
    *valor = 0;
    return true;
  }
  const std::string digitos(texto, static_cast<std::size_t>(fim - texto));
  return vorn::plat::parse_i32(digitos.c_str(), 0, INT32_MAX, valor, base);
}

bool nome_xml(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

// <senha>x</senha>, <ns:ANovaSenha xsi:type="xsd:string">x</ns:ANovaSenha>:
// the element's text becomes "***".
void mascara_elementos(std::string& s) {
  for (std::size_t lt = s.find('<'); lt != std::string::npos; lt = s.find('<', lt + 1)) {
    std::size_t inicio = lt + 1;
    std::size_t fim = inicio;
    while (fim < s.size() && (nome_xml(s[fim]) || s[fim] == ':')) ++fim;
    // The last colon at or before the end of the name may belong to earlier text, hence the bounds
    // test. In "<ns:senha>" the name spans 1 to 9 and the colon is at 3, leaving "senha". A
    // closing tag gives an empty name, since '/' stops the scan.
    const std::size_t dois_pontos = s.rfind(':', fim);
    if (dois_pontos != std::string::npos && dois_pontos >= inicio && dois_pontos < fim)
      inicio = dois_pontos + 1;
    const std::string_view nome(s.data() + inicio, fim - inicio);
    bool mascarado = false;
    for (const char* m : vorn::web::kMaskedElements) mascarado = mascarado || nome == m;
    if (!mascarado) continue;
    const std::size_t gt = s.find('>', fim);
    if (gt == std::string::npos) return;
    // "<senha/>" has no text to hide; inserting "***" would put it outside the element.
    if (s[gt - 1] == '/') continue;
    const std::size_t proximo = s.find('<', gt + 1);
    // A text cut before its closing tag is masked to the end.
    const std::size_t ate = proximo == std::string::npos ? s.size() : proximo;
    s.replace(gt + 1, ate - gt - 1, "***");
  }
}

// "Proxy-Authorization: Basic x" keeps its scheme: "Proxy-Authorization: Basic ***".
void mascara_autorizacao(std::string& s) {
  static constexpr char kNome[] = "proxy-authorization:";
  std::size_t linha = 0;
  while (linha < s.size()) {
    std::size_t fim = s.find('\n', linha);
    if (fim == std::string::npos) fim = s.size();
    if (vorn::plat::starts_with_nocase(s.c_str() + linha, kNome)) {
      std::size_t v = linha + sizeof kNome - 1;
      std::size_t ate = fim;
      // Keeps the carriage return out of the masked value, so the line end survives.
      if (ate > v && s[ate - 1] == '\r') --ate;
      while (v < ate && s[v] == ' ') ++v;
      const std::size_t esquema = v;
      while (v < ate && s[v] != ' ') ++v;
      while (v < ate && s[v] == ' ') ++v;
      // For "Proxy-Authorization: abc" the scan takes "abc" as the scheme and reaches the end, so
      // it goes back and masks "abc" itself.
      if (v == ate) v = esquema;  // no scheme word: all of it goes
      s.replace(v, ate - v, "***");
      // The replacement changed the length, so the old line end no longer holds.
      fim = s.find('\n', v);
      if (fim == std::string::npos) fim = s.size();
    }
    linha = fim + 1;
  }
}

}  // namespace

namespace testing {
void set_gethostname(NomeDoComputador f) noexcept { g_gethostname.store(f); }
}  // namespace testing

// Works on a copy, so what is sent or parsed keeps its real values.
std::string filtra_dump(std::string_view texto) {
  std::string s(texto);
  mascara_autorizacao(s);
  mascara_elementos(s);
  return s;
}

std::string monta_envelope(const CPortType& porta, const std::string& corpo) {
  static constexpr char kEnc[] = "http://schemas.xmlsoap.org/soap/encoding/";
  std::string e;
  e.reserve(corpo.size() + 512);
  e += "<SOAP-ENV:Envelope";
  e += " xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"";
  e += " xmlns:SOAP-ENC=\"";
  e += kEnc;
  e += "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
  e += " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"";
  e += " xmlns:ns=\"urn:";
  // Without a namespace the prefix is still declared, as "urn:" alone.
  if (const char* ns = porta.nmspace()) e += ns;
  e += "\"><SOAP-ENV:Body SOAP-ENV:encodingStyle=\"";
  e += kEnc;
  e += "\">";
  e += corpo;
  // This line end is part of the envelope and so counts in Content-Length.
  e += "</SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n";
  return e;
}

std::string monta_requisicao_http(const CPortType& porta, const char* acao,
                                  const std::string& envelope) {
  const CServidorSoap& s = servidor_de(porta);
  std::string r;
  r.reserve(envelope.size() + 512);
  r += "POST http://";
  r += s.endereco();
  // A forced path wins over the service's own. The service path is added as it stands, so it must
  // bring its leading slash. Otherwise path and port name are joined: "soap/" and "Conta" give
  // "/soap/Conta".
  if (s.path_forcado()) {
    r += '/';
    r += s.path();
  } else if (const char* servico = porta.path_servico()) {
    r += servico;
  } else {
    r += '/';
    r += s.path();
    if (const char* p = porta.nome_porta()) r += p;
  }
  r += (s.flags() & kFlagHttp10) ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n";
  if (!s.autorizacao_proxy().empty()) {
    std::string b64;
    CCodecBase64().codifica(b64, s.autorizacao_proxy());
    r += "Proxy-Authorization: Basic ";
    r += b64;
    r += "\r\n";
  }
  const char* a = acao ? acao : "";
  r += "SOAPAction: \"urn:";
  // An action that starts with '#' is completed with the namespace: "banco" and "#Saldo" give
  // "urn:banco#Saldo". Others follow "urn:" directly.
  if (a[0] == '#') {
    if (const char* ns = porta.nmspace()) r += ns;
  }
  r += a;
  r += "\"\r\nContent-Type: text/xml; charset=utf-8\r\nUser-Agent: Velmora Rorud\r\n";
  // gethostname may leave a cut name unterminated, so it is offered 31 bytes and the last one
  // stays for the terminator.
  char nome[32] = {};
  std::string host;
  if (nome_do_computador(nome, sizeof nome - 1) == 0 && nome[0]) {
    nome[31] = '\0';
    host = nome;
  } else if (const char* env = std::getenv("COMPUTERNAME"); env && *env) {
    host = env;
  } else {
    // HTTP/1.1 requires a Host line: the server's own host:port stands in.
    host = s.endereco();
  }
  if (!host.empty()) {
    r += "Host: ";
    r += host;
    r += "\r\n";
  }
  r += "Connection: close\r\nContent-Length: ";
  r += std::to_string(envelope.size());
  r += "\r\n\r\n";
  r += envelope;
  r += "\r\n";
  return r;
}

// Logs what is left of a refused reply just before the caller throws. With dumps off nothing is
// read.
void despeja_resto(const CPortType& porta, CSoquete& soquete) {
  const CServidorSoap& s = servidor_de(porta);
  if (!dumps(s)) return;
  std::string resto;
  soquete.le_resto(resto);
  const std::string limpo = filtra_dump(resto);
  WSLOGCHAN_dump(s.nome(), "Resto", limpo.data(), static_cast<int>(limpo.size()));
}

// Returns the body length, 0 included, or -1 for a chunked reply with no usable length. Every
// other outcome throws.
int le_cabecalho_http(const CPortType& porta, CSoquete& soquete) {
  const CServidorSoap& s = servidor_de(porta);
  int32_t comprimento = -1;
  int32_t status = -1;
  bool chunked = false;
  int informativos = 0;
  for (;;) {
    std::string linha;
    soquete.le_linha(linha, s.timeout());
    if (dumps(s) && !linha.empty()) dump_texto(s, "Rx", linha);
    if (!comeca(linha, "HTTP"))
      throw CVExcecao(31, "servidor SOAP desobedeceu protocolo", kPortType, kProtocolo);
    const std::size_t branco = linha.find(' ');
    // In "HTTP/1.1 200 OK" the space is at 8 and 200 is read after it. A line with no space counts
    // as status 0 and ends up as a failure.
    status = branco == std::string::npos ? 0 : vorn::plat::strtol32(linha.c_str() + branco + 1);
    for (;;) {
      linha.clear();
      // The configured timeout covers the wait for the status line; header lines get a fixed limit
      // of 5. The empty line that ends the headers also ends this loop.
      soquete.le_linha(linha, 5);
      if (linha.empty()) break;
      if (dumps(s)) dump_texto(s, "Rx", linha);
      // The offsets 16 and 19 below are the lengths of the two header prefixes and must change
      // with them.
      if (comeca(linha, "Content-Length: ")) {
        int32_t n = 0;
        // Negative or beyond int32: as if there were none.
        if (numero_inicial(linha.c_str() + 16, 10, &n)) comprimento = n;
      } else if (comeca(linha, "Transfer-Encoding: ") &&
                 linha.find("chunked", 19) != std::string::npos) {
        chunked = true;
      }
    }
    // A 1xx reply is only interim, so another status line is expected after it. Sixteen are
    // accepted; the seventeenth throws, which keeps a server from holding the loop forever.
    if (status < 100 || status > 199) break;
    if (++informativos > 16)
      throw CVExcecao(31, "servidor SOAP desobedeceu protocolo", kPortType, kInformativos);
  }
  if (status == 200) {
    if (comprimento >= 0 || chunked) return comprimento;
    despeja_resto(porta, soquete);
    throw CVExcecao(32, "resposta com especifica\xE7\xE3o de tamanho invalida", kPortType,
                    kTamanho);
  }
  if (s.opcoes() & kOpcaoLinhas)
    _WSLOGCHAN_print(s.nome(), "statusHttp=%d.", static_cast<int>(status));
  despeja_resto(porta, soquete);
  throw CVExcecao(1, "servidor SOAP retornou falha", kPortType, kStatus);
}

// Each chunk is a hexadecimal size line, the data and a line end: "1A" announces 26 bytes, and an
// extension after ';' is ignored. Chunks are gathered in saida until a size of 0.
void le_corpo_chunked(CSoquete& soquete, std::string& saida, int32_t segundos) {
  for (;;) {
    std::string linha;
    soquete.le_linha(linha, segundos);
    int32_t n = 0;
    if (!numero_inicial(linha.c_str(), 16, &n))
      throw CVExcecao(31, "servidor SOAP desobedeceu protocolo", kPortType, kChunk);
    if (n == 0) return;
    soquete.le_bloco(saida, n, segundos);
    std::string resto;
    // Consumes the line end after the data. Left there, it would be read as the next size line,
    // count as 0 and end the body early.
    soquete.le_linha(resto, segundos);
  }
}

std::string troca_http(const CPortType& porta, const std::string& requisicao) {
  const CServidorSoap& s = servidor_de(porta);
  if (dumps(s)) dump_texto(s, "Tx", requisicao);
  CSoquete soquete;
  // With a proxy only the connection target changes; the request line names the server's full
  // address either way.
  soquete.conecta_url(s.proxy().empty() ? s.endereco().c_str() : s.proxy().c_str());
  soquete.envia(requisicao.data(), static_cast<int>(requisicao.size()), s.timeout());
  const int n = le_cabecalho_http(porta, soquete);
  std::string corpo;
  if (n >= 0) soquete.le_bloco(corpo, n, s.timeout());
  else le_corpo_chunked(soquete, corpo, s.timeout());
  if (dumps(s)) dump_texto(s, "Rx", corpo);
  // Drops the XML declaration up to the second '<'. If there is none, the body becomes empty.
  if (corpo.compare(0, 6, "<?xml ") == 0) {
    const std::size_t lt = corpo.find('<', 1);
    corpo.erase(0, lt == std::string::npos ? corpo.size() : lt);
  }
  return corpo;
}

void CPortType::chama(const char* acao, CXml& xml) {
  const CServidorSoap& s = servidor();
  const std::string envelope = monta_envelope(*this, xml.texto());
  const std::string requisicao = monta_requisicao_http(*this, acao, envelope);
  const std::string corpo = troca_http(*this, requisicao);
  xml.carrega(corpo);
  // Ends only when the Body is opened or abre_tag throws.
  while (!xml.abre_tag("SOAP-ENV:Body")) {}
  const std::size_t dentro = xml.posicao();
  if (xml.abre_tag("SOAP-ENV:Fault"))
    throw CVExcecao(1, "servidor SOAP retornou falha", kPortType, kFalhaSoap);
  // The Fault test may have moved the position; the caller must start at the first element of the
  // Body.
  xml.reposiciona(dentro);
  if (s.opcoes() & kOpcaoLinhas) _WSLOGCHAN_print(s.nome(), "submete():OK.");
}

}  // namespace vorn::soaprt
