// Two documents from outside, then a sequence of calls on their handles:
// cursor moves, content updates, added tags, copies both ways, extracts
// into buffers of every size (each the end of its own allocation), saves
// and reloads. Whatever the calls did, every saved document loads again.
//   document A, 0x01, document B, 0x01, then commands (a byte each, with
//   their arguments; texts end at 0x02).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "vorn/fuzz.hpp"
#include "vorn/xmlwrap.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

const char* const kNames[] = {"a", "b", "t", "x", "item", "r", "o", "p:y"};

struct Handle {
  XMLWRAP* h = nullptr;
  Handle() { XMLWRAP_inicializa(&h); }
  ~Handle() { XMLWRAP_descarta(&h); }
  XMLWRAP** p() { return &h; }
};

// The document saved (with or without its declaration) loads again.
void saved_loads(XMLWRAP** h, uint32_t options) {
  const char* s = nullptr;
  const int r = XMLWRAP_grava_opc_xml_em_string(h, &s, options);
  if (r == 0 && s) {
    Handle again;
    check(XMLWRAP_carrega_string(again.p(), s) == 0);
  }
  XMLWRAP_libera_string_gravado(h);
}

// Extracts into buffers of every size: always NUL-terminated inside, never
// past; a cut text is a prefix of the whole one.
void extracts(XMLWRAP** h, int n, bool attribute) {
  DYNSTR* d = nullptr;
  const int whole = attribute ? XMLWRAP_extrai_DYNSTR_propriedade(h, n, &d, nullptr, "a")
                              : XMLWRAP_extrai_DYNSTR_conteudo(h, n, &d, nullptr);
  if (whole != 0) return;
  const std::string text = DYNSTR_str(d);
  DYNSTR_destroi(d);
  // Every size up to 16 and around the text's length (each call reads the
  // whole text, so not every size between).
  const int32_t len = static_cast<int32_t>(text.size());
  auto next = [len](int32_t size) {
    return size < 16 || size >= len ? size + 1 : std::max(size + 1, len - 2);
  };
  for (int32_t size = 0; size <= len + 2; size = next(size)) {
    for (uint32_t opt : {0u, 1u}) {
      std::unique_ptr<char[]> buf(new char[static_cast<size_t>(size)]);
      std::memset(buf.get(), 0x7F, static_cast<size_t>(size));
      const int r = attribute ? XMLWRAP_extrai_propriedade(h, n, buf.get(), size, opt, "a")
                              : XMLWRAP_extrai_conteudo(h, n, buf.get(), size, opt);
      if (size < 1) continue;
      if (r == 0) {
        const size_t len = std::strlen(buf.get());
        check(len < static_cast<size_t>(size));
        check(text.compare(0, len, buf.get()) == 0);
        if (opt) check(len == text.size());
      } else {
        check(r == XMLWRAP_TEXTO_LONGO && opt && text.size() >= static_cast<size_t>(size));
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 12) return 0;
  vorn::fuzz::Input in(data, size);
  Handle hs[2];
  const std::string a = in.until('\x01'), b = in.until('\x01');
  bool loaded[2] = {XMLWRAP_carrega_string(hs[0].p(), a.c_str()) == 0,
                    XMLWRAP_carrega_string(hs[1].p(), b.c_str()) == 0};
  if (!loaded[0]) return 0;
  // Each copy may double a document (a node copied into itself): a few of
  // them keep the work for an input bounded.
  int copies = 0;
  for (int steps = 0; in.size() && steps < 64; ++steps) {
    const uint8_t c = in.byte();
    const int which = (c >> 4) & 1;
    XMLWRAP** h = hs[which].p();
    XMLWRAP** other = hs[1 - which].p();
    const int n = in.byte() % 4;
    const int from = static_cast<int>(in.byte() % 5) - 1;
    switch (c % 12) {
      case 0:
        XMLWRAP_inicia_varredura(h, n, from);
        break;
      case 1:
        XMLWRAP_proximo_filho(h, n);
        break;
      case 2:
        XMLWRAP_posiciona_em_tag(h, n, from, kNames[in.byte() % 8]);
        break;
      case 3:
        XMLWRAP_atualiza_conteudo(h, n, in.until('\x02').c_str());
        break;
      case 4:
        XMLWRAP_adiciona_tag(h, from, kNames[in.byte() % 7], in.until('\x02').c_str());
        break;
      case 5:
      case 6: {
        const int m = static_cast<int>(in.byte() % 5) - 1;
        const int mode = in.byte() % 3;
        if (++copies <= 4) XMLWRAP_copia_no(h, from, c % 12 == 5 ? other : h, m, mode);
        break;
      }
      case 7:
        extracts(h, n, false);
        break;
      case 8:
        extracts(h, n, true);
        break;
      case 9:
        saved_loads(h, in.byte() & 1);
        break;
      case 10: {
        // The handle reloaded from its own save: the cursors start again.
        DYNSTR* d = nullptr;
        if (XMLWRAP_grava_xml_em_DYNSTR(h, &d) == 0) {
          check(XMLWRAP_carrega_DYNSTR(h, d) == 0);
          DYNSTR_destroi(d);
        }
        break;
      }
      default: {
        // A node saved alone, and the whole document through a file.
        DYNSTR* d = nullptr;
        if (XMLWRAP_grava_opc_no_em_DYNSTR(h, n, &d, 1) == 0) DYNSTR_destroi(d);
        const std::string path = vorn::fuzz::scratch_dir() + "/doc.xml";
        if (XMLWRAP_grava_xml_em_arquivo(h, path.c_str()) == 0) {
          Handle again;
          check(XMLWRAP_carrega_arquivo(again.p(), path.c_str()) == 0);
        }
        break;
      }
    }
  }
  for (Handle& k : hs) {
    saved_loads(k.p(), 0);
    saved_loads(k.p(), 1);
  }
  (void)loaded;
  return 0;
}
