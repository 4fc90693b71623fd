// devcore_echo: the kit's test device as a command, for the tests of the
// command line, the files across runs and the SIGTERM stop.
#include "echo.hpp"
#include "vorn/sim/dev/command.hpp"

int main(int argc, char** argv) {
  vorn::sim::dev::Command cmd("devcore_echo");
  int saves = -1;
  bool loud = false;
  cmd.option("--saves", "N", [&](const char* v) { saves = std::atoi(v); });
  cmd.journal_option();
  cmd.flag("--loud", [&] { loud = true; });
  cmd.paper_option();
  cmd.state_option();
  if (!cmd.parse(argc, argv)) return 2;
  echo::Device device;
  return cmd.serve(device, [&] {
    if (loud) std::fprintf(stderr, "devcore_echo: loud\n");
    if (saves >= 0) device.model().count = saves;
    return saves > 1000 ? cmd.fail("too many saves") : 0;
  });
}
