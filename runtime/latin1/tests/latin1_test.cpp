// latin1: the fold table byte by byte, glibc's iconv and python3's html
// module as peers, reference decoding rules, bounded copies and the
// fall-back copies when the scratch dynamic string cannot be made.
#include "vorn/latin1.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "vorn/dynstr.h"
#include "vorn/plat/testing.hpp"
#include "vorn/testing/support.hpp"

namespace {

using vorn::plat::testing::FailAllocation;
using vorn::testing::TempWorkDir;
using vorn::testing::write_file;

using RunResult = vorn::testing::CommandResult;

RunResult run(const std::string& cmd) { return vorn::testing::run_command(cmd); }

std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> v;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n') {
      v.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < s.size()) v.push_back(s.substr(start));
  return v;
}

struct Dyn {
  DYNSTR* h = nullptr;
  Dyn() { EXPECT_EQ(DYNSTR_cria(&h), 0); }
  ~Dyn() { DYNSTR_destroi(h); }
  std::string whole() const {
    uint32_t n = 0;
    const char* p = DYNSTR_texto_e_tamanho(h, &n);
    return std::string(p, n);
  }
};

std::string encode(const std::string& text) {
  Dyn d;
  const char* end = LATIN1_html_codifica_para_DYNSTR(d.h, text.c_str());
  EXPECT_EQ(end, text.c_str() + text.size());
  return d.whole();
}

std::string decode(const std::string& text, int mode) {
  Dyn d;
  const char* end = LATIN1_html_decodifica_para_DYNSTR(d.h, text.c_str(), mode);
  EXPECT_EQ(end, text.c_str() + text.size());
  return d.whole();
}

// ---------------------------------------------------------------------------
// Folding.

// The fold table, row by row from 0x80 (the diaeresis folds to a quotation mark).
const char* const kFoldRows[8] = {
    "          S   Z ",   // 0x80
    "        ~ s   zY",   // 0x90
    "      | \"    -  ",  // 0xA0
    "    '           ",   // 0xB0
    "AAAAAA CEEEEIIII",   // 0xC0
    " NOOOOOx UUUUY  ",   // 0xD0
    "aaaaaa ceeeeiiii",   // 0xE0
    " nooooo  uuuuy y",   // 0xF0
};

TEST(Latin1Fold, EveryUpperByteAgainstTheTable) {
  for (int b = 0x80; b <= 0xFF; ++b) {
    const char want = kFoldRows[(b - 0x80) / 16][b % 16];
    SCOPED_TRACE(b);
    EXPECT_EQ(LATIN1_filtra_carac(b), static_cast<unsigned char>(want));
    // The sign-extended char gives the same, and so does any value with
    // those low seven bits.
    EXPECT_EQ(LATIN1_filtra_carac(static_cast<signed char>(b)), static_cast<unsigned char>(want));
    EXPECT_EQ(LATIN1_filtra_carac(b + 0x300), static_cast<unsigned char>(want));
  }
  for (int b = 0; b < 0x80; ++b) EXPECT_EQ(LATIN1_filtra_carac(b), b);
}

TEST(Latin1Fold, EdgeCases) {
  struct Case {
    int in;
    int out;
  };
  for (const Case& c :
       {Case{0xC7, 'C'}, Case{0xDF, ' '}, Case{0x7F, 0x7F}, Case{0xE1, 'a'}, Case{-31, 'a'},
        Case{0, 0}, Case{'A', 'A'}, Case{0xD7, 'x'}, Case{0x98, '~'}, Case{0xA8, '"'},
        Case{0x9F, 'Y'}, Case{-1, 'y'}, Case{0x180, ' '}, Case{0x100, 0x20}}) {
    EXPECT_EQ(LATIN1_filtra_carac(c.in), c.out) << c.in;
  }
}

