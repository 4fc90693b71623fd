// devcore_echo: the kit's test device as a command, for the tests of the
// command line, the files across runs and the SIGTERM stop.
#include <cstdio>
#include <cstring>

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
  // Line faults for every frame: DSR low for MS after each answer; DSR
  // dropped for MS once N bytes of a frame came; line errors P,O,F.
  int dsr_low = -1, drop_bytes = -1, drop_ms = 0, errors[3] = {0, 0, 0};
  bool with_errors = false;
  cmd.option("--dsr-low", "MS", [&](const char* v) { dsr_low = std::atoi(v); });
  cmd.option("--dsr-drop", "N:MS", [&](const char* v) {
    drop_bytes = std::atoi(v);
    if (const char* c = std::strchr(v, ':')) drop_ms = std::atoi(c + 1);
  });
  cmd.option("--errors", "P,O,F", [&](const char* v) {
    with_errors = std::sscanf(v, "%d,%d,%d", &errors[0], &errors[1], &errors[2]) == 3;
  });
  if (!cmd.parse(argc, argv)) return 2;
  echo::Device device;
  device.model().owns = vorn::plat::serial::kDsr | vorn::plat::serial::kCts;
  constexpr int kEvery = 1000000;
  if (dsr_low >= 0)
    device.queue_fault(vorn::sim::dev::line_low(vorn::plat::serial::kDsr, dsr_low), kEvery);
  if (drop_bytes >= 0)
    device.queue_fault(
        vorn::sim::dev::line_drop_after(vorn::plat::serial::kDsr, drop_bytes, drop_ms), kEvery);
  if (with_errors)
    device.queue_fault(vorn::sim::dev::line_errors(errors[0], errors[1], errors[2]), kEvery);
  return cmd.serve(device, [&] {
    if (loud) std::fprintf(stderr, "devcore_echo: loud\n");
    if (saves >= 0) device.model().count = saves;
    return saves > 1000 ? cmd.fail("too many saves") : 0;
  });
}
