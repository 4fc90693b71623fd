/*
 * Exchanges three numbers and a text for one reply text over a single CXml and, apart from that
 * call, turns the fixed offsets of a request record into a server selection.
 */
#include "vorn/retaguarda.hpp"

#include <cstdio>
#include <cstring>

#include "vorn/soaprt/resposta.hpp"

namespace Retaguarda {

using vorn::soaprt::CXml;

void trata_acessaRetaguardaRequest(CXml& xml, acessaRetaguardaRequest& pedido) {
  xml.abre_tag("ns:acessaRetaguarda");
  vorn::soaprt::soap_trata_int(xml, "ACodLojaTrans", pedido.ACodLojaTrans);
  vorn::soaprt::soap_trata_int(xml, "ACodPDVTrans", pedido.ACodPDVTrans);
  vorn::soaprt::soap_trata_int(xml, "ACodLoja", pedido.ACodLoja);
  vorn::soaprt::soap_trata_string(xml, "entrada", pedido.entrada);
  xml.fecha_tag("ns:acessaRetaguarda");
}

void trata_acessaRetaguardaResponse(CXml& xml, acessaRetaguardaResponse& resposta) {
  vorn::soaprt::le_resposta_de_texto(xml, "ns:acessaRetaguardaResponse", "return",
                                     resposta._return);
}

void chama_acessaRetaguarda(PortType& porta, acessaRetaguardaRequest& pedido,
                            acessaRetaguardaResponse& resposta) {
  CXml xml;
  trata_acessaRetaguardaRequest(xml, pedido);
  porta.chama("#acessaRetaguarda", xml);
  trata_acessaRetaguardaResponse(xml, resposta);
}

std::string Selecao::qualificador_texto() const {
  if (qualificador <= 0) return {};
  char texto[16];
  // Five positions of at most 15 each reach 166665, so a decoded number can print six characters
  // and still fits the buffer.
  std::snprintf(texto, sizeof texto, "%05d", static_cast<int>(qualificador));
  return texto;
}

Selecao le_registro_roteado(const char* entrada) noexcept {
  Selecao s;
  if (!entrada) return s;
  // The farthest offset read is 187.
  const std::size_t tamanho = strnlen(entrada, 188);
  // Positions are weighted by ten even when one counts above 9: '?' (0x3F) counts 15, so "1?"
  // gives 10 + 15 = 25.
  auto numero = [&](std::size_t de, std::size_t digitos) {
    int32_t valor = 0;
    for (std::size_t i = de; i < de + digitos; ++i)
      valor = valor * 10 + (i < tamanho ? (static_cast<unsigned char>(entrada[i]) & 0x0F) : 0);
    return valor;
  };
  // The type is compared by value, so "0A" passes like "01"; an empty text fails on its
  // terminator.
  if (entrada[0] != 'Z' || numero(7, 2) != 1) return s;
  s.prefixo = "RT01";
  s.servico = numero(9, 2);
  // Other services keep both numbers at 0 even when the record has digits there.
  if (s.servico == 1 || s.servico == 2) {
    s.sub_operacao = numero(44, 3);
    s.qualificador = numero(183, 5);
  }
  return s;
}

}  // namespace Retaguarda
