// The dictionary in memory: stores, lookups, removal, order and the
// behaviour under allocation failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "keyvalue_test_util.hpp"
#include "vorn/plat/testing.hpp"

using kvtest::Dict;
using kvtest::make;
using kvtest::Pairs;
using kvtest::pairs;
using kvtest::value_or;
using vorn::plat::testing::FailAllocation;

// Drives the key/value dictionary through its C interface and checks both what each call returns
// and which pairs remain. Most state lives in a dictionary built per test or per case and released
// by its owning handle. The option word picks the rules: bit 0 folds ASCII case, and bit 2 takes
// keys exactly as given instead of trimming them. Table-driven suites cover lookup, order and line
// parsing, while a random run compares the dictionary with a sorted map. The last tests make a
// chosen allocation fail and then look at what was left behind.
TEST(KeyvalueDict, FreshDictionaryIsEmpty) {
  Dict d(KEYVALUE_constroi());
  ASSERT_TRUE(d);
  EXPECT_EQ(KEYVALUE_tam(d.get()), 0);
  EXPECT_EQ(KEYVALUE_estaVazio(d.get()), 1);
  EXPECT_EQ(KEYVALUE_inicio(d.get()), KEYVALUE_fim(d.get()));
  EXPECT_EQ(KEYVALUE_muda_opcoes(d.get(), 5), 5u);
  EXPECT_EQ(KEYVALUE_recupera(d.get(), "X"), nullptr);
  ASSERT_NE(KEYVALUE_guarda(d.get(), "X", "1"), nullptr);
  EXPECT_EQ(KEYVALUE_tam(d.get()), 1);
  EXPECT_EQ(KEYVALUE_estaVazio(d.get()), 0);
}

// A null dictionary reads as an empty one: size 0, empty flag 1, and the same null for its first
// and end iterators. Calls that would store, remove, read or write report failure through 0 or
// null.
TEST(KeyvalueDict, NullDictionaryOrKeyFailsAndTouchesNothing) {
  KEYVALUE_destroi(nullptr);
  EXPECT_EQ(KEYVALUE_muda_opcoes(nullptr, 1), 0u);
  EXPECT_EQ(KEYVALUE_guarda(nullptr, "K", "V"), nullptr);
  EXPECT_EQ(KEYVALUE_recupera(nullptr, "K"), nullptr);
  EXPECT_EQ(KEYVALUE_remove(nullptr, "K"), nullptr);
  EXPECT_EQ(KEYVALUE_tam(nullptr), 0);
  EXPECT_EQ(KEYVALUE_estaVazio(nullptr), 1);
  EXPECT_EQ(KEYVALUE_inicio(nullptr), nullptr);
  EXPECT_EQ(KEYVALUE_fim(nullptr), nullptr);
  EXPECT_EQ(KEYVALUE_IT_anda(nullptr), nullptr);
  // Two different nulls: a null pointer to the variable gives null back, while a valid variable
  // holding a null iterator gives its own address back and stays null.
  KEYVALUE_IT none = nullptr;
  EXPECT_EQ(KEYVALUE_IT_anda(&none), &none);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(KEYVALUE_IT_getChave(nullptr), nullptr);
  EXPECT_EQ(KEYVALUE_IT_getValor(nullptr), nullptr);
  EXPECT_EQ(KEYVALUE_trata_linha(nullptr, "K=V", '='), 0);
  EXPECT_EQ(KEYVALUE_le_de_arquivo(nullptr, "X.CFG"), 0);
  EXPECT_EQ(KEYVALUE_salva_em_arquivo(nullptr, "X.CFG"), 0);
  EXPECT_EQ(KEYVALUE_dump(nullptr), 0);
  EXPECT_EQ(KEYVALUE_le_arquivos_3cfg(nullptr, "P", ".CFG", 1, 2, 3, "_I", 0), 0);

  // The second half uses a live dictionary with one pair, so the closing comparison shows that
  // none of the refused calls changed it.
  Dict d = make(1);
  KEYVALUE_guarda(d.get(), "K", "V");
  EXPECT_EQ(KEYVALUE_guarda(d.get(), nullptr, "W"), nullptr);
  EXPECT_EQ(KEYVALUE_recupera(d.get(), nullptr), nullptr);
  EXPECT_EQ(KEYVALUE_remove(d.get(), nullptr), nullptr);
  EXPECT_EQ(KEYVALUE_trata_linha(d.get(), nullptr, '='), 0);
  EXPECT_EQ(KEYVALUE_le_de_arquivo(d.get(), nullptr), 0);
  EXPECT_EQ(KEYVALUE_salva_em_arquivo(d.get(), nullptr), 0);
  EXPECT_EQ(pairs(d.get()), (Pairs{{"K", "V"}}));
}

