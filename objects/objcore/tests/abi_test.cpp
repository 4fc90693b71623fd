// The header's records are ABI: their sizes and field places, and a C11
// program that uses the macros.
#include <gtest/gtest.h>

#include <cstddef>

#include "vorn/objcore.h"
#include "vorn/testing/support.hpp"

namespace abi_test {
namespace {

// Pins the binary layout of the runtime's public records at compile time, then checks at run time
// that the class descriptors agree with those records and that a C program can drive the exception
// macros. A changed field order or size stops the build here, before any test runs.
static_assert(sizeof(Objcore) == 8);
static_assert(sizeof(ObjcoreRtti) == 40 && offsetof(ObjcoreRtti, tamanho) == 16 &&
              offsetof(ObjcoreRtti, destrutor) == 32);
// putBloco sits right after the 40-byte common descriptor, so a pointer to either can be cast to
// the other.
static_assert(sizeof(VStreamRtti) == 48 && offsetof(VStreamRtti, putBloco) == 40);
static_assert(sizeof(VSetRtti) == 48 && offsetof(VSetRtti, clear) == 40);
static_assert(sizeof(VStream) == 32 && offsetof(VStream, buffer) == 8 &&
              offsetof(VStream, capacidade) == 16 && offsetof(VStream, posLeitura) == 20 &&
              offsetof(VStream, tamanho) == 24 && offsetof(VStream, modoSeguro) == 28);
// The first 32 bytes are a whole VStream, which lets a file stream be passed where a stream is
// expected.
static_assert(sizeof(VFileStream) == 48 && offsetof(VFileStream, arquivo) == 32 &&
              offsetof(VFileStream, escrevendo) == 40);
static_assert(sizeof(VVetor) == 24 && offsetof(VVetor, capacidade) == 16 &&
              offsetof(VVetor, n) == 20);
static_assert(sizeof(VSet) == 24);
static_assert(sizeof(VMapaEntrada) == 16);
static_assert(sizeof(VMapa) == 32 && offsetof(VMapa, n) == 20 && offsetof(VMapa, protelar) == 24);
static_assert(sizeof(VFila) == 32 && offsetof(VFila, cabeca) == 24 && offsetof(VFila, cauda) == 28);
static_assert(sizeof(VListaDeArquivos) == 40 && offsetof(VListaDeArquivos, tamPrefixo) == 32);
static_assert(sizeof(VListaDeArquivosValor) == 8);
// jmp_buf differs in size between platforms, so everything after it is placed relative to its
// size.
static_assert(offsetof(VContextoTry, salto) == 8 &&
              offsetof(VContextoTry, anterior) == 8 + sizeof(jmp_buf) &&
              offsetof(VContextoTry, automaticos) == 16 + sizeof(jmp_buf) &&
              offsetof(VContextoTry, pilha) == 24 + sizeof(jmp_buf) &&
              offsetof(VContextoTry, verificacao) == 32 + sizeof(jmp_buf) &&
              sizeof(VContextoTry) == 40 + sizeof(jmp_buf));

static_assert(sizeof(VMUTEX) == VMUTEX_TAMANHO && VMUTEX_TAMANHO == 40);
static_assert(sizeof(ObjcoreThread) == 16 && offsetof(ObjcoreThread, estado) == 8);
static_assert(sizeof(ObjcoreThreadRtti) == 64 && offsetof(ObjcoreThreadRtti, run) == 40 &&
              offsetof(ObjcoreThreadRtti, stop) == 56);
// The 40-byte mutex starts at 8, hence id at 48.
static_assert(sizeof(ObjcoreMutex) == 72 && offsetof(ObjcoreMutex, mutex) == 8 &&
              offsetof(ObjcoreMutex, id) == 48 && offsetof(ObjcoreMutex, dono) == 52 &&
              offsetof(ObjcoreMutex, arquivo) == 56 && offsetof(ObjcoreMutex, linha) == 64 &&
              offsetof(ObjcoreMutex, contagem) == 68);
static_assert(sizeof(VRetentor) == 24 && offsetof(VRetentor, numero) == 16);

TEST(ObjcoreAbi, DescriptorSizesAreTheRecordsOwn) {
  const struct {
    ObjcoreRttiFn rtti;
    std::size_t tamanho;
    const char* nome;
  } rows[] = {
      {_Objcore_rtti, sizeof(Objcore), "Objcore"},
      {_VStream_rtti, sizeof(VStream), "VStream"},
      {_VFileStream_rtti, sizeof(VFileStream), "VFileStream"},
      {_VVetor_rtti, sizeof(VVetor), "VVetor"},
      {_VVetorQueDestroi_rtti, sizeof(VVetor), "VVetorQueDestroi"},
      {_VSet_rtti, sizeof(VSet), "VSet"},
      {_VSetQueDestroi_rtti, sizeof(VSet), "VSetQueDestroi"},
      {_VMapa_rtti, sizeof(VMapa), "VMapa"},
      {_VMapaQueDestroi_rtti, sizeof(VMapa), "VMapaQueDestroi"},
      {_VFila_rtti, sizeof(VFila), "VFila"},
      {_VFilaQueDestroi_rtti, sizeof(VFila), "VFilaQueDestroi"},
      {_VFabrica_rtti, sizeof(VMapa), "VFabrica"},
      {_VListaDeArquivos_rtti, sizeof(VListaDeArquivos), "VListaDeArquivos"},
      {_ObjcoreThread_rtti, sizeof(ObjcoreThread), "ObjcoreThread"},
      {_ObjcoreMutex_rtti, sizeof(ObjcoreMutex), "ObjcoreMutex"},
      {_VGrupoDeRecursos_rtti, sizeof(VMapa), "VGrupoDeRecursos"},
      {_VRetentor_rtti, sizeof(VRetentor), "VRetentor"},
      {_VExc_rtti, 0, "VExc"},
      {_VExcChamouVirtualPura_rtti, 0, "VExcChamouVirtualPura"},
      {_VExcCodigo_rtti, 0, "VExcCodigo"},
      {_VExcRede_rtti, 0, "VExcRede"},
      {_VExcNaoImplementado_rtti, 0, "VExcNaoImplementado"},
      {_VExcIOError_rtti, 0, "VExcIOError"},
  };
  // Containers that destroy their elements, VFabrica and VGrupoDeRecursos add no fields, so they
  // are expected to report their container's size. The exception descriptors report 0.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.nome);
    EXPECT_STREQ(r.rtti()->nome, r.nome);
    EXPECT_EQ(static_cast<std::size_t>(r.rtti()->tamanho), r.tamanho);
    // Every chain ends at the root.
    const ObjcoreRtti* c = r.rtti();
    while (c->base) c = c->base();
    // Compared by address: each class must reach the one root descriptor, not a copy of it.
    EXPECT_EQ(c, _Objcore_rtti());
  }
}

TEST(ObjcoreAbi, CProgramNestsContextsThroughTheMacros) {
  // Runs as a separate process, so its jumps and exit status stay apart from this test.
  const auto r = vorn::testing::run_command(vorn::testing::build_dir() + "/tests/objcore_c_host");
  EXPECT_EQ(r.status, 0) << r.out;
  // The order is the point: the inner finally runs before the outer handler, which sees code 33
  // and the automatic object already destroyed once. That handler raises again, the outermost one
  // describes the new exception, and two handled steps give "passos 2". A "nunca" line would mean
  // a raise had returned.
  EXPECT_EQ(r.out, "ponto 5\nfinally interno\ncodigo 33 destruidos 1\ndescrito\npassos 2\n");
}

}  // namespace
}  // namespace abi_test
