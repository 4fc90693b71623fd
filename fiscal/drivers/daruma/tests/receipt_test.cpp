// The fiscal receipt against the simulator: the exact arguments on its
// journal for the opening, items, discounts, cancellations, payments and
// the closing, the widths no value may exceed, the folding of host texts and
// the queue of linked payments.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "vorn/persistmem.h"

namespace drreceipt {

using namespace drtest;
namespace vt = vorn::plat::testing;

// Shared starting point for the receipt tests. A test either forces registers 056 and 057 to put
// the printer in a state, calls the driver and reads the journal, or lets the simulator move its
// own state through a whole receipt. Settings are written straight into the driver's
// configuration, with no detection run here, so a test that changes one has to put it back before
// its later steps rely on it.
class Receipt : public DriverCase {
 protected:
  // The base set-up comes first and the receipt values go on top of it. The link limit of 3
  // matters to the payment tests: forms 3 and up enter the queue, forms 1 and 2 do not.
  void SetUp() override {
    DriverCase::SetUp();
    fpdr::cfg().modelo = 1;
    fpdr::cfg().colunas = 48;
    fpdr::cfg().limite_vinculo = 3;
    printer.set_firmware("010500");
  }
  // The last frame the printer took.
  sim::Frame last() const {
    // An empty journal yields a blank frame, so a missing command shows up as a label mismatch and
    // not as undefined behaviour from back() on an empty vector.
    const auto f = frames();
    return f.empty() ? sim::Frame{} : f.back();
  }
  // The printer with a receipt taking items (056 '1', 057 '1'), or with no
  // document (056 '0'), as its registers say.
  void selling() {
    // These registers are forced without any opening being sent, so the driver's own document
    // state is not touched by this helper.
    printer.set_register(56, "1");
    printer.set_register(57, "1");
  }
  void idle() {
    printer.set_register(56, "0");
    printer.set_register(57, "0");
  }
  // The label must match whole. For register reads the label includes the register number, as in
  // "R200 083", so reads of different registers are counted apart.
  int count(const std::string& label) const {
    int n = 0;
    for (const auto& f : frames()) n += f.label == label;
    return n;
  }
};

// The single byte that ends the variable texts of a command. In the opening it also separates the
// three consumer texts, which is why host texts must not carry it through.
const std::string kFF(1, '\xff');

std::string spaces(std::size_t n) { return std::string(n, ' '); }

// The argument is one run of fixed cells: tax 2, quantity 7, price 8, a '1', discount 11, line
// count 2, code 14 and unit 3, then the description and 0xFF. Numbers are padded on the left with
// zeros, texts on the right with blanks.
TEST_F(Receipt, TheItemArgument) {
  struct Case {
    const char* code;
    const char* description;
    const char* quantity;
    const char* unit;
    const char* price;
    const char* tax;
    const char* discount;
    // The line count goes to the entry points that accept one, and sub is the number expected
    // after the 'F' in the frame's label.
    int lines;
    int sub;
    std::string arg;
  };
  // A short description fills 29 places: 5 letters and 24 blanks.
  const std::string d29 = "ARROZ" + spaces(24);
  // The second row sets every optional value: price "1250" becomes "00001250", discount "50"
  // becomes "00000000050" and 2 lines become "02". The third passes null for code, description and
  // unit, giving fourteen zeros, 29 blanks and the "UND" of the unit cell. In the last one "KGSX"
  // is cut to "KGS", since a unit that is merely too long is not invalid.
  const Case cases[] = {
      {"789", "ARROZ", "1000", "KG", "0001250", "1", nullptr, 0, 201,
       "01"
       "0001000"
       "00001250"
       "1"
       "00000000000"
       "00"
       "00000000000789"
       "KG " +
           d29 + kFF},
      {"789", "ARROZ", "1000", "KG", "1250", "01", "50", 2, 201,
       "01"
       "0001000"
       "00001250"
       "1"
       "00000000050"
       "02"
       "00000000000789"
       "KG " +
           d29 + kFF},
      {nullptr, nullptr, "1", nullptr, "1", "2", nullptr, 0, 201,
       "02"
       "0000001"
       "00000001"
       "1"
       "00000000000"
       "00"
       "00000000000000"
       "UND" +
           spaces(29) + kFF},
      // The code keeps its rightmost 14; an invalid unit takes the cell.
      {"123456789012345678", "   FEIJAO", "1", "K-G", "1", "3", nullptr, 0, 201,
       "03"
       "0000001"
       "00000001"
       "1"
       "00000000000"
       "00"
       "56789012345678"
       "UND"
       "FEIJAO" +
           spaces(23) + kFF},
      {"1", "X", "1", "KGSX", "1", "3", nullptr, 0, 201,
       "03"
       "0000001"
       "00000001"
       "1"
       "00000000000"
       "00"
       "00000000000001"
       "KGS"
       "X" +
           spaces(28) + kFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    selling();
    // Clearing before each row keeps last() from answering with the previous row's frame.
    printer.clear_journal();
    // Rows with a discount or a line count need the long entry point. The others use the short
    // one, which has to fill in a zero discount and "00" lines by itself.
    const int r =
        c.discount || c.lines
            ? FPDARUMA_registra_nl_it_desc(c.code, c.description, c.quantity, c.unit, c.price,
                                           c.tax, c.lines, c.discount)
            : FPDARUMA_registra_item(c.code, c.description, c.quantity, c.unit, c.price, c.tax);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(last().label, "F" + std::to_string(c.sub));
    EXPECT_EQ(last().args, c.arg);
  }
  // An invalid unit cell is reset to "UND".
  std::strcpy(FPDARUMA_aponta_unidade_do_item(), "K?");
  // An empty unit falls back on the cell, just as a null one does. The cell holds "K?" at this
  // point, so the fallback itself is invalid.
  ASSERT_EQ(FPDARUMA_registra_item("1", "X", "1", "", "1", "1"), 0);
  // The cells before the unit add up to 45, so the unit occupies positions 45 to 47.
  EXPECT_EQ(last().args.substr(2 + 7 + 8 + 1 + 11 + 2 + 14, 3), "UND");
  EXPECT_STREQ(FPDARUMA_aponta_unidade_do_item(), "UND");
  std::strcpy(FPDARUMA_aponta_unidade_do_item(), "LT");
  ASSERT_EQ(FPDARUMA_registra_item("1", "X", "1", nullptr, "1", "1"), 0);
  // A valid cell is used as it stands and padded to three places.
  EXPECT_EQ(last().args.substr(2 + 7 + 8 + 1 + 11 + 2 + 14, 3), "LT ");
}

// The description cell has three sizes: up to 29 characters it is padded to 29, a longer one goes
// to 77, and beyond that the text runs on to a ceiling of 233.
TEST_F(Receipt, DescriptionsAndTheirLines) {
  // Offset of the description, 48: the 45 places before the unit and the 3 of the unit itself.
  const int head = 2 + 7 + 8 + 1 + 11 + 2 + 14 + 3;
  const std::string forty(40, 'D');
  selling();
  // Forty characters do not fit in 29 places, so the 77 cell is used with 37 blanks. The argument
  // is then 48 + 77 + 1 = 126 bytes long.
  ASSERT_EQ(FPDARUMA_registra_item("1", forty.c_str(), "1", "UN", "1", "1"), 0);
  std::string args = last().args;
  EXPECT_EQ(args.size(), static_cast<std::size_t>(head + 77 + 1));
  EXPECT_EQ(args.substr(head), forty + spaces(37) + kFF);
  // A stored line: the count goes to 00, the line follows padded, and it is
  // cleared after the item.
  ASSERT_EQ(ECFIF_descritivo(1, "LINHA EXTRA"), 0);
  // The caller asks for 3 lines, but a stored line overrides that count. The stored text is padded
  // to the 48 columns: 11 letters and 37 blanks, placed right after the 29 of the description.
  ASSERT_EQ(FPDARUMA_registra_nl_item("1", "ARROZ", "1", "UN", "1", "1", 3), 0);
  args = last().args;
  EXPECT_EQ(args.substr(2 + 7 + 8 + 1 + 11, 2), "00");
  EXPECT_EQ(args.substr(head), "ARROZ" + spaces(24) + "LINHA EXTRA" + spaces(37) + kFF);
  EXPECT_EQ(fpdr::block().descricao[1][0], 0);
  // The same call again, now with no stored line, lets the caller's 3 through. This also proves
  // that the line was used up by one item.
  ASSERT_EQ(FPDARUMA_registra_nl_item("1", "ARROZ", "1", "UN", "1", "1", 3), 0);
  EXPECT_EQ(last().args.substr(2 + 7 + 8 + 1 + 11, 2), "03");
  // 233 characters at most.
  const std::string long_text(300, 'L');
  ASSERT_EQ(FPDARUMA_registra_item("1", long_text.c_str(), "1", "UN", "1", "1"), 0);
  // With 300 letters offered, the argument stops at 48 + 233 + 1 = 282 bytes.
  EXPECT_EQ(last().args.size(), static_cast<std::size_t>(head + 233 + 1));
  // No columns or no model: 2 and nothing sent.
  for (int model : {0, 8}) {
    printer.clear_journal();
    // Both values lie just outside the model codes 1 to 7.
    fpdr::cfg().modelo = static_cast<uint8_t>(model);
    EXPECT_EQ(FPDARUMA_registra_item("1", "X", "1", "UN", "1", "1"), 2);
    EXPECT_TRUE(frames().empty());
  }
  // The model is made valid again first, so that the zero columns alone account for the next
  // refusal.
  fpdr::cfg().modelo = 1;
  fpdr::cfg().colunas = 0;
  EXPECT_EQ(FPDARUMA_registra_item("1", "X", "1", "UN", "1", "1"), 2);
  EXPECT_TRUE(frames().empty());
}

// With command 207 one extra letter sits between the unit and the description. Whether it is used
// depends on the model, the firmware and the multiplication setting together.
TEST_F(Receipt, TheMultiplicationLetter) {
  struct Case {
    int model;
    const char* firmware;
    int forced;
    int sub;
    // Zero means that no letter is expected and the description starts at once. The mode is
    // checked apart from the letter, because it has a value in rows without one too.
    char letter;
    int mode;
  };
  // Models 1 and 2 take 207 with firmware 010500 or 020000 but stay at 201 with 010400, even when
  // the setting asks for a letter. Models 3 and 7 take it with 010000 already. Setting 1 gives
  // 'A', settings 2 and 3 give 'T', and 0 leaves 201 in the rows shown.
  const Case cases[] = {
      {1, "010500", 1, 207, 'A', 0}, {2, "010500", 2, 207, 'T', 1}, {1, "020000", 3, 207, 'T', 2},
      {1, "010400", 1, 201, 0, 0},   {2, "010400", 0, 201, 0, 0},   {3, "010000", 1, 207, 'A', 0},
      {7, "010000", 2, 207, 'T', 1}, {5, "010000", 0, 201, 0, 2},
  };
  const int at = 2 + 7 + 8 + 1 + 11 + 2 + 14 + 3;
  selling();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.model) + c.firmware + std::to_string(c.forced));
    fpdr::cfg().modelo = static_cast<uint8_t>(c.model);
    fpdr::cfg().multiplic = c.forced;
    // The value -1 means not decided yet. Without this reset the answer worked out for the
    // previous row's firmware would be kept for this one.
    fpdr::cfg().vers_sup_140 = -1;
    printer.set_firmware(c.firmware);
    printer.clear_journal();
    ASSERT_EQ(FPDARUMA_registra_item("1", "ARROZ", "1", "UN", "1", "1"), 0);
    EXPECT_EQ(last().label, "F" + std::to_string(c.sub));
    if (c.letter) {
      EXPECT_EQ(last().args[at], c.letter);
    } else {
      // With command 201 the place of the letter is taken by the first character of the
      // description.
      EXPECT_EQ(last().args.substr(at, 5), "ARROZ");
    }
    EXPECT_EQ(ECFIF_modo_multiplicacao(), c.mode);
  }
  // Decided once; a failed read is false and read again next time.
  fpdr::cfg().modelo = 1;
  fpdr::cfg().multiplic = 1;
  fpdr::cfg().vers_sup_140 = -1;
  printer.set_firmware("010500");
  // This answer names register 083 but brings no version digits, so the version check fails for
  // the first item.
  printer.queue_raw_answer(bytes({':', '0', '0', '8', '3', 0x0D, 0x00}));
  printer.clear_journal();
  // The first item goes out as 201 because the version is unknown, the second reads the register
  // again and gets 207, and the third uses the kept answer. Three items therefore cost two reads.
  ASSERT_EQ(FPDARUMA_registra_item("1", "ARROZ", "1", "UN", "1", "1"), 0);
  EXPECT_EQ(last().label, "F201");
  ASSERT_EQ(FPDARUMA_registra_item("1", "ARROZ", "1", "UN", "1", "1"), 0);
  EXPECT_EQ(last().label, "F207");
  ASSERT_EQ(FPDARUMA_registra_item("1", "ARROZ", "1", "UN", "1", "1"), 0);
  EXPECT_EQ(count("R200 083"), 2);
  fpdr::cfg().modelo = 0;
  fpdr::cfg().multiplic = 0;
  // With no model and no setting there is nothing to derive a mode from, and -1 says so.
  EXPECT_EQ(ECFIF_modo_multiplicacao(), -1);
}

