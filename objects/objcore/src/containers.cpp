// Vector, set, map, queue and the class factory.
#include <string.h>

#include <cstdint>

#include "internal.hpp"

namespace {

// Implements the pointer vector, address-ordered set, string-keyed map and ring queue, with a
// class factory built on the map. The runtime's zero fill is already a valid empty container:
// capacity 0 and a null array, and the first insertion allocates. Elements are plain pointers that
// removal never destroys; the QueDestroi classes reuse the same structs and operations and differ
// in what their destructors, and the set's clear slot, do to what is still held. Those destructors
// release only the elements and leave the array to the base class's destructor, so they must run
// before it. Nothing here takes a lock.
constexpr const char* kModulo = "VMapa";

// Gives 4, 8, 16 and so on. The limit is tested before doubling, so c * 2 cannot overflow int32_t.
int32_t nova_capacidade(int32_t c) {
  if (c == 0) return 4;
  if (c > INT32_MAX / 2 - 1) OBJ_LANCA(_VExc_rtti, "Falha realocando mem\xF3ria.");
  return c * 2;
}

// Vector and set arrays hold capacity + 1 words.
void cresce_palavras(void*** elementos, int32_t* capacidade) {
  // The size is worked out in 64 bits because the allocator takes an int32_t: with 8-byte
  // pointers, capacity 4 asks for (4 + 1) * 8 = 40 bytes. The caller's capacity changes only after
  // the reallocation returns, so a throw leaves the old count in place.
  const int32_t c = nova_capacidade(*capacidade);
  const int64_t bytes = (static_cast<int64_t>(c) + 1) * static_cast<int64_t>(sizeof(void*));
  if (bytes > INT32_MAX) OBJ_LANCA(_VExc_rtti, "Falha realocando mem\xF3ria.");
  *elementos = static_cast<void**>(_VrealocaMemoria(*elementos, static_cast<int32_t>(bytes)));
  *capacidade = c;
}

void VR_STDCALL vetor_destroi(void* obj) {
  auto* v = static_cast<VVetor*>(obj);
  _VliberaMemoria(v->elementos);
  v->elementos = nullptr;
  v->n = v->capacidade = 0;
}

// Needs n and the array intact, which vetor_destroi clears. Setting n to 0 afterwards leaves no
// destroyed element reachable through the count.
void VR_STDCALL vetor_que_destroi_destroi(void* obj) {
  auto* v = static_cast<VVetor*>(obj);
  for (int32_t i = 0; i < v->n; ++i) _VliberaObjeto(v->elementos[i]);
  v->n = 0;
}

const ObjcoreRtti kVVetor{_Objcore_rtti, "VVetor", sizeof(VVetor), nullptr, vetor_destroi};
const ObjcoreRtti kVVetorQueDestroi{_VVetor_rtti, "VVetorQueDestroi", sizeof(VVetor), nullptr,
                                    vetor_que_destroi_destroi};

// Forgets the elements without destroying them and keeps the array for reuse.
void VR_STDCALL set_clear(VSet* s) { s->n = 0; }

void VR_STDCALL set_que_destroi_clear(VSet* s) {
  // Each element leaves the set before it is destroyed.
  while (s->n > 0) {
    void* e = s->elementos[--s->n];
    _VliberaObjeto(e);
  }
}

void VR_STDCALL set_destroi(void* obj) {
  auto* s = static_cast<VSet*>(obj);
  _VliberaMemoria(s->elementos);
  s->elementos = nullptr;
  s->n = s->capacidade = 0;
}

// Goes through the clear slot, so the elements are destroyed by the same loop as an explicit
// VSet_clear.
void VR_STDCALL set_que_destroi_destroi(void* obj) { VSet_clear(static_cast<VSet*>(obj)); }

const VSetRtti kVSet{{_Objcore_rtti, "VSet", sizeof(VSet), nullptr, set_destroi}, set_clear};
const VSetRtti kVSetQueDestroi{
    {_VSet_rtti, "VSetQueDestroi", sizeof(VSet), nullptr, set_que_destroi_destroi},
    set_que_destroi_clear};

// Position of the first element not below e.
int32_t set_posicao(const VSet* s, const void* e) {
  int32_t lo = 0;
  int32_t hi = s->n;
  const auto x = reinterpret_cast<uintptr_t>(e);
  while (lo < hi) {
    const int32_t m = lo + (hi - lo) / 2;
    if (reinterpret_cast<uintptr_t>(s->elementos[m]) < x) {
      lo = m + 1;
    } else {
      hi = m;
    }
  }
  return lo;
}

// Unsigned bytes; a null key before every other.
int compara_chaves(const char* a, const char* b) {
  // Two null keys are equal; the null tests also keep strcmp from getting a null pointer.
  if (!a || !b) return a ? 1 : b ? -1 : 0;
  return strcmp(a, b);  // strcmp compares as unsigned char
}

// Frees the key copies made by VMapa_guarda and the entry array, but not the values.
void VR_STDCALL mapa_destroi(void* obj) {
  auto* m = static_cast<VMapa*>(obj);
  for (int32_t i = 0; i < m->n; ++i) _VliberaMemoria(m->entradas[i].chave);
  _VliberaMemoria(m->entradas);
  m->entradas = nullptr;
  m->n = m->capacidade = 0;
}

void VR_STDCALL mapa_que_destroi_destroi(void* obj) {
  auto* m = static_cast<VMapa*>(obj);
  for (int32_t i = 0; i < m->n; ++i) {
    void* v = m->entradas[i].valor;
    // Cleared before the object is destroyed, so the entry does not point to it while its
    // destructor runs. The keys stay for mapa_destroi.
    m->entradas[i].valor = nullptr;
    _VliberaObjeto(v);
  }
}

const ObjcoreRtti kVMapa{_Objcore_rtti, "VMapa", sizeof(VMapa), nullptr, mapa_destroi};
const ObjcoreRtti kVMapaQueDestroi{_VMapa_rtti, "VMapaQueDestroi", sizeof(VMapa), nullptr,
                                   mapa_que_destroi_destroi};
// Derives from the plain map because its values are access functions, not objects to destroy. It
// adds no destructor of its own.
const ObjcoreRtti kVFabrica{_VMapa_rtti, "VFabrica", sizeof(VMapa), nullptr, nullptr};

// First entry whose key is not below the key.
int32_t mapa_posicao(const VMapa* m, const char* chave) {
  int32_t lo = 0;
  int32_t hi = m->n;
  while (lo < hi) {
    const int32_t meio = lo + (hi - lo) / 2;
    if (compara_chaves(m->entradas[meio].chave, chave) < 0) {
      lo = meio + 1;
    } else {
      hi = meio;
    }
  }
  return lo;
}

// Stable: equal keys keep their entry order.
void mapa_ordena(VMapa* m) {
  // Bottom-up merge sort: each pass merges neighbouring runs of largura entries from a into b,
  // then swaps the two. Keys c, a, b become a, c, b after width 1 and a, b, c after width 2. Only
  // whole entries move, so the key and value pointers stay paired.
  const int32_t n = m->n;
  if (n < 2) return;
  bool ordenado = true;
  for (int32_t i = 1; i < n && ordenado; ++i) {
    ordenado = compara_chaves(m->entradas[i - 1].chave, m->entradas[i].chave) <= 0;
  }
  // Input already in order needs no temporary block. Past this point the allocation can throw, but
  // no entry has moved yet.
  if (ordenado) return;
  auto* tmp = static_cast<VMapaEntrada*>(
      _ValocaMemoria(static_cast<int32_t>(static_cast<std::size_t>(n) * sizeof(VMapaEntrada))));
  VMapaEntrada* a = m->entradas;
  VMapaEntrada* b = tmp;
  for (int32_t largura = 1; largura < n; largura *= 2) {
    for (int32_t i = 0; i < n; i += 2 * largura) {
      // Both bounds are cut at n, so a last run without a partner has meio == fim and is simply
      // copied.
      const int32_t meio = i + largura < n ? i + largura : n;
      const int32_t fim = i + 2 * largura < n ? i + 2 * largura : n;
      int32_t x = i, y = meio, k = i;
      while (x < meio && y < fim) {
        // Takes from the right run only when its key is strictly lower; on a tie the left entry
        // goes first, which keeps the sort stable.
        b[k++] = compara_chaves(a[y].chave, a[x].chave) < 0 ? a[y++] : a[x++];
      }
      while (x < meio) b[k++] = a[x++];
      while (y < fim) b[k++] = a[y++];
    }
    VMapaEntrada* t = a;
    a = b;
    b = t;
  }
  // After an odd number of passes the result lies in tmp and must be copied back: two entries take
  // one pass, three take two.
  if (a != m->entradas) memcpy(m->entradas, a, static_cast<std::size_t>(n) * sizeof(VMapaEntrada));
  _VliberaMemoria(tmp);
}

void VR_STDCALL fila_destroi(void* obj) {
  auto* f = static_cast<VFila*>(obj);
  _VliberaMemoria(f->elementos);
  f->elementos = nullptr;
  f->n = f->capacidade = f->cabeca = f->cauda = 0;
}

void VR_STDCALL fila_que_destroi_destroi(void* obj) {
  auto* f = static_cast<VFila*>(obj);
  while (f->n > 0) _VliberaObjeto(VFila_tira(f));
}

const ObjcoreRtti kVFila{_Objcore_rtti, "VFila", sizeof(VFila), nullptr, fila_destroi};
const ObjcoreRtti kVFilaQueDestroi{_VFila_rtti, "VFilaQueDestroi", sizeof(VFila), nullptr,
                                   fila_que_destroi_destroi};

}  // namespace

