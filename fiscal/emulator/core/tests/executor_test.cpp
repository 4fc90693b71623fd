// The command executor: dispatch, line commands, the rewrite rule, field
// readers and the reply bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.hpp"
#include "fpemu/backend.hpp"
#include "fpemu/core.hpp"

namespace {

// Runs single commands on an empty image and compares the result, the reply length and the number
// of memory saves, next to what the recording back-end printed. A command outside the read-only
// set is followed by one save, while read-only, line and unsupported commands cause none. The
// field reader cases skip the executor and work on the shared text cursor, which has to be set
// before each series of reads.
struct Outcome {
  int result;
  int length;
  uint32_t saves;
};

// The reply buffer is 96 bytes although a reply may fill only 80; the last 16 keep the pattern
// 0xAA and show a write past the end. The save counter keeps running between commands, so the
// difference is returned.
Outcome run(int code, const char* data) {
  uint8_t reply[96];
  std::memset(reply, 0xAA, sizeof reply);
  int length = -1;
  const uint32_t before = fpemu::memory_saves();
  const int r = fpemu::executa_comando_ecf("", code, data, reply, &length);
  for (std::size_t i = 80; i < sizeof reply; ++i) EXPECT_EQ(reply[i], 0xAA) << "byte " << i;
  return {r, length, fpemu::memory_saves() - before};
}

class Executor : public CoreTest {};

TEST_F(Executor, CodesOutsideTheTableAreUnknown) {
  // Negative and very large codes are included because the dispatch must reject them before it
  // looks anything up by code.
  std::vector<int> codes = {'z', '{', '/', 0, -1, 32752, 32753, 127, 255, 1 << 20};
  for (int c = 1; c < '0'; ++c)
    if (c != '!' && c != '"') codes.push_back(c);
  for (int c : codes) {
    const auto o = run(c, "123");
    EXPECT_EQ(o.result, fpemu::kUnknownCommand) << c;
    EXPECT_EQ(o.length, 0) << c;
    EXPECT_EQ(o.saves, 0u) << c;
  }
  EXPECT_TRUE(rec::printed().empty());
}

// Codes such as 'C' and 't' are not in the read-only set, so the missing save comes from the
// refusal itself.
TEST_F(Executor, UnsupportedEntriesAnswer15WithoutWrite) {
  for (char c : std::string("=CIM`ablmtu")) {
    const auto o = run(c, "");
    EXPECT_EQ(o.result, fpemu::kUnknownCommand) << c;
    EXPECT_EQ(o.saves, 0u) << c;
  }
}

TEST_F(Executor, NoOperationsAndTheRewriteRule) {
  auto o = run('N', "qualquer coisa");
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.saves, 1u);
  o = run('K', "qualquer coisa");
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.saves, 0u);
  o = run('A', nullptr);
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.saves, 0u);
  EXPECT_FALSE(fpemu::rewrite_pending());
}

TEST_F(Executor, ReadOnlySet) {
  const std::string read_only = "056ABJKPQRSTUXY]eklmpvwy";
  for (int c = '0'; c <= 'y'; ++c)
    EXPECT_EQ(fpemu::is_read_only(c), read_only.find(static_cast<char>(c)) != std::string::npos)
        << static_cast<char>(c);
  // The line commands never rewrite, though they are not in the set.
  EXPECT_FALSE(fpemu::is_read_only('!'));
  EXPECT_EQ(run('!', "linha").saves, 0u);
  EXPECT_EQ(run('"', "linha").saves, 0u);
}

// An expanded line gets half the columns, rounded down, so 40 and 41 both give 20 characters after
// the !. At 200 columns the buffer decides instead: 58 plain characters, or 29 expanded ones.
TEST_F(Executor, FreeLineIsCutAtTheWidthAndAtLineFeed) {
  rec::script().columns = 40;
  const std::string long_text(70, 'x');
  struct Case {
    int code;
    int columns;
    std::string data;
    std::string printed;
  } cases[] = {
      {'!', 40, long_text, std::string(40, 'x')},
      {'!', 40, "duas\nlinhas", "duas"},
      {'!', 40, "", ""},
      {'"', 40, long_text, "!" + std::string(20, 'x')},
      {'"', 41, long_text, "!" + std::string(20, 'x')},
      {'"', 48, "TOTAL\nX", "!TOTAL"},
      // the line buffer bounds what a back-end's width would let through
      {'!', 200, long_text, std::string(58, 'x')},
      {'"', 200, long_text, "!" + std::string(29, 'x')},
  };
  for (const auto& c : cases) {
    rec::reset();
    rec::script().columns = c.columns;
    const auto o = run(c.code, c.data.c_str());
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.length, 0);
    const auto lines = rec::printed();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], c.printed) << c.code << " " << c.columns;
  }
}

