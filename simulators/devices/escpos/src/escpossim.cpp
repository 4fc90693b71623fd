// escpossim: the simulated ESC/POS receipt printer as a command, for the
// back-end's tests, taps and manual runs. --link PATH makes a
// pseudo-terminal whose slave PATH names; --tty PATH uses an existing
// terminal; --model N (0-3) chooses the printer (2 knows the self-checkout
// printer's own commands); --status BYTE is what DLE EOT answers; --journal
// FILE writes one hex line per command, --paper FILE the printed lines.
// Runs until SIGTERM or SIGINT.
#include "vorn/plat/boundary.hpp"
#include "vorn/sim/dev/command.hpp"
#include "vorn/sim/escpos.hpp"

int main(int argc, char** argv) {
  vorn::sim::dev::Command cmd("escpossim");
  int model = 1;
  int32_t status = 0x16;
  bool bad_model = false, bad_status = false;
  cmd.option("--model", "N", [&](const char* v) {
    int32_t m = 0;
    bad_model = !vorn::plat::parse_i32(v, 0, 3, &m);
    model = m;
  });
  cmd.option("--status", "BYTE", [&](const char* v) {
    // Decimal, or hexadecimal after "0x".
    int32_t s = 0;
    if (v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
      const char* end = nullptr;
      s = vorn::plat::strtol32(v + 2, &end, 16);
      bad_status = end == v + 2 || *end != '\0' || s < 0 || s > 255;
    } else {
      bad_status = !vorn::plat::parse_i32(v, 0, 255, &s);
    }
    status = s;
  });
  cmd.journal_option();
  cmd.paper_option();
  if (!cmd.parse(argc, argv)) return 2;
  vorn::sim::escpos::Printer printer(bad_model ? 1 : model);
  return cmd.serve(printer, [&] {
    if (bad_model) return cmd.fail("--model: 0 to 3");
    if (bad_status) return cmd.fail("--status: 0 to 255");
    printer.set_status(static_cast<unsigned char>(status));
    return 0;
  });
}
