// Stand-in for the Epson receipt library: every call journaled, answers
// from the scripts, and what a printed call was asked to print written to
// the paper file "InterfaceEpsonNF.paper" (only when it answers 1).
#include <string>

#include "vorn/sim/receiptkit.hpp"
#include "vorn/sim/simcore.hpp"

namespace {

// Passes each exported call, under its own name, to the shared simulator core and returns the
// integer that comes back. Functions that print also add a bracketed marker or the parsed text to
// the paper file, while port, setup, model and status calls leave the paper alone. The table and
// the exported functions must agree, since the name is the link between them.
constexpr std::string_view kBase = "InterfaceEpsonNF";

// A row holds the function's name, one letter for each C parameter in order, the result letter and
// an answer text. ComandoTX passes its bytes as "p" and not "s", as raw data may contain NULs. A
// row inside the #ifndef needs its function under the same condition.
const vorn::sim::Function kFunctions[] = {
    {"IniciaPorta", "s", 'i', "1"},
    {"FechaPorta", "", 'i', "1"},
    {"ConfiguraTaxaSerial", "i", 'i', "1"},
    {"AcionaGaveta", "", 'i', "1"},
    {"AcionaGuilhotina", "i", 'i', "1"},
    {"ComandoTX", "pi", 'i', "1"},
    {"Habilita_Log", "is", 'i', "1"},
    {"ImprimeAutenticacao", "sss", 'i', "1"},
#ifndef EPSONNF_NO_CHEQUE
    {"ImprimeCheque", "ssssss", 'i', "1"},
#endif
    {"ImprimeTextoTag", "s", 'i', "1"},
    {"EPSON_SAT_Imprimir", "ss", 'i', "1"},
    // The output buffers take the scripted text whole: a long one shows
    // what the caller's guard is worth.
    {"LeMICR", "o", 'i', "1;out=<00000000<0000000000>000000000000^"},
    {"LeModelo", "o", 'i', "1;out=_TM-T88V"},
    {"Le_Status", "", 'i', "24"},
    {"Le_Status_Slip", "o", 'i', "1;out=000"},
    {"Le_Status_Gaveta", "", 'i', "2"},
    {"ImprimeCodigoBarrasCODABAR", "s", 'i', "1"},
    {"ImprimeCodigoBarrasCODE128", "s", 'i', "1"},
    {"ImprimeCodigoBarrasCODE39", "s", 'i', "1"},
    {"ImprimeCodigoBarrasEAN13", "s", 'i', "1"},
    {"ImprimeCodigoBarrasEAN8", "s", 'i', "1"},
    {"ImprimeCodigoBarrasITF", "s", 'i', "1"},
    {"ConfiguraCodigoBarras", "iiiii", 'i', "1"},
};

// Building a std::string from a null pointer is undefined, and markers are built even for calls
// that answer something else than 1.
std::string text(const char* s) { return s ? s : ""; }

// Returns the answer unchanged, so it can wrap a call in the return statement; 1 adds the marker,
// while any other value leaves the paper as it was.
int32_t printed(int32_t answer, const std::string& marker) {
  if (answer == 1) vorn::sim::receipt::write_line(kBase, marker);
  return answer;
}

// The name selects the table row, the symbology appears only in the marker: EAN13 with "789"
// prints "[barras EAN13 789]".
int32_t barcode(const char* name, const char* symbology, const char* t) {
  return printed(vorn::sim::call(name, t).i32(),
                 "[barras " + std::string(symbology) + " " + text(t) + "]");
}

}  // namespace

VORN_SIM_TABLE(kFunctions)

