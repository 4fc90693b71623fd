// Check digits against python3-stdnum, document numbers and letter codes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "vorn/fieldtypes.h"
#include "vorn/testing/support.hpp"

namespace {

using CheckDigits = vorn::testing::TempWorkDir;
using DocumentNumbers = vorn::testing::TempWorkDir;
using LetterCodes = vorn::testing::TempWorkDir;

// Copies the digits into a string first, because f writes its check digits in place and the
// argument may be a literal. The result of f is dropped, so tests that care about it call f
// directly.
std::string stored(int (*f)(char*, int32_t), const char* digits) {
  std::string s = digits;
  f(s.data(), 1);
  return s;
}

TEST_F(CheckDigits, Edges) {
  // The first digit comes from 1*10+1*9+1*8+4*7+4*6+4*5+7*4+7*3+7*2 = 162, which leaves 8 modulo
  // 11, and 11-8 = 3. The second weighs the ten digits from 11 down to 2: 204 leaves 6, and 11-6 =
  // 5. The two zeros therefore become 35.
  EXPECT_EQ(stored(VALGORITM_valida_CPF, "11144477700"), "11144477735");
  std::string cpf = "11144477700";
  EXPECT_EQ(VALGORITM_valida_CPF(cpf.data(), 1), 1);
  struct Case {
    const char* text;
    int want;
  };
  // With store 0 the digits are compared, not written, so the number ending in 00 fails here
  // although it passed above with store 1. Extra digits in front are tolerated as long as they are
  // zeros, which is why 011144477735 passes and 111144477735 does not. A letter in the last place
  // or an empty text gives 0.
  for (const Case& c : {Case{"11144477700", 0},
                        {"11144477735", 1},
                        {"011144477735", 1},
                        {"111144477735", 0},
                        {"0011144477735", 1},
                        {"11144477734", 0},
                        {"1114447773a", 0},
                        {"", 0}}) {
    std::string s = c.text;
    EXPECT_EQ(VALGORITM_valida_CPF(s.data(), 0), c.want) << c.text;
    EXPECT_EQ(s, c.text);  // store 0 writes nothing
  }
  // The twelve digits weigh 5,4,3,2,9,8,7,6,5,4,3,2 and sum to 102, which leaves 3 modulo 11, so
  // the first digit is 8. With that 8 included the second sum is 120, which leaves 10, so the
  // second digit is 1.
  EXPECT_EQ(stored(VALGORITM_valida_CNPJ, "11222333000100"), "11222333000181");
  std::string cnpj = "11222333000181";
  EXPECT_EQ(VALGORITM_valida_CNPJ(cnpj.data(), 0), 1);
  // The rule for extra leading digits is the same as for CPF: a zero in front is ignored, a 1
  // makes the number invalid.
  cnpj = "011222333000181";
  EXPECT_EQ(VALGORITM_valida_CNPJ(cnpj.data(), 0), 1);
  cnpj = "111222333000181";
  EXPECT_EQ(VALGORITM_valida_CNPJ(cnpj.data(), 0), 0);
  // The last character is the place of the check digit. From the right, 4*2+3*3+2*4+1*5 = 30
  // leaves 8 modulo 11, and 11-8 = 3 replaces the 0.
  std::string m = "12340";
  EXPECT_EQ(DIGVERIF_monta_dv_modulo11(m.data(), 1), 1);
  EXPECT_EQ(m, "12343");
  // A blank or a letter among the digits, or a text with no digit before the check place, gives 0
  // and leaves the text as it was, even with store 1.
  for (const char* bad : {"1234 0", "1", "12a40"}) {
    std::string s = bad;
    EXPECT_EQ(DIGVERIF_monta_dv_modulo11(s.data(), 1), 0) << bad;
    EXPECT_EQ(s, bad);
  }
  // All zeros: the sum is 0, so neither digit is written (stdnum refuses
  // such numbers too, and the peer cases leave them out).
  for (const char* zeros : {"00000000000", "00000000000000"}) {
    std::string s = zeros;
    EXPECT_EQ(std::strlen(zeros) == 11 ? VALGORITM_valida_CPF(s.data(), 1)
                                       : VALGORITM_valida_CNPJ(s.data(), 1),
              0);
    EXPECT_EQ(s, zeros);
  }
  // A null text, and a null text with a null descriptor, are answered with 0 and not dereferenced.
  EXPECT_EQ(VALGORITM_valida_CPF(nullptr, 1), 0);
  EXPECT_EQ(VALGORITM_trata(nullptr, nullptr, 1), 0);
}

// Builds a descriptor whose weights are indexed from the right end of the text. pesos[0] stays 0
// from the value initialisation, so with position 0 the old check digit does not influence the sum
// that replaces it.
VALGORITM_descritor descriptor(int position, int modulus, int flags) {
  VALGORITM_descritor d{};
  d.posicao = uint8_t(position);
  d.modulo = uint8_t(modulus);
  d.flags = uint8_t(flags);
  // Luhn's weights, the check position itself weighing nothing.
  for (int k = 1; k < 50; ++k) d.pesos[k] = uint8_t(k % 2 ? 2 : 1);
  // Maps the remainder to the digit that brings the sum to a multiple of ten: 7 gives 3, 0 gives
  // 0, 13 gives 7. Sixteen entries are filled because 16 is the largest modulus accepted.
  for (int k = 0; k < 16; ++k) d.mapa[k] = uint8_t((10 - k % 10) % 10);
  return d;
}

// The sum of the descriptor's products by the rule of its flags, written
// out here as the reference.
int reference_sum(const std::string& text, const VALGORITM_descritor& d) {
  int sum = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    // k counts from the last character, matching the order of pesos. In "120" the 2 is at k = 1
    // and weighs 2, the 1 is at k = 2 and weighs 1.
    int p = d.pesos[k] * (text[text.size() - 1 - k] - '0');
    // Flag 4 is applied before flag 1. For a product of 16 flag 4 gives 16-9 = 7 and flag 1 gives
    // 1+6 = 7; with neither, the full 16 is added.
    if ((d.flags & 4) && p > 9) p -= 9;
    if (d.flags & 1) {
      for (; p; p /= 10) sum += p % 10;
    } else {
      sum += p;
    }
  }
  return sum;
}

