// The back office's SAT service: one operation carrying a SAT document as
// text and answering a document as text.
#pragma once

#include <string>

#include "vorn/soaprt/soaprt.hpp"

namespace WSSATPortType {

class PortType : public vorn::soaprt::CPortType {
 public:
  using CPortType::CPortType;
  const char* nmspace() const override { return "managerSAT"; }
  const char* nome_porta() const override { return "WSSATPortType"; }
  const char* path_servico() const override { return "/manager/web_services/ws_sat/server.php5"; }
};

struct metodoSatGenericoRequest {
  std::string strXML;
};

struct metodoSatGenericoResponse {
  std::string _return;
};

void trata_metodoSatGenericoRequest(vorn::soaprt::CXml& xml, metodoSatGenericoRequest& p);
void trata_metodoSatGenericoResponse(vorn::soaprt::CXml& xml, metodoSatGenericoResponse& r);
// Releases the request's strXML once it is written.
void chama_metodoSatGenerico(PortType& porta, metodoSatGenericoRequest& p,
                             metodoSatGenericoResponse& r);

}  // namespace WSSATPortType
