// Bit fields: the fields of an unpacked record packed into a bit string
// in little- or big-endian bit order, single bits, and text dumps.
#include <cstdint>
#include <cstring>

#include "vorn/dynstr.h"
#include "vorn/fieldtypes.h"
#include "vorn/plat/boundary.hpp"

namespace {

using vorn::plat::guarded;
using vorn::plat::guarded_void;

// In big order bit 0 is the top bit of byte 0, in little order the lowest. Bit 10 lies in byte 1
// either way, under mask 0x20 in big order and 0x04 in little. k must not be negative.
bool get_bit(const unsigned char* p, int64_t k, bool big) {
  const int shift = big ? 7 - int(k % 8) : int(k % 8);
  return (p[k / 8] >> shift) & 1;
}

// Uses the same bit numbering as get_bit and leaves the other seven bits of the byte alone.
void put_bit(unsigned char* p, int64_t k, bool big, bool on) {
  const auto mask = static_cast<unsigned char>(1u << (big ? 7 - int(k % 8) : int(k % 8)));
  if (on) {
    p[k / 8] |= mask;
  } else {
    p[k / 8] &= static_cast<unsigned char>(~mask);
  }
}

// Bit i of a c-bit field and its place in the packed string.
int64_t position(int64_t start, int64_t c, int64_t i, bool big) {
  // Big order puts the field's highest bit first, so its bit 0 goes last: with start 3 and 4 bits,
  // bit 0 lands at 6 in big order and at 3 in little.
  return big ? start + c - 1 - i : start + i;
}

// Copies c bits between a field (little-endian inside) and the packed
// string; false, touching nothing, for a negative start or a count of 0
// or below.
bool copy_field(unsigned char* field, unsigned char* packed, int64_t start, int64_t c, bool big,
                bool to_packed) {
  if (!field || !packed || start < 0 || c <= 0) return false;
  // The value 5 in 3 bits at start 0 sets the packed byte to 0xA0 in big order and to 0x05 in
  // little, if the byte was 0 before.
  for (int64_t i = 0; i < c; ++i) {
    const int64_t k = position(start, c, i, big);
    if (to_packed) {
      put_bit(packed, k, big, get_bit(field, i, false));
    } else {
      // Just c bits of the field are written. Unpacking 12 bits into two bytes leaves the top 4
      // bits of the second byte as they were, so a caller who wants a clean number must clear the
      // field first.
      put_bit(field, i, false, get_bit(packed, k, big));
    }
  }
  return true;
}

// Runs over a list up to its first entry of 0 bits or fewer; each field
// starts where the one before it ended. Answers the last field's bit count.
template <class F>
int32_t for_each_field(const VBTFIELD_campo* list, F f) {
  if (!list) return 0;
  int32_t last = 0;
  int64_t start = 0;
  // The list has no length, so it must end with an entry of 0 bits or fewer, or the loop runs past
  // it. The start advances whatever f does with the entry.
  for (const VBTFIELD_campo* e = list; e->bits > 0; ++e) {
    f(*e, start);
    start += e->bits;
    last = e->bits;
  }
  return last;
}

// Moves each listed field between the record, where it begins at a byte offset, and the packed
// string, where it begins at a bit position. Answers the bit count of the last field, not the
// total, and 0 for a null argument or an empty list.
int32_t move_all(unsigned char* record, unsigned char* packed, const VBTFIELD_campo* list, bool big,
                 bool to_packed) {
  if (!record || !packed) return 0;
  return for_each_field(list, [&](const VBTFIELD_campo& e, int64_t start) {
    // A negative offset would address bytes before the record: the field
    // is passed over, its bits keep their place.
    if (e.deslocamento < 0) return;
    copy_field(record + e.deslocamento, packed, start, e.bits, big, to_packed);
  });
}

// The dumps are built in a dynamic string and cut to the caller's size.
template <class F>
int dump(char* buf, int32_t size, const unsigned char* packed, const VBTFIELD_campo* list, F f) {
  // Answers 1 when there is no buffer to write to or the dynamic string can't be made; in the
  // second case the buffer is already an empty string. A null packed string isn't a failure: the
  // dump is empty and the answer 0.
  if (!buf || size <= 0) return 1;
  buf[0] = '\0';
  DYNSTR* text = nullptr;
  if (DYNSTR_cria(&text) != DYNSTR_OK || !text) return 1;
  if (packed) {
    int32_t index = 0;
    for_each_field(list,
                   [&](const VBTFIELD_campo& e, int64_t start) { f(text, e, start, index++); });
  }
  const char* s = DYNSTR_str(text);
  // Leaves one byte for the terminator. A dump that is too long is cut without notice, and the
  // answer is still 0.
  const std::size_t len = s ? strnlen(s, std::size_t(size) - 1) : 0;
  // The copy has to come before DYNSTR_destroi, because s was obtained from that string.
  if (len) std::memcpy(buf, s, len);
  buf[len] = '\0';
  DYNSTR_destroi(text);
  return 0;
}

// Prints the bits in packed order with a dot after each field. A 3-bit field holding 6 reads
// "110." in big order and "011." in little, where the lowest bit comes first.
int dump_bits(char* buf, int32_t size, const unsigned char* packed, const VBTFIELD_campo* list,
              bool big) {
  return dump(buf, size, packed, list,
              [&](DYNSTR* text, const VBTFIELD_campo& e, int64_t start, int32_t) {
                for (int64_t k = start; k < start + e.bits; ++k)
                  DYNSTR_putc(text, get_bit(packed, k, big) ? '1' : '0');
                DYNSTR_putc(text, '.');
              });
}

// Prints each field as index, width and value: fields of 3 and 2 bits holding 5 and 1 give
// "[0;3b]=5 [1;2b]=1".
int dump_values(char* buf, int32_t size, const unsigned char* packed, const VBTFIELD_campo* list,
                bool big) {
  return dump(buf, size, packed, list,
              [&](DYNSTR* text, const VBTFIELD_campo& e, int64_t start, int32_t index) {
                // Visited fields have at least one bit, so only the first can start at 0, and only
                // it goes without the space.
                const char* prefix = start == 0 ? "" : " ";
                // The value is collected in 8 bytes; a wider field would be written past them, so
                // it gets a text in place of a number.
                if (e.bits > 64) {
                  _DYNSTR_printf(text, "%s[%d;%db]=%s", prefix, index, e.bits, "muitos bits");
                  return;
                }
                // Cleared first, because copy_field sets just the field's own bits and the rest
                // would enter the number. The const_cast below is harmless, since this direction
                // only reads the packed string.
                unsigned char value[8] = {};
                copy_field(value, const_cast<unsigned char*>(packed), start, e.bits, big, false);
                uint64_t v = 0;
                // Fields are little-endian inside in both bit orders, so one loop serves both.
                for (int i = 7; i >= 0; --i) v = v << 8 | value[i];
                _DYNSTR_printf(text, "%s[%d;%db]=%llu", prefix, index, e.bits,
                               static_cast<unsigned long long>(v));
              });
}

}  // namespace

