/*
 * Performs the message lookup as a single SOAP exchange. The call helper owns a CXml for the
 * length of the call: the request writer fills it, the port sends it, and the response reader
 * takes the text out of it into the caller's struct. The request keeps its document afterwards, so
 * it can be sent again.
 */
#include "vorn/wsmsgpdv.hpp"

#include "vorn/soaprt/resposta.hpp"

namespace WSMSGPDVPortType {

using vorn::soaprt::CXml;

void trata_buscarMensagemPDVRequest(CXml& xml, buscarMensagemPDVRequest& pedido) {
  xml.abre_tag("ns:buscarMensagemPDV");
  vorn::soaprt::soap_trata_string(xml, "Axml_envio", pedido.Axml_envio);
  vorn::soaprt::soap_trata_int(xml, "ACodLojaTrans", pedido.ACodLojaTrans);
  vorn::soaprt::soap_trata_int(xml, "ACodPDVTrans", pedido.ACodPDVTrans);
  xml.fecha_tag("ns:buscarMensagemPDV");
}

void trata_buscarMensagemPDVResponse(CXml& xml, buscarMensagemPDVResponse& resposta) {
  vorn::soaprt::le_resposta_de_texto(xml, "ns:buscarMensagemPDVResponse", "return",
                                     resposta._return);
}

void chama_buscarMensagemPDV(PortType& porta, buscarMensagemPDVRequest& pedido,
                             buscarMensagemPDVResponse& resposta) {
  CXml xml;
  trata_buscarMensagemPDVRequest(xml, pedido);
  porta.chama("#buscarMensagemPDV", xml);
  trata_buscarMensagemPDVResponse(xml, resposta);
}

}  // namespace WSMSGPDVPortType
