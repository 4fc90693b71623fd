// The executor against the simulator: reply records, handlers, return
// codes, the returned area, the LMFC handling, the repeat and the reply
// buffer.
#include <cstdlib>

#include "fixture.hpp"

using namespace eptest;
namespace vt = vorn::plat::testing;

namespace {

// One column of a reply layout: its width in bytes and the letter that decides how padded() fills
// it.
struct Column {
  int width;
  char kind;
};

// Reads a layout text into columns. strtol stops at the letter after each width, so "20T 15J"
// gives {20, 'T'} and {15, 'J'}. Each width must be followed by a letter: the scan resumes one
// character past it, which would skip the terminating NUL if the text ended in a number.
std::vector<Column> parse_columns(const std::string& text) {
  std::vector<Column> out;
  const char* p = text.c_str();
  while (*p) {
    char* end = nullptr;
    const long w = std::strtol(p, &end, 10);
    out.push_back({static_cast<int>(w), *end});
    p = end + 1;
    while (*p == ' ') ++p;
  }
  return out;
}

// The record layouts of the replies, with their record bytes.
struct LayoutRow {
  int command;
  // The fewest fields the reply may carry, which can be below the number of columns: 0x0902 needs
  // 3 and has four columns.
  int min_fields;
  const char* columns;
  // Sum of the column widths, written out by hand so that the test can check it against the
  // columns. For 0x0902 it is 15 + 13 + 13 + 1 = 42.
  int record;
};
const LayoutRow kLayoutRows[] = {
    {0x0402, 9, "20T 20T 20T 20T 20T 15J 3N 3N 8N", 129},
    {0x0502, 2, "8N 6N", 14},
    {0x0507, 12, "40T 40T 40T 40T 40T 20T 20T 20T 3N 4T 8N 2N", 277},
    {0x050D, 2, "15T 1N", 16},
    {0x0511, 1, "1T", 1},
    {0x0585, 2, "1N 1N", 2},
    {0x0586, 2, "1N 1N", 2},
    {0x080A, 13, "8N 6N 8N 6N 6N 6N 6N 6N 6N 6N 1T 1T 1T", 67},
    {0x0810, 1, "1N", 1},
    {0x0901, 1, "2N", 2},
    {0x0902, 3, "15T 13N 13N 1N", 42},
    {0x0906, 21,
     "18N 14N 13N 13N 13N 13N 13N 13N 13N 13N 13N 13N 13N 13N 13N 13N 13N 13N 13N 13N 13N", 279},
    {0x0907, 14, "6N 6N 6N 6N 4N 4N 6N 6N 4N 6N 4N 4N 6N 6N", 74},
    {0x0908, 4, "2N 10N 10N 13N", 35},
    {0x090A, 16, "3N 3N 1T 1T 1T 1T 1T 1T 1T 3N 3N 1T 1T 1T 1T 3N", 26},
    {0x090B, 18, "10N 10N 10N 10N 10N 10N 10N 10N 10N 10N 10N 10N 10N 10N 10N 10N 1T 4N", 165},
    {0x0A03, 1, "14N", 14},
    {0x0A05, 2, "13N 13N", 26},
    {0x0A0A, 11, "6N 14N 13N 3N 3N 3N 2N 2N 2N 2N 2N", 52},
    {0x0E1A, 2, "13N 13N", 26},
};

// The expected form of one field, worked out independently of the driver. A value that is too long
// keeps its left end. A short one is filled on the right for T and on the left otherwise, with
// zeros for N and blanks for the rest: "12" in four bytes becomes "12  " as T, "0012" as N and "
// 12" as J.
std::string padded(const std::string& v, const Column& c) {
  // Handling the long case first also keeps the unsigned subtraction below from wrapping.
  if (static_cast<int>(v.size()) >= c.width) return v.substr(0, static_cast<std::size_t>(c.width));
  const std::string fill(static_cast<std::size_t>(c.width) - v.size(), c.kind == 'N' ? '0' : ' ');
  return c.kind == 'T' ? v + fill : fill + v;
}

// Sends each layout's command twice, with short and then with long fields, and compares the whole
// record with the one padded() builds.
TEST_F(DriverCase, EveryLayoutPadsAndCuts) {
  for (const auto& row : kLayoutRows) {
    const auto cols = parse_columns(row.columns);
    ASSERT_GE(static_cast<int>(cols.size()), row.min_fields) << std::hex << row.command;
    for (int shape = 0; shape < 2; ++shape) {
      std::vector<std::string> fields;
      std::string record;
      int total = 0;
      for (std::size_t k = 0; k < cols.size(); ++k) {
        // Shorter than the column (padding), or longer (cut).
        const int n = shape == 0 ? (cols[k].width > 1 ? cols[k].width / 2 : 0) : cols[k].width + 3;
        std::string v;
        // The digits run from 1 to 9 and never include 0, so a padding zero cannot pass for data.
        // Adding k shifts the start per column (column 0 begins with 1, column 2 with 3), which
        // exposes swapped columns.
        for (int i = 0; i < n; ++i) v.push_back(static_cast<char>('1' + (i + k) % 9));
        fields.push_back(v);
        record += padded(v, cols[k]);
        total += cols[k].width;
      }
      EXPECT_EQ(total, row.record) << std::hex << row.command;
      fields.push_back("EXTRA");  // beyond the layout: not copied
      printer.set_answer(row.command, -1, {fields, -1});
      EXPECT_EQ(FPEPSON_exec_argum(row.command, 0), 0) << std::hex << row.command;
      // Six bytes precede the record in the kept reply, and data() strips the same six.
      EXPECT_EQ(*ECFIF_aponta_tam_resposta_ecf(), 6 + row.record) << std::hex << row.command;
      EXPECT_EQ(data(), record) << std::hex << row.command << " shape " << shape;
      // Each command accounts for two journal frames, itself and the host's ACK. Waiting for both
      // keeps one exchange from running into the next.
      settle(commands().size() * 2);
    }
  }
}

TEST_F(DriverCase, LongRecordRightAfterLoad) {
  // The first buffer is sized for this command's record, not the minimum.
  std::vector<std::string> data(11, std::string(40, '9'));
  // The answer's second member is the return code here. 0x0A0A happens to be both the command and
  // a code that counts as success but is still stored as the last failure.
  printer.set_answer(0x0A0A, -1, {data, 0x0A0A});
  EXPECT_EQ(FPEPSON_exec_argum(0x0A0A, 0), 0);
  EXPECT_EQ(*ECFIF_aponta_tam_resposta_ecf(), 6 + 52);
  EXPECT_EQ(*FPEPSON_aponta_ultima_falha(), 0x0A0Au);
}

// One reply shape with the result and kept length it must give; a refused reply keeps 0 bytes.
struct ShapeCase {
  const char* name;
  int command;
  std::vector<std::string> data;
  int result;
  int used;  // reply bytes kept
};

// Covers the replies that fixed columns alone don't describe: too few fields, repeated triples,
// counted blocks, and commands with no layout.
TEST_F(DriverCase, HandlersAndMinimums) {
  std::vector<std::string> triples;
  // Builds 18 triples, 54 fields in all. The modulo holds the first text at two characters, so
  // each record is 2 + 4 + 13 = 19 bytes.
  for (int k = 0; k < 18; ++k) {
    triples.push_back("T" + std::to_string(k % 10));
    triples.push_back("1800");
    triples.push_back(std::to_string(k * 100));
  }
  // In a counted block the second field announces the length of the third, and a difference in
  // either direction gives 36. A good block keeps one byte, the count as four digits and the data:
  // 6 + 1 + 4 + 5 = 16. An unknown command has its fields joined without separators, so "AB" and
  // "CD" make 6 + 4 = 10.
  const ShapeCase cases[] = {
      {"EightFieldsFor0402", 0x0402, std::vector<std::string>(8, "X"), 36, 0},
      {"NineFieldsFor0402", 0x0402, std::vector<std::string>(9, "X"), 0, 6 + 129},
      {"FourFieldsFor0542", 0x0542, {"T1", "1800", "100", "T2"}, 36, 0},
      {"FiftyFourFieldsFor0542", 0x0542, triples, 0, 6 + 18 * 19},
      {"Block", 0x0940, {"1", "5", "ABCDE"}, 0, 6 + 1 + 4 + 5},
      {"BlockAboveCapacity", 0x0940, {"1", "3000", std::string(3000, 'A')}, 36, 0},
      {"BlockShort", 0x0940, {"1", "5", "ABC"}, 36, 0},
      {"BlockLong", 0x0942, {"1", "5", "ABCDEFG"}, 36, 0},
      {"BlockWideFirst", 0x0942, {"12", "1", "A"}, 36, 0},
      {"NoLayoutKeepsStatus", 0x0910, {"ONE", "TWO"}, 0, 6},
      {"UnknownCopiesData", 0x0A99, {"AB", "CD"}, 0, 10},
      {"UnknownPastCapacity", 0x0A99, {std::string(3000, 'A')}, 36, 0},
  };
  for (const auto& c : cases) {
    printer.set_answer(c.command, -1, {c.data, -1});
    EXPECT_EQ(FPEPSON_exec_argum(c.command, 0), c.result) << c.name;
    EXPECT_EQ(*ECFIF_aponta_tam_resposta_ecf(), c.used) << c.name;
    settle(commands().size() * 2);
  }
  // The 18 records of the 0x0542 handler.
  printer.set_answer(0x0542, -1, {triples, -1});
  ASSERT_EQ(FPEPSON_exec_argum(0x0542, 0), 0);
  EXPECT_EQ(data().substr(0, 19), "T01800" + std::string(13, '0'));
  EXPECT_EQ(data().substr(19, 19),
            "T11800"
            "0000000000100");
  // 0x0910's fields stay readable.
  printer.set_answer(0x0910, -1, {{"ONE", "TWO"}, -1});
  ASSERT_EQ(FPEPSON_exec_argum(0x0910, 0), 0);
  unsigned char buf[16];
  int len = 0;
  // The index does not start at the answer's data: "TWO" is the second data field, yet it is field
  // 7 of the reply.
  EXPECT_EQ(fpep::GetF(buf, sizeof buf, &len, 7), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), static_cast<std::size_t>(len)), "TWO");
  // A counted block right after a mismatch from the simulator's fault.
  printer.set_answer(0x0940, -1, {{"1", "5", "ABCDE"}, -1});
  // The answer itself is well formed; the queued fault is what spoils the count.
  printer.queue_fault(sim::fault(sim::FaultKind::kBlockCount, 1));
  EXPECT_EQ(FPEPSON_exec_argum(0x0940, 0), 36);
}

