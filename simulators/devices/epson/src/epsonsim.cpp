// epsonsim: the simulated Epson printer as a command, for taps and manual
// runs. --link PATH makes a pseudo-terminal whose slave PATH names; --tty
// PATH uses an existing terminal; --model N (1-9) and --firmware TEXT answer
// the records from the printer's model with that identity; --journal FILE
// writes one hex line per frame. Runs until SIGTERM or SIGINT.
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
  cmd.journal_option();
  if (!cmd.parse(argc, argv)) return 2;
  vorn::sim::epson::Printer printer;
  return cmd.serve(printer, [&] {
    if (modelled) {
      if (vorn::sim::epson::model_text(model.model).empty()) {
        return cmd.fail("--model: 1 to 9");
      }
      printer.set_model(model);
    }
    return 0;
  });
}
