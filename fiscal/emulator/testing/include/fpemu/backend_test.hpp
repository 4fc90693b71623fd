// What the back-ends' own tests share: a back-end linked with the core,
// against its maker's library stand-in on the virtual clock, in a fresh
// working folder, with the operator's warnings recorded.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fpemu/front.hpp"
#include "vorn/ecfif.h"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/sim/control.hpp"
#include "vorn/testing/support.hpp"

namespace fpemu::testing {

using Lines = std::vector<std::string>;
using Warnings = std::vector<std::pair<int, std::string>>;

// The warnings the core's hook passed on since the fixture's set-up.
inline Warnings g_warnings;

inline int record_warning(int motive, const char* text) {
  g_warnings.emplace_back(motive, text ? text : "");
  return 0;
}

inline Lines join(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What one back-end's fixture sets up besides the common part.
struct StandIn {
  const char* library;           // the stand-in, by the name the back-end binds
  const char* paper = nullptr;   // its paper file in the working folder
  void (*reset)() = nullptr;     // the back-end's own reset, before and after
  int port = 0;                  // the front's port set to it, when not 0
  bool unset_paper_env = false;  // VORN_RECEIPTKIT_PAPER unset
};

class BackendTest : public vorn::testing::TempWorkDir {
 protected:
  explicit BackendTest(const StandIn& s) : sim_(s.library), s_(s) {}

  void SetUp() override {
    TempWorkDir::SetUp();
    if (s_.unset_paper_env) unsetenv("VORN_RECEIPTKIT_PAPER");
    clock_ =
        std::make_unique<vorn::plat::testing::VirtualClock>(int64_t{1'700'000'000} * 1'000'000);
    ASSERT_TRUE(sim_.loaded()) << sim_.error();
    sim_.reset();
    s_.reset();
    if (s_.port != 0) fpemu::front_set_port(s_.port);
    g_warnings.clear();
    *ECFIF_aponta_pfunc_aviso() = record_warning;
  }
  void TearDown() override {
    *ECFIF_aponta_pfunc_aviso() = nullptr;
    s_.reset();
    clock_.reset();
    TempWorkDir::TearDown();
  }

  // The journal's calls whose text starts with `prefix`.
  Lines calls(const std::string& prefix) {
    Lines out;
    for (const auto& l : sim_.journal())
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  std::string paper() { return vorn::testing::read_file(path(s_.paper)); }
  int64_t now_ms() { return vorn::plat::time::mono_ms(); }
  std::vector<int> motives() {
    std::vector<int> m;
    for (const auto& w : g_warnings) m.push_back(w.first);
    return m;
  }
  // A text warning (motive 3) showed `text`.
  bool shown(const std::string& text) {
    for (const auto& w : g_warnings)
      if (w.first == 3 && w.second == text) return true;
    return false;
  }

  std::unique_ptr<vorn::plat::testing::VirtualClock> clock_;
  vorn::sim::Control sim_;

 private:
  StandIn s_;
};

}  // namespace fpemu::testing
