// Fixed text fields (CODSTR) and digit strings with a count (BSTR).
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "vorn/fieldtypes.h"
#include "vorn/plat/boundary.hpp"

namespace {

using vorn::plat::guarded;
using vorn::plat::guarded_void;

// Keeps a terminator only when the text is shorter than the field. With n = 5, "ABC" is stored
// with its zero byte, while "ABCDEFG" fills all five bytes as "ABCDE", or as "CDEFG" when bit 0 of
// flags is set. A null text is stored as an empty one, and a null field or a width of 0 or below
// changes nothing.
char* store_text(char* field, const char* text, int32_t n, int32_t flags) {
  if (!field || n <= 0) return field;
  if (!text) text = "";
  const std::size_t len = std::strlen(text), size = std::size_t(n);
  if (len < size) {
    // The + 1 takes the terminator along. Bytes of the field after it keep what they held.
    std::memcpy(field, text, len + 1);
  } else {
    // No terminator is written here, even when the text is exactly n long, so readers of the field
    // must stop at n by themselves.
    std::memcpy(field, (flags & 1) ? text + (len - size) : text, size);
  }
  return field;
}

// Turns a field back into a terminated string of at most width characters. The buffer needs room
// for the shorter of text and width, plus one byte. From a field "ABCDE", a width of 3 gives
// "ABC", or "CDE" when bit 0 of flags is set.
void extract_text(char* buf, const char* field, int32_t n, int32_t width, int32_t flags) {
  if (!buf) return;
  // strnlen and not strlen, because a full field has no terminator and a plain scan would run past
  // it. A null field or an n of 0 or below reads as empty text.
  const std::size_t len = field && n > 0 ? strnlen(field, std::size_t(n)) : 0;
  // A negative width counts as 0. Without the clamp the conversion to size_t would turn it into a
  // huge limit.
  const std::size_t w = std::size_t(std::max(width, int32_t{0}));
  if (len > w) {
    std::memcpy(buf, (flags & 1) ? field + (len - w) : field, w);
    buf[w] = '\0';
  } else {
    if (len) std::memcpy(buf, field, len);
    buf[len] = '\0';
  }
}

// Answers -1, 0 or 1. The comparison covers all n bytes and does not stop at a terminator. A null
// side or a width of 0 or below also answers 0, which callers can't tell from equal fields.
int compare_text(const char* a, const char* b, int32_t n) {
  if (!a || !b || n <= 0) return 0;
  const int c = std::memcmp(a, b, std::size_t(n));  // unsigned bytes
  // memcmp promises only the sign of its result, so it is reduced to -1, 0 or 1 here.
  return (c > 0) - (c < 0);
}

// Digit strings: a count byte, then the digits' value as a quantity.
struct DigitString {
  // Also the upper limit for the count byte when a field is read. It must stay below 64, the size
  // of the local buffers in store and read.
  int digits;  // at most
  // The count byte comes on top of these, so a whole field takes bytes + 1.
  int bytes;   // of the quantity
  int (*atob)(unsigned char*, const char*);
  char* (*btoa)(char*, const unsigned char*);

  // Takes the leading digits of the text, up to the limit, and ignores whatever follows: "007X"
  // stores a count of 3 and the quantity 7. Answers 1 if at least one digit was taken and 0
  // otherwise, also for a null text, which clears the whole field.
  int store(unsigned char* field, const char* text) const {
    if (!field) return 0;
    if (!text) {
      std::memset(field, 0, std::size_t(bytes) + 1);
      return 0;
    }
    char taken[64];
    int count = 0;
    while (count < digits && text[count] >= '0' && text[count] <= '9') {
      taken[count] = text[count];
      ++count;
    }
    // The digits are copied out first so that atob sees just the counted ones and not the rest of
    // the caller's text.
    taken[count] = '\0';
    field[0] = static_cast<unsigned char>(count);
    atob(field + 1, taken);
    return count > 0 ? 1 : 0;
  }

  // Rebuilds the digits with their leading zeros, which the quantity alone can't hold. The buffer
  // needs up to digits + 1 bytes. A null field, a count of 0 or a count above the limit gives an
  // empty string.
  char* read(char* buf, const unsigned char* field) const {
    if (!buf) return buf;
    buf[0] = '\0';
    if (!field || field[0] == 0 || field[0] > digits) return buf;
    const std::size_t count = field[0];
    char value[64];
    btoa(value, field + 1);
    const std::size_t len = std::strlen(value);
    // With a count of 3 and a value that btoa writes as "7", two zeros go in front and the result
    // is "007". The len + 1 brings the terminator with it.
    if (len < count) {
      std::memset(buf, '0', count - len);
      std::memcpy(buf + (count - len), value, len + 1);
    } else {
      std::memcpy(buf, value, count);
      buf[count] = '\0';
    }
    return buf;
  }
};

// Each row gives the digit limit, the quantity's bytes and the matching pair of conversions. The
// digits must fit the bytes: 21 digits stay below 10^21, while 9 bytes reach beyond 2 x 10^21.
// VORN_BSTR_EXPORTS builds the constant's name from its argument, so a new width needs both a row
// here and an export line.
constexpr DigitString kBstr21{21, 9, BINQ9_atob, BINQ9_btoa};
constexpr DigitString kBstr23{23, 10, BINQ10_atob, BINQ10_btoa};
constexpr DigitString kBstr26{26, 11, BINQ11_atob, BINQ11_btoa};
constexpr DigitString kBstr28{28, 12, BINQ12_atob, BINQ12_btoa};
constexpr DigitString kBstr31{31, 13, BINQ13_atob, BINQ13_btoa};
constexpr DigitString kBstr33{33, 14, BINQ14_atob, BINQ14_btoa};
constexpr DigitString kBstr35{35, 15, BINQ15_atob, BINQ15_btoa};
constexpr DigitString kBstr38{38, 16, BINQ16_atob, BINQ16_btoa};

}  // namespace

