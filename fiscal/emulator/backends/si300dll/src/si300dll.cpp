// The SI-300 receipt printer through the maker's library linked at load
// (SI300.DLL): five functions imported by name, no binding and no port to
// open. The printer has no model, no settings and no slip station; marker
// files in the working folder, noted once at start, say what it can be
// asked.
#include "si300dll.hpp"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "fpemu/backend.hpp"
#include "fpemu/core.hpp"
#include "fpemu/kit.hpp"
#include "fpemu/printer.hpp"
#include "fpemu/tagged.hpp"
#include "vorn/abi.h"
#include "vorn/dynstr.h"
#include "vorn/optfile.h"

// The maker's library, resolved by the dynamic loader when the build loads.
extern "C" {
int VR_STDCALL SI300_eBuscarPortaVelocidade(void);
int VR_STDCALL SI300_iAcionarGaveta(void);
int VR_STDCALL SI300_iImprimirTexto(const char* text, int length);
int VR_STDCALL SI300_iImprimirXMLString(const char* content, int, int, int a, int, int, int b, int);
// The callers here take an answer of 0 as a failed query and then ignore the reply, whatever it
// holds.
int VR_STDCALL SI300_rConsultaStatusImpressora(int item, int, char* buffer);
}

namespace fpemu::si300dll {
namespace {

using fpemu::kit::Tagged;

constexpr const char* kPaperMarker = "VR4M_SI300_PAPEL.TXT";
constexpr const char* kDrawerMarker = "VR4M_SI300_GAVETA.TXT";
constexpr const char* kNoCutterMarker = "VR4M_SI300_SEM_GUILHOTINA.TXT";
constexpr const char* kSatMarker = "VR4M_SI300_EXTRATOSAT.TXT";
constexpr const char* kBarcodeFile = "CODBAR91.CFG";
constexpr int kColumns = 56;
constexpr std::size_t kLineMax = 60;
// Each character takes two places when expanded, so 30 of them fill the same 60 as kLineMax.
constexpr std::size_t kExpandedMax = 30;

// The lengths are inclusive and count the text as passed in, before the zero that type 6 may get
// in front; `digits` refuses anything outside '0' to '9'.
struct TagRow {
  int type;
  const char* tag;
  std::size_t minimum;
  std::size_t maximum;
  bool digits;
};
constexpr TagRow kTags[] = {
    {1, "ean8", 7, 8, true},       {2, "ean13", 12, 13, true},   {3, "code39", 1, 28, false},
    {4, "code128", 2, 120, false}, {5, "codabar", 1, 28, false}, {6, "i2of5", 2, 30, true},
};

struct BarSettings {
  int32_t height;
  int32_t width;
  int32_t font;
  int32_t text_position;
};
constexpr BarSettings kBarDefaults = {52, 3, 1, 2};

constinit bool started = false;
constinit bool paper_marker = false;
constinit bool drawer_marker = false;
constinit bool no_cutter = false;
constinit bool authentication_prepared = false;
// Shared by print_barcode, which puts the defaults back before each reading of the settings file,
// and bar_token, which writes the accepted values here.
constinit BarSettings bar = kBarDefaults;

using fpemu::kit::file_exists;

// Step 10: one tagged text per line; the library's answer is not used.
void write_line(const char* text, bool expanded) {
  if (!expanded) {
    const Tagged t("<cespl>38</cespl><c>%s\n</c>", text);
    if (t) SI300_iImprimirTexto(t.c_str(), 0);
    return;
  }
  std::string spaced;
  std::size_t k = 0;
  // Stops at the first LF as well, which matters for the '"' command, whose data may still hold
  // one; "AB" becomes "A B ".
  for (const char* p = text; *p && *p != '\n' && k < kExpandedMax; ++p, ++k) {
    spaced += *p;
    spaced += ' ';
  }
  const Tagged t("<cespl>38</cespl><c><b>%s\n</b></c>", spaced.c_str());
  if (t) SI300_iImprimirTexto(t.c_str(), 0);
}

// Up to `stop` (LF or NUL, or NUL only), at most `n`, trailing blanks cut.
std::string cut_line(const char* text, std::size_t n, bool stop_at_lf) {
  std::string line;
  // A null text counts as empty. Blanks are cut after the length limit, so those left at the end
  // by the limit go too.
  for (const char* p = text ? text : ""; *p && (!stop_at_lf || *p != '\n') && line.size() < n; ++p)
    line += *p;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// The command entry's free line ('!') and expanded line ('"').
int line_command(int code, const char* data) {
  const bool expanded = code == '"';
  // 28 expanded characters double to 56, the printer's columns. print_line lets 60 through
  // instead, and write_line then halves that for expanded lines.
  write_line(cut_line(data, expanded ? 28 : 56, false).c_str(), expanded);
  return fpemu::kDone;
}

// Hands back the library's answer untouched and puts the first character of the reply in *first,
// NUL for an empty reply. Callers test the answer before they look at the character.
int status(int item, char* first) {
  // Two characters, read back within the first.
  fpemu::kit::Guarded<2> buffer;
  const int r = SI300_rConsultaStatusImpressora(item, 0, buffer.data());
  const std::string s = buffer.text(1);
  *first = s.empty() ? '\0' : s[0];
  return r;
}

// Takes one token of the settings file into `bar`. A value out of range is dropped and the earlier
// one stays: BARRA_CODBAR=7 leaves the width alone, a later barra_codbar=5 sets it.
int VR_STDCALL bar_token(char* token, intptr_t, intptr_t) {
  struct Key {
    const char* name;
    int32_t* value;
    int32_t low;
    int32_t high;
  };
  const Key keys[] = {
      {"ALTURA_CODBAR=", &bar.height, 1, 255},
      {"BARRA_CODBAR=", &bar.width, 1, 6},
      {"FONTE_CODBAR=", &bar.font, 0, 1},
      {"POSTXT_CODBAR=", &bar.text_position, 0, 3},
  };
  for (const Key& k : keys) {
    int32_t v = 0;
    if (!OPTFILE_pegou_int(&v, token, k.name, OPTFILE_MAIUSCULAS)) continue;
    if (v >= k.low && v <= k.high) *k.value = v;
    break;
  }
  return 0;
}

// Answers 1 when the library's answer is not 0; a text refused by the table answers 0 with nothing
// sent.
int print_barcode(int type, const char* text) {
  const TagRow* row = nullptr;
  for (const auto& r : kTags)
    if (r.type == type) row = &r;
  if (!text || !*text || !row) return 0;
  const std::size_t n = std::strlen(text);
  if (n < row->minimum || n > row->maximum) return 0;
  if (row->digits)
    for (std::size_t k = 0; k < n; ++k)
      if (text[k] < '0' || text[k] > '9') return 0;
  // Starting from the defaults each time keeps a setting since removed from the file from lasting
  // into the next bar code.
  bar = kBarDefaults;
  OPTFILE_le_arquivo(0, kBarcodeFile, "REM", bar_token, 0, 0);
  // Interleaved 2 of 5 encodes digits in pairs, so an odd count gets a leading zero: "12345" goes
  // out as "012345".
  const char* prefix = type == 6 && n % 2 == 1 ? "0" : "";
  int width = bar.width;
  if (type == 4) {
    const std::size_t t = n + std::strlen(prefix);
    // Longer code 128 texts get narrower bars to fit the paper. With the default width of 3, 10
    // characters have a cap of 3 and keep it, 15 come down to 2, and 21 to 1.
    const int cap = t > 20 ? 1 : t > 12 ? 2 : t > 8 ? 3 : t > 6 ? 4 : 5;
    if (t > 20 || width > cap) width = cap;
  }
  const Tagged tagged("<largbarras>%d</largbarras><altbarras>%d</altbarras><ce><%s>%s%s</%s></ce>",
                      width, static_cast<int>(bar.height), row->tag, prefix, text, row->tag);
  if (!tagged) return 0;
  return SI300_iImprimirTexto(tagged.c_str(), 0) != 0 ? 1 : 0;
}

int print_qrcode(const char* data) {
  // An empty text answers 1, as a printed code does, and sends nothing.
  if (!data || !*data) return 1;
  const Tagged tagged("<ce><qrcode>%s</qrcode></ce>", data);
  if (!tagged) return 0;
  return SI300_iImprimirTexto(tagged.c_str(), 0) != 0 ? 1 : 0;
}

// Here 0 means printed and 1 not, the reverse of the bar code and the QR code. `text` is the path
// of a file whose content is sent; the code is checked before the file is read.
int print_extract(int code, const char* text) {
  int a, b;
  if (!fpemu::kit::extract_variants(code, &a, &b)) return 1;
  DYNSTR* content = nullptr;
  if (DYNSTR_cria_lendo_arquivo(&content, text) != DYNSTR_OK || !content) return 1;
  const int r = SI300_iImprimirXMLString(DYNSTR_str(content), 0, 0, a, 0, 0, b, 0);
  // Released only after the library's call, which reads the text held in it.
  DYNSTR_destroi(content);
  return r != 0 ? 0 : 1;
}

void start() {
  // The port search and the markers are done once until reset(); the pause and the refresh below
  // come with each call.
  if (!started) {
    SI300_eBuscarPortaVelocidade();
    paper_marker = file_exists(kPaperMarker);
    drawer_marker = file_exists(kDrawerMarker);
    no_cutter = file_exists(kNoCutterMarker);
    started = true;
  }
  fpemu::delay(1200);
  fpemu::refresh(1);
}

// Every line goes out at once; the library's answer is not looked at.
int print_line(const char* text, bool expanded) {
  write_line(cut_line(text, kLineMax, true).c_str(), expanded);
  return 0;
}

int read_paper() {
  if (!paper_marker) return 0;
  char c = 0;
  // Item 3 decides first: '1' answers 1 without asking item 6, where '0' gives the same 1. A
  // failed query on either answers 2.
  if (status(3, &c) == 0) return 2;
  if (c == '1') return 1;
  if (status(6, &c) == 0) return 2;
  return c == '0' ? 1 : 0;
}

int read_drawer() {
  if (!drawer_marker) return 0;
  char c = 0;
  // A failed query gives 0, the same as no signal, whereas read_paper tells the two apart.
  if (status(7, &c) == 0) return 0;
  return c == '1' ? 1 : 0;
}

void open_drawer() { SI300_iAcionarGaveta(); }

int feed_cut(int16_t lines) {
  // Zero lines asks for a cut; with the no-cutter marker it becomes a feed of the lines the core
  // gives for a cut, 10 in that case.
  Tagged t = lines != 0   ? Tagged("<sl>%d</sl>", static_cast<int>(lines))
             : !no_cutter ? Tagged("\n<gui></gui>")
                          : Tagged("<sl>%d</sl>", static_cast<int>(impressora_linhas_corte()));
  if (!t) return 0;
  // The raw answer goes back, even a negative one, not reduced to 1 or 0 as for the bar codes.
  return SI300_iImprimirTexto(t.c_str(), 0);
}

uint8_t cut_feed_lines() { return no_cutter ? 10 : 1; }

int prepare_authentication(int flag) {
  colunas_autenticacao = 79;
  linhas_autenticacao = static_cast<int16_t>(flag ? 13 : 2);
  authentication_prepared = true;
  return 0;
}

// Sends nothing to the printer; it answers 0 once prepare_authentication has run since the last
// reset.
int16_t authenticate(const char*) { return authentication_prepared ? 0 : 1; }

int sat_extract(int code, const char* text) {
  // An empty text only asks whether extracts are available. The marker is looked up on each call,
  // so one made after start counts, unlike the three noted there.
  if (!text || !*text) return code >= 9910 && code <= 9913 && file_exists(kSatMarker) ? 0 : 2;
  return print_extract(code, text);
}

// No model to ask, no settings, no CMC-7 nor cheques.
constexpr fpemu::kit::Printer kPrinter = {
    .build_number = kBuildNumber,
    .plain = {.columns = kColumns, .capabilities = 2, .cutter = 1},
    .failure_sensors = 0x02,
    .print_line = print_line,
    .paper = read_paper,
    .drawer = read_drawer,
    .open_drawer = open_drawer,
    .barcode = print_barcode,
    .qrcode = print_qrcode,
    .start = start,
    .feed_cut = feed_cut,
    .cut_feed_lines = cut_feed_lines,
    .prepare_authentication = prepare_authentication,
    .authenticate = authenticate,
    .sat_extract = sat_extract,
};

}  // namespace

State state() { return {started, paper_marker, drawer_marker, no_cutter}; }

void reset() {
  started = false;
  paper_marker = false;
  drawer_marker = false;
  no_cutter = false;
  authentication_prepared = false;
  bar = kBarDefaults;
}

}  // namespace fpemu::si300dll

constinit const fpemu::kit::Printer fpemu::kit::printer = fpemu::si300dll::kPrinter;

namespace fpemu {
const Build build = {si300dll::line_command, nullptr, nullptr, nullptr};
}
