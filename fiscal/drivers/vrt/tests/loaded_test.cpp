// fpvrt as the host loads it: by its Windows name, with its version texts,
// and an exchange with vrtsim in another process over a network serial
// line, through a socat tap whose dump must equal the simulator's journal.
#include <signal.h>
#include <stdlib.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorn/ecfif.h"
#include "vorn/persistmem.h"
#include "vorn/plat/dl.hpp"
#include "vorn/serialport.h"
#include "vorn/sim/vrt.hpp"
#include "vorn/testing/support.hpp"
#include "vorn/testing/tcp.hpp"

namespace {

namespace dl = vorn::plat::dl;

// Opens the support libraries first and then the driver, and fetches the driver's functions by
// name. A test may close driver_ and open it again; the libraries in deps_ stay loaded meanwhile.
// Their order matters, as the tap test takes the serial port library from deps_[2].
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
    std::string error;
    driver_ = dl::open("FPVRT.DLL", &error);
    ASSERT_NE(driver_, nullptr) << error;
  }
  // The cast checks nothing, so F must match the exported signature exactly. A missing name has to
  // be caught by the caller, and a pointer got here is good only for the copy of the driver now
  // loaded.
  template <class F>
  F entry(const char* name) {
    return reinterpret_cast<F>(dl::symbol(driver_, name));
  }
  std::vector<dl::Handle> deps_;
  dl::Handle driver_ = nullptr;
};

TEST_F(Loaded, LoadsByItsWindowsNameWithItsVersionTexts) {
  auto version = entry<const char* (*)()>("ECFIF_versao_da_biblioteca");
  // This symbol is the character data itself, not a function, so its address is used directly as
  // the text.
  auto text = static_cast<const char*>(dl::symbol(driver_, "_ECFIF_texto_id_versao"));
  auto envelope = entry<int (*)()>("ECFIF_envelope_suportado");
  ASSERT_TRUE(version && text && envelope);
  EXPECT_STREQ(version(), "ECFIF 1.10.24");
  EXPECT_STREQ(text, "ECFIF 1.10.24");
  EXPECT_EQ(envelope(), 1);
  auto adjust = entry<int (*)(int)>("ECFIF_ajusta_carac");
  ASSERT_TRUE(adjust);
  // 0xE7 is the Latin-1 c with cedilla, which loses its accent.
  EXPECT_EQ(adjust(0xE7), 'c');
}

TEST_F(Loaded, TheBlockSurvivesAReloadAndKeepsTheOpenDay) {
  vorn::sim::vrt::Printer printer;
  // The simulated printer runs in this process under the name that COM7 is mapped to, so the port
  // must be open before the driver sends its first command.
  ASSERT_TRUE(printer.open_sim_port("sim:vrt"));
  printer.start();
  setenv("VORNPLAT_COM7", "sim:vrt", 1);
  *ECFIF_aponta_porta_serial() = 7;
  auto nvmem = entry<ECFIF_nvmem* (*)()>("ECFIF_aponta_nvmem");
  auto abre = entry<int (*)()>("ECFIF_abre");
  ASSERT_TRUE(nvmem && abre);
  ECFIF_nvmem* d = nvmem();
  ASSERT_EQ(d->tamanho, 2669);
  // Cleared so that bit 0, checked after abre(), can only have been set by that call.
  d->flags = 0;
  EXPECT_EQ(abre(), 0);
  EXPECT_EQ(d->flags & 1, 1);
  EXPECT_EQ(PERSISTMEM_salva_se_alterado(reinterpret_cast<PERSISTMEM_BLOCO*>(d)), 0);
  EXPECT_TRUE(vorn::testing::file_exists(path("MEM002.NVW")));
  // Another copy of the driver: its block starts empty until restored.
  EXPECT_EQ(dl::close(driver_), 0);
  std::string error;
  driver_ = dl::open("FPVRT.DLL", &error);
  ASSERT_NE(driver_, nullptr) << error;
  // The old function pointer and d both belong to the closed copy, so both are fetched again
  // before use.
  nvmem = entry<ECFIF_nvmem* (*)()>("ECFIF_aponta_nvmem");
  d = nvmem();
  // The last of the 2669 bytes is 0 in the new copy and 16 once the file is read, which shows that
  // the value came from the file and not from memory left over.
  EXPECT_EQ(static_cast<const uint8_t*>(d->dados)[2668], 0);
  EXPECT_EQ(PERSISTMEM_le(reinterpret_cast<PERSISTMEM_BLOCO*>(d)), 0);
  EXPECT_EQ(static_cast<const uint8_t*>(d->dados)[2668], 16);
  // The printer is made to agree with the restored block, with the day open and not closed, and
  // the state read is then 2.
  printer.set_integer("EstadoFiscal", 1);
  printer.set_indicator("DiaAberto", true);
  printer.set_indicator("DiaFechado", false);
  auto state = entry<int (*)(uint8_t*)>("ECFIF_le_estado_do_ecf");
  ASSERT_TRUE(state);
  uint8_t s = 0;
  EXPECT_EQ(state(&s), 0);
  EXPECT_EQ(s, 2);
  // The driver and the port let go before the printer at the other end of the line stops.
  auto release = entry<int (*)()>("ECFIF_libera_memoria");
  release();
  SERIALPORT_encerra_serial();
  printer.stop();
  unsetenv("VORNPLAT_COM7");
}

