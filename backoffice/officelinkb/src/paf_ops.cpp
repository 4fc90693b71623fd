// The PAF requests: the server writes a stock file, or answers the path of
// a tender report over a period. PIFPAF00.CFG says which form it takes.
#include <cstdint>
#include <cstring>
#include <string>

#include "export.hpp"
#include "vorn/officelinkb.h"
#include "vorn/paf.hpp"

namespace officelinkb {
namespace {

using vorn::soaprt::CServidorSoap;

// Serves both stock exports. PIFPAF00.CFG decides first: without the store form, path is all that
// is sent and segunda has no effect, so both exports make the same request. With it, segunda
// chooses between the two requests that also carry store and point of sale.
int32_t estoque(const char* sessao, int32_t loja, int32_t pdv, const char* path, bool segunda) {
  if (!path) return 59;
  return guarda([&]() -> int32_t {
    Paf::Formas formas;
    // Read again at each call, so a change to the file takes effect at the next request.
    if (const int r = Paf::le_pifpaf00(formas)) return r;
    CServidorSoap servidor("OFFICELINK", 5, opcoes_de_log());
    // The flag that picks the sub-operation here, 3 or 1, also picks the request below. The two
    // must stay in step, or a request would go to the address configured for the other form.
    if (const int r =
            vorn::soaprt::configura_servidor(servidor, 60, formas.estoque_com_loja ? 3 : 1, 99))
      return r;
    servidor.aponta_sessao(sessao);
    Paf::PortType porta(servidor);
    if (!formas.estoque_com_loja) {
      Paf::geraArquivoDeEstoqueRequest pedido;
      pedido.path = path;
      Paf::chama_geraArquivoDeEstoque(porta, pedido);
    } else if (!segunda) {
      Paf::gera2ArquivoDeEstoqueRequest pedido;
      pedido.path = path;
      pedido.loja = loja;
      pedido.pdv = pdv;
      Paf::chama_gera2ArquivoDeEstoque(porta, pedido);
    } else {
      Paf::gera2Arquivo2DeEstoqueRequest pedido;
      pedido.path = path;
      pedido.loja = loja;
      pedido.pdv = pdv;
      Paf::chama_gera2Arquivo2DeEstoque(porta, pedido);
    }
    // These requests have no reply object, so 0 says that the call returned and nothing about the
    // file itself.
    return 0;
  });
}

// The period's first second and last second, when both fit the request's
// 32-bit fields.
bool periodo(const char* primeira, const char* ultima, int& inicio, int& fim) {
  // On a false return inicio and fim keep their old values, as they are assigned only after both
  // dates pass.
  const auto de = Paf::converte_data(primeira);
  const auto ate = Paf::converte_data(ultima);
  if (!de || !ate) return false;
  // A day has 86400 seconds, so adding 86399 to the start of the last day includes that whole day.
  // A period of one day, with both dates equal, spans 86399 seconds.
  const int64_t ultimo_segundo = *ate + 86399;
  // Tested after the addition and before the casts. A last day starting at 2147400000 fits in 32
  // bits, but its last second, 2147486399, is above 2147483647, so the period is refused.
  if (*de < INT32_MIN || *de > INT32_MAX || ultimo_segundo < INT32_MIN ||
      ultimo_segundo > INT32_MAX)
    return false;
  inicio = static_cast<int>(*de);
  fim = static_cast<int>(ultimo_segundo);
  return true;
}

}  // namespace
}  // namespace officelinkb

extern "C" {

OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_gera_arquivo_estoque(const char* sessao, int32_t loja,
                                                                int32_t pdv, const char* path) {
  // The false asks for the first store form; DEDEVUR_gera_arquivo2_estoque passes true for the
  // second.
  return officelinkb::estoque(sessao, loja, pdv, path, false);
}

OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_gera_arquivo_estoque(int32_t loja, int32_t pdv,
                                                                   const char* path) {
  return DEDEVUR_gera_arquivo_estoque(nullptr, loja, pdv, path);
}

OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_gera_arquivo2_estoque(const char* sessao, int32_t loja,
                                                                 int32_t pdv, const char* path) {
  return officelinkb::estoque(sessao, loja, pdv, path, true);
}

OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_gera_arquivo2_estoque(int32_t loja, int32_t pdv,
                                                                    const char* path) {
  return DEDEVUR_gera_arquivo2_estoque(nullptr, loja, pdv, path);
}

// The third argument is accepted and ignored, but must keep its place so that callers' argument
// lists still match.
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_gera_relatorio_finalizadoras(
    const char* sessao, int32_t loja, int32_t /*nao_usado*/, const char* cnpj, int32_t pdv,
    const char* data_inicial, const char* data_final, char* buf, int32_t size) {
  if (!cnpj || !data_inicial || !data_final || !buf || size <= 0) return 59;
  return officelinkb::guarda([&]() -> int32_t {
    Paf::Formas formas;
    if (const int r = Paf::le_pifpaf00(formas)) return r;
    using vorn::soaprt::CServidorSoap;
    CServidorSoap servidor("OFFICELINK", 5, officelinkb::opcoes_de_log());
    // As with the stock file, one flag picks both the sub-operation, 4 or 2, and the request form
    // further down.
    if (const int r =
            vorn::soaprt::configura_servidor(servidor, 60, formas.finaliz_com_loja ? 4 : 2, 99))
      return r;
    servidor.aponta_sessao(sessao);
    int inicio = 0, fim = 0;
    // Dates are converted after the configuration, so when both are bad the caller sees the
    // configuration's code and not 59.
    if (!officelinkb::periodo(data_inicial, data_final, inicio, fim)) return 59;
    Paf::PortType porta(servidor);
    // Both request forms fill this same reply type, so the path is handled once after the
    // branches.
    Paf::geraRelatorioDeFinalizadorasResponse resposta;
    if (formas.finaliz_com_loja) {
      Paf::gera2RelatorioDeFinalizadorasRequest pedido;
      pedido.cnpj = cnpj;
      pedido.pdv = pdv;
      pedido.inicio = inicio;
      pedido.fim = fim;
      pedido.loja = loja;
      Paf::chama_gera2RelatorioDeFinalizadoras(porta, pedido, resposta);
    } else {
      // The older form has no store field, so loja is dropped here.
      Paf::geraRelatorioDeFinalizadorasRequest pedido;
      pedido.cnpj = cnpj;
      pedido.pdv = pdv;
      pedido.inicio = inicio;
      pedido.fim = fim;
      Paf::chama_geraRelatorioDeFinalizadoras(porta, pedido, resposta);
    }
    if (resposta.path.size() > static_cast<std::size_t>(size)) {
      buf[0] = '\0';
      return 60;
    }
    std::memcpy(buf, resposta.path.c_str(), resposta.path.size() + 1);
    return 0;
  });
}

OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_gera_relatorio_finalizadoras(
    int32_t loja, int32_t nao_usado, const char* cnpj, int32_t pdv, const char* data_inicial,
    const char* data_final, char* buf, int32_t size) {
  return DEDEVUR_gera_relatorio_finalizadoras(nullptr, loja, nao_usado, cnpj, pdv, data_inicial,
                                              data_final, buf, size);
}

}  // extern "C"
