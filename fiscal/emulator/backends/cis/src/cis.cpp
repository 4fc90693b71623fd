// A receipt printer through the maker's library miniImpressorasCIS.dll:
// plain text (no tags) gathered in a 512-character queue, raw ESC/POS for
// the start commands and the QR codes of the PR-3000. Answers are compared
// with 1.
#include "cis.hpp"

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

namespace fpemu::cis {
namespace {

namespace kit = fpemu::kit;

// Each function keeps one number, handed to library.bind together with its name; the highest, 20,
// fits the 21 that library is built with.
enum Slot {
  kIniciaPorta = 0,
  kFechaPorta = 1,
  kConfiguraTaxaSerial = 2,
  kAcionaGaveta = 3,
  kAcionaGuilhotina = 4,
  kComandoTX = 5,
  kImprimeTexto = 7,
  kLeModelo = 10,
  kLeStatus = 11,
  kLeStatusGaveta = 12,
  kCodabar = 13,
  kCode128 = 14,
  kCode39 = 15,
  kEan13 = 16,
  kEan8 = 17,
  kItf = 18,
  kConfiguraCodigoBarras = 20,
};

using FnText = int(VR_STDCALL*)(const char*);
using FnVoid = int(VR_STDCALL*)();
using FnInt = int(VR_STDCALL*)(int);
using FnBuffer = int(VR_STDCALL*)(char*);
using FnBytes = int(VR_STDCALL*)(const char*, int);

constinit kit::Library library("CIS1", "miniImpressorasCIS.dll", 21);

constexpr kit::ModelRow kModels[] = {
    {"_PR-1800", 1, 64, 1, 2, 0, 0},
    {"_PR-3000", 2, 64, 1, 2, 0, 0},
};
// The name is read, looked up in kModels and copied into model within this one length.
constexpr std::size_t kNameLength = 32;

// print_barcode() reads a row as code, name, maximum length, shorter texts allowed, digits only.
// The EAN lengths leave out the check digit: 7 and 12, not 8 and 13.
constexpr kit::BarcodeType kBarcodes[] = {
    {1, "EAN-8", 7, false, true},    {2, "EAN-13", 12, false, true},
    {3, "CODE39", 15, true, false},  {4, "CODE128", 42, true, false},
    {5, "CODABAR", 20, true, false}, {6, "ITF", 30, true, true},
};

using Model = kit::Model;

struct Settings {
  int32_t invert_drawer;
  int32_t paper;
  int32_t usb;
  int32_t speed;
  int32_t barcode_type;
  int32_t barcode_height;
  int32_t barcode_width;
};
constexpr Settings kDefaults = {0, 0, 0, 19200, 0, 0, 0};

// model and model_code keep their last values when identified falls back to false, so a reader has
// to check identified first.
constinit bool port_open = false;
constinit bool identified = false;
constinit int model_code = 0;
constinit Model model{};
constinit Settings settings = kDefaults;
kit::TextQueue queue(kQueueCapacity, 2);

// The rows point into settings, so reset() assigns over that object and the addresses stay good.
const kit::Setting kSettings[] = {
    {"INVERTE_GAVETA", kit::SettingKind::kFlag, &settings.invert_drawer},
    {"PAPEL=", kit::SettingKind::kInteger, &settings.paper},
    {"PORTA_USB", kit::SettingKind::kFlag, &settings.usb},
    {"VELOC_SERIAL=", kit::SettingKind::kInteger, &settings.speed},
    {"TIPO_CODBAR=", kit::SettingKind::kInteger, &settings.barcode_type},
    {"ALTURA_CODBAR=", kit::SettingKind::kInteger, &settings.barcode_height},
    {"LARGURA_CODBAR=", kit::SettingKind::kInteger, &settings.barcode_width},
};

int used_columns() { return identified ? model.columns : kDefaultColumns; }

// The library is asked to close only what port_open says is open; the flag is cleared even when
// the function cannot be bound.
void close_port() {
  FnVoid fn = nullptr;
  if (port_open && library.bind(kFechaPorta, "CIS_FechaPorta", &fn) == 0) fn();
  port_open = false;
}

// Every opening of a closed port identifies the printer again.
int open_port() {
  if (port_open) return 0;
  identified = false;
  int speed = settings.speed;
  char port[8] = "USB";
  if (settings.usb) {
    // USB ignores VELOC_SERIAL= and keeps the port name set above.
    speed = 115200;
  } else {
    const int n = fpemu::front_port();
    // A number outside 1 to 8 becomes COM1, so the name never needs more than five of the eight
    // bytes.
    std::snprintf(port, sizeof port, "COM%d", n >= 1 && n <= 8 ? n : 1);
  }
  FnInt rate = nullptr;
  // The speed is set before the port is opened. A library without this function, or one that
  // refuses the speed, does not stop the opening.
  if (library.bind(kConfiguraTaxaSerial, "CIS_ConfiguraTaxaSerial", &rate) == 0) rate(speed);
  FnText start = nullptr;
  if (const int r = library.bind(kIniciaPorta, "CIS_IniciaPorta", &start)) return r;
  if (start(port) != 1) {
    // close_port() calls the library only while port_open is true, so the flag is raised just long
    // enough to close after the refused start.
    port_open = true;
    close_port();
    return 40;
  }
  port_open = true;
  return 0;
}

// The length goes along because the bytes may hold zeros, as the QR commands do, where a C string
// would end. A refused send gives 41.
int send_bytes(const std::string& bytes) {
  FnBytes fn = nullptr;
  if (const int r = library.bind(kComandoTX, "CIS_ComandoTX", &fn)) return r;
  return fn(bytes.data(), static_cast<int>(bytes.size())) == 1 ? 0 : 41;
}

// Gives 0, the code of a failed opening or binding, 39 for a refused read or 29 for a name not in
// kModels. model is untouched until the name is found; is_identified() raises the flag.
int identify() {
  if (const int r = open_port()) return r;
  FnBuffer read = nullptr;
  if (const int r = library.bind(kLeModelo, "CIS_LeModelo", &read)) return r;
  // The record is read back only within its 32-character name.
  kit::Guarded<sizeof(Model)> record;
  if (read(record.data()) != 1) return 39;
  const std::string name = record.text(kNameLength);
  const kit::ModelRow* row = kit::model_by_name(kModels, name, kNameLength);
  if (!row) return 29;
  model = Model{};
  std::memcpy(model.name, name.data(), std::min(name.size(), kNameLength));
  model_code = row->code;
  // Both rows have 64 columns and the default is 56, so an identified printer also gets lines of
  // 56.
  model.columns =
      static_cast<uint8_t>(row->columns < kDefaultColumns ? row->columns : kDefaultColumns);
  model.cutter = row->cutter;
  model.feed_lines = row->feed_lines;
  model.cmc7 = row->cmc7;
  model.capabilities = row->capabilities;
  // Line spacing and the condensed font.
  send_bytes({0x1B, 0x33, 0x28});
  // The answers to both start commands are ignored: a refusal still leaves the printer identified.
  send_bytes({0x1B, 0x21, 0x01});
  return 0;
}

// A closed port stays closed here. A failure is not remembered, so the next call asks the printer
// again.
bool is_identified() {
  if (identified) return true;
  if (!port_open) return false;
  if (identify() == 0) identified = true;
  return identified;
}

// Answers 0 when there is nothing to send or a flush is already running. Text leaves the queue
// only after the library has answered 1.
int flush() {
  if (queue.flushing || queue.empty()) return 0;
  // The queue never holds more than its capacity.
  std::string copy = queue.text();
  queue.flushing = true;
  int r = open_port();
  if (r == 0) {
    FnText fn = nullptr;
    r = library.bind(kImprimeTexto, "CIS_ImprimeTexto", &fn);
    // A refused send keeps the queue and refuses the line (2): the queue
    // never passes its capacity, and the next line sends it again.
    if (r == 0) {
      if (fn(copy.c_str()) == 1) queue.drop();
      else r = 2;
    }
  }
  queue.flushing = false;
  return r;
}

// Called before a bar code, a QR code or a cut, so that queued lines reach the paper ahead of it.
// Lines that cannot be sent are dropped, or they would come out after it.
void flush_first() {
  if (!queue.empty() && flush() != 0) queue.drop();
}

// On any answer but 0 this line was not queued, and the caller has to print it again.
int append_line(const std::string& line) {
  if (!is_identified()) return 41;
  const int columns = used_columns();
  if (columns == 0) return 2;
  if (queue.would_overflow(line.size()))
    if (const int r = flush()) return r;
  queue.append("", "", line.c_str(), columns, "");
  return 0;
}

int print_line(const char* text, bool expanded) {
  const int columns = is_identified() ? model.columns : kDefaultColumns;
  // An expanded letter takes two characters, so 56 columns hold 28 of them.
  const int limit = expanded ? columns / 2 : columns;
  std::string line;
  for (const char* p = text ? text : ""; *p && *p != '\n' && static_cast<int>(line.size()) < limit;
       ++p) {
    const int c = static_cast<unsigned char>(*p);
    line += static_cast<char>(identified ? LATIN1_filtra_carac(c) : c);
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (!expanded) return append_line(line);
  // An expanded line is queued too, a blank after each letter.
  std::string wide;
  // Trailing blanks are already gone: "TOTAL" becomes "T O T A L ", ten characters.
  for (char c : line) {
    wide += c;
    wide += ' ';
  }
  return append_line(wide);
}

int normal_line(const char* text) { return print_line(text, false); }

// Gives 2 for an open lid, otherwise 1 or 0. PAPEL=2 answers 0 without asking the library, and so
// does a port that will not open.
int read_status() {
  if (settings.paper == 2) return 0;
  FnVoid fn = nullptr;
  if (open_port() != 0 || library.bind(kLeStatus, "CIS_Le_Status", &fn) != 0) return 0;
  int s = fn();
  // Once the printer is identified an answer of 0 counts as 32, which gives 1 below.
  if (s == 0 && identified) s = 32;
  kit::clear();
  if (s == 9) {
    kit::show("Tampa aberta");
    return 2;
  }
  // With PAPEL=1 an answer of 5 gives 1 and no warning; without it, 5 warns and gives 0.
  if (settings.paper == 1) return s == 5 || s == 32 ? 1 : 0;
  if (s == 5) {
    kit::show("Pouco papel");
    return 0;
  }
  return s == 32 ? 1 : 0;
}

int read_drawer() {
  FnVoid fn = nullptr;
  if (open_port() != 0 || library.bind(kLeStatusGaveta, "CIS_Le_Status_Gaveta", &fn) != 0) return 0;
  const bool open = fn() == 1;
  // The setting flips the answer: 1 from the library gives 1, but 0 under INVERTE_GAVETA. The
  // failures above give 0 either way.
  return open != (settings.invert_drawer != 0) ? 1 : 0;
}

int in_range(int v, int low, int high, int otherwise) {
  return v >= low && v <= high ? v : otherwise;
}

// length is the count print_barcode() has checked, without an EAN check digit; text may still
// carry that digit.
int barcode_library(int type, const char* text, int length, int height) {
  if (const int r = open_port()) return r;
  std::string copy;
  const int columns = used_columns();
  for (const char* p = text; *p && static_cast<int>(copy.size()) < columns; ++p)
    copy += static_cast<char>(LATIN1_filtra_carac(static_cast<unsigned char>(*p)));
  // The longer the code, the smaller the offset: 12 digits give 89, 42 characters give 29.
  const int offset = 113 - 2 * length;
  int width = 3;
  const char* name = nullptr;
  int slot = 0;
  switch (type) {
    case 1:
    case 2:
      // Drops the check digit of an EAN given in full: 13 digits become 12.
      copy.resize(std::min<std::size_t>(copy.size(), static_cast<std::size_t>(length)));
      name = type == 1 ? "CIS_ImprimeCodigoBarrasEAN8" : "CIS_ImprimeCodigoBarrasEAN13";
      slot = type == 1 ? kEan8 : kEan13;
      break;
    case 3:
      if (length > 9) width = 0;
      name = "CIS_ImprimeCodigoBarrasCODE39";
      slot = kCode39;
      break;
    case 4:
      if (length > 28) width = 0;
      name = "CIS_ImprimeCodigoBarrasCODE128";
      slot = kCode128;
      break;
    case 5:
      if (length > 12) width = 0;
      name = "CIS_ImprimeCodigoBarrasCODABAR";
      slot = kCodabar;
      break;
    case 6:
      if (length > 20) width = 0;
      name = "CIS_ImprimeCodigoBarrasITF";
      slot = kItf;
      break;
    default:
      return 69;
  }
  int(VR_STDCALL * configure)(int, int, int, int, int) = nullptr;
  if (const int r = library.bind(kConfiguraCodigoBarras, "CIS_ConfiguraCodigoBarras", &configure))
    return r;
  // The configuration has to come before the print call, since height, width and offset are passed
  // only here.
  if (configure(height, width, 0, 0, offset) != 1) return 41;
  FnText fn = nullptr;
  if (const int r = library.bind(slot, name, &fn)) return r;
  return fn(copy.c_str()) == 1 ? 0 : 41;
}

// The answer is 1 or 0, not an error code. An empty text, a non-digit in a digits-only type and
// the text fallback all give 1.
int print_barcode(int type, const char* text) {
  if (!text || !*text) return 1;
  if (open_port() != 0) return 0;
  flush_first();
  if (!is_identified()) {
    kit::barcode_text(type, text, used_columns(), normal_line);
    return 1;
  }
  if (type == 0) type = settings.barcode_type;
  const kit::BarcodeType* t = kit::find_type(kBarcodes, type);
  if (!t) return 0;
  int length = static_cast<int>(std::strlen(text));
  // EAN rows allow no shorter text, so exactly 7 or 12 digits pass, or 8 or 13 once the last is
  // left out of the count.
  if ((type == 1 && length == 8) || (type == 2 && length == 13)) --length;
  if (length > t->maximum || (length < t->maximum && !t->shorter_allowed)) return 0;
  if (t->digits_only && !kit::all_digits(text, static_cast<std::size_t>(length))) return 1;
  return barcode_library(type, text, length, in_range(settings.barcode_height, 1, 255, 48)) == 0
             ? 1
             : 0;
}

// The PR-3000's raw QR sequence, stopping at the first refused send.
int qrcode_raw(const char* data) {
  const std::string_view d(data);
  std::string store;
  try {
    if (!kit::escpos_qr_store(d, &store)) return 0;
  } catch (const std::bad_alloc&) {
    // Running out of memory becomes a plain 0 instead of an exception passed on to the caller.
    return 0;
  }
  const std::string steps[] = {kit::escpos_qr_model(),
                               kit::escpos_qr_size(4) + kit::escpos_qr_level(48),
                               kit::escpos_qr_at(d.size()), store, kit::escpos_qr_print()};
  for (const auto& s : steps)
    if (send_bytes(s) != 0) return 0;
  return 1;
}

int print_qrcode(const char* data) {
  if (!data || !*data) return 1;
  if (open_port() != 0) return 0;
  flush_first();
  // model_code may be left from an earlier identification, so is_identified() is asked first.
  if (is_identified() && model_code == 2) return qrcode_raw(data);
  kit::qrcode_text(data, used_columns(), normal_line);
  return 1;
}

// The pointer is to the one static model, which the next identification overwrites.
const kit::Model* identified_model() { return is_identified() ? &model : nullptr; }

void open_drawer() {
  FnVoid fn = nullptr;
  if (open_port() == 0 && library.bind(kAcionaGaveta, "CIS_AcionaGaveta", &fn) == 0) fn();
}

// Queued lines go out first, or they would print below the cut.
int cut() {
  flush_first();
  if (const int e = open_port()) return e;
  FnInt fn = nullptr;
  if (const int e = library.bind(kAcionaGuilhotina, "CIS_AcionaGuilhotina", &fn)) return e;
  return fn(0) == 1 ? 0 : 41;
}

constexpr kit::Printer kPrinter = {
    .build_number = kBuildNumber,
    .plain = {.columns = kDefaultColumns},
    .model = identified_model,
    .settings = kSettings,
    .setting_count = std::size(kSettings),
    .failure_sensors = 0x80,
    .open = open_port,
    .print_line = print_line,
    .paper = read_status,
    .drawer = read_drawer,
    .open_drawer = open_drawer,
    .cut = cut,
    .barcode = print_barcode,
    .qrcode = print_qrcode,
};

}  // namespace

// The model reads 0 while unidentified, even if model_code still holds an older code.
State state() {
  return {port_open, identified, identified ? model_code : 0, static_cast<int>(queue.size())};
}

// Clears the flags without calling the library, so a port it holds open is not closed here.
void reset() {
  port_open = false;
  identified = false;
  model_code = 0;
  model = Model{};
  settings = kDefaults;
  queue.drop();
  queue.flushing = false;
}

}  // namespace fpemu::cis

// Constant initialisation has the table filled in before any dynamic initialiser runs.
constinit const fpemu::kit::Printer fpemu::kit::printer = fpemu::cis::kPrinter;

namespace fpemu {
const Build build = {nullptr, nullptr, nullptr, nullptr};
}
