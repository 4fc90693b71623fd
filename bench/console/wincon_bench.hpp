// Shared by the two halves of the console benchmark.
#pragma once
#include <unistd.h>

constexpr int kCols = 80;
constexpr int kRows = 25;

// The frame's content: every cell changes character and attribute each frame.
inline int cell_attr(int x, int y, int frame) { return (x * 7 + y * 3 + frame) & 0xFF; }
inline char cell_char(int x, int y, int frame) {
  return static_cast<char>('A' + (x + y + frame) % 26);
}

bool curses_start(int fd);
void curses_frame(int frame, bool full);
void curses_stop();
