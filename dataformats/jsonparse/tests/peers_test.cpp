// Real peers read what the printer writes: random trees are printed in both
// forms and read back by jq, by Debian's Python (json.loads) and by yajl fed
// one byte at a time, and by this library's own parser. Each reader's view
// is reduced to one canonical line that must equal the one the test built.
//
// Canonical form: every value ends in ';'. Strings are 's' and their code
// points in hex, each followed by ','; integers 'i' and their digits;
// floats 'd' and "%.17g"; T, F, N; arrays '[' items ']'; objects '{' and
// 'k' name '=' value for each item, '}'.
#include <gtest/gtest.h>
#include <yajl/yajl_parse.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vorn/jsonparse.h"
#include "vorn/testing/support.hpp"

namespace {

std::string hex_points(const unsigned char* s, std::size_t n) {
  std::string r;
  char buf[8];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%x,", s[i]);
    r += buf;
  }
  return r;
}

std::string float_form(double d) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "d%.17g;", d);
  return buf;
}

// Builds random trees and their canonical lines together.
class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  VJSON* tree(std::string* canon) {
    return container(pick(2) ? VJSON_OBJECT : VJSON_ARRAY, 0, canon);
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

  std::string bytes() {
    std::string s;
    const int n = pick(12);
    for (int i = 0; i < n; ++i) {
      // Control characters, ASCII, and Latin-1 bytes.
      switch (pick(4)) {
        case 0:
          s += static_cast<char>(1 + pick(31));
          break;
        case 1:
          s += static_cast<char>(0x80 + pick(128));
          break;
        default:
          s += static_cast<char>(0x20 + pick(96));
          break;
      }
    }
    return s;
  }

  VJSON* scalar(std::string* canon) {
    switch (pick(7)) {
      case 0: {
        const std::string s = bytes();
        *canon +=
            "s" + hex_points(reinterpret_cast<const unsigned char*>(s.data()), s.size()) + ";";
        return VJSON_cria_String(s.c_str());
      }
      case 1: {
        std::string digits(1, static_cast<char>('1' + pick(9)));
        const int n = pick(42);
        for (int i = 0; i < n; ++i) digits += static_cast<char>('0' + pick(10));
        if (pick(2)) digits = "-" + digits;
        *canon += "i" + digits + ";";
        return VJSON_cria_int_lendo_string(digits.c_str());
      }
      case 2: {
        // k/64: exact in both the fixed and the no-decimals forms.
        const int64_t k = static_cast<int64_t>(rng_() % 128000000) - 64000000;
        const double d = static_cast<double>(k) / 64.0;
        if (k % 64 == 0) *canon += "i" + std::to_string(k / 64) + ";";
        else *canon += float_form(d);
        return VJSON_cria_NumeroDoub(d);
      }
      case 3: {
        // Seven digits and a large or small exponent: the exponent form.
        char text[48];
        const int e = pick(2) ? 10 + pick(290) : -(7 + pick(290));
        std::snprintf(text, sizeof text, "%s%d.%06de%d", pick(2) ? "-" : "", 1 + pick(9),
                      pick(1000000), e);
        const double d = std::strtod(text, nullptr);
        *canon += float_form(d);
        return VJSON_cria_NumeroDoub(d);
      }
      case 4:
        *canon += "T;";
        return VJSON_cria_um(VJSON_TRUE);
      case 5:
        *canon += "F;";
        return VJSON_cria_um(VJSON_FALSE);
      default:
        *canon += "N;";
        return VJSON_cria_um(VJSON_NULL);
    }
  }

  VJSON* container(int type, int depth, std::string* canon) {
    VJSON* c = VJSON_cria_um(type);
    *canon += type == VJSON_OBJECT ? "{" : "[";
    const int n = pick(depth > 4 ? 2 : 6);
    for (int i = 0; i < n; ++i) {
      std::string name;
      if (type == VJSON_OBJECT) {
        name = bytes();
        *canon += "k" +
                  hex_points(reinterpret_cast<const unsigned char*>(name.data()), name.size()) +
                  "=";
      }
      VJSON* item = depth < 6 && pick(4) == 0
                        ? container(pick(2) ? VJSON_OBJECT : VJSON_ARRAY, depth + 1, canon)
                        : scalar(canon);
      if (type == VJSON_OBJECT) VJSON_adiciona_item(c, name.c_str(), item);
      else VJSON_adiciona_a_array(c, item);
    }
    *canon += type == VJSON_OBJECT ? "};" : "];";
    return c;
  }

