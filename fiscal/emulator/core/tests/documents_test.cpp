// Fiscal-memory readings, vouchers, header programming, the line
// reservation and the header and owner prints on the recording back-end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fpemu/devices.hpp"
#include "memory_fixture.hpp"

namespace {

using rec::Op;

// Sends commands to an emulator with a provisioned memory, then checks the answer code, the state
// and counters in the shared image, and the lines kept by the recording back-end. Image and
// recorder carry over between the commands of a case, so a case opens what it needs, closes
// documents with '9' and empties the recorder before it counts lines. Some cases write a state
// straight into the image and must then renew its checksum before the next command.
class Documents : public MemoryTest {
 protected:
  void SetUp() override {
    MemoryTest::SetUp();
    fpemu::clear_device_buffers();
    provision();
  }
  void TearDown() override {
    fpemu::clear_device_buffers();
    MemoryTest::TearDown();
  }
  uint64_t coo() { return fpemu::bcd_value(fpemu::image.coo, 3); }
  // Command '1' without data leads to state 2. The recorder is emptied last, so the lines of the
  // opening do not count in the case. A failing ASSERT returns from this helper only.
  void open_day() {
    ASSERT_EQ(result('1'), 0);
    ASSERT_EQ(fpemu::image.state, 2);
    rec::reset();
  }
  static bool has(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
};

// Digits past the fixed width of the second field are ignored: 3112241 is read as 311224 and 00102
// as 0010. A two-digit year can fall in either century, 24 giving 2024 and 99 giving 1999. Each
// reading takes one COO and leaves the state as it was.
TEST_F(Documents, ReadingsPrintTheirFrame) {
  struct Case {
    int code;
    const char* data;
    const char* range;  // the range line, or null
  } cases[] = {{'G', "010124 311224", "Datas: de 01/01/2024 a 31/12/2024"},
               {'G', "310224 010299", "Datas: de 31/02/2024 a 01/02/1999"},  // not validated
               {'G', "010124 3112241", "Datas: de 01/01/2024 a 31/12/2024"},
               {'H', "0001 0010", "CRZ Inicial:0001        CRZ Final:0010"},
               {'H', "0001 00102", "CRZ Inicial:0001        CRZ Final:0010"},
               {'q', "", nullptr},
               {'q', "1", nullptr}};
  for (int state : {1, 2}) {
    if (state == 2) {
      ASSERT_EQ(result('1'), 0);
    }
    for (const auto& c : cases) {
      rec::reset();
      const uint64_t before = coo();
      ASSERT_EQ(result(c.code, c.data), 0) << char(c.code) << c.data;
      EXPECT_EQ(coo(), before + 1);
      EXPECT_EQ(fpemu::image.state, state);
      const auto lines = rec::printed();
      ASSERT_GE(lines.size(), 4u);
      EXPECT_TRUE(has(lines, "LOJA DE TESTE"));  // the header block, always
      EXPECT_TRUE(has(lines, "!" + std::string(8, ' ') + "LEITURA"));
      EXPECT_EQ(has(lines, "Datas:") || has(lines, "CRZ Inicial"), c.range != nullptr);
      if (c.range) {
        EXPECT_TRUE(has(lines, c.range)) << c.data;
      }
      EXPECT_TRUE(has({lines.back()}, "Fabr:87654321"));  // the closing lines
      EXPECT_FALSE(has(lines, "DIAS RESTANTES"));
    }
  }
}

// The space has to stand right after the fixed digits, so 0101240 fails with a digit in its place.
// A refusal prints nothing and takes no COO.
TEST_F(Documents, ReadingRefusals) {
  struct Case {
    int code;
    const char* data;
    int expected;
  } cases[] = {{'G', "0101240 311224", 2},
               {'G', "010124 31122", 2},
               {'G', "010124311224", 2},
               {'G', "01a124 311224", 2},
               {'G', "", 2},
               {'H', "001 0010", 2},
               {'H', "0001 001", 2},
               {'H', "00010010", 2},
               {'H', "", 2}};
  const uint64_t before = coo();
  for (const auto& c : cases) EXPECT_EQ(result(c.code, c.data), c.expected) << c.data;
  EXPECT_EQ(coo(), before);
  EXPECT_TRUE(rec::printed().empty());
  // Not in state 1 or 2.
  ASSERT_EQ(result('1', "1"), 0);  // the opening document stays open (state 11)
  for (const char* d : {"010124 311224"}) EXPECT_EQ(result('G', d), 1);
  EXPECT_EQ(result('H', "0001 0002"), 1);
  EXPECT_EQ(result('q'), 1);
  ASSERT_EQ(result('9'), 0);
  ASSERT_EQ(result('8'), 0);
  EXPECT_EQ(result('q'), 1);
  // Paper end before the state.
  rec::script().paper = 1;
  EXPECT_EQ(result('q'), fpemu::kPaperEnd);
}

// The argument "bad" would answer 2 on a formatted memory, so the same answer for all three
// commands shows that the fiscal memory is tested before the arguments.
TEST_F(Documents, ReadingNeedsAFormattedFiscalMemory) {
  std::remove(file(6).c_str());
  EXPECT_EQ(result('q'), fpemu::kNotFormattedReading);
  EXPECT_EQ(result('G', "bad"), fpemu::kNotFormattedReading);
  EXPECT_EQ(result('H', "0001 0002"), fpemu::kNotFormattedReading);
}

// In state 4 the command answers 0 without doing anything, even for code 99, so the data does not
// matter there. States 1, 3 and 5 answer 1. State 2 is the one that reaches the argument check,
// which wants two digits and refuses 00 and 21.
TEST_F(Documents, OpenVoucherStatesAndArguments) {
  struct Case {
    int state;
    const char* data;
    int expected;
  } cases[] = {{1, "01", 1}, {3, "01", 1}, {5, "01", 1}, {4, "01", 0}, {4, "99", 0},
               {2, "00", 2}, {2, "21", 2}, {2, "1", 2},  {2, "", 2},   {2, "x1", 2}};
  for (const auto& c : cases) {
    fpemu::image.state = static_cast<uint8_t>(c.state);
    fpemu::update_checksum();
    rec::reset();
    const uint64_t before = coo();
    EXPECT_EQ(result('7', c.data), c.expected) << c.state << c.data;
    EXPECT_EQ(coo(), before);
    EXPECT_EQ(fpemu::image.state, c.state);
    EXPECT_TRUE(rec::printed().empty());
  }
}

// The character after the two-digit code picks the form: } prints nothing, ] puts a rule in place
// of the header block, and none gives the header block. The same code is opened three times, so
// its printed number grows to 0003.
TEST_F(Documents, OpenVoucherForms) {
  open_day();
  ASSERT_EQ(result('W', "+03TROCO"), 0);
  const uint64_t gnf = fpemu::bcd_value(fpemu::image.gnf, 3);
  // Silent: nothing printed, the counters advance.
  uint64_t before = coo();
  ASSERT_EQ(result('7', "03}"), 0);
  EXPECT_TRUE(rec::printed().empty());
  EXPECT_EQ(coo(), before + 1);
  EXPECT_EQ(fpemu::bcd_value(fpemu::image.gnf, 3), gnf + 1);
  // Voucher counters are indexed by code minus one, so code 03 is found at index 2.
  EXPECT_EQ(fpemu::bcd_value(fpemu::image.voucher_counters[2], 2), 1u);
  EXPECT_EQ(fpemu::image.state, 4);
  EXPECT_EQ(fpemu::image.document_kind, 2);
  // Each voucher is closed before the next one, because '7' in state 4 would answer 0 and open
  // nothing.
  ASSERT_EQ(result('9'), 0);
  ASSERT_EQ(fpemu::image.state, 2);
  // A rule instead of the header block, and a title.
  rec::reset();
  ASSERT_EQ(result('7', "03]PROMO"), 0);
  auto lines = rec::printed();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], std::string(48, '-'));
  EXPECT_TRUE(has({lines[1]}, "Caixa:0007"));
  // An expanded line has room for half the 48 columns, so the title is centred in 24: (24 - 5) / 2
  // gives 9 spaces before PROMO. Padding then fills the text to 48 characters, the ! included.
  EXPECT_EQ(lines[2], "!" + std::string(9, ' ') + "PROMO" + std::string(48 - 1 - 9 - 5, ' '));
  EXPECT_EQ(lines[3], "  03:TROCO            (0002)");
  ASSERT_EQ(result('9'), 0);
  // The header block and the default title.
  rec::reset();
  ASSERT_EQ(result('7', "03"), 0);
  lines = rec::printed();
  EXPECT_TRUE(has(lines, "LOJA DE TESTE"));
  EXPECT_TRUE(has(lines, "COMPROVANTE N\xC3O FISCAL"));
  EXPECT_EQ(lines.back(), "  03:TROCO            (0003)");
  EXPECT_EQ(fpemu::image.line_counter, 0);
}