// Runs the eight combinations of the three flag bits against four moduli, from 1, where the
// remainder is always 0, to 16, the upper limit. The expected digit comes from reference_sum and
// mapa, so the library is not compared with itself.
TEST_F(CheckDigits, CallerDescriptorsWithEveryFlag) {
  std::mt19937_64 rng(9);
  for (int flags = 0; flags < 8; ++flags) {
    for (int modulus : {1, 7, 10, 16}) {
      const VALGORITM_descritor d = descriptor(0, modulus, flags);
      for (int rep = 0; rep < 40; ++rep) {
        std::string text;
        const int len = 2 + int(rng() % 20);
        for (int i = 0; i < len; ++i) text += char('0' + rng() % 10);
        if (rep == 0) text = std::string(len, '0');  // a sum of 0
        // The last digit weighs 0, so setting it to '0' does not change the sum; it only gives the
        // check digit a known starting value.
        text.back() = '0';
        const int sum = reference_sum(text, d);
        // A sum of 0 is refused unless flag 2 is set. The all-zero text of rep 0 makes sure both
        // outcomes occur for each pair of flags and modulus.
        const bool accepted = sum != 0 || (flags & 2);
        std::string s = text;
        const int r = VALGORITM_trata(s.data(), &d, 1);
        SCOPED_TRACE(::testing::Message() << text << " flags " << flags << " mod " << modulus);
        EXPECT_EQ(r, accepted ? 1 : 0);
        if (accepted) {
          EXPECT_EQ(s.back(), char('0' + d.mapa[sum % modulus]));
          // Verifying with store 0 the digit that was just stored must succeed, which ties the two
          // modes together.
          EXPECT_EQ(VALGORITM_trata(s.data(), &d, 0), 1);
        } else {
          EXPECT_EQ(s, text);
        }
      }
    }
  }
  // Flags 1 and 4 with Luhn's weights are Luhn's check: 7992739871 gives 3.
  const VALGORITM_descritor luhn = descriptor(0, 10, 4);
  // From the right, with the doubled products reduced by 9 where above 9, the sum is
  // 2+7+7+9+6+7+4+9+9+7 = 67. The remainder 7 maps to 3.
  std::string s = "79927398710";
  EXPECT_EQ(VALGORITM_trata(s.data(), &luhn, 1), 1);
  EXPECT_EQ(s, "79927398713");
}

