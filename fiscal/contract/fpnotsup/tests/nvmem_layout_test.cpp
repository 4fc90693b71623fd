// The host hands a driver's ECFIF_nvmem straight to the persistent-memory
// library, so both records must be one layout.
#include <gtest/gtest.h>

#include <cstddef>

#include "vorn/ecfif.h"
#include "vorn/persistmem.h"

static_assert(sizeof(ECFIF_nvmem) == sizeof(PERSISTMEM_BLOCO));
static_assert(sizeof(ECFIF_nvmem) == PERSISTMEM_TAM_BLOCO);
static_assert(offsetof(ECFIF_nvmem, dados) == offsetof(PERSISTMEM_BLOCO, dados));
static_assert(offsetof(ECFIF_nvmem, tamanho) == offsetof(PERSISTMEM_BLOCO, tamanho));
static_assert(offsetof(ECFIF_nvmem, id) == offsetof(PERSISTMEM_BLOCO, id));
static_assert(offsetof(ECFIF_nvmem, flags) == offsetof(PERSISTMEM_BLOCO, flags));

TEST(NvmemLayout, DescriptorReadsAsPersistentBlock) {
  unsigned char data[4] = {1, 2, 3, 4};
  ECFIF_nvmem d{data, sizeof data, 2, ECFIF_NVMEM_ALTERADO};
  const auto* b = reinterpret_cast<const PERSISTMEM_BLOCO*>(&d);
  EXPECT_EQ(b->dados, data);
  EXPECT_EQ(b->tamanho, 4);
  EXPECT_EQ(b->id, 2);
  EXPECT_EQ(b->flags, ECFIF_NVMEM_ALTERADO);
}
