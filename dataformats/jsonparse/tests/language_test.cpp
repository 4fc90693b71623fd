// The accepted language: documents that parse (checked through their
// compact print), documents refused with their code and offset, the
// system's own differences from RFC 8259, the limits and the push calls.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "vorn/jsonparse.h"

namespace {

struct Parsed {
  bool tree = false;
  std::string text;  // compact print of the tree
  int32_t offset = -1;
  int32_t error = -1;
};

Parsed parse(const std::string& doc) {
  Parsed r;
  VJSON* t = VJSON_parse_str_erro(doc.c_str(), &r.offset, &r.error);
  if (t) {
    r.tree = true;
    char* s = VJSON_print(t, 0);
    r.text = s ? s : "<no print>";
    VJSON_free(s);
    VJSON_destroi(t);
  }
  return r;
}

// Feeds the whole document through the push calls and asks for the tree
// only at the end, as a caller that skipped nothing would.
Parsed push_all(const std::string& doc) {
  Parsed r;
  JSONPARSE* p = JSONPARSE_cria();
  for (std::size_t i = 0; i < doc.size(); ++i) {
    if (!JSONPARSE_tratou_caracter(p, static_cast<unsigned char>(doc[i]))) {
      r.offset = static_cast<int32_t>(i);
      r.error = JSONPARSE_pega_ultima_falha(p);
      JSONPARSE_destroi(p);
      return r;
    }
  }
  VJSON* t = nullptr;
  if (JSONPARSE_terminou(p, &t) && t) {
    r.tree = true;
    char* s = VJSON_print(t, 0);
    r.text = s;
    VJSON_free(s);
    VJSON_destroi(t);
  } else {
    r.error = JSONPARSE_pega_ultima_falha(p);
  }
  JSONPARSE_destroi(p);
  return r;
}

struct Accepted {
  const char* doc;
  const char* printed;
};

// Written from RFC 8259: structure, whitespace, strings and every escape,
// \u with and without surrogate pairs, numbers and literals.
const Accepted kAccepted[] = {
    {"[]", "[]"},
    {"{}", "{}"},
    {"[[]]", "[[]]"},
    {"[{}]", "[{}]"},
    {"{\"a\":[]}", "{\"a\":[]}"},
    {"{\"a\":{\"b\":{}}}", "{\"a\":{\"b\":{}}}"},
    {"[ 1 , 2 ]", "[1,2]"},
    {"[\t\n\r 1]", "[1]"},
    {"{ \"a\" : 1 , \"b\" : [ true ] }", "{\"a\":1,\"b\":[true]}"},
    {"[true,false,null]", "[true,false,null]"},
    {"[true ,false\n,null\t]", "[true,false,null]"},
    {"[\"\"]", "[\"\"]"},
    {"[\"abc\"]", "[\"abc\"]"},
    {"[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]", "[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]"},
    {"[\"\\u0041\\u0062\"]", "[\"Ab\"]"},
    {"[\"\\u00e9\\u00E9\"]", "[\"\\u00E9\\u00E9\"]"},
    {"[\"\\u001f\"]", "[\"\\u001F\"]"},
    {"[\"\\u0100\"]", "[\"\\u00C4\\u0080\"]"},                       // UTF-8 C4 80
    {"[\"\\u20ac\"]", "[\"\\u00E2\\u0082\\u00AC\"]"},                // UTF-8 E2 82 AC
    {"[\"\\uD83D\\uDE00\"]", "[\"\\u00F0\\u009F\\u0098\\u0080\"]"},  // F0 9F 98 80
    {"[\"\\udbff\\udfff\"]", "[\"\\u00F4\\u008F\\u00BF\\u00BF\"]"},
    {"[\"a\\u0000b\"]", "[\"a\"]"},  // a NUL ends the text for its readers
    {"[\"\x7f\"]", "[\"\x7f\"]"},
    {"[0]", "[0]"},
    {"[-0]", "[-0]"},
    {"[123]", "[123]"},
    {"[-123]", "[-123]"},
    {"[1.5]", "[1.5]"},
    {"[-1.5e10]", "[-1.5e10]"},
    {"[1E5,1e+5,1e-5]", "[1E5,1e+5,1e-5]"},
    {"[0.0,0.5e-3,0.0e0]", "[0.0,0.5e-3,0.0e0]"},
    {"[123456789012345678901234567890]", "[123456789012345678901234567890]"},
    {"[1 ]", "[1]"},
    {"[1.5 ]", "[1.5]"},  // blanks after a float stay in its text, not in the print
    {"{\"a\":1,\"a\":2}", "{\"a\":1,\"a\":2}"},
    {"{\"\":0}", "{\"\":0}"},
    {"{\"k\\u00e9\\n\":\"v\"}", "{\"k\\u00E9\\n\":\"v\"}"},
    {"[[1,[2,[3]]],{\"x\":[{}]}]", "[[1,[2,[3]]],{\"x\":[{}]}]"},
};

TEST(JsonLanguage, AcceptedDocumentsParseAndPrint) {
  for (const auto& c : kAccepted) {
    SCOPED_TRACE(c.doc);
    const Parsed r = parse(c.doc);
    ASSERT_TRUE(r.tree) << "offset " << r.offset << " code " << r.error;
    EXPECT_EQ(r.text, c.printed);
    EXPECT_EQ(push_all(c.doc).text, c.printed);
  }
}

struct Refused {
  std::string doc;
  int32_t offset;
  int32_t error;
};

// Each refused document with the offset of the refused byte and the code,
// which follows where the parser stands.
const std::vector<Refused> kRefused = {
    // structure
    {"]", 0, 7},
    {"}", 0, 7},
    {"[}", 1, 7},
    {"[1}", 2, 7},
    {"{\"a\":1]", 6, 7},
    {"[[]}", 3, 7},
    {"[1,]", 3, 1},
    {"[,1]", 1, 1},
    {"[1 2]", 3, 1},
    {"[1,,2]", 3, 1},
    {"[\"a\":1]", 4, 1},
    {"[\"a\" \"b\"]", 5, 1},
    {"{,}", 1, 8},
    {"{]", 1, 8},
    {"{1:1}", 1, 8},
    {"{{}}", 1, 8},
    {"{\"a\":1,}", 7, 8},
    {"{\"a\":1,2}", 7, 8},
    {"{\"a\" 1}", 5, 9},
    {"{\"a\"}", 4, 9},
    {"{\"a\",1}", 4, 9},
    {"{\"a\":}", 5, 1},
    {"{\"a\"::1}", 5, 1},
    {"{\"a\":1 \"b\":2}", 7, 1},
    // literals
    {"[tru]", 4, 2},
    {"[nul]", 4, 2},
    {"[fals]", 5, 2},
    {"[nUll]", 2, 2},
    {"[True]", 1, 1},
    {"[truex]", 5, 1},
    {"[nil]", 2, 2},
    // strings and escapes
    {"[\"\\x\"]", 3, 3},
    {"[\"\\U0041\"]", 3, 3},
    {"[\"\\'\"]", 3, 3},
    {"[\"\\\x01\"]", 3, 3},
    {"[\"\\u12G4\"]", 6, 4},
    {"[\"\\u\"]", 4, 4},
    {"[\"\\uD800\"]", 8, 4},
    {"[\"\\uD800x\"]", 8, 4},
    {"[\"\\uD800\\n\"]", 9, 4},
    {"[\"\\uD800\\u0041\"]", 13, 4},
    {"[\"\\uD800\\uD800\"]", 13, 4},
    {"[\"\\uDC00\"]", 7, 4},
    {"[\"a\tb\"]", 3, 1},
    {"[\"a\nb\"]", 3, 1},
    {"[\"a\rb\"]", 3, 1},
    {"[\"\x1f\"]", 2, 1},
    {"['a']", 1, 1},
    // numbers
    {"[01]", 2, 5},
    {"[-01]", 3, 5},
    {"[0e5]", 2, 5},
    {"[-0E1]", 3, 5},
    {"[-]", 2, 5},
    {"[-a]", 2, 5},
    {"[1e]", 3, 5},
    {"[1e+]", 4, 5},
    {"[1.5.3]", 4, 5},
    {"[1e5.3]", 4, 5},
    {"[1x]", 2, 5},
    {"[0x10]", 2, 5},
    {"[1\"a\"]", 2, 5},
    {"[.5]", 1, 1},
    {"[+1]", 1, 1},
    {"[1:2]", 2, 5},
    // top level
    {"1", 0, 1},
    {"\"a\"", 0, 1},
    {"true", 0, 1},
    {"null", 0, 1},
};

TEST(JsonLanguage, RefusedDocumentsGiveCodeAndOffset) {
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.doc);
    const Parsed r = parse(c.doc);
    EXPECT_FALSE(r.tree);
    EXPECT_EQ(r.offset, c.offset);
    EXPECT_EQ(r.error, c.error);
  }
}

