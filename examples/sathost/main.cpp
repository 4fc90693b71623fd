// sathost: a small point-of-sale host for the SAT layer. It loads
// SATCORE.DLL, DYNSTR.DLL and XMLWRAP.DLL by the names the Windows host
// uses and runs a script of calls, one a line:
//
//   sathost SCRIPT
//
// Script lines as fiscalhost's (texts in double quotes with \x escapes,
// integers, null, "= n" the expected result, "crash", "#"), and these
// words for the host's own variables:
//   &reply   the reply variable: its text is printed, kept as the last
//            reply and freed;
//   &info, &answer   XML handles whose document is saved to a numbered
//            file in the working folder and discarded;
//   &status, &config XML handles on which a writer (root STATUS or CONFIG)
//            is opened when they are empty and closed after the call; the
//            document is saved, and the status document stays for reads;
//   buf:N    a buffer of N bytes, printed after the call;
//   &time    a 64-bit time value, printed after the call.
// "$R{k}" in a text is field k of the last reply. Activation codes are
// never printed: the code arguments and fields 2, 4 and 5 of a command-15
// text show as ***. An unexpected result ends the run with status 1; a
// script that does not fit the host's table runs nothing (status 2).
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "vorn/hostscript.hpp"
#include "vorn/plat/dl.hpp"

namespace {

namespace dl = vorn::plat::dl;
using vorn::hostscript::Line;
using vorn::hostscript::Value;

struct DYNSTR;
struct XMLWRAP;

enum Lib { kCore, kDynstr, kXml, kLibCount };
constexpr const char* kLibNames[kLibCount] = {"SATCORE.DLL", "DYNSTR.DLL", "XMLWRAP.DLL"};
std::array<dl::Handle, kLibCount> g_libs{};

template <typename F>
F bind_as(Lib lib, const char* name) {
  return reinterpret_cast<F>(g_libs[lib] ? dl::symbol(g_libs[lib], name) : nullptr);
}

// ---------------------------------------------------------------------------
// The host's variables.
struct Handles {
  XMLWRAP* info = nullptr;
  XMLWRAP* answer = nullptr;
  XMLWRAP* status = nullptr;
  XMLWRAP* config = nullptr;
};

struct State {
  DYNSTR* reply = nullptr;
  Handles xml;
  std::vector<char> buffer;
  int64_t time = 0;
  std::string last_reply;
  std::deque<std::string> texts;   // the call's texts, alive through it
  int saved = 0;                   // numbered document files
  std::vector<std::string> after;  // what the call prints after its line
  bool used_reply = false, used_buffer = false, used_time = false;
  std::vector<std::pair<XMLWRAP**, const char*>> handles;  // used, with their word
  std::vector<XMLWRAP**> opened;                           // writers the host opened
} g;

std::string field_of(const std::string& reply, long k) {
  std::size_t from = 0;
  for (long i = 0; i < k; ++i) {
    from = reply.find('|', from);
    if (from == std::string::npos) return "";
    ++from;
  }
  return reply.substr(from, reply.find('|', from) - from);
}

// "$R{k}" becomes field k of the last reply.
std::string expand(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "$R{") == 0) {
      const std::size_t end = text.find('}', i);
      if (end != std::string::npos) {
        out += field_of(g.last_reply, std::strtol(text.c_str() + i + 3, nullptr, 10));
        i = end;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string shown(const std::string& s) {
  std::string t = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      t += '\\';
      t += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      t += hex;
    } else {
      t += static_cast<char>(c);
    }
  }
  return t + "\"";
}

// ---------------------------------------------------------------------------
// Argument kinds: the script value each takes and how it becomes the C
// argument.
template <typename T>
struct Kind;