// Return codes by result, as the printer's manual groups them.
struct CodeGroup {
  int result;
  std::vector<int> codes;
};

// Both ends are included, so range(0x0203, 0x0217) gives 21 codes. It is empty when a is above b.
std::vector<int> range(int a, int b) {
  std::vector<int> v;
  for (int c = a; c <= b; ++c) v.push_back(c);
  return v;
}

// Concatenates the parts in order and keeps duplicates, which would show up in the total checked
// by the test.
std::vector<int> join(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> v;
  for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

// The table is built on the first call and then shared by reference.
const std::vector<CodeGroup>& code_groups() {
  static const std::vector<CodeGroup> g = {
      {0, {0x0000, 0x0A0A}},
      {1, {0x0101, 0x0102, 0x0106, 0x0107, 0x0108, 0x051E, 0x0801, 0x0802, 0x080A, 0x080B,
           0x080C, 0x080F, 0x0A01, 0x0A02, 0x0A08, 0x0A09, 0x0A0F, 0x0A11, 0x0A12, 0x0A17,
           0x0A18, 0x0A19, 0x0A1C, 0x0A1D, 0x0A1E, 0x0A1F, 0x0A25, 0x0A26, 0x0A27, 0x0A28,
           0x0A29, 0x0A2A, 0x0A2B, 0x0E03, 0x0E05, 0x0E06, 0x0E07, 0x0E08, 0x0E09, 0x0E0C,
           0x0E0D, 0x0E0E, 0x0E0F, 0x0E11, 0x0E13, 0x0E18, 0x0E19, 0x0E1A}},
      {2, join({{0x0201},
                range(0x0203, 0x0217),
                {0x0505, 0x0508, 0x050D, 0x050E, 0x050F, 0x0510, 0x0513, 0x0514, 0x0517, 0x051A,
                 0x051B, 0x051C, 0x051D, 0x051F, 0x0520, 0x0521, 0x0522},
                range(0x0701, 0x0704),
                range(0x0902, 0x0906),
                {0x0909, 0x090C},
                range(0x090F, 0x0917),
                {0x0A03, 0x0A04, 0x0A05, 0x0A07, 0x0A0B, 0x0A0C, 0x0A0E, 0x0A13, 0x0A14, 0x0A16,
                 0x0A1A, 0x0A1B},
                range(0x0A20, 0x0A24),
                {0x0E02, 0x0E04, 0x0E0A, 0x0E10, 0x0E12, 0x0E14, 0x0E1B, 0x0E1E}})},
      {3, {0x0901, 0x0A06}},
      {4, {0x0509, 0x050C, 0x0518, 0x0519, 0x0602, 0x0605, 0x0608, 0x0E16, 0x0E1C, 0x0E1D}},
      {5, {0x0601, 0x0803}},
      {9, {0x0603, 0x0604, 0x0606, 0x0607}},
      {11, {0x0304, 0x0305}},
      {12, {0x0001, 0x0002, 0x0003, 0x0301, 0x0303, 0x0306, 0x0516, 0x0609, 0xFFFF}},
      {15, {0x0202, 0x0307}},
      {16, {0x0804, 0x0808, 0x080D}},
      {18, {0x0501, 0x0502, 0x0503, 0x080E}},
      {19, {0x0907, 0x0908, 0x0E0B, 0x0E15, 0x0E17}},
      {22, range(0x3003, 0x3007)},
      {24, {0x0E01}},
      {26, {0x3001, 0x3002}},
      {28, {0x0805}},
  };
  return g;
}

// Sends the same harmless command for each code and lets a queued fault replace the return code,
// so only the mapping varies.
TEST_F(DriverCase, EveryReturnCodeMapsToItsResult) {
  std::size_t total = 0;
  for (const auto& g : code_groups()) {
    for (int code : g.codes) {
      printer.queue_fault(sim::code_fault(code));
      EXPECT_EQ(FPEPSON_exec_argum(0x0001, 0), g.result) << std::hex << code;
      // Code 0 is left out because a success does not write the last failure.
      if (code != 0) {
        EXPECT_EQ(*FPEPSON_aponta_ultima_falha(), static_cast<uint32_t>(code));
      }
      ++total;
      // One command goes out per code, so the running total also tells how many frames to wait
      // for.
      settle(total * 2);
    }
  }
  // Guards the table itself: a code dropped or entered twice changes the count.
  EXPECT_EQ(total, 186u);
  LogRecorder::install(0x01);
  printer.queue_fault(sim::code_fault(0x1234));
  // A code outside the table gives 34 and is logged together with its result.
  EXPECT_EQ(FPEPSON_exec_argum(0x0001, 0), 34);
  EXPECT_TRUE(LogRecorder::has("0x1234=>34."));
  // 0x0A0A is success and stays the last failure.
  settle(commands().size() * 2);
  printer.queue_fault(sim::code_fault(0x0A0A));
  EXPECT_EQ(FPEPSON_exec_argum(0x0001, 0), 0);
  settle(commands().size() * 2);
  // A plain success follows, to show that it does not overwrite the stored 0x0A0A.
  EXPECT_EQ(FPEPSON_exec_argum(0x0001, 0), 0);
  EXPECT_EQ(*FPEPSON_aponta_ultima_falha(), 0x0A0Au);
}

// The order of the checks matters when several bits are set. Bit 0x20 wins over paper (0x2002
// gives 71), paper wins over bit 0x40 (0x4002 gives 11), and with none of them the result is again
// 71.
TEST_F(DriverCase, PaperAndStatusDecideCode0302) {
  struct Case {
    // The first status byte is the high one, so 0x4002 has 0x40 in the first byte and 0x02 in the
    // second.
    uint16_t stp;
    int result;
  };
  // Printer status: bit 0x20 of its first byte, bit 0x40, the paper bits of
  // its second byte.
  const Case cases[] = {{0x2000, 71}, {0x4000, 12}, {0x0002, 11}, {0x0008, 11},
                        {0x4002, 11}, {0x0000, 71}, {0x2002, 71}, {0x0001, 71}};
  for (const auto& c : cases) {
    // Both faults are queued before a single command, so its reply combines this status with code
    // 0x0302.
    printer.queue_fault(sim::status_fault(c.stp, 0));
    printer.queue_fault(sim::code_fault(0x0302));
    EXPECT_EQ(FPEPSON_exec_argum(0x0001, 0), c.result) << std::hex << c.stp;
    settle(commands().size() * 2);
  }
  // With the wider paper mask, bit 0 of the second byte counts too.
  fpep::cells().papel = 1;
  printer.queue_fault(sim::status_fault(0x0001, 0));
  printer.queue_fault(sim::code_fault(0x0302));
  // The same status gave 71 under the default mask. The cell is put back afterwards because
  // TearDown does not reset papel.
  EXPECT_EQ(FPEPSON_exec_argum(0x0001, 0), 11);
  fpep::cells().papel = 0;
}

// The reply is copied to the returned area only if its full length, 6 bytes plus data, fits both
// the host's bound and a fixed 300. With 294 data bytes it is exactly 300 and is copied; with 295
// it is 301 and the length becomes 0, even under a bound of 500.
TEST_F(DriverCase, ReturnedAreaHoldsShortRepliesOnly) {
  struct Case {
    int bound;
    int data;
    int returned;
  };
  const Case cases[] = {{300, 294, 300}, {300, 295, 0}, {500, 295, 0},
                        {500, 294, 300}, {20, 10, 16},  {20, 20, 0}};
  for (const auto& c : cases) {
    *ECFIF_aponta_maxtam_resposta() = c.bound;
    printer.set_answer(0x090D, -1, {{std::string(static_cast<std::size_t>(c.data), 'R')}, -1});
    ASSERT_EQ(FPEPSON_exec_argum(0x090D, 0), 0);
    EXPECT_EQ(*ECFIF_aponta_tam_retorno(), c.returned) << c.bound << "/" << c.data;
    if (c.returned > 0) {
      EXPECT_EQ(std::memcmp(ECFIF_aponta_retornado(), reply().data(), reply().size()), 0);
      // A NUL follows the copy, so a 300-byte reply occupies 301 bytes of the area.
      EXPECT_EQ(ECFIF_aponta_retornado()[c.returned], 0);
    }
    settle(commands().size() * 2);
  }
  *ECFIF_aponta_maxtam_resposta() = 300;
  // A failed exchange leaves the returned length 0.
  printer.queue_fault(sim::fault(sim::FaultKind::kNak));
  EXPECT_EQ(FPEPSON_exec_argum(0x0001, 0), 36);
  EXPECT_EQ(*ECFIF_aponta_tam_retorno(), 0);
}

// Global because the hook is a plain function pointer and cannot carry a reference to the test.
std::vector<int> g_phases;
void envelope(int fase, int*) { g_phases.push_back(fase); }

// With lmfc on, one host command turns into four: the command itself, the question 0x0511 and,
// after the answer "S", 0x090E twice. The host must notice none of the extra three in its reply,
// last command or returned length.
TEST_F(DriverCase, LmfcFollowsAClearedBitInsideTheHostsBracket) {
  fpep::cells().lmfc = 1;
  printer.set_answer(0x0502, -1, {{"12345678", "123456"}, -1});
  printer.set_answer(0x0511, -1, {{"S"}, -1});
  *ECFIF_aponta_pfunc_envelope() = envelope;
  g_phases.clear();
  EXPECT_EQ(FPEPSON_exec_argum(0x0502, 5), 0);
  *ECFIF_aponta_pfunc_envelope() = nullptr;
  // Phases 0 and 1 appear once although four commands went out, so the extra ones run inside the
  // host's bracket. The outer parentheses keep the macro from splitting the list at its comma.
  EXPECT_EQ(g_phases, (std::vector<int>{0, 1}));
  settle(8);
  auto c = commands();
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[1].command, 0x0511);
  EXPECT_EQ(c[2].command, 0x090E);
  EXPECT_EQ(c[2].extension, 2);
  EXPECT_EQ(c[2].params(), std::vector<std::string>{"000000"});
  EXPECT_EQ(c[3].command, 0x090E);
  EXPECT_EQ(c[3].extension, 0);
  EXPECT_EQ(c[3].params(), std::vector<std::string>{"000000"});
  // The host sees its own reply and command.
  EXPECT_EQ(data(), "12345678123456");
  EXPECT_EQ(*ECFIF_aponta_ultimo_comando(), 0x0502);
  // 6 bytes plus the 8 and 6 digits of the host's own record.
  EXPECT_EQ(*ECFIF_aponta_tam_retorno(), 20);
  // A repeat sends the host's fields again, under a new number.
  EXPECT_EQ(ECFIF_repete(), 0);
  settle(16);
  c = commands();
  // A lower bound, since the repeated command may bring its own follow-up commands; only the fifth
  // is examined.
  ASSERT_GE(c.size(), 5u);
  EXPECT_EQ(c[4].command, 0x0502);
  EXPECT_EQ(c[4].extension, 5);
  EXPECT_EQ(c[4].sequence, c[3].sequence + 1);

  // "N" stops after 0x0511; a set bit 7 asks nothing.
  printer.clear_journal();
  printer.set_answer(0x0511, -1, {{"N"}, -1});
  EXPECT_EQ(FPEPSON_exec_argum(0x0502, 0), 0);
  settle(4);
  EXPECT_EQ(commands().size(), 2u);
  printer.clear_journal();
  // The second argument is the fiscal status, and 0x0080 is its bit 7.
  printer.set_status(0, 0x0080);
  EXPECT_EQ(FPEPSON_exec_argum(0x0502, 0), 0);
  settle(2);
  EXPECT_EQ(commands().size(), 1u);
}

