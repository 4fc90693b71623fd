// The price service of the back-office server (TerminalDeConsulta): its
// port type, the buscarPreco messages and the call helper.
#pragma once

#include <string>

#include "vorn/soaprt/soaprt.hpp"

namespace TerminalDeConsulta {

class PortType : public vorn::soaprt::CPortType {
 public:
  using CPortType::CPortType;
  const char* nmspace() const override { return "TerminalDeConsulta"; }
  const char* nome_porta() const override { return "TerminalDeConsulta"; }
};

struct buscarPrecoRequest {
  std::string _cod_loja;
  std::string _cod_mercadoria;
  std::string _ip;
};

struct buscarPrecoResponse {
  std::string _return;
};

void trata_buscarPrecoRequest(vorn::soaprt::CXml& xml, buscarPrecoRequest& pedido);
void trata_buscarPrecoResponse(vorn::soaprt::CXml& xml, buscarPrecoResponse& resposta);
// Writes the request, calls, reads the response; failures raise CVExcecao.
void chama_buscarPreco(PortType& porta, buscarPrecoRequest& pedido, buscarPrecoResponse& resposta);

}  // namespace TerminalDeConsulta
