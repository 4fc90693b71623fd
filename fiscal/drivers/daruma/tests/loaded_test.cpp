// fpdaruma as the host loads it: by its Windows name, with its version
// texts, the twin entry and a command through the loaded entries.
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorn/ecfif.h"
#include "vorn/persistmem.h"
#include "vorn/plat/dl.hpp"
#include "vorn/sim/daruma.hpp"
#include "vorn/testing/support.hpp"

namespace {

namespace dl = vorn::plat::dl;

// Tests here reach the driver through symbols looked up at run time, not through the fixture the
// other driver tests use. The set-up opens the support libraries first, then each test opens the
// driver by name, points COM5 at a simulated printer, and runs commands through casted entries. A
// library that does not open fails a fatal assertion in the set-up, so the test body is skipped.
class Loaded : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    // The order matters: the tests take the serial library as deps_[2], so a name inserted before
    // it would shift that index.
    for (const char* lib :
         {"liblogcore.so", "libfplog.so", "libserialport.so", "libmemcap.so", "liblatin1.so",
          "liboptfile.so", "libmoneyval2.so", "libpersistmem.so"}) {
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
  // Compares addresses, so a separate wrapper under the second name would fail even if it behaved
  // the same.
  EXPECT_EQ(dl::symbol(h, "FPDARUMA_exec_argum_"), dl::symbol(h, "FPDARUMA_exec_argum"));
  auto adjust = reinterpret_cast<int (*)(int)>(dl::symbol(h, "ECFIF_ajusta_carac"));
  ASSERT_TRUE(adjust);
  // 0xE7 is c with a cedilla in Latin-1; only the accent goes.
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
  // Eight bytes: the colon, the four digits 0056, one data character, the CR and the check byte.
  EXPECT_EQ(*used(), 8);
  reinterpret_cast<int (*)()>(dl::symbol(h, "ECFIF_fim_protocolo"))();
  reinterpret_cast<void (*)()>(dl::symbol(deps_[2], "SERIALPORT_encerra_serial"))();
  printer.stop();
  unsetenv("VORNPLAT_COM5");
  // Closed last, because the entry pointers taken above point into this library.
  EXPECT_EQ(dl::close(h), 0);
}

TEST_F(Loaded, TheDayStateSurvivesASaveAndAReload) {
  vorn::sim::daruma::Printer printer;
  ASSERT_TRUE(printer.open_sim_port("sim:darumareload"));
  printer.start();
  setenv("VORNPLAT_COM5", "sim:darumareload", 1);
  *ECFIF_aponta_porta_serial() = 5;
  using Nvmem = ECFIF_nvmem* (*)();
  using Call = int (*)();
  {
    std::string error;
    dl::Handle h = dl::open("FPDARUMA.DLL", &error);
    ASSERT_NE(h, nullptr) << error;
    ASSERT_EQ(reinterpret_cast<Call>(dl::symbol(h, "ECFIF_abre"))(), 0);
    ECFIF_nvmem* block = reinterpret_cast<Nvmem>(dl::symbol(h, "ECFIF_aponta_nvmem"))();
    EXPECT_EQ(block->flags & ECFIF_NVMEM_ALTERADO, ECFIF_NVMEM_ALTERADO);
    // One block of memory is handed to both libraries under two struct types, so their layouts
    // must agree.
    ASSERT_EQ(PERSISTMEM_salva_se_alterado(reinterpret_cast<PERSISTMEM_BLOCO*>(block)), 0);
    reinterpret_cast<Call>(dl::symbol(h, "ECFIF_fim_protocolo"))();
    // The block pointer belongs to this load; the inner scope keeps it and the handle from being
    // used after the close.
    ASSERT_EQ(dl::close(h), 0);
  }
  ASSERT_TRUE(vorn::testing::file_exists(path("MEM002.NVW")));
  std::string error;
  dl::Handle h = dl::open("FPDARUMA.DLL", &error);
  ASSERT_NE(h, nullptr) << error;
  ECFIF_nvmem* block = reinterpret_cast<Nvmem>(dl::symbol(h, "ECFIF_aponta_nvmem"))();
  const auto* bytes = static_cast<const unsigned char*>(block->dados);
  // A zero here shows the image was really loaded afresh; a leftover 2 would let the check after
  // the read pass without reading anything.
  EXPECT_EQ(bytes[2231], 0) << "the block starts empty after the load";
  ASSERT_EQ(PERSISTMEM_le(reinterpret_cast<PERSISTMEM_BLOCO*>(block)), 0);
  EXPECT_EQ(bytes[2231], 2);
  // The restored day counts for the state.
  printer.set_register(56, "1");
  printer.set_register(57, "0");
  // Starts at 0, so the 2 expected below has to come from the call.
  uint8_t state = 0;
  using State = int (*)(uint8_t*);
  ASSERT_EQ(reinterpret_cast<State>(dl::symbol(h, "ECFIF_le_estado_do_ecf"))(&state), 0);
  EXPECT_EQ(state, 2);
  reinterpret_cast<Call>(dl::symbol(h, "ECFIF_fim_protocolo"))();
  reinterpret_cast<void (*)()>(dl::symbol(deps_[2], "SERIALPORT_encerra_serial"))();
  printer.stop();
  unsetenv("VORNPLAT_COM5");
  EXPECT_EQ(dl::close(h), 0);
}

}  // namespace