// The linked voucher is state 5 with document kind 99. It takes its COO when it opens, so a second
// '?' while it is open must not advance the counter again.
TEST_F(Documents, LinkedVoucher) {
  open_day();
  const uint64_t before = coo();
  EXPECT_EQ(result('?', "VIA CLIENTE"), 0);
  EXPECT_EQ(fpemu::image.state, 5);
  EXPECT_EQ(fpemu::image.document_kind, 99);
  EXPECT_EQ(coo(), before + 1);
  auto lines = rec::printed();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], std::string(48, '-'));
  EXPECT_TRUE(has({lines[2]}, "VIA CLIENTE"));
  EXPECT_EQ(result('?'), 0);  // already open: nothing done
  EXPECT_EQ(coo(), before + 1);
  EXPECT_EQ(result('!', "LINHA LIVRE"), 0);
  EXPECT_EQ(result('"', "EXPANDIDA"), 0);
  lines = rec::printed();
  EXPECT_EQ(lines[lines.size() - 2], "LINHA LIVRE");
  EXPECT_EQ(lines.back(), "!EXPANDIDA");
  EXPECT_EQ(result('9'), 0);
  EXPECT_EQ(fpemu::image.state, 2);
  EXPECT_TRUE(has({rec::printed().back()}, "Fabr:"));
  rec::reset();
  ASSERT_EQ(result('?'), 0);
  EXPECT_TRUE(has(rec::printed(), "COMPROVANTE N\xC3O FISCAL"));
  ASSERT_EQ(result('9'), 0);
  ASSERT_EQ(result('8'), 0);
  EXPECT_EQ(result('?'), 1);
}

