// Start arguments, opening and closing, firmware, model, descriptor,
// configuration record and the day check, against the simulated printer.
#include <cstdio>

#include "session_fixture.hpp"
#include "vorn/testing/decimal.hpp"
#include "vorn/plat/fs.hpp"

using namespace bmtest;

namespace {

// ---------------------------------------------------------------------------
// Start arguments.

TEST(Arguments, EveryKeyInBothCases) {
  // The pointer to member lets one loop check any integer setting.
  struct Case {
    const char* arg;
    int fpbm::Settings::*field;
    int expected;
  };
  // A key without a value sets 1. A value may have a leading space (" 80" gives 80) or a minus
  // sign, and one too large for 32 bits stops at 2147483647.
  const Case cases[] = {
      {"FPBEMATECH_GAVETA_FECHADA", &fpbm::Settings::gaveta_fechada, 1},
      {"FPBEMATECH_MULTIPLIC=3", &fpbm::Settings::multiplic, 3},
      {"FPBEMATECH_CODIGO_CBRANCO", &fpbm::Settings::codigo_cbranco, 1},
      {"FPBEMATECH_ACERTA_RELOGIO", &fpbm::Settings::acerta_relogio, 1},
      {"FPBEMATECH_MODO_ACERTA_RELOGIO=1", &fpbm::Settings::modo_acerta_relogio, 1},
      {"FPBEMATECH_DESATIVA_CORTE_EM_DOCUMENTO", &fpbm::Settings::desativa_corte, 1},
      {"FPBEMATECH_REGITEM_NLINHA=2", &fpbm::Settings::regitem_nlinha, 2},
      {"FPBEMATECH_TIPO_CODBAR=5", &fpbm::Settings::tipo_codbar, 5},
      {"FPBEMATECH_MARGEM_CODBAR=7", &fpbm::Settings::margem_codbar, 7},
      {"FPBEMATECH_ALTURA_CODBAR= 80", &fpbm::Settings::altura_codbar, 80},
      {"FPBEMATECH_BARRA_CODBAR=3", &fpbm::Settings::barra_codbar, 3},
      {"FPBEMATECH_FONTE_CODBAR=1", &fpbm::Settings::fonte_codbar, 1},
      {"FPBEMATECH_POSTXT_CODBAR=-1", &fpbm::Settings::postxt_codbar, -1},
      {"FPBEMATECH_MAXIMO_DE_ITENS=99999999999", &fpbm::Settings::maximo_de_itens, 2147483647},
  };
  for (const auto& c : cases) {
    for (bool lower : {false, true}) {
      std::string a = c.arg;
      if (lower) {
        for (char& ch : a) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      }
      // Every row starts from the defaults. The last check of the loop shows that the default
      // differs from the expected value; if they were equal, an ignored key would pass unnoticed.
      fpbm::settings() = fpbm::Settings{};
      const fpbm::Settings before = fpbm::settings();
      EXPECT_EQ(ECFIF_tratou_argumento(a.c_str()), 1) << a;
      EXPECT_EQ(fpbm::settings().*c.field, c.expected) << a;
      EXPECT_NE(before.*c.field, c.expected) << a;
    }
  }
  fpbm::settings() = fpbm::Settings{};
}

// Values as the 32-bit atol reads them: saturated at the ends, never wrapped.
TEST(Arguments, DecimalValuesAsThe32BitAtol) {
  for (const auto& c : vorn::testing::kDecimalTexts) {
    fpbm::settings() = fpbm::Settings{};
    EXPECT_EQ(ECFIF_tratou_argumento(("FPBEMATECH_MULTIPLIC=" + std::string(c.text)).c_str()), 1);
    EXPECT_EQ(fpbm::settings().multiplic, c.atol32) << c.text;
    // The flags cell goes through the same conversion as the settings, so each text is tried on
    // both destinations.
    EXPECT_EQ(ECFIF_tratou_argumento(("ecfbmtc_flags=" + std::string(c.text)).c_str()), 1);
    EXPECT_EQ(*ECFBMTC_aponta_flags(), c.atol32) << c.text;
  }
  // These cases have no fixture to reset the driver, so they put the global settings and flags
  // back themselves.
  fpbm::settings() = fpbm::Settings{};
  *ECFBMTC_aponta_flags() = 0;
}

// The result tells whether the argument belongs to the driver: 1 for its own prefixes, even when
// the key is unknown and changes nothing, and 0 for a foreign key or null.
TEST(Arguments, FlagsProtocolAndOthers) {
  EXPECT_EQ(ECFIF_tratou_argumento("ecfbmtc_flags=6"), 1);
  EXPECT_EQ(*ECFBMTC_aponta_flags(), 6);
  EXPECT_EQ(ECFIF_tratou_argumento("ECFBMTC_FLAGS=0"), 1);
  EXPECT_EQ(ECFIF_tratou_argumento("FPBEMATECH_PROTOCOLO=1"), 1);
  EXPECT_EQ(fpbm::st().protocolo, 1);
  fpbm::st().protocolo = 0;
  // A whole-name key with something after it is no match, yet the prefix is ours.
  EXPECT_EQ(ECFIF_tratou_argumento("FPBEMATECH_GAVETA_FECHADAX"), 1);
  EXPECT_EQ(fpbm::settings().gaveta_fechada, 0);
  EXPECT_EQ(ECFIF_tratou_argumento("FPBEMATECH_NAO_EXISTE=1"), 1);
  EXPECT_EQ(ECFIF_tratou_argumento("ECF_VELOC=19200"), 1);
  EXPECT_EQ(*ECFIF_aponta_veloc_serial(), ECFIF_VELOC_19200);
  *ECFIF_aponta_veloc_serial() = ECFIF_VELOC_9600;
  EXPECT_EQ(ECFIF_tratou_argumento("OUTRO_DRIVER_X=1"), 0);
  EXPECT_EQ(ECFIF_tratou_argumento(nullptr), 0);
}

TEST(Cells, DefaultsAndIdentification) {
  EXPECT_EQ(*ECFBMTC_aponta_tipo_relger(), 1);
  EXPECT_EQ(*ECFBMTC_aponta_num_tetativas_autenticacao(), 4);
  EXPECT_EQ(*ECFBMTC_aponta_tempo_pulso_gaveta(), 20);
  EXPECT_STREQ(ECFBMTC_aponta_unidade_do_item(), "UN");
  // Until the payment forms are loaded, the list is null and its loaded flag 0;
  // ClosingHangsUpAndFrees checks that closing returns both to this state.
  EXPECT_EQ(ECFBMTC_aponta_formas_pagto(), nullptr);
  EXPECT_EQ(*ECFBMTC_aponta_carregou_fpag(), 0);
  EXPECT_STREQ(ECFIF_versao_da_biblioteca(), "ECFBMTC ?");
  EXPECT_STREQ(_ECFIF_texto_id_versao, "ECFBMTC ?");
}

// ---------------------------------------------------------------------------
// Opening and closing.

class Opening : public SessionCase {};

TEST_F(Opening, ItemLineModeOnlyOnTheExtendedSet) {
  struct Case {
    int model;
    int mode;
    const char* sent;  // null: no 6260
  };
  // The last digit sent runs opposite to the mode: mode 1 sends a text ending in 2, mode 2 one
  // ending in 1. Modes 0 and 3 send nothing, nor do models 1 and 3 whatever their mode.
  const Case cases[] = {{7, 1, "qesx73182"}, {7, 2, "qesx73181"}, {7, 0, nullptr},
                        {7, 3, nullptr},     {1, 1, nullptr},     {3, 2, nullptr}};
  for (const auto& c : cases) {
    // The reset zeroes the firmware version cell, so the command set is worked out afresh for each
    // model. It also restores the default settings, which is why the mode is given only
    // afterwards.
    reset();
    printer.set_model(c.model);
    printer.clear_journal();
    std::remove(path("BMTCOOIN.TXT").c_str());
    char arg[40];
    std::snprintf(arg, sizeof arg, "FPBEMATECH_REGITEM_NLINHA=%d", c.mode);
    ASSERT_EQ(ECFIF_tratou_argumento(arg), 1);
    EXPECT_EQ(ECFIF_abre(), 0) << c.model << " " << c.mode;
    const auto f = frames_of(sim::ext_command(60));
    if (c.sent) {
      ASSERT_EQ(f.size(), 1u);
      EXPECT_EQ(f[0].params, c.sent);
    } else {
      EXPECT_TRUE(f.empty()) << c.model << " " << c.mode;
    }
    // The opening leaves 6 in the block and the changed flag in its descriptor, whether or not the
    // item-line command was sent.
    EXPECT_EQ(fpbm::block().opening, 6);
    EXPECT_TRUE(fpbm::block_descriptor().flags & ECFIF_NVMEM_ALTERADO);
    EXPECT_TRUE(frames_of(6).empty());  // no X reading by default
  }
}

// The frames of the first opening: the firmware version is read only for a
// step that needs the command set (item-line mode 1 or 2, a form file with
// its section); otherwise the parameter-6 read of a missing BMTCOOIN.TXT is
// all that goes out.
TEST_F(Opening, FirstOpeningSendsWhatItsStepsNeed) {
  // A parameter read is written "35/" plus the parameter number, any other frame as its bare
  // command number. 15932 is the extended command of the item-line mode: 62 * 256 + 60.
  struct Case {
    bool coo_file;
    int mode;
    const char* forms;  // BMTCFPAG.CFG, null: none
    std::vector<std::string> sent;
  };
  // Parameters 14 and 41 are what a firmware version read costs on the extended set, in this
  // order.
  const std::vector<std::string> version = {"35/14", "35/41"};
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {false, 0, nullptr, {"35/6"}},
      {true, 0, nullptr, {}},
      {false, 0, "[OUTRA]\n01=Dinheiro\n", {"35/6"}},
      {false, 3, nullptr, {"35/6"}},
      {false, 1, nullptr, with(with({"35/6"}, version), {"15932"})},
      {false, 0, "[FORMAS DE PAGAMENTO]\n01=Dinheiro\n", with(with({"35/6"}, version), {"35/49"})},
  };
  for (const auto& c : cases) {
    reset();
    std::remove(path("BMTCOOIN.TXT").c_str());
    std::remove(path("BMTCFPAG.CFG").c_str());
    if (c.coo_file) vorn::testing::write_file(path("BMTCOOIN.TXT"), "5");
    if (c.forms) vorn::testing::write_file(path("BMTCFPAG.CFG"), c.forms);
    // The printer's answer already holds Dinheiro as its first form, so the file's form 01 needs
    // no programming: the last row expects the read of parameter 49 but no command 71.
    std::string p49(620, '\0');
    p49.replace(0, 8, "Dinheiro");
    param(49, p49);
    fpbm::settings().regitem_nlinha = c.mode;
    printer.clear_journal();
    EXPECT_EQ(ECFIF_abre(), 0);
    // The journal may lag behind the last answer; without this wait the final frame could be
    // missing from the list.
    settle();
    std::vector<std::string> sent;
    for (const auto& f : frames()) {
      sent.push_back(f.command == 35 && !f.params.empty()
                         ? "35/" + std::to_string(static_cast<unsigned char>(f.params[0]))
                         : std::to_string(f.command));
    }
    EXPECT_EQ(sent, c.sent) << c.coo_file << " " << c.mode << " " << (c.forms ? c.forms : "");
  }
}

