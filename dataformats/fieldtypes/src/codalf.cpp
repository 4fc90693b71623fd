// Packed alphanumeric codes: 6 bits a character of a 50-symbol alphabet,
// most significant bit first.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "cells.hpp"
#include "vorn/fieldtypes.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/mem.hpp"

namespace {

namespace ft = vorn::fieldtypes;
using vorn::plat::guarded;
using vorn::plat::guarded_void;

// Code k (1-50) is kAlphabet[k - 1]; code 0 and 51-63 end the text.
constexpr char kAlphabet[] = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-._/+,:#@*$%!";
// Must equal the alphabet's length; the assertion below adds one for the NUL of the literal.
constexpr int kCodes = 50;
static_assert(sizeof kAlphabet == kCodes + 1);
constexpr char kEndMarker = '~';

// The inverse of kAlphabet, built at compile time. Characters outside the alphabet keep code 0.
// Lower-case letters share the code of their capitals, so a and A are both 12 and read back as A.
struct CodeTable {
  uint8_t code[256] = {};
  constexpr CodeTable() {
    for (int k = 0; k < kCodes; ++k) {
      const auto c = static_cast<unsigned char>(kAlphabet[k]);
      code[c] = static_cast<uint8_t>(k + 1);
      if (c >= 'A' && c <= 'Z') code[c - 'A' + 'a'] = static_cast<uint8_t>(k + 1);  // ASCII folding
    }
  }
};
constexpr CodeTable kTable;

// The cast matters where char is signed: a character above 127 would otherwise index before the
// table.
int code_of(char c) { return kTable.code[static_cast<unsigned char>(c)]; }
bool in_alphabet(int code) { return code >= 1 && code <= kCodes; }
char char_of(int code) { return in_alphabet(code) ? kAlphabet[code - 1] : kEndMarker; }
// The blank is code 1, so the digits 0 to 9 are codes 2 to 11.
bool is_digit_code(int code) { return code >= 2 && code <= 11; }

// Bit flags that can be combined. kFlagDigitsOnly does nothing alone: it limits the zero filling
// that kFlagZeroFill asks for. kFlagNotZeros matters only to not_empty.
constexpr int kFlagNotZeros = 1, kFlagZeroFill = 2, kFlagCutLeft = 4, kFlagDigitsOnly = 8;

// Rounds up to whole bytes: 5 characters are 30 bits and take 4 bytes, 12 are 72 bits and take 9.
// n must not be negative.
std::size_t packed_bytes(int32_t n) { return (std::size_t(n) * 6 + 7) / 8; }

// Joins two bytes and shifts the wanted 6 bits down. Character 1 starts at bit 6, so it takes 2
// bits of byte 0 and 4 of byte 1, with a shift of 4. At bit offsets 0 and 2 the code lies within
// one byte and the next is not read; for the last character of a 4-character field that byte would
// lie past the end.
int code_at(const unsigned char* p, int32_t i) {
  const std::size_t bit = std::size_t(i) * 6;
  const unsigned pair = unsigned(p[bit / 8]) << 8 | (bit % 8 > 2 ? p[bit / 8 + 1] : 0u);
  return int(pair >> (10 - bit % 8)) & 0x3F;
}

// The decoded text: the characters up to the first code outside the
// alphabet, with its digits and other characters counted.
struct Decoded {
  int32_t length = 0, digits = 0;
};

// out may be null when only the counts are wanted. No NUL is added, so the length marks the end.
Decoded decode(const unsigned char* p, int32_t n, char* out) {
  Decoded d;
  for (int32_t i = 0; i < n; ++i) {
    const int code = code_at(p, i);
    if (!in_alphabet(code)) break;
    if (out) out[d.length] = char_of(code);
    ++d.length;
    if (is_digit_code(code)) ++d.digits;
  }
  return d;
}

// With kFlagDigitsOnly the text must have at least one digit and nothing else, so neither an empty
// text nor A1 gets zeros in front.
bool zero_fill_allowed(int flags, int32_t digits, int32_t others) {
  return !(flags & kFlagDigitsOnly) || (digits > 0 && others == 0);
}

// Packs text into n codes in two passes: the first measures what counts, the second writes it. The
// result is 0 when the second pass skips a character outside the alphabet, so A?B stores AB and
// returns 0. Text cut to fit still returns 1, as does a call with no field or no width.
int store(unsigned char* field, const char* text, int32_t n, int flags) {
  if (!field || n <= 0) return 1;
  if (!text) text = "";
  // What counts: alphabet characters up to the last one that is not a blank.
  int32_t counted = 0, digits = 0, length = 0;
  for (const char* p = text; *p; ++p) {
    const int code = code_of(*p);
    if (!code) continue;
    ++counted;
    if (is_digit_code(code)) ++digits;
    // Only a non-blank moves the length forward, so trailing blanks fall away while leading and
    // inner ones stay: A, blank, B, blank has length 3.
    if (code != 1) length = counted;
  }
  // Inner blanks count among the others, so 1 2 is not a text of digits only.
  const int32_t others = length - digits;
  // Characters to drop from the front: ABCDE in a field of 3 keeps CDE with kFlagCutLeft and ABC
  // without it.
  int32_t cut = (flags & kFlagCutLeft) && length > n ? length - n : 0;
  // Zeros to put in front: 42 in a field of 5 gets 3 and is stored as 00042. Filling needs a text
  // shorter than n and cutting a longer one, so the two never meet.
  const int32_t fill =
      (flags & kFlagZeroFill) && length < n && zero_fill_allowed(flags, digits, others) ? n - length
                                                                                        : 0;
  const std::size_t bytes = packed_bytes(n);
  // The clearing is needed twice over: put only ORs bits in, and the slots left at code 0 mark the
  // end of the text.
  std::memset(field, 0, bytes);
  int result = 1;
  int32_t taken = 0;
  const char* p = text;
  // The reverse of code_at. Code 12 at position 1 is shifted by 4 to 0x00C0, so byte 0 gains
  // nothing and byte 1 gains 0xC0. The second byte is touched only when the code reaches into it.
  auto put = [&](int32_t i, int code) {
    const std::size_t bit = std::size_t(i) * 6;
    const unsigned shifted = unsigned(code) << (10 - bit % 8);
    field[bit / 8] |= static_cast<unsigned char>(shifted >> 8);
    if (bit % 8 > 2) field[bit / 8 + 1] |= static_cast<unsigned char>(shifted);
  };
  for (int32_t i = 0; i < n; ++i) {
    int code = 0;
    if (i < fill) {
      code = 2;  // '0'
    } else {
      // Each slot consumes characters until one is stored. Stopping at length leaves trailing
      // blanks and any junk after them unread, so these do not change the result.
      while (*p && taken < length) {
        const int c = code_of(*p++);
        if (!c) {
          result = 0;
          continue;
        }
        // Characters that are cut count as taken too, because length includes them.
        ++taken;
        if (cut > 0) {
          --cut;
          continue;
        }
        code = c;
        break;
      }
    }
    if (code) put(i, code);
  }
  return result;
}

// Turns a packed field into text. The width is a minimum: longer text is shortened only with
// kFlagCutLeft. buf therefore needs the larger of n and width, plus one byte for the NUL.
void extract(char* buf, const unsigned char* field, int32_t n, int flags, int32_t width) {
  if (!buf) return;
  // The first decoding only counts, since the cut and the zeros must be known before the first
  // character is written.
  const Decoded d = field && n > 0 ? decode(field, n, nullptr) : Decoded{};
  const int32_t others = d.length - d.digits;
  const int32_t cut =
      (flags & kFlagCutLeft) && width > 0 && d.length > width ? d.length - width : 0;
  char* out = buf;
  // For a width of 5, the text 42 becomes 00042 here; without zero filling it gets three blanks
  // behind it further down.
  if ((flags & kFlagZeroFill) && d.length < width && zero_fill_allowed(flags, d.digits, others)) {
    out = std::fill_n(out, width - d.length, '0');
  }
  for (int32_t i = cut; i < d.length; ++i) *out++ = char_of(code_at(field, i));
  if (width > 0 && out - buf < width) out = std::fill_n(out, width - (out - buf), ' ');
  *out = '\0';
  // Without a width, kFlagZeroFill works the other way and strips the leading zeros: 00042 gives
  // 42, and 000 gives the empty text. The + 1 moves the NUL along, and memmove is needed because
  // the ranges overlap.
  if (width <= 0 && (flags & kFlagZeroFill) && !(flags & kFlagDigitsOnly)) {
    const std::size_t zeros = std::strspn(buf, "0");
    std::memmove(buf, buf + zeros, std::size_t(out - buf) - zeros + 1);
  }
}

// Without kFlagNotZeros the first code decides. With it, leading zeros are passed over, so 000
// counts as empty and 007 does not. A blank counts as content.
int not_empty(const unsigned char* field, int32_t n, int flags) {
  if (!field) return 0;
  for (int32_t i = 0; i < n; ++i) {
    const int code = code_at(field, i);
    if (!in_alphabet(code)) return 0;
    if (!(flags & kFlagNotZeros) || code != 2) return 1;
  }
  return 0;
}

// The first difference decides, and a text that ends earlier is the smaller, so AB comes before
// ABC. Codes after the end are not looked at. A null field compares as equal.
int compare(const unsigned char* a, const unsigned char* b, int32_t n) {
  if (!a || !b) return 0;
  for (int32_t i = 0; i < n; ++i) {
    const int ca = code_at(a, i), cb = code_at(b, i);
    const bool end_a = !in_alphabet(ca), end_b = !in_alphabet(cb);
    if (end_a || end_b) return end_a == end_b ? 0 : (end_a ? -1 : 1);
    // Characters are compared instead of codes because the two orders differ: the hyphen has a
    // higher code than Z but a lower character value.
    const auto xa = static_cast<unsigned char>(char_of(ca)),
               xb = static_cast<unsigned char>(char_of(cb));
    if (xa != xb) return xa < xb ? -1 : 1;
  }
  return 0;
}

// Found on first use and then kept in the shared cell, where 0 can mean not yet found because the
// alphabet has no NUL. Threads that get here together compute the same character, so relaxed order
// is enough.
char largest_char() {
  char c = ft::g_largest_code_char.load(std::memory_order_relaxed);
  if (!c) {
    c = *std::max_element(kAlphabet, kAlphabet + kCodes, [](char x, char y) {
      return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
    ft::g_largest_code_char.store(c, std::memory_order_relaxed);
  }
  return c;
}

// The test the CODALFNN functions make before they use dados. It also fails after an allocation
// that returned null, even though n is set.
bool usable(const CODALFNN* obj) { return obj && obj->n > 0 && obj->dados; }

}  // namespace

extern "C" {

FIELDTYPES_API int VR_STDCALL CODALFA_opc_salvou(unsigned char* campo, const char* texto, int32_t n,
                                                 int32_t flags) {
  return guarded(0, [&] { return store(campo, texto, n, flags); });
}

FIELDTYPES_API int VR_STDCALL CODALFA_opc_salva(unsigned char* campo, const char* texto, int32_t n,
                                                int32_t flags) {
  return CODALFA_opc_salvou(campo, texto, n, flags);
}

FIELDTYPES_API void VR_STDCALL CODALFA_opc_extrai(char* buf, const unsigned char* campo, int32_t n,
                                                  int32_t flags, int32_t largura) {
  guarded_void([&] { extract(buf, campo, n, flags, largura); });
}

// Without flags or width the text comes out as stored, with no cutting, filling or stripping.
FIELDTYPES_API void VR_STDCALL CODALFA_extrai(char* buf, const unsigned char* campo, int32_t n) {
  CODALFA_opc_extrai(buf, campo, n, 0, 0);
}

FIELDTYPES_API int VR_STDCALL CODALFA_nao_zero(const unsigned char* campo, int32_t n,
                                               int32_t flags) {
  return guarded(0, [&] { return not_empty(campo, n, flags); });
}

FIELDTYPES_API int VR_STDCALL CODALFA_compara(const unsigned char* esquerda,
                                              const unsigned char* direita, int32_t n) {
  return guarded(0, [&] { return compare(esquerda, direita, n); });
}

FIELDTYPES_API char VR_STDCALL CODALFA_menor_caracter(void) { return kAlphabet[0]; }
// store drops a blank at the end of a text, so this gives the next character of the alphabet, the
// 0, which stays there.
FIELDTYPES_API char VR_STDCALL CODALFA_menor_carac_para_trailler(void) { return kAlphabet[1]; }
FIELDTYPES_API char VR_STDCALL CODALFA_maior_caracter(void) { return largest_char(); }

// Fixed-width forms of the CODALFA functions, with w as the character count. _igual answers 1
// whenever the comparison gives 0, which includes a null field.
#define VORN_CODALF_EXPORTS(w)                                                                    \
  FIELDTYPES_API int VR_STDCALL CODALF##w##_opc_salvou(unsigned char* campo, const char* texto,   \
                                                       int32_t flags) {                           \
    return CODALFA_opc_salvou(campo, texto, w, flags);                                            \
  }                                                                                               \
  FIELDTYPES_API int VR_STDCALL CODALF##w##_opc_atob(unsigned char* campo, const char* texto,     \
                                                     int32_t flags) {                             \
    return CODALFA_opc_salvou(campo, texto, w, flags);                                            \
  }                                                                                               \
  FIELDTYPES_API char* VR_STDCALL CODALF##w##_opc_btoa(char* buf, const unsigned char* campo,     \
                                                       int32_t flags, int32_t largura) {          \
    CODALFA_opc_extrai(buf, campo, w, flags, largura);                                            \
    return buf;                                                                                   \
  }                                                                                               \
  FIELDTYPES_API char* VR_STDCALL CODALF##w##_btoa(char* buf, const unsigned char* campo) {       \
    CODALFA_opc_extrai(buf, campo, w, 0, 0);                                                      \
    return buf;                                                                                   \
  }                                                                                               \
  FIELDTYPES_API int VR_STDCALL CODALF##w##_compara(const unsigned char* esquerda,                \
                                                    const unsigned char* direita) {               \
    return CODALFA_compara(esquerda, direita, w);                                                 \
  }                                                                                               \
  FIELDTYPES_API int VR_STDCALL CODALF##w##_igual(const unsigned char* esquerda,                  \
                                                  const unsigned char* direita) {                 \
    return CODALFA_compara(esquerda, direita, w) == 0 ? 1 : 0;                                    \
  }                                                                                               \
  FIELDTYPES_API int VR_STDCALL CODALF##w##_nao_zero(const unsigned char* campo, int32_t flags) { \
    return CODALFA_nao_zero(campo, w, flags);                                                     \
  }

