// The manager server's point-of-sale message port: its port type, the
// buscarMensagemPDV messages and the call helper.
#pragma once

#include <string>

#include "vorn/soaprt/soaprt.hpp"

namespace WSMSGPDVPortType {

// Gives the base port the namespace, name and path that identify this service; construction is
// left to the inherited constructors.
class PortType : public vorn::soaprt::CPortType {
 public:
  using CPortType::CPortType;
  const char* nmspace() const override { return "manager"; }
  const char* nome_porta() const override { return "WSMSGPDVPortType"; }
  const char* path_servico() const override { return "/manager/manager_webservices.php5"; }
};

// The two numbers start at 0, so a request the caller fills only in part never carries an
// indeterminate value.
struct buscarMensagemPDVRequest {
  std::string Axml_envio;
  int ACodLojaTrans = 0;
  int ACodPDVTrans = 0;
};

struct buscarMensagemPDVResponse {
  std::string _return;
};

void trata_buscarMensagemPDVRequest(vorn::soaprt::CXml& xml, buscarMensagemPDVRequest& pedido);
void trata_buscarMensagemPDVResponse(vorn::soaprt::CXml& xml, buscarMensagemPDVResponse& resposta);
// Runs the request writer, the port's call and the response reader in that order, over one CXml;
// the answer's text ends up in `resposta`.
void chama_buscarMensagemPDV(PortType& porta, buscarMensagemPDVRequest& pedido,
                             buscarMensagemPDVResponse& resposta);

}  // namespace WSMSGPDVPortType
