// The archiver over the real packzip builds, a stand-in that lacks one
// function, and the allocation-failure seam. The binding state is
// process-wide, so the cases that need it fresh run in a child process.
#include "vorn/archiver.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "vorn/plat/testing.hpp"
#include "vorn/sim/control.hpp"
#include "vorn/testing/support.hpp"

namespace {

namespace vt = vorn::plat::testing;
using vorn::testing::write_file;

intptr_t P(const std::string& s) { return reinterpret_cast<intptr_t>(s.c_str()); }

std::string shell(const std::string& cmd) { return vorn::testing::command_output(cmd + " 2>&1"); }

// The comment of an archive: which build wrote it.
std::string comment(const std::string& zip) {
  return shell("/usr/bin/python3 -c \"import zipfile; print(zipfile.ZipFile('" + zip +
               "').comment.decode())\"");
}

bool mapped(const char* lib) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.size() > std::strlen(lib) &&
        line.compare(line.size() - std::strlen(lib), std::string::npos, lib) == 0)
      return true;
  return false;
}

using vorn::testing::in_fresh_process;

class Archiver : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    // The stand-in is found in the build's sim/ (ctest sets this too).
    setenv("VORNPLAT_LIBPATH", (vorn::testing::build_dir() + "/sim").c_str(), 0);
    TempWorkDir::SetUp();
  }
  void TearDown() override {
    unsetenv("VORNPLAT_LIB_PACKZIP_DLL");
    unsetenv("VORNPLAT_LIB_PACKZIPB_DLL");
    TempWorkDir::TearDown();
  }
  // A whole session through the ARCHIVER_ calls: its result codes.
  std::string session(int32_t index, const std::string& zip) {
    const std::string f = path("f.VG1");
    write_file(f, "log line\r\n");
    const std::string name = "f.VG1", log = "LG";
    std::string codes = std::to_string(ARCHIVER_sessao_inicia(index, P(zip)));
    codes += std::to_string(ARCHIVER_sessao_insere_arq(index, P(zip), P(f), P(name), P(log)));
    codes += std::to_string(ARCHIVER_sessao_encerra(index, P(zip)));
    return codes;
  }
};

TEST_F(Archiver, ChosenIndexStartsAtZeroAndPicksTheBuild) {
  in_fresh_process([&] {
    EXPECT_EQ(PACKZIPx_qual_biblioteca(-1), 0);
    const std::string a = path("a.zip"), b = path("b.zip"), f = path("f.txt");
    write_file(f, "x");
    EXPECT_EQ(PACKZIPx_sessao_inicia(P(a)), 0);
    EXPECT_EQ(PACKZIPx_sessao_insere_arq(P(a), P(f), 0, 0), 0);
    EXPECT_EQ(PACKZIPx_sessao_encerra(P(a)), 0);
    EXPECT_EQ(comment(a), "PACKZIP\n");

    EXPECT_EQ(PACKZIPx_qual_biblioteca(1), 1);
    EXPECT_EQ(PACKZIPx_qual_biblioteca(-5), 1);
    EXPECT_EQ(PACKZIPx_sessao_inicia(P(b)), 0);
    EXPECT_EQ(PACKZIPx_sessao_insere_arq(P(b), P(f), 0, 0), 0);
    EXPECT_EQ(PACKZIPx_fecha_zip(P(b)), 0);
    EXPECT_EQ(comment(b), "PACKZIPB\n");
    EXPECT_TRUE(mapped("/libpackzip.so"));
    EXPECT_TRUE(mapped("/libpackzipb.so"));

    // Every PACKZIPx_ form reaches the chosen build.
    const std::string one = path("one.zip");
    EXPECT_EQ(PACKZIPx_configura(-1, 0, 0, 0, 0), 0);
    EXPECT_EQ(PACKZIPx_configura(99, 0, 0, 0, 0), 1);
    EXPECT_EQ(PACKZIPx_puro_zip_arq(P(f), P(one)), 0);
    EXPECT_EQ(comment(one), "PACKZIPB\n");
    EXPECT_EQ(PACKZIPx_puro_unzip_arq(P(one), P(path("o1"))), 0);
    EXPECT_EQ(PACKZIPx_unzip_arq(P(one), P(std::string("f.txt")), P(path("o2")), 0, 0), 0);
    EXPECT_EQ(vorn::testing::read_file(path("o2")), "x");
  });
}

