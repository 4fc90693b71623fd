// wincon over the memory console: output, fills, colours, rectangles, keys.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "vorn/plat/console.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/dl.hpp"
#include "vorn/wincon.h"

namespace con = vorn::plat::con;
using vorn::plat::testing::MemoryConsole;

namespace {

// Each test gets a fresh 80 x 25 memory console, built as a member before SetUp runs
// WINCON_initconio on it. Tests call the library and then read mc back: cells, attributes, queued
// events, the cursor shape and the bell count. Two coordinate systems meet here. WINCON_gotoxy
// counts from 1 inside the current window, and WINCON_gettext and WINCON_puttext count from 1 on
// the whole buffer, while mc.cell counts from 0 on the whole buffer. Window column 1 of a window
// starting at column 11 is therefore cell x = 10.
class Wincon : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(WINCON_initconio(), 1); }
  MemoryConsole mc{80, 25, 0x07};

  // Reads n cells of one screen row in 0-based buffer coordinates, whatever window is set.
  // Attributes are left out, so tests check those through mc.cell.
  std::string text(int x0, int y, int n) const {
    std::string s;
    for (int x = x0; x < x0 + n; ++x) s += static_cast<char>(mc.cell(x, y).ch);
    return s;
  }
  void fill_rows(int rows) {  // "row-NN" on each screen row, attribute 7
    // The window goes back to the full screen first, so that line y + 1 in gotoxy is screen row y.
    WINCON_window(1, 1, 80, 25);
    for (int y = 0; y < rows; ++y) {
      WINCON_gotoxy(1, y + 1);
      char line[16];
      std::snprintf(line, sizeof line, "row-%02d", y);
      // The text takes columns 0 to 5 and stays far from the right edge, so even row 24 is written
      // without scrolling the screen.
      WINCON_cputs(line);
    }
  }
};

TEST_F(Wincon, InitialisationSetsRawModesAndRemembersTheWindow) {
  uint32_t in = 0, out = 0;
  ASSERT_TRUE(con::get_mode(con::Stream::kInput, &in));
  ASSERT_TRUE(con::get_mode(con::Stream::kOutput, &out));
  EXPECT_EQ(in & 7u, 0u);
  EXPECT_EQ(out & con::kWrapAtEol, 0u);
  EXPECT_EQ(WINCON_doneconio(), 0);
  EXPECT_EQ(in & 7u, 0u);  // doneconio changes nothing
  WINCON_gotoxy(80, 25);
  EXPECT_EQ(WINCON_wherex(), 80);
  EXPECT_EQ(WINCON_wherey(), 25);
  EXPECT_EQ(WINCON_gotoxy(81, 1), 0);  // outside the buffer: the console refuses
}

TEST_F(Wincon, PutchWrapsAtTheRightEdgeAndScrollsTheWindow) {
  WINCON_window(11, 6, 20, 8);  // 10 x 3
  WINCON_clrscr();
  // The 30 characters match the 10 x 3 cells exactly: A-J, K-T and U-3 fill the three lines, and
  // the scroll comes with the last character, not with a 31st.
  const std::string s = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
  for (char c : s) EXPECT_EQ(WINCON_putch(c), 1);
  // The 30th character filled the last cell: the window moved up one line.
  EXPECT_EQ(WINCON_wherex(), 1);
  EXPECT_EQ(WINCON_wherey(), 3);
  // After the scroll the old second line, K-T, stands on the window's first line, and A-J is gone.
  EXPECT_EQ(text(10, 5, 10), "KLMNOPQRST");
  EXPECT_EQ(text(10, 6, 10), "UVWXYZ0123");
  EXPECT_EQ(text(10, 7, 10), std::string(10, ' '));
  EXPECT_EQ(text(0, 5, 10), std::string(10, ' '));  // outside the window: untouched
  // Cell 20 is the first one right of the window. A character that failed to wrap would land
  // there.
  EXPECT_EQ(mc.cell(20, 5).ch, ' ');
  // The cursor was left at column 1 of the freed last line, so the next text starts there and ends
  // with the cursor in column 3.
  WINCON_cputs("45");
  EXPECT_EQ(text(10, 7, 3), "45 ");
  EXPECT_EQ(WINCON_wherex(), 3);
}

