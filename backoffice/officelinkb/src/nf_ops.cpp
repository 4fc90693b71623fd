// The NF service's operations: twelve document operations, the
// pre-validation with its attempt table, the manager probe, and the
// service-12 shortcuts.
#include <array>
#include <cstdio>
#include <string>

#include "documento.hpp"
#include "export.hpp"
#include "nf_ops.hpp"
#include "vorn/manager.hpp"
#include "vorn/officelinkb.h"
#include "vorn/officelinkb_testing.hpp"
#include "vorn/wsnfpdv.hpp"

namespace officelinkb {

using vorn::soaprt::CServidorSoap;

// Attempts 0 to 9 each get their own sub-operation, so each can have its own configuration layer.
// Attempt 0 gives (50, 3), attempt 1 gives (51, 20), attempt 4 gives (54, 5). A negative number,
// or one above 9, lands on (59, 5), the same pair as attempt 9.
std::pair<int32_t, int32_t> tentativa_pre_efetiva(int32_t tentativa) noexcept {
  if (tentativa == 0) return {50, 3};
  if (tentativa == 1) return {51, 20};
  if (tentativa >= 2 && tentativa <= 9) return {50 + tentativa, 5};
  return {59, 5};
}

uint32_t flags_cfg_nf(int32_t servico) noexcept { return servico == 16 || servico == 17 ? 3u : 0u; }

int configura_servidor_nf(CServidorSoap& servidor, int32_t servico, int32_t sub_operacao,
                          int32_t camada) {
  // The service number also picks the flags, so a caller never passes them. Both callers here drop
  // the result, relying on the promise in the header that this cannot fail.
  return servidor.configura_ex(vorn::soaprt::escolhe_prefixo_cfg(), ".CFG", servico, sub_operacao,
                               camada, nullptr, flags_cfg_nf(servico));
}

namespace {

// One counter per tag, in the order of OperacaoNf.
std::array<ContadorDeCopias, kOperacoesNf>& contadores_nf() noexcept {
  // Built at the first call and kept for the life of the process. Saves and the testing setter
  // reach the same counters through this reference.
  static std::array<ContadorDeCopias, kOperacoesNf> c;
  return c;
}

// Indexed by the enum's value, so a new operation needs its tag at the same position here and
// kOperacoesNf raised. A tag left out would be a null pointer handed to the %s below.
const char* const kEtiquetas[kOperacoesNf] = {"VCLI",  "CALC",   "EFET",   "VERI", "DANFE",
                                              "NUMER", "PARAM",  "SOBE",   "CANC", "PERM",
                                              "TRIBU", "VERMOD", "PREEFET"};

}  // namespace

void salva_resposta_nf(int32_t servico, OperacaoNf op, XMLWRAP** documento) noexcept {
  char nome[48];
  // Counters belong to the operation, not to the service, so services 12 and 16 share one sequence
  // per tag. With the EFET counter at 9, the next copy for service 12 is NFWS12_EFET_00.XML.
  std::snprintf(nome, sizeof nome, "NFWS%02d_%s_%02u.XML", servico,
                kEtiquetas[static_cast<int>(op)],
                contadores_nf()[static_cast<std::size_t>(op)].avanca_modulo(10));
  grava_copia(documento, nome);
}

namespace testing {
void muda_contador_nf(int operacao, uint32_t valor) noexcept {
  // A number outside the enum is ignored, since a negative one cast to size_t would index far past
  // the array.
  if (operacao >= 0 && operacao < kOperacoesNf)
    contadores_nf()[static_cast<std::size_t>(operacao)].muda(valor);
}
}  // namespace testing

namespace {

using namespace WSNfPDVPortType;

// A plain function pointer: its signature ties each request type to its reply type, so a
// mismatched pair does not compile.
template <class Pedido, class Resposta>
using Chamador = void (*)(PortType&, Pedido&, Resposta&);

// The operation's steps with the (service, sub-operation, 99) layers.
template <class Pedido, class Resposta>
int32_t documento_nf(OperacaoNf op, int32_t timeout, int32_t servico, int32_t sub,
                     const char* sessao, Pedido& pedido, XMLWRAP** entrada, XMLWRAP** saida,
                     Chamador<Pedido, Resposta> chama) {
  // Server, port, request and reply must all outlive the call below, because the port refers to
  // the server and the lambdas capture by reference. Address and session are set before the port
  // is used.
  CServidorSoap servidor("OFFICELINK", timeout, opcoes_de_log());
  configura_servidor_nf(servidor, servico, sub, 99);
  servidor.aponta_sessao(sessao);
  PortType porta(servidor);
  Resposta resposta;
  // Client validation is the one operation that passes depois_da_resposta; the other twelve pass
  // antes_do_pedido.
  const Reinicio reinicio =
      op == OperacaoNf::valida_cliente ? Reinicio::depois_da_resposta : Reinicio::antes_do_pedido;
  return operacao_de_documento(
      reinicio, entrada, pedido.Axml_envio, saida,
      [&]() -> std::string& {
        // The reply text is handed on by reference, so the loading step works on the string inside
        // resposta and not on a copy.
        chama(porta, pedido, resposta);
        return resposta._return;
      },
      [&](XMLWRAP** documento, std::string& texto) {
        // The save is passed as a callback with service and operation already bound, which keeps
        // the file naming out of carrega_resposta.
        return carrega_resposta(servidor, documento, texto,
                                [&](XMLWRAP** d) { salva_resposta_nf(servico, op, d); });
      });
}

template <class Pedido, class Resposta>
int32_t documento(OperacaoNf op, int32_t sub, Chamador<Pedido, Resposta> chama, int32_t servico,
                  const char* sessao, int32_t loja, int32_t pdv, XMLWRAP** entrada,
                  XMLWRAP** saida) {
  // The request is built inside guarda, so an exception from its construction is met there too and
  // not at the C boundary. The time-out is fixed at 5; pre-validation skips this function because
  // its time-out varies and its request has five more fields.
  return guarda([&]() -> int32_t {
    Pedido pedido;
    pedido.ACodLojaTrans = loja;
    pedido.ACodPDVTrans = pdv;
    return documento_nf<Pedido, Resposta>(op, 5, servico, sub, sessao, pedido, entrada, saida,
                                          chama);
  });
}

}  // namespace

}  // namespace officelinkb

