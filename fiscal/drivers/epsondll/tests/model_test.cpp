// Model detection, the column count, the decimals, the firmware word and
// the capability block, the repeat of the version, and the field and line
// tools.
#include <cstring>
#include <string>

#include "fixture.hpp"

using edtest::DriverCase;
using edtest::LogRecorder;

namespace {

struct ModelRow {
  const char* name;
  int family;
  // Expected in the record at offsets 1 to 4, right behind the column count.
  uint8_t b[4];
};
// Families are numbered 1 to 10 in the order of this table. Only the TM-H6000 rows end in 1, 3;
// the other models have zeros there.
const ModelRow kModelRows[] = {
    {"TM-H6000 FB", 1, {2, 5, 1, 3}},    {"TM-H6000 FBII", 2, {2, 5, 1, 3}},
    {"TM-H6000 FBIII", 3, {2, 5, 1, 3}}, {"TM-T81 FBII", 4, {2, 5, 0, 0}},
    {"TM-T81 FBIII", 5, {2, 5, 0, 0}},   {"TM-T88 FB", 6, {2, 5, 0, 0}},
    {"TM-T88 FBII", 7, {2, 5, 0, 0}},    {"TM-T88 FBIII", 8, {2, 5, 0, 0}},
    {"TM-T800F", 9, {2, 5, 0, 0}},       {"TM-T900F", 10, {2, 5, 0, 0}},
};

TEST_F(DriverCase, EachModelGivesItsFamilyAndRecordBytes) {
  for (const ModelRow& m : kModelRows) {
    SCOPED_TRACE(m.name);
    // Forgets the family found for the previous row, so each row has to detect its own.
    fped::reset_process_state();
    ie().set("model", m.name);
    uint8_t record[fped::kRecordSize];
    // A non-zero filling shows bytes that the read failed to write.
    std::memset(record, 0xEE, sizeof record);
    ASSERT_EQ(fped::le_dados_impressora(record), 0);
    EXPECT_EQ(fped::st().family, m.family);
    EXPECT_EQ(record[0], 48);
    EXPECT_EQ(std::memcmp(record + 1, m.b, 4), 0);
    EXPECT_EQ(*FPEPSONDLL_aponta_colunas_ecf(), 48);
    const std::string block(reinterpret_cast<const char*>(record + 5), 110);
    // The name stands right-aligned in a field 20 wide: "TM-T800F" has 8 characters and so follows
    // 12 blanks. In the record this field covers offsets 65 to 84.
    EXPECT_EQ(block.substr(60, 20), std::string(20 - std::strlen(m.name), ' ') + m.name);
    EXPECT_TRUE(LogRecorder::has("modelo=[" + block.substr(60, 20) + "]."));
  }
}

TEST_F(DriverCase, TheColumnReadAndItsFailures) {
  struct Case {
    const char* answer;  // of EPSON_Obter_Caracteres_Linha
    int result;
    int columns;
  };
  // Readable positive widths are accepted and capped at 51. Zero, negative or unreadable text and
  // a failed call all return 39, yet still leave 50 columns in both the record and the cell, so
  // callers find a usable width.
  const Case cases[] = {
      {"out1=48", 0, 48},
      {"out1=51", 0, 51},
      {"out1=52", 0, 51},
      {"out1=64", 0, 51},
      {"out1=1", 0, 1},
      {"out1=0", 39, 50},
      {"out1=-3", 39, 50},
      {"out1=abc", 39, 50},
      {"out1=", 39, 50},
      {"ret=1;last=0101", 39, 50},
      {"out1=99999999999999", 0, 51},  // saturates, then the cap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    fped::reset_process_state();
    ie().queue("EPSON_Obter_Caracteres_Linha", c.answer);
    uint8_t record[fped::kRecordSize] = {};
    EXPECT_EQ(fped::le_dados_impressora(record), c.result);
    EXPECT_EQ(record[0], c.columns);
    EXPECT_EQ(*FPEPSONDLL_aponta_colunas_ecf(), c.columns);
    EXPECT_EQ(fped::st().family, 2);  // the model was found before
  }
}

TEST_F(DriverCase, AnUnknownModelOrAFailedReadGives39) {
  struct Case {
    const char* model;
    const char* answer;  // of EPSON_Obter_Dados_Impressora ("" the stand-in's)
  };
  // The first two rows show that the whole name must match: one is a known name cut short, the
  // other a known name with a letter added.
  const Case cases[] = {
      {"TM-H6000", ""},
      {"TM-T900FX", ""},
      {"TM-T900F", "ret=1;last=0101"},
      {"TM-T900F", "ret=1;last=0000;out1="},  // mapped to 0, but no model in it
      {"TM-T900F", "out1=short"},
      {"TM-T900F", "full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.answer);
    fped::reset_process_state();
    // Cleared by hand so that the 33 expected below is known to come from this row's failed
    // version.
    fped::registro_repete() = 0;
    *ECFIF_aponta_versao_firmware() = 0;
    ie().set("model", c.model);
    if (*c.answer) ie().queue("EPSON_Obter_Dados_Impressora", c.answer);
    EXPECT_EQ(ECFIF_versao(), 39);
    EXPECT_EQ(fped::registro_repete(), 33);
    EXPECT_EQ(fped::st().family, 0);
    EXPECT_EQ(*ECFIF_aponta_versao_firmware(), 0);
  }
  // The repeat runs the version again, which now finds the model.
  ie().clear_journal();
  ie().set("model", "TM-T88 FBII");
  // Works only because the last row left 33 in the register; a successful repeat sets it back to
  // 0.
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(calls("Obter_Dados_Impressora"), 1);
  EXPECT_EQ(fped::registro_repete(), 0);
  EXPECT_EQ(fped::st().family, 7);
}

TEST_F(DriverCase, TheCapabilityBlockAndTheFirmwareWord) {
  struct Case {
    const char* model;
    const char* firmware;
    // Built from the first and third pairs of the firmware text, the middle pair being dropped:
    // "01.03.05" gives 0x0105. For "9A.BC.DE", '9' and 'A' (0x39, 0x41) give 0x91, and 'D' and 'E'
    // (0x44, 0x45) give 0x45.
    int word;
    // Begins with the firmware word, high byte first. Between the models, byte 15 is 30 instead of
    // 20 for the TM-T800F and TM-T900F, and bytes 8, 18, 19 and 22 are non-zero only for the
    // TM-H6000.
    uint8_t block[24];
  };
  const Case cases[] = {
      {"TM-H6000 FB", "01.03.05", 0x0105, {0x01, 0x05, 91, 48, 5,  1, 45, 2,  3,  0, 1, 0,
                                           0,    4,    2,  20, 20, 1, 1,  40, 12, 6, 1, 0}},
      {"TM-T81 FBII", "02.10.01", 0x0201, {0x02, 0x01, 91, 48, 5,  1, 45, 2, 0,  0, 1, 0,
                                           0,    4,    2,  20, 20, 1, 0,  0, 12, 6, 0, 0}},
      {"TM-T800F", "01.07.00", 0x0100, {0x01, 0x00, 91, 48, 5,  1, 45, 2, 0,  0, 1, 0,
                                        0,    4,    2,  30, 20, 1, 0,  0, 12, 6, 0, 0}},
      {"TM-T900F",
       "9A.BC.DE",  // each character by its low four bits
       0x9145,
       {0x91, 0x45, 91, 48, 5, 1, 45, 2, 0, 0, 1, 0, 0, 4, 2, 30, 20, 1, 0, 0, 12, 6, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    fped::reset_process_state();
    *ECFIF_aponta_versao_firmware() = 0;
    ie().set("model", c.model);
    ie().set("firmware", c.firmware);
    // Fills more than the 24 bytes of the block, so byte 24 can prove that nothing was written
    // past its end.
    std::memset(ECFIF_aponta_retornado(), 0xEE, 30);
    ASSERT_EQ(ECFIF_versao(), 0);
    EXPECT_EQ(*ECFIF_aponta_versao_firmware(), c.word);
    EXPECT_EQ(*ECFIF_aponta_tam_retorno(), 24);
    EXPECT_EQ(std::memcmp(ECFIF_aponta_retornado(), c.block, 24), 0);
    EXPECT_EQ(ECFIF_aponta_retornado()[24], 0xEE);
  }
  // Known firmware: the second call asks nothing.
  ie().clear_journal();
  EXPECT_EQ(ECFIF_apenas_versao(), 0);
  EXPECT_TRUE(ie().journal().empty());
  EXPECT_TRUE(LogRecorder::has("ECFIF_apenas_versao()=0."));
}

TEST_F(DriverCase, TheDecimalsOfBothFamilies) {
  connect();
  // Set by hand because no model detection runs here; the family alone selects which way the
  // decimals are read.
  fped::st().family = 2;
  // Three digits of quantity followed by three of price, hence 3 and 2.
  ie().set("decimals", "003002");
  EXPECT_EQ(fped::le_casas_decimais(), 0);
  EXPECT_EQ(fped::st().quantity_decimals, 3);
  EXPECT_EQ(fped::st().price_decimals, 2);
  ie().queue("EPSON_Obter_Casas_Decimais", "ret=1;last=0101");
  EXPECT_EQ(fped::le_casas_decimais(), 1);
  EXPECT_EQ(fped::st().quantity_decimals, 3);  // a failed read leaves the cells
  ie().queue("EPSON_Obter_Casas_Decimais", "out1=0");
  EXPECT_EQ(fped::le_casas_decimais(), 0);
  EXPECT_EQ(fped::st().quantity_decimals, 0);
  EXPECT_EQ(fped::st().price_decimals, 0);  // a slice past the answer is empty

  ie().set("model", "TM-T900F");
  fped::st().family = 10;
  ie().set("price_decimals", "003");
  // Only the text before the bar counts, which gives 1.
  ie().set("quantity_decimals", "001|x");
  EXPECT_EQ(fped::le_casas_decimais(), 0);
  EXPECT_EQ(fped::st().price_decimals, 3);
  EXPECT_EQ(fped::st().quantity_decimals, 1);
  EXPECT_TRUE(LogRecorder::has("EPSON_SCU_Obter_Dados(15,12,003)=0."));
  ie().queue("EPSON_SCU_Obter_Dados", "ret=1;last=0A01");
  EXPECT_EQ(fped::le_casas_decimais(), 1);
  EXPECT_EQ(fped::st().price_decimals, 3);
  // An SCU call on a plain model is refused by the printer with 0202.
  ie().set("model", "TM-T88 FB");
  // The family is still 10, so the driver goes on using the SCU call although the printer is now a
  // plain model; 0202 maps to 15.
  EXPECT_EQ(fped::le_casas_decimais(), 15);
}

TEST(Tools, OneFieldOfAnAnswer) {
  struct Case {
    const char* answer;
    int max, index, skip, groups;
    const char* expected;
  };
  // "0" is the answer when the index reaches the number of groups or the answer is null; an empty
  // text is the answer when the fields run out earlier. The limit on length applies to "0" too, so
  // the last row gives an empty text. Index 1 with skip 1 lands on the third field.
  const Case cases[] = {
      {"a|bb|ccc|d", 9, 0, 0, 4, "a"},   {"a|bb|ccc|d", 9, 1, 0, 4, "bb"},
      {"a|bb|ccc|d", 9, 1, 1, 4, "ccc"}, {"a|bb|ccc|d", 9, 3, 0, 4, "d"},
      {"a|bb|ccc|d", 2, 2, 0, 4, "cc"},  {"a|bb|ccc|d", 9, 4, 0, 4, "0"},
      {"a|bb|ccc|d", 9, 5, 0, 2, "0"},   {"a|bb", 9, 3, 0, 9, ""},
      {"a|bb", 9, 1, 2, 9, ""},          {"", 9, 0, 0, 1, ""},
      {"||x", 9, 2, 0, 3, "x"},          {"abc", 0, 0, 0, 1, ""},
      {nullptr, 9, 0, 0, 1, "0"},        {"abc", 0, 1, 0, 1, ""},
  };
  edtest::LogRecorder::install(0x20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer ? c.answer : "(null)");
    char out[16];
    // Without a terminator from the function, the filling would follow the text and the comparison
    // would fail.
    std::memset(out, 0x55, sizeof out);
    fped::pega_dado_coletado(out, c.answer, c.max, c.index, c.skip, c.groups);
    EXPECT_STREQ(out, c.expected);
  }
  EXPECT_TRUE(LogRecorder::has("DadoColetado=01:[bb]."));
  fped::pega_dado_coletado(nullptr, "a", 5, 0, 0, 1);  // nothing
}

TEST(Tools, OneLineFoldedForThePrinter) {
  struct Case {
    const char* text;
    int n;
    const char* expected;
  };
  // Blanks are trimmed at both ends, a newline ends the line, and Latin-1 accents become plain
  // letters. The last row shows that trimming also follows the cut: four characters leave "ab  ",
  // which becomes "ab".
  const Case cases[] = {
      {"  ola mundo  ", 40, "ola mundo"},
      {"ola\nmundo", 40, "ola"},
      {"abcdef", 3, "abc"},
      {"a\xe7\xe3o", 40, "acao"},
      {"   ", 40, ""},
      {nullptr, 40, ""},
      {"ab   cd", 4, "ab"},
  };
  for (const Case& c : cases) {
    char out[64];
    std::memset(out, 0x55, sizeof out);
    fped::copia_linha_ajustada(out, c.text, c.n);
    EXPECT_STREQ(out, c.expected) << (c.text ? c.text : "(null)");
  }
}

}  // namespace
