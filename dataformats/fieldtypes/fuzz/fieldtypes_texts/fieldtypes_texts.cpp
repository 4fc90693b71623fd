// Field texts from outside parsed into fields and edited back, each output
// buffer an allocation of exactly its documented size: quantities, dates
// (from texts and from raw bytes), times, packed codes, fixed texts, digit
// strings, GUIDs and URL encoding. Round trips: edit then parse gives the
// field back.
//   selector byte, argument byte, three raw bytes, then the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "vorn/fieldtypes.h"
#include "vorn/fuzz.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// A buffer of exactly n bytes, to be written and then read as a text that
// must end inside it.
struct Out {
  std::unique_ptr<char[]> p;
  size_t n;
  explicit Out(size_t size) : p(new char[size]), n(size) { std::memset(p.get(), 0x7F, n); }
  char* get() { return p.get(); }
  std::string text() const {
    check(std::memchr(p.get(), 0, n) != nullptr);
    return p.get();
  }
};

template <size_t N>
struct Bytes {
  std::unique_ptr<unsigned char[]> p{new unsigned char[N]()};
  unsigned char* get() { return p.get(); }
};

// A quantity: parse, edit at its documented sizes, parse the edit again.
template <size_t N>
void quantity(int (*atob)(unsigned char*, const char*),
              int (*atob_fixo)(unsigned char*, const char*, int32_t),
              char* (*btoafixo)(char*, const unsigned char*, int32_t),
              char* (*btoa)(char*, const unsigned char*), int digits, int cap,
              const std::string& text, int decimals) {
  auto t = vorn::fuzz::exact_copy(text);
  Bytes<N> q, back;
  atob(q.get(), t.get());
  Out plain(static_cast<size_t>(digits) + 1);
  btoa(plain.get(), q.get());
  const std::string edited = plain.text();
  atob(back.get(), edited.c_str());
  check(std::memcmp(q.get(), back.get(), N) == 0);
  Out fixed(static_cast<size_t>(std::max(digits, decimals + 1)) + 2);
  btoafixo(fixed.get(), q.get(), decimals);
  const std::string f = fixed.text();
  atob_fixo(back.get(), f.c_str(), decimals);
  // Within the digit cap of _atob_fixo the edit reads back as the value.
  if (std::max(digits, decimals + 1) <= cap) check(std::memcmp(q.get(), back.get(), N) == 0);
  atob_fixo(back.get(), t.get(), decimals - 3);
}

