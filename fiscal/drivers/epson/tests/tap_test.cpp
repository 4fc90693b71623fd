// The frames and replies through an independent tap: socat joins two
// pseudo-terminals and dumps every byte in hex; the driver is on one side,
// the simulator (tty mode) on the other, and socat's dump must equal the
// simulator's journal in both directions.
#include <unistd.h>

#include <chrono>
#include <thread>

#include "fixture.hpp"

using namespace eptest;

namespace {

TEST(Tap, SocatSeesWhatTheJournalSays) {
  vorn::testing::ScopedWorkDir work;
  vorn::testing::SocatTap tap(work.dir());
  ASSERT_TRUE(tap.ready()) << "socat is in scripts/debian-packages.txt";

  {
    sim::Printer printer;
    ASSERT_TRUE(printer.open_tty(tap.right()));
    printer.start();
    setenv("VORNPLAT_COM5", tap.left().c_str(), 1);
    *ECFIF_aponta_porta_serial() = 5;
    LogRecorder::install(0);
    EXPECT_EQ(FPEPSON_exec_argum(0x0001, 0), 0);
    ASSERT_EQ(fpep::inicia_comando(0x0701, 0), 0);
    ASSERT_EQ(fpep::adiciona_campo_2dig(3), 0);
    EXPECT_EQ(FPEPSON_exec(0x0701), 0);
    EXPECT_EQ(FPEPSON_exec_argum(0x0707, 28), 0);
    printer.queue_fault(sim::status_fault(0x0000, 0x001B));
    EXPECT_EQ(FPEPSON_exec_argum(0x0E02, 0), 0);
    ASSERT_TRUE(printer.wait_frames(8, 2000));
    fpep::libera_serial();
    fpep::libera_buffer_resposta();
    SERIALPORT_encerra_serial();
    unsetenv("VORNPLAT_COM5");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    printer.stop();

    std::string sent, answered;
    for (const auto& f : printer.frames()) {
      sent += f.raw;
      answered += f.answer;
    }
    const auto c = printer.commands();
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0].raw,
              bytes({0x02, 0x81, 0x00, 0x01, 0x1C, 0x00, 0x00, 0x03, 0x30, 0x30, 0x41, 0x33}));
    EXPECT_EQ(c[1].raw, bytes({0x02, 0x82, 0x07, 0x01, 0x1C, 0x00, 0x00, 0x1C, 0x30, 0x33, 0x03,
                               0x30, 0x31, 0x32, 0x41}));
    EXPECT_EQ(c[2].raw, bytes({0x02, 0x83, 0x07, 0x07, 0x1C, 0x00, 0x1B, 0x1C, 0x03, 0x30, 0x30,
                               0x45, 0x39}));
    EXPECT_EQ(c[3].raw.substr(2, 3), bytes({0x0E, 0x1B, 0x02}));
    EXPECT_EQ(c[3].answer.substr(1, 14), bytes({0x02, 0x84, 0x00, 0x00, 0x1C, 0x00, 0x1B, 0x1B,
                                                0x1C, 0x1C, 0x00, 0x00, 0x1C, 0x03}));

    std::string to_printer, to_driver;
    tap.finish(&to_printer, &to_driver);
    EXPECT_EQ(to_printer, sent);
    EXPECT_EQ(to_driver, answered);
  }
}

}  // namespace
