// The fiscal model driven by raw frames through the pty slave: the saved
// state, the paper file, the streams built from the model, the busy period
// after a Z, and the parameters the counters answer.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "vorn/plat/time.hpp"
#include "vorn/sim/bematech.hpp"
#include "vorn/testing/support.hpp"

namespace sim = vorn::sim::bematech;
using vorn::testing::read_fd;
using vorn::testing::read_file;
using vorn::testing::write_file;

namespace {

std::string fiscal_frame(int command, const std::string& params) {
  return sim::host_frame(false, command, params);
}

class FiscalModelTest : public vorn::testing::TempWorkDir {
 protected:
  void TearDown() override {
    close_line();
    TempWorkDir::TearDown();
  }
  // A printer on COM5 with its state and paper in the case's folder.
  void start(sim::Printer& p, bool files = true) {
    ASSERT_TRUE(p.open_pty(path("COM5")));
    p.set_fiscal(true);
    if (files) {
      ASSERT_TRUE(p.set_state_file(path("state.txt")));
      ASSERT_TRUE(p.set_paper_file(path("paper.txt")));
    }
    p.start();
    fd = vorn::testing::open_raw_terminal(path("COM5"));
    ASSERT_GE(fd, 0);
  }
  void close_line() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  // The answer's status bytes (ACK, ST1, ST2 first for these commands).
  std::string send(int command, const std::string& params = "", std::size_t n = 3, int ms = 2000) {
    const std::string f = fiscal_frame(command, params);
    EXPECT_EQ(::write(fd, f.data(), f.size()), static_cast<ssize_t>(f.size()));
    return read_fd(fd, n, ms, 100);
  }
  int fd = -1;
};

const std::string kOk("\x06\x00\x00", 3);
const std::string kRefused("\x06\x00\x05", 3);

std::string sale_item(const char* tax, const char* qty, const char* price) {
  return std::string(14, '0') + std::string("ITEM") + std::string(25, ' ') + tax + qty + price +
         "00000000";
}

TEST_F(FiscalModelTest, StateFileCarriesTheDayAcrossPrinters) {
  {
    sim::Printer p(7);
    start(p);
    EXPECT_EQ(send(0, std::string(29, ' ')), kOk);
    EXPECT_EQ(send(9, sale_item("01", "0001000", "00001234")), kOk);
    EXPECT_EQ(send(32, "D0000"), kOk);
    EXPECT_EQ(send(72, "01" + std::string("00000000002000")), kOk);
    EXPECT_EQ(send(34, "OBRIGADO\n"), kOk);
    EXPECT_EQ(send(0, std::string(29, ' ')), kOk);  // left open
    p.set_clock_offset(42);
    close_line();
    p.stop();
  }
  const std::string paper = read_file(path("paper.txt"));
  EXPECT_NE(paper.find("TROCO R$ 7,66\n"), std::string::npos) << paper;
  EXPECT_NE(paper.find("CUPOM FISCAL COO 102\n"), std::string::npos);
  EXPECT_FALSE(vorn::testing::file_exists(path("state.txt.tmp")));
  sim::Printer q(7);
  start(q);
  const sim::Counters k = q.counters();
  EXPECT_EQ(k.coo, 102);
  EXPECT_EQ(k.gt, 1234u);
  EXPECT_EQ(k.totals[0], 1234u);
  EXPECT_EQ(q.clock_offset(), 42);
  EXPECT_EQ(q.document(), "fiscal");
  std::string joined;
  for (const auto& l : q.paper()) joined += l + "\n";
  EXPECT_EQ(joined, paper);
  // The open receipt goes on where it was.
  EXPECT_EQ(send(9, sale_item("02", "0002000", "00000100")), kOk);
  EXPECT_EQ(q.counters().totals[1], 200u);
}

TEST_F(FiscalModelTest, ABrokenStateFileIsRefused) {
  write_file(path("state.txt"), "bemasim-state 1\ncounters 1 2\nend\n");
  sim::Printer p(7);
  EXPECT_FALSE(p.set_state_file(path("state.txt")));
  write_file(path("state.txt"), "something else\n");
  EXPECT_FALSE(p.set_state_file(path("state.txt")));
  EXPECT_EQ(read_file(path("state.txt")), "something else\n");  // left as it was
}

TEST_F(FiscalModelTest, StreamsComeFromTheModelUnlessCanned) {
  sim::Printer p(7);
  start(p, false);
  EXPECT_EQ(send(5), kOk);
  // Command 69: the X reading's lines, then ETX.
  std::string x = send(69, "", 4096, 1500);
  ASSERT_GE(x.size(), 4u);
  EXPECT_EQ(x.substr(0, 3), kOk);
  EXPECT_EQ(x.back(), '\x03');
  EXPECT_NE(x.find("LEITURA X\nCOO 000101 CRZ 0001 CRO 0001\n"), std::string::npos) << x;
  // Command 8 by Z range, streamed with the header bytes.
  std::string m = send(8, "000001000009R", 4096, 1500);
  EXPECT_NE(m.find("\xAB\xAB LEITURA DA MEMORIA FISCAL \xAB\xAB\n\xB1\xB1 COMPLETA \xB2\xB2\n\xB5 "
                   "REDUCOES 0001 A 0009\n"),
            std::string::npos)
      << m;
  EXPECT_NE(m.find("Z 0001 "), std::string::npos);
  // A bad range is refused without a stream.
  EXPECT_EQ(send(8, "310299010199R", 16, 500), kRefused);
  // A canned stream overrides the model.
  p.set_stream({"CANNED\n", 512, 0});
  EXPECT_EQ(send(69, "", 4096, 1500), kOk + "CANNED\n\x03");
}

TEST_F(FiscalModelTest, BusyAfterTheZ) {
  sim::Printer p(7);
  p.set_z_busy_ms(800);
  start(p, false);
  EXPECT_EQ(send(5), kOk);
  EXPECT_EQ(send(35, "\x11", 4, 400), "");  // nothing while it writes its memory
  vorn::plat::time::sleep_ms(500);
  EXPECT_EQ(send(35, "\x11", 4), std::string("\x06\x28\x00\x00", 4));  // bits 3 and 5
}

TEST_F(FiscalModelTest, ParametersFromTheCounters) {
  sim::Printer p(7);
  start(p, false);
  p.set_rate(4, 250, true);
  // Parameter 29: rates 04 and 05 are ISS (byte 0, bits 4 and 3).
  EXPECT_EQ(send(35, "\x1D", 5), std::string("\x06\x18\x00\x00\x00", 5));
  // Command 26: five rates programmed, rate 05 is 02.50.
  const std::string t = send(26, "", 36);
  ASSERT_EQ(t.size(), 36u);
  EXPECT_EQ(t[1], 5);
  EXPECT_EQ(t.substr(1 + 1 + 8, 2), std::string("\x02\x50", 2));
  // Parameter 27: today's movement date; cleared by the Z.
  EXPECT_NE(send(35, "\x1B", 6).substr(1, 3), std::string(3, '\0'));
  EXPECT_EQ(send(5), kOk);
  EXPECT_EQ(send(35, "\x1B", 6), std::string("\x06\0\0\0\0\0", 6));
  EXPECT_TRUE(p.counters().movement_date.empty());
  EXPECT_TRUE(p.counters().day_closed);
  // The drawer byte and the pulses.
  p.set_drawer(1);
  EXPECT_EQ(send(23, "", 4), std::string("\x06\x01\x00\x00", 4));
  EXPECT_EQ(send(22, "\x14"), kOk);
  EXPECT_EQ(p.drawer_pulses(), 1);
}

TEST_F(FiscalModelTest, PaperAtTheModelsColumns) {
  sim::Printer p(3);  // 40 columns
  start(p, false);
  EXPECT_EQ(send(20, std::string(45, 'x') + "\n\x0E"
                                            "GRANDE\n\x1B"
                                            "m"),
            kOk);
  EXPECT_EQ(send(21), kOk);
  const std::vector<std::string> want = {
      "RELATORIO GERENCIAL", std::string(40, 'x'), "xxxxx", "[exp]GRANDE", "[corte]",
      "FIM RELATORIO",       std::string(40, '=')};
  EXPECT_EQ(p.paper(), want);
  EXPECT_EQ(p.counters().grg, 1);
  EXPECT_EQ(p.counters().coo, 101);
}

}  // namespace
