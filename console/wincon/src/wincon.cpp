// wincon: the classic console calls over the process console. The same
// source makes wincon_w (WINCON_W_BUILD): plain key reading, no rectangle
// save and restore, no cursor shape.
#include "vorn/wincon.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "vorn/plat/boundary.hpp"
#include "vorn/plat/console.hpp"
#include "vorn/plat/locale.hpp"

namespace con = vorn::plat::con;
using vorn::plat::guarded;

namespace {

// Process-wide, no locks: callers use the console from one thread at a time.
struct State {
  // Set by init_console once the console could be read. While it is false, each export that calls
  // ensure tries the initialisation again.
  bool initialised = false;
  uint16_t attr = 7;  // attribute found at initialisation
  // Output wraps and scrolls inside this rectangle, and gotoxy, wherex and wherey count from its
  // corner. It can differ from the window the console itself reports.
  con::Rect window;   // remembered window, 0-based inclusive
};
State g;

// Input mode bits that are cleared, not set, so that keys arrive one at a time, without waiting
// for Enter and without echo.
constexpr uint32_t kRawInput = con::kProcessedInput | con::kLineInput | con::kEchoInput;

// Returns 1 only when the input mode could be set too. If the console cannot be read, g stays as
// it was. A later run takes the attribute and window afresh, so it drops a window set by
// WINCON_window.
int32_t init_console() {
  con::Info i;
  if (!con::info(&i)) return 0;
  g.attr = i.attr;
  g.window = i.window;
  uint32_t m = 0;
  con::get_mode(con::Stream::kOutput, &m);
  // put_char wraps and scrolls by itself, within the remembered window. With the console's own
  // wrapping on, a character in the last column would move the cursor or the screen as well.
  con::set_mode(con::Stream::kOutput, m & ~con::kWrapAtEol);
  m = 0;
  con::get_mode(con::Stream::kInput, &m);
  const bool ok = con::set_mode(con::Stream::kInput, m & ~kRawInput);
  // Set even if the input mode was refused: that shows only in the return value, and ensure does
  // not try again.
  g.initialised = true;
  return ok ? 1 : 0;
}

// The result is dropped: if there is no console, the caller goes on with the defaults in g and
// meets the failure in its own console calls.
void ensure() {
  if (!g.initialised) init_console();
}

// On failure *attr keeps the caller's value; clrscr relies on this for its default of 7.
int32_t current_attr(uint16_t* attr) {
  con::Info i;
  if (!con::info(&i)) return 0;
  *attr = i.attr;
  return 1;
}

// Narrows to 16 bits without a range check, so callers must bring values that fit; gotoxy tests
// its sum first.
con::Coord at(int x, int y) { return {static_cast<int16_t>(x), static_cast<int16_t>(y)}; }

// ---------------------------------------------------------------------------
// Keys.

struct KeyRow {
  uint16_t vk;
  // One code for each modifier state. key_code looks at Shift first, then Alt, then Ctrl, so
  // Shift+Alt+F1 gives 212, the Shift code.
  int16_t plain, shift, alt, ctrl;
};

// Searched only for keys that type no character. The codes here are all above 127, while typed
// characters 128-255 come back negative, so the two cannot be confused: F1 is 187, character 187
// is -69.
constexpr KeyRow kKeyTable[] = {
    {45, 210, 210, 130, 248},   // Insert
    {46, 211, 211, 131, 249},   // Delete
    {36, 199, 199, 133, 247},   // Home
    {35, 207, 207, 134, 245},   // End
    {33, 201, 201, 135, 132},   // Page Up
    {34, 209, 209, 136, 246},   // Page Down
    {38, 200, 200, 137, 250},   // Up
    {40, 208, 208, 138, 251},   // Down
    {39, 205, 205, 139, 244},   // Right
    {37, 203, 203, 140, 243},   // Left
    {144, 185, 185, 185, 185},  // Num Lock
    {112, 187, 212, 232, 222},  // F1
    {113, 188, 213, 233, 223}, {114, 189, 214, 234, 224}, {115, 190, 215, 235, 225},
    {116, 191, 216, 236, 226}, {117, 192, 217, 237, 227}, {118, 193, 218, 238, 228},
    {119, 194, 219, 239, 229}, {120, 195, 220, 240, 230}, {121, 196, 221, 241, 231},  // F10
    {122, 197, 180, 242, 182},                                                        // F11
    {123, 198, 181, 179, 183},                                                        // F12
};

// Alt with A to Z.
constexpr int16_t kAltLetter[26] = {158, 176, 174, 160, 146, 161, 162, 163, 151,
                                    164, 165, 166, 178, 177, 152, 153, 144, 147,
                                    159, 148, 150, 175, 145, 173, 149, 172};

bool is_down_key(const con::InputEvent& e) { return e.type == con::kKeyEvent && e.down; }

#ifndef WINCON_W_BUILD
// Pressing Shift, Ctrl or Alt alone is also a key event; left in, it would end a getch before the
// real key came.
bool qualifies(const con::InputEvent& e) {
  return is_down_key(e) && e.vk != con::vk::kShift && e.vk != con::vk::kControl &&
         e.vk != con::vk::kMenu;
}

// Throws away the events ahead of the first key press; true when one is
// then first in the queue (copied to *first).
bool select_key(con::InputEvent* first) {
  // Works on a peeked copy, so the key found stays queued: kbhit can report it and a later getch
  // still gets it.
  std::size_t n = 0;
  if (!con::pending(&n) || n == 0) return false;
  std::vector<con::InputEvent> copy(n);
  std::size_t got = 0;
  if (!con::peek(copy.data(), n, &got)) return false;
  std::size_t i = 0;
  while (i < got && !qualifies(copy[i])) ++i;
  // Removes just the events before the key. With a mouse event, a key release and a press of 'a'
  // queued, i is 2 and the press moves to the front. This comes before the test for no key, since
  // unwanted events left in the queue would end the next wait at once and key_code would spin.
  if (i > 0) {
    std::size_t removed = 0;
    con::read(nullptr, i, &removed);
  }
  if (i == got) return false;
  *first = copy[i];
  return true;
}

// Waits for a key press, takes it off the queue and turns it into a code. A key with no character
// and no table row, pressed without Ctrl and a digit, gives 0 unless it is Escape.
int32_t key_code() {
  con::InputEvent e;
  while (!select_key(&e)) {
    std::size_t n = 0;
    // Gives up only if the wait and the queue query both fail; a failed wait alone leads to
    // another look at the queue.
    if (!con::wait_input(-1) && !con::pending(&n)) return 0;  // no console at all
  }
  // select_key left the key first in the queue; without this read the next call would return it
  // again.
  std::size_t removed = 0;
  con::read(nullptr, 1, &removed);
  const bool shift = e.control & con::kShift;
  const bool alt = e.control & (con::kLeftAlt | con::kRightAlt);
  const bool ctrl = e.control & (con::kLeftCtrl | con::kRightCtrl);
  // A key not found in the table falls through to the tests below.
  if (e.ch == 0) {
    for (const KeyRow& r : kKeyTable)
      if (r.vk == e.vk) return shift ? r.shift : alt ? r.alt : ctrl ? r.ctrl : r.plain;
  }
  // Setting bit 0x20 folds capitals to small letters: 'C' (0x43) becomes 'c' (0x63), index 2, code
  // 174.
  if (alt && ((e.ch >= 'a' && e.ch <= 'z') || (e.ch >= 'A' && e.ch <= 'Z')))
    return kAltLetter[(e.ch | 0x20) - 'a'];
  // Ctrl with a digit gives the digit itself, whatever character the console reports: Ctrl+2 gives
  // 50.
  if (ctrl && e.vk >= '0' && e.vk <= '9') return e.vk;
  if (e.vk == con::vk::kEscape) return 27;
  // The sign extension is part of the interface: byte 0xE9 comes back as -23.
  return static_cast<int8_t>(e.ch);
}

// Uses the same test as key_code, so after a 1 the next getch finds its key without waiting.
// Events ahead of that key are discarded on the way.
int32_t key_waiting() {
  con::InputEvent e;
  return select_key(&e) ? 1 : 0;
}
#else
// The older build reads characters: keys that type none are passed over.
int32_t key_code() {
  // Raw input is forced for this one read and the mode found here is put back afterwards, so a
  // mode changed since initialisation neither disturbs the read nor gets lost.
  uint32_t mode = 0;
  const bool have_mode = con::get_mode(con::Stream::kInput, &mode);
  if (have_mode) con::set_mode(con::Stream::kInput, mode & ~kRawInput);
  int32_t result = 0;
  for (;;) {
    con::InputEvent e;
    std::size_t got = 0;
    if (!con::read(&e, 1, &got)) {  // no console: a short pause, so a caller's loop never spins
      con::wait_input(-1);
      break;
    }
    if (got == 0) {
      con::wait_input(-1);
      continue;
    }
    // Releases and keys without a character, such as the arrows, are taken off the queue and
    // dropped here.
    if (is_down_key(e) && e.ch != 0) {
      result = static_cast<int8_t>(e.ch);
      break;
    }
  }
  // Both ways out of the loop are breaks, so the mode is put back after a failed read as well.
  if (have_mode) con::set_mode(con::Stream::kInput, mode);
  return result;
}

// Only peeks and removes nothing. It applies key_code's test to the whole queue, because a typed
// character may stand behind events that key_code will skip.
int32_t key_waiting() {
  std::size_t n = 0;
  if (!con::pending(&n) || n == 0) return 0;
  std::vector<con::InputEvent> copy(n);
  std::size_t got = 0;
  if (!con::peek(copy.data(), n, &got)) return 0;
  for (std::size_t i = 0; i < got; ++i)
    if (is_down_key(copy[i]) && copy[i].ch != 0) return 1;
  return 0;
}
#endif

// ---------------------------------------------------------------------------
// Output.

int32_t put_char(int32_t c) {
  // Returns 1 for a character shown, 0 for backspace, line feed and carriage return, and -1 on
  // failure. The console's cursor is the only record of the position, so it is read anew for each
  // character.
  con::Info i;
  if (!con::info(&i)) return -1;
  const int left = g.window.left, top = g.window.top;
  const int w = g.window.right - g.window.left + 1, h = g.window.bottom - g.window.top + 1;
  // Position in the window, counted from 1: with left 10 and the cursor in column 12, x is 3.
  // Nothing clamps it if the cursor stands outside the window.
  int x = i.cursor.x - left + 1, y = i.cursor.y - top + 1;
  const uint8_t b = static_cast<uint8_t>(c & 0xFF);
  int32_t result = 1;
  // Writing the space moves the cursor on; the set_cursor at the end of put_char brings it back
  // onto the blanked cell.
  auto blank = [&] {
    con::set_cursor(at(left + x - 1, top + y - 1));
    std::size_t n = 0;
    con::write(" ", 1, &n);
  };
  if (b == 8) {
    result = 0;
    // In column 1 the step goes to the last column of the line above; in the window's top left
    // corner nothing is erased.
    if (x > 1) {
      --x;
      blank();
    } else if (y > 1) {
      --y;
      x = w;
      blank();
    }
  } else if (b == 10) {
    // Moves down only and keeps the column, so text needs "\r\n" to start a new line at the left.
    result = 0;
    ++y;
  } else if (b == 13) {
    result = 0;
    x = 1;
  } else {
    // Other bytes, tab included, go to the console unchanged and count as one column.
    std::size_t n = 0;
    if (!con::write(&b, 1, &n) || n != 1) return -1;
    ++x;
  }
  // Wraps as soon as the last column is filled, not at the next character. A character put in the
  // bottom right cell therefore scrolls the window at once.
  if (x > w) {
    x = 1;
    ++y;
  }
  if (y > h) {
    // The window moves up one line; its bottom line comes up blank.
    const con::Rect src{g.window.left, static_cast<int16_t>(g.window.top + 1), g.window.right,
                        g.window.bottom};
    // The source starts at the window's second line and lands on its first. The window is also the
    // clip, so text outside it stays put.
    con::scroll(src, &g.window, at(left, top), con::Cell{' ', i.attr});
    y = h;
  }
  con::set_cursor(at(left + x - 1, top + y - 1));
  return result;
}

// With sum_results the return is the sum of put_char's results, otherwise the length sent:
// "ok\r\n" gives 2 or 4.
int32_t format_out(const char* format, va_list args, bool sum_results) {
  if (!format) return 0;
  char buf[WINCON_MAX_CPRINTF + 1];
  int n;
  {
    // Keeps number formatting independent of the process locale. The inner block ends the scope
    // before any output starts.
    vorn::plat::CLocaleScope c_locale;
    n = std::vsnprintf(buf, sizeof buf, format, args);
  }
  if (n < 0) return n;
  // vsnprintf returns the length the whole text would have: for 600 characters n is 600 while buf
  // holds 511, and the loop below would run past its end.
  if (n > WINCON_MAX_CPRINTF) n = WINCON_MAX_CPRINTF;  // longer output is cut
  int32_t total = 0;
  for (int k = 0; k < n; ++k) total += put_char(static_cast<unsigned char>(buf[k]));
  return sum_results ? total : n;
}

char* read_line(char* buf) {
  // Returned for capacity 0, where the text area of buf must not be touched.
  static char empty[1] = {0};
  auto* p = reinterpret_cast<unsigned char*>(buf);
  // Read as unsigned, so capacities of 128 and more do not turn negative.
  const unsigned cap = p[0];
  if (cap == 0) {  // no room even for the terminator
    p[1] = 0;
    return empty;
  }
  unsigned n = 0;
  for (;;) {
    const int32_t k = key_code();
    if (k == 8) {
      if (n > 0) {
        --n;
        put_char(8);
      }
    } else if (k == 13 || k == 10) {
      break;
    } else if (n + 1 < cap) {
      // One place is kept for the terminator: capacity 5 takes 4 characters. Once full, further
      // keys are neither stored nor echoed, and only backspace or Enter has an effect. Codes above
      // 127 are stored as their low byte.
      p[2 + n++] = static_cast<unsigned char>(k & 0xFF);
      put_char(k);
    }
  }
  p[1] = static_cast<unsigned char>(n);
  // The last index is capacity + 1 at most, so buf must have capacity + 2 bytes: 7 for a capacity
  // of 5.
  p[2 + n] = 0;
  return buf + 2;
}

// Reads one whole line, then scans it once. What the format does not use is lost, and the next
// call asks for a new line.
int32_t scan_in(const char* format, va_list args) {
  if (!format) return 0;
  // Two header bytes, the 255 of the capacity and one spare; at most 254 characters are taken.
  char line[2 + 255 + 1] = {};
  line[0] = static_cast<char>(255);
  const char* text = read_line(line);
  // Opened only after the line is in, so the locale is not switched while waiting for keys.
  vorn::plat::CLocaleScope c_locale;
  return std::vsscanf(text, format, args);
}

// Takes 0-based buffer coordinates. An empty run counts as success.
int32_t fill_line(int x, int y, int n, uint16_t attr) {
  std::size_t done = 0;
  if (n <= 0) return 1;
  // Characters and colours are separate fills; both are tried even if the first fails, and both
  // must succeed for a 1.
  const bool a = con::fill_char(' ', static_cast<std::size_t>(n), at(x, y), &done);
  const bool b = con::fill_attr(attr, static_cast<std::size_t>(n), at(x, y), &done);
  return a && b ? 1 : 0;
}

int32_t set_attr(uint16_t a) { return con::set_attr(a) ? 1 : 0; }

#ifndef WINCON_W_BUILD
// A rectangle fits the 80 x 25 work area and the screen buffer, corners in order.
bool rect_ok(int32_t left, int32_t top, int32_t right, int32_t bottom, const con::Info& i) {
  // Computed in 64 bits, because extreme 32-bit corners would overflow the subtraction. Columns 1
  // to 80 give a width of 80 and pass; 2 to 82 give 81 and fail.
  const int64_t w = int64_t{right} - left + 1, h = int64_t{bottom} - top + 1;
  return left >= 1 && top >= 1 && w >= 1 && h >= 1 && w <= WINCON_MAX_COLUNAS &&
         h <= WINCON_MAX_LINHAS && right <= i.size.x && bottom <= i.size.y;
}

// From 1-based corners to 0-based inclusive ones. Call it after rect_ok, which bounds the values
// to the buffer and so makes the casts lossless.
con::Rect region_of(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return {static_cast<int16_t>(left - 1), static_cast<int16_t>(top - 1),
          static_cast<int16_t>(right - 1), static_cast<int16_t>(bottom - 1)};
}
#endif

}  // namespace

