// Building large texts one byte and one line at a time: dynstr's growth rule
// against std::string and glibc's open_memstream. Built twice: against the
// library (geometric growth) and with the sources compiled in under
// DYNSTR_GROWTH_STRICT (the original +128 rule).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "vorn/dynstr.h"

namespace {

#ifdef DYNSTR_GROWTH_STRICT
// Times building texts of 1, 10 and 100 MB by appending single bytes or 64-byte lines, into one
// text or two at once. Each pass creates, fills and frees its text inside the timed loop, so
// growth, copying and release are part of the result. The functions are registered at start-up
// through add(), with kRule in the dynstr names so that reports from the two builds can be told
// apart. The std::string and memstream cases do not depend on the rule and are left out of the
// strict build.
constexpr const char* kRule = "strict128";
#else
constexpr const char* kRule = "geometric";
#endif

constexpr std::size_t kMB = 1u << 20;
// A typical log or message line: 63 characters and a line feed.
constexpr char kLine[] = "0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXY\n";
// Leaves out the terminating zero, giving 64. A megabyte is then exactly 16,384 lines, so the line
// loops stop at n without overshooting and the byte counts given to finish() are exact.
constexpr std::size_t kLineLen = sizeof kLine - 1;

// Call it after the timed loop, when iterations() is the number of passes really made.
void finish(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void dynstr_putc(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0)) * kMB;
  for (auto _ : state) {
    DYNSTR* h = nullptr;
    DYNSTR_cria(&h);
    // Cycles through the letters a to p, so no zero byte enters the text.
    for (std::size_t i = 0; i < n; ++i) DYNSTR_putc(h, 'a' + static_cast<int>(i & 15));
    benchmark::DoNotOptimize(DYNSTR_tam(h));
    DYNSTR_destroi(h);
  }
  finish(state, n);
}

void dynstr_puts(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0)) * kMB;
  for (auto _ : state) {
    DYNSTR* h = nullptr;
    DYNSTR_cria(&h);
    for (std::size_t done = 0; done < n; done += kLineLen) DYNSTR_puts(h, kLine);
    benchmark::DoNotOptimize(DYNSTR_tam(h));
    DYNSTR_destroi(h);
  }
  finish(state, n);
}

// Two texts built at once (a message and its log line, say): neither buffer
// can keep growing in place at the top of the heap, so every growth of a
// block below the allocator's mmap threshold may copy it.
void dynstr_puts_two(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0)) * kMB;
  for (auto _ : state) {
    DYNSTR* a = nullptr;
    DYNSTR* b = nullptr;
    DYNSTR_cria(&a);
    DYNSTR_cria(&b);
    // Each round adds one line to both texts, so they end at n/2 bytes each and the total matches
    // the single-text case: 8,192 rounds of 128 bytes for 1 MB.
    for (std::size_t done = 0; done < n; done += 2 * kLineLen) {
      DYNSTR_puts(a, kLine);
      DYNSTR_puts(b, kLine);
    }
    benchmark::DoNotOptimize(DYNSTR_tam(a) + DYNSTR_tam(b));
    DYNSTR_destroi(a);
    DYNSTR_destroi(b);
  }
  finish(state, n);
}

#ifndef DYNSTR_GROWTH_STRICT
void string_append_two(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0)) * kMB;
  for (auto _ : state) {
    std::string a;
    std::string b;
    for (std::size_t done = 0; done < n; done += 2 * kLineLen) {
      a.append(kLine, kLineLen);
      b.append(kLine, kLineLen);
    }
    benchmark::DoNotOptimize(a.size() + b.size());
  }
  finish(state, n);
}

void string_push_back(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0)) * kMB;
  for (auto _ : state) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + (i & 15)));
    benchmark::DoNotOptimize(s.data());
  }
  finish(state, n);
}

void string_append(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0)) * kMB;
  for (auto _ : state) {
    std::string s;
    // append is told the length, while DYNSTR_puts and fputs get only a pointer to a terminated
    // string.
    for (std::size_t done = 0; done < n; done += kLineLen) s.append(kLine, kLineLen);
    benchmark::DoNotOptimize(s.data());
  }
  finish(state, n);
}

void memstream_fputc(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0)) * kMB;
  for (auto _ : state) {
    char* buf = nullptr;
    std::size_t len = 0;
    std::FILE* f = open_memstream(&buf, &len);
    for (std::size_t i = 0; i < n; ++i) std::fputc('a' + static_cast<int>(i & 15), f);
    // buf and len are only brought up to date by a flush or close, so the stream is closed before
    // len is read. The buffer then belongs to the caller and is freed with free.
    std::fclose(f);
    benchmark::DoNotOptimize(len);
    std::free(buf);
  }
  finish(state, n);
}

void memstream_fputs(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0)) * kMB;
  for (auto _ : state) {
    char* buf = nullptr;
    std::size_t len = 0;
    std::FILE* f = open_memstream(&buf, &len);
    for (std::size_t done = 0; done < n; done += kLineLen) std::fputs(kLine, f);
    std::fclose(f);
    benchmark::DoNotOptimize(len);
    std::free(buf);
  }
  finish(state, n);
}
#endif

// Sizes ten times apart show whether the cost per byte stays flat as the text grows. With a fixed
// step of 128 bytes, 1 MB takes about 8,192 growths and 100 MB about 819,200. Rates use wall time,
// while the CPU column covers the whole process.
void add(const std::string& name, void (*fn)(benchmark::State&)) {
  benchmark::RegisterBenchmark(name.c_str(), fn)
      ->Arg(1)
      ->Arg(10)
      ->Arg(100)
      ->Unit(benchmark::kMillisecond)
      ->MeasureProcessCPUTime()
      ->UseRealTime();
}

// Initialising this constant runs the registrations before main, which BENCHMARK_MAIN needs in
// order to find them.
const bool registered = [] {
  add(std::string("dynstr_putc/") + kRule + "/MB", dynstr_putc);
  add(std::string("dynstr_puts/") + kRule + "/MB", dynstr_puts);
  add(std::string("dynstr_puts_two_texts/") + kRule + "/MB", dynstr_puts_two);
#ifndef DYNSTR_GROWTH_STRICT
  add("std_string_push_back/MB", string_push_back);
  add("std_string_append/MB", string_append);
  add("std_string_append_two_texts/MB", string_append_two);
  add("open_memstream_fputc/MB", memstream_fputc);
  add("open_memstream_fputs/MB", memstream_fputs);
#endif
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