TEST_F(Opening, CooFileMadeWhenMissing) {
  struct Case {
    const char* coo;
    const char* file;
  };
  // The file gets the counter plus one, without leading zeros. After 999999 the count goes on at
  // 1, not 0, so "999999" gives "1" while "999998" still gives "999999".
  const Case cases[] = {{"000000", "1"}, {"000123", "124"}, {"999999", "1"}, {"999998", "999999"}};
  for (const auto& c : cases) {
    reset();
    std::remove(path("BMTCOOIN.TXT").c_str());
    param(6, bcd_bytes(c.coo));
    EXPECT_EQ(ECFIF_abre(), 0);
    EXPECT_EQ(vorn::testing::read_file(path("BMTCOOIN.TXT")), c.file) << c.coo;
    // Six digits and the terminating NUL.
    char buf[7];
    EXPECT_EQ(fpbm::le_arquivo_cooin(buf), 0);
    EXPECT_STREQ(buf, c.file);
  }
  // A file that exists is left as it is.
  vorn::testing::write_file(path("BMTCOOIN.TXT"), "77");
  EXPECT_EQ(ECFIF_abre(), 0);
  EXPECT_EQ(vorn::testing::read_file(path("BMTCOOIN.TXT")), "77");
  // Two steps (the Z readings) and a missing file read back.
  param(6, bcd_bytes("999999"));
  // With a step of 2 the same wrap applies: 999999 + 2 = 1000001, less 999999, leaves 2.
  EXPECT_EQ(fpbm::grava_arquivo_cooin(2), 0);
  EXPECT_EQ(vorn::testing::read_file(path("BMTCOOIN.TXT")), "2");
  std::remove(path("BMTCOOIN.TXT").c_str());
  // The buffer starts nonempty to show that a failed read, result 83, empties it rather than
  // leaving old text behind.
  char buf[7] = "x";
  EXPECT_EQ(fpbm::le_arquivo_cooin(buf), 83);
  EXPECT_STREQ(buf, "");
}