TEST_F(Wincon, BackspaceLineFeedAndCarriageReturn) {
  WINCON_window(11, 6, 20, 8);
  WINCON_gotoxy(1, 1);
  WINCON_cputs("ABCDEFGHIJKLM");
  // Column 1 of a lower line: to the last column above, which is blanked.
  WINCON_gotoxy(1, 2);
  // Backspace, line feed and carriage return answer 0, while a printed character answers 1.
  // _WINCON_cprintf adds these results up.
  EXPECT_EQ(WINCON_putch(8), 0);
  EXPECT_EQ(WINCON_wherex(), 10);
  EXPECT_EQ(WINCON_wherey(), 1);
  EXPECT_EQ(text(10, 5, 10), "ABCDEFGHI ");
  // Inside a line: one left and blanked.
  WINCON_gotoxy(3, 2);
  EXPECT_EQ(WINCON_putch(8), 0);
  EXPECT_EQ(WINCON_wherex(), 2);
  // The backspace from column 3 blanked column 2, so the L between K and M is gone and M has not
  // moved.
  EXPECT_EQ(text(10, 6, 3), "K M");
  // Column 1 of line 1: only repositions.
  WINCON_gotoxy(1, 1);
  EXPECT_EQ(WINCON_putch(8), 0);
  EXPECT_EQ(WINCON_wherex(), 1);
  EXPECT_EQ(WINCON_wherey(), 1);
  EXPECT_EQ(mc.cell(10, 5).ch, 'A');
  // Line feed keeps the column; carriage return goes to column 1.
  WINCON_gotoxy(4, 1);
  EXPECT_EQ(WINCON_putch(10), 0);
  EXPECT_EQ(WINCON_wherex(), 4);
  EXPECT_EQ(WINCON_wherey(), 2);
  EXPECT_EQ(WINCON_putch(13), 0);
  EXPECT_EQ(WINCON_wherex(), 1);
  // Line feed on the last line scrolls.
  WINCON_gotoxy(1, 3);
  WINCON_putch(10);
  EXPECT_EQ(WINCON_wherey(), 3);
  // The scroll carried the second line, already edited to "K M", up to the first.
  EXPECT_EQ(text(10, 5, 3), "K M");
  // A bell makes no cell but the column still advances.
  EXPECT_EQ(WINCON_putch(7), 1);
  EXPECT_EQ(mc.bells(), 1);
}

TEST_F(Wincon, ClrscrAndClreolFillInTheCurrentAttribute) {
  fill_rows(25);
  WINCON_window(5, 3, 30, 10);
  WINCON_textattr(0x4F);
  WINCON_gotoxy(3, 2);  // screen column 6, line 3 (0-based)
  EXPECT_NE(WINCON_clreol(), 0);
  for (int x = 0; x < 80; ++x) {
    SCOPED_TRACE(x);
    // The window ends at column 30, but the clearing runs on to column 80. It starts at window
    // column 3, which is 5 + 3 - 1 = 7 on the screen, or cell x = 6.
    EXPECT_EQ(mc.cell(x, 3).attr, x >= 6 ? 0x4F : 0x07);  // to the end of the buffer line
    if (x >= 6) {
      EXPECT_EQ(mc.cell(x, 3).ch, ' ');
    }
  }
  // The row label fills cells 0 to 5, right up to the cleared part, so clearing one cell too many
  // would cut its last digit.
  EXPECT_EQ(text(0, 3, 6), "row-03");
  EXPECT_EQ(WINCON_wherex(), 3);  // the cursor stays
  WINCON_textattr(0x1E);
  EXPECT_NE(WINCON_clrscr(), 0);
  EXPECT_EQ(WINCON_wherex(), 1);
  EXPECT_EQ(WINCON_wherey(), 1);
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 80; ++x) {
      // Window 5,3 to 30,10 is x 4 to 29 and y 2 to 9 in 0-based cells. Unlike clreol, clrscr is
      // checked against the window's own edges.
      const bool in = x >= 4 && x <= 29 && y >= 2 && y <= 9;
      if (in) {
        // A fatal assertion stops at the first wrong cell, where a plain expectation could report
        // hundreds.
        ASSERT_EQ(mc.cell(x, y).ch, ' ') << x << "," << y;
        ASSERT_EQ(mc.cell(x, y).attr, 0x1E) << x << "," << y;
      }
    }
  EXPECT_EQ(text(0, 2, 4), "row-");     // left of the window
  EXPECT_EQ(text(0, 10, 6), "row-10");  // below it
}

