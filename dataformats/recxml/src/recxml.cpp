/*
 * Moves fields between a flat C record and XML elements, driven by a table that pairs element
 * names with field instructions. For reading, a file is parsed whole, a path of element names is
 * followed down from the root, and the children found there are matched to the table, converted to
 * ISO-8859-1 and handed to read_field. For writing, each table entry goes through write_field and
 * is converted to UTF-8 before it enters the libxml2 tree, which is then saved as ISO-8859-1. The
 * exported functions at the end wrap these steps; two of them run the scan on a node or writer
 * that the caller already holds.
 */
#include "vorn/recxml.h"

#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlwriter.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "encoding.hpp"
#include "fields.hpp"
#include "vorn/dfcommon/logfile.hpp"
#include "vorn/dfcommon/lookup.hpp"
#include "vorn/dfcommon/xml_quiet.hpp"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/fs.hpp"

using vorn::plat::guarded;
using vorn::plat::guarded_void;
namespace rx = vorn::recxml;

namespace vorn::recxml {

namespace {

constexpr const char* kLogName = "LOG_CNVX.TXT";

// Looked up once and kept for the life of the process; a failed lookup is kept as well, so a null
// here stays null.
xmlCharEncodingHandlerPtr latin1_handler() noexcept {
  static xmlCharEncodingHandlerPtr h = xmlFindCharEncodingHandler("ISO-8859-1");
  return h;
}

// Runs one handler function over the whole text; grows the output as the
// handler asks for room.
XBuf convert(xmlCharEncodingOutputFunc fn, const char* s, std::size_t n,
             std::size_t factor) noexcept {
  // The limit keeps n * factor within an int for the factors 1 and 2 used below, since the handler
  // counts in int.
  if (!fn || n > INT_MAX / 4) return {};
  XBuf out(n * factor + 1);
  if (!out) return {};
  // Going in, outlen is the room without the terminator; coming back, it is the number of bytes
  // written. With n = 5 and factor 2 the buffer has 11 bytes and the handler may use 10.
  int outlen = static_cast<int>(n * factor);
  int inlen = static_cast<int>(n);
  const int r = fn(reinterpret_cast<unsigned char*>(out.get()), &outlen,
                   reinterpret_cast<const unsigned char*>(s), &inlen);
  // The handler sets inlen to the bytes it consumed, so a conversion that stops early is rejected
  // whole and no truncated text gets through. A UTF-8 character above U+00FF ends up here.
  if (r < 0 || inlen != static_cast<int>(n) || outlen < 0) return {};
  out.get()[outlen] = '\0';
  return out;
}

}  // namespace

bool have_latin1() noexcept { return latin1_handler() != nullptr; }

// Factor 1 is enough because a Latin-1 character takes one byte and its UTF-8 form takes one or
// two. The result is empty when the handler is missing or a character has no Latin-1 form.
XBuf utf8_to_latin1(const char* s, std::size_t n) noexcept {
  const auto h = latin1_handler();
  return h ? convert(h->output, s, n, 1) : XBuf{};
}

// Factor 2 covers the worst case: bytes from 0x80 up become two, for example E9 becomes C3 A9.
XBuf latin1_to_utf8(const char* s, std::size_t n) noexcept {
  const auto h = latin1_handler();
  return h ? convert(h->input, s, n, 2) : XBuf{};
}

// Parsing fetches nothing from the network and prints no messages, so callers learn of a bad
// document from the null result alone.
int parse_options() noexcept { return XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING; }

// The flag makes repeated calls cheap, so each file function can call this first without relying
// on CNVXML_inicia.
void init_once() noexcept {
  static std::once_flag once;
  vorn::plat::guarded_void([] { std::call_once(once, [] { xmlInitParser(); }); });
}

namespace {

bool is_blank_text(xmlNodePtr n) { return n->type == XML_TEXT_NODE && xmlIsBlankNode(n); }

// A null ns accepts any element. Otherwise the URIs are compared, not the prefixes or pointers, so
// two declarations of the same URI count as equal.
bool in_ns(xmlNodePtr n, xmlNsPtr ns) {
  if (!ns) return true;
  return n->ns && n->ns->href && ns->href && xmlStrEqual(n->ns->href, ns->href);
}

// The first element child called `name` (and in `ns`, when given).
xmlNodePtr child_named(xmlNodePtr parent, const char* name, xmlNsPtr ns) {
  for (xmlNodePtr c = parent->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE || is_blank_text(c)) continue;
    if (xmlStrEqual(c->name, BAD_CAST name) && in_ns(c, ns)) return c;
  }
  return nullptr;
}

// Collects pointers up to the terminating null; the strings are not copied and must outlive the
// vector. A list that starts with null gives an empty path, meaning the root itself.
std::vector<const char*> names_of(va_list ap) {
  std::vector<const char*> names;
  while (const char* n = va_arg(ap, const char*)) names.push_back(n);
  return names;
}

// The file's bytes parsed; null when it cannot be read or parsed.
xmlDocPtr read_doc(const char* file_name) {
  if (!file_name) return nullptr;
  vorn::plat::fs::File f(vorn::plat::fs::open(file_name, "rb"));
  if (!f) return nullptr;
  std::string bytes;
  char chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0;) {
    bytes.append(chunk, n);
    // xmlReadMemory takes its size as an int, so a longer file is refused before the cast below
    // could change the value.
    if (bytes.size() > INT_MAX) return nullptr;
  }
  // fread returns 0 both at the end of the file and on an error; without this check a partly read
  // file would go on to the parser.
  if (std::ferror(f.get())) return nullptr;
  return xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                       parse_options());
}

