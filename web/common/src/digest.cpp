#include <openssl/evp.h>

#include "vorn/webdigest.hpp"

namespace vorn::web {

bool md5(const void* data, std::size_t n, unsigned char (&out)[kMd5Size]) noexcept {
  unsigned int len = 0;
  static const unsigned char kNothing = 0;
  return EVP_Digest(n ? data : &kNothing, n, out, &len, EVP_md5(), nullptr) == 1 && len == kMd5Size;
}

}  // namespace vorn::web
