/* objcore: the object runtime. Classes are static descriptors reached through
   access functions; objects are zero-filled blocks whose first word points to
   their class's descriptor, made and destroyed only through the runtime.
   Failures are exceptions raised with a long jump to the innermost open try
   context of the thread.

   Raising exports: every allocation, object and container operation that
   allocates (VExc on exhausted memory), _VContextoTry_throw,
   _VContextoTry_throwCodigo and _VchamouFuncaoVirtualPura (always), a
   _VContextoTry_finaliza that finds the exception unhandled, the VStream
   reads past the end, formatting, HTML decoding, compression and expansion,
   VFileStream's open, flush and close (VExcIOError), VFabrica_produz
   (VExcNaoImplementado), VListaDeArquivos_carregaSoArquivos (VExcIOError),
   _VexecutaThread and starting a thread object, a non-owner's
   ObjcoreMutex_libera, the resource calls with no global group, and the
   handle-string calls.
   Call them inside an open context. A local of the caller that the body
   changes and that is read after a jump arrived must be volatile. No frame
   between a context and a throw may hold an object with a destructor: the
   jump skips it. */
#ifndef VORN_OBJCORE_H
#define VORN_OBJCORE_H

#include <setjmp.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#include "vorn/abi.h"
#include "vorn/taskthreads.h"

#ifdef OBJCORE_BUILD
#define OBJCORE_API VR_DLLEXPORT
#else
#define OBJCORE_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

struct LOGCORE_LOG;
typedef struct ObjcoreRtti ObjcoreRtti;

/* A class's access function: answers the address of its descriptor. */
typedef const ObjcoreRtti*(VR_CDECL* ObjcoreRttiFn)(void);
typedef void(VR_STDCALL* ObjcoreMetodo)(void* objeto);

/* Class descriptor; a class's own descriptor type follows it with the
   virtual operations in slot order. */
struct ObjcoreRtti {
  ObjcoreRttiFn base; /* null for the root class */
  const char* nome;
  int32_t tamanho; /* instance size; 0 for exception classes */
  ObjcoreMetodo construtor;
  ObjcoreMetodo destrutor;
};

/* The root: the descriptor word only. */
typedef struct Objcore {
  const ObjcoreRtti* rtti;
} Objcore;

typedef struct VVetor {
  const ObjcoreRtti* rtti;
  void** elementos;
  int32_t capacidade;
  int32_t n;
} VVetor;
typedef VVetor VVetorQueDestroi;

typedef struct VSet {
  const ObjcoreRtti* rtti;
  void** elementos; /* ascending by address */
  int32_t capacidade;
  int32_t n;
} VSet;
typedef VSet VSetQueDestroi;

typedef struct VSetRtti {
  ObjcoreRtti base;
  void(VR_STDCALL* clear)(VSet* set);
} VSetRtti;

typedef struct VMapaEntrada {
  char* chave;
  void* valor;
} VMapaEntrada;

typedef struct VMapa {
  const ObjcoreRtti* rtti;
  VMapaEntrada* entradas;
  int32_t capacidade;
  int32_t n;
  uint8_t protelar; /* sorting postponed */
} VMapa;
typedef VMapa VMapaQueDestroi;
typedef VMapa VFabrica;

typedef struct VFila {
  const ObjcoreRtti* rtti;
  void** elementos; /* a ring */
  int32_t capacidade;
  int32_t n;
  int32_t cabeca; /* next to take */
  int32_t cauda;  /* next free place */
} VFila;
typedef VFila VFilaQueDestroi;

typedef struct VListaDeArquivos {
  VMapa mapa;
  int32_t tamPrefixo; /* leading path characters dropped from keys */
} VListaDeArquivos;

/* The value of a file list entry. */
typedef struct VListaDeArquivosValor {
  uint32_t tamanho; /* bytes; 4294967295 for anything larger */
  uint32_t momento; /* modification time, seconds since 1970 */
} VListaDeArquivosValor;

typedef struct VStream {
  const ObjcoreRtti* rtti;
  char* buffer; /* content, always followed by a 0 byte */
  int32_t capacidade;
  int32_t posLeitura;
  int32_t tamanho;
  uint8_t modoSeguro; /* zero-fill every buffer before it is freed */
} VStream;

