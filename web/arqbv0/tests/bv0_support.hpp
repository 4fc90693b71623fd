// Containers for the tests, made by the writer tool with Debian's Python.
#pragma once

#include <string>
#include <vector>

#include "vorn/testing/support.hpp"

namespace bv0test {

inline std::string writer() {
  return vorn::testing::source_dir() + "/web/arqbv0/tools/bv0write.py";
}

// The payload of NUL-ended fields.
inline std::string fields_payload(const std::vector<std::string>& fields) {
  std::string p;
  for (const auto& f : fields) p += f + std::string(1, '\0');
  return p;
}

// Writes a container of the raw payload; returns its bytes.
inline std::string make(const std::string& dir, const std::string& name, const std::string& payload,
                        int depth, unsigned long seed = 0x6D2B79F5) {
  const std::string raw = dir + "/" + name + ".raw";
  const std::string out = dir + "/" + name;
  if (!vorn::testing::write_file(raw, payload)) return {};
  const auto r = vorn::testing::run_command(
      "/usr/bin/python3 '" + writer() + "' --seed " + std::to_string(seed) + " --depth " +
      std::to_string(depth) + " --payload-file '" + raw + "' -o '" + out + "' && echo made");
  if (r.out != "made\n") return {};
  return vorn::testing::read_file(out);
}

}  // namespace bv0test
