// The frame: start arguments, cells, the persistent block's descriptor,
// the day opening by group, the drawer, the repeat and the COO-in file.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "fixture.hpp"
#include "frame.hpp"
#include "vorn/fpbematechdll.h"

using bdtest::DriverCase;
using bdtest::LogRecorder;

namespace {

class Frame : public DriverCase {
 protected:
  void SetUp() override {
    DriverCase::SetUp();
    fpbd::reset_frame_state();
    *ECFIF_aponta_inicio_dia_com_lx() = 0;
  }
  void TearDown() override {
    *ECFIF_aponta_inicio_dia_com_lx() = 0;
    DriverCase::TearDown();
  }
};

TEST_F(Frame, StartArguments) {
  struct Case {
    const char* argument;
    int answer;
    // A pointer to member, so that one loop can check a different cell in each row.
    int32_t fpbd::Settings::*cell;
    int32_t value;
  };
  using S = fpbd::Settings;
  // Names match in either letter case. A name without a value sets its cell to 1. Numbers are read
  // leniently: " 12" gives 12, "abc" gives 0, and 99999999999 stops at INT32_MAX instead of
  // wrapping.
  const Case cases[] = {
      {"FPBEMATECH_PAPEL=2", 1, &S::papel, 2},
      {"fpbematech_papel=3", 1, &S::papel, 3},
      {"FPBEMATECH_ACERTA_RELOGIO", 1, &S::acerta_relogio, 1},
      {"FPBEMATECH_ATIVA_TRANSMISSAO_SEFAZ", 1, &S::ativa_transmissao_sefaz, 1},
      {"FPBEMATECH_DESATIVA_CORTE_EM_DOCUMENTO", 1, &S::desativa_corte, 1},
      {"Fpbematech_Emite_Relat_Tipo_60_Mestre", 1, &S::emite_relat_60_mestre, 1},
      {"FPBEMATECH_GAVETA_FECHADA", 1, &S::gaveta_fechada, 1},
      {"FPBEMATECH_MAXIMO_DE_ITENS= 12", 1, &S::maximo_de_itens, 12},
      {"FPBEMATECH_MAXIMO_DE_ITENS=-3", 1, &S::maximo_de_itens, -3},
      {"FPBEMATECH_MAXIMO_DE_ITENS=abc", 1, &S::maximo_de_itens, 0},
      {"FPBEMATECH_MAXIMO_DE_ITENS=99999999999", 1, &S::maximo_de_itens, INT32_MAX},
      {"FPBEMATECH_MULTIPLIC=1", 1, &S::multiplic, 1},
      {"FPBEMATECH_TIPO_CODBAR=4", 1, &S::tipo_codbar, 4},
      {"FPBEMATECH_ALTURA_CODBAR=80", 1, &S::altura_codbar, 80},
      {"FPBEMATECH_LARGURA_CODBAR=3", 1, &S::largura_codbar, 3},
  };
  for (const Case& c : cases) {
    // Several rows write the same cell, so the reset makes sure that the value checked comes from
    // this row's argument.
    fpbd::reset_frame_state();
    EXPECT_EQ(ECFIF_tratou_argumento(c.argument), c.answer) << c.argument;
    EXPECT_EQ(fpbd::settings().*c.cell, c.value) << c.argument;
  }
  // Taken and changing nothing.
  for (const char* a : {"FPBEMATECH_GAVETA_FECHADAX", "FPBEMATECH_FOO", "FPBEMATECH_"}) {
    fpbd::reset_frame_state();
    EXPECT_EQ(ECFIF_tratou_argumento(a), 1) << a;
    // The whole struct is compared with a default-built one, so a change in a cell that no row
    // names would show too. FECHADAX must not pass for FECHADA: names are matched in full, not by
    // their beginning.
    const fpbd::Settings fresh;
    EXPECT_EQ(std::memcmp(&fpbd::settings(), &fresh, sizeof fresh), 0) << a;
  }
  // The common arguments are passed on.
  const int32_t speed = *ECFIF_aponta_veloc_serial();
  EXPECT_EQ(ECFIF_tratou_argumento("ECF_VELOC=19200"), 1);
  // The cell holds a code for the speed, 8 for 19200, not the rate itself.
  EXPECT_EQ(*ECFIF_aponta_veloc_serial(), 8);
  *ECFIF_aponta_veloc_serial() = speed;
  // Answer 0 tells the caller that the argument was not taken, while an unknown name with the
  // driver's prefix still answers 1.
  EXPECT_EQ(ECFIF_tratou_argumento("OTHER=1"), 0);
  EXPECT_EQ(ECFIF_tratou_argumento(nullptr), 0);
}

TEST_F(Frame, CellsAndTheBlocksDescriptor) {
  EXPECT_EQ(*ECFIF_aponta_maxtam_resposta(), 512);
  EXPECT_EQ(*ECFIF_aponta_tam_resposta_ecf(), 0);
  EXPECT_EQ(*ECFIF_aponta_tam_retorno(), 0);
  EXPECT_EQ(*ECFIF_aponta_ultimo_comando(), 0);
  EXPECT_NE(*ECFIF_aponta_buffer_protocolo(), nullptr);
  EXPECT_EQ(*FPBEMATECHDLL_aponta_tipo_relger(), 1);
  EXPECT_STREQ(FPBEMATECHDLL_aponta_unidade_do_item(), "UN");
  EXPECT_STREQ(ECFIF_versao_da_biblioteca(), "ECFIF 1.1.4");
  EXPECT_STREQ(_ECFIF_texto_id_versao, "ECFIF 1.1.4");
  const ECFIF_nvmem* d = ECFIF_aponta_nvmem();
  // The descriptor points at the live block, so what is restored through it lands directly in the
  // driver's state.
  EXPECT_EQ(d->dados, &fpbd::block());
  // Size and id are typed as numbers, not derived from the block's type, so that a change in
  // either fails here.
  EXPECT_EQ(d->tamanho, 3967);
  EXPECT_EQ(d->id, 2);
  EXPECT_EQ(d->flags, 0);
  EXPECT_EQ(ECFIF_libera_memoria(), 0);
  EXPECT_EQ(ECFIF_envelope_suportado(), 0);
}

TEST_F(Frame, TheDayOpeningByGroup) {
  struct Case {
    const char* model;
    bool with_x;
    bool key;
    const char* call;  // the call after the session's, or none
  };
  // The key swaps LeituraX for AberturaDoDia on the MP7000FI, and does so even when the flag is 0.
  // On the MP40FI the key changes nothing, and without the flag no opening call goes out.
  const Case cases[] = {
      {"MP40FI", true, false, "Bematech_FI_LeituraX"},
      {"MP4200FI", true, false, "Bematech_FI_LeituraX"},
      {"MP7000FI", true, false, "Bematech_FI_LeituraX"},
      {"MP7000FI", true, true, "Bematech_FI_AberturaDoDia"},
      {"MP7000FI", false, true, "Bematech_FI_AberturaDoDia"},
      {"MP40FI", true, true, "Bematech_FI_LeituraX"},  // the key is the MFD group's
      {"MP40FI", false, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + (c.with_x ? " X" : "") + (c.key ? " key" : ""));
    fpbd::reset_frame_state();
    // Ends the session of the row before; otherwise the opening would go on with the old model.
    ECFIF_fim_protocolo();
    bf().set("model", c.model);
    // Cleared after the close above, so that the counts below cover this row alone.
    bf().clear_journal();
    *ECFIF_aponta_inicio_dia_com_lx() = c.with_x ? 1 : 0;
    fpbd::settings().emite_relat_60_mestre = c.key ? 1 : 0;
    // A kind other than 0 is planted to show that the opening clears it.
    fpbd::block().document_kind = 8;
    EXPECT_EQ(ECFIF_abre(), 0);
    EXPECT_EQ(fpbd::block().document_kind, 0);
    // The mark is set in all rows, also in the one that sends no opening call.
    EXPECT_EQ(fpbd::block().day_mark, 16);
    EXPECT_EQ(ECFIF_aponta_nvmem()->flags & ECFIF_NVMEM_ALTERADO, ECFIF_NVMEM_ALTERADO);
    EXPECT_EQ(fpbd::last_operation(), 0);
    const auto called = bf().called();
    const bool x = c.call && std::strcmp(c.call, "Bematech_FI_LeituraX") == 0;
    EXPECT_EQ(calls("LeituraX"), x ? 1 : 0);
    EXPECT_EQ(calls("VerificaEstadoImpressora"), x ? 1 : 0);  // the paper check first
    const auto opening = bf().calls("Bematech_FI_AberturaDoDia");
    // A row expects one opening call at most: if the call is named and is not LeituraX, it must be
    // AberturaDoDia.
    EXPECT_EQ(opening.size(), c.call && !x ? 1u : 0u);
    if (!opening.empty()) {
      EXPECT_NE(opening[0].find("AberturaDoDia(\"\", \"\")"), std::string::npos);
    }
  }
}

TEST_F(Frame, AFailedOpeningIsRepeatedAndASuccessfulOneIsNot) {
  bf().set("model", "MP40FI");
  *ECFIF_aponta_inicio_dia_com_lx() = 1;
  bf().queue("Bematech_FI_LeituraX", "ret=-2");
  EXPECT_EQ(ECFIF_abre(), 2);
  // The code of the failed operation stays set and ECFIF_repete() goes by it: 1 sends the opening
  // again, 4 the drawer, and 0 sends nothing and still answers 0.
  EXPECT_EQ(fpbd::last_operation(), 1);
  // The mark comes only with success, so a failed opening does not count as done.
  EXPECT_NE(fpbd::block().day_mark, 16);
  EXPECT_EQ(ECFIF_repete(), 0);  // the stand-in answers 1 this time
  EXPECT_EQ(calls("LeituraX"), 2);
  EXPECT_EQ(fpbd::last_operation(), 0);
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(calls("LeituraX"), 2);  // nothing sent
  // The drawer likewise, with code 4.
  bf().queue("Bematech_FI_AcionaGaveta", "ret=-2");
  EXPECT_EQ(ECFIF_abre_gaveta(), 2);
  EXPECT_EQ(fpbd::last_operation(), 4);
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(calls("AcionaGaveta"), 2);
  EXPECT_TRUE(LogRecorder::has("abre_gaveta()..."));
  EXPECT_TRUE(LogRecorder::has("abre_gaveta()=0."));
  // A session failure is code 1 too.
  ECFIF_fim_protocolo();
  bf().set("model", "NOPE");
  EXPECT_EQ(ECFIF_abre(), 39);
  EXPECT_EQ(fpbd::last_operation(), 1);
  EXPECT_TRUE(LogRecorder::has("abre()=39."));
}

TEST_F(Frame, TheCooInFile) {
  struct Case {
    const char* model;
    const char* function;
    const char* coo;  // the printer's answer
    const char* file;
  };
  // The file gets the printer's number plus one, without leading zeros. 1234567 is cut to 123456
  // and gives 123457. On the MP4200FI a cut of 000001234 to six digits would leave 000001 and give
  // 2, so 1235 shows that the nine are kept.
  const Case cases[] = {
      {"MP40FI", "NumeroCupom", "001233", "1234"},
      {"MP4200FI", "NumeroCupomCV0909", "000001234", "1235"},  // nine digits kept
      {"MP7000FI", "NumeroCupom", "999999", "1"},              // after 999999 comes 1
      {"MP7000FI", "NumeroCupom", "1234567", "123457"},        // six digits kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.coo);
    // The opening writes the file only when it is missing, so the one from the row before has to
    // go.
    std::remove(fpbd::kCooInFile);
    ECFIF_fim_protocolo();
    bf().set("model", c.model);
    bf().set_default(std::string("Bematech_FI_") + c.function, std::string("out1=") + c.coo);
    EXPECT_EQ(ECFIF_abre(), 0);
    EXPECT_EQ(vorn::testing::read_file(fpbd::kCooInFile), c.file);  // no line end
    EXPECT_TRUE(LogRecorder::has(std::string(fpbd::kCooInFile) + " nao existe."));
    // The scripted default would otherwise still be answering in the rows that follow.
    bf().clear_scripts();
  }
  // An existing file is left alone; a folder of that name too.
  vorn::testing::write_file(fpbd::kCooInFile, "77");
  EXPECT_EQ(ECFIF_abre(), 0);
  EXPECT_EQ(vorn::testing::read_file(fpbd::kCooInFile), "77");
  std::remove(fpbd::kCooInFile);
  ASSERT_EQ(::mkdir(fpbd::kCooInFile, 0755), 0);
  EXPECT_EQ(ECFIF_abre(), 0);
  struct stat s {};
  EXPECT_EQ(::stat(fpbd::kCooInFile, &s), 0);
  // The opening answered 0 with a folder in the file's place, and the folder must still be one
  // afterwards.
  EXPECT_TRUE(S_ISDIR(s.st_mode));
  ::rmdir(fpbd::kCooInFile);
  // A file that cannot be written gives 82.
  ASSERT_EQ(::symlink("/dev/full", fpbd::kCooInFile), 0);
  // /dev/full can be opened but refuses what is written to it for lack of space, so the failure
  // comes from the writing and not from the opening.
  EXPECT_EQ(fpbd::grava_arquivo_cooin(1), 82);
  EXPECT_TRUE(LogRecorder::has(std::string("gr(") + fpbd::kCooInFile + ")=82."));
}

}  // namespace
