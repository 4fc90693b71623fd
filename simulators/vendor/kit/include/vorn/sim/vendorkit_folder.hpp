// The test side of the vendor stand-in kit: seeds and reads one stand-in's
// folder (device.cfg, queue/, default/, counters.cfg, journal.log) without
// loading any library, so a test never pins the stand-in its code under test
// loads and unloads.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/plat/boundary.hpp"
#include "vorn/sim/satsim_state.hpp"
#include "vorn/sim/vendorkit.hpp"

namespace vorn::sim {

class VendorkitFolder {
 public:
  explicit VendorkitFolder(std::string_view name) : dir_(vendorkit::folder(name)) {
    for (const char* sub : {"", "/queue", "/default"}) satsim::make_folders(dir_ + sub);
  }

  const std::string& dir() const { return dir_; }
  std::string path(std::string_view name) const { return dir_ + "/" + std::string(name); }

  // device.cfg
  void set(const std::string& key, const std::string& value) const {
    auto values = satsim::read_settings(path("device.cfg"));
    values[key] = value;
    satsim::write_settings(path("device.cfg"), values);
  }
  std::string setting(const std::string& key) const {
    const auto values = satsim::read_settings(path("device.cfg"));
    const auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
  }

  // One answer for the function's next call, after those already queued.
  void queue(const std::string& function, const std::string& answer) const {
    satsim::append_line(path("queue/" + function), answer);
  }
  // The answer of the function when its queue is empty ("" removes it).
  void set_default(const std::string& function, const std::string& answer) const {
    if (answer.empty()) std::remove(path("default/" + function).c_str());
    else satsim::replace(path("default/" + function), answer + "\n");
  }
  std::vector<std::string> queued(const std::string& function) const {
    return satsim::split_lines(satsim::read_file(path("queue/" + function)).value_or(""));
  }
  // Empties every queue and default.
  void clear_scripts() const {
    for (const char* sub : {"queue/", "default/"})
      for (const std::string& f : satsim::list_folder(path(sub)))
        std::remove(path(sub + f).c_str());
  }

  std::vector<std::string> journal() const {
    return satsim::split_lines(satsim::read_file(path("journal.log")).value_or(""));
  }
  void clear_journal() const { satsim::replace(path("journal.log"), ""); }
  // The journal lines of one function's calls.
  std::vector<std::string> calls(const std::string& function) const {
    std::vector<std::string> out;
    for (const std::string& line : journal())
      if (line.find(" " + function + "(") != std::string::npos) out.push_back(line);
    return out;
  }
  // The names of the functions called, in order.
  std::vector<std::string> called() const {
    std::vector<std::string> out;
    for (const std::string& line : journal()) {
      const std::size_t a = line.find(' ', line.find(' ') + 1);
      const std::size_t b = line.find('(', a);
      if (a != std::string::npos && b != std::string::npos)
        out.push_back(line.substr(a + 1, b - a - 1));
    }
    return out;
  }
  // The monotonic milliseconds a journal line records.
  static long long moment(const std::string& line) {
    const std::size_t a = line.find(' ');
    if (a == std::string::npos) return -1;
    const std::size_t b = line.find(' ', a + 1);
    const std::string word = line.substr(a + 1, b == std::string::npos ? b : b - a - 1);
    int64_t ms = -1;
    return vorn::plat::parse_i64(word.c_str(), 0, INT64_MAX, &ms) ? ms : -1;
  }
  // The text after "name=" in a journal line, up to the next blank outside
  // quotes; empty when absent.
  static std::string field(const std::string& line, const std::string& name) {
    const std::string key = " " + name + "=";
    const std::size_t at = line.rfind(key);
    if (at == std::string::npos) return std::string();
    std::size_t k = at + key.size();
    bool quoted = false;
    std::string out;
    for (; k < line.size(); ++k) {
      const char c = line[k];
      if (c == '"' && (out.empty() || out.back() != '\\')) quoted = !quoted;
      else if (c == ' ' && !quoted) break;
      out += c;
    }
    return out;
  }

  // The printed lines of paper.txt, in order.
  std::vector<std::string> paper() const {
    return satsim::split_lines(satsim::read_file(path("paper.txt")).value_or(""));
  }

  long counter(const std::string& key) const {
    const auto values = satsim::read_settings(path("counters.cfg"));
    const auto it = values.find(key);
    return it == values.end() ? 0 : vorn::plat::strtol32(it->second.c_str());
  }

 private:
  std::string dir_;
};

}  // namespace vorn::sim
