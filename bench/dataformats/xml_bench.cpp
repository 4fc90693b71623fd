// recxml and xmlwrap beside raw libxml2 in the same run: loading and
// reading a SOAP-style reply, a 100-field record through the scans, and
// saving a document to memory.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vorn/recxml.h"
#include "vorn/xmlwrap.h"

namespace {

// Forbids network access and silences libxml2's messages, so no diagnostic output gets into the
// timings.
constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// About 20 KB: an envelope whose body holds 200 items of five fields.
const std::string& soap_reply() {
  static const std::string doc = [] {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soap:Envelope "
        "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
        "<ns:buscarPrecoResponse xmlns:ns=\"urn:vorn\"><resultado><status>OK</status>";
    for (int i = 0; i < 200; ++i) {
      char item[160];
      // For i = 12 this gives codigo 0000444, nome Item 12, preco 36.12 and qtd 3. The longest
      // item, at i = 199, is about 100 characters, well inside the buffer.
      std::snprintf(item, sizeof item,
                    "<item><codigo>%07d</codigo><nome>Item %d</nome><preco>%d.%02d</preco>"
                    "<qtd>%d</qtd><un>UN</un></item>",
                    i * 37, i, i * 3, i % 100, i % 9);
      s += item;
    }
    s += "</resultado></ns:buscarPrecoResponse></soap:Body></soap:Envelope>";
    return s;
  }();
  return doc;
}

// Loading, reading and discarding all fall inside the timed loop, as in BM_Libxml2_LoadAndWalk.
// The first byte of each value goes into sum so that the reads have a visible result.
void BM_Xmlwrap_LoadAndRead(benchmark::State& state) {
  const std::string& doc = soap_reply();
  for (auto _ : state) {
    XMLWRAP* h = nullptr;
    XMLWRAP_carrega_string(&h, doc.c_str());
    // The names are given without the soap and ns prefixes the document uses. The null pointer
    // ends the variable argument list and must stay last.
    _XMLWRAP_procura_subnivel(&h, 1, -1, "Body", "buscarPrecoResponse", "resultado", nullptr);
    long sum = 0;
    if (XMLWRAP_inicia_varredura(&h, 2, 1) == 0) {
      do {
        char buf[64];
        // In a do-while loop, continue jumps to the condition, so the scan still moves on to the
        // next sibling. The status element ahead of the items is passed over this way.
        if (XMLWRAP_compara_tag(&h, 2, "item") != 0) continue;
        XMLWRAP_extrai_texto_de_tag(&h, 2, "codigo", buf, sizeof buf, 0);
        sum += buf[0];
        XMLWRAP_extrai_UTF8_texto_de_tag(&h, 2, "nome", buf, sizeof buf, 0);
        sum += buf[0];
        MONEYVAL v;
        XMLWRAP_extrai_valor(&h, 2, "preco", &v);
        sum += v.b[0];
      } while (XMLWRAP_proximo_filho(&h, 2) == 0);
    }
    XMLWRAP_descarta(&h);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_Xmlwrap_LoadAndRead);

// Looks at direct children only and skips text nodes. libxml2 keeps the namespace prefix apart
// from the name, so "Body" matches soap:Body. Returns null when no child matches; parent itself
// must not be null.
xmlNodePtr first_named(xmlNodePtr parent, const char* name) {
  for (xmlNodePtr c = parent->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, BAD_CAST name)) return c;
  }
  return nullptr;
}

void BM_Libxml2_LoadAndWalk(benchmark::State& state) {
  const std::string& doc = soap_reply();
  for (auto _ : state) {
    xmlDocPtr d =
        xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, kOptions);
    xmlNodePtr n = xmlDocGetRootElement(d);
    n = first_named(n, "Body");
    n = first_named(n, "buscarPrecoResponse");
    n = first_named(n, "resultado");
    long sum = 0;
    for (xmlNodePtr c = n->children; c; c = c->next) {
      if (c->type != XML_ELEMENT_NODE || !xmlStrEqual(c->name, BAD_CAST "item")) continue;
      for (const char* f : {"codigo", "nome", "preco"}) {
        xmlNodePtr e = first_named(c, f);
        // Returns a newly allocated string that the caller must release with xmlFree, or null when
        // the element has no content, hence the test on the next line. The price stays text here,
        // whereas the XMLWRAP loop extracts it into a MONEYVAL.
        xmlChar* t = xmlNodeListGetString(d, e->children, 1);
        sum += t ? t[0] : 0;
        xmlFree(t);
      }
    }
    xmlFreeDoc(d);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_Libxml2_LoadAndWalk);

