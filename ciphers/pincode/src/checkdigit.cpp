// The check-digit rule over a parameter table.
#include "vorn/pincode.hpp"

namespace vorn::pincode {

// ISO/IEC 7812-1 in the table's terms: the last digit is the check digit,
// every second digit from it doubles (digit sums of the products), and the
// check digit brings the sum to a multiple of 10. A zero sum is accepted,
// so a string of zeros is valid.
const CheckTable kCheckTable = {
    1,
    10,
    kSumProductDigits | kZeroSumAccepted,
    {0, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2},
    {0, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0},
};

namespace {

bool check_place(std::size_t n, const CheckTable& t, std::size_t* place) {
  if (n < kMinDigits || n > kMaxDigits) return false;
  if (t.position < 1 || t.position > n || t.modulus < 1 || t.modulus > 16) return false;
  *place = n - t.position;
  return true;
}

}  // namespace

char check_digit(const char* digits, std::size_t n, const CheckTable& t) {
  std::size_t place;
  if (!digits || !check_place(n, t, &place)) return 0;
  unsigned sum = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const char c = digits[n - 1 - k];
    if (c < '0' || c > '9') return 0;
    unsigned p = static_cast<unsigned>(c - '0') * t.weights[k];
    if (t.flags & kSumProductDigits) {
      unsigned s = 0;
      for (; p; p /= 10) s += p % 10;
      p = s;
    }
    sum += p;
  }
  if (sum == 0 && !(t.flags & kZeroSumAccepted)) return 0;
  return static_cast<char>('0' + t.map[sum % t.modulus]);
}

bool make_check(char* digits, std::size_t n, const CheckTable& t) {
  const char d = check_digit(digits, n, t);
  if (!d) return false;
  digits[n - t.position] = d;
  return true;
}

bool verify_check(const char* digits, std::size_t n, const CheckTable& t) {
  const char d = check_digit(digits, n, t);
  return d && digits[n - t.position] == d;
}

}  // namespace vorn::pincode