TEST(KeyvalueDict, StoreReturnsTheDictionarysCopyAndKeepsTheFirstSpelling) {
  Dict d = make(1);
  std::string value = "primeiro";
  const char* stored = KEYVALUE_guarda(d.get(), "Chave", value.c_str());
  ASSERT_NE(stored, nullptr);
  // The addresses must differ, because the caller may change or free its own buffer after the
  // store. Overwriting value below confirms that the stored text does not follow it.
  EXPECT_NE(stored, value.c_str());
  EXPECT_STREQ(stored, "primeiro");
  value = "mudado";
  EXPECT_STREQ(KEYVALUE_recupera(d.get(), "chave"), "primeiro");
  // Lookup hands out the stored copy itself, so the pointer equals the one the store returned,
  // even under another spelling of the key.
  EXPECT_EQ(KEYVALUE_recupera(d.get(), "CHAVE"), stored);

  // From here on stored must not be read, since a replacing store frees the old value. The pair
  // keeps the key spelling "Chave" from the first store and takes only the new value.
  const char* replaced = KEYVALUE_guarda(d.get(), "CHAVE", "segundo");
  ASSERT_NE(replaced, nullptr);
  EXPECT_STREQ(replaced, "segundo");
  EXPECT_EQ(KEYVALUE_recupera(d.get(), "Chave"), replaced);
  EXPECT_EQ(pairs(d.get()), (Pairs{{"Chave", "segundo"}}));
}

struct LookupCase {
  uint32_t options;
  const char* stored;
  const char* asked;
  bool found;
  // GoogleTest finds this overload by argument-dependent lookup and uses it to describe the
  // parameter. Passing the keys through shown keeps control characters and bytes above 127
  // readable in the output.
  friend void PrintTo(const LookupCase& c, std::ostream* os) {
    *os << "options " << c.options << " stored " << kvtest::shown(c.stored) << " asked "
        << kvtest::shown(c.asked);
  }
};

class KeyvalueLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(KeyvalueLookup, FindsUnderTheDictionarysComparison) {
  const LookupCase& c = GetParam();
  Dict d = make(c.options);
  ASSERT_NE(KEYVALUE_guarda(d.get(), c.stored, "v"), nullptr);
  const char* v = KEYVALUE_recupera(d.get(), c.asked);
  EXPECT_EQ(v != nullptr, c.found) << "stored '" << c.stored << "' asked '" << c.asked << "'";
}

// Options 5 is 1 | 4, folding without trimming, so " K " is not found as "k". With 4 alone the
// blanks match but the case does not. A key of blanks trims to the empty key, which is an ordinary
// key that can be stored and found.
INSTANTIATE_TEST_SUITE_P(Cases, KeyvalueLookup,
                         ::testing::Values(
                             // case: only under option bit 0, and only ASCII letters fold
                             LookupCase{0, "abc", "abc", true}, LookupCase{0, "abc", "ABC", false},
                             LookupCase{1, "abc", "ABC", true}, LookupCase{1, "A_1", "a_1", true},
                             LookupCase{1, "\xe7", "\xc7", false},
                             // trimming of blanks and control characters 9 to 13
                             LookupCase{1, "K", "  K\t", true},
                             LookupCase{1, "K", "\r\nK\x0b\x0c", true},
                             LookupCase{1, "K", "K\x01", false},
                             LookupCase{1, "K\xa0", "K\xa0 ", true}, LookupCase{1, "", "   ", true},
                             LookupCase{1, "A B", " A B ", true},
                             // option bit 2: the key exactly as given
                             LookupCase{5, "K", " K ", false}, LookupCase{5, " K ", " K ", true},
                             LookupCase{5, " K ", "k", false}, LookupCase{4, " K ", " k ", false}));

