// The HTML form of a file list from outside: read into an empty list, every
// key stays within 255 characters and holds no quote; written and read
// again, the list is the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "vorn/objcore.h"

namespace {

// Drives one input through two lists: g_in is parsed into g_a, g_a is written to g_out, and g_out
// is parsed into g_b. The streams are kept between runs, while both lists are made anew and
// released each time, so g_a starts empty. A difference between the lists, a bad key or an
// exception ends in abort.
VListaDeArquivos* g_a;
VListaDeArquivos* g_b;
VStream* g_in;
VStream* g_out;

void* novo(ObjcoreRttiFn c) {
  void* p = nullptr;
  _ValocaObjeto(&p, c);
  return p;
}

void le_e_regrava() {
  VListaDeArquivos_carregaDeStreamHtml(g_a, g_in);
  VStream_clear(g_out);
  VListaDeArquivos_gravaEmStreamHtml(g_a, g_out);
  VListaDeArquivos_carregaDeStreamHtml(g_b, g_out);
}

// Bytes below 32, 127, '<' and '>' make a key unwritable. With so_escreviveis a key such as "a<b"
// is left out of g_a's side; g_b is taken whole, so an extra key there also counts as a
// difference.
std::map<std::string, std::pair<uint32_t, uint32_t>> conteudo(VListaDeArquivos* l,
                                                              bool so_escreviveis) {
  std::map<std::string, std::pair<uint32_t, uint32_t>> m;
  for (VMapaEntrada* it = VMapa_inicio(&l->mapa); it != VMapa_fim(&l->mapa); VMapaIt_anda(&it)) {
    const std::string k = VMapaIt_getChave(it);
    if (k.size() > 255 || k.find('"') != std::string::npos) std::abort();
    bool ok = true;
    for (unsigned char c : k) ok = ok && c >= 32 && c != 127 && c != '<' && c != '>';
    if (so_escreviveis && !ok) continue;
    const auto* v = static_cast<const VListaDeArquivosValor*>(VMapaIt_getValor(it));
    m[k] = {v->tamanho, v->momento};
  }
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Keeps conversions through local time from varying with the machine's zone.
  setenv("TZ", "UTC", 1);
  g_a = static_cast<VListaDeArquivos*>(novo(_VListaDeArquivos_rtti));
  g_b = static_cast<VListaDeArquivos*>(novo(_VListaDeArquivos_rtti));
  if (!g_in) g_in = static_cast<VStream*>(novo(_VStream_rtti));
  if (!g_out) g_out = static_cast<VStream*>(novo(_VStream_rtti));
  VStream_vaiLer(g_in, data, static_cast<int32_t>(size));
  VContextoTry ctx;
  VTRY(ctx) { le_e_regrava(); }
  VCATCH(ctx, _VExc_rtti) { std::abort(); }
  VENDTRY(ctx);
  if (conteudo(g_a, true) != conteudo(g_b, false)) std::abort();
  _VliberaObjeto(g_a);
  _VliberaObjeto(g_b);
  return 0;
}
