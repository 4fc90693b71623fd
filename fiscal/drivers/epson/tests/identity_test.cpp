// Identification, the version record, sensors and the capability queries
// against the simulator.
#include "block.hpp"
#include "docstate.hpp"
#include "fixture.hpp"

using namespace eptest;

namespace {

// The nine fields that 0x0402 requires at least. The model is the fourth and the firmware the
// sixth.
std::vector<std::string> identification(const std::string& model, const std::string& firmware) {
  return {"SERIAL0001", "EPSON", "EPSON", model, "", firmware, "1", "2", "01012024"};
}

// 0x090A: 16 fields; f4-f6 authentication, cheque and back printing, f11,
// f15 the CMC-7 reader, f16 the columns.
std::vector<std::string> capabilities(const char* f4, const char* f5, const char* f6,
                                      const char* f11, const char* f15, const char* cols) {
  return {"260", "001", "N", f4, f5, f6, "N", "N", "N", "000", f11, "N", "N", "N", f15, cols};
}

// Adds the cleanup of the identification cells, which outlive a test. A version left over from one
// case could keep the next from asking the printer.
class Identity : public DriverCase {
 protected:
  void TearDown() override {
    *ECFIF_aponta_versao_firmware() = 0;
    fpep::driver_cells() = fpep::DriverCells{};
    DriverCase::TearDown();
  }
};

// Some texts are the beginning of others: "TM-T88 FB" must give 2, not the 6 of FBII or the 9 of
// FBIII. The item limit follows the generation, 500 for FB and 999 for FBII and FBIII.
TEST_F(Identity, ModelTexts) {
  struct Case {
    const char* text;
    int code;
    int items;
  };
  const Case cases[] = {
      {"TM-T81 FBII", 1, 999},    {"TM-T88 FBII", 6, 999},  {"TM-T88 FB", 2, 500},
      {"TM-U675 FB", 3, 500},     {"TM-H6000 FB", 4, 500},  {"TM-H6000 FBII", 5, 999},
      {"TM-H6000 FBIII", 7, 999}, {"TM-T81 FBIII", 8, 999}, {"TM-T88 FBIII", 9, 999}};
  // Set once for the whole table, as only the identification changes from case to case.
  printer.set_answer(0x090A, -1, {capabilities("S", "N", "S", "120", "S", "048"), -1});
  for (const auto& c : cases) {
    *ECFIF_aponta_versao_firmware() = 0;
    printer.set_answer(0x0402, -1, {identification(c.text, "01.03.00"), -1});
    EXPECT_EQ(ECFIF_versao(), 0) << c.text;
    EXPECT_EQ(*FPEPSON_aponta_modelo_ecf(), c.code) << c.text;
    EXPECT_EQ(ECFIF_maximo_de_itens(), c.items) << c.text;
    settle(commands().size() * 2);
  }
  // An unknown text gives 29 and the next call reads again.
  *ECFIF_aponta_versao_firmware() = 0;
  printer.set_answer(0x0402, -1, {identification("TM-XYZ", "01.03.00"), -1});
  EXPECT_EQ(ECFIF_versao(), 29);
  EXPECT_EQ(*ECFIF_aponta_versao_firmware(), 0);
  settle(commands().size() * 2);
  // The count before the second call shows that it really sent something instead of reusing the
  // failed read.
  const auto before = commands().size();
  EXPECT_EQ(ECFIF_versao(), 29);
  settle(before * 2 + 2);
  EXPECT_GT(commands().size(), before);
  // A failed read gives 39.
  printer.queue_fault(sim::fault(sim::FaultKind::kNak));
  // The version cell is still 0 after the unknown text, so this call goes to the printer and meets
  // the refusal.
  EXPECT_EQ(ECFIF_versao(), 39);
}

TEST_F(Identity, VersionRecordAndReadOnce) {
  printer.set_answer(0x0402, -1, {identification("TM-T88 FBIII", "01.03.00"), -1});
  printer.set_answer(0x090A, -1, {capabilities("S", "S", "N", "120", "S", "048"), -1});
  ASSERT_EQ(ECFIF_versao(), 0);
  // The high byte is the first part of the firmware text and the low byte the third: "01.03.00"
  // gives 0x0100, and "01.00.04" in the next test gives 0x0104. The middle part is left out.
  EXPECT_EQ(*ECFIF_aponta_versao_firmware(), 0x0100);
  EXPECT_EQ(*FPEPSON_aponta_colunas_ecf(), 48);
  ASSERT_EQ(*ECFIF_aponta_tam_retorno(), 24);
  // The first two bytes repeat the version cell, and byte 3 equals the 48 columns.
  const unsigned char expected[24] = {0x01, 0x00, '[', 48, 0,  1, '-', 3,   0x03, 0,  1, 1,
                                      0x04, 2,    2,   20, 20, 1, 1,   'F', 8,    10, 1, 0};
  EXPECT_EQ(std::memcmp(ECFIF_aponta_retornado(), expected, 24), 0);
  settle(commands().size() * 2);
  const auto sent = commands().size();
  EXPECT_EQ(ECFIF_apenas_versao(), 0);  // read once
  settle(sent * 2);
  EXPECT_EQ(commands().size(), sent);
}

TEST_F(Identity, NoColumnsStoreZeroInsteadOfDividing) {
  printer.set_answer(0x0402, -1, {identification("TM-T88 FBIII", "01.00.04"), -1});
  printer.set_answer(0x090A, -1, {capabilities("N", "N", "N", "120", "N", "000"), -1});
  ASSERT_EQ(ECFIF_versao(), 0);
  // Byte 13 is derived from the columns: it is 2 for 48 columns in the test above and must be 0
  // when the printer reports none.
  EXPECT_EQ(ECFIF_aponta_retornado()[13], 0);
  EXPECT_EQ(ECFIF_aponta_retornado()[8], 0);
  EXPECT_EQ(*ECFIF_aponta_versao_firmware(), 0x0104);
}

// The identification succeeds and the capability read after it fails. The version cell must then
// be 0 again, or a half-read identity would count as complete.
TEST_F(Identity, FailureAfterTheFirmwareCellReadsAgain) {
  printer.set_answer(0x0402, -1, {identification("TM-T88 FBIII", "01.03.00"), -1});
  printer.set_answer(0x090A, -1, {{"1"}, -1});  // too few fields: 36
  EXPECT_EQ(ECFIF_versao(), 39);
  EXPECT_EQ(*ECFIF_aponta_versao_firmware(), 0);
  printer.set_answer(0x090A, -1, {capabilities("N", "N", "N", "120", "N", "040"), -1});
  settle(commands().size() * 2);
  EXPECT_EQ(ECFIF_versao(), 0);
  EXPECT_NE(*ECFIF_aponta_versao_firmware(), 0);
}

// The record has one byte per sensor, and those not selected stay 0. With the same status,
// selection 0x04 leaves only byte 1 set, and 0x09, two bits, leaves bytes 3 and 4. Status bit
// 0x1000 clears byte 0 unless the drawer setting is inverted.
TEST_F(Identity, Sensors) {
  struct Case {
    uint16_t stp, stf;
    bool inverted;
    int selection;
    std::string record;
  };
  const Case cases[] = {
      {0x0000, 0x0000, false, 31, bytes({1, 0, 1, 0, 0})},
      {0x1000, 0x0000, false, 31, bytes({0, 0, 1, 0, 0})},
      {0x1000, 0x0000, true, 31, bytes({1, 0, 1, 0, 0})},
      {0x2002, 0x1000, false, 31, bytes({1, 1, 1, 1, 1})},
      {0x2002, 0x1000, false, 0x04, bytes({0, 1, 0, 0, 0})},
      {0x2002, 0x1000, false, 0x09, bytes({0, 0, 0, 1, 1})},
  };
  for (const auto& c : cases) {
    fpep::settings().gaveta_fechada = c.inverted;
    printer.set_status(c.stp, c.stf);
    // 31 has all five selection bits set and stands for the call that reads every sensor.
    EXPECT_EQ(c.selection == 31 ? ECFIF_le_sensores() : ECFIF_le_selec_sensores(c.selection), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ECFIF_aponta_retornado()), 5), c.record)
        << std::hex << c.stp << " " << c.selection;
    settle(commands().size() * 2);
  }
  // TearDown does not restore the settings, so the test does it.
  fpep::settings().gaveta_fechada = 0;
}