TEST_F(Opening, PaymentFormsProgrammedAndXReadingOnRequest) {
  vorn::testing::write_file(path("BMTCFPAG.CFG"),
                            "[FORMAS DE PAGAMENTO]\n01=Dinheiro\n02=Cartao\n");
  *ECFIF_aponta_inicio_dia_com_lx() = 1;
  EXPECT_EQ(ECFIF_abre(), 0);
  // One command 71 for each form in the file, and below it one command 6 for the X reading asked
  // for through the start-of-day cell.
  EXPECT_EQ(frames_of(71).size(), 2u);
  EXPECT_EQ(frames_of(6).size(), 1u);
  // A refused X reading is returned, and the day is not marked open.
  fpbm::block().opening = 0;
  // ST1 0x04 comes back as result 15. The opening mark was set to 0 just before, so finding it
  // still 0 shows that the failed opening did not write its 6.
  answer(6, "", 0x04, 0x01);
  EXPECT_EQ(ECFIF_abre(), 15);
  EXPECT_EQ(fpbm::block().opening, 0);
}

TEST_F(Opening, WithReport) {
  // Extended: the opening, then command 83 with the index of the file.
  vorn::testing::write_file(path("VRELATG.TMP"), "7\r\n");
  EXPECT_EQ(ECFIF_abre_com_relat(), 0);
  auto f = frames_of(83);
  ASSERT_EQ(f.size(), 1u);
  // The index goes out as two digits: "7" followed by a line end becomes "07".
  EXPECT_EQ(f[0].params, "07");
  EXPECT_EQ(fpbm::document_state(), fpbm::kManagementReport);
  EXPECT_EQ(fpbm::block().opening, 6);
  // Three digits leave the cell's index.
  vorn::testing::write_file(path("VRELATG.TMP"), "123\n");
  *ECFBMTC_aponta_tipo_relger() = 4;
  // Emptying the journal keeps the first report's command 83 out of the next count.
  printer.clear_journal();
  EXPECT_EQ(ECFIF_abre_com_relat(), 0);
  f = frames_of(83);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].params, "04");
  EXPECT_EQ(ECFIF_tem_relger(), 1);

  // A failure records repeat number 1: ECFIF_repete opens again.
  answer(83, "", 0x04, 0x01);
  EXPECT_EQ(ECFIF_abre_com_relat(), 15);
  // The canned refusal has to go before the repeat, or the second opening would fail with 15 as
  // well.
  printer.clear_answers();
  printer.clear_journal();
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(frames_of(83).size(), 1u);
}

