#include <openssl/evp.h>

#include "vorn/webdigest.hpp"

namespace vorn::web {

bool md5(const void* data, std::size_t n, unsigned char (&out)[kMd5Size]) noexcept {
  unsigned int len = 0;
  static const unsigned char kNothing = 0;
  return EVP_Digest(n ? data : &kNothing, n, out, &len, EVP_md5(), nullptr) == 1 && len == kMd5Size;
}

std::string base64(std::string_view bytes) {
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

}  // namespace vorn::web
