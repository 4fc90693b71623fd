// A driver made with vorn_fiscal_driver carries only the entries of
// fpdrvcommon its export list takes, keeps its own definition of a name
// fpdrvcommon also has, and the shared routines log under its bits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vorn/plat/dl.hpp"
#include "vorn/testing/support.hpp"

namespace {

namespace dl = vorn::plat::dl;

std::vector<std::string> g_lines;
void record(const char* line) { g_lines.emplace_back(line); }

TEST(ProbeDriver, TakesItsEntriesOnly) {
  // Defined anywhere in the library, exported or not.
  const std::string defined =
      vorn::testing::command_output(std::string("nm --defined-only ") + VORN_FPDRVPROBE);
  auto count = [&](const std::string& name) {
    int n = 0;
    for (std::size_t at = defined.find(" " + name + "\n"); at != std::string::npos;
         at = defined.find(" " + name + "\n", at + 1)) {
      ++n;
    }
    return n;
  };
  for (const char* taken :
       {"ECFIF_canc_desconto", "ECFIF_consiste_linha", "ECFIF_sensores_ok", "ECFIF_ajusta_carac"}) {
    EXPECT_EQ(count(taken), 1) << taken;
  }
  for (const char* left : {"ECFIF_assina_paf", "ECFIF_final_nao_icms", "ECFIF_mf_aborta_leitura",
                           "ECFIF_guarda_subtotal"}) {
    EXPECT_EQ(count(left), 0) << left;
  }
}

TEST(ProbeDriver, OwnEntryAndOwnLogBits) {
  std::string error;
  dl::Handle h = dl::open("libfpdrvprobe.so", &error);
  ASSERT_NE(h, nullptr) << error;
  // Its own ECFIF_sensores_ok, not fpdrvcommon's (which answers 0).
  auto sensores_ok = reinterpret_cast<int (*)()>(dl::symbol(h, "ECFIF_sensores_ok"));
  ASSERT_NE(sensores_ok, nullptr);
  EXPECT_EQ(sensores_ok(), 7);
  auto liga_log = reinterpret_cast<void (*)(unsigned, void (*)(const char*))>(
      dl::symbol(h, "FPDRVPROBE_liga_log"));
  auto canc_desconto = reinterpret_cast<int (*)(const char*)>(dl::symbol(h, "ECFIF_canc_desconto"));
  ASSERT_NE(liga_log, nullptr);
  ASSERT_NE(canc_desconto, nullptr);
  // Every bit but the probe's trace bit: the shared entry writes nothing.
  g_lines.clear();
  liga_log(0xFF & ~0x04u, record);
  EXPECT_EQ(canc_desconto("5"), 15);
  EXPECT_TRUE(g_lines.empty());
  liga_log(0x04, record);
  EXPECT_EQ(canc_desconto("5"), 15);
  EXPECT_EQ(g_lines, std::vector<std::string>{"canc_desconto(5)"});
  EXPECT_EQ(dl::close(h), 0);
}

TEST(ProbeDriver, FilteredTextThroughItsOwnFolding) {
  std::string error;
  dl::Handle h = dl::open("libfpdrvprobe.so", &error);
  ASSERT_NE(h, nullptr) << error;
  auto filtra =
      reinterpret_cast<int (*)(char*, const char*, int)>(dl::symbol(h, "FPDRVPROBE_filtra"));
  ASSERT_NE(filtra, nullptr);
  struct Case {
    const char* text;
    int limit;
    const char* out;
    int count;
  };
  const Case cases[] = {
      {"A!BC", 10, "ABC", 3}, {"A!!B", 10, "A!B", 3},   {"a[b]c", 10, "ABC", 3},
      {"x]!y", 10, "X!Y", 3}, {"abcdef", 4, "ABCD", 4}, {"ab!", 10, "AB", 2},
      {"", 10, "", 0},        {"abc", 0, "", 0},
  };
  for (const Case& c : cases) {
    char out[16];
    std::memset(out, 'z', sizeof out);
    EXPECT_EQ(filtra(out, c.text, c.limit), c.count) << c.text;
    EXPECT_STREQ(out, c.out) << c.text;
  }
  // A null text writes nothing.
  char out[4] = {'z', 'z', 'z', 0};
  EXPECT_EQ(filtra(out, nullptr, 3), 0);
  EXPECT_STREQ(out, "zzz");
  EXPECT_EQ(dl::close(h), 0);
}

}  // namespace