// A key stored with blanks around it is stored trimmed, so it is found again
// and a second store replaces it instead of adding a twin.
TEST(KeyvalueDict, KeyStoredWithBlanksIsFoundAndNotDuplicated) {
  Dict d = make(1);
  ASSERT_NE(KEYVALUE_guarda(d.get(), "  Porta \t", "1"), nullptr);
  EXPECT_STREQ(KEYVALUE_recupera(d.get(), "PORTA"), "1");
  ASSERT_NE(KEYVALUE_guarda(d.get(), " porta ", "2"), nullptr);
  EXPECT_EQ(KEYVALUE_tam(d.get()), 1);
  EXPECT_EQ(pairs(d.get()), (Pairs{{"Porta", "2"}}));

  // With bit 2 the blanks belong to the key, so these are two pairs, and " Porta " comes first
  // because a space (32) sorts before 'P' (80). Bit 0 still folds case, which is why " porta "
  // finds the first.
  Dict exact = make(1 | 4);
  ASSERT_NE(KEYVALUE_guarda(exact.get(), " Porta ", "1"), nullptr);
  ASSERT_NE(KEYVALUE_guarda(exact.get(), "Porta", "2"), nullptr);
  EXPECT_EQ(pairs(exact.get()), (Pairs{{" Porta ", "1"}, {"Porta", "2"}}));
  EXPECT_STREQ(KEYVALUE_recupera(exact.get(), " porta "), "1");
}

TEST(KeyvalueDict, RemoveKeepsTheOthersInOrder) {
  Dict d = make(1);
  // The keys go in out of order, so the checks below cover sorting as well as removal.
  for (const char* k : {"C", "A", "B"}) KEYVALUE_guarda(d.get(), k, k);
  // Removal trims and folds its key just as lookup does. It returns the dictionary on success and
  // null when the key is absent, as the repeated call further down shows.
  EXPECT_EQ(KEYVALUE_remove(d.get(), " b "), d.get());
  EXPECT_EQ(pairs(d.get()), (Pairs{{"A", "A"}, {"C", "C"}}));
  EXPECT_STREQ(KEYVALUE_recupera(d.get(), "a"), "A");
  EXPECT_STREQ(KEYVALUE_recupera(d.get(), "c"), "C");
  EXPECT_EQ(KEYVALUE_recupera(d.get(), "B"), nullptr);
  EXPECT_EQ(KEYVALUE_remove(d.get(), "B"), nullptr);

  // A store with a null value is a removal.
  EXPECT_NE(KEYVALUE_guarda(d.get(), "a", nullptr), nullptr);
  // The key went with the previous call, so removing it again through a null value reports null.
  EXPECT_EQ(KEYVALUE_guarda(d.get(), "a", nullptr), nullptr);
  EXPECT_EQ(pairs(d.get()), (Pairs{{"C", "C"}}));
  EXPECT_NE(KEYVALUE_remove(d.get(), "C"), nullptr);
  EXPECT_EQ(KEYVALUE_estaVazio(d.get()), 1);
  EXPECT_EQ(KEYVALUE_inicio(d.get()), KEYVALUE_fim(d.get()));
}

struct OrderCase {
  uint32_t options;
  std::vector<std::string> expected;  // keys in iteration order
  friend void PrintTo(const OrderCase& c, std::ostream* os) { *os << "options " << c.options; }
};

class KeyvalueOrder : public ::testing::TestWithParam<OrderCase> {};

