// swedasim: the simulated Sweda printer as a command. --link PATH makes a
// pseudo-terminal whose slave PATH names, --tty PATH uses an existing
// terminal, --rfc2217 PORT serves the line on 127.0.0.1; --firmware WORD
// (hexadecimal: 20, 30, 115) places command 28's mark; --busy CMD:MS holds
// DSR down while that command runs; --journal FILE writes one hex line per
// frame. Runs until SIGTERM or SIGINT.
#include "vorn/plat/boundary.hpp"
#include "vorn/sim/dev/command.hpp"
#include "vorn/sim/sweda.hpp"

int main(int argc, char** argv) {
  vorn::sim::dev::Command cmd("swedasim");
  int firmware = 0x115;
  int busy_command = -1, busy_ms = 0;
  cmd.option("--firmware", "WORD",
             [&](const char* v) { firmware = vorn::plat::strtol32(v, nullptr, 16); });
  cmd.option("--busy", "CMD:MS", [&](const char* v) {
    const char* end = nullptr;
    busy_command = vorn::plat::strtol32(v, &end);
    if (end && *end == ':') busy_ms = vorn::plat::strtol32(end + 1);
  });
  cmd.journal_option();
  if (!cmd.parse(argc, argv)) return 2;
  vorn::sim::sweda::Printer printer;
  return cmd.serve(printer, [&] {
    printer.set_firmware(firmware);
    if (busy_command >= 0 && busy_ms > 0) printer.set_busy(busy_command, busy_ms);
    return 0;
  });
}
