// The SI-300 family of receipt printers (SI-150, SI-300, SI-2500 with a
// slip station), through the maker's library bound at run time. The
// library answers 1 when done; a table turns its other answers into the
// core's codes, and those that mean a lost printer close the port.
#include "si300.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "fpemu/backend.hpp"
#include "fpemu/core.hpp"
#include "fpemu/handles.hpp"
#include "fpemu/kit.hpp"
#include "fpemu/printer.hpp"
#include "fpemu/tagged.hpp"
#include "vorn/dynstr.h"
#include "vorn/ecfif.h"
#include "vorn/latin1.h"
#include "vorn/plat/fs.hpp"

namespace fpemu::si300 {
namespace {

namespace kit = fpemu::kit;
namespace hs = fpemu::handles;
using kit::Tagged;

// Opened by this bare name, so it is looked for in the working directory.
constexpr const char* kChequeFile = "SWENFBCO.TXT";
// Only the presence of the two marker files matters; their contents are not read here.
constexpr const char* kSwedaMarker = "VR4M_SWEDA_EXTRATOSAT.TXT";
constexpr const char* kSi300Marker = "VR4M_SI300_EXTRATOSAT.TXT";
// Laid out like a line of the cheque file: a four-character bank key, then the 45 characters that
// cheque_layout returns.
constexpr const char* kBuiltInCheque = "0001134067031061008056009049115041156013012175004";
// Leaves its last tag open on purpose: flush and print_expanded add the closing one when the text
// goes out.
constexpr const char* kOpener = "<cespl>38</cespl><c>";

enum Slot {
  kBuscarPorta = 0,
  kFecharPorta = 1,
  kAcionarGaveta = 2,
  kAutenticar = 4,
  kCheque = 5,
  kTexto = 6,
  kXml = 7,
  kXmlString = 8,
  kCmc7 = 9,
  kModelo = 10,
  kEnterFinal = 11,
  kStatusGaveta = 12,
  kStatus = 13,
};

using FnVoid = int(VR_STDCALL*)();
using FnText = int(VR_STDCALL*)(const char*);
using FnBuffer = int(VR_STDCALL*)(char*);
using FnPrint = int(VR_STDCALL*)(const char*, int);
using FnStatus = int(VR_STDCALL*)(int, int, char*);
using FnExtract = int(VR_STDCALL*)(const char*, int, int, int, int, int, int, int);

constinit kit::Library library("SI01", "SI300", 15);

// The second value becomes model_code, and the slip functions work only with 3. The 64 columns of
// the first row are cut to 56 by identify.
constexpr kit::ModelRow kModels[] = {
    {"SI-150", 1, 64, 0, 4, 0, 0},
    {"SI-300", 2, 56, 2, 1, 0, 0},
    {"SI-2500", 3, 56, 2, 1, 1, 3},
};
constexpr std::size_t kNameCompared = 10;

// The EAN lengths leave out the check digit: print_barcode accepts 8 or 13 digits as well and
// drops the last one.
constexpr kit::BarcodeType kBarcodes[] = {
    {1, "EAN-8", 7, false, true},    {2, "EAN-13", 12, false, true},
    {3, "CODE39", 15, true, false},  {4, "CODE128", 44, true, false},
    {5, "CODABAR", 20, true, false}, {6, "ITF", 30, true, true},
};
// Indexed by the type number, so it has to keep the order of kBarcodes. Entry 0 is not reached,
// since no row of kBarcodes has type 0.
constexpr const char* kBarcodeTags[] = {"",        "ean8",    "ean13", "code39",
                                        "code128", "codabar", "i2of5"};

using Model = kit::Model;

struct Settings {
  int32_t invert_drawer;
  int32_t paper;
  int32_t barcode_type;
  int32_t barcode_height;
  int32_t barcode_width;
};
constexpr Settings kDefaults = {0, 0, 0, 0, 0};

constinit bool port_open = false;
// Stays set when the port closes; only reset clears it. The model is therefore not asked again
// after a lost printer comes back.
constinit bool identified = false;
constinit int model_code = 0;
constinit Model model{};
constinit Settings settings = kDefaults;
kit::TextQueue queue(1960, 2);

const kit::Setting kSettings[] = {
    {"INVERTE_GAVETA", kit::SettingKind::kFlag, &settings.invert_drawer},
    {"PAPEL=", kit::SettingKind::kInteger, &settings.paper},
    {"TIPO_CODBAR=", kit::SettingKind::kInteger, &settings.barcode_type},
    {"ALTURA_CODBAR=", kit::SettingKind::kInteger, &settings.barcode_height},
    {"LARGURA_CODBAR=", kit::SettingKind::kInteger, &settings.barcode_width},
};

// The library's answers; the closing rows mean the printer was lost.
constexpr hs::ResultRow kResults[] = {
    {1, 0, false},   {0, 41, true},   {-2, 2, false},   {-3, 2, false}, {-99, 2, false},
    {-4, 40, true},  {-8, 40, true},  {-9, 40, true},   {-1, 43, true}, {-27, 34, false},
    {-50, 39, true}, {-52, 39, true}, {-51, 11, false},
};

using kit::file_exists;

// Reads the flag without asking the printer, so callers that need the real width call
// is_identified first.
int used_columns() { return identified ? model.columns : kDefaultColumns; }

// Also called after a search that failed, so it does not depend on port_open.
void close_port() {
  FnVoid fn = nullptr;
  if (library.bind(kFecharPorta, "SI300_fecharPorta", &fn) == 0) fn();
  port_open = false;
}

// Hands the code through after closing. With the port already closed it skips the message, so a
// run of failing calls shows it once.
int lost(int code) {
  if (port_open) {
    close_port();
    kit::show_for("ImpressoraFalhou", 5000);
  }
  port_open = false;
  return code;
}

int open_port() {
  if (port_open) return 0;
  FnVoid find = nullptr;
  if (const int r = library.bind(kBuscarPorta, "SI300_eBuscarPortaVelocidade", &find)) return r;
  // Compared directly instead of going through mapped, so a printer that is not found gives 40
  // without the failure message.
  if (find() != 1) {
    close_port();
    return 40;
  }
  FnText enter = nullptr;
  // This function is optional: if it cannot be bound the port still counts as open. If it is there
  // and does not answer 1, the port is closed again and the code is 33.
  if (library.bind(kEnterFinal, "SI300_regEnterFinal", &enter) != 0 || enter("1") == 1) {
    port_open = true;
    return 0;
  }
  close_port();
  return 33;
}

// One status item into a 2-character buffer preset to `preset`; the
// library's answer, -1000 when the function could not be bound.
constexpr int kUnbound = -1000;
// The caller picks a preset that stands for its own default, which is what comes back if the
// library answers without writing. kUnbound has to be tested before the answer goes to mapped,
// which knows only the library's values.
int status_item(int item, char preset, char* out) {
  FnStatus fn = nullptr;
  if (library.bind(kStatus, "SI300_rConsultaStatusImpressora", &fn) != 0) return kUnbound;
  kit::Guarded<2> buffer;
  buffer.data()[0] = preset;
  const int r = fn(item, 0, buffer.data());
  *out = buffer.text(1).empty() ? '\0' : buffer.text(1)[0];
  return r;
}

int identify() {
  if (const int r = open_port()) return r;
  FnBuffer read = nullptr;
  if (const int r = library.bind(kModelo, "SI300_ModeloImpressora", &read)) return r;
  kit::Guarded<64> record;
  // Each failure leaves identified unset and the model as it was: 39 when the name cannot be read,
  // 29 when no row matches it.
  if (read(record.data()) != 1) return 39;
  const std::string name = record.text(kNameCompared);
  const kit::ModelRow* row = kit::model_by_name(kModels, name, kNameCompared);
  if (!row) return 29;
  std::memset(&model, 0, sizeof model);
  std::memcpy(model.name, name.data(), name.size());
  model_code = row->code;
  // The SI-150 row says 64 but is used as 56; narrower rows would keep their own width.
  model.columns = static_cast<uint8_t>(row->columns < 56 ? row->columns : 56);
  model.cutter = row->cutter;
  model.feed_lines = row->feed_lines;
  model.cmc7 = row->cmc7;
  model.capabilities = row->capabilities;
  // The printer's own answer on its cutter wins over the table.
  char c = 0;
  // A '1' gives cutter 2 with one feed line, another character gives no cutter with four. When the
  // item is refused or cannot be bound, the table's values stand.
  if (status_item(4, '\0', &c) == 1) {
    model.cutter = c == '1' ? 2 : 0;
    model.feed_lines = c == '1' ? 1 : 4;
  }
  return 0;
}

// Never opens the port itself. A failure is not remembered, so with the port open the next call
// asks the printer again.
bool is_identified() {
  if (identified) return true;
  if (!port_open) return false;
  if (identify() == 0) identified = true;
  return identified;
}

// The text through SI300_iImprimirTexto: the library's answer, or a binding error.
int print_text(const char* text, int length) {
  FnPrint fn = nullptr;
  // Binding errors and library answers share the return value; callers separate them with
  // kBindBase before they use mapped.
  if (const int r = library.bind(kTexto, "SI300_iImprimirTexto", &fn)) return r;
  return fn(text, length);
}
int print_text(const char* text) { return print_text(text, static_cast<int>(std::strlen(text))); }

// Sends what has gathered and drops it only when the mapped answer is 0. After a failure the text
// is still queued, and the callers, append_line and flush_first, are the ones that discard it.
int flush() {
  if (queue.flushing || queue.empty()) return 0;
  std::string copy;
  try {
    copy = queue.outgoing("</c>");
  } catch (const std::bad_alloc&) {
    return kit::kNoMemory;
  }
  // Set before the port is opened, so a flush started from within this one returns at once. The
  // memory failure above leaves before the flag is touched.
  queue.flushing = true;
  int r = open_port();
  if (r == 0) {
    FnPrint fn = nullptr;
    r = library.bind(kTexto, "SI300_iImprimirTexto", &fn);
    if (r == 0) r = mapped(fn(copy.c_str(), static_cast<int>(copy.size())));
    if (r == 0) queue.drop();
  }
  queue.flushing = false;
  return r;
}

// Before anything but a normal line: a queue that cannot be sent is lost.
void flush_first() {
  if (!queue.empty() && flush() != 0) queue.drop();
}

int append_line(const char* line) {
  if (!is_identified()) return 41;
  const int columns = used_columns();
  if (columns == 0) return 2;
  // The length is that of the raw line; print_line has already cut it to the column count.
  if (queue.would_overflow(std::strlen(line)) && flush() != 0) {
    // The printer refused what was gathered: that text and this line are lost.
    queue.drop();
    // Answers 0 so that the caller goes on as if the line had been printed.
    return 0;
  }
  queue.append(kOpener, "", line, columns, "");
  return 0;
}

// Goes straight to the library instead of the queue, so print_line sends the gathered lines first
// to keep the order on paper.
int print_expanded(const char* line) {
  if (!is_identified()) return 41;
  const int columns = used_columns();
  if (columns == 0) return 2;
  // An identified printer may have lost its port since, so being identified is not enough.
  if (const int r = open_port()) return r;
  std::string text;
  try {
    text = kOpener;
    int k = 0;
    // Each character takes two columns with its blank: 56 columns hold 28 characters.
    for (const char* p = line; *p && *p != '\n' && k < columns / 2; ++p, ++k) {
      text += *p;
      text += ' ';
    }
    text += "</c>";
  } catch (const std::bad_alloc&) {
    return kit::kNoMemory;
  }
  const int r = print_text(text.c_str());
  // Mapped only for its effect, closing the port when the answer means a lost printer; the line
  // answers 0 either way.
  if (r < kit::kBindBase) mapped(r);
  return 0;
}

int print_line(const char* text, bool expanded) {
  const int columns = used_columns();
  const int limit = expanded ? columns / 2 : columns;
  std::string line;
  for (const char* p = text ? text : ""; *p && *p != '\n' && static_cast<int>(line.size()) < limit;
       ++p)
    line += *p;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (!expanded) return append_line(line.c_str());
  flush_first();
  return print_expanded(line.c_str());
}

int normal_line(const char* text) { return print_line(text, false); }

// Policy 2 answers 0 without asking. Policy 1 first asks item 6, which can only show the low-paper
// message; the result comes from item 3 alone, where '1' means 1 and a failure counts as 0.
int read_paper() {
  if (settings.paper == 2) return 0;
  if (open_port() != 0) return 0;
  kit::clear();
  char c = 0;
  if (settings.paper == 1) {
    const int r = status_item(6, '\0', &c);
    if (r == kUnbound) return 0;
    if (mapped(r) == 0 && c == '0') kit::show("Pouco papel");
  }
  const int r = status_item(3, '\0', &c);
  if (r == kUnbound || mapped(r) != 0) return 0;
  if (c == '1') {
    kit::show("Papel no fim");
    return 1;
  }
  return 0;
}

int drawer_open() {
  FnBuffer fn = nullptr;
  if (open_port() != 0 || library.bind(kStatusGaveta, "SI300_rStatusGaveta", &fn) != 0) return 0;
  kit::Guarded<2> buffer;
  // A buffer the library leaves alone reads as '0', that is closed, before the inversion setting
  // is applied. A port that cannot be opened answers 0 without inversion.
  buffer.data()[0] = '0';
  fn(buffer.data());
  bool open = buffer.text(1) == "1";
  if (settings.invert_drawer) open = !open;
  return open ? 1 : 0;
}

// --- Slip documents ---------------------------------------------------------

kit::Poll poll_document(void* ctx) {
  // The context serves only as a flag: null waits for item 8 to read '0', anything else for it to
  // read '1'.
  const bool removal = ctx != nullptr;
  char c = 0;
  // The preset is the value that means not yet, so an answer of 1 with nothing written leads to
  // another poll instead of a false success.
  const int r = status_item(8, removal ? '0' : '1', &c);
  if (r != 1) return kit::Poll::kFailed;
  return c == (removal ? '1' : '0') ? kit::Poll::kDone : kit::Poll::kAgain;
}

int authenticate(const char* text) {
  if (const int r = open_port()) return r;
  // model_code is 0 until the printer has been identified, so an unidentified SI-2500 is turned
  // away like the other models.
  if (model_code != 3) return 61;
  FnText fn = nullptr;
  if (const int r = library.bind(kAutenticar, "SI300_Autenticar_Doc", &fn)) return r;
  kit::show("Autenticando doc");
  int r = 0;
  if (fn(text) != 1) {
    kit::show("ImpressoraFalhou");
    r = 12;
  }
  kit::clear();
  return r;
}

// The caller's buffer needs room for 51 bytes, 50 characters and the terminator. It is written
// only when the library answers 1.
int read_cmc7(char* out) {
  if (const int r = open_port()) return r;
  if (model_code != 3) return 69;
  FnBuffer fn = nullptr;
  if (const int r = library.bind(kCmc7, "SI300_Ler_CMC7", &fn)) return r;
  kit::Guarded<51> buffer;
  kit::show("Lendo cod. CMC-7");
  const int a = fn(buffer.data());
  int r = 0;
  if (a == 1) {
    // The 51st byte ends the text whatever the library wrote.
    const std::string text = buffer.text(50);
    std::size_t n = 0;
    for (char c : text) {
      if (c == ' ') continue;
      // Brings the different separator characters to one set and drops blanks: "/12 =34X" becomes
      // ":12<34>". A reading of blanks only leaves an empty text and gives 2.
      out[n++] = c == '/' || c == 'Y'   ? ':'
                 : c == '=' || c == 'W' ? '<'
                 : c == 'X' || c == '^' ? '>'
                                        : c;
    }
    out[n] = '\0';
    if (n == 0) r = 2;
  } else {
    kit::show("ImpressoraFalhou");
    r = 12;
  }
  kit::clear();
  return r;
}

// The layout of a bank: the line of the cheque file whose first four
// characters are the bank number padded with '0', else the built-in line.
std::string cheque_layout(const char* bank) {
  std::string key = bank ? bank : "";
  // Bank 341 is looked up as 0341. A key longer than four characters matches no line and ends with
  // the built-in layout.
  if (key.size() < 4) key.insert(0, 4 - key.size(), '0');
  std::string found;
  if (vorn::plat::fs::File f{vorn::plat::fs::open(kChequeFile, "rt")}) {
    std::string line;
    int c;
    bool done = false;
    while (!done) {
      c = std::fgetc(f.get());
      if (c == '\n' || c == EOF) {
        // Takes off the carriage return of a file with CRLF line ends, which would otherwise count
        // as part of the layout.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 3 && line.compare(0, 4, key) == 0) {
          found = line;
          break;
        }
        line.clear();
        // Set only after the comparison, so a last line without a newline is still examined.
        done = c == EOF;
        continue;
      }
      // At most 49 characters of a line are kept.
      if (line.size() < 49) line += static_cast<char>(c);
    }
  }
  if (found.empty()) found = kBuiltInCheque;
  // Both sources have at least four characters, as substr needs to start at 4; a short line of the
  // file yields a shorter layout.
  return found.substr(4, 45);
}

int print_cheque(const char* t1, const char* t2, const char* t3, const char* t4, const char* t5,
                 const char* t6) {
  if (const int r = open_port()) return r;
  if (model_code != 3) return 61;
  int(VR_STDCALL * fn)(const char*, const char*, const char*, const char*, const char*,
                       const char*) = nullptr;
  if (const int r = library.bind(kCheque, "SI300_iImprimeCheque", &fn)) return r;
  const std::string layout = cheque_layout(t1);
  kit::show("ImprimindoCheque");
  int r = 0;
  // The library's order differs from the parameters': the layout replaces the bank t1, and t3
  // comes after t4 and t5. Only t6 may be null.
  if (fn(layout.c_str(), t2, t4, t5, t3, t6 ? t6 : "") != 1) {
    kit::show("ImpressoraFalhou");
    r = 12;
  }
  kit::clear();
  return r;
}

// --- Bar codes, QR codes, extracts -----------------------------------------------

int in_range(int v, int low, int high, int otherwise) {
  // A value out of range takes the default rather than the nearest limit: a width of 9 becomes 2,
  // not 6.
  return v >= low && v <= high ? v : otherwise;
}

// Answers 1 for done and 0 for failed. Waiting lines are sent before the type and length are
// checked, so they go out even when the code is then refused.
int print_barcode(int type, const char* text) {
  if (!text || !*text) return 1;
  if (open_port() != 0) return 0;
  flush_first();
  if (!is_identified()) {
    // Without a known model the code's text is printed as ordinary lines instead.
    kit::barcode_text(type, text, used_columns(), normal_line);
    return 1;
  }
  if (type == 0) type = settings.barcode_type;
  const kit::BarcodeType* t = kit::find_type(kBarcodes, type);
  if (!t) return 0;
  int length = static_cast<int>(std::strlen(text));
  // The check digit is left out: an EAN-13 given with 13 digits counts as 12, and copy is
  // shortened to match below.
  if ((type == 1 && length == 8) || (type == 2 && length == 13)) --length;
  if (length > t->maximum || (length < t->maximum && !t->shorter_allowed)) return 0;
  if (t->digits_only && !kit::all_digits(text, static_cast<std::size_t>(length))) return 1;
  const int height = in_range(settings.barcode_height, 1, 255, 52);
  int width = in_range(settings.barcode_width, 1, 6, 2);
  std::string copy;
  for (const char* p = text; *p && static_cast<int>(copy.size()) < used_columns(); ++p)
    copy += static_cast<char>(LATIN1_filtra_carac(static_cast<unsigned char>(*p)));
  if (type == 1 || type == 2) copy.resize(std::min(copy.size(), static_cast<std::size_t>(length)));
  // Long codes are held to narrow bars whatever the setting: ITF of more than 20 digits gets width
  // 2, CODE128 of more than 28 characters width 1.
  if ((type == 3 && length > 9) || (type == 5 && length > 12) || (type == 6 && length > 20))
    width = 2;
  if (type == 4 && length > 28) width = 1;
  // CODE128 and ITF get a leading zero when their length is odd: an ITF of 123 is sent as 0123.
  const char* prefix = (type == 4 || type == 6) && length % 2 == 1 ? "0" : "";
  const char* tag = kBarcodeTags[type];
  const Tagged tagged("<largbarras>%d</largbarras><altbarras>%d</altbarras><ce><%s>%s%s</%s></ce>",
                      width, height, tag, prefix, copy.c_str(), tag);
  if (!tagged) return 1;
  const int r = print_text(tagged.c_str());
  if (r >= kit::kBindBase) return 0;
  return mapped(r) == 0 ? 1 : 0;
}

int print_qrcode(const char* data) {
  if (!data || !*data) return 1;
  if (open_port() != 0) return 0;
  flush_first();
  if (!is_identified()) {
    kit::qrcode_text(data, used_columns(), normal_line);
    return 1;
  }
  const Tagged tagged("<ce><qrcode>%s</qrcode></ce>", data);
  if (!tagged) return 0;
  // Compared directly with 1 and not mapped, so a refusal here does not close the port.
  return print_text(tagged.c_str()) == 1 ? 1 : 0;
}

int print_extract(int code, const char* text) {
  int a, b;
  if (!kit::extract_variants(code, &a, &b)) return 1;
  if (open_port() != 0) return 1;
  // The marker file chooses the route: with it the library receives the text argument itself,
  // without it the argument names a file whose contents are read and passed.
  if (file_exists(kSwedaMarker)) {
    FnExtract fn = nullptr;
    if (library.bind(kXml, "SI300_iImprimirXML", &fn) != 0) return 1;
    // The mapped code is discarded; the call matters because it closes the port when the printer
    // was lost. The extract answers 0 once the library has been called.
    mapped(fn(text, 0, 0, a, 0, 0, b, 0));
    return 0;
  }
  FnExtract fn = nullptr;
  if (library.bind(kXmlString, "SI300_iImprimirXMLString", &fn) != 0) return 1;
  DYNSTR* content = nullptr;
  // A file that cannot be read printed nothing: that is a failure.
  if (DYNSTR_cria_lendo_arquivo(&content, text) != DYNSTR_OK || !content) return 1;
  // The library reads from content's own memory, so it is destroyed only after the call has
  // returned.
  mapped(fn(DYNSTR_str(content), 0, 0, a, 0, 0, b, 0));
  DYNSTR_destroi(content);
  return 0;
}

const kit::Model* identified_model() { return is_identified() ? &model : nullptr; }

void open_drawer() {
  FnVoid fn = nullptr;
  if (open_port() == 0 && library.bind(kAcionarGaveta, "SI300_iAcionarGaveta", &fn) == 0)
    mapped(fn());
}

// Without an identified model nothing is cut; a model without a cutter
// answers 1.
int feed_cut(int16_t lines) {
  // A positive count only feeds that many lines and returns. Zero or less feeds the model's own
  // number of lines and then goes on to the cut.
  const int count = lines > 0 ? lines : impressora_linhas_corte();
  int r = 0;
  for (int k = 0; k < count && r == 0; ++k) r = normal_line("");
  if (lines > 0) return r;
  if (!identified) return 0;
  if (r != 0) return r;
  // The cut command bypasses the queue, so the feed lines just queued have to leave before it.
  flush_first();
  if (!model.cutter) return 1;
  // Sending the queue may have closed the port on a lost printer.
  if (const int e = open_port()) return e;
  const int a = print_text("<gui></gui>", 11);
  return a >= kit::kBindBase ? a : mapped(a);
}

// An empty text is a query: codes 9910 to 9913 answer 0 if either marker file exists, and
// otherwise the answer is 2. With a text the code goes on to print_extract.
int sat_extract(int code, const char* text) {
  if (!text || !*text)
    return code >= 9910 && code <= 9913 && (file_exists(kSwedaMarker) || file_exists(kSi300Marker))
               ? 0
               : 2;
  return print_extract(code, text);
}

// The slip entries pair poll_document with the function that does the work; model hands out null
// until the printer has been identified.
constexpr kit::Printer kPrinter = {
    .build_number = kBuildNumber,
    .plain = {.columns = kDefaultColumns},
    .model = identified_model,
    .settings = kSettings,
    .setting_count = std::size(kSettings),
    .barcodes = kBarcodes,
    .barcode_count = std::size(kBarcodes),
    .barcode_type = &settings.barcode_type,
    .authentication = {.columns = 70, .fixed = true},
    .open = open_port,
    .print_line = print_line,
    .paper = read_paper,
    .drawer = drawer_open,
    .open_drawer = open_drawer,
    .barcode = print_barcode,
    .qrcode = print_qrcode,
    .feed_cut = feed_cut,
    .authenticate = kit::slip_authenticate<poll_document, authenticate>,
    .read_cmc7 = kit::slip_cmc7<poll_document, read_cmc7>,
    .cheque = kit::slip_cheque<poll_document, print_cheque>,
    .sat_extract = sat_extract,
};

}  // namespace

// Has a side effect on closing rows: -4 shuts the port through lost and gives 40, while -2 gives 2
// and changes nothing. Binding errors do not belong here.
int mapped(int answer) {
  const hs::ResultRow* row = hs::find_result(kResults, answer);
  if (!row) return hs::kUnlisted;
  return row->close ? lost(row->code) : row->code;
}

int open_printer() { return open_port(); }

State state() { return {port_open, identified, model_code, used_columns(), queue.size()}; }

// Touches only variables: the library is not told to close a port that was open.
void reset() {
  port_open = false;
  identified = false;
  model_code = 0;
  model = Model{};
  settings = kDefaults;
  queue.drop();
  queue.flushing = false;
}

}  // namespace fpemu::si300

constinit const fpemu::kit::Printer fpemu::kit::printer = fpemu::si300::kPrinter;

namespace fpemu {
const Build build = {nullptr, nullptr, nullptr, nullptr};
}
