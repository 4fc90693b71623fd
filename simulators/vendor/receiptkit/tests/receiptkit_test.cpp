// The receipt stand-in kit: the tag parser, the paper file, and the Epson
// stand-in loaded as the back-end loads it (journal, scripts, paper).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vorn/sim/control.hpp"
#include "vorn/sim/receiptkit.hpp"
#include "vorn/testing/support.hpp"

namespace {

namespace rk = vorn::sim::receipt;
using vorn::testing::read_file;

struct TagCase {
  const char* text;
  const char* paper;
};

TEST(ReceiptKitTags, TaggedTextsBecomePaperLines) {
  const TagCase cases[] = {
      {"<cespl>38</cespl><c>A\nB</c>", "A\nB"},
      {"<cespl>20</cespl><c>   X\n.</c>", "   X\n."},
      {"<cespl>38</cespl><c><b>T O T A L </b></c>", "[exp]\nT O T A L "},
      {"<ce><code128c>123456</code128c></ce>", "[barras CODE128 123456]"},
      {"<ce><qrcode>DATA</qrcode></ce>", "[qrcode DATA]"},
      {"<qrcode>DATA<texto_qrcode>\n<c>shown</c>\n</texto_qrcode></qrcode>",
       "[qrcode DATA]\nshown"},
      {"<qrcode>D<correcao>L</correcao><lmodulo>2</lmodulo><texto_qrcode>\n<c>t</c>\n"
       "</texto_qrcode></qrcode>",
       "[qrcode D]\nt"},
      {"<ce><ibmp>VR4M_LOGO_C.BMP</ibmp></ce>", "[logo VR4M_LOGO_C.BMP]"},
      {"A<u>B", "A\n[tag? u]\nB"},
      {"plain\n\nlines", "plain\n\nlines"},
      {"ends\n", "ends\n"},
      {"x\n<ce><qrcode>d</qrcode></ce>", "x\n[qrcode d]"},
      {"open < no close", "open < no close"},
  };
  // The input text is printed on failure, since the cases have no names.
  for (const auto& c : cases) EXPECT_EQ(rk::parse_tagged(c.text), c.paper) << c.text;
}

TEST(ReceiptKitTags, RawBytesInHex) {
  const unsigned char b[] = {0x1D, 0x6B, 0x49, 0x00, 0xFF};
  // The zero byte in the middle shows that the length decides, not a terminator.
  EXPECT_EQ(rk::hex_marker(b, 5), "[tx 1D 6B 49 00 FF]");
  EXPECT_EQ(rk::hex_marker(b, 0), "[tx]");
}

class EpsonStandIn : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    // A value left in the environment would send the paper elsewhere, and paper() would read the
    // wrong file.
    unsetenv("VORN_RECEIPTKIT_PAPER");
    ASSERT_TRUE(sim_.loaded()) << sim_.error();
    sim_.reset();
  }
  template <class F>
  F fn(const char* name) {
    // The cast is unchecked: F must match the exported function's real signature.
    return reinterpret_cast<F>(sim_.symbol(name));
  }
  std::string paper() { return read_file(path("InterfaceEpsonNF.paper")); }
  vorn::sim::Control sim_{"InterfaceEpsonNF.dll"};
};

TEST_F(EpsonStandIn, JournalsAndPrintsOnlyWhatIsAccepted) {
  auto tag = fn<int32_t (*)(const char*)>("ImprimeTextoTag");
  auto cut = fn<int32_t (*)(int32_t)>("AcionaGuilhotina");
  auto ean = fn<int32_t (*)(const char*)>("ImprimeCodigoBarrasEAN13");
  ASSERT_TRUE(tag && cut && ean);
  EXPECT_EQ(tag("<cespl>38</cespl><c>A\nB</c>"), 1);
  sim_.script("ImprimeTextoTag", "0");
  EXPECT_EQ(tag("refused"), 0);
  EXPECT_EQ(cut(0), 1);
  EXPECT_EQ(ean("789012345678"), 1);
  // The refused text leaves no trace on paper, while the journal below counts it among its four
  // calls.
  EXPECT_EQ(paper(), "A\nB\n[corte]\n[barras EAN13 789012345678]\n");
  const auto j = sim_.journal();
  ASSERT_EQ(j.size(), 4u);
  EXPECT_EQ(j[1], "ImprimeTextoTag(\"refused\")");
  EXPECT_EQ(j[2], "AcionaGuilhotina(0)");
}

TEST_F(EpsonStandIn, PaperFileFromTheEnvironment) {
  // Set after the library is loaded, which works because the path is looked up at each write.
  setenv("VORN_RECEIPTKIT_PAPER", path("other.txt").c_str(), 1);
  auto drawer = fn<int32_t (*)()>("AcionaGaveta");
  ASSERT_TRUE(drawer);
  EXPECT_EQ(drawer(), 1);
  // The environment belongs to the process and would outlast this test.
  unsetenv("VORN_RECEIPTKIT_PAPER");
  EXPECT_EQ(read_file(path("other.txt")), "[gaveta]\n");
  EXPECT_EQ(paper(), "");
}

TEST_F(EpsonStandIn, OutputsAndDefaults) {
  auto model = fn<int32_t (*)(char*)>("LeModelo");
  auto status = fn<int32_t (*)()>("Le_Status");
  auto micr = fn<int32_t (*)(char*)>("LeMICR");
  auto tx = fn<int32_t (*)(const char*, int32_t)>("ComandoTX");
  ASSERT_TRUE(model && status && micr && tx);
  char rec[64] = {};
  EXPECT_EQ(model(rec), 1);
  EXPECT_STREQ(rec, "_TM-T88V");
  EXPECT_EQ(status(), 24);
  sim_.script("Le_Status", "32");
  EXPECT_EQ(status(), 32);
  // A script can give the return value as "ret=1" or, as for LeMICR below, as a bare "1"; "out="
  // fills the caller's buffer.
  sim_.script("LeModelo", "ret=1;out=_TM-U220");
  EXPECT_EQ(model(rec), 1);
  EXPECT_STREQ(rec, "_TM-U220");
  char buf[256] = {};
  sim_.script("LeMICR", "1;out=<123>");
  EXPECT_EQ(micr(buf), 1);
  const char raw[] = {0x1D, 0x68, 0x30};
  EXPECT_EQ(tx(raw, 3), 1);
  // Only LeMICR and ComandoTX print; the model and status calls leave the paper alone.
  EXPECT_EQ(paper(), "[cmc7 <123>]\n[tx 1D 68 30]\n");
}

TEST(EpsonStandInVariants, ChequeLessBuildLacksOnlyTheCheque) {
  vorn::sim::Control full("InterfaceEpsonNF.dll");
  vorn::sim::Control lean("libinterfaceepsonnf_nocheque.so");
  ASSERT_TRUE(full.loaded() && lean.loaded());
  EXPECT_NE(full.symbol("ImprimeCheque"), nullptr);
  EXPECT_EQ(lean.symbol("ImprimeCheque"), nullptr);
  // Shows that the null above comes from the one function left out, not from a library without
  // symbols.
  EXPECT_NE(lean.symbol("ImprimeTextoTag"), nullptr);
}

}  // namespace
