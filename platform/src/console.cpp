/*
 * Presents a terminal as a Windows-style console: a grid of character cells with cursor and
 * colours, and a queue of key events. The con:: functions look up the serving back-end, a test's
 * or the standard terminal's, and act on it under one process-wide lock. Output changes the cells
 * and marks rows dirty; render() then sends the terminal what differs from a shadow of its screen.
 * Input bytes pass through pump() into a decoder that queues a key-down and key-up for each key.
 * Waits drop the lock while they sleep, and restore() undoes what was changed on the terminal.
 */
#include "vorn/plat/console.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vorn/plat/testing.hpp"

namespace vorn::plat {
namespace {

using con::Cell;
using con::Coord;
using con::InputEvent;
using con::Rect;

// The model starts in these modes without touching the terminal's termios; the first change to
// another input mode does that.
constexpr uint32_t kDefaultInputMode = con::kProcessedInput | con::kLineInput | con::kEchoInput;
constexpr uint32_t kDefaultOutputMode = con::kProcessedOutput | con::kWrapAtEol;
constexpr int kEscQuietMs = 25;   // a lone ESC is the Escape key after this much quiet
constexpr int kIdlePauseMs = 10;  // pause of a wait that cannot succeed

// Reads steady_clock, not time::mono_ms(), so the ESC quiet time and the wait deadlines run in
// real time even under a test's virtual clock.
int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------------------
// Key decoder: terminal bytes to Windows-style key events.

struct Key {
  // Stays 0 for a character with no key assigned here: '!' gives ch 0x21, vk 0 and no control
  // bits.
  uint16_t vk = 0;
  // 0 for a key that types nothing, such as an arrow or a function key.
  uint8_t ch = 0;
  uint32_t control = 0;
};

// The key that types Latin-1 character c (as a terminal sends it).
Key char_key(unsigned c) {
  Key k;
  k.ch = static_cast<uint8_t>(c);
  switch (c) {
    case 0x0D:
      k.vk = con::vk::kReturn;
      return k;
    case 0x08:
    case 0x7F:
      k.vk = con::vk::kBack;
      // Terminals send either 0x08 or 0x7F for Backspace; both report character 8.
      k.ch = 8;
      return k;
    case 0x09:
      k.vk = con::vk::kTab;
      return k;
    case 0x1B:
      k.vk = con::vk::kEscape;
      return k;
    case 0x00:
      k.vk = '2';
      k.control = con::kLeftCtrl;
      return k;  // Ctrl+@ / Ctrl+2
    case 0x1C:
      k.vk = 220;
      k.control = con::kLeftCtrl;
      return k;  // Ctrl+backslash
    case 0x1D:
      k.vk = 221;
      k.control = con::kLeftCtrl;
      return k;  // Ctrl+]
    case 0x1E:
      k.vk = '6';
      k.control = con::kLeftCtrl;
      return k;  // Ctrl+^ / Ctrl+6
    case 0x1F:
      k.vk = 189;
      k.control = con::kLeftCtrl | con::kShift;
      return k;  // Ctrl+_
    default:
      break;
  }
  if (c < 0x20) {  // Ctrl with a letter
    k.vk = static_cast<uint16_t>('A' + c - 1);
    k.control = con::kLeftCtrl;
  } else if (c == ' ' || (c >= '0' && c <= '9')) {
    k.vk = static_cast<uint16_t>(c);
  } else if (c >= 'a' && c <= 'z') {
    // Key codes of letters are the capitals, so 'a' (97) gives 65; Shift is reported for the
    // capital character alone.
    k.vk = static_cast<uint16_t>(c - 32);
  } else if (c >= 'A' && c <= 'Z') {
    k.vk = static_cast<uint16_t>(c);
    k.control = con::kShift;
  }
  return k;
}

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl).
uint32_t modifier_bits(int m) {
  uint32_t bits = 0;
  // An absent parameter reaches this as 1, which means no modifier.
  if (m < 2) return 0;
  // Parameter 6 gives v = 5, bits 1 and 4: Shift with Ctrl. Higher bits are ignored.
  const int v = m - 1;
  if (v & 1) bits |= con::kShift;
  if (v & 2) bits |= con::kLeftAlt;
  if (v & 4) bits |= con::kLeftCtrl;
  return bits;
}

// The cursor and editing keys: marked kEnhanced, with ch left at 0 because they type nothing.
Key grey_key(uint16_t vk, int mod) {
  Key k;
  k.vk = vk;
  k.control = con::kEnhanced | modifier_bits(mod);
  return k;
}

// Needs the kF1 codes to be consecutive. Unlike grey_key() it sets no kEnhanced.
Key fn_key(int n, int mod) {  // n = 1 for F1
  Key k;
  k.vk = static_cast<uint16_t>(con::vk::kF1 + n - 1);
  k.control = modifier_bits(mod);
  return k;
}

// A key given by its character code and an xterm modifier (modifyOtherKeys,
// CSI u). Nothing for code points beyond Latin-1.
bool coded_key(long code, int mod, Key* out) {
  // Callers pass -1 for a missing code, so that is refused here too.
  if (code < 0 || code > 255) return false;
  Key k = char_key(static_cast<unsigned>(code));
  const uint32_t bits = modifier_bits(mod);
  // Added to what char_key() found, so the Shift of a capital letter stays even when the modifier
  // does not name it.
  k.control |= bits;
  if (bits & con::kLeftCtrl) {
    // Ctrl turns a letter into its control character: 'c' is 0x63, and 0x63 & 0x1F is 3, the same
    // ch that the plain byte 3 gives.
    if (code >= 'a' && code <= 'z') k.ch = static_cast<uint8_t>(code & 0x1F);
    if (code >= 'A' && code <= 'Z') k.ch = static_cast<uint8_t>(code & 0x1F);
    if (code >= '0' && code <= '9') k.ch = 0;  // Ctrl with a digit types nothing
  }
  *out = k;
  return true;
}

// kNeedMore leaves the bytes in the buffer for a later try. kDone means that `used` bytes are
// finished with, whether or not they made a key.
enum class Step { kNeedMore, kDone };

// Collects terminal bytes and cuts them into keys. Undecoded bytes stay in buf_ between calls, so
// a sequence split over two reads is joined again: feed() first, then drain().
class KeyDecoder {
 public:
  explicit KeyDecoder(bool utf8) : utf8_(utf8) {}

  void feed(const char* p, std::size_t n) { buf_.append(p, n); }
  bool partial() const { return !buf_.empty(); }

