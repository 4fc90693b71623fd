// Money and number texts from outside: MONEYVAL and MONEYVAL4 values, the
// 1- to 8-byte numbers and the packed texts parsed, printed into buffers of
// exactly their documented sizes and parsed back to the same value.
//   selector byte, argument byte, then the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "vorn/fuzz.hpp"
#include "vorn/moneyval2.h"
#include "vorn/moneyval4.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

struct Out {
  std::unique_ptr<char[]> p;
  size_t n;
  explicit Out(size_t size) : p(new char[size ? size : 1]), n(size) {
    std::memset(p.get(), 0x7F, size ? size : 1);
  }
  char* get() { return p.get(); }
  std::string text() const {
    check(n > 0 && std::memchr(p.get(), 0, n) != nullptr);
    return p.get();
  }
};

// The digits of the largest 48-bit magnitude and a sign.
constexpr size_t kValueChars = 16;

template <class V, class Atov, class Vtoa, class Btoa, class Atob>
void value(const char* text, int fixo, int extra, Atov atov, Vtoa vtoa, Btoa btoa, Atob atob) {
  V v{}, back{};
  atov(&v, text);
  // Exactly `fixo` decimals reads back as the value.
  Out a(kValueChars + 2 + static_cast<size_t>(fixo));
  vtoa(&v, a.get(), fixo);
  atov(&back, a.text().c_str());
  check(std::memcmp(&v, &back, sizeof v) == 0);
  const int d = extra % (fixo + 14);
  Out b(kValueChars + 2 + static_cast<size_t>(d));
  vtoa(&v, b.get(), d);
  b.text();
  // Raw units at 20 characters read back; every width stays inside.
  Out c(21);
  btoa(&v, c.get(), 20);
  atob(&back, c.text().c_str());
  check(std::memcmp(&v, &back, sizeof v) == 0);
  const int32_t n = extra % 29;
  Out e(static_cast<size_t>(n) + 1);
  btoa(&v, e.get(), n);
  e.text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorn::fuzz::Input in(data, size);
  const uint8_t select = in.byte();
  const uint8_t arg = in.byte();
  const std::string s = in.rest();
  if (s.size() > 4096) return 0;
  auto text = vorn::fuzz::exact_copy(s);
  switch (select % 5) {
    case 0:
      value<MONEYVAL>(text.get(), *MONEYVAL_aponta_fixo(), arg, MONEYVAL_atov, MONEYVAL_vtoa,
                      MONEYVAL_btoa, MONEYVAL_atob);
      break;
    case 1:
      value<MONEYVAL4>(text.get(), *MONEYVAL4_aponta_fixo(), arg, MONEYVAL4_atov, MONEYVAL4_vtoa,
                       MONEYVAL4_btoa, MONEYVAL4_atob);
      break;
    case 2: {
      // Edits of the value under the number format, and the text formatter.
      MONEYVAL v{};
      MONEYVAL_atov(&v, text.get());
      Out e(MONEYVAL_TAM_ED);
      MONEYVAL_edita(e.get(), &v);
      e.text();
      check(std::strlen(MONEYVAL_ed(&v)) < MONEYVAL_TAM_ED);
      check(std::strlen(MONEYVAL_ed9(&v)) < MONEYVAL_TAM_ED);
      MONEYVAL4 v4{};
      MONEYVAL4_atov(&v4, text.get());
      Out f(MONEYVAL_TAM_ED), g(MONEYVAL_TAM_ED + 14);
      MONEYVAL4_edita(f.get(), &v4);
      MONEYVAL4_edit_casas(g.get(), &v4, arg % (*MONEYVAL4_aponta_fixo() + 14));
      f.text();
      g.text();
      MONEYVAL m{};
      MONEYVAL4_para_MONEYVAL(&m, &v4);
      MONEYVAL4_de_MONEYVAL(&v4, &m);
      Out p(64);
      _MONEYVAL_sprintf(p.get(), "%v|%12v|%-8.3v", &v, &v, &v);
      p.text();
      break;
    }
    case 3: {
      // N-byte numbers: the text into N bytes, printed with d decimals (at
      // most 31 characters) and read back.
      const int nbytes = 1 + arg % 8;
      const int32_t d = (arg >> 3) % 30;
      unsigned char v8[8] = {}, back[8] = {};
      _ato8fixo(v8, text.get(), d);
      Out a(32);
      _8toafixo_carac(a.get(), v8, d, '.');
      _ato8fixo(back, a.text().c_str(), d);
      check(std::memcmp(v8, back, 8) == 0);
      using Ato = int(VR_STDCALL*)(unsigned char*, const char*);
      static const Ato kAto[] = {_ato1, _ato2, _ato3, _ato4, _ato5, _ato6, _ato7, _ato8};
      std::unique_ptr<unsigned char[]> field(new unsigned char[static_cast<size_t>(nbytes)]);
      kAto[nbytes - 1](field.get(), text.get());
      const int32_t n = (arg >> 2) % 24;
      Out b(static_cast<size_t>(n) + 1);
      _8btoa(v8, b.get(), n);
      check(b.text().size() == static_cast<size_t>(n));
      if (nbytes < 8) {
        using Toa = char*(VR_STDCALL*)(char*, const unsigned char*, int32_t);
        static const Toa kToa[] = {_1toafixo, _2toafixo, _3toafixo, _4toafixo,
                                   _5toafixo, _6toafixo, _7toafixo};
        static const Toa kToaV[] = {_1toafixV, _2toafixV, _3toafixV, _4toafixV,
                                    _5toafixV, _6toafixV, _7toafixV};
        Out c(32), e(32);
        kToa[nbytes - 1](c.get(), field.get(), d);
        kToaV[nbytes - 1](e.get(), field.get(), d);
        c.text();
        e.text();
      }
      break;
    }
    default: {
      // Packed texts: n characters in (6n + 7) / 8 bytes, unpacked into
      // n + 1; the unpacked text packs and unpacks to itself (characters
      // outside the alphabet, and those after the end code, do not).
      const int32_t n = arg % 120;
      const size_t bytes = static_cast<size_t>((6 * n + 7) / 8);
      std::unique_ptr<unsigned char[]> p(new unsigned char[bytes ? bytes : 1]()),
          q(new unsigned char[bytes ? bytes : 1]());
      check(Valfapack(p.get(), text.get(), n) == static_cast<int>(bytes));
      Out u(static_cast<size_t>(n) + 1);
      Valfaunpack(u.get(), p.get(), n);
      const std::string once = u.text();
      Valfapack(q.get(), once.c_str(), n);
      Out v(static_cast<size_t>(n) + 1);
      Valfaunpack(v.get(), q.get(), n);
      check(v.text() == once);
      check(std::strlen(Vdescomp(p.get(), n)) < MONEYVAL_TAM_DESCOMP);
      break;
    }
  }
  return 0;
}
