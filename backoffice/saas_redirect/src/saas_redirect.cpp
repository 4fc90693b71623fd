/*
 * Sends four texts to the autenticarUsuario operation and takes one text back, with one CXml
 * serving first as the request's writer and then as the reply's reader.
 */
#include "vorn/saas_redirect.hpp"

#include "vorn/soaprt/resposta.hpp"

namespace saas_redirectPortType {

using vorn::soaprt::CXml;
using vorn::soaprt::soap_trata_string;

void trata_autenticarUsuarioRequest(CXml& xml, autenticarUsuarioRequest& pedido) {
  xml.abre_tag("ns:autenticarUsuario");
  soap_trata_string(xml, "chave", pedido.chave);
  soap_trata_string(xml, "senha", pedido.senha);
  soap_trata_string(xml, "nome_aplicacao", pedido.nome_aplicacao);
  soap_trata_string(xml, "identificador", pedido.identificador);
  xml.fecha_tag("ns:autenticarUsuario");
}

void trata_autenticarUsuarioResponse(CXml& xml, autenticarUsuarioResponse& resposta) {
  vorn::soaprt::le_resposta_de_texto(xml, "ns:autenticarUsuarioResponse", "return",
                                     resposta._return);
}

void chama_autenticarUsuario(PortType& porta, autenticarUsuarioRequest& pedido,
                             autenticarUsuarioResponse& resposta) {
  CXml xml;
  trata_autenticarUsuarioRequest(xml, pedido);
  // Must stand between writer and reader: it sends what xml holds and leaves xml just inside the
  // reply's Body, where the response element is looked for.
  porta.chama("#autenticarUsuario", xml);
  trata_autenticarUsuarioResponse(xml, resposta);
}

}  // namespace saas_redirectPortType