// ---------------------------------------------------------------------------
// Exports.

extern "C" {

WINCON_API int32_t VR_STDCALL WINCON_initconio(void) {
  return guarded(0, [] { return init_console(); });
}

// Undoes nothing: the console modes stay as initialisation left them, and the other calls go on
// working.
WINCON_API int32_t VR_STDCALL WINCON_doneconio(void) { return 0; }

WINCON_API int32_t VR_STDCALL WINCON_getch(void) {
  return guarded(0, [] {
    ensure();
    return key_code();
  });
}

WINCON_API int32_t VR_STDCALL WINCON_getche(void) {
  return guarded(0, [] {
    ensure();
    const int32_t c = key_code();
    // Echoes the low byte of any code. Enter only returns the cursor to column 1, without a line
    // feed.
    put_char(c);
    return c;
  });
}

WINCON_API int32_t VR_STDCALL WINCON_kbhit(void) {
  return guarded(0, [] {
    ensure();
    return key_waiting();
  });
}

WINCON_API char* VR_STDCALL WINCON_cgets(char* buf) {
  // Tested first, since the fallback value buf + 2 below already needs a real buffer.
  if (!buf) return nullptr;
  return guarded(buf + 2, [buf] {
    ensure();
    return read_line(buf);
  });
}

WINCON_API int32_t VR_STDCALL WINCON_cputs(const char* text) {
  return guarded(0, [text] {
    ensure();
    if (text)
      for (const char* p = text; *p; ++p) put_char(static_cast<unsigned char>(*p));
    return 0;
  });
}

WINCON_API int32_t VR_STDCALL WINCON_vcprintf(const char* format, va_list args) {
  return guarded(0, [&] {
    ensure();
    return format_out(format, args, false);
  });
}

// Returns the sum of put_char's results, so control characters 8, 10 and 13 do not count and each
// failure subtracts 1. _cprintf returns the plain length instead.
WINCON_API int32_t VR_CDECL _WINCON_cprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int32_t r = guarded(0, [&] {
    ensure();
    return format_out(format, args, true);
  });
  va_end(args);
  return r;
}