// Serialises the document encoded ISO-8859-1 and replaces the file with it.
bool save_doc(xmlDocPtr doc, const char* file_name, bool format) {
  if (!file_name) return false;
  xmlChar* mem = nullptr;
  int len = 0;
  if (format) {
    xmlDocDumpFormatMemoryEnc(doc, &mem, &len, "ISO-8859-1", 0);
  } else {
    xmlDocDumpMemoryEnc(doc, &mem, &len, "ISO-8859-1");
  }
  // The buffer belongs to libxml2's allocator, so each way out from here on releases it with
  // xmlFree.
  if (!mem || len < 0) {
    if (mem) xmlFree(mem);
    return false;
  }
  // A text libxml2 writes as it stands (a control character) would leave a
  // file the reader refuses: the file is replaced only by one that reads.
  xmlDocPtr back =
      xmlReadMemory(reinterpret_cast<const char*>(mem), len, nullptr, nullptr, parse_options());
  if (!back) {
    xmlFree(mem);
    return false;
  }
  // The reparsed tree served only as a test; what gets written is the text in mem, which the
  // string_view borrows until replace_file returns.
  xmlFreeDoc(back);
  const int r = vorn::plat::fs::replace_file(
      file_name, std::string_view(reinterpret_cast<const char*>(mem), static_cast<size_t>(len)));
  xmlFree(mem);
  return r == 0;
}

