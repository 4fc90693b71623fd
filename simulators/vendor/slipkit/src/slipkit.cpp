// The paper forms of the slip-printer stand-ins.
#include "vorn/sim/slipkit.hpp"

#include <charconv>

#include "vorn/sim/receiptkit.hpp"

namespace vorn::sim::slip {
namespace {

// Turns the text sent to a slip printer into the plain lines a test compares. Both parsers feed a
// Paper, which collects characters into a current line and moves it to the output at a line end or
// before a marker. parse_tgcs works line by line and knows only the <n> pair, while parse_si300
// walks the text tag by tag and turns cuts, feeds and codes into marker lines. Each parser ends
// with finish(), which flushes an open line and drops the final newline.
struct Symbology {
  std::string_view tag;
  std::string_view name;
};
constexpr Symbology kSymbologies[] = {
    {"ean8", "EAN8"},       {"ean13", "EAN13"},     {"code39", "CODE39"},
    {"code128", "CODE128"}, {"codabar", "CODABAR"}, {"i2of5", "ITF"},
};
// "/b" can be ignored because expansion ends with the line, not with the closing tag.
constexpr std::string_view kSilent[] = {"c", "/c", "ce", "/ce", "/b"};

class Paper {
 public:
  void add(char c) {
    line_ += c;
    open_ = true;
  }
  void end_line() {
    // The expansion mark goes on its own line above the text it applies to.
    if (expanded_) out_ += "[exp]\n";
    out_ += line_;
    out_ += '\n';
    line_.clear();
    expanded_ = false;
    open_ = false;
  }
  void marker(const std::string& m) {
    // Pending text is flushed first, so "a<zz>b" gives three lines: a, the marker, b.
    if (open_ || expanded_) end_line();
    out_ += m;
    out_ += '\n';
  }
  void expand() {
    expanded_ = true;
    // Marks the line open so that an expanded line without text still reaches the output.
    open_ = true;
  }
  std::string finish() {
    if (open_) end_line();
    // Removes one newline only: three blank markers from "<sl>3</sl>" leave "\n\n".
    if (!out_.empty()) out_.pop_back();
    return out_;
  }

 private:
  std::string out_;
  std::string line_;
  bool expanded_ = false;
  bool open_ = false;
};

}  // namespace

std::string parse_tgcs(std::string_view text) {
  Paper paper;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    std::string line(text.substr(start, nl == std::string_view::npos ? nl : nl - start));
    if (const std::size_t k = line.find("<n>"); k != std::string::npos) {
      line.erase(k, 3);
      if (const std::size_t e = line.find("</n>"); e != std::string::npos) line.erase(e, 4);
      paper.expand();
    }
    for (char c : line) paper.add(c);
    paper.end_line();
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return paper.finish();
}

std::string parse_si300(std::string_view text) {
  Paper paper;
  std::size_t k = 0;
  while (k < text.size()) {
    const char c = text[k];
    if (c == '\n') {
      paper.end_line();
      ++k;
      continue;
    }
    if (c != '<') {
      paper.add(c);
      ++k;
      continue;
    }
    const std::size_t close = text.find('>', k);
    if (close == std::string_view::npos) {
      // A "<" with no ">" after it is ordinary text, so the rest is kept as it stands.
      for (char r : text.substr(k)) paper.add(r);
      break;
    }
    const std::string_view tag = text.substr(k + 1, close - k - 1);
    k = close + 1;
    bool silent = false;
    for (std::string_view s : kSilent) silent = silent || s == tag;
    if (silent) continue;
    if (tag == "b") {
      paper.expand();
      continue;
    }
    if (tag == "cespl" || tag == "largbarras" || tag == "altbarras") {
      // Moves k past the closing tag, so the setting's value does not print as text.
      receipt::take_until(text, &k, tag);
      continue;
    }
    if (tag == "gui") {
      receipt::take_until(text, &k, tag);
      paper.marker("[corte]");
      continue;
    }
    if (tag == "sl") {
      const std::string_view n = receipt::take_until(text, &k, tag);
      int lines = 0;
      std::from_chars(n.data(), n.data() + n.size(), lines);
      // Without a readable number lines stays 0 and nothing is fed; larger counts stop at 100.
      for (int j = 0; j < lines && j < 100; ++j) paper.marker("");
      continue;
    }
    if (tag == "qrcode") {
      paper.marker("[qrcode " + std::string(receipt::take_until(text, &k, tag)) + "]");
      continue;
    }
    bool barcode = false;
    for (const Symbology& s : kSymbologies)
      if (s.tag == tag) {
        paper.marker("[barras " + std::string(s.name) + " " +
                     std::string(receipt::take_until(text, &k, tag)) + "]");
        barcode = true;
      }
    // An unknown tag stays visible on the paper, and the text after it is still parsed normally.
    if (!barcode) paper.marker("[tag? " + std::string(tag) + "]");
  }
  return paper.finish();
}

}  // namespace vorn::sim::slip
