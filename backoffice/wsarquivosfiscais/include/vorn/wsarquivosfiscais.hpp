// The back office's PAF fiscal-file service: its port type, the messages of
// its five document operations and of the fiscal-process lock, and one call
// helper per operation.
#pragma once

#include <string>

#include "vorn/soaprt/soaprt.hpp"

namespace wsArquivosFiscaisPortType {

class PortType : public vorn::soaprt::CPortType {
 public:
  using CPortType::CPortType;
  const char* nmspace() const override { return "manager"; }
  const char* nome_porta() const override { return "wsArquivosFiscaisPortType"; }
  const char* path_servico() const override {
    return "/manager/web_services/ws_mov_fiscal/server.php5";
  }
};

using vorn::soaprt::CXml;

// The five document requests share their fields, in element order.
struct DocumentoPafRequest {
  std::string xml_entrada;
  int loja = 0;
  int pdv = 0;
  std::string sessao;
};
using gravarRegistroFiscalRequest = DocumentoPafRequest;
using gerarArquivoFiscalRequest = DocumentoPafRequest;
using verificarGeracaoArquivoRequest = DocumentoPafRequest;
using retornarArquivoFiscalRequest = DocumentoPafRequest;
using buscarUltimaReducaoRequest = DocumentoPafRequest;

struct DocumentoPafResponse {
  std::string _return;
};
using gravarRegistroFiscalResponse = DocumentoPafResponse;
using gerarArquivoFiscalResponse = DocumentoPafResponse;
using verificarGeracaoArquivoResponse = DocumentoPafResponse;
using retornarArquivoFiscalResponse = DocumentoPafResponse;
using buscarUltimaReducaoResponse = DocumentoPafResponse;

struct bloquearProcessoRequest {
  int forcar_ultimo = 0;
  int bloquear = 0;
  std::string data;
  int loja = 0;
  int pdv = 0;
  std::string sessao;
};

#define VORN_WSPAF_DOCUMENTOS(X) \
  X(gravarRegistroFiscal)        \
  X(gerarArquivoFiscal)          \
  X(verificarGeracaoArquivo)     \
  X(retornarArquivoFiscal)       \
  X(buscarUltimaReducao)

// The document helpers release the request's xml_entrada once it is
// written.
#define VORN_WSPAF_DECLARA(Op)                           \
  void trata_##Op##Request(CXml& xml, Op##Request& p);   \
  void trata_##Op##Response(CXml& xml, Op##Response& r); \
  void chama_##Op(PortType& porta, Op##Request& p, Op##Response& r);
VORN_WSPAF_DOCUMENTOS(VORN_WSPAF_DECLARA)
#undef VORN_WSPAF_DECLARA

void trata_bloquearProcessoRequest(CXml& xml, bloquearProcessoRequest& p);
// The boolean `return`: "true" 1, "false" 0, absent leaves the byte; any
// other text raises CVExcecao 22.
void trata_bloquearProcessoResponse(CXml& xml, unsigned char& r);
void chama_bloquearProcesso(PortType& porta, bloquearProcessoRequest& p, unsigned char& r);

}  // namespace wsArquivosFiscaisPortType
