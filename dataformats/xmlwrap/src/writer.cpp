// The writer, the changes to a loaded document and the saves.
#include <libxml/encoding.h>
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlsave.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "context.hpp"
#include "vorn/dfcommon/xml_quiet.hpp"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/fs.hpp"

using vorn::dfcommon::QuietXmlErrors;
using vorn::plat::guarded;
using vorn::plat::guarded_void;
namespace xw = vorn::xmlwrap;

namespace {

// The context of a writer call: 1, 18, or 33 without a writer.
XMLWRAP* writer_of(XMLWRAP** h, int* code) {
  // When this returns null, `code` is the result to hand back, so callers test the pointer first
  // and return `code` untouched.
  XMLWRAP* c = xw::context(h, code);
  if (c && !c->escritor) {
    *code = XMLWRAP_SEM_ESCRITOR;
    return nullptr;
  }
  return c;
}

// A writer step that failed: writer and document go, the context stays.
int failed(XMLWRAP* c, int code) {
  // After this, calls that need the writer report XMLWRAP_SEM_ESCRITOR until a new writer is
  // created. One failed step therefore costs everything written so far, not just the element at
  // fault.
  xw::drop_writer(c);
  return code;
}

// Opens a writer that builds its document in memory and starts the root element, which stays open
// for later calls. With a writer already open it returns OK and ignores the names passed. A
// document without a writer is refused rather than replaced.
int create(XMLWRAP** h, const char* prefix, const char* root, const char* uri, bool ns) {
  CNVXML_inicia();
  int code = 0;
  XMLWRAP* c = xw::context_or_new(h, &code);
  if (!c) return code;
  if (c->escritor) return XMLWRAP_OK;
  if (c->documento) return XMLWRAP_JA_TEM_DOCUMENTO;
  QuietXmlErrors quiet;
  xmlDocPtr doc = nullptr;
  xmlTextWriterPtr w = xmlNewTextWriterDoc(&doc, 0);
  // Both pointers go into the context before the check, so that failed() can release whatever was
  // made.
  c->escritor = w;
  c->documento = doc;
  if (!w) return failed(c, XMLWRAP_ERRO_ESCRITOR);
  // The encoding named here is the one the document declares and is saved in. The strings given to
  // the writer are still expected in UTF-8, whatever is declared.
  if (xmlTextWriterStartDocument(w, "1.0", "ISO-8859-1", nullptr) < 0)
    return failed(c, XMLWRAP_ERRO_INICIO);
  const int r = ns ? xmlTextWriterStartElementNS(w, BAD_CAST prefix, BAD_CAST root, BAD_CAST uri)
                   : xmlTextWriterStartElement(w, BAD_CAST root);
  // A null root counts as a failure whatever the writer returned, and failed() then also drops the
  // document just started.
  if (!root || r < 0) return failed(c, XMLWRAP_ERRO_RAIZ);
  // The context now holds a different document, so cursor state from before must not carry over.
  xw::reset_cursors(c);
  return XMLWRAP_OK;
}

// A copy of the text for the mode: 1 printable ASCII only, 2 Latin-1 to
// UTF-8; the text as it stands when the copy cannot be made.
std::string by_mode(const char* text, int32_t mode) {
  // A null text becomes an empty string, so a tag with no text is written as an empty element.
  const std::string t = text ? text : "";
  if (mode == 1) {
    std::string f = t;
    for (char& ch : f) {
      // The replacement works byte by byte and keeps the length. Tabs and line feeds become spaces
      // too, and a two-byte UTF-8 character becomes two spaces.
      const auto u = static_cast<unsigned char>(ch);
      if (u < 0x20 || u > 0x7E) ch = ' ';
    }
    return f;
  }
  if (mode == 2 && !t.empty()) {
    // libxml2 takes its lengths as int. At this limit of 1073741823 bytes the doubled size is
    // 2147483646, which still fits.
    if (t.size() > static_cast<size_t>(INT32_MAX / 2)) return t;
    // A Latin-1 byte needs at most two bytes in UTF-8, so twice the input is enough. For the four
    // bytes of "café" the buffer is 8 long and 5 are used, as E9 becomes C3 A9.
    std::string out(t.size() * 2, '\0');
    int outlen = static_cast<int>(out.size());
    int inlen = static_cast<int>(t.size());
    // The call rewrites both lengths: `outlen` to the bytes produced and `inlen` to the bytes
    // consumed. An `inlen` shorter than the text means a partial conversion, which is dropped in
    // favour of the original.
    if (isolat1ToUTF8(reinterpret_cast<unsigned char*>(out.data()), &outlen,
                      reinterpret_cast<const unsigned char*>(t.data()), &inlen) < 0 ||
        inlen != static_cast<int>(t.size()))
      return t;
    out.resize(static_cast<size_t>(outlen));
    return out;
  }
  // Mode 0 and any value other than 1 and 2 end here with the text unchanged, as does an empty
  // text in mode 2.
  return t;
}

// Common end of the tag calls, with or without a namespace. The writer is checked before the name,
// so a missing writer is reported even when the name is null; a null name alone writes nothing and
// returns OK.
int write_tag(XMLWRAP** h, const char* prefix, const char* name, const char* uri, const char* text,
              int32_t mode, bool ns) {
  int code = 0;
  XMLWRAP* c = writer_of(h, &code);
  if (!c) return code;
  if (!name) return XMLWRAP_OK;
  QuietXmlErrors quiet;
  // Kept in a local because the writer call takes a raw pointer into it.
  const std::string t = by_mode(text, mode);
  const int r = ns ? xmlTextWriterWriteElementNS(c->escritor, BAD_CAST prefix, BAD_CAST name,
                                                 BAD_CAST uri, BAD_CAST t.c_str())
                   : xmlTextWriterWriteElement(c->escritor, BAD_CAST name, BAD_CAST t.c_str());
  return r < 0 ? failed(c, XMLWRAP_ERRO_ELEMENTO) : XMLWRAP_OK;
}

// Turns a field of up to 8 bytes into text and writes it as an element through write_tag. A field
// that is too large is refused before the writer is touched, so the document survives that error.
int write_binary(XMLWRAP** h, const char* prefix, const char* name, const char* uri,
                 const unsigned char* field, int32_t size, bool ns) {
  int code = 0;
  XMLWRAP* c = writer_of(h, &code);
  if (!c) return code;
  if (size > 8) return XMLWRAP_BINARIO_GRANDE;
  // The field is copied to the front and the rest stays zero: a 3-byte field fills v8[0] to v8[2]
  // and leaves v8[3] to v8[7] at 0. A null field or a size of zero or less gives eight zero bytes.
  unsigned char v8[8] = {};
  if (field && size > 0) std::memcpy(v8, field, static_cast<size_t>(size));
  char text[40];
  _8toafixo_carac(text, v8, 0, '.');
  return write_tag(h, prefix, name, uri, text, 1, ns);
}

// Serialises a document into buf (appending); 19 or 20 on failure.
int serialise(xmlDocPtr doc, xmlBufferPtr buf, uint32_t options) {
  QuietXmlErrors quiet;
  // Bit 0 of the options leaves out the XML declaration; the other bits have no effect here. With
  // no encoding passed, the one recorded in the document is used.
  xmlSaveCtxtPtr s = xmlSaveToBuffer(buf, nullptr, (options & 1) ? XML_SAVE_NO_DECL : 0);
  if (!s) return XMLWRAP_ERRO_CONTEXTO_SAVE;
  const long r = xmlSaveDoc(s, doc);
  // The close must run even when the save failed, because it frees the save context. It also
  // flushes pending output, so an error may show up only here and both results are checked.
  const int closed = xmlSaveClose(s);
  return (r < 0 || closed < 0) ? XMLWRAP_ERRO_SAVE : XMLWRAP_OK;
}

// The document into the handle's save buffer (made when absent).
// A serialisation buffer that doubles as it grows: growing by exact
// amounts copies a large document over and over.
xmlBufferPtr new_buffer() {
  xmlBufferPtr b = xmlBufferCreate();
  if (b) xmlBufferSetAllocationScheme(b, XML_BUFFER_ALLOC_DOUBLEIT);
  return b;
}

// A saved text loads again: an encoding that fails part way (a character
// the declared encoding cannot hold) leaves a cut text, never a success.
// The reader's own parse, with the same options, but building no tree: the
// element, text and reference events are dropped (the internal subset is
// kept, for the entity checks). Building and freeing a tree the size of the
// document cost five to ten times the save itself.
void no_element(void*, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int,
                int, const xmlChar**) {}
void no_end(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}
// Serves characters, CDATA and ignorable whitespace alike, since the three callbacks share one
// signature.
void no_text(void*, const xmlChar*, int) {}
void no_name(void*, const xmlChar*) {}
void no_instruction(void*, const xmlChar*, const xmlChar*) {}

// Parses the text and reports whether it is well formed. save_to_buffer and the plain file save
// call it before they report success.
bool loads_again(const xmlChar* text, int len) {
  QuietXmlErrors quiet;
  xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(reinterpret_cast<const char*>(text), len);
  if (!ctxt) return false;
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  // Fills in libxml2's default SAX2 callbacks, so it has to come before the overrides below;
  // called later it would put the tree-building ones back.
  xmlSAXVersion(&sax, 2);
  sax.startElementNs = no_element;
  sax.endElementNs = no_end;
  sax.characters = no_text;
  sax.cdataBlock = no_text;
  sax.ignorableWhitespace = no_text;
  sax.reference = no_name;
  sax.comment = no_name;
  sax.processingInstruction = no_instruction;
  // The parser context owns the handler it was created with. That pointer is kept here and put
  // back before the context is freed, because xmlFreeParserCtxt would otherwise free `sax`, which
  // lives on the stack.
  xmlSAXHandlerPtr own = ctxt->sax;
  ctxt->sax = &sax;
  // Set after the swap because some options change callbacks in the current handler, and they must
  // act on the one used for the parse.
  xmlCtxtUseOptions(ctxt, xw::parse_options());
  xmlParseDocument(ctxt);
  const bool ok = ctxt->wellFormed != 0;
  ctxt->sax = own;
  // The default start-of-document callback still creates a document, which holds the internal
  // subset. Freeing the parser context does not free it, so it is released separately.
  if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
  ctxt->myDoc = nullptr;
  xmlFreeParserCtxt(ctxt);
  return ok;
}

// Appends the serialised document to the handle's buffer and checks that the new text parses. On
// success the buffer stays in the context for the caller to read or release.
int save_to_buffer(XMLWRAP* c, uint32_t options) {
  if (!c->documento) return XMLWRAP_SEM_DOCUMENTO;
  if (!c->buffer_save) {
    c->buffer_save = new_buffer();
    if (!c->buffer_save) return XMLWRAP_ERRO_BUFFER;
  }
  // The buffer may still hold the text of an earlier string save. Only the new part is parsed,
  // since two documents in a row are not one well-formed text: with 300 bytes already there, the
  // check starts at byte 300.
  const int before = xmlBufferLength(c->buffer_save);
  int r = serialise(c->documento, c->buffer_save, options);
  if (!r && !loads_again(xmlBufferContent(c->buffer_save) + before,
                         xmlBufferLength(c->buffer_save) - before))
    r = XMLWRAP_ERRO_SAVE;
  // A failure drops the whole buffer, earlier text included, so a string pointer handed out before
  // is no longer valid either.
  if (r) {
    xmlBufferFree(c->buffer_save);
    c->buffer_save = nullptr;
  }
  return r;
}

// Puts the buffer's bytes into a new DYNSTR, which belongs to the caller on success. The output is
// set to null first, so a failure after that leaves null there and not a half-filled string.
int buffer_to_dynstr(xmlBufferPtr b, DYNSTR** out) {
  if (!out) return XMLWRAP_ERRO_DYNSTR;
  *out = nullptr;
  DYNSTR* d = nullptr;
  if (DYNSTR_cria(&d) != 0 || !d) return XMLWRAP_ERRO_DYNSTR;
  if (DYNSTR_put_bloco(d, xmlBufferContent(b), static_cast<uint32_t>(xmlBufferLength(b))) != 0) {
    DYNSTR_destroi(d);
    return XMLWRAP_ERRO_DYNSTR;
  }
  *out = d;
  return XMLWRAP_OK;
}

// Uses the handle's buffer only as a stopover and releases it whatever the result. This also ends
// the life of a string returned by an earlier string save on the same handle.
int save_dynstr(XMLWRAP** h, DYNSTR** out, uint32_t options) {
  int code = 0;
  XMLWRAP* c = xw::context(h, &code);
  if (!c) return code;
  int r = save_to_buffer(c, options);
  if (!r) r = buffer_to_dynstr(c->buffer_save, out);
  // save_to_buffer may already have freed the buffer and set it to null after a failure.
  if (c->buffer_save) xmlBufferFree(c->buffer_save);
  c->buffer_save = nullptr;
  return r;
}

// Takes ownership of `d` and destroys it on every path. A null file name is treated as a failed
// write, so the string is still released.
int write_dynstr_file(DYNSTR* d, const char* file_name) {
  const int r = file_name ? DYNSTR_escreve_arquivo(d, file_name) : 1;
  DYNSTR_destroi(d);
  return r ? XMLWRAP_ERRO_GRAVA_ARQUIVO : XMLWRAP_OK;
}

// A copy of the node `n` (-1 the root) as the root of a new document.
int node_to_dynstr(XMLWRAP** h, int32_t n, DYNSTR** out, uint32_t options) {
  int code = 0;
  XMLWRAP* c = xw::context(h, &code);
  if (!c) return code;
  // There are four cursors, 0 to 3, and -1 stands for the root. The range is checked before the
  // number is used as an index.
  if (n < -1 || n > 3) return XMLWRAP_CURSOR_INVALIDO;
  xmlNodePtr node = n == -1 ? c->raiz : c->cursor[n];
  if (!node) return XMLWRAP_CURSOR_INVALIDO;
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  if (!doc) return XMLWRAP_ERRO_NOVO_DOC;
  // Frees the temporary document on each return below, whether or not the copy has been attached.
  struct Free {
    xmlDocPtr d;
    ~Free() { xmlFreeDoc(d); }
  } guard{doc};
  // The 1 asks for a deep copy with attributes, namespaces and children. The loaded tree is left
  // as it is.
  xmlNodePtr copy = xmlDocCopyNode(node, doc, 1);
  if (!copy) return XMLWRAP_ERRO_COPIA;
  // From here the copy belongs to `doc` and goes with it when the guard runs.
  xmlDocSetRootElement(doc, copy);
  xmlBufferPtr b = new_buffer();
  if (!b) return XMLWRAP_ERRO_BUFFER;
  int r = serialise(doc, b, options);
  if (!r) r = buffer_to_dynstr(b, out);
  xmlBufferFree(b);
  return r;
}

// Copies node `m` of the source under node `n` of the destination, where -1 means the root on
// either side. Cursors and node types are checked before the destination document is created or
// changed.
int copy_node(XMLWRAP** dest, int32_t n, XMLWRAP** src, int32_t m, int32_t mode) {
  if (!dest) return XMLWRAP_HANDLE_NULO;
  if (!src) return XMLWRAP_ORIGEM_NULA;
  int code = 0;
  XMLWRAP* d = xw::context(dest, &code);
  if (!d) return code;
  XMLWRAP* s = xw::context(src, &code);
  if (!s) return code;
  if (m < -1 || m > 3) return XMLWRAP_CURSOR_INVALIDO;
  xmlNodePtr from = m == -1 ? s->raiz : s->cursor[m];
  if (!from) return XMLWRAP_CURSOR_INVALIDO;
  xmlNodePtr parent = nullptr;
  if (n != -1) {
    if (n < 0 || n > 3 || !d->cursor[n]) return XMLWRAP_CURSOR_INVALIDO;
    parent = d->cursor[n];
  } else {
    // An empty destination has no root, so `parent` stays null and the copy becomes the root
    // further down.
    parent = d->raiz;
  }
  // A copy goes under an element of the tree, or becomes the root when it
  // is one; anything else would be saved inside the DTD or dropped.
  if (parent && (parent->type != XML_ELEMENT_NODE || !xw::in_document_tree(parent)))
    return XMLWRAP_OUTRO_NO;
  // An element can go under a parent or become the root. Text, CDATA, comments, processing
  // instructions and entity references need a parent, and other node types are refused.
  switch (from->type) {
    case XML_ELEMENT_NODE:
      break;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
    case XML_ENTITY_REF_NODE:
      if (!parent) return XMLWRAP_OUTRO_NO;
      break;
    default:
      return XMLWRAP_ERRO_COPIA;
  }
  // Remembered so that a failed copy can remove the document made here and leave the destination
  // empty, as it was.
  const bool new_doc = !d->documento;
  if (new_doc) {
    d->documento = xmlNewDoc(BAD_CAST "1.0");
    if (!d->documento) return XMLWRAP_ERRO_NOVO_DOC;
  }
  // libxml2 reads 1 as a full recursive copy and 2 as the node with attributes and namespaces but
  // no children. Any other mode is mapped to 0, the node alone.
  const int extended = mode == 1 ? 1 : mode == 2 ? 2 : 0;
  xmlNodePtr copy = xmlDocCopyNode(from, d->documento, extended);
  // A reference the destination does not declare would not load again.
  if (!copy || !xw::references_declared(d->documento, copy)) {
    if (copy) xmlFreeNode(copy);
    if (new_doc) {
      xmlFreeDoc(d->documento);
      d->documento = nullptr;
    }
    return XMLWRAP_ERRO_COPIA;
  }
  if (!parent) {
    // The root kept in the context is read back from the document, so later calls with -1 find the
    // new element.
    xmlDocSetRootElement(d->documento, copy);
    d->raiz = xmlDocGetRootElement(d->documento);
    return XMLWRAP_OK;
  }
  // When the copy is a text node and the parent already ends in text, libxml2 merges the two and
  // frees the copy. It must not be used after a successful add.
  if (!xmlAddChild(parent, copy)) {
    // After a failed add the copy has no parent to free it, so it is released here.
    xmlFreeNode(copy);
    return XMLWRAP_ERRO_ADICIONA;
  }
  return XMLWRAP_OK;
}

// Collects the names up to the first null pointer. The caller's argument list must end with one,
// or va_arg reads past the arguments.
std::vector<const char*> names_of(va_list ap) {
  std::vector<const char*> names;
  while (const char* n = va_arg(ap, const char*)) names.push_back(n);
  return names;
}

// An attribute through `write` (the writer's call on the open writer);
// nothing is written without a name or a value.
template <class Write>
int write_attribute(XMLWRAP** h, const char* nome, const char* valor, Write write) {
  int code = 0;
  XMLWRAP* c = writer_of(h, &code);
  if (!c) return code;
  if (!nome || !valor) return XMLWRAP_OK;
  QuietXmlErrors quiet;
  // libxml2 accepts an attribute only while the start tag is still open. One written after text or
  // a child element fails, and the writer and document are dropped with it.
  return write(c->escritor) < 0 ? failed(c, XMLWRAP_ERRO_ATRIBUTO) : XMLWRAP_OK;
}

}  // namespace

