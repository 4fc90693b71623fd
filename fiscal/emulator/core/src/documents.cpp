// Non-fiscal documents: the voucher of a programmed type and the linked
// voucher that follows a coupon; the header lines, the line reservation and
// the header and owner prints.
#include <cstring>

#include "fpemu/backend.hpp"
#include "fpemu/core.hpp"
#include "fpemu/decimal.hpp"
#include "fpemu/document.hpp"
#include "fpemu/handlers.hpp"
#include "fpemu/image.hpp"
#include "fpemu/layout.hpp"
#include "fpemu/memory.hpp"

namespace fpemu {
namespace {

constexpr char kDefaultTitle[] = "COMPROVANTE N\xC3O FISCAL";
constexpr uint8_t kKindLinked = 99;

// Passes the result through and renews the image checksum only on kDone, because a refused opening
// returns before it has changed the image.
int stored(int result) {
  if (result == kDone) update_checksum();
  return result;
}

void clear_amount(uint8_t* a) { std::memset(a, 0, 8); }

// What every document's start forgets of the one before.
void start_document() {
  std::memset(image.partials, 0, sizeof image.partials);
  clear_amount(image.subtotal);
  clear_amount(image.paid);
  clear_amount(image.change);
  clear_header_printed();
}

void end_of_opening() {
  image.line_counter = 0;
  clear_amount(image.authentication_amount);
  std::memset(image.last_coupon_coo, 0, 3);
}

int do_open_voucher() {
  // Repeating the command while the voucher is open succeeds at once, so neither the counters nor
  // the COO advance twice.
  if (image.state == 4) return kDone;
  if (image.state != 2) return kNotAllowed;
  int type = 0;
  if (read_2digits(&type) != kDone || type < 1 || type > 20) return kBadArgument;
  // An optional mark after the type picks the opening: '}' prints nothing, ']' prints a rule, the
  // header line and the title line. Whatever follows is the title, and an empty rest selects the
  // default.
  const char mode = *cursor();
  const bool silent = mode == '}';
  const bool rule = mode == ']';
  if (silent || rule) set_cursor(cursor() + 1);
  const char* title = *cursor() ? cursor() : kDefaultTitle;

  // Stored from zero, so types 1-20 become 0-19 and cannot meet the 99 of a linked voucher.
  image.document_kind = static_cast<uint8_t>(type - 1);
  // Two BCD bytes count to 9999 and then go on from 1, since bcd_increment skips zero.
  bcd_increment(image.voucher_counters[type - 1], 2);
  bcd_increment(image.gnf, 3);
  next_coo();
  start_document();
  clear_amount(image.last_item_amount);
  image.last_item_tax = kNoItem;
  image.item_count[0] = 0;
  image.item_count[1] = 0;
  image.publicity_printed = 0;
  image.subtotal_line_printed = 0;
  std::memset(image.descriptive_lines, 0, sizeof image.descriptive_lines);
  image.subtotal_line[0] = 0;
  image.subtotal_line_length[0] = 0;
  image.subtotal_line_length[1] = 0;
  if (!silent) {
    if (rule) {
      print_rule();
      print_header_line();
      print_title_line(title);
    } else {
      print_title(title);
    }
  }
  // The state changes after the title but before the type line, and also when the opening is
  // silent.
  image.state = 4;
  if (!silent) {
    uint8_t number[1];
    bcd_store(static_cast<uint64_t>(type), number, 1);
    const Field f[] = {{FieldKind::kDigits, 1, number},
                       {FieldKind::kText, 16, image.voucher_types[type - 1] + 1},
                       {FieldKind::kDigits, 2, image.voucher_counters[type - 1]}};
    // The three fields fill the @ marks in order: type number, programmed name, and this type's
    // own counter, already incremented above.
    print_template("  @:@ (@)\r", f, 3);
  }
  end_of_opening();
  return kDone;
}

int do_open_linked() {
  if (image.state == 5) return kDone;
  if (image.state != 2) return kNotAllowed;
  const char* title = *cursor() ? cursor() : kDefaultTitle;
  image.document_kind = kKindLinked;
  bcd_increment(image.gnf, 3);
  next_coo();
  // Unlike start_document, this leaves the subtotal, paid and change amounts of the preceding
  // coupon as they are.
  std::memset(image.partials, 0, sizeof image.partials);
  clear_header_printed();
  print_rule();
  print_header_line();
  print_title_line(title);
  image.state = 5;
  end_of_opening();
  return kDone;
}

}  // namespace

int cmd_open_voucher() { return stored(do_open_voucher()); }
int cmd_open_linked() { return stored(do_open_linked()); }

// A digit 0-4 and the text of that header line, or "#" to empty it.
int cmd_header_line() {
  if (!in_intervention() || image.state != 1) return kNotAllowed;
  const char c = *cursor();
  if (c < '0' || c > '4') return kBadArgument;
  const char* text = cursor() + 1;
  uint8_t* line = image.header_lines[c - '0'];
  // Emptying fills the line with zeros, whereas a programmed text is padded with spaces. A text of
  // 44 characters or more fills the field and leaves no terminator, so readers must go by the
  // length.
  if (std::strcmp(text, "#") == 0) {
    std::memset(line, 0, 44);
    return kDone;
  }
  int n = 0;
  for (; n < 44 && text[n]; ++n) line[n] = static_cast<uint8_t>(text[n]);
  for (; n < 44; ++n) line[n] = ' ';
  return kDone;
}

int cmd_reserve_lines() {
  int n = 0;
  if (read_2digits(&n) != kDone) return kBadArgument;
  // Up to ten lines in total are granted: with 7 already counted, 3 more pass and 4 do not. Past
  // ten, states 1 and 2 refuse, states 5-13 restart the count, and the remaining states accept
  // with the count unchanged.
  if (n + image.line_counter <= 10) return kDone;
  if (image.state == 1 || image.state == 2) return kReservationRefused;
  if (image.state >= 5 && image.state <= 13) image.line_counter = 0;
  return kDone;
}

int cmd_print_header() {
  clear_header_printed();
  int lines = 0;
  print_header_block(&lines);
  // The number of lines goes back as a character, so 3 lines reply '3'.
  const uint8_t r = static_cast<uint8_t>('0' + lines);
  set_reply(&r, 1);
  return kDone;
}

int cmd_print_owner() {
  if (!in_intervention()) return kNotAllowed;
  print_owner_lines();
  // The clock must be refreshed before the template prints it, as the field points straight into
  // the image.
  refresh_clock();
  const Field f[] = {{FieldKind::kDateTime, 7, image.clock}};
  print_template("@\r", f, 1);
  impressora_avanca_corta(0);
  return kDone;
}

}  // namespace fpemu
