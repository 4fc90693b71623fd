#include <cstring>

#include "fpemu/backend.hpp"
#include "fpemu/core.hpp"
#include "fpemu/image.hpp"
#include "fpemu/handlers.hpp"
#include "fpemu/layout.hpp"
#include "fpemu/memory.hpp"
#include "vorn/plat/time.hpp"

namespace fpemu {
namespace {

constinit const char* g_cursor = "";
constinit uint8_t g_reply[kReplySize] = {};
constinit int g_reply_length = 0;
constinit bool g_rewrite = false;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

using Handler = int (*)();

int no_operation() { return kDone; }
int unsupported() { return kUnknownCommand; }
// Index = command character - '0'.
constexpr Handler kHandlers[kHandlerCount] = {
    cmd_status,                 // '0' status
    cmd_open_day,               // '1' open the day
    cmd_memory_reset,           // '2' memory reset
    cmd_x_reading,              // '3' X reading
    cmd_z_reduction,            // '4' Z reduction
    cmd_ready,                  // '5' readiness check
    cmd_print_header,           // '6' print header
    cmd_open_voucher,           // '7' open non-fiscal voucher
    cmd_open_coupon,            // '8' open fiscal coupon
    cmd_end_document,           // '9' end document
    cmd_cancel_coupon,          // ':' cancel the coupon in progress
    cmd_item,                   // ';' item
    cmd_discount_last,          // '<' discount on the last item
    unsupported,                // '='
    cmd_geometry,               // '>' memory geometry
    cmd_open_linked,            // '?' open linked voucher
    cmd_cancel_previous,        // '@' cancel the previous coupon
    no_operation,               // 'A' line check
    cmd_can_cancel_previous,    // 'B' can the previous coupon be cancelled
    unsupported,                // 'C'
    cmd_format,                 // 'D' format fiscal memory
    cmd_serial,                 // 'E' record serial number
    cmd_owner,                  // 'F' record owner
    cmd_reading_by_dates,       // 'G' fiscal-memory reading by dates
    cmd_reading_by_reductions,  // 'H' fiscal-memory reading by reductions
    unsupported,                // 'I'
    cmd_print_owner,            // 'J' print owner identification
    no_operation,               // 'K'
    cmd_clear_event,            // 'L' record a memory-clear event
    unsupported,                // 'M'
    no_operation,               // 'N' (rewrites the memory)
    cmd_total,                  // 'O' total
    cmd_read_memory,            // 'P' read memory
    cmd_identification,         // 'Q' identification and counters
    cmd_read_clock,             // 'R' read clock
    cmd_sensors,                // 'S' sensors
    cmd_drawer,                 // 'T' open drawer
    cmd_feed,                   // 'U' feed
    cmd_reload_owners,          // 'V' reload owner lines
    cmd_program,                // 'W' program voucher type or payment form
    cmd_read_owner,             // 'X' read owner record
    cmd_read_event,             // 'Y' read fiscal-memory record
    cmd_tax_rate,               // 'Z' program tax rate
    cmd_reserve_lines,          // '[' reserve lines
    cmd_summer_time,            // '\' summer time
    cmd_can_discount_subtotal,  // ']' can the subtotal be discounted
    cmd_discount_subtotal,      // '^' discount on the subtotal
    cmd_write_byte,             // '_' write a memory byte
    unsupported,                // '`'
    unsupported,                // 'a'
    unsupported,                // 'b'
    cmd_set_clock,              // 'c' set clock
    cmd_cancel_item,            // 'd' cancel an item
    cmd_read_item,              // 'e' read an item
    cmd_surcharge_subtotal,     // 'f' surcharge on the subtotal
    cmd_descriptive_line,       // 'g' descriptive line
    cmd_keep_subtotal,          // 'h' keep subtotal line
    cmd_payment,                // 'i' payment
    cmd_change,                 // 'j' change
    cmd_cheque,                 // 'k' cheque
    unsupported,                // 'l'
    unsupported,                // 'm'
    cmd_authenticate,           // 'n' authentication
    cmd_publicity_line,         // 'o' publicity line
    cmd_read_parameter,         // 'p' read parameter record
    cmd_reading_complete,       // 'q' complete fiscal-memory reading
    cmd_header_line,            // 'r' program a header line
    cmd_surcharge_last,         // 's' surcharge on the last item
    unsupported,                // 't'
    unsupported,                // 'u'
    cmd_read_cmc7,              // 'v' read CMC-7
    cmd_bar_code,               // 'w' bar code
    cmd_discount_item,          // 'x' discount on an item
    cmd_long_data,              // 'y' long data
};

constexpr char kReadOnly[] = "056ABJKPQRSTUXY]eklmpvwy";

int run_table_command(int code) {
  if (code - '0' >= kHandlerCount) return kUnknownCommand;
  // Nothing may change the memory while its last save is still pending.
  if (save_pending() && !is_read_only(code)) return kFiscalMemoryError;
  if (const int r = state_checks(); r != kDone) return r;
  return kHandlers[code - '0']();
}

}  // namespace

bool is_read_only(int code) {
  if (code < '0' || code > 'y') return false;
  return std::strchr(kReadOnly, code) != nullptr;
}

bool rewrite_pending() { return g_rewrite; }

const char* cursor() { return g_cursor; }
void set_cursor(const char* p) { g_cursor = p ? p : ""; }

namespace {
int read_digits(int count, int* out) {
  int v = 0;
  for (int i = 0; i < count; ++i) {
    if (!is_digit(g_cursor[i])) return kBadArgument;
    v = v * 10 + (g_cursor[i] - '0');
  }
  g_cursor += count;
  *out = v;
  return kDone;
}
}  // namespace

int read_2digits(int* out) { return read_digits(2, out); }
int read_4digits(int* out) { return read_digits(4, out); }

void read_fixed(char* out, int n) {
  int i = 0;
  for (; i < n && g_cursor[i]; ++i) out[i] = g_cursor[i];
  g_cursor += i;
  for (; i < n; ++i) out[i] = '\0';
}

void read_print_line(char* out) {
  const int w = print_width();
  read_fixed(out, w);
  out[w] = '\0';
}

void set_reply(const void* bytes, int n) {
  g_reply_length = 0;
  append_reply(bytes, n);
}

void append_reply(const void* bytes, int n) {
  if (n <= 0) return;
  if (n > kReplySize - g_reply_length) n = kReplySize - g_reply_length;
  std::memcpy(g_reply + g_reply_length, bytes, static_cast<std::size_t>(n));
  g_reply_length += n;
}

int reply_length() { return g_reply_length; }
const uint8_t* reply_bytes() { return g_reply; }

// The line is cut at the given width and at the line buffer, whatever
// width the back-end reports.
int default_line_command(int code, const char* data) {
  no_operation();
  g_reply_length = 0;
  int w = impressora_colunas();
  if (w > kMaxWidth) w = kMaxWidth;
  if (w < 0) w = 0;
  const bool expanded = code == '"';
  if (expanded) w /= 2;
  char line[kLineBuffer];
  int n = 0;
  for (; n < w && data[n] && data[n] != '\n'; ++n) line[n] = data[n];
  line[n] = '\0';
  emit_line(line, expanded);
  return kDone;
}

int executa_comando_ecf(const char* memory_dir, int code, const char* data, uint8_t* reply,
                        int* reply_length) {
  g_reply_length = 0;
  int result = kUnknownCommand;
  if (!data) data = "";
  memory_check(memory_dir ? memory_dir : "");
  const int refused = build.before_command ? build.before_command(code) : kDone;
  if (refused != kDone) {
    result = refused;
  } else if (code < '0') {
    if (code == '!' || code == '"') {
      result =
          build.line_command ? build.line_command(code, data) : default_line_command(code, data);
    }
  } else {
    g_cursor = data;
    result = run_table_command(code);
    if (result == kDone && !is_read_only(code)) g_rewrite = true;
  }
  g_cursor = "";
  if (g_rewrite) {
    memory_save();
    g_rewrite = false;
  }
  if (g_reply_length > kReplySize) g_reply_length = kReplySize;
  if (reply && g_reply_length > 0)
    std::memcpy(reply, g_reply, static_cast<std::size_t>(g_reply_length));
  if (reply_length) *reply_length = g_reply_length;
  return result;
}

void delay(int ms) {
  const int64_t start = vorn::plat::time::mono_ms();
  for (;;) {
    impressora_escala();
    if (vorn::plat::time::mono_ms() - start >= ms) return;
    vorn::plat::time::sleep_ms(1);
  }
}

}  // namespace fpemu