extern "C" {

// Adds up the bits before the closing entry; a null or empty list gives 0.
FIELDTYPES_API int VR_STDCALL VBTFIELD_total_de_bits(const VBTFIELD_campo* lista) {
  int64_t total = 0;
  for_each_field(lista, [&](const VBTFIELD_campo& e, int64_t) { total += e.bits; });
  return static_cast<int32_t>(total);
}

FIELDTYPES_API int VR_STDCALL VBTFIELD_total_de_bytes(const VBTFIELD_campo* lista) {
  int64_t total = 0;
  for_each_field(lista, [&](const VBTFIELD_campo& e, int64_t) { total += e.bits; });
  // Rounds up to whole bytes: 8 bits need 1 byte, 9 bits need 2. The sum is in 64 bits, so adding
  // 7 can't overflow.
  return static_cast<int32_t>((total + 7) / 8);
}

// Unpacks into the record in little bit order. The last argument of move_all sets the direction
// and so decides which side is written; the const_cast is on the side that is just read.
FIELDTYPES_API int VR_STDCALL VBTFIELD_extrai_dados(unsigned char* registro,
                                                    const unsigned char* empacotado,
                                                    const VBTFIELD_campo* lista) {
  return guarded(0, [&] {
    return move_all(registro, const_cast<unsigned char*>(empacotado), lista, false, false);
  });
}

FIELDTYPES_API int VR_STDCALL VBTFIELD_big_extrai_dados(unsigned char* registro,
                                                        const unsigned char* empacotado,
                                                        const VBTFIELD_campo* lista) {
  return guarded(0, [&] {
    return move_all(registro, const_cast<unsigned char*>(empacotado), lista, true, false);
  });
}

// The packed string comes first here and the record last, while move_all takes the record first.
// Bits of the packed string outside the listed fields keep their values.
FIELDTYPES_API int VR_STDCALL VBTFIELD_monta_dados(unsigned char* empacotado,
                                                   const VBTFIELD_campo* lista,
                                                   const unsigned char* registro) {
  return guarded(0, [&] {
    return move_all(const_cast<unsigned char*>(registro), empacotado, lista, false, true);
  });
}

FIELDTYPES_API int VR_STDCALL VBTFIELD_big_monta_dados(unsigned char* empacotado,
                                                       const VBTFIELD_campo* lista,
                                                       const unsigned char* registro) {
  return guarded(0, [&] {
    return move_all(const_cast<unsigned char*>(registro), empacotado, lista, true, true);
  });
}

// Works on one field given by its start bit and bit count, without a list. Answers c, or 0 if
// nothing was copied.
FIELDTYPES_API int VR_STDCALL VBTFIELD_extrai_campo(unsigned char* campo,
                                                    const unsigned char* empacotado, int32_t inicio,
                                                    int32_t c) {
  return guarded(0, [&] {
    return copy_field(campo, const_cast<unsigned char*>(empacotado), inicio, c, false, false) ? c
                                                                                              : 0;
  });
}

FIELDTYPES_API int VR_STDCALL VBTFIELD_monta_campo(const unsigned char* campo,
                                                   unsigned char* empacotado, int32_t inicio,
                                                   int32_t c) {
  return guarded(0, [&] {
    return copy_field(const_cast<unsigned char*>(campo), empacotado, inicio, c, false, true) ? c
                                                                                             : 0;
  });
}

// Unlike the little-endian call, this one and its counterpart for packing answer nothing, so a
// refused copy goes unreported.
FIELDTYPES_API void VR_STDCALL VBTFIELD_big_extrai_campo(unsigned char* campo,
                                                         const unsigned char* empacotado,
                                                         int32_t inicio, int32_t c) {
  guarded_void(
      [&] { copy_field(campo, const_cast<unsigned char*>(empacotado), inicio, c, true, false); });
}

FIELDTYPES_API void VR_STDCALL VBTFIELD_big_monta_campo(const unsigned char* campo,
                                                        unsigned char* empacotado, int32_t inicio,
                                                        int32_t c) {
  guarded_void(
      [&] { copy_field(const_cast<unsigned char*>(campo), empacotado, inicio, c, true, true); });
}

// Generates set, clear and test for one bit order. A null pointer or a negative position is
// ignored, and the test then answers 0. There is no upper limit, since no length is passed: the
// caller must make sure that byte posicao / 8 exists.
#define VORN_VBTFIELD_BIT_EXPORTS(prefix, big)                                                   \
  FIELDTYPES_API void VR_STDCALL prefix##seta_bit(unsigned char* bytes, int32_t posicao) {       \
    if (bytes && posicao >= 0) put_bit(bytes, posicao, big, true);                               \
  }                                                                                              \
  FIELDTYPES_API void VR_STDCALL prefix##reseta_bit(unsigned char* bytes, int32_t posicao) {     \
    if (bytes && posicao >= 0) put_bit(bytes, posicao, big, false);                              \
  }                                                                                              \
  FIELDTYPES_API int VR_STDCALL prefix##testa_bit(const unsigned char* bytes, int32_t posicao) { \
    return bytes && posicao >= 0 && get_bit(bytes, posicao, big) ? 1 : 0;                        \
  }

