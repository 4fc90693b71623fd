// Stand-in for the SI-300 library: every call journaled, answers from the
// scripts (1 is done), and what a call that answered 1 printed written to
// the paper file "SI300.paper". Status items are scripted one by one
// ("SI300_rConsultaStatusImpressora.8"); without a script item 8 reports
// the slip document in place, and removed once after a slip operation.
#include <cstdint>
#include <cstring>
#include <string>

#include "vorn/sim/receiptkit.hpp"
#include "vorn/sim/simcore.hpp"
#include "vorn/sim/slipkit.hpp"

namespace {

// Exports the SI300 entry points as thin wrappers: each hands its arguments to vorn::sim::call
// under a name from the table below and returns the integer answer. Wrappers that stand for
// printing also add a bracketed marker, or the lines made by parse_si300, to the paper when the
// answer is 1. The only state kept here is g_printed, which the authentication, cheque and CMC7
// calls set. Status item 8 reads and clears it, so the order of slip calls and status queries
// decides what that item reports.
constexpr std::string_view kBase = "SI300";

// Each row gives the call name, one letter per argument, the result letter and the default script.
// The letters must match what the wrapper passes: "iio" stands for two integers and an output
// buffer. Numbered status rows are separate names, so a test can script item 4 without touching
// item 7. The row for item 8 has no "out=", which leaves room for the fallback computed from
// g_printed.
const vorn::sim::Function kFunctions[] = {
    {"SI300_eBuscarPortaVelocidade", "", 'i', "1"},
    {"SI300_fecharPorta", "", 'i', "1"},
    {"SI300_iAcionarGaveta", "", 'i', "1"},
    {"SI300_Autenticar_Doc", "s", 'i', "1"},
    {"SI300_iImprimeCheque", "ssssss", 'i', "1"},
    {"SI300_iImprimirTexto", "si", 'i', "1"},
    {"SI300_iImprimirXML", "siiiiiii", 'i', "1"},
    {"SI300_iImprimirXMLString", "siiiiiii", 'i', "1"},
    // Output buffers take the scripted text whole: a long one shows what
    // the caller's guard is worth.
    {"SI300_Ler_CMC7", "o", 'i', "1;out=/00000000=0000000000^000000000000X"},
    {"SI300_ModeloImpressora", "o", 'i', "1;out=SI-300"},
    {"SI300_regEnterFinal", "s", 'i', "1"},
    {"SI300_rStatusGaveta", "o", 'i', "1;out=0"},
    {"SI300_rConsultaStatusImpressora", "iio", 'i', "1;out=0"},
    {"SI300_rConsultaStatusImpressora.3", "iio", 'i', "1;out=0"},
    {"SI300_rConsultaStatusImpressora.4", "iio", 'i', "1;out=1"},
    {"SI300_rConsultaStatusImpressora.6", "iio", 'i', "1;out=1"},
    {"SI300_rConsultaStatusImpressora.7", "iio", 'i', "1;out=0"},
    {"SI300_rConsultaStatusImpressora.8", "iio", 'i', "1"},
};

// A slip operation reached the library: the document leaves once.
constinit bool g_printed = false;

// Null becomes an empty string, because building a std::string from a null pointer is undefined.
std::string text(const char* s) { return s ? s : ""; }

// The marker is built before this runs, whatever the answer; only the write depends on the answer
// being 1.
int32_t printed(int32_t answer, const std::string& marker) {
  if (answer == 1) vorn::sim::receipt::write_line(kBase, marker);
  return answer;
}

// Scripted text into the caller's buffer, whole (or `fallback` when the
// answer gave none).
int32_t text_out(std::string_view name, int32_t item, int32_t a, char* out, bool with_item,
                 const char* fallback) {
  // The zero fill is what lets the first byte tell later whether the script supplied any text.
  std::string local(4096, '\0');
  const int32_t r = with_item ? vorn::sim::call(name, item, a, local.data()).i32()
                              : vorn::sim::call(name, local.data()).i32();
  // Scripted text wins over the fallback. With neither, the empty string is still copied, so the
  // caller's old content is replaced by a lone NUL.
  if (local[0] == '\0' && fallback) local = fallback;
  // Copies the text and its NUL, not the 4096 bytes: the answer "0" writes two bytes. A null
  // buffer skips the copy, after the call has already been made.
  if (out) std::memcpy(out, local.c_str(), std::strlen(local.c_str()) + 1);
  return r;
}

// The two numbers are joined without a separator: kind "XML", text "f", a = 1 and b = 0 give
// "[extrato XML 10 f]".
std::string extract(const char* kind, const char* t, int32_t a, int32_t b) {
  return "[extrato " + std::string(kind) + " " + std::to_string(a) + std::to_string(b) + " " +
         text(t) + "]";
}

}  // namespace

VORN_SIM_TABLE(kFunctions)

