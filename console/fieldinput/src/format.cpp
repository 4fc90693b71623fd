// Number, mask, date and time formatting under the current number format.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "format.hpp"
#include "vorn/sixbit.hpp"
#include "vorn/clocklib.h"
#include "vorn/fieldinput.h"
#include "vorn/floatmath.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/locale.hpp"

using vorn::plat::guarded;
using vorn::plat::guarded_void;

namespace vorn::fieldinput {

namespace {

bool is_sign(char c) { return c == '-' || c == '+'; }

// Turns a null source into an empty string, and the copy it makes lets callers pass the same
// buffer as source and destination.
std::string text_of(const char* s) { return s ? std::string(s) : std::string(); }

// Copies a result of unknown length into the caller's buffer.
char* put(char* dest, const std::string& text) {
  // The extra byte carries the terminator. No capacity is known here, so dest must already have
  // room for the edited text, which can be longer than the source.
  std::memcpy(dest, text.c_str(), text.size() + 1);
  return dest;
}

// Each '@' takes the next source character, or a blank once the source has run out; source
// characters beyond the last '@' are dropped. With mask "@@/@@/@@", the source "0312" gives
// "03/12/" followed by two blanks.
std::string mask_text(const std::string& src, const char* mask) {
  std::string out;
  std::size_t next = 0;
  for (const char* m = mask; *m; ++m) {
    if (*m == '@') out += next < src.size() ? src[next++] : ' ';
    else out += *m;
  }
  return out;
}

std::string date_mask(const VFORMATO& f) {
  const char s = f.sep_data;
  return std::string("@@") + s + "@@" + s + "@@";
}

std::string time_mask(const VFORMATO& f) {
  const char s = f.sep_hora;
  std::string m = std::string("@@") + s + "@@";
  if (f.mostra_segundos) m += std::string(1, s) + "@@";
  return m;
}

// The separator goes before the last k characters: with k = 1 and '-', "12345" becomes "1234-5".
// Text no longer than k stays as it is.
std::string check_text(std::string s, const VFORMATO& f) {
  const std::size_t k = f.digitos_verif;
  if (s.size() > k) s.insert(s.size() - k, 1, f.sep_verif);
  return s;
}

// The protection character is added after the number editing, so it stands before a leading sign
// or currency text and does not disturb the grouping.
std::string prot_text(const std::string& src, const VFORMATO& f) {
  std::string s = src;
  edit_number(s, f);
  return std::string(1, f.car_protecao) + s;
}

// The static result buffers, one per function, as the callers expect.
char g_eddata[FIELDINPUT_TAM_EDDATA];
char g_eddigit[FIELDINPUT_TAM_EDDIGIT];
char g_edhora[FIELDINPUT_TAM_EDHORA];
// One row per _Vedmasc function, so up to ten results can be used side by side; a second call to
// the same function overwrites its earlier result.
char g_edmasc[10][FIELDINPUT_TAM_EDMASC];
char g_edprot[FIELDINPUT_TAM_EDMASC];
char g_descomp[FIELDINPUT_TAM_DESCOMP];

std::string edmasc_text(const double* v) {
  const VFORMATO& f = current_format();
  char text[kFixedTextSize];
  fixed_text(v, f.casas, text);
  std::string s(text);
  // edit_number only writes a decimal separator where it finds a '.', so a value without decimals,
  // such as "12", needs this bare point to end up as "12" plus the separator.
  if (clamp_decimals(f.casas) == 0) s += '.';  // shows the decimal separator
  return s;
}

char* vedmasc(int k, const double* v) {
  char* buf = g_edmasc[k];
  // Cleared before anything else, so a null value yields an empty string instead of the previous
  // result.
  buf[0] = '\0';
  if (!v) return buf;
  guarded_void([&] {
    std::string s = edmasc_text(v);
    edit_number(s, current_format());
    // sizeof must be taken of the array row; buf is only a pointer and would give the pointer's
    // size.
    copy_cut(buf, sizeof g_edmasc[k], s);
  });
  return buf;
}

// 6-bit code of one character; blank for anything outside the alphabet.
unsigned code_of(char ch) {
  // Going through signed char makes bytes above 127 negative on every platform, so they fall
  // through to the blank code.
  const int c = static_cast<signed char>(ch);
  if (c >= 32 && c <= 95) return static_cast<unsigned>(c - 32);
  // Lower case folds onto upper case: 'a' (97) and 'A' (65) both give 33.
  if (c >= 96 && c <= 122) return static_cast<unsigned>(c - 64);
  return 0;
}

}  // namespace

void fixed_text(const double* v, int decimals, char (&out)[kFixedTextSize]) {
  _dv_ftoa(v, out, clamp_decimals(decimals), FLOATMATH_FORMA_FIXA);
}

// Cuts text that does not fit and always terminates it. cap must be at least 1, because cap - 1 is
// unsigned and would wrap at zero.
void copy_cut(char* dest, std::size_t cap, const std::string& text) {
  const std::size_t n = text.size() < cap - 1 ? text.size() : cap - 1;
  std::memcpy(dest, text.data(), n);
  dest[n] = '\0';
}

// Edits plain number text in place: decimal point first, then grouping, sign and currency. With
// flags 0, '.' for thousands and ',' for decimals, "-1234567.5" becomes "-1.234.567,5". Bit 0 of
// flags drops the decimal separator, and bit k drops the k-th thousands separator counted from the
// right.
void edit_number(std::string& s, const VFORMATO& f) {
  // Decimal point: the last '.', with a 0 before a bare point.
  std::ptrdiff_t e = static_cast<std::ptrdiff_t>(s.size()) - 1;
  const std::size_t dot = s.rfind('.');
  if (dot != std::string::npos) {
    std::size_t place = dot;
    // The increment keeps place on the point after the zero is inserted: ".5" becomes "0.5" and
    // "-.5" becomes "-0.5".
    if (place == 0 || is_sign(s[place - 1])) s.insert(place++, 1, '0');
    s.erase(place, 1);
    if (!(f.flags & 1u)) s.insert(place, 1, f.sep_decimal);
    // e is now the last integer digit, the starting point for grouping.
    e = static_cast<std::ptrdiff_t>(place) - 1;
  }
  // Thousands, from the decimal point leftwards; a ',' already standing at
  // a group boundary becomes the separator.
  for (unsigned k = 1; e > 2; ++k) {
    // e now indexes the character just left of a three-digit group. For "-123" that is the sign at
    // index 0, and no separator may go between it and the digits.
    e -= 3;
    // The k < 32 test keeps the shift within a 32-bit width; groups further left have no flag and
    // get their separator.
    const bool left_out = k < 32 && (f.flags >> k) & 1u;
    if (left_out || (e == 0 && is_sign(s[0]))) continue;
    if (s[e] == ',') {
      s[e] = f.sep_milhar;
      // Steps over the reused separator so that the next group counts digits only. In "1,234", e
      // goes from 4 to 1, then to 0.
      --e;
    } else {
      s.insert(static_cast<std::size_t>(e) + 1, 1, f.sep_milhar);
    }
  }
  // The sign is handled after grouping, since the loop above recognises it by its plain '-' or '+'
  // at the front.
  if (!s.empty() && is_sign(s[0])) {
    const char sign = s[0] == '-' ? '-' : f.car_mais;
    if (f.sinal_no_fim) {
      s.erase(0, 1);
      s += sign;
    } else {
      s[0] = sign;
    }
  }
  // Currency comes last and so lies outside the sign, whichever end each of them is on.
  if (f.mostra_moeda && f.moeda) {
    if (f.moeda_depois) s += f.moeda;
    else s.insert(0, f.moeda);
  }
}

}  // namespace vorn::fieldinput

