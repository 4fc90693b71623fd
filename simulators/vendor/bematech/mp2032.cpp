// Stand-in for mp2032.dll: every call journaled, answers from the scripts
// (1 is success), and what a successful call printed written to the paper
// file "mp2032.paper". The raw bytes of ComandoTX are written in
// hexadecimal to "mp2032.tx" (one line a send) and go through the ESC/POS
// interpreter in its Bematech reading, whose paper lines (QR codes, the
// drawer and others) are written as they come.
#include <fstream>
#include <mutex>
#include <string>

#include "vorn/sim/escposinterp.hpp"
#include "vorn/sim/receiptkit.hpp"
#include "vorn/sim/simcore.hpp"

namespace {

constexpr std::string_view kBase = "mp2032";

const vorn::sim::Function kFunctions[] = {
    {"IniciaPorta", "s", 'i', "1"},
    {"FechaPorta", "", 'i', "1"},
    {"AcionaGuilhotina", "i", 'i', "1"},
    {"BematechTX", "s", 'i', "1"},
    {"ComandoTX", "pi", 'i', "1"},
    {"ImprimeCodigoBarrasCODABAR", "s", 'i', "1"},
    {"ImprimeCodigoBarrasCODE128", "s", 'i', "1"},
    {"ImprimeCodigoBarrasCODE39", "s", 'i', "1"},
    {"ImprimeCodigoBarrasEAN13", "s", 'i', "1"},
    {"ImprimeCodigoBarrasEAN8", "s", 'i', "1"},
    {"ImprimeCodigoBarrasITF", "s", 'i', "1"},
    {"ConfiguraCodigoBarras", "iiiii", 'i', "1"},
    {"ConfiguraModeloImpressora", "i", 'i', "1"},
    {"ConfiguraTaxaSerial", "i", 'i', "1"},
    {"PrintNVBitmap", "ii", 'i', "1"},
    {"Le_Status", "", 'i', "24"},
    {"Le_Status_Gaveta", "", 'i', "1"},
};

std::string text(const char* s) { return s ? s : ""; }

int32_t printed(int32_t answer, const std::string& lines) {
  if (answer == 1) vorn::sim::receipt::write_lines(kBase, lines);
  return answer;
}

int32_t barcode(const char* name, const char* symbology, const char* t) {
  return printed(vorn::sim::call(name, t).i32(),
                 "[barras " + std::string(symbology) + " " + text(t) + "]");
}

// The printer's own reading of raw bytes: one interpreter for the life of
// the library, so a command sent in pieces is read whole.
std::mutex g_mu;
vorn::sim::escpos::Interpreter& interpreter() {
  static auto* i = [] {
    auto* p = new vorn::sim::escpos::Interpreter(1);
    p->set_personality(vorn::sim::escpos::kBematech);
    return p;
  }();
  return *i;
}

}  // namespace

VORN_SIM_TABLE(kFunctions)

extern "C" {

VR_DLLEXPORT int32_t VR_STDCALL IniciaPorta(const char* port) {
  return vorn::sim::call("IniciaPorta", port).i32();
}
VR_DLLEXPORT int32_t VR_STDCALL FechaPorta(void) { return vorn::sim::call("FechaPorta").i32(); }
VR_DLLEXPORT int32_t VR_STDCALL AcionaGuilhotina(int32_t mode) {
  return printed(vorn::sim::call("AcionaGuilhotina", mode).i32(), "[corte]");
}
VR_DLLEXPORT int32_t VR_STDCALL BematechTX(const char* t) {
  std::string lines = text(t);
  if (!lines.empty() && lines.back() == '\n') lines.pop_back();
  return printed(vorn::sim::call("BematechTX", t).i32(), lines);
}
VR_DLLEXPORT int32_t VR_STDCALL ComandoTX(const char* bytes, int32_t length) {
  const int32_t r = vorn::sim::call("ComandoTX", bytes, length).i32();
  if (!bytes || length <= 0) return r;
  {
    // Every send as it came, in hexadecimal, one line each.
    std::ofstream tx(std::string(kBase) + ".tx", std::ios::app | std::ios::binary);
    tx << vorn::sim::escpos::spaced_hex(std::string_view(bytes, static_cast<std::size_t>(length)))
       << '\n';
  }
  if (r != 1) return r;
  std::lock_guard<std::mutex> lock(g_mu);
  auto& interp = interpreter();
  const std::size_t before = interp.paper().size();
  interp.feed(std::string_view(bytes, static_cast<std::size_t>(length)));
  const auto& paper = interp.paper();
  std::string lines;
  for (std::size_t k = before; k < paper.size(); ++k)
    lines += paper[k] + (k + 1 < paper.size() ? "\n" : "");
  if (!lines.empty()) vorn::sim::receipt::write_lines(kBase, lines);
  return r;
}
VR_DLLEXPORT int32_t VR_STDCALL ImprimeCodigoBarrasCODABAR(const char* t) {
  return barcode("ImprimeCodigoBarrasCODABAR", "CODABAR", t);
}
VR_DLLEXPORT int32_t VR_STDCALL ImprimeCodigoBarrasCODE128(const char* t) {
  return barcode("ImprimeCodigoBarrasCODE128", "CODE128", t);
}
VR_DLLEXPORT int32_t VR_STDCALL ImprimeCodigoBarrasCODE39(const char* t) {
  return barcode("ImprimeCodigoBarrasCODE39", "CODE39", t);
}
VR_DLLEXPORT int32_t VR_STDCALL ImprimeCodigoBarrasEAN13(const char* t) {
  return barcode("ImprimeCodigoBarrasEAN13", "EAN13", t);
}
VR_DLLEXPORT int32_t VR_STDCALL ImprimeCodigoBarrasEAN8(const char* t) {
  return barcode("ImprimeCodigoBarrasEAN8", "EAN8", t);
}
VR_DLLEXPORT int32_t VR_STDCALL ImprimeCodigoBarrasITF(const char* t) {
  return barcode("ImprimeCodigoBarrasITF", "ITF", t);
}
VR_DLLEXPORT int32_t VR_STDCALL ConfiguraCodigoBarras(int32_t height, int32_t width, int32_t a,
                                                      int32_t b, int32_t offset) {
  return vorn::sim::call("ConfiguraCodigoBarras", height, width, a, b, offset).i32();
}
VR_DLLEXPORT int32_t VR_STDCALL ConfiguraModeloImpressora(int32_t model) {
  return vorn::sim::call("ConfiguraModeloImpressora", model).i32();
}
VR_DLLEXPORT int32_t VR_STDCALL ConfiguraTaxaSerial(int32_t speed) {
  return vorn::sim::call("ConfiguraTaxaSerial", speed).i32();
}
VR_DLLEXPORT int32_t VR_STDCALL PrintNVBitmap(int32_t image, int32_t mode) {
  return printed(vorn::sim::call("PrintNVBitmap", image, mode).i32(),
                 "[logo " + std::to_string(image) + "]");
}
VR_DLLEXPORT int32_t VR_STDCALL Le_Status(void) { return vorn::sim::call("Le_Status").i32(); }
VR_DLLEXPORT int32_t VR_STDCALL Le_Status_Gaveta(void) {
  return vorn::sim::call("Le_Status_Gaveta").i32();
}

}  // extern "C"
