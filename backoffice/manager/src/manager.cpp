/*
 * Turns each manager operation into one SOAP exchange. A chama_ function passes a writer and a
 * reader to the chama template, which fills a new CXml, lets the port send it and reads the reply
 * from the same object. Writers are spelled out by hand, three shared helpers serving operations
 * whose elements have the same shape; readers come from a macro, except the two that answer a
 * boolean. The operation's name ties the action, the element and the function names together, so
 * its spelling must match everywhere. No state is kept here between calls.
 */
#include "vorn/manager.hpp"

#include <cstring>

#include "vorn/soaprt/resposta.hpp"

namespace managerPortType {

namespace {

using vorn::soaprt::soap_trata_bool;
using vorn::soaprt::soap_trata_int;
using vorn::soaprt::soap_trata_string;

// Opens `elemento` (nothing read when it is not next) and reads every
// `return` child up to the first closing tag as a boolean.
void le_booleano(CXml& xml, const char* elemento, unsigned char& valor) {
  // Leaving early keeps valor as the caller set it, so a missing element is not mistaken for
  // "false".
  if (!xml.abre_tag(elemento)) return;
  while (xml.le_tag()) {
    // le_tag has already taken the tag, so a null name is passed in place of an element name. The
    // loop does not stop at the first match: with "true" followed by "false", valor ends at 0.
    if (std::strcmp(xml.nome_local(), "return") == 0) soap_trata_bool(xml, nullptr, valor);
  }
}

// The function pointers carry the message types, so a writer paired with another operation's
// struct fails to compile. Resposta is a response struct, or unsigned char for the boolean
// operations.
template <class Pedido, class Resposta>
void chama(PortType& porta, const char* acao, void (*pedido_)(CXml&, Pedido&), Pedido& pedido,
           void (*resposta_)(CXml&, Resposta&), Resposta& resposta) {
  CXml xml;
  pedido_(xml, pedido);
  // The order is fixed: xml holds the request before this line and the reply after it. If the port
  // throws, the reader is skipped and resposta keeps its old contents.
  porta.chama(acao, xml);
  resposta_(xml, resposta);
}

}  // namespace

// The pattern of every writer: open the element, pass the members one by one, close it under the
// same name. The order of these lines is the order of the elements, so moving one changes the
// message.
void trata_NotificaCargaPDVRequest(CXml& xml, NotificaCargaPDVRequest& p) {
  xml.abre_tag("ns:NotificaCargaPDV");
  soap_trata_int(xml, "ACodLoja", p.ACodLoja);
  soap_trata_int(xml, "ANumPDV", p.ANumPDV);
  soap_trata_string(xml, "ASequencia", p.ASequencia);
  soap_trata_int(xml, "ADtaUnixProcessamento", p.ADtaUnixProcessamento);
  soap_trata_int(xml, "ACodLojaTrans", p.ACodLojaTrans);
  soap_trata_int(xml, "ACodPDVTrans", p.ACodPDVTrans);
  xml.fecha_tag("ns:NotificaCargaPDV");
}

void trata_validarCargaPDVRequest(CXml& xml, validarCargaPDVRequest& p) {
  xml.abre_tag("ns:validarCargaPDV");
  soap_trata_int(xml, "ACodLoja", p.ACodLoja);
  soap_trata_int(xml, "ANumPDV", p.ANumPDV);
  // The compiler does not compare the element name with the member beside it; a mismatched pair
  // here would send one sequence under the other's name.
  soap_trata_string(xml, "ASequencia841", p.ASequencia841);
  soap_trata_string(xml, "ASequencia842", p.ASequencia842);
  soap_trata_int(xml, "ACodLojaTrans", p.ACodLojaTrans);
  soap_trata_int(xml, "ACodPDVTrans", p.ACodPDVTrans);
  xml.fecha_tag("ns:validarCargaPDV");
}

void trata_ConsultaLoginRequest(CXml& xml, ConsultaLoginRequest& p) {
  xml.abre_tag("ns:ConsultaLogin");
  soap_trata_int(xml, "ACodLoja", p.ACodLoja);
  soap_trata_string(xml, "ACodFuncionario", p.ACodFuncionario);
  // For store 3, employee "007", type 1 and station 2 the children are 3, 007, 1, 2 and then the
  // trailing pair.
  soap_trata_int(xml, "ATipoLogin", p.ATipoLogin);
  soap_trata_int(xml, "ANumPDV", p.ANumPDV);
  soap_trata_int(xml, "ACodLojaTrans", p.ACodLojaTrans);
  soap_trata_int(xml, "ACodPDVTrans", p.ACodPDVTrans);
  xml.fecha_tag("ns:ConsultaLogin");
}

void trata_TrocaSenhaRequest(CXml& xml, TrocaSenhaRequest& p) {
  xml.abre_tag("ns:TrocaSenha");
  soap_trata_int(xml, "ACodLoja", p.ACodLoja);
  soap_trata_string(xml, "ACodFuncionario", p.ACodFuncionario);
  // This message has no ANumPDV; ACodPDVTrans is its only station number.
  soap_trata_string(xml, "ANovaSenha", p.ANovaSenha);
  soap_trata_int(xml, "ACodLojaTrans", p.ACodLojaTrans);
  soap_trata_int(xml, "ACodPDVTrans", p.ACodPDVTrans);
  xml.fecha_tag("ns:TrocaSenha");
}

void trata_AvisoPDVRequest(CXml& xml, AvisoPDVRequest& p) {
  xml.abre_tag("ns:AvisoPDV");
  soap_trata_int(xml, "ACodLoja", p.ACodLoja);
  soap_trata_int(xml, "ANumPDV", p.ANumPDV);
  soap_trata_int(xml, "AAviso", p.AAviso);
  // Uses the string helper, so the caller decides how a numeric value is formatted; Premiacao
  // sends its AValor through the double helper.
  soap_trata_string(xml, "AValor", p.AValor);
  soap_trata_int(xml, "ACodLojaTrans", p.ACodLojaTrans);
  soap_trata_int(xml, "ACodPDVTrans", p.ACodPDVTrans);
  xml.fecha_tag("ns:AvisoPDV");
}

void trata_AtualizaDadosPDVRequest(CXml& xml, AtualizaDadosPDVRequest& p) {
  xml.abre_tag("ns:AtualizaDadosPDV");
  // The document is passed as held: this level neither parses nor escapes it.
  soap_trata_string(xml, "AXML", p.AXML);
  soap_trata_int(xml, "ACodLojaTrans", p.ACodLojaTrans);
  soap_trata_int(xml, "ACodPDVTrans", p.ACodPDVTrans);
  xml.fecha_tag("ns:AtualizaDadosPDV");
}

void trata_AtualizaMovimentoRequest(CXml& xml, AtualizaMovimentoRequest& p) {
  xml.abre_tag("ns:AtualizaMovimento");
  soap_trata_string(xml, "AXMLMovimento", p.AXMLMovimento);
  soap_trata_int(xml, "ACodLojaTrans", p.ACodLojaTrans);
  soap_trata_int(xml, "ACodPDVTrans", p.ACodPDVTrans);
  xml.fecha_tag("ns:AtualizaMovimento");
}

// The longest message here, ten elements with strings and numbers interleaved. APK and APKInicial
// are separate elements, not alternatives.
void trata_GravaBinarioMovimentoRequest(CXml& xml, GravaBinarioMovimentoRequest& p) {
  xml.abre_tag("ns:GravaBinarioMovimento");
  soap_trata_string(xml, "APK", p.APK);
  soap_trata_int(xml, "ACodLoja", p.ACodLoja);
  soap_trata_int(xml, "ANumPDV", p.ANumPDV);
  soap_trata_string(xml, "AData", p.AData);
  soap_trata_string(xml, "AFlg37", p.AFlg37);
  soap_trata_string(xml, "APKInicial", p.APKInicial);
  // Handed to the string helper like any other text; this writer does no encoding of its own,
  // whatever the operation's name suggests.
  soap_trata_string(xml, "ADados", p.ADados);
  soap_trata_int(xml, "ACOO", p.ACOO);
  soap_trata_int(xml, "ACodLojaTrans", p.ACodLojaTrans);
  soap_trata_int(xml, "ACodPDVTrans", p.ACodPDVTrans);
  xml.fecha_tag("ns:GravaBinarioMovimento");
}

void trata_RecuperaCupomRequest(CXml& xml, RecuperaCupomRequest& p) {
  xml.abre_tag("ns:RecuperaCupom");
  soap_trata_int(xml, "ACodLoja", p.ACodLoja);
  soap_trata_int(xml, "ANumPDV", p.ANumPDV);
  soap_trata_string(xml, "AData", p.AData);
  soap_trata_int(xml, "ACOO", p.ACOO);
  soap_trata_int(xml, "ACodLojaTrans", p.ACodLojaTrans);
  soap_trata_int(xml, "ACodPDVTrans", p.ACodPDVTrans);
  xml.fecha_tag("ns:RecuperaCupom");
}

// The order and tab elements: one shape under four names.
static void trata_pedido(CXml& xml, const char* elemento, ConsultaPedidoRequest& p) {
  // The caller passes the full name, `ns:` included, and the same pointer closes the element, so
  // the two ends cannot differ.
  xml.abre_tag(elemento);
  soap_trata_int(xml, "ACodLoja", p.ACodLoja);
  soap_trata_string(xml, "ACodPedido", p.ACodPedido);
  soap_trata_int(xml, "ACodLojaTrans", p.ACodLojaTrans);
  soap_trata_int(xml, "ACodPDVTrans", p.ACodPDVTrans);
  xml.fecha_tag(elemento);
}
void trata_ConsultaPedidoRequest(CXml& xml, ConsultaPedidoRequest& p) {
  trata_pedido(xml, "ns:ConsultaPedido", p);
}
// The aliases give these four writers one parameter type. Separate functions are still needed
// because VORN_CHAMA builds the writer's name from the operation's.
void trata_ConsultaComandaRequest(CXml& xml, ConsultaComandaRequest& p) {
  trata_pedido(xml, "ns:ConsultaComanda", p);
}
void trata_bloquearComandaRequest(CXml& xml, bloquearComandaRequest& p) {
  trata_pedido(xml, "ns:bloquearComanda", p);
}
// Store 1 and tab "15" give the same children as in the blocking request; only the root element
// and the action differ.
void trata_desbloquearComandaRequest(CXml& xml, desbloquearComandaRequest& p) {
  trata_pedido(xml, "ns:desbloquearComanda", p);
}

void trata_ConsultaPedidoExternoRequest(CXml& xml, ConsultaPedidoExternoRequest& p) {
  xml.abre_tag("ns:ConsultaPedidoExterno");
  soap_trata_int(xml, "ACodLoja", p.ACodLoja);
  soap_trata_string(xml, "ACodPedido", p.ACodPedido);
  // This extra element in the middle is why trata_pedido cannot write this message.
  soap_trata_int(xml, "ATipoPedido", p.ATipoPedido);
  soap_trata_int(xml, "ACodLojaTrans", p.ACodLojaTrans);
  soap_trata_int(xml, "ACodPDVTrans", p.ACodPDVTrans);
  xml.fecha_tag("ns:ConsultaPedidoExterno");
}

void trata_SolicitaRegistroPorChaveRequest(CXml& xml, SolicitaRegistroPorChaveRequest& p) {
  xml.abre_tag("ns:SolicitaRegistroPorChave");
  soap_trata_int(xml, "ACodArquivo", p.ACodArquivo);
  soap_trata_int(xml, "ACodLoja", p.ACodLoja);
  soap_trata_string(xml, "AChave", p.AChave);
  soap_trata_int(xml, "ACodLojaTrans", p.ACodLojaTrans);
  soap_trata_int(xml, "ACodPDVTrans", p.ACodPDVTrans);
  xml.fecha_tag("ns:SolicitaRegistroPorChave");
}

// A code and the two trailing numbers, under several names.
static void trata_codigo(CXml& xml, const char* elemento, const char* campo, int& loja,
                         std::string& codigo, int& loja_trans, int& pdv_trans) {
  // The values come one by one, not as a struct, because the voucher and ConsultaVasilhame
  // requests are different types whose code members have different names.
  xml.abre_tag(elemento);
  soap_trata_int(xml, "ACodLoja", loja);
  soap_trata_string(xml, campo, codigo);
  soap_trata_int(xml, "ACodLojaTrans", loja_trans);
  soap_trata_int(xml, "ACodPDVTrans", pdv_trans);
  xml.fecha_tag(elemento);
}
void trata_ConsultaValeTrocaRequest(CXml& xml, ConsultaValeTrocaRequest& p) {
  // Three of these arguments are int references, so a swap would compile. The order is store,
  // code, then the trailing store and station.
  trata_codigo(xml, "ns:ConsultaValeTroca", "ACodValeTroca", p.ACodLoja, p.ACodValeTroca,
               p.ACodLojaTrans, p.ACodPDVTrans);
}
void trata_CancelaEmpenhoValeTrocaRequest(CXml& xml, CancelaEmpenhoValeTrocaRequest& p) {
  trata_codigo(xml, "ns:CancelaEmpenhoValeTroca", "ACodValeTroca", p.ACodLoja, p.ACodValeTroca,
               p.ACodLojaTrans, p.ACodPDVTrans);
}
void trata_ConsultaVasilhameRequest(CXml& xml, ConsultaVasilhameRequest& p) {
  // Here the name of the code element changes along with the root, which is what the campo
  // parameter is for.
  trata_codigo(xml, "ns:ConsultaVasilhame", "ACodVasilhame", p.ACodLoja, p.ACodVasilhame,
               p.ACodLojaTrans, p.ACodPDVTrans);
}
void trata_EmpenhaValeTrocaRequest(CXml& xml, EmpenhaValeTrocaRequest& p) {
  xml.abre_tag("ns:EmpenhaValeTroca");
  soap_trata_int(xml, "ACodLoja", p.ACodLoja);
  soap_trata_string(xml, "ACodValeTroca", p.ACodValeTroca);
  // These two numbers between the code and the trailing pair keep this operation from using
  // trata_codigo.
  soap_trata_int(xml, "ANumPDV", p.ANumPDV);
  soap_trata_int(xml, "ACodLojaReceptora", p.ACodLojaReceptora);
  soap_trata_int(xml, "ACodLojaTrans", p.ACodLojaTrans);
  soap_trata_int(xml, "ACodPDVTrans", p.ACodPDVTrans);
  xml.fecha_tag("ns:EmpenhaValeTroca");
}
// Shared by the three document forms of the voucher operations. The first child is the document; a
// store number outside it exists only in the trailing pair.
static void trata_documento(CXml& xml, const char* elemento, Consulta2ValeTrocaRequest& p) {
  xml.abre_tag(elemento);
  soap_trata_string(xml, "Axml_envio", p.Axml_envio);
  soap_trata_int(xml, "ACodLojaTrans", p.ACodLojaTrans);
  soap_trata_int(xml, "ACodPDVTrans", p.ACodPDVTrans);
  xml.fecha_tag(elemento);
}
void trata_Consulta2ValeTrocaRequest(CXml& xml, Consulta2ValeTrocaRequest& p) {
  trata_documento(xml, "ns:Consulta2ValeTroca", p);
}
void trata_Empenha2ValeTrocaRequest(CXml& xml, Empenha2ValeTrocaRequest& p) {
  trata_documento(xml, "ns:Empenha2ValeTroca", p);
}
void trata_Cancela2EmpenhoValeTrocaRequest(CXml& xml, Cancela2EmpenhoValeTrocaRequest& p) {
  trata_documento(xml, "ns:Cancela2EmpenhoValeTroca", p);
}

void trata_PremiacaoRequest(CXml& xml, PremiacaoRequest& p) {
  xml.abre_tag("ns:Premiacao");
  // Written with its namespace because the using-declarations above bring in only the boolean,
  // integer and string helpers.
  vorn::soaprt::soap_trata_double(xml, "AValor", p.AValor);
  soap_trata_int(xml, "ATipoVenda", p.ATipoVenda);
  soap_trata_int(xml, "ANumPDV", p.ANumPDV);
  soap_trata_int(xml, "ANumCupom", p.ANumCupom);
  // The store follows the sale's own data in this message; moving it to the front, as in most
  // writers above, would change the element order.
  soap_trata_int(xml, "ACodLoja", p.ACodLoja);
  soap_trata_string(xml, "AClienteVenda", p.AClienteVenda);
  soap_trata_int(xml, "ACodLojaTrans", p.ACodLojaTrans);
  soap_trata_int(xml, "ACodPDVTrans", p.ACodPDVTrans);
  xml.fecha_tag("ns:Premiacao");
}

// #Op makes a string and ## joins names: ConsultaLogin defines trata_ConsultaLoginResponse, which
// looks for "ns:ConsultaLoginResponse" and stores its "return" text in r._return.
#define VORN_RESPOSTA_DE_TEXTO(Op)                                                      \
  void trata_##Op##Response(CXml& xml, Op##Response& r) {                               \
    vorn::soaprt::le_resposta_de_texto(xml, "ns:" #Op "Response", "return", r._return); \
  }
// AtualizaDadosPDV and GravaBinarioMovimento are left out because they answer a byte, which has no
// _return member. Operations whose response types are aliases still get distinct functions, since
// the operation's name is part of the function name.
VORN_RESPOSTA_DE_TEXTO(NotificaCargaPDV)
VORN_RESPOSTA_DE_TEXTO(validarCargaPDV)
VORN_RESPOSTA_DE_TEXTO(ConsultaLogin)
VORN_RESPOSTA_DE_TEXTO(TrocaSenha)
VORN_RESPOSTA_DE_TEXTO(AvisoPDV)
VORN_RESPOSTA_DE_TEXTO(AtualizaMovimento)
VORN_RESPOSTA_DE_TEXTO(RecuperaCupom)
VORN_RESPOSTA_DE_TEXTO(ConsultaPedido)
VORN_RESPOSTA_DE_TEXTO(ConsultaComanda)
VORN_RESPOSTA_DE_TEXTO(bloquearComanda)
VORN_RESPOSTA_DE_TEXTO(desbloquearComanda)
VORN_RESPOSTA_DE_TEXTO(ConsultaPedidoExterno)
VORN_RESPOSTA_DE_TEXTO(SolicitaRegistroPorChave)
VORN_RESPOSTA_DE_TEXTO(ConsultaValeTroca)
VORN_RESPOSTA_DE_TEXTO(EmpenhaValeTroca)
VORN_RESPOSTA_DE_TEXTO(CancelaEmpenhoValeTroca)
VORN_RESPOSTA_DE_TEXTO(Consulta2ValeTroca)
VORN_RESPOSTA_DE_TEXTO(Empenha2ValeTroca)
VORN_RESPOSTA_DE_TEXTO(Cancela2EmpenhoValeTroca)
VORN_RESPOSTA_DE_TEXTO(ConsultaVasilhame)
VORN_RESPOSTA_DE_TEXTO(Premiacao)
#undef VORN_RESPOSTA_DE_TEXTO

void trata_AtualizaDadosPDVResponse(CXml& xml, unsigned char& r) {
  // With any other element next, le_booleano reads nothing and r stays as it was.
  le_booleano(xml, "ns:AtualizaDadosPDVResponse", r);
}
void trata_GravaBinarioMovimentoResponse(CXml& xml, unsigned char& r) {
  le_booleano(xml, "ns:GravaBinarioMovimentoResponse", r);
}

// Adjacent literals are joined, so ConsultaLogin gives the action "#ConsultaLogin". The response
// type is a separate parameter because two operations use unsigned char, which cannot be formed
// from the operation's name.
#define VORN_CHAMA(Op, Resposta)                                                                 \
  void chama_##Op(PortType& porta, Op##Request& p, Resposta& r) {                                \
    chama<Op##Request, Resposta>(porta, "#" #Op, &trata_##Op##Request, p, &trata_##Op##Response, \
                                 r);                                                             \
  }
