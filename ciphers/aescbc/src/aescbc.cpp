// aescbc: the exports over libcrypto's EVP AES-128-CBC.
#include "vorn/aescbc.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <cstring>

#include "vorn/plat/boundary.hpp"
#include "vorn/plat/mem.hpp"

namespace mem = vorn::plat::mem;

namespace {

// PKCS#7 adds 1 to 16 bytes, so a length of whole blocks still grows by a block: 15 gives 16, 16
// gives 32. The 64-bit type keeps n + 16 from overflowing near INT32_MAX.
int64_t encrypted_size(int64_t n) { return (n + 16) / 16 * 16; }

// The cipher fetched by name once and kept for the process (never freed).
const EVP_CIPHER* aes128cbc() {
  // The first call sets the static, even when several threads arrive together. A null from a
  // failed fetch is kept too, and run then refuses each later call.
  static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
  return cipher;
}

struct Context {
  Context() : ctx(EVP_CIPHER_CTX_new()) {}
  ~Context() { EVP_CIPHER_CTX_free(ctx); }  // wipes the key schedule
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  EVP_CIPHER_CTX* ctx;
};

// Holds run's partial or whole result, so it is wiped on every return path. p is null when the
// allocation fails, which run checks before use.
struct Scratch {
  explicit Scratch(std::size_t n) : p(static_cast<unsigned char*>(mem::alloc(n))), size(n) {}
  ~Scratch() {
    if (p) {
      OPENSSL_cleanse(p, size);
      mem::release(p);
    }
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  unsigned char* p;
  std::size_t size;
};

// The whole result, or -1; nothing reaches out before it is complete.
int32_t run(void* out, const void* in, int32_t n, const void* key, const void* iv, bool encrypt) {
  if (!out || (!in && n != 0) || !key || !iv || n < 0) return -1;
  if (encrypt ? encrypted_size(n) > INT32_MAX : (n == 0 || n % 16 != 0)) return -1;
  const EVP_CIPHER* cipher = aes128cbc();
  if (!cipher) return -1;
  // The 16 spare bytes hold the padding block when encrypting, and the extra block
  // EVP_DecryptUpdate may need when decrypting.
  Scratch buf(static_cast<std::size_t>(n) + 16);
  Context c;
  if (!buf.p || !c.ctx) return -1;
  const auto* k = static_cast<const unsigned char*>(key);
  const auto* v = static_cast<const unsigned char*>(iv);
  const auto* src = static_cast<const unsigned char*>(in);
  int done = 0, last = 0;
  // Final writes where Update stopped. Encrypting 20 bytes gives done 16 and last 16, so 32;
  // decrypting those 32 holds back the last block, giving done 16 and last 4.
  const int ok = encrypt ? EVP_EncryptInit_ex2(c.ctx, cipher, k, v, nullptr) &&
                               EVP_EncryptUpdate(c.ctx, buf.p, &done, src, n) &&
                               EVP_EncryptFinal_ex(c.ctx, buf.p + done, &last)
                         : EVP_DecryptInit_ex2(c.ctx, cipher, k, v, nullptr) &&
                               EVP_DecryptUpdate(c.ctx, buf.p, &done, src, n) &&
                               EVP_DecryptFinal_ex(c.ctx, buf.p + done, &last);
  if (!ok) return -1;
  const int32_t total = done + last;
  // This is the first write to out, made after src has been read to its end, so out may be in.
  std::memmove(out, buf.p, static_cast<std::size_t>(total));
  return total;
}

void call(void* out, const void* in, int32_t* length, const void* key, const void* iv,
          bool encrypt) {
  if (!length) return;
  const int32_t n = *length;
  const int32_t r =
      vorn::plat::guarded(int32_t{-1}, [&] { return run(out, in, n, key, iv, encrypt); });
  *length = r < 0 ? 0 : r;
}

}  // namespace

extern "C" {

AESCBC_API void VR_STDCALL AESCBC_008(void* out, const void* in, int32_t* length, const void* key,
                                      const void* iv) {
  call(out, in, length, key, iv, true);
}

AESCBC_API void VR_STDCALL AESCBC_009(void* out, const void* in, int32_t* length, const void* key,
                                      const void* iv) {
  call(out, in, length, key, iv, false);
}

AESCBC_API int32_t VR_STDCALL AESCBC_010(int32_t n) {
  // Without this test a negative n could give a negative size: -32 would give -16.
  if (n < 0) return 0;
  const int64_t s = encrypted_size(n);
  return s > INT32_MAX ? 0 : static_cast<int32_t>(s);
}

}  // extern "C"
