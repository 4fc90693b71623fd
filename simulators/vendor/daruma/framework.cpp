// Stand-in for DarumaFrameWork.dll: every call journaled (the framework
// keys and values with it), answers from the scripts (1 is success), and
// what a successful text printed written to the paper file
// "DarumaFrameWork.paper", its Daruma tags read: <c>, <b> and <ce> leave
// their text, "<gui></gui>" is "[corte]", a bar code "[barras EAN13 text]"
// and the like, a QR code "[qrcode data]" (its <txtl> text on the next
// line), "<ibmp>name</ibmp>" "[logo name]". Built with DARUMA_LEAN it
// lacks regTermica_DUAL_DarumaFramework and
// regRetornaValorChave_DarumaFramework, for a framework without them. The
// fiscal family (src/) is on the vendor kit; regAlterarValor_Daruma belongs
// to both.
#include <string>

#include "src/fiscal.hpp"
#include "vorn/sim/receiptkit.hpp"
#include "vorn/sim/simcore.hpp"

namespace {

constexpr std::string_view kBase = "DarumaFrameWork";

const vorn::sim::Function kFunctions[] = {
    {"eBuscarPortaVelocidade_DUAL_DarumaFramework", "", 'i', "1"},
    {"iAcionarGaveta_DUAL_DarumaFramework", "", 'i', "1"},
    {"iImprimirTexto_DUAL_DarumaFramework", "si", 'i', "1"},
    {"iImprimirCFe_SAT_Daruma", "ss", 'i', "1"},
    {"rStatusImpressora_DUAL_DarumaFramework", "", 'i', "1"},
    {"regAguardarProcesso_DUAL_DarumaFramework", "s", 'i', "1"},
    {"regAlterarValor_Daruma", "ss", 'i', "1"},
    {"regEnterFinal_DUAL_DarumaFramework", "s", 'i', "1"},
#ifndef DARUMA_LEAN
    {"regTermica_DUAL_DarumaFramework", "s", 'i', "1"},
    // The buffer takes the scripted value whole.
    {"regRetornaValorChave_DarumaFramework", "sso", 'i', "1;out=COM1"},
#endif
    {"rStatusGaveta_DUAL_DarumaFramework", "O", 'i', "1;out=0"},
    {"rConsultaStatusImpressora_DUAL_DarumaFramework", "sso", 'i', "1;out=0"},
};

// Ends the current line unless the output is empty or at a line's start.
void own_line(std::string& out) {
  if (!out.empty() && out.back() != '\n') out += '\n';
}

// The text between `open` at `at` and `close`; `at` moves past `close`.
std::string inside(const std::string& t, std::size_t& at, const std::string& close) {
  const std::size_t end = t.find(close, at);
  const std::string s = t.substr(at, end == std::string::npos ? std::string::npos : end - at);
  at = end == std::string::npos ? t.size() : end + close.size();
  return s;
}

std::string without_tags(const std::string& s) {
  std::string out;
  bool in = false;
  for (char c : s) {
    if (c == '<') in = true;
    else if (c == '>') in = false;
    else if (!in) out += c;
  }
  return out;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string rendered(const std::string& t) {
  static const char* const kCodes[] = {"ean8", "ean13", "code39", "code128", "codabar", "i2of5"};
  std::string out;
  std::size_t at = 0;
  while (at < t.size()) {
    if (t[at] != '<') {
      out += t[at++];
      continue;
    }
    const std::size_t gt = t.find('>', at);
    if (gt == std::string::npos) {
      out += t.substr(at);
      break;
    }
    const std::string tag = t.substr(at + 1, gt - at - 1);
    at = gt + 1;
    bool done = false;
    for (const char* code : kCodes)
      if (tag == code) {
        own_line(out);
        const std::string name = std::string(code) == "i2of5" ? "ITF" : upper(code);
        out += "[barras " + name + " " + without_tags(inside(t, at, "</" + tag + ">")) + "]\n";
        done = true;
      }
    if (done) continue;
    if (tag == "gui") {
      inside(t, at, "</gui>");
      own_line(out);
      out += "[corte]\n";
    } else if (tag == "qrcode") {
      const std::string body = inside(t, at, "</qrcode>");
      own_line(out);
      out += "[qrcode " + body.substr(0, body.find('<')) + "]\n";
      const std::size_t txt = body.find("<txtl>");
      if (txt != std::string::npos) {
        std::size_t k = txt + 6;
        out += without_tags(inside(body, k, "</txtl>")) + "\n";
      }
    } else if (tag == "ibmp") {
      own_line(out);
      out += "[logo " + inside(t, at, "</ibmp>") + "]\n";
    }
    // <c>, <b>, <ce> and their ends, <h..>, <w..>: no paper of their own.
  }
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

int32_t printed(int32_t answer, const std::string& lines) {
  if (answer == 1 && !lines.empty()) vorn::sim::receipt::write_lines(kBase, lines);
  return answer;
}

}  // namespace

VORN_SIM_TABLE(kFunctions)

extern "C" {

VR_DLLEXPORT int32_t VR_STDCALL eBuscarPortaVelocidade_DUAL_DarumaFramework(void) {
  return vorn::sim::call("eBuscarPortaVelocidade_DUAL_DarumaFramework").i32();
}
VR_DLLEXPORT int32_t VR_STDCALL iAcionarGaveta_DUAL_DarumaFramework(void) {
  return printed(vorn::sim::call("iAcionarGaveta_DUAL_DarumaFramework").i32(), "[gaveta]");
}
VR_DLLEXPORT int32_t VR_STDCALL iImprimirTexto_DUAL_DarumaFramework(const char* t, int32_t length) {
  const int32_t r = vorn::sim::call("iImprimirTexto_DUAL_DarumaFramework", t, length).i32();
  if (!t || length <= 0) return r;
  return printed(r, rendered(std::string(t, static_cast<std::size_t>(length))));
}
VR_DLLEXPORT int32_t VR_STDCALL iImprimirCFe_SAT_Daruma(const char* t, const char* mode) {
  return printed(vorn::sim::call("iImprimirCFe_SAT_Daruma", t, mode).i32(), "[extrato sat]");
}
VR_DLLEXPORT int32_t VR_STDCALL rStatusImpressora_DUAL_DarumaFramework(void) {
  return vorn::sim::call("rStatusImpressora_DUAL_DarumaFramework").i32();
}
VR_DLLEXPORT int32_t VR_STDCALL regAguardarProcesso_DUAL_DarumaFramework(const char* v) {
  return vorn::sim::call("regAguardarProcesso_DUAL_DarumaFramework", v).i32();
}
VR_DLLEXPORT int32_t VR_STDCALL regAlterarValor_Daruma(const char* key, const char* value) {
  // Both families set keys: journaled by simcore and in the kit's folder.
  const int32_t scripted = vorn::sim::call("regAlterarValor_Daruma", key, value).i32();
  return darumafw::altera_valor(key, value, scripted);
}
VR_DLLEXPORT int32_t VR_STDCALL regEnterFinal_DUAL_DarumaFramework(const char* v) {
  return vorn::sim::call("regEnterFinal_DUAL_DarumaFramework", v).i32();
}
#ifndef DARUMA_LEAN
VR_DLLEXPORT int32_t VR_STDCALL regTermica_DUAL_DarumaFramework(const char* v) {
  return vorn::sim::call("regTermica_DUAL_DarumaFramework", v).i32();
}
VR_DLLEXPORT int32_t VR_STDCALL regRetornaValorChave_DarumaFramework(const char* section,
                                                                     const char* key, char* value) {
  return vorn::sim::call("regRetornaValorChave_DarumaFramework", section, key, value).i32();
}
#endif
VR_DLLEXPORT int32_t VR_STDCALL rStatusGaveta_DUAL_DarumaFramework(int32_t* v) {
  return vorn::sim::call("rStatusGaveta_DUAL_DarumaFramework", v).i32();
}
VR_DLLEXPORT int32_t VR_STDCALL rConsultaStatusImpressora_DUAL_DarumaFramework(const char* item,
                                                                               const char* kind,
                                                                               char* c) {
  return vorn::sim::call("rConsultaStatusImpressora_DUAL_DarumaFramework", item, kind, c).i32();
}

}  // extern "C"
