// wincon on a real terminal: a driver program runs on the slave of a
// pseudo-terminal pair and everything it writes goes through libvterm.
#include <gtest/gtest.h>
#include <vterm.h>

#include <fcntl.h>
#include <pty.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "vorn/plat/console.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/dl.hpp"
#include "vorn/testing/support.hpp"
#include "vorn/wincon.h"

// Runs wincon against pseudo-terminals and judges it by what a terminal emulator ends up showing.
// In the drawing tests a child program plays a scenario on the slave; its output is read from the
// master, fed to libvterm and compared by cell, while its standard error tells when drawing is
// done and which key code ended the run. The order is fixed: wait for "ready", check the screen,
// send a key, wait for the code, then for the exit. The master must be read during these waits,
// since a full pty would block the child. Later tests call the key decoder directly or run the
// console calls in this process on a pty.
extern char** environ;

namespace con = vorn::plat::con;
using vorn::testing::PtyPair;

namespace {

// ---------------------------------------------------------------------------
// libvterm as the terminal.

class Screen {
 public:
  // The size is rows first, 25 by 80, and must match what set_size gives the pty. Callbacks are
  // installed before the reset, so the cursor properties it reports already reach this object.
  Screen() : vt_(vterm_new(25, 80)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    std::memset(&cb_, 0, sizeof cb_);
    // Captures nothing, so it converts to a C function pointer; the Screen comes back through the
    // user pointer given at registration.
    cb_.settermprop = [](VTermProp p, VTermValue* v, void* user) {
      auto* self = static_cast<Screen*>(user);
      if (p == VTERM_PROP_CURSORVISIBLE) self->cursor_visible = v->boolean;
      if (p == VTERM_PROP_CURSORSHAPE) self->cursor_shape = v->number;
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &cb_, this);
    vterm_screen_reset(screen_, 1);
  }
  ~Screen() { vterm_free(vt_); }
  // libvterm holds this object's address and the destructor frees vt_, so a copy would report to
  // the wrong Screen and free the terminal twice.
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // The raw bytes are kept as well, because a mode such as auto-wrap cannot be read from the cells
  // and is looked up in fed instead.
  void feed(const std::string& bytes) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    fed += bytes;
  }

  // Coordinates are 0-based with the column first, while VTermPos takes the row first. A console
  // position is 1-based: gotoxy(7, 3) is x 6, y 2 here.
  VTermScreenCell cell(int x, int y) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{y, x}, &c);
    return c;
  }
  uint32_t ch(int x, int y) const { return cell(x, y).chars[0]; }
  std::string text(int x0, int y, int n) const {
    std::string s;
    for (int x = x0; x < x0 + n; ++x) {
      const uint32_t c = ch(x, y);
      // An empty cell holds 0 and reads as a blank, the same as a written space.
      s += c == 0 ? ' ' : c < 0x80 ? static_cast<char>(c) : '?';
    }
    return s;
  }
  // Palette index of a colour; -1 for the terminal's default.
  static int index_of(const VTermColor& c) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
    // -2 stands for a direct RGB colour, which then matches no palette index.
    return VTERM_COLOR_IS_INDEXED(&c) ? c.indexed.idx : -2;
  }
  int fg(int x, int y) const { return index_of(cell(x, y).fg); }
  int bg(int x, int y) const { return index_of(cell(x, y).bg); }
  VTermPos cursor() const {
    VTermPos p{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p;
  }

  bool cursor_visible = true;
  int cursor_shape = VTERM_PROP_CURSORSHAPE_BLOCK;
  std::string fed;

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  VTermScreenCallbacks cb_;
};

// The palette index a console attribute nibble shows as: red and blue swap.
int ansi_index(unsigned nibble) {
  // Bits 0 and 2 trade places; green and intensity stay. Nibble 0xE has c = 6, giving 2 | 1 = 3,
  // plus 8 is 11. Nibble 1 gives 4.
  const unsigned c = nibble & 7;
  return static_cast<int>(((c & 1) << 2 | (c & 2) | (c & 4) >> 2) + (nibble & 8));
}

// ---------------------------------------------------------------------------
// The driver program on the pty.

std::string driver() { return vorn::testing::build_dir() + "/tests/wincon_driver"; }