WINCON_API int32_t VR_CDECL _cprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int32_t r = WINCON_vcprintf(format, args);
  va_end(args);
  return r;
}

WINCON_API int32_t VR_STDCALL WINCON_vcscanf(const char* format, va_list args) {
  return guarded(0, [&] {
    ensure();
    return scan_in(format, args);
  });
}

WINCON_API int32_t VR_CDECL _WINCON_cscanf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int32_t r = WINCON_vcscanf(format, args);
  va_end(args);
  return r;
}

WINCON_API int32_t VR_CDECL _cscanf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int32_t r = WINCON_vcscanf(format, args);
  va_end(args);
  return r;
}

WINCON_API int32_t VR_STDCALL WINCON_clreol(void) {
  return guarded(0, [] {
    ensure();
    con::Info i;
    if (!con::info(&i)) return 0;
    // Clears to the end of the buffer row, not to the remembered window's edge: cursor column 100
    // in a 120-column buffer clears 20 cells. The cursor stays.
    return fill_line(i.cursor.x, i.cursor.y, i.size.x - i.cursor.x, i.attr);
  });
}

WINCON_API int32_t VR_STDCALL WINCON_clrscr(void) {
  return guarded(0, [] {
    ensure();
    uint16_t attr = 7;
    current_attr(&attr);
    const int w = g.window.right - g.window.left + 1;
    // Clears the remembered window only; the rest of the screen keeps its text.
    for (int y = g.window.top; y <= g.window.bottom; ++y) fill_line(g.window.left, y, w, attr);
    return con::set_cursor(at(g.window.left, g.window.top)) ? 1 : 0;
  });
}

