// The seven exports of every build, over the front.
#include "vorn/fpemu.h"

#include "fpemu/core.hpp"
#include "fpemu/front.hpp"
#include "vorn/plat/boundary.hpp"

// Declared by itself with extern "C" because a const array inside a braced extern "C" block would
// get internal linkage.
extern "C" FPEMU_API const char _FPEMU_texto_id_versao[] = "FPEMU 1.2.4";
// Compares the sizes alone: a text of equal length but different content still compiles.
static_assert(sizeof _FPEMU_texto_id_versao == sizeof fpemu::kVersionLibrary);

extern "C" {

FPEMU_API int VR_STDCALL FPEMU_acerta_porta_serial(int port) { return fpemu::front_set_port(port); }

FPEMU_API int VR_STDCALL FPEMU_executa_comando(int command, const char* data, unsigned char* reply,
                                               int* reply_length) {
  // Cleared before the guarded call, so the caller finds a length of zero even when the guard
  // answers with kPrinterError.
  if (reply_length) *reply_length = 0;
  return vorn::plat::guarded(int{fpemu::kPrinterError}, [&] {
    return fpemu::front_execute(command, data, reply, reply_length);
  });
}

FPEMU_API int VR_CDECL FPEMU_pega_base_especial(void) { return fpemu::kSpecialBase; }

FPEMU_API int VR_STDCALL FPEMU_descreve(const char* file_name, int detailed) {
  return vorn::plat::guarded(int{fpemu::kReportNotCreated},
                             [&] { return fpemu::front_describe(file_name, detailed); });
}

FPEMU_API const char* VR_CDECL FPEMU_versao_interna(void) { return fpemu::kVersionInternal; }

FPEMU_API const char* VR_CDECL FPEMU_versao_da_biblioteca(void) { return _FPEMU_texto_id_versao; }
}
