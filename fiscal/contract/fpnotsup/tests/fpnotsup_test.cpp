// fpnotsup: every fallback answers "not supported"; the one with an output
// cell clears it when given and tolerates a null one. Also the contract
// header's records as the host and the persistent-memory library see them.
#include "vorn/fpnotsup.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vorn/testing/support.hpp"

namespace {

using vorn::testing::file_exists;
using vorn::testing::TempWorkDir;

class Fallbacks : public TempWorkDir {};

TEST_F(Fallbacks, AnswerNotSupported) {
  EXPECT_EQ(ECFIF_permite_imprimir_codbarras(), 15);
  EXPECT_EQ(ECFIF_imprime_codbarras(2, "789012345678", "legenda"), 15);
  EXPECT_EQ(ECFIF_imprime_codbarras(0, nullptr, nullptr), 15);
}

TEST_F(Fallbacks, TapeReadingClearsTheOutputCell) {
  int saida = 1234;
  EXPECT_EQ(ECFIF_mfd_em_arq_por_coo_com_refer("MFD.TXT", &saida, "000001000009", "ref"), 15);
  EXPECT_EQ(saida, 0);
  // Nothing is produced under the target name.
  EXPECT_FALSE(file_exists(path("MFD.TXT")));
}

TEST_F(Fallbacks, TapeReadingToleratesNullArguments) {
  EXPECT_EQ(ECFIF_mfd_em_arq_por_coo_com_refer(nullptr, nullptr, nullptr, nullptr), 15);
  EXPECT_EQ(ECFIF_mfd_em_arq_por_coo_com_refer("MFD.TXT", nullptr, "000001000009", nullptr), 15);
}

// The persistent-memory block record as its library states it: {data
// pointer, 16-bit size, 8-bit number, 8-bit flags} with this ABI's padding.
struct BlockRecord {
  void* data;
  uint16_t size;
  uint8_t number;
  uint8_t flags;
};

TEST(ContractRecords, NvmemIsThePersistentBlockRecord) {
  static_assert(sizeof(ECFIF_nvmem) == sizeof(BlockRecord));
  static_assert(offsetof(ECFIF_nvmem, dados) == offsetof(BlockRecord, data));
  static_assert(offsetof(ECFIF_nvmem, tamanho) == offsetof(BlockRecord, size));
  static_assert(offsetof(ECFIF_nvmem, id) == offsetof(BlockRecord, number));
  static_assert(offsetof(ECFIF_nvmem, flags) == offsetof(BlockRecord, flags));
  static_assert(sizeof(ECFIF_nvmem) == 16, "LP64");
  static_assert(alignof(ECFIF_cfg) == 1 && alignof(ECFIF_rz) == 1, "byte layouts are packed");

  // A driver's descriptor read through the library's view.
  uint8_t block[32] = {};
  ECFIF_nvmem d{block, 2559, 2, ECFIF_NVMEM_ALTERADO};
  BlockRecord r;
  std::memcpy(&r, &d, sizeof r);
  EXPECT_EQ(r.data, block);
  EXPECT_EQ(r.size, 2559);
  EXPECT_EQ(r.number, 2);
  EXPECT_EQ(r.flags, 1);
}

TEST(ContractRecords, LastZSlotsAreLittleEndianAtTheirOffsets) {
  ECFIF_rz rz;
  std::memset(&rz, 0, sizeof rz);
  rz.gt = 0x0102030405060708ULL;
  rz.iss_aliquota[19] = 0x1122;
  const auto* bytes = reinterpret_cast<const uint8_t*>(&rz);
  EXPECT_EQ(bytes[48], 0x08);
  EXPECT_EQ(bytes[55], 0x01);
  EXPECT_EQ(bytes[952], 0x22);
  EXPECT_EQ(bytes[953], 0x11);
  uint64_t slots[ECFIF_RZ_SLOTS];
  std::memcpy(slots, &rz, sizeof slots);
  EXPECT_EQ(slots[6], rz.gt);
  EXPECT_EQ(slots[119], 0x1122u);
}

TEST(ContractRecords, ResultCodeRanges) {
  EXPECT_EQ(ECFIF_R_ERRO_ECF_N(77), 1077);
  EXPECT_EQ(ECFIF_R_VINCULO_N(3), 20903);
  EXPECT_EQ(ECFIF_R_NAO_SUPORTADO, 15);
  EXPECT_EQ(ECFIF_ESTADO_SUMIU, 52);
}

}  // namespace