typedef struct VStreamRtti {
  ObjcoreRtti base;
  void(VR_STDCALL* putBloco)(VStream* s, const void* dados, int32_t n);
} VStreamRtti;

typedef struct VFileStream {
  VStream stream;
  FILE* arquivo;
  uint8_t escrevendo;
} VFileStream;

/* A thread object: abstract (run), started and stopped through its slots.
   The state is written by its thread and by the stopper. */
typedef struct ObjcoreThread {
  const ObjcoreRtti* rtti;
  int32_t estado; /* 0 stopped, 1 running, 2 stop requested */
} ObjcoreThread;

typedef struct ObjcoreThreadRtti {
  ObjcoreRtti base;
  void(VR_STDCALL* run)(ObjcoreThread* t);
  void(VR_STDCALL* start)(ObjcoreThread* t);
  void(VR_STDCALL* stop)(ObjcoreThread* t);
} ObjcoreThreadRtti;

/* A function a runtime thread runs. */
typedef void(VR_STDCALL* ObjcoreFuncaoThread)(void* argumento);

/* A recursive mutex that knows its holder. Destroying one that another
   thread holds is the caller's error. */
typedef struct ObjcoreMutex {
  const ObjcoreRtti* rtti;
  VMUTEX mutex;
  int32_t id;
  uint32_t dono; /* thread id of the holder, 0 when free */
  const char* arquivo;
  int32_t linha;
  int32_t contagem;
} ObjcoreMutex;

/* Numbered resources: keys "%d", values ObjcoreMutex objects it owns. */
typedef VMapa VGrupoDeRecursos;

/* Holds at most one resource lock. */
typedef struct VRetentor {
  const ObjcoreRtti* rtti;
  VGrupoDeRecursos* grupo; /* null: the global group */
  int32_t numero;          /* 0 when it holds nothing */
} VRetentor;

/* The runtime's TCP connection over tcppoll's control. Neither it nor a
   listening socket authenticates a peer. */
typedef struct VSocket {
  const ObjcoreRtti* rtti;
  void* controle;       /* tcppoll's connection control */
  int32_t handle;       /* -1 when none */
  void* enderecoEscuta; /* the listening address, made by the first accept */
} VSocket;

/* A news item. Its time is a 32-bit count of seconds since 1970, which
   ends in 2038, as its wire form does. */
typedef struct VNoticia {
  const ObjcoreRtti* rtti;
  char* texto;
  char* canal;
  int32_t quando;
  char* onde;     /* identity of the publishing reporter */
  VMapa* cientes; /* identities already told (keys; values null) */
} VNoticia;

/* Try context: lives in the frame of the function that opens it. */
typedef struct VContextoTry {
  int32_t reservado; /* 0 when opened */
  jmp_buf salto;
  struct VContextoTry* anterior;
  VVetorQueDestroi* automaticos;
  uintptr_t pilha;       /* the opener's stack position */
  uintptr_t verificacao; /* changes when the record is overwritten */
} VContextoTry;

/* Allocation. */
OBJCORE_API void VR_CDECL _ValocaObjeto(void* endereco_ponteiro, ObjcoreRttiFn classe);
OBJCORE_API void VR_CDECL _ValocaObjeto_debug(void* endereco_ponteiro, ObjcoreRttiFn classe,
                                              const char* arquivo, int32_t linha);
OBJCORE_API void VR_CDECL _VliberaObjeto(void* objeto);
OBJCORE_API void VR_CDECL _VliberaObjeto_debug(void* objeto, const char* arquivo, int32_t linha);
OBJCORE_API void* VR_CDECL _ValocaMemoria(int32_t tamanho);
OBJCORE_API void* VR_CDECL _ValocaMemoria_debug(int32_t tamanho, const char* arquivo,
                                                int32_t linha);
OBJCORE_API void* VR_CDECL _VrealocaMemoria(void* bloco, int32_t tamanho);
OBJCORE_API void* VR_CDECL _VrealocaMemoria_debug(void* bloco, int32_t tamanho, const char* arquivo,
                                                  int32_t linha);
