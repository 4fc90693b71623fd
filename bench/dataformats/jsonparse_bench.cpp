// jsonparse beside real parsers and printers in the same run: the push
// parser per byte against yajl (1-byte chunks and whole buffers) and json-c's
// tokener, on a 1 MB message, on 200-byte messages and on an integer-heavy
// document; the printer, compact and formatted, against json-c and
// nlohmann-json on the same trees. The allocs_per_node counter is the
// library's own allocation count (plat::mem) per node built.
#include <benchmark/benchmark.h>
#include <json-c/json.h>
#include <yajl/yajl_parse.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "vorn/jsonparse.h"
#include "vorn/plat/testing.hpp"

namespace {

// An array of records of strings, integers, floats and literals.
std::string make_document(std::size_t target, bool integers_only, unsigned seed) {
  // The fixed seed gives the same document on every run of a build, so timings stay comparable.
  // The size is tested before each record, so the text can pass target by at most one record, its
  // comma and the closing bracket.
  std::mt19937 rng(seed);
  std::string doc = "[";
  for (int i = 0; doc.size() < target; ++i) {
    if (i) doc += ",";
    if (integers_only) {
      doc += "[";
      for (int k = 0; k < 8; ++k) {
        if (k) doc += ",";
        // Widening to int64_t before the multiplication keeps the product from wrapping in 32
        // bits. The largest result is about 4.29e15, so the integers have up to 16 digits and stay
        // below 2^53.
        doc += std::to_string(static_cast<int64_t>(rng()) * 1000003 + static_cast<int64_t>(rng()));
      }
      doc += "]";
      continue;
    }
    // The accented letter goes out as a six-character JSON escape, so the parsers meet one escape
    // per record. Adding 10 to the remainder keeps the price's fraction at exactly two digits, 10
    // to 99.
    doc += "{\"id\":" + std::to_string(i) + ",\"code\":\"P" + std::to_string(rng() % 100000) +
           "\",\"name\":\"item number " + std::to_string(rng()) +
           " caf\\u00e9\",\"price\":" + std::to_string(rng() % 100000) + "." +
           std::to_string(10 + rng() % 90) + ",\"qty\":" + std::to_string(rng() % 50) +
           ",\"active\":" + (rng() % 2 ? "true" : "false") + ",\"tags\":[\"a\",\"b\",null]}";
  }
  doc += "]";
  return doc;
}

const std::string& big() {
  static const std::string s = make_document(1 << 20, false, 1);
  return s;
}
// 200 is a lower limit: a record takes roughly 110 to 130 bytes, so the loop stops after the
// second one and the text is about 220 to 260 bytes long.
const std::string& small() {
  static const std::string s = make_document(200, false, 2);
  return s;
}
const std::string& integers() {
  static const std::string s = make_document(1 << 20, true, 3);
  return s;
}

// Counts the node itself plus everything below it by recursion. The result is at least 1, so
// ours_push can divide by it.
int count_nodes(const VJSON* n) {
  int total = 1;
  for (int i = 0; i < VJSON_quantos_filhos(n); ++i)
    total += count_nodes(VJSON_pega_item_de_array(n, i));
  return total;
}

// The finished tree is handed over through t before the parser is destroyed and is used after
// that. The caller owns it and releases it with VJSON_destroi.
VJSON* push_parse(const std::string& doc) {
  JSONPARSE* p = JSONPARSE_cria();
  for (unsigned char c : doc) JSONPARSE_tratou_caracter(p, c);
  VJSON* t = nullptr;
  JSONPARSE_terminou(p, &t);
  JSONPARSE_destroi(p);
  return t;
}

// Times building and freeing the tree together, as jsonc_tokener does; only the node count is kept
// off the clock. The counter uses the last iteration's figures, which serve for all because each
// one parses the same text.
void ours_push(benchmark::State& state, const std::string& doc) {
  int nodes = 0, allocations = 0;
  for (auto _ : state) {
    vorn::plat::testing::fail_allocation(0);  // restarts the count
    VJSON* t = push_parse(doc);
    // Read straight after the parse, so that neither count_nodes nor VJSON_destroi can affect the
    // figure.
    allocations = vorn::plat::testing::allocation_count();
    state.PauseTiming();
    nodes = count_nodes(t);
    state.ResumeTiming();
    VJSON_destroi(t);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
  state.counters["allocs_per_node"] = static_cast<double>(allocations) / nodes;
}

// yajl goes on parsing only while its callbacks return nonzero; a zero here would cancel the parse
// and cut the measured work short.
int y_null(void*) { return 1; }
int y_bool(void*, int) { return 1; }
int y_number(void*, const char*, size_t) { return 1; }
int y_string(void*, const unsigned char*, size_t) { return 1; }
int y_plain(void*) { return 1; }
// Entries are positional. With the number callback set, yajl passes numbers on as raw text and
// ignores the integer and double slots, left null here. No tree is built, so these timings cover
// scanning and callbacks, while ours_push also pays for its nodes.
const yajl_callbacks kYajl = {y_null,  y_bool,   nullptr, nullptr, y_number, y_string,
                              y_plain, y_string, y_plain, y_plain, y_plain};

// Needs a chunk of at least 1, or the loop would not advance. The std::min shortens the last piece
// when the size is not a multiple of chunk. The handle holds parse state, so each iteration
// allocates a new one, inside the timing.
void yajl_chunks(benchmark::State& state, const std::string& doc, std::size_t chunk) {
  for (auto _ : state) {
    yajl_handle h = yajl_alloc(&kYajl, nullptr, nullptr);
    const auto* p = reinterpret_cast<const unsigned char*>(doc.data());
    for (std::size_t at = 0; at < doc.size(); at += chunk)
      yajl_parse(h, p + at, std::min(chunk, doc.size() - at));
    yajl_complete_parse(h);
    yajl_free(h);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void jsonc_tokener(benchmark::State& state, const std::string& doc) {
  for (auto _ : state) {
    json_tokener* tok = json_tokener_new();
    json_object* o = json_tokener_parse_ex(tok, doc.data(), static_cast<int>(doc.size()));
    benchmark::DoNotOptimize(o);
    // Drops the only reference, which frees the whole tree within the timed loop, matching
    // VJSON_destroi in ours_push.
    json_object_put(o);
    json_tokener_free(tok);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_Parse_Jsonparse_PerByte_1MB(benchmark::State& s) { ours_push(s, big()); }
void BM_Parse_Yajl_1ByteChunks_1MB(benchmark::State& s) { yajl_chunks(s, big(), 1); }
// With the whole size as the chunk, yajl_parse is called just once per iteration.
void BM_Parse_Yajl_Whole_1MB(benchmark::State& s) { yajl_chunks(s, big(), big().size()); }
void BM_Parse_JsonC_Tokener_1MB(benchmark::State& s) { jsonc_tokener(s, big()); }
void BM_Parse_Jsonparse_PerByte_200B(benchmark::State& s) { ours_push(s, small()); }
void BM_Parse_Yajl_1ByteChunks_200B(benchmark::State& s) { yajl_chunks(s, small(), 1); }
void BM_Parse_Yajl_Whole_200B(benchmark::State& s) { yajl_chunks(s, small(), small().size()); }
void BM_Parse_JsonC_Tokener_200B(benchmark::State& s) { jsonc_tokener(s, small()); }
void BM_Parse_Jsonparse_PerByte_Integers(benchmark::State& s) { ours_push(s, integers()); }
void BM_Parse_Yajl_1ByteChunks_Integers(benchmark::State& s) { yajl_chunks(s, integers(), 1); }
void BM_Parse_JsonC_Tokener_Integers(benchmark::State& s) { jsonc_tokener(s, integers()); }

BENCHMARK(BM_Parse_Jsonparse_PerByte_1MB);
BENCHMARK(BM_Parse_Yajl_1ByteChunks_1MB);
BENCHMARK(BM_Parse_Yajl_Whole_1MB);
BENCHMARK(BM_Parse_JsonC_Tokener_1MB);
BENCHMARK(BM_Parse_Jsonparse_PerByte_200B);
BENCHMARK(BM_Parse_Yajl_1ByteChunks_200B);
BENCHMARK(BM_Parse_Yajl_Whole_200B);
BENCHMARK(BM_Parse_JsonC_Tokener_200B);
BENCHMARK(BM_Parse_Jsonparse_PerByte_Integers);
BENCHMARK(BM_Parse_Yajl_1ByteChunks_Integers);
BENCHMARK(BM_Parse_JsonC_Tokener_Integers);

// Printing the same trees.
void ours_print(benchmark::State& state, const std::string& doc, int formatted) {
  VJSON* t = VJSON_parse_string(doc.c_str());
  std::size_t bytes = 0;
  for (auto _ : state) {
    char* s = VJSON_print(t, formatted);
    // The rate is based on the printed length, not on doc.size(), because formatting and decoded
    // escapes change the size. This strlen runs inside the timing.
    bytes = std::strlen(s);
    VJSON_free(s);
  }
  VJSON_destroi(t);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void jsonc_print(benchmark::State& state, const std::string& doc, int flags) {
  json_object* o = json_tokener_parse(doc.c_str());
  std::size_t bytes = 0;
  for (auto _ : state) {
    // json-c serialises again into the object's own buffer at every call.
    size_t len = 0;
    const char* s =
        json_object_to_json_string_length(o, flags | JSON_C_TO_STRING_NOSLASHESCAPE, &len);
    benchmark::DoNotOptimize(s);
    bytes = len;
  }
  json_object_put(o);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void nlohmann_print(benchmark::State& state, const std::string& doc, int indent) {
  // ordered_json keeps members in document order, where the default json type would sort them by
  // key.
  const auto j = nlohmann::ordered_json::parse(doc);
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A negative indent selects compact output; otherwise each level gets that many tabs. Every
    // call builds a new string, so its allocation is timed.
    const std::string s = indent < 0 ? j.dump() : j.dump(indent, '\t');
    bytes = s.size();
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_Print_Jsonparse_Compact_1MB(benchmark::State& s) { ours_print(s, big(), 0); }
void BM_Print_Jsonparse_Formatted_1MB(benchmark::State& s) { ours_print(s, big(), 1); }
void BM_Print_JsonC_Plain_1MB(benchmark::State& s) {
  jsonc_print(s, big(), JSON_C_TO_STRING_PLAIN);
}
void BM_Print_JsonC_Pretty_1MB(benchmark::State& s) {
  // The tab flag replaces json-c's two-space indent with one tab per level, as in the nlohmann run
  // with indent 1.
  jsonc_print(s, big(), JSON_C_TO_STRING_PRETTY | JSON_C_TO_STRING_PRETTY_TAB);
}
void BM_Print_Nlohmann_Compact_1MB(benchmark::State& s) { nlohmann_print(s, big(), -1); }
void BM_Print_Nlohmann_Indented_1MB(benchmark::State& s) { nlohmann_print(s, big(), 1); }
void BM_Print_Jsonparse_Compact_Integers(benchmark::State& s) { ours_print(s, integers(), 0); }
void BM_Print_JsonC_Plain_Integers(benchmark::State& s) {
  jsonc_print(s, integers(), JSON_C_TO_STRING_PLAIN);
}
void BM_Print_Nlohmann_Compact_Integers(benchmark::State& s) { nlohmann_print(s, integers(), -1); }

BENCHMARK(BM_Print_Jsonparse_Compact_1MB);
BENCHMARK(BM_Print_Jsonparse_Formatted_1MB);
BENCHMARK(BM_Print_JsonC_Plain_1MB);
BENCHMARK(BM_Print_JsonC_Pretty_1MB);
BENCHMARK(BM_Print_Nlohmann_Compact_1MB);
BENCHMARK(BM_Print_Nlohmann_Indented_1MB);
BENCHMARK(BM_Print_Jsonparse_Compact_Integers);
BENCHMARK(BM_Print_JsonC_Plain_Integers);
BENCHMARK(BM_Print_Nlohmann_Compact_Integers);

}  // namespace

BENCHMARK_MAIN();
