// The socket build of the server record (archive soaprt_socket): the call
// writes its own HTTP/1.0 or HTTP/1.1 request and reads the reply over one
// plain TCP connection made through tcppoll, optionally through an HTTP
// proxy with Basic credentials. It is plain HTTP only: deployments that need
// TLS use the HTTP-client build. Never included together with
// vorn/soaprt/http.hpp.
#pragma once

#include <cstdint>
#include <string>

#include "vorn/soaprt/soaprt.hpp"

// Defined by soaprt_socket's record; every unit that includes this header
// refers to it, so a program made of this build's users pulls that object
// (and with it the one-transport marker) in.
extern "C" const char vorn_soaprt_transporte_socket;
namespace vorn::soaprt::detail {
[[gnu::used]] static const char* const kUsaTransporteSocket = &vorn_soaprt_transporte_socket;
}  // namespace vorn::soaprt::detail

namespace vorn::soaprt {

// Base of this build's own objects.
class CVObjeto {
 public:
  virtual ~CVObjeto() = default;
};

// One operation's server record, filled from up to four layered key=value
// files by le_configuracao.
class CServidorSoap {
 public:
  // The name keeps its first 20 characters (null: empty); flags 0, texts
  // empty.
  CServidorSoap(const char* nome, int32_t timeout, int32_t opcoes);
  virtual ~CServidorSoap() = default;
  CServidorSoap(const CServidorSoap&) = delete;
  CServidorSoap& operator=(const CServidorSoap&) = delete;

  // Reads <p>0000<s>, <p><a>00<s>, <p><a><c><s>, <p><a><b><s> (a negative
  // second number skips that layer), later layers winning, keys in any
  // case. 0, 33 no dictionary, 34 no endereco, 35 neither path_forcado nor
  // path.
  int le_configuracao(const char* prefixo, const char* sufixo, int32_t a, int32_t b, int32_t c);

  const std::string& endereco() const noexcept { return endereco_; }
  const std::string& proxy() const noexcept { return proxy_; }
  const std::string& autorizacao_proxy() const noexcept { return autorizacao_proxy_; }
  const std::string& path() const noexcept { return path_; }
  bool path_forcado() const noexcept { return path_forcado_ != 0; }
  int32_t timeout() const noexcept { return timeout_; }
  int32_t opcoes() const noexcept { return opcoes_; }
  // The option word under the name the operations of both builds read.
  int32_t opcoes_de_log() const noexcept { return opcoes_; }
  uint32_t flags() const noexcept { return flags_; }
  const char* nome() const noexcept { return nome_; }

  void muda_endereco(std::string v) { endereco_ = std::move(v); }
  void muda_proxy(std::string v) { proxy_ = std::move(v); }
  void muda_autorizacao_proxy(std::string v) { autorizacao_proxy_ = std::move(v); }
  void muda_path(std::string v, bool forcado) {
    path_ = std::move(v);
    path_forcado_ = forcado ? 1 : 0;
  }
  void muda_timeout(int32_t v) noexcept { timeout_ = v; }
  void muda_opcoes(int32_t v) noexcept { opcoes_ = v; }
  void muda_flags(uint32_t v) noexcept { flags_ = v; }

 private:
  std::string endereco_, proxy_, autorizacao_proxy_, path_;
  int32_t path_forcado_ = 0;
  int32_t timeout_;
  int32_t opcoes_;
  uint32_t flags_ = 0;
  char nome_[21] = {};
};

// Option bits of the record.
inline constexpr int32_t kOpcaoLinhas = 1;        // "statusHttp=%d." and "submete():OK."
inline constexpr int32_t kOpcaoConfiguracao = 2;  // the configuration lines
inline constexpr int32_t kOpcaoDumps = 4;         // "Tx", "Rx" and "Resto" dumps
inline constexpr int32_t kOpcaoCopia = 8;         // the operations save the reply
// Flag bit: HTTP/1.0 instead of HTTP/1.1.
inline constexpr uint32_t kFlagHttp10 = 1;

}  // namespace vorn::soaprt
