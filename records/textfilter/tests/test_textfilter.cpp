// textfilter: fields, conditions and filters on tables of cases; line ends
// and the reference line; the capacity bound checked under ASan with buffers
// of exactly the allowed size.
#include "vorn/textfilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "vorn/plat/testing.hpp"
#include "vorn/testing/support.hpp"

namespace {

using vorn::plat::testing::FailAllocation;

// A filter that frees its texts when the case ends.
struct Filter {
  TEXTFILTER4 f{};
  // Initialising here gives the destructor a valid record even when the case stores nothing. It
  // also means a case may parse straight into f, since the parser reinitialises without freeing
  // and f holds no texts yet.
  Filter() { TEXTFILTER4_cria_simples(&f); }
  ~Filter() { TEXTFILTER4_destroi(&f); }
  // A copy would hold the same texto pointers, and both destructors would release them.
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;
};

// The same ownership rule as Filter, for a single field: created empty, freed at the end of the
// scope, not copyable.
struct Field {
  TEXTFILTERCPO f{};
  Field() { TEXTFILTERCPO_cria(&f); }
  // Delegates first because the store releases whatever texto holds, so the record must be
  // initialised by then. Length 0 takes the whole text, and the result is not checked: a null or
  // empty text or a negative column gives an empty field.
  Field(int32_t pos, const char* text) : Field() { TEXTFILTERCPO_armazena(&f, pos, text, 0); }
  ~Field() { TEXTFILTERCPO_destroi(&f); }
  Field(const Field&) = delete;
  Field& operator=(const Field&) = delete;
};

// A condition with its own text, freed at the end of the scope. The operator table below also
// builds it with types outside the defined range.
struct Cond {
  TEXTFILTERCOND c{};
  Cond() { TEXTFILTERCOND_cria(&c); }
  // The type is passed on unchecked and kept in tipo as it is, which lets a case try values such
  // as 8 or 0xFF.
  Cond(uint32_t type, int32_t pos, const char* text) : Cond() {
    TEXTFILTERCOND_armazena(&c, type, pos, text, 0);
  }
  ~Cond() { TEXTFILTERCOND_destroi(&c); }
  Cond(const Cond&) = delete;
  Cond& operator=(const Cond&) = delete;
};

// Applies a definition the way a caller filters a file: the line under
// test and the reference are the original line, the change goes to a copy.
struct Applied {
  // What the parser returned, 1 or 0; result below is what the filter returned when run, and line
  // is the buffer up to its first NUL.
  int parsed;
  int result;
  std::string line;
};

// Runs parse, copy and process in one go. The buffer has exactly capacity + 1 bytes, the size the
// library asks for, so a write beyond it is one ASan can see.
Applied apply(const char* definition, const std::string& line, const std::string& reference,
              int32_t capacity = 64) {
  Filter flt;
  // The filter is run even when parsing fails. A refused definition leaves the first condition at
  // TEXTFILTER_NUNCA, so the result must be 0 and the line unchanged, and the failing cases check
  // just that.
  Applied a{TEXTFILTER4_pegou_definicao(&flt.f, definition), 0, {}};
  std::vector<char> buf(static_cast<std::size_t>(capacity) + 1, '\0');
  std::memcpy(buf.data(), line.c_str(), std::min(line.size() + 1, buf.size()));
  // Conditions read the untouched line while the changes go to buf, so no replacement can
  // influence a test.
  a.result = TEXTFILTER4_processa(&flt.f, buf.data(), line.c_str(), capacity, reference.c_str());
  a.line = buf.data();
  return a;
}

}  // namespace

class TextfilterLayout : public vorn::testing::TempWorkDir {};

// The sizes follow from the members with 8-byte pointers: a field is 4 + 4 + 8 = 16, a condition 4
// + 4 padding + 16 = 24, a filter 2 * 24 + 4 * 16 = 112. The offsets are checked as well, because
// swapping members could move them without changing a size.
TEST_F(TextfilterLayout, RecordsHaveThisAbisSizes) {
  EXPECT_EQ(sizeof(TEXTFILTERCPO), 16u);
  EXPECT_EQ(sizeof(TEXTFILTERCOND), 24u);
  EXPECT_EQ(sizeof(TEXTFILTER4), 112u);
  EXPECT_EQ(offsetof(TEXTFILTERCPO, texto), 8u);
  // The pointer inside campo needs 8-byte alignment, so 4 bytes of padding follow tipo.
  EXPECT_EQ(offsetof(TEXTFILTERCOND, campo), 8u);
  // The replacements start after the two conditions, 2 * 24 = 48.
  EXPECT_EQ(offsetof(TEXTFILTER4, alteracao), 48u);
}

// ---------------------------------------------------------------------------
// Whole definitions applied to lines.

struct EdgeCase {
  // Becomes the last part of the test's name, so it must be unique in the suite and made of
  // letters, digits and underscores.
  const char* name;
  const char* definition;
  std::string line;
  std::string reference;  // empty: the line itself
  int32_t capacity;
  // The two results are separate: a definition can parse (1) and still give 0 because a condition
  // fails on the line.
  int parsed;
  int result;
  std::string want;
  // GoogleTest finds this by argument-dependent lookup and prints the name; without it a failing
  // case would be shown as raw bytes.
  friend void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }
};

class TextfilterEdge : public vorn::testing::TempWorkDir,
                       public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(TextfilterEdge, AppliesTheDefinition) {
  const EdgeCase& c = GetParam();
  // With the line as its own reference, columns past its end exist nowhere: a condition there
  // fails and a short line cannot be completed.
  const std::string ref = c.reference.empty() ? c.line : c.reference;
  const Applied a = apply(c.definition, c.line, ref, c.capacity);
  EXPECT_EQ(a.parsed, c.parsed);
  EXPECT_EQ(a.result, c.result);
  EXPECT_EQ(a.line, c.want);
}

