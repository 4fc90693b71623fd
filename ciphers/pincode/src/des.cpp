// The tree's only calls of libcrypto's DES. The DES_* routines are
// deprecated in OpenSSL 3 but, unlike single DES through EVP, need no
// legacy provider loaded into the host's process.
#include <openssl/crypto.h>
#include <openssl/des.h>

#include <cstring>

#include "vorn/pincode.hpp"

namespace vorn::pincode {

static_assert(sizeof(DES_key_schedule) <= 128 && alignof(DES_key_schedule) <= 16);

namespace {
DES_key_schedule* ks(unsigned char* p) { return reinterpret_cast<DES_key_schedule*>(p); }
const DES_key_schedule* ks(const unsigned char* p) {
  return reinterpret_cast<const DES_key_schedule*>(p);
}
}  // namespace

DesKey::~DesKey() { wipe(); }

void DesKey::wipe() {
  OPENSSL_cleanse(schedule_, sizeof schedule_);
  ready_ = false;
}

int DesKey::set(const uint8_t key[8]) {
  wipe();
  DES_cblock copy;
  std::memcpy(copy, key, 8);
  const int r = DES_set_key_checked(&copy, ks(schedule_));
  OPENSSL_cleanse(copy, sizeof copy);
  if (r == 0) {
    ready_ = true;
    return 0;
  }
  wipe();
  if (r == -1) return kKeyParity;
  if (r == -2) return kKeyWeak;
  return kKeyOther;  // no such answer from this libcrypto; kept for another
}

void DesKey::encrypt_block(const uint8_t in[8], uint8_t out[8]) const {
  DES_cblock i, o;
  std::memcpy(i, in, 8);
  DES_ecb_encrypt(&i, &o, const_cast<DES_key_schedule*>(ks(schedule_)), DES_ENCRYPT);
  std::memcpy(out, o, 8);
  OPENSSL_cleanse(i, 8);
  OPENSSL_cleanse(o, 8);
}

void DesKey::decrypt_block(const uint8_t in[8], uint8_t out[8]) const {
  DES_cblock i, o;
  std::memcpy(i, in, 8);
  DES_ecb_encrypt(&i, &o, const_cast<DES_key_schedule*>(ks(schedule_)), DES_DECRYPT);
  std::memcpy(out, o, 8);
  OPENSSL_cleanse(i, 8);
  OPENSSL_cleanse(o, 8);
}

void DesKey::cfb64(const uint8_t* in, uint8_t* out, std::size_t n, uint8_t iv[8], int* num,
                   bool encrypt) const {
  DES_cfb64_encrypt(in, out, static_cast<long>(n), const_cast<DES_key_schedule*>(ks(schedule_)),
                    reinterpret_cast<DES_cblock*>(iv), num, encrypt ? DES_ENCRYPT : DES_DECRYPT);
}

void set_odd_parity(uint8_t key[8]) { DES_set_odd_parity(reinterpret_cast<DES_cblock*>(key)); }

void cleanse(void* p, std::size_t n) { OPENSSL_cleanse(p, n); }

}  // namespace vorn::pincode
