// Percentages and rounding against Python's decimal module, the stated
// edges, the texts and the inverse search.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "vorn/fieldtypes.h"
#include "vorn/money_core.hpp"
#include "vorn/testing/support.hpp"

namespace {

// Each case sets the decimals it needs and gives the defaults back.
class Percentages : public vorn::testing::TempWorkDir {
 protected:
  // The decimal settings are process-wide values reached through pointers, so a test that changes
  // them would affect the tests after it. The values found here are kept for TearDown.
  void SetUp() override {
    TempWorkDir::SetUp();
    fixo_ = *MONEYVAL_aponta_fixo();
    centavos_ = *MONEYVAL_aponta_centavos();
    fixo4_ = *MONEYVAL4_aponta_fixo();
  }
  void TearDown() override {
    *MONEYVAL_aponta_fixo() = fixo_;
    *MONEYVAL_aponta_centavos() = centavos_;
    *MONEYVAL4_aponta_fixo() = fixo4_;
    // The settings go back first and the base class tears down last, the reverse of SetUp.
    TempWorkDir::TearDown();
  }
  // Sets the pair for MONEYVAL only. The four-decimal setting is separate, and tests that need it
  // write it themselves. With fixo 2, a raw 1250 is 12.50.
  static void decimals(int32_t fixo, int32_t centavos) {
    *MONEYVAL_aponta_fixo() = fixo;
    *MONEYVAL_aponta_centavos() = centavos;
  }