  // Decodes what it can; with `quiet` an incomplete sequence is settled.
  void drain(std::deque<InputEvent>* out, bool quiet) {
    std::size_t pos = 0;
    // Each kDone consumes at least one byte, so the loop ends; kNeedMore leaves the rest from pos
    // on for the next call.
    while (pos < buf_.size()) {
      std::size_t used = 0;
      Key k;
      bool have = false;
      if (parse(pos, quiet, &used, &k, &have) == Step::kNeedMore) break;
      // A recognised sequence that is no key, such as a mouse report, is consumed without an
      // event.
      if (have) push(out, k);
      pos += used;
    }
    buf_.erase(0, pos);
  }

 private:
  // A terminal does not report releases, so the key-up is made at once as a copy of the key-down
  // with `down` cleared.
  static void push(std::deque<InputEvent>* out, const Key& k) {
    InputEvent e;
    e.type = con::kKeyEvent;
    e.down = true;
    e.vk = k.vk;
    e.ch = k.ch;
    e.control = k.control;
    out->push_back(e);
    e.down = false;
    out->push_back(e);
  }

  // The cast keeps bytes from 0x80 up positive where char is signed; the range tests below depend
  // on it.
  unsigned at(std::size_t i) const { return static_cast<unsigned char>(buf_[i]); }

  // One key from position p: `used` bytes consumed, `have` when they made a key.
  Step parse(std::size_t p, bool quiet, std::size_t* used, Key* k, bool* have) {
    const std::size_t end = buf_.size();
    const unsigned b = at(p);
    if (b == 0x1B) {
      // A final ESC may be the Escape key or the start of a sequence still on its way; only the
      // quiet time tells them apart.
      if (p + 1 >= end) {
        if (!quiet) return Step::kNeedMore;
        *k = char_key(0x1B);
        *have = true;
        *used = 1;
        return Step::kDone;
      }
      const unsigned n = at(p + 1);
      if (n == '[' || n == 'O') {
        // Both helpers start after the two introducer bytes and count `used` from there, hence the
        // 2 added on success.
        const Step s = n == '[' ? csi(p + 2, used, k, have) : ss3(p + 2, used, k, have);
        if (s == Step::kDone) {
          *used += 2;
          return s;
        }
        if (!quiet) return s;
        // An unfinished sequence after the quiet time: Alt with '[' or 'O'.
        *k = char_key(n);
        // Just the two bytes are consumed; what followed is decoded as ordinary keys. ESC [ 1
        // followed by quiet gives Alt+[ and then the key 1.
        k->control |= con::kLeftAlt;
        *have = true;
        *used = 2;
        return Step::kDone;
      }
      // ESC ahead of a key is Alt with that key (ESC ESC included).
      std::size_t inner = 0;
      // Decodes the rest as a key of its own and adds Alt. For ESC ESC [ A the inner call uses 3
      // bytes for Up, and the result is Alt+Up with 4 bytes used.
      const Step s = parse(p + 1, quiet, &inner, k, have);
      if (s == Step::kNeedMore) return s;
      if (*have) k->control |= con::kLeftAlt;
      *used = inner + 1;
      return Step::kDone;
    }
    // Without UTF-8 a byte from 0x80 up is a Latin-1 character by itself and takes the plain path
    // below.
    if (utf8_ && b >= 0x80) return utf8_char(p, quiet, used, k, have);
    *k = char_key(b);
    *have = true;
    *used = 1;
    return Step::kDone;
  }

  // Decodes one multi-byte character. Broken or truncated input is consumed without a key, so it
  // cannot block what comes after it.
  Step utf8_char(std::size_t p, bool quiet, std::size_t* used, Key* k, bool* have) {
    const unsigned b = at(p);
    std::size_t len = 0;
    unsigned cp = 0;
    // Lead bytes 0xC0 and 0xC1 could only start overlong forms, so the range begins at 0xC2.
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      cp = b & 0x07;
    } else {  // a stray continuation or an invalid lead byte
      *used = 1;
      return Step::kDone;
    }
    for (std::size_t i = 1; i < len; ++i) {
      if (p + i >= buf_.size()) {
        if (!quiet) return Step::kNeedMore;
        *used = i;  // truncated: dropped
        return Step::kDone;
      }
      const unsigned c = at(p + i);
      // The offending byte is not counted in `used`: it may begin a key itself and is decoded
      // next.
      if ((c & 0xC0) != 0x80) {
        *used = i;
        return Step::kDone;
      }
      // For C3 A9 cp starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
      cp = (cp << 6) | (c & 0x3F);
    }
    *used = len;
    if (cp <= 0xFF) {  // code points beyond Latin-1 are dropped
      *k = char_key(cp);
      *have = true;
    }
    return Step::kDone;
  }