// The host's command fails with 0x0201, which maps to 2, while 0x090E is set to answer 0x0101,
// which maps to 1. The host must get 2.
TEST_F(DriverCase, LmfcKeepsTheHostsResult) {
  fpep::cells().lmfc = 1;
  printer.set_answer(0x0511, -1, {{"S"}, -1});
  printer.set_answer(0x090E, -1, {{}, 0x0101});
  printer.queue_fault(sim::code_fault(0x0201));
  EXPECT_EQ(FPEPSON_exec_argum(0x0001, 0), 2);
}

// A repeat needs a kept command: 44 comes back before the first one, after the memory is released
// and after the protocol ends.
TEST_F(DriverCase, RepeatAndBuffers) {
  EXPECT_EQ(ECFIF_repete(), 44);  // nothing sent yet
  EXPECT_EQ(FPEPSON_exec_argum(0x0001, 0), 0);
  EXPECT_EQ(ECFIF_repete(), 0);
  settle(4);
  const auto c = commands();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[1].fields, c[0].fields);
  // Only the sequence number differs from the first sending; the fields are identical.
  EXPECT_EQ(c[1].sequence, c[0].sequence + 1);
  EXPECT_EQ(ECFIF_libera_memoria(), 0);
  EXPECT_EQ(*ECFIF_aponta_buffer_protocolo(), nullptr);
  EXPECT_EQ(ECFIF_repete(), 44);
  EXPECT_EQ(FPEPSON_exec_argum(0x0001, 0), 0);
  EXPECT_EQ(ECFIF_fim_protocolo(), 0);
  EXPECT_EQ(ECFIF_repete(), 44);
  // The port stays open after the end of the protocol.
  EXPECT_TRUE(fpep::serial_configured());
  // A repeatable operation registered for a value runs instead.
  fpep::register_repeatable(5, [] { return 77; });
  // The last repeat gave 44 because no command was kept, so 77 can come only from the registered
  // operation, whose result is passed on unchanged.
  fpep::set_repeat(5);
  EXPECT_EQ(ECFIF_repete(), 77);
  fpep::set_repeat(0);
}