WINCON_API int32_t VR_STDCALL WINCON_delline(void) {
  return guarded(0, [] {
    ensure();
    con::Info i;
    if (!con::info(&i)) return 0;
    const int16_t cy = i.cursor.y;
    // Whole rows of the console's own window move here, not the remembered one. With the cursor on
    // row 5 and the bottom at 24, rows 6 to 24 go to 5 to 23 and row 24 comes up blank.
    const con::Rect src{0, static_cast<int16_t>(cy + 1), i.window.right, i.window.bottom};
    const con::Rect clip{0, cy, i.window.right, i.window.bottom};
    int32_t r = 1;
    if (src.top <= src.bottom)
      r = con::scroll(src, &clip, at(0, cy), con::Cell{' ', i.attr}) ? 1 : 0;
    else fill_line(0, cy, i.window.right + 1, i.attr);  // the cursor is on the bottom line
    // From the line below the cursor to the end of the buffer: the remembered attribute.
    const int from = cy + 1;
    if (from < i.size.y) {
      std::size_t done = 0;
      // The count is rows times buffer width from column 0, so the fill runs on over the row ends.
      // It changes colours, not text.
      con::fill_attr(g.attr, static_cast<std::size_t>(i.size.y - from) * i.size.x, at(0, from),
                     &done);
    }
    return r;
  });
}

