/*
 * Keeps exchanges and line events in memory and, once a file is open, appends each to it as one
 * line of text.
 */
#include "vorn/sim/dev/journal.hpp"

namespace vorn::sim::dev {

std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    // Byte 0x5B gives "5B"; the unsigned type keeps the index within 0 to 15 for bytes above 0x7F.
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string journal_line(const Exchange& x) {
  std::string line =
      std::to_string(x.mono_ms) + ' ' + x.label + ' ' + hex(x.raw) + " > " + hex(x.answer);
  for (const auto& f : x.faults) line += " !" + f;
  return line;
}

std::string journal_line(const LineEvent& e) {
  return std::to_string(e.mono_ms) + " LINE " + e.what;
}

bool Journal::open_file(const std::string& path) {
  // Appending keeps what the file held; if opening fails, the former file stays in use.
  std::FILE* f = std::fopen(path.c_str(), "ae");
  if (!f) return false;
  file_.reset(f);
  return true;
}

void Journal::write(const std::string& line) {
  if (!file_) return;
  std::fputs(line.c_str(), file_.get());
  std::fputc('\n', file_.get());
  std::fflush(file_.get());
}

void Journal::record(Exchange x) {
  // Formatted before the move, which may leave x's strings empty.
  write(journal_line(x));
  exchanges_.push_back(std::move(x));
}

void Journal::note(LineEvent e) {
  write(journal_line(e));
  events_.push_back(std::move(e));
}

// Only the memory is emptied; lines already in the file stay.
void Journal::clear() {
  exchanges_.clear();
  events_.clear();
}

}  // namespace vorn::sim::dev
