// The files a simulated device keeps: its saved state (read at start,
// written after every change) and its paper roll (rewritten after every
// print), both replaced whole with the durable write (vorn::plat::fs::
// replace_file), so that a reader never sees half a file.
#pragma once
#include <string>
#include <vector>

namespace vorn::sim::dev {

// Reads a whole file (found as the durable write finds it): false when it
// cannot be opened (missing).
bool read_file(const std::string& path, std::string* text);

// The paper roll as a file: each line and a line feed.
std::string roll_text(const std::vector<std::string>& lines);

}  // namespace vorn::sim::dev
