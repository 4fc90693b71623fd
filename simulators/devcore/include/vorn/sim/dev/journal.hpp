// The journal of a simulated device: every frame with what was sent back,
// and the line's events, kept in memory and written to a file one line each.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::sim::dev {

// One frame the device took (or refused) and every byte sent back.
struct Exchange {
  int64_t mono_ms = 0;              // device clock, when it was taken
  std::string label;                // the device's words for it ("ESC 57")
  std::string raw;                  // the frame as received
  std::string answer;               // every byte sent back
  std::vector<std::string> faults;  // the faults applied to it, by name
  bool rejected = false;            // refused as malformed or incomplete
};

// The exchanges as a device's own frame records (fields mono_ms, raw,
// answer, faults, rejected): parse(raw, frame) reads an accepted frame's
// fields; a rejected one keeps only its bytes.
template <class Frame, class Parse>
std::vector<Frame> frames_of(const std::vector<Exchange>& exchanges, Parse parse) {
  std::vector<Frame> out;
  out.reserve(exchanges.size());
  for (const Exchange& x : exchanges) {
    Frame f;
    if (x.rejected) {
      f.raw = x.raw;
    } else {
      parse(x.raw, f);
    }
    f.mono_ms = x.mono_ms;
    f.answer = x.answer;
    f.faults = x.faults;
    f.rejected = x.rejected;
    out.push_back(std::move(f));
  }
  return out;
}

// The slave closed ("hangup", when seen) or set up again ("reopen").
struct LineEvent {
  int64_t mono_ms = 0;
  std::string what;
};

// Upper-case hexadecimal, two digits a byte.
std::string hex(std::string_view bytes);

// "<ms> <label> <frame hex> > <answer hex>", then " !<fault>" for each fault.
std::string journal_line(const Exchange& x);
// "<ms> LINE <what>".
std::string journal_line(const LineEvent& e);

// Not locked: the device's lock guards it.
class Journal {
 public:
  // Appends to the file from now on (kept across runs); false when it
  // cannot be opened, the previous file staying in use.
  bool open_file(const std::string& path);
  void record(Exchange x);
  void note(LineEvent e);
  const std::vector<Exchange>& exchanges() const { return exchanges_; }
  const std::vector<LineEvent>& events() const { return events_; }
  void clear();

 private:
  void write(const std::string& line);
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
  std::vector<Exchange> exchanges_;
  std::vector<LineEvent> events_;
};

}  // namespace vorn::sim::dev