OBJCORE_API void VR_CDECL _VliberaMemoria(void* bloco);
OBJCORE_API void VR_CDECL _VliberaMemoria_debug(void* bloco, const char* arquivo, int32_t linha);
OBJCORE_API char* VR_CDECL _VduplicaString(const char* texto);
OBJCORE_API char* VR_CDECL _VduplicaStringTam(const char* texto, int32_t tamanho);

/* Exceptions. */
OBJCORE_API void VR_CDECL _VContextoTry_inicia(VContextoTry* ctx);
OBJCORE_API void VR_CDECL _VContextoTry_voltaContexto(VContextoTry* ctx);
OBJCORE_API int32_t VR_CDECL _VContextoTry_catch(VContextoTry* ctx, ObjcoreRttiFn classe);
OBJCORE_API void VR_CDECL _VContextoTry_finaliza(VContextoTry* ctx);
OBJCORE_API void VR_CDECL _VContextoTry_rethrow(void);
#ifdef __cplusplus
[[noreturn]]
#endif
OBJCORE_API void VR_CDECL
_VContextoTry_throw(ObjcoreRttiFn classe, const char* mensagem, const char* arquivo, int32_t linha);
#ifdef __cplusplus
[[noreturn]]
#endif
OBJCORE_API void VR_CDECL
_VContextoTry_throwCodigo(int32_t codigo, const char* mensagem, const char* arquivo, int32_t linha);
OBJCORE_API void VR_CDECL _VContextoTry_setCodigo(int32_t codigo);
OBJCORE_API int32_t VR_CDECL _VContextoTry_getCodigo(void);
OBJCORE_API void VR_CDECL _VContextoTry_printf(const char* formato, ...) VR_PRINTF(1, 2);
OBJCORE_API void* VR_CDECL _VContextoTry_alocaObjetoAutomatico(VContextoTry* ctx,
                                                               ObjcoreRttiFn classe);
OBJCORE_API void VR_CDECL _VExc_descreve_no_log(void);
OBJCORE_API void VR_CDECL _VExc_descreveEmStream(VStream* s);
OBJCORE_API void VR_CDECL _VExc_descreveEmLogCore(struct LOGCORE_LOG* log);
OBJCORE_API void VR_CDECL _ViniciaExcecoes(void);
OBJCORE_API void VR_CDECL _VfinalizaExcecoes(void);
#ifdef __cplusplus
[[noreturn]]
#endif
OBJCORE_API void VR_CDECL
_VchamouFuncaoVirtualPura(void);

/* Class access functions. */
OBJCORE_API const ObjcoreRtti* VR_CDECL _Objcore_rtti(void);
OBJCORE_API const ObjcoreRtti* VR_CDECL _VExc_rtti(void);
OBJCORE_API const ObjcoreRtti* VR_CDECL _VExcChamouVirtualPura_rtti(void);
OBJCORE_API const ObjcoreRtti* VR_CDECL _VExcCodigo_rtti(void);
OBJCORE_API const ObjcoreRtti* VR_CDECL _VExcRede_rtti(void);
OBJCORE_API const ObjcoreRtti* VR_CDECL _VExcNaoImplementado_rtti(void);
OBJCORE_API const ObjcoreRtti* VR_CDECL _VExcIOError_rtti(void);
OBJCORE_API const ObjcoreRtti* VR_CDECL _VStream_rtti(void);
OBJCORE_API const ObjcoreRtti* VR_CDECL _VFileStream_rtti(void);
OBJCORE_API const ObjcoreRtti* VR_CDECL _VVetor_rtti(void);
OBJCORE_API const ObjcoreRtti* VR_CDECL _VVetorQueDestroi_rtti(void);
OBJCORE_API const ObjcoreRtti* VR_CDECL _VSet_rtti(void);
OBJCORE_API const ObjcoreRtti* VR_CDECL _VSetQueDestroi_rtti(void);
OBJCORE_API const ObjcoreRtti* VR_CDECL _VMapa_rtti(void);
OBJCORE_API const ObjcoreRtti* VR_CDECL _VMapaQueDestroi_rtti(void);
OBJCORE_API const ObjcoreRtti* VR_CDECL _VFila_rtti(void);
OBJCORE_API const ObjcoreRtti* VR_CDECL _VFilaQueDestroi_rtti(void);
OBJCORE_API const ObjcoreRtti* VR_CDECL _VFabrica_rtti(void);
OBJCORE_API const ObjcoreRtti* VR_CDECL _VListaDeArquivos_rtti(void);

