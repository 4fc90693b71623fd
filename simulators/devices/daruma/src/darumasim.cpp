// darumasim: the simulated Daruma printer as a command, for taps and runs
// across processes. --link PATH makes a pseudo-terminal whose slave PATH
// names, --tty PATH uses an existing terminal, --rfc2217 PORT serves the
// line on 127.0.0.1. --busy MS drops DSR from each answer until MS after it;
// --z-busy N keeps status character 3 at '1' for N polls after a Z;
// --dsr-drop N:MS drops it once N bytes of the first frame came, for MS.
// --model NAME (one of the seven), --firmware AABBCC, --clock-offset SECONDS
// and --summer-time set the identity and the clock; --state FILE keeps the
// registers, the status, the clock offset, the open receipt and the roll
// across runs; --paper FILE prints the roll into FILE.
// Runs until SIGTERM or SIGINT.
#include <cstdio>
#include <string>

#include "vorn/plat/boundary.hpp"
#include "vorn/plat/serial.hpp"
#include "vorn/sim/daruma.hpp"
#include "vorn/sim/dev/command.hpp"

int main(int argc, char** argv) {
  int busy = 0;
  int z_busy = 0;
  std::string drop, model, firmware;
  int64_t offset = 0;
  bool summer = false;
  vorn::sim::dev::Command cmd("darumasim");
  cmd.option("--busy", "MS", [&](const char* v) { busy = vorn::plat::strtol32(v); });
  cmd.option("--dsr-drop", "N:MS", [&](const char* v) { drop = v; });
  cmd.option("--z-busy", "N", [&](const char* v) { z_busy = vorn::plat::strtol32(v); });
  cmd.option("--model", "NAME", [&](const char* v) { model = v; });
  cmd.option("--firmware", "AABBCC", [&](const char* v) { firmware = v; });
  bool offset_ok = true;
  cmd.option("--clock-offset", "SECONDS", [&](const char* v) {
    // At most some centuries either way.
    offset_ok = vorn::plat::parse_i64(v, -10000000000LL, 10000000000LL, &offset);
  });
  cmd.flag("--summer-time", [&] { summer = true; });
  cmd.journal_option();
  cmd.paper_option();
  cmd.state_option();
  if (!cmd.parse(argc, argv)) return 2;
  vorn::sim::daruma::Printer printer;
  return cmd.serve(printer, [&] {
    printer.set_busy_ms(busy);
    printer.set_z_busy(z_busy);
    if (!model.empty()) {
      bool known = false;
      for (const std::string& m : vorn::sim::daruma::model_names()) known = known || m == model;
      if (!known) {
        std::fprintf(stderr,
                     "darumasim: --model takes one of FS600, FS2100T, FS700 H, FS700 M, "
                     "MACH 1, MACH 2, MACH 3\n");
        return 2;
      }
      printer.set_model(model);
    }
    if (!firmware.empty()) {
      if (firmware.size() != 6 || firmware.find_first_not_of("0123456789") != std::string::npos) {
        std::fprintf(stderr, "darumasim: --firmware takes six digits\n");
        return 2;
      }
      printer.set_firmware(firmware);
    }
    if (!offset_ok) {
      std::fprintf(stderr, "darumasim: --clock-offset takes a number of seconds\n");
      return 2;
    }
    printer.set_clock_offset(offset);
    printer.set_summer_time(summer);
    if (!drop.empty()) {
      const std::size_t colon = drop.find(':');
      if (colon == std::string::npos) {
        std::fprintf(stderr, "darumasim: --dsr-drop takes N:MS\n");
        return 2;
      }
      const int bytes = vorn::plat::strtol32(drop.substr(0, colon).c_str());
      const int ms = vorn::plat::strtol32(drop.substr(colon + 1).c_str());
      printer.queue_fault(vorn::sim::dev::line_drop_after(vorn::plat::serial::kDsr, bytes, ms));
    }
    return 0;
  });
}
