// The printer: compact and formatted forms, doubles, texts and names,
// reserves, memory failure and the locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "vorn/jsonparse.h"
#include "vorn/plat/testing.hpp"
#include "vorn/testing/support.hpp"

namespace {

// Each test builds a tree by hand or by parsing, prints it, compares the exact text and then
// destroys the tree. Texts come back through printed(), which frees the printer's buffer and turns
// a null result into "<null>", so a failed print shows up as a readable mismatch. Doubles go
// through double_text(), which relies on printed(). Tests about null results, reserves or
// allocation counts call the printer directly, because the helper would hide what they check.
std::string printed(const VJSON* t, int formatted = 0) {
  char* s = VJSON_print(t, formatted);
  std::string r = s ? s : "<null>";
  VJSON_free(s);
  return r;
}

// The number is printed as the only item of an array and the two brackets are cut off:
// "[0.500000]" has 10 characters, so substr(1, 8) leaves "0.500000".
std::string double_text(double x) {
  VJSON* a = VJSON_cria_um(VJSON_ARRAY);
  VJSON_adiciona_a_array(a, VJSON_cria_NumeroDoub(x));
  std::string s = printed(a);
  VJSON_destroi(a);
  return s.substr(1, s.size() - 2);
}

TEST(JsonPrint, CompactAndFormattedFormsOfTheExample) {
  VJSON* t = VJSON_cria_um(VJSON_OBJECT);
  VJSON_adiciona_item(t, "a", VJSON_cria_inteiro(1));
  VJSON* b = VJSON_cria_um(VJSON_ARRAY);
  VJSON_adiciona_a_array(b, VJSON_cria_inteiro(2));
  VJSON_adiciona_item(t, "b", b);
  EXPECT_EQ(printed(t, 0), "{\"a\":1,\"b\":[2]}");
  // Each item starts a new line with one tab per level, then a space for the first item or a comma
  // for later ones, so items stay in one column. The closing bracket is indented like the items it
  // closes, not like its opener.
  EXPECT_EQ(printed(t, 1), "{\n\t \"a\": 1\n\t,\"b\": [\n\t\t 2\n\t\t]\n\t}");
  VJSON_destroi(t);
}

TEST(JsonPrint, FormattedNestingAndEmptyContainers) {
  VJSON* t = VJSON_parse_string("[[],{},[{\"x\":[]}],1]");
  ASSERT_NE(t, nullptr);
  // Empty containers stay "[]" or "{}" at any depth, with no line break inside.
  EXPECT_EQ(printed(t, 1),
            "[\n\t []\n\t,{}\n\t,[\n\t\t {\n\t\t\t \"x\": []\n\t\t\t}\n\t\t]\n\t,1\n\t]");
  VJSON_destroi(t);
  VJSON* e = VJSON_cria_um(VJSON_OBJECT);
  EXPECT_EQ(printed(e, 1), "{}");
  VJSON_destroi(e);
}

TEST(JsonPrint, DoubleForms) {
  struct Case {
    double x;
    const char* text;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Integral values print without decimals, but only up to a bound: 1e9 is "1000000000" while 2e10
  // takes the exponent form. Other values get six decimals from 1e-6 upwards and the exponent form
  // below that, or when they are large, as 1e9 + 0.5 is. Six decimals can hide a fraction:
  // 1.0000000000000002 prints "1.000000", and the kept decimals show it was not integral.
  const Case cases[] = {
      {3.0, "3"},
      {-3.0, "-3"},
      {0.0, "0"},
      {0.5, "0.500000"},
      {-0.25, "-0.250000"},
      {123456.789, "123456.789000"},
      {1e9, "1000000000"},
      {2e10, "2.000000e+10"},
      {1e-7, "1.000000e-07"},
      {-1.5e-9, "-1.500000e-09"},
      {1e9 + 0.5, "1.000000e+09"},
      {1e-6, "0.000001"},
      {1e-20, "1.000000e-20"},  // not 0: only integral values drop their decimals
      {2.2e-16, "2.200000e-16"},
      {-1e-300, "-1.000000e-300"},
      {1.0000000000000002, "1.000000"},
      // integral values past the bound and past any fixed area
      {1e300, "1.000000e+300"},
      {1e63, "1.000000e+63"},
      {-1e70, "-1.000000e+70"},
      {std::numeric_limits<double>::max(), "1.797693e+308"},
      // no JSON form
      {std::nan(""), "null"},
      {inf, "null"},
      {-inf, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(double_text(c.x), c.text);
  }
}

TEST(JsonPrint, MissingTextsAndNamesPrintEmpty) {
  VJSON* t = VJSON_cria_um(VJSON_OBJECT);
  VJSON_adiciona_item(t, "a", VJSON_cria_um(VJSON_STRING));        // a string without text
  VJSON_adiciona_a_array(t, VJSON_cria_inteiro(5));                // an item without a name
  VJSON_adiciona_item(t, "n", VJSON_cria_um(VJSON_NUMERO_TEXTO));  // a number without text
  VJSON_adiciona_item(t, "s", VJSON_cria_String(nullptr));
  // A string without text becomes "", but a number without text becomes null, since nothing at all
  // after the colon would not be JSON.
  EXPECT_EQ(printed(t, 0), "{\"a\":\"\",\"\":5,\"n\":null,\"s\":\"\"}");
  EXPECT_EQ(printed(t, 1), "{\n\t \"a\": \"\"\n\t,\"\": 5\n\t,\"n\": null\n\t,\"s\": \"\"\n\t}");
  VJSON_destroi(t);
}

TEST(JsonPrint, BytesOutsideAsciiPrintOneEscapeEach) {
  VJSON* a = VJSON_cria_um(VJSON_ARRAY);
  VJSON_adiciona_a_array(a, VJSON_cria_String("caf\xe9 \x01\x1f\x7f\xff"));
  VJSON_adiciona_a_array(a, VJSON_cria_String("\xe2\x82\xac"));  // the euro sign in UTF-8
  // The slash is escaped too, though JSON does not require it.
  VJSON_adiciona_a_array(a, VJSON_cria_String("\"\\/\b\f\n\r\t"));
  EXPECT_EQ(printed(a),
            "[\"caf\\u00E9 \\u0001\\u001F\x7f\\u00FF\",\"\\u00E2\\u0082\\u00AC\","
            "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]");
  VJSON_destroi(a);
}

TEST(JsonPrint, IntegersAndNumberTexts) {
  VJSON* a = VJSON_cria_um(VJSON_ARRAY);
  VJSON_adiciona_a_array(a, VJSON_cria_inteiro(0));
  // The magnitude 2147483648 does not fit in an int32_t, so negating the value in 32 bits would
  // overflow.
  VJSON_adiciona_a_array(a, VJSON_cria_inteiro(INT32_MIN));
  VJSON_adiciona_a_array(a, VJSON_cria_inteiro(INT32_MAX));
  VJSON_adiciona_a_array(a, VJSON_cria_int_lendo_string("-123456789012345678901234567890"));
  // The text is kept as given; going through a double would lose the trailing zero.
  VJSON_adiciona_a_array(a, VJSON_cria_FloatComoString("2.50"));
  const unsigned char q[4] = {0x39, 0x30, 0, 0};  // 12345
  // The bytes are little-endian: 0x3039 is 12345, and the last argument puts two digits after the
  // point, giving 123.45.
  VJSON_adiciona_a_array(a, VJSON_cria_binfixo(q, 4, 2));
  EXPECT_EQ(printed(a), "[0,-2147483648,2147483647,-123456789012345678901234567890,2.50,123.45]");
  VJSON_destroi(a);
}

TEST(JsonPrint, ReservesBeforeAndAfter) {
  VJSON* t = VJSON_parse_string("{\"a\":1}");
  ASSERT_NE(t, nullptr);
  char* s = VJSON_print_com_reserva(t, 0, 4, 8);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "    {\"a\":1}");
  // The bytes after the text are the caller's: zeroed, and writable (ASan).
  const std::size_t len = std::strlen(s);
  // Counting starts at 1 because s[len] is the text's own terminator; the reserve begins right
  // after it.
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(s[len + i], '\0');
  std::memset(s + len + 1, 'x', 8);
  VJSON_free(s);
  // Negative counts are none.
  s = VJSON_print_com_reserva(t, 0, -3, -100);
  EXPECT_STREQ(s, "{\"a\":1}");
  VJSON_free(s);
  VJSON_destroi(t);
  // An empty root and a scalar root get the room they were asked for too.
  VJSON* e = VJSON_cria_um(VJSON_ARRAY);
  s = VJSON_print_com_reserva(e, 1, 2, 4);
  EXPECT_STREQ(s, "  []");
  // "  []" takes four characters and s[4] ends it, so the four reserved bytes are s[5] to s[8].
  std::memset(s + 5, 'y', 4);
  VJSON_free(s);
  VJSON_destroi(e);
  VJSON* n = VJSON_cria_inteiro(7);
  s = VJSON_print_com_reserva(n, 0, 1, 0);
  EXPECT_STREQ(s, " 7");
  VJSON_free(s);
  VJSON_destroi(n);
}

TEST(JsonPrint, UnknownTypesAndNullGiveNull) {
  EXPECT_EQ(VJSON_print(nullptr, 0), nullptr);
  VJSON* a = VJSON_cria_um(VJSON_ARRAY);
  VJSON_adiciona_a_array(a, VJSON_cria_String("ok"));
  VJSON_adiciona_a_array(a, VJSON_cria_um(11));
  // One item of an unknown type makes the whole print fail; the valid string before it does not
  // come back as partial text.
  EXPECT_EQ(VJSON_print(a, 0), nullptr);
  EXPECT_EQ(VJSON_print(a, 1), nullptr);
  DYNSTR* d = nullptr;
  EXPECT_EQ(VJSON_DYNSTR_editou(a, 0, &d), 0);
  EXPECT_EQ(d, nullptr);
  VJSON_destroi(a);
}

TEST(JsonPrint, IntoADynamicString) {
  VJSON* t = VJSON_parse_string("[1,{\"b\":\"c\"}]");
  DYNSTR* d = nullptr;
  ASSERT_EQ(VJSON_DYNSTR_editou(t, 0, &d), 1);
  EXPECT_STREQ(DYNSTR_vs_str(d), "[1,{\"b\":\"c\"}]");
  DYNSTR_destroi(d);
  // Without a place to store the result the call reports 0.
  EXPECT_EQ(VJSON_DYNSTR_editou(t, 0, nullptr), 0);
  VJSON_destroi(t);
}

TEST(JsonPrint, FailedAllocationsGiveNullAndLeakNothing) {
  VJSON* t = VJSON_parse_string("{\"a\":[1,2.5,\"x\"],\"b\":{\"c\":null}}");
  ASSERT_NE(t, nullptr);
  {
    vorn::plat::testing::FailAllocation fail(1);
    EXPECT_EQ(VJSON_print(t, 1), nullptr);
    DYNSTR* d = nullptr;
    // The print above used up the armed failure, so it is armed again for the dynamic string.
    vorn::plat::testing::fail_allocation(1);
    EXPECT_EQ(VJSON_DYNSTR_editou(t, 0, &d), 0);
  }
  // One allocation per text.
  vorn::plat::testing::fail_allocation(0);
  char* s = VJSON_print(t, 0);
  EXPECT_EQ(vorn::plat::testing::allocation_count(), 1);
  VJSON_free(s);
  VJSON_destroi(t);
}

TEST(JsonPrint, NumbersIgnoreTheHostLocale) {
  // setlocale changes the whole process, so the comma locale is set in a process of its own and
  // cannot reach other tests.
  vorn::testing::in_fresh_process([] {
    // A host may set a comma locale itself; the library never does.
    ASSERT_NE(std::setlocale(LC_ALL, "pt_BR.UTF-8"), nullptr);
    char probe[16];
    // Without this probe, a locale that kept the point would let the checks below pass without
    // testing anything.
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    EXPECT_STREQ(probe, "0,5");  // the locale really is in force
    EXPECT_EQ(double_text(0.5), "0.500000");
    EXPECT_EQ(double_text(2e10), "2.000000e+10");
    EXPECT_EQ(double_text(-1234.5), "-1234.500000");
  });
}

}  // namespace
