// The reply document check and the pre-decoding of character references,
// through xmlwrap; the accented names against Python's own tables.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "vorn/officelinkb_resposta.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/testing/support.hpp"
#include "vorn/xmlwrap.h"

namespace {

using officelinkb::confere_resposta_decodificada;
using officelinkb::confere_resposta_texto;
using officelinkb::decodifica_entidades_resposta;

// Ties an XMLWRAP handle to a scope, so it is discarded even when a failed ASSERT leaves the test
// early. Callers pass &h.h because the checked functions take the handle's address and may put a
// parsed document in it.
struct Handle {
  XMLWRAP* h = nullptr;
  Handle() { XMLWRAP_inicializa(&h); }
  ~Handle() { XMLWRAP_descarta(&h); }
};

// The decoder rewrites its argument in place, so it gets a writable copy. The result is rebuilt
// from c_str() because the copy keeps its old length: "&#233;" is six bytes going in and one byte
// before the terminator coming out.
std::string decoded(std::string s) {
  std::string copy = s;
  decodifica_entidades_resposta(copy.data());
  return std::string(copy.c_str());
}

struct CheckRow {
  const char* doc;
  int result;
  int code;
  const char* msg;
};

// Each row pins a verdict: 0 for OK, 51 for NOK, 53 for text that does not parse or has no
// RESULTADO, 54 for another root, 55 for a RESULTADO that is neither word. The comparison is
// case-sensitive, so "ok" gives 55.
TEST(ReplyCheck, Rows) {
  const CheckRow rows[] = {
      {"<PEDIDO><RESULTADO>OK</RESULTADO></PEDIDO>", 0, -1, ""},
      {"<PEDIDO><RESULTADO>OK</RESULTADO><MSG>ignored</MSG></PEDIDO>", 0, -1, ""},
      {"<PEDIDO><RESULTADO>NOK</RESULTADO><CODIGO_ERRO>7</CODIGO_ERRO><MSG>sem saldo</MSG>"
       "</PEDIDO>",
       51, 7, "sem saldo"},
      {"<PEDIDO><RESULTADO>NOK</RESULTADO><MSG>x</MSG></PEDIDO>", 51, 0, "x"},
      {"<PEDIDO><RESULTADO>NOK</RESULTADO><CODIGO_ERRO>3</CODIGO_ERRO></PEDIDO>", 51, 3, ""},
      {"<OUTRO><RESULTADO>OK</RESULTADO></OUTRO>", 54, -1, ""},
      {"<PEDIDO/>", 53, -1, ""},
      {"<PEDIDO><RESULTADO>ok</RESULTADO></PEDIDO>", 55, -1, ""},
      {"<PEDIDO><RESULTADO></RESULTADO></PEDIDO>", 55, -1, ""},
      {"not xml", 53, -1, ""},
      {"", 53, -1, ""},
      {"<PEDIDO><RESULTADO>OK</RESULTADO>", 53, -1, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.doc);
    // Each document runs with the caller's handle and again with a null one; code, message and
    // verdict must not depend on which.
    for (bool own : {false, true}) {
      Handle h;
      // The seed of -1 separates "not written" from a written 0: a NOK without CODIGO_ERRO stores
      // 0, while the rows that are not refusals leave -1.
      int32_t code = -1;
      char msg[64];
      // With the buffer full of X, an expected "" proves that the message was cleared, on success
      // and on parse failure alike.
      std::memset(msg, 'X', sizeof msg);
      const int r = confere_resposta_texto(0, row.doc, "PEDIDO", own ? nullptr : &h.h, &code, msg,
                                           sizeof msg);
      EXPECT_EQ(r, row.result);
      EXPECT_EQ(code, row.code);
      EXPECT_STREQ(msg, row.msg);
      // The document stays in the caller's handle whenever it parsed.
      if (!own) {
        // "<PEDIDO/>" is named apart because it parses and yet gives 53, the same code as broken
        // text. The 54 row expects false here, since its root is not PEDIDO.
        EXPECT_EQ(h.h != nullptr && XMLWRAP_root_igual(&h.h, "PEDIDO") == 1,
                  row.result == 0 || row.result == 51 || row.result == 55 ||
                      std::strncmp(row.doc, "<PEDIDO/>", 9) == 0);
      }
    }
  }
}

TEST(ReplyCheck, MessageCutToTheBufferAndLatin1) {
  // Five bytes hold four characters and the terminator, so "0123456789" comes out as "0123".
  char small[5];
  std::memset(small, 'X', sizeof small);
  EXPECT_EQ(confere_resposta_texto(0, "<P><RESULTADO>NOK</RESULTADO><MSG>0123456789</MSG></P>", "P",
                                   nullptr, nullptr, small, sizeof small),
            51);
  EXPECT_STREQ(small, "0123");
  // The same word is sent in both encodings, and both must arrive as Latin-1: the UTF-8 pair C3 A7
  // becomes the single byte E7, and C3 A3 becomes E3.
  for (const char* doc :
       {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><P><RESULTADO>NOK</RESULTADO>"
        "<MSG>Opera\xC3\xA7\xC3\xA3o</MSG></P>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><P><RESULTADO>NOK</RESULTADO>"
        "<MSG>Opera\xE7\xE3o</MSG></P>"}) {
    char msg[32];
    EXPECT_EQ(confere_resposta_texto(0, doc, "P", nullptr, nullptr, msg, sizeof msg), 51);
    EXPECT_STREQ(msg, "Opera\xE7\xE3o");
  }
  // No buffer, no code place: the verdict alone.
  EXPECT_EQ(confere_resposta_texto(0, "<P><RESULTADO>NOK</RESULTADO><MSG>m</MSG></P>", "P", nullptr,
                                   nullptr, nullptr, 0),
            51);
}

class ReplyLog : public vorn::testing::TempWorkDir {};

TEST_F(ReplyLog, RefusalLineUnderBitZero) {
  ASSERT_EQ(::mkdir(path("BASE").c_str(), 0755), 0);
  // LOGCORE.CFG names the directory below which the log is looked for, so it has to be in place
  // before the first call that may log.
  ASSERT_TRUE(vorn::testing::write_file(path("LOGCORE.CFG"), "BASE=" + path("BASE") + "\r\n"));
  const char* doc =
      "<PEDIDO><RESULTADO>NOK</RESULTADO><CODIGO_ERRO>7</CODIGO_ERRO><MSG>m</MSG></PEDIDO>";
  EXPECT_EQ(confere_resposta_texto(0, doc, "PEDIDO", nullptr, nullptr, nullptr, 0), 51);
  // The shell expands the wildcard at each run, so one command string serves before and after the
  // logging call. Errors are dropped because there may be no log file yet, and empty output then
  // counts as "no line".
  const std::string cat = "cat '" + path("BASE") + "'/LGHTTPCLIENT/* 2>/dev/null";
  EXPECT_EQ(vorn::testing::command_output(cat).find("Servidor:"), std::string::npos);
  // The same document with bit zero set in the first argument: the verdict stays 51 and the line
  // appears. The 7 in it comes from the document, as no code place was given.
  EXPECT_EQ(confere_resposta_texto(1, doc, "PEDIDO", nullptr, nullptr, nullptr, 0), 51);
  EXPECT_NE(vorn::testing::command_output(cat).find("Servidor:\"PEDIDO\",erro 7."),
            std::string::npos)
      << vorn::testing::command_output(cat);
}

struct DecodeRow {
  const char* in;
  const char* out;
};

// Accented names become their base letter, numbers become their low byte, and unknown names or
// malformed numbers become a space. References to the four parser characters stay encoded, and
// text without a closing semicolon is left alone. As an example, &#x126; has the low byte 0x26, an
// ampersand, so it stays, while &#x1E9; gives E9.
TEST(PreDecoding, Rows) {
  const DecodeRow rows[] = {
      {"caf&eacute;", "cafe"},
      {"&apos;", "'"},
      {"&#233;", "\xE9"},
      {"&#x41;&#X42;&#65;", "ABA"},
      {"&lt;&amp;&quot;&gt;", "&lt;&amp;&quot;&gt;"},
      {"&#60;&#x26;&#34;&#62;", "&#60;&#x26;&#34;&#62;"},
      {"&nbsp;|&unknown;|", " | |"},
      {"a & b", "a & b"},
      {"&abcdefghijklmnop;", "&abcdefghijklmnop;"},
      {"&abcdefghijklm;", " "},
      {"fim &eacu", "fim &eacu"},
      {"&", "&"},
      {"&;", " "},
      {"&Ccedil;&ntilde;&Eacute;", "CnE"},
      {"&EACUTE;", " "},
      {"&#x;&#;&#12a;", "   "},
      // A low byte of a parser character stays encoded, as does a zero one.
      {"&#x126;&#0;&#256;", "&#x126;&#0;&#256;"},
      {"&#x1E9;", "\xE9"},
      // Only the low byte counts, however long the number.
      {"&#2000000000033;&#x100000000E9;", "!\xE9"},
      {"&amp;eacute;", "&amp;eacute;"},
      {"", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(decoded(row.in), row.out) << row.in;
  EXPECT_EQ(decodifica_entidades_resposta(nullptr), nullptr);
}

// The base letter of each accented name: the first character of its NFD
// form, by Debian's Python.
TEST(PreDecoding, AccentedNamesMatchTheUnicodeBaseLetters) {
  const char* names =
      "aacute eacute iacute oacute uacute Aacute Eacute Iacute Oacute Uacute agrave egrave "
      "igrave ograve ugrave Agrave Egrave Igrave Ograve Ugrave acirc ecirc icirc ocirc ucirc "
      "Acirc Ecirc Icirc Ocirc Ucirc atilde otilde Atilde Otilde ccedil Ccedil auml euml iuml "
      "ouml uuml Auml Euml Iuml Ouml Uuml ntilde Ntilde";
  // The names follow the closing quote unquoted, so the shell splits them into separate arguments.
  // NFD turns an accented letter into its base letter and a combining mark, and [0] keeps the
  // letter.
  const auto py = vorn::testing::run_command(
      std::string("/usr/bin/python3 -c 'import html.entities,unicodedata,sys\n"
                  "for n in sys.argv[1:]: print(n, unicodedata.normalize(\"NFD\", "
                  "chr(html.entities.name2codepoint[n]))[0])' ") +
      names);
  ASSERT_EQ(py.status, 0) << py.out;
  std::istringstream lines(py.out);
  std::string name, base;
  int n = 0;
  while (lines >> name >> base) {
    EXPECT_EQ(decoded("&" + name + ";"), base) << name;
    ++n;
  }
  // Without the count, empty or short output from Python would let the loop pass with little or
  // nothing compared.
  EXPECT_EQ(n, 48);
}

TEST(PreDecoding, DecodedReplyStillChecks) {
  vorn::testing::ScopedWorkDir wd;
  const std::string doc =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><REG a=\"x&amp;y\"><RESULTADO>NOK"
      "</RESULTADO><CODIGO_ERRO>4</CODIGO_ERRO><MSG>Opera&ccedil;&atilde;o &lt;1&gt; "
      "&apos;q&apos; &#233;</MSG></REG>";
  // xmllint gets the decoded text, which is well formed only if &amp; in the attribute and &lt; in
  // MSG were left encoded.
  ASSERT_TRUE(vorn::testing::write_file(wd.dir() + "/d.xml", decoded(doc)));
  const auto lint = vorn::testing::run_command("xmllint --noout '" + wd.dir() + "/d.xml' 2>&1");
  EXPECT_EQ(lint.status, 0) << lint.out;
  Handle h;
  int32_t code = 0;
  char msg[64];
  // The undecoded text goes in here, since this call does the pre-decoding itself. The parser then
  // resolves what was left, so &lt;1&gt; reaches the message as <1>.
  EXPECT_EQ(confere_resposta_decodificada(0, doc.c_str(), "REG", &h.h, &code, msg, sizeof msg), 51);
  EXPECT_EQ(code, 4);
  EXPECT_STREQ(msg, "Operacao <1> 'q' \xE9");
}

// As stated: attributes quoted by apostrophes lose their quoting, and
// references turned into bytes from 0x80 up break a UTF-8 document.
TEST(PreDecoding, PinnedFailures) {
  // After decoding, the attribute reads a='x'y', which ends the value early and no longer parses.
  EXPECT_EQ(confere_resposta_decodificada(0, "<REG a='x&apos;y'><RESULTADO>OK</RESULTADO></REG>",
                                          "REG", nullptr, nullptr, nullptr, 0),
            53);
  // The reference becomes the lone byte E9, which starts a UTF-8 sequence that the following "<"
  // cannot continue.
  EXPECT_EQ(confere_resposta_decodificada(
                0,
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><REG><RESULTADO>OK</RESULTADO>"
                "<MSG>&#233;</MSG></REG>",
                "REG", nullptr, nullptr, nullptr, 0),
            53);
  // The same call form with nothing to decode gives 0, so the two 53s above come from the
  // decoding.
  EXPECT_EQ(confere_resposta_decodificada(0, "<REG><RESULTADO>OK</RESULTADO></REG>", "REG", nullptr,
                                          nullptr, nullptr, 0),
            0);
}

TEST(PreDecoding, CopyAllocationFailureGives58) {
  // On this failure the buffer keeps its text, unlike a parse failure, which empties it.
  char msg[8] = "keep";
  {
    // The inner braces limit the injected failure to the call, so the comparison after them runs
    // without it.
    vorn::plat::testing::FailAllocation fail(1);
    EXPECT_EQ(confere_resposta_decodificada(0, "<REG><RESULTADO>OK</RESULTADO></REG>", "REG",
                                            nullptr, nullptr, msg, sizeof msg),
              58);
  }
  EXPECT_STREQ(msg, "keep");
}

}  // namespace