extern "C" {

XMLWRAP_API int VR_STDCALL XMLWRAP_cria_escritor(XMLWRAP** h, const char* raiz) {
  return guarded(XMLWRAP_ERRO_ESCRITOR, [&] { return create(h, nullptr, raiz, nullptr, false); });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_escritorNS_cria(XMLWRAP** h, const char* prefixo,
                                                   const char* raiz, const char* uri) {
  return guarded(XMLWRAP_ERRO_ESCRITOR, [&] { return create(h, prefixo, raiz, uri, true); });
}

// The element stays open until a matching XMLWRAP_escritor_fecha_elemento. A null name opens
// nothing and still returns OK, so a close paired with it would end the enclosing element instead.
XMLWRAP_API int VR_STDCALL XMLWRAP_escritor_abre_elemento(XMLWRAP** h, const char* nome) {
  return guarded(XMLWRAP_ERRO_ABRE, [&] {
    int code = 0;
    XMLWRAP* c = writer_of(h, &code);
    if (!c) return code;
    if (!nome) return XMLWRAP_OK;
    QuietXmlErrors quiet;
    return xmlTextWriterStartElement(c->escritor, BAD_CAST nome) < 0 ? failed(c, XMLWRAP_ERRO_ABRE)
                                                                     : XMLWRAP_OK;
  });
}

// When `uri` is given, the writer also puts the namespace declaration on the element; a null `uri`
// leaves the declaration out.
XMLWRAP_API int VR_STDCALL XMLWRAP_escritorNS_abre_elemento(XMLWRAP** h, const char* prefixo,
                                                            const char* nome, const char* uri) {
  return guarded(XMLWRAP_ERRO_ABRE, [&] {
    int code = 0;
    XMLWRAP* c = writer_of(h, &code);
    if (!c) return code;
    if (!nome) return XMLWRAP_OK;
    QuietXmlErrors quiet;
    return xmlTextWriterStartElementNS(c->escritor, BAD_CAST prefixo, BAD_CAST nome, BAD_CAST uri) <
                   0
               ? failed(c, XMLWRAP_ERRO_ABRE)
               : XMLWRAP_OK;
  });
}

// Closes the innermost open element, and the root started by create counts as one. A close with
// nothing left open is a writer error, so it loses the document.
XMLWRAP_API int VR_STDCALL XMLWRAP_escritor_fecha_elemento(XMLWRAP** h) {
  return guarded(XMLWRAP_ERRO_FECHA, [&] {
    int code = 0;
    XMLWRAP* c = writer_of(h, &code);
    if (!c) return code;
    QuietXmlErrors quiet;
    return xmlTextWriterEndElement(c->escritor) < 0 ? failed(c, XMLWRAP_ERRO_FECHA) : XMLWRAP_OK;
  });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_escritor_grava_tag(XMLWRAP** h, const char* nome,
                                                      const char* texto) {
  return guarded(XMLWRAP_ERRO_ELEMENTO,
                 [&] { return write_tag(h, nullptr, nome, nullptr, texto, 1, false); });
}

// The caller picks the treatment of the text; by_mode gives the meaning of each value.
XMLWRAP_API int VR_STDCALL XMLWRAP_escritor_grava_filtr_tag(XMLWRAP** h, const char* nome,
                                                            const char* texto, int32_t modo) {
  return guarded(XMLWRAP_ERRO_ELEMENTO,
                 [&] { return write_tag(h, nullptr, nome, nullptr, texto, modo, false); });
}

// Mode 0 passes the text on as it is, so it must already be UTF-8.
XMLWRAP_API int VR_STDCALL XMLWRAP_escritor_grava_tag_sem_filtrar(XMLWRAP** h, const char* nome,
                                                                  const char* texto) {
  return guarded(XMLWRAP_ERRO_ELEMENTO,
                 [&] { return write_tag(h, nullptr, nome, nullptr, texto, 0, false); });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_escritorNS_grava_tag(XMLWRAP** h, const char* prefixo,
                                                        const char* nome, const char* uri,
                                                        const char* texto) {
  return guarded(XMLWRAP_ERRO_ELEMENTO,
                 [&] { return write_tag(h, prefixo, nome, uri, texto, 1, true); });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_escritorNS_grava_filtr_tag(XMLWRAP** h, const char* prefixo,
                                                              const char* nome, const char* uri,
                                                              const char* texto, int32_t modo) {
  return guarded(XMLWRAP_ERRO_ELEMENTO,
                 [&] { return write_tag(h, prefixo, nome, uri, texto, modo, true); });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_escritorNS_grava_tag_sem_filtrar(
    XMLWRAP** h, const char* prefixo, const char* nome, const char* uri, const char* texto) {
  return guarded(XMLWRAP_ERRO_ELEMENTO,
                 [&] { return write_tag(h, prefixo, nome, uri, texto, 0, true); });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_escritor_grava_DYNSTR_tag(XMLWRAP** h, const char* nome,
                                                             const DYNSTR* d, int32_t modo) {
  return guarded(XMLWRAP_ERRO_ELEMENTO, [&] {
    int code = 0;
    // Checked here as well as in write_tag so that a missing writer is reported ahead of a null
    // DYNSTR. The null string is an error here, unlike a null text, which gives an empty element.
    if (!writer_of(h, &code)) return code;
    if (!d) return XMLWRAP_DYNSTR_NULO;
    return write_tag(h, nullptr, nome, nullptr, DYNSTR_str(d), modo, false);
  });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_escritor_grava_binario(XMLWRAP** h, const char* nome,
                                                          const unsigned char* campo,
                                                          int32_t tamanho) {
  return guarded(XMLWRAP_ERRO_ELEMENTO,
                 [&] { return write_binary(h, nullptr, nome, nullptr, campo, tamanho, false); });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_escritorNS_grava_binario(XMLWRAP** h, const char* prefixo,
                                                            const char* nome, const char* uri,
                                                            const unsigned char* campo,
                                                            int32_t tamanho) {
  return guarded(XMLWRAP_ERRO_ELEMENTO,
                 [&] { return write_binary(h, prefixo, nome, uri, campo, tamanho, true); });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_escritor_grava_inteiro(XMLWRAP** h, const char* nome,
                                                          int32_t valor) {
  return guarded(XMLWRAP_ERRO_ELEMENTO, [&] {
    // The longest value, -2147483648, takes 11 characters and the terminator, so 16 is enough.
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(valor));
    return write_tag(h, nullptr, nome, nullptr, text, 1, false);
  });
}

// The value goes to the writer without by_mode, so it is not filtered or converted and should be
// UTF-8.
XMLWRAP_API int VR_STDCALL XMLWRAP_escritor_escreve_atributo(XMLWRAP** h, const char* nome,
                                                             const char* valor) {
  return guarded(XMLWRAP_ERRO_ATRIBUTO, [&] {
    return write_attribute(h, nome, valor, [&](xmlTextWriterPtr w) {
      return xmlTextWriterWriteAttribute(w, BAD_CAST nome, BAD_CAST valor);
    });
  });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_escritorNS_escreve_atributo(XMLWRAP** h, const char* prefixo,
                                                               const char* nome, const char* valor,
                                                               const char* uri) {
  return guarded(XMLWRAP_ERRO_ATRIBUTO, [&] {
    return write_attribute(h, nome, valor, [&](xmlTextWriterPtr w) {
      return xmlTextWriterWriteAttributeNS(w, BAD_CAST prefixo, BAD_CAST nome, BAD_CAST uri,
                                           BAD_CAST valor);
    });
  });
}

// Ends the writing phase and keeps the finished document in the context for reading, changing or
// saving. With no writer open it returns OK, so a second call does nothing.
XMLWRAP_API int VR_STDCALL XMLWRAP_fecha_escritor(XMLWRAP** h) {
  return guarded(XMLWRAP_ERRO_FIM, [&] {
    int code = 0;
    XMLWRAP* c = xw::context(h, &code);
    if (!c) return code;
    if (!c->escritor) return XMLWRAP_OK;
    QuietXmlErrors quiet;
    // Ending the document also closes the elements still open, so the caller need not have closed
    // each one.
    if (xmlTextWriterEndDocument(c->escritor) < 0) return failed(c, XMLWRAP_ERRO_FIM);
    // A writer made by xmlNewTextWriterDoc does not own its document, so freeing it leaves
    // `documento` in place.
    xmlFreeTextWriter(c->escritor);
    c->escritor = nullptr;
    xw::reset_cursors(c);
    return XMLWRAP_OK;
  });
}

// Writes the record described by the table inside a path of nested elements given by the trailing
// names. With "a" and "b" it opens a, opens b inside it, writes the fields there and closes both.
// With no names the fields go into the element currently open.
XMLWRAP_API int VR_CDECL _XMLWRAP_grava_tabela(XMLWRAP** h, const CNVTAB* tabela,
                                               int32_t quantidade, uint32_t flags,
                                               const void* registro, int32_t tamanho, ...) {
  va_list ap;
  va_start(ap, tamanho);
  std::vector<const char*> names;
  const int r = guarded(XMLWRAP_ERRO_TABELA, [&] {
    names = names_of(ap);
    int code = 0;
    XMLWRAP* c = writer_of(h, &code);
    if (!c) return code;
    QuietXmlErrors quiet;
    for (const char* name : names) {
      if (xmlTextWriterStartElement(c->escritor, BAD_CAST name) < 0)
        return failed(c, XMLWRAP_ERRO_ABRE);
    }
    if (CNVXML_varre_gravando(c->documento, c->escritor, tabela, quantidade, flags, registro,
                              tamanho, nullptr) != 0)
      return failed(c, XMLWRAP_ERRO_TABELA);
    // One close for each name opened above, so the writer ends at the level where it started.
    for (size_t i = 0; i < names.size(); ++i) {
      if (xmlTextWriterEndElement(c->escritor) < 0) return failed(c, XMLWRAP_ERRO_FECHA);
    }
    return XMLWRAP_OK;
  });
  // Placed after the lambda so that each return inside it still reaches this line.
  va_end(ap);
  return r;
}

XMLWRAP_API int VR_STDCALL XMLWRAP_adiciona_tag(XMLWRAP** h, int32_t n, const char* nome,
                                                const char* texto) {
  return guarded(XMLWRAP_ERRO_ADICIONA, [&] {
    int code = 0;
    XMLWRAP* c = xw::context(h, &code);
    if (!c) return code;
    xmlNodePtr parent;
    if (n == -1) {
      if (!c->raiz) return XMLWRAP_SEM_RAIZ;
      parent = c->raiz;
    } else {
      parent = xw::target_node(c, n, &code);
      if (!parent) return code;
    }
    // The parent is resolved first, so a bad cursor or a missing root is reported even when there
    // is no name to add.
    if (!nome) return XMLWRAP_OK;
    // A name or a text the saved document could not load again.
    if (xmlValidateName(BAD_CAST nome, 0) != 0 ||
        !xw::is_char_data(c->documento, texto ? texto : "", false))
      return XMLWRAP_ERRO_ADICIONA;
    if (!xw::in_document_tree(parent)) return XMLWRAP_ERRO_ADICIONA;
    // xmlNewTextChild takes the text literally: an ampersand in it is stored as a character and
    // escaped on saving. With no namespace given, the new element takes its parent's.
    return xmlNewTextChild(parent, nullptr, BAD_CAST nome, BAD_CAST(texto ? texto : ""))
               ? XMLWRAP_OK
               : XMLWRAP_ERRO_ADICIONA;
  });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_copia_no(XMLWRAP** destino, int32_t n, XMLWRAP** origem,
                                            int32_t m, int32_t modo) {
  return guarded(XMLWRAP_ERRO_COPIA, [&] { return copy_node(destino, n, origem, m, modo); });
}

// Loads the file into a temporary handle and copies its whole root under node `n`, or as the root
// when `n` is -1 and there is none yet. The destination is not touched if the load fails.
XMLWRAP_API int VR_STDCALL XMLWRAP_carrega_no_de_arquivo(XMLWRAP** h, int32_t n,
                                                         const char* arquivo) {
  return guarded(XMLWRAP_ERRO_PARSE, [&] {
    if (!h) return XMLWRAP_HANDLE_NULO;
    XMLWRAP* tmp = nullptr;
    int r = XMLWRAP_carrega_arquivo(&tmp, arquivo);
    if (!r) r = copy_node(h, n, &tmp, -1, 1);
    // Runs after a failed load or copy too, so the temporary context is released on both paths.
    XMLWRAP_descarta(&tmp);
    return r;
  });
}

XMLWRAP_API int VR_CDECL _XMLWRAP_le_tabela(XMLWRAP** h, const CNVTAB* tabela, int32_t quantidade,
                                            uint32_t flags, void* registro, int32_t tamanho,
                                            const char* raiz, ...) {
  va_list ap;
  va_start(ap, raiz);
  std::vector<const char*> names;
  const int r = guarded(XMLWRAP_SEM_CAMINHO, [&] {
    names = names_of(ap);
    int code = 0;
    XMLWRAP* c = xw::context(h, &code);
    if (!c) return code;
    if (!raiz) return XMLWRAP_SEM_NOME_RAIZ;
    if (!c->raiz) return XMLWRAP_SEM_RAIZ;
    // The stored node name has no namespace prefix, so `raiz` is compared with the local name
    // alone.
    if (!xmlStrEqual(c->raiz->name, BAD_CAST raiz)) return XMLWRAP_OUTRA_RAIZ;
    // Follows the names down from the root one level at a time. With the root a and the names "b"
    // and "c", the table is read from c inside b inside a; the first name not found ends the call.
    xmlNodePtr node = c->raiz;
    for (const char* name : names) {
      node = xw::child_named(node, name);
      if (!node) return XMLWRAP_SEM_CAMINHO;
    }
    CNVXML_varre_lendo(c->documento, nullptr, node, tabela, quantidade, flags, registro, tamanho);
    return XMLWRAP_OK;
  });
  va_end(ap);
  return r;
}

XMLWRAP_API int VR_STDCALL XMLWRAP_grava_xml_em_string(XMLWRAP** h, const char** saida) {
  return XMLWRAP_grava_opc_xml_em_string(h, saida, 0);
}

// The string returned points into the handle's own buffer, so the caller must not free it. It
// lasts until XMLWRAP_libera_string_gravado, a later save that grows or drops the buffer, or a
// failed string save.
XMLWRAP_API int VR_STDCALL XMLWRAP_grava_opc_xml_em_string(XMLWRAP** h, const char** saida,
                                                           uint32_t opcoes) {
  return guarded(XMLWRAP_ERRO_SAVE, [&] {
    int code = 0;
    XMLWRAP* c = xw::context(h, &code);
    if (!c) return code;
    const int r = save_to_buffer(c, opcoes);
    if (r) return r;
    if (saida) *saida = reinterpret_cast<const char*>(xmlBufferContent(c->buffer_save));
    return XMLWRAP_OK;
  });
}

XMLWRAP_API void VR_STDCALL XMLWRAP_libera_string_gravado(XMLWRAP** h) {
  guarded_void([&] {
    // Looks at the handle directly because there is no code to return; a null handle, an empty one
    // or one with no saved string is simply left alone.
    if (!h || !*h || !(*h)->buffer_save) return;
    xmlBufferFree((*h)->buffer_save);
    (*h)->buffer_save = nullptr;
  });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_grava_xml_em_DYNSTR(XMLWRAP** h, DYNSTR** saida) {
  return XMLWRAP_grava_opc_xml_em_DYNSTR(h, saida, 0);
}

// On success the DYNSTR belongs to the caller, who releases it with DYNSTR_destroi.
XMLWRAP_API int VR_STDCALL XMLWRAP_grava_opc_xml_em_DYNSTR(XMLWRAP** h, DYNSTR** saida,
                                                           uint32_t opcoes) {
  return guarded(XMLWRAP_ERRO_DYNSTR, [&] { return save_dynstr(h, saida, opcoes); });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_grava_xml_em_arquivo(XMLWRAP** h, const char* arquivo) {
  return XMLWRAP_grava_opc_xml_em_arquivo(h, arquivo, 0);
}

XMLWRAP_API int VR_STDCALL XMLWRAP_grava_opc_xml_em_arquivo(XMLWRAP** h, const char* arquivo,
                                                            uint32_t opcoes) {
  return guarded(XMLWRAP_ERRO_GRAVA_ARQUIVO, [&] {
    if (!h) return XMLWRAP_HANDLE_NULO;
    XMLWRAP* c = *h;
    // A missing context, document or file name all give the same write error here, without the
    // more specific codes of the other saves.
    if (!c || !c->documento || !arquivo) return XMLWRAP_ERRO_GRAVA_ARQUIVO;
    if (opcoes == 0) {
      // The document in its own encoding, declaration included.
      QuietXmlErrors quiet;
      xmlChar* mem = nullptr;
      int len = 0;
      // libxml2 allocates `mem`, so each path below has to release it with xmlFree.
      xmlDocDumpMemory(c->documento, &mem, &len);
      if (!mem) return XMLWRAP_ERRO_GRAVA_ARQUIVO;
      // Checked before the file is replaced, so a text that does not parse leaves an existing file
      // as it was.
      if (!loads_again(mem, len)) {
        xmlFree(mem);
        return XMLWRAP_ERRO_GRAVA_ARQUIVO;
      }
      const int r = vorn::plat::fs::replace_file(
          arquivo, std::string_view(reinterpret_cast<const char*>(mem), static_cast<size_t>(len)));
      xmlFree(mem);
      return r == 0 ? XMLWRAP_OK : XMLWRAP_ERRO_GRAVA_ARQUIVO;
    }
    DYNSTR* d = nullptr;
    // Any non-zero options take this route through the handle's buffer, where save_to_buffer does
    // the same parse check. On success `d` passes to write_dynstr_file, which destroys it.
    const int r = save_dynstr(h, &d, opcoes);
    if (r) return r;
    return write_dynstr_file(d, arquivo);
  });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_grava_opc_no_em_DYNSTR(XMLWRAP** h, int32_t n, DYNSTR** saida,
                                                          uint32_t opcoes) {
  return guarded(XMLWRAP_ERRO_DYNSTR, [&] { return node_to_dynstr(h, n, saida, opcoes); });
}

XMLWRAP_API int VR_STDCALL XMLWRAP_grava_no_em_arquivo(XMLWRAP** h, int32_t n,
                                                       const char* arquivo) {
  return XMLWRAP_grava_opc_no_em_arquivo(h, n, arquivo, 0);
}

// Saves a copy of one node as a document of its own. If node_to_dynstr fails, the file is not
// opened and there is no string to release.
XMLWRAP_API int VR_STDCALL XMLWRAP_grava_opc_no_em_arquivo(XMLWRAP** h, int32_t n,
                                                           const char* arquivo, uint32_t opcoes) {
  return guarded(XMLWRAP_ERRO_GRAVA_ARQUIVO, [&] {
    DYNSTR* d = nullptr;
    const int r = node_to_dynstr(h, n, &d, opcoes);
    if (r) return r;
    return write_dynstr_file(d, arquivo);
  });
}

}  // extern "C"