// Paper comes first here, then bit 0x20, then bit 0x40, and the state field counts only when none
// of them is set. This differs from code 0x0302, where bit 0x20 wins over paper: 0x2002 gives 11
// here and 71 there.
TEST_F(Identity, VerificaByPrecedence) {
  struct Case {
    uint16_t stp;
    const char* state;
    int result;
  };
  const Case cases[] = {
      {0x2002, "0", 11}, {0x6000, "0", 71}, {0x4000, "0", 12}, {0x0000, "4", 16}, {0x0000, "1", 0}};
  for (const auto& c : cases) {
    printer.set_status(c.stp, 0);
    printer.set_answer(0x0810, -1, {{c.state}, -1});
    EXPECT_EQ(ECFIF_verifica(), c.result) << std::hex << c.stp;
    settle(commands().size() * 2);
  }
}

TEST_F(Identity, CapabilityQueries) {
  EXPECT_EQ(ECFIF_sensores_ok(), 0);
  EXPECT_EQ(ECFIF_mf_estat(), 0);
  EXPECT_EQ(ECFIF_suporta_desc_item_pos(), 0);
  EXPECT_EQ(ECFIF_pode_desc_item(), 0);
  EXPECT_EQ(ECFIF_pode_acres_item(), 0);
  EXPECT_EQ(ECFIF_pode_ler_dados_antes_da_rz(), 1);
  // Multiplication: forced, by command on models 7-9, else 0.
  fpep::settings().multiplic = 2;
  EXPECT_EQ(ECFIF_modo_multiplicacao(), 1);
  // The forced setting has to be off before the model can decide.
  fpep::settings().multiplic = 0;
  // The model is written straight into its cell, which saves an identification read; TearDown
  // resets it.
  fpep::driver_cells().modelo_ecf = 9;
  printer.set_answer(0x0586, -1, {{"S", "N"}, -1});
  EXPECT_EQ(ECFIF_modo_multiplicacao(), 2);
  printer.queue_fault(sim::fault(sim::FaultKind::kNak));
  settle(commands().size() * 2);
  printer.queue_fault(sim::fault(sim::FaultKind::kNak));
  EXPECT_EQ(ECFIF_modo_multiplicacao(), 0);
  fpep::driver_cells().modelo_ecf = 3;
  EXPECT_EQ(ECFIF_modo_multiplicacao(), 0);
  // Cancelling the previous item, reducing, reading the Z.
  printer.set_answer(0x0908, -1, {{"01", "0", "0", "0"}, -1});
  EXPECT_EQ(ECFIF_pode_canc_anterior(), 0);
  printer.set_answer(0x0908, -1, {{"02", "0", "0", "0"}, -1});
  settle(commands().size() * 2);
  EXPECT_EQ(ECFIF_pode_canc_anterior(), 1);
  // State "2" means no reduction and "1" allows it; a failed query also answers 0.
  printer.set_answer(0x0810, -1, {{"2"}, -1});
  EXPECT_EQ(ECFIF_pode_reduzir(), 0);
  printer.set_answer(0x0810, -1, {{"1"}, -1});
  settle(commands().size() * 2);
  EXPECT_EQ(ECFIF_pode_reduzir(), 1);
  printer.queue_fault(sim::fault(sim::FaultKind::kNak));
  settle(commands().size() * 2);
  printer.queue_fault(sim::fault(sim::FaultKind::kNak));
  EXPECT_EQ(ECFIF_pode_reduzir(), 0);
  fpep::driver_cells().modelo_ecf = 8;
  EXPECT_EQ(ECFIF_pode_ler_rz(), 1);
}