extern "C" {

VR_DLLEXPORT int32_t VR_STDCALL SI300_eBuscarPortaVelocidade(void) {
  return vorn::sim::call("SI300_eBuscarPortaVelocidade").i32();
}
VR_DLLEXPORT int32_t VR_STDCALL SI300_fecharPorta(void) {
  return vorn::sim::call("SI300_fecharPorta").i32();
}
VR_DLLEXPORT int32_t VR_STDCALL SI300_iAcionarGaveta(void) {
  return printed(vorn::sim::call("SI300_iAcionarGaveta").i32(), "[gaveta]");
}
VR_DLLEXPORT int32_t VR_STDCALL SI300_Autenticar_Doc(const char* t) {
  // Set before the call and whatever it answers, so an authentication scripted to fail still makes
  // the next item 8 query report the document removed.
  g_printed = true;
  return printed(vorn::sim::call("SI300_Autenticar_Doc", t).i32(),
                 "[slip autenticacao " + text(t) + "]");
}
VR_DLLEXPORT int32_t VR_STDCALL SI300_iImprimeCheque(const char* layout, const char* t2,
                                                     const char* t4, const char* t5, const char* t3,
                                                     const char* t6) {
  g_printed = true;
  // The call and the marker both follow the declared parameter order, in which t3 comes after t5.
  return printed(vorn::sim::call("SI300_iImprimeCheque", layout, t2, t4, t5, t3, t6).i32(),
                 "[slip cheque " + text(layout) + "|" + text(t2) + "|" + text(t4) + "|" + text(t5) +
                     "|" + text(t3) + "|" + text(t6) + "]");
}
// A length of 0 means up to the NUL.
VR_DLLEXPORT int32_t VR_STDCALL SI300_iImprimirTexto(const char* t, int32_t n) {
  // A positive n takes exactly that many bytes, tags included, so the caller must supply at least
  // n: "<c>CD\nEF</c>" with 5 becomes "<c>CD". A negative n is treated like 0.
  const std::string s = !t      ? std::string()
                        : n > 0 ? std::string(t, static_cast<std::size_t>(n))
                                : std::string(t);
  const int32_t r = vorn::sim::call("SI300_iImprimirTexto", s.c_str(), n).i32();
  if (r == 1) vorn::sim::receipt::write_lines(kBase, vorn::sim::slip::parse_si300(s));
  return r;
}
VR_DLLEXPORT int32_t VR_STDCALL SI300_iImprimirXML(const char* name, int32_t p1, int32_t p2,
                                                   int32_t a, int32_t p4, int32_t p5, int32_t b,
                                                   int32_t p7) {
  // Only a and b show in the marker; the other numbers can be checked through the call's arguments
  // alone.
  return printed(vorn::sim::call("SI300_iImprimirXML", name, p1, p2, a, p4, p5, b, p7).i32(),
                 extract("XML", name, a, b));
}
VR_DLLEXPORT int32_t VR_STDCALL SI300_iImprimirXMLString(const char* content, int32_t p1,
                                                         int32_t p2, int32_t a, int32_t p4,
                                                         int32_t p5, int32_t b, int32_t p7) {
  return printed(
      vorn::sim::call("SI300_iImprimirXMLString", content, p1, p2, a, p4, p5, b, p7).i32(),
      extract("XMLString", content, a, b));
}
VR_DLLEXPORT int32_t VR_STDCALL SI300_Ler_CMC7(char* buffer) {
  // Reading the CMC7 line counts as a slip operation too, so it also affects status item 8.
  g_printed = true;
  const int32_t r = vorn::sim::call("SI300_Ler_CMC7", buffer).i32();
  // The marker is read back from the caller's buffer, so the paper shows the text the caller
  // received.
  if (r == 1 && buffer) vorn::sim::receipt::write_line(kBase, "[cmc7 " + text(buffer) + "]");
  return r;
}
VR_DLLEXPORT int32_t VR_STDCALL SI300_ModeloImpressora(char* record) {
  return vorn::sim::call("SI300_ModeloImpressora", record).i32();
}
VR_DLLEXPORT int32_t VR_STDCALL SI300_regEnterFinal(const char* value) {
  return vorn::sim::call("SI300_regEnterFinal", value).i32();
}
VR_DLLEXPORT int32_t VR_STDCALL SI300_rStatusGaveta(char* buffer) {
  return vorn::sim::call("SI300_rStatusGaveta", buffer).i32();
}
VR_DLLEXPORT int32_t VR_STDCALL SI300_rConsultaStatusImpressora(int32_t item, int32_t a,
                                                                char* buffer) {
  switch (item) {
    case 3:
    case 4:
    case 6:
    case 7:
      // The name is built from the item, 4 giving "SI300_rConsultaStatusImpressora.4". The
      // temporary string lives until text_out returns, which keeps the string_view valid.
      return text_out("SI300_rConsultaStatusImpressora." + std::to_string(item), item, a, buffer,
                      true, nullptr);
    case 8: {
      const char* document = g_printed ? "1" : "0";
      const int32_t r =
          text_out("SI300_rConsultaStatusImpressora.8", item, a, buffer, true, document);
      // Cleared by every item 8 query, even when a script supplied the text. Several slip
      // operations before one query therefore yield a single "1", and the next query yields "0".
      g_printed = false;
      return r;
    }
    default:
      // Other items share the unnumbered script; the item is still passed as an argument.
      return text_out("SI300_rConsultaStatusImpressora", item, a, buffer, true, nullptr);
  }
}

}  // extern "C"
