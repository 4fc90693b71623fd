// The kit's pieces that need neither a maker's library nor the operator
// warnings: digit checks, the FW_ settings reader and raw ESC/POS bytes. A
// build that drives the printer itself links only these.
#include <string>

#include "fpemu/kit.hpp"
#include "vorn/optfile.h"

namespace fpemu::kit {

// An `n` of 0 answers true. A NUL is no digit, so a text shorter than `n` answers false and is not
// read past its end.
bool all_digits(const char* text, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k)
    if (text[k] < '0' || text[k] > '9') return false;
  return true;
}

int ean_check_digit(const char* digits, std::size_t n) {
  int sum = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const int d = digits[n - 1 - k] - '0';
    // Weights run from the right, the last digit taking 3: 1234567 sums 21 + 6 + 15 + 4 + 9 + 2 +
    // 3 = 60. The outer modulo below then turns 10 - 0 into the digit 0 instead of 10.
    sum += k % 2 == 0 ? 3 * d : d;
  }
  return (10 - sum % 10) % 10;
}

namespace {
constexpr char ESC = 0x1B;
constexpr char GS = 0x1D;

// The first two numbers of `tail` are the low and high byte of how many follow them, so a caller
// that adds an argument must raise the first one too.
std::string gs_k(std::initializer_list<int> tail) {
  std::string b = {GS, '(', 'k'};
  for (int c : tail) b += static_cast<char>(c);
  return b;
}

// Store-command length limits and the print position each gives.
constexpr int kQrPositions[][2] = {
    {191, 174}, {204, 170}, {220, 164}, {276, 155}, {331, 144}, {382, 137}, {465, 125}, {529, 109},
    {612, 99},  {674, 92},  {743, 81},  {843, 71},  {916, 66},  {991, 61},  {1063, 56},
};
}  // namespace

std::string escpos_barcode(int m, int height, int width, std::string_view text, bool pad_odd,
                           int position, int font) {
  std::string b = {GS, 'w', static_cast<char>(width),    GS, 'h', static_cast<char>(height),
                   GS, 'H', static_cast<char>(position), GS, 'f', static_cast<char>(font),
                   GS, 'k', static_cast<char>(m)};
  if (m <= 6) {
    // The zero goes in front, so "123" is sent as "0123" and keeps its value.
    if (pad_odd && text.size() % 2 == 1) b += '0';
    b += text;
    b += '\0';
    return b;
  }
  std::string pairs;
  for (std::size_t k = 0; k < text.size(); k += 2) {
    // The mask and the modulo keep each half within 0 to 9 whatever the character, so a pair is at
    // most 99 and fits one byte.
    const int first = (text[k] & 0x0F) % 10;
    const int second = k + 1 < text.size() ? (text[k + 1] & 0x0F) % 10 : 0;
    pairs += static_cast<char>(10 * first + second);
  }
  // The count covers '{' and 'C' too: "123456" makes three pairs and a count of 5.
  b += static_cast<char>(2 + pairs.size());
  b += '{';
  b += 'C';
  b += pairs;
  return b;
}

int qr_position(std::size_t store_length) {
  // The comparison is strict: a length of 190 gives 174, while 191 already falls to the next row
  // and gives 170.
  for (const auto& row : kQrPositions)
    if (static_cast<std::size_t>(row[0]) > store_length) return row[1];
  return 0;
}

std::string escpos_qr_model() { return gs_k({4, 0, 49, 65, 50, 0}); }
std::string escpos_qr_size(int size) { return gs_k({3, 0, 49, 67, size}); }
std::string escpos_qr_level(int level) { return gs_k({3, 0, 49, 69, level}); }
std::string escpos_qr_print() { return gs_k({3, 0, 49, 81, 48}); }

std::string escpos_qr_at(std::size_t data_length) {
  // The 8 are the bytes escpos_qr_store puts before the data. 200 bytes of data make 208, whose
  // first limit above is 220, so the position is 164.
  const int p = qr_position(data_length + 8);
  return {ESC, '$', static_cast<char>(p & 0xFF), static_cast<char>(p >> 8)};
}

bool escpos_qr_store(std::string_view data, std::string* out) {
  // Checked before `out` is touched, so a refused text leaves it as it was.
  if (data.size() > kQrStoreMax) return false;
  const std::size_t n = data.size() + 3;
  // 300 bytes of data give n = 303, sent as 0x2F then 0x01.
  out->assign({GS, '(', 'k', static_cast<char>(n & 0xFF), static_cast<char>(n >> 8), 49, 80, 48});
  out->append(data);
  return true;
}

bool read_setting(const char* token, const Setting* table, std::size_t n) {
  if (!token) return false;
  const char* rest = OPTFILE_compara(token, "FW_", OPTFILE_MAIUSCULAS);
  if (!rest) return false;
  for (std::size_t k = 0; k < n; ++k) {
    const Setting& s = table[k];
    if (s.kind == SettingKind::kInteger) {
      if (OPTFILE_pegou_int(s.value, rest, s.name, OPTFILE_MAIUSCULAS)) return true;
      continue;
    }
    // Flags and exact texts are the whole rest of the token.
    if (OPTFILE_compara(rest, s.name, OPTFILE_MAIUSCULAS | OPTFILE_EXATO)) {
      *s.value = 1;
      return true;
    }
  }
  // A name the table lacks still counts as taken, with no value changed.
  return true;
}

}  // namespace fpemu::kit
