/*
 * Holds the state and the document steps that the exports share. A request's document is
 * serialised by texto_do_handle before the call, and the reply is put into the host's handle by
 * carrega_no_handle after it. The log word and the copy counter are function statics, created at
 * first use and shared by the whole process.
 */
#include "export.hpp"

#include <cstdio>

#include "vorn/officelinkb_testing.hpp"

namespace officelinkb {

int32_t& palavra_de_log() noexcept {
  static int32_t palavra = 0;
  return palavra;
}

char* copia_com_terminador(char* buf, int32_t size, const char* texto) noexcept {
  if (!buf || size < 1) return buf;
  std::snprintf(buf, static_cast<std::size_t>(size), "%s", texto ? texto : "");
  return buf;
}

int32_t texto_do_handle(XMLWRAP** entrada, std::string& campo) {
  const char* texto = nullptr;
  if (XMLWRAP_grava_xml_em_string(entrada, &texto) != 0 || !texto) return 56;
  // Declared only after the save succeeded, so there is a text to release. The destructor releases
  // it even if the assignment below throws.
  struct Libera {
    XMLWRAP** h;
    ~Libera() { XMLWRAP_libera_string_gravado(h); }
  } libera{entrada};
  campo.assign(texto);
  return 0;
}

int32_t carrega_no_handle(XMLWRAP** saida, const std::string& texto) {
  XMLWRAP_inicializa(saida);
  return XMLWRAP_carrega_string(saida, texto.c_str()) == 0 ? 0 : 53;
}

void grava_copia(XMLWRAP** documento, const char* arquivo) noexcept {
  (void)XMLWRAP_grava_xml_em_arquivo(documento, arquivo);
}

ContadorDeCopias& contador_mpdv() noexcept {
  static ContadorDeCopias c;
  return c;
}

namespace testing {
void muda_contador_mpdv(uint32_t valor) noexcept { contador_mpdv().muda(valor); }
}  // namespace testing

}  // namespace officelinkb
