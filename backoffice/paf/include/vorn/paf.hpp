// The PAF service: stock files and tender reports the back-office server
// produces. Port type, messages, the five call helpers, the PIFPAF00.CFG
// reader and the conversion of period dates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vorn/soaprt/soaprt.hpp"

namespace Paf {

// No service path of its own: the configured path and the port name.
class PortType : public vorn::soaprt::CPortType {
 public:
  using CPortType::CPortType;
  const char* nmspace() const override { return "Paf-Paf"; }
  const char* nome_porta() const override { return "Paf"; }
};

struct geraArquivoDeEstoqueRequest {
  std::string path;
};
struct gera2ArquivoDeEstoqueRequest {
  std::string path;
  int loja = 0;
  int pdv = 0;
};
struct gera2Arquivo2DeEstoqueRequest {
  std::string path;
  int loja = 0;
  int pdv = 0;
};
struct geraRelatorioDeFinalizadorasRequest {
  std::string cnpj;
  int pdv = 0;
  int inicio = 0;
  int fim = 0;
};
struct gera2RelatorioDeFinalizadorasRequest {
  std::string cnpj;
  int pdv = 0;
  int inicio = 0;
  int fim = 0;
  int loja = 0;
};
// Both report forms: the text of the response's child "path".
struct geraRelatorioDeFinalizadorasResponse {
  std::string path;
};

void trata_geraArquivoDeEstoqueRequest(vorn::soaprt::CXml& xml, geraArquivoDeEstoqueRequest& p);
void trata_gera2ArquivoDeEstoqueRequest(vorn::soaprt::CXml& xml, gera2ArquivoDeEstoqueRequest& p);
void trata_gera2Arquivo2DeEstoqueRequest(vorn::soaprt::CXml& xml, gera2Arquivo2DeEstoqueRequest& p);
void trata_geraRelatorioDeFinalizadorasRequest(vorn::soaprt::CXml& xml,
                                               geraRelatorioDeFinalizadorasRequest& p);
void trata_gera2RelatorioDeFinalizadorasRequest(vorn::soaprt::CXml& xml,
                                                gera2RelatorioDeFinalizadorasRequest& p);
void trata_geraRelatorioDeFinalizadorasResponse(vorn::soaprt::CXml& xml, const char* elemento,
                                                geraRelatorioDeFinalizadorasResponse& r);

// The stock helpers pass over their response element with whatever it
// holds: the answer is not wanted, so any reply to a successful call does.
void chama_geraArquivoDeEstoque(PortType& porta, geraArquivoDeEstoqueRequest& pedido);
void chama_gera2ArquivoDeEstoque(PortType& porta, gera2ArquivoDeEstoqueRequest& pedido);
void chama_gera2Arquivo2DeEstoque(PortType& porta, gera2Arquivo2DeEstoqueRequest& pedido);
void chama_geraRelatorioDeFinalizadoras(PortType& porta,
                                        geraRelatorioDeFinalizadorasRequest& pedido,
                                        geraRelatorioDeFinalizadorasResponse& resposta);
void chama_gera2RelatorioDeFinalizadoras(PortType& porta,
                                         gera2RelatorioDeFinalizadorasRequest& pedido,
                                         geraRelatorioDeFinalizadorasResponse& resposta);

// PIFPAF00.CFG of the working folder, read at each call (keys without
// regard to case). A value counts by its leading decimal number; a missing
// file or key is 0. 0, or 33 when the dictionary cannot be made.
struct Formas {
  bool estoque_com_loja = false;
  bool finaliz_com_loja = false;
};
int le_pifpaf00(Formas& formas);

// A period date (DDMMYY, DDMMYYYY, DD/MM/YY, DD/MM/YYYY; years 00-20 are
// 20xx, 21-99 19xx) to the time of its local midnight, taken as standard
// time (as mktime with tm_isdst 0 under the process's zone; out-of-range
// days and months are carried over). Empty for a text of any other shape
// or a date the conversion refuses.
std::optional<int64_t> converte_data(const char* data);

}  // namespace Paf
