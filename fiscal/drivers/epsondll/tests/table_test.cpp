// The driver's slot table against the stand-in's own: the same names in the
// same order, the same argument kinds, every buffer at least the stand-in's
// width plus one; and answers written to their whole width, read within
// the driver's buffers.
#include <cstring>
#include <set>
#include <string>

#include "fixture.hpp"
#include "vorn/sim/interfaceepson_table.hpp"

using edtest::DriverCase;

namespace {

TEST(SlotTable, EqualsTheStandInsTable) {
  const auto& standin = interfaceepson::table();
  ASSERT_EQ(standin.count, static_cast<std::size_t>(fped::kSlotCount));
  std::set<int> slots;
  for (int k = 0; k < fped::kSlotCount; ++k) {
    const fped::SlotRow& row = fped::kSlots[k];
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(slots.insert(row.slot).second);
    EXPECT_LT(row.slot, fped::kRegistrySlots);
    EXPECT_EQ(fped::slot_row(row.slot), &row);
    const auto* entry = vorn::sim::vendorkit::find(standin, row.name);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->args, row.args);
    std::size_t out = 0;
    for (const char* a = row.args; *a; ++a) {
      if (*a != 'o' && *a != 'O') continue;
      if (*a == 'o') {
        EXPECT_GE(row.buffers[out], entry->widths[out] + 1) << out;
      } else {
        EXPECT_EQ(row.buffers[out], 4);
      }
      ++out;
    }
    // SCU names alone take decimal texts for every number.
    if (std::strncmp(row.name, "EPSON_SCU_", 10) == 0) {
      EXPECT_EQ(std::strchr(row.args, 'i'), nullptr);
    }
  }
  // The free slots: 24 holds the withdrawal-and-float function.
  EXPECT_STREQ(fped::slot_row(24)->name, "EPSON_SCU_NaoFiscal_Sangria_Fundo_TrocoEX");
  for (const int free : {26, 27, 38, 52, 53, 54, 63, 66, 115})
    EXPECT_EQ(fped::slot_row(free), nullptr) << free;
  EXPECT_EQ(fped::slot_row(-1), nullptr);
  EXPECT_EQ(fped::slot_row(120), nullptr);
}

TEST_F(DriverCase, AnswersWrittenToTheirWholeWidthStayInTheBuffers) {
  ie().set("model", "TM-T900F");
  connect();
  ie().queue("EPSON_Obter_Estado_ImpressoraEX", "full");
  ie().queue("EPSON_Impressora_Abrir_Gaveta", "ret=1");
  EXPECT_EQ(fped::chama_mapeado(fped::slot::Impressora_Abrir_Gaveta), 1177);  // "####"
  ie().queue("EPSON_Obter_Dados_Impressora", "full");
  uint8_t record[fped::kRecordSize] = {};
  EXPECT_EQ(fped::le_dados_impressora(record), 39);
  EXPECT_EQ(record[fped::kRecordSize - 1], 0);
  ie().queue("EPSON_Obter_Caracteres_Linha", "full;out1=40");
  EXPECT_EQ(fped::le_dados_impressora(record), 0);
  EXPECT_EQ(*FPEPSONDLL_aponta_colunas_ecf(), 40);
  ie().queue("EPSON_SCU_Obter_Dados", "full;out1=004");
  ie().queue("EPSON_SCU_Obter_Dados", "full;out1=002");
  EXPECT_EQ(fped::le_casas_decimais(), 0);
  EXPECT_EQ(fped::st().price_decimals, 4);
  EXPECT_EQ(fped::st().quantity_decimals, 2);
}

}  // namespace
