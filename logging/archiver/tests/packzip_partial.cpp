// A stand-in zip library that lacks PACKZIP_sessao_insere_arq; every other
// call is journaled and answers 0 unless scripted.
#include <cstdint>

#include "vorn/sim/simcore.hpp"

namespace {
// Each row gives the function's name, one letter per argument, the result letter and the default
// answer. The letters must agree with the conversions in the export below: "sssii" goes with three
// s() and two i() calls. The row for PACKZIP_sessao_insere_arq is left out on purpose, as is its
// export, so binding it gives 31.
const vorn::sim::Function kFunctions[] = {
    {"PACKZIP_configura", "iiiii", 'i', "0"},
    {"PACKZIP_sessao_inicia", "s", 'i', "0"},
    {"PACKZIP_sessao_encerra", "s", 'i', "0"},
    {"PACKZIP_fecha_zip", "s", 'i', "0"},
    {"PACKZIP_unzip_arq", "sssii", 'i', "0"},
    {"PACKZIP_puro_zip_arq", "ss", 'i', "0"},
    {"PACKZIP_puro_unzip_arq", "ss", 'i', "0"},
    {"PACKZIP_mini_beta_unzipa_um_arquivo", "ss", 'i', "0"},
    {"PACKZIP_mini_beta_unzipa_com_subdirs", "ss", 'i', "0"},
};
// Views the integer argument as the caller's own text; nothing is copied, so the pointer must stay
// valid during the call.
const char* s(intptr_t p) { return reinterpret_cast<const char*>(p); }
// Keeps only the low 32 bits where intptr_t is wider, so -1 stays -1.
int32_t i(intptr_t p) { return static_cast<int32_t>(p); }
}  // namespace

VORN_SIM_TABLE(kFunctions)

extern "C" {

// The exports have C linkage because the archiver looks them up by their plain names. The name
// given to call must also match its row in kFunctions.
VR_DLLEXPORT int VR_STDCALL PACKZIP_configura(intptr_t a, intptr_t b, intptr_t c, intptr_t d,
                                              intptr_t e) {
  return vorn::sim::call("PACKZIP_configura", i(a), i(b), i(c), i(d), i(e)).i32();
}
VR_DLLEXPORT int VR_STDCALL PACKZIP_sessao_inicia(intptr_t a) {
  return vorn::sim::call("PACKZIP_sessao_inicia", s(a)).i32();
}
VR_DLLEXPORT int VR_STDCALL PACKZIP_sessao_encerra(intptr_t a) {
  return vorn::sim::call("PACKZIP_sessao_encerra", s(a)).i32();
}
VR_DLLEXPORT int VR_STDCALL PACKZIP_fecha_zip(intptr_t a) {
  return vorn::sim::call("PACKZIP_fecha_zip", s(a)).i32();
}
VR_DLLEXPORT int VR_STDCALL PACKZIP_unzip_arq(intptr_t a, intptr_t b, intptr_t c, intptr_t d,
                                              intptr_t e) {
  return vorn::sim::call("PACKZIP_unzip_arq", s(a), s(b), s(c), i(d), i(e)).i32();
}
// The archiver tests script this one to answer 42, to show that a result reaches the caller
// unchanged.
VR_DLLEXPORT int VR_STDCALL PACKZIP_puro_zip_arq(intptr_t a, intptr_t b) {
  return vorn::sim::call("PACKZIP_puro_zip_arq", s(a), s(b)).i32();
}
VR_DLLEXPORT int VR_STDCALL PACKZIP_puro_unzip_arq(intptr_t a, intptr_t b) {
  return vorn::sim::call("PACKZIP_puro_unzip_arq", s(a), s(b)).i32();
}
VR_DLLEXPORT int VR_STDCALL PACKZIP_mini_beta_unzipa_um_arquivo(intptr_t a, intptr_t b) {
  return vorn::sim::call("PACKZIP_mini_beta_unzipa_um_arquivo", s(a), s(b)).i32();
}
VR_DLLEXPORT int VR_STDCALL PACKZIP_mini_beta_unzipa_com_subdirs(intptr_t a, intptr_t b) {
  return vorn::sim::call("PACKZIP_mini_beta_unzipa_com_subdirs", s(a), s(b)).i32();
}

}  // extern "C"