TEST_F(CheckDigits, RejectedDescriptorsAndTexts) {
  std::string text = "1234567";
  // The modulus must lie in 1 to 16: 0 could not divide, and 17 would allow a remainder past the
  // sixteen entries of mapa. Refusal leaves the text untouched.
  for (int modulus : {0, 17, 255}) {
    const VALGORITM_descritor d = descriptor(0, modulus, 0);
    std::string s = text;
    EXPECT_EQ(VALGORITM_trata(s.data(), &d, 1), 0) << modulus;
    EXPECT_EQ(s, text);
  }
  const VALGORITM_descritor d = descriptor(0, 16, 0);  // 16 is the last modulus
  std::string s = text;
  EXPECT_EQ(VALGORITM_trata(s.data(), &d, 1), 1);
  struct Case {
    int length, position, want;
  };
  // The length must be 2 to 50, 50 being the number of weights set in descriptor. The position
  // must lie inside the text: 4 is the last one possible for five characters, 5 is already
  // outside.
  for (const Case& c :
       {Case{1, 0, 0}, {2, 0, 1}, {50, 0, 1}, {51, 0, 0}, {5, 4, 1}, {5, 5, 0}, {5, 200, 0}}) {
    std::string t(std::size_t(c.length), '3');
    // Modulus 11 is in range and flag 2 admits a sum of 0, so a refusal here can come only from
    // the length or the position.
    const VALGORITM_descritor p = descriptor(c.position, 11, 2);
    EXPECT_EQ(VALGORITM_trata(t.data(), &p, 1), c.want) << c.length << " at " << c.position;
    if (!c.want) {
      EXPECT_EQ(t, std::string(std::size_t(c.length), '3'));
    }
  }
}

// Runs a Python script with Debian's interpreter and answers its output.
std::string python(const vorn::testing::TempWorkDir& dir, const std::string& name,
                   const std::string& script) {
  (void)dir;
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // script before the interpreter opens it.
  std::ofstream(name) << script;
  const auto r = vorn::testing::run_command("/usr/bin/python3 " + name);
  EXPECT_EQ(r.status, 0) << script;
  return r.out;
}

