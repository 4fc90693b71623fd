// Lines per second of TEXTFILTER4_processa over a 1,000,000-line fixed-width
// file beside mawk running the same test and replacement, and tokens per
// second of OPTFILE_le_arquivo over a 10 MB option file beside a plain
// fgets and strtok loop. The files are made once in a temporary folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "vorn/optfile.h"
#include "vorn/textfilter.h"

namespace {

// Times a line filter and an option-file reader, each beside a plain alternative fed the same
// file. files() builds the inputs once from a fixed seed and keeps the number of option tokens
// written, which both token benchmarks check after their last round. Filter output goes to
// /dev/null, so disk writes stay out of the figures.
constexpr int kLines = 1000000;
constexpr int kWidth = 80;
constexpr std::size_t kOptionBytes = 10u << 20;

// The filter in both forms: column 1 equal to "A" and column 20 not "ZZ",
// then "XYZ" at column 10 and "Q" at column 40.
const char kDefinition[] = "c=1'A' c!20'ZZ' 10'XYZ' 40'Q'";
// t keeps the line as read for the tests while s takes the replacements. Columns 10 to 12 and 40
// are overwritten, not shifted, so the line keeps its length.
const char kAwk[] =
    "{ t = $0; s = $0\n"
    "  if (substr(t, 1, 1) == \"A\" && substr(t, 20, 2) != \"ZZ\") {\n"
    "    s = substr(s, 1, 9) \"XYZ\" substr(s, 13)\n"
    "    s = substr(s, 1, 39) \"Q\" substr(s, 41)\n"
    "  }\n"
    "  print s\n"
    "}\n";

struct Files {
  std::string dir, records, awk, options;
  long tokens = 0;

  Files() {
    char tmpl[] = "/tmp/records_bench.XXXXXX";
    dir = mkdtemp(tmpl);
    records = dir + "/records.txt";
    awk = dir + "/filter.awk";
    options = dir + "/options.cfg";
    std::mt19937 rng(7);
    const char alphabet[] = "ABCZ0123456789";
    std::FILE* f = std::fopen(records.c_str(), "w");
    char line[kWidth + 2];
    for (int i = 0; i < kLines; ++i) {
      // The subtraction leaves out the terminator, so the draw is among 14 characters. Column 1 is
      // A in about 1 line of 14, and some 71,000 of the million lines pass both conditions.
      for (int k = 0; k < kWidth; ++k) line[k] = alphabet[rng() % (sizeof alphabet - 1)];
      line[kWidth] = '\n';
      line[kWidth + 1] = '\0';
      std::fputs(line, f);
    }
    std::fclose(f);
    f = std::fopen(awk.c_str(), "w");
    std::fputs(kAwk, f);
    std::fclose(f);
    f = std::fopen(options.c_str(), "w");
    std::size_t written = 0;
    // Stops at the first line that reaches 10485760 bytes, so the file exceeds that by less than
    // one line.
    for (long i = 0; written < kOptionBytes; ++i) {
      char buf[128];
      const int n = std::snprintf(buf, sizeof buf, "CHAVE%06ld=valor%06ld PORTA=%ld VELOC=9600\n",
                                  i, i, i % 17);
      std::fputs(buf, f);
      written += static_cast<std::size_t>(n);
      tokens += 3;
    }
    std::fclose(f);
  }
  ~Files() {
    const std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
  }
};

Files& files() {
  static Files f;
  return f;
}

void BM_TextfilterProcessa(benchmark::State& state) {
  Files& fl = files();
  TEXTFILTER4 flt;
  if (!TEXTFILTER4_pegou_definicao(&flt, kDefinition)) {
    state.SkipWithError("definition refused");
    return;
  }
  for (auto _ : state) {
    std::FILE* in = std::fopen(fl.records.c_str(), "r");
    std::FILE* out = std::fopen("/dev/null", "w");
    char test[256], line[256];
    long changed = 0;
    while (std::fgets(test, sizeof test, in)) {
      // The filter changes line, which is written out, while test keeps the text as read, like s
      // and t in the awk program.
      std::memcpy(line, test, sizeof line);
      changed += TEXTFILTER4_processa(&flt, line, test, sizeof line - 1, test) != 0;
      std::fputs(line, out);
    }
    std::fclose(out);
    std::fclose(in);
    benchmark::DoNotOptimize(changed);
  }
  TEXTFILTER4_destroi(&flt);
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_TextfilterProcessa)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MawkSameFilter(benchmark::State& state) {
  Files& fl = files();
  const std::string cmd = "LC_ALL=C mawk -f '" + fl.awk + "' '" + fl.records + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("mawk failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
// Real time is needed because mawk runs in a child process whose CPU time the benchmark would not
// count; the filter benchmark uses it too, so the rates compare.
BENCHMARK(BM_MawkSameFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

int VR_STDCALL count_token(char* token, intptr_t first, intptr_t) {
  benchmark::DoNotOptimize(token);
  // first carries the address of the caller's counter as an integer. The strtok loop calls this
  // function too, so both readers do the same counting work per token.
  ++*reinterpret_cast<long*>(first);
  return 0;
}

void BM_OptfileLeArquivo(benchmark::State& state) {
  Files& fl = files();
  long count = 0;
  for (auto _ : state) {
    // Reset each round, so the final check compares one pass over the file, not the sum of all
    // rounds.
    count = 0;
    OPTFILE_le_arquivo(0, fl.options.c_str(), "#", count_token, reinterpret_cast<intptr_t>(&count),
                       0);
  }
  if (count != fl.tokens) state.SkipWithError("token count differs");
  state.SetItemsProcessed(state.iterations() * fl.tokens);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kOptionBytes));
}
BENCHMARK(BM_OptfileLeArquivo)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FgetsStrtok(benchmark::State& state) {
  Files& fl = files();
  long count = 0;
  for (auto _ : state) {
    count = 0;
    std::FILE* f = std::fopen(fl.options.c_str(), "r");
    // The lines written have fewer than 50 characters, so fgets returns each one whole and no
    // token is split.
    char line[301];
    while (std::fgets(line, sizeof line, f)) {
      // strtok writes terminators into line, and the newline is a separator so that the last token
      // does not carry it.
      for (char* t = std::strtok(line, " \t\n\v\f\r"); t; t = std::strtok(nullptr, " \t\n\v\f\r")) {
        count_token(t, reinterpret_cast<intptr_t>(&count), 0);
      }
    }
    std::fclose(f);
  }
  if (count != fl.tokens) state.SkipWithError("token count differs");
  state.SetItemsProcessed(state.iterations() * fl.tokens);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kOptionBytes));
}
BENCHMARK(BM_FgetsStrtok)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
