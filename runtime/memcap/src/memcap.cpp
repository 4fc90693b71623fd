// Tracked long-lived buffers. The table records the caller's variables, not
// the buffers, so a variable cleared by its owner frees its slot for reuse.
// No lock: callers fill and free their buffers at start and stop, one at a time.
#include "vorn/memcap.h"

#include <cstddef>
#include <cstring>

#include "vorn/plat/mem.hpp"

namespace mem = vorn::plat::mem;

namespace {

int32_t g_maximo = MEMCAP_MAXIMO_PADRAO;
void*** g_tabela = nullptr;  // lives until the process ends
int32_t g_tamanho = 0;

bool faz_tabela() {
  if (g_tabela) return true;
  const int32_t n = g_maximo;
  if (n <= 0) return false;
  void* t = mem::alloc(static_cast<std::size_t>(n) * sizeof(void**));
  if (!t) return false;
  std::memset(t, 0, static_cast<std::size_t>(n) * sizeof(void**));
  g_tabela = static_cast<void***>(t);
  g_tamanho = n;
  return true;
}

// The entry for a new buffer of this variable: its own record when the owner
// cleared it without freeing, else the first empty one, else the first whose
// variable holds null again; -1 when every entry holds a live variable.
int32_t entrada_livre(void** variavel) {
  for (int32_t i = 0; i < g_tamanho; ++i)
    if (g_tabela[i] == variavel) return i;
  for (int32_t i = 0; i < g_tamanho; ++i)
    if (!g_tabela[i]) return i;
  for (int32_t i = 0; i < g_tamanho; ++i)
    if (!*g_tabela[i]) return i;
  return -1;
}

}  // namespace

extern "C" {

MEMCAP_API int32_t* VR_STDCALL MEMCAP_aponta_maximo(void) { return &g_maximo; }

MEMCAP_API int32_t VR_STDCALL MEMCAP_alocou(void** variavel, uint32_t tamanho) {
  if (!variavel) return 0;
  if (*variavel) return 1;
  if (!faz_tabela()) return 0;
  const int32_t i = entrada_livre(variavel);
  if (i < 0) return 0;
  void* p = mem::alloc(static_cast<std::size_t>(tamanho) + MEMCAP_FOLGA);
  if (!p) return 0;
  *variavel = p;
  g_tabela[i] = variavel;
  return 1;
}

MEMCAP_API void VR_STDCALL MEMCAP_libera(void** variavel) {
  if (!variavel) return;
  for (int32_t i = 0; i < g_tamanho; ++i) {
    if (g_tabela[i] == variavel) {
      g_tabela[i] = nullptr;
      break;
    }
  }
  mem::release(*variavel);
  *variavel = nullptr;
}

}  // extern "C"
