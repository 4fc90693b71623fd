// The recipe service: its port type, the receita messages and the call
// helper.
#pragma once

#include <string>

#include "vorn/soaprt/soaprt.hpp"

namespace receitawsdlPortType {

class PortType : public vorn::soaprt::CPortType {
 public:
  using CPortType::CPortType;
  const char* nmspace() const override { return "receitawsdl"; }
  const char* nome_porta() const override { return "receitawsdlPortType"; }
};

struct receitaRequest {
  std::string mercadorias;
};

// The reply's text is its child "volta".
struct receitaResponse {
  std::string volta;
};

void trata_receitaRequest(vorn::soaprt::CXml& xml, receitaRequest& pedido);
void trata_receitaResponse(vorn::soaprt::CXml& xml, receitaResponse& resposta);
void chama_receita(PortType& porta, receitaRequest& pedido, receitaResponse& resposta);

}  // namespace receitawsdlPortType
