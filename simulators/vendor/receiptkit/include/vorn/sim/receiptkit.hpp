// The receipt-printer stand-in kit: what every maker-library stand-in
// shares. A stand-in writes what it was asked to print to a paper file the
// tests read: Latin-1 lines, printed text as received after the tag parser,
// and one bracketed marker line for everything that is not plain text.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace vorn::sim::receipt {

// The paper file: $VORN_RECEIPTKIT_PAPER when set, else "<base>.paper" in
// the working folder. Read at every write, so a test may move it.
std::string paper_path(std::string_view base);

// Appends lines to the paper, each ended by LF. Nothing is kept in library
// memory, so the paper survives an unload of the stand-in.
void write_lines(std::string_view base, std::string_view lines);
void write_line(std::string_view base, std::string_view line);

// Turns one tagged text into paper lines (LF-separated, no final LF).
// Layout tags (<cespl>n</cespl>, <c>, <ce>) leave nothing; <b> marks its
// line expanded ("[exp]" before it); <qrcode> gives "[qrcode <data>]" and
// its <texto_qrcode> text as plain lines; <code128c> gives
// "[barras CODE128 <text>]"; <ibmp> gives "[logo <name>]". Any other tag
// is written as "[tag? <tag>]".
std::string parse_tagged(std::string_view text);

// The text up to the closing tag `</name>` (or the end of `text`); `pos`
// moves past the closer.
std::string_view take_until(std::string_view text, std::size_t* pos, std::string_view name);

// "[tx 1D 77 03 ...]": raw bytes handed to the printer, in hexadecimal.
std::string hex_marker(const unsigned char* bytes, int length);

}  // namespace vorn::sim::receipt
