// epsonsim: the simulated Epson printer as a command, for taps and manual
// runs. --link PATH makes a pseudo-terminal whose slave PATH names; --tty
// PATH uses an existing terminal; --model N (1-9) and --firmware TEXT answer
// the records from the printer's model with that identity; --fiscal turns
// the receipt model on, --paper FILE keeps its paper roll and --state FILE
// its fiscal state (both imply --fiscal); --journal FILE writes one hex line
// per frame. Runs until SIGTERM or SIGINT.
#include "vorn/plat/boundary.hpp"
#include "vorn/sim/dev/command.hpp"
#include "vorn/sim/epson.hpp"

int main(int argc, char** argv) {
  vorn::sim::dev::Command cmd("epsonsim");
  vorn::sim::epson::Model model;
  bool modelled = false;
  cmd.option("--model", "N", [&](const char* v) {
    model.model = vorn::plat::strtol32(v);
    modelled = true;
  });
  cmd.option("--firmware", "TEXT", [&](const char* v) {
    model.firmware = v;
    modelled = true;
  });
  bool fiscal = false;
  cmd.journal_option();
  cmd.flag("--fiscal", [&] { fiscal = true; });
  cmd.paper_option();
  cmd.state_option();
  if (!cmd.parse(argc, argv)) return 2;
  vorn::sim::epson::Printer printer;
  return cmd.serve(printer, [&] {
    if (modelled) {
      if (vorn::sim::epson::model_text(model.model).empty()) {
        return cmd.fail("--model: 1 to 9");
      }
      printer.set_model(model);
    }
    // The files keep the receipt model's state and paper.
    if (fiscal || !cmd.paper().empty() || !cmd.state().empty()) {
      if (!modelled) printer.set_model(model);
      printer.set_fiscal(true);
    }
    return 0;
  });
}
