// What the stand-ins of the handle-based receipt libraries share: handles
// journaled as numbers (a 32-bit copy of one shows at once), a line of
// printed text that waits for the feed that prints it, and one-byte
// outputs scripted through a 32-bit cell.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "vorn/sim/receiptkit.hpp"

namespace vorn::sim::handleprinters {

inline int64_t number(const void* handle) {
  return static_cast<int64_t>(reinterpret_cast<intptr_t>(handle));
}
inline void* pointer(int64_t value) {
  return reinterpret_cast<void*>(static_cast<intptr_t>(value));
}

// Text and attribute markers gather in the line until a feed prints it;
// a feed with nothing waiting prints an empty line.
class Line {
 public:
  explicit constexpr Line(std::string_view base) : base_(base) {}
  void add_marker(std::string_view marker) {
    markers_ += marker;
    markers_ += '\n';
  }
  void add(std::string_view text) { text_ += text; }
  void feed(int count) {
    for (int k = 0; k < count; ++k) {
      receipt::write_lines(base_, markers_ + text_);
      markers_.clear();
      text_.clear();
    }
  }
  // A marker line of its own, after whatever text is waiting.
  void marker(std::string_view marker) {
    if (!text_.empty() || !markers_.empty()) feed(1);
    receipt::write_line(base_, marker);
  }
  void drop() {
    markers_.clear();
    text_.clear();
  }

 private:
  std::string_view base_;
  std::string markers_;
  std::string text_;
};

// The bar-code symbologies as the back-ends number them.
inline std::string symbology(int code) {
  switch (code) {
    case 67:
      return "EAN13";
    case 68:
      return "EAN8";
    case 69:
      return "CODE39";
    case 70:
      return "ITF";
    case 71:
      return "CODABAR";
    case 73:
      return "CODE128";
    default:
      return std::string("?").append(std::to_string(code));
  }
}

inline std::string text(const char* s) { return s ? s : ""; }

}  // namespace vorn::sim::handleprinters
