// Stand-in for miniImpressorasCIS.dll: every call journaled, answers from
// the scripts (1 is success), and what a successful call printed written to
// the paper file "miniImpressorasCIS.paper". The raw bytes of CIS_ComandoTX
// are written in hexadecimal to "miniImpressorasCIS.tx" (one line a send)
// and go through the ESC/POS interpreter, whose paper lines (QR codes and
// others) are written as they come.
#include <fstream>
#include <mutex>
#include <string>

#include "vorn/sim/escposinterp.hpp"
#include "vorn/sim/receiptkit.hpp"
#include "vorn/sim/simcore.hpp"

namespace {

constexpr std::string_view kBase = "miniImpressorasCIS";

const vorn::sim::Function kFunctions[] = {
    {"CIS_IniciaPorta", "s", 'i', "1"},
    {"CIS_FechaPorta", "", 'i', "1"},
    {"CIS_ConfiguraTaxaSerial", "i", 'i', "1"},
    {"CIS_AcionaGaveta", "", 'i', "1"},
    {"CIS_AcionaGuilhotina", "i", 'i', "1"},
    {"CIS_ComandoTX", "pi", 'i', "1"},
    {"CIS_ImprimeTexto", "s", 'i', "1"},
    // The output buffer takes the scripted text whole: a long one shows
    // what the caller's guard is worth.
    {"CIS_LeModelo", "o", 'i', "1;out=_PR-3000"},
    {"CIS_Le_Status", "", 'i', "24"},
    {"CIS_Le_Status_Gaveta", "", 'i', "0"},
    {"CIS_ImprimeCodigoBarrasCODABAR", "s", 'i', "1"},
    {"CIS_ImprimeCodigoBarrasCODE128", "s", 'i', "1"},
    {"CIS_ImprimeCodigoBarrasCODE39", "s", 'i', "1"},
    {"CIS_ImprimeCodigoBarrasEAN13", "s", 'i', "1"},
    {"CIS_ImprimeCodigoBarrasEAN8", "s", 'i', "1"},
    {"CIS_ImprimeCodigoBarrasITF", "s", 'i', "1"},
    {"CIS_ConfiguraCodigoBarras", "iiiii", 'i', "1"},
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
  static auto* i = new vorn::sim::escpos::Interpreter(1);
  return *i;
}

}  // namespace

VORN_SIM_TABLE(kFunctions)

extern "C" {

VR_DLLEXPORT int32_t VR_STDCALL CIS_IniciaPorta(const char* port) {
  return vorn::sim::call("CIS_IniciaPorta", port).i32();
}
VR_DLLEXPORT int32_t VR_STDCALL CIS_FechaPorta(void) {
  return vorn::sim::call("CIS_FechaPorta").i32();
}
VR_DLLEXPORT int32_t VR_STDCALL CIS_ConfiguraTaxaSerial(int32_t speed) {
  return vorn::sim::call("CIS_ConfiguraTaxaSerial", speed).i32();
}
VR_DLLEXPORT int32_t VR_STDCALL CIS_AcionaGaveta(void) {
  return printed(vorn::sim::call("CIS_AcionaGaveta").i32(), "[gaveta]");
}
VR_DLLEXPORT int32_t VR_STDCALL CIS_AcionaGuilhotina(int32_t mode) {
  return printed(vorn::sim::call("CIS_AcionaGuilhotina", mode).i32(), "[corte]");
}
VR_DLLEXPORT int32_t VR_STDCALL CIS_ComandoTX(const char* bytes, int32_t length) {
  const int32_t r = vorn::sim::call("CIS_ComandoTX", bytes, length).i32();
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
VR_DLLEXPORT int32_t VR_STDCALL CIS_ImprimeTexto(const char* t) {
  std::string lines = text(t);
  if (!lines.empty() && lines.back() == '\n') lines.pop_back();
  return printed(vorn::sim::call("CIS_ImprimeTexto", t).i32(), lines);
}
VR_DLLEXPORT int32_t VR_STDCALL CIS_LeModelo(char* record) {
  return vorn::sim::call("CIS_LeModelo", record).i32();
}
VR_DLLEXPORT int32_t VR_STDCALL CIS_Le_Status(void) {
  return vorn::sim::call("CIS_Le_Status").i32();
}
VR_DLLEXPORT int32_t VR_STDCALL CIS_Le_Status_Gaveta(void) {
  return vorn::sim::call("CIS_Le_Status_Gaveta").i32();
}
VR_DLLEXPORT int32_t VR_STDCALL CIS_ImprimeCodigoBarrasCODABAR(const char* t) {
  return barcode("CIS_ImprimeCodigoBarrasCODABAR", "CODABAR", t);
}
VR_DLLEXPORT int32_t VR_STDCALL CIS_ImprimeCodigoBarrasCODE128(const char* t) {
  return barcode("CIS_ImprimeCodigoBarrasCODE128", "CODE128", t);
}
VR_DLLEXPORT int32_t VR_STDCALL CIS_ImprimeCodigoBarrasCODE39(const char* t) {
  return barcode("CIS_ImprimeCodigoBarrasCODE39", "CODE39", t);
}
VR_DLLEXPORT int32_t VR_STDCALL CIS_ImprimeCodigoBarrasEAN13(const char* t) {
  return barcode("CIS_ImprimeCodigoBarrasEAN13", "EAN13", t);
}
VR_DLLEXPORT int32_t VR_STDCALL CIS_ImprimeCodigoBarrasEAN8(const char* t) {
  return barcode("CIS_ImprimeCodigoBarrasEAN8", "EAN8", t);
}
VR_DLLEXPORT int32_t VR_STDCALL CIS_ImprimeCodigoBarrasITF(const char* t) {
  return barcode("CIS_ImprimeCodigoBarrasITF", "ITF", t);
}
VR_DLLEXPORT int32_t VR_STDCALL CIS_ConfiguraCodigoBarras(int32_t height, int32_t width, int32_t a,
                                                          int32_t b, int32_t offset) {
  return vorn::sim::call("CIS_ConfiguraCodigoBarras", height, width, a, b, offset).i32();
}

}  // extern "C"
