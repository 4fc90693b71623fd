// The memory module's entry points as the executor and the layout call
// them. Until the memory files are kept here, no memory is ever loaded: the
// image stays as it was at load.
#include "fpemu/backend.hpp"
#include "fpemu/core.hpp"

int16_t linhas_autenticacao = 0;
int16_t colunas_autenticacao = 0;

namespace fpemu {
namespace {
constinit bool g_loaded = false;
constinit uint32_t g_saves = 0;
}  // namespace

void memory_check(const char*) {}
void memory_save() { ++g_saves; }
uint32_t memory_saves() { return g_saves; }
void state_checks() {}
bool memory_loaded() { return g_loaded; }
void reload_owner_lines() {}
void refresh_clock() {}

void refresh(int what) {
  if (what != 1 || !g_loaded) return;
}

}  // namespace fpemu
