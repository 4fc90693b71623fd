// fpepson as the host loads it: by its Windows name, with the load-time
// speed, its version texts and an exchange through the loaded entries.
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorn/ecfif.h"
#include "vorn/plat/dl.hpp"
#include "vorn/sim/epson.hpp"
#include "vorn/testing/support.hpp"

namespace {

namespace dl = vorn::plat::dl;
namespace sim = vorn::sim::epson;

class Loaded : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    // The driver's own libraries stay loaded, as in the host where they
    // outlive every driver.
    for (const char* lib :
         {"liblogcore.so", "libfplog.so", "libserialport.so", "libmemcap.so", "liblatin1.so"}) {
      std::string error;
      deps_.push_back(dl::open(lib, &error));
      ASSERT_NE(deps_.back(), nullptr) << error;
    }
  }
  // The dependencies stay loaded to the end, as in the host.
  std::vector<dl::Handle> deps_;
};

TEST_F(Loaded, LoadsByItsWindowsNameAndSetsTheSpeed) {
  *ECFIF_aponta_veloc_serial() = 5;
  std::string error;
  dl::Handle h = dl::open("FPEPSON.DLL", &error);
  ASSERT_NE(h, nullptr) << error;
  EXPECT_EQ(*ECFIF_aponta_veloc_serial(), SERIALPORT_VELOC_19200);
  auto version = reinterpret_cast<const char* (*)()>(dl::symbol(h, "ECFIF_versao_da_biblioteca"));
  auto text = static_cast<const char*>(dl::symbol(h, "_ECFIF_texto_id_versao"));
  ASSERT_TRUE(version && text);
  EXPECT_STREQ(version(), "ECFIF 1.15.2");
  EXPECT_STREQ(text, "ECFIF 1.15.2");
  EXPECT_EQ(dl::symbol(h, "FPEPSON_exec_argum_"), dl::symbol(h, "FPEPSON_exec_argum"));
  auto adjust = reinterpret_cast<int (*)(int)>(dl::symbol(h, "ECFIF_ajusta_carac"));
  ASSERT_TRUE(adjust);
  EXPECT_EQ(adjust(0xE7), 'c');

  // A status query through the loaded entries.
  sim::Printer printer;
  ASSERT_TRUE(printer.open_pty(path("COM5")));
  printer.start();
  setenv("VORNPLAT_COM5", path("COM5").c_str(), 1);
  *ECFIF_aponta_porta_serial() = 5;
  auto exec_argum = reinterpret_cast<int (*)(int, int)>(dl::symbol(h, "FPEPSON_exec_argum"));
  ASSERT_TRUE(exec_argum);
  EXPECT_EQ(exec_argum(0x0001, 0), 0);
  auto used = reinterpret_cast<int* (*)()>(dl::symbol(h, "ECFIF_aponta_tam_resposta_ecf"));
  EXPECT_EQ(*used(), 6);
  reinterpret_cast<int (*)()>(dl::symbol(h, "ECFIF_libera_memoria"))();
  // The serial library closes the port and its threads before the simulator goes.
  reinterpret_cast<void (*)()>(dl::symbol(deps_[2], "SERIALPORT_encerra_serial"))();
  printer.stop();
  unsetenv("VORNPLAT_COM5");
  EXPECT_EQ(dl::close(h), 0);
}

}  // namespace
