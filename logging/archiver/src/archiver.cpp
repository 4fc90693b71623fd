// Forwards the zip operations to the zip library of an index, bound by name
// through the function-slot registry. The binding runs under one mutex so
// that libraries may hand their logs to a session from several threads; the
// bound function itself is called outside it.
#include "vorn/archiver.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "vorn/libslots.h"

namespace {

// Each value is both the slot number in the registry and the index into kFunctions, so the two
// lists must keep the same order and length.
enum Slot {
  kConfigura,
  kInicia,
  kEncerra,
  kInsere,
  kFechaZip,
  kUnzip,
  kPuroZip,
  kPuroUnzip,
  kUmArquivo,
  kSubdirs
};

constexpr const char* kFunctions[] = {"PACKZIP_configura",
                                      "PACKZIP_sessao_inicia",
                                      "PACKZIP_sessao_encerra",
                                      "PACKZIP_sessao_insere_arq",
                                      "PACKZIP_fecha_zip",
                                      "PACKZIP_unzip_arq",
                                      "PACKZIP_puro_zip_arq",
                                      "PACKZIP_puro_unzip_arq",
                                      "PACKZIP_mini_beta_unzipa_um_arquivo",
                                      "PACKZIP_mini_beta_unzipa_com_subdirs"};
// kAliases and kFiles are read with the same index: 0 gives "A" and PACKZIP.DLL, 1 gives "B" and
// PACKZIPB.DLL.
constexpr const char* kAliases[] = {"A", "B"};
constexpr const char* kFiles[] = {"PACKZIP.DLL", "PACKZIPB.DLL"};

std::mutex g_bind;
LIBSLOTS* g_registry = nullptr;  // guarded by g_bind; released at exit
// Set once atexit accepts the handler, so a registry created again after a release does not
// register it a second time.
bool g_exit_registered = false;
std::atomic<int32_t> g_chosen{0};

// Takes the same mutex as bind, so the registry cannot go while a binding is using it. Clearing
// the pointer makes a later bind create a new registry instead of using the released one.
void release_registry() {
  std::lock_guard<std::mutex> g(g_bind);
  LIBSLOTS_destroi(g_registry);
  g_registry = nullptr;
}

// Steps 1-4 of every call: the address of the operation's function in the
// library of `index`, or the archiver's code.
int bind(int32_t index, Slot slot, void** fn) {
  std::lock_guard<std::mutex> g(g_bind);
  if (!g_registry) {
    // The sizes match the two entries of kAliases and the ten of kFunctions; keep them in step.
    // When creation fails the pointer stays null, so the next call tries again.
    g_registry = LIBSLOTS_cria(2, 10);
    if (!g_registry) return 28;
    if (!g_exit_registered) g_exit_registered = std::atexit(release_registry) == 0;
  }
  // Only 1 selects the second library. Indexes such as 7, 2 and -1 all give 0, which also keeps
  // the array accesses in range.
  const int lib = index == 1 ? 1 : 0;
  // Both registrations run on every call, so bind relies on them answering 0 for an entry that is
  // already there.
  if (LIBSLOTS_registra_biblioteca(g_registry, kAliases[lib], kFiles[lib]) != 0) return 29;
  if (LIBSLOTS_registra_funcao(g_registry, slot, kFunctions[slot]) != 0) return 30;
  // The slot is shared by both libraries and the alias tells them apart. A library that cannot be
  // loaded, or that lacks the function, is reported here as 31 and not at the registration steps.
  if (LIBSLOTS_pega_funcao(g_registry, slot, kAliases[lib], fn) != 0) return 31;
  return 0;
}

// The called signature is deduced from the arguments, so callers must pass exactly the count and
// types the library function takes. The index only picks the library and is not passed on. A
// nonzero code from bind returns before any library call; otherwise the function's own result
// comes back unchanged.
template <class... A>
int forward(int32_t index, Slot slot, A... args) {
  using Fn = int(VR_STDCALL*)(A...);
  void* p = nullptr;
  const int rc = bind(index, slot, &p);
  if (rc != 0) return rc;
  return reinterpret_cast<Fn>(p)(args...);
}

// Relaxed order is enough because the index is a single value that publishes no other data.
int32_t chosen() { return g_chosen.load(std::memory_order_relaxed); }

}  // namespace

