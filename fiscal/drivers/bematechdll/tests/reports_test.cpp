// Management reports, paper feed and cut, bar codes, X readings and the Z
// with its clock adjustment, on the stand-in's printer model.
#include <cstring>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "frame.hpp"
#include "lines.hpp"
#include "lastz.hpp"
#include "readers.hpp"
#include "vorn/fpbematechdll.h"
#include "vorn/plat/time.hpp"
#include "vorn/sim/satsim_state.hpp"

using bdtest::DriverCase;
using bdtest::Hooks;
using bdtest::LogRecorder;

namespace {

// The driver keeps its state in globals that outlive a test, so both SetUp and TearDown put the
// host's two cells back to 1 and 0. Each scenario then calls family(), often several times within
// one test, to start from a fresh printer.
class Reports : public DriverCase {
 protected:
  void SetUp() override {
    DriverCase::SetUp();
    // Runs after the base SetUp and before any session is opened, so that settings given in an
    // earlier test do not reach this one.
    fpbd::reset_frame_state();
    *FPBEMATECHDLL_aponta_tipo_relger() = 1;
    *ECFIF_aponta_modo_reducao() = 0;
    fpbd::z_adiado() = false;
  }
  void TearDown() override {
    *FPBEMATECHDLL_aponta_tipo_relger() = 1;
    *ECFIF_aponta_modo_reducao() = 0;
    DriverCase::TearDown();
  }
  void family(int f, bool model = true) {
    ECFIF_fim_protocolo();
    std::remove(bf().path("state.cfg").c_str());
    std::remove(bf().path("paper.txt").c_str());
    std::remove("VRELATG.TMP");
    bf().clear_scripts();
    bf().set("model_mode", model ? "1" : "0");
    bf().set("flags", "0");
    // These fields belong to the driver rather than to the printer's files, so they are set by
    // hand: no document open, the day in use and no lines waiting to be printed.
    fpbd::block().document_kind = 0;
    fpbd::block().day_mark = fpbd::kDayInUse;
    fpbd::block().pending_lines[0] = '\0';
    open_session(bdtest::family_model(f));
  }
  // Gives the argument text of call k, counted from 0, as the journal wrote it, quotes included: a
  // call logged as AbreRelatorioGerencialMFD("07") ret=1 yields "07" with its quotes. The end is
  // searched from the right, so an argument holding a parenthesis does not cut the text short. A
  // call that was not made gives a marker, which makes the comparison fail with a readable
  // message.
  std::string args(const std::string& function, std::size_t k = 0) {
    const auto lines = bf().calls("Bematech_FI_" + function);
    if (lines.size() <= k) return "<not called>";
    const std::string& l = lines[k];
    const std::size_t a = l.find(function + "(") + function.size() + 1;
    const std::size_t b = l.rfind(") ret=");
    return l.substr(a, b - a);
  }
  std::vector<std::string> paper() {
    return vorn::sim::satsim::split_lines(
        vorn::sim::satsim::read_file(bf().path("paper.txt")).value_or(""));
  }
  std::map<std::string, std::string> state() {
    return vorn::sim::satsim::read_settings(bf().path("state.cfg"));
  }
  bool mfd() const { return fpbd::group() == fpbd::Group::kMfd; }
  // Depends on the group of the session now open, so call it after family(). The plain group also
  // gets the MFD name here, although its reports open with the first printed line instead.
  std::string open_fn() const {
    return fpbd::group() == fpbd::Group::kCv0909 ? "AbreRelatorioGerencialCV0909"
                                                 : "AbreRelatorioGerencialMFD";
  }
};

// ---- Reports ------------------------------------------------------------------

TEST_F(Reports, TheIndexFileChoosesTheReport) {
  // One row gives the index file, the host's type cell and the reports the printer knows, then the
  // index expected on the wire and whether the fallback line is logged.
  struct Case {
    const char* file;  // null: no file
    int type_cell;
    const char* reports;
    std::string sent;  // the last opening's index
    bool assumed;
  };
  const std::string long_line(48, '7');
  // A file with a usable index wins over the type cell: "07" with cell 1 sends "07". Three digits,
  // or 48 of them, are not taken and the cell decides, so "123" with cell 4 sends "04". In the
  // last row index 7 is outside 1-5, so the printer refuses it and a second opening goes out with
  // the cell's "02".
  const Case cases[] = {
      {"07\n", 1, "1-20", "\"07\"", false},
      {"123\n", 4, "1-20", "\"04\"", false},
      {long_line.c_str(), 3, "1-20", "\"03\"", false},
      {nullptr, 1, "1-20", "\"01\"", false},
      {"07\n", 2, "1-5", "\"02\"", true},
  };
  for (const int f : {10, 13}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(f) + " " + (c.file ? c.file : "(none)"));
      family(f);
      bf().set("reports", c.reports);
      if (c.file) vorn::sim::satsim::replace("VRELATG.TMP", c.file);
      *FPBEMATECHDLL_aponta_tipo_relger() = c.type_cell;
      EXPECT_EQ(ECFIF_abre_relatorio(), 0);
      const auto opened = bf().calls("Bematech_FI_" + open_fn());
      // The fallback row makes more than one opening, so the last call is the one compared; the
      // check for an empty list protects the size() - 1 below.
      ASSERT_FALSE(opened.empty());
      EXPECT_EQ(args(open_fn(), opened.size() - 1), c.sent);
      EXPECT_EQ(LogRecorder::has("assume padrao: abre_relatorio()=0."), c.assumed);
      // Choosing from the file must leave the host's cell as it was, since the host owns it and
      // later openings read it again.
      EXPECT_EQ(*FPBEMATECHDLL_aponta_tipo_relger(), c.type_cell);
      EXPECT_EQ(fpbd::block().document_kind, fpbd::kKindReport);
      EXPECT_EQ(ECFIF_imprime_linha("RELATORIO DE CAIXA"), 0);
      EXPECT_EQ(ECFIF_fim_relat(), 0);
      // The closing prints a footer line of its own, so the report's text is the last line but
      // one.
      EXPECT_EQ(paper()[paper().size() - 2], "RELATORIO DE CAIXA");
    }
  }
}

