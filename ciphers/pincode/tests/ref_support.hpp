// What the cipher tests share: hex texts, a fixed-seed random source and
// the Python references (python3-cryptography, stdnum) run on a batch of
// request lines.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "vorn/testing/support.hpp"

namespace vorn::cipher_tests {

inline std::string hex(const void* p, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  const auto* b = static_cast<const uint8_t*>(p);
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[b[i] >> 4];
    s += digits[b[i] & 15];
  }
  return s;
}
inline std::string hex(const std::vector<uint8_t>& v) { return v.empty() ? "-" : hex(v.data(), v.size()); }

inline std::vector<uint8_t> unhex(const std::string& s) {
  std::vector<uint8_t> v;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
    v.push_back(static_cast<uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
  }
  return v;
}

inline std::vector<uint8_t> random_bytes(std::mt19937& rng, std::size_t n) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// Runs /usr/bin/python3 script with the lines as its standard input (a file
// in the working folder) and answers its output lines.
inline std::vector<std::string> run_reference(const std::string& script,
                                              const std::vector<std::string>& requests) {
  char name[] = "/tmp/vorn-cipher-ref.XXXXXX";
  const int fd = ::mkstemp(name);
  std::string body;
  for (const auto& r : requests) body += r + "\n";
  std::FILE* f = ::fdopen(fd, "w");
  std::fwrite(body.data(), 1, body.size(), f);
  std::fclose(f);
  const auto res = vorn::testing::run_command("/usr/bin/python3 " + script + " < " + name);
  ::unlink(name);
  std::vector<std::string> lines;
  std::string cur;
  for (char c : res.out) {
    if (c == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  return lines;
}

}  // namespace vorn::cipher_tests
