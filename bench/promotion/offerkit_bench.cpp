// offerkit: 1,000 item entries against lists of 10^5 and 10^6 records
// (bisection by reads) beside std::binary_search over the same file mapped
// with mmap; OFFERKIT_aplicou per sale (p50 of 10,000) beside the key
// container's reader and one DES block alone; and the counting of
// 10,000,000.00 by 0.01 beside the subtraction loop it replaced.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vorn/arqbv0.h"
#include "vorn/offerkit.h"
#include "vorn/pincode.hpp"

namespace {

// Times item lookup, sale application and their building blocks, mostly against files in a
// temporary working folder. The folder must exist before a relative file name is used, so
// make_list and the container benchmark call folder() first; the DES block and the subtraction
// loop need no files. make_list rewrites PINCV00P.CFG, so a benchmark that needs a list calls it
// before initialising its cell or mapping the file. The folder is removed at normal exit.
struct Folder {
  std::string path;
  Folder() {
    char dir[] = "/tmp/offerkitbenchXXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) std::abort();
    path = dir;
    // BV0WRITE names the Python script; its output name is relative, so the chdir has to come
    // first.
    const std::string cmd = std::string("/usr/bin/python3 ") + BV0WRITE +
                            " --depth 4 -o PINCV00.BV0 - - - 81985529216486895 PX 1";
    if (std::system(cmd.c_str()) != 0) std::abort();
    std::FILE* f = std::fopen("PINCV00.CFG", "w");
    std::fputs("VALOR_DIVISOR=0.01\nMULTIPLIC_CLIENTE=2\nOPCOES=64\n", f);
    std::fclose(f);
  }
  ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
};
Folder& folder() {
  static Folder f;
  return f;
}

// A sorted list of n codes in PINCV00P.CFG; answers the codes.
std::vector<uint64_t> make_list(std::size_t n) {
  folder();
  // Seeding with n gives the same list for the same size, so both search benchmarks face identical
  // codes.
  std::mt19937_64 rng(n);
  std::vector<uint64_t> codes(n);
  uint64_t v = 1000;
  // Each step adds 1 to 100, so the codes rise strictly and hold no duplicates; bisection needs
  // them sorted.
  for (auto& c : codes) c = v += 1 + rng() % 100;
  std::FILE* f = std::fopen("PINCV00P.CFG", "wb");
  for (uint64_t c : codes) {
    uint8_t b[8];
    vorn::pincode::store_le64(c, b);
    std::fwrite(b, 1, 8, f);
  }
  std::fclose(f);
  return codes;
}

std::vector<std::string> probes(const std::vector<uint64_t>& codes) {
  std::mt19937_64 rng(7);
  std::vector<std::string> p;
  // Even i probe a code from the list; odd i probe the next number, which is present only where
  // two codes are adjacent, so close to half the lookups miss.
  for (int i = 0; i < 1000; ++i) p.push_back(std::to_string(codes[rng() % codes.size()] + i % 2));
  return p;
}

void BM_item_entra(benchmark::State& state) {
  const auto codes = make_list(static_cast<std::size_t>(state.range(0)));
  const auto p = probes(codes);
  OFFERKIT_CELULA cell{};
  if (OFFERKIT_inicializou(&cell, 10) != 1) state.SkipWithError("no list");
  for (auto _ : state) {
    for (const auto& s : p) {
      benchmark::DoNotOptimize(
          OFFERKIT_item_entra(&cell, nullptr, nullptr, nullptr, s.c_str(), nullptr));
    }
  }
  OFFERKIT_destroi(&cell);
  state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}

void BM_mmap_binary_search(benchmark::State& state) {
  const auto codes = make_list(static_cast<std::size_t>(state.range(0)));
  const auto p = probes(codes);
  const int fd = open("PINCV00P.CFG", O_RDONLY);
  struct stat st;
  fstat(fd, &st);
  void* map = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  const auto* first = static_cast<const uint64_t*>(map);
  // Records are eight bytes, stored low byte first, so the mapping reads as uint64_t on a
  // little-endian machine; last is one past the end.
  const auto* last = first + st.st_size / 8;
  for (auto _ : state) {
    for (const auto& s : p) {
      // The text is converted inside the timed call because item_entra also receives its codes as
      // text.
      benchmark::DoNotOptimize(
          std::binary_search(first, last, std::strtoull(s.c_str(), nullptr, 10)));
    }
  }
  munmap(map, static_cast<std::size_t>(st.st_size));
  close(fd);
  state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}

// 10,000 sales, each timed: the p50 of one application.
void BM_aplicou_p50(benchmark::State& state) {
  make_list(1000);
  uint8_t total[6] = {0x10, 0x27};  // 100.00
  OFFERKIT_CELULA cell{};
  std::vector<double> us;
  for (auto _ : state) {
    us.clear();
    for (int i = 0; i < 10000; ++i) {
      OFFERKIT_inicializou(&cell, 10);
      OFFERKIT_guarda_cliente(&cell, "client");
      // The clock starts after the cell is prepared, so the percentiles leave out setup that the
      // benchmark's own time includes.
      const auto t0 = std::chrono::steady_clock::now();
      if (OFFERKIT_aplicou(&cell, i, 2, 3, "5", total) != 1) state.SkipWithError("not applied");
      us.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
  }
  OFFERKIT_destroi(&cell);
  std::sort(us.begin(), us.end());
  // With 10000 samples these are entries 5000 and 9900 of the sorted times.
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
}

void BM_arqbv0_le_campos(benchmark::State& state) {
  folder();
  char* fields[8];
  for (auto _ : state) {
    if (ARQBV0_le_campos("PINCV00.BV0", fields, 8, OFFERKIT_PROFUNDIDADE_BV0) != 0) {
      state.SkipWithError("container");
    }
    ARQBV0_libera_campos(fields);
  }
}

void BM_des_block(benchmark::State& state) {
  uint8_t key[8], block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  vorn::pincode::store_le64(81985529216486895ull, key);
  for (auto _ : state) {
    vorn::pincode::DesKey des;
    // The key is set again each round, so the figure covers key setup and one block. Encrypting in
    // place makes each output the next input.
    des.set(key);
    des.encrypt_block(block, block);
    benchmark::DoNotOptimize(block);
  }
}

// 10,000,000.00 by 0.01: one application (the division), and the
// subtraction loop of the rule as first written (10^9 rounds).
void BM_count_division_via_aplicou(benchmark::State& state) {
  make_list(10);
  const int64_t cents = 1000000000;
  uint8_t total[6];
  // 1000000000 is 0x3B9ACA00, stored low byte first as 00 CA 9A 3B 00 00.
  for (int i = 0; i < 6; ++i) total[i] = static_cast<uint8_t>(cents >> (8 * i));
  OFFERKIT_CELULA cell{};
  OFFERKIT_inicializou(&cell, 10);
  for (auto _ : state) benchmark::DoNotOptimize(OFFERKIT_aplicou(&cell, 1, 2, 3, "1", total));
  OFFERKIT_destroi(&cell);
}

void BM_count_subtraction(benchmark::State& state) {
  for (auto _ : state) {
    // volatile forces a load and a store each round; otherwise the compiler could replace the loop
    // by its result.
    volatile int64_t rest = 1000000000;
    int64_t n = 0;
    while (rest >= 1) rest = rest - 1, ++n;
    benchmark::DoNotOptimize(n);
  }
}

BENCHMARK(BM_item_entra)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_mmap_binary_search)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_aplicou_p50)->Iterations(1);
BENCHMARK(BM_arqbv0_le_campos);
BENCHMARK(BM_des_block);
BENCHMARK(BM_count_division_via_aplicou);
BENCHMARK(BM_count_subtraction)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