// Builds the child's environment as pointers into *store, which must outlive the spawn. Inherited
// locale variables are dropped, because an LC_ALL from the caller would override the LANG in
// extra.
std::vector<char*> make_env(const std::vector<std::string>& extra,
                            std::vector<std::string>* store) {
  for (char** e = environ; *e; ++e) {
    const std::string s = *e;
    if (s.rfind("LANG=", 0) == 0 || s.rfind("LC_ALL=", 0) == 0 || s.rfind("LC_CTYPE=", 0) == 0)
      continue;
    store->push_back(s);
  }
  for (const auto& s : extra) store->push_back(s);
  std::vector<char*> env;
  // Pointers are taken after the last push_back: a growing vector moves its strings, and short
  // ones keep their bytes inside the object.
  for (auto& s : *store) env.push_back(s.data());
  env.push_back(nullptr);
  return env;
}

// Owns one child process and the read end of its standard error. errors_ collects what was read
// and scanned_ marks the first line not yet examined, so successive wait_report calls move forward
// through the same text.
class Driver {
 public:
  // Starts the driver with standard input `in`, output `out` and standard
  // error on a pipe kept here.
  Driver(const std::vector<std::string>& args, int in, int out,
         const std::vector<std::string>& env = {"LANG=C.UTF-8"}) {
    int p[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child; the copy that dup2 puts on
    // 2 does not carry the flag. If the pipe fails, pid_ stays -1 and started() is false.
    if (::pipe2(p, O_CLOEXEC) != 0) return;
    err_ = p[0];
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in, 0);
    posix_spawn_file_actions_adddup2(&fa, out, 1);
    posix_spawn_file_actions_adddup2(&fa, p[1], 2);
    std::vector<std::string> argv_s{driver()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_s) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> store;
    auto envp = make_env(env, &store);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    // Closing the parent's write end next lets err_ reach end of file when the driver exits. Left
    // open, a dead driver would look like a silent one until the timeout.
    posix_spawn_file_actions_destroy(&fa);
    ::close(p[1]);
  }
  ~Driver() {
    // A test that fails early leaves the driver waiting for a key, so it is killed and reaped
    // here. exited_ prevents signalling a pid that wait4 has already released.
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (err_ >= 0) ::close(err_);
  }
  bool started() const { return pid_ > 0; }

  // Waits for a line on standard error that starts with `prefix`, draining
  // the pty master into the screen meanwhile.
  std::string wait_report(const std::string& prefix, int master, Screen* screen,
                          int timeout_ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      const auto nl = errors_.find('\n', scanned_);
      // Buffered lines are examined before polling, as one read may have brought several. A line
      // with another prefix is consumed too and cannot be asked for later.
      if (nl != std::string::npos) {
        const std::string line = errors_.substr(scanned_, nl - scanned_);
        scanned_ = nl + 1;
        if (line.rfind(prefix, 0) == 0) {
          // The report comes through a separate pipe and may overtake the screen output, so the
          // master gets 50 ms to deliver the rest.
          drain(master, screen, 50);
          return line;
        }
        continue;
      }
      pollfd p[2] = {{err_, POLLIN, 0}, {master, POLLIN, 0}};
      // Polls of 100 ms let the loop look at the deadline again. Without a master the second entry
      // is not polled and keeps its zero revents.
      const int n = ::poll(p, master >= 0 ? 2 : 1, 100);
      if (n <= 0) continue;
      if (p[1].revents & POLLIN) drain(master, screen, 0);
      if (p[0].revents & (POLLIN | POLLHUP)) {
        char buf[4096];
        const ssize_t k = ::read(err_, buf, sizeof buf);
        // At end of file no further report can come, so the empty result is returned without
        // waiting for the deadline.
        if (k <= 0) break;
        errors_.append(buf, static_cast<std::size_t>(k));
      }
    }
    return {};
  }

  // Waits for the exit; the status, or -1.
  int wait_exit(int master, Screen* screen, rusage* ru = nullptr) {
    // 400 rounds of about 50 ms make some 20 seconds on a quiet terminal. WNOHANG leaves the loop
    // free to drain what the driver still writes while it restores the terminal.
    for (int i = 0; i < 400; ++i) {
      int st = 0;
      rusage r{};
      const pid_t w = ::wait4(pid_, &st, WNOHANG, &r);
      if (w == pid_) {
        exited_ = true;
        if (ru) *ru = r;
        drain(master, screen, 50);
        read_errors();
        // A death by signal is reported as shells do it: SIGKILL, 9, gives 137.
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      if (master >= 0 && screen) drain(master, screen, 50);
      else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }

  const std::string& errors() {
    // Appends without moving scanned_, so a later wait_report still finds the lines gathered here.
    read_errors();
    return errors_;
  }

 private:
  // timeout_ms limits the wait for the first bytes; after a chunk the wait is 20 ms, so the call
  // ends once the output pauses.
  static void drain(int master, Screen* screen, int timeout_ms) {
    if (master < 0 || !screen) return;
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, timeout_ms) <= 0 || !(p.revents & POLLIN)) return;
      char buf[8192];
      const ssize_t k = ::read(master, buf, sizeof buf);
      if (k <= 0) return;
      screen->feed(std::string(buf, static_cast<std::size_t>(k)));
      timeout_ms = 20;
    }
  }
  void read_errors() {
    for (;;) {
      pollfd p{err_, POLLIN, 0};
      // The zero timeout takes what is there without blocking on a running driver. After its exit
      // poll still succeeds, and the read of 0 bytes ends the loop.
      if (::poll(&p, 1, 0) <= 0) return;
      char buf[4096];
      const ssize_t k = ::read(err_, buf, sizeof buf);
      if (k <= 0) return;
      errors_.append(buf, static_cast<std::size_t>(k));
    }
  }

  pid_t pid_ = -1;
  int err_ = -1;
  bool exited_ = false;
  std::string errors_;
  std::size_t scanned_ = 0;
};