namespace vorn::objcore {
// Makes room for one more element without adding it, so a VVetor_poe that follows directly cannot
// fail for lack of memory.
void vetor_reserva_um(VVetor* v) {
  if (v->n >= v->capacidade) cresce_palavras(&v->elementos, &v->capacidade);
}
}  // namespace vorn::objcore

extern "C" {

OBJCORE_API const ObjcoreRtti* VR_CDECL _VVetor_rtti(void) { return &kVVetor; }
OBJCORE_API const ObjcoreRtti* VR_CDECL _VVetorQueDestroi_rtti(void) { return &kVVetorQueDestroi; }
OBJCORE_API const ObjcoreRtti* VR_CDECL _VSet_rtti(void) { return &kVSet.base; }
OBJCORE_API const ObjcoreRtti* VR_CDECL _VSetQueDestroi_rtti(void) { return &kVSetQueDestroi.base; }
OBJCORE_API const ObjcoreRtti* VR_CDECL _VMapa_rtti(void) { return &kVMapa; }
OBJCORE_API const ObjcoreRtti* VR_CDECL _VMapaQueDestroi_rtti(void) { return &kVMapaQueDestroi; }
OBJCORE_API const ObjcoreRtti* VR_CDECL _VFila_rtti(void) { return &kVFila; }
OBJCORE_API const ObjcoreRtti* VR_CDECL _VFilaQueDestroi_rtti(void) { return &kVFilaQueDestroi; }
OBJCORE_API const ObjcoreRtti* VR_CDECL _VFabrica_rtti(void) { return &kVFabrica; }

// ---- vector

OBJCORE_API void VR_STDCALL VVetor_poe(VVetor* v, void* elemento) {
  vorn::objcore::vetor_reserva_um(v);
  v->elementos[v->n++] = elemento;
}

// Removes only the first match, by pointer value, and closes the gap so the order is kept. The
// element itself is not destroyed, even in a VVetorQueDestroi.
OBJCORE_API int32_t VR_STDCALL VVetor_remove(VVetor* v, void* elemento) {
  for (int32_t i = 0; i < v->n; ++i) {
    if (v->elementos[i] != elemento) continue;
    memmove(v->elementos + i, v->elementos + i + 1,
            static_cast<std::size_t>(v->n - i - 1) * sizeof(void*));
    --v->n;
    return 1;
  }
  return 0;
}

OBJCORE_API int32_t VR_STDCALL VVetor_tam(VVetor* v) { return v->n; }
OBJCORE_API void** VR_STDCALL VVetor_inicio(VVetor* v) { return v->elementos; }
OBJCORE_API void** VR_STDCALL VVetor_fim(VVetor* v) {
  // A vector that has never allocated answers null here and from VVetor_inicio, so a loop from
  // start to end runs zero times.
  return v->elementos ? v->elementos + v->n : nullptr;
}
OBJCORE_API void VR_STDCALL VVetorIt_anda(void*** it) { ++*it; }
OBJCORE_API void VR_STDCALL VVetorIt_andaParaTras(void*** it) { --*it; }

// ---- set

OBJCORE_API int32_t VR_STDCALL VSet_tem(VSet* s, void* elemento) {
  const int32_t i = set_posicao(s, elemento);
  return i < s->n && s->elementos[i] == elemento ? 1 : 0;
}

OBJCORE_API void VR_STDCALL VSet_poe(VSet* s, void* elemento) {
  // Tested before growing, so adding a duplicate neither allocates nor moves anything.
  if (VSet_tem(s, elemento)) return;
  if (s->n >= s->capacidade) cresce_palavras(&s->elementos, &s->capacidade);
  const int32_t i = set_posicao(s, elemento);
  memmove(s->elementos + i + 1, s->elementos + i,
          static_cast<std::size_t>(s->n - i) * sizeof(void*));
  s->elementos[i] = elemento;
  ++s->n;
}

// Copies pointers only. If both sets are VSetQueDestroi, a shared element would be destroyed by
// each of them.
OBJCORE_API void VR_STDCALL VSet_poeTudo(VSet* s, VSet* outro) {
  if (!outro || outro == s) return;
  for (int32_t i = 0; i < outro->n; ++i) VSet_poe(s, outro->elementos[i]);
}

OBJCORE_API int32_t VR_STDCALL VSet_remove(VSet* s, void* elemento) {
  const int32_t i = set_posicao(s, elemento);
  if (i >= s->n || s->elementos[i] != elemento) return 0;
  memmove(s->elementos + i, s->elementos + i + 1,
          static_cast<std::size_t>(s->n - i - 1) * sizeof(void*));
  --s->n;
  return 1;
}

OBJCORE_API int32_t VR_STDCALL VSet_tam(VSet* s) { return s->n; }
OBJCORE_API void** VR_STDCALL VSet_inicio(VSet* s) { return s->elementos; }
OBJCORE_API void** VR_STDCALL VSet_fim(VSet* s) {
  return s->elementos ? s->elementos + s->n : nullptr;
}
OBJCORE_API void VR_STDCALL VSetIt_anda(void*** it) { ++*it; }
OBJCORE_API void VR_STDCALL VSet_clear(VSet* s) {
  // The cast holds because base is the first member of VSetRtti; a class derived from VSet must
  // therefore supply a VSetRtti with the clear slot filled.
  reinterpret_cast<const VSetRtti*>(s->rtti)->clear(s);
}

// ---- map

OBJCORE_API VMapaEntrada* VR_STDCALL VMapa_busca(VMapa* m, const char* chave) {
  // While sorting is postponed the entries may be out of order, so binary search is off and even a
  // stored key is not found. VMapa_recupera then answers null and VMapa_remove does nothing.
  if (m->protelar) return nullptr;
  const int32_t i = mapa_posicao(m, chave);
  if (i < m->n && compara_chaves(m->entradas[i].chave, chave) == 0) return m->entradas + i;
  return nullptr;
}

// An existing key keeps its entry and gets the new value; the old value is not released, even in a
// VMapaQueDestroi. While sorting is postponed the lookup finds nothing, so a repeated key is
// appended as a second entry.
OBJCORE_API void VR_STDCALL VMapa_guarda(VMapa* m, const char* chave, void* valor) {
  if (VMapaEntrada* e = VMapa_busca(m, chave)) {
    e->valor = valor;
    return;
  }
  if (m->n >= m->capacidade) {
    const int32_t c = nova_capacidade(m->capacidade);
    const int64_t bytes = static_cast<int64_t>(c) * static_cast<int64_t>(sizeof(VMapaEntrada));
    if (bytes > INT32_MAX) OBJ_LANCA(_VExc_rtti, "Falha realocando mem\xF3ria.");
    m->entradas =
        static_cast<VMapaEntrada*>(_VrealocaMemoria(m->entradas, static_cast<int32_t>(bytes)));
    m->capacidade = c;
  }
  // Copied after the array has grown, so a failed growth leaves no stray copy, and before any
  // entry moves, so a failed copy leaves the entries as they were.
  char* copia = _VduplicaString(chave);
  if (m->protelar) {
    m->entradas[m->n].chave = copia;
    m->entradas[m->n].valor = valor;
    ++m->n;
    return;
  }
  // Sorted already: the new entry goes after any equal key.
  int32_t i = mapa_posicao(m, chave);
  while (i < m->n && compara_chaves(m->entradas[i].chave, chave) == 0) ++i;
  memmove(m->entradas + i + 1, m->entradas + i,
          static_cast<std::size_t>(m->n - i) * sizeof(VMapaEntrada));
  m->entradas[i].chave = copia;
  m->entradas[i].valor = valor;
  ++m->n;
}

OBJCORE_API void* VR_STDCALL VMapa_recupera(VMapa* m, const char* chave) {
  VMapaEntrada* e = VMapa_busca(m, chave);
  return e ? e->valor : nullptr;
}

OBJCORE_API void VR_STDCALL VMapa_remove(VMapa* m, const char* chave) {
  VMapaEntrada* e = VMapa_busca(m, chave);
  if (!e) return;
  // Only the key copy belongs to the map; the value is dropped without being destroyed.
  _VliberaMemoria(e->chave);
  const int32_t i = static_cast<int32_t>(e - m->entradas);
  memmove(m->entradas + i, m->entradas + i + 1,
          static_cast<std::size_t>(m->n - i - 1) * sizeof(VMapaEntrada));
  --m->n;
}

// Turning postponement on makes a run of insertions cheap appends; turning it off sorts once. Keys
// repeated meanwhile stay as separate entries, and a lookup then finds the one stored first.
OBJCORE_API void VR_STDCALL VMapa_protelarOrdenacao(VMapa* m, int32_t protelar) {
  if (protelar) {
    m->protelar = 1;
    return;
  }
  // Sorted before the flag drops, so a failed sort leaves lookups off.
  mapa_ordena(m);
  m->protelar = 0;
}

// Leaves the postponed flag alone, so lookups stay off if they were off.
OBJCORE_API void VR_STDCALL VMapa_ordena(VMapa* m) { mapa_ordena(m); }
OBJCORE_API int32_t VR_STDCALL VMapa_tam(VMapa* m) { return m->n; }
OBJCORE_API int32_t VR_STDCALL VMapa_estaVazio(VMapa* m) { return m->n == 0 ? 1 : 0; }
OBJCORE_API VMapaEntrada* VR_STDCALL VMapa_inicio(VMapa* m) { return m->entradas; }
OBJCORE_API VMapaEntrada* VR_STDCALL VMapa_fim(VMapa* m) {
  return m->entradas ? m->entradas + m->n : nullptr;
}
OBJCORE_API void VR_STDCALL VMapaIt_anda(VMapaEntrada** it) { ++*it; }
OBJCORE_API const char* VR_STDCALL VMapaIt_getChave(VMapaEntrada* it) { return it->chave; }
OBJCORE_API void* VR_STDCALL VMapaIt_getValor(VMapaEntrada* it) { return it->valor; }

// ---- queue

OBJCORE_API void VR_STDCALL VFila_poe(VFila* f, void* elemento) {
  if (f->n >= f->capacidade) {
    const int32_t c = nova_capacidade(f->capacidade);
    const int64_t bytes = static_cast<int64_t>(c) * static_cast<int64_t>(sizeof(void*));
    if (bytes > INT32_MAX) OBJ_LANCA(_VExc_rtti, "Falha realocando mem\xF3ria.");
    // A new block rather than a reallocation, because the queue may wrap. With capacity 4 and
    // cabeca 2, slots 2, 3, 0, 1 become 0 to 3, cauda becomes 4 and the capacity 8. A first growth
    // has n = 0, so the modulo by a zero capacity is never reached.
    auto** novo = static_cast<void**>(_ValocaMemoria(static_cast<int32_t>(bytes)));
    // Queue order: head to the array's end, then its start to the tail.
    for (int32_t i = 0; i < f->n; ++i) novo[i] = f->elementos[(f->cabeca + i) % f->capacidade];
    _VliberaMemoria(f->elementos);
    f->elementos = novo;
    f->capacidade = c;
    f->cabeca = 0;
    f->cauda = f->n;
  }
  // The indexes wrap on the next use, not when they advance, so cauda and cabeca may rest at
  // capacidade between calls.
  if (f->cauda >= f->capacidade) f->cauda = 0;
  f->elementos[f->cauda++] = elemento;
  ++f->n;
}

OBJCORE_API void* VR_STDCALL VFila_tira(VFila* f) {
  // A stored null looks the same as an empty queue; VFila_vazia tells them apart.
  if (f->n == 0) return nullptr;
  if (f->cabeca >= f->capacidade) f->cabeca = 0;
  void* e = f->elementos[f->cabeca++];
  --f->n;
  return e;
}

OBJCORE_API int32_t VR_STDCALL VFila_vazia(VFila* f) { return f->n == 0 ? 1 : 0; }

// ---- factory

OBJCORE_API void VR_STDCALL VFabrica_registraClasse(VFabrica* f, const char* nome,
                                                    ObjcoreRttiFn classe) {
  // Registering a name again replaces its class.
  VMapa_guarda(f, nome, reinterpret_cast<void*>(classe));
}

OBJCORE_API void VR_STDCALL VFabrica_produz(VFabrica* f, const char* nome,
                                            void* endereco_ponteiro) {
  auto classe = reinterpret_cast<ObjcoreRttiFn>(VMapa_recupera(f, nome));
  // An unknown name throws before endereco_ponteiro is used; so does every name while the map's
  // sorting is postponed.
  if (!classe) {
    ::vorn::objcore::lanca(_VExcNaoImplementado_rtti,
                           "Classe n\xE3o foi registrada na f\xE1"
                           "brica.",
                           "VFabrica", __LINE__);
  }
  _ValocaObjeto(endereco_ponteiro, classe);
}

}  // extern "C"