  // After ESC [: parameters, intermediates, a final byte.
  Step csi(std::size_t p, std::size_t* used, Key* k, bool* have) {
    const std::size_t end = buf_.size();
    if (p < end && at(p) == '[') {  // the Linux console's F1-F5: ESC [ [ A..E
      if (p + 1 >= end) return Step::kNeedMore;
      const unsigned f = at(p + 1);
      *used = 2;
      if (f >= 'A' && f <= 'E') {
        *k = fn_key(static_cast<int>(f - 'A' + 1), 1);
        *have = true;
      }
      return Step::kDone;
    }
    // ESC [ 1 ; 5 C gives the parameters "1;5" and the final byte C: Right with modifier 5, which
    // is Ctrl. `used` is then 4, and parse() adds the 2 introducer bytes.
    std::size_t i = p;
    while (i < end && at(i) >= 0x30 && at(i) <= 0x3F) ++i;
    while (i < end && at(i) >= 0x20 && at(i) <= 0x2F) ++i;
    if (i >= end) {
      // Without a limit, parameter bytes that keep coming would hold up the input behind them.
      if (end - p > 64) {  // runaway: drop it
        *used = end - p;
        return Step::kDone;
      }
      return Step::kNeedMore;
    }
    const unsigned final = at(i);
    *used = i + 1 - p;
    if (final < 0x40 || final > 0x7E) return Step::kDone;  // broken: dropped
    const std::string params = buf_.substr(p, i - p);
    // `used` is already set, so the returns from here on swallow the whole sequence.
    if (!params.empty() && (params[0] < '0' || params[0] > ';')) return Step::kDone;  // private
    std::vector<long> v;
    {
      // -1 marks a parameter left empty, so ESC [ ; 5 A gives {-1, 5} and param() can put its
      // default in the first place.
      long cur = -1;
      for (char c : params) {
        if (c >= '0' && c <= '9') {
          cur = (cur < 0 ? 0 : cur) * 10 + (c - '0');
          // The cap keeps a long run of digits from overflowing; no code or modifier used below
          // comes near it.
          if (cur > 100000) cur = 100000;
        } else if (c == ';') {
          v.push_back(cur);
          cur = -1;
        } else {
          return Step::kDone;  // intermediates or ':' forms: not keys
        }
      }
      v.push_back(cur);
    }
    // The default serves for a parameter that is absent as well as for one left empty.
    auto param = [&](std::size_t n, long dflt) { return n < v.size() && v[n] >= 0 ? v[n] : dflt; };
    // The modifier is the second parameter in every form read here; plain ESC [ A has none and
    // gets 1.
    const int mod = static_cast<int>(param(1, 1));
    switch (final) {
      case 'A':
        *k = grey_key(con::vk::kUp, mod);
        break;
      case 'B':
        *k = grey_key(con::vk::kDown, mod);
        break;
      case 'C':
        *k = grey_key(con::vk::kRight, mod);
        break;
      case 'D':
        *k = grey_key(con::vk::kLeft, mod);
        break;
      case 'H':
        *k = grey_key(con::vk::kHome, mod);
        break;
      case 'F':
        *k = grey_key(con::vk::kEnd, mod);
        break;
      case 'P':
      case 'Q':
      case 'R':
      case 'S':
        *k = fn_key(static_cast<int>(final - 'P' + 1), mod);
        break;
      case 'Z':
        *k = char_key(0x09);
        // Terminals send this sequence for Shift+Tab, so Shift is added here and not taken from a
        // parameter.
        k->control |= con::kShift;
        break;
      case 'u':
        // Without a usable code nothing is reported, though the sequence is consumed.
        if (!coded_key(param(0, -1), mod, k)) return Step::kDone;
        break;
      case '~': {
        const long n = param(0, -1);
        switch (n) {
          case 1:
          case 7:
            *k = grey_key(con::vk::kHome, mod);
            break;
          case 2:
            *k = grey_key(con::vk::kInsert, mod);
            break;
          case 3:
            *k = grey_key(con::vk::kDelete, mod);
            break;
          case 4:
          case 8:
            *k = grey_key(con::vk::kEnd, mod);
            break;
          case 5:
            *k = grey_key(con::vk::kPrior, mod);
            break;
          case 6:
            *k = grey_key(con::vk::kNext, mod);
            break;
          // The numbering skips 16 and 22, so the offset grows by one at each gap: 15 - 10 is F5,
          // 17 - 11 is F6, 21 - 11 is F10 and 23 - 12 is F11.
          case 11:
          case 12:
          case 13:
          case 14:
          case 15:
            *k = fn_key(static_cast<int>(n - 10), mod);
            break;
          case 17:
          case 18:
          case 19:
          case 20:
          case 21:
            *k = fn_key(static_cast<int>(n - 11), mod);
            break;
          case 23:
          case 24:
            *k = fn_key(static_cast<int>(n - 12), mod);
            break;
          case 27:  // xterm modifyOtherKeys: CSI 27 ; mod ; code ~
            // The code is the third parameter here, while the modifier keeps its usual second
            // place.
            if (!coded_key(param(2, -1), mod, k)) return Step::kDone;
            break;
          default:
            return Step::kDone;
        }
        break;
      }
      default:
        return Step::kDone;  // mouse, focus and reports: not keys
    }
    *have = true;
    return Step::kDone;
  }

  // After ESC O: an optional modifier digit and a final byte.
  Step ss3(std::size_t p, std::size_t* used, Key* k, bool* have) {
    const std::size_t end = buf_.size();
    std::size_t i = p;
    int mod = 1;
    // ESC O 5 P gives mod 5 and the final byte P: Ctrl+F1. Without a digit the modifier stays 1,
    // none.
    if (i < end && at(i) >= '1' && at(i) <= '9') mod = static_cast<int>(at(i++) - '0');
    if (i >= end) return Step::kNeedMore;
    const unsigned f = at(i);
    *used = i + 1 - p;
    switch (f) {
      case 'P':
      case 'Q':
      case 'R':
      case 'S':
        *k = fn_key(static_cast<int>(f - 'P' + 1), mod);
        break;
      case 'H':
        *k = grey_key(con::vk::kHome, mod);
        break;
      case 'F':
        *k = grey_key(con::vk::kEnd, mod);
        break;
      case 'A':
        *k = grey_key(con::vk::kUp, mod);
        break;
      case 'B':
        *k = grey_key(con::vk::kDown, mod);
        break;
      case 'C':
        *k = grey_key(con::vk::kRight, mod);
        break;
      case 'D':
        *k = grey_key(con::vk::kLeft, mod);
        break;
      case 'M':
        *k = char_key(0x0D);
        break;  // keypad Enter
      default:
        // An unknown final byte is consumed with its introducer and makes no key.
        return Step::kDone;
    }
    *have = true;
    return Step::kDone;
  }

  bool utf8_;
  std::string buf_;
};

// ---------------------------------------------------------------------------
// The screen-buffer model shared by both back-ends.

class Backend {
 public:
  // reset_model() marks rows dirty but does not draw: during this constructor a virtual render()
  // would not reach the derived class.
  Backend(int cols, int rows, uint16_t attr) { reset_model(cols, rows, attr); }
  virtual ~Backend() = default;

  // Puts cells, cursor, colours and modes back to their defaults. Queued input events are kept.
  void reset_model(int cols, int rows, uint16_t attr) {
    cols_ = cols;
    rows_ = rows;
    cells_.assign(static_cast<std::size_t>(cols) * rows, Cell{' ', attr});
    cursor_ = {};
    attr_ = attr;
    cursor_info_ = {};
    in_mode_ = kDefaultInputMode;
    out_mode_ = kDefaultOutputMode;
    touch(0, rows - 1);
  }