// Columns here are 1-based: 5'XY' in "A123456" writes at indexes 4 and 5 and gives "A123XY6". With
// capacity 8 and a text at column 10, "ABCDEF" takes g and h from the reference, reaches 8
// characters and stops with result 1 before the text is written. In the overlap case 'abc' turns
// "12345" into "abc45", then 'X' at column 2 makes it "aXc45".
INSTANTIATE_TEST_SUITE_P(
    Cases, TextfilterEdge,
    ::testing::Values(
        EdgeCase{"exact_match_replaces", "c=1'A' 5'XY'", "A123456", "", 64, 1, 2, "A123XY6"},
        EdgeCase{"exact_mismatch_keeps", "c=1'A' 5'XY'", "B123456", "", 64, 1, 0, "B123456"},
        EdgeCase{"folded_condition_matches", "C=1'a' 5'XY'", "A123456", "", 64, 1, 2, "A123XY6"},
        EdgeCase{"exact_lower_does_not_match", "c=1'a' 5'XY'", "A123456", "", 64, 1, 0, "A123456"},
        EdgeCase{"greater_holds", "c>3'5' 1'X'", "12600", "", 64, 1, 2, "X2600"},
        EdgeCase{"greater_fails_on_equal", "c>3'5' 1'X'", "12500", "", 64, 1, 0, "12500"},
        EdgeCase{"greater_or_equal_on_greater", "c]3'5' 1'X'", "12600", "", 64, 1, 2, "X2600"},
        EdgeCase{"greater_or_equal_on_equal", "c]3'5' 1'X'", "12500", "", 64, 1, 2, "X2500"},
        EdgeCase{"condition_without_replacement", "c=1'A'", "A123456", "", 64, 0, 0, "A123456"},
        EdgeCase{"replacement_without_condition", "5'XY'", "A123456", "", 64, 0, 0, "A123456"},
        // columns 7-9 come from the reference, then the text at column 10
        EdgeCase{"short_line_completed_from_reference", "c.1'x' 10'ZZ'", "ABCDEF", "abcdefghijkl",
                 64, 1, 2, "ABCDEFghiZZ"},
        EdgeCase{"capacity_stops_the_completion", "c.1'x' 10'ZZ'", "ABCDEF", "abcdefghijkl", 8, 1,
                 1, "ABCDEFgh"},
        EdgeCase{"condition_beyond_both_lines_is_false", "c=20'A' 1'X'", "ABC", "ABCDEF", 64, 1, 0,
                 "ABC"},
        EdgeCase{"different_beyond_both_lines_is_false", "c!20'A' 1'X'", "ABC", "ABCDEF", 64, 1, 0,
                 "ABC"},
        // a condition past the line's end reads the reference's columns
        EdgeCase{"condition_read_from_reference", "c=5'E' 1'X'", "ABC", "abcdEF", 64, 1, 2, "XBC"},
        EdgeCase{"reference_ended_while_completing", "c.1'x' 10'Z'", "ABC", "abcde", 64, 1, 1,
                 "ABCde"},
        // the line end in the way is replaced by the extension
        EdgeCase{"line_feed_replaced_when_extended", "c.1'x' 5'Z'", "ABC\n", "abcdefg", 64, 1, 2,
                 "ABCdZ"},
        EdgeCase{"cr_lf_line_changed_inside_keeps_its_end", "c.1'x' 2'Z'", "ABC\r\n", "", 64, 1, 2,
                 "AZC\r\n"},
        EdgeCase{"second_condition_must_hold_too", "c=1'A' c=2'2' 1'X'", "A123", "", 64, 1, 0,
                 "A123"},
        EdgeCase{"both_conditions_hold", "c=1'A' c!2'2' 1'X'", "A123", "", 64, 1, 2, "X123"},
        EdgeCase{"replacements_in_order_overlap", "c.1'-' 1'abc' 2'X'", "12345", "", 64, 1, 2,
                 "aXc45"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Parsing definitions.

struct ParsedField {
  // The column as stored, 0-based, so one less than the number in the definition.
  int32_t pos;
  const char* text;  // null: empty
};

// One definition with the state expected in the whole filter afterwards, not just the parser's
// result, so a refused definition must also show that nothing is left behind.
struct ParseCase {
  const char* name;
  const char* definition;
  int result;
  // The complete type word, operator and case flag together, for conditions 1 and 2.
  uint32_t type1, type2;
  ParsedField cond1, cond2;
  // May be shorter than four: the slots it does not list are expected to be empty.
  std::vector<ParsedField> repl;  // the four slots
  friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }
};

class TextfilterParse : public vorn::testing::TempWorkDir,
                        public ::testing::WithParamInterface<ParseCase> {};

// Compares a stored field with the expected one, taking a null text as "must be empty". It returns
// void because the ASSERT macros leave the function with a plain return.
void expect_field(const TEXTFILTERCPO& f, const ParsedField& want, const char* what) {
  // Adds the field's name to failure messages, which otherwise would point at this helper for six
  // different fields.
  SCOPED_TRACE(what);
  if (!want.text) {
    // Occupied or not is a derived answer, so the raw members are checked too: a stale pointer or
    // length would be reported here.
    EXPECT_EQ(TEXTFILTERCPO_ocupado(&f), 0);
    EXPECT_EQ(f.texto, nullptr);
    EXPECT_EQ(f.tamanho, 0);
    return;
  }
  // An ASSERT rather than an EXPECT, since the lines below build a string from texto and must not
  // run on a null pointer.
  ASSERT_EQ(TEXTFILTERCPO_ocupado(&f), 1);
  EXPECT_EQ(f.posicao, want.pos);
  EXPECT_EQ(std::string(f.texto), want.text);
  EXPECT_EQ(f.tamanho, static_cast<int32_t>(std::strlen(want.text)));
}

TEST_P(TextfilterParse, ParsesTheDefinition) {
  const ParseCase& c = GetParam();
  Filter flt;
  // The filter comes fresh from its constructor and is parsed into once, so no stored text is lost
  // when the parser reinitialises it.
  EXPECT_EQ(TEXTFILTER4_pegou_definicao(&flt.f, c.definition), c.result);
  EXPECT_EQ(flt.f.condicao[0].tipo, c.type1);
  EXPECT_EQ(flt.f.condicao[1].tipo, c.type2);
  expect_field(flt.f.condicao[0].campo, c.cond1, "condition 1");
  expect_field(flt.f.condicao[1].campo, c.cond2, "condition 2");
  // Goes through the four slots even when fewer are listed, which catches a replacement stored in
  // the wrong slot or left over from a refused definition.
  for (int i = 0; i < 4; ++i) {
    const ParsedField none{0, nullptr};
    // The temporary string that c_str() points into lives until the end of this full expression,
    // so the pointer is valid throughout the call.
    expect_field(flt.f.alteracao[i], i < static_cast<int>(c.repl.size()) ? c.repl[i] : none,
                 ("replacement " + std::to_string(i + 1)).c_str());
  }
}

// The expected value for a condition that was not read or was freed again; the column is not
// compared when the text is null.
constexpr ParsedField kNone{0, nullptr};
constexpr uint32_t kFold = TEXTFILTER_SEM_CAIXA;

// Refused definitions share one outcome, that of a new filter: TEXTFILTER_NUNCA, TEXTFILTER_SEMPRE
// and no texts. In "c=1'A' c=2 3'B'" the blank after the 2 is the delimiter and is never closed,
// so the second condition fails; parsing resumes at the 'c', which is no digit, and without a
// replacement the first condition is dropped too. In "c=1 A 2 B C " the blanks delimit A and B,
// and the C then ends the list.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextfilterParse,
    ::testing::Values(
        ParseCase{"two_conditions_four_replacements",
                  "c=1'A' C!3/x/ 2'B' 4\"CD\" 6#E# 8|F|",
                  1,
                  TEXTFILTER_IGUAL,
                  kFold | TEXTFILTER_DIFERENTE,
                  {0, "A"},
                  {2, "x"},
                  {{1, "B"}, {3, "CD"}, {5, "E"}, {7, "F"}}},
        ParseCase{"fifth_replacement_ignored",
                  "c.1'A' 1'a' 2'b' 3'c' 4'd' 5'e'",
                  1,
                  TEXTFILTER_SEMPRE,
                  TEXTFILTER_SEMPRE,
                  {0, "A"},
                  kNone,
                  {{0, "a"}, {1, "b"}, {2, "c"}, {3, "d"}}},
        ParseCase{"every_operator_character",
                  "c>1'A' C<2'B' 3'x'",
                  1,
                  TEXTFILTER_MAIOR,
                  kFold | TEXTFILTER_MENOR,
                  {0, "A"},
                  {1, "B"},
                  {{2, "x"}}},
        ParseCase{"bracket_operators",
                  "C]1'A' c[2'B' 3'x'",
                  1,
                  kFold | TEXTFILTER_MAIOR_IGUAL,
                  TEXTFILTER_MENOR_IGUAL,
                  {0, "A"},
                  {1, "B"},
                  {{2, "x"}}},
        ParseCase{"eight_digit_column",
                  "c=1'A' 12345678'X'",
                  1,
                  TEXTFILTER_IGUAL,
                  TEXTFILTER_SEMPRE,
                  {0, "A"},
                  kNone,
                  {{12345677, "X"}}},
        ParseCase{"nine_digit_column_stops_the_replacements",
                  "c=1'A' 2'B' 123456789'X'",
                  1,
                  TEXTFILTER_IGUAL,
                  TEXTFILTER_SEMPRE,
                  {0, "A"},
                  kNone,
                  {{1, "B"}}},
        ParseCase{"nine_digit_condition_refused",
                  "c=123456789'A' 2'B'",
                  0,
                  TEXTFILTER_NUNCA,
                  TEXTFILTER_SEMPRE,
                  kNone,
                  kNone,
                  {}},
        ParseCase{"leading_zeros_count_as_digits",
                  "c=00000001'A' 000000002'B'",
                  0,
                  TEXTFILTER_NUNCA,
                  TEXTFILTER_SEMPRE,
                  kNone,
                  kNone,
                  {}},
        ParseCase{"column_zero_refused",
                  "c=0'A' 2'B'",
                  0,
                  TEXTFILTER_NUNCA,
                  TEXTFILTER_SEMPRE,
                  kNone,
                  kNone,
                  {}},
        ParseCase{"replacement_column_zero_ends_parsing",
                  "c=1'A' 2'B' 0'C' 3'D'",
                  1,
                  TEXTFILTER_IGUAL,
                  TEXTFILTER_SEMPRE,
                  {0, "A"},
                  kNone,
                  {{1, "B"}}},
        ParseCase{"missing_delimiter",
                  "c=1'A' 2",
                  0,
                  TEXTFILTER_NUNCA,
                  TEXTFILTER_SEMPRE,
                  kNone,
                  kNone,
                  {}},
        ParseCase{"line_end_before_closing_delimiter",
                  "c=1'A' 2'BC\n'",
                  0,
                  TEXTFILTER_NUNCA,
                  TEXTFILTER_SEMPRE,
                  kNone,
                  kNone,
                  {}},
        ParseCase{"cr_before_closing_delimiter",
                  "c=1'A\r' 2'B'",
                  0,
                  TEXTFILTER_NUNCA,
                  TEXTFILTER_SEMPRE,
                  kNone,
                  kNone,
                  {}},
        ParseCase{"unclosed_text",
                  "c=1'A' 2'B",
                  0,
                  TEXTFILTER_NUNCA,
                  TEXTFILTER_SEMPRE,
                  kNone,
                  kNone,
                  {}},
        // an empty text is no element: the definition that needs it is refused
        ParseCase{"empty_replacement_text",
                  "c=1'A' 2'' 3'C'",
                  0,
                  TEXTFILTER_NUNCA,
                  TEXTFILTER_SEMPRE,
                  kNone,
                  kNone,
                  {}},
        ParseCase{"empty_condition_text",
                  "c=1'' 3'C'",
                  0,
                  TEXTFILTER_NUNCA,
                  TEXTFILTER_SEMPRE,
                  kNone,
                  kNone,
                  {}},
        ParseCase{"empty_text_after_a_replacement_ends_it",
                  "c=1'A' 2'B' 3'' 4'D'",
                  1,
                  TEXTFILTER_IGUAL,
                  TEXTFILTER_SEMPRE,
                  {0, "A"},
                  kNone,
                  {{1, "B"}}},
        ParseCase{"blanks_and_controls_between_elements",
                  " \t\nc=1'A'\v\f\r 2'B'\t3'C'",
                  1,
                  TEXTFILTER_IGUAL,
                  TEXTFILTER_SEMPRE,
                  {0, "A"},
                  kNone,
                  {{1, "B"}, {2, "C"}}},
        // the delimiter follows the column at once: a blank there is the delimiter
        ParseCase{"blank_as_delimiter",
                  "c=1 A 2 B C ",
                  1,
                  TEXTFILTER_IGUAL,
                  TEXTFILTER_SEMPRE,
                  {0, "A"},
                  kNone,
                  {{1, "B"}}},
        ParseCase{"text_may_hold_blanks",
                  "c=1/A B/ 2/ x /",
                  1,
                  TEXTFILTER_IGUAL,
                  TEXTFILTER_SEMPRE,
                  {0, "A B"},
                  kNone,
                  {{1, " x "}}},
        ParseCase{"latin1_bytes_in_texts",
                  "C=1'\xC7\xE3' 2'\xE9'",
                  1,
                  kFold | TEXTFILTER_IGUAL,
                  TEXTFILTER_SEMPRE,
                  {0, "\xC7\xE3"},
                  kNone,
                  {{1, "\xE9"}}},
        ParseCase{"unknown_operator",
                  "c~1'A' 2'B'",
                  0,
                  TEXTFILTER_NUNCA,
                  TEXTFILTER_SEMPRE,
                  kNone,
                  kNone,
                  {}},
        ParseCase{"other_letter",
                  "x=1'A' 2'B'",
                  0,
                  TEXTFILTER_NUNCA,
                  TEXTFILTER_SEMPRE,
                  kNone,
                  kNone,
                  {}},
        ParseCase{"second_condition_malformed",
                  "c=1'A' c=2 3'B'",
                  0,
                  TEXTFILTER_NUNCA,
                  TEXTFILTER_SEMPRE,
                  kNone,
                  kNone,
                  {}},
        ParseCase{"empty_definition", "", 0, TEXTFILTER_NUNCA, TEXTFILTER_SEMPRE, kNone, kNone, {}},
        ParseCase{"trailing_text_ignored",
                  "c=1'A' 2'B' resto",
                  1,
                  TEXTFILTER_IGUAL,
                  TEXTFILTER_SEMPRE,
                  {0, "A"},
                  kNone,
                  {{1, "B"}}}),
    [](const auto& info) { return std::string(info.param.name); });

class TextfilterParseField : public vorn::testing::TempWorkDir {};

TEST_F(TextfilterParseField, ReturnsTheAddressAfterTheClosingDelimiter) {
  Field f;
  const char* text = "  12'AB'rest";
  // Two blanks, two digits, a delimiter, two characters and the closing delimiter make 8; "rest"
  // is left for the caller.
  EXPECT_EQ(TEXTFILTERCPO_pega_definicao(&f.f, text, 1), text + 8);
  // Column 12 in the text is index 11 in the record.
  EXPECT_EQ(f.f.posicao, 11);
  EXPECT_STREQ(f.f.texto, "AB");
  // without the store flag the field keeps what it had
  const char* other = "3|xyz|";
  // One digit, two delimiters and three characters make 6. The address must be right although
  // nothing is stored.
  EXPECT_EQ(TEXTFILTERCPO_pega_definicao(&f.f, other, 0), other + 6);
  // The field is not touched when nothing is to be stored, so a null one is accepted.
  EXPECT_EQ(TEXTFILTERCPO_pega_definicao(nullptr, other, 0), other + 6);
  EXPECT_STREQ(f.f.texto, "AB");
  // a failed parse stores nothing
  EXPECT_EQ(TEXTFILTERCPO_pega_definicao(&f.f, "4''", 1), nullptr);
  EXPECT_EQ(TEXTFILTERCPO_pega_definicao(&f.f, "x'A'", 1), nullptr);
  // Both texts above were refused before the store, which would have freed "AB" first.
  EXPECT_STREQ(f.f.texto, "AB");
}

class TextfilterParseCondition : public vorn::testing::TempWorkDir {};

TEST_F(TextfilterParseCondition, ReturnsTheAddressAfterIt) {
  Cond c;
  const char* text = " C]7'q' tail";
  // A blank, the letter, the operator, one digit and the three characters 'q' with its delimiters
  // make 7, so the result points at the blank before "tail".
  EXPECT_EQ(TEXTFILTERCOND_pega_definicao(&c.c, text), text + 7);
  // The capital letter sets the case flag and the bracket the operator; both end up in one type
  // word.
  EXPECT_EQ(c.c.tipo, TEXTFILTER_SEM_CAIXA | TEXTFILTER_MAIOR_IGUAL);
  EXPECT_EQ(c.c.campo.posicao, 6);
  EXPECT_STREQ(c.c.campo.texto, "q");
}

// ---------------------------------------------------------------------------
// Comparison and operators.

struct CompareCase {
  const char* name;
  // 0-based, as the store call takes it, unlike the columns in the definition cases above.
  int32_t pos;
  const char* text;
  const char* line;
  const char* reference;
  // Passed through as it is; bit 0 is the one that matters, and a case with the value 2 checks
  // that.
  int32_t flags;
  // A TEXTFILTER_CMP_ result as a number: 0 equal, 1 the line is greater, 2 the line is less, 3
  // not comparable.
  int want;
  friend void PrintTo(const CompareCase& c, std::ostream* os) { *os << c.name; }
};

class TextfilterCompare : public vorn::testing::TempWorkDir,
                          public ::testing::WithParamInterface<CompareCase> {};

TEST_P(TextfilterCompare, ComparesTheColumns) {
  const CompareCase& c = GetParam();
  Field f(c.pos, c.text);
  // The field is built from the case with its whole text, so the number of columns compared is the
  // text's length.
  EXPECT_EQ(TEXTFILTERCPO_compara(&f.f, c.line, c.reference, c.flags), c.want);
}

// The line is judged against the field: "ABBD" at 1 has B, B against B, C, so it is less and the
// result is 2. 0xE1 is -31 and 0xC1 is -63 as signed bytes, so the first is greater, with or
// without folding. For "czef" at 2 the reference supplies c and d; d is below z, which settles it
// as 2 before column 4, where both lines have ended, is reached.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextfilterCompare,
    ::testing::Values(CompareCase{"equal", 1, "BC", "ABCD", "", 0, 0},
                      CompareCase{"greater", 1, "BC", "ABDD", "", 0, 1},
                      CompareCase{"less", 1, "BC", "ABBD", "", 0, 2},
                      CompareCase{"first_difference_decides", 0, "AZ", "BA", "", 0, 1},
                      CompareCase{"case_differs_exact", 0, "ab", "AB", "", 0, 2},
                      CompareCase{"case_ignored", 0, "ab", "AB", "", 1, 0},
                      CompareCase{"case_ignored_on_the_field_too", 0, "AB", "ab", "", 1, 0},
                      CompareCase{"only_bit_0_folds", 0, "ab", "AB", "", 2, 2},
                      // a Latin-1 byte is negative as a signed byte: below every ASCII one
                      CompareCase{"latin1_below_ascii", 0, "A", "\xC1", "", 0, 2},
                      CompareCase{"ascii_above_latin1", 0, "\xE9", "e", "", 0, 1},
                      CompareCase{"latin1_order_among_themselves", 0, "\xC1", "\xE1", "", 0, 1},
                      CompareCase{"latin1_not_folded", 0, "\xC1", "\xE1", "", 1, 1},
                      CompareCase{"line_end_lf_reads_reference", 2, "cd", "AB\n", "abcd", 0, 0},
                      CompareCase{"line_end_cr_reads_reference", 2, "cd", "AB\rCD", "abcd", 0, 0},
                      CompareCase{"part_from_line_part_from_reference", 1, "Bcd", "AB", "abcd", 0,
                                  0},
                      CompareCase{"both_ended_before_the_field", 5, "x", "AB", "abcd", 0, 3},
                      CompareCase{"both_ended_inside_the_field", 2, "cdef", "AB", "abcd", 0, 3},
                      CompareCase{"difference_before_both_ended", 2, "czef", "AB", "abcd", 0, 2},
                      CompareCase{"null_reference_is_an_empty_line", 2, "x", "AB", nullptr, 0, 3},
                      CompareCase{"null_reference_inside_the_line", 0, "A", "AB", nullptr, 0, 0},
                      CompareCase{"null_line", 0, "A", nullptr, "A", 0, 3}),
    [](const auto& info) { return std::string(info.param.name); });