using namespace vorn::fieldinput;

extern "C" {

FIELDINPUT_API VFORMATO** VR_STDCALL FIELDINPUT_aponta_ptrformato(void) { return &__ptrformato; }

FIELDINPUT_API VFORMATO* VR_STDCALL FIELDINPUT_aponta_VVdefform(void) { return &VVdefform; }

// Keeps the pointer, not a copy, so the structure must stay alive while it is the current format.
FIELDINPUT_API VFORMATO* VR_STDCALL Vformdef(VFORMATO* formato) {
  __ptrformato = formato;
  return formato;
}

FIELDINPUT_API char* VR_STDCALL Vformdoub(char* dest, const char* src) {
  if (!dest) return dest;
  return guarded(dest, [&] {
    std::string s = text_of(src);
    edit_number(s, current_format());
    return put(dest, s);
  });
}

FIELDINPUT_API char* VR_STDCALL Vformint(char* dest, const char* src) {
  if (!dest) return dest;
  if (!src) src = "";
  // memmove allows dest and src to overlap or be the same buffer.
  std::memmove(dest, src, std::strlen(src) + 1);
  return dest;
}

FIELDINPUT_API char* VR_STDCALL Vformchar(char* dest, const char* src) {
  return Vformint(dest, src);
}

FIELDINPUT_API char* VR_STDCALL Vformcheck(char* dest, const char* src) {
  if (!dest) return dest;
  return guarded(dest, [&] { return put(dest, check_text(text_of(src), current_format())); });
}

FIELDINPUT_API char* VR_STDCALL Vformprot(char* dest, const char* src) {
  if (!dest) return dest;
  return guarded(dest, [&] { return put(dest, prot_text(text_of(src), current_format())); });
}

FIELDINPUT_API char* VR_STDCALL Vformmasc(char* dest, const char* src, const char* mask) {
  if (!dest) return dest;
  return guarded(dest, [&] { return put(dest, mask_text(text_of(src), mask ? mask : "")); });
}

FIELDINPUT_API char* VR_STDCALL Vformdata(char* dest, const char* src) {
  if (!dest) return dest;
  return guarded(dest, [&] {
    return put(dest, mask_text(text_of(src), date_mask(current_format()).c_str()));
  });
}

FIELDINPUT_API char* VR_STDCALL Vformhora(char* dest, const char* src) {
  if (!dest) return dest;
  return guarded(dest, [&] {
    return put(dest, mask_text(text_of(src), time_mask(current_format()).c_str()));
  });
}

FIELDINPUT_API char* VR_STDCALL Veddata(int32_t ddmmyy) {
  g_eddata[0] = '\0';
  guarded_void([&] {
    char digits[16];
    {
      vorn::plat::CLocaleScope c_locale;
      // Zero padding restores the leading zero an integer loses: 50324 becomes "050324", so the
      // mask splits day, month and year correctly.
      std::snprintf(digits, sizeof digits, "%06d", static_cast<int>(ddmmyy));
    }
    copy_cut(g_eddata, sizeof g_eddata, mask_text(digits, date_mask(current_format()).c_str()));
  });
  return g_eddata;
}

FIELDINPUT_API char* VR_STDCALL Veddigit(uint32_t numero) {
  g_eddigit[0] = '\0';
  guarded_void([&] {
    char digits[16];
    {
      vorn::plat::CLocaleScope c_locale;
      std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(numero));
    }
    copy_cut(g_eddigit, sizeof g_eddigit, check_text(digits, current_format()));
  });
  return g_eddigit;
}

