// Descriptors, objects, memory, the try protocol and the runtime's log.
#include <errno.h>
#include <pthread.h>
#include <string.h>

#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "internal.hpp"
#include "vorn/logchannel.hpp"
#include "vorn/logcore.h"
#include "vorn/plat/fatal.hpp"
#include "vorn/plat/locale.hpp"
#include "vorn/plat/mem.hpp"
#include "vorn/plat/stack.hpp"
#include "vorn/taskthreads.h"

namespace {

// Gives the runtime its objects built from class descriptors, its memory calls that raise instead
// of returning null, and exceptions made of setjmp and longjmp. Each thread keeps one exception
// record and a chain of open try contexts. A throw fills the record and jumps to the innermost
// context; catch or finaliza takes that context off the chain, and finaliza jumps on to the next
// one while the exception is still unhandled. Since a jump runs no C++ destructors, code that may
// raise must have no such object alive. The mask word decides which events reach the log.
constexpr const char* kModulo = "Objcore";
constexpr int kMensagem = 2048;
constexpr int kQuadros = 63;

constexpr vorn::logchannel::Config kCanal{
    "LGOBJCORE",
    "LGOBJCORE",
    LOGCORE_PREF_SEGUNDOS | LOGCORE_PREF_COMPACTO,
    0,
    LOGCORE_OPC_APPEND | LOGCORE_OPC_FECHA | LOGCORE_OPC_DATADO,
    0,
    102400,
    26,
    12,
    10,
    false,
    true};
using Canal = vorn::logchannel::Channel<kCanal>;

// One per thread, zero at the thread's first use; trivially destructible,
// so nothing runs at thread exit or unload.
struct EstadoExcecao {
  VContextoTry* atual;
  const ObjcoreRtti* classe;
  char mensagem[kMensagem];
  int32_t codigo;
  const char* arquivo;
  int32_t linha;
  int32_t erro;
  int32_t erroRede;
  int32_t propagando;
  int32_t nQuadros;
  void* quadros[kQuadros];
  int32_t ultimoErroRede;
};

// This model reaches the record without a call to the loader, but the record must then fit in the
// static thread storage, which is limited for a library loaded at run time.
[[gnu::tls_model("initial-exec")]] thread_local EstadoExcecao t_estado;

// The count changes only under the lock. The capture function and the group are atomics because
// throws and grupo_global read them without it.
std::atomic<int32_t> g_aberturas{0};
std::atomic<int (*)(void**, int)> g_captura{nullptr};
std::atomic<void*> g_grupo{nullptr};
VMUTEX g_trava_aberturas = PTHREAD_MUTEX_INITIALIZER;

constexpr uintptr_t kSelo = 0x6f626a636f726521u;

// Ties a context to its own address and recorded stack position, so a record that was copied
// elsewhere or overwritten no longer matches.
uintptr_t selo(const VContextoTry* c) {
  return reinterpret_cast<uintptr_t>(c) ^ (c->pilha * 31u) ^ kSelo;
}

// The message grows by a text, never past 2,047 characters.
void acrescenta(const char* texto) {
  char* m = t_estado.mensagem;
  const std::size_t usado = strnlen(m, kMensagem - 1);
  std::size_t livre = kMensagem - 1 - usado;
  std::size_t n = strlen(texto);
  if (n > livre) n = livre;
  memcpy(m + usado, texto, n);
  m[usado + n] = '\0';
}

const char* nome_da_classe() {
  return t_estado.classe && t_estado.classe->nome ? t_estado.classe->nome : "";
}

void quadro_em_texto(void* q, char (&out)[32]) {
  snprintf(out, sizeof out, "%08" PRIxPTR, reinterpret_cast<uintptr_t>(q));
}

// Mask bit 2 lets the summary line through and bit 4 the stack frames. `sempre` forces the summary
// only.
void descreve_no_log(bool sempre) {
  if (sempre || vorn::objcore::mascara_tem(2)) {
    _ObjcoreLOG_print("Excecao %s em %s(%d):%s (errno=%d,erroRede=%d).", nome_da_classe(),
                      t_estado.arquivo ? t_estado.arquivo : "", t_estado.linha, t_estado.mensagem,
                      t_estado.erro, t_estado.erroRede);
  }
  if (vorn::objcore::mascara_tem(4)) {
    for (int i = 0; i < t_estado.nQuadros; ++i) {
      char q[32];
      quadro_em_texto(t_estado.quadros[i], q);
      _ObjcoreLOG_print("\t%s", q);
    }
  }
}

// The target of a jump must be a live context of this thread: a dead one
// (its opener returned without ending it, or its record was overwritten)
// or none at all leaves nothing to jump to, so the process ends.
[[noreturn]] void fim_sem_contexto(const char* motivo) {
  descreve_no_log(true);
  char texto[kMensagem + 256];
  snprintf(texto, sizeof texto, "%s. Excecao %s em %s(%d):%s", motivo, nome_da_classe(),
           t_estado.arquivo ? t_estado.arquivo : "", t_estado.linha, t_estado.mensagem);
  vorn::plat::fatal_exit(-1, "objcore", texto);
}

// Kept out of line so that the frame address below is that of a real frame, deeper than the code
// that raised.
[[noreturn, gnu::noinline]] void salta_para_atual() {
  VContextoTry* alvo = t_estado.atual;
  if (!alvo) fim_sem_contexto("Nenhum contexto de try aberto");
  const auto aqui = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  // The stack grows downwards, so a context whose opener is still running lies above this frame.
  // One recorded at 0x7000 is accepted from 0x6f00 and refused from 0x7100, where its opener must
  // have returned. A nonzero `reservado` marks a context already closed.
  if (alvo->verificacao != selo(alvo) || alvo->pilha < aqui || alvo->reservado != 0) {
    fim_sem_contexto("Contexto de try morto");
  }
  // The context is still on the chain when control lands; the catch or finaliza that runs there
  // takes it off.
  longjmp(alvo->salto, 1);
}

void rastreia(const char* palavra, void* p, uint32_t tamanho, const char* arquivo, int linha) {
  if (!vorn::objcore::mascara_tem(1)) return;
  _ObjcoreLOG_print("%p[%u]:%s %s(%d)", p, tamanho, palavra, arquivo, linha);
}

// Base first, so a constructor finds the base's part ready. Release goes the other way round.
void constroi(const ObjcoreRtti* r, void* obj) {
  if (r->base) constroi(r->base(), obj);
  if (r->construtor) r->construtor(obj);
}

const ObjcoreRtti kRaiz{nullptr, "Objcore", static_cast<int32_t>(sizeof(Objcore)), nullptr,
                        nullptr};
// The exception classes have size 0: they serve as labels to compare, not as objects. Their base
// links let a catch of VExc also take VExcIOError and the others.
const ObjcoreRtti kVExc{_Objcore_rtti, "VExc", 0, nullptr, nullptr};
const ObjcoreRtti kVirtualPura{_VExc_rtti, "VExcChamouVirtualPura", 0, nullptr, nullptr};
const ObjcoreRtti kCodigo{_VExc_rtti, "VExcCodigo", 0, nullptr, nullptr};
const ObjcoreRtti kRede{_VExc_rtti, "VExcRede", 0, nullptr, nullptr};
const ObjcoreRtti kNaoImplementado{_VExc_rtti, "VExcNaoImplementado", 0, nullptr, nullptr};
const ObjcoreRtti kIOError{_VExc_rtti, "VExcIOError", 0, nullptr, nullptr};

}  // namespace

