// The older split builds: a host linked against vvjump_w (and through it
// fieldinput_w, fieldinput0_w and floatmath_w) installs its table with
// VVjump, edits through fieldinput_w and reaches the table, its size and
// the current format as data. fieldinput loaded beside them keeps its own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "editor_support.hpp"
#include "vorn/fieldinput.h"
#include "vorn/plat/dl.hpp"

namespace {

using namespace edtest;
namespace dl = vorn::plat::dl;

// Drives the split libraries through their exported data (__JAN, __maxjan, __ptrformato) and
// through the calls that read or change it. That data outlives a test, while tabela_ and the local
// format records do not, so the fixture saves the three values first and puts them back
// afterwards. Editing tests install a table, set up keys, output and window, queue the keys and
// then call the entry function.
class SplitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    antes_ = __JAN;
    n_antes_ = __maxjan;
    formato_antes_ = __ptrformato;
  }
  void TearDown() override {
    __JAN = antes_;
    __maxjan = n_antes_;
    __ptrformato = formato_antes_;
  }
  VJANELA tabela_[3]{};

 private:
  VJANELA* antes_ = nullptr;
  int32_t n_antes_ = 0;
  VFORMATO* formato_antes_ = nullptr;
};

TEST_F(SplitTest, BuiltInTableOfSix) {
  ASSERT_NE(__JAN, nullptr);
  EXPECT_EQ(__maxjan, 6);
}

TEST_F(SplitTest, VVjumpInstallsTheTableAndVintEdits) {
  VVjump(tabela_, 3);
  EXPECT_EQ(__JAN, tabela_);
  EXPECT_EQ(__maxjan, 3);
  // A null table or a size of 0 is ignored: the table and size installed above stay.
  VVjump(nullptr, 3);
  VVjump(tabela_, 0);
  EXPECT_EQ(__JAN, tabela_);
  EXPECT_EQ(__maxjan, 3);
  Vnumer(kDigitos);
  Vespec(especiais());
  // Ventra names the window by its plain index 1; _VVsaida, _Vjanela and Vint reach the same entry
  // with 4.
  Ventra(1, le_tecla);
  _VVsaida(4, FIELDINPUT_SAIDA_MOSTRA, mostra);  // window 1
  _Vjanela(4, 10, 8);
  g_chamadas.clear();
  teclas({'2', '5', kEnter});
  EXPECT_EQ(Vint(4, "Qtd", 5, kFim), 25);
  // The label takes 3 of the 8 cells and the number is right aligned in the other 5.
  EXPECT_EQ(ultimo(), "Qtd   25");
  EXPECT_EQ(g_chamadas.front().pos, 10);
  EXPECT_EQ(*FIELDINPUT_aponta_tecfim(), kEnter);
  EXPECT_EQ(*FIELDINPUT_aponta_ndigit(), 2);
  EXPECT_STREQ(tabela_[1].digitado, "25");
}

TEST_F(SplitTest, PtrformatoIsTheCurrentFormat) {
  char buf[64];
  EXPECT_STREQ(Vformdoub(buf, "1234.5"), "1.234,5");
  VFORMATO f = *FIELDINPUT_aponta_VVdefform();
  f.sep_decimal = '#';
  f.sep_milhar = '_';
  f.car_oculto = '%';
  __ptrformato = &f;
  EXPECT_STREQ(Vformdoub(buf, "1234.5"), "1_234#5");
  // Vformdef returns the record it was given and moves __ptrformato to it, so f has to be made
  // current again below.
  EXPECT_EQ(Vformdef(FIELDINPUT_aponta_VVdefform()), FIELDINPUT_aponta_VVdefform());
  EXPECT_EQ(__ptrformato, FIELDINPUT_aponta_VVdefform());
  __ptrformato = &f;
  // fieldinput_w's editor hides with fieldinput0_w's current format.
  VVjump(tabela_, 3);
  Vnumer(kDigitos);
  Ventra(1, le_tecla);
  _VVsaida(0, FIELDINPUT_SAIDA_MOSTRA, mostra);
  _Vjanela(0, 0, 6);
  g_chamadas.clear();
  teclas({'1', '2', kEnter});
  Vintsg(0, "", 5, kFim);
  // Width 6 without a label: four blanks, then one car_oculto for each of the two digits typed.
  EXPECT_EQ(ultimo(), "    %%");
  // _Vdoub shows its text through fieldinput0_w's Vformdoub.
  Vespec(especiais());
  _Vjanela(0, 0, 8);
  teclas({'1', '2', '3', '4', kPonto, '5', kEnter});
  _Vdoub(0, "", 5, 2, kFim);
  EXPECT_EQ(ultimo(), " 1_234#5");
}

TEST_F(SplitTest, FieldinputBesideTheSplitSetKeepsItsOwnState) {
  std::string error;
  dl::Handle fi = dl::open("fieldinput", &error);
  ASSERT_NE(fi, nullptr) << error;
  using Aponta = VJANELA**(VR_STDCALL*)(void);
  using Form = char*(VR_STDCALL*)(char*, const char*);
  const auto jan = reinterpret_cast<Aponta>(dl::symbol(fi, "FIELDINPUT_aponta_JAN"));
  const auto doub = reinterpret_cast<Form>(dl::symbol(fi, "Vformdoub"));
  ASSERT_NE(jan, nullptr);
  ASSERT_NE(doub, nullptr);
  // The separately loaded library gives its table through an accessor function and exports no data
  // symbols of these names.
  EXPECT_EQ(dl::symbol(fi, "__JAN"), nullptr);
  EXPECT_EQ(dl::symbol(fi, "__ptrformato"), nullptr);
  VVjump(tabela_, 3);
  // The VVjump called here is the linked one, so the table of the loaded library does not move.
  EXPECT_NE(*jan(), tabela_);
  VFORMATO f = *FIELDINPUT_aponta_VVdefform();
  f.sep_decimal = '#';
  __ptrformato = &f;
  char buf[64];
  EXPECT_STREQ(doub(buf, "1.5"), "1,5");
  EXPECT_STREQ(Vformdoub(buf, "1.5"), "1#5");
  EXPECT_EQ(dl::close(fi), 0);
}

}  // namespace