FIELDINPUT_API char* VR_STDCALL Vedhora(void) {
  g_edhora[0] = '\0';
  guarded_void([&] {
    CLOCKLIB_tm now{};
    CLOCKLIB_agora_localtime(&now);
    char digits[32];
    {
      vorn::plat::CLocaleScope c_locale;
      std::snprintf(digits, sizeof digits, "%02d%02d", static_cast<int>(now.tm_hour),
                    static_cast<int>(now.tm_min));
    }
    copy_cut(g_edhora, sizeof g_edhora, mask_text(digits, time_mask(current_format()).c_str()));
  });
  return g_edhora;
}

// Gives the fixed-decimal text without edit_number, so no grouping, sign or currency editing is
// applied. A null valor leaves dest untouched.
FIELDINPUT_API char* VR_STDCALL _edmasc(char* dest, const double* valor) {
  if (!dest || !valor) return dest;
  return guarded(dest, [&] { return put(dest, edmasc_text(valor)); });
}

FIELDINPUT_API char* VR_STDCALL _Vedmasc(const double* valor) { return vedmasc(0, valor); }
FIELDINPUT_API char* VR_STDCALL _Vedmasc1(const double* valor) { return vedmasc(1, valor); }
FIELDINPUT_API char* VR_STDCALL _Vedmasc2(const double* valor) { return vedmasc(2, valor); }
FIELDINPUT_API char* VR_STDCALL _Vedmasc3(const double* valor) { return vedmasc(3, valor); }
FIELDINPUT_API char* VR_STDCALL _Vedmasc4(const double* valor) { return vedmasc(4, valor); }
FIELDINPUT_API char* VR_STDCALL _Vedmasc5(const double* valor) { return vedmasc(5, valor); }
FIELDINPUT_API char* VR_STDCALL _Vedmasc6(const double* valor) { return vedmasc(6, valor); }
FIELDINPUT_API char* VR_STDCALL _Vedmasc7(const double* valor) { return vedmasc(7, valor); }
FIELDINPUT_API char* VR_STDCALL _Vedmasc8(const double* valor) { return vedmasc(8, valor); }
FIELDINPUT_API char* VR_STDCALL _Vedmasc9(const double* valor) { return vedmasc(9, valor); }