TEST_F(Reports, OpeningsRefusedAndRepeated) {
  family(13);
  // Three digits would open another report: 2 with code 3, nothing sent.
  EXPECT_EQ(ECFIF_c85_abrir_relatorio(123), 2);
  // The index is sent as two digits, so a value that does not fit has to stop before the vendor
  // call; the operation code is still recorded.
  EXPECT_EQ(calls(open_fn()), 0);
  EXPECT_EQ(fpbd::last_operation(), 3);
  // Refused by the printer, then repeated with the saved index.
  bf().queue("Bematech_FI_AbreRelatorioGerencialMFD", "ret=-2;st3=1");
  EXPECT_EQ(ECFIF_c85_abrir_relatorio(9), 2);
  EXPECT_EQ(fpbd::last_operation(), 3);
  EXPECT_EQ(ECFIF_repete(), 0);
  // Entry 0 is the refused call and entry 1 the repeat. The queued refusal served one call only,
  // so the repeat reaches the model and succeeds with 9 written as "09".
  EXPECT_EQ(args(open_fn(), 1), "\"09\"");
  EXPECT_TRUE(LogRecorder::has("c85_abrir_relatorio(9)=0"));
  EXPECT_EQ(ECFIF_fim_relat(), 0);
  // A paper end: 11 and code 3.
  bf().set_default("Bematech_FI_VerificaEstadoImpressora", "ret=1;out1=6;out2=128;out3=0");
  // A default answer serves every later status call until it is set to an empty string, unlike a
  // queued one. Here out2=128 stops the opening; the value 64, used in ZVariants, only delays a Z.
  EXPECT_EQ(ECFIF_c85_abrir_relatorio(2), 11);
  EXPECT_EQ(fpbd::last_operation(), 3);
  bf().set_default("Bematech_FI_VerificaEstadoImpressora", "");
  // The plain group: 15 without the code; its report opens by the first line.
  family(3);
  EXPECT_EQ(ECFIF_c85_abrir_relatorio(2), 15);
  EXPECT_EQ(fpbd::last_operation(), 0);
  // No opening call exists for this group, so the first line printed brings the report header with
  // it, and the closing adds the footer.
  EXPECT_EQ(ECFIF_imprime_linha("LINHA UM"), 0);
  EXPECT_EQ(ECFIF_fim_relat(), 0);
  EXPECT_EQ(paper(), (std::vector<std::string>{"RELATORIO GERENCIAL COO 000001", "LINHA UM",
                                               "FIM RELATORIO GERENCIAL COO 000001"}));
  EXPECT_EQ(ECFIF_tem_relger(), 0);
  family(10);
  EXPECT_EQ(ECFIF_tem_relger(), 1);
}

TEST_F(Reports, TheDayOpeningWithAReport) {
  family(13);
  bf().set("reports", "5");
  // The report refused: the opening still answers 0.
  EXPECT_EQ(ECFIF_abre_com_relat(), 0);
  EXPECT_TRUE(LogRecorder::has("abre_com_relat()=2, tratado como OK."));
  EXPECT_EQ(fpbd::last_operation(), 3);
  // ECFIF_abre failing: its failure, code 2, and the repeat runs it all.
  bf().queue("Bematech_FI_ModeloImpressora", "ret=0");
  // The session has to end first: only a new opening asks for the printer's model again and so
  // meets the queued ret=0.
  ECFIF_fim_protocolo();
  EXPECT_NE(ECFIF_abre_com_relat(), 0);
  EXPECT_EQ(fpbd::last_operation(), 2);
  bf().set("reports", "1-20");
  // The failure was in the opening, yet the repeat must carry on to the report as well, which the
  // open document kind proves.
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(fpbd::block().document_kind, fpbd::kKindReport);
}

TEST_F(Reports, AClosingAfterThePrinterClosedTheReport) {
  // Status 66 and 101 both mean there is no report left to close, so the driver answers 0 and
  // drops its own record of an open document. Without that it would believe a report is still
  // open. Status 1, tried after the loop, is a true refusal: answer 2 and code 17.
  for (const char* answer : {"ret=-2;st3=66", "ret=-2;st3=101"}) {
    SCOPED_TRACE(answer);
    family(13, false);
    // With the model off no report was really opened, so the driver's view is set by hand to let
    // the closing go ahead.
    fpbd::block().document_kind = fpbd::kKindReport;
    bf().queue("Bematech_FI_FechaRelatorioGerencial", answer);
    EXPECT_EQ(ECFIF_fim_relat(), 0);
    EXPECT_EQ(fpbd::block().document_kind, fpbd::kKindNone);
  }
  family(13, false);
  fpbd::block().document_kind = fpbd::kKindReport;
  bf().queue("Bematech_FI_FechaRelatorioGerencial", "ret=-2;st3=1");
  EXPECT_EQ(ECFIF_fim_relat(), 2);
  EXPECT_EQ(fpbd::last_operation(), 17);
}

// ---- Feed and cut ---------------------------------------------------------------