TEST_F(Wincon, InslineMovesTheRestDownAndRecoloursFromTheSecondLineBelow) {
  fill_rows(25);
  WINCON_window(5, 3, 30, 10);
  WINCON_textattr(0x2F);
  WINCON_gotoxy(1, 2);  // screen line 3
  EXPECT_NE(WINCON_insline(), 0);
  // The inserted line is blank over the full 80 columns, so insline works on whole buffer lines
  // and not just on the window's 26 columns.
  EXPECT_EQ(text(0, 3, 80), std::string(80, ' '));
  EXPECT_EQ(mc.cell(0, 3).attr, 0x2F);
  EXPECT_EQ(mc.cell(79, 3).attr, 0x2F);
  EXPECT_EQ(text(0, 4, 6), "row-03");
  EXPECT_EQ(mc.cell(0, 4).attr, 0x07);  // the line below keeps its attribute
  EXPECT_EQ(text(0, 5, 6), "row-04");
  EXPECT_EQ(text(0, 24, 6), "row-23");  // the bottom line was lost
  for (int y = 5; y < 25; ++y) EXPECT_EQ(mc.cell(40, y).attr, 0x2F) << y;
  EXPECT_EQ(text(0, 2, 6), "row-02");
  EXPECT_EQ(mc.cell(0, 2).attr, 0x07);
}

TEST_F(Wincon, DellineMovesTheRestUpAndGivesTheRememberedAttributeBelow) {
  fill_rows(25);
  WINCON_window(5, 3, 30, 10);
  WINCON_textattr(0x1F);
  WINCON_gotoxy(1, 2);  // screen line 3
  EXPECT_NE(WINCON_delline(), 0);
  EXPECT_EQ(text(0, 3, 6), "row-04");
  EXPECT_EQ(text(0, 23, 6), "row-24");
  EXPECT_EQ(text(0, 24, 80), std::string(80, ' '));  // the freed bottom line
  // The lines below the cursor carry 0x07, the attribute the console started with, and not the
  // current 0x1F. The moved rows had 0x07 already, so it is the freed bottom line that tells the
  // two apart.
  for (int y = 4; y < 25; ++y) EXPECT_EQ(mc.cell(10, y).attr, 0x07) << y;
  EXPECT_EQ(text(0, 2, 6), "row-02");
}

TEST_F(Wincon, ColoursAndVideoBits) {
  // One row per call: the attribute before is set through textattr, then call(arg) must turn it
  // into the attribute after.
  struct Case {
    const char* what;
    int (*call)(int32_t);
    int arg;
    uint16_t before, after;
  };
  // The foreground is the low four bits and the background the high four, and each call keeps the
  // other half. Numbers out of range become 15: colour 20 or -1 turns 0x17 into 0x1F, and
  // background 99 turns 0x1E into 0xFE.
  const Case cases[] = {
      {"textcolor 20", WINCON_textcolor, 20, 0x17, 0x1F},
      {"textcolor -1", WINCON_textcolor, -1, 0x17, 0x1F},
      {"textcolor 14", WINCON_textcolor, 14, 0x17, 0x1E},
      {"textcolor 0", WINCON_textcolor, 0, 0x47, 0x40},
      {"textbackground 3", WINCON_textbackground, 3, 0x1E, 0x3E},
      {"textbackground 15", WINCON_textbackground, 15, 0x1E, 0xFE},
      {"textbackground 99", WINCON_textbackground, 99, 0x1E, 0xFE},
      {"textattr", WINCON_textattr, 0x5A, 0x07, 0x5A},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WINCON_textattr(c.before);
    EXPECT_NE(c.call(c.arg), 0);
    con::Info i;
    ASSERT_TRUE(con::info(&i));
    EXPECT_EQ(i.attr, c.after);
  }
  con::Info i;
  WINCON_textattr(0x12);
  // highvideo sets bit 0x08 of the foreground, 0x12 to 0x1A, and lowvideo clears it again.
  // normvideo drops both colours and goes back to the starting 0x07.
  WINCON_highvideo();
  con::info(&i);
  EXPECT_EQ(i.attr, 0x1A);
  WINCON_lowvideo();
  con::info(&i);
  EXPECT_EQ(i.attr, 0x12);
  WINCON_normvideo();
  con::info(&i);
  EXPECT_EQ(i.attr, 0x07);
  WINCON_textattr(0x3C);
  // The cursor is still in the top left corner, so the new attribute can be read from cell 0,0.
  WINCON_putch('Z');
  EXPECT_EQ(mc.cell(0, 0).attr, 0x3C);
}

TEST_F(Wincon, GettextinfoFillsElevenBytes) {
  static_assert(sizeof(WINCON_text_info) == 11);
  WINCON_textattr(0x1E);
  WINCON_window(5, 3, 30, 10);
  WINCON_gotoxy(4, 2);
  // One byte more than the record, so that a write past its end shows up in rec[11].
  unsigned char rec[12];
  std::memset(rec, 0xAA, sizeof rec);
  EXPECT_NE(WINCON_gettextinfo(reinterpret_cast<WINCON_text_info*>(rec)), 0);
  const unsigned char want[11] = {1, 1, 80, 25, 0x1E, 0x07, 3, 25, 80, 8, 4};
  EXPECT_EQ(std::memcmp(rec, want, 11), 0);
  EXPECT_EQ(rec[11], 0xAA);
}

