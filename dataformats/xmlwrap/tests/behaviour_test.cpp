// Cursors, reads, the writer, changes and saves, with xmlstarlet and
// xmllint as peers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vorn/testing/support.hpp"
#include "xmlwrap_support.hpp"

using namespace xmlwrap_test;
using vorn::testing::command_output;
using vorn::testing::read_file;
using vorn::testing::run_command;
using vorn::testing::write_file;

namespace {

// Exercises the wrapper from loading to saving: cursors that walk a document, reads into buffers
// and typed values, the writer, changes to the tree, and saves to strings, files and DYNSTR. The
// tests pin the exact result codes, so a changed number is a changed interface. A handle owns one
// document with its numbered cursors, and -1 stands for the root where a cursor is expected.
// xmlstarlet and xmllint read the saved files independently, so an error shared by the wrapper's
// reader and writer still shows.
class Xmlwrap : public vorn::testing::TempWorkDir {};

// A document formatted by xmlstarlet: whitespace text nodes between the
// elements.
TEST_F(Xmlwrap, CursorsOverAFormattedDocument) {
  ASSERT_EQ(run_command("printf '<loja><venda id=\"7\"><item>a</item><item>b</item><!-- c -->"
                        "<item>c</item></venda><fim/></loja>' | xmlstarlet fo -s 2 > f.xml")
                .status,
            0);
  Handle h;
  ASSERT_EQ(XMLWRAP_carrega_arquivo(&h, "f.xml"), 0);
  // This call answers 1 for a match and 0 otherwise, the reverse of the calls that return 0 for
  // success.
  EXPECT_EQ(XMLWRAP_root_igual(&h, "loja"), 1);
  EXPECT_EQ(XMLWRAP_root_igual(&h, "venda"), 0);
  ASSERT_EQ(XMLWRAP_posiciona_em_tag(&h, 0, -1, "venda"), 0);
  char id[8];
  EXPECT_EQ(XMLWRAP_extrai_propriedade(&h, 0, id, sizeof id, 0, "id"), 0);
  EXPECT_STREQ(id, "7");
  // The scan starts on whatever comes first: the blank text.
  ASSERT_EQ(XMLWRAP_inicia_varredura(&h, 1, 0), 0);
  // 16 says that the cursor is not on an element, as opposed to an element with another name.
  EXPECT_EQ(XMLWRAP_compara_tag(&h, 1, "item"), 16);
  std::vector<std::string> seen;
  // Unlike the start of the scan, each step passes over blank text: had it stopped there, more
  // "other" entries would stand between the items. The comment is not skipped and gives the single
  // "other".
  while (XMLWRAP_proximo_filho(&h, 1) == 0) {
    seen.push_back(XMLWRAP_compara_tag(&h, 1, "item") == 0 ? text_of(&h, 1) : "other");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "other", "c"}));
  EXPECT_EQ(XMLWRAP_proximo_filho(&h, 1), 14);  // the cursor stays empty
  EXPECT_EQ(XMLWRAP_compara_tag(&h, 1, "item"), 16);
  // Descent through names; the cursor is unchanged on failure.
  ASSERT_EQ(_XMLWRAP_procura_subnivel(&h, 2, -1, "venda", "item", nullptr), 0);
  EXPECT_EQ(text_of(&h, 2), "a");
  // "venda" is found and "nada" is not, so the cursor must not be left halfway down the path; it
  // still reads "a" below.
  EXPECT_EQ(_XMLWRAP_procura_subnivel(&h, 2, -1, "venda", "nada", nullptr), 11);
  EXPECT_EQ(text_of(&h, 2), "a");
  EXPECT_EQ(_XMLWRAP_procura_subnivel(&h, 2, 1, "x", nullptr), 11);  // empty start
  // A bad starting cursor answers 6 and a bad target cursor, in the next line, answers 5.
  EXPECT_EQ(_XMLWRAP_procura_subnivel(&h, 2, 5, nullptr), 6);
  EXPECT_EQ(_XMLWRAP_procura_subnivel(&h, 9, -1, nullptr), 5);
  EXPECT_EQ(XMLWRAP_inicia_varredura(&h, 3, 2), 0);  // <item>a</item> has its text
  EXPECT_EQ(XMLWRAP_posiciona_em_tag(&h, 3, -1, "fim"), 0);
  EXPECT_EQ(XMLWRAP_inicia_varredura(&h, 3, 3), 14);      // no children
  EXPECT_EQ(XMLWRAP_posiciona_em_tag(&h, 3, 1, "x"), 5);  // empty from
  // Cursors are reset to the root by a new load.
  ASSERT_EQ(XMLWRAP_carrega_string(&h, "<novo><a>1</a></novo>"), 0);
  // Cursor 0 stood on venda and cursor 3 on fim; both now stand on the new root.
  EXPECT_EQ(XMLWRAP_compara_tag(&h, 0, "novo"), 0);
  EXPECT_EQ(XMLWRAP_compara_tag(&h, 3, "novo"), 0);
  EXPECT_EQ(XMLWRAP_root_igual(&h, "novo"), 1);
}

