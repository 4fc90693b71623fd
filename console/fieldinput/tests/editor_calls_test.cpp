// The entry and display calls: for each, the mode word it passes, where
// prompt, initial text, limits, end keys and format function land in the
// context, and its result; and the initial-text helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "editor_support.hpp"
#include "vorn/fieldinput.h"

namespace {

using namespace edtest;

// Wraps the typed text in angle brackets, so a value shown through this function cannot be
// confused with one shown by the library's own format functions. It writes two characters more
// than s plus the NUL, which d must have room for.
char* VR_STDCALL entre_sinais(char* d, const char* s) {
  std::strcpy(d, "<");
  std::strcat(d, s);
  std::strcat(d, ">");
  return d;
}

// A second end-key table, closed by 255 like kFim. It is planted before each call, so the address
// left in tec_fim tells whether the call replaced the table or kept it.
const unsigned char kOutroFim[] = {kEsc, 255};

// Every row is one call run on the same window. The loop plants known values in the context, runs
// the call on two digits, then compares each field with either the row's value or the planted one.
TEST_F(EditorTest, EveryCallSetsItsFieldsAndMode) {
  // The table has 4 windows and 5 mod 4 is 1, so each row also goes through the wrap of the window
  // number.
  constexpr int W = 5;  // window 1 of this table
  const char* const kPrompt = "Valor";
  // Planted as the prompt beforehand. The rows that expect it back are those whose mode is even:
  // 6, 262, 278 and 2 leave the prompt alone, while 7, 263, 279, 1 and 3 set it.
  const char* const kVelho = "velho";
  const double d = 1234.5;
  // How a row is judged: the number 42 returned, the typed text "42" returned, or a display call
  // that reads no key.
  enum Res { Int42, Text42, Display };
  struct Case {
    const char* name;
    std::function<void()> call;
    int32_t modo;
    const char* prompt;
    const char* inicial;
    int antes, depois;  // -1: left as they were
    bool fim_dado;
    FIELDINPUT_FORMATA formata;  // nullptr: left as it was
    Res res;
  };
  // The lambdas capture these two by reference, and the loop resets them before each call so that
  // a result left by the previous row cannot pass.
  int32_t ri = 0;
  char* rt = nullptr;
  const unsigned char* F = kFim;
  // The modes are sums. 7 serves the integer calls, 263 adds 256 for the doubles, and 279 adds 16
  // more for texts. The hidden variants add 8, giving 15, 271 and 287, and the variants without a
  // prompt drop 1.
  const Case cases[] = {
      {"Vint", [&] { ri = Vint(W, kPrompt, 5, F); }, 7, kPrompt, "", 5, 0, true, Vformint, Int42},
      {"_Vintc", [&] { ri = _Vintc(W, kPrompt, "abc", 5, F); }, 7, kPrompt, "abc", 5, 0, true,
       Vformint, Int42},
      {"_Vintcsl", [&] { ri = _Vintcsl(W, "abc", 5, F); }, 6, kVelho, "abc", 5, 0, true, Vformint,
       Int42},
      {"_Vinti", [&] { ri = _Vinti(W, kPrompt, -17, 5, F); }, 7, kPrompt, "-17", 5, 0, true,
       Vformint, Int42},
      {"_Vintisl", [&] { ri = _Vintisl(W, -17, 5, F); }, 6, kVelho, "-17", 5, 0, true, Vformint,
       Int42},
      {"_Vintd", [&] { ri = _Vintd(W, kPrompt, &d, 2, 5, F); }, 7, kPrompt, "1.234,50", 5, 0, true,
       Vformint, Int42},
      {"_Vintdsl", [&] { ri = _Vintdsl(W, &d, 2, 5, F); }, 6, kVelho, "1.234,50", 5, 0, true,
       Vformint, Int42},
      {"Vintsg", [&] { ri = Vintsg(W, kPrompt, 5, F); }, 15, kPrompt, "", 5, 0, true, Vformint,
       Int42},
      {"Vintsl", [&] { ri = Vintsl(W, 5, F); }, 6, kVelho, "", 5, 0, true, Vformint, Int42},
      {"Vintform", [&] { ri = Vintform(W, kPrompt, 5, F, entre_sinais); }, 7, kPrompt, "", 5, 0,
       true, entre_sinais, Int42},
      {"Vchar", [&] { rt = Vchar(W, kPrompt, 6, F); }, 279, kPrompt, "", 6, 0, true, Vformchar,
       Text42},
      {"_Vcharc", [&] { rt = _Vcharc(W, kPrompt, "abc", 6, F); }, 279, kPrompt, "abc", 6, 0, true,
       Vformchar, Text42},
      {"_Vcharcsl", [&] { rt = _Vcharcsl(W, "abc", 6, F); }, 278, kVelho, "abc", 6, 0, true,
       Vformchar, Text42},
      {"_Vchari", [&] { rt = _Vchari(W, kPrompt, -17, 6, F); }, 279, kPrompt, "-17", 6, 0, true,
       Vformchar, Text42},
      {"_Vcharisl", [&] { rt = _Vcharisl(W, -17, 6, F); }, 278, kVelho, "-17", 6, 0, true,
       Vformchar, Text42},
      {"_Vchard", [&] { rt = _Vchard(W, kPrompt, &d, 2, 6, F); }, 279, kPrompt, "1.234,50", 6, 0,
       true, Vformchar, Text42},
      {"_Vchardsl", [&] { rt = _Vchardsl(W, &d, 2, 6, F); }, 278, kVelho, "1.234,50", 6, 0, true,
       Vformchar, Text42},
      {"Vcharsg", [&] { rt = Vcharsg(W, kPrompt, 6, F); }, 287, kPrompt, "", 6, 0, true, Vformchar,
       Text42},
      {"Vcharsl", [&] { rt = Vcharsl(W, 6, F); }, 278, kVelho, "", 6, 0, true, Vformchar, Text42},
      {"Vcharform", [&] { rt = Vcharform(W, kPrompt, 6, F, entre_sinais); }, 279, kPrompt, "", 6, 0,
       true, entre_sinais, Text42},
      {"_Vdoub", [&] { rt = _Vdoub(W, kPrompt, 4, 3, F); }, 263, kPrompt, "", 4, 3, true, Vformdoub,
       Text42},
      {"_Vdoubc", [&] { rt = _Vdoubc(W, kPrompt, "abc", 4, 3, F); }, 263, kPrompt, "abc", 4, 3,
       true, Vformdoub, Text42},
      {"_Vdoubcsl", [&] { rt = _Vdoubcsl(W, "abc", 4, 3, F); }, 262, kVelho, "abc", 4, 3, true,
       Vformdoub, Text42},
      {"_Vdoubi", [&] { rt = _Vdoubi(W, kPrompt, -17, 4, 3, F); }, 263, kPrompt, "-17", 4, 3, true,
       Vformdoub, Text42},
      {"_Vdoubisl", [&] { rt = _Vdoubisl(W, -17, 4, 3, F); }, 262, kVelho, "-17", 4, 3, true,
       Vformdoub, Text42},
      {"_Vdoubd", [&] { rt = _Vdoubd(W, kPrompt, &d, 2, 4, 3, F); }, 263, kPrompt, "1.234,50", 4, 3,
       true, Vformdoub, Text42},
      {"_Vdoubdsl", [&] { rt = _Vdoubdsl(W, &d, 2, 4, 3, F); }, 262, kVelho, "1.234,50", 4, 3, true,
       Vformdoub, Text42},
      {"_Vdoubsg", [&] { rt = _Vdoubsg(W, kPrompt, 4, 3, F); }, 271, kPrompt, "", 4, 3, true,
       Vformdoub, Text42},
      {"_Vdoubsl", [&] { rt = _Vdoubsl(W, 4, 3, F); }, 262, kVelho, "", 4, 3, true, Vformdoub,
       Text42},
      {"_Vdoubform", [&] { rt = _Vdoubform(W, kPrompt, 4, 3, F, entre_sinais); }, 263, kPrompt, "",
       4, 3, true, entre_sinais, Text42},
      {"Vmsg", [&] { ri = Vmsg(W, kPrompt); }, 1, kPrompt, "lixo", -1, -1, false, nullptr, Display},
      {"_Vmsgc", [&] { ri = _Vmsgc(W, kPrompt, "abc"); }, 3, kPrompt, "abc", -1, -1, false, nullptr,
       Display},
      {"_Vmsgi", [&] { ri = _Vmsgi(W, kPrompt, -17); }, 3, kPrompt, "-17", -1, -1, false, nullptr,
       Display},
      {"_Vmsgd", [&] { ri = _Vmsgd(W, kPrompt, &d, 2); }, 3, kPrompt, "1.234,50", -1, -1, false,
       nullptr, Display},
      {"Vc", [&] { ri = Vc(W, "abc"); }, 2, kVelho, "abc", -1, -1, false, nullptr, Display},
      {"Vi", [&] { ri = Vi(W, -17); }, 2, kVelho, "-17", -1, -1, false, nullptr, Display},
      {"_Vd", [&] { ri = _Vd(W, &d, 2); }, 2, kVelho, "1.234,50", -1, -1, false, nullptr, Display},
  };
  // Ten integer, ten text, ten double and seven display calls; a row lost while editing the table
  // fails here.
  ASSERT_EQ(std::size(cases), 37u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Everything planted from here on differs from what the integer rows set: 99 is no row's
    // limit, and "lixo" is no row's initial text.
    VJANELA& j = jan(1);
    j.prompt = kVelho;
    j.tec_fim = kOutroFim;
    j.formata = Vformchar;
    j.lim_antes = 99;
    j.lim_depois = 99;
    std::strcpy(j.inicial, "lixo");
    // An edit that looks half done, one digit typed and counted. A call that resets the edit
    // empties it, and one that does not leaves the "7".
    std::strcpy(j.digitado, "7");
    j.nantes = 1;
    // No end key follows the digits, so the third read gets the reader's stop code. The edit then
    // finishes without FIELDINPUT_M_FIM, which keeps the mode comparison below exact.
    teclas({'4', '2'});
    ri = -1;
    rt = nullptr;
    c.call();
    if (c.res == Display) {
      EXPECT_EQ(j.modo, c.modo);
      EXPECT_EQ(g_lidas, 0u);
    } else {
      // The first accepted key adds FIELDINPUT_M_TECINIC to the mode that the call passed.
      EXPECT_EQ(j.modo, c.modo | FIELDINPUT_M_TECINIC);
      // Two digits and the stop code.
      EXPECT_EQ(g_lidas, 3u);
      EXPECT_STREQ(j.digitado, "42");
    }
    // This compares addresses, as the context keeps the caller's prompt pointer. The initial text
    // is compared by content, because it is held in the context's own array.
    EXPECT_EQ(j.prompt, c.prompt);
    EXPECT_STREQ(j.inicial, c.inicial);
    EXPECT_EQ(j.lim_antes, c.antes < 0 ? 99 : c.antes);
    EXPECT_EQ(j.lim_depois, c.depois < 0 ? 99 : c.depois);
    EXPECT_EQ(j.tec_fim, c.fim_dado ? kFim : kOutroFim);
    EXPECT_EQ(j.formata, c.formata ? c.formata : Vformchar);
    if (c.res == Int42) {
      EXPECT_EQ(ri, 42);
    } else if (c.res == Text42) {
      // The text calls return the window's own digitado and not a copy, so the next edit on that
      // window overwrites the result.
      EXPECT_EQ(rt, j.digitado);
    } else {
      // Display calls reset the edit, except Vmsg (mode 1).
      EXPECT_STREQ(j.digitado, c.modo == 1 ? "7" : "");
    }
    // Every call drew its window once at least, position 200 on.
    ASSERT_FALSE(g_chamadas.empty());
    // SetUp places window w at 100 * (w + 1), which makes 200 the first cell of window 1.
    EXPECT_EQ(g_chamadas.front().pos, 200);
    g_chamadas.clear();
  }
}

TEST_F(EditorTest, WhatTheCallsShow) {
  _Vjanela(0, 0, 12);
  // A null double gives an empty initial text, so the prompt is followed by blanks up to the width
  // of 12.
  _Vmsgd(0, "Total", nullptr, 2);
  EXPECT_EQ(ultimo(), "Total       ");
  _Vmsgc(0, "Total", "12,5");
  // The prompt stands at the left and the value at the right: 5 + 4 characters leave three blanks
  // between them.
  EXPECT_EQ(ultimo(), "Total   12,5");
  Vmsg(0, "Aguarde");
  // The "12,5" of the previous call is not drawn, since mode 1 shows the prompt alone.
  EXPECT_EQ(ultimo(), "Aguarde     ");
  Vi(0, 42);
  // Mode 2 is the reverse: "Aguarde" is still in the context but is not drawn.
  EXPECT_EQ(ultimo(), "          42");
  // The double family shows the typed text edited by Vformdoub.
  teclas({'1', '2', '3', '4', kPonto, '5', kEnter});
  _Vdoub(0, "R", 5, 2, kFim);
  // The typed text is "1234.5". The thousands point and the comma come from the format, and the
  // single typed decimal is not padded to the limit of two.
  EXPECT_EQ(ultimo(), "R    1.234,5");
  teclas({'7', kEnter});
  Vintform(0, "", 5, kFim, entre_sinais);
  EXPECT_EQ(ultimo(), "         <7>");
  // Vint reads the typed text clamped to the int32 range.
  teclas({'9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9', kEnter});
  // Eleven nines fit the limit of 20 digits but not an int32.
  EXPECT_EQ(Vint(0, "", 20, kFim), std::numeric_limits<int32_t>::max());
  teclas({'9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9', kSinal, kEnter});
  EXPECT_EQ(Vint(0, "", 20, kFim), std::numeric_limits<int32_t>::min());
  teclas({'2', '1', '4', '7', '4', '8', '3', '6', '4', '8', kSinal, kEnter});
  // Here the value is exactly the minimum, so the magnitude 2147483648 must survive although it
  // does not fit a positive int32.
  EXPECT_EQ(Vint(0, "", 20, kFim), std::numeric_limits<int32_t>::min());
  teclas({kEnter});
  // The initial text is only shown. Enter alone returns 0 and not the 55 on display.
  EXPECT_EQ(_Vinti(0, "", 55, 5, kFim), 0);  // nothing typed
}

TEST_F(EditorTest, InitialTexts) {
  VJANELA& j = jan();
  const std::string longo = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJ";  // 46
  EXPECT_EQ(_form_chari(&j, longo.c_str()), j.inicial);
  // The text is cut from the front: 46 - 40 = 6 characters go, and the next line shows that
  // exactly 40 stay whole.
  EXPECT_EQ(std::string(j.inicial), longo.substr(6));
  EXPECT_STREQ(_form_chari(&j, std::string(40, 'x').c_str()), std::string(40, 'x').c_str());
  EXPECT_STREQ(_form_chari(&j, nullptr), "");
  // The minimum has no positive counterpart in 32 bits, so it is the value that a plain negation
  // would get wrong.
  EXPECT_STREQ(_form_inti(&j, std::numeric_limits<int32_t>::min()), "-2147483648");
  EXPECT_STREQ(_form_inti(&j, 0), "0");
  const double v = -1234567.891;
  EXPECT_STREQ(_form_doubi(&j, &v, 2), "-1.234.567,89");
  // With no decimals the value is rounded, .891 upwards, and no decimal separator is left behind.
  EXPECT_STREQ(_form_doubi(&j, &v, 0), "-1.234.568");
  EXPECT_STREQ(_form_doubi(&j, nullptr, 2), "");
  // Long texts keep their last 40 characters and stay inside the context.
  const double big = 1e300;
  // Fills digitado so that a long text running out of inicial into it would show.
  std::memset(j.digitado, 'k', sizeof j.digitado - 1);
  j.digitado[sizeof j.digitado - 1] = '\0';
  _form_doubi(&j, &big, 30);
  EXPECT_EQ(std::strlen(j.inicial), 40u);
  // The 40 characters kept are 9 integer digits, the comma and 30 decimals.
  EXPECT_EQ(j.inicial[9], ',');
  EXPECT_EQ(std::string(j.digitado), std::string(41, 'k'));
  // Decimals are taken as 0 to 30.
  const double um = 1.5;
  EXPECT_STREQ(_form_doubi(&j, &um, -4), "2");
  EXPECT_EQ(std::string(_form_doubi(&j, &um, 99)), "1,5" + std::string(29, '0'));
  // A 40-character currency text in front.
  formato_.mostra_moeda = 1;
  // The format holds just the pointer, so this string has to outlive the calls that read it.
  const std::string moeda(40, '$');
  formato_.moeda = moeda.c_str();
  // 40 + 13 = 53 characters, of which the first 13 are dropped: 27 currency characters and the
  // whole number remain.
  EXPECT_EQ(std::string(_form_doubi(&j, &v, 2)), (moeda + "-1.234.567,89").substr(13));
  formato_.moeda_depois = 1;
  // With the currency behind, the 13 dropped characters are the number itself.
  EXPECT_EQ(std::string(_form_doubi(&j, &v, 2)), ("-1.234.567,89" + moeda).substr(13));
  EXPECT_EQ(_form_chari(nullptr, "x"), nullptr);
  EXPECT_EQ(_form_inti(nullptr, 1), nullptr);
  EXPECT_EQ(_form_doubi(nullptr, &v, 1), nullptr);
}

TEST_F(EditorTest, LongCurrencyTextsInTheRedraw) {
  // Vformdoub as the format function with a currency text of 300
  // characters: the work area takes the whole edit, 70 characters show.
  formato_.mostra_moeda = 1;
  formato_.moeda_depois = 1;
  const std::string moeda(300, 'R');
  formato_.moeda = moeda.c_str();
  // Ten columns wider than the 70 characters taken, so the cut is visible as blanks at the left.
  _Vjanela(0, 0, 80);
  std::vector<int> ks(30, '9');
  ks.push_back(kEnter);
  teclas(ks);
  _Vdoub(0, "", 40, 2, kFim);
  const std::string shown = ultimo();
  ASSERT_EQ(shown.size(), 80u);
  EXPECT_EQ(shown.substr(0, 9), std::string(9, ' '));
  // Thirty digits and nine separators make 39 columns; the 31 currency characters after them
  // complete the 70.
  EXPECT_EQ(shown.substr(10, 39), "999.999.999.999.999.999.999.999.999.999");
  EXPECT_EQ(shown.substr(49), std::string(31, 'R'));
}

}  // namespace
