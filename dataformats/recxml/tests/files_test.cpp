// The file calls, checked with real tools: xmllint, iconv, xmlstarlet and
// Debian's Python.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <vector>
#include <string>

#include "recxml_support.hpp"
#include "vorn/testing/support.hpp"

using namespace recxml_test;
using vorn::testing::command_output;
using vorn::testing::read_file;
using vorn::testing::run_command;
using vorn::testing::write_file;

namespace {

// Runs the record-to-XML calls on real files in a temporary working directory and judges the
// results from outside as well as by reading them back. Sale is the record, kSale maps its fields
// to element names, and sample() fills one whose text form is known. The calls under test get
// relative file names while the helpers use path(), so both must meet in the same directory. A
// typical test saves a record, inspects the file with command-line tools, then loads it again or
// checks the return code. Later tests cover the log file, symbol binding and external entities.
struct Sale {
  char nome[21];
  uint8_t codigo[4];
  uint8_t valor[6];
  uint8_t data[4];  // DDMMYY
  uint8_t hora[3];
  uint8_t flags[1];
};

// Rows are in ascending name order because a read with CNVXML_BISSECCAO searches by halving. The
// same order becomes the order of elements in the written file. The size for nome is 20 in a
// 21-byte array, which leaves a byte for the terminator.
const CNVTAB kSale[] = {
    {"codigo", instr(0, offsetof(Sale, codigo), 4, 0)},
    {"data", instr(27, offsetof(Sale, data), 4, 0)},
    {"flag", instr(4, offsetof(Sale, flags), 1, 2)},
    {"hora", instr(26, offsetof(Sale, hora), 3, 0)},
    {"nome", instr(1, offsetof(Sale, nome), 20, 0)},
    {"valor", instr(6, offsetof(Sale, valor), 6, 1)},
};
// Passed beside a bare table pointer, so it has to change together with the rows of kSale.
constexpr int kSaleCount = 6;

Sale sample() {
  Sale s{};
  // The literal is split after \xfa because the c and a that follow are hex digits and would be
  // drawn into the escape.
  std::strcpy(s.nome,
              "P\xe3o & a\xe7\xfa"
              "car <1>");
  s.codigo[0] = 0x39;
  s.codigo[1] = 0x30;  // 12345
  const uint64_t v = 123456;
  // Numbers are stored lowest byte first: 123456 is 0x01E240, so the bytes are 40 E2 01 00 00 00.
  // The row for valor gives two decimals, hence 1234.56 in the file.
  for (int i = 0; i < 6; ++i) s.valor[i] = static_cast<uint8_t>(v >> (8 * i));
  const uint32_t d = 311224;
  for (int i = 0; i < 4; ++i) s.data[i] = static_cast<uint8_t>(d >> (8 * i));
  s.hora[0] = 23;
  s.hora[1] = 59;
  s.hora[2] = 1;
  s.flags[0] = 2;
  return s;
}

std::string sh_quote(const std::string& s) { return "'" + s + "'"; }

class RecxmlFiles : public vorn::testing::TempWorkDir {};

TEST_F(RecxmlFiles, WrittenFilesPassXmllintAndDeclareLatin1) {
  const Sale s = sample();
  // After the null namespace come the root name and the path below it, ended by a null pointer.
  // Flag 0x10 adds the T attributes checked below.
  ASSERT_EQ(_CNVXML_grava_arquivo("venda.xml", kSale, kSaleCount, 0x10, &s, sizeof s, nullptr,
                                  "loja", "caixa", "venda", nullptr),
            0);
  EXPECT_EQ(run_command("xmllint --noout venda.xml").status, 0);
  const std::string raw = read_file(path("venda.xml"));
  // rfind with start 0 can match at position 0 alone, so this is a starts-with test.
  EXPECT_EQ(raw.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", 0), 0u) << raw;
  EXPECT_NE(raw.find("P\xe3o &amp; a\xe7\xfa"
                     "car &lt;1&gt;"),
            std::string::npos)
      << raw;
  // iconv converts the bytes but not the declaration's wording, so the expected string still names
  // ISO-8859-1 while its accents are UTF-8.
  const std::string utf8 = command_output("iconv -f ISO-8859-1 -t UTF-8 venda.xml");
  const std::string want =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
      "<loja><caixa><venda><codigo T=\"0\">12345</codigo><data T=\"1\">31-12-2024</data>"
      "<flag T=\"0\">1</flag><hora T=\"0\">235901</hora>"
      "<nome T=\"2\">P\xc3\xa3o &amp; a\xc3\xa7\xc3\xba"
      "car &lt;1&gt;</nome>"
      "<valor T=\"3\">1234.56</valor></venda></caixa></loja>\n";
  EXPECT_EQ(utf8, want);
  // An XPath that finds nothing gives empty output, so non-empty text shows that another parser
  // sees both the element and its T.
  for (const char* el : {"codigo", "data", "flag", "hora", "nome", "valor"}) {
    SCOPED_TRACE(el);
    const std::string v = command_output(std::string("xmlstarlet sel -T -t -v /loja/caixa/venda/") +
                                         el + " venda.xml");
    EXPECT_FALSE(v.empty());
    const std::string t = command_output(std::string("xmlstarlet sel -T -t -v /loja/caixa/venda/") +
                                         el + "/@T venda.xml");
    EXPECT_FALSE(t.empty());
  }
  EXPECT_EQ(command_output("xmlstarlet sel -T -t -v /loja/caixa/venda/nome venda.xml"),
            "P\xc3\xa3o & a\xc3\xa7\xc3\xba"
            "car <1>");
  EXPECT_EQ(command_output("xmlstarlet sel -T -t -v /loja/caixa/venda/valor/@T venda.xml"), "3");

  // And back into a record.
  Sale back{};
  ASSERT_EQ(_CNVXML_le_arquivo("venda.xml", kSale, kSaleCount, CNVXML_BISSECCAO, &back, sizeof back,
                               nullptr, "loja", "caixa", "venda", nullptr),
            0);
  // Sale consists of byte arrays and has no padding, so the whole struct can be compared,
  // including the zeros behind the name.
  EXPECT_EQ(std::memcmp(&back, &s, sizeof s), 0);
}

TEST_F(RecxmlFiles, DocumentsOfOtherWritersReadBack) {
  // xmlstarlet builds a UTF-8 document with accents and a euro sign.
  ASSERT_EQ(run_command("printf '<loja/>' > a.xml && xmlstarlet ed -L "
                        "-s /loja -t elem -n venda "
                        "-s /loja/venda -t elem -n nome -v 'Jos\xc3\xa9 \xc3\x81vila' "
                        "-s /loja/venda -t elem -n valor -v '-7.5' "
                        "-s /loja/venda -t elem -n codigo -v '\xe2\x82\xac' a.xml")
                .status,
            0);
  Sale s{};
  // The old values show what the read does: this name must be replaced, while 0x77 must survive a
  // text that cannot be converted.
  std::strcpy(s.nome, "keep");
  s.codigo[0] = 0x77;
  ASSERT_EQ(_CNVXML_le_arquivo("a.xml", kSale, kSaleCount, 0, &s, sizeof s, nullptr, "loja",
                               "venda", nullptr),
            0);
  EXPECT_STREQ(s.nome, "Jos\xe9 \xc1vila");
  // -7.5 with two decimals is -750, which is 0xFFFFFFFFFD12 in six bytes of two's complement.
  EXPECT_EQ(s.valor[0], 0x12);  // -750
  EXPECT_EQ(s.valor[1], 0xFD);
  EXPECT_EQ(s.valor[5], 0xFF);
  EXPECT_EQ(s.codigo[0], 0x77);  // the euro sign does not convert: the field stays

  // Python's xml.etree with a namespace prefix, and a default namespace.
  const std::string py =
      "import xml.etree.ElementTree as E\n"
      "E.register_namespace('v', 'urn:venda')\n"
      "r = E.Element('{urn:venda}loja')\n"
      "c = E.SubElement(r, '{urn:venda}venda')\n"
      "E.SubElement(c, '{urn:venda}nome').text = 'Caf\\u00e9'\n"
      "E.SubElement(c, 'codigo').text = '77'\n"
      "E.SubElement(c, '{urn:venda}hora').text = '101112'\n"
      "E.ElementTree(r).write('ns.xml', encoding='utf-8', xml_declaration=True)\n";
  ASSERT_TRUE(write_file(path("make.py"), py));
  ASSERT_EQ(run_command("/usr/bin/python3 make.py").status, 0);
  Sale n{};
  ASSERT_EQ(_CNVXML_le_arquivo("ns.xml", kSale, kSaleCount, 0, &n, sizeof n, "urn:venda", "loja",
                               "venda", nullptr),
            0);
  EXPECT_STREQ(n.nome, "Caf\xe9");
  EXPECT_EQ(n.hora[0], 10);
  EXPECT_EQ(n.codigo[0], 0);  // outside the namespace
  // A null URI matches by local name alone, so the same file now gives 77 for codigo.
  Sale any{};
  ASSERT_EQ(_CNVXML_le_arquivo("ns.xml", kSale, kSaleCount, 0, &any, sizeof any, nullptr, "loja",
                               "venda", nullptr),
            0);
  EXPECT_EQ(any.codigo[0], 77);
  EXPECT_EQ(_CNVXML_le_arquivo("ns.xml", kSale, kSaleCount, 0, &any, sizeof any, "urn:outro",
                               "loja", "venda", nullptr),
            3);
}

TEST_F(RecxmlFiles, ReadingCodes) {
  Sale s{};
  // The codes seen here are 1 when no document can be loaded, 4 for another root name, 3 for a URI
  // the root lacks, 5 for a path not found and 0 for success. A target element without fields, as
  // in blank.xml, counts as success.
  struct Row {
    const char* file;
    const char* content;  // null: no file
    const char* uri;
    int want;
  } rows[] = {
      {"none.xml", nullptr, nullptr, 1},
      {"bad.xml", "<loja><venda></loja>", nullptr, 1},
      {"empty.xml", "", nullptr, 1},
      {"noroot.xml", "<?xml version=\"1.0\"?>", nullptr, 1},
      {"other.xml", "<outra><venda/></outra>", nullptr, 4},
      {"nons.xml", "<loja><venda/></loja>", "urn:x", 3},
      {"nopath.xml", "<loja><caixa/></loja>", nullptr, 5},
      {"blank.xml", "<loja>\n  <venda/>\n</loja>", nullptr, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    // An empty string still creates a file, which sets empty.xml apart from the absent none.xml.
    if (r.content) {
      ASSERT_TRUE(write_file(path(r.file), r.content));
    }
    EXPECT_EQ(_CNVXML_le_arquivo(r.file, kSale, kSaleCount, 0, &s, sizeof s, r.uri, "loja", "venda",
                                 nullptr),
              r.want);
  }
  // The root element name is the local name; the path descends elements.
  ASSERT_TRUE(write_file(path("deep.xml"),
                         "<loja><a>text<b/></a><a><b><c><nome>x</nome></c></b></a></loja>"));
  EXPECT_EQ(_CNVXML_le_arquivo("deep.xml", kSale, kSaleCount, 0, &s, sizeof s, nullptr, "loja", "a",
                               "b", "c", nullptr),
            5);  // the first <a> is taken, and it has no <b><c>
  // The same first <a> does hold a <b>, behind some text, so the shorter path succeeds although
  // that <b> is empty.
  EXPECT_EQ(_CNVXML_le_arquivo("deep.xml", kSale, kSaleCount, 0, &s, sizeof s, nullptr, "loja", "a",
                               "b", nullptr),
            0);
}

TEST_F(RecxmlFiles, SavingToAMissingFolderOrAFolderFails) {
  const Sale s = sample();
  EXPECT_EQ(_CNVXML_grava_arquivo("nada/venda.xml", kSale, kSaleCount, 0, &s, sizeof s, nullptr,
                                  "loja", nullptr),
            15);
  ASSERT_EQ(run_command("mkdir pasta").status, 0);
  EXPECT_EQ(
      _CNVXML_grava_arquivo("pasta", kSale, kSaleCount, 0, &s, sizeof s, nullptr, "loja", nullptr),
      15);
  ASSERT_TRUE(write_file(path("m.xml"), "<loja/>"));
  // A path may end at the root, in which case the fields go directly under it.
  EXPECT_EQ(_CNVXML_modifica_arquivo("m.xml", kSale, kSaleCount, 0, &s, sizeof s, nullptr, "loja",
                                     nullptr),
            0);
  EXPECT_EQ(
      _CNVXML_grava_arquivo("x.xml", kSale, kSaleCount, 0, &s, sizeof s, nullptr, nullptr, nullptr),
      11);
}

TEST_F(RecxmlFiles, ModifyAppendsCreatesThePathAndKeepsAmpersands) {
  ASSERT_TRUE(write_file(path("m.xml"),
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<loja><venda><nome>antigo</nome><x>1</x></venda></loja>"));
  Sale s{};
  std::strcpy(s.nome, "A & B \xe9");
  // nome stands before codigo, so this table is not sorted and must be used without bisection. Its
  // order also makes codigo the last element checked below.
  const CNVTAB t[] = {{"nome", instr(1, offsetof(Sale, nome), 20, 0)},
                      {"codigo", instr(0, offsetof(Sale, codigo), 4, 0)}};
  // The new elements go after those already in venda, and the old nome stays. Flag 0x10 adds no T
  // attributes in a modify, as the count of 0 below shows.
  ASSERT_EQ(_CNVXML_modifica_arquivo("m.xml", t, 2, 0x10, &s, sizeof s, nullptr, "loja", "venda",
                                     nullptr),
            0);
  // A count of 1 uses the nome row alone. Neither novo nor fundo exists yet, so both levels are
  // created.
  ASSERT_EQ(_CNVXML_modifica_arquivo("m.xml", t, 1, 0, &s, sizeof s, nullptr, "loja", "novo",
                                     "fundo", nullptr),
            0);
  EXPECT_EQ(run_command("xmllint --noout m.xml").status, 0);
  EXPECT_EQ(command_output("xmlstarlet sel -T -t -v 'count(/loja/venda/nome)' m.xml"), "2");
  EXPECT_EQ(command_output("xmlstarlet sel -T -t -v '/loja/venda/nome[2]' m.xml"),
            "A & B \xc3\xa9");
  EXPECT_EQ(command_output("xmlstarlet sel -T -t -v '/loja/venda/*[last()]' m.xml"), "0");
  EXPECT_EQ(command_output("xmlstarlet sel -T -t -v 'count(//@T)' m.xml"), "0");
  EXPECT_EQ(command_output("xmlstarlet sel -T -t -v '/loja/novo/fundo/nome' m.xml"),
            "A & B \xc3\xa9");
  EXPECT_EQ(read_file(path("m.xml")).rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", 0),
            0u);
  // Missing levels below the root are created, but a different root name or a missing file is an
  // error.
  EXPECT_EQ(_CNVXML_modifica_arquivo("m.xml", t, 1, 0, &s, sizeof s, nullptr, "outra", nullptr), 4);
  EXPECT_EQ(_CNVXML_modifica_arquivo("none.xml", t, 1, 0, &s, sizeof s, nullptr, "loja", nullptr),
            1);
}

// No save replaces a readable file by one the reader refuses: a text with
// a control character is refused by the write and by the modify alike,
// before the file is touched; every other shape saves and loads again.
TEST_F(RecxmlFiles, SavesAlwaysLoadAgain) {
  // XML 1.0 does not allow the character 0x08, not even as a reference, so a file holding it could
  // not be loaded again.
  Sale bad = sample();
  std::strcpy(bad.nome, "a\x08z");
  EXPECT_EQ(_CNVXML_grava_arquivo("g.xml", kSale, kSaleCount, 0, &bad, sizeof bad, nullptr, "loja",
                                  "venda", nullptr),
            15);
  EXPECT_FALSE(std::filesystem::exists(path("g.xml")));
  const Sale good = sample();
  ASSERT_EQ(_CNVXML_grava_arquivo("g.xml", kSale, kSaleCount, 0, &good, sizeof good, nullptr,
                                  "loja", "venda", nullptr),
            0);
  const std::string before = read_file(path("g.xml"));
  EXPECT_EQ(_CNVXML_modifica_arquivo("g.xml", kSale, kSaleCount, 0, &bad, sizeof bad, nullptr,
                                     "loja", "venda", nullptr),
            15);
  EXPECT_EQ(read_file(path("g.xml")), before);

  std::vector<Sale> shapes{Sale{}, good};
  // 0xFF throughout gives a name without a terminator, and date and time fields that hold no real
  // date or time.
  Sale ones;
  std::memset(&ones, 0xFF, sizeof ones);
  shapes.push_back(ones);
  // Steps of 7 from 1 to 253 take in control characters, ASCII and the upper Latin-1 range.
  for (int c = 1; c < 256; c += 7) {
    Sale s = good;
    std::memset(s.nome, c, 20);
    s.nome[20] = '\0';
    shapes.push_back(s);
  }
  for (const Sale& s : shapes) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(s.nome[0])));
    for (uint32_t flags : {0u, 0x04u, 0x10u}) {
      const int w = _CNVXML_grava_arquivo("s.xml", kSale, kSaleCount, flags, &s, sizeof s, nullptr,
                                          "loja", "venda", nullptr);
      // A refusal with 15 is a valid outcome, as for control characters; there is then no new file
      // to load.
      if (w != 0) {
        EXPECT_EQ(w, 15);
        continue;
      }
      Sale back{};
      EXPECT_EQ(_CNVXML_le_arquivo("s.xml", kSale, kSaleCount, 1, &back, sizeof back, nullptr,
                                   "loja", "venda", nullptr),
                0);
      // The modify may be refused too, but the read after it must succeed either way, on the
      // changed file or on the one the write left.
      const int m = _CNVXML_modifica_arquivo("s.xml", kSale, kSaleCount, flags, &s, sizeof s,
                                             nullptr, "loja", "venda", nullptr);
      EXPECT_TRUE(m == 0 || m == 15) << m;
      EXPECT_EQ(_CNVXML_le_arquivo("s.xml", kSale, kSaleCount, 1, &back, sizeof back, nullptr,
                                   "loja", "venda", nullptr),
                0);
    }
  }
}

// An element met twice for a counted text: the first text is released.
TEST_F(RecxmlFiles, ACountedTextReadTwiceKeepsTheLast) {
  ASSERT_TRUE(write_file(path("c.xml"), "<r><t>a</t><t>bb</t><u>x</u></r>"));
  // Kind 31 keeps a pointer in the record, hence the size of 8 and a record that is an array of
  // one pointer.
  const CNVTAB t[] = {{"t", instr(31, 0, 8, 0)}};
  char* rec[1] = {nullptr};
  ASSERT_EQ(_CNVXML_le_arquivo("c.xml", t, 1, 0, rec, sizeof rec, nullptr, "r", nullptr), 0);
  ASSERT_NE(rec[0], nullptr);
  EXPECT_STREQ(rec[0], "bb");
  CNVXML_libera_ptrstring(&rec[0]);
}

// The log file: CR LF line ends, the dump layout byte for byte.
TEST_F(RecxmlFiles, LogAndDump) {
  EXPECT_EQ(_CNVXML_printlog("a=%d %s\n", 5, "x"), 0);
  unsigned char data[64];
  for (int i = 0; i < 64; ++i) data[i] = static_cast<unsigned char>(i * 7 + 1);
  std::string want = "a=5 x\r\n";
  // The dump prints the address, so the expected header has to be built from the same pointer.
  auto header = [&](const void* p, int n) {
    char h[64];
    std::snprintf(h, sizeof h, "0x%llx, %d bytes:",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)), n);
    return std::string(h);
  };
  // The counts sit on and beside the limits of the layout: 0 and -3 give a header with no bytes, 8
  // completes a group, 33 starts a second line and 64 fills two.
  for (int n : {0, 7, 8, 33, 64, -3}) {
    CNVXML_dump(data, n);
    want += header(data, n);
    for (int i = 0; i < n; ++i) {
      // A line holds 32 bytes and begins with the break, also at i = 0 right after the header; a
      // blank separates groups of 8 within the line.
      if (i % 32 == 0) {
        want += "\r\n";
      } else if (i % 8 == 0) {
        want += " ";
      }
      char hx[3];
      std::snprintf(hx, sizeof hx, "%02X", data[i]);
      want += hx;
    }
    want += "\r\n";
  }
  CNVXML_dump(nullptr, 5);
  want += "Ponteiro = NULL!\r\n";
  EXPECT_EQ(read_file(path("LOG_CNVX.TXT")), want);
  // The layout itself, literally, for 9 bytes.
  const unsigned char nine[9] = {0, 1, 2, 0xAB, 4, 5, 6, 7, 0xFF};
  CNVXML_dump(nine, 9);
  const std::string log = read_file(path("LOG_CNVX.TXT"));
  // want.size() is the length of the log before this dump, so the substring is what this one call
  // appended.
  EXPECT_EQ(log.substr(want.size()), header(nine, 9) + "\r\n000102AB04050607 FF\r\n");
  EXPECT_STREQ(CNVXML_versao_da_biblioteca(), "CNVXML 1.5.12");
  EXPECT_STREQ(_CNVXML_texto_id_versao, "CNVXML 1.5.12");
}

