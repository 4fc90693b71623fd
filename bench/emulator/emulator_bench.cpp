// The emulator core's decimal arithmetic, amount parser and template lines,
// each beside the same work on int64_t hundredths (the floor) and on GCC's
// _Decimal128; the TOTAL line beside snprintf of the same text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decimal128.h"
#include "fpemu/core.hpp"
#include "fpemu/decimal.hpp"
#include "fpemu/handlers.hpp"
#include "fpemu/image.hpp"
#include "fpemu/layout.hpp"

namespace {

// Operands handled in one timed iteration; done() multiplies by it, so rates come out per
// operation and not per batch.
constexpr std::size_t kBatch = 1024;

// The same random values held as hundredths in int64_t (a, b, x), as 8-byte BCD (ba, bb, bx) and
// as _Decimal128 cells (da, db, dx), so the variants work on equal input. Index i means the same
// operand in each of them.
struct Operands {
  std::vector<int64_t> a, b, x;
  std::vector<std::array<uint8_t, 8>> ba, bb, bx;
  std::vector<D128Cell> da, db, dx, dout;
  std::vector<std::string> lines;
  std::vector<const char*> line_ptrs;
  std::vector<int> ends;
  Operands() {
    // The fixed seed makes the operands the same from run to run, which keeps timings comparable.
    std::mt19937_64 rng(4711);
    for (std::size_t i = 0; i < kBatch; ++i) {
      // big lies in 1..10^11 and small in 1..big. The divisor is therefore never zero, the ratio
      // never exceeds 1, and a * 1'000'000 stays at or below 10^17, within int64_t.
      const int64_t big = static_cast<int64_t>(rng() % 100'000'000'000ull) + 1;
      const int64_t small = static_cast<int64_t>(rng() % static_cast<uint64_t>(big)) + 1;
      a.push_back(small);
      b.push_back(big);
      x.push_back(static_cast<int64_t>(rng() % 10'000'000) + 1);
      std::array<uint8_t, 8> t{};
      fpemu::bcd_store(static_cast<uint64_t>(small), t.data(), 8);
      ba.push_back(t);
      fpemu::bcd_store(static_cast<uint64_t>(big), t.data(), 8);
      bb.push_back(t);
      fpemu::bcd_store(static_cast<uint64_t>(x.back()), t.data(), 8);
      bx.push_back(t);
      char amount[32];
      // Cut below 10^8 so the text has at most ten characters. 12345678 prints as 123.456,78: 123
      // thousands, 456 units, 78 hundredths.
      const int64_t v = big % 100'000'000;
      std::snprintf(amount, sizeof amount, "%lld.%03lld,%02lld",
                    static_cast<long long>(v / 100'000), static_cast<long long>(v / 100 % 1000),
                    static_cast<long long>(v % 100));
      std::string line = "001 7891234567890 PRODUTO DE TESTE  ";
      // Pads with spaces so the amount ends in column 56. The space before the amount is what
      // stops the right-to-left parsers.
      line += std::string(56 - line.size() - std::strlen(amount), ' ') + amount;
      lines.push_back(line);
      ends.push_back(static_cast<int>(line.size()) - 1);
    }
    // Pointers are taken after lines has stopped growing, since a reallocation could move the
    // strings. They point into this object, so a copy of Operands still refers to the original's
    // text.
    for (const auto& l : lines) line_ptrs.push_back(l.c_str());
    da.resize(kBatch);
    db.resize(kBatch);
    dx.resize(kBatch);
    dout.resize(kBatch);
    d128_load(a.data(), da.data(), kBatch);
    d128_load(b.data(), db.data(), kBatch);
    d128_load(x.data(), dx.data(), kBatch);
  }
};

// Built on the first call and shared from then on. Benchmarks that change their operands take a
// copy (auto o); the others keep a reference.
Operands& ops() {
  static Operands o;
  return o;
}

void done(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBatch));
}

// --- parsing an amount from a 56-character item line ---

void Parse_Bcd(benchmark::State& state) {
  auto& o = ops();
  uint8_t out[8];
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBatch; ++i) {
      auto r = fpemu::parse_amount(o.line_ptrs[i], o.ends[i], fpemu::AmountKind::kAmount, out);
      benchmark::DoNotOptimize(r);
      benchmark::DoNotOptimize(out);
    }
  }
  done(state);
}

