// The fiscal receipt on the stand-in: the opening by group and its
// refusals, the held texts, the items with their layouts and the
// double-registration guard, the corrections, and bad input.
#include <cstring>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "frame.hpp"
#include "receipt.hpp"
#include "vorn/fpbematechdll.h"

using bdtest::DriverCase;
using bdtest::LogRecorder;

namespace {

// Fixture for the receipt tests. Each test calls the driver's entry points and then checks the
// answer, the journal of vendor calls kept by bf(), the state in fpbd::block() and the log lines.
// That state belongs to the process and not to the session, so tables that change printer model
// call family() for each row, and texts left from one row can reach the next unless something
// clears them.
class Receipt : public DriverCase {
 protected:
  void SetUp() override {
    DriverCase::SetUp();
    fpbd::reset_frame_state();
    fpbd::reset_receipt_state();
    std::strcpy(FPBEMATECHDLL_aponta_unidade_do_item(), "UN");
  }
  // ItemArgumentsByGroup writes other units, such as PC and 1A, into this process-wide cell. It is
  // put back here as well as in SetUp, so a later test of another fixture does not inherit it.
  void TearDown() override {
    std::strcpy(FPBEMATECHDLL_aponta_unidade_do_item(), "UN");
    DriverCase::TearDown();
  }
  // Ends the running session before opening the next, so one test can go through several models.
  // The record's flags are zeroed last, which drops what the opening itself may have set and lets
  // changed() tell only about later calls.
  void family(int f) {
    ECFIF_fim_protocolo();
    open_session(bdtest::family_model(f));
    ECFIF_aponta_nvmem()->flags = 0;
  }
  // The arguments of the k-th call of a function as the journal shows them.
  std::string args(const std::string& function, std::size_t k = 0) {
    // A call that was never made gives a readable text instead of an index out of range, so the
    // comparison fails with a clear message.
    const auto lines = bf().calls("Bematech_FI_" + function);
    if (lines.size() <= k) return "<not called>";
    const std::string& l = lines[k];
    const std::size_t a = l.find(function + "(") + function.size() + 1;
    // The search runs from the end of the line, so a closing parenthesis inside an argument does
    // not cut the list short. Strings keep their quotes, which is why the expected values are
    // built with q().
    const std::size_t b = l.rfind(") ret=");
    return l.substr(a, b - a);
  }
  static std::string q(const std::string& text) { return "\"" + text + "\""; }
  static std::string blanks(std::size_t n) { return std::string(n, ' '); }
  // Means something only when the flags were zeroed just before the call under test, since the bit
  // stays set once a call has raised it.
  bool changed() const { return (ECFIF_aponta_nvmem()->flags & ECFIF_NVMEM_ALTERADO) != 0; }
};

// ---- Opening ----------------------------------------------------------------

TEST_F(Receipt, OpeningSendsTheConsumerFieldsByGroup) {
  struct Case {
    int family;
    const char* document;
    const char* name;
    const char* address;
    const char* function;
    std::string expected;
  };
  // This name has 35 characters and the address 90, both longer than their fields, so their row
  // shows the cut to 30 and 79.
  const std::string name35 = "JOSE DA SILVA XAVIER DE OLIVEIRA ME";
  const std::string address90(90, 'R');
  // A given field is padded with blanks to its full width: 20 for the document, 30 for the name,
  // 79 for the address. So 11 digits get 9 blanks. A null field goes as an empty string, not as
  // blanks. Family 3 sends the document alone, so MARIA and RUA A never reach the printer.
  const Case cases[] = {
      {3, nullptr, nullptr, nullptr, "AbreCupom", q("")},
      {3, "12345678901", "MARIA", "RUA A", "AbreCupom", q("12345678901" + blanks(9))},
      {10, nullptr, nullptr, nullptr, "AbreCupomCV0909", q("") + ", " + q("") + ", " + q("")},
      {10, nullptr, "ANA SOUZA", nullptr, "AbreCupomCV0909",
       q("") + ", " + q("ANA SOUZA" + blanks(21)) + ", " + q("")},
      {10, nullptr, "MARIA JOSE", nullptr, "AbreCupomCV0909",
       q("") + ", " + q("MARIA JOSE" + blanks(20)) + ", " + q("")},
      {13, "1", name35.c_str(), address90.c_str(), "AbreCupomMFD",
       q("1" + blanks(19)) + ", " + q(name35.substr(0, 30)) + ", " + q(std::string(79, 'R'))},
      {13, nullptr, nullptr, nullptr, "AbreCupomMFD", q("") + ", " + q("") + ", " + q("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " " + (c.name ? c.name : "(null)"));
    family(c.family);
    // Left over from an earlier sale: the opening clears them.
    ECFIF_identifica_consumidor(2, "OLD");
    // A count of 3 and a kind of 0 differ from what the opening must leave, so the checks below
    // cannot pass on untouched state.
    fpbd::block().payment_count = 3;
    fpbd::block().document_kind = 0;
    // The call's own arguments win over the stored texts: with a null name the expected field is
    // empty although OLD was stored just before.
    EXPECT_EQ(FPBEMATECHDLL_inicia_cf(c.document, c.name, c.address), 0);
    EXPECT_EQ(args(c.function), c.expected);
    EXPECT_STREQ(fpbd::block().consumer_name, "");
    EXPECT_EQ(fpbd::block().payment_count, 0);
    EXPECT_EQ(fpbd::block().document_kind, fpbd::kKindFiscal);
    EXPECT_EQ(fpbd::block().day_mark, fpbd::kDayInUse);
    EXPECT_TRUE(LogRecorder::has("inicia_cf()=0."));
  }
  // The vendor call's trace line.
  family(13);
  ASSERT_EQ(FPBEMATECHDLL_inicia_cf("D", nullptr, nullptr), 0);
  // The entry's line shows the arguments as the host gave them, with (null) for a null pointer.
  // The vendor line shows what is really sent: padded, separated by semicolons, and empty for
  // null.
  EXPECT_TRUE(LogRecorder::has("inicia_cf(D,(null),(null))..."));
  EXPECT_TRUE(LogRecorder::has("Bematech_FI_AbreCupomMFD(D" + blanks(19) + ";;)..."));
}

// This opening takes no arguments and reads the texts held in the block. Success clears them
// through identifica_consumidor(0, null), whose trace is checked, so the second opening goes out
// with three empty fields. The CUPOM text shows up in the trace but not among the vendor
// arguments.
TEST_F(Receipt, TheSaleOpeningSendsTheStoredTexts) {
  family(13);
  ECFIF_identifica_consumidor(1, "111");
  ECFIF_identifica_consumidor(3, "RUA B");
  EXPECT_EQ(ECFIF_inicio_venda(), 0);
  EXPECT_EQ(args("AbreCupomMFD"),
            q("111" + blanks(17)) + ", " + q("") + ", " + q("RUA B" + blanks(74)));
  EXPECT_TRUE(LogRecorder::has("inicio_venda()=0."));
  EXPECT_TRUE(LogRecorder::has("identifica_consumidor(0,(null))."));
  // Without this, args() would return the first opening again, as it reads the earliest call in
  // the journal.
  bf().clear_journal();
  EXPECT_EQ(ECFIF_inic_venda_txt("CUPOM"), 0);
  EXPECT_EQ(args("AbreCupomMFD"), q("") + ", " + q("") + ", " + q(""));
  EXPECT_TRUE(LogRecorder::has("inic_venda_txt(CUPOM)..."));
  EXPECT_TRUE(LogRecorder::has("inic_venda_txt()=0."));
}

TEST_F(Receipt, AnOpeningRefusedWithAReceiptOpenCountsAsOpened) {
  struct Case {
    int family;
    const char* flags;
    const char* movement;
    uint8_t kind;
    int answer;
  };
  // Every row gets the same refusal, and the printer's state decides the answer. Flags 1 or 3 turn
  // it into 0. With flags 0 the answer is 0 for family 13 with a movement date and kind 8, but 2
  // for family 10 with the same date and kind 2, and 2 for family 13 with neither.
  const Case cases[] = {
      {13, "1", "000000", 0, 0}, {13, "3", "000000", 0, 0}, {13, "0", "181226", 8, 0},
      {3, "1", "000000", 0, 0},  {3, "3", "000000", 0, 0},  {10, "0", "181226", 2, 2},
      {13, "0", "000000", 0, 2}, {10, "1", "000000", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.family) + " flags " + c.flags + " kind " +
                 std::to_string(c.kind));
    family(c.family);
    bf().set("flags", c.flags);
    bf().set("movement_date", c.movement);
    fpbd::block().document_kind = c.kind;
    fpbd::block().day_mark = fpbd::kDayInUse;
    ECFIF_identifica_consumidor(2, "KEPT");
    // The function follows the group chosen when the session opened, so the refusal is queued on
    // the very call this family makes.
    const std::string fn = fpbd::group() == fpbd::Group::kPlain    ? "AbreCupom"
                           : fpbd::group() == fpbd::Group::kCv0909 ? "AbreCupomCV0909"
                                                                   : "AbreCupomMFD";
    // A return of -2 with ST3 1 comes back from the driver as 2. The script serves one call, so
    // the repeat further down succeeds.
    bf().queue("Bematech_FI_" + fn, "ret=-2;st3=1");
    EXPECT_EQ(ECFIF_inicio_venda(), c.answer);
    // Checked in both directions: the line must appear when the refusal is turned into success and
    // must be absent when it is not.
    EXPECT_EQ(LogRecorder::has("inicia_cf()=2, tratado como OK."), c.answer == 0);
    if (c.answer == 0) {
      EXPECT_STREQ(fpbd::block().consumer_name, "");
      EXPECT_EQ(fpbd::last_operation(), 0);
    } else {
      // A failed operation leaves its code, 23 for the opening, for ECFIF_repete to run again. The
      // texts stay stored for the same reason, while a success clears both.
      EXPECT_EQ(fpbd::last_operation(), 23);
      EXPECT_STREQ(fpbd::block().consumer_name, "KEPT");
      // The repeat opens again with the texts then stored.
      bf().clear_journal();
      ECFIF_identifica_consumidor(2, "NOVO");
      EXPECT_EQ(ECFIF_repete(), 0);
      EXPECT_NE(args(fn).find("NOVO"), std::string::npos);
      EXPECT_EQ(fpbd::last_operation(), 0);
    }
    // Put back at the end of the row because family() opens the next session before the next row
    // sets its own values.
    bf().set("flags", "0");
    bf().set("movement_date", "000000");
  }
}

// The answer 11 comes from the state query made ahead of the opening, so AbreCupomMFD is never
// called. The operation is still remembered as 23, and the document kind does not become fiscal.
TEST_F(Receipt, APaperEndStopsTheOpeningBeforeAnythingIsSent) {
  family(13);
  bf().set_default("Bematech_FI_VerificaEstadoImpressora", "ret=1;out1=6;out2=128;out3=0");
  EXPECT_EQ(FPBEMATECHDLL_inicia_cf("1", "2", "3"), 11);
  EXPECT_EQ(calls("AbreCupomMFD"), 0);
  EXPECT_EQ(fpbd::last_operation(), 23);
  EXPECT_TRUE(LogRecorder::has("inicia_cf()=11."));
  EXPECT_NE(fpbd::block().document_kind, fpbd::kKindFiscal);
}

// ---- Held texts -------------------------------------------------------------

TEST_F(Receipt, ConsumerTextsByType) {
  // The last three fields are the whole expected state after the call, starting from D, N and A.
  // Each row therefore also shows which texts must stay as they were.
  struct Case {
    int type;
    const char* text;
    const char* document;
    const char* name;
    const char* address;
  };
  const std::string long_text(100, 'x');
  const std::string x30(30, 'x'), x79(79, 'x');
  // Types 1, 2 and 3 replace their own text, cut to 20, 30 and 79 characters, and a null text
  // empties just that one. Types 4 and 5 change no text, and type 0 clears all three whatever text
  // comes with it.
  const Case cases[] = {
      {1, "12345678901234567890123", "12345678901234567890", "N", "A"},
      {2, long_text.c_str(), "D", x30.c_str(), "A"},
      {3, long_text.c_str(), "D", "N", x79.c_str()},
      {2, nullptr, "D", "", "A"},
      {5, "ANY", "D", "N", "A"},
      {4, "ANY", "D", "N", "A"},
      {0, "ANY", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ECFIF_identifica_consumidor(1, "D");
    ECFIF_identifica_consumidor(2, "N");
    ECFIF_identifica_consumidor(3, "A");
    // The three preparing calls raise the flag and write log lines themselves, so both are cleared
    // to leave only the effect of the tested call.
    ECFIF_aponta_nvmem()->flags = 0;
    LogRecorder::lines.clear();
    EXPECT_EQ(ECFIF_identifica_consumidor(c.type, c.text), 0);
    // The texts are held without padding. The blanks are added when an opening or a cancellation
    // sends them.
    EXPECT_STREQ(fpbd::block().consumer_document, c.document);
    EXPECT_STREQ(fpbd::block().consumer_name, c.name);
    EXPECT_STREQ(fpbd::block().consumer_address, c.address);
    EXPECT_TRUE(changed());  // in every case
    EXPECT_EQ(LogRecorder::lines.size(), 1u);
  }
  EXPECT_EQ(ECFIF_suporta_id_consumidor(), 1);
  EXPECT_TRUE(LogRecorder::has("suporta_id_consumidor()=1."));
}

// The text is cut to 84 characters. A model without the function gets 15 treated as success, and
// that also counts as done: the second call answers 0 and sends nothing on those models too.
TEST_F(Receipt, TheApplicationIdentificationIsSentOncePerProcess) {
  struct Case {
    int family;
    const char* function;  // nullptr: the model has none
  };
  const Case cases[] = {{2, nullptr},
                        {7, "ProgramaIdAplicativoMFD"},
                        {9, "ProgramaIdAplicativoMFD"},
                        {13, "ProgramaIdAplicativoMFD"},
                        {15, "ProgramaIdAplicativoMFD"},
                        {10, "ProgramaIdAplicativoCV0909"},
                        {11, "ProgramaIdAplicativoCV0909"},
                        {3, nullptr}};
  const std::string text(90, 'P');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    // Drops the mark that the identification was already sent. Without it the first successful row
    // would silence the rows after it.
    fpbd::reset_receipt_state();
    family(c.family);
    EXPECT_EQ(ECFIF_id_aplicacao(text.c_str()), 0);
    if (c.function) {
      EXPECT_EQ(args(c.function), q(std::string(84, 'P')));
      EXPECT_TRUE(LogRecorder::has("id_aplicacao()=0."));
    } else {
      EXPECT_TRUE(LogRecorder::has("id_aplicacao()=15, tratado como OK."));
    }
    // With an empty journal to start from, the check below proves that the second call sends
    // nothing at all, not even a status query.
    bf().clear_journal();
    EXPECT_EQ(ECFIF_id_aplicacao("OTHER"), 0);
    EXPECT_TRUE(bf().journal().empty());
  }
  // A refusal is returned and the next call tries again; a null text 2; an
  // empty one goes as a blank.
  fpbd::reset_receipt_state();
  family(13);
  bf().queue("Bematech_FI_ProgramaIdAplicativoMFD", "ret=-2;st3=1");
  LogRecorder::lines.clear();
  EXPECT_EQ(ECFIF_id_aplicacao("APP"), 2);
  // The printer's refusal does not write this result line, while the null text refused next does.
  // So the line is counted as 0 here and found after the following call.
  EXPECT_EQ(LogRecorder::count("id_aplicacao()=2."), 0);
  EXPECT_EQ(ECFIF_id_aplicacao(nullptr), 2);
  EXPECT_TRUE(LogRecorder::has("id_aplicacao()=2."));
  EXPECT_EQ(ECFIF_id_aplicacao(""), 0);
  // Two calls are the refused one and the blank one; the null text never reached the printer.
  // Index 1 is therefore the blank.
  EXPECT_EQ(calls("ProgramaIdAplicativoMFD"), 2);
  EXPECT_EQ(args("ProgramaIdAplicativoMFD", 1), q(" "));
}

TEST_F(Receipt, PublicityAndDescriptionLines) {
  // Publicity and description share one record layout, so the same steps run on both: 50 bytes
  // made of a mark, up to 48 characters and the terminator.
  struct Table {
    int (*store)(int, const char*);
    char (*lines)[50];
    int count;
  };
  const Table tables[] = {{ECFIF_publicit, fpbd::block().publicity, 8},
                          {ECFIF_descritivo, fpbd::block().description, 4}};
  const std::string sixty(60, 'L');
  for (const Table& t : tables) {
    SCOPED_TRACE(t.count);
    // The second pass would otherwise find the session and the 200 columns left by the first, and
    // the store without a model would then succeed.
    ECFIF_fim_protocolo();
    fpbd::reset_process_state();
    fpbd::reset_frame_state();
    EXPECT_EQ(t.store(1, "NO MODEL YET"), 0);  // no columns: nothing stored
    EXPECT_EQ(t.lines[1][0], 0);
    family(3);  // 40 columns
    for (int k = 0; k < t.count; ++k)
      EXPECT_EQ(t.store(k, ("LINHA " + std::to_string(k)).c_str()), 0);
    // Byte 0 of a record is its in-use mark and the text starts at byte 1, hence the + 1 in the
    // text comparisons.
    EXPECT_EQ(t.lines[t.count - 1][0], 1);
    EXPECT_STREQ(t.lines[2] + 1, "LINHA 2");
    EXPECT_EQ(t.store(t.count, "OUT"), 0);  // outside the table
    EXPECT_EQ(t.store(-1, "OUT"), 0);
    EXPECT_EQ(t.store(1, sixty.c_str()), 0);
    EXPECT_EQ(std::string(t.lines[1] + 1), sixty.substr(0, 40));
    // The trace holds all 60 characters as given, although the record keeps only the 40 that fit
    // the columns.
    EXPECT_TRUE(LogRecorder::has((t.count == 8 ? "publicit(1," : "descritivo(1,") + sixty + ")"));
    ECFIF_aponta_nvmem()->flags = 0;
    EXPECT_EQ(t.store(0, ""), 0);  // index 0 empty clears the table
    for (int k = 0; k < t.count; ++k) EXPECT_EQ(t.lines[k][0], 0) << k;
    EXPECT_TRUE(changed());
    EXPECT_EQ(t.store(2, nullptr), 0);  // a null text counts as empty
    // Away from index 0 an empty text is stored and marks its record as used. Only index 0 with an
    // empty text clears the table.
    EXPECT_EQ(t.lines[2][0], 1);
    EXPECT_STREQ(t.lines[2] + 1, "");
    // A host-written columns cell keeps the record within its 48.
    *FPBEMATECHDLL_aponta_colunas_ecf() = 200;
    // Filled with Z up to the last byte, so a text stored without its terminator would show Z
    // characters after the 48 W in the comparison.
    std::memset(t.lines[3], 'Z', 50);
    EXPECT_EQ(t.store(3, std::string(100, 'W').c_str()), 0);
    EXPECT_EQ(std::string(t.lines[3] + 1), std::string(48, 'W'));
    // The description table has just 4 records, so index 4 exists in the publicity table alone.
    if (t.count == 8) {
      EXPECT_EQ(t.lines[4][0], 0);  // the next record untouched
    }
  }
  EXPECT_TRUE(LogRecorder::has("descritivo(2,(null))"));
}

// These entries write a single trace line with no result line, and the log is compared whole to
// prove it. The two cancelling entries answer 15, the code id_aplicacao gives on a model without
// the function.
TEST_F(Receipt, EntriesThatDoNothing) {
  LogRecorder::lines.clear();
  EXPECT_EQ(ECFIF_cabecalho(), 0);
  EXPECT_EQ(ECFIF_consiste_linha("LINHA"), 0);
  EXPECT_EQ(ECFIF_troco("100"), 0);
  EXPECT_EQ(ECFIF_troco(nullptr), 0);
  EXPECT_EQ(ECFIF_canc_desconto("1"), 15);
  EXPECT_EQ(ECFIF_cancela("X"), 15);
  EXPECT_EQ(LogRecorder::lines,
            (std::vector<std::string>{"cabecalho()", "consiste_linha(LINHA)", "troco(100)",
                                      "troco((null))", "canc_desconto(1)", "cancela(X)"}));
  EXPECT_TRUE(bf().journal().empty());
}

// ---- Items --------------------------------------------------------------------

struct ItemCase {
  int family;
  // Chooses the rounding letter of the CV0909 call: in the rows below 0 and 1 give T, 2 and 3 give
  // A.
  int multiplic;
  // Replaces a unit argument that is not usable. With the unit 12, a cell of PC sends PC, while a
  // cell of 1A is no better and UN goes instead.
  const char* unit_cell;
  const char* code;
  const char* description;
  const char* quantity;
  const char* unit;
  const char* price;
  const char* tax;
  const char* function;
  const char* expected;
};

TEST_F(Receipt, ItemArgumentsByGroup) {
  const std::string d40(40, 'D');
  // Codes are zero-padded on the left or keep their last digits: 17 digits become the last 13 for
  // the plain group, 16 the last 14 for MFD. The price 1990 goes as 1,990, as 19,90 for CV0909 and
  // as 19,900 for MFD, so 5 becomes ,050 there. The quantity counts thousandths, so 500 is ,500.
  // Digits leading the description are dropped, and 123 PAO is sent as PAO.
  const ItemCase cases[] = {
      // Plain: 13-digit code, 29 characters, I/F, three decimals of price.
      {3, 0, "UN", "789", "ARROZ", "1500", "kg", "1990", "T01", "VendeItem",
       R"("0000000000789", "ARROZ", "T01", "F", "1,500", 3, "1,990", "%", "0000")"},
      {3, 0, "UN", "78912345678901234", d40.c_str(), "2000", "", "1990", " FF", "VendeItem",
       R"("2345678901234", "DDDDDDDDDDDDDDDDDDDDDDDDDDDDD", "FF", "I", "2000", 3, "1,990", "%", "0000")"},
      {3, 0, "UN", "1", "X", "0000500", "", "00000000000010", "II", "VendeItem",
       R"("0000000000001", "X", "II", "F", ",500", 3, ",010", "%", "0000")"},
      // CV0909: 14 digits, 45/64 description, unit, rounding letter.
      {10, 3, "UN", "123", "123 PAO", "1000", "kg", "1990", "T01", "VendeItemCV0909",
       R"("00000000000123", "PAO", "T01", "1,000", 3, "19,90", "kg", "2", "A")"},
      {10, 0, "UN", "123", "LEITE", "500", "12", "250", "T01", "VendeItemCV0909",
       R"("00000000000123", "LEITE", "T01", ",500", 3, "2,50", "UN", "2", "T")"},
      {10, 2, "1A", "123", "LEITE", "500", "12", "250", "T01", "VendeItemCV0909",
       R"("00000000000123", "LEITE", "T01", ",500", 3, "2,50", "UN", "2", "A")"},
      {10, 1, "PC", "123", "LEITE", "500", "12", "250", "T01", "VendeItemCV0909",
       R"("00000000000123", "LEITE", "T01", ",500", 3, "2,50", "PC", "2", "T")"},
      // MFD: price with a third decimal, surcharge and discount ,00, "01".
      {13, 0, "UN", "7891234567890123", "CAFE", "1000", "K", "1990", "F1", "VendeItemDepartamento",
       R"("91234567890123", "CAFE", "F1", "19,900", "1,000", ",00", ",00", "01", "K ")"},
      {13, 0, "UN", "5", "CAFE", "500", "LITRO", "5", "F1", "VendeItemDepartamento",
       R"("00000000000005", "CAFE", "F1", ",050", ",500", ",00", ",00", "01", "LI")"},
  };
  for (const ItemCase& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " " + c.description);
    family(c.family);
    fpbd::settings().multiplic = c.multiplic;
    std::strcpy(FPBEMATECHDLL_aponta_unidade_do_item(), c.unit_cell);
    // The driver reads this number before the sale and traces it as 3. It is the reference by
    // which a doubtful answer is judged later.
    bf().set("last_item", "0003");
    EXPECT_EQ(
        FPBEMATECHDLL_registra_item(c.code, c.description, c.quantity, c.unit, c.price, c.tax), 0);
    EXPECT_EQ(args(c.function), c.expected);
    EXPECT_EQ(calls(c.function), 1);
    EXPECT_TRUE(LogRecorder::has("RegItLib: 3 antes."));
  }
  fpbd::settings().multiplic = 0;
}

TEST_F(Receipt, TheLongDescriptionTakesTheDescriptionLines) {
  family(13);  // 48 columns: first line 29, then 48 each
  // Record 0 stays unused, and the count of 125 shows that the gap adds no blank line.
  ECFIF_descritivo(1, "0123456789");
  const std::string forty(40, 'A');
  char out[201];
  // Forty characters pass the first 29, so the text is padded to 29 + 48 = 77, which gives 37
  // blanks. The stored line of 10 is padded to 48, and 77 + 48 = 125.
  EXPECT_EQ(fpbd::descricao_longa(out, forty.c_str(), 29, 48), 125);
  EXPECT_EQ(std::string(out), forty + blanks(37) + "0123456789" + blanks(38));
  ASSERT_EQ(FPBEMATECHDLL_registra_item("1", forty.c_str(), "1000", "UN", "100", "T1"), 0);
  // The closing quote directly after the digits shows that the sale drops the 38 trailing blanks
  // which descricao_longa counts.
  EXPECT_NE(args("VendeItemDepartamento").find(q(forty + blanks(37) + "0123456789")),
            std::string::npos);
  // The lines belong to that item: cleared by the printer's 0.
  EXPECT_EQ(fpbd::block().description[1][0], 0);
  // A text that fits the first line; digits only and no lines: empty; the
  // 200-character bound, padding included.
  EXPECT_EQ(fpbd::descricao_longa(out, "PAO", 29, 48), 29);
  EXPECT_EQ(fpbd::descricao_longa(out, "12345 ", 29, 48), 0);
  EXPECT_STREQ(out, "");
  for (int k = 0; k < 4; ++k) ECFIF_descritivo(k, std::string(48, 'x').c_str());
  EXPECT_EQ(fpbd::descricao_longa(out, std::string(200, 'y').c_str(), 45, 64), 200);
  EXPECT_EQ(std::strlen(out), 200u);
  // CV0909 with a line: 45 first, 64 after.
  family(10);
  // The four lines of x must be gone before the next count, as each would add 64 to it.
  fpbd::reset_frame_state();
  family(10);
  ECFIF_descritivo(0, "LINHA");
  // Fifty characters need the first line and one more, 45 + 64 = 109, and the stored line adds 64,
  // giving 173.
  EXPECT_EQ(fpbd::descricao_longa(out, std::string(50, 'b').c_str(), 45, 64), 173);
}

// The item number is 5 before each sale. When it reads 6 after a doubtful answer, the item was
// registered and the result is 0 without a resend, which would sell it twice. When it still reads
// 5, the rows with a 0 return or ack 7 send the sale once more, and the others return their code.
TEST_F(Receipt, DoubtfulAnswersAreJudgedByTheItemNumber) {
  struct Case {
    const char* first;   // the sale's answer (the MFD group)
    const char* after;   // the item number read after it
    const char* second;  // the resend's answer, or nullptr when none is expected
    int answer;
    // False only in the row where the resend is answered with success by the printer itself. A
    // success judged from the item number keeps the description lines.
    bool lines_kept;
  };
  // ST3 codes: 11 -> 11, 10 -> 12, ack 0x15 is 36; a 0 return -> 41.
  const Case cases[] = {
      {"ret=-2;st3=11", "0006", nullptr, 0, true},
      {"ret=-2;st3=11", "0005", nullptr, 11, true},
      {"ret=-2;st3=10", "0006", nullptr, 0, true},
      {"ret=-2;st3=10", "0005", nullptr, 12, true},
      {"ret=0", "0006", nullptr, 0, true},
      {"ret=0", "0005", "ret=1", 0, false},
      {"ret=0", "0005", "ret=-2;st3=1", 2, true},
      {"ret=-2;st3=1", "0005", nullptr, 2, true},
      {"ret=-2;ack=7", "0005", "ret=-2;st3=11", 11, true},
      // The status call answering 0: 40, judged without a resend.
      {"ret=-2;st40", "0006", nullptr, 0, true},
      {"ret=-2;st40", "0005", nullptr, 40, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.after);
    family(13);
    bf().clear_scripts();
    ECFIF_descritivo(0, "DESC");
    // Three reads are scripted: before the sale, after it, and after a resend whose answer is
    // doubtful again, as in the ack 7 row. Rows that need fewer leave some unread, which is why
    // each row starts by clearing the scripts.
    bf().queue("Bematech_FI_UltimoItemVendido", "ret=1;out=0005");
    bf().queue("Bematech_FI_UltimoItemVendido", std::string("ret=1;out=") + c.after);
    bf().queue("Bematech_FI_UltimoItemVendido", "ret=1;out=0005");
    const std::string first = c.first;
    // This text is a mark of the table and not a script. It is turned into a sale returning -2
    // followed by a status call that itself returns 0. The status answers are used in order, so
    // the good one for the earlier item read must be queued first.
    if (first == "ret=-2;st40") {
      bf().queue("Bematech_FI_VendeItemDepartamento", "ret=-2");
      bf().queue("Bematech_FI_RetornoImpressoraMFD", "ret=1");  // the read before
      bf().queue("Bematech_FI_RetornoImpressoraMFD", "ret=0");
    } else {
      bf().queue("Bematech_FI_VendeItemDepartamento", c.first);
    }
    if (c.second) bf().queue("Bematech_FI_VendeItemDepartamento", c.second);
    EXPECT_EQ(FPBEMATECHDLL_registra_item("1", "ITEM", "1000", "UN", "100", "T1"), c.answer);
    EXPECT_EQ(calls("VendeItemDepartamento"), c.second ? 2 : 1);
    EXPECT_EQ(fpbd::block().description[0][0] != 0, c.lines_kept);
    // Expected only when success was deduced from the item number. Kept lines tell that apart from
    // a success the printer gave directly.
    EXPECT_EQ(LogRecorder::has("RegItLib: tratando como sucesso."), c.answer == 0 && c.lines_kept);
    EXPECT_EQ(fpbd::last_operation(), c.answer ? 30 : 0);
  }
  // A failing read before the sale sends nothing.
  family(13);
  // Clears the DESC line the last row left, which would otherwise be joined to the ITEM
  // description checked below.
  ECFIF_descritivo(0, "");
  bf().clear_scripts();
  // Without the number read beforehand, a doubtful answer could not be judged, so the sale is not
  // attempted and the read's error is returned.
  bf().queue("Bematech_FI_UltimoItemVendido", "ret=-2;st3=1");
  EXPECT_EQ(FPBEMATECHDLL_registra_item("1", "ITEM", "1000", "UN", "100", "T1"), 2);
  EXPECT_EQ(calls("VendeItemDepartamento"), 0);
  EXPECT_EQ(fpbd::last_operation(), 30);
  // The repeat registers the saved arguments again.
  bf().clear_journal();
  EXPECT_EQ(ECFIF_repete(), 0);
  // The two equal texts are different values: first the price 100 with its third decimal, then the
  // quantity of 1000 thousandths.
  EXPECT_EQ(args("VendeItemDepartamento"),
            R"("00000000000001", "ITEM", "T1", "1,000", "1,000", ",00", ",00", "01", "UN")");
}

// ---- Corrections ---------------------------------------------------------------

TEST_F(Receipt, DiscountsSurchargesAndCancellationsByGroup) {
  struct Case {
    int family;
    // The lambdas capture nothing, so they convert to plain function pointers and each row carries
    // its own arguments.
    int (*call)();
    const char* function;  // nullptr: nothing sent
    std::string expected;
    int answer;
  };
  // Positions keep their last three digits, so 1234 becomes 234. A cancellation pads to three, 5
  // giving 005, while a discount sends 12 as it is and position 0 as an empty text. desconto_item
  // takes the position from the printer's last item, 0007 sent as 7. On CV0909, canc_anterior
  // first reads the receipt number and cancels by it.
  const Case cases[] = {
      {13, [] { return ECFIF_desc_item_pos(12, "0000000150"); }, "AcrescimoDescontoItemMFD",
       R"("12", "D", "$", "1,50")", 0},
      {10, [] { return ECFIF_acresc_item_pos(1234, "50"); }, "AcrescimoDescontoItemCV0909",
       R"("234", "A", "$", ",50")", 0},
      {13, [] { return ECFIF_desc_item_pos(0, "1"); }, "AcrescimoDescontoItemMFD",
       R"("", "D", "$", ",01")", 0},
      {3, [] { return ECFIF_desc_item_pos(1, "100"); }, nullptr, "", 15},
      {3, [] { return ECFIF_acresc_item_pos(1, "100"); }, nullptr, "", 15},
      {3, [] { return ECFIF_acresc_subtot("5"); }, "IniciaFechamentoCupom", R"("A", "$", ",05")",
       0},
      {10, [] { return ECFIF_desconto_subtot("12345"); }, "AcrescimoDescontoSubtotalCV0909",
       R"("D", "$", "123,45")", 0},
      {13, [] { return ECFIF_acresc_subtot("0"); }, "AcrescimoDescontoSubtotalMFD",
       R"("A", "$", ",00")", 0},
      {13, [] { return ECFIF_canc_it_posic(1234u); }, "CancelaItemGenerico", R"("234")", 0},
      {3, [] { return ECFIF_canc_it_posic(5u); }, "CancelaItemGenerico", R"("005")", 0},
      {13, [] { return ECFIF_canc_cupom(); }, "CancelaCupomMFD", R"("", "", "")", 0},
      {10, [] { return ECFIF_canc_cupom(); }, "CancelaCupomAtualCV0909", "", 0},
      {3, [] { return ECFIF_canc_cupom(); }, "CancelaCupom", "", 0},
      {3, [] { return ECFIF_canc_anterior(); }, "CancelaCupom", "", 0},
      {10, [] { return ECFIF_canc_anterior(); }, "CancelaCupomCV0909", R"("000000123")", 0},
      {13, [] { return ECFIF_desconto_item("200"); }, "AcrescimoDescontoItemMFD",
       R"("7", "D", "$", "2,00")", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.family) + " " + (c.function ? c.function : "none"));
    family(c.family);
    bf().set("coo", "000000123");
    bf().set("last_item", "0007");
    EXPECT_EQ(c.call(), c.answer);
    if (c.function) {
      EXPECT_EQ(args(c.function), c.expected);
    }
    const std::vector<std::string> names = bf().called();
    // In the rows without a function, other queries may appear in the journal, but no surcharge or
    // discount call may.
    for (const std::string& n : names)
      EXPECT_TRUE(n.find("Acrescimo") == std::string::npos || c.function) << n;
    // The code stays for a repeat exactly when the answer is not 0, and that includes the 15 of a
    // model without the function.
    EXPECT_EQ(fpbd::last_operation() != 0, c.answer != 0);
  }
  // The stored consumer goes with the MFD cancellations, formatted.
  family(13);
  ECFIF_identifica_consumidor(2, "ANA");
  EXPECT_EQ(ECFIF_canc_anterior(), 0);
  EXPECT_EQ(args("CancelaCupomMFD"), q("") + ", " + q("ANA" + blanks(27)) + ", " + q(""));
  EXPECT_TRUE(LogRecorder::has("canc_anterior()=0."));
  // The CV0909 number read is traced; its failure is the result.
  family(10);
  // The number is still traced with the failed read, but the cancellation is not sent, so an
  // unconfirmed number is never used to cancel a receipt.
  bf().queue("Bematech_FI_NumeroCupomCV0909", "ret=-2;st3=1");
  EXPECT_EQ(ECFIF_canc_anterior(), 2);
  EXPECT_EQ(calls("CancelaCupomCV0909"), 0);
  EXPECT_EQ(fpbd::last_operation(), 5);
  EXPECT_TRUE(LogRecorder::has("Bematech_FI_NumeroCupomCV0909(000000123)=2(*)."));
}