struct Difference {
  std::string doc;
  const char* printed;  // null when refused
  int32_t offset;
  int32_t error;
};

// The system's own rules beside RFC 8259.
const std::vector<Difference> kDifferences = {
    // comments where blanks may stand and right after values
    {"[/**/]", "[]", 0, 0},
    {"[/**/1]", "[1]", 0, 0},
    {"[1/**/]", "[1]", 0, 0},
    {"[1/**/,2]", "[1,2]", 0, 0},
    {"[1,/**/2]", "[1,2]", 0, 0},
    {"[0/**/,-0/**/]", "[0,-0]", 0, 0},
    {"[1.5/**/]", "[1.5]", 0, 0},
    {"[1. /**/]", "[1.0]", 0, 0},
    {"[1e5 /**/]", "[1e5]", 0, 0},
    {"{/**/\"a\"/**/:/**/1/**/,/**/\"b\":2}", "{\"a\":1,\"b\":2}", 0, 0},
    {"[\"a\"/**/,true/**/,null/**/]", "[\"a\",true,null]", 0, 0},
    {"[/* * ** / *\x01\xe9*/1]", "[1]", 0, 0},
    {"[/***/1]", "[1]", 0, 0},
    {"[\"/**/\"]", "[\"\\/**\\/\"]", 0, 0},  // inside a string it is text
    // a comment right after the last-but-one letter ends the literal
    {"[tru/**/]", "[true]", 0, 0},
    {"[nul/**/]", "[null]", 0, 0},
    {"[fals/**/]", "[false]", 0, 0},
    {"[tru/**/,1]", "[true,1]", 0, 0},
    {"[tru/**/e]", nullptr, 8, 1},
    {"[tr/**/]", nullptr, 3, 2},
    {"[t/**/]", nullptr, 2, 2},
    {"[fal/**/]", nullptr, 4, 2},
    {"[nu/**/]", nullptr, 3, 2},
    // comments where they may not stand
    {"[1e5/**/]", nullptr, 4, 5},
    {"[1./**/]", nullptr, 3, 5},
    {"[1e/**/]", nullptr, 3, 5},
    {"[1e-/**/]", nullptr, 4, 5},
    {"[-/**/1]", nullptr, 2, 5},
    {"[//x\n1]", nullptr, 2, 1},
    {"[/x*/]", nullptr, 2, 1},
    {"[/* /* */ */]", nullptr, 10, 1},
    {"[\"a\"/ ]", nullptr, 5, 1},
    // numbers ending in a point, printed with the fraction digit JSON wants
    {"[1.]", "[1.0]", 0, 0},
    {"[1.e5]", "[1.0e5]", 0, 0},
    {"[-0.]", "[-0.0]", 0, 0},
    {"[0.e1]", "[0.0e1]", 0, 0},
    {"[1.E+5,-12.e-07]", "[1.0E+5,-12.0e-07]", 0, 0},
    {"[01]", nullptr, 2, 5},
    {"[0e5]", nullptr, 2, 5},
    {"[+1]", nullptr, 1, 1},
    // top-level scalars
    {"1", nullptr, 0, 1},
    {"-1", nullptr, 0, 1},
    {"\"x\"", nullptr, 0, 1},
    {"false", nullptr, 0, 1},
    // raw control characters
    {"[\"\x01\"]", nullptr, 2, 1},
    {"[\x01]", nullptr, 1, 1},
    {"[\x7f]", nullptr, 1, 1},
    {"[\f1]", nullptr, 1, 1},
    // bytes from 0x80 up: raw inside strings, refused outside
    {"[\"\xe9\xff\x80\"]", "[\"\\u00E9\\u00FF\\u0080\"]", 0, 0},
    {"{\"\xe7\":1}", "{\"\\u00E7\":1}", 0, 0},
    {"[\xe9]", nullptr, 1, 1},
    {"[1\xe9]", nullptr, 2, 5},
    {"[t\xe9]", nullptr, 2, 2},
    {"{\xe9}", nullptr, 1, 8},
    // a lone low surrogate
    {"[\"\\uDFFF\"]", nullptr, 7, 4},
};

