// darumasim: the simulated Daruma printer as a command, for taps and runs
// across processes. --link PATH makes a pseudo-terminal whose slave PATH
// names, --tty PATH uses an existing terminal, --rfc2217 PORT serves the
// line on 127.0.0.1. --busy MS drops DSR for MS after each answer;
// --dsr-drop N:MS drops it once N bytes of the first frame came, for MS.
// Runs until SIGTERM or SIGINT.
#include <cstdio>
#include <string>

#include "vorn/plat/boundary.hpp"
#include "vorn/plat/serial.hpp"
#include "vorn/sim/daruma.hpp"
#include "vorn/sim/dev/command.hpp"

int main(int argc, char** argv) {
  int busy = 0;
  std::string drop;
  vorn::sim::dev::Command cmd("darumasim");
  cmd.option("--busy", "MS", [&](const char* v) { busy = vorn::plat::strtol32(v); });
  cmd.option("--dsr-drop", "N:MS", [&](const char* v) { drop = v; });
  cmd.journal_option();
  if (!cmd.parse(argc, argv)) return 2;
  vorn::sim::daruma::Printer printer;
  return cmd.serve(printer, [&] {
    printer.set_busy_ms(busy);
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