// Lets Doc free the whole tree on early returns. Node and namespace pointers taken from the tree
// die with it.
struct DocCloser {
  void operator()(xmlDocPtr d) const noexcept { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocCloser>;

}  // namespace

// The document drives the scan: each child element is looked up in the table, so elements may come
// in any order and unknown ones are passed over. An element that cannot be converted or stored is
// skipped and the scan goes on, with nothing reported. For a repeated name the last accepted text
// stands.
void scan_read(xmlDocPtr doc, xmlNsPtr ns, xmlNodePtr parent, const CNVTAB* table, int32_t count,
               uint32_t flags, void* record, int32_t size) {
  if (!have_latin1() || !parent || !table || !record) return;
  auto* rec = static_cast<unsigned char*>(record);
  // Offsets of the counted texts (op 31) this scan stored: an element seen
  // again releases the text it stored before.
  std::vector<int32_t> counted;
  for (xmlNodePtr c = parent->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE || !in_ns(c, ns) || !c->name) continue;
    const char* name = reinterpret_cast<const char*>(c->name);
    // The comparison gives an order, not just equality: negative when the element's name sorts
    // before entry k by strcmp. An entry without a name answers 1, so it never counts as a match.
    const int32_t i = vorn::dfcommon::find_entry(count, flags & CNVXML_BISSECCAO, [&](int32_t k) {
      const char* e = table[k].nome;
      return e ? std::strcmp(name, e) : 1;
    });
    if (i < 0 || !table[i].nome) continue;
    // An element without content yields null here and is treated as an empty text, so read_field
    // still gets to see it.
    xmlChar* text = xmlNodeListGetString(doc, c->children, 1);
    const char* t = text ? reinterpret_cast<const char*>(text) : "";
    XBuf latin = utf8_to_latin1(t, std::strlen(t));
    if (text) xmlFree(text);
    if (!latin) continue;
    const CNVINSTR& in = table[i].instr;
    // Only a pointer this scan stored may be freed. Whatever the record held at that offset
    // beforehand may be uninitialised or belong to the caller, so the first sighting leaves it
    // alone.
    const bool again =
        in.op == 31 && std::find(counted.begin(), counted.end(), in.offset) != counted.end();
    char* before = nullptr;
    // The old pointer must be saved before read_field overwrites it. memcpy is used because the
    // offset need not be aligned for a pointer.
    if (again) std::memcpy(&before, rec + in.offset, sizeof before);
    if (!read_field(in, latin.get(), rec, size) || in.op != 31) continue;
    if (again) {
      // Released only after the new text has been accepted. With two elements for offset 8 holding
      // "x" then "y", the first records 8, the second saves the pointer to "x", stores "y" and
      // frees "x".
      counted_free(before);
    } else {
      counted.push_back(in.offset);
    }
  }
}

// Here the table drives: elements come out in table order, inside whichever element the writer has
// open. A null table or record writes nothing and still succeeds, while a writer failure stops at
// once and leaves the earlier elements written.
int scan_write(xmlTextWriterPtr w, const CNVTAB* table, int32_t count, uint32_t flags,
               const void* record, int32_t size) {
  if (!have_latin1()) return CNVXML_SEM_ISO88591;
  if (!w) return CNVXML_ERRO_ELEMENTO;
  if (!table || !record) return CNVXML_OK;
  const auto* rec = static_cast<const unsigned char*>(record);
  for (int32_t i = 0; i < count; ++i) {
    const CNVTAB& e = table[i];
    if (!e.nome) continue;
    FieldText ft;
    if (!write_field(e.instr, rec, size, flags, &ft)) continue;
    XBuf utf8 = latin1_to_utf8(ft.text.get(), std::strlen(ft.text.get()));
    if (!utf8) continue;
    const xmlChar* name = BAD_CAST e.nome;
    // With CNVXML_ATRIBUTO_T alone, type 0 gives T="0"; adding CNVXML_SEM_T_ZERO drops the
    // attribute for type 0 but keeps it for others, such as T="3".
    const bool with_t =
        (flags & CNVXML_ATRIBUTO_T) && !((flags & CNVXML_SEM_T_ZERO) && ft.type == 0);
    if (with_t) {
      char code[16];
      std::snprintf(code, sizeof code, "%d", ft.type);
      // The attribute has to come before the text, because the writer accepts attributes only
      // while the start tag is open. The writer escapes markup characters in the text itself.
      if (xmlTextWriterStartElement(w, name) < 0 ||
          xmlTextWriterWriteAttribute(w, BAD_CAST "T", BAD_CAST code) < 0 ||
          xmlTextWriterWriteString(w, BAD_CAST utf8.get()) < 0 || xmlTextWriterEndElement(w) < 0)
        return CNVXML_ERRO_ELEMENTO;
    } else if (xmlTextWriterWriteElement(w, name, BAD_CAST utf8.get()) < 0) {
      return CNVXML_ERRO_ELEMENTO;
    }
  }
  return CNVXML_OK;
}

