// The fixed-width field writer of the fiscal records, the BCD clock
// arithmetic of the clock-adjusted Z and the plain text copies.
#include <cstdio>
#include <cstring>

#include "vorn/drv/common.hpp"
#include "vorn/drv/texts.hpp"

namespace vorn::drv {

int busca_tipo_codigo_barras(TipoCodigoBarras* out, const TipoCodigoBarras* table, int rows,
                             int type) {
  if (!out || !table) return 0;
  for (int k = 0; k < rows; ++k) {
    // The first row of the type wins; when none matches, out keeps what it held.
    if (table[k].tipo != type) continue;
    std::memcpy(out, &table[k], sizeof *out);
    return 1;
  }
  return 0;
}

void escolhe_valor_na_faixa(int* out, int default_value, int minimum, int maximum,
                            const int* setting) {
  // A setting outside the range is replaced by the default, not moved to the nearest limit, and
  // the default itself is not tested against the range.
  if (!out) return;
  *out = setting && *setting >= minimum && *setting <= maximum ? *setting : default_value;
}

int formata_dados_consumidor(char* document, char* name, char* address, const char* document_text,
                             const char* name_text, const char* address_text) {
  if (!document || !name || !address) return 2;
  const auto field = [](char* out, const char* text, int width) {
    out[0] = '\0';
    // Short texts are padded with blanks and long ones cut, so the buffers need 21, 31 and 80
    // bytes. A null text leaves the field empty, while an empty one gives a full width of blanks.
    if (text) std::snprintf(out, static_cast<std::size_t>(width) + 1, "%-*.*s", width, width, text);
  };
  field(document, document_text, 20);
  field(name, name_text, 30);
  field(address, address_text, 79);
  return 0;
}

// Flag 1 fills with '0' instead of blanks, flag 2 aligns to the right and flag 4 fills up to the
// full width. The cursor is left on the closing NUL, so the next field overwrites it and a record
// grows field by field; the buffer must hold all widths plus one byte.
void poe_campo_formatado(char** cursor, const char* text, int flags, int width, int group) {
  if (!cursor || !*cursor) return;
  char* out = *cursor;
  const char fill = (flags & 1) ? '0' : ' ';
  int count = 0;
  if (width < 0) width = 0;
  if (text) {
    const int length = static_cast<int>(std::strlen(text));
    if (flags & 2) {
      if (length < width) {
        for (; count < width - length; ++count) *out++ = fill;
      } else {
        // A right-aligned text that is too long loses its beginning: "12345" in width 3 leaves
        // "345".
        text += length - width;
      }
    }
    while (count < width && *text) {
      *out++ = *text++;
      ++count;
    }
    // Without flag 4 the filling stops at the next multiple of group. Five characters with width
    // 20 and group 8 end at 8, while eight characters get no fill at all. A group of 0 or less
    // fills the whole width.
    while (count < width && ((flags & 4) || group <= 0 || count % group != 0)) {
      *out++ = fill;
      ++count;
    }
  } else if (flags & 4) {
    // A null text takes up its width only under flag 4; otherwise the cursor does not move.
    for (; count < width; ++count) *out++ = fill;
  }
  *out = '\0';
  *cursor = out;
}

namespace {

int from_bcd(uint8_t b) { return (b >> 4) * 10 + (b & 0x0f); }
uint8_t to_bcd(int v) { return binario_para_bcd(v); }

}  // namespace

// Holds for 0-99: 59 gives 9 + 16 * 5 = 0x59.
uint8_t binario_para_bcd(int n) { return static_cast<uint8_t>(n % 10 + 16 * (n / 10)); }

uint8_t incrementa_bcd(uint8_t b) { return binario_para_bcd((from_bcd(b) + 1) % 100); }

// Adding 99 instead of taking 1 away keeps the remainder from going negative, so 0x00 wraps to
// 0x99.
uint8_t decrementa_bcd(uint8_t b) { return binario_para_bcd((from_bcd(b) + 99) % 100); }

int dias_do_mes_bcd(int month, int year) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 31;
  // The year is the two-digit one of the clock, for which division by 4 is enough in 2000-2099, as
  // 2000 was a leap year too.
  return kDays[month - 1] + (month == 2 && year % 4 == 0 ? 1 : 0);
}

// Fields: day, month, year, hour, minute, second. Callers keep n within an
// hour, so one carry at most reaches the hour.
void soma_segundos_bcd(uint8_t* clock, int n) {
  if (!clock || n <= 0) return;
  int s = from_bcd(clock[5]) + n;
  // 58 s plus 5 is 63: the seconds become 3 and one minute is carried.
  clock[5] = to_bcd(s % 60);
  const int c = s / 60;
  if (c == 0) return;
  const int m = from_bcd(clock[4]) + c;
  clock[4] = to_bcd(m % 60);
  if (m / 60 == 0) return;
  const int hour = from_bcd(clock[3]);
  // The date is touched only when the hour passes 23; any other hour ends the work here.
  if (hour != 23) {
    clock[3] = to_bcd(hour + 1);
    return;
  }
  clock[3] = 0;
  int day = from_bcd(clock[0]);
  int month = from_bcd(clock[1]);
  int year = from_bcd(clock[2]);
  // 28/02 of year 24 goes to 29/02, and 31/12/99 goes to 01/01/00.
  if (day < dias_do_mes_bcd(month, year)) {
    ++day;
  } else {
    day = 1;
    if (month >= 12) {
      month = 1;
      year = (year + 1) % 100;
    } else {
      ++month;
    }
  }
  clock[0] = to_bcd(day);
  clock[1] = to_bcd(month);
  clock[2] = to_bcd(year);
}