class TextfilterCompareField : public vorn::testing::TempWorkDir {};

// An empty field must not pass for a match with nothing: the result is 3, so the comparing
// operators fail on it.
TEST_F(TextfilterCompareField, UnoccupiedOrNullFieldIsNotComparable) {
  Field empty;
  EXPECT_EQ(TEXTFILTERCPO_compara(&empty.f, "AB", "AB", 0), 3);
  EXPECT_EQ(TEXTFILTERCPO_compara(nullptr, "AB", "AB", 0), 3);
}

class TextfilterOperators : public vorn::testing::TempWorkDir {};

// Each operator on an equal, a greater, a less and a not comparable line.
TEST_F(TextfilterOperators, HoldByTheTable) {
  struct Row {
    // The type without the case flag; the loop below adds the flag as a second round.
    uint32_t type;
    // The expected answer for a line that is equal to, greater than, less than or not comparable
    // with the field.
    int equal, greater, less, none;
  };
  const Row rows[] = {
      {TEXTFILTER_NUNCA, 0, 0, 0, 0},
      {TEXTFILTER_SEMPRE, 1, 1, 1, 1},
      {TEXTFILTER_IGUAL, 1, 0, 0, 0},
      {TEXTFILTER_DIFERENTE, 0, 1, 1, 0},
      {TEXTFILTER_MAIOR, 0, 1, 0, 0},
      {TEXTFILTER_MAIOR_IGUAL, 1, 1, 0, 0},
      {TEXTFILTER_MENOR, 0, 0, 1, 0},
      {TEXTFILTER_MENOR_IGUAL, 1, 0, 1, 0},
      {8, 0, 0, 0, 0},
      {0xFF, 0, 0, 0, 0},
  };
  for (const Row& r : rows) {
    // The answers must be the same with bit 8 set, which shows that the flag is kept out of the
    // operator. The values 8 and 0xFF lie outside the operators 0 to 7 and must never hold.
    for (uint32_t fold : {0u, TEXTFILTER_SEM_CAIXA}) {
      SCOPED_TRACE("type " + std::to_string(r.type | fold));
      // field "m" at column 2; with folding a lower-case field matches "M"
      Cond c(r.type | fold, 1, fold ? "m" : "M");
      EXPECT_EQ(TEXTFILTERCOND_verdadeira(&c.c, "xM", "xM"), r.equal);
      EXPECT_EQ(TEXTFILTERCOND_verdadeira(&c.c, "xN", "xN"), r.greater);
      EXPECT_EQ(TEXTFILTERCOND_verdadeira(&c.c, "xL", "xL"), r.less);
      // Line and reference both end before the field's column. "Different" is 0 here, and just
      // TEXTFILTER_SEMPRE still holds.
      EXPECT_EQ(TEXTFILTERCOND_verdadeira(&c.c, "x", "x"), r.none);
      // A null line is refused before the operator is looked at, so even TEXTFILTER_SEMPRE gives
      // 0.
      EXPECT_EQ(TEXTFILTERCOND_verdadeira(&c.c, nullptr, "xM"), 0);
    }
  }
  EXPECT_EQ(TEXTFILTERCOND_verdadeira(nullptr, "xM", "xM"), 0);
}