  std::mt19937 rng_;
};

// An item's name, which only the printer shows: a copy of the item alone
// in an object prints as {"name":value}; the first string token is read
// back through the parser.
std::string name_of(const VJSON* item) {
  VJSON* holder = VJSON_cria_um(VJSON_OBJECT);
  VJSON_adiciona_a_array(holder, VJSON_cria_copia(item));
  char* text = VJSON_print(holder, 0);
  const std::string json = text;
  VJSON_free(text);
  VJSON_destroi(holder);
  std::size_t end = 2;
  while (json[end] != '"') end += json[end] == '\\' ? 2 : 1;
  VJSON* arr = VJSON_parse_string(("[" + json.substr(1, end) + "]").c_str());
  const char* s = VJSON_conteudo_pstring(VJSON_pega_item_de_array(arr, 0));
  std::string name = s ? s : "<none>";
  VJSON_destroi(arr);
  return name;
}

// This library's own tree in canonical form.
void canon_of(const VJSON* n, std::string* out) {
  switch (VJSON_tipo(n)) {
    case VJSON_FALSE:
      *out += "F;";
      return;
    case VJSON_TRUE:
      *out += "T;";
      return;
    case VJSON_NULL:
      *out += "N;";
      return;
    case VJSON_STRING: {
      const char* s = VJSON_conteudo_pstring(n);
      *out += "s" + hex_points(reinterpret_cast<const unsigned char*>(s), std::strlen(s)) + ";";
      return;
    }
    case VJSON_INTEIRO:
    case VJSON_INTEIRO_NEG: {
      char buf[64];
      BINQ18_btoa(buf, VJSON_conteudo_pbinq18(const_cast<VJSON*>(n))->b);
      const bool minus = VJSON_tipo(n) == VJSON_INTEIRO_NEG && std::strcmp(buf, "0") != 0;
      *out += std::string(minus ? "i-" : "i") + buf + ";";  // -0 reads as 0
      return;
    }
    case VJSON_NUMERO_TEXTO:
      *out += float_form(std::strtod(VJSON_conteudo_pstring(n), nullptr));
      return;
    case VJSON_ARRAY:
    case VJSON_OBJECT: {
      const bool object = VJSON_tipo(n) == VJSON_OBJECT;
      *out += object ? "{" : "[";
      for (int i = 0; i < VJSON_quantos_filhos(n); ++i) {
        const VJSON* k = VJSON_pega_item_de_array(n, i);
        if (object) {
          const std::string name = name_of(k);
          *out += "k" +
                  hex_points(reinterpret_cast<const unsigned char*>(name.data()), name.size()) +
                  "=";
        }
        canon_of(k, out);
      }
      *out += object ? "};" : "];";
      return;
    }
    default:
      *out += "?;";
      return;
  }
}

// yajl's events in canonical form.
struct YajlCanon {
  std::string out;
  static YajlCanon* of(void* ctx) { return static_cast<YajlCanon*>(ctx); }
  // yajl hands UTF-8: back to code points.
  static std::string points(const unsigned char* s, std::size_t n) {
    std::string r;
    char buf[12];
    for (std::size_t i = 0; i < n;) {
      unsigned cp = s[i];
      int extra = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
      if (extra) cp &= 0x3F >> extra;
      ++i;
      for (; extra > 0 && i < n; --extra) cp = (cp << 6) | (s[i++] & 0x3F);
      std::snprintf(buf, sizeof buf, "%x,", cp);
      r += buf;
    }
    return r;
  }
};

