/*
 * Sends one SAT document and reads back the text answer, using a single CXml for both directions.
 * The request's text is given up between writing and sending.
 */
#include "vorn/wssat.hpp"

#include "vorn/soaprt/resposta.hpp"

namespace WSSATPortType {

using vorn::soaprt::CXml;

void trata_metodoSatGenericoRequest(CXml& xml, metodoSatGenericoRequest& p) {
  xml.abre_tag("ns:metodoSatGenerico");
  vorn::soaprt::soap_trata_string(xml, "strXML", p.strXML);
  xml.fecha_tag("ns:metodoSatGenerico");
}

void trata_metodoSatGenericoResponse(CXml& xml, metodoSatGenericoResponse& r) {
  vorn::soaprt::le_resposta_de_texto(xml, "ns:metodoSatGenericoResponse", "return", r._return);
}

void chama_metodoSatGenerico(PortType& porta, metodoSatGenericoRequest& p,
                             metodoSatGenericoResponse& r) {
  CXml xml;
  trata_metodoSatGenericoRequest(xml, p);
  // Swapping with an empty string frees the buffer, which clear() need not do; it must follow the
  // writer, which still reads the text.
  std::string().swap(p.strXML);
  porta.chama("#metodoSatGenerico", xml);
  trata_metodoSatGenericoResponse(xml, r);
}

}  // namespace WSSATPortType