TEST_F(Wincon, GettextClrscrPuttextGivesTheScreenBack) {
  fill_rows(25);
  WINCON_textattr(0x3C);
  WINCON_gotoxy(20, 2);
  WINCON_cputs("colour");
  // Two bytes per cell, character then attribute, plus one for the closing NUL: 80 * 25 * 2 + 1 =
  // 4001.
  std::vector<unsigned char> saved(80 * 25 * 2 + 1, 0xAA);
  ASSERT_EQ(WINCON_gettext(1, 1, 80, 25, saved.data()), 1);
  EXPECT_EQ(saved[80 * 25 * 2], 0);  // the NUL after the last cell
  EXPECT_EQ(saved[0], 'r');
  EXPECT_EQ(saved[1], 0x07);
  EXPECT_EQ(saved[(80 + 19) * 2], 'c');
  EXPECT_EQ(saved[(80 + 19) * 2 + 1], 0x3C);
  // This copy comes straight from the console and not from gettext, so an error made alike in
  // gettext and puttext cannot hide.
  std::vector<con::Cell> before;
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 80; ++x) before.push_back(mc.cell(x, y));
  // Clearing with a different attribute means that puttext has to bring back colours as well as
  // characters.
  WINCON_textattr(0x70);
  WINCON_clrscr();
  EXPECT_EQ(mc.cell(0, 0).ch, ' ');
  ASSERT_EQ(WINCON_puttext(1, 1, 80, 25, saved.data()), 1);
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 80; ++x) {
      ASSERT_EQ(mc.cell(x, y).ch, before[y * 80 + x].ch) << x << "," << y;
      ASSERT_EQ(mc.cell(x, y).attr, before[y * 80 + x].attr) << x << "," << y;
    }
}

TEST_F(Wincon, GettextOfAnInnerRectangleAndPuttextElsewhere) {
  fill_rows(25);
  unsigned char buf[3 * 2 * 2 + 1];
  std::memset(buf, 0xAA, sizeof buf);
  ASSERT_EQ(WINCON_gettext(2, 3, 4, 4, buf), 1);  // "ow-" of rows 2 and 3
  const unsigned char want[] = {'o', 7, 'w', 7, '-', 7, 'o', 7, 'w', 7, '-', 7, 0};
  EXPECT_EQ(std::memcmp(buf, want, sizeof want), 0);
  // The target is also 3 x 2. The buffer holds no dimensions, so the rectangle given here decides
  // where a new row begins.
  ASSERT_EQ(WINCON_puttext(41, 1, 43, 2, buf), 1);
  EXPECT_EQ(text(40, 0, 3), "ow-");
  EXPECT_EQ(text(40, 1, 3), "ow-");
}

TEST_F(Wincon, PuttextCharacterZeroEndsTheRow) {
  fill_rows(25);
  // Row 1: 'a', then 0 ends it; row 2 continues with the next pairs.
  const unsigned char src[] = {'a', 0x1E, 0, 0x55, 'b', 0x2F, 'c', 0x2F, 'd', 0x2F, 0xFF, 0xFF};
  ASSERT_EQ(WINCON_puttext(11, 1, 13, 2, src), 1);
  EXPECT_EQ(mc.cell(10, 0).ch, 'a');
  EXPECT_EQ(mc.cell(10, 0).attr, 0x1E);
  // The rest of the row gets character 0 with attribute 0. The 0x55 paired with the ending zero is
  // read but not used, and the next row goes on with the pair after it, 'b'.
  for (int x = 11; x <= 12; ++x) {
    EXPECT_EQ(mc.cell(x, 0).ch, 0);
    EXPECT_EQ(mc.cell(x, 0).attr, 0);
  }
  EXPECT_EQ(text(10, 1, 3), "bcd");
  EXPECT_EQ(mc.cell(12, 1).attr, 0x2F);
}