// ECFIF_repete takes no arguments, so what it sends must come from those saved by the refused
// call. Each correction has its own code, 5 to 11 here, which selects the repeat and returns to 0
// once it succeeds. The opening differs: its repeat uses the texts stored at that moment.
TEST_F(Receipt, EveryCorrectionIsRepeatedWithItsSavedArguments) {
  struct Case {
    int (*call)();
    const char* function;
    int code;
    std::string expected;
  };
  const Case cases[] = {
      {[] { return ECFIF_canc_anterior(); }, "CancelaCupomMFD", 5, R"("", "", "")"},
      {[] { return ECFIF_canc_cupom(); }, "CancelaCupomMFD", 6, R"("", "", "")"},
      {[] { return ECFIF_canc_it_posic(17u); }, "CancelaItemGenerico", 7, R"("017")"},
      {[] { return ECFIF_desc_item_pos(3, "75"); }, "AcrescimoDescontoItemMFD", 8,
       R"("3", "D", "$", ",75")"},
      {[] { return ECFIF_acresc_item_pos(4, "175"); }, "AcrescimoDescontoItemMFD", 9,
       R"("4", "A", "$", "1,75")"},
      {[] { return ECFIF_desconto_subtot("99"); }, "AcrescimoDescontoSubtotalMFD", 10,
       R"("D", "$", ",99")"},
      {[] { return ECFIF_acresc_subtot("1000"); }, "AcrescimoDescontoSubtotalMFD", 11,
       R"("A", "$", "10,00")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    family(13);
    bf().queue("Bematech_FI_" + std::string(c.function), "ret=-2;st3=1");
    EXPECT_EQ(c.call(), 2);
    EXPECT_EQ(fpbd::last_operation(), c.code);
    // Leaves only the repeat in the journal; otherwise args() would find the refused call and pass
    // without proving anything.
    bf().clear_journal();
    EXPECT_EQ(ECFIF_repete(), 0);
    EXPECT_EQ(args(c.function), c.expected);
    EXPECT_EQ(fpbd::last_operation(), 0);
  }
}

TEST_F(Receipt, CapabilitiesByGroup) {
  struct Case {
    const char* model;
    int desc, acres, suporta;
  };
  const Case cases[] = {
      {"MP40FI", 1, 1, 0}, {"MP4200FI", 0, 0, 1}, {"MP7000FI", 0, 0, 1}, {"NOPE", 1, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    // The session is closed and not reopened here, so the first question has to find the model by
    // itself. NOPE, which is no known model, gets the same three answers as the plain MP40FI.
    ECFIF_fim_protocolo();
    bf().set("model", c.model);
    EXPECT_EQ(ECFIF_pode_desc_item(), c.desc);
    EXPECT_EQ(ECFIF_pode_acres_item(), c.acres);
    EXPECT_EQ(ECFIF_suporta_desc_item_pos(), c.suporta);
  }
  EXPECT_TRUE(LogRecorder::has("suporta_desc_item_pos()=0."));
  // The previous receipt: flags bit 0x20, a flags error, no session.
  struct Flags {
    const char* model;
    const char* answer;
    int expected;
  };
  // The value 33 is 0x21, so bit 0x20 is tested alone and the low bit makes no difference. The
  // failed read answers 0, although its code 2 is logged as treated as OK.
  const Flags flags[] = {{"MP7000FI", "ret=1;out=32", 0},
                         {"MP7000FI", "ret=1;out=0", 1},
                         {"MP40FI", "ret=1;out=33", 0},
                         {"MP7000FI", "ret=-2;st3=1", 0},
                         {"NOPE", "ret=1;out=32", 1}};
  for (const Flags& f : flags) {
    SCOPED_TRACE(std::string(f.model) + " " + f.answer);
    ECFIF_fim_protocolo();
    bf().set("model", f.model);
    bf().queue("Bematech_FI_FlagsFiscais", f.answer);
    EXPECT_EQ(ECFIF_pode_canc_anterior(), f.expected);
    // A row that never asks for the flags leaves its script queued, and the next row would then
    // read the wrong answer.
    bf().clear_scripts();
  }
  EXPECT_TRUE(LogRecorder::has("pode_canc_anterior()=2, tratado como OK."));
  EXPECT_TRUE(LogRecorder::has("Bematech_FI_FlagsFiscais(0x0020)=0."));
}

// ---- Subtotal and total ----------------------------------------------------------

TEST_F(Receipt, SubtotalAndTotalByGroupFlagsAndDocument) {
  struct Case {
    int family;
    const char* flags;
    uint8_t kind;
    int32_t cnf;
    const char* value;
    std::vector<std::string> subtotal;  // the document calls of each
    std::vector<std::string> total;
  };
  const std::vector<std::string> none;
  // Flags 1 choose the fiscal calls and flags 3 give none. With flags 0, the receipt calls need
  // kind 2, an index such as 5 and a value that is not zero; changing one of them, to kind 0,
  // index 29 or 000, sends nothing. A total sends the subtotal call first, except in the plain
  // group.
  const Case cases[] = {
      {3, "1", 8, 0, "", none, {"IniciaFechamentoCupom"}},
      {3, "3", 8, 0, "", none, none},
      {13, "1", 8, 0, "", {"SubTotalizaCupomMFD"}, {"SubTotalizaCupomMFD", "TotalizaCupomMFD"}},
      {10, "1", 8, 0, "", {"SubTotalizaCupomMFD"}, {"SubTotalizaCupomMFD", "TotalizaCupomMFD"}},
      {13, "3", 8, 0, "", none, none},
      {13,
       "0",
       2,
       5,
       "1000",
       {"SubTotalizaRecebimentoMFD"},
       {"SubTotalizaRecebimentoMFD", "TotalizaRecebimentoMFD"}},
      {13, "0", 2, 29, "1000", none, none},
      {13, "0", 2, 5, "000", none, none},
      {13, "0", 0, 5, "1000", none, none},
  };
  const auto documents = [&] {
    std::vector<std::string> out;
    // Totaliza is also found inside SubTotaliza, so one search catches both. sizeof counts the
    // terminator, hence the - 1 to cut exactly the 12 characters of the prefix.
    for (const std::string& n : bf().called())
      if (n.find("Totaliza") != std::string::npos ||
          n.find("IniciaFechamento") != std::string::npos)
        out.push_back(n.substr(sizeof "Bematech_FI_" - 1));
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.family) + " flags " + c.flags + " kind " +
                 std::to_string(c.kind) + " cnf " + std::to_string(c.cnf));
    family(c.family);
    bf().set("flags", c.flags);
    // Both calls change the block, so the whole state is written again for each pass instead of
    // once per row.
    for (const bool total : {false, true}) {
      fpbd::block().document_kind = c.kind;
      fpbd::put_i32(fpbd::block().cnf_index, c.cnf);
      std::strcpy(fpbd::block().value_text, c.value);
      fpbd::put_u64(fpbd::block().payment_sum, 500);
      fpbd::block().day_mark = 0;
      bf().clear_journal();
      EXPECT_EQ(total ? ECFIF_imprime_total("X") : ECFIF_guarda_subtotal("X"), 0);
      EXPECT_EQ(documents(), total ? c.total : c.subtotal) << total;
      // The plain group's subtotal leaves the payment sum at 500 and the day mark at 0. The other
      // combinations reset the sum and set the mark, even where no document call is sent.
      const bool plain_subtotal = !total && c.family == 3;
      EXPECT_EQ(fpbd::get_u64(fpbd::block().payment_sum), plain_subtotal ? 500u : 0u);
      EXPECT_EQ(fpbd::block().day_mark, plain_subtotal ? 0 : fpbd::kDayInUse);
    }
    bf().set("flags", "0");
  }
  EXPECT_TRUE(LogRecorder::has("imprime_total(X)=0."));
  // Three attempts, then codes 20 and 21 and their repeats.
  family(13);
  bf().set("flags", "1");
  // A refused step is tried three times in one call, so three refusals are needed to make it fail.
  // One fewer and the last attempt would succeed, leaving no code to repeat.
  for (int k = 0; k < 3; ++k) bf().queue("Bematech_FI_SubTotalizaCupomMFD", "ret=-2;st3=1");
  EXPECT_EQ(ECFIF_guarda_subtotal(nullptr), 2);
  EXPECT_EQ(calls("SubTotalizaCupomMFD"), 3);
  EXPECT_EQ(fpbd::last_operation(), 20);
  EXPECT_TRUE(LogRecorder::has("executa_retentando[3/3]=2."));
  EXPECT_EQ(ECFIF_repete(), 0);
  for (int k = 0; k < 3; ++k) bf().queue("Bematech_FI_TotalizaCupomMFD", "ret=-2;st3=1");
  EXPECT_EQ(ECFIF_imprime_total(nullptr), 2);
  EXPECT_EQ(fpbd::last_operation(), 21);
  bf().clear_journal();
  EXPECT_EQ(ECFIF_repete(), 0);
  // The earlier successes are out of the journal by now, so the single call belongs to the repeat.
  EXPECT_EQ(calls("TotalizaCupomMFD"), 1);
  bf().set("flags", "0");
}

