// Start arguments, the identity of the printer in both dialects, the
// configuration and manufacture records, the document state, and the
// persistent block with its line tables.
#include <chrono>
#include <cstring>
#include <thread>

#include "fixture.hpp"

namespace {

namespace sim = vorn::sim::dataregis;

// Settings are rebuilt before a row runs, so a row's value comes from its own argument.
// ECFDREG_VERSAOFW_03X and ECFDREG_OUTRA are taken yet leave versao_03 at 0, which shows that
// being taken does not mean a cell was set.
TEST(SetupArguments, Table) {
  struct Case {
    const char* argument;
    int taken;
    int32_t fpdrg::Settings::*cell;
    int32_t value;
  };
  const Case cases[] = {
      {"ECFDREG_INDICEREL= 7", 1, &fpdrg::Settings::tipo_relger, 7},
      {"ECFDREG_UNIDADE=  -3x", 1, &fpdrg::Settings::tipo_unidade, -3},
      {"ecfdreg_unidade=3", 1, &fpdrg::Settings::tipo_unidade, 3},
      {"ECFDREG_CHQLINHA=+12", 1, &fpdrg::Settings::poslinha_adicional, 12},
      {"ECFDREG_NUMERA=5", 1, &fpdrg::Settings::flags_numeracao, 5},
      {"ECFDREG_VERSAOFW_03X", 1, &fpdrg::Settings::versao_03, 0},
      {"ECFDREG_OUTRA=1", 1, &fpdrg::Settings::versao_03, 0},
      {"ECFDREG_VERSAOFW_03", 1, &fpdrg::Settings::versao_03, 1},
  };
  for (const auto& c : cases) {
    fpdrg::settings() = fpdrg::Settings{};
    EXPECT_EQ(ECFIF_tratou_argumento(c.argument), c.taken) << c.argument;
    EXPECT_EQ(fpdrg::settings().*c.cell, c.value) << c.argument;
  }
  fpdrg::settings() = fpdrg::Settings{};
  EXPECT_EQ(fpdrg::settings().tipo_unidade, 126);
  EXPECT_EQ(fpdrg::settings().poslinha_adicional, 20);
  *ECFIF_aponta_veloc_serial() = 7;
  EXPECT_EQ(ECFIF_tratou_argumento("ECF_VELOC=19200"), 1);
  // The cell held 7 before the call, so the 8 can only come from the argument.
  EXPECT_EQ(*ECFIF_aponta_veloc_serial(), 8);
  *ECFIF_aponta_veloc_serial() = 7;
  EXPECT_EQ(ECFIF_tratou_argumento("OUTRA=1"), 0);
  EXPECT_EQ(ECFIF_tratou_argumento(nullptr), 0);
}

class IdentityCase : public drgtest::DriverCase {
 protected:
  // Sets the simulated printer and the driver's dialect flag together, since the two must agree.
  // The stored firmware word is left alone, so a test that changes the printer zeroes it first.
  void use(const std::string& firmware, bool dialect03) {
    sim::Model m;
    m.firmware = firmware;
    m.dialect03 = dialect03;
    printer.set_model(m);
    fpdrg::settings().versao_03 = dialect03 ? 1 : 0;
  }
  const uint8_t* cfg() const { return reinterpret_cast<const uint8_t*>(ECFIF_aponta_cfg()); }
};

TEST_F(IdentityCase, FirmwareModelsAndTests) {
  use("01.03", false);
  ASSERT_EQ(ECFIF_versao(), 0);
  // The two parts of the text fill one byte each, the major part in the high byte: "01.03" becomes
  // 0x0103.
  EXPECT_EQ(*ECFIF_aponta_versao_firmware(), 0x0103);
  EXPECT_EQ(*ECFDREG_aponta_modelo_ecf(), 1);
  EXPECT_EQ(*ECFDREG_aponta_colunas_ecf(), 40);
  EXPECT_EQ(*ECFIF_aponta_tam_retorno(), 24);
  EXPECT_EQ(ECFIF_aponta_retornado()[8], 2);
  // This answers 1 although the dialect flag is off, so it is not a reading of versao_03.
  EXPECT_EQ(ECFDREG_eh_versao_03(), 1);
  EXPECT_EQ(ECFDREG_eh_versao_05(), 0);
  EXPECT_EQ(ECFIF_modo_multiplicacao(), -1);
  // A second reading of the configuration sends nothing.
  ASSERT_TRUE(printer.wait_frames(1, 3000));
  // Lets late traffic of the first reading reach the journal before it is cleared; otherwise it
  // would be counted against the second reading.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  printer.clear_journal();
  EXPECT_EQ(ECFIF_pega_configuracao(), 0);
  EXPECT_TRUE(printer.exchanges().empty());

  // 05.06: the DT-4000 with its CMC-7 reader.
  std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
  *ECFIF_aponta_versao_firmware() = 0;
  use("05.06", false);
  ASSERT_EQ(ECFIF_versao(), 0);
  EXPECT_EQ(*ECFDREG_aponta_modelo_ecf(), 4);
  EXPECT_EQ(ECFIF_aponta_retornado()[22], 1);
  EXPECT_EQ(ECFDREG_eh_versao_05(), 1);
  EXPECT_EQ(ECFIF_modo_multiplicacao(), 0);

  // 04.05: no model row, the cell keeps its value.
  *ECFIF_aponta_versao_firmware() = 0;
  use("04.05", false);
  EXPECT_EQ(ECFIF_versao(), 39);
  // The 4 is left over from the 05.06 reading; that it equals the 04 of this firmware is a
  // coincidence.
  EXPECT_EQ(*ECFDREG_aponta_modelo_ecf(), 4);

  // A non-zero word answers at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  printer.clear_journal();
  // The word was zeroed before the 04.05 reading, which returned 39. An answer without traffic
  // therefore shows that the word was stored even though no model was found.
  EXPECT_EQ(ECFIF_apenas_versao(), 0);
  EXPECT_TRUE(printer.exchanges().empty());

  // A 253-byte 'l': word 0, 39.
  *ECFIF_aponta_versao_firmware() = 0;
  use("01.03", false);
  printer.cut_records(253);
  EXPECT_EQ(ECFIF_apenas_versao(), 39);
  // The word has to stay 0 after a short record, because a non-zero one would be accepted by the
  // next call without asking the printer.
  EXPECT_EQ(*ECFIF_aponta_versao_firmware(), 0);
}

TEST_F(IdentityCase, VersionRecordInBothDialects) {
  const uint8_t normal[24] = {0x02, 0x01, 101, 40, 8,  1, 45, 0, 11, 0, 0, 0,
                              0,    3,    0,   10, 20, 1, 0,  0, 8,  4, 0, 0};
  // Apart from the two version bytes, this record differs from the other at bytes 16, 20, 21 and
  // 22.
  const uint8_t fw03[24] = {0x03, 0x05, 101, 40, 8,  1, 45, 0, 11, 0,  0, 0,
                            0,    3,    0,   10, 32, 1, 0,  0, 15, 10, 1, 0};
  use("02.01", false);
  ASSERT_EQ(ECFIF_versao(), 0);
  EXPECT_EQ(std::memcmp(ECFIF_aponta_retornado(), normal, 24), 0);
  *ECFIF_aponta_versao_firmware() = 0;
  use("03.05", true);
  ASSERT_EQ(ECFIF_versao(), 0);
  EXPECT_EQ(std::memcmp(ECFIF_aponta_retornado(), fw03, 24), 0);
}

TEST_F(IdentityCase, ConfigurationInBothDialects) {
  for (const bool dialect03 : {false, true}) {
    // Without this the second pass would find the configuration of the first already in place and
    // send nothing.
    std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
    sim::Model m;
    m.firmware = dialect03 ? "03.05" : "01.06";
    m.dialect03 = dialect03;
    m.printer_number = "987";
    m.date = "251226";
    m.coo = 123456;
    m.crz = 12;
    m.cro = 7;
    m.state = 'V';
    m.serial = "AB12345";
    printer.set_model(m);
    fpdrg::settings().versao_03 = dialect03;
    ASSERT_EQ(ECFIF_pega_configuracao(), 0) << dialect03;
    // Bytes that are not assigned below are compared too and must be zero, such as byte 73 between
    // the two 20-character texts.
    uint8_t want[100] = {};
    // The configuration starts with the minor part, the reverse of the version record, where the
    // major part comes first.
    want[0] = dialect03 ? 0x05 : 0x06;
    want[1] = dialect03 ? 0x03 : 0x01;
    const fpdrg::Model* model = fpdrg::find_model(want[1]);
    ASSERT_NE(model, nullptr);
    fpdrg::version_record(want + 2, want[1] << 8 | want[0], *model);
    // Manufacture: serial AB12345 (seventh character a digit).
    const uint8_t serial[4] = {0x0A, 0xB1, 0x23, 0x45};
    std::memcpy(want + 26, serial, 4);
    // The dialects differ only in byte 31: the 03 one gives 1 where the other gives the cro of 7.
    // The crz of 12 is packed decimal in both, and bytes 38 and 39 hold 2555 less that count.
    if (dialect03) {
      want[30] = 0;
      want[31] = 1;
      want[32] = 0x00;
      want[33] = 0x12;
      want[38] = 0x25;  // 2555 - 12 = 2543
      want[39] = 0x43;
    } else {
      want[30] = 0;
      want[31] = 0x07;
      want[32] = 0x00;
      want[33] = 0x12;
      want[38] = 0x25;
      want[39] = 0x43;
    }
    want[34] = 0x00;
    want[35] = 0x09;
    want[36] = 0x00;
    want[37] = 0x10;
    want[40] = want[42] = 0x25;
    want[41] = want[43] = 0x55;
    // Packed decimal aligned to the right: "987" has an odd number of digits, so it becomes 09 87.
    want[44] = 9;
    want[45] = 0x87;
    want[46] = 3;  // 'V'
    want[47] = 0x25;
    want[48] = 0x12;
    want[49] = 0x26;
    want[50] = 0x12;
    want[51] = 0x34;
    want[52] = 0x56;
    std::memcpy(want + 53, "Dataregis           ", 20);
    std::string text = model->text;
    text.resize(20, ' ');
    std::memcpy(want + 74, text.data(), 20);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(cfg()[i], want[i]) << "byte " << i << " " << dialect03;
  }
  // A failed reading leaves the fallback bytes and is returned.
  std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
  printer.cut_records(10);
  EXPECT_EQ(ECFIF_pega_configuracao(), 39);
  // These are bytes 3 to 6 of the version record, which starts at byte 2 of the configuration.
  // Byte 2 staying 0 shows that the rest of the record was not filled in.
  const uint8_t fallback[4] = {40, 8, 1, 45};
  EXPECT_EQ(std::memcmp(cfg() + 5, fallback, 4), 0);
  EXPECT_EQ(cfg()[2], 0);
}

TEST_F(IdentityCase, ManufactureSerialForms) {
  // With a hexadecimal seventh character all seven digits are packed behind one zero digit.
  // Otherwise it is dropped and the first six are packed behind a zero byte, so "ab12cdZ" gives 00
  // AB 12 CD.
  const std::pair<std::string, std::vector<int>> serials[] = {
      {"1234567", {0x01, 0x23, 0x45, 0x67}},
      {"ab12cdZ", {0x00, 0xAB, 0x12, 0xCD}},  // seventh not hexadecimal
      {"x1y2z3Q", {0x00, 0x01, 0x02, 0x03}},  // other characters count 0
  };
  for (const auto& [serial, bytes] : serials) {
    sim::Model m;
    m.serial = serial;
    printer.set_model(m);
    ASSERT_EQ(ECFIF_le_fabricacao(), 0);
    ASSERT_EQ(*ECFIF_aponta_tam_retorno(), 18);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ECFIF_aponta_retornado()[i], bytes[i]) << serial << i;
  }
  // A record cut short answers 19.
  printer.cut_records(40);
  EXPECT_EQ(ECFIF_le_fabricacao(), 19);
}

