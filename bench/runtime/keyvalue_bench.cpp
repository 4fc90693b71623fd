// keyvalue against the standard containers: loading a 10,000-line file and
// 100,000 case-insensitive lookups, and 10,000 stores of new keys
// interleaved with lookups (the case a sort-before-lookup table handles
// worst). "sorted_vector" is such a table: append, sort before the next
// lookup, binary search.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/keyvalue.h"
#include "vorn/plat/fs.hpp"

namespace {

// Compares KEYVALUE with std::map, std::unordered_map and a lazily sorted vector at loading a
// parameter file, looking up keys and storing new keys between lookups. data() prepares one file,
// one list of lookups and one list of new keys from a fixed seed, and all cases share them. The
// containers load the file through read_lines, while KEYVALUE uses its own reader. FoldLess,
// FoldEqual and FoldHash all go through fold, so the containers agree on which keys are the same.
// Hits are counted and handed to DoNotOptimize so that the searches cannot be optimised away.
constexpr int kLines = 10'000;
constexpr int kLookups = 100'000;
constexpr int kStores = 10'000;

// Only ASCII a to z change, 'a' (97) becoming 'A' (65); bytes from 128 up stay as they are,
// whatever the locale.
unsigned char fold(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

// Orders by the first differing folded byte, then by length, so "AB" comes before "abc". "ab" and
// "AB" are neither less than the other, which makes them one key in std::map and in SortedVector.
struct FoldLess {
  bool operator()(std::string_view a, std::string_view b) const {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned char x = fold(a[i]), y = fold(b[i]);
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }
};
struct FoldEqual {
  bool operator()(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (fold(a[i]) != fold(b[i])) return false;
    return true;
  }
};
// Must fold exactly as FoldEqual does: keys that compare equal have to hash equal, or
// unordered_map would look in the wrong bucket. The unsigned multiplication wraps by design.
struct FoldHash {
  std::size_t operator()(std::string_view s) const {
    std::size_t h = 1469598103934665603ull;
    for (char c : s) h = (h ^ fold(c)) * 1099511628211ull;
    return h;
  }
};

using FoldMap = std::map<std::string, std::string, FoldLess>;
using FoldUnordered = std::unordered_map<std::string, std::string, FoldHash, FoldEqual>;

// Append, sort lazily before a lookup, binary search.
class SortedVector {
 public:
  void store(std::string k, std::string v) {
    // The binary search needs sorted pairs, so an append left by an earlier store is sorted in
    // first. A run of new keys without lookups therefore still sorts once per store.
    sort();
    auto it = lower(k);
    if (it != pairs_.end() && FoldEqual()(it->first, k)) {
      // The key is unchanged, so the order holds and dirty_ stays as it is. The spelling stored
      // first is kept.
      it->second = std::move(v);
      return;
    }
    pairs_.emplace_back(std::move(k), std::move(v));
    dirty_ = true;
  }
  // Not const, because it may have to sort first. The pointer is good only until the next store,
  // which can move the pairs.
  const std::string* find(std::string_view k) {
    sort();
    auto it = lower(k);
    // lower_bound gives the first key not less than k, which may be a different one: with A and C
    // stored, looking for B lands on C. Hence the test for equality.
    return (it != pairs_.end() && FoldEqual()(it->first, k)) ? &it->second : nullptr;
  }

 private:
  using Pair = std::pair<std::string, std::string>;
  void sort() {
    if (!dirty_) return;
    std::sort(pairs_.begin(), pairs_.end(),
              [](const Pair& a, const Pair& b) { return FoldLess()(a.first, b.first); });
    dirty_ = false;
  }
  std::vector<Pair>::iterator lower(std::string_view k) {
    return std::lower_bound(
        pairs_.begin(), pairs_.end(), k,
        [](const Pair& p, std::string_view key) { return FoldLess()(p.first, key); });
  }
  std::vector<Pair> pairs_;
  bool dirty_ = false;
};

// Codes 9 to 13 include tab, line feed and carriage return, so the line end left by fgets goes
// too. The result still points into the caller's text, and an all-blank text gives an empty view.
std::string_view trim(std::string_view s) {
  auto blank = [](unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The same line rule as the library, for the containers.
template <class F>
void read_lines(const char* name, F&& store) {
  std::FILE* f = vorn::plat::fs::open(name, "rt");
  if (!f) std::abort();
  char buf[512];
  while (std::fgets(buf, sizeof buf, f)) {
    // A comment line needs its # in the first column; after leading blanks it would be read as an
    // ordinary line.
    if (buf[0] == '#') continue;
    // The first equals sign splits the line, so "A = b=c" gives key "A" and value "b=c". Lines
    // without one are skipped.
    const char* eq = std::strchr(buf, '=');
    if (!eq) continue;
    // Both views point into buf, which the next fgets overwrites, so store must copy what it
    // keeps.
    store(trim({buf, static_cast<std::size_t>(eq - buf)}), trim(eq + 1));
  }
  std::fclose(f);
}

struct Data {
  std::string file;
  std::vector<std::string> lookups;  // existing keys in other cases, a tenth missing
  std::vector<std::string> new_keys;
};

std::string key_of(int i) {
  char k[32];
  // The zero padding gives names of equal length: 42 becomes PARAMETRO_00042.
  std::snprintf(k, sizeof k, "PARAMETRO_%05d", i);
  return k;
}

const Data& data() {
  static const Data d = [] {
    Data out;
    char templ[] = "/tmp/keyvalue-bench-XXXXXX";
    // mkstemp creates the file and opens it; only the name is needed, as the text is written
    // through a second open below.
    const int fd = mkstemp(templ);
    if (fd < 0) std::abort();
    ::close(fd);
    out.file = templ;
    std::vector<int> order(kLines);
    for (int i = 0; i < kLines; ++i) order[i] = i;
    std::mt19937 rng(42);
    // Shuffled so that loading does not hand the ordered containers keys that are already sorted.
    std::shuffle(order.begin(), order.end(), rng);
    std::string text;
    for (int i : order) {
      char line[96];
      std::snprintf(line, sizeof line, "%s = valor do parametro %d\n", key_of(i).c_str(), i);
      text += line;
    }
    std::FILE* f = vorn::plat::fs::open(out.file, "wt");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    for (int i = 0; i < kLookups; ++i) {
      // Numbers run from 0 to 10,999 but the file stops at 9,999, so about one lookup in eleven
      // misses.
      std::string k = key_of(static_cast<int>(rng() % (kLines + kLines / 10)));
      // Each letter turns to lower case with even odds; digits and the underscore are unaffected.
      for (char& c : k)
        if (rng() & 1) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      out.lookups.push_back(k);
    }
    for (int i = 0; i < kStores; ++i) {
      char k[48];
      // The random number scatters the keys over the sort order, and the index at the end keeps
      // them distinct even if a random number repeats.
      std::snprintf(k, sizeof k, "NOVA_%u_%d", static_cast<unsigned>(rng()), i);
      out.new_keys.emplace_back(k);
    }
    std::atexit([] { ::unlink(data().file.c_str()); });
    return out;
  }();
  return d;
}

void BM_LoadAndLookup_keyvalue(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state) {
    // Construction, loading and destruction are all timed, as they are for the containers, whose
    // destructors run at the end of each pass.
    KEYVALUE* kv = KEYVALUE_constroi();
    KEYVALUE_muda_opcoes(kv, 1);
    benchmark::DoNotOptimize(KEYVALUE_le_de_arquivo(kv, d.file.c_str()));
    int found = 0;
    for (const std::string& k : d.lookups) found += KEYVALUE_recupera(kv, k.c_str()) != nullptr;
    benchmark::DoNotOptimize(found);
    KEYVALUE_destroi(kv);
  }
}

template <class Map>
void BM_LoadAndLookup_std(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state) {
    Map m;
    read_lines(d.file.c_str(),
               [&](std::string_view k, std::string_view v) { m[std::string(k)] = std::string(v); });
    int found = 0;
    for (const std::string& k : d.lookups) found += m.find(k) != m.end();
    benchmark::DoNotOptimize(found);
  }
}

void BM_LoadAndLookup_sorted_vector(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state) {
    SortedVector m;
    read_lines(d.file.c_str(), [&](std::string_view k, std::string_view v) {
      m.store(std::string(k), std::string(v));
    });
    int found = 0;
    for (const std::string& k : d.lookups) found += m.find(k) != nullptr;
    benchmark::DoNotOptimize(found);
  }
}

// Lookups alone, on a loaded dictionary.
void BM_Lookup_keyvalue(benchmark::State& state) {
  const Data& d = data();
  KEYVALUE* kv = KEYVALUE_constroi();
  KEYVALUE_muda_opcoes(kv, 1);
  // Loaded once before the loop, so only the lookups are timed.
  KEYVALUE_le_de_arquivo(kv, d.file.c_str());
  for (auto _ : state) {
    int found = 0;
    for (const std::string& k : d.lookups) found += KEYVALUE_recupera(kv, k.c_str()) != nullptr;
    benchmark::DoNotOptimize(found);
  }
  KEYVALUE_destroi(kv);
  // Counts single lookups, 100,000 per pass, so the report gives lookups per second.
  state.SetItemsProcessed(state.iterations() * kLookups);
}

template <class Map>
void BM_Lookup_std(benchmark::State& state) {
  const Data& d = data();
  Map m;
  read_lines(d.file.c_str(),
             [&](std::string_view k, std::string_view v) { m[std::string(k)] = std::string(v); });
  for (auto _ : state) {
    int found = 0;
    for (const std::string& k : d.lookups) found += m.find(k) != m.end();
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
}

void BM_StoreInterleaved_keyvalue(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state) {
    KEYVALUE* kv = KEYVALUE_constroi();
    KEYVALUE_muda_opcoes(kv, 1);
    int found = 0;
    for (int i = 0; i < kStores; ++i) {
      KEYVALUE_guarda(kv, d.new_keys[i].c_str(), "valor");
      // Index i / 2 is never beyond i, so the key asked for was already stored in this pass: after
      // storing key 7, key 3 is looked up.
      found += KEYVALUE_recupera(kv, d.new_keys[i / 2].c_str()) != nullptr;
    }
    benchmark::DoNotOptimize(found);
    KEYVALUE_destroi(kv);
  }
}

template <class Map>
void BM_StoreInterleaved_std(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state) {
    Map m;
    int found = 0;
    for (int i = 0; i < kStores; ++i) {
      m[d.new_keys[i]] = "valor";
      found += m.find(d.new_keys[i / 2]) != m.end();
    }
    benchmark::DoNotOptimize(found);
  }
}