// A record of 100 fields: numbers with decimals, texts, money values.
struct Layout {
  // Owns the characters that the table's nome pointers refer to, so it must live as long as the
  // table and not change once that is filled.
  std::vector<std::string> names;
  std::vector<CNVTAB> table;
  std::vector<unsigned char> record;
  Layout() {
    int offset = 0;
    for (int i = 0; i < 100; ++i) {
      char n[8];
      // Zero padding makes the names ascend as text, f000 to f099, which a search by bisection
      // needs; unpadded, f10 would sort before f2.
      std::snprintf(n, sizeof n, "f%03d", i);
      names.push_back(n);
    }
    // Runs as a second loop because adding names can reallocate the vector and move the strings,
    // leaving earlier c_str() pointers dangling.
    for (int i = 0; i < 100; ++i) {
      CNVTAB e{};
      e.nome = names[static_cast<size_t>(i)].c_str();
      switch (i % 3) {
        case 0:
          e.instr.op = 0;
          e.instr.size = 4;
          e.instr.argument = 2;
          break;
        case 1:
          e.instr.op = 1;
          e.instr.size = 15;
          break;
        default:
          e.instr.op = 6;
          e.instr.size = 6;
          e.instr.argument = 1;
          break;
      }
      e.instr.offset = static_cast<int16_t>(offset);
      // One spare byte follows each field. The sizes 4, 15 and 6 repeat, so offsets go 0, 5, 21,
      // 28, and the record ends at 34 * 5 + 33 * 16 + 33 * 7 = 929 bytes, well within int16_t.
      offset += e.instr.size + 1;
      table.push_back(e);
    }
    record.assign(static_cast<size_t>(offset), 0);
    for (const auto& e : table) {
      unsigned char* f = record.data() + e.instr.offset;
      if (e.instr.op == 1) {
        // Copies 14 characters without a terminator; the zero-filled record supplies it in the
        // fifteenth byte.
        std::memcpy(f, "texto do campo", 14);
      } else {
        // Little-endian 0x3039, that is 12345, which BM_Libxml2_WriterLoop prints as 123.45. The
        // field's higher bytes stay zero.
        f[0] = 0x39;
        f[1] = 0x30;
      }
    }
  }
};

const Layout& layout() {
  // A single static instance is shared by reference, because a copy's table would still point at
  // the original's names.
  static const Layout l;
  return l;
}

void BM_Recxml_WriteRecord(benchmark::State& state) {
  const Layout& l = layout();
  for (auto _ : state) {
    xmlBufferPtr b = xmlBufferCreate();
    xmlTextWriterPtr w = xmlNewTextWriterMemory(b, 0);
    xmlTextWriterStartDocument(w, nullptr, "ISO-8859-1", nullptr);
    xmlTextWriterStartElement(w, BAD_CAST "r");
    CNVXML_varre_gravando(nullptr, w, l.table.data(), 100, 0, l.record.data(),
                          static_cast<int32_t>(l.record.size()), nullptr);
    // Closes the open r element as well, so no separate end call is needed.
    xmlTextWriterEndDocument(w);
    // The writer sends its output into b but does not own it, so it is freed first and the buffer
    // afterwards.
    xmlFreeTextWriter(w);
    benchmark::DoNotOptimize(xmlBufferLength(b));
    xmlBufferFree(b);
  }
}
BENCHMARK(BM_Recxml_WriteRecord);

void BM_Libxml2_WriterLoop(benchmark::State& state) {
  const Layout& l = layout();
  for (auto _ : state) {
    xmlBufferPtr b = xmlBufferCreate();
    xmlTextWriterPtr w = xmlNewTextWriterMemory(b, 0);
    xmlTextWriterStartDocument(w, nullptr, "ISO-8859-1", nullptr);
    xmlTextWriterStartElement(w, BAD_CAST "r");
    for (const auto& e : l.table) {
      const unsigned char* f = l.record.data() + e.instr.offset;
      char t[32];
      if (e.instr.op == 1) {
        // The precision stops the copy at the field's size even if no terminator lies within it.
        std::snprintf(t, sizeof t, "%.*s", static_cast<int>(e.instr.size),
                      reinterpret_cast<const char*>(f));
      } else {
        // Both numeric kinds are read from their two low bytes, enough for the stored 12345.
        // Dividing by 100 gives 123 and the remainder 45; %02u keeps a leading zero, so 12305
        // would become 123.05.
        const unsigned v = f[0] | (f[1] << 8);
        std::snprintf(t, sizeof t, "%u.%02u", v / 100, v % 100);
      }
      xmlTextWriterWriteElement(w, BAD_CAST e.nome, BAD_CAST t);
    }
    xmlTextWriterEndDocument(w);
    xmlFreeTextWriter(w);
    benchmark::DoNotOptimize(xmlBufferLength(b));
    xmlBufferFree(b);
  }
}
BENCHMARK(BM_Libxml2_WriterLoop);

