// The steps the document services (NF, PAF, SAT) share: the host's document
// serialised into the request's text field, the call, the reply text loaded
// into the output handle and, with bit 3 of the call's options, copied.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "export.hpp"
#include "vorn/soaprt/http.hpp"
#include "vorn/xmlwrap.h"

namespace officelinkb {

// The output handle set to empty (never freed: a document it still held is
// the caller's) and the reply text loaded into it: 0, or 53 when the text
// is not a document or there is no handle address. `copia` saves the loaded
// document; it runs only when the call's options ask for a copy, so its
// counter moves only then. The text is released once loaded.
template <class Copia>
int32_t carrega_resposta(const vorn::soaprt::CServidorSoap& servidor, XMLWRAP** saida,
                         std::string& texto, Copia&& copia) {
  if (const int32_t r = carrega_no_handle(saida, texto)) return r;
  std::string().swap(texto);
  if (quer_copia(servidor)) std::forward<Copia>(copia)(saida);
  return 0;
}

// When the output handle is emptied: before the request (a failure leaves
// it empty) or only once the server answered (a failure leaves it as
// passed).
enum class Reinicio { antes_do_pedido, depois_da_resposta };

// The document of *entrada into `campo` (56, nothing sent, when it cannot
// be written out), then `chamada`, which sends the request holding `campo`
// and returns the reply's text (a CVExcecao goes to the export's guard),
// then `carga(saida, texto)`, which loads it.
template <class Chamada, class Carga>
int32_t operacao_de_documento(Reinicio reinicio, XMLWRAP** entrada, std::string& campo,
                              XMLWRAP** saida, Chamada&& chamada, Carga&& carga) {
  if (reinicio == Reinicio::antes_do_pedido) XMLWRAP_inicializa(saida);
  if (const int32_t r = texto_do_handle(entrada, campo)) return r;
  std::string& resposta = std::forward<Chamada>(chamada)();
  return std::forward<Carga>(carga)(saida, resposta);
}

}  // namespace officelinkb
