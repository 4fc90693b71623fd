// Check digits by descriptor (CPF, CNPJ, modulo 11), document numbers made
// of small counters, and letter codes.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "vorn/fieldtypes.h"
#include "vorn/moneyval2.h"
#include "vorn/plat/boundary.hpp"

namespace {

using vorn::plat::guarded;

// Digit sum adds the digits of each product (14 counts as 1 + 4), minus nine takes 9 from a
// product above 9, and zero sum lets a text whose sum is 0 be checked instead of refused.
constexpr int kFlagDigitSum = 1, kFlagZeroSum = 2, kFlagMinusNine = 4;
constexpr std::size_t kMaxText = 50;

// Weights are listed from the last character of the text backwards, and the map gives the check
// digit for each remainder. The flags stay 0, so the descriptors built here refuse a sum of 0.
constexpr VALGORITM_descritor make(uint8_t position, std::initializer_list<uint8_t> weights,
                                   std::initializer_list<uint8_t> map) {
  VALGORITM_descritor d{};
  d.posicao = position;
  d.modulo = 11;
  std::size_t k = 0;
  for (uint8_t w : weights) d.pesos[k++] = w;
  k = 0;
  for (uint8_t m : map) d.mapa[k++] = m;
  // Remainders of 11 and up can't occur with modulo 11; the entries are filled so that the whole
  // map has a defined value.
  for (; k < 16; ++k) d.mapa[k] = 10;
  return d;
}

// The two leading zero weights keep both check digits out of the first sum. The map answers 11
// minus the remainder, and 0 for remainders 0 and 1: a sum of 162 leaves 8, which gives 3.
constexpr VALGORITM_descritor kCpf1 =
    make(1, {0, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1});
// Here the first check digit counts, with weight 2, so it has to be right before this descriptor
// is used.
constexpr VALGORITM_descritor kCpf2 =
    make(0, {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {0, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1});
// Ten times the usual CNPJ weights: the map takes (10 x sum) mod 11 to the digit.
constexpr VALGORITM_descritor kCnpj1 = make(
    1, {0, 0, 20, 30, 40, 50, 60, 70, 80, 90, 20, 30, 40, 50}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0});
// As in the first CNPJ descriptor, the weights are tenfold: a usual sum of 25 would give 11 - 3 =
// 8, and 250 mod 11 is 8 directly.
constexpr VALGORITM_descritor kCnpj2 = make(
    0, {0, 20, 30, 40, 50, 60, 70, 80, 90, 20, 30, 40, 50, 60}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0});

// Weight 0 falls on the check digit itself, then 2 to 9 repeat leftwards up to kMaxText
// characters. Unlike the CPF map, remainder 0 gives 1 here, while remainder 1 gives 0.
constexpr VALGORITM_descritor modulo11() {
  VALGORITM_descritor d = make(0, {0}, {1, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1});
  for (std::size_t k = 1; k < kMaxText; ++k) d.pesos[k] = static_cast<uint8_t>(2 + (k - 1) % 8);
  return d;
}
constexpr VALGORITM_descritor kModulo11 = modulo11();

// Computes the check digit, writes it if store is set, and answers 1 when the text then holds it.
// Each refusal answers 0 before anything is written.
int check(char* text, const VALGORITM_descritor* d, bool store) {
  if (!text || !d) return 0;
  // The map has 16 entries, so a larger modulus could index past it, and 0 would divide by zero.
  if (d->modulo == 0 || d->modulo > 16) return 0;
  const std::size_t len = std::strlen(text);
  if (len < 2 || len > kMaxText || d->posicao >= len) return 0;
  unsigned sum = 0;
  for (std::size_t k = 0; k < len; ++k) {
    const char c = text[len - 1 - k];
    // This covers the check position too: a caller who wants the digit written must put some digit
    // there as a placeholder.
    if (c < '0' || c > '9') return 0;
    unsigned p = unsigned{d->pesos[k]} * unsigned(c - '0');
    if ((d->flags & kFlagMinusNine) && p > 9) p -= 9;
    if (d->flags & kFlagDigitSum) {
      for (; p; p /= 10) sum += p % 10;
    } else {
      sum += p;
    }
  }
  if (sum == 0 && !(d->flags & kFlagZeroSum)) return 0;
  const char want = static_cast<char>('0' + d->mapa[sum % d->modulo]);
  char& at = text[len - 1 - d->posicao];
  if (store) at = want;
  return at == want ? 1 : 0;
}