  int cols() const { return cols_; }
  int rows() const { return rows_; }
  // Row by row, without a range check: coordinates must have passed inside() or been clipped
  // first.
  Cell& cell(int x, int y) { return cells_[static_cast<std::size_t>(y) * cols_ + x]; }
  const Cell& cell(int x, int y) const { return cells_[static_cast<std::size_t>(y) * cols_ + x]; }
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < cols_ && y < rows_; }

  // The window is always the whole buffer; its right and bottom edges are inclusive, so 80 columns
  // give right = 79.
  void get_info(con::Info* out) const {
    out->size = {static_cast<int16_t>(cols_), static_cast<int16_t>(rows_)};
    out->cursor = cursor_;
    out->attr = attr_;
    out->window = {0, 0, static_cast<int16_t>(cols_ - 1), static_cast<int16_t>(rows_ - 1)};
    out->max_window = out->size;
  }

  uint32_t mode(con::Stream s) const { return s == con::Stream::kInput ? in_mode_ : out_mode_; }
  void set_mode(con::Stream s, uint32_t m) {
    // The old values let modes_changed() act on what really changed and leave the terminal alone
    // otherwise.
    const uint32_t old_in = in_mode_, old_out = out_mode_;
    (s == con::Stream::kInput ? in_mode_ : out_mode_) = m;
    modes_changed(old_in, old_out);
  }

  bool set_cursor(Coord c) {
    // A position outside the buffer is refused and the cursor stays where it was, which keeps
    // put_char() within the cells.
    if (!inside(c.x, c.y)) return false;
    cursor_ = c;
    render();
    return true;
  }
  const con::CursorInfo& cursor_info() const { return cursor_info_; }
  void set_cursor_info(const con::CursorInfo& ci) {
    cursor_info_ = ci;
    render();
  }
  // Applies to cells written from now on. Nothing on the screen changes, so nothing is drawn.
  void set_attr(uint16_t a) { attr_ = a; }

  void write(const uint8_t* p, std::size_t n) {
    // Without processed output the control bytes are stored as cells like any other character.
    const bool processed = out_mode_ & con::kProcessedOutput;
    for (std::size_t i = 0; i < n; ++i) {
      const uint8_t b = p[i];
      if (processed) {
        if (b == 7) {
          bell();
          continue;
        }
        if (b == 8) {
          // Moves without erasing, and stops at column 0 instead of going back to the line above.
          if (cursor_.x > 0) --cursor_.x;
          continue;
        }
        // Writes at least one blank: from column 3 it writes five and stops at 8. The second test
        // ends the loop at the last column, where the cursor would stay for good when wrapping is
        // off.
        if (b == 9) {
          do put_char(' ');
          while (cursor_.x % 8 != 0 && cursor_.x < cols_ - 1);
          continue;
        }
        if (b == 10) {
          // A line feed also returns to column 0, so LF alone and CR LF have the same effect.
          cursor_.x = 0;
          line_down();
          continue;
        }
        if (b == 13) {
          cursor_.x = 0;
          continue;
        }
      }
      put_char(b);
    }
    // Drawing once after all the bytes sends just the final state of each cell, however often it
    // was overwritten.
    render();
  }

  // Fills a run that continues over row ends and stops at the end of the buffer. A null `ch` or
  // `attr` leaves that half of each cell as it was, and the cursor does not move. `at` must be
  // inside the buffer.
  std::size_t fill(Coord at, std::size_t n, const uint8_t* ch, const uint16_t* attr) {
    std::size_t i = static_cast<std::size_t>(at.y) * cols_ + at.x;
    std::size_t done = 0;
    for (; done < n && i < cells_.size(); ++done, ++i) {
      if (ch) cells_[i].ch = *ch;
      if (attr) cells_[i].attr = *attr;
    }
    // i is one past the last cell filled. With 80 columns, 20 cells from (70, 2) end at index 249,
    // row 3, so rows 2 to 3 are marked.
    if (done) touch(at.y, static_cast<int>((i - 1) / cols_));
    render();
    return done;
  }

  bool scroll(const Rect& src, const Rect* clip, Coord dest, Cell fill) {
    const Rect whole{0, 0, static_cast<int16_t>(cols_ - 1), static_cast<int16_t>(rows_ - 1)};
    Rect s = intersect(src, whole);
    if (empty(s)) return false;
    // The clip limits both the erasing and the pasting. One that misses the buffer changes no
    // cell, yet the call still succeeds.
    Rect c = clip ? intersect(*clip, whole) : whole;
    // The moved block keeps its shape: the clipped part of src shifts by
    // the same offset as src's corner.
    const int dx = dest.x - src.left, dy = dest.y - src.top;
    // The block is copied out first because source and destination may overlap.
    std::vector<Cell> moved;
    moved.reserve(static_cast<std::size_t>(s.right - s.left + 1) * (s.bottom - s.top + 1));
    for (int y = s.top; y <= s.bottom; ++y)
      for (int x = s.left; x <= s.right; ++x) moved.push_back(cell(x, y));
    auto in_clip = [&](int x, int y) {
      return !empty(c) && x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
    };
    // The source is blanked before the copy is pasted, so only the part not covered again keeps
    // the fill. Moving rows 1 to 24 up by one blanks all of them, then rewrites rows 0 to 23 and
    // leaves row 24 filled.
    for (int y = s.top; y <= s.bottom; ++y)
      for (int x = s.left; x <= s.right; ++x)
        if (in_clip(x, y)) cell(x, y) = fill;
    // k advances for skipped cells too, so it stays in step with `moved`.
    std::size_t k = 0;
    for (int y = s.top; y <= s.bottom; ++y)
      for (int x = s.left; x <= s.right; ++x, ++k) {
        const int tx = x + dx, ty = y + dy;
        if (inside(tx, ty) && in_clip(tx, ty)) cell(tx, ty) = moved[k];
      }
    touch(0, rows_ - 1);
    render();
    return true;
  }

  bool transfer(Cell* rbuf, const Cell* wbuf, Coord buf_size, Coord buf_at, Rect* region) {
    // A start position outside the caller's array is refused before any index is worked out from
    // it.
    if (buf_size.x <= 0 || buf_size.y <= 0 || buf_at.x < 0 || buf_at.y < 0 ||
        buf_at.x >= buf_size.x || buf_at.y >= buf_size.y)
      return false;
    const Rect orig = *region;
    const Rect whole{0, 0, static_cast<int16_t>(cols_ - 1), static_cast<int16_t>(rows_ - 1)};
    Rect r = intersect(orig, whole);
    // No more than the caller's array holds from buf_at on.
    r.right = static_cast<int16_t>(std::min<int>(r.right, orig.left + (buf_size.x - buf_at.x) - 1));
    r.bottom =
        static_cast<int16_t>(std::min<int>(r.bottom, orig.top + (buf_size.y - buf_at.y) - 1));
    // Nothing to transfer: *region stays as the caller gave it. On success it is rewritten to the
    // part really transferred.
    if (empty(r)) return false;
    for (int y = r.top; y <= r.bottom; ++y)
      for (int x = r.left; x <= r.right; ++x) {
        // Counted from the requested corner, not the clipped one, so each cell keeps its place in
        // the caller's array. With a requested left of -2, screen column 0 belongs to array column
        // buf_at.x + 2.
        const std::size_t bi = static_cast<std::size_t>(buf_at.y + y - orig.top) * buf_size.x +
                               (buf_at.x + x - orig.left);
        if (rbuf) rbuf[bi] = cell(x, y);
        if (wbuf) cell(x, y) = wbuf[bi];
      }
    *region = r;
    if (wbuf) {
      touch(r.top, r.bottom);
      render();
    }
    return true;
  }

  std::deque<InputEvent>& queue() { return queue_; }

  // Terminal input into the queue, without waiting.
  virtual void pump() {}
  // Waits (with the lock released) up to ms for input; called with lock held.
  virtual bool wait(std::unique_lock<std::mutex>& lk, int ms) = 0;
  virtual void restore() {}

 protected:
  virtual void render() {}
  virtual void bell() {}
  virtual void modes_changed(uint32_t, uint32_t) {}

  // Rectangles that do not meet give one whose edges are crossed, so results must be tested with
  // empty(). Edges are inclusive: left equal to right is one column.
  static Rect intersect(const Rect& a, const Rect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
  }
  static bool empty(const Rect& r) { return r.left > r.right || r.top > r.bottom; }

  // Widens the one range of rows that the next render() compares. Untouched rows between two
  // touched ones are compared as well.
  void touch(int y0, int y1) {
    dirty_lo_ = std::min(dirty_lo_, std::max(0, y0));
    dirty_hi_ = std::max(dirty_hi_, std::min(rows_ - 1, y1));
  }

  int cols_ = 0, rows_ = 0;
  std::vector<Cell> cells_;
  Coord cursor_;
  uint16_t attr_ = 7;
  con::CursorInfo cursor_info_;
  uint32_t in_mode_ = kDefaultInputMode;
  uint32_t out_mode_ = kDefaultOutputMode;
  std::deque<InputEvent> queue_;
  // Low above high means that no row is dirty; render() in the terminal back-end puts these values
  // back.
  int dirty_lo_ = 1 << 30, dirty_hi_ = -1;

 private:
  void line_down() {
    if (cursor_.y + 1 < rows_) {
      ++cursor_.y;
      return;
    }
    // At the end of the buffer the whole buffer moves up one line.
    std::move(cells_.begin() + cols_, cells_.end(), cells_.begin());
    // The new bottom line takes the current attribute, not the colours of the line that moved up.
    std::fill(cells_.end() - cols_, cells_.end(), Cell{' ', attr_});
    touch(0, rows_ - 1);
  }

  // Wrapping happens at once, not at the next character: filling the last column of the last row
  // moves the buffer up. Without wrapping the cursor stays in the last column, and each further
  // character overwrites it.
  void put_char(uint8_t b) {
    cell(cursor_.x, cursor_.y) = Cell{b, attr_};
    touch(cursor_.y, cursor_.y);
    if (cursor_.x + 1 < cols_) {
      ++cursor_.x;
    } else if (out_mode_ & con::kWrapAtEol) {
      cursor_.x = 0;
      line_down();
    }
  }
};

