// What the printer back-ends that drive a maker's library share: binding
// its functions through libslots, the tagged text queue, operator
// warnings, slip-document waits, bar-code tables and their text fallbacks,
// the FW_ settings reader, model-table lookups, raw ESC/POS bar codes and
// guarded buffers for the maker's functions to write into.
#pragma once
#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

struct LIBSLOTS;

namespace fpemu::kit {

// Codes every back-end answers.
inline constexpr int kBindBase = 20900;
inline constexpr int kNoMemory = 44;

// --- Binding ---------------------------------------------------------------

// A maker's library under a libslots alias. The registry is created on the
// first bind with the build's slot count. Once a function was bound the
// library is pinned: it stays loaded for the life of the process, while
// the registry goes with the build when the build is unloaded (a reload
// makes a new one over the library still loaded).
class Library {
 public:
  constexpr Library(const char* alias, const char* file, int slots)
      : alias_(alias), file_(file), slots_(slots) {}
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  // Binds `slot` to `name` (libslots keeps a slot's first name and caches
  // the address): 0, or 20900 + n on a failure n.
  int bind(int slot, const char* name, void** address);
  template <class F>
  int bind(int slot, const char* name, F* fn) {
    void* p = nullptr;
    const int r = bind(slot, name, &p);
    if (r == 0) *fn = reinterpret_cast<F>(p);
    return r;
  }

 private:
  const char* alias_;
  const char* file_;
  int slots_;
  LIBSLOTS* registry_ = nullptr;
  bool registered_ = false;
  bool pinned_ = false;
};

// --- Operator warnings ------------------------------------------------------

void show(const char* text);              // motive 3 with a text
void clear();                             // motive 0
void motive(int m);                       // a motive without text (1 insert, 2 remove)
void show_for(const char* text, int ms);  // show, wait on the core's delay, clear

// --- Guarded buffers --------------------------------------------------------

// A buffer handed to a maker's function, followed by a zeroed guard area,
// read back only within its documented length.
inline constexpr std::size_t kGuard = 1024;
template <std::size_t N>
class Guarded {
 public:
  char* data() { return bytes_.data(); }
  // At most `n` (<= N) characters, up to the first NUL.
  std::string text(std::size_t n = N) const {
    if (n > N) n = N;
    const void* nul = std::memchr(bytes_.data(), '\0', n);
    return std::string(bytes_.data(), nul ? static_cast<const char*>(nul) - bytes_.data() : n);
  }