// The keys are stored in a jumbled order and only their sequence is compared. They are distinct
// under both comparisons, so no store replaces another and the key list has eight entries.
TEST_P(KeyvalueOrder, IterationFollowsTheComparison) {
  Dict d = make(GetParam().options);
  for (const char* k : {"preco_b", "PRECO", "_X", "precoA", "Preco_a", "ZETA", "\xe9", "A"})
    ASSERT_NE(KEYVALUE_guarda(d.get(), k, "v"), nullptr);
  std::vector<std::string> keys;
  for (const auto& p : pairs(d.get())) keys.push_back(p.first);
  EXPECT_EQ(keys, GetParam().expected);
}

// Folding goes to upper case: "precoA" compares as PRECOA and "Preco_a" as PRECO_A, and 'A' (65)
// is below '_' (95). Unfolded, "Preco_a" follows "PRECO" because 'r' (114) is above 'R' (82). The
// byte 0xe9 is last in both only if bytes compare as unsigned.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyvalueOrder,
    ::testing::Values(
        // folded: the underscore sorts after the letters, bytes above 127 last
        OrderCase{1, {"A", "PRECO", "precoA", "Preco_a", "preco_b", "ZETA", "_X", "\xe9"}},
        // plain byte order: upper case, underscore, lower case
        OrderCase{0, {"A", "PRECO", "Preco_a", "ZETA", "_X", "precoA", "preco_b", "\xe9"}}));

TEST(KeyvalueDict, IteratorAdvancesThroughTheVariable) {
  Dict d = make(1);
  KEYVALUE_guarda(d.get(), "B", "2");
  KEYVALUE_guarda(d.get(), "A", "1");
  KEYVALUE_IT it = KEYVALUE_inicio(d.get());
  EXPECT_STREQ(KEYVALUE_IT_getChave(it), "A");
  EXPECT_STREQ(KEYVALUE_IT_getValor(it), "1");
  // The advance changes the caller's variable and returns that variable's address, not the new
  // position.
  KEYVALUE_IT* var = KEYVALUE_IT_anda(&it);
  EXPECT_EQ(var, &it);
  EXPECT_STREQ(KEYVALUE_IT_getChave(it), "B");
  KEYVALUE_IT_anda(&it);
  EXPECT_EQ(it, KEYVALUE_fim(d.get()));
}

// Random stores, replacements, removals, lookups and iterations against a
// std::map with the same comparison: the index and the lazily merged order
// must agree with it at every step.
TEST(KeyvalueDict, AgreesWithAModelUnderMixedOperations) {
  // The model has to fold towards upper case as the dictionary does: 'a' (97) becomes 65, leaving
  // '_' (95) after 'Z' (90). Folding to lower case would put the underscore before the letters and
  // the two orders would disagree.
  struct FoldLess {
    bool operator()(const std::string& a, const std::string& b) const {
      auto f = [](unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; };
      return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                          [&](char x, char y) { return f(x) < f(y); });
    }
  };
  std::map<std::string, std::string, FoldLess> model;
  Dict d = make(1);
  // The fixed seed gives the same sequence on every run, so a failing step can be reproduced.
  std::mt19937 rng(1234);
  // Keys have one to four characters from seven, and several differ only in case. The small range
  // makes replacements, successful removals and hits frequent.
  auto key = [&] {
    static const char alphabet[] = "abAB_z9";
    std::string k;
    const int n = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < n; ++i) k += alphabet[rng() % 7];
    return k;
  };
  for (int step = 0; step < 4000; ++step) {
    const std::string k = key();
    switch (rng() % 6) {
      case 0:
      case 1: {
        const std::string v = std::to_string(step);
        // The leading blank sends each store through trimming, while the model uses the bare key.
        // A key stored untrimmed would be missed by the later lookups.
        ASSERT_NE(KEYVALUE_guarda(d.get(), (" " + k).c_str(), v.c_str()), nullptr);
        auto it = model.find(k);
        if (it == model.end()) model.emplace(k, v);
        else it->second = v;
        break;
      }
      case 2: {
        const bool removed = KEYVALUE_remove(d.get(), k.c_str()) != nullptr;
        // Erasing from the map by key returns 0 or 1, which must match whether the dictionary
        // reported a removal.
        ASSERT_EQ(removed, model.erase(k) == 1) << k;
        break;
      }
      case 3:
      case 4: {
        auto it = model.find(k);
        ASSERT_EQ(value_or(d.get(), k.c_str()), it == model.end() ? "<absent>" : it->second) << k;
        break;
      }
      default: {
        Pairs got = pairs(d.get());
        // The sizes must agree before the walk, or m could run past the end of the model.
        ASSERT_EQ(got.size(), model.size());
        auto m = model.begin();
        for (const auto& p : got) {
          // Neither key sorting before the other means they are equal under folding. Values are
          // compared exactly.
          ASSERT_FALSE(FoldLess()(p.first, m->first) || FoldLess()(m->first, p.first)) << p.first;
          ASSERT_EQ(p.second, m->second);
          ++m;
        }
      }
    }
    ASSERT_EQ(KEYVALUE_tam(d.get()), static_cast<int>(model.size()));
  }
}

