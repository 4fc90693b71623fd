// Shared by logcore's tests: a working folder in Sao Paulo time under the
// virtual clock at 2024-03-01 14:05:37 local (17:05:37 UTC), records whose
// texts the fixture keeps alive, and helpers for expected lines.
#pragma once
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorn/logcore.h"
#include "vorn/plat/testing.hpp"
#include "vorn/testing/support.hpp"

namespace logcore_test {

namespace vt = vorn::plat::testing;

inline constexpr int64_t kSeconds = 1709312737;  // 2024-03-01 17:05:37 UTC
inline constexpr const char* kStamp = "GMT:1/3/2024 17:05:37(1709312737)13OH5b";

inline long tid() { return static_cast<long>(::syscall(SYS_gettid)); }
inline std::string T() { return std::to_string(tid()); }

// "E5b <tid> ": mode 66 at 14:05:37.
inline std::string p66() { return "E5b " + T() + " "; }
// Mode 191 without a tag.
inline std::string p191() { return "01/03/2024 14:05:37" + T() + " "; }

// The uptime in event stamps is not under the virtual clock.
inline std::string no_up(const std::string& s) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = s.find("[up=", from); at != std::string::npos; at = s.find("[up=", from)) {
    std::size_t end = at + 4;
    while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
    if (end == at + 4 || s.compare(end, 2, "s]") != 0) {
      out += s.substr(from, at + 4 - from);
      from = at + 4;
      continue;
    }
    out += s.substr(from, at - from) + "[up=Ns]";
    from = end + 2;
  }
  return out + s.substr(from);
}

// A folder on tmpfs when there is one: the threaded cases commit tens of
// thousands of entries, and the disk's commit time is not what they test.
inline std::string fast_folder(const std::string& fallback) {
  std::string dir = "/dev/shm/vorn-logcore-XXXXXX";
  if (::access("/dev/shm", W_OK) == 0 && ::mkdtemp(dir.data())) return dir;
  return fallback;
}

inline std::string ev(const std::string& prefix, const std::string& name, const std::string& word) {
  return prefix + name + " " + word + "[up=Ns]" + kStamp + ".\r\n";
}

inline std::vector<std::string> lines(const std::string& s) { return vorn::testing::crlf_lines(s); }

inline std::string fill(std::string s, std::size_t size, char c) {
  if (s.size() < size) s.append(size - s.size(), c);
  return s;
}

using vorn::testing::in_fresh_process;

class LogTest : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    setenv("TZ", "America/Sao_Paulo", 1);
    tzset();
    vt::use_virtual_clock(kSeconds * 1'000'000, 1'000'000);
  }
  void TearDown() override {
    // A record left with a state would leak it: let every state go.
    for (LOGCORE_LOG& log : records_)
      if (log.estado) LOGCORE_desinstala(&log);
    vt::use_real_clock();
    TempWorkDir::TearDown();
  }

  // A record whose texts live as long as the fixture.
  LOGCORE_LOG& make(const std::string& name, const std::string& file, uint8_t mode, uint8_t options,
                    int32_t limit = 0, uint8_t fill_byte = 26) {
    texts_.push_back(name);
    const char* n = texts_.back().c_str();
    texts_.push_back(file);
    const char* f = texts_.back().c_str();
    records_.emplace_back();
    LOGCORE_LOG& log = records_.back();
    log = LOGCORE_LOG{};
    log.nome = n;
    log.arquivo = f;
    log.modo_prefixo = mode;
    log.opcoes = options;
    log.limite = limit;
    log.preenchimento = fill_byte;
    return log;
  }
  const char* keep(const std::string& s) {
    texts_.push_back(s);
    return texts_.back().c_str();
  }

 private:
  std::deque<std::string> texts_;
  std::deque<LOGCORE_LOG> records_;
};

}  // namespace logcore_test
