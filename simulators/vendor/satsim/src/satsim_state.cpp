// Folder code of the SAT device stand-in. Every write replaces a whole file
// through the platform layer's durable write (or, asked, the same without
// the commits), so a killed process leaves each file either old or new.
#include "vorn/sim/satsim_state.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "vorn/plat/fs.hpp"

namespace vorn::sim::satsim {

namespace fs = vorn::plat::fs;

// Keeps one maker's folder as plain files: folder() and make_folders() settle where it is, and the
// rest read or write single files in it. Edits work on whole texts: append_line() and pop_line()
// read the file, change the text in memory and hand the result to replace(), as write_settings()
// does with the text it builds. append_plain() instead adds to the file in place. No lock is taken
// here, so callers must keep two edits of one path from overlapping.
std::string folder(std::string_view maker) {
  std::string base;
  if (const char* dir = std::getenv("SATSIM_DIR"); dir && *dir) {
    base = dir;
  } else {
    char cwd[4096];
    base = ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/satsim" : std::string("satsim");
  }
  if (!base.empty() && base.back() != '/') base += '/';
  return base + std::string(maker);
}

bool make_folders(const std::string& path) {
  // Starting at 1 skips the empty part before a leading slash: "/a/b" makes "/a", then "/a/b".
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also what mkdir reports for a plain file, so the full path must still prove to be a
  // folder.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Nullopt means the file could not be opened; an empty file gives an empty string.
std::optional<std::string> read_file(const std::string& path) {
  fs::File f(fs::open(path, "rb"));
  if (!f) return std::nullopt;
  std::string out;
  char buf[8192];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) out.append(buf, n);
  return out;
}

int replace(const std::string& path, std::string_view bytes, Write how) {
  return fs::replace_file(path, bytes, how == Write::kQuick ? fs::kNoCommit : fs::kCommit);
}

int append_plain(const std::string& path, std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  // O_APPEND puts the write at the current end, and the line goes out with its LF in one call.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return -errno;
  const ssize_t n = ::write(fd, text.data(), text.size());
  // Saved before close, which may change errno.
  const int err = n < 0 ? errno : 0;
  ::close(fd);
  if (n < 0) return -err;
  return static_cast<std::size_t>(n) == text.size() ? 0 : -EIO;
}

int append_line(const std::string& path, std::string_view line) {
  std::string text = read_file(path).value_or(std::string());
  text.append(line);
  text.push_back('\n');
  return replace(path, text);
}

std::optional<std::string> pop_line(const std::string& path, Write how) {
  const auto text = read_file(path);
  if (!text) return std::nullopt;
  std::size_t at = 0;
  while (at < text->size()) {
    std::size_t end = text->find('\n', at);
    if (end == std::string::npos) end = text->size();
    std::string line = text->substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Steps past the LF, so the file keeps just what follows the popped line. "\nA\nB\n" returns
    // "A" and leaves "B\n"; the blank line goes too.
    at = end < text->size() ? end + 1 : end;
    if (line.empty()) continue;
    replace(path, std::string_view(*text).substr(at), how);
    return line;
  }
  if (!text->empty()) replace(path, "");
  return std::nullopt;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

std::map<std::string, std::string> read_settings(const std::string& path) {
  std::map<std::string, std::string> values;
  const auto text = read_file(path);
  if (!text) return values;
  for (std::string& line : split_lines(*text)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The first '=' splits, so "a=b=c" stores "b=c" under "a"; a repeated key keeps its last
    // value.
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

int write_settings(const std::string& path, const std::map<std::string, std::string>& values,
                   Write how) {
  std::string text;
  for (const auto& [key, value] : values) text += key + "=" + value + "\n";
  return replace(path, text, how);
}

std::vector<std::string> list_folder(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = ::opendir(path.c_str());
  if (!d) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  // readdir promises no order; sorting makes the list repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vorn::sim::satsim
