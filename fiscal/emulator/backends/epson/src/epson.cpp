// The Epson receipt printer (and compatible models) through the maker's
// library InterfaceEpsonNF.dll. Most failures are shown to the operator and
// reported to the core as success, so a sale never stops on a slip or a
// bar code.
#include "epson.hpp"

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
#include "fpemu/tagged.hpp"
#include "vorn/ecfif.h"
#include "vorn/latin1.h"

namespace fpemu::epson {
namespace {

namespace kit = fpemu::kit;

// All three names are bare, so they are looked up relative to the working directory. Only the
// presence of the layout and marker files matters here: the first must exist before a slip
// function of the library is called, the second answers a support query in sat_extract. The logo's
// name is also handed to the library inside a tag.
constexpr const char* kLayoutFile = "InterfaceEpsonNF.xml";
constexpr const char* kLogoFile = "VR4M_LOGO_C.BMP";
constexpr const char* kSatMarker = "VR4M_EPSON_EXTRATOSAT.TXT";

// Slots index the table of 25 entries in library, so a new value must stay below 25 and belong to
// one exported function. One slot is reused for one name wherever that function is bound, as
// kImprimeTextoTag is in send_text, flush and print_expanded.
enum Slot {
  kIniciaPorta = 0,
  kFechaPorta = 1,
  kConfiguraTaxaSerial = 2,
  kAcionaGaveta = 3,
  kAcionaGuilhotina = 4,
  kComandoTX = 5,
  kHabilitaLog = 7,
  kImprimeAutenticacao = 8,
  kImprimeCheque = 9,
  kImprimeTextoTag = 10,
  kSatImprimir = 11,
  kLeMICR = 12,
  kLeModelo = 13,
  kLeStatus = 14,
  kLeStatusSlip = 15,
  kLeStatusGaveta = 16,
  kCodabar = 17,
  kCode128 = 18,
  kCode39 = 19,
  kEan13 = 20,
  kEan8 = 21,
  kItf = 22,
  kConfiguraCodigoBarras = 24,
};

using FnText = int(VR_STDCALL*)(const char*);
using FnVoid = int(VR_STDCALL*)();
using FnInt = int(VR_STDCALL*)(int);
using FnBuffer = int(VR_STDCALL*)(char*);

// Nothing is loaded at this point. Functions are bound one by one by the operations that need
// them, so a library lacking one export still serves the others.
constinit kit::Library library("ENF1", "InterfaceEpsonNF.dll", 25);

// The columns after the code are paper columns, cutter, feed lines, CMC-7 flag and capabilities.
// Names sharing code 8 take the same paths everywhere, because the rest of the code branches on
// the code and not on the name. The 64-column rows are reduced to 58 in identify.
constexpr kit::ModelRow kModels[] = {
    {"_TM-H6000IV", 1, 56, 2, 0, 1, 3},   {"_TM-T20", 2, 64, 2, 0, 0, 0},
    {"_TM-T20X", 3, 64, 2, 0, 0, 0},      {"_TM-T70II", 4, 56, 2, 0, 0, 0},
    {"_TM-T81", 5, 56, 2, 0, 0, 0},       {"_TM-T88V", 6, 56, 2, 0, 0, 0},
    {"_TM-U220", 7, 40, 2, 0, 1, 0},      {"_ELGIN i9", 8, 64, 2, 1, 0, 0},
    {"_ELGIN I9", 8, 64, 2, 1, 0, 0},     {"_GP-80300", 8, 64, 2, 1, 0, 0},
    {"Perto Printer", 9, 56, 2, 0, 0, 0},
};
constexpr std::size_t kNameLength = 32;

// Each row gives the type, its name, the longest text, whether a shorter one is accepted and
// whether only digits are. The EAN lengths leave out the check digit, so 7 and 12 here stand for
// codes of 8 and 13 digits.
constexpr kit::BarcodeType kBarcodes[] = {
    {1, "EAN-8", 7, false, true},    {2, "EAN-13", 12, false, true},
    {3, "CODE39", 15, true, false},  {4, "CODE128", 44, true, false},
    {5, "CODABAR", 20, true, false}, {6, "ITF", 30, true, true},
};

// Rows for the raw command path, used for model 9 only. The limits apply after those of kBarcodes,
// so the tighter of the two decides: CODE39 stops at 15 there although 28 would pass here, while a
// one-character CODE128 passes there and fails here.
struct EscposRow {
  int type;
  int m;
  int minimum;
  int maximum;
  bool digits;
};
constexpr EscposRow kEscpos[] = {
    {5, 6, 1, 28, false}, {4, 73, 2, 50, false}, {3, 4, 1, 28, false},
    {2, 2, 12, 13, true}, {1, 3, 7, 8, true},    {6, 5, 2, 30, true},
};

using Model = kit::Model;

// The integers are written through the pointers in kSettings and take effect when next read. The
// port, speed and log values are read only while opening, so changing them on an open port does
// nothing until it is opened again.
struct Settings {
  int32_t invert_drawer;
  int32_t library_log;
  int32_t paper;
  int32_t usb;
  int32_t speed;
  int32_t barcode_type;
  int32_t barcode_height;
  int32_t barcode_width;
};
constexpr Settings kDefaults = {0, 0, 0, 0, 9600, 0, 0, 0};

// These two flags move separately: closing the port leaves the model identified, and
// identification is cleared by reset alone. model_code is 0 until a name has matched the table,
// which is what the bar code and QR code paths test for.
constinit bool port_open = false;
constinit bool identified = false;
constinit int model_code = 0;
constinit Model model{};
constinit Settings settings = kDefaults;
// Normal lines gather here as one tagged text and reach the printer when the next line would
// overflow it or when another operation flushes it. Anything that prints directly must call
// flush_first, or it would come out ahead of lines accepted earlier.
kit::TextQueue queue;

const kit::Setting kSettings[] = {
    {"INVERTE_GAVETA", kit::SettingKind::kFlag, &settings.invert_drawer},
    {"LOG_BIBLIOTECA=", kit::SettingKind::kInteger, &settings.library_log},
    {"PAPEL=", kit::SettingKind::kInteger, &settings.paper},
    {"PORTA_COMUNIC=USB", kit::SettingKind::kExactText, &settings.usb},
    {"VELOC_SERIAL=", kit::SettingKind::kInteger, &settings.speed},
    {"TIPO_CODBAR=", kit::SettingKind::kInteger, &settings.barcode_type},
    {"ALTURA_CODBAR=", kit::SettingKind::kInteger, &settings.barcode_height},
    {"LARGURA_CODBAR=", kit::SettingKind::kInteger, &settings.barcode_width},
};

using kit::Tagged;

using kit::file_exists;

int used_columns() { return identified ? model.columns : kDefaultColumns; }

// The flag is cleared even when FechaPorta cannot be bound, so the next operation always tries a
// fresh open. When the port is not open the library is not called.
void close_port() {
  FnVoid fn = nullptr;
  if (port_open && library.bind(kFechaPorta, "FechaPorta", &fn) == 0) fn();
  port_open = false;
}

// Every operation calls this first, and it costs nothing once the port is open. Log and speed are
// set before IniciaPorta, and a failure to bind either of them is ignored; only a missing or
// refusing IniciaPorta stops the caller.
int open_port() {
  if (port_open) return 0;
  if (settings.library_log != 0) {
    int(VR_STDCALL * log)(int, const char*) = nullptr;
    if (library.bind(kHabilitaLog, "Habilita_Log", &log) == 0) log(1, ".\\");
  }
  int speed = settings.speed;
  char port[8] = "USB";
  // USB overrides the configured serial speed with 115200. Otherwise front ports 1 to 8 become
  // COM1 to COM8 and other values fall back to COM1, so port 9 opens COM1.
  if (settings.usb) {
    speed = 115200;
  } else {
    const int n = fpemu::front_port();
    std::snprintf(port, sizeof port, "COM%d", n >= 1 && n <= 8 ? n : 1);
  }
  FnInt rate = nullptr;
  if (library.bind(kConfiguraTaxaSerial, "ConfiguraTaxaSerial", &rate) == 0) rate(speed);
  FnText start = nullptr;
  if (const int r = library.bind(kIniciaPorta, "IniciaPorta", &start)) return r;
  if (start(port) != 1) {
    // close_port calls the library only when the flag is set, so it is raised briefly to have
    // FechaPorta called after a refused IniciaPorta.
    port_open = true;
    close_port();
    return 40;
  }
  port_open = true;
  return 0;
}

// Fills the shared model record from LeModelo and the table. A name outside the table returns 29
// before model_code is set, so the caller keeps treating the printer as unidentified.
int identify() {
  if (const int r = open_port()) return r;
  FnBuffer read = nullptr;
  if (const int r = library.bind(kLeModelo, "LeModelo", &read)) return r;
  // The record is read back only within its 32-character name.
  kit::Guarded<sizeof(Model)> record;
  if (read(record.data()) != 1) return 39;
  const std::string name = record.text(kNameLength);
  std::memset(&model, 0, sizeof model);
  std::memcpy(model.name, name.data(), name.size());
  const kit::ModelRow* row = kit::model_by_name(kModels, name, kNameLength);
  if (!row) return 29;
  model_code = row->code;
  // Table widths are upper bounds. Codes 2, 3 and 8 are capped at 58 columns, so 64 becomes 58,
  // and the others at 56; the 40 columns of code 7 pass unchanged.
  const int cap = row->code == 2 || row->code == 3 || row->code == 8 ? 58 : 56;
  model.columns = static_cast<uint8_t>(row->columns < cap ? row->columns : cap);
  model.cutter = row->cutter;
  model.feed_lines = row->feed_lines;
  model.cmc7 = row->cmc7;
  model.capabilities = row->capabilities;
  return 0;
}

// Never opens the port itself, so before a successful open it answers false. A failed attempt is
// repeated at the next call, while a success is kept and LeModelo is not asked again, even after
// the port closes.
bool is_identified() {
  if (identified) return true;
  if (!port_open) return false;
  if (identify() == 0) identified = true;
  return identified;
}

// The opening tags must pair with the "</c>" added in flush; model 7 gets neither there and its
// lines go out as plain text.
const char* opener() {
  return model_code == 4 ? "<cespl>20</cespl><c>" : model_code == 7 ? "" : "<cespl>38</cespl><c>";
}
bool indented() { return model_code == 2 || model_code == 3 || model_code == 8; }

// Mixes two kinds of result: a binding failure, at or above kit::kBindBase, or the library's own
// answer, where 1 means printed. Callers must compare with 1 or filter out the binding codes, not
// test for nonzero.
int send_text(const char* text) {
  FnText fn = nullptr;
  if (const int r = library.bind(kImprimeTextoTag, "ImprimeTextoTag", &fn)) return r;
  return fn(text);
}

// Returns 0 when there is nothing to send, when a send is already under way, and also when the
// library refuses the text. In that last case the queue is kept and goes out with the next flush;
// it is dropped only after an answer of 1.
int flush() {
  if (queue.flushing || queue.empty()) return 0;
  std::string copy;
  try {
    copy = queue.outgoing(model_code == 7 ? "" : "</c>");
  } catch (const std::bad_alloc&) {
    return kit::kNoMemory;
  }
  queue.flushing = true;
  int r = open_port();
  if (r == 0) {
    FnText fn = nullptr;
    r = library.bind(kImprimeTextoTag, "ImprimeTextoTag", &fn);
    if (r == 0 && fn(copy.c_str()) == 1) queue.drop();
  }
  queue.flushing = false;
  return r;
}

// Before anything but a normal line: a queue that cannot be sent is lost.
void flush_first() {
  if (!queue.empty() && flush() != 0) queue.drop();
}

// The space check comes before the append, so a line that would not fit first pushes out what is
// waiting. An unidentified printer is refused with 41, since opener, indent and width all depend
// on the model. Model 6 passes "." as the text for an empty line.
int append_line(const char* line) {
  if (!is_identified()) return 41;
  const int columns = used_columns();
  if (columns == 0) return 2;
  const std::size_t n = std::strlen(line);
  if (queue.would_overflow(n))
    if (const int r = flush()) return r;
  queue.append(opener(), indented() ? "   " : "", line, columns, model_code == 6 ? "." : "");
  return 0;
}

// Widens the text by putting a space after each character, which is why only half the columns fit:
// 56 columns leave 28 characters. The library's answer is ignored, so a refused text still returns
// 0.
int print_expanded(const char* line) {
  if (!is_identified()) return 41;
  const int columns = used_columns();
  if (columns == 0) return 2;
  if (const int r = open_port()) return r;
  std::string text;
  try {
    text = opener();
    text += "<b>";
    if (indented()) text += "   ";
    int k = 0;
    for (const char* p = line; *p && *p != '\n' && k < columns / 2; ++p, ++k) {
      text += *p;
      text += ' ';
    }
    text += "</b></c>";
  } catch (const std::bad_alloc&) {
    return kit::kNoMemory;
  }
  FnText fn = nullptr;
  if (const int r = library.bind(kImprimeTextoTag, "ImprimeTextoTag", &fn)) return r;
  fn(text.c_str());
  return 0;
}

// Cuts at the first newline or at the width, then trims trailing spaces, so spaces at the end
// count towards the limit but are not sent. Null prints as an empty line. Codes 8 and 9 have their
// characters folded one by one.
int print_line(const char* text, bool expanded) {
  const int columns = is_identified() ? model.columns : kDefaultColumns;
  const int limit = expanded ? columns / 2 : columns;
  std::string line;
  for (const char* p = text ? text : ""; *p && *p != '\n' && static_cast<int>(line.size()) < limit;
       ++p) {
    const int c = static_cast<unsigned char>(*p);
    line += static_cast<char>(model_code == 8 || model_code == 9 ? LATIN1_filtra_carac(c) : c);
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (!expanded) return append_line(line.c_str());
  // Expanded text skips the queue, so waiting lines have to leave first to keep the order on
  // paper.
  flush_first();
  return print_expanded(line.c_str());
}

// Gives print_line the one-argument shape that the kit's text fallbacks for bar codes and QR codes
// take as a callback.
int normal_line(const char* text) { return print_line(text, false); }

// Answers 0 for usable, 1 for paper out and 2 for a fault. With PAPEL=2 the printer is not asked
// at all. Status 5 is a mere warning by default and becomes paper out with PAPEL=1, whereas 32 is
// paper out under both.
int read_status() {
  if (settings.paper == 2) return 0;
  FnVoid fn = nullptr;
  if (open_port() != 0 || library.bind(kLeStatus, "Le_Status", &fn) != 0) {
    kit::clear();
    kit::show("Impress. OffLine");
    return 2;
  }
  const int s = fn();
  kit::clear();
  switch (s) {
    case 24:
      kit::show("ImpressoraOnLine");
      return 0;
    case 9:
      kit::show("Tampa aberta");
      return 2;
    case 5:
    case 32:
      if (settings.paper == 1 || s == 32) return 1;
      kit::show("Pouco papel");
      return 0;
    default:
      kit::show("Impress. OffLine");
      // An unknown status closes the port, so the next operation reopens it instead of using a
      // connection that may be dead. An open cover leaves it open.
      close_port();
      return 2;
  }
}

// Failures report the drawer as open. They return before the inversion is applied, so
// INVERTE_GAVETA cannot turn a dead printer into a closed drawer.
int read_drawer() {
  FnVoid fn = nullptr;
  if (open_port() != 0 || library.bind(kLeStatusGaveta, "Le_Status_Gaveta", &fn) != 0) {
    kit::clear();
    kit::show("Impress. OffLine");
    return 1;
  }
  const int s = fn();
  if (s == 0) {
    kit::clear();
    kit::show("Impress. OffLine");
    close_port();
    return 1;
  }
  bool open = s == 1;
  if (settings.invert_drawer) open = !open;
  return open ? 1 : 0;
}

// --- Slip documents ---------------------------------------------------------

kit::Poll poll_slip(void* ctx) {
  const bool removal = ctx != nullptr;
  FnBuffer fn = nullptr;
  if (library.bind(kLeStatusSlip, "Le_Status_Slip", &fn) != 0) return kit::Poll::kFailed;
  kit::Guarded<4> buffer;
  if (fn(buffer.data()) != 1) return kit::Poll::kFailed;
  const std::string s = buffer.text(3);
  const bool in_place = s.size() >= 3 && s[0] == '0' && s[2] == '1';
  const bool removed = s == "000";
  return (removal ? removed : in_place) ? kit::Poll::kDone : kit::Poll::kAgain;
}

int layout_missing() {
  kit::show_for("ArquivoNaoExiste", 5000);
  return 2;
}

// Slip printing is limited to model 1, and the layout file is checked before the library is bound
// or called. The answer -1 gets a code of its own and shows nothing to the operator.
int authenticate(const char* text) {
  if (const int r = open_port()) return r;
  if (model_code != 1) return 61;
  if (!file_exists(kLayoutFile)) return layout_missing();
  int(VR_STDCALL * fn)(const char*, const char*, const char*) = nullptr;
  if (const int r = library.bind(kImprimeAutenticacao, "ImprimeAutenticacao", &fn)) return r;
  const int a = fn("128", "12", text);
  if (a == 1) {
    kit::show_for("Autenticando doc", 5000);
    return 0;
  }
  if (a == -1) return 27;
  kit::show_for("ImpressoraFalhou", 5);
  return 12;
}

int cheque_once(const char* t1, const char* t2, const char* t3, const char* t4, const char* t5,
                const char* t6) {
  if (const int r = open_port()) return r;
  if (model_code != 1) return 61;
  if (!file_exists(kLayoutFile)) return layout_missing();
  int(VR_STDCALL * fn)(const char*, const char*, const char*, const char*, const char*,
                       const char*) = nullptr;
  if (const int r = library.bind(kImprimeCheque, "ImprimeCheque", &fn)) return r;
  // Among the results of this function 41 comes only from a refusal by the library. print_cheque
  // relies on that to decide on its second attempt, so no other failure here may return it.
  if (fn(t1, t2, t3, t4, t5, t6 ? t6 : "") != 1) return 41;
  kit::show_for("ImprimindoCheque", 10000);
  return 0;
}

// The caller's buffer must hold 256 bytes, for up to 255 characters and the terminator. It is
// written only after a successful read; earlier returns leave it untouched.
int read_cmc7(char* out) {
  if (const int r = open_port()) return r;
  if (model_code != 1) return 69;
  if (!file_exists(kLayoutFile)) return layout_missing();
  FnBuffer fn = nullptr;
  if (const int r = library.bind(kLeMICR, "LeMICR", &fn)) return r;
  kit::Guarded<256> buffer;
  const int a = fn(buffer.data());
  if (a == -1) return 27;
  if (a != 1) {
    kit::show_for("ImpressoraFalhou", 5);
    return 12;
  }
  const std::string text = buffer.text(255);
  std::size_t n = 0;
  for (char c : text) {
    if (c == ' ') continue;
    // Spaces are dropped and three symbols translated, so "<341 0001/=123^>" is returned as
    // "<3410001:<123>>". n never passes the length of the text read, which bounds the writes.
    out[n++] = c == '/' ? ':' : c == '=' ? '<' : c == '^' ? '>' : c;
  }
  out[n] = '\0';
  if (n == 0) return 2;
  kit::show_for("Lendo cod. CMC-7", 3000);
  return 0;
}

// --- Bar codes ------------------------------------------------------------------

int barcode_library(int type, const char* text, int length, int height, int width) {
  if (const int r = open_port()) return r;
  std::string copy;
  const int columns = used_columns();
  for (const char* p = text; *p && static_cast<int>(copy.size()) < columns; ++p)
    copy += static_cast<char>(LATIN1_filtra_carac(static_cast<unsigned char>(*p)));
  // The offset falls by two for each character, so 12 digits give 113 - 24 = 89. Long CODE128
  // texts replace it with 54 - length, so 31 characters give 23.
  int offset = 113 - 2 * length;
  const char* name = nullptr;
  int slot = 0;
  bool tagged = false;
  switch (type) {
    case 1:
    case 2:
      // Drops the check digit that print_barcode has already left out of length. Taking the
      // smaller size keeps resize from padding the text with null bytes.
      copy.resize(std::min<std::size_t>(copy.size(), static_cast<std::size_t>(length)));
      name = type == 1 ? "ImprimeCodigoBarrasEAN8" : "ImprimeCodigoBarrasEAN13";
      slot = type == 1 ? kEan8 : kEan13;
      break;
    case 3:
      if (length > 9) width = 0;
      else if (length > 6 && width > 1) width = 1;
      name = "ImprimeCodigoBarrasCODE39";
      slot = kCode39;
      break;
    case 5:
      if (length > 12) width = 0;
      else if (length > 8 && width > 1) width = 1;
      name = "ImprimeCodigoBarrasCODABAR";
      slot = kCodabar;
      break;
    case 6:
      if (length > 20) width = 0;
      else if (length > 12 && width > 1) width = 1;
      name = "ImprimeCodigoBarrasITF";
      slot = kItf;
      break;
    case 4:
      if (model_code == 3) {
        if (length > 22) {
          width = 0;
          offset = 54 - length;
        }
      } else if (model_code == 6) {
        if (length > 40) width = 0;
        else if (length > 20) width = 1;
        else if (length > 12 && width > 1) width = 1;
      } else if (length > 28) {
        width = 0;
        offset = 54 - length;
      }
      // On these models a long CODE128 goes out as tagged text instead of through its own
      // function. The configure call below still runs first for both ways.
      tagged = ((model_code == 2 || model_code == 4 || model_code == 5) && length > 30) ||
               (model_code == 6 && length > 20);
      name = "ImprimeCodigoBarrasCODE128";
      slot = kCode128;
      break;
    default:
      return 69;
  }
  int(VR_STDCALL * configure)(int, int, int, int, int) = nullptr;
  if (const int r = library.bind(kConfiguraCodigoBarras, "ConfiguraCodigoBarras", &configure))
    return r;
  if (configure(height, width, 0, 0, offset) != 1) return 41;
  if (tagged) {
    const Tagged t("<ce><code128c>%s</code128c></ce>", copy.c_str());
    if (!t) return kit::kNoMemory;
    return send_text(t.c_str()) == 1 ? 0 : 41;
  }
  FnText fn = nullptr;
  if (const int r = library.bind(slot, name, &fn)) return r;
  return fn(copy.c_str()) == 1 ? 0 : 41;
}

// Builds the command bytes itself and passes them with an explicit length, since they may contain
// zeros. Zero is the result for every failure, including a text outside its row's limits.
int barcode_escpos(int type, const char* text, int length, int height, int width) {
  const EscposRow* row = nullptr;
  for (const auto& r : kEscpos)
    if (r.type == type) row = &r;
  if (!text || !row || length < row->minimum || length > row->maximum) return 0;
  if (row->digits && !kit::all_digits(text, static_cast<std::size_t>(length))) return 0;
  const std::string bytes = kit::escpos_barcode(
      row->m, height, width, std::string_view(text, static_cast<std::size_t>(length)), type == 6);
  if (open_port() != 0) return 0;
  int(VR_STDCALL * fn)(const char*, int) = nullptr;
  if (library.bind(kComandoTX, "ComandoTX", &fn) != 0) return 0;
  return fn(bytes.data(), static_cast<int>(bytes.size())) == 1 ? 1 : 0;
}

int in_range(int v, int low, int high, int otherwise) {
  return v >= low && v <= high ? v : otherwise;
}

// Checks run from cheap to specific, and the result is 1 for handled or 0 for failed. Waiting
// lines are flushed first, then the model picks one of three ways: plain text for codes 0 and 7,
// raw commands for 9, library functions for the rest.
int print_barcode(int type, const char* text) {
  if (!text || !*text) return 1;
  if (open_port() != 0) return 0;
  flush_first();
  is_identified();
  if (model_code == 0 || model_code == 7) {
    kit::barcode_text(type, text, used_columns(), normal_line);
    return 1;
  }
  if (type == 0) type = settings.barcode_type;
  const kit::BarcodeType* t = kit::find_type(kBarcodes, type);
  if (!t) return 0;
  int length = static_cast<int>(std::strlen(text));
  if ((type == 1 && length == 8) || (type == 2 && length == 13)) --length;
  if (length > t->maximum || (length < t->maximum && !t->shorter_allowed)) return 0;
  // Letters in a digits-only code return 1 without printing, whereas a wrong length returns 0.
  if (t->digits_only && !kit::all_digits(text, static_cast<std::size_t>(length))) return 1;
  const int h = settings.barcode_height;
  const int w = settings.barcode_width;
  int r;
  if (model_code == 9) {
    if (!barcode_escpos(type, text, length, in_range(h, 1, 255, 48), in_range(w, 2, 6, 3)))
      return 0;
    normal_line("");
    return 1;
  }
  if (model_code == 3)
    r = barcode_library(type, text, length, in_range(h, 1, 255, 72), in_range(w, 1, 2, 1));
  else r = barcode_library(type, text, length, in_range(h, 1, 255, 72), in_range(w, 0, 2, 0));
  if (r != 0) return 0;
  int(VR_STDCALL * configure)(int, int, int, int, int) = nullptr;
  // The configuration made for this code is replaced by height 72 and zeros once it has printed. A
  // failure to do so does not change the result.
  if (library.bind(kConfiguraCodigoBarras, "ConfiguraCodigoBarras", &configure) == 0)
    configure(72, 0, 0, 0, 0);
  return 1;
}

// Picks the form by data length when there is a text: up to 256 bytes with the text inside the
// tag, up to 576 with a correction level and module size added, and beyond that the code alone. A
// null text means no caption and gives the centred form.
int print_qrcode(const char* data, const char* text) {
  if (!data || !*data) return 1;
  if (open_port() != 0) return 0;
  flush_first();
  is_identified();
  if (model_code == 0 || model_code == 7) {
    kit::qrcode_text(data, used_columns(), normal_line);
    return 1;
  }
  const std::size_t n = std::strlen(data);
  const Tagged t =
      !text ? Tagged("<ce><qrcode>%s</qrcode></ce>", data)
      : n <= 256
          ? Tagged("<qrcode>%s<texto_qrcode>\n<c>%s</c>\n</texto_qrcode></qrcode>", data, text)
      : n <= 576 ? Tagged(
                       "<qrcode>%s<correcao>L</correcao><lmodulo>2</lmodulo>"
                       "<texto_qrcode>\n<c>%s</c>\n</texto_qrcode></qrcode>",
                       data, text)
                 : Tagged("<ce><qrcode>%s</qrcode></ce>", data);
  if (!t) return 0;
  const int r = send_text(t.c_str());
  // A binding code is nonzero and would read as success to the caller, so it is turned into 0.
  if (r >= kit::kBindBase) return 0;
  if (text && n > 576) {
    const Tagged shown("<c>%s</c>", text);
    if (shown) send_text(shown.c_str());
  }
  return r;
}

int print_extract(const char* text, const char* letter) {
  if (open_port() != 0) return 1;
  int(VR_STDCALL * fn)(const char*, const char*) = nullptr;
  if (library.bind(kSatImprimir, "EPSON_SAT_Imprimir", &fn) != 0) return 1;
  return fn(text, letter) == 1 ? 0 : 1;
}

const kit::Model* identified_model() { return is_identified() ? &model : nullptr; }

void open_drawer() {
  FnVoid fn = nullptr;
  if (open_port() == 0 && library.bind(kAcionaGaveta, "AcionaGaveta", &fn) == 0) fn();
}

// The queue goes first so that accepted lines land above the cut. If the library refuses them the
// cut still happens, and they stay queued for the next send.
int cut() {
  flush_first();
  if (const int e = open_port()) return e;
  FnInt fn = nullptr;
  if (const int e = library.bind(kAcionaGuilhotina, "AcionaGuilhotina", &fn)) return e;
  return fn(0) == 1 ? 0 : 41;
}

// A cheque the library refuses is tried again with bank "1".
int print_cheque(const char* t1, const char* t2, const char* t3, const char* t4, const char* t5,
                 const char* t6) {
  if (cheque_once(t1, t2, t3, t4, t5, t6) == 41) return cheque_once("1", t2, t3, t4, t5, t6);
  return 0;
}

// Only codes 2, 4, 5 and 6 report the table's maximum, such as 44 for CODE128. Other models,
// unknown types and a port that will not open give 22.
int barcode_limit(int type) {
  if (type == 0) type = settings.barcode_type;
  if (open_port() != 0) return 22;
  is_identified();
  const kit::BarcodeType* t = kit::find_type(kBarcodes, type);
  if (t && (model_code == 2 || model_code == 4 || model_code == 5 || model_code == 6))
    return t->maximum;
  return 22;
}

int qrcode(const char* data) { return print_qrcode(data, nullptr); }

int qrcode_text(const char* data, const char* text) {
  if (!data) return 0;
  return print_qrcode(data, text ? text : "");
}

int logo() {
  if (model_code == 7 || !file_exists(kLogoFile)) return 0;
  const Tagged t("<ce><ibmp>%s</ibmp></ce>", kLogoFile);
  if (t) send_text(t.c_str());
  return 1;
}

// An empty text is a query, answered 0 for supported or 2 for not, and prints nothing. With a text
// the extract is printed: 9910 and 9912 pass "C", 9911 and 9913 pass "S".
int sat_extract(int code, const char* text) {
  if (!text || !*text) {
    if (model_code == 7) return 2;
    return code >= 9910 && code <= 9913 && file_exists(kSatMarker) ? 0 : 2;
  }
  if (model_code == 7) return 1;
  if (code == 9910 || code == 9912) return print_extract(text, "C");
  if (code == 9911 || code == 9913) return print_extract(text, "S");
  return 1;
}

// The table through which the core reaches this back-end. The three slip entries are wrapped by
// kit templates that take poll_slip for the waiting, so the functions behind them handle only the
// document itself.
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
    .qrcode = qrcode,
    .logo = logo,
    .authenticate = kit::slip_authenticate<poll_slip, authenticate>,
    .read_cmc7 = kit::slip_cmc7<poll_slip, read_cmc7>,
    .cheque = kit::slip_cheque<poll_slip, print_cheque>,
    .barcode_limit = barcode_limit,
    .qrcode_text = qrcode_text,
    .sat_extract = sat_extract,
};

}  // namespace

int open_printer() { return open_port(); }

State state() { return {port_open, identified, model_code, used_columns()}; }

// Forgets the port without calling FechaPorta and discards queued lines unsent. The flushing flag
// is cleared too, because a flag left set would make every later flush return at once.
void reset() {
  port_open = false;
  identified = false;
  model_code = 0;
  model = Model{};
  settings = kDefaults;
  queue.drop();
  queue.flushing = false;
}

}  // namespace fpemu::epson

constinit const fpemu::kit::Printer fpemu::kit::printer = fpemu::epson::kPrinter;

namespace fpemu {
const Build build = {nullptr, nullptr, nullptr, nullptr};
}
