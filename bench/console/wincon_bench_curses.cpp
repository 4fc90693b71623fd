// The ncurses side of the console benchmark (apart: curses.h and wincon.h
// both claim getch and friends).
#include <curses.h>

#include <cstdio>

#include "wincon_bench.hpp"

namespace {
SCREEN* g_screen = nullptr;
FILE* g_out = nullptr;
FILE* g_in = nullptr;

int pair_of(int attr) {
  // Console attribute to a colour pair of ANSI indices (red and blue swap).
  auto ansi = [](int c) { return ((c & 1) << 2 | (c & 2) | (c & 4) >> 2) + (c & 8); };
  return ansi(attr & 0x0F) * 16 + ansi((attr >> 4) & 0x0F) + 1;
}
}  // namespace

bool curses_start(int fd) {
  g_out = fdopen(dup(fd), "w");
  g_in = fdopen(dup(fd), "r");
  g_screen = newterm("xterm-256color", g_out, g_in);
  if (!g_screen) return false;
  set_term(g_screen);
  start_color();
  for (int fg = 0; fg < 16; ++fg)
    for (int bg = 0; bg < 16; ++bg)
      init_pair(static_cast<short>(fg * 16 + bg + 1), static_cast<short>(fg),
                static_cast<short>(bg));
  noecho();
  raw();
  refresh();
  return true;
}

void curses_frame(int frame, bool full) {
  if (full) {
    for (int y = 0; y < kRows; ++y)
      for (int x = 0; x < kCols; ++x) {
        attrset(COLOR_PAIR(pair_of(cell_attr(x, y, frame))));
        mvaddch(y, x, static_cast<chtype>(cell_char(x, y, frame)));
      }
  } else {
    attrset(COLOR_PAIR(pair_of(cell_attr(40, 12, frame))));
    mvaddch(12, 40, static_cast<chtype>(cell_char(40, 12, frame)));
  }
  refresh();
}

void curses_stop() {
  endwin();
  delscreen(g_screen);
  std::fclose(g_out);
  std::fclose(g_in);
}
