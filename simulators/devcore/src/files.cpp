#include "vorn/sim/dev/files.hpp"

#include <cstdio>

#include "vorn/plat/fs.hpp"

namespace vorn::sim::dev {

bool read_file(const std::string& path, std::string* text) {
  // Found as the durable write finds the file it replaces.
  const plat::fs::File f(plat::fs::open(path, "rb"));
  if (!f) return false;
  text->clear();
  char buf[8192];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) text->append(buf, n);
  return true;
}

std::string roll_text(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

}  // namespace vorn::sim::dev
