// Result codes: one table that reaches every code of the library at least
// once, and writer failures forced through libxml2's allocator.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "vorn/plat/testing.hpp"
#include "vorn/testing/support.hpp"
#include "xml_alloc.hpp"
#include "xmlwrap_support.hpp"

using namespace xmlwrap_test;

namespace {

// Checks the int codes that the library's calls return, and the state a handle is left in after a
// writer fails. The first test runs a list of scenarios, each on a handle of its own, then repeats
// a few call sequences with allocations made to fail. Both parts feed one set of reached codes,
// and the last check names the codes still absent from it. The second test breaks a writer in four
// ways and then asks the same handle for writes, saves and a fresh start. A handle's calls build
// on each other, so their order within a scenario decides which code comes out.
const char kDoc[] =
    "<loja a=\"1\">\n  <venda><nome>x</nome><data>31/12/2024 23:59:58</data></venda>\n"
    "  <b>9</b>\n</loja>";

// One scenario: run builds its own state and returns a code, which has to equal want. what only
// labels the trace of a failing row.
struct Row {
  int want;
  const char* what;
  std::function<int()> run;
};

class XmlwrapCodes : public vorn::testing::TempWorkDir {};

TEST_F(XmlwrapCodes, EveryCodeFromOneTable) {
  // The sweeps further down need the allocation hook in libxml2, so the test stops here when it is
  // not in place.
  ASSERT_TRUE(xml_alloc::installed());
  static const CNVTAB table[] = {{"b", {0, 0, 0, 1, {0, 0, 0}, 0}}};
  // The table calls below pass 4 as the size of this record. Keep the two equal, because the array
  // reaches the callee as a bare pointer.
  unsigned char rec[4] = {};
  const std::vector<Row> rows = {
      {0, "load",
       [] {
         Handle h(kDoc);
         return 0;
       }},
      {1, "null handle address", [] { return XMLWRAP_carrega_string(nullptr, kDoc); }},
      {2, "no memory for the context",
       [] {
         Handle h;
         // Declared after h, so the handle is initialised before the failure is armed. Locals are
         // destroyed in reverse order, so the failure is also lifted before h is discarded.
         vorn::plat::testing::FailAllocation fail(1);
         return XMLWRAP_carrega_string(&h, kDoc);
       }},
      {3, "parse failure",
       [] {
         Handle h;
         // The closing a arrives while b is still open, so the text is not well formed. The plain
         // Handle constructor is used because the loading one expects code 0.
         const int r = XMLWRAP_carrega_string(&h, "<a><b></a>");
         EXPECT_EQ(h.h, nullptr);
         return r;
       }},
      {3, "missing file",
       [] {
         Handle h;
         return XMLWRAP_carrega_arquivo(&h, "none.xml");
       }},
      {4, "file not written",
       [] {
         Handle h(kDoc);
         return XMLWRAP_grava_xml_em_arquivo(&h, "nada/x.xml");
       }},
      {4, "file of a handle without document",
       [] {
         Handle h;
         return XMLWRAP_grava_xml_em_arquivo(&h, "x.xml");
       }},
      {5, "bad target cursor",
       [] {
         Handle h(kDoc);
         char b[8];
         // Cursor 4 is out of range. As the target it gives 5, while the same number as the
         // starting cursor gives 6 in a later row.
         return XMLWRAP_extrai_conteudo(&h, 4, b, 8, 0);
       }},
      {5, "empty cursor",
       [] {
         Handle h(kDoc);
         XMLWRAP_posiciona_em_tag(&h, 1, -1, "b");
         XMLWRAP_proximo_filho(&h, 1);  // runs out: cursor 1 empty
         char b[8];
         return XMLWRAP_extrai_conteudo(&h, 1, b, 8, 0);
       }},
      {6, "bad from cursor",
       [] {
         Handle h(kDoc);
         return XMLWRAP_posiciona_em_tag(&h, 0, 4, "b");
       }},
      {7, "no such child",
       [] {
         Handle h(kDoc);
         return XMLWRAP_posiciona_em_tag(&h, 0, -1, "zz");
       }},
      {7, "update of an empty cursor",
       [] {
         Handle h(kDoc);
         XMLWRAP_posiciona_em_tag(&h, 2, -1, "b");
         XMLWRAP_proximo_filho(&h, 2);
         return XMLWRAP_atualiza_conteudo(&h, 2, "x");
       }},
      {9, "text differs",
       [] {
         Handle h(kDoc);
         XMLWRAP_posiciona_em_tag(&h, 0, -1, "b");
         // The text of b is 9, so comparing it with 8 gives the code for a difference, not for a
         // missing node.
         return XMLWRAP_compara_conteudo(&h, 0, "8");
       }},
      {10, "text too long",
       [] {
         Handle h(kDoc);
         // A size of 1 has no room for the single character 9 and its terminator, so the call
         // answers 10 although the array itself has 4 bytes.
         char b[4];
         return XMLWRAP_extrai_texto_de_tag(&h, -1, "b", b, 1, 1);
       }},
      {11, "level missing",
       [] {
         Handle h(kDoc);
         // The names form a path ended by nullptr: venda is found below the root, but zz is not
         // found below venda.
         return _XMLWRAP_procura_subnivel(&h, 0, -1, "venda", "zz", nullptr);
       }},
      {12, "binary above 8 bytes",
       [] {
         Handle h(kDoc);
         // One byte past the limit of 8, with an array that really has the 9 bytes announced.
         unsigned char f[9];
         return XMLWRAP_extrai_binario(&h, -1, "b", f, 9);
       }},
      {13, "date not 19 characters",
       [] {
         // The seconds have one digit, so the text has 10 + 1 + 7 = 18 characters instead of 19.
         Handle h("<a><d>31/12/2024 23:59:5</d></a>");
         return XMLWRAP_extrai_data(&h, -1, "d", nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr);
       }},
      {14, "no more children",
       [] {
         Handle h(kDoc);
         XMLWRAP_posiciona_em_tag(&h, 0, -1, "b");
         // Only a line break follows b inside the root, and this call does not count that text as
         // a further child.
         return XMLWRAP_proximo_filho(&h, 0);
       }},
      {15, "no attribute",
       [] {
         Handle h(kDoc);
         char b[8];
         return XMLWRAP_extrai_propriedade(&h, 0, b, 8, 0, "zz");
       }},
      {16, "other node",
       [] {
         Handle h(kDoc);
         XMLWRAP_inicia_varredura(&h, 0, -1);  // the blank text before <venda>
         return XMLWRAP_compara_tag(&h, 0, "venda");
       }},
      {18, "empty handle",
       [] {
         Handle h;
         char b[8];
         return XMLWRAP_extrai_conteudo(&h, 0, b, 8, 0);
       }},
      {21, "no document to save",
       [] {
         Handle h;
         XMLWRAP_cria_escritor(&h, "r");
         // The first close ends the root element and succeeds. The second finds nothing open,
         // which leaves a context without a document, so the save answers 21.
         XMLWRAP_escritor_fecha_elemento(&h);
         XMLWRAP_escritor_fecha_elemento(&h);  // fails: writer and document go
         const char* s;
         return XMLWRAP_grava_xml_em_string(&h, &s);
       }},
      {22, "writer on a loaded document",
       [] {
         Handle h(kDoc);
         return XMLWRAP_cria_escritor(&h, "r");
       }},
      {25, "no root name",
       [] {
         Handle h;
         return XMLWRAP_cria_escritor(&h, nullptr);
       }},
      {28, "element not opened",
       [] {
         Handle h;
         XMLWRAP_cria_escritor(&h, "r");
         // libxml2's writer refuses an empty element name. The same empty name gives 35 when it
         // goes through XMLWRAP_escritor_grava_tag, so the code tells which call failed.
         return XMLWRAP_escritor_abre_elemento(&h, "");
       }},
      {29, "nothing to close",
       [] {
         Handle h;
         XMLWRAP_cria_escritor(&h, "r");
         XMLWRAP_escritor_fecha_elemento(&h);
         return XMLWRAP_escritor_fecha_elemento(&h);
       }},
      {30, "no root name to read",
       [&] {
         Handle h(kDoc);
         // The first name after the record size is the expected root. With nullptr there, the call
         // answers 30 before any path is followed.
         return _XMLWRAP_le_tabela(&h, table, 1, 0, rec, 4, nullptr, nullptr);
       }},
      {31, "no root to read",
       [&] {
         Handle h;
         XMLWRAP_cria_escritor(&h, "r");
         // The writer is still open, so its root is not yet in the document tree and there is
         // nothing to compare the name r with.
         return _XMLWRAP_le_tabela(&h, table, 1, 0, rec, 4, "r", nullptr);
       }},
      {31, "no root to add to",
       [] {
         Handle h;
         XMLWRAP_cria_escritor(&h, "r");
         return XMLWRAP_adiciona_tag(&h, -1, "x", "y");
       }},
      {32, "other root",
       [&] {
         Handle h(kDoc);
         return _XMLWRAP_le_tabela(&h, table, 1, 0, rec, 4, "outra", nullptr);
       }},
      {33, "no writer",
       [] {
         Handle h(kDoc);
         return XMLWRAP_escritor_grava_tag(&h, "x", "y");
       }},
      {34, "attribute out of place",
       [] {
         Handle h;
         XMLWRAP_cria_escritor(&h, "r");
         XMLWRAP_escritor_grava_tag(&h, "x", "y");
         // Writing x has already ended the start tag of r, so no start tag is open to take an
         // attribute.
         return XMLWRAP_escritor_escreve_atributo(&h, "a", "1");
       }},
      {35, "element not written",
       [] {
         Handle h;
         XMLWRAP_cria_escritor(&h, "r");
         return XMLWRAP_escritor_grava_tag(&h, "", "y");
       }},
      {36, "null source",
       [] {
         Handle h(kDoc);
         return XMLWRAP_copia_no(&h, -1, nullptr, -1, 1);
       }},
      {39, "node not added",
       [] {
         Handle h(kDoc);
         XMLWRAP_inicia_varredura(&h, 0, -1);  // a text node takes no child
         return XMLWRAP_adiciona_tag(&h, 0, "x", "y");
       }},
      {40, "output file not created",
       [] {
         Handle h("<a><d>QUJD</d></a>");
         return XMLWRAP_extrai_base64_para_arquivo(&h, -1, "d", "nada/out.bin");
       }},
      {42, "no dynamic string variable",
       [] {
         Handle h(kDoc);
         return XMLWRAP_extrai_DYNSTR_de_tag(&h, -1, "b", nullptr, nullptr);
       }},
      {43, "null dynamic string",
       [] {
         Handle h;
         XMLWRAP_cria_escritor(&h, "r");
         return XMLWRAP_escritor_grava_DYNSTR_tag(&h, "x", nullptr, 0);
       }},
      {44, "path element missing",
       [&] {
         Handle h(kDoc);
         // The root name matches here and the next name does not, which gives 44. A wrong root
         // name gives 32, as in the row with outra.
         return _XMLWRAP_le_tabela(&h, table, 1, 0, rec, 4, "loja", "zz", nullptr);
       }},
  };
  std::set<int> seen;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.run(), r.want);
    // Records the wanted code, not the returned one. A row that answers wrongly fails at its own
    // check and does not show up again in the list of missing codes.
    seen.insert(r.want);
  }

  // The codes that only failing allocations reach.
  std::map<int, std::string> forced;
  // Runs f again and again, failing its first allocation, then its second, and so on. It stops
  // once f finishes without reaching allocation n: if f makes 40 allocations, the round with n =
  // 41 is the last. The limit of 3000 bounds the loop.
  auto sweep = [&](const char* what, const std::function<int()>& f) {
    for (int n = 1; n < 3000; ++n) {
      int r = 0;
      const bool reached = xml_alloc::with_failure(n, [&] { r = f(); });
      // A result of 0 means f got by without that allocation, so it is not recorded. emplace keeps
      // the first label for a code that several sweeps reach.
      if (r) forced.emplace(r, what);
      if (!reached) break;
    }
  };
  // Each step runs only while r is 0, so the sweep returns the code of the step that failed. Going
  // on would replace it with the 33 that writer calls give after a failure.
  sweep("writer", [] {
    Handle h;
    int r = XMLWRAP_cria_escritor(&h, "r");
    if (!r) r = XMLWRAP_escritor_abre_elemento(&h, "a");
    if (!r) r = XMLWRAP_escritor_escreve_atributo(&h, "k", "v");
    if (!r) r = XMLWRAP_escritor_grava_tag(&h, "t", "texto");
    if (!r) r = XMLWRAP_escritor_fecha_elemento(&h);
    if (!r) r = XMLWRAP_fecha_escritor(&h);
    return r;
  });
  sweep("table", [&] {
    Handle h;
    int r = XMLWRAP_cria_escritor(&h, "r");
    if (!r) r = _XMLWRAP_grava_tabela(&h, table, 1, 0, rec, 4, "a", "b", nullptr);
    if (!r) r = XMLWRAP_fecha_escritor(&h);
    return r;
  });
  sweep("saves", [] {
    int r = 0;
    // This constructor hands the load's code to r instead of expecting 0, since the failing
    // allocation may fall inside the load itself.
    Handle h(kDoc, &r);
    const char* s;
    if (!r) r = XMLWRAP_grava_xml_em_string(&h, &s);
    return r;
  });
  sweep("Latin-1 save", [] {
    int r = 0;
    // The declared encoding makes the save convert from libxml2's internal UTF-8 back to Latin-1,
    // which brings in steps that the saves of kDoc do not need.
    Handle h("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xe9</r>", &r);
    DYNSTR* d = nullptr;
    if (!r) r = XMLWRAP_grava_xml_em_DYNSTR(&h, &d);
    // d stays null unless the save hands out a string, and a string handed out has to be destroyed
    // here in every round.
    if (d) DYNSTR_destroi(d);
    return r;
  });
  sweep("add", [] {
    int r = 0;
    Handle h("<x/>", &r);
    if (!r) r = XMLWRAP_adiciona_tag(&h, -1, "n", "t");
    return r;
  });
  // libxml2's node copy loses what it built when a later allocation of the
  // copy fails, so only the first allocation of a copy is made to fail.
  {
    // All documents are loaded before a failure is armed, so the first allocation to fail belongs
    // to the copy or save under test.
    Handle a(kDoc), b("<x/>"), empty;
    XMLWRAP_cria_escritor(&empty, "e");
    XMLWRAP_escritor_fecha_elemento(&empty);
    XMLWRAP_escritor_fecha_elemento(&empty);  // a context without document
    int r = 0;
    xml_alloc::with_failure(1, [&] { r = XMLWRAP_copia_no(&b, -1, &a, -1, 1); });
    forced.emplace(r, "copy");
    xml_alloc::with_failure(1, [&] { r = XMLWRAP_copia_no(&empty, -1, &a, -1, 1); });
    forced.emplace(r, "copy into nothing");
    DYNSTR* d = nullptr;
    xml_alloc::with_failure(1, [&] { r = XMLWRAP_grava_opc_no_em_DYNSTR(&a, -1, &d, 0); });
    forced.emplace(r, "node save");
    EXPECT_EQ(d, nullptr);
  }
  std::string all;
  for (const auto& [code, what] : forced) {
    all += std::to_string(code) + "(" + what + ") ";
    seen.insert(code);
  }
  // These codes have to come from failed allocations. 28, 34, 35 and 39 also have rows above with
  // wrong arguments, so checking seen would not show that the sweeps reach them.
  for (int want : {17, 19, 20, 23, 26, 27, 28, 34, 35, 37, 38, 39}) {
    EXPECT_TRUE(forced.count(want)) << want << " not among " << all;
  }
  std::string missing;
  // Walks 0 to 44 and leaves out 8, which is not expected from any scenario here.
  for (int c = 0; c <= 44; ++c) {
    if (c != 8 && !seen.count(c)) missing += std::to_string(c) + " ";
  }
  // 24 (the document start) and 41 (the output file; see the Base64
  // cases) are the only ones this table does not reach.
  EXPECT_EQ(missing, "24 41 ") << all;
}

