// The price lookup: arguments checked, the call's objects on the stack, a
// code answered; nothing thrown leaves the library.
#include "vorn/officelinkb.h"

#include <cstring>

#include "export.hpp"
#include "vorn/terminaldeconsulta.hpp"

using officelinkb::guarda;
using officelinkb::opcoes_de_log;
using vorn::soaprt::CServidorSoap;

namespace officelinkb {
// The price service is number 90 of the layered files.
int configura_servidor_preco(CServidorSoap& servidor, int32_t sub_operacao, int32_t camada) {
  // Unlike the NF service, the result matters here: the lookup below returns any non-zero code to
  // its caller.
  return servidor.configura(vorn::soaprt::escolhe_prefixo_cfg(), ".CFG", 90, sub_operacao, camada);
}
}  // namespace officelinkb

extern "C" {

OFFICELINKB_API int32_t* VR_STDCALL OFFICELINK_aponta_log_opcoes(void) {
  // Hands out the address of the library's own options word, not a copy, so what the host writes
  // through it changes that word.
  return &officelinkb::palavra_de_log();
}

OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_busca_preco(const char* sessao, const char* loja,
                                                       const char* mercadoria, const char* ip,
                                                       char* buf, int32_t size) {
  // The session is left out of this test because null is a valid value for it: the OFFICELINK_
  // form below passes null.
  if (!loja || !mercadoria || !ip || !buf || size <= 0) return 59;
  return guarda([&]() -> int32_t {
    CServidorSoap servidor("OFFICELINK", 5, opcoes_de_log());
    // A configuration failure ends the call here with its own code, before a port exists and with
    // buf untouched.
    if (const int r = officelinkb::configura_servidor_preco(servidor, 1, 99)) return r;
    servidor.aponta_sessao(sessao);
    TerminalDeConsulta::PortType porta(servidor);
    // Filled by position, so the order must follow the request's fields: store, goods, address.
    TerminalDeConsulta::buscarPrecoRequest pedido{loja, mercadoria, ip};
    TerminalDeConsulta::buscarPrecoResponse resposta;
    TerminalDeConsulta::chama_buscarPreco(porta, pedido, resposta);
    std::strncpy(buf, resposta._return.c_str(), static_cast<std::size_t>(size));
    buf[size] = '\0';
    return 0;
  });
}

OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_busca_preco(const char* loja, const char* mercadoria,
                                                          const char* ip, char* buf, int32_t size) {
  return DEDEVUR_busca_preco(nullptr, loja, mercadoria, ip, buf, size);
}

}  // extern "C"