const yajl_callbacks kYajl = {
    [](void* c) { return YajlCanon::of(c)->out += "N;", 1; },
    [](void* c, int b) { return YajlCanon::of(c)->out += b ? "T;" : "F;", 1; },
    nullptr,
    nullptr,
    [](void* c, const char* s, size_t n) {
      const std::string t(s, n);
      if (t.find_first_of(".eE") == std::string::npos) YajlCanon::of(c)->out += "i" + t + ";";
      else YajlCanon::of(c)->out += float_form(std::strtod(t.c_str(), nullptr));
      return 1;
    },
    [](void* c, const unsigned char* s, size_t n) {
      YajlCanon::of(c)->out += "s" + YajlCanon::points(s, n) + ";";
      return 1;
    },
    [](void* c) { return YajlCanon::of(c)->out += "{", 1; },
    [](void* c, const unsigned char* s, size_t n) {
      YajlCanon::of(c)->out += "k" + YajlCanon::points(s, n) + "=";
      return 1;
    },
    [](void* c) { return YajlCanon::of(c)->out += "};", 1; },
    [](void* c) { return YajlCanon::of(c)->out += "[", 1; },
    [](void* c) { return YajlCanon::of(c)->out += "];", 1; },
};

std::string yajl_canon(const std::string& doc) {
  YajlCanon canon;
  yajl_handle h = yajl_alloc(&kYajl, nullptr, &canon);
  for (char ch : doc) {
    const auto byte = static_cast<unsigned char>(ch);
    if (yajl_parse(h, &byte, 1) != yajl_status_ok) {
      yajl_free(h);
      return "<yajl refused>";
    }
  }
  const bool ok = yajl_complete_parse(h) == yajl_status_ok;
  yajl_free(h);
  return ok ? canon.out : "<yajl incomplete>";
}

const char* const kPythonCanon = R"(
import json, sys
def k(s):
    return ''.join('%x,' % ord(ch) for ch in s)
def c(v):
    if isinstance(v, tuple):
        return '{' + ''.join('k' + k(n) + '=' + c(x) for n, x in v[1]) + '};'
    if isinstance(v, list):
        return '[' + ''.join(c(x) for x in v) + '];'
    if v is True: return 'T;'
    if v is False: return 'F;'
    if v is None: return 'N;'
    if isinstance(v, int): return 'i%d;' % v
    if isinstance(v, float): return 'd%s;' % ('%.17g' % v)
    return 's' + k(v) + ';'
for name in sys.argv[1:]:
    with open(name, 'rb') as f:
        try:
            v = json.loads(f.read().decode('ascii'), object_pairs_hook=lambda p: ('O', p))
        except ValueError as e:
            print('<refused: %s>' % e)
            continue
    print(c(v))
)";

class JsonPeers : public vorn::testing::TempWorkDir {
 protected:
  // Debian's Python reads each file to the canonical line expected of it.
  void python_reads_back(const std::vector<std::string>& files,
                         const std::vector<std::string>& expected) {
    ASSERT_TRUE(vorn::testing::write_file(path("canon.py"), kPythonCanon));
    std::string args;
    for (const auto& f : files) args += " '" + f + "'";
    const auto py =
        vorn::testing::run_command("/usr/bin/python3 '" + path("canon.py") + "'" + args + " 2>&1");
    ASSERT_EQ(py.status, 0) << py.out;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < py.out.size();) {
      const std::size_t end = py.out.find('\n', at);
      lines.push_back(py.out.substr(at, end - at));
      at = end == std::string::npos ? py.out.size() : end + 1;
    }
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << files[i];
  }
};

