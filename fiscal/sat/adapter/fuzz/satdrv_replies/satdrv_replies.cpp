// Device replies through a SAT maker adapter: the stand-in device answers
// each call with a reply the input scripts (any bytes), and the adapter,
// opened by its Windows name as the SAT layer opens it, must hand back that
// very text (to its first NUL), the version text of the device for
// information type 3, and its constants for the other types.
//   a byte picking the adapter, the version text up to a 0x01 byte, then
//   per call (4 at most; each goes through the stand-in's files, 30-250 ms
//   here, hence the folder's 5 s limit): a byte for the function and the
//   reply up to a 0x01 byte.
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "vorn/fuzz.hpp"
#include "vorn/plat/dl.hpp"
#include "vorn/satdrv.h"
#include "vorn/sim/satsim_folder.hpp"

namespace {

namespace dl = vorn::plat::dl;
using vorn::sim::SatsimFolder;

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr const char* kCode = "ativa-7Q3xW9";

struct Model {
  const char* name;   // the adapter's Windows name part
  const char* maker;  // the stand-in's folder
  bool info;          // exports SATDRV_le_info
  bool version;       // information type 3 is the maker's VersaoDLL
};
const Model kModels[] = {
    {"SWEDA", "SATDLL", true, true},   {"GERTEC", "GERSAT", false, false},
    {"ELGIN", "dllsat", false, false}, {"ELGIN2", "dllsat", true, false},
    {"KRYPTUS", "SAT", true, false},   {"BEMATECH", "BemaSAT", false, false},
};

void set_up_once() {
  static const bool done = [] {
    const std::string& dir = vorn::fuzz::scratch_dir();
    check(::chdir(dir.c_str()) == 0);
    ::setenv("SATSIM_DIR", (dir + "/satsim").c_str(), 1);
    // The stand-ins are in sim/ beside the program's tests/ folder.
    if (!std::getenv("VORNPLAT_LIBPATH")) {
      const auto exe = std::filesystem::read_symlink("/proc/self/exe");
      ::setenv("VORNPLAT_LIBPATH", (exe.parent_path().parent_path() / "sim").c_str(), 1);
    }
    std::filesystem::create_directories(dir + "/logs");
    const std::string cfg = "BASE=" + dir + "/logs\r\n";
    vorn::fuzz::write_file("LOGCORE.CFG", reinterpret_cast<const uint8_t*>(cfg.data()), cfg.size());
    // Every adapter and maker library stays mapped for the life of the
    // process: libFuzzer keeps the counters of instrumented code and cannot
    // have them unmapped. The adapters' own unloads still run.
    for (const Model& m : kModels)
      check(dl::open(std::string("SATDRV_") + m.name + ".DLL") != nullptr);
    for (const char* maker : {"SATDLL.dll", "GERSAT.dll", "dllsat.dll", "SAT.dll", "BemaSAT.dll"})
      check(dl::open(maker) != nullptr);
    return true;
  }();
  (void)done;
}

// The literal form of a scripted reply: every byte but letters and digits
// escaped.
std::string literal(const std::string& text) {
  static const char* hex = "0123456789abcdef";
  std::string out = "REPLY ";
  for (unsigned char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 14) return 0;
  set_up_once();
  vorn::fuzz::Input in(data, size);
  const Model& m = kModels[in.byte() % (sizeof kModels / sizeof kModels[0])];
  std::filesystem::remove_all(vorn::fuzz::scratch_dir() + "/satsim");
  SatsimFolder folder(m.maker);
  folder.set_code(kCode);
  folder.set_serial("900004321");
  folder.set_clock("20240301140537");
  // The version is a settings value: one line of printable text.
  std::string version;
  for (unsigned char c : in.until('\x01'))
    if (c >= 0x20 && c < 0x7F) version += static_cast<char>(c);
  folder.set_version(version);

  dl::Handle h = dl::open(std::string("SATDRV_") + m.name + ".DLL");
  check(h != nullptr);
  auto sym = [&](const char* name) {
    void* p = dl::symbol(h, name);
    check(p != nullptr);
    return p;
  };
  check(reinterpret_cast<decltype(SATDRV_inicializa)*>(sym("SATDRV_inicializa"))() == 0);
  auto sale = reinterpret_cast<decltype(SATDRV_EnviarDadosVenda)*>(sym("SATDRV_EnviarDadosVenda"));
  auto cancel =
      reinterpret_cast<decltype(SATDRV_CancelarUltimaVenda)*>(sym("SATDRV_CancelarUltimaVenda"));
  auto query = reinterpret_cast<decltype(SATDRV_ConsultarSAT)*>(sym("SATDRV_ConsultarSAT"));
  auto status = reinterpret_cast<decltype(SATDRV_ConsultarStatusOperacional)*>(
      sym("SATDRV_ConsultarStatusOperacional"));

  int32_t session = 100;
  for (int calls = 0; in.size() && calls < 4; ++calls) {
    const uint8_t which = in.byte() % 4;
    const std::string reply = in.until('\x01');
    static const char* const kNames[] = {"EnviarDadosVenda", "CancelarUltimaVenda", "ConsultarSAT",
                                         "ConsultarStatusOperacional"};
    folder.queue(kNames[which], literal(reply));
    ++session;
    const char* got = nullptr;
    switch (which) {
      case 0:
        got = sale(session, kCode, "<CFe/>");
        break;
      case 1:
        got = cancel(session, kCode, "CFe1", "<CFeCanc/>");
        break;
      case 2:
        got = query(session);
        break;
      default:
        got = status(session, kCode);
        break;
    }
    check(got != nullptr);
    check(std::string(got) == reply.substr(0, reply.find('\0')));
  }
  if (m.info) {
    auto info = reinterpret_cast<const char*(VR_STDCALL*)(int32_t)>(sym("SATDRV_le_info"));
    for (int32_t t : {INT32_MIN, -1, 0, 1, 2, 3, 4, 7, 8, 1000}) {
      const char* text = info(t);
      check(text != nullptr);
      if (t == 3 && m.version) check(text == version);
      if (t < 0 || t > 7) check(*text == '\0');
    }
  }
  reinterpret_cast<decltype(SATDRV_termina)*>(sym("SATDRV_termina"))();
  dl::close(h);
  return 0;
}
