// Loading, cursors and the reading calls.
#include <libxml/parser.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "context.hpp"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/fs.hpp"
#include "vorn/plat/mem.hpp"

using vorn::plat::guarded;
using vorn::plat::guarded_void;
namespace xw = vorn::xmlwrap;

namespace {

// The common end of the three load calls. The old contents go before the new text is parsed, so a
// failed load also loses the previous document. With have false nothing is parsed and the result
// is the same 3 as for malformed text.
int load(XMLWRAP** h, const char* text, size_t len, bool have) {
  CNVXML_inicia();
  int code = 0;
  XMLWRAP* c = xw::context_or_new(h, &code);
  if (!c) return code;
  xw::release_contents(c);
  xmlDocPtr doc = nullptr;
  // xmlReadMemory takes an int length; a longer text skips the parse and ends as a parse error
  // instead of being passed with a wrapped length.
  if (have && len <= INT_MAX) {
    doc = xmlReadMemory(text, static_cast<int>(len), nullptr, nullptr, xw::parse_options());
  }
  if (!doc) {
    // Only the context itself is left to free here, as release_contents has already emptied it.
    // The handle goes back to empty, so later calls that need a context answer 18.
    vorn::plat::mem::release(c);
    *h = nullptr;
    return XMLWRAP_ERRO_PARSE;
  }
  c->documento = doc;
  // Must follow the assignment of the document: it looks up the new root and sets all four cursors
  // to it.
  xw::reset_cursors(c);
  return XMLWRAP_OK;
}

// Reads in blocks of 64 KiB until fread returns 0. That happens both at the end and on an error,
// so ferror decides between them. The caller turns false into the parse error 3, the same code as
// for a file with bad XML.
bool read_whole_file(const char* name, std::string* out) {
  if (!name) return false;
  vorn::plat::fs::File f(vorn::plat::fs::open(name, "rb"));
  if (!f) return false;
  char chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0;) out->append(chunk, n);
  return !std::ferror(f.get());
}

// The text of a node in the plain or the decoded form; false when absent.
bool text_of(XMLWRAP* c, xmlNodePtr node, bool utf8, std::string* out) {
  // The plain form cannot fail; only the decoding can make a text absent. An element without text
  // is present and empty in both forms.
  std::string raw = xw::node_text(c->documento, node);
  if (!utf8) {
    *out = std::move(raw);
    return true;
  }
  return xw::decode_utf8(raw, out);
}

// Compares the whole text byte for byte, with no trimming of blanks or line ends. A null text
// counts as the empty one.
int compare(XMLWRAP** h, int32_t n, const char* text, bool utf8) {
  int code = 0;
  XMLWRAP* c = xw::context(h, &code);
  if (!c) return code;
  xmlNodePtr node = xw::target_node(c, n, &code);
  if (!node) return code;
  std::string t;
  const bool present = text_of(c, node, utf8, &t);
  const char* want = text ? text : "";
  // Settled apart from the comparison below, because t may hold the decoded start of a malformed
  // text.
  if (!present) return *want ? XMLWRAP_TEXTO_DIFERENTE : XMLWRAP_OK;
  return t == want ? XMLWRAP_OK : XMLWRAP_TEXTO_DIFERENTE;
}

// A text into a caller buffer: at most size - 1 bytes, the rest zeroed.
int copy_out(const std::string& t, char* buf, int32_t size, uint32_t options) {
  // With no room even for the terminating zero, the refusing option answers 10 whatever the text
  // is; without it the call succeeds and writes nothing.
  if (size < 1 || !buf) return (options & 1) ? XMLWRAP_TEXTO_LONGO : XMLWRAP_OK;
  const size_t room = static_cast<size_t>(size) - 1;
  // Refused before the first write, so the buffer keeps its old contents. With size 5, "abcd" fits
  // and "abcde" is refused.
  if (t.size() > room && (options & 1)) return XMLWRAP_TEXTO_LONGO;
  const size_t n = t.size() < room ? t.size() : room;
  std::memcpy(buf, t.data(), n);
  // Clears the whole tail and not just one byte, so fixed-size fields hold no remains of an
  // earlier value. With size 8 and "abc", three bytes are copied and five zeroed. As n is at most
  // size - 1, there is at least one zero.
  std::memset(buf + n, 0, static_cast<size_t>(size) - n);
  return XMLWRAP_OK;
}

