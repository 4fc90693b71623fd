// fpvelmora as the host loads it: by its Windows name, with its cells at
// their load values, its version texts, the twin entry, and a command
// through the loaded entries to the simulated printer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <string>

#include "vorn/ecfif.h"
#include "vorn/plat/dl.hpp"
#include "vorn/sim/velmora.hpp"
#include "vorn/testing/support.hpp"

namespace {

namespace dl = vorn::plat::dl;
namespace sim = vorn::sim::velmora;

using LoadedVelmora = vorn::testing::TempWorkDir;

// Turns the address found under a name into a callable of type F. The compiler cannot check F
// against the library, so each caller must spell the exact signature, and a name that is absent
// gives a null pointer that must not be called.
template <typename F>
F entry(dl::Handle h, const char* name) {
  return reinterpret_cast<F>(dl::symbol(h, name));
}

TEST_F(LoadedVelmora, LoadsByItsWindowsName) {
  std::string error;
  // This handle is kept because the port is closed through it at the end.
  dl::Handle serial = dl::open("libserialport.so", &error);
  ASSERT_NE(serial, nullptr) << error;
  dl::Handle h = dl::open("FPVELMORA.DLL", &error);
  ASSERT_NE(h, nullptr) << error;
  EXPECT_STREQ(entry<const char* (*)()>(h, "ECFIF_versao_da_biblioteca")(), "ECFVR 1.13.15");
  // This symbol is the text itself, not a function, so its address is read as characters and never
  // called.
  EXPECT_STREQ(static_cast<const char*>(dl::symbol(h, "_ECFIF_texto_id_versao")), "ECFVR 1.13.15");
  EXPECT_EQ(dl::symbol(h, "ECFIF_exec_argum_"), dl::symbol(h, "ECFIF_exec_argum"));
  // Entries a Velmora printer lacks are not there at all.
  EXPECT_EQ(dl::symbol(h, "ECFIF_le_estado"), nullptr);
  EXPECT_EQ(dl::symbol(h, "ECFIF_le_tributacao"), nullptr);
  // The cells at load.
  const struct {
    const char* name;
    int32_t value;
  } cells[] = {{"ECFIF_aponta_redir_local", 0},    {"ECFIF_aponta_redir_ativo1", 0},
               {"ECFIF_aponta_redir_ativo2", 1},   {"ECFIF_aponta_tam_retorno", 0},
               {"ECFIF_aponta_ultimo_comando", 0}, {"ECFARQ_aponta_retardo_inexist", 0}};
  for (const auto& c : cells) EXPECT_EQ(*entry<int32_t* (*)()>(h, c.name)(), c.value) << c.name;
  EXPECT_EQ(*entry<uint8_t* (*)()>(h, "ECFIF_aponta_argum_x30")(), 'A');
  EXPECT_EQ(*entry<uint8_t* (*)()>(h, "ECFIF_aponta_id_protocolo")(), 0);
  const ECFIF_nvmem* d = entry<ECFIF_nvmem* (*)()>(h, "ECFIF_aponta_nvmem")();
  EXPECT_TRUE(d->dados == nullptr && d->tamanho == 0 && d->id == 2 && d->flags == 0);
  // Asked before the first command, while the last-command cell still holds 0.
  EXPECT_EQ(entry<int (*)()>(h, "ECFIF_repete")(), 44);

  sim::Printer printer;
  ASSERT_TRUE(printer.open_sim_port("sim:velmora-loaded"));
  printer.start();
  // The name must equal the one given to open_sim_port, and be set before the first command, so
  // that port 6 leads to this printer.
  setenv("VORNPLAT_COM6", "sim:velmora-loaded", 1);
  *ECFIF_aponta_porta_serial() = 6;
  EXPECT_EQ(entry<int (*)()>(h, "ECFIF_versao")(), 0);
  // The same cell read 0 at load, so the 24 comes from the command just run.
  EXPECT_EQ(*entry<int32_t* (*)()>(h, "ECFIF_aponta_tam_retorno")(), 24);
  ECFIF_cfg cfg;
  EXPECT_EQ(entry<int (*)(ECFIF_cfg*)>(h, "ECFIF_le_configuracao")(&cfg), 0);
  EXPECT_EQ(cfg.versao_firmware[0], 0x04);
  // Exactly seven bytes are compared, so the check needs no end mark in the field.
  EXPECT_EQ(std::string(cfg.marca, 7), "VELMORA");
  // Stops here on an empty list, since the next line indexes its first frame.
  ASSERT_FALSE(printer.frames().empty());
  EXPECT_EQ(printer.frames()[0].raw, sim::host_frame(0x30, "A", '1'));
  // The port is closed while the printer still runs, the order the fixture's TearDown keeps too.
  entry<void (*)()>(serial, "SERIALPORT_encerra_serial")();
  printer.stop();
  unsetenv("VORNPLAT_COM6");
  EXPECT_EQ(dl::close(h), 0);
}

}  // namespace
