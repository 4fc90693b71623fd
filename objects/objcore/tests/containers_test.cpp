// Vector, set, map, queue, the owning variants and the factory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objcore_kit.hpp"
#include "vorn/objcore.h"

namespace containers_test {
namespace {

using objcore_kit::Caught;
using objcore_kit::run;

// The pointer given to _ValocaObjeto must start as null: one that is already set is left alone and
// no object is made.
template <class T>
T* novo(ObjcoreRttiFn classe) {
  void* p = nullptr;
  _ValocaObjeto(&p, classe);
  return static_cast<T*>(p);
}

// Elements are small integers dressed as pointers, so the plain containers must store and compare
// the values without following them. P(0) is null and would look like a missing value.
void* P(intptr_t v) { return reinterpret_cast<void*>(v); }

// Reads the keys in the map's own iteration order, so it serves to check sorting. A null key is
// spelled (null), because building a std::string from a null pointer is undefined.
std::vector<std::string> chaves(VMapa* m) {
  std::vector<std::string> out;
  for (VMapaEntrada* it = VMapa_inicio(m); it != VMapa_fim(m); VMapaIt_anda(&it)) {
    const char* k = VMapaIt_getChave(it);
    out.push_back(k ? k : "(null)");
  }
  return out;
}

TEST(ObjcoreContainers, VectorKeepsOrderAndRemovesTheFirstOccurrence) {
  auto* v = novo<VVetor>(_VVetor_rtti);
  EXPECT_EQ(VVetor_inicio(v), VVetor_fim(v));
  for (intptr_t i = 1; i <= 6; ++i) VVetor_poe(v, P(i));
  VVetor_poe(v, P(3));
  EXPECT_EQ(v->capacidade, 8);
  // Removal takes out the 3 at index 2, closes the gap and answers 1, so the 3 put last survives.
  // An absent value answers 0.
  EXPECT_EQ(VVetor_remove(v, P(3)), 1);
  EXPECT_EQ(VVetor_remove(v, P(99)), 0);
  std::vector<intptr_t> got;
  for (void** it = VVetor_inicio(v); it != VVetor_fim(v); VVetorIt_anda(&it)) {
    got.push_back(reinterpret_cast<intptr_t>(*it));
  }
  EXPECT_EQ(got, (std::vector<intptr_t>{1, 2, 4, 5, 6, 3}));
  void** it = VVetor_fim(v);
  VVetorIt_andaParaTras(&it);
  EXPECT_EQ(*it, P(3));
  EXPECT_EQ(VVetor_tam(v), 6);
  _VliberaObjeto(v);
}

TEST(ObjcoreContainers, SetIsSortedWithoutDuplicates) {
  auto* s = novo<VSet>(_VSet_rtti);
  // Six puts hold four distinct values, and the walk below meets them by ascending pointer value,
  // not in put order.
  for (intptr_t i : {50, 10, 30, 10, 20, 50}) VSet_poe(s, P(i));
  EXPECT_EQ(VSet_tam(s), 4);
  std::vector<intptr_t> got;
  for (void** it = VSet_inicio(s); it != VSet_fim(s); VSetIt_anda(&it)) {
    got.push_back(reinterpret_cast<intptr_t>(*it));
  }
  EXPECT_EQ(got, (std::vector<intptr_t>{10, 20, 30, 50}));
  EXPECT_EQ(VSet_tem(s, P(30)), 1);
  EXPECT_EQ(VSet_tem(s, P(31)), 0);
  EXPECT_EQ(VSet_remove(s, P(20)), 1);
  EXPECT_EQ(VSet_remove(s, P(20)), 0);
  auto* t = novo<VSet>(_VSet_rtti);
  VSet_poe(t, P(5));
  VSet_poe(t, P(30));
  // The set holds 10, 30 and 50 by now. Merging 5 and 30 adds just the 5, so the size is 4 again
  // and 5 comes first.
  VSet_poeTudo(s, t);
  EXPECT_EQ(VSet_tam(s), 4);
  EXPECT_EQ(*VSet_inicio(s), P(5));
  VSet_clear(s);
  EXPECT_EQ(VSet_tam(s), 0);
  _VliberaObjeto(s);
  _VliberaObjeto(t);
}

TEST(ObjcoreContainers, MapOrderPostponementAndRemoval) {
  auto* m = novo<VMapa>(_VMapa_rtti);
  EXPECT_EQ(VMapa_estaVazio(m), 1);
  VMapa_protelarOrdenacao(m, 1);
  // The third key is split in two literals since a hex escape takes in all hex digits after it:
  // written together, the a would become part of the escape.
  for (const char* k : {"pera", "abacaxi",
                        "\xE7"
                        "a",
                        "Zeta", "manga"})
    VMapa_guarda(m, k, P(1));
  VMapa_guarda(m, nullptr, P(7));
  // Lookups answer null while sorting is postponed.
  EXPECT_EQ(VMapa_recupera(m, "pera"), nullptr);
  EXPECT_EQ(VMapa_busca(m, "pera"), nullptr);
  // Clearing the flag is enough to sort the map, with no call to VMapa_ordena.
  VMapa_protelarOrdenacao(m, 0);
  // Unsigned bytes: upper case before lower, 0xE7 last, null first.
  EXPECT_EQ(chaves(m), (std::vector<std::string>{"(null)", "Zeta", "abacaxi", "manga", "pera",
                                                 "\xE7"
                                                 "a"}));
  EXPECT_EQ(VMapa_recupera(m, nullptr), P(7));
  // This key exists already, so its value is replaced and the count stays at 6, the null key
  // included.
  VMapa_guarda(m, "manga", P(42));
  EXPECT_EQ(VMapa_tam(m), 6);
  EXPECT_EQ(VMapa_recupera(m, "manga"), P(42));
  VMapa_remove(m, "abacaxi");
  VMapa_remove(m, "nada");
  EXPECT_EQ(chaves(m), (std::vector<std::string>{"(null)", "Zeta", "manga", "pera",
                                                 "\xE7"
                                                 "a"}));
  EXPECT_EQ(VMapaIt_getValor(VMapa_busca(m, "manga")), P(42));
  _VliberaObjeto(m);

  // Middle removal of three, and equal keys entered while postponed keep
  // their order (a lookup answers the first).
  auto* n = novo<VMapa>(_VMapa_rtti);
  VMapa_guarda(n, "a", P(1));
  VMapa_guarda(n, "b", P(2));
  VMapa_guarda(n, "c", P(3));
  VMapa_remove(n, "b");
  EXPECT_EQ(chaves(n), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(VMapa_recupera(n, "c"), P(3));
  // While sorting is postponed, a repeated key goes in as a further entry instead of replacing the
  // old one. The sort must then be stable: a/1 stays before a/10, and b/20 before b/21.
  VMapa_protelarOrdenacao(n, 1);
  VMapa_guarda(n, "b", P(20));
  VMapa_guarda(n, "a", P(10));
  VMapa_guarda(n, "b", P(21));
  VMapa_ordena(n);
  VMapa_protelarOrdenacao(n, 0);
  EXPECT_EQ(chaves(n), (std::vector<std::string>{"a", "a", "b", "b", "c"}));
  EXPECT_EQ(VMapa_recupera(n, "a"), P(1));
  EXPECT_EQ(VMapa_recupera(n, "b"), P(20));
  _VliberaObjeto(n);
}

TEST(ObjcoreContainers, QueueGrowsInPutOrder) {
  auto* f = novo<VFila>(_VFila_rtti);
  EXPECT_EQ(VFila_tira(f), nullptr);
  for (intptr_t i = 1; i <= 4; ++i) VFila_poe(f, P(i));
  EXPECT_EQ(VFila_tira(f), P(1));
  EXPECT_EQ(VFila_tira(f), P(2));
  VFila_poe(f, P(5));
  // Two taken and two put leave 3, 4, 5, 6. Four held elements still fit the capacity of 4,
  // because freed slots are used again.
  VFila_poe(f, P(6));
  EXPECT_EQ(f->capacidade, 4);
  VFila_poe(f, P(7));  // the fifth held element grows the ring
  EXPECT_EQ(f->capacidade, 8);
  // An empty queue answers null, so the drain asks VFila_vazia instead of testing the element.
  std::vector<intptr_t> got;
  while (!VFila_vazia(f)) got.push_back(reinterpret_cast<intptr_t>(VFila_tira(f)));
  EXPECT_EQ(got, (std::vector<intptr_t>{3, 4, 5, 6, 7}));
  _VliberaObjeto(f);
}

TEST(ObjcoreContainers, OwningVariantsDestroyWhatTheyHold) {
  struct Row {
    const char* classe;
    ObjcoreRttiFn rtti;
    void (*poe)(void* c, void* e);
    void (*fim)(void* c);  // clear or destroy
    int destruidos;
  };
  const Row rows[] = {
      {"VVetorQueDestroi", _VVetorQueDestroi_rtti,
       [](void* c, void* e) { VVetor_poe(static_cast<VVetor*>(c), e); }, _VliberaObjeto, 3},
      {"VSetQueDestroi clear", _VSetQueDestroi_rtti,
       [](void* c, void* e) { VSet_poe(static_cast<VSet*>(c), e); },
       [](void* c) {
         // Clearing destroys the three elements; releasing the emptied set afterwards must add
         // nothing to the count.
         VSet_clear(static_cast<VSet*>(c));
         _VliberaObjeto(c);
       },
       3},
      {"VMapaQueDestroi", _VMapaQueDestroi_rtti,
       [](void* c, void* e) {
         // A repeated key would replace the entry before it, so the counter gives the elements the
         // keys 1, 2 and 3.
         static int k = 0;
         VMapa_guarda(static_cast<VMapa*>(c), std::to_string(++k).c_str(), e);
       },
       _VliberaObjeto, 3},
      {"VFilaQueDestroi", _VFilaQueDestroi_rtti,
       [](void* c, void* e) { VFila_poe(static_cast<VFila*>(c), e); }, _VliberaObjeto, 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.classe);
    objcore_kit::g_construidos = objcore_kit::g_destruidos = 0;
    void* c = novo<void>(r.rtti);
    for (int i = 0; i < 3; ++i) r.poe(c, novo<void>(objcore_kit::contado_rtti));
    EXPECT_EQ(objcore_kit::g_construidos, 3);
    r.fim(c);
    EXPECT_EQ(objcore_kit::g_destruidos, r.destruidos);
  }
}

TEST(ObjcoreContainers, FactoryMakesRegisteredClassesOnly) {
  auto* f = novo<VFabrica>(_VFabrica_rtti);
  VFabrica_registraClasse(f, "VStream", _VStream_rtti);
  VFabrica_registraClasse(f, "VSet", _VSet_rtti);
  void* o = nullptr;
  VFabrica_produz(f, "VStream", &o);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(*static_cast<const ObjcoreRtti**>(o), _VStream_rtti());
  void* antes = o;
  VFabrica_produz(f, "VSet", &o);  // a set pointer is left alone
  EXPECT_EQ(o, antes);
  _VliberaObjeto(o);
  // Statics can be used in a lambda without captures, and they keep their values when the raise
  // jumps out of it.
  static VFabrica* s_f;
  static void* s_o;
  s_f = f;
  s_o = nullptr;
  Caught c = run([] { VFabrica_produz(s_f, "VNada", &s_o); });
  EXPECT_EQ(c.classe, "VExcNaoImplementado");
  // The literal breaks after the second escape because the b that follows is a hex digit and would
  // join it.
  EXPECT_EQ(c.mensagem,
            "Classe n\xE3o foi registrada na f\xE1"
            "brica.");
  EXPECT_EQ(s_o, nullptr);
  _VliberaObjeto(f);
}

}  // namespace
}  // namespace containers_test