// ---------------------------------------------------------------------------
// Memory back-end (tests).

class MemoryBackend final : public Backend {
 public:
  using Backend::Backend;
  // Defined after State, whose condition variable it waits on.
  bool wait(std::unique_lock<std::mutex>& lk, int ms) override;
  int bells = 0;

 protected:
  void bell() override { ++bells; }
};

// ---------------------------------------------------------------------------
// Terminal back-end.

bool charset_is_utf8() {
  // The first of these that is set decides, as setlocale("") would.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(name);
    // A variable set to an empty string counts as unset.
    if (!v || !*v) continue;
    std::string s;
    for (const char* p = v; *p; ++p)
      s += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    // The first variable with a value settles it either way: LC_ALL=C wins over LANG=en_US.UTF-8.
    // Lower-casing lets both "UTF-8" and "utf8" match.
    return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
  }
  return false;
}

// Continues after a partial write or a signal. On false, part of the text may already have gone
// out.
bool write_all(int fd, const std::string& s) {
  std::size_t off = 0;
  while (off < s.size()) {
    const ssize_t n = ::write(fd, s.data() + off, s.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<std::size_t>(n);
  }
  return true;
}

class TerminalBackend final : public Backend {
 public:
  TerminalBackend(int in_fd, int out_fd, int cols, int rows)
      : Backend(cols, rows, 7),
        in_(in_fd),
        out_(out_fd),
        utf8_(charset_is_utf8()),
        decoder_(utf8_) {
    // When the input is no terminal there is nothing saved, and its settings are then neither
    // changed nor restored.
    have_saved_ = ::tcgetattr(in_, &saved_) == 0;
    forget_screen();
  }

  // Falls back to 80 by 25 when the descriptor reports no size. The cap of 1000 keeps the
  // coordinates well within int16_t.
  static void screen_size(int fd, int* cols, int* rows) {
    winsize ws{};
    *cols = 80;
    *rows = 25;
    if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      *cols = std::min<int>(ws.ws_col, 1000);
      *rows = std::min<int>(ws.ws_row, 1000);
    }
  }

  // Reads what is waiting without blocking, decodes it and queues the keys. It must run with the
  // lock held, since the decoder and the queue are shared.
  void pump() override {
    for (;;) {
      pollfd p{in_, POLLIN, 0};
      const int r = ::poll(&p, 1, 0);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      // Readable data is taken before a hang-up counts, so the last keys before the line closed
      // are not lost.
      if (!(p.revents & POLLIN)) {
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) ended_ = true;
        break;
      }
      char buf[4096];
      const ssize_t n = ::read(in_, buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n == 0 && !(p.revents & POLLHUP))
        break;  // an end-of-file key in line mode, not a hang-up
      if (n <= 0) {
        ended_ = true;
        break;
      }
      decoder_.feed(buf, static_cast<std::size_t>(n));
      last_byte_ms_ = now_ms();
      // A read that did not fill the buffer took all there was, which saves another poll.
      if (static_cast<std::size_t>(n) < sizeof buf) break;
    }
    // Runs even when no byte came: a pending ESC is settled by the first call at least kEscQuietMs
    // after the last byte.
    if (decoder_.partial()) decoder_.drain(&queue_, now_ms() - last_byte_ms_ >= kEscQuietMs);
  }

  // Alternates between pump() and a poll with the lock released, until an event is queued, the
  // time is up or the input has ended. A negative ms sets no limit.
  bool wait(std::unique_lock<std::mutex>& lk, int ms) override {
    const int64_t deadline = ms < 0 ? -1 : now_ms() + ms;
    for (;;) {
      pump();
      if (!queue_.empty()) return true;
      // Input that has ended would make poll() return at once. The short sleep keeps a caller that
      // waits in a loop from using up the processor.
      if (ended_) {
        lk.unlock();
        std::this_thread::sleep_for(
            std::chrono::milliseconds(ms < 0 ? kIdlePauseMs : std::min(ms, kIdlePauseMs)));
        lk.lock();
        return false;
      }
      int64_t t = -1;
      const int64_t now = now_ms();
      if (deadline >= 0) {
        if (now >= deadline) return false;
        t = deadline - now;
      }
      // An unfinished sequence needs a wake-up of its own, as no further byte may come. With ESC
      // received 10 ms ago the poll lasts at most 15 + 1 = 16 ms, and the next pump() reports
      // Escape.
      if (decoder_.partial()) {
        const int64_t quiet_left = std::max<int64_t>(0, last_byte_ms_ + kEscQuietMs - now) + 1;
        t = t < 0 ? quiet_left : std::min(t, quiet_left);
      }
      const int fd = in_;
      // Other threads can draw and read the console while this one sleeps.
      lk.unlock();
      pollfd p{fd, POLLIN, 0};
      // Capped to fit poll()'s int; a longer wait goes round the loop again. -1 passes through as
      // no limit.
      const int r = ::poll(&p, 1, t > 1 << 30 ? 1 << 30 : static_cast<int>(t));
      lk.lock();
      // An interrupted poll is not an error: the next round works out the time left afresh.
      if (r < 0 && errno != EINTR) {
        ended_ = true;
      }
    }
  }

  // Undoes only what this back-end changed, as the flags record, so a second call in a row sends
  // nothing.
  void restore() override {
    std::string s;
    if (autowrap_off_) s += "\x1b[?7h";
    if (cursor_hidden_) s += "\x1b[?25h";
    if (shape_set_) s += "\x1b[0 q";
    if (term_attr_ >= 0) s += "\x1b[0m";
    if (!s.empty()) write_all(out_, s);
    // TCSADRAIN lets pending output leave before the settings change.
    if (have_saved_ && termios_changed_) ::tcsetattr(in_, TCSADRAIN, &saved_);
    termios_changed_ = autowrap_off_ = cursor_hidden_ = shape_set_ = false;
    // A later use starts from the defaults again, on a screen it no longer knows.
    reset_model(cols_, rows_, 7);
    // Must follow reset_model(), because the shadow takes its size from the cells.
    forget_screen();
  }

 protected:
  void modes_changed(uint32_t old_in, uint32_t old_out) override {
    if (in_mode_ != old_in && have_saved_) {
      // Starting from the saved settings each time brings back the flags of every mode that is on
      // again, with no need to track single changes.
      termios t = saved_;
      if (!(in_mode_ & con::kLineInput)) {
        t.c_lflag &= ~static_cast<tcflag_t>(ICANON | IEXTEN);
        // A read then returns as soon as one byte is there, without waiting for the end of a line.
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
      }
      if (!(in_mode_ & con::kEchoInput)) t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
      if (!(in_mode_ & con::kProcessedInput)) {
        // Ctrl+C then arrives as byte 3 instead of raising a signal. The input flags cleared below
        // keep Enter as 0x0D and let Ctrl+S and Ctrl+Q through as keys.
        t.c_lflag &= ~static_cast<tcflag_t>(ISIG);
        t.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
      }
      if (::tcsetattr(in_, TCSANOW, &t) == 0) termios_changed_ = true;
    }
    if ((out_mode_ ^ old_out) & con::kWrapAtEol) {
      // Wrapping is the caller's business; the terminal never wraps by itself.
      const bool off = !(out_mode_ & con::kWrapAtEol);
      out_buf_ += off ? "\x1b[?7l" : "\x1b[?7h";
      autowrap_off_ = off;
      // Changing a mode draws nothing, so the sequence is sent here.
      send();
    }
  }

  // Goes into the output buffer and leaves with the render() that ends write().
  void bell() override { out_buf_ += '\a'; }

  void render() override {
    if (dirty_lo_ <= dirty_hi_) {
      for (int y = dirty_lo_; y <= dirty_hi_; ++y)
        for (int x = 0; x < cols_; ++x) {
          const Cell& c = cell(x, y);
          Cell& s = shadow_[static_cast<std::size_t>(y) * cols_ + x];
          // Cells the terminal already shows are skipped, so redrawing unchanged content sends
          // nothing for it.
          if (c.ch == s.ch && c.attr == s.attr) continue;
          // Sends a position only when the terminal's cursor is elsewhere; a run of neighbouring
          // changed cells needs a single move.
          move_to(x, y);
          sgr(c.attr);
          put_glyph(c.ch);
          s = c;
          tx_ = x + 1 < cols_ ? x + 1 : -1;  // at the last column its place is not certain
        }
      dirty_lo_ = 1 << 30;
      dirty_hi_ = -1;
    }
    if (cursor_info_.visible != !cursor_hidden_) {
      cursor_hidden_ = !cursor_info_.visible;
      out_buf_ += cursor_hidden_ ? "\x1b[?25l" : "\x1b[?25h";
    }
    const int shape = cursor_info_.size > 50 ? 2 : 4;  // steady block or steady underline
    if (shape != shape_) {
      shape_ = shape;
      shape_set_ = true;
      out_buf_ += "\x1b[" + std::to_string(shape) + " q";
    }
    // Drawing moved the terminal's cursor, so it is put back where the model has it.
    move_to(cursor_.x, cursor_.y);
    send();
  }

 private:
  void forget_screen() {
    // Nothing on the terminal is known: the first drawing draws every cell.
    shadow_.assign(cells_.size(), Cell{0, 0xFFFF});
    touch(0, rows_ - 1);
    // -1 matches no position, which makes the next move_to() send one.
    tx_ = ty_ = -1;
    term_attr_ = -1;
    shape_ = 0;
  }

  void move_to(int x, int y) {
    if (x == tx_ && y == ty_) return;
    // Terminal positions count from 1, row first: x = 4, y = 2 is sent as ESC [ 3 ; 5 H.
    out_buf_ += "\x1b[" + std::to_string(y + 1) + ";" + std::to_string(x + 1) + "H";
    tx_ = x;
    ty_ = y;
  }

  void sgr(uint16_t attr) {
    // The low byte alone holds the two colours; a difference in the high bits sends nothing.
    if (static_cast<int>(attr & 0xFF) == term_attr_) return;
    // The attribute holds blue, green and red from bit 0 up; ANSI counts
    // red, green and blue, so bits 0 and 2 swap. Intensity picks the bright set.
    auto ansi = [](unsigned c) { return ((c & 1) << 2) | (c & 2) | ((c & 4) >> 2); };
    // For attribute 0x1E, fg is 14 (bright, red and green), which gives 90 + 3 = 93, and bg is 1
    // (blue), which gives 40 + 4 = 44.
    const unsigned fg = attr & 0x0F, bg = (attr >> 4) & 0x0F;
    const unsigned f = (fg & 8 ? 90 : 30) + ansi(fg), b = (bg & 8 ? 100 : 40) + ansi(bg);
    // Only colours are ever set, so a reset is needed just the first time.
    out_buf_ +=
        (term_attr_ < 0 ? "\x1b[0;" : "\x1b[") + std::to_string(f) + ";" + std::to_string(b) + "m";
    term_attr_ = attr & 0xFF;
  }

  void put_glyph(uint8_t ch) {
    // Control characters (C0, DEL and C1) would move the terminal: shown blank.
    if (ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch < 0xA0)) {
      out_buf_ += ' ';
    } else if (ch >= 0x80 && utf8_) {
      // Latin-1 characters from 0xA0 up take two bytes in UTF-8: 0xE9 becomes C3 A9.
      out_buf_ += static_cast<char>(0xC0 | (ch >> 6));
      out_buf_ += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
      out_buf_ += static_cast<char>(ch);
    }
  }

  void send() {
    if (out_buf_.empty()) return;
    write_all(out_, out_buf_);
    // Emptied whatever the write answered, so the buffer cannot grow when the terminal takes
    // nothing.
    out_buf_.clear();
  }

  // Borrowed descriptors: this class never closes them.
  int in_, out_;
  // Must be declared before decoder_, whose initialiser reads it.
  bool utf8_;
  KeyDecoder decoder_;
  termios saved_{};
  bool have_saved_ = false;
  bool termios_changed_ = false;
  bool autowrap_off_ = false;
  bool cursor_hidden_ = false;
  bool shape_set_ = false;
  int shape_ = 0;
  // Set at a hang-up or a failed read or poll, and not cleared again, not even by restore().
  bool ended_ = false;
  int64_t last_byte_ms_ = 0;
  // What was last sent for each cell; render() compares the model with it.
  std::vector<Cell> shadow_;
  // The terminal's own cursor, counted from 0; -1 while its place is unknown.
  int tx_ = -1, ty_ = -1;
  int term_attr_ = -1;
  std::string out_buf_;
};

