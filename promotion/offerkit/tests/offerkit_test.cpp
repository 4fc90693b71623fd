// offerkit's interface: item lists and their lookup, initialisation and
// item entry, wrapping, the setters and readers, the coupon-only build and
// handle cells the library never made.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "offerkit_api.hpp"
#include "vorn/plat/testing.hpp"

namespace ot = vorn::offerkit_tests;
using ot::Api;

namespace {

// Drives the engine through its exported calls, with a temporary work directory standing in for
// the host's. Each test writes the list files a promotion type needs, calls inicializou to build a
// state in the cell, then asks entra whether item codes take part. The lists must exist before
// inicializou, and a second call on the same cell replaces the previous state. What a sale knows
// hangs from its cell, so the shared builds can serve one test after another. The constant is the
// list record that admits every code the exclusion list does not name.
constexpr uint64_t kEvery = 9999999999999999ull;

class OfferKit : public vorn::testing::TempWorkDir {
 protected:
  Api& b = ot::build_b();
  Api& k = ot::build_k();
  OFFERKIT_CELULA cell{};
  // The state keeps its list files open, so it is released before the base class finishes. Tests
  // may leave the cell empty or already destroyed; destroi accepts both.
  void TearDown() override {
    b.destroi(&cell);
    vorn::testing::TempWorkDir::TearDown();
  }
};

// The count includes the two dot entries and the descriptor opendir itself uses, so only the
// difference between two calls means anything.
int open_descriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

TEST_F(OfferKit, EveryItemMarkerAndExclusion) {
  ot::write_list("PINCV00P.CFG", {kEvery});
  ot::write_list("PINCV00E.CFG", {42, 77});
  ASSERT_EQ(b.inicializou(&cell, 10), 1);
  EXPECT_EQ(b.entra(&cell, "1"), 1);
  // The largest 64-bit code lies above the marker's own value, so the marker is not treated as an
  // upper bound.
  EXPECT_EQ(b.entra(&cell, "18446744073709551615"), 1);
  EXPECT_EQ(b.entra(&cell, "42"), 0);  // still excluded
  // The code is read as a number: leading blanks are skipped and reading stops at the first other
  // character, giving the excluded 77.
  EXPECT_EQ(b.entra(&cell, "  77abc"), 0);
  EXPECT_EQ(b.entra(&cell, "78"), 1);
}

TEST_F(OfferKit, ShortFilesAndMissingLists) {
  // Seven bytes are less than one 8-byte record, so the required list holds nothing and
  // initialisation is refused.
  ASSERT_TRUE(vorn::testing::write_file("PINCV00P.CFG", "1234567"));
  EXPECT_EQ(b.inicializou(&cell, 10), 0);
  ot::write_list("PINCV00P.CFG", {5, 6, 7});
  ASSERT_TRUE(vorn::testing::write_file("PINCV00E.CFG", "1234567"));  // counts as absent
  ASSERT_EQ(b.inicializou(&cell, 10), 1);
  EXPECT_EQ(b.entra(&cell, "6"), 1);
  // P is required for each type; E and M are optional.
  for (int32_t t : {1, 3, 11, 19}) EXPECT_EQ(b.inicializou(&cell, t), 0) << t;
  // Types 1 and 3 have list names of their own; for 10 to 19 the digit in the name is the type
  // less 10, so 19 reads PINCV09P.CFG.
  ot::write_list("BROVIAPR.CFG", {9});
  ot::write_list("RECEIT0P.CFG", {8});
  ot::write_list("PINCV09P.CFG", {7});
  EXPECT_EQ(b.inicializou(&cell, 1), 1);
  EXPECT_EQ(b.entra(&cell, "9"), 1);
  EXPECT_EQ(b.inicializou(&cell, 3), 1);
  EXPECT_EQ(b.entra(&cell, "8"), 1);
  // Code 9 was only in the list of type 1, so finding it here would mean that the earlier list
  // outlived the new initialisation.
  EXPECT_EQ(b.entra(&cell, "9"), 0);
  EXPECT_EQ(b.inicializou(&cell, 19), 1);
  EXPECT_EQ(b.entra(&cell, "7"), 1);
  // An unsupported type destroys the state.
  EXPECT_EQ(b.inicializou(&cell, 2), 0);
  EXPECT_EQ(cell.estado, nullptr);
  EXPECT_EQ(b.entra(&cell, "7"), 0);
}

TEST_F(OfferKit, LookupsAgreeWithBinarySearch) {
  std::mt19937_64 rng(5040);
  // The codes must be passed in ascending order, since std::binary_search supplies the expected
  // answer.
  auto check = [&](const std::vector<uint64_t>& codes, std::size_t samples) {
    ot::write_list("PINCV01P.CFG", codes);
    // write_list still creates a file for no codes, but an empty required list is refused like a
    // missing one.
    if (codes.empty()) {
      EXPECT_EQ(b.inicializou(&cell, 11), 0);
      return;
    }
    ASSERT_EQ(b.inicializou(&cell, 11), 1);
    std::vector<uint64_t> probes = {0, ~uint64_t{0}};
    for (std::size_t i = 0; i < samples && i < codes.size(); ++i) {
      // A list no longer than the sample count is probed at each record in turn; a longer one at
      // random positions.
      const uint64_t c = codes[samples >= codes.size() ? i : rng() % codes.size()];
      probes.insert(probes.end(), {c, c - 1, c + 1});
    }
    for (uint64_t p : probes) {
      const bool want = std::binary_search(codes.begin(), codes.end(), p);
      ASSERT_EQ(b.entra(&cell, std::to_string(p)), want ? 1 : 0) << p << " of " << codes.size();
    }
  };
  // Small sizes reach the edges of a halving search: one record, powers of two and their
  // neighbours. Steps of 2 to 6 leave a gap beside each code, so both c - 1 and c + 1 must be
  // missed.
  for (std::size_t n = 0; n <= 17; ++n) {
    std::vector<uint64_t> codes;
    uint64_t v = rng() % 10;
    for (std::size_t i = 0; i < n; ++i) codes.push_back(v += 2 + rng() % 5);
    check(codes, n);
  }
  std::vector<uint64_t> big;
  uint64_t v = 1000;
  for (int i = 0; i < 100000; ++i) big.push_back(v += 1 + rng() % 1000);
  check(big, 2000);
}

TEST_F(OfferKit, OddSizesShrinkingAndUnsortedLists) {
  // 8k + 3 bytes hold k records: the tail is never read as a record.
  std::string bytes;
  for (uint64_t c : {10, 20, 30}) {
    uint8_t r[8];
    vorn::pincode::store_le64(c, r);
    bytes.append(reinterpret_cast<char*>(r), 8);
  }
  // The tail starts with 0x28, which is 40: a reader that padded it to a full record would find 40
  // below. The explicit length keeps the two NULs in the string.
  ASSERT_TRUE(vorn::testing::write_file("PINCV00P.CFG", bytes + std::string("\x28\0\0", 3)));
  ASSERT_EQ(b.inicializou(&cell, 10), 1);
  EXPECT_EQ(b.entra(&cell, "30"), 1);
  EXPECT_EQ(b.entra(&cell, "40"), 0);
  // A list cut after it was opened finds nothing past its end.
  ASSERT_EQ(truncate("PINCV00P.CFG", 16), 0);
  EXPECT_EQ(b.entra(&cell, "30"), 0);
  EXPECT_EQ(b.entra(&cell, "10"), 1);
  ASSERT_EQ(truncate("PINCV00P.CFG", 0), 0);
  EXPECT_EQ(b.entra(&cell, "10"), 0);
  // An unsorted list answers, right or wrong, without a fault.
  std::vector<uint64_t> unsorted;
  std::mt19937_64 rng(5045);
  for (int i = 0; i < 1000; ++i) unsorted.push_back(rng() % 5000);
  ot::write_list("PINCV00P.CFG", unsorted);
  ASSERT_EQ(b.inicializou(&cell, 10), 1);
  for (int i = 0; i < 5000; i += 7) b.entra(&cell, std::to_string(i));
}

TEST_F(OfferKit, SalesKeepDescriptorsAndMemory) {
  ot::write_list("PINCV00P.CFG", {1, 2, 3});
  ot::write_list("PINCV00E.CFG", {2});
  ot::write_list("PINCV00M.CFG", {3});
  ot::write_list("RECEIT0P.CFG", {1});
  ASSERT_EQ(b.inicializou(&cell, 10), 1);
  // Taken with a type 10 state alive, so the baseline already contains its P, E and M files. The
  // loop is followed by another type 10 initialisation to make the counts comparable.
  const int before = open_descriptors();
  for (int i = 0; i < 10000; ++i) {
    ASSERT_EQ(b.inicializou(&cell, i % 3 ? 10 : 3), 1);
    b.entra(&cell, std::to_string(i % 4));
  }
  ASSERT_EQ(b.inicializou(&cell, 10), 1);
  EXPECT_EQ(open_descriptors(), before);
  b.destroi(&cell);
  EXPECT_EQ(open_descriptors(), before - 3);
  EXPECT_EQ(cell.estado, nullptr);
  EXPECT_EQ(cell.tamanho, 0);
}

TEST_F(OfferKit, NoMemory) {
  ot::write_list("PINCV00P.CFG", {1});
  ot::write_list("RECEIT0P.CFG", {1});
  {
    // The scope ends the forced failure before the next call; the cell must be left without a
    // state.
    vorn::plat::testing::FailAllocation fail(1);
    EXPECT_EQ(b.inicializou(&cell, 10), 0);
  }
  EXPECT_EQ(cell.estado, nullptr);
  {
    // The state, then the distinct items of type 3.
    vorn::plat::testing::FailAllocation fail(2);
    EXPECT_EQ(b.inicializou(&cell, 3), 0);
  }
  EXPECT_EQ(b.inicializou(&cell, 3), 1);
  // 520 distinct codes exceed the 500 that a type 3 state keeps, so the surplus must be dropped
  // without writing past the array.
  for (int i = 0; i < 600; ++i) b.entra(&cell, std::to_string(i % 520));
}

TEST_F(OfferKit, Wrapping) {
  ot::write_list("PINCV00P.CFG", {1});
  ASSERT_EQ(b.inicializou(&cell, 10), 1);
  const struct {
    const char* text;
    int32_t width;
    const char* after;
    int32_t lines;
  } rows[] = {
      {"abcd efgh ijkl", 9, "abcd\nefgh ijkl", 2},
      {"abcdefghijklmnopqrst", 8, "abcdefghijklmnopqrst", 3},
      {"ab\ncd", 10, "ab\ncd", 2},
      {"ab\ncd\n", 10, "ab\ncd\n", 2},
      {"", 10, "", 0},
      {"one two three four", 8, "one two\nthree\nfour", 3},
      // Below 1 is 1: every character a line of its own.
      {"ab cd", 0, "ab cd", 5},
      {"ab cd", -5, "ab cd", 5},
      {"ab cd", 1, "ab cd", 5},
      {"ab cd", 3, "ab\ncd", 2},
  };
  // Wrapping works in place by turning a blank into a line feed, so the length never changes. With
  // width 8, "one two " breaks at its last blank, then "three fo" does, leaving "four": 3 lines. A
  // word of 20 characters has no blank to turn and only counts as 8 + 8 + 4, also 3 lines.
  for (const auto& r : rows) {
    std::strcpy(b.aponta_texto(&cell), r.text);
    EXPECT_EQ(b.ajusta_texto(&cell, r.width), r.lines) << r.text << " / " << r.width;
    EXPECT_STREQ(b.aponta_texto(&cell), r.after) << r.text << " / " << r.width;
  }
}

TEST_F(OfferKit, SettersAndReaders) {
  ot::write_list("PINCV00P.CFG", {1});
  ot::write_list("BROVIAPR.CFG", {1});
  ASSERT_EQ(b.inicializou(&cell, 10), 1);
  EXPECT_EQ(b.pega_parametro(&cell, 1), 1);
  EXPECT_EQ(b.pega_parametro(&cell, 2), 1);
  EXPECT_EQ(b.pega_parametro(&cell, 3), 0);
  b.tipo_venda(&cell, -3);
  // Longer than the 29 characters the state keeps.
  b.guarda_cliente(&cell, std::string(40, 'c').c_str());
  b.guarda_usuario(&cell, std::string(40, 'u').c_str());
  b.guarda_cliente(&cell, nullptr);
  EXPECT_EQ(b.pega_resultado(&cell), 0);
  EXPECT_STREQ(b.aponta_especifico(&cell), "");
  EXPECT_STREQ(b.aponta_regmov(&cell), "");
  EXPECT_EQ(b.tem_sugestao(&cell, "3", nullptr), 0);
  EXPECT_EQ(b.col_tem_sugestao(&cell, 30, "3", nullptr), 0);
  ASSERT_EQ(b.inicializou(&cell, 1), 1);
  EXPECT_EQ(b.pega_parametro(&cell, 1), 1);
  EXPECT_EQ(b.pega_parametro(&cell, 2), 0);
  EXPECT_EQ(b.aplicou(&cell, 1, 2, 3, "4", nullptr), 0);  // type 1 applies in a later release

  // The log line: an empty text while the flag is clear.
  std::strcpy(b.aponta_texto(&cell), "receipt");
  char buf[16];
  // The filler shows that the call really writes the terminating NUL.
  std::memset(buf, 'x', sizeof buf);
  b.pega_linha_a_logar(&cell, buf, 10);
  EXPECT_STREQ(buf, "");
  b.pega_linha_a_logar(&cell, nullptr, 10);
  // Readers of no state.
  OFFERKIT_CELULA none{};
  EXPECT_EQ(b.pega_parametro(&none, 1), 0);
  EXPECT_EQ(b.aponta_texto(&none), nullptr);
  EXPECT_EQ(b.pega_resultado(nullptr), 0);
  EXPECT_EQ(b.ajusta_texto(&none, 5), 0);
  b.guarda_cliente(&none, "x");
  b.tipo_venda(nullptr, 1);
  b.pega_linha_a_logar(&none, buf, 10);
  EXPECT_STREQ(buf, "");
}

TEST_F(OfferKit, CouponOnlyBuild) {
  for (int32_t t = -1; t <= 21; ++t) {
    EXPECT_EQ(k.tipo_suportado(t), t >= 10 && t <= 19 ? 1 : 0) << t;
    EXPECT_EQ(b.tipo_suportado(t), t == 1 || t == 3 || (t >= 10 && t <= 19) ? 1 : 0) << t;
  }
  ot::write_list("BROVIAPR.CFG", {1});
  ot::write_list("RECEIT0P.CFG", {1});
  ot::write_list("PINCV05P.CFG", {1});
  OFFERKIT_CELULA kc{};
  k.cria(&kc);
  EXPECT_EQ(k.inicializou(&kc, 1), 0);
  EXPECT_EQ(k.inicializou(&kc, 3), 0);
  EXPECT_EQ(k.entra(&kc, "1"), 0);
  ASSERT_EQ(k.inicializou(&kc, 15), 1);
  EXPECT_EQ(k.entra(&kc, "1"), 1);
  EXPECT_EQ(k.pega_parametro(&kc, 2), 1);
  // Each build treats the other's state as no state.
  ASSERT_EQ(b.inicializou(&cell, 15), 1);
  // The foreign build gets a copy, so a wrongly cleared pointer would show against the original
  // cell.
  OFFERKIT_CELULA copy = cell;
  EXPECT_EQ(k.entra(&copy, "1"), 0);
  EXPECT_EQ(k.aponta_texto(&copy), nullptr);
  k.destroi(&copy);
  EXPECT_EQ(copy.estado, cell.estado);
  EXPECT_EQ(b.entra(&cell, "1"), 1);
  // TearDown only knows the fixture's cell, so this one is released here, by the build that made
  // it.
  k.destroi(&kc);
  EXPECT_EQ(kc.estado, nullptr);
}

TEST_F(OfferKit, CellsTheLibraryNeverMade) {
  ot::write_list("PINCV00P.CFG", {1});
  // A stack block with a plausible size.
  alignas(16) unsigned char block[4096];
  std::memset(block, 0x5A, sizeof block);
  ASSERT_EQ(b.inicializou(&cell, 10), 1);
  // A real state's size is borrowed so that the size alone cannot give the fake cell away.
  const int32_t size = cell.tamanho;
  b.destroi(&cell);
  OFFERKIT_CELULA fake = {block, size};
  EXPECT_EQ(b.entra(&fake, "1"), 0);
  b.guarda_cliente(&fake, "client");
  b.tipo_venda(&fake, 2);
  EXPECT_EQ(b.aponta_texto(&fake), nullptr);
  b.destroi(&fake);
  EXPECT_EQ(fake.estado, static_cast<void*>(block));
  for (unsigned char c : block) ASSERT_EQ(c, 0x5A);
  EXPECT_EQ(b.inicializou(&fake, 10), 1);  // a new state of its own
  EXPECT_NE(fake.estado, static_cast<void*>(block));
  for (unsigned char c : block) ASSERT_EQ(c, 0x5A);
  b.destroi(&fake);

  // A freed state (ASan would see any read or write of it).
  ASSERT_EQ(b.inicializou(&cell, 10), 1);
  // The copy still carries the address and size after the original is destroyed; neither destroi
  // nor inicializou may free that address again.
  OFFERKIT_CELULA stale = cell;
  b.destroi(&cell);
  EXPECT_EQ(b.entra(&stale, "1"), 0);
  b.destroi(&stale);
  EXPECT_EQ(b.inicializou(&stale, 10), 1);
  b.destroi(&stale);
  // Garbage.
  OFFERKIT_CELULA garbage = {reinterpret_cast<void*>(0x10), 16};
  EXPECT_EQ(b.pega_resultado(&garbage), 0);
  b.destroi(&garbage);
  EXPECT_EQ(garbage.estado, reinterpret_cast<void*>(0x10));
  EXPECT_EQ(b.inicializou(&garbage, 10), 1);
  b.destroi(&garbage);
  b.cria(&garbage);
  EXPECT_EQ(garbage.estado, nullptr);
  b.cria(nullptr);
  EXPECT_EQ(b.inicializou(nullptr, 10), 0);
}

}  // namespace