/* The runtime's log channel (LGOBJCORE) and its mask word: 1 allocation,
   2 exception descriptions, 4 their stack frames. */
OBJCORE_API int VR_STDCALL ObjcoreLOG_zipa(intptr_t sessao);
OBJCORE_API void VR_STDCALL ObjcoreLOG_p_lista_print(const char* formato, va_list* pargs);
OBJCORE_API void VR_CDECL _ObjcoreLOG_print(const char* formato, ...) VR_PRINTF(1, 2);
OBJCORE_API void VR_STDCALL ObjcoreLOG_dump(const char* legenda, const void* dados, int tamanho);
OBJCORE_API void VR_CDECL _ObjcoreLOG_masc_print(int32_t mascara, const char* formato, ...)
    VR_PRINTF(2, 3);
OBJCORE_API void VR_STDCALL ObjcoreLOG_masc_dump(int32_t mascara, const char* legenda,
                                                 const void* dados, int tamanho);
OBJCORE_API int32_t VR_STDCALL ObjcoreLOG_muda_opcoes(int32_t mascara);

/* Streams. Sizes are int32_t; bytes are passed and answered as 0..255. */
OBJCORE_API void VR_STDCALL VStream_put(VStream* s, int c);
OBJCORE_API void VR_STDCALL VStream_puts(VStream* s, const char* texto);
OBJCORE_API void VR_STDCALL VStream_putBloco(VStream* s, const void* dados, int32_t n);
OBJCORE_API void VR_STDCALL VStream_vaiLer(VStream* s, const void* dados, int32_t n);
OBJCORE_API void VR_STDCALL VStream_append(VStream* s, VStream* outro);
OBJCORE_API void VR_CDECL _VStream_printf(VStream* s, const char* formato, ...) VR_PRINTF(2, 3);
OBJCORE_API void VR_STDCALL VStream_p_vprintf(VStream* s, const char* formato, va_list* pargs);
OBJCORE_API void VR_STDCALL VStream_vprintf(VStream* s, const char* formato, va_list args);
OBJCORE_API int VR_STDCALL VStream_get(VStream* s);
OBJCORE_API int VR_STDCALL VStream_peek(VStream* s);
OBJCORE_API int32_t VR_STDCALL VStream_getBloco(VStream* s, void* destino, int32_t n);
OBJCORE_API int32_t VR_STDCALL VStream_disponiveis(VStream* s);
OBJCORE_API int32_t VR_STDCALL VStream_tam(VStream* s);
OBJCORE_API char* VR_STDCALL VStream_str(VStream* s);
OBJCORE_API char* VR_STDCALL VStream_strTam(VStream* s, int32_t* tamanho);
OBJCORE_API void VR_STDCALL VStream_clear(VStream* s);
OBJCORE_API void VR_STDCALL VStream_rewind(VStream* s);
/* The unread part as a block the caller frees with _VliberaMemoria; null
   for a stream without a buffer. */
OBJCORE_API char* VR_STDCALL VStream_detach(VStream* s);
OBJCORE_API void VR_STDCALL VStream_aloca(VStream* s, int32_t n);
OBJCORE_API void VR_STDCALL VStream_setModoSeguro(VStream* s, int32_t ligado);
OBJCORE_API int32_t VR_CDECL _VStream_scanf(VStream* s, const char* formato, ...);
OBJCORE_API int32_t VR_STDCALL VStream_p_vscanf(VStream* s, const char* formato, va_list* pargs);
OBJCORE_API int32_t VR_STDCALL VStream_vscanf(VStream* s, const char* formato, va_list args);
OBJCORE_API void VR_STDCALL VStream_putHtmlChar(VStream* s, int c);
OBJCORE_API void VR_STDCALL VStream_putHtmlString(VStream* s, const char* texto);
OBJCORE_API int VR_STDCALL VStream_getHtmlChar(VStream* s);
OBJCORE_API void VR_STDCALL VStream_putTirandoAcentos(VStream* s, const char* texto);
/* Appends the tokens only; whoever stores the block writes the 2-byte
   little-endian count of the original bytes before them. */