// The size belongs to the pty pair, so setting it on the master is what the driver sees on the
// slave.
void set_size(int fd, int cols, int rows) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  ::ioctl(fd, TIOCSWINSZ, &ws);
}

// A terminal as a shell leaves it: line input, echo, signals, CR to LF.
void make_cooked(int fd) {
  termios t{};
  ::tcgetattr(fd, &t);
  // The raw-mode checks expect such bits to be cleared, which would prove nothing if they had been
  // off from the start.
  t.c_iflag |= ICRNL | IXON;
  t.c_oflag |= OPOST | ONLCR;
  t.c_lflag |= ICANON | ECHO | ECHOE | ISIG | IEXTEN;
  ::tcsetattr(fd, TCSANOW, &t);
}

// Returns the terminal settings as the one string stty -g prints, so two states compare with ==.
// It is empty if the pipe or the spawn fails.
std::string stty_g(const std::string& tty) {
  int p[2];
  if (::pipe(p) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, p[1], 1);
  posix_spawn_file_actions_addclose(&fa, p[0]);
  std::string a0 = "stty", a1 = "-g", a2 = "-F", a3 = tty;
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "stty", &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(p[1]);
  std::string out = rc == 0 ? vorn::testing::read_fd(p[0], 4096, 5000, 200) : "";
  ::close(p[0]);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  return out;
}

// Runs a drawing scenario; the screen as it was before the key that ends it.
struct Drawn {
  std::string report;
  // Stays -1 when draw gives up because no "ready" came.
  int status = -1;
};

// Pairs one pty with one emulator for the length of a test, so several draw calls run separate
// drivers on the same screen, one after the other.
class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(pty.master(), 0);
    set_size(pty.master(), 80, 25);
  }
  // Draws, checks through `check` while the driver waits for a key, then
  // sends `key` and lets it exit.
  template <typename F>
  Drawn draw(const std::string& scenario, F check, const std::string& key = "k") {
    Drawn d;
    Driver run({scenario}, pty.slave(), pty.slave());
    EXPECT_TRUE(run.started());
    const std::string ready = run.wait_report("ready", pty.master(), &screen);
    EXPECT_EQ(ready, "ready") << run.errors();
    // Without the report the check would look at an unfinished screen. Returning here lets the
    // Driver destructor kill the child.
    if (ready.empty()) return d;
    check();
    pty.write_master(key);
    d.report = run.wait_report("code=", pty.master(), &screen);
    d.status = run.wait_exit(pty.master(), &screen);
    EXPECT_EQ(d.status, 0) << run.errors();
    return d;
  }

  PtyPair pty;
  Screen screen;
};

TEST_F(Terminal, PutchWrapsAndScrollsInsideTheWindow) {
  draw("wrap", [&] {
    // The window is 10 columns by 3 lines and the text has 35 characters, so it needs four lines.
    // A to J scroll out, and the last line holds 35 - 30 = 5, leaving the cursor at column 10 + 5
    // = 15.
    EXPECT_EQ(screen.text(10, 5, 10), "KLMNOPQRST");
    EXPECT_EQ(screen.text(10, 6, 10), "UVWXYZ0123");
    EXPECT_EQ(screen.text(10, 7, 10), "45678     ");
    EXPECT_EQ(screen.text(0, 5, 10), std::string(10, ' '));
    EXPECT_EQ(screen.text(20, 6, 10), std::string(10, ' '));
    const VTermPos c = screen.cursor();
    EXPECT_EQ(c.row, 7);
    EXPECT_EQ(c.col, 15);
    // Yellow (intense red and green) on blue.
    EXPECT_EQ(screen.fg(12, 6), 11);
    EXPECT_EQ(screen.bg(12, 6), 4);
    EXPECT_EQ(screen.fg(18, 7), 11);  // the blank line scrolled in
    EXPECT_EQ(screen.bg(18, 7), 4);
  });
}

