// A document from outside read into a record by a table of every op, then
// the record written back through a text writer.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vorn/recxml.h"

namespace {

// Lays out one field per op, 0 to 49, in a single record. Nine spare bytes follow each field's
// size, which leaves room for the terminator that op 1 adds: op 0 takes 8 bytes at offset 0, so op
// 1 starts at 17 and, being 12 wide, puts op 2 at 38.
struct Table {
  std::vector<std::string> names;
  std::vector<CNVTAB> entries;
  int32_t size = 0;
  Table() {
    static const struct {
      int size;
      uint32_t arg;
    } kShape[50] = {{8, 2},  {12, 0},     {6, 0},  {9, 0},   {2, 0x0101}, {4, 0x0FF0}, {6, 1},
                    {3, 20}, {4, 0x0A05}, {8, 3},  {18, 45}, {1, 5},      {1, 5},      {1, 6},
                    {1, 6},  {6, 1},      {1, 0},  {1, 0},   {1, 0},      {1, 0},      {2, 0},
                    {4, 0},  {4, 0},      {2, 0},  {4, 0},   {2, 0},      {3, 0},      {4, 0},
                    {4, 0},  {3, 0},      {3, 0},  {8, 0},   {17, 0},     {16, 0},     {15, 0},
                    {14, 0}, {13, 0},     {12, 0}, {11, 0},  {10, 0},     {3, 0},      {3, 0},
                    {13, 0}, {11, 0},     {24, 0}, {9, 0},   {4, 0},      {27, 0},     {30, 0},
                    {15, 0}};
    int offset = 0;
    // Two digits keep the names in byte order, o00 to o49, as a search by bisection requires of
    // the table.
    for (int op = 0; op < 50; ++op) {
      char n[8];
      std::snprintf(n, sizeof n, "o%02d", op);
      names.push_back(n);
    }
    // The entries keep pointers into names, so they are made only once names is full: a later
    // push_back could move the strings and leave nome dangling.
    for (int op = 0; op < 50; ++op) {
      CNVTAB e{};
      e.nome = names[static_cast<size_t>(op)].c_str();
      e.instr.op = static_cast<int8_t>(op);
      e.instr.offset = static_cast<int16_t>(offset);
      e.instr.size = static_cast<uint8_t>(kShape[op].size);
      e.instr.argument = kShape[op].arg;
      entries.push_back(e);
      offset += kShape[op].size + 1 + 8;
    }
    size = offset;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Table table;
  CNVXML_inicia();
  // The cap also keeps size within the int that xmlReadMemory takes.
  if (size > 1 << 20) return 0;
  xmlDocPtr doc =
      xmlReadMemory(reinterpret_cast<const char*>(data), static_cast<int>(size), nullptr, nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return 0;
  // Zeroed so that the op 31 pointer is null when the document gives that field no text.
  std::vector<unsigned char> record(static_cast<size_t>(table.size), 0);
  xmlNodePtr root = xmlDocGetRootElement(doc);
  // The reading gets only bit 0 of this byte, the writing gets all of it.
  const uint32_t flags = size ? data[0] : 0;
  if (root) {
    // A counted text met twice is released by the scan itself.
    CNVXML_varre_lendo(doc, nullptr, root, table.entries.data(), 50, flags & 1, record.data(),
                       table.size);
    xmlDocPtr out = nullptr;
    // The writer builds its output as a tree in out, which is freed separately once the writer is
    // gone.
    xmlTextWriterPtr w = xmlNewTextWriterDoc(&out, 0);
    if (w) {
      xmlTextWriterStartDocument(w, nullptr, "ISO-8859-1", nullptr);
      xmlTextWriterStartElement(w, BAD_CAST "r");
      CNVXML_varre_gravando(out, w, table.entries.data(), 50, flags, record.data(), table.size,
                            nullptr);
      xmlTextWriterEndDocument(w);
      xmlFreeTextWriter(w);
    }
    if (out) xmlFreeDoc(out);
    // Index 31 is op 31 because the table is in op order. The pointer is copied out bytewise, as a
    // field's offset need not be aligned.
    char* t;
    std::memcpy(&t, record.data() + table.entries[31].instr.offset, sizeof t);
    CNVXML_libera_string(t);
  }
  xmlFreeDoc(doc);
  return 0;
}
