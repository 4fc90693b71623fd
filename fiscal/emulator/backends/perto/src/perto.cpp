// The Perto FTP-639 receipt printer through the maker's library
// PertoReceiptPrinter.dll, whose PTR_Open writes the printer handle. Lines
// gather in a 1960-character queue sent in one PTR_PrintBuffer; the
// library's answers reach the core only through the result table.
#include "perto.hpp"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "fpemu/backend.hpp"
#include "fpemu/core.hpp"
#include "fpemu/front.hpp"
#include "fpemu/handles.hpp"
#include "fpemu/kit.hpp"
#include "fpemu/printer.hpp"

namespace fpemu::perto {
namespace {

namespace kit = fpemu::kit;
namespace hs = fpemu::handles;

// Each value goes to library.bind together with the export's name, so a new entry has to stay
// below the 14 that library is built with.
enum Slot {
  kOpen = 0,
  kClose = 1,
  kReset = 2,
  kEject = 3,
  kGetDeviceStatus = 4,
  kSetAlign = 5,
  kSetFont = 8,
  kSetTable = 10,
  kPrintBarcode = 11,
  kPrintBuffer = 12,
  kPrintQRCode = 13,
};

constinit kit::Library library("PTR1", "PertoReceiptPrinter.dll", 14);

// Each row gives a library answer, the core's code for it and whether the answer closes the port.
// The row for -40001 yields 41 and closes; the one for -50002 yields 2 and leaves the port open.
constexpr hs::ResultRow kResults[] = {
    {0, 0, false},       {-90005, 41, true},  {-90002, 41, true},  {-90001, 41, true},
    {-40002, 41, true},  {-40001, 41, true},  {-40012, 37, true},  {-50004, 34, false},
    {-50003, 15, false}, {-50001, 15, false}, {-50002, 2, false},  {-20006, 2, false},
    {-20002, 2, false},  {-20001, 2, false},  {-40005, 83, false}, {-20003, 83, false},
};

using hs::ModelRow;
// The only row is number 0, which is also the default of settings.model. With another number
// configured the printer stays unidentified and append_line answers 41.
constexpr ModelRow kModels[] = {{0, {"FTP-639MCL354", 0, 3, 0, 0, 0}, 48, 57, 48, 57}};

constexpr kit::BarcodeType kBarcodes[] = {
    {1, "EAN-8", 8, false, true},    {2, "EAN-13", 13, false, true},
    {3, "CODE39", 15, true, false},  {4, "CODE128", 44, true, false},
    {5, "CODABAR", 20, true, false}, {6, "ITF", 30, true, true},
};

struct Settings {
  int32_t model;
  int32_t paper;
  int32_t usb;
  int32_t barcode_type;
  int32_t barcode_height;
  int32_t barcode_width;
};
// Height 0 lies outside the 1 to 255 that print_barcode accepts, so an unset height prints as 64.
constexpr Settings kDefaults = {0, 0, 0, 0, 0, 2};

constinit Settings settings = kDefaults;
constinit bool port_open = false;
constinit bool identified = false;
// The cell PTR_Open writes the library's printer into; cleared when the
// port closes.
constinit intptr_t handle = 0;
// Kept from opening to closing, so that PTR_Close names the service that was opened even if
// settings.usb has changed since.
constinit const char* service = "ServSerial";
// Points into kModels and is read only after is_identified has answered true.
constinit const ModelRow* model = nullptr;
std::string queue;
// While set, send_queue answers 0 at once, so a send started from inside another one does nothing.
constinit bool sending = false;

const kit::Setting kSettings[] = {
    {"MODELO_IMPRESSORA=", kit::SettingKind::kInteger, &settings.model},
    {"PAPEL=", kit::SettingKind::kInteger, &settings.paper},
    {"PORTA_USB", kit::SettingKind::kFlag, &settings.usb},
    {"TIPO_CODBAR=", kit::SettingKind::kInteger, &settings.barcode_type},
    {"ALTURA_CODBAR=", kit::SettingKind::kInteger, &settings.barcode_height},
    {"LARGURA_CODBAR=", kit::SettingKind::kInteger, &settings.barcode_width},
};

// Does not look at port_open, because open_port also needs it after an opening that failed. The
// handle is zeroed even when PTR_Close cannot be bound.
void vendor_close() {
  int(VR_STDCALL * close)(const char*, intptr_t*) = nullptr;
  if (library.bind(kClose, "PTR_Close", &close) == 0) close(service, &handle);
  handle = 0;
}

void close_port() {
  if (port_open) vendor_close();
  handle = 0;
  port_open = false;
}

// Has a side effect: a closing row shuts the port and shows the failure message for five seconds.
// With the port already closed only the code comes back, so the message is not repeated.
int mapped(int answer) {
  const hs::ResultRow* row = hs::find_result(kResults, answer);
  if (!row) return hs::kUnlisted;
  if (row->close && port_open) {
    close_port();
    kit::show_for("ImpressoraFalhou", 5000);
  }
  return row->code;
}

// A call on the printer handle, mapped; a closed port answers 40 without
// calling.
template <class... A>
int call(int slot, const char* name, A... args) {
  if (!port_open || handle == 0) return hs::kPortClosed;
  int(VR_STDCALL * fn)(intptr_t, A...) = nullptr;
  // The binding error goes back unmapped; send_queue tells it from a mapped code by comparing with
  // kBindBase.
  if (const int r = library.bind(slot, name, &fn)) return r;
  return mapped(fn(handle, args...));
}

// A call whose answer is not looked at.
template <class... A>
void call_unmapped(int slot, const char* name, A... args) {
  int(VR_STDCALL * fn)(intptr_t, A...) = nullptr;
  if (port_open && handle != 0 && library.bind(slot, name, &fn) == 0) fn(handle, args...);
}

int open_port() {
  if (port_open) return 0;
  // A new opening looks the model up again. Closing alone leaves the flag set, so the column count
  // survives a lost printer.
  identified = false;
  service = settings.usb ? "ServUSB" : "ServSerial";
  int(VR_STDCALL * open)(const char*, intptr_t*) = nullptr;
  if (const int r = library.bind(kOpen, "PTR_Open", &open)) return r;
  // Zeroed first, so that a value found after the call can only come from this opening.
  handle = 0;
  // An open that wrote no handle is as failed as a refused one.
  if (open(service, &handle) != 0 || handle == 0) {
    vendor_close();
    return hs::kPortClosed;
  }
  // Has to precede the two calls below, which do nothing while the port counts as closed. Their
  // answers are ignored, so a refused reset does not fail the opening.
  port_open = true;
  call_unmapped(kReset, "PTR_Reset");
  call_unmapped(kSetTable, "PTR_SetTable", 0);
  return 0;
}

void set_up() {
  call(kSetAlign, "PTR_SetAlign", 0);
  call(kSetFont, "PTR_SetFont", 1);
}

// Asks the printer nothing: it searches kModels for settings.model. The port must be open for the
// first success; after that the answer stays true until the next opening or reset.
bool is_identified() {
  if (identified) return true;
  if (!port_open) return false;
  const ModelRow* row = nullptr;
  for (const auto& m : kModels)
    if (m.number == settings.model) row = &m;
  if (!row) return false;
  model = row;
  identified = true;
  return true;
}

// Condensed print is always on.
int used_columns() {
  if (!is_identified()) return 57;
  return model->condensed < model->condensed_cap ? model->condensed : model->condensed_cap;
}

int send_queue() {
  if (sending || queue.empty()) return 0;
  std::string copy;
  try {
    // The library reads from a copy, so a change to queue during the call cannot move the text
    // under it.
    copy = queue;
  } catch (const std::bad_alloc&) {
    return kit::kNoMemory;
  }
  sending = true;
  int r = open_port();
  if (r == 0) {
    set_up();
    const int a =
        call(kPrintBuffer, "PTR_PrintBuffer", copy.c_str(), static_cast<int>(copy.size()));
    // Dropped only once the printer has taken it. For a refusal such as -50002 the code is 2, r
    // stays 0 and the caller carries on with the text still queued.
    if (a == 0) queue.clear();
    // A refused text stays for the next send.
    if (a >= kit::kBindBase) r = a;
  }
  sending = false;
  return r;
}

// Before a bar code, a QR code or a cut: a queue that cannot be sent is
// lost.
void send_first() {
  // A failed opening or binding clears the queue, but a refusal such as -50002 makes send_queue
  // answer 0. That text stays and prints after the bar code it was meant to precede.
  if (!queue.empty() && send_queue() != 0) queue.clear();
}

int append_line(const char* text, bool expanded) {
  const int width = used_columns();
  // An expanded line is folded to half the width because spaced puts a blank after each character:
  // 57 columns allow 28 characters, which take 56.
  const std::string line = hs::folded_line(text, expanded ? width / 2 : width);
  if (!is_identified()) return 41;
  if (width == 0) return 2;
  const std::string out = expanded ? hs::spaced(line) : line;
  // With 1914 characters waiting, a line of 57 gives 1973, above 1959, and the queue goes out
  // first. If the printer refuses it the queue is still full, which is why the loop below checks
  // the capacity too.
  if (queue.size() + out.size() + 2 > kQueueCapacity - 1)
    if (const int r = send_queue()) return r;
  // Never past the queue, whatever is left in it.
  for (char c : out) {
    if (queue.size() >= kQueueCapacity) break;
    queue += c;
  }
  if (queue.size() < kQueueCapacity) queue += '\n';
  return 0;
}

int normal_line(const char* text) { return append_line(text, false); }

// Policy 2 answers 0 without touching the printer. Policy 1 counts bit 0x04 as paper out, while
// other policies only warn about it: status 20 (0x14) under policy 0 shows the warning and still
// answers 1 because of 0x10.
int read_paper() {
  if (settings.paper == 2) return 0;
  if (open_port() != 0) return 0;
  unsigned char s = 0;
  if (call(kGetDeviceStatus, "PTR_GetDeviceStatus", &s) != 0) return 0;
  kit::clear();
  if (settings.paper == 1) return (s & (0x02 | 0x04 | 0x10)) ? 1 : 0;
  if (s & 0x04) kit::show("Pouco papel");
  return (s & (0x02 | 0x10)) ? 1 : 0;
}

int barcode_library(int type, const char* text, int length, int height, int width) {
  if (const int r = open_port()) return r;
  const int columns = used_columns();
  std::string built = type == 4 ? "{B" : "";
  // ITF encodes digits in pairs, so an odd count gets a leading zero: 12345 goes out as 012345.
  if (type == 6 && length % 2 == 1) built += '0';
  for (int k = 0; k < length && k < columns && text[k]; ++k)
    built += static_cast<char>(LATIN1_filtra_carac(static_cast<unsigned char>(text[k])));
  int symbology;
  switch (type) {
    case 2:
      symbology = '0';
      if (width < 3) width = 3;
      break;
    case 4:
      symbology = 6;
      break;
    case 6:
      symbology = '1';
      if (length > 20 && width > 2) width = 2;
      break;
    default:
      return 69;
  }
  call(kSetAlign, "PTR_SetAlign", 1);
  return call(kPrintBarcode, "PTR_PrintBarcode", built.c_str(), height, width, symbology, 0) != 0
             ? 41
             : 0;
}

// Answers 1 for done and 0 for failed, the reverse of the codes used elsewhere here. An empty
// text, or letters where digits are required, answers 1 with no bar code printed.
int print_barcode(int type, const char* text) {
  if (!text || !*text) return 1;
  if (open_port() != 0) return 0;
  send_first();
  if (type == 0) type = settings.barcode_type;
  else if (type == 1 || type == 3 || type == 4 || type == 5) type = 6;
  const kit::BarcodeType* t = kit::find_type(kBarcodes, type);
  if (!t) return 0;
  const int length = static_cast<int>(std::strlen(text));
  if (length > t->maximum || (length < t->maximum && !t->shorter_allowed)) return 0;
  if (t->digits_only && !kit::all_digits(text, static_cast<std::size_t>(length))) return 1;
  // A value out of range takes the default instead of the nearest limit: width 7 becomes 2, not 6.
  const int height = hs::in_range(settings.barcode_height, 1, 255, 64);
  const int width = hs::in_range(settings.barcode_width, 2, 6, 2);
  return barcode_library(type, text, length, height, width) == 0 ? 1 : 0;
}

int print_qrcode(const char* data) {
  if (!data || !*data) return 1;
  if (open_port() != 0) return 0;
  send_first();
  set_up();
  call(kSetAlign, "PTR_SetAlign", 1);
  const std::size_t n = std::strlen(data);
  const int size = n <= 256 ? '3' : n <= 1024 ? '2' : '1';
  if (call(kPrintQRCode, "PTR_PrintQRCode", data, size, 3) == 0) return 1;
  // When the library refuses the code, its data is queued as ordinary lines and the answer is
  // still 1.
  kit::qrcode_text(data, used_columns(), normal_line);
  return 1;
}

const kit::Model* identified_model() { return is_identified() ? &model->facts : nullptr; }

// The queue goes out before the paper is ejected.
int cut() {
  if (!is_identified() || model->facts.cutter == 0) return 0;
  send_first();
  // Sending the queue may have closed the port on a lost printer, so it is opened again before the
  // eject.
  const int r = open_port();
  return r ? r : call(kEject, "PTR_Eject");
}

// No slip station, no drawer.
constexpr kit::Printer kPrinter = {
    .build_number = kBuildNumber,
    .model = identified_model,
    .settings = kSettings,
    .setting_count = std::size(kSettings),
    .no_cmc7 = 0,
    .open = open_port,
    .print_line = append_line,
    .paper = read_paper,
    .cut = cut,
    .columns = used_columns,
    .barcode = print_barcode,
    .qrcode = print_qrcode,
};

}  // namespace

int open_printer() { return open_port(); }

// The members are filled from left to right, so identified is read before used_columns can
// identify the model.
State state() { return {port_open, identified, handle, used_columns(), queue.size()}; }

// Only variables change: PTR_Close is not called, whatever handle was held.
void reset() {
  settings = kDefaults;
  port_open = false;
  identified = false;
  handle = 0;
  service = "ServSerial";
  model = nullptr;
  queue.clear();
  sending = false;
}

}  // namespace fpemu::perto

constinit const fpemu::kit::Printer fpemu::kit::printer = fpemu::perto::kPrinter;

namespace fpemu {
const Build build = {fpemu::handles::line_command, nullptr, nullptr, nullptr};
}