TEST_F(Terminal, BackspaceAtTheWindowEdges) {
  draw("backspace", [&] {
    // Column 1 of line 2: the last cell of line 1 was blanked, then '*' went there.
    EXPECT_EQ(screen.text(10, 5, 10), "ABCDEFGHI*");
    // The backspace that crossed the line edge blanked 'J', its target, and not 'K', the cell it
    // left.
    EXPECT_EQ(screen.text(10, 6, 10), "KLMNO     ");
    // Column 1 of line 1: only repositioned.
    const VTermPos c = screen.cursor();
    EXPECT_EQ(c.row, 5);
    EXPECT_EQ(c.col, 10);
  });
}

TEST_F(Terminal, ClreolAndClrscrInsideAWindow) {
  draw("fills", [&] {
    // clreol from screen column 7 of line 11 to the end of the line, white on red.
    EXPECT_EQ(screen.text(0, 10, 6), "row-10");
    EXPECT_EQ(screen.text(6, 10, 74), std::string(74, ' '));
    for (int x = 6; x < 80; ++x) {
      ASSERT_EQ(screen.bg(x, 10), 1) << x;  // red
      ASSERT_EQ(screen.fg(x, 10), 15) << x;
    }
    EXPECT_EQ(screen.bg(5, 10), 0);
    // clrscr: the window (columns 5-30, lines 3-10) blank in yellow on blue.
    for (int y = 2; y <= 9; ++y) {
      EXPECT_EQ(screen.text(4, y, 26), std::string(26, ' ')) << y;
      EXPECT_EQ(screen.bg(4, y), 4);
      EXPECT_EQ(screen.bg(29, y), 4);
      EXPECT_EQ(screen.fg(29, y), 11);
      EXPECT_EQ(screen.bg(30, y), 0);  // right of the window: black
    }
    EXPECT_EQ(screen.text(0, 2, 4), "row-");
    EXPECT_EQ(screen.text(0, 11, 6), "row-11");
    EXPECT_EQ(screen.cursor().row, 2);
    EXPECT_EQ(screen.cursor().col, 4);
  });
}

TEST_F(Terminal, InslineAndDelline) {
  draw("insline", [&] {
    EXPECT_EQ(screen.text(0, 3, 80), std::string(80, ' '));
    EXPECT_EQ(screen.bg(0, 3), 2);  // green
    EXPECT_EQ(screen.text(0, 4, 6), "row-03");
    EXPECT_EQ(screen.bg(0, 4), 0);
    EXPECT_EQ(screen.text(0, 5, 6), "row-04");
    EXPECT_EQ(screen.bg(0, 5), 2);  // from the second line below: the current attribute
    EXPECT_EQ(screen.bg(79, 24), 2);
    EXPECT_EQ(screen.text(0, 24, 6), "row-23");
    EXPECT_EQ(screen.bg(0, 2), 0);
  });
  draw("delline", [&] {
    EXPECT_EQ(screen.text(0, 3, 6), "row-04");
    EXPECT_EQ(screen.text(0, 23, 6), "row-24");
    EXPECT_EQ(screen.text(0, 24, 80), std::string(80, ' '));
    // The current attribute 0x1F would show as background 4; 0 means the lines carry the earlier
    // 0x07. Row 3 is left out of the loop.
    for (int y = 4; y < 25; ++y) EXPECT_EQ(screen.bg(3, y), 0) << y;  // the remembered attribute
    EXPECT_EQ(screen.fg(3, 5), 7);
  });
}