template <>
struct Kind<int32_t> {
  static bool fits(const Value& v) { return v.kind == Value::kInt; }
  static int32_t make(const Value& v) { return static_cast<int32_t>(v.number); }
};
template <>
struct Kind<const char*> {
  static bool fits(const Value& v) { return v.kind == Value::kText || v.kind == Value::kNull; }
  static const char* make(const Value& v) {
    if (v.kind == Value::kNull) return nullptr;
    g.texts.push_back(expand(v.text));
    return g.texts.back().c_str();
  }
};
template <>
struct Kind<DYNSTR**> {
  static bool fits(const Value& v) { return v.kind == Value::kNull || v.text == "&reply"; }
  static DYNSTR** make(const Value& v) {
    if (v.kind == Value::kNull) return nullptr;
    g.used_reply = true;
    return &g.reply;
  }
};
template <>
struct Kind<XMLWRAP**> {
  static XMLWRAP** slot(const std::string& w) {
    return w == "&info"     ? &g.xml.info
           : w == "&answer" ? &g.xml.answer
           : w == "&status" ? &g.xml.status
           : w == "&config" ? &g.xml.config
                            : nullptr;
  }
  static bool fits(const Value& v) { return v.kind == Value::kNull || slot(v.text); }
  static XMLWRAP** make(const Value& v) {
    if (v.kind == Value::kNull) return nullptr;
    XMLWRAP** h = slot(v.text);
    g.handles.emplace_back(h, v.text == "&info"     ? "info"
                              : v.text == "&answer" ? "answer"
                              : v.text == "&status" ? "status"
                                                    : "config");
    // The documents the layer writes into go into an open writer.
    if ((v.text == "&status" || v.text == "&config") && !*h) {
      using Create = int (*)(XMLWRAP**, const char*);
      if (bind_as<Create>(kXml, "XMLWRAP_cria_escritor")(
              h, v.text == "&status" ? "STATUS" : "CONFIG") == 0)
        g.opened.push_back(h);
    }
    return h;
  }
};
template <>
struct Kind<char*> {
  static bool fits(const Value& v) {
    return v.kind == Value::kWord && v.text.rfind("buf:", 0) == 0 &&
           std::strtol(v.text.c_str() + 4, nullptr, 10) > 0;
  }
  static char* make(const Value& v) {
    g.buffer.assign(static_cast<std::size_t>(std::strtol(v.text.c_str() + 4, nullptr, 10)), '\0');
    g.used_buffer = true;
    return g.buffer.data();
  }
};
template <>
struct Kind<int64_t*> {
  static bool fits(const Value& v) { return v.text == "&time"; }
  static int64_t* make(const Value&) {
    g.used_time = true;
    return &g.time;
  }
};

// ---------------------------------------------------------------------------
// The signature table.
struct Entry {
  Lib lib = kCore;
  std::size_t arity = 0;
  std::vector<int> secret;  // argument positions never printed
  bool command = false;     // a command text: fields 2, 4, 5 of command 15 hidden
  std::function<bool(const std::vector<Value>&, std::string*)> fits;
  std::function<std::string(void*, const std::vector<Value>&, long long*)> run;
};

template <typename R, typename... A, std::size_t... I>
std::string invoke(void* fn, const std::vector<Value>& v, long long* result,
                   std::index_sequence<I...>) {
  using F = R (*)(A...);
  auto f = reinterpret_cast<F>(fn);
  if constexpr (std::is_void_v<R>) {
    f(Kind<A>::make(v[I])...);
    *result = 0;
    return "";
  } else if constexpr (std::is_same_v<R, const char*>) {
    const char* text = f(Kind<A>::make(v[I])...);
    *result = 0;
    return text ? shown(text) : "null";
  } else {
    *result = f(Kind<A>::make(v[I])...);
    return std::to_string(*result);
  }
}

template <typename R, typename... A>
Entry entry(std::vector<int> secret = {}, bool command = false, Lib lib = kCore) {
  Entry e;
  e.lib = lib;
  e.arity = sizeof...(A);
  e.secret = std::move(secret);
  e.command = command;
  e.fits = [](const std::vector<Value>& v, std::string* why) {
    std::size_t k = 0;
    const bool ok = ((Kind<A>::fits(v[k]) ? (++k, true) : false) && ...);
    if (!ok) *why = "argument " + std::to_string(k + 1) + " is not of its kind";
    return ok;
  };
  e.run = [](void* fn, const std::vector<Value>& v, long long* result) {
    return invoke<R, A...>(fn, v, result, std::index_sequence_for<A...>{});
  };
  return e;
}