extern "C" {

VR_DLLEXPORT int32_t VR_STDCALL IniciaPorta(const char* port) {
  return vorn::sim::call("IniciaPorta", port).i32();
}
VR_DLLEXPORT int32_t VR_STDCALL FechaPorta(void) { return vorn::sim::call("FechaPorta").i32(); }
VR_DLLEXPORT int32_t VR_STDCALL ConfiguraTaxaSerial(int32_t speed) {
  return vorn::sim::call("ConfiguraTaxaSerial", speed).i32();
}
VR_DLLEXPORT int32_t VR_STDCALL AcionaGaveta(void) {
  return printed(vorn::sim::call("AcionaGaveta").i32(), "[gaveta]");
}
// The mode goes to the simulator call only; the marker is the same for every mode.
VR_DLLEXPORT int32_t VR_STDCALL AcionaGuilhotina(int32_t mode) {
  return printed(vorn::sim::call("AcionaGuilhotina", mode).i32(), "[corte]");
}
VR_DLLEXPORT int32_t VR_STDCALL ComandoTX(const char* bytes, int32_t length) {
  const int32_t r = vorn::sim::call("ComandoTX", bytes, length).i32();
  // A null pointer or a length below 1 leaves nothing to show in hexadecimal, so no marker is
  // written, but the call has already been made and its answer is returned.
  if (bytes && length > 0)
    printed(r,
            vorn::sim::receipt::hex_marker(reinterpret_cast<const unsigned char*>(bytes), length));
  return r;
}
VR_DLLEXPORT int32_t VR_STDCALL Habilita_Log(int32_t on, const char* folder) {
  return vorn::sim::call("Habilita_Log", on, folder).i32();
}
// Only the third text reaches the paper; the first two are passed to the simulator call alone.
VR_DLLEXPORT int32_t VR_STDCALL ImprimeAutenticacao(const char* a, const char* b, const char* t) {
  return printed(vorn::sim::call("ImprimeAutenticacao", a, b, t).i32(),
                 "[slip autenticacao " + text(t) + "]");
}
#ifndef EPSONNF_NO_CHEQUE
// Null fields become empty between the bars, so positions hold: "A" and five nulls give "[slip
// cheque A|||||]".
VR_DLLEXPORT int32_t VR_STDCALL ImprimeCheque(const char* t1, const char* t2, const char* t3,
                                              const char* t4, const char* t5, const char* t6) {
  return printed(vorn::sim::call("ImprimeCheque", t1, t2, t3, t4, t5, t6).i32(),
                 "[slip cheque " + text(t1) + "|" + text(t2) + "|" + text(t3) + "|" + text(t4) +
                     "|" + text(t5) + "|" + text(t6) + "]");
}
#endif
VR_DLLEXPORT int32_t VR_STDCALL ImprimeTextoTag(const char* t) {
  const int32_t r = vorn::sim::call("ImprimeTextoTag", t).i32();
  // Uses write_lines because one tagged text can become several paper lines; it is parsed only
  // when the answer is 1.
  if (r == 1) vorn::sim::receipt::write_lines(kBase, vorn::sim::receipt::parse_tagged(text(t)));
  return r;
}
// The marker puts the kind before the text, the reverse of the parameter order.
VR_DLLEXPORT int32_t VR_STDCALL EPSON_SAT_Imprimir(const char* t, const char* kind) {
  return printed(vorn::sim::call("EPSON_SAT_Imprimir", t, kind).i32(),
                 "[extrato " + text(kind) + " " + text(t) + "]");
}
VR_DLLEXPORT int32_t VR_STDCALL LeMICR(char* buffer) {
  // The call fills the buffer, so it must finish before the marker reads it. Passing both to
  // printed() in one expression would leave their order open, and the marker could show the old
  // contents.
  const int32_t r = vorn::sim::call("LeMICR", buffer).i32();
  if (r == 1 && buffer) vorn::sim::receipt::write_line(kBase, "[cmc7 " + text(buffer) + "]");
  return r;
}
VR_DLLEXPORT int32_t VR_STDCALL LeModelo(char* record) {
  return vorn::sim::call("LeModelo", record).i32();
}
// The answer is a status value, so it does not go through printed(), where a status of 1 would add
// a line to the paper.
VR_DLLEXPORT int32_t VR_STDCALL Le_Status(void) { return vorn::sim::call("Le_Status").i32(); }
VR_DLLEXPORT int32_t VR_STDCALL Le_Status_Slip(char* buffer) {
  return vorn::sim::call("Le_Status_Slip", buffer).i32();
}
VR_DLLEXPORT int32_t VR_STDCALL Le_Status_Gaveta(void) {
  return vorn::sim::call("Le_Status_Gaveta").i32();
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
// These values go to the simulator call only; later barcode markers do not show them.
VR_DLLEXPORT int32_t VR_STDCALL ConfiguraCodigoBarras(int32_t h, int32_t w, int32_t a, int32_t b,
                                                      int32_t offset) {
  return vorn::sim::call("ConfiguraCodigoBarras", h, w, a, b, offset).i32();
}

}  // extern "C"
