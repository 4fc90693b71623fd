// The tree calls: creators, edits and ownership, readers, typed reads and
// typed adds. Every case runs under LeakSanitizer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vorn/jsonparse.h"
#include "vorn/plat/testing.hpp"

namespace {

// The printed text belongs to the caller, so it is copied into the result before VJSON_free
// releases it. A null print becomes "<null>", because a std::string must not be built from a null
// pointer, and the comparison then fails with readable text.
std::string tree_printed(const VJSON* t) {
  char* s = VJSON_print(t, 0);
  std::string r = s ? s : "<null>";
  VJSON_free(s);
  return r;
}

// The BINQ18 magnitude as digits.
std::string digits(VJSON* n) {
  // An 18-byte magnitude is below 2^144, which has 44 decimal digits, so 64 bytes hold it with its
  // NUL.
  char buf[64];
  // The sign is not part of the magnitude: a node made from -3 gives "3" here, and its type code
  // carries the minus.
  return BINQ18_btoa(buf, VJSON_conteudo_pbinq18(n)->b);
}

// The nodes are built while the case table is initialised, and the loop that checks each one also
// destroys it.
TEST(JsonTree, Creators) {
  // The type codes follow from the rows: 0 false, 1 true, 2 null, 3 string, 6 integer from zero
  // up, 7 negative integer, 8 double, 9 decimal kept as text, 10 binary with decimal places.
  struct Case {
    VJSON* node;
    int type;
    const char* text;
  };
  const unsigned char max8[8] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  // Number bytes run from the lowest up, so 0x34, 0x12 is 0x1234, or 4660.
  const unsigned char two[2] = {0x34, 0x12};
  // The 42-digit value needs the full 18 bytes: 16 bytes end near 3.4 x 10^38.
  unsigned char q18[18] = {};
  BINQ18_atob(q18, "123456789012345678901234567890123456789012");
  BINQ12 q12{};
  BINQ12_atob(q12.b, "1234567890123456789012345678");
  // Decimal places only move the point: 4660 with 3 places prints 4.660, and the single byte 0x34
  // (52) with 5 places is padded to 0.00052. Size 40 gives the same number as size 18 in
  // VJSON_cria_binario, while VJSON_cria_binfixo refuses 19 below. Leading zeros in "-0012" are
  // dropped and the sign moves into type 7.
  const Case cases[] = {
      {VJSON_cria_um(VJSON_NULL), 2, "null"},
      {VJSON_cria_um(VJSON_TRUE), 1, "true"},
      {VJSON_cria_um(VJSON_FALSE), 0, "false"},
      {VJSON_cria_String("abc"), 3, "\"abc\""},
      {VJSON_cria_FloatComoString("1.25"), 9, "1.25"},
      {VJSON_cria_NumeroDoub(0.125), 8, "0.125000"},
      {VJSON_cria_inteiro(-42), 7, "-42"},
      {VJSON_cria_inteiro(42), 6, "42"},
      {VJSON_cria_binario(two, 2), 6, "4660"},
      // 2^64 - 1 is above the low limb: the value is split into two limbs.
      {VJSON_cria_binario(max8, 8), 6, "18446744073709551615"},
      {VJSON_cria_binario(q12.b, 12), 6, "1234567890123456789012345678"},
      {VJSON_cria_binario(q18, 18), 6, "123456789012345678901234567890123456789012"},
      {VJSON_cria_binario(q18, 40), 6, "123456789012345678901234567890123456789012"},
      {VJSON_cria_binario(nullptr, 0), 6, "0"},
      {VJSON_cria_binfixo(two, 2, 0), 6, "4660"},
      {VJSON_cria_binfixo(two, 2, 3), 10, "4.660"},
      {VJSON_cria_binfixo(max8, 8, 2), 10, "184467440737095516.15"},
      {VJSON_cria_binfixo(two, 1, 5), 10, "0.00052"},
      {VJSON_cria_binfixo(q12.b, 12, 30), 10, "0.001234567890123456789012345678"},
      {VJSON_cria_binfixo(q18, 18, 45), 10, "0.000123456789012345678901234567890123456789012"},
      {VJSON_cria_int_lendo_string("-0012"), 7, "-12"},
      {VJSON_cria_int_lendo_string("987"), 6, "987"},
      {VJSON_cria_int_lendo_string(nullptr), 6, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A null node ends the test here, before its type and text are read.
    ASSERT_NE(c.node, nullptr);
    EXPECT_EQ(VJSON_tipo(c.node), c.type);
    EXPECT_EQ(tree_printed(c.node), c.text);
    VJSON_destroi(c.node);
  }
  // Sizes with no writer, and bad bytes.
  EXPECT_EQ(VJSON_cria_binfixo(q18, 19, 2), nullptr);
  // Size 0 is refused for a number with places, although VJSON_cria_binario takes a null pointer
  // with size 0 as the number 0.
  EXPECT_EQ(VJSON_cria_binfixo(q18, 0, 2), nullptr);
  EXPECT_EQ(VJSON_cria_binfixo(nullptr, 4, 2), nullptr);
  EXPECT_EQ(VJSON_cria_binario(nullptr, 4), nullptr);
  // A negative size is refused even though the pointer is good.
  EXPECT_EQ(VJSON_cria_binario(q18, -1), nullptr);
}

TEST(JsonTree, TheSixteenByteViewIsTheSameNumber) {
  VJSON* n = VJSON_cria_int_lendo_string("12345678901234567890123456789012345678");
  // The value has 38 digits, about 1.2 x 10^37, so it fits 16 bytes and the top two of the 18 are
  // zero.
  BINQ16* q16 = VJSON_conteudo_pbinq16(n);
  ASSERT_NE(q16, nullptr);
  char buf[64];
  EXPECT_STREQ(BINQ16_btoa(buf, q16->b), "12345678901234567890123456789012345678");
  // Both readers return the same address. That works because the low bytes come first: the first
  // 16 bytes alone already spell the whole number.
  EXPECT_EQ(static_cast<void*>(q16), static_cast<void*>(VJSON_conteudo_pbinq18(n)));
  VJSON_destroi(n);
}

TEST(JsonTree, CreationFailsCleanlyWithoutMemory) {
  // The argument says which allocation from now on fails, counted from 1. Later calls to
  // fail_allocation arm a new count for the next creator.
  vorn::plat::testing::FailAllocation fail(1);
  EXPECT_EQ(VJSON_cria_um(VJSON_ARRAY), nullptr);
  vorn::plat::testing::fail_allocation(2);  // the node, then its text
  EXPECT_EQ(VJSON_cria_String("abc"), nullptr);
  vorn::plat::testing::fail_allocation(1);
  EXPECT_EQ(JSONPARSE_cria(), nullptr);
  vorn::plat::testing::fail_allocation(2);  // the token buffer
  EXPECT_EQ(JSONPARSE_cria(), nullptr);
  VJSON* src = VJSON_parse_string("{\"a\":[1,\"x\"],\"b\":{}}");
  // A full copy takes eight allocations: five nodes (the object, the array, 1, "x" and the empty
  // object), two names and one text. Failing each in turn must give null, and LeakSanitizer shows
  // whether the pieces made before the failure were freed.
  for (int nth = 1; nth <= 8; ++nth) {
    SCOPED_TRACE(nth);
    vorn::plat::testing::fail_allocation(nth);
    EXPECT_EQ(VJSON_cria_copia(src), nullptr);
  }
  vorn::plat::testing::fail_allocation(0);
  VJSON_destroi(src);
  // The parser reports a node it could not make instead of dropping it.
  for (int nth = 2; nth <= 6; ++nth) {
    SCOPED_TRACE(nth);
    // Both outputs start at -1, so an error code that was not written cannot pass for 10.
    int32_t offset = -1, error = -1;
    vorn::plat::testing::fail_allocation(nth);
    EXPECT_EQ(VJSON_parse_str_erro("{\"k\":[1,\"s\"]}", &offset, &error), nullptr);
    // Error 10 is the parser's answer to a failed allocation, whichever of these allocations
    // fails.
    EXPECT_EQ(error, 10);
  }
}

TEST(JsonTree, EditsAndOwnership) {
  VJSON* o = VJSON_cria_um(VJSON_OBJECT);
  // An add that answers 1 hands the node to the object, so the test does not free it again.
  EXPECT_EQ(VJSON_adiciona_item(o, "a", VJSON_cria_inteiro(1)), 1);
  EXPECT_EQ(VJSON_adiciona_item(o, "b", VJSON_cria_inteiro(2)), 1);
  EXPECT_EQ(VJSON_adiciona_item(o, "c", VJSON_cria_inteiro(3)), 1);
  EXPECT_EQ(VJSON_adiciona_item(o, "a", VJSON_cria_inteiro(4)), 1);  // duplicates are kept
  EXPECT_EQ(tree_printed(o), "{\"a\":1,\"b\":2,\"c\":3,\"a\":4}");
  // A null item is refused, with or without a container to put it in.
  EXPECT_EQ(VJSON_adiciona_item(o, "x", nullptr), 0);
  EXPECT_EQ(VJSON_adiciona_item(nullptr, "x", nullptr), 0);

  // A named item moved elsewhere takes the new name.
  VJSON* b = VJSON_destaca_item_de_objeto(o, "B");
  // The item was added as "b" and is found as "B": names are matched without regard to case.
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(tree_printed(o), "{\"a\":1,\"c\":3,\"a\":4}");
  // Detaching gave the node back to the test, and this add hands it over again. It goes to the end
  // under its new name "z".
  EXPECT_EQ(VJSON_adiciona_item(o, "z", b), 1);
  EXPECT_EQ(tree_printed(o), "{\"a\":1,\"c\":3,\"a\":4,\"z\":2}");

  // Update by name replaces the first match only.
  EXPECT_EQ(VJSON_atualiza_item_em_objeto(o, "A", VJSON_cria_String("s")), 1);
  EXPECT_EQ(tree_printed(o), "{\"A\":\"s\",\"c\":3,\"a\":4,\"z\":2}");
  // A missing name: nothing changes and the item stays the caller's.
  VJSON* mine = VJSON_cria_inteiro(9);
  EXPECT_EQ(VJSON_atualiza_item_em_objeto(o, "nope", mine), 0);
  // The index calls work on an object too. It has four children, so 4 is the first index past the
  // end.
  EXPECT_EQ(VJSON_atualiza_item_em_array(o, 4, mine), 0);
  EXPECT_EQ(VJSON_atualiza_item_em_array(o, -1, mine), 0);
  // All three refused updates left the node with the test, which has to free it here.
  VJSON_destroi(mine);

  VJSON_remove_item_de_objeto(o, "c");
  // Removing a name that is not there is allowed and changes nothing.
  VJSON_remove_item_de_objeto(o, "missing");
  EXPECT_EQ(tree_printed(o), "{\"A\":\"s\",\"a\":4,\"z\":2}");
  VJSON_destroi(o);
}

TEST(JsonTree, ArrayEditsAtEveryPlace) {
  VJSON* a = VJSON_parse_string("[0,1,2,3,4]");
  ASSERT_NE(a, nullptr);
  // Replace the first, a middle and the last child, then keep appending.
  EXPECT_EQ(VJSON_atualiza_item_em_array(a, 0, VJSON_cria_String("f")), 1);
  EXPECT_EQ(VJSON_atualiza_item_em_array(a, 2, VJSON_cria_String("m")), 1);
  EXPECT_EQ(VJSON_atualiza_item_em_array(a, 4, VJSON_cria_String("l")), 1);
  // Appending right after the last child was replaced shows that the new child follows the
  // replacement and not the freed node.
  EXPECT_EQ(VJSON_adiciona_a_array(a, VJSON_cria_inteiro(5)), 1);
  EXPECT_EQ(tree_printed(a), "[\"f\",1,\"m\",3,\"l\",5]");
  // Detach the first, the last and a middle child.
  VJSON* first = VJSON_destaca_item_de_array(a, 0);
  // Indexes close up after each detach. Without "f" the array is [1,"m",3,"l",5], so 4 is the 5;
  // after that, index 1 is "m".
  VJSON* last = VJSON_destaca_item_de_array(a, 4);
  VJSON* middle = VJSON_destaca_item_de_array(a, 1);
  EXPECT_EQ(tree_printed(first), "\"f\"");
  EXPECT_EQ(tree_printed(last), "5");
  EXPECT_EQ(tree_printed(middle), "\"m\"");
  // Three children are left, so index 3 is just past the end.
  EXPECT_EQ(VJSON_destaca_item_de_array(a, 3), nullptr);
  EXPECT_EQ(VJSON_destaca_item_de_array(a, -1), nullptr);
  EXPECT_EQ(tree_printed(a), "[1,3,\"l\"]");
  // The last child was detached earlier, so this append must attach behind the new last child,
  // "l".
  EXPECT_EQ(VJSON_adiciona_a_array(a, last), 1);
  EXPECT_EQ(tree_printed(a), "[1,3,\"l\",5]");
  VJSON_remove_item_de_array(a, 0);
  // The first removal left [3,"l",5], so index 2 is now the 5.
  VJSON_remove_item_de_array(a, 2);
  EXPECT_EQ(tree_printed(a), "[3,\"l\"]");
  VJSON_remove_item_de_array(a, 0);
  VJSON_remove_item_de_array(a, 0);
  EXPECT_EQ(tree_printed(a), "[]");
  EXPECT_EQ(VJSON_quantos_filhos(a), 0);
  // An array emptied by removals must accept a first child again.
  EXPECT_EQ(VJSON_adiciona_a_array(a, first), 1);
  // Replacing the only child frees "f" and makes "m" both first and last, which the following
  // append depends on.
  EXPECT_EQ(VJSON_atualiza_item_em_array(a, 0, middle), 1);  // the only child
  EXPECT_EQ(VJSON_adiciona_a_array(a, VJSON_cria_um(VJSON_NULL)), 1);
  EXPECT_EQ(tree_printed(a), "[\"m\",null]");
  VJSON_destroi(a);
}

TEST(JsonTree, DestroyFreesFollowingSiblingsAndCopiesAreDeep) {
  VJSON* t = VJSON_parse_string("{\"a\":[1,{\"b\":\"c\"}],\"d\":\"e\"}");
  VJSON* copy = VJSON_cria_copia(VJSON_pega_item_de_objeto(t, "a"));
  // The copy keeps the item's name but not its siblings.
  VJSON* holder = VJSON_cria_um(VJSON_OBJECT);
  // This add gives no name, so the "a" printed below can only come from the copy itself.
  VJSON_adiciona_a_array(holder, copy);
  EXPECT_EQ(tree_printed(holder), "{\"a\":[1,{\"b\":\"c\"}]}");
  VJSON_destroi(t);  // the copy shares nothing with the original
  // Printing again after the original is gone would read freed memory if any name, text or child
  // were shared.
  EXPECT_EQ(tree_printed(holder), "{\"a\":[1,{\"b\":\"c\"}]}");
  VJSON_destroi(holder);
  // A detached item comes without its siblings, which stay in the tree.
  VJSON* arr = VJSON_parse_string("[\"x\",\"y\",\"z\"]");
  VJSON* x = VJSON_destaca_item_de_array(arr, 1);
  // Destroying a node also frees the siblings linked after it, so the detach must have cut the
  // link to "z"; otherwise "z" would vanish from the array.
  VJSON_destroi(x);
  EXPECT_EQ(tree_printed(arr), "[\"x\",\"z\"]");
  VJSON_destroi(arr);
  // Unknown types are not copied.
  VJSON* odd = VJSON_cria_um(VJSON_ARRAY);
  // A node can be made with a type code the library does not know. One such child makes the copy
  // of the whole array fail.
  VJSON_adiciona_a_array(odd, VJSON_cria_um(42));
  EXPECT_EQ(VJSON_cria_copia(odd), nullptr);
  VJSON_destroi(odd);
  EXPECT_EQ(VJSON_cria_copia(nullptr), nullptr);
}

TEST(JsonTree, Readers) {
  VJSON* t = VJSON_parse_string("{\"Total\":1.5,\"s\":\"x\",\"i\":-3,\"arr\":[true]}");
  ASSERT_NE(t, nullptr);
  // Two null answers would also compare equal; the next line proves that the item was really
  // found.
  EXPECT_EQ(VJSON_pega_item_de_objeto(t, "total"), VJSON_pega_item_de_objeto(t, "TOTAL"));
  EXPECT_STREQ(VJSON_conteudo_pstring(VJSON_pega_item_de_objeto(t, "total")), "1.5");
  // The whole name has to match: a leading part such as "tota" finds nothing.
  EXPECT_EQ(VJSON_pega_item_de_objeto(t, "tota"), nullptr);
  EXPECT_EQ(VJSON_pega_item_de_objeto(t, nullptr), nullptr);
  VJSON* i = VJSON_pega_item_de_objeto(t, "i");
  EXPECT_EQ(digits(i), "3");
  // Each content reader answers null for a node of another type, so an integer has neither text
  // nor double.
  EXPECT_EQ(VJSON_conteudo_pstring(i), nullptr);
  EXPECT_EQ(VJSON_conteudo_pdouble(i), nullptr);
  EXPECT_EQ(VJSON_conteudo_pbinq18(VJSON_pega_item_de_objeto(t, "s")), nullptr);
  EXPECT_EQ(VJSON_quantos_filhos(t), 4);
  EXPECT_EQ(VJSON_quantos_filhos(VJSON_pega_item_de_objeto(t, "arr")), 1);
  EXPECT_EQ(VJSON_quantos_filhos(nullptr), 0);
  // A null node has type -1, which cannot be mistaken for 0, the type of false.
  EXPECT_EQ(VJSON_tipo(nullptr), -1);
  // A parsed 1.5 is kept as text, as seen above, so a double node has to be made by its creator.
  VJSON* d = VJSON_cria_NumeroDoub(2.25);
  ASSERT_NE(VJSON_conteudo_pdouble(d), nullptr);
  EXPECT_EQ(*VJSON_conteudo_pdouble(d), 2.25);
  VJSON_destroi(d);
  VJSON_destroi(t);
  // Letters are folded as ASCII only: Latin-1 letters keep their case.
  VJSON* o = VJSON_parse_string("{\"\\u00c9\":1}");
  // The escape is stored as the Latin-1 byte 0xC9. Its small letter 0xE9 differs by 0x20, just as
  // ASCII letters do, so folding that ignored the ASCII range would match it.
  EXPECT_EQ(VJSON_pega_item_de_objeto(o, "\xe9"), nullptr);
  EXPECT_NE(VJSON_pega_item_de_objeto(o, "\xc9"), nullptr);
  VJSON_destroi(o);
}

// The typed reads share this document. "d2" has extra characters after its date, "short" is too
// short for one, and "bad64" is "b64" without its padding.
const char* const kTypedDoc =
    "{\"f\":false,\"t\":true,\"n\":null,\"s\":\"12.345\",\"neg\":-1234,\"pos\":987,"
    "\"fl\":2.50,\"arr\":[1],\"d1\":\"25/12/2023\",\"d2\":\"25122023xx\",\"d3\":\"2023-12-25\","
    "\"short\":\"1/1/23\",\"b64\":\"aGVsbG8=\",\"bad64\":\"aGVsbG8\"}";

TEST(JsonTree, TypedReadsOfStrings) {
  VJSON* t = VJSON_parse_string(kTypedDoc);
  ASSERT_NE(t, nullptr);
  struct Case {
    const char* name;
    int answer;
    const char* text;
  };
  // Booleans read as "0" and "1" and integers as their digits. A decimal number, null, an array
  // and a missing name answer 0 and leave the buffer empty.
  const Case cases[] = {
      {"f", 1, "0"}, {"t", 1, "1"}, {"s", 1, "12.345"}, {"neg", 1, "-1234"}, {"pos", 1, "987"},
      {"fl", 0, ""}, {"n", 0, ""},  {"arr", 0, ""},     {"missing", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char buf[32] = "";
    EXPECT_EQ(VJSON_extraiu_string(t, c.name, buf, sizeof buf), c.answer);
    EXPECT_STREQ(buf, c.text);
  }
  // The text is cut to the buffer.
  char small[4] = "zzz";
  // A 4-byte buffer keeps three characters and the NUL, so "12.345" becomes "12." and the call
  // still answers 1.
  EXPECT_EQ(VJSON_extraiu_string(t, "s", small, sizeof small), 1);
  EXPECT_STREQ(small, "12.");
  // With size 0 there is no room even for the NUL, so the call fails.
  EXPECT_EQ(VJSON_extraiu_string(t, "s", small, 0), 0);
  VJSON_destroi(t);
}

TEST(JsonTree, TypedReadsOfNumbers) {
  VJSON* t = VJSON_parse_string(kTypedDoc);
  ASSERT_NE(t, nullptr);
  // The two flags differ for "neg" alone: -1234 is a valid money value but not a valid percentage.
  struct Case {
    const char* name;
    int money;  // VJSON_extraiu_moneyval and _moneyval4
    int porc;   // VJSON_extraiu_porc2 and _porc4
    const char* as_money;
  };
  const Case cases[] = {
      {"s", 1, 1, "12.345"}, {"fl", 1, 1, "2.50"},   {"neg", 1, 0, "-1234"},
      {"pos", 1, 1, "987"},  {"f", 0, 0, nullptr},   {"t", 0, 0, nullptr},
      {"n", 0, 0, nullptr},  {"arr", 0, 0, nullptr}, {"nope", 0, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MONEYVAL m{}, want{};
    MONEYVAL4 m4{}, want4{};
    EXPECT_EQ(VJSON_extraiu_moneyval(t, c.name, &m), c.money);
    EXPECT_EQ(VJSON_extraiu_moneyval4(t, c.name, &m4), c.money);
    if (c.as_money) {
      // The expected bytes come from the library's own text conversion, so the reader must store
      // just what that conversion gives for the same digits.
      MONEYVAL_atov(&want, c.as_money);
      MONEYVAL4_atov(&want4, c.as_money);
      EXPECT_EQ(std::memcmp(&m, &want, sizeof m), 0);
      EXPECT_EQ(std::memcmp(&m4, &want4, sizeof m4), 0);
    }
    unsigned char p2[2] = {}, p4[4] = {}, w2[2] = {}, w4[4] = {};
    EXPECT_EQ(VJSON_extraiu_porc2(t, c.name, p2), c.porc);
    EXPECT_EQ(VJSON_extraiu_porc4(t, c.name, p4), c.porc);
    if (c.porc) {
      _ato2fixo(w2, c.as_money, 2);
      _ato4fixo(w4, c.as_money, 4);
      EXPECT_EQ(std::memcmp(p2, w2, 2), 0);
      EXPECT_EQ(std::memcmp(p4, w4, 4), 0);
    }
  }
  // 2.50 as a percentage with 2 decimals is 250.
  unsigned char p2[2] = {};
  ASSERT_EQ(VJSON_extraiu_porc2(t, "fl", p2), 1);
  // The two bytes are joined low byte first: 0xFA, 0x00 is 250.
  EXPECT_EQ(p2[0] | (p2[1] << 8), 250);
  VJSON_destroi(t);
}

TEST(JsonTree, TypedReadsOfDatesAndBase64) {
  VJSON* t = VJSON_parse_string(kTypedDoc);
  ASSERT_NE(t, nullptr);
  DATAC want{}, got{};
  DATAC_monta(&want, 25, 12, 2023);
  struct Case {
    // Each row names its reader, because the layout is chosen by the function and not detected
    // from the text.
    int (*read)(const VJSON*, const char*, DATAC*);
    const char* name;
    int answer;
  };
  // "25122023xx" passes since characters after the eighth are ignored; "1/1/23" fails since it is
  // too short.
  const Case cases[] = {
      {VJSON_extraiu_data_DD_MM_AAAA, "d1", 1}, {VJSON_extraiu_data_DDMMAAAA, "d2", 1},
      {VJSON_extraiu_data_AAAA_MM_DD, "d3", 1}, {VJSON_extraiu_data_DD_MM_AAAA, "short", 0},
      {VJSON_extraiu_data_DDMMAAAA, "pos", 0},  {VJSON_extraiu_data_AAAA_MM_DD, "fl", 0},
      {VJSON_extraiu_data_DD_MM_AAAA, "no", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the result stops a date left by an earlier row from passing for this one.
    std::memset(&got, 0, sizeof got);
    EXPECT_EQ(c.read(t, c.name, &got), c.answer);
    if (c.answer) {
      EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
    }
  }
  unsigned char bytes[16] = {};
  int32_t count = -1;
  EXPECT_EQ(VJSON_extraiu_base64_de_objeto(t, "b64", bytes, sizeof bytes, &count), 1);
  // Eight Base64 characters with one "=" carry five bytes.
  EXPECT_EQ(count, 5);
  EXPECT_EQ(std::memcmp(bytes, "hello", 5), 0);
  EXPECT_EQ(VJSON_extraiu_base64_de_objeto(t, "bad64", bytes, sizeof bytes, &count), 0);
  EXPECT_EQ(VJSON_extraiu_base64_de_objeto(t, "fl", bytes, sizeof bytes, &count), 0);
  EXPECT_EQ(VJSON_extraiu_base64_de_objeto(t, "b64", bytes, 2, &count), 0);  // buffer full
  VJSON_destroi(t);
}

TEST(JsonTree, TypedAdds) {
  VJSON* o = VJSON_cria_um(VJSON_OBJECT);
  DATAC d{};
  DATAC_monta(&d, 5, 3, 2024);
  // The zero byte at the front shows that the length given is used, and not the end of a C string.
  const unsigned char raw[] = {0x00, 0xff, 0x10, 'h', 'i'};
  EXPECT_EQ(VJSON_adiciona_item_base64(o, "b", raw, sizeof raw), 1);
  // Zero bytes are valid input and add an empty text.
  EXPECT_EQ(VJSON_adiciona_item_base64(o, "empty", raw, 0), 1);
  EXPECT_EQ(VJSON_monta_data_editada(o, "e", &d), 1);
  EXPECT_EQ(VJSON_monta_data_DDMMAAAA(o, "x", &d), 1);
  EXPECT_EQ(VJSON_monta_data_AAAAMMDD(o, "y", &d), 1);
  // The slashes of the edited date are printed as \/ by the printer. The other two dates have
  // hyphens and differ in their order.
  EXPECT_EQ(tree_printed(o),
            "{\"b\":\"AP8QaGk=\",\"empty\":\"\",\"e\":\"05\\/03\\/2024\",\"x\":\"05-03-2024\","
            "\"y\":\"2024-03-05\"}");
  // Bad arguments and failed memory add nothing.
  EXPECT_EQ(VJSON_adiciona_item_base64(o, "b", raw, -1), 0);
  EXPECT_EQ(VJSON_adiciona_item_base64(o, nullptr, raw, 1), 0);
  EXPECT_EQ(VJSON_monta_data_editada(o, "e", nullptr), 0);
  for (int nth = 1; nth <= 4; ++nth) {
    vorn::plat::testing::FailAllocation fail(nth);
    // Whichever of the first four allocations fails, the add answers 0. The count of five after
    // the loop shows that no half-made item was attached.
    EXPECT_EQ(VJSON_adiciona_item_base64(o, "z", raw, sizeof raw), 0);
  }
  EXPECT_EQ(VJSON_quantos_filhos(o), 5);
  // The read side gets the bytes back.
  unsigned char back[8] = {};
  int32_t n = 0;
  EXPECT_EQ(VJSON_extraiu_base64_de_objeto(o, "b", back, sizeof back, &n), 1);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(std::memcmp(back, raw, 5), 0);
  VJSON_destroi(o);
}

}  // namespace
