/*
 * Hashes bytes through OpenSSL's one-shot EVP call and converts bytes to and from Base64. The
 * buffer forms work by hand over one shared alphabet, allocate nothing and report failure as -1,
 * while the string form leaves the encoding to libcrypto. No state is kept between calls.
 */
#include <openssl/evp.h>

#include "vorn/webdigest.hpp"

namespace vorn::web {

bool md5(const void* data, std::size_t n, unsigned char (&out)[kMd5Size]) noexcept {
  unsigned int len = 0;
  static const unsigned char kNothing = 0;
  // Empty input may come with a null pointer, so a valid address is passed in its place; the
  // length check confirms that the whole array was filled.
  return EVP_Digest(n ? data : &kNothing, n, out, &len, EVP_md5(), nullptr) == 1 && len == kMd5Size;
}

bool sha1(const void* data, std::size_t n, unsigned char (&out)[kSha1Size]) noexcept {
  unsigned int len = 0;
  static const unsigned char kNothing = 0;
  return EVP_Digest(n ? data : &kNothing, n, out, &len, EVP_sha1(), nullptr) == 1 &&
         len == kSha1Size;
}

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(unsigned char c) noexcept {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

int base64_into(const void* data, std::size_t n, char* out, std::size_t size) noexcept {
  if (!out || (n && !data)) return -1;
  const auto* in = static_cast<const unsigned char*>(data);
  std::size_t w = 0;
  for (std::size_t i = 0; i < n; i += 3) {
    // With w = 0 a group needs size 5 or more: four characters fill 0 to 3 and the NUL takes 4.
    if (w + 4 >= size) return -1;  // the group and the NUL after it
    const unsigned v = (unsigned{in[i]} << 16) | (i + 1 < n ? unsigned{in[i + 1]} << 8 : 0u) |
                       (i + 2 < n ? unsigned{in[i + 2]} : 0u);
    out[w++] = kAlphabet[(v >> 18) & 63];
    out[w++] = kAlphabet[(v >> 12) & 63];
    out[w++] = i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
    out[w++] = i + 2 < n ? kAlphabet[v & 63] : '=';
  }
  // Reached with no room only for empty input and size 0, since the loop leaves space for the NUL.
  if (w >= size) return -1;
  out[w] = '\0';
  return static_cast<int>(w);
}

int base64_decode_into(const char* text, unsigned char* out, std::size_t size) noexcept {
  if (!text || (!out && size)) return -1;
  std::size_t w = 0;
  unsigned acc = 0;
  int bits = 0;
  for (const char* p = text; *p; ++p) {
    const int v = sextet(static_cast<unsigned char>(*p));
    if (v < 0) break;
    // Old bits shift out at the top harmlessly, as only the low ones are read. For "Zg==", 25 and
    // 32 make 1632 with 12 bits; shifted right by 4 that is 102, 'f'. The '=' then ends the loop
    // and the 4 spare bits are dropped.
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      if (w >= size) return -1;
      out[w++] = static_cast<unsigned char>(acc >> bits);
    }
  }
  return static_cast<int>(w);
}

std::string base64(std::string_view bytes) {
  // The extra byte holds the NUL that EVP_EncodeBlock writes after the text: 4 input bytes give 9,
  // cut to 8 below.
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

}  // namespace vorn::web
