// The Epson receipt back-end's operations fed any texts, against the
// stand-in of InterfaceEpsonNF.dll, on the virtual clock. The first byte
// picks the model the library reports (one of the table's names, the
// unknown "TM-T20", or a name taken from the input), then each operation
// is a byte followed by its arguments: lines (normal and expanded), bar
// codes of any type, the QR forms, feed and cut, settings tokens, paper,
// sensors and drawer, the bar-code limit, the model name into a buffer of
// any length, the SAT extract and the logo. Texts end at a 0xFF byte.
#include <cstdlib>
#include <memory>
#include <string>

#include "epson.hpp"
#include "fpemu/backend.hpp"
#include "fpemu/fuzz_stand_in.hpp"
#include "vorn/fuzz.hpp"
#include "vorn/sim/control.hpp"

namespace {

const char* const kModels[] = {"_TM-H6000IV", "_TM-T20",   "_TM-T20X",      "_TM-T70II",
                               "_TM-T81",     "_TM-T88V",  "_TM-U220",      "_ELGIN i9",
                               "_ELGIN I9",   "_GP-80300", "Perto Printer", "TM-T20"};

vorn::sim::Control& stand_in() { return fpemu::testing::fuzz_stand_in("InterfaceEpsonNF.dll"); }

// A model name the stand-in's script can carry: printable, no ';'.
std::string model_name(vorn::fuzz::Input& in) {
  std::string name;
  for (char c : in.until('\xFF'))
    if (c > ' ' && c < 0x7F && c != ';') name += c;
  return name.substr(0, 200);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& sim = stand_in();
  vorn::fuzz::Input in(data, size);
  sim.reset();
  fpemu::epson::reset();
  const unsigned pick = in.byte();
  const std::string name = pick < std::size(kModels) ? kModels[pick] : model_name(in);
  sim.set_default("LeModelo", "1;out=" + name);
  impressora_inicia();
  for (int ops = 0; in.size() > 0 && ops < 64; ++ops) {
    const int op = in.byte() % 13;
    const int arg = static_cast<int8_t>(in.byte());
    const auto text = vorn::fuzz::exact_copy(in.until('\xFF'));
    switch (op) {
      case 0:
      case 1:
        impressora_imprime_linha(text.get(), op);
        break;
      case 2:
        impressora_imprime_barras(arg, text.get());
        break;
      case 3:
        impressora_imprime_qrcode(text.get());
        break;
      case 4: {
        const auto second = vorn::fuzz::exact_copy(in.until('\xFF'));
        impressora_imprime_qrcode_texto(arg < 0 ? nullptr : text.get(), second.get());
        break;
      }
      case 5:
        impressora_avanca_corta(static_cast<int16_t>(arg));
        break;
      case 6:
        impressora_tratou_argumento(text.get());
        break;
      case 7:
        impressora_le_papel();
        impressora_le_sensores();
        if (arg & 1) impressora_abre_gaveta();
        break;
      case 8:
        impressora_limite_barras(arg);
        break;
      case 9: {
        const int n = arg < 0 ? 0 : arg;
        auto out = std::make_unique<char[]>(static_cast<std::size_t>(n) + 1);
        impressora_le_modelo(out.get(), n);
        break;
      }
      case 10:
        impressora_extrato_sat(arg, text.get());
        break;
      case 11:
        impressora_imprime_logotipo();
        break;
      default:
        if (impressora_colunas() > 58 || impressora_colunas() < 0) __builtin_trap();
        break;
    }
  }
  // What is still queued goes out with a cut.
  impressora_avanca_corta(0);
  return 0;
}
