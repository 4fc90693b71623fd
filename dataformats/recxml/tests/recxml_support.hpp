// Helpers of the recxml tests: one field through a writer into a document
// held in memory, and one element text read into a record.
#pragma once
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vorn/recxml.h"

namespace recxml_test {

inline CNVINSTR instr(int op, int offset, int size, uint32_t arg) {
  CNVINSTR in{};
  in.op = static_cast<int8_t>(op);
  in.offset = static_cast<int16_t>(offset);
  in.size = static_cast<uint8_t>(size);
  in.argument = arg;
  return in;
}

struct Written {
  bool present = false;
  std::string text;  // UTF-8 as stored
  std::optional<std::string> type;
};

// Writes the table through CNVXML_varre_gravando into <r>..</r> and answers
// the elements written, in order (name, text, T attribute).
struct Element {
  std::string name, text;
  std::optional<std::string> type;
};
inline std::vector<Element> write_table(const CNVTAB* table, int32_t count, uint32_t flags,
                                        const void* record, int32_t size, int* code = nullptr,
                                        void (*arm)() = nullptr, void (*disarm)() = nullptr) {
  xmlDocPtr doc = nullptr;
  xmlTextWriterPtr w = xmlNewTextWriterDoc(&doc, 0);
  xmlTextWriterStartDocument(w, nullptr, "ISO-8859-1", nullptr);
  xmlTextWriterStartElement(w, BAD_CAST "r");
  if (arm) arm();
  const int r = CNVXML_varre_gravando(doc, w, table, count, flags, record, size, nullptr);
  if (disarm) disarm();
  if (code) *code = r;
  xmlTextWriterEndDocument(w);
  xmlFreeTextWriter(w);
  std::vector<Element> out;
  xmlNodePtr root = doc ? xmlDocGetRootElement(doc) : nullptr;
  for (xmlNodePtr c = root ? root->children : nullptr; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE || !c->name) continue;
    Element e;
    e.name = reinterpret_cast<const char*>(c->name);
    xmlChar* t = xmlNodeGetContent(c);
    e.text = t ? reinterpret_cast<const char*>(t) : "";
    xmlFree(t);
    if (xmlChar* a = xmlGetProp(c, BAD_CAST "T")) {
      e.type = reinterpret_cast<const char*>(a);
      xmlFree(a);
    }
    out.push_back(e);
  }
  if (doc) xmlFreeDoc(doc);
  return out;
}

inline Written write_one(const CNVINSTR& in, const void* record, int32_t size, uint32_t flags = 0) {
  CNVTAB t{"f", in};
  auto els = write_table(&t, 1, flags, record, size);
  Written w;
  if (els.empty()) return w;
  w.present = true;
  w.text = els[0].text;
  w.type = els[0].type;
  return w;
}

// Parses the document and reads the root's children into the record.
inline void read_doc(const std::string& xml, const CNVTAB* table, int32_t count, uint32_t flags,
                     void* record, int32_t size) {
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  ASSERT_NE(doc, nullptr) << xml;
  CNVXML_varre_lendo(doc, nullptr, xmlDocGetRootElement(doc), table, count, flags, record, size);
  xmlFreeDoc(doc);
}

// `text` is UTF-8, escaped for XML by the caller.
inline void read_one(const CNVINSTR& in, const std::string& text, void* record, int32_t size) {
  CNVTAB t{"f", in};
  read_doc("<r><f>" + text + "</f></r>", &t, 1, 0, record, size);
}

}  // namespace recxml_test
