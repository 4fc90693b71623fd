// VNoticia: a news item and its wire form.
#include <string.h>

#include <cstdarg>
#include <cstdint>

#include "internal.hpp"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/thread.hpp"

namespace {

// Holds a news item with its text, channel, origin and time, plus the set of identities already
// told, and turns it into one message in a stream and back. The message is a run of name=value
// pairs, each ended by ';', then one more ';', the text and three end bytes. The strings are
// private copies, replaced through troca or by the reader. Writing may complete the origin, so it
// changes the item; reading adds identities to the set and takes the stream up to its end.
constexpr const char* kModulo = "VNoticia";
constexpr int kPar = 1023;

// The object arrives zeroed, so the three strings start as null and just the map has to be made.
void VR_STDCALL noticia_cria(void* o) {
  auto* n = static_cast<VNoticia*>(o);
  _ValocaObjeto(&n->cientes, _VMapa_rtti);
}

void VR_STDCALL noticia_destroi(void* o) {
  auto* n = static_cast<VNoticia*>(o);
  _VliberaObjeto(n->cientes);
  n->cientes = nullptr;
  _VliberaMemoria(n->texto);
  _VliberaMemoria(n->canal);
  _VliberaMemoria(n->onde);
  n->texto = n->canal = n->onde = nullptr;
}

const ObjcoreRtti kVNoticia{_Objcore_rtti, "VNoticia", sizeof(VNoticia), noticia_cria,
                            noticia_destroi};

// The copy is made before the old text goes, so a failed copy keeps it.
void troca(char** campo, const char* texto) {
  char* novo = _VduplicaString(texto);
  _VliberaMemoria(*campo);
  *campo = novo;
}

[[noreturn]] void mal_formada() { OBJ_LANCA(_VExc_rtti, "Noticia mal formada."); }

// Text after the last comma is dropped: "a,b," marks a and b, while "a,b" marks only a.
void marca_lista(VNoticia* n, const char* lista) {
  // Each element followed by a ',' is an identity already told.
  const char* inicio = lista;
  for (const char* p = lista; *p; ++p) {
    if (*p != ',') continue;
    // An element fits because the list is part of a pair that the reader has already cut to kPar
    // characters.
    char id[kPar + 1];
    const auto k = static_cast<std::size_t>(p - inicio);
    memcpy(id, inicio, k);
    id[k] = '\0';
    VNoticia_marcaComoDivulgada(n, id);
    inicio = p + 1;
  }
}

}  // namespace