TEST_F(Terminal, ColoursSwapRedAndBlue) {
  draw("colours", [&] {
    // The last two entries come from the setters: textcolor(20) on 0x10 gives foreground 15, not
    // 20 & 15 = 4, hence 0x1F, and textbackground(3) turns that into 0x3F.
    const int attrs[] = {0x07, 0x01, 0x04, 0x0C, 0x1E, 0x3E, 0x70, 0x4F, 0xF0, 0x09, 0x1F, 0x3F};
    for (int i = 0; i < 12; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(screen.ch(i, 0), i == 10 ? 'T' : i == 11 ? 'B' : '#');
      EXPECT_EQ(screen.fg(i, 0), ansi_index(attrs[i] & 0x0F));
      EXPECT_EQ(screen.bg(i, 0), ansi_index(attrs[i] >> 4));
    }
    // Literal indices back up the loop, where a mistake in ansi_index could match the same mistake
    // in wincon.
    EXPECT_EQ(screen.fg(1, 0), 4);  // console blue is ANSI blue (4), not red (1)
    EXPECT_EQ(screen.fg(2, 0), 1);
    EXPECT_EQ(screen.fg(3, 0), 9);  // intense red: bright red
    EXPECT_EQ(screen.bg(8, 0), 15);
  });
}

TEST_F(Terminal, GettextClrscrPuttextGivesTheScreenBack) {
  draw("rect", [&] {
    for (int y = 0; y < 25; ++y) {
      // Rows 19 and 20 hold the second rectangle, checked below. Elsewhere background 0 shows the
      // restore worked, since the clrscr in 0x70 would have left 7.
      if (y == 19 || y == 20) continue;
      char want[8];
      std::snprintf(want, sizeof want, "row-%02d", y);
      EXPECT_EQ(screen.text(0, y, 6), want);
      EXPECT_EQ(screen.bg(0, y), 0) << y;
    }
    EXPECT_EQ(screen.text(19, 1, 6), "colour");
    // Attribute 0x3C: nibble 0xC is intense red, 1 + 8 = 9, and nibble 3 is blue and green, 4 + 2
    // = 6.
    EXPECT_EQ(screen.fg(19, 1), 9);
    EXPECT_EQ(screen.bg(19, 1), 6);
    // Character 0 ended the first row: blanks in attribute 0 (black on black).
    EXPECT_EQ(screen.text(40, 19, 3), "x  ");
    EXPECT_EQ(screen.fg(41, 19), 0);
    EXPECT_EQ(screen.bg(41, 19), 0);
    EXPECT_EQ(screen.text(40, 20, 3), "yzw");
    EXPECT_EQ(screen.bg(40, 20), 2);
  });
}

TEST_F(Terminal, CursorShapeAndVisibility) {
  draw("cursor", [&] {
    EXPECT_TRUE(screen.cursor_visible);  // 1 after 0 shows it again
    EXPECT_EQ(screen.cursor_shape, VTERM_PROP_CURSORSHAPE_BLOCK);
    EXPECT_EQ(screen.cursor().row, 4);
    EXPECT_EQ(screen.cursor().col, 4);
  });
  draw("cursor2", [&] {
    EXPECT_TRUE(screen.cursor_visible);
    EXPECT_EQ(screen.cursor_shape, VTERM_PROP_CURSORSHAPE_UNDERLINE);
  });
  // Hiding must win over the shape set just before. This check runs while the driver waits; the
  // one below runs after draw has drained its exit output.
  draw("hidden", [&] { EXPECT_FALSE(screen.cursor_visible); });
  // At exit the cursor is shown again.
  EXPECT_TRUE(screen.cursor_visible);
}

TEST_F(Terminal, CprintfShows511Characters) {
  draw("cprintf", [&] {
    int count = 0;
    for (int y = 0; y < 25; ++y)
      for (int x = 0; x < 80; ++x) count += screen.ch(x, y) == 'a';
    // The driver prints 600 characters and 511 arrive. 511 = 6 * 80 + 31 puts the cursor in row 6,
    // column 31.
    EXPECT_EQ(count, 511);
    EXPECT_EQ(screen.cursor().row, 6);
    EXPECT_EQ(screen.cursor().col, 31);
  });
}

TEST_F(Terminal, Latin1GoesOutAsUtf8AndComesBack) {
  const Drawn d = draw(
      "latin1",
      [&] {
        EXPECT_EQ(screen.ch(0, 0), 'a');
        EXPECT_EQ(screen.ch(1, 0), 0xE7u);
        EXPECT_EQ(screen.ch(2, 0), 0xE3u);
        EXPECT_EQ(screen.ch(5, 0), 0xC9u);
      },
      "\xc3\xa7");
  // The bytes C3 A7 decode to 0xE7 = 231, which getch returns as a signed char: 231 - 256 = -25.
  EXPECT_EQ(d.report.substr(0, 8), "code=-25");
}

TEST_F(Terminal, OnlyChangedCellsAreDrawn) {
  draw("wrap", [&] {
    // After the first full drawing, the fed output holds the window's
    // scroll as a redraw of 3 x 10 cells, not of the screen.
    EXPECT_LT(screen.fed.size(), 80u * 25u * 4u);
  });
}

