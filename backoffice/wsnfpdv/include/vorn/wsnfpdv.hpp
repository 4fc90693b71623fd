// The store's electronic-invoice (NF) service: its port type, the messages
// of its fourteen operations and one call helper per operation. Every
// document operation carries the host's document as text with the store and
// point-of-sale numbers, and answers a document as text.
#pragma once

#include <string>

#include "vorn/soaprt/soaprt.hpp"

namespace WSNfPDVPortType {

class PortType : public vorn::soaprt::CPortType {
 public:
  using CPortType::CPortType;
  const char* nmspace() const override { return "managernfpdv"; }
  const char* nome_porta() const override { return "WSNfPDVPortType"; }
  const char* path_servico() const override {
    return "/manager/web_services/ws_nf_pdv/server.php5";
  }
};

using vorn::soaprt::CXml;

// The thirteen document requests share their fields, in element order.
struct DocumentoNfRequest {
  std::string Axml_envio;
  int ACodLojaTrans = 0;
  int ACodPDVTrans = 0;
};
using validarClienteNfRequest = DocumentoNfRequest;
using calcularTotalOperacaoNfRequest = DocumentoNfRequest;
using efetivarNfRequest = DocumentoNfRequest;
using verificarStatusNfRequest = DocumentoNfRequest;
using pegarPDFDANfRequest = DocumentoNfRequest;
using pegarNumeroSerieRPSRequest = DocumentoNfRequest;
using pegarDadosOFFLineRequest = DocumentoNfRequest;
using subirXMLNotaRequest = DocumentoNfRequest;
using CancelarDocumentoNfRequest = DocumentoNfRequest;
using cancelarNfRequest = DocumentoNfRequest;
using PermissaoCancelamentoNfRequest = DocumentoNfRequest;
using extrairTributNfRequest = DocumentoNfRequest;
using tratarVersaoModuloRequest = DocumentoNfRequest;

struct preEfetivarNfRequest {
  int ACodLojaTrans = 0;
  int ACodPDVTrans = 0;
  std::string ANumNota;
  std::string ASerieNota;
  std::string ATipoNota;
  std::string AIdTemp;
  int ACodControle = 0;
  std::string Axml_envio;
};

// Every response: the `return` text.
struct DocumentoNfResponse {
  std::string _return;
};
using validarClienteNfResponse = DocumentoNfResponse;
using calcularTotalOperacaoNfResponse = DocumentoNfResponse;
using efetivarNfResponse = DocumentoNfResponse;
using verificarStatusNfResponse = DocumentoNfResponse;
using pegarPDFDANfResponse = DocumentoNfResponse;
using pegarNumeroSerieRPSResponse = DocumentoNfResponse;
using pegarDadosOFFLineResponse = DocumentoNfResponse;
using subirXMLNotaResponse = DocumentoNfResponse;
using CancelarDocumentoNfResponse = DocumentoNfResponse;
using cancelarNfResponse = DocumentoNfResponse;
using PermissaoCancelamentoNfResponse = DocumentoNfResponse;
using extrairTributNfResponse = DocumentoNfResponse;
using tratarVersaoModuloResponse = DocumentoNfResponse;
using preEfetivarNfResponse = DocumentoNfResponse;

#define VORN_WSNFPDV_OPERACOES(X) \
  X(validarClienteNf)             \
  X(calcularTotalOperacaoNf)      \
  X(efetivarNf)                   \
  X(verificarStatusNf)            \
  X(pegarPDFDANf)                 \
  X(pegarNumeroSerieRPS)          \
  X(pegarDadosOFFLine)            \
  X(subirXMLNota)                 \
  X(CancelarDocumentoNf)          \
  X(cancelarNf)                   \
  X(PermissaoCancelamentoNf)      \
  X(extrairTributNf)              \
  X(tratarVersaoModulo)           \
  X(preEfetivarNf)

// The call helpers release the request's Axml_envio once it is written.
#define VORN_WSNFPDV_DECLARA(Op)                         \
  void trata_##Op##Request(CXml& xml, Op##Request& p);   \
  void trata_##Op##Response(CXml& xml, Op##Response& r); \
  void chama_##Op(PortType& porta, Op##Request& p, Op##Response& r);
VORN_WSNFPDV_OPERACOES(VORN_WSNFPDV_DECLARA)
#undef VORN_WSNFPDV_DECLARA

}  // namespace WSNfPDVPortType
