// Failure lines of the runtime, taken through its log hook for one case.
#pragma once

#include <string>
#include <vector>

#include "vorn/soaprt/testing.hpp"

namespace soaprt_test {

inline std::vector<std::string>& lines() {
  static std::vector<std::string> l;
  return l;
}

struct LogCapture {
  LogCapture() {
    lines().clear();
    vorn::soaprt::testing::set_log_hook([](const char* l) { lines().emplace_back(l); });
  }
  ~LogCapture() { vorn::soaprt::testing::reset_log_hook(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  const std::vector<std::string>& all() const { return lines(); }
  std::string last() const { return lines().empty() ? std::string() : lines().back(); }
};

}  // namespace soaprt_test
