// The fixture of the builds' export tests that drive one build against its
// maker's library stand-in.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fpemu/paper_lines.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/sim/control.hpp"
#include "vorn/testing/support.hpp"

namespace fpemu::testing {

// A build driven through its exports against its maker's library stand-in
// `library` (reset), in a fresh working folder, on the virtual clock at
// 1,700,000,000 s in Sao Paulo's time zone.
class ExportsTest : public vorn::testing::TempWorkDir {
 protected:
  explicit ExportsTest(const char* library) : sim_(library) {}
  void SetUp() override {
    setenv("TZ", "America/Sao_Paulo", 1);
    TempWorkDir::SetUp();
    clock_ =
        std::make_unique<vorn::plat::testing::VirtualClock>(int64_t{1'700'000'000} * 1'000'000);
    ASSERT_TRUE(sim_.loaded()) << sim_.error();
    sim_.reset();
  }
  void TearDown() override {
    clock_.reset();
    TempWorkDir::TearDown();
  }
  void enter(const std::string& name) { enter_folder(path(name)); }

  std::unique_ptr<vorn::plat::testing::VirtualClock> clock_;
  vorn::sim::Control sim_;
};

}  // namespace fpemu::testing
