// Printed text: lines fitted to the printer's width, field templates and
// the fixed frame of every document. Every line is built in a fixed buffer
// of kLineBuffer bytes: printing allocates nothing.
#pragma once
#include <cstdint>

#include "fpemu/core.hpp"

namespace fpemu {

// Characters per line: the back-end's columns, at most 58.
int print_width();

// One line to the back-end. An answer of 1 is tried again, at most three
// calls in all; a third 1 counts as a printer error (12).
int16_t emit_line(const char* text, bool expanded);

// In a fiscal coupon printed unchanged with the line counter reset;
// elsewhere counted. Never expanded.
int16_t print_document_line(const char* text);
// A leading '!' prints the rest expanded; resets the line counter.
int16_t print_plain_line(const char* text);
// w '-'; 14 '-' ending three columns before the right margin; '-' from
// `column` to three columns before the right margin.
int16_t print_rule();
int16_t print_short_rule();
int16_t print_item_rule(int column);

// A field of a template. Digits of length n <= 16 print the n-byte BCD
// value's 2n digits; length 16 + n prints them with leading zeros as blanks.
// Amounts of length 24 print 14 integer characters, ',' and 2 decimals; of
// length 22 the 10 low integer digits, ',' and 2 decimals. A date (length
// 9) is 3 BCD bytes DD MM YY, a date and time (length 7) a clock record;
// text prints n characters with control characters as blanks.
enum class FieldKind : uint8_t { kDigits, kAmount, kDate, kDateTime, kText };
struct Field {
  FieldKind kind;
  int length;
  const void* value;
};

// Formats one field at `out` (room for at most `room` characters); answers
// the characters written.
int format_field(const Field& f, char* out, int room);

// A template: '\r' ends a line, '@' takes the next field, anything else is
// copied. Each line is built in blanks, cut at the width and printed as a
// plain line. Answers the first failure of the back-end, else 0.
int16_t print_template(const char* templ, const Field* fields, int count);
// Builds the first line of a template into `out` (kLineBuffer bytes),
// without printing; answers its length.
int build_template_line(const char* templ, const Field* fields, int count, char* out);

// The header line: date and time, ECF number and COO, laid out by width.
const char* header_line_template(int width);
int16_t print_header_line();
// The header block (header file lines, else header and owner lines of the
// image), unless it was printed already for this document; `lines` (when
// not null) gets the number of lines printed.
int16_t print_header_block(int* lines = nullptr);
// The five owner lines of the identification settings, centred as in the
// header block (empty ones skipped).
int16_t print_owner_lines();
bool header_printed();
void clear_header_printed();
// Header block, header line and the centred, expanded title.
int16_t print_title(const char* title);
// The centred, expanded title line alone.
int16_t print_title_line(const char* title);
// The header line again and the identification line; clears the
// header-printed flag.
int16_t print_closing_lines();

// The identification text of the closing lines (up to 20 characters);
// null or empty: none.
void set_identification_text(const char* text);
// The header file whose lines replace the header block; null or empty:
// none.
void set_header_file(const char* name);
const char* header_file();
// Prints the header file's '!' and '_' lines (at most 9); answers how many
// were printed, 0 when the file cannot be opened.
int print_header_file_lines();

// Whether the document in progress is a fiscal coupon (its lines are not
// counted).
bool in_fiscal_coupon();

}  // namespace fpemu
