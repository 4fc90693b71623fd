// The checks on the printer's status words: the paper check, the sensors by
// mask, the general check, the fiscal-memory room and the CF-e search key.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fixture.hpp"

using edtest::DriverCase;
using edtest::LogRecorder;

namespace {

std::vector<std::pair<int, std::string>> g_checks_warnings;

// The hook goes in after the base set-up and comes out before the base tear-down, so closing the
// protocol there no longer reaches this recorder.
class ChecksCase : public DriverCase {
 protected:
  void SetUp() override {
    DriverCase::SetUp();
    g_checks_warnings.clear();
    *ECFIF_aponta_pfunc_aviso() = [](int reason, const char* text) {
      // A null text is kept as "", because building a std::string from a null pointer is
      // undefined.
      g_checks_warnings.emplace_back(reason, text ? text : "");
      return 0;
    };
  }
  void TearDown() override {
    *ECFIF_aponta_pfunc_aviso() = nullptr;
    DriverCase::TearDown();
  }
  // Status words with the given characters set to '1'.
  void status(std::initializer_list<int> printer, std::initializer_list<int> fiscal) {
    // Both words have 16 characters and the positions are not checked, so the lists must stay
    // within 0 to 15. {14, 15} gives 0000000000000011.
    std::string p(16, '0'), f(16, '0');
    for (const int k : printer) p[static_cast<std::size_t>(k)] = '1';
    for (const int k : fiscal) f[static_cast<std::size_t>(k)] = '1';
    ie().set("printer_status", p);
    ie().set("fiscal_status", f);
  }
};

TEST_F(ChecksCase, ThePaperCheckByMode) {
  struct Case {
    std::initializer_list<int> printer;
    int mode;
    int result;
    int warning;  // -1 none
  };
  // Mode 0 warns on every row, with 3 when character 15 is set and 0 otherwise, and fails with 11
  // for character 14 alone. Mode 1 never warns and gives 11 for either character. With {14, 15}
  // mode 0 does both: result 11 and warning 3.
  const Case cases[] = {
      {{}, 0, 0, 0},  {{15}, 0, 0, 3},   {{14}, 0, 11, 0},  {{14, 15}, 0, 11, 3},
      {{}, 1, 0, -1}, {{15}, 1, 11, -1}, {{14}, 1, 11, -1}, {{0, 1, 2}, 1, 0, -1},
  };
  connect();
  for (const Case& c : cases) {
    g_checks_warnings.clear();
    status(c.printer, {});
    EXPECT_EQ(fped::verifica_papel(c.mode), c.result);
    if (c.warning < 0) {
      EXPECT_TRUE(g_checks_warnings.empty());
    } else {
      // A fatal assertion, because the next line indexes the first warning.
      ASSERT_EQ(g_checks_warnings.size(), 1u);
      EXPECT_EQ(g_checks_warnings[0].first, c.warning);
      if (c.warning == 3) {
        EXPECT_EQ(g_checks_warnings[0].second, "Pouco papel");
      }
    }
  }
  // The queued 1 comes out as 34, so this check translates the code, unlike the sensors' read,
  // which hands back 9 as it came.
  ie().queue("EPSON_Obter_Estado_ImpressoraEX", "ret=1");
  ie().queue("EPSON_Obter_Estado_ImpressoraEX", "ret=1");
  EXPECT_EQ(fped::verifica_papel(0), 34);  // a failed read is returned
}

TEST_F(ChecksCase, TheSensorsByMask) {
  struct Case {
    int mask;
    std::initializer_list<int> printer;
    std::initializer_list<int> fiscal;
    bool closed_drawer;
    uint8_t bytes[5];
  };
  // The bytes do not follow the order of the mask's bits: 0x01 fills byte 3, 0x02 byte 0, 0x04
  // byte 1, 0x08 byte 4 and 0x10 byte 2. Bytes 0 and 2 are inverted, being 1 when their characters
  // are missing; {9, 10} without 11 still gives 1 in byte 2. The closed-drawer setting forces byte
  // 0 to 1 even with character 3 set. A bit left out of the mask leaves its byte 0.
  const Case cases[] = {
      {31, {3, 9, 10, 11}, {}, false, {0, 0, 0, 0, 0}},
      {31, {}, {}, false, {1, 0, 1, 0, 0}},
      {31, {3, 9, 10, 11}, {}, true, {1, 0, 0, 0, 0}},
      {31, {3, 9, 10, 11, 14}, {3}, false, {0, 1, 0, 1, 0}},
      {31, {2, 3, 9, 10, 11, 15}, {}, false, {0, 0, 0, 0, 1}},
      {0x01, {}, {3}, false, {0, 0, 0, 1, 0}},
      {0x02, {}, {3}, false, {1, 0, 0, 0, 0}},
      {0x04, {14}, {3}, false, {0, 1, 0, 0, 0}},
      {0x08, {2}, {3}, false, {0, 0, 0, 0, 1}},
      {0x10, {9, 10}, {3}, false, {0, 0, 1, 0, 0}},
      {0x00, {}, {3}, false, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    fped::settings().gaveta_fechada = c.closed_drawer;
    status(c.printer, c.fiscal);
    // The 0xEE filling keeps an earlier row's bytes from passing as this one's, and byte 5 still
    // holding it shows that the answer stops after five.
    std::memset(ECFIF_aponta_retornado(), 0xEE, 8);
    EXPECT_EQ(c.mask == 31 ? ECFIF_le_sensores() : ECFIF_le_selec_sensores(c.mask), 0);
    EXPECT_EQ(*ECFIF_aponta_tam_retorno(), 5);
    EXPECT_EQ(std::memcmp(ECFIF_aponta_retornado(), c.bytes, 5), 0);
    EXPECT_EQ(ECFIF_aponta_retornado()[5], 0xEE);
  }
  // This line comes from the first row, the one full read whose five bytes are all 0.
  EXPECT_TRUE(LogRecorder::has("le_sensores():00 00 00 00 00"));
  EXPECT_EQ(ECFIF_sensores_ok(), 0);
}

TEST_F(ChecksCase, TheSensorsTryThreeTimes) {
  // Connecting first empties the journal, so the 6 counted at the end are sensor reads alone: 7, 8
  // and a good answer, then 9 three times.
  connect();
  ie().queue("EPSON_Obter_Estado_ImpressoraEX", "ret=7");
  ie().queue("EPSON_Obter_Estado_ImpressoraEX", "ret=8");
  EXPECT_EQ(ECFIF_le_selec_sensores(0x02), 0);
  EXPECT_TRUE(LogRecorder::has("executa_retentando[1/3]=7."));
  EXPECT_TRUE(LogRecorder::has("executa_retentando[2/3]=8."));
  for (int k = 0; k < 3; ++k) ie().queue("EPSON_Obter_Estado_ImpressoraEX", "ret=9");
  EXPECT_EQ(ECFIF_le_selec_sensores(0x02), 9);  // unmapped
  EXPECT_EQ(calls("Obter_Estado_ImpressoraEX"), 6);
}

TEST_F(ChecksCase, TheGeneralCheckInItsOrder) {
  struct Case {
    const char* model;
    std::initializer_list<int> printer;
    int papel;
    const char* day;  // z_due or scu_day
    int result;
  };
  // The rows fix the order of the tests. Paper comes before the day, as {14} with day 2 gives 11,
  // and character 2 comes before characters 0 and 1 and the day, as {2, 0} with day 1 gives 71.
  // Character 15 counts only with papel at 1. Day 1 gives 16 on the TM-T88 FB but 0 on the
  // TM-T900F, which needs a 2.
  const Case cases[] = {
      {"TM-T88 FB", {}, 0, "0", 0},      {"TM-T88 FB", {15}, 0, "0", 0},
      {"TM-T88 FB", {15}, 1, "0", 11},   {"TM-T88 FB", {14}, 0, "0", 11},
      {"TM-T88 FB", {2}, 0, "0", 71},    {"TM-T88 FB", {0}, 0, "0", 12},
      {"TM-T88 FB", {1}, 0, "0", 12},    {"TM-T88 FB", {}, 0, "1", 16},
      {"TM-T88 FB", {2, 0}, 0, "1", 71}, {"TM-T900F", {}, 0, "2", 16},
      {"TM-T900F", {}, 0, "1", 0},       {"TM-T900F", {14}, 0, "2", 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.day);
    detect(c.model);
    status(c.printer, {});
    fped::settings().papel = c.papel;
    // Both keys take the row's value, so the table need not say which one the model reads.
    ie().set("z_due", c.day);
    ie().set("scu_day", c.day);
    EXPECT_EQ(ECFIF_verifica(), c.result);
  }
  ie().queue("EPSON_Obter_Dados_Jornada", "ret=1;last=0101");
  detect("TM-T88 FB");
  // All-zero words let the check get past paper and status to the day's read, whose failure then
  // decides the result.
  status({}, {});
  ie().queue("EPSON_Obter_Dados_Jornada", "ret=1;last=0101");
  EXPECT_EQ(ECFIF_verifica(), 1);  // the last read's result
}

TEST_F(ChecksCase, TheFiscalMemoryRoom) {
  struct Case {
    const char* first;
    const char* second;
    const char* answer;
    int result;
  };
  // The result is 5 when the first number is not above the second: 10 against 10 and 9 against 10
  // fail, 11 against 10 passes. A failed read counts as room left.
  const Case cases[] = {
      {"000002000", "000000000", "", 0},
      {"000000010", "000000010", "", 5},
      {"000000009", "000000010", "", 5},
      {"000000011", "000000010", "", 0},
      {"", "", "ret=1;last=0101", 0},
      {"", "", "out1=000000000", 5},  // the second number past the answer reads 0
      {"", "", "out1=000000001", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    ie().set("mf_first", c.first);
    ie().set("mf_second", c.second);
    if (*c.answer) ie().queue("EPSON_Obter_Estado_Memoria_Fiscal", c.answer);
    EXPECT_EQ(ECFIF_mf_dia_livre(), c.result);
  }
  // The failed read also returned 0, so this log line is what tells it from a real answer with
  // room left.
  EXPECT_TRUE(LogRecorder::has("mf_dia_livre()=1, tratado como OK."));
  EXPECT_EQ(ECFIF_mf_estat(), 0);
}

TEST_F(ChecksCase, TheSearchKey) {
  // Room for 45 characters and the NUL.
  char key[46];
  detect("TM-T88 FB");
  EXPECT_EQ(ECFIF_le_chave_de_busca_cfe_por_coo("123", key), 15);
  detect("TM-T800F");
  // A null buffer is refused with 2 on a model that does have the search; the other model answered
  // 15 even with a good buffer.
  EXPECT_EQ(ECFIF_le_chave_de_busca_cfe_por_coo("123", nullptr), 2);
  std::memset(key, 0x55, sizeof key);
  ASSERT_EQ(ECFIF_le_chave_de_busca_cfe_por_coo("123", key), 0);
  EXPECT_EQ(std::string(key), std::string("CFe35161200000000000000590000000000000012345678", 45));
  EXPECT_NE(ie().calls("EPSON_ESC_ECF_Obter_Chave_Busca_CFE").at(0).find("(\"123\", out)"),
            std::string::npos);
  ie().queue("EPSON_ESC_ECF_Obter_Chave_Busca_CFE", "ret=3;last=0304");
  EXPECT_EQ(ECFIF_le_chave_de_busca_cfe_por_coo("124", key), 3);  // not mapped
  // The failure empties the buffer, so the key found for "123" cannot be taken for that of "124".
  EXPECT_STREQ(key, "");
  // An answer that fills its field must still leave the NUL in the last of the 46 bytes.
  ie().queue("EPSON_ESC_ECF_Obter_Chave_Busca_CFE", "full");
  ASSERT_EQ(ECFIF_le_chave_de_busca_cfe_por_coo("125", key), 0);
  EXPECT_EQ(std::strlen(key), 45u);
}

}  // namespace