TEST_F(TextfilterOperators, CaseFlagChangesTheOrder) {
  // 'a' (97) is above 'M' exactly, below it once folded to 'A'
  Cond exact(TEXTFILTER_MAIOR, 0, "M");
  // The field's "M" is folded as well but is already a capital, so just the line's character
  // changes.
  Cond folded(TEXTFILTER_MAIOR | TEXTFILTER_SEM_CAIXA, 0, "M");
  EXPECT_EQ(TEXTFILTERCOND_verdadeira(&exact.c, "a", "a"), 1);
  EXPECT_EQ(TEXTFILTERCOND_verdadeira(&folded.c, "a", "a"), 0);
}

// ---------------------------------------------------------------------------
// Storing fields.

class TextfilterStore : public vorn::testing::TempWorkDir {};

// Uses one field for the whole sequence, so each store also replaces or clears what the previous
// one left; a text that was not released would be leaked here.
TEST_F(TextfilterStore, LengthRulesAndOwnership) {
  Field f;
  // A positive length takes a part of a longer text, which is how the parser stores a text out of
  // the middle of a definition.
  EXPECT_EQ(TEXTFILTERCPO_armazena(&f.f, 3, "ABCDEF", 2), 1);
  EXPECT_EQ(f.f.posicao, 3);
  EXPECT_EQ(f.f.tamanho, 2);
  EXPECT_STREQ(f.f.texto, "AB");
  // length 0 or less: the whole text
  EXPECT_EQ(TEXTFILTERCPO_armazena(&f.f, 1, "ABCDEF", 0), 1);
  EXPECT_STREQ(f.f.texto, "ABCDEF");
  // A negative length behaves like 0 and is not taken as a size.
  EXPECT_EQ(TEXTFILTERCPO_armazena(&f.f, 1, "XYZ", -5), 1);
  EXPECT_EQ(f.f.tamanho, 3);
  // a length past the text's end copies up to its NUL only
  EXPECT_EQ(TEXTFILTERCPO_armazena(&f.f, 1, "QR", 50), 1);
  EXPECT_EQ(f.f.tamanho, 2);
  EXPECT_STREQ(f.f.texto, "QR");
  // null and empty texts and negative columns leave the field empty
  for (const char* text : {static_cast<const char*>(nullptr), ""}) {
    // The first round clears an occupied field, since "QR" was stored just before; the failed
    // store must not leave it there.
    EXPECT_EQ(TEXTFILTERCPO_armazena(&f.f, 1, text, 0), 0);
    EXPECT_EQ(TEXTFILTERCPO_ocupado(&f.f), 0);
    EXPECT_EQ(f.f.texto, nullptr);
    EXPECT_EQ(f.f.tamanho, 0);
  }
  // A negative column is refused even with a usable text.
  EXPECT_EQ(TEXTFILTERCPO_armazena(&f.f, -1, "A", 0), 0);
  EXPECT_EQ(TEXTFILTERCPO_ocupado(&f.f), 0);
  EXPECT_EQ(TEXTFILTERCPO_armazena(nullptr, 1, "A", 0), 0);
  EXPECT_EQ(TEXTFILTERCPO_ocupado(nullptr), 0);

  TEXTFILTERCPO_armazena(&f.f, 4, "AB", 0);
  // Releases the text and zeroes the record, the column included. The destructor will clear the
  // same field again, which works because texto is null by then.
  TEXTFILTERCPO_libera_memoria(&f.f);
  EXPECT_EQ(f.f.texto, nullptr);
  EXPECT_EQ(f.f.posicao, 0);
  EXPECT_EQ(f.f.tamanho, 0);
  // The release and destroy calls must simply return on a null record; there is no result to
  // check.
  TEXTFILTERCPO_libera_memoria(nullptr);
  TEXTFILTERCPO_destroi(nullptr);
  TEXTFILTERCOND_destroi(nullptr);
  TEXTFILTER4_destroi(nullptr);
}

