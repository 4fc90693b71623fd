// The HTTP-client build of the server record (archive soaprt_http): the
// layered configuration is only named here; the HTTP client reads it at
// call time. Never included together with vorn/soaprt/socket.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vorn/soaprt/soaprt.hpp"

// Defined by soaprt_http's record; every unit that includes this header
// refers to it, so a program made of this build's users pulls that object
// (and with it the one-transport marker) in.
extern "C" const char vorn_soaprt_transporte_http;
namespace vorn::soaprt::detail {
[[gnu::used]] static const char* const kUsaTransporteHttp = &vorn_soaprt_transporte_http;
}  // namespace vorn::soaprt::detail

namespace vorn::soaprt {

class CServidorSoap {
 public:
  CServidorSoap(const char* nome, int32_t timeout, int32_t opcoes_de_log);
  virtual ~CServidorSoap() = default;
  CServidorSoap(const CServidorSoap&) = delete;
  CServidorSoap& operator=(const CServidorSoap&) = delete;

  int configura(const char* prefixo, const char* sufixo, int32_t servico, int32_t sub_operacao,
                int32_t camada);
  int configura_b(const char* prefixo, const char* sufixo, int32_t servico, int32_t sub_operacao,
                  int32_t camada, const char* qualificador);
  int configura_ex(const char* prefixo, const char* sufixo, int32_t servico, int32_t sub_operacao,
                   int32_t camada, const char* qualificador, uint32_t flags);
  void aponta_sessao(const char* sessao) noexcept;
  // The configured address and path, or the empty text when none.
  const char* endereco();
  const char* path();

  const char* sessao() const noexcept { return sessao_; }
  const char* prefixo() const noexcept { return prefixo_ ? prefixo_->c_str() : nullptr; }
  const char* sufixo() const noexcept { return sufixo_ ? sufixo_->c_str() : nullptr; }
  const char* qualificador() const noexcept {
    return qualificador_ ? qualificador_->c_str() : nullptr;
  }
  int32_t servico() const noexcept { return servico_; }
  int32_t sub_operacao() const noexcept { return sub_operacao_; }
  int32_t camada() const noexcept { return camada_; }
  int32_t timeout() const noexcept { return timeout_; }
  int32_t opcoes_de_log() const noexcept { return opcoes_de_log_; }
  void muda_opcoes_de_log(int32_t opcoes) noexcept { opcoes_de_log_ = opcoes; }
  uint32_t flags() const noexcept { return flags_; }

 private:
  const char* sessao_ = nullptr;
  std::optional<std::string> prefixo_, sufixo_, qualificador_;
  int32_t servico_ = 0, sub_operacao_ = 0, camada_ = 0;
  int32_t timeout_;
  int32_t opcoes_de_log_;
  uint32_t flags_ = 0;
  std::string endereco_, path_;
};

// configura with escolhe_prefixo_cfg() and ".CFG".
int configura_servidor(CServidorSoap& servidor, int32_t servico, int32_t sub_operacao,
                       int32_t camada);

}  // namespace vorn::soaprt
