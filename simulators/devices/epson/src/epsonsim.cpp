// epsonsim: the simulated Epson printer as a command, for taps and manual
// runs. --link PATH makes a pseudo-terminal whose slave PATH names; --tty
// PATH uses an existing terminal; --journal FILE writes one hex line per
// frame. Runs until SIGTERM or SIGINT.
#include "vorn/sim/dev/command.hpp"
#include "vorn/sim/epson.hpp"

int main(int argc, char** argv) {
  vorn::sim::dev::Command cmd("epsonsim");
  cmd.journal_option();
  if (!cmd.parse(argc, argv)) return 2;
  vorn::sim::epson::Printer printer;
  return cmd.serve(printer);
}