// Builds a new DYNSTR and hands it to the caller, who then owns it. *out is set to null first, so
// after a failure in here the caller finds no stale pointer.
int to_dynstr(const std::string& t, DYNSTR** out) {
  if (!out) return XMLWRAP_ERRO_DYNSTR;
  *out = nullptr;
  DYNSTR* d = nullptr;
  if (DYNSTR_cria(&d) != 0 || !d) return XMLWRAP_ERRO_DYNSTR;
  if (DYNSTR_put_bloco(d, t.data(), static_cast<uint32_t>(t.size())) != 0) {
    // d has not been handed out yet, so it must be destroyed here or it would be lost.
    DYNSTR_destroi(d);
    return XMLWRAP_ERRO_DYNSTR;
  }
  *out = d;
  return XMLWRAP_OK;
}

int extract(XMLWRAP** h, int32_t n, char* buf, int32_t size, uint32_t options, bool utf8) {
  int code = 0;
  XMLWRAP* c = xw::context(h, &code);
  if (!c) return code;
  xmlNodePtr node = xw::target_node(c, n, &code);
  if (!node) return code;
  std::string t;
  // On a failed decoding t holds the characters before the bad byte; clearing it makes the text
  // read as empty and not as a cut value.
  if (!text_of(c, node, utf8, &t)) t.clear();
  return copy_out(t, buf, size, options);
}

int extract_dyn(XMLWRAP** h, int32_t n, DYNSTR** out, bool utf8) {
  int code = 0;
  XMLWRAP* c = xw::context(h, &code);
  if (!c) return code;
  xmlNodePtr node = xw::target_node(c, n, &code);
  if (!node) return code;
  std::string t;
  if (!text_of(c, node, utf8, &t)) t.clear();
  return to_dynstr(t, out);
}

// Fills *out only on success. An attribute that is present but empty succeeds with "", while a
// missing one answers 15, so callers can tell the two apart.
int attribute(XMLWRAP** h, int32_t n, const char* name, std::string* out) {
  int code = 0;
  XMLWRAP* c = xw::context(h, &code);
  if (!c) return code;
  xmlNodePtr node = xw::target_node(c, n, &code);
  if (!node) return code;
  // A cursor may stand on a text or comment node after a scan of the children; such a node has no
  // attributes.
  if (!name || node->type != XML_ELEMENT_NODE) return XMLWRAP_SEM_ATRIBUTO;
  xmlChar* v = xmlGetProp(node, BAD_CAST name);
  if (!v) return XMLWRAP_SEM_ATRIBUTO;
  *out = reinterpret_cast<const char*>(v);
  // xmlGetProp returns an allocated copy, which has to be freed with xmlFree after it is taken
  // over into the string.
  xmlFree(v);
  return XMLWRAP_OK;
}

// The text of the named child of `from`; the code when there is none.
int child_text(XMLWRAP** h, int32_t from, const char* name, bool utf8, std::string* out) {
  // Shared by the calls that take a child's name. A null name matches no child and so gives 7. A
  // malformed text in the decoded form is still a success with an empty text, because the child
  // itself was found.
  int code = 0;
  XMLWRAP* c = xw::context(h, &code);
  if (!c) return code;
  xmlNodePtr node = xw::from_node(c, from, &code);
  if (!node) return code;
  xmlNodePtr child = xw::child_named(node, name);
  if (!child) return XMLWRAP_SEM_FILHO;
  if (!text_of(c, child, utf8, out)) out->clear();
  return XMLWRAP_OK;
}

std::string cut(std::string s, size_t n) {
  if (s.size() > n) s.resize(n);
  return s;
}

// Only the first 49 bytes of the text reach the conversion. With a null v the call still looks up
// the child, so its result tells whether the child exists.
int extract_money(XMLWRAP** h, int32_t from, const char* name, MONEYVAL* v, bool utf8) {
  std::string t;
  const int r = child_text(h, from, name, utf8, &t);
  if (r) return r;
  if (v) MONEYVAL_atov(v, cut(t, 49).c_str());
  return XMLWRAP_OK;
}

// Passes on at most 199 bytes of text. A null field or a count below 1 skips the packing but still
// answers 0 once the child is found.
int extract_packed(XMLWRAP** h, int32_t from, const char* name, unsigned char* field, int32_t count,
                   bool utf8) {
  std::string t;
  const int r = child_text(h, from, name, utf8, &t);
  if (r) return r;
  if (field && count > 0) Valfapack(field, cut(t, 199).c_str(), count);
  return XMLWRAP_OK;
}