// A field with a length but no text is not occupied and is never read.
TEST_F(TextfilterStore, LengthWithoutTextIsNotOccupied) {
  // Filled in by hand without the _cria call. It owns no text, so nothing needs freeing.
  TEXTFILTERCPO f{2, 5, nullptr};
  EXPECT_EQ(TEXTFILTERCPO_ocupado(&f), 0);
  char line[8] = "ABCDEFG";
  // Column 2 with length 5 would fit the capacity of 7, so the missing text alone accounts for the
  // 0.
  EXPECT_EQ(TEXTFILTERCPO_modifica(&f, line, 7, line), 0);
  EXPECT_EQ(TEXTFILTERCPO_compara(&f, line, line, 0), 3);
}

TEST_F(TextfilterStore, FailedAllocationLeavesTheFieldEmpty) {
  // Stored before the failure is set up, so this allocation succeeds and there is an old text to
  // lose.
  Field f(1, "OLD");
  {
    FailAllocation fail(1);
    EXPECT_EQ(TEXTFILTERCPO_armazena(&f.f, 2, "NEW", 0), 0);
  }
  // "OLD" must be gone as well: the store releases the former text before it asks for memory.
  EXPECT_EQ(TEXTFILTERCPO_ocupado(&f.f), 0);
  EXPECT_EQ(f.f.texto, nullptr);

  Filter flt;
  {
    // the replacement's text cannot be made: the definition is refused and
    // the condition's text freed
    FailAllocation fail(2);
    EXPECT_EQ(TEXTFILTER4_pegou_definicao(&flt.f, "c=1'A' 2'B'"), 0);
  }
  // Condition 1 had been read and stored when the replacement failed, so an empty field shows that
  // the parser undid it.
  EXPECT_EQ(TEXTFILTERCPO_ocupado(&flt.f.condicao[0].campo), 0);
  {
    FailAllocation fail(1);
    // 2 and not 1: the slots are free, it is the text that could not be stored.
    EXPECT_EQ(TEXTFILTER4_guarda_alteracao(&flt.f, 1, "X", 0), 2);
  }
  EXPECT_EQ(TEXTFILTERCPO_ocupado(&flt.f.alteracao[0]), 0);
}