namespace {

// The root and path checks all come before scan_read, so the record is untouched when any of them
// fails. Success means the place was found, not that any field was filled.
int le_arquivo(const char* file_name, const CNVTAB* table, int32_t count, uint32_t flags,
               void* record, int32_t size, const char* uri, const char* root_name,
               const std::vector<const char*>& path) {
  Doc doc(read_doc(file_name));
  if (!doc) return CNVXML_ERRO_LEITURA;
  xmlNodePtr node = xmlDocGetRootElement(doc.get());
  if (!node) return CNVXML_SEM_RAIZ;
  xmlNsPtr ns = nullptr;
  if (uri) {
    ns = xmlSearchNsByHref(doc.get(), node, BAD_CAST uri);
    // Declaring the namespace on the root is not enough; the root element itself must belong to
    // it. The same ns then limits the path and the fields.
    if (!ns || !in_ns(node, ns)) return CNVXML_SEM_NAMESPACE;
  }
  if (!root_name || !xmlStrEqual(node->name, BAD_CAST root_name)) return CNVXML_OUTRA_RAIZ;
  for (const char* name : path) {
    // Takes the first match at each level and does not go back. For the path A, B, a root holding
    // an empty A followed by an A with a B gives CNVXML_SEM_CAMINHO.
    node = child_named(node, name, ns);
    if (!node) return CNVXML_SEM_CAMINHO;
  }
  scan_read(doc.get(), ns, node, table, count, flags, record, size);
  return CNVXML_OK;
}

// Builds a new document in memory and replaces the file only once it is complete, so an earlier
// error leaves an existing file as it was. The first error code is kept, since each later step
// runs only while r is CNVXML_OK.
int grava_arquivo(const char* file_name, const CNVTAB* table, int32_t count, uint32_t flags,
                  const void* record, int32_t size, const char* root_name,
                  const std::vector<const char*>& path) {
  vorn::dfcommon::QuietXmlErrors quiet;
  xmlDocPtr raw = nullptr;
  xmlTextWriterPtr w = xmlNewTextWriterDoc(&raw, 0);
  if (!w) {
    if (raw) xmlFreeDoc(raw);
    return CNVXML_SEM_ESCRITOR;
  }
  int r = CNVXML_OK;
  if (xmlTextWriterStartDocument(w, nullptr, "ISO-8859-1", nullptr) < 0) {
    r = CNVXML_ERRO_INICIO;
  } else if (!root_name || xmlTextWriterStartElement(w, BAD_CAST root_name) < 0) {
    r = CNVXML_ERRO_ABRE;
  } else {
    for (const char* name : path) {
      if (xmlTextWriterStartElement(w, BAD_CAST name) < 0) {
        r = CNVXML_ERRO_ABRE;
        break;
      }
    }
  }
  if (r == CNVXML_OK) r = scan_write(w, table, count, flags, record, size);
  if (r == CNVXML_OK) {
    // Closes just the path elements, innermost first; xmlTextWriterEndDocument closes the root.
    // With root R and path A, B this loop closes B and then A.
    for (size_t i = 0; i < path.size(); ++i) {
      if (xmlTextWriterEndElement(w) < 0) {
        r = CNVXML_ERRO_FECHA;
        break;
      }
    }
  }
  if (r == CNVXML_OK && xmlTextWriterEndDocument(w) < 0) r = CNVXML_ERRO_FIM;
  // The writer goes before the tree it was building. The tree is ours, not the writer's, so Doc
  // takes it over and frees it on success and failure alike.
  xmlFreeTextWriter(w);
  Doc doc(raw);
  if (r != CNVXML_OK) return r;
  if (!doc || !save_doc(doc.get(), file_name, true)) return CNVXML_ERRO_FIM;
  return CNVXML_OK;
}

// Adds fields to an existing file. Elements already there are not replaced: if the target holds A
// with 1 and the record gives 2, both remain, and scan_read later ends with 2 provided read_field
// accepts it.
int modifica_arquivo(const char* file_name, const CNVTAB* table, int32_t count, uint32_t flags,
                     const void* record, int32_t size, const char* root_name,
                     const std::vector<const char*>& path) {
  // Checked early because without the handler every field would be skipped below and the file
  // saved as though the change had succeeded.
  if (!have_latin1()) return CNVXML_SEM_ISO88591;
  Doc doc(read_doc(file_name));
  if (!doc) return CNVXML_ERRO_LEITURA;
  xmlNodePtr node = xmlDocGetRootElement(doc.get());
  if (!node) return CNVXML_SEM_RAIZ;
  if (!root_name || !xmlStrEqual(node->name, BAD_CAST root_name)) return CNVXML_OUTRA_RAIZ;
  for (const char* name : path) {
    xmlNodePtr next = child_named(node, name, nullptr);
    // Missing path elements are created on the way, taking the parent's namespace since none is
    // given. They exist only in memory until save_doc.
    if (!next) next = xmlNewChild(node, nullptr, BAD_CAST name, nullptr);
    if (!next) return CNVXML_SEM_CAMINHO;
    node = next;
  }
  if (table && record) {
    const auto* rec = static_cast<const unsigned char*>(record);
    for (int32_t i = 0; i < count; ++i) {
      if (!table[i].nome) continue;
      FieldText ft;
      if (!write_field(table[i].instr, rec, size, flags, &ft)) continue;
      XBuf utf8 = latin1_to_utf8(ft.text.get(), std::strlen(ft.text.get()));
      if (!utf8) continue;
      // Plain text: the new text node needs no escaping of its own.
      if (!xmlNewTextChild(node, nullptr, BAD_CAST table[i].nome, BAD_CAST utf8.get()))
        return CNVXML_ERRO_ELEMENTO;
    }
  }
  if (!save_doc(doc.get(), file_name, false)) return CNVXML_ERRO_FIM;
  return CNVXML_OK;
}

}  // namespace

}  // namespace vorn::recxml