namespace vorn::objcore {

std::atomic<int32_t> g_mascara{0};

// Compares descriptor addresses, not names, so a class must answer the same descriptor every time.
// A null descriptor derives from nothing.
bool deriva_de(const ObjcoreRtti* rtti, const ObjcoreRtti* classe) {
  for (const ObjcoreRtti* r = rtti; r; r = r->base ? r->base() : nullptr) {
    if (r == classe) return true;
  }
  return false;
}

void libera_zerando(void* bloco, int32_t tamanho) {
  if (!bloco) return;
  // A plain memset just before a free may be removed by the optimizer. A size of zero or less
  // frees without wiping.
  if (tamanho > 0) explicit_bzero(bloco, static_cast<std::size_t>(tamanho));
  _VliberaMemoria(bloco);
}

void registra_erro_rede(int32_t erro) { t_estado.ultimoErroRede = erro; }

// The acquire pairs with the release store in _ViniciaExcecoes, so a thread that sees the pointer
// also sees the group fully built.
void* grupo_global() { return g_grupo.load(std::memory_order_acquire); }

}  // namespace vorn::objcore

VORN_LOGCHANNEL_UNTAGGED(OBJCORE_API, ObjcoreLOG, Canal)

extern "C" {

OBJCORE_API void VR_CDECL _ObjcoreLOG_masc_print(int32_t mascara, const char* formato, ...) {
  // Tested before the arguments are touched, so a message that is masked out costs one load and no
  // formatting.
  if (!vorn::objcore::mascara_tem(mascara)) return;
  va_list args;
  va_start(args, formato);
  Canal::p_print(nullptr, formato, &args);
  va_end(args);
}

OBJCORE_API void VR_STDCALL ObjcoreLOG_masc_dump(int32_t mascara, const char* legenda,
                                                 const void* dados, int tamanho) {
  if (vorn::objcore::mascara_tem(mascara)) Canal::dump(nullptr, legenda, dados, tamanho, 0);
}

OBJCORE_API int32_t VR_STDCALL ObjcoreLOG_muda_opcoes(int32_t mascara) {
  // Replaces the whole word instead of adding bits. Relaxed order is enough, as no other data is
  // published through it.
  vorn::objcore::g_mascara.store(mascara, std::memory_order_relaxed);
  return mascara;
}

OBJCORE_API const ObjcoreRtti* VR_CDECL _Objcore_rtti(void) { return &kRaiz; }
OBJCORE_API const ObjcoreRtti* VR_CDECL _VExc_rtti(void) { return &kVExc; }
OBJCORE_API const ObjcoreRtti* VR_CDECL _VExcChamouVirtualPura_rtti(void) { return &kVirtualPura; }
OBJCORE_API const ObjcoreRtti* VR_CDECL _VExcCodigo_rtti(void) { return &kCodigo; }
OBJCORE_API const ObjcoreRtti* VR_CDECL _VExcRede_rtti(void) { return &kRede; }
OBJCORE_API const ObjcoreRtti* VR_CDECL _VExcNaoImplementado_rtti(void) {
  return &kNaoImplementado;
}
OBJCORE_API const ObjcoreRtti* VR_CDECL _VExcIOError_rtti(void) { return &kIOError; }

// ---- objects and memory

OBJCORE_API void VR_CDECL _ValocaObjeto_debug(void* endereco_ponteiro, ObjcoreRttiFn classe,
                                              const char* arquivo, int32_t linha) {
  auto** pp = static_cast<void**>(endereco_ponteiro);
  // A pointer that already holds an object is left alone, which allows creation on demand, but the
  // caller must set it to null beforehand.
  if (!pp || *pp || !classe) return;
  const ObjcoreRtti* r = classe();
  // A class too small for its descriptor word (the exception classes) has
  // no instances.
  void* obj = nullptr;
  if (r && r->tamanho >= static_cast<int32_t>(sizeof(void*))) {
    obj = vorn::plat::mem::alloc(static_cast<std::size_t>(r->tamanho));
  }
  if (!obj) {
    _ObjcoreLOG_masc_print(1, "Falha ALOC-Obj rtti=%p %ldb %s(%d)", static_cast<const void*>(r),
                           static_cast<long>(r ? r->tamanho : 0), arquivo, linha);
    OBJ_LANCA(_VExc_rtti, "Falha alocando objeto.");
  }
  // Constructors rely on this: fields they do not set are zero or null.
  memset(obj, 0, static_cast<std::size_t>(r->tamanho));
  rastreia("ALOC-Obj", obj, static_cast<uint32_t>(r->tamanho), arquivo, linha);
  *static_cast<const ObjcoreRtti**>(obj) = r;
  *pp = obj;
  // The caller's pointer is filled before the constructors run, so if one raises, the caller's
  // cleanup can still release the object. Destructors must therefore cope with fields that are
  // still zero.
  constroi(r, obj);
}

OBJCORE_API void VR_CDECL _ValocaObjeto(void* endereco_ponteiro, ObjcoreRttiFn classe) {
  // Passes this module and line to the trace; callers that want their own position there use the
  // _debug form, as with the memory calls below.
  _ValocaObjeto_debug(endereco_ponteiro, classe, kModulo, __LINE__);
}

OBJCORE_API void VR_CDECL _VliberaObjeto_debug(void* objeto, const char* arquivo, int32_t linha) {
  if (!objeto) return;
  const ObjcoreRtti* r = *static_cast<const ObjcoreRtti**>(objeto);
  const uint32_t tamanho = r ? static_cast<uint32_t>(r->tamanho) : 0;
  // From the object's own class up to the root, so a destructor can still use what its bases hold.
  // Each one should free just its own part.
  for (const ObjcoreRtti* c = r; c; c = c->base ? c->base() : nullptr) {
    if (c->destrutor) c->destrutor(objeto);
  }
  *static_cast<const ObjcoreRtti**>(objeto) = nullptr;
  rastreia("FREE", objeto, tamanho, arquivo, linha);
  vorn::plat::mem::release(objeto);
}

OBJCORE_API void VR_CDECL _VliberaObjeto(void* objeto) {
  _VliberaObjeto_debug(objeto, kModulo, __LINE__);
}

OBJCORE_API void* VR_CDECL _ValocaMemoria_debug(int32_t tamanho, const char* arquivo,
                                                int32_t linha) {
  // A negative size, as from an overflowed sum, is treated as a failed allocation. Callers need no
  // null check, because a failure does not return.
  void* p = tamanho >= 0 ? vorn::plat::mem::alloc(static_cast<std::size_t>(tamanho)) : nullptr;
  if (!p) {
    _ObjcoreLOG_masc_print(1, "Falha ALOC %ldb %s(%d)", static_cast<long>(tamanho), arquivo, linha);
    OBJ_LANCA(_VExc_rtti, "Falha alocando mem\xF3ria.");
  }
  rastreia("ALOC", p, static_cast<uint32_t>(tamanho), arquivo, linha);
  return p;
}

OBJCORE_API void* VR_CDECL _ValocaMemoria(int32_t tamanho) {
  return _ValocaMemoria_debug(tamanho, kModulo, __LINE__);
}

OBJCORE_API void* VR_CDECL _VrealocaMemoria_debug(void* bloco, int32_t tamanho, const char* arquivo,
                                                  int32_t linha) {
  void* p =
      tamanho >= 0 ? vorn::plat::mem::resize(bloco, static_cast<std::size_t>(tamanho)) : nullptr;
  // For a negative size the resize call is skipped, so the old block is untouched when this
  // raises.
  if (!p) {
    _ObjcoreLOG_masc_print(1, "Falha REALOC prev=%p %ldb %s(%d)", bloco, static_cast<long>(tamanho),
                           arquivo, linha);
    OBJ_LANCA(_VExc_rtti, "Falha realocando mem\xF3ria.");
  }
  // The old address is logged as freed even if the block did not move, so that allocations and
  // frees balance in the trace.
  if (bloco) rastreia("FREE-realloc", bloco, 0, arquivo, linha);
  rastreia("REALOC", p, static_cast<uint32_t>(tamanho), arquivo, linha);
  return p;
}

OBJCORE_API void* VR_CDECL _VrealocaMemoria(void* bloco, int32_t tamanho) {
  return _VrealocaMemoria_debug(bloco, tamanho, kModulo, __LINE__);
}

OBJCORE_API void VR_CDECL _VliberaMemoria_debug(void* bloco, const char* arquivo, int32_t linha) {
  if (!bloco) return;
  rastreia("FREE", bloco, 0, arquivo, linha);
  vorn::plat::mem::release(bloco);
}

OBJCORE_API void VR_CDECL _VliberaMemoria(void* bloco) {
  _VliberaMemoria_debug(bloco, kModulo, __LINE__);
}

// Copies a given number of bytes, so the source needs no terminator; the copy gets one. Null gives
// null, and a negative length gives an empty text.
OBJCORE_API char* VR_CDECL _VduplicaStringTam(const char* texto, int32_t tamanho) {
  if (!texto) return nullptr;
  if (tamanho < 0) tamanho = 0;
  auto* p = static_cast<char*>(_ValocaMemoria_debug(tamanho + 1, kModulo, __LINE__));
  memcpy(p, texto, static_cast<std::size_t>(tamanho));
  p[tamanho] = '\0';
  return p;
}

OBJCORE_API char* VR_CDECL _VduplicaString(const char* texto) {
  if (!texto) return nullptr;
  return _VduplicaStringTam(texto, static_cast<int32_t>(strlen(texto)));
}

// ---- try contexts

OBJCORE_API void VR_CDECL _VContextoTry_inicia(VContextoTry* ctx) {
  ctx->reservado = 0;
  ctx->anterior = t_estado.atual;
  ctx->automaticos = nullptr;
  // This frame sits just below the opener's: once the opener returns, the
  // stack pointer of any later caller lies above it.
  ctx->pilha = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  // Taken after `pilha` is set, since the seal covers that value.
  ctx->verificacao = selo(ctx);
  t_estado.atual = ctx;
}

OBJCORE_API void VR_CDECL _VContextoTry_voltaContexto(VContextoTry* ctx) {
  // catch and finaliza both come through here for the same context; the flag makes the second call
  // do nothing.
  if (ctx->reservado != 0) return;
  ctx->reservado = 1;
  // The chain is stepped back before the automatic objects go, so an exception raised while they
  // are released reaches the outer context, not this one.
  t_estado.atual = ctx->anterior;
  VVetorQueDestroi* v = ctx->automaticos;
  ctx->automaticos = nullptr;
  _VliberaObjeto(v);
}

OBJCORE_API int32_t VR_CDECL _VContextoTry_catch(VContextoTry* ctx, ObjcoreRttiFn classe) {
  // Closed even when the class does not match, so that a throw inside a handler goes to the outer
  // context.
  _VContextoTry_voltaContexto(ctx);
  if (!classe) return 0;
  if (!vorn::objcore::deriva_de(t_estado.classe, classe())) return 0;
  // Only the flag is cleared. Class, message and position stay readable for the handler until the
  // try ends.
  t_estado.propagando = 0;
  return 1;
}

OBJCORE_API void VR_CDECL _VContextoTry_finaliza(VContextoTry* ctx) {
  _VContextoTry_voltaContexto(ctx);
  // An exception that no catch took, or that was raised again, goes on to the outer context from
  // here. The message is kept in that case, as the jump skips the line below.
  if (t_estado.propagando) salta_para_atual();
  t_estado.mensagem[0] = '\0';
}

// Sets the flag and returns: the code after it in the handler still runs, and the jump happens in
// finaliza.
OBJCORE_API void VR_CDECL _VContextoTry_rethrow(void) { t_estado.propagando = 1; }

OBJCORE_API void VR_CDECL _VContextoTry_throw(ObjcoreRttiFn classe, const char* mensagem,
                                              const char* arquivo, int32_t linha) {
  // Read first, because the calls below may change errno before it is stored.
  const int erro = errno;
  t_estado.classe = classe ? classe() : &kVExc;
  t_estado.arquivo = arquivo;
  t_estado.linha = linha;
  t_estado.propagando = 1;
  t_estado.erro = erro;
  // Appended, not copied: text added by _VContextoTry_printf before the throw stays in front.
  if (mensagem) acrescenta(mensagem);
  t_estado.erroRede = t_estado.ultimoErroRede;
  auto* captura = g_captura.load(std::memory_order_acquire);
  // The capture function is set only between _ViniciaExcecoes and its matching end; outside that
  // span an exception carries no frames.
  t_estado.nQuadros = captura ? captura(t_estado.quadros, kQuadros) : 0;
  salta_para_atual();
}

OBJCORE_API void VR_CDECL _VContextoTry_throwCodigo(int32_t codigo, const char* mensagem,
                                                    const char* arquivo, int32_t linha) {
  // A plain throw leaves the code as it was, so a handler should trust it only for classes raised
  // with one.
  t_estado.codigo = codigo;
  _VContextoTry_throw(_VExcCodigo_rtti, mensagem, arquivo, linha);
}

OBJCORE_API void VR_CDECL _VContextoTry_setCodigo(int32_t codigo) { t_estado.codigo = codigo; }
OBJCORE_API int32_t VR_CDECL _VContextoTry_getCodigo(void) { return t_estado.codigo; }

OBJCORE_API void VR_CDECL _VContextoTry_printf(const char* formato, ...) {
  if (!formato) return;
  char* m = t_estado.mensagem;
  const std::size_t usado = strnlen(m, kMensagem - 1);
  va_list args;
  va_start(args, formato);
  int n;
  {
    // Scoped so that the locale is restored before the raise below, which would jump over the
    // destructor.
    vorn::plat::CLocaleScope c;
    // vsnprintf cuts at the room given and terminates.
    n = vsnprintf(m + usado, kMensagem - usado, formato, args);
  }
  va_end(args);
  if (n < 0) {
    // After a failed format the bytes past the old text are unspecified, so the message is cut
    // back to what it was.
    m[usado] = '\0';
    OBJ_LANCA(_VExc_rtti, "Falha formatando texto.");
  }
}

OBJCORE_API void* VR_CDECL _VContextoTry_alocaObjetoAutomatico(VContextoTry* ctx,
                                                               ObjcoreRttiFn classe) {
  // The vector and its room first: when the object cannot be made,
  // nothing is lost, and once made it cannot fail to be held.
  if (!ctx->automaticos) _ValocaObjeto(&ctx->automaticos, _VVetorQueDestroi_rtti);
  // The vector belongs to the context and is released by voltaContexto, so these objects must not
  // be used once the try has ended.
  vorn::objcore::vetor_reserva_um(ctx->automaticos);
  void* obj = nullptr;
  _ValocaObjeto(&obj, classe);
  VVetor_poe(ctx->automaticos, obj);
  return obj;
}

// ---- descriptions

OBJCORE_API void VR_CDECL _VExc_descreve_no_log(void) { descreve_no_log(false); }

OBJCORE_API void VR_CDECL _VExc_descreveEmStream(VStream* s) {
  _VStream_printf(s, "Exce\xE7\xE3o %s em %s:%d (errno = %d):%s\n", nome_da_classe(),
                  t_estado.arquivo ? t_estado.arquivo : "", t_estado.linha, t_estado.erro,
                  t_estado.mensagem);
  for (int i = 0; i < t_estado.nQuadros; ++i) {
    char q[32];
    quadro_em_texto(t_estado.quadros[i], q);
    _VStream_printf(s, "%s\n", q);
  }
}

OBJCORE_API void VR_CDECL _VExc_descreveEmLogCore(struct LOGCORE_LOG* log) {
  void* s = nullptr;
  _ValocaObjeto(&s, _VStream_rtti);
  _VExc_descreveEmStream(static_cast<VStream*>(s));
  LOGCORE_puts(log, VStream_strTam(static_cast<VStream*>(s), nullptr));
  _VliberaObjeto(s);
}

// Calls are counted and only the first one builds the group. The count goes up at the very end, so
// a failed first call leaves it at zero and the next one tries again.
OBJCORE_API void VR_CDECL _ViniciaExcecoes(void) {
  VMUTEX_requisita(&g_trava_aberturas);
  if (g_aberturas.load(std::memory_order_relaxed) == 0) {
    // The first capture loads the unwinder; better now than inside a throw.
    void* q[4];
    vorn::plat::stack::capture(q, 4);
    // Volatile because it is set inside the try and read after it.
    void* volatile grupo = nullptr;
    VContextoTry c;
    VTRY(c) {
      void* p = nullptr;
      _ValocaObjeto(&p, _VGrupoDeRecursos_rtti);
      grupo = p;
    }
    VCATCH(c, _VExc_rtti) {
      // The lock is given back here because VENDTRY leaves by a jump and the unlock at the end
      // would not be reached.
      VMUTEX_libera(&g_trava_aberturas);
      _VContextoTry_rethrow();
    }
    VENDTRY(c);
    g_grupo.store(grupo, std::memory_order_release);
    g_captura.store(&vorn::plat::stack::capture, std::memory_order_release);
  }
  g_aberturas.fetch_add(1, std::memory_order_relaxed);
  VMUTEX_libera(&g_trava_aberturas);
}

OBJCORE_API void VR_CDECL _VfinalizaExcecoes(void) {
  VMUTEX_requisita(&g_trava_aberturas);
  const int32_t n = g_aberturas.load(std::memory_order_relaxed);
  void* grupo = nullptr;
  if (n > 0) {
    g_aberturas.store(n - 1, std::memory_order_relaxed);
    // Only the last closing takes things down: after two openings the first call goes from 2 to 1
    // and leaves both in place. A call with the count at zero changes nothing.
    if (n == 1) {
      g_captura.store(nullptr, std::memory_order_release);
      grupo = g_grupo.exchange(nullptr, std::memory_order_acq_rel);
    }
  }
  VMUTEX_libera(&g_trava_aberturas);
  // Released after the lock is given back, so the group's destructors do not run while it is held.
  // It is null, and ignored, unless this was the last closing.
  _VliberaObjeto(grupo);
}

// Stands in for a method that an abstract class leaves empty; it raises, so control does not
// return to the caller.
OBJCORE_API void VR_CDECL _VchamouFuncaoVirtualPura(void) {
  OBJ_LANCA(_VExcChamouVirtualPura_rtti,
            "tentou executar fun\xE7\xE3o virtual pura em classe abstrata.");
}

}  // extern "C"
