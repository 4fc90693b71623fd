// What the runtime's sources share: raising with a module name, the mask
// word, descriptor helpers.
#pragma once
#include <atomic>
#include <cstdint>

#include "vorn/objcore.h"

namespace vorn::objcore {

extern std::atomic<int32_t> g_mascara;

inline bool mascara_tem(int32_t m) { return (g_mascara.load(std::memory_order_relaxed) & m) != 0; }

// Writes the line when the mask shares a bit with the mask word, or always.
void log_linha(const char* formato, ...) VR_PRINTF(1, 2);

[[noreturn]] inline void lanca(ObjcoreRttiFn classe, const char* mensagem, const char* modulo,
                               int linha) {
  _VContextoTry_throw(classe, mensagem, modulo, linha);
}

// True when the object's class is `classe` or derives from it.
bool deriva_de(const ObjcoreRtti* rtti, const ObjcoreRtti* classe);

// Zero-fills (where the compiler cannot drop it) and frees.
void libera_zerando(void* bloco, int32_t tamanho);

// Grows a full vector, so the next append cannot fail.
void vetor_reserva_um(VVetor* v);

// The global resource group while _ViniciaExcecoes is open, else null.
void* grupo_global();

// The last socket error recorded on the thread (by the runtime's sockets).
void registra_erro_rede(int32_t erro);

}  // namespace vorn::objcore

#define OBJ_LANCA(classe, mensagem) ::vorn::objcore::lanca((classe), (mensagem), kModulo, __LINE__)