// Splits the text by fixed positions. "05/03/2024 14:30:00" has 19 characters and gives the pieces
// 05, 03, 2024, 14, 30 and 00. The numbers are not checked for range here, so a month of 13 is
// passed on.
int extract_date(XMLWRAP** h, int32_t from, const char* name, int* out[6], bool utf8) {
  std::string t;
  const int r = child_text(h, from, name, utf8, &t);
  if (r) return r;
  // Two codes for a wrong length: 50 bytes or more answer 10, any other length but 19 answers 13.
  // No output is written in either case.
  if (t.size() > 49) return XMLWRAP_TEXTO_LONGO;
  if (t.size() != 19) return XMLWRAP_DATA_INVALIDA;
  // Offset and length of each part, in the same order as out: day, month, year, hour, minute,
  // second. The offsets stay inside the text because its length has been tested.
  static const int kPos[6][2] = {{0, 2}, {3, 2}, {6, 4}, {11, 2}, {14, 2}, {17, 2}};
  for (int i = 0; i < 6; ++i) {
    // A caller may pass null for the parts it does not want.
    if (!out[i]) continue;
    *out[i] = vorn::plat::strtol32(
        t.substr(static_cast<size_t>(kPos[i][0]), static_cast<size_t>(kPos[i][1])).c_str());
  }
  return XMLWRAP_OK;
}

// Converts the text into eight bytes and copies the first `size` of them to the field.
int extract_binary(XMLWRAP** h, int32_t from, const char* name, unsigned char* field, int32_t size,
                   bool utf8) {
  int code = 0;
  XMLWRAP* c = xw::context(h, &code);
  if (!c) return code;
  // v8 holds eight bytes, so a larger size would read past its end. The handle is tested before
  // this, so a null or empty handle answers 1 or 18 even when the size is too large.
  if (size > 8) return XMLWRAP_BINARIO_GRANDE;
  std::string t;
  const int r = child_text(h, from, name, utf8, &t);
  if (r) return r;
  unsigned char v8[8];
  _ato8(v8, cut(t, 49).c_str());
  if (field && size > 0) std::memcpy(field, v8, static_cast<size_t>(size));
  return XMLWRAP_OK;
}

// Value 0-63 of a character of the standard Base64 alphabet, or -1 for any other. The '-' and '_'
// of the URL form are not part of it.
int sextet(unsigned char ch) {
  if (ch >= 'A' && ch <= 'Z') return ch - 'A';
  if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
  if (ch >= '0' && ch <= '9') return ch - '0' + 52;
  if (ch == '+') return 62;
  if (ch == '/') return 63;
  return -1;
}

// Decodes one group of four characters at a time straight into the file. The child is looked up
// before the file is opened, so a missing child leaves an existing file as it was.
int base64_to_file(XMLWRAP** h, int32_t from, const char* name, const char* file_name) {
  std::string t;
  const int r = child_text(h, from, name, false, &t);
  if (r) return r;
  if (!file_name) return XMLWRAP_ERRO_CRIA_SAIDA;
  std::FILE* f = vorn::plat::fs::open(file_name, "wb");
  if (!f) return XMLWRAP_ERRO_CRIA_SAIDA;
  bool ok = true;
  int group[4];
  int have = 0;
  // Writes the bytes of the current group, one fewer than its characters. "TWE=" leaves three,
  // with the values 19, 22 and 4: the bytes are 19 * 4 + 1 = 77 and 6 * 16 + 1 = 97, which is
  // "Ma".
  auto flush_group = [&]() {
    // A single character carries six bits, less than one byte, so it is dropped without an error.
    if (have < 2) return false;
    // Fills up the missing places so the shifts below do not read values of an earlier group.
    for (int k = have; k < 4; ++k) group[k] = 0;
    const unsigned char out[3] = {
        static_cast<unsigned char>((group[0] << 2) | (group[1] >> 4)),
        static_cast<unsigned char>(((group[1] & 15) << 4) | (group[2] >> 2)),
        static_cast<unsigned char>(((group[2] & 3) << 6) | group[3])};
    const size_t n = static_cast<size_t>(have - 1);
    if (std::fwrite(out, 1, n, f) != n) ok = false;
    return true;
  };
  for (unsigned char ch : t) {
    // Padding ends the data; whatever follows the first '=' is ignored.
    if (ch == '=') break;
    // Line breaks and blanks lie below 0x2B and are passed over, so wrapped Base64 decodes too.
    // Characters inside the range but outside the alphabet are skipped just after this.
    if (ch < 0x2B || ch > 0x7A) continue;
    const int s = sextet(ch);
    if (s < 0) continue;
    group[have++] = s;
    if (have == 4) {
      flush_group();
      have = 0;
      if (!ok) break;
    }
  }
  // The last group when the text does not end on a full four. After a write error nothing more is
  // written.
  if (ok && have) flush_group();
  // Buffered bytes may reach the disk only at the close, so its failure counts as a write error as
  // well.
  if (std::fclose(f) != 0) ok = false;
  if (!ok) {
    std::remove(vorn::plat::fs::map_path(file_name).c_str());
    return XMLWRAP_ERRO_ESCREVE_SAIDA;
  }
  return XMLWRAP_OK;
}

}  // namespace