// Works in two passes over the same 300 pairs of bodies. First the stored digits are compared with
// those stdnum calculates, then the verdicts on complete numbers, half of them altered, are
// compared with is_valid. The fixed seed makes a failure repeatable.
TEST_F(CheckDigits, CpfAndCnpjAgainstStdnum) {
  std::mt19937_64 rng(1234);
  std::vector<std::string> cpf, cnpj;
  for (int i = 0; i < 300; ++i) {
    std::string a, b;
    for (int k = 0; k < 9; ++k) a += char('0' + rng() % 10);
    for (int k = 0; k < 12; ++k) b += char('0' + rng() % 10);
    cpf.push_back(a);
    cnpj.push_back(b);
  }
  std::ofstream("bodies.txt") << [&] {
    std::string s;
    for (std::size_t i = 0; i < cpf.size(); ++i) s += cpf[i] + " " + cnpj[i] + "\n";
    return s;
  }();
  // The script takes the check digit function under its public name if the module has one and
  // under the underscored name otherwise, so it runs with either form of stdnum.
  const std::string out = python(*this, "peer.py", R"(
import stdnum.br.cpf as cpf, stdnum.br.cnpj as cnpj
calc_cpf = getattr(cpf, 'calc_check_digits', None) or cpf._calc_check_digits
calc_cnpj = getattr(cnpj, 'calc_check_digits', None) or cnpj._calc_check_digits
for line in open('bodies.txt'):
    a, b = line.split()
    print(calc_cpf(a), calc_cnpj(b))
)");
  std::istringstream lines(out);
  for (std::size_t i = 0; i < cpf.size(); ++i) {
    std::string da, db;
    ASSERT_TRUE(lines >> da >> db);
    // The two zeros reserve room for the check digits, which are written over existing characters
    // and not appended.
    std::string a = cpf[i] + "00", b = cnpj[i] + "00";
    EXPECT_EQ(VALGORITM_valida_CPF(a.data(), 1), 1) << cpf[i];
    EXPECT_EQ(a, cpf[i] + da);
    EXPECT_EQ(VALGORITM_valida_CNPJ(b.data(), 1), 1) << cnpj[i];
    EXPECT_EQ(b, cnpj[i] + db);
  }
  // Validity of valid and corrupted numbers, as stdnum sees it. Left out:
  // numbers of all zeros (00000000000, 00000000000000), which stdnum refuses
  // whatever their digits; no random body here is one.
  std::string numbers;
  std::vector<std::string> all;
  for (std::size_t i = 0; i < cpf.size(); ++i) {
    std::string a = cpf[i] + "00", b = cnpj[i] + "00";
    VALGORITM_valida_CPF(a.data(), 1);
    VALGORITM_valida_CNPJ(b.data(), 1);
    // Entries with an odd index get one digit overwritten. With a first digit of 4 and a random 7
    // the new digit is (4+1+7) % 10 = 2. Whether the number is still valid is left to stdnum and
    // not assumed from the index.
    if (i % 2) {
      a[rng() % a.size()] = char('0' + (a[0] - '0' + 1 + rng() % 9) % 10);
      b[rng() % b.size()] = char('0' + (b[0] - '0' + 1 + rng() % 9) % 10);
    }
    // The order must match the lines of numbers.txt, CPF before CNPJ, since the verdicts are read
    // back by position.
    all.push_back(a);
    all.push_back(b);
    numbers += a + "\n" + b + "\n";
  }
  std::ofstream("numbers.txt") << numbers;
  const std::string valid = python(*this, "valid.py", R"(
import stdnum.br.cpf as cpf, stdnum.br.cnpj as cnpj
for line in open('numbers.txt'):
    n = line.strip()
    print(int((cpf if len(n) == 11 else cnpj).is_valid(n)))
)");
  std::istringstream flags(valid);
  for (const std::string& n : all) {
    // Starts at a value that neither answer can have. Output that ends early stops the test at the
    // assertion below.
    int want = -1;
    ASSERT_TRUE(flags >> want);
    std::string s = n;
    const int mine =
        n.size() == 11 ? VALGORITM_valida_CPF(s.data(), 0) : VALGORITM_valida_CNPJ(s.data(), 0);
    EXPECT_EQ(mine, want) << n;
  }
}