WINCON_API int32_t VR_STDCALL WINCON_insline(void) {
  return guarded(0, [] {
    ensure();
    con::Info i;
    if (!con::info(&i)) return 0;
    const int16_t cy = i.cursor.y;
    const con::Rect src{0, cy, i.window.right, i.window.bottom};
    // Source and clip are the same, so what is pushed past the bottom is cut off. With the cursor
    // on row 5 and the bottom at 24, rows 5 to 23 go to 6 to 24, row 24's text is lost and row 5
    // comes up blank.
    const int32_t r = con::scroll(src, &src, at(0, cy + 1), con::Cell{' ', i.attr}) ? 1 : 0;
    // From the second line below the cursor to the end of the buffer: the current attribute.
    const int from = cy + 2;
    if (from < i.size.y) {
      std::size_t done = 0;
      con::fill_attr(i.attr, static_cast<std::size_t>(i.size.y - from) * i.size.x, at(0, from),
                     &done);
    }
    return r;
  });
}

WINCON_API int32_t VR_STDCALL WINCON_gotoxy(int32_t x, int32_t y) {
  return guarded(0, [=] {
    ensure();
    // Counts from the remembered window's corner but is not confined to the window. The 64-bit sum
    // cannot overflow.
    const int64_t cx = int64_t{g.window.left} + x - 1, cy = int64_t{g.window.top} + y - 1;
    // Without this test the narrowing in at would wrap: x = 65537 with left 0 would land in column
    // 0 instead of being refused.
    if (cx < INT16_MIN || cx > INT16_MAX || cy < INT16_MIN || cy > INT16_MAX) return 0;
    return con::set_cursor(at(static_cast<int>(cx), static_cast<int>(cy))) ? 1 : 0;
  });
}

