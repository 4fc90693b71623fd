// Stand-in for the SNBC receipt library POSDLL: POS_Open answers a handle
// ((intptr_t)-1 when it fails) that only the QR-code call takes, 1001 is
// success, and what a successful call printed goes to "POSDLL.paper".
#include <cstring>
#include <string>

#include "common.hpp"
#include "vorn/sim/simcore.hpp"

namespace {

namespace hp = vorn::sim::handleprinters;
using hp::text;

// Exports journal their call through vorn::sim::call and compare the answer with kOk before
// touching the paper, so 0 counts as a failure here. POS_S_TextOut gathers text in the shared
// line, POS_FeedLine prints it, and cuts, drawer pulses and codes go through marked(), which
// prints waiting text before their marker. A successful POS_Open empties the line. Since most
// calls carry no handle, that one line stands for the one open printer.
constexpr std::string_view kBase = "POSDLL";

// The status byte: cover closed (0x04 set), paper present.
const vorn::sim::Function kFunctions[] = {
    {"POS_Open", "siiiii", 'l', "8589934683"},
    {"POS_Close", "", 'i', "1001"},
    {"POS_KickOutDrawer", "iii", 'i', "1001"},
    {"POS_CutPaper", "ii", 'i', "1001"},
    {"POS_FeedLine", "", 'i', "1001"},
    {"POS_S_BarcodeQR", "lsiiiiii", 'i', "1001"},
    {"POS_S_TextOut", "siiiii", 'i', "1001"},
    {"POS_RTQueryStatus", "O", 'i', "1001;out=4"},
    {"POS_S_SetBarcode", "siiiiiii", 'i', "1001"},
    {"POS_SetCharSetAndCodePage", "ii", 'i', "1001"},
    {"POS_SetLineSpacing", "i", 'i', "1001"},
    {"POS_SetMode", "i", 'i', "1001"},
    {"POS_SetRightSpacing", "i", 'i', "1001"},
};

// Both the print calls and marked() test for this value, and the table's defaults for the 'i'
// functions repeat it; a changed success code has to change in both places.
constexpr int32_t kOk = 1001;
hp::Line line(kBase);

// The marker text is built before the answer is tested, so a refused call still formats it but
// leaves the line and the paper untouched.
int32_t marked(int32_t answer, const std::string& marker) {
  if (answer == kOk) line.marker(marker);
  return answer;
}

// At most `length` characters of a text that may end sooner.
std::string counted(const char* t, int32_t length) {
  // A null text or a length of 0 or less gives an empty string; the check also keeps a negative
  // length from turning into a huge size_t below.
  if (!t || length <= 0) return {};
  // The search stops at length, so the text needs no terminator within that range. "DATAxx" with 4
  // gives "DATA", while "AB" with 10 gives "AB".
  const void* nul = std::memchr(t, '\0', static_cast<std::size_t>(length));
  return std::string(t, nul ? static_cast<const char*>(nul) - t : length);
}

}  // namespace

VORN_SIM_TABLE(kFunctions)

extern "C" {

VR_DLLEXPORT intptr_t VR_STDCALL POS_Open(const char* port, int32_t speed, int32_t data,
                                          int32_t stop, int32_t parity, int32_t mode) {
  // Read as 64 bits, since the default 8589934683 is 2 * 2^32 + 91 and a 32-bit read would leave
  // 91.
  const int64_t h = vorn::sim::call("POS_Open", port, speed, data, stop, parity, mode).i64();
  // Failure is -1 here, not a missing 1001, and a failed open keeps the text that was waiting.
  if (h != -1) line.drop();
  return static_cast<intptr_t>(h);
}
VR_DLLEXPORT int32_t VR_STDCALL POS_Close(void) { return vorn::sim::call("POS_Close").i32(); }
VR_DLLEXPORT int32_t VR_STDCALL POS_KickOutDrawer(int32_t pin, int32_t on, int32_t off) {
  return marked(vorn::sim::call("POS_KickOutDrawer", pin, on, off).i32(), "[gaveta]");
}
VR_DLLEXPORT int32_t VR_STDCALL POS_CutPaper(int32_t mode, int32_t lines) {
  return marked(vorn::sim::call("POS_CutPaper", mode, lines).i32(), "[corte]");
}
VR_DLLEXPORT int32_t VR_STDCALL POS_FeedLine(void) {
  const int32_t r = vorn::sim::call("POS_FeedLine").i32();
  // The call has no count: one feed prints the waiting text, or a blank line when there is none.
  if (r == kOk) line.feed(1);
  return r;
}
VR_DLLEXPORT int32_t VR_STDCALL POS_S_BarcodeQR(intptr_t h, const char* data, int32_t position,
                                                int32_t module, int32_t a, int32_t b,
                                                int32_t length, int32_t level) {
  // Only the first length characters reach the paper, while the journal receives the data pointer
  // as it was passed.
  return marked(vorn::sim::call("POS_S_BarcodeQR", static_cast<int64_t>(h), data, position, module,
                                a, b, length, level)
                    .i32(),
                "[qrcode " + counted(data, length) + "]");
}
// Non-zero `condensed` and `expanded` mark the line.
VR_DLLEXPORT int32_t VR_STDCALL POS_S_TextOut(const char* t, int32_t x, int32_t width,
                                              int32_t height, int32_t condensed, int32_t expanded) {
  const int32_t r =
      vorn::sim::call("POS_S_TextOut", t, x, width, height, condensed, expanded).i32();
  if (r == kOk) {
    // Any non-zero value counts, so an expanded of 8 marks the line just as 1 would.
    if (condensed) line.add_marker("[cond]");
    if (expanded) line.add_marker("[exp]");
    line.add(text(t));
  }
  return r;
}
VR_DLLEXPORT int32_t VR_STDCALL POS_RTQueryStatus(unsigned char* status) {
  // The output is stored as an int32_t, so it goes through a full cell and is then narrowed to the
  // caller's byte: a scripted 144 arrives as 0x90. A null status is passed on as null.
  int32_t cell = status ? *status : 0;
  const int32_t r = vorn::sim::call("POS_RTQueryStatus", status ? &cell : nullptr).i32();
  if (status) *status = static_cast<unsigned char>(cell);
  return r;
}
VR_DLLEXPORT int32_t VR_STDCALL POS_S_SetBarcode(const char* t, int32_t position, int32_t symbology,
                                                 int32_t width, int32_t height, int32_t hri,
                                                 int32_t font, int32_t length) {
  return marked(
      vorn::sim::call("POS_S_SetBarcode", t, position, symbology, width, height, hri, font, length)
          .i32(),
      "[barras " + hp::symbology(symbology) + " " + counted(t, length) + "]");
}
VR_DLLEXPORT int32_t VR_STDCALL POS_SetCharSetAndCodePage(int32_t set, int32_t page) {
  return vorn::sim::call("POS_SetCharSetAndCodePage", set, page).i32();
}
VR_DLLEXPORT int32_t VR_STDCALL POS_SetLineSpacing(int32_t space) {
  return vorn::sim::call("POS_SetLineSpacing", space).i32();
}
VR_DLLEXPORT int32_t VR_STDCALL POS_SetMode(int32_t mode) {
  return vorn::sim::call("POS_SetMode", mode).i32();
}
VR_DLLEXPORT int32_t VR_STDCALL POS_SetRightSpacing(int32_t space) {
  return vorn::sim::call("POS_SetRightSpacing", space).i32();
}

}  // extern "C"