TEST(Latin1Fold, StringInPlaceAndBoundedCopy) {
  char text[] =
      "Jo\xe3o \xc7"
      "ABRAL \xdf\x9a\x7f!";
  EXPECT_EQ(LATIN1_filtra_string(text), text);
  EXPECT_STREQ(text, "Joao CABRAL  s\x7f!");
  EXPECT_EQ(LATIN1_filtra_string(nullptr), nullptr);

  struct Case {
    const char* text;
    int32_t n;
    std::string want;  // the n + 1 bytes
  };
  const Case cases[] = {
      {"a\xe7\xe3o", 3, std::string("aca\0", 4)},
      {"a\xe7\xe3o", 4, std::string("acao\0", 5)},
      {"ab", 5, std::string("ab\0\0\0\0", 6)},  // NULs up to position n
      {"ab", 0, std::string("\0", 1)},
      {"ab", -4, std::string("\0", 1)},  // negative counts as 0
      {"", 2, std::string("\0\0\0", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + "/" + std::to_string(c.n));
    std::vector<char> buf(c.want.size() + 4, '\x55');
    EXPECT_EQ(LATIN1_copia_filtrando(buf.data(), c.n, c.text), buf.data());
    EXPECT_EQ(std::string(buf.data(), c.want.size()), c.want);
    EXPECT_EQ(buf[c.want.size()], '\x55') << "wrote past position n";
  }
}

// glibc's transliteration agrees wherever the table gives a letter; where it
// writes letters and the table a blank, the difference is listed here.
class Latin1Peers : public TempWorkDir {};

TEST_F(Latin1Peers, IconvTranslitAgreesOnLetters) {
  const std::map<int, std::string> known = {
      {0x80, "EUR"}, {0x83, "f"},   {0x8C, "OE"},   {0x95, "o"},   {0x9C, "oe"},  {0xA2, "c"},
      {0xA3, "GBP"}, {0xA5, "JPY"}, {0xAA, "a"},    {0xB5, "u"},   {0xBA, "o"},   {0xC6, "AE"},
      {0xD0, "D"},   {0xD8, "O"},   {0xDE, "TH"},   {0xDF, "ss"},  {0xE6, "ae"},  {0xF0, "d"},
      {0xF8, "o"},   {0xFE, "th"},  {0x99, "(TM)"}, {0xA9, "(C)"}, {0xAE, "(R)"},
  };
  std::string in;
  for (int b = 0x80; b <= 0xFF; ++b) {
    in.push_back(static_cast<char>(b));
    in.push_back('\n');
  }
  ASSERT_TRUE(write_file(path("upper.txt"), in));
  // -c drops the five bytes Windows-1252 leaves undefined; their lines stay.
  const RunResult r =
      run("LC_ALL=pt_BR.UTF-8 iconv -c -f CP1252 -t ASCII//TRANSLIT '" + path("upper.txt") + "'");
  const std::vector<std::string> got = lines(r.out);
  ASSERT_EQ(got.size(), 128u) << r.out;
  auto has_letter = [](const std::string& s) {
    for (char c : s)
      if (std::isalpha(static_cast<unsigned char>(c))) return true;
    return false;
  };
  int agreed = 0;
  for (int b = 0x80; b <= 0xFF; ++b) {
    SCOPED_TRACE(b);
    const std::string& theirs = got[b - 0x80];
    const int ours = LATIN1_filtra_carac(b);
    const auto k = known.find(b);
    if (k != known.end()) {
      EXPECT_EQ(ours, ' ');
      EXPECT_EQ(theirs, k->second);
    } else if (std::isalpha(ours)) {
      EXPECT_EQ(theirs, std::string(1, static_cast<char>(ours)));
      ++agreed;
    } else {
      EXPECT_FALSE(has_letter(theirs))
          << "iconv gives letters '" << theirs << "' not listed as known";
    }
  }
  EXPECT_EQ(agreed, 59);  // every letter of the table
}

// ---------------------------------------------------------------------------
// Encoding.

TEST(Latin1Html, EncodeTable) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"a<b\xe9", "a&lt;b&eacute;"},
      {"\n", "&#xA;"},
      {"\xae", "&#xAE;"},
      {"\"&'<>", "&quot;&amp;&apos;&lt;&gt;"},
      {"\x01\x1f", "&#x1;&#x1F;"},
      {" ~\x7f", " ~\x7f"},  // 32-127 as they are
      {"\x80\x9f\xa0\xff", "&#x80;&#x9F;&#xA0;&#xFF;"},
      {"\xc7"
       "ALC\xcd"
       "O \xd1"
       "o\xf1"
       "o",
       "&Ccedil;ALC&Iacute;O &Ntilde;o&ntilde;o"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(encode(c.text), c.want) << c.text;
  // Appends after what the string holds.
  Dyn d;
  ASSERT_EQ(DYNSTR_puts(d.h, "x="), 0);
  LATIN1_html_codifica_para_DYNSTR(d.h, "&");
  EXPECT_EQ(d.whole(), "x=&amp;");
  EXPECT_EQ(LATIN1_html_codifica_para_DYNSTR(d.h, nullptr), nullptr);
}

