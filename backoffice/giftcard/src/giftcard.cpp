/*
 * Carries one Autorizador exchange: the request is written into a CXml, the port sends it, and the
 * reply text is read back from that same object.
 */
#include "vorn/giftcard.hpp"

#include "vorn/soaprt/resposta.hpp"

namespace giftcardPortType {

using vorn::soaprt::CXml;

void trata_AutorizadorRequest(CXml& xml, AutorizadorRequest& pedido) {
  xml.abre_tag("ns:Autorizador");
  vorn::soaprt::soap_trata_string(xml, "strXML", pedido.strXML);
  xml.fecha_tag("ns:Autorizador");
}

void trata_AutorizadorResponse(CXml& xml, AutorizadorResponse& resposta) {
  vorn::soaprt::le_resposta_de_texto(xml, "ns:AutorizadorResponse", "return", resposta._return);
}

void chama_Autorizador(PortType& porta, AutorizadorRequest& pedido, AutorizadorResponse& resposta) {
  CXml xml;
  trata_AutorizadorRequest(xml, pedido);
  // If this throws, the reader below never runs and resposta keeps its earlier contents.
  porta.chama("#Autorizador", xml);
  trata_AutorizadorResponse(xml, resposta);
}

}  // namespace giftcardPortType
