// emuhost: loads an emulated-printer build by its Windows name, as the
// redirector does, sets the mode and runs a script of commands against it
// (script.hpp), printing each command with its result and reply. An
// unexpected result or reply ends the run with status 1.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "script.hpp"
#include "vorn/hostscript.hpp"
#include "vorn/plat/dl.hpp"

namespace {

namespace dl = vorn::plat::dl;
// Runs a command script against a library that is loaded by name at run time. The script is read
// and parsed in full before the library is opened, so bad usage or a bad script ends with status 2
// and no command sent. After loading, the port (if given) and then the mode are set, and the steps
// run in order until the end or the first mismatch, which gives status 1. The library name, port
// and mode are kept outside the loaded build so that a reload step can set it up again. Special
// commands are numbered upwards from this base.
constexpr int kBase = 32752;

// The loaded library and its exports. The pointers are valid only while h is open; after unload,
// none may be used until load has bound them again.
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
    // Serves exports of different types: out points to a member, and its own type supplies the
    // cast. The chain below stops at the first name not found, so error names that one.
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

// What a 39 (off line) most often means: a folder whose printer was never
// provisioned, so its printer marker is missing.
void off_line_hint() {
  struct stat st {};
  // With the marker file in the current folder the cause lies elsewhere, so nothing is printed.
  if (::stat("Q91Q0009.XXX", &st) == 0) return;
  std::fprintf(stderr,
               "emuhost: 39 is the printer off line: Q91Q0009.XXX is not in this folder. A new "
               "folder is provisioned first (emuhost examples/emuhost/provision.cmds, whose "
               "formatting makes the file), or REDIREC.CFG names the folder of the printer's "
               "memory (PATH_SIMULADOR=)\n");
}

// A whole decimal number in [lo, hi].
bool parse_number(const std::string& text, int lo, int hi, int* out) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it, so an old value would reject a good
  // number.
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  // An empty text would otherwise pass as 0. Text such as 12x leaves end at the x, and the range
  // is checked on the long, before it is narrowed to int.
  if (text.empty() || errno || *end || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

int usage() {
  std::fprintf(stderr, "usage: emuhost [--lib NAME] [--port N] [--mode 1|2] SCRIPT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string lib = "FPEMU_TEXTSIM.DLL";
  // Stands for no port given, since 0 is a valid port; set_port is then not called.
  int port = -1;
  int mode = 1;
  std::string script;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option without a value as the last argument fails this test, and its leading dash then
    // sends it to the usage message.
    if ((a == "--lib" || a == "--port" || a == "--mode") && i + 1 < argc) {
      const std::string v = argv[++i];
      if (a == "--lib") {
        lib = v;
      } else if (a == "--port") {
        if (!parse_number(v, 0, INT_MAX, &port)) {
          std::fprintf(stderr, "emuhost: --port takes a port number (0 or more), not \"%s\"\n",
                       v.c_str());
          return usage();
        }
      } else if (v == "1" || v == "2") {
        mode = v[0] - '0';
      } else {
        std::fprintf(stderr, "emuhost: --mode takes 1 or 2, not \"%s\"\n", v.c_str());
        return usage();
      }
    } else if (script.empty() && a[0] != '-') {
      script = a;
    } else {
      return usage();
    }
  }
  if (script.empty()) return usage();
  std::string text, error;
  if (!vorn::hostscript::read_script(script, &text, &error)) {
    std::fprintf(stderr, "emuhost: cannot read the script %s: %s\n", script.c_str(), error.c_str());
    return 2;
  }
  std::vector<emuhost::Step> steps;
  if (!emuhost::parse_script(text, &steps, &error)) {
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
  // Captures by reference, so after a reload it calls the newly bound execute. Mode 1 sends 32754
  // and mode 2 sends 32755. The result is printed but does not end the run.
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
        // SIGKILL ends the process without flushing stdio, so buffered output has to go out first.
        std::fflush(nullptr);
        ::kill(::getpid(), SIGKILL);
        break;
      case emuhost::Step::kReload: {
        b.unload();
        if (!b.load(lib, &error)) {
          std::fprintf(stderr, "emuhost: line %d: reload: %s\n", s.line, error.c_str());
          return 1;
        }
        // Uses the port of the latest port step, if there was one, not necessarily the one from
        // the command line.
        if (port >= 0) b.set_port(port);
        std::printf("reload\n");
        set_mode();
        break;
      }
      case emuhost::Step::kPort:
        std::printf("port %d (was %d)\n", s.code, b.set_port(s.code));
        // Remembered for a later reload.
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
        // A step can send a null pointer, which is distinct from sending an empty string.
        const int r = b.execute(code, s.null_data ? nullptr : s.data.c_str(), reply, &n);
        // The library reports the reply's length, so it is held to 0 to 80 before bytes are read
        // from the buffer: -1 becomes 0 and 200 becomes 80.
        if (n < 0) n = 0;
        if (n > 80) n = 80;
        const std::string bytes(reinterpret_cast<const char*>(reply), static_cast<std::size_t>(n));
        // Printable ASCII codes are shown as characters, so 65 prints as 'A' and 200 as a number.
        if (code >= 32 && code < 127) {
          std::printf("'%c' = %d", code, r);
        } else {
          std::printf("%d = %d", code, r);
        }
        if (n > 0) std::printf(" -> %s", emuhost::describe_bytes(bytes).c_str());
        std::printf("\n");
        std::fflush(stdout);
        // A result or reply the script leaves out is not checked; those it gives must both match.
        // The reply is compared by its bytes after the length limit.
        bool ok = !s.result || *s.result == r;
        ok = ok && (!s.reply || *s.reply == bytes);
        if (!ok) {
          std::fprintf(stderr, "emuhost: line %d: result %d", s.line, r);
          if (s.result) std::fprintf(stderr, ", expected %d", *s.result);
          if (s.reply)
            std::fprintf(stderr, "; reply %s, expected %s", emuhost::describe_bytes(bytes).c_str(),
                         emuhost::describe_bytes(*s.reply).c_str());
          std::fprintf(stderr, "\n");
          if (r == 39) off_line_hint();
          return 1;
        }
        break;
      }
    }
  }
  b.unload();
  return 0;
}