// ---------------------------------------------------------------------------
// The process-wide console. Deliberately leaked: other libraries may still
// call while the process exits.

struct State {
  // Guards the pointers below and everything inside the back-ends they point to.
  std::mutex lock;
  std::condition_variable input;  // memory back-end: events pushed
  Backend* test = nullptr;        // a test's back-end, when installed
  Backend* terminal = nullptr;    // the standard terminal, once found
};

State& state() {
  static State* s = new State;
  return *s;
}

// The serving back-end, or null (no console). Called with the lock held.
Backend* current(State& s) {
  if (s.test) return s.test;
  // Input and output must both be terminals. A failed look-up is not remembered, so the next call
  // tries again; a back-end once made is kept.
  if (!s.terminal && ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)) {
    int cols = 0, rows = 0;
    TerminalBackend::screen_size(STDOUT_FILENO, &cols, &rows);
    s.terminal = new TerminalBackend(STDIN_FILENO, STDOUT_FILENO, cols, rows);
  }
  return s.terminal;
}

bool MemoryBackend::wait(std::unique_lock<std::mutex>& lk, int ms) {
  State& s = state();
  // A test may remove this back-end while a caller waits: look at the
  // installed one before touching this object again.
  auto ready = [&] { return s.test != this || !queue_.empty(); };
  if (ms < 0) s.input.wait(lk, ready);
  else s.input.wait_for(lk, std::chrono::milliseconds(ms), ready);
  // False after a time-out and also when the back-end was removed during the wait; the first test
  // keeps queue_ from being touched then.
  return s.test == this && !queue_.empty();
}

