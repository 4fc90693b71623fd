// Report text (collected in the block's pending text and sent in large
// pieces), spacing and the end of reports and linked receipts, and bar codes.
#include <cstring>

#include "docs.hpp"

namespace fpbm::doc {

namespace {

// Printed lines pass through add_line, which cuts them to the printer's column count and flushes
// before the pending text would pass kFlushAbove; the five bytes between the two limits leave room
// for espaceja's paper cut. closing() flushes what is left before it sends command 21, since that
// text belongs to the document being ended. Bar codes skip the pending text: they flush it first,
// then go straight out through executa. The document state decides whether espaceja does anything,
// and a successful end resets it.
constexpr std::size_t kFlushAbove = 614;
constexpr std::size_t kPendingMost = 619;

// Cuts the bytes to the room left, so the terminating zero lands at index 619 at the latest and
// pending_text needs 620 bytes. With 617 pending, a 3-byte piece would lose its last byte, so
// callers check the room first.
void append_pending(const char* bytes, std::size_t n) {
  char* text = block().pending_text;
  const std::size_t len = pending_length();
  if (len + n > kPendingMost) n = kPendingMost - len;
  std::memcpy(text + len, bytes, n);
  text[len + n] = '\0';
  mark_changed();
}

// Flushes; a failure empties the text so that it is not printed twice.
void flush_or_drop() {
  const int r = flush_pending();
  if (r != 0) {
    log(kLogData, "imprime_buffer()=%d, tratado como OK.", r);
    clear_pending();
  }
}

bool idle_state(uint8_t s) { return s == 1 || s == 2 || s == 51 || s == 52; }

// Clears the repeat number first and sets it again only when command 21 fails and the printer is
// not idle; the document state then stays as it was.
int closing(const char* name, int repeat) {
  set_repeat(0);
  log(kLogData, "%s()...", name);
  if (pending_length() > 0) flush_or_drop();
  int r = exec(21);
  log(kLogData, "%s()=%d.", name, r);
  if (r == 0) {
    set_document_state(kNoDocument);
    return 0;
  }
  // The command can fail when no document is open any more, so the printer's own state decides: 1,
  // 2, 51 or 52 counts as success.
  uint8_t state = 0;
  if (read_printer_state(&state) == 0 && idle_state(state)) {
    log(kLogData, "%s()=%d, tratado como OK.", name, r);
    set_document_state(kNoDocument);
    return 0;
  }
  set_repeat(repeat);
  return r;
}

int espaceja(int n) {
  log(kLogTrace, "espaceja(%d)", n);
  const int ds = document_state();
  if (ds != kLinkedReceipt && ds != kManagementReport) return 0;
  if (n > 0) {
    for (int i = 0; i < n; ++i) {
      const int r = add_line(false, "");
      if (r != 0) return r;
    }
  } else {
    // Zero or negative n takes the line count from the configuration. A failed line here only ends
    // the feed, while with n > 0 it is returned.
    int lines = 0;
    bool cuts = false;
    read_configuration(&lines, &cuts);
    for (int i = 0; i < lines; ++i) {
      const int r = add_line(false, "");
      if (r != 0) {
        log(kLogData, "avanca_linhas()=%d, tratado como OK.", r);
        break;
      }
    }
  }
  if (fpbm::settings().desativa_corte) {
    flush_or_drop();
    return 0;
  }
  int feed = 0;
  bool cuts = false;
  read_configuration(&feed, &cuts);
  // Without a cutter nothing is flushed here, and the lines wait for a later flush.
  if (cuts) {
    // The cut takes three bytes: with 616 pending it still fits, with 617 the text goes out first.
    if (kPendingMost - pending_length() < 3) flush_or_drop();
    if (kPendingMost - pending_length() < 2) {
      log(kLogData, "bufferiza_linha()=%d, tratado como OK.", 2);
    } else {
      append_pending("\x1bm\n", 3);
    }
    flush_or_drop();
  }
  return 0;
}

// length is the required count when exact is set, otherwise the upper limit.
struct BarType {
  char letter;
  std::size_t length;
  bool exact;
  bool digits_only;
};
// Indexed by type minus 1, so the row order is part of the interface: type 1 takes exactly 7
// digits, type 5 up to 20 characters of any kind.
constexpr BarType kBarTypes[6] = {
    {'D', 7, true, true},    {'C', 12, true, true},   {'E', 15, false, false},
    {'I', 42, false, false}, {'G', 20, false, false}, {'F', 30, false, true},
};

// A value outside the inclusive bounds becomes the fallback, not the nearest bound: a height of
// 300 gives 60.
int in_range(int v, int lo, int hi, int fallback) { return v >= lo && v <= hi ? v : fallback; }

// Bar-code bytes go out as they are: folding would blank 0x84 and the
// setting bytes above 127.
int send_raw(const std::string& p) {
  // Pending lines must leave before the bar code to keep the printed order; a failed flush does
  // not stop the bar code.
  const int r = flush_pending();
  (void)r;
  return executa(67, reinterpret_cast<const unsigned char*>(p.data()), static_cast<int>(p.size()),
                 table_answer_length(67), table_flags(67) | kRaw);
}

int imprime_codbarras(int type, const char* code) {
  log(kLogTrace, "imprime_codbarras()");
  int r = permite_codbarras();
  if (r != 0) return r;
  if (!code || !*code) return 2;
  if (type == 0) type = fpbm::settings().tipo_codbar;
  if (type < 1 || type > 6) return 69;
  const BarType& t = kBarTypes[type - 1];
  const std::size_t n = std::strlen(code);
  if (n > t.length || (t.exact && n < t.length)) return 2;
  if (t.digits_only) {
    for (const char* c = code; *c; ++c) {
      if (*c < '0' || *c > '9') return 2;
    }
  }
  const fpbm::Settings& s = fpbm::settings();
  const int width = in_range(s.barra_codbar, 2, 4, 2);
  const int margin = in_range(s.margem_codbar, 2, 574, 2);
  const int height = in_range(s.altura_codbar, 2, 254, 60);
  const int font = in_range(s.fonte_codbar, 0, 1, 0);
  const int position = in_range(s.postxt_codbar, 0, 3, 2);
  // Built from character lists because a setting can be 0, which would end a C string early. The
  // margin goes low byte first: 574 is sent as 0x3E, 0x02.
  const std::string sets[5] = {
      {'\x1d', 'w', static_cast<char>(width)},
      {'\x1d', 'k', '\x84', static_cast<char>(margin & 0xFF), static_cast<char>(margin >> 8)},
      {'\x1d', 'h', static_cast<char>(height)},
      {'\x1d', 'f', static_cast<char>(font)},
      {'\x1d', 'H', static_cast<char>(position)},
  };
  for (const auto& p : sets) {
    if ((r = send_raw(p)) != 0) return r;
  }
  // At most 42 characters pass the checks above, so the count fits in one byte.
  std::string p{'\x1d', 'k', t.letter, static_cast<char>(n)};
  p += code;
  return send_raw(p);
}

}  // namespace

int add_line(bool expanded, const char* text) {
  if (!text) return 2;
  const int cols = columns();
  if (cols <= 0) return 2;
  const std::size_t ucols = static_cast<std::size_t>(cols);
  // A line that fills the width gets no newline: at 48 columns, 47 characters plus newline and 48
  // characters both take 48 bytes. The expanded byte is not counted in the width.
  const std::size_t n = strnlen(text, ucols);
  std::string line;
  if (expanded) line.push_back('\x0E');
  line.append(text, n);
  if (n < ucols) line.push_back('\n');
  // 566 pending plus 48 gives exactly 614 and is kept; one byte more flushes first. If that flush
  // fails, the new line is not stored.
  if (pending_length() + line.size() > kFlushAbove) {
    const int r = flush_pending();
    if (r != 0) return r;
  }
  append_pending(line.data(), line.size());
  return 0;
}

int fim_relat() { return closing("fim_relat", 6); }
int fim_cnf_vinc() { return closing("fim_cnf_vinc", 5); }

int permite_codbarras() {
  log(kLogTrace, "permite_imprimir_codbarras()");
  int feed = 0;
  bool cuts = false;
  if (!read_configuration(&feed, &cuts)) return 15;
  const int m = model();
  // Model 8 falls between the two ranges and is refused, as is 0, the value while no model has
  // been read.
  return (m >= 5 && m <= 7) || (m >= 9 && m <= 14) ? 0 : 15;
}

namespace {
// Ties repeat number 6, which a failed fim_relat leaves behind, to that same function during
// static initialisation.
const bool g_registered = [] {
  register_repeatable(6, fim_relat);
  return true;
}();
}  // namespace

}  // namespace fpbm::doc

