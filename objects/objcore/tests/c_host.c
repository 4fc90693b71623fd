/* A C11 caller of the runtime: nested contexts through the header's
   macros, a class of its own, a handler that raises again. Prints one line
   per step and exits 0 when every step went as expected. */
#include <stdio.h>
#include <string.h>

#include "vorn/objcore.h"

typedef struct Ponto {
  const ObjcoreRtti* rtti;
  int32_t x;
} Ponto;

static int g_destruidos;
static void VR_STDCALL ponto_cria(void* o) { ((Ponto*)o)->x = 5; }
static void VR_STDCALL ponto_destroi(void* o) {
  (void)o;
  ++g_destruidos;
}
static const ObjcoreRtti* VR_CDECL ponto_rtti(void);
static const ObjcoreRtti kPonto = {_Objcore_rtti, "Ponto", sizeof(Ponto), ponto_cria,
                                   ponto_destroi};
static const ObjcoreRtti* VR_CDECL ponto_rtti(void) { return &kPonto; }

static void interno(void) {
  VContextoTry ctx;
  VTRY(ctx) {
    Ponto* p = (Ponto*)_VContextoTry_alocaObjetoAutomatico(&ctx, ponto_rtti);
    printf("ponto %d\n", (int)p->x);
    _VContextoTry_throwCodigo(33, "interno", "c_host.c", __LINE__);
  }
  VCATCH(ctx, _VExcRede_rtti) { printf("rede?!\n"); }
  VFINALLY(ctx) { printf("finally interno\n"); }
  VENDTRY(ctx);
  printf("nunca\n");
}

int main(void) {
  volatile int passos = 0;
  _ViniciaExcecoes();
  VContextoTry fora;
  VTRY(fora) {
    VContextoTry meio;
    VTRY(meio) { interno(); }
    VCATCH(meio, _VExcCodigo_rtti) {
      printf("codigo %d destruidos %d\n", (int)_VContextoTry_getCodigo(), g_destruidos);
      ++passos;
      VTHROW(_VExcIOError_rtti, "de novo");
    }
    VENDTRY(meio);
    printf("nunca\n");
  }
  VCATCH(fora, _VExcIOError_rtti) {
    VStream* s = NULL;
    _ValocaObjeto(&s, _VStream_rtti);
    _VExc_descreveEmStream(s);
    printf("%s", strstr(VStream_str(s), "):") ? "descrito\n" : "sem descricao\n");
    _VliberaObjeto(s);
    ++passos;
  }
  VENDTRY(fora);
  _VfinalizaExcecoes();
  printf("passos %d\n", passos);
  return passos == 2 && g_destruidos == 1 ? 0 : 1;
}