TEST_F(DriverCase, RefusedLargerBufferKeepsTheOldReply) {
  printer.set_answer(0x0502, -1, {{"12345678", "123456"}, -1});
  ASSERT_EQ(FPEPSON_exec_argum(0x0502, 0), 0);
  const std::string before = reply();
  {
    // The failure lasts until the inner block closes, which lets the same command succeed at the
    // end of the test.
    vt::FailAllocation fail(1);
    EXPECT_EQ(FPEPSON_exec_argum(0x090D, 0), 44);
  }
  EXPECT_EQ(reply(), before);
  settle(2);
  EXPECT_EQ(commands().size(), 1u);  // nothing sent
  EXPECT_EQ(FPEPSON_exec_argum(0x090D, 0), 0);
}

// Runs each kind once first so the buffers reach the size they need, then expects 10000 further
// commands to allocate nothing.
TEST_F(DriverCase, SteadyStateAllocatesNothing) {
  const int kinds[] = {0x0001, 0x0402, 0x0542, 0x0940, 0x0910, 0x0A0A, 0x090D};
  for (int k : kinds) ASSERT_EQ(FPEPSON_exec_argum(k, 0), 0) << std::hex << k;
  vt::fail_allocation(0);
  for (int i = 0; i < 10000; ++i) {
    // The modulus must equal the number of kinds. As 7 and 3 share no factor, 21 rounds pair each
    // kind with each extension from 0 to 2.
    const int k = kinds[i % 7];
    ASSERT_EQ(FPEPSON_exec_argum(k, i % 3), 0) << i;
  }
  EXPECT_EQ(vt::allocation_count(), 0);
}

