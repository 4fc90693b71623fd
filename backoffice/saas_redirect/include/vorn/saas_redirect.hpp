// The SaaS redirector's authentication service: its port type, the
// autenticarUsuario messages and the call helper.
#pragma once

#include <string>

#include "vorn/soaprt/soaprt.hpp"

namespace saas_redirectPortType {

class PortType : public vorn::soaprt::CPortType {
 public:
  using CPortType::CPortType;
  const char* nmspace() const override { return "saas_redirect"; }
  const char* nome_porta() const override { return "saas_redirectPortType"; }
  // Non-null, so it takes the place of the configured path followed by the port name.
  const char* path_servico() const override { return "/manager_saas/saas_redirect.php5"; }
};

struct autenticarUsuarioRequest {
  std::string chave;
  std::string senha;
  std::string nome_aplicacao;
  std::string identificador;
};

struct autenticarUsuarioResponse {
  // The element is named "return", a C++ keyword, hence the underscore.
  std::string _return;
};

void trata_autenticarUsuarioRequest(vorn::soaprt::CXml& xml, autenticarUsuarioRequest& pedido);
void trata_autenticarUsuarioResponse(vorn::soaprt::CXml& xml, autenticarUsuarioResponse& resposta);
// A failure in chama raises CVExcecao before the reply is read, so resposta then keeps its earlier
// content.
void chama_autenticarUsuario(PortType& porta, autenticarUsuarioRequest& pedido,
                             autenticarUsuarioResponse& resposta);

}  // namespace saas_redirectPortType
