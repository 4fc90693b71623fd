// swedasim: the simulated Sweda printer as a command. --link PATH makes a
// pseudo-terminal whose slave PATH names, --tty PATH uses an existing
// terminal, --rfc2217 PORT serves the line on 127.0.0.1; --firmware 0.2,
// 0.3 or M.m (the characters 27 "G" answers), or a hexadecimal word (20,
// 30, 115); --model A-L; --day-closed; --busy CMD:MS holds DSR down while
// that command runs; --journal FILE writes one hex line per frame; --state
// FILE keeps the counters, the day and the owners. Runs until SIGTERM or
// SIGINT.
#include <cstring>
#include <string>

#include "vorn/plat/boundary.hpp"
#include "vorn/sim/dev/command.hpp"
#include "vorn/sim/sweda.hpp"

int main(int argc, char** argv) {
  vorn::sim::dev::Command cmd("swedasim");
  std::string version;
  int firmware = 0x115;
  char model = 0;
  bool day_closed = false;
  int busy_command = -1, busy_ms = 0;
  cmd.option("--firmware", "0.2|0.3|M.m|WORD", [&](const char* v) {
    if (std::strchr(v, '.')) {
      version = v;
    } else {
      firmware = vorn::plat::strtol32(v, nullptr, 16);
    }
  });
  cmd.option("--model", "A-L", [&](const char* v) { model = v[0]; });
  cmd.flag("--day-closed", [&] { day_closed = true; });
  cmd.option("--busy", "CMD:MS", [&](const char* v) {
    const char* end = nullptr;
    busy_command = vorn::plat::strtol32(v, &end);
    if (end && *end == ':') busy_ms = vorn::plat::strtol32(end + 1);
  });
  cmd.journal_option();
  cmd.state_option();
  if (!cmd.parse(argc, argv)) return 2;
  vorn::sim::sweda::Printer printer;
  if (!version.empty()) {
    if (!printer.set_version(version)) return 2;
  } else {
    printer.set_firmware(firmware);
  }
  if (model) printer.set_model(model);
  if (day_closed) {
    auto f = printer.fiscal();
    f.day = 'S';
    printer.set_fiscal(f);
  }
  return cmd.serve(printer, [&] {
    if (busy_command >= 0 && busy_ms > 0) printer.set_busy(busy_command, busy_ms);
    return 0;
  });
}
