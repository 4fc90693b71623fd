// fpepson as the host loads it: by its Windows name, with the load-time
// speed, its version texts and an exchange through the loaded entries; and
// a sale that goes on after the driver is unloaded and loaded again with
// its persistent block restored.
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorn/ecfif.h"
#include "vorn/persistmem.h"
#include "vorn/plat/dl.hpp"
#include "vorn/sim/epson.hpp"
#include "vorn/testing/support.hpp"

namespace {

namespace dl = vorn::plat::dl;
namespace sim = vorn::sim::epson;

// Runs in a temporary directory, which holds both the simulator's port and the saved block. The
// driver itself is loaded through dl::open() by each test, so its entries are reached by name and
// not by linking.
class Loaded : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    // The driver's own libraries stay loaded, as in the host where they
    // outlive every driver.
    for (const char* lib :
         {"liblogcore.so", "libfplog.so", "libserialport.so", "libmemcap.so", "liblatin1.so"}) {
      std::string error;
      // The order matters: the tests take deps_[2] as the serial library, so a name put in front
      // of it would shift the index.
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
  // The speed was set to 5 before the load and no entry has been called yet, so the load itself
  // must have changed it.
  EXPECT_EQ(*ECFIF_aponta_veloc_serial(), SERIALPORT_VELOC_19200);
  auto version = reinterpret_cast<const char* (*)()>(dl::symbol(h, "ECFIF_versao_da_biblioteca"));
  // This symbol is the text itself and not a function, so its address is used as the string. It
  // lies in the library and must not be read after the close.
  auto text = static_cast<const char*>(dl::symbol(h, "_ECFIF_texto_id_versao"));
  ASSERT_TRUE(version && text);
  EXPECT_STREQ(version(), "ECFIF 1.15.2");
  EXPECT_STREQ(text, "ECFIF 1.15.2");
  // The name with the underscore at the end must lead to the same address, not to a second
  // function.
  EXPECT_EQ(dl::symbol(h, "FPEPSON_exec_argum_"), dl::symbol(h, "FPEPSON_exec_argum"));
  auto adjust = reinterpret_cast<int (*)(int)>(dl::symbol(h, "ECFIF_ajusta_carac"));
  ASSERT_TRUE(adjust);
  // 0xE7 is a c with cedilla in Latin-1 and comes back as the plain letter.
  EXPECT_EQ(adjust(0xE7), 'c');

  // A status query through the loaded entries.
  sim::Printer printer;
  ASSERT_TRUE(printer.open_pty(path("COM5")));
  printer.start();
  // Ties port 5 to the simulator's terminal, so it has to be set before the first exchange opens
  // the port.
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

// Looks an entry up by name and gives it the type F. Nothing checks the cast, so F must match the
// entry's real parameters, and the name must exist because the result is called directly.
template <typename F>
F entry(dl::Handle h, const char* name) {
  return reinterpret_cast<F>(dl::symbol(h, name));
}
int call(dl::Handle h, const char* name) { return entry<int (*)()>(h, name)(); }
// What the host does before unloading: the protocol ends, the memory goes.
int unload(dl::Handle h) {
  // Both calls need the library in memory, so the close comes last. Its result is the one
  // returned; those of the two calls before it are dropped.
  call(h, "ECFIF_fim_protocolo");
  call(h, "ECFIF_libera_memoria");
  return dl::close(h);
}

// Leaves a sale open across an unload. The item and its payment go through the first load, the end
// of the sale through the second, so the driver has to continue from the block read from the file.
TEST_F(Loaded, SaleGoesOnAfterReload) {
  sim::Printer printer;
  ASSERT_TRUE(printer.open_pty(path("COM5")));
  printer.set_model(sim::Model{});
  printer.set_fiscal(true);
  printer.start();
  setenv("VORNPLAT_COM5", path("COM5").c_str(), 1);
  *ECFIF_aponta_porta_serial() = 5;
  using Nvmem = ECFIF_nvmem* (*)();
  using Text6 =
      int (*)(const char*, const char*, const char*, const char*, const char*, const char*);
  using Pay = int (*)(int, const char*, const char*, const char*);
  using Entry = int (*)(int, void*);
  std::string error;
  {
    dl::Handle h = dl::open("FPEPSON.DLL", &error);
    ASSERT_NE(h, nullptr) << error;
    *ECFIF_aponta_versao_firmware() = 0;
    ASSERT_EQ(call(h, "ECFIF_versao"), 0);
    ASSERT_EQ(call(h, "ECFIF_inicio_venda"), 0);
    ASSERT_EQ(entry<Text6>(h, "FPEPSON_registra_item")("1", "ARROZ", "1000", "UN", "1500", "T1"),
              0);
    // Pays the full 1500 with form 2 but does not end the sale. The entry read after the reload
    // must show this form and amount.
    ASSERT_EQ(entry<Pay>(h, "FPEPSON_pagamento")(2, "1500", nullptr, nullptr), 0);
    ECFIF_nvmem* block = entry<Nvmem>(h, "ECFIF_aponta_nvmem")();
    // Has to come before the unload, while the block still exists; afterwards the file is all that
    // is left of the driver's state.
    ASSERT_EQ(PERSISTMEM_salva_se_alterado(reinterpret_cast<PERSISTMEM_BLOCO*>(block)), 0);
    ASSERT_EQ(unload(h), 0);
  }
  ASSERT_TRUE(vorn::testing::file_exists(path("MEM002.NVW")));
  dl::Handle h = dl::open("FPEPSON.DLL", &error);
  ASSERT_NE(h, nullptr) << error;
  // Fetched again from the new load. The pointer of the first load ended with that library.
  ECFIF_nvmem* block = entry<Nvmem>(h, "ECFIF_aponta_nvmem")();
  const auto* bytes = static_cast<const unsigned char*>(block->dados);
  EXPECT_EQ(bytes[624], 0) << "the block starts empty after the load";
  ASSERT_EQ(PERSISTMEM_le(reinterpret_cast<PERSISTMEM_BLOCO*>(block)), 0);
  // The byte was 0 after the load and is 1 after the read, so the sale's state came from the file
  // and was not left over in memory.
  EXPECT_EQ(bytes[624], 1);
  *ECFIF_aponta_versao_firmware() = 0;
  ASSERT_EQ(call(h, "ECFIF_versao"), 0);
  EXPECT_EQ(call(h, "ECFIF_fim_venda"), 0);
  EXPECT_EQ(printer.model().nibble, 0);
  // The entry has the form in its first 4 bytes, the amount as text from byte 4 and the COO as
  // text from byte 18. That leaves 7 bytes for the COO, six digits and the NUL.
  unsigned char e[25];
  ASSERT_EQ(entry<Entry>(h, "FPEPSON_le_vinculavel")(0, e), 0);
  uint32_t form = 0;
  // Copied and not cast, because a char array need not be aligned for a 32-bit number.
  std::memcpy(&form, e, 4);
  EXPECT_EQ(form, 2u);
  EXPECT_STREQ(reinterpret_cast<char*>(e + 4), "1500");
  char coo[8];
  std::snprintf(coo, sizeof coo, "%06lld", static_cast<long long>(printer.model().counters[0]));
  EXPECT_STREQ(reinterpret_cast<char*>(e + 18), coo);
  ASSERT_EQ(unload(h), 0);
  // The driver is unloaded by now, but the serial library is still held by deps_. It closes the
  // port before the simulator stops.
  reinterpret_cast<void (*)()>(dl::symbol(deps_[2], "SERIALPORT_encerra_serial"))();
  printer.stop();
  unsetenv("VORNPLAT_COM5");
}

// Here the sale is ended before the unload. What must survive is the record of the payment, from
// which the new load prints the linked voucher.
TEST_F(Loaded, LinkedVoucherAfterReload) {
  sim::Printer printer;
  ASSERT_TRUE(printer.open_pty(path("COM5")));
  printer.set_model(sim::Model{});
  printer.set_fiscal(true);
  printer.start();
  setenv("VORNPLAT_COM5", path("COM5").c_str(), 1);
  *ECFIF_aponta_porta_serial() = 5;
  using Nvmem = ECFIF_nvmem* (*)();
  using Text6 =
      int (*)(const char*, const char*, const char*, const char*, const char*, const char*);
  using Pay = int (*)(int, const char*, const char*, const char*);
  std::string error;
  {
    dl::Handle h = dl::open("FPEPSON.DLL", &error);
    ASSERT_NE(h, nullptr) << error;
    *ECFIF_aponta_versao_firmware() = 0;
    ASSERT_EQ(call(h, "ECFIF_versao"), 0);
    ASSERT_EQ(call(h, "ECFIF_inicio_venda"), 0);
    ASSERT_EQ(entry<Text6>(h, "FPEPSON_registra_item")("1", "ARROZ", "1000", "UN", "2350", "T1"),
              0);
    ASSERT_EQ(entry<Pay>(h, "FPEPSON_pagamento")(2, "2350", nullptr, nullptr), 0);
    ASSERT_EQ(call(h, "ECFIF_fim_venda"), 0);
    ECFIF_nvmem* block = entry<Nvmem>(h, "ECFIF_aponta_nvmem")();
    ASSERT_EQ(PERSISTMEM_salva_se_alterado(reinterpret_cast<PERSISTMEM_BLOCO*>(block)), 0);
    ASSERT_EQ(unload(h), 0);
  }
  // Read before the voucher is opened, so it is the sale's number whatever the voucher does to the
  // counter.
  const int64_t coo = printer.model().counters[0];
  dl::Handle h = dl::open("FPEPSON.DLL", &error);
  ASSERT_NE(h, nullptr) << error;
  ECFIF_nvmem* block = entry<Nvmem>(h, "ECFIF_aponta_nvmem")();
  ASSERT_EQ(PERSISTMEM_le(reinterpret_cast<PERSISTMEM_BLOCO*>(block)), 0);
  *ECFIF_aponta_versao_firmware() = 0;
  ASSERT_EQ(call(h, "ECFIF_versao"), 0);
  EXPECT_EQ(call(h, "ECFIF_cnf_vinculado"), 0);
  // Checked between opening and closing, while the simulator still has the voucher open.
  EXPECT_EQ(printer.model().nibble, 2);
  EXPECT_EQ(call(h, "ECFIF_fim_cnf_vinc"), 0);
  std::string roll;
  // The newline after each line lets the searches below match the end of a line as well.
  for (const auto& l : printer.paper_roll()) roll += l + "\n";
  char head[64];
  std::snprintf(head, sizeof head, "COMPROVANTE VINCULADO COO %06lld\n",
                static_cast<long long>(coo));
  const auto at = roll.find(head);
  ASSERT_NE(at, std::string::npos) << roll;
  // The search begins at the voucher's heading, so an amount printed for the sale itself cannot
  // satisfy it. The 2350 of the payment appears as 23,50.
  EXPECT_NE(roll.find(" 23,50\n", at), std::string::npos) << roll;
  ASSERT_EQ(unload(h), 0);
  reinterpret_cast<void (*)()>(dl::symbol(deps_[2], "SERIALPORT_encerra_serial"))();
  printer.stop();
  unsetenv("VORNPLAT_COM5");
}

}  // namespace
