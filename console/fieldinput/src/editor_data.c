/* The built-in window table and the table cells. Kept in C so the cells can
   carry their double-underscore data names in the build that exports them;
   this build reaches them through FIELDINPUT_aponta_JAN and _maxjan. */
#include "vorn/fieldinput.h"

#define FIELDINPUT_JANELAS_PROPRIAS 6

static VJANELA janelas_proprias[FIELDINPUT_JANELAS_PROPRIAS];

/* Default visibility: whether they are exported is up to the export list. */
VR_DLLEXPORT VJANELA* __JAN = janelas_proprias;
VR_DLLEXPORT int32_t __maxjan = FIELDINPUT_JANELAS_PROPRIAS;
