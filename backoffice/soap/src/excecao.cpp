/*
 * Builds the runtime's exception and reports it as it is constructed, so a throw needs no log call
 * of its own. A test hook, once set, takes the place of the default one; its separate flag tells a
 * null test hook, which silences the line, from none set.
 */
#include <atomic>
#include <cstdio>
#include <ostream>

#include "vorn/soaprt/soaprt.hpp"
#include "vorn/soaprt/testing.hpp"

namespace vorn::soaprt {
namespace {
std::atomic<LogHook> g_default_log{nullptr};
std::atomic<testing::LinhaHook> g_test_log{nullptr};
std::atomic<bool> g_test_log_set{false};
}  // namespace

void install_default_log(LogHook hook) noexcept { g_default_log.store(hook); }

namespace testing {
void set_log_hook(LinhaHook hook) noexcept {
  g_test_log.store(hook);
  g_test_log_set.store(true);
}
void reset_log_hook() noexcept {
  g_test_log_set.store(false);
  g_test_log.store(nullptr);
}
}  // namespace testing

// The source name is kept as a pointer, so it must outlive the exception.
CVExcecao::CVExcecao(int32_t codigo, const char* mensagem, const char* fonte, int linha)
    : fonte_(fonte ? fonte : ""),
      linha_(linha),
      mensagem_(mensagem ? mensagem : ""),
      codigo_(codigo) {
  if (g_test_log_set.load()) {
    const testing::LinhaHook hook = g_test_log.load();
    if (!hook) return;
    char linha_log[512];
    // A line over 511 characters is cut, still terminated.
    std::snprintf(linha_log, sizeof linha_log, "Excecao,%s(%d):%d[%s].", fonte_, linha_,
                  static_cast<int>(codigo_), mensagem_.c_str());
    hook(linha_log);
    return;
  }
  if (const LogHook hook = g_default_log.load()) hook(fonte_, linha_, codigo_, mensagem_.c_str());
}

void CVExcecao::escreve(std::ostream& saida) const {
  saida << fonte_ << '(' << linha_ << "):" << mensagem_ << '\n';
}

}  // namespace vorn::soaprt
