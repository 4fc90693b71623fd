// A small host of the fill over wincon: wincon's getch is the key reader,
// gotoxy and putch the display. It asks for a 9-byte quantity with 2
// decimals ("s=9,c=2,z") in window 0 at the top left, shows
// "stored=<digits>" on line 3 and waits for one more key before leaving.
#include <cstdint>

#include "vorn/fieldtypes.h"
#include "demo_window.hpp"
#include "vorn/wincon.h"

int main() {
  static const unsigned char digitos[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  // The special keys: backspace and the decimal point in their places.
  static unsigned char especiais[FIELDINPUT_N_ESPECIAIS];
  for (unsigned char& k : especiais) k = 0xFE;
  especiais[FIELDINPUT_ESP_APAGA] = 8;
  especiais[FIELDINPUT_ESP_PONTO] = '.';
  static const unsigned char fim[] = {13, 27, 255};
  initconio();
  clrscr();
  Vnumer(digitos);
  Vespec(especiais);
  VVentra(0, 1, demo::le_tecla);
  _VVsaida(0, FIELDINPUT_SAIDA_MOSTRA, demo::mostra);
  _Vjanela(0, 0, 16);
  *MONEYVAL_aponta_pree_janela() = 0;
  unsigned char campo[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
  const int r = _FIELDTYPES_p_preenche("Valor", 9, campo, fim, "s=9,c=2,z");
  char texto[32];
  gotoxy(1, 3);
  _cprintf("stored=%s result=%d", BINQ9_btoa(texto, campo), r);
  getch();
  doneconio();
  return 0;
}
