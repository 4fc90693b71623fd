// Money field entry over fieldinput's editor: a scripted key reader and a
// recording display function, on a table of windows owned by the test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common.hpp"
#include "editor_support.hpp"
#include "vorn/fieldinput.h"
#include "vorn/moneyval2.h"

namespace {

using namespace edtest;

// The cases write the window choice and the two number settings through pointers into the library,
// so the values are saved before each case and put back after it.
class EntryTest : public EditorTest {
 protected:
  void SetUp() override {
    // The base is set up first and torn down last, so the settings here are saved and restored
    // while the editor's test state exists.
    EditorTest::SetUp();
    janela_ = *MONEYVAL_aponta_pree_janela();
    fixo_ = *MONEYVAL_aponta_fixo();
    centavos_ = *MONEYVAL_aponta_centavos();
  }
  void TearDown() override {
    *MONEYVAL_aponta_pree_janela() = janela_;
    *MONEYVAL_aponta_fixo() = fixo_;
    *MONEYVAL_aponta_centavos() = centavos_;
    EditorTest::TearDown();
  }
  int32_t janela_ = 0, fixo_ = 2, centavos_ = 2;
};

// Reads n bytes from the most significant down: D2 04 gives 0x04D2, which is 1234.
uint64_t valor(const unsigned char* p, int n) {
  uint64_t u = 0;
  for (int i = n - 1; i >= 0; --i) u = (u << 8) | p[i];
  return u;
}
// Writes exactly n bytes and drops higher bits, so a guard byte placed after the number keeps its
// value.
void poe(unsigned char* p, int n, uint64_t u) {
  for (int i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(u >> (8 * i));
}
std::vector<int> digitos(const std::string& s, int fim = kEnter) {
  std::vector<int> t = de_texto(s);
  t.push_back(fim);
  return t;
}
// The first list is taken by value, so the keys are appended to a copy and the caller's list stays
// as it was.
std::vector<int> mais(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// This runs without the fixture and sees the library's own starting value, as long as cases that
// change it restore it.
TEST(EntryWindow, ZeroAtLoad) { EXPECT_EQ(*MONEYVAL_aponta_pree_janela(), 0); }

TEST_F(EntryTest, EdgeCases) {
  // 256 does not fit one byte: asked again showing the old value.
  unsigned char b1 = 7;
  // Two rounds of three digits and an end key make the 8 keys read. The 8 redraws are one at the
  // start of each round and one after each digit.
  teclas(mais(digitos("256"), digitos("255")));
  EXPECT_EQ(pree_1byte("N", 3, &b1, kFim), kEnter);
  EXPECT_EQ(b1, 255);
  EXPECT_EQ(g_lidas, 8u);
  const auto r = redesenhos();
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(r[0], "N          7");
  EXPECT_EQ(r[3], "N        256");
  EXPECT_EQ(r[4], "N          7");

  // 12.34 edited to 7.5.
  unsigned char b2[2];
  poe(b2, 2, 1234);
  teclas({'7', kPonto, '5', kEnter});
  g_chamadas.clear();
  pree_2bfixo("", 5, 2, b2, kFim);
  // The typed 7.5 is filled up to two decimals, giving 750 and not 75.
  EXPECT_EQ(valor(b2, 2), 750u);
  EXPECT_STREQ(jan().inicial, "12.34");
  EXPECT_EQ(redesenhos()[0], "       12.34");
  // Three mode bits are masked out before comparing. TheContextAsFilled, which stops at the first
  // key, compares the whole mode.
  EXPECT_EQ(jan().modo & ~(FIELDINPUT_M_TECINIC | FIELDINPUT_M_DECIMAIS | FIELDINPUT_M_FIM), 263);
  // The digits allowed before the point are the total less the decimals: 5 - 2 = 3.
  EXPECT_EQ(jan().lim_antes, 3);
  EXPECT_EQ(jan().lim_depois, 2);

  // A lone end key: pree_z_ leaves 0, pree_ the number unchanged.
  unsigned char b4[4];
  poe(b4, 4, 99999);
  teclas({kEnter});
  pree_z_4byte("", 9, b4, kFim);
  EXPECT_EQ(valor(b4, 4), 0u);
  poe(b4, 4, 99999);
  teclas({kEnter});
  pree_4byte("", 9, b4, kFim);
  EXPECT_EQ(valor(b4, 4), 99999u);
  // The count covers the keys since the last teclas call, so it is 1 although two entries have
  // run.
  EXPECT_EQ(g_lidas, 1u);

  // _4pega with only the end key stores 0 and returns the end key.
  poe(b4, 4, 4321);
  teclas({kEsc});
  g_chamadas.clear();
  EXPECT_EQ(_4pega(b4, 2, "P", 6, kFim), kEsc);
  EXPECT_EQ(valor(b4, 4), 0u);
  // The old number is still offered as initial text, in the window named by the call, even though
  // a lone end key stores 0.
  EXPECT_STREQ(jan(2).inicial, "4321");
  EXPECT_EQ(redesenhos()[0], "P       4321");

  // Hidden digits: one hide character per digit.
  unsigned char b8[8];
  poe(b8, 8, 5);
  teclas(digitos("123"));
  g_chamadas.clear();
  pree_8byte_sg("S", 9, b8, kFim);
  EXPECT_EQ(valor(b8, 8), 123u);
  // The first redraw is blank: the old value 5 is not shown, not even as a hide character.
  const std::vector<std::string> oculto{"S           ", "S          *", "S         **",
                                        "S        ***"};
  EXPECT_EQ(redesenhos(), oculto);

  // Vmsgv of 1234.5.
  MONEYVAL v = mvtest::mv(123450);
  g_chamadas.clear();
  teclas({'1'});
  // The width of 14 is exactly the prompt, one blank and the eight characters of 1.234,50.
  _Vjanela(3, 0, 14);
  Vmsgv(3, "Total", &v);
  EXPECT_EQ(ultimo(), "Total 1.234,50");
  // One key was waiting, and showing a value must not consume it.
  EXPECT_EQ(g_lidas, 0u);
  EXPECT_STREQ(jan(3).inicial, "1.234,50");
  EXPECT_EQ(jan(3).modo, 3);
}

TEST_F(EntryTest, TheContextAsFilled) {
  *MONEYVAL_aponta_pree_janela() = 6;  // window 2 of 4
  unsigned char b3[3] = {0, 0, 0};
  // Stopping at the first key ends the entry before an edit, so the context can be inspected as it
  // was filled in.
  teclas({kPara});
  pree_3bfixo("Preco", 7, 3, b3, kFim);
  // The window number is reduced to the table size: 6 in a table of 4 gives 2, and the -1 used
  // below gives 3.
  VJANELA& j = jan(2);
  EXPECT_STREQ(j.prompt, "Preco");
  EXPECT_EQ(j.formata, Vformint);
  EXPECT_EQ(j.tec_fim, kFim);
  EXPECT_EQ(j.lim_antes, 4);
  EXPECT_EQ(j.lim_depois, 3);
  EXPECT_STREQ(j.inicial, "0.000");
  EXPECT_EQ(j.modo, 263);
  // Without decimals no point key; a negative window is inside the table.
  *MONEYVAL_aponta_pree_janela() = -1;
  teclas({kPara});
  pree_z_3byte("Qtd", 5, b3, kFim);
  // The mode is 263 - 256 = 7, so 256 is the part that depends on having decimals.
  EXPECT_EQ(jan(3).modo, 7);
  EXPECT_EQ(jan(3).lim_antes, 5);
  EXPECT_EQ(jan(3).lim_depois, 0);
  teclas({kPara});
  pree_3byte_sg("Pin", 4, b3, kFim);
  // The hidden entry adds 8 to the plain mode 7, and its initial text is empty so that the old
  // number is not revealed.
  EXPECT_EQ(jan(3).modo, 15);
  EXPECT_STREQ(jan(3).inicial, "");
  teclas({kPara});
  // The window comes from the argument here; the setting is still -1 and would have chosen window
  // 3.
  _3pega(b3, 1, "x", 4, kFim);
  EXPECT_EQ(jan(1).modo, 7);
  EXPECT_EQ(jan(1).lim_antes, 4);
}

// Every size: the largest number that fits is stored, one more is asked again.
TEST_F(EntryTest, FitInNBytes) {
  using Pree = int(VR_STDCALL*)(const char*, int32_t, unsigned char*, const unsigned char*);
  const Pree calls[8] = {pree_1byte, pree_2byte, pree_3byte, pree_4byte,
                         pree_5byte, pree_6byte, pree_7byte, pree_8byte};
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    // Eight bytes are handled apart because shifting a 64-bit number by 64 is undefined.
    const uint64_t max = n == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
    unsigned char b[9] = {};
    poe(b, n, 1);
    if (n < 8) {
      // One more than the maximum must be refused, and the maximum typed in the next round
      // accepted. For one byte that is 256 and then 255, 8 keys with the two end keys.
      teclas(mais(digitos(std::to_string(max + 1)), digitos(std::to_string(max))));
      calls[n - 1]("", 20, b, kFim);
      EXPECT_EQ(valor(b, n), max);
      EXPECT_EQ(g_lidas, std::to_string(max + 1).size() + std::to_string(max).size() + 2);
    } else {
      // max + 1 would wrap to 0 in 64 bits, so for eight bytes just the maximum is typed; its 20
      // digits fill the field width.
      teclas(digitos(std::to_string(max)));
      calls[n - 1]("", 20, b, kFim);
      EXPECT_EQ(valor(b, n), max);
    }
    EXPECT_EQ(b[n], 0) << "a byte past the number was written";
  }
}

TEST_F(EntryTest, FixedNumbersOfEachSize) {
  using Fixo =
      int(VR_STDCALL*)(const char*, int32_t, int32_t, unsigned char*, const unsigned char*);
  const Fixo fixos[8] = {pree_1bfixo, pree_2bfixo, pree_3bfixo, pree_4bfixo,
                         pree_5bfixo, pree_6bfixo, pree_7bfixo, pree_8bfixo};
  const Fixo zeros[8] = {pree_z_1bfixo, pree_z_2bfixo, pree_z_3bfixo, pree_z_4bfixo,
                         pree_z_5bfixo, pree_z_6bfixo, pree_z_7bfixo, pree_z_8bfixo};
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    unsigned char b[9] = {};
    // 205, and the 120 typed below, fit in one byte, so the same numbers serve for all eight
    // sizes.
    poe(b, n, 205);  // 2.05
    teclas({'1', kPonto, '2', kEnter});
    fixos[n - 1]("", 6, 2, b, kFim);
    EXPECT_STREQ(jan().inicial, "2.05");
    EXPECT_EQ(valor(b, n), 120u);
    teclas({kEnter});
    // The field still holds 120, but this variant starts from 0.00 and a lone end key stores that
    // 0.
    zeros[n - 1]("", 6, 2, b, kFim);
    EXPECT_EQ(valor(b, n), 0u);
    EXPECT_STREQ(jan().inicial, "0.00");
    EXPECT_EQ(b[n], 0);
  }
}

TEST_F(EntryTest, GivenInitialTexts) {
  using FixoC = int(VR_STDCALL*)(const char*, const char*, int32_t, int32_t, unsigned char*,
                                 const unsigned char*);
  const FixoC cs[8] = {pree_1bfixo_c, pree_2bfixo_c, pree_3bfixo_c, pree_4bfixo_c,
                       pree_5bfixo_c, pree_6bfixo_c, pree_7bfixo_c, pree_8bfixo_c};
  const std::string longo = "abcdefghij0123456789ABCDEFGHIJ0123456789xyz";  // 43
  for (int n = 1; n <= 8; ++n) {
    unsigned char b[8] = {};
    teclas({'9', kEnter});
    cs[n - 1]("", longo.c_str(), 3, 0, b, kFim);
    // The text keeps its last 40 characters, so the 43 given lose the first three.
    EXPECT_EQ(std::string(jan().inicial), longo.substr(3)) << n;
    EXPECT_EQ(valor(b, n), 9u);
  }
  unsigned char b = 1;
  teclas({kEnter});
  // A null initial text is shown as empty, and a lone end key leaves the number at 1.
  pree_1bfixo_c("", nullptr, 3, 0, &b, kFim);
  EXPECT_STREQ(jan().inicial, "");
  EXPECT_EQ(b, 1);
}

TEST_F(EntryTest, PegaStoresWithoutAFitCheck) {
  using Pega =
      int(VR_STDCALL*)(unsigned char*, int32_t, const char*, int32_t, const unsigned char*);
  const Pega pegas[8] = {_1pega, _2pega, _3pega, _4pega, _5pega, _6pega, _7pega, _8pega};
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    unsigned char b[9] = {};
    poe(b, n, 42);
    teclas(digitos("70000"));
    EXPECT_EQ(pegas[n - 1](b, 0, "", 9, kFim), kEnter);
    // The entry keeps the low n bytes of what was typed: 70000 is 0x11170, so one byte holds 0x70
    // and two bytes 0x1170. Unlike the pree_ calls, it does not ask again.
    const uint64_t mask = n == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
    EXPECT_EQ(valor(b, n), 70000u & mask);
    EXPECT_EQ(b[n], 0);
    EXPECT_STREQ(jan().inicial, "42");
  }
}