// A number that does not fit its cell is refused with 2 before anything is sent, because dropping
// digits would register a different amount.
TEST_F(Receipt, NoValueIsEverCut) {
  struct Case {
    const char* quantity;
    const char* price;
    const char* tax;
    const char* discount;
  };
  // The first four rows are each one digit too long: 8 for quantity, 9 for price, 3 for tax and 12
  // for discount. The last three leave out a value that has no default.
  const Case cases[] = {{"12345678", "1", "1", nullptr}, {"1", "123456789", "1", nullptr},
                        {"1", "1", "123", nullptr},      {"1", "1", "1", "123456789012"},
                        {nullptr, "1", "1", nullptr},    {"1", nullptr, "1", nullptr},
                        {"1", "1", nullptr, nullptr}};
  for (const Case& c : cases) {
    printer.clear_journal();
    EXPECT_EQ(FPDARUMA_registra_item_desc("1", "X", c.quantity, "UN", c.price, c.tax, c.discount),
              2);
    // No frame at all means that not even a register was read before the refusal.
    EXPECT_TRUE(frames().empty());
  }
  // With a receipt taking payments on the printer, the refusals below can be put down to the
  // widths alone.
  printer.set_register(56, "1");
  printer.clear_journal();
  // Payments and subtotal discounts hold 12 digits and item discounts 11, so these three values
  // are also one digit over.
  EXPECT_EQ(FPDARUMA_pagamento(1, "1234567890123", nullptr, nullptr), 2);
  EXPECT_EQ(FPDARUMA_desc_item(1, "123456789012"), 2);
  EXPECT_EQ(FPDARUMA_desc_subtot("1234567890123"), 2);
  EXPECT_TRUE(frames().empty());
  // Leading zeros are not significant.
  ASSERT_EQ(FPDARUMA_pagamento(1, "0000000001250", nullptr, nullptr), 0);
  // Thirteen characters came in, but only "1250" counts, and it is padded again to the 12 places.
  EXPECT_EQ(last().args,
            "01"
            "000000001250" +
                kFF);
  selling();
  // Each number here is one character longer than its cell and passes because the surplus is a
  // leading zero.
  ASSERT_EQ(FPDARUMA_registra_item("1", "X", "00000001", "UN", "000000001", "001"), 0);
  EXPECT_EQ(last().args.substr(0, 17),
            "01"
            "0000001"
            "00000001");
}

