// Logs through one channel in a process of its own, under the virtual clock
// of the tests (2024-03-01 14:05:37 in Sao Paulo), then leaves main:
//   chanprobe exit <ws|sat|http> <folder>   one entry
//   chanprobe late <ws|sat|http> <folder>   one entry while another thread
//                                           keeps logging through the exit
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "vorn/httpclient.h"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/satlogchan.h"
#include "vorn/wslogchan.h"

namespace {

void entry(const char* channel, const char* text) {
  if (std::strcmp(channel, "ws") == 0) {
    _WSLOGCHAN_print("P", "%s", text);
  } else if (std::strcmp(channel, "sat") == 0) {
    _SATLOGCHAN_print("P", "%s", text);
  } else {
    _HTTPCLIENT_log_print("%s", text);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || ::chdir(argv[3]) != 0) return 2;
  setenv("TZ", "America/Sao_Paulo", 1);
  tzset();
  vorn::plat::testing::use_virtual_clock(int64_t{1709312737} * 1'000'000, 1'000'000);
  const char* channel = argv[2];
  if (std::strcmp(argv[1], "exit") == 0) {
    entry(channel, "unica");
    return 0;
  }
  if (std::strcmp(argv[1], "late") == 0) {
    static std::atomic<bool> logging{false};
    std::thread([channel] {
      for (;;) {
        entry(channel, "tardia");
        logging = true;
      }
    }).detach();
    entry(channel, "principal");
    // The exit comes while the other thread is logging, however late a
    // loaded machine lets it start.
    for (int i = 0; i < 10'000 && !logging; ++i) ::usleep(1'000);
    return 0;
  }
  return 2;
}
