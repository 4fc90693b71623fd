// The paper writer and the tag parser shared by the receipt stand-ins.
#include "vorn/sim/receiptkit.hpp"

#include <cstdio>
#include <cstdlib>

namespace vorn::sim::receipt {

// Turns tagged receipt text into plain paper lines and appends them to a paper file. The parser
// walks the text once: plain characters gather in the current line, layout tags vanish, and
// barcodes, logos and QR codes become bracketed markers on lines of their own. The content of a
// paired tag is cut out by take_until, which moves the position past the closing tag, or to the
// end of the text when there is none. Parsed text comes back without its final line feed, which
// write_lines puts back.
std::string_view take_until(std::string_view text, std::size_t* pos, std::string_view name) {
  const std::string closer = "</" + std::string(name) + ">";
  const std::size_t end = text.find(closer, *pos);
  const std::string_view inner =
      text.substr(*pos, end == std::string_view::npos ? std::string_view::npos : end - *pos);
  *pos = end == std::string_view::npos ? text.size() : end + closer.size();
  return inner;
}

namespace {

constexpr std::string_view kLayoutTags[] = {"c",        "/c",        "ce",      "/ce",     "/cespl",
                                            "correcao", "/correcao", "lmodulo", "/lmodulo"};

bool is_layout(std::string_view tag) {
  for (std::string_view t : kLayoutTags)
    if (t == tag) return true;
  return false;
}

class Parser {
 public:
  std::string run(std::string_view text) {
    std::size_t k = 0;
    while (k < text.size()) {
      const char c = text[k];
      if (c == '\n') {
        end_line();
        open_line_ = true;
        ++k;
        continue;
      }
      // Anything after a line feed clears this, even a tag that prints nothing, so such a tag
      // leaves no empty last line.
      open_line_ = false;
      if (c != '<') {
        line_ += c;
        ++k;
        continue;
      }
      const std::size_t close = text.find('>', k);
      if (close == std::string_view::npos) {
        line_ += text.substr(k);
        break;
      }
      const std::string_view tag = text.substr(k + 1, close - k - 1);
      // Moved on before tag_ runs, because a paired tag moves k further, past its content.
      k = close + 1;
      tag_(tag, text, &k);
    }
    // A text ending in LF ends with an empty line.
    if (!line_.empty() || expanded_ || open_line_) end_line();
    if (!out_.empty()) out_.pop_back();
    return out_;
  }

 private:
  void end_line() {
    // The mark covers the whole line, wherever in it the b tag stood.
    if (expanded_) out_ += "[exp]\n";
    out_ += line_;
    out_ += '\n';
    line_.clear();
    expanded_ = false;
  }
  void marker(const std::string& m) {
    if (!line_.empty()) end_line();
    out_ += m;
    out_ += '\n';
  }
  void tag_(std::string_view tag, std::string_view text, std::size_t* k) {
    if (is_layout(tag)) return;
    if (tag == "cespl") {
      take_until(text, k, "cespl");
      return;
    }
    if (tag == "b") {
      expanded_ = true;
      return;
    }
    if (tag == "/b") return;
    if (tag == "code128c") {
      marker("[barras CODE128 " + std::string(take_until(text, k, "code128c")) + "]");
      return;
    }
    if (tag == "ibmp") {
      marker("[logo " + std::string(take_until(text, k, "ibmp")) + "]");
      return;
    }
    if (tag == "qrcode") {
      const std::string_view inner = take_until(text, k, "qrcode");
      // The data stops at the first nested tag, so correcao and lmodulo never reach the marker.
      std::size_t data_end = inner.find('<');
      marker("[qrcode " + std::string(inner.substr(0, data_end)) + "]");
      if (data_end == std::string_view::npos) return;
      const std::size_t t = inner.find("<texto_qrcode>");
      if (t == std::string_view::npos) return;
      // 14 is the length of the opening texto_qrcode tag with its brackets.
      std::size_t p = t + 14;
      std::string_view shown = take_until(inner, &p, "texto_qrcode");
      if (!shown.empty() && shown.front() == '\n') shown.remove_prefix(1);
      if (!shown.empty() && shown.back() == '\n') shown.remove_suffix(1);
      // A fresh parser keeps the caption's line state apart from the outer text.
      const std::string rest = Parser().run(shown);
      if (rest.empty()) return;
      out_ += rest;
      out_ += '\n';
      return;
    }
    marker("[tag? " + std::string(tag) + "]");
  }

  std::string out_;
  std::string line_;
  bool expanded_ = false;
  bool open_line_ = false;
};

}  // namespace

std::string paper_path(std::string_view base) {
  // Looked up at each write, so a change of the variable takes effect at once; an empty value
  // counts as unset.
  if (const char* p = std::getenv("VORN_RECEIPTKIT_PAPER"); p && *p) return p;
  return std::string(base) + ".paper";
}

void write_lines(std::string_view base, std::string_view lines) {
  std::FILE* f = std::fopen(paper_path(base).c_str(), "ab");
  // When the file cannot be opened the text is dropped and the caller is not told.
  if (!f) return;
  std::fwrite(lines.data(), 1, lines.size(), f);
  std::fputc('\n', f);
  std::fclose(f);
}

void write_line(std::string_view base, std::string_view line) { write_lines(base, line); }

std::string parse_tagged(std::string_view text) { return Parser().run(text); }

std::string hex_marker(const unsigned char* bytes, int length) {
  std::string m = "[tx";
  for (int k = 0; k < length; ++k) {
    // Room for a space, two digits and the terminating NUL.
    char h[4];
    std::snprintf(h, sizeof h, " %02X", bytes[k]);
    m += h;
  }
  m += ']';
  return m;
}

}  // namespace vorn::sim::receipt
