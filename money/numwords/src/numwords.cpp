// Amounts in Portuguese words. The appender lives in each call, so the
// call is reentrant; the currency cells are process-wide.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vorn/numwords.h"

namespace {

// The leading blank belongs to the cell, because the amount text adds no separator of its own
// before the currency.
char g_sing[NUMWORDS_TAM_MOEDA] = " REAL";
char g_plur[NUMWORDS_TAM_MOEDA] = " REAIS";

const char* const kUnits[10] = {"",      "UM",   "DOIS", "TRES", "QUATRO",
                                "CINCO", "SEIS", "SETE", "OITO", "NOVE"};
// Indexed by the units digit when the tens digit is 1, so 14 is kTeens[4].
const char* const kTeens[10] = {"DEZ",    "ONZE",      "DOZE",      "TREZE",   "QUATORZE",
                                "QUINZE", "DEZESSEIS", "DEZESSETE", "DEZOITO", "DEZENOVE"};
const char* const kTens[10] = {"",          "",         "VINTE",   "TRINTA",  "QUARENTA",
                               "CINQUENTA", "SESSENTA", "SETENTA", "OITENTA", "NOVENTA"};
const char* const kHundreds[10] = {
    "",           "CENTO",      "DUZENTOS",   "TREZENTOS",  "QUATROCENTOS",
    "QUINHENTOS", "SEISCENTOS", "SETECENTOS", "OITOCENTOS", "NOVECENTOS"};
// Group names from group 1 up; the 18-digit limit reaches group 5.
const char* const kGroupSing[11] = {"",           " MIL",        " MILHAO",     " BILHAO",
                                    " TRILHAO",   " QUATRILHAO", " QUINTILHAO", " SEXTILHAO",
                                    " SEPTILHAO", " OCTILHAO",   " NONILHAO"};
const char* const kGroupPlur[11] = {"",
                                    " MIL",
                                    " MILHOES",
                                    " BILHOES",
                                    " TRILHOES",
                                    " QUATRILHOES",
                                    " QUINTILHOES",
                                    " SEXTILHOES",
                                    " SEPTILHOES",
                                    " OCTILHOES",
                                    " NONILHOES"};

constexpr int kMaxDigits = 20;

// Adds characters while room for the NUL is left.
class Appender {
 public:
  // The text is made empty at once, so a return right after construction leaves "" behind. That
  // write needs a size of at least 1.
  Appender(char* dest, std::size_t size) : dest_(dest), size_(size) { dest_[0] = '\0'; }
  void add(const char* s, std::size_t max = SIZE_MAX) {
    for (std::size_t i = 0; i < max && s[i]; ++i) {
      // One place stays reserved for the NUL. Once the text is full, later calls add nothing
      // either, so a cut text is a prefix of the whole.
      if (len_ + 1 >= size_) return;
      dest_[len_++] = s[i];
      dest_[len_] = '\0';
    }
  }
  std::size_t length() const { return len_; }

 private:
  char* dest_;
  std::size_t size_;
  std::size_t len_ = 0;
};

// The words of one group of three digits.
void group_words(Appender& out, int h, int t, int u) {
  if (h == 1 && t == 0 && u == 0) {
    out.add("CEM");
    return;
  }
  if (h > 0) out.add(kHundreds[h]);
  if (h > 0 && (t || u)) out.add(" E ");
  if (t == 1) out.add(kTeens[u]);
  if (t > 1) out.add(kTens[t]);
  if (t > 1 && u > 0) out.add(" E ");
  // A tens digit of 1 has already taken the units digit into its kTeens word.
  if (t != 1 && u > 0) out.add(kUnits[u]);
}

// A cell's word, bounded in case a caller wrote it without a NUL.
void add_cell(Appender& out, const char* cell) { out.add(cell, NUMWORDS_TAM_MOEDA); }

void set_cell(char* cell, const char* word) {
  if (!word) return;
  cell[0] = ' ';
  std::size_t n = 0;
  while (n < 20 && word[n]) {
    cell[1 + n] = word[n];
    ++n;
  }
  cell[1 + n] = '\0';
}

}  // namespace