// A sale paid by card, the block saved, the driver unloaded and loaded
// again with its block restored: the closing goes on and the payment record
// keeps its form, COO and value.
TEST_F(Loaded, AReceiptPaidBeforeAReloadClosesAfterIt) {
  vorn::sim::vrt::Printer printer;
  ASSERT_TRUE(printer.open_sim_port("sim:vrt"));
  ASSERT_TRUE(printer.set_model(14));
  printer.start();
  setenv("VORNPLAT_COM7", "sim:vrt", 1);
  *ECFIF_aponta_porta_serial() = 7;
  *entry<uint8_t* (*)()>("FPVRT_aponta_modelo_ecf")() = 14;
  *entry<int32_t* (*)()>("FPVRT_aponta_colunas_ecf")() = 48;
  auto nvmem = entry<ECFIF_nvmem* (*)()>("ECFIF_aponta_nvmem");
  auto opening = entry<int (*)()>("ECFIF_inicio_venda");
  auto sale =
      entry<int (*)(const char*, const char*, const char*, const char*, const char*, const char*)>(
          "FPVRT_registra_item");
  auto pay = entry<int (*)(int, const char*, const char*, const char*)>("ECFIF_forma_de_pagamento");
  ASSERT_TRUE(nvmem && opening && sale && pay);
  EXPECT_EQ(opening(), 0);
  // The quantity counts in thousandths: 1000 is one unit, at 1990, so the sale comes to the 1990
  // that is paid below and found in the grand total.
  EXPECT_EQ(sale("1", "ARROZ", "1000", "UN", "1990", "T1"), 0);
  EXPECT_EQ(pay(2, "0001990", "CARTAO", "VISA"), 0);
  ECFIF_nvmem* d = nvmem();
  // Saved before the release and the unload, because a new copy of the driver gets its block back
  // only from the file.
  EXPECT_EQ(PERSISTMEM_salva_se_alterado(reinterpret_cast<PERSISTMEM_BLOCO*>(d)), 0);
  auto release = entry<int (*)()>("ECFIF_libera_memoria");
  release();
  SERIALPORT_encerra_serial();
  EXPECT_EQ(dl::close(driver_), 0);
  std::string error;
  driver_ = dl::open("FPVRT.DLL", &error);
  ASSERT_NE(driver_, nullptr) << error;
  *entry<uint8_t* (*)()>("FPVRT_aponta_modelo_ecf")() = 14;
  *entry<int32_t* (*)()>("FPVRT_aponta_colunas_ecf")() = 48;
  // The block is asked of the new copy, since the earlier d pointed into the one just closed. It
  // must be restored before the closing, which depends on the receipt and payment it holds.
  d = entry<ECFIF_nvmem* (*)()>("ECFIF_aponta_nvmem")();
  ASSERT_EQ(PERSISTMEM_le(reinterpret_cast<PERSISTMEM_BLOCO*>(d)), 0);
  const auto* block = static_cast<const uint8_t*>(d->dados);
  EXPECT_EQ(block[2667], 8);  // the receipt is open
  auto close = entry<int (*)()>("ECFIF_fim_venda");
  ASSERT_TRUE(close);
  // No payment is made again after the reload: the closing works from what the block and the
  // printer remember.
  EXPECT_EQ(close(), 0);
  EXPECT_FALSE(printer.receipt().open);
  EXPECT_EQ(printer.grand_total(), 1990);
  // The payment record: count 1, form 2, the COO, the value.
  const int count_at = 8 * 50 + 4 * 50;
  // The count is at 600 and the first record at 601: the form in four bytes, the COO as text from
  // 605 and the value as text from 612.
  EXPECT_EQ(block[count_at], 1);
  const uint8_t* rec = block + count_at + 1;
  int32_t form = 0;
  // Copied byte by byte because 601 is not aligned for a 32-bit integer.
  std::memcpy(&form, rec, 4);
  EXPECT_EQ(form, 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec + 4)),
            std::to_string(printer.integer("COO")));
  // The payment was given as "0001990"; the record holds it without the leading zeros.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec + 11)), "1990");
  entry<int (*)()>("ECFIF_libera_memoria")();
  SERIALPORT_encerra_serial();
  printer.stop();
  unsetenv("VORNPLAT_COM7");
}

