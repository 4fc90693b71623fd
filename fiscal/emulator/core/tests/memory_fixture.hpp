// A memory folder of its own for each case, the virtual clock at a fixed
// instant in São Paulo time, and helpers that run commands as the front
// does.
#pragma once
#include <cstdlib>
#include <string>

#include "fixture.hpp"
#include "fpemu/core.hpp"
#include "fpemu/decimal.hpp"
#include "fpemu/fiscal.hpp"
#include "fpemu/memory.hpp"
#include "fpemu/store.hpp"
#include "vorn/plat/testing.hpp"

// 2023-11-14 19:13:20 in São Paulo (22:13:20 UTC).
inline constexpr int64_t kInstant = 1'700'000'000;

struct Answer {
  int result;
  std::string reply;
};

class MemoryTest : public CoreTest {
 protected:
  void SetUp() override {
    setenv("TZ", "America/Sao_Paulo", 1);
    CoreTest::SetUp();
    clock_ = std::make_unique<vorn::plat::testing::VirtualClock>(kInstant * 1'000'000);
    fpemu::store = fpemu::kFileStore;
    fpemu::unload_memory();
    fpemu::set_ecf_number_setting(nullptr);
    fpemu::set_last_cmc7(nullptr);
  }
  void TearDown() override {
    fpemu::store = fpemu::kFileStore;
    fpemu::unload_memory();
    clock_.reset();
    CoreTest::TearDown();
  }
  Answer run(int code, const char* data = "") {
    uint8_t reply[fpemu::kReplySize];
    int length = 0;
    const int r = fpemu::executa_comando_ecf(dir().c_str(), code, data, reply, &length);
    return {r, std::string(reinterpret_cast<const char*>(reply), static_cast<std::size_t>(length))};
  }
  int result(int code, const char* data = "") { return run(code, data).result; }
  std::string file(int n) const {
    char name[16];
    std::snprintf(name, sizeof name, "Q91Q%04d.XXX", n);
    return path(name);
  }
  void intervention(bool on) {
    if (on) {
      ASSERT_TRUE(vorn::testing::write_file(file(3), "\n"));
    } else {
      std::remove(file(3).c_str());
    }
  }
  // A formatted fiscal memory with its serial number and one owner, out of
  // intervention (which counts the first restart).
  void provision() {
    ASSERT_TRUE(vorn::testing::write_file(
        path("VR4M_IDENT.TXT"), "ECF=0007\nSERIE=87654321\nPROPRIETARIO1=LOJA DE TESTE\n"));
    intervention(true);
    ASSERT_EQ(result('D'), 0);
    ASSERT_EQ(result('E', "1234567A"), 0);
    ASSERT_EQ(result('F'), 0);
    intervention(false);
    ASSERT_EQ(result('K'), 0);
  }
  int counter(fpemu::Counter c) {
    int n = -1;
    EXPECT_EQ(fpemu::counter_read(c, &n), 0);
    return n;
  }
  static std::string hex(const std::string& s) {
    std::string out;
    char b[4];
    for (unsigned char c : s) {
      std::snprintf(b, sizeof b, "%02x", c);
      out += b;
    }
    return out;
  }
  std::unique_ptr<vorn::plat::testing::VirtualClock> clock_;
};
