// A small stand-in written on the vendor kit: a text reader, an integer
// reader, a function with a secret argument and one without arguments.
#include <cstdint>

#include "vorn/abi.h"
#include "vorn/sim/vendorkit.hpp"

namespace {
namespace vk = vorn::sim::vendorkit;

const vk::Entry kEntries[] = {
    {"KV_Texto", "o", 'i', {12, 0, 0, 0}, 0},   {"KV_Soma", "iiO", 'i', {4, 0, 0, 0}, 0},
    {"KV_Senha", "ss", 'i', {0, 0, 0, 0}, 0x2}, {"KV_Nada", "", 'i', {0, 0, 0, 0}, 0},
    {"KV_Bloco", "b", 'i', {6, 0, 0, 0}, 0},    {"KV_Imprime", "s", 'i', {0, 0, 0, 0}, 0},
};
const vk::Table kTable{"kitvendor", kEntries, sizeof kEntries / sizeof kEntries[0]};

__attribute__((constructor)) void on_load() { vk::loaded(kTable); }
__attribute__((destructor)) void on_unload() { vk::unloaded(kTable); }
}  // namespace

extern "C" {
VR_DLLEXPORT int32_t VR_STDCALL KV_Texto(char* out) {
  vk::Call c(kTable, "KV_Texto", {out});
  c.default_output(1, vk::setting(kTable, "texto", ""));
  return c.finish();
}
VR_DLLEXPORT int32_t VR_STDCALL KV_Soma(int32_t a, int32_t b, int32_t* sum) {
  vk::Call c(kTable, "KV_Soma", {a, b, sum});
  c.default_output(1, std::to_string(a + b));
  return c.finish();
}
VR_DLLEXPORT int32_t VR_STDCALL KV_Senha(const char* user, const char* password) {
  return vk::Call(kTable, "KV_Senha", {user, password}).finish();
}
VR_DLLEXPORT int32_t VR_STDCALL KV_Nada() { return vk::Call(kTable, "KV_Nada", {}).finish(); }
VR_DLLEXPORT int32_t VR_STDCALL KV_Bloco(uint8_t* out) {
  return vk::Call(kTable, "KV_Bloco", {out}).finish();
}
// Prints its line unless the answer says nofile; the line's act word is
// journalled.
VR_DLLEXPORT int32_t VR_STDCALL KV_Imprime(const char* line) {
  vk::Call c(kTable, "KV_Imprime", {line});
  c.default_result(0);
  if (!c.nofile()) vk::print(kTable, line ? line : "");
  if (c.acts()) c.note("act");
  return c.finish();
}
}
