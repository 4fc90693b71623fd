// Message digests and Base64 for the web libraries, computed by OpenSSL's libcrypto
// (EVP); no digest is written by hand here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::web {

constexpr std::size_t kMd5Size = 16;

// MD5 (RFC 1321) of the n bytes; false only when libcrypto fails.
bool md5(const void* data, std::size_t n, unsigned char (&out)[kMd5Size]) noexcept;

// Standard Base64 (RFC 4648, '=' padding, no line breaks) of the bytes.
std::string base64(std::string_view bytes);

}  // namespace vorn::web