// Both digits, and at most `digits` characters once leading zeros are
// taken away.
int two_digits(char* text, const VALGORITM_descritor& first, const VALGORITM_descritor& second,
               bool store, std::size_t digits) {
  if (!text) return 0;
  // The order matters when storing, because the second sum includes the digit that the first call
  // writes. Both calls run even if the first one fails.
  const int a = check(text, &first, store);
  const int b = check(text, &second, store);
  // Characters beyond the listed weights count 0 in the sums, so this is what refuses them: a CPF
  // with two extra zeros in front passes, one with 12 significant digits doesn't.
  const std::size_t significant = std::strlen(text + std::strspn(text, "0"));
  return a && b && significant <= digits ? 1 : 0;
}

// The check digit of a counter's digits, written into the placeholder.
char check_digit(const char* format, int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  // For "%04d0" and 12 the text is "00120": 2 x 2 + 1 x 3 = 7, and the map gives 4. A value of 0
  // has a sum of 0, so check refuses it and the placeholder '0' stays as the answer.
  check(text, &kModulo11, true);
  return text[std::strlen(text) - 1];
}

}  // namespace

extern "C" {

FIELDTYPES_API int VR_STDCALL VALGORITM_trata(char* texto, const VALGORITM_descritor* descritor,
                                              int32_t grava) {
  return guarded(0, [&] { return check(texto, descritor, grava != 0); });
}

FIELDTYPES_API int VR_STDCALL VALGORITM_valida_CPF(char* texto, int32_t grava) {
  return guarded(0, [&] { return two_digits(texto, kCpf1, kCpf2, grava != 0, 11); });
}

FIELDTYPES_API int VR_STDCALL VALGORITM_valida_CNPJ(char* texto, int32_t grava) {
  return guarded(0, [&] { return two_digits(texto, kCnpj1, kCnpj2, grava != 0, 14); });
}

FIELDTYPES_API int VR_STDCALL DIGVERIF_monta_dv_modulo11(char* texto, int32_t grava) {
  return guarded(0, [&] { return check(texto, &kModulo11, grava != 0); });
}

// A buffer size of 0 or below gets no byte at all.
FIELDTYPES_API int VR_STDCALL VALGORITM_gera_numero_unico(char* buf, int32_t tamanho,
                                                          const int32_t* a3, const int32_t* a4,
                                                          const int32_t* a5, const int32_t* a6,
                                                          const int32_t* a7, const int32_t* a8) {
  // Answers 0 on success and 1 on failure. Only a4 is required; a null pointer among the others
  // leaves its part out. With a5 = 12, a3 = 3, a4 = 45 and the rest null, the text is "0012" "03"
  // "045" and the check digit 4.
  return guarded(1, [&] {
    if (!buf || tamanho <= 0) return 1;
    buf[0] = '\0';
    if (!a4) return 1;
    char text[64];
    int n = 0;
    if (a5) n += std::snprintf(text + n, sizeof text - n, "%04d", *a5 % 10000);
    if (a3) n += std::snprintf(text + n, sizeof text - n, "%02d", *a3 % 100);
    n += std::snprintf(text + n, sizeof text - n, "%03d", *a4 % 1000);
    if (a5) text[n++] = check_digit("%04d0", *a5 % 10000);
    // a6, a7 and a8 appear in the number only through their check digits, so their values can't be
    // read back from it.
    if (a6) text[n++] = check_digit("%06d0", *a6 % 1000000);
    if (a7) text[n++] = check_digit("%03d0", *a7 % 1000);
    if (a8) text[n++] = check_digit("%04d0", *a8 % 10000);
    text[n] = '\0';
    // n doesn't count the terminator, so the buffer must be larger than n. If it isn't, it keeps
    // the empty string set above.
    if (n >= tamanho) return 1;
    std::memcpy(buf, text, std::size_t(n) + 1);
    return 0;
  });
}

FIELDTYPES_API int VR_STDCALL VALGORITM_gera_numeroB_unico(char* buf, int32_t tamanho,
                                                           const int32_t* a3, const int32_t* a4,
                                                           const int32_t* a5, const int32_t* a6,
                                                           const int32_t* a7, const int32_t* a8) {
  (void)a6;
  (void)a8;
  return guarded(1, [&] {
    if (!buf || tamanho <= 0) return 1;
    buf[0] = '\0';
    // The packed value has 36 bits, at most 68719476735, so it always prints as 11 digits and
    // needs 12 bytes with the terminator.
    if (!a4 || tamanho <= 11) return 1;
    // Each field reduced to its width (a power of two: the low bits).
    uint64_t v = uint64_t(uint32_t(*a4) & 0x3FF);
    // From the lowest bit up: a4 has 10 bits, a7 8, a3 7 and a5 11. With a4 = 5 and the other
    // three 1, the sum 33554432 + 262144 + 1024 + 5 prints as "00033817605".
    if (a5) v |= uint64_t(uint32_t(*a5) & 0x7FF) << 25;
    if (a3) v |= uint64_t(uint32_t(*a3) & 0x7F) << 18;
    if (a7) v |= uint64_t(uint32_t(*a7) & 0xFF) << 10;
    std::snprintf(buf, std::size_t(tamanho), "%011llu", static_cast<unsigned long long>(v));
    return 0;
  });
}

// The inverse of VALGORITM_gera_numeroB_unico, whose shifts it must match. Null outputs are
// skipped, and a6 and a8 are set to 0 because the number doesn't carry them.
FIELDTYPES_API int VR_STDCALL VALGORITM_extrai_numeroB_unico(const char* texto, int32_t* a3,
                                                             int32_t* a4, int32_t* a5, int32_t* a6,
                                                             int32_t* a7, int32_t* a8) {
  return guarded(1, [&] {
    if (!texto) return 1;
    unsigned char bytes[8];
    _ato8(bytes, texto);
    uint64_t v = 0;
    // The bytes are taken with the lowest first, so the loop starts at the highest.
    for (int i = 7; i >= 0; --i) v = v << 8 | bytes[i];
    if (a5) *a5 = static_cast<int32_t>(v >> 25);
    if (a3) *a3 = static_cast<int32_t>((v >> 18) % 128);
    if (a7) *a7 = static_cast<int32_t>((v >> 10) % 256);
    if (a4) *a4 = static_cast<int32_t>(v % 1024);
    if (a6) *a6 = 0;
    if (a8) *a8 = 0;
    return 0;
  });
}

// Letter codes. Letters are ASCII only, in either case.
namespace {
// Answers -1 for anything else, since 0 is the place of 'A'.
int letter_place(int32_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a';
  return -1;
}
int digit_place(int32_t c) { return c >= '0' && c <= '9' ? c - '0' : -1; }
}  // namespace

// 'A' to 'Z' become 0 to 25. Other characters also give 0, the same as 'A'; LETR0BIN keeps the two
// apart.
FIELDTYPES_API int VR_STDCALL LETRABIN_para_binario(int32_t c) {
  const int l = letter_place(c);
  return l >= 0 ? l : 0;
}

FIELDTYPES_API int VR_STDCALL LETRABIN_para_letra(int32_t n) {
  return n >= 0 && n <= 25 ? 'A' + n : 'A';
}

// Letters start at 1, which leaves 0 for "no letter"; the way back turns it, and any number out of
// range, into a space.
FIELDTYPES_API int VR_STDCALL LETR0BIN_para_binario(int32_t c) {
  const int l = letter_place(c);
  return l >= 0 ? l + 1 : 0;
}

FIELDTYPES_API int VR_STDCALL LETR0BIN_para_letra(int32_t n) {
  return n >= 1 && n <= 26 ? 'A' + n - 1 : ' ';
}

// Digits follow the letters: '0' is 26 and '9' is 35. Other characters share 0 with 'A'.
FIELDTYPES_API int VR_STDCALL LETRNBIN_para_binario(int32_t c) {
  const int l = letter_place(c), d = digit_place(c);
  return l >= 0 ? l : (d >= 0 ? 26 + d : 0);
}

FIELDTYPES_API int VR_STDCALL LETRNBIN_para_letra(int32_t n) {
  if (n >= 0 && n <= 25) return 'A' + n;
  if (n >= 26 && n <= 35) return '0' + n - 26;
  return 'A';
}

// Both shifts at once: 0 for neither letter nor digit, 1 to 26 for letters, 27 to 36 for digits.
FIELDTYPES_API int VR_STDCALL LETR0NBIN_para_binario(int32_t c) {
  const int l = letter_place(c), d = digit_place(c);
  return l >= 0 ? l + 1 : (d >= 0 ? 27 + d : 0);
}

FIELDTYPES_API int VR_STDCALL LETR0NBIN_para_letra(int32_t n) {
  if (n >= 1 && n <= 26) return 'A' + n - 1;
  if (n >= 27 && n <= 36) return '0' + n - 27;
  return ' ';
}

}  // extern "C"
