// emuhost: loads an emulated-printer build by its Windows name, as the
// redirector does, sets the mode and runs a script of commands against it
// (script.hpp), printing each command with its result and reply. An
// unexpected result or reply ends the run with status 1.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "script.hpp"
#include "vorn/plat/dl.hpp"

namespace {

namespace dl = vorn::plat::dl;
constexpr int kBase = 32752;

struct Build {
  dl::Handle h = nullptr;
  int (*set_port)(int) = nullptr;
  int (*execute)(int, const char*, unsigned char*, int*) = nullptr;
  int (*base)() = nullptr;
  int (*describe)(const char*, int) = nullptr;
  const char* (*internal)() = nullptr;
  const char* (*library)() = nullptr;
  const char* data = nullptr;

  bool load(const std::string& name, std::string* error) {
    h = dl::open(name, error);
    if (!h) return false;
    const auto bind = [&](const char* n, auto* out) {
      *out = reinterpret_cast<std::remove_pointer_t<decltype(out)>>(dl::symbol(h, n));
      if (!*out) *error = std::string("no export ") + n;
      return *out != nullptr;
    };
    return bind("FPEMU_acerta_porta_serial", &set_port) &&
           bind("FPEMU_executa_comando", &execute) && bind("FPEMU_pega_base_especial", &base) &&
           bind("FPEMU_descreve", &describe) && bind("FPEMU_versao_interna", &internal) &&
           bind("FPEMU_versao_da_biblioteca", &library) && bind("_FPEMU_texto_id_versao", &data);
  }
  void unload() {
    if (h) dl::close(h);
    h = nullptr;
  }
};

int usage() {
  std::fprintf(stderr, "usage: emuhost [--lib NAME] [--port N] [--mode 1|2] SCRIPT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string lib = "FPEMU_TEXTSIM.DLL";
  int port = -1;
  int mode = 1;
  std::string script;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--lib" || a == "--port" || a == "--mode") && i + 1 < argc) {
      const std::string v = argv[++i];
      if (a == "--lib") {
        lib = v;
      } else if (a == "--port") {
        port = std::atoi(v.c_str());
      } else if (v == "1" || v == "2") {
        mode = v[0] - '0';
      } else {
        return usage();
      }
    } else if (script.empty() && a[0] != '-') {
      script = a;
    } else {
      return usage();
    }
  }
  if (script.empty()) return usage();
  std::ifstream in(script, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "emuhost: cannot read %s\n", script.c_str());
    return 2;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::vector<emuhost::Step> steps;
  std::string error;
  if (!emuhost::parse_script(text.str(), &steps, &error)) {
    std::fprintf(stderr, "emuhost: %s: %s\n", script.c_str(), error.c_str());
    return 2;
  }
  Build b;
  if (!b.load(lib, &error)) {
    std::fprintf(stderr, "emuhost: %s: %s\n", lib.c_str(), error.c_str());
    return 1;
  }
  std::printf("%s (%s)\n", b.library(), b.internal());
  if (port >= 0) b.set_port(port);
  const auto set_mode = [&] {
    unsigned char reply[80];
    int n = 0;
    const int r = b.execute(kBase + (mode == 1 ? 2 : 3), "", reply, &n);
    std::printf("mode %d = %d\n", mode, r);
  };
  set_mode();
  std::fflush(stdout);
  for (const auto& s : steps) {
    switch (s.kind) {
      case emuhost::Step::kCrash:
        std::fflush(nullptr);
        ::kill(::getpid(), SIGKILL);
        break;
      case emuhost::Step::kReload: {
        b.unload();
        if (!b.load(lib, &error)) {
          std::fprintf(stderr, "emuhost: line %d: reload: %s\n", s.line, error.c_str());
          return 1;
        }
        if (port >= 0) b.set_port(port);
        std::printf("reload\n");
        set_mode();
        break;
      }
      case emuhost::Step::kPort:
        std::printf("port %d (was %d)\n", s.code, b.set_port(s.code));
        port = s.code;
        break;
      case emuhost::Step::kDescribe:
        std::printf("describe \"%s\" = %d\n", s.data.c_str(), b.describe(s.data.c_str(), 1));
        break;
      case emuhost::Step::kSpecial:
      case emuhost::Step::kCommand: {
        unsigned char reply[256];
        int n = 0;
        const int code = s.kind == emuhost::Step::kSpecial ? kBase + 4 : s.code;
        const int r = b.execute(code, s.null_data ? nullptr : s.data.c_str(), reply, &n);
        if (n < 0) n = 0;
        if (n > 80) n = 80;
        const std::string bytes(reinterpret_cast<const char*>(reply), static_cast<std::size_t>(n));
        if (code >= 32 && code < 127) {
          std::printf("'%c' = %d", code, r);
        } else {
          std::printf("%d = %d", code, r);
        }
        if (n > 0) std::printf(" -> %s", emuhost::describe_bytes(bytes).c_str());
        std::printf("\n");
        std::fflush(stdout);
        bool ok = !s.result || *s.result == r;
        ok = ok && (!s.reply || *s.reply == bytes);
        if (!ok) {
          std::fprintf(stderr, "emuhost: line %d: result %d", s.line, r);
          if (s.result) std::fprintf(stderr, ", expected %d", *s.result);
          if (s.reply)
            std::fprintf(stderr, "; reply %s, expected %s", emuhost::describe_bytes(bytes).c_str(),
                         emuhost::describe_bytes(*s.reply).c_str());
          std::fprintf(stderr, "\n");
          return 1;
        }
        break;
      }
    }
  }
  b.unload();
  return 0;
}
