// fpbematech as the host loads it: the export list, its own entries called
// from inside even when fpnotsup came first with RTLD_GLOBAL, and a sale
// that goes on after the driver is unloaded and loaded again with its
// persistent block restored.
#include <dlfcn.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "vorn/ecfif.h"
#include "vorn/persistmem.h"
#include "vorn/plat/dl.hpp"
#include "vorn/sim/bematech.hpp"
#include "vorn/testing/support.hpp"

namespace {

namespace dl = vorn::plat::dl;
namespace sim = vorn::sim::bematech;

// The driver's entries this test calls, looked up in the loaded library.
struct Driver {
  dl::Handle h = nullptr;
  std::string error;
  explicit Driver(dl::Handle handle = nullptr)
      : h(handle ? handle : dl::open("libfpbematech.so", &error)) {}
  template <typename F>
  F fn(const char* name) const {
    return reinterpret_cast<F>(dl::symbol(h, name));
  }
  int call(const char* name) const { return fn<int (*)()>(name)(); }
  // What the host does before unloading: the protocol ends, the driver's
  // memory goes.
  int unload() {
    call("ECFIF_fim_protocolo");
    call("ECFIF_libera_memoria");
    const int r = dl::close(h);
    h = nullptr;
    return r;
  }
};

class Loaded : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    // The driver's own libraries stay loaded, as in the host where they
    // outlive every driver (logcore keeps the states it never frees).
    for (const char* lib : {"liblogcore.so", "libfplog.so", "libserialport.so", "libmemcap.so",
                            "liblatin1.so", "liboptfile.so", "libclocklib.so"}) {
      std::string error;
      deps_.push_back(dl::open(lib, &error));
      ASSERT_NE(deps_.back(), nullptr) << error;
    }
    ASSERT_TRUE(printer.open_pty(path("COM5")));
    printer.start();
    setenv("VORNPLAT_COM5", path("COM5").c_str(), 1);
    *ECFIF_aponta_porta_serial() = 5;
  }
  void TearDown() override {
    printer.stop();
    unsetenv("VORNPLAT_COM5");
    TempWorkDir::TearDown();
  }
  sim::Printer printer{12};
  std::vector<dl::Handle> deps_;
};

TEST_F(Loaded, EveryListedEntryIsExported) {
  Driver d;
  ASSERT_NE(d.h, nullptr) << d.error;
  std::ifstream list(VORN_FPBEMATECH_EXPORTS);
  ASSERT_TRUE(list) << VORN_FPBEMATECH_EXPORTS;
  std::string name;
  int n = 0;
  while (std::getline(list, name)) {
    if (name.empty() || name[0] == '#') continue;
    EXPECT_NE(dl::symbol(d.h, name.c_str()), nullptr) << name;
    ++n;
  }
  EXPECT_GT(n, 100);
  EXPECT_EQ(dl::close(d.h), 0);
}

TEST_F(Loaded, OwnBarCodeEntriesDespiteAnEarlierGlobalLibrary) {
  // fpnotsup exports the same contract names and comes first, globally.
  // Beside fpcommon in the library folder; RTLD_GLOBAL is what the platform
  // loader never uses, so this one load goes to the loader directly.
  Dl_info info{};
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(&ECFIF_aponta_porta_serial), &info), 0);
  std::string folder = info.dli_fname;
  folder.resize(folder.rfind('/') + 1);
  void* notsup = ::dlopen((folder + "libfpnotsup.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(notsup, nullptr) << ::dlerror();
  {
    using Codbar = int (*)(int, const char*, const char*);
    auto other = reinterpret_cast<int (*)()>(::dlsym(notsup, "ECFIF_permite_imprimir_codbarras"));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other(), 15);
    for (int model : {1, 12}) {
      printer.set_model(model);
      printer.clear_journal();
      Driver d;
      ASSERT_NE(d.h, nullptr) << d.error;
      *ECFIF_aponta_versao_firmware() = 0;
      ASSERT_EQ(d.call("ECFIF_versao"), 0) << model;
      std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
      const int r = d.fn<Codbar>("ECFIF_imprime_codbarras")(1, "1234567", nullptr);
      int sent = 0;
      for (const auto& f : printer.frames()) sent += f.command == 67;
      if (model == 1) {
        EXPECT_EQ(r, 15);
        EXPECT_EQ(sent, 0);
      } else {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(sent, 6);
      }
      EXPECT_EQ(d.unload(), 0);
    }
  }
  ::dlclose(notsup);
}

TEST_F(Loaded, SaleGoesOnAfterReload) {
  printer.set_fiscal(true);
  using Nvmem = ECFIF_nvmem* (*)();
  {
    Driver d;
    ASSERT_NE(d.h, nullptr) << d.error;
    *ECFIF_aponta_versao_firmware() = 0;
    ASSERT_EQ(d.call("ECFIF_versao"), 0);
    ASSERT_EQ(d.call("ECFIF_inicio_venda"), 0);
    using Item = int (*)(const char*, const char*, const char*, const char*, const char*);
    ASSERT_EQ(d.fn<Item>("ECFBMTC_registra_item")("1", "ARROZ", "T1", "1000", "500"), 0);
    ASSERT_EQ(d.fn<int (*)(const char*)>("ECFIF_imprime_total")(nullptr), 0);
    using Pay = int (*)(int, const char*, const char*, const char*);
    ASSERT_EQ(d.fn<Pay>("ECFBMTC_pagamento")(3, "500", nullptr, nullptr), 0);
    ECFIF_nvmem* block = d.fn<Nvmem>("ECFIF_aponta_nvmem")();
    ASSERT_EQ(PERSISTMEM_salva_se_alterado(reinterpret_cast<PERSISTMEM_BLOCO*>(block)), 0);
    ASSERT_EQ(d.unload(), 0);
  }
  ASSERT_TRUE(vorn::testing::file_exists(path("MEM002.NVW")));
  Driver d;
  ASSERT_NE(d.h, nullptr) << d.error;
  ECFIF_nvmem* block = d.fn<Nvmem>("ECFIF_aponta_nvmem")();
  const auto* bytes = static_cast<const unsigned char*>(block->dados);
  EXPECT_EQ(bytes[600], 0) << "the block starts empty after the load";
  ASSERT_EQ(PERSISTMEM_le(reinterpret_cast<PERSISTMEM_BLOCO*>(block)), 0);
  EXPECT_EQ(bytes[600], 1);
  *ECFIF_aponta_versao_firmware() = 0;
  ASSERT_EQ(d.call("ECFIF_versao"), 0);
  EXPECT_EQ(d.call("ECFIF_fim_venda"), 0);
  EXPECT_EQ(printer.document(), "none");
  EXPECT_EQ(d.call("ECFIF_cnf_vinculado"), 0);
  EXPECT_EQ(printer.document(), "linked");
  bool shown = false;
  for (const auto& l : printer.paper())
    shown = shown || l == "COMPROVANTE VINCULADO COO 101 Cartao Credito 00000000000500";
  EXPECT_TRUE(shown);
  EXPECT_EQ(d.call("ECFIF_fim_cnf_vinc"), 0);
  EXPECT_EQ(d.unload(), 0);
}

}  // namespace
