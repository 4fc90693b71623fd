/*
 * Implements the SOAP calls of the fiscal service. Each call writes its request into a new CXml,
 * lets the port send it, and reads the reply from that same object. The five document operations
 * differ only in their name, so one macro generates them around a shared writer, while the process
 * lock is written out by hand because its fields and boolean reply differ.
 */
#include "vorn/wsarquivosfiscais.hpp"

#include <cstring>

#include "vorn/soaprt/resposta.hpp"

namespace wsArquivosFiscaisPortType {

namespace {

using vorn::soaprt::soap_trata_bool;
using vorn::soaprt::soap_trata_int;
using vorn::soaprt::soap_trata_string;

void escreve_documento(CXml& xml, const char* elemento, DocumentoPafRequest& p) {
  xml.abre_tag(elemento);
  soap_trata_string(xml, "xml_entrada", p.xml_entrada);
  soap_trata_int(xml, "loja", p.loja);
  soap_trata_int(xml, "pdv", p.pdv);
  soap_trata_string(xml, "sessao", p.sessao);
  xml.fecha_tag(elemento);
}

}  // namespace

// Generates the request writer, response reader and call helper of one operation, with the element
// names and action built from Op. Swapping with an empty string frees the document's buffer before
// the network call, since the CXml already holds the written text. A caller that wants to repeat
// the call must fill xml_entrada again.
#define VORN_DOCUMENTO(Op)                                                                      \
  void trata_##Op##Request(CXml& xml, Op##Request& p) { escreve_documento(xml, "ns:" #Op, p); } \
  void trata_##Op##Response(CXml& xml, Op##Response& r) {                                       \
    vorn::soaprt::le_resposta_de_texto(xml, "ns:" #Op "Response", "return", r._return);         \
  }                                                                                             \
  void chama_##Op(PortType& porta, Op##Request& p, Op##Response& r) {                           \
    CXml xml;                                                                                   \
    trata_##Op##Request(xml, p);                                                                \
    std::string().swap(p.xml_entrada);                                                          \
    porta.chama("#" #Op, xml);                                                                  \
    trata_##Op##Response(xml, r);                                                               \
  }
VORN_WSPAF_DOCUMENTOS(VORN_DOCUMENTO)
#undef VORN_DOCUMENTO

void trata_bloquearProcessoRequest(CXml& xml, bloquearProcessoRequest& p) {
  xml.abre_tag("ns:bloquearProcesso");
  soap_trata_int(xml, "forcar_ultimo", p.forcar_ultimo);
  soap_trata_int(xml, "bloquear", p.bloquear);
  soap_trata_string(xml, "data", p.data);
  soap_trata_int(xml, "loja", p.loja);
  soap_trata_int(xml, "pdv", p.pdv);
  soap_trata_string(xml, "sessao", p.sessao);
  xml.fecha_tag("ns:bloquearProcesso");
}

void trata_bloquearProcessoResponse(CXml& xml, unsigned char& r) {
  if (!xml.abre_tag("ns:bloquearProcessoResponse")) return;
  // le_tag returns false at a closing tag, which ends the loop at the end of the response. The
  // null name tells soap_trata_bool that the opening tag was just read here.
  while (xml.le_tag()) {
    if (std::strcmp(xml.nome_local(), "return") == 0) soap_trata_bool(xml, nullptr, r);
  }
}

void chama_bloquearProcesso(PortType& porta, bloquearProcessoRequest& p, unsigned char& r) {
  CXml xml;
  trata_bloquearProcessoRequest(xml, p);
  porta.chama("#bloquearProcesso", xml);
  trata_bloquearProcessoResponse(xml, r);
}

}  // namespace wsArquivosFiscaisPortType