using I = int32_t;
using T = const char*;
using Rp = DYNSTR**;
using X = XMLWRAP**;

const std::map<std::string, Entry>& table() {
  static const std::map<std::string, Entry> t = {
      {"SATCORE_inicializa", entry<int>()},
      {"SATCORE_finaliza", entry<void>()},
      {"SATCORE_versao_da_biblioteca", entry<T>()},
      {"SATCORE_pega_modelo_sat", entry<T>()},
      {"SATCORE_pega_nSessao", entry<I>()},
      {"SATCORE_guarda_signAC", entry<void, T>()},
      {"SATCORE_pega_signAC", entry<T>()},
      {"SATCORE_processa_comando", entry<int, T, Rp, X>({}, true)},
      {"SATCORE_monta_xml_config", entry<int, X>()},
      {"SATCORE_le_e_monta_status_operacional", entry<int, X>()},
      {"SATCORE_extrai_numero_de_serie_de_status_operacional", entry<int, X, char*, I>()},
      {"SATCORE_extrai_DH_ATUAL_de_status_operacional", entry<int, X, int64_t*>()},
      {"SATCORE_x_AtivarSAT", entry<int, Rp, X, I, I, T, I>()},
      {"SATCORE_x_ComunicarCertificadoICPBRASIL", entry<int, Rp, X, I, T>()},
      {"SATCORE_x_EnviarDadosVenda", entry<int, Rp, X, I, T>()},
      {"SATCORE_x_CancelarUltimaVenda", entry<int, Rp, X, I, T, T>()},
      {"SATCORE_x_ConsultarSAT", entry<int, Rp, X, I>()},
      {"SATCORE_x_TesteFimAFim", entry<int, Rp, X, I, T>()},
      {"SATCORE_x_ConsultarStatusOperacional", entry<int, Rp, X, I>()},
      {"SATCORE_x_ConsultarNumeroSessao", entry<int, Rp, X, I, I>()},
      {"SATCORE_x_ConfigurarInterfaceDeRede", entry<int, Rp, X, I, T>()},
      {"SATCORE_x_AssociarAssinatura", entry<int, Rp, X, I, T, T>()},
      {"SATCORE_x_AtualizarSoftwareSAT", entry<int, Rp, X, I>()},
      {"SATCORE_x_ExtrairLogs", entry<int, Rp, X, I>()},
      {"SATCORE_x_BloquearSAT", entry<int, Rp, X, I>()},
      {"SATCORE_x_DesbloquearSAT", entry<int, Rp, X, I>()},
      {"SATCORE_x_TrocarCodigoDeAtivacao", entry<int, Rp, X, I, I, T, T>({4, 5})},
  };
  return t;
}

// The call as printed: secrets as ***.
std::string describe(const Line& l, const Entry& e) {
  std::string s = l.name + "(";
  for (std::size_t k = 0; k < l.args.size(); ++k) {
    if (k) s += ", ";
    const Value& v = l.args[k];
    bool secret = false;
    for (int p : e.secret) secret = secret || p == static_cast<int>(k);
    if (secret) {
      s += "***";
    } else if (v.kind == Value::kInt) {
      s += std::to_string(v.number);
    } else if (v.kind == Value::kNull) {
      s += "null";
    } else if (v.kind == Value::kWord) {
      s += v.text;
    } else if (e.command && k == 0 && field_of(v.text, 0) == "15") {
      std::string masked;
      for (long f = 0; f < 6; ++f) {
        if (f) masked += '|';
        masked += (f == 2 || f == 4 || f == 5) ? "***" : field_of(v.text, f);
      }
      s += shown(masked);
    } else {
      s += shown(v.text);
    }
  }
  return s + ")";
}

