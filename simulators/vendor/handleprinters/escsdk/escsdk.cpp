// Stand-in for the Elgin receipt library ESC_SDK: a printer handle from
// PrinterCreatorS that every other call takes, 0 for success, and what a
// successful call printed written to "ESC_SDK.paper".
#include <string>

#include "common.hpp"
#include "vorn/sim/simcore.hpp"

namespace {

namespace hp = vorn::sim::handleprinters;
using hp::number;
using hp::text;

// Each export passes its arguments to vorn::sim::call under its own name and returns the answer,
// which comes from kFunctions until a test scripts another. Calls that print something then check
// for 0 and touch the paper only on success. PrintText merely gathers text in the shared line,
// FeedLine prints it, and cuts, drawer pulses, bar codes and images go through marked(), which
// prints any waiting text ahead of their own marker. PortOpen empties the line, so a caller opens
// the port before printing.
constexpr std::string_view kBase = "ESC_SDK";

// Handles are above 2^32, so a caller that keeps only 32 bits shows.
const vorn::sim::Function kFunctions[] = {
    {"PrinterCreatorS", "s", 'l', "4294967521"},
    {"PrinterDestroy", "l", 'i', "0"},
    {"PortOpen", "ls", 'i', "0"},
    {"PortClose", "l", 'i', "0"},
    {"GetCashDrawerState", "lO", 'i', "0"},
    {"CutPaper", "lii", 'i', "0"},
    {"FeedLine", "li", 'i', "0"},
    {"OpenCashDrawer", "liii", 'i', "0"},
    {"PrintBarCode", "lisiiii", 'i', "0"},
    {"PrintImage", "lsi", 'i', "0"},
    {"PrintSymbol", "lisiiii", 'i', "0"},
    {"PrintText", "lsiii", 'i', "0"},
    {"PrinterInitialize", "l", 'i', "0"},
    {"SetCodePage", "lii", 'i', "0"},
    {"SetTextLineSpace", "li", 'i', "0"},
    {"SetLog", "is", 'i', "0"},
    {"SelectStandardMode", "l", 'i', "0"},
};

// One line serves the whole library: the handle is journaled but never selects a line, so text
// added through one handle is printed by a feed on another.
hp::Line line(kBase);

// The answer is already known here, so a refused call (-351, say) leaves both the paper and the
// waiting text as they were.
int32_t marked(int32_t answer, const std::string& marker) {
  if (answer == 0) line.marker(marker);
  return answer;
}

}  // namespace

VORN_SIM_TABLE(kFunctions)

extern "C" {

// The answer is read as 64 bits before it becomes a pointer: 4294967521 is 2^32 + 225, and a
// caller that cut it to 32 bits would hand back 225. A scripted 0 gives a null handle.
VR_DLLEXPORT void* VR_STDCALL PrinterCreatorS(const char* model) {
  return hp::pointer(vorn::sim::call("PrinterCreatorS", model).i64());
}
VR_DLLEXPORT int32_t VR_STDCALL PrinterDestroy(void* h) {
  return vorn::sim::call("PrinterDestroy", number(h)).i32();
}
VR_DLLEXPORT int32_t VR_STDCALL PortOpen(void* h, const char* port) {
  const int32_t r = vorn::sim::call("PortOpen", number(h), port).i32();
  // Text left from before a successful open is discarded unprinted; a failed open keeps it.
  if (r == 0) line.drop();
  return r;
}
VR_DLLEXPORT int32_t VR_STDCALL PortClose(void* h) {
  return vorn::sim::call("PortClose", number(h)).i32();
}
VR_DLLEXPORT int32_t VR_STDCALL GetCashDrawerState(void* h, int32_t* state) {
  return vorn::sim::call("GetCashDrawerState", number(h), state).i32();
}
VR_DLLEXPORT int32_t VR_STDCALL CutPaper(void* h, int32_t mode, int32_t lines) {
  return marked(vorn::sim::call("CutPaper", number(h), mode, lines).i32(), "[corte]");
}
VR_DLLEXPORT int32_t VR_STDCALL FeedLine(void* h, int32_t count) {
  const int32_t r = vorn::sim::call("FeedLine", number(h), count).i32();
  // The first pass prints the waiting text and the others print empty lines, so a count of 2 after
  // "C" gives "C" and a blank. A count of 0 or less prints nothing and keeps the text waiting.
  if (r == 0) line.feed(count);
  return r;
}
VR_DLLEXPORT int32_t VR_STDCALL OpenCashDrawer(void* h, int32_t pin, int32_t on, int32_t off) {
  return marked(vorn::sim::call("OpenCashDrawer", number(h), pin, on, off).i32(), "[gaveta]");
}
VR_DLLEXPORT int32_t VR_STDCALL PrintBarCode(void* h, int32_t symbology, const char* t,
                                             int32_t width, int32_t height, int32_t hri,
                                             int32_t position) {
  return marked(
      vorn::sim::call("PrintBarCode", number(h), symbology, t, width, height, hri, position).i32(),
      "[barras " + hp::symbology(symbology) + " " + text(t) + "]");
}
VR_DLLEXPORT int32_t VR_STDCALL PrintImage(void* h, const char* file, int32_t mode) {
  return marked(vorn::sim::call("PrintImage", number(h), file, mode).i32(),
                "[logo " + text(file) + "]");
}
VR_DLLEXPORT int32_t VR_STDCALL PrintSymbol(void* h, int32_t type, const char* data, int32_t level,
                                            int32_t width, int32_t height, int32_t align) {
  return marked(
      vorn::sim::call("PrintSymbol", number(h), type, data, level, width, height, align).i32(),
      "[qrcode " + text(data) + "]");
}
// Attribute bit 0 is condensed, bit 1 expanded.
VR_DLLEXPORT int32_t VR_STDCALL PrintText(void* h, const char* t, int32_t align, int32_t attribute,
                                          int32_t size) {
  const int32_t r = vorn::sim::call("PrintText", number(h), t, align, attribute, size).i32();
  if (r == 0) {
    // Markers are kept apart from the text and come out above it, one per line, whichever was
    // added first. Attribute 3 sets both bits and gives "[cond]" and then "[exp]".
    if (attribute & 1) line.add_marker("[cond]");
    if (attribute & 2) line.add_marker("[exp]");
    line.add(text(t));
  }
  return r;
}
VR_DLLEXPORT int32_t VR_STDCALL PrinterInitialize(void* h) {
  return vorn::sim::call("PrinterInitialize", number(h)).i32();
}
VR_DLLEXPORT int32_t VR_STDCALL SetCodePage(void* h, int32_t page, int32_t mode) {
  return vorn::sim::call("SetCodePage", number(h), page, mode).i32();
}
VR_DLLEXPORT int32_t VR_STDCALL SetTextLineSpace(void* h, int32_t space) {
  return vorn::sim::call("SetTextLineSpace", number(h), space).i32();
}
VR_DLLEXPORT int32_t VR_STDCALL SetLog(int32_t on, const char* file) {
  return vorn::sim::call("SetLog", on, file).i32();
}
VR_DLLEXPORT int32_t VR_STDCALL SelectStandardMode(void* h) {
  return vorn::sim::call("SelectStandardMode", number(h)).i32();
}

}  // extern "C"
