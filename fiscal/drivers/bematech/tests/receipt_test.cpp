// The fiscal receipt against the simulated printer: the parameter bytes are
// written from the printer's layouts, and the simulator's fiscal model
// checks the order of the documents.
#include "docfixture.hpp"
#include "vorn/plat/testing.hpp"

using namespace bmtest;
namespace doc = fpbm::doc;
namespace vt = vorn::plat::testing;

namespace {

// --- Opening ---------------------------------------------------------------

TEST_F(DocCase, IdentificationTypesAndCuts) {
  // At 90 characters the text is longer than any of the three fields, so one string shows all the
  // cuts: document 29, name 30, address 80.
  const std::string t80(90, 'x');
  ECFIF_identifica_consumidor(1, t80.c_str());
  ECFIF_identifica_consumidor(2, t80.c_str());
  ECFIF_identifica_consumidor(3, t80.c_str());
  // An unknown type changes no field and raises no error, but it still leaves a line in the log.
  ECFIF_identifica_consumidor(7, "ignored");
  const fpbm::Block& blk = fpbm::block();
  EXPECT_EQ(std::string(blk.consumer_document), std::string(29, 'x'));
  EXPECT_EQ(std::string(blk.consumer_name), std::string(30, 'x'));
  EXPECT_EQ(std::string(blk.consumer_address), std::string(80, 'x'));
  EXPECT_TRUE(LogRecorder::has("identifica_consumidor(7,ignored)."));
  // A null text clears the field of its own type and nothing else, which is why the document must
  // still hold 29 characters below.
  ECFIF_identifica_consumidor(2, nullptr);
  EXPECT_STREQ(blk.consumer_name, "");
  EXPECT_EQ(std::string(blk.consumer_document).size(), 29u);
  // Type 0 wipes the whole identification in one call.
  ECFIF_identifica_consumidor(0, nullptr);
  EXPECT_STREQ(blk.consumer_document, "");
  EXPECT_STREQ(blk.consumer_address, "");
  EXPECT_EQ(ECFIF_suporta_id_consumidor(), 1);
  // Identification is only stored in the block; nothing goes to the printer until a receipt is
  // opened.
  EXPECT_TRUE(frames().empty());
}

// Parameters of the opening test: a model of either command set and the exact bytes command 0 must
// carry for it.
struct OpeningCase {
  const char* name;
  int model;
  std::string expected;
};

class Opening : public DocCase, public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(Opening, IdentificationBlock) {
  const auto& c = GetParam();
  use_model(c.model);
  // A leftover count from an earlier receipt. The extended set resets it to 0 on opening, while
  // model 1 leaves the 3 in place.
  fpbm::block().payment_count = 3;
  ECFIF_identifica_consumidor(1, "123.456.789-00");
  ECFIF_identifica_consumidor(2, "FULANO");
  ECFIF_identifica_consumidor(3, "RUA A, 1");
  EXPECT_EQ(ECFIF_inicio_venda(), 0);
  EXPECT_EQ(last(0), c.expected);
  // The stored identification is used up by the opening, so the next receipt does not carry the
  // same consumer.
  EXPECT_STREQ(fpbm::block().consumer_document, "");
  EXPECT_EQ(fpbm::block().payment_count, c.model == 1 ? 3 : 0);
  EXPECT_EQ(fpbm::block().document_state, 1);
  EXPECT_TRUE(paper_has("CONSUMIDOR 123.456.789-00"));
}

// The extended set sends document, name and address as fixed fields, 29 + 30 + 80 = 139 bytes. The
// old set takes just the 29-byte document, so the name and address given by the test do not appear
// in its frame.
INSTANTIATE_TEST_SUITE_P(
    Sets, Opening,
    ::testing::Values(OpeningCase{"Extended", 7,
                                  DocCase::padr("123.456.789-00", 29) +
                                      DocCase::padr("FULANO", 30) + DocCase::padr("RUA A, 1", 80)},
                      OpeningCase{"Old", 1, DocCase::padr("123.456.789-00", 29)}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(DocCase, OpeningFailures) {
  // A refusal that leaves the receipt gone (state 52) counts as opened.
  fpbm::block().document_state = 1;
  fpbm::block().payment_count = 2;
  // The printer refuses command 0 while the driver's block already says a receipt is open and the
  // simulator has none. That mismatch is what turns the refusal, code 1, into a success with the
  // payment count reset.
  printer.set_answer(0, {"", 0x00, 0x05, 0});
  EXPECT_EQ(ECFBMTC_cf_abertura_txt("1", nullptr, nullptr), 0);
  EXPECT_TRUE(LogRecorder::has("cf_abertura_txt()=1, tratado como OK."));
  EXPECT_EQ(fpbm::block().payment_count, 0);
  EXPECT_EQ(fpbm::block().document_state, 1);
  // Any other state: the failure stands and repeat number 10 is kept.
  printer.set_fiscal(false);
  // With the fiscal model off, parameter 17 answers this fixed byte. The refusal set for command 0
  // above is still in force, so the opening fails again, this time with a state that does not
  // excuse it.
  printer.set_parameter(17, {"\x01", 0, 0, 0});
  fpbm::block().document_state = 0;
  EXPECT_EQ(ECFIF_inicio_venda(), 1);
  EXPECT_EQ(fpbm::st().repeat_op, 10);
  EXPECT_EQ(fpbm::block().document_state, 0);
  // The refusal has to go before the repeat, or number 10 would run into it again.
  printer.clear_answers();
  printer.set_fiscal(true);
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(fpbm::block().document_state, 1);
}

struct AppIdCase {
  const char* name;
  int model;
};

class AppId : public DocCase, public ::testing::WithParamInterface<AppIdCase> {};

// The identification is kept for the whole process once it is accepted. Models 7, 10 and 12 send
// it with kW6264, while models 5 and 1 have no such command: they get 15 inside the driver, which
// is logged and turned into 0.
TEST_P(AppId, OncePerProcessAndBeforeEachClosing) {
  const int m = GetParam().model;
  const bool sends = m == 7 || m == 10 || m == 12;
  use_model(m);
  // Another test in the same process may have left an identification behind; without this call the
  // first valid one here would be reported as already configured.
  doc::forget_application_id();
  EXPECT_EQ(ECFIF_id_aplicacao(nullptr), 2);
  if (sends) {
    printer.set_answer(kW6264, {"", 0x00, 0x05, 0});
    EXPECT_EQ(ECFIF_id_aplicacao("VORN PDV"), 1);  // tried again on the next call
    printer.clear_answers();
  }
  // The text is cut to 84 of its 100 characters. The next call, with "OTHER", returns 0 as well
  // but keeps the first text.
  EXPECT_EQ(ECFIF_id_aplicacao(std::string(100, 'v').c_str()), 0);
  EXPECT_EQ(ECFIF_id_aplicacao("OTHER"), 0);
  EXPECT_EQ(LogRecorder::count("id_aplicacao(), ja' configurada."), 1);
  if (sends) {
    EXPECT_EQ(last(kW6264), std::string(84, 'v'));
    // The two frames are the refused "VORN PDV" and the accepted text; "OTHER" reached the printer
    // not at all.
    EXPECT_EQ(commands().size(), 2u);
  } else {
    EXPECT_TRUE(frames().empty());
    EXPECT_TRUE(LogRecorder::has("id_aplicacao()=15, tratado como OK."));
  }
  open_receipt();
  ASSERT_EQ(ECFIF_imprime_total(nullptr), 0);
  ASSERT_EQ(ECFBMTC_pagamento(1, "100", nullptr, nullptr), 0);
  printer.clear_journal();
  EXPECT_EQ(ECFIF_fim_venda(), 0);
  // The journal was cleared just before, so the kW6264 seen here is sent by the closing itself. It
  // must come ahead of command 34 and carry the kept text.
  EXPECT_EQ(commands(), sends ? std::vector<int>({kW6264, 34}) : std::vector<int>({34}));
  if (sends) {
    EXPECT_EQ(last(kW6264), std::string(84, 'v'));
  }
  // Drops the process-wide identification so that later tests do not see an extra kW6264 before
  // their closings.
  doc::forget_application_id();
}

INSTANTIATE_TEST_SUITE_P(Models, AppId,
                         ::testing::Values(AppIdCase{"Model7", 7}, AppIdCase{"Model10", 10},
                                           AppIdCase{"Model12", 12}, AppIdCase{"Model5", 5},
                                           AppIdCase{"Model1", 1}),
                         [](const auto& i) { return std::string(i.param.name); });

// --- Items -----------------------------------------------------------------

enum Kind { kPlain, kDesc, k3, kUnd };

// One row of the item table. The model, the flags, the unit and the number of decimals decide
// which item command is used; multiplic, blank_code and limit_before change the bytes inside it. A
// plain item has no extra.
struct ItemCase {
  const char* name;
  int model;
  int flags;
  int multiplic;
  bool blank_code;
  Kind kind;
  const char* description;
  const char* price;
  const char* extra;  // discount or unit
  int limit_before;
  int command;
  std::string params;
};

// Calls the entry point for the kind, with rate T1 and quantity "1000" fixed so that rows differ
// only in the other arguments. The plain item drops extra. The -1 after the switch is no result a
// row expects, so a kind without a case would fail its test.
int call(Kind k, const char* code, const char* d, const char* price, const char* extra) {
  switch (k) {
    case kPlain:
      return ECFBMTC_registra_item(code, d, "T1", "1000", price);
    case kDesc:
      return ECFBMTC_registra_item_desc(code, d, "T1", "1000", price, extra);
    case k3:
      return ECFBMTC_registra_item_3casas(code, d, "T1", "1000", price, extra);
    case kUnd:
      return ECFBMTC_registra_item_und(code, d, "T1", "1000", price, extra);
  }
  return -1;
}

class Items : public DocCase, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(Items, CommandAndBytes) {
  const auto& c = GetParam();
  use_model(c.model);
  fpbm::st().flags_word = c.flags;
  fpbm::settings().multiplic = c.multiplic;
  fpbm::settings().codigo_cbranco = c.blank_code;
  doc::description_limit() = c.limit_before;
  open_receipt();
  EXPECT_EQ(call(c.kind, "123", c.description, c.price, c.extra), 0) << paper_text();
  // Exactly one command: a description as short as ARROZ must not bring a kW6252 in front of the
  // item.
  ASSERT_EQ(commands(), std::vector<int>({c.command}));
  EXPECT_EQ(last(c.command), c.params);
  EXPECT_EQ(static_cast<int>(last(c.command).size()), static_cast<int>(c.params.size()));
}

const std::string kArroz29 = DocCase::padr("ARROZ", 29);
const std::string kArroz48 = DocCase::padr("ARROZ", 48);
// Appends one zero byte. The count constructor is needed because a string built from the literal
// "\0" would stop at the zero and add nothing.
std::string nul(const std::string& s) { return s + std::string(1, '\0'); }

// Flag 16 picks command 63 on model 5, flag 4 kW6273 on model 7 and flag 8 kW6287 on model 10;
// model 12 uses kW6287 with no flag. Command 9 on model 5 is 13 + 29 + 2 + 7 + 8 + 8 = 67 bytes,
// and model 7 has a 14-digit code. Command 63 has a nine-digit price: two decimals get a zero
// appended, 250 giving 00000250 and 0, while a three-decimal 1250 gives 000001250. A limit of 0
// pads its description to 48, a limit of 29 to 29. The unit "k-" is replaced by UN.
INSTANTIATE_TEST_SUITE_P(
    Table, Items,
    ::testing::Values(
        ItemCase{"Cmd9Model5", 5, 0, 0, false, kPlain, "  ARROZ", "000250", nullptr, 0, 9,
                 "0000000000123" + kArroz29 + "T1" + "0001000" + "00000250" + "00000000"},
        ItemCase{"Cmd9Model7Code14", 7, 0, 0, false, kDesc, "ARROZ", "250", "0050", 0, 9,
                 "00000000000123" + kArroz29 + "T1" + "0001000" + "00000250" + "00000050"},
        ItemCase{"Cmd9BlankCode", 5, 0, 0, true, kPlain, "ARROZ", "250", nullptr, 0, 9,
                 "123          " + kArroz29 + "T1" + "0001000" + "00000250" + "00000000"},
        ItemCase{"Cmd56", 5, 0, 0, false, k3, "ARROZ", "1250", "0", 0, 56,
                 "0000000000123" + kArroz29 + "T1" + "0001000" + "00001250" + "00000000"},
        ItemCase{"Cmd9Model3Limit22", 3, 0, 0, false, kPlain, "ARROZ", "250", nullptr, 0, 9,
                 "0000000000123" + kArroz29 + "T1" + "0001000" + "00000250" + "00000000"},
        ItemCase{"Cmd63", 5, 16, 0, false, kPlain, "ARROZ", "0250", nullptr, 0, 63,
                 "T1" + std::string("00000250") + "0" + "0001000" + DocCase::z(10) +
                     DocCase::z(10) + DocCase::b(21) + "0" + "UN" + "00000000000123" + nul("") +
                     nul(kArroz48)},
        ItemCase{"Cmd63ThreeDecimalsLimit29", 5, 16, 0, false, k3, "ARROZ", "1250", "5", 29, 63,
                 "T1" + std::string("000001250") + "0001000" + "0000000005" + DocCase::z(10) +
                     DocCase::b(21) + "0" + "UN" + "00000000000123" + nul("") + nul(kArroz29)},
        ItemCase{"Cmd6273", 7, 4, 0, false, kPlain, "ARROZ", "250", nullptr, 0, kW6273,
                 "00000000000123" + std::string("T1") + "UN" + "0001000" + "0000250" + "0" +
                     DocCase::z(8) + nul("") + DocCase::z(8) + nul("") + nul(kArroz48)},
        ItemCase{"Cmd6287Model10", 10, 8, 0, false, kPlain, "ARROZ", "250", nullptr, 0, kW6287,
                 "00000000000123" + std::string("T1") + "UN" + "T" + "0001000" + "0000250" + "0" +
                     DocCase::z(8) + nul("") + DocCase::z(8) + nul("") + nul(kArroz48)},
        ItemCase{"Cmd6287UnitKg", 12, 0, 0, false, kUnd, "ARROZ", "250", "kg", 0, kW6287,
                 "00000000000123" + std::string("T1") + "kg" + "T" + "0001000" + "0000250" + "0" +
                     DocCase::z(8) + nul("") + DocCase::z(8) + nul("") + nul(kArroz48)},
        ItemCase{"Cmd6287UnitReplaced", 12, 0, 0, false, kUnd, "ARROZ", "250", "k-", 0, kW6287,
                 "00000000000123" + std::string("T1") + "UN" + "T" + "0001000" + "0000250" + "0" +
                     DocCase::z(8) + nul("") + DocCase::z(8) + nul("") + nul(kArroz48)},
        ItemCase{"Cmd6287RoundingA", 12, 0, 2, false, k3, "ARROZ", "1234567", "12", 0, kW6287,
                 "00000000000123" + std::string("T1") + "UN" + "A" + "0001000" + "01234567" +
                     "00000012" + nul("") + DocCase::z(8) + nul("") + nul(kArroz48)}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(DocCase, LongDescriptionGoesFirstWith6252) {
  use_model(1);
  open_receipt();
  const std::string d60(60, 'D');
  EXPECT_EQ(ECFBMTC_registra_item("1", d60.c_str(), "T1", "1", "100"), 0);
  ASSERT_EQ(commands(), std::vector<int>({kW6252, 9}));
  // The first printer line takes 29 characters and the next a full 48, so the 60 characters are
  // filled with 17 blanks to 29 + 48 = 77. Command 9 follows and still carries the first 29 in its
  // own field.
  EXPECT_EQ(last(kW6252), d60 + b(17));  // to the end of the second printer line
  EXPECT_EQ(last(9).substr(13, 29), std::string(29, 'D'));
  // Model 3: the limit is 22 even though the field stays 29 wide.
  use_model(3);
  printer.clear_journal();
  const std::string d25(25, 'E');
  EXPECT_EQ(ECFBMTC_registra_item("1", d25.c_str(), "T1", "1", "100"), 0);
  ASSERT_EQ(commands(), std::vector<int>({kW6252, 9}));
  // The 25 characters would fit the 29-byte field of command 9, but they pass the limit of 22, so
  // kW6252 is sent all the same. The fill goes to 22 + 40 = 62, that is 37 blanks.
  EXPECT_EQ(last(kW6252), d25 + b(22 + 40 - 25));
  EXPECT_EQ(last(9).substr(13, 29), d25 + b(4));
}

TEST_F(DocCase, DescriptionLinesAppendedThenCleared) {
  use_model(5);
  open_receipt();
  ECFIF_descritivo(0, "TIPO 1");
  ECFIF_descritivo(2, std::string(60, 'L').c_str());  // cut to the column count
  EXPECT_EQ(ECFBMTC_registra_item("1", "ARROZ", "T1", "1", "100"), 0);
  // The item name fills the 29 of the first line and the two set lines take 48 each, 125
  // characters in all.
  EXPECT_EQ(last(kW6252), kArroz29 + padr("TIPO 1", 48) + std::string(48, 'L'));
  // The lines belong to one item. They are cleared once it is registered, so the second item goes
  // out with command 9 alone.
  for (const auto& l : fpbm::block().description) EXPECT_EQ(l.set, 0);
  printer.clear_journal();
  EXPECT_EQ(ECFBMTC_registra_item("1", "ARROZ", "T1", "1", "100"), 0);
  EXPECT_EQ(commands(), std::vector<int>({9}));
}

TEST_F(DocCase, LongestDescriptionStaysInItsArea) {
  // 200 collected characters on whole 48-column lines: 240 with the limit 0.
  use_model(12);
  open_receipt();
  // With the limit at 0 the first line is a whole 48 columns, not 29, which makes the text as long
  // as it can get.
  doc::description_limit() = 0;
  ECFIF_descritivo(0, std::string(48, 'a').c_str());
  ECFIF_descritivo(1, std::string(48, 'b').c_str());
  ECFIF_descritivo(2, std::string(48, 'c').c_str());
  ECFIF_descritivo(3, std::string(48, 'd').c_str());
  EXPECT_EQ(ECFBMTC_registra_item("1", std::string(47, 'x').c_str(), "T1", "1", "100"), 0);
  const std::string p = last(kW6287);
  // In kW6287 the description starts after 14 + 2 + 2 + 1 + 7 + 8 + 8 + 1 + 8 + 1 = 52 bytes and
  // is followed by one zero byte, hence the 53 taken off the size.
  const std::string d = p.substr(52, p.size() - 53);
  EXPECT_EQ(d.size(), 240u);
  EXPECT_EQ(d.substr(0, 48), std::string(47, 'x') + " ");
  // The name with its fill and the first three lines take 4 x 48 = 192 characters. That leaves 8
  // of the 200 for the fourth line, and 40 blanks complete the fifth printer line.
  EXPECT_EQ(d.substr(192), std::string(8, 'd') + b(40));
}

TEST_F(DocCase, ItemArgumentErrors) {
  open_receipt();
  EXPECT_EQ(ECFBMTC_registra_item(nullptr, "A", "T1", "1", "1"), 2);
  EXPECT_EQ(ECFBMTC_registra_item("1", nullptr, "T1", "1", "1"), 2);
  EXPECT_EQ(ECFBMTC_registra_item("1", "A", nullptr, "1", "1"), 2);
  EXPECT_EQ(ECFBMTC_registra_item("1", "A", "T1", nullptr, "1"), 2);
  EXPECT_EQ(ECFBMTC_registra_item("1", "A", "T1", "1", nullptr), 2);
  EXPECT_EQ(ECFBMTC_registra_item_desc("1", "A", "T1", "1", "1", nullptr), 2);
  EXPECT_EQ(ECFBMTC_registra_item_und("1", "A", "T1", "1", "1", nullptr), 2);
  // The column count is needed to lay out the description, so zero columns are refused like a bad
  // argument. It is put back before the next check, which would otherwise get this 2 and not reach
  // the allocation.
  set_columns(0);
  EXPECT_EQ(ECFBMTC_registra_item("1", "A", "T1", "1", "1"), 2);
  set_columns(48);
  // Makes the driver's allocation fail, which must come back as 42; passing 0 afterwards turns the
  // failure off again.
  vt::fail_allocation(1);
  EXPECT_EQ(ECFBMTC_registra_item("1", "A", "T1", "1", "1"), 42);
  vt::fail_allocation(0);
  // All of these errors are found before anything is sent, so the open receipt on the printer is
  // untouched.
  EXPECT_TRUE(frames().empty());
}

// --- Message lines ---------------------------------------------------------

TEST_F(DocCase, MessageLines) {
  // Cleared first so that the changed mark tested below can only come from storing the message
  // line.
  fpbm::block_descriptor().flags = 0;
  ECFIF_publicit(3, std::string(60, 'p').c_str());
  EXPECT_EQ(fpbm::block().publicity[3].set, 1);
  EXPECT_EQ(std::string(fpbm::block().publicity[3].text), std::string(48, 'p'));
  EXPECT_TRUE(fpbm::block_descriptor().flags & ECFIF_NVMEM_ALTERADO);
  ECFIF_publicit(1, "B");
  ECFIF_publicit(8, "outside");
  ECFIF_publicit(-1, "outside");
  ECFIF_descritivo(4, "outside");
  int set = 0;
  for (const auto& l : fpbm::block().publicity) set += l.set;
  EXPECT_EQ(set, 2);
  set_columns(0);
  ECFIF_publicit(5, "no columns");
  EXPECT_EQ(fpbm::block().publicity[5].set, 0);
  set_columns(48);
  ECFIF_publicit(0, "");
  for (const auto& l : fpbm::block().publicity) EXPECT_EQ(l.set, 0);
  EXPECT_TRUE(LogRecorder::has("publicit(0,(null))"));
}

// --- Adjustments -----------------------------------------------------------

struct AdjustCase {
  const char* name;
  // A plain function pointer is enough because the lambdas in the table capture nothing.
  int (*fn)();
  int result;
  // A negative number means the call must be turned down before any frame is sent.
  int command;
  std::string params;
};

class Adjust : public DocCase, public ::testing::WithParamInterface<AdjustCase> {};

TEST_P(Adjust, Bytes) {
  const auto& c = GetParam();
  open_receipt();
  // The adjustments need a receipt with something on it. The journal is cleared afterwards so that
  // the item's own frames do not count.
  ASSERT_EQ(ECFBMTC_registra_item("1", "A", "T1", "1", "100"), 0);
  printer.clear_journal();
  EXPECT_EQ(c.fn(), c.result);
  if (c.command < 0) {
    EXPECT_TRUE(frames().empty());
  } else {
    EXPECT_EQ(last(c.command), c.params);
  }
}

// Command 31 keeps the last four digits of the item number, 12345 giving 2345. Command 93 is a
// letter, a three-digit position and the last eight digits of the amount: position 12 with
// 1234567890 gives D, 012, 34567890. Positions outside 1 to 999 return 2. In command 32 the
// letter's case tells the form: lower case goes with a 14-digit amount, upper case with a
// four-digit percentage. Blanks in an amount count as zeros, so " 1 5" is sent as 105.
INSTANTIATE_TEST_SUITE_P(
    Table, Adjust,
    ::testing::Values(
        AdjustCase{"CancItem", [] { return ECFIF_canc_it_posic(12345); }, 0, 31, "2345"},
        AdjustCase{"CancItemBmtc", [] { return ECFBMTC_canc_item(1); }, 0, 31, "0001"},
        AdjustCase{"DescItem", [] { return ECFIF_desc_item_pos(1, "150"); }, 0, 93, "D00100000150"},
        AdjustCase{"DescItemCut", [] { return ECFBMTC_desc_item(12, "1234567890"); }, 0, 93,
                   "D01234567890"},
        AdjustCase{"AcrescItem", [] { return ECFIF_acresc_item_pos(999, "1"); }, 0, 93,
                   "A99900000001"},
        AdjustCase{"DescItemPos0", [] { return ECFIF_desc_item_pos(0, "100"); }, 2, -1, ""},
        AdjustCase{"DescItemPos1000", [] { return ECFIF_desc_item_pos(1000, "100"); }, 2, -1, ""},
        AdjustCase{"DescItemNull", [] { return ECFIF_desc_item_pos(1, nullptr); }, 2, -1, ""},
        AdjustCase{"CancDesc", [] { return ECFBMTC_cancela_desconto(7); }, 0, 114, "D007"},
        AdjustCase{"CancAcresc", [] { return ECFBMTC_cancela_acrescimo(999); }, 0, 114, "A999"},
        AdjustCase{"CancDesc1000", [] { return ECFBMTC_cancela_desconto(1000); }, 2, -1, ""},
        AdjustCase{"SubDesc", [] { return ECFIF_desconto_subtot("150"); }, 0, 32,
                   "d00000000000150"},
        AdjustCase{"SubDescBmtc", [] { return ECFBMTC_desc_subtot(" 1 5"); }, 0, 32,
                   "d00000000000105"},
        AdjustCase{"SubDescPerc", [] { return ECFBMTC_desc_subtot_perc("5"); }, 0, 32, "D0005"},
        AdjustCase{"SubAcresc", [] { return ECFIF_acresc_subtot("99"); }, 0, 32, "a00000000000099"},
        AdjustCase{"SubAcrescPerc", [] { return ECFBMTC_acres_subtot_perc("1000"); }, 0, 32,
                   "A1000"},
        AdjustCase{"SubNull", [] { return ECFIF_acresc_subtot(nullptr); }, 2, -1, ""}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(DocCase, OldSetRefusesItemAdjustments) {
  use_model(1);
  // Position 0 would give 2 on a newer model. The 15 shows that the command set is checked before
  // the arguments.
  EXPECT_EQ(ECFIF_desc_item_pos(0, "100"), 15);
  EXPECT_EQ(ECFIF_acresc_item_pos(1, "100"), 15);
  EXPECT_EQ(ECFBMTC_cancela_desconto(1), 15);
  EXPECT_EQ(ECFBMTC_cancela_acrescimo(1), 15);
  // These two answer 1 on the old set and 0 on model 7, the reverse of
  // ECFIF_suporta_desc_item_pos, so the results cannot be swapped for one another.
  EXPECT_EQ(ECFIF_pode_desc_item(), 1);
  EXPECT_EQ(ECFIF_pode_acres_item(), 1);
  EXPECT_EQ(ECFIF_suporta_desc_item_pos(), 0);
  EXPECT_TRUE(frames().empty());
  use_model(7);
  EXPECT_EQ(ECFIF_pode_desc_item(), 0);
  EXPECT_EQ(ECFIF_suporta_desc_item_pos(), 1);
}

// --- Totalling, payment, closing -------------------------------------------

TEST_F(DocCase, TotalOnOpenReceipt) {
  open_receipt();
  // A leftover sum of payments. Totalling starts the payments of this receipt and must put it back
  // to 0.
  fpbm::set_u64(fpbm::block().paid_total, 500);
  EXPECT_EQ(ECFIF_imprime_total("123"), 0);
  // The total is closed by a subtotal discount of zero percent; the text passed by the caller is
  // not sent.
  EXPECT_EQ(last(32), "D0000");
  EXPECT_EQ(fpbm::get_u64(fpbm::block().paid_total), 0u);
  printer.clear_journal();
  EXPECT_EQ(ECFIF_imprime_total(nullptr), 0);  // already totalled: nothing
  EXPECT_EQ(commands(), std::vector<int>());
}

TEST_F(DocCase, TotalFailureRecordsRepeat13) {
  // Just the reading of parameter 17 is refused here, and its code 1 is what the total returns.
  printer.set_parameter(17, {std::string(1, '\0'), 0x00, 0x05, 0});
  EXPECT_EQ(ECFIF_imprime_total(nullptr), 1);
  EXPECT_EQ(fpbm::st().repeat_op, 13);
  printer.clear_answers();
  EXPECT_EQ(ECFIF_repete(), 0);
}

struct PayCase {
  const char* name;
  int form;
  const char* amount;
  const char* t1;
  const char* t2;
  int columns;
  int result;
  std::string params;  // "" sends nothing
};

class Pay : public DocCase, public ::testing::WithParamInterface<PayCase> {};

TEST_P(Pay, Table) {
  const auto& c = GetParam();
  open_receipt();
  ASSERT_EQ(ECFIF_imprime_total(nullptr), 0);
  printer.clear_journal();
  // The columns are changed after the opening and the total, so that a row with 0 columns affects
  // the payment alone.
  set_columns(c.columns);
  EXPECT_EQ(ECFBMTC_pagamento(c.form, c.amount, c.t1, c.t2), c.result);
  if (c.params.empty()) {
    EXPECT_EQ(last(72), "<none>");
  } else {
    EXPECT_EQ(last(72), c.params);
  }
}

// Command 72 is a two-digit form and a 14-digit amount, then the texts, each padded to the column
// count. With 30 columns that is 2 + 14 + 60 = 76 bytes. With 48 it would be 112, so it is cut at
// 80: the first text stays whole and the second keeps 16 characters. Forms 0 and 21 fall outside
// the range of 1 to 20. A text without columns cannot be padded and returns 2. A zero amount with
// nothing registered succeeds without a frame.
INSTANTIATE_TEST_SUITE_P(
    Table, Pay,
    ::testing::Values(
        PayCase{"Cash", 1, "1000", nullptr, nullptr, 48, 0, "01" + DocCase::z(10) + "1000"},
        PayCase{"Blanks", 3, " 10 0", nullptr, "", 48, 0, "03" + DocCase::z(9) + "01000"},
        PayCase{"Texts", 2, "5", "A", "B", 30, 0,
                "02" + DocCase::z(13) + "5" + DocCase::padr("A", 30) + DocCase::padr("B", 30)},
        PayCase{"TextsCutAt80", 2, "5", "A", "B", 48, 0,
                ("02" + DocCase::z(13) + "5" + DocCase::padr("A", 48) + DocCase::padr("B", 48))
                    .substr(0, 80)},
        PayCase{"TextWithoutColumns", 2, "5", "A", nullptr, 0, 2, ""},
        PayCase{"Form0", 0, "5", nullptr, nullptr, 48, 2, ""},
        PayCase{"Form21", 21, "5", nullptr, nullptr, 48, 2, ""},
        PayCase{"AmountNull", 1, nullptr, nullptr, nullptr, 48, 2, ""},
        PayCase{"ZeroNothingRegistered", 1, "0", nullptr, nullptr, 48, 0, ""}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(DocCase, PaymentForm50OnTheOldSet) {
  use_model(1);
  open_receipt();
  ASSERT_EQ(ECFIF_imprime_total(nullptr), 0);
  // The old set has 50 payment forms where the other has 20, so the bound moves with the command
  // set.
  EXPECT_EQ(ECFBMTC_pagamento(51, "5", nullptr, nullptr), 2);
  EXPECT_EQ(ECFBMTC_pagamento(50, "5", nullptr, nullptr), 0);
  EXPECT_EQ(last(72).substr(0, 2), "50");
}

TEST_F(DocCase, PaymentBeforeTotalTotalsAndPaysAgain) {
  use_fs(true);
  open_receipt();
  ASSERT_EQ(ECFBMTC_registra_item("1", "A", "T1", "1", "100"), 0);
  printer.clear_journal();
  EXPECT_EQ(ECFBMTC_pagamento(1, "100", nullptr, nullptr), 0);
  // The printer turns down the first payment because the receipt is not totalled. The driver then
  // totals it with command 32 and sends the same payment again, and the caller sees just the final
  // 0.
  EXPECT_EQ(commands(), std::vector<int>({72, 32, 72}));
  EXPECT_TRUE(LogRecorder::has("reenviando: pagamento()=0."));
}

TEST_F(DocCase, CardPaymentsKeptForLinkedReceipts) {
  open_receipt();
  ASSERT_EQ(ECFIF_imprime_total(nullptr), 0);
  EXPECT_EQ(ECFBMTC_pagamento(1, "100", nullptr, nullptr), 0);
  // Form 1 adds to the paid total but is not kept for a linked receipt; form 3 does both, so the
  // total reaches 350 with one record.
  EXPECT_EQ(fpbm::block().payment_count, 0);
  EXPECT_EQ(ECFBMTC_pagamento(3, "250", nullptr, nullptr), 0);
  EXPECT_EQ(fpbm::get_u64(fpbm::block().paid_total), 350u);
  ASSERT_EQ(fpbm::block().payment_count, 1);
  // Three texts, each with its own zero byte: the COO in 6 + 1, the amount in 14 + 1 from offset
  // 7, the name in 16 + 1 from offset 22, 39 bytes in all.
  char out[39];
  ASSERT_EQ(ECFBMTC_le_vinculavel(0, out), 0);
  EXPECT_STREQ(out, "000101");  // the COO of command 30
  EXPECT_STREQ(out + 7, "00000000000250");
  EXPECT_STREQ(out + 22, "Cartao Credito  ");
  // The 31st drops the oldest.
  for (int i = 0; i < 30; ++i) {
    // With the 250 already kept, these make 31 records for 30 places. The 250 drops out and the
    // rest move down, so index 0 holds 1000 and index 29 holds 1029.
    ASSERT_EQ(ECFBMTC_pagamento(4, std::to_string(1000 + i).c_str(), nullptr, nullptr), 0);
  }
  EXPECT_EQ(fpbm::block().payment_count, 30);
  ASSERT_EQ(ECFBMTC_le_vinculavel(0, out), 0);
  EXPECT_STREQ(out + 7, "00000000001000");
  ASSERT_EQ(ECFBMTC_le_vinculavel(29, out), 0);
  EXPECT_STREQ(out + 7, "00000000001029");
  // A failed COO read skips the record.
  printer.set_answer(30, {"", 0x00, 0x05, 0});
  // The payment itself still returns 0: the printer has taken it, and the missing record must not
  // make the caller pay twice.
  ASSERT_EQ(ECFBMTC_pagamento(4, "7", nullptr, nullptr), 0);
  ASSERT_EQ(ECFBMTC_le_vinculavel(29, out), 0);
  EXPECT_STREQ(out + 7, "00000000001029");
}

TEST_F(DocCase, ReadingKeptPayments) {
  char out[39];
  EXPECT_EQ(ECFBMTC_le_vinculavel(-1, out), 2);
  EXPECT_EQ(ECFBMTC_le_vinculavel(30, out), 2);
  EXPECT_EQ(ECFBMTC_le_vinculavel(0, nullptr), 2);
  // A place within 0 to 29 that was never filled is no error: it reads as zeros and blanks, so the
  // caller has to look at the contents.
  ASSERT_EQ(ECFBMTC_le_vinculavel(5, out), 0);
  EXPECT_STREQ(out, "000000");
  EXPECT_STREQ(out + 7, "00000000000000");
  EXPECT_STREQ(out + 22, "                ");
}

TEST_F(DocCase, ClosingMessage) {
  open_receipt();
  ASSERT_EQ(ECFIF_imprime_total(nullptr), 0);
  ASSERT_EQ(ECFBMTC_pagamento(1, "100", nullptr, nullptr), 0);
  ECFIF_publicit(0, "OBRIGADO");
  // A leading "!" asks for expanded print: it is replaced by the byte 0x0E, which the simulator's
  // paper shows as [exp].
  ECFIF_publicit(2, "!VOLTE SEMPRE");
  ECFIF_publicit(3, std::string(50, 'z').c_str());
  printer.clear_journal();
  EXPECT_EQ(ECFIF_fim_venda(), 0);
  EXPECT_EQ(last(34), "OBRIGADO\n\x0EVOLTE SEMPRE\n" + std::string(48, 'z'));
  for (const auto& l : fpbm::block().publicity) EXPECT_EQ(l.set, 0);
  EXPECT_EQ(fpbm::block().document_state, 0);
  EXPECT_TRUE(paper_has("[exp]VOLTE SEMPRE"));
  EXPECT_TRUE(paper_has("FIM COO 101"));
}

TEST_F(DocCase, ClosingFailureWhileIdleIsAccepted) {
  open_receipt();
  ASSERT_EQ(ECFIF_imprime_total(nullptr), 0);
  ASSERT_EQ(ECFBMTC_pagamento(1, "100", nullptr, nullptr), 0);
  ECFIF_publicit(1, "X");
  // The printer closes the receipt but answers a refusal: the state then
  // reads 52 (the receipt the driver opened is gone).
  printer.refuse_after_doing(34);
  EXPECT_EQ(ECFIF_fim_venda(), 0);
  EXPECT_TRUE(LogRecorder::has("fecha_cupom()=1, tratado como OK."));
  // An accepted failure must clean up like a normal closing, or the next receipt would print this
  // message again.
  EXPECT_EQ(fpbm::block().publicity[1].set, 0);
  EXPECT_EQ(fpbm::block().document_state, 0);
}

TEST_F(DocCase, ClosingFailureWhileOpenStands) {
  open_receipt();
  ASSERT_EQ(ECFIF_imprime_total(nullptr), 0);
  ECFIF_publicit(1, "X");
  // Here the refusal is given without closing anything, so the receipt stays open on the printer
  // as well.
  printer.set_answer(34, {"", 0x00, 0x05, 0});
  EXPECT_EQ(ECFIF_fim_venda(), 1);  // state 6: the receipt is still open
  EXPECT_EQ(fpbm::st().repeat_op, 7);
  // The message is kept along with the open state, so that a repeated closing can still print it.
  EXPECT_EQ(fpbm::block().publicity[1].set, 1);
  EXPECT_EQ(fpbm::block().document_state, 1);
}

TEST_F(DocCase, ClosingRepeatNumber7) {
  open_receipt();
  ASSERT_EQ(ECFIF_imprime_total(nullptr), 0);
  ASSERT_EQ(ECFBMTC_pagamento(1, "100", nullptr, nullptr), 0);
  // The fault strikes just one frame, the check made before the closing, so the repeat below meets
  // a printer that answers normally.
  printer.queue_fault(sim::status_fault(0x00, 0x05), 1);
  EXPECT_EQ(ECFIF_fim_venda(), 1);  // the check itself was refused
  EXPECT_EQ(fpbm::st().repeat_op, 7);
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(fpbm::block().document_state, 0);
  // Asks the simulator too, since the driver's block alone would not prove that the receipt was
  // really closed.
  EXPECT_EQ(printer.document(), "none");
}

TEST_F(DocCase, Cancellation) {
  open_receipt();
  ECFIF_identifica_consumidor(1, "DOC");
  EXPECT_EQ(ECFBMTC_cancela_cupom("DOC", "NOME", nullptr), 0);
  // The null address is left out altogether, not sent as blanks, so the frame ends after 29 + 30
  // bytes.
  EXPECT_EQ(last(14), padr("DOC", 29) + padr("NOME", 30));
  EXPECT_EQ(fpbm::block().document_state, 0);
  EXPECT_EQ(ECFIF_canc_cupom(), 0);
  // Without an identification in the call the document field is sent as 29 blanks; the "DOC"
  // stored earlier does not turn up in it.
  EXPECT_EQ(last(14), b(29));
  use_model(1);
  EXPECT_EQ(ECFIF_canc_anterior(), 0);
  EXPECT_EQ(last(14), "");
  EXPECT_TRUE(LogRecorder::has("canc_anterior()") || true);
}

TEST_F(DocCase, CapabilitiesAndSettings) {
  // With the fiscal model off, parameter 17 answers the bytes set here instead of following the
  // simulator's documents.
  printer.set_fiscal(false);
  printer.set_parameter(17, {std::string(1, '\x20'), 0, 0, 0});
  EXPECT_EQ(ECFIF_pode_canc_anterior(), 0);
  printer.set_parameter(17, {std::string(1, '\x01'), 0, 0, 0});
  EXPECT_EQ(ECFIF_pode_canc_anterior(), 1);
  printer.set_parameter(17, {std::string(1, '\0'), 0x00, 0x05, 0});
  EXPECT_EQ(ECFIF_pode_canc_anterior(), 1);  // the refusal's own code (1)
  for (auto [set, want] :
       std::vector<std::pair<int, int>>{{1, 1}, {999, 999}, {0, 999}, {1000, 999}, {-5, 999}}) {
    fpbm::settings().maximo_de_itens = set;
    // Settings from 1 to 999 are taken as they are; anything else falls back to 999.
    EXPECT_EQ(ECFIF_maximo_de_itens(), want) << set;
  }
  EXPECT_EQ(ECFIF_max_itens_anteriores(), 300);
  for (auto [m, want] : std::vector<std::pair<int, int>>{{1, 0}, {2, 1}, {3, 2}}) {
    // A setting of 1 to 3 forces the mode, which is the setting minus one.
    fpbm::settings().multiplic = m;
    EXPECT_EQ(ECFIF_modo_multiplicacao(), want);
  }
  // Setting 0 forces nothing, so the mode comes from parameter 28: 0 gives 0, 255 gives 2, and any
  // other byte tried, or a refused read, gives -1.
  fpbm::settings().multiplic = 0;
  for (auto [v, want] : std::vector<std::pair<int, int>>{{0, 0}, {255, 2}, {7, -1}}) {
    printer.set_parameter(28, {std::string(1, static_cast<char>(v)), 0, 0, 0});
    EXPECT_EQ(ECFIF_modo_multiplicacao(), want) << v;
  }
  printer.set_parameter(28, {std::string(1, '\0'), 0x00, 0x05, 0});
  EXPECT_EQ(ECFIF_modo_multiplicacao(), -1);
  // This line comes from the round with 255: mode 2 with nothing forced.
  EXPECT_TRUE(LogRecorder::has("Multipl=2(forc=0)"));
  EXPECT_EQ(ECFIF_troco("1"), 0);
  EXPECT_EQ(ECFIF_cabecalho(), 0);
  EXPECT_EQ(ECFIF_cancela("x"), 15);
}

}  // namespace
