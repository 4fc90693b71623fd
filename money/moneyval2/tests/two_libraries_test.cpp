// fieldinput and moneyval2 export Valfapack, Valfaunpack, Vdescomp and
// Vformcheck under the same names. A process that loads fieldinput first
// and moneyval2 after it, both by name, reaches each library's own
// functions, and moneyval2's calls keep binding to its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "vorn/fieldinput.h"
#include "vorn/moneyval2.h"
#include "vorn/plat/dl.hpp"

namespace dl = vorn::plat::dl;

namespace {

template <class F>
F fn(dl::Handle h, const char* name) {
  return reinterpret_cast<F>(dl::symbol(h, name));
}

TEST(TwoLibraries, EachReachesItsOwn) {
  std::string error;
  dl::Handle fi = dl::open("fieldinput", &error);
  ASSERT_NE(fi, nullptr) << error;
  dl::Handle mv = dl::open("MONEYVAL2.DLL", &error);
  ASSERT_NE(mv, nullptr) << error;

  using Pack = int (*)(unsigned char*, const char*, int32_t);
  using Unpack = int (*)(char*, const unsigned char*, int32_t);
  using Descomp = char* (*)(const unsigned char*, int32_t);
  using Edit = char* (*)(char*, const char*);
  auto fi_pack = fn<Pack>(fi, "Valfapack");
  auto mv_pack = fn<Pack>(mv, "Valfapack");
  ASSERT_NE(fi_pack, nullptr);
  ASSERT_NE(mv_pack, nullptr);
  ASSERT_NE(reinterpret_cast<void*>(fi_pack), reinterpret_cast<void*>(mv_pack));
  unsigned char b[4] = {};
  EXPECT_EQ(mv_pack(b, "\xE7", 1), 1);
  EXPECT_EQ(b[0] >> 2, 35);  // C
  std::memset(b, 0xFF, sizeof b);
  EXPECT_EQ(fi_pack(b, "\xE7", 1), 1);
  EXPECT_EQ(b[0] >> 2, 0);  // blank

  // moneyval2's Vdescomp unpacks with its own Valfaunpack into its own buffer.
  mv_pack(b, "P\xC3O", 3);
  char* mv_text = fn<Descomp>(mv, "Vdescomp")(b, 3);
  char* fi_text = fn<Descomp>(fi, "Vdescomp")(b, 3);
  EXPECT_STREQ(mv_text, "PAO");
  EXPECT_STREQ(fi_text, "PAO");
  EXPECT_NE(mv_text, fi_text);
  char t[8];
  EXPECT_EQ(fn<Unpack>(mv, "Valfaunpack")(t, b, 3), 3);
  EXPECT_STREQ(t, "PAO");

  // moneyval2's edits read the format that fieldinput holds.
  auto mv_check = fn<Edit>(mv, "Vformcheck");
  auto mv_prot = fn<Edit>(mv, "MONEYVAL_form_prot");
  ASSERT_NE(reinterpret_cast<void*>(mv_check), reinterpret_cast<void*>(fn<Edit>(fi, "Vformcheck")));
  char out[64];
  EXPECT_STREQ(mv_check(out, "12345"), "1234-5");
  EXPECT_STREQ(mv_prot(out, "1234.5"), "*1.234,5");
  auto def = fn<VFORMATO* (*)(void)>(fi, "FIELDINPUT_aponta_VVdefform");
  auto formdef = fn<VFORMATO* (*)(VFORMATO*)>(fi, "Vformdef");
  VFORMATO f = *def();
  f.sep_verif = '/';
  f.car_protecao = '$';
  f.sep_decimal = '.';
  f.sep_milhar = ' ';
  formdef(&f);
  EXPECT_STREQ(mv_check(out, "12345"), "1234/5");
  EXPECT_STREQ(mv_prot(out, "1234.5"), "$1 234.5");
  formdef(def());

  EXPECT_EQ(dl::close(mv), 0);
  EXPECT_EQ(dl::close(fi), 0);
}

}  // namespace