TEST(JsonLanguage, DifferencesFromTheRfc) {
  for (const auto& c : kDifferences) {
    SCOPED_TRACE(c.doc);
    const Parsed r = parse(c.doc);
    if (c.printed) {
      ASSERT_TRUE(r.tree) << "offset " << r.offset << " code " << r.error;
      EXPECT_EQ(r.text, c.printed);
    } else {
      EXPECT_FALSE(r.tree);
      EXPECT_EQ(r.offset, c.offset);
      EXPECT_EQ(r.error, c.error);
    }
  }
}

TEST(JsonLanguage, LeadingBlanksAndCommentsCompleteBeforeAnyValue) {
  // The parser is "complete" before a value has begun: the text parses to
  // no tree, and nothing is stored.
  for (const char* doc : {" {}", "\n[1]", "\t{}", "\r[]", "/**/[1]"}) {
    SCOPED_TRACE(doc);
    int32_t offset = -5, error = -5;
    EXPECT_EQ(VJSON_parse_str_erro(doc, &offset, &error), nullptr);
    EXPECT_EQ(offset, -5);
    EXPECT_EQ(error, -5);
  }
  // Driving the push calls and asking only at the end reads them.
  EXPECT_EQ(push_all(" \n\t{\"a\":1}").text, "{\"a\":1}");
  EXPECT_EQ(push_all("/* lead */[1]").text, "[1]");
}