// In states 1 and 2 the counter plus the lines asked for may reach 10: 3 + 7 passes, 3 + 8 answers
// 24. A success does not add to the counter. States 5, 9 and 13 accept more than that and set the
// counter to 0, while states 3 and 4 accept 9 + 5 and leave the counter at 9.
TEST_F(Documents, ReserveLines) {
  struct Case {
    int state;
    int counter;
    const char* data;
    int expected;
    int counter_after;
  } cases[] = {
      {2, 0, "10", 0, 0},  {2, 3, "07", 0, 3}, {2, 3, "08", 24, 3}, {1, 9, "02", 24, 9},
      {5, 9, "02", 0, 0},  {9, 5, "06", 0, 0}, {13, 1, "10", 0, 0}, {3, 9, "05", 0, 9},
      {4, 9, "05", 0, 9},  {2, 0, "1", 2, 0},  {2, 0, "", 2, 0},    {2, 0, "a1", 2, 0},
      {2, 0, "99", 24, 0}, {5, 0, "99", 0, 0},
  };
  for (const auto& c : cases) {
    fpemu::image.state = static_cast<uint8_t>(c.state);
    fpemu::image.line_counter = static_cast<uint8_t>(c.counter);
    fpemu::update_checksum();
    EXPECT_EQ(result('[', c.data), c.expected) << c.state << " " << c.counter << " " << c.data;
    EXPECT_EQ(fpemu::image.line_counter, c.counter_after) << c.state << " " << c.data;
  }
}

