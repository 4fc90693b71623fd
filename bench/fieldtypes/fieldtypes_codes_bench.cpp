// URL encoding against libcurl, new GUIDs against libuuid, bit fields
// against a hand-written shift-and-mask loop, packed codes per call.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <uuid/uuid.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vorn/fieldtypes.h"

namespace {

std::string url_text(std::size_t n) {
  // The accented letters are single Latin-1 bytes. A hex escape swallows every hex digit after it,
  // so each one here is followed by a space or an o.
  const std::string words = "caf\xE9 com leite & p\xE3o/queijo?pre\xE7o=12,50 ";
  std::string s;
  while (s.size() < n) s += words;
  // Cuts the last repeat short so the text is exactly n bytes, the figure the throughput counters
  // use.
  s.resize(n);
  return s;
}

void urlencod(benchmark::State& state) {
  const std::string text = url_text(std::size_t(state.range(0)));
  // Percent-encoding turns a byte into at most three characters, and one more holds the NUL: 16
  // bytes of text need 49.
  std::vector<char> out(3 * text.size() + 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(URLENCOD_codifica(out.data(), text.c_str()));
    benchmark::ClobberMemory();
  }
  // Counts input bytes, not encoded ones, so the rate does not depend on how many characters get
  // escaped.
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(urlencod)->Arg(16)->Arg(4096);

void curl_escape(benchmark::State& state) {
  const std::string text = url_text(std::size_t(state.range(0)));
  CURL* curl = curl_easy_init();
  for (auto _ : state) {
    // The result is a fresh allocation, released inside the loop, so this row includes the cost of
    // malloc and free.
    char* s = curl_easy_escape(curl, text.c_str(), int(text.size()));
    benchmark::DoNotOptimize(s);
    curl_free(s);
  }
  curl_easy_cleanup(curl);
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(curl_escape)->Arg(16)->Arg(4096);

void vguid_gera(benchmark::State& state) {
  unsigned char g[16];
  for (auto _ : state) {
    VGUID_gera(g);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(vguid_gera);

void uuid_random(benchmark::State& state) {
  uuid_t u;
  for (auto _ : state) {
    uuid_generate_random(u);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(uuid_random);

// 32 fields of 1 to 13 bits, each in its own 2-byte slot of the record.
struct Fields {
  std::vector<VBTFIELD_campo> list;
  std::vector<unsigned char> record, packed;
  Fields() {
    int total = 0;
    for (int i = 0; i < 32; ++i) {
      // Five and 13 share no factor, so the widths visit 1 to 13 in mixed order, starting 1, 6,
      // 11, 3. The 32 fields add up to 224 bits.
      const int bits = 1 + (i * 5) % 13;
      list.push_back({bits, 2 * i});
      total += bits;
    }
    // A zero width ends the list; the loop in shift_and_mask stops on it.
    list.push_back({0, 0});
    // Two bytes for each of the 32 slots; the last field, at offset 62, reads bytes 62 and 63.
    record.resize(64);
    for (std::size_t i = 0; i < record.size(); ++i)
      record[i] = static_cast<unsigned char>(i * 29 + 7);
    // Rounds up to whole bytes; 224 bits give 28.
    packed.assign(std::size_t(total + 7) / 8, 0);
  }
};

void vbtfield_monta(benchmark::State& state) {
  Fields f;
  // Picked before timing starts, so both bit orders are called through a pointer in the same way.
  const auto monta = state.range(0) ? VBTFIELD_big_monta_dados : VBTFIELD_monta_dados;
  for (auto _ : state) {
    benchmark::DoNotOptimize(monta(f.packed.data(), f.list.data(), f.record.data()));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(vbtfield_monta)->Arg(0)->Arg(1);

void vbtfield_extrai(benchmark::State& state) {
  Fields f;
  VBTFIELD_monta_dados(f.packed.data(), f.list.data(), f.record.data());
  const auto extrai = state.range(0) ? VBTFIELD_big_extrai_dados : VBTFIELD_extrai_dados;
  for (auto _ : state) {
    benchmark::DoNotOptimize(extrai(f.record.data(), f.packed.data(), f.list.data()));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(vbtfield_extrai)->Arg(0)->Arg(1);

// The lower bound: little-endian packing with a 64-bit accumulator.
void shift_and_mask(benchmark::State& state) {
  Fields f;
  for (auto _ : state) {
    uint64_t acc = 0;
    int have = 0;
    std::size_t out = 0;
    for (const auto& e : f.list) {
      if (e.bits <= 0) break;
      const uint64_t v =
          (uint64_t(f.record[e.deslocamento]) | uint64_t(f.record[e.deslocamento + 1]) << 8) &
          ((uint64_t{1} << e.bits) - 1);
      // New bits go above those still waiting. At most 7 wait and a field adds up to 13, so acc
      // never holds more than 20. The first two fields give acc = 3 with 7 bits; the third, 0x7B
      // in 11 bits, makes it 0x3D83 with 18, which emits 0x83 and 0x3D and keeps 2.
      acc |= v << have;
      have += e.bits;
      while (have >= 8) {
        f.packed[out++] = static_cast<unsigned char>(acc);
        acc >>= 8;
        have -= 8;
      }
    }
    // Writes a last partial byte with its upper bits zero. The present widths fill whole bytes, so
    // this matters once they change.
    if (have) f.packed[out] = static_cast<unsigned char>(acc);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(shift_and_mask);

void codalf40_atob(benchmark::State& state) {
  unsigned char f[30];
  for (auto _ : state) {
    benchmark::DoNotOptimize(CODALF40_opc_atob(f, "7891234567895-LOTE/2024 CAIXA 12", 2));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(codalf40_atob);

void codalf40_btoa(benchmark::State& state) {
  unsigned char f[30];
  // Encoded once up front, so the loop times the way back to text alone.
  CODALF40_opc_atob(f, "7891234567895-LOTE/2024 CAIXA 12", 0);
  char buf[48];
  for (auto _ : state) {
    benchmark::DoNotOptimize(CODALF40_opc_btoa(buf, f, 0, 40));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(codalf40_btoa);

}  // namespace

BENCHMARK_MAIN();
