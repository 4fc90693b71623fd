// Stand-in for the TGCS SureMark library: every call journaled (the raw
// bytes of cmdDireto in hexadecimal), 16-bit answers from the scripts (0 is
// done), and what a call that answered 0 printed written to the paper file
// "TGCSSureMark.paper". Byte outputs (model code, drawer, paper, document)
// are scripted as "out=N".
#include <cstdint>
#include <cstdio>
#include <string>

#include "vorn/sim/receiptkit.hpp"
#include "vorn/sim/simcore.hpp"
#include "vorn/sim/slipkit.hpp"

namespace {

// Exports the SureMark entry points, which pass their arguments to vorn::sim::call and narrow the
// answer to 16 bits. Printing calls go through printed(), or through parse_tgcs for plain text,
// and reach the paper only when the answer is 0. Status bytes go through byte_out, which prefers a
// scripted value to the wrapper's fallback. ejetarDocumento and verificarDocumento share
// g_ejected, so an ejection changes what the next document query reports.
constexpr std::string_view kBase = "TGCSSureMark";

// The argument letters must follow each wrapper's call in number and order. "o" marks a text
// buffer and "O" a number, which byte_out receives as an int32_t and narrows itself.
const vorn::sim::Function kFunctions[] = {
    {"abrirComunicacao", "", 'i', "0"},
    {"fecharComunicacao", "", 'i', "0"},
    {"abrirGaveta", "", 'i', "0"},
    {"cortarPapel", "i", 'i', "0"},
    {"cmdDireto", "siii", 'i', "0"},
    {"selecionaAlturaCodigoBarras", "i", 'i', "0"},
    {"selecionaLarguraCodigoBarras", "i", 'i', "0"},
    {"ejetarDocumento", "", 'i', "0"},
    {"autenticarDocumento", "sisi", 'i', "0"},
    {"imprimirCodigoBarras", "isi", 'i', "0"},
    {"imprimirCheque", "iisisisissisisisisisi", 'i', "0"},
    {"imprimirQRcode", "iiisi", 'i', "0"},
    {"imprimirTexto", "si", 'i', "0"},
    {"imprimirVersoCheque", "isisisi", 'i', "0"},
    // The scripted code is written whole: a long one shows what the
    // caller's guard is worth.
    {"lerCMC7", "o", 'i', "0;out=x<00000000a0000000000c000000000000e"},
    {"obterModeloImpressora", "O", 'i', "0;out=128"},
    {"posicionarDocumento", "", 'i', "0"},
    {"verificarGaveta", "O", 'i', "0;out=0"},
    {"verificarPapel", "O", 'i', "0;out=0"},
    // Without a scripted output the document comes and goes by itself: in
    // place until ejected, then reported removed once.
    {"verificarDocumento", "O", 'i', "0"},
};

// Set by a successful ejection and cleared by the next document query.
constinit bool g_ejected = false;

// A positive n takes exactly n bytes, which the caller must supply; zero or a negative n reads up
// to the NUL, and null gives an empty string.
std::string text(const char* s, int n) {
  if (!s) return {};
  return n > 0 ? std::string(s, static_cast<std::size_t>(n)) : std::string(s);
}
std::string text(const char* s) { return s ? s : ""; }

// Success is 0 here. The answer is tested at full width, before it is narrowed for the caller.
int16_t printed(int32_t answer, const std::string& marker) {
  if (answer == 0) vorn::sim::receipt::write_line(kBase, marker);
  return static_cast<int16_t>(answer);
}

// A byte output: the scripted value, else `fallback`.
int16_t byte_out(const char* name, unsigned char* out, int32_t fallback) {
  // INT32_MIN marks "nothing scripted". Zero could not serve, since "out=0" is a legitimate
  // scripted value.
  int32_t v = INT32_MIN;
  const int32_t r = vorn::sim::call(name, &v).i32();
  // Only the low eight bits reach the caller: 158 arrives as 0x9E. With a null pointer the call is
  // still made and its answer returned.
  if (out) *out = static_cast<unsigned char>(v == INT32_MIN ? fallback : v);
  return static_cast<int16_t>(r);
}

}  // namespace

