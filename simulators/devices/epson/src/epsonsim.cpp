// epsonsim: the simulated Epson printer as a command, for taps and manual
// runs. --link PATH makes a pseudo-terminal whose slave PATH names; --tty
// PATH uses an existing terminal; --model N (1-9) and --firmware TEXT answer
// the records from the printer's model with that identity; --fiscal turns
// the receipt model on, --paper FILE keeps its paper roll and --state FILE
// its fiscal state (both imply --fiscal); --journal FILE writes one hex line
// per frame; --clock-offset SECONDS sets the printer's clock against the
// computer's, --day-closed starts it with no day open, --summer-time in
// summer time, --slip-auto K gives it
// a slip station (authentication, cheques, back printing, CMC-7) whose
// operator inserts and takes each document after K status polls. Runs
// until SIGTERM or SIGINT.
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
  cmd.option("--clock-offset", "SECONDS", [&](const char* v) {
    model.clock_offset_s = vorn::plat::strtol32(v);
    modelled = true;
  });
  cmd.flag("--day-closed", [&] {
    model.day_open = false;
    modelled = true;
  });
  cmd.flag("--summer-time", [&] {
    model.lmfc = 'S';
    modelled = true;
  });
  cmd.option("--slip-auto", "K", [&](const char* v) {
    const int k = vorn::plat::strtol32(v);
    model.slip_insert_polls = model.slip_remove_polls = k;
    model.authentication = model.cheque = model.back_printing = model.cmc7 = true;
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
