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

#include "vorn/plat/proc.hpp"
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
inline std::string hex(const std::vector<uint8_t>& v) {
  return v.empty() ? "-" : hex(v.data(), v.size());
}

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

// The openssl command on bytes: writes in.bin in the working folder, runs
// `openssl enc <args> -in in.bin -out out.bin` from an argument vector and
// answers out.bin (false when openssl failed).
inline bool openssl_enc(const std::vector<std::string>& args, const std::vector<uint8_t>& in,
                        std::vector<uint8_t>* out) {
  vorn::testing::write_file("in.bin", std::string(in.begin(), in.end()));
  ::unlink("out.bin");
  std::vector<std::string> argv = {"openssl", "enc"};
  argv.insert(argv.end(), args.begin(), args.end());
  for (const char* a : {"-in", "in.bin", "-out", "out.bin"}) argv.emplace_back(a);
  if (vorn::plat::proc::run_wait(argv, true) != 0) return false;
  const std::string bytes = vorn::testing::read_file("out.bin");
  out->assign(bytes.begin(), bytes.end());
  return true;
}

// The arguments of single DES under openssl 3 (the legacy provider).
inline std::vector<std::string> openssl_des(const char* cipher, const std::vector<uint8_t>& key) {
  return {cipher, "-provider", "legacy", "-provider", "default", "-K", hex(key)};
}

}  // namespace vorn::cipher_tests
