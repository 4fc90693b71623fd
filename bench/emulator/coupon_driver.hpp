// The coupon the emulator's back-end benchmarks print: a build loaded from
// a folder of its own, its maker's library stand-in beside it, the stand-in
// journal's calls counted, and a 200-item coupon at a given width.
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "vorn/plat/dl.hpp"

namespace fpemu_bench {

namespace dl = vorn::plat::dl;

inline void write_file(const char* name, const char* text) {
  std::FILE* f = std::fopen(name, "wb");
  if (!f) std::abort();
  std::fputs(text, f);
  std::fclose(f);
}

inline constexpr char kIdent[] = "ECF=0001\nSERIE=87654321\nPROPRIETARIO1=LOJA\n";

// A build in a fresh folder below the current one (left, and removed, on
// destruction), with the two memory files every build wants.
struct Build {
  dl::Handle h = nullptr;
  dl::Handle sim = nullptr;
  int (*execute)(int, const char*, unsigned char*, int*) = nullptr;
  int (*control)(const char*, char*, int) = nullptr;
  std::string folder;
  std::string home = [] {
    char cwd[4096];
    return std::string(getcwd(cwd, sizeof cwd) ? cwd : ".");
  }();

  explicit Build(const char* tmpl_name) {
    std::string tmpl = tmpl_name;
    folder = mkdtemp(tmpl.data());
    if (chdir(folder.c_str()) != 0) std::abort();
    write_file("Q91Q0009.XXX", "\n");
    write_file("Q91Q0002.XXX", "\n");
  }
  Build(const Build&) = delete;
  Build& operator=(const Build&) = delete;
  ~Build() {
    dl::close(h);
    if (sim) dl::close(sim);
    if (chdir(home.c_str()) != 0) return;
    const std::string rm = "rm -rf " + folder;
    if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "left %s\n", folder.c_str());
  }

  // The stand-in `library` and the build `name`, the stand-in reset, the
  // identification written, and the build loaded again: its identification
  // settings count from the next load.
  void load_provisioned(const char* name, const char* library) {
    std::string error;
    sim = dl::open(library, &error);
    if (sim) control = reinterpret_cast<decltype(control)>(dl::symbol(sim, "SIM_control"));
    h = dl::open(name, &error);
    if (!h || !control) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    execute = reinterpret_cast<decltype(execute)>(dl::symbol(h, "FPEMU_executa_comando"));
    control("reset", nullptr, 0);
    write_file("VR4M_IDENT.TXT", kIdent);
    dl::close(h);
    h = dl::open(name, &error);
    execute = reinterpret_cast<decltype(execute)>(dl::symbol(h, "FPEMU_executa_comando"));
    run(32754, "");
  }

  int run(int code, const std::string& data) {
    unsigned char reply[80];
    int n = 0;
    return execute(code, data.c_str(), reply, &n);
  }

  // The stand-in's journal, one "\n"-ended line a call, which is cleared.
  std::string take_journal() {
    std::string buf(1 << 20, '\0');
    int n = control("journal", buf.data(), static_cast<int>(buf.size()));
    if (n >= static_cast<int>(buf.size())) {
      buf.assign(static_cast<std::size_t>(n) + 1, '\0');
      n = control("journal", buf.data(), static_cast<int>(buf.size()));
    }
    control("clear", nullptr, 0);
    buf.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return buf;
  }
};

inline int journal_calls(const std::string& journal) {
  int all = 0;
  for (char c : journal) all += c == '\n';
  return all;
}

// The journal's calls of the function `name`.
inline int journal_calls(const std::string& journal, const char* name) {
  int count = 0;
  const std::string prefix = std::string("\n") + name + "(";
  const std::string buf = "\n" + journal;
  for (std::size_t p = buf.find(prefix); p != std::string::npos; p = buf.find(prefix, p + 1))
    ++count;
  return count;
}

inline std::string item_line(int k, int width) {
  char text[64];
  std::snprintf(text, sizeof text, "    ITEM %03d", k);
  std::string l = text;
  const std::string right = "T18.00%  1,00 T#";
  return l + std::string(static_cast<std::size_t>(width) - l.size() - right.size(), ' ') + right;
}

// What every run sends once before its first coupon.
inline void set_up(Build& b) {
  for (const auto& [code, data] : {std::pair{32756, "21"},
                                   {'D', ""},
                                   {'E', "8765432A"},
                                   {'F', ""},
                                   {'Z', "001800"},
                                   {'W', "P01DINHEIRO"},
                                   {32756, "22"},
                                   {'K', ""},
                                   {'1', ""}})
    b.run(code, data);
}

inline std::string pay_line(int width) {
  std::string pay = "01 DINHEIRO";
  pay += std::string(static_cast<std::size_t>(width) - pay.size() - 6 - 3, ' ') + "200,00   ";
  return pay;
}

// One 200-item coupon, opened to closed.
inline void print_coupon(Build& b, int width, const std::string& pay) {
  b.run('8', "");
  for (int k = 0; k < 200; ++k) b.run(';', item_line(k, width));
  b.run('O', "");
  b.run('i', pay);
  b.run('j', "");
  b.run('9', "");
  b.run('U', "00");
}

inline benchmark::Counter per_coupon(int64_t total) {
  return benchmark::Counter(static_cast<double>(total), benchmark::Counter::kAvgIterations);
}

// Coupons on `build` over the stand-in `library` (in a folder named after
// `tmpl`), timed, with the stand-in's calls a coupon: all of them
// ("calls"), and those of `text_call`.
inline void coupon_calls(benchmark::State& state, const char* tmpl, const char* build,
                         const char* library, const char* text_call, int width) {
  Build b(tmpl);
  b.load_provisioned(build, library);
  set_up(b);
  const std::string pay = pay_line(width);
  b.take_journal();
  int64_t calls = 0;
  int64_t texts = 0;
  for (auto _ : state) {
    print_coupon(b, width, pay);
    state.PauseTiming();
    const std::string journal = b.take_journal();
    calls += journal_calls(journal);
    texts += journal_calls(journal, text_call);
    state.ResumeTiming();
  }
  state.counters["calls"] = per_coupon(calls);
  state.counters[text_call] = per_coupon(texts);
}

}  // namespace fpemu_bench
