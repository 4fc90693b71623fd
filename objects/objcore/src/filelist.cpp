// VListaDeArquivos: a folder tree's regular files with size and time, and
// their small HTML form.
#include <dirent.h>
#include <string.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

#include "internal.hpp"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/fs.hpp"
#include "vorn/plat/mem.hpp"
#include "vorn/plat/time.hpp"

namespace {

// Collects the regular files under a folder into a map keyed by path, with a size and a time for
// each, and moves that map to and from a small HTML text. Both sources, the walk of the disk and
// the HTML loader, end in entra, which makes or updates the record. The walk carries two paths in
// step: the caller's spelling, which becomes the key, and the mapped one that reaches the system
// calls. The prefix length set by setDiretorioBase is applied as entries come in, so it has to be
// set before loading. Errors leave by longjmp, which is why cleanup sits in try contexts.
constexpr const char* kModulo = "VListaDeArquivos";

// Runs before the map's own destructor, because objects are taken down from the derived class to
// the base, so the entries are still there to walk. The records are separate blocks made by entra;
// the keys are left to the map.
void VR_STDCALL lista_destroi(void* obj) {
  auto* l = static_cast<VListaDeArquivos*>(obj);
  for (int32_t i = 0; i < l->mapa.n; ++i) {
    _VliberaMemoria(l->mapa.entradas[i].valor);
    l->mapa.entradas[i].valor = nullptr;
  }
}

const ObjcoreRtti kVListaDeArquivos{_VMapa_rtti, "VListaDeArquivos", sizeof(VListaDeArquivos),
                                    nullptr, lista_destroi};

// Sizes and times are kept in 32 bits and stick at the top instead of wrapping: a file of
// 5,000,000,000 bytes is listed as 4,294,967,295.
uint32_t satura(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }

// Adds or updates one file. The key is the path without its first tamPrefixo characters; a path
// shorter than that gives an empty key, not a read past its end.
void entra(VListaDeArquivos* l, const char* caminho, uint32_t tamanho, uint32_t momento) {
  const std::size_t n = strlen(caminho);
  const std::size_t corte = l->tamPrefixo > 0 ? static_cast<std::size_t>(l->tamPrefixo) : 0;
  const char* chave = caminho + (corte < n ? corte : n);
  // One record per key, also while sorting is postponed and a key comes
  // twice: the later values win.
  if (auto* e = VMapa_busca(&l->mapa, chave)) {
    auto* v = static_cast<VListaDeArquivosValor*>(e->valor);
    v->tamanho = tamanho;
    v->momento = momento;
    return;
  }
  // The entry first (it may raise with nothing lost), then its record.
  VMapa_guarda(&l->mapa, chave, nullptr);
  VMapa* m = &l->mapa;
  // The fresh entry is found by position while sorting is postponed, as it was appended last;
  // otherwise its place depends on the order, so it is searched for.
  VMapaEntrada* e = m->protelar ? m->entradas + m->n - 1 : VMapa_busca(m, chave);
  auto* v =
      static_cast<VListaDeArquivosValor*>(vorn::plat::mem::alloc(sizeof(VListaDeArquivosValor)));
  // An entry without a record must not stay behind, so it is taken out before raising. With 5
  // entries and the new one at index 2, the 5 - 2 - 1 = 2 entries after it move down one place.
  if (!v) {
    _VliberaMemoria(e->chave);
    const auto i = static_cast<std::size_t>(e - m->entradas);
    memmove(e, e + 1, (static_cast<std::size_t>(m->n) - i - 1) * sizeof(VMapaEntrada));
    --m->n;
    OBJ_LANCA(_VExc_rtti, "Falha alocando mem\xF3ria.");
  }
  v->tamanho = tamanho;
  v->momento = momento;
  e->valor = v;
}

// "%s/%s" in runtime memory.
char* junta(const char* pasta, const char* nome) {
  // The two extra bytes are the slash and the terminator: "dir" and "a.txt" need 3 + 5 + 2 = 10.
  // The sum is checked against INT32_MAX because the allocator takes a signed 32-bit size.
  const std::size_t a = strlen(pasta);
  const std::size_t b = strlen(nome);
  if (a + b + 2 > INT32_MAX) OBJ_LANCA(_VExc_rtti, "Falha alocando mem\xF3ria.");
  auto* p = static_cast<char*>(_ValocaMemoria(static_cast<int32_t>(a + b + 2)));
  memcpy(p, pasta, a);
  p[a] = '/';
  memcpy(p + a + 1, nome, b + 1);
  return p;
}

// The folder as the file layer maps it, in runtime memory. The text the
// layer answers lives only inside this call, which never raises while it
// is alive.
char* mapeado(const char* pasta) {
  char* copia = nullptr;
  {
    // A raise is a longjmp and would skip the destructor of m. So the plain allocator, whose
    // failure shows as null, is used here, and the raise waits until the block has closed.
    const auto m = vorn::plat::fs::map_path(pasta);
    copia = static_cast<char*>(vorn::plat::mem::alloc(m.size() + 1));
    if (copia) memcpy(copia, m.c_str(), m.size() + 1);
  }
  if (!copia) OBJ_LANCA(_VExc_rtti, "Falha alocando mem\xF3ria.");
  return copia;
}

void percorre(VListaDeArquivos* l, const char* pasta, const char* real);

// One entry: folders (not links to them) are walked; a regular file, or a
// link to one, is entered with the size and time of the file itself.
void examina(VListaDeArquivos* l, const char* caminho, const char* real) {
  struct stat st;
  // lstat sees the link itself, so a link to a folder does not look like a folder and a link that
  // points back up the tree cannot make the walk endless.
  if (lstat(real, &st) != 0) OBJ_LANCA(_VExcIOError_rtti, "stat() retornou falha");
  if (S_ISDIR(st.st_mode)) {
    percorre(l, caminho, real);
    return;
  }
  if (S_ISLNK(st.st_mode)) {
    // This stat overwrites st with the target's data, which is what the size and time below are
    // taken from.
    if (stat(real, &st) != 0 || !S_ISREG(st.st_mode)) return;  // dangling, or not a file
  } else if (!S_ISREG(st.st_mode)) {
    return;
  }
  entra(l, caminho, satura(static_cast<uint64_t>(st.st_size)),
        satura(static_cast<uint64_t>(st.st_mtime < 0 ? 0 : st.st_mtime)));
}

// Walks one folder and, through examina, those below it; each level keeps its own folder handle
// open until it is done. A folder that cannot be opened is passed over without an error, so one
// unreadable branch does not stop the list.
void percorre(VListaDeArquivos* l, const char* pasta, const char* real) {
  DIR* const d = opendir(real);
  if (!d) return;
  // Volatile because both change after the try is entered and are read after a longjmp back into
  // this frame; in plain locals the values could be stale by then.
  char* volatile caminho = nullptr;
  char* volatile caminho_real = nullptr;
  VContextoTry c;
  VTRY(c) {
    while (dirent* e = readdir(d)) {
      if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
      caminho = junta(pasta, e->d_name);
      caminho_real = junta(real, e->d_name);
      examina(l, caminho, caminho_real);
      _VliberaMemoria(caminho);
      // Cleared at once, since the next junta may raise and the finally block would otherwise free
      // the same block again. Freeing null does nothing.
      caminho = nullptr;
      _VliberaMemoria(caminho_real);
      caminho_real = nullptr;
    }
  }
  VFINALLY(c) {
    _VliberaMemoria(caminho);
    _VliberaMemoria(caminho_real);
    closedir(d);
  }
  VENDTRY(c);
}

// A name the HTML line can carry: no quote, angle bracket or control byte.
bool nome_escrevivel(const char* s) {
  for (; *s; ++s) {
    const auto b = static_cast<unsigned char>(*s);
    if (b < 32 || b == 127 || b == '"' || b == '<' || b == '>') return false;
  }
  return true;
}

// The run of digits that ends at `fim` (exclusive), saturated.
uint32_t digitos_antes(const char* inicio, const char* fim) {
  const char* p = fim;
  while (p > inicio && p[-1] >= '0' && p[-1] <= '9') --p;
  char texto[24];
  const std::size_t n = static_cast<std::size_t>(fim - p);
  if (n == 0) return 0;
  if (n >= sizeof texto) return UINT32_MAX;
  memcpy(texto, p, n);
  texto[n] = '\0';
  int64_t v = 0;
  if (!vorn::plat::parse_i64(texto, 0, INT64_MAX, &v)) return UINT32_MAX;
  return satura(static_cast<uint64_t>(v));
}

// The forward twin of digitos_antes, with the same results for no digits and for too many.
uint32_t digitos_depois(const char* p, const char* fim) {
  const char* q = p;
  while (q < fim && *q >= '0' && *q <= '9') ++q;
  char texto[24];
  const std::size_t n = static_cast<std::size_t>(q - p);
  if (n == 0) return 0;
  if (n >= sizeof texto) return UINT32_MAX;
  memcpy(texto, p, n);
  texto[n] = '\0';
  int64_t v = 0;
  if (!vorn::plat::parse_i64(texto, 0, INT64_MAX, &v)) return UINT32_MAX;
  return satura(static_cast<uint64_t>(v));
}

// Searches a range that need not end in a zero byte; null when the range is shorter than the
// needle or does not hold it.
const char* procura(const char* p, const char* fim, const char* agulha) {
  const std::size_t n = strlen(agulha);
  for (; p + n <= fim; ++p) {
    if (memcmp(p, agulha, n) == 0) return p;
  }
  return nullptr;
}

}  // namespace

