#include "listing.hpp"

#include <cstdio>

namespace vorn::httpclient {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// The next blank-separated field of the line from `at`; its start in *start.
std::string_view field(std::string_view line, std::size_t* at, std::size_t* start = nullptr) {
  while (*at < line.size() && blank(line[*at])) ++*at;
  const std::size_t from = *at;
  while (*at < line.size() && !blank(line[*at])) ++*at;
  if (start) *start = from;
  return line.substr(from, *at - from);
}

bool digits(std::string_view s) {
  if (s.empty() || s.size() > 19) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::vector<ListEntry> parse_listing(std::string_view text) {
  std::vector<ListEntry> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // type+mode links owner group size month day time-or-year name
    std::size_t at = 0, time_start = 0, name_start = 0;
    const std::string_view mode = field(line, &at);
    if (mode.size() != 10) continue;
    const std::string_view links = field(line, &at);
    field(line, &at);  // owner
    field(line, &at);  // group
    const std::string_view size = field(line, &at);
    field(line, &at, &time_start);  // month
    const std::string_view day = field(line, &at);
    const std::string_view clock = field(line, &at);
    if (!digits(links) || !digits(size) || !digits(day) || clock.empty()) continue;
    const std::size_t time_end = at;
    while (at < line.size() && blank(line[at])) ++at;
    name_start = at;
    if (name_start >= line.size()) continue;
    const std::string_view time = line.substr(time_start, time_end - time_start);
    if (time.find_first_of("#$") != std::string_view::npos) continue;  // would break the file list
    ListEntry e;
    e.name = std::string(line.substr(name_start));
    e.time = std::string(time);
    e.size = std::stoull(std::string(size));
    e.directory = mode[0] == 'd';
    e.file = mode[0] == '-';
    out.push_back(std::move(e));
  }
  return out;
}

bool safe_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

bool safe_path(std::string_view path) {
  if (path.empty() || path[0] != '/') return false;
  std::size_t at = 1;
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    if (!safe_name(path.substr(at, slash - at))) return false;
    at = slash + 1;
  }
  return true;
}

std::string file_list_line(const ListEntry& e, std::string_view directory) {
  char size[32];
  std::snprintf(size, sizeof size, "%-10llu", static_cast<unsigned long long>(e.size));
  std::string line = size;
  line += "$$";
  line += e.time;
  line += "##";
  line += directory;
  line += '/';
  line += e.name;
  line += '\n';
  return line;
}

}  // namespace vorn::httpclient
