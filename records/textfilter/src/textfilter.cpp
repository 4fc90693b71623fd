// The text record filter: fields (a text at a column), conditions on the
// characters of a line and filters of two conditions and four replacements.
// Columns past a line's end read from the reference line, so a short record
// is tested and completed as if it went on with the reference's characters.
#include "vorn/textfilter.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vorn/plat/mem.hpp"

namespace mem = vorn::plat::mem;

namespace {

// With at most 8 digits the largest column is 99999999, which fits an int32_t, so the parser can
// multiply and add without an overflow check.
constexpr int kMaxColumnDigits = 8;
constexpr int kReplacements = 4;

inline bool is_line_end(char c) { return c == '\0' || c == '\n' || c == '\r'; }
inline bool is_blank(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }
inline unsigned char upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

// Characters of the line before its end, counting no further than limit:
// enough to know whether each column of a field lies inside it.
std::size_t span(const char* line, std::size_t limit) {
  // A null line counts as empty, which lets callers pass a null reference without a test of their
  // own.
  if (!line) return 0;
  std::size_t n = 0;
  while (n < limit && !is_line_end(line[n])) ++n;
  // A result equal to limit means "at least limit characters": the line may go on. Callers pass
  // the last column they care about, so long lines are not scanned to their end.
  return n;
}

// Both parts are tested because a record filled in by a caller may hold a length without a text.
bool occupied(const TEXTFILTERCPO* f) { return f && f->tamanho > 0 && f->texto; }

// Needs a non-null f. Nulling texto after the release keeps a second destroy from releasing the
// same address again.
void clear(TEXTFILTERCPO* f) {
  mem::release(f->texto);
  f->texto = nullptr;
  f->posicao = 0;
  f->tamanho = 0;
}

const char* skip_blanks(const char* s) {
  while (is_blank(static_cast<unsigned char>(*s))) ++s;
  return s;
}

}  // namespace

