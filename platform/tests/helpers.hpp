// Small helpers shared by the platform layer's tests.
#pragma once
#include <stdlib.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "vorn/plat/testing.hpp"

namespace vorn::plat::test {

// Sets (or unsets, with nullopt) an environment variable for one scope.
class EnvVar {
 public:
  EnvVar(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = ::getenv(name_.c_str())) old_ = old;
    if (value) ::setenv(name_.c_str(), value->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  ~EnvVar() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Reloads VORNPLAT.CFG when entering and when leaving a scope, so a case's
// own file never leaks into the next one.
struct ReloadSettings {
  ReloadSettings() { vorn::plat::testing::reload_settings(); }
  ~ReloadSettings() { vorn::plat::testing::reload_settings(); }
};

inline std::string real_path(const std::string& p) {
  char buf[4096];
  return ::realpath(p.c_str(), buf) ? std::string(buf) : p;
}

}  // namespace vorn::plat::test