void subtrai_segundos_bcd(uint8_t* clock, int n) {
  if (!clock || n <= 0) return;
  int s = from_bcd(clock[5]) - n;
  int borrows = 0;
  // One borrow for each minute needed: 10 s less 75 is -65, which becomes 55 after two borrows.
  while (s < 0) {
    s += 60;
    ++borrows;
  }
  clock[5] = to_bcd(s);
  if (borrows == 0) return;
  int m = from_bcd(clock[4]) - borrows;
  borrows = 0;
  while (m < 0) {
    m += 60;
    ++borrows;
  }
  clock[4] = to_bcd(m);
  if (borrows == 0) return;
  const int hour = from_bcd(clock[3]);
  if (hour != 0) {
    clock[3] = to_bcd(hour - 1);
    return;
  }
  clock[3] = to_bcd(23);
  int day = from_bcd(clock[0]);
  int month = from_bcd(clock[1]);
  int year = from_bcd(clock[2]);
  if (day > 1) {
    --day;
  } else {
    if (month <= 1) {
      month = 12;
      year = (year + 99) % 100;
    } else {
      --month;
    }
    // The month and year are already stepped back here, so the day is the last one of the previous
    // month: 01/03/24 goes to 29/02/24.
    day = dias_do_mes_bcd(month, year);
  }
  clock[0] = to_bcd(day);
  clock[1] = to_bcd(month);
  clock[2] = to_bcd(year);
}

void copia_n_termina(char* destination, const char* source, int n) {
  if (!destination) return;
  if (!source || n < 1) {
    destination[0] = '\0';
    return;
  }
  // A NUL inside the source does not stop the copy.
  std::memcpy(destination, source, static_cast<std::size_t>(n));
  destination[n] = '\0';
}

char* completa_com_brancos(char* text, int width) {
  if (!text || width < 0) return text;
  // The bounded length lets a text that fills the width without a NUL be passed.
  const std::size_t have = ::strnlen(text, static_cast<std::size_t>(width));
  std::memset(text + have, ' ', static_cast<std::size_t>(width) - have);
  text[width] = '\0';
  return text + width;
}

char* troca_brancos(char* text, int n, char c) {
  if (!text) return text;
  int i = 0;
  for (; i < n && text[i] != '\0'; ++i) {
    if (text[i] == ' ') text[i] = c;
  }
  return text + i;
}

int converte_por_tab_brascii(const char* table, int c) {
  const int u = c & 0xFF;
  // Only the low byte picks the entry, so a negative char works: -23 is 233 and reads entry 105. A
  // character that is not folded returns as it came, sign included.
  if (u < 128 || !table) return c;
  const char folded = table[u - 128];
  // A NUL entry would end the text it is written into.
  return folded ? static_cast<unsigned char>(folded) : c;
}

char* remove_acentos(char* text, const char* table) {
  if (!text) return text;
  for (char* p = text; *p; ++p) {
    *p = static_cast<char>(converte_por_tab_brascii(table, static_cast<unsigned char>(*p)));
  }
  return text;
}

char* corta_brancos_finais(char* text) {
  if (!text) return text;
  std::size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
  return text;
}

int copia_linha_sem_controles(char* destination, const char* text, int n, int mode) {
  if (!destination) return 0;
  int k = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
  while (*p == ' ') ++p;
  constexpr unsigned char kEsc = 0x1B;
  for (; *p && k < n; ++p) {
    if (*p == '\n') {
      if (mode == 0) break;
      // The blank put in place of a line feed counts towards n.
      destination[k++] = ' ';
    } else if (*p == kEsc) {
      // The printer's own sequences: ESC with its mode character.
      const unsigned char next = p[1];
      // The loop's own step passes the ESC and this one its mode character. After any other
      // character only the ESC is dropped, and a NUL there still ends the loop.
      if (next == 0x0E || next == 'E' || next == 'F' || next == 'M') ++p;
    } else if (*p >= 0x20 && *p != 0x7F) {
      // Bytes from 0x80 up are kept, so accented letters pass.
      destination[k++] = static_cast<char>(*p);
    }
  }
  destination[k] = '\0';
  return k;
}

std::size_t fim_linha_descricao(std::size_t length, int columns, std::size_t origin) {
  // Past this test length is above origin, so the unsigned subtraction below cannot wrap.
  if (length <= 29 || columns <= 0 || origin > 29) return length < 29 ? 29 : length;
  const auto cols = static_cast<std::size_t>(columns);
  // Rounds up to whole lines: length 50 with 48 columns ends at 29 + 48 = 77 for origin 29, and at
  // 96 for origin 0.
  return origin + (length - origin + cols - 1) / cols * cols;
}

int verifica_so_letras(const char* text) {
  if (!text || !*text) return 1;
  for (; *text; ++text) {
    const char c = *text;
    // Digits, blanks and accented letters all answer 1.
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return 1;
  }
  return 0;
}

}  // namespace vorn::drv
