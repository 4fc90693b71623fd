// A small host of wincon for the terminal tests: runs one scripted scenario
// on its standard input and output (a pseudo-terminal or tmux pane).
// Standard error carries the reports: "ready" once the drawing is done, then
// "code=<n>" for the key that ends the run.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "vorn/wincon.h"

namespace {

void report(const std::string& s) {
  const std::string line = s + "\n";
  if (::write(2, line.data(), line.size()) < 0) return;
}

void row_texts(int rows) {  // "row-NN" on each screen line
  for (int y = 1; y <= rows; ++y) {
    gotoxy(1, y);
    _cprintf("row-%02d", y - 1);
  }
}

int64_t cpu_us() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000000LL + ru.ru_utime.tv_usec +
         ru.ru_stime.tv_usec;
}

int draw(const std::string& name) {
  initconio();
  textattr(0x07);
  clrscr();
  if (name == "wrap") {
    window(11, 6, 20, 8);
    textattr(0x1E);
    clrscr();
    cputs("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678");
  } else if (name == "backspace") {
    window(11, 6, 20, 8);
    gotoxy(1, 1);
    cputs("ABCDEFGHIJKLMNO");
    gotoxy(1, 2);
    putch(8);  // to column 10 of line 1, blanked
    putch('*');
    gotoxy(1, 1);
    putch(8);  // only repositions
  } else if (name == "fills") {
    row_texts(25);
    window(5, 3, 30, 10);
    textattr(0x4F);
    gotoxy(3, 9);  // screen line 11, column 7
    clreol();
    textattr(0x1E);
    clrscr();
  } else if (name == "insline" || name == "delline") {
    row_texts(25);
    window(5, 3, 30, 10);
    textattr(name == "insline" ? 0x2F : 0x1F);
    gotoxy(1, 2);  // screen line 4
    if (name == "insline") insline();
    else delline();
  } else if (name == "colours") {
    const int attrs[] = {0x07, 0x01, 0x04, 0x0C, 0x1E, 0x3E, 0x70, 0x4F, 0xF0, 0x09};
    gotoxy(1, 1);
    for (int a : attrs) {
      textattr(a);
      putch('#');
    }
    textattr(0x10);
    textcolor(20);  // foreground 15
    putch('T');
    textbackground(3);  // background 3, foreground kept
    putch('B');
  } else if (name == "rect") {
    row_texts(25);
    textattr(0x3C);
    gotoxy(20, 2);
    cputs("colour");
    static unsigned char saved[80 * 25 * 2 + 1];
    if (!gettext(1, 1, 80, 25, saved)) return 3;
    textattr(0x70);
    clrscr();
    if (!puttext(1, 1, 80, 25, saved)) return 4;
    // Row 1 of this one ends after 'x': the rest of it becomes character 0.
    const unsigned char cut[] = {'x', 0x1E, 0, 0, 'y', 0x2F, 'z', 0x2F, 'w', 0x2F};
    if (!puttext(41, 20, 43, 21, cut)) return 5;
  } else if (name == "cursor") {
    WINCON_setcursortype(0);
    WINCON_setcursortype(1);
    gotoxy(5, 5);
  } else if (name == "cursor2") {
    WINCON_setcursortype(2);
    gotoxy(7, 3);
  } else if (name == "hidden") {
    WINCON_setcursortype(2);
    WINCON_setcursortype(0);
  } else if (name == "cprintf") {
    const std::string s(600, 'a');
    gotoxy(1, 1);
    if (_cprintf("%s", s.c_str()) != 511) return 6;
  } else if (name == "latin1") {
    gotoxy(1, 1);
    cputs("a\xe7\xe3o \xc9");
  } else if (name != "wait") {
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string name = argv[1];
  if (name == "notty") {
    // Standard output is not a terminal: nothing may reach it.
    const int init = initconio();
    const int put = putch('x');
    clrscr();
    gotoxy(3, 3);
    cputs("text");
    _cprintf("%d", 42);
    textattr(0x1E);
    WINCON_setcursortype(0);
    report("init=" + std::to_string(init) + " putch=" + std::to_string(put) +
           " kbhit=" + std::to_string(kbhit()));
    return init == 0 && put == -1 ? 0 : 1;
  }
  if (name == "keys") {
    // Each code on its own line, numbered; 'q' ends. Everything goes to
    // the screen (a tmux pane), which the test reads back.
    initconio();
    clrscr();
    cputs("ready\r\n");
    for (int n = 1;; ++n) {
      const int c = getch();
      _cprintf("%d:%d\r\n", n, c);
      if (c == 'q') return 0;
    }
  }
  const int r = draw(name);
  if (r) return r;
  report("ready");
  const int64_t before = cpu_us();
  const int code = getch();
  const int64_t used = cpu_us() - before;
  report("code=" + std::to_string(code) + " cpu_us=" + std::to_string(used));
  return 0;
}