TEST_F(IdentityCase, DocumentStateFromTheLetter) {
  struct Case {
    char letter;
    int driver_state;
    int value;
  };
  const Case cases[] = {
      {'A', 0, 1}, {'F', 0, 6}, {'I', 0, 4}, {'V', 0, 3}, {'O', 0, 2}, {'L', 6, 9}, {'L', 0, 2},
      {'R', 3, 5}, {'R', 0, 9}, {'x', 6, 9}, {'x', 3, 5}, {'x', 0, 2}, {'x', 9, 2},
  };
  for (const auto& c : cases) {
    sim::Model m;
    m.state = c.letter;
    printer.set_model(m);
    fpdrg::block().document_state = static_cast<uint8_t>(c.driver_state);
    // 0xEE is not an expected value in the table, so a call that returns 0 without writing the
    // state is caught.
    uint8_t state = 0xEE;
    ASSERT_EQ(ECFDREG_le_estado_do_ecf(&state), 0);
    EXPECT_EQ(state, c.value) << c.letter << c.driver_state;
  }
  EXPECT_EQ(ECFDREG_le_estado_do_ecf(nullptr), 2);
}

TEST(SetupBlock, LinesAndARestoredBlock) {
  fpdrg::settings() = fpdrg::Settings{};
  fpdrg::Block& b = fpdrg::block();
  std::memset(&b, 0, sizeof b);
  EXPECT_EQ(ECFIF_aponta_nvmem()->tamanho, 966);
  EXPECT_EQ(ECFIF_aponta_nvmem()->id, 2);
  // The descriptor points at the live block, not at a copy, so what the host restores there is
  // what the driver reads.
  EXPECT_EQ(ECFIF_aponta_nvmem()->dados, &b);
  // Columns 0: nothing.
  EXPECT_EQ(ECFIF_publicit(1, "abc"), 0);
  EXPECT_EQ(b.publicity[1][0], 0);
  // Columns 200: 40 characters kept, a NUL after them.
  *ECFDREG_aponta_colunas_ecf() = 200;
  const std::string long_text(60, 'p');
  ECFIF_publicit(2, long_text.c_str());
  // The first byte of a row marks it as in use and the text starts at the second.
  EXPECT_EQ(b.publicity[2][0], 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&b.publicity[2][1])), std::string(40, 'p'));
  EXPECT_EQ(ECFIF_aponta_nvmem()->flags & 1, 1);
  *ECFDREG_aponta_colunas_ecf() = 40;
  ECFIF_publicit(5, "ultima");
  ECFIF_publicit(6, "fora");  // outside: nothing
  EXPECT_EQ(b.payment_texts[0][0], 0);
  ECFIF_publicit(0, "");
  for (const auto& line : b.publicity) EXPECT_EQ(line[0], 0);
  ECFIF_descritivo(1, "desc");
  EXPECT_STREQ(reinterpret_cast<char*>(&b.descriptions[1][1]), "desc");
  ECFIF_descritivo(2, "fora");
  EXPECT_EQ(b.document_state, 0);

  // A block restored from a file the host reads, used within its bounds.
  b.payment_count = 200;
  b.next_payment = 250;
  b.linked_payment = 250;
  b.document_state = 9;
  std::memset(b.total_paid, '9', sizeof b.total_paid);
  // Counts and indexes above 20 are read as 20, while an unknown document state falls back to 0.
  EXPECT_EQ(fpdrg::payment_count(), 20);
  EXPECT_EQ(fpdrg::next_payment(), 20);
  EXPECT_EQ(fpdrg::linked_payment(), 20);
  EXPECT_EQ(fpdrg::document_state(), 0);
  char text[15];
  fpdrg::block_text(text, b.total_paid, sizeof b.total_paid);
  // The field is full and has no NUL of its own, so the copy must stop at 14 characters and add
  // one, which just fits the 15-byte buffer.
  EXPECT_EQ(std::strlen(text), 14u);
  fpdrg::set_linked_number(0x01020304);
  EXPECT_EQ(fpdrg::linked_number(), 0x01020304u);
  // The number is kept with its lowest byte first, so 0x01020304 starts with 04.
  EXPECT_EQ(b.linked_number[0], 0x04);
  // Block and settings are shared by the tests of this process, so they are put back for whichever
  // runs next.
  std::memset(&b, 0, sizeof b);
  fpdrg::settings() = fpdrg::Settings{};
}

}  // namespace