// Works on the block in memory, without a printer. An index below the count returns the stored
// entry, one past the count but inside the table of 30 returns a zeroed entry with result 0, and
// an index outside the table or a null target gives 2.
TEST(Vinculavel, Entries) {
  std::memset(&fpep::block(), 0, sizeof(fpep::Block));
  fpep::block().vinculados = 3;
  fpep::VinculadoPendente& e = fpep::block().lista_vinculados[1];
  const uint32_t form = 7;
  std::memcpy(e.form, &form, 4);
  // The lengths 14 and 7 include the terminating NUL after 13 and 6 digits.
  std::memcpy(e.amount, "0000000001500", 14);
  std::memcpy(e.coo, "000321", 7);
  fpep::VinculadoPendente out;
  EXPECT_EQ(FPEPSON_le_vinculavel(1, &out), 0);
  EXPECT_EQ(fpep::get_u32(out.form), 7u);
  EXPECT_STREQ(out.amount, "0000000001500");
  EXPECT_STREQ(out.coo, "000321");
  EXPECT_EQ(FPEPSON_le_vinculavel(5, &out), 0);
  EXPECT_EQ(fpep::get_u32(out.form), 0u);
  EXPECT_STREQ(out.amount, "0000000000000");
  EXPECT_STREQ(out.coo, "000000");
  EXPECT_EQ(FPEPSON_le_vinculavel(30, &out), 2);
  EXPECT_EQ(FPEPSON_le_vinculavel(-1, &out), 2);
  EXPECT_EQ(FPEPSON_le_vinculavel(0, nullptr), 2);
  // A restored block: count 200 and texts without NULs stay within bounds.
  std::memset(&fpep::block(), 'Z', sizeof(fpep::Block));
  fpep::block().vinculados = 200;
  // 29 is the last index of the table. The count of 200 must not widen the range, and the copied
  // texts must end after 13 and 6 characters although the stored ones hold no NUL.
  EXPECT_EQ(FPEPSON_le_vinculavel(29, &out), 0);
  EXPECT_EQ(std::strlen(out.amount), 13u);
  EXPECT_EQ(std::strlen(out.coo), 6u);
}

}  // namespace