TEST_F(Archiver, IndexOutsideZeroAndOneIsPackzip) {
  for (int32_t index : {7, -1, 2}) {
    SCOPED_TRACE(index);
    const std::string zip = path("i" + std::to_string(index + 10) + ".zip");
    EXPECT_EQ(session(index, zip), "000");
    EXPECT_EQ(comment(zip), "PACKZIP\n");
  }
  EXPECT_EQ(session(1, path("one.zip")), "000");
  EXPECT_EQ(comment(path("one.zip")), "PACKZIPB\n");
  EXPECT_EQ(ARCHIVER_mini_beta_unzipa_um_arquivo(1, P(path("one.zip")), P(path("flat"))), 0);
  EXPECT_EQ(vorn::testing::read_file(path("flat/f.VG1")), "log line\r\n");
  EXPECT_EQ(ARCHIVER_mini_beta_unzipa_com_subdirs(0, P(path("i17.zip")), P(path("tree"))), 0);
  EXPECT_EQ(vorn::testing::read_file(path("tree/LG/f.VG1")), "log line\r\n");
  EXPECT_EQ(ARCHIVER_fecha_zip(0, P(path("none.zip"))), 4);
}

TEST_F(Archiver, MissingLibraryAnswers31ForThatOperationOnly) {
  in_fresh_process([&] {
    setenv("VORNPLAT_LIB_PACKZIP_DLL", (dir() + "/no/such/libpackzip.so").c_str(), 1);
    const std::string zip = path("a.zip");
    EXPECT_EQ(session(0, zip), "313131");
    // The failure is remembered: the operation stays at 31 even once the
    // library could be found again.
    unsetenv("VORNPLAT_LIB_PACKZIP_DLL");
    EXPECT_EQ(ARCHIVER_sessao_inicia(0, P(zip)), 31);
    // The other library is unaffected; an operation not tried yet loads.
    EXPECT_EQ(session(1, path("b.zip")), "000");
    EXPECT_EQ(ARCHIVER_puro_zip_arq(0, P(path("f.VG1")), P(path("c.zip"))), 0);
    EXPECT_EQ(comment(path("c.zip")), "PACKZIP\n");
  });
}

TEST_F(Archiver, LibraryLackingAFunctionAnswers31ForIt) {
  in_fresh_process([&] {
    setenv("VORNPLAT_LIB_PACKZIPB_DLL", "libpackzip_partial.so", 1);
    const std::string zip = path("s.zip");
    EXPECT_EQ(session(1, zip), "0310");
    vorn::sim::Control sim("libpackzip_partial.so");
    ASSERT_TRUE(sim.loaded()) << sim.error();
    const auto journal = sim.take();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0], "PACKZIP_sessao_inicia(\"" + zip + "\")");
    EXPECT_EQ(journal[1], "PACKZIP_sessao_encerra(\"" + zip + "\")");
    // Results of the bound function come back unchanged.
    sim.script("PACKZIP_puro_zip_arq", "42");
    EXPECT_EQ(ARCHIVER_puro_zip_arq(1, P(path("x")), P(path("y"))), 42);
    EXPECT_EQ(session(0, path("a.zip")), "000");
  });
}

TEST_F(Archiver, AllocationFailuresGiveTheirCodes) {
  // Registry: the record, its library table and its function table.
  in_fresh_process([&] {
    for (int nth = 1; nth <= 3; ++nth) {
      vt::FailAllocation fail(nth);
      EXPECT_EQ(ARCHIVER_sessao_inicia(0, P(path("a.zip"))), 28) << nth;
    }
    // A failed creation is tried again by the next call.
    EXPECT_EQ(session(0, path("a.zip")), "000");
  });
  // Library entry: its alias and file name copies.
  in_fresh_process([&] {
    EXPECT_EQ(session(0, path("a.zip")), "000");
    for (int nth = 1; nth <= 2; ++nth) {
      vt::FailAllocation fail(nth);
      EXPECT_EQ(ARCHIVER_sessao_inicia(1, P(path("b.zip"))), 29) << nth;
    }
    EXPECT_EQ(session(1, path("b.zip")), "000");
  });
  // Function slot: its name copy and its cells; then the cell's alias,
  // which is a failure of the binding step (31).
  in_fresh_process([&] {
    EXPECT_EQ(session(0, path("a.zip")), "000");
    for (int nth = 1; nth <= 2; ++nth) {
      vt::FailAllocation fail(nth);
      EXPECT_EQ(ARCHIVER_puro_zip_arq(0, P(path("f.VG1")), P(path("c.zip"))), 30) << nth;
    }
    {
      vt::FailAllocation fail(3);
      EXPECT_EQ(ARCHIVER_puro_zip_arq(0, P(path("f.VG1")), P(path("c.zip"))), 31);
    }
  });
}

}  // namespace
