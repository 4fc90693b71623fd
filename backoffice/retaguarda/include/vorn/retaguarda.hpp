// The retaguarda service: a generic pass-through to the store's back-office
// system. Its port type, the acessaRetaguarda messages, the call helper,
// and the server selection some request records carry in themselves.
#pragma once

#include <cstdint>
#include <string>

#include "vorn/soaprt/soaprt.hpp"

namespace Retaguarda {

// No service path of its own: the configured path and the port name.
class PortType : public vorn::soaprt::CPortType {
 public:
  using CPortType::CPortType;
  const char* nmspace() const override { return "Retaguarda-Retaguarda"; }
  const char* nome_porta() const override { return "Retaguarda"; }
};

struct acessaRetaguardaRequest {
  int ACodLojaTrans = 0;
  int ACodPDVTrans = 0;
  int ACodLoja = 0;
  std::string entrada;
};

struct acessaRetaguardaResponse {
  std::string _return;
};

void trata_acessaRetaguardaRequest(vorn::soaprt::CXml& xml, acessaRetaguardaRequest& pedido);
void trata_acessaRetaguardaResponse(vorn::soaprt::CXml& xml, acessaRetaguardaResponse& resposta);
void chama_acessaRetaguarda(PortType& porta, acessaRetaguardaRequest& pedido,
                            acessaRetaguardaResponse& resposta);

// The layers a request text selects: "VRTG" (service 0, sub-operation 0),
// or "RT01" for a 'Z' record of type 01 with its service and, for services
// 1 and 2, its sub-operation and qualifier number. Each digit position
// counts its character's low four bits; a position at or past the end of
// the text counts 0, so a short record is never read past its end.
struct Selecao {
  const char* prefixo = "VRTG";
  int32_t servico = 0;
  int32_t sub_operacao = 0;
  int32_t qualificador = 0;
  // "%05d" of the qualifier number when above 0, else empty (none).
  std::string qualificador_texto() const;
};
Selecao le_registro_roteado(const char* entrada) noexcept;

}  // namespace Retaguarda