TEST_F(Wincon, RectanglesBeyondTheWorkAreaOrInvertedAnswerZero) {
  // A 100 x 30 buffer, so only the 80 x 25 limit refuses the first two.
  MemoryConsole big(100, 30);
  // The new console stands in front of mc, so the library is initialised again to work with the
  // 100 x 30 size.
  ASSERT_EQ(WINCON_initconio(), 1);
  struct Case {
    int l, t, r, b;
  };
  const Case bad[] = {{1, 1, 81, 25}, {1, 1, 80, 26}, {10, 5, 9, 6},   {10, 5, 12, 4},
                      {0, 1, 5, 5},   {1, 0, 5, 5},   {95, 1, 101, 5}, {1, 28, 5, 31}};
  // Big enough for the 81 x 25 and 80 x 26 rectangles too, so if one were accepted by mistake the
  // test would fail without overrunning the buffer.
  std::vector<unsigned char> buf(81 * 26 * 2 + 1, 0xAA);
  for (const Case& c : bad) {
    SCOPED_TRACE(std::to_string(c.l) + "," + std::to_string(c.t) + "," + std::to_string(c.r) + "," +
                 std::to_string(c.b));
    EXPECT_EQ(WINCON_gettext(c.l, c.t, c.r, c.b, buf.data()), 0);
    // A refused gettext must not write anything, not even the NUL.
    for (unsigned char b : buf) ASSERT_EQ(b, 0xAA);
    EXPECT_EQ(WINCON_puttext(c.l, c.t, c.r, c.b, buf.data()), 0);
    EXPECT_EQ(big.cell(0, 0).ch, ' ');
    EXPECT_EQ(big.cell(99, 29).ch, ' ');
  }
  // The largest allowed rectangle, at the far corner of the buffer.
  ASSERT_EQ(WINCON_gettext(21, 6, 100, 30, buf.data()), 1);
  EXPECT_EQ(buf[80 * 25 * 2], 0);
  EXPECT_EQ(buf[80 * 25 * 2 + 1], 0xAA);
}

TEST_F(Wincon, SetcursortypeShowsHidesAndSizes) {
  EXPECT_EQ(WINCON_setcursortype(2), 1);
  EXPECT_EQ(mc.cursor_info().size, 15u);
  EXPECT_EQ(WINCON_setcursortype(0), 1);
  EXPECT_FALSE(mc.cursor_info().visible);
  EXPECT_EQ(mc.cursor_info().size, 15u);  // hiding keeps the size
  EXPECT_EQ(WINCON_setcursortype(1), 1);
  EXPECT_TRUE(mc.cursor_info().visible);
  EXPECT_EQ(mc.cursor_info().size, 100u);
  // An unknown type is refused and leaves the cursor as type 1 made it: visible, size 100.
  EXPECT_EQ(WINCON_setcursortype(7), 0);
  EXPECT_EQ(WINCON_setcursortype(-1), 0);
  EXPECT_TRUE(mc.cursor_info().visible);
  EXPECT_EQ(mc.cursor_info().size, 100u);
}

TEST_F(Wincon, CprintfCutsAt511AndFormatsUnderTheCLocale) {
  const std::string long_text(600, 'a');
  EXPECT_EQ(_cprintf("%s", long_text.c_str()), 511);
  int count = 0;
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 80; ++x) count += mc.cell(x, y).ch == 'a';
  EXPECT_EQ(count, 511);
  EXPECT_EQ(WINCON_wherex(), 512 - 6 * 80);
  EXPECT_EQ(WINCON_wherey(), 7);
  WINCON_gotoxy(1, 10);
  // _WINCON_cprintf sums the putch results: the line feed and return count 0.
  EXPECT_EQ(_WINCON_cprintf("%d|%s\r\n", 42, "xy"), 5);
  EXPECT_EQ(text(0, 9, 5), "42|xy");
  EXPECT_EQ(WINCON_wherey(), 11);
  // The result is null where this locale is not installed. The number is then formatted without a
  // locale change, and there is nothing to set back afterwards.
  const char* had = std::setlocale(LC_NUMERIC, "pt_BR.UTF-8");
  // Brazilian Portuguese writes a decimal comma, so "1.50" shows that the formatting does not
  // follow the program's locale.
  EXPECT_EQ(_cprintf("%.2f", 1.5), 4);
  EXPECT_EQ(text(0, 10, 4), "1.50");
  if (had) std::setlocale(LC_NUMERIC, "C");
}

// ---------------------------------------------------------------------------
// Keys.

struct KeyCase {
  uint16_t vk;
  // The codes getch should return with no modifier, Shift, Alt and Ctrl. Key 112 (F1) gives 187,
  // 212, 232 and 222.
  int plain, shift, alt, ctrl;
};

