// The frames and answers through an independent tap: socat joins two
// pseudo-terminals and dumps every byte in hex; the driver is on one side,
// the simulator (tty mode) on the other, and socat's dump must equal the
// simulator's journal in both directions.
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "fixture.hpp"

using namespace bmtest;

namespace {

TEST(Tap, SocatSeesWhatTheJournalSays) {
  vorn::testing::ScopedWorkDir work;
  vorn::testing::SocatTap tap(work.dir());
  ASSERT_TRUE(tap.ready()) << "socat is in scripts/debian-packages.txt";

  {
    sim::Printer printer(7);
    ASSERT_TRUE(printer.open_tty(tap.right()));
    printer.start();
    setenv("VORNPLAT_COM5", tap.left().c_str(), 1);
    *ECFIF_aponta_porta_serial() = 5;
    LogRecorder::install(0);
    EXPECT_EQ(ECFBMTC_exec(19), 0);
    EXPECT_EQ(ECFBMTC_exec(6248), 0);
    EXPECT_EQ(ECFBMTC_le_parametro(60), 0);
    fpbm::st().protocolo = 1;
    EXPECT_EQ(ECFBMTC_exec(19), 0);
    EXPECT_EQ(ECFBMTC_exec_argum(20, "TEXTO", 5), 0);
    fpbm::st().protocolo = 0;
    fpbm::release_port();
    fpbm::free_buffers();
    SERIALPORT_encerra_serial();
    unsetenv("VORNPLAT_COM5");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    printer.stop();

    std::string sent, answered;
    for (const auto& f : printer.frames()) {
      sent += f.raw;
      answered += f.answer;
    }
    ASSERT_EQ(printer.frames().size(), 5u);
    EXPECT_EQ(printer.frames()[0].raw, bytes({0x02, 0x04, 0x00, 0x1B, 0x13, 0x2E, 0x00}));
    EXPECT_EQ(printer.frames()[1].raw, bytes({0x02, 0x05, 0x00, 0x1B, 0x3E, 0x30, 0x89, 0x00}));
    EXPECT_EQ(printer.frames()[3].raw, bytes({0x02, 0x04, 0x00, 0x1C, 0x13, 0x2F, 0x00}));

    std::string to_printer, to_driver;
    tap.finish(&to_printer, &to_driver);
    EXPECT_EQ(to_printer, sent);
    EXPECT_EQ(to_driver, answered);
  }
}

}  // namespace