class TextfilterFilter : public vorn::testing::TempWorkDir {};

TEST_F(TextfilterFilter, NewFiltersAndStoredReplacements) {
  TEXTFILTER4 f;
  // With this pattern tamanho would be positive and texto not null, so any field the _cria call
  // missed would count as occupied.
  std::memset(&f, 0x5A, sizeof f);  // caller memory need not be zeroed first
  TEXTFILTER4_cria_simples(&f);
  EXPECT_EQ(f.condicao[0].tipo, TEXTFILTER_NUNCA);
  EXPECT_EQ(f.condicao[1].tipo, TEXTFILTER_SEMPRE);
  for (const TEXTFILTERCPO& a : f.alteracao) EXPECT_EQ(TEXTFILTERCPO_ocupado(&a), 0);
  char line[16] = "ABCDEF";
  // a new filter never holds
  EXPECT_EQ(TEXTFILTER4_guarda_alteracao(&f, 0, "X", 0), 0);
  // The stored replacement is not applied because the first condition is still TEXTFILTER_NUNCA.
  EXPECT_EQ(TEXTFILTER4_processa(&f, line, line, 15, line), 0);
  EXPECT_STREQ(line, "ABCDEF");
  // Must come before the next _cria call, which overwrites the record without freeing the "X"
  // stored above.
  TEXTFILTER4_destroi(&f);

  EXPECT_EQ(TEXTFILTER4_cria_com_condicao(&f, TEXTFILTER_IGUAL, 0, "AB", 0), 1);
  EXPECT_EQ(TEXTFILTER4_guarda_alteracao(&f, 2, "x", 0), 0);
  EXPECT_EQ(TEXTFILTER4_guarda_alteracao(&f, 3, "y", 0), 0);
  // The failed store must not use up the slot: "z" goes into it next, and four texts still fit.
  EXPECT_EQ(TEXTFILTER4_guarda_alteracao(&f, 4, nullptr, 0), 2);
  EXPECT_EQ(TEXTFILTER4_guarda_alteracao(&f, 4, "z", 0), 0);
  EXPECT_EQ(TEXTFILTER4_guarda_alteracao(&f, 5, "w", 0), 0);
  EXPECT_EQ(TEXTFILTER4_guarda_alteracao(&f, 0, "v", 0), 1);  // all four taken
  // Columns 2 to 5 are overwritten one by one, C, D, E and F becoming x, y, z and w. The line is
  // its own test line and reference here.
  EXPECT_EQ(TEXTFILTER4_processa(&f, line, line, 15, line), 2);
  EXPECT_STREQ(line, "ABxyzw");
  TEXTFILTER4_destroi(&f);
  // The record stays readable after the destroy, and null pointers show that a second one would
  // find no text to release.
  for (const TEXTFILTERCPO& a : f.alteracao) EXPECT_EQ(a.texto, nullptr);
  EXPECT_EQ(f.condicao[0].campo.texto, nullptr);
}

