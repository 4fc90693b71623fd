// The direct route: a document-style envelope this library writes itself,
// posted over an HTTP client context, and the reply envelope read back.
#include <cstring>
#include <memory>
#include <string>

#include "vorn/dynstr.h"
#include "vorn/wsfidelizpdv.hpp"

namespace wsfidelizpdv {
namespace {

struct LiberaDynstr {
  void operator()(DYNSTR* d) const noexcept { DYNSTR_destroi(d); }
};
using Dynstr = std::unique_ptr<DYNSTR, LiberaDynstr>;

// A handle that is discarded when it goes.
struct Temporario {
  // Holds a handle for the length of a scope. Copying is disabled because two owners would discard
  // the same handle twice.
  XMLWRAP* h = nullptr;
  Temporario() { XMLWRAP_inicializa(&h); }
  ~Temporario() { XMLWRAP_descarta(&h); }
  Temporario(const Temporario&) = delete;
  Temporario& operator=(const Temporario&) = delete;
};

// Building a std::string from a null pointer is undefined, so null settings are turned into empty
// text first.
const char* ou_vazio(const char* s) { return s ? s : ""; }

}  // namespace

void prepara_http_fideliz(HTTPCLIENT* contexto, const char* acao, const char* path_servico,
                          const char* porta) {
  HTTPCLIENT_guarda_http_version(contexto,
                                 (HTTPCLIENT_flags_gerais(contexto) & 0x01) ? "1.0" : "1.1");
  const std::string soap_action = std::string("SOAPAction: \"") + ou_vazio(acao) + "\"";
  HTTPCLIENT_guarda_http_header(contexto, soap_action.c_str());
  HTTPCLIENT_guarda_http_header(contexto, "Content-Type: text/xml; charset=utf-8");
  HTTPCLIENT_guarda_http_header(contexto, "Connection: close");

  const std::string servico = ou_vazio(path_servico);
  std::string path;
  const char* base = HTTPCLIENT_cfg_le_token(contexto, "path_base");
  if (HTTPCLIENT_usando_path_forcado(contexto)) {
    path = std::string("/") + ou_vazio(HTTPCLIENT_pega_path(contexto));
  } else if (base && *base) {
    while (*base == '/') ++base;
    // The search starts at 1 to pass over the leading slash. With the service path
    // "/awws/nsfideliz.awws" and the base "/loja", the second slash is at 5 and the result is
    // "/loja/nsfideliz.awws". Without a second slash the base stands alone.
    const std::size_t segunda = servico.find('/', 1);
    path = std::string("/") + base + (segunda == std::string::npos ? "" : servico.substr(segunda));
  } else {
    path = std::string("/") + ou_vazio(porta) + servico;
  }
  const std::string url = std::string(ou_vazio(HTTPCLIENT_prefixo_protocolo(contexto))) + "//" +
                          ou_vazio(HTTPCLIENT_le_endereco(contexto)) + path;
  HTTPCLIENT_guarda_default_url(contexto, url.c_str());
}

std::string corpo_fideliz(const std::string& documento, int loja, int pdv) {
  std::string corpo =
      "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "><soapenv:Header/><soapenv:Body><sAxml_envio><![CDATA[";
  // This only avoids repeated growth. Each split below adds 12 characters more than the estimate
  // counts.
  corpo.reserve(corpo.size() + documento.size() + 200);
  // "]]>" would end the section early.
  std::size_t de = 0;
  // Copies the document piece by piece, cutting inside each "]]>". For "a]]>b" the first section
  // holds "a]]" and the next ">b", which a parser joins back into the original text.
  for (std::size_t fim; (fim = documento.find("]]>", de)) != std::string::npos; de = fim + 3) {
    corpo.append(documento, de, fim - de);
    corpo += "]]]]><![CDATA[>";
  }
  corpo.append(documento, de, std::string::npos);
  corpo += "]]></sAxml_envio><nACodLojaTrans>" + std::to_string(loja) +
           "</nACodLojaTrans><nACodPDVTrans>" + std::to_string(pdv) +
           "</nACodPDVTrans></soapenv:Body></soapenv:Envelope>";
  return corpo;
}

// Parses twice: first the envelope, to reach the result element, then that element's text, which
// is itself an XML document and ends up in *saida. The position moves down step by step, so Body
// must be found before its child is looked for.
int le_resposta_fideliz(XMLWRAP** saida, const char* resposta) {
  XMLWRAP_inicializa(saida);
  Temporario envelope;
  if (!resposta || XMLWRAP_carrega_string(&envelope.h, resposta) != 0) return 53;
  if (XMLWRAP_posiciona_em_tag(&envelope.h, 0, -1, "Body") != 0) return 54;
  if (XMLWRAP_posiciona_em_tag(&envelope.h, 1, 0, "FidelizAcessoResult") != 0) return 55;
  DYNSTR* bruto = nullptr;
  if (XMLWRAP_extrai_DYNSTR_de_tag(&envelope.h, 0, "FidelizAcessoResult", &bruto, nullptr) != 0)
    return 55;
  // From here on the extracted text is released on every return, so it must stay in scope until
  // the second parse is done.
  const Dynstr texto(bruto);
  const char* documento = texto ? DYNSTR_str(texto.get()) : nullptr;
  if (!documento || !*documento) return 50;
  if (!saida || XMLWRAP_carrega_string(saida, documento) != 0) return 57;
  return 0;
}

}  // namespace wsfidelizpdv