TEST(JsonLanguage, UnfinishedTextGivesNullAndStoresNothing) {
  for (const char* doc : {"", "[", "[[]", "{\"a\"", "{\"a\":1", "[\"abc", "[1", "[tru", "[/*"}) {
    SCOPED_TRACE(doc);
    int32_t offset = -5, error = -5;
    EXPECT_EQ(VJSON_parse_str_erro(doc, &offset, &error), nullptr);
    EXPECT_EQ(offset, -5);
    EXPECT_EQ(error, -5);
  }
  EXPECT_EQ(VJSON_parse_string(nullptr), nullptr);
}

TEST(JsonLanguage, TheItemExampleGivesTheStatedTypes) {
  VJSON* t = VJSON_parse_string("{\"a\":[1,2.50,-7,\"x\"],\"b\":null}");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(VJSON_tipo(t), VJSON_OBJECT);
  VJSON* a = VJSON_pega_item_de_objeto(t, "a");
  ASSERT_EQ(VJSON_tipo(a), VJSON_ARRAY);
  ASSERT_EQ(VJSON_quantos_filhos(a), 4);
  VJSON* one = VJSON_pega_item_de_array(a, 0);
  EXPECT_EQ(VJSON_tipo(one), VJSON_INTEIRO);
  EXPECT_EQ(VJSON_conteudo_pbinq18(one)->b[0], 1);
  EXPECT_EQ(VJSON_tipo(VJSON_pega_item_de_array(a, 1)), VJSON_NUMERO_TEXTO);
  EXPECT_STREQ(VJSON_conteudo_pstring(VJSON_pega_item_de_array(a, 1)), "2.50");
  VJSON* seven = VJSON_pega_item_de_array(a, 2);
  EXPECT_EQ(VJSON_tipo(seven), VJSON_INTEIRO_NEG);
  EXPECT_EQ(VJSON_conteudo_pbinq18(seven)->b[0], 7);
  EXPECT_EQ(VJSON_tipo(VJSON_pega_item_de_array(a, 3)), VJSON_STRING);
  EXPECT_STREQ(VJSON_conteudo_pstring(VJSON_pega_item_de_array(a, 3)), "x");
  EXPECT_EQ(VJSON_pega_item_de_array(a, 4), nullptr);
  EXPECT_EQ(VJSON_tipo(VJSON_pega_item_de_objeto(t, "b")), VJSON_NULL);
  VJSON_destroi(t);
}

TEST(JsonLanguage, LatinOneAndUtf8Bytes) {
  VJSON* t = VJSON_parse_string("[\"\\u00e9\",\"\\u20ac\"]");
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(VJSON_conteudo_pstring(VJSON_pega_item_de_array(t, 0)), "\xe9");
  EXPECT_STREQ(VJSON_conteudo_pstring(VJSON_pega_item_de_array(t, 1)), "\xe2\x82\xac");
  VJSON_destroi(t);
}