TEST_F(Terminal, TheTerminalIsRestoredAtExit) {
  make_cooked(pty.slave());
  const std::string before = stty_g(pty.slave_path());
  ASSERT_FALSE(before.empty());
  draw("wrap", [&] {
    termios t{};
    // This process holds the slave open too, so the settings can be read while the driver runs and
    // again after it has gone.
    ASSERT_EQ(::tcgetattr(pty.slave(), &t), 0);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);  // raw while it runs
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);
  });
  EXPECT_EQ(stty_g(pty.slave_path()), before);
  // Auto-wrap was turned off while it ran and is on again.
  EXPECT_NE(screen.fed.find("\x1b[?7l"), std::string::npos);
  EXPECT_NE(screen.fed.rfind("\x1b[?7h"), std::string::npos);
  // npos is larger than any position, so this comparison means something only after the two checks
  // above.
  EXPECT_GT(screen.fed.rfind("\x1b[?7h"), screen.fed.find("\x1b[?7l"));
}

TEST_F(Terminal, AnIdleGetchDoesNotSpin) {
  Driver run({"wait"}, pty.slave(), pty.slave());
  ASSERT_EQ(run.wait_report("ready", pty.master(), &screen), "ready") << run.errors();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  pty.write_master("x");
  const std::string r = run.wait_report("code=", pty.master(), &screen);
  ASSERT_EQ(r.substr(0, 9), "code=120 ") << run.errors();
  const long cpu = std::stol(r.substr(r.find("cpu_us=") + 7));
  // 20000 microseconds is about 2 percent of the second spent waiting; a busy loop would use
  // nearly all of it.
  EXPECT_LT(cpu, 20000) << r;
  EXPECT_EQ(run.wait_exit(pty.master(), &screen), 0);
}

TEST_F(Terminal, WithoutATerminalNothingIsWritten) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  make_cooked(pty.slave());
  const std::string before = stty_g(pty.slave_path());
  {
    Driver run({"notty"}, pty.slave(), out[1]);  // standard input is still a terminal
    ::close(out[1]);
    // With no master to drain, wait_exit just sleeps between its checks.
    EXPECT_EQ(run.wait_exit(-1, nullptr), 0) << run.errors();
    EXPECT_NE(run.errors().find("init=0 putch=-1 kbhit=0"), std::string::npos) << run.errors();
  }
  EXPECT_EQ(vorn::testing::read_fd(out[0], 4096, 200), "");
  ::close(out[0]);
  EXPECT_EQ(pty.read_master(4096, 100), "");
  // Standard input is a terminal here, yet its settings must stay as they were because the output
  // is not one.
  EXPECT_EQ(stty_g(pty.slave_path()), before);
}

// ---------------------------------------------------------------------------
// The key decoder, on the pty in this process.

struct Seq {
  const char* bytes;
  // 0 leaves the virtual key uncompared, as for the bytes C3 A7.
  uint16_t vk;
  uint8_t ch;
  uint32_t mods;  // Shift, Alt, Ctrl bits only
};

// Alt and Ctrl are expected as the left-hand keys, since a terminal sequence does not say which
// side was pressed.
constexpr uint32_t S = con::kShift, A = con::kLeftAlt, C = con::kLeftCtrl;