VORN_SIM_TABLE(kFunctions)

extern "C" {

VR_DLLEXPORT int16_t VR_STDCALL abrirComunicacao(void) {
  return static_cast<int16_t>(vorn::sim::call("abrirComunicacao").i32());
}
VR_DLLEXPORT int16_t VR_STDCALL fecharComunicacao(void) {
  return static_cast<int16_t>(vorn::sim::call("fecharComunicacao").i32());
}
VR_DLLEXPORT int16_t VR_STDCALL abrirGaveta(void) {
  return printed(vorn::sim::call("abrirGaveta").i32(), "[gaveta]");
}
VR_DLLEXPORT int16_t VR_STDCALL cortarPapel(int32_t mode) {
  // The mode is passed to the call but not shown on the paper, so cuts of different modes leave
  // the same marker.
  return printed(vorn::sim::call("cortarPapel", mode).i32(), "[corte]");
}
VR_DLLEXPORT int16_t VR_STDCALL cmdDireto(const unsigned char* bytes, int32_t length, int32_t a,
                                          int32_t b) {
  // The bytes are spelled out as text because a raw NUL among them would end a C string early.
  std::string hex;
  // A null pointer or a length of zero or less gives an empty text, while the length is still
  // passed on as received.
  for (int32_t k = 0; bytes && k < length; ++k) {
    // Exactly enough for a space, two digits and the NUL.
    char h[4];
    // The space comes before each byte except the first, so 0x1B, 0x74, 0x01 become "1B 74 01".
    std::snprintf(h, sizeof h, k ? " %02X" : "%02X", bytes[k]);
    hex += h;
  }
  return static_cast<int16_t>(vorn::sim::call("cmdDireto", hex.c_str(), length, a, b).i32());
}
VR_DLLEXPORT int16_t VR_STDCALL selecionaAlturaCodigoBarras(int32_t h) {
  return static_cast<int16_t>(vorn::sim::call("selecionaAlturaCodigoBarras", h).i32());
}
VR_DLLEXPORT int16_t VR_STDCALL selecionaLarguraCodigoBarras(int32_t w) {
  return static_cast<int16_t>(vorn::sim::call("selecionaLarguraCodigoBarras", w).i32());
}
VR_DLLEXPORT int16_t VR_STDCALL ejetarDocumento(void) {
  const int32_t r = vorn::sim::call("ejetarDocumento").i32();
  // A failed ejection leaves the document in place, so the flag follows the answer.
  if (r == 0) g_ejected = true;
  return static_cast<int16_t>(r);
}
VR_DLLEXPORT int16_t VR_STDCALL autenticarDocumento(const char* t, int32_t n, const char* s,
                                                    int32_t k) {
  // The text is cut to its length once, so the call and the paper show the same characters; s and
  // k go to the call only.
  const std::string shown = text(t, n);
  return printed(vorn::sim::call("autenticarDocumento", shown.c_str(), n, s, k).i32(),
                 "[slip autenticacao " + shown + "]");
}
VR_DLLEXPORT int16_t VR_STDCALL imprimirCodigoBarras(int32_t symbology, const char* t, int32_t n) {
  const std::string code = text(t, n);
  // The symbology appears as its number, unlike the names parse_si300 prints for its barcodes.
  return printed(vorn::sim::call("imprimirCodigoBarras", symbology, code.c_str(), n).i32(),
                 "[barras " + std::to_string(symbology) + " " + code + "]");
}
VR_DLLEXPORT int16_t VR_STDCALL imprimirCheque(int32_t bank, int32_t a, const char* t2, int32_t n2,
                                               const char* t4, int32_t n4, const char* t5,
                                               int32_t n5, const char* date, const char* t6,
                                               int32_t n6, const char* e1, int32_t m1,
                                               const char* e2, int32_t m2, const char* e3,
                                               int32_t m3, const char* e4, int32_t m4,
                                               const char* e5, int32_t m5) {
  const int32_t r =
      vorn::sim::call("imprimirCheque", {bank, a,  t2, n2, t4, n4, t5, n5, date, t6, n6,
                                         e1,   m1, e2, m2, e3, m3, e4, m4, e5,   m5})
          .i32();
  // The marker cuts each text by its own length. It leaves out a and the five e/m pairs, which
  // only the call receives.
  return printed(r, "[slip cheque " + std::to_string(bank) + "|" + text(t2, n2) + "|" +
                        text(t4, n4) + "|" + text(t5, n5) + "|" + text(date) + "|" + text(t6, n6) +
                        "]");
}
VR_DLLEXPORT int16_t VR_STDCALL imprimirQRcode(int32_t model, int32_t size, int32_t level,
                                               const char* data, int32_t n) {
  const std::string d = text(data, n);
  // Model, size and level can be checked only through the call's arguments; the paper holds just
  // the data.
  return printed(vorn::sim::call("imprimirQRcode", model, size, level, d.c_str(), n).i32(),
                 "[qrcode " + d + "]");
}
VR_DLLEXPORT int16_t VR_STDCALL imprimirTexto(const char* t, int32_t n) {
  const std::string s = text(t, n);
  const int32_t r = vorn::sim::call("imprimirTexto", s.c_str(), n).i32();
  // The cut text is parsed only after an answer of 0: "AB\nCDEF" with 5 puts the lines AB and CD
  // on the paper.
  if (r == 0) vorn::sim::receipt::write_lines(kBase, vorn::sim::slip::parse_tgcs(s));
  return static_cast<int16_t>(r);
}
VR_DLLEXPORT int16_t VR_STDCALL imprimirVersoCheque(int32_t side, const char* t, int32_t n,
                                                    const char* e1, int32_t m1, const char* e2,
                                                    int32_t m2) {
  const std::string shown = text(t, n);
  // The side and the two e/m pairs are passed to the call but do not appear in the marker.
  return printed(
      vorn::sim::call("imprimirVersoCheque", side, shown.c_str(), n, e1, m1, e2, m2).i32(),
      "[slip verso " + shown + "]");
}
VR_DLLEXPORT int16_t VR_STDCALL lerCMC7(char* buffer) {
  const int32_t r = vorn::sim::call("lerCMC7", buffer).i32();
  // The marker is read from the caller's buffer after the call has filled it; a null buffer leaves
  // no marker.
  if (r == 0 && buffer) vorn::sim::receipt::write_line(kBase, "[cmc7 " + text(buffer) + "]");
  return static_cast<int16_t>(r);
}
VR_DLLEXPORT int16_t VR_STDCALL obterModeloImpressora(unsigned char* record) {
  // The fallback equals the table's default of 128, so a script that gives only an answer still
  // yields the same model byte.
  return byte_out("obterModeloImpressora", record, 0x80);
}
VR_DLLEXPORT int16_t VR_STDCALL posicionarDocumento(void) {
  return static_cast<int16_t>(vorn::sim::call("posicionarDocumento").i32());
}
VR_DLLEXPORT int16_t VR_STDCALL verificarGaveta(unsigned char* out) {
  return byte_out("verificarGaveta", out, 0);
}
VR_DLLEXPORT int16_t VR_STDCALL verificarPapel(unsigned char* out) {
  return byte_out("verificarPapel", out, 0);
}
VR_DLLEXPORT int16_t VR_STDCALL verificarDocumento(unsigned char* out) {
  // The fallback is chosen before the flag is cleared: after an ejection the first query gives 0
  // and the next gives 1.
  const int16_t r = byte_out("verificarDocumento", out, g_ejected ? 0 : 1);
  // Cleared whatever the answer, and also when a scripted value replaced the fallback, so an
  // ejection affects one query at most.
  g_ejected = false;
  return r;
}

}  // extern "C"