// The frames of the simulator's journal file, by direction.
void journal_bytes(const std::string& journal, std::string* sent, std::string* answered) {
  // Two hex digits make one byte, so "7B31" gives "{1"; an odd digit at the end is dropped, and
  // text that is not hex makes stoi throw.
  auto unhex = [](const std::string& h) {
    std::string out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) {
      out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    }
    return out;
  };
  std::istringstream in(journal);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string ms, label, frame, arrow, answer;
    words >> ms >> label;
    // LINE entries tell of the signal lines and carry no frame.
    if (label == "LINE") continue;
    words >> frame >> arrow >> answer;
    *sent += unhex(frame);
    // A frame that got no answer has no arrow, and then only the sent side grows. Both strings are
    // appended to, so the caller passes them in empty.
    if (arrow == ">") *answered += unhex(answer);
  }
}

TEST_F(Loaded, TheTapSeesWhatTheJournalSays) {
  // Port 0 lets the simulator pick a free port, which it reports in the URL on its first output
  // line. The timeout command ends the process even if the test never reaches stop().
  vorn::testing::PeerProcess sim({"/usr/bin/timeout", "120", VORN_VRTSIM, "--rfc2217", "0",
                                  "--integer", "COO=4711", "--journal", path("journal.txt")},
                                 true);
  const std::string url = sim.read_line(10000);
  ASSERT_EQ(url.rfind("rfc2217://127.0.0.1:", 0), 0u) << url;
  const int server = std::atoi(url.c_str() + url.rfind(':') + 1);
  // The driver's port set-up connects twice (the set-up, then the reset),
  // so the tap serves every connection in turn.
  const int tap_port = vorn::testing::free_port();
  // The exec puts socat in the place of the shell, so that ending the process ends socat itself.
  // Its dump goes to standard error, hence the redirection to the file.
  vorn::testing::PeerProcess tap({"/usr/bin/timeout", "60", "/bin/sh", "-c",
                                  "exec socat -x -v TCP-LISTEN:" + std::to_string(tap_port) +
                                      ",bind=127.0.0.1,reuseaddr,fork TCP:127.0.0.1:" +
                                      std::to_string(server) + " 2>" + path("dump.txt")});
  ASSERT_TRUE(vorn::testing::wait_listening(tap_port, 5000));
  setenv("VORNPLAT_COM1", ("rfc2217://127.0.0.1:" + std::to_string(tap_port)).c_str(), 1);
  *ECFIF_aponta_porta_serial() = 1;
  auto exec = entry<int (*)(const char*, const char*)>("FPVRT_exec_argum");
  auto reply = entry<uint8_t** (*)()>("ECFIF_aponta_buffer_protocolo");
  auto count = entry<int* (*)()>("ECFIF_aponta_tam_resposta_ecf");
  auto release = entry<int (*)()>("ECFIF_fim_protocolo");
  ASSERT_TRUE(exec && reply && count && release);
  EXPECT_EQ(exec("AbreGaveta", nullptr), 0);
  EXPECT_EQ(exec("LeInteiro", "NomeInteiro=\"COO\""), 0);
  // This is the second command, so it carries 101, and "{101;0;ValorInteiro=4711" has 24
  // characters. The buffer is read by its count, not up to a NUL.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(*reply()), static_cast<std::size_t>(*count())),
            "{101;0;ValorInteiro=4711;0024}");
  EXPECT_EQ(exec("LeInteiro", "NomeInteiro=\"XYZ\""), 15);
  release();
  auto close_all = reinterpret_cast<void (*)()>(dl::symbol(deps_[2], "SERIALPORT_encerra_serial"));
  ASSERT_TRUE(close_all);
  close_all();
  unsetenv("VORNPLAT_COM1");
  // Both processes are ended before their files are read, so that the dump and the journal are
  // complete.
  sim.stop();
  tap.stop();
  std::string to_printer, to_driver;
  vorn::testing::parse_socat_dump(vorn::testing::read_file(path("dump.txt")), &to_printer,
                                  &to_driver);
  std::string sent, answered;
  journal_bytes(vorn::testing::read_file(path("journal.txt")), &sent, &answered);
  // The journal is first held against known frames; two empty records would otherwise agree with
  // each other below.
  EXPECT_EQ(sent,
            "{100;AbreGaveta;;0016}{101;LeInteiro;NomeInteiro=\"COO\";0032}"
            "{102;LeInteiro;NomeInteiro=\"XYZ\";0032}");
  // The tap also saw the telnet negotiation of the network serial line, which must be split off
  // before the frames can be compared.
  EXPECT_EQ(vorn::testing::split_telnet(to_printer).data, sent);
  EXPECT_EQ(vorn::testing::split_telnet(to_driver).data, answered);
}

}  // namespace