// The argument is both part of the name and the number itself. 05 is an octal literal equal to 5;
// a width written 08 would not compile.
VORN_CODALF_EXPORTS(05)
VORN_CODALF_EXPORTS(12)
VORN_CODALF_EXPORTS(14)
VORN_CODALF_EXPORTS(17)
VORN_CODALF_EXPORTS(20)
VORN_CODALF_EXPORTS(32)
VORN_CODALF_EXPORTS(36)
VORN_CODALF_EXPORTS(40)

FIELDTYPES_API unsigned char* VR_STDCALL CODALFNN_cria(CODALFNN* obj, int32_t n, int32_t flags) {
  return guarded(static_cast<unsigned char*>(nullptr), [&]() -> unsigned char* {
    if (!obj) return nullptr;
    obj->n = n;
    obj->flags = flags;
    // The old value of dados is overwritten without being released, so an object in use must go
    // through CODALFNN_destroi first. The object owns the new block, and this function writes
    // nothing into it.
    obj->dados =
        n > 0 ? static_cast<unsigned char*>(vorn::plat::mem::alloc(packed_bytes(n))) : nullptr;
    return obj->dados;
  });
}

FIELDTYPES_API void VR_STDCALL CODALFNN_destroi(CODALFNN* obj) {
  guarded_void([&] {
    if (!obj) return;
    vorn::plat::mem::release(obj->dados);
    // Clearing dados and n makes the object unusable, so later calls take their empty paths and do
    // not touch the released block.
    obj->dados = nullptr;
    obj->n = 0;
  });
}

