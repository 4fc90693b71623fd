// The handle's context and the lookups every call shares.
#pragma once
#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

#include <cstdint>
#include <string>

#include "vorn/xmlwrap.h"

struct XMLWRAP {
  xmlDocPtr documento;
  xmlNodePtr raiz;
  xmlBufferPtr buffer_save;
  xmlTextWriterPtr escritor;
  xmlNodePtr cursor[4];
};
static_assert(sizeof(XMLWRAP) == 8 * sizeof(void*), "the handle context keeps eight pointers");

namespace vorn::xmlwrap {

// Answers the context or sets *code (1 null handle address, 18 empty).
XMLWRAP* context(XMLWRAP** h, int* code) noexcept;
// The context, allocated when the handle is empty (2 when it cannot be).
XMLWRAP* context_or_new(XMLWRAP** h, int* code) noexcept;

// Document, writer and save buffer released; the context stays.
void release_contents(XMLWRAP* c) noexcept;
// Root looked up again and the four cursors set to it.
void reset_cursors(XMLWRAP* c) noexcept;
// Writer and document released (a failed writer step).
void drop_writer(XMLWRAP* c) noexcept;

// A target cursor 0-3 holding a node: its node, else null with *code 5.
xmlNodePtr target_node(XMLWRAP* c, int32_t n, int* code) noexcept;
// A "from" node: -1 the root, 0-3 a cursor; 6 for another number, 5 when
// it holds no node.
xmlNodePtr from_node(XMLWRAP* c, int32_t from, int* code) noexcept;

bool is_blank(xmlNodePtr n) noexcept;
// An element or text of the document's own tree (not of an entity's
// declaration, whose nodes the DTD owns).
bool in_document_tree(xmlNodePtr n) noexcept;
// Every entity reference of the subtree (attributes included) names an
// entity of `doc` that a reference in content may name: the saved
// document loads again.
bool references_declared(xmlDocPtr doc, xmlNodePtr n) noexcept;
// Valid UTF-8 of XML characters only (no control character but tab, LF
// and CR); with `references`, each '&' starts a character reference to
// such a character or a reference to an entity `doc` declares.
bool is_char_data(xmlDocPtr doc, const char* text, bool references) noexcept;
// The first child (not blank text) whose name equals `name` byte for byte.
xmlNodePtr child_named(xmlNodePtr parent, const char* name) noexcept;

// The element's text (node-list string, entities replaced); "" when none.
std::string node_text(xmlDocPtr doc, xmlNodePtr node);
// The _UTF8_ decoding into one byte per character; false when the text is
// malformed (absent).
bool decode_utf8(const std::string& in, std::string* out);

int parse_options() noexcept;

}  // namespace vorn::xmlwrap