// A 0xFF inside a host text would read as the end of that text and shift what follows. It has to
// become 'y' before the driver adds its own separators, so the tests count the 0xFF bytes left in
// each argument.
TEST_F(Receipt, HostTextsAreFoldedBeforeTheSeparators) {
  auto ffs = [](const std::string& s) {
    int n = 0;
    for (char c : s) n += c == '\xff';
    return n;
  };
  ASSERT_EQ(FPDARUMA_inicia_cf("JO\xffO", nullptr, "RUA \xff"), 0);
  // The opening has one separator for each of its three texts, the null name included, so two more
  // 0xFF bytes from the host would have made five.
  EXPECT_EQ(ffs(last().args), 3);
  EXPECT_NE(last().args.find("JOyO"), std::string::npos);
  ASSERT_EQ(FPDARUMA_registra_item("1", "CAF\xff", "1", "UN", "1", "1"), 0);
  EXPECT_EQ(ffs(last().args), 1);
  EXPECT_NE(last().args.find("CAFy"), std::string::npos);
  printer.set_register(56, "1");
  ASSERT_EQ(FPDARUMA_pagamento(1, "100", "CART\xff", nullptr), 0);
  EXPECT_EQ(ffs(last().args), 1);
  ASSERT_EQ(FPDARUMA_fecha_cupom("OBRIGADO \xff", nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr),
            0);
  EXPECT_EQ(ffs(last().args), 1);
  ASSERT_EQ(ECFIF_id_aplicacao("APP \xff"), 0);
  // The application text has a fixed width and no end mark, so not a single 0xFF may remain.
  EXPECT_EQ(ffs(last().args), 0);
}

