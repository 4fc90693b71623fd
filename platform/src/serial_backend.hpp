// The seam between serial::Device and the lines behind it.
#pragma once
#include <memory>
#include <string_view>

#include "vorn/plat/serial.hpp"

namespace vorn::plat::serial {

struct Device::Backend {
  virtual ~Backend() = default;
  virtual bool configure(const LineSettings& s) = 0;
  virtual void purge() = 0;
  virtual int read(void* buf, std::size_t n) = 0;
  virtual int write(const void* buf, std::size_t n) = 0;
  virtual unsigned wait(unsigned want, const Event* a, const Event* b, int timeout_ms) = 0;
  virtual bool set_lines(unsigned lines, bool on) = 0;
  virtual bool set_break(bool on) = 0;
  virtual std::optional<unsigned> lines() = 0;
  virtual std::optional<ErrorCounts> error_counts() = 0;
  virtual bool gone() { return false; }
};

inline constexpr std::string_view kRfc2217Prefix = "rfc2217://";

// Connects and negotiates; null when the server is not there or refuses.
std::unique_ptr<Device> open_rfc2217(std::string_view url);

}  // namespace vorn::plat::serial
