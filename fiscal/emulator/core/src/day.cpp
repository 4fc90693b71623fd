// The fiscal day: its opening, the X reading and the Z reduction, with the
// day movement block they print.
#include <cstdio>
#include <cstring>

#include "fpemu/core.hpp"
#include "fpemu/decimal.hpp"
#include "fpemu/document.hpp"
#include "fpemu/fiscal.hpp"
#include "fpemu/handlers.hpp"
#include "fpemu/image.hpp"
#include "fpemu/layout.hpp"
#include "fpemu/memory.hpp"
#include "vorn/plat/fs.hpp"

namespace fpemu {
namespace {

// Only a kDone result refreshes the checksum here. A command that changes the image and then fails
// has to call update_checksum itself, as do_z_reduction does once the counter has moved.
int stored(int result) {
  if (result == kDone) update_checksum();
  return result;
}

constexpr char kNoVoucherListFile[] = "VR4M_SEM_CNF.TXT";
constexpr uint8_t kEventReduction = 0xC8;

// Prints nothing until the CRZ counter passes 2057, so 2058 is the first value that shows the box.
// A failed header check or counter read also drops the box silently, and the report goes on
// without it.
void remaining_days_box() {
  int crz = 0;
  if (header_check() != 3 || counter_read(Counter::kCrz, &crz) != kDone || crz <= 2057) return;
  uint8_t left[2];
  bcd_store(static_cast<uint64_t>(kReductionCount - crz), left, 2);
  const Field f[] = {{FieldKind::kDigits, 18, left}};
  print_template("\r!====================\r!DIAS RESTANTES: @\r!====================\r", f, 1);
}

bool opening_date_set() {
  return (image.opening_date[0] | image.opening_date[1] | image.opening_date[2]) != 0;
}

// Shared by the opening, the X reading and the Z reduction. Callers set image.state first, because
// the state decides whether the period line appears.
void movement_block() {
  remaining_days_box();
  const int w = print_width();
  // States 1 and 10 have no open day, so an X reading taken there omits the period line. The
  // opening (11) and the reduction (12) pass this test.
  if (image.state != 1 && image.state != 10 && opening_date_set()) {
    const Field f[] = {{FieldKind::kDate, 9, image.opening_date},
                       {FieldKind::kDigits, 3, image.day_first_coo},
                       {FieldKind::kDigits, 3, image.coo}};
    print_template(w <= 55 ? "Movimento do dia @\rOpera\xE7\xF5"
                             "es: de @ a @\r"
                           : "Movimento de @    Opera\xE7\xF5"
                             "es: de @ a @\r",
                   f, 3);
  }
  // If this file exists, the whole voucher section is left out, including the line saying that
  // none is registered.
  if (!vorn::plat::fs::exists(kNoVoucherListFile)) {
    bool any = false;
    const char* templ = w <= 41 ? "@@@@@\r" : w <= 55 ? "@ @ @@@\r" : "  @ @ @           @ @\r";
    for (int i = 0; i < 20; ++i) {
      // Byte 0 holds flags, of which bit 0 selects the minus sign; the 16-character name starts at
      // byte 1.
      const uint8_t* type = image.voucher_types[i];
      if (!valid_name(type + 1)) continue;
      if (!any) print_template("\rComprovantes:\r", nullptr, 0);
      any = true;
      uint8_t number[1];
      bcd_store(static_cast<uint64_t>(i + 1), number, 1);
      const char sign[1] = {(type[0] & 1) ? '-' : '+'};
      // Voucher totals sit after day totalizers 0-20, so i = 4 prints as number 05 with its amount
      // from day_totals[25]. The five fields fill the @ marks of the template in order.
      const Field f[] = {{FieldKind::kDigits, 1, number},
                         {FieldKind::kText, 1, sign},
                         {FieldKind::kText, 16, type + 1},
                         {FieldKind::kDigits, 18, image.voucher_counters[i]},
                         {FieldKind::kAmount, 24, image.day_totals[21 + i]}};
      print_template(templ, f, 5);
    }
    if (!any) print_template("\rNenhum comprovante cadastrado.\r\r", nullptr, 0);
  }
  print_plain_line("");
}

// A slot counts as used once its first byte differs from 0xFF. False has two meanings, no owner or
// a failed read, and the caller tells them apart through *result.
bool owner_recorded(int* result) {
  *result = kDone;
  for (int i = 0; i < kOwnerSlots; ++i) {
    uint8_t b = 0xFF;
    if (fiscal_read(kOwnerOffset + kOwnerStride * static_cast<std::size_t>(i), &b, 1) != kDone) {
      *result = kFiscalMemoryError;
      return false;
    }
    if (b != 0xFF) return true;
  }
  return false;
}

// The rest of the argument must be exactly "1"; an empty or longer text closes the report at once.
bool keep_open() { return std::strcmp(cursor(), "1") == 0; }

// The reduction record and its event; 0 or 10.
int record_reduction(int crz) {
  if (header_check() != 3) return kFiscalMemoryError;
  uint8_t rec[kReductionSize];
  std::memcpy(rec, image.grand_total, 8);
  // The first 8 bytes become the grand total minus its value at the start of the day, so
  // grand_total_day_start must still hold the old figure when this runs.
  bcd_sub(rec, image.grand_total_day_start);
  // gross sales, day totalizers 0-20, tax rates 0-11
  std::memcpy(rec + 8, image.day_totals, 21 * 8);
  std::memcpy(rec + 8 + 21 * 8, image.tax_rates, 24);
  // 8 + 168 + 24 gives 200 bytes: totalizers start at offset 8 and tax rates at 176. Changing
  // either part changes the stored record layout.
  static_assert(8 + 21 * 8 + 24 == kReductionSize);
  // Bytes are stored inverted, so a zero is written as 0xFF and a reader must invert them back.
  for (auto& b : rec) b = static_cast<uint8_t>(~b);
  // Records are indexed from zero while CRZ counts from one: reduction 1 goes to kReductionOffset
  // itself.
  if (fiscal_write(kReductionOffset + kReductionSize * static_cast<std::size_t>(crz - 1), rec,
                   kReductionSize) != kDone)
    return kFiscalMemoryError;
  int cro = 0;
  if (counter_read(Counter::kCro, &cro) != kDone) return kFiscalMemoryError;
  uint8_t clock[9];
  read_clock(clock);
  make_event(clock, cro, crz, static_cast<uint8_t>(kEventReduction + image.decimals),
             image.event_record);
  return event_append(image.event_record, crz) == kDone ? kDone : kFiscalMemoryError;
}

}  // namespace

void close_report() {
  print_closing_lines();
  state_checks();
  // Each open report state returns to its resting state: 9 and 11 to 2 (day open), 10 and 12 to 1
  // (day closed). The fiscal-memory readings arrive in 1 or 2, which this switch leaves alone.
  switch (image.state) {
    case 9:
    case 11:
      image.state = 2;
      break;
    case 10:
      image.state = 1;
      break;
    case 12:
      image.state = 1;
      image.clock_adjusted_today = 0;
      break;
    default:
      break;
  }
}

int do_open_day() {
  if (const int r = printer_ready(); r != kDone) return r;
  if (in_intervention()) return kInIntervention;
  int r = kDone;
  if (!owner_recorded(&r)) return r != kDone ? r : kNotAllowed;
  if (image.state != 1) return kNotAllowed;
  for (int i = 0; i < 20; ++i) {
    if (valid_name(image.payment_names[i])) continue;
    // Zero-filled so that the 16-byte copy pads the default name with zeros; slot 0 becomes
    // "FPG01".
    char name[17] = {};
    std::snprintf(name, sizeof name, "FPG%02d", i + 1);
    std::memcpy(image.payment_names[i], name, 16);
  }
  next_coo();
  bcd_increment(image.opening_counter, 2);
  clear_header_printed();
  print_title(
      "IN\xCD"
      "CIO DE DIA");
  uint8_t clock[9];
  read_clock(clock);
  image.opening_date[0] = clock[3];
  image.opening_date[1] = clock[2];
  image.opening_date[2] = clock[1];
  // Taken after next_coo, so the opening document itself is the first one of the day's range.
  std::memcpy(image.day_first_coo, image.coo, 3);
  // Must precede movement_block, which would skip the period line in state 1. With keep_open the
  // state stays 11 until a later command ends the document.
  image.state = 11;
  movement_block();
  if (keep_open()) {
    image.line_counter = 0;
  } else {
    close_report();
  }
  return kDone;
}

int do_x_reading() {
  if (const int r = printer_ready(); r != kDone) return r;
  if (image.state >= 3 && image.state <= 13) {
    // An open document is ended first, and the state it leaves must then be 1 or 2 for the reading
    // to start.
    if (const int r = end_document(); r != kDone) return r;
  }
  if (image.state == 1) {
    // States 10 and 9 remember whether the day was closed or open, so close_report can restore it.
    image.state = 10;
  } else if (image.state == 2) {
    image.state = 9;
  } else {
    return kNotAllowed;
  }
  next_coo();
  bcd_increment(image.opening_counter, 2);
  clear_header_printed();
  if (keep_open()) {
    print_rule();
    print_header_line();
    print_title_line("RELAT\xD3RIO");
    image.line_counter = 0;
    return kDone;
  }
  print_title("LEITURA");
  movement_block();
  close_report();
  return kDone;
}

int do_z_reduction() {
  if (const int r = printer_ready(); r != kDone) return r;
  if (in_intervention()) return kInIntervention;
  // Tested before end_document, so a refusal with no day open leaves a pending report in state 10
  // or 12 untouched.
  if (image.state == 1 || image.state == 10 || image.state == 12) return kNotAllowed;
  if ((image.state >= 3 && image.state <= 9) || image.state == 11 || image.state == 13) {
    if (const int r = end_document(); r != kDone) return r;
  }
  if (image.state != 2) return kNotAllowed;
  int before = 0;
  if (counter_read(Counter::kCrz, &before) != kDone) return kFiscalMemoryError;
  // Past the last reduction record the fiscal memory has no room.
  if (before >= kReductionCount) return kNoRoom;
  if (const int r = counter_increment(Counter::kCrz); r != kDone) return r;
  int crz = 0;
  // The counter is read back and must be exactly one higher, since crz selects the record slot
  // written below.
  if (counter_read(Counter::kCrz, &crz) != kDone || crz != before + 1) {
    update_checksum();
    return kFiscalMemoryError;
  }
  refresh_counts();
  next_coo();
  clear_header_printed();
  print_title("FIM DE DIA");
  if (record_reduction(crz) != kDone) {
    update_checksum();
    return kFiscalMemoryError;
  }
  image.state = 12;
  movement_block();
  // Clearing comes last because record_reduction and movement_block both read these totals.
  std::memset(image.day_totals, 0, sizeof image.day_totals);
  std::memset(image.voucher_counters, 0, sizeof image.voucher_counters);
  // The next day's gross sales are measured from here: the difference is zero until the grand
  // total grows.
  std::memcpy(image.grand_total_day_start, image.grand_total, 8);
  if (keep_open()) {
    image.line_counter = 0;
  } else {
    close_report();
  }
  return kDone;
}

namespace {

// Six digits into three BCD bytes (DDMMYY as written); false on anything
// else. The digits are not checked as a date.
bool read_bcd(int count, uint8_t* out) {
  // Count must be even; the readings pass 6 or 4, giving three or two bytes. "311299" becomes 0x31
  // 0x12 0x99. The string's end fails the digit test, and the cursor moves only on success.
  const char* p = cursor();
  for (int i = 0; i < count; ++i)
    if (p[i] < '0' || p[i] > '9') return false;
  for (int i = 0; i < count / 2; ++i)
    out[i] = static_cast<uint8_t>(((p[2 * i] - '0') << 4) | (p[2 * i + 1] - '0'));
  set_cursor(p + count);
  return true;
}

// Takes exactly one space; a second one makes the following read_bcd fail.
bool skip_blank() {
  if (*cursor() != ' ') return false;
  set_cursor(cursor() + 1);
  return true;
}

enum class Reading { kDates, kReductions, kComplete };

// The frame of a fiscal-memory reading: nothing is read from the fiscal
// memory and the state stays as it was.
int do_reading(Reading kind) {
  if (header_check() != 3) return kNotFormattedReading;
  if (const int r = printer_ready(); r != kDone) return r;
  if (image.state != 1 && image.state != 2) return kNotAllowed;
  uint8_t range[6] = {};
  if (kind == Reading::kDates) {
    if (!read_bcd(6, range) || !skip_blank() || !read_bcd(6, range + 3)) return kBadArgument;
  } else if (kind == Reading::kReductions) {
    // Reduction numbers go in bytes 1-2 and 4-5, with bytes 0 and 3 left zero: "0012 0345" gives
    // 00 00 12 00 03 45.
    if (!read_bcd(4, range + 1) || !skip_blank() || !read_bcd(4, range + 4)) return kBadArgument;
  }
  // Copied only after both ends parse, so a bad argument keeps the previous range. A complete
  // reading keeps it too.
  if (kind != Reading::kComplete) std::memcpy(image.reading_range, range, sizeof range);
  next_coo();
  clear_header_printed();
  print_title("LEITURA");
  remaining_days_box();
  if (kind == Reading::kDates) {
    const Field f[] = {{FieldKind::kDate, 9, image.reading_range},
                       {FieldKind::kDate, 9, image.reading_range + 3}};
    print_template("Datas: de @ a @\r", f, 2);
  } else if (kind == Reading::kReductions) {
    const Field f[] = {{FieldKind::kDigits, 2, image.reading_range + 1},
                       {FieldKind::kDigits, 2, image.reading_range + 4}};
    print_template("CRZ Inicial:@        CRZ Final:@\r", f, 2);
  }
  close_report();
  return kDone;
}

}  // namespace

int cmd_reading_by_dates() { return stored(do_reading(Reading::kDates)); }
int cmd_reading_by_reductions() { return stored(do_reading(Reading::kReductions)); }
int cmd_reading_complete() { return stored(do_reading(Reading::kComplete)); }

// Every change of the checksummed area stores the checksum (a damaged one
// stays damaged).
int cmd_open_day() { return stored(do_open_day()); }
int cmd_x_reading() { return stored(do_x_reading()); }
int cmd_z_reduction() { return stored(do_z_reduction()); }

}  // namespace fpemu