// The expected bytes come from a separate small program, so a mistake in the driver's widths or
// padding is not repeated in the expectation.
TEST_F(Receipt, TheOpeningAgainstPython) {
  // The widths are 20, 30 and 75. A '-' stands for a missing text and yields the bare separator,
  // without the padding a present text gets.
  const std::string script =
      "import sys\n"
      "out = b''\n"
      "for text, width in zip(sys.argv[1:4], (20, 30, 75)):\n"
      "    if text != '-':\n"
      "        out += text[:width].ljust(width).encode()\n"
      "    out += b'\\xff'\n"
      "sys.stdout.buffer.write(out)\n";
  ASSERT_TRUE(vorn::testing::write_file(path("consumer.py"), script));
  // The texts are put between single quotes on a shell command line, so a test text must not
  // contain one.
  auto python = [&](const std::string& a, const std::string& b, const std::string& c) {
    return vorn::testing::command_output("/usr/bin/python3 " + path("consumer.py") + " '" + a +
                                         "' '" + b + "' '" + c + "'");
  };
  // Stored lines, one missing.
  ASSERT_EQ(ECFIF_identifica_consumidor(1, "12345678901"), 0);
  ASSERT_EQ(ECFIF_identifica_consumidor(3, "RUA DAS FLORES, 100"), 0);
  // A false count is planted so that the later check for an empty queue proves something.
  fpdr::block().vinculados = 5;
  idle();
  ASSERT_EQ(ECFIF_inicio_venda(), 0);
  EXPECT_EQ(last().label, "F200");
  // The missing middle text takes no room: 20 + 1, then 1, then 75 + 1 make 98 bytes.
  EXPECT_EQ(last().args, python("12345678901", "-", "RUA DAS FLORES, 100"));
  // Cleared after the opening, the queue empty, the day opened.
  EXPECT_EQ(fpdr::block().consumidor1[0], 0);
  EXPECT_EQ(fpdr::block().consumidor3[0], 0);
  EXPECT_EQ(fpdr::linked_count(), 0);
  EXPECT_TRUE(fpdr::day_opened());
  idle();
  // The name has 38 characters and keeps 30, which drops "COMPRIDO". The empty third text is
  // treated like a missing one.
  ASSERT_EQ(FPDARUMA_inicia_cf("CPF 1", "FULANO DE TAL COM UM NOME BEM COMPRIDO", ""), 0);
  EXPECT_EQ(last().args, python("CPF 1", "FULANO DE TAL COM UM NOME BEM COMPRIDO", "-"));
  // The text of inic_venda_txt only without a stored line 1.
  idle();
  ASSERT_EQ(ECFIF_inic_venda_txt("TEXTO"), 0);
  EXPECT_EQ(last().args, python("TEXTO", "-", "-"));
  ASSERT_EQ(ECFIF_identifica_consumidor(1, "GUARDADO"), 0);
  idle();
  ASSERT_EQ(ECFIF_inic_venda_txt("TEXTO"), 0);
  // The stored line wins and "TEXTO" is not sent.
  EXPECT_EQ(last().args, python("GUARDADO", "-", "-"));
  // A refused opening keeps the lines.
  ASSERT_EQ(ECFIF_identifica_consumidor(2, "NOME"), 0);
  idle();
  printer.force_code(60);
  EXPECT_EQ(ECFIF_inicio_venda(), 16);
  // Keeping the line lets the host repeat the opening without identifying the consumer again.
  EXPECT_STREQ(fpdr::block().consumidor2, "NOME");
  EXPECT_EQ(ECFIF_suporta_id_consumidor(), 1);
}

// Item adjustments carry the position in 3 digits, a digit 1 for discount or 3 for surcharge, and
// the value in 11 digits. Subtotal adjustments put the kind digit first, followed by 12 digits of
// value.
TEST_F(Receipt, DiscountsSurchargesAndCancellations) {
  selling();
  printer.set_register(58, "007");
  // Position -1 stands for the latest item, whose number is taken from register 058. With "007"
  // there, the argument starts with "007" and the 1 of a discount.
  ASSERT_EQ(ECFIF_desc_item_pos(-1, "0050"), 0);
  EXPECT_EQ(last().args,
            "0071"
            "00000000050");
  ASSERT_EQ(ECFIF_acresc_item_pos(12, "100"), 0);
  EXPECT_EQ(last().args,
            "0123"
            "00000000100");
  // 999 is the highest position accepted; 0 and 1000 below are the nearest ones refused.
  ASSERT_EQ(FPDARUMA_desc_item(999, "1"), 0);
  EXPECT_EQ(last().label, "F202");
  printer.clear_journal();
  EXPECT_EQ(ECFIF_desc_item_pos(0, "1"), 2);
  EXPECT_EQ(ECFIF_desc_item_pos(1000, "1"), 2);
  EXPECT_EQ(ECFIF_desc_item_pos(1, nullptr), 2);
  EXPECT_EQ(FPDARUMA_canc_item(0), 2);
  EXPECT_EQ(ECFIF_canc_it_posic(1000), 2);
  EXPECT_TRUE(frames().empty());
  struct Case {
    const char* r56;
    int subtotal_sub, cancel_sub;
  };
  // Register 056 selects the command family: '1' gives 206 and 203, '2' gives 223 and 221. For '3'
  // and '0' there is nothing to adjust or cancel and the result is 1.
  for (const Case& c :
       {Case{"1", 206, 203}, Case{"2", 223, 221}, Case{"3", 0, 0}, Case{"0", 0, 0}}) {
    SCOPED_TRACE(c.r56);
    printer.set_register(56, c.r56);
    struct Call {
      int (*fn)(const char*);
      int kind;
    };
    // Two entry points share kind 1, because both must produce the same subtotal discount.
    for (const Call& call : {Call{FPDARUMA_desc_subtot_perc, 0}, Call{FPDARUMA_desc_subtot, 1},
                             Call{FPDARUMA_acres_subtot_perc, 2}, Call{ECFIF_acresc_subtot, 3},
                             Call{ECFIF_desconto_subtot, 1}}) {
      printer.clear_journal();
      const int r = call.fn("001250");
      if (c.subtotal_sub == 0) {
        EXPECT_EQ(r, 1);
        // The adjustment commands are counted by label, because the driver may still have read
        // registers to find out that nothing can be adjusted.
        EXPECT_EQ(count("F206") + count("F223"), 0);
        continue;
      }
      ASSERT_EQ(r, 0);
      EXPECT_EQ(last().label, "F" + std::to_string(c.subtotal_sub));
      EXPECT_EQ(last().args, std::to_string(call.kind) + "000000001250");
    }
    printer.clear_journal();
    const int r = ECFIF_canc_it_posic(5);
    if (c.cancel_sub == 0) {
      EXPECT_EQ(r, 1);
    } else {
      ASSERT_EQ(r, 0);
      EXPECT_EQ(last().label, "F" + std::to_string(c.cancel_sub));
      EXPECT_EQ(last().args, "005");
    }
  }
  for (auto fn : {ECFIF_canc_anterior, ECFIF_canc_cupom}) {
    // The state is forced again on each pass, so the second call does not depend on what the first
    // cancellation left in the registers.
    selling();
    printer.clear_journal();
    ASSERT_EQ(fn(), 0);
    EXPECT_EQ(last().label, "F211");
    EXPECT_EQ(last().args, "");
  }
}

