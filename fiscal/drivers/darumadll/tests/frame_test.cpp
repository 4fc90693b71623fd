// The start keys, the cells and texts, the end of work, the application
// line, the repeat and the restored block.
#include <random>

#include "block.hpp"
#include "fixture.hpp"
#include "vorn/fpdarumadll.h"

using ddtest::DarumaCase;
using ddtest::LogRecorder;

namespace frametest {

TEST_F(DarumaCase, StartKeys) {
  using S = fpdd::Settings;
  const struct {
    const char* argument;
    int taken;
    // A null cell with taken 1 is an argument the driver claims by its prefix although no setting
    // matches, as FPDARUMA_NADA=1; OUTRA_COISA=1 is not claimed.
    int32_t S::*cell;  // null: nothing changes
    // Out-of-range numbers must saturate: 4294967297 is 2^32 + 1, which a plain cut to 32 bits
    // would turn into 1, yet the row wants INT32_MAX. A key without "=" gives 1.
    int32_t value;
  } rows[] = {
      {"FPDARUMA_ACERTA_RELOGIO", 1, &S::acerta_relogio, 1},
      {"fpdaruma_acerta_relogio", 1, &S::acerta_relogio, 1},
      {"FPDARUMA_ACERTA_RELOGIOX", 1, nullptr, 0},
      {"FPDARUMA_FILTRA_CARACTER=1", 1, &S::filtra_caracter, 1},
      {"FPDARUMA_GAVETA_FECHADA", 1, &S::gaveta_fechada, 1},
      {"FPDARUMA_MAXIMO_DE_ITENS=999", 1, &S::maximo_de_itens, 999},
      {"FPDARUMA_MAXPERDA_DESCR_ITEM=5", 1, &S::maxperda_descr_item, 5},
      {"FPDARUMA_MULTIPLIC=3", 1, &S::multiplic, 3},
      {"fpdaruma_papel=1", 1, &S::papel, 1},
      {"FPDARUMA_PAPEL=4294967297", 1, &S::papel, INT32_MAX},
      {"FPDARUMA_PAPEL=-2147483649", 1, &S::papel, INT32_MIN},
      {"FPDARUMA_REGITEM_1LINHA", 1, &S::regitem_1linha, 1},
      {"FPDARUMA_TAMMAX_DESCR_ITEM=29", 1, &S::tammax_descr_item, 29},
      {"FPDARUMA_TIPO_CODBAR=7", 1, &S::tipo_codbar, 7},
      {"FPDARUMA_ALTURA_CODBAR=200", 1, &S::altura_codbar, 200},
      {"FPDARUMA_LARGURA_CODBAR=5", 1, &S::largura_codbar, 5},
      {"FPDARUMA_PROIBE_CODBAR", 1, &S::proibe_codbar, 1},
      {"FPDARUMA_NADA=1", 1, nullptr, 0},
      {"OUTRA_COISA=1", 0, nullptr, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.argument);
    fpdd::reset_process_state();
    // This has to be a copy, since settings() hands out the live object and a reference would be
    // compared with itself.
    const S before = fpdd::settings();
    EXPECT_EQ(ECFIF_tratou_argumento(r.argument), r.taken);
    const S& now = fpdd::settings();
    // Walks all thirteen cells, so a key that also writes a neighbouring setting fails. For a null
    // cell no pointer matches and each one must equal its earlier value.
    for (int32_t S::*cell : {&S::acerta_relogio, &S::filtra_caracter, &S::gaveta_fechada,
                             &S::maximo_de_itens, &S::maxperda_descr_item, &S::multiplic, &S::papel,
                             &S::regitem_1linha, &S::tammax_descr_item, &S::tipo_codbar,
                             &S::altura_codbar, &S::largura_codbar, &S::proibe_codbar})
      EXPECT_EQ(now.*cell, cell == r.cell ? r.value : before.*cell);
  }
  EXPECT_EQ(fpdd::Settings{}.tammax_descr_item, 233);
  EXPECT_EQ(fpdd::Settings{}.largura_codbar, 2);
  // A key given twice keeps the last value; null is not taken.
  ECFIF_tratou_argumento("FPDARUMA_PAPEL=3");
  // Zero is a value like others and must replace the 3, not count as missing.
  ECFIF_tratou_argumento("FPDARUMA_PAPEL=0");
  EXPECT_EQ(fpdd::settings().papel, 0);
  EXPECT_EQ(ECFIF_tratou_argumento(nullptr), 0);
  // A key without the driver's own prefix must give the same result as the common library's
  // function.
  EXPECT_EQ(ECFIF_tratou_argumento("ECF_VELOC=19200"),
            FPCOMMON_tratou_argumento("ECF_VELOC=19200"));
  EXPECT_EQ(ECFIF_tratou_argumento("ECF_VELOC=19200"), 1);
}

TEST_F(DarumaCase, CellsAndTexts) {
  EXPECT_STREQ(ECFIF_versao_da_biblioteca(), "ECFIF 1.1.15");
  EXPECT_STREQ(_ECFIF_texto_id_versao, "ECFIF 1.1.15");
  EXPECT_STREQ(FPDARUMADLL_aponta_unidade_do_item(), "UN");
  EXPECT_EQ(*FPDARUMADLL_aponta_tipo_relger(), 1);
  EXPECT_EQ(*ECFIF_aponta_maxtam_resposta(), 512);
  EXPECT_NE(*ECFIF_aponta_buffer_protocolo(), nullptr);
  ECFIF_nvmem* d = ECFIF_aponta_nvmem();
  EXPECT_EQ(d->tamanho, 2602);
  EXPECT_EQ(d->id, 2);
  // Nothing has been stored through put_i32 yet; the restored-block case shows such a store
  // setting bit 0.
  EXPECT_EQ(d->flags, 0);
  EXPECT_EQ(ECFIF_envelope_suportado(), 0);
  EXPECT_EQ(ECFIF_libera_memoria(), 0);
}

TEST_F(DarumaCase, TheEndOfWork) {
  fw().clear_journal();
  EXPECT_EQ(ECFIF_fim_protocolo(), 0) << "before any operation";
  EXPECT_TRUE(fw().journal().empty());
  configured();
  EXPECT_EQ(ECFIF_fim_protocolo(), 0);
  EXPECT_EQ(fw().called(), std::vector<std::string>{"eFecharSerial_Daruma"});
  EXPECT_EQ(fpdd::st().configurado, 0);
  configured();
  // The queued answer makes the close call return 0, its failure value, which comes out as -1.
  fw().queue("eFecharSerial_Daruma", "0");
  EXPECT_EQ(ECFIF_fim_protocolo(), -1);
  EXPECT_EQ(fw().counter("unloads"), 0) << "the table stays";
  // The port is closed: the next operation configures again.
  EXPECT_EQ(fpdd::configura_framework(), 0);
}

TEST_F(DarumaCase, TheApplicationLine) {
  EXPECT_EQ(ECFIF_id_aplicacao(nullptr), 2);
  EXPECT_EQ(ECFIF_id_aplicacao("LOJA"), 2) << "no columns";
  // The text is cut to six characters less than the columns: with 48, the fifty L's below become
  // 42.
  fpdd::st().colunas = 48;
  configured();
  // The failure gives 7 and does not count as done, so the next call still writes the line.
  fw().queue(ddtest::kSet, "ret=1;err=12");
  EXPECT_EQ(ECFIF_id_aplicacao("LOJA"), 7);
  const std::string long_text(50, 'L');
  fw().clear_journal();
  EXPECT_EQ(ECFIF_id_aplicacao(long_text.c_str()), 0);
  const auto sets = fw().calls(ddtest::kSet);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_NE(sets[0].find("\"" + std::string(42, 'L') + "\")"), std::string::npos) << sets[0];
  fw().clear_journal();
  EXPECT_EQ(ECFIF_id_aplicacao("OUTRA"), 0) << "once per process";
  EXPECT_TRUE(fw().journal().empty());

  // Clearing the mark lets the line be sent a second time in the same process.
  fpdd::st().id_aplicacao_feito = 0;
  fw().queue(ddtest::kSet, "ret=1;err=14");  // 15: not supported, taken as done
  EXPECT_EQ(ECFIF_id_aplicacao(""), 0);
  // The journal escapes backslashes, so one in the key appears as two there and as four in this
  // literal. The empty text is sent as a single blank.
  EXPECT_NE(fw().calls(ddtest::kSet).back().find("\"ECF\\\\MensagemApl1\", \" \")"),
            std::string::npos);
  EXPECT_TRUE(LogRecorder::has("id_aplicacao()=15, tratado como OK."));
}

TEST_F(DarumaCase, TheRepeat) {
  EXPECT_EQ(ECFIF_repete(), 0) << "nothing failed";
  fpdd::st().registro_repete = 28;
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(fpdd::st().registro_repete, 28) << "kept by the repeat";
  // An unknown model makes the version fail, and the failure leaves its own number, 33, for the
  // repeat to find.
  fw().set("model", "FS9999");
  EXPECT_EQ(ECFIF_versao(), 39);
  ASSERT_EQ(fpdd::st().registro_repete, 33);
  // With a known model in place the repeat runs the version again, which now succeeds and stores
  // type 5.
  fw().set("model", "FS700 M");
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(fpdd::st().registro_repete, 0) << "cleared by the version's entry";
  EXPECT_EQ(fpdd::st().tipo_modelo, 5);
}

TEST_F(DarumaCase, ARestoredBlockIsReadWithinBounds) {
  fpdd::Block& b = fpdd::block();
  // A fixed seed gives the same bytes on each run, so a failure can be reproduced.
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    auto* bytes = reinterpret_cast<uint8_t*>(&b);
    for (std::size_t k = 0; k < sizeof b; ++k) bytes[k] = static_cast<uint8_t>(random());
    // Random bytes might miss the limits, so the first round forces values beyond them: 255
    // payments against at most 20, and 77 (0x4d in the low byte) against the lists below.
    if (round == 0) {
      b.n_pagamentos = 255;
      b.documento_aberto = 77;
      std::memcpy(b.tipo_cnf, "\x4d\0\0\0", 4);
    }
    EXPECT_LE(fpdd::n_pagamentos(), 20);
    EXPECT_TRUE((std::set<int>{0, 1, 2, 4, 8}).count(fpdd::documento_aberto()));
    EXPECT_TRUE((std::set<int>{0, 16, 32}).count(fpdd::subestado_dia()));
    EXPECT_LE(fpdd::verao_pendente(), 2);
    EXPECT_GE(fpdd::tipo_cnf(), 0);
    EXPECT_LE(fpdd::tipo_cnf(), 20);
    // Room for 619 characters and the NUL. The random source may hold no NUL at all, so le_texto
    // must stop at the field's size and end the text itself.
    char text[620];
    fpdd::le_texto(text, b.linhas_relatorio, sizeof b.linhas_relatorio);
    EXPECT_LE(std::strlen(text), 619u);
    fpdd::le_texto(text, b.valor_texto, sizeof b.valor_texto);
    EXPECT_LE(std::strlen(text), 12u);
  }
  // Cleared first, so that bit 0 can only come from the put_i32 that follows.
  ECFIF_aponta_nvmem()->flags = 0;
  fpdd::put_i32(b.item_posicao, 3);
  EXPECT_EQ(ECFIF_aponta_nvmem()->flags & 1, 1);
  EXPECT_EQ(fpdd::get_i32(b.item_posicao), 3);
}