extern "C" {

ARCHIVER_API int VR_STDCALL ARCHIVER_configura(int32_t indice, intptr_t a1, intptr_t a2,
                                               intptr_t a3, intptr_t a4, intptr_t a5) {
  return forward(indice, kConfigura, a1, a2, a3, a4, a5);
}
ARCHIVER_API int VR_STDCALL ARCHIVER_sessao_inicia(int32_t indice, intptr_t a1) {
  return forward(indice, kInicia, a1);
}
ARCHIVER_API int VR_STDCALL ARCHIVER_sessao_encerra(int32_t indice, intptr_t a1) {
  return forward(indice, kEncerra, a1);
}
ARCHIVER_API int VR_STDCALL ARCHIVER_sessao_insere_arq(int32_t indice, intptr_t a1, intptr_t a2,
                                                       intptr_t a3, intptr_t a4) {
  return forward(indice, kInsere, a1, a2, a3, a4);
}
ARCHIVER_API int VR_STDCALL ARCHIVER_fecha_zip(int32_t indice, intptr_t a1) {
  return forward(indice, kFechaZip, a1);
}
ARCHIVER_API int VR_STDCALL ARCHIVER_unzip_arq(int32_t indice, intptr_t a1, intptr_t a2,
                                               intptr_t a3, intptr_t a4, intptr_t a5) {
  return forward(indice, kUnzip, a1, a2, a3, a4, a5);
}
ARCHIVER_API int VR_STDCALL ARCHIVER_puro_zip_arq(int32_t indice, intptr_t a1, intptr_t a2) {
  return forward(indice, kPuroZip, a1, a2);
}
ARCHIVER_API int VR_STDCALL ARCHIVER_puro_unzip_arq(int32_t indice, intptr_t a1, intptr_t a2) {
  return forward(indice, kPuroUnzip, a1, a2);
}
ARCHIVER_API int VR_STDCALL ARCHIVER_mini_beta_unzipa_um_arquivo(int32_t indice, intptr_t a1,
                                                                 intptr_t a2) {
  return forward(indice, kUmArquivo, a1, a2);
}
ARCHIVER_API int VR_STDCALL ARCHIVER_mini_beta_unzipa_com_subdirs(int32_t indice, intptr_t a1,
                                                                  intptr_t a2) {
  return forward(indice, kSubdirs, a1, a2);
}

// A negative index only queries. Others are stored as given, so after 7 the answer is 7, although
// bind then uses the first library.
ARCHIVER_API int32_t VR_STDCALL PACKZIPx_qual_biblioteca(int32_t indice) {
  if (indice >= 0) g_chosen.store(indice, std::memory_order_relaxed);
  return chosen();
}

// The PACKZIPx_ forms read the chosen index at each call, so changing it in the middle of a
// session sends the remaining calls to the other library.
ARCHIVER_API int VR_STDCALL PACKZIPx_configura(intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                                               intptr_t a5) {
  return ARCHIVER_configura(chosen(), a1, a2, a3, a4, a5);
}
ARCHIVER_API int VR_STDCALL PACKZIPx_sessao_inicia(intptr_t a1) {
  return ARCHIVER_sessao_inicia(chosen(), a1);
}
ARCHIVER_API int VR_STDCALL PACKZIPx_sessao_encerra(intptr_t a1) {
  return ARCHIVER_sessao_encerra(chosen(), a1);
}
ARCHIVER_API int VR_STDCALL PACKZIPx_sessao_insere_arq(intptr_t a1, intptr_t a2, intptr_t a3,
                                                       intptr_t a4) {
  return ARCHIVER_sessao_insere_arq(chosen(), a1, a2, a3, a4);
}
ARCHIVER_API int VR_STDCALL PACKZIPx_fecha_zip(intptr_t a1) {
  return ARCHIVER_fecha_zip(chosen(), a1);
}
ARCHIVER_API int VR_STDCALL PACKZIPx_unzip_arq(intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                                               intptr_t a5) {
  return ARCHIVER_unzip_arq(chosen(), a1, a2, a3, a4, a5);
}
ARCHIVER_API int VR_STDCALL PACKZIPx_puro_zip_arq(intptr_t a1, intptr_t a2) {
  return ARCHIVER_puro_zip_arq(chosen(), a1, a2);
}
ARCHIVER_API int VR_STDCALL PACKZIPx_puro_unzip_arq(intptr_t a1, intptr_t a2) {
  return ARCHIVER_puro_unzip_arq(chosen(), a1, a2);
}

}  // extern "C"
