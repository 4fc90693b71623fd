// The gift-card authoriser: its port type, the Autorizador messages and
// the call helper.
#pragma once

#include <string>

#include "vorn/soaprt/soaprt.hpp"

namespace giftcardPortType {

// Only the three service strings are overridden; construction is inherited, so a port is built
// with the arguments CPortType takes.
class PortType : public vorn::soaprt::CPortType {
 public:
  using CPortType::CPortType;
  const char* nmspace() const override { return "giftcard"; }
  const char* nome_porta() const override { return "giftcardPortType"; }
  const char* path_servico() const override { return "/manager/giftcard_autorizador.php5"; }
};

struct AutorizadorRequest {
  std::string strXML;
};

struct AutorizadorResponse {
  // The underscore is there because `return` is a C++ keyword; the element read is still named
  // plain "return".
  std::string _return;
};

void trata_AutorizadorRequest(vorn::soaprt::CXml& xml, AutorizadorRequest& pedido);
void trata_AutorizadorResponse(vorn::soaprt::CXml& xml, AutorizadorResponse& resposta);
void chama_Autorizador(PortType& porta, AutorizadorRequest& pedido, AutorizadorResponse& resposta);

}  // namespace giftcardPortType