// Reads from the last character leftwards, adding each digit at its place value. For 123.456,78
// the comma arrives after two digits, so decimals is 2, the dot is passed over, and v ends as
// 12345678.
void Parse_Int64(benchmark::State& state) {
  auto& o = ops();
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBatch; ++i) {
      const char* s = o.line_ptrs[i];
      int64_t v = 0, place = 1;
      int decimals = -1, digits = 0;
      for (int p = o.ends[i]; p >= 0; --p) {
        const char c = s[p];
        if (c >= '0' && c <= '9') {
          v += (c - '0') * place;
          place *= 10;
          ++digits;
        } else if (c == ',' && decimals < 0) {
          // Records how many digits stood right of the comma. A second comma fails this test and
          // ends the scan at the branch below.
          decimals = digits;
        } else if (c != '.') {
          break;
        }
      }
      // Brings the value to hundredths: 1,5 is read as 15 and becomes 150, and 12 without a comma
      // becomes 1200. More than two decimals are left unscaled.
      for (int d = decimals < 0 ? 0 : decimals; d < 2; ++d) v *= 10;
      benchmark::DoNotOptimize(v);
    }
  }
  done(state);
}

void Parse_Decimal128(benchmark::State& state) {
  auto& o = ops();
  for (auto _ : state) {
    d128_parse(o.line_ptrs.data(), o.ends.data(), o.dout.data(), kBatch);
    // The results land in dout, which nothing here reads; the clobber makes the compiler treat
    // those writes as observed.
    benchmark::ClobberMemory();
  }
  done(state);
}

// --- add, subtract, compare ---

void AddSubCompare_Bcd(benchmark::State& state) {
  auto o = ops();
  for (auto _ : state) {
    int s = 0;
    for (std::size_t i = 0; i < kBatch; ++i) {
      fpemu::bcd_add(o.ba[i].data(), o.bb[i].data());
      fpemu::bcd_sub(o.ba[i].data(), o.bb[i].data());
      s += fpemu::bcd_compare(o.ba[i].data(), o.bb[i].data());
    }
    benchmark::DoNotOptimize(s);
    benchmark::ClobberMemory();
  }
  done(state);
}

void AddSubCompare_Int64(benchmark::State& state) {
  // Works on a copy because the sums are written back into a. The subtraction undoes the addition,
  // so a returns to its start value and does not drift over the iterations.
  auto o = ops();
  for (auto _ : state) {
    int s = 0;
    for (std::size_t i = 0; i < kBatch; ++i) {
      benchmark::DoNotOptimize(o.a[i] += o.b[i]);
      benchmark::DoNotOptimize(o.a[i] -= o.b[i]);
      s += (o.a[i] > o.b[i]) - (o.a[i] < o.b[i]);
    }
    benchmark::DoNotOptimize(s);
  }
  done(state);
}

void AddSubCompare_Decimal128(benchmark::State& state) {
  auto o = ops();
  for (auto _ : state) {
    // Goes through the C functions a whole array at a time: all sums, then all differences, then
    // the comparisons, where the other two variants finish one operand before the next.
    d128_add(o.da.data(), o.db.data(), kBatch);
    d128_sub(o.da.data(), o.db.data(), kBatch);
    benchmark::DoNotOptimize(d128_compare(o.da.data(), o.db.data(), kBatch));
  }
  done(state);
}

// --- ratio and share (a subtotal discount spread over an item) ---

void RatioShare_Bcd(benchmark::State& state) {
  auto& o = ops();
  uint8_t r[8], out[8];
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBatch; ++i) {
      fpemu::bcd_ratio(o.ba[i].data(), o.bb[i].data(), r);
      fpemu::bcd_share(o.bx[i].data(), r, out);
      benchmark::DoNotOptimize(out);
    }
  }
  done(state);
}

void RatioShare_Int64(benchmark::State& state) {
  auto& o = ops();
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBatch; ++i) {
      // The ratio in millionths, truncated: 1 of 3 gives 333333.
      const int64_t r = o.a[i] * 1'000'000 / o.b[i];
      const __int128 p = static_cast<__int128>(o.x[i]) * r;
      int64_t q = static_cast<int64_t>(p / 1'000'000);
      const int64_t d = static_cast<int64_t>(p % 1'000'000);
      // Rounds half to even. With x = 5 and r = 500000 the product is 2500000, so q is 2 with a
      // remainder of exactly half and stays 2; x = 7 gives 3.5 and goes to 4.
      if (d > 500'000 || (d == 500'000 && (q & 1))) ++q;
      benchmark::DoNotOptimize(q);
    }
  }
  done(state);
}

void RatioShare_Decimal128(benchmark::State& state) {
  auto& o = ops();
  for (auto _ : state) {
    d128_ratio_share(o.da.data(), o.db.data(), o.dx.data(), o.dout.data(), kBatch);
    benchmark::ClobberMemory();
  }
  done(state);
}