using officelinkb::OperacaoNf;

extern "C" {

// Each use defines one exported function. Request and reply types are deduced from the signature
// of Chama, so the table names neither.
#define VORN_NF(Export, Op, Sub, Chama)                                                          \
  OFFICELINKB_API int32_t VR_STDCALL Export(int32_t servico, const char* sessao, int32_t loja,   \
                                            int32_t pdv, XMLWRAP** entrada, XMLWRAP** saida) {   \
    return officelinkb::documento(OperacaoNf::Op, Sub, &WSNfPDVPortType::Chama, servico, sessao, \
                                  loja, pdv, entrada, saida);                                    \
  }
// The third column is the sub-operation that selects the configuration layer. It is not the enum's
// value: pega_numerador is 5 in the enum but 7 here, and 6 is not used in this table.
VORN_NF(DEDEVUR_nf_valida_cliente, valida_cliente, 1, chama_validarClienteNf)
VORN_NF(DEDEVUR_nf_calc_total, calc_total, 2, chama_calcularTotalOperacaoNf)
VORN_NF(DEDEVUR_nf_efetiva, efetiva, 3, chama_efetivarNf)
VORN_NF(DEDEVUR_nf_verifica_status, verifica_status, 4, chama_verificarStatusNf)
VORN_NF(DEDEVUR_nf_pega_DANFE, pega_danfe, 5, chama_pegarPDFDANf)
VORN_NF(DEDEVUR_nf_pega_numerador, pega_numerador, 7, chama_pegarNumeroSerieRPS)
VORN_NF(DEDEVUR_nf_pega_param_off, pega_param_off, 8, chama_pegarDadosOFFLine)
VORN_NF(DEDEVUR_nf_sobe_xml, sobe_xml, 9, chama_subirXMLNota)
VORN_NF(DEDEVUR_CancelarDocumentoNf, cancela, 10, chama_CancelarDocumentoNf)
VORN_NF(DEDEVUR_PermissaoCancelamentoNf, permissao, 11, chama_PermissaoCancelamentoNf)
VORN_NF(DEDEVUR_nf_extrair_tributacao, tributacao, 12, chama_extrairTributNf)
VORN_NF(DEDEVUR_nf_trata_versao_modulo, versao_modulo, 13, chama_tratarVersaoModulo)
#undef VORN_NF

OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_nf_pre_efetiva(int32_t servico, const char* sessao,
                                                          int32_t loja, int32_t pdv,
                                                          int32_t tentativa, const char* tipo,
                                                          const char* serie, const char* numero,
                                                          const char* id_temp, XMLWRAP** entrada,
                                                          XMLWRAP** saida) {
  return officelinkb::guarda([&]() -> int32_t {
    WSNfPDVPortType::preEfetivarNfRequest pedido;
    pedido.ACodLojaTrans = loja;
    pedido.ACodPDVTrans = pdv;
    // The four texts may be null and are then sent as empty strings.
    pedido.ATipoNota = tipo ? tipo : "";
    pedido.ASerieNota = serie ? serie : "";
    pedido.ANumNota = numero ? numero : "";
    pedido.AIdTemp = id_temp ? id_temp : "";
    // The attempt goes out as received, while the sub-operation is capped: attempt 12 sends 12 in
    // the request but uses layer 59.
    pedido.ACodControle = tentativa;
    const auto [sub, timeout] = officelinkb::tentativa_pre_efetiva(tentativa);
    return officelinkb::documento_nf<WSNfPDVPortType::preEfetivarNfRequest,
                                     WSNfPDVPortType::preEfetivarNfResponse>(
        OperacaoNf::pre_efetiva, timeout, servico, sub, sessao, pedido, entrada, saida,
        &WSNfPDVPortType::chama_preEfetivarNf);
  });
}

// Answers 0 when the manager's reply flag is set and 51 when it is not. It carries no document, so
// nothing is loaded or copied, and it uses a short time-out of 3 with sub-operation 60.
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_nf_testa_manager(int32_t servico, const char* sessao,
                                                            int32_t loja, int32_t pdv) {
  return officelinkb::guarda([&]() -> int32_t {
    vorn::soaprt::CServidorSoap servidor("OFFICELINK", 3, officelinkb::opcoes_de_log());
    officelinkb::configura_servidor_nf(servidor, servico, 60, 99);
    servidor.aponta_sessao(sessao);
    managerPortType::PortType porta(servidor);
    managerPortType::AtualizaDadosPDVRequest pedido;
    pedido.ACodLojaTrans = loja;
    pedido.ACodPDVTrans = pdv;
    // Starts at zero, so a reply that leaves the flag alone counts as no answer.
    unsigned char respondeu = 0;
    managerPortType::chama_AtualizaDadosPDV(porta, pedido, respondeu);
    return respondeu ? 0 : 51;
  });
}

// The service-12 shortcuts; the OFFICELINK_ forms pass no session.
#define VORN_ATALHO(Dedevur, Nf)                                                            \
  OFFICELINKB_API int32_t VR_STDCALL Dedevur(const char* sessao, int32_t loja, int32_t pdv, \
                                             XMLWRAP** entrada, XMLWRAP** saida) {          \
    return Nf(12, sessao, loja, pdv, entrada, saida);                                       \
  }
#define VORN_ATALHO_SEM_SESSAO(Officelink, Dedevur)                                           \
  OFFICELINKB_API int32_t VR_STDCALL Officelink(int32_t loja, int32_t pdv, XMLWRAP** entrada, \
                                                XMLWRAP** saida) {                            \
    return Dedevur(nullptr, loja, pdv, entrada, saida);                                       \
  }
// The calls chain: OFFICELINK_efetiva_NF passes a null session to DEDEVUR_efetiva_NF, which calls
// DEDEVUR_nf_efetiva with service 12, which runs sub-operation 3. A change to the table above
// therefore reaches all of these exports.
VORN_ATALHO(DEDEVUR_valida_cliente_NF, DEDEVUR_nf_valida_cliente)
VORN_ATALHO(DEDEVUR_pega_total_NF, DEDEVUR_nf_calc_total)
VORN_ATALHO(DEDEVUR_efetiva_NF, DEDEVUR_nf_efetiva)
VORN_ATALHO(DEDEVUR_verifica_status_NF, DEDEVUR_nf_verifica_status)
VORN_ATALHO(DEDEVUR_pega_PDF_DANFE_NF, DEDEVUR_nf_pega_DANFE)
VORN_ATALHO(DEDEVUR_pegar_numero_serie_RPS, DEDEVUR_nf_pega_numerador)
VORN_ATALHO_SEM_SESSAO(OFFICELINK_valida_cliente_NF, DEDEVUR_valida_cliente_NF)
VORN_ATALHO_SEM_SESSAO(OFFICELINK_pega_total_NF, DEDEVUR_pega_total_NF)
VORN_ATALHO_SEM_SESSAO(OFFICELINK_efetiva_NF, DEDEVUR_efetiva_NF)
VORN_ATALHO_SEM_SESSAO(OFFICELINK_verifica_status_NF, DEDEVUR_verifica_status_NF)
VORN_ATALHO_SEM_SESSAO(OFFICELINK_pega_PDF_DANFE_NF, DEDEVUR_pega_PDF_DANFE_NF)
#undef VORN_ATALHO
#undef VORN_ATALHO_SEM_SESSAO

}  // extern "C"
