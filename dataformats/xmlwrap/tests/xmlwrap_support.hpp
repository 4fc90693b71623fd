// Helpers of the xmlwrap tests.
#pragma once
#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <string>

#include "vorn/xmlwrap.h"

namespace xmlwrap_test {

// A handle that is discarded at the end of the scope.
struct Handle {
  XMLWRAP* h = nullptr;
  Handle() { XMLWRAP_inicializa(&h); }
  explicit Handle(const std::string& xml) {
    XMLWRAP_inicializa(&h);
    EXPECT_EQ(XMLWRAP_carrega_string(&h, xml.c_str()), 0) << xml;
  }
  // Loads without checking the result (tests of failing allocations).
  Handle(const std::string& xml, int* code) {
    XMLWRAP_inicializa(&h);
    *code = XMLWRAP_carrega_string(&h, xml.c_str());
  }
  ~Handle() { XMLWRAP_descarta(&h); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  XMLWRAP** operator&() { return &h; }
  XMLWRAP** p() { return &h; }
};

// The saved text of the whole document (the save buffer freed again).
inline std::string saved(XMLWRAP** h, uint32_t options = 0) {
  const char* s = nullptr;
  if (XMLWRAP_grava_opc_xml_em_string(h, &s, options) != 0 || !s) return "<failed>";
  std::string out = s;
  XMLWRAP_libera_string_gravado(h);
  return out;
}

inline std::string text_of(XMLWRAP** h, int n, bool utf8 = false) {
  char buf[4096];
  const int r = utf8 ? XMLWRAP_extrai_UTF8_conteudo(h, n, buf, sizeof buf, 0)
                     : XMLWRAP_extrai_conteudo(h, n, buf, sizeof buf, 0);
  return r ? "<" + std::to_string(r) + ">" : std::string(buf);
}

// Stores bytes as the text of cursor n's node straight through libxml2 (the
// context holds document, root, save buffer, writer, then the cursors):
// texts no call of the library lets in, for the readers' sake.
inline void set_raw_text(XMLWRAP** h, int n, const char* bytes) {
  auto** context = reinterpret_cast<xmlNodePtr*>(*h);
  xmlNodeSetContent(context[4 + n], BAD_CAST bytes);
}

inline std::string dyn_text(DYNSTR* d) {
  std::string s = d ? DYNSTR_str(d) : "<null>";
  if (d) DYNSTR_destroi(d);
  return s;
}

}  // namespace xmlwrap_test