// After a writer failure the handle keeps its context but no document:
// writer calls answer 33 and saves 21 or 4.
TEST_F(XmlwrapCodes, AfterAWriterFailure) {
  // Each step breaks a new writer in its own way, with 28, 29, 34 or 35. The checks after the
  // switch are the same for all four.
  for (int step = 0; step < 4; ++step) {
    SCOPED_TRACE(step);
    Handle h;
    ASSERT_EQ(XMLWRAP_cria_escritor(&h, "r"), 0);
    int r = 0;
    switch (step) {
      case 0:
        r = XMLWRAP_escritor_abre_elemento(&h, "");
        EXPECT_EQ(r, 28);
        break;
      case 1:
        XMLWRAP_escritor_fecha_elemento(&h);
        EXPECT_EQ(XMLWRAP_escritor_fecha_elemento(&h), 29);
        break;
      case 2:
        XMLWRAP_escritor_grava_tag(&h, "x", "1");
        EXPECT_EQ(XMLWRAP_escritor_escreve_atributo(&h, "a", "b"), 34);
        break;
      default:
        EXPECT_EQ(XMLWRAP_escritor_grava_tag(&h, "", "1"), 35);
        break;
    }
    // The context has to survive the failure; the codes below are those of a handle with a
    // context, not of an empty one.
    ASSERT_NE(h.h, nullptr);
    EXPECT_EQ(XMLWRAP_escritor_grava_tag(&h, "x", "1"), 33);
    EXPECT_EQ(XMLWRAP_escritor_abre_elemento(&h, "x"), 33);
    // Closing when the writer is already gone answers 0, so a caller may close after a failed call
    // without a special case.
    EXPECT_EQ(XMLWRAP_fecha_escritor(&h), 0);
    const char* s = nullptr;
    EXPECT_EQ(XMLWRAP_grava_xml_em_string(&h, &s), 21);
    EXPECT_EQ(XMLWRAP_grava_xml_em_arquivo(&h, "x.xml"), 4);
    DYNSTR* d = nullptr;
    EXPECT_EQ(XMLWRAP_grava_xml_em_DYNSTR(&h, &d), 21);
    EXPECT_EQ(d, nullptr);
    // A new writer may start again.
    EXPECT_EQ(XMLWRAP_cria_escritor(&h, "r2"), 0);
    // The root is looked up only after this close, because an open writer has not yet put it in
    // the document tree.
    EXPECT_EQ(XMLWRAP_fecha_escritor(&h), 0);
    EXPECT_TRUE(XMLWRAP_root_igual(&h, "r2"));
  }
}

}  // namespace