extern "C" {

OBJCORE_API const ObjcoreRtti* VR_CDECL _VNoticia_rtti(void) { return &kVNoticia; }

OBJCORE_API void VR_STDCALL VNoticia_setTexto(VNoticia* n, const char* t) { troca(&n->texto, t); }
OBJCORE_API const char* VR_STDCALL VNoticia_getTexto(VNoticia* n) { return n->texto; }
OBJCORE_API void VR_STDCALL VNoticia_setCanal(VNoticia* n, const char* t) { troca(&n->canal, t); }
OBJCORE_API const char* VR_STDCALL VNoticia_getCanal(VNoticia* n) { return n->canal; }
OBJCORE_API void VR_STDCALL VNoticia_setOnde(VNoticia* n, const char* t) { troca(&n->onde, t); }
OBJCORE_API const char* VR_STDCALL VNoticia_getOnde(VNoticia* n) { return n->onde; }
OBJCORE_API void VR_STDCALL VNoticia_setQuando(VNoticia* n, int32_t q) { n->quando = q; }
OBJCORE_API int32_t VR_STDCALL VNoticia_getQuando(VNoticia* n) { return n->quando; }

OBJCORE_API void VR_STDCALL VNoticia_vprintf(VNoticia* n, const char* formato, va_list args) {
  void* p = nullptr;
  // Formatting goes to a stream of its own first, so the arguments may point into the item's old
  // text, and a failure while formatting leaves that text in place.
  _ValocaObjeto(&p, _VStream_rtti);
  auto* s = static_cast<VStream*>(p);
  VContextoTry c;
  VTRY(c) {
    VStream_vprintf(s, formato, args);
    VNoticia_setTexto(n, VStream_strTam(s, nullptr));
  }
  VFINALLY(c) { _VliberaObjeto(s); }
  VENDTRY(c);
}

OBJCORE_API void VR_CDECL _VNoticia_printf(VNoticia* n, const char* formato, ...) {
  va_list args;
  va_start(args, formato);
  VNoticia_vprintf(n, formato, args);
  va_end(args);
}

OBJCORE_API int32_t VR_STDCALL VNoticia_foiDivulgadaPara(VNoticia* n, const char* id) {
  if (!id) return 0;
  // The origin counts as told even though it is not in the map, so an item is not handed back to
  // where it came from.
  if (n->onde && strcmp(n->onde, id) == 0) return 1;
  return VMapa_busca(n->cientes, id) ? 1 : 0;
}

OBJCORE_API void VR_STDCALL VNoticia_marcaComoDivulgada(VNoticia* n, const char* id) {
  // The map serves as a set: the value stays null and an identity already there is not stored
  // twice.
  if (!VMapa_busca(n->cientes, id)) VMapa_guarda(n->cientes, id, nullptr);
}

OBJCORE_API void VR_STDCALL VNoticia_gravaEmStream(VNoticia* n, VStream* s) {
  // An origin without a ':' gets the calling thread's number and is stored back, so later writes
  // repeat it: "srv" on thread 42 becomes "srv:42", an unset one ":42".
  if (!n->onde || !strchr(n->onde, ':')) {
    char onde[kPar + 32];
    snprintf(onde, sizeof onde, "%s:%d", n->onde ? n->onde : "",
             static_cast<int>(vorn::plat::thread_id()));
    VNoticia_setOnde(n, onde);
  }
  // A channel never set is written as an empty text.
  _VStream_printf(s, "quando=%d;onde=%s;canal=%s;cientes=", static_cast<int>(n->quando), n->onde,
                  n->canal ? n->canal : "");
  for (VMapaEntrada* it = VMapa_inicio(n->cientes); it != VMapa_fim(n->cientes);
       VMapaIt_anda(&it)) {
    _VStream_printf(s, "%s,", VMapaIt_getChave(it));
  }
  // The first ';' ends the cientes pair and the second ends the header. With time 5 and one
  // identity a: "quando=5;onde=srv:42;canal=;cientes=a,;;text", then the three end bytes.
  _VStream_printf(s, ";;%s\n\r\n", n->texto ? n->texto : "");
}

// Reads pairs until an empty one, then the text. Pairs take effect as they are read, so a message
// that turns out malformed raises with the earlier fields already changed.
OBJCORE_API void VR_STDCALL VNoticia_leDeStream(VNoticia* n, VStream* s) {
  if (!s->buffer) mal_formada();
  for (;;) {
    if (s->posLeitura >= s->tamanho) mal_formada();  // the header never ended
    if (s->buffer[s->posLeitura] == ';') {
      ++s->posLeitura;
      break;
    }
    char par[kPar + 1];
    int k = 0;
    while (s->posLeitura < s->tamanho && s->buffer[s->posLeitura] != ';') {
      const char c = s->buffer[s->posLeitura++];
      // A longer pair is cut at kPar characters but still consumed up to its ';', so the next pair
      // starts in the right place.
      if (k < kPar) par[k++] = c;
    }
    if (s->posLeitura >= s->tamanho) mal_formada();
    ++s->posLeitura;  // the ';'
    par[k] = '\0';
    // Only the first '=' splits the pair, so a value may hold more of them. Names not known below
    // are skipped, which lets a message carry extra pairs.
    char* igual = static_cast<char*>(memchr(par, '=', static_cast<std::size_t>(k)));
    if (!igual) mal_formada();
    *igual = '\0';
    const char* valor = igual + 1;
    if (strcmp(par, "quando") == 0) {
      n->quando = vorn::plat::strtol32(valor);
    } else if (strcmp(par, "onde") == 0) {
      VNoticia_setOnde(n, valor);
    } else if (strcmp(par, "canal") == 0) {
      VNoticia_setCanal(n, valor);
    } else if (strcmp(par, "cientes") == 0) {
      marca_lista(n, valor);
    }
  }
  // The text: the rest without its three end bytes.
  const int32_t resto = s->tamanho - s->posLeitura;
  // At least the three end bytes must be there; exactly three means an empty text. Their values
  // are not compared.
  if (resto < 3) mal_formada();
  char* texto = _VduplicaStringTam(s->buffer + s->posLeitura, resto - 3);
  _VliberaMemoria(n->texto);
  n->texto = texto;
  // The text has no length of its own and runs to the end of the stream, so a stream holds one
  // item and it has to be the last thing in it.
  s->posLeitura = s->tamanho;
}

}  // extern "C"