extern "C" {

// Has to run before the first use of the variable. It does not look at the old value, so on a
// handle that holds a context it would lose that context without freeing it.
XMLWRAP_API void VR_STDCALL XMLWRAP_inicializa(XMLWRAP** h) {
  if (h) *h = nullptr;
}

// The handle is set to null at the end, so a second call finds nothing to do.
XMLWRAP_API void VR_STDCALL XMLWRAP_descarta(XMLWRAP** h) {
  guarded_void([&] {
    if (!h || !*h) return;
    xw::release_contents(*h);
    vorn::plat::mem::release(*h);
    *h = nullptr;
  });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_carrega_string(XMLWRAP** h, const char* texto) {
  return guarded(XMLWRAP_ERRO_PARSE, [&] {
    if (!h) return XMLWRAP_HANDLE_NULO;
    return load(h, texto, texto ? std::strlen(texto) : 0, texto != nullptr);
  });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_carrega_DYNSTR(XMLWRAP** h, const DYNSTR* d) {
  return guarded(XMLWRAP_ERRO_PARSE, [&] {
    if (!h) return XMLWRAP_HANDLE_NULO;
    uint32_t len = 0;
    // The length comes from the DYNSTR and not from a search for the terminating zero.
    const char* t = d ? DYNSTR_texto_e_tamanho(d, &len) : nullptr;
    return load(h, t, len, t != nullptr);
  });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_carrega_arquivo(XMLWRAP** h, const char* arquivo) {
  return guarded(XMLWRAP_ERRO_PARSE, [&] {
    if (!h) return XMLWRAP_HANDLE_NULO;
    std::string bytes;
    const bool have = read_whole_file(arquivo, &bytes);
    return load(h, bytes.data(), bytes.size(), have);
  });
}

// Has no error codes: a null or empty handle, a missing root and a null name all answer 0, like a
// different name.
XMLWRAP_API int VR_STDCALL XMLWRAP_root_igual(XMLWRAP** h, const char* nome) {
  return guarded(0, [&] {
    if (!h || !*h || !(*h)->raiz || !nome) return 0;
    return xmlStrEqual((*h)->raiz->name, BAD_CAST nome) ? 1 : 0;
  });
}

// The target n may be the same cursor as the start `de`, which then moves down one level. If the
// child is not found the cursor stays where it was.
XMLWRAP_API int VR_STDCALL XMLWRAP_posiciona_em_tag(XMLWRAP** h, int32_t n, int32_t de,
                                                    const char* nome) {
  return guarded(XMLWRAP_SEM_FILHO, [&] {
    int code = 0;
    XMLWRAP* c = xw::context(h, &code);
    if (!c) return code;
    if (n < 0 || n > 3) return XMLWRAP_CURSOR_INVALIDO;
    xmlNodePtr start = xw::from_node(c, de, &code);
    if (!start) return code;
    xmlNodePtr k = xw::child_named(start, nome);
    if (!k) return XMLWRAP_SEM_FILHO;
    c->cursor[n] = k;
    return XMLWRAP_OK;
  });
}

// Walks down one level for each name, taking the first match each time without trying later
// siblings. With "a", "b" it ends on the first b inside the first a. The list must end with a null
// pointer, and an empty list just copies the start position into cursor n.
XMLWRAP_API int VR_CDECL _XMLWRAP_procura_subnivel(XMLWRAP** h, int32_t n, int32_t de, ...) {
  va_list ap;
  va_start(ap, de);
  std::vector<const char*> names;
  while (const char* s = va_arg(ap, const char*)) names.push_back(s);
  va_end(ap);
  return guarded(XMLWRAP_SEM_NIVEL, [&] {
    int code = 0;
    XMLWRAP* c = xw::context(h, &code);
    if (!c) return code;
    if (n < 0 || n > 3) return XMLWRAP_CURSOR_INVALIDO;
    if (de < -1 || de > 3) return XMLWRAP_ORIGEM_INVALIDA;
    xmlNodePtr node = de == -1 ? c->raiz : c->cursor[de];
    // An empty starting cursor answers 11, the same as a level that is not found.
    if (!node) return XMLWRAP_SEM_NIVEL;
    for (const char* name : names) {
      node = xw::child_named(node, name);
      if (!node) return XMLWRAP_SEM_NIVEL;
    }
    // Moved only after the whole path was found, so a failure leaves the cursor alone.
    c->cursor[n] = node;
    return XMLWRAP_OK;
  });
}

// Starts a loop over the children: this call sets cursor n to the first one and
// XMLWRAP_proximo_filho moves it on until 14. Without children the cursor is not moved.
XMLWRAP_API int VR_STDCALL XMLWRAP_inicia_varredura(XMLWRAP** h, int32_t n, int32_t de) {
  return guarded(XMLWRAP_SEM_MAIS_FILHOS, [&] {
    int code = 0;
    XMLWRAP* c = xw::context(h, &code);
    if (!c) return code;
    if (n < 0 || n > 3) return XMLWRAP_CURSOR_INVALIDO;
    if (de < -1 || de > 3) return XMLWRAP_ORIGEM_INVALIDA;
    xmlNodePtr node = de == -1 ? c->raiz : c->cursor[de];
    if (!node || !node->children) return XMLWRAP_SEM_MAIS_FILHOS;
    // The first child is taken as it is and may be the blank text before the first element;
    // XMLWRAP_compara_tag answers 16 for that, so a scan loop simply goes on.
    c->cursor[n] = node->children;
    return XMLWRAP_OK;
  });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_proximo_filho(XMLWRAP** h, int32_t n) {
  return guarded(XMLWRAP_SEM_MAIS_FILHOS, [&] {
    int code = 0;
    XMLWRAP* c = xw::context(h, &code);
    if (!c) return code;
    if (n < 0 || n > 3) return XMLWRAP_CURSOR_INVALIDO;
    xmlNodePtr k = c->cursor[n];
    if (!k) return XMLWRAP_SEM_MAIS_FILHOS;
    // Skips the white space between elements, but not comments or other text, so those also turn
    // up in a scan.
    for (k = k->next; k && xw::is_blank(k); k = k->next) {}
    // Stored even when null: after the last child the cursor is empty, a further call answers 14
    // again, and the cursor must be set anew before it is read.
    c->cursor[n] = k;
    return k ? XMLWRAP_OK : XMLWRAP_SEM_MAIS_FILHOS;
  });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_compara_tag(XMLWRAP** h, int32_t n, const char* nome) {
  return guarded(XMLWRAP_OUTRO_NO, [&] {
    int code = 0;
    XMLWRAP* c = xw::context(h, &code);
    if (!c) return code;
    if (n < 0 || n > 3) return XMLWRAP_CURSOR_INVALIDO;
    xmlNodePtr k = c->cursor[n];
    // Blank text is ruled out before the names are compared, since libxml2 gives text nodes a name
    // of their own.
    if (!k || xw::is_blank(k) || !nome || !k->name || !xmlStrEqual(k->name, BAD_CAST nome))
      return XMLWRAP_OUTRO_NO;
    return XMLWRAP_OK;
  });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_compara_conteudo(XMLWRAP** h, int32_t n, const char* texto) {
  return guarded(XMLWRAP_TEXTO_DIFERENTE, [&] { return compare(h, n, texto, false); });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_compara_UTF8_conteudo(XMLWRAP** h, int32_t n,
                                                         const char* texto) {
  return guarded(XMLWRAP_TEXTO_DIFERENTE, [&] { return compare(h, n, texto, true); });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_compara_DYNSTR_conteudo(XMLWRAP** h, int32_t n,
                                                           const DYNSTR* d) {
  return guarded(XMLWRAP_TEXTO_DIFERENTE, [&] {
    // Only a handle with a context gets 43 for a null DYNSTR; otherwise compare reports the
    // handle's own error, 1 or 18.
    if (h && *h && !d) return XMLWRAP_DYNSTR_NULO;
    return compare(h, n, d ? DYNSTR_str(d) : nullptr, false);
  });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_compara_DYNSTR_UTF8_conteudo(XMLWRAP** h, int32_t n,
                                                                const DYNSTR* d) {
  return guarded(XMLWRAP_TEXTO_DIFERENTE, [&] {
    if (h && *h && !d) return XMLWRAP_DYNSTR_NULO;
    return compare(h, n, d ? DYNSTR_str(d) : nullptr, true);
  });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_conteudo(XMLWRAP** h, int32_t n, char* buf,
                                                   int32_t tamanho, uint32_t opcoes) {
  return guarded(XMLWRAP_TEXTO_LONGO, [&] { return extract(h, n, buf, tamanho, opcoes, false); });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_UTF8_conteudo(XMLWRAP** h, int32_t n, char* buf,
                                                        int32_t tamanho, uint32_t opcoes) {
  return guarded(XMLWRAP_TEXTO_LONGO, [&] { return extract(h, n, buf, tamanho, opcoes, true); });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_DYNSTR_conteudo(XMLWRAP** h, int32_t n, DYNSTR** saida,
                                                          void* /*reservado*/) {
  return guarded(XMLWRAP_ERRO_DYNSTR, [&] { return extract_dyn(h, n, saida, false); });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_DYNSTR_UTF8_conteudo(XMLWRAP** h, int32_t n,
                                                               DYNSTR** saida,
                                                               void* /*reservado*/) {
  return guarded(XMLWRAP_ERRO_DYNSTR, [&] { return extract_dyn(h, n, saida, true); });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_propriedade(XMLWRAP** h, int32_t n, char* buf,
                                                      int32_t tamanho, uint32_t opcoes,
                                                      const char* atributo) {
  return guarded(XMLWRAP_SEM_ATRIBUTO, [&] {
    std::string v;
    const int r = attribute(h, n, atributo, &v);
    return r ? r : copy_out(v, buf, tamanho, opcoes);
  });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_DYNSTR_propriedade(XMLWRAP** h, int32_t n, DYNSTR** saida,
                                                             void* /*reservado*/,
                                                             const char* atributo) {
  return guarded(XMLWRAP_SEM_ATRIBUTO, [&] {
    std::string v;
    const int r = attribute(h, n, atributo, &v);
    return r ? r : to_dynstr(v, saida);
  });
}

// Replaces what the node holds. The checks all come before the first change, so a refused call
// leaves both the tree and the cursors as they were.
XMLWRAP_API int VR_STDCALL XMLWRAP_atualiza_conteudo(XMLWRAP** h, int32_t n, const char* texto) {
  return guarded(XMLWRAP_SEM_FILHO, [&] {
    int code = 0;
    XMLWRAP* c = xw::context(h, &code);
    if (!c) return code;
    if (n < 0 || n > 3) return XMLWRAP_CURSOR_INVALIDO;
    xmlNodePtr k = c->cursor[n];
    if (!k) return XMLWRAP_SEM_FILHO;
    // Another kind of node would take the text raw (a comment "x--y") or
    // free an entity's declaration under the document.
    if ((k->type != XML_ELEMENT_NODE && k->type != XML_TEXT_NODE) || !xw::in_document_tree(k))
      return XMLWRAP_OUTRO_NO;
    const char* t = texto ? texto : "";
    // An element's new content is parsed for references, so "a & b" is refused with 39 and needs
    // "a &amp; b". A text node stores its text literally, so there a bare ampersand is accepted.
    if (!xw::is_char_data(c->documento, t, k->type == XML_ELEMENT_NODE))
      return XMLWRAP_ERRO_ADICIONA;
    // The element's children are freed: a cursor standing below it is
    // left empty rather than on freed memory.
    for (xmlNodePtr& other : c->cursor) {
      // The updated node itself is not freed, so cursors standing on it keep their place.
      if (other == k) continue;
      for (xmlNodePtr p = other ? other->parent : nullptr; p; p = p->parent) {
        if (p == k) {
          other = nullptr;
          break;
        }
      }
    }
    xmlNodeSetContent(k, BAD_CAST t);
    return XMLWRAP_OK;
  });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_texto_de_tag(XMLWRAP** h, int32_t de, const char* nome,
                                                       char* buf, int32_t tamanho,
                                                       uint32_t opcoes) {
  return guarded(XMLWRAP_SEM_FILHO, [&] {
    std::string t;
    const int r = child_text(h, de, nome, false, &t);
    // When the child is not found the buffer is not touched, so the caller's earlier contents stay
    // in it.
    return r ? r : copy_out(t, buf, tamanho, opcoes);
  });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_UTF8_texto_de_tag(XMLWRAP** h, int32_t de,
                                                            const char* nome, char* buf,
                                                            int32_t tamanho, uint32_t opcoes) {
  return guarded(XMLWRAP_SEM_FILHO, [&] {
    std::string t;
    const int r = child_text(h, de, nome, true, &t);
    return r ? r : copy_out(t, buf, tamanho, opcoes);
  });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_DYNSTR_de_tag(XMLWRAP** h, int32_t de, const char* nome,
                                                        DYNSTR** saida, void* /*reservado*/) {
  return guarded(XMLWRAP_ERRO_DYNSTR, [&] {
    std::string t;
    const int r = child_text(h, de, nome, false, &t);
    return r ? r : to_dynstr(t, saida);
  });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_DYNSTR_UTF8_de_tag(XMLWRAP** h, int32_t de,
                                                             const char* nome, DYNSTR** saida,
                                                             void* /*reservado*/) {
  return guarded(XMLWRAP_ERRO_DYNSTR, [&] {
    std::string t;
    const int r = child_text(h, de, nome, true, &t);
    return r ? r : to_dynstr(t, saida);
  });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_valor(XMLWRAP** h, int32_t de, const char* nome,
                                                MONEYVAL* valor) {
  return guarded(XMLWRAP_SEM_FILHO, [&] { return extract_money(h, de, nome, valor, false); });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_UTF8_valor(XMLWRAP** h, int32_t de, const char* nome,
                                                     MONEYVAL* valor) {
  return guarded(XMLWRAP_SEM_FILHO, [&] { return extract_money(h, de, nome, valor, true); });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_compacto(XMLWRAP** h, int32_t de, const char* nome,
                                                   unsigned char* campo, int32_t quantidade) {
  return guarded(XMLWRAP_SEM_FILHO,
                 [&] { return extract_packed(h, de, nome, campo, quantidade, false); });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_UTF8_compacto(XMLWRAP** h, int32_t de, const char* nome,
                                                        unsigned char* campo, int32_t quantidade) {
  return guarded(XMLWRAP_SEM_FILHO,
                 [&] { return extract_packed(h, de, nome, campo, quantidade, true); });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_data(XMLWRAP** h, int32_t de, const char* nome, int* dia,
                                               int* mes, int* ano, int* hora, int* minuto,
                                               int* segundo) {
  return guarded(XMLWRAP_DATA_INVALIDA, [&] {
    // The order has to match the position table in extract_date.
    int* out[6] = {dia, mes, ano, hora, minuto, segundo};
    return extract_date(h, de, nome, out, false);
  });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_UTF8_data(XMLWRAP** h, int32_t de, const char* nome,
                                                    int* dia, int* mes, int* ano, int* hora,
                                                    int* minuto, int* segundo) {
  return guarded(XMLWRAP_DATA_INVALIDA, [&] {
    int* out[6] = {dia, mes, ano, hora, minuto, segundo};
    return extract_date(h, de, nome, out, true);
  });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_binario(XMLWRAP** h, int32_t de, const char* nome,
                                                  unsigned char* campo, int32_t tamanho) {
  return guarded(XMLWRAP_SEM_FILHO,
                 [&] { return extract_binary(h, de, nome, campo, tamanho, false); });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_UTF8_binario(XMLWRAP** h, int32_t de, const char* nome,
                                                       unsigned char* campo, int32_t tamanho) {
  return guarded(XMLWRAP_SEM_FILHO,
                 [&] { return extract_binary(h, de, nome, campo, tamanho, true); });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_base64_para_arquivo(XMLWRAP** h, int32_t de,
                                                              const char* nome,
                                                              const char* arquivo) {
  return guarded(XMLWRAP_ERRO_ESCREVE_SAIDA, [&] { return base64_to_file(h, de, nome, arquivo); });
}

}  // extern "C"
