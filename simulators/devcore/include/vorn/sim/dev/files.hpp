// The files a simulated device keeps: its saved state (read at start,
// written after every change) and its paper roll (rewritten after every
// print), both replaced whole so that a reader never sees half a file.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vorn::sim::dev {

// Writes `text` to <path>.tmp, commits it and renames it over `path`; on any
// failure the temporary file goes and the old file stays.
bool replace_file(const std::string& path, std::string_view text);

// Reads a whole file: false when it cannot be opened (missing).
bool read_file(const std::string& path, std::string* text);

// The paper roll as a file: each line and a line feed.
std::string roll_text(const std::vector<std::string>& lines);

}  // namespace vorn::sim::dev