TEST_F(Xmlwrap, ExtractAtTheBufferEdges) {
  Handle h("<a><t>abcde</t></a>");
  ASSERT_EQ(XMLWRAP_posiciona_em_tag(&h, 0, -1, "t"), 0);
  // "abcde" needs 6 bytes with its terminator. At size 5, option 0 cuts it to "abcd" and returns
  // 0, while option 1 refuses with 10. The null text marks the row whose buffer content is not
  // checked.
  struct Row {
    int size;
    uint32_t options;
    int want;
    const char* text;
  } rows[] = {
      {7, 0, 0, "abcde"}, {6, 0, 0, "abcde"}, {5, 0, 0, "abcd"},
      {7, 1, 0, "abcde"}, {6, 1, 0, "abcde"}, {5, 1, 10, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.size * 10 + static_cast<int>(r.options));
    char buf[16];
    // The filler makes both missing zero padding and a write past the end visible.
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(XMLWRAP_extrai_conteudo(&h, 0, buf, r.size, r.options), r.want);
    if (r.text) {
      EXPECT_STREQ(buf, r.text);
      // The rest of the buffer up to the given size is zeroed, not just one terminator: at size 7
      // both bytes 5 and 6 must be 0.
      for (int i = static_cast<int>(std::strlen(r.text)); i < r.size; ++i) EXPECT_EQ(buf[i], 0);
    }
    EXPECT_EQ(buf[r.size], 'Z');  // nothing past the size
    EXPECT_EQ(XMLWRAP_extrai_texto_de_tag(&h, -1, "t", buf, r.size, r.options), r.want);
  }
  char one = 'Z';
  // A zero or negative size succeeds without touching the buffer, unless option 1 asks for the
  // whole text, as the call answering 10 does.
  EXPECT_EQ(XMLWRAP_extrai_conteudo(&h, 0, &one, 0, 0), 0);
  EXPECT_EQ(XMLWRAP_extrai_conteudo(&h, 0, &one, -5, 0), 0);
  // A missing attribute is reported even when there is no room for a value.
  EXPECT_EQ(XMLWRAP_extrai_propriedade(&h, 0, &one, 0, 0, "x"), 15);
  EXPECT_EQ(XMLWRAP_extrai_texto_de_tag(&h, -1, "t", &one, 0, 1), 10);
  EXPECT_EQ(one, 'Z');
  // Size 1 has room for the terminator alone.
  EXPECT_EQ(XMLWRAP_extrai_conteudo(&h, 0, &one, 1, 0), 0);
  EXPECT_EQ(one, 0);
}

