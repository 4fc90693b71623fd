// The manager service: its port type, the messages of the operations the
// station uses, and one call helper per operation.
#pragma once

#include <string>

#include "vorn/soaprt/soaprt.hpp"

namespace managerPortType {

// The call helpers below take this type rather than CPortType, so a port made for another service
// does not compile as their argument.
class PortType : public vorn::soaprt::CPortType {
 public:
  using CPortType::CPortType;
  const char* nmspace() const override { return "manager"; }
  const char* nome_porta() const override { return "managerPortType"; }
  // One path serves every operation declared here; the action string and the root element tell the
  // operations apart.
  const char* path_servico() const override { return "/manager/manager_webservices.php5"; }
};

using vorn::soaprt::CXml;

// Fields in element order.
struct NotificaCargaPDVRequest {
  // Numbers start at 0 and strings empty. The writer hands each member to its soap_trata helper
  // without a check, so a member the caller forgot to set raises no error here.
  int ACodLoja = 0;
  int ANumPDV = 0;
  std::string ASequencia;
  int ADtaUnixProcessamento = 0;
  // These two numbers end every request struct in this header and are written last, in this order.
  // Nothing copies ACodLoja or ANumPDV into them, so the caller fills both pairs.
  int ACodLojaTrans = 0;
  int ACodPDVTrans = 0;
};
struct validarCargaPDVRequest {
  int ACodLoja = 0;
  int ANumPDV = 0;
  // Two sequences, where NotificaCargaPDVRequest carries one. Both are strings, so assigning them
  // the wrong way round still compiles.
  std::string ASequencia841;
  std::string ASequencia842;
  int ACodLojaTrans = 0;
  int ACodPDVTrans = 0;
};
struct ConsultaLoginRequest {
  int ACodLoja = 0;
  // Held as text, so a code such as "007" keeps the leading zeros that an int would drop.
  std::string ACodFuncionario;
  int ATipoLogin = 0;
  int ANumPDV = 0;
  int ACodLojaTrans = 0;
  int ACodPDVTrans = 0;
};
struct TrocaSenhaRequest {
  int ACodLoja = 0;
  std::string ACodFuncionario;
  std::string ANovaSenha;
  int ACodLojaTrans = 0;
  int ACodPDVTrans = 0;
};
struct AvisoPDVRequest {
  int ACodLoja = 0;
  int ANumPDV = 0;
  int AAviso = 0;
  // Text here, while the AValor of PremiacaoRequest is a double: the shared name does not mean a
  // shared type.
  std::string AValor;
  int ACodLojaTrans = 0;
  int ACodPDVTrans = 0;
};
struct AtualizaDadosPDVRequest {
  // A whole document held as one string. No ACodLoja or ANumPDV goes beside it, only the trailing
  // pair.
  std::string AXML;
  int ACodLojaTrans = 0;
  int ACodPDVTrans = 0;
};
struct AtualizaMovimentoRequest {
  // Same layout as AtualizaDadosPDVRequest, but the element name differs and the answer is text
  // instead of a boolean.
  std::string AXMLMovimento;
  int ACodLojaTrans = 0;
  int ACodPDVTrans = 0;
};
struct GravaBinarioMovimentoRequest {
  std::string APK;
  int ACodLoja = 0;
  int ANumPDV = 0;
  std::string AData;
  std::string AFlg37;
  std::string APKInicial;
  std::string ADados;
  // Comes after ADados here but straight after AData in RecuperaCupomRequest, so member order has
  // to be checked for each operation.
  int ACOO = 0;
  int ACodLojaTrans = 0;
  int ACodPDVTrans = 0;
};
struct RecuperaCupomRequest {
  int ACodLoja = 0;
  int ANumPDV = 0;
  std::string AData;
  int ACOO = 0;
  int ACodLojaTrans = 0;
  int ACodPDVTrans = 0;
};

// Vouchers: the first forms carry the code, the second a document.
struct ConsultaValeTrocaRequest {
  // CancelaEmpenhoValeTrocaRequest is this same type, so the compiler cannot tell a query from a
  // cancellation; the function that is called decides.
  int ACodLoja = 0;
  std::string ACodValeTroca;
  int ACodLojaTrans = 0;
  int ACodPDVTrans = 0;
};
using CancelaEmpenhoValeTrocaRequest = ConsultaValeTrocaRequest;
// A struct of its own because ANumPDV and ACodLojaReceptora stand between the voucher code and the
// trailing pair.
struct EmpenhaValeTrocaRequest {
  int ACodLoja = 0;
  std::string ACodValeTroca;
  int ANumPDV = 0;
  int ACodLojaReceptora = 0;
  int ACodLojaTrans = 0;
  int ACodPDVTrans = 0;
};
// One type behind three operations: the root element chosen by the writer names the operation, so
// a member added here reaches all three.
struct Consulta2ValeTrocaRequest {
  std::string Axml_envio;
  int ACodLojaTrans = 0;
  int ACodPDVTrans = 0;
};
using Empenha2ValeTrocaRequest = Consulta2ValeTrocaRequest;
using Cancela2EmpenhoValeTrocaRequest = Consulta2ValeTrocaRequest;
// Laid out like ConsultaValeTrocaRequest, but the code member has another name, so an alias would
// not do.
struct ConsultaVasilhameRequest {
  int ACodLoja = 0;
  std::string ACodVasilhame;
  int ACodLojaTrans = 0;
  int ACodPDVTrans = 0;
};

// Store number fifth, not first: a positional initialiser that begins with the store, as for
// ConsultaPedidoRequest, would put it in AValor. AValor is the only floating-point member among
// these requests.
struct PremiacaoRequest {
  double AValor = 0;
  int ATipoVenda = 0;
  int ANumPDV = 0;
  int ANumCupom = 0;
  int ACodLoja = 0;
  std::string AClienteVenda;
  int ACodLojaTrans = 0;
  int ACodPDVTrans = 0;
};

// Orders and tabs: the tab operations send the tab number in ACodPedido.
struct ConsultaPedidoRequest {
  // Shared with the three tab requests through the aliases below; a new member would have to be
  // added to trata_pedido and would then go out in all four.
  int ACodLoja = 0;
  std::string ACodPedido;
  int ACodLojaTrans = 0;
  int ACodPDVTrans = 0;
};
using ConsultaComandaRequest = ConsultaPedidoRequest;
using bloquearComandaRequest = ConsultaPedidoRequest;
using desbloquearComandaRequest = ConsultaPedidoRequest;
struct ConsultaPedidoExternoRequest {
  int ACodLoja = 0;
  std::string ACodPedido;
  // The one member that sets this apart from ConsultaPedidoRequest; it is written between
  // ACodPedido and the trailing pair.
  int ATipoPedido = 0;
  int ACodLojaTrans = 0;
  int ACodPDVTrans = 0;
};
struct SolicitaRegistroPorChaveRequest {
  // Sent ahead of ACodLoja, so the store is the second element of this message.
  int ACodArquivo = 0;
  int ACodLoja = 0;
  std::string AChave;
  int ACodLojaTrans = 0;
  int ACodPDVTrans = 0;
};

// The text responses: the `return` text.
struct NotificaCargaPDVResponse {
  std::string _return;
};
struct validarCargaPDVResponse {
  std::string _return;
};
struct ConsultaLoginResponse {
  std::string _return;
};
struct TrocaSenhaResponse {
  std::string _return;
};
struct AvisoPDVResponse {
  std::string _return;
};
struct AtualizaMovimentoResponse {
  std::string _return;
};
struct RecuperaCupomResponse {
  std::string _return;
};
struct ConsultaPedidoResponse {
  // The aliases below are all this one type, so a response object can be reused between those
  // operations without a conversion.
  std::string _return;
};
using ConsultaComandaResponse = ConsultaPedidoResponse;
using bloquearComandaResponse = ConsultaPedidoResponse;
using desbloquearComandaResponse = ConsultaPedidoResponse;
using ConsultaPedidoExternoResponse = ConsultaPedidoResponse;
using SolicitaRegistroPorChaveResponse = ConsultaPedidoResponse;
using ConsultaValeTrocaResponse = ConsultaPedidoResponse;
using EmpenhaValeTrocaResponse = ConsultaPedidoResponse;
using CancelaEmpenhoValeTrocaResponse = ConsultaPedidoResponse;
using Consulta2ValeTrocaResponse = ConsultaPedidoResponse;
using Empenha2ValeTrocaResponse = ConsultaPedidoResponse;
using Cancela2EmpenhoValeTrocaResponse = ConsultaPedidoResponse;
using ConsultaVasilhameResponse = ConsultaPedidoResponse;
using PremiacaoResponse = ConsultaPedidoResponse;

// Each writer adds one `ns:` element to the caller's document, with its children in struct order.
// The writers for orders, tabs, vouchers, Premiacao and SolicitaRegistroPorChave are not declared
// here; callers reach them through their chama_ functions.
void trata_NotificaCargaPDVRequest(CXml& xml, NotificaCargaPDVRequest& p);
void trata_validarCargaPDVRequest(CXml& xml, validarCargaPDVRequest& p);
void trata_ConsultaLoginRequest(CXml& xml, ConsultaLoginRequest& p);
void trata_TrocaSenhaRequest(CXml& xml, TrocaSenhaRequest& p);
void trata_AvisoPDVRequest(CXml& xml, AvisoPDVRequest& p);
void trata_AtualizaDadosPDVRequest(CXml& xml, AtualizaDadosPDVRequest& p);
void trata_AtualizaMovimentoRequest(CXml& xml, AtualizaMovimentoRequest& p);
void trata_GravaBinarioMovimentoRequest(CXml& xml, GravaBinarioMovimentoRequest& p);
void trata_RecuperaCupomRequest(CXml& xml, RecuperaCupomRequest& p);

// These read from the CXml that the port's chama has been given, so they are of use only after the
// call.
void trata_NotificaCargaPDVResponse(CXml& xml, NotificaCargaPDVResponse& r);
void trata_validarCargaPDVResponse(CXml& xml, validarCargaPDVResponse& r);
void trata_ConsultaLoginResponse(CXml& xml, ConsultaLoginResponse& r);
void trata_TrocaSenhaResponse(CXml& xml, TrocaSenhaResponse& r);
void trata_AvisoPDVResponse(CXml& xml, AvisoPDVResponse& r);
void trata_AtualizaMovimentoResponse(CXml& xml, AtualizaMovimentoResponse& r);
void trata_RecuperaCupomResponse(CXml& xml, RecuperaCupomResponse& r);
// The two boolean responses: "true" 1, "false" 0, absent leaves the byte.
void trata_AtualizaDadosPDVResponse(CXml& xml, unsigned char& r);
// Give the byte a value before the call: one preset to 2 and still 2 afterwards means no answer
// was read, which a preset 0 could not show.
void trata_GravaBinarioMovimentoResponse(CXml& xml, unsigned char& r);

// Each helper uses a CXml of its own, so no document carries over between calls. They return void:
// the response argument holds the answer and no status comes with it.
void chama_NotificaCargaPDV(PortType& porta, NotificaCargaPDVRequest& p,
                            NotificaCargaPDVResponse& r);
void chama_validarCargaPDV(PortType& porta, validarCargaPDVRequest& p, validarCargaPDVResponse& r);
void chama_ConsultaLogin(PortType& porta, ConsultaLoginRequest& p, ConsultaLoginResponse& r);
void chama_TrocaSenha(PortType& porta, TrocaSenhaRequest& p, TrocaSenhaResponse& r);
void chama_AvisoPDV(PortType& porta, AvisoPDVRequest& p, AvisoPDVResponse& r);
void chama_AtualizaDadosPDV(PortType& porta, AtualizaDadosPDVRequest& p, unsigned char& r);
void chama_AtualizaMovimento(PortType& porta, AtualizaMovimentoRequest& p,
                             AtualizaMovimentoResponse& r);
void chama_GravaBinarioMovimento(PortType& porta, GravaBinarioMovimentoRequest& p,
                                 unsigned char& r);
void chama_RecuperaCupom(PortType& porta, RecuperaCupomRequest& p, RecuperaCupomResponse& r);

// The four operations of one order or tab text share their classes; each
// writes its own element.
void chama_ConsultaPedido(PortType& porta, ConsultaPedidoRequest& p, ConsultaPedidoResponse& r);
void chama_ConsultaComanda(PortType& porta, ConsultaComandaRequest& p, ConsultaComandaResponse& r);
void chama_bloquearComanda(PortType& porta, bloquearComandaRequest& p, bloquearComandaResponse& r);
// Sends the same children as chama_bloquearComanda under another root. Nothing here pairs the two,
// so whoever blocks a tab has to unblock it.
void chama_desbloquearComanda(PortType& porta, desbloquearComandaRequest& p,
                              desbloquearComandaResponse& r);
void chama_ConsultaPedidoExterno(PortType& porta, ConsultaPedidoExternoRequest& p,
                                 ConsultaPedidoExternoResponse& r);
void chama_ConsultaValeTroca(PortType& porta, ConsultaValeTrocaRequest& p,
                             ConsultaValeTrocaResponse& r);
void chama_EmpenhaValeTroca(PortType& porta, EmpenhaValeTrocaRequest& p,
                            EmpenhaValeTrocaResponse& r);
// Unlike chama_EmpenhaValeTroca it sends neither ANumPDV nor ACodLojaReceptora: the store, the
// voucher code and the trailing pair are all it carries.
void chama_CancelaEmpenhoValeTroca(PortType& porta, CancelaEmpenhoValeTrocaRequest& p,
                                   CancelaEmpenhoValeTrocaResponse& r);
void chama_Consulta2ValeTroca(PortType& porta, Consulta2ValeTrocaRequest& p,
                              Consulta2ValeTrocaResponse& r);
void chama_Empenha2ValeTroca(PortType& porta, Empenha2ValeTrocaRequest& p,
                             Empenha2ValeTrocaResponse& r);
void chama_Cancela2EmpenhoValeTroca(PortType& porta, Cancela2EmpenhoValeTrocaRequest& p,
                                    Cancela2EmpenhoValeTrocaResponse& r);
void chama_ConsultaVasilhame(PortType& porta, ConsultaVasilhameRequest& p,
                             ConsultaVasilhameResponse& r);
void chama_Premiacao(PortType& porta, PremiacaoRequest& p, PremiacaoResponse& r);
void chama_SolicitaRegistroPorChave(PortType& porta, SolicitaRegistroPorChaveRequest& p,
                                    SolicitaRegistroPorChaveResponse& r);

}  // namespace managerPortType