namespace vorn::objcore {

// Reads the list form from `texto` (n bytes).
void carrega_html(VListaDeArquivos* l, const char* texto, std::size_t n) {
  const char* fim = texto + n;
  const char* p = procura(texto, fim, "<pre>\n");
  if (!p) return;
  p += 6;
  // Entry lines begin with a date, so a line that begins with '<' is taken as the closing tag and
  // ends the list.
  while (p < fim && *p != '<') {
    const char* eol = static_cast<const char*>(memchr(p, '\n', static_cast<std::size_t>(fim - p)));
    const char* fim_linha = eol ? eol : fim;
    const char* marca = procura(p, fim_linha, "<!--");
    // The search for href starts at the comment mark, so a line needs both, in that order; other
    // lines are skipped.
    const char* href = marca ? procura(marca, fim_linha, "href=\"") : nullptr;
    if (href) {
      const char* nome = href + 6;
      const char* aspa =
          static_cast<const char*>(memchr(nome, '"', static_cast<std::size_t>(fim_linha - nome)));
      if (aspa) {
        char chave[256];
        std::size_t k = static_cast<std::size_t>(aspa - nome);
        // Names longer than 255 bytes are cut to fit the key buffer, so two that differ only after
        // that share one record.
        if (k > 255) k = 255;
        memcpy(chave, nome, k);
        chave[k] = '\0';
        // The size is the number that touches the mark on its left, the time the one on its right:
        // "1234<!--1700000000-->" gives 1234 and 1700000000. The readable date is not used.
        entra(l, chave, digitos_antes(p, marca), digitos_depois(marca + 4, fim_linha));
      }
    }
    if (!eol) break;
    p = eol + 1;
  }
}

}  // namespace vorn::objcore

