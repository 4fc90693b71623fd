// Money field entry: N-byte numbers typed in a window of fieldinput's
// table through its field editor, and money values shown in a window.
#include <cstdint>
#include <cstring>
#include <string>

#include "vorn/entry_window.hpp"
#include "vorn/money_text.hpp"
#include "settings.hpp"
#include "vorn/fieldinput.h"
#include "vorn/moneyval2.h"
#include "vorn/plat/boundary.hpp"

using vorn::plat::guarded_void;

namespace vorn::money {
namespace {

// Window number used by the pree_ functions, which have no window argument. Callers change it
// through MONEYVAL_aponta_pree_janela; the _Npega functions take their window as a parameter
// instead.
int32_t g_pree_janela = 0;

// Zeroing first and then copying to the front keeps the value, because the low byte comes first. n
// must be between 0 and 8, the size of v8.
void largo(unsigned char (&v8)[8], const unsigned char* num, int n) {
  std::memset(v8, 0, sizeof v8);
  std::memcpy(v8, num, static_cast<std::size_t>(n));
}

// Chooses the text the editor starts with: the current number, the number after it was cleared,
// the caller's text, or nothing. Oculto also adds the FIELDINPUT_M_OCULTO mode.
enum class Tipo { Numero, Zero, Texto, Oculto };

// The pree_ entry: asks again while the typed number does not fit N bytes.
int pree(int n, Tipo tipo, const char* prompt, const char* texto, int32_t t, int32_t d,
         unsigned char* num, const unsigned char* fim) {
  VJANELA* j = entry_window(g_pree_janela);
  // 255 is answered before num is touched or the editor runs.
  if (!j || !num) return 255;
  // A negative d would make t - d larger than the total t, so it counts as 0.
  if (d < 0) d = 0;
  // Must come before largo, so that the start text is built from the cleared number, "0.00" for d
  // = 2. The caller's number stays 0 if the entry ends without a new one.
  if (tipo == Tipo::Zero) std::memset(num, 0, static_cast<std::size_t>(n));
  unsigned char v8[8];
  largo(v8, num, n);
  if (tipo == Tipo::Texto) {
    set_initial(*j, texto);
  } else if (tipo == Tipo::Oculto) {
    set_initial(*j, "");
  } else {
    char txt[64];
    // The separator has to be '.', since it is the one _ato8fixo accepts when the text is read
    // back.
    _8toafixo_carac(txt, v8, d, '.');
    set_initial(*j, txt);
  }
  int32_t modo = FIELDINPUT_M_PROMPT | FIELDINPUT_M_INICIA | FIELDINPUT_M_EDITA;
  if (d > 0) modo |= FIELDINPUT_M_PONTO;
  if (tipo == Tipo::Oculto) modo |= FIELDINPUT_M_OCULTO;
  for (;;) {
    // t is the total and d is taken out of it: t = 10 with d = 2 passes 8 and 2. This runs again
    // for each repeated entry.
    set_entry(*j, prompt, Vformint, fim, t - d, d);
    FIELDINPUT_manip_info(j, modo);
    // Only the end key (or a stop code, or no reader): the number stays.
    if (*FIELDINPUT_aponta_tecinic() == *FIELDINPUT_aponta_tecfim()) break;
    unsigned char w8[8];
    // The result is scaled by 10^d, so "12.5" with d = 2 becomes 1250, and the size test below
    // applies to that scaled number.
    _ato8fixo(w8, j->digitado, d);
    bool cabe = true;
    // The number fits when the bytes from n upward are zero. For n = 1, 255 passes and 256 does
    // not, because w8[1] is 1. For n = 8 the loop has nothing to test.
    for (int i = n; i < 8; ++i)
      if (w8[i]) cabe = false;
    // num has not been written yet, so a refused entry leaves it as it was.
    if (!cabe) continue;
    std::memcpy(num, w8, static_cast<std::size_t>(n));
    break;
  }
  return *FIELDINPUT_aponta_tecfim();
}

// One pass without the size test and repeat of pree: only the low n bytes are kept, so 300 entered
// for n = 1 is stored as 44. The window comes from w, and there are no decimals.
int pega(int n, unsigned char* num, int32_t w, const char* prompt, int32_t t,
         const unsigned char* fim) {
  VJANELA* j = entry_window(w);
  if (!j || !num) return 255;
  unsigned char v8[8];
  largo(v8, num, n);
  char txt[64];
  _8toafixo_carac(txt, v8, 0, '.');
  set_initial(*j, txt);
  set_entry(*j, prompt, Vformint, fim, t, 0);
  FIELDINPUT_manip_info(j, FIELDINPUT_M_PROMPT | FIELDINPUT_M_INICIA | FIELDINPUT_M_EDITA);
  unsigned char w8[8];
  _ato8(w8, j->digitado);
  std::memcpy(num, w8, static_cast<std::size_t>(n));
  return *FIELDINPUT_aponta_tecfim();
}

char* form_vali(VJANELA* j, const MONEYVAL* v) {
  if (!j) return nullptr;
  if (!v) {
    j->inicial[0] = '\0';
    return j->inicial;
  }
  // Emptied before the guarded call, so that if edit throws, the window shows no text left from an
  // earlier value.
  j->inicial[0] = '\0';
  guarded_void([&] { set_initial(*j, edit(v->b, g_centavos, g_fixo).c_str()); });
  return j->inicial;
}

}  // namespace
}  // namespace vorn::money