TEST(KeyvalueDict, WipingOptionStillFreesEverything) {
  Dict d = make(1 | 2);
  // Fifty stores over ten keys make 40 of them replacements, so replacing, removing and destroying
  // all run with bit 1 set. SENHA9 was last written at i = 49, and removing one of the ten keys
  // leaves 9.
  for (int i = 0; i < 50; ++i) {
    const std::string k = "SENHA" + std::to_string(i % 10);
    KEYVALUE_guarda(d.get(), k.c_str(), std::to_string(i).c_str());
  }
  KEYVALUE_remove(d.get(), "senha3");
  EXPECT_EQ(KEYVALUE_tam(d.get()), 9);
  EXPECT_STREQ(KEYVALUE_recupera(d.get(), "SENHA9"), "49");
}

// Changing the comparison after pairs exist still gives consistent lookups
// and a freshly sorted order.
TEST(KeyvalueDict, ChangingTheComparisonLaterStaysConsistent) {
  Dict d = make(0);
  KEYVALUE_guarda(d.get(), "b", "1");
  KEYVALUE_guarda(d.get(), "A", "2");
  // Without folding "B" does not match "b". The same lookup succeeds after the option change, with
  // nothing stored again.
  EXPECT_EQ(KEYVALUE_recupera(d.get(), "B"), nullptr);
  KEYVALUE_muda_opcoes(d.get(), 1);
  EXPECT_STREQ(KEYVALUE_recupera(d.get(), "B"), "1");
  EXPECT_EQ(pairs(d.get()), (Pairs{{"A", "2"}, {"b", "1"}}));
}

struct LineCase {
  const char* line;
  char separator;
  int result;
  Pairs expected;
  friend void PrintTo(const LineCase& c, std::ostream* os) {
    *os << kvtest::shown(c.line) << " separator " << static_cast<int>(c.separator);
  }
};

class KeyvalueLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(KeyvalueLine, ParsesOneLine) {
  const LineCase& c = GetParam();
  Dict d = make(1);
  // A copy of the line is kept to show that parsing leaves the caller's text untouched.
  const std::string before = c.line;
  EXPECT_EQ(KEYVALUE_trata_linha(d.get(), c.line, c.separator), c.result);
  EXPECT_EQ(before, c.line);
  EXPECT_EQ(pairs(d.get()), c.expected);
}

// A line is a comment only when '#' is its very first character, so "  #A=2" stores the key "#A".
// The first separator splits the line, leaving "a=b" as the value of "K=a=b". Empty keys and
// values are stored and count as 1, while a line without the separator gives 0, as does a NUL
// separator.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyvalueLine,
    ::testing::Values(LineCase{"K=V", '=', 1, {{"K", "V"}}}, LineCase{"#A=2", '=', 0, {}},
                      LineCase{"  #A=2", '=', 1, {{"#A", "2"}}},
                      LineCase{"sem separador", '=', 0, {}}, LineCase{"", '=', 0, {}},
                      LineCase{"\n", '=', 0, {}}, LineCase{"=x", '=', 1, {{"", "x"}}},
                      LineCase{"K=", '=', 1, {{"K", ""}}},
                      LineCase{"K=a=b", '=', 1, {{"K", "a=b"}}},
                      LineCase{" a = 3 \r\n", '=', 1, {{"a", "3"}}},
                      LineCase{"\tK\x0b=\x0c V \r", '=', 1, {{"K", "V"}}},
                      LineCase{"K=\xe9\xa0 ", '=', 1, {{"K", "\xe9\xa0"}}},
                      LineCase{"Content-Type: text/xml", ':', 1, {{"Content-Type", "text/xml"}}},
                      LineCase{"K=V", ':', 0, {}}, LineCase{"K=V", '\0', 0, {}}));

