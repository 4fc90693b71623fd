// Runtime threads, the recursive mutex, resource groups, holders and
// handle strings.
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>

#include "internal.hpp"
#include "vorn/plat/net.hpp"
#include "vorn/plat/thread.hpp"

namespace {

constexpr const char* kModulo = "ObjcoreThread";

// The starter's hand-off record: the child copies both, then clears the
// function, which frees the starter (and its frame).
struct Entrega {
  // The function pointer doubles as the hand-off flag: non-null means the record is still in use,
  // null means the child has taken both values. A null function could therefore never be handed
  // over.
  std::atomic<ObjcoreFuncaoThread> funcao;
  void* argumento;
};

// Body of each thread that _VexecutaThread starts. It takes the hand-off record from the starter's
// stack, runs the function inside a try so that an exception is logged here and the thread ends
// normally, and closes the exception support it opened.
int VR_STDCALL corpo(TASKTHREADS*, intptr_t arg1, intptr_t) {
  auto* e = reinterpret_cast<Entrega*>(arg1);
  _ObjcoreLOG_masc_print(2, "========== Iniciando thread(args=%p).", static_cast<void*>(e));
  _ViniciaExcecoes();
  // Volatile because it is set inside the try and read after it: a local changed between setjmp
  // and longjmp is otherwise indeterminate once the jump lands.
  void* volatile argumento = nullptr;
  VContextoTry ctx;
  VTRY(ctx) {
    // The argument must be copied before the function is cleared. After that store the starter may
    // return, and the record on its stack is gone.
    argumento = e->argumento;
    ObjcoreFuncaoThread f = e->funcao.load(std::memory_order_acquire);
    e->funcao.store(nullptr, std::memory_order_release);
    f(argumento);
  }
  VCATCH(ctx, _VExc_rtti) { _VExc_descreve_no_log(); }
  VENDTRY(ctx);
  _VfinalizaExcecoes();
  // Prints the copied argument, since the record may no longer exist by now. The start message
  // printed the record's address, so the two values for one thread differ.
  _ObjcoreLOG_masc_print(2, "========== Terminando thread(args=%p).", argumento);
  return 0;
}

// The thread object a runtime thread runs, for a stop from that thread.
[[gnu::tls_model("initial-exec")]] thread_local ObjcoreThread* t_objeto;

// States as used below: 1 is running, 2 is asked to stop but not yet finished, 0 is stopped.
// Acquire here pairs with release in muda_estado, so whoever sees 0 also sees what the thread
// wrote before it.
int32_t estado_de(ObjcoreThread* t) { return __atomic_load_n(&t->estado, __ATOMIC_ACQUIRE); }
void muda_estado(ObjcoreThread* t, int32_t v) { __atomic_store_n(&t->estado, v, __ATOMIC_RELEASE); }

// Second hand-off, nested in the first: _VexecutaThread only waits until corpo has copied the
// pointer to this record, so _ObjcoreThread_startImpl must wait again until adaptador has read its
// contents.
struct EntregaObjeto {
  void(VR_STDCALL* run)(ObjcoreThread*);
  std::atomic<ObjcoreThread*> objeto;
};

// Runs one thread object and keeps its state. The state becomes 1 before the record is released,
// so when start returns the object has already been marked running.
void VR_STDCALL adaptador(void* p) {
  auto* e = static_cast<EntregaObjeto*>(p);
  auto run = e->run;
  ObjcoreThread* t = e->objeto.load(std::memory_order_acquire);
  muda_estado(t, 1);
  t_objeto = t;
  e->objeto.store(nullptr, std::memory_order_release);
  // A run that raises still leaves the object stopped (the thread body
  // describes the exception), so a later stop does not wait forever.
  VContextoTry c;
  VTRY(c) { run(t); }
  VFINALLY(c) {
    // Setting the state to 0 comes last, because a waiting stop may then return and its caller may
    // destroy the object. Nothing after it may touch t.
    t_objeto = nullptr;
    muda_estado(t, 0);
  }
  VENDTRY(c);
}

// The object's rtti points at the base part, which opens the larger thread table, so the cast
// reaches run, start and stop. It holds only for objects whose table has this layout.
const ObjcoreThreadRtti* rtti_thread(ObjcoreThread* t) {
  return reinterpret_cast<const ObjcoreThreadRtti*>(t->rtti);
}

void VR_STDCALL thread_run(ObjcoreThread*) { _VchamouFuncaoVirtualPura(); }
void VR_STDCALL thread_start(ObjcoreThread* t) { _ObjcoreThread_startImpl(t); }
void VR_STDCALL thread_stop(ObjcoreThread* t) { _ObjcoreThread_stopImpl(t); }
// Destroying goes through the object's own stop entry. With the default one, a destroy from
// another thread waits for a running run to end before it goes on.
void VR_STDCALL thread_destroi(void* o) { ObjcoreThread_stop(static_cast<ObjcoreThread*>(o)); }

// Default table: start and stop work as they are, while run ends in the pure virtual call, so a
// usable thread type has to supply its own run.
const ObjcoreThreadRtti kObjcoreThread{
    {_Objcore_rtti, "ObjcoreThread", sizeof(ObjcoreThread), nullptr, thread_destroi},
    thread_run,
    thread_start,
    thread_stop};

// ---- mutex
uint32_t dono_de(ObjcoreMutex* m) { return __atomic_load_n(&m->dono, __ATOMIC_ACQUIRE); }

void VR_STDCALL mutex_cria(void* o) { VMUTEX_inicializa(&static_cast<ObjcoreMutex*>(o)->mutex); }

// A pthread mutex must not be destroyed while locked, so a hold by this thread is dropped whatever
// its depth, with the owner cleared before the unlock as in ObjcoreMutex_libera.
void VR_STDCALL mutex_destroi(void* o) {
  auto* m = static_cast<ObjcoreMutex*>(o);
  // Only a hold of the destroying thread is released.
  if (dono_de(m) == vorn::plat::thread_id()) {
    __atomic_store_n(&m->dono, 0u, __ATOMIC_RELEASE);
    m->contagem = 0;
    VMUTEX_libera(&m->mutex);
  }
  VMUTEX_destroi(&m->mutex);
}

const ObjcoreRtti kObjcoreMutex{_Objcore_rtti, "ObjcoreMutex", sizeof(ObjcoreMutex), mutex_cria,
                                mutex_destroi};
const ObjcoreRtti kVGrupoDeRecursos{_VMapaQueDestroi_rtti, "VGrupoDeRecursos", sizeof(VMapa),
                                    nullptr, nullptr};

void VR_STDCALL retentor_destroi(void* o) { VRetentor_libera(static_cast<VRetentor*>(o)); }
const ObjcoreRtti kVRetentor{_Objcore_rtti, "VRetentor", sizeof(VRetentor), nullptr,
                             retentor_destroi};

// Lookup-or-create of every group, held for the lookup only.
VMUTEX g_trava_grupos = PTHREAD_MUTEX_INITIALIZER;

// Finds or makes the number's mutex; raises (allocation) with nothing held.
ObjcoreMutex* recurso(VGrupoDeRecursos* g, int32_t numero) {
  // The longest key, "-2147483648", takes 12 bytes with its terminator.
  char chave[16];
  snprintf(chave, sizeof chave, "%d", numero);
  // Lookup and insertion share one lock, so two threads asking for the same new number get the
  // same mutex. The pointer is used after the lock is dropped, so an entry has to stay in the
  // group while anyone may hold or wait for it.
  VMUTEX_requisita(&g_trava_grupos);
  auto* m = static_cast<ObjcoreMutex*>(VMapa_recupera(g, chave));
  if (m) {
    VMUTEX_libera(&g_trava_grupos);
    return m;
  }
  // Made outside the lock's jump path: a failed allocation releases it.
  void* volatile novo = nullptr;
  VContextoTry c;
  VTRY(c) {
    void* p = nullptr;
    _ValocaObjeto(&p, _ObjcoreMutex_rtti);
    novo = p;
    ObjcoreMutex_setId(static_cast<ObjcoreMutex*>(p), numero);
    VMapa_guarda(g, chave, p);
  }
  VCATCH(c, _VExc_rtti) {
    // The lock goes before the cleanup and the rethrow, since the jump leaves this function and no
    // later line would release it.
    VMUTEX_libera(&g_trava_grupos);
    _VliberaObjeto(novo);
    _VContextoTry_rethrow();
  }
  VENDTRY(c);
  VMUTEX_libera(&g_trava_grupos);
  return static_cast<ObjcoreMutex*>(novo);
}

// Null selects the process-wide group; if that does not exist either, it raises, so callers never
// get null back.
VGrupoDeRecursos* grupo_ou_global(VGrupoDeRecursos* g) {
  if (g) return g;
  g = static_cast<VGrupoDeRecursos*>(vorn::objcore::grupo_global());
  if (!g) OBJ_LANCA(_VExc_rtti, "Grupo global de recursos inexistente.");
  return g;
}

// Order-dependent checksum: double, then XOR the next byte. For "ab", 97 comes first, then 194 ^
// 98 = 160. Going through int8_t sign-extends bytes from 0x80 up on every platform, so writer and
// reader agree whether or not char is signed.
uint32_t soma(const char* texto, std::size_t n) {
  uint32_t s = 0;
  for (std::size_t i = 0; i < n; ++i) {
    s = (s * 2u) ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(texto[i])));
  }
  return s;
}