using namespace fpbm;
using namespace fpbm::doc;

extern "C" {

ECFIF_API int VR_STDCALL ECFIF_imprime_linha(const char* texto) {
  log(kLogData, "imprime_linha(%s)", shown(texto));
  return guarded(kNoWorkArea, [&] { return add_line(false, texto); });
}

ECFIF_API int VR_STDCALL ECFIF_imprime_expandido(const char* texto) {
  log(kLogData, "imprime_expandido(%s)", shown(texto));
  return guarded(kNoWorkArea, [&] { return add_line(true, texto); });
}

ECFIF_API int VR_STDCALL ECFIF_linha_marcacao(int n) {
  log(kLogTrace, "linha_marcacao(%d)", n);
  return 0;
}

ECFIF_API int VR_STDCALL ECFIF_espaceja(int n) {
  return guarded(kNoWorkArea, [&] { return espaceja(n); });
}

ECFIF_API int VR_STDCALL ECFIF_fim_relat(void) {
  return guarded(kNoWorkArea, [&] { return fim_relat(); });
}

ECFIF_API int VR_STDCALL ECFIF_fim_cnf_vinc(void) {
  return guarded(kNoWorkArea, [&] { return fim_cnf_vinc(); });
}

ECFIF_API int VR_STDCALL ECFIF_permite_imprimir_codbarras(void) { return permite_codbarras(); }

ECFIF_API int VR_STDCALL ECFIF_imprime_codbarras(int tipo, const char* codigo, const char* texto) {
  (void)texto;
  return guarded(kNoWorkArea, [&] { return imprime_codbarras(tipo, codigo); });
}

}  // extern "C"