// On model 3 no command 83 goes out: a single command 20 is sent, the pending text is gone
// afterwards, and the state is still that of a management report. Asking for the report alone is
// refused with 15.
TEST_F(Opening, WithReportOnTheOldSet) {
  printer.set_model(3);
  std::strcpy(fpbm::block().pending_text, "PENDENTE");
  EXPECT_EQ(ECFIF_abre_com_relat(), 0);
  EXPECT_TRUE(frames_of(83).empty());
  EXPECT_EQ(frames_of(20).size(), 1u);
  EXPECT_EQ(fpbm::document_state(), fpbm::kManagementReport);
  EXPECT_EQ(fpbm::pending_length(), 0u);
  EXPECT_EQ(ECFIF_tem_relger(), 0);
  EXPECT_EQ(ECFIF_abre_relatorio(), 15);
}

TEST_F(Opening, ClosingHangsUpAndFrees) {
  // Loading the forms first gives the closing something to free; otherwise the null checks after
  // it would hold from the start.
  EXPECT_EQ(ECFBMTC_carrega_formas_pagto(), 0);
  EXPECT_NE(ECFBMTC_aponta_formas_pagto(), nullptr);
  char text[64];
  EXPECT_EQ(ECFIF_le_info_modo(text, 110, 0), 0);
  EXPECT_EQ(ECFIF_fim_protocolo(), 0);
  EXPECT_EQ(ECFBMTC_aponta_formas_pagto(), nullptr);
  EXPECT_EQ(*ECFBMTC_aponta_carregou_fpag(), 0);
  EXPECT_EQ(*ECFIF_aponta_buffer_protocolo(), nullptr);
  // Closing also drops the stored command, so there is nothing left to repeat.
  EXPECT_EQ(ECFIF_repete(), 44);
  bool hung = false;
  // The simulator may note the hangup a little after the call returns, so the events are polled up
  // to 50 times at 20 ms, about one second, before the case gives up.
  for (int i = 0; i < 50 && !hung; ++i) {
    for (const auto& e : printer.line_events()) hung = hung || e.what == "hangup";
    if (!hung) vorn::plat::time::sleep_ms(20);
  }
  EXPECT_TRUE(hung);
  // The port opens again on the next command.
  EXPECT_EQ(ECFBMTC_le_status(), 0);
}