extern "C" {

// Overwrites the record without freeing anything, so it is for raw memory or a record already
// destroyed; on an occupied field the text would be lost.
void VR_STDCALL TEXTFILTERCPO_cria(TEXTFILTERCPO* f) {
  if (!f) return;
  f->posicao = 0;
  f->tamanho = 0;
  f->texto = nullptr;
}

void VR_STDCALL TEXTFILTERCPO_libera_memoria(TEXTFILTERCPO* f) {
  if (f) clear(f);
}

void VR_STDCALL TEXTFILTERCPO_destroi(TEXTFILTERCPO* f) {
  if (f) clear(f);
}

int VR_STDCALL TEXTFILTERCPO_ocupado(const TEXTFILTERCPO* f) { return occupied(f) ? 1 : 0; }

// The old text goes first, so a failed store leaves the field empty instead of keeping its former
// value. For the same reason texto must not point into the field's own text.
int VR_STDCALL TEXTFILTERCPO_armazena(TEXTFILTERCPO* f, int32_t posicao, const char* texto,
                                      int32_t tamanho) {
  if (!f) return 0;
  clear(f);
  // A negative column would address bytes before the caller's line.
  if (!texto || posicao < 0) return 0;
  // The parser hands a pointer into a longer definition, so the copy is
  // bounded by the length and never reads past a NUL.
  const std::size_t n =
      tamanho > 0 ? strnlen(texto, static_cast<std::size_t>(tamanho)) : std::strlen(texto);
  // The upper bound protects the cast to tamanho below.
  if (n == 0 || n > INT32_MAX) return 0;
  char* copy = static_cast<char*>(mem::alloc(n + 1));
  if (!copy) return 0;
  std::memcpy(copy, texto, n);
  copy[n] = '\0';
  f->texto = copy;
  f->tamanho = static_cast<int32_t>(n);
  f->posicao = posicao;
  return 1;
}

// Picks the source anew for each column: the line while it lasts, then the reference. Field "Bcd"
// at 1 against line "AB" and reference "abcd" takes B from the line and c, d from the reference,
// so it is equal. A difference found before both lines run out still decides the order.
int VR_STDCALL TEXTFILTERCPO_compara(const TEXTFILTERCPO* f, const char* linha,
                                     const char* referencia, int32_t flags) {
  if (!occupied(f) || !linha || f->posicao < 0) return TEXTFILTER_CMP_INCOMPARAVEL;
  const bool fold = (flags & 1) != 0;
  const std::size_t pos = static_cast<std::size_t>(f->posicao);
  const std::size_t n = static_cast<std::size_t>(f->tamanho);
  const std::size_t len = span(linha, pos + n);
  const std::size_t ref_len = span(referencia, pos + n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t col = pos + k;
    unsigned char a;
    if (col < len) {
      a = static_cast<unsigned char>(linha[col]);
    } else if (col < ref_len) {
      a = static_cast<unsigned char>(referencia[col]);
    } else {
      return TEXTFILTER_CMP_INCOMPARAVEL;  // both lines ended before this column
    }
    unsigned char b = static_cast<unsigned char>(f->texto[k]);
    if (fold) {
      a = upper(a);
      b = upper(b);
    }
    if (a != b) {
      // The signed view puts bytes from 0x80 up below ASCII: 0xE9 is -23 and 'e' is 101, so 'e'
      // counts as greater.
      return static_cast<signed char>(a) > static_cast<signed char>(b) ? TEXTFILTER_CMP_MAIOR
                                                                       : TEXTFILTER_CMP_MENOR;
    }
  }
  return TEXTFILTER_CMP_IGUAL;
}

// Works in two steps, completing the line up to the field's column and then writing the text.
// Nothing is rolled back: on TEXTFILTER_MOD_PAROU the characters already written stay in the line.
int VR_STDCALL TEXTFILTERCPO_modifica(const TEXTFILTERCPO* f, char* linha, int32_t capacidade,
                                      const char* referencia) {
  if (!occupied(f) || !linha || f->posicao < 0) return TEXTFILTER_MOD_VAZIO;
  const std::size_t cap = capacidade > 0 ? static_cast<std::size_t>(capacidade) : 0;
  const std::size_t pos = static_cast<std::size_t>(f->posicao);
  const std::size_t n = static_cast<std::size_t>(f->tamanho);
  // Measured to the field's last column, since the write loop must know whether the line ends
  // inside the field. The reference matters just up to pos, as the field supplies the rest.
  std::size_t len = span(linha, pos + n);
  const std::size_t ref_len = span(referencia, pos);
  // Complete a short line from the reference up to the field's column; each
  // new character is followed by a NUL, so the buffer always holds a line.
  while (len < pos) {
    // With len below cap, the NUL at len + 1 lands at index cap at the latest, the last byte of
    // the buffer. A null reference has ref_len 0 and is stopped here before it is read.
    if (len >= cap || len >= ref_len) return TEXTFILTER_MOD_PAROU;
    linha[len] = referencia[len];
    linha[len + 1] = '\0';
    ++len;
  }
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t col = pos + k;
    if (col >= cap) return TEXTFILTER_MOD_PAROU;
    linha[col] = f->texto[k];
    // The write has replaced the line's end, so a new one is needed. "XY" at 2 in "ABC\r\n" gives
    // "ABXY": Y takes the CR's place and the NUL the LF's. A line reaching past the field keeps
    // its tail, because this branch is not entered.
    if (col >= len) {
      linha[col + 1] = '\0';
      len = col + 1;
    }
  }
  return TEXTFILTER_MOD_COMPLETO;
}

// Reads "5'XY'" as column 5, stored as posicao 4 with 2 characters, and returns texto + 5. With
// grava 0 it just checks the form, and f may be null.
const char* VR_STDCALL TEXTFILTERCPO_pega_definicao(TEXTFILTERCPO* f, const char* texto,
                                                    int32_t grava) {
  if (!texto) return nullptr;
  const char* s = skip_blanks(texto);
  int32_t column = 0;
  int digits = 0;
  while (*s >= '0' && *s <= '9') {
    // Leading zeros count too, so "000000002" is refused although its value is small.
    if (++digits > kMaxColumnDigits) return nullptr;
    column = column * 10 + (*s - '0');
    ++s;
  }
  if (digits == 0 || column < 1) return nullptr;
  // Whatever follows the digits becomes the delimiter, even a letter or a blank. There is no
  // escape, so a text cannot contain its own delimiter.
  const char delimiter = *s;
  if (is_line_end(delimiter)) return nullptr;
  const char* start = ++s;
  while (*s != delimiter) {
    if (is_line_end(*s)) return nullptr;
    ++s;
  }
  // Two delimiters side by side would be an empty text, which no condition
  // or replacement can use: the element does not fit.
  const std::ptrdiff_t n = s - start;
  if (n == 0 || n > INT32_MAX) return nullptr;
  if (grava) {
    if (!f) return nullptr;
    // Columns are 1-based in definitions and 0-based in the record. A failed allocation gives the
    // same null as a malformed element.
    if (!TEXTFILTERCPO_armazena(f, column - 1, start, static_cast<int32_t>(n))) return nullptr;
  }
  return s + 1;
}

