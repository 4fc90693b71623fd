/*
 * Carries one price query over SOAP: the request is written into a CXml, the port sends it, and
 * the reply is read from that same object. The order is therefore fixed, and a new CXml is needed
 * for each call.
 */
#include "vorn/terminaldeconsulta.hpp"

#include "vorn/soaprt/resposta.hpp"

namespace TerminalDeConsulta {

using vorn::soaprt::CXml;

void trata_buscarPrecoRequest(CXml& xml, buscarPrecoRequest& pedido) {
  xml.abre_tag("ns:buscarPreco");
  vorn::soaprt::soap_trata_string(xml, "_cod_loja", pedido._cod_loja);
  vorn::soaprt::soap_trata_string(xml, "_cod_mercadoria", pedido._cod_mercadoria);
  vorn::soaprt::soap_trata_string(xml, "_ip", pedido._ip);
  xml.fecha_tag("ns:buscarPreco");
}

void trata_buscarPrecoResponse(CXml& xml, buscarPrecoResponse& resposta) {
  vorn::soaprt::le_resposta_de_texto(xml, "ns:buscarPrecoResponse", "return", resposta._return);
}

void chama_buscarPreco(PortType& porta, buscarPrecoRequest& pedido, buscarPrecoResponse& resposta) {
  CXml xml;
  trata_buscarPrecoRequest(xml, pedido);
  porta.chama("#buscarPreco", xml);
  trata_buscarPrecoResponse(xml, resposta);
}

}  // namespace TerminalDeConsulta