TEST(Latin1Html, EveryNamedEntityRoundTrips) {
  // The 48 letters with a name and the five ASCII characters.
  int named = 0;
  for (int b = 1; b < 256; ++b) {
    const std::string text(1, static_cast<char>(b));
    const std::string e = encode(text);
    SCOPED_TRACE(e);
    if (b >= 32 && b < 128 && !std::strchr("\"&'<>", b)) {
      EXPECT_EQ(e, text);
      continue;
    }
    ASSERT_GE(e.size(), 3u);
    EXPECT_EQ(e.front(), '&');
    EXPECT_EQ(e.back(), ';');
    if (e[1] != '#') {
      ++named;
      // Mode 0 gives the fallback, which is the folded letter.
      EXPECT_EQ(decode(e, 0),
                std::string(1, static_cast<char>(b < 128 ? b : LATIN1_filtra_carac(b))));
    }
    EXPECT_EQ(decode(e, 1), text);
  }
  EXPECT_EQ(named, 53);
}

// ---------------------------------------------------------------------------
// Decoding.

struct DecodeCase {
  std::string text;
  int mode;
  std::string want;
};

TEST(Latin1Html, DecodeTable) {
  const std::string nul(1, '\0');
  const DecodeCase cases[] = {
      {"&eacute;", 1, "\xe9"},
      {"&eacute;", 0, "e"},
      {"&eacute;", 7, "e"},  // any mode but 1 folds
      {"&Ccedil;&atilde;", 1, "\xc7\xe3"},
      {"&Ccedil;&atilde;", 0, "Ca"},
      {"&lt;&gt;&amp;&quot;&apos;", 0, "<>&\"'"},
      {"&#65;&#x41;&#X41;", 0, "AAA"},
      {"&#x20AC;", 1, "\xac"},
      {"&#233;", 0, "\xe9"},  // numeric references are never folded
      {"&foo;", 1, " "},
      {"&EACUTE;", 1, " "},   // case-sensitive
      {"&eacutex;", 1, " "},  // the whole name
      {"&;", 1, " "},
      {"&#;", 1, nul},  // no digits: 0, counted in the dynamic string
      {"a&#x;b", 1, "a" + nul + "b"},
      {"&#x100000000;", 1, "\xff"},  // 32-bit saturation as on Windows
      {"&#4294967361;", 1, "\xff"},  // 2^32 + 65, not 'A'
      {"&#-1;", 1, "\xff"},
      {"&#-4294967296;", 1, nul},  // saturates at -2^31
      {"&#x 41;", 1, "A"},         // blanks before the number, as strtol
      {"&#x0x41;", 1, "A"},        // and its 0x prefix
      {"&#12abc;", 1, "\x0c"},     // digits up to the first other character
      {"a & b", 1, "a & b"},
      {"&amp;lt;", 1, "&lt;"},  // decoded once
      {"&&lt;", 1, " "},        // the name runs from the first & to the ;
      {"&", 1, "&"},
      {"x&", 1, "x&"},
      // 14 and 15 characters before the ; decode, 16 keep the &.
      {"&abcdefghijklmn;", 1, " "},
      {"&abcdefghijklmno;", 1, " "},
      {"&abcdefghijklmnop;", 1, "&abcdefghijklmnop;"},
      {"&abcdefghijklmnop&lt;", 1, "&abcdefghijklmnop<"},  // read again as text
      {"&#x000000000000041;", 1, "&#x000000000000041;"},
      {"&#x0000000000041;", 1, "A"},
      {"caf\xe9 &amp; p\xe3o", 0, "caf\xe9 & p\xe3o"},  // raw bytes pass unfolded
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " mode " + std::to_string(c.mode));
    EXPECT_EQ(decode(c.text, c.mode), c.want);
    // In place: the first NUL ends the text.
    std::vector<char> buf(c.text.begin(), c.text.end());
    buf.push_back('\0');
    EXPECT_EQ(LATIN1_html_decodifica_string(buf.data(), c.mode), buf.data());
    EXPECT_EQ(std::string(buf.data()), c.want.substr(0, c.want.find('\0')));
  }
  EXPECT_EQ(LATIN1_html_decodifica_string(nullptr, 1), nullptr);
  EXPECT_EQ(LATIN1_html_decodifica_para_DYNSTR(nullptr, nullptr, 1), nullptr);
}

