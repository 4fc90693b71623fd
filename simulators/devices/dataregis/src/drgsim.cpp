// drgsim: the simulated Dataregis printer as a command. --link PATH,
// --tty PATH or --rfc2217 PORT give the line; --firmware MM.mm the
// firmware version (major 01, 02, 03 or 05, any minor), --dialect 03 the
// firmware-03 reply layouts, --busy-ms MS how long DSR stays off after
// each answer (-1: never back), --dump N the blocks of the fiscal-memory
// dump; --hold-payment N leaves the N-th payment unanswered and not taken,
// --refuse-payment N refuses it; --journal FILE writes one hex line per
// frame, --paper FILE the roll. Runs until SIGTERM or SIGINT.
#include <string>

#include "vorn/plat/boundary.hpp"
#include "vorn/sim/dataregis.hpp"
#include "vorn/sim/dev/command.hpp"

int main(int argc, char** argv) {
  vorn::sim::dev::Command cmd("drgsim");
  vorn::sim::dataregis::Model model;
  std::string dialect;
  int busy_ms = 0;
  int dump = 0;
  int hold_payment = 0, refuse_payment = 0;
  cmd.option("--firmware", "MM.mm", [&](const char* v) { model.firmware = v; });
  cmd.option("--dialect", "03", [&](const char* v) { dialect = v; });
  cmd.option("--busy-ms", "MS", [&](const char* v) { busy_ms = vorn::plat::strtol32(v); });
  cmd.option("--dump", "N", [&](const char* v) { dump = vorn::plat::strtol32(v); });
  cmd.option("--hold-payment", "N", [&](const char* v) { hold_payment = vorn::plat::strtol32(v); });
  cmd.option("--refuse-payment", "N",
             [&](const char* v) { refuse_payment = vorn::plat::strtol32(v); });
  cmd.journal_option();
  cmd.paper_option();
  if (!cmd.parse(argc, argv)) return 2;
  vorn::sim::dataregis::Printer printer;
  return cmd.serve(printer, [&] {
    if (model.firmware.size() != 5 || model.firmware[2] != '.') {
      return cmd.fail("--firmware: two digits, a point and two digits");
    }
    if (!dialect.empty() && dialect != "03") return cmd.fail("--dialect: 03");
    model.dialect03 = dialect == "03";
    printer.set_model(model);
    printer.set_busy_ms(busy_ms);
    if (dump > 0) printer.set_dump(dump);
    if (hold_payment > 0) printer.hold_payment(hold_payment);
    if (refuse_payment > 0) {
      printer.refuse_payment(refuse_payment, vorn::sim::dataregis::refusal_letter(
                                                 vorn::sim::dataregis::Refusal::kBadArgument));
    }
    return 0;
  });
}