FIELDTYPES_API int VR_STDCALL CODALFNN_ok(const CODALFNN* obj) { return usable(obj) ? 1 : 0; }

FIELDTYPES_API int VR_STDCALL CODALFNN_numero_de_caracteres(const CODALFNN* obj) {
  return usable(obj) ? obj->n : 0;
}

FIELDTYPES_API int VR_STDCALL CODALFNN_opc_salvou(CODALFNN* obj, const char* texto, int32_t flags) {
  // An unusable object answers 0, whereas CODALFA_opc_salvou answers 1 for a null field.
  return usable(obj) ? CODALFA_opc_salvou(obj->dados, texto, obj->n, flags) : 0;
}

FIELDTYPES_API int VR_STDCALL CODALFNN_opc_atob(CODALFNN* obj, const char* texto, int32_t flags) {
  return CODALFNN_opc_salvou(obj, texto, flags);
}

FIELDTYPES_API int VR_STDCALL CODALFNN_atob(CODALFNN* obj, const char* texto) {
  return obj ? CODALFNN_opc_salvou(obj, texto, obj->flags) : 0;
}

FIELDTYPES_API char* VR_STDCALL CODALFNN_opc_btoa(char* buf, const CODALFNN* obj, int32_t flags,
                                                  int32_t largura) {
  if (usable(obj)) {
    CODALFA_opc_extrai(buf, obj->dados, obj->n, flags, largura);
  } else if (buf) {
    buf[0] = '\0';
  }
  return buf;
}

FIELDTYPES_API char* VR_STDCALL CODALFNN_btoa(char* buf, const CODALFNN* obj) {
  // The null test comes before flags is read; CODALFNN_opc_btoa then writes the empty text for a
  // null object.
  return CODALFNN_opc_btoa(buf, obj, obj ? obj->flags : 0, 0);
}

FIELDTYPES_API int VR_STDCALL CODALFNN_nao_zero(const CODALFNN* obj, int32_t flags) {
  return usable(obj) ? CODALFA_nao_zero(obj->dados, obj->n, flags) : 0;
}

// Unusable objects sort after usable ones, and two unusable ones are equal. Different sizes also
// give 0, so a result of 0 does not by itself prove equal texts.
FIELDTYPES_API int VR_STDCALL CODALFNN_compara(const CODALFNN* esquerda, const CODALFNN* direita) {
  const bool left = usable(esquerda), right = usable(direita);
  if (!left) return right ? 1 : 0;
  if (!right) return -1;
  if (esquerda->n != direita->n) return 0;
  return CODALFA_compara(esquerda->dados, direita->dados, esquerda->n);
}

}  // extern "C"