// ---- Bad input ---------------------------------------------------------------------

TEST_F(Receipt, BadInputAnswersTwoWithNothingSent) {
  // The code is the operation that must be remembered although the arguments were refused and
  // nothing was sent.
  struct Case {
    int (*call)();
    int code;
  };
  // On the MFD group a price of 8 digits and a quantity of 7 are too long, and a discount or
  // surcharge of 14 digits is refused as well.
  const Case cases[] = {
      {[] { return FPBEMATECHDLL_registra_item(nullptr, "D", "1000", "UN", "100", "T1"); }, 30},
      {[] { return FPBEMATECHDLL_registra_item("1", nullptr, "1000", "UN", "100", "T1"); }, 30},
      {[] { return FPBEMATECHDLL_registra_item("1", "D", nullptr, "UN", "100", "T1"); }, 30},
      {[] { return FPBEMATECHDLL_registra_item("1", "D", "1000", nullptr, "100", "T1"); }, 30},
      {[] { return FPBEMATECHDLL_registra_item("1", "D", "1000", "UN", nullptr, "T1"); }, 30},
      {[] { return FPBEMATECHDLL_registra_item("1", "D", "1000", "UN", "100", nullptr); }, 30},
      {[] { return FPBEMATECHDLL_registra_item("1", "D", "1000", "UN", "12345678", "T1"); }, 30},
      {[] { return FPBEMATECHDLL_registra_item("1", "D", "1234567", "UN", "100", "T1"); }, 30},
      {[] { return FPBEMATECHDLL_registra_item("1", "D", "12345000", "UN", "100", "T1"); }, 30},
      // A whole 7-digit quantity fits the plain group only.
      {[] { return FPBEMATECHDLL_registra_item("1", "D", "1234000", "UN", "100", "T1"); }, 30},
      {[] { return ECFIF_desconto_item(nullptr); }, 8},
      {[] { return ECFIF_desc_item_pos(1, nullptr); }, 8},
      {[] { return ECFIF_acresc_item_pos(1, nullptr); }, 9},
      {[] { return ECFIF_desconto_subtot(nullptr); }, 10},
      {[] { return ECFIF_acresc_subtot(nullptr); }, 11},
      {[] { return ECFIF_desc_item_pos(1, "12345678901234"); }, 8},
      {[] { return ECFIF_acresc_subtot("12345678901234"); }, 11},
  };
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(k);
    family(13);
    EXPECT_EQ(cases[k].call(), 2);
    EXPECT_EQ(fpbd::last_operation(), cases[k].code);
    // Not even the read of the item number goes out, so the arguments are checked before any
    // vendor call.
    EXPECT_TRUE(bf().journal().empty());
    if (k == 0) {
      EXPECT_TRUE(LogRecorder::has("registra_item((null),D,1000,UN,100,T1)=2."));
    }
  }
  // Leading zeros go first: a host's 14-digit zero-padded texts work.
  family(3);
  // The price has 14 characters but only 7 digits once the zeros are gone, so it fits and becomes
  // 1234,567.
  EXPECT_EQ(FPBEMATECHDLL_registra_item("1", "D", "1234000", "UN", "00000001234567", "T1"), 0);
  EXPECT_EQ(args("VendeItem"),
            R"("0000000000001", "D", "T1", "I", "1234000", 3, "1234,567", "%", "0000")");
  // Seventeen characters lose four leading zeros and leave 13 digits, sent as 12345678901,23. The
  // length that counts is the one after the zeros are removed.
  EXPECT_EQ(ECFIF_acresc_subtot("00001234567890123"), 0);
  EXPECT_EQ(args("IniciaFechamentoCupom"), R"("A", "$", "12345678901,23")");
}

}  // namespace
