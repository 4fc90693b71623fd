// A fiscal driver's log lines, recorded instead of written. A driver's
// fixture installs it after the driver's own binding is in place, so the
// hooks replace only the log.
#pragma once
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "vorn/drv/common.hpp"
#include "vorn/ecfif.h"

namespace vorn::testing {

struct DriverLog {
  static inline std::vector<std::string> lines;
  static inline unsigned mode = 0;
  static inline std::mutex guard;  // a peer thread may look while the driver writes

  static void record(unsigned m) {
    std::lock_guard lock(guard);
    lines.clear();
    mode = m;
    vorn::drv::Binding b = vorn::drv::binding();
    b.log_on = [](unsigned bit) { return (mode & bit) != 0; };
    b.log_line = [](const char* l) {
      std::lock_guard lock(guard);
      lines.emplace_back(l);
    };
    vorn::drv::bind(b);
  }
  static int count(const std::string& l) {
    std::lock_guard lock(guard);
    int n = 0;
    for (const auto& x : lines) n += x == l;
    return n;
  }
  static bool has(const std::string& l) { return count(l) > 0; }
  static bool starts(const std::string& l) {
    std::lock_guard lock(guard);
    for (const auto& x : lines) {
      if (x.rfind(l, 0) == 0) return true;
    }
    return false;
  }
  static std::string all() {
    std::lock_guard lock(guard);
    std::string s;
    for (const auto& x : lines) s += x + "\n";
    return s;
  }
};

// The host's hooks: the yields counted, the warnings recorded.
struct HostHooks {
  static inline int yields = 0;
  static inline std::vector<std::pair<int, std::string>> warnings;
  static void install() {
    yields = 0;
    warnings.clear();
    *FPCOMMON_aponta_pfunc_escalador() = [] { ++yields; };
    *ECFIF_aponta_pfunc_aviso() = [](int reason, const char* text) {
      warnings.emplace_back(reason, text ? text : "(null)");
      return 0;
    };
  }
  static void remove() {
    *FPCOMMON_aponta_pfunc_escalador() = nullptr;
    *ECFIF_aponta_pfunc_aviso() = nullptr;
  }
};

}  // namespace vorn::testing