TEST(KeyDecoder, TerminalSequences) {
  // The modifier number is 1 plus Shift 1, Alt 2 and Ctrl 4: 6 is Shift and Ctrl, 8 is the three
  // together. The literals before 'a' and 'A' are split because these are hex digits and would be
  // read into the \x escape.
  const Seq table[] = {
      {"\x1b[A", 38, 0, 0},
      {"\x1b[B", 40, 0, 0},
      {"\x1b[C", 39, 0, 0},
      {"\x1b[D", 37, 0, 0},
      {"\x1b[H", 36, 0, 0},
      {"\x1b[F", 35, 0, 0},
      {"\x1bOA", 38, 0, 0},
      {"\x1bOH", 36, 0, 0},
      {"\x1bOF", 35, 0, 0},
      {"\x1b[1~", 36, 0, 0},
      {"\x1b[2~", 45, 0, 0},
      {"\x1b[3~", 46, 0, 0},
      {"\x1b[4~", 35, 0, 0},
      {"\x1b[5~", 33, 0, 0},
      {"\x1b[6~", 34, 0, 0},
      {"\x1bOP", 112, 0, 0},
      {"\x1bOQ", 113, 0, 0},
      {"\x1bOR", 114, 0, 0},
      {"\x1bOS", 115, 0, 0},
      {"\x1b[11~", 112, 0, 0},
      {"\x1b[15~", 116, 0, 0},
      {"\x1b[17~", 117, 0, 0},
      {"\x1b[21~", 121, 0, 0},
      {"\x1b[23~", 122, 0, 0},
      {"\x1b[24~", 123, 0, 0},
      {"\x1b[[A", 112, 0, 0},
      {"\x1b[[E", 116, 0, 0},
      {"\x1b[1;2P", 112, 0, S},
      {"\x1b[23;2~", 122, 0, S},
      {"\x1b[24;3~", 123, 0, A},
      {"\x1b[1;5D", 37, 0, C},
      {"\x1b[1;3A", 38, 0, A},
      {"\x1b[2;5~", 45, 0, C},
      {"\x1b[1;8C", 39, 0, S | A | C},
      {"\x1b[1;6H", 36, 0, S | C},
      {"\x1b[27;5;53~", '5', 0, C},
      {"\x1b[53;5u", '5', 0, C},
      {"\x1b[27;5;97~", 'A', 1, C},
      {"\x1b"
       "a",
       'A', 'a', A},
      {"\x1b"
       "A",
       'A', 'A', A | S},
      {"\x1b\x1b", 27, 27, A},
      {"\x1b\x1b[A", 38, 0, A},
      {"\x1b", 27, 27, 0},
      {"\x7f", 8, 8, 0},
      {"\x08", 8, 8, 0},
      {"\r", 13, 13, 0},
      {"\t", 9, 9, 0},
      {"\x1b[Z", 9, 9, S},
      {"\x03", 'C', 3, C},
      {"x", 'X', 'x', 0},
      {"\xc3\xa7", 0, 0xE7, 0},
      {"\x1bOM", 13, 13, 0},
  };
  for (const Seq& s : table) {
    SCOPED_TRACE(testing::PrintToString(std::string(s.bytes)));
    const auto ev = vorn::plat::testing::decode_keys(s.bytes, true);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_TRUE(ev[0].down);
    EXPECT_FALSE(ev[1].down);  // every key-down is followed by its key-up
    if (s.vk) {
      EXPECT_EQ(ev[0].vk, s.vk);
    }
    EXPECT_EQ(ev[0].ch, s.ch);
    // Masked to the three bits, as control may carry others that the table does not describe.
    EXPECT_EQ(ev[0].control & (S | A | C), s.mods);
  }
}

TEST(KeyDecoder, WhatIsNotAKey) {
  // Beyond Latin-1, mouse and focus reports, private replies: nothing.
  for (const char* b :
       {"\xe2\x82\xac", "\x1b[<0;10;5M", "\x1b[I", "\x1b[?1;2c", "\x1b[99~", "\x80"})
    EXPECT_TRUE(vorn::plat::testing::decode_keys(b, true).empty())
        << testing::PrintToString(std::string(b));
  // Without UTF-8 the bytes are Latin-1 themselves.
  const auto ev = vorn::plat::testing::decode_keys("\xe7", false);
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].ch, 0xE7);
  // An unfinished sequence waits for more unless the line went quiet.
  EXPECT_TRUE(vorn::plat::testing::decode_keys("\x1b[1;5", true, false).empty());
  EXPECT_TRUE(vorn::plat::testing::decode_keys("\x1b", true, false).empty());
  // The last argument says the line went quiet. ESC and '[' then count as one key, Alt with '[',
  // not as Escape followed by a bracket.
  const auto quiet = vorn::plat::testing::decode_keys("\x1b[", true, true);
  ASSERT_EQ(quiet.size(), 2u);
  EXPECT_EQ(quiet[0].ch, '[');
  EXPECT_EQ(quiet[0].control & A, A);
}

class PtyKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(pty.master(), 0);
    set_size(pty.master(), 80, 25);
    ASSERT_EQ(WINCON_initconio(), 1);
  }
  PtyPair pty;
  // Declared after pty, whose slave its initializer needs, and so destroyed before it. It exists
  // by the time SetUp calls initconio.
  vorn::plat::testing::TerminalConsole term{pty.slave(), pty.slave()};
};

TEST_F(PtyKeys, LoneEscapeCountsAfterTheQuietTime) {
  pty.write_master("\x1b");
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(WINCON_getch(), 27);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  // ESC may open a sequence, so getch has to hold it back for a while; an immediate 27 would break
  // sequences that arrive in pieces.
  EXPECT_GE(ms.count(), 20);
  EXPECT_LT(ms.count(), 1000);
}