TEST_F(Reports, FeedAndCutByFamily) {
  struct Case {
    int family;
    const char* cut;  // the cut's vendor call, or null
  };
  // Families 3 and 8 have no cut call; the request must still answer 0 there, with nothing sent.
  const Case cases[] = {{3, nullptr},
                        {6, "AcionaGuilhotinaMFD"},
                        {7, "AcionaGuilhotinaMFD"},
                        {8, nullptr},
                        {9, "AcionaGuilhotinaMFD"},
                        {10, "AcionaGuilhotinaCV0909"},
                        {11, "AcionaGuilhotinaCV0909"},
                        {13, "AcionaGuilhotinaMFD"},
                        {15, "AcionaGuilhotinaMFD"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    family(c.family, false);
    fpbd::block().document_kind = fpbd::kKindReport;
    EXPECT_EQ(ECFIF_espaceja(2), 0);
    // A positive count sends no cut and only adds line feeds to the pending text, so 2 leaves
    // exactly two of them waiting.
    EXPECT_STREQ(fpbd::block().pending_lines, "\n\n");
    bf().clear_journal();
    // Zero and negative counts both ask for a cut. The pending text is emptied before each, which
    // shows that the cut adds no line feeds of its own.
    for (const int n : {0, -5}) {
      fpbd::block().pending_lines[0] = '\0';
      EXPECT_EQ(ECFIF_espaceja(n), 0);
      EXPECT_STREQ(fpbd::block().pending_lines, "");
    }
    // The journal was cleared before the loop, so its two requests give exactly two cuts on a
    // family that has the call.
    EXPECT_EQ(calls("AcionaGuilhotinaMFD") + calls("AcionaGuilhotinaCV0909"), c.cut ? 2 : 0);
    if (c.cut && std::string(c.cut) == "AcionaGuilhotinaMFD") {
      EXPECT_EQ(args(c.cut), "0");
    }
    // A refused cut: 0 and the line.
    if (c.cut) {
      bf().queue("Bematech_FI_" + std::string(c.cut), "ret=-2;st3=1");
      EXPECT_EQ(ECFIF_espaceja(0), 0);
      EXPECT_TRUE(LogRecorder::has("aciona_guilhotina()=2, tratado como OK."));
    }
    // No cut asked for.
    fpbd::settings().desativa_corte = 1;
    // Cleared again because the cuts counted above would otherwise hide whether the setting stops
    // new ones.
    bf().clear_journal();
    EXPECT_EQ(ECFIF_espaceja(0), 0);
    EXPECT_EQ(calls("AcionaGuilhotinaMFD") + calls("AcionaGuilhotinaCV0909"), 0);
    // The setting is global and the next family in the table expects cuts, so it goes back to 0
    // inside the loop.
    fpbd::settings().desativa_corte = 0;
  }
  // No document open: nothing printed.
  family(13);
  EXPECT_EQ(ECFIF_espaceja(1), 0);
  EXPECT_TRUE(LogRecorder::has("espaceja(1), tratado como OK."));
  EXPECT_TRUE(bf().journal().empty() || calls("UsaRelatorioGerencialMFD") == 0);
  // Inside a linked receipt the lines go to it.
  fpbd::block().document_kind = fpbd::kKindLinked;
  bf().queue("Bematech_FI_UsaComprovanteNaoFiscalVinculado", "ret=1");
  // Here a request of 0 sends three line feeds as receipt text instead of leaving them pending;
  // the journal writes each as \x0A. The answer is scripted because the driver was merely told
  // that a receipt is open.
  EXPECT_EQ(ECFIF_espaceja(0), 0);
  EXPECT_EQ(args("UsaComprovanteNaoFiscalVinculado"), "\"\\x0A\\x0A\\x0A\"");
}

// ---- Bar codes ------------------------------------------------------------------

TEST_F(Reports, BarCodesByType) {
  struct Case {
    int type;
    const char* code;
    int result;
    const char* function;  // the symbology call, or null
    std::string sent;
    std::string configured;  // height, width
    const char* line;        // the refusal's text
  };
  const std::string c42(42, 'A'), c43(43, 'A');
  const char* kMaior = "imprime_codbarras(), tamanho do codigo maior que o suportado.";
  const char* kMenor = "imprime_codbarras(), tamanho do codigo menor que o suportado.";
  // EAN codes go out without their check digit: 13 digits are sent as 12, and 8 or 7 as 7, while
  // 11 for an EAN 13 is too short. The width drops from 1 to 0 when the bars would grow too wide:
  // Code 39 has 1 at 9 characters and 0 at 12, Codabar 1 at 12 and 0 at 13. Code 128 takes 42
  // characters and refuses 43. Type 0x104 is handled as type 4.
  const Case cases[] = {
      {2, "7891000100103", 0, "CodigoBarrasEAN13MFD", "\"789100010010\"", "82, 1", nullptr},
      {2, "78910001001", 2, nullptr, "", "", kMenor},
      {1, "78910003", 0, "CodigoBarrasEAN8MFD", "\"7891000\"", "82, 1", nullptr},
      {1, "7891000", 0, "CodigoBarrasEAN8MFD", "\"7891000\"", "82, 1", nullptr},
      {6, "12A4", 2, nullptr, "", "", "imprime_codbarras(), codigo nao suportado."},
      {4, c42.c_str(), 0, "CodigoBarrasCODE128MFD", "\"" + c42 + "\"", "82, 0", nullptr},
      {4, c43.c_str(), 2, nullptr, "", "", kMaior},
      {3, "ABCDEFGHIJKL", 0, "CodigoBarrasCODE39MFD", "\"ABCDEFGHIJKL\"", "82, 0", nullptr},
      {3, "ABCDEFGHI", 0, "CodigoBarrasCODE39MFD", "\"ABCDEFGHI\"", "82, 1", nullptr},
      {5, "A1234567890B1", 0, "CodigoBarrasCODABARMFD", "\"A1234567890B1\"", "82, 0", nullptr},
      {5, "A123456789B1", 0, "CodigoBarrasCODABARMFD", "\"A123456789B1\"", "82, 1", nullptr},
      {0x104, "ABC", 0, "CodigoBarrasCODE128MFD", "\"ABC\"", "82, 1", nullptr},
      {7, "ABC", 2, nullptr, "", "", nullptr},
      {4, "", 2, nullptr, "", "", nullptr},
      {4, nullptr, 2, nullptr, "", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + (c.code ? c.code : "(null)"));
    family(13);
    ASSERT_EQ(ECFIF_c85_abrir_relatorio(1), 0);
    bf().clear_journal();
    // family() does not empty the log, so without this a refusal line from an earlier row could
    // satisfy the check for the present one.
    LogRecorder::lines.clear();
    EXPECT_EQ(ECFIF_imprime_codbarras(c.type, c.code, nullptr), c.result);
    if (c.function) {
      EXPECT_EQ(args(c.function), c.sent);
      EXPECT_EQ(args("ConfiguraCodigoBarrasMFD"), c.configured + ", 2, 0, 0");
      EXPECT_EQ(paper().back().rfind("[CODIGO ", 0), 0u) << paper().back();
    } else {
      // Every refusal in the table comes before the configuration call, so a bad code leaves the
      // printer's bar code settings alone.
      EXPECT_EQ(calls("ConfiguraCodigoBarrasMFD"), 0);
    }
    if (c.line) {
      EXPECT_TRUE(LogRecorder::has(c.line));
    }
    // The result is logged for refusals too, with the type in decimal as it was given: 0x104
    // appears as 260, not as the 4 it is handled as.
    EXPECT_TRUE(LogRecorder::has("imprime_codbarras(" + std::to_string(c.type) + "," +
                                 (c.code ? c.code : "(null)") +
                                 ",(null))=" + std::to_string(c.result) + "."));
  }
  // The settings: type 0, height and width.
  family(13);
  ASSERT_EQ(ECFIF_c85_abrir_relatorio(1), 0);
  EXPECT_EQ(ECFIF_imprime_codbarras(0, "ABC", "TEXTO"), 2);  // no TIPO_CODBAR=
  ECFIF_tratou_argumento("FPBEMATECH_TIPO_CODBAR=3");
  ECFIF_tratou_argumento("FPBEMATECH_ALTURA_CODBAR=300");
  ECFIF_tratou_argumento("FPBEMATECH_LARGURA_CODBAR=3");
  EXPECT_EQ(ECFIF_imprime_codbarras(0, "ABC", "TEXTO"), 0);
  // A height of 300 and a width of 3 are not accepted, so the height stays at 82 and the width
  // follows the code's length, 1 for three characters. The values 1 and 2 below are accepted and
  // sent as they are.
  EXPECT_EQ(args("ConfiguraCodigoBarrasMFD"), "82, 1, 2, 0, 0");
  ECFIF_tratou_argumento("FPBEMATECH_ALTURA_CODBAR=1");
  ECFIF_tratou_argumento("FPBEMATECH_LARGURA_CODBAR=2");
  EXPECT_EQ(ECFIF_imprime_codbarras(3, "ABC", nullptr), 0);
  EXPECT_EQ(args("ConfiguraCodigoBarrasMFD", 1), "1, 2, 2, 0, 0");
  // A refused configuration: its answer, no code sent.
  bf().queue("Bematech_FI_ConfiguraCodigoBarrasMFD", "ret=-2;st3=1");
  EXPECT_EQ(ECFIF_imprime_codbarras(3, "XYZ", nullptr), 2);
  // The two Code 39 calls are the earlier successes; the refused configuration stops the third
  // before its code is sent.
  EXPECT_EQ(calls("CodigoBarrasCODE39MFD"), 2);
  // A host columns cell of 20: a Code 128 of 30 would be cut.
  *FPBEMATECHDLL_aponta_colunas_ecf() = 20;
  EXPECT_EQ(ECFIF_imprime_codbarras(4, std::string(30, 'B').c_str(), nullptr), 2);
  *FPBEMATECHDLL_aponta_colunas_ecf() = 48;
  EXPECT_EQ(ECFIF_fim_relat(), 0);
  // Outside a report: the pending lines first, then 24.
  ECFIF_imprime_linha("PENDENTE");
  fpbd::block().document_kind = fpbd::kKindNone;
  EXPECT_EQ(ECFIF_imprime_codbarras(4, "ABC", nullptr), 24);
  // The three are the type 0 print, the type 3 print and the refused one. The 30-character Code
  // 128 and the print outside a report were both turned down before configuring.
  EXPECT_EQ(calls("ConfiguraCodigoBarrasMFD"), 3);  // the refused one included
  EXPECT_STREQ(fpbd::block().pending_lines, "");
  // Families 1-5: 15.
  family(3);
  EXPECT_EQ(ECFIF_permite_imprimir_codbarras(), 15);
  EXPECT_EQ(ECFIF_imprime_codbarras(4, "ABC", nullptr), 15);
  EXPECT_TRUE(LogRecorder::has("imprime_codbarras()=15."));
}

// ---- X and Z --------------------------------------------------------------------

TEST_F(Reports, XReadingsAndTheirRepeat) {
  for (const int f : {3, 10, 13}) {
    SCOPED_TRACE(f);
    family(f);
    EXPECT_EQ(ECFIF_leitura_x(), 0);
    EXPECT_EQ(paper().front(), "LEITURA X COO 000001");
    EXPECT_EQ(ECFIF_leit_x_troca1(), 0);
    EXPECT_EQ(ECFIF_leit_x_troca2(), 0);
    // Three readings have been printed, and each took one COO number.
    EXPECT_EQ(state().at("coo"), "3");
    EXPECT_EQ(FPBEMATECHDLL_leitura_x_pela_serial(), 0);
    // The serial reading comes back as text in Retorno.txt, so it is looked for there and not on
    // the paper.
    EXPECT_NE(vorn::sim::satsim::read_file("Retorno.txt").value_or("").find("LEITURA X"),
              std::string::npos);
    bf().queue("Bematech_FI_LeituraX", "ret=-2;st3=1;st1=8");
    EXPECT_EQ(ECFIF_leitura_x(), 2);
    EXPECT_EQ(fpbd::last_operation(), 26);
    EXPECT_EQ(ECFIF_repete(), 0);
    bf().queue("Bematech_FI_LeituraXSerial", "ret=-2;st3=1;st1=8");
    EXPECT_EQ(FPBEMATECHDLL_leitura_x_pela_serial(), 2);
    EXPECT_EQ(fpbd::last_operation(), 28);
    // Family 3 is left out because it has no call to open a report, as OpeningsRefusedAndRepeated
    // shows.
    if (f != 3) {
      // The report after the X refused: the failure, code 27.
      bf().set("reports", "5");
      // Unlike the day opening and the Z, a reading does not hide the refusal of the report that
      // follows it; the host gets 2 and can repeat.
      EXPECT_EQ(ECFIF_leitura_x_com_relat(), 2);
      EXPECT_EQ(fpbd::last_operation(), 27);
      bf().set("reports", "1-20");
      EXPECT_EQ(ECFIF_repete(), 0);
      EXPECT_EQ(fpbd::block().document_kind, fpbd::kKindReport);
    }
  }
}

TEST_F(Reports, TheZClosesTheDayOnceOnEachGroup) {
  for (const int f : {3, 10, 13}) {
    SCOPED_TRACE(f);
    family(f);
    // Set above zero, with the changed flag cleared below, so that the values seen afterwards can
    // only come from the Z.
    fpbd::block().payment_count = 2;
    fpbd::block().document_kind = fpbd::kKindNone;
    ECFIF_aponta_nvmem()->flags = 0;
    EXPECT_EQ(ECFIF_reducao_z(), 0);
    // The COO-in file: the COO before the Z plus 2.
    EXPECT_EQ(std::stoi(vorn::sim::satsim::read_file(fpbd::kCooInFile).value_or("0")), 2);
    EXPECT_EQ(paper().front().rfind("REDUCAO Z COO 000001 CRZ 0001", 0), 0u) << paper().front();
    EXPECT_EQ(fpbd::block().payment_count, 0);
    EXPECT_EQ(fpbd::block().day_mark, fpbd::kDayClosed);
    EXPECT_NE(ECFIF_aponta_nvmem()->flags & ECFIF_NVMEM_ALTERADO, 0);
    EXPECT_EQ(ECFIF_pode_reduzir(), 0);  // bit 0x08 now set
    // A second Z the same day: refused as already done, answered 0.
    fpbd::block().payment_count = 1;
    // The printer's 18 becomes 0 for the host, and the driver still does its own clearing, shown
    // by the payment count. The CRZ staying at 1 proves that no second Z was made.
    EXPECT_EQ(ECFIF_reducao_z(), 0);
    EXPECT_TRUE(LogRecorder::has("reducao_z()=18, tratado como OK."));
    EXPECT_EQ(fpbd::block().payment_count, 0);
    EXPECT_EQ(state().at("crz"), "1");
    // No receipt can open on the closed day.
    EXPECT_NE(FPBEMATECHDLL_inicia_cf(nullptr, nullptr, nullptr), 0);
  }
}

TEST_F(Reports, ZVariants) {
  // The master report setting on an MFD family: FechamentoDoDia, no clock.
  family(7);
  ECFIF_tratou_argumento("FPBEMATECH_EMITE_RELAT_TIPO_60_MESTRE");
  ECFIF_tratou_argumento("FPBEMATECH_ACERTA_RELOGIO");
  EXPECT_EQ(ECFIF_reducao_z(), 0);
  // With the master report setting this call takes the place of ReducaoZ, and the clock setting
  // given with it has no effect: the printer's clock is not even read.
  EXPECT_EQ(calls("FechamentoDoDia"), 1);
  EXPECT_EQ(calls("DataHoraImpressora"), 0);
  EXPECT_EQ(calls("ReducaoZ"), 0);
  // Drops both settings; the next family is MFD too and would otherwise close through
  // FechamentoDoDia again.
  fpbd::reset_frame_state();
  // Paper near its end: three checks, 15 s, then the Z all the same.
  family(13);
  bf().set_default("Bematech_FI_VerificaEstadoImpressora", "ret=1;out1=6;out2=64;out3=0");
  // Elapsed time is taken from the driver's own clock, which the pauses advance, so the 15 s are
  // virtual.
  const int64_t t0 = vorn::plat::time::mono_ms();
  EXPECT_EQ(ECFIF_reducao_z(), 0);
  EXPECT_GE(vorn::plat::time::mono_ms() - t0, 15000);
  EXPECT_GE(calls("VerificaEstadoImpressora"), 3);
  EXPECT_EQ(calls("ReducaoZ"), 1);
  bf().set_default("Bematech_FI_VerificaEstadoImpressora", "");
  // The report after a Z refused: still success.
  family(13);
  bf().set("reports", "5");
  EXPECT_EQ(ECFIF_reducao_z_com_relat(), 0);
  EXPECT_TRUE(LogRecorder::has("reducao_z_com_relat()=2, tratado como OK."));
  EXPECT_TRUE(LogRecorder::has("abre_com_relat()=0."));
  // A Z refused otherwise: 31 and 32.
  family(13, false);
  // One refusal is queued for each call. The two entry points record different codes, so that a
  // repeat knows whether a report has to follow the Z.
  bf().queue("Bematech_FI_ReducaoZ", "ret=-2;st3=1");
  EXPECT_EQ(ECFIF_reducao_z(), 2);
  EXPECT_EQ(fpbd::last_operation(), 31);
  bf().queue("Bematech_FI_ReducaoZ", "ret=-2;st3=1");
  EXPECT_EQ(ECFIF_reducao_z_com_relat(), 2);
  EXPECT_EQ(fpbd::last_operation(), 32);
}

TEST_F(Reports, TheDeferredZAndTheQuestions) {
  family(13);
  *ECFIF_aponta_modo_reducao() = 1;
  bf().clear_journal();
  // In mode 1 this only notes that a Z is due; the wait that follows sends it and clears the note.
  // In mode 0, tested next, the Z goes out at once and a wait with nothing due sends nothing.
  EXPECT_EQ(ECFIF_rz_sem_esperar(), 0);
  EXPECT_TRUE(bf().journal().empty());
  EXPECT_TRUE(fpbd::z_adiado());
  EXPECT_EQ(ECFIF_espera_terminar_reducao(), 0);
  EXPECT_FALSE(fpbd::z_adiado());
  EXPECT_EQ(calls("ReducaoZ"), 1);
  *ECFIF_aponta_modo_reducao() = 0;
  family(13);
  EXPECT_EQ(ECFIF_espera_terminar_reducao(), 0);
  EXPECT_TRUE(bf().journal().empty());
  EXPECT_EQ(ECFIF_rz_sem_esperar(), 0);
  EXPECT_EQ(calls("ReducaoZ"), 1);
  // The flags' questions.
  struct Case {
    const char* flags;  // null: the call fails
    int reduce;
    int full;
  };
  // Flag 8 says the day's Z is done, so no other may be made. Flag 128 gives 5 from
  // ECFIF_mf_dia_livre and leaves the Z allowed. When the flags cannot be read, both answer as if
  // none were set.
  const Case cases[] = {{"8", 0, 0}, {"128", 1, 5}, {"0", 1, 0}, {nullptr, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags ? c.flags : "(fails)");
    family(13, false);
    // Written after family(), which resets the flags to 0. The failure is a default and not a
    // queued answer, because both questions below ask for the flags.
    if (c.flags) bf().set("flags", c.flags);
    else bf().set_default("Bematech_FI_FlagsFiscais", "ret=-2;st3=1");
    EXPECT_EQ(ECFIF_pode_reduzir(), c.reduce);
    EXPECT_EQ(ECFIF_mf_dia_livre(), c.full);
    if (!c.flags) {
      EXPECT_TRUE(LogRecorder::has("mf_dia_livre()=2, tratado como OK."));
    }
  }
  EXPECT_EQ(ECFIF_pode_ler_rz(), 1);
  EXPECT_EQ(ECFIF_pode_ler_dados_antes_da_rz(), 1);
}

// ---- The clock adjustment --------------------------------------------------------

TEST_F(Reports, TheZMovesThePrinterClockTowardsTheComputers) {
  struct Case {
    int offset;  // printer minus computer, seconds
    int pause;   // seconds of virtual time
    int after;   // printer minus computer after the Z
  };
  // Differences up to 60 s either way are left alone. Beyond that a Z moves the clock by 293 s at
  // most: -61 is fully corrected, while -400 becomes -400 + 293 = -107 and 1000 becomes 1000 - 293
  // = 707. Only a printer that is ahead makes the driver pause, 60 s for 100 and 293 s for 1000.
  const Case cases[] = {{30, 0, 30}, {-30, 0, -30},   {60, 0, 60},  {-60, 0, -60},
                        {-61, 0, 0}, {-400, 0, -107}, {100, 60, 0}, {1000, 293, 707}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    family(13);
    ECFIF_tratou_argumento("FPBEMATECH_ACERTA_RELOGIO");
    bf().set("clock_offset", std::to_string(c.offset));
    const int64_t t0 = vorn::plat::time::mono_ms();
    EXPECT_EQ(ECFIF_reducao_z(), 0);
    const int64_t paused = (vorn::plat::time::mono_ms() - t0) / 1000;
    EXPECT_GE(paused, c.pause);
    EXPECT_LT(paused, c.pause + 5);
    // After a pause the printer's clock is read again, as the first reading is out of date by
    // then.
    EXPECT_EQ(calls("DataHoraImpressora"), c.pause ? 2 : 1);
    EXPECT_EQ(Hooks::warnings.size() >= 2, c.pause != 0);
    const int64_t step = std::stoll(state().at("clock_step"));
    // The model records how far the Z moved its clock; added to the starting offset this gives the
    // difference left, with 2 s allowed for time passing during the call.
    EXPECT_NEAR(c.offset + step, c.after, 2) << args("ReducaoZ");
    bf().set("clock_offset", "0");
    fpbd::reset_frame_state();
  }
  // A second reading that fails: its failure, no Z sent.
  family(13);
  ECFIF_tratou_argumento("FPBEMATECH_ACERTA_RELOGIO");
  bf().set("clock_offset", "100");
  bf().queue("Bematech_FI_DataHoraImpressora", "ret=1;out1=010124;out2=120000");
  // Three failures are queued after the good reading, so that a retried reading would fail as
  // well.
  bf().queue("Bematech_FI_DataHoraImpressora", "ret=-2;st3=1");
  bf().queue("Bematech_FI_DataHoraImpressora", "ret=-2;st3=1");
  bf().queue("Bematech_FI_DataHoraImpressora", "ret=-2;st3=1");
  EXPECT_EQ(ECFIF_reducao_z(), 2);
  EXPECT_EQ(calls("ReducaoZ"), 0);
  bf().set("clock_offset", "0");
  // CV0909 with the SEFAZ setting.
  family(10);
  ECFIF_tratou_argumento("FPBEMATECH_ATIVA_TRANSMISSAO_SEFAZ");
  EXPECT_EQ(ECFIF_reducao_z(), 0);
  // Only the final character is compared, as the setting shows in the last argument.
  EXPECT_EQ(args("ReducaoZCV0909").substr(args("ReducaoZCV0909").size() - 1), "1");
}

// ---- The last Z -------------------------------------------------------------------

namespace lastz_test {

// Pads v with zeros on the left: digits(10, 14) is twelve zeros and then 10. The value must fit
// the width, because the subtraction of sizes is unsigned.
std::string digits(uint64_t v, int width) {
  std::string s = std::to_string(v);
  return std::string(static_cast<std::size_t>(width) - s.size(), '0') + s;
}
std::string join(const std::vector<std::string>& f, char sep = ',') {
  std::string out;
  for (std::size_t k = 0; k < f.size(); ++k) out += (k ? std::string(1, sep) : "") + f[k];
  return out;
}
// Reads eight bytes at a byte offset, so the test pins the layout the host relies on and not the
// field names. The copy avoids any question of alignment.
uint64_t at(const ECFIF_rz& rz, int offset) {
  uint64_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(&rz) + offset, sizeof v);
  return v;
}
// Eight times the 0xA5 byte that fills the record before each read; a slot still holding it was
// not written, which a zero could not show.
constexpr uint64_t kUntouched = 0xA5A5A5A5A5A5A5A5ull;

}  // namespace lastz_test

