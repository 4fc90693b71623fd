// A document from outside loaded into a handle, then every reading call
// walked over its elements.
#include <cstdint>
#include <cstring>
#include <string>

#include "vorn/xmlwrap.h"

namespace {

// Runs the readers on cursor n with differing buffer sizes. Results matter only for knowing
// whether a DYNSTR has to be destroyed. A null name limits the run to calls on the current
// element; those that look up a tag by name come after the early return.
void read_all(XMLWRAP** h, int n, const char* name) {
  char buf[64];
  XMLWRAP_compara_tag(h, n, name);
  XMLWRAP_compara_conteudo(h, n, "x");
  XMLWRAP_compara_UTF8_conteudo(h, n, "");
  XMLWRAP_extrai_conteudo(h, n, buf, sizeof buf, 0);
  XMLWRAP_extrai_UTF8_conteudo(h, n, buf, 8, 1);
  XMLWRAP_extrai_propriedade(h, n, buf, sizeof buf, 1, "a");
  DYNSTR* d = nullptr;
  if (XMLWRAP_extrai_DYNSTR_UTF8_conteudo(h, n, &d, nullptr) == 0) DYNSTR_destroi(d);
  // Reset before the next extraction so that a destroyed pointer is not handed in again.
  d = nullptr;
  if (XMLWRAP_extrai_DYNSTR_propriedade(h, n, &d, nullptr, "a") == 0) DYNSTR_destroi(d);
  if (!name) return;
  MONEYVAL m;
  unsigned char f[16];
  int v[6];
  XMLWRAP_extrai_texto_de_tag(h, n, name, buf, sizeof buf, 0);
  XMLWRAP_extrai_UTF8_texto_de_tag(h, n, name, buf, sizeof buf, 1);
  XMLWRAP_extrai_valor(h, n, name, &m);
  XMLWRAP_extrai_UTF8_valor(h, n, name, &m);
  XMLWRAP_extrai_compacto(h, n, name, f, 20);
  XMLWRAP_extrai_UTF8_compacto(h, n, name, f, 20);
  XMLWRAP_extrai_data(h, n, name, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  XMLWRAP_extrai_UTF8_data(h, n, name, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  XMLWRAP_extrai_binario(h, n, name, f, 8);
  XMLWRAP_extrai_UTF8_binario(h, n, name, f, 3);
  d = nullptr;
  if (XMLWRAP_extrai_DYNSTR_de_tag(h, n, name, &d, nullptr) == 0) DYNSTR_destroi(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The copy supplies the NUL that ends the C string; a zero byte inside the data ends the
  // document there.
  const std::string text(reinterpret_cast<const char*>(data), size);
  XMLWRAP* h = nullptr;
  XMLWRAP_inicializa(&h);
  if (XMLWRAP_carrega_string(&h, text.c_str()) != 0) return 0;
  read_all(&h, 0, nullptr);
  // Depth-first over the elements with two cursors, a bounded number of steps.
  int steps = 0;
  if (XMLWRAP_inicia_varredura(&h, 1, -1) == 0) {
    // steps is shared by both loops and counts successful moves of either cursor. From 2000 on,
    // the inner loop makes at most one more move for each outer element, while the outer loop goes
    // on until 4000.
    do {
      read_all(&h, 1, nullptr);
      if (XMLWRAP_inicia_varredura(&h, 2, 1) == 0) {
        do {
          read_all(&h, 2, "t");
        } while (XMLWRAP_proximo_filho(&h, 2) == 0 && ++steps < 2000);
      }
    } while (XMLWRAP_proximo_filho(&h, 1) == 0 && ++steps < 4000);
  }
  const char* s = nullptr;
  XMLWRAP_grava_xml_em_string(&h, &s);
  DYNSTR* d = nullptr;
  if (XMLWRAP_grava_opc_no_em_DYNSTR(&h, -1, &d, 1) == 0) DYNSTR_destroi(d);
  XMLWRAP_descarta(&h);
  return 0;
}
