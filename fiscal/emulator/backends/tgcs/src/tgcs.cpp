// The TGCS SureMark receipt printer with a slip station, through the
// maker's library TGCSSureMark.dll. Every function of that library answers
// a 16-bit value, 0 when done. There is no port to choose: the library
// finds the printer.
#include "tgcs.hpp"

#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "fpemu/backend.hpp"
#include "fpemu/core.hpp"
#include "fpemu/kit.hpp"
#include "fpemu/printer.hpp"
#include "vorn/ecfif.h"
#include "vorn/latin1.h"
#include "vorn/plat/boundary.hpp"

namespace fpemu::tgcs {
namespace {

namespace kit = fpemu::kit;

// The three slip operations, authenticate, read_cmc7 and cheque_once, look for this file after the
// port and model checks and before their own library call. When it is absent they show a message
// and return 2.
constexpr const char* kLayoutFile = "checkLayouts.xml";

// One slot per function of the library, passed to library.bind together with the exported name.
// The numbers run from 0 to 19, matching the 20 given to the library object below, so a further
// function needs a new number here and a larger count there.
enum Slot {
  kAbrir = 0,
  kFechar = 1,
  kAbrirGaveta = 2,
  kCortar = 3,
  kCmdDireto = 4,
  kAltura = 5,
  kLargura = 6,
  kEjetar = 7,
  kAutenticar = 8,
  kCodigoBarras = 9,
  kCheque = 10,
  kQRcode = 11,
  kTexto = 12,
  kVersoCheque = 13,
  kCmc7 = 14,
  kModelo = 15,
  kPosicionar = 16,
  kGaveta = 17,
  kPapel = 18,
  kDocumento = 19,
};

// 16-bit answers: no upper bits of a wider register are ever read.
using FnVoid = int16_t(VR_STDCALL*)();
using FnInt = int16_t(VR_STDCALL*)(int32_t);
using FnByte = int16_t(VR_STDCALL*)(unsigned char*);
using FnText = int16_t(VR_STDCALL*)(const char*, int32_t);
using FnCommand = int16_t(VR_STDCALL*)(const unsigned char*, int32_t, int32_t, int32_t);

constinit kit::Library library("TGC1", "TGCSSureMark.dll", 20);

// One supported printer: the identification byte it answers, the internal code the slip functions
// test, and the capabilities that identify() copies into the shared model.
struct Row {
  uint8_t byte;
  uint8_t code;
  uint8_t cutter;
  uint8_t feed_lines;
  uint8_t cmc7;
  uint8_t capabilities;
};
// Byte 0x9E gives code 2, the one model that authenticate, read_cmc7 and cheque_once accept. Byte
// 0x80 gives code 1, which they turn away with 61 or 69.
constexpr Row kModels[] = {{0x80, 1, 2, 4, 0, 0}, {0x9E, 2, 2, 3, 1, 3}};
constexpr int kColumns = 44;
constexpr int kCondensedColumns = 56;

// The maker's table: EAN texts may be shorter and keep their last digit.
constexpr kit::BarcodeType kBarcodes[] = {
    {1, "EAN-8", 8, true, true},     {2, "EAN-13", 13, true, true},
    {3, "CODE39", 15, true, false},  {4, "CODE128", 42, true, false},
    {5, "CODABAR", 20, true, false}, {6, "ITF", 30, true, true},
};
// Indexed by the type number of kBarcodes and gives the number the library expects: type 3,
// CODE39, becomes 4 and type 4, CODE128, becomes 9. Entry 0 is filler, as kBarcodes has no type 0.
constexpr int kSymbology[] = {0, 3, 2, 4, 9, 6, 5};

using Model = kit::Model;

// Values of the settings keys listed in kSettings, which holds the address of each field. The
// object must therefore stay in place; reset() assigns the defaults into it instead of replacing
// it.
struct Settings {
  int32_t invert_drawer;
  int32_t condensed;
  int32_t cheque_back;
  int32_t barcode_type;
  int32_t barcode_height;
  int32_t barcode_width;
};
constexpr Settings kDefaults = {0, 0, 0, 0, 0, 0};

// The connection moves in steps: open_port sets port_open, then is_identified fills model and
// model_code and sets identified. Later steps rely on earlier ones, and reset() takes them all
// back together.
constinit bool port_open = false;
constinit bool identified = false;
constinit int model_code = 0;
constinit Model model{};
constinit Settings settings = kDefaults;
// The condensed choice, taken at the first start commands.
constinit int condensed = -1;
// Normal lines wait here until the queue would overflow or something else has to print. Expanded
// lines, bar codes, QR codes and the cut call flush_first beforehand, so that the paper keeps the
// order of the calls.
kit::TextQueue queue(512, 2);

const kit::Setting kSettings[] = {
    {"INVERTE_GAVETA", kit::SettingKind::kFlag, &settings.invert_drawer},
    {"IMPRIME_CONDENSADO", kit::SettingKind::kFlag, &settings.condensed},
    {"IMPRIME_VERSO_CHEQUE", kit::SettingKind::kFlag, &settings.cheque_back},
    {"TIPO_CODBAR=", kit::SettingKind::kInteger, &settings.barcode_type},
    {"ALTURA_CODBAR=", kit::SettingKind::kInteger, &settings.barcode_height},
    {"LARGURA_CODBAR=", kit::SettingKind::kInteger, &settings.barcode_width},
};

using kit::file_exists;

// Until the model is known the default width applies; afterwards it is 44, or 56 in condensed
// mode.
int used_columns() { return identified ? model.columns : kDefaultColumns; }

// Sends raw control bytes. Failures are dropped, so a mode command that does not get through never
// stops the printing that follows it.
void command(const unsigned char* bytes, int n) {
  FnCommand fn = nullptr;
  if (library.bind(kCmdDireto, "cmdDireto", &fn) == 0) fn(bytes, n, 0, 0);
}

// Sets up character table and print mode, on opening and again before each queued text or expanded
// line. The condensed choice is fixed on the first call: identify() derives the column count from
// it, so a later settings change must not alter the mode while the old width is in use. Only
// reset() allows a new choice.
void start_commands() {
  if (condensed < 0) condensed = settings.condensed ? 1 : 0;
  static constexpr unsigned char kCodeTable[] = {0x1B, 0x74, 0x01};
  static constexpr unsigned char kSecond[] = {0x1B, 0x31};
  static constexpr unsigned char kSmall[] = {0x1B, 0x20, 0x02};
  static constexpr unsigned char kCondensedMode[] = {0x1B, 0x21, 0x02};
  static constexpr unsigned char kNormalMode[] = {0x1B, 0x21, 0x00};
  command(kCodeTable, 3);
  command(kSecond, 2);
  if (condensed) {
    command(kSmall, 3);
    command(kCondensedMode, 3);
  } else {
    command(kNormalMode, 3);
  }
}

void close_port() {
  FnVoid fn = nullptr;
  if (library.bind(kFechar, "fecharComunicacao", &fn) == 0) fn();
  port_open = false;
}

// Safe to call at the head of every operation, since an open port returns 0 at once. A library
// that cannot be bound gives the bind error, and a refused opening gives 40.
int open_port() {
  if (port_open) return 0;
  FnVoid fn = nullptr;
  if (const int r = library.bind(kAbrir, "abrirComunicacao", &fn)) return r;
  if (fn() != 0) {
    // A refused opening is closed again, so the next call starts over from a closed port.
    close_port();
    return 40;
  }
  // Sent while port_open is still false, which works because command() goes straight to the
  // library and does not test the flag.
  start_commands();
  port_open = true;
  return 0;
}

// Asks the printer for its record and looks up the first byte in kModels. A refused read gives 39
// and an unknown byte 29, both leaving model untouched. Opening the port first also guarantees
// that condensed has been decided before the columns are chosen. The caller, not this function,
// sets identified.
int identify() {
  if (const int r = open_port()) return r;
  FnByte read = nullptr;
  if (const int r = library.bind(kModelo, "obterModeloImpressora", &read)) return r;
  kit::Guarded<64> record;
  if (read(reinterpret_cast<unsigned char*>(record.data())) != 0) return 39;
  const auto byte = static_cast<uint8_t>(record.data()[0]);
  const Row* row = nullptr;
  for (const auto& r : kModels)
    if (r.byte == byte) row = &r;
  if (!row) return 29;
  model_code = row->code;
  model.columns = static_cast<uint8_t>(condensed == 1 ? kCondensedColumns : kColumns);
  model.cutter = row->cutter;
  model.feed_lines = row->feed_lines;
  model.cmc7 = row->cmc7;
  model.capabilities = row->capabilities;
  return 0;
}

// Never opens the port: with it closed the answer is false. A failed identification is not
// remembered, so the next call asks the printer again, while a successful one holds until reset().
bool is_identified() {
  if (identified) return true;
  if (!port_open) return false;
  if (identify() == 0) identified = true;
  return identified;
}

int send_text(const std::string& text) {
  FnText fn = nullptr;
  if (const int r = library.bind(kTexto, "imprimirTexto", &fn)) return r;
  return fn(text.c_str(), static_cast<int32_t>(text.size()));
}

// Sends the whole queue as one text. Nothing queued, or a flush already under way, counts as done
// and returns 0.
int flush() {
  if (queue.flushing || queue.empty()) return 0;
  std::string copy;
  try {
    // Copied before the flushing mark is set, so running out of memory here returns with the mark
    // still clear and later flushes are not blocked.
    copy = queue.text();
  } catch (const std::bad_alloc&) {
    return kit::kNoMemory;
  }
  queue.flushing = true;
  int r = open_port();
  if (r == 0) {
    start_commands();
    FnText fn = nullptr;
    r = library.bind(kTexto, "imprimirTexto", &fn);
    if (r == 0 && fn(copy.c_str(), static_cast<int32_t>(copy.size())) == 0) queue.drop();
  }
  queue.flushing = false;
  return r;
}

// Before anything but a normal line: a queue that cannot be sent is lost.
void flush_first() {
  if (!queue.empty() && flush() != 0) queue.drop();
}

// Queues one normal line, sending what is already waiting if this one would not fit. When that
// sending reports an error the new line is not queued. Returns 41 without an identified printer
// and 2 for a width of zero.
int append_line(const char* line) {
  if (!is_identified()) return 41;
  const int columns = used_columns();
  if (columns == 0) return 2;
  if (queue.would_overflow(std::strlen(line)))
    if (const int r = flush()) return r;
  queue.append("", "", line, columns, "");
  return 0;
}

int print_expanded(const char* line) {
  if (!is_identified()) return 41;
  const int columns = used_columns();
  if (columns == 0) return 2;
  if (const int r = open_port()) return r;
  start_commands();
  std::string text;
  try {
    text = "<n>";
    int k = 0;
    // Each character is followed by a space and takes two columns, hence half the width: at 44
    // columns, 22 characters fill the line and "AB" goes out as "A B ".
    for (const char* p = line; *p && *p != '\n' && k < columns / 2; ++p, ++k) {
      text += *p;
      text += ' ';
    }
    text += "</n>\n";
  } catch (const std::bad_alloc&) {
    return kit::kNoMemory;
  }
  // Only results from kBindBase upwards are passed on; a smaller answer, the library's own, is
  // reported as 0.
  if (const int r = send_text(text); r >= kit::kBindBase) return r;
  return 0;
}

// Filters the text, stops at a newline or at the line width, and strips trailing spaces. Null
// prints as an empty line. Normal lines go to the queue; expanded ones are sent at once, after the
// queue.
int print_line(const char* text, bool expanded) {
  const int columns = used_columns();
  const int limit = expanded ? columns / 2 : columns;
  std::string line;
  for (const char* p = text ? text : ""; *p && *p != '\n' && static_cast<int>(line.size()) < limit;
       ++p)
    line += static_cast<char>(LATIN1_filtra_carac(static_cast<unsigned char>(*p)));
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (!expanded) return append_line(line.c_str());
  flush_first();
  return print_expanded(line.c_str());
}

int normal_line(const char* text) { return print_line(text, false); }

// 0 paper, 1 low (warned), 3 end; -1 when it cannot be asked.
int paper_state() {
  FnByte fn = nullptr;
  if (open_port() != 0 || library.bind(kPapel, "verificarPapel", &fn) != 0) return -1;
  unsigned char b = 0;
  if (fn(&b) != 0) return -1;
  return b;
}

// Returns 1 only for state 3, the paper end. Low paper shows a warning but still allows printing,
// and a printer that cannot be asked counts as having paper.
int read_paper() {
  const int s = paper_state();
  if (s < 0) return 0;
  if (s == 1 || s == 2) {
    kit::show("Pouco papel");
    return 0;
  }
  kit::clear();
  return s == 3 ? 1 : 0;
}

// Returns 1 when the sensor byte is 1, or the opposite when INVERTE_GAVETA is set, for drawers
// wired the other way round. Without a port or the function the answer is 0 regardless of that
// setting.
int drawer_open() {
  FnByte fn = nullptr;
  if (open_port() != 0 || library.bind(kGaveta, "verificarGaveta", &fn) != 0) return 0;
  unsigned char b = 0;
  fn(&b);
  bool open = b == 1;
  if (settings.invert_drawer) open = !open;
  return open ? 1 : 0;
}

// --- Slip documents ---------------------------------------------------------

kit::Poll poll_document(void* ctx) {
  // The context pointer serves only as a flag: null waits for a document to be inserted, anything
  // else waits for it to be taken out. When removing, every poll ejects again before reading the
  // sensor, and zero then means done.
  const bool removal = ctx != nullptr;
  if (removal) {
    FnVoid eject = nullptr;
    if (library.bind(kEjetar, "ejetarDocumento", &eject) == 0) eject();
  }
  FnByte fn = nullptr;
  if (library.bind(kDocumento, "verificarDocumento", &fn) != 0) return kit::Poll::kFailed;
  unsigned char b = 0;
  if (fn(&b) != 0) return kit::Poll::kFailed;
  return (removal ? b == 0 : b != 0) ? kit::Poll::kDone : kit::Poll::kAgain;
}

int layout_missing() {
  kit::show_for("ArquivoNaoExiste", 5000);
  return 2;
}

// Prints the text on the inserted slip, through the cheque-back function when that setting is on.
// model_code stays 0 until identify() has succeeded, so an open port alone still gives 61. A
// refusal by the library gives 12.
int authenticate(const char* text) {
  if (const int r = open_port()) return r;
  if (model_code != 2) return 61;
  if (!file_exists(kLayoutFile)) return layout_missing();
  const auto n = static_cast<int32_t>(std::strlen(text));
  if (settings.cheque_back) {
    int16_t(VR_STDCALL * fn)(int32_t, const char*, int32_t, const char*, int32_t, const char*,
                             int32_t) = nullptr;
    if (const int r = library.bind(kVersoCheque, "imprimirVersoCheque", &fn)) return r;
    if (fn(1, text, n, "", 0, "", 0) == 0) {
      kit::show_for("Autenticando doc", 5000);
      return 0;
    }
    kit::show_for("ImpressoraFalhou", 5000);
    return 12;
  }
  FnVoid place = nullptr;
  if (library.bind(kPosicionar, "posicionarDocumento", &place) == 0) place();
  int16_t(VR_STDCALL * fn)(const char*, int32_t, const char*, int32_t) = nullptr;
  if (const int r = library.bind(kAutenticar, "autenticarDocumento", &fn)) return r;
  kit::show("Autenticando doc");
  fpemu::delay(1000);
  int r = 0;
  if (fn(text, n, " ", 1) != 0) {
    kit::show("ImpressoraFalhou");
    r = 12;
  }
  // Waits after success and failure alike, so the message stays readable before it is cleared.
  fpemu::delay(5000);
  kit::clear();
  return r;
}

// Writes the translated line to out, which must have room for it and its terminator because no
// length is passed.
int read_cmc7(char* out) {
  if (const int r = open_port()) return r;
  if (model_code != 2) return 69;
  if (!file_exists(kLayoutFile)) return layout_missing();
  FnVoid place = nullptr;
  if (library.bind(kPosicionar, "posicionarDocumento", &place) == 0) place();
  int16_t(VR_STDCALL * fn)(char*) = nullptr;
  if (const int r = library.bind(kCmc7, "lerCMC7", &fn)) return r;
  kit::Guarded<256> buffer;
  if (fn(buffer.data()) != 0) {
    kit::show_for("ImpressoraFalhou", 5);
    return 12;
  }
  const std::string text = buffer.text(255);
  std::size_t n = 0;
  // The first character is the reader's own; an empty answer gives nothing.
  for (std::size_t k = 1; k < text.size(); ++k) {
    const char c = text[k];
    if (c == ' ') continue;
    // Spaces vanish and the letters a, c and e become ':', '<' and '>'. With X as the leading
    // character, "Xc12 3a" ends up as "<123:".
    out[n++] = c == 'a' ? ':' : c == 'c' ? '<' : c == 'e' ? '>' : c;
  }
  out[n] = '\0';
  if (n == 0) return 2;
  kit::show_for("Lendo cod. CMC-7", 3000);
  return 0;
}

// DDMMYYYY from DD/MM/YYYY, within the text's length; a missing digit is '0'.
std::string cheque_date(const char* t3) {
  const std::string_view d = t3 ? t3 : "";
  std::string out;
  // Positions 2 and 5, the separators, are skipped. "05/03/24" ends before the last two positions
  // and gives "05032400"; null gives eight zeros.
  for (std::size_t k : {0, 1, 3, 4, 6, 7, 8, 9}) out += k < d.size() ? d[k] : '0';
  return out;
}

// One attempt at printing a cheque. Null texts are replaced by empty ones, and the date is passed
// without a length, unlike the other texts. The value 41 marks a refusal by the library, which
// print_cheque uses to decide on its second attempt.
int cheque_once(int32_t bank, const char* t2, const char* t3, const char* t4, const char* t5,
                const char* t6) {
  if (const int r = open_port()) return r;
  if (model_code != 2) return 61;
  if (!file_exists(kLayoutFile)) return layout_missing();
  using Fn = int16_t(VR_STDCALL*)(int32_t, int32_t, const char*, int32_t, const char*, int32_t,
                                  const char*, int32_t, const char*, const char*, int32_t,
                                  const char*, int32_t, const char*, int32_t, const char*, int32_t,
                                  const char*, int32_t, const char*, int32_t);
  Fn fn = nullptr;
  if (const int r = library.bind(kCheque, "imprimirCheque", &fn)) return r;
  const auto len = [](const char* s) { return static_cast<int32_t>(s ? std::strlen(s) : 0); };
  t2 = t2 ? t2 : "";
  t4 = t4 ? t4 : "";
  t5 = t5 ? t5 : "";
  t6 = t6 ? t6 : "";
  const std::string date = cheque_date(t3);
  if (fn(bank, 0, t2, len(t2), t4, len(t4), t5, len(t5), date.c_str(), t6, len(t6), "", 0, "", 0,
         "", 0, "", 0, "", 0) != 0)
    return 41;
  kit::show_for("ImprimindoCheque", 16000);
  return 0;
}

// --- Bar codes and QR codes ----------------------------------------------------

int in_range(int v, int low, int high, int otherwise) {
  return v >= low && v <= high ? v : otherwise;
}

int barcode_library(int type, const char* text, int length, int height, int width) {
  if (const int r = open_port()) return r;
  std::string copy;
  const int columns = used_columns();
  for (const char* p = text; *p && static_cast<int>(copy.size()) < columns; ++p)
    copy += static_cast<char>(LATIN1_filtra_carac(static_cast<unsigned char>(*p)));
  // Long texts are forced to width 2 whatever the setting says: a CODE39 of 10 characters changes,
  // one of 9 does not. The two EAN types keep the width they were given.
  if ((type == 3 && length > 9) || (type == 4 && length > 28) || (type == 5 && length > 12) ||
      (type == 6 && length > 20))
    width = 2;
  FnInt h = nullptr;
  if (library.bind(kAltura, "selecionaAlturaCodigoBarras", &h) == 0) h(height);
  FnInt w = nullptr;
  if (library.bind(kLargura, "selecionaLarguraCodigoBarras", &w) == 0) w(width);
  int16_t(VR_STDCALL * fn)(int32_t, const char*, int32_t) = nullptr;
  if (const int r = library.bind(kCodigoBarras, "imprimirCodigoBarras", &fn)) return r;
  return fn(kSymbology[type], copy.c_str(), static_cast<int32_t>(copy.size())) == 0 ? 0 : 41;
}

// Returns 1 when printed or when there was no text, and 0 when the port, the type, the length or
// the library fails. Without an identified model the code is written as ordinary text lines
// through normal_line. Type 0 stands for the configured type.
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
  const int length = static_cast<int>(std::strlen(text));
  if (length > t->maximum || (length < t->maximum && !t->shorter_allowed)) return 0;
  if (t->digits_only && !kit::all_digits(text, static_cast<std::size_t>(length))) return 1;
  // Settings outside their range fall back. The default height 0 is below 1 and becomes 64,
  // whereas the default width 0 is within 0 to 2 and stays 0.
  const int r = barcode_library(type, text, length, in_range(settings.barcode_height, 1, 255, 64),
                                in_range(settings.barcode_width, 0, 2, 2));
  return r == 0 ? 1 : 0;
}

int print_qrcode(const char* data) {
  if (!data || !*data) return 1;
  if (open_port() != 0) return 0;
  flush_first();
  if (!is_identified()) {
    kit::qrcode_text(data, used_columns(), normal_line);
    return 1;
  }
  static constexpr unsigned char kCentre[] = {0x1B, 0x61, 0x01};
  static constexpr unsigned char kLeft[] = {0x1B, 0x61, 0x00};
  const auto n = static_cast<int32_t>(std::strlen(data));
  // Longer data gets a smaller size value: 63 bytes give 2, 64 to 191 give 1, and 192 or more give
  // 0.
  const int32_t size = n < 64 ? 2 : n < 192 ? 1 : 0;
  int16_t(VR_STDCALL * fn)(int32_t, int32_t, int32_t, const char*, int32_t) = nullptr;
  if (library.bind(kQRcode, "imprimirQRcode", &fn) != 0) return 0;
  command(kCentre, 3);
  const int r = fn(5, size, 3, data, n) == 0 ? 1 : 0;
  // Sent whether or not the code was printed, as the centring would otherwise carry over to the
  // lines that follow.
  command(kLeft, 3);
  return r;
}

const kit::Model* identified_model() { return is_identified() ? &model : nullptr; }

void open_drawer() {
  FnVoid fn = nullptr;
  if (open_port() == 0 && library.bind(kAbrirGaveta, "abrirGaveta", &fn) == 0) fn();
}

// The queue goes first, so lines still waiting land above the cut. A refusal by the library gives
// 41.
int cut() {
  flush_first();
  if (const int e = open_port()) return e;
  FnInt fn = nullptr;
  if (const int e = library.bind(kCortar, "cortarPapel", &fn)) return e;
  return fn(0) == 0 ? 0 : 41;
}

// The printer names no model.
void model_name(char* out, int length) {
  if (out && length > 0) out[0] = '\0';
}

// Publishes the space available for the authentication text: 86 columns with the flag or the
// cheque-back setting, otherwise 47, and three lines with the flag, otherwise one.
int prepare_authentication(int flag) {
  const bool back = settings.cheque_back != 0;
  colunas_autenticacao = static_cast<int16_t>(flag || back ? 86 : 47);
  linhas_autenticacao = static_cast<int16_t>(flag ? 3 : 1);
  return 0;
}

// A cheque the library refuses is tried again with bank 1.
int print_cheque(const char* t1, const char* t2, const char* t3, const char* t4, const char* t5,
                 const char* t6) {
  if (cheque_once(vorn::plat::strtol32(t1), t2, t3, t4, t5, t6) == 41)
    return cheque_once(1, t2, t3, t4, t5, t6);
  return 0;
}

// The table through which the kit reaches this printer. The three slip operations are wrapped with
// poll_document, which supplies the waiting for a document to arrive and to leave.
constexpr kit::Printer kPrinter = {
    .build_number = kBuildNumber,
    .plain = {.columns = kDefaultColumns},
    .model = identified_model,
    .settings = kSettings,
    .setting_count = std::size(kSettings),
    .open = open_port,
    .print_line = print_line,
    .paper = read_paper,
    .drawer = drawer_open,
    .open_drawer = open_drawer,
    .cut = cut,
    .barcode = print_barcode,
    .qrcode = print_qrcode,
    .model_name = model_name,
    .prepare_authentication = prepare_authentication,
    .authenticate = kit::slip_authenticate<poll_document, authenticate>,
    .read_cmc7 = kit::slip_cmc7<poll_document, read_cmc7>,
    .cheque = kit::slip_cheque<poll_document, print_cheque>,
};

}  // namespace

int open_printer() { return open_port(); }

State state() { return {port_open, identified, model_code, used_columns(), condensed == 1}; }

// Returns to the load-time state without telling the printer: nothing is sent and the library is
// not closed. Queued lines are discarded, and the next open_port connects and chooses the
// condensed mode afresh.
void reset() {
  port_open = false;
  identified = false;
  model_code = 0;
  model = Model{};
  settings = kDefaults;
  condensed = -1;
  queue.drop();
  queue.flushing = false;
}

}  // namespace fpemu::tgcs

// The definition the kit links against. Being constant-initialised, it is ready before any dynamic
// initialiser runs.
constinit const fpemu::kit::Printer fpemu::kit::printer = fpemu::tgcs::kPrinter;

namespace fpemu {
const Build build = {nullptr, nullptr, nullptr, nullptr};
}
