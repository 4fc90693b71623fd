// Digit fields, the 40-character text lines, zero-filled scratch blocks and
// the character hand-over with accents folded.
#include <cstring>
#include <string>
#include <vector>

#include "helpers.hpp"
#include "vorn/drv/texts.hpp"
#include "vorn/ecfif.h"
#include "vorn/memcap.h"
#include "vorn/plat/testing.hpp"

using drvtest::DriverCase;
using drvtest::Recorder;

namespace {

// A short text is filled with zeros on the left and a long one keeps its last n characters, so
// 1234567 in 5 gives 34567. Null counts as empty, and n of 0 leaves an empty string.
TEST(DigitFields, ZeroAligned) {
  struct Case {
    const char* text;
    int n;
    const char* expected;
  };
  const Case cases[] = {
      {"123", 5, "00123"}, {"1234567", 5, "34567"}, {"12345", 5, "12345"},
      {"", 3, "000"},      {nullptr, 2, "00"},      {"9", 0, ""},
  };
  for (const Case& c : cases) {
    char out[16];
    std::memset(out, 'X', sizeof out);
    vorn::drv::alinha_com_zeros(out, c.text, c.n);
    EXPECT_STREQ(out, c.expected) << (c.text ? c.text : "(null)") << "/" << c.n;
  }
}

TEST(DigitFields, ValuesOfCharacters) {
  // 71 is 7 * 10 + 1, and 1 is the low half of 'A' (0x41): a letter is neither refused nor read as
  // ten.
  EXPECT_EQ(vorn::drv::valor_dois_digitos("7A"), 71);
  EXPECT_EQ(vorn::drv::valor_dois_digitos("09"), 9);
  EXPECT_EQ(vorn::drv::valor_dois_digitos("99"), 99);
  // An invalid character answers 0, so a caller cannot tell it from '0'. The neighbours of the
  // valid ranges are tried, such as '/' and ':' around the digits.
  const std::pair<int, int> hex[] = {{'0', 0},  {'9', 9}, {'A', 10}, {'F', 15}, {'a', 10},
                                     {'f', 15}, {'g', 0}, {'G', 0},  {' ', 0},  {0, 0},
                                     {0xC1, 0}, {'/', 0}, {':', 0},  {'@', 0},  {'`', 0}};
  for (const auto& [c, v] : hex) EXPECT_EQ(vorn::drv::valor_hexa(c), v) << c;
  char two[3] = {'x', 'x', 'Z'};
  vorn::drv::digitos_bcd(two, 0x47);
  EXPECT_EQ(std::string(two, 3), "47Z");
  // A half above 9 does not become a letter: '0' + 10 is ':'.
  vorn::drv::digitos_bcd(two, 0xA0);
  EXPECT_EQ(std::string(two, 2), ":0");
}

// Each row takes 42 bytes: a set mark, 40 characters and a NUL. Row 1 starts at 42, with its text
// at 43 and its NUL at 83, and row 2 starts at 84. The extra byte at 126 catches a write past the
// table.
TEST_F(DriverCase, TextLinesOf40AreSet) {
  unsigned char table[3 * 42 + 1];
  std::memset(table, 0xAA, sizeof table);
  vorn::drv::limpa_linhas_texto_40(table, 3);
  const std::string long_text(55, 'L');
  Recorder::flags = 0;
  vorn::drv::poe_linha_texto_40(table, 3, 1, long_text.c_str());
  EXPECT_EQ(Recorder::flags & 1, 1);
  EXPECT_EQ(table[42], 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(table + 43)), std::string(40, 'L'));
  EXPECT_EQ(table[83], 0);
  vorn::drv::poe_linha_texto_40(table, 3, 2, "AB");
  EXPECT_STREQ(reinterpret_cast<char*>(table + 85), "AB");
  for (int i = 87; i < 126; ++i) ASSERT_EQ(table[i], 0) << i;
  // An empty text on another line clears that text only and keeps it set.
  vorn::drv::poe_linha_texto_40(table, 3, 2, "");
  EXPECT_EQ(table[84], 1);
  EXPECT_EQ(table[85], 0);
  EXPECT_EQ(table[43], 'L');
  // Outside the table: nothing, not even the changed bit.
  Recorder::flags = 0;
  vorn::drv::poe_linha_texto_40(table, 3, 3, "X");
  vorn::drv::poe_linha_texto_40(table, 3, -1, "X");
  EXPECT_EQ(Recorder::flags, 0);
  EXPECT_EQ(table[126], 0xAA);
  // Index 0 with an empty text clears them all.
  vorn::drv::poe_linha_texto_40(table, 3, 0, nullptr);
  for (int i = 0; i < 126; ++i) ASSERT_EQ(table[i], 0) << i;
  EXPECT_EQ(Recorder::flags & 1, 1);
}

