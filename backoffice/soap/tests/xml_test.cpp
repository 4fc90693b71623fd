// The streaming XML writer and reader: escaping by level, tags and local
// names, element text, references, the length caps, and every malformed
// input with its code and the line it leaves in the log.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "log_capture.hpp"
#include "vorn/soaprt/soaprt.hpp"
#include "vorn/testing/support.hpp"

namespace {

using vorn::soaprt::CVExcecao;
using vorn::soaprt::CXml;

// Each call uses a fresh writer, so the result holds this text alone. The text goes in as a C
// string and ends at its first zero byte.
std::string escaped(const std::string& text, int level) {
  CXml x;
  x.escreve_texto(text.c_str(), level);
  return x.texto();
}

TEST(XmlWriter, EdgeRowsAndFirstMatch) {
  EXPECT_EQ(escaped(" a < & b ", 0), " a &lt; &amp; b ");
  EXPECT_EQ(escaped("caf\xE9", 0), "caf&#xE9;");
  // Below their level the two table bytes are references too, so a body
  // is ASCII.
  EXPECT_EQ(escaped("\xAE\xA9", 0), "&#xAE;&#xA9;");
  // Quotes and apostrophes stay as they are at level 0, while '>' is escaped even there.
  EXPECT_EQ(escaped("\"'>", 0), "\"'&gt;");
  // First row of a character wins: a space is nbsp from level 1 on.
  EXPECT_EQ(escaped(" ", 0), " ");
  EXPECT_EQ(escaped(" ", 1), "&nbsp;");
  EXPECT_EQ(escaped("\"' \xAE\xA9", 100), "&quot;&apos;&nbsp;&reg;&copy;");
  EXPECT_EQ(escaped("", 0), "");
  CXml x;
  EXPECT_TRUE(x.abre_tag("ns:op"));
  x.escreve_valor("1");
  x.fecha_tag("ns:op");
  EXPECT_EQ(x.texto(), "<ns:op>1</ns:op>");
}

// Rebuilds the expected text for each byte on its own and compares it with the writer. Byte 0 is
// left out because it would end the C string. From 0x80 up, a byte without a named form becomes a
// two-digit hexadecimal reference, so 0xC8 gives "&#xC8;".
TEST(XmlWriter, EveryByteAtLevelsZeroAndHundred) {
  for (int level : {0, 100}) {
    for (int b = 1; b <= 0xFF; ++b) {
      const std::string in(1, static_cast<char>(b));
      std::string want;
      switch (b) {
        case '<':
          want = "&lt;";
          break;
        case '>':
          want = "&gt;";
          break;
        case '&':
          want = "&amp;";
          break;
        case '"':
          want = level ? "&quot;" : "\"";
          break;
        case ' ':
          want = level ? "&nbsp;" : " ";
          break;
        case '\'':
          want = level ? "&apos;" : "'";
          break;
        case 0xAE:
          want = level ? "&reg;" : "&#xAE;";
          break;
        case 0xA9:
          want = level ? "&copy;" : "&#xA9;";
          break;
        default:
          if (b >= 0x80) {
            // A reference such as "&#xFF;" takes six characters and the terminator, so eight bytes
            // are enough.
            char ref[8];
            std::snprintf(ref, sizeof ref, "&#x%02X;", b);
            want = ref;
          } else {
            want = in;  // control bytes too
          }
      }
      EXPECT_EQ(escaped(in, level), want) << "byte " << b << " level " << level;
    }
  }
}

// Checks the writer against an independent parser; xmllint and iconv must be on the host. The
// bytes start at 0x20 because XML 1.0 allows no control characters below it except tab, line feed
// and carriage return.
TEST(XmlWriter, OutputIsReadBackByXmllint) {
  std::string all;
  for (int b = 0x20; b <= 0xFF; ++b) all += static_cast<char>(b);
  CXml x;
  x.abre_tag("r");
  x.escreve_texto(all.c_str(), 0);
  x.fecha_tag("r");
  vorn::testing::ScopedWorkDir dir;
  ASSERT_TRUE(vorn::testing::write_file(dir.dir() + "/r.xml", x.texto()));
  const auto r = vorn::testing::run_command("xmllint --noout '" + dir.dir() + "/r.xml' 2>&1");
  EXPECT_EQ(r.status, 0) << r.out;
  // The text read back is the Latin-1 input as UTF-8.
  const auto text = vorn::testing::run_command("xmllint --xpath 'string(/r)' '" + dir.dir() +
                                               "/r.xml' | iconv -f UTF-8 -t ISO-8859-1");
  std::string got = text.out;
  // Only one line end is removed. The input ends in 0xFF, so this cannot eat a byte of the text
  // itself.
  if (!got.empty() && got.back() == '\n') got.pop_back();  // xmllint's line end
  EXPECT_EQ(got, all);
}

// One document and what abre_tag makes of it. The local name is checked on failure too, since the
// tag has been read by then.
struct TagRow {
  const char* doc;
  bool result;  // abre_tag("ns:x")
  const char* local;
};

TEST(XmlReader, OpenTagByLocalName) {
  // Prefixes are dropped up to the colon, and the slash of a closing tag goes with them: "</ns:x>"
  // has the local name "x" and matches, while "</x>" keeps "/x" and does not. An empty-element tag
  // gives false even when its name matches.
  const TagRow rows[] = {
      {"<x>", true, "x"},          {"<y:x>", true, "x"},       {"<x a=\"1\">", true, "x"},
      {"<x/>", false, "x"},        {"</ns:x>", true, "x"},     {"</x>", false, "/x"},
      {"<x a=\"1\"/>", false, ""}, {"text <ns:x>", true, "x"}, {"<z>", false, "z"},
  };
  for (const auto& r : rows) {
    CXml x;
    x.carrega(r.doc);
    EXPECT_EQ(x.abre_tag("ns:x"), r.result) << r.doc;
    EXPECT_STREQ(x.nome_local(), r.local) << r.doc;
  }
  CXml x;
  x.carrega("<a>");
  EXPECT_TRUE(x.abre_tag(nullptr));
  EXPECT_EQ(x.posicao(), 0u);  // a null name reads nothing
}

TEST(XmlReader, TagFlagsAndType) {
  // Four kinds of tag in a row: opening with a type, closing, empty-element without attributes,
  // and empty-element with one. A closing tag makes le_tag return false and keeps its slash in the
  // name, which lets a loop over children end at the parent's close.
  CXml x;
  x.carrega("<return xsi:type=\"xsd:string\">1</return><return/><e k=\"v\"/></a>");
  bool empty = true;
  EXPECT_TRUE(x.le_tag(&empty));
  EXPECT_FALSE(empty);
  EXPECT_STREQ(x.nome_tag(), "return");
  EXPECT_STREQ(x.tipo(), "xsd:string");
  EXPECT_FALSE(x.le_tag(&empty));  // closing tag; text between is skipped
  EXPECT_STREQ(x.nome_tag(), "/return");
  // The type belongs to the latest tag only, so the closing tag clears it.
  EXPECT_STREQ(x.tipo(), "");
  EXPECT_TRUE(x.le_tag(&empty));
  EXPECT_TRUE(empty);
  EXPECT_STREQ(x.nome_tag(), "return");  // no attributes: keeps its name
  EXPECT_TRUE(x.le_tag(&empty));
  EXPECT_TRUE(empty);
  EXPECT_STREQ(x.nome_tag(), "");
  EXPECT_FALSE(x.le_tag(nullptr));
}

// Names keep 255 characters, attribute text 1023 and a type 31. What exceeds a cap is dropped
// without an error, and the reader still reaches the end of the tag, as the successful read of the
// following one shows each time.
TEST(XmlReader, LengthCaps) {
  const std::string name(300, 'n');
  // The type attribute starts after more than 1100 characters, beyond what is kept, so tipo()
  // finds nothing.
  const std::string attrs = "a=\"" + std::string(1100, 'v') + "\" type=\"late\"";
  CXml x;
  x.carrega("<" + name + "><t " + attrs + "><u type=\"" + std::string(40, 'T') + "\"><q>");
  EXPECT_TRUE(x.le_tag());
  EXPECT_EQ(std::string(x.nome_tag()), std::string(255, 'n'));
  // The 45 characters past the cap were attribute text, and read.
  EXPECT_TRUE(x.le_tag());
  EXPECT_STREQ(x.nome_tag(), "t");
  EXPECT_STREQ(x.tipo(), "");  // past the 1023 kept characters
  EXPECT_TRUE(x.le_tag());
  EXPECT_EQ(std::string(x.tipo()), std::string(31, 'T'));
  EXPECT_TRUE(x.le_tag());
  EXPECT_STREQ(x.nome_tag(), "q");
}

struct TextRow {
  const char* doc;
  const char* text;
};

TEST(XmlReader, TextAndReferences) {
  // The three space entities of different widths all become a plain space. For &#x20AC; only 0xAC
  // remains of 0x20AC, as text is held in single bytes.
  const TextRow rows[] = {
      {"12,34</r>", "12,34"},
      {"&#65;&#x42;&#X43;&lt;&gt;&amp;&quot;&apos;</r>", "ABC<>&\"'"},
      {"&nbsp;&ensp;&emsp;&reg;&copy;</r>", "   \xAE\xA9"},
      {"&#x20AC;</r>", "\xAC"},  // the low byte of the reference
      {"&#233;</r>", "\xE9"},
      {"caf\xC3\xA9</r>", "caf\xC3\xA9"},  // no transcoding
      {"</r>", ""},
      // CDATA is not understood: the text ends at its '<'.
      {"<![CDATA[x]]></r>", ""},
  };
  for (const auto& r : rows) {
    CXml x;
    x.carrega(r.doc);
    // The old content must be replaced, even by an empty text.
    std::string s = "old";
    x.le_texto(s);
    EXPECT_EQ(s, r.text) << r.doc;
    // Reading stops on the '<' without consuming it, so the closing tag is left for fecha_tag.
    EXPECT_EQ(x.posicao(), std::string(r.doc).find('<')) << r.doc;
  }
}

TEST(XmlReader, Base64TypedText) {
  CXml x;
  x.carrega(
      "<return xsi:type=\"xsd:base64Binary\">AAEC\r\n//8=</return>"
      "<return xsi:type=\"xsd:base64\">AAEC</return>");
  std::string s;
  ASSERT_TRUE(x.abre_tag("return"));
  // A null name means the opening tag was already read. The value is then taken from the current
  // position, with the type that tag declared.
  vorn::soaprt::soap_trata_string(x, nullptr, s);
  // AAEC decodes to 00 01 02 and //8= to FF FF, with the line break between them skipped. The
  // explicit length 5 is needed because the first byte is zero.
  EXPECT_EQ(s, std::string("\x00\x01\x02\xFF\xFF", 5));
  ASSERT_TRUE(x.abre_tag("return"));
  vorn::soaprt::soap_trata_string(x, nullptr, s);
  EXPECT_EQ(s, "AAEC");  // only that exact type decodes
}

TEST(XmlReader, CloseTag) {
  CXml x;
  x.carrega("text</a><b>");
  x.fecha_tag("a");
  // The close skips the 4 characters of text and consumes the 4 of </a>, which gives 8.
  EXPECT_EQ(x.posicao(), 8u);
  soaprt_test::LogCapture log;
  // The next tag is <b>, an opening one, so asking for a close raises code 15.
  EXPECT_THROW(x.fecha_tag("b"), CVExcecao);
  EXPECT_EQ(log.last(), "Excecao,Xml(84):15[esperava tag fechando].");
  CXml y;
  y.carrega("<a></a>");
  EXPECT_TRUE(y.pula_elemento("a"));
  EXPECT_EQ(y.posicao(), 7u);
}

// One malformed document, the single reader call that must fail on it, and the expected code and
// exact log line. The number after "Xml" in that line is compared too, so it has to stay stable in
// the reader.
struct BadRow {
  const char* doc;
  std::function<void(CXml&)> step;
  int code;
  const char* line;
};

TEST(XmlReader, MalformedInput) {
  std::string s;
  const auto tag = [](CXml& x) { x.le_tag(); };
  const auto text = [&](CXml& x) { x.le_texto(s); };
  const auto close = [](CXml& x) { x.fecha_tag("a"); };
  const auto entity = [](CXml& x) { x.le_entidade(); };
  // Code 31 means the document ended too early, 15 an opening tag where a closing one was due, 20
  // an unclosed type string and 21 a bad reference. So "&lt" without its semicolon is 31, but
  // "&#x;" without digits and "&#12a;" with a stray letter are 21.
  const BadRow rows[] = {
      {"no tag", tag, 31, "Excecao,Xml(270):31[acabou sem abrir tag]."},
      {"<name", tag, 31, "Excecao,Xml(278):31[acabou sem fechar tag]."},
      {"<name a=\"1\"", tag, 31, "Excecao,Xml(296):31[acabou sem fechar tag]."},
      {"<a xsi:type=\"xsd:string>", tag, 20, "Excecao,Xml(311):20[string n\xE3o foi fechada]."},
      {"text", close, 31, "Excecao,Xml(80):31[acabou sem abrir tag]."},
      {"<a>", close, 15, "Excecao,Xml(84):15[esperava tag fechando]."},
      {"</a", close, 31, "Excecao,Xml(88):31[acabou sem fechar tag]."},
      {"cut text", text, 31, "Excecao,Xml(0):31[acabou sem fechar tag]."},
      {"", text, 31, "Excecao,Xml(0):31[acabou sem fechar tag]."},
      {"&lt", text, 31, "Excecao,Xml(342):31[acabou sem \";\"]."},
      {"&euro;</a>", text, 21, "Excecao,Xml(363):21[seq\xFC\xEAncia de escape desconhecida.]."},
      {"&;</a>", text, 21, "Excecao,Xml(363):21[seq\xFC\xEAncia de escape desconhecida.]."},
      {"&#x;</a>", text, 21, "Excecao,Xml(363):21[seq\xFC\xEAncia de escape desconhecida.]."},
      {"&#12a;</a>", text, 21, "Excecao,Xml(363):21[seq\xFC\xEAncia de escape desconhecida.]."},
      // Eight characters without ';' fail at once, before the end.
      {"abcdefgh", entity, 21, "Excecao,Xml(363):21[seq\xFC\xEAncia de escape desconhecida.]."},
      {"abcdefg;", entity, 21, "Excecao,Xml(363):21[seq\xFC\xEAncia de escape desconhecida.]."},
  };
  for (const auto& r : rows) {
    // A new capture for each row makes the count of one below mean that this row alone logged, and
    // only once.
    soaprt_test::LogCapture log;
    CXml x;
    x.carrega(r.doc);
    try {
      r.step(x);
      ADD_FAILURE() << "no failure for " << r.doc;
    } catch (const CVExcecao& e) {
      EXPECT_EQ(e.codigo(), r.code) << r.doc;
    }
    // This must stop the test when nothing was logged, before last() is compared.
    ASSERT_EQ(log.all().size(), 1u) << r.doc;
    EXPECT_EQ(log.last(), r.line) << r.doc;
  }
  // Eight characters: stopped after them, not at the end of the document.
  CXml x;
  x.carrega("abcdefghij;");
  EXPECT_THROW(x.le_entidade(), CVExcecao);
  EXPECT_EQ(x.posicao(), 8u);
}

// The line is logged when the exception is built from its code and message. Copying, moving and
// throwing it again must add nothing, so one failure leaves one line however often it is passed
// on.
TEST(XmlReader, CopiesOfTheExceptionLogNothing) {
  soaprt_test::LogCapture log;
  try {
    try {
      throw CVExcecao(7, "m", "src", 1);
    } catch (const CVExcecao& e) {
      CVExcecao copy = e;
      CVExcecao moved = std::move(copy);
      throw moved;
    }
  } catch (const CVExcecao& e) {
    EXPECT_EQ(e.codigo(), 7);
  }
  EXPECT_EQ(log.all().size(), 1u);
  EXPECT_EQ(log.last(), "Excecao,src(1):7[m].");
}

}  // namespace