TEST_F(Documents, HeaderLinesAndTheHeaderPrint) {
  EXPECT_EQ(result('r', "0OFERTA DA SEMANA"), fpemu::kNotAllowed);  // outside intervention
  intervention(true);
  EXPECT_EQ(result('r', "5X"), fpemu::kBadArgument);
  EXPECT_EQ(result('r', ""), fpemu::kBadArgument);
  ASSERT_EQ(result('r', "0OFERTA DA SEMANA"), 0);
  ASSERT_EQ(result('r', ("2" + std::string(60, 'z')).c_str()), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(fpemu::image.header_lines[0]), 44),
            "OFERTA DA SEMANA" + std::string(28, ' '));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(fpemu::image.header_lines[2]), 44),
            std::string(44, 'z'));
  // '6' prints the block and answers '0' + its lines.
  rec::reset();
  auto a = run('6');
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.reply, "3");  // two header lines and one owner line
  auto lines = rec::printed();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "  OFERTA DA SEMANA" + std::string(30, ' '));
  EXPECT_EQ(lines[1], "  " + std::string(44, 'z') + "  ");
  EXPECT_TRUE(has({lines[2]}, "LOJA DE TESTE"));
  ASSERT_EQ(result('r', "2#"), 0);
  rec::reset();
  EXPECT_EQ(run('6').reply, "2");
  // A second '6' prints the block again.
  EXPECT_EQ(run('6').reply, "2");
  EXPECT_EQ(rec::printed().size(), 4u);
  // Only in state 1.
  intervention(false);
  // The day is opened with the intervention off, which is then set again, so the refusal of 'r'
  // can come from the state alone.
  ASSERT_EQ(result('K'), 0);
  ASSERT_EQ(result('1'), 0);
  intervention(true);
  EXPECT_EQ(result('r', "0X"), fpemu::kNotAllowed);
}

TEST_F(Documents, OwnerIdentificationPrint) {
  EXPECT_EQ(result('J'), fpemu::kNotAllowed);
  EXPECT_TRUE(rec::printed().empty());
  intervention(true);
  rec::reset();
  EXPECT_EQ(result('J'), 0);
  const auto lines = rec::printed();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "  LOJA DE TESTE" + std::string(33, ' '));
  EXPECT_EQ(lines[1], "14/11/2023 19:13 ");
  std::vector<int> feeds;
  for (const auto& c : rec::calls())
    if (c.op == Op::kAvancaCorta) feeds.push_back(c.a);
  EXPECT_EQ(feeds, std::vector<int>{0});
}

// Every command of the table is answered by its handler; the unsupported
// ones answer 15.
TEST_F(Documents, UnsupportedCommandsAnswer15) {
  for (int code : {'=', 'C', 'I', 'M', '`', 'a', 'b', 'l', 'm', 't', 'u', 'z', '{', '/', '#'})
    EXPECT_EQ(result(code), fpemu::kUnknownCommand) << char(code);
  rec::script().cheque = 1;
  rec::script().cmc7 = 1;
  // No data is passed, so a supported command may still refuse for its state or arguments; an
  // answer other than 15 is enough to show that a handler was reached.
  for (int code : {'6', '7', '?', 'G', 'H', 'J', '[', 'k', 'n', 'q', 'r', 'v', 'w', 'y'})
    EXPECT_NE(result(code), fpemu::kUnknownCommand) << char(code);
}

// A back-end reporting fewer than five columns: every line whose right end
// the core reads is refused, none read outside the line.
TEST_F(Documents, NarrowPrintWidthRefusesLines) {
  // State 3 is reached at the normal width, before the width shrinks, and the refused lines must
  // leave it unchanged.
  open_day();
  ASSERT_EQ(result('8'), 0);
  for (int columns : {0, 1, 4}) {
    rec::script().columns = columns;
    for (const char* cmd : {";", "<", "s", "^", "f"})
      EXPECT_EQ(result(cmd[0], "1,00 T#"), fpemu::kBadArgument) << cmd << " " << columns;
    EXPECT_EQ(result('d', "0000"), fpemu::kBeyondEnd);
    EXPECT_EQ(result('x', "00001,00 T "), fpemu::kBeyondEnd);
  }
  rec::script().columns = 48;
  EXPECT_EQ(fpemu::image.state, 3);
}

}  // namespace