TEST_F(DarumaCase, EachLogBitAloneShowsOnlyItsLines) {
  // Each row's line serves twice: it must appear under its own bit and be absent under the other
  // four.
  const struct {
    unsigned bit;
    const char* line;
  } rows[] = {{0x01, "eBuscarPortaVelocidade_ECF_Daruma()=1(*)."},
              {0x04, "rRetornarInformacao_ECF_Daruma(81,MACH 2)=0."},
              {0x08, "retardo(5s)..."},
              {0x10, "versao()=0."},
              {0x20, "versao()..."}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.bit);
    // The version does its work once per process, so without this reset the later rows would log
    // none of the lines they look for.
    fpdd::reset_process_state();
    *ECFIF_aponta_versao_firmware() = 0;
    LogRecorder::install(r.bit);
    ASSERT_EQ(ECFIF_versao(), 0);
    EXPECT_TRUE(LogRecorder::has(r.line)) << LogRecorder::all();
    for (const auto& other : rows)
      if (other.bit != r.bit) {
        EXPECT_FALSE(LogRecorder::has(other.line)) << other.line;
      }
  }
  // Binding failures under 0x02 only.
  LogRecorder::install(0x02);
  void* f = nullptr;
  // Function number 8 cannot be bound here, and the failure must leave exactly one line.
  EXPECT_NE(fpdd::pega_funcao_daruma(&f, 8), 0);
  EXPECT_EQ(LogRecorder::lines.size(), 1u);
}

}  // namespace frametest
