// A small host of fieldinput over wincon: wincon's getch is the key reader,
// gotoxy and putch the display function. It asks for a quantity in a Vint
// window of width 8 at the top left, shows "result=<n>" on line 3 and
// waits for one more key before leaving.
#include <cstdint>

#include "vorn/fieldinput.h"
#include "demo_window.hpp"
#include "vorn/wincon.h"

int main() {
  static const unsigned char digitos[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  static const unsigned char fim[] = {13, 27, 255};
  initconio();
  clrscr();
  Vnumer(digitos);
  VVentra(0, 1, demo::le_tecla);
  _VVsaida(0, FIELDINPUT_SAIDA_MOSTRA, demo::mostra);
  _Vjanela(0, 0, 8);
  const int32_t n = Vint(0, "Qtd", 5, fim);
  gotoxy(1, 3);
  _cprintf("result=%d end=%d", static_cast<int>(n), static_cast<int>(*FIELDINPUT_aponta_tecfim()));
  getch();
  doneconio();
  return 0;
}