TEST_F(EntryTest, StopCodesAndNoReader) {
  unsigned char b4[4];
  poe(b4, 4, 1234);
  // The digit and end key after the stop code must stay unread, which the count of 1 below
  // confirms.
  teclas({kPara, '5', kEnter});
  pree_4bfixo("", 6, 2, b4, kFim);
  EXPECT_EQ(valor(b4, 4), 1234u);
  EXPECT_EQ(g_lidas, 1u);
  EXPECT_EQ(*FIELDINPUT_aponta_tecfim(), 255);
  // A stop code after digits ends the edit with what was typed.
  teclas({'9', kPara});
  pree_4byte("", 6, b4, kFim);
  EXPECT_EQ(valor(b4, 4), 9u);
  // A number too large, then a stop code: the second round is abandoned.
  poe(b4, 4, 1234);
  teclas({'9', '9', '9', kPara});
  pree_1byte("", 6, b4, kFim);
  EXPECT_EQ(valor(b4, 4), 1234u);
  // The first round reads four keys and its stop code ends it with 999, too large for a byte. The
  // fifth read, past the script, ends the second round, and the old number stays.
  EXPECT_EQ(g_lidas, 5u);
  // Without a reader the entry ends too.
  VVentra(0, 0, nullptr);
  unsigned char b8[8];
  poe(b8, 8, 1234);
  pree_8byte("", 6, b8, kFim);
  pree_z_1bfixo("", 6, 2, b8, kFim);
  // The second call clears just the low byte: 1234 is 0x04D2 and becomes 0x0400.
  EXPECT_EQ(valor(b8, 8), 1234u & ~uint64_t{0xFF});
  // _peg_tec as the reader.
  Ventra(4, nullptr);
  poe(b4, 4, 77);
  EXPECT_EQ(pree_4byte("", 6, b4, kFim), 255);
  EXPECT_EQ(valor(b4, 4), 77u);
  // A null number is refused.
  EXPECT_EQ(pree_4byte("", 6, nullptr, kFim), 255);
  EXPECT_EQ(_4pega(nullptr, 0, "", 6, kFim), 255);
}

