/*
 * Sends one text to the receita operation and reads one text back over a single CXml: the request
 * writer fills it, chama sends it and leaves it reading the reply, and the response reader
 * finishes.
 */
#include "vorn/receitawsdl.hpp"

#include "vorn/soaprt/resposta.hpp"

namespace receitawsdlPortType {

using vorn::soaprt::CXml;

void trata_receitaRequest(CXml& xml, receitaRequest& pedido) {
  xml.abre_tag("ns:receita");
  vorn::soaprt::soap_trata_string(xml, "mercadorias", pedido.mercadorias);
  xml.fecha_tag("ns:receita");
}

void trata_receitaResponse(CXml& xml, receitaResponse& resposta) {
  vorn::soaprt::le_resposta_de_texto(xml, "ns:receitaResponse", "volta", resposta.volta);
}

void chama_receita(PortType& porta, receitaRequest& pedido, receitaResponse& resposta) {
  CXml xml;
  trata_receitaRequest(xml, pedido);
  porta.chama("#receita", xml);
  trata_receitaResponse(xml, resposta);
}

}  // namespace receitawsdlPortType
