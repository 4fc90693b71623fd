// The slip stand-ins' paper forms and their own behaviour: document
// sequences, per-item status answers, 16-bit answers, texts by length.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vorn/sim/control.hpp"
#include "vorn/sim/slipkit.hpp"
#include "vorn/testing/support.hpp"

namespace {

namespace slip = vorn::sim::slip;

TEST(SlipPaper, TgcsLines) {
  struct Case {
    const char* text;
    const char* paper;
  };
  const Case cases[] = {
      {"AB\nC\n", "AB\nC"},
      {"AB\n\nC", "AB\n\nC"},
      {"<n>T O T </n>\n", "[exp]\nT O T "},
      {"x\n<n>B I G </n>\ny\n", "x\n[exp]\nB I G \ny"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(slip::parse_tgcs(c.text), c.paper) << c.text;
}

// The cases cover ignored and consumed tags, expansion with the line end inside or after the bold
// pair, feeds, codes and an unknown tag.
TEST(SlipPaper, Si300Tags) {
  struct Case {
    const char* text;
    const char* paper;
  };
  const Case cases[] = {
      {"<cespl>38</cespl><c>AB\nC</c>", "AB\nC"},
      {"<cespl>38</cespl><c>AB\n</c>", "AB"},
      {"<cespl>38</cespl><c><b>T O T \n</b></c>", "[exp]\nT O T "},
      {"<cespl>38</cespl><c><b>T O T </b></c>", "[exp]\nT O T "},
      {"\n<gui></gui>", "\n[corte]"},
      {"<gui></gui>", "[corte]"},
      {"<sl>3</sl>", "\n\n"},
      {"<largbarras>3</largbarras><altbarras>52</altbarras><ce><i2of5>012345</i2of5></ce>",
       "[barras ITF 012345]"},
      {"<largbarras>2</largbarras><altbarras>52</altbarras><ce><ean13>7890123456789</ean13></ce>",
       "[barras EAN13 7890123456789]"},
      {"<ce><code128>012345</code128></ce>", "[barras CODE128 012345]"},
      {"<ce><qrcode>DATA 1</qrcode></ce>", "[qrcode DATA 1]"},
      {"a<zz>b", "a\n[tag? zz]\nb"},
  };
  for (const auto& c : cases) EXPECT_EQ(slip::parse_si300(c.text), c.paper) << c.text;
}

class SlipStandIn : public vorn::testing::TempWorkDir {
 protected:
  // The cast checks nothing, so F must repeat the exported signature exactly, including the 16-bit
  // results of the TGCS functions.
  template <class F>
  F fn(const vorn::sim::Control& c, const char* name) {
    return reinterpret_cast<F>(c.symbol(name));
  }
};

TEST_F(SlipStandIn, TgcsDocumentComesAndGoes) {
  vorn::sim::Control c("TGCSSureMark.dll");
  ASSERT_TRUE(c.loaded()) << c.error();
  c.reset();
  auto verify = fn<int16_t (*)(unsigned char*)>(c, "verificarDocumento");
  auto eject = fn<int16_t (*)()>(c, "ejetarDocumento");
  auto model = fn<int16_t (*)(unsigned char*)>(c, "obterModeloImpressora");
  auto text = fn<int16_t (*)(const char*, int32_t)>(c, "imprimirTexto");
  auto cmd = fn<int16_t (*)(const unsigned char*, int32_t, int32_t, int32_t)>(c, "cmdDireto");
  // Starts at 9, a value no answer here gives, so the first check proves the byte was written.
  unsigned char b = 9;
  EXPECT_EQ(verify(&b), 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(eject(), 0);
  EXPECT_EQ(verify(&b), 0);
  EXPECT_EQ(b, 0);
  // The removal is reported by one query only; this second one finds a document in place again.
  EXPECT_EQ(verify(&b), 0);
  EXPECT_EQ(b, 1);
  c.script("verificarDocumento", "3;out=0");
  EXPECT_EQ(verify(&b), 3);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(model(&b), 0);
  EXPECT_EQ(b, 0x80);
  // 158 is 0x9E, which also shows that values above 127 survive the byte output.
  c.script("obterModeloImpressora", "0;out=158");
  EXPECT_EQ(model(&b), 0);
  EXPECT_EQ(b, 0x9E);
  // Answers are 16-bit.
  c.script("abrirGaveta", "-1");
  EXPECT_EQ(fn<int16_t (*)()>(c, "abrirGaveta")(), -1);
  const unsigned char esc[] = {0x1B, 0x74, 0x01};
  cmd(esc, 3, 0, 0);
  // Five bytes of "AB\nCDEF" are A, B, the newline, C and D.
  EXPECT_EQ(text("AB\nCDEF", 5), 0);
  const auto j = c.journal();
  EXPECT_EQ(j[j.size() - 2], "cmdDireto(\"1B 74 01\", 3, 0, 0)");
  EXPECT_EQ(j.back(), "imprimirTexto(\"AB\\x0ACD\", 5)");
  // No drawer marker appears because abrirGaveta was scripted to answer -1, and cmdDireto writes
  // no paper.
  EXPECT_EQ(vorn::testing::read_file(path("TGCSSureMark.paper")), "AB\nCD\n");
}

TEST_F(SlipStandIn, Si300StatusItemsAndDocument) {
  vorn::sim::Control c("SI300");
  ASSERT_TRUE(c.loaded()) << c.error();
  c.reset();
  auto status = fn<int32_t (*)(int32_t, int32_t, char*)>(c, "SI300_rConsultaStatusImpressora");
  auto auth = fn<int32_t (*)(const char*)>(c, "SI300_Autenticar_Doc");
  auto text = fn<int32_t (*)(const char*, int32_t)>(c, "SI300_iImprimirTexto");
  struct Case {
    int item;
    const char* expected;
  };
  // Item 1 has no row of its own and so exercises the shared default.
  for (const Case k : {Case{3, "0"}, Case{4, "1"}, Case{6, "1"}, Case{7, "0"}, Case{1, "0"}}) {
    // The initial "zz" shows that the answer replaces the old text.
    char b[64] = "zz";
    EXPECT_EQ(status(k.item, 0, b), 1);
    EXPECT_STREQ(b, k.expected) << k.item;
  }
  c.script("SI300_rConsultaStatusImpressora.4", "1;out=0");
  char b[64] = "zz";
  status(4, 0, b);
  EXPECT_STREQ(b, "0");
  status(8, 0, b);
  EXPECT_STREQ(b, "0") << "in place";
  EXPECT_EQ(auth("AUT"), 1);
  status(8, 0, b);
  EXPECT_STREQ(b, "1") << "removed once after the slip";
  status(8, 0, b);
  EXPECT_STREQ(b, "0");
  EXPECT_EQ(c.journal().back(), "SI300_rConsultaStatusImpressora.8(8, 0, out)");
  // A length of 0 prints up to the NUL.
  EXPECT_EQ(text("<c>AB\n</c>", 0), 1);
  // The length counts the tag's bytes as well: "<c>" takes three, leaving "CD".
  EXPECT_EQ(text("<c>CD\nEF</c>", 5), 1);
  EXPECT_EQ(vorn::testing::read_file(path("SI300.paper")), "[slip autenticacao AUT]\nAB\nCD\n");
}

}  // namespace
