// The SNBC BK-C310 receipt printer through the maker's library POSDLL,
// whose POS_Open answers the printer handle. Each line is sent at once, in
// condensed print; the library's answers reach the core only through the
// result table, and a line never reports them.
#include "snbc.hpp"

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

namespace fpemu::snbc {
namespace {

namespace kit = fpemu::kit;
namespace hs = fpemu::handles;

// Drives a receipt printer through functions bound by name from the maker's library, and gives the
// core a table of functions to run it with. Operations open the port when they need it, then go
// through call, which binds a function, runs it and maps its answer to a core code. An answer
// marked as fatal closes the port on the way, so a later operation opens it again. The line width
// comes from identification, which picks the model from the settings and sends the print set-up.
// The port, handle and model are globals shared by all these steps.
enum Slot {
  kPosOpen = 0,
  kPosClose = 1,
  kKickOutDrawer = 2,
  kCutPaper = 3,
  kFeedLine = 4,
  kBarcodeQR = 5,
  kTextOut = 6,
  kRTQueryStatus = 7,
  kSetBarcode = 8,
  kSetCharSetAndCodePage = 9,
  kSetLineSpacing = 10,
  kSetMode = 11,
  kSetRightSpacing = 12,
};

constexpr intptr_t kOpenFailed = -1;

constinit kit::Library library("SNBC", "POSDLL", 13);

// Each row gives the library's answer, the core's code and whether the port must be closed. 1001
// is the only success; an answer without a row, 0 included, becomes kUnlisted.
constexpr hs::ResultRow kResults[] = {
    {1001, 0, false}, {1002, 41, true}, {1101, 41, true}, {1102, 2, false},
    {1103, 2, false}, {1104, 2, false}, {1106, 2, false}, {1105, kit::kNoMemory, false},
};

using hs::ModelRow;
constexpr ModelRow kModels[] = {{0, {"BK-C310", 0, 2, 1, 0, 0}, 45, 58, 45, 58}};

// After the name come the longest text, whether a shorter one is allowed, and whether only digits
// are.
constexpr kit::BarcodeType kBarcodes[] = {
    {1, "EAN-8", 8, true, true},     {2, "EAN-13", 13, true, true},
    {3, "CODE39", 15, true, false},  {4, "CODE128", 42, true, false},
    {5, "CODABAR", 20, true, false}, {6, "ITF", 30, true, true},
};

struct Settings {
  int32_t invert_drawer;  // read, without effect
  int32_t model;
  int32_t usb_number;
  int32_t usb;
  int32_t speed;
  // Taken when the caller asks for type 0; its own default of 0 matches no row, so nothing is
  // printed then.
  int32_t barcode_type;
  int32_t barcode_height;
  int32_t barcode_width;
};
constexpr Settings kDefaults = {0, 0, 0, 0, 9600, 0, 0, 2};

constinit Settings settings = kDefaults;
constinit bool port_open = false;
// Survives close_port and is cleared by the next open_port, so a line can still be formatted while
// the port is down.
constinit bool identified = false;
// The library's printer, kept whole and cleared when the port closes.
constinit intptr_t handle = 0;
constinit const ModelRow* model = nullptr;

const kit::Setting kSettings[] = {
    {"INVERTE_GAVETA", kit::SettingKind::kFlag, &settings.invert_drawer},
    {"MODELO_IMPRESSORA=", kit::SettingKind::kInteger, &settings.model},
    {"NUMERO_PORTA_USB=", kit::SettingKind::kInteger, &settings.usb_number},
    {"PORTA_USB", kit::SettingKind::kFlag, &settings.usb},
    {"VELOC_SERIAL=", kit::SettingKind::kInteger, &settings.speed},
    {"TIPO_CODBAR=", kit::SettingKind::kInteger, &settings.barcode_type},
    {"ALTURA_CODBAR=", kit::SettingKind::kInteger, &settings.barcode_height},
    {"LARGURA_CODBAR=", kit::SettingKind::kInteger, &settings.barcode_width},
};

void vendor_close() {
  int(VR_STDCALL * close)() = nullptr;
  if (library.bind(kPosClose, "POS_Close", &close) == 0) close();
}

// Calls the library directly rather than through call, whose mapping of a fatal answer would lead
// back here.
void close_port() {
  if (port_open) vendor_close();
  handle = 0;
  port_open = false;
}

int mapped(int answer) {
  const hs::ResultRow* row = hs::find_result(kResults, answer);
  if (!row) return hs::kUnlisted;
  if (row->close && port_open) {
    close_port();
    kit::show_for("ImpressoraFalhou", 5000);
  }
  return row->code;
}

// A call on the open printer, mapped; a closed port answers 40 without
// calling.
template <class... A>
int call(int slot, const char* name, A... args) {
  if (!port_open) return hs::kPortClosed;
  // The signature is deduced from the arguments, so their types must match the library's function
  // exactly: the handle has to stay an intptr_t, and a bare 0 is passed as an int.
  int(VR_STDCALL * fn)(A...) = nullptr;
  if (const int r = library.bind(slot, name, &fn)) return r;
  return mapped(fn(args...));
}

int open_port() {
  if (port_open) return 0;
  identified = false;
  char port[16];
  int speed = settings.speed, data = 8, stop = 1, mode = 1;
  if (settings.usb) {
    const int n = settings.usb_number;
    // A number outside 0 to 7 falls back to 0, so 8 gives BYUSB-0.
    std::snprintf(port, sizeof port, "BYUSB-%d", n >= 0 && n <= 7 ? n : 0);
    speed = data = stop = 0;
    mode = 19;
  } else {
    const int n = fpemu::front_port();
    std::snprintf(port, sizeof port, "COM%d", n >= 1 && n <= 8 ? n : 1);
  }
  intptr_t(VR_STDCALL * open)(const char*, int, int, int, int, int) = nullptr;
  if (const int r = library.bind(kPosOpen, "POS_Open", &open)) return r;
  const intptr_t h = open(port, speed, data, stop, 0, mode);
  if (h == kOpenFailed) {
    // port_open is still false here, so close_port would not reach the library; POS_Close is
    // called directly.
    vendor_close();
    return hs::kPortClosed;
  }
  handle = h;
  port_open = true;
  return 0;
}

// The answers are dropped, but a fatal one closes the port, and the calls after it then return
// without reaching the library.
void set_up() {
  call(kSetCharSetAndCodePage, "POS_SetCharSetAndCodePage", 0, 0);
  call(kSetMode, "POS_SetMode", 0);
  call(kSetRightSpacing, "POS_SetRightSpacing", 0);
  call(kSetLineSpacing, "POS_SetLineSpacing", 24);
}

// Asks the printer nothing: the model is the row whose number equals the setting. Only number 0 is
// listed, so a setting of 1 answers 39.
int identify() {
  if (!port_open) return hs::kPortClosed;
  const ModelRow* row = nullptr;
  for (const auto& m : kModels)
    if (m.number == settings.model) row = &m;
  if (!row) return 39;
  // Set before identified, because other functions dereference model as soon as identified is
  // true.
  model = row;
  identified = true;
  set_up();
  return 0;
}

// Never opens the port, but the first call after an opening may send the set-up.
bool is_identified() {
  if (identified) return true;
  if (!port_open) return false;
  return identify() == 0;
}

// Condensed print is always on.
int used_columns() {
  if (!is_identified()) return 58;
  return model->condensed < model->condensed_cap ? model->condensed : model->condensed_cap;
}

int print_line(const char* text, bool expanded) {
  const int width = used_columns();
  // Expanded text gets a blank after each character, so it is cut to half the width: 58 columns
  // hold 29 characters.
  const std::string line = hs::folded_line(text, expanded ? width / 2 : width);
  if (!is_identified()) return 41;
  if (width == 0) return 2;
  if (const int r = open_port()) return r;
  set_up();
  const std::string out = expanded ? hs::spaced(line) : line;
  call(kTextOut, "POS_S_TextOut", out.c_str(), 20, 1, 1, 1, expanded ? 8 : 0);
  call(kFeedLine, "POS_FeedLine");
  return 0;
}

int normal_line(const char* text) { return print_line(text, false); }

// The status byte, or false when it could not be read.
bool query_status(unsigned char* status) {
  if (open_port() != 0) return false;
  *status = 0;
  return call(kRTQueryStatus, "POS_RTQueryStatus", status) == 0;
}

int read_paper() {
  unsigned char s = 0;
  if (!query_status(&s)) return 0;
  kit::clear();
  // The end of the paper hides the low-paper message: 196 has both bits set and shows only this
  // one.
  if (s & 0x80) {
    kit::show("Papel no fim");
    return 1;
  }
  if (s & 0x40) kit::show("Pouco papel");
  return 0;
}

uint8_t read_sensors() {
  unsigned char s = 0;
  if (!query_status(&s)) return 0x7C;
  kit::clear();
  // Bits are added to this base: a status of 132 gives 0x7E, and 0 gives 0xFC.
  uint8_t out = 0x7C;
  if (s & 0x40) kit::show("Pouco papel");
  if (s & 0x80) {
    kit::show("Papel no fim");
    out |= 0x02;
  }
  // The cover counts as open when bit 0x04 is missing or bit 0x10 is set, so 0 and 20 both report
  // it.
  if (!(s & 0x04) || (s & 0x10)) {
    kit::show("Tampa aberta");
    out |= 0x80;
  }
  return out;
}

int print_barcode(int type, const char* text) {
  if (!text || !*text) return 1;
  if (open_port() != 0) return 0;
  if (type == 0) type = settings.barcode_type;
  const kit::BarcodeType* t = kit::find_type(kBarcodes, type);
  if (!t) return 0;
  const int length = static_cast<int>(std::strlen(text));
  if (length > t->maximum || (length < t->maximum && !t->shorter_allowed)) return 0;
  if (t->digits_only && !kit::all_digits(text, static_cast<std::size_t>(length))) return 1;
  const int height = hs::in_range(settings.barcode_height, 1, 255, 50);
  const int width = hs::in_range(settings.barcode_width, 1, 6, 2);
  const std::string built = hs::barcode_text(type, text, length, used_columns());
  set_up();
  // The position uses the caller's length and the last argument the built one: 12345 in CODABAR
  // becomes A12345A, placed at (256 - 5) / 2 = 125 with length 7.
  if (call(kSetBarcode, "POS_S_SetBarcode", built.c_str(), (256 - length) / 2,
           hs::barcode_symbology(type), width, height, 1, 0, static_cast<int>(built.size())) != 0)
    return 0;
  call(kFeedLine, "POS_FeedLine");
  return 1;
}

int print_qrcode(const char* data) {
  if (!data || !*data) return 1;
  if (open_port() != 0) return 0;
  const int n = static_cast<int>(std::strlen(data));
  // 100 bytes give 178 and 256 bytes give 100, where the position then stays for longer data.
  const int position = n <= 256 ? (456 - n) / 2 : 100;
  const int level = n <= 256 ? 2 : n <= 1024 ? 1 : 0;
  if (call(kBarcodeQR, "POS_S_BarcodeQR", handle, data, position, 3, 2, 0, n, level) == 0) return 1;
  kit::qrcode_text(data, used_columns(), normal_line);
  return 1;
}

const kit::Model* identified_model() { return is_identified() ? &model->facts : nullptr; }

int feed_line() {
  const int r = open_port();
  return r ? r : call(kFeedLine, "POS_FeedLine");
}

int cut() {
  if (!is_identified() || model->facts.cutter == 0) return 0;
  const int r = open_port();
  return r ? r : call(kCutPaper, "POS_CutPaper", 0, 0);
}

// No slip station, no drawer the build serves.
constexpr kit::Printer kPrinter = {
    .build_number = kBuildNumber,
    .model = identified_model,
    .settings = kSettings,
    .setting_count = std::size(kSettings),
    .no_cmc7 = 0,
    .authentication = {.columns = 45},
    .open = open_port,
    .print_line = print_line,
    .paper = read_paper,
    .feed_line = feed_line,
    .cut = cut,
    .columns = used_columns,
    .barcode = print_barcode,
    .qrcode = print_qrcode,
    .sensors = read_sensors,
};

}  // namespace

int open_printer() { return open_port(); }

// Braces are evaluated left to right, so the first three values are read before used_columns,
// which may identify the printer and send the set-up.
State state() { return {port_open, identified, handle, used_columns()}; }

void reset() {
  settings = kDefaults;
  port_open = false;
  identified = false;
  handle = 0;
  model = nullptr;
}

}  // namespace fpemu::snbc

// Initialised from a constant, so the table is complete before any dynamic initialiser runs.
constinit const fpemu::kit::Printer fpemu::kit::printer = fpemu::snbc::kPrinter;

namespace fpemu {
const Build build = {fpemu::handles::line_command, nullptr, nullptr, nullptr};
}