OBJCORE_API void VR_STDCALL VStream_putComprimindo(VStream* s, const void* dados, int32_t n);
/* The block must be whole: its count, then every token up to that count. */
OBJCORE_API void VR_STDCALL VStream_putExpandindo(VStream* s, const void* bloco);
OBJCORE_API int32_t VR_STDCALL VFileStream_abreArquivo(VFileStream* s, const char* caminho,
                                                       const char* modo);
OBJCORE_API void VR_STDCALL VFileStream_fechaArquivo(VFileStream* s);
OBJCORE_API void VR_STDCALL VFileStream_flush(VFileStream* s);
OBJCORE_API int32_t VR_STDCALL VFileStream_getBloco(VFileStream* s, void* destino, int32_t n);

/* Containers. Iterators point into the element array and stay valid until
   the container changes. */
OBJCORE_API void VR_STDCALL VVetor_poe(VVetor* v, void* elemento);
OBJCORE_API int32_t VR_STDCALL VVetor_remove(VVetor* v, void* elemento);
OBJCORE_API int32_t VR_STDCALL VVetor_tam(VVetor* v);
OBJCORE_API void** VR_STDCALL VVetor_inicio(VVetor* v);
OBJCORE_API void** VR_STDCALL VVetor_fim(VVetor* v);
OBJCORE_API void VR_STDCALL VVetorIt_anda(void*** it);
OBJCORE_API void VR_STDCALL VVetorIt_andaParaTras(void*** it);

OBJCORE_API void VR_STDCALL VSet_poe(VSet* s, void* elemento);
OBJCORE_API void VR_STDCALL VSet_poeTudo(VSet* s, VSet* outro);
OBJCORE_API int32_t VR_STDCALL VSet_tem(VSet* s, void* elemento);
OBJCORE_API int32_t VR_STDCALL VSet_remove(VSet* s, void* elemento);
OBJCORE_API int32_t VR_STDCALL VSet_tam(VSet* s);
OBJCORE_API void** VR_STDCALL VSet_inicio(VSet* s);
OBJCORE_API void** VR_STDCALL VSet_fim(VSet* s);
OBJCORE_API void VR_STDCALL VSetIt_anda(void*** it);
OBJCORE_API void VR_STDCALL VSet_clear(VSet* s);

OBJCORE_API void VR_STDCALL VMapa_guarda(VMapa* m, const char* chave, void* valor);
OBJCORE_API VMapaEntrada* VR_STDCALL VMapa_busca(VMapa* m, const char* chave);
OBJCORE_API void* VR_STDCALL VMapa_recupera(VMapa* m, const char* chave);
OBJCORE_API void VR_STDCALL VMapa_remove(VMapa* m, const char* chave);
OBJCORE_API void VR_STDCALL VMapa_protelarOrdenacao(VMapa* m, int32_t protelar);
OBJCORE_API void VR_STDCALL VMapa_ordena(VMapa* m);
OBJCORE_API int32_t VR_STDCALL VMapa_tam(VMapa* m);
OBJCORE_API int32_t VR_STDCALL VMapa_estaVazio(VMapa* m);
OBJCORE_API VMapaEntrada* VR_STDCALL VMapa_inicio(VMapa* m);
OBJCORE_API VMapaEntrada* VR_STDCALL VMapa_fim(VMapa* m);
OBJCORE_API void VR_STDCALL VMapaIt_anda(VMapaEntrada** it);
OBJCORE_API const char* VR_STDCALL VMapaIt_getChave(VMapaEntrada* it);
OBJCORE_API void* VR_STDCALL VMapaIt_getValor(VMapaEntrada* it);

OBJCORE_API void VR_STDCALL VFila_poe(VFila* f, void* elemento);
OBJCORE_API void* VR_STDCALL VFila_tira(VFila* f);
OBJCORE_API int32_t VR_STDCALL VFila_vazia(VFila* f);

OBJCORE_API void VR_STDCALL VFabrica_registraClasse(VFabrica* f, const char* nome,
                                                    ObjcoreRttiFn classe);
OBJCORE_API void VR_STDCALL VFabrica_produz(VFabrica* f, const char* nome, void* endereco_ponteiro);