extern "C" {

OBJCORE_API const ObjcoreRtti* VR_CDECL _VListaDeArquivos_rtti(void) { return &kVListaDeArquivos; }

OBJCORE_API void VR_STDCALL VListaDeArquivos_setDiretorioBase(VListaDeArquivos* l,
                                                              const char* base) {
  if (!base) {
    l->tamPrefixo = 0;
    return;
  }
  // Counts the separator after the base whether or not it was given: "/srv/a" and "/srv/a/" both
  // give 7, and "/srv/a/x/b.txt" gets the key "x/b.txt". A null base keeps whole paths.
  const std::size_t n = strlen(base);
  const bool separador = n > 0 && (base[n - 1] == '/' || base[n - 1] == '\\');
  l->tamPrefixo = static_cast<int32_t>(n + (separador ? 0 : 1));
}

OBJCORE_API int32_t VR_STDCALL VListaDeArquivos_carregaSoArquivos(VListaDeArquivos* l,
                                                                  const char* pasta) {
  if (!pasta || !*pasta) return 0;
  char* const real = mapeado(pasta);
  // Opened once just to learn whether the folder can be read, since percorre says nothing when it
  // cannot. Returns 0 in that case, 1 after a walk; what the list already held is kept and merged
  // by key.
  DIR* d = opendir(real);
  if (!d) {
    _VliberaMemoria(real);
    return 0;
  }
  closedir(d);
  VContextoTry c;
  VTRY(c) { percorre(l, pasta, real); }
  VFINALLY(c) { _VliberaMemoria(real); }
  VENDTRY(c);
  return 1;
}

OBJCORE_API void VR_STDCALL VListaDeArquivos_gravaEmStreamHtml(VListaDeArquivos* l, VStream* s) {
  VStream_puts(s, "<pre>\n");
  for (int32_t i = 0; i < l->mapa.n; ++i) {
    const VMapaEntrada& e = l->mapa.entradas[i];
    if (!e.chave || !e.valor || !nome_escrevivel(e.chave)) continue;
    const auto* v = static_cast<const VListaDeArquivosValor*>(e.valor);
    vorn::plat::time::Tm9 t{};
    vorn::plat::time::to_local(static_cast<int64_t>(v->momento), &t);
    // The local date is for the reader; the exact time goes inside the comment, right after the
    // size, where the loader looks for both. Year and month come counted from 1900 and from 0,
    // hence the additions.
    _VStream_printf(s, "%04d-%02d-%02d %02d:%02d:%02d %10u<!--%u--> <a href=\"%s\">%s</a>\n",
                    t.year + 1900, t.mon + 1, t.mday, t.hour, t.min, t.sec, v->tamanho, v->momento,
                    e.chave, e.chave);
  }
  VStream_puts(s, "</pre>\n");
}

OBJCORE_API void VR_STDCALL VListaDeArquivos_carregaDeStreamHtml(VListaDeArquivos* l, VStream* s) {
  // Reads from the stream's present position to its end; a stream with nothing left leaves the
  // list as it was.
  if (!s->buffer || s->tamanho <= s->posLeitura) return;
  vorn::objcore::carrega_html(l, s->buffer + s->posLeitura,
                              static_cast<std::size_t>(s->tamanho - s->posLeitura));
}

}  // extern "C"