TEST(Adders, Fields) {
  struct Case {
    const char* name;
    int (*add)();
    std::string field;
  };
  // Numbers too long for their field keep the right end: 1234 gives "34" in two digits. In a digit
  // text a blank counts as 0, so "00012 3" becomes "0001203" and then "00001203" at width 8. A
  // null text gives zeros, and a width of 60 is limited to 40.
  const Case cases[] = {
      {"2dig", [] { return fpep::adiciona_campo_2dig(1234); }, "34"},
      {"3dig", [] { return fpep::adiciona_campo_3dig(1234); }, "234"},
      {"3digSmall", [] { return fpep::adiciona_campo_3dig(7); }, "007"},
      {"carac", [] { return fpep::adiciona_campo_carac('Q'); }, "Q"},
      {"vazio", [] { return fpep::adiciona_campo_vazio(); }, ""},
      {"numero", [] { return fpep::adiciona_campo_numero("00012 3", 8); }, "00001203"},
      {"numeroCut", [] { return fpep::adiciona_campo_numero("123456789", 4); }, "6789"},
      {"numeroNull", [] { return fpep::adiciona_campo_numero(nullptr, 5); }, "00000"},
      {"numeroWide", [] { return fpep::adiciona_campo_numero("7", 60); },
       std::string(39, '0') + "7"},
  };
  for (const auto& c : cases) {
    // The outgoing message is shared state; without this each case would be appended to the field
    // before it.
    fpep::ClearMessage();
    ASSERT_EQ(c.add(), 0) << c.name;
    const fpep::SerialMessage& m = fpep::ps().out;
    // The raw field then its FS (none of these bytes is stuffed).
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(m.data), static_cast<std::size_t>(m.length)),
        c.field + "\x1C")
        << c.name;
  }
}

