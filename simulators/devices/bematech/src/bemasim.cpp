// bemasim: the simulated Bematech printer as a command, for taps and manual
// runs. --link PATH makes a pseudo-terminal whose slave PATH names; --tty
// PATH uses an existing terminal. --fiscal turns the fiscal model on;
// --paper FILE keeps the paper roll there and --state FILE the fiscal state
// (both imply --fiscal). Runs until SIGTERM or SIGINT.
#include <cstdlib>

#include "vorn/plat/boundary.hpp"
#include "vorn/sim/bematech.hpp"
#include "vorn/sim/dev/command.hpp"

int main(int argc, char** argv) {
  int model = 7;
  bool fiscal = false;
  vorn::sim::dev::Command cmd("bemasim");
  cmd.option("--model", "N", [&](const char* v) { model = vorn::plat::strtol32(v); });
  cmd.journal_option();
  cmd.flag("--fiscal", [&] { fiscal = true; });
  cmd.paper_option();
  cmd.state_option();
  if (!cmd.parse(argc, argv)) return 2;
  vorn::sim::bematech::Printer printer(model);
  return cmd.serve(printer, [&] {
    if (fiscal || !cmd.paper().empty() || !cmd.state().empty()) printer.set_fiscal(true);
    return 0;
  });
}