void date_edits(const DATAC& q) {
  for (int flags : {0, 1, 2}) {
    Out e(11);
    DATAC_edita_1sep(e.get(), &q, static_cast<char>('/' + flags), flags);
    e.text();
  }
  Out a(11), b(11), c(11), d6(7), d8(9);
  DATAC_edita(a.get(), &q);
  DATAC_edita4(b.get(), &q);
  DATAC_edita_sep(c.get(), &q, '-');
  check(DATAC_dtoa(d6.get(), &q) && d6.text().size() == 6);
  check(DATAC_dtoa_DDMMAAAA(d8.get(), &q) && d8.text().size() == 8);
  a.text();
  b.text();
  c.text();
  // A calendar date in the bit-field encoding reads back from its
  // eight digits.
  if (DATAC_valida(&q) && DATAC_ano1(&q) <= 9999) {
    DATAC back{};
    DATAC_fmt_atod(&back, 1, 1, d8.get());
    check(DATAC_compara(&q, &back) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorn::fuzz::Input in(data, size);
  const uint8_t select = in.byte();
  const uint8_t arg = in.byte();
  const std::string raw = in.take(3);
  const std::string text = in.rest();
  if (text.size() > 4096) return 0;
  auto t = vorn::fuzz::exact_copy(text);
  unsigned char r[3] = {};
  std::memcpy(r, raw.data(), raw.size());
  const int decimals = arg % 70;
  switch (select % 10) {
    case 0:
      quantity<9>(BINQ9_atob, BINQ9_atob_fixo, BINQ9_btoafixo, BINQ9_btoa, 21, 49, text, decimals);
      break;
    case 1:
      quantity<18>(BINQ18_atob, BINQ18_atob_fixo, BINQ18_btoafixo, BINQ18_btoa, 42, 61, text,
                   decimals);
      break;
    case 2:
      quantity<21>(BINQ21_atob, BINQ21_atob_fixo, BINQ21_btoafixo, BINQ21_btoa, 50, 69, text,
                   decimals);
      break;
    case 3: {
      // Dates from texts in both formats and flags, and from raw bytes.
      for (int format : {0, 1}) {
        for (int flag : {0, 1}) {
          DATAC q{};
          DATAC_fmt_atod(&q, format, flag, t.get());
          date_edits(q);
        }
      }
      DATAC q{{r[0], r[1], r[2]}};
      date_edits(q);
      break;
    }
    case 4: {
      const HORAC h{{r[0], r[1]}};
      const HHMMSS s{r[0], r[1], r[2]};
      Out a(7), b(7), c(12), d(12), e(12);
      HORAC_edita(a.get(), &h);
      HORAC_edita_sep(b.get(), &h, static_cast<char>(arg));
      HHMMSS_edita(c.get(), &s);
      HHMMSS_edita_sep(d.get(), &s, 'h', arg & 1);
      HHMMSS_edita_hhmm(e.get(), &s);
      a.text();
      b.text();
      c.text();
      d.text();
      e.text();
      break;
    }
    case 5: {
      // Packed codes of n characters: store, read at a width, store again.
      const int32_t n = arg % 64;
      const int32_t flags = select >> 4;
      const size_t bytes = static_cast<size_t>((6 * n + 7) / 8);
      std::unique_ptr<unsigned char[]> f(new unsigned char[bytes ? bytes : 1]()),
          g(new unsigned char[bytes ? bytes : 1]());
      const int all_in = CODALFA_opc_salva(f.get(), t.get(), n, flags & 7);
      const int32_t width = r[0] % 80;
      Out out(static_cast<size_t>(std::max(n, width)) + 1);
      CODALFA_opc_extrai(out.get(), f.get(), n, flags & 3, width);
      Out plain(static_cast<size_t>(n) + 1);
      CODALFA_extrai(plain.get(), f.get(), n);
      const std::string p = plain.text();
      CODALFA_opc_salva(g.get(), p.c_str(), n, 0);
      // A text of the alphabet that fits, stored without flags, reads back
      // and stores the same.
      if (all_in == 1 && (flags & 7) == 0 && std::strlen(t.get()) <= static_cast<size_t>(n))
        check(CODALFA_compara(f.get(), g.get(), n) == 0);
      out.text();
      break;
    }
    case 6: {
      // Fixed texts and digit strings.
      const int32_t n = 1 + arg % 60;
      std::unique_ptr<char[]> f(new char[static_cast<size_t>(n)]);
      std::memset(f.get(), 'x', static_cast<size_t>(n));
      CODSTR_opc_salva(f.get(), t.get(), n, select >> 7);
      const int32_t width = r[0] % 80;
      Out a(static_cast<size_t>(width) + 1), b(static_cast<size_t>(n) + 1);
      CODSTR_opc_extrai(a.get(), f.get(), n, width, select >> 7);
      CODSTR_extrai(b.get(), f.get(), n);
      a.text();
      b.text();
      Bytes<sizeof(BSTR38)> s, s2;
      BSTR38_atob(s.get(), t.get());
      Out d(39);
      BSTR38_btoa(d.get(), s.get());
      const std::string digits = d.text();
      BSTR38_atob(s2.get(), digits.c_str());
      check(std::memcmp(s.get(), s2.get(), sizeof(BSTR38)) == 0);
      break;
    }
    case 7: {
      Bytes<16> g, back;
      VGUID_parse(g.get(), t.get());
      Out s(39);
      VGUID_string(s.get(), g.get(), select >> 4);
      VGUID_parse(back.get(), s.text().c_str());
      check(std::memcmp(g.get(), back.get(), 16) == 0);
      break;
    }
    case 8: {
      // URL encoding and back; the decoding is never longer than its text.
      Out enc(3 * text.size() + 1);
      URLENCOD_codifica(enc.get(), t.get());
      Out dec(text.size() + 1);
      URLENCOD_decodifica(dec.get(), enc.text().c_str());
      check(dec.text() == std::string(t.get()));
      Out raw_dec(text.size() + 1);
      URLENCOD_decodifica(raw_dec.get(), t.get());
      raw_dec.text();
      break;
    }
    default: {
      // Binaries by size with decimals, text to field and back.
      const int32_t n = 1 + arg % 24;
      std::unique_ptr<unsigned char[]> f(new unsigned char[static_cast<size_t>(n)]());
      VBINARIO_atobfixo(n, f.get(), t.get(), r[0] % 30);
      Out out(80);
      VBINARIO_btoafixo(n, out.get(), f.get(), r[0] % 30);
      out.text();
      // Check digits written into the text itself (its own length).
      VALGORITM_valida_CPF(t.get(), select & 0x10);
      VALGORITM_valida_CNPJ(t.get(), select & 0x20);
      break;
    }
  }
  return 0;
}
