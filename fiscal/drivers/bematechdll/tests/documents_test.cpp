// The end of a receipt and the other documents on the stand-in: payments,
// the closing message, non-fiscal receipts booked by one command or
// several, the linked receipt of a payment, and their free lines.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "frame.hpp"
#include "lines.hpp"
#include "receipt.hpp"
#include "vorn/fpbematechdll.h"
#include "vorn/sim/satsim_state.hpp"

using bdtest::DriverCase;
using bdtest::LogRecorder;

namespace {

// The block keeps names padded with spaces, so they are trimmed before being compared with a bare
// name.
std::string trimmed(std::string t) {
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// A text as the journal quotes it.
std::string journal_text(const std::string& t) {
  // CR and LF become the four visible characters \x0D and \x0A. Without this, an expected text
  // with line ends could not equal the arguments read back from the journal.
  std::string out;
  for (const char c : t) out += c == '\r' ? "\\x0D" : c == '\n' ? "\\x0A" : std::string(1, c);
  return out;
}

// resize() pads a short name and cuts a long one, so the result has exactly the width asked for
// and the slices can be joined into a fixed-width table.
std::string slice(const std::string& name, std::size_t width) {
  std::string s = name;
  s.resize(width, ' ');
  return s;
}

// The printer's payment forms, laid out as each group's reader expects.
void seed_forms(vorn::sim::VendorkitFolder& f) {
  // The order gives the form numbers the tests use: 1 DINHEIRO, 2 CARTAO, 3 CHEQUE, 4 TICKET, 5
  // VALE. The plain table takes 58 characters a name (290 in all), the MFD one 46 (230 in all).
  // The third layout pairs each name with a mark, where 1 means the form can be linked.
  const char* names[] = {"DINHEIRO", "CARTAO", "CHEQUE", "TICKET", "VALE"};
  std::string plain, mfd;
  for (const char* n : names) {
    plain += slice(n, 58);
    mfd += slice(n, 46);
  }
  f.set("forms", plain);
  f.set("forms_mfd", mfd);
  f.set("forms_table", "DINHEIRO,1,CARTAO,1,CHEQUE,1,TICKET,1,VALE,1");
}

// The functions that only read or report: what is left of a journal
// without them is what reached the paper.
bool reader(const std::string& fn) {
  // Names stand here without the Bematech_FI_ prefix, as printed() strips it before asking. A
  // reading call the driver starts to make must be added, or the tests that expect printed() to be
  // empty or to match an exact list will fail.
  static const std::set<std::string> kReaders = {"ModeloImpressora",
                                                 "HabilitaDesabilitaRetornoEstendidoMFD",
                                                 "RetornoImpressora",
                                                 "RetornoImpressoraMFD",
                                                 "VerificaEstadoImpressora",
                                                 "FlagsFiscais",
                                                 "DataMovimento",
                                                 "NumeroCupom",
                                                 "NumeroCupomCV0909",
                                                 "VerificaFormasPagamento",
                                                 "VerificaFormasPagamentoMFD",
                                                 "TabelaFormasPagamento",
                                                 "FechaPortaSerial",
                                                 "UltimoItemVendido"};
  return kReaders.count(fn) != 0;
}

// Common ground for the document tests. A test picks a printer with family(), drives the exported
// calls, then checks three traces: the journal of vendor calls through args() and printed(), the
// model's state and paper files, and the driver's own block.
class Documents : public DriverCase {
 protected:
  // The base fixture goes first, since seed_forms() writes into the folder that bf() gives.
  void SetUp() override {
    DriverCase::SetUp();
    fpbd::reset_frame_state();
    fpbd::reset_receipt_state();
    seed_forms(bf());
  }
  // Starts a clean printer of family f: 3 is the plain group, 10 the CV0909 group and 13 the MFD
  // group. The old session ends first, and files, scripts and flags are reset before the new one
  // opens, so nothing of the previous round is left when a loop calls this again. Anything a test
  // queues or sets in the block must come after this call.
  void family(int f, bool model = true) {
    ECFIF_fim_protocolo();
    std::remove(bf().path("state.cfg").c_str());
    std::remove(bf().path("paper.txt").c_str());
    bf().clear_scripts();
    // With the model on, the paper and state files follow the calls. With it off, a test dictates
    // what the flags reader finds through the "flags" setting.
    bf().set("model_mode", model ? "1" : "0");
    bf().set("flags", "0");
    std::memset(fpbd::block().publicity, 0, sizeof fpbd::block().publicity);
    std::memset(fpbd::block().value_text, 0, sizeof fpbd::block().value_text);
    fpbd::block().payment_count = 0;
    fpbd::block().document_kind = 0;
    fpbd::block().pending_lines[0] = '\0';
    open_session(bdtest::family_model(f));
    ECFIF_aponta_nvmem()->flags = 0;
  }
  bool plain() const { return fpbd::group() == fpbd::Group::kPlain; }
  bool cv() const { return fpbd::group() == fpbd::Group::kCv0909; }
  const char* suffix() const { return plain() ? "" : (cv() ? "CV0909" : "MFD"); }
  // Gives the group's variant of a vendor function: for "AbreRecebimentoNaoFiscal" the bare name,
  // or the name with CV0909 or MFD added. Not all functions follow this: the MFD group closes a
  // receipt with the bare TerminaFechamentoCupom.
  std::string fn(const std::string& base) const { return base + suffix(); }
  // Returns the arguments of call k, counted from 0, as the journal wrote them: Sangria("10,00")
  // followed by its ret= gives "10,00" with the quotes. A missing call gives a text that matches
  // no expected arguments, so the comparison fails instead of reading past the list.
  std::string args(const std::string& function, std::size_t k = 0) {
    const auto lines = bf().calls("Bematech_FI_" + function);
    if (lines.size() <= k) return "<not called>";
    const std::string& l = lines[k];
    const std::size_t a = l.find(function + "(") + function.size() + 1;
    // The search runs from the end, so a parenthesis inside a quoted text does not cut the
    // arguments short.
    const std::size_t b = l.rfind(") ret=");
    return l.substr(a, b - a);
  }
  // The document calls of the journal, readers left out.
  std::vector<std::string> printed() {
    std::vector<std::string> out;
    for (const std::string& c : bf().called()) {
      // The prefix Bematech_FI_ is 12 characters long; a name without it is kept whole.
      const std::string f = c.substr(c.find("Bematech_FI_") == 0 ? 12 : 0);
      if (!reader(f)) out.push_back(f);
    }
    return out;
  }
  // The file is read again at each call, so a result shows the state at that moment. The tests
  // look keys up with at(), which throws when a key is absent.
  std::map<std::string, std::string> state() {
    return vorn::sim::satsim::read_settings(bf().path("state.cfg"));
  }
  std::vector<std::string> paper() {
    return vorn::sim::satsim::split_lines(
        vorn::sim::satsim::read_file(bf().path("paper.txt")).value_or(""));
  }
  // The whole line must match, trailing spaces included; part of a line is not enough.
  bool on_paper(const std::string& line) {
    for (const std::string& l : paper())
      if (l == line) return true;
    return false;
  }
  // A receipt of three items of 10,00 on the model, totalled.
  void sale() {
    ASSERT_EQ(FPBEMATECHDLL_inicia_cf(nullptr, nullptr, nullptr), 0);
    // The plain group is given the price with three decimals and the others with two, so "10000"
    // and "1000" both mean 10,00 and the receipt totals 30,00 in each group.
    const char* price = plain() ? "10000" : "1000";
    for (const char* code : {"1", "2", "3"})
      ASSERT_EQ(FPBEMATECHDLL_registra_item(code, "ITEM", "1000", "UN", price, "T01"), 0);
    ASSERT_EQ(ECFIF_imprime_total(nullptr), 0);
  }
  static std::string q(const std::string& t) { return "\"" + journal_text(t) + "\""; }
};

// ---- Payments ---------------------------------------------------------------

TEST_F(Documents, PaymentsByGroup) {
  // One family of each group, as the three differ in the vendor function, its arguments and the
  // rule for what enters the payment table.
  for (const int f : {3, 10, 13}) {
    SCOPED_TRACE(f);
    family(f);
    // Nothing to pay and nothing paid: accepted, nothing sent.
    bf().clear_journal();
    EXPECT_EQ(ECFIF_forma_de_pagamento(1, "0", nullptr, nullptr), 0);
    EXPECT_TRUE(LogRecorder::has("forma_de_pagamento()=2, tratado como OK."));
    EXPECT_TRUE(printed().empty());
    // A value is due (a non-fiscal item of 1000): a zero payment is refused.
    std::strcpy(fpbd::block().value_text, "1000");
    EXPECT_EQ(ECFIF_forma_de_pagamento(1, "0", nullptr, nullptr), 2);
    EXPECT_EQ(fpbd::last_operation(), 19);
    EXPECT_TRUE(printed().empty());
    fpbd::block().value_text[0] = '\0';
    // Bad amounts answer before any call.
    const std::string fourteen = "12345678901234";
    // The limit counts significant digits. Fourteen are refused at once, while "000" before the
    // thirteen digits 2345678901234 passes although the text is 16 characters long.
    EXPECT_EQ(ECFIF_forma_de_pagamento(1, nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(ECFIF_forma_de_pagamento(1, fourteen.c_str(), nullptr, nullptr), 2);
    EXPECT_EQ(ECFIF_forma_de_pagamento(1, ("000" + fourteen.substr(1)).c_str(), nullptr, nullptr),
              2);  // 13 significant digits: the sale is not open, so the printer refuses
    EXPECT_EQ(fpbd::last_operation(), 19);
    // Form 50: the plain group reads its name, then answers 2 unsent; the
    // others' readers stop at 20.
    bf().clear_journal();
    EXPECT_EQ(ECFIF_forma_de_pagamento(50, "100", nullptr, nullptr), plain() ? 2 : 19);
    EXPECT_EQ(calls(fn("EfetuaFormaPagamentoIndice")), 0);
    EXPECT_EQ(calls("EfetuaFormaPagamentoIndice"), 0);
    EXPECT_EQ(fpbd::last_operation(), 19);
    sale();
    // The journal is cleared after the sale so that args() counts from the first payment.
    bf().clear_journal();
    EXPECT_EQ(ECFIF_forma_de_pagamento(1, "1000", nullptr, nullptr), 0);
    EXPECT_EQ(ECFIF_forma_de_pagamento(2, "2500", "CARTAO", "VISA"), 0);
    // Form 1 stays out of the table, form 2 goes in with the receipt's COO.
    // (The CV0909 group asks its table, which links form 1 too.)
    ASSERT_EQ(fpbd::block().payment_count, cv() ? 2 : 1);
    // Form 2 is the second entry in the CV0909 group, where form 1 was linked before it, and the
    // first entry in the others.
    const fpbd::PaymentEntry& e = fpbd::block().payments[cv() ? 1 : 0];
    EXPECT_EQ(fpbd::get_i32(e.form_index), 2);
    EXPECT_EQ(trimmed(e.name), "CARTAO");
    EXPECT_STREQ(e.amount, "2500");
    // The receipt number is kept with the width of the group's own counter reader: nine digits for
    // CV0909, six for the others.
    EXPECT_STREQ(e.coo, cv() ? "000000001" : "000001");
    EXPECT_EQ(trimmed(fpbd::block().payment_name), "CARTAO");
    // The sum takes in every accepted payment, 1000 + 2500, even where form 1 stayed out of the
    // table.
    EXPECT_EQ(fpbd::get_u64(fpbd::block().payment_sum), 3500u);
    const int columns = *FPBEMATECHDLL_aponta_colunas_ecf();
    // The form's name is padded to the printer's column count, so the second text starts on a new
    // line. CARTAO has 6 letters, hence columns - 6 spaces.
    const std::string desc = "CARTAO" + std::string(columns - 6, ' ') + "VISA";
    if (plain()) {
      // A payment without texts and one with texts use different functions in this group, so each
      // is the first call of its own.
      EXPECT_EQ(args("EfetuaFormaPagamentoIndice"), q("01") + ", " + q("10,00"));
      EXPECT_EQ(args("EfetuaFormaPagamentoIndiceDescricaoForma"),
                q("02") + ", " + q("25,00") + ", " + q(desc));
    } else if (cv()) {
      EXPECT_EQ(args("EfetuaFormaPagamentoIndiceCV0909"),
                q("01") + ", " + q("10,00") + ", " + q("01") + ", " + q("") + ", " + q("07"));
      EXPECT_TRUE(LogRecorder::has("pagto.c,357:[1]."));
    } else {
      // Both payments go through the same MFD function, so the one with texts is call 1.
      EXPECT_EQ(args("EfetuaFormaPagamentoIndiceMFD", 1),
                q("02") + ", " + q("25,00") + ", " + q("01") + ", " + q(desc));
    }
    EXPECT_TRUE(on_paper("PAGAMENTO 02 CARTAO 25,00"));
    EXPECT_TRUE(LogRecorder::has("forma_de_pagamento(2,2500,CARTAO,VISA)=0."));
  }
}

TEST_F(Documents, ThePaymentDescriptionFillsTheColumnsThenTheRest) {
  // With the column cell set to 40, CARTAO takes 6 characters and 34 spaces fill the line before
  // VISA. The test writes the cell after the sale, through the exported pointer, so the payment
  // must read it when it is called.
  family(13);
  sale();
  *FPBEMATECHDLL_aponta_colunas_ecf() = 40;
  bf().clear_journal();
  EXPECT_EQ(ECFIF_forma_de_pagamento(2, "150", "CARTAO", "VISA"), 0);
  EXPECT_EQ(args("EfetuaFormaPagamentoIndiceMFD"), q("02") + ", " + q("1,50") + ", " + q("01") +
                                                       ", " +
                                                       q("CARTAO" + std::string(34, ' ') + "VISA"));
  // Texts given with no columns known: 2 before the call.
  *FPBEMATECHDLL_aponta_colunas_ecf() = 0;
  bf().clear_journal();
  // An empty text still counts as given, unlike null, so it needs the column count and is refused
  // when that is 0.
  EXPECT_EQ(ECFIF_forma_de_pagamento(2, "150", "", nullptr), 2);
  EXPECT_EQ(calls("EfetuaFormaPagamentoIndiceMFD"), 0);
}

TEST_F(Documents, TheCv0909TableDecidesWhatCanBeLinked) {
  // Each row gives the table the printer reports, the form paid and how many payments end up
  // linked. The form's position picks its mark: form 3 looks at the mark after CHEQUE.
  struct Case {
    const char* table;  // empty: the table read fails
    int form;
    int linked;
  };
  const Case cases[] = {
      {"DINHEIRO,1,CARTAO,1,CHEQUE,0", 3, 0},
      {"DINHEIRO,1,CARTAO,1,CHEQUE,1", 3, 1},
      {"DINHEIRO,0,CARTAO,1,CHEQUE", 3, 1},    // short: linkable
      {"DINHEIRO,1,CARTAO,1,CHEQUE,0", 1, 1},  // form 1 asks the printer here
      {"", 3, 1},
      {"", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " " + std::to_string(c.form));
    family(10);
    sale();
    const std::string list = *c.table ? c.table : "DINHEIRO,1,CARTAO,1,CHEQUE,1";
    // Two table answers are queued for one payment. In the failing rows the first is good and only
    // the second is a refusal, so the payment itself still succeeds and the failure touches the
    // linking alone. The fallback is then the rule of the other groups: form 3 is linked, form 1
    // is not.
    bf().queue("Bematech_FI_TabelaFormasPagamento", "ret=1;out=" + list);
    bf().queue("Bematech_FI_TabelaFormasPagamento",
               *c.table ? "ret=1;out=" + list : std::string("ret=-2;st3=1"));
    EXPECT_EQ(ECFIF_forma_de_pagamento(c.form, "3000", nullptr, nullptr), 0);
    EXPECT_EQ(fpbd::block().payment_count, c.linked);
  }
}

TEST_F(Documents, PaymentRefusalsTheirCodeAndTheRepeat) {
  for (const int f : {10, 13}) {
    SCOPED_TRACE(f);
    family(f);
    sale();
    // Scripts are queued under the full vendor name, prefix included, while args() adds the prefix
    // itself.
    const std::string pay = "Bematech_FI_" + fn("EfetuaFormaPagamentoIndice");
    // Extended status 22 is taken as done.
    bf().queue(pay, "ret=-2;st3=22");
    EXPECT_EQ(ECFIF_forma_de_pagamento(2, "1000", nullptr, nullptr), 0);
    EXPECT_TRUE(LogRecorder::has("forma_de_pagamento()=" +
                                 std::to_string(fpbd::extended_result(22)) + ", tratado como OK."));
    // A payment taken as done is recorded like an accepted one.
    EXPECT_EQ(fpbd::block().payment_count, 1);
    // Another refusal: 2 with code 19, and the repeat sends it again.
    bf().queue(pay, "ret=-2;st3=1");
    bf().clear_journal();
    EXPECT_EQ(ECFIF_forma_de_pagamento(3, "2000", "CHQ", nullptr), 2);
    EXPECT_EQ(fpbd::last_operation(), 19);
    // The refused payment must not enter the table, or its repeat would record it twice.
    EXPECT_EQ(fpbd::block().payment_count, 1);
    // The queued refusal served one call, so the repeat meets a printer that accepts.
    EXPECT_EQ(ECFIF_repete(), 0);
    EXPECT_EQ(bf().calls(pay).size(), 2u);
    // The repeat must send form, amount and texts from what was saved, so both calls carry
    // identical arguments, "CHQ" included.
    EXPECT_EQ(args(fn("EfetuaFormaPagamentoIndice"), 1), args(fn("EfetuaFormaPagamentoIndice"), 0));
    EXPECT_EQ(fpbd::block().payment_count, 2);
    EXPECT_EQ(fpbd::last_operation(), 0);
  }
}

// ---- Closing ----------------------------------------------------------------

TEST_F(Documents, TheClosingPrintsThePublicityMessage) {
  for (const int f : {3, 10, 13}) {
    SCOPED_TRACE(f);
    family(f);
    sale();
    ASSERT_EQ(ECFIF_forma_de_pagamento(1, "5000", nullptr, nullptr), 0);
    // The leading "!" asks for wide text, which is sent as each letter followed by a space. That
    // is why the expected line ends in a space before its line end.
    ECFIF_publicit(0, "!OBRIGADO");
    for (int k = 1; k < 8; ++k) ECFIF_publicit(k, ("LINHA " + std::to_string(k)).c_str());
    // A value is planted here so that the check below proves the closing clears it.
    std::strcpy(fpbd::block().value_text, "100");
    bf().clear_journal();
    EXPECT_EQ(ECFIF_fim_venda(), 0);
    // All eight publicity lines, 0 to 7, go out as one text, each ended by CR and LF.
    std::string message = "O B R I G A D O \r\n";
    for (int k = 1; k < 8; ++k) message += "LINHA " + std::to_string(k) + "\r\n";
    EXPECT_EQ(args(cv() ? "TerminaFechamentoCupomCV0909" : "TerminaFechamentoCupom"),
              cv() ? q(message) + ", 0, 1" : q(message));
    // The sale is 30,00 and the payment 50,00, so the change is 20,00.
    EXPECT_TRUE(on_paper("TROCO 20,00"));
    EXPECT_TRUE(on_paper("O B R I G A D O "));
    EXPECT_TRUE(on_paper("FIM CUPOM FISCAL COO 000001"));
    EXPECT_EQ(state().at("receipts"), "1");
    EXPECT_EQ(fpbd::block().publicity[0][0], 0);
    EXPECT_EQ(fpbd::block().value_text[0], '\0');
    EXPECT_EQ(fpbd::block().document_kind, fpbd::kKindNone);
    // The low two bits of the model's flags tell that a fiscal receipt is in progress; after the
    // closing they must be clear.
    EXPECT_EQ(std::stoi(state().at("fiscal_flags")) & 0x03, 0);
  }
}

TEST_F(Documents, AClosingRefusedAfterThePrinterClosedCountsAsDone) {
  // Each row pairs a refusal with the state found afterwards. Status 66 counts as done even with
  // flags "1". For the other refusals the low two flag bits must be clear, as in "0" and "8",
  // while "1" keeps the failure. The saved kind matters too: in the last row flags "0" with kind 1
  // is still a failure.
  struct Case {
    int family;
    const char* answer;
    const char* flags;  // what the state reader then finds
    uint8_t kind;
    int result;
  };
  const Case cases[] = {
      {13, "ret=-2;st3=66", "1", 8, 0}, {10, "ret=-2;st3=66", "1", 8, 0},
      {13, "ret=-2;st3=1", "0", 0, 0},  {13, "ret=-2;st3=1", "8", 8, 0},
      {3, "ret=-2;st1=1", "0", 0, 0},   {3, "ret=-2;st1=1", "1", 8, 2},
      {13, "ret=-2;st3=1", "1", 8, 2},  {13, "ret=-2;st3=1", "0", 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.family) + " " + c.answer + " flags " + c.flags);
    // The model is off so that the flags come from the row and do not follow the calls. Flags and
    // kind are set after family(), which resets both.
    family(c.family, false);
    bf().set("flags", c.flags);
    fpbd::block().document_kind = c.kind;
    ECFIF_publicit(0, "VOLTE SEMPRE");
    bf().queue("Bematech_FI_" +
                   std::string(cv() ? "TerminaFechamentoCupomCV0909" : "TerminaFechamentoCupom"),
               c.answer);
    EXPECT_EQ(ECFIF_fim_venda(), c.result);
    // The log shows the code before it was forgiven: status 66 has a mapped code of its own, the
    // other refusals give 2.
    const int refused =
        std::string(c.answer).find("st3=66") != std::string::npos ? fpbd::extended_result(66) : 2;
    EXPECT_EQ(LogRecorder::has("fim_venda()=" + std::to_string(refused) + ", tratado como OK."),
              c.result == 0);
    EXPECT_EQ(fpbd::last_operation(), c.result ? 18 : 0);
    // The message is cleared only when the closing counts as done; after a failure it must stay
    // for the repeat to print.
    EXPECT_EQ(fpbd::block().publicity[0][0] != 0, c.result != 0);
    if (c.result) {
      // The repeat closes again.
      bf().set("flags", "0");
      EXPECT_EQ(ECFIF_repete(), 0);
      EXPECT_EQ(fpbd::block().document_kind, fpbd::kKindNone);
    }
  }
}

TEST_F(Documents, EachClosingHandsOverToTheOneOfTheOpenDocument) {
  // A non-fiscal receipt open: fim_venda closes it.
  family(13, false);
  // The saved kind and totaliser alone make the driver see an open non-fiscal receipt, as the
  // flags here are "0".
  fpbd::block().document_kind = fpbd::kKindNonFiscal;
  fpbd::put_i32(fpbd::block().cnf_index, 5);
  EXPECT_EQ(ECFIF_fim_venda(), 0);
  EXPECT_TRUE(LogRecorder::has("fim_cnf()..."));
  EXPECT_EQ(calls("FechaRecebimentoNaoFiscalMFD"), 1);
  EXPECT_EQ(calls("TerminaFechamentoCupom"), 0);
  // A fiscal receipt open: fim_cnf closes it.
  family(13, false);
  // Flags "3" set the low two bits, which is enough for fim_cnf to hand over although the saved
  // kind is none.
  bf().set("flags", "3");
  EXPECT_EQ(ECFIF_fim_cnf(), 0);
  EXPECT_TRUE(LogRecorder::has("fim_venda()..."));
  EXPECT_EQ(calls("TerminaFechamentoCupom"), 1);
  EXPECT_EQ(calls("FechaRecebimentoNaoFiscalMFD"), 0);
}

// ---- Non-fiscal receipts ----------------------------------------------------

TEST_F(Documents, SingleCommandReceiptsReachThePrinterOnceAtTheClosing) {
  // For these totalisers opening, booking and paying only fill the block, and one vendor command
  // at the closing prints the whole receipt.
  struct Case {
    int family;
    int index;
    const char* form;  // the payment, or null
    std::vector<std::string> printed;
    const char* function;
    std::string args;
    const char* paper;
  };
  const std::string msg = "OBRIGADO\r\n";
  // The numbers depend on the group: 29 is the withdrawal and 30 the supply for MFD, while CV0909
  // has the supply at 1 and the withdrawal at 2. Rows with a null form close without a payment.
  const Case cases[] = {
      {3,
       5,
       "1",
       {"RecebimentoNaoFiscal"},
       "RecebimentoNaoFiscal",
       q("05") + ", " + q("10,00") + ", " + q("DINHEIRO"),
       "RECEBIMENTO 05 10,00"},
      {13, 29, nullptr, {"Sangria"}, "Sangria", q("10,00"), "SANGRIA 10,00"},
      {13,
       30,
       "1",
       {"Suprimento"},
       "Suprimento",
       q("10,00") + ", " + q("DINHEIRO"),
       "SUPRIMENTO 10,00"},
      {3, 29, nullptr, {"Sangria"}, "Sangria", q("10,00"), "SANGRIA 10,00"},
      {10,
       1,
       "1",
       {"SuprimentoCV0909"},
       "SuprimentoCV0909",
       q("10,00") + ", " + q(msg),
       "SUPRIMENTO 10,00"},
      {10,
       2,
       nullptr,
       {"SangriaCV0909"},
       "SangriaCV0909",
       q("10,00") + ", " + q(msg),
       "SANGRIA 10,00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.family) + " " + std::to_string(c.index));
    family(c.family);
    ECFIF_publicit(0, "OBRIGADO");
    EXPECT_EQ(ECFIF_inicia_cnf(c.index), 0);
    EXPECT_EQ(fpbd::block().document_kind, fpbd::kKindNonFiscal);
    EXPECT_EQ(ECFIF_registra_em_cnf(c.index, "1000"), 0);
    if (c.form) {
      EXPECT_EQ(ECFIF_forma_de_pagamento(1, "1000", nullptr, nullptr), 0);
    }
    // Nothing may have reached the paper yet; otherwise the closing would print the receipt a
    // second time.
    EXPECT_TRUE(printed().empty());
    EXPECT_EQ(ECFIF_fim_cnf(), 0);
    // The full list is compared, so an extra opening, total or closing command would fail the test
    // as well.
    EXPECT_EQ(printed(), c.printed);
    EXPECT_EQ(args(c.function), c.args);
    EXPECT_TRUE(on_paper(c.paper));
    EXPECT_EQ(state().at("non_fiscal"), "1");
    EXPECT_EQ(fpbd::block().document_kind, fpbd::kKindNone);
    // The message is cleared in every group, although only the CV0909 commands carry it as an
    // argument.
    EXPECT_EQ(fpbd::block().publicity[0][0], 0);
  }
}

TEST_F(Documents, AReceiptOfSeveralCommandsOpensBooksAndCloses) {
  // Here each step sends its own command at once, in contrast to the single-command receipts. Only
  // the CV0909 and MFD groups are run.
  for (const int f : {10, 13}) {
    SCOPED_TRACE(f);
    family(f);
    // The name is padded to 30 characters, 3 letters and 27 spaces, and the opening then clears it
    // so that it does not appear on a later document.
    ECFIF_identifica_consumidor(2, "ANA");
    EXPECT_EQ(ECFIF_inicia_cnf(5), 0);
    EXPECT_EQ(args(fn("AbreRecebimentoNaoFiscal")),
              q("") + ", " + q("ANA" + std::string(27, ' ')) + ", " + q(""));
    EXPECT_STREQ(fpbd::block().consumer_name, "");
    // Leading zeros are dropped before formatting: "000001250" is booked as 12,50.
    EXPECT_EQ(ECFIF_registra_em_cnf(5, "000001250"), 0);
    EXPECT_EQ(args(fn("EfetuaRecebimentoNaoFiscal")), q("05") + ", " + q("12,50"));
    // The total finds a non-fiscal kind and a value with a nonzero digit, so
    // multi_command_receipt() holds and the non-fiscal total is sent. CV0909 uses the MFD function
    // for it too.
    EXPECT_EQ(ECFIF_imprime_total(nullptr), 0);
    EXPECT_EQ(calls("TotalizaRecebimentoMFD"), 1);
    EXPECT_EQ(ECFIF_forma_de_pagamento(1, "1250", nullptr, nullptr), 0);
    EXPECT_EQ(ECFIF_fim_cnf(), 0);
    EXPECT_EQ(args(fn("FechaRecebimentoNaoFiscal")), cv() ? q("") + ", 1" : q(""));
    EXPECT_TRUE(on_paper("RECEBIMENTO 05 12,50"));
    EXPECT_EQ(state().at("cnf_total.05"), "1250");
    EXPECT_EQ(state().at("non_fiscal"), "1");
    EXPECT_EQ(state().at("doc"), "");
    EXPECT_EQ(fpbd::block().document_kind, fpbd::kKindNone);
  }
}

TEST_F(Documents, NonFiscalRefusalsAndBadInput) {
  family(13);
  // Nothing opened: the value is refused.
  EXPECT_EQ(ECFIF_registra_em_cnf(5, "100"), 1);
  EXPECT_EQ(fpbd::last_operation(), 29);
  ASSERT_EQ(ECFIF_inicia_cnf(5), 0);
  bf().clear_journal();
  // Null, zero, fourteen digits and totaliser 51 are each refused before any command, and the open
  // receipt stays usable.
  EXPECT_EQ(ECFIF_registra_em_cnf(5, nullptr), 2);
  EXPECT_EQ(ECFIF_registra_em_cnf(5, "0"), 2);
  EXPECT_EQ(ECFIF_registra_em_cnf(5, "12345678901234"), 2);
  EXPECT_EQ(ECFIF_registra_em_cnf(51, "100"), 2);
  EXPECT_EQ(fpbd::last_operation(), 29);
  EXPECT_TRUE(printed().empty());
  // The repeat books the saved index and value.
  EXPECT_EQ(ECFIF_registra_em_cnf(5, "100"), 0);
  bf().queue("Bematech_FI_EfetuaRecebimentoNaoFiscalMFD", "ret=-2;st3=1");
  EXPECT_EQ(ECFIF_registra_em_cnf(6, "200"), 2);
  EXPECT_EQ(ECFIF_repete(), 0);
  // Calls count from the cleared journal: 0 is the booking of 1,00, 1 the refused 2,00 and 2 its
  // repeat.
  EXPECT_EQ(args("EfetuaRecebimentoNaoFiscalMFD", 2), q("06") + ", " + q("2,00"));
  // A refused closing with the receipt still open: cancelled, and the
  // closing's failure is the answer.
  bf().queue("Bematech_FI_FechaRecebimentoNaoFiscalMFD", "ret=-2;st3=1");
  EXPECT_EQ(ECFIF_fim_cnf(), 2);
  EXPECT_EQ(calls("CancelaCupomMFD"), 1);
  EXPECT_TRUE(on_paper("COMPROVANTE NAO FISCAL CANCELADO COO 000001"));
  EXPECT_EQ(fpbd::block().document_kind, fpbd::kKindNone);
  // The cancellation went through, yet the code stays that of the closing, since the closing is
  // what failed.
  EXPECT_EQ(fpbd::last_operation(), 15);
  // A paper end before the opening: nothing sent, code 22, then the repeat.
  bf().set_default("Bematech_FI_VerificaEstadoImpressora", "ret=1;out1=6;out2=128;out3=0");
  bf().clear_journal();
  // A status of 128 is bit 0x80, for which sensor_attempt() answers 11 in either mode, and the
  // opening passes that answer on.
  EXPECT_EQ(ECFIF_inicia_cnf(7), 11);
  EXPECT_EQ(fpbd::last_operation(), 22);
  EXPECT_EQ(calls("AbreRecebimentoNaoFiscalMFD"), 0);
  bf().set_default("Bematech_FI_VerificaEstadoImpressora", "");
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(calls("AbreRecebimentoNaoFiscalMFD"), 1);
  EXPECT_EQ(ECFIF_inicio_nao_icms(), 15);
  EXPECT_EQ(ECFIF_final_nao_icms(), 15);
}

TEST_F(Documents, AnEmptySingleCommandReceiptEndsWithoutTouchingThePrinter) {
  for (const int f : {3, 10, 13}) {
    SCOPED_TRACE(f);
    family(f);
    // A finished sale comes first, so there is a last receipt that a needless cancellation would
    // hit.
    sale();
    ASSERT_EQ(ECFIF_forma_de_pagamento(1, "3000", nullptr, nullptr), 0);
    ASSERT_EQ(ECFIF_fim_venda(), 0);
    // Each group gets a totaliser of the single-command kind, so opening it sends nothing.
    const int index = plain() ? 5 : (cv() ? 1 : 29);
    bf().clear_journal();
    EXPECT_EQ(ECFIF_inicia_cnf(index), 0);
    EXPECT_EQ(ECFIF_fim_cnf(), 0);
    // front() runs only when the check fails, as the streamed text is evaluated only then, so an
    // empty list is no danger.
    EXPECT_TRUE(printed().empty()) << printed().front();
    EXPECT_TRUE(LogRecorder::has("fim_cnf_simulado(), tratado como OK."));
    EXPECT_EQ(fpbd::block().document_kind, fpbd::kKindNone);
    // The customer's receipt is still valid and may still be cancelled.
    EXPECT_EQ(state().at("receipt_cancelled"), "0");
    EXPECT_EQ(std::stoi(state().at("fiscal_flags")) & 0x20, 0);
    EXPECT_EQ(paper().back(), "FIM CUPOM FISCAL COO 000001");
  }
}

TEST_F(Documents, ASavedTotaliserOutOfRangeIsRefusedBeforeAnyCall) {
  // These values sit on both sides of the accepted range, with 53 just past its upper end of 52.
  for (const int index : {0, -3, 53, 123}) {
    SCOPED_TRACE(index);
    family(3);
    fpbd::block().document_kind = fpbd::kKindNonFiscal;
    fpbd::put_i32(fpbd::block().cnf_index, index);
    // A value must be present, or the closing would end as an empty receipt, without a refusal.
    std::strcpy(fpbd::block().value_text, "1000");
    EXPECT_EQ(ECFIF_fim_cnf(), 2);
    EXPECT_EQ(fpbd::last_operation(), 15);
    EXPECT_TRUE(printed().empty());
  }
  // 51 and 52 are the plain and MFD groups' supply and withdrawal.
  family(3);
  fpbd::block().document_kind = fpbd::kKindNonFiscal;
  fpbd::put_i32(fpbd::block().cnf_index, 52);
  std::strcpy(fpbd::block().value_text, "1000");
  EXPECT_EQ(ECFIF_fim_cnf(), 0);
  // 52 is accepted and sent as a withdrawal, which marks the upper end of the range.
  EXPECT_EQ(printed(), std::vector<std::string>{"Sangria"});
}

// ---- Linked receipts ----------------------------------------------------------

class Linked : public Documents {
 protected:
  // A closed receipt paid with forms 2, 3 and 4, all linkable.
  void paid_receipt(int f) {
    // Form 1 is avoided because only the CV0909 group links it. Forms 2, 3 and 4 at 10,00 each
    // cover the 30,00 of the sale and give three entries in every group.
    family(f);
    sale();
    ASSERT_EQ(ECFIF_forma_de_pagamento(2, "1000", nullptr, nullptr), 0);
    ASSERT_EQ(ECFIF_forma_de_pagamento(3, "1000", nullptr, nullptr), 0);
    ASSERT_EQ(ECFIF_forma_de_pagamento(4, "1000", nullptr, nullptr), 0);
    ASSERT_EQ(ECFIF_fim_venda(), 0);
    ASSERT_EQ(fpbd::block().payment_count, 3);
    bf().clear_journal();
  }
  std::string open_fn() const {
    return std::string("AbreComprovanteNaoFiscalVinculado") + suffix();
  }
};

// Follows a linked receipt through its life: opening from the last payment, lines, closing,
// copies, then a second one for the payment before.
TEST_F(Linked, TheOpeningByGroupAndItsLines) {
  for (const int f : {3, 10, 13}) {
    SCOPED_TRACE(f);
    paid_receipt(f);
    // The document number is padded to 20 characters, 3 digits and 17 spaces, and is cleared by
    // the opening.
    ECFIF_identifica_consumidor(1, "123");
    EXPECT_EQ(ECFIF_cnf_vinculado(), 0);
    if (plain()) {
      // The table is used from its end, so form 4, TICKET, goes first. The saved COO "000001" is
      // sent as "1".
      EXPECT_EQ(args(open_fn()), q("TICKET") + ", " + q("10,00") + ", " + q("1"));
    } else if (cv()) {
      EXPECT_EQ(args(open_fn()), "3, " + q("4") + ", 1, 1, " + q("123" + std::string(17, ' ')) +
                                     ", " + q("") + ", " + q(""));
    } else {
      EXPECT_EQ(args(open_fn()), q("TICKET") + ", " + q("10,00") + ", " + q("1") + ", " +
                                     q("123" + std::string(17, ' ')) + ", " + q("") + ", " + q(""));
    }
    EXPECT_EQ(fpbd::block().payment_count, 2);
    EXPECT_EQ(fpbd::block().document_kind, fpbd::kKindLinked);
    EXPECT_STREQ(fpbd::block().consumer_document, "");
    EXPECT_EQ(ECFIF_imprime_linha("VIA DO CLIENTE"), 0);
    EXPECT_EQ(ECFIF_imprime_expandido("APROVADO"), 0);
    EXPECT_EQ(ECFIF_imprime_linha("AUT 123456"), 0);
    // Three lines were given but only two sent: one is held back until something follows it or the
    // receipt closes.
    EXPECT_EQ(calls("UsaComprovanteNaoFiscalVinculado"), 2);
    EXPECT_EQ(ECFIF_fim_cnf_vinc(), 0);
    // The pending line went out before the closing.
    EXPECT_EQ(calls("UsaComprovanteNaoFiscalVinculado"), 3);
    // Lines on a linked receipt must not go through the management report functions.
    EXPECT_EQ(calls("UsaRelatorioGerencial") + calls("RelatorioGerencial") +
                  calls(fn("UsaRelatorioGerencial")),
              0);
    // The last five paper lines are compared together, which proves that the held line kept its
    // place before the closing.
    const auto p = paper();
    const std::vector<std::string> tail(p.end() - 5, p.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"COO DO CUPOM 000001 PAGAMENTO 04 10,00",
                                              "VIA DO CLIENTE", "APROVADO", "AUT 123456",
                                              "FIM COMPROVANTE DE CREDITO OU DEBITO COO 000002"}));
    EXPECT_EQ(fpbd::block().document_kind, fpbd::kKindNone);
    EXPECT_TRUE(LogRecorder::has("fim_cnf_vinc()=0."));
    // Reprint and second copy.
    const int expected = plain() ? 15 : 0;
    EXPECT_EQ(ECFIF_copia_de_cnf_vinculado(), expected);
    EXPECT_EQ(FPBEMATECHDLL_cnfcd_segunda_via(), expected);
    if (!plain()) {
      EXPECT_TRUE(on_paper("REIMPRESSAO COMPROVANTE COO 000002"));
      EXPECT_TRUE(on_paper("SEGUNDA VIA COMPROVANTE COO 000002"));
      EXPECT_EQ(calls(fn("ReimpressaoNaoFiscalVinculado")), 1);
    } else {
      EXPECT_EQ(fpbd::last_operation(), 14);
    }
    // The next linked receipt takes the payment before.
    EXPECT_EQ(ECFIF_cnf_vinculado(), 0);
    EXPECT_EQ(fpbd::block().payment_count, 1);
    EXPECT_TRUE(on_paper("COO DO CUPOM 000001 PAGAMENTO 03 10,00"));
    EXPECT_EQ(ECFIF_fim_relat(), 0);  // hands over to fim_cnf_vinc
    EXPECT_TRUE(LogRecorder::has("fim_cnf_vinc()..."));
    // Both linked receipts were opened and closed, one for form 4 and one for form 3.
    EXPECT_EQ(state().at("credit"), "2");
  }
}

TEST_F(Linked, APaymentThePrinterRefusesIsDroppedAndTheOneBeforeTried) {
  paid_receipt(13);
  // One refusal is queued: form 4 is dropped, form 3 is accepted, and the count goes from 3 to 1
  // within a single call.
  bf().queue("Bematech_FI_AbreComprovanteNaoFiscalVinculadoMFD", "ret=-2;st3=1");
  EXPECT_EQ(ECFIF_cnf_vinculado(), 0);
  EXPECT_EQ(calls(open_fn()), 2);
  EXPECT_EQ(fpbd::block().payment_count, 1);
  EXPECT_TRUE(on_paper("COO DO CUPOM 000001 PAGAMENTO 03 10,00"));
}

TEST_F(Linked, APrinterAwayOrALibraryWithoutTheCallKeepsTheTable) {
  // Neither answer is the printer's verdict on the payment, so the payment must not be dropped.
  // The search stops after one call and the failure is returned.
  for (const char* answer : {"ret=0", "ret=-2;ack=21"}) {
    SCOPED_TRACE(answer);
    paid_receipt(13);
    bf().queue("Bematech_FI_AbreComprovanteNaoFiscalVinculadoMFD", answer);
    EXPECT_NE(ECFIF_cnf_vinculado(), 0);
    EXPECT_EQ(fpbd::last_operation(), 12);
    EXPECT_EQ(calls(open_fn()), 1);
    EXPECT_EQ(fpbd::block().payment_count, 3);
    // Once it is back, the last payment carries the voucher.
    EXPECT_EQ(ECFIF_repete(), 0);
    EXPECT_EQ(fpbd::block().payment_count, 2);
    EXPECT_TRUE(on_paper("COO DO CUPOM 000001 PAGAMENTO 04 10,00"));
  }
}

TEST_F(Linked, ALibraryWithoutTheCallKeepsTheTable) {
  // A separate process keeps the changed library path and the reset driver state away from the
  // other tests.
  vorn::testing::in_fresh_process([&] {
    // The library name is set before the state is reset and the first driver call made, so that
    // the session loads this library.
    setenv("VORNPLAT_LIB_BEMAFI32_DLL", "libbemafi32_old.so", 1);
    fpbd::reset_process_state();
    bf().set("model", "MP7000FI");
    fpbd::block().payment_count = 2;
    EXPECT_GE(ECFIF_cnf_vinculado(), 20900);
    EXPECT_EQ(fpbd::block().payment_count, 2);
  });
}

TEST_F(Linked, NoPaymentLeftAnswersOne) {
  family(13);
  EXPECT_EQ(ECFIF_cnf_vinculado(), 1);
  EXPECT_EQ(fpbd::last_operation(), 12);
  // Every payment the printer refuses: dropped one by one, then 1.
  paid_receipt(13);
  // A default answers every call, where a queued answer serves one. All three payments are
  // therefore tried and dropped before the answer becomes 1.
  bf().set_default("Bematech_FI_AbreComprovanteNaoFiscalVinculadoMFD", "ret=-2;st3=1");
  EXPECT_EQ(ECFIF_cnf_vinculado(), 1);
  EXPECT_EQ(calls(open_fn()), 3);
  EXPECT_EQ(fpbd::block().payment_count, 0);
}

TEST_F(Linked, TheStandInOpensOnlyForTheLastReceiptAndItsPayments) {
  paid_receipt(13);
  // This calls the vendor function directly, past the driver's own payment table, so the refusals
  // come from the simulated printer. 2 is a refusal and 0 an opening.
  const auto open = [](const char* form, const char* amount, const char* coo) {
    return fpbd::chama_mapeado(fpbd::slot::AbreComprovanteNaoFiscalVinculadoMFD, form, amount, coo,
                               "", "", "");
  };
  EXPECT_EQ(open("CARTAO", "10,00", "2"), 2);    // not the last receipt
  EXPECT_EQ(open("DINHEIRO", "10,00", "1"), 2);  // not one of its payments
  EXPECT_EQ(open("CARTAO", "10,01", "1"), 2);    // more than was paid
  EXPECT_EQ(open("CARTAO", "10,00", "1"), 0);
  // The receipt is closed before the last attempt, so that attempt is refused because the payment
  // is used up and not because a document is still open.
  EXPECT_EQ(fpbd::chama_mapeado(fpbd::slot::FechaComprovanteNaoFiscalVinculado), 0);
  EXPECT_EQ(open("CARTAO", "10,00", "1"), 2);  // used already
}

}  // namespace