WINCON_API int32_t VR_STDCALL WINCON_wherex(void) {
  return guarded(0, [] {
    ensure();
    con::Info i;
    if (!con::info(&i)) return 0;
    // The inverse of gotoxy's sum. A 0 can mean a failed query or a cursor just left of the
    // window.
    return i.cursor.x - g.window.left + 1;
  });
}

WINCON_API int32_t VR_STDCALL WINCON_wherey(void) {
  return guarded(0, [] {
    ensure();
    con::Info i;
    if (!con::info(&i)) return 0;
    return i.cursor.y - g.window.top + 1;
  });
}

WINCON_API int32_t VR_STDCALL WINCON_window(int32_t left, int32_t top, int32_t right,
                                            int32_t bottom) {
  return guarded(0, [=] {
    ensure();
    // Only remembers the corners: neither the console's window nor the cursor moves. window(10, 5,
    // 40, 20) stores columns 9 to 39, which put_char treats as a width of 31.
    g.window = {static_cast<int16_t>(left - 1), static_cast<int16_t>(top - 1),
                static_cast<int16_t>(right - 1), static_cast<int16_t>(bottom - 1)};
    return 1;
  });
}

WINCON_API int32_t VR_STDCALL WINCON_putch(int32_t c) {
  return guarded(-1, [c] {
    ensure();
    // Returns put_char's result, not the character: 1, 0 or -1.
    return put_char(c);
  });
}

WINCON_API int32_t VR_STDCALL WINCON_textattr(int32_t attr) {
  return guarded(0, [attr] {
    ensure();
    return set_attr(static_cast<uint16_t>(attr));
  });
}

WINCON_API int32_t VR_STDCALL WINCON_textcolor(int32_t color) {
  return guarded(0, [color] {
    ensure();
    uint16_t a = 7;
    if (!current_attr(&a)) return 0;
    // Values outside 0 to 14, negative ones included, become 15.
    const uint16_t fg = color >= 0 && color <= 14 ? static_cast<uint16_t>(color) : 15;
    // Only the low four bits change: 0x1E with colour 4 becomes 0x14.
    return set_attr(static_cast<uint16_t>((a & ~0x0F) | fg));
  });
}

WINCON_API int32_t VR_STDCALL WINCON_textbackground(int32_t color) {
  return guarded(0, [color] {
    ensure();
    uint16_t a = 7;
    if (!current_attr(&a)) return 0;
    const uint16_t bg = color >= 0 && color <= 14 ? static_cast<uint16_t>(color) : 15;
    // Only bits 4 to 7 change: 0x1E with colour 2 becomes 0x2E.
    return set_attr(static_cast<uint16_t>((a & ~0xF0) | (bg << 4)));
  });
}

