// cipherdes: the exports over pincode's DES.
#include "vorn/cipherdes.h"

#include <cstring>

#include "vorn/pincode.hpp"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/mem.hpp"

namespace pc = vorn::pincode;
namespace mem = vorn::plat::mem;

// CIPHERDES_versao_da_biblioteca returns this same array, so both exports give one address.
extern "C" CIPHERDES_API const char _CIPHERDES_texto_id_versao[] = "CIPHERDES 1.2.1";

namespace {

constexpr uint8_t kHead = 0x55;
constexpr uint8_t kTail = 0xAA;
constexpr uint8_t kFill = 0x76;

// The 4 extra bytes are the head, the two of L and the tail; adding 7 more rounds up to a block. 4
// gives 8 and 5 gives 16. The smallest frame is 8, so 0 is free to mean a refused length.
int32_t framed_size(int32_t length) {
  if (length < 0 || length > CIPHERDES_MAX_DADOS) return 0;
  return (length + 11) / 8 * 8;
}

int32_t short_block(const void* in, void* out, const void* key, bool encrypt) {
  if (!in || !out || !key) return 0;
  // Parity is set on a copy, so the caller's key is not changed. The copy then serves as both key
  // and initial vector, and is wiped whether or not the key is accepted.
  uint8_t k[8];
  std::memcpy(k, key, 8);
  pc::set_odd_parity(k);
  pc::DesKey des;
  int32_t result = 0;
  if (des.set(k) == 0) {
    // Within one block CFB-64 has no feedback: the data is XORed with the
    // first 4 bytes of E(k'), whichever way.
    uint8_t buf[4];
    int num = 0;
    des.cfb64(static_cast<const uint8_t*>(in), buf, 4, k, &num, encrypt);
    std::memcpy(out, buf, 4);
    pc::cleanse(buf, sizeof buf);
    result = 1;
  }
  pc::cleanse(k, sizeof k);
  return result;
}

// A scratch buffer from mem::alloc, wiped before it is freed.
struct Scratch {
  explicit Scratch(std::size_t n) : p(static_cast<uint8_t*>(mem::alloc(n))), size(n) {}
  ~Scratch() {
    if (p) {
      pc::cleanse(p, size);
      mem::release(p);
    }
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  uint8_t* p;
  std::size_t size;
};

// Builds the frame in scratch memory and encrypts it there. The length, pointers, key and
// allocation are checked before out is written, so a refusal leaves it untouched.
int32_t encode(const void* data, int32_t length, void* out, const void* key) {
  const int32_t size = framed_size(length);
  if ((!data && length != 0) || !out || !key || size == 0) return 0;
  // One schedule for the whole call, checked before any byte is written.
  pc::DesKey des;
  if (des.set(static_cast<const uint8_t*>(key)) != 0) return 0;
  Scratch frame(static_cast<std::size_t>(size));
  if (!frame.p) return 0;
  uint8_t* f = frame.p;
  f[0] = kHead;
  // L goes low byte first: 300 is stored as 0x2C, 0x01. framed_size has already limited it to
  // 65,535, so two bytes are enough.
  f[1] = static_cast<uint8_t>(length & 0xFF);
  f[2] = static_cast<uint8_t>(length >> 8);
  // memcpy may not be given a null pointer even for 0 bytes, and data may be null when length is
  // 0.
  if (length > 0) std::memcpy(f + 3, data, static_cast<std::size_t>(length));
  f[3 + length] = kTail;
  // The filler is 0 to 7 bytes: a length of 5 has a size of 16 and takes 7, a length of 4 takes
  // none.
  std::memset(f + 4 + length, kFill, static_cast<std::size_t>(size - 4 - length));
  for (int32_t b = 0; b < size; b += 8) des.encrypt_block(f + b, f + b);
  std::memcpy(out, f, static_cast<std::size_t>(size));
  return 1;
}

int32_t decode(const void* in, int32_t length, void* out, int32_t* data_length, const void* key) {
  if (!in || !key || length <= 0 || length % 8 != 0) return 0;
  pc::DesKey des;
  if (des.set(static_cast<const uint8_t*>(key)) != 0) return 0;
  Scratch frame(static_cast<std::size_t>(length));
  if (!frame.p) return 0;
  uint8_t* f = frame.p;
  const auto* src = static_cast<const uint8_t*>(in);
  // Decrypts the whole buffer aside, because L and the tail can only be checked in plain form.
  // length is at least 8 here, so the first three bytes exist.
  for (int32_t b = 0; b < length; b += 8) des.decrypt_block(src + b, f + b);
  if (f[0] != kHead) return 0;
  const int32_t l = f[1] | (f[2] << 8);
  // The size test must come first, as it keeps f[3 + l] inside the frame. In 16 bytes, 12 is the
  // largest L that passes, with its tail at index 15.
  if (l + 4 > length || f[3 + l] != kTail) return 0;
  if (out && l > 0) std::memcpy(out, f + 3, static_cast<std::size_t>(l));
  if (data_length) *data_length = l;
  return 1;
}

}  // namespace

extern "C" {

CIPHERDES_API int32_t VR_STDCALL CIPHERDES_001(const void* in, void* out, const void* key) {
  return vorn::plat::guarded(0, [&] { return short_block(in, out, key, true); });
}

CIPHERDES_API int32_t VR_STDCALL CIPHERDES_002(const void* in, void* out, const void* key) {
  return vorn::plat::guarded(0, [&] { return short_block(in, out, key, false); });
}

CIPHERDES_API int32_t VR_STDCALL CIPHERDES_005(const void* data, int32_t length, void* out,
                                               const void* key) {
  return vorn::plat::guarded(0, [&] { return encode(data, length, out, key); });
}

CIPHERDES_API int32_t VR_STDCALL CIPHERDES_006(const void* in, int32_t length, void* out,
                                               int32_t* data_length, const void* key) {
  return vorn::plat::guarded(0, [&] { return decode(in, length, out, data_length, key); });
}

CIPHERDES_API int32_t VR_STDCALL CIPHERDES_007(int32_t length) { return framed_size(length); }

CIPHERDES_API const char* VR_STDCALL CIPHERDES_versao_da_biblioteca(void) {
  return _CIPHERDES_texto_id_versao;
}

}  // extern "C"
