// The operations that carry documents in XML handles: the SaaS login, the
// point-of-sale messages and the recipe service.
#include <cstdio>
#include <string>

#include "export.hpp"
#include "vorn/officelinkb.h"
#include "vorn/receitawsdl.hpp"
#include "vorn/saas_redirect.hpp"
#include "vorn/wsmsgpdv.hpp"

using officelinkb::guarda;
using officelinkb::opcoes_de_log;
using vorn::soaprt::CServidorSoap;

extern "C" {

OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_sessao_estabelece(const char* chave, const char* senha,
                                                             const char* nome_aplicacao,
                                                             const char* identificador,
                                                             XMLWRAP** saida) {
  // All four credentials are required; a null would otherwise reach the request's text fields. The
  // codes from configuration and from loading the reply are returned unchanged.
  if (!chave || !senha || !nome_aplicacao || !identificador) return 59;
  return guarda([&]() -> int32_t {
    CServidorSoap servidor("OFFICELINK", 5, opcoes_de_log());
    // The login is service 15, sub-operation 1. No session is set on this server object, as this
    // is the call that obtains one.
    if (const int r = vorn::soaprt::configura_servidor(servidor, 15, 1, 99)) return r;
    saas_redirectPortType::PortType porta(servidor);
    saas_redirectPortType::autenticarUsuarioRequest pedido{chave, senha, nome_aplicacao,
                                                           identificador};
    saas_redirectPortType::autenticarUsuarioResponse resposta;
    saas_redirectPortType::chama_autenticarUsuario(porta, pedido, resposta);
    // The reply holds the session: never copied to a file.
    return officelinkb::carrega_no_handle(saida, resposta._return);
  });
}

OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_busca_mensagem(const char* sessao, int32_t loja,
                                                          int32_t pdv, XMLWRAP** entrada,
                                                          XMLWRAP** saida) {
  // Both handles are checked before any work, so 59 means that nothing was sent and the output was
  // not touched.
  if (!entrada || !saida) return 59;
  return guarda([&]() -> int32_t {
    WSMSGPDVPortType::buscarMensagemPDVRequest pedido;
    // The input document is read before the server is configured, so one that cannot be turned
    // into text ends the call without a request.
    if (const int32_t r = officelinkb::texto_do_handle(entrada, pedido.Axml_envio)) return r;
    pedido.ACodLojaTrans = loja;
    pedido.ACodPDVTrans = pdv;
    CServidorSoap servidor("OFFICELINK", 5, opcoes_de_log());
    if (const int r = vorn::soaprt::configura_servidor(servidor, 14, 1, 99)) return r;
    servidor.aponta_sessao(sessao);
    WSMSGPDVPortType::PortType porta(servidor);
    WSMSGPDVPortType::buscarMensagemPDVResponse resposta;
    WSMSGPDVPortType::chama_buscarMensagemPDV(porta, pedido, resposta);
    // The reply has to be in the handle before the copy below, because grava_copia writes from the
    // handle and not from the reply text. A load failure therefore leaves no copy.
    if (const int32_t r = officelinkb::carrega_no_handle(saida, resposta._return)) return r;
    if (officelinkb::quer_copia(servidor)) {
      char nome[32];
      // The number is padded to four digits, so 7 gives mpdv0007.XML. This counter is separate
      // from those of the NF operations.
      std::snprintf(nome, sizeof nome, "mpdv%04u.XML",
                    officelinkb::contador_mpdv().incrementa_modulo(1000));
      officelinkb::grava_copia(saida, nome);
    }
    // The copy has no say in the result: once the reply is loaded the caller gets 0.
    return 0;
  });
}

OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_busca_mensagem(int32_t loja, int32_t pdv,
                                                             XMLWRAP** entrada, XMLWRAP** saida) {
  return DEDEVUR_busca_mensagem(nullptr, loja, pdv, entrada, saida);
}

OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_receita_v0(const char* mercadorias, XMLWRAP** saida) {
  // Emptied first, so no failure leaves a document in it.
  XMLWRAP_inicializa(saida);
  if (!mercadorias) return 59;
  return guarda([&]() -> int32_t {
    // The time-out is 25, against 5 for the other operations in these exports.
    CServidorSoap servidor("RECEIT0", 25, opcoes_de_log());
    // This service reads its own RECEIT0_ files, with a fixed prefix in place of the one chosen by
    // escolhe_prefixo_cfg, and takes no session.
    if (const int r = servidor.configura("RECEIT0_", ".CFG", 1, 1, 99)) return r;
    receitawsdlPortType::PortType porta(servidor);
    receitawsdlPortType::receitaRequest pedido{mercadorias};
    receitawsdlPortType::receitaResponse resposta;
    receitawsdlPortType::chama_receita(porta, pedido, resposta);
    if (const int32_t r = officelinkb::carrega_no_handle(saida, resposta.volta)) return r;
    // The name is fixed, with no counter, so each copy goes to the same file name.
    if (officelinkb::quer_copia(servidor)) officelinkb::grava_copia(saida, "receit0.xml");
    return 0;
  });
}

}  // extern "C"