extern "C" {

NUMWORDS_API char* VR_STDCALL NUMWORDS_escreve_valor(char* dest, int32_t size, const char* digits) {
  // This test must come before the Appender, whose constructor writes to dest.
  if (!dest || size < 1) return dest;
  Appender out(dest, static_cast<std::size_t>(size));
  if (!digits) return dest;
  const std::size_t n = std::strlen(digits);
  if (n == 0 || n > kMaxDigits) return dest;
  for (std::size_t i = 0; i < n; ++i)
    if (digits[i] < '0' || digits[i] > '9') return dest;

  // A single digit is taken as 0 followed by it.
  char s[kMaxDigits + 1] = "0";
  // The digit 5 becomes "05": no integer digits and 5 cents. The n + 1 bytes include the NUL, so
  // 20 digits fill s exactly.
  std::memcpy(n == 1 ? s + 1 : s, digits, n + 1);
  const std::size_t len = n == 1 ? 2 : n;
  const std::size_t int_len = len - 2;
  // The integer part left-padded with zeros to whole groups of three.
  char ip[kMaxDigits + 3];
  // The integer part 1200 has 4 digits, so pad is 2 and ip holds 001200. With no integer digits,
  // pad and groups are both 0 and the loop over the groups does not run.
  const std::size_t pad = (3 - int_len % 3) % 3;
  std::memset(ip, '0', pad);
  std::memcpy(ip + pad, s, int_len);
  const std::size_t ip_len = pad + int_len;
  const int groups = static_cast<int>(ip_len / 3);
  auto value_of = [&](int g) {  // g counted from the left
    const char* p = ip + 3 * g;
    return (p[0] - '0') * 100 + (p[1] - '0') * 10 + (p[2] - '0');
  };

  out.add("(");
  int counted = 0;
  for (int g = 0; g < groups; ++g) {
    const int v = value_of(g);
    const char* p = ip + 3 * g;
    group_words(out, p[0] - '0', p[1] - '0', p[2] - '0');
    if (v == 0) continue;
    ++counted;
    // The name tables are indexed by position from the right: with three groups, g = 0 gives 2,
    // the millions.
    const int number = groups - 1 - g;
    out.add(v == 1 ? kGroupSing[number] : kGroupPlur[number]);
    int next = g + 1;
    while (next < groups && value_of(next) == 0) ++next;
    if (next < groups) {
      // ", " when a 1-9 follows the first digit of the next non-zero group.
      bool more = false;
      // The scan runs to the end of the integer part. For 1200 nothing follows the 2 of the next
      // group, so the join is " E "; for 1250 the 5 gives ", ", and so does the last 1 of 1001.
      for (std::size_t i = 3 * static_cast<std::size_t>(next) + 1; i < ip_len; ++i)
        if (ip[i] != '0') more = true;
      out.add(more ? ", " : " E ");
    }
  }
  if (counted > 0) {
    bool last_six_zero = int_len > 6;
    // With a single group ip_len - 6 wraps round, but last_six_zero is then false and ends the
    // loop before any read.
    for (std::size_t i = ip_len - 6; last_six_zero && i < ip_len; ++i)
      if (ip[i] != '0') last_six_zero = false;
    if (last_six_zero) {
      // Whole millions take DE and the plural, even for one: UM MILHAO DE REAIS.
      out.add(" DE");
      add_cell(out, g_plur);
    } else if (counted == 1 && std::memcmp(ip + ip_len - 3, "001", 3) == 0) {
      // The singular needs an integer part of exactly 1. 1000001 also ends in 001, but there
      // counted is 2 and the plural is used.
      add_cell(out, g_sing);
    } else {
      add_cell(out, g_plur);
    }
  }
  const int ct = s[len - 2] - '0', cu = s[len - 1] - '0';
  if (ct || cu) {
    if (counted > 0) out.add(" E ");  // words stand before the cents
    group_words(out, 0, ct, cu);
    out.add(ct == 0 && cu == 1 ? " CENTAVO" : " CENTAVOS");
  }
  // A zero amount gets both parentheses and nothing between them, which sets it apart from the
  // empty text of invalid digits.
  out.add(")");
  return dest;
}

NUMWORDS_API char* VR_STDCALL NUMWORDS_aponta_txt_moeda_sing(void) { return g_sing; }
NUMWORDS_API char* VR_STDCALL NUMWORDS_aponta_txt_moeda_plur(void) { return g_plur; }

NUMWORDS_API void VR_STDCALL NUMWORDS_moeda(const char* singular, const char* plural) {
  set_cell(g_sing, singular);
  set_cell(g_plur, plural);
}

}  // extern "C"
