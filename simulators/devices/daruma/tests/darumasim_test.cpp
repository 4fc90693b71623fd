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

}  // namespace
