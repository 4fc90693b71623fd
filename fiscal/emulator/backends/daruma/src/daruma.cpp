// A Daruma receipt printer through the maker's framework DarumaFrameWork.dll:
// the framework's settings at opening, text in Daruma's tags in a
// 1960-character queue, and the library's answers read through a result
// table ("close" answers mark the port closed after a warning).
#include "daruma.hpp"

#include <cstdarg>
#include <cstdio>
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

namespace fpemu::daruma {
namespace {

namespace kit = fpemu::kit;

// These numbers go to library.bind beside the exported name. Keep one number to one name, as
// setting_taken and sat_extract do with kAlterarValor.
enum Slot {
  kBuscarPorta = 0,
  kAcionarGaveta = 2,
  kImprimirTexto = 4,
  kImprimirCFe = 5,
  kStatusImpressora = 6,
  kAguardarProcesso = 7,
  kAlterarValor = 8,
  kEnterFinal = 9,
  kTermica = 10,
  kRetornaValorChave = 11,
  kStatusGaveta = 12,
  kConsultaStatus = 13,
};

using FnVoid = int(VR_STDCALL*)();
using FnText = int(VR_STDCALL*)(const char*);
using FnTextLength = int(VR_STDCALL*)(const char*, int);
using FnPair = int(VR_STDCALL*)(const char*, const char*);
using FnRead = int(VR_STDCALL*)(const char*, const char*, char*);
using FnIntOut = int(VR_STDCALL*)(int*);
using FnStatus = int(VR_STDCALL*)(const char*, const char*, char*);

constexpr const char* kLogoFile = "VR4M_LOGO_C.BMP";
constexpr const char* kSatMarker = "VR4M_DARUMA_EXTRATOSAT.TXT";

constinit kit::Library library("DNF1", "DarumaFrameWork.dll", 15);

// MODELO_IMPRESSORA selects a row by its code. The setting defaults to 0, so a printer with no
// settings is taken as a DR700.
constexpr kit::ModelRow kModels[] = {
    {"DR700", 0, 57, 0, 6, 0, 0},
    {"DR800", 1, 64, 0, 6, 0, 0},
};

// The EAN maxima of 7 and 12 leave out the check digit; print_barcode takes an 8th or 13th digit
// off before it compares lengths.
constexpr kit::BarcodeType kBarcodes[] = {
    {1, "EAN-8", 7, false, true},    {2, "EAN-13", 12, false, true},
    {3, "CODE39", 15, true, false},  {4, "CODE128", 44, true, false},
    {5, "CODABAR", 20, true, false}, {6, "ITF", 30, true, true},
};

using Model = kit::Model;

struct Settings {
  int32_t invert_drawer;
  int32_t model;
  int32_t paper;
  int32_t barcode_type;
  int32_t barcode_height;
  int32_t barcode_width;
};
constexpr Settings kDefaults = {0, 0, 0, 0, 0, 0};

// True only once open_port has gone through all its steps. map and read_paper clear it, and the
// next operation that needs the port then searches for it again.
constinit bool port_open = false;
// Once set it holds until reset(), so a model setting that arrives after the first identification
// has no effect.
constinit bool identified = false;
// 0 is both the DR700 and "not identified yet", so code that tests for 1 treats an unidentified
// printer like a DR700.
constinit int model_code = 0;
constinit Model model{};
constinit Settings settings = kDefaults;
kit::TextQueue queue(kQueueCapacity, 13);

// The rows hold addresses inside settings, which is why reset() assigns to that object in place.
const kit::Setting kSettings[] = {
    {"INVERTE_GAVETA", kit::SettingKind::kFlag, &settings.invert_drawer},
    {"MODELO_IMPRESSORA=", kit::SettingKind::kInteger, &settings.model},
    {"PAPEL=", kit::SettingKind::kInteger, &settings.paper},
    {"TIPO_CODBAR=", kit::SettingKind::kInteger, &settings.barcode_type},
    {"ALTURA_CODBAR=", kit::SettingKind::kInteger, &settings.barcode_height},
    {"LARGURA_CODBAR=", kit::SettingKind::kInteger, &settings.barcode_width},
};

using kit::file_exists;

int used_columns() { return identified ? model.columns : kDefaultColumns; }

// A library answer through the result table.
int map(int answer) {
  bool closes = false;
  const int r = mapped(answer, &closes);
  // The warning holds the caller for five seconds, so it is shown only on the change from open to
  // closed; a closing answer on a closed port just returns its code.
  if (closes && port_open) {
    kit::show_for("ImpressoraFalhou", 5000);
    port_open = false;
  }
  return r;
}

// One framework setting: 1 goes on, anything else refuses the opening; an
// unbound function is skipped.
bool setting_taken(const char* key, const char* value) {
  FnPair fn = nullptr;
  if (library.bind(kAlterarValor, "regAlterarValor_Daruma", &fn) != 0) return true;
  return fn(key, value) == 1;
}

// Same rule as setting_taken, for the functions whose one argument is the switch itself.
bool one_taken(int slot, const char* name) {
  FnText fn = nullptr;
  if (library.bind(slot, name, &fn) != 0) return true;
  return fn("1") == 1;
}

// A framework value: -1 unbound, else the answer with the value read
// within 99 characters of the guarded buffer.
int read_value(const char* key, std::string* value) {
  FnRead fn = nullptr;
  if (library.bind(kRetornaValorChave, "regRetornaValorChave_DarumaFramework", &fn) != 0) return -1;
  // The call carries no buffer size, so the framework alone decides how much it writes. The guard
  // takes a longer value and text() cuts it to 99 characters.
  kit::Guarded<kValueLength + 1> buffer;
  const int r = fn("DUAL", key, buffer.data());
  *value = buffer.text(kValueLength);
  return r;
}

// Runs the whole opening, or nothing if the port is already open. The answer is 0, the binding
// code of the port search, 40 when the search finds nothing, or 33 when a setting or a value read
// is refused.
int open_port() {
  if (port_open) return 0;
  FnVoid find = nullptr;
  if (const int r =
          library.bind(kBuscarPorta, "eBuscarPortaVelocidade_DUAL_DarumaFramework", &find))
    return r;
  if (find() != 1) return 40;
  if (!setting_taken("START\\LocalArquivos", ".\\") ||
      !setting_taken("DUAL\\FormataTexto", "IMP") ||
      !one_taken(kAguardarProcesso, "regAguardarProcesso_DUAL_DarumaFramework") ||
      !one_taken(kEnterFinal, "regEnterFinal_DUAL_DarumaFramework") ||
      !one_taken(kTermica, "regTermica_DUAL_DarumaFramework") ||
      !setting_taken("DUAL\\ControleAutomatico", "1"))
    return 33;
  std::string value;
  // The port and speed found by the search are copied to the SAT printer's settings. A negative
  // result, which includes -1 for an unbound function, skips the copy; 0 or any positive answer
  // but 1 refuses the opening.
  const int port = read_value("PortaComunicacao", &value);
  if (port >= 0 &&
      (port != 1 || !setting_taken("SAT\\IMPRESSORA\\PortaComunicacao", value.c_str())))
    return 33;
  const int speed = read_value("Velocidade", &value);
  if (speed >= 0 && (speed != 1 || !setting_taken("SAT\\IMPRESSORA\\Velocidade", value.c_str())))
    return 33;
  // Set last, so that a refusal above leaves the port closed and the next call starts again from
  // the search.
  port_open = true;
  return 0;
}

// The model rows start with no cutter, and the printer itself says whether it has one: an answer
// of 1 with the character '1' gives cutter 2 and 5 feed lines. It must run after the row has been
// copied into model, or the copy would undo it.
void ask_cutter() {
  FnStatus fn = nullptr;
  if (library.bind(kConsultaStatus, "rConsultaStatusImpressora_DUAL_DarumaFramework", &fn) != 0)
    return;
  kit::Guarded<1> c;
  if (fn("5", "0", c.data()) == 1 && c.data()[0] == '1') {
    model.cutter = 2;
    model.feed_lines = 5;
  }
}

bool is_identified() {
  if (identified) return true;
  const kit::ModelRow* row = kit::model_by_code(kModels, settings.model);
  if (!row) return false;
  model = Model{};
  std::snprintf(model.name, sizeof model.name, "%s", row->name);
  // The row's width is capped at 58: the DR700 keeps its 57, the DR800 drops from 64 to 58.
  model.columns =
      static_cast<uint8_t>(row->columns < kDefaultColumns ? row->columns : kDefaultColumns);
  model.cutter = row->cutter;
  model.feed_lines = row->feed_lines;
  model.cmc7 = row->cmc7;
  model.capabilities = row->capabilities;
  model_code = row->code;
  identified = true;
  // The cutter is asked about on this first pass only. A port that refuses to open does not undo
  // the identification, and the row's values then stand.
  if (open_port() == 0) ask_cutter();
  return true;
}

// One text through iImprimirTexto: the raw answer, or the binding code.
int send_text(const char* text, bool* bound = nullptr) {
  FnTextLength fn = nullptr;
  const int r = library.bind(kImprimirTexto, "iImprimirTexto_DUAL_DarumaFramework", &fn);
  // Binding codes and library answers share one return value but are read differently: only an
  // answer may go through map(), and bound tells the caller which one it has.
  if (bound) *bound = r == 0;
  if (r) return r;
  return fn(text, static_cast<int>(std::strlen(text)));
}

// Sends the queue as one text. The queue is dropped only after success; on failure the text stays
// and the caller decides, as flush_first and print_line do by dropping it.
int flush() {
  // A call made while a send is under way answers 0 at once, so the same text is not sent twice.
  if (queue.flushing || queue.empty()) return 0;
  const std::string copy = queue.outgoing("</c>");
  queue.flushing = true;
  int r = open_port();
  if (r == 0) {
    bool bound = false;
    const int answer = send_text(copy.c_str(), &bound);
    r = bound ? map(answer) : answer;
    if (r == 0) queue.drop();
  }
  queue.flushing = false;
  return r;
}

// Run before anything that goes straight to the printer, so that queued lines come out ahead of
// it. Text that cannot be sent is discarded rather than left to print after the later item.
void flush_first() {
  if (!queue.empty() && flush() != 0) queue.drop();
}

int print_line(const char* text, bool expanded) {
  if (!is_identified()) return 41;
  const int columns = used_columns();
  if (columns == 0) return 2;
  std::string line;
  int limit = columns;
  // Each expanded character takes two columns, itself and a space: 57 columns hold 28 characters,
  // and TOTAL becomes "<b>T O T A L </b>".
  if (expanded) {
    line = "<b>";
    int k = 0;
    for (const char* p = text ? text : ""; *p && *p != '\n' && k < columns / 2; ++p, ++k) {
      line += *p;
      line += ' ';
    }
    line += "</b>";
    // The limit now counts the tags as well; with the plain column count, append could cut off the
    // closing tag.
    limit = static_cast<int>(line.size());
  } else {
    for (const char* p = text ? text : "";
         *p && *p != '\n' && static_cast<int>(line.size()) < limit; ++p)
      line += *p;
  }
  if (queue.would_overflow(line.size()) && flush() != 0) {
    // The queue could not go: it is emptied and the line dropped.
    queue.drop();
    return 0;
  }
  queue.append("<c>", "", line.c_str(), limit, "");
  return 0;
}

// Answers 0 for ready, 1 for paper near its end and 2 for offline, and leaves the matching warning
// on show. PAPEL=2 answers ready without touching the printer.
int read_paper() {
  if (settings.paper == 2) return 0;
  FnVoid fn = nullptr;
  if (open_port() != 0 ||
      library.bind(kStatusImpressora, "rStatusImpressora_DUAL_DarumaFramework", &fn) != 0) {
    kit::clear();
    kit::show("Impress. OffLine");
    return 2;
  }
  const int s = fn();
  kit::clear();
  if (s == 1) {
    kit::show("ImpressoraOnLine");
    return 0;
  }
  if (s == -51) {
    kit::show("Papel no fim");
    return 1;
  }
  kit::show("Impress. OffLine");
  // Any other status counts as a lost printer, so the next operation goes through the port search
  // again.
  port_open = false;
  return 2;
}

int read_drawer() {
  FnIntOut fn = nullptr;
  if (open_port() != 0 ||
      library.bind(kStatusGaveta, "rStatusGaveta_DUAL_DarumaFramework", &fn) != 0) {
    kit::clear();
    kit::show("Impress. OffLine");
    return 1;
  }
  // A refused read returns this variable as it stands, which is 1 if the library wrote nothing.
  int v = 1;
  if (map(fn(&v)) != 0) return v;
  // INVERTE_GAVETA swaps the two results: a 1 read gives 0, and any other value gives 1.
  return (v == 1) != (settings.invert_drawer != 0) ? 1 : 0;
}

// Both bounds are included. A value outside them gives the fallback, not the nearest bound: a
// height of 201 becomes 72, not 200.
int in_range(int v, int low, int high, int otherwise) {
  return v >= low && v <= high ? v : otherwise;
}

// A formatted text through iImprimirTexto; -1 when it cannot be made.
int send_formatted(bool* made, const char* fmt, ...) VR_PRINTF(2, 3);
// Callers must look at made before they map the result: a text that could not be built returns 0,
// which mapped() would read as an answer that closes the port.
int send_formatted(bool* made, const char* fmt, ...) {
  DYNSTR* t = nullptr;
  va_list ap;
  va_start(ap, fmt);
  const int c = DYNSTR_cria_vprintf(&t, fmt, ap);
  va_end(ap);
  *made = c == DYNSTR_OK && t;
  if (!*made) {
    if (t) DYNSTR_destroi(t);
    return 0;
  }
  const int r = send_text(DYNSTR_str(t));
  DYNSTR_destroi(t);
  return r;
}

// Each type in kBarcodes needs a tag here; print_barcode answers 69 for one without.
const char* barcode_tag(int type) {
  switch (type) {
    case 1:
      return "ean8";
    case 2:
      return "ean13";
    case 3:
      return "code39";
    case 4:
      return "code128";
    case 5:
      return "codabar";
    case 6:
      return "i2of5";
    default:
      return nullptr;
  }
}

// Answers 1 when printed, but also for an empty text or a non-digit in a digits-only type; 2 for a
// wrong check digit; 0 when the port, the type, the length or the send fails.
int print_barcode(int type, const char* text) {
  if (!text || !*text) return 1;
  if (open_port() != 0) return 0;
  flush_first();
  is_identified();
  if (type == 0) type = settings.barcode_type;
  const kit::BarcodeType* t = kit::find_type(kBarcodes, type);
  if (!t) return 0;
  const int given = static_cast<int>(std::strlen(text));
  int length = given;
  // A full EAN carries its check digit. It is left out of the length here, checked below and not
  // sent: 7891234567895 goes out as 789123456789.
  if ((type == 1 && length == 8) || (type == 2 && length == 13)) --length;
  if (length > t->maximum || (length < t->maximum && !t->shorter_allowed)) return 0;
  if (t->digits_only && !kit::all_digits(text, static_cast<std::size_t>(length))) return 1;
  if (length < given &&
      (text[length] < '0' || text[length] > '9' ||
       kit::ean_check_digit(text, static_cast<std::size_t>(length)) != text[length] - '0'))
    return 2;
  const char* tag = barcode_tag(type);
  if (!tag) return 69;
  const int height = in_range(settings.barcode_height, 50, 200, 72);
  int width = in_range(settings.barcode_width, 2, 5, 2);
  // Long codes fall back to the narrowest bars so that they fit the paper: at width 4, a CODE39 of
  // 9 characters keeps 4 and one of 10 gets 2.
  if ((type == 3 && length > 9) || (type == 4 && length > 28) || (type == 5 && length > 12) ||
      (type == 6 && length > 20))
    width = 2;
  std::string copy;
  // For the EAN types this limit is what drops the check digit; the others are cut at the line's
  // columns.
  const std::size_t limit =
      type <= 2 ? static_cast<std::size_t>(length) : static_cast<std::size_t>(used_columns());
  for (const char* p = text; *p && copy.size() < limit; ++p)
    copy += static_cast<char>(LATIN1_filtra_carac(static_cast<unsigned char>(*p)));
  bool made = false;
  const int answer = send_formatted(&made, "<ce><%s><h%d><w%d>%s</w%d></h%d></%s></ce>", tag,
                                    height, width, copy.c_str(), width, height, tag);
  if (!made) return 1;
  return map(answer) == 0 ? 1 : 0;
}

int print_qrcode(const char* data, const char* text) {
  if (!data || !*data) return 1;
  if (open_port() != 0) return 0;
  flush_first();
  is_identified();
  bool made = false;
  if (model_code == 1 && text && *text) {
    const int answer = send_formatted(
        &made,
        "<qrcode>%s<lmodulo>3</lmodulo><correcao>M</correcao><txtl><c>%s</c></txtl></qrcode>", data,
        text);
    return made && map(answer) == 0 ? 1 : 0;
  }
  const int answer = send_formatted(
      &made, "<ce><qrcode>%s<lmodulo>3</lmodulo><correcao>M</correcao></qrcode></ce>", data);
  if (!made) return 0;
  // Only the DR800's answer goes through map(). For the DR700 the raw answer must be 1, and a
  // failure neither warns nor closes the port.
  if (model_code == 1) return map(answer) == 0 ? 1 : 0;
  return answer == 1 ? 1 : 0;
}

const kit::Model* identified_model() { return is_identified() ? &model : nullptr; }

void open_drawer() {
  FnVoid fn = nullptr;
  if (open_port() == 0 &&
      library.bind(kAcionarGaveta, "iAcionarGaveta_DUAL_DarumaFramework", &fn) == 0)
    map(fn());
}

int cut() {
  flush_first();
  // The queue has already gone out by now, so a printer without a cutter still prints its pending
  // lines.
  if (!is_identified() || model.cutter == 0) return 0;
  if (const int e = open_port()) return e;
  bool bound = false;
  const int answer = send_text("<gui></gui>", &bound);
  return bound ? map(answer) : answer;
}

int qrcode(const char* data) { return print_qrcode(data, nullptr); }

// The DR800 prints the text inside the code; the DR700 sends it alone first.
int qrcode_text(const char* data, const char* text) {
  is_identified();
  if (model_code == 1) return data ? print_qrcode(data, text) : 0;
  if (!data) return fpemu::kUnknownCommand;
  if (text && *text && open_port() == 0) {
    flush_first();
    // The answer is not looked at: the code is printed even if its text was refused.
    send_text(text);
  }
  return print_qrcode(data, nullptr);
}

int logo() {
  is_identified();
  if (model_code != 1 || !file_exists(kLogoFile) || open_port() != 0) return 0;
  bool made = false;
  const int answer = send_formatted(&made, "<ce><ibmp>%s</ibmp></ce>", kLogoFile);
  return made && map(answer) == 0 ? 1 : 0;
}

int sat_extract(int code, const char* text) {
  const bool known = code >= 9910 && code <= 9913;
  // An empty text is a probe: 0 if the code is known and the marker file exists, otherwise 2.
  // Nothing is sent.
  if (!text || !*text) return known && file_exists(kSatMarker) ? 0 : 2;
  if (!known) return 1;
  if (open_port() == 0) {
    FnPair fn = nullptr;
    // 9910 and 9912 ask for the complete extract, 9911 and 9913 for the short one.
    if (library.bind(kAlterarValor, "regAlterarValor_Daruma", &fn) == 0)
      fn("SAT\\ImpressaoCompleta", code == 9910 || code == 9912 ? "1" : "0");
  }
  if (open_port() != 0) return 1;
  FnPair print = nullptr;
  if (library.bind(kImprimirCFe, "iImprimirCFe_SAT_Daruma", &print) != 0) return 1;
  // map() is called for its effect on the port; its code is not passed on, and the extract answers
  // 0.
  map(print(text, "1"));
  return 0;
}

// The table holds addresses of the live settings, so a setting read later is seen without
// rebuilding it.
constexpr kit::Printer kPrinter = {
    .build_number = kBuildNumber,
    .plain = {.columns = kDefaultColumns},
    .model = identified_model,
    .settings = kSettings,
    .setting_count = std::size(kSettings),
    .barcodes = kBarcodes,
    .barcode_count = std::size(kBarcodes),
    .barcode_type = &settings.barcode_type,
    .failure_sensors = 0x02,
    .open = open_port,
    .print_line = print_line,
    .paper = read_paper,
    .drawer = read_drawer,
    .open_drawer = open_drawer,
    .cut = cut,
    .barcode = print_barcode,
    .qrcode = qrcode,
    .logo = logo,
    .qrcode_text = qrcode_text,
    .sat_extract = sat_extract,
};

}  // namespace

// Codes are the caller's, closes is the port's fate. Paper at its end (-51) keeps the port open,
// and so does an answer missing from the table, which gives 1177.
int mapped(int answer, bool* closes) {
  *closes = false;
  switch (answer) {
    case 1:
      return 0;
    case 0:
      *closes = true;
      return 41;
    case -2:
    case -3:
    case -99:
      return 2;
    case -4:
    case -8:
    case -9:
      *closes = true;
      return 40;
    case -1:
      *closes = true;
      return 43;
    case -27:
      return 34;
    case -50:
    case -52:
      *closes = true;
      return 39;
    case -51:
      return 11;
    default:
      return 1177;
  }
}

State state() {
  return {port_open,    identified,      model_code, static_cast<int>(queue.size()),
          model.cutter, model.feed_lines};
}

// Only memory is put back; no library function is called, so the next opening runs the full
// sequence.
void reset() {
  port_open = false;
  identified = false;
  model_code = 0;
  model = Model{};
  settings = kDefaults;
  queue.drop();
  queue.flushing = false;
}

}  // namespace fpemu::daruma

constinit const fpemu::kit::Printer fpemu::kit::printer = fpemu::daruma::kPrinter;

namespace fpemu {
const Build build = {nullptr, nullptr, nullptr, nullptr};
}
