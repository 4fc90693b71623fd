// latin1: folding 100 MB against a plain table loop and glibc's iconv
// transliteration; HTML encoding and decoding throughput.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <clocale>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vorn/dynstr.h"
#include "vorn/latin1.h"

namespace {

// Times folding 100 MB of Latin-1 text with LATIN1_filtra_string, a table loop and iconv, then
// HTML encoding and decoding on 8 MB of the same kind of text. sample() makes the inputs from
// fixed seeds, and fold_input() and html_input() keep them unchanged for all passes. Cases that
// work on a buffer in place refill it from the input while timing is paused; the HTML cases that
// write to a DYNSTR create and free it within the timed pass.
constexpr std::size_t kFoldSize = 100u << 20;

// Portuguese-like text: mostly ASCII letters, some accented ones and blanks.
std::string sample(std::size_t n, unsigned seed) {
  static const char pool[] =
      "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJ   \xe1\xe9\xe3\xe7\xf5\xc7\xea<&";
  std::mt19937 rng(seed);
  std::string s(n, ' ');
  // Leaving out the pool's terminator keeps zero bytes out of the text, which is later passed on
  // as a C string. Of the 49 characters, two are < and &, so about 4% of the text are HTML markup
  // characters.
  for (auto& c : s) c = pool[rng() % (sizeof pool - 1)];
  return s;
}

const std::string& fold_input() {
  static const std::string s = sample(kFoldSize, 1);
  return s;
}

void BM_filtra_string(benchmark::State& state) {
  std::string buf;
  for (auto _ : state) {
    state.PauseTiming();
    buf = fold_input();
    state.ResumeTiming();
    benchmark::DoNotOptimize(LATIN1_filtra_string(buf.data()));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFoldSize));
}

void BM_plain_table(benchmark::State& state) {
  unsigned char table[256];
  // The table is filled from the library's own character function, so the loop below applies that
  // mapping byte by byte.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(LATIN1_filtra_carac(i));
  std::string buf;
  for (auto _ : state) {
    state.PauseTiming();
    buf = fold_input();
    state.ResumeTiming();
    // The cast to unsigned char matters: 0xE1 in a signed char is -31, but the table index must be
    // 225.
    for (char& c : buf) c = static_cast<char>(table[static_cast<unsigned char>(c)]);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFoldSize));
}

void BM_iconv_translit(benchmark::State& state) {
  // Transliteration follows LC_CTYPE; only that category, so the report's
  // numbers keep their decimal points.
  std::setlocale(LC_CTYPE, "pt_BR.UTF-8");
  iconv_t cd = iconv_open("ASCII//TRANSLIT", "CP1252");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    state.SkipWithError("iconv_open failed");
    return;
  }
  const std::string& in = fold_input();
  // Leaves room for replacements longer than the single input byte.
  std::vector<char> out(in.size() * 4);
  for (auto _ : state) {
    char* ip = const_cast<char*>(in.data());
    std::size_t il = in.size();
    char* op = out.data();
    std::size_t ol = out.size();
    // Null buffers put the descriptor back in its initial state before each pass.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    while (il > 0) {
      // iconv stops with ip at the byte it could not convert. Stepping over it lets the loop go on
      // until il reaches zero.
      if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1)) {
        ++ip;  // an undefined byte: skip it like iconv -c
        --il;
      }
    }
    benchmark::DoNotOptimize(op);
  }
  iconv_close(cd);
  std::setlocale(LC_CTYPE, "C");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

const std::string& html_input() {
  static const std::string s = sample(8u << 20, 2);
  return s;
}

void BM_html_encode(benchmark::State& state) {
  const std::string& in = html_input();
  for (auto _ : state) {
    DYNSTR* h = nullptr;
    DYNSTR_cria(&h);
    benchmark::DoNotOptimize(LATIN1_html_codifica_para_DYNSTR(h, in.c_str()));
    DYNSTR_destroi(h);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void BM_html_decode(benchmark::State& state) {
  DYNSTR* enc = nullptr;
  DYNSTR_cria(&enc);
  LATIN1_html_codifica_para_DYNSTR(enc, html_input().c_str());
  // Copied before the DYNSTR is destroyed. Encoding happens once, outside the timing, and the rate
  // counts the encoded length rather than the original 8 MB.
  const std::string in = DYNSTR_str(enc);
  DYNSTR_destroi(enc);
  for (auto _ : state) {
    DYNSTR* h = nullptr;
    DYNSTR_cria(&h);
    benchmark::DoNotOptimize(LATIN1_html_decodifica_para_DYNSTR(h, in.c_str(), 1));
    DYNSTR_destroi(h);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void BM_html_decode_in_place(benchmark::State& state) {
  DYNSTR* enc = nullptr;
  DYNSTR_cria(&enc);
  LATIN1_html_codifica_para_DYNSTR(enc, html_input().c_str());
  const std::string in = DYNSTR_str(enc);
  DYNSTR_destroi(enc);
  std::string buf;
  for (auto _ : state) {
    state.PauseTiming();
    // The previous pass decoded over the buffer, so the encoded text is put back before the next
    // one.
    buf = in;
    state.ResumeTiming();
    benchmark::DoNotOptimize(LATIN1_html_decodifica_string(buf.data(), 1));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

}  // namespace

BENCHMARK(BM_filtra_string)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plain_table)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_iconv_translit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_html_encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_html_decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_html_decode_in_place)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