TEST_F(Receipt, Payments) {
  printer.set_register(56, "1");
  printer.set_register(26, "000321");
  // Zero: nothing sent, 0, the document state back to none.
  fpdr::set_doc_state(1);
  // An empty text counts as a zero amount and succeeds, while a null pointer further down is
  // refused with 2.
  for (const char* zero : {"000", "0", ""}) {
    printer.clear_journal();
    EXPECT_EQ(FPDARUMA_pagamento(1, zero, nullptr, nullptr), 0);
    EXPECT_TRUE(frames().empty());
  }
  EXPECT_EQ(fpdr::doc_state(), 0);
  // Payment forms run from 1 to 20, and these two calls try the numbers just outside.
  EXPECT_EQ(ECFIF_forma_de_pagamento(21, "100", nullptr, nullptr), 2);
  EXPECT_EQ(ECFIF_forma_de_pagamento(0, "100", nullptr, nullptr), 2);
  EXPECT_EQ(ECFIF_forma_de_pagamento(1, nullptr, nullptr, nullptr), 2);
  // Sub-command by register 056 and the driver's document.
  struct Case {
    const char* r56;
    int doc, kind;
    int result, sub;
  };
  // Register 056 decides first. When it says '0', the driver's own document state and kind take
  // over: kinds 0 and 2 succeed without a payment command, and kind 3 sends the 225. Without a
  // driver document the result is 1.
  const Case cases[] = {
      {"1", 0, 0, 0, 209},
      {"2", 0, 0, 0, 225},
      {"0", 1, 2, 0, 0},
      {"0", 1, 0, 0, 0},
      // The printer, with no document of its own, refuses the 225.
      {"0", 1, 3, 1, 225},
      {"0", 0, 3, 1, 0},
      {"3", 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.r56) + std::to_string(c.doc) + std::to_string(c.kind));
    printer.set_register(56, c.r56);
    fpdr::block().estado_doc = static_cast<uint8_t>(c.doc);
    // The kind is kept in the block as bytes, so it is copied in and not assigned through a
    // pointer of another type.
    std::memcpy(fpdr::block().tipo_cnf, &c.kind, 4);
    printer.clear_journal();
    EXPECT_EQ(FPDARUMA_pagamento(1, "100", nullptr, nullptr), c.result);
    // Counting both commands together also catches a payment sent under the wrong one.
    EXPECT_EQ(count("F209") + count("F225"), c.sub ? 1 : 0);
    if (c.sub) {
      EXPECT_EQ(last().label, "F" + std::to_string(c.sub));
    }
  }
  fpdr::block().estado_doc = 0;
  printer.set_register(56, "1");
  // Texts at the columns, the whole argument at most 84, then 0xFF.
  fpdr::cfg().colunas = 40;
  ASSERT_EQ(FPDARUMA_pagamento(2, "1250", "CARTAO", "PARCELA 1 DE 3 NO CARTAO DE CREDITO DA LOJA"),
            0);
  // Form and value take 14 places and the first text, padded to the columns, another 40. That
  // leaves 30 of the 84 for the second text, which ends in "DE CR". The 0xFF comes after the cut
  // and is not part of the 84.
  const std::string want = ("02"
                            "000000001250"
                            "CARTAO" +
                            spaces(34) + "PARCELA 1 DE 3 NO CARTAO DE CREDITO DA LOJA")
                               .substr(0, 84) +
                           kFF;
  EXPECT_EQ(last().args, want);
  fpdr::cfg().colunas = 48;
  // Raw error 119 counts as success.
  printer.force_code(119);
  EXPECT_EQ(FPDARUMA_pagamento(1, "100", nullptr, nullptr), 0);
  printer.force_code(17);
  // Another raw error, 17, is still reported as a failure, so the exception holds for 119 and not
  // for refusals in general.
  EXPECT_EQ(FPDARUMA_pagamento(1, "100", nullptr, nullptr), 1);
}

// Payments at or above the link limit are recorded in the persistent block with form, receipt
// number and value. The queue has 30 places, and a further record pushes out the oldest.
TEST_F(Receipt, TheLinkedPaymentQueue) {
  printer.set_register(56, "1");
  printer.set_register(26, "000321");
  // Below the limit: not queued.
  ASSERT_EQ(FPDARUMA_pagamento(2, "100", nullptr, nullptr), 0);
  EXPECT_EQ(fpdr::linked_count(), 0);
  for (int i = 1; i <= 31; ++i) {
    char value[16];
    std::snprintf(value, sizeof value, "%d", i);
    // Odd numbers pay with form 4 and even ones with form 3, both within the limit. Form and value
    // together then tell which payment a record came from.
    ASSERT_EQ(FPDARUMA_pagamento(3 + i % 2, value, nullptr, nullptr), 0);
  }
  EXPECT_EQ(fpdr::linked_count(), 30);
  const fpdr::LinkedRecord& first = fpdr::block().fila[0];
  int32_t form = 0;
  // The form is stored as raw bytes and copied out, which avoids reading an integer from a place
  // that may not be aligned.
  std::memcpy(&form, first.forma, 4);
  // The oldest (value 1) was dropped.
  EXPECT_EQ(form, 3);
  // The receipt number comes from register 026 as it stood at the payment, leading zeros included.
  EXPECT_STREQ(first.coo, "000321");
  EXPECT_STREQ(first.valor, "000000000002");
  // The newest payment is at the end, so records move forward when the oldest one leaves.
  EXPECT_STREQ(fpdr::block().fila[29].valor, "000000000031");
  // The changed bit must be set, or a later save that looks for changes would skip the new
  // records.
  EXPECT_TRUE(ECFIF_aponta_nvmem()->flags & 1);
}