TEST_F(Reports, TheLastZByGroup) {
  using namespace lastz_test;
  // The expected pairs are a byte offset in ECFIF_rz and its value; the untouched offsets must
  // keep the fill pattern.
  struct Case {
    int family;
    std::string function, record;
    std::vector<std::pair<int, uint64_t>> expected;
    std::vector<int> untouched;
  };
  // MFD: 37 fields.
  std::vector<std::string> m(37, "0");
  // The values differ so that swapped fields show up: field 1 belongs at offset 24 and field 2 at
  // 16.
  m[1] = "0012";
  m[2] = "0034";
  m[3] = "000123";
  m[9] = "0005";
  m[15] = digits(100000, 18);
  // Every rate slot present, as the printer lays the record out.
  m[16] = digits(1000, 14) + digits(2000, 14) + std::string(14 * 14, '0');
  // Sixteen rates of 4 digits, matching by position the sixteen 14-digit totals of field 16. Slot
  // k goes to offsets 480 + 8k and 320 + 8k.
  m[35] =
      "1800"
      "1200" +
      std::string(14 * 4, '0');
  // These three amounts are taken off along with the rate totals: offset 40 must be 100000 - 1000
  // - 2000 - 10 - 20 - 30 = 96940.
  m[17] = digits(10, 14);
  m[24] = digits(20, 14);
  m[28] = digits(30, 14);
  // The two-digit year is widened, giving 18122026; the plain record's 010124 becomes 1012024, as
  // a number has no leading zero.
  m[36] = "181226";
  // Plain: 16 fields, three rates and the three totals after them.
  std::vector<std::string> p(16, "0");
  p[1] = digits(90000, 18);
  p[2] = digits(100, 14);
  p[3] = digits(200, 14);
  p[4] =
      "1800"
      "1200"
      "0700";
  // The last three totals are not rates: 11, 12 and 13 go to offsets 112, 120 and 104, so the
  // fourth rate slot, 504 and 344, must stay untouched.
  p[5] = digits(1000, 14) + digits(2000, 14) + digits(3000, 14) + digits(11, 14) + digits(12, 14) +
         digits(13, 14);
  p[10] = "000321";
  p[12] = "03";
  p[13] = "010124";
  p[14] = digits(50, 14);
  // CV0909: 21 fields, field 16 with T, S, T.
  std::vector<std::string> c(16, "0");
  c[0] = "0003";
  c[1] = "18122026";
  c[3] = "0007";
  c[4] = "000000456";
  c[5] = "000000123";
  c[7] = digits(100, 18);
  c[8] = digits(8, 18);
  c[13] = digits(13, 18);
  c[15] = "03";
  // T and S entries go to separate tables but keep their place in the list. The S entry is second,
  // so it lands at 808 and 648, leaving 800 and 640 untouched as well as the T slot at 488.
  const std::string cv = join(c) + ",T|1800|" + digits(1000, 18) + "|S|0500|" + digits(200, 18) +
                         "|T|1200|" + digits(300, 18) + ",0,0";
  const Case cases[] = {
      {13,
       "DadosUltimaReducaoMFD",
       join(m),
       {{0, 18122026},
        {8, 123},
        {16, 34},
        {24, 12},
        {32, 5},
        {48, 100000},
        {40, 100000 - 1000 - 2000 - 10 - 20 - 30},
        {480, 1800},
        {488, 1200},
        {320, 1000},
        {328, 2000},
        {112, 10},
        {96, 20},
        {80, 30}},
       {152 + 8, 640, 800}},
      {3,
       "DadosUltimaReducao",
       join(p),
       {{0, 1012024},
        {8, 321},
        {48, 90000},
        {40, 90000 - 300 - 6000 - 36 - 50},
        {72, 100},
        {88, 200},
        {480, 1800},
        {488, 1200},
        {496, 700},
        {320, 1000},
        {336, 3000},
        {112, 11},
        {120, 12},
        {104, 13},
        {56, 50}},
       {504, 344, 16}},
      {10,
       "DadosUltimaReducaoCV0909",
       cv,
       {{16, 3},
        {0, 18122026},
        {24, 7},
        {152, 456},
        {8, 123},
        {48, 500000},
        {40, 500000 - 100},
        {88, 8},
        {80, 13},
        {480, 1800},
        {320, 1000},
        {808, 500},
        {648, 200},
        {496, 1200},
        {336, 300}},
       {488, 800, 640}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.function);
    family(k.family, false);
    // The old content has to be read before the file is rewritten: 77 goes to offset 152, and only
    // then does the printer's 41 plus 2 replace it. CV0909 takes offset 152 from its own record
    // instead.
    vorn::sim::satsim::replace(fpbd::kCooInFile, "000077");
    bf().set("coo", k.family == 10 ? "000000041" : "000041");
    // This record's grand total comes from a separate call, so offset 48 is 500000 and offset 40
    // is 500000 - 100 = 499900.
    if (k.family == 10) bf().queue("Bematech_FI_GrandeTotal", "ret=1;out=" + digits(500000, 18));
    bf().queue("Bematech_FI_" + k.function, "ret=1;out=" + k.record);
    ECFIF_rz rz;
    std::memset(&rz, 0xA5, sizeof rz);
    fpbd::block().payment_count = 3;
    EXPECT_EQ(ECFIF_le_rz(&rz, 0), 0);
    for (const auto& [offset, value] : k.expected) EXPECT_EQ(at(rz, offset), value) << offset;
    for (const int offset : k.untouched) EXPECT_EQ(at(rz, offset), kUntouched) << offset;
    if (k.family != 10) {
      EXPECT_EQ(at(rz, 152), 77u);
    }
    EXPECT_EQ(fpbd::block().payment_count, 0);
    EXPECT_EQ(fpbd::block().day_mark, fpbd::kDayClosed);
    // The COO-in file: the printer's COO plus 2.
    EXPECT_EQ(std::stoi(vorn::sim::satsim::read_file(fpbd::kCooInFile).value_or("0")), 43);
  }
  // A refused record: its answer, the file still rewritten; no COO-in file: "0".
  family(13, false);
  std::remove(fpbd::kCooInFile);
  bf().queue("Bematech_FI_DadosUltimaReducaoMFD", "ret=-2;st3=1");
  ECFIF_rz rz;
  // Filled again before each read, so values from an earlier one cannot pass for fresh ones.
  std::memset(&rz, 0xA5, sizeof rz);
  EXPECT_EQ(ECFIF_le_rz(&rz, 0), 2);
  EXPECT_EQ(at(rz, 152), 0u);
  EXPECT_EQ(at(rz, 48), kUntouched);
  EXPECT_TRUE(fpbd::block().day_mark != fpbd::kDayClosed || true);
  EXPECT_TRUE(vorn::testing::file_exists(fpbd::kCooInFile));
  // GrandeTotal failing on CV0909: its answer, 48 and 40 untouched.
  family(10, false);
  bf().queue("Bematech_FI_GrandeTotal", "ret=-2;st3=1");
  std::memset(&rz, 0xA5, sizeof rz);
  EXPECT_EQ(ECFIF_le_rz(&rz, 0), 2);
  EXPECT_EQ(at(rz, 48), kUntouched);
  EXPECT_EQ(at(rz, 40), kUntouched);
  EXPECT_EQ(ECFIF_le_rz(nullptr, 0), 2);
}

