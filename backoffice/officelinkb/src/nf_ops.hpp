// The NF service's configuration and reply copies.
#pragma once

#include <cstdint>
#include <utility>

#include "vorn/soaprt/http.hpp"
#include "vorn/xmlwrap.h"

namespace officelinkb {

// The operations in the order of their copy tags.
enum class OperacaoNf {
  valida_cliente,
  calc_total,
  efetiva,
  verifica_status,
  pega_danfe,
  pega_numerador,
  pega_param_off,
  sobe_xml,
  cancela,
  permissao,
  tributacao,
  versao_modulo,
  pre_efetiva
};
inline constexpr int kOperacoesNf = 13;

// 3 for the invoice services 16 and 17: no (0, 0) layer, and 127.0.0.1:9090
// when no layer names an address. 0 otherwise.
uint32_t flags_cfg_nf(int32_t servico) noexcept;
// Cannot fail: the layers are read at the call.
int configura_servidor_nf(vorn::soaprt::CServidorSoap& servidor, int32_t servico,
                          int32_t sub_operacao, int32_t camada);
// The pre-validation's sub-operation and time-out for an attempt number.
std::pair<int32_t, int32_t> tentativa_pre_efetiva(int32_t tentativa) noexcept;
// NFWS<service>_<tag>_<n>.XML, n the operation's counter set to
// (n + 1) mod 10; the save's result is ignored.
void salva_resposta_nf(int32_t servico, OperacaoNf op, XMLWRAP** documento) noexcept;

}  // namespace officelinkb
