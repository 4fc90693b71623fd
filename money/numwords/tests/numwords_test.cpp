// Amounts in words: the documented cases, invalid input and sizes, the
// currency cells, two threads, and python3-num2words as a reference.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "vorn/numwords.h"
#include "vorn/testing/support.hpp"

namespace {

// The Z fill means the returned string ends properly only if the call wrote a NUL. size must lie
// between 1 and 512: below that the call writes nothing and buf has no NUL to stop at, above it
// the call could write past buf.
std::string words(const std::string& digits, int size = 512) {
  char buf[512];
  std::memset(buf, 'Z', sizeof buf);
  return NUMWORDS_escreve_valor(buf, size, digits.c_str());
}

// Saves both currency cells before a test and restores them afterwards, so that words set by one
// test do not show up in the next.
class NumWords : public ::testing::Test {
 protected:
  void SetUp() override {
    // The whole cell is copied, not just the text up to a NUL, since CurrencyCells leaves one cell
    // without a NUL.
    std::memcpy(sing_, NUMWORDS_aponta_txt_moeda_sing(), sizeof sing_);
    std::memcpy(plur_, NUMWORDS_aponta_txt_moeda_plur(), sizeof plur_);
  }
  void TearDown() override {
    std::memcpy(NUMWORDS_aponta_txt_moeda_sing(), sing_, sizeof sing_);
    std::memcpy(NUMWORDS_aponta_txt_moeda_plur(), plur_, sizeof plur_);
  }
  char sing_[NUMWORDS_TAM_MOEDA];
  char plur_[NUMWORDS_TAM_MOEDA];
};

TEST_F(NumWords, DocumentedCases) {
  // The last two digits are the cents, so "001" is no reais and one centavo. Zero amounts are
  // valid and give "()", while more than 20 digits give an empty text. Leading zeros do not count:
  // "00000100" still takes the singular. The row for a thousand million and 10 cents keeps its DE,
  // because that choice looks at the integer part alone.
  const std::pair<const char*, const char*> rows[] = {
      {"120050", "(UM MIL E DUZENTOS REAIS E CINQUENTA CENTAVOS)"},
      {"150", "(UM REAL E CINQUENTA CENTAVOS)"},
      {"100", "(UM REAL)"},
      {"10000", "(CEM REAIS)"},
      {"5", "(CINCO CENTAVOS)"},
      {"001", "(UM CENTAVO)"},
      {"0", "()"},
      {"000", "()"},
      {"120000", "(UM MIL E DUZENTOS REAIS)"},
      {"125000", "(UM MIL, DUZENTOS E CINQUENTA REAIS)"},
      {"100000000", "(UM MILHAO DE REAIS)"},
      {"100000100", "(UM MILHAO, UM REAIS)"},
      {"120000000", "(UM MILHAO E DUZENTOS MIL REAIS)"},
      {"987654321",
       "(NOVE MILHOES, OITOCENTOS E SETENTA E SEIS MIL, QUINHENTOS E QUARENTA E TRES REAIS E "
       "VINTE E UM CENTAVOS)"},
      {"1111", "(ONZE REAIS E ONZE CENTAVOS)"},
      {"2101", "(VINTE E UM REAIS E UM CENTAVO)"},
      {"10100", "(CENTO E UM REAIS)"},
      {"00000100", "(UM REAL)"},
      {"000000000000", "()"},
      {"0000000000000000000001", ""},  // 22 digits
      {"99999999999999999999",
       "(NOVECENTOS E NOVENTA E NOVE QUATRILHOES, NOVECENTOS E NOVENTA E NOVE TRILHOES, NOVECENTOS "
       "E "
       "NOVENTA E NOVE BILHOES, NOVECENTOS E NOVENTA E NOVE MILHOES, NOVECENTOS E NOVENTA E NOVE "
       "MIL, "
       "NOVECENTOS E NOVENTA E NOVE REAIS E NOVENTA E NOVE CENTAVOS)"},
      {"100000000000000000000", ""},  // 21 digits
      {"1000000000000000000", "(DEZ QUATRILHOES DE REAIS)"},
      {"100000000000", "(UM BILHAO DE REAIS)"},
      {"100000000010", "(UM BILHAO DE REAIS E DEZ CENTAVOS)"},
      {"200100000", "(DOIS MILHOES, UM MIL REAIS)"},
  };
  for (const auto& [digits, want] : rows) EXPECT_EQ(words(digits), want) << digits;
}

TEST_F(NumWords, InvalidInput) {
  for (const char* digits : {"", "123456789012345678901", "12a4", "-100", " 100", "1.00"}) {
    char buf[64];
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(NUMWORDS_escreve_valor(buf, sizeof buf, digits), buf);
    EXPECT_STREQ(buf, "") << digits;
  }
  // The preset text shows that null digits empty the buffer rather than leave it as it was.
  char buf[8] = "keep";
  EXPECT_EQ(NUMWORDS_escreve_valor(buf, sizeof buf, nullptr), buf);
  EXPECT_STREQ(buf, "");
}

TEST_F(NumWords, Sizes) {
  // Size 10 leaves room for nine characters and the NUL, so the cut falls just after the blank
  // that begins " E ".
  EXPECT_EQ(words("150", 10), "(UM REAL ");
  EXPECT_EQ(words("150", 2), "(");
  EXPECT_EQ(words("150", 1), "");
  // Four characters and no NUL, with the call pointed at the second, so a stray write on either
  // side of the address would show.
  char buf[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(NUMWORDS_escreve_valor(buf + 1, 0, "150"), buf + 1);  // nothing written
  EXPECT_EQ(NUMWORDS_escreve_valor(buf + 1, -5, "150"), buf + 1);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  const std::string full = words("987654321");
  // full.size() + 1 is the smallest size that holds the whole text and its NUL; each smaller one
  // must give the first size - 1 characters.
  for (int size = 1; size <= static_cast<int>(full.size()) + 1; ++size)
    ASSERT_EQ(words("987654321", size), full.substr(0, size - 1)) << size;
}

TEST_F(NumWords, CurrencyCells) {
  EXPECT_STREQ(NUMWORDS_aponta_txt_moeda_sing(), " REAL");
  EXPECT_STREQ(NUMWORDS_aponta_txt_moeda_plur(), " REAIS");
  NUMWORDS_moeda("DOLAR", "DOLARES");
  EXPECT_EQ(words("150"), "(UM DOLAR E CINQUENTA CENTAVOS)");
  EXPECT_EQ(words("100000000"), "(UM MILHAO DE DOLARES)");
  NUMWORDS_moeda(nullptr, "EUROS");
  EXPECT_STREQ(NUMWORDS_aponta_txt_moeda_sing(), " DOLAR");
  EXPECT_EQ(words("300"), "(TRES EUROS)");
  // Of these 30 characters the cell keeps the first 20, A to T, after its blank.
  NUMWORDS_moeda("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", nullptr);
  EXPECT_STREQ(NUMWORDS_aponta_txt_moeda_sing(), " ABCDEFGHIJKLMNOPQRST");
  EXPECT_STREQ(NUMWORDS_aponta_txt_moeda_plur(), " EUROS");
  // A cell written through its address without a NUL is read no further.
  std::memset(NUMWORDS_aponta_txt_moeda_sing(), 'X', NUMWORDS_TAM_MOEDA);
  // The fill overwrote the leading blank too, so the X's follow UM directly. The closing
  // parenthesis right after 22 of them shows that reading stopped at the cell's size.
  EXPECT_EQ(words("100"), "(UM" + std::string(NUMWORDS_TAM_MOEDA, 'X') + ")");
}

TEST_F(NumWords, ThreadsWriteAtOnce) {
  // The two workers ask for different texts, so any state shared between calls would mix them up.
  // Each has its own buffer and result flag, and the flags are read after both joins.
  auto worker = [](const char* digits, const char* want, bool* ok) {
    char buf[256];
    for (int i = 0; i < 20000; ++i) {
      if (std::strcmp(NUMWORDS_escreve_valor(buf, sizeof buf, digits), want) != 0) {
        *ok = false;
        return;
      }
    }
    *ok = true;
  };
  bool ok1 = false, ok2 = false;
  std::thread a(worker, "120050", "(UM MIL E DUZENTOS REAIS E CINQUENTA CENTAVOS)", &ok1);
  std::thread b(
      worker, "987654321",
      "(NOVE MILHOES, OITOCENTOS E SETENTA E SEIS MIL, QUINHENTOS E QUARENTA E TRES REAIS E VINTE "
      "E UM CENTAVOS)",
      &ok2);
  a.join();
  b.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
}

std::string run(const std::string& cmd) { return vorn::testing::command_output(cmd); }

// Our words of n reais, without the parentheses and the currency.
std::string bare(long long n) {
  std::string s = words(std::to_string(n) + "00");
  s = s.substr(1, s.size() - 2);
  // The longest ending comes first: if " REAIS" were tried before " DE REAIS", UM MILHAO DE REAIS
  // would leave a stray DE.
  for (const char* tail : {" DE REAIS", " REAIS", " REAL"}) {
    const std::size_t t = std::strlen(tail);
    if (s.size() > t && s.compare(s.size() - t, t, tail) == 0) return s.substr(0, s.size() - t);
  }
  return s;
}

// Every group 1-999 and the round thousands and millions against
// num2words, upper-cased with the accents folded.
TEST_F(NumWords, AgreesWithNum2words) {
  // Prints one line per number as n|WORDS. NFD splits an accented letter into its base letter and
  // a combining mark, and dropping the marks folds the accents away.
  const std::string out =
      run("/usr/bin/python3 -c \""
          "import unicodedata\n"
          "from num2words import num2words\n"
          "ns = list(range(1, 1000)) + [k * 1000 for k in range(1, 1000)] + [k * 10**6 for k in "
          "range(1, 1000)]\n"
          "ns += [1250, 1001, 1100, 2200, 1000001, 1000100, 2500000, 1200000]\n"
          "for n in ns:\n"
          " w = unicodedata.normalize('NFD', num2words(n, lang='pt_BR'))\n"
          " print(n, ''.join(c for c in w if not unicodedata.combining(c)).upper(), sep='|')\n"
          "\"");
  std::map<long long, std::string> theirs;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t bar = line.find('|');
    if (bar != std::string::npos) theirs[std::stoll(line.substr(0, bar))] = line.substr(bar + 1);
  }
  // Three ranges of 999 numbers and 8 extras that fall in none of them make 3005 distinct keys. A
  // failed command leaves too few, and the test stops here instead of comparing nothing.
  ASSERT_EQ(theirs.size(), 999u * 3 + 8) << "python3-num2words missing?";

  // The known differences, written out.
  const std::map<long long, std::pair<std::string, std::string>> expected = {
      {1000, {"UM MIL", "MIL"}},
      {1250, {"UM MIL, DUZENTOS E CINQUENTA", "MIL, DUZENTOS E CINQUENTA"}},
      {1001, {"UM MIL, UM", "MIL E UM"}},
      {1100, {"UM MIL E CEM", "MIL E CEM"}},
      {2200, {"DOIS MIL E DUZENTOS", "DOIS MIL, DUZENTOS"}},
      {1000001, {"UM MILHAO, UM", "UM MILHAO E UM"}},
      {2500000, {"DOIS MILHOES E QUINHENTOS MIL", "DOIS MILHOES, QUINHENTOS MIL"}},
      {1200000, {"UM MILHAO E DUZENTOS MIL", "UM MILHAO, DUZENTOS MIL"}},
      {100000000, {"CEM MILHOES", "CENTO MILHOES"}},  // num2words' slip
  };
  int quatorze = 0;
  for (const auto& [n, text] : theirs) {
    const std::string ours = bare(n);
    auto e = expected.find(n);
    // Each pair holds our text first and num2words' second. Both are compared, so a change on
    // either side fails, even one that makes the two agree.
    if (e != expected.end()) {
      EXPECT_EQ(ours, e->second.first) << n;
      EXPECT_EQ(text, e->second.second) << n;
      continue;
    }
    // The Brazilian table of this system writes QUATORZE where num2words has CATORZE.
    std::string t = text;
    // Each replacement adds one to the count. QUATORZE does not contain CATORZE, so searching
    // again from the start comes to an end.
    for (std::size_t p; (p = t.find("CATORZE")) != std::string::npos; ++quatorze)
      t.replace(p, 7, "QUATORZE");
    EXPECT_EQ(ours, t) << n;
  }
  EXPECT_EQ(quatorze, 30);  // 14, 114 .. 914, in units, thousands and millions
}

}  // namespace