// ---------------------------------------------------------------------------
// Firmware, model and descriptor.

class Identity : public SessionCase {};

std::string model_field(const char* name) {
  // Fields of 15, 20 and 7 characters, left-aligned and padded with spaces, make 42, which fits in
  // 48 with the NUL. The longest names in the table below fill their 20 exactly.
  char t[48];
  std::snprintf(t, sizeof t, "%-15s%-20s%-7s", "BEMATECH", name, "ECF-IF");
  return t;
}

TEST_F(Identity, ModelTableOfParameter60) {
  struct Case {
    const char* name;
    int model, columns, feed, features, cut;
  };
  // Each name gives the model number, the columns, and the values expected in descriptor bytes 4
  // (feed), 8 (features) and 7 (cut).
  const Case cases[] = {
      {"BemaTECH MP-20 FI II", 1, 48, 6, 2, 2},
      {"BemaTECH MP-40 FI II", 3, 40, 9, 3, 2},
      {"MP-25 FI", 2, 48, 9, 2, 2},
      {"MP-50 FI", 4, 40, 9, 3, 2},
      {"MP-2000 TH FI", 5, 48, 5, 0, 2},
      {"MP-6000 TH FI", 6, 48, 5, 3, 2},
      {"BR6000-TH", 8, 48, 5, 3, 2},
      {"4610-KR4", 9, 48, 5, 3, 2},
      {"4610-KN4", 10, 48, 5, 3, 3},
      {"MP-2100 TH FI", 13, 48, 5, 0, 2},
      {"MP-6100 TH FI", 14, 48, 5, 3, 2},
      {"MP-3000 TH FI", 11, 48, 5, 0, 2},
      {"MP-4000 TH FI", 12, 48, 5, 0, 3},
      {"MP-7000 TH FI", 7, 48, 5, 3, 2},
  };
  // Three different bytes, so the descriptor shows which are used: its bytes 0 and 1 are expected
  // to be 1 and 3, the first and third of this answer.
  param(41, std::string("\x01\x02\x03", 3));
  for (const auto& c : cases) {
    param(60, model_field(c.name));
    ASSERT_EQ(ECFIF_versao(), 0) << c.name;
    EXPECT_EQ(*ECFBMTC_aponta_modelo_ecf(), c.model);
    EXPECT_EQ(*ECFBMTC_aponta_num_col_ecf(), c.columns);
    ASSERT_EQ(*ECFIF_aponta_tam_retorno(), 24);
    const unsigned char* d = ECFIF_aponta_retornado();
    // Bit value 2 of the features decides bytes 18 and 19: features 2 or 3 give 1 and 48, features
    // 0 gives two zeros.
    const bool auth = (c.features & 2) != 0;
    // Byte 22 follows the model number rather than the features: it is 1 for models 6 to 10 and
    // for 14.
    const bool cmc7 = (c.model >= 6 && c.model <= 10) || c.model == 14;
    const int expected[24] = {1,
                              3,
                              'Q',
                              c.columns,
                              c.feed,
                              1,
                              45,
                              c.cut,
                              c.features,
                              0,
                              1,
                              0,
                              0,
                              4,
                              1,
                              30,
                              20,
                              1,
                              auth ? 1 : 0,
                              auth ? 48 : 0,
                              10,
                              6,
                              cmc7 ? 1 : 0,
                              0};
    for (int i = 0; i < 24; ++i) EXPECT_EQ(d[i], expected[i]) << c.name << " byte " << i;
  }
  // The version was read once for all of them.
  EXPECT_EQ(parameter_reads(41), 1);
  EXPECT_EQ(parameter_reads(14), 1);
}

