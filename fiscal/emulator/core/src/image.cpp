/*
 * Holds the one shared memory image and its 16-bit checksum: starting from a seed, each covered
 * byte is xored in and the sum rotated left by one bit.
 */
#include "fpemu/image.hpp"

namespace fpemu {

constinit Image image{};

uint16_t image_checksum(const Image& im) {
  const auto* p = reinterpret_cast<const uint8_t*>(&im);
  unsigned sum = 0xCAFE;
  for (std::size_t i = kChecksumFirst; i <= kChecksumLast; ++i) {
    const unsigned top = (sum >> 15) & 1u;
    sum = (((sum ^ p[i]) << 1) + top) & 0xFFFFu;
  }
  return static_cast<uint16_t>(sum);
}

void store_checksum(Image& im) { put_le16(im.checksum, image_checksum(im)); }

bool checksum_ok(const Image& im) { return get_le16(im.checksum) == image_checksum(im); }

}  // namespace fpemu