void VR_STDCALL TEXTFILTERCOND_cria(TEXTFILTERCOND* c) {
  if (!c) return;
  c->tipo = TEXTFILTER_NUNCA;
  TEXTFILTERCPO_cria(&c->campo);
}

void VR_STDCALL TEXTFILTERCOND_destroi(TEXTFILTERCOND* c) {
  if (!c) return;
  c->tipo = TEXTFILTER_NUNCA;
  clear(&c->campo);
}

// The type is kept as given, unchecked, and is set even when the field cannot be stored; comparing
// operators then fail on the empty field.
int VR_STDCALL TEXTFILTERCOND_armazena(TEXTFILTERCOND* c, uint32_t tipo, int32_t posicao,
                                       const char* texto, int32_t tamanho) {
  if (!c) return 0;
  c->tipo = tipo;
  return TEXTFILTERCPO_armazena(&c->campo, posicao, texto, tamanho);
}

int VR_STDCALL TEXTFILTERCOND_verdadeira(const TEXTFILTERCOND* c, const char* linha,
                                         const char* referencia) {
  if (!c || !linha) return 0;
  const uint32_t op = c->tipo & 0xFFu;
  // Answered before the field is looked at, so an empty field does no harm here; the default
  // second condition relies on that.
  if (op == TEXTFILTER_SEMPRE) return 1;
  if (op < TEXTFILTER_IGUAL || op > TEXTFILTER_MENOR_IGUAL) return 0;
  const int r =
      TEXTFILTERCPO_compara(&c->campo, linha, referencia, (c->tipo & TEXTFILTER_SEM_CAIXA) ? 1 : 0);
  // TEXTFILTER_CMP_INCOMPARAVEL satisfies none of the cases, so even "different" is false when the
  // columns do not exist.
  switch (op) {
    case TEXTFILTER_IGUAL:
      return r == TEXTFILTER_CMP_IGUAL;
    case TEXTFILTER_DIFERENTE:
      return r == TEXTFILTER_CMP_MAIOR || r == TEXTFILTER_CMP_MENOR;
    case TEXTFILTER_MAIOR:
      return r == TEXTFILTER_CMP_MAIOR;
    case TEXTFILTER_MAIOR_IGUAL:
      return r == TEXTFILTER_CMP_MAIOR || r == TEXTFILTER_CMP_IGUAL;
    case TEXTFILTER_MENOR:
      return r == TEXTFILTER_CMP_MENOR;
    case TEXTFILTER_MENOR_IGUAL:
      return r == TEXTFILTER_CMP_MENOR || r == TEXTFILTER_CMP_IGUAL;
    default:
      return 0;
  }
}

// Blanks may stand before the letter and before the column, but not between letter and operator.
// The '.' operator needs a well-formed field as well, though it is not compared.
const char* VR_STDCALL TEXTFILTERCOND_pega_definicao(TEXTFILTERCOND* c, const char* texto) {
  if (!c || !texto) return nullptr;
  const char* s = skip_blanks(texto);
  uint32_t tipo;
  if (*s == 'C') {
    tipo = TEXTFILTER_SEM_CAIXA;
  } else if (*s == 'c') {
    tipo = 0;
  } else {
    return nullptr;
  }
  ++s;
  switch (*s) {
    case '.':
      tipo |= TEXTFILTER_SEMPRE;
      break;
    case '=':
      tipo |= TEXTFILTER_IGUAL;
      break;
    case '!':
      tipo |= TEXTFILTER_DIFERENTE;
      break;
    case '>':
      tipo |= TEXTFILTER_MAIOR;
      break;
    case ']':
      tipo |= TEXTFILTER_MAIOR_IGUAL;
      break;
    case '<':
      tipo |= TEXTFILTER_MENOR;
      break;
    case '[':
      tipo |= TEXTFILTER_MENOR_IGUAL;
      break;
    default:
      return nullptr;
  }
  const char* end = TEXTFILTERCPO_pega_definicao(&c->campo, s + 1, 1);
  if (!end) return nullptr;
  // Set last, so a refused element leaves the former type in place.
  c->tipo = tipo;
  return end;
}

