// sdfconv's lines beside a snprintf/strtoul loop and mawk on the same
// 20-field layout, and recbridge's table lookup linear against bisection.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "vorn/fieldtypes.h"
#include "vorn/recbridge.h"
#include "vorn/sdfconv.h"

namespace {

// numbers (5 x 10), money (3 x 14), dates (3 x 8), texts (5 x 20), codes (4 x 17)
struct Rec {
  uint32_t n[5];
  // Holds the low 48 bits of an integer, as sample() stores it.
  uint8_t money[3][6];
  uint8_t date[3][3];
  char text[5][21];
  uint8_t code[4][13];
};

struct Layout {
  Rec tmpl{};
  std::vector<SDFINSTR> table;
  // The entries hold addresses inside this object's own tmpl, so a copied Layout would still point
  // into the original. Calls therefore pass &l.tmpl beside the record being converted.
  Layout() {
    for (int i = 0; i < 5; ++i) table.push_back({7, 10, {}, &tmpl.n[i]});
    for (int i = 0; i < 3; ++i) table.push_back({15, 14, {}, tmpl.money[i]});
    for (int i = 0; i < 3; ++i) table.push_back({27, 8, {}, tmpl.date[i]});
    for (int i = 0; i < 5; ++i) table.push_back({10, 20, {}, tmpl.text[i]});
    for (int i = 0; i < 4; ++i) table.push_back({39, 17, {}, tmpl.code[i]});
    // Closes the table. The SDFCONV calls pass no entry count, so this entry has to stay last.
    table.push_back({0, 1, {}, nullptr});
  }
};
const Layout& layout() {
  static const Layout l;
  return l;
}

// Builds a record that depends only on k. For k = 42 the numbers are 294 to 298, the money values
// 4200 to 4202, and the first text is "texto 42 0".
Rec sample(int k) {
  Rec r{};
  for (int i = 0; i < 5; ++i) r.n[i] = static_cast<uint32_t>(k * 7 + i);
  for (int i = 0; i < 3; ++i) {
    const uint64_t v = static_cast<uint64_t>(k) * 100 + static_cast<uint64_t>(i);
    // Copies the low six bytes, which relies on a little-endian host and a value below 2^48. The
    // largest k used, 99999, gives 9999902.
    std::memcpy(r.money[i], &v, 6);
  }
  // 1 + k % 28 stays within 1 to 28, a day that exists in every month.
  for (int i = 0; i < 3; ++i)
    DATAC_fmt_monta(reinterpret_cast<DATAC*>(r.date[i]), 1, 1 + k % 28, 1 + i, 2024);
  for (int i = 0; i < 5; ++i) std::snprintf(r.text[i], 21, "texto %d %d", k, i);
  for (int i = 0; i < 4; ++i) CODALF17_opc_atob(r.code[i], "ABC123", 6);
  return r;
}

constexpr int kLines = 100000;

void BM_Sdfconv_Write(benchmark::State& state) {
  const Layout& l = layout();
  const Rec r = sample(42);
  char buf[512];
  for (auto _ : state) {
    SDFCONV_escreve(&r, buf, sizeof buf, l.table.data(), &l.tmpl);
    benchmark::DoNotOptimize(buf);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Sdfconv_Write);

// Gives BM_Sdfconv_Read and BM_Strtoul_Read the same input line.
std::string sample_line() {
  const Layout& l = layout();
  const Rec r = sample(42);
  char buf[512];
  SDFCONV_escreve(&r, buf, sizeof buf, l.table.data(), &l.tmpl);
  return buf;
}

void BM_Sdfconv_Read(benchmark::State& state) {
  const Layout& l = layout();
  const std::string line = sample_line();
  Rec r{};
  for (auto _ : state) {
    SDFCONV_le(&r, line.c_str(), l.table.data(), &l.tmpl);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Sdfconv_Read);

// The lower bound: the same widths with snprintf and strtoul alone.
void BM_Snprintf_Write(benchmark::State& state) {
  const Rec r = sample(42);
  char buf[512];
  for (auto _ : state) {
    int p = 0;
    // Each size is the column width plus one for the terminator, which the next field then
    // overwrites because p advances by the width alone.
    for (int i = 0; i < 5; ++i) p += std::snprintf(buf + p, 11, "%010u", r.n[i]);
    for (int i = 0; i < 3; ++i) {
      // Starts at zero because only six of the eight bytes are copied over it.
      uint64_t v = 0;
      std::memcpy(&v, r.money[i], 6);
      p += std::snprintf(buf + p, 15, "%014llu", static_cast<unsigned long long>(v));
    }
    // Dates, like the codes below, are printed from constants, so no unpacking of those fields is
    // timed.
    for (int i = 0; i < 3; ++i) p += std::snprintf(buf + p, 9, "%02d%02d%04d", 1, 2, 2024);
    for (int i = 0; i < 5; ++i) p += std::snprintf(buf + p, 21, "%-20s", r.text[i]);
    for (int i = 0; i < 4; ++i) p += std::snprintf(buf + p, 18, "%017d", 0);
    benchmark::DoNotOptimize(buf);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Snprintf_Write);

void BM_Strtoul_Read(benchmark::State& state) {
  const std::string line = sample_line();
  // Must follow the order and widths of Layout's table. The sum is 50 + 42 + 24 + 100 + 68 = 284
  // characters, all of which the copy loop reads from the line.
  static const int kWidths[20] = {10, 10, 10, 10, 10, 14, 14, 14, 8,  8,
                                  8,  20, 20, 20, 20, 20, 17, 17, 17, 17};
  unsigned long long out[20];
  char field[32];
  for (auto _ : state) {
    const char* p = line.c_str();
    for (int i = 0; i < 20; ++i) {
      std::memcpy(field, p, static_cast<size_t>(kWidths[i]));
      field[kWidths[i]] = '\0';
      // Text columns go through the same call; "texto 42 0" has no leading digit, so it yields 0.
      out[i] = std::strtoull(field, nullptr, 10);
      p += kWidths[i];
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Strtoul_Read);

// mawk splitting a file of 100 000 such lines into the 20 fields and
// summing the numeric ones (one run per iteration, wall time).
void BM_Mawk_Split(benchmark::State& state) {
  // The process id keeps simultaneous runs from sharing a file.
  const std::string file = "/tmp/sdf_bench_" + std::to_string(getpid()) + ".txt";
  {
    std::FILE* f = std::fopen(file.c_str(), "w");
    const Layout& l = layout();
    char buf[512];
    for (int k = 0; k < kLines; ++k) {
      const Rec r = sample(k);
      SDFCONV_escreve(&r, buf, sizeof buf, l.table.data(), &l.tmpl);
      std::fputs(buf, f);
    }
    // Closing flushes the lines to disk before mawk opens the file.
    std::fclose(f);
  }
  // substr counts from 1, so each start is one plus the widths before it: money begins at 51,
  // dates at 93, texts at 117, codes at 217.
  const std::string cmd =
      "mawk '{ s += substr($0,1,10)+substr($0,11,10)+substr($0,21,10)+substr($0,31,10)"
      "+substr($0,41,10)+substr($0,51,14)+substr($0,65,14)+substr($0,79,14)"
      "+substr($0,93,8)+substr($0,101,8)+substr($0,109,8); "
      "t = substr($0,117,20) substr($0,137,20) substr($0,157,20) substr($0,177,20) "
      "substr($0,197,20) substr($0,217,17) substr($0,234,17) substr($0,251,17) "
      "substr($0,268,17) } END { print s }' " +
      file + " > /dev/null";
  for (auto _ : state) {
    // SkipWithError does not leave the function, so the file is still removed after a failure.
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("mawk failed");
  }
  std::remove(file.c_str());
  state.SetItemsProcessed(state.iterations() * kLines);
}
// Real time is needed because the work happens in a child process, whose CPU time is not counted
// for this one.
BENCHMARK(BM_Mawk_Split)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// recbridge: one call over a 1000-entry table, linear against bisection.
void trata(benchmark::State& state, uint32_t options) {
  std::vector<HOSTTAB> t;
  for (int i = 0; i < 1000; ++i) {
    HOSTTAB e{};
    // Ids run 1, 4, 7 up to 2998, in the ascending order a bisection depends on.
    e.id = 3 * i + 1;
    e.instr.op = 0;
    e.instr.offset = i % 8;
    e.instr.size = 1;
    t.push_back(e);
  }
  unsigned char rec[16] = {};
  int k = 0;
  for (auto _ : state) {
    // Walks through the ids in turn and wraps after 1000 calls, so every lookup finds an entry and
    // the linear search meets near and far ones equally.
    const int id = 3 * (k++ % 1000) + 1;
    benchmark::DoNotOptimize(CNVDELPH_trata_tabela(t.data(), 1000, options, id, "7", 90, rec, 16));
  }
}
void BM_Recbridge_Linear(benchmark::State& state) { trata(state, 0); }
void BM_Recbridge_Bisection(benchmark::State& state) { trata(state, 1); }
BENCHMARK(BM_Recbridge_Linear);
BENCHMARK(BM_Recbridge_Bisection);

}  // namespace

BENCHMARK_MAIN();
