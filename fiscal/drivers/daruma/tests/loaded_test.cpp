// fpdaruma as the host loads it: by its Windows name, with its version
// texts, the twin entry and a command through the loaded entries.
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorn/ecfif.h"
#include "vorn/plat/dl.hpp"
#include "vorn/sim/daruma.hpp"
#include "vorn/testing/support.hpp"

namespace {

namespace dl = vorn::plat::dl;

class Loaded : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    for (const char* lib :
         {"liblogcore.so", "libfplog.so", "libserialport.so", "libmemcap.so", "liblatin1.so"}) {
      std::string error;
      deps_.push_back(dl::open(lib, &error));
      ASSERT_NE(deps_.back(), nullptr) << error;
    }
  }
  std::vector<dl::Handle> deps_;
};

TEST_F(Loaded, LoadsByItsWindowsNameAndRunsACommand) {
  std::string error;
  dl::Handle h = dl::open("FPDARUMA.DLL", &error);
  ASSERT_NE(h, nullptr) << error;
  auto version = reinterpret_cast<const char* (*)()>(dl::symbol(h, "ECFIF_versao_da_biblioteca"));
  auto text = static_cast<const char*>(dl::symbol(h, "_ECFIF_texto_id_versao"));
  ASSERT_TRUE(version && text);
  EXPECT_STREQ(version(), "FPDARUMA ?");
  EXPECT_STREQ(text, "FPDARUMA ?");
  EXPECT_EQ(dl::symbol(h, "FPDARUMA_exec_argum_"), dl::symbol(h, "FPDARUMA_exec_argum"));
  auto adjust = reinterpret_cast<int (*)(int)>(dl::symbol(h, "ECFIF_ajusta_carac"));
  ASSERT_TRUE(adjust);
  EXPECT_EQ(adjust(0xE7), 'c');
  auto supported = reinterpret_cast<int (*)()>(dl::symbol(h, "ECFIF_envelope_suportado"));
  ASSERT_TRUE(supported);
  EXPECT_EQ(supported(), 1);

  vorn::sim::daruma::Printer printer;
  // The printer's DSR gates every byte: a pty has no modem lines, the
  // simulated port has.
  ASSERT_TRUE(printer.open_sim_port("sim:darumaloaded"));
  printer.start();
  setenv("VORNPLAT_COM5", "sim:darumaloaded", 1);
  *ECFIF_aponta_porta_serial() = 5;
  auto exec =
      reinterpret_cast<int (*)(int, int, const char*)>(dl::symbol(h, "FPDARUMA_exec_argum"));
  ASSERT_TRUE(exec);
  EXPECT_EQ(exec('R', 200, "056"), 0);
  auto used = reinterpret_cast<int* (*)()>(dl::symbol(h, "ECFIF_aponta_tam_resposta_ecf"));
  EXPECT_EQ(*used(), 8);
  reinterpret_cast<int (*)()>(dl::symbol(h, "ECFIF_fim_protocolo"))();
  reinterpret_cast<void (*)()>(dl::symbol(deps_[2], "SERIALPORT_encerra_serial"))();
  printer.stop();
  unsetenv("VORNPLAT_COM5");
  EXPECT_EQ(dl::close(h), 0);
}

}  // namespace