TEST_F(Receipt, TheClosing) {
  ASSERT_EQ(ECFIF_publicit(0, "VOLTE SEMPRE"), 0);
  ASSERT_EQ(ECFIF_publicit(2, "!PROMOCAO"), 0);
  // Sixty letters are offered for a line that may hold 48.
  ASSERT_EQ(ECFIF_publicit(3, std::string(60, 'P').c_str()), 0);
  selling();
  ASSERT_EQ(ECFIF_fim_venda(), 0);
  EXPECT_EQ(last().label, "F210");
  EXPECT_EQ(last().args,
            "0"
            "VOLTE SEMPRE\n"
            "\x0e"
            "PROMOCAO\n" +
                std::string(48, 'P') + kFF);
  for (const auto& line : fpdr::block().publicidade) EXPECT_EQ(line[0], 0);
  // Half the columns after '!'.
  selling();
  ASSERT_EQ(FPDARUMA_fecha_cupom("!"
                                 "123456789012345678901234567890",
                                 "", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  // After '!' there is room for 48 / 2 = 24 characters, so the last six digits are lost. The 0x0E
  // stands in a literal of its own because a hex escape would swallow the digits after it.
  EXPECT_EQ(last().args,
            "0"
            "\x0e"
            "123456789012345678901234"
            "\n" +
                kFF);
  // A refusal with the printer idle is taken as done.
  printer.force_code(60);
  // Register 057 says '0', meaning no receipt is left open, so the refused closing had nothing
  // more to do.
  printer.set_register(56, "1");
  printer.set_register(57, "0");
  EXPECT_EQ(ECFIF_fim_venda(), 0);
  EXPECT_EQ(fpdr::doc_state(), 0);
  // A refusal with a receipt still open is remembered for the repeat.
  printer.force_code(60);
  printer.set_register(57, "2");
  EXPECT_EQ(ECFIF_fim_venda(), 16);
  // The number 5 identifies the closing for ECFIF_repete, which sends it once more and then
  // forgets it.
  EXPECT_EQ(fpdr::st().remembered, 5);
  printer.clear_journal();
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(count("F210"), 1);
  EXPECT_EQ(fpdr::st().remembered, 0);
}

TEST_F(Receipt, AroundTheReceipt) {
  // Message lines: index 0 with an empty text clears them all; a stored
  // line at most 48 characters whatever the cell.
  ASSERT_EQ(ECFIF_publicit(1, "A"), 0);
  ASSERT_EQ(ECFIF_publicit(0, ""), 0);
  for (const auto& line : fpdr::block().publicidade) EXPECT_EQ(line[0], 0);
  fpdr::cfg().colunas = 57;
  ASSERT_EQ(ECFIF_descritivo(0, std::string(60, 'x').c_str()), 0);
  // The text starts one byte into its cell, so the length is measured from there. It stops at 48
  // although the columns were set to 57.
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(fpdr::block().descricao[0] + 1)), 48u);
  ASSERT_EQ(ECFIF_descritivo(4, "FORA"), 0);
  // The total by register 057.
  struct Total {
    const char* r57;
    int kind;
    bool sent;
  };
  printer.set_register(56, "1");
  // The total goes out while items are being taken, or in state '5' for kind 3. In the other rows
  // nothing is printed, and the call still returns 0.
  for (const Total& t :
       {Total{"1", 0, true}, Total{"5", 3, true}, Total{"5", 2, false}, Total{"2", 9, false}}) {
    printer.set_register(57, t.r57);
    std::memcpy(fpdr::block().tipo_cnf, &t.kind, 4);
    printer.clear_journal();
    ASSERT_EQ(ECFIF_imprime_total("100"), 0);
    EXPECT_EQ(count("F206"), t.sent ? 1 : 0) << t.r57 << t.kind;
    if (t.sent) {
      // This is a subtotal discount of kind 1 with a value of zero. The "100" given by the host
      // does not appear in it.
      EXPECT_EQ(last().args, "1000000000000");
    }
  }
  // The application text at 84.
  ASSERT_EQ(ECFIF_id_aplicacao("PDV 1.0"), 0);
  EXPECT_EQ(last().label, "C214");
  EXPECT_EQ(last().args, "PDV 1.0" + spaces(77));
  ASSERT_EQ(ECFIF_id_aplicacao(std::string(90, 'a').c_str()), 0);
  // Longer texts are cut to the same 84 that shorter ones are padded to, with no end mark after
  // them.
  EXPECT_EQ(last().args, std::string(84, 'a'));
  EXPECT_EQ(ECFIF_id_aplicacao(nullptr), 2);
  // Authentication only on the FS2100T; a failure frees the mechanism.
  printer.clear_journal();
  // On model 1 the call succeeds and sends nothing, so a host need not know which models have the
  // mechanism.
  EXPECT_EQ(ECFIF_autenticacao("AUT"), 0);
  EXPECT_TRUE(frames().empty());
  fpdr::cfg().modelo = 2;
  ASSERT_EQ(ECFIF_autenticacao("A!BC[D]"), 0);
  EXPECT_EQ(last().label, "ESCY/0");
  // The '!' and the two brackets are removed from the text before it is sent.
  EXPECT_EQ(last().args, "ABCD" + kFF);
  printer.queue_fault(dev::fault(dev::FaultKind::kSilence));
  {
    vt::VirtualClock clock;
    printer.clear_journal();
    EXPECT_EQ(ECFIF_autenticacao("AUT"), 0);
  }
  // Even though the call returned 0, the release command must have gone out once after the
  // silence.
  EXPECT_EQ(count("ESC0/24"), 1);
  // The constant answers.
  struct Constant {
    int (*fn)();
    int result;
  };
  // The item limit of 999 agrees with the highest position that the discount and cancellation
  // calls accept.
  for (const Constant& c :
       {Constant{ECFIF_pode_desc_item, 0}, Constant{ECFIF_pode_acres_item, 0},
        Constant{ECFIF_pode_canc_anterior, 0}, Constant{ECFIF_suporta_desc_item_pos, 1},
        Constant{ECFIF_tem_doc_autent, 0}, Constant{ECFIF_cabecalho, 0},
        Constant{ECFIF_maximo_de_itens, 999}}) {
    EXPECT_EQ(c.fn(), c.result);
  }
  EXPECT_EQ(ECFIF_troco("1"), 0);
  EXPECT_EQ(ECFIF_cancela("1"), 15);
  EXPECT_EQ(ECFIF_canc_desconto("1"), 15);
  EXPECT_EQ(ECFIF_consiste_linha("1"), 0);
  EXPECT_EQ(ECFIF_guarda_subtotal("1"), 0);
  LogRecorder::install(0x02);
  ECFIF_pode_desc_item();
  EXPECT_TRUE(LogRecorder::has("pode_desc_item()"));
}

