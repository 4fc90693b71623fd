// The Elgin i9 receipt printer through the maker's library ESC_SDK.dll,
// which works on a printer handle from PrinterCreatorS. Each line is sent
// at once; the library's answers reach the core only through the result
// table, and a line never reports them.
#include "elgin.hpp"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "fpemu/backend.hpp"
#include "fpemu/core.hpp"
#include "fpemu/front.hpp"
#include "fpemu/handles.hpp"
#include "fpemu/kit.hpp"
#include "fpemu/printer.hpp"

namespace fpemu::elgin {
namespace {

namespace kit = fpemu::kit;
namespace hs = fpemu::handles;

constexpr const char* kLogoFile = "VR4M_LOGO_C.BMP";
constexpr const char* kModelName = "i9";

// Passed to library.bind with the function's name. The numbers leave gaps at 1, 6 and 15, so each
// entry keeps its explicit value.
enum Slot {
  kPrinterCreatorS = 0,
  kPrinterDestroy = 2,
  kPortOpen = 3,
  kPortClose = 4,
  kGetCashDrawerState = 5,
  kCutPaper = 7,
  kFeedLine = 8,
  kOpenCashDrawer = 9,
  kPrintBarCode = 10,
  kPrintImage = 11,
  kPrintSymbol = 12,
  kPrintText = 13,
  kPrinterInitialize = 14,
  kSetCodePage = 16,
  kSetTextLineSpace = 17,
  kSetLog = 18,
  kSelectStandardMode = 19,
};

constinit kit::Library library("EL01", "ESC_SDK.dll", 20);

// Each row is the library's answer, the core's code, and whether the port must close. So -1104
// becomes 41 and closes, while -331 becomes 83 and leaves the port open.
constexpr hs::ResultRow kResults[] = {
    {0, 0, false},     {-1108, 37, true}, {-332, 37, true},  {-322, 37, true},
    {-1104, 41, true}, {-311, 41, true},  {-309, 41, true},  {-6, 41, true},
    {-372, 39, true},  {-351, 40, true},  {-331, 83, false}, {-321, 82, false},
    {-8, 2, false},    {-3, 2, false},    {-1, 2, false},    {-2, kit::kNoMemory, false},
};

using hs::ModelRow;
// The only row has number 0, the default of MODELO_IMPRESSORA. Any other number makes identify()
// fail with 39.
constexpr ModelRow kModels[] = {{0, {"i9", 0, 2, 2, 0, 0}, 48, 64, 48, 58}};

constexpr kit::BarcodeType kBarcodes[] = {
    {1, "EAN-8", 8, true, true},     {2, "EAN-13", 13, true, true},
    {3, "CODE39", 15, true, false},  {4, "CODE128", 44, true, false},
    {5, "CODABAR", 20, true, false}, {6, "ITF", 30, true, true},
};

struct Settings {
  int32_t library_log;
  int32_t flags;
  int32_t condensed;
  int32_t invert_drawer;
  int32_t model;
  int32_t paper;  // read, without effect
  int32_t usb;
  int32_t speed;
  int32_t barcode_type;
  int32_t barcode_height;
  int32_t barcode_width;
};
// Height 0 lies outside 1 to 255, so print_barcode uses 50 until ALTURA_CODBAR sets a valid one.
constexpr Settings kDefaults = {0, 0, 0, 0, 0, 0, 0, 9600, 0, 0, 2};

constinit Settings settings = kDefaults;
constinit bool port_open = false;
// Stays true when the port closes; only open_port and reset clear it. That lets print_line pass
// its check after a failure and reopen the port.
constinit bool identified = false;
// The library's printer, kept whole (a pointer) and cleared when the port
// closes.
constinit void* handle = nullptr;
// Points into kModels and is set before identified becomes true, so it may be dereferenced once
// is_identified() answers true.
constinit const ModelRow* model = nullptr;
constinit int columns = 0;

// Names of integer settings end in "=", flags do not. The entries hold addresses inside settings,
// so that object is assigned in place and never replaced.
const kit::Setting kSettings[] = {
    {"ATIVA_LOG", kit::SettingKind::kFlag, &settings.library_log},
    {"FLAGS=", kit::SettingKind::kInteger, &settings.flags},
    {"IMPRIME_CONDENSADO", kit::SettingKind::kFlag, &settings.condensed},
    {"INVERTE_GAVETA", kit::SettingKind::kFlag, &settings.invert_drawer},
    {"MODELO_IMPRESSORA=", kit::SettingKind::kInteger, &settings.model},
    {"PAPEL=", kit::SettingKind::kInteger, &settings.paper},
    {"PORTA_USB", kit::SettingKind::kFlag, &settings.usb},
    {"VELOC_SERIAL=", kit::SettingKind::kInteger, &settings.speed},
    {"TIPO_CODBAR=", kit::SettingKind::kInteger, &settings.barcode_type},
    {"ALTURA_CODBAR=", kit::SettingKind::kInteger, &settings.barcode_height},
    {"LARGURA_CODBAR=", kit::SettingKind::kInteger, &settings.barcode_width},
};

using kit::file_exists;

// Destroys the library's printer; the cell is cleared first, so nothing
// can hand the stale handle on.
void destroy_handle() {
  void* h = handle;
  handle = nullptr;
  int(VR_STDCALL * destroy)(void*) = nullptr;
  if (h && library.bind(kPrinterDestroy, "PrinterDestroy", &destroy) == 0) destroy(h);
}

void close_port() {
  if (port_open && handle) {
    int(VR_STDCALL * close)(void*) = nullptr;
    // Called directly and not through call(): a closing answer there would enter mapped() and come
    // back here while port_open is still true.
    if (library.bind(kPortClose, "PortClose", &close) == 0) close(handle);
  }
  if (port_open) destroy_handle();
  port_open = false;
}

int mapped(int answer) {
  const hs::ResultRow* row = hs::find_result(kResults, answer);
  if (!row) return hs::kUnlisted;
  // During PortOpen port_open is still false, so a refused opening gives its code with no closing
  // and no warning; open_port then destroys the handle itself.
  if (row->close && port_open) {
    close_port();
    kit::show_for("ImpressoraFalhou", 5000);
  }
  port_open = port_open && !row->close;
  return row->code;
}

// A call on the printer handle, mapped. Never made without a handle: a
// closed port answers 40 without calling.
template <class... A>
int call(int slot, const char* name, A... args) {
  if (!port_open || !handle) return hs::kPortClosed;
  // The signature is built from the argument types, so callers must pass exactly what the library
  // takes: int, a char pointer or the address of an int32_t.
  int(VR_STDCALL * fn)(void*, A...) = nullptr;
  if (const int r = library.bind(slot, name, &fn)) return r;
  return mapped(fn(handle, args...));
}

const char* speed_name(int speed) {
  switch (speed) {
    case 1200:
      return "BAUDRATE_1200";
    case 2400:
      return "BAUDRATE_2400";
    case 4800:
      return "BAUDRATE_4800";
    case 19200:
      return "BAUDRATE_19200";
    case 38400:
      return "BAUDRATE_38400";
    case 57600:
      return "BAUDRATE_57600";
    case 115200:
      return "BAUDRATE_115200";
    default:
      return "BAUDRATE_9600";
  }
}

int open_port() {
  if (port_open) return 0;
  // A newly opened printer has not had the set_up calls, so the next is_identified() must identify
  // again and send them.
  identified = false;
  if (settings.library_log) {
    int(VR_STDCALL * log)(int, const char*) = nullptr;
    if (library.bind(kSetLog, "SetLog", &log) == 0) log(1, ".\\elg_log.txt");
  }
  void*(VR_STDCALL * create)(const char*) = nullptr;
  if (const int r = library.bind(kPrinterCreatorS, "PrinterCreatorS", &create)) return r;
  // No printer from the library: the port stays closed and the next
  // operation tries again.
  handle = create(kModelName);
  if (!handle) return hs::kPortClosed;
  char port[32] = "USB";
  if (!settings.usb) {
    const int n = fpemu::front_port();
    // Ports outside 1 to 8 fall back to COM1 and unlisted speeds to 9600: port 9 at 14400 gives
    // "COM1,BAUDRATE_9600".
    std::snprintf(port, sizeof port, "COM%d,%s", n >= 1 && n <= 8 ? n : 1,
                  speed_name(settings.speed));
  }
  int(VR_STDCALL * open)(void*, const char*) = nullptr;
  int r = library.bind(kPortOpen, "PortOpen", &open);
  if (r == 0) r = mapped(open(handle, port));
  if (r != 0) {
    // The printer the library made for this try is not used again.
    destroy_handle();
    return r;
  }
  // Must precede the call below, which refuses a closed port. A closing answer to
  // PrinterInitialize clears it again and gives 40; other failures there are ignored.
  port_open = true;
  call(kPrinterInitialize, "PrinterInitialize");
  return port_open ? 0 : hs::kPortClosed;
}

void set_up() {
  call(kSetCodePage, "SetCodePage", 860, 1);
  call(kSelectStandardMode, "SelectStandardMode");
  call(kSetTextLineSpace, "SetTextLineSpace", 38);
}

int identify() {
  if (!port_open) return hs::kPortClosed;
  const ModelRow* row = nullptr;
  for (const auto& m : kModels)
    if (m.number == settings.model) row = &m;
  if (!row) return 39;
  model = row;
  // The smaller of each pair wins: for the i9, 48 columns in normal print and 58, not 64, in
  // condensed.
  columns = settings.condensed
                ? (row->condensed < row->condensed_cap ? row->condensed : row->condensed_cap)
                : (row->normal < row->normal_cap ? row->normal : row->normal_cap);
  identified = true;
  set_up();
  return 0;
}

bool is_identified() {
  if (identified) return true;
  if (!port_open) return false;
  return identify() == 0;
}

// The first use on an open port identifies the model and so sends the set_up calls. Without
// identification the answer is 58.
int used_columns() { return is_identified() ? columns : 58; }

int print_line(const char* text, bool expanded) {
  const int width = used_columns();
  const std::string line = hs::folded_line(text, expanded ? width / 2 : width);
  // Comes before open_port, so a line never makes the first opening: until a model has been
  // identified it answers 41. After a failure identified is still true, and the line reopens the
  // port.
  if (!is_identified()) return 41;
  if (width == 0) return 2;
  if (const int r = open_port()) return r;
  std::string out = settings.condensed ? "   " : "";
  out += expanded ? hs::spaced(line) : line;
  const int attribute = (settings.condensed ? 1 : 0) | (expanded ? 2 : 0);
  // If this answer closes the port, the feed below is not sent, because call() stops at the closed
  // port.
  call(kPrintText, "PrintText", out.c_str(), 0, attribute, 0);
  call(kFeedLine, "FeedLine", 1);
  return 0;
}

int normal_line(const char* text) { return print_line(text, false); }

int print_barcode(int type, const char* text) {
  if (!text || !*text) return 1;
  if (open_port() != 0) return 0;
  if (type == 0) type = settings.barcode_type;
  const kit::BarcodeType* t = kit::find_type(kBarcodes, type);
  if (!t) return 0;
  const int length = static_cast<int>(std::strlen(text));
  // Every kBarcodes row allows shorter texts, so only texts over the maximum stop here. The length
  // is that of the raw text, before barcode_text adds characters.
  if (length > t->maximum || (length < t->maximum && !t->shorter_allowed)) return 0;
  if (t->digits_only && !kit::all_digits(text, static_cast<std::size_t>(length))) return 1;
  const int height = hs::in_range(settings.barcode_height, 1, 255, 50);
  const int width = hs::in_range(settings.barcode_width, 2, 7, 2);
  const std::string built = hs::barcode_text(type, text, length, used_columns());
  const int symbology = hs::barcode_symbology(type);
  if (call(kPrintBarCode, "PrintBarCode", symbology, built.c_str(), width, height, 1, 0) != 0)
    return 0;
  call(kFeedLine, "FeedLine", 2);
  return 1;
}

int print_qrcode(const char* data) {
  if (!data || !*data) return 1;
  if (open_port() != 0) return 0;
  const std::size_t n = std::strlen(data);
  // The limits are inclusive: 256 bytes still get 50 and 4, 257 get 49 and 3, and 1025 get 48 and
  // 2.
  const int level = n <= 256 ? 50 : n <= 1024 ? 49 : 48;
  const int module = n <= 256 ? 4 : n <= 1024 ? 3 : 2;
  if (call(kPrintSymbol, "PrintSymbol", 104, data, level, module, module, 1) == 0) {
    call(kFeedLine, "FeedLine", 2);
    return 1;
  }
  // Any failure of PrintSymbol prints the data as ordinary lines and still answers 1. If the
  // failure closed the port, print_line opens it again.
  kit::qrcode_text(data, used_columns(), normal_line);
  return 1;
}

int drawer_open() {
  if (!(settings.flags & 0x02)) return 0;
  if (open_port() != 0) return 0;
  // Starts at 1 so that a library that succeeds without writing the state reads as closed, unless
  // INVERTE_GAVETA is set.
  int32_t state = 1;
  if (call(kGetCashDrawerState, "GetCashDrawerState", &state) != 0) return 0;
  return (settings.invert_drawer ? state != 0 : state == 0) ? 1 : 0;
}

const kit::Model* identified_model() { return is_identified() ? &model->facts : nullptr; }

void open_drawer() {
  if (open_port() != 0) return;
  if (call(kOpenCashDrawer, "OpenCashDrawer", 0, 25, 25) != 0)
    call(kOpenCashDrawer, "OpenCashDrawer", 1, 25, 25);
}

// The feed in one call; answers the last mapped result of its calls, 0 when
// all went well.
int feed_cut(int16_t lines) {
  const int count = lines > 0 ? lines : impressora_linhas_corte();
  int r = 0;
  if (count > 0) {
    r = open_port();
    if (r == 0) r = call(kFeedLine, "FeedLine", count);
  }
  // Only a count of zero or less cuts. The cut is tried even when the feed failed, reopening the
  // port if needed, and its answer replaces the feed's.
  if (lines <= 0 && is_identified() && model->facts.cutter != 0) {
    r = open_port();
    if (r == 0) r = call(kCutPaper, "CutPaper", 1, count);
  }
  return r;
}

int logo() {
  if (!file_exists(kLogoFile)) return 0;
  if (open_port() != 0) return 0;
  return call(kPrintImage, "PrintImage", kLogoFile, 0) == 0 ? 1 : 0;
}

// No slip station.
constexpr kit::Printer kPrinter = {
    .build_number = kBuildNumber,
    .model = identified_model,
    .settings = kSettings,
    .setting_count = std::size(kSettings),
    .barcodes = kBarcodes,
    .barcode_count = std::size(kBarcodes),
    .barcode_type = &settings.barcode_type,
    .no_cmc7 = 0,
    .open = open_port,
    .print_line = print_line,
    .drawer = drawer_open,
    .open_drawer = open_drawer,
    .columns = used_columns,
    .barcode = print_barcode,
    .qrcode = print_qrcode,
    .logo = logo,
    .feed_cut = feed_cut,
};

}  // namespace

int open_printer() { return open_port(); }

State state() {
  // The braces evaluate left to right, so identified is read before used_columns() may identify:
  // one State can hold false there and the model's columns beside it.
  return {port_open, identified, reinterpret_cast<intptr_t>(handle), used_columns()};
}

void reset() {
  // Assigned in place to keep the addresses in kSettings valid. No library function is called
  // here, so an open port gets neither PortClose nor PrinterDestroy.
  settings = kDefaults;
  port_open = false;
  identified = false;
  handle = nullptr;
  model = nullptr;
  columns = 0;
}

}  // namespace fpemu::elgin

constinit const fpemu::kit::Printer fpemu::kit::printer = fpemu::elgin::kPrinter;

namespace fpemu {
const Build build = {fpemu::handles::line_command, nullptr, nullptr, nullptr};
}