TEST_F(Wincon, KeyTableEveryKeyAndModifier) {
  const KeyCase table[] = {
      {45, 210, 210, 130, 248},  {46, 211, 211, 131, 249},  {36, 199, 199, 133, 247},
      {35, 207, 207, 134, 245},  {33, 201, 201, 135, 132},  {34, 209, 209, 136, 246},
      {38, 200, 200, 137, 250},  {40, 208, 208, 138, 251},  {39, 205, 205, 139, 244},
      {37, 203, 203, 140, 243},  {144, 185, 185, 185, 185}, {112, 187, 212, 232, 222},
      {113, 188, 213, 233, 223}, {114, 189, 214, 234, 224}, {115, 190, 215, 235, 225},
      {116, 191, 216, 236, 226}, {117, 192, 217, 237, 227}, {118, 193, 218, 238, 228},
      {119, 194, 219, 239, 229}, {120, 195, 220, 240, 230}, {121, 196, 221, 241, 231},
      {122, 197, 180, 242, 182}, {123, 198, 181, 179, 183},
  };
  for (const KeyCase& k : table) {
    SCOPED_TRACE(k.vk);
    // key() queues a press and a release. getch takes the press, and the release left behind is
    // skipped by the next getch, so the loop needs no clean-up. Character 0 means that the code
    // must come from the key number.
    mc.key(k.vk, 0);
    EXPECT_EQ(WINCON_getch(), k.plain);
    mc.key(k.vk, 0, con::kShift);
    EXPECT_EQ(WINCON_getch(), k.shift);
    mc.key(k.vk, 0, con::kLeftAlt);
    EXPECT_EQ(WINCON_getch(), k.alt);
    mc.key(k.vk, 0, con::kRightCtrl);
    EXPECT_EQ(WINCON_getch(), k.ctrl);
    // Shift comes first, then Alt, then Ctrl.
    mc.key(k.vk, 0, con::kShift | con::kLeftAlt | con::kLeftCtrl);
    EXPECT_EQ(WINCON_getch(), k.shift);
    mc.key(k.vk, 0, con::kRightAlt | con::kLeftCtrl);
    EXPECT_EQ(WINCON_getch(), k.alt);
  }
}

TEST_F(Wincon, AltLettersCtrlDigitsEscapeAndCharacters) {
  // Indexed by letter, a to z. The codes follow no alphabetical order, so they have to be listed.
  const int alt[26] = {158, 176, 174, 160, 146, 161, 162, 163, 151, 164, 165, 166, 178,
                       177, 152, 153, 144, 147, 159, 148, 150, 175, 145, 173, 149, 172};
  for (int i = 0; i < 26; ++i) {
    mc.key(static_cast<uint16_t>('A' + i), static_cast<uint8_t>('a' + i), con::kLeftAlt);
    EXPECT_EQ(WINCON_getch(), alt[i]) << char('a' + i);
    // The upper-case letter with Shift and the right Alt key gives the same code as the lower-case
    // one with the left.
    mc.key(static_cast<uint16_t>('A' + i), static_cast<uint8_t>('A' + i),
           con::kRightAlt | con::kShift);
    EXPECT_EQ(WINCON_getch(), alt[i]) << char('A' + i);
  }
  for (int d = 0; d <= 9; ++d) {
    // Ctrl with a digit brings no character, yet getch answers the digit itself.
    mc.key(static_cast<uint16_t>('0' + d), 0, con::kLeftCtrl);
    EXPECT_EQ(WINCON_getch(), '0' + d);
  }
  // A character, when there is one, decides the code: key 'M' with character 13 gives 13.
  // Characters from 0x80 up come back negative, as a signed byte: 0xE7 is 231 - 256 = -25.
  const struct {
    uint16_t vk;
    uint8_t ch;
    uint32_t control;
    int code;
  } cases[] = {
      {27, 27, 0, 27},
      {27, 27, con::kLeftAlt, 27},
      {27, 27, con::kShift | con::kLeftCtrl, 27},
      {27, 0, con::kLeftAlt, 27},
      {'M', 13, 0, 13},
      {8, 8, 0, 8},
      {13, 13, 0, 13},
      {0, 0xE7, 0, -25},
      {0, 0xFF, 0, -1},
      {'A', 'a', 0, 'a'},
      {'A', 0x01, con::kLeftCtrl, 1},
      {'A', 0, 0, 0},  // no character, no entry
      {144, 0, con::kShift | con::kLeftAlt | con::kLeftCtrl | con::kNumLock, 185},
  };
  for (const auto& c : cases) {
    mc.key(c.vk, c.ch, c.control);
    EXPECT_EQ(WINCON_getch(), c.code) << c.vk << "/" << int(c.ch);
  }
}