// A new operation needs its request and response types, a writer and a reader declared above this
// point under exactly these names; if one is missing, its line does not compile. The matching
// chama_ declaration goes in the header.
VORN_CHAMA(NotificaCargaPDV, NotificaCargaPDVResponse)
VORN_CHAMA(validarCargaPDV, validarCargaPDVResponse)
VORN_CHAMA(ConsultaLogin, ConsultaLoginResponse)
VORN_CHAMA(TrocaSenha, TrocaSenhaResponse)
VORN_CHAMA(AvisoPDV, AvisoPDVResponse)
VORN_CHAMA(AtualizaDadosPDV, unsigned char)
VORN_CHAMA(AtualizaMovimento, AtualizaMovimentoResponse)
VORN_CHAMA(GravaBinarioMovimento, unsigned char)
VORN_CHAMA(RecuperaCupom, RecuperaCupomResponse)
VORN_CHAMA(ConsultaPedido, ConsultaPedidoResponse)
VORN_CHAMA(ConsultaComanda, ConsultaComandaResponse)
VORN_CHAMA(bloquearComanda, bloquearComandaResponse)
VORN_CHAMA(desbloquearComanda, desbloquearComandaResponse)
VORN_CHAMA(ConsultaPedidoExterno, ConsultaPedidoExternoResponse)
VORN_CHAMA(SolicitaRegistroPorChave, SolicitaRegistroPorChaveResponse)
VORN_CHAMA(ConsultaValeTroca, ConsultaValeTrocaResponse)
VORN_CHAMA(EmpenhaValeTroca, EmpenhaValeTrocaResponse)
VORN_CHAMA(CancelaEmpenhoValeTroca, CancelaEmpenhoValeTrocaResponse)
VORN_CHAMA(Consulta2ValeTroca, Consulta2ValeTrocaResponse)
VORN_CHAMA(Empenha2ValeTroca, Empenha2ValeTrocaResponse)
VORN_CHAMA(Cancela2EmpenhoValeTroca, Cancela2EmpenhoValeTrocaResponse)
VORN_CHAMA(ConsultaVasilhame, ConsultaVasilhameResponse)
VORN_CHAMA(Premiacao, PremiacaoResponse)
#undef VORN_CHAMA

}  // namespace managerPortType
