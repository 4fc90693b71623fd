// The engine's exports taken from a build loaded by its Windows name, and
// the helpers of its tests: list files, settings files, key containers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vorn/offerkit.h"
#include "vorn/pincode.hpp"
#include "vorn/plat/dl.hpp"
#include "vorn/testing/support.hpp"

namespace vorn::offerkit_tests {

struct Api {
  void* lib = nullptr;
#define OFFERKIT_FN(name, ret, ...) ret (*name)(__VA_ARGS__) = nullptr;
#include "offerkit_fns.inc"
#undef OFFERKIT_FN

  explicit Api(const char* windows_name) {
    std::string err;
    lib = vorn::plat::dl::open(windows_name, &err);
    EXPECT_TRUE(lib) << windows_name << ": " << err;
    if (!lib) return;
#define OFFERKIT_FN(name, ret, ...)                                                              \
  name = reinterpret_cast<ret (*)(__VA_ARGS__)>(vorn::plat::dl::symbol(lib, "OFFERKIT_" #name)); \
  EXPECT_TRUE(name) << #name;
#include "offerkit_fns.inc"
#undef OFFERKIT_FN
  }
  ~Api() {
    if (lib) vorn::plat::dl::close(lib);
  }
  Api(const Api&) = delete;
  Api& operator=(const Api&) = delete;
  int32_t entra(OFFERKIT_CELULA* c, const std::string& code) const {
    return item_entra(c, nullptr, nullptr, nullptr, code.c_str(), nullptr);
  }
};

// The builds, each loaded once for the whole test program.
inline Api& build_b() {
  static Api* api = new Api("OFFERKITB.DLL");
  return *api;
}
inline Api& build_k() {
  static Api* api = new Api("OFFERKITK.DLL");
  return *api;
}

inline void write_list(const std::string& name, const std::vector<uint64_t>& codes) {
  std::string bytes;
  for (uint64_t c : codes) {
    uint8_t b[8];
    vorn::pincode::store_le64(c, b);
    bytes.append(reinterpret_cast<char*>(b), 8);
  }
  ASSERT_TRUE(vorn::testing::write_file(name, bytes));
}

inline void write_settings(const std::string& name, const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  ASSERT_TRUE(vorn::testing::write_file(name, text));
}

// A key container written by bv0write.py: fields 0-2 unused, 3 the key, 4
// the prefix, 5 the options (fields past the given ones absent).
inline void write_container(const std::string& name, const std::vector<std::string>& fields) {
  std::string cmd = std::string("/usr/bin/python3 ") + BV0WRITE + " --depth " +
                    std::to_string(OFFERKIT_PROFUNDIDADE_BV0) + " -o " + name;
  for (const auto& f : fields) cmd += " '" + f + "'";
  ASSERT_EQ(vorn::testing::run_command(cmd).status, 0) << cmd;
}

// 6-byte money value of cents.
struct Money {
  uint8_t b[6];
  explicit Money(int64_t cents) {
    for (int i = 0; i < 6; ++i)
      b[i] = static_cast<uint8_t>(static_cast<uint64_t>(cents) >> (8 * i));
  }
};

}  // namespace vorn::offerkit_tests
