// Readings: the per-character feed, the accent folding (against iconv), the
// digits of an amount and the reading's target file.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "helpers.hpp"

using drvtest::DriverCase;
using vorn::testing::command_output;
using vorn::testing::read_file;
namespace drv = vorn::drv;

namespace {

// Exercises the shared routines behind a reading: text fed to a callback character by character,
// letters folded to ASCII, digits picked from an amount, bytes gathered into a target file and
// bank layout lines found by key. The file cases run in the fixture's temporary folder, so a bare
// name such as LEIT.TXT is found again through path(). The callback and its test share g_got and
// g_stop_after, which the test sets before use.
std::string g_got;
int g_stop_after = -1;
// Refuses a character, by answering 1, once g_got holds g_stop_after of them. A negative limit
// accepts everything.
int collect(int c) {
  if (g_stop_after >= 0 && static_cast<int>(g_got.size()) >= g_stop_after) return 1;
  g_got.push_back(static_cast<char>(c));
  return 0;
}

TEST_F(DriverCase, TextToTheCharacterCallback) {
  g_got.clear();
  g_stop_after = -1;
  EXPECT_EQ(drv::envia_texto_por_carac("abc\n", collect), 0);
  EXPECT_EQ(g_got, "abc\n");
  g_stop_after = 2;
  // g_got still holds the four characters of the first call, already past the limit of 2, so the
  // 'x' is refused at once: the feed answers -1 and g_got stays as it was.
  EXPECT_EQ(drv::envia_texto_por_carac("xyz", collect), -1);
  EXPECT_EQ(g_got, "abc\n");
  EXPECT_EQ(drv::envia_texto_por_carac(nullptr, collect), 0);
  EXPECT_EQ(drv::envia_texto_por_carac("abc", nullptr), 0);
  g_stop_after = -1;

  char fill[8] = "zzzzzzz";
  // The fill writes its own terminator after the count: 3 turns the fourth z into the NUL, and 0
  // leaves an empty string.
  drv::preenche_com_carac(fill, '-', 3);
  EXPECT_STREQ(fill, "---");
  drv::preenche_com_carac(fill, '-', 0);
  EXPECT_STREQ(fill, "");
  drv::preenche_com_carac(nullptr, '-', 3);
}

// The letters the readings fold, against iconv's transliteration of the
// same Windows-1252 byte in a Brazilian locale; 0x97 (an em dash) is '-'.
TEST_F(DriverCase, FoldingMatchesIconv) {
  if (command_output("locale -a | grep -ix pt_BR.utf8").empty())
    GTEST_SKIP() << "no pt_BR.UTF-8 locale";
  for (int b : {0xC1, 0xC3, 0xC7, 0xCD, 0xD3, 0xD5, 0xE1, 0xE3, 0xE7, 0xF5, 0xFA}) {
    char cmd[160];
    std::snprintf(cmd, sizeof cmd,
                  "printf '\\%03o' | LC_ALL=pt_BR.UTF-8 iconv -f CP1252 -t ASCII//TRANSLIT", b);
    const std::string want = command_output(cmd);
    // A failed command gives no output and some letters transliterate to several characters;
    // either would make the comparison with want[0] meaningless.
    ASSERT_EQ(want.size(), 1u) << std::hex << b;
    EXPECT_EQ(drv::troca_acento_por_ascii(b), want[0]) << std::hex << b;
  }
  EXPECT_EQ(drv::troca_acento_por_ascii(0x97), '-');
  // Bytes the folding does not cover come back unchanged, even 0xC0 and 0xE9, which are accented
  // letters in Windows-1252.
  for (int b : {0x61, 0x5A, 0x0A, 0x00, 0x80, 0xC0, 0xE9, 0xFF})
    EXPECT_EQ(drv::troca_acento_por_ascii(b), b);
}

// The line feed ends the amount but the carriage return before it is kept, so "  0,00  \r\nmore"
// gives "000\r". Spaces, points, commas and the "R$" sign are dropped, yet "abc" passes whole: the
// result is not limited to digits.
TEST_F(DriverCase, DigitsOfAnAmount) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {{"   1.234,56\n", "123456"},   {"R$ 12,00", "1200"}, {"", ""},
               {"  0,00  \r\nmore", "000\r"}, {"1 2 3\n4", "123"},  {"abc", "abc"}};
  for (const auto& c : cases) {
    char out[61] = "x";
    EXPECT_EQ(drv::extrai_digitos_valor(out, c.text), 0);
    EXPECT_STREQ(out, c.want) << c.text;
  }
  char out[4] = "x";
  EXPECT_EQ(drv::extrai_digitos_valor(out, nullptr), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(drv::extrai_digitos_valor(nullptr, "12"), 0);
}

// The answers run in opposite senses: abre_arquivo_destino gives 1 for success and 0 for failure,
// while grava_byte_no_destino and fecha_arquivo_destino give 0 for success and 1 for failure.
TEST_F(DriverCase, ReadingTargetFile) {
  EXPECT_EQ(drv::grava_byte_no_destino('a'), 1);  // none open
  EXPECT_EQ(drv::fecha_arquivo_destino(), 0);
  ASSERT_EQ(drv::abre_arquivo_destino("LEIT.TXT"), 1);
  EXPECT_EQ(drv::abre_arquivo_destino("OTHER.TXT"), 1);  // already open: kept
  // More than one block of bytes, line feeds written as CR LF.
  std::string want;
  for (int k = 0; k < 3000; ++k) {
    const std::string line = "linha " + std::to_string(k) + "\n";
    for (char c : line) ASSERT_EQ(drv::grava_byte_no_destino(c), 0);
    want += line.substr(0, line.size() - 1) + "\r\n";
  }
  EXPECT_EQ(drv::fecha_arquivo_destino(), 0);
  EXPECT_EQ(read_file(path("LEIT.TXT")), want);
  EXPECT_FALSE(vorn::testing::file_exists(path("OTHER.TXT")));
  EXPECT_EQ(drv::abre_arquivo_destino(path("no/such/folder/X.TXT").c_str()), 0);
  EXPECT_EQ(drv::abre_arquivo_destino(nullptr), 0);

  // A full disk: the writes or the close fail, and the close says so.
  ASSERT_EQ(::symlink("/dev/full", path("FULL.TXT").c_str()), 0);
  ASSERT_EQ(drv::abre_arquivo_destino("FULL.TXT"), 1);
  EXPECT_EQ(drv::grava_byte_no_destino('x'), 0);  // gathered
  EXPECT_EQ(drv::fecha_arquivo_destino(), 1);
  ASSERT_EQ(drv::abre_arquivo_destino("FULL.TXT"), 1);
  int refused = 0;
  // Bytes are gathered before they are written, so the refusal comes at a later byte than the
  // first; 40000 only bounds the loop. From then on writes and the close keep answering 1.
  for (int k = 0; k < 40000 && refused == 0; ++k) refused = drv::grava_byte_no_destino('x');
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(drv::grava_byte_no_destino('x'), 1);
  EXPECT_EQ(drv::fecha_arquivo_destino(), 1);
  // The next file starts clean.
  ASSERT_EQ(drv::abre_arquivo_destino("AFTER.TXT"), 1);
  EXPECT_EQ(drv::grava_byte_no_destino('y'), 0);
  EXPECT_EQ(drv::fecha_arquivo_destino(), 0);
  EXPECT_EQ(read_file(path("AFTER.TXT")), "y");
}

TEST_F(DriverCase, BankLayoutLines) {
  using vorn::testing::write_file;
  char out[50];
  // No file: the key, 0.
  EXPECT_EQ(drv::le_layout_banco("BANCOS.CFG", out, sizeof out, "0237"), 0);
  EXPECT_STREQ(out, "0237");
  // Spaces and bars are removed before the key is compared, so "02 37 5" is found under 0237 and
  // comes back as 02375. CR, LF or the pair ends a line, and the last line needs no ending. When
  // no line matches, the output is the key itself.
  struct Case {
    const char* text;
    const char* key;
    int found;
    const char* want;
  } cases[] = {
      {"0001 | 22 05\n0237|1234 5678\n", "0237", 1, "023712345678"},
      {"0001 22\r0237 99\r", "0237", 1, "023799"},
      {"0001 22\r\n0237 99\r\n", "0237", 1, "023799"},
      {"023\n0237\n", "0237", 1, "0237"},
      {"02 37 5\n", "0237", 1, "02375"},
      {"0238 1\n", "0237", 0, "0237"},
      {"| | |\n\n0237", "0237", 1, "0237"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(write_file(path("BANCOS.CFG"), c.text));
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(drv::le_layout_banco("BANCOS.CFG", out, sizeof out, c.key), c.found) << c.text;
    EXPECT_STREQ(out, c.want) << c.text;
  }
  // At most size - 1 characters of a long line.
  ASSERT_TRUE(write_file(path("BANCOS.CFG"), "0237" + std::string(100, '7') + "\n"));
  EXPECT_EQ(drv::le_layout_banco("BANCOS.CFG", out, sizeof out, "0237"), 1);
  // The 50-byte buffer holds 49 characters and the NUL: 4 of the key and 45 sevens.
  EXPECT_EQ(std::string(out), "0237" + std::string(45, '7'));
  char small[3];
  // Three bytes cannot hold the four-character key, so nothing matches although the file has the
  // line, and the key is cut to "02".
  EXPECT_EQ(drv::le_layout_banco("BANCOS.CFG", small, sizeof small, "0237"), 0);
  EXPECT_STREQ(small, "02");
  EXPECT_EQ(drv::le_layout_banco(nullptr, out, sizeof out, "0237"), 0);
}

// The key is four characters, aligned to the right: "341" gains a zero and becomes "0341", "12345"
// loses its first digit and becomes "2345". A null code counts as an empty one.
TEST(BankKey, LastFourOrZeroFilled) {
  const struct {
    const char* code;
    const char* key;
  } cases[] = {{"1", "0001"}, {"341", "0341"},   {"0341", "0341"},     {"12345", "2345"},
               {"", "0000"},  {nullptr, "0000"}, {"001234567", "4567"}};
  for (const auto& c : cases) {
    char key[5];
    std::memset(key, 'x', sizeof key);
    drv::chave_banco(key, c.code);
    EXPECT_STREQ(key, c.key) << (c.code ? c.code : "(null)");
  }
}

}  // namespace
