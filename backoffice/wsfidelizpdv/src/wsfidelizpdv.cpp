/*
 * Carries one loyalty operation over SOAP: a request struct is written into a CXml, the port sends
 * it, and the answer's text is read back through that same CXml. The three steps must keep this
 * order, because the call sends what the writer produced and the reader needs the reply.
 */
#include "vorn/wsfidelizpdv.hpp"

#include "vorn/soaprt/resposta.hpp"

namespace WSFidelizPDVPortType {

using vorn::soaprt::CXml;

void trata_FidelizAcessoRequest(CXml& xml, FidelizAcessoRequest& pedido) {
  xml.abre_tag("ns:FidelizAcesso");
  vorn::soaprt::soap_trata_string(xml, "Axml_envio", pedido.Axml_envio);
  vorn::soaprt::soap_trata_int(xml, "ACodLojaTrans", pedido.ACodLojaTrans);
  vorn::soaprt::soap_trata_int(xml, "ACodPDVTrans", pedido.ACodPDVTrans);
  xml.fecha_tag("ns:FidelizAcesso");
}

void trata_FidelizAcessoResponse(CXml& xml, FidelizAcessoResponse& resposta) {
  vorn::soaprt::le_resposta_de_texto(xml, "ns:FidelizAcessoResponse", "return", resposta._return);
}

void chama_FidelizAcesso(PortType& porta, FidelizAcessoRequest& pedido,
                         FidelizAcessoResponse& resposta) {
  CXml xml;
  trata_FidelizAcessoRequest(xml, pedido);
  porta.chama("#FidelizAcesso", xml);
  trata_FidelizAcessoResponse(xml, resposta);
}

}  // namespace WSFidelizPDVPortType
