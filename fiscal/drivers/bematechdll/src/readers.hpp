// The readers of the printer's data: the vendor texts read within their
// NUL, the number and BCD rules, and the readers one another calls.
#pragma once
#include <cstdint>
#include <cstring>

#include "driver.hpp"

namespace fpbd {

// A present character of a text of length n, else 0 (absent).
inline char char_at(const char* text, std::size_t n, std::size_t position) {
  return position < n ? text[position] : '\0';
}
// Two digit characters at position as one BCD byte; absent ones count 0.
uint8_t bcd_at(const char* text, std::size_t position);
// n (0-9999) as four BCD digits in two bytes, high first.
void bcd4(uint8_t* out, int n);
// The leading decimal digits of a text as an unsigned 64-bit number.
uint64_t numero(const char* text);

// A vendor text of one output, mapped, logged "<name>(%s)=%d." under the
// calls bit.
int le_texto(int slot, VendorText& text);
// Bematech_FI_FlagsFiscais into *flags (its low 16 bits), mapped and logged.
int le_flags(int32_t* flags);
// Bematech_FI_DataMovimento (6 characters).
int le_data_movimento(VendorText& text);

// The parsers of the vendor's texts (fuzzed): the 4 digits of entry k of
// a rate list ("0000" where the text is short); a fixed-width name slice,
// empty when its first or second character is absent or blank, else at
// most 16 characters of it, folded; the name of form index of the CV0909
// comma list (0, or 19 when the list ends before it); the present
// characters (at most width) of the partial totalisers at position; and
// the cliche's first line (rest false) or, from after the first line feed
// within the columns (at most 48), twice the columns with line feeds as
// blanks. Destinations of 5, 17, 17, width + 1 and 97 bytes.
void taxa_da_lista(char* out5, const char* list, int k);
void nome_da_fatia(char* destination, const char* text, int position, int width);
int nome_da_lista(char* destination, const char* list, int index);
void fatia_totalizadores(char* out, const char* text, int position, int width = 14);
void linha_do_cliche(char* out, const char* text, int columns, bool rest);

// The readers the others call (0 or a result).
int le_relogio();
int le_fabricacao();
// The 11-byte tax-rate record of an entry.
int le_tributacao(int index, uint8_t* record);
int le_estado_do_ecf(uint8_t* state);
// The name of a payment form (index from 0) into 17 bytes.
int le_forma_de_pagamento(int index, char* name);
int versao();

// The Z that ECFIF_rz_sem_esperar leaves pending (item 53 counts it).
bool& z_adiado();
// Drops the partial-totaliser cache (tests and the information reader).
void libera_cache_totalizadores();

// Shows warning 3 with the text, then waits 5 s.
void aguarda_com_aviso(const char* text);
// The readers' endless wait ends at once on these: no destination, no
// cache block, a function the library lacks.
inline bool fim_da_espera(int r) { return r == 2 || r == 42 || r >= 20900; }

}  // namespace fpbd
