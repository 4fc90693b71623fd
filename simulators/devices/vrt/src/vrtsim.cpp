// vrtsim: the simulated printer of the named-command protocol as a command,
// for taps and manual runs. --link PATH makes a pseudo-terminal whose slave
// PATH names, --tty PATH uses an existing terminal, --rfc2217 PORT serves
// the line on 127.0.0.1; --busy MS holds CTS down that long after each
// command; --integer NAME=VALUE and --text NAME=VALUE set named values;
// --model N sets "Modelo", the brand's "Marca" and a "VersaoSW" of model
// code N; --firmware TEXT another "VersaoSW";
// --journal FILE writes one hex line per frame. Runs until SIGTERM or
// SIGINT.
#include <string>

#include "vorn/plat/boundary.hpp"
#include "vorn/sim/dev/command.hpp"
#include "vorn/sim/vrt.hpp"

int main(int argc, char** argv) {
  vorn::sim::dev::Command cmd("vrtsim");
  vorn::sim::vrt::Printer printer;
  int busy = 0;
  cmd.option("--busy", "MS", [&](const char* v) { busy = vorn::plat::strtol32(v); });
  cmd.option("--integer", "NAME=VALUE", [&](const char* v) {
    const std::string s = v;
    const std::size_t eq = s.find('=');
    if (eq != std::string::npos) {
      printer.set_integer(s.substr(0, eq), vorn::plat::strtol32(s.c_str() + eq + 1));
    }
  });
  cmd.option("--text", "NAME=VALUE", [&](const char* v) {
    const std::string s = v;
    const std::size_t eq = s.find('=');
    if (eq != std::string::npos) printer.set_text(s.substr(0, eq), s.substr(eq + 1));
  });
  bool model_ok = true;
  cmd.option("--model", "N",
             [&](const char* v) { model_ok = printer.set_model(vorn::plat::strtol32(v)); });
  std::string firmware;
  cmd.option("--firmware", "TEXT", [&](const char* v) { firmware = v; });
  cmd.journal_option();
  if (!cmd.parse(argc, argv) || !model_ok) return 2;
  return cmd.serve(printer, [&] {
    printer.set_busy_ms(busy);
    if (!firmware.empty()) printer.set_text("VersaoSW", firmware);
    return 0;
  });
}
