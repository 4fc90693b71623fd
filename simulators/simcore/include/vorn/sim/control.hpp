// Test side of a stand-in: opens the stand-in by name (the same loaded copy
// that the code under test uses) and drives its SIM_control export.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/plat/dl.hpp"

namespace vorn::sim {

class Control {
 public:
  explicit Control(std::string_view library) : handle_(plat::dl::open(library, &error_)) {
    if (handle_) fn_ = reinterpret_cast<ControlFn>(plat::dl::symbol(handle_, "SIM_control"));
  }
  ~Control() {
    if (handle_) plat::dl::close(handle_);
  }
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  bool loaded() const { return fn_ != nullptr; }
  const std::string& error() const { return error_; }
  void* symbol(const char* name) const {
    return handle_ ? plat::dl::symbol(handle_, name) : nullptr;
  }

  // The control result; the whole reply text in *reply when given.
  int32_t run(const std::string& command, std::string* reply = nullptr) const {
    if (!fn_) return -100;
    // "take" is "journal" then "clear", so that a reply too long for the
    // first buffer can be read again whole.
    const char* cmd = command == "take" ? "journal" : command.c_str();
    std::string buf(256, '\0');
    int32_t r = fn_(cmd, buf.data(), static_cast<int32_t>(buf.size()));
    if (r >= static_cast<int32_t>(buf.size())) {
      buf.assign(static_cast<std::size_t>(r) + 1, '\0');
      r = fn_(cmd, buf.data(), static_cast<int32_t>(buf.size()));
    }
    if (command == "take") fn_("clear", nullptr, 0);
    if (reply) *reply = r > 0 ? buf.substr(0, static_cast<std::size_t>(r)) : std::string();
    return r;
  }

  std::vector<std::string> journal() const { return lines("journal"); }
  std::vector<std::string> take() const { return lines("take"); }
  int32_t reset() const { return run("reset"); }
  int32_t script(std::string_view fn, std::string_view answer) const {
    return run("script " + std::string(fn) + " " + std::string(answer));
  }
  int32_t set_default(std::string_view fn, std::string_view answer) const {
    return run("default " + std::string(fn) + " " + std::string(answer));
  }

 private:
  using ControlFn = int32_t (*)(const char*, char*, int32_t);

  std::vector<std::string> lines(const std::string& command) const {
    std::string text;
    run(command, &text);
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t nl = text.find('\n', start);
      if (nl == std::string::npos) {
        out.push_back(text.substr(start));
        break;
      }
      out.push_back(text.substr(start, nl - start));
      start = nl + 1;
    }
    return out;
  }

  std::string error_;
  plat::dl::Handle handle_ = nullptr;
  ControlFn fn_ = nullptr;
};

}  // namespace vorn::sim