WINCON_API int32_t VR_STDCALL WINCON_highvideo(void) {
  return guarded(0, [] {
    ensure();
    uint16_t a = 7;
    if (!current_attr(&a)) return 0;
    // Sets the foreground's bright bit and keeps the hue: 7 becomes 15. lowvideo clears the same
    // bit.
    return set_attr(static_cast<uint16_t>(a | 8));
  });
}

WINCON_API int32_t VR_STDCALL WINCON_lowvideo(void) {
  return guarded(0, [] {
    ensure();
    uint16_t a = 7;
    if (!current_attr(&a)) return 0;
    return set_attr(static_cast<uint16_t>(a & ~8));
  });
}

WINCON_API int32_t VR_STDCALL WINCON_normvideo(void) {
  return guarded(0, [] {
    ensure();
    return set_attr(g.attr);
  });
}

WINCON_API int32_t VR_STDCALL WINCON_textmode(int32_t) {
  // The mode is ignored. Running the initialisation again makes the current attribute the one
  // normvideo returns to.
  return guarded(0, [] { return init_console(); });
}

WINCON_API int32_t VR_STDCALL WINCON_gettextinfo(WINCON_text_info* info) {
  if (!info) return 0;
  return guarded(0, [info] {
    ensure();
    con::Info i;
    if (!con::info(&i)) return 0;
    // These corners are the console's visible window, not the one set by WINCON_window. All fields
    // keep only the low byte: cursor row 300 is reported as 45.
    info->winleft = static_cast<uint8_t>(i.window.left + 1);
    info->wintop = static_cast<uint8_t>(i.window.top + 1);
    info->winright = static_cast<uint8_t>(i.window.right + 1);
    info->winbottom = static_cast<uint8_t>(i.window.bottom + 1);
    info->attribute = static_cast<uint8_t>(i.attr);
    info->normattr = static_cast<uint8_t>(g.attr);
    info->currmode = 3;
    info->screenheight = static_cast<uint8_t>(i.max_window.y);
    info->screenwidth = static_cast<uint8_t>(i.max_window.x);
    info->curx = static_cast<uint8_t>(i.cursor.x + 1);
    info->cury = static_cast<uint8_t>(i.cursor.y + 1);
    return 1;
  });
}

#ifndef WINCON_W_BUILD
WINCON_API int32_t VR_STDCALL WINCON_gettext(int32_t left, int32_t top, int32_t right,
                                             int32_t bottom, void* dest) {
  if (!dest) return 0;
  return guarded(0, [=] {
    ensure();
    con::Info i;
    if (!con::info(&i) || !rect_ok(left, top, right, bottom, i)) return 0;
    const int w = right - left + 1, h = bottom - top + 1;
    // Fixed size, so rect_ok must have passed before anything is read into it.
    con::Cell work[WINCON_MAX_COLUNAS * WINCON_MAX_LINHAS];
    con::Rect r = region_of(left, top, right, bottom);
    if (!con::read_rect(work, at(w, h), at(0, 0), &r)) return 0;
    auto* out = static_cast<unsigned char*>(dest);
    // Writes two bytes per cell, then the NUL: dest needs 2 * w * h + 1 bytes, 4001 for a full 80
    // x 25.
    for (int k = 0; k < w * h; ++k) {
      *out++ = work[k].ch;
      *out++ = static_cast<unsigned char>(work[k].attr);
    }
    *out = 0;
    return 1;
  });
}

WINCON_API int32_t VR_STDCALL WINCON_puttext(int32_t left, int32_t top, int32_t right,
                                             int32_t bottom, const void* src) {
  if (!src) return 0;
  return guarded(0, [=] {
    ensure();
    con::Info i;
    if (!con::info(&i) || !rect_ok(left, top, right, bottom, i)) return 0;
    const int w = right - left + 1, h = bottom - top + 1;
    con::Cell work[WINCON_MAX_COLUNAS * WINCON_MAX_LINHAS];
    const auto* in = static_cast<const unsigned char*>(src);
    for (int y = 0; y < h; ++y) {
      int x = 0;
      for (; x < w; ++x) {
        // The character is read before its attribute, as declarators are evaluated in order.
        const unsigned char ch = *in++, attr = *in++;
        // The pair holding the 0 is used up and the next row's data follows directly. A row 5 wide
        // with 2 characters thus takes 6 bytes of src, not 10.
        if (ch == 0) break;  // ends the row: the rest is character 0, attribute 0
        work[y * w + x] = con::Cell{ch, attr};
      }
      for (; x < w; ++x) work[y * w + x] = con::Cell{0, 0};
    }
    con::Rect r = region_of(left, top, right, bottom);
    return con::write_rect(work, at(w, h), at(0, 0), &r) ? 1 : 0;
  });
}

