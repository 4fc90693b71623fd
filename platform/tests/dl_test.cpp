#include <dlfcn.h>
#include <gtest/gtest.h>
#include <libintl.h>
#include <link.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "helpers.hpp"
#include "vorn/plat/dl.hpp"
#include "vorn/plat/proc.hpp"
#include "vorn/plat/settings.hpp"
#include "vorn/testing/support.hpp"

// The program's own definition of a name the symbolic fixture also defines
// (exported from the program by the test build).
extern "C" __attribute__((visibility("default"))) int vorn_sym_inner(void) { return 99; }

namespace {

namespace dl = vorn::plat::dl;
namespace fsys = std::filesystem;
using vorn::plat::test::EnvVar;

using IntFn = int (*)();

// A loaded library, closed at the end of the scope.
struct Lib {
  explicit Lib(std::string_view name) : h(dl::open(name, &error)) {}
  ~Lib() {
    if (h) dl::close(h);
  }
  int call(const char* fn) const {
    auto f = reinterpret_cast<IntFn>(dl::symbol(h, fn));
    return f ? f() : -1;
  }
  std::string error;  // before h: open() writes it
  dl::Handle h;
};

std::string sim_dir() { return vorn::testing::build_dir() + "/sim"; }

std::string loaded_path(dl::Handle h) {
  link_map* lm = nullptr;
  if (::dlinfo(h, RTLD_DI_LINKMAP, &lm) != 0 || !lm) return {};
  return lm->l_name;
}

bool mapped(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  const std::string real = vorn::plat::test::real_path(path);
  while (std::getline(maps, line)) {
    if (line.find(real) != std::string::npos) return true;
  }
  return false;
}

class Loading : public vorn::testing::TempWorkDir {
 protected:
  EnvVar no_cfg_{"VORNPLAT_CFG", "/nonexistent/VORNPLAT.CFG"};
  vorn::plat::test::ReloadSettings reload_;
};

TEST_F(Loading, LinuxNameTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"BemaFI32.dll", "libbemafi32.so"},
      {"POSDLL", "libposdll.so"},
      {"tec55.dll", "libtec55.so"},
      {"Tec55.dll", "libtec55.so"},
      {"CONVECF.DLL", "libconvecf.so"},
      {"InterfaceEpson.Dll", "libinterfaceepson.so"},
      {"libm.so.6", "libm.so.6"},
      {"libvornplat.so", "libvornplat.so"},
      {"C:\\Vorn\\Bin\\BemaFI32.dll", "C:/Vorn/Bin/libbemafi32.so"},
      {"drivers\\Tec44Win.dll", "drivers/libtec44win.so"},
      {"/opt/x/libfoo.so.1", "/opt/x/libfoo.so.1"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(dl::linux_name(in), want) << in;
}

TEST_F(Loading, LibOverride) {
  {
    EnvVar lib("VORNPLAT_LIB_BEMAFI32_DLL", "/opt/bema/libbemafi32-2.so");
    EXPECT_EQ(dl::linux_name("BemaFI32.dll"), "/opt/bema/libbemafi32-2.so");
    EXPECT_EQ(dl::linux_name("bemafi32.DLL"), "/opt/bema/libbemafi32-2.so");
    EXPECT_EQ(dl::linux_name("C:\\BEMA\\BemaFI32.dll"), "/opt/bema/libbemafi32-2.so");
    EXPECT_EQ(dl::linux_name("BemaFI32"), "/opt/bema/libbemafi32-2.so");  // the same library
    EXPECT_EQ(dl::linux_name("BemaFI32.dll.bak"), "libbemafi32.dll.bak.so");
  }
  {
    EnvVar lib("VORNPLAT_LIB_POSDLL", "libposdll-x.so");
    EXPECT_EQ(dl::linux_name("POSDLL.DLL"), "libposdll-x.so");
  }
  EnvVar cfg("VORNPLAT_CFG", path("VORNPLAT.CFG"));
  vorn::testing::write_file("VORNPLAT.CFG",
                            "lib.tec44win.dll=Tec44.dll\r\nLIB.PertoChekSer=vornfix_probe_b\r\n");
  vorn::plat::test::ReloadSettings reload;
  EXPECT_EQ(dl::linux_name("TEC44WIN.DLL"), "libtec44.so");
  // The override's name is loaded by the same rule and search.
  Lib perto("PertoChekSer");
  ASSERT_TRUE(perto.h) << perto.error;
  EXPECT_EQ(perto.call("vorn_probe"), 2);
}

TEST_F(Loading, EachHandleAnswersItsOwnExport) {
  Lib a("vornfix_probe_a");
  Lib b("VORNFIX_PROBE_B.DLL");
  ASSERT_TRUE(a.h) << a.error;
  ASSERT_TRUE(b.h) << b.error;
  EXPECT_NE(a.h, b.h);
  EXPECT_EQ(a.call("vorn_probe"), 1);
  EXPECT_EQ(b.call("vorn_probe"), 2);
  EXPECT_EQ(a.call("vorn_probe"), 1);
  // RTLD_LOCAL: neither put its name into the process's global scope.
  EXPECT_EQ(::dlsym(RTLD_DEFAULT, "vorn_probe"), nullptr);
}

TEST_F(Loading, SymbolicFunctionsKeepInternalCallsInside) {
  // The program's vorn_sym_inner really is visible to the loader ...
  EXPECT_EQ(::dlsym(RTLD_DEFAULT, "vorn_sym_inner"), reinterpret_cast<void*>(&vorn_sym_inner));
  Lib sym("vornfix_symbolic");
  ASSERT_TRUE(sym.h) << sym.error;
  EXPECT_EQ(sym.call("vorn_sym_outer"), 10);  // ... yet the fixture calls its own
  EXPECT_EQ(sym.call("vorn_sym_inner"), 1);
  // Control: the same source linked without it is diverted to the program's.
  Lib plain("vornfix_nosymbolic");
  ASSERT_TRUE(plain.h) << plain.error;
  EXPECT_EQ(plain.call("vorn_sym_outer"), 990);
}

TEST_F(Loading, OwnGettextNodeLeavesGlibcsAlone) {
  // This program links the fixture ahead of libc, so its own calls reach it.
  EXPECT_STREQ(gettext("vorn-msg"), "vorn-own-gettext");
  bool fixture_seen = false, libc_after = false;
  for (link_map* lm = static_cast<link_map*>(::dlopen(nullptr, RTLD_NOW)); lm; lm = lm->l_next) {
    const std::string name = lm->l_name;
    if (name.find("libvornfix_gettext.so") != std::string::npos) fixture_seen = true;
    if (fixture_seen && name.find("/libc.so.6") != std::string::npos) libc_after = true;
  }
  EXPECT_TRUE(fixture_seen && libc_after);
  // A library built against glibc asks for gettext@GLIBC_2.2.5: it gets glibc's,
  // which hands back the message id itself when there is no catalogue.
  Lib user("vornfix_gettext_user");
  ASSERT_TRUE(user.h) << user.error;
  auto fn = reinterpret_cast<const char* (*)(const char*)>(dl::symbol(user.h, "vorn_gettext_user"));
  ASSERT_NE(fn, nullptr);
  EXPECT_STREQ(fn("vorn-msg"), "vorn-msg");
}

TEST_F(Loading, AnonymousNodeWouldCaptureGlibcsGettext) {
  // The control case, in a process of its own: the same library with an
  // anonymous version node takes over gettext for every library.
  const std::string host = vorn::testing::build_dir() + "/tests/vornplat-gettext-host";
  ASSERT_TRUE(fsys::exists(host));
  EXPECT_EQ(vorn::plat::proc::run_wait({host, sim_dir() + "/libvornfix_gettext_user.so"}), 0);
}

// Fixture copies placed in lib/, a LIBPATH folder and the working folder.
class SearchOrder : public Loading {
 protected:
  void SetUp() override {
    Loading::SetUp();
    name_ = "vornsearch" + std::to_string(::getpid());
    file_ = "lib" + name_ + ".so";
    lib_copy_ = vorn::plat::root_dir() + "/lib/" + file_;
    fsys::create_directories("libpath");
    fsys::copy_file(sim_dir() + "/libvornfix_probe_a.so", lib_copy_,
                    fsys::copy_options::overwrite_existing);
    fsys::copy_file(sim_dir() + "/libvornfix_probe_b.so", "libpath/" + file_);
    fsys::copy_file(sim_dir() + "/libvornfix_probe_c.so", file_);
  }
  void TearDown() override {
    std::error_code ec;
    fsys::remove(lib_copy_, ec);
    Loading::TearDown();
  }
  int answer(const std::string& name) {
    Lib l(name);
    if (!l.h) return 0;
    return l.call("vorn_probe");
  }
  std::string name_, file_, lib_copy_;
};

TEST_F(SearchOrder, LibThenLibpathNeverTheWorkingFolder) {
  EnvVar libpath("VORNPLAT_LIBPATH", dir() + "/libpath:" + sim_dir());
  EXPECT_EQ(answer(name_), 1);           // lib/ wins
  EXPECT_EQ(answer(name_ + ".dll"), 1);  // by the name rule too
  fsys::remove(lib_copy_);
  EXPECT_EQ(answer(name_), 2);  // then LIBPATH
  fsys::remove("libpath/" + file_);
  // Only the working folder has it now: never loaded from there.
  ASSERT_TRUE(fsys::exists(file_));
  Lib none(name_);
  EXPECT_EQ(none.h, nullptr);
  EXPECT_NE(none.error.find(file_), std::string::npos) << none.error;
  for (const char* odd : {".", "", "::", "./", "libpath"}) {
    EnvVar p("VORNPLAT_LIBPATH", std::string(odd));
    EXPECT_EQ(answer(name_), 0) << "LIBPATH=" << odd;
  }
  // A name with a folder part is looked up there, and only there.
  EXPECT_EQ(answer("./" + file_), 3);
  EXPECT_EQ(answer(".\\" + name_ + ".DLL"), 3);
  EXPECT_EQ(answer("C:\\" + name_ + ".dll"), 3);  // drive C is the working folder
  EXPECT_EQ(answer("libpath/" + file_), 0);
}

TEST_F(Loading, OwnExportsOnly) {
  Lib a("vornfix_probe_a");
  ASSERT_TRUE(a.h) << a.error;
  EXPECT_NE(::dlsym(a.h, "printf"), nullptr);  // dlsym alone answers from libc
  EXPECT_EQ(dl::symbol(a.h, "printf"), nullptr);
  EXPECT_EQ(dl::symbol(a.h, "no_such_name"), nullptr);
  EXPECT_EQ(dl::symbol(nullptr, "vorn_probe"), nullptr);
  EXPECT_EQ(dl::symbol(a.h, nullptr), nullptr);
  Lib m("libm.so.6");
  ASSERT_TRUE(m.h) << m.error;
  auto cosine = reinterpret_cast<double (*)(double)>(dl::symbol(m.h, "cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
}

TEST_F(Loading, CloseReallyUnloads) {
  dl::Handle h = dl::open("vornfix_counter");
  ASSERT_NE(h, nullptr);
  const std::string path = loaded_path(h);
  ASSERT_FALSE(path.empty());
  auto next = reinterpret_cast<IntFn>(dl::symbol(h, "vorn_counter_next"));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next(), 1);
  EXPECT_EQ(next(), 2);
  EXPECT_EQ(next(), 3);
  EXPECT_TRUE(mapped(path));
  EXPECT_EQ(dl::close(h), 0);
  EXPECT_FALSE(mapped(path)) << path << " still mapped";
  h = dl::open("vornfix_counter");
  ASSERT_NE(h, nullptr);
  next = reinterpret_cast<IntFn>(dl::symbol(h, "vorn_counter_next"));
  EXPECT_EQ(next(), 1);
  EXPECT_EQ(dl::close(h), 0);
  EXPECT_EQ(dl::close(nullptr), -1);
}

TEST_F(Loading, LoaderTextIsHandedBack) {
  std::string error;
  EXPECT_EQ(dl::open("VORN_NO_SUCH.DLL", &error), nullptr);
  EXPECT_NE(error.find("libvorn_no_such.so"), std::string::npos) << error;
  EXPECT_EQ(dl::open("", &error), nullptr);
  EXPECT_FALSE(error.empty());
  // A file that exists but is no library: the loader's reason for it.
  vorn::testing::write_file("libbroken.so", "not an ELF file");
  error.clear();
  EXPECT_EQ(dl::open("./libbroken.so", &error), nullptr);
  EXPECT_NE(error.find("libbroken.so"), std::string::npos) << error;
  EXPECT_EQ(dl::open("./broken.dll", nullptr), nullptr);
}

}  // namespace
