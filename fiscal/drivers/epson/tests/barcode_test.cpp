// Bar codes in a management report or linked voucher against the simulator's
// model: the type table, lengths, digits, height and width, the escape
// sequence, and the move into a report from a linked voucher.
#include "receipt_fixture.hpp"

using namespace eptest;

namespace {

using Fields = std::vector<std::string>;

class BarCodes : public ReceiptCase {
 protected:
  void SetUp() override {
    model.reports.clear();
    for (int k = 1; k <= 9; ++k) model.reports.push_back("R" + std::to_string(k));
    ReceiptCase::SetUp();
  }
  void in_report() {
    printer.update_model([](sim::Model& m) { m.nibble = 0; });
    ASSERT_EQ(ECFIF_c85_abrir_relatorio(1), 0);
  }
  std::string roll() const {
    std::string t;
    for (const auto& l : printer.paper_roll()) t += l + "\n";
    return t;
  }
  static std::string sequence(int code, int height, int width, const std::string& data) {
    std::string s = "\x1B\x80";
    s += static_cast<char>(code);
    s += static_cast<char>(height);
    s += static_cast<char>(width);
    s += "\x32\x01";
    return s + data;
  }
};

TEST_F(BarCodes, TypesAndLengths) {
  in_report();
  struct Case {
    int type;
    const char* code;
    int result;
  };
  const Case cases[] = {
      {2, "789123456789", 0},    // EAN-13, the printer adds the check digit
      {2, "7891234567895", 0},   // EAN-13 in full
      {2, "78912345678", 2},     // 11 digits
      {2, "78912345678951", 2},  // 14 digits
      {2, "78912345678A", 2},    // not a digit
      {1, "1234567", 0},         // EAN-8 with 7
      {1, "12345678", 0},        // and 8
      {1, "123456", 2},          // 6
      {3, "ABC-123", 0},         // CODE 39
      {3, "ABCDEFGHIJKLMNOP", 2},
      {5, "A1234B", 0},     // CODABAR
      {6, "12345678", 0},   // ITF
      {6, "1234567A", 2},   // ITF takes digits only
      {7, "123", 2},        // no such type
      {0, "123", 2},        // type 0 with no type set
      {2, "", 2},           // empty code
      {2, nullptr, 2},      // no code
      {0x104, "HELLO", 0},  // the low byte: CODE 128
  };
  for (const auto& c : cases) {
    const auto m0 = mark();
    EXPECT_EQ(ECFIF_imprime_codbarras(c.type, c.code, "legenda"), c.result)
        << c.type << " " << (c.code ? c.code : "(null)");
    EXPECT_EQ(of(0x0E02, m0).size(), c.result == 0 ? 1u : 0u) << c.type;
  }
  // A 40-character ITF on a 40-column printer: refused before anything goes.
  printer.update_model([](sim::Model& m) { m.columns = 40; });
  identify();
  const auto m0 = mark();
  EXPECT_EQ(ECFIF_imprime_codbarras(6, std::string(40, '1').c_str(), nullptr), 2);
  EXPECT_TRUE(since(m0).empty());
  // Type 0 takes the configured type.
  fpep::settings().tipo_codbar = 1;
  EXPECT_EQ(ECFIF_imprime_codbarras(0, "1234567", nullptr), 0);
  EXPECT_NE(roll().find("[barras EAN8 1234567]"), std::string::npos) << roll();
  EXPECT_NE(roll().find("[barras CODE128 HELLO]"), std::string::npos) << roll();
}

TEST_F(BarCodes, TheSequenceHeightAndWidth) {
  in_report();
  struct Case {
    int height, width;  // the settings
    int sent_height, sent_width;
  };
  const Case cases[] = {
      {0, 2, 60, 2}, {300, 1, 60, 2}, {1, 6, 1, 6}, {255, 7, 255, 2}, {80, 3, 80, 3}};
  for (const auto& c : cases) {
    fpep::settings().altura_codbar = c.height;
    fpep::settings().largura_codbar = c.width;
    const auto m0 = mark();
    ASSERT_EQ(ECFIF_imprime_codbarras(4, "ABC 123", nullptr), 0) << c.height;
    const auto sent = of(0x0E02, m0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].params(), Fields{sequence(73, c.sent_height, c.sent_width, "{BABC 123")})
        << c.height << " " << c.width;
  }
  // Digits-only symbologies: the printer's own codes.
  struct Symbology {
    int type, code;
    const char* text;
  };
  const Symbology codes[] = {{5, 6, "A123B"},
                             {3, 4, "CODE 39"},
                             {2, 2, "789123456789"},
                             {1, 3, "1234567"},
                             {6, 5, "123456"}};
  for (const auto& c : codes) {
    const auto m0 = mark();
    ASSERT_EQ(ECFIF_imprime_codbarras(c.type, c.text, nullptr), 0) << c.type;
    const auto sent = of(0x0E02, m0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].params(), Fields{sequence(c.code, 80, 3, c.text)}) << c.type;
  }
  // A height of 27 (ESC) goes through the field as it is and is stuffed on
  // the wire like any field byte.
  fpep::settings().altura_codbar = 27;
  fpep::settings().largura_codbar = 4;
  {
    const auto m0 = mark();
    const std::size_t seen = printer.exchanges().size();
    ASSERT_EQ(ECFIF_imprime_codbarras(3, "AB", nullptr), 0);
    EXPECT_EQ(of(0x0E02, m0)[0].params(), Fields{sequence(4, 27, 4, "AB")});
    const auto journal = printer.exchanges();
    bool stuffed = false;
    for (std::size_t k = seen; k < journal.size(); ++k)
      stuffed |= journal[k].raw.find(std::string("\x1B\x1B\x80\x04\x1B\x1B\x04\x32\x01"
                                                 "AB")) != std::string::npos;
    EXPECT_TRUE(stuffed);
  }
  fpep::settings().altura_codbar = 80;
  fpep::settings().largura_codbar = 3;
  // Characters go through the character table.
  const auto m0 = mark();
  ASSERT_EQ(ECFIF_imprime_codbarras(3,
                                    "A\xC7"
                                    "B",
                                    nullptr),
            0);
  EXPECT_EQ(of(0x0E02, m0)[0].params(), Fields{sequence(4, 80, 3, "ACB")});
}

