// The test side of the SAT device stand-in: seeds and reads one maker's
// device folder (settings, scripted actions, journal, session store,
// received documents). It never opens the stand-in library, so a test
// holds no reference that would keep it loaded across an unload.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/plat/boundary.hpp"
#include "vorn/sim/satsim_state.hpp"

namespace vorn::sim {

class SatsimFolder {
 public:
  // maker: "SATDLL", "GERSAT", "dllsat", "SAT" or "BemaSAT".
  explicit SatsimFolder(std::string_view maker) : dir_(satsim::folder(maker)) {
    for (const char* sub : {"", "/queue", "/store", "/busy", "/used", "/in"})
      satsim::make_folders(dir_ + sub);
  }

  const std::string& dir() const { return dir_; }
  std::string path(std::string_view name) const { return dir_ + "/" + std::string(name); }

  // device.cfg: the activation code, serial number, version text (or a
  // null VersaoDLL), a fixed clock text (YYYYMMDDhhmmss; empty: the wall
  // clock) and CodigoErro's answer.
  void set(const std::string& key, const std::string& value) const {
    auto values = satsim::read_settings(path("device.cfg"));
    values[key] = value;
    satsim::write_settings(path("device.cfg"), values);
  }
  void set_code(const std::string& code) const { set("code", code); }
  void set_serial(const std::string& serial) const { set("serial", serial); }
  void set_clock(const std::string& clock) const { set("clock", clock); }
  void set_version(const std::string& text) const { set("version", text); }
  void set_version_null(bool on) const { set("version_null", on ? "1" : "0"); }
  void set_error_answer(int answer) const { set("error_answer", std::to_string(answer)); }
  std::string setting(const std::string& key) const {
    const auto values = satsim::read_settings(path("device.cfg"));
    const auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
  }

  // One scripted action for the function's next call ("OK", "NULL",
  // "BUSY 2", "REPLY 1|06000|..."), after those already queued.
  void queue(const std::string& function, const std::string& action) const {
    satsim::append_line(path("queue/" + function), action);
  }
  std::vector<std::string> queued(const std::string& function) const {
    return satsim::split_lines(satsim::read_file(path("queue/" + function)).value_or(""));
  }

  std::vector<std::string> journal() const {
    return satsim::split_lines(satsim::read_file(path("journal.log")).value_or(""));
  }
  // The journal lines of one function (by its name as the third word).
  std::vector<std::string> calls(const std::string& function) const {
    std::vector<std::string> out;
    for (const std::string& line : journal())
      if (line.find(" " + function + " ") != std::string::npos) out.push_back(line);
    return out;
  }
  // The value of "name=" in a journal line; empty when absent.
  static std::string field(const std::string& line, const std::string& name) {
    const std::string key = " " + name + "=";
    const std::size_t at = line.find(key);
    if (at == std::string::npos) return std::string();
    const std::size_t from = at + key.size();
    return line.substr(from, line.find(' ', from) - from);
  }
  // The reply address a journal line records (reply@0x...), 0 for null.
  static std::uintptr_t reply_address(const std::string& line) {
    const std::size_t at = line.find(" reply@0x");
    if (at == std::string::npos) return 0;
    return static_cast<std::uintptr_t>(std::stoull(line.substr(at + 9), nullptr, 16));
  }

  // The reply stored under a session, as a later query answers it.
  std::optional<std::string> stored(int session) const {
    return satsim::read_file(path("store/" + std::to_string(session)));
  }
  std::vector<int> sessions() const {
    std::vector<int> out;
    for (const std::string& name : satsim::list_folder(path("store"))) {
      int32_t session = 0;
      if (vorn::plat::parse_i32(name.c_str(), 0, INT32_MAX, &session)) out.push_back(session);
    }
    return out;
  }

  // Received documents and texts, by the file name a journal line gives
  // ("in/000003_EnviarDadosVenda.xml"), or all of them.
  std::optional<std::string> received(const std::string& name) const {
    return satsim::read_file(path(name));
  }
  std::vector<std::string> received_files() const {
    std::vector<std::string> out;
    for (const std::string& name : satsim::list_folder(path("in")))
      if (name.size() < 4 || name.compare(name.size() - 4, 4, ".tmp") != 0)
        out.push_back("in/" + name);
    return out;
  }

 private:
  std::string dir_;
};

}  // namespace vorn::sim