// The same position means different bits in the two sets: position 0 is 0x01 of the first byte
// here and 0x80 in the big set.
VORN_VBTFIELD_BIT_EXPORTS(VBTFIELD_, false)
VORN_VBTFIELD_BIT_EXPORTS(VBTFIELD_big_, true)

FIELDTYPES_API int VR_STDCALL VBTFIELD_depura_binario(char* buf, int32_t tamanho,
                                                      const unsigned char* empacotado,
                                                      const VBTFIELD_campo* lista) {
  return guarded(1, [&] { return dump_bits(buf, tamanho, empacotado, lista, false); });
}

FIELDTYPES_API int VR_STDCALL VBTFIELD_big_depura_binario(char* buf, int32_t tamanho,
                                                          const unsigned char* empacotado,
                                                          const VBTFIELD_campo* lista) {
  return guarded(1, [&] { return dump_bits(buf, tamanho, empacotado, lista, true); });
}

// Shows the fields as numbers, while the binario dumps show their bits. The bit order must be the
// one the string was packed with, or the numbers come out different.
FIELDTYPES_API int VR_STDCALL VBTFIELD_depura_conteudo(char* buf, int32_t tamanho,
                                                       const unsigned char* empacotado,
                                                       const VBTFIELD_campo* lista) {
  return guarded(1, [&] { return dump_values(buf, tamanho, empacotado, lista, false); });
}

FIELDTYPES_API int VR_STDCALL VBTFIELD_big_depura_conteudo(char* buf, int32_t tamanho,
                                                           const unsigned char* empacotado,
                                                           const VBTFIELD_campo* lista) {
  return guarded(1, [&] { return dump_values(buf, tamanho, empacotado, lista, true); });
}

}  // extern "C"
