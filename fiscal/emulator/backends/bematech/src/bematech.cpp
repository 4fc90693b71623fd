// A Bematech receipt printer through the maker's library mp2032.dll: plain
// text with three leading blanks in a 1024-character queue, raw commands
// through ComandoTX, and the library's answers read through a result table
// ("close" answers close the port after a warning).
#include "bematech.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "fpemu/backend.hpp"
#include "fpemu/core.hpp"
#include "fpemu/front.hpp"
#include "fpemu/kit.hpp"
#include "fpemu/printer.hpp"
#include "vorn/latin1.h"

namespace fpemu::bematech {
namespace {

namespace kit = fpemu::kit;

// Carries out the core's receipt operations as calls into mp2032.dll, each function bound under a
// slot number just before it is used. The core reaches the operations through the kPrinter table.
// Text lines collect in one queue and leave it when the next would not fit, or before a cut,
// barcode or QR code that must follow them on paper. The open port, the identified flag, the model
// and the settings are shared: open_port clears identified, and identify fills the model again
// from the settings. Answers passed through map can close the port in the middle of an operation.
enum Slot {
  kIniciaPorta = 0,
  kFechaPorta = 1,
  kAcionaGuilhotina = 2,
  kBematechTX = 3,
  kComandoTX = 4,
  kCodabar = 5,
  kCode128 = 6,
  kCode39 = 7,
  kEan13 = 8,
  kEan8 = 9,
  kItf = 10,
  kConfiguraCodigoBarras = 12,
  kConfiguraModeloImpressora = 13,
  kConfiguraTaxaSerial = 14,
  kPrintNVBitmap = 16,
  kLeStatus = 17,
  kLeStatusGaveta = 18,
};

using FnText = int(VR_STDCALL*)(const char*);
using FnVoid = int(VR_STDCALL*)();
using FnInt = int(VR_STDCALL*)(int);
using FnBytes = int(VR_STDCALL*)(const char*, int);

constexpr const char* kLogoFile = "VR4M_LOGO_C.BMP";

// 19 is one more than the highest slot in use, 18.
constinit kit::Library library("BMP1", "mp2032.dll", 19);

// Rows are found by their code, not their position: the codes run 0, 1, 5, 7, so a setting of 3
// finds nothing.
constexpr kit::ModelRow kModels[] = {
    {"MP-20 TH", 0, 60, 2, 1, 0, 0},
    {"MP-20 MI", 1, 60, 2, 5, 0, 2},
    {"MP-4000 TH", 5, 64, 2, 1, 0, 0},
    {"MP-4200 TH", 7, 64, 2, 1, 0, 0},
};
constexpr uint8_t kLoadModel = 7;

// After the maximum length come shorter_allowed and digits_only. The EAN maximums, 7 and 12, leave
// out the check digit.
constexpr kit::BarcodeType kBarcodes[] = {
    {1, "EAN-8", 7, false, true},    {2, "EAN-13", 12, false, true},
    {3, "CODE39", 15, true, false},  {4, "CODE128", 44, true, false},
    {5, "CODABAR", 20, true, false}, {6, "ITF", 30, true, true},
};

using Model = kit::Model;

struct Settings {
  int32_t invert_drawer;
  int32_t model;
  int32_t usb;
  int32_t speed;
  // Used when print_barcode is given type 0. If this is 0 too, no row matches and the answer is
  // 34.
  int32_t barcode_type;
  // The default 0 lies outside 1 to 255, so print_barcode uses 48.
  int32_t barcode_height;
  int32_t barcode_width;
};
constexpr Settings kDefaults = {0, kLoadModel, 0, 9600, 0, 0, 0};

constinit bool port_open = false;
// Stays true after close_port, so lines can still be queued while the port is closed; the next
// opening clears it.
constinit bool identified = false;
// Keeps its last value when identify fails, so the barcode, QR code and logo choices have a model
// to go by even then.
constinit uint8_t model_code = kLoadModel;
constinit Model model{};
constinit Settings settings = kDefaults;
kit::TextQueue queue(kQueueCapacity, 5);

// Points straight at the fields of settings. reset assigns new values in place, which keeps these
// pointers valid.
const kit::Setting kSettings[] = {
    {"INVERTE_GAVETA", kit::SettingKind::kFlag, &settings.invert_drawer},
    {"MODELO_IMPRESSORA=", kit::SettingKind::kInteger, &settings.model},
    {"PORTA_USB", kit::SettingKind::kFlag, &settings.usb},
    {"VELOC_SERIAL=", kit::SettingKind::kInteger, &settings.speed},
    {"TIPO_CODBAR=", kit::SettingKind::kInteger, &settings.barcode_type},
    {"ALTURA_CODBAR=", kit::SettingKind::kInteger, &settings.barcode_height},
    {"LARGURA_CODBAR=", kit::SettingKind::kInteger, &settings.barcode_width},
};

int used_columns() { return identified ? model.columns : kDefaultColumns; }

// Does nothing on a closed port. The flag is cleared even when FechaPorta cannot be bound, and
// identified is left as it is.
void close_port() {
  FnVoid fn = nullptr;
  if (port_open && library.bind(kFechaPorta, "FechaPorta", &fn) == 0) fn();
  port_open = false;
}

// A library answer through the result table.
int map(int answer) {
  bool closes = false;
  const int r = mapped(answer, &closes);
  // With the port already closed, a further closing answer gives its code without a second
  // warning.
  if (closes && port_open) {
    close_port();
    kit::show_for("ImpressoraFalhou", 5000);
  }
  return r;
}

// Every opening of a closed port identifies the printer again.
int open_port() {
  if (port_open) return 0;
  identified = false;
  FnInt configure = nullptr;
  if (const int r =
          library.bind(kConfiguraModeloImpressora, "ConfiguraModeloImpressora", &configure))
    return r;
  // A refusal is only remembered here; the speed is still set, and the test before start then
  // skips IniciaPorta.
  const bool configured = configure(settings.model) == 1;
  int speed = settings.speed;
  char port[8] = "USB";
  if (settings.usb) {
    speed = 115200;
  } else {
    // A port number outside 1 to 8 falls back to COM1.
    const int n = fpemu::front_port();
    std::snprintf(port, sizeof port, "COM%d", n >= 1 && n <= 8 ? n : 1);
  }
  FnInt rate = nullptr;
  if (library.bind(kConfiguraTaxaSerial, "ConfiguraTaxaSerial", &rate) == 0) rate(speed);
  FnText start = nullptr;
  if (const int r = library.bind(kIniciaPorta, "IniciaPorta", &start)) {
    // As the library has it: the port counts as open.
    port_open = true;
    return r;
  }
  if (!configured || start(port) != 1) {
    // Set only so that close_port calls FechaPorta; with the flag false it would skip the call.
    port_open = true;
    close_port();
    return 40;
  }
  port_open = true;
  return 0;
}

// The length is passed explicitly, so zero bytes get through, as in the 1B 61 00 that ends a QR
// code.
int send_bytes(const std::string& bytes) {
  FnBytes fn = nullptr;
  if (const int r = library.bind(kComandoTX, "ComandoTX", &fn)) return r;
  return map(fn(bytes.data(), static_cast<int>(bytes.size())));
}

// Line spacing and condensed mode, before every text.
void start_commands() {
  send_bytes({0x1B, 0x33, 0x12});
  send_bytes({0x1B, 0x0F});
}

// The port is opened first because an opening clears identified. A model number without a row
// gives 39 and leaves the port open. Columns are capped at 58, so the 64 of the MP-4200 TH become
// 58.
int identify() {
  if (const int r = open_port()) return r;
  const kit::ModelRow* row = kit::model_by_code(kModels, settings.model);
  if (!row) return 39;
  model = Model{};
  std::snprintf(model.name, sizeof model.name, "%s", row->name);
  model.columns =
      static_cast<uint8_t>(row->columns < kDefaultColumns ? row->columns : kDefaultColumns);
  model.cutter = row->cutter;
  model.feed_lines = row->feed_lines;
  model.cmc7 = row->cmc7;
  model.capabilities = row->capabilities;
  model_code = row->code;
  identified = true;
  start_commands();
  return 0;
}

// Never opens a closed port by itself: it identifies only when the port is already open, and
// otherwise reports what is known.
bool is_identified() {
  if (identified) return true;
  if (!port_open) return false;
  identify();
  return identified;
}

// Returns the library's raw answer, where 1 is success; the caller has to pass it through map.
int send_text(const char* text) {
  FnText fn = nullptr;
  if (const int r = library.bind(kBematechTX, "BematechTX", &fn)) return r;
  return fn(text);
}

// Sends the whole queue in one call and empties it only on answer 1. After any other result the
// text is still queued, and the caller decides whether to drop it. The flushing flag makes a
// nested call return 0 at once.
int flush() {
  if (queue.flushing || queue.empty()) return 0;
  const std::string copy = queue.text();
  queue.flushing = true;
  int r = open_port();
  if (r == 0) {
    start_commands();
    FnText fn = nullptr;
    r = library.bind(kBematechTX, "BematechTX", &fn);
    if (r == 0) {
      // Its mapped answer: a refused send counts as failed.
      const int answer = fn(copy.c_str());
      if (answer == 1) queue.drop();
      r = map(answer);
    }
  }
  queue.flushing = false;
  return r;
}

// Text that cannot be sent is dropped, so it cannot come out later, below the code or cut it
// belonged above.
void flush_first() {
  if (!queue.empty() && flush() != 0) queue.drop();
}

// The 3 counts the leading blanks. A 58-character line takes 62 with its line feed, so 16 lines
// hold 992 and a 17th makes the queue go first. Without an identified printer the answer is 41 and
// nothing is queued.
int append_line(const std::string& line) {
  if (!is_identified()) return 41;
  const int columns = used_columns();
  if (columns == 0) return 2;
  // A queue that cannot go, refused included, is emptied with the line
  // dropped: it never passes its capacity.
  if (queue.would_overflow(line.size() + 3) && flush() != 0) {
    queue.drop();
    return 0;
  }
  queue.append("", "   ", line.c_str(), columns, "");
  return 0;
}

// Takes text up to the first line feed or the column limit and trims trailing blanks; null counts
// as empty. Expanded text gets a blank after each character, so 29 characters fill the 58 columns.
int print_line(const char* text, bool expanded) {
  const int columns = is_identified() ? model.columns : kDefaultColumns;
  const int limit = expanded ? columns / 2 : columns;
  std::string line;
  for (const char* p = text ? text : ""; *p && *p != '\n' && static_cast<int>(line.size()) < limit;
       ++p)
    line += *p;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (!expanded) return append_line(line);
  std::string wide;
  for (char c : line) {
    wide += c;
    wide += ' ';
  }
  return append_line(wide);
}

int normal_line(const char* text) { return print_line(text, false); }

// Only answer 32 gives 1. A port that fails to open gives 0, the same as any other reading.
int read_paper() {
  FnVoid fn = nullptr;
  if (open_port() != 0 || library.bind(kLeStatus, "Le_Status", &fn) != 0) return 0;
  return fn() == 32 ? 1 : 0;
}

// Without inversion a reading of 1 gives 0 and anything else gives 1; INVERTE_GAVETA swaps the
// two. A failed opening or binding gives 0 either way.
int read_drawer() {
  FnVoid fn = nullptr;
  if (open_port() != 0 || library.bind(kLeStatusGaveta, "Le_Status_Gaveta", &fn) != 0) return 0;
  const int s = fn();
  return (settings.invert_drawer ? s == 1 : s != 1) ? 1 : 0;
}

// Replaces a value outside the range instead of clamping it: a height of 300 becomes 48, not 255.
int in_range(int v, int low, int high, int otherwise) {
  return v >= low && v <= high ? v : otherwise;
}

int barcode_library(int type, const char* text, int length, int height, int width) {
  std::string copy;
  const int columns = used_columns();
  for (const char* p = text; *p && static_cast<int>(copy.size()) < columns; ++p)
    copy += static_cast<char>(LATIN1_filtra_carac(static_cast<unsigned char>(*p)));
  // The offset shrinks as the code grows: 12 digits of EAN-13 give 113 - 24 = 89.
  int offset = 113 - 2 * length;
  const char* name = nullptr;
  int slot = 0;
  switch (type) {
    case 1:
    case 2:
      // Cuts off a check digit that was given: 7891234567895 with length 12 goes out as
      // 789123456789.
      copy.resize(std::min<std::size_t>(copy.size(), static_cast<std::size_t>(length)));
      name = type == 1 ? "ImprimeCodigoBarrasEAN8" : "ImprimeCodigoBarrasEAN13";
      slot = type == 1 ? kEan8 : kEan13;
      break;
    case 3:
      // Longer codes lose the configured width: with width 2, nine characters keep it and ten are
      // set to 0.
      if (length > 9) width = 0;
      name = "ImprimeCodigoBarrasCODE39";
      slot = kCode39;
      break;
    case 4:
      // Past 28 characters a second formula takes over: 44 characters give 56 - 44 = 12, where the
      // first would give 25.
      if (length > 28) {
        width = 0;
        offset = 56 - length;
      }
      name = "ImprimeCodigoBarrasCODE128";
      slot = kCode128;
      break;
    case 5:
      if (length > 12) width = 0;
      name = "ImprimeCodigoBarrasCODABAR";
      slot = kCodabar;
      break;
    case 6:
      if (length > 20) width = 0;
      name = "ImprimeCodigoBarrasITF";
      slot = kItf;
      break;
    default:
      return 69;
  }
  int(VR_STDCALL * configure)(int, int, int, int, int) = nullptr;
  if (const int r = library.bind(kConfiguraCodigoBarras, "ConfiguraCodigoBarras", &configure))
    return r;
  if (const int r = map(configure(height, width, 0, 1, offset))) return r;
  FnText fn = nullptr;
  if (const int r = library.bind(slot, name, &fn)) return r;
  // A refused code returns here, so the set-up made for it stays in the library.
  if (const int r = map(fn(copy.c_str()))) return r;
  // Back to the library's defaults; its answer is the operation's.
  return configure(48, 0, 0, 1, 0);
}

int print_barcode(int type, const char* text) {
  if (open_port() != 0) return 1;
  flush_first();
  // Called for its effect on model_code, which is tested next; the flush may have reopened the
  // port and cleared identified.
  is_identified();
  if (model_code == 1) {
    kit::barcode_text(type, text ? text : "", used_columns(), normal_line);
    return 1;
  }
  if (!text || !*text) return 2;
  if (type == 0) type = settings.barcode_type;
  const kit::BarcodeType* t = kit::find_type(kBarcodes, type);
  if (!t) return 34;
  const int given = static_cast<int>(std::strlen(text));
  int length = given;
  // From here length leaves out the check digit while given still counts it; the difference tells
  // the later test that there is a digit to verify.
  if ((type == 1 && length == 8) || (type == 2 && length == 13)) --length;
  if (length > t->maximum || (length < t->maximum && !t->shorter_allowed)) return 0;
  if (t->digits_only && !kit::all_digits(text, static_cast<std::size_t>(length))) return 1;
  // A check digit given must be the right one.
  if (length < given &&
      (text[length] < '0' || text[length] > '9' ||
       kit::ean_check_digit(text, static_cast<std::size_t>(length)) != text[length] - '0'))
    return 2;
  return barcode_library(type, text, length, in_range(settings.barcode_height, 1, 255, 48),
                         in_range(settings.barcode_width, 0, 2, 0));
}

// Only model 7 gets the raw command; the others print through the text fallback. On model 7, empty
// data or more than 4296 bytes gives 2 before anything of the code is sent.
int print_qrcode(const char* data) {
  if (open_port() != 0) return 1;
  flush_first();
  is_identified();
  if (model_code != 7) {
    kit::qrcode_text(data ? data : "", used_columns(), normal_line);
    return 1;
  }
  if (!data || !*data) return 2;
  const std::size_t n = std::strlen(data);
  if (n > kQrMaximum) return 2;
  std::string bytes;
  try {
    // The last two bytes are the data length, low byte first: 300 goes as 2C 01.
    bytes = {0x1B,
             0x61,
             0x01,
             0x1D,
             0x6B,
             0x51,
             0x02,
             0x04,
             0x09,
             0x01,
             static_cast<char>(n & 0xFF),
             static_cast<char>(n >> 8)};
    bytes.append(data, n);
  } catch (const std::bad_alloc&) {
    return kit::kNoMemory;
  }
  FnBytes fn = nullptr;
  if (const int r = library.bind(kComandoTX, "ComandoTX", &fn)) return r;
  const int answer = fn(bytes.data(), static_cast<int>(bytes.size()));
  // Alignment is restored only after an accepted code. Otherwise map runs for its closing effect
  // alone, and the result is 1 in both cases.
  if (answer == 1) send_bytes({0x1B, 0x61, 0x00});
  else map(answer);
  return 1;
}

// The pointer is to the shared model, which the next identification overwrites in place.
const kit::Model* identified_model() { return is_identified() ? &model : nullptr; }

// Leaves the queue alone, so lines waiting there are still unsent when the drawer pulse goes out.
void open_drawer() {
  if (open_port() == 0) send_bytes({0x1B, 0x76, 0x32});
}

int cut() {
  flush_first();
  if (!is_identified() || model.cutter == 0) return 0;
  // Needed even when identified, since that flag outlives a closed port.
  if (const int e = open_port()) return e;
  FnInt fn = nullptr;
  if (const int e = library.bind(kAcionaGuilhotina, "AcionaGuilhotina", &fn)) return e;
  return map(fn(0));
}

// The text goes before the code, through the library's text.
int qrcode_text(const char* data, const char* text) {
  if (!data) return fpemu::kUnknownCommand;
  if (text && *text && open_port() == 0) {
    // The text bypasses the queue, so lines already waiting must go first to keep their order on
    // paper.
    flush_first();
    start_commands();
    map(send_text(text));
  }
  return print_qrcode(data);
}

// The bitmap file is only checked for existence; the library is given just the numbers 1 and 0.
// The result is 1 only when the mapped answer is 0.
int logo() {
  if (open_port() != 0) return 0;
  is_identified();
  if ((model_code != 5 && model_code != 7) || !kit::file_exists(kLogoFile)) return 0;
  int(VR_STDCALL * fn)(int, int) = nullptr;
  if (library.bind(kPrintNVBitmap, "PrintNVBitmap", &fn) != 0) return 0;
  return map(fn(1, 0)) == 0 ? 1 : 0;
}

constexpr kit::Printer kPrinter = {
    .build_number = kBuildNumber,
    .plain = {.columns = kDefaultColumns},
    .model = identified_model,
    .settings = kSettings,
    .setting_count = std::size(kSettings),
    .barcodes = kBarcodes,
    .barcode_count = std::size(kBarcodes),
    .barcode_type = &settings.barcode_type,
    .open = open_port,
    .print_line = print_line,
    .paper = read_paper,
    .drawer = read_drawer,
    .open_drawer = open_drawer,
    .cut = cut,
    .barcode = print_barcode,
    .qrcode = print_qrcode,
    .logo = logo,
    .qrcode_text = qrcode_text,
};

}  // namespace

// Only 0, -1 and -3 close the port. For example, -3 gives 43 and closes, while -2 gives 2 and
// leaves it open; an unlisted answer such as 7 gives 1177.
int mapped(int answer, bool* closes) {
  *closes = false;
  switch (answer) {
    case 1:
      return 0;
    case 0:
      *closes = true;
      return 41;
    case -2:
    case -4:
      return 2;
    case -3:
    case -1:
      *closes = true;
      return 43;
    case -5:
      return 29;
    default:
      return 1177;
  }
}

State state() { return {port_open, identified, model_code, static_cast<int>(queue.size())}; }

// Clears the port flag without calling FechaPorta, and drops queued text unsent.
void reset() {
  port_open = false;
  identified = false;
  model_code = kLoadModel;
  model = Model{};
  settings = kDefaults;
  queue.drop();
  queue.flushing = false;
}

}  // namespace fpemu::bematech

constinit const fpemu::kit::Printer fpemu::kit::printer = fpemu::bematech::kPrinter;

namespace fpemu {
const Build build = {nullptr, nullptr, nullptr, nullptr};
}