// Runs f on the serving back-end with the lock held and passes on its answer; false without a
// console. f must not call a con:: function, because the mutex is not recursive.
template <typename F>
bool with_console(F f) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  Backend* b = current(s);
  if (!b) return false;
  return f(*b);
}

// Runs when the library is unloaded or the process exits. The state is never destroyed, so it can
// still be used this late.
__attribute__((destructor)) void restore_at_unload() { con::restore(); }

}  // namespace

namespace con {

bool info(Info* out) {
  return with_console([&](Backend& b) {
    b.get_info(out);
    return true;
  });
}

bool get_mode(Stream st, uint32_t* mode) {
  return with_console([&](Backend& b) {
    *mode = b.mode(st);
    return true;
  });
}

bool set_mode(Stream st, uint32_t mode) {
  return with_console([&](Backend& b) {
    b.set_mode(st, mode);
    return true;
  });
}

bool set_cursor(Coord at) {
  return with_console([&](Backend& b) { return b.set_cursor(at); });
}

bool get_cursor_info(CursorInfo* out) {
  return with_console([&](Backend& b) {
    *out = b.cursor_info();
    return true;
  });
}

bool set_cursor_info(const CursorInfo& ci) {
  // Checked before a back-end is looked up, so a bad size fails whether or not there is a console.
  if (ci.size < 1 || ci.size > 100) return false;
  return with_console([&](Backend& b) {
    b.set_cursor_info(ci);
    return true;
  });
}

bool set_attr(uint16_t attr) {
  return with_console([&](Backend& b) {
    b.set_attr(attr);
    return true;
  });
}

bool write(const void* bytes, std::size_t n, std::size_t* written) {
  return with_console([&](Backend& b) {
    b.write(static_cast<const uint8_t*>(bytes), n);
    // Every byte counts as written, control bytes included.
    if (written) *written = n;
    return true;
  });
}

bool fill_char(uint8_t ch, std::size_t n, Coord at, std::size_t* done) {
  return with_console([&](Backend& b) {
    // fill() computes its index without a check, so the start must be tested here.
    if (!b.inside(at.x, at.y)) return false;
    const std::size_t d = b.fill(at, n, &ch, nullptr);
    // Fewer than n when the end of the buffer came first: 10 cells asked for at the last cell give
    // 1.
    if (done) *done = d;
    return true;
  });
}

bool fill_attr(uint16_t attr, std::size_t n, Coord at, std::size_t* done) {
  return with_console([&](Backend& b) {
    if (!b.inside(at.x, at.y)) return false;
    const std::size_t d = b.fill(at, n, nullptr, &attr);
    if (done) *done = d;
    return true;
  });
}

bool scroll(const Rect& src, const Rect* clip, Coord dest, Cell fill) {
  return with_console([&](Backend& b) { return b.scroll(src, clip, dest, fill); });
}

// *region is both input and output: the area wanted, then the part really read.
bool read_rect(Cell* buf, Coord buf_size, Coord buf_at, Rect* region) {
  return with_console(
      [&](Backend& b) { return b.transfer(buf, nullptr, buf_size, buf_at, region); });
}

bool write_rect(const Cell* buf, Coord buf_size, Coord buf_at, Rect* region) {
  return with_console(
      [&](Backend& b) { return b.transfer(nullptr, buf, buf_size, buf_at, region); });
}

bool pending(std::size_t* n) {
  return with_console([&](Backend& b) {
    // Reads the terminal first, so keys typed since the last call are counted. One decoded key
    // adds two events, down and up.
    b.pump();
    *n = b.queue().size();
    return true;
  });
}

// Copies events but leaves them queued, so a later read() gets them again.
bool peek(InputEvent* out, std::size_t max, std::size_t* got) {
  return with_console([&](Backend& b) {
    b.pump();
    const std::size_t k = std::min(max, b.queue().size());
    std::copy_n(b.queue().begin(), k, out);
    *got = k;
    return true;
  });
}

// Takes up to max events without waiting; an empty queue gives true with *got = 0. A null `out`
// discards them.
bool read(InputEvent* out, std::size_t max, std::size_t* got) {
  return with_console([&](Backend& b) {
    b.pump();
    const std::size_t k = std::min(max, b.queue().size());
    if (out) std::copy_n(b.queue().begin(), k, out);
    b.queue().erase(b.queue().begin(), b.queue().begin() + static_cast<std::ptrdiff_t>(k));
    *got = k;
    return true;
  });
}

// True means that an event was queued at that moment; it is not reserved, and another thread may
// read it first.
bool wait_input(int ms) {
  State& s = state();
  std::unique_lock<std::mutex> lk(s.lock);
  Backend* b = current(s);
  if (!b) {
    lk.unlock();
    // Without a console a wait cannot succeed; the short sleep slows down a caller that keeps
    // asking.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(ms < 0 ? kIdlePauseMs : std::min(ms, kIdlePauseMs)));
    return false;
  }
  // With ms = 0 this is all that happens: one look at the input, no sleep.
  b->pump();
  if (!b->queue().empty()) return true;
  if (ms == 0) return false;
  return b->wait(lk, ms);
}

// Does not go through with_console(), which could set up a terminal back-end just to restore it.
void restore() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.test) s.test->restore();
  if (s.terminal) s.terminal->restore();
}

}  // namespace con