// The _UTF8_ decoding, against the plain forms.
TEST_F(Xmlwrap, Utf8DecodingTable) {
  // Code points up to U+00FF become one Latin-1 byte: C3 A9 gives 0xE9. Anything above becomes one
  // space, whatever its length in bytes, so the euro sign followed by " 5" reads as two spaces and
  // a 5.
  struct Row {
    const char* what;
    std::string stored;   // element text as written (UTF-8 document)
    const char* decoded;  // null: absent
  } rows[] = {
      {"ascii", "abc", "abc"},
      {"e acute", "caf\xc3\xa9", "caf\xe9"},
      {"U+00FF", "\xc3\xbf", "\xff"},
      {"U+0100", "a\xc4\x80z", "a z"},
      {"euro", "\xe2\x82\xac 5", "  5"},
      {"4 bytes", "\xf0\x9f\x98\x80!", " !"},
      {"empty", "", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Handle h("<a><t>" + r.stored + "</t></a>");
    ASSERT_EQ(XMLWRAP_posiciona_em_tag(&h, 0, -1, "t"), 0);
    // The plain read hands back the stored UTF-8 bytes; the flag in the next line selects the
    // decoded form.
    EXPECT_EQ(text_of(&h, 0), r.stored);
    EXPECT_EQ(text_of(&h, 0, true), r.decoded);
    EXPECT_EQ(XMLWRAP_compara_UTF8_conteudo(&h, 0, r.decoded), 0);
    EXPECT_EQ(XMLWRAP_compara_conteudo(&h, 0, r.stored.c_str()), 0);
    char buf[32];
    ASSERT_EQ(XMLWRAP_extrai_UTF8_texto_de_tag(&h, -1, "t", buf, sizeof buf, 0), 0);
    EXPECT_STREQ(buf, r.decoded);
    DYNSTR* d = nullptr;
    ASSERT_EQ(XMLWRAP_extrai_DYNSTR_UTF8_de_tag(&h, -1, "t", &d, nullptr), 0);
    EXPECT_EQ(dyn_text(d), r.decoded);
    ASSERT_EQ(XMLWRAP_extrai_DYNSTR_conteudo(&h, 0, &d, nullptr), 0);
    EXPECT_EQ(dyn_text(d), r.stored);
  }
  // 5- and 6-byte forms, cut and malformed sequences cannot come through
  // libxml2's parser (it keeps UTF-8 well formed), nor through a text
  // update (the document would not load again): they are stored here
  // through libxml2 itself.
  struct Raw {
    // The long forms are still decoded by value. F8 88 80 80 80 is 0x200000, above 0xFF, so it
    // gives a space, while FC 80 80 80 80 81 is 1 and gives the byte 0x01. A null result marks
    // sequences that cannot be decoded.
    const char* what;
    const char* bytes;
    const char* decoded;
  } raw[] = {
      {"5 bytes", "\xf8\x88\x80\x80\x80z", " z"},
      {"6 bytes", "\xfc\x84\x80\x80\x80\x80z", " z"},
      {"6 bytes low", "\xfc\x80\x80\x80\x80\x81", "\x01"},
      {"cut", "ab\xc3", nullptr},
      {"malformed continuation", "a\xc3(b", nullptr},
      {"stray continuation", "\x80", nullptr},
      {"0xFE", "\xfe", nullptr},
  };
  for (const auto& r : raw) {
    SCOPED_TRACE(r.what);
    Handle h("<a><t/></a>");
    ASSERT_EQ(XMLWRAP_posiciona_em_tag(&h, 0, -1, "t"), 0);
    // The normal update refuses these bytes with 39, which is why the raw helper is needed next.
    EXPECT_EQ(XMLWRAP_atualiza_conteudo(&h, 0, r.bytes), 39);
    set_raw_text(&h, 0, r.bytes);
    ASSERT_EQ(text_of(&h, 0), r.bytes);
    if (r.decoded) {
      EXPECT_EQ(text_of(&h, 0, true), r.decoded);
    } else {
      // One bad sequence empties the whole result: "ab" followed by a cut sequence does not read
      // as "ab", and comparing with "ab" reports a difference, 9.
      EXPECT_EQ(text_of(&h, 0, true), "");
      EXPECT_EQ(XMLWRAP_compara_UTF8_conteudo(&h, 0, ""), 0);
      EXPECT_EQ(XMLWRAP_compara_UTF8_conteudo(&h, 0, "ab"), 9);
      DYNSTR* d = nullptr;
      ASSERT_EQ(DYNSTR_cria_inic(&d, ""), 0);
      EXPECT_EQ(XMLWRAP_compara_DYNSTR_UTF8_conteudo(&h, 0, d), 0);
      DYNSTR_destroi(d);
    }
  }
}

TEST_F(Xmlwrap, NamedChildReads) {
  Handle h(
      "<r><v>-12.345</v><c>ab12</c><d>31/12/2024 23:59:58</d><d18>31/12/2024 23:59:5</d18>"
      "<d20>31/12/2024 23:59:580</d20><b>18446744073709551615</b><b2>258</b2>"
      "<long>" +
      std::string(60, '1') + "</long></r>");
  MONEYVAL m{};
  ASSERT_EQ(XMLWRAP_extrai_valor(&h, -1, "v", &m), 0);
  char t[32];
  MONEYVAL_vtoa(&m, t, 2);
  // The third decimal is dropped here, not rounded away from zero to -12.35.
  EXPECT_STREQ(t, "-12.34");
  EXPECT_EQ(XMLWRAP_extrai_valor(&h, -1, "none", &m), 7);
  unsigned char packed[3] = {};
  ASSERT_EQ(XMLWRAP_extrai_compacto(&h, -1, "c", packed, 4), 0);
  char back[8];
  Valfaunpack(back, packed, 4);
  // Packing does not keep letter case: "ab12" comes back as "AB12". The buffer starts
  // uninitialised, so the comparison also relies on Valfaunpack ending the text.
  EXPECT_STREQ(back, "AB12");
  int d = 0, mo = 0, y = 0, hh = 0, mi = 0, s = 0;
  ASSERT_EQ(XMLWRAP_extrai_data(&h, -1, "d", &d, &mo, &y, &hh, &mi, &s), 0);
  EXPECT_EQ(std::vector<int>({d, mo, y, hh, mi, s}), (std::vector<int>{31, 12, 2024, 23, 59, 58}));
  // Parts the caller does not want may be passed as null.
  EXPECT_EQ(XMLWRAP_extrai_UTF8_data(&h, -1, "d", nullptr, &mo, nullptr, nullptr, nullptr, &s), 0);
  // The format is exactly 19 characters; 18 or 20 of them answer 13. The 60 digits of <long> fail
  // earlier with 10, the code for text that does not fit.
  EXPECT_EQ(XMLWRAP_extrai_data(&h, -1, "d18", &d, &mo, &y, &hh, &mi, &s), 13);
  EXPECT_EQ(XMLWRAP_extrai_data(&h, -1, "d20", &d, &mo, &y, &hh, &mi, &s), 13);
  EXPECT_EQ(XMLWRAP_extrai_data(&h, -1, "long", &d, &mo, &y, &hh, &mi, &s), 10);
  unsigned char b8[8];
  ASSERT_EQ(XMLWRAP_extrai_binario(&h, -1, "b", b8, 8), 0);
  // 18446744073709551615 is 2^64 - 1, so all eight bytes are 0xFF.
  for (unsigned char x : b8) EXPECT_EQ(x, 0xFF);
  unsigned char b2[3] = {9, 9, 9};
  ASSERT_EQ(XMLWRAP_extrai_UTF8_binario(&h, -1, "b2", b2, 2), 0);
  // The low byte comes first: 258 is 0x0102, stored as 2 then 1. The third byte keeps its 9, which
  // shows that only the requested two are written.
  EXPECT_EQ(b2[0], 2);
  EXPECT_EQ(b2[1], 1);
  EXPECT_EQ(b2[2], 9);
  // Nine bytes exceed the widest number handled, so the size is refused with 12.
  EXPECT_EQ(XMLWRAP_extrai_binario(&h, -1, "b", b8, 9), 12);
  EXPECT_EQ(XMLWRAP_extrai_binario(&h, 7, "b", b8, 1), 6);
}

TEST_F(Xmlwrap, WriterModesAndTypedWriters) {
  Handle h;
  // Writing needs a writer opened first; a fresh handle answers 18.
  EXPECT_EQ(XMLWRAP_escritor_grava_tag(&h, "x", "y"), 18);
  ASSERT_EQ(XMLWRAP_cria_escritor(&h, "doc"), 0);
  ASSERT_EQ(XMLWRAP_cria_escritor(&h, "other"), 0);  // the same writer goes on
  ASSERT_EQ(XMLWRAP_escritor_abre_elemento(&h, "e"), 0);
  ASSERT_EQ(XMLWRAP_escritor_escreve_atributo(&h, "k", "a&b"), 0);
  // A null name writes nothing and still counts as success; the tag writers below behave alike.
  EXPECT_EQ(XMLWRAP_escritor_escreve_atributo(&h, nullptr, "v"), 0);
  // The default writer turns characters outside ASCII and the tab into spaces: this text reads
  // back as "a  o tab".
  ASSERT_EQ(XMLWRAP_escritor_grava_tag(&h, "m1", "a\xe7\xe3o\ttab"), 0);
  // Mode 2 takes Latin-1 input and keeps it, converted to UTF-8 inside the document.
  ASSERT_EQ(XMLWRAP_escritor_grava_filtr_tag(&h, "m2", "a\xe7\xe3o", 2), 0);
  // Unfiltered text must already be UTF-8. Markup characters in it are still escaped, so <x> stays
  // text.
  ASSERT_EQ(XMLWRAP_escritor_grava_tag_sem_filtrar(&h, "m0", "caf\xc3\xa9 & <x>"), 0);
  ASSERT_EQ(XMLWRAP_escritor_grava_filtr_tag(&h, "nul", nullptr, 1), 0);
  EXPECT_EQ(XMLWRAP_escritor_grava_filtr_tag(&h, nullptr, "x", 1), 0);
  // Low byte first, these two bytes are the number 1.
  const unsigned char one[2] = {0x01, 0x00};
  ASSERT_EQ(XMLWRAP_escritor_grava_binario(&h, "bin", one, 2), 0);
  EXPECT_EQ(XMLWRAP_escritor_grava_binario(&h, "bin9", one, 9), 12);
  ASSERT_EQ(XMLWRAP_escritor_grava_inteiro(&h, "int", -42), 0);
  DYNSTR* d = nullptr;
  ASSERT_EQ(DYNSTR_cria_inic(&d, "p\xe3o"), 0);
  ASSERT_EQ(XMLWRAP_escritor_grava_DYNSTR_tag(&h, "dyn", d, 2), 0);
  DYNSTR_destroi(d);
  // The prefix is declared here with its URI, so the children below pass a null URI and reuse it.
  ASSERT_EQ(XMLWRAP_escritorNS_abre_elemento(&h, "v", "ns", "urn:v"), 0);
  ASSERT_EQ(XMLWRAP_escritorNS_escreve_atributo(&h, "v", "at", "1", "urn:v"), 0);
  ASSERT_EQ(XMLWRAP_escritorNS_grava_tag(&h, "v", "a", nullptr, "\xe9"), 0);
  ASSERT_EQ(XMLWRAP_escritorNS_grava_filtr_tag(&h, "v", "b", nullptr, "\xe9", 2), 0);
  ASSERT_EQ(XMLWRAP_escritorNS_grava_tag_sem_filtrar(&h, "v", "c", nullptr, "\xc3\xa9"), 0);
  ASSERT_EQ(XMLWRAP_escritorNS_grava_binario(&h, "v", "d", nullptr, one, 1), 0);
  // Closes v:ns; <e> is left open on purpose for the close of the writer to finish.
  ASSERT_EQ(XMLWRAP_escritor_fecha_elemento(&h), 0);
  ASSERT_EQ(XMLWRAP_fecha_escritor(&h), 0);  // closes <e> and the root
  EXPECT_EQ(XMLWRAP_fecha_escritor(&h), 0);  // no writer: nothing to do
  // The handle now holds a finished document, and a new writer will not replace it.
  EXPECT_EQ(XMLWRAP_cria_escritor(&h, "r"), 22);
  EXPECT_EQ(XMLWRAP_root_igual(&h, "doc"), 1);
  // Readable at once, cursors on the root.
  ASSERT_EQ(_XMLWRAP_procura_subnivel(&h, 0, -1, "e", "m1", nullptr), 0);
  EXPECT_EQ(text_of(&h, 0), "a  o tab");
  char buf[32];
  ASSERT_EQ(XMLWRAP_posiciona_em_tag(&h, 1, -1, "e"), 0);
  EXPECT_EQ(XMLWRAP_extrai_UTF8_texto_de_tag(&h, 1, "m2", buf, sizeof buf, 0), 0);
  EXPECT_STREQ(buf, "a\xe7\xe3o");
  EXPECT_EQ(XMLWRAP_extrai_texto_de_tag(&h, 1, "m0", buf, sizeof buf, 0), 0);
  EXPECT_STREQ(buf, "caf\xc3\xa9 & <x>");
  EXPECT_EQ(XMLWRAP_extrai_texto_de_tag(&h, 1, "bin", buf, sizeof buf, 0), 0);
  EXPECT_STREQ(buf, "1");
  EXPECT_EQ(XMLWRAP_extrai_texto_de_tag(&h, 1, "int", buf, sizeof buf, 0), 0);
  EXPECT_STREQ(buf, "-42");
  EXPECT_EQ(XMLWRAP_extrai_UTF8_texto_de_tag(&h, 1, "dyn", buf, sizeof buf, 0), 0);
  EXPECT_STREQ(buf, "p\xe3o");
  EXPECT_EQ(XMLWRAP_extrai_texto_de_tag(&h, 1, "nul", buf, sizeof buf, 0), 0);
  EXPECT_STREQ(buf, "");
  // The saved text: declared ISO-8859-1, bytes in Latin-1, re-read by xmllint.
  ASSERT_EQ(XMLWRAP_grava_xml_em_arquivo(&h, "w.xml"), 0);
  const std::string file = read_file(path("w.xml"));
  // rfind with position 0 tests whether the file starts with this declaration.
  EXPECT_EQ(file.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", 0), 0u) << file;
  EXPECT_NE(file.find("<m2>a\xe7\xe3o</m2>"), std::string::npos) << file;
  EXPECT_NE(file.find("k=\"a&amp;b\""), std::string::npos);
  EXPECT_EQ(run_command("xmllint --noout w.xml").status, 0);
  // The file holds the single byte E9, but xmlstarlet prints UTF-8, so the same letter appears as
  // two bytes. Element v:a, written through the default filter, gives a space below.
  EXPECT_EQ(command_output("xmlstarlet sel -T -N v=urn:v -t -v /doc/e/v:ns/v:b w.xml"), "\xc3\xa9");
  EXPECT_EQ(command_output("xmlstarlet sel -T -N v=urn:v -t -v /doc/e/v:ns/@v:at w.xml"), "1");
  EXPECT_EQ(command_output("xmlstarlet sel -T -N v=urn:v -t -v /doc/e/v:ns/v:a w.xml"), " ");
  EXPECT_EQ(command_output("xmlstarlet sel -T -N v=urn:v -t -v /doc/e/v:ns/v:d w.xml"), "1");

  Handle ns;
  ASSERT_EQ(XMLWRAP_escritorNS_cria(&ns, "s", "Envelope", "urn:soap"), 0);
  ASSERT_EQ(XMLWRAP_escritor_grava_tag(&ns, "x", "1"), 0);
  ASSERT_EQ(XMLWRAP_fecha_escritor(&ns), 0);
  const std::string s = saved(&ns, 1);
  // Only the root carries the prefix: the child written by the plain call stays without a
  // namespace.
  EXPECT_EQ(s, "<s:Envelope xmlns:s=\"urn:soap\"><x>1</x></s:Envelope>\n");
}

TEST_F(Xmlwrap, TablesThroughTheWriterAndBack) {
  // All members are byte-sized, so the record has no padding and memcmp at the end compares only
  // real data. The name has 9 bytes for 8 characters and a terminator; 0x39 0x30 is 0x3039, or
  // 12345.
  struct Rec {
    char nome[9];
    uint8_t n[4];
  } in{"p\xe3o", {0x39, 0x30, 0, 0}}, out{};
  CNVTAB t[2] = {};
  t[0].nome = "n";
  t[0].instr.op = 0;
  // Offsets tie the rows to the record, so the table need not follow the order of the members.
  t[0].instr.offset = offsetof(Rec, n);
  t[0].instr.size = 4;
  t[1].nome = "nome";
  t[1].instr.op = 1;
  t[1].instr.offset = offsetof(Rec, nome);
  t[1].instr.size = 8;
  Handle h;
  ASSERT_EQ(XMLWRAP_cria_escritor(&h, "loja"), 0);
  ASSERT_EQ(_XMLWRAP_grava_tabela(&h, t, 2, 0x10, &in, sizeof in, "a", "b", nullptr), 0);
  // This tag must land beside <a>, not inside it, which proves that the table writer closes the
  // path it opened.
  ASSERT_EQ(XMLWRAP_escritor_grava_tag(&h, "depois", "1"), 0);
  ASSERT_EQ(XMLWRAP_fecha_escritor(&h), 0);
  EXPECT_EQ(saved(&h, 1),
            "<loja><a><b><n T=\"0\">12345</n><nome T=\"2\">p&#xE3;o</nome></b></a>"
            "<depois>1</depois></loja>\n");
  ASSERT_EQ(
      _XMLWRAP_le_tabela(&h, t, 2, CNVXML_BISSECCAO, &out, sizeof out, "loja", "a", "b", nullptr),
      0);
  // The unused bytes after the name must match too; both records start zeroed.
  EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
}

TEST_F(Xmlwrap, ChangesAndCopies) {
  // The prefix p is declared on x but used by its child, so a copy of x must bring the declaration
  // along.
  Handle a("<a><x k=\"1\" xmlns:p=\"urn:p\"><p:y>t</p:y></x></a>");
  Handle b("<b><slot/></b>");
  ASSERT_EQ(XMLWRAP_posiciona_em_tag(&a, 0, -1, "x"), 0);
  ASSERT_EQ(XMLWRAP_posiciona_em_tag(&b, 1, -1, "slot"), 0);
  // The last argument sets the depth of the copy: 1 takes attributes and children, 2 attributes
  // and namespace declarations without children, 0 the bare element. The saved text below shows
  // all three.
  ASSERT_EQ(XMLWRAP_copia_no(&b, 1, &a, 0, 1), 0);
  ASSERT_EQ(XMLWRAP_copia_no(&b, -1, &a, 0, 2), 0);
  ASSERT_EQ(XMLWRAP_copia_no(&b, -1, &a, 0, 0), 0);
  // Text given here is literal and gets escaped on saving, unlike the text of an update, where
  // references are resolved.
  ASSERT_EQ(XMLWRAP_adiciona_tag(&b, -1, "novo", "A & B <c>"), 0);
  ASSERT_EQ(XMLWRAP_adiciona_tag(&b, 1, "vazio", nullptr), 0);
  EXPECT_EQ(XMLWRAP_adiciona_tag(&b, -1, nullptr, "x"), 0);
  EXPECT_EQ(saved(&b, 1),
            "<b><slot><x xmlns:p=\"urn:p\" k=\"1\"><p:y>t</p:y></x><vazio></vazio></slot>"
            "<x xmlns:p=\"urn:p\" k=\"1\"/><x/><novo>A &amp; B &lt;c&gt;</novo></b>\n");
  // A destination without a root takes the copy as its root.
  Handle empty;
  ASSERT_EQ(XMLWRAP_cria_escritor(&empty, "r"), 0);
  XMLWRAP_escritor_fecha_elemento(&empty);
  // Closing once more than was opened answers 29, and <r> does not count as the root afterwards:
  // the copy below takes that place.
  ASSERT_EQ(XMLWRAP_escritor_fecha_elemento(&empty), 29);
  ASSERT_EQ(XMLWRAP_copia_no(&empty, -1, &a, -1, 1), 0);
  EXPECT_EQ(XMLWRAP_root_igual(&empty, "a"), 1);
  EXPECT_EQ(saved(&empty, 1), "<a><x xmlns:p=\"urn:p\" k=\"1\"><p:y>t</p:y></x></a>\n");
  EXPECT_EQ(XMLWRAP_copia_no(&b, 2, &a, 0, 1), 0);  // cursor 2 is on the root
  EXPECT_EQ(XMLWRAP_copia_no(&b, 4, &a, 0, 1), 5);
  EXPECT_EQ(XMLWRAP_copia_no(&b, 0, &a, 5, 1), 5);
  EXPECT_EQ(XMLWRAP_copia_no(nullptr, 0, &a, 0, 1), 1);
  Handle never;
  // A handle that never held a document answers 18, while a null handle pointer answers 1.
  EXPECT_EQ(XMLWRAP_copia_no(&never, -1, &a, 0, 1), 18);
  // Updating: entity references in the text are resolved.
  ASSERT_EQ(XMLWRAP_posiciona_em_tag(&b, 3, -1, "novo"), 0);
  ASSERT_EQ(XMLWRAP_atualiza_conteudo(&b, 3, "1 &amp; 2"), 0);
  EXPECT_EQ(text_of(&b, 3), "1 & 2");
  // A node from a file.
  ASSERT_TRUE(write_file(path("part.xml"),
                         "<?xml version=\"1.0\"?>\n<part n=\"2\"><q>\xc3\xa9</q></part>"));
  ASSERT_EQ(XMLWRAP_carrega_no_de_arquivo(&b, 3, "part.xml"), 0);
  // The loaded root becomes a child of the element at cursor 3, so the path starts there with
  // "part".
  ASSERT_EQ(_XMLWRAP_procura_subnivel(&b, 0, 3, "part", "q", nullptr), 0);
  EXPECT_EQ(text_of(&b, 0, true), "\xe9");
  EXPECT_EQ(XMLWRAP_carrega_no_de_arquivo(&b, 3, "none.xml"), 3);
  EXPECT_EQ(XMLWRAP_carrega_no_de_arquivo(&b, 7, "part.xml"), 5);
}

// Changes only where the saved document loads again: a scan reaches
// comments, entity references and, below a reference, the entity's
// declaration; none of them takes a text or a copy.
TEST_F(Xmlwrap, ChangesRefusedOnNodesThatAreNotElements) {
  // Gives the scan one node of each awkward kind: a comment as first child, an entity reference
  // inside <a>, and the entity's declaration below that reference.
  const std::string doc = "<!DOCTYPE r [<!ENTITY e \"ent\">]><r><!--c--><a>&e;</a><b/></r>";
  Handle h(doc);
  Handle other("<o/>");
  ASSERT_EQ(XMLWRAP_inicia_varredura(&h, 0, -1), 0);  // the comment
  ASSERT_EQ(XMLWRAP_posiciona_em_tag(&h, 1, -1, "a"), 0);
  ASSERT_EQ(XMLWRAP_inicia_varredura(&h, 2, 1), 0);  // the reference
  ASSERT_EQ(XMLWRAP_inicia_varredura(&h, 3, 2), 0);  // the declaration
  for (int n : {0, 2, 3}) {
    SCOPED_TRACE(n);
    // The type of node is checked, hence 16 and not the 39 given for unacceptable text.
    EXPECT_EQ(XMLWRAP_atualiza_conteudo(&h, n, "x--y"), 16);
    EXPECT_EQ(XMLWRAP_copia_no(&h, n, &other, -1, 1), 16);
  }
  const std::string before = saved(&h);
  // The element holding the reference goes to a document that does not
  // declare it only without its children.
  EXPECT_EQ(XMLWRAP_copia_no(&other, -1, &h, 1, 1), 37);
  EXPECT_EQ(XMLWRAP_copia_no(&other, -1, &h, 2, 1), 37);
  // The refused copies must leave nothing behind in the destination.
  EXPECT_EQ(saved(&other, 1), "<o/>\n");
  EXPECT_EQ(XMLWRAP_copia_no(&other, -1, &h, 1, 0), 0);
  EXPECT_EQ(XMLWRAP_copia_no(&h, -1, &h, 1, 1), 0);  // the same document declares it
  // Texts that would not load again.
  for (const char* bad : {"&undeclared;", "a & b", "\x01", "&#1;", "&#xD800;", "\xc3", "&;"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(XMLWRAP_atualiza_conteudo(&h, 1, bad), 39);
  }
  // The refused updates left the old content, whose reference still resolves to "ent".
  EXPECT_EQ(text_of(&h, 1), "ent");
  // An added tag takes its text literally, so '&' is no problem; only characters that cannot stand
  // in a document are refused, even in escaped form.
  for (const char* bad : {"\x01", "a\x08", "\xc3", "\xff\xfe"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(XMLWRAP_adiciona_tag(&h, 1, "novo", bad), 39);
  }
  // The name is checked as well: it may not start with a digit or contain a space.
  EXPECT_EQ(XMLWRAP_adiciona_tag(&h, 1, "1x", "a"), 39);
  EXPECT_EQ(XMLWRAP_adiciona_tag(&h, 1, "a b", "a"), 39);
  EXPECT_EQ(XMLWRAP_adiciona_tag(&h, 0, "novo", "a"), 39);      // the comment takes no child
  EXPECT_EQ(XMLWRAP_adiciona_tag(&h, 1, "novo", "a & b;"), 0);  // escaped on saving
  EXPECT_EQ(XMLWRAP_atualiza_conteudo(&h, 1, "1 &amp; &e; &#233; 2"), 0);
  // &amp; gives "&", &e; its declared "ent", and &#233; the letter stored as C3 A9.
  EXPECT_EQ(text_of(&h, 1), "1 & ent \xc3\xa9 2");
  for (XMLWRAP** d : {&h, &other}) {
    const std::string text = saved(d);
    Handle again(text);
    EXPECT_NE(text, "<failed>");
  }
  EXPECT_NE(before, saved(&h));
}

// A content update frees the element's children: cursors standing on them
// are left empty, never on freed nodes.
TEST_F(Xmlwrap, AnUpdateEmptiesTheCursorsBelowTheElement) {
  // Cursor 0 stands on the element to be updated, 1 on its child, 2 on its grandchild and 3
  // outside it, so both freed levels and an unaffected node are covered.
  Handle h("<r><a><b><c/></b>t</a><z/></r>");
  ASSERT_EQ(XMLWRAP_posiciona_em_tag(&h, 0, -1, "a"), 0);
  ASSERT_EQ(XMLWRAP_posiciona_em_tag(&h, 1, 0, "b"), 0);
  ASSERT_EQ(XMLWRAP_inicia_varredura(&h, 2, 1), 0);  // on c
  ASSERT_EQ(XMLWRAP_posiciona_em_tag(&h, 3, -1, "z"), 0);
  ASSERT_EQ(XMLWRAP_atualiza_conteudo(&h, 0, "novo"), 0);
  EXPECT_EQ(XMLWRAP_proximo_filho(&h, 1), 14);
  EXPECT_EQ(XMLWRAP_compara_tag(&h, 2, "c"), 16);
  // text_of shows a failed read as its code in angle brackets; 5 is the code for an empty cursor.
  EXPECT_EQ(text_of(&h, 1), "<5>");
  EXPECT_EQ(text_of(&h, 0), "novo");
  EXPECT_EQ(XMLWRAP_compara_tag(&h, 3, "z"), 0);  // outside the element: kept
  EXPECT_EQ(saved(&h, 1), "<r><a>novo</a><z/></r>\n");
}

// A document declaring an encoding that cannot hold one of its characters
// (glibc's iconv takes "ISO-.8859-1" as ISO-8859-1): the save is cut where
// the encoding fails, so it answers 20 (4 for a file, left untouched).
TEST_F(Xmlwrap, ASaveThatWouldNotLoadAgainFails) {
  Handle h("<?xml version=\"1.0\" encoding=\"ISO-.8859-1\"?><r><t>caf\xe9</t></r>");
  ASSERT_EQ(XMLWRAP_posiciona_em_tag(&h, 0, -1, "t"), 0);
  // The update itself succeeds, because the tree can hold U+0100; only writing it in the declared
  // encoding fails.
  ASSERT_EQ(XMLWRAP_atualiza_conteudo(&h, 0, "a\xc4\x80z"), 0);  // U+0100
  const char* s = nullptr;
  EXPECT_EQ(XMLWRAP_grava_opc_xml_em_string(&h, &s, 0), 20);
  // Drops what the failed save may have left, since the buffer carries over from one save to the
  // next.
  XMLWRAP_libera_string_gravado(&h);
  ASSERT_TRUE(vorn::testing::write_file(path("kept.xml"), "<kept/>"));
  EXPECT_EQ(XMLWRAP_grava_xml_em_arquivo(&h, "kept.xml"), 4);
  // The earlier content survives, so the save must find the failure before it opens the target for
  // writing.
  EXPECT_EQ(read_file(path("kept.xml")), "<kept/>");
}

// The save's check builds no tree: every shape of document that loads is
// still saved, with and without the declaration, and the saved text is
// one xmllint reads.
TEST_F(Xmlwrap, DocumentsThatLoadAreSavedWhateverTheyHold) {
  // Covers entities that hold markup, a defaulted attribute, namespaces, a "]]>" split over two
  // CDATA sections, nodes before and after the root, character references, raw Latin-1 bytes and
  // blank-only text.
  const char* const docs[] = {
      "<r/>",
      "<!DOCTYPE r [<!ENTITY e 'um &amp; dois'><!ENTITY f '<b>x</b>'>]><r>&e;<a>&f;</a></r>",
      "<!DOCTYPE r [<!ATTLIST r v CDATA 'padrao'>]><r/>",
      "<p:r xmlns:p='urn:p' xmlns='urn:d'><a p:x='1'/><p:b/></p:r>",
      "<r><![CDATA[<nao> & ]]]]><![CDATA[>]]></r>",
      "<?pi alvo?><!-- antes --><r><!-- c --><?pi2 x?></r><!-- depois -->",
      "<r a='&lt;&amp;&quot;' b=\"&#x9;&#10;\">&#x10FFFF;&#xE9;</r>",
      "<?xml version='1.0' encoding='ISO-8859-1'?><r>\xe9\xff</r>",
      "<?xml version='1.0' standalone='yes'?><r>   </r>",
  };
  for (const char* doc : docs) {
    SCOPED_TRACE(doc);
    Handle h(doc);
    // A failed load leaves the handle null, so this stops a document that never loaded from
    // counting as a failed save.
    ASSERT_NE(*h.p(), nullptr);
    for (uint32_t opt : {0u, 1u}) {
      const char* s = nullptr;
      ASSERT_EQ(XMLWRAP_grava_opc_xml_em_string(h.p(), &s, opt), 0);
      ASSERT_NE(s, nullptr);
      // Without this the next save would be appended to this one.
      XMLWRAP_libera_string_gravado(h.p());
      ASSERT_EQ(XMLWRAP_grava_opc_xml_em_arquivo(h.p(), "s.xml", opt), 0);
      EXPECT_EQ(run_command("xmllint --noout s.xml").status, 0);
    }
  }
}

// Saves, re-read by xmllint with and without the declaration.
TEST_F(Xmlwrap, SavesAreReReadByXmllint) {
  // One document declares Latin-1 and the other declares nothing and is UTF-8; both hold the same
  // word, so xmlstarlet must print the same UTF-8 bytes for each save.
  Handle h("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><t>caf\xe9</t></r>");
  Handle u("<r><t>caf\xc3\xa9</t></r>");
  for (XMLWRAP** p : {h.p(), u.p()}) {
    for (uint32_t opt : {0u, 1u}) {
      SCOPED_TRACE(opt);
      const std::string s = saved(p, opt);
      ASSERT_TRUE(write_file(path("s.xml"), s));
      EXPECT_EQ(run_command("xmllint --noout s.xml").status, 0) << s;
      EXPECT_EQ(command_output("xmlstarlet sel -T -t -v /r/t s.xml"), "caf\xc3\xa9") << s;
      DYNSTR* d = nullptr;
      ASSERT_EQ(XMLWRAP_grava_opc_xml_em_DYNSTR(p, &d, opt), 0);
      ASSERT_TRUE(write_file(path("d.xml"), dyn_text(d)));
      EXPECT_EQ(command_output("xmlstarlet sel -T -t -v /r/t d.xml"), "caf\xc3\xa9");
      ASSERT_EQ(XMLWRAP_grava_opc_xml_em_arquivo(p, "f.xml", opt), 0);
      EXPECT_EQ(command_output("xmlstarlet sel -T -t -v /r/t f.xml"), "caf\xc3\xa9");
      ASSERT_EQ(XMLWRAP_posiciona_em_tag(p, 0, -1, "t"), 0);
      ASSERT_EQ(XMLWRAP_grava_opc_no_em_arquivo(p, 0, "n.xml", opt), 0);
      // The saved node becomes the root of its own file, hence the path /t.
      EXPECT_EQ(command_output("xmlstarlet sel -T -t -v /t n.xml"), "caf\xc3\xa9");
      // The declaration is present exactly when the option is 0, for a single node as for a whole
      // document.
      EXPECT_EQ(read_file(path("n.xml")).find("<?xml") == 0, opt == 0);
      ASSERT_EQ(XMLWRAP_grava_no_em_arquivo(p, -1, "root.xml"), 0);
      EXPECT_EQ(run_command("xmllint --noout root.xml").status, 0);
    }
  }
  EXPECT_EQ(saved(h.p(), 0),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r><t>caf\xe9</t></r>\n");
  // Without a declaration nothing names an encoding: libxml2 writes
  // character references, which read back as the same text.
  EXPECT_EQ(saved(u.p(), 1), "<r><t>caf&#xE9;</t></r>\n");
  // A file that cannot be created, here in a directory that does not exist, answers 4.
  EXPECT_EQ(XMLWRAP_grava_no_em_arquivo(h.p(), -1, "nada/x.xml"), 4);
}

// The save buffer keeps what was saved until it is freed; the DYNSTR form
// frees it afterwards.
TEST_F(Xmlwrap, RepeatedSaves) {
  Handle h("<r/>");
  const char* s1 = nullptr;
  const char* s2 = nullptr;
  ASSERT_EQ(XMLWRAP_grava_opc_xml_em_string(&h, &s1, 1), 0);
  EXPECT_STREQ(s1, "<r/>\n");
  ASSERT_EQ(XMLWRAP_grava_opc_xml_em_string(&h, &s2, 1), 0);
  // A second save is appended, so the string now holds two documents. Use or copy a returned
  // string before saving again.
  EXPECT_STREQ(s2, "<r/>\n<r/>\n");
  DYNSTR* d = nullptr;
  ASSERT_EQ(XMLWRAP_grava_opc_xml_em_DYNSTR(&h, &d, 1), 0);
  // The DYNSTR receives the whole buffer, both earlier saves included.
  EXPECT_EQ(dyn_text(d), "<r/>\n<r/>\n<r/>\n");
  ASSERT_EQ(XMLWRAP_grava_opc_xml_em_string(&h, &s1, 1), 0);
  EXPECT_STREQ(s1, "<r/>\n");  // freed by the DYNSTR form
  XMLWRAP_libera_string_gravado(&h);
  // Freeing an already freed buffer is allowed.
  XMLWRAP_libera_string_gravado(&h);
  ASSERT_EQ(XMLWRAP_grava_opc_xml_em_string(&h, &s1, 1), 0);
  EXPECT_STREQ(s1, "<r/>\n");
}

TEST_F(Xmlwrap, LifetimeCases) {
  // The pointer starts as garbage to show that initialising overwrites the handle without
  // following it.
  XMLWRAP* h = reinterpret_cast<XMLWRAP*>(0x1);
  XMLWRAP_inicializa(&h);
  EXPECT_EQ(h, nullptr);
  XMLWRAP_inicializa(nullptr);
  XMLWRAP_descarta(&h);
  // Discarding sets the handle to null, so a second call does no harm; a null pointer to the
  // handle is accepted too.
  XMLWRAP_descarta(&h);
  XMLWRAP_descarta(nullptr);
  // Loading again and again into one handle releases what it held
  // (LeakSanitizer at the end of the program).
  ASSERT_EQ(XMLWRAP_carrega_string(&h, "<a/>"), 0);
  const char* s;
  // Leaves a save buffer in the handle, so that the next load has more than a document to release.
  ASSERT_EQ(XMLWRAP_grava_xml_em_string(&h, &s), 0);
  ASSERT_EQ(XMLWRAP_carrega_string(&h, "<b/>"), 0);
  // A loaded document blocks a new writer, and the refusal leaves the handle usable for the load
  // that follows.
  ASSERT_EQ(XMLWRAP_cria_escritor(&h, "x"), 22);
  ASSERT_EQ(XMLWRAP_carrega_string(&h, "<c/>"), 0);
  EXPECT_EQ(XMLWRAP_root_igual(&h, "c"), 1);
  DYNSTR* d = nullptr;
  ASSERT_EQ(DYNSTR_cria_inic(&d, "<dyn>1</dyn>"), 0);
  ASSERT_EQ(XMLWRAP_carrega_DYNSTR(&h, d), 0);
  DYNSTR_destroi(d);
  EXPECT_EQ(XMLWRAP_root_igual(&h, "dyn"), 1);
  EXPECT_EQ(XMLWRAP_carrega_DYNSTR(&h, nullptr), 3);
  // A failed load does not keep the previous document: the handle is empty afterwards, which is
  // why the writer below can be created.
  EXPECT_EQ(h, nullptr);
  ASSERT_EQ(XMLWRAP_cria_escritor(&h, "w"), 0);
  ASSERT_EQ(XMLWRAP_carrega_string(&h, "<d/>"), 0);  // the writer is released too
  EXPECT_EQ(XMLWRAP_root_igual(&h, "d"), 1);
  XMLWRAP_descarta(&h);
  XMLWRAP_descarta(&h);
  EXPECT_EQ(h, nullptr);
  // With no document, or no handle at all, the answer is a plain 0 for "no match" and not an error
  // code.
  EXPECT_EQ(XMLWRAP_root_igual(&h, "d"), 0);
  EXPECT_EQ(XMLWRAP_root_igual(nullptr, "d"), 0);
}

}  // namespace
