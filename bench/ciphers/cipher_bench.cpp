// cipherdes and aescbc on 16 B, 1 KiB and 1 MiB beside libcrypto's EVP
// DES-ECB (the legacy provider loaded here only) and AES-128-CBC called
// directly; a framed encryption with one key schedule per block for the
// ratio against one schedule per call; pintoken per call; and the openssl
// command's own speed figures, run at the start of the same session.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vorn/aescbc.h"
#include "vorn/cipherdes.h"
#include "vorn/pincode.hpp"
#include "vorn/pintoken.h"

namespace pc = vorn::pincode;

namespace {

const uint8_t kDesKey[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
const uint8_t kAesKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                             0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
const uint8_t kIv[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

std::vector<uint8_t> data(std::size_t n) {
  // Seeding with the length gives the same bytes on each run, so functions compared at one size
  // work on equal input.
  std::mt19937 rng(static_cast<unsigned>(n));
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// A frame holds at most 65,535 bytes: 1 MiB goes as 16 frames of 64 KiB
// less one byte each, and the last of 16 bytes.
std::vector<int32_t> pieces(int64_t n) {
  std::vector<int32_t> p;
  // The subtraction may take n below zero after the last piece, which ends the loop. With the
  // limit at 65,535, a length of 70,000 gives 65,535 and 4,465, and a length of 0 gives no pieces.
  for (; n > 0; n -= CIPHERDES_MAX_DADOS) {
    p.push_back(static_cast<int32_t>(n < CIPHERDES_MAX_DADOS ? n : CIPHERDES_MAX_DADOS));
  }
  return p;
}

void BM_cipherdes_005(benchmark::State& state) {
  const auto in = data(static_cast<std::size_t>(state.range(0)));
  const auto parts = pieces(state.range(0));
  // Sized for the largest frame and overwritten by each piece, so only the last frame is left in
  // it.
  std::vector<uint8_t> out(CIPHERDES_007(CIPHERDES_MAX_DADOS));
  for (auto _ : state) {
    std::size_t at = 0;
    for (int32_t l : parts) {
      benchmark::DoNotOptimize(CIPHERDES_005(in.data() + at, l, out.data(), kDesKey));
      at += static_cast<std::size_t>(l);
    }
  }
  // Counts the plain bytes, without what framing adds, so the rate compares directly with the EVP
  // runs.
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_cipherdes_006(benchmark::State& state) {
  const auto in = data(static_cast<std::size_t>(state.range(0)));
  const auto parts = pieces(state.range(0));
  // The frames are encrypted before the timed loop, each in a buffer of its own size, because a
  // frame has to be decrypted whole.
  std::vector<std::vector<uint8_t>> enc;
  std::size_t at = 0;
  for (int32_t l : parts) {
    enc.emplace_back(CIPHERDES_007(l));
    CIPHERDES_005(in.data() + at, l, enc.back().data(), kDesKey);
    at += static_cast<std::size_t>(l);
  }
  std::vector<uint8_t> out(CIPHERDES_MAX_DADOS);
  // Receives the length of the decrypted piece. The loop does not check it.
  int32_t l = 0;
  for (auto _ : state) {
    for (const auto& e : enc) {
      benchmark::DoNotOptimize(
          CIPHERDES_006(e.data(), static_cast<int32_t>(e.size()), out.data(), &l, kDesKey));
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// The framed encryption as first written: a checked key schedule for every
// 8-byte block.
int32_t frame_schedule_per_block(const uint8_t* d, int32_t l, uint8_t* out) {
  const int32_t size = CIPHERDES_007(l);
  // The fill value covers whatever follows the end mark, so only the header, data and mark need
  // writing.
  std::vector<uint8_t> f(static_cast<std::size_t>(size), 0x76);
  f[0] = 0x55;
  // The length goes in low byte first: 1,024 is stored as 0x00, 0x04.
  f[1] = static_cast<uint8_t>(l);
  f[2] = static_cast<uint8_t>(l >> 8);
  std::memcpy(f.data() + 3, d, static_cast<std::size_t>(l));
  f[3 + l] = 0xAA;
  // The loop steps by whole blocks, so CIPHERDES_007 must give a multiple of 8 with room for the
  // data and its 4 framing bytes.
  for (int32_t b = 0; b < size; b += 8) {
    pc::DesKey des;
    if (des.set(kDesKey) != 0) return 0;
    des.encrypt_block(f.data() + b, out + b);
  }
  return 1;
}

void BM_cipherdes_005_schedule_per_block(benchmark::State& state) {
  const auto in = data(static_cast<std::size_t>(state.range(0)));
  const auto parts = pieces(state.range(0));
  std::vector<uint8_t> out(CIPHERDES_007(CIPHERDES_MAX_DADOS));
  for (auto _ : state) {
    std::size_t at = 0;
    for (int32_t l : parts) {
      benchmark::DoNotOptimize(frame_schedule_per_block(in.data() + at, l, out.data()));
      at += static_cast<std::size_t>(l);
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// The name also selects the key and the IV. The fetch fails when no loaded provider offers the
// cipher, so main loads the providers before it runs the benchmarks.
void evp_run(benchmark::State& state, const char* name, bool encrypt, bool pad) {
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
  if (!cipher) {
    state.SkipWithError("cipher not available");
    return;
  }
  const auto in = data(static_cast<std::size_t>(state.range(0)));
  // The spare bytes leave room for a padding block: 16 bytes of input become 32 under padded
  // AES-CBC.
  std::vector<uint8_t> out(in.size() + 32);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const bool des = std::strcmp(name, "DES-ECB") == 0;
  for (auto _ : state) {
    int n = 0, m = 0;
    // Initialised inside the loop, so the key schedule is paid on each call, as it is when the
    // library functions are handed a raw key. ECB takes no IV.
    EVP_CipherInit_ex2(ctx, cipher, des ? kDesKey : kAesKey, des ? nullptr : kIv, encrypt ? 1 : 0,
                       nullptr);
    // Set after the initialisation, since the context needs its cipher first. Without padding the
    // input must be whole blocks, which 16, 1,024 and 1,048,576 bytes are for both ciphers.
    EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0);
    EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
    EVP_CipherFinal_ex(ctx, out.data() + n, &m);
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_evp_des_ecb_encrypt(benchmark::State& state) { evp_run(state, "DES-ECB", true, false); }
void BM_evp_des_ecb_decrypt(benchmark::State& state) { evp_run(state, "DES-ECB", false, false); }

void BM_aescbc_008(benchmark::State& state) {
  const auto in = data(static_cast<std::size_t>(state.range(0)));
  std::vector<uint8_t> out(in.size() + 16);
  for (auto _ : state) {
    // The length is passed by pointer, so it is set again for each call and does not carry over
    // from the last one.
    int32_t n = static_cast<int32_t>(in.size());
    AESCBC_008(out.data(), in.data(), &n, kAesKey, kIv);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_aescbc_009(benchmark::State& state) {
  const auto in = data(static_cast<std::size_t>(state.range(0)));
  std::vector<uint8_t> enc(in.size() + 16), out(in.size() + 16);
  int32_t n = static_cast<int32_t>(in.size());
  AESCBC_008(enc.data(), in.data(), &n, kAesKey, kIv);
  // Keeps the encrypted length, because n is handed to each decryption by pointer and has to be
  // restored before the next.
  const int32_t size = n;
  for (auto _ : state) {
    n = size;
    AESCBC_009(out.data(), enc.data(), &n, kAesKey, kIv);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_evp_aes_128_cbc_encrypt(benchmark::State& state) {
  evp_run(state, "AES-128-CBC", true, true);
}

// The input is random bytes and not a real ciphertext, so a padding check at the end would nearly
// always fail. With padding off the same number of blocks is decrypted and nothing is rejected.
void BM_evp_aes_128_cbc_decrypt_nopad(benchmark::State& state) {
  evp_run(state, "AES-128-CBC", false, false);
}

void BM_pintoken_gera(benchmark::State& state) {
  char out[16];
  for (auto _ : state) {
    benchmark::DoNotOptimize(PINTOKEN_gera(out, "1234567890123456789", "81985529216486895", 1));
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_pintoken_extrai(benchmark::State& state) {
  // The code is built once, behind the two leading letters. The 18 bytes are those two plus the
  // same 16 that BM_pintoken_gera gives its output.
  char code[18] = "AB", out[20];
  PINTOKEN_gera(code + 2, "1234567890123456789", "81985529216486895", 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(PINTOKEN_extrai(out, code, 0, "81985529216486895", 1));
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

// One DES block alone (the checked schedule and one ECB block), the floor
// under a coupon code.
void BM_pincode_schedule_and_block(benchmark::State& state) {
  // Encrypted in place, so each round takes the previous result as its input and cannot be
  // computed ahead of it.
  uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (auto _ : state) {
    pc::DesKey des;
    des.set(kDesKey);
    des.encrypt_block(block, block);
    benchmark::DoNotOptimize(block);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

// Expands to the rest of the registration chain, which gives the sized benchmarks the same three
// lengths.
#define SIZES Arg(16)->Arg(1024)->Arg(1 << 20)
BENCHMARK(BM_cipherdes_005)->SIZES;
BENCHMARK(BM_cipherdes_005_schedule_per_block)->SIZES;
BENCHMARK(BM_cipherdes_006)->SIZES;
BENCHMARK(BM_evp_des_ecb_encrypt)->SIZES;
BENCHMARK(BM_evp_des_ecb_decrypt)->SIZES;
BENCHMARK(BM_aescbc_008)->SIZES;
BENCHMARK(BM_aescbc_009)->SIZES;
BENCHMARK(BM_evp_aes_128_cbc_encrypt)->SIZES;
BENCHMARK(BM_evp_aes_128_cbc_decrypt_nopad)->SIZES;
BENCHMARK(BM_pintoken_gera);
BENCHMARK(BM_pintoken_extrai);
BENCHMARK(BM_pincode_schedule_and_block);

void openssl_speed(const char* args) {
  const std::string cmd =
      std::string("openssl speed -seconds 1 ") + args + " 2>/dev/null | tail -2";
  std::printf("== openssl speed %s\n", args);
  // The child process writes to the same output. Without the flush the title could appear after
  // the figures when the output goes to a file.
  std::fflush(stdout);
  if (std::system(cmd.c_str()) != 0) std::printf("(openssl speed failed)\n");
}

}  // namespace

int main(int argc, char** argv) {
  // The command runs to its end before any benchmark starts, so the two do not compete for the
  // processor.
  openssl_speed("-evp aes-128-cbc");
  openssl_speed("-provider legacy -provider default -evp des-ecb");
  // The legacy provider serves EVP's DES-ECB in this benchmark only; the
  // libraries never need it.
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  // Loading a provider by hand turns off the automatic loading of the default one, so it must be
  // loaded here too or AES-128-CBC could not be fetched.
  OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Unloaded only after the benchmarks have freed their ciphers. A provider that did not load is
  // null and is skipped.
  if (legacy) OSSL_PROVIDER_unload(legacy);
  if (deflt) OSSL_PROVIDER_unload(deflt);
  return 0;
}