TEST(JsonLanguage, IntegersAreKeptExactlyOrRefused) {
  // 42 digits are what a BINQ18 holds: kept exactly, with either sign.
  const std::string digits42 = "9" + std::string(41, '1');
  const std::string both = "[" + digits42 + ",-" + digits42 + "]";
  EXPECT_EQ(parse(both).text, both);
  // One digit more is a bad number at the delimiter that ends it, never a
  // number cut to its lowest digits.
  struct Case {
    std::string doc;
    int32_t offset;
  };
  const Case cases[] = {
      {"[71111111111111111111111111111111111111111111]", 45},
      {"[-" + std::string(43, '1') + "]", 45},
      {"{\"a\":" + std::string(43, '1') + " ,1}", 49},
      {"[" + std::string(43, '1') + "/**/]", 44},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    const Parsed r = parse(c.doc);
    EXPECT_FALSE(r.tree);
    EXPECT_EQ(r.offset, c.offset);
    EXPECT_EQ(r.error, JSONPARSE_E_NUMERO);
    EXPECT_EQ(push_all(c.doc).error, JSONPARSE_E_NUMERO);
  }
  // A float keeps any number of digits as its text.
  const std::string long_float = "[" + std::string(60, '3') + ".5]";
  EXPECT_EQ(parse(long_float).text, long_float);
}

