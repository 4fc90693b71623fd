// fplog loaded and unloaded at run time: the exit handler it registers
// uninstalls the log both when the library is unloaded and when the
// process exits, so the log file is closed either way.
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support.hpp"
#include "vorn/plat/dl.hpp"

namespace {

namespace dl = vorn::plat::dl;
using fplog_test::LogDir;
using vorn::testing::read_file;

// Whether any descriptor of this process is open on the file.
bool aberto_no_processo(const std::string& file) {
  std::error_code ec;
  const auto alvo = std::filesystem::canonical(file, ec);
  if (ec) return false;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code ec2;
    const auto link = std::filesystem::read_symlink(e.path(), ec2);
    if (!ec2 && link == alvo) return true;
  }
  return false;
}

struct Fplog {
  dl::Handle h = dl::open("libfplog.so", &erro);
  std::string erro;
  uint8_t* modo() const {
    return reinterpret_cast<uint8_t* (*)()>(dl::symbol(h, "FPLOG_aponta_modo"))();
  }
  void print(const char* texto) const {
    reinterpret_cast<void (*)(const char*, ...)>(dl::symbol(h, "_FPLOG_print"))("%s", texto);
  }
};

class Unload : public LogDir {};

TEST_F(Unload, ClosingTheLibraryClosesTheLog) {
  // logcore stays loaded: only fplog goes, and logcore keeps the states it
  // never frees reachable.
  std::string erro;
  ASSERT_NE(dl::open("liblogcore.so", &erro), nullptr) << erro;
  Fplog f;
  ASSERT_NE(f.h, nullptr) << f.erro;
  *f.modo() = 1;
  f.print("antes de descarregar.");
  ASSERT_TRUE(aberto_no_processo(log_file()));
  EXPECT_EQ(dl::close(f.h), 0);
  EXPECT_FALSE(aberto_no_processo(log_file()));
  const auto l = fplog_test::linhas(read_file(log_file()));
  ASSERT_FALSE(l.empty());
  EXPECT_NE(l.back().find("FPLOG desinstalado"), std::string::npos) << l.back();
}

TEST_F(Unload, ProcessExitUninstalls) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    Fplog f;
    if (!f.h) ::_exit(3);
    *f.modo() = 2;
    f.print("antes de sair.");
    std::exit(0);  // exit handlers run; the library stays loaded
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const auto l = fplog_test::linhas(read_file(log_file()));
  ASSERT_GE(l.size(), 2u);
  EXPECT_NE(l.back().find("FPLOG desinstalado"), std::string::npos) << l.back();
  EXPECT_NE(read_file(log_file()).find("antes de sair."), std::string::npos);
}

}  // namespace