// The packed-text calls come from moneyval2, never from fieldinput's
// same-named exports.
TEST(RecxmlLink, PackedTextBindsMoneyval2) {
  const std::string lib = vorn::testing::build_dir() + "/lib/librecxml.so";
  // The dynamic symbol list prints name@version, so the version tells which library an import is
  // bound to.
  const std::string out = command_output("readelf --dyn-syms -W " + sh_quote(lib));
  for (const char* name : {"Valfapack", "Valfaunpack"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(out.find(std::string(name) + "@VORN_MONEYVAL2"), std::string::npos) << out;
    EXPECT_EQ(out.find(std::string(name) + "@VORN_FIELDINPUT"), std::string::npos);
  }
}

}  // namespace

namespace {

// An external entity naming a file never brings that file's text in.
TEST_F(RecxmlFiles, ExternalEntitiesAreNeverRead) {
  ASSERT_TRUE(write_file(path("secret.txt"), "SEGREDO"));
  const std::string abs = path("secret.txt");
  // The same file is named three ways, relative, absolute and as a file URL, since a parser may
  // resolve them differently.
  for (const std::string& sys : {std::string("secret.txt"), abs, "file://" + abs}) {
    SCOPED_TRACE(sys);
    ASSERT_TRUE(write_file(path("ent.xml"),
                           "<?xml version=\"1.0\"?>\n<!DOCTYPE loja [\n"
                           "<!ENTITY x SYSTEM \"" +
                               sys +
                               "\">\n"
                               "<!ENTITY y \"interno\">\n]>\n"
                               "<loja><venda><nome>a&x;b&y;</nome></venda></loja>"));
    Sale s{};
    const int r = _CNVXML_le_arquivo("ent.xml", kSale, kSaleCount, 0, &s, sizeof s, nullptr, "loja",
                                     "venda", nullptr);
    EXPECT_TRUE(r == 0 || r == 1) << r;
    EXPECT_EQ(std::string(s.nome).find("SEGREDO"), std::string::npos);
    if (r == 0) {
      // This is a, nothing for &x;, b, and interno for &y;, so internal entities still expand.
      EXPECT_STREQ(s.nome, "abinterno");
    }
  }
}

}  // namespace