// python3's html module as the peer: its unescape of our encoding of every
// byte gives the byte back (0x80-0x9F read as Windows-1252, as HTML does);
// its escape of the special characters decodes through ours.
TEST_F(Latin1Peers, PythonHtmlModule) {
  std::string in;
  for (int b = 1; b < 256; ++b) in += encode(std::string(1, static_cast<char>(b))) + "\n";
  ASSERT_TRUE(write_file(path("enc.txt"), in));
  ASSERT_TRUE(write_file(path("unescape.py"), R"(import html, sys
for line in open(sys.argv[1], 'rb').read().split(b'\n')[:-1]:
    s = html.unescape(line.decode('latin-1'))
    out = b''
    for ch in s:
        try:
            out += ch.encode('cp1252')
        except UnicodeEncodeError:
            out += ch.encode('latin-1')
    print(out.hex())
)"));
  RunResult r = run("/usr/bin/python3 '" + path("unescape.py") + "' '" + path("enc.txt") + "'");
  ASSERT_EQ(r.status, 0);
  const std::vector<std::string> got = lines(r.out);
  ASSERT_EQ(got.size(), 255u);
  for (int b = 1; b < 256; ++b) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", b);
    // HTML drops references to these control characters; ours keep them.
    const bool dropped = (b <= 8) || b == 0x0B || (b >= 0x0E && b <= 0x1F);
    EXPECT_EQ(got[b - 1], dropped ? "" : hex) << "byte " << b;
  }

  ASSERT_TRUE(write_file(path("escape.py"),
                         "import html, sys\nsys.stdout.write(html.escape('\"&\\'<> x&y'))\n"));
  r = run("/usr/bin/python3 '" + path("escape.py") + "'");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "&quot;&amp;&#x27;&lt;&gt; x&amp;y");
  EXPECT_EQ(decode(r.out, 0), "\"&'<> x&y");
  EXPECT_EQ(decode(r.out, 1), "\"&'<> x&y");
}

// ---------------------------------------------------------------------------
// The copying forms.

struct CopyCase {
  const char* text;
  int32_t n;
  std::string want;  // n + 1 bytes (n < 0: one byte)
};

template <typename Fn>
void check_copies(const std::vector<CopyCase>& cases, Fn copy) {
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " n=" + std::to_string(c.n));
    std::vector<char> buf(c.want.size() + 4, '\x55');
    EXPECT_EQ(copy(buf.data(), c.n, c.text), buf.data());
    EXPECT_EQ(std::string(buf.data(), c.want.size()), c.want);
    EXPECT_EQ(buf[c.want.size()], '\x55') << "wrote past position n";
  }
}

const std::string Z(1, '\0');

TEST(Latin1Copy, EncodingCutsAtN) {
  check_copies(
      {{"a<b", 3, "a&l" + Z},
       {"a<b", 2, "a&" + Z},
       {"a<b", 6, "a&lt;b" + Z},
       {"a<b", 8, "a&lt;b" + Z + Z + Z},
       {"\xe9", 4, "&eac" + Z},
       {"a<b", 0, Z},
       {"a<b", -1, Z},
       {"", 1, Z + Z}},
      [](char* d, int32_t n, const char* t) { return LATIN1_html_copia_codificando(d, n, t); });
}

