// A receipt printer through the maker's library Printing.dll, which takes
// text with its own prefixes ("{==}", "{=F0}", "{+B}"). Answers of 0 are
// success; nothing is shown to the operator: a refused text stays queued
// and a refused cut or expanded line is not reported.
#include "dpsdk.hpp"

#include <cstring>
#include <iterator>
#include <string>

#include "fpemu/backend.hpp"
#include "fpemu/core.hpp"
#include "fpemu/front.hpp"
#include "fpemu/kit.hpp"
#include "fpemu/printer.hpp"
#include "vorn/dynstr.h"
#include "vorn/latin1.h"

namespace fpemu::dpsdk {
namespace {

namespace kit = fpemu::kit;

enum Slot {
  kOpenPrinter = 0,
  kClosePrinter = 1,
  kCutPaper = 2,
  kGetPrinterModel = 4,
  kPrintText = 5,
  kSetBarcodePrintSettings = 7,
  kPrintBarcode = 8,
  kPrintBarcodeQRCode = 9,
};

constinit kit::Library library("DTC1", "Printing.dll", 10);

constexpr kit::ModelRow kModels[] = {
    {"PP-50", 0, 47, 0, 1, 0, 0},    {"PP-55", 1, 47, 0, 1, 0, 0},
    {"PP-60", 2, 47, 0, 1, 0, 0},    {"CPM-10", 3, 47, 0, 1, 0, 0},
    {"DPP-250", 4, 41, 0, 1, 0, 0},  {"DPP-350", 5, 47, 0, 1, 0, 0},
    {"EP-50", 6, 47, 0, 1, 0, 0},    {"EP-55", 7, 47, 0, 1, 0, 0},
    {"EP-60", 8, 47, 0, 1, 0, 0},    {"EP-300", 9, 47, 0, 1, 0, 0},
    {"EP-1000", 10, 47, 0, 1, 0, 0}, {"EP-2000", 11, 47, 0, 1, 0, 0},
    {"DPP-450", 12, 47, 0, 1, 0, 0},
};
// Code held until the printer has answered. It is not 4, so prefix() gives "{==}" while the model
// is unknown.
constexpr uint8_t kLoadModel = 5;

// Each row is type, name, longest length, whether a shorter text is accepted, and whether only
// digits are. The EAN lengths leave out the check digit, which print_barcode() takes off the count
// before comparing.
constexpr kit::BarcodeType kBarcodes[] = {
    {1, "EAN-8", 7, false, true},    {2, "EAN-13", 12, false, true},
    {3, "CODE39", 15, true, false},  {4, "CODE128", 42, true, false},
    {5, "CODABAR", 20, true, false}, {6, "ITF", 30, true, true},
};
// The library's symbology number of each type.
constexpr int kSymbology[] = {0, 3, 2, 4, 8, 6, 5};

using Model = kit::Model;

struct Settings {
  int32_t speed;
  int32_t barcode_type;
  int32_t barcode_height;
  int32_t barcode_width;
};
// A height of 0 lies outside 1 to 255, so print_barcode() replaces it with 64. A type of 0 matches
// no row of kBarcodes.
constexpr Settings kDefaults = {11, 0, 0, 2};

constinit bool port_open = false;
// Set only by a successful identify(); until then model is empty and its width must not be used.
constinit bool identified = false;
constinit uint8_t model_code = kLoadModel;
constinit Model model{};
constinit Settings settings = kDefaults;
// The 7 is added to a line's length when room is judged: with 150 queued, a line of 40 makes 197
// and sends the queue first, while one of 30 makes 187 and is added.
kit::TextQueue queue(kQueueCapacity, 7);

// The rows point into settings itself, so reset() must assign to that object in place for them to
// stay valid.
const kit::Setting kSettings[] = {
    {"VELOC_SERIAL=", kit::SettingKind::kInteger, &settings.speed},
    {"TIPO_CODBAR=", kit::SettingKind::kInteger, &settings.barcode_type},
    {"ALTURA_CODBAR=", kit::SettingKind::kInteger, &settings.barcode_height},
    {"LARGURA_CODBAR=", kit::SettingKind::kInteger, &settings.barcode_width},
};

using FnVoid = int(VR_STDCALL*)();
using FnText = int(VR_STDCALL*)(const char*);

const char* prefix() { return model_code == 4 ? "{=F0}" : "{==}"; }

// Does nothing once the port is open. After a refusal (40) port_open stays false, so the next
// operation tries again.
int open_port() {
  if (port_open) return 0;
  int(VR_STDCALL * open)(int, int, int) = nullptr;
  if (const int r = library.bind(kOpenPrinter, "dpsdk_OpenPrinter", &open)) return r;
  if (open(fpemu::front_port(), settings.speed, 1) != 0) return 40;
  port_open = true;
  return 0;
}

// Fills model from the row of the code the library answers. On any error, 39 for an unknown code
// included, nothing is stored and the printer stays unidentified.
int identify() {
  if (const int r = open_port()) return r;
  FnVoid get = nullptr;
  if (const int r = library.bind(kGetPrinterModel, "dpsdk_GetPrinterModel", &get)) return r;
  const int code = get();
  const kit::ModelRow* row = kit::model_by_code(kModels, code);
  if (code < 0 || code > 12 || !row) return 39;
  model = Model{};
  std::strncpy(model.name, row->name, sizeof model.name - 1);
  model.columns = row->columns < kDefaultColumns ? row->columns : kDefaultColumns;
  model.cutter = row->cutter;
  model.feed_lines = row->feed_lines;
  model.cmc7 = row->cmc7;
  model.capabilities = row->capabilities;
  model_code = static_cast<uint8_t>(code);
  identified = true;
  return 0;
}

// Never opens the port itself: before the first open it answers false without asking the library.
// While the port is open and the model unknown, each call asks again.
bool is_identified() {
  if (identified) return true;
  if (!port_open) return false;
  identify();
  return identified;
}

int columns() { return is_identified() ? model.columns : kDefaultColumns; }

// Folds every refusal into 1, which lets flush() tell a refused text from a function that could
// not be bound.
int print_text(const char* text) {
  FnText fn = nullptr;
  if (const int r = library.bind(kPrintText, "dpsdk_PrintText", &fn)) return r;
  return fn(text) == 0 ? 0 : 1;
}

// The queue as one text; a refused text stays queued for the next send.
int flush() {
  if (queue.flushing || queue.empty()) return 0;
  // The queue never holds more than its capacity, so the copy is bounded.
  char copy[kQueueCapacity + 1];
  const std::size_t n = queue.size() < kQueueCapacity ? queue.size() : kQueueCapacity;
  std::memcpy(copy, queue.text().data(), n);
  copy[n] = '\0';
  if (const int r = open_port()) return r;
  // While this is set, a flush() entered during the library call returns at once instead of
  // sending the same text twice.
  queue.flushing = true;
  const int r = print_text(copy);
  queue.flushing = false;
  // A refusal (1) falls through to the return of 0 with the text kept; only other errors reach the
  // caller.
  if (r > 1) return r;
  if (r == 0) queue.drop();
  return 0;
}

// Sends what is queued before something that is not queued; a queue that
// cannot go is dropped.
void flush_first() {
  // A refused text counts as 0 here, so it is not dropped; the drop follows a failed open or bind.
  if (!queue.empty() && flush() != 0) queue.drop();
}

// Answers 41 when the port was never opened or the model is unknown, since the queue needs the
// model's prefix and width.
int add_line(const char* text) {
  if (!is_identified()) return 41;
  const int w = columns();
  if (w == 0) return 2;
  const std::size_t length = std::strlen(text);
  // A refused flush() answers 0, so the line is still added behind the kept text: 150 queued and a
  // line of 40 give 191.
  if (queue.would_overflow(length))
    if (const int r = flush()) return r;
  queue.append(prefix(), "", text, w, "");
  return 0;
}

// At most `limit` characters up to LF or NUL, trailing blanks cut.
std::string cut_line(const char* text, int limit) {
  std::string s;
  for (const char* p = text ? text : ""; *p && *p != '\n' && static_cast<int>(s.size()) < limit;
       ++p)
    s += *p;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Goes straight to the library, not through the queue, so print_line() has to send the queued
// lines first to keep the paper in order.
int print_expanded(const std::string& line) {
  if (!is_identified()) return 41;
  const int w = columns();
  if (w == 0) return 2;
  if (const int r = open_port()) return r;
  DYNSTR* t = nullptr;
  if (DYNSTR_cria(&t) != DYNSTR_OK) {
    if (t) DYNSTR_destroi(t);
    return kit::kNoMemory;
  }
  bool ok = DYNSTR_puts(t, prefix()) == DYNSTR_OK && DYNSTR_puts(t, "{+B}") == DYNSTR_OK;
  int k = 0;
  // Each letter takes two columns, its own and a blank, hence half the width: 47 columns hold 23
  // letters. "TOTAL" goes out as "T O T A L ".
  for (const char* p = line.c_str(); ok && *p && *p != '\n' && k < w / 2; ++p, ++k) {
    const char pair[3] = {*p, ' ', '\0'};
    ok = DYNSTR_puts(t, pair) == DYNSTR_OK;
  }
  ok = ok && DYNSTR_puts(t, "\n") == DYNSTR_OK;
  int r = ok ? 0 : kit::kNoMemory;
  if (ok) {
    FnText fn = nullptr;
    r = library.bind(kPrintText, "dpsdk_PrintText", &fn);
    // The library's answer is ignored; only a failed bind or lack of memory is returned.
    if (r == 0) fn(DYNSTR_str(t));
  }
  DYNSTR_destroi(t);
  return r;
}

int print_line(const char* text, bool expanded) {
  const int w = columns();
  if (!expanded) return add_line(cut_line(text, w).c_str());
  const std::string line = cut_line(text, w / 2);
  flush_first();
  return print_expanded(line);
}

// Replaces a value outside the range with the default rather than clamping it: a height of 300
// becomes 64, not 255.
int in_range(int v, int low, int high, int otherwise) {
  return v >= low && v <= high ? v : otherwise;
}

// Sends the settings, then the code; 0 is success here, which print_barcode() turns into its own
// 1.
int barcode_library(int type, const char* text, int length, int height, int width) {
  if (const int r = open_port()) return r;
  const std::size_t limit = static_cast<std::size_t>(identified ? model.columns : kDefaultColumns);
  std::string copy;
  for (const char* p = text; *p && copy.size() < limit; ++p)
    copy += static_cast<char>(LATIN1_filtra_carac(static_cast<unsigned char>(*p)));
  if (type < 1 || type > 6) return 69;
  // Long codes are forced to the narrowest width: an ITF of 22 digits set to width 4 prints at 2,
  // one of 20 keeps 4.
  if ((type == 3 && length > 9) || (type == 4 && length > 28) || (type == 5 && length > 12) ||
      (type == 6 && length > 20))
    width = 2;
  int(VR_STDCALL * settings_fn)(int, int, int, int) = nullptr;
  if (const int r =
          library.bind(kSetBarcodePrintSettings, "dpsdk_SetBarcodePrintSettings", &settings_fn))
    return r;
  if (settings_fn(1, width, 0, height) != 0) return 41;
  int(VR_STDCALL * print)(int, const char*, int) = nullptr;
  if (const int r = library.bind(kPrintBarcode, "dpsdk_PrintBarcode", &print)) return r;
  return print(kSymbology[type], copy.c_str(), length) != 0 ? 41 : 0;
}

// Answers 1 when printed, and also for an empty text or a non-digit in a digits-only type, where
// nothing is printed; 0 for other failures.
int print_barcode(int type, const char* text) {
  if (!text || !*text) return 1;
  if (open_port() != 0) return 0;
  // Runs before the type and length are checked, so queued lines are sent even when the bar code
  // is then turned down.
  flush_first();
  if (type == 0) type = settings.barcode_type;
  const kit::BarcodeType* t = kit::find_type(kBarcodes, type);
  if (!t) return 0;
  int length = static_cast<int>(std::strlen(text));
  // Only the count shrinks: the library gets all 13 digits of an EAN-13 with a length of 12.
  if ((type == 2 && length == 13) || (type == 1 && length == 8)) --length;
  if (length > t->maximum || (length < t->maximum && !t->shorter_allowed)) return 0;
  if (t->digits_only && !kit::all_digits(text, static_cast<std::size_t>(length))) return 1;
  const int height = in_range(settings.barcode_height, 1, 255, 64);
  const int width = in_range(settings.barcode_width, 2, 4, 2);
  return barcode_library(type, text, length, height, width) == 0 ? 1 : 0;
}

// Answers 1 for a printed or empty text and 0 for any failure. The model need not be known, only
// the port open.
int print_qrcode(const char* data) {
  if (!data || !*data) return 1;
  DYNSTR* copy = nullptr;
  if (DYNSTR_cria_inic(&copy, data) != DYNSTR_OK) {
    if (copy) DYNSTR_destroi(copy);
    return 0;
  }
  int r = 0;
  if (open_port() == 0) {
    flush_first();
    int(VR_STDCALL * fn)(int, int, const char*, int) = nullptr;
    if (library.bind(kPrintBarcodeQRCode, "dpsdk_PrintBarcodeQRCode", &fn) == 0) {
      const int length = static_cast<int>(std::strlen(DYNSTR_str(copy)));
      // The size grows with the length: 63 characters give 4, 64 give 14 and 192 give 19.
      const int size = length < 64 ? 4 : length < 192 ? 14 : 19;
      r = fn(size, 3, DYNSTR_str(copy), length) == 0 ? 1 : 0;
    }
  }
  DYNSTR_destroi(copy);
  return r;
}

// The pointer is to the module's own model, which reset() empties in place.
const kit::Model* identified_model() { return is_identified() ? &model : nullptr; }

// Whatever the library answers.
int cut() {
  // Queued lines must reach the paper before the cut, or they would land on the next receipt.
  flush_first();
  if (const int e = open_port()) return e;
  FnVoid fn = nullptr;
  if (library.bind(kCutPaper, "dpsdk_CutPaper", &fn) == 0) fn();
  return 0;
}

constexpr kit::Printer kPrinter = {
    .build_number = kBuildNumber,
    .plain = {.columns = kDefaultColumns},
    .model = identified_model,
    .settings = kSettings,
    .setting_count = std::size(kSettings),
    .authentication = {.columns = 47},
    .open = open_port,
    .print_line = print_line,
    .cut = cut,
    .barcode = print_barcode,
    .qrcode = print_qrcode,
};

}  // namespace

// Reads the flags without calling the library, so looking at the state never identifies the
// printer.
State state() {
  return {port_open, identified, model_code, identified ? model.columns : kDefaultColumns,
          static_cast<int>(queue.size())};
}

// Forgets the open port without closing it in the library; the next operation opens it again.
void reset() {
  port_open = false;
  identified = false;
  model_code = kLoadModel;
  model = Model{};
  settings = kDefaults;
  queue.drop();
  queue.flushing = false;
}

}  // namespace fpemu::dpsdk

constinit const fpemu::kit::Printer fpemu::kit::printer = fpemu::dpsdk::kPrinter;

namespace fpemu {
const Build build = {nullptr, nullptr, nullptr, nullptr};
}