// No register is forced in this test: each step has to find the state that the simulator reached
// through the step before it.
TEST_F(Receipt, AWholeReceipt) {
  ASSERT_EQ(ECFIF_identifica_consumidor(1, "CPF 123"), 0);
  ASSERT_EQ(ECFIF_inicio_venda(), 0);
  ASSERT_EQ(FPDARUMA_registra_item("1", "ARROZ", "1000", "KG", "1250", "1"), 0);
  ASSERT_EQ(ECFIF_descritivo(0, "TIPO 1"), 0);
  ASSERT_EQ(FPDARUMA_registra_item("2", "FEIJAO", "2000", "KG", "800", "1"), 0);
  ASSERT_EQ(ECFIF_desc_item_pos(2, "100"), 0);
  // Items still being taken (057 '1'): the total is printed.
  ASSERT_EQ(ECFIF_imprime_total(nullptr), 0);
  ASSERT_EQ(FPDARUMA_pagamento(1, "2850", nullptr, nullptr), 0);
  ASSERT_EQ(ECFIF_publicit(0, "OBRIGADO"), 0);
  ASSERT_EQ(ECFIF_fim_venda(), 0);
  std::vector<std::string> labels;
  for (const auto& f : frames()) {
    // Register reads are left out, because how often the driver looks at the state is not what
    // this sequence fixes. Comparing at position 0 makes it a prefix test.
    if (f.label.rfind("R200", 0) != 0) labels.push_back(f.label);
  }
  // Storing the extra description and the closing message adds no command of its own; both travel
  // inside the next item and the closing.
  EXPECT_EQ(labels,
            (std::vector<std::string>{"F200", "F201", "F201", "F202", "F206", "F209", "F210"}));
  // 12,50 + 16,00 - 1,00 paid with 28,50.
  const sim::ReceiptView r = printer.receipt();
  // Quantities have three decimals, so "2000" at 8,00 is 16,00. In cents, 1250 + 1600 - 100 =
  // 2750, and 2850 - 2750 leaves 100 of change.
  EXPECT_EQ(r.total, 2750);
  EXPECT_EQ(r.change, 100);
  EXPECT_TRUE(r.closed);
}

// Here the printed text is the expected result, which checks the whole way from the calls to the
// paper.
TEST_F(Receipt, AWholeReceiptOnThePrintersRoll) {
  ASSERT_TRUE(printer.set_paper_file(path("roll.txt")));
  const std::string feijao = "FEIJAO CARIOCA TIPO 1 PACOTE DE UM QUILO";  // 40
  ASSERT_EQ(ECFIF_identifica_consumidor(1, "12345678901"), 0);
  ASSERT_EQ(ECFIF_inicio_venda(), 0);
  ASSERT_EQ(FPDARUMA_registra_item("1", "ARROZ", "1000", "KG", "1250", "1"), 0);
  ASSERT_EQ(ECFIF_descritivo(0, "SAFRA 2026"), 0);
  // The stored "SAFRA 2026" belongs to this item, the next one registered, and overrides the line
  // count of 1.
  ASSERT_EQ(FPDARUMA_registra_nl_item("2", feijao.c_str(), "2000", "KG", "800", "2", 1), 0);
  ASSERT_EQ(FPDARUMA_registra_item("3", "LEITE", "3000", "LT", "499", "1"), 0);
  ASSERT_EQ(ECFIF_desconto_subtot("347"), 0);
  // The card first (queued: form 3 is at the limit), then cash with change.
  ASSERT_EQ(ECFIF_forma_de_pagamento(3, "2000", "CARTAO", nullptr), 0);
  ASSERT_EQ(ECFIF_forma_de_pagamento(1, "2500", nullptr, nullptr), 0);
  ASSERT_EQ(ECFIF_publicit(0, "OBRIGADO PELA PREFERENCIA"), 0);
  ASSERT_EQ(ECFIF_fim_venda(), 0);
  const sim::ReceiptView r = printer.receipt();
  EXPECT_TRUE(r.closed);
  EXPECT_EQ(r.coo, 2);
  EXPECT_EQ(r.items, 3);
  // 12,50 + 16,00 + 14,97 - 3,47 = 40,00, paid with 45,00.
  EXPECT_EQ(r.total, 4000);
  EXPECT_EQ(r.paid, 4500);
  EXPECT_EQ(r.change, 500);
  EXPECT_EQ(printer.register_data(56), "0");
  // One record, not two: the cash payment uses form 1, below the limit.
  ASSERT_EQ(fpdr::linked_count(), 1);
  int32_t form = 0;
  std::memcpy(&form, fpdr::block().fila[0].forma, 4);
  EXPECT_EQ(form, 3);
  EXPECT_STREQ(fpdr::block().fila[0].coo, "000002");
  EXPECT_STREQ(fpdr::block().fila[0].valor, "000000002000");
  // The second item shows the long layout on paper: 40 letters, 37 blanks up to the 77, then the
  // stored line. The discount is taken from the subtotal of 43,47, and TOTAL comes after both
  // payments.
  const std::string roll =
      "COO:000002 CUPOM FISCAL\n"
      "CPF/CNPJ: 12345678901\n"
      "001 00000000000001 ARROZ\n"
      "    1,000 KG X 12,50 T01 12,50\n"
      "002 00000000000002 " +
      feijao + spaces(37) + "SAFRA 2026\n" +
      "    2,000 KG X 8,00 T02 16,00\n"
      "003 00000000000003 LEITE\n"
      "    3,000 LT X 4,99 T01 14,97\n"
      "SUBTOTAL 43,47\n"
      "DESCONTO -3,47\n"
      "FORMA 03 20,00\n"
      "    CARTAO\n"
      "FORMA 01 25,00\n"
      "TOTAL R$ 40,00\n"
      "TROCO 5,00\n"
      "OBRIGADO PELA PREFERENCIA\n"
      "FIM COO:000002\n";
  EXPECT_EQ(vorn::testing::read_file(path("roll.txt")), roll);
}

