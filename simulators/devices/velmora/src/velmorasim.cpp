// velmorasim: the simulated Velmora printer as a command, for taps and runs
// across processes. --link PATH, --tty PATH or --rfc2217 PORT; --firmware
// TEXT (1.20 to 4.10) and --type N (6 or 7) choose the personality;
// --features BYTE8,BYTE17,BYTE22,BYTE23 set its feature bytes;
// --clock-offset SECONDS sets its clock against the computer's,
// --clock-short answers the 6-byte clock block and --page-one-byte a page
// query of one byte; --hash-every N answers ESC '#' to every N-th command
// (carried out all the same); --journal FILE writes one hex line per frame. Runs
// until SIGTERM or SIGINT.
#include <cstdio>

#include "vorn/plat/boundary.hpp"
#include "vorn/sim/dev/command.hpp"
#include "vorn/sim/velmora.hpp"

int main(int argc, char** argv) {
  namespace vm = vorn::sim::velmora;
  vorn::sim::dev::Command cmd("velmorasim");
  vm::Model model;
  bool features_ok = true;
  cmd.option("--firmware", "TEXT", [&](const char* v) { model.firmware = v; });
  cmd.option("--type", "N", [&](const char* v) { model.type = vorn::plat::strtol32(v); });
  cmd.option("--features", "B8,B17,B22,B23", [&](const char* v) {
    unsigned a, b, c, d;
    features_ok = std::sscanf(v, "%u,%u,%u,%u", &a, &b, &c, &d) == 4 && a < 256 && b < 256 &&
                  c < 256 && d < 256;
    model.features8 = static_cast<uint8_t>(a);
    model.features17 = static_cast<uint8_t>(b);
    model.features22 = static_cast<uint8_t>(c);
    model.features23 = static_cast<uint8_t>(d);
  });
  cmd.option("--clock-offset", "SECONDS",
             [&](const char* v) { model.clock_offset_s = vorn::plat::strtol32(v); });
  cmd.flag("--clock-short", [&] { model.clock_short = true; });
  cmd.flag("--page-one-byte", [&] { model.page_one_byte = true; });
  cmd.option("--hash-every", "N",
             [&](const char* v) { model.hash_every = vorn::plat::strtol32(v); });
  cmd.journal_option();
  cmd.paper_option();
  cmd.state_option();
  if (!cmd.parse(argc, argv)) return 2;
  vm::Printer printer;
  return cmd.serve(printer, [&] {
    if (!vm::personality(model.firmware)) return cmd.fail("--firmware: 1.20 to 4.10");
    if (model.type != 6 && model.type != 7) return cmd.fail("--type: 6 or 7");
    if (!features_ok) return cmd.fail("--features: four bytes");
    printer.set_model(model);
    return 0;
  });
}