extern "C" {

const char _CNVXML_texto_id_versao[] = "CNVXML 1.5.12";

RECXML_API void VR_STDCALL CNVXML_inicia(void) { rx::init_once(); }

// Tears down libxml2's global state for the whole process, so call it last, when no other thread
// or library still uses libxml2.
RECXML_API void VR_STDCALL CNVXML_termina(void) {
  guarded_void([] { xmlCleanupParser(); });
}

// The names after raiz form the path below the root and must end with a null pointer of pointer
// type; a plain 0 would be passed as an int.
RECXML_API int VR_CDECL _CNVXML_le_arquivo(const char* arquivo, const CNVTAB* tabela,
                                           int32_t quantidade, uint32_t flags, void* registro,
                                           int32_t tamanho, const char* uri, const char* raiz,
                                           ...) {
  va_list ap;
  va_start(ap, raiz);
  const int r = guarded(CNVXML_ERRO_LEITURA, [&] {
    rx::init_once();
    // names_of uses up ap, so nothing may be read from it afterwards; only the va_end below
    // remains.
    const auto path = rx::names_of(ap);
    return rx::le_arquivo(arquivo, tabela, quantidade, flags, registro, tamanho, uri, raiz, path);
  });
  va_end(ap);
  return r;
}

// The trailing names follow the same null-terminated rule as in _CNVXML_le_arquivo. A null raiz
// gives CNVXML_ERRO_ABRE.
RECXML_API int VR_CDECL _CNVXML_grava_arquivo(const char* arquivo, const CNVTAB* tabela,
                                              int32_t quantidade, uint32_t flags,
                                              const void* registro, int32_t tamanho,
                                              const void* /*reservado*/, const char* raiz, ...) {
  va_list ap;
  va_start(ap, raiz);
  const int r = guarded(CNVXML_SEM_ESCRITOR, [&] {
    rx::init_once();
    const auto path = rx::names_of(ap);
    return rx::grava_arquivo(arquivo, tabela, quantidade, flags, registro, tamanho, raiz, path);
  });
  va_end(ap);
  return r;
}

// Unlike _CNVXML_grava_arquivo, this needs a file that already exists and parses, with raiz as its
// root name.
RECXML_API int VR_CDECL _CNVXML_modifica_arquivo(const char* arquivo, const CNVTAB* tabela,
                                                 int32_t quantidade, uint32_t flags,
                                                 const void* registro, int32_t tamanho,
                                                 const void* /*reservado*/, const char* raiz, ...) {
  va_list ap;
  va_start(ap, raiz);
  const int r = guarded(CNVXML_ERRO_LEITURA, [&] {
    rx::init_once();
    const auto path = rx::names_of(ap);
    return rx::modifica_arquivo(arquivo, tabela, quantidade, flags, registro, tamanho, raiz, path);
  });
  va_end(ap);
  return r;
}

// The void pointers are cast unchecked and must be a libxml2 document, namespace and node; all
// three stay the caller's. A null ns accepts elements of any namespace.
RECXML_API void VR_STDCALL CNVXML_varre_lendo(void* documento, void* ns, void* pai,
                                              const CNVTAB* tabela, int32_t quantidade,
                                              uint32_t flags, void* registro, int32_t tamanho) {
  guarded_void([&] {
    rx::scan_read(static_cast<xmlDocPtr>(documento), static_cast<xmlNsPtr>(ns),
                  static_cast<xmlNodePtr>(pai), tabela, quantidade, flags, registro, tamanho);
  });
}

// The caller opens the enclosing element beforehand and closes it afterwards; the writer is
// neither ended nor freed here.
RECXML_API int VR_STDCALL CNVXML_varre_gravando(void* /*documento*/, void* escritor,
                                                const CNVTAB* tabela, int32_t quantidade,
                                                uint32_t flags, const void* registro,
                                                int32_t tamanho, const void* /*reservado*/) {
  return guarded(CNVXML_ERRO_ELEMENTO, [&] {
    vorn::dfcommon::QuietXmlErrors quiet;
    return rx::scan_write(static_cast<xmlTextWriterPtr>(escritor), tabela, quantidade, flags,
                          registro, tamanho);
  });
}

RECXML_API char* VR_STDCALL CNVXML_aloca_string(int32_t n) { return rx::counted_alloc(n); }

RECXML_API void VR_STDCALL CNVXML_libera_string(char* texto) { rx::counted_free(texto); }

// Clears the caller's pointer after the release, so it is not left pointing at freed text.
RECXML_API void VR_STDCALL CNVXML_libera_ptrstring(char** ptexto) {
  if (!ptexto) return;
  rx::counted_free(*ptexto);
  *ptexto = nullptr;
}

// Reads the count stored in the four bytes just before the text, so it must not be given an
// ordinary C string. The length does not depend on where a zero byte stands; null gives 0.
RECXML_API int32_t VR_STDCALL CNVXML_tamanho_da_string(const char* texto) {
  if (!texto) return 0;
  int32_t n;
  std::memcpy(&n, texto - 4, 4);
  return n;
}

// The arguments must match formato as for printf. The result is 0 whatever happens to the log.
RECXML_API int VR_CDECL _CNVXML_printlog(const char* formato, ...) {
  va_list ap;
  va_start(ap, formato);
  vorn::dfcommon::log_vprintf(rx::kLogName, formato, ap);
  va_end(ap);
  return 0;
}

RECXML_API void VR_STDCALL CNVXML_dump(const void* dados, int32_t tamanho) {
  vorn::dfcommon::log_dump(rx::kLogName, dados, tamanho);
}

// Returns a static text that the caller must not free.
RECXML_API const char* VR_STDCALL CNVXML_versao_da_biblioteca(void) {
  return _CNVXML_texto_id_versao;
}

}  // extern "C"
