// A news item's wire form from a peer: read into an item (or refused as
// malformed), then written and read again, the fields stay the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vorn/objcore.h"

namespace {

VNoticia* g_a;
VNoticia* g_b;
VStream* g_in;
VStream* g_out;
volatile int g_lida;

void* novo(ObjcoreRttiFn c) {
  void* p = nullptr;
  _ValocaObjeto(&p, c);
  return p;
}

void le() {
  VNoticia_leDeStream(g_a, g_in);
  g_lida = 1;
}

void regrava() {
  VStream_clear(g_out);
  VNoticia_gravaEmStream(g_a, g_out);
  VNoticia_leDeStream(g_b, g_out);
}

std::string campo(const char* s) { return s ? s : ""; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_a = static_cast<VNoticia*>(novo(_VNoticia_rtti));
  g_b = static_cast<VNoticia*>(novo(_VNoticia_rtti));
  if (!g_in) g_in = static_cast<VStream*>(novo(_VStream_rtti));
  if (!g_out) g_out = static_cast<VStream*>(novo(_VStream_rtti));
  VStream_vaiLer(g_in, data, static_cast<int32_t>(size));
  g_lida = 0;
  VContextoTry ctx;
  VTRY(ctx) { le(); }
  VCATCH(ctx, _VExc_rtti) { g_lida = 0; }
  VENDTRY(ctx);
  // Fields holding the separators cannot travel again; the rest must.
  const std::string onde = campo(VNoticia_getOnde(g_a));
  const std::string canal = campo(VNoticia_getCanal(g_a));
  const bool limpo = onde.find(';') == std::string::npos && canal.find(';') == std::string::npos &&
                     onde.find(':') != std::string::npos && VMapa_tam(g_a->cientes) == 0;
  if (g_lida && limpo &&
      std::strlen(campo(VNoticia_getTexto(g_a)).c_str()) == campo(VNoticia_getTexto(g_a)).size()) {
    VContextoTry c2;
    VTRY(c2) { regrava(); }
    VCATCH(c2, _VExc_rtti) { std::abort(); }
    VENDTRY(c2);
    if (campo(VNoticia_getOnde(g_b)) != onde || campo(VNoticia_getCanal(g_b)) != canal ||
        VNoticia_getQuando(g_b) != VNoticia_getQuando(g_a) ||
        campo(VNoticia_getTexto(g_b)) != campo(VNoticia_getTexto(g_a))) {
      std::abort();
    }
  }
  _VliberaObjeto(g_a);
  _VliberaObjeto(g_b);
  return 0;
}
