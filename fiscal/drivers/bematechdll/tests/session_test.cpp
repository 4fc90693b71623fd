// Binding, model families and the session: the model table, the cut of the
// model reply, the extended-status switch, the variants by family, the
// session's end, and the old, missing and unmakeable library.
#include <stdlib.h>

#include <cstring>
#include <string>

#include "fixture.hpp"
#include "vorn/fpbematechdll.h"

using bdtest::DriverCase;
using bdtest::LogRecorder;

namespace {

struct ModelRow {
  const char* name;
  int family;
  uint8_t bytes[5];  // columns, p1-p4
};

const ModelRow kModelRows[] = {
    {"MP20FI", 1, {48, 2, 6, 0, 2}},      {"MP25FI", 2, {48, 2, 9, 0, 2}},
    {"MP40FI", 3, {40, 2, 9, 0, 3}},      {"MP50FI", 4, {40, 2, 9, 0, 3}},
    {"46793B4FI", 5, {38, 2, 13, 0, 3}},  {"MP2000FI", 6, {48, 2, 5, 0, 0}},
    {"MP2100FI", 7, {48, 2, 5, 0, 0}},    {"MP3000FI", 8, {48, 2, 5, 0, 0}},
    {"MP4000FI", 9, {48, 2, 5, 0, 0}},    {"MP4200FI", 10, {48, 2, 5, 0, 0}},
    {"MP4200FIII", 11, {48, 2, 5, 0, 0}}, {"MP6000FI", 12, {48, 2, 5, 1, 3}},
    {"MP7000FI", 13, {48, 2, 5, 1, 3}},   {"4610KR4FI", 14, {48, 2, 5, 1, 3}},
    {"4610KN4FI", 15, {48, 2, 5, 1, 3}},
};

// Calls identifica_modelo directly for each row. An open session does not identify again, so going
// through garante_sessao would leave the first model in force for the whole loop.
TEST_F(DriverCase, EachModelGivesItsFamilyColumnsAndBytes) {
  for (const ModelRow& m : kModelRows) {
    SCOPED_TRACE(m.name);
    bf().set("model", m.name);
    uint8_t bytes[6];
    // The array has one byte more than the function fills. The 0xEE pattern in the sixth byte must
    // survive, so a write past the fifth byte is caught.
    std::memset(bytes, 0xEE, sizeof bytes);
    ASSERT_EQ(fpbd::identifica_modelo(bytes, true), 0);
    EXPECT_EQ(fpbd::st().family, m.family);
    EXPECT_EQ(*FPBEMATECHDLL_aponta_colunas_ecf(), m.bytes[0]);
    EXPECT_EQ(std::memcmp(bytes, m.bytes, 5), 0);
    EXPECT_EQ(bytes[5], 0xEE);
    EXPECT_TRUE(
        LogRecorder::has(std::string("Bematech_FI_ModeloImpressora(") + m.name + ")=1(*)."));
  }
}

// Each reply is scripted for one call, and the family stays in the driver state from case to case,
// so the order of the cases matters.
TEST_F(DriverCase, TheModelReplyIsCutToTenThenTrimmed) {
  struct Case {
    const char* reply;  // an answer value (escapes allowed)
    int answer;
    int family;
  };
  // Ten characters are kept first and blanks are trimmed after. MP4200FIIIXYZ becomes MP4200FIII,
  // family 11, and in MP20FI with four blanks the X is the eleventh character and falls away. In
  // MP4200FI X the X is the tenth, stays, and nothing matches. The last three cases therefore
  // answer 39 and still show family 1 from the case before them.
  const Case cases[] = {
      {"MP4200FIIIXYZ", 0, 11},
      {"MP4200FI", 0, 10},
      {"MP20FI  \\x00\\x00", 0, 1},
      {"MP20FI    X", 0, 1},
      {"MP4200FI X", 39, 1},
      {"mp20fi", 39, 1},
      {"", 39, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    bf().queue("Bematech_FI_ModeloImpressora", std::string("out1=") + c.reply);
    EXPECT_EQ(fpbd::identifica_modelo(nullptr, false), c.answer);
    EXPECT_EQ(fpbd::st().family, c.family);  // no match keeps the earlier family
  }
  // Without mapping, a return other than 1 is 39; with it, any failure.
  bf().queue("Bematech_FI_ModeloImpressora", "ret=0;out1=MP7000FI");
  EXPECT_EQ(fpbd::identifica_modelo(nullptr, false), 39);
  bf().queue("Bematech_FI_ModeloImpressora", "ret=-2;out1=MP7000FI");
  EXPECT_EQ(fpbd::identifica_modelo(nullptr, true), 39);
  // MP7000FI is family 13 in the model table, so family 1 here shows that the text of a failed
  // call is not used.
  EXPECT_EQ(fpbd::st().family, 1);
}

// Follows one driver state through open, repeat, close, reopen and a model of the plain group. The
// journal shows which library calls each step makes. Identification must come before the switch,
// because the family decides whether the switch is sent.
TEST_F(DriverCase, TheSessionOpensOnceWithTheExtendedStatusOutsideThePlainGroup) {
  bf().set("model", "MP7000FI");
  EXPECT_EQ(fpbd::garante_sessao(), 0);
  EXPECT_EQ(fpbd::st().session, 1);
  EXPECT_EQ(bf().called(),
            (std::vector<std::string>{"Bematech_FI_ModeloImpressora",
                                      "Bematech_FI_HabilitaDesabilitaRetornoEstendidoMFD"}));
  const auto on = bf().calls("Bematech_FI_HabilitaDesabilitaRetornoEstendidoMFD");
  ASSERT_EQ(on.size(), 1u);
  EXPECT_NE(on[0].find("(\"1\")"), std::string::npos);
  // A second operation does not identify again.
  EXPECT_EQ(fpbd::garante_sessao(), 0);
  EXPECT_EQ(calls("ModeloImpressora"), 1);
  // The end of the session closes the vendor's port once.
  EXPECT_EQ(ECFIF_fim_protocolo(), 0);
  EXPECT_EQ(ECFIF_fim_protocolo(), 0);
  // Both ends answer 0 and both are traced, but only the first finds a session open and reaches
  // the library.
  EXPECT_EQ(calls("FechaPortaSerial"), 1);
  EXPECT_EQ(LogRecorder::count("fim_protocolo()"), 2);
  EXPECT_EQ(fpbd::st().session, 0);
  // The next operation identifies again; a failing switch is ignored.
  bf().queue("Bematech_FI_HabilitaDesabilitaRetornoEstendidoMFD", "ret=-5");
  EXPECT_EQ(fpbd::garante_sessao(), 0);
  EXPECT_EQ(calls("ModeloImpressora"), 2);
  // The plain group has no switch.
  ECFIF_fim_protocolo();
  bf().clear_journal();
  bf().set("model", "MP40FI");
  EXPECT_EQ(fpbd::garante_sessao(), 0);
  EXPECT_EQ(bf().called(), (std::vector<std::string>{"Bematech_FI_ModeloImpressora"}));
}

TEST_F(DriverCase, AnUnknownModelAnswers39UntilAKnownOneAnswers) {
  bf().set("model", "MP9999FI");
  // A failed identification leaves no session behind, so each call here asks for the model again
  // and the status function is not reached. Recovery needs no reset: the first known reply opens
  // the session.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(fpbd::garante_sessao(), 39);
    EXPECT_EQ(fpbd::verifica_sensor_papel(0), 39);
    EXPECT_EQ(fpbd::st().session, 0);
  }
  EXPECT_EQ(calls("FechaPortaSerial"), 0);  // never opened
  EXPECT_EQ(calls("VerificaEstadoImpressora"), 0);
  bf().set("model", "MP2100FI");
  EXPECT_EQ(fpbd::garante_sessao(), 0);
  EXPECT_EQ(fpbd::st().family, 7);
}

TEST_F(DriverCase, TheVariantOfEachOperationFollowsTheFamily) {
  using fpbd::Op;
  using fpbd::variante;
  namespace s = fpbd::slot;
  struct Case {
    Op op;
    int family;
    int slot;
  };
  // A higher family does not mean a superset of the lower ones. IdAplicativo has a slot for family
  // 9 but not 8, Guilhotina has one for 6 but not 8, and Cheque moves through three functions at
  // families 3, 12 and 14.
  const Case cases[] = {
      {Op::AbreCupom, 1, s::AbreCupom},
      {Op::AbreCupom, 11, s::AbreCupomCV0909},
      {Op::AbreCupom, 2, s::AbreCupomMFD},
      {Op::RetornoStatus, 5, s::RetornoImpressora},
      {Op::RetornoStatus, 10, s::RetornoImpressoraMFD},
      {Op::RetornoStatus, 15, s::RetornoImpressoraMFD},
      {Op::NumeroCupom, 7, s::NumeroCupom},
      {Op::NumeroCupom, 10, s::NumeroCupomCV0909},
      {Op::SubtotalCupom, 3, fpbd::kNothing},
      {Op::AcrescimoDescontoItem, 1, fpbd::kNotAvailable},
      {Op::AcrescimoDescontoItem, 12, s::AcrescimoDescontoItemMFD},
      {Op::Sangria, 4, s::Sangria},
      {Op::Sangria, 11, s::SangriaCV0909},
      {Op::RecebimentoNaoFiscal, 10, fpbd::kNotAvailable},
      {Op::ZPendente, 1, fpbd::kNothing},
      {Op::IdAplicativo, 9, s::ProgramaIdAplicativoMFD},
      {Op::IdAplicativo, 8, fpbd::kNotAvailable},
      {Op::Guilhotina, 6, s::AcionaGuilhotinaMFD},
      {Op::Guilhotina, 8, fpbd::kNothing},
      {Op::Autenticacao, 10, fpbd::kNotAvailable},
      {Op::Autenticacao, 2, s::AutenticacaoMFD},
      {Op::Autenticacao, 6, fpbd::kNotAvailable},
      {Op::Cheque, 3, s::ImprimeCheque},
      {Op::Cheque, 1, fpbd::kNotAvailable},
      {Op::Cheque, 12, s::ImprimeChequeMFD},
      {Op::Cheque, 14, s::ImprimeChequeMFDEx},
      {Op::CancelaCheque, 13, s::CancelaImpressaoCheque},
      {Op::LeituraCmc7, 11, fpbd::kNotAvailable},
      {Op::LeituraCmc7, 12, s::LeituraChequeMFD},
      {Op::ReducaoZ, 13, s::ReducaoZ},
      {Op::ReducaoZ, 10, s::ReducaoZCV0909},
      {Op::FechamentoDoDia, 1, fpbd::kNotAvailable},
      {Op::DownloadMFD, 5, fpbd::kNotAvailable},
      {Op::DownloadMF, 11, s::DownloadMFCV0909},
  };
  for (const Case& c : cases)
    EXPECT_EQ(variante(c.op, c.family), c.slot) << static_cast<int>(c.op) << " family " << c.family;
}

TEST_F(DriverCase, TheOldLibraryFailsOnlyWhatNeedsANewerName) {
  vorn::testing::in_fresh_process([this] {
    // Must be set before the first bind, since the library is loaded once and then kept: the loads
    // counter at the end is still 1 after two sessions.
    setenv("VORNPLAT_LIB_BEMAFI32_DLL", "libbemafi32_old.so", 1);
    fpbd::reset_process_state();
    bdtest::LogRecorder::install(0xFF);
    bf().set("model", "MP20FI");
    EXPECT_EQ(fpbd::garante_sessao(), 0);
    bf().set_default("Bematech_FI_VerificaEstadoImpressora", "ret=-2");
    EXPECT_EQ(fpbd::verifica_sensor_papel(1), 2);  // the plain status call works
    // 20904 is 20900 plus the registry's code 4, here for a function name the old library lacks.
    // The cast gives the null argument a text pointer type.
    EXPECT_EQ(fpbd::chama_mapeado(fpbd::slot::NumeroCupomCV0909, static_cast<char*>(nullptr)),
              20904);
    // Ends the session so that the next garante_sessao identifies the new model.
    ECFIF_fim_protocolo();
    // An MFD model opens (the switch is missing and ignored) but its
    // mapping needs the MFD status call.
    bf().set("model", "MP2100FI");
    EXPECT_EQ(fpbd::garante_sessao(), 0);
    EXPECT_EQ(fpbd::chama_mapeado(fpbd::slot::AcionaGaveta), 20904);
    EXPECT_EQ(bf().counter("loads"), 1);
  });
}

TEST_F(DriverCase, NoLibraryAnswers20903) {
  vorn::testing::in_fresh_process([] {
    setenv("VORNPLAT_LIB_BEMAFI32_DLL", "libnobemafi32.so", 1);
    fpbd::reset_process_state();
    bdtest::LogRecorder::install(0xFF);
    EXPECT_EQ(fpbd::garante_sessao(), 20903);
    // The registry remembers the failed load: later binds of the slot
    // answer its code for an earlier failure, without a new attempt.
    EXPECT_EQ(fpbd::verifica_sensor_papel(0), 20917);
    EXPECT_TRUE(bdtest::LogRecorder::has(
        "pega_funcao(,,175,BFI1,BemaFI32.dll,96,Bematech_FI_ModeloImpressora)=20903."));
  });
}

TEST_F(DriverCase, ARegistryThatCannotBeMadeAnswers20900UnderTheBindingBit) {
  vorn::testing::in_fresh_process([] {
    fpbd::reset_process_state();
    // With only bit 0x02 on, the single recorded line must be the binding failure; the 0xFF of the
    // other tests could let traces in too.
    bdtest::LogRecorder::install(0x02);
    {
      // The inner block ends the forced allocation failure before the last call, which has to be
      // able to build the registry.
      vorn::plat::testing::FailAllocation fail(1);
      EXPECT_EQ(fpbd::garante_sessao(), 20900);
    }
    ASSERT_EQ(bdtest::LogRecorder::lines.size(), 1u);
    EXPECT_EQ(bdtest::LogRecorder::lines[0],
              "pega_funcao(,,175,BFI1,BemaFI32.dll,96,Bematech_FI_ModeloImpressora)=20900.");
    EXPECT_EQ(fpbd::garante_sessao(), 0);  // made on the next bind
  });
}

}  // namespace
