// What the demo hosts run over wincon: getch as the window's key reader,
// gotoxy and putch (on the first line) as its display function.
#pragma once
#include <cstdint>

#include "vorn/fieldinput.h"
#include "vorn/wincon.h"

namespace demo {

inline int VR_STDCALL mostra(int32_t posicao, int32_t c) {
  if (posicao < 0) return 0;  // end of a redraw
  gotoxy(posicao + 1, 1);
  putch(c);
  return 0;
}

inline int VR_STDCALL le_tecla(void) { return getch(); }

}  // namespace demo