// After a call: the reply, the buffer, the time, and the documents.
void finish_call() {
  using Destroy = int (*)(DYNSTR*);
  using Str = const char* (*)(const DYNSTR*);
  using Close = int (*)(XMLWRAP**);
  using Save = int (*)(XMLWRAP**, const char*);
  using Discard = void (*)(XMLWRAP**);
  if (g.used_reply) {
    if (g.reply) {
      const char* text = bind_as<Str>(kDynstr, "DYNSTR_str")(g.reply);
      g.last_reply = text ? text : "";
      std::printf("  reply: %s\n", shown(g.last_reply).c_str());
      bind_as<Destroy>(kDynstr, "DYNSTR_destroi")(g.reply);
      g.reply = nullptr;
    } else {
      std::printf("  reply: null\n");
    }
  }
  if (g.used_buffer) std::printf("  buffer: %s\n", shown(g.buffer.data()).c_str());
  if (g.used_time) std::printf("  time: %lld\n", static_cast<long long>(g.time));
  for (XMLWRAP** h : g.opened) bind_as<Close>(kXml, "XMLWRAP_fecha_escritor")(h);
  for (const auto& [h, word] : g.handles) {
    if (!*h) continue;
    char name[64];
    std::snprintf(name, sizeof name, "%s_%03d.xml", word, ++g.saved);
    if (bind_as<Save>(kXml, "XMLWRAP_grava_xml_em_arquivo")(h, name) == 0)
      std::printf("  %s: %s\n", word, name);
    // The status document stays for the reads.
    if (std::strcmp(word, "status") != 0) bind_as<Discard>(kXml, "XMLWRAP_descarta")(h);
  }
  g.texts.clear();
  g.handles.clear();
  g.opened.clear();
  g.used_reply = g.used_buffer = g.used_time = false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sathost SCRIPT\n");
    return 2;
  }
  const std::string script = argv[1];
  std::string script_text, why;
  if (!vorn::hostscript::read_script(script, &script_text, &why)) {
    std::fprintf(stderr, "sathost: cannot read the script %s: %s\n", script.c_str(), why.c_str());
    return 2;
  }
  std::istringstream in(script_text);
  // The whole script is checked before anything is loaded.
  std::vector<Line> lines;
  bool bad = false;
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    Line l;
    l.number = number;
    std::string why;
    if (!vorn::hostscript::parse_line(text, &l, &why, true)) {
      std::fprintf(stderr, "%s:%d: %s\n", script.c_str(), number, why.c_str());
      bad = true;
      continue;
    }
    if (l.name.empty()) continue;
    if (l.name != "crash") {
      const auto it = table().find(l.name);
      if (it == table().end()) {
        std::fprintf(stderr, "%s:%d: %s is not in the host's table\n", script.c_str(), number,
                     l.name.c_str());
        bad = true;
        continue;
      }
      if (l.args.size() != it->second.arity) {
        std::fprintf(stderr, "%s:%d: %s takes %zu arguments, not %zu\n", script.c_str(), number,
                     l.name.c_str(), it->second.arity, l.args.size());
        bad = true;
        continue;
      }
      if (!it->second.fits(l.args, &why)) {
        std::fprintf(stderr, "%s:%d: %s: %s\n", script.c_str(), number, l.name.c_str(),
                     why.c_str());
        bad = true;
        continue;
      }
    }
    lines.push_back(std::move(l));
  }
  if (bad) return 2;

  for (int k = 0; k < kLibCount; ++k) {
    std::string error;
    g_libs[k] = dl::open(kLibNames[k], &error);
    if (!g_libs[k]) {
      std::fprintf(stderr, "sathost: cannot load %s: %s\n", kLibNames[k], error.c_str());
      return 2;
    }
  }
  for (const Line& l : lines) {
    if (l.name == "crash") {
      std::fflush(stdout);
      ::kill(::getpid(), SIGKILL);
    }
    const Entry& e = table().at(l.name);
    void* fn = g_libs[e.lib] ? dl::symbol(g_libs[e.lib], l.name.c_str()) : nullptr;
    if (!fn) {
      std::printf("%d: %s is not exported\n", l.number, l.name.c_str());
      return 1;
    }
    long long result = 0;
    const std::string shown_result = e.run(fn, l.args, &result);
    std::printf("%d: %s = %s\n", l.number, describe(l, e).c_str(), shown_result.c_str());
    finish_call();
    std::fflush(stdout);
    if (l.expected && *l.expected != result) {
      std::printf("%d: expected %lld\n", l.number, *l.expected);
      return 1;
    }
  }
  return 0;
}
