// Shared by the drivers' log tests: a working folder in Sao Paulo time
// under the virtual clock at 2024-03-01 14:05:37, so the dated file is
// LOG_ECF/20240301.VG1 and every line starts with "E5b <tid> ".
#pragma once
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorn/plat/testing.hpp"
#include "vorn/testing/support.hpp"

namespace fplog_test {

inline constexpr int64_t kSeconds = 1709312737;  // 2024-03-01 17:05:37 UTC
inline constexpr const char* kArquivo = "20240301.VG1";

inline std::string prefixo() {
  return "E5b " + std::to_string(static_cast<long>(::syscall(SYS_gettid))) + " ";
}

inline std::vector<std::string> linhas(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t e = s.find("\r\n", start);
    if (e == std::string::npos) e = s.size();
    out.push_back(s.substr(start, e - start));
    start = e + 2;
  }
  return out;
}

// The texts of the entry lines (prefix removed), events and header left out.
inline std::vector<std::string> entradas(const std::string& conteudo) {
  std::vector<std::string> out;
  const std::string p = prefixo();
  for (const std::string& l : linhas(conteudo)) {
    if (l.compare(0, p.size(), p) != 0) continue;
    const std::string texto = l.substr(p.size());
    if (texto.compare(0, 6, "FPLOG ") == 0) continue;  // opened, closed, uninstalled
    out.push_back(texto);
  }
  return out;
}

class LogDir : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    setenv("TZ", "America/Sao_Paulo", 1);
    tzset();
    vorn::plat::testing::use_virtual_clock(kSeconds * 1'000'000, 1'000'000);
  }
  void TearDown() override {
    desinstala();
    vorn::plat::testing::use_real_clock();
    TempWorkDir::TearDown();
  }
  // Lets the log go while the working folder is still there.
  virtual void desinstala() {}
  std::string log_file(const std::string& pasta = "LOG_ECF") const {
    return path(pasta + "/" + kArquivo);
  }
};

}  // namespace fplog_test
