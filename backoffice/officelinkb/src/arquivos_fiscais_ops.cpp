// The PAF fiscal-file service (service 60): five document operations, the
// fiscal-process lock, and their OFFICELINK_ twins, which keep the session.
#include <cstdio>
#include <string>

#include "documento.hpp"
#include "export.hpp"
#include "vorn/officelinkb.h"
#include "vorn/officelinkb_testing.hpp"
#include "vorn/wsarquivosfiscais.hpp"

namespace officelinkb {

namespace {

using vorn::soaprt::CServidorSoap;
using namespace wsArquivosFiscaisPortType;

// One counter for the five operations.
ContadorDeCopias& contador_paf() noexcept {
  // The counter is built on the first call and then lives as long as the process. Every caller
  // gets a reference to the same object, so copies of different operations draw from one sequence.
  static ContadorDeCopias c;
  return c;
}

// Only once the server answered: the output handle emptied, the reply
// loaded (53) and, with bit 3, copied to gPAF<sub><n>.xml.
int32_t carrega_resposta_paf(const CServidorSoap& servidor, XMLWRAP** saida, std::string& texto,
                             int32_t sub) {
  return carrega_resposta(servidor, saida, texto, [sub](XMLWRAP** documento) {
    char nome[32];
    // The sub-operation comes first in the name, then the counter's number, each padded to two
    // digits: sub 21 with number 3 gives gPAF2103.xml.
    std::snprintf(nome, sizeof nome, "gPAF%02d%02u.xml", sub, contador_paf().avanca_modulo(10));
    grava_copia(documento, nome);
  });
}

// Pedido and Resposta are deduced from the function passed as chama, so an operation fits here
// only if its request has loja, pdv, sessao and xml_entrada and its response has _return.
template <class Pedido, class Resposta>
int32_t documento_paf(int32_t sub, void (*chama)(PortType&, Pedido&, Resposta&), const char* sessao,
                      int32_t loja, int32_t pdv, XMLWRAP** entrada, XMLWRAP** saida) {
  return guarda([&]() -> int32_t {
    CServidorSoap servidor("OFFICELINK", 25, opcoes_de_log());
    vorn::soaprt::configura_servidor(servidor, 60, sub, 99);
    servidor.aponta_sessao(sessao);
    PortType porta(servidor);
    Pedido pedido;
    pedido.loja = loja;
    pedido.pdv = pdv;
    // A null session becomes an empty string, since a std::string must not be assigned from a null
    // pointer.
    pedido.sessao = sessao ? sessao : "";
    Resposta resposta;
    // The request and response are declared outside the two lambdas because both steps work on
    // them by reference: the first fills the response, the second loads the text it returned.
    return operacao_de_documento(
        Reinicio::depois_da_resposta, entrada, pedido.xml_entrada, saida,
        [&]() -> std::string& {
          chama(porta, pedido, resposta);
          // The explicit std::string& return type hands on the response's own string; without it
          // the lambda would return a copy.
          return resposta._return;
        },
        [&](XMLWRAP** documento, std::string& texto) {
          return carrega_resposta_paf(servidor, documento, texto, sub);
        });
  });
}

}  // namespace

namespace testing {
void muda_contador_paf(uint32_t valor) noexcept { contador_paf().muda(valor); }
}  // namespace testing

}  // namespace officelinkb

extern "C" {

// Sub serves twice, in the server setup and in the reply copy's file name, so changing it also
// renames the copies. The OFFICELINK_ function only forwards, which keeps both results identical.
#define VORN_PAF(Nome, Sub, Op)                                                                  \
  OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_paf_##Nome(                                         \
      const char* sessao, int32_t loja, int32_t pdv, XMLWRAP** entrada, XMLWRAP** saida) {       \
    return officelinkb::documento_paf(Sub, &wsArquivosFiscaisPortType::chama_##Op, sessao, loja, \
                                      pdv, entrada, saida);                                      \
  }                                                                                              \
  OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_paf_##Nome(                                      \
      const char* sessao, int32_t loja, int32_t pdv, XMLWRAP** entrada, XMLWRAP** saida) {       \
    return DEDEVUR_paf_##Nome(sessao, loja, pdv, entrada, saida);                                \
  }
// This line yields DEDEVUR_paf_grava_registro and OFFICELINK_paf_grava_registro, both ending in
// chama_gravarRegistroFiscal with sub 10.
VORN_PAF(grava_registro, 10, gravarRegistroFiscal)
VORN_PAF(solicita_geracao, 20, gerarArquivoFiscal)
VORN_PAF(verifica_geracao, 21, verificarGeracaoArquivo)
VORN_PAF(baixa_arquivo, 22, retornarArquivoFiscal)
VORN_PAF(solic_dados_para_recup, 30, buscarUltimaReducao)
#undef VORN_PAF

// 1 for a true answer; 0 for false, no answer and every failure.
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_paf_lock_unlock(const char* sessao, int32_t loja,
                                                           int32_t pdv, int32_t bloquear,
                                                           int32_t forcar, const char* data) {
  return vorn::plat::guarded(int32_t{0}, [&]() -> int32_t {
    try {
      vorn::soaprt::CServidorSoap servidor("OFFICELINK", 10, officelinkb::opcoes_de_log());
      vorn::soaprt::configura_servidor(servidor, 60, 40, 99);
      servidor.aponta_sessao(sessao);
      wsArquivosFiscaisPortType::PortType porta(servidor);
      wsArquivosFiscaisPortType::bloquearProcessoRequest pedido;
      pedido.sessao = sessao ? sessao : "";
      pedido.loja = loja;
      pedido.pdv = pdv;
      pedido.bloquear = bloquear;
      // Any nonzero forcar is sent as 1, so -1 and 5 act alike, while bloquear above goes out
      // unchanged.
      pedido.forcar_ultimo = forcar != 0 ? 1 : 0;
      pedido.data = data ? data : "";
      // Starting from 0 makes a call that leaves the flag untouched count as false.
      unsigned char bloqueado = 0;
      wsArquivosFiscaisPortType::chama_bloquearProcesso(porta, pedido, bloqueado);
      return bloqueado ? 1 : 0;
    } catch (const vorn::soaprt::CVExcecao&) {
      // A SOAP exception gives the same 0 as a false answer, so callers cannot tell the two apart
      // by the result.
      return 0;
    }
  });
}

OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_paf_lock_unlock(const char* sessao, int32_t loja,
                                                              int32_t pdv, int32_t bloquear,
                                                              int32_t forcar, const char* data) {
  return DEDEVUR_paf_lock_unlock(sessao, loja, pdv, bloquear, forcar, data);
}

}  // extern "C"
