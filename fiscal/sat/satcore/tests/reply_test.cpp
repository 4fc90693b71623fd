// The reply record through its exports: how a reply text is cut, the
// decimal readers, the basic values and the failure codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/plat/testing.hpp"
#include "vorn/satcore.h"

namespace {

// Checks the reply record purely through its C exports, feeding literal reply texts and comparing
// what comes back. The guard creates a record from a text, reads its fields by index into strings
// and destroys it when the scope ends. Table-driven tests use it for cutting and number reading,
// while the last test calls the create export directly because it expects creation to fail. A
// failed creation in the guard is recorded without stopping the test, and the destructor then
// passes on whatever pointer is left.
struct Record {
  SATCORERESP* r = nullptr;
  explicit Record(const char* text) { EXPECT_EQ(SATCORERESP_cria(&r, text), 0); }
  ~Record() { SATCORERESP_destroi(r); }
  std::vector<std::string> fields() const {
    std::vector<std::string> out;
    for (int32_t i = 0; i < SATCORERESP_contador(r); ++i) out.push_back(SATCORERESP_campo(r, i));
    return out;
  }
};

// Builds a numbered reply text, so joined(1, 3) gives "1|2|3"; the separator goes before each
// number except the first, which leaves no trailing one.
std::string joined(int from, int to) {
  std::string s;
  for (int k = from; k <= to; ++k) s += (k == from ? "" : "|") + std::to_string(k);
  return s;
}

TEST(SatcoreReply, FieldsAreCutAtEverySeparator) {
  std::vector<std::string> thirty;
  for (int k = 1; k <= 30; ++k) thirty.push_back(std::to_string(k));
  // A separator closes a field, and text after the last one counts only if it isn't empty: "a|b|"
  // gives two fields and "|" gives one empty field, while "a||c" keeps its empty middle.
  struct Case {
    std::string text;
    std::vector<std::string> fields;
  } cases[] = {
      {"", {}},
      {"a|b|c", {"a", "b", "c"}},
      {"a||c", {"a", "", "c"}},
      {"a|b|", {"a", "b"}},
      {"|", {""}},
      {"||x", {"", "", "x"}},
      {joined(1, 31), thirty},                 // the 31st field is dropped
      {joined(1, 30) + "|tail|more", thirty},  // the 30th ends at its separator
      {joined(1, 30), thirty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Record rec(c.text.c_str());
    EXPECT_EQ(rec.fields(), c.fields);
    // Both neighbours of the valid range must give null; for the empty text the count is 0, so
    // index 0 is already outside.
    EXPECT_EQ(SATCORERESP_campo(rec.r, -1), nullptr);
    EXPECT_EQ(SATCORERESP_campo(rec.r, SATCORERESP_contador(rec.r)), nullptr);
  }
}

TEST(SatcoreReply, NumbersAndBasicValues) {
  // Reading stops at the first non-digit, so "12ab" gives 12 and "abc" gives 0, and too large a
  // number stops at 2147483647. A missing field reads as -1, except that the session reader gives
  // 0 for an empty text where the basic values give -1. The third basic value is filled only with
  // flags 1.
  struct Case {
    const char* text;
    int32_t session, eeeee, cccc;
    int32_t basic0[3];  // flags 0
    int32_t basic1[3];  // flags 1
  } cases[] = {
      {"123|06000|0000|ok", 123, 6000, 0, {123, 6000, -1}, {123, 6000, 0}},
      {"77|11003", 77, 11003, -1, {77, 11003, -1}, {77, 11003, -1}},
      {"5", 5, -1, -1, {5, -1, -1}, {5, -1, -1}},
      {"", 0, -1, -1, {-1, -1, -1}, {-1, -1, -1}},
      {"12ab|7x|", 12, 7, -1, {12, 7, -1}, {12, 7, -1}},
      {"|abc|", 0, 0, -1, {0, 0, -1}, {0, 0, -1}},
      {"99999999999|-4|+8", 2147483647, -4, 8, {2147483647, -4, -1}, {2147483647, -4, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Record rec(c.text);
    EXPECT_EQ(SATCORERESP_sessao(rec.r), c.session);
    EXPECT_EQ(SATCORERESP_pega_EEEEE(rec.r), c.eeeee);
    EXPECT_EQ(SATCORERESP_pega_CCCC(rec.r), c.cccc);
    // The 42s show that each slot is written, including the third one, which must become -1 when
    // flags is 0.
    int32_t b[3] = {42, 42, 42};
    SATCORERESP_extrai_basico(rec.r, b, 0);
    EXPECT_EQ(std::vector<int32_t>(b, b + 3), std::vector<int32_t>(c.basic0, c.basic0 + 3));
    SATCORERESP_extrai_basico(rec.r, b, 1);
    EXPECT_EQ(std::vector<int32_t>(b, b + 3), std::vector<int32_t>(c.basic1, c.basic1 + 3));
  }
  // A null record.
  EXPECT_EQ(SATCORERESP_contador(nullptr), 0);
  EXPECT_EQ(SATCORERESP_campo(nullptr, 0), nullptr);
  EXPECT_EQ(SATCORERESP_sessao(nullptr), 0);
  EXPECT_EQ(SATCORERESP_pega_EEEEE(nullptr), -1);
  EXPECT_EQ(SATCORERESP_pega_CCCC(nullptr), -1);
  int32_t b[3] = {1, 2, 3};
  SATCORERESP_extrai_basico(nullptr, b, 1);
  EXPECT_EQ(std::vector<int32_t>(b, b + 3), (std::vector<int32_t>{-1, -1, -1}));
  // Null for both record and output must be tolerated, as must destroying a null record.
  SATCORERESP_extrai_basico(nullptr, nullptr, 1);
  SATCORERESP_destroi(nullptr);
}

TEST(SatcoreReply, FailuresLeaveNothing) {
  SATCORERESP* r = nullptr;
  EXPECT_EQ(SATCORERESP_cria(nullptr, "1|2"), 25225);
  EXPECT_EQ(SATCORERESP_cria(&r, nullptr), 25226);
  EXPECT_EQ(r, nullptr);
  {
    // Each of the two allocations made during creation has its own failure code, and the scopes
    // end one injected failure before the next begins.
    vorn::plat::testing::FailAllocation fail(1);
    EXPECT_EQ(SATCORERESP_cria(&r, "1|2"), 25227);
  }
  {
    vorn::plat::testing::FailAllocation fail(2);
    EXPECT_EQ(SATCORERESP_cria(&r, "1|2"), 25228);
  }
  // After the failed allocations the caller's pointer must still be null, so no half-built record
  // is handed out.
  EXPECT_EQ(r, nullptr);
}

}  // namespace
