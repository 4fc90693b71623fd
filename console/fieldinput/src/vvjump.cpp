// VVjump: installs the caller's window table. Its own object, as the build
// that exports it alone writes the table cells of another library.
#include "vorn/fieldinput.h"

extern "C" FIELDINPUT_API void VR_STDCALL VVjump(VJANELA* tabela, int32_t n) {
  // Windows are numbered modulo the size: an empty table would divide by zero.
  if (!tabela || n < 1) return;
  __JAN = tabela;
  __maxjan = n;
}
