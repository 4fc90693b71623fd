// Plain text copies of the vendor-library and serial drivers' readers, the
// letters-only test of item units, and the setting cell of the shared
// ECFIF_maximo_de_itens entry.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vorn::drv {

// Exactly n bytes of the source, then a NUL (n + 1 bytes); a null source or
// n below 1 gives an empty text. The source must hold n bytes.
void copia_n_termina(char* destination, const char* source, int n);
// Where a Daruma item description of length characters ends once padded:
// 29 characters at least; a longer one up to origin plus a whole number of
// the printer's columns (the serial printer's lines follow a first line of
// 29, origin 29; the framework's are whole lines, origin 0). Columns of 0 or
// less, or an origin above 29: the length as it is, 29 at least.
std::size_t fim_linha_descricao(std::size_t length, int columns, std::size_t origin);
// Pads the text with blanks to the width and ends it there (width + 1
// bytes); a longer text is cut. Returns the end mark's address.
char* completa_com_brancos(char* text, int width);
// One printable line of a text: leading blanks skipped, at most n
// characters kept, ESC left out with the character after it when that is
// 0x0E, 'E', 'F' or 'M', other control characters dropped; it ends at the
// NUL or, in mode 0, at a line feed (mode 1 turns line feeds into blanks and
// goes on). Ended (n + 1 bytes); returns the length (null text: 0).
int copia_linha_sem_controles(char* destination, const char* text, int n, int mode);
// 0 for a non-empty text of ASCII letters only (upper or lower case), else
// 1 (also for a null text).
int verifica_so_letras(const char* text);

// Every blank among the first n characters (stopping at the NUL) becomes c;
// returns the position after the last character looked at.
char* troca_brancos(char* text, int n, char c);
// A character folded by the driver's own 128-entry table: below 128 it
// stays, else entry c - 128 (a NUL entry leaves the character as it was).
int converte_por_tab_brascii(const char* table, int c);
// Every character of the text through converte_por_tab_brascii, in place;
// returns the text (null stays null).
char* remove_acentos(char* text, const char* table);
// The text right-aligned in exactly n characters, then a NUL: its last n
// characters when longer, '0' in front when shorter (null: n zeros).
void alinha_com_zeros(char* destination, const char* text, int n);
// (first & 0x0F) * 10 + (second & 0x0F) of two digit characters.
int valor_dois_digitos(const char* two);
// The two nibbles of a BCD byte as two characters ('0' + nibble), no NUL.
void digitos_bcd(char* destination, unsigned byte);
// 0-15 for a hexadecimal digit of either case, 0 for any other character.
int valor_hexa(int c);

// Removes the trailing blanks of the text in place (a null text is left
// alone); returns the text.
char* corta_brancos_finais(char* text);

// The driver's MAXIMO_DE_ITENS= setting, which ECFIF_maximo_de_itens reads
// (and makes 999 when it lies outside 1-999). A driver that exports the
// entry sets it at load; without it the entry answers 999.
void liga_maximo_de_itens(int32_t* setting);

}  // namespace vorn::drv