TEST_F(EntryTest, MoneyInAWindow) {
  VJANELA& j = jan(1);
  MONEYVAL v = mvtest::mv(-123456789);
  // The text is built inside the window's context and its address returned, so a later call on the
  // same window overwrites it.
  EXPECT_EQ(_form_vali(&j, &v), j.inicial);
  EXPECT_STREQ(j.inicial, "-1.234.567,89");
  *MONEYVAL_aponta_centavos() = 1;
  // The extra digit is cut, not rounded: 89 hundredths show as 8, where rounding would give 9.
  EXPECT_STREQ(_form_vali(&j, &v), "-1.234.567,8");
  *MONEYVAL_aponta_centavos() = 2;
  EXPECT_STREQ(_form_vali(&j, nullptr), "");
  EXPECT_EQ(_form_vali(nullptr, &v), nullptr);
  // A 40-character currency text: the last 40 characters stay inside the
  // context, the typed text after it untouched.
  const std::string moeda(40, 'M');
  formato_.mostra_moeda = 1;
  formato_.moeda = moeda.c_str();
  std::memset(j.digitado, 'd', sizeof j.digitado - 1);
  j.digitado[sizeof j.digitado - 1] = '\0';
  _Vjanela(1, 0, 50);
  Vmsgv(1, "", &v);
  // The currency text and number make 40 + 13 = 53 characters, so the first 13 are dropped to keep
  // 40.
  EXPECT_EQ(std::string(j.inicial), (moeda + "-1.234.567,89").substr(13));
  // Vmsgv leaves the typed text empty in place of the filler, so characters running over from the
  // initial text would show here.
  EXPECT_EQ(std::string(j.digitado), "");
  EXPECT_EQ(ultimo().substr(50 - 41), " " + std::string(j.inicial));
  formato_.moeda_depois = 1;
  _form_vali(&j, &v);
  // With the currency after the number, the 13 characters dropped are the number itself and just
  // the currency text remains.
  EXPECT_EQ(std::string(j.inicial), ("-1.234.567,89" + moeda).substr(13));
  // No table: nothing is shown.
  *FIELDINPUT_aponta_maxjan() = 0;
  EXPECT_EQ(Vmsgv(1, "", &v), 0);
  unsigned char b = 3;
  // With a table size of 0 the entry returns 255, as it does for a null number, and leaves the
  // byte at 3.
  EXPECT_EQ(pree_1byte("", 3, &b, kFim), 255);
  EXPECT_EQ(b, 3);
}

}  // namespace