TEST_F(JsonPeers, RandomTreesReadBackByJqPythonYajlAndOurselves) {
  constexpr int kTrees = 150;
  Generator gen(20240611);
  std::vector<std::string> expected, files;
  for (int i = 0; i < kTrees; ++i) {
    std::string canon;
    VJSON* t = gen.tree(&canon);
    for (int formatted = 0; formatted < 2; ++formatted) {
      char* text = VJSON_print(t, formatted);
      ASSERT_NE(text, nullptr);
      const std::string doc = text;
      VJSON_free(text);
      SCOPED_TRACE(doc);
      EXPECT_EQ(doc.find("nan"), std::string::npos);
      EXPECT_EQ(yajl_canon(doc), canon);
      VJSON* back = VJSON_parse_string(doc.c_str());
      ASSERT_NE(back, nullptr);
      std::string ours;
      canon_of(back, &ours);
      VJSON_destroi(back);
      EXPECT_EQ(ours, canon);
      const std::string name = path("doc" + std::to_string(i) + (formatted ? "f" : "c") + ".json");
      ASSERT_TRUE(vorn::testing::write_file(name, doc));
      files.push_back(name);
      expected.push_back(canon);
    }
    VJSON_destroi(t);
  }
  std::string args;
  for (const auto& f : files) args += " '" + f + "'";
  python_reads_back(files, expected);
  // jq accepts every text (its own numbers are doubles, so only acceptance
  // is compared); it fails on the first file it cannot read.
  const auto jq = vorn::testing::run_command("jq -c . " + args + " >/dev/null 2>&1; echo $?");
  EXPECT_EQ(jq.out, "0\n");
  const auto jq_lines = vorn::testing::run_command("jq -c . " + args + " | wc -l");
  EXPECT_EQ(jq_lines.out, std::to_string(files.size()) + "\n");
}

// The tree the push parser completes from the bytes, fed as the fuzz
// target feeds them; null when it refuses a byte or none completes.
VJSON* push_parse(const std::string& bytes) {
  JSONPARSE* p = JSONPARSE_cria();
  VJSON* tree = nullptr;
  for (char ch : bytes) {
    if (!JSONPARSE_tratou_caracter(p, static_cast<unsigned char>(ch))) break;
    if ((ch == ']' || ch == '}') && JSONPARSE_terminou(p, &tree)) break;
  }
  JSONPARSE_destroi(p);
  return tree;
}

TEST_F(JsonPeers, EveryTreeOfTheSeedsPrintsAsJsonThatPythonReadsBackEqual) {
  // The seeds hold the standard accepted cases (and the lenient forms the
  // parser takes beside them) and the inputs the fuzz target found.
  namespace fs = std::filesystem;
  const fs::path seeds =
      fs::path(vorn::testing::source_dir()) / "dataformats/jsonparse/fuzz/jsonparse_push/seeds";
  std::vector<fs::path> inputs;
  for (const auto& e : fs::directory_iterator(seeds)) inputs.push_back(e.path());
  std::sort(inputs.begin(), inputs.end());
  std::vector<std::string> expected, files;
  for (const auto& input : inputs) {
    VJSON* t = push_parse(vorn::testing::read_file(input.string()));
    if (!t) continue;
    std::string canon;
    canon_of(t, &canon);
    for (int formatted = 0; formatted < 2; ++formatted) {
      char* text = VJSON_print(t, formatted);
      ASSERT_NE(text, nullptr) << input;
      const std::string name =
          path(input.filename().string() + (formatted ? ".f" : ".c") + ".json");
      ASSERT_TRUE(vorn::testing::write_file(name, text));
      VJSON_free(text);
      files.push_back(name);
      expected.push_back(canon);
    }
    VJSON_destroi(t);
  }
  ASSERT_FALSE(files.empty());
  python_reads_back(files, expected);
}

TEST(JsonPeersYajl, CommonLanguageDocumentsGiveTheSameStructure) {
  const char* const docs[] = {
      "{\"a\":[1,2.50,-7,\"x\"],\"b\":null}",
      "[[],{},[{\"x\":[true,false]}]]",
      "[\"\\u00e9\\n\\t\\\"\\\\\\/\",\"caf\\u00E9\"]",
      "[0,-0.5,1e5,1E-5,123456789012345678901234567890]",
      "{\"\":{\"\":[]},\"k\":\"v\",\"k\":\"w\"}",
      " [1 , 2 ]",
  };
  for (const char* doc : docs) {
    SCOPED_TRACE(doc);
    // Callers skip blanks before the first bracket.
    const char* start = doc + std::strspn(doc, " \t\r\n");
    VJSON* t = VJSON_parse_string(start);
    ASSERT_NE(t, nullptr);
    std::string ours;
    canon_of(t, &ours);
    VJSON_destroi(t);
    EXPECT_EQ(ours, yajl_canon(doc));
  }
}

}  // namespace
