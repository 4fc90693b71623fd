// A back-end over a handle-based library (HANDLE_OPS_BUILD: 1 Elgin, 2
// SNBC, 3 Perto) fed any texts against its stand-in, on the virtual clock.
// The first byte picks settings; then each operation is a byte followed by
// its arguments: lines (normal and expanded), bar codes of any type, QR
// codes, feed and cut, paper, sensors and drawer, the model name into a
// buffer of any length, the logo, the line commands, and answers scripted
// for the library's functions (its listed codes, "close" rows among them,
// or any number). Texts end at a 0xFF byte. Afterwards no call may have
// reached the library without the printer handle.
#include <cstdlib>
#include <memory>
#include <string>

#include "fpemu/backend.hpp"
#include "fpemu/fuzz_stand_in.hpp"
#include "vorn/fuzz.hpp"
#include "vorn/sim/control.hpp"

#if HANDLE_OPS_BUILD == 1
#include "elgin.hpp"
namespace build = fpemu::elgin;
constexpr const char* kLibrary = "ESC_SDK.dll";
const char* const kFunctions[] = {"PrinterCreatorS", "PortOpen",    "PrintText",
                                  "FeedLine",        "CutPaper",    "PrintBarCode",
                                  "PrintSymbol",     "PrintImage",  "GetCashDrawerState",
                                  "OpenCashDrawer",  "SetCodePage", "PrinterInitialize"};
const int kAnswers[] = {0,    -1108, -332, -322, -1104, -311, -309, -6,
                        -372, -351,  -331, -321, -8,    -3,   -1,   -2};
#elif HANDLE_OPS_BUILD == 2
#include "snbc.hpp"
namespace build = fpemu::snbc;
constexpr const char* kLibrary = "POSDLL";
const char* const kFunctions[] = {"POS_Open",          "POS_S_TextOut",    "POS_FeedLine",
                                  "POS_CutPaper",      "POS_S_SetBarcode", "POS_S_BarcodeQR",
                                  "POS_RTQueryStatus", "POS_SetMode"};
const int kAnswers[] = {1001, 1002, 1101, 1102, 1103, 1104, 1105, 1106, -1};
#else
#include "perto.hpp"
namespace build = fpemu::perto;
constexpr const char* kLibrary = "PertoReceiptPrinter.dll";
const char* const kFunctions[] = {"PTR_Open",         "PTR_PrintBuffer", "PTR_Eject",
                                  "PTR_PrintBarcode", "PTR_PrintQRCode", "PTR_GetDeviceStatus",
                                  "PTR_SetAlign",     "PTR_SetFont"};
const int kAnswers[] = {0,      -90005, -90002, -90001, -40002, -40001, -40012, -50004,
                        -50003, -50001, -50002, -20006, -20002, -20001, -40005, -20003};
#endif

namespace {

const char* const kSettings[] = {"FW_IMPRIME_CONDENSADO",
                                 "FW_PORTA_USB",
                                 "FW_PAPEL=1",
                                 "FW_PAPEL=2",
                                 "FW_FLAGS=2",
                                 "FW_INVERTE_GAVETA",
                                 "FW_MODELO_IMPRESSORA=1",
                                 "FW_LARGURA_CODBAR=7"};

vorn::sim::Control& stand_in() { return fpemu::testing::fuzz_stand_in(kLibrary); }

// An answer for `fn`: a listed code, or any number; the open calls also
// give no handle, and the status calls a status byte.
std::string answer(const std::string& fn, int pick, int value) {
  const int n = static_cast<int>(std::size(kAnswers));
  const std::string code = std::to_string(pick % (n + 1) < n ? kAnswers[pick % (n + 1)] : value);
  if (fn == "PrinterCreatorS") return pick & 1 ? "0" : "4294967521";
  if (fn == "POS_Open") return pick & 1 ? "-1" : "8589934683";
  if (fn == "PTR_Open") return code + ";out=" + (pick & 1 ? "" : "12884902000");
  if (fn == "POS_RTQueryStatus" || fn == "PTR_GetDeviceStatus" || fn == "GetCashDrawerState")
    return code + ";out=" + std::to_string(value & 0xFF);
  return code;
}

// Whether a journaled call carries a printer handle, and that it is one.
bool handle_ok(const std::string& line) {
  const std::size_t open = line.find('(');
  const std::string name = line.substr(0, open);
  std::size_t at = open + 1;
#if HANDLE_OPS_BUILD == 1
  if (name == "PrinterCreatorS" || name == "SetLog") return true;
#elif HANDLE_OPS_BUILD == 2
  if (name != "POS_S_BarcodeQR") return true;
#else
  if (name == "PTR_Open") return true;
  if (name == "PTR_Close") return true;  // also after a failed open, on the cell as it is
#endif
  return line.compare(at, 2, "0,") != 0 && line.compare(at, 2, "0)") != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& sim = stand_in();
  vorn::fuzz::Input in(data, size);
  sim.reset();
  build::reset();
  const unsigned settings = in.byte();
  for (std::size_t k = 0; k < std::size(kSettings); ++k)
    if (settings & (1u << k)) impressora_tratou_argumento(kSettings[k]);
  impressora_inicia();
  for (int ops = 0; in.size() > 0 && ops < 64; ++ops) {
    const int op = in.byte() % 12;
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
      case 4:
        impressora_avanca_corta(static_cast<int16_t>(arg));
        break;
      case 5:
        impressora_le_papel();
        impressora_le_sensores();
        if (arg & 1) impressora_abre_gaveta();
        break;
      case 6: {
        const int n = arg < 0 ? 0 : arg;
        auto out = std::make_unique<char[]>(static_cast<std::size_t>(n) + 1);
        impressora_le_modelo(out.get(), n);
        break;
      }
      case 7:
        impressora_imprime_logotipo();
        break;
      case 8:
        fpemu::build.line_command(arg & 1 ? '"' : '!', text.get());
        break;
      case 9:
      case 10: {
        const std::string fn = kFunctions[static_cast<unsigned>(arg) % std::size(kFunctions)];
        sim.script(fn, answer(fn, in.byte(), static_cast<int8_t>(in.byte()) * 1000));
        break;
      }
      default:
        if (impressora_colunas() > 58 || impressora_colunas() < 0) __builtin_trap();
#if HANDLE_OPS_BUILD == 3
        if (build::state().queued > build::kQueueCapacity) __builtin_trap();
#endif
        break;
    }
  }
  impressora_avanca_corta(0);
  for (const auto& l : sim.journal())
    if (!handle_ok(l)) __builtin_trap();
  return 0;
}
