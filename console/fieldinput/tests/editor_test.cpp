// The field editor: the edge cases as one table, end and stop codes, the
// special keys, digit and character keys, ending by itself, hidden fields,
// long values with the scroll, the window table and the text alteration.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "editor_support.hpp"
#include "vorn/fieldinput.h"

namespace {

using namespace edtest;

// Runs the editor on window 0 as the entry calls would set it up.
int edita(VJANELA& j, int32_t modo, int antes, int depois, std::vector<int> ks) {
  // Both limits are stored in eight bits, so they must stay within 0 to 255.
  j.lim_antes = static_cast<uint8_t>(antes);
  j.lim_depois = static_cast<uint8_t>(depois);
  j.tec_fim = kFim;
  // The same format function serves number, double and text modes here. Callers of this helper
  // therefore check digitado, the counters and the end key, and not the text shown.
  j.formata = Vformint;
  // Empties the initial text, so that one set by an earlier call is not drawn again.
  j.inicial[0] = '\0';
  teclas(std::move(ks));
  return FIELDINPUT_manip_info(&j, modo);
}

// Each row drives one edit from its script and then checks the typed text, the end key and the
// number of keys read, which shows whether a key was swallowed or never asked for.
TEST_F(EditorTest, EdgeCases) {
  struct Case {
    const char* name;
    std::function<void()> run;
    std::string digitado;
    int tecfim;
    std::size_t lidas;  // keys read, stop codes included
  };
  int32_t r = 0;
  const Case cases[] = {
      {"a fourth digit is swallowed",
       [&] {
         // The 4 is read but dropped, and the edit goes on to Enter, hence five reads.
         teclas({'1', '2', '3', '4', kEnter});
         r = Vint(0, "", 3, kFim);
       },
       "123", kEnter, 5},
      {"mode 71 ends after the third digit",
       [&] {
         // 71 is 7 plus 64, the bit that makes an edit end when it is full. The 4 stays unread,
         // and the end key is reported as 255 because no key ended the edit.
         edita(jan(), 71, 3, 0, {'1', '2', '3', '4'});
       },
       "123", 255, 3},
      {"1, point, 5 in a double",
       [&] {
         // The typed text always holds '.' as its point, whatever separator the format shows.
         teclas({'1', kPonto, '5', kEnter});
         _Vdoub(0, "", 2, 2, kFim);
       },
       "1.5", kEnter, 4},
      {"a second point is ignored",
       [&] {
         teclas({'1', kPonto, kPonto, '5', kEnter});
         _Vdoub(0, "", 2, 2, kFim);
       },
       "1.5", kEnter, 5},
      {"the sign makes 12 -12",
       [&] {
         // The sign key puts '-' in front of what is already typed, so it can be pressed after the
         // digits.
         teclas({'1', '2', kSinal, kEnter});
         Vint(0, "", 5, kFim);
       },
       "-12", kEnter, 4},
      {"pressed again, 12",
       [&] {
         teclas({'1', '2', kSinal, kSinal, kEnter});
         Vint(0, "", 5, kFim);
       },
       "12", kEnter, 5},
      {"no sign in a text",
       [&] {
         teclas({'1', '2', kSinal, kEnter});
         Vchar(0, "", 5, kFim);
       },
       "12", kEnter, 4},
      {"000 with room for two",
       [&] {
         // One key press adds as many zeros as still fit, and is not refused as a whole.
         teclas({kZero3, kEnter});
         Vint(0, "", 2, kFim);
       },
       "00", kEnter, 2},
      {"769 ends at once",
       [&] {
         teclas({kPara, '1'});
         Vint(0, "", 3, kFim);
       },
       "", 255, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    teclas({});
    c.run();
    EXPECT_EQ(std::string(jan().digitado), c.digitado);
    EXPECT_EQ(jan().tecfim, c.tecfim);
    // The end key is reported both in the window and in the library's global result, and the two
    // must agree.
    EXPECT_EQ(*FIELDINPUT_aponta_tecfim(), c.tecfim);
    EXPECT_EQ(g_lidas, c.lidas);
  }
  // For 1.5 the counters hold one integer digit, one decimal and two digits in all; the point is
  // not counted.
  teclas({'1', kPonto, '5', kEnter});
  _Vdoub(0, "", 2, 2, kFim);
  EXPECT_EQ(*FIELDINPUT_aponta_nantes(), 1);
  EXPECT_EQ(*FIELDINPUT_aponta_ndepois(), 1);
  EXPECT_EQ(*FIELDINPUT_aponta_ndigit(), 2);
  EXPECT_EQ(*FIELDINPUT_aponta_tecinic(), '1');
  teclas({'1', '2', '3', '4', kEnter});
  EXPECT_EQ(Vint(0, "", 3, kFim), 123);
}

TEST_F(EditorTest, PromptAndValueInAWindowOfEight) {
  _Vjanela(0, 40, 8);
  teclas({'2', '5', kEnter});
  EXPECT_EQ(Vint(0, "Qtd", 5, kFim), 25);
  EXPECT_EQ(ultimo(), "Qtd   25");
  // Cells go to position + s, then (-1, 0).
  ASSERT_GE(g_chamadas.size(), 9u);
  // The last redraw is the final nine calls: eight cells and the closing one.
  const auto n = g_chamadas.size();
  for (int s = 0; s < 8; ++s) EXPECT_EQ(g_chamadas[n - 9 + s].pos, 40 + s);
  EXPECT_EQ(g_chamadas[n - 1].pos, -1);
  EXPECT_EQ(g_chamadas[n - 1].ch, 0);
  // Redraws: the initial (empty) text, then each digit.
  const std::vector<std::string> esperado{"Qtd     ", "Qtd    2", "Qtd   25"};
  // Enter ends the edit without a redraw, so three keys give three redraws with the initial one.
  EXPECT_EQ(redesenhos(), esperado);
}

TEST_F(EditorTest, EndAndStopCodes) {
  struct Case {
    int code;
    bool ends;  // else stops
    int tecfim;
  };
  // The high byte decides first. 1 ends with the low byte as end key, so 256 + '7' is not typed as
  // a 7. 3 stops even when the low byte is Enter or 255. With the other values used here the low
  // byte is taken like a plain key: 0x200 + 13 ends as Enter, and 0x7FF as 255.
  const Case cases[] = {
      {256, true, 0},         {256 + '7', true, '7'},       {511, true, 255},
      {kEnter, true, kEnter}, {kEsc, true, kEsc},           {255, true, 255},
      {0x2FF, true, 255},     {0x7FF, true, 255},           {0x200 + kEnter, true, kEnter},
      {769, false, 255},      {0x300 + kEnter, false, 255}, {0x3FF, false, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // A digit on each side of the code: the 4 must survive it, and the 5 must never be read.
    teclas({'4', c.code, '5', kEnter});
    Vint(0, "", 5, kFim);
    if (c.ends) {
      EXPECT_EQ(jan().tecfim, c.tecfim);
      // The end key alone cannot tell the code 255 from a stop, as both report 255. This bit is
      // what separates them.
      EXPECT_TRUE(jan().modo & FIELDINPUT_M_FIM);
      EXPECT_EQ(g_lidas, 2u);
    } else {
      EXPECT_EQ(jan().tecfim, 255);
      EXPECT_FALSE(jan().modo & FIELDINPUT_M_FIM);
      EXPECT_EQ(g_lidas, 2u);
    }
    EXPECT_STREQ(jan().digitado, "4");
  }
  // An end key alone is also the first key.
  teclas({kEsc});
  Vint(0, "", 5, kFim);
  EXPECT_EQ(*FIELDINPUT_aponta_tecinic(), kEsc);
  EXPECT_EQ(*FIELDINPUT_aponta_tecfim(), kEsc);
  // Without a reader the edit stops at once, the results set.
  VVentra(0, 0, nullptr);
  // The previous edit left Esc in both results, so the 255 below shows that they are written even
  // when no key can be read.
  EXPECT_EQ(Vint(0, "", 5, kFim), 0);
  EXPECT_EQ(*FIELDINPUT_aponta_tecfim(), 255);
  EXPECT_EQ(*FIELDINPUT_aponta_tecinic(), 255);
}

TEST_F(EditorTest, SpecialKeys) {
  struct Case {
    const char* name;
    int32_t modo;
    int antes, depois;
    std::vector<int> ks;
    std::string digitado;
    int nantes, ndepois;
  };
  // 263 is 7 plus 256, which allows the point; 279 adds 16, which makes the field a text.
  const int32_t num = 7, dub = 263, txt = 279;
  // The counters follow the kind of character removed or added. Backspace over a decimal lowers
  // ndepois and keeps the point, so the next digit is a decimal again; over the point itself, the
  // next digit is an integer digit. The sign counts in neither, so "-12" has nantes 2. In a text
  // every character counts in nantes, the point included: "1..2" gives 4.
  const Case cases[] = {
      {"clear", num, 5, 0, {'1', '2', kLimpa, '3', kEnter}, "3", 1, 0},
      {"backspace", num, 5, 0, {'1', '2', kApaga, '3', kEnter}, "13", 2, 0},
      {"backspace over a decimal", dub, 3, 2, {'1', kPonto, '5', kApaga, '6', kEnter}, "1.6", 1, 1},
      {"backspace over the point clears bit 9",
       dub,
       3,
       2,
       {'1', kPonto, kApaga, '2', kEnter},
       "12",
       2,
       0},
      {"backspace over the sign", num, 5, 0, {kSinal, kApaga, '2', kEnter}, "2", 1, 0},
      {"backspace on nothing", num, 5, 0, {kApaga, '2', kEnter}, "2", 1, 0},
      {"00 with room", num, 5, 0, {'1', kZero2, kEnter}, "100", 3, 0},
      {"00 with room for one", num, 2, 0, {'1', kZero2, kEnter}, "10", 2, 0},
      {"00 without room", num, 1, 0, {'1', kZero2, kEnter}, "1", 1, 0},
      {"000 with room", num, 5, 0, {'1', kZero3, kEnter}, "1000", 4, 0},
      {"000 after the point", dub, 3, 2, {'1', kPonto, kZero3, kEnter}, "1.00", 1, 2},
      {"point once in a number", dub, 3, 2, {'1', kPonto, '2', kPonto, '3', kEnter}, "1.23", 1, 2},
      {"point without bit 8", num, 5, 0, {'1', kPonto, '2', kEnter}, "12", 2, 0},
      {"point in a text is a character",
       txt,
       5,
       0,
       {'1', kPonto, kPonto, '2', kEnter},
       "1..2",
       4,
       0},
      {"point in a full text", txt, 2, 0, {'1', '2', kPonto, kEnter}, "12", 2, 0},
      {"sign toggles", num, 5, 0, {'1', kSinal, '2', kSinal, kSinal, kEnter}, "-12", 2, 0},
      {"sign in a text does nothing", txt, 5, 0, {'a', kSinal, kEnter}, "a", 1, 0},
      {"keys 5 to 7 are ignored",
       num,
       5,
       0,
       {'1', esp(5), esp(6), esp(7), '2', kEnter},
       "12",
       2,
       0},
      {"digits after the point count as decimals",
       dub,
       3,
       2,
       {'1', '2', kPonto, '3', '4', '5', kEnter},
       "12.34",
       2,
       2},
      {"integer digits stop at the limit",
       dub,
       2,
       2,
       {'1', '2', '3', kPonto, '4', kEnter},
       "12.4",
       2,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // These modes all contain the bits of 7, the reset among them, so no typed text or counter
    // passes from one row to the next.
    edita(jan(), c.modo, c.antes, c.depois, c.ks);
    EXPECT_EQ(std::string(jan().digitado), c.digitado);
    EXPECT_EQ(jan().nantes, c.nantes);
    EXPECT_EQ(jan().ndepois, c.ndepois);
    EXPECT_EQ(jan().tecfim, kEnter);
  }
}

TEST_F(EditorTest, FirstKeyOfSpecialKeys) {
  struct Case {
    std::vector<int> ks;
    int32_t modo;
    int tecinic;
  };
  // A key becomes the first key only when the edit accepts it. Zeros, a permitted point and the
  // sign of a number do. Backspace on nothing, clear, the scroll, a point in an integer, a sign in
  // a text and a letter in a number do not, so the Enter after them is recorded instead.
  const Case cases[] = {
      {{kZero2, kEnter}, 263, kZero2},  {{kZero3, kEnter}, 7, kZero3},
      {{kPonto, kEnter}, 263, kPonto},  {{kSinal, kEnter}, 7, kSinal},
      {{kApaga, kEnter}, 7, kEnter},    {{kLimpa, kEnter}, 7, kEnter},
      {{kRolaMais, kEnter}, 7, kEnter}, {{kPonto, kEnter}, 7, kEnter},
      {{kSinal, kEnter}, 279, kEnter},  {{'x', kEnter}, 279, 'x'},
      {{'x', kEnter}, 7, kEnter},
  };
  for (const Case& c : cases) {
    edita(jan(), c.modo, 5, 2, c.ks);
    EXPECT_EQ(*FIELDINPUT_aponta_tecinic(), c.tecinic) << c.ks[0] << " mode " << c.modo;
  }
  // Clear forgets the first key.
  edita(jan(), 7, 5, 0, {'1', kLimpa, kEnter});
  // The 1 had been recorded, but clear put the edit back to its start, and Enter is the next key
  // to count.
  EXPECT_EQ(*FIELDINPUT_aponta_tecinic(), kEnter);
}

// Typing replaces the initial text on display, and clear brings it back. It never becomes part of
// the typed text.
TEST_F(EditorTest, ClearShowsTheInitialText) {
  teclas({'9', kLimpa, kEnter});
  _Vintc(0, "", "77", 5, kFim);
  const std::vector<std::string> r = redesenhos();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0], "          77");
  EXPECT_EQ(r[1], "           9");
  EXPECT_EQ(r[2], "          77");
  // Although 77 is on display when Enter comes, nothing was typed.
  EXPECT_STREQ(jan().digitado, "");
}

TEST_F(EditorTest, HexadecimalDigitsAndCharacterKeys) {
  // The digit table of the fixture has 16 entries; the last six take part only with this bit.
  edita(jan(), 7 | FIELDINPUT_M_HEXA, 6, 0, {'1', 'A', 'F', '9', kEnter});
  EXPECT_STREQ(jan().digitado, "1AF9");
  // Without bit 5 only ten digit keys: A to F are nothing in a number.
  edita(jan(), 7, 6, 0, {'1', 'A', 'F', '9', kEnter});
  EXPECT_STREQ(jan().digitado, "19");
  // Character keys count only in text fields; there A is a character.
  edita(jan(), 7, 6, 0, {'x', ' ', '~', '3', kEnter});
  EXPECT_STREQ(jan().digitado, "3");
  edita(jan(), 279, 6, 0, {'x', ' ', '~', '3', 'A', kEnter});
  EXPECT_STREQ(jan().digitado, "x ~3A");
  EXPECT_EQ(jan().nantes, 5);
  // The limit of a text counts every character.
  edita(jan(), 279, 3, 0, {'a', 'b', 'c', 'd', '1', kEnter});
  // The limit is already reached at c, so both the d and the digit after it are dropped.
  EXPECT_STREQ(jan().digitado, "abc");
  // Keys no table knows are ignored.
  edita(jan(), 279, 6, 0, {200, 7, 'q', kEnter});
  EXPECT_STREQ(jan().digitado, "q");
}

// Each script holds one key more than the edit should need, so the count of reads shows the exact
// key at which it ended.
TEST_F(EditorTest, EndingByItself) {
  struct Case {
    const char* name;
    int32_t modo;
    int antes, depois;
    std::vector<int> ks;
    std::string digitado;
    std::size_t lidas;
  };
  const int32_t bit6 = FIELDINPUT_M_AUTOFIM;
  // A number that allows a point ends when its decimals are full. A full integer part does not end
  // it, since a point may still follow: with limits 2 and 1, the 3 is dropped, the point is taken
  // and the 4 ends the edit, five reads in all. Without a point the integer limit ends it, and one
  // press of 000 can fill that.
  const Case cases[] = {
      {"text", 279 | bit6, 3, 0, {'a', 'b', 'c', 'd'}, "abc", 3},
      {"text through the point key", 279 | bit6, 2, 0, {'a', kPonto, 'd'}, "a.", 2},
      {"number with a point", 263 | bit6, 3, 2, {'1', '2', kPonto, '3', '4', '5'}, "12.34", 5},
      {"number with a point, integer part full",
       263 | bit6,
       2,
       1,
       {'1', '2', '3', kPonto, '4', '5'},
       "12.4",
       5},
      {"number without a point", 7 | bit6, 3, 0, {'1', '2', '3', '4'}, "123", 3},
      {"through 000", 7 | bit6, 2, 0, {kZero3, '1'}, "00", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    edita(jan(), c.modo, c.antes, c.depois, c.ks);
    EXPECT_EQ(std::string(jan().digitado), c.digitado);
    EXPECT_EQ(g_lidas, c.lidas);
    EXPECT_EQ(jan().tecfim, 255);
    // Together with the 255 above, this tells an edit that filled up from one that was stopped.
    EXPECT_TRUE(jan().modo & FIELDINPUT_M_FIM);
  }
}

TEST_F(EditorTest, HiddenFields) {
  _Vjanela(0, 0, 8);
  teclas({'1', '2', '3', kEnter});
  Vintsg(0, "Pin", 5, kFim);
  EXPECT_EQ(ultimo(), "Pin  ***");
  // Only the display is masked; the typed text keeps the real digits.
  EXPECT_STREQ(jan().digitado, "123");
  formato_.car_oculto = '#';
  teclas({'1', '2', kEnter});
  Vcharsg(0, "Pin", 5, kFim);
  EXPECT_EQ(ultimo(), "Pin   ##");
  // A hide character of 32 or below shows nothing, not even the blank.
  for (char h : {' ', '\0', '\x1f'}) {
    // 32, 0 and 31. The redraws stay the same at every key, so not even the number of typed
    // characters shows.
    formato_.car_oculto = h;
    teclas({'1', '2', kEnter});
    // The check below goes over every redraw recorded, so those of the earlier fields must go
    // first.
    g_chamadas.clear();
    Vintsg(0, "Pin", 5, kFim);
    for (const std::string& r : redesenhos()) EXPECT_EQ(r, "Pin     ");
    EXPECT_STREQ(jan().digitado, "12");
  }
  // Latin-1 hide characters reach the display as 0-255.
  formato_.car_oculto = '\xb7';
  teclas({'1', kEnter});
  g_chamadas.clear();
  Vintsg(0, "", 5, kFim);
  // The last call closes the redraw, so the last cell is the one before it. A signed char passed
  // on directly would arrive as -73 and not as 183.
  EXPECT_EQ(g_chamadas[g_chamadas.size() - 2].ch, 0xb7);
}

TEST_F(EditorTest, LongValuesAndTheScroll) {
  _Vjanela(0, 0, 4);
  // There is no Enter: the stop code after the scroll key interrupts the edit, which is then taken
  // up again below.
  teclas({'1', '2', '3', '4', '5', '6', kRolaMais});
  Vint(0, "", 9, kFim);
  const std::vector<std::string> r = redesenhos();
  // One redraw for the initial text, six for the digits and one for the scroll. The window shows
  // the last four characters until the scroll moves it one towards the start.
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(r[6], "3456");
  EXPECT_EQ(r[7], "2345");
  EXPECT_EQ(jan().rolagem, 1);
  // The scroll stays until the next reset.
  teclas({kRolaMenos, kRolaMenos, kRolaMenos});
  // Without FIELDINPUT_M_INICIA the typed text and the scroll are kept, so three steps take the
  // scroll from 1 to -2.
  FIELDINPUT_manip_info(&jan(), 7 & ~FIELDINPUT_M_INICIA);
  auto r2 = redesenhos();
  // Counted from the end, because the recorded calls still include those of the first part.
  EXPECT_EQ(r2[r2.size() - 3], "3456");
  EXPECT_EQ(r2[r2.size() - 2], "456 ");
  EXPECT_EQ(r2[r2.size() - 1], "56  ");
  EXPECT_EQ(jan().rolagem, -2);
  // Far to one side only the prompt or blanks remain.
  _Vjanela(0, 0, 6);
  teclas({'1', '2', kRolaMais, kRolaMais, kRolaMais, kRolaMais, kRolaMais, kRolaMais, kRolaMais,
          kEnter});
  Vint(0, "ab", 5, kFim);
  // Seven steps move the two digits out of the window, while the prompt does not scroll.
  EXPECT_EQ(ultimo(), "ab    ");
  // At most 70 characters of the shown text are taken: a long text field
  // of 41 characters shows a blank and its 41 characters.
  _Vjanela(0, 0, 50);
  std::vector<int> ks;
  // Of these 45 characters the first four are dropped, as the typed text holds 41.
  for (int i = 0; i < 45; ++i) ks.push_back('a' + i % 26);
  ks.push_back(kEnter);
  teclas(ks);
  Vchar(0, "", 60, kFim);
  EXPECT_EQ(ultimo(), std::string(8, ' ') + " " + std::string(jan().digitado));
}

TEST_F(EditorTest, TheFortySecondCharacterDropsTheFirst) {
  std::vector<int> ks;
  std::string esperado;
  for (int i = 0; i < 41; ++i) ks.push_back('A' + i % 26);
  ks.push_back('z');
  ks.push_back(kEnter);
  // Starts at 1 because the A typed first is the character that is lost.
  for (int i = 1; i < 41; ++i) esperado += static_cast<char>('A' + i % 26);
  esperado += 'z';
  teclas(ks);
  Vchar(0, "", 60, kFim);
  EXPECT_EQ(std::string(jan().digitado), esperado);
  EXPECT_EQ(std::strlen(jan().digitado), 41u);
  // nantes counts the accepted characters, also those since dropped, so it can exceed the length
  // of digitado and must not be used as an index into it.
  EXPECT_EQ(jan().nantes, 42);
  // The sign has no room beside 41 characters; it is ignored.
  ks.assign(41, '1');
  ks.push_back(kSinal);
  ks.push_back(kEnter);
  teclas(ks);
  Vint(0, "", 60, kFim);
  EXPECT_EQ(std::string(jan().digitado), std::string(41, '1'));
}

TEST_F(EditorTest, WindowsOfTheBuiltInTable) {
  // Back to the library's own table of 6.
  VJANELA** jan_ptr = FIELDINPUT_aponta_JAN();
  int32_t* max = FIELDINPUT_aponta_maxjan();
  // Called by hand to put the library's table back in use; the SetUp at the end pairs with the
  // TearDown that the framework runs after the body.
  TearDown();
  VJANELA* propria = *jan_ptr;
  ASSERT_EQ(*max, 6);
  // The calls below write to a table shared by the whole process, so its six windows are saved
  // here and put back at the end.
  const VJANELA antes[6] = {propria[0], propria[1], propria[2], propria[3], propria[4], propria[5]};
  _Vjanela(7, 123, 9);
  // 7 mod 6 is 1. Negative numbers wrap upwards: -1 and -7 both reach window 5.
  EXPECT_EQ(propria[1].posicao, 123);
  EXPECT_EQ(propria[1].largura, 9);
  _Vjanela(-1, 55, 3);
  EXPECT_EQ(propria[5].posicao, 55);
  _Vjanela(-7, 66, 3);
  EXPECT_EQ(propria[5].posicao, 66);
  // The C++ remainder is -2 here, and adding 6 gives window 4.
  _Vjanela(INT32_MIN, 77, 3);  // -2147483648 mod 6 = 4
  EXPECT_EQ(propria[4].posicao, 77);
  // A null or empty table is refused; the table in use stays.
  VVjump(nullptr, 4);
  EXPECT_EQ(*jan_ptr, propria);
  // A size below 1 is refused before anything is stored, so neither the pointer nor the size
  // changes.
  VVjump(tabela_, 0);
  VVjump(tabela_, -3);
  EXPECT_EQ(*jan_ptr, propria);
  EXPECT_EQ(*max, 6);
  _Vjanela(13, 88, 2);
  EXPECT_EQ(propria[1].posicao, 88);
  for (int i = 0; i < 6; ++i) propria[i] = antes[i];
  SetUp();
}

TEST_F(EditorTest, ReaderAndDisplaySettings) {
  // Ventra with code 0 changes nothing; VVentra with code 0 installs.
  Ventra(0, nullptr);
  // Every window still has the reader that SetUp installed, and not the null passed with code 0.
  for (int w = 0; w < kJanelas; ++w) EXPECT_EQ(jan(w).le_tecla, le_tecla);
  Ventra(4, le_tecla);
  // Code 4 installs _peg_tec and disregards the reader passed with it.
  for (int w = 0; w < kJanelas; ++w) EXPECT_EQ(jan(w).le_tecla, _peg_tec);
  // The same value as the script's stop code, which is why an edit using this reader ends at its
  // first read.
  EXPECT_EQ(_peg_tec(), 769);
  VVentra(1, 0, le_tecla);
  EXPECT_EQ(jan(1).le_tecla, le_tecla);
  VVentra(5, 4, le_tecla);  // window 5 is window 1 here
  EXPECT_EQ(jan(1).le_tecla, _peg_tec);
  Ventra(2, le_tecla);
  for (int w = 0; w < kJanelas; ++w) EXPECT_EQ(jan(w).le_tecla, le_tecla);
  // _peg_tec ends every edit at once.
  VVentra(0, 4, nullptr);
  teclas({'1'});
  Vint(0, "", 3, kFim);
  EXPECT_EQ(*FIELDINPUT_aponta_tecfim(), 255);
  // The script was not touched, so the 255 came from _peg_tec.
  EXPECT_EQ(g_lidas, 0u);
  // Display flags: Vsaida only with code 1.
  Vsaida(0, 0);
  // With a first argument of 0 the flags stay as they were.
  EXPECT_EQ(jan(2).saida, FIELDINPUT_SAIDA_MOSTRA);
  Vsaida(1, 0);
  for (int w = 0; w < kJanelas; ++w) EXPECT_EQ(jan(w).saida, 0);
  g_chamadas.clear();
  // Window 0 still has _peg_tec from the step above and needs a real reader again. The edit must
  // then work with the display off: the value comes back and no cell is sent.
  VVentra(0, 1, le_tecla);
  teclas({'1', kEnter});
  EXPECT_EQ(Vint(0, "", 3, kFim), 1);
  EXPECT_TRUE(g_chamadas.empty());
  _VVsaida(2, FIELDINPUT_SAIDA_MOSTRA | 1, mostra);
  EXPECT_EQ(jan(2).saida, FIELDINPUT_SAIDA_MOSTRA | 1);
  EXPECT_EQ(jan(2).mostra, mostra);
  // Key tables per window and for all.
  static const unsigned char outros[10] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
  VVnumer(2, outros);
  // The window keeps the address it was given, so a key table must stay alive for as long as a
  // window uses it.
  EXPECT_EQ(jan(2).tec_numer, outros);
  EXPECT_EQ(jan(1).tec_numer, kDigitos);
  VValfa(3, outros);
  VVespec(3, outros);
  EXPECT_EQ(jan(3).tec_alfa, outros);
  EXPECT_EQ(jan(3).tec_espec, outros);
  Vnumer(outros);
  Valfa(nullptr);
  Vespec(nullptr);
  for (int w = 0; w < kJanelas; ++w) {
    EXPECT_EQ(jan(w).tec_numer, outros);
    EXPECT_EQ(jan(w).tec_alfa, nullptr);
    EXPECT_EQ(jan(w).tec_espec, nullptr);
  }
  // Null tables accept nothing.
  Vsaida(1, FIELDINPUT_SAIDA_MOSTRA);
  teclas({'b', 'c', 'x', kPonto, kEnter});
  // A digit key is worth its position in the table: b is entry 1 and c is entry 2. The x and the
  // point key find no table and are ignored.
  EXPECT_STREQ(Vchar(0, "", 5, kFim), "12");
  EXPECT_EQ(*FIELDINPUT_aponta_dispfieldinput(), 0);
}

TEST_F(EditorTest, NoTableNoWindow) {
  *FIELDINPUT_aponta_maxjan() = 0;
  // A key is ready, so the count of 0 below proves that the calls return before reading.
  teclas({'1', kEnter});
  EXPECT_EQ(Vint(0, "", 3, kFim), 0);
  // Without a window the text calls still return an empty string and not null, so a caller can
  // read the result.
  EXPECT_STREQ(Vchar(3, "", 3, kFim), "");
  EXPECT_EQ(g_lidas, 0u);
  // These have no result to check. They are here because taking a window number modulo a size of 0
  // would divide by zero.
  _Vjanela(1, 5, 5);
  Vnumer(nullptr);
  char buf[4] = "abc";
  EXPECT_EQ(Valteratexto(0, "xy", buf, 3, 1, 2, 3, 4, 5, 6, 7), 0);
  *FIELDINPUT_aponta_maxjan() = kJanelas;
  *FIELDINPUT_aponta_JAN() = nullptr;
  // Now the size is valid and the table is null, the other way to have no window.
  EXPECT_EQ(Vmsg(2, "x"), 0);
  EXPECT_EQ(FIELDINPUT_manip_info(nullptr, 7), 0);
}

// Text alteration on a numeric keypad: k0..k6 are 200..206.
class AlteraTest : public EditorTest {
 protected:
  // Runs one alteration of window 0 over buf_ with capacity c. The buffer takes c characters and a
  // NUL, so c must stay below its size of 16.
  int altera(const char* inicial, int32_t c, std::vector<int> ks) {
    teclas(std::move(ks));
    return Valteratexto(0, inicial, buf_, c, 200, 201, 202, 203, 204, 205, 206);
  }
  char buf_[16];
};

TEST_F(AlteraTest, ControlKeys) {
  // An end key that is none of k0-k6: bits 8-15 equal to 1 always end.
  constexpr int kFora = 0x100 + kEnter;
  constexpr int k0 = 200, k1 = 201, k2 = 202, k5 = 205, k6 = 206;
  struct Case {
    const char* name;
    const char* inicial;
    int32_t c;
    std::vector<int> ks;
    std::string buffer;
    std::size_t lidas;
  };
  // Typed digits form a decimal code, and k0 writes that character and advances: 66 gives B, 67
  // gives C. At the last position the cursor stays, so writing C, D, E, F with capacity 3 leaves
  // "CDF", F having replaced E. k2 reloads the text but keeps the cursor, so the D lands on the
  // second character. A stop code keeps what was written, whereas k1 restores the text first.
  const Case cases[] = {
      {"padded and kept", "AB", 5, {kFora}, "AB   ", 1},
      {"cut to c", "ABCDEFG", 3, {kFora}, "ABC", 1},
      {"null initial", nullptr, 2, {kFora}, "  ", 1},
      {"k0 writes 66 at the cursor", "AB", 4, {'6', '6', k0, '6', '7', k0, kFora}, "BC  ", 7},
      {"32 and 95 are written", "AB", 4, {'3', '2', k0, '9', '5', k0, kFora}, " _  ", 7},
      {"31 and 96 are ignored",
       "AB",
       4,
       {'3', '1', k0, '9', '6', k0, '6', '7', k0, kFora},
       "CB  ",
       10},
      {"the cursor stops at c - 1",
       "AB",
       3,
       {k5, k5, k5, k5, '6', '7', k0, '6', '8', k0, kFora},
       "ABD",
       11},
      {"the cursor stops at 0", "AB", 3, {k6, k6, '6', '7', k0, kFora}, "CB ", 6},
      {"k0 advances the cursor",
       "AB",
       3,
       {'6', '7', k0, '6', '8', k0, '6', '9', k0, '7', '0', k0, kFora},
       "CDF",
       13},
      {"k2 reloads", "AB", 3, {'6', '7', k0, k2, '6', '8', k0, kFora}, "AD ", 8},
      {"k1 reloads and ends", "AB", 3, {'6', '7', k0, k1, '6', '8', k0}, "AB ", 4},
      {"a stop code ends", "AB", 3, {'6', '7', k0}, "CB ", 4},
      {"capacity 1", "AB", 1, {k5, '6', '7', k0, kFora}, "C", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fill that no case writes, so bytes left alone can be recognised.
    std::memset(buf_, 'x', sizeof buf_);
    EXPECT_EQ(altera(c.inicial, c.c, c.ks), 0);
    EXPECT_EQ(std::string(buf_), c.buffer);
    EXPECT_EQ(g_lidas, c.lidas);
    // The byte at c is the NUL; the one after it must be untouched.
    EXPECT_EQ(buf_[c.c + 1], 'x');
  }
}

TEST_F(AlteraTest, ShownStartAndCursorMarker) {
  constexpr int k3 = 203, k4 = 204, k5 = 205;
  _Vjanela(0, 0, 8);
  jan().prompt = "antes";
  // Nine keys, of which Enter causes no redraw: with the initial one that makes nine redraws.
  altera("ABCD", 4, {k5, k3, k3, k3, k3, k3, k3, k4, kEnter});
  const std::vector<std::string> r = redesenhos();
  ASSERT_EQ(r.size(), 9u);
  // The marker replaces the character under the cursor. The literal is split because B, C and D
  // are hexadecimal digits and would otherwise be read as part of the \xfe escape.
  EXPECT_EQ(r[0],
            "\xfe"
            "BCD    ");  // the cursor on A
  EXPECT_EQ(r[1],
            "A\xfe"
            "CD    ");
  EXPECT_EQ(r[2],
            "\xfe"
            "CD     ");  // shown from 1
  // The shown part now starts at 2 and the cursor is at 1, so the marker is out of sight.
  EXPECT_EQ(r[3], "CD      ");
  EXPECT_EQ(r[4], "D       ");
  EXPECT_EQ(r[5], "        ");  // shown start c: nothing left
  EXPECT_EQ(r[6], "        ");  // not past c
  EXPECT_EQ(r[7], "        ");
  EXPECT_EQ(r[8], "D       ");
  // The marker exists on the display only, and moving the cursor or the shown part changes nothing
  // in the buffer.
  EXPECT_EQ(std::string(buf_), "ABCD");
  // The typed code stands at the right of the window.
  teclas({'6', '5', kEnter});
  g_chamadas.clear();
  Valteratexto(0, "xy", buf_, 2, 200, 201, 202, 203, 204, 205, 206);
  // Index 2 is the redraw after the second digit. The code 65 is on display but not written, since
  // k0 was not pressed.
  EXPECT_EQ(redesenhos()[2], "\xfey    65");
  // The window keeps its own prompt afterwards.
  EXPECT_STREQ(jan().prompt, "antes");
  // k4 never goes below 0.
  altera("ABCD", 4, {k4, k4, kEnter});
  EXPECT_EQ(ultimo(),
            "\xfe"
            "BCD    ");
}

TEST_F(AlteraTest, CapacityBelowOneTouchesNothing) {
  // Five bytes, so the NUL is copied too and the comparison below reads a complete string.
  std::memcpy(buf_, "keep", 5);
  teclas({'6', '6', 200});
  EXPECT_EQ(Valteratexto(0, "AB", buf_, 0, 200, 201, 202, 203, 204, 205, 206), 0);
  EXPECT_EQ(Valteratexto(0, "AB", buf_, -5, 200, 201, 202, 203, 204, 205, 206), 0);
  EXPECT_EQ(Valteratexto(0, "AB", nullptr, 3, 200, 201, 202, 203, 204, 205, 206), 0);
  EXPECT_STREQ(buf_, "keep");
  // The refusal comes before the first read and the first redraw.
  EXPECT_EQ(g_lidas, 0u);
  EXPECT_TRUE(g_chamadas.empty());
}

// A host key reader that throws something that is no std::exception: the
// entry answers 0, as when it fails, and the window stays usable.
struct HostAbort {};
// How many keys the reader still hands out before it throws.
int g_keys_before_abort = 0;
int VR_STDCALL reader_that_throws(void) {
  // The test comes before the decrement: with 2 it returns '4' twice and throws on the third read.
  if (g_keys_before_abort-- > 0) return '4';
  throw HostAbort{};
}

TEST_F(EditorTest, AKeyReaderThatThrows) {
  g_keys_before_abort = 2;
  VVentra(0, 1, reader_that_throws);
  // The two digits already typed are not returned as 44.
  EXPECT_EQ(Vint(0, "", 5, kFim), 0);
  // The throwing reader is still installed in the window, so it has to be replaced before the next
  // edit.
  VVentra(0, 1, le_tecla);
  teclas({'4', '2', kEnter});
  // The result is 42 and not 4442, so the new edit started from an empty text.
  EXPECT_EQ(Vint(0, "", 5, kFim), 42);
}

}  // namespace