TEST_F(PtyKeys, ASequenceSplitAcrossWritesIsOneKey) {
  // The two halves must arrive within the lone-ESC quiet time; on a loaded
  // machine the writer may be late, and then the try does not count.
  bool judged = false;
  for (int attempt = 0; attempt < 5 && !judged; ++attempt) {
    std::chrono::steady_clock::duration gap{};
    std::thread slow([&] {
      const auto t0 = std::chrono::steady_clock::now();
      pty.write_master("\x1b[");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      pty.write_master("23;2~");
      gap = std::chrono::steady_clock::now() - t0;
    });
    const int key = WINCON_getch();
    slow.join();
    // gap spans both writes, and 15 ms lies under the 20 ms a lone ESC must wait, so a counted try
    // had its second half in time. It is read after join, when the writer is done with it.
    if (gap < std::chrono::milliseconds(15)) {
      EXPECT_EQ(key, 180);  // Shift+F11
      judged = true;
    }
    while (WINCON_kbhit()) WINCON_getch();
  }
  if (!judged) GTEST_SKIP() << "the writer never kept within the quiet time";
  // Three keys in one write: Ctrl+Left, Alt+A and Alt+F12. getch must take one and leave the
  // others for the next calls.
  pty.write_master(
      "\x1b[1;5D\x1b"
      "a\x1b[24;3~");
  EXPECT_EQ(WINCON_getch(), 243);
  EXPECT_EQ(WINCON_kbhit(), 1);
  EXPECT_EQ(WINCON_getch(), 158);
  EXPECT_EQ(WINCON_getch(), 179);
  EXPECT_EQ(WINCON_kbhit(), 0);
}

TEST(Unload, UnloadingTheLibraryRestoresTheTerminal) {
  PtyPair pty;
  ASSERT_GE(pty.master(), 0);
  make_cooked(pty.slave());
  termios before{};
  ASSERT_EQ(::tcgetattr(pty.slave(), &before), 0);
  // Has to exist before initconio runs, so that the loaded library finds this pty as its terminal.
  vorn::plat::testing::TerminalConsole term(pty.slave(), pty.slave());
  std::string err;
  vorn::plat::dl::Handle h = vorn::plat::dl::open("wincon_w", &err);
  ASSERT_NE(h, nullptr) << err;
  auto init = reinterpret_cast<int32_t (*)()>(vorn::plat::dl::symbol(h, "initconio"));
  ASSERT_NE(init, nullptr);
  ASSERT_EQ(init(), 1);
  termios raw{};
  ::tcgetattr(pty.slave(), &raw);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
  // No restore was asked for, so it must come from the unload itself; the process runs on, and a
  // restore at its exit would be too late for the checks below.
  ASSERT_EQ(vorn::plat::dl::close(h), 0);
  termios after{};
  ::tcgetattr(pty.slave(), &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(pty.read_master(4096, 200).find("\x1b[?7h") != std::string::npos, true);
}

TEST(HangUp, WaitingOnAHungUpTerminalPausesInsteadOfSpinning) {
  // A bare pty instead of PtyPair, because the test closes the master midway.
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  {
    vorn::plat::testing::TerminalConsole term(slave, slave);
    ASSERT_EQ(WINCON_initconio(), 1);
    ::close(master);
    rusage r0{}, r1{};
    ::getrusage(RUSAGE_THREAD, &r0);
    const auto t0 = std::chrono::steady_clock::now();
    // poll on a hung-up slave returns at once, so a loop around it would use a full core. 30 calls
    // in at least 250 ms mean an average pause of over 8 ms.
    for (int i = 0; i < 30; ++i) EXPECT_FALSE(con::wait_input(-1));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - t0);
    ::getrusage(RUSAGE_THREAD, &r1);
    // User plus system time in microseconds, of this thread alone because of RUSAGE_THREAD.
    const long cpu_us = (r1.ru_utime.tv_sec - r0.ru_utime.tv_sec) * 1000000L +
                        (r1.ru_utime.tv_usec - r0.ru_utime.tv_usec) +
                        (r1.ru_stime.tv_sec - r0.ru_stime.tv_sec) * 1000000L +
                        (r1.ru_stime.tv_usec - r0.ru_stime.tv_usec);
    EXPECT_GE(ms.count(), 250);
    EXPECT_LT(cpu_us, 100000);
    EXPECT_EQ(WINCON_kbhit(), 0);
  }
  ::close(slave);
}

}  // namespace