// The second condition always holds, so a filter with a single condition depends on the first
// alone. Like the other _cria calls it frees nothing.
void VR_STDCALL TEXTFILTER4_cria_simples(TEXTFILTER4* f) {
  if (!f) return;
  TEXTFILTERCOND_cria(&f->condicao[0]);
  TEXTFILTERCOND_cria(&f->condicao[1]);
  f->condicao[1].tipo = TEXTFILTER_SEMPRE;
  for (TEXTFILTERCPO& a : f->alteracao) TEXTFILTERCPO_cria(&a);
}

int VR_STDCALL TEXTFILTER4_cria_com_condicao(TEXTFILTER4* f, uint32_t tipo, int32_t posicao,
                                             const char* texto, int32_t tamanho) {
  if (!f) return 0;
  TEXTFILTER4_cria_simples(f);
  return TEXTFILTERCOND_armazena(&f->condicao[0], tipo, posicao, texto, tamanho);
}

int VR_STDCALL TEXTFILTER4_guarda_alteracao(TEXTFILTER4* f, int32_t posicao, const char* texto,
                                            int32_t tamanho) {
  if (!f) return 2;
  for (TEXTFILTERCPO& a : f->alteracao) {
    if (occupied(&a)) continue;
    // Ends at the first empty slot whatever the outcome; a failed store leaves that slot free for
    // the next call.
    return TEXTFILTERCPO_armazena(&a, posicao, texto, tamanho) ? 0 : 2;
  }
  return 1;
}

void VR_STDCALL TEXTFILTER4_destroi(TEXTFILTER4* f) {
  if (!f) return;
  TEXTFILTERCOND_destroi(&f->condicao[0]);
  TEXTFILTERCOND_destroi(&f->condicao[1]);
  for (TEXTFILTERCPO& a : f->alteracao) clear(&a);
}

// Starts by reinitialising without freeing, so a filter that holds texts must be destroyed before
// it is parsed into again.
int VR_STDCALL TEXTFILTER4_pegou_definicao(TEXTFILTER4* f, const char* definicao) {
  if (!f) return 0;
  TEXTFILTER4_cria_simples(f);
  if (!definicao) return 0;
  const char* s = TEXTFILTERCOND_pega_definicao(&f->condicao[0], definicao);
  if (!s) return 0;
  // When no second condition is found, s stays put and the same characters are tried as a
  // replacement. In "c=1'A' 5'XY'" the '5' is refused here and read by the loop below.
  if (const char* next = TEXTFILTERCOND_pega_definicao(&f->condicao[1], s)) s = next;
  int replacements = 0;
  while (replacements < kReplacements) {
    const char* next = TEXTFILTERCPO_pega_definicao(&f->alteracao[replacements], s, 1);
    // The first element that does not fit ends the list, and the text from there on is ignored.
    if (!next) break;
    s = next;
    ++replacements;
  }
  if (replacements == 0) {
    TEXTFILTER4_destroi(f);
    // Needed after the destroy, which leaves both conditions at TEXTFILTER_NUNCA; a new filter has
    // TEXTFILTER_SEMPRE in the second.
    TEXTFILTER4_cria_simples(f);
    return 0;
  }
  return 1;
}

// Both conditions are decided before the first write, so linha and linha_teste may be the same
// buffer.
int VR_STDCALL TEXTFILTER4_processa(const TEXTFILTER4* f, char* linha, const char* linha_teste,
                                    int32_t capacidade, const char* referencia) {
  if (!f) return 0;
  if (!TEXTFILTERCOND_verdadeira(&f->condicao[0], linha_teste, referencia) ||
      !TEXTFILTERCOND_verdadeira(&f->condicao[1], linha_teste, referencia)) {
    return 0;
  }
  int result = 0;
  for (const TEXTFILTERCPO& a : f->alteracao) {
    // Each replacement works on what the earlier ones left, so the last one wins on shared
    // columns. An earlier TEXTFILTER_MOD_PAROU is overwritten by a later result.
    if (occupied(&a)) result = TEXTFILTERCPO_modifica(&a, linha, capacidade, referencia);
  }
  return result;
}

}  // extern "C"