// A name outside the table is an error, 39; no default model is assumed.
TEST_F(Identity, UnknownName) {
  param(60, model_field("MP-9999 FI"));
  EXPECT_EQ(ECFIF_versao(), 39);
}

TEST_F(Identity, OldSetSerialPrefixAndProbe) {
  struct Case {
    const char* serial;
    int st1;  // of command 57; -1 not sent
    int result, model;
  };
  // Serials starting with 4708 or 5708 settle the model as 1 or 3 without a probe. For any other
  // prefix command 57 is sent and its ST1 decides: 0x01 means model 3, 0x04 means model 1, plain
  // success gives 39, and 0x10 gives error 12.
  const Case cases[] = {
      {"470800000000001", -1, 0, 1},    {"570800000000001", -1, 0, 3},
      {"123400000000001", 0x01, 0, 3},  {"123400000000001", 0x04, 0, 1},
      {"123400000000001", 0x00, 39, 0}, {"123400000000001", 0x10, 12, 0},
  };
  printer.set_model(1);
  // The rows run without a reset between them: the fifth finds the model 1 that the fourth left
  // behind, so its expected 0 shows that a failed identification does not keep the earlier model.
  for (const auto& c : cases) {
    printer.clear_journal();
    param(0, c.serial);
    if (c.st1 >= 0) answer(57, "", static_cast<uint8_t>(c.st1), c.st1 ? 0x01 : 0x00);
    EXPECT_EQ(ECFIF_versao(), c.result) << c.serial << " " << c.st1;
    EXPECT_EQ(*ECFBMTC_aponta_modelo_ecf(), c.model) << c.serial;
    const auto f = frames_of(57);
    if (c.st1 < 0) {
      EXPECT_TRUE(f.empty());
    } else {
      ASSERT_EQ(f.size(), 1u);
      EXPECT_EQ(f[0].params, "00000000000100Velmora S/A - Teste de Impressao.");
    }
    // Only a successful call has a descriptor to check. Here byte 1 is 0 and bytes 15 and 16 are
    // 52 and 50, where the extended set has 30 and 20.
    if (c.result == 0) {
      const unsigned char* d = ECFIF_aponta_retornado();
      EXPECT_EQ(d[0], 1);
      EXPECT_EQ(d[1], 0);
      EXPECT_EQ(d[3], c.model == 3 ? 40 : 48);
      EXPECT_EQ(d[7], 2);
      EXPECT_EQ(d[15], 52);
      EXPECT_EQ(d[16], 50);
      EXPECT_EQ(d[19], 0);
    }
  }
}

TEST_F(Identity, VersionOnceAndTheOldSetFlag) {
  EXPECT_EQ(ECFIF_apenas_versao(), 0);
  EXPECT_EQ(ECFIF_apenas_versao(), 0);
  settle();
  // The second call is answered from the version cell, so the count stays at two frames.
  EXPECT_EQ(frames().size(), 2u);  // parameters 14 and 41, once
  EXPECT_EQ(*ECFIF_aponta_versao_firmware(), 0x101);
  EXPECT_TRUE(fpbm::ext_commands());
  // Flag bit 1 keeps the old set on an extended printer.
  reset();
  *ECFBMTC_aponta_flags() = 2;
  printer.clear_journal();
  EXPECT_EQ(ECFIF_apenas_versao(), 0);
  // With the flag set, parameter 1 is read in place of 41 and the cell holds 0x100, not the 0x101
  // of the extended set.
  EXPECT_EQ(parameter_reads(41), 0);
  EXPECT_EQ(parameter_reads(1), 1);
  EXPECT_FALSE(fpbm::ext_commands());
  EXPECT_EQ(*ECFIF_aponta_versao_firmware(), 0x100);
  // A failed parameter 1 clears the cell.
  reset();
  printer.set_model(3);
  param_fail(1);
  EXPECT_EQ(ECFIF_apenas_versao(), 15);
  EXPECT_EQ(*ECFIF_aponta_versao_firmware(), 0);
}

