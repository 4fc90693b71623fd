// logcore_w: each call handed to logcore. Both libraries export the same
// names and ours bind to themselves (-Bsymbolic-functions), so the calls
// into logcore name logcore's version node explicitly.
#include "vorn/logcore_w.h"

#include <cstdarg>

extern "C" {
void logcore_instala(LOGCORE_LOG* log, int reinicia);
void logcore_print(LOGCORE_LOG* log, const char* formato, va_list args);
void logcore_fecha(LOGCORE_LOG* log);
void logcore_desinstala(LOGCORE_LOG* log);
}
__asm__(".symver logcore_instala,LOGCORE_instala@VORN_LOGCORE");
__asm__(".symver logcore_print,LOGCORE_print@VORN_LOGCORE");
__asm__(".symver logcore_fecha,LOGCORE_fecha@VORN_LOGCORE");
__asm__(".symver logcore_desinstala,LOGCORE_desinstala@VORN_LOGCORE");

extern "C" {

LOGCORE_API void VR_STDCALL LOGCORE_instala(LOGCORE_LOG* log, int reinicia) {
  logcore_instala(log, reinicia);
}

LOGCORE_API void VR_STDCALL LOGCORE_print(LOGCORE_LOG* log, const char* formato, va_list args) {
  logcore_print(log, formato, args);
}

LOGCORE_API void VR_STDCALL LOGCORE_fecha(LOGCORE_LOG* log) { logcore_fecha(log); }

LOGCORE_API void VR_STDCALL LOGCORE_desinstala(LOGCORE_LOG* log) { logcore_desinstala(log); }

}  // extern "C"