TEST(Latin1Copy, DecodingCutsAtN) {
  check_copies({{"&eacute;x", 2, "\xe9x" + Z},
                {"&eacute;x", 1, "\xe9" + Z},
                {"a&#;b", 3, "a" + Z + "b" + Z},
                {"&lt;&lt;&lt;", 2, "<<" + Z},
                {"&lt;", -3, Z}},
               [](char* d, int32_t n, const char* t) {
                 return LATIN1_html_copia_decodificando(d, n, t, 1);
               });
  check_copies({{"&eacute;x", 2, "ex" + Z}, {"\xe9&Ntilde;", 3, "\xe9N" + Z + Z}},
               [](char* d, int32_t n, const char* t) {
                 return LATIN1_html_copia_decodificando(d, n, t, 0);
               });
}

TEST(Latin1Copy, WithoutMemoryTheTextIsCopiedUnconverted) {
  // 1: the scratch string's handle; 2: its first buffer.
  for (int nth : {1, 2}) {
    SCOPED_TRACE(nth);
    {
      char buf[8];
      FailAllocation fail(nth);
      EXPECT_EQ(LATIN1_html_copia_codificando(buf, 6, "a<b\xe9"), buf);
      EXPECT_EQ(std::string(buf, 7), "a<b\xe9" + Z + Z + Z);
    }
    {
      char buf[12];
      FailAllocation fail(nth);
      LATIN1_html_copia_decodificando(buf, 10, "&eacute;\xe7", 1);
      EXPECT_EQ(std::string(buf, 11), "&eacute;\xe7" + Z + Z);
    }
    {
      char buf[12];
      FailAllocation fail(nth);
      LATIN1_html_copia_decodificando(buf, 10, "&eacute;\xe7", 0);
      EXPECT_EQ(std::string(buf, 11), "&eacute;c" + Z + Z);
    }
    {
      char buf[4];
      FailAllocation fail(nth);
      LATIN1_html_copia_decodificando(buf, 3, "&eacute;\xe7", 0);
      EXPECT_EQ(std::string(buf, 4), "&ea" + Z);
    }
  }
  // With memory the same calls convert.
  char buf[12];
  LATIN1_html_copia_decodificando(buf, 10, "&eacute;\xe7", 0);
  EXPECT_STREQ(buf, "e\xe7");
}

// Random texts full of references and near-references: every form agrees
// with the dynamic-string form and none writes past its bounds (ASan).
TEST(Latin1Copy, RandomTextsAgreeAcrossForms) {
  std::mt19937 rng(1109);
  const char alphabet[] = {'&', '#', 'x', 'X',    ';',    'a', 'l', 't', '1',
                           'F', '-', ' ', '\xe9', '\x05', 'e', 'c', 'u'};
  for (int i = 0; i < 2000; ++i) {
    std::string text(rng() % 60, ' ');
    for (auto& ch : text) ch = alphabet[rng() % sizeof alphabet];
    const int mode = static_cast<int>(rng() % 2);
    const std::string d = decode(text, mode);
    const std::string e = encode(text);
    EXPECT_EQ(decode(e, 1), text);
    std::vector<char> inplace(text.begin(), text.end());
    inplace.push_back('\0');
    LATIN1_html_decodifica_string(inplace.data(), mode);
    EXPECT_EQ(std::string(inplace.data()), d.substr(0, d.find('\0')));
    EXPECT_LE(d.size(), text.size());
    const int32_t n = static_cast<int32_t>(rng() % 70) - 5;
    const std::size_t room = n > 0 ? n : 0;
    std::vector<char> buf(room + 1);  // exactly n + 1 bytes, for ASan
    LATIN1_html_copia_decodificando(buf.data(), n, text.c_str(), mode);
    std::string want = d.substr(0, room);
    want.resize(room + 1, '\0');
    EXPECT_EQ(std::string(buf.data(), room + 1), want);
    LATIN1_html_copia_codificando(buf.data(), n, text.c_str());
    want = e.substr(0, room);
    want.resize(room + 1, '\0');
    EXPECT_EQ(std::string(buf.data(), room + 1), want);
  }
}

}  // namespace
