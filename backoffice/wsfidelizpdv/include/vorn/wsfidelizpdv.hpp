// The loyalty service: its port type on the back-office server, the
// FidelizAcesso messages and call helper, and the pieces of the direct
// route to a loyalty web service that this library talks to itself.
#pragma once

#include <string>

#include "vorn/httpclient.h"
#include "vorn/soaprt/soaprt.hpp"
#include "vorn/xmlwrap.h"

namespace WSFidelizPDVPortType {

class PortType : public vorn::soaprt::CPortType {
 public:
  using CPortType::CPortType;
  const char* nmspace() const override { return "nsfideliz"; }
  const char* nome_porta() const override { return "WSFidelizPDVPortType"; }
  const char* path_servico() const override { return "/manager/web_services/fideliz/server.php5"; }
};

struct FidelizAcessoRequest {
  std::string Axml_envio;
  int ACodLojaTrans = 0;
  int ACodPDVTrans = 0;
};

struct FidelizAcessoResponse {
  std::string _return;
};

void trata_FidelizAcessoRequest(vorn::soaprt::CXml& xml, FidelizAcessoRequest& pedido);
void trata_FidelizAcessoResponse(vorn::soaprt::CXml& xml, FidelizAcessoResponse& resposta);
void chama_FidelizAcesso(PortType& porta, FidelizAcessoRequest& pedido,
                         FidelizAcessoResponse& resposta);

}  // namespace WSFidelizPDVPortType

namespace wsfidelizpdv {

// The direct route's action, service path and port name.
inline constexpr const char* kAcaoDireta = "urn:nsfideliz/FidelizAcesso";
inline constexpr const char* kPathDireto = "/awws/nsfideliz.awws";
inline constexpr const char* kPortaDireta = "WSFIDELIZPDV_WEB";

// HTTP version, header lines and default URL of a context that holds the
// route's settings. The path: "/" + path_forcado; else "/" + path_base
// (leading slashes dropped) + the service path from its second '/'; else
// "/" + port name + service path.
void prepara_http_fideliz(HTTPCLIENT* contexto, const char* acao, const char* path_servico,
                          const char* porta);
// The request body: the serialised document as CDATA and the two numbers.
// Each "]]>" of the document ends one section and starts the next, so the
// server reads the document whole.
std::string corpo_fideliz(const std::string& documento, int loja, int pdv);
// The reply envelope read into *saida (emptied first): 0; 53 the reply is
// not XML; 54 its root has no child "Body"; 55 "Body" has no direct child
// "FidelizAcessoResult"; 50 that child is empty; 57 its text is not XML.
int le_resposta_fideliz(XMLWRAP** saida, const char* resposta);

}  // namespace wsfidelizpdv