TEST_F(Identity, FirmwareVersionChecks) {
  struct Case {
    std::string p41;
    int v100, v101, v102;
  };
  // The explicit length of 3 is needed because the bytes include NULs; a std::string built from
  // the bare literal would end at the first one. The third byte separates the three checks, and
  // the last row, starting with 3, matches none.
  const Case cases[] = {{std::string("\x01\x00\x00", 3), 1, 0, 0},
                        {std::string("\x01\x00\x01", 3), 0, 1, 0},
                        {std::string("\x01\x00\x02", 3), 0, 0, 1},
                        {std::string("\x03\x00\x10", 3), 0, 0, 0}};
  for (const auto& c : cases) {
    // The version is kept after the first read, so without the reset every row would see the first
    // row's answer.
    reset();
    param(41, c.p41);
    EXPECT_EQ(ECFBMTC_eh_versao_1_00(), c.v100);
    EXPECT_EQ(ECFBMTC_eh_versao_1_01(), c.v101);
    EXPECT_EQ(ECFBMTC_eh_versao_1_02(), c.v102);
  }
  reset();
  // A failed read makes the check answer 0, the same as for another version, so callers get no
  // separate error here.
  param_fail(14);
  EXPECT_EQ(ECFBMTC_eh_versao_1_00(), 0);
}

// ---------------------------------------------------------------------------
// Configuration record.

class Configuration : public SessionCase {};

TEST_F(Configuration, EveryOffset) {
  param(14, bcd_bytes("0042"));
  param(27, bcd_bytes("151226"));
  param(6, bcd_bytes("001234"));
  // Trailing spaces are skipped to find the last hexadecimal digit, F. The eight characters ending
  // there are "45678DEF", packed two to a byte as 45 67 8D EF in bytes 26 to 29.
  param(40, "ABC-0012345678DEF   ");
  ECFIF_cfg cfg;
  // The filler 0x55 would show up in any checked byte the call left unwritten; the zeros expected
  // at 95 to 99 rely on this.
  std::memset(&cfg, 0x55, sizeof cfg);
  ASSERT_EQ(ECFIF_le_configuracao(&cfg), 0);
  const auto* raw = reinterpret_cast<const unsigned char*>(&cfg);
  EXPECT_EQ(raw[0], 1);
  EXPECT_EQ(raw[1], 1);
  EXPECT_EQ(raw[2], 1);
  EXPECT_EQ(raw[3], 1);
  EXPECT_EQ(raw[4], 'Q');
  EXPECT_EQ(raw[5], 48);
  // The packed decimal answers are copied as they come: 0042 to bytes 44 and 45, the date 15 12 26
  // to 47 to 49, and the counter 001234 to 50 to 52.
  EXPECT_EQ(raw[44], 0x00);
  EXPECT_EQ(raw[45], 0x42);
  EXPECT_EQ(raw[47], 0x15);
  EXPECT_EQ(raw[48], 0x12);
  EXPECT_EQ(raw[49], 0x26);
  EXPECT_EQ(raw[50], 0x00);
  EXPECT_EQ(raw[51], 0x12);
  EXPECT_EQ(raw[52], 0x34);
  EXPECT_EQ(raw[46], 2);  // day open, no document
  EXPECT_STREQ(cfg.marca, "Bematech            ");
  EXPECT_STREQ(cfg.modelo, "MP-7000 TH FI       ");
  // The 8 characters ending at the serial's last hexadecimal digit, packed.
  EXPECT_EQ(raw[26], 0x45);
  EXPECT_EQ(raw[27], 0x67);
  EXPECT_EQ(raw[28], 0x8D);
  EXPECT_EQ(raw[29], 0xEF);
  for (int i = 95; i < 100; ++i) EXPECT_EQ(raw[i], 0) << i;
  EXPECT_EQ(ECFIF_le_configuracao(nullptr), 2);
}