// --- the 56-column TOTAL line ---

void TotalLine_Template(benchmark::State& state) {
  uint8_t total[8];
  fpemu::bcd_store(123456789, total, 8);
  const fpemu::Field fields[] = {{fpemu::FieldKind::kAmount, 24, total}};
  char line[fpemu::kLineBuffer];
  for (auto _ : state) {
    const int n =
        fpemu::build_template_line("!TOTAL                               R$@\r", fields, 1, line);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(line);
  }
  state.SetItemsProcessed(state.iterations());
}

void TotalLine_Snprintf(benchmark::State& state) {
  const long long total = 123456789;
  char line[fpemu::kLineBuffer];
  for (auto _ : state) {
    // Fills 56 columns: 6 for !TOTAL, 31 blanks, 2 for R$, 14 for the units, the comma and 2
    // decimals. The units carry no thousands dots.
    const int n =
        std::snprintf(line, sizeof line, "!TOTAL%31sR$%14lld,%02lld", "", total / 100, total % 100);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(line);
  }
  state.SetItemsProcessed(state.iterations());
}

// --- '^' spread over a coupon of 1000 items ---

constexpr int kSpreadItems = 1000;
constexpr int64_t kSpreadDiscount = 123457;  // 1.234,57

// Prices run from 1,00 to 7,99 and are never zero; item 10 costs 400 + 10 = 4,10.
int64_t spread_price(int k) { return (k % 7 + 1) * 100 + k % 100; }
// Cycles through partials 0, 1 and 12, none of which is among the 15 to 17 that the spread passes
// over when it picks a target.
int spread_tax(int k) { return k % 3 == 2 ? 12 : k % 3; }

// The image of an open coupon of 1000 items, kept to start every round
// from it.
const fpemu::Image& coupon_image() {
  // Runs once: it builds the coupon in the core's global image and returns a copy. The global is
  // overwritten on that first call.
  static const fpemu::Image snapshot = [] {
    auto& im = fpemu::image;
    std::memset(&im, 0, sizeof im);
    im.state = 3;
    im.document_kind = 99;
    // The count is stored low byte first: 1000 is 0x3E8, so 0xE8 and then 3.
    im.item_count[0] = kSpreadItems & 0xFF;
    im.item_count[1] = kSpreadItems >> 8;
    for (int k = 0; k < kSpreadItems; ++k) {
      // An item keeps its 8-byte BCD amount at offset 17 and its partial's index at 25. Adding the
      // amount to both that partial and the subtotal keeps the subtotal equal to the sum of the
      // partials.
      fpemu::bcd_store(static_cast<uint64_t>(spread_price(k)), im.items[k] + 17, 8);
      im.items[k][25] = static_cast<uint8_t>(spread_tax(k));
      fpemu::bcd_add(im.partials[spread_tax(k)], im.items[k] + 17);
      fpemu::bcd_add(im.subtotal, im.items[k] + 17);
    }
    return im;
  }();
  return snapshot;
}

// The line '^' reads: the amount ending four columns from the right.
const char kSpreadLine[] = "DESCONTO NO SUBTOTAL                         1.234,57   ";
static_assert(sizeof kSpreadLine - 1 == 56);

void Spread1000_Bcd(benchmark::State& state) {
  const fpemu::Image& start = coupon_image();
  for (auto _ : state) {
    state.PauseTiming();
    // The command changes the image and reads from the cursor, so both are set again before each
    // round, outside the timing.
    std::memcpy(&fpemu::image, &start, sizeof start);
    fpemu::set_cursor(kSpreadLine);
    state.ResumeTiming();
    if (fpemu::cmd_discount_subtotal() != 0) state.SkipWithError("spread refused");
  }
  // Looks at the image the last round left: partial 15 must hold the full 1.234,57.
  // Spread1000_Int64 reads this same image later.
  if (fpemu::bcd_value(fpemu::image.partials[15], 8) != kSpreadDiscount)
    state.SkipWithError("spread booked another amount");
  state.SetItemsProcessed(state.iterations() * kSpreadItems);
}

// The same two passes on int64_t hundredths, with the share's rounding.
struct Int64Coupon {
  int64_t amount[kSpreadItems], discount[kSpreadItems];
  int tax[kSpreadItems];
  // Indexed 0 to 40 like the core's partials; 15 collects the discount.
  int64_t partials[41];
  int64_t subtotal;
};

int64_t share_of(int64_t x, int64_t r) {
  const __int128 p = static_cast<__int128>(x) * r;
  int64_t q = static_cast<int64_t>(p / 1'000'000);
  const int64_t d = static_cast<int64_t>(p % 1'000'000);
  if (d > 500'000 || (d == 500'000 && (q & 1))) ++q;
  return q;
}

