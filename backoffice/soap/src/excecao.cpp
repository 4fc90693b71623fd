#include <atomic>
#include <cstdio>

#include "vorn/soaprt/soaprt.hpp"
#include "vorn/soaprt/testing.hpp"

namespace vorn::soaprt {
namespace {
std::atomic<LogHook> g_default_log{nullptr};
std::atomic<LogHook> g_test_log{nullptr};
std::atomic<bool> g_test_log_set{false};
}  // namespace

void install_default_log(LogHook hook) noexcept { g_default_log.store(hook); }

namespace testing {
void set_log_hook(LogHook hook) noexcept {
  g_test_log.store(hook);
  g_test_log_set.store(true);
}
void reset_log_hook() noexcept {
  g_test_log_set.store(false);
  g_test_log.store(nullptr);
}
}  // namespace testing

CVExcecao::CVExcecao(int32_t codigo, const char* mensagem, const char* fonte, int linha)
    : codigo_(codigo) {
  const LogHook hook = g_test_log_set.load() ? g_test_log.load() : g_default_log.load();
  if (!hook) return;
  char linha_log[512];
  std::snprintf(linha_log, sizeof linha_log, "Excecao,%s(%d):%d[%s].", fonte ? fonte : "", linha,
                static_cast<int>(codigo), mensagem ? mensagem : "");
  hook(linha_log);
}

}  // namespace vorn::soaprt
