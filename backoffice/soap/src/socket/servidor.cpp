/*
 * Loads a SOAP server's settings for the socket build from a series of key-value files read into
 * one dictionary. The option words are applied first, even when the record is then refused;
 * address, path, proxy, timeout and flags change only when both address and path are present. The
 * values are copied into members before the dictionary is destroyed, and a configuration line is
 * logged last if the options ask for it.
 */
#include <cstdio>
#include <cstring>
#include <memory>

#include "vorn/keyvalue.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/soaprt/socket.hpp"
#include "vorn/wslogchan.h"

// This build's presence, and the marker only one transport may define.
extern "C" const char vorn_soaprt_transporte_socket = 1;
extern "C" const char vorn_soaprt_transporte_unico = 1;

namespace vorn::soaprt {
namespace {

void log_socket(const char* fonte, int linha, int32_t codigo, const char* mensagem) {
  _WSLOGCHAN_print("Excecao", "%s(%d):%d[%s].", fonte, linha, static_cast<int>(codigo), mensagem);
}

// This build's failure lines go to the web-service log channel. This object
// is in every program of the build (the header refers to it).
const bool g_log_instalado = (install_default_log(&log_socket), true);

struct LiberaDicionario {
  void operator()(KEYVALUE* d) const noexcept { KEYVALUE_destroi(d); }
};

int32_t numero(const char* texto) { return vorn::plat::strtol32(texto); }

}  // namespace

CServidorSoap::CServidorSoap(const char* nome, int32_t timeout, int32_t opcoes)
    : timeout_(timeout), opcoes_(opcoes) {
  (void)g_log_instalado;
  // Needs nome_ zeroed beforehand: strncpy writes no terminator when the name fills the space it
  // is given.
  if (nome) std::strncpy(nome_, nome, sizeof nome_ - 1);
}

// Returns 0 on success, 33 without a dictionary, 34 without an address and 35 without a path.
int CServidorSoap::le_configuracao(const char* prefixo, const char* sufixo, int32_t a, int32_t b,
                                   int32_t c) {
  const char* p = prefixo ? prefixo : "";
  const char* s = sufixo ? sufixo : "";
  int resultado = 0;
  std::unique_ptr<KEYVALUE, LiberaDicionario> d(KEYVALUE_constroi());
  if (!d) {
    resultado = 33;
  } else {
    KEYVALUE_muda_opcoes(d.get(), 1);
    // Files go from general to specific. With "VMWS", ".CFG", a=7, b=3 and c=12 they are
    // VMWS0000.CFG, VMWS0700.CFG, VMWS0712.CFG and VMWS0703.CFG.
    const int32_t camadas[4][2] = {{0, 0}, {a, 0}, {a, c}, {a, b}};
    for (const auto& camada : camadas) {
      // A negative b or c leaves out its own file only.
      if (camada[1] < 0) continue;
      char nome[100];
      const int n = std::snprintf(nome, sizeof nome, "%s%02d%02d%s", p, static_cast<int>(camada[0]),
                                  static_cast<int>(camada[1]), s);
      // A cut name could open some other file.
      if (n < 0 || n >= static_cast<int>(sizeof nome)) continue;  // would not fit: skipped
      KEYVALUE_le_de_arquivo(d.get(), nome);
    }
    KEYVALUE* k = d.get();
    // The option words first: they also decide the configuration lines of
    // a refused record.
    if (const char* v = KEYVALUE_recupera(k, "opcoes")) opcoes_ = numero(v);
    // The first word replaces the options, this one adds bits and the next removes the bits it
    // lists: 5, then or 2, then and 1 gives 7 and then 6.
    if (const char* v = KEYVALUE_recupera(k, "opcoes_or")) opcoes_ |= numero(v);
    if (const char* v = KEYVALUE_recupera(k, "opcoes_and")) opcoes_ &= ~numero(v);
    const char* endereco = KEYVALUE_recupera(k, "endereco");
    const char* forcado = KEYVALUE_recupera(k, "path_forcado");
    // A forced path takes precedence over the plain one, and the mark set below makes the request
    // use it even when the service has its own path.
    const char* path = forcado ? forcado : KEYVALUE_recupera(k, "path");
    if (!endereco) {
      resultado = 34;
    } else if (!path) {
      resultado = 35;
    } else {
      endereco_ = endereco;
      path_ = path;
      path_forcado_ = forcado ? 1 : 0;
      if (const char* v = KEYVALUE_recupera(k, "proxy")) proxy_ = v;
      if (const char* v = KEYVALUE_recupera(k, "autorizacao_proxy")) autorizacao_proxy_ = v;
      if (const char* v = KEYVALUE_recupera(k, "timeout")) {
        const int32_t t = numero(v);
        // A negative timeout becomes 0.
        timeout_ = t < 0 ? 0 : t;
      }
      // Starts from the current flags, so without a "flags" key the other two words adjust what
      // was already set.
      uint32_t f = flags_;
      if (const char* v = KEYVALUE_recupera(k, "flags")) f = static_cast<uint32_t>(numero(v));
      if (const char* v = KEYVALUE_recupera(k, "flags_or")) f |= static_cast<uint32_t>(numero(v));
      if (const char* v = KEYVALUE_recupera(k, "flags_and")) f &= ~static_cast<uint32_t>(numero(v));
      flags_ = f;
    }
  }
  d.reset();
  if (opcoes_ & kOpcaoConfiguracao) {
    _WSLOGCHAN_print(nome_, "CFG(\"%s\",\"%s\",%d,%d,%d)=%d.", p, s, static_cast<int>(a),
                     static_cast<int>(b), static_cast<int>(c), resultado);
    if (resultado == 0)
      _WSLOGCHAN_print(nome_, "[%s][%s]%s[%s]%ds;Opc=%d;f=%d.", endereco_.c_str(), proxy_.c_str(),
                       path_forcado_ ? "+" : "", path_.c_str(), static_cast<int>(timeout_),
                       static_cast<int>(opcoes_), static_cast<int>(flags_));
  }
  return resultado;
}

}  // namespace vorn::soaprt
