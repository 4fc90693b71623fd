// The exports: each checks its arguments, builds the call's objects on the
// stack and answers a code; nothing thrown leaves the library.
#include "vorn/officelinkb.h"

#include <atomic>
#include <cstring>
#include <exception>

#include "vorn/plat/boundary.hpp"
#include "vorn/soaprt/soaprt.hpp"
#include "vorn/terminaldeconsulta.hpp"

namespace {

using vorn::soaprt::CServidorSoap;
using vorn::soaprt::CVExcecao;

// The host writes it through the address it was given, without a lock.
int32_t g_opcoes_de_log = 0;

int32_t opcoes_de_log() noexcept {
  return std::atomic_ref<int32_t>(g_opcoes_de_log).load(std::memory_order_relaxed);
}

// A CVExcecao answers its code; anything else answers 5 (out of memory),
// with one line for a standard exception.
template <class F>
int32_t guarda(F&& corpo) {
  return vorn::plat::guarded(int32_t{5}, [&]() -> int32_t {
    try {
      return corpo();
    } catch (const CVExcecao& e) {
      return e.codigo();
    } catch (const std::exception& e) {
      vorn::plat::guarded_void([&] { CVExcecao(5, e.what(), "officelinkb", 0); });
      throw;
    }
  });
}

}  // namespace

extern "C" {

OFFICELINKB_API int32_t* VR_STDCALL OFFICELINK_aponta_log_opcoes(void) { return &g_opcoes_de_log; }

OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_busca_preco(const char* sessao, const char* loja,
                                                       const char* mercadoria, const char* ip,
                                                       char* buf, int32_t size) {
  if (!loja || !mercadoria || !ip || !buf || size <= 0) return 59;
  return guarda([&]() -> int32_t {
    CServidorSoap servidor("OFFICELINK", 5, opcoes_de_log());
    if (const int r = vorn::soaprt::configura_servidor_preco(servidor, 1, 99)) return r;
    servidor.aponta_sessao(sessao);
    TerminalDeConsulta::PortType porta(servidor);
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