TEST(Adders, TextFields) {
  char out[64];
  EXPECT_EQ(fpep::formata_texto_campo(out, "Caf\xE9", 6, 0), 6);
  EXPECT_EQ(std::string(out), "Cafe  ");
  // A leading "!" becomes the two bytes 1B 05, which count towards the width: 2 + 3 letters + 1
  // blank = 6.
  EXPECT_EQ(fpep::formata_texto_campo(out, "!BIG", 6, 0), 6);
  // The literal is split because "\x05" followed directly by B would be read as one longer hex
  // escape.
  EXPECT_EQ(std::string(out, 6), std::string("\x1B\x05"
                                             "BIG ",
                                             6));
  // The simple form drops the "!" and puts no bytes in its place, leaving room for two blanks.
  EXPECT_EQ(fpep::formata_texto_simples(out, "!AB", 4, 0), 4);
  EXPECT_EQ(std::string(out), "AB  ");
  EXPECT_EQ(fpep::formata_texto_campo(out, nullptr, 3, 0), 3);
  EXPECT_EQ(std::string(out), "   ");
  // With the filter, a glued number is separated.
  const std::string text = "AB 123" + std::string(35, 'X');
  EXPECT_EQ(fpep::formata_texto_campo(out, text.c_str(), 41, 1), 41);
  EXPECT_EQ(std::string(out), "AB 123 " + std::string(35, 'X'));
  fpep::ClearMessage();
  // An empty text is not padded to its width of 10; only the separator reaches the message.
  EXPECT_EQ(fpep::adiciona_campo_texto(out, "", 10, 0), 0);
  EXPECT_EQ(fpep::ps().out.length, 1);  // an empty field
}

}  // namespace
