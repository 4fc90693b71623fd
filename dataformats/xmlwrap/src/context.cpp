/*
 * Holds the groundwork under the handle calls: finding or creating the context, releasing what it
 * owns, turning cursor numbers into nodes, and checking or decoding text. A reading call resolves
 * its handle first, then a cursor or starting node, and takes the text out of the tree last. The
 * root and the cursors are plain pointers into the document, so they must be reset or emptied
 * whenever the nodes under them are freed. The context and node lookups report failure by a null
 * result and set *code only then.
 */
#include "context.hpp"

#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/xmlstring.h>

#include <cstring>
#include <new>

#include "vorn/dfcommon/xml_quiet.hpp"
#include "vorn/plat/mem.hpp"

namespace vorn::xmlwrap {

XMLWRAP* context(XMLWRAP** h, int* code) noexcept {
  if (!h) {
    *code = XMLWRAP_HANDLE_NULO;
    return nullptr;
  }
  if (!*h) {
    *code = XMLWRAP_HANDLE_VAZIO;
    return nullptr;
  }
  return *h;
}

XMLWRAP* context_or_new(XMLWRAP** h, int* code) noexcept {
  if (!h) {
    *code = XMLWRAP_HANDLE_NULO;
    return nullptr;
  }
  if (!*h) {
    // Memory from mem::alloc has to go back through mem::release, not delete. The XMLWRAP{} below
    // sets every pointer to null, which the release and reset steps rely on.
    void* p = vorn::plat::mem::alloc(sizeof(XMLWRAP));
    if (!p) {
      *code = XMLWRAP_SEM_MEMORIA;
      return nullptr;
    }
    *h = new (p) XMLWRAP{};
  }
  return *h;
}

void release_contents(XMLWRAP* c) noexcept {
  if (c->buffer_save) xmlBufferFree(c->buffer_save);
  c->buffer_save = nullptr;
  drop_writer(c);
  reset_cursors(c);
}

void drop_writer(XMLWRAP* c) noexcept {
  // A writer freed half-way reports through its parser.
  vorn::dfcommon::QuietXmlErrors quiet;
  if (c->escritor) xmlFreeTextWriter(c->escritor);
  c->escritor = nullptr;
  if (c->documento) xmlFreeDoc(c->documento);
  c->documento = nullptr;
  reset_cursors(c);
}

void reset_cursors(XMLWRAP* c) noexcept {
  // Without a document, or without a root element in it, the root and all four cursors become
  // null, which the lookups below answer with 5.
  c->raiz = c->documento ? xmlDocGetRootElement(c->documento) : nullptr;
  for (auto& k : c->cursor) k = c->raiz;
}

xmlNodePtr target_node(XMLWRAP* c, int32_t n, int* code) noexcept {
  if (n < 0 || n > 3 || !c->cursor[n]) {
    *code = XMLWRAP_CURSOR_INVALIDO;
    return nullptr;
  }
  return c->cursor[n];
}

xmlNodePtr from_node(XMLWRAP* c, int32_t from, int* code) noexcept {
  if (from < -1 || from > 3) {
    *code = XMLWRAP_ORIGEM_INVALIDA;
    return nullptr;
  }
  xmlNodePtr n = from == -1 ? c->raiz : c->cursor[from];
  if (!n) *code = XMLWRAP_CURSOR_INVALIDO;
  return n;
}

bool is_blank(xmlNodePtr n) noexcept { return n->type == XML_TEXT_NODE && xmlIsBlankNode(n); }

// Climbs the parent links until the owner is known. A cursor can get under a declaration because
// the child of an entity reference node is the entity's declaration. A detached node runs out of
// parents and answers false.
bool in_document_tree(xmlNodePtr n) noexcept {
  for (; n; n = n->parent) {
    if (n->type == XML_DOCUMENT_NODE) return true;
    if (n->type == XML_ENTITY_DECL || n->type == XML_DTD_NODE) return false;
  }
  return false;
}

namespace {

// Parameter and unparsed entities are refused, since content cannot refer to them. Without a
// document only the predefined names, such as amp and lt, can match.
bool content_entity(xmlDocPtr doc, const xmlChar* name) noexcept {
  xmlEntityPtr e = doc ? xmlGetDocEntity(doc, name) : xmlGetPredefinedEntity(name);
  return e && (e->etype == XML_INTERNAL_GENERAL_ENTITY ||
               e->etype == XML_EXTERNAL_GENERAL_PARSED_ENTITY ||
               e->etype == XML_INTERNAL_PREDEFINED_ENTITY);
}

bool xml_char(uint32_t c) noexcept {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

namespace {

// Recurses together with references_declared: this one walks the siblings, the other goes down a
// level.
bool list_declared(xmlDocPtr doc, xmlNodePtr n) noexcept {
  for (; n; n = n->next)
    if (!references_declared(doc, n)) return false;
  return true;
}

}  // namespace

bool references_declared(xmlDocPtr doc, xmlNodePtr n) noexcept {
  if (n->type == XML_ENTITY_REF_NODE)
    return content_entity(doc, n->name);  // children: the declaration's
  if (n->type == XML_ELEMENT_NODE) {
    for (xmlAttrPtr a = n->properties; a; a = a->next)
      if (!list_declared(doc, a->children)) return false;
  }
  return list_declared(doc, n->children);
}

bool is_char_data(xmlDocPtr doc, const char* text, bool references) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    uint32_t c = *p;
    int len = 1;
    if (c >= 0x80) {
      // len goes in as the most bytes to look at and comes back as the length of the sequence.
      len = 4;
      c = xmlGetUTF8Char(p, &len);
      if (c == static_cast<uint32_t>(-1) || len < 2) return false;
    }
    if (!xml_char(c)) return false;
    if (c == '&' && references) {
      const char* start = reinterpret_cast<const char*>(p) + 1;
      const char* end = std::strchr(start, ';');
      if (!end || end == start) return false;
      const std::string ref(start, end);
      if (ref[0] == '#') {
        const bool hex = ref.size() > 1 && ref[1] == 'x';
        const std::string digits = ref.substr(hex ? 2 : 1);
        // Eight digits at most keep v within 32 bits, so the sum cannot wrap. "&#xE9;" gives 14 *
        // 16 + 9 = 233.
        if (digits.empty() || digits.size() > 8) return false;
        uint32_t v = 0;
        for (char d : digits) {
          const int x = d >= '0' && d <= '9'          ? d - '0'
                        : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                        : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                      : -1;
          if (x < 0) return false;
          v = v * (hex ? 16 : 10) + static_cast<uint32_t>(x);
        }
        if (!xml_char(v)) return false;
      } else if (xmlValidateName(BAD_CAST ref.c_str(), 0) != 0 ||
                 !content_entity(doc, BAD_CAST ref.c_str())) {
        return false;
      }
      p = reinterpret_cast<const unsigned char*>(end) + 1;
      continue;
    }
    p += len;
  }
  return true;
}

// Looks at direct children only. libxml2 keeps a namespace prefix apart from the name, so "item"
// also finds an element written "p:item".
xmlNodePtr child_named(xmlNodePtr parent, const char* name) noexcept {
  if (!parent || !name) return nullptr;
  for (xmlNodePtr k = parent->children; k; k = k->next) {
    if (is_blank(k)) continue;
    if (k->name && xmlStrEqual(k->name, BAD_CAST name)) return k;
  }
  return nullptr;
}

std::string node_text(xmlDocPtr doc, xmlNodePtr node) {
  if (!node) return {};
  // For an element only its direct text, CDATA and entity references are joined: x, then a child
  // element holding y, then z gives "xz".
  xmlChar* t = node->type == XML_ELEMENT_NODE ? xmlNodeListGetString(doc, node->children, 1)
                                              : xmlNodeGetContent(node);
  if (!t) return {};
  std::string s(reinterpret_cast<const char*>(t));
  xmlFree(t);
  return s;
}

// The lead byte tells how many bytes follow, and each of those adds six bits. C3 A9 gives 3 * 64 +
// 41 = 233, stored as the byte E9; E2 82 AC gives 20AC and so a blank. On false, *out still holds
// the part decoded so far.
bool decode_utf8(const std::string& in, std::string* out) {
  out->clear();
  out->reserve(in.size());
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const size_t n = in.size();
  for (size_t i = 0; i < n;) {
    const unsigned char b = p[i];
    int extra;
    uint32_t cp;
    if (b < 0x80) {
      out->push_back(static_cast<char>(b));
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1;
      cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2;
      cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3;
      cp = b & 0x07;
    } else if ((b & 0xFC) == 0xF8) {
      extra = 4;
      cp = b & 0x03;
    } else if ((b & 0xFE) == 0xFC) {
      extra = 5;
      cp = b & 0x01;
    } else {
      return false;
    }
    if (i + static_cast<size_t>(extra) >= n) return false;  // cut
    for (int k = 1; k <= extra; ++k) {
      const unsigned char c = p[i + static_cast<size_t>(k)];
      if (c < 0x80 || c > 0xBF) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    out->push_back(cp > 255 ? ' ' : static_cast<char>(cp));
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

// XML_PARSE_NOENT is left out, so references to declared entities stay in the tree as nodes and
// are replaced only when node_text reads them.
int parse_options() noexcept { return XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING; }

}  // namespace vorn::xmlwrap
