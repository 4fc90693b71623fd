// bemasim: the simulated Bematech printer as a command, for taps and manual
// runs. --link PATH makes a pseudo-terminal whose slave PATH names; --tty
// PATH uses an existing terminal. --fiscal turns the fiscal model on;
// --paper FILE keeps the paper roll there and --state FILE the fiscal state
// (both imply --fiscal). --clock DDMMYYhhmmss sets the printer's clock, which
// then runs on (a state file that exists keeps its own). Runs until SIGTERM
// or SIGINT.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vorn/plat/boundary.hpp"
#include "vorn/sim/bematech.hpp"
#include "vorn/sim/dev/command.hpp"

int main(int argc, char** argv) {
  int model = 7;
  bool fiscal = false;
  std::string clock;
  vorn::sim::dev::Command cmd("bemasim");
  cmd.option("--model", "N", [&](const char* v) { model = vorn::plat::strtol32(v); });
  cmd.journal_option();
  cmd.flag("--fiscal", [&] { fiscal = true; });
  cmd.paper_option();
  cmd.state_option();
  cmd.option("--clock", "DDMMYYhhmmss", [&](const char* v) { clock = v; });
  if (!cmd.parse(argc, argv)) return 2;
  vorn::sim::bematech::Printer printer(model);
  return cmd.serve(printer, [&] {
    if (fiscal || !cmd.paper().empty() || !cmd.state().empty() || !clock.empty())
      printer.set_fiscal(true);
    if (!clock.empty()) {
      if (clock.size() != 12 || clock.find_first_not_of("0123456789") != std::string::npos) {
        std::fprintf(stderr, "bemasim: --clock takes DDMMYYhhmmss\n");
        return 2;
      }
      printer.set_clock(clock);
    }
    return 0;
  });
}