// Both handle functions take the host name from here, so a long name is cut to the same 31 bytes
// on each side and still compares equal.
void host_local(char (&host)[32]) {
  char nome[256] = {};
  if (!vorn::plat::net::host_name(nome, sizeof nome)) nome[0] = '\0';
  const std::size_t n = strnlen(nome, sizeof host - 1);
  memcpy(host, nome, n);
  host[n] = '\0';
}

}  // namespace

extern "C" {

OBJCORE_API const ObjcoreRtti* VR_CDECL _ObjcoreThread_rtti(void) { return &kObjcoreThread.base; }
OBJCORE_API const ObjcoreRtti* VR_CDECL _ObjcoreMutex_rtti(void) { return &kObjcoreMutex; }
OBJCORE_API const ObjcoreRtti* VR_CDECL _VGrupoDeRecursos_rtti(void) { return &kVGrupoDeRecursos; }
OBJCORE_API const ObjcoreRtti* VR_CDECL _VRetentor_rtti(void) { return &kVRetentor; }

// Sleeps about a millisecond instead of only offering the processor, so the hand-off loops built
// on it do not spin.
OBJCORE_API void VR_CDECL _Vyield(void) { vorn::plat::net::nap_ms(1); }

// Starts a detached thread and returns once the child has copied the record, not when the function
// has finished. The function must not be null, because null is the signal that ends the wait.
OBJCORE_API void VR_CDECL _VexecutaThread(ObjcoreFuncaoThread funcao, void* argumento) {
  TASKTHREADS* t = TASKTHREADS_cria();
  if (!t) {
    _ObjcoreLOG_masc_print(2, "TASKTHREADS_cria() falhou.");
    OBJ_LANCA(_VExc_rtti, "falha criando thread.");
  }
  // Lives in this frame, so after a successful start nothing may leave the function before the
  // wait at the end is over.
  Entrega e;
  e.funcao.store(funcao, std::memory_order_relaxed);
  e.argumento = argumento;
  const int r =
      TASKTHREADS_dispara(t, corpo, reinterpret_cast<intptr_t>(&e), 0, TASKTHREADS_FLAG_DESTACADO);
  // A running thread's object frees itself when the thread ends.
  TASKTHREADS_destroi(t);
  if (r != TASKTHREADS_OK) {
    _ObjcoreLOG_masc_print(2, "TASKTHREADS_dispara()=%d.", r);
    OBJ_LANCA(_VExc_rtti, "falha disparando thread.");
  }
  _ObjcoreLOG_masc_print(2, "TASKTHREADS_disparado.");
  while (e.funcao.load(std::memory_order_acquire) != nullptr) _Vyield();
  _ObjcoreLOG_masc_print(2, "Thread filho copiou!");
}

OBJCORE_API void VR_STDCALL ObjcoreThread_start(ObjcoreThread* t) { rtti_thread(t)->start(t); }
OBJCORE_API void VR_STDCALL ObjcoreThread_stop(ObjcoreThread* t) { rtti_thread(t)->stop(t); }

// Does nothing when the object is already running. Otherwise it returns only after the new thread
// has set the state to 1 and let go of the local record.
OBJCORE_API void VR_CDECL _ObjcoreThread_startImpl(ObjcoreThread* t) {
  if (estado_de(t) == 1) return;
  EntregaObjeto e;
  e.run = rtti_thread(t)->run;
  e.objeto.store(t, std::memory_order_relaxed);
  _VexecutaThread(adaptador, &e);
  while (e.objeto.load(std::memory_order_acquire) != nullptr) _Vyield();
}

// A stop is a request: the state moves to 2, ObjcoreThread_isAlive starts returning 0, and run has
// to notice and return. A call from another thread then checks every 100 ms until adaptador writes
// 0, so a run that never looks keeps it waiting.
OBJCORE_API void VR_CDECL _ObjcoreThread_stopImpl(ObjcoreThread* t) {
  if (estado_de(t) != 1) return;
  muda_estado(t, 2);
  // From its own thread nobody else would end run: the request is enough.
  if (t_objeto == t) return;
  while (estado_de(t) != 0) vorn::plat::net::nap_ms(100);
}

OBJCORE_API int32_t VR_STDCALL ObjcoreThread_isAlive(ObjcoreThread* t) {
  // Becomes 0 as soon as a stop is requested, even though run may still be executing.
  return estado_de(t) == 1 ? 1 : 0;
}

OBJCORE_API uint32_t VR_STDCALL ObjcoreThread_getCurrentThreadId(void) {
  return vorn::plat::thread_id();
}

OBJCORE_API void VR_STDCALL ObjcoreMutex_setId(ObjcoreMutex* m, int32_t id) { m->id = id; }

// Recursive lock over a plain mutex. Taking it twice makes contagem 2; the first
// ObjcoreMutex_libera brings it to 1 and keeps the hold, the second reaches 0 and unlocks.
OBJCORE_API void VR_STDCALL ObjcoreMutex_requisita0(ObjcoreMutex* m, const char* arquivo,
                                                    int32_t linha) {
  const uint32_t eu = vorn::plat::thread_id();
  const uint32_t dono = dono_de(m);
  // The unlocked test is enough: only this thread ever stores its own id as owner, so a match
  // cannot appear or vanish meanwhile. The recorded file and line stay those of the outermost
  // request.
  if (dono == eu) {
    ++m->contagem;
    return;
  }
  if (dono != 0 && vorn::objcore::mascara_tem(8)) {
    const char* a = __atomic_load_n(&m->arquivo, __ATOMIC_ACQUIRE);
    _ObjcoreLOG_masc_print(
        8, "ObjcoreMutex: Thread %u esperando mutex %d, requisitado por thread %u em %s:%d.", eu,
        m->id, dono, a ? a : "", __atomic_load_n(&m->linha, __ATOMIC_ACQUIRE));
  }
  VMUTEX_requisita(&m->mutex);
  // Only the pointer is kept, and waiting threads print it, so the text must outlive the hold, as
  // a string literal does.
  __atomic_store_n(&m->arquivo, arquivo, __ATOMIC_RELEASE);
  __atomic_store_n(&m->linha, linha, __ATOMIC_RELEASE);
  m->contagem = 1;
  // The owner is published last, after the count is set.
  __atomic_store_n(&m->dono, eu, __ATOMIC_RELEASE);
  _ObjcoreLOG_masc_print(16, "ObjcoreMutex: Thread %u requisitou mutex %d.", eu, m->id);
}

OBJCORE_API void VR_STDCALL ObjcoreMutex_libera(ObjcoreMutex* m) {
  const uint32_t dono = dono_de(m);
  // Releasing a mutex nobody holds is silently accepted, while releasing one held by another
  // thread raises.
  if (dono == 0) return;
  const uint32_t eu = vorn::plat::thread_id();
  if (dono != eu) OBJ_LANCA(_VExc_rtti, "eu->thread != estaThread");
  if (--m->contagem > 0) return;
  _ObjcoreLOG_masc_print(16, "ObjcoreMutex: Thread %u liberou mutex %d.", eu, m->id);
  // Clear the owner while still locked. After the unlock another thread may have stored its id,
  // and this write would erase it.
  __atomic_store_n(&m->dono, 0u, __ATOMIC_RELEASE);
  VMUTEX_libera(&m->mutex);
}

OBJCORE_API void VR_STDCALL VGrupoDeRecursos_requisita0(VGrupoDeRecursos* g, int32_t numero,
                                                        const char* arquivo, int32_t linha) {
  // The group lock is already free when this blocks. Waiting with it held would stop the holder
  // too, since releasing by number needs the same lookup.
  ObjcoreMutex_requisita0(recurso(g, numero), arquivo, linha);
}

OBJCORE_API void VR_STDCALL VGrupoDeRecursos_libera(VGrupoDeRecursos* g, int32_t numero) {
  ObjcoreMutex_libera(recurso(g, numero));
}

OBJCORE_API void VR_CDECL _VrequisitaRecurso0(VGrupoDeRecursos* g, int32_t numero,
                                              const char* arquivo, int32_t linha) {
  VGrupoDeRecursos_requisita0(grupo_ou_global(g), numero, arquivo, linha);
}

OBJCORE_API void VR_CDECL _VliberaRecurso(VGrupoDeRecursos* g, int32_t numero) {
  VGrupoDeRecursos_libera(grupo_ou_global(g), numero);
}

OBJCORE_API void VR_STDCALL VRetentor_requisita0(VRetentor* r, VGrupoDeRecursos* g, int32_t numero,
                                                 const char* arquivo, int32_t linha) {
  // A holder keeps one resource at a time, so the earlier one goes first. The fields are filled
  // only after the request succeeds; if it raises, the holder stays empty.
  VRetentor_libera(r);
  _VrequisitaRecurso0(g, numero, arquivo, linha);
  r->grupo = g;
  r->numero = numero;
}

OBJCORE_API void VR_STDCALL VRetentor_libera(VRetentor* r) {
  // Zero marks an empty holder, so resources taken through it need a non-zero number. This also
  // makes a repeated release harmless.
  if (r->numero == 0) return;
  const int32_t n = r->numero;
  // Cleared before the release, so an exception there does not lead to a second attempt when the
  // holder is destroyed.
  r->numero = 0;
  _VliberaRecurso(r->grupo, n);
  r->grupo = nullptr;
}

// Writes host, pid, pointer and checksum separated by blanks. The caller's buffer is written only
// after the whole text is known to fit, terminator included.
OBJCORE_API char* VR_CDECL _ObjcorePtrToStr(char* buffer, int32_t tamanho, const void* ponteiro) {
  char host[32];
  host_local(host);
  char texto[128];
  const int n =
      snprintf(texto, sizeof texto, "%s %u %p ", host, static_cast<unsigned>(getpid()), ponteiro);
  // The sum covers the text up to its third blank.
  const auto m = static_cast<std::size_t>(n > 0 ? n - 1 : 0);
  // Host "h", pid 7 and a pointer printed as 0x10 give "h 7 0x10 ", so n is 9 and the sum covers 8
  // characters. It comes to 14546, and the result is "h 7 0x10 14546".
  snprintf(texto + n, sizeof texto - static_cast<std::size_t>(n), "%u", soma(texto, m));
  const std::size_t total = strlen(texto) + 1;
  if (!buffer || tamanho < 0 || total > static_cast<std::size_t>(tamanho)) {
    OBJ_LANCA(_VExc_rtti, "Estouro de buffer tentando converter ponteiro em string.");
  }
  memcpy(buffer, texto, total);
  return buffer;
}

// Reverses _ObjcorePtrToStr. Null or empty text gives null without raising; otherwise the fields,
// checksum, host and pid must all match, because the pointer has meaning only in the process that
// wrote it.
OBJCORE_API void* VR_CDECL _ObjcoreStrToPtr(const char* texto) {
  if (!texto || !*texto) return nullptr;
  // Every field read within its bound: the text may come from a peer.
  const char* branco = strchr(texto, ' ');
  const std::size_t n_host = branco ? static_cast<std::size_t>(branco - texto) : strlen(texto);
  if (n_host > 31) OBJ_LANCA(_VExc_rtti, "Handle string corrompido.");
  char host[32] = {};
  memcpy(host, texto, n_host);
  unsigned pid = 0;
  void* ponteiro = nullptr;
  unsigned soma_lida = 0;
  int fim_ponteiro = 0;
  // sscanf does not count %n, so three conversions plus the host make four fields.
  const int campos =
      branco ? 1 + sscanf(branco, "%u %p%n %u", &pid, &ponteiro, &fim_ponteiro, &soma_lida) : 1;
  if (n_host == 0 || campos < 4) OBJ_LANCA(_VExc_rtti, "Faltam componentes no handle string.");
  // The %n offset starts at the first blank, so the host length is added back. In "h 7 0x10 14546"
  // that is 1 + 7 = 8, the same span the writer summed.
  const auto coberto =
      static_cast<std::size_t>(branco - texto) + static_cast<std::size_t>(fim_ponteiro);
  if (soma_lida != soma(texto, coberto)) OBJ_LANCA(_VExc_rtti, "Handle string corrompido.");
  char local[32];
  host_local(local);
  if (strcmp(host, local) != 0) OBJ_LANCA(_VExc_rtti, "Handle string de outro host.");
  if (pid != static_cast<unsigned>(getpid())) OBJ_LANCA(_VExc_rtti, "Handle de outro processo.");
  return ponteiro;
}

}  // extern "C"
