// The payment-form file and its programming, on LF files and their
// unix2dos copies alike.
#include <cstdlib>

#include "session_fixture.hpp"

using namespace bmtest;

namespace {

class PayForms : public SessionCase {
 protected:
  // The names sent with command 71, in order.
  std::vector<std::string> programmed() const {
    std::vector<std::string> out;
    for (const auto& f : frames_of(71)) out.push_back(f.params);
    return out;
  }
  void printer_has(std::initializer_list<const char*> names) {
    std::string p49(620, '\0');
    int i = 0;
    for (const char* n : names) p49.replace(static_cast<std::size_t>(16 * i++), std::strlen(n), n);
    param(49, p49);
  }
};

TEST_F(PayForms, FileCases) {
  struct Case {
    const char* text;
    int result;
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {"[FORMAS DE PAGAMENTO]\n01=Dinheiro\n02=  Cheque\n20=Ultima\n21=Fora\n",
       0,
       {"Cheque          ", "Ultima          "}},
      {"# formas\n[formas de pagamento]\n03=Vale refeicao muito longo\n", 0, {"Vale refeicao mu"}},
      {"[FORMAS DE PAGAMENTO]\n# 01=Comentada\n02=Pix\n", 0, {"Pix             "}},
      {"[FORMAS DE PAGAMENTO]\n05=Cart\xE3o\n", 0, {"Cartao          "}},
      {"[FORMAS DE PAGAMENTO]\n01=Dinheiro\n", 0, {}},  // the printer has it
      // Known after a new one: dropped before anything is programmed.
      {"[FORMAS DE PAGAMENTO]\n01=Pix\n02=Dinheiro\n", 0, {"Pix             "}},
      {"[OUTRA]\n01=X\n", 3, {}},
      {"[FORMAS DE PAGAMENTO]\nnada=1\n", 4, {}},
      {"[FORMAS DE PAGAMENTO]\n01=\n", 4, {}},
  };
  for (const auto& c : cases) {
    for (bool dos : {false, true}) {
      reset();
      printer_has({"Dinheiro"});
      vorn::testing::write_file(path("BMTCFPAG.CFG"), c.text);
      if (dos) {
        ASSERT_EQ(std::system(("unix2dos -q " + path("BMTCFPAG.CFG")).c_str()), 0);
      }
      printer.clear_journal();
      EXPECT_EQ(ECFBMTC_le_arquivo_CFG(nullptr), c.result) << c.text << (dos ? " (dos)" : "");
      EXPECT_EQ(programmed(), c.sent) << c.text << (dos ? " (dos)" : "");
    }
  }
}

// The file's forms are compared with the forms the printer has now: a table
// loaded before they changed on the printer is read again (parameter 49 on
// the extended set, 32 on the old).
TEST_F(PayForms, ComparedWithThePrintersFormsAsTheyAreNow) {
  for (const int model : {7, 3}) {
    const bool ext = model == 7;
    auto forms = [&](std::initializer_list<const char*> names) {
      std::string p(ext ? 620 : 1925, '\0');
      int i = 0;
      for (const char* n : names)
        p.replace(static_cast<std::size_t>((ext ? 0 : 1) + 16 * i++), std::strlen(n), n);
      param(ext ? 49 : 32, p);
    };
    reset();
    printer.set_model(model);
    forms({"Dinheiro"});
    char name[17];
    ASSERT_EQ(ECFIF_le_forma_de_pagamento(1, name), 0);
    EXPECT_STREQ(name, ".               ");
    forms({"Dinheiro", "Pix"});  // programmed meanwhile by someone else
    vorn::testing::write_file(path("BMTCFPAG.CFG"), "[FORMAS DE PAGAMENTO]\n01=Dinheiro\n02=Pix\n");
    printer.clear_journal();
    EXPECT_EQ(ECFBMTC_le_arquivo_CFG(nullptr), 0) << model;
    EXPECT_EQ(parameter_reads(ext ? 49 : 32), 1) << model;
    EXPECT_TRUE(programmed().empty()) << model;
    ASSERT_EQ(ECFIF_le_forma_de_pagamento(1, name), 0);
    EXPECT_STREQ(name, "Pix             ");
  }
}

TEST_F(PayForms, OldSetCountsFifty) {
  printer.set_model(3);
  std::string p32(1925, '\0');
  p32.replace(1, 8, "DINHEIRO");
  param(32, p32);
  vorn::testing::write_file(path("OUTRO.CFG"),
                            "[FORMAS DE PAGAMENTO]\n01=dinheiro\n50=Cinquenta\n");
  EXPECT_EQ(ECFBMTC_le_arquivo_CFG("OUTRO.CFG"), 0);
  // "dinheiro" is not "DINHEIRO": names compare as they are.
  EXPECT_EQ(programmed(), (std::vector<std::string>{"dinheiro        ", "Cinquenta       "}));
  EXPECT_EQ(ECFBMTC_le_arquivo_CFG("NAO_EXISTE.CFG"), 2);
  EXPECT_EQ(ECFBMTC_le_arquivo_CFG(""), 2);
}

TEST_F(PayForms, TableProgrammingAndFailures) {
  printer_has({"Dinheiro", "", " Vale"});
  EXPECT_EQ(ECFBMTC_carrega_formas_pagto(), 0);
  const char* t = ECFBMTC_aponta_formas_pagto();
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t, "Dinheiro        ");
  EXPECT_STREQ(t + 17, "");
  EXPECT_STREQ(t + 34, " Vale           ");
  EXPECT_EQ(*ECFBMTC_aponta_carregou_fpag(), 1);
  EXPECT_EQ(ECFBMTC_carrega_formas_pagto(), 0);
  EXPECT_EQ(parameter_reads(49), 1);