TEST_F(BarCodes, ForbiddenOutsideTextDocumentsAndFromALinkedVoucher) {
  LogRecorder::install(0x30);
  fpep::settings().proibe_codbar = 1;
  EXPECT_EQ(ECFIF_permite_imprimir_codbarras(), 15);
  EXPECT_EQ(ECFIF_imprime_codbarras(2, "789123456789", nullptr), 15);
  EXPECT_TRUE(LogRecorder::has("permite_imprimir_codbarras()=15."));
  EXPECT_TRUE(LogRecorder::has("imprime_codbarras(2,789123456789,(null))=15."));
  fpep::settings().proibe_codbar = 0;
  EXPECT_EQ(ECFIF_permite_imprimir_codbarras(), 0);
  fpep::driver_cells().modelo_ecf = 3;
  EXPECT_EQ(ECFIF_permite_imprimir_codbarras(), 15);
  identify();
  EXPECT_EQ(ECFIF_permite_imprimir_codbarras(), 0);
  // No text document open: 24, nothing sent.
  printer.update_model([](sim::Model& m) { m.nibble = 1; });
  auto m0 = mark();
  EXPECT_EQ(ECFIF_imprime_codbarras(2, "789123456789", nullptr), 24);
  EXPECT_TRUE(of(0x0E02, m0).empty());
  // A printer refusing in a linked voucher: the voucher closes, a report
  // opens and the code goes there.
  printer.update_model([](sim::Model& m) {
    m.nibble = 2;
    m.refuse_after_acting = {};
  });
  // (the status query before the code takes the first refusal: a failed
  // status read does not stop the code)
  printer.queue_fault(sim::code_fault(0x0E01), 2);
  m0 = mark();
  EXPECT_EQ(ECFIF_imprime_codbarras(2, "789123456789", nullptr), 0);
  EXPECT_EQ(of(0x0E06, m0).size(), 1u);
  EXPECT_EQ(of(0x0E01, m0).size(), 1u);
  EXPECT_EQ(of(0x0E02, m0).size(), 2u);
  EXPECT_EQ(printer.model().nibble, 4);
  EXPECT_NE(roll().find("RELATORIO GERENCIAL R2\n[barras EAN13 789123456789]\n"), std::string::npos)
      << roll();
  // A printer that keeps refusing: the second refusal is the answer.
  printer.update_model([](sim::Model& m) { m.nibble = 2; });
  printer.set_answer(0x0E02, -1, {{}, 0x0E01});
  m0 = mark();
  EXPECT_EQ(ECFIF_imprime_codbarras(2, "789123456789", nullptr), 24);
  EXPECT_EQ(of(0x0E06, m0).size(), 1u);
  EXPECT_EQ(of(0x0E02, m0).size(), 2u);
  printer.clear_answers();
}

}  // namespace