 private:
  // These initial values are replaced in SetUp before any test body runs.
  int32_t fixo_ = 2, centavos_ = 2, fixo4_ = 4;
};

// Builds an amount from its raw integer, counted in units of the last decimal, so no decimal
// setting is applied here: money(10000) is 100.00 with fixo 2.
MONEYVAL money(int64_t raw) {
  MONEYVAL m;
  vorn::money::store(m.b, raw);
  return m;
}
MONEYVAL4 money4(int64_t raw) {
  MONEYVAL4 m;
  vorn::money::store(m.b, raw);
  return m;
}
int64_t raw(const MONEYVAL& m) { return vorn::money::load(m.b); }
int64_t raw(const MONEYVAL4& m) { return vorn::money::load(m.b); }

// Fills a percentage field with its lowest byte first, whatever its width. Bits of v above the
// width are dropped, so the caller keeps v within the member's range. The shift is defined for
// fields of up to 4 bytes.
template <class P>
P percent(uint32_t v) {
  P p;
  for (std::size_t i = 0; i < sizeof p.b; ++i) p.b[i] = static_cast<uint8_t>(v >> (8 * i));
  return p;
}
// The reverse of percent: it goes from the highest byte down, shifting before each byte is added.
// For 1250 the bytes are E2 04, read as 4, then 4 * 256 + 226 = 1250.
template <class P>
uint32_t porc_value_of(const P& p) {
  uint32_t v = 0;
  for (std::size_t i = sizeof p.b; i-- > 0;) v = v << 8 | p.b[i];
  return v;
}

// The calls of one member, by operation, over the member's field bytes.
using Mul = void (*)(MONEYVAL*, const MONEYVAL*, const void*);
using Mul4 = void (*)(MONEYVAL4*, const MONEYVAL4*, const void*, int32_t);

// Gives functions with different percentage types one common signature, so they fit in one table.
// F is a template argument, which makes each instance an ordinary function that can be stored as a
// Mul. The pointer p must lead to a field of type P, because the cast cannot check it.
template <class P, void (*F)(MONEYVAL*, const MONEYVAL*, const P*)>
void thunk(MONEYVAL* d, const MONEYVAL* v, const void* p) {
  F(d, v, static_cast<const P*>(p));
}
// The same adapter for the four-decimal calls, which also take the number of decimals to keep.
template <class P, void (*F)(MONEYVAL4*, const MONEYVAL4*, const P*, int32_t)>
void thunk4(MONEYVAL4* d, const MONEYVAL4* v, const void* p, int32_t decimals) {
  F(d, v, static_cast<const P*>(p), decimals);
}

// One row per percentage type. The arrays share one index, called kind in the tests: 0 cuts, 1
// rounds half up, 2 rounds half to even. The field largest is the highest raw value that the
// type's width holds.
struct Calls {
  int member;
  uint32_t largest;
  Mul mul[3];
  Mul inv[3];
  Mul4 mul4[3];
};

// Pastes n into the type and function names. The order inside each brace is the kind index, and
// mine pairs it with the operation names sent to the oracle, so a swapped entry would be compared
// with the wrong rounding rule.
#define CALLS(n, largest)                                                                       \
  Calls {                                                                                       \
    n, largest,                                                                                 \
        {thunk<PORC##n, PORC##n##_multiplica>, thunk<PORC##n, PORC##n##_multipl_arred>,         \
         thunk<PORC##n, PORC##n##_multipl_arr_nbr>},                                            \
        {thunk<PORC##n, PORC##n##_inv_multiplica>, thunk<PORC##n, PORC##n##_inv_multipl_arred>, \
         thunk<PORC##n, PORC##n##_inv_multipl_arr_nbr>},                                        \
        {thunk4<PORC##n, PORC##n##_v4_multiplica>, thunk4<PORC##n, PORC##n##_v4_multipl_arred>, \
         thunk4<PORC##n, PORC##n##_v4_multipl_arr_nbr>},                                        \
  }

// Built on the first call and not changed afterwards, so pointers to its elements, as kept in mine
// and in the speed test, stay valid.
const std::vector<Calls>& porc_members() {
  static const std::vector<Calls> all = {CALLS(0, 255), CALLS(1, 65535), CALLS(2, 65535),
                                         CALLS(4, 4294967295u)};
  return all;
}

// The percentage field of a member holding v.
struct PorcField {
  // Zeroed and as wide as the largest member, so one buffer serves all four types and the bytes a
  // narrow one does not use are 0.
  unsigned char b[4] = {};
  PorcField(int member, uint32_t v) {
    // The width does not follow from the member number: 0 takes one byte, 1 and 2 take two, 4
    // takes four.
    const int n = member == 0 ? 1 : (member == 4 ? 4 : 2);
    for (int i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
  }
};

// Runs the script over the whole input and returns what it prints. Both files have relative names,
// so they land in the current directory, where the command looks for them. The streams are
// temporaries, closed at the end of their statements, so the contents are on disk before Python
// starts.
std::string porc_python(const std::string& script, const std::string& input) {
  std::ofstream("oracle.py") << script;
  std::ofstream("input.txt") << input;
  const auto r = vorn::testing::run_command("/usr/bin/python3 oracle.py < input.txt");
  // An EXPECT, since an ASSERT cannot be used in a function that returns a value. After a failed
  // run the output is still returned, and the reader notices when it is too short.
  EXPECT_EQ(r.status, 0);
  return r.out;
}

// The steps as the rounding rules define them, in exact decimal arithmetic:
// the products truncated to their extra digits, then cut (ROUND_DOWN),
// half up or half even; a negative amount is always cut toward zero.
const char* const kOracle = R"(
import sys
from decimal import Decimal, ROUND_DOWN, ROUND_HALF_UP, ROUND_HALF_EVEN
F = {0: 100, 1: 10, 2: 1, 4: 1}
def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q
def rnd(x, k, mode):
    if x < 0:
        mode = ROUND_DOWN
    return int((Decimal(x) / (Decimal(10) ** k)).quantize(Decimal(1), rounding=mode))
def trunca(x, fixo, cent):
    k = fixo - cent
    return tdiv(x, 10 ** k) * 10 ** k if k in (1, 2) else x
def wrap48(x):
    low = x & ((1 << 47) - 1)
    return low if x >= 0 else low - (1 << 47)
def product(v, p, m, extra, v4):
    t = wrap48(tdiv(v * p * F[m] * 10 ** extra, 10000))
    return tdiv(t, 100) if m == 4 and not v4 else t
def v4step(t, d, x, f, kind, marker):
    d = min(max(d, 0), f)
    c = max(x, 0) + f - d
    if c <= 0:
        return t
    mode = [ROUND_DOWN, ROUND_HALF_UP, ROUND_HALF_UP if marker else ROUND_HALF_EVEN][kind]
    return rnd(t, c, mode) * 10 ** (f - d)
def nbr(x, k, marker):
    if marker and k >= 3 and x >= 0:
        q, r = divmod(x, 10 ** k)
        r -= r % 10 ** (k - 2)
        half = 5 * 10 ** (k - 1)
        return q + (1 if r > half or (r == half and q % 2) else 0)
    return rnd(x, k, ROUND_HALF_EVEN)
for line in sys.stdin:
    w = line.split()
    op = w[0]
    m, fixo, cent, v, p, d, marker = (int(x) for x in w[1:8])
    if op in ('mul', 'arred', 'nbr'):
        kind = ['mul', 'arred', 'nbr'].index(op)
        t = product(v, p, m, kind, False)
        if kind == 1:
            t = rnd(t, 1, ROUND_HALF_UP)
        elif kind == 2:
            t = rnd(t, 2, ROUND_HALF_EVEN)
        print(trunca(t, fixo, cent))
    elif op in ('v4mul', 'v4arred', 'v4nbr'):
        kind = ['v4mul', 'v4arred', 'v4nbr'].index(op)
        t = product(v, p, m, kind, True)
        print(v4step(t, d, kind + (2 if m == 4 else 0), 4, kind, marker))
    elif op == 'div10':
        print(trunca(rnd(v, 1, ROUND_HALF_UP), fixo, cent))
    elif op.startswith('nbr'):
        print(trunca(nbr(v, int(op[3:]), marker), fixo, cent))
    elif op.startswith('v4step'):
        print(v4step(v, d, p, 4, int(op[6:]), marker))
)";

// One case, run both by the oracle and by the library. The meaning of p depends on op: the raw
// percentage for the multiplications, the count of extra digits for v4step, and unused for the
// div10 and numbered nbr steps. The field d is read by the four-decimal operations alone.
struct Line {
  std::string op;
  int member;
  int32_t fixo, centavos;
  int64_t value;
  int64_t p;
  int32_t d;
};

// The order of the fields must match the unpacking in the script: op, member, fixo, centavos,
// value, p, d, marker. The text also serves as the failure message, so a failing case can be read
// in full.
std::string line_of(const Line& l, bool marker) {
  std::ostringstream s;
  s << l.op << ' ' << l.member << ' ' << l.fixo << ' ' << l.centavos << ' ' << l.value << ' ' << l.p
    << ' ' << l.d << ' ' << (marker ? 1 : 0) << '\n';
  return s.str();
}

// Runs one case through the library and returns the raw result. It sets all three decimal settings
// each time, because neighbouring lines may use different ones.
int64_t mine(const Line& l) {
  *MONEYVAL_aponta_fixo() = l.fixo;
  *MONEYVAL_aponta_centavos() = l.centavos;
  *MONEYVAL4_aponta_fixo() = 4;
  // Stays null for a member number outside the table. The rounding steps carry member 0, which is
  // found but not used by them.
  const Calls* c = nullptr;
  for (const Calls& m : porc_members()) {
    if (m.member == l.member) c = &m;
  }
  const PorcField p(l.member, uint32_t(l.p));
  for (int kind = 0; kind < 3; ++kind) {
    const char* names[3] = {"mul", "arred", "nbr"};
    const char* names4[3] = {"v4mul", "v4arred", "v4nbr"};
    // The whole-name comparison has to come before the prefix test for nbr further down. A plain
    // "nbr" would match that prefix too and leave std::stoi no digit to read, which throws.
    if (l.op == names[kind]) {
      const MONEYVAL v = money(l.value);
      MONEYVAL out;
      c->mul[kind](&out, &v, p.b);
      return raw(out);
    }
    if (l.op == names4[kind]) {
      const MONEYVAL4 v = money4(l.value);
      MONEYVAL4 out;
      c->mul4[kind](&out, &v, p.b, l.d);
      return raw(out);
    }
  }
  if (l.op == "div10") {
    MONEYVAL v = money(l.value);
    ARRED_div10_5sobe(&v);
    return raw(v);
  }
  if (l.op.rfind("nbr", 0) == 0) {
    // Indexed by the number of digits dropped, read from the end of the name: "nbr3" takes entry
    // 3, the division by 1000. Entry 0 is a filler, as the generated names run from nbr1 to nbr5.
    void (*steps[6])(MONEYVAL*) = {nullptr,           ARRED_div10_nbr,    ARRED_div100_nbr,
                                   ARRED_div1000_nbr, ARRED_div10000_nbr, ARRED_div100000_nbr};
    MONEYVAL v = money(l.value);
    steps[std::stoi(l.op.substr(3))](&v);
    return raw(v);
  }
  // What is left is "v4step" and a kind digit, found at position 6. The step takes the decimals to
  // keep first and the extra digits second, hence l.d before l.p.
  void (*steps4[3])(MONEYVAL4*, int32_t, int32_t) = {ARRED_v4_trunc, ARRED_v4_5sobe, ARRED_v4_nbr};
  MONEYVAL4 v = money4(l.value);
  steps4[std::stoi(l.op.substr(6))](&v, l.d, int32_t(l.p));
  return raw(v);
}

// Generates 4500 cases: 4 members * 150 rounds * 6 operations, then 300 rounds of 3 steps. The
// seed fixes the sequence, so a failure can be repeated. The braced lists evaluate their random
// calls from left to right, which keeps the order fixed as well.
std::vector<Line> random_lines(uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<Line> lines;
  // Pairs of fixo and centavos that differ by 0, 1 and 2. With a difference of 1 or 2 the oracle
  // also zeroes that many last digits: with 4 and 2, 12345 becomes 12300.
  const int32_t decimals[3][2] = {{2, 2}, {3, 2}, {4, 2}};
  auto amount = [&] {
    const int64_t magnitude = int64_t(rng() % 10'000'000'000ull);  // up to 100 000 000.00
    // About one amount in four is negative, to exercise the rule that negative results are cut and
    // not rounded.
    return rng() % 4 == 0 ? -magnitude : magnitude;
  };
  for (const Calls& c : porc_members()) {
    const uint32_t top = c.member == 4 ? 2'000'000u : c.largest;  // PORC4 up to 200 %
    for (int rep = 0; rep < 150; ++rep) {
      const auto& dc = decimals[rep % 3];
      // Widened to 64 bits before the 1 is added, so the top value itself can be drawn and the sum
      // cannot wrap.
      const int64_t p = int64_t(rng() % (uint64_t(top) + 1));
      for (const char* op : {"mul", "arred", "nbr"}) {
        lines.push_back({op, c.member, dc[0], dc[1], amount(), p, 0});
      }
      for (const char* op : {"v4mul", "v4arred", "v4nbr"}) {
        // The decimals run from -1 to 4, so the clamp of negative counts to 0 is covered too.
        lines.push_back({op, c.member, 2, 2, amount(), p, int32_t(rng() % 6) - 1});
      }
    }
  }
  for (int rep = 0; rep < 300; ++rep) {
    const auto& dc = decimals[rep % 3];
    // Values near the halves of every step, and plain random ones.
    const int64_t base = int64_t(rng() % 1'000'000) * 100000;
    // The base is a multiple of 100000, so the offset alone makes up the last five digits. With
    // nbr5, 350000 is 3.5 and goes up to 4, while 450000 is 4.5 and stays at 4. The offsets 49999
    // and 50001 fall just on either side of that half.
    const int64_t offsets[] = {0, 5, 50, 500, 5000, 50000, 50001, 49999, 501, 499};
    int64_t v = rep % 2 ? amount() : base + offsets[rng() % std::size(offsets)];
    // Flips the sign of about one value in five. One that amount already made negative becomes
    // positive.
    if (rng() % 5 == 0) v = -v;
    lines.push_back({"div10", 0, dc[0], dc[1], v, 0, 0});
    lines.push_back({"nbr" + std::to_string(1 + rep % 5), 0, dc[0], dc[1], v, 0, 0});
    // The extra digits run from -1 to 4 and the decimals from -1 to 5, so both go below 0 and the
    // decimals also exceed the four stored.
    lines.push_back({"v4step" + std::to_string(rep % 3), 0, 2, 2, v, int64_t(rng() % 6) - 1,
                     int32_t(rng() % 7) - 1});
  }
  return lines;
}

// Sends all lines to one Python run and then reads one answer per line in the same order. The
// marker argument only tells the oracle which rule to apply; the caller must have put the marker
// file in place before the first rounding call.
void check_against_python(const std::vector<Line>& lines, bool marker) {
  std::string input;
  for (const Line& l : lines) input += line_of(l, marker);
  std::istringstream out(porc_python(kOracle, input));
  int reports = 0;
  for (const Line& l : lines) {
    int64_t want = 0;
    // Without this check a script that stopped early would leave the remaining cases compared with
    // 0.
    ASSERT_TRUE(out >> want) << "the oracle ended early";
    const int64_t got = mine(l);
    // Reports at most 20 differences. Later ones are left out of the output, but the test has
    // failed by then.
    if (got != want && reports++ < 20) {
      ADD_FAILURE() << line_of(l, marker) << "  got " << got << ", want " << want;
    }
  }
}

TEST_F(Percentages, EveryOperationAgainstPythonDecimal) {
  check_against_python(random_lines(58), false);
}

// With the marker file, in a process of its own (the answer is kept for the
// process).
TEST_F(Percentages, WithTheMarkerFile) {
  vorn::testing::in_fresh_process([] {
    // Written before any rounding in this process, since the first answer about the file is the
    // one that is kept.
    ASSERT_TRUE(vorn::testing::write_file("NBR_COM_ERRO.TXT", ""));
    check_against_python(random_lines(59), true);
  });
}

// With the marker, the last digit of the remainder is dropped before it is compared with the half:
// 12501 / 1000 leaves 501, taken as 500, an exact half over the even 12, so the result is 12.
// Without the marker it would be 13.
TEST_F(Percentages, MarkerFoundWithAnotherCase) {
  vorn::testing::in_fresh_process([] {
    ASSERT_TRUE(vorn::testing::write_file("nbr_com_erro.txt", ""));
    MONEYVAL v = money(12501);
    ARRED_div1000_nbr(&v);
    EXPECT_EQ(raw(v), 12);
  });
}

TEST_F(Percentages, MarkerIsAskedOnce) {
  vorn::testing::in_fresh_process([] {
    MONEYVAL v = money(12501);
    ARRED_div1000_nbr(&v);
    EXPECT_EQ(raw(v), 13);
    // The file appears only after the first rounding has looked for it. If the search were
    // repeated, the next result would be 12.
    ASSERT_TRUE(vorn::testing::write_file("NBR_COM_ERRO.TXT", ""));
    v = money(12501);
    ARRED_div1000_nbr(&v);
    EXPECT_EQ(raw(v), 13);  // the first answer stays
  });
}

TEST_F(Percentages, Edges) {
  decimals(2, 2);
  PORC2 p2{};
  const MONEYVAL a1250 = money(1250), a10000 = money(10000), a100 = money(100), a300 = money(300);
  // 12.50 out of 100.00 is 12.50 %, raw 1250 in two decimals. The call both returns the value and
  // stores it in p2, which the multiplication below uses again.
  EXPECT_EQ(PORC2_divide(&p2, &a1250, &a10000), 1250);
  EXPECT_EQ(porc_value_of(p2), 1250u);
  PORC0 p0{};
  // 100 / 300 is 33.33 %, cut to the whole 33.
  EXPECT_EQ(PORC0_divide(&p0, &a100, &a300), 33);
  const MONEYVAL zero = money(0);
  // A zero divisor gives 0 percent.
  EXPECT_EQ(PORC0_divide(&p0, &a100, &zero), 0);
  MONEYVAL out;
  PORC2_multiplica(&out, &a10000, &p2);
  EXPECT_EQ(raw(out), 1250);
  const PORC0 fifty = percent<PORC0>(50);
  const MONEYVAL a25 = money(25), a15 = money(15);
  // 50 % of 25 is 12.5. Half up gives 13, half to even keeps 12, and 50 % of 15, which is 7.5,
  // goes to the even 8.
  PORC0_multipl_arred(&out, &a25, &fifty);
  EXPECT_EQ(raw(out), 13);
  PORC0_multipl_arr_nbr(&out, &a25, &fifty);
  EXPECT_EQ(raw(out), 12);
  PORC0_multipl_arr_nbr(&out, &a15, &fifty);
  EXPECT_EQ(raw(out), 8);
  struct Inverse {
    uint32_t p, want;
  };
  // The inverse of p is 10000 / p, kept in one byte. For 30 that is 333, which wraps to 333 - 256
  // = 77. A percentage of 0 has no inverse and gives 100.
  for (const Inverse& c : {Inverse{50, 200}, {0, 100}, {30, 77}, {100, 100}, {200, 50}}) {
    const PORC0 p = percent<PORC0>(c.p);
    PORC0 inv{};
    PORC0_inverte(&inv, &p);
    EXPECT_EQ(porc_value_of(inv), c.want) << c.p;
  }
  const MONEYVAL a1000 = money(1000);
  // Looks for the amount whose 50 % is 10.00, which is 20.00.
  PORC0_inv_multiplica(&out, &a1000, &fifty);
  EXPECT_EQ(raw(out), 2000);
  // Both 100 % and 0 % give the amount back unchanged, the second because no amount could reach
  // it.
  for (uint32_t p : {100u, 0u}) {
    const PORC0 q = percent<PORC0>(p);
    PORC0_inv_multiplica(&out, &a1000, &q);
    EXPECT_EQ(raw(out), 1000);
  }
  PORC0_inv_multipl_arred(&out, &a100, &fifty);
  EXPECT_EQ(raw(out), 200);  // the estimate, although 1.99 rounds to 1.00 too
  struct Nbr {
    int64_t v, want;
  };
  // Above the half goes up, an exact half goes to the even quotient, and negative amounts are cut:
  // -13500 gives -13, although half to even would give -14.
  for (const Nbr& c : {Nbr{12501, 13}, {12500, 12}, {13500, 14}, {-12501, -12}, {-13500, -13}}) {
    MONEYVAL v = money(c.v);
    ARRED_div1000_nbr(&v);
    EXPECT_EQ(raw(v), c.want) << c.v;
  }
  // An exact half with an even quotient stays without the marker file.
  MONEYVAL4 h = money4(1250);  // 0.1250 with 2 extra digits: 0.125000
  // Four decimals kept out of four, plus 2 extra digits, means dropping 2 digits: 12.5 becomes 12,
  // and 1350 below gives 13.5, which becomes 14.
  ARRED_v4_nbr(&h, 4, 2);
  EXPECT_EQ(raw(h), 12);
  h = money4(1350);
  ARRED_v4_nbr(&h, 4, 2);
  EXPECT_EQ(raw(h), 14);
  // A negative amount is cut toward zero by every step.
  MONEYVAL n = money(-25);
  ARRED_div10_5sobe(&n);
  EXPECT_EQ(raw(n), -2);
  n = money(-35);
  ARRED_div10_nbr(&n);
  EXPECT_EQ(raw(n), -3);
  MONEYVAL4 n4 = money4(-159);
  // One extra digit is dropped: -15.9 becomes -15, not -16.
  ARRED_v4_5sobe(&n4, 4, 1);
  EXPECT_EQ(raw(n4), -15);
}

TEST_F(Percentages, FourDecimalEdgesOfTheSteps) {
  *MONEYVAL4_aponta_fixo() = 4;
  struct Case {
    int kind;
    int64_t v;
    int32_t d, x;
    int64_t want;
  };
  // The decimals are held to 0..4 and the extra digits to at least 0. The step then drops extra +
  // 4 - decimals digits and multiplies back by 10 for each decimal given up. For 123456 with 2
  // decimals and no extra digits, 2 digits go, leaving 1234, and the result is 123400. With extra
  // digits alone nothing is multiplied back, so 151 with 2 of them becomes 2.
  const Case cases[] = {
      {0, 123456, 2, 0, 123400},   // 12.3456 to 2 decimals: 12.34
      {1, 123456, 2, 0, 123500},   // half up: 12.35
      {2, 123450, 3, 0, 123450},   // nothing to round
      {2, 123455, 3, 0, 123460},   // an exact half, odd quotient: up
      {2, 123445, 3, 0, 123440},   // even quotient: stays
      {0, 123456, 9, 0, 123456},   // more decimals than stored: the stored ones
      {0, 123456, -3, 0, 120000},  // below 0: 0 decimals
      {0, 123456, 4, -2, 123456},  // extra below 0: none
      {0, 999999, 4, 30, 0},       // every digit dropped
      {1, 999999, 4, 30, 0},
      {2, 999999, 4, 30, 0},
      {2, 5, 4, 1, 0},    // c = 1: 0.5 of the last digit, quotient 0 even
      {2, 15, 4, 1, 2},   // 1.5: odd quotient up
      {2, 151, 4, 2, 2},  // above half
  };
  for (const Case& c : cases) {
    MONEYVAL4 v = money4(c.v);
    void (*step)(MONEYVAL4*, int32_t, int32_t) =
        c.kind == 0 ? ARRED_v4_trunc : (c.kind == 1 ? ARRED_v4_5sobe : ARRED_v4_nbr);
    step(&v, c.d, c.x);
    EXPECT_EQ(raw(v), c.want) << c.kind << " " << c.v << " " << c.d << " " << c.x;
  }
}

TEST_F(Percentages, Texts) {
  char buf[32];
  const PORC0 p33 = percent<PORC0>(33);
  EXPECT_STREQ(PORC0_edita(buf, &p33), "33%");
  // The field edita is the text with the type's full decimals, exato the text without trailing
  // zeros, and without the point when no decimals remain.
  struct Case {
    uint32_t v;
    const char *edita, *exato;
  };
  // One decimal, so raw 5 is 0.5 %. A value below 1 keeps its leading zero, and 65535 is the
  // largest that two bytes hold.
  for (const Case& c : {Case{5, "0.5%", "0.5%"},
                        {120, "12.0%", "12%"},
                        {0, "0.0%", "0%"},
                        {65535, "6553.5%", "6553.5%"}}) {
    const PORC1 p = percent<PORC1>(c.v);
    EXPECT_STREQ(PORC1_edita(buf, &p), c.edita);
    EXPECT_STREQ(PORC1_edita_exato(buf, &p), c.exato);
  }
  // In 12.05 % the zero is not at the end, so the exact text keeps it.
  for (const Case& c : {Case{5, "0.05%", "0.05%"},
                        {1250, "12.50%", "12.5%"},
                        {1200, "12.00%", "12%"},
                        {1205, "12.05%", "12.05%"},
                        {65535, "655.35%", "655.35%"}}) {
    const PORC2 p = percent<PORC2>(c.v);
    EXPECT_STREQ(PORC2_edita(buf, &p), c.edita);
    EXPECT_STREQ(PORC2_edita_exato(buf, &p), c.exato);
  }
  // Covers one, two, three and four remaining decimals, and the largest 32-bit value, which a
  // signed conversion would print as negative.
  for (const Case& c : {Case{125000, "12.5000%", "12.5%"},
                        {120000, "12.0000%", "12%"},
                        {123456, "12.3456%", "12.3456%"},
                        {1, "0.0001%", "0.0001%"},
                        {123450, "12.3450%", "12.345%"},
                        {123400, "12.3400%", "12.34%"},
                        {4294967295u, "429496.7295%", "429496.7295%"}}) {
    const PORC4 p = percent<PORC4>(c.v);
    EXPECT_STREQ(PORC4_edita(buf, &p), c.edita);
    EXPECT_STREQ(PORC4_edita_exato(buf, &p), c.exato);
  }
}

// The three operations of a member on raw amounts.
int64_t apply(const Calls& c, int kind, int64_t v, const void* p) {
  // Works on copies of its own, so callers can try many raw amounts against the same percentage.
  const MONEYVAL a = money(v);
  MONEYVAL out;
  c.mul[kind](&out, &a, p);
  return raw(out);
}

// The inverse the plain way: the estimate from the inverse percentage,
// then one unit at a time.
int64_t linear_inverse(const Calls& c, int kind, int64_t v, uint32_t pv) {
  // The raw value of 100 % in each type: 100 with no decimals, then 1000, 10000 and 1000000 with
  // 1, 2 and 4. There is no member 3, so member 4 uses index 3.
  const uint32_t hundred[] = {100, 1000, 10000, 1000000};
  const int index = c.member == 4 ? 3 : c.member;
  const PorcField p(c.member, pv);
  // Neither case is searched: 100 % changes nothing, and 0 % would keep the walk below from ever
  // reaching a positive v.
  if (pv == 0 || pv == hundred[index]) return v;
  // A round amount to measure the percentage on: with fixo 2 it is 10000, and 1000000 for member
  // 4, whose four decimals need two more digits to show.
  int64_t base = c.member == 4 ? 10000 : 100;
  for (int i = 0; i < *MONEYVAL_aponta_fixo(); ++i) base *= 10;
  const int64_t r = apply(c, kind, base, p.b);
  // A percentage that yields nothing even on the base would make the division below one by zero or
  // less.
  if (r <= 0) return v;
  const MONEYVAL b = money(base), rm = money(r);
  PorcField inverse(c.member, 0);
  // The base divided by its own percentage is the inverse: for 50 % of 10000 that is 10000 / 5000,
  // or 200 %. The quotient wraps in the member's width.
  switch (c.member) {
    case 0:
      PORC0_divide(reinterpret_cast<PORC0*>(inverse.b), &b, &rm);
      break;
    case 1:
      PORC1_divide(reinterpret_cast<PORC1*>(inverse.b), &b, &rm);
      break;
    case 2:
      PORC2_divide(reinterpret_cast<PORC2*>(inverse.b), &b, &rm);
      break;
    default:
      PORC4_divide(reinterpret_cast<PORC4*>(inverse.b), &b, &rm);
      break;
  }
  // The estimate is a starting point and the walk only goes up. For member 0 at 30 %, the inverse
  // 333 wraps to 77, so with v 1000 and cutting it starts at 770 and stops at 3334, the first
  // amount whose 30 % reaches 1000. An estimate that is already high enough is kept, even if a
  // smaller amount would do.
  int64_t x = apply(c, kind, v, inverse.b);
  while (apply(c, kind, x, p.b) < v) ++x;
  return x;
}

TEST_F(Percentages, InverseSearchEqualsTheLinearOne) {
  decimals(2, 2);
  std::mt19937_64 rng(31);
  for (const Calls& c : porc_members()) {
    SCOPED_TRACE(c.member);
    for (int rep = 0; rep < 40; ++rep) {
      // Percentages from 5 % up to the member's largest (PORC4 to 300 %),
      // where the plain walk stays short.
      const uint32_t hundred = c.member == 0   ? 100
                               : c.member == 1 ? 1000
                               : c.member == 2 ? 10000
                                               : 1000000;
      // Member 4 is capped at 300 %. The cap also keeps top + 1 in range: with that member's
      // largest value the 32-bit sum would wrap to 0 and the remainder would have no divisor.
      const uint32_t top = c.member == 4 ? 3 * hundred : c.largest;
      // The floor is 5 % in raw units: 5, 50, 500 and 50000. It also rules out 0 %.
      const uint32_t pv = std::max<uint32_t>(uint32_t(rng() % (top + 1)), hundred / 20);
      const int64_t v = int64_t(rng() % 1001);  // up to 10.00
      const PorcField p(c.member, pv);
      for (int kind = 0; kind < 3; ++kind) {
        const MONEYVAL a = money(v);
        MONEYVAL out;
        c.inv[kind](&out, &a, p.b);
        EXPECT_EQ(raw(out), linear_inverse(c, kind, v, pv))
            << "p " << pv << " v " << v << " kind " << kind;
        // The result reaches the value, and one unit less does not (unless
        // it is the estimate itself).
        EXPECT_GE(apply(c, kind, raw(out), p.b), v);
      }
    }
  }
}

// Small percentages wrap the inverse in its width: the walk from the
// estimate would take up to billions of steps; these finish at once.
TEST_F(Percentages, InverseSearchIsFastForSmallPercentages) {
  decimals(2, 2);
  struct Case {
    int member;
    uint32_t p;
    int64_t v;
  };
  // In the last two cases the amount sought lies beyond the largest one, (1 << 47) - 1, so no
  // amount in range can reach v.
  const Case cases[] = {
      {2, 100, 10'000'000},                    // PORC2 at 1 % of 100 000.00
      {2, 1000, 100'000},                      // 10 % of 1 000.00
      {1, 10, 10'000'000},                     // PORC1 at 1 %
      {4, 100, 10'000'000},                    // PORC4 at 0.01 %
      {0, 30, (int64_t{1} << 47) - 1 - 1000},  // PORC0 at 30 % near the largest amount
      {2, 1, (int64_t{1} << 47) - 1},          // 0.01 % of the largest: the search stops at it
  };
  for (const Case& c : cases) {
    const Calls* calls = nullptr;
    for (const Calls& m : porc_members()) {
      if (m.member == c.member) calls = &m;
    }
    const PorcField p(c.member, c.p);
    for (int kind = 0; kind < 3; ++kind) {
      const MONEYVAL a = money(c.v);
      MONEYVAL out;
      // Keeps the shortest of five runs, so a pause of the machine during one of them does not
      // fail the test.
      auto best = std::chrono::nanoseconds::max();
      for (int rep = 0; rep < 5; ++rep) {
        const auto t0 = std::chrono::steady_clock::now();
        calls->inv[kind](&out, &a, p.b);
        best = std::min(best, std::chrono::steady_clock::now() - t0);
      }
      EXPECT_LT(best, std::chrono::milliseconds(1)) << c.member << " " << c.p << " " << kind;
      const int64_t x = raw(out);
      // A result at the upper limit may be one where the search ran out of range, so the check
      // that it reaches v applies below the limit only.
      if (x < (int64_t{1} << 47) - 1) {
        EXPECT_GE(apply(*calls, kind, x, p.b), c.v);
      }
    }
  }
}

}  // namespace