using namespace vorn::money;

extern "C" {

MONEYVAL2_API int32_t* VR_STDCALL MONEYVAL_aponta_pree_janela(void) { return &g_pree_janela; }

MONEYVAL2_API char* VR_STDCALL _form_vali(VJANELA* janela, const MONEYVAL* v) {
  return form_vali(janela, v);
}

// Leaves out FIELDINPUT_M_EDITA, which the entry functions do pass. A null v shows an empty text,
// and an unavailable window answers 0.
MONEYVAL2_API int VR_STDCALL Vmsgv(int32_t w, const char* prompt, const MONEYVAL* v) {
  VJANELA* j = entry_window(w);
  if (!j) return 0;
  j->prompt = prompt;
  form_vali(j, v);
  return FIELDINPUT_manip_info(j, FIELDINPUT_M_PROMPT | FIELDINPUT_M_INICIA);
}

// One expansion defines seven exported functions whose names carry N, such as pree_3bfixo and
// _3pega. The "byte" forms pass d = 0. Mind the argument order: _Npega takes num first, while the
// pree_ forms take the prompt first.
#define VORN_PREE(N)                                                                               \
  MONEYVAL2_API int VR_STDCALL pree_##N##bfixo(const char* p, int32_t t, int32_t d,                \
                                               unsigned char* num, const unsigned char* fim) {     \
    return pree(N, Tipo::Numero, p, nullptr, t, d, num, fim);                                      \
  }                                                                                                \
  MONEYVAL2_API int VR_STDCALL pree_z_##N##bfixo(const char* p, int32_t t, int32_t d,              \
                                                 unsigned char* num, const unsigned char* fim) {   \
    return pree(N, Tipo::Zero, p, nullptr, t, d, num, fim);                                        \
  }                                                                                                \
  MONEYVAL2_API int VR_STDCALL pree_##N##bfixo_c(const char* p, const char* ini, int32_t t,        \
                                                 int32_t d, unsigned char* num,                    \
                                                 const unsigned char* fim) {                       \
    return pree(N, Tipo::Texto, p, ini, t, d, num, fim);                                           \
  }                                                                                                \
  MONEYVAL2_API int VR_STDCALL pree_##N##byte(const char* p, int32_t t, unsigned char* num,        \
                                              const unsigned char* fim) {                          \
    return pree(N, Tipo::Numero, p, nullptr, t, 0, num, fim);                                      \
  }                                                                                                \
  MONEYVAL2_API int VR_STDCALL pree_z_##N##byte(const char* p, int32_t t, unsigned char* num,      \
                                                const unsigned char* fim) {                        \
    return pree(N, Tipo::Zero, p, nullptr, t, 0, num, fim);                                        \
  }                                                                                                \
  MONEYVAL2_API int VR_STDCALL pree_##N##byte_sg(const char* p, int32_t t, unsigned char* num,     \
                                                 const unsigned char* fim) {                       \
    return pree(N, Tipo::Oculto, p, nullptr, t, 0, num, fim);                                      \
  }                                                                                                \
  MONEYVAL2_API int VR_STDCALL _##N##pega(unsigned char* num, int32_t w, const char* p, int32_t t, \
                                          const unsigned char* fim) {                              \
    return pega(N, num, w, p, t, fim);                                                             \
  }

// N becomes part of the names and also the byte count, so it must be a plain digit from 1 to 8;
// largo and the w8 buffers hold no more.
VORN_PREE(1)
VORN_PREE(2)
VORN_PREE(3)
VORN_PREE(4)
VORN_PREE(5)
VORN_PREE(6)
VORN_PREE(7)
VORN_PREE(8)

#undef VORN_PREE

}  // extern "C"