// Spreads amount over the items in proportion to their net value, then places what rounding left
// over. Returns the part it could not place, 0 when all of it was booked. The subtotal must not be
// zero.
int64_t spread_int64(Int64Coupon& c, int64_t amount) {
  // Fixed before the first share, because take() lowers the subtotal. Here 123457 over 449200
  // gives 274837 millionths, so item 0 at 1,00 gets 27 hundredths and item 10 at 4,10 gets 113.
  const int64_t r = amount * 1'000'000 / c.subtotal;
  int64_t remaining = amount;
  // Moves one share and keeps the books in step: what partial 15 gains leaves the item's own
  // partial, the subtotal and the amount still to place.
  const auto take = [&](int i, int64_t share) {
    c.partials[15] += share;
    c.subtotal -= share;
    c.partials[c.tax[i]] -= share;
    c.discount[i] += share;
    remaining -= share;
  };
  for (int i = 0; i < kSpreadItems && remaining; ++i) {
    const int64_t net = c.amount[i] - c.discount[i];
    if (!net) continue;
    int64_t share = share_of(net, r);
    // Capped so that neither the item's partial, the subtotal nor the remainder can go below zero.
    share = std::min({share, c.partials[c.tax[i]], remaining, c.subtotal});
    if (share) take(i, share);
  }
  // Finds the largest partial for the leftover. On a tie the lowest index stays, and 15 is passed
  // over because it holds the discount itself.
  int target = -1;
  for (int t = 0; t <= 40; ++t) {
    if (t >= 15 && t <= 17) continue;
    if (target < 0 || c.partials[t] > c.partials[target]) target = t;
  }
  // The first round takes the leftover from items of the target partial; the second accepts any
  // item with a net value left. An item may give up its whole net here, not a proportional share.
  for (int any = 0; any < 2 && remaining; ++any)
    for (int i = 0; i < kSpreadItems && remaining; ++i) {
      const int64_t net = c.amount[i] - c.discount[i];
      if (!net || (!any && c.tax[i] != target)) continue;
      take(i, std::min(remaining, net));
    }
  return remaining;
}

void Spread1000_Int64(benchmark::State& state) {
  Int64Coupon start{};
  for (int k = 0; k < kSpreadItems; ++k) {
    start.amount[k] = spread_price(k);
    start.tax[k] = spread_tax(k);
    start.partials[start.tax[k]] += start.amount[k];
    start.subtotal += start.amount[k];
  }
  Int64Coupon c;
  for (auto _ : state) {
    state.PauseTiming();
    // spread_int64 changes the coupon in place, so each round starts from a fresh copy made off
    // the clock.
    c = start;
    state.ResumeTiming();
    if (spread_int64(c, kSpreadDiscount) != 0) state.SkipWithError("not placed");
    benchmark::DoNotOptimize(c);
  }
  // The same shares as the core's, item by item.
  const fpemu::Image& im = fpemu::image;
  // Compares item by item only when the core's image holds the full discount, as it does after
  // Spread1000_Bcd; otherwise there is nothing to compare with. Offset 1 of an item is its
  // discount.
  if (fpemu::bcd_value(im.partials[15], 8) == static_cast<uint64_t>(kSpreadDiscount))
    for (int k = 0; k < kSpreadItems; ++k)
      if (fpemu::bcd_value(im.items[k] + 1, 8) != static_cast<uint64_t>(c.discount[k])) {
        state.SkipWithError("shares differ from the core's");
        break;
      }
  state.SetItemsProcessed(state.iterations() * kSpreadItems);
}

// Registered ahead of Spread1000_Int64, which checks its shares against the image this one leaves
// behind.
BENCHMARK(Spread1000_Bcd)->Unit(benchmark::kMicrosecond);
BENCHMARK(Spread1000_Int64)->Unit(benchmark::kMicrosecond);
BENCHMARK(Parse_Bcd);
BENCHMARK(Parse_Int64);
BENCHMARK(Parse_Decimal128);
BENCHMARK(AddSubCompare_Bcd);
BENCHMARK(AddSubCompare_Int64);
BENCHMARK(AddSubCompare_Decimal128);
BENCHMARK(RatioShare_Bcd);
BENCHMARK(RatioShare_Int64);
BENCHMARK(RatioShare_Decimal128);
BENCHMARK(TotalLine_Template);
BENCHMARK(TotalLine_Snprintf);

}  // namespace

BENCHMARK_MAIN();
