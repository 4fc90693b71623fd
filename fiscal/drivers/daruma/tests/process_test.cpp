// The driver and darumasim in two processes: the driver on an RFC 2217 line
// through an independent TCP tap, the simulator holding DSR low mid-frame.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>

#include "vorn/ecfif.h"
#include "vorn/fpdaruma.h"
#include "vorn/plat/time.hpp"
#include "vorn/serialport.h"
#include "vorn/testing/support.hpp"
#include "vorn/testing/tcp.hpp"

namespace {

std::string unhex(const std::string& h) {
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) {
    out.push_back(static_cast<char>(std::strtol(h.substr(i, 2).c_str(), nullptr, 16)));
  }
  return out;
}

// Every frame and every answer of the journal, each direction joined.
void journal_bytes(const std::string& text, std::string* frames, std::string* answers) {
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    const auto arrow = l.find(" > ");
    if (arrow == std::string::npos) continue;
    const std::string left = l.substr(0, arrow);
    *frames += unhex(left.substr(left.rfind(' ') + 1));
    std::string right = l.substr(arrow + 3);
    right = right.substr(0, right.find(' '));
    *answers += unhex(right);
  }
}

class AcrossProcesses : public vorn::testing::TempWorkDir {};

TEST_F(AcrossProcesses, TheTapSeesTheJournalsBytesAndDsrHoldsTheDriver) {
  vorn::testing::PeerProcess sim({"/usr/bin/timeout", "120", VORN_DARUMASIM, "--rfc2217", "0",
                                  "--journal", path("journal.txt"), "--dsr-drop", "3:600"},
                                 true);
  const std::string url = sim.read_line(10000);
  ASSERT_EQ(url.rfind("rfc2217://127.0.0.1:", 0), 0u) << url;
  const int server = std::atoi(url.c_str() + url.rfind(':') + 1);
  // The tap forks for each connection: the port's reset opens the line a
  // second time. Every connection's bytes go to one dump.
  vorn::testing::PeerProcess tap({"/bin/sh", "-c",
                                  "exec /usr/bin/timeout 120 socat -x -v "
                                  "TCP-LISTEN:0,bind=127.0.0.1,reuseaddr,fork TCP:127.0.0.1:" +
                                      std::to_string(server) + " 2>" + path("dump.txt")});
  const int tap_port = vorn::testing::listening_port(tap.pid(), 5000);
  ASSERT_GT(tap_port, 0);
  setenv("VORNPLAT_COM1", ("rfc2217://127.0.0.1:" + std::to_string(tap_port)).c_str(), 1);
  *ECFIF_aponta_porta_serial() = 1;

  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(FPDARUMA_exec_argum('N', 0, "12345"), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
  EXPECT_EQ(FPDARUMA_exec_argum('R', 200, "056"), 0);
  EXPECT_EQ(FPDARUMA_exec_argum('F', 235, "0"), 0);
  ECFIF_fim_protocolo();
  SERIALPORT_encerra_serial();

  // socat writes its dump as the bytes pass; the last ones are there once
  // the line closed.
  vorn::plat::time::sleep_ms(300);
  tap.stop();
  std::string to_right, to_left;
  vorn::testing::parse_socat_dump(vorn::testing::read_file(path("dump.txt")), &to_right, &to_left);
  std::string frames, answers;
  journal_bytes(vorn::testing::read_file(path("journal.txt")), &frames, &answers);
  EXPECT_EQ(vorn::testing::split_telnet(to_right).data, frames);
  EXPECT_EQ(vorn::testing::split_telnet(to_left).data, answers);
  EXPECT_NE(frames.find("\x1C"
                        "R\xC8"
                        "056"),
            std::string::npos);
  sim.stop();
  unsetenv("VORNPLAT_COM1");
}

}  // namespace
