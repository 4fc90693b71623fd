/*
 * Holds the configuration key of a SOAP server for the HTTP client build: prefix, suffix, numbers,
 * qualifier and flags. Configuring only stores these values and returns 0; address and path are
 * looked up through the HTTP client each time they are asked for.
 */
#include <memory>

#include "vorn/httpclient.h"
#include "vorn/soaprt/http.hpp"

// This build's presence, and the marker only one transport may define.
extern "C" const char vorn_soaprt_transporte_http = 1;
// The socket build defines the same name, so linking both objects into one program fails.
extern "C" const char vorn_soaprt_transporte_unico = 1;

namespace vorn::soaprt {
namespace {

// Keeps a null text apart from an empty one.
std::optional<std::string> copia(const char* texto) {
  if (!texto) return std::nullopt;
  return std::string(texto);
}

struct Libera {
  void operator()(char* p) const noexcept { HTTPCLIENTSOAPCLI_libera_memoria(p); }
};
using TextoHttp = std::unique_ptr<char, Libera>;

}  // namespace

CServidorSoap::CServidorSoap(const char* /*nome*/, int32_t timeout, int32_t opcoes_de_log)
    : timeout_(timeout), opcoes_de_log_(opcoes_de_log) {}

int CServidorSoap::configura(const char* prefixo, const char* sufixo, int32_t servico,
                             int32_t sub_operacao, int32_t camada) {
  return configura_ex(prefixo, sufixo, servico, sub_operacao, camada, nullptr, 0);
}

int CServidorSoap::configura_b(const char* prefixo, const char* sufixo, int32_t servico,
                               int32_t sub_operacao, int32_t camada, const char* qualificador) {
  return configura_ex(prefixo, sufixo, servico, sub_operacao, camada, qualificador, 0);
}

int CServidorSoap::configura_ex(const char* prefixo, const char* sufixo, int32_t servico,
                                int32_t sub_operacao, int32_t camada, const char* qualificador,
                                uint32_t flags) {
  prefixo_ = copia(prefixo);
  sufixo_ = copia(sufixo);
  qualificador_ = copia(qualificador);
  // A qualifier of 25 bytes keeps its first 20.
  if (qualificador_ && qualificador_->size() > 20) qualificador_->resize(20);
  servico_ = servico;
  sub_operacao_ = sub_operacao;
  camada_ = camada;
  flags_ = flags;
  return 0;
}

void CServidorSoap::aponta_sessao(const char* sessao) noexcept {
  // Only the pointer is kept, so the caller's text must live through the calls that use it. An
  // empty session counts as none.
  sessao_ = (sessao && *sessao) ? sessao : nullptr;
}

// The result points into a member and holds until the next call. Clearing first makes a null
// lookup give "" instead of the previous address.
const char* CServidorSoap::endereco() {
  endereco_.clear();
  TextoHttp t(HTTPCLIENTSOAPCLI_C_le_ender_de_cfg(prefixo(), sufixo(), servico_, sub_operacao_,
                                                  camada_, qualificador(), flags_));
  if (t) endereco_ = t.get();
  return endereco_.c_str();
}

const char* CServidorSoap::path() {
  path_.clear();
  TextoHttp t(HTTPCLIENTSOAPCLI_C_le_path_de_cfg(prefixo(), sufixo(), servico_, sub_operacao_,
                                                 camada_, qualificador(), flags_));
  if (t) path_ = t.get();
  return path_.c_str();
}

// The marker files that decide the prefix are looked for again on each call.
int configura_servidor(CServidorSoap& servidor, int32_t servico, int32_t sub_operacao,
                       int32_t camada) {
  return servidor.configura(escolhe_prefixo_cfg(), ".CFG", servico, sub_operacao, camada);
}

}  // namespace vorn::soaprt