WINCON_API int32_t VR_STDCALL WINCON_setcursortype(int32_t type) {
  return guarded(0, [type] {
    ensure();
    con::CursorInfo ci;
    switch (type) {
      case 0:
        if (!con::get_cursor_info(&ci)) return 0;
        ci.visible = false;  // the size is kept
        break;
      case 1:
        ci = {100, true};
        break;
      case 2:
        ci = {15, true};
        break;
      default:
        // Other types leave the cursor as it is.
        return 0;
    }
    return con::set_cursor_info(ci) ? 1 : 0;
  });
}
#endif

// The classic names are the same functions.
WINCON_API int32_t VR_STDCALL initconio(void) VR_ALIAS(WINCON_initconio);
WINCON_API int32_t VR_STDCALL doneconio(void) VR_ALIAS(WINCON_doneconio);
WINCON_API int32_t VR_STDCALL getch(void) VR_ALIAS(WINCON_getch);
WINCON_API int32_t VR_STDCALL getche(void) VR_ALIAS(WINCON_getche);
WINCON_API int32_t VR_STDCALL kbhit(void) VR_ALIAS(WINCON_kbhit);
WINCON_API char* VR_STDCALL cgets(char* buf) VR_ALIAS(WINCON_cgets);
WINCON_API int32_t VR_STDCALL cputs(const char* text) VR_ALIAS(WINCON_cputs);
// _cprintf and _cscanf are not aliases but functions of their own above.
WINCON_API int32_t VR_STDCALL clreol(void) VR_ALIAS(WINCON_clreol);
WINCON_API int32_t VR_STDCALL clrscr(void) VR_ALIAS(WINCON_clrscr);
WINCON_API int32_t VR_STDCALL delline(void) VR_ALIAS(WINCON_delline);
WINCON_API int32_t VR_STDCALL insline(void) VR_ALIAS(WINCON_insline);
WINCON_API int32_t VR_STDCALL gotoxy(int32_t x, int32_t y) VR_ALIAS(WINCON_gotoxy);
WINCON_API int32_t VR_STDCALL wherex(void) VR_ALIAS(WINCON_wherex);
WINCON_API int32_t VR_STDCALL wherey(void) VR_ALIAS(WINCON_wherey);
WINCON_API int32_t VR_STDCALL window(int32_t left, int32_t top, int32_t right, int32_t bottom)
    VR_ALIAS(WINCON_window);
WINCON_API int32_t VR_STDCALL putch(int32_t c) VR_ALIAS(WINCON_putch);
WINCON_API int32_t VR_STDCALL textattr(int32_t attr) VR_ALIAS(WINCON_textattr);
WINCON_API int32_t VR_STDCALL textcolor(int32_t color) VR_ALIAS(WINCON_textcolor);
WINCON_API int32_t VR_STDCALL textbackground(int32_t color) VR_ALIAS(WINCON_textbackground);
WINCON_API int32_t VR_STDCALL highvideo(void) VR_ALIAS(WINCON_highvideo);
WINCON_API int32_t VR_STDCALL lowvideo(void) VR_ALIAS(WINCON_lowvideo);
WINCON_API int32_t VR_STDCALL normvideo(void) VR_ALIAS(WINCON_normvideo);
WINCON_API int32_t VR_STDCALL textmode(int32_t mode) VR_ALIAS(WINCON_textmode);
WINCON_API int32_t VR_STDCALL gettextinfo(WINCON_text_info* info) VR_ALIAS(WINCON_gettextinfo);
#ifndef WINCON_W_BUILD
// Under the same condition as its target, which wincon_w does not define.
WINCON_API int32_t VR_STDCALL gettext(int32_t left, int32_t top, int32_t right, int32_t bottom,
                                      void* dest) VR_ALIAS(WINCON_gettext);
WINCON_API int32_t VR_STDCALL puttext(int32_t left, int32_t top, int32_t right, int32_t bottom,
                                      const void* src) VR_ALIAS(WINCON_puttext);
#endif

}  // extern "C"

namespace {
// A process must not leave its terminal raw: put it back when unloaded
// (this also runs at exit).
__attribute__((destructor)) void wincon_unload() { con::restore(); }
}  // namespace