OBJCORE_API void VR_STDCALL VListaDeArquivos_setDiretorioBase(VListaDeArquivos* l,
                                                              const char* base);
OBJCORE_API int32_t VR_STDCALL VListaDeArquivos_carregaSoArquivos(VListaDeArquivos* l,
                                                                  const char* pasta);
OBJCORE_API void VR_STDCALL VListaDeArquivos_gravaEmStreamHtml(VListaDeArquivos* l, VStream* s);
OBJCORE_API void VR_STDCALL VListaDeArquivos_carregaDeStreamHtml(VListaDeArquivos* l, VStream* s);

/* Threads, mutexes and resource locks. */
OBJCORE_API void VR_CDECL _VexecutaThread(ObjcoreFuncaoThread funcao, void* argumento);
OBJCORE_API void VR_CDECL _Vyield(void);
OBJCORE_API void VR_STDCALL ObjcoreThread_start(ObjcoreThread* t);
OBJCORE_API void VR_STDCALL ObjcoreThread_stop(ObjcoreThread* t);
OBJCORE_API void VR_CDECL _ObjcoreThread_startImpl(ObjcoreThread* t);
OBJCORE_API void VR_CDECL _ObjcoreThread_stopImpl(ObjcoreThread* t);
OBJCORE_API int32_t VR_STDCALL ObjcoreThread_isAlive(ObjcoreThread* t);
OBJCORE_API uint32_t VR_STDCALL ObjcoreThread_getCurrentThreadId(void);
OBJCORE_API void VR_STDCALL ObjcoreMutex_setId(ObjcoreMutex* m, int32_t id);
OBJCORE_API void VR_STDCALL ObjcoreMutex_requisita0(ObjcoreMutex* m, const char* arquivo,
                                                    int32_t linha);
OBJCORE_API void VR_STDCALL ObjcoreMutex_libera(ObjcoreMutex* m);
OBJCORE_API void VR_STDCALL VGrupoDeRecursos_requisita0(VGrupoDeRecursos* g, int32_t numero,
                                                        const char* arquivo, int32_t linha);
OBJCORE_API void VR_STDCALL VGrupoDeRecursos_libera(VGrupoDeRecursos* g, int32_t numero);
OBJCORE_API void VR_CDECL _VrequisitaRecurso0(VGrupoDeRecursos* g, int32_t numero,
                                              const char* arquivo, int32_t linha);
OBJCORE_API void VR_CDECL _VliberaRecurso(VGrupoDeRecursos* g, int32_t numero);
OBJCORE_API void VR_STDCALL VRetentor_requisita0(VRetentor* r, VGrupoDeRecursos* g, int32_t numero,
                                                 const char* arquivo, int32_t linha);
OBJCORE_API void VR_STDCALL VRetentor_libera(VRetentor* r);
/* Handle strings: "host pid pointer checksum"; reading checks every field. */
OBJCORE_API char* VR_CDECL _ObjcorePtrToStr(char* buffer, int32_t tamanho, const void* ponteiro);
OBJCORE_API void* VR_CDECL _ObjcoreStrToPtr(const char* texto);
OBJCORE_API const ObjcoreRtti* VR_CDECL _ObjcoreThread_rtti(void);
OBJCORE_API const ObjcoreRtti* VR_CDECL _ObjcoreMutex_rtti(void);
OBJCORE_API const ObjcoreRtti* VR_CDECL _VGrupoDeRecursos_rtti(void);
OBJCORE_API const ObjcoreRtti* VR_CDECL _VRetentor_rtti(void);

/* Sockets. Deadlines are C time values in seconds, passed when the clock
   is later; each wait measures them on the monotonic clock from its entry. */
OBJCORE_API void VR_STDCALL VSocket_useHandle(VSocket* s, int32_t handle);
OBJCORE_API int32_t VR_STDCALL VSocket_recebeLinha(VSocket* s, VStream* destino, int64_t prazo);
OBJCORE_API void VR_STDCALL VSocket_recebeBloco(VSocket* s, VStream* destino, int32_t n,
                                                int64_t prazo);
