// The socket build's own exports: the log channel entries, the invoice
// cancellation (which the HTTP build does not have) and the recipe call of
// the older promotion engine. Nothing thrown leaves the library.
#include "vorn/officelink.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <string>

#include "vorn/plat/boundary.hpp"
#include "vorn/receitawsdl.hpp"
#include "vorn/soaprt/socket.hpp"
#include "vorn/wslogchan.h"
#include "vorn/wsnfpdv.hpp"

namespace officelink {
namespace {

using vorn::soaprt::CServidorSoap;
using vorn::soaprt::CVExcecao;

int32_t g_palavra = 0;

int32_t opcoes_de_log() noexcept {
  return std::atomic_ref<int32_t>(g_palavra).load(std::memory_order_relaxed);
}

// A CVExcecao answers its code; anything else answers 5, a standard
// exception with one line "officelink(0):5[<what>]." first.
template <class F>
int32_t guarda(F&& corpo) {
  return vorn::plat::guarded(int32_t{5}, [&]() -> int32_t {
    try {
      return corpo();
    } catch (const CVExcecao& e) {
      return e.codigo();
    } catch (const std::exception& e) {
      vorn::plat::guarded_void([&] { CVExcecao(5, e.what(), "officelink", 0); });
      throw;
    }
  });
}

// The cancellation's reply copies: nfcn0001.XML ... nfcn0999.XML,
// nfcn0000.XML; two threads never take the same number.
std::atomic<uint32_t> g_copias_nf{0};

uint32_t proxima_copia_nf() noexcept {
  uint32_t atual = g_copias_nf.load();
  uint32_t novo;
  do {
    novo = (atual + 1) % 1000;
  } while (!g_copias_nf.compare_exchange_weak(atual, novo));
  return novo;
}

}  // namespace

}  // namespace officelink

extern "C" {

OFFICELINK_API int32_t* VR_STDCALL OFFICELINK_aponta_log_opcoes(void) {
  return &officelink::g_palavra;
}

OFFICELINK_API int32_t VR_CDECL _OFFICELINK_log_print(const char* formato, ...) {
  if (!formato) return 0;
  va_list args;
  va_start(args, formato);
  WSLOGCHAN_lista_print("OFFICELINK", formato, args);
  va_end(args);
  return 0;
}

OFFICELINK_API int32_t VR_STDCALL OFFICELINK_log_dump(const char* legenda, const void* dados,
                                                      int32_t tamanho) {
  if (!legenda) return 0;
  WSLOGCHAN_txt_dump("OFFICELINK", legenda, dados, tamanho);
  return 0;
}

OFFICELINK_API int32_t VR_STDCALL OFFICELINK_log_zipa(void* /*sessao*/) { return 0; }

OFFICELINK_API int32_t VR_STDCALL OFFICELINK_cancela_NF(int32_t loja, int32_t pdv,
                                                        XMLWRAP** entrada, XMLWRAP** saida) {
  if (!entrada || !saida) return 59;
  return officelink::guarda([&]() -> int32_t {
    using vorn::soaprt::CServidorSoap;
    CServidorSoap servidor("OFFICELINK", 5, officelink::opcoes_de_log());
    if (const int r =
            servidor.le_configuracao(vorn::soaprt::escolhe_prefixo_cfg(), ".CFG", 12, 6, 99))
      return r;
    WSNfPDVPortType::PortType porta(servidor);
    // Emptied, never freed: a document it still held is the caller's.
    XMLWRAP_inicializa(saida);
    WSNfPDVPortType::cancelarNfRequest pedido;
    const char* texto = nullptr;
    if (XMLWRAP_grava_xml_em_string(entrada, &texto) != 0 || !texto) return 56;
    pedido.Axml_envio = texto;
    XMLWRAP_libera_string_gravado(entrada);
    pedido.ACodLojaTrans = loja;
    pedido.ACodPDVTrans = pdv;
    WSNfPDVPortType::cancelarNfResponse resposta;
    WSNfPDVPortType::chama_cancelarNf(porta, pedido, resposta);
    if (XMLWRAP_carrega_string(saida, resposta._return.c_str()) != 0) return 53;
    if (servidor.opcoes() & vorn::soaprt::kOpcaoCopia) {
      char nome[16];
      std::snprintf(nome, sizeof nome, "nfcn%04u.XML", officelink::proxima_copia_nf());
      (void)XMLWRAP_grava_xml_em_arquivo(saida, nome);
    }
    return 0;
  });
}

OFFICELINK_API int32_t VR_STDCALL OFFICELINK_receita_v0(const char* mercadorias, XMLWRAP** saida) {
  if (!saida) return 59;
  // Emptied first, so no failure leaves a document in it.
  XMLWRAP_inicializa(saida);
  if (!mercadorias) return 59;
  return officelink::guarda([&]() -> int32_t {
    vorn::soaprt::CServidorSoap servidor("RECEIT0", 25, officelink::opcoes_de_log());
    if (const int r = servidor.le_configuracao("RECEIT0_", ".CFG", 1, 1, 99)) return r;
    receitawsdlPortType::PortType porta(servidor);
    receitawsdlPortType::receitaRequest pedido{mercadorias};
    receitawsdlPortType::receitaResponse resposta;
    receitawsdlPortType::chama_receita(porta, pedido, resposta);
    if (XMLWRAP_carrega_string(saida, resposta.volta.c_str()) != 0) return 53;
    if (servidor.opcoes() & vorn::soaprt::kOpcaoCopia)
      (void)XMLWRAP_grava_xml_em_arquivo(saida, "receit0.xml");
    return 0;
  });
}

}  // extern "C"