// The result is the last occupied slot's, whatever the earlier ones gave.
TEST_F(TextfilterFilter, ResultIsTheLastOccupiedSlots) {
  struct Row {
    const char* name;
    // Pairs of slot and field, so a row can leave gaps or use the last slot alone.
    std::vector<std::pair<int, ParsedField>> slots;  // slot index, field
    int32_t capacity;
    int want;
    const char* line;
  };
  // With capacity 5, "XYZ" at 4 writes X and stops at index 5, so "ABCDEF" becomes "ABCDXF" with
  // result 1; a "Q" written by a later slot turns that result into 2. With capacity 8 and a field
  // at 9, the reference adds g and h, the line is full and the last slot gives 1.
  const std::vector<Row> rows = {
      {"one_slot_complete", {{0, {1, "X"}}}, 10, 2, "AXCDEF"},
      {"one_slot_in_the_last_place", {{3, {1, "X"}}}, 10, 2, "AXCDEF"},
      // the line is already longer than the capacity: writing stops there
      {"one_slot_stopped", {{0, {4, "XYZ"}}}, 5, 1, "ABCDXF"},
      {"two_slots_last_complete", {{0, {4, "XYZ"}}, {1, {0, "Q"}}}, 5, 2, "QBCDXF"},
      {"two_slots_last_stopped", {{0, {0, "Q"}}, {2, {4, "XYZ"}}}, 5, 1, "QBCDXF"},
      {"four_slots", {{0, {0, "1"}}, {1, {1, "2"}}, {2, {2, "3"}}, {3, {3, "4"}}}, 10, 2, "1234EF"},
      {"four_slots_last_stopped",
       {{0, {0, "1"}}, {1, {1, "2"}}, {2, {2, "3"}}, {3, {9, "4"}}},
       8,
       1,
       "123DEFgh"},
      {"no_slot", {}, 10, 0, "ABCDEF"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Filter flt;
    // A new filter never holds, so the first condition is opened to let the replacements run on
    // this line.
    TEXTFILTERCOND_armazena(&flt.f.condicao[0], TEXTFILTER_SEMPRE, 0, "x", 0);
    // Stores into the slots directly, because TEXTFILTER4_guarda_alteracao takes the first empty
    // one and could not leave a gap.
    for (const auto& [slot, field] : r.slots)
      TEXTFILTERCPO_armazena(&flt.f.alteracao[slot], field.pos, field.text, 0);
    // The line and its NUL need 7 bytes, more than capacity + 1 in the rows with capacity 5.
    std::vector<char> buf(std::max<std::size_t>(7, static_cast<std::size_t>(r.capacity) + 1), '\0');
    std::memcpy(buf.data(), "ABCDEF", 7);
    const std::string test = "ABCDEF";
    EXPECT_EQ(TEXTFILTER4_processa(&flt.f, buf.data(), test.c_str(), r.capacity, "abcdefghijkl"),
              r.want);
    EXPECT_STREQ(buf.data(), r.line);
  }
}

TEST_F(TextfilterFilter, NullArguments) {
  Filter flt;
  // The filter is initialised before the definition is looked at, so it can be parsed into again
  // below.
  EXPECT_EQ(TEXTFILTER4_pegou_definicao(&flt.f, nullptr), 0);
  EXPECT_EQ(TEXTFILTER4_pegou_definicao(nullptr, "c=1'A' 1'B'"), 0);
  EXPECT_EQ(TEXTFILTER4_pegou_definicao(&flt.f, "c.1'A' 1'B'"), 1);
  char line[8] = "AAA";
  EXPECT_EQ(TEXTFILTER4_processa(nullptr, line, line, 7, line), 0);
  // The condition is '.', yet a null test line makes it fail.
  EXPECT_EQ(TEXTFILTER4_processa(&flt.f, line, nullptr, 7, line), 0);
  // Here the conditions hold and the replacement itself refuses the null line, which gives the
  // same 0.
  EXPECT_EQ(TEXTFILTER4_processa(&flt.f, nullptr, line, 7, line), 0);
  EXPECT_STREQ(line, "AAA");
  // Column 1 lies inside the line, so nothing has to be taken from the reference and a null one
  // does not matter.
  EXPECT_EQ(TEXTFILTER4_processa(&flt.f, line, line, 7, nullptr), 2);
  EXPECT_STREQ(line, "BAA");
  // Storing was asked for, so a null field is an error here, although the same call with 0 accepts
  // it.
  EXPECT_EQ(TEXTFILTERCPO_pega_definicao(nullptr, "1'A'", 1), nullptr);
  EXPECT_EQ(TEXTFILTERCPO_pega_definicao(&flt.f.alteracao[1], nullptr, 1), nullptr);
  EXPECT_EQ(TEXTFILTERCOND_pega_definicao(nullptr, "c=1'A'"), nullptr);
  EXPECT_EQ(TEXTFILTERCOND_pega_definicao(&flt.f.condicao[1], nullptr), nullptr);
  // A null filter is reported as "not stored", not as "slots taken".
  EXPECT_EQ(TEXTFILTER4_guarda_alteracao(nullptr, 0, "A", 0), 2);
  EXPECT_EQ(TEXTFILTER4_cria_com_condicao(nullptr, 2, 0, "A", 0), 0);
  EXPECT_EQ(TEXTFILTERCOND_armazena(nullptr, 2, 0, "A", 0), 0);
  // These have no result; the case passes if they return without touching the null record.
  TEXTFILTER4_cria_simples(nullptr);
  TEXTFILTERCOND_cria(nullptr);
  TEXTFILTERCPO_cria(nullptr);
}

// ---------------------------------------------------------------------------
// The capacity bound: every line length, every capacity, fields before,
// across and past the line's end. The buffer is exactly as large as the
// larger of the line and capacity + 1, so ASan reports any byte beyond;
// bytes past capacity + 1 in a larger buffer must stay as they were.

namespace {

// The line and the TEXTFILTER_MOD_ number the library should give: 1 stopped, 2 complete.
struct Model {
  std::string line;
  int result;
};

// The same rules written on a std::string, whose own length stands for the line's end, so the
// model has no NULs to place and cannot share a mistake about them. It expects a line without line
// ends and a non-empty text.
Model model_modify(std::string line, const std::string& ref, std::size_t pos,
                   const std::string& text, std::size_t cap) {
  while (line.size() < pos) {
    // Returns the line as far as it was completed, since the characters copied before the stop
    // stay.
    if (line.size() >= cap || line.size() >= ref.size()) return {line, 1};
    line += ref[line.size()];
  }
  for (std::size_t k = 0; k < text.size(); ++k) {
    const std::size_t col = pos + k;
    if (col >= cap) return {line, 1};
    if (col < line.size()) {
      line[col] = text[k];
    } else {
      // The line is at least pos long by now and grows by one per step, so col is exactly its size
      // and appending writes at the right column.
      line += text[k];
    }
  }
  return {line, 2};
}

}  // namespace

class TextfilterCapacity : public vorn::testing::TempWorkDir {};

TEST_F(TextfilterCapacity, NeverWritesPastCapacityPlusOne) {
  // With 16 characters and columns up to 14 the reference never runs out, so each stop in this
  // test comes from the capacity. Lower case against the line's capitals shows where a character
  // came from.
  const std::string ref = "abcdefghijklmnop";
  const std::string base = "ABCDEFGHIJKLMNOP";
  int checked = 0;
  // Lines go up to 14 characters and capacities up to 12, so lines already longer than the
  // capacity are covered too.
  for (int32_t cap = 0; cap <= 12; ++cap) {
    for (std::size_t len = 0; len <= 14; ++len) {
      for (int32_t pos = 0; pos <= 14; ++pos) {
        // One text that fits a single column and one of three, which can be cut by the capacity or
        // straddle the line's end.
        for (const char* text : {"x", "xyz"}) {
          const std::string line = base.substr(0, len);
          const std::size_t size = std::max(len + 1, static_cast<std::size_t>(cap) + 1);
          std::unique_ptr<char[]> buf(new char[size]);
          // '#' occurs in none of the texts, so a byte left without a terminator shows up in the
          // comparison instead of passing for a NUL.
          std::memset(buf.get(), '#', size);
          // Takes the NUL along: the library finds the line's end by it.
          std::memcpy(buf.get(), line.c_str(), len + 1);
          Field f(pos, text);
          const int got = TEXTFILTERCPO_modifica(&f.f, buf.get(), cap, ref.c_str());
          const Model want = model_modify(line, ref, static_cast<std::size_t>(pos), text,
                                          static_cast<std::size_t>(cap));
          SCOPED_TRACE("cap " + std::to_string(cap) + " len " + std::to_string(len) + " pos " +
                       std::to_string(pos) + " text " + text);
          ASSERT_EQ(got, want.result);
          // Reads up to the first NUL, so this also checks that the library ended the line in the
          // right place.
          ASSERT_EQ(std::string(buf.get()), want.line);
          // Has work to do just when the line is longer than the capacity: with capacity 5 and 8
          // characters the buffer has 9 bytes, and bytes 6 to 8 must still be the old line and its
          // NUL.
          for (std::size_t i = static_cast<std::size_t>(cap) + 1; i < size; ++i) {
            if (i <= len) {
              // The appended NUL makes index len a real element, so the old terminator is compared
              // as well.
              ASSERT_EQ(buf[i], (line + '\0')[i]) << "byte " << i;
            } else {
              ASSERT_EQ(buf[i], '#') << "byte " << i;
            }
          }
          ++checked;
        }
      }
    }
  }
  // 13 capacities, 15 lengths, 15 columns and 2 texts are 5850 rounds; the count shows that no
  // loop ended early.
  EXPECT_EQ(checked, 13 * 15 * 15 * 2);
}

TEST_F(TextfilterCapacity, NegativeCapacityWritesNothing) {
  char line[4] = "ABC";
  Field f(0, "X");
  // A negative capacity is taken as 0, so the first column is already out of reach: stopped (1),
  // not "nothing to write" (0).
  EXPECT_EQ(TEXTFILTERCPO_modifica(&f.f, line, -1, line), 1);
  EXPECT_STREQ(line, "ABC");
  Field empty;
  // The three calls below give 0 because the field is empty or null or the line is null, before
  // the capacity plays a part.
  EXPECT_EQ(TEXTFILTERCPO_modifica(&empty.f, line, 3, line), 0);
  EXPECT_EQ(TEXTFILTERCPO_modifica(nullptr, line, 3, line), 0);
  EXPECT_EQ(TEXTFILTERCPO_modifica(&f.f, nullptr, 3, line), 0);
}
