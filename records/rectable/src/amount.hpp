// Memory amounts of the cache report: bytes below 10240, kilobytes from
// there, megabytes from 10485760, both rounded up.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace rectable {

inline std::string amount_text(uint64_t bytes) {
  unsigned long value = static_cast<unsigned long>(bytes);
  const char* unit = "b";
  if (bytes >= 10485760u) {
    value = static_cast<unsigned long>((bytes + 1048575u) / 1048576u);
    unit = "M";
  } else if (bytes >= 10240u) {
    value = static_cast<unsigned long>((bytes + 1023u) / 1024u);
    unit = "K";
  }
  char out[48];
  std::snprintf(out, sizeof out, "%lu%s", value, unit);
  return out;
}

}  // namespace rectable
