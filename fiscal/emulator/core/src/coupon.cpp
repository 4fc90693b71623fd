// The fiscal coupon: items and their adjustments, the subtotal's discount
// and surcharge spread over the items, total, payment, change, the end of
// every document and the two cancellations.
#include <cstdio>
#include <cstring>

#include "fpemu/core.hpp"
#include "fpemu/decimal.hpp"
#include "fpemu/document.hpp"
#include "fpemu/handlers.hpp"
#include "fpemu/image.hpp"
#include "fpemu/layout.hpp"
#include "fpemu/memory.hpp"

namespace fpemu {
namespace {

// The cmd_ wrappers at the end pass each do_ result through here, so the checksum follows a
// successful command. A failure leaves it as it is: a handler has to refuse before it changes the
// checksummed area, or the stored checksum no longer matches. Result 13 from spread() also passes
// by, so the checksum damaged there is not rewritten.
int stored(int result) {
  if (result == kDone) update_checksum();
  return result;
}

// An item record: flags (bit 0 cancelled), discount, surcharge, amount,
// tax index.
constexpr int kItemFlags = 0;
// One flag byte, three 8-byte BCD amounts and the tax byte give offsets 0, 1, 9, 17 and 25, which
// fill the 26 bytes of an image.items entry. The host reads items in another order, see
// cmd_read_item.
constexpr int kItemDiscount = 1;
constexpr int kItemSurcharge = 9;
constexpr int kItemAmount = 17;
constexpr int kItemTax = 25;

constexpr char kSurchargeLabel[] = "ACR\xC9SCIMO";

// The narrowest print line whose right end (amount, blank, code, mark) can
// be read: a back-end reporting fewer columns gets every line refused.
constexpr int kMinLineWidth = 5;

// Binary and little-endian, unlike the BCD counters around it. The count keeps rising past the
// 1000 records that can be stored, so it must be compared with kItems before it serves as an
// index.
int item_count() { return image.item_count[0] | (image.item_count[1] << 8); }
void set_item_count(int n) {
  image.item_count[0] = static_cast<uint8_t>(n & 0xFF);
  image.item_count[1] = static_cast<uint8_t>((n >> 8) & 0xFF);
}

// Does no range check: the caller keeps i within 0-999.
uint8_t* item(int i) { return image.items[i]; }
bool cancelled(int i) { return item(i)[kItemFlags] & 1; }

// amount + surcharge - discount
void net_value(int i, uint8_t* out) {
  // An item of 10,00 with a surcharge of 1,00 and a discount of 2,50 has a net value of 8,50. The
  // subtraction wraps modulo 10^16, so the recorded discount must not exceed the other two
  // together.
  std::memcpy(out, item(i) + kItemAmount, 8);
  bcd_add(out, item(i) + kItemSurcharge);
  bcd_sub(out, item(i) + kItemDiscount);
}

void clear_amount(uint8_t* a) { std::memset(a, 0, 8); }

void clear_descriptive() {
  std::memset(image.descriptive_lines, 0, sizeof image.descriptive_lines);
}
// A zero first byte is what marks the kept line as absent; print_subtotal_adjustment tests that
// byte, not the length.
void clear_kept_line() {
  image.subtotal_line[0] = 0;
  image.subtotal_line_length[0] = 0;
  image.subtotal_line_length[1] = 0;
}
int kept_column() { return image.subtotal_line_length[0] | (image.subtotal_line_length[1] << 8); }

// No coupon line yields tax index 62, so after this 's' is refused until the next item. '<' is
// refused too, since no amount lies below a zero limit.
void forget_last_item() {
  clear_amount(image.last_item_amount);
  image.last_item_tax = kNoItem;
}

bool more_than_ten_integer_digits(const uint8_t* a) {
  return bcd_value(a, 8) >= 1'000'000'000'000ull;
}

// The right end of an item or adjustment line: the amount ending at w - 4,
// a blank at w - 3, the tax code at w - 2. Answers 0 with the tax index
// and the index just left of the text the amount scan stopped at (the tax
// letter for T and S), else 2.
struct TaxedLine {
  int index = -1;
  int label_end = -1;  // a label ends just left of this column
};

// At 48 columns the amount ends at column 44, column 45 is blank, the code stands at 46 and the
// mark at 47. The mark is left to the caller, because each command accepts and prints a different
// one.
int read_taxed_line(const char* line, uint8_t* amount, TaxedLine* out) {
  const int w = print_width();
  if (w < kMinLineWidth || line[w - 3] != ' ') return kBadArgument;
  const ParsedAmount a = parse_amount(line, w - 4, AmountKind::kAmount, amount);
  if (!a.ok) return kBadArgument;
  out->label_end = a.left;
  switch (line[w - 2]) {
    case 'F':
      out->index = 12;
      return kDone;
    case 'I':
      out->index = 13;
      return kDone;
    case 'N':
      out->index = 14;
      return kDone;
    case ' ':
      // A blank code belongs to a voucher (state 4). Types 0-19 map to partials 21-40, just below
      // the payment forms, which begin at 41.
      if (image.state != 4) return kBadArgument;
      out->index = 21 + image.document_kind;
      return kDone;
    case 'T':
    case 'S':
      break;
    default:
      return kBadArgument;
  }
  const char code = line[w - 2];
  // For T and S the rate stands left of the amount, as in "T17,00%   10,00". The scan skips the
  // blanks, expects the '%', reads the rate leftwards from p - 1 and must stop exactly on the same
  // letter as the code at w - 2.
  int p = a.left;
  while (p >= 0 && line[p] == ' ') --p;
  if (p < 1 || line[p] != '%') return kBadArgument;
  uint8_t rate[2];
  const ParsedAmount r = parse_amount(line, p - 1, AmountKind::kRate, rate);
  if (!r.ok || r.left < 0 || line[r.left] != code) return kBadArgument;
  const int first = code == 'T' ? 0 : 10;
  const int last = code == 'T' ? 9 : 11;
  // T searches rates 0-9 and S rates 10-11. Where two entries hold the same rate, the lower index
  // is taken, so amounts with that rate gather in one partial.
  for (int i = first; i <= last; ++i) {
    if (std::memcmp(image.tax_rates[i], rate, 2) == 0) {
      out->index = i;
      // A label now has to end left of the rate's letter rather than left of the amount, or it
      // would overwrite the rate.
      out->label_end = r.left;
      return kDone;
    }
  }
  return kBadArgument;
}

// The long amount of a total, change, subtotal or payment line: the last
// three columns blank, the amount ending at w - 4. Answers the column the
// amount begins at, or -1.
int read_long_amount(const char* line, uint8_t* amount) {
  const int w = print_width();
  if (w < kMinLineWidth || line[w - 1] != ' ' || line[w - 2] != ' ' || line[w - 3] != ' ')
    return -1;
  const ParsedAmount a = parse_amount(line, w - 4, AmountKind::kLongAmount, amount);
  // a.left is -1 when the number began the line, which gives column 0; -1 is thus free to mean a
  // refused line.
  return a.ok ? a.left + 1 : -1;
}

// Blanks left of `column` and the label ending just left of it; false when
// it does not fit.
bool put_label(char* line, int column, const char* label, bool blank_left) {
  const int n = static_cast<int>(std::strlen(label));
  // Only the left edge is checked here. The column comes from a parsed line, so the label's right
  // end already lies inside the buffer.
  if (column - n < 0) return false;
  if (blank_left) std::memset(line, ' ', static_cast<std::size_t>(column));
  std::memcpy(line + column - n, label, static_cast<std::size_t>(n));
  return true;
}

void print_descriptive_lines(int limit) {
  for (int i = 0; i < limit; ++i) {
    const auto* l = reinterpret_cast<const char*>(image.descriptive_lines[i]);
    if (l[0] == 0) break;
    print_plain_line(l);
  }
}

// Books an amount to a tax index: the grand total (tax indexes only) and
// the partial; discounts and surcharges have partials of their own.
void book(int index, const uint8_t* amount, int sign) {
  if (sign > 0) {
    // The grand total takes part only in this branch. Discounts and cancellations lower the
    // subtotal and the partial but leave it as it was, so it accumulates gross sales and
    // surcharges.
    if (index < 15) bcd_add(image.grand_total, amount);
    bcd_add(image.subtotal, amount);
    bcd_add(image.partials[index], amount);
  } else {
    bcd_sub(image.subtotal, amount);
    bcd_sub(image.partials[index], amount);
  }
}

int16_t print_total_line(const uint8_t* amount, const char* label) {
  const int w = print_width();
  char templ[64];
  std::snprintf(templ, sizeof templ, "                         %s          @\r", label);
  // The full template makes 57 characters: 25 blanks, the 5-letter label, 10 blanks and a
  // 17-character amount. Dropping 60 - w of them leaves w - 3, so the amount ends at column w - 4,
  // where read_long_amount also expects it. At 48 columns 12 blanks go and the amount ends at
  // column 44.
  int start = 60 - w;
  if (start < 0) start = 0;
  if (start > static_cast<int>(std::strlen(templ))) start = static_cast<int>(std::strlen(templ));
  const Field f[] = {{FieldKind::kAmount, 24, amount}};
  return print_template(templ + start, f, 1);
}

// The expanded TOTAL or TROCO line by width; the normal-width line (after
// a short rule, for TOTAL) when the amount has more than 10 integer
// digits.
void print_expanded_total(const uint8_t* amount, bool total) {
  const int w = print_width();
  // The 22-length field prints just the ten low integer digits, so a larger amount would lose its
  // leading digits in the expanded line.
  if (more_than_ten_integer_digits(amount)) {
    if (total) print_short_rule();
    print_total_line(amount, total ? "TOTAL" : "TROCO");
    return;
  }
  const char* label = total ? "TOTAL" : "TROCO";
  int gap;
  // Each gap keeps the text within half of the columns. At 42 columns the label, 3 blanks and 13
  // amount characters make 21; at 56 TOTAL uses the 17-character amount with 6 blanks and TROCO
  // the 13-character one with 10, both making 28.
  switch (w) {
    case 42:
      gap = 3;
      break;
    case 45:
      gap = 4;
      break;
    case 48:
      gap = 5;
      break;
    case 50:
      gap = 7;
      break;
    case 56:
      gap = total ? 6 : 10;
      break;
    default:
      gap = 2;
      break;
  }
  char templ[40];
  std::snprintf(templ, sizeof templ, "!%s%*s@\r", label, gap, "");
  const Field f[] = {{FieldKind::kAmount, w == 56 && total ? 24 : 22, amount}};
  print_template(templ, f, 1);
}

// After 'O' or a payment: complete when paid covers the subtotal.
void settle() {
  // Equality also counts as complete and gives a zero change. Since paid is zero when a document
  // is totalled, a subtotal above zero leads to state 6 and a zero subtotal straight to 7.
  if (bcd_compare(image.paid, image.subtotal) >= 0) {
    image.state = 7;
    std::memcpy(image.change, image.paid, 8);
    bcd_sub(image.change, image.subtotal);
  } else {
    image.state = 6;
  }
}

// The payment line of form 20 for what is missing, by width.
void pay_the_rest() {
  uint8_t rest[8];
  std::memcpy(rest, image.subtotal, 8);
  // Relies on paid being below the subtotal, which end_document checks first; otherwise the
  // difference would wrap.
  bcd_sub(rest, image.paid);
  const int w = print_width();
  // Two digits, the colon, a 16-character name and a 17-character amount make 36, and the gap
  // fills up to w - 3 at the narrowest width of each step from 42 on: 9 blanks at 48 columns give
  // 45.
  const char* templ = w <= 41   ? "@:@ @\r"
                      : w <= 44 ? "@:@   @\r"
                      : w <= 47 ? "@:@      @\r"
                      : w <= 49 ? "@:@         @\r"
                      : w <= 55 ? "@:@           @\r"
                                : "@:@                 @\r";
  // The field prints BCD, so form 20 is written as 0x20.
  const uint8_t form[1] = {0x20};
  const Field f[] = {{FieldKind::kDigits, 1, form},
                     {FieldKind::kText, 16, image.payment_names[kLastResortForm - 1]},
                     {FieldKind::kAmount, 24, rest}};
  print_template(templ, f, 3);
  // Booking the rest both to the form's partial and to paid makes paid equal the subtotal, so the
  // settle() that follows moves on to state 7 with no change.
  bcd_add(image.partials[40 + kLastResortForm], rest);
  bcd_add(image.paid, rest);
}

// Reached from state 8. A coupon with a zero subtotal, whether empty or with its items cancelled,
// is closed as a cancelled one.
void close_coupon() {
  const bool zero = bcd_is_zero(image.subtotal);
  if (!zero && image.document_kind == kKindCoupon && !image.publicity_printed) {
    for (const auto& l : image.publicity_lines) {
      if (l[0] == 0) break;
      print_document_line(reinterpret_cast<const char*>(l));
    }
    image.publicity_printed = 1;
  }
  std::memcpy(image.last_coupon_coo, image.coo, 3);
  image.last_document_kind = image.document_kind;
  std::memcpy(image.last_document_total, image.subtotal, 8);
  // The partials are rewritten before they are added to the day below, so the day sees the
  // discounts as cancellations and no surcharges. The cleared COO keeps '@' from cancelling this
  // coupon a second time.
  if (zero && image.document_kind == kKindCoupon) {
    bcd_add(image.partials[kCancellations], image.partials[kDiscounts]);
    clear_amount(image.partials[kDiscounts]);
    clear_amount(image.partials[kSurcharges]);
    std::memset(image.last_coupon_coo, 0, 3);
    bcd_increment(image.cancel_counter, 2);
    print_plain_line("");
    print_title_line("CUPOM  CANCELADO");
    const Field f[] = {{FieldKind::kAmount, 24, image.partials[kCancellations]}};
    print_template("VALOR DO CANCELAMENTO: @\r", f, 1);
    print_plain_line("");
  }
  print_closing_lines();
  // The partials are added but not cleared: do_cancel_previous subtracts these same values from
  // the day again. They last until the next document resets them.
  for (int i = 0; i < kTotalizers; ++i) bcd_add(image.day_totals[i], image.partials[i]);
  forget_last_item();
  image.state = 2;
  clear_amount(image.authentication_amount);
}

bool iss_blocked(int index) { return image.iss_discount_block && (index == 10 || index == 11); }

// The spread of a subtotal discount (sign -1) or surcharge (+1) over the
// items; 0, or 13 (the checksum damaged) when it cannot all be placed.
int spread(const uint8_t* amount, int sign) {
  // The ratio is fixed before any share is booked, because book() changes the subtotal with each
  // share. A discount of 1,00 on items of 3,33, 3,33 and 3,34 has the ratio 0,100000 and gives
  // three shares of 0,33; the missing 0,01 is placed by the second pass.
  uint8_t r[8];
  bcd_ratio(amount, image.subtotal, r);
  uint8_t remaining[8];
  std::memcpy(remaining, amount, 8);
  const int count = item_count() < kItems ? item_count() : kItems;
  const auto eligible = [&](int i) {
    if (cancelled(i)) return false;
    const int t = item(i)[kItemTax];
    if (t >= 15 && t <= 17) return false;
    uint8_t net[8];
    net_value(i, net);
    return !bcd_is_zero(net);
  };
  // Places one share in the partials, the subtotal and the item record together and lowers the
  // remainder, so these stay in step. The discount partial grows here share by share; the
  // surcharge partial was already raised by subtotal_adjustment.
  const auto take = [&](int i, const uint8_t* share) {
    const int t = item(i)[kItemTax];
    if (sign < 0) {
      if (t < 15) bcd_add(image.partials[kDiscounts], share);
      book(t, share, -1);
      bcd_add(item(i) + kItemDiscount, share);
    } else {
      book(t, share, +1);
      bcd_add(item(i) + kItemSurcharge, share);
    }
    bcd_sub(remaining, share);
  };
  const auto min_into = [](uint8_t* v, const uint8_t* limit) {
    if (bcd_compare(v, limit) > 0) std::memcpy(v, limit, 8);
  };
  for (int i = 0; i < count && !bcd_is_zero(remaining); ++i) {
    if (!eligible(i)) continue;
    uint8_t net[8];
    net_value(i, net);
    uint8_t share[8];
    bcd_share(net, r, share);
    // The caps keep the BCD subtractions in book() from wrapping, and the cap on the remainder
    // stops rounded-up shares from adding up to more than the requested amount.
    if (sign < 0) min_into(share, image.partials[item(i)[kItemTax]]);
    min_into(share, remaining);
    if (sign < 0) min_into(share, image.subtotal);
    if (!bcd_is_zero(share)) take(i, share);
  }
  if (bcd_is_zero(remaining)) return kDone;
  int target = -1;
  // Finds the largest tax or voucher partial to carry the rounding remainder; on a tie the lowest
  // index stays.
  for (int t = 0; t <= 40; ++t) {
    if (t >= 15 && t <= 17) continue;
    if (target < 0 || bcd_compare(image.partials[t], image.partials[target]) > 0) target = t;
  }
  // The first round offers the remainder to items of the target index, the second to any eligible
  // item. A discount takes no more than an item's net value and goes on to the next item; a
  // surcharge has no such limit, so the first item takes it whole.
  for (int any = 0; any < 2 && !bcd_is_zero(remaining); ++any) {
    for (int i = 0; i < count && !bcd_is_zero(remaining); ++i) {
      if (!eligible(i) || (!any && item(i)[kItemTax] != target)) continue;
      uint8_t share[8];
      std::memcpy(share, remaining, 8);
      if (sign < 0) {
        uint8_t net[8];
        net_value(i, net);
        min_into(share, net);
      }
      take(i, share);
      if (sign > 0) break;
    }
  }
  if (bcd_is_zero(remaining)) return kDone;
  // The result is not kDone, so stored() will not replace the damaged checksum.
  damage_checksum();
  clear_amount(image.authentication_amount);
  return kChecksumWrong;
}

// Step 4 and 5 of a subtotal adjustment: the kept subtotal line once, then
// the adjustment line.
void print_subtotal_adjustment(const char* line) {
  // The flag lets the kept line print once per coupon. Once set, it also bars further item
  // discounts, item cancellations and subtotal discounts, while a subtotal surcharge stays
  // possible.
  if (image.subtotal_line[0] && !image.subtotal_line_printed) {
    print_item_rule(kept_column());
    print_document_line(reinterpret_cast<const char*>(image.subtotal_line));
    image.subtotal_line_printed = 1;
  }
  print_document_line(line);
  forget_last_item();
  clear_descriptive();
  clear_kept_line();
}

// The item a 4-digit number names, for 'x' and 'd': 2, 19, 25 or 0.
int named_item(int* index) {
  if (read_4digits(index) != kDone) return kBadArgument;
  // Item numbers count from 0 here, while the printed number is one higher. The first test covers
  // coupons with more items than records.
  if (*index >= kItems || *index >= item_count()) return kBeyondEnd;
  if (cancelled(*index)) return kItemCancelled;
  return kDone;
}

// The discount of '<' and 'x' against one item's tax index and value.
int discount(int index, const uint8_t* limit, bool record_last) {
  // Every refusal comes before the line is printed and booked, so a refused discount leaves
  // neither paper nor totals changed.
  char line[kLineBuffer];
  read_print_line(line);
  const int w = print_width();
  if (w < kMinLineWidth) return kBadArgument;
  uint8_t amount[8];
  TaxedLine t;
  if (line[w - 1] != ' ') return kBadArgument;
  if (read_taxed_line(line, amount, &t) != kDone) return kBadArgument;
  // The discount must be strictly smaller than the item: 10,00 off 10,00 is refused, 9,99 is
  // taken.
  if (bcd_compare(amount, limit) >= 0) return kAmountInconsistent;
  const int tax = record_last ? image.last_item_tax : item(index)[kItemTax];
  if (t.index != tax) return kBadArgument;
  if (bcd_compare(image.partials[tax], amount) < 0) return kAmountInconsistent;
  if (iss_blocked(tax)) return kNotAllowed;
  line[w - 1] = '-';
  print_document_line(line);
  if (tax < 15) bcd_add(image.partials[kDiscounts], amount);
  book(tax, amount, -1);
  // The index is -1 for a last item beyond the 1000 records; the discount is then booked in the
  // partials alone.
  if (index >= 0) bcd_add(item(index) + kItemDiscount, amount);
  // Forgetting the item allows one '<' or 's' per sale. It also clears the memory that limit
  // points to for '<', so it has to follow the comparison.
  if (record_last) forget_last_item();
  std::memcpy(image.authentication_amount, amount, 8);
  clear_descriptive();
  clear_kept_line();
  return kDone;
}

}  // namespace

// An all-zero COO means that there is no coupon to cancel. That value is free for this use because
// bcd_increment skips zero when a counter wraps.
void next_coo() {
  bcd_increment(image.coo, 3);
  std::memset(image.last_coupon_coo, 0, 3);
}

int do_open_coupon() {
  // A coupon already open answers success without a new number, so repeating the command does no
  // harm to it.
  if (image.state == 3 || (image.state >= 6 && image.state <= 8)) return kDone;
  if (image.state != 2) return kNotAllowed;
  next_coo();
  bcd_increment(image.ccf, 3);
  image.document_kind = kKindCoupon;
  // The partials are reset at the opening and not at the close, so that the previous coupon could
  // be cancelled up to this point.
  std::memset(image.partials, 0, sizeof image.partials);
  clear_amount(image.subtotal);
  clear_amount(image.paid);
  clear_amount(image.change);
  forget_last_item();
  set_item_count(0);
  image.publicity_printed = 0;
  image.subtotal_line_printed = 0;
  clear_descriptive();
  clear_kept_line();
  image.state = 3;
  clear_amount(image.authentication_amount);
  // The numbers have been raised by now, so the header line prints the new COO. Clearing the flag
  // makes the header block print for this document.
  clear_header_printed();
  print_title("CUPOM");
  return kDone;
}

int do_item() {
  if (image.state != 3 && image.state != 4) return kNotAllowed;
  const bool coupon = image.state == 3;
  char line[kLineBuffer];
  read_print_line(line);
  const int w = print_width();
  if (w < kMinLineWidth) return kBadArgument;
  // Columns 0-3 are reserved for the item number and a blank, so whatever the host sent there is
  // dropped before the line is parsed.
  if (coupon) std::memset(line, ' ', w < 4 ? w : 4);
  const char mark = line[w - 1];
  if (mark != ' ' && mark != '#') return kBadArgument;
  line[w - 1] = ' ';
  uint8_t amount[8];
  TaxedLine t;
  if (read_taxed_line(line, amount, &t) != kDone) return kBadArgument;
  const int count = item_count();
  if (coupon) {
    // A coupon item needs a description stored beforehand with 'g', unless the mark '#' waives it.
    // The mark itself was already blanked and is not printed.
    if (image.descriptive_lines[0][0] == 0 && mark != '#') return kItemLineMissing;
    // The printed number has three digits and wraps: the 1000th item shows 000.
    const int n = (count + 1) % 1000;
    line[0] = static_cast<char>('0' + n / 100);
    line[1] = static_cast<char>('0' + n / 10 % 10);
    line[2] = static_cast<char>('0' + n % 10);
  } else if (count > 0) {
    // A voucher takes a single item.
    return kBeyondEnd;
  }
  // Indexes 0-14 are tax codes and belong to a coupon; a voucher needs the blank code, which gives
  // 21 or more.
  if ((t.index < 15) != coupon) return kNotAllowed;
  if (coupon) print_descriptive_lines(5);
  print_document_line(line);
  book(t.index, amount, +1);
  std::memcpy(image.last_item_amount, amount, 8);
  image.last_item_tax = static_cast<uint8_t>(t.index);
  // Items past the 1000th are printed and totalled but have no record. The count still rises, and
  // subtotal_adjustment refuses once it passes 1000, since a spread could not reach those items.
  if (count < kItems) {
    uint8_t* rec = item(count);
    std::memset(rec, 0, 26);
    std::memcpy(rec + kItemAmount, amount, 8);
    rec[kItemTax] = static_cast<uint8_t>(t.index);
  }
  set_item_count(count + 1 > 0xFFFF ? 0xFFFF : count + 1);
  clear_amount(image.authentication_amount);
  clear_descriptive();
  clear_kept_line();
  return kDone;
}

namespace {
int store_line(uint8_t (*lines)[59], int count) {
  int n = 0;
  if (read_2digits(&n) != kDone) return kBadArgument;
  const char* text = cursor();
  if (n == 0 && *text == '\0') {
    std::memset(lines, 0, sizeof(uint8_t[59]) * static_cast<std::size_t>(count));
    return kDone;
  }
  if (n >= count) return kBeyondEnd;
  char line[kLineBuffer];
  read_print_line(line);
  std::memcpy(lines[n], line, kLineBuffer);
  return kDone;
}
}  // namespace

int do_descriptive_line() {
  // State 6 is allowed because do_payment prints up to two of these lines below the payment.
  if (image.state != 3 && image.state != 4 && image.state != 6) return kNotAllowed;
  if (in_intervention()) return kInIntervention;
  return store_line(image.descriptive_lines, 5);
}

int do_publicity_line() { return store_line(image.publicity_lines, 8); }

int do_discount_last() {
  if (image.state != 3 || image.subtotal_line_printed) return kNotAllowed;
  const int count = item_count();
  const int index = count >= 1 && count <= kItems ? count - 1 : -1;
  return discount(index, image.last_item_amount, true);
}

int do_discount_item() {
  if (image.state != 3 || image.subtotal_line_printed) return kNotAllowed;
  int index = 0;
  if (const int r = named_item(&index); r != kDone) return r;
  uint8_t net[8];
  net_value(index, net);
  return discount(index, net, false);
}

int do_surcharge_last() {
  if (image.state != 3) return kNotAllowed;
  char line[kLineBuffer];
  read_print_line(line);
  const int w = print_width();
  if (w < kMinLineWidth) return kBadArgument;
  uint8_t amount[8];
  TaxedLine t;
  if (line[w - 1] != ' ') return kBadArgument;
  if (read_taxed_line(line, amount, &t) != kDone) return kBadArgument;
  // The label is written into the line before the tax check, which is harmless as the line is
  // local and not yet printed.
  if (!put_label(line, t.label_end, kSurchargeLabel, false)) return kBadArgument;
  const int tax = image.last_item_tax;
  if (t.index != tax) return kBadArgument;
  line[w - 1] = '+';
  print_document_line(line);
  book(tax, amount, +1);
  bcd_add(image.partials[kSurcharges], amount);
  const int count = item_count();
  if (count >= 1 && count <= kItems) bcd_add(item(count - 1) + kItemSurcharge, amount);
  forget_last_item();
  std::memcpy(image.authentication_amount, amount, 8);
  clear_descriptive();
  clear_kept_line();
  return kDone;
}

int do_cancel_item() {
  if (image.state != 3 || image.subtotal_line_printed) return kNotAllowed;
  int index = 0;
  if (const int r = named_item(&index); r != kDone) return r;
  char line[kLineBuffer];
  read_print_line(line);
  const int w = print_width();
  if (w < kMinLineWidth) return kBadArgument;
  uint8_t amount[8];
  TaxedLine t;
  if (line[w - 1] != ' ') return kBadArgument;
  if (read_taxed_line(line, amount, &t) != kDone) return kBadArgument;
  uint8_t* rec = item(index);
  const int tax = rec[kItemTax];
  if (t.index != tax) return kBadArgument;
  uint8_t net[8];
  net_value(index, net);
  // The host must repeat the item's present net value, not its original price: an item of 10,00
  // with a discount of 1,00 is cancelled with 9,00.
  if (bcd_compare(amount, net) != 0) return kBadArgument;
  // All three partials are tested before anything is printed, because the subtractions below would
  // wrap instead of failing.
  if (bcd_compare(image.partials[tax], net) < 0 ||
      bcd_compare(image.partials[kDiscounts], rec + kItemDiscount) < 0 ||
      bcd_compare(image.partials[kSurcharges], rec + kItemSurcharge) < 0)
    return kAmountInconsistent;
  line[w - 1] = 'C';
  uint8_t number[2];
  bcd_store(static_cast<uint64_t>(index + 1), number, 2);
  const Field nf[] = {{FieldKind::kDigits, 2, number}};
  print_template("!ITEM @ CANCELADO\r", nf, 1);
  print_document_line(line);
  // The cancellation takes the net value plus the discount, and the discount leaves its own
  // partial. For 10,00 less 1,00 the cancellations grow by 10,00 and the discounts shrink by 1,00,
  // while subtotal and tax partial lose 9,00.
  if (tax < 15) {
    bcd_add(image.partials[kCancellations], net);
    bcd_add(image.partials[kCancellations], rec + kItemDiscount);
    bcd_sub(image.partials[kDiscounts], rec + kItemDiscount);
  }
  bcd_sub(image.partials[kSurcharges], rec + kItemSurcharge);
  bcd_sub(image.subtotal, net);
  bcd_sub(image.partials[tax], net);
  // The record keeps its amounts and just gets the flag, so the lines below can print them, 'e'
  // can still read them and the other items keep their numbers.
  rec[kItemFlags] |= 1;
  if (!bcd_is_zero(rec + kItemDiscount)) {
    const Field f[] = {{FieldKind::kAmount, 24, rec + kItemDiscount}};
    print_template("Canc. Desc.:@\r", f, 1);
  }
  if (!bcd_is_zero(rec + kItemSurcharge)) {
    const Field f[] = {{FieldKind::kAmount, 24, rec + kItemSurcharge}};
    print_template("Canc. Acr. :@\r", f, 1);
  }
  forget_last_item();
  std::memcpy(image.authentication_amount, net, 8);
  clear_descriptive();
  clear_kept_line();
  return kDone;
}

int cmd_read_item() {
  int index = 0;
  if (read_4digits(&index) != kDone) return kBadArgument;
  if (index > 999 || index >= item_count()) return kBeyondEnd;
  const uint8_t* rec = item(index);
  uint8_t r[26];
  r[0] = rec[kItemFlags];
  // The reply puts the discount after the amount and the surcharge last, unlike the record. Tax
  // indexes above 11 are reported 2 higher, so 12 becomes 14 and 21 becomes 23.
  std::memcpy(r + 1, rec + kItemAmount, 8);
  std::memcpy(r + 9, rec + kItemDiscount, 8);
  r[17] = static_cast<uint8_t>(rec[kItemTax] > 11 ? rec[kItemTax] + 2 : rec[kItemTax]);
  std::memcpy(r + 18, rec + kItemSurcharge, 8);
  set_reply(r, sizeof r);
  return kDone;
}

int do_keep_subtotal() {
  if (image.state != 3) return kDone;
  char line[kLineBuffer];
  read_print_line(line);
  uint8_t amount[8];
  const int column = read_long_amount(line, amount);
  // Nothing is printed yet: the line waits until a subtotal adjustment prints it. Requiring the
  // exact subtotal keeps a stale figure off the paper.
  if (column < 0 || bcd_compare(amount, image.subtotal) != 0) return kBadArgument;
  if (!put_label(line, column, "SUBTOTAL", true)) return kBadArgument;
  std::memcpy(image.subtotal_line, line, kLineBuffer);
  // The column is below the print width of at most 58, so the low byte is enough.
  image.subtotal_line_length[0] = static_cast<uint8_t>(column);
  image.subtotal_line_length[1] = 0;
  return kDone;
}

namespace {
int subtotal_adjustment(int sign) {
  if (image.state != 3) return kNotAllowed;
  if (sign < 0 && image.subtotal_line_printed) return kNotAllowed;
  char line[kLineBuffer];
  read_print_line(line);
  const int w = print_width();
  if (w < kMinLineWidth) return kBadArgument;
  if (line[w - 1] != ' ' || line[w - 2] != ' ' || line[w - 3] != ' ') return kBadArgument;
  uint8_t amount[8];
  const ParsedAmount a = parse_amount(line, w - 4, AmountKind::kAmount, amount);
  if (!a.ok) return kBadArgument;
  if (sign < 0) {
    if (bcd_compare(amount, image.subtotal) >= 0) return kAmountInconsistent;
    if (item_count() > kItems) return kNotAllowed;
    if (image.iss_discount_block &&
        (!bcd_is_zero(image.partials[10]) || !bcd_is_zero(image.partials[11])))
      return kNotAllowed;
    line[w - 1] = '-';
  } else {
    if (!put_label(line, a.left, kSurchargeLabel, false)) return kBadArgument;
    if (item_count() > kItems) return kNotAllowed;
    line[w - 1] = '+';
    // Booked once in full here, since spread() raises only the discount partial by itself.
    bcd_add(image.partials[kSurcharges], amount);
  }
  std::memcpy(image.authentication_amount, amount, 8);
  // The spread comes before printing, so a failed one puts no adjustment line on the paper.
  if (const int r = spread(amount, sign); r != kDone) return r;
  print_subtotal_adjustment(line);
  return kDone;
}
}  // namespace

int do_discount_subtotal() { return subtotal_adjustment(-1); }
int do_surcharge_subtotal() { return subtotal_adjustment(+1); }

int cmd_can_discount_subtotal() {
  return image.state == 3 && !image.subtotal_line_printed ? kDone : kNotAllowed;
}

int do_total() {
  // Other states answer success and change nothing. A voucher (state 4) passes on without a total
  // line.
  if (image.state != 3 && image.state != 4) return kDone;
  if (image.state == 3) {
    const char* text = cursor();
    if (*text == '\0') {
      print_short_rule();
      print_total_line(image.subtotal, "TOTAL");
    } else if (std::strcmp(text, "!") == 0) {
      print_expanded_total(image.subtotal, true);
    } else {
      char line[kLineBuffer];
      read_print_line(line);
      uint8_t amount[8];
      const int column = read_long_amount(line, amount);
      if (column < 0 || bcd_compare(amount, image.subtotal) != 0) return kBadArgument;
      if (!put_label(line, column, "TOTAL", true)) return kBadArgument;
      print_item_rule(column);
      print_document_line(line);
    }
  }
  forget_last_item();
  settle();
  std::memcpy(image.authentication_amount, image.subtotal, 8);
  // With nothing to pay there will be no payment command, so the document is closed at once.
  if (bcd_is_zero(image.subtotal)) return end_document();
  return kDone;
}

int do_payment() {
  if (image.state != 6) return kDone;
  int form = 0;
  const char* data = cursor();
  if (read_2digits(&form) != kDone || form < 1 || form > 20) return kBadArgument;
  // The two form digits are also the first two characters of the print line, so the cursor goes
  // back before the line is read.
  set_cursor(data);
  char line[kLineBuffer];
  read_print_line(line);
  uint8_t amount[8];
  if (read_long_amount(line, amount) < 0) return kBadArgument;
  line[2] = ' ';
  print_document_line(line);
  print_descriptive_lines(2);
  bcd_add(image.partials[40 + form], amount);
  bcd_add(image.paid, amount);
  clear_descriptive();
  clear_kept_line();
  if (bcd_compare(image.paid, image.subtotal) >= 0) {
    settle();
    // The change is taken from the form that completed the payment, so the forms add up to the
    // subtotal. For 10,00 paid with 6,00 and then 5,00, the second form keeps 4,00, while paid
    // stays at 11,00 and the change is 1,00.
    bcd_sub(image.partials[40 + form], image.change);
  }
  std::memcpy(image.authentication_amount, amount, 8);
  return kDone;
}

int do_change() {
  if (image.state != 7) return kDone;
  const char* text = cursor();
  if (*text == '\0') {
    // A zero change prints nothing in this form, yet the state still moves to 8.
    if (!bcd_is_zero(image.change)) print_total_line(image.change, "TROCO");
  } else if (std::strcmp(text, "!") == 0) {
    print_expanded_total(image.change, false);
  } else {
    char line[kLineBuffer];
    read_print_line(line);
    uint8_t amount[8];
    const int column = read_long_amount(line, amount);
    if (column < 0 || bcd_compare(amount, image.change) != 0) return kBadArgument;
    if (!put_label(line, column, "TROCO", false)) return kBadArgument;
    print_document_line(line);
    std::memcpy(image.authentication_amount, amount, 8);
  }
  image.state = 8;
  return kDone;
}

int end_document() {
  // Each pass moves the state forward until a case returns. An unpaid coupon goes from 3 to 6, has
  // the rest paid by form 20, passes 7 and 8 and ends in 2.
  for (;;) {
    switch (image.state) {
      case 1:
      case 2:
        return kDone;
      case 3:
      case 4:
        print_short_rule();
        print_total_line(image.subtotal, "TOTAL");
        settle();
        break;
      case 5:
        print_closing_lines();
        image.line_counter = 0;
        image.state = 2;
        clear_amount(image.authentication_amount);
        return kDone;
      case 6:
        if (bcd_compare(image.paid, image.subtotal) < 0) pay_the_rest();
        settle();
        break;
      case 7:
        if (!bcd_is_zero(image.change)) print_total_line(image.change, "TROCO");
        image.state = 8;
        break;
      case 8:
        close_coupon();
        return kDone;
      case 9:
      case 10:
      case 11:
      case 12:
        close_report();
        return kDone;
      case 13:
        image.state = 2;
        return kDone;
      default:
        return kNotAllowed;
    }
  }
}

int do_end_document() { return end_document(); }

int do_cancel_coupon() {
  if (image.state == 2) return kDone;
  const bool open = image.state == 3 || (image.state >= 6 && image.state <= 8);
  if (!open || image.document_kind != kKindCoupon) return kNotAllowed;
  // Takes the payments out of paid and the sales out of the subtotal, which reaches zero because
  // book() kept it equal to the sum of these partials. Discounts and surcharges are skipped here,
  // as close_coupon deals with them.
  for (int i = 0; i < kTotalizers; ++i) {
    if (i >= 15 && i <= 17) continue;
    if (i >= kFirstPayment) {
      bcd_sub(image.paid, image.partials[i]);
    } else if (!bcd_is_zero(image.partials[i])) {
      bcd_sub(image.subtotal, image.partials[i]);
      if (i < 15) bcd_add(image.partials[kCancellations], image.partials[i]);
    }
    clear_amount(image.partials[i]);
  }
  clear_kept_line();
  // Back in state 3, end_document runs the normal closing again, and the zero subtotal sends
  // close_coupon into its cancelled branch.
  if (image.state >= 6) image.state = 3;
  return end_document();
}

int do_cancel_previous() {
  if (image.state != 2 || image.last_document_kind != kKindCoupon ||
      (image.last_coupon_coo[0] | image.last_coupon_coo[1] | image.last_coupon_coo[2]) == 0)
    return kNotAllowed;
  image.state = 13;
  // The stored total is net of discounts, so adding them shows the gross value: 9,00 with a
  // discount of 1,00 is cancelled as 10,00.
  bcd_add(image.last_document_total, image.partials[kDiscounts]);
  // Undoes what close_coupon added to the day, apart from cancellations made within the coupon,
  // which stay. Tax partials and discounts (0-15) move to the cancellations; surcharges and
  // payments are just removed.
  for (int i = 0; i < kTotalizers; ++i) {
    if (i == kCancellations) continue;
    bcd_sub(image.day_totals[i], image.partials[i]);
    if (i < 16) bcd_add(image.day_totals[kCancellations], image.partials[i]);
  }
  bcd_increment(image.cancel_counter, 2);
  uint8_t cancelled_coo[3];
  std::memcpy(cancelled_coo, image.last_coupon_coo, 3);
  // The cancellation is a document of its own, so it gets a new COO before the title prints the
  // header line.
  bcd_increment(image.coo, 3);
  bcd_increment(image.ccf, 3);
  clear_header_printed();
  print_title("CANCELAMENTO");
  const Field coo[] = {{FieldKind::kDigits, 3, cancelled_coo}};
  print_template("\r     COO DO CUPOM CANCELADO:     @\r", coo, 1);
  const Field total[] = {{FieldKind::kAmount, 24, image.last_document_total}};
  print_template("     VALOR CANCELADO: @\r", total, 1);
  if (!bcd_is_zero(image.partials[kDiscounts])) {
    const Field d[] = {{FieldKind::kAmount, 24, image.partials[kDiscounts]}};
    print_template("     DESCONTO       : @\r", d, 1);
  }
  // Without this the same coupon could be cancelled twice and be subtracted from the day again.
  std::memset(image.last_coupon_coo, 0, 3);
  print_plain_line("");
  print_closing_lines();
  image.state = 2;
  clear_amount(image.authentication_amount);
  return kDone;
}

int cmd_can_cancel_previous() {
  return image.state == 2 && image.last_document_kind == kKindCoupon &&
                 (image.last_coupon_coo[0] | image.last_coupon_coo[1] | image.last_coupon_coo[2])
             ? kDone
             : kNotAllowed;
}

// Every change of the checksummed area stores the checksum (a damaged one
// stays damaged).
int cmd_open_coupon() { return stored(do_open_coupon()); }
int cmd_item() { return stored(do_item()); }
int cmd_descriptive_line() { return stored(do_descriptive_line()); }
int cmd_publicity_line() { return stored(do_publicity_line()); }
int cmd_discount_last() { return stored(do_discount_last()); }
int cmd_discount_item() { return stored(do_discount_item()); }
int cmd_surcharge_last() { return stored(do_surcharge_last()); }
int cmd_cancel_item() { return stored(do_cancel_item()); }
int cmd_keep_subtotal() { return stored(do_keep_subtotal()); }
int cmd_discount_subtotal() { return stored(do_discount_subtotal()); }
int cmd_surcharge_subtotal() { return stored(do_surcharge_subtotal()); }
int cmd_total() { return stored(do_total()); }
int cmd_payment() { return stored(do_payment()); }
int cmd_change() { return stored(do_change()); }
int cmd_end_document() { return stored(do_end_document()); }
int cmd_cancel_coupon() { return stored(do_cancel_coupon()); }
int cmd_cancel_previous() { return stored(do_cancel_previous()); }

}  // namespace fpemu
