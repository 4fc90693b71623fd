// Message digests and Base64 for the web libraries, computed by OpenSSL's libcrypto
// (EVP); no digest is written by hand here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::web {

constexpr std::size_t kMd5Size = 16;
constexpr std::size_t kSha1Size = 20;

// MD5 (RFC 1321) of the n bytes; false only when libcrypto fails.
bool md5(const void* data, std::size_t n, unsigned char (&out)[kMd5Size]) noexcept;

// SHA-1 (FIPS 180-1) of the n bytes; false only when libcrypto fails.
bool sha1(const void* data, std::size_t n, unsigned char (&out)[kSha1Size]) noexcept;

// Base64 into a caller's buffer of `size` bytes, NUL-terminated: the
// characters written, or -1 when a group of 4 or the final NUL would reach
// the end of the buffer (so the text needs at least one byte to spare).
int base64_into(const void* data, std::size_t n, char* out, std::size_t size) noexcept;
// Decodes standard Base64 (padding optional, stops at the first byte
// outside the alphabet) into `size` bytes: the bytes written, or -1 when
// they do not fit.
int base64_decode_into(const char* text, unsigned char* out, std::size_t size) noexcept;

// Standard Base64 (RFC 4648, '=' padding, no line breaks) of the bytes.
std::string base64(std::string_view bytes);

}  // namespace vorn::web
