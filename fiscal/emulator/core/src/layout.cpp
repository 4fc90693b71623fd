/*
 * Turns texts, templates and BCD fields into printer lines and sends them all through emit_line,
 * which retries. Template lines are built by build_line with format_field and leave by
 * print_plain_line, which zeroes the line counter in the shared image; print_document_line counts
 * its lines instead, except inside a coupon. One flag shared by the header functions keeps
 * print_header_block from printing twice in a document: it stays set until print_closing_lines or
 * clear_header_printed drops it.
 */
#include "fpemu/layout.hpp"

#include <cstdio>
#include <cstring>

#include "fpemu/backend.hpp"
#include "fpemu/decimal.hpp"
#include "fpemu/image.hpp"
#include "vorn/plat/fs.hpp"

namespace fpemu {
namespace {

constexpr int kHeaderFileLineMax = 89;
constexpr int kHeaderFileLinesMax = 9;
constexpr int kIdentificationMax = 20;
constexpr int kHeaderFileNameMax = 299;

constinit bool g_header_printed = false;
constinit char g_identification[kIdentificationMax + 1] = {};
constinit char g_header_file[kHeaderFileNameMax + 1] = {};

// Runs from 1 to 10 and then starts again at 1: 9 becomes 10, while 10 is zeroed before the
// increment.
void count_line() {
  if (image.line_counter > 9) image.line_counter = 0;
  ++image.line_counter;
}

void reset_counter() { image.line_counter = 0; }

char digit_char(unsigned nibble) { return static_cast<char>('0' + nibble); }

// The 2n digits of an n-byte BCD value.
int put_digits(const uint8_t* p, int n, char* out) {
  for (int i = 0; i < n; ++i) {
    out[2 * i] = digit_char(p[i] >> 4);
    out[2 * i + 1] = digit_char(p[i] & 0x0F);
  }
  return 2 * n;
}

// Leading zeros of the first `lead` characters become blanks.
void blank_leading_zeros(char* s, int lead) {
  // Stops at the first other character, so zeros inside the number stay. Callers leave the last
  // digit out of `lead`, so a value of zero still shows one 0.
  for (int i = 0; i < lead && s[i] == '0'; ++i) s[i] = ' ';
}

int bcd_byte_value(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

void put2(char* out, int v) {
  out[0] = static_cast<char>('0' + (v / 10) % 10);
  out[1] = static_cast<char>('0' + v % 10);
}

// DD/MM/ and the day and month of a date.
void put_day_month(char* out, const uint8_t* day, const uint8_t* month) {
  put_digits(day, 1, out);
  out[2] = '/';
  put_digits(month, 1, out + 3);
  out[5] = '/';
}

// Copies at most n characters of `src` to `out`, a NUL ending the copy;
// the rest up to `pad` is blanks. Answers the new length.
int copy_padded(char* out, const uint8_t* src, int n, int pad) {
  int len = 0;
  for (; len < n && src[len]; ++len) out[len] = static_cast<char>(src[len]);
  for (; len < pad; ++len) out[len] = ' ';
  return len;
}

int blanks(char* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = ' ';
  return n > 0 ? n : 0;
}

}  // namespace

int print_width() {
  // Callers fill fixed line buffers up to this width and put a NUL at that index, so the clamp to
  // 0..kMaxWidth is what bounds their writes.
  const int w = impressora_colunas();
  if (w < 0) return 0;
  return w > kMaxWidth ? kMaxWidth : w;
}

int16_t emit_line(const char* text, bool expanded) {
  // Only an answer of 1 is tried again; any other goes back at once, success or failure. Three
  // answers of 1 become kPrinterError.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int16_t r = impressora_imprime_linha(text, expanded ? 1 : 0);
    if (r != 1) return r;
  }
  return kPrinterError;
}

bool in_fiscal_coupon() {
  switch (image.state) {
    case 3:
    case 6:
    case 7:
    case 8:
      return true;
    default:
      return false;
  }
}

int16_t print_document_line(const char* text) {
  if (in_fiscal_coupon()) {
    reset_counter();
  } else {
    count_line();
  }
  return emit_line(text, false);
}

int16_t print_plain_line(const char* text) {
  reset_counter();
  // The leading '!' is a mark for expanded print and is not printed itself. It works the same when
  // it comes from a field at the start of a template line.
  if (text[0] == '!') return emit_line(text + 1, true);
  return emit_line(text, false);
}

int16_t print_rule() {
  char line[kLineBuffer];
  const int w = print_width();
  std::memset(line, '-', static_cast<std::size_t>(w));
  line[w] = '\0';
  return print_document_line(line);
}

int16_t print_item_rule(int column) {
  char line[kLineBuffer];
  const int w = print_width();
  int end = w - 3;
  if (column < 0) column = 0;
  if (end < column) end = column;
  int len = blanks(line, column);
  for (; len < end; ++len) line[len] = '-';
  line[len] = '\0';
  return print_document_line(line);
}

int16_t print_short_rule() {
  // Fourteen dashes that end three columns before the edge: at width 48 the rule starts at column
  // 31 and ends before column 45, counting from 0.
  const int start = print_width() - 3 - 14;
  return print_item_rule(start > 0 ? start : 0);
}

// Numbers and dates are formatted in `tmp` and cut on the right to `room`, so one that does not
// fit loses its last characters. Text goes straight to `out`. No NUL is written; the caller ends
// the line.
int format_field(const Field& f, char* out, int room) {
  if (room <= 0) return 0;
  char tmp[kLineBuffer + 40];
  int len = 0;
  const auto* v = static_cast<const uint8_t*>(f.value);
  switch (f.kind) {
    case FieldKind::kDigits: {
      // A length over 16 means length minus 16 bytes with leading zeros blanked: 18 with the bytes
      // 00 42 gives two blanks and 42, while a length of 2 gives 0042.
      int n = f.length > 16 ? f.length - 16 : f.length;
      if (n > 16) n = 16;
      if (n < 0) n = 0;
      len = put_digits(v, n, tmp);
      if (f.length > 16 && len > 0) blank_leading_zeros(tmp, len - 1);
      break;
    }
    case FieldKind::kAmount:
      // The value is eight BCD bytes, the last one holding the digits after the comma. Length 22
      // skips the first two bytes and gives ten places before the comma, any other length gives
      // fourteen; zero ends in 0,00.
      if (f.length == 22) {
        len = put_digits(v + 2, 5, tmp);
        blank_leading_zeros(tmp, len - 1);
      } else {
        len = put_digits(v, 7, tmp);
        blank_leading_zeros(tmp, len - 1);
      }
      tmp[len++] = ',';
      len += put_digits(v + 7, 1, tmp + len);
      break;
    case FieldKind::kDate: {
      put_day_month(tmp, v, v + 1);
      const int year = bcd_byte_value(v[2]);
      // Two-digit years turn at 90: 91 is printed as 1991 and 90 as 2090.
      put2(tmp + 6, year > 90 ? 19 : 20);
      put_digits(v + 2, 1, tmp + 8);
      len = 10;
      break;
    }
    case FieldKind::kDateTime: {
      // century, year, month, day, hour, minute, second, 0, summer flag
      put_day_month(tmp, v + 3, v + 2);
      // The first byte is the ordinal of the century, and year 00 is the last of its century: 21
      // and 24 give 2024, 20 and 00 give 2000.
      const int ordinal = bcd_byte_value(v[0]);
      put2(tmp + 6, v[1] == 0 ? ordinal : ordinal - 1);
      put_digits(v + 1, 1, tmp + 8);
      tmp[10] = ' ';
      put_digits(v + 4, 1, tmp + 11);
      tmp[13] = ':';
      put_digits(v + 5, 1, tmp + 14);
      // The flag is the ninth byte, so the value must be a full clock record whatever length the
      // field states.
      tmp[16] = v[8] ? 'V' : ' ';
      len = 17;
      break;
    }
    case FieldKind::kText: {
      // Reads `length` bytes without stopping at a NUL. Control bytes become blanks, since a NUL
      // among them would end the printed line early.
      const int n = f.length < room ? f.length : room;
      for (int i = 0; i < n; ++i) {
        const uint8_t c = v[i];
        out[i] = (c < 32 || c == 127) ? ' ' : static_cast<char>(c);
      }
      return n > 0 ? n : 0;
    }
  }
  if (len > room) len = room;
  std::memcpy(out, tmp, static_cast<std::size_t>(len));
  return len;
}

namespace {

// Builds the template line that starts at `templ` into `out`; answers the
// line's length and sets `next` to the text after its '\r' (or its end) and
// `field` past the fields it took.
int build_line(const char* templ, const Field* fields, int count, int* field, char* out,
               const char** next) {
  const int w = print_width();
  std::memset(out, ' ', kMaxWidth);
  int pos = 0;
  int used = 0;
  const char* p = templ;
  for (; *p && *p != '\r'; ++p) {
    if (*p == '@') {
      // A '@' with no field left prints nothing. A field is used up even when the line is already
      // full, so the fields of later lines keep their places.
      if (*field < count) {
        pos += format_field(fields[*field], out + pos, w - pos);
        ++*field;
      }
    } else if (pos < w) {
      out[pos++] = *p;
    }
    if (pos > used) used = pos;
  }
  out[used] = '\0';
  *next = *p == '\r' ? p + 1 : p;
  return used;
}

}  // namespace

int build_template_line(const char* templ, const Field* fields, int count, char* out) {
  int field = 0;
  const char* next = nullptr;
  return build_line(templ, fields, count, &field, out, &next);
}

int16_t print_template(const char* templ, const Field* fields, int count) {
  char line[kLineBuffer];
  int field = 0;
  int16_t first_failure = 0;
  const char* p = templ;
  // The field index lives outside the loop, so each line goes on where the one before stopped. A
  // failed line does not stop the rest; the first failure is returned.
  while (*p) {
    const char* next = nullptr;
    build_line(p, fields, count, &field, line, &next);
    const int16_t r = print_plain_line(line);
    if (r != 0 && first_failure == 0) first_failure = r;
    p = next;
  }
  return first_failure;
}

const char* header_line_template(int width) {
  // The clock takes 17 characters, `ecf_number` four and `coo` six, so the templates make lines of
  // 40, 42, 45, 48, 50 and 56 characters. Each limit lies just below the next longer line: width
  // 47 gets the line of 45, width 48 the line of 48.
  if (width <= 41) return "@  Caixa:@ COO:@\r";
  if (width <= 44) return "@  Caixa:@   COO:@\r";
  if (width <= 47) return "@    Caixa:@    COO:@\r";
  if (width <= 49) return "@      Caixa:@     COO:@\r";
  if (width <= 55) return "@      Caixa:@       COO:@\r";
  return "@         Caixa:@          COO:@\r";
}

int16_t print_header_line() {
  refresh_clock();
  const Field fields[] = {{FieldKind::kDateTime, 7, image.clock},
                          {FieldKind::kDigits, 2, image.ecf_number},
                          {FieldKind::kDigits, 3, image.coo}};
  return print_template(header_line_template(print_width()), fields, 3);
}

bool header_printed() { return g_header_printed; }
void clear_header_printed() { g_header_printed = false; }

namespace {

// A header or owner line of the image: a '!' line expanded and centred in
// half the width, any other centred in the width; both padded to the width.
int16_t print_identification_line(const uint8_t* src) {
  char line[kLineBuffer];
  const int w = print_width();
  int len;
  bool expanded = false;
  if (src[0] == '!') {
    expanded = true;
    const int half = w / 2;
    // Centres a block of 22 columns, not the text's own length: at width 48 half is 24, so one
    // blank comes first. An ordinary line uses a block of 44, which gives two blanks at 48.
    len = blanks(line, half >= 23 ? (half - 22) / 2 : 0);
    len += copy_padded(line + len, src + 1, 43, 0);
  } else {
    len = blanks(line, w >= 45 ? (w - 44) / 2 : 0);
    len += copy_padded(line + len, src, 44, 0);
  }
  if (len > w) len = w;
  len += blanks(line + len, w - len);
  line[len] = '\0';
  reset_counter();
  return emit_line(line, expanded);
}

}  // namespace

int16_t print_header_block(int* lines) {
  int printed = 0;
  int16_t first_failure = 0;
  if (!g_header_printed) {
    if (g_header_file[0] != '\0') printed = print_header_file_lines();
    // The image's lines are used only when the header file is unset, cannot be opened or has no
    // line to print; otherwise the file replaces them.
    if (printed == 0) {
      reload_owner_lines();
      for (const auto* block : {&image.header_lines, &image.owner_lines}) {
        for (const auto& l : *block) {
          if (l[0] == 0) continue;
          const int16_t r = print_identification_line(l);
          if (r != 0 && first_failure == 0) first_failure = r;
          ++printed;
        }
      }
    }
    g_header_printed = true;
  }
  if (lines) *lines = printed;
  return first_failure;
}

int16_t print_owner_lines() {
  reload_owner_lines();
  int16_t first_failure = 0;
  for (const auto& l : image.owner_lines) {
    if (l[0] == 0) continue;
    const int16_t r = print_identification_line(l);
    if (r != 0 && first_failure == 0) first_failure = r;
  }
  return first_failure;
}

int16_t print_title_line(const char* title) {
  char line[kLineBuffer];
  const int w = print_width();
  const int tlen = static_cast<int>(std::strlen(title));
  int len = 0;
  line[len++] = '!';
  // An expanded line is laid out in half the width: at 48, a title of 10 characters gets (24 - 10)
  // / 2 = 7 blanks after the '!'.
  if (tlen < w / 2) len += blanks(line + len, (w / 2 - tlen) / 2);
  for (int i = 0; i < tlen && len < kMaxWidth; ++i) line[len++] = title[i];
  while (len < w) line[len++] = ' ';
  line[len] = '\0';
  return print_plain_line(line);
}

int16_t print_title(const char* title) {
  int16_t first_failure = print_header_block();
  const int16_t r = print_header_line();
  if (r != 0 && first_failure == 0) first_failure = r;
  const int16_t t = print_title_line(title);
  return first_failure != 0 ? first_failure : t;
}

int16_t print_closing_lines() {
  int16_t first_failure = print_header_line();
  int16_t r;
  if (g_identification[0]) {
    const Field fields[] = {
        {FieldKind::kText, static_cast<int>(std::strlen(g_identification)), g_identification}};
    r = print_template("Velmora  FPEMU  @\r", fields, 1);
  } else {
    const Field fields[] = {{FieldKind::kText, 7, image.brand},
                            {FieldKind::kText, 5, image.model},
                            {FieldKind::kDigits, 4, image.identification}};
    r = print_template("@  @  Fabr:@\r", fields, 3);
  }
  if (r != 0 && first_failure == 0) first_failure = r;
  // Ends the document, so the next print_header_block prints the header again.
  g_header_printed = false;
  return first_failure;
}

void set_identification_text(const char* text) {
  std::size_t n = text ? std::strlen(text) : 0;
  if (n > kIdentificationMax) n = kIdentificationMax;
  if (n) std::memcpy(g_identification, text, n);
  g_identification[n] = '\0';
}

void set_header_file(const char* name) {
  std::size_t n = name ? std::strlen(name) : 0;
  if (n > kHeaderFileNameMax) n = kHeaderFileNameMax;
  if (n) std::memcpy(g_header_file, name, n);
  g_header_file[n] = '\0';
}

const char* header_file() { return g_header_file; }

// Lines end at LF (a CR before it dropped); bytes past the 89th of a line
// are skipped, and a NUL byte is an ordinary byte of its line.
int print_header_file_lines() {
  if (g_header_file[0] == '\0') return 0;
  vorn::plat::fs::File f(vorn::plat::fs::open(g_header_file, "rb"));
  if (!f) return 0;
  const int w = print_width();
  char line[kHeaderFileLineMax + 1];
  int printed = 0;
  int len = 0;
  bool at_end = false;
  while (!at_end && printed < kHeaderFileLinesMax) {
    const int c = std::getc(f.get());
    if (c == EOF) {
      // A last line without LF is still handled; with nothing collected the loop ends here.
      at_end = true;
      if (len == 0) break;
    } else if (c != '\n') {
      if (len < kHeaderFileLineMax) line[len++] = static_cast<char>(c);
      continue;
    }
    if (len > 0 && line[len - 1] == '\r') --len;
    line[len] = '\0';
    // Only lines marked '!' (expanded) or '_' (normal) are printed and count towards the nine. A
    // mark alone prints an empty line. The result is the number of lines sent, not the printer's
    // answer.
    if (len > 0 && (line[0] == '!' || line[0] == '_')) {
      const bool expanded = line[0] == '!';
      const int limit = expanded ? w / 2 : w;
      char out[kLineBuffer];
      int n = len - 1;
      if (n > limit) n = limit;
      std::memcpy(out, line + 1, static_cast<std::size_t>(n));
      out[n] = '\0';
      reset_counter();
      emit_line(out, expanded);
      ++printed;
    }
    len = 0;
  }
  return printed;
}

}  // namespace fpemu