OBJCORE_API void VR_STDCALL VSocket_envia(VSocket* s, VStream* origem);
OBJCORE_API void VR_STDCALL VSocket_putchar(VSocket* s, int c);
OBJCORE_API void VR_CDECL _VSocket_printf(VSocket* s, const char* formato, ...) VR_PRINTF(2, 3);
OBJCORE_API void VR_STDCALL VSocket_p_vprintf(VSocket* s, const char* formato, va_list* pargs);
OBJCORE_API void VR_STDCALL VSocket_vprintf(VSocket* s, const char* formato, va_list args);
OBJCORE_API VSocket* VR_STDCALL VSocket_aceitaConexao(VSocket* s, int32_t porta);
OBJCORE_API int32_t VR_STDCALL VSocket_conectaEmHostPorta(VSocket* s, const char* host,
                                                          int32_t porta);
OBJCORE_API int32_t VR_STDCALL VSocket_conectaEm(VSocket* s, const char* host_porta);
OBJCORE_API int32_t VR_STDCALL VSocket_servidorAceitaConexoes(const char* host, int32_t porta);
OBJCORE_API int32_t VR_STDCALL VSocket_conectou(VSocket* s);
OBJCORE_API int32_t VR_STDCALL VSocket_temLeituraPendente(VSocket* s);
OBJCORE_API int32_t VR_STDCALL VSocket_getPorta(VSocket* s);
OBJCORE_API const ObjcoreRtti* VR_CDECL _VSocket_rtti(void);

/* News items and their wire form. */
OBJCORE_API void VR_STDCALL VNoticia_setTexto(VNoticia* n, const char* texto);
OBJCORE_API const char* VR_STDCALL VNoticia_getTexto(VNoticia* n);
OBJCORE_API void VR_STDCALL VNoticia_setCanal(VNoticia* n, const char* canal);
OBJCORE_API const char* VR_STDCALL VNoticia_getCanal(VNoticia* n);
OBJCORE_API void VR_STDCALL VNoticia_setOnde(VNoticia* n, const char* onde);
OBJCORE_API const char* VR_STDCALL VNoticia_getOnde(VNoticia* n);
OBJCORE_API void VR_STDCALL VNoticia_setQuando(VNoticia* n, int32_t quando);
OBJCORE_API int32_t VR_STDCALL VNoticia_getQuando(VNoticia* n);
OBJCORE_API void VR_CDECL _VNoticia_printf(VNoticia* n, const char* formato, ...) VR_PRINTF(2, 3);
OBJCORE_API void VR_STDCALL VNoticia_vprintf(VNoticia* n, const char* formato, va_list args);
OBJCORE_API int32_t VR_STDCALL VNoticia_foiDivulgadaPara(VNoticia* n, const char* identidade);
OBJCORE_API void VR_STDCALL VNoticia_marcaComoDivulgada(VNoticia* n, const char* identidade);
OBJCORE_API void VR_STDCALL VNoticia_gravaEmStream(VNoticia* n, VStream* s);
/* Reads the unread part of the stream as one wire form. */
OBJCORE_API void VR_STDCALL VNoticia_leDeStream(VNoticia* n, VStream* s);
OBJCORE_API const ObjcoreRtti* VR_CDECL _VNoticia_rtti(void);

VR_EXTERN_C_END

/* A try block, in this order (VCATCH any number of times, VFINALLY at
   most once):

     VContextoTry ctx;
     VTRY(ctx) {
       ... body ...
     } VCATCH(ctx, _VExcIOError_rtti) {
       ... handler ...
     } VFINALLY(ctx) {
       ... both paths ...
     } VENDTRY(ctx);

   Leaving the body by return, goto or break skips the context's end: the
   next throw finds a dead context and ends the process. The jump buffer is
   saved without the signal mask. */
#define VTRY(ctx)               \
  (ctx).reservado = 0;          \
  _VContextoTry_inicia(&(ctx)); \
  if (_setjmp((ctx).salto) == 0)
#define VCATCH(ctx, classe) else if (_VContextoTry_catch(&(ctx), (classe)))
#define VFINALLY(ctx) _VContextoTry_voltaContexto(&(ctx));
#define VENDTRY(ctx) _VContextoTry_finaliza(&(ctx))

/* Raise from a source line of the caller. */
#define VTHROW(classe, mensagem) _VContextoTry_throw((classe), (mensagem), __FILE__, __LINE__)

#endif