TEST(JsonLanguage, NumberTextsPrintAsJsonNumbers) {
  // Texts a caller gives a number node: the digits kept, JSON's form.
  struct Case {
    const char* text;
    const char* printed;
  };
  const Case cases[] = {
      {"2.50", "2.50"},   {"1.", "1.0"},   {" 1.5\t", "1.5"},   {"+3", "3"},
      {"007.25", "7.25"}, {".5", "0.5"},   {"-.5e3", "-0.5e3"}, {"1e+07", "1e+07"},
      {"", "null"},       {"abc", "null"}, {"1e", "null"},      {"1.5x", "null"},
      {"-", "null"},      {"1 2", "null"}, {".", "null"},       {"--1", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    VJSON* a = VJSON_cria_um(VJSON_ARRAY);
    VJSON_adiciona_a_array(a, VJSON_cria_FloatComoString(c.text));
    char* s = VJSON_print(a, 0);
    EXPECT_EQ(std::string(s), std::string("[") + c.printed + "]");
    VJSON_free(s);
    VJSON_destroi(a);
  }
}

TEST(JsonLanguage, FortyLevelsParseAndTheFortyFirstIsRefused) {
  const std::string forty = std::string(40, '[') + std::string(40, ']');
  const Parsed ok = parse(forty);
  ASSERT_TRUE(ok.tree);
  EXPECT_EQ(ok.text, forty);
  const Parsed deep = parse(std::string(41, '[') + std::string(41, ']'));
  EXPECT_FALSE(deep.tree);
  EXPECT_EQ(deep.offset, 40);
  EXPECT_EQ(deep.error, 6);
  // Objects count the same way.
  std::string objects;
  for (int i = 0; i < 41; ++i) objects += "{\"a\":";
  const Parsed deep_objects = parse(objects);
  EXPECT_EQ(deep_objects.offset, 40 * 5);
  EXPECT_EQ(deep_objects.error, 6);
}

TEST(JsonLanguage, LongTokensAndLongArrays) {
  // A 1 MB string grows the token buffer by doubling.
  std::string big(1 << 20, 'x');
  for (std::size_t i = 0; i < big.size(); i += 1000) big[i] = static_cast<char>('a' + i % 26);
  VJSON* t = VJSON_parse_string(("[\"" + big + "\"]").c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(VJSON_conteudo_pstring(VJSON_pega_item_de_array(t, 0)), big);
  VJSON_destroi(t);
  // 100 000 items.
  std::string doc = "[";
  for (int i = 0; i < 100000; ++i) doc += (i ? "," : "") + std::to_string(i);
  doc += "]";
  t = VJSON_parse_string(doc.c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(VJSON_quantos_filhos(t), 100000);
  char* s = VJSON_print(t, 0);
  EXPECT_EQ(std::string(s), doc);
  VJSON_free(s);
  VJSON_destroi(t);
}

TEST(JsonLanguage, TextAfterTheValueIsNeverRead) {
  // The document ends right before a page that may not be read: reading the
  // byte after the closing bracket would fault.
  const long page = sysconf(_SC_PAGESIZE);
  void* area = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(area, MAP_FAILED);
  auto* bytes = static_cast<char*>(area);
  ASSERT_EQ(mprotect(bytes + page, page, PROT_NONE), 0);
  for (const std::string doc : {"{\"a\":[1,2]}", "[]", "[\"x\",{}]"}) {
    SCOPED_TRACE(doc);
    char* at = bytes + page - doc.size();
    std::memcpy(at, doc.data(), doc.size());  // no NUL: the guard page follows
    VJSON* t = VJSON_parse_string(at);
    ASSERT_NE(t, nullptr);
    char* s = VJSON_print(t, 0);
    EXPECT_EQ(std::string(s), doc);
    VJSON_free(s);
    VJSON_destroi(t);
  }
  munmap(area, 2 * page);
}

TEST(JsonPush, TerminouHandsTheTreeOnceThenAnswersSeven) {
  JSONPARSE* p = JSONPARSE_cria();
  ASSERT_NE(p, nullptr);
  VJSON* t = nullptr;
  // Before any value: complete, no tree.
  EXPECT_EQ(JSONPARSE_terminou(p, &t), 1);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(JSONPARSE_terminou(p, &t), 0);
  EXPECT_EQ(JSONPARSE_pega_ultima_falha(p), 7);
  JSONPARSE_destroi(p);

  p = JSONPARSE_cria();
  for (char c : std::string("[1,")) ASSERT_EQ(JSONPARSE_tratou_caracter(p, c), 1);
  EXPECT_EQ(JSONPARSE_terminou(p, &t), 0);
  EXPECT_EQ(JSONPARSE_pega_ultima_falha(p), 7);
  for (char c : std::string("2] ")) ASSERT_EQ(JSONPARSE_tratou_caracter(p, c), 1);
  EXPECT_EQ(JSONPARSE_terminou(p, &t), 1);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(VJSON_quantos_filhos(t), 2);
  EXPECT_EQ(JSONPARSE_terminou(p, &t), 0);
  EXPECT_EQ(JSONPARSE_pega_ultima_falha(p), 7);
  // After the bottom level closed, nothing more is taken.
  EXPECT_EQ(JSONPARSE_tratou_caracter(p, ' '), 0);
  JSONPARSE_destroi(p);
  VJSON_destroi(t);
}

TEST(JsonPush, AfterTheTopValue) {
  struct Case {
    const char* doc;
    int32_t offset;
    int32_t error;
  };
  // Blanks and comments may follow; another value or a closer may not.
  const Case cases[] = {
      {"[] /**/ ", -1, 0}, {"[] []", 3, 1}, {"{}]", 2, 7}, {"[],", 2, 1}, {"{} x", 3, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    const Parsed r = push_all(c.doc);
    EXPECT_EQ(r.offset, c.offset);
    if (c.offset < 0) {
      EXPECT_TRUE(r.tree);
    } else {
      EXPECT_EQ(r.error, c.error);
    }
  }
}

TEST(JsonPush, CodesOutsideAByteAreRefused) {
  for (int32_t code : {-1, -23, 256, 1000}) {
    JSONPARSE* p = JSONPARSE_cria();
    EXPECT_EQ(JSONPARSE_tratou_caracter(p, '['), 1);
    EXPECT_EQ(JSONPARSE_tratou_caracter(p, '"'), 1);
    EXPECT_EQ(JSONPARSE_tratou_caracter(p, code), 0);
    EXPECT_EQ(JSONPARSE_pega_ultima_falha(p), 1);
    // A failed parser takes nothing more and keeps its code.
    EXPECT_EQ(JSONPARSE_tratou_caracter(p, 'a'), 0);
    EXPECT_EQ(JSONPARSE_pega_ultima_falha(p), 1);
    JSONPARSE_destroi(p);
  }
  EXPECT_EQ(JSONPARSE_tratou_caracter(nullptr, '['), 0);
  EXPECT_EQ(JSONPARSE_pega_ultima_falha(nullptr), -1);
  EXPECT_EQ(JSONPARSE_terminou(nullptr, nullptr), 0);
  JSONPARSE_destroi(nullptr);
}

TEST(JsonPush, ATreeNotHandedOverIsFreedWithTheParser) {
  // LeakSanitizer checks that nothing stays behind.
  JSONPARSE* p = JSONPARSE_cria();
  for (char c : std::string("{\"a\":[1,\"x\",{\"k\":")) JSONPARSE_tratou_caracter(p, c);
  JSONPARSE_destroi(p);
  p = JSONPARSE_cria();
  for (char c : std::string("[1]")) JSONPARSE_tratou_caracter(p, c);
  EXPECT_EQ(JSONPARSE_terminou(p, nullptr), 1);  // no variable: the parser keeps it
  JSONPARSE_destroi(p);
}

}  // namespace