TEST_F(Wincon, GetchSkipsModifiersReleasesMouseAndFocus) {
  con::InputEvent shift;
  shift.vk = 16;
  shift.control = con::kShift;
  con::InputEvent ctrl = shift;
  ctrl.vk = 17;
  con::InputEvent alt = shift;
  alt.vk = 18;
  con::InputEvent release;
  release.vk = 'Q';
  release.ch = 'q';
  release.down = false;
  con::InputEvent mouse;
  mouse.type = con::kMouseEvent;
  con::InputEvent focus;
  focus.type = con::kFocusEvent;
  // All six stand in front of the X, so getch has to pass over each one to reach it.
  for (const auto& e : {shift, ctrl, alt, release, mouse, focus}) mc.push(e);
  mc.key('X', 'x');
  EXPECT_EQ(WINCON_getch(), 'x');
  EXPECT_EQ(mc.queued(), 1u);  // the key-up of x
  // Only such events: getch waits until a key comes.
  for (const auto& e : {shift, mouse, release}) mc.push(e);
  // getch blocks this thread, so the key has to come from another one. The delay gives getch time
  // to throw away the queued events and start waiting.
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    mc.key('Y', 'y');
  });
  EXPECT_EQ(WINCON_getch(), 'y');
  // The thread uses mc by reference, and destroying a std::thread that was not joined ends the
  // program.
  later.join();
}

TEST_F(Wincon, KbhitLeavesTheKeyInPlace) {
  EXPECT_EQ(WINCON_kbhit(), 0);
  con::InputEvent shift;
  shift.vk = 16;
  con::InputEvent mouse;
  mouse.type = con::kMouseEvent;
  mc.push(shift);
  EXPECT_EQ(WINCON_kbhit(), 0);
  EXPECT_EQ(mc.queued(), 0u);  // thrown away
  mc.push(mouse);
  mc.key(112, 0);
  EXPECT_EQ(WINCON_kbhit(), 1);
  EXPECT_EQ(mc.queued(), 2u);  // F1 down and up, the mouse event gone
  // Asking twice gives the same answer, because the key press stays in the queue for getch.
  EXPECT_EQ(WINCON_kbhit(), 1);
  EXPECT_EQ(WINCON_getch(), 187);
  // The release of F1 is still queued here and does not count as a key.
  EXPECT_EQ(WINCON_kbhit(), 0);
}

TEST_F(Wincon, GetcheEchoes) {
  mc.key('K', 'k');
  EXPECT_EQ(WINCON_getche(), 'k');
  EXPECT_EQ(mc.cell(0, 0).ch, 'k');
  EXPECT_EQ(WINCON_wherex(), 2);
}

// Queues a whole string before the read starts, with the upper-case letter as key number and the
// typed byte as character. The string should end in a carriage return, or a line read would wait
// for more. The loop variable is unsigned because std::toupper is not defined for negative values.
void type(MemoryConsole& mc, const std::string& s) {
  for (unsigned char c : s)
    mc.key(c == '\r' ? 13 : c == 8 ? 8 : static_cast<uint16_t>(std::toupper(c)), c);
}

TEST_F(Wincon, CgetsCapacities) {
  unsigned char buf[2 + 300];
  struct Case {
    unsigned cap;
    std::string keys;
    std::string want;
  };
  // The capacity counts the terminator, so 6 leaves room for five characters and 1 for none.
  // Further characters are dropped until Enter, and a backspace on an empty line does nothing.
  const Case cases[] = {
      {1, "abc\r", ""},
      {2, "abc\r", "a"},
      {6, "ab\bcd\r", "acd"},
      {6, "\b\bxy\r", "xy"},
      {255, std::string(300, 'b') + "\r", std::string(254, 'b')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cap);
    std::memset(buf, 0xAA, sizeof buf);
    buf[0] = static_cast<unsigned char>(c.cap);
    type(mc, c.keys);
    char* r = WINCON_cgets(reinterpret_cast<char*>(buf));
    // The buffer holds the capacity in byte 0, the length in byte 1 and the text from byte 2,
    // which is where the result points.
    EXPECT_EQ(r, reinterpret_cast<char*>(buf + 2));
    EXPECT_EQ(std::string(r), c.want);
    EXPECT_EQ(buf[1], c.want.size());
    EXPECT_EQ(buf[2 + c.want.size()], 0);
    // The byte after the terminator keeps its filling, so nothing is stored beyond the text.
    EXPECT_EQ(buf[2 + c.want.size() + 1], 0xAA);
    while (mc.queued()) WINCON_kbhit();  // key-ups of Enter
  }
  // Echo: what was kept is on the screen, the erased character is not.
  WINCON_clrscr();
  buf[0] = 6;
  type(mc, "ab\bc\r");
  WINCON_cgets(reinterpret_cast<char*>(buf));
  EXPECT_EQ(text(0, 0, 3), "ac ");
  // Capacity 0: no room even for the terminator; nothing is read or stored.
  while (mc.queued()) WINCON_kbhit();
  std::memset(buf, 0xAA, sizeof buf);
  buf[0] = 0;
  mc.key('Z', 'z');
  char* r = WINCON_cgets(reinterpret_cast<char*>(buf));
  EXPECT_STREQ(r, "");
  EXPECT_EQ(buf[1], 0);
  // Byte 2 is untouched, so the empty string returned here does not start at buf + 2 as it does
  // for other capacities.
  EXPECT_EQ(buf[2], 0xAA);
  // Both the press and the release of Z are still waiting.
  EXPECT_EQ(mc.queued(), 2u);
}

