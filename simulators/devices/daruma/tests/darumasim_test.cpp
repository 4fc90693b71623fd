// The simulated Daruma printer on a pseudo-terminal, with host frames
// written here, apart from the driver's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "vorn/sim/daruma.hpp"
#include "vorn/testing/support.hpp"

namespace {

namespace sim = vorn::sim::daruma;

std::string host_frame(std::string body) {
  unsigned char x = 0;
  for (unsigned char c : body) x ^= c;
  body.push_back(static_cast<char>(x));
  return body;
}

class DarumaSim : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    ASSERT_TRUE(printer.open_pty(path("COM1")));
    printer.start();
    fd = ::open(path("COM1").c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    cfmakeraw(&t);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
  }
  void TearDown() override {
    if (fd >= 0) ::close(fd);
    printer.stop();
    TempWorkDir::TearDown();
  }
  // Sends the bytes and reads until n bytes came or 2 s passed.
  std::string exchange(const std::string& out, std::size_t n) {
    if (!out.empty()) {
      EXPECT_EQ(::write(fd, out.data(), out.size()), ssize_t(out.size()));
    }
    std::string in;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (in.size() < n && std::chrono::steady_clock::now() < end) {
      char buf[256];
      const ssize_t k = ::read(fd, buf, sizeof buf);
      if (k > 0) {
        in.append(buf, static_cast<std::size_t>(k));
      } else {
        usleep(1000);
      }
    }
    return in;
  }
  sim::Printer printer;
  int fd = -1;
};

TEST_F(DarumaSim, FramesAnswersAndLabels) {
  struct Row {
    std::string frame;
    std::string answer;
    const char* label;
  };
  const Row rows[] = {
      {host_frame("\x1B\x18"), sim::Printer::result_reply(0, 0, "", false), "ESC0/24"},
      {host_frame("\x1B"
                  "p000"),
       sim::Printer::result_reply(0, 0, "", false), "ESCp/0"},
      {host_frame("\x1C"
                  "R\xC8"
                  "056"),
       sim::Printer::register_reply("056", "1"), "R200 056"},
      {host_frame("\x1C"
                  "F\xEB"
                  "0"),
       sim::Printer::result_reply(0, 0, "", true), "F235"},
      {host_frame("\x1D\x06"), "", "GS6"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    printer.clear_journal();
    const std::string got = exchange(r.frame, r.answer.empty() ? 12 : r.answer.size());
    if (!r.answer.empty()) {
      EXPECT_EQ(got, r.answer);
    }
    ASSERT_TRUE(printer.wait_frames(1, 2000));
    const auto f = printer.frames();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].label, r.label);
    EXPECT_EQ(f[0].raw, r.frame);
  }
  // A wrong check byte gets no answer, or the error reply of the knob.
  std::string bad = host_frame(
      "\x1C"
      "C\xC8"
      "1");
  bad.back() = static_cast<char>(bad.back() ^ 1);
  EXPECT_EQ(exchange(bad, 1), "");
  printer.set_bad_check_code(1);
  EXPECT_EQ(exchange(bad, 10), sim::Printer::result_reply(1, 0, "", true));
}

TEST_F(DarumaSim, BlocksWaitForTheirAcknowledgement) {
  printer.set_blocks({"UM BLOCO LONGO", "FIM"});
  std::string first = exchange(host_frame("\x1C"
                                          "R\xC9"
                                          "0071010126010126"),
                               7 + 16);
  ASSERT_GE(first.size(), 7u);
  EXPECT_EQ(first.substr(0, 7),
            "\x3A\xC9"
            "007\r\xC9");
  EXPECT_EQ(sim::xor_of(first.substr(0, first.size() - 1)),
            static_cast<unsigned char>(first.back()));
  // Nothing more until the ACK.
  EXPECT_EQ(exchange("", 1), "");
  std::string last = exchange("\x06", 5);
  EXPECT_EQ(last.substr(0, 4), "FIM\r");
  ASSERT_TRUE(printer.wait_frames(2, 2000));
  EXPECT_EQ(printer.frames()[1].label, "ACK");
}

TEST_F(DarumaSim, ForcedCodesAndWrongEchoes) {
  printer.force_code(140, 2);
  EXPECT_EQ(exchange(host_frame("\x1C"
                                "C\xC8"
                                "1"),
                     10),
            sim::Printer::result_reply(140, 0, "", true));
  // Register reads do not use up a forced code.
  printer.wrong_echo(1);
  EXPECT_EQ(exchange(host_frame("\x1C"
                                "R\xC8"
                                "056"),
                     8),
            sim::Printer::register_reply("057", "1"));
  EXPECT_EQ(exchange(host_frame("\x1C"
                                "C\xC8"
                                "1"),
                     10),
            sim::Printer::result_reply(140, 0, "", true));
  EXPECT_EQ(exchange(host_frame("\x1C"
                                "C\xC8"
                                "1"),
                     10),
            sim::Printer::result_reply(0, 0, "", true));
}

TEST_F(DarumaSim, IdentityClockAndSummerTime) {
  printer.set_model("MACH 2");
  printer.set_firmware("010203");
  printer.set_clock("17122026235958");
  EXPECT_EQ(exchange(host_frame("\x1C"
                                "R\xC8"
                                "081"),
                     27),
            sim::Printer::register_reply("081", "MACH 2              "));
  EXPECT_EQ(exchange(host_frame("\x1C"
                                "R\xC8"
                                "066"),
                     21),
            sim::Printer::register_reply("066", "17122026235958"));
  // Summer time in: 108 says '1'; out: '0'.
  exchange(host_frame("\x1C"
                      "C\xC8"
                      "1"),
           10);
  EXPECT_EQ(printer.register_data(108), "1");
  exchange(host_frame("\x1C"
                      "C\xC8"
                      "0"),
           10);
  EXPECT_EQ(printer.register_data(108), "0");
  // The status characters from the model's flags.
  sim::StatusFlags f;
  EXPECT_EQ(sim::Printer::status_of(f), "000000040");
  f.slot_document = f.day_open = f.paper_end = f.paper_near_end = f.z_due = f.drawer_open = true;
  f.memory_near_full = true;
  EXPECT_EQ(sim::Printer::status_of(f), "C01780041");
  EXPECT_EQ(sim::model_names().size(), 7u);
}

TEST_F(DarumaSim, TheStateFileKeepsRegistersStatusAndClock) {
  const std::string file = path("daruma.state");
  {
    sim::Printer p;
    ASSERT_TRUE(p.set_state_file(file));
    p.set_register(26, "000777");
    p.set_register(125, std::string("\xff"
                                    "0000",
                                    5));
    p.set_status("000400040");
    p.set_clock_offset(-86400);
  }
  sim::Printer again;
  ASSERT_TRUE(again.set_state_file(file));
  EXPECT_EQ(again.register_data(26), "000777");
  EXPECT_EQ(again.register_data(125), std::string("\xff"
                                                  "0000",
                                                  5));
  EXPECT_EQ(again.register_data(81), "FS600               ");
  // A switch of summer time by a frame is saved too.
  ASSERT_TRUE(printer.set_state_file(file));
  exchange(host_frame("\x1C"
                      "C\xC8"
                      "1"),
           10);
  sim::Printer third;
  ASSERT_TRUE(third.set_state_file(file));
  EXPECT_EQ(third.register_data(108), "1");
  // A file that is not a state is refused.
  ASSERT_TRUE(vorn::testing::write_file(path("bad.state"), "R12=zz\n"));
  sim::Printer bad;
  EXPECT_FALSE(bad.set_state_file(path("bad.state")));
}

}  // namespace