// Produces the input for both record readers, so they work on identical text.
std::string record_document() {
  const Layout& l = layout();
  xmlBufferPtr b = xmlBufferCreate();
  xmlTextWriterPtr w = xmlNewTextWriterMemory(b, 0);
  xmlTextWriterStartDocument(w, nullptr, "UTF-8", nullptr);
  xmlTextWriterStartElement(w, BAD_CAST "r");
  CNVXML_varre_gravando(nullptr, w, l.table.data(), 100, 0, l.record.data(),
                        static_cast<int32_t>(l.record.size()), nullptr);
  xmlTextWriterEndDocument(w);
  xmlFreeTextWriter(w);
  // Copies the text out before xmlBufferFree releases the storage it points to.
  std::string s(reinterpret_cast<const char*>(xmlBufferContent(b)));
  xmlBufferFree(b);
  return s;
}

void BM_Recxml_ReadRecord(benchmark::State& state) {
  const Layout& l = layout();
  const std::string doc = record_document();
  // Parsed once outside the loop, so only the transfer from tree to record is timed.
  xmlDocPtr d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, kOptions);
  // Has the size of the layout's record, so the table's offsets stay inside it.
  std::vector<unsigned char> rec(l.record.size());
  for (auto _ : state) {
    CNVXML_varre_lendo(d, nullptr, xmlDocGetRootElement(d), l.table.data(), 100, CNVXML_BISSECCAO,
                       rec.data(), static_cast<int32_t>(rec.size()));
    benchmark::DoNotOptimize(rec.data());
  }
  xmlFreeDoc(d);
}
BENCHMARK(BM_Recxml_ReadRecord);

void BM_Libxml2_TreeWalk(benchmark::State& state) {
  const Layout& l = layout();
  const std::string doc = record_document();
  xmlDocPtr d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, kOptions);
  std::vector<unsigned char> rec(l.record.size());
  for (auto _ : state) {
    int i = 0;
    // Pairs the i-th child with the i-th table entry without comparing names. This relies on the
    // document following table order and having no whitespace nodes between elements, which would
    // shift the index.
    for (xmlNodePtr c = xmlDocGetRootElement(d)->children; c; c = c->next, ++i) {
      xmlChar* t = xmlNodeListGetString(d, c->children, 1);
      const auto& e = l.table[static_cast<size_t>(i)];
      unsigned char* f = rec.data() + e.instr.offset;
      if (e.instr.op == 1) {
        // strncpy fills the rest of the field with zeros, so the 14-character text ends up
        // terminated in its 15 bytes.
        std::strncpy(reinterpret_cast<char*>(f), reinterpret_cast<const char*>(t), e.instr.size);
      } else {
        // Conversion stops at the decimal point, so text such as 123.45 yields 123. The four bytes
        // stored next fit both numeric field sizes, 4 and 6.
        const unsigned long v = std::strtoul(reinterpret_cast<const char*>(t), nullptr, 10);
        std::memcpy(f, &v, 4);
      }
      xmlFree(t);
    }
    benchmark::DoNotOptimize(rec.data());
  }
  xmlFreeDoc(d);
}
BENCHMARK(BM_Libxml2_TreeWalk);

void BM_Xmlwrap_SaveToString(benchmark::State& state) {
  // One loaded document serves every iteration, leaving just the saving and the release of its
  // string in the timing.
  XMLWRAP* h = nullptr;
  XMLWRAP_carrega_string(&h, soap_reply().c_str());
  for (auto _ : state) {
    const char* s = nullptr;
    XMLWRAP_grava_xml_em_string(&h, &s);
    benchmark::DoNotOptimize(s);
    // The saved string is released through the handle, once per iteration, and s must not be used
    // afterwards.
    XMLWRAP_libera_string_gravado(&h);
  }
  XMLWRAP_descarta(&h);
}
BENCHMARK(BM_Xmlwrap_SaveToString);

void BM_Libxml2_DocDumpMemory(benchmark::State& state) {
  const std::string& doc = soap_reply();
  xmlDocPtr d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, kOptions);
  for (auto _ : state) {
    xmlChar* mem = nullptr;
    int len = 0;
    xmlDocDumpMemory(d, &mem, &len);
    benchmark::DoNotOptimize(mem);
    // xmlDocDumpMemory allocates a new block at each call, which the caller has to free.
    xmlFree(mem);
  }
  xmlFreeDoc(d);
}
BENCHMARK(BM_Libxml2_DocDumpMemory);

}  // namespace

BENCHMARK_MAIN();