TEST_F(Wincon, CscanfReadsALineAndConverts) {
  type(mc, "12 3.25 abc\r");
  int n = 0;
  double d = 0;
  char word[8] = {};
  EXPECT_EQ(_cscanf("%d %lf %7s", &n, &d, word), 3);
  EXPECT_EQ(n, 12);
  EXPECT_DOUBLE_EQ(d, 3.25);
  EXPECT_STREQ(word, "abc");
  // The typed line is echoed while it is read.
  EXPECT_EQ(text(0, 0, 11), "12 3.25 abc");
  type(mc, "x\r");
  // A line that does not match gives 0 conversions.
  EXPECT_EQ(_WINCON_cscanf("%d", &n), 0);
}

// ---------------------------------------------------------------------------
// wincon_w, loaded beside wincon: it serves the same console.

class WinconOld : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    // The library is loaded at run time and its functions are fetched by name, some with the
    // WINCON_ prefix and some without.
    h_ = vorn::plat::dl::open("wincon_w", &err);
    ASSERT_NE(h_, nullptr) << err;
    getch_ = reinterpret_cast<int32_t (*)()>(vorn::plat::dl::symbol(h_, "getch"));
    kbhit_ = reinterpret_cast<int32_t (*)()>(vorn::plat::dl::symbol(h_, "WINCON_kbhit"));
    getche_ = reinterpret_cast<int32_t (*)()>(vorn::plat::dl::symbol(h_, "getche"));
    auto init = reinterpret_cast<int32_t (*)()>(vorn::plat::dl::symbol(h_, "initconio"));
    // Stops before a null pointer can be called, and init runs only after this check.
    ASSERT_TRUE(getch_ && kbhit_ && getche_ && init);
    ASSERT_EQ(init(), 1);
  }
  void TearDown() override {
    // TearDown also runs when SetUp failed, so the handle may be null.
    if (h_) vorn::plat::dl::close(h_);
  }
  // A member, so it exists before the library is loaded and outlives its closing in TearDown.
  MemoryConsole mc{80, 25};
  vorn::plat::dl::Handle h_ = nullptr;
  int32_t (*getch_)() = nullptr;
  int32_t (*kbhit_)() = nullptr;
  int32_t (*getche_)() = nullptr;
};

TEST_F(WinconOld, HasNoRectanglesNorCursorShape) {
  for (const char* name :
       {"gettext", "puttext", "WINCON_gettext", "WINCON_puttext", "WINCON_setcursortype"})
    EXPECT_EQ(vorn::plat::dl::symbol(h_, name), nullptr) << name;
  // Finding a name that does exist shows that the null results above are not a lookup that fails
  // for everything.
  EXPECT_NE(vorn::plat::dl::symbol(h_, "WINCON_getch"), nullptr);
}

TEST_F(WinconOld, GetchReturnsPlainCharactersOnly) {
  mc.key(112, 0);  // F1: no character, passed over
  mc.key('X', 'x');
  EXPECT_EQ(getch_(), 'x');
  // Ctrl with the left arrow has no character either and is passed over, where wincon would answer
  // 243.
  mc.key(37, 0, con::kLeftCtrl);
  mc.key(0, 0xE7);
  EXPECT_EQ(getch_(), -25);
  mc.key('A', 'a', con::kLeftAlt);  // no Alt-letter codes here
  EXPECT_EQ(getch_(), 'a');
  mc.key(27, 27);
  EXPECT_EQ(getche_(), 27);
  // The input modes are as they were after the read.
  uint32_t in = 0xFF;
  con::get_mode(con::Stream::kInput, &in);
  EXPECT_EQ(in & 7u, 0u);
}

TEST_F(WinconOld, KbhitFindsACharacterAnywhereAndRemovesNothing) {
  EXPECT_EQ(kbhit_(), 0);
  con::InputEvent mouse;
  mouse.type = con::kMouseEvent;
  mc.push(mouse);
  mc.key(112, 0);
  // F1 is a key press but brings no character, so it does not count here.
  EXPECT_EQ(kbhit_(), 0);
  mc.key('Y', 'y');
  EXPECT_EQ(kbhit_(), 1);
  // One mouse event and two events each for F1 and Y. The kbhit of wincon would have thrown the
  // mouse event away.
  EXPECT_EQ(mc.queued(), 5u);
  EXPECT_EQ(getch_(), 'y');
}

}  // namespace