 private:
  std::array<char, N + kGuard> bytes_{};
};

// --- Slip-document waits ----------------------------------------------------

// A wait polls every 1000 ms, bounded at 120 s on the monotonic clock.
inline constexpr int kSlipPollMs = 1000;
inline constexpr int kSlipBoundMs = 120000;
enum class Poll { kDone, kAgain, kFailed };
// Runs `poll` until it is done (warning cleared, true) or fails ("ImpressoraFalhou"
// for 5000 ms, false), showing `waiting_motive` between polls; after the
// bound the warning is cleared and the wait fails.
bool wait_slip(Poll (*poll)(void* ctx), void* ctx, int waiting_motive);
// The two waits of a slip station whose `poll` takes a null context while
// the document is awaited and a non-null one while its removal is: the
// insert motive, and the remove motive.
bool wait_document(Poll (*poll)(void* ctx));
void wait_removal(Poll (*poll)(void* ctx));
// Nothing when the document never came; else `work` on it, then its removal
// waited for.
template <class Work>
void on_document(Poll (*poll)(void* ctx), Work&& work) {
  if (!wait_document(poll)) return;
  work();
  wait_removal(poll);
}

// --- Bar codes ----------------------------------------------------------------

struct BarcodeType {
  int type;
  const char* symbology;
  int maximum;
  bool shorter_allowed;
  bool digits_only;
};
template <std::size_t N>
const BarcodeType* find_type(const BarcodeType (&table)[N], int type) {
  for (const auto& t : table)
    if (t.type == type) return &t;
  return nullptr;
}
bool all_digits(const char* text, std::size_t n);
// The EAN check digit of `n` digits (7 for EAN-8, 12 for EAN-13).
int ean_check_digit(const char* digits, std::size_t n);

// The text fallbacks print through the back-end's normal line.
using LinePrinter = int (*)(const char* line);
// An empty line, the heading with the type's two digits, cut at `columns`,
// the text cut at `columns`, 46 dashes and an empty line.
void barcode_text(int type, const char* text, int columns, LinePrinter print);
// An empty line, the QR heading, the data in pieces of `columns`, the rule
// and an empty line.
void qrcode_text(const char* data, int columns, LinePrinter print);

// --- Raw ESC/POS bar codes --------------------------------------------------

// GS 'w' width, GS 'h' height, GS 'H' position, GS 'f' font, GS 'k' m,
// then for m up to 6 the text NUL-ended ('0' first when `pad_odd` and the
// length is odd), for m = 73 a count, '{', 'C' and the digits two by two.
std::string escpos_barcode(int m, int height, int width, std::string_view text, bool pad_odd,
                           int position = 0, int font = 1);

// --- Raw ESC/POS QR codes ---------------------------------------------------

// The store command's data: its two-byte length holds data + 3.
inline constexpr std::size_t kQrStoreMax = 0xFFFF - 3;
// GS ( k 4 0 49 65 50 0: QR model 2.
std::string escpos_qr_model();
// GS ( k 3 0 49 67 size: module size.
std::string escpos_qr_size(int size);
// GS ( k 3 0 49 69 level: error correction (48 is L).
std::string escpos_qr_level(int level);
// GS ( k 3 0 49 81 48: print the stored symbol.
std::string escpos_qr_print();
// The print position of a store command of `store_length` bytes (data +
// 8): the first limit above it, 0 past the last.
int qr_position(std::size_t store_length);
// ESC '$' with the position of `data_length` bytes of data, low byte first.
std::string escpos_qr_at(std::size_t data_length);
// GS ( k pL pH 49 80 48 and the data into `out`; false when the length
// does not fit its two bytes.
bool escpos_qr_store(std::string_view data, std::string* out);

// --- Settings -----------------------------------------------------------------

enum class SettingKind { kFlag, kExactText, kInteger };
struct Setting {
  const char* name;  // the rest after "FW_"
  SettingKind kind;
  int32_t* value;  // a flag or exact text sets 1
};
// Takes a "FW_" token over the table in order, the first match wins.
// True when the token started with "FW_".
bool read_setting(const char* token, const Setting* table, std::size_t n);
template <std::size_t N>
bool read_setting(const char* token, const Setting (&table)[N]) {
  return read_setting(token, table, N);
}

// --- Files ----------------------------------------------------------------------

// Whether the exact name exists, as the maker's marker and layout files
// are looked for beside the program.
inline bool file_exists(const char* name) {
  struct stat st;
  return ::stat(name, &st) == 0;
}

// --- SAT extracts -----------------------------------------------------------

// The variants (a, b) the SI-300 library prints the extract codes 9910 to
// 9913 with: (0, 0), (1, 0), (0, 1), (1, 1). False for any other code.
inline bool extract_variants(int code, int* a, int* b) {
  constexpr int kVariants[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  if (code < 9910 || code > 9913) return false;
  *a = kVariants[code - 9910][0];
  *b = kVariants[code - 9910][1];
  return true;
}

// --- Models ---------------------------------------------------------------------

struct ModelRow {
  const char* name;
  uint8_t code;
  uint8_t columns;
  uint8_t cutter;
  uint8_t feed_lines;
  uint8_t cmc7;
  uint8_t capabilities;
};
// By name over the first `compared` characters, exactly.
template <std::size_t N>
const ModelRow* model_by_name(const ModelRow (&table)[N], std::string_view name,
                              std::size_t compared) {
  if (name.size() > compared) name = name.substr(0, compared);
  for (const auto& r : table)
    if (name == std::string_view(r.name).substr(0, compared)) return &r;
  return nullptr;
}
template <std::size_t N>
const ModelRow* model_by_code(const ModelRow (&table)[N], int code) {
  for (const auto& r : table)
    if (r.code == code) return &r;
  return nullptr;
}

// `name` into `out` (`length` > 0 bytes with the NUL), cut to fit.
inline void copy_name(char* out, int length, const char* name) {
  std::size_t n = std::strlen(name);
  if (n > static_cast<std::size_t>(length - 1)) n = static_cast<std::size_t>(length - 1);
  std::memcpy(out, name, n);
  out[n] = '\0';
}

// --- Text queue -----------------------------------------------------------------

// Normal lines gathered into one tagged text (by default 1024 characters
// with a 5-character margin; a maker's library may take another size).
class TextQueue {
 public:
  static constexpr std::size_t kCapacity = 1024;
  static constexpr std::size_t kMargin = 5;
  constexpr TextQueue() = default;
  constexpr TextQueue(std::size_t capacity, std::size_t margin)
      : capacity_(capacity), margin_(margin) {}
  bool empty() const { return text_.empty(); }
  std::size_t size() const { return text_.size(); }
  std::size_t capacity() const { return capacity_; }
  const std::string& text() const { return text_; }
  void drop() { text_.clear(); }
  // True when a line of `n` characters makes the queue reach the capacity.
  bool would_overflow(std::size_t n) const { return text_.size() + n + margin_ >= capacity_; }
  // Appends the opener (queue empty), the prefix, the line up to LF or NUL
  // (at most `columns`, never past the capacity), `empty_mark` when nothing
  // was copied, and a line feed.
  void append(const char* opener, const char* prefix, const char* line, int columns,
              const char* empty_mark);
  // The text to send: the queue without its final line feed, then `closer`.
  std::string outgoing(const char* closer) const;

  bool flushing = false;

 private:
  std::size_t capacity_ = kCapacity;
  std::size_t margin_ = kMargin;
  std::string text_;
};

}  // namespace fpemu::kit
