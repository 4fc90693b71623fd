// The console service over its memory back-end: the Windows-like buffer
// operations themselves.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "vorn/plat/console.hpp"
#include "vorn/plat/testing.hpp"

namespace con = vorn::plat::con;
using vorn::plat::testing::MemoryConsole;

namespace {

// Each test gets a fresh 10 x 4 console, so text, modes and queued keys never carry over. The
// con:: calls take no handle; they reach mc because it is the back-end in place while it lives.
class Console : public ::testing::Test {
 protected:
  MemoryConsole mc{10, 4, 0x07};
  // Asks the service, not mc, so the tests see the cursor as a caller would.
  con::Coord cursor() {
    con::Info i;
    EXPECT_TRUE(con::info(&i));
    return i.cursor;
  }
  // A failed ASSERT leaves only this helper; the calling test goes on.
  void put(const std::string& s) {
    std::size_t n = 0;
    ASSERT_TRUE(con::write(s.data(), s.size(), &n));
    EXPECT_EQ(n, s.size());
  }
};

TEST_F(Console, InfoDescribesTheWholeBuffer) {
  con::Info i;
  ASSERT_TRUE(con::info(&i));
  EXPECT_EQ(i.size.x, 10);
  EXPECT_EQ(i.size.y, 4);
  EXPECT_EQ(i.window.right, 9);
  EXPECT_EQ(i.window.bottom, 3);
  EXPECT_EQ(i.max_window.x, 10);
  EXPECT_EQ(i.attr, 0x07);
  uint32_t in = 0, out = 0;
  ASSERT_TRUE(con::get_mode(con::Stream::kInput, &in));
  ASSERT_TRUE(con::get_mode(con::Stream::kOutput, &out));
  EXPECT_EQ(in, con::kProcessedInput | con::kLineInput | con::kEchoInput);
  EXPECT_EQ(out, con::kProcessedOutput | con::kWrapAtEol);
}

TEST_F(Console, WriteWrapsAndScrollsTheBufferOrStaysOnTheLastColumn) {
  // Ten characters fill row 0 and the other two land on row 1, leaving the cursor at {2, 1}.
  put("0123456789ab");  // wraps onto line 2
  EXPECT_EQ(mc.row_text(0), "0123456789");
  EXPECT_EQ(mc.row_text(1).substr(0, 2), "ab");
  EXPECT_EQ(cursor().x, 2);
  EXPECT_EQ(cursor().y, 1);
  ASSERT_TRUE(con::set_cursor({9, 3}));
  // After the cell {9, 3} the cursor would need row 4, so the rows move up by one: Z ends on row 2
  // and the cursor at {0, 3}.
  put("Z");  // the last cell: the whole buffer moves up
  EXPECT_EQ(mc.row_text(0).substr(0, 2), "ab");
  EXPECT_EQ(mc.row_text(2), std::string(9, ' ') + "Z");
  EXPECT_EQ(cursor().y, 3);
  EXPECT_EQ(cursor().x, 0);
  ASSERT_TRUE(con::set_mode(con::Stream::kOutput, con::kProcessedOutput));
  ASSERT_TRUE(con::set_cursor({8, 0}));
  // x takes column 8, y column 9, then z replaces y there, as the cursor cannot move on.
  put("xyz");  // without wrapping the last column takes each one
  EXPECT_EQ(mc.row_text(0).substr(8), "xz");
  EXPECT_EQ(cursor().x, 9);
  EXPECT_EQ(cursor().y, 0);
}

TEST_F(Console, ProcessedOutputAndRawOutput) {
  // The tab jumps from column 2 to 8, where c goes; CR returns to column 0 and X replaces a. LF
  // starts row 1 at column 0. The second backspace has no room left, so y replaces d.
  put("ab\tc\rX\nd\b\by\a");
  EXPECT_EQ(mc.row_text(0), "Xb      c ");
  EXPECT_EQ(mc.row_text(1).substr(0, 2), "y ");
  EXPECT_EQ(mc.bells(), 1);
  ASSERT_TRUE(con::set_mode(con::Stream::kOutput, con::kWrapAtEol));
  ASSERT_TRUE(con::set_cursor({0, 2}));
  // The four control bytes take columns 0 to 3, and the bell count stays at 1 because nothing is
  // acted upon.
  put("\t\r\n\a");  // raw: every byte is a cell
  EXPECT_EQ(mc.cell(0, 2).ch, '\t');
  EXPECT_EQ(mc.cell(3, 2).ch, '\a');
  EXPECT_EQ(mc.bells(), 1);
}

TEST_F(Console, FillsStopAtTheEndOfTheBuffer) {
  std::size_t done = 0;
  // Five cells remain from column 5 of the last row. Asking for more is no failure; done tells how
  // many were filled.
  ASSERT_TRUE(con::fill_char('#', 1000, {5, 3}, &done));
  EXPECT_EQ(done, 5u);
  // Two cells on row 0 and ten on row 1, so {9, 1} is the last one changed.
  ASSERT_TRUE(con::fill_attr(0x4E, 12, {8, 0}, &done));
  EXPECT_EQ(done, 12u);
  EXPECT_EQ(mc.cell(9, 1).attr, 0x4E);
  EXPECT_EQ(mc.cell(0, 2).attr, 0x07);
  // A start outside the buffer fails outright, unlike a run that is too long.
  EXPECT_FALSE(con::fill_char('#', 1, {10, 0}, &done));
  EXPECT_FALSE(con::fill_attr(1, 1, {0, 4}, &done));
  EXPECT_FALSE(con::set_cursor({-1, 0}));
  EXPECT_FALSE(con::set_cursor({0, 4}));
  EXPECT_FALSE(con::set_cursor_info({0, true}));
  EXPECT_FALSE(con::set_cursor_info({101, true}));
}

TEST_F(Console, ScrollMovesInsideTheClipAndFillsWhatItLeaves) {
  // With wrapping on, the tenth letter of the last row would scroll the buffer and spoil the
  // pattern.
  ASSERT_TRUE(con::set_mode(con::Stream::kOutput, con::kProcessedOutput));  // no wrap
  for (int y = 0; y < 4; ++y) {
    ASSERT_TRUE(con::set_cursor({0, static_cast<int16_t>(y)}));
    put(std::string(10, static_cast<char>('a' + y)));
  }
  // Lines 1-3, columns 2-5, up by one, clipped to columns 2-4.
  const con::Rect src{2, 1, 5, 3};
  const con::Rect clip{2, 0, 4, 3};
  ASSERT_TRUE(con::scroll(src, &clip, {2, 0}, con::Cell{'.', 0x1F}));
  // Rows 1 to 3 land on rows 0 to 2, but only in columns 2 to 4; the vacated part of row 3 gets
  // the fill cell.
  EXPECT_EQ(mc.row_text(0), "aabbbaaaaa");
  EXPECT_EQ(mc.row_text(1), "bbcccbbbbb");
  EXPECT_EQ(mc.row_text(3), "dd...ddddd");  // column 5 was outside the clip
  EXPECT_EQ(mc.cell(2, 3).attr, 0x1F);
  // Without a clip a block may move partly off the buffer.
  ASSERT_TRUE(con::scroll({0, 0, 9, 3}, nullptr, {0, 2}, con::Cell{' ', 7}));
  // Old rows 0 and 1 now stand on 2 and 3; the other two fell off the bottom.
  EXPECT_EQ(mc.row_text(2), "aabbbaaaaa");
  EXPECT_EQ(mc.row_text(0), std::string(10, ' '));
  EXPECT_FALSE(con::scroll({20, 20, 30, 30}, nullptr, {0, 0}, con::Cell{}));
}

TEST_F(Console, RectanglesAreClippedToTheBufferAndTheCallerArray) {
  std::vector<con::Cell> cells(6 * 3);
  for (std::size_t i = 0; i < cells.size(); ++i)
    cells[i] = con::Cell{static_cast<uint8_t>('A' + i), 0x20};
  // 6 x 3 cells at column 7: only 3 columns fit.
  con::Rect r{7, 2, 12, 4};
  // The rectangle is also a result: it comes back as the part really written. The array keeps its
  // own width of 6, so the second row starts at G even though D to F were cut off.
  ASSERT_TRUE(con::write_rect(cells.data(), {6, 3}, {0, 0}, &r));
  EXPECT_EQ(r.right, 9);
  EXPECT_EQ(r.bottom, 3);
  EXPECT_EQ(mc.row_text(2).substr(7), "ABC");
  EXPECT_EQ(mc.row_text(3).substr(7), "GHI");
  // Reading into a 2 x 2 array from its second column takes one column.
  std::vector<con::Cell> back(4, con::Cell{'?', 0});
  con::Rect q{7, 2, 9, 3};
  ASSERT_TRUE(con::read_rect(back.data(), {2, 2}, {1, 0}, &q));
  // Only array column 1 is free, so one buffer column is read, into elements 1 and 3.
  EXPECT_EQ(q.right, 7);
  EXPECT_EQ(back[0].ch, '?');
  EXPECT_EQ(back[1].ch, 'A');
  EXPECT_EQ(back[3].ch, 'G');
  EXPECT_EQ(back[1].attr, 0x20);
  con::Rect outside{10, 0, 12, 1};
  EXPECT_FALSE(con::read_rect(back.data(), {2, 2}, {0, 0}, &outside));
  con::Rect fine{0, 0, 1, 1};
  EXPECT_FALSE(con::read_rect(back.data(), {2, 2}, {2, 0}, &fine));  // start beyond the array
}

TEST_F(Console, TheQueuePeeksReadsAndWaits) {
  std::size_t n = 9;
  ASSERT_TRUE(con::pending(&n));
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(con::wait_input(20));
  mc.key('A', 'a');
  EXPECT_TRUE(con::wait_input(-1));
  con::InputEvent ev[4];
  ASSERT_TRUE(con::peek(ev, 4, &n));
  // One key() call queues a press and a release. Peeking leaves both in place for the read below.
  EXPECT_EQ(n, 2u);
  EXPECT_TRUE(ev[0].down);
  EXPECT_FALSE(ev[1].down);
  ASSERT_TRUE(con::read(ev, 1, &n));
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(mc.queued(), 1u);
  // A null array still removes events; n reports the one that was left, not the five asked for.
  ASSERT_TRUE(con::read(nullptr, 5, &n));
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(mc.queued(), 0u);
}

TEST(ConsoleRemoved, AWaiterWakesWhenTheTestBackEndGoes) {
  // On the heap so that the other thread can end its life during the wait.
  auto* mc = new MemoryConsole(10, 4);
  std::thread gone([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    delete mc;
  });
  con::wait_input(-1);  // returns (false, or true on a real terminal) instead of hanging
  gone.join();
}

}  // namespace
