// What every export of the library shares: the host's log-option word, the
// guard that turns anything thrown into a code, the copy into a host
// buffer, and the pattern variants that carry documents in XML handles.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>

#include "vorn/plat/boundary.hpp"
#include "vorn/soaprt/http.hpp"
#include "vorn/xmlwrap.h"

namespace officelinkb {

int32_t& palavra_de_log() noexcept;

inline int32_t opcoes_de_log() noexcept {
  return std::atomic_ref<int32_t>(palavra_de_log()).load(std::memory_order_relaxed);
}

// A CVExcecao answers its code; anything else answers 5 (out of memory),
// with one line for a standard exception.
template <class F>
int32_t guarda(F&& corpo) {
  return vorn::plat::guarded(int32_t{5}, [&]() -> int32_t {
    try {
      return corpo();
    } catch (const vorn::soaprt::CVExcecao& e) {
      return e.codigo();
    } catch (const std::exception& e) {
      vorn::plat::guarded_void([&] { vorn::soaprt::CVExcecao(5, e.what(), "officelinkb", 0); });
      throw;
    }
  });
}

// Buffer-filling calls: at most size - 1 characters and a NUL; nothing for
// a null buffer or a size below 1.
char* copia_com_terminador(char* buf, int32_t size, const char* texto) noexcept;

// The address, the path and address + "/" + path the layers of a prefix
// describe (both texts or neither), into a buffer whose size counts the
// terminator.
char* le_endereco_servidor(char* buf, int32_t size, const char* prefixo, int32_t servico,
                           int32_t sub_operacao, int32_t camada);
char* le_path_servidor(char* buf, int32_t size, const char* prefixo, int32_t servico,
                       int32_t sub_operacao, int32_t camada);
char* le_url_servidor(char* buf, int32_t size, const char* prefixo, int32_t servico,
                      int32_t sub_operacao, int32_t camada);

// The serialised document of a handle into a request field; 0 or 56.
int32_t texto_do_handle(XMLWRAP** entrada, std::string& campo);
// The handle emptied and the reply text loaded into it; 0 or 53.
int32_t carrega_no_handle(XMLWRAP** saida, const std::string& texto);
// A reply copy; its result is not wanted.
void grava_copia(XMLWRAP** documento, const char* arquivo) noexcept;

inline bool quer_copia(const vorn::soaprt::CServidorSoap& s) noexcept {
  return (s.opcoes_de_log() & 8) != 0;
}

// The process-wide numbers of the reply copies. Two threads never get the
// same number.
class ContadorDeCopias {
 public:
  // Increased, then taken modulo n (the first number is 1).
  uint32_t incrementa_modulo(uint32_t n) noexcept { return (valor_.fetch_add(1) + 1) % n; }
  // Set to (value + 1) modulo n, and that value taken.
  uint32_t avanca_modulo(uint32_t n) noexcept {
    uint32_t atual = valor_.load();
    uint32_t novo;
    do {
      novo = (atual + 1) % n;
    } while (!valor_.compare_exchange_weak(atual, novo));
    return novo;
  }
  void muda(uint32_t v) noexcept { valor_.store(v); }
  uint32_t atual() const noexcept { return valor_.load(); }

 private:
  std::atomic<uint32_t> valor_{0};
};

ContadorDeCopias& contador_mpdv() noexcept;

}  // namespace officelinkb
