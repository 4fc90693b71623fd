// Helpers of the fuzz targets (LLVMFuzzerTestOneInput), the same in the
// libFuzzer build and in the seed replay of the ordinary build.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vorn::fuzz {

// A folder of this process (under TMPDIR, else /dev/shm when there, else
// /tmp: targets write a file per input), made at first use and removed at exit.
inline const std::string& scratch_dir() {
  struct Dir {
    std::string path;
    Dir() {
      const char* tmp = std::getenv("TMPDIR");
      if (!tmp || !*tmp) tmp = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
      std::string templ = std::string(tmp) + "/vornfuzz.XXXXXX";
      if (!mkdtemp(templ.data())) {
        std::perror("mkdtemp");
        std::abort();
      }
      path = templ;
    }
    ~Dir() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static Dir dir;
  return dir.path;
}

// Writes the bytes to scratch_dir()/name, replacing it; answers the path.
inline std::string write_file(std::string_view name, const uint8_t* data, std::size_t size) {
  const std::string path = scratch_dir() + "/" + std::string(name);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
  return path;
}

// A text in a buffer of exactly its size and its NUL, so that a read past
// the end is an error the sanitizer sees.
inline std::unique_ptr<char[]> exact_copy(const std::string& s) {
  auto p = std::make_unique<char[]>(s.size() + 1);
  std::memcpy(p.get(), s.c_str(), s.size() + 1);
  return p;
}

// Takes an input apart: leading bytes as small numbers or texts cut at a
// separator, then the rest.
class Input {
 public:
  Input(const uint8_t* data, std::size_t size) : p_(data), left_(size) {}

  // The next byte, 0 when none is left.
  uint8_t byte() {
    if (!left_) return 0;
    --left_;
    return *p_++;
  }
  // The bytes up to the next `sep` (taken too, not returned), or all the rest.
  std::string until(char sep) {
    std::size_t n = 0;
    while (n < left_ && p_[n] != static_cast<uint8_t>(sep)) ++n;
    std::string s(reinterpret_cast<const char*>(p_), n);
    const std::size_t used = n < left_ ? n + 1 : n;
    p_ += used;
    left_ -= used;
    return s;
  }
  // The next n bytes (fewer when fewer are left).
  std::string take(std::size_t n) {
    if (n > left_) n = left_;
    std::string s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    left_ -= n;
    return s;
  }
  std::string rest() {
    std::string s(reinterpret_cast<const char*>(p_), left_);
    p_ += left_;
    left_ = 0;
    return s;
  }
  const uint8_t* data() const { return p_; }
  std::size_t size() const { return left_; }

 private:
  const uint8_t* p_;
  std::size_t left_;
};

}  // namespace vorn::fuzz
