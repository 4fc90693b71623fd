// Stand-in for Printing.dll: every call journaled, answers from the scripts
// (0 is success), and what a successful call printed written to the paper
// file "Printing.paper": text lines without their model prefix ("{==}" or
// "{=F0}"), "[exp]" before a "{+B}" line, "[barras SYM text]", "[qrcode
// data]" and "[corte]".
#include <string>
#include <string_view>

#include "vorn/sim/receiptkit.hpp"
#include "vorn/sim/simcore.hpp"

namespace {

// Each export passes its arguments to the simulator under its own name and returns the answer it
// gets. The printing calls add to the paper only when that answer is 0, so a scripted failure
// leaves no trace there. Text goes through paper_of, while bar codes and QR codes become one
// bracketed line built with text(). Nothing here remembers whether the printer was opened, so the
// paper does not depend on that call.
constexpr std::string_view kBase = "Printing";

// The argument letters follow each export's parameters in order: "iisi" is size, level, data and
// length.
const vorn::sim::Function kFunctions[] = {
    {"dpsdk_OpenPrinter", "iii", 'i', "0"},  {"dpsdk_ClosePrinter", "", 'i', "0"},
    {"dpsdk_CutPaper", "", 'i', "0"},        {"dpsdk_GetPrinterModel", "", 'i', "5"},
    {"dpsdk_PrintText", "s", 'i', "0"},      {"dpsdk_SetBarcodePrintSettings", "iiii", 'i', "0"},
    {"dpsdk_PrintBarcode", "isi", 'i', "0"}, {"dpsdk_PrintBarcodeQRCode", "iisi", 'i', "0"},
};

// The paper lines of one text: each line feed ends a line.
std::string paper_of(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A final line feed leaves nothing to loop over, so "A\n" gives one line and "A\n\n" gives
    // two, the second empty.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    // Tried in this order, one after the other, so "{==}{=F0}X" loses both prefixes but
    // "{=F0}{==}X" only the first. "{+B}" is looked for afterwards: "{==}{+B}Hi" becomes "[exp]"
    // and then "Hi".
    for (std::string_view p : {"{==}", "{=F0}"})
      if (line.substr(0, p.size()) == p) line.remove_prefix(p.size());
    if (line.substr(0, 4) == "{+B}") {
      line.remove_prefix(4);
      out += "[exp]\n";
    }
    out.append(line);
    out += '\n';
  }
  // Line feeds separate the lines of the result, so the one after the last line is dropped.
  if (!out.empty()) out.pop_back();
  return out;
}

// A number not listed here, such as 7, still prints, with "?" as its name.
const char* symbology(int n) {
  switch (n) {
    case 2:
      return "EAN13";
    case 3:
      return "EAN8";
    case 4:
      return "CODE39";
    case 5:
      return "ITF";
    case 6:
      return "CODABAR";
    case 8:
      return "CODE128";
    default:
      return "?";
  }
}

// A negative length, or one beyond the end, keeps the whole string; "12345" with 3 gives "123".
// The string is copied up to its terminator before the cut, so it must be terminated even when a
// length is given. Null gives empty text.
std::string text(const char* s, int length) {
  if (!s) return {};
  std::string t(s);
  if (length >= 0 && static_cast<std::size_t>(length) < t.size()) t.resize(length);
  return t;
}

}  // namespace

VORN_SIM_TABLE(kFunctions)

extern "C" {

VR_DLLEXPORT int32_t VR_STDCALL dpsdk_OpenPrinter(int32_t port, int32_t speed, int32_t mode) {
  return vorn::sim::call("dpsdk_OpenPrinter", port, speed, mode).i32();
}
VR_DLLEXPORT int32_t VR_STDCALL dpsdk_ClosePrinter(void) {
  return vorn::sim::call("dpsdk_ClosePrinter").i32();
}
VR_DLLEXPORT int32_t VR_STDCALL dpsdk_CutPaper(void) {
  const int32_t r = vorn::sim::call("dpsdk_CutPaper").i32();
  if (r == 0) vorn::sim::receipt::write_line(kBase, "[corte]");
  return r;
}
VR_DLLEXPORT int32_t VR_STDCALL dpsdk_GetPrinterModel(void) {
  return vorn::sim::call("dpsdk_GetPrinterModel").i32();
}
VR_DLLEXPORT int32_t VR_STDCALL dpsdk_PrintText(const char* t) {
  const int32_t r = vorn::sim::call("dpsdk_PrintText", t).i32();
  // Null or empty text prints nothing even on success, and the null test has to come before
  // paper_of, whose string_view cannot be built from null.
  if (r == 0 && t && *t) vorn::sim::receipt::write_lines(kBase, paper_of(t));
  return r;
}
VR_DLLEXPORT int32_t VR_STDCALL dpsdk_SetBarcodePrintSettings(int32_t a, int32_t width, int32_t c,
                                                              int32_t height) {
  // Only passed on: these settings do not change the paper line of a later bar code.
  return vorn::sim::call("dpsdk_SetBarcodePrintSettings", a, width, c, height).i32();
}
VR_DLLEXPORT int32_t VR_STDCALL dpsdk_PrintBarcode(int32_t sym, const char* t, int32_t length) {
  const int32_t r = vorn::sim::call("dpsdk_PrintBarcode", sym, t, length).i32();
  // Symbology 2 with "7891234567895" and length 12 prints "[barras EAN13 789123456789]".
  if (r == 0)
    vorn::sim::receipt::write_line(
        kBase, std::string("[barras ") + symbology(sym) + " " + text(t, length) + "]");
  return r;
}
VR_DLLEXPORT int32_t VR_STDCALL dpsdk_PrintBarcodeQRCode(int32_t size, int32_t level,
                                                         const char* data, int32_t length) {
  const int32_t r = vorn::sim::call("dpsdk_PrintBarcodeQRCode", size, level, data, length).i32();
  // Size and level go to the simulator call but not to the paper; null data prints "[qrcode ]".
  if (r == 0) vorn::sim::receipt::write_line(kBase, "[qrcode " + text(data, length) + "]");
  return r;
}

}  // extern "C"
