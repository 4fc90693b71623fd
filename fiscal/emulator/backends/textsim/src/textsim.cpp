// The text-file printer: every printed line is appended to file 1 of the
// memory folder, and marker files there stand for the paper (2), the
// drawer (5), the printer (9) and the slip station (7, 12-15), so that an
// outside program or an operator plays the printer by creating and
// deleting them. The back-end keeps no state: every answer comes from the
// files at the moment of the call.
#include "textsim.hpp"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "fpemu/backend.hpp"
#include "fpemu/core.hpp"
#include "fpemu/layout.hpp"
#include "fpemu/memory.hpp"
#include "fpemu/printer.hpp"
#include "fpemu/store.hpp"
#include "vorn/plat/fs.hpp"
#include "vorn/serialport.h"

namespace fs = vorn::plat::fs;

namespace fpemu::textsim {
namespace {

// Appends bytes to a file of the memory folder; false when they could not
// all be written.
bool append(int number, const char* bytes, std::size_t n, bool text) {
  char p[kPathMax];
  if (!memory_file_path(number, p)) return false;
  std::FILE* f = fs::open(p, text ? "at" : "ab");
  if (!f) return false;
  const bool written = std::fwrite(bytes, 1, n, f) == n;
  return std::fclose(f) == 0 && written;
}

// One line of at most kColumns characters (more are cut), with its line
// feed, in text mode.
bool append_line(const char* text, std::size_t n) {
  char line[kColumns + 1];
  if (n > kColumns) n = kColumns;
  std::memcpy(line, text, n);
  line[n] = '\n';
  return append(kPaperFile, line, n + 1, true);
}

bool append_line(const char* text) { return append_line(text, std::strlen(text)); }

// A text in lines of kColumns characters (none for an empty text).
void append_pieces(const char* text) {
  for (std::size_t n = std::strlen(text); n > 0;) {
    const std::size_t piece = n < kColumns ? n : kColumns;
    append_line(text, piece);
    text += piece;
    n -= piece;
  }
}

constexpr char kRule[] = "----------------------------------------";

bool exists(int number) { return marker_exists(number); }

bool rename_file(int from, int to) {
  char a[kPathMax];
  char b[kPathMax];
  if (!memory_file_path(from, a) || !memory_file_path(to, b)) return false;
  const std::string existing = fs::find_existing(a);
  return !existing.empty() && fs::rename(existing.c_str(), b) == 0;
}

void write_document(const std::string& doc) {
  char p[kPathMax];
  if (!memory_file_path(kSlipDocument, p)) return;
  std::FILE* f = fs::open(p, "wt");
  if (!f) return;
  std::fwrite(doc.data(), 1, doc.size(), f);
  std::fclose(f);
}

// The free line takes up to 56 characters, the expanded line up to 28,
// each ended by a line feed.
int line_command(int code, const char* data) {
  const bool expanded = code == '"';
  const int limit = expanded ? kColumns / 2 : kColumns;
  char line[kColumns + 2];
  int n = 0;
  for (; n < limit && data[n]; ++n) line[n] = data[n];
  line[n++] = '\n';
  line[n] = '\0';
  const int16_t r = emit_line(line, expanded);
  return r == 0 ? int{kDone} : int{r};
}

// Only formatting runs without a printer: it is what makes one.
int before_command(int code) {
  if (code == 'D') return kDone;
  return exists(kPrinterMarker) ? kDone : kNoPrinter;
}

void after_format() {
  marker_create(kPrinterMarker);
  marker_create(kPaperMarker);
}

// The serial library sees every settings token first.
int settings_token(const char* token) { return SERIALPORT_tratou_argumento(token); }

}  // namespace

bool build_document(const char* text, std::string* doc) {
  try {
    doc->clear();
    bool expanded = false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p;
         ++p) {
      if (*p == 0xEC || *p == 0xEE) {
        expanded = true;
      } else if (*p == 0xED || *p == 0xEF) {
        expanded = false;
      } else {
        if (expanded && *p != '\n') doc->push_back(' ');
        doc->push_back(static_cast<char>(*p));
      }
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace fpemu::textsim

namespace fpemu::textsim {
namespace {

int print_line(const char* text, bool expanded) {
  char line[kColumns + 1];
  std::size_t n = 0;
  for (const char* p = text ? text : ""; *p && *p != '\n' && n < kColumns; ++p) {
    if (expanded) {
      line[n++] = ' ';
      if (n == kColumns) break;
    }
    line[n++] = *p;
  }
  return append_line(line, n) ? 0 : fpemu::kPrinterError;
}

int read_paper() { return exists(kPaperMarker) ? 0 : 1; }
int read_drawer() { return exists(kDrawerMarker) ? 1 : 0; }
void open_drawer() { fpemu::marker_create(kDrawerMarker); }

int feed_cut(int16_t lines) {
  if (lines < 0) return 0;
  const int n = lines == 0 ? 6 : lines;
  std::string feed;
  try {
    for (int i = 0; i < n; ++i) feed += " \r\n";
  } catch (const std::bad_alloc&) {
    return 0;
  }
  append(kPaperFile, feed.data(), feed.size(), false);
  return 0;
}

// The document goes to file 7. With a slip station attached (file 12), the
// station is told by moving 12 to 13 once the document is whole, and is
// given 12 polls two seconds apart to come back (file 12 again) with its
// verdict: 14 accepted, 15 refused, neither taken as accepted.
int16_t authenticate(const char* text) {
  std::string doc;
  if (!build_document(text, &doc)) return 1;
  write_document(doc);
  if (!exists(kSlipReady) || !rename_file(kSlipReady, kSlipWaiting)) return 0;
  for (int i = 0; i < kSlipPolls; ++i) {
    fpemu::delay(kSlipPollMs);
    if (exists(kSlipReady)) break;
  }
  if (exists(kSlipAccepted)) {
    fpemu::marker_delete(kSlipAccepted);
    return 0;
  }
  if (exists(kSlipRefused)) {
    fpemu::marker_delete(kSlipRefused);
    return 1;
  }
  return 0;
}

int print_barcode(int type, const char* text) {
  const unsigned t = static_cast<unsigned>(type < 0 ? -(type % 100) : type % 100);
  char heading[64];
  std::snprintf(heading, sizeof heading,
                "---- C\xF3"
                "digo de barras%c%c --------------",
                static_cast<char>('0' + t / 10), static_cast<char>('0' + t % 10));
  append_line("");
  append_line(heading);
  const char* t_text = text ? text : "";
  append_line(t_text, std::strlen(t_text));
  append_line(kRule);
  append_line("");
  return 1;
}

void qrcode(const char* data, bool with_text, const char* text) {
  append_line("");
  append_line(with_text ? "---- QR Code com texto------------------"
                        : "---- QR Code ---------------------------");
  append_pieces(data ? data : "");
  if (with_text) {
    append_line("---- Texto -----------------------------");
    if (text) append_pieces(text);
  }
  append_line(kRule);
  append_line("");
}

int print_qrcode(const char* data) {
  qrcode(data, false, nullptr);
  return 1;
}

int print_qrcode_text(const char* data, const char* text) {
  if (!data) return 0;
  qrcode(data, true, text);
  return 1;
}

// No printer: fixed answers, no model, no settings of its own.
constexpr kit::Printer kPrinter = {
    .build_number = kBuildNumber,
    .plain = {.columns = kColumns, .capabilities = 3, .feed_lines = 8},
    .no_cmc7 = 0,
    .authentication = {.columns = 79, .lines = 2},
    .print_line = print_line,
    .paper = read_paper,
    .drawer = read_drawer,
    .open_drawer = open_drawer,
    .barcode = print_barcode,
    .qrcode = print_qrcode,
    .feed_cut = feed_cut,
    .authenticate = authenticate,
    .qrcode_text = print_qrcode_text,
};

}  // namespace
}  // namespace fpemu::textsim

constinit const fpemu::kit::Printer fpemu::kit::printer = fpemu::textsim::kPrinter;

namespace fpemu {
const Build build = {textsim::line_command, textsim::before_command, textsim::after_format,
                     textsim::settings_token};
}
