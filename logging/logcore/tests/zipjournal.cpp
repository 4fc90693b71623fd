// A stand-in zip library with the one function logcore calls.
#include <cstdint>

#include "vorn/sim/simcore.hpp"

namespace {
const vorn::sim::Function kFunctions[] = {
    {"PACKZIP_sessao_insere_arq", "ssss", 'i', "0"},
};
const char* s(intptr_t p) { return reinterpret_cast<const char*>(p); }
}  // namespace

VORN_SIM_TABLE(kFunctions)

extern "C" VR_DLLEXPORT int VR_STDCALL PACKZIP_sessao_insere_arq(intptr_t a, intptr_t b, intptr_t c,
                                                                 intptr_t d) {
  return vorn::sim::call("PACKZIP_sessao_insere_arq", s(a), s(b), s(c), s(d)).i32();
}
