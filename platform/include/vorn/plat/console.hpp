// The process console: a screen buffer of Latin-1 cells with attributes, a
// cursor, a visible window, mode bits and a queue of key events, behaving
// like the Windows console the libraries were written for.
//
// It is served by the terminal back-end when standard input and output are
// terminals, or by a memory back-end installed by a test (vorn/plat/testing.hpp).
// With neither, every call fails (answers false) and writes nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include "vorn/plat/api.hpp"

namespace vorn::plat::con {

struct Coord {
  int16_t x = 0;
  int16_t y = 0;
};

// 0-based and inclusive, as the Windows console's rectangles.
struct Rect {
  int16_t left = 0;
  int16_t top = 0;
  int16_t right = 0;
  int16_t bottom = 0;
};

// Attribute bits: foreground blue 1, green 2, red 4, intensity 8; the same
// shifted by 4 for the background.
struct Cell {
  uint8_t ch = ' ';
  uint16_t attr = 7;
};

struct Info {
  Coord size;  // screen buffer
  Coord cursor;
  uint16_t attr = 7;  // attribute of later output
  Rect window;        // visible window
  Coord max_window;   // largest possible window
};

struct CursorInfo {
  uint32_t size = 25;  // percent of the cell, 1-100
  bool visible = true;
};

enum class Stream { kInput, kOutput };

// Input mode bits.
constexpr uint32_t kProcessedInput = 0x1;
constexpr uint32_t kLineInput = 0x2;
constexpr uint32_t kEchoInput = 0x4;
// Output mode bits.
constexpr uint32_t kProcessedOutput = 0x1;
constexpr uint32_t kWrapAtEol = 0x2;

// Event types.
constexpr uint16_t kKeyEvent = 0x1;
constexpr uint16_t kMouseEvent = 0x2;
constexpr uint16_t kSizeEvent = 0x4;
constexpr uint16_t kMenuEvent = 0x8;
constexpr uint16_t kFocusEvent = 0x10;

// Control-key state bits of key events.
constexpr uint32_t kRightAlt = 0x1;
constexpr uint32_t kLeftAlt = 0x2;
constexpr uint32_t kRightCtrl = 0x4;
constexpr uint32_t kLeftCtrl = 0x8;
constexpr uint32_t kShift = 0x10;
constexpr uint32_t kNumLock = 0x20;
constexpr uint32_t kScrollLock = 0x40;
constexpr uint32_t kCapsLock = 0x80;
constexpr uint32_t kEnhanced = 0x100;

// Virtual-key codes the key decoder produces besides letters and digits
// (which are their upper-case ASCII codes).
namespace vk {
constexpr uint16_t kBack = 8, kTab = 9, kReturn = 13, kShift = 16, kControl = 17, kMenu = 18,
                   kEscape = 27, kSpace = 32, kPrior = 33, kNext = 34, kEnd = 35, kHome = 36,
                   kLeft = 37, kUp = 38, kRight = 39, kDown = 40, kInsert = 45, kDelete = 46,
                   kF1 = 112, kF12 = 123, kNumLock = 144;
}

// One input record. Only key events carry the key fields.
struct InputEvent {
  uint16_t type = kKeyEvent;
  bool down = true;
  uint16_t repeat = 1;
  uint16_t vk = 0;
  uint16_t scan = 0;
  uint8_t ch = 0;  // Latin-1 character, 0 for a key that types none
  uint32_t control = 0;
};

// Screen-buffer information (size, cursor, attribute, windows).
VORNPLAT_API bool info(Info* out);

VORNPLAT_API bool get_mode(Stream s, uint32_t* mode);
// On a terminal, clearing all of processed, line and echo input puts it in
// raw mode; clearing wrap-at-end-of-line turns the terminal's auto-wrap off.
VORNPLAT_API bool set_mode(Stream s, uint32_t mode);

// Fails for a position outside the buffer.
VORNPLAT_API bool set_cursor(Coord at);
VORNPLAT_API bool get_cursor_info(CursorInfo* out);
VORNPLAT_API bool set_cursor_info(const CursorInfo& ci);  // size 1-100
VORNPLAT_API bool set_attr(uint16_t attr);

// Writes bytes at the cursor in the current attribute and advances it, as a
// plain file write to the console output: processed output handles BEL, BS,
// TAB, LF and CR; wrap-at-end-of-line wraps (scrolling the buffer at its
// end), otherwise the cursor stays on the last column.
VORNPLAT_API bool write(const void* bytes, std::size_t n, std::size_t* written);

// Fill n cells from `at` on, row after row, stopping at the end of the buffer.
VORNPLAT_API bool fill_char(uint8_t ch, std::size_t n, Coord at, std::size_t* done);
VORNPLAT_API bool fill_attr(uint16_t attr, std::size_t n, Coord at, std::size_t* done);

// Moves the cells of `src` so that its top left corner lands on `dest`; the
// cells of `src` left uncovered get `fill`. Only cells inside `clip` (when
// given) and the buffer change.
VORNPLAT_API bool scroll(const Rect& src, const Rect* clip, Coord dest, Cell fill);

// Rectangle transfer between the buffer `region` and a caller array of
// buf_size cells (row-major) starting at buf_at. `region` is clipped to the
// buffer and receives the rectangle actually transferred.
VORNPLAT_API bool read_rect(Cell* buf, Coord buf_size, Coord buf_at, Rect* region);
VORNPLAT_API bool write_rect(const Cell* buf, Coord buf_size, Coord buf_at, Rect* region);

// Input queue: the count of pending events, a copy of the first ones, and
// their removal. None of these waits.
VORNPLAT_API bool pending(std::size_t* n);
VORNPLAT_API bool peek(InputEvent* out, std::size_t max, std::size_t* got);
VORNPLAT_API bool read(InputEvent* out, std::size_t max, std::size_t* got);

// Waits up to ms milliseconds (negative: without limit) until an event is
// pending. False on time-out; without a console, or when the terminal's
// input has ended, false after a pause of at most 10 ms, so a caller's loop
// never spins.
VORNPLAT_API bool wait_input(int ms);

// Gives the terminal back the state found at first use (modes, auto-wrap,
// cursor, colours). Run at exit and at unload; a later call starts afresh.
VORNPLAT_API void restore();

}  // namespace vorn::plat::con
