// The runtime's try contexts beside C++ exceptions and a bare setjmp pair;
// stream formatting and HTML encoding beside std::string, dynstr and
// latin1; compression's hash-chain search beside the literal search it
// replaced (same tokens), and beside zlib at level 9.
#include <benchmark/benchmark.h>
#include <setjmp.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "vorn/dynstr.h"
#include "vorn/latin1.h"
#include "vorn/objcore.h"
#include "vorn/plat/testing.hpp"

namespace {

// Times error handling, text building, HTML encoding and compression in the runtime, each beside
// one or more alternatives doing comparable work. novo_stream supplies a new VStream, and each
// caller releases it with _VliberaObjeto in the same round, so creation, growth and release are
// part of the stream figures. The large inputs are built once on first use and shared. The
// compression benchmarks also report their output size, and the runtime's one checks its bytes
// against comprime_literal.
VStream* novo_stream() {
  void* p = nullptr;
  _ValocaObjeto(&p, _VStream_rtti);
  return static_cast<VStream*>(p);
}

// ---- try contexts
void BM_TryNoThrow(benchmark::State& st) {
  vorn::plat::testing::fail_allocation(0);
  for (auto _ : st) {
    VContextoTry ctx;
    VTRY(ctx) { benchmark::ClobberMemory(); }
    VENDTRY(ctx);
  }
  st.counters["allocs"] = vorn::plat::testing::allocation_count();
}
BENCHMARK(BM_TryNoThrow);

[[gnu::noinline]] void nivel(int n) {
  // The innermost level throws before opening a context. nivel(5) therefore has four open contexts
  // of its own, plus the caller's, and none of the four has a catch, so the exception has to pass
  // through each on its way to BM_TryThrow.
  if (n <= 1) _VContextoTry_throw(_VExc_rtti, nullptr, "bench", 1);
  VContextoTry ctx;
  VTRY(ctx) { nivel(n - 1); }
  VENDTRY(ctx);
}

void BM_TryThrow(benchmark::State& st) {
  const int depth = static_cast<int>(st.range(0));
  for (auto _ : st) {
    VContextoTry ctx;
    VTRY(ctx) { nivel(depth); }
    VCATCH(ctx, _VExc_rtti) { benchmark::ClobberMemory(); }
    VENDTRY(ctx);
  }
}
BENCHMARK(BM_TryThrow)->Arg(1)->Arg(5);

struct Pequeno {
  int code;
};
[[gnu::noinline]] void cxx_nivel(int n) {
  if (n <= 1) throw Pequeno{1};
  cxx_nivel(n - 1);
}

void BM_CxxThrow(benchmark::State& st) {
  const int depth = static_cast<int>(st.range(0));
  for (auto _ : st) {
    try {
      cxx_nivel(depth);
    } catch (const Pequeno& p) {
      benchmark::DoNotOptimize(p.code);
    }
  }
}
BENCHMARK(BM_CxxThrow)->Arg(1)->Arg(5);

jmp_buf g_jb;
[[gnu::noinline]] void salta() { longjmp(g_jb, 1); }
void BM_BareSetjmp(benchmark::State& st) {
  for (auto _ : st) {
    // _setjmp returns 0 first and salta jumps back into it; the second return gives 1, so the test
    // fails and the round ends. The buffer is global because both functions need it.
    if (_setjmp(g_jb) == 0) salta();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BareSetjmp);

// ---- formatting
constexpr int kLinhas = 1'000'000;

void BM_StreamPrintf(benchmark::State& st) {
  for (auto _ : st) {
    VStream* s = novo_stream();
    for (int i = 0; i < kLinhas; ++i) _VStream_printf(s, "linha %d: %s\n", i, "ok");
    benchmark::DoNotOptimize(s->tamanho);
    _VliberaObjeto(s);
  }
}
BENCHMARK(BM_StreamPrintf)->Unit(benchmark::kMillisecond);

void BM_StdStringSnprintf(benchmark::State& st) {
  for (auto _ : st) {
    std::string s;
    char b[64];
    for (int i = 0; i < kLinhas; ++i) {
      const int n = std::snprintf(b, sizeof b, "linha %d: %s\n", i, "ok");
      s.append(b, static_cast<std::size_t>(n));
    }
    benchmark::DoNotOptimize(s.size());
  }
}
BENCHMARK(BM_StdStringSnprintf)->Unit(benchmark::kMillisecond);

void BM_DynstrPrintf(benchmark::State& st) {
  for (auto _ : st) {
    DYNSTR* d = nullptr;
    DYNSTR_cria(&d);
    for (int i = 0; i < kLinhas; ++i) _DYNSTR_printf(d, "linha %d: %s\n", i, "ok");
    benchmark::DoNotOptimize(DYNSTR_tam(d));
    DYNSTR_destroi(d);
  }
}
BENCHMARK(BM_DynstrPrintf)->Unit(benchmark::kMillisecond);

// ---- HTML encoding of 10 MiB of Latin-1
const std::string& latin1_texto() {
  static const std::string t = [] {
    std::string s;
    // The literal is split after \xFA because the c and a that follow are hexadecimal digits and
    // would be taken into the escape.
    const char* frase =
        "Pre\xE7o promocional <a\xE7\xFA"
        "car> & caf\xE9 \xE0 vista; ";
    while (s.size() < (10u << 20)) s += frase;
    return s;
  }();
  return t;
}

void BM_StreamPutHtmlString(benchmark::State& st) {
  const std::string& t = latin1_texto();
  for (auto _ : st) {
    VStream* s = novo_stream();
    VStream_putHtmlString(s, t.c_str());
    benchmark::DoNotOptimize(s->tamanho);
    _VliberaObjeto(s);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(t.size()));
}
BENCHMARK(BM_StreamPutHtmlString)->Unit(benchmark::kMillisecond);

void BM_Latin1HtmlToDynstr(benchmark::State& st) {
  const std::string& t = latin1_texto();
  for (auto _ : st) {
    DYNSTR* d = nullptr;
    DYNSTR_cria(&d);
    LATIN1_html_codifica_para_DYNSTR(d, t.c_str());
    benchmark::DoNotOptimize(DYNSTR_tam(d));
    DYNSTR_destroi(d);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(t.size()));
}
BENCHMARK(BM_Latin1HtmlToDynstr)->Unit(benchmark::kMillisecond);

// ---- compression of a 60 KiB WSDL text
const std::string& wsdl() {
  static const std::string t = [] {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<definitions name=\"Servico\" "
        "xmlns=\"http://schemas.xmlsoap.org/wsdl/\">\n";
    // The loop stops at 61040 bytes or a little more, and the 400 spare bytes take the overshoot
    // and the closing tag. The text thus stays under 64 KiB, which the two-byte offsets of
    // comprime_literal need.
    for (int i = 0; s.size() < 60 * 1024 - 400; ++i) {
      char b[700];
      std::snprintf(b, sizeof b,
                    "<message name=\"Operacao%dRequest\"><part name=\"codigo\" type=\"xsd:int\"/>"
                    "<part name=\"texto%d\" type=\"xsd:string\"/></message>\n"
                    "<operation name=\"Operacao%d\"><input message=\"tns:Operacao%dRequest\"/>"
                    "<output message=\"tns:Operacao%dResponse\"/></operation>\n",
                    i, i * 7, i, i, i);
      s += b;
    }
    s += "</definitions>\n";
    return s;
  }();
  return t;
}

// The search as first written: every earlier position holding the byte is
// a candidate, from the first upward; the first of the greatest length wins.
std::string comprime_literal(const unsigned char* in, int32_t n) {
  std::string out;
  int32_t p = 0;
  while (p < n) {
    int32_t melhor = 0, onde = 0;
    for (int32_t q = 0; q < p; ++q) {
      if (in[q] != in[p]) continue;
      // A copy may not run into the position being coded, so its length is at most p - q, nor may
      // it pass the end of the input.
      int32_t limite = p - q;
      if (limite > n - p) limite = n - p;
      // A candidate that can at best tie is skipped, which keeps the earliest of equal matches.
      if (limite <= melhor) continue;
      int32_t L = 1;
      while (L < limite && in[q + L] == in[p + L]) ++L;
      if (L > melhor) {
        melhor = L;
        onde = q;
      }
    }
    // A token takes four bytes, so a match must have at least five to save space. In abcdeabcde
    // the second half becomes 7E 05 00 00: marker, length 5, offset 0 in two bytes, low byte
    // first.
    if (melhor >= 5) {
      // The length has one byte; a match of 300 is cut to 255 and the search starts again behind
      // it.
      const int32_t c = melhor > 255 ? 255 : melhor;
      out += '\x7E';
      out += static_cast<char>(c);
      out += static_cast<char>(onde & 0xFF);
      out += static_cast<char>(onde >> 8);
      p += c;
    } else {
      out += static_cast<char>(in[p]);
      // A literal 126 looks like the marker, so a zero follows it; real lengths are at least 5 and
      // cannot be mistaken for it.
      if (in[p] == 126) out += '\0';
      ++p;
    }
  }
  return out;
}

std::string comprime_runtime(const std::string& t) {
  VStream* s = novo_stream();
  VStream_putComprimindo(s, t.data(), static_cast<int32_t>(t.size()));
  int32_t n = 0;
  const char* p = VStream_strTam(s, &n);
  // Copied before the stream is released, since p may point into it, and by length, because
  // compressed data can contain zero bytes.
  std::string r(p, static_cast<std::size_t>(n));
  _VliberaObjeto(s);
  return r;
}

// The runtime's hash-chain search.
void BM_CompressRuntime(benchmark::State& st) {
  const std::string& t = wsdl();
  std::size_t tam = 0;
  for (auto _ : st) tam = comprime_runtime(t).size();
  st.counters["bytes_out"] = static_cast<double>(tam);
  // Compared once after the timing; 1 means that every byte agrees, including the choice among
  // equal matches.
  st.counters["identical"] =
      comprime_runtime(t) == comprime_literal(reinterpret_cast<const unsigned char*>(t.data()),
                                              static_cast<int32_t>(t.size()));
}
BENCHMARK(BM_CompressRuntime)->Unit(benchmark::kMillisecond);

void BM_CompressLiteralSearch(benchmark::State& st) {
  const std::string& t = wsdl();
  std::size_t tam = 0;
  for (auto _ : st) {
    tam = comprime_literal(reinterpret_cast<const unsigned char*>(t.data()),
                           static_cast<int32_t>(t.size()))
              .size();
  }
  st.counters["bytes_out"] = static_cast<double>(tam);
}
BENCHMARK(BM_CompressLiteralSearch)->Unit(benchmark::kMillisecond);

void BM_ZlibDeflate9(benchmark::State& st) {
  const std::string& t = wsdl();
  std::vector<unsigned char> out(compressBound(t.size()));
  uLongf tam = 0;
  for (auto _ : st) {
    // compress2 reads tam as the room available and overwrites it with the size produced, so it
    // has to be reset each round.
    tam = out.size();
    compress2(out.data(), &tam, reinterpret_cast<const Bytef*>(t.data()), t.size(), 9);
  }
  st.counters["bytes_out"] = static_cast<double>(tam);
}
BENCHMARK(BM_ZlibDeflate9)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