// The simulator checks its own tables and amounts here, and the driver turns the refusals into
// results: 1 for the wrong state, 3 for something not programmed, 2 for a bad value.
TEST_F(Receipt, ThePrintersRefusalsByMeaning) {
  // Tax 5 and form 4 not programmed; an item past its discount; a payment
  // the printer takes with its 119.
  std::string rates(16 * 5, '0');
  // Rates are 5 characters each, so tax 5 starts at offset 20; a 0xFF there marks it as not
  // programmed.
  rates[4 * 5] = '\xff';
  printer.set_register(125, rates);
  std::string forms(20 * 15, ' ');
  // Forms are 15 characters each, so form 4 starts at offset 45.
  forms[3 * 15] = '\xff';
  printer.set_register(126, forms);
  EXPECT_EQ(FPDARUMA_registra_item("1", "X", "1000", "UN", "100", "1"), 1) << "no receipt open";
  ASSERT_EQ(FPDARUMA_inicia_cf(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(FPDARUMA_registra_item("1", "X", "1000", "UN", "100", "5"), 3);
  // The item is worth 1,00 and the discount 1,01, which is more than there is to take off.
  EXPECT_EQ(FPDARUMA_registra_item_desc("1", "X", "1000", "UN", "100", "1", "101"), 2);
  ASSERT_EQ(FPDARUMA_registra_item("1", "X", "1000", "UN", "100", "1"), 0);
  EXPECT_EQ(ECFIF_canc_it_posic(2), 2) << "no item 2";
  EXPECT_EQ(FPDARUMA_pagamento(4, "100", nullptr, nullptr), 3);
  printer.answer_payments_with(119);
  EXPECT_EQ(FPDARUMA_pagamento(1, "100", nullptr, nullptr), 0);
  EXPECT_TRUE(LogRecorder::has("forma_de_pagamento()=1, tratado como OK."));
  // The printer did take the money although it answered 119. Reporting a failure could make the
  // host pay a second time.
  EXPECT_EQ(printer.receipt().paid, 100);
  ASSERT_EQ(ECFIF_fim_venda(), 0);
  EXPECT_TRUE(printer.receipt().closed);
}

// The folder both processes of the restart share: the first process's
// work folder, handed down through the environment.
std::string restart_folder(const std::string& mine) {
  // The first caller sets the variable and later ones leave it alone, so a child process that
  // inherits it uses the same folder even if its own work folder differs.
  if (!getenv("DRTEST_RESTART_DIR")) setenv("DRTEST_RESTART_DIR", mine.c_str(), 1);
  // The result is a copy, so it stays valid after the test removes the variable.
  return getenv("DRTEST_RESTART_DIR");
}

// Two things have to outlive the first process: the printer's state, in the simulator's file, and
// the driver's block, through the persistent store. The paper file is shared as well, so it ends
// up with one continuous receipt.
TEST_F(Receipt, AReceiptClosesAfterARestart) {
  const std::string dir = restart_folder(path(""));
  // First process: the receipt up to its card payment, then the block saved.
  vorn::testing::in_fresh_process([&] {
    // Files written under relative names must land in the shared folder, so the directory changes
    // before anything else.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ASSERT_TRUE(printer.set_state_file(dir + "/printer.state"));
    ASSERT_TRUE(printer.set_paper_file(dir + "/roll.txt"));
    ASSERT_EQ(ECFIF_inicio_venda(), 0);
    ASSERT_EQ(FPDARUMA_registra_item("1", "ARROZ", "1000", "KG", "1250", "1"), 0);
    ASSERT_EQ(ECFIF_forma_de_pagamento(3, "1250", nullptr, nullptr), 0);
    ASSERT_EQ(fpdr::linked_count(), 1);
    // The block is written if it is marked as changed; the queued card payment has set that mark.
    ASSERT_EQ(
        PERSISTMEM_salva_se_alterado(reinterpret_cast<PERSISTMEM_BLOCO*>(ECFIF_aponta_nvmem())), 0);
  });
  // Second process: the block restored, the receipt closed.
  vorn::testing::in_fresh_process([&] {
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ASSERT_TRUE(printer.set_state_file(dir + "/printer.state"));
    ASSERT_TRUE(printer.set_paper_file(dir + "/roll.txt"));
    // A new process starts with an empty queue, so the record found later can only come from the
    // restored block.
    EXPECT_EQ(fpdr::linked_count(), 0);
    ASSERT_EQ(PERSISTMEM_le(reinterpret_cast<PERSISTMEM_BLOCO*>(ECFIF_aponta_nvmem())), 0);
    ASSERT_EQ(ECFIF_fim_venda(), 0);
    // Closing a receipt keeps the queue. It is a new opening that empties it.
    EXPECT_EQ(fpdr::linked_count(), 1);
    EXPECT_STREQ(fpdr::block().fila[0].coo, "000002");
    EXPECT_TRUE(printer.receipt().closed);
  });
  const std::string roll = vorn::testing::read_file(dir + "/roll.txt");
  EXPECT_EQ(roll,
            "COO:000002 CUPOM FISCAL\n"
            "001 00000000000001 ARROZ\n"
            "    1,000 KG X 12,50 T01 12,50\n"
            "FORMA 03 12,50\n"
            "TOTAL R$ 12,50\n"
            "TROCO 0,00\n"
            "FIM COO:000002\n");
  // Removing the variable keeps a later run in this process from picking up the old folder.
  unsetenv("DRTEST_RESTART_DIR");
}

}  // namespace drreceipt