TEST_F(DocumentNumbers, Edges) {
  char buf[32];
  const int32_t three = 7, four = 12, five = 345;
  // These functions return 0 for success, the reverse of the check digit functions. The text is
  // the fifth value in four digits, the third in two, the fourth in three, then the check digit of
  // 0345: 5*2+4*3+3*4 = 34 leaves 1, and 11-1 = 10 is written as 0.
  EXPECT_EQ(
      VALGORITM_gera_numero_unico(buf, sizeof buf, &three, &four, &five, nullptr, nullptr, nullptr),
      0);
  EXPECT_STREQ(buf, "0345070120");
  // The text must be shorter than the buffer.
  EXPECT_EQ(VALGORITM_gera_numero_unico(buf, 10, &three, &four, &five, nullptr, nullptr, nullptr),
            1);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(VALGORITM_gera_numero_unico(buf, 11, &three, &four, &five, nullptr, nullptr, nullptr),
            0);
  // The fourth value is required. A missing one fails and empties the buffer, while the third may
  // be left out, as the next successful call shows.
  EXPECT_EQ(VALGORITM_gera_numero_unico(buf, sizeof buf, &three, nullptr, &five, nullptr, nullptr,
                                        nullptr),
            1);
  EXPECT_STREQ(buf, "");
  // Every check digit: of 5th, 6th, 7th and 8th, in that order.
  const int32_t six = 123456, seven = 789, eight = 4321;
  // The sixth, seventh and eighth values do not appear as digits of their own; each contributes
  // just its check digit. The missing third drops its two places, so 012 follows 0345 directly.
  EXPECT_EQ(
      VALGORITM_gera_numero_unico(buf, sizeof buf, nullptr, &four, &five, &six, &seven, &eight), 0);
  auto dv = [](const char* digits) {
    std::string s = std::string(digits) + "0";
    DIGVERIF_monta_dv_modulo11(s.data(), 1);
    return s.back();
  };
  EXPECT_EQ(std::string(buf),
            std::string("0345012") + dv("0345") + dv("123456") + dv("789") + dv("4321"));
  // A buffer size of 0 or below gets no byte at all.
  for (int32_t size : {0, -1}) {
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(
        VALGORITM_gera_numero_unico(buf, size, &three, &four, &five, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(buf[0], '#');
    EXPECT_EQ(
        VALGORITM_gera_numeroB_unico(buf, size, &three, &four, &five, nullptr, nullptr, nullptr),
        1);
    EXPECT_EQ(buf[0], '#');
  }
  EXPECT_EQ(
      VALGORITM_gera_numero_unico(nullptr, 10, &three, &four, nullptr, nullptr, nullptr, nullptr),
      1);

  const int32_t one = 1;
  // The values are packed into one number: the fourth from bit 0, the seventh from bit 10, the
  // third from bit 18 and the fifth from bit 25. Four ones give 1 + 1024 + 262144 + 33554432 =
  // 33817601, padded to eleven digits.
  EXPECT_EQ(VALGORITM_gera_numeroB_unico(buf, sizeof buf, &one, &one, &one, nullptr, &one, nullptr),
            0);
  EXPECT_STREQ(buf, "00033817601");
  // Starting at -1 shows that the sixth and eighth, which the packed number does not carry, are
  // really set to 0 and not skipped.
  int32_t o3 = -1, o4 = -1, o5 = -1, o6 = -1, o7 = -1, o8 = -1;
  EXPECT_EQ(VALGORITM_extrai_numeroB_unico(buf, &o3, &o4, &o5, &o6, &o7, &o8), 0);
  EXPECT_EQ(o3, 1);
  EXPECT_EQ(o4, 1);
  EXPECT_EQ(o5, 1);
  EXPECT_EQ(o7, 1);
  EXPECT_EQ(o6, 0);
  EXPECT_EQ(o8, 0);
  EXPECT_EQ(VALGORITM_extrai_numeroB_unico(nullptr, &o3, &o4, &o5, &o6, &o7, &o8), 1);
  EXPECT_EQ(
      VALGORITM_extrai_numeroB_unico(buf, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // Eleven digits and the terminator need 12 bytes, so 11 is just too small. The failure replaces
  // the old text with an empty one.
  for (int32_t size : {11, 5}) {
    std::strcpy(buf, "keep");
    EXPECT_EQ(VALGORITM_gera_numeroB_unico(buf, size, &one, &one, &one, nullptr, &one, nullptr), 1);
    EXPECT_STREQ(buf, "");
  }
  // The size is sufficient here, so the failure comes from the missing fourth value.
  EXPECT_EQ(VALGORITM_gera_numeroB_unico(buf, 12, &one, nullptr, &one, nullptr, &one, nullptr), 1);
}

TEST_F(DocumentNumbers, PackedNumbersRoundTrip) {
  std::mt19937_64 rng(77);
  for (int rep = 0; rep < 2000; ++rep) {
    // The ranges fill the fields exactly: 7, 10, 11 and 8 bits, 36 in total. The largest packed
    // number, 68719476735, still has eleven digits, so the length stays fixed.
    const int32_t a3 = int32_t(rng() % 128), a4 = int32_t(rng() % 1024), a5 = int32_t(rng() % 2048),
                  a7 = int32_t(rng() % 256);
    const bool has3 = rng() % 2, has5 = rng() % 2, has7 = rng() % 2;
    char buf[16];
    ASSERT_EQ(
        VALGORITM_gera_numeroB_unico(buf, sizeof buf, has3 ? &a3 : nullptr, &a4,
                                     has5 ? &a5 : nullptr, nullptr, has7 ? &a7 : nullptr, nullptr),
        0);
    EXPECT_EQ(std::strlen(buf), 11u);
    int32_t o3, o4, o5, o6, o7, o8;
    VALGORITM_extrai_numeroB_unico(buf, &o3, &o4, &o5, &o6, &o7, &o8);
    EXPECT_EQ(o3, has3 ? a3 : 0);
    EXPECT_EQ(o4, a4);
    EXPECT_EQ(o5, has5 ? a5 : 0);
    EXPECT_EQ(o7, has7 ? a7 : 0);
  }
  // Values wider than their fields keep their low bits.
  const int32_t big = 1024 + 5, wide = 2048 + 3;
  char buf[16];
  VALGORITM_gera_numeroB_unico(buf, sizeof buf, nullptr, &big, &wide, nullptr, nullptr, nullptr);
  int32_t o3, o4, o5, o6, o7, o8;
  VALGORITM_extrai_numeroB_unico(buf, &o3, &o4, &o5, &o6, &o7, &o8);
  EXPECT_EQ(o4, 5);
  EXPECT_EQ(o5, 3);
}

TEST_F(LetterCodes, EveryByteAndNumber) {
  for (int c = 0; c < 256; ++c) {
    const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z',
               digit = c >= '0' && c <= '9';
    // Capitals and small letters share a place, 0 to 25; -1 marks the other bytes. The codes with
    // a 0 in their name reserve 0 for "no letter" and start A at 1, while in the others an unknown
    // byte gives 0, the same as A.
    const int place = upper ? c - 'A' : (lower ? c - 'a' : -1);
    EXPECT_EQ(LETRABIN_para_binario(c), place >= 0 ? place : 0) << c;
    EXPECT_EQ(LETR0BIN_para_binario(c), place >= 0 ? place + 1 : 0) << c;
    EXPECT_EQ(LETRNBIN_para_binario(c), place >= 0 ? place : (digit ? 26 + c - '0' : 0)) << c;
    EXPECT_EQ(LETR0NBIN_para_binario(c), place >= 0 ? place + 1 : (digit ? 27 + c - '0' : 0)) << c;
  }
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ", digits = "0123456789";
  // The range goes past both ends of the four tables, so the fallback is reached from below and
  // above: 'A' where 0 means A, a blank where 0 means no letter.
  for (int n = -1; n <= 40; ++n) {
    EXPECT_EQ(LETRABIN_para_letra(n), n >= 0 && n <= 25 ? letters[n] : 'A') << n;
    EXPECT_EQ(LETR0BIN_para_letra(n), n >= 1 && n <= 26 ? letters[n - 1] : ' ') << n;
    EXPECT_EQ(LETRNBIN_para_letra(n),
              n >= 0 && n <= 25 ? letters[n] : (n >= 26 && n <= 35 ? digits[n - 26] : 'A'))
        << n;
    EXPECT_EQ(LETR0NBIN_para_letra(n),
              n >= 1 && n <= 26 ? letters[n - 1] : (n >= 27 && n <= 36 ? digits[n - 27] : ' '))
        << n;
  }
  EXPECT_EQ(LETR0BIN_para_binario('c'), 3);
  EXPECT_EQ(LETR0BIN_para_letra(0), ' ');
  EXPECT_EQ(LETRNBIN_para_binario('7'), 33);
  EXPECT_EQ(LETRABIN_para_letra(40), 'A');
}

}  // namespace
