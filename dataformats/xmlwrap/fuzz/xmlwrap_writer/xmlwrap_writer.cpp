// A document written call by call from outside texts: elements opened and
// closed, tags in every text mode, attributes, binaries, integers, a
// record table, with and without namespaces; then saved, and the save
// loads again and reads back the texts of printable ASCII.
//   a command byte, then its texts (each ends at 0x02).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vorn/fuzz.hpp"
#include "vorn/xmlwrap.h"

namespace {

// Aborting makes a broken expectation show up as a crash, which is what the fuzzer records, and
// unlike assert it stays active under NDEBUG.
void check(bool ok) {
  if (!ok) std::abort();
}

const char* const kNames[] = {"a", "b", "item", "valor", "t"};

// Ties the library handle to a scope, so each early return in the fuzz entry still discards it.
// The calls take the address of the pointer, which p() supplies.
struct Handle {
  XMLWRAP* h = nullptr;
  Handle() { XMLWRAP_inicializa(&h); }
  ~Handle() { XMLWRAP_descarta(&h); }
  XMLWRAP** p() { return &h; }
};

// The loop variable is unsigned so that bytes from 0x80 up compare as large values and not as
// negative ones. Control characters are left out too, since XML parsing may change them, as it
// does a carriage return. An empty text passes.
bool printable(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  vorn::fuzz::Input in(data, size);
  Handle h;
  // The low bit picks the namespaced writer, and it is looked at again at the end, where the text
  // comparison is made only for the plain one.
  const uint8_t first = in.byte();
  const int created = first & 1 ? XMLWRAP_escritorNS_cria(h.p(), "p", "r", "urn:r")
                                : XMLWRAP_cria_escritor(h.p(), "r");
  if (created != 0) return 0;
  // The last plain tag written with printable text, to read back.
  std::string last_text;
  bool last_plain = false;
  // Elements opened and not yet closed below the root; zero means that a new tag lands directly
  // under the root, the one level read back at the end.
  int depth = 0;
  for (int steps = 0; in.size() && steps < 64; ++steps) {
    const uint8_t c = in.byte();
    // One byte carries both choices: the remainder by 13 is the command and the high four bits
    // pick the name.
    const char* name = kNames[(c >> 4) % 5];
    switch (c % 13) {
      case 0:
        if (XMLWRAP_escritor_abre_elemento(h.p(), name) == 0) ++depth;
        last_plain = false;
        break;
      case 1:
        if (XMLWRAP_escritor_fecha_elemento(h.p()) == 0) --depth;
        last_plain = false;
        break;
      case 2: {
        const std::string t = in.until('\x02');
        const int r = XMLWRAP_escritor_grava_tag(h.p(), name, t.c_str());
        last_plain = r == 0 && depth == 0 && printable(t);
        last_text = t;
        break;
      }
      case 3: {
        // The text is taken in its own statement because C++ does not fix the order in which
        // arguments are evaluated; with both reads inside the call, the mode byte could be
        // consumed first.
        const std::string t = in.until('\x02');
        XMLWRAP_escritor_grava_filtr_tag(h.p(), name, t.c_str(), in.byte() % 4);
        last_plain = false;
        break;
      }
      case 4:
        XMLWRAP_escritor_grava_tag_sem_filtrar(h.p(), name, in.until('\x02').c_str());
        last_plain = false;
        break;
      case 5: {
        const std::string t = in.until('\x02');
        XMLWRAP_escritorNS_grava_filtr_tag(h.p(), "q", name, "urn:q", t.c_str(), in.byte() % 3);
        last_plain = false;
        break;
      }
      case 6:
        // last_plain stays as it is, since the final comparison looks at element text and not at
        // attributes.
        XMLWRAP_escritor_escreve_atributo(h.p(), name, in.until('\x02').c_str());
        break;
      case 7:
        XMLWRAP_escritorNS_escreve_atributo(h.p(), "q", name, in.until('\x02').c_str(), "urn:q");
        break;
      case 8: {
        const std::string b = in.take(in.byte() % 12);
        XMLWRAP_escritor_grava_binario(h.p(), name,
                                       reinterpret_cast<const unsigned char*>(b.data()),
                                       static_cast<int32_t>(b.size()));
        last_plain = false;
        break;
      }
      case 9: {
        const std::string b = in.take(4);
        // Starting from zero keeps v defined when fewer than four bytes are left to take.
        int32_t v = 0;
        std::memcpy(&v, b.data(), b.size());
        XMLWRAP_escritor_grava_inteiro(h.p(), name, v);
        last_plain = false;
        break;
      }
      case 10: {
        DYNSTR* d = nullptr;
        if (DYNSTR_cria_inic(&d, in.until('\x02').c_str()) == 0) {
          XMLWRAP_escritor_grava_DYNSTR_tag(h.p(), name, d, in.byte() % 3);
          DYNSTR_destroi(d);
        }
        last_plain = false;
        break;
      }
      case 11:
        if (XMLWRAP_escritorNS_abre_elemento(h.p(), "q", name, "urn:q") == 0) ++depth;
        last_plain = false;
        break;
      default: {
        // A record table of a text and a number.
        struct {
          // One byte more than the 12 taken, so the zeroed record always keeps a NUL after the
          // text.
          char text[13];
          unsigned char n[4];
        } rec{};
        const std::string t = in.take(12);
        std::memcpy(rec.text, t.data(), t.size());
        const std::string nb = in.take(4);
        std::memcpy(rec.n, nb.data(), nb.size());
        CNVTAB table[2] = {};
        table[0].nome = "texto";
        table[0].instr.op = 1;
        table[0].instr.size = 12;
        table[1].nome = "numero";
        table[1].instr.op = 0;
        // Must match the struct: n follows the 13 bytes of text with no padding, because both
        // members are character arrays.
        table[1].instr.offset = 13;
        table[1].instr.size = 4;
        _XMLWRAP_grava_tabela(h.p(), table, 2, in.byte(), &rec, sizeof rec, nullptr);
        last_plain = false;
        break;
      }
    }
  }
  if (XMLWRAP_fecha_escritor(h.p()) != 0) return 0;
  for (uint32_t options : {0u, 1u}) {
    const char* s = nullptr;
    if (XMLWRAP_grava_opc_xml_em_string(h.p(), &s, options) == 0 && s) {
      Handle again;
      check(XMLWRAP_carrega_string(again.p(), s) == 0);
      if (last_plain && !(first & 1)) {
        // The last tag of the root reads back as written.
        char buf[4096];
        int k = XMLWRAP_inicia_varredura(again.p(), 0, -1);
        std::string found;
        bool any = false;
        // Walks to the last child and keeps the latest text that was read, because the tag to
        // compare was the last one written.
        for (; k == 0; k = XMLWRAP_proximo_filho(again.p(), 0)) {
          if (XMLWRAP_extrai_conteudo(again.p(), 0, buf, sizeof buf, 0) == 0) {
            found = buf;
            any = true;
          }
        }
        // A text of 4096 bytes or more cannot fit in buf with its NUL, so it is not compared.
        if (any && last_text.size() < sizeof buf) check(found == last_text);
      }
    }
    // Comes after the reload, which still reads the saved string through s.
    XMLWRAP_libera_string_gravado(h.p());
  }
  return 0;
}