TEST(KeyvalueFaults, ConstructionFailsCleanly) {
  // Each of the first two allocations fails in turn. The guard lives inside the loop body, so one
  // injected failure ends before the next begins.
  for (int nth : {1, 2}) {
    FailAllocation fail(nth);
    EXPECT_EQ(KEYVALUE_constroi(), nullptr) << nth;
  }
  // The combined create-and-read call passes the construction failure on as null. A family with no
  // files is different: it gives an empty dictionary.
  FailAllocation fail(1);
  EXPECT_EQ(KEYVALUE_cria_lendo_3cfg(1, "NADA", ".CFG", 1, 2, 3, "_X", 0), nullptr);
}

// The new copy is made before the old value is freed.
TEST(KeyvalueFaults, FailedReplacingStoreKeepsTheOldValue) {
  Dict d = make(1);
  const char* old = KEYVALUE_guarda(d.get(), "K", "antigo");
  ASSERT_NE(old, nullptr);
  {
    // The inner scope ends the injected failure before the checks, so they run with normal
    // allocation.
    FailAllocation fail(1);
    EXPECT_EQ(KEYVALUE_guarda(d.get(), "k", "novo"), nullptr);
  }
  // Comparing pointers, not just text, shows that the old copy was neither moved nor rebuilt. It
  // must not be read after the successful store that follows.
  EXPECT_EQ(KEYVALUE_recupera(d.get(), "K"), old);
  EXPECT_STREQ(old, "antigo");
  EXPECT_NE(KEYVALUE_guarda(d.get(), "k", "novo"), nullptr);
  EXPECT_STREQ(KEYVALUE_recupera(d.get(), "K"), "novo");
}

// Every allocation of a new-key store (table growth, index growth, the two
// copies) failing in turn leaves the dictionary as it was.
TEST(KeyvalueFaults, FailedNewStoreLeavesTheDictionaryUnchanged) {
  // The counts lie on and beside small powers of two, so the new key arrives at tables of
  // different fill.
  for (int filled : {0, 1, 2, 3, 4, 7, 8, 9, 16, 17}) {
    Dict d = make(1);
    for (int i = 0; i < filled; ++i)
      KEYVALUE_guarda(d.get(), ("K" + std::to_string(i)).c_str(), "v");
    Pairs before = pairs(d.get());
    int failures = 0;
    // The failing position moves up until the store needs fewer allocations than that and
    // succeeds. If a store makes two, nth 1 and 2 fail, nth 3 succeeds and failures ends at 2.
    for (int nth = 1;; ++nth) {
      const char* r;
      {
        // The guard must be gone before pairs is called below, because building that list
        // allocates too.
        FailAllocation fail(nth);
        r = KEYVALUE_guarda(d.get(), "NOVA", "x");
      }
      if (r) break;
      ++failures;
      ASSERT_EQ(pairs(d.get()), before) << filled << " pairs, allocation " << nth;
      ASSERT_EQ(KEYVALUE_recupera(d.get(), "NOVA"), nullptr);
      // Bounds the loop, which would otherwise never end if the store kept failing.
      ASSERT_LT(nth, 10);
    }
    // A new key needs at least its key copy and its value copy, hence two failures or more.
    EXPECT_GE(failures, 2) << filled;
    EXPECT_STREQ(KEYVALUE_recupera(d.get(), "nova"), "x");
    EXPECT_EQ(KEYVALUE_tam(d.get()), filled + 1);
  }
}
