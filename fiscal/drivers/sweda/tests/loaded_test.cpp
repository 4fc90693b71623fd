// fpsweda as the host loads it: by its Windows name, its persistent block
// saved with PERSISTMEM, the driver unloaded and loaded again, the block
// restored.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vorn/ecfif.h"
#include "vorn/persistmem.h"
#include "vorn/plat/dl.hpp"
#include "vorn/testing/support.hpp"

namespace {

namespace dl = vorn::plat::dl;

class SwedaLoaded : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    // The base set-up comes first, as the test later looks for the saved block's file in the
    // folder it prepares.
    TempWorkDir::SetUp();
    // The driver's own libraries outlive it, as in the host.
    for (const char* lib :
         {"liblogcore.so", "libfplog.so", "libserialport.so", "libmemcap.so", "liblatin1.so"}) {
      std::string error;
      deps_.push_back(dl::open(lib, &error));
      ASSERT_NE(deps_.back(), nullptr) << error;
    }
  }
  std::vector<dl::Handle> deps_;
};

// The cast is unchecked: F has to match the exported function's signature, and a wrong one would
// compile and fail only when called.
template <typename F>
F entry(dl::Handle h, const char* name) {
  return reinterpret_cast<F>(dl::symbol(h, name));
}

TEST_F(SwedaLoaded, BlockSurvivesAReload) {
  using Nvmem = ECFIF_nvmem* (*)();
  using Consumer = int (*)(int, const char*);
  std::string error;
  {
    dl::Handle h = dl::open("FPSWEDA.DLL", &error);
    ASSERT_NE(h, nullptr) << error;
    ECFIF_nvmem* block = entry<Nvmem>(h, "ECFIF_aponta_nvmem")();
    ASSERT_NE(block, nullptr);
    // The id also shows in the name of the saved file: block 2 is found below as MEM002.NVW.
    EXPECT_EQ(block->tamanho, 971);
    EXPECT_EQ(block->id, 2);
    EXPECT_EQ(block->flags & ECFIF_NVMEM_ALTERADO, 0);
    ASSERT_EQ(entry<Consumer>(h, "ECFIF_identifica_consumidor")(1, "123.456.789-00"), 0);
    ASSERT_EQ(entry<Consumer>(h, "ECFIF_identifica_consumidor")(3, "RUA DAS FLORES, 10"), 0);
    // Storing consumer data must raise the altered flag, which was clear after the load, before
    // the save that depends on it is called.
    EXPECT_EQ(block->flags & ECFIF_NVMEM_ALTERADO, ECFIF_NVMEM_ALTERADO);
    ASSERT_EQ(PERSISTMEM_salva_se_alterado(reinterpret_cast<PERSISTMEM_BLOCO*>(block)), 0);
    EXPECT_EQ(dl::close(h), 0);
  }
  ASSERT_TRUE(vorn::testing::file_exists(path("MEM002.NVW")));
  dl::Handle h = dl::open("FPSWEDA.DLL", &error);
  ASSERT_NE(h, nullptr) << error;
  // The block belongs to the loaded driver, so the pointer from the first load is not used after
  // the close; it is asked for again here.
  ECFIF_nvmem* block = entry<Nvmem>(h, "ECFIF_aponta_nvmem")();
  const auto* bytes = static_cast<const char*>(block->dados);
  EXPECT_EQ(bytes[547], 0) << "the block starts empty after the load";
  ASSERT_EQ(PERSISTMEM_le(reinterpret_cast<PERSISTMEM_BLOCO*>(block)), 0);
  // Consumer field 1 is kept at offset 547 and field 3 at 599. Offset 568, between them, was never
  // filled and must come back as 0.
  EXPECT_STREQ(bytes + 547, "123.456.789-00");
  EXPECT_STREQ(bytes + 599, "RUA DAS FLORES, 10");
  EXPECT_EQ(bytes[568], 0);
  EXPECT_EQ(dl::close(h), 0);
}

}  // namespace