// ---------------------------------------------------------------------------
// Test seams.

namespace testing {

// Takes the place of a test back-end already installed; the standard terminal's back-end stays and
// serves again afterwards.
MemoryConsole::MemoryConsole(int cols, int rows, uint16_t attr) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  delete s.test;
  s.test = new MemoryBackend(cols, rows, attr);
}

MemoryConsole::~MemoryConsole() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  delete s.test;
  s.test = nullptr;
  // Wakes threads still waiting on the removed back-end, so that they see it is gone and return
  // false.
  s.input.notify_all();
}

namespace {
// Valid only with the lock held and while a MemoryConsole's back-end is the one installed: the
// cast is not checked.
MemoryBackend& mem_backend() { return *static_cast<MemoryBackend*>(state().test); }
}  // namespace

void MemoryConsole::push(const con::InputEvent& e) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  mem_backend().queue().push_back(e);
  s.input.notify_all();
}

void MemoryConsole::key(uint16_t vk, uint8_t ch, uint32_t control) {
  con::InputEvent e;
  e.vk = vk;
  e.ch = ch;
  e.control = control;
  // Each push() takes the lock for itself, so a waiting reader may see the key-down before the
  // key-up is queued.
  push(e);
  e.down = false;
  push(e);
}

con::Cell MemoryConsole::cell(int x, int y) const {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  // A position outside the buffer gives a zero cell.
  return mem_backend().inside(x, y) ? mem_backend().cell(x, y) : con::Cell{0, 0};
}

// y must be a row of the buffer; it is not checked.
std::string MemoryConsole::row_text(int y) const {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  std::string out;
  for (int x = 0; x < mem_backend().cols(); ++x)
    out += static_cast<char>(mem_backend().cell(x, y).ch);
  return out;
}

con::CursorInfo MemoryConsole::cursor_info() const {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return mem_backend().cursor_info();
}

std::size_t MemoryConsole::queued() const {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return mem_backend().queue().size();
}

int MemoryConsole::bells() const {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return mem_backend().bells;
}

TerminalConsole::TerminalConsole(int in_fd, int out_fd) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  int cols = 0, rows = 0;
  // The size comes from the output descriptor, the side that draws.
  TerminalBackend::screen_size(out_fd, &cols, &rows);
  delete s.test;
  s.test = new TerminalBackend(in_fd, out_fd, cols, rows);
}

TerminalConsole::~TerminalConsole() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  // Deleting a back-end does not restore the terminal, so this has to come first.
  if (s.test) s.test->restore();
  delete s.test;
  s.test = nullptr;
}

// Uses a decoder of its own and needs no console or lock. With `quiet` false an unfinished
// sequence at the end gives no event; ESC [ A gives two, Up pressed and released.
std::vector<con::InputEvent> decode_keys(const std::string& bytes, bool utf8, bool quiet) {
  KeyDecoder d(utf8);
  d.feed(bytes.data(), bytes.size());
  std::deque<con::InputEvent> q;
  d.drain(&q, quiet);
  return {q.begin(), q.end()};
}

}  // namespace testing
}  // namespace vorn::plat
