/*
 * Turns the invoice operations into SOAP exchanges, generating most of the functions with macros.
 * One template runs each call: write the request, drop the caller's copy of the document, send,
 * read the answer. Thirteen operations share one request writer and preEfetivarNf has its own,
 * while the response readers come from the header's operation list.
 */
#include "vorn/wsnfpdv.hpp"

#include "vorn/soaprt/resposta.hpp"

namespace WSNfPDVPortType {

namespace {

using vorn::soaprt::soap_trata_int;
using vorn::soaprt::soap_trata_string;

// Opens and closes the same `elemento` around the three fields, so the operation's name is all
// that varies between the document requests.
void escreve_documento(CXml& xml, const char* elemento, DocumentoNfRequest& p) {
  xml.abre_tag(elemento);
  soap_trata_string(xml, "Axml_envio", p.Axml_envio);
  soap_trata_int(xml, "ACodLojaTrans", p.ACodLojaTrans);
  soap_trata_int(xml, "ACodPDVTrans", p.ACodPDVTrans);
  xml.fecha_tag(elemento);
}

// The writer and reader come in as function pointers, from which both message types are deduced;
// that lets preEfetivarNf use the same path with its different request struct. Once the call
// returns, or fails, `pedido.Axml_envio` is already empty, so a caller that wants to repeat the
// call must fill it again.
template <class Pedido, class Resposta>
void chama(PortType& porta, const char* acao, void (*pedido_)(CXml&, Pedido&), Pedido& pedido,
           void (*resposta_)(CXml&, Resposta&), Resposta& resposta) {
  CXml xml;
  pedido_(xml, pedido);
  // The document is in the request's text now: a large one is not kept
  // twice through the call.
  std::string().swap(pedido.Axml_envio);
  porta.chama(acao, xml);
  resposta_(xml, resposta);
}

}  // namespace

// Here the store and point-of-sale numbers come first and the document last, the reverse of the
// shared layout, so escreve_documento cannot serve this request.
void trata_preEfetivarNfRequest(CXml& xml, preEfetivarNfRequest& p) {
  xml.abre_tag("ns:preEfetivarNf");
  soap_trata_int(xml, "ACodLojaTrans", p.ACodLojaTrans);
  soap_trata_int(xml, "ACodPDVTrans", p.ACodPDVTrans);
  soap_trata_string(xml, "ANumNota", p.ANumNota);
  soap_trata_string(xml, "ASerieNota", p.ASerieNota);
  soap_trata_string(xml, "ATipoNota", p.ATipoNota);
  soap_trata_string(xml, "AIdTemp", p.AIdTemp);
  soap_trata_int(xml, "ACodControle", p.ACodControle);
  soap_trata_string(xml, "Axml_envio", p.Axml_envio);
  xml.fecha_tag("ns:preEfetivarNf");
}

// The name is pasted into the function and quoted into the element: efetivarNf gives
// trata_efetivarNfRequest writing "ns:efetivarNf".
#define VORN_PEDIDO(Op) \
  void trata_##Op##Request(CXml& xml, Op##Request& p) { escreve_documento(xml, "ns:" #Op, p); }
// preEfetivarNf is absent because its writer is defined by hand above. An operation added to the
// header's list gets its response reader from that list, but needs its own request writer and
// VORN_CHAMA line.
VORN_PEDIDO(validarClienteNf)
VORN_PEDIDO(calcularTotalOperacaoNf)
VORN_PEDIDO(efetivarNf)
VORN_PEDIDO(verificarStatusNf)
VORN_PEDIDO(pegarPDFDANf)
VORN_PEDIDO(pegarNumeroSerieRPS)
VORN_PEDIDO(pegarDadosOFFLine)
VORN_PEDIDO(subirXMLNota)
VORN_PEDIDO(CancelarDocumentoNf)
VORN_PEDIDO(cancelarNf)
VORN_PEDIDO(PermissaoCancelamentoNf)
VORN_PEDIDO(extrairTributNf)
VORN_PEDIDO(tratarVersaoModulo)
#undef VORN_PEDIDO

#define VORN_RESPOSTA(Op)                                                               \
  void trata_##Op##Response(CXml& xml, Op##Response& r) {                               \
    vorn::soaprt::le_resposta_de_texto(xml, "ns:" #Op "Response", "return", r._return); \
  }
VORN_WSNFPDV_OPERACOES(VORN_RESPOSTA)
#undef VORN_RESPOSTA

// Three actions are the manager's (urn:manager#...); the others are sent
// under the service's own namespace.
#define VORN_CHAMA(Op, Acao)                                               \
  void chama_##Op(PortType& porta, Op##Request& p, Op##Response& r) {      \
    chama(porta, Acao, &trata_##Op##Request, p, &trata_##Op##Response, r); \
  }
VORN_CHAMA(validarClienteNf, "#validarClienteNf")
VORN_CHAMA(calcularTotalOperacaoNf, "#calcularTotalOperacaoNf")
VORN_CHAMA(efetivarNf, "manager#efetivarNf")
VORN_CHAMA(verificarStatusNf, "manager#verificarStatusNf")
VORN_CHAMA(pegarPDFDANf, "#pegarPDFDANf")
VORN_CHAMA(pegarNumeroSerieRPS, "#pegarNumeroSerieRPS")
VORN_CHAMA(pegarDadosOFFLine, "#pegarDadosOFFLine")
VORN_CHAMA(subirXMLNota, "#subirXMLNota")
VORN_CHAMA(CancelarDocumentoNf, "#CancelarDocumentoNf")
VORN_CHAMA(cancelarNf, "#cancelarNf")
VORN_CHAMA(PermissaoCancelamentoNf, "#PermissaoCancelamentoNf")
VORN_CHAMA(extrairTributNf, "#extrairTributNf")
VORN_CHAMA(tratarVersaoModulo, "#tratarVersaoModulo")
VORN_CHAMA(preEfetivarNf, "manager#preEfetivarNf")
#undef VORN_CHAMA

}  // namespace WSNfPDVPortType
