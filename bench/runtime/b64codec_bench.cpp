// b64codec's whole-buffer calls against OpenSSL's EVP_EncodeBlock and
// EVP_DecodeBlock, and against coreutils base64 on a 100 MB file.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vorn/b64codec.h"

namespace {

// Measures base64 encoding and decoding of one 100 MB random buffer in three ways: b64codec,
// OpenSSL's EVP block calls, and the coreutils command run on files. input() makes the raw bytes
// once, encoded() derives the text from them with b64codec itself, and Files writes both to a
// temporary directory for the command. Buffers and test data are prepared before each timed loop,
// so only the conversion is measured, plus process start for coreutils. Encoding rates count raw
// bytes and decoding rates count base64 characters, so the two are not directly comparable.
constexpr int32_t kSize = 100 << 20;

const std::string& input() {
  static const std::string s = [] {
    std::mt19937_64 rng(1110);
    std::string out(kSize, '\0');
    // The size is a multiple of 8, so whole 64-bit words fill the buffer with no tail left at
    // zero.
    for (std::size_t i = 0; i + 8 <= out.size(); i += 8) {
      const uint64_t v = rng();
      std::memcpy(&out[i], &v, 8);
    }
    return out;
  }();
  return s;
}

const std::string& encoded() {
  static const std::string s = [] {
    // 104,857,600 bytes are 34,952,533 groups of three and one byte over. Padded base64 needs
    // 139,810,136 characters; this expression gives 139,810,140, leaving room for the terminator.
    std::string out(std::size_t(kSize) / 3 * 4 + 8, '\0');
    B64CODEC_codifica(out.data(), int32_t(out.size()), input().data(), kSize, 0);
    // Cuts the spare zero bytes at the end, so that size() is the length of the text that the
    // decoders and the rates use.
    out.resize(std::strlen(out.c_str()));
    return out;
  }();
  return s;
}

void BM_b64codec_encode(benchmark::State& state) {
  const std::string& in = input();
  std::vector<char> out(std::size_t(kSize) / 3 * 4 + 8);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        B64CODEC_codifica(out.data(), int32_t(out.size()), in.data(), kSize, 0));
  state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

void BM_evp_encode(benchmark::State& state) {
  const std::string& in = input();
  std::vector<unsigned char> out(std::size_t(kSize) / 3 * 4 + 8);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(in.data()), kSize));
  state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

void BM_b64codec_decode(benchmark::State& state) {
  const std::string& in = encoded();
  std::vector<char> out(kSize + 8);
  int32_t count = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        B64CODEC_decodifica(out.data(), int32_t(out.size()), &count, in.c_str()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void BM_evp_decode(benchmark::State& state) {
  const std::string& in = encoded();
  // EVP_DecodeBlock writes three bytes per four characters and counts padding as zero bytes, so
  // the result can be 2 bytes longer than kSize. The extra 8 cover that.
  std::vector<unsigned char> out(kSize + 8);
  for (auto _ : state)
    benchmark::DoNotOptimize(EVP_DecodeBlock(
        out.data(), reinterpret_cast<const unsigned char*>(in.data()), int(in.size())));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

// coreutils on the same data in files, output to /dev/null; process start
// included (a few milliseconds against the 100 MB).
struct Files {
  std::string raw, text;
  Files() {
    char dir[] = "/tmp/b64benchXXXXXX";
    if (!mkdtemp(dir)) std::abort();
    raw = std::string(dir) + "/in.bin";
    text = std::string(dir) + "/in.txt";
    FILE* f = std::fopen(raw.c_str(), "wb");
    std::fwrite(input().data(), 1, input().size(), f);
    std::fclose(f);
    f = std::fopen(text.c_str(), "wb");
    std::fwrite(encoded().data(), 1, encoded().size(), f);
    std::fclose(f);
  }
  ~Files() {
    std::remove(raw.c_str());
    std::remove(text.c_str());
    // rmdir only removes an empty directory, so both files go first; the directory name is the
    // path up to its last slash.
    rmdir(raw.substr(0, raw.rfind('/')).c_str());
  }
};
Files& files() {
  static Files f;
  return f;
}

void BM_coreutils_encode(benchmark::State& state) {
  const std::string cmd = "base64 -w 0 '" + files().raw + "' > /dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("base64 failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

void BM_coreutils_decode(benchmark::State& state) {
  const std::string cmd = "base64 -d '" + files().text + "' > /dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("base64 -d failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(encoded().size()));
}

}  // namespace

BENCHMARK(BM_b64codec_encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_evp_encode)->Unit(benchmark::kMillisecond);
// The work happens in a child process, whose CPU time is not this process's own, so wall time is
// what counts.
BENCHMARK(BM_coreutils_encode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_b64codec_decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_evp_decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_coreutils_decode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