extern "C" {

FIELDTYPES_API char* VR_STDCALL CODSTR_opc_salva(char* campo, const char* texto, int32_t n,
                                                 int32_t flags) {
  return guarded(campo, [&] { return store_text(campo, texto, n, flags); });
}

FIELDTYPES_API void VR_STDCALL CODSTR_opc_extrai(char* buf, const char* campo, int32_t n,
                                                 int32_t largura, int32_t flags) {
  guarded_void([&] { extract_text(buf, campo, n, largura, flags); });
}

// The whole text, up to the field's width.
FIELDTYPES_API void VR_STDCALL CODSTR_extrai(char* buf, const char* campo, int32_t n) {
  CODSTR_opc_extrai(buf, campo, n, n, 0);
}

// Looks at the first byte alone, so a field that starts with a space counts as filled. The flags
// have no effect.
FIELDTYPES_API int VR_STDCALL CODSTR_nao_zero(const char* campo, int32_t n, int32_t flags) {
  (void)flags;
  return campo && n > 0 && campo[0] != '\0' ? 1 : 0;
}

FIELDTYPES_API int VR_STDCALL CODSTR_compara(const char* esquerda, const char* direita, int32_t n) {
  return compare_text(esquerda, direita, n);
}

// Binds the CODSTR calls to one fixed width w. The short atob and btoa pass flags 0, so they keep
// the start of a text that is too long. The igual call turns compare_text's 0 into 1, and so also
// answers 1 when either side is null.
#define VORN_CODSTR_EXPORTS(w)                                                                   \
  FIELDTYPES_API char* VR_STDCALL CODSTR##w##_opc_atob(char* campo, const char* texto,           \
                                                       int32_t flags) {                          \
    return CODSTR_opc_salva(campo, texto, w, flags);                                             \
  }                                                                                              \
  FIELDTYPES_API char* VR_STDCALL CODSTR##w##_atob(char* campo, const char* texto) {             \
    return CODSTR_opc_salva(campo, texto, w, 0);                                                 \
  }                                                                                              \
  FIELDTYPES_API char* VR_STDCALL CODSTR##w##_opc_btoa(char* buf, const char* campo,             \
                                                       int32_t largura, int32_t flags) {         \
    CODSTR_opc_extrai(buf, campo, w, largura, flags);                                            \
    return buf;                                                                                  \
  }                                                                                              \
  FIELDTYPES_API char* VR_STDCALL CODSTR##w##_btoa(char* buf, const char* campo) {               \
    CODSTR_opc_extrai(buf, campo, w, w, 0);                                                      \
    return buf;                                                                                  \
  }                                                                                              \
  FIELDTYPES_API int VR_STDCALL CODSTR##w##_nao_zero(const char* campo, int32_t flags) {         \
    return CODSTR_nao_zero(campo, w, flags);                                                     \
  }                                                                                              \
  FIELDTYPES_API int VR_STDCALL CODSTR##w##_compara(const char* esquerda, const char* direita) { \
    return compare_text(esquerda, direita, w);                                                   \
  }                                                                                              \
  FIELDTYPES_API int VR_STDCALL CODSTR##w##_igual(const char* esquerda, const char* direita) {   \
    return compare_text(esquerda, direita, w) == 0 ? 1 : 0;                                      \
  }

// A CODSTR50 field can hold 50 characters without a terminator, so the buffer for its plain btoa
// needs 51 bytes.
VORN_CODSTR_EXPORTS(50)
VORN_CODSTR_EXPORTS(52)

#define VORN_BSTR_EXPORTS(n)                                                              \
  FIELDTYPES_API int VR_STDCALL BSTR##n##_atob(unsigned char* campo, const char* texto) { \
    return guarded(0, [&] { return kBstr##n.store(campo, texto); });                      \
  }                                                                                       \
  FIELDTYPES_API char* VR_STDCALL BSTR##n##_btoa(char* buf, const unsigned char* campo) { \
    return guarded(buf, [&] { return kBstr##n.read(buf, campo); });                       \
  }

VORN_BSTR_EXPORTS(21)
VORN_BSTR_EXPORTS(23)
VORN_BSTR_EXPORTS(26)
VORN_BSTR_EXPORTS(28)
VORN_BSTR_EXPORTS(31)
VORN_BSTR_EXPORTS(33)
VORN_BSTR_EXPORTS(35)
VORN_BSTR_EXPORTS(38)

}  // extern "C"