void BM_StoreInterleaved_sorted_vector(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state) {
    SortedVector m;
    int found = 0;
    for (int i = 0; i < kStores; ++i) {
      m.store(d.new_keys[i], "valor");
      // The store has just appended a key, so each find sorts the whole vector again: 10,000 sorts
      // of a growing vector per pass. The sort at the start of the next store then finds nothing
      // to do.
      found += m.find(d.new_keys[i / 2]) != nullptr;
    }
    benchmark::DoNotOptimize(found);
  }
}

// Stores interleaved with a walk over the first pair, which needs the order.
void BM_StoreIterate_keyvalue(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state) {
    KEYVALUE* kv = KEYVALUE_constroi();
    KEYVALUE_muda_opcoes(kv, 1);
    for (int i = 0; i < kStores; ++i) {
      KEYVALUE_guarda(kv, d.new_keys[i].c_str(), "valor");
      benchmark::DoNotOptimize(KEYVALUE_IT_getChave(KEYVALUE_inicio(kv)));
    }
    KEYVALUE_destroi(kv);
  }
}

}  // namespace

BENCHMARK(BM_LoadAndLookup_keyvalue)->Unit(benchmark::kMillisecond);
// Name replaces the template argument in the report with a short label.
BENCHMARK(BM_LoadAndLookup_std<FoldMap>)
    ->Name("BM_LoadAndLookup_std_map")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndLookup_std<FoldUnordered>)
    ->Name("BM_LoadAndLookup_std_unordered_map")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndLookup_sorted_vector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lookup_keyvalue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lookup_std<FoldMap>)->Name("BM_Lookup_std_map")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lookup_std<FoldUnordered>)
    ->Name("BM_Lookup_std_unordered_map")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreInterleaved_keyvalue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreInterleaved_std<FoldMap>)
    ->Name("BM_StoreInterleaved_std_map")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreInterleaved_std<FoldUnordered>)
    ->Name("BM_StoreInterleaved_std_unordered_map")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreInterleaved_sorted_vector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreIterate_keyvalue)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