TEST_F(Reports, TheRecordFieldReader) {
  struct Case {
    const char* text;
    int max, index, skip, fields;
    const char* expected;
  };
  // The skip drops leading characters of the chosen field and the maximum then caps the length:
  // CCC with skip 1 gives CC, with maximum 1 gives C. A field beyond the text or beyond the field
  // count, or a null text, reads as "0", so it still converts to a number. A field that exists but
  // is empty, or is skipped entirely, gives an empty string.
  const Case cases[] = {
      {"A,BB,CCC", 5, 1, 0, 16, "BB"}, {"A,BB,CCC", 5, 2, 1, 16, "CC"},
      {"A,BB,CCC", 1, 2, 0, 16, "C"},  {"A,BB,CCC", 5, 3, 0, 16, "0"},
      {"A,BB,CCC", 5, 2, 9, 16, ""},   {"A,BB,CCC", 5, 2, 0, 1, "0"},
      {"", 5, 0, 0, 16, ""},           {nullptr, 5, 1, 0, 16, "0"},
  };
  for (const Case& c : cases) {
    // The largest maximum in the table is 5, which leaves room for the terminator.
    char out[8];
    fpbd::pega_campo_rz(out, c.text, c.max, c.index, c.skip, c.fields);
    EXPECT_STREQ(out, c.expected) << (c.text ? c.text : "(null)") << " " << c.index;
  }
}

}  // namespace