TEST(ScratchBlocks, AllocatedOnceZeroedAndFreed) {
  namespace vt = vorn::plat::testing;
  void* slot = nullptr;
  vt::fail_allocation(0);
  ASSERT_EQ(vorn::drv::aloca_zerado(&slot, 64), 1);
  ASSERT_NE(slot, nullptr);
  const int allocations = vt::allocation_count();
  for (int i = 0; i < 64; ++i) ASSERT_EQ(static_cast<unsigned char*>(slot)[i], 0) << i;
  static_cast<unsigned char*>(slot)[5] = 7;
  void* const first = slot;
  // A slot that already holds a block answers 1 and keeps it, contents included. The unchanged
  // allocation count shows that no second block was asked for.
  EXPECT_EQ(vorn::drv::aloca_zerado(&slot, 64), 1);
  EXPECT_EQ(slot, first);
  EXPECT_EQ(static_cast<unsigned char*>(slot)[5], 7) << "kept, not cleared again";
  EXPECT_EQ(vt::allocation_count(), allocations);
  vorn::drv::libera_e_anula(&slot);
  EXPECT_EQ(slot, nullptr);
  vorn::drv::libera_e_anula(&slot);
  vorn::drv::libera_e_anula(nullptr);
  EXPECT_EQ(vorn::drv::aloca_zerado(nullptr, 8), 0);
  {
    // The slot has to be null here. With a block in it the call would answer 1 without allocating,
    // and the refusal would go untested.
    vt::FailAllocation refuse(1);
    EXPECT_EQ(vorn::drv::aloca_zerado(&slot, 32), 0);
    EXPECT_EQ(slot, nullptr);
  }
}

std::string g_handed;
int g_refuse_after = -1;
// The character is kept before the limit is checked, so the refused one is in g_handed too: with a
// limit of 2, C is the third and leaves ABC. A negative limit refuses nothing.
int take_char(int c) {
  g_handed.push_back(static_cast<char>(c));
  return g_refuse_after >= 0 && static_cast<int>(g_handed.size()) > g_refuse_after;
}

TEST(HandOver, AccentsFoldedAndRefusalStops) {
  g_handed.clear();
  g_refuse_after = -1;
  // 0x97 becomes a hyphen, while the lower-case 0xE9 passes as it is.
  EXPECT_EQ(vorn::drv::repassa_texto_caracter("A\xC7\xC3O\x97\xE9", take_char), 0);
  EXPECT_EQ(g_handed, "ACAO-\xE9");
  g_handed.clear();
  g_refuse_after = 2;
  EXPECT_EQ(vorn::drv::repassa_texto_caracter("ABCDE", take_char), -1);
  EXPECT_EQ(g_handed, "ABC");
  EXPECT_EQ(vorn::drv::repassa_texto_caracter("ABC", nullptr), 0);
  EXPECT_EQ(vorn::drv::repassa_texto_caracter(nullptr, take_char), 0);
}

TEST_F(DriverCase, MarkingLineAnswersZero) {
  Recorder::lines.clear();
  EXPECT_EQ(ECFIF_linha_marcacao(3), 0);
  ASSERT_EQ(Recorder::lines.size(), 1u);
  EXPECT_EQ(Recorder::lines[0], "linha_marcacao(3)");
}

}  // namespace