FIELDINPUT_API char* VR_STDCALL _Vedprot(const double* valor) {
  g_edprot[0] = '\0';
  if (!valor) return g_edprot;
  guarded_void([&] {
    const VFORMATO& f = current_format();
    char text[kFixedTextSize];
    // Calls fixed_text directly, so unlike the _Vedmasc family no trailing point is added when
    // there are no decimals.
    fixed_text(valor, f.casas, text);
    copy_cut(g_edprot, sizeof g_edprot, prot_text(text, f));
  });
  return g_edprot;
}

// Truncates toward zero through text: three extra decimals are produced, zeroed and parsed back.
// With d = 2, 2.6789 becomes "2.67890", then "2.67000". The extra digits also absorb binary error:
// 0.29, stored slightly below its value, prints as "0.29000" and stays 0.29.
FIELDINPUT_API double* VR_STDCALL Vtrunca_c(double* valor, int32_t d) {
  // The text of a non-finite value holds no digits to cut.
  if (!valor || !std::isfinite(*valor)) return valor;
  char text[kFixedTextSize];
  fixed_text(valor, clamp_decimals(d) + 3, text);
  const std::size_t n = std::strlen(text);
  for (std::size_t i = n - 3; i < n; ++i) text[i] = '0';
  _dv_atof(valor, text);
  return valor;
}

FIELDINPUT_API double* VR_STDCALL _Vtrunca(double* valor) {
  return Vtrunca_c(valor, current_format().casas);
}

// Splits the integer by division: 290224 gives day 29, month 2, year 24. The month is checked
// before it indexes kDays, and a two-digit year divisible by 4, including 00, counts as a leap
// year.
FIELDINPUT_API int VR_STDCALL Vdata_valida(int32_t ddmmyy) {
  static const int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int32_t dd = ddmmyy / 10000;
  const int32_t mm = (ddmmyy % 10000) / 100;
  const int32_t yy = ddmmyy % 100;
  if (dd <= 0 || mm < 1 || mm > 12) return 0;
  if (dd > kDays[mm - 1]) return 0;
  if (mm == 2 && dd == 29 && yy % 4 != 0) return 0;
  return 1;
}

FIELDINPUT_API int VR_STDCALL Vhora_valida(int32_t hhmm) {
  // The sign test is needed because a negative value would pass both upper limits.
  return hhmm >= 0 && hhmm / 100 <= 23 && hhmm % 100 <= 59 ? 1 : 0;
}

// Day number with 1 January of year 80 as day 1; years below 80 and invalid months give 0. (y + 3)
// / 4 counts the leap days of earlier years, and the current year's is added only after February.
// For 10384, y is 4: 1460 + 1 + 59 + 1 + 1 = 1522.
FIELDINPUT_API int32_t VR_STDCALL Vdias(int32_t ddmmyy) {
  static const int32_t kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const int32_t dd = ddmmyy / 10000;
  const int32_t mm = (ddmmyy % 10000) / 100;
  const int32_t yy = ddmmyy % 100;
  if (yy < 80 || mm < 1 || mm > 12) return 0;
  const int32_t y = yy - 80;
  int32_t days = 365 * y + (y + 3) / 4 + kBefore[mm - 1] + dd;
  if (y % 4 == 0 && mm > 2) ++days;
  return days;
}

// Positive when b is the later date: 10180 to 10280 gives 32 - 1 = 31.
FIELDINPUT_API int32_t VR_STDCALL Vdifdata(int32_t a, int32_t b) { return Vdias(b) - Vdias(a); }

FIELDINPUT_API int VR_STDCALL Valfapack(unsigned char* dest, const char* texto, int32_t n) {
  return vorn::sixbit::pack6(dest, texto, n, code_of);
}

FIELDINPUT_API int VR_STDCALL Valfaunpack(char* dest, const unsigned char* packed, int32_t n) {
  return vorn::sixbit::unpack6(dest, packed, n);
}

FIELDINPUT_API char* VR_STDCALL Vdescomp(const unsigned char* packed, int32_t n) {
  // The cap is applied here because Valfaunpack receives no size for the static buffer.
  Valfaunpack(g_descomp, packed, n < 60 ? n : 60);
  return g_descomp;
}

}  // extern "C"