TEST_F(Executor, NullDataIsTheEmptyText) {
  EXPECT_EQ(run('!', nullptr).result, 0);
  ASSERT_EQ(rec::printed().size(), 1u);
  EXPECT_EQ(rec::printed()[0], "");
  EXPECT_EQ(fpemu::executa_comando_ecf(nullptr, 'K', nullptr, nullptr, nullptr), 0);
}

TEST_F(Executor, BackEndAnsweringOneGetsAtMostThreeCalls) {
  rec::script().line_answer = 1;
  EXPECT_EQ(run('!', "sempre ocupado").result, 0);
  EXPECT_EQ(rec::count(rec::Op::kImprimeLinha), 3);
}

int g_seen_code = 0;
// Both calls go past the 80-byte limit, the second on a reply that is already full. The returned
// 22 becomes the result of the command, which then prints nothing.
int oversized_reply(int code) {
  g_seen_code = code;
  std::vector<uint8_t> big(200, 0x42);
  fpemu::set_reply(big.data(), 200);
  fpemu::append_reply(big.data(), 10);
  return 22;
}

TEST_F(Executor, ReplyNeverExceedsEightyBytes) {
  rec::script().before_command = oversized_reply;
  const auto o = run('Q', "");
  EXPECT_EQ(o.result, 22);  // the build's check refused the command
  EXPECT_EQ(g_seen_code, 'Q');
  EXPECT_EQ(o.length, fpemu::kReplySize);
  EXPECT_EQ(rec::count(rec::Op::kImprimeLinha), 0);
  // The next command starts with an empty reply.
  rec::script().before_command = nullptr;
  EXPECT_EQ(run('K', "").length, 0);
}

// A digit reader moves the cursor only when it succeeds, so after the refused "345x" the same text
// can be read again. read_fixed takes what is left, fills the rest with zero bytes and stops the
// cursor at the terminator, never beyond it. Its result has no terminator of its own when the
// field is full.
TEST(FieldReaders, DigitsFixedTextsAndTheEndOfText) {
  const char* data = "12345x";
  fpemu::set_cursor(data);
  int v = -1;
  EXPECT_EQ(fpemu::read_2digits(&v), 0);
  EXPECT_EQ(v, 12);
  EXPECT_EQ(fpemu::read_4digits(&v), fpemu::kBadArgument);  // "345x"
  EXPECT_EQ(fpemu::cursor(), data + 2);
  char fixed[6];
  fpemu::read_fixed(fixed, 6);
  EXPECT_EQ(std::string(fixed, 6), std::string("345x\0\0", 6));
  EXPECT_EQ(fpemu::cursor(), data + 6);
  EXPECT_EQ(fpemu::read_2digits(&v), fpemu::kBadArgument);  // at the end
  fpemu::read_fixed(fixed, 3);
  EXPECT_EQ(std::string(fixed, 3), std::string(3, '\0'));
  EXPECT_EQ(fpemu::cursor(), data + 6);

  fpemu::set_cursor("0099");
  EXPECT_EQ(fpemu::read_4digits(&v), 0);
  EXPECT_EQ(v, 99);
  fpemu::set_cursor("9 ");
  EXPECT_EQ(fpemu::read_2digits(&v), fpemu::kBadArgument);
  fpemu::set_cursor(nullptr);
  EXPECT_EQ(fpemu::read_2digits(&v), fpemu::kBadArgument);
}

TEST(FieldReaders, PrintLineIsTheWidth) {
  // These cases do not use CoreTest, so the recorder has to be reset here.
  rec::reset();
  rec::script().columns = 40;
  const std::string data(45, 'p');
  fpemu::set_cursor(data.c_str());
  char line[fpemu::kLineBuffer];
  fpemu::read_print_line(line);
  EXPECT_EQ(std::string(line), std::string(40, 'p'));
  EXPECT_EQ(fpemu::cursor(), data.c_str() + 40);
  rec::script().columns = 90;  // never more than the line buffer
  fpemu::set_cursor(data.c_str());
  fpemu::read_print_line(line);
  EXPECT_EQ(std::string(line), std::string(45, 'p'));
}

}  // namespace