  EXPECT_EQ(ECFBMTC_programa_forma_pagamento(nullptr), 2);
  EXPECT_EQ(ECFBMTC_programa_forma_pagamento(""), 2);
  EXPECT_EQ(ECFBMTC_programa_forma_pagamento(" Ticket"), 0);
  EXPECT_EQ(programmed(), std::vector<std::string>{".Ticket" + std::string(9, ' ')});
  EXPECT_EQ(*ECFBMTC_aponta_carregou_fpag(), 0);

  // The first refused form ends the programming with its answer.
  vorn::testing::write_file(path("BMTCFPAG.CFG"), "[FORMAS DE PAGAMENTO]\n02=A\n03=B\n");
  answer(71, "", 0x04, 0x01);
  printer.clear_journal();
  EXPECT_EQ(ECFBMTC_le_arquivo_CFG(nullptr), 15);
  EXPECT_EQ(programmed().size(), 1u);
  // No memory for the reading table.
  vorn::plat::testing::FailAllocation fail(1);
  EXPECT_EQ(ECFBMTC_le_arquivo_CFG(nullptr), 1);
}

TEST_F(PayForms, ProgrammedIntoTheSimulatedPrinter) {
  printer.set_fiscal(true);
  vorn::testing::write_file(path("BMTCFPAG.CFG"),
                            "[FORMAS DE PAGAMENTO]\n01=Dinheiro\n02=Pix\n03= Vale\n");
  ASSERT_EQ(ECFBMTC_le_arquivo_CFG(nullptr), 0);
  EXPECT_EQ(programmed().size(), 2u);  // "Dinheiro" is there already
  char name[17];
  ASSERT_EQ(ECFIF_le_forma_de_pagamento(0, name), 0);
  EXPECT_STREQ(name, "Dinheiro        ");
  ASSERT_EQ(ECFIF_le_forma_de_pagamento(4, name), 0);
  EXPECT_STREQ(name, "Pix             ");
  ASSERT_EQ(ECFIF_le_forma_de_pagamento(5, name), 0);
  EXPECT_STREQ(name, "Vale            ");
  // Programming the same file again sends nothing.
  printer.clear_journal();
  EXPECT_EQ(ECFBMTC_le_arquivo_CFG(nullptr), 0);
  EXPECT_TRUE(programmed().empty());
  // The printer holds 20 forms: the 21st is refused and ends the programming.
  std::string text = "[FORMAS DE PAGAMENTO]\n";
  for (int i = 1; i <= 20; ++i)
    text += (i < 10 ? "0" : "") + std::to_string(i) + "=Forma " + std::to_string(i) + "\n";
  vorn::testing::write_file(path("BMTCFPAG.CFG"), text);
  printer.clear_journal();
  EXPECT_EQ(ECFBMTC_le_arquivo_CFG(nullptr), 1);
  EXPECT_EQ(programmed().size(), 15u);  // 6 held, 14 fit, the 15th refused
  ASSERT_EQ(ECFIF_le_forma_de_pagamento(19, name), 0);
  EXPECT_STREQ(name, "Forma 14        ");
  // Sensors read parameter 20 from the model.
  ASSERT_EQ(ECFIF_le_selec_sensores(1), 0);
  EXPECT_EQ(ECFIF_aponta_retornado()[3], 1);
}

}  // namespace
