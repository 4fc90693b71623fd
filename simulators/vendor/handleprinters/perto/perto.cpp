// Stand-in for the Perto receipt library PertoReceiptPrinter: PTR_Open
// writes the printer handle into the caller's cell, 0 is success, and what
// a successful call printed goes to "PertoReceiptPrinter.paper".
#include <cstring>
#include <string>

#include "common.hpp"
#include "vorn/plat/boundary.hpp"
#include "vorn/sim/simcore.hpp"

namespace {

namespace hp = vorn::sim::handleprinters;
using hp::text;

// Each export journals its call through vorn::sim::call and returns the scripted or default
// answer. Unlike a library that gathers text until a feed, this one writes straight to the paper:
// PTR_PrintBuffer brings whole lines, and the cut, bar code and QR code each add one marker line
// when the answer is 0. There is therefore no waiting text to reset on PTR_Open. The handle it
// writes is passed back by value, except to PTR_Close, which takes its address.
constexpr std::string_view kBase = "PertoReceiptPrinter";

// PTR_Open's output is the handle as a decimal text (above 2^32 by
// default); an empty one leaves the caller's cell as it was.
const vorn::sim::Function kFunctions[] = {
    {"PTR_Open", "so", 'i', "0;out=12884902000"},
    {"PTR_Close", "sl", 'i', "0"},
    {"PTR_Reset", "l", 'i', "0"},
    {"PTR_Eject", "l", 'i', "0"},
    {"PTR_GetDeviceStatus", "lO", 'i', "0;out=0"},
    {"PTR_SetAlign", "li", 'i', "0"},
    {"PTR_SetFont", "li", 'i', "0"},
    {"PTR_SetTable", "li", 'i', "0"},
    {"PTR_PrintBarcode", "lsiiii", 'i', "0"},
    {"PTR_PrintBuffer", "lsi", 'i', "0"},
    {"PTR_PrintQRCode", "lsii", 'i', "0"},
};

void marker(int32_t answer, const std::string& m) {
  if (answer == 0) vorn::sim::receipt::write_line(kBase, m);
}

// The symbology characters the back-end passes.
std::string symbology(int32_t s) {
  // The first two codes are characters and the last a plain number: '0' is 48 and '1' is 49, but 6
  // is the value six. The character '6' (54) would fall to the default and print "?54".
  switch (s) {
    case '0':
      return "EAN13";
    case '1':
      return "ITF";
    case 6:
      return "CODE128";
    default:
      return std::string("?").append(std::to_string(s));
  }
}

}  // namespace

VORN_SIM_TABLE(kFunctions)

extern "C" {

VR_DLLEXPORT int32_t VR_STDCALL PTR_Open(const char* service, intptr_t* handle) {
  // Scripted handle texts are short; the cell has room to spare.
  char out[256] = {};
  // The answer text goes to a local buffer because the caller's cell holds a number, not
  // characters. A null cell is passed on as null and nothing is parsed.
  const int32_t r = vorn::sim::call("PTR_Open", service, handle ? out : nullptr).i32();
  int64_t value = 0;
  // The cell is written whenever the text parses, whatever r is, so a script can pair an error
  // with a handle. Text that does not parse leaves the old value in place.
  if (handle && vorn::plat::parse_i64(out, INT64_MIN, INT64_MAX, &value))
    *handle = static_cast<intptr_t>(value);
  return r;
}
VR_DLLEXPORT int32_t VR_STDCALL PTR_Close(const char* service, intptr_t* handle) {
  // The journal gets the handle's value, not its address, with 0 standing for a null pointer. The
  // caller's cell is not cleared.
  return vorn::sim::call("PTR_Close", service, static_cast<int64_t>(handle ? *handle : 0)).i32();
}
VR_DLLEXPORT int32_t VR_STDCALL PTR_Reset(intptr_t h) {
  return vorn::sim::call("PTR_Reset", static_cast<int64_t>(h)).i32();
}
VR_DLLEXPORT int32_t VR_STDCALL PTR_Eject(intptr_t h) {
  const int32_t r = vorn::sim::call("PTR_Eject", static_cast<int64_t>(h)).i32();
  marker(r, "[corte]");
  return r;
}
VR_DLLEXPORT int32_t VR_STDCALL PTR_GetDeviceStatus(intptr_t h, unsigned char* status) {
  // The scripted output is stored as 32 bits, which would overrun the caller's single byte, so it
  // lands in this cell first. Starting from the caller's byte keeps that byte when nothing is
  // scripted.
  int32_t cell = status ? *status : 0;
  const int32_t r =
      vorn::sim::call("PTR_GetDeviceStatus", static_cast<int64_t>(h), status ? &cell : nullptr)
          .i32();
  if (status) *status = static_cast<unsigned char>(cell);
  return r;
}
VR_DLLEXPORT int32_t VR_STDCALL PTR_SetAlign(intptr_t h, int32_t alignment) {
  return vorn::sim::call("PTR_SetAlign", static_cast<int64_t>(h), alignment).i32();
}
VR_DLLEXPORT int32_t VR_STDCALL PTR_SetFont(intptr_t h, int32_t condensed) {
  return vorn::sim::call("PTR_SetFont", static_cast<int64_t>(h), condensed).i32();
}
VR_DLLEXPORT int32_t VR_STDCALL PTR_SetTable(intptr_t h, int32_t table) {
  return vorn::sim::call("PTR_SetTable", static_cast<int64_t>(h), table).i32();
}
VR_DLLEXPORT int32_t VR_STDCALL PTR_PrintBarcode(intptr_t h, const char* t, int32_t height,
                                                 int32_t width, int32_t symbology_char,
                                                 int32_t hri) {
  const int32_t r = vorn::sim::call("PTR_PrintBarcode", static_cast<int64_t>(h), t, height, width,
                                    symbology_char, hri)
                        .i32();
  marker(r, "[barras " + symbology(symbology_char) + " " + text(t) + "]");
  return r;
}
// The buffer's lines, each ended by a line feed.
VR_DLLEXPORT int32_t VR_STDCALL PTR_PrintBuffer(intptr_t h, const char* t, int32_t length) {
  const int32_t r = vorn::sim::call("PTR_PrintBuffer", static_cast<int64_t>(h), t, length).i32();
  if (r == 0 && t && length > 0) {
    // The text ends at length or at an earlier NUL, whichever comes first, so a length larger than
    // the string does not read past its terminator.
    const void* nul = std::memchr(t, '\0', static_cast<std::size_t>(length));
    std::string lines(t, nul ? static_cast<const char*>(nul) - t : length);
    // write_lines ends the last line itself, so one closing line feed is removed to avoid an extra
    // blank. "L1\n\nL3\n" becomes "L1\n\nL3" and prints three lines, the middle one empty.
    if (!lines.empty() && lines.back() == '\n') lines.pop_back();
    vorn::sim::receipt::write_lines(kBase, lines);
  }
  return r;
}
VR_DLLEXPORT int32_t VR_STDCALL PTR_PrintQRCode(intptr_t h, const char* data, int32_t size,
                                                int32_t module) {
  const int32_t r =
      vorn::sim::call("PTR_PrintQRCode", static_cast<int64_t>(h), data, size, module).i32();
  marker(r, "[qrcode " + text(data) + "]");
  return r;
}

}  // extern "C"