TEST_F(Configuration, CachedAndDefaultsAfterAFailure) {
  ASSERT_EQ(ECFIF_pega_configuracao(), 0);
  settle();
  const std::size_t after_first = frames().size();
  EXPECT_EQ(ECFIF_pega_configuracao(), 0);
  // The second call sent no frame, so it was served from the stored record.
  EXPECT_EQ(frames().size(), after_first);

  reset();
  param_fail(6);  // the last read fails
  EXPECT_EQ(ECFIF_pega_configuracao(), 15);
  const auto* raw = reinterpret_cast<const unsigned char*>(ECFIF_aponta_cfg());
  for (int i = 0; i < 100; ++i) {
    // After the failure the record holds only its defaults: 48 in byte 5, 1 in byte 7, 45 in byte
    // 8 and zero elsewhere. Values from the reads that had succeeded before the last one are not
    // kept.
    const int expected = i == 5 ? 48 : (i == 7 ? 1 : (i == 8 ? 45 : 0));
    EXPECT_EQ(raw[i], expected) << i;
  }
  printer.clear_answers();
  printer.clear_journal();
  // A failed load is not taken as cached: this call goes to the printer again. The pointer taken
  // above still refers to the driver's own record, so it shows the new contents.
  EXPECT_EQ(ECFIF_pega_configuracao(), 0);
  EXPECT_FALSE(frames().empty());
  EXPECT_EQ(raw[4], 'Q');
}

// ---------------------------------------------------------------------------
// Day check.

// Day differences as Python's datetime counts them.
long python_days(const std::string& from, const std::string& to) {
  // Dates are DDMMYY, so the slices take the year from the last two digits plus 2000, then the
  // month, then the day. The result is "to" minus "from", negative when the printer's clock is
  // behind the open day.
  const std::string cmd =
      "/usr/bin/python3 -c \"import datetime as d; f=lambda s: "
      "d.date(2000+int(s[4:6]),int(s[2:4]),int(s[0:2])); "
      "print((f('" +
      to + "')-f('" + from + "')).days)\"";
  std::FILE* p = popen(cmd.c_str(), "r");
  // -9999 stands for a failed run or unreadable output. The caller's formula turns it into 20, so
  // rows that expect 0 or 16 then fail instead of passing unchecked.
  if (!p) return -9999;
  long v = -9999;
  if (std::fscanf(p, "%ld", &v) != 1) v = -9999;
  pclose(p);
  return v;
}

class DayCheck : public SessionCase {};

TEST_F(DayCheck, Table) {
  struct Case {
    const char* moved;  // DDMMYY, "000000" no day open
    const char* now;    // DDMMYYhhmmss
    int st1;
    int expected;
  };
  // An open day may run until 02:00 of the next date: 01:30 gives 0 and 02:00 gives 16. From 28
  // February to 1 March is two days in 2024, hence 16, but one day in 2023, hence 0 at 01:00. A
  // clock behind the open day gives 20. ST1 0x80 and 0x10 give 11 and 12 even with matching dates.
  const Case cases[] = {
      {"151226", "151226235959", 0, 0},     {"151226", "161226013000", 0, 0},
      {"151226", "161226020000", 0, 16},    {"311223", "010124013000", 0, 0},
      {"280224", "010324010000", 0, 16},    {"280223", "010323010000", 0, 0},
      {"161226", "151226120000", 0, 20},    {"000000", "151226120000", 0, 0},
      {"151226", "151226120000", 0x80, 11}, {"151226", "151226120000", 0x10, 12},
      {"150126", "151226120000", 0, 16},
  };
  for (const auto& c : cases) {
    // The status is set on every row, zero included, so that one row's error bits do not carry
    // over into the next.
    printer.set_status(static_cast<uint8_t>(c.st1), 0);
    param(27, bcd_bytes(c.moved));
    param(23, bcd_bytes(c.now));
    EXPECT_EQ(ECFIF_verifica(), c.expected) << c.moved << " " << c.now;
    // The second opinion covers only rows decided by dates: a nonzero status overrides them, and
    // "000000" is not a date Python could build.
    if (c.st1 == 0 && std::string(c.moved) != "000000") {
      const long days = python_days(c.moved, std::string(c.now).substr(0, 6));
      const int hour = std::stoi(std::string(c.now).substr(6, 2));
      // The expected rule on its own: the same date, or the next one before 02:00, is 0; a
      // negative difference is 20; anything else is 16.
      const int by_python = days == 0 || (days == 1 && hour < 2) ? 0 : (days < 0 ? 20 : 16);
      EXPECT_EQ(by_python, c.expected) << c.moved << " " << c.now;
    }
  }
  printer.set_status(0, 0);
}

}  // namespace
