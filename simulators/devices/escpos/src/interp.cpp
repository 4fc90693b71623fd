/*
 * Turns a receipt printer's byte stream into paper lines and a journal. measure() tells how long
 * the first pending command is, or that it must wait; feed() and finish() cut the stream by that
 * answer and hand each piece to execute(), which checks it again, changes the modes, the open line
 * or the paper, and adds one journal entry. The two halves must agree on lengths: a form whose
 * size changes in the measuring functions has to change in execute() too, or it comes out as an
 * error. Text collects in line_, and a marker prints it first so that the paper keeps the order of
 * the stream.
 */
#include <array>
#include <cstdio>
#include <string>
#include <utility>

#include "vorn/sim/escposinterp.hpp"

namespace vorn::sim::escpos {

namespace {

constexpr unsigned char kEsc = 0x1B, kGs = 0x1D, kDle = 0x10;

// The cast matters where char is signed: a byte from 0x80 up would turn negative and spoil the
// range tests and the two-byte lengths. The index is not checked, so callers test the size first.
unsigned char at(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Code page 850, 0x80-0xFF, in Latin-1 ('?' where Latin-1 has no sign).
constexpr std::array<unsigned char, 128> kCp850 = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xF8, 0xA3, 0xD8, 0xD7, 0x3F,
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0xAE, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0xC1, 0xC2, 0xC0, 0xA9, 0x3F, 0x3F, 0x3F, 0x3F, 0xA2, 0xA5, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0xE3, 0xC3, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0xA4,
    0xF0, 0xD0, 0xCA, 0xCB, 0xC8, 0x3F, 0xCD, 0xCE, 0xCF, 0x3F, 0x3F, 0x3F, 0x3F, 0xA6, 0xCC, 0x3F,
    0xD3, 0xDF, 0xD4, 0xD2, 0xF5, 0xD5, 0xB5, 0xFE, 0xDE, 0xDA, 0xDB, 0xD9, 0xFD, 0xDD, 0xAF, 0xB4,
    0xAD, 0xB1, 0x3F, 0xBE, 0xB6, 0xA7, 0xF7, 0xB8, 0xB0, 0xA8, 0xB7, 0xB9, 0xB3, 0xB2, 0x3F, 0xA0,
};

Span need() { return {Span::kNeedMore, 0}; }
Span whole(std::size_t n) { return {Span::kCommand, n}; }

// A command of fixed length n, or what there is when nothing more comes.
Span fixed(std::string_view p, std::size_t n, bool at_end) {
  if (p.size() >= n) return whole(n);
  // With at_end the rest is handed over short, and execute() finds the wrong length: ESC p with
  // one of its three arguments becomes a command of three bytes instead of five.
  return at_end ? whole(p.size()) : need();
}

Span measure_esc(std::string_view p, bool at_end, int personality) {
  const unsigned char c = at(p, 1);
  if (personality == kBematech) {
    // Its drawer pulse (ESC v n) and condensed mode (ESC SI).
    if (c == 'v') return fixed(p, 3, at_end);
    if (c == 0x0F) return whole(2);
  }
  switch (c) {
    case '@':
    case '2':
      return whole(2);
    case 't':
    case '3':
    case '!':
    case 'd':
    case 'a':
    case 'E':
    case '-':
    case 'M':
    case 'J':
    case 'G':
    case '{':
    case 'R':
    case ' ':
      return fixed(p, 3, at_end);
    case '$':
      return fixed(p, 4, at_end);
    case 'p':
      return fixed(p, 5, at_end);
    // Measured alike for every model, so that a printer without this command takes it as one
    // unknown sequence instead of printing its digits as text.
    case '|': {
      if (p.size() < 3) return fixed(p, 3, at_end);
      if (at(p, 2) == '0') {
        // EAN-13: a header of six bytes, then the digits up to the first other byte.
        if (p.size() < 6) return fixed(p, 6, at_end);
        std::size_t i = 6;
        while (i < p.size() && is_digit(at(p, i))) ++i;
        // Nothing marks the last digit, so digits that reach the end of the pending bytes must
        // wait: "789" may go on in the next piece. Another byte, such as the ESC of the next
        // command, ends the code and is left for the next round.
        if (i == p.size() && !at_end) return need();
        return whole(i);
      }
      if (at(p, 2) == '1') {
        if (p.size() < 6) return fixed(p, 6, at_end);
        // Byte 4 counts the digits: with 6 there the command has 6 + 6 = 12 bytes.
        return fixed(p, 6 + at(p, 4), at_end);
      }
      return whole(3);
    }
    case '(': {
      if (p.size() < 5) return fixed(p, 5, at_end);
      // Low byte first: 0x2C 0x01 is 44 + 256 = 300. The shift binds tighter than the |.
      const std::size_t count = at(p, 3) | at(p, 4) << 8;
      if (at(p, 2) == 'B') {
        // The count is the text's length plus three, before seven fixed bytes.
        if (count < 3) return whole(5);
        // A text of 4 bytes has the count 7 and makes 16 bytes in all, with the text from index
        // 12, where execute() cuts it.
        return fixed(p, count + 9, at_end);
      }
      return fixed(p, 5 + count, at_end);
    }
    default:
      // An unknown letter takes only the prefix and itself. After ESC x the bytes that follow are
      // measured afresh, so an "A" there is printed as text.
      return whole(2);
  }
}

Span measure_gs(std::string_view p, bool at_end, int personality) {
  const unsigned char c = at(p, 1);
  // While only GS k is pending this test fails and the switch below asks for a third byte, so the
  // choice between QR code and bar code waits until that byte is there.
  if (personality == kBematech && c == 'k' && p.size() >= 3 && at(p, 2) == 'Q') {
    // Its QR code: GS k Q 2 4 9 1, a two-byte length, the data.
    if (p.size() < 9) return fixed(p, 9, at_end);
    return fixed(p, 9 + (at(p, 7) | at(p, 8) << 8), at_end);
  }
  switch (c) {
    case 'w':
    case 'h':
    case 'H':
    case 'f':
    case 'a':
    case '!':
    case 'B':
    case 'b':
      return fixed(p, 3, at_end);
    case 'L':
    case 'W':
      return fixed(p, 4, at_end);
    case 'V': {
      if (p.size() < 3) return fixed(p, 3, at_end);
      const unsigned char m = at(p, 2);
      // These values of m carry one more byte; the others end the command at three.
      if (m == 65 || m == 66 || m == 97 || m == 98 || m == 103 || m == 104)
        return fixed(p, 4, at_end);
      return whole(3);
    }
    case 'k': {
      if (p.size() < 3) return fixed(p, 3, at_end);
      const unsigned char m = at(p, 2);
      if (m <= 6) {
        // This form has no length: its data run to the first NUL. The search starts at index 3
        // because the type byte before it may itself be 0.
        const std::size_t nul = p.find('\0', 3);
        if (nul != std::string_view::npos) return whole(nul + 1);
        return at_end ? whole(p.size()) : need();
      }
      if (m >= 65 && m <= 73) {
        if (p.size() < 4) return fixed(p, 4, at_end);
        // Byte 3 gives the length, so the data may hold a NUL: 73, 5 and five data bytes make 9.
        return fixed(p, 4 + at(p, 3), at_end);
      }
      return whole(3);
    }
    case '(': {
      if (p.size() < 5) return fixed(p, 5, at_end);
      return fixed(p, 5 + (at(p, 3) | at(p, 4) << 8), at_end);
    }
    default:
      return whole(2);
  }
}

// The readable text of a CODE128 bar code in the printer's form: "{A",
// "{B", "{C" choose the code set (B until one is chosen), "{{" is a '{',
// the other "{x" are function codes that print nothing; in code set C each
// byte is two digits. False when a byte has no meaning in its set.
bool code128_text(std::string_view data, std::string& out) {
  char set = 'B';
  for (std::size_t i = 0; i < data.size(); ++i) {
    const unsigned char b = at(data, i);
    // A '{' as the last byte has no partner and falls through to the tests below: sets A and B
    // keep it as text, set C refuses it because 123 is over 99.
    if (b == '{' && i + 1 < data.size()) {
      const char next = data[++i];
      if (next == 'A' || next == 'B' || next == 'C') {
        set = next;
      } else if (next == '{') {
        out.push_back('{');
      }
      continue;
    }
    if (set == 'C') {
      // One byte is two digits, with a leading zero kept: 12, 34, 50 read "123450" and 5 reads
      // "05".
      if (b > 99) return false;
      out.push_back(static_cast<char>('0' + b / 10));
      out.push_back(static_cast<char>('0' + b % 10));
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  return true;
}

const char* symbology(unsigned char m) {
  // The two numberings meet here: 2 and 67 both give EAN13, and 73 gives CODE128.
  if (m >= 65) m = static_cast<unsigned char>(m - 65);
  static const char* const names[] = {"UPCA", "UPCE",    "EAN13",  "EAN8",   "CODE39",
                                      "ITF",  "CODABAR", "CODE93", "CODE128"};
  return m < 9 ? names[m] : "";
}

// A blank is not readable in a label, so it is spelt in hexadecimal like a control byte: "ESC 20".
std::string name_of(unsigned char c) {
  if (c >= 0x21 && c <= 0x7E) return std::string(1, static_cast<char>(c));
  char b[8];
  std::snprintf(b, sizeof b, "%02X", c);
  return b;
}

}  // namespace

// The table starts at 0x80: 0x82 reads entry 2, which is 0xE9.
unsigned char latin1_of_cp850(unsigned char b) { return b < 0x80 ? b : kCp850[b - 0x80]; }

std::string spaced_hex(std::string_view bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X", c);
    if (!out.empty()) out.push_back(' ');
    out += b;
  }
  return out;
}

std::string paper_text(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// For input that is not empty, a command's size is at least 1 and at most the bytes given. The
// loops in feed() and finish() rely on this to advance and to cut without a bound test.
Span measure(std::string_view p, bool at_end, int personality) {
  if (p.empty()) return need();
  const unsigned char b = at(p, 0);
  if (b == kEsc || b == kGs || b == kDle) {
    // At the end of the stream a prefix on its own is a command of one byte; execute() wants two
    // and journals it as an error.
    if (p.size() < 2) return at_end ? whole(1) : need();
    if (b == kEsc) return measure_esc(p, at_end, personality);
    if (b == kGs) return measure_gs(p, at_end, personality);
    if (at(p, 1) == 0x04 || at(p, 1) == 0x05) return fixed(p, 3, at_end);
    return whole(2);
  }
  if (b < 0x20 || b == 0x7F) return whole(1);
  // Text does not wait for its end: the run so far is a command. A line that arrives in pieces is
  // therefore several TEXT entries, while line_ joins them again and the paper stays the same.
  std::size_t i = 1;
  while (i < p.size() && at(p, i) >= 0x20 && at(p, i) != 0x7F) ++i;
  return whole(i);
}

// Status, model and personality stay as they were set; what the stream has built up goes.
void Interpreter::clear() {
  pending_.clear();
  line_.clear();
  line_expanded_ = false;
  reset_modes();
  qr_data_.clear();
  qr_stored_ = false;
  paper_.clear();
  journal_.clear();
}

void Interpreter::reset_modes() {
  esc_mode_ = 0;
  gs_size_ = 0;
}

// The "[exp]" line stands before its text. The modes are not touched, so the next line is expanded
// too unless a command changes them.
void Interpreter::line_out() {
  if (line_expanded_) paper_.emplace_back("[exp]");
  paper_.push_back(std::move(line_));
  line_.clear();
  line_expanded_ = false;
}

// A marker line: the text received before it is printed first.
void Interpreter::marker(std::string text) {
  if (!line_.empty()) line_out();
  paper_.push_back(std::move(text));
}

std::string Interpreter::feed(std::string_view bytes) {
  pending_.append(bytes);
  std::string answer;
  std::size_t used = 0;
  while (used < pending_.size()) {
    const Span s = measure(std::string_view(pending_).substr(used), false, personality_);
    if (s.kind == Span::kNeedMore) break;
    answer += execute(std::string_view(pending_).substr(used, s.size));
    used += s.size;
  }
  // Erased once after the loop, because execute() works on views into pending_, which must not
  // change while they are in use.
  pending_.erase(0, used);
  return answer;
}

std::string Interpreter::finish() {
  std::string answer;
  std::size_t used = 0;
  while (used < pending_.size()) {
    // With at_end the measure is a command whenever a byte is left, so kNeedMore needs no test
    // here.
    const Span s = measure(std::string_view(pending_).substr(used), true, personality_);
    answer += execute(std::string_view(pending_).substr(used, s.size));
    used += s.size;
  }
  pending_.clear();
  return answer;
}

// A branch that refuses its command clears ok instead of returning, so that the common end writes
// the error marker and one entry is journaled per call. The lengths are tested again because a
// command cut short by finish(), or passed in directly, can have any size.
std::string Interpreter::execute(std::string_view cmd) {
  Entry e;
  e.bytes = std::string(cmd);
  bool ok = true;
  const auto unknown = [&] { ok = false; };
  const unsigned char b = cmd.empty() ? 0 : at(cmd, 0);
  const std::size_t n = cmd.size();

  if (cmd.empty()) {
    unknown();
  } else if (b == kEsc && n >= 2) {
    const unsigned char c = at(cmd, 1);
    e.label = "ESC " + name_of(c);
    if (personality_ == kBematech && (c == 'v' || c == 0x0F)) {
      // The drawer pulse; condensed mode leaves no paper.
      if (c == 'v') {
        if (n == 3) marker("[gaveta]");
        else unknown();
      }
    } else switch (c) {
        case '@':
          // The text waiting is dropped, not printed. Data stored for a QR code stay.
          line_.clear();
          line_expanded_ = false;
          reset_modes();
          break;
        case '!':
          if (n == 3) esc_mode_ = at(cmd, 2);
          else unknown();
          break;
        case 'd':
        case 'J':
          // Print and feed: the text waiting is printed; the feed leaves no line.
          if (n == 3) {
            // Unlike LF, a feed with nothing waiting adds no line, so one that follows LF leaves
            // no blank line on the paper.
            if (!line_.empty()) line_out();
          } else {
            unknown();
          }
          break;
        case 'p':
          if (n == 5) marker("[gaveta]");
          else unknown();
          break;
        case '2':
          break;
        case 't':
        case '3':
        case 'a':
        case 'E':
        case '-':
        case 'M':
        case 'G':
        case '{':
        case 'R':
        case ' ':
          // Settings that the paper does not show: the length is checked, the value is not kept.
          if (n != 3) unknown();
          break;
        case '$':
          if (n != 4) unknown();
          break;
        case '|':
          // The size is tested first because the branches below read byte 4 and cut the text from
          // index 6.
          if (model_ != kSelfCheckout || n < 6) {
            unknown();
          } else if (at(cmd, 2) == '0') {
            marker("[barras EAN13 " + std::string(cmd.substr(6)) + "]");
          } else if (at(cmd, 2) == '1' && n == 6u + at(cmd, 4)) {
            marker("[barras ITF " + std::string(cmd.substr(6)) + "]");
          } else {
            unknown();
          }
          break;
        case '(':
          if (model_ == kSelfCheckout && n >= 12 && at(cmd, 2) == 'B' &&
              n == 9u + (at(cmd, 3) | at(cmd, 4) << 8)) {
            e.label = "ESC ( B";
            marker("[barras CODE128 " + std::string(cmd.substr(12)) + "]");
          } else {
            unknown();
          }
          break;
        default:
          unknown();
      }
  } else if (b == kGs && n >= 2) {
    const unsigned char c = at(cmd, 1);
    e.label = "GS " + name_of(c);
    switch (c) {
      case 'w':
      case 'h':
      case 'H':
      case 'f':
      case 'a':
      case 'B':
      case 'b':
        if (n != 3) unknown();
        break;
      case '!':
        if (n == 3) gs_size_ = at(cmd, 2);
        else unknown();
        break;
      case 'L':
      case 'W':
        if (n != 4) unknown();
        break;
      case 'V': {
        // 0xFF is none of the accepted values, so a command without its third byte ends in
        // unknown().
        const unsigned char m = n >= 3 ? at(cmd, 2) : 0xFF;
        const bool plain = n == 3 && (m == 0 || m == 1 || m == 48 || m == 49);
        const bool fed =
            n == 4 && (m == 65 || m == 66 || m == 97 || m == 98 || m == 103 || m == 104);
        if (plain || fed) marker("[corte]");
        else unknown();
        break;
      }
      case 'k': {
        const unsigned char m = n >= 3 ? at(cmd, 2) : 0xFF;
        if (personality_ == kBematech && m == 'Q') {
          const bool whole = n >= 9 && at(cmd, 3) == 2 && at(cmd, 4) == 4 && at(cmd, 5) == 9 &&
                             at(cmd, 6) == 1 && n == 9u + (at(cmd, 7) | at(cmd, 8) << 8);
          if (whole) marker("[qrcode " + std::string(cmd.substr(9)) + "]");
          else unknown();
        } else if (m <= 6 && n >= 4 && at(cmd, n - 1) == 0) {
          // Cuts off the three bytes in front and the NUL behind, hence n - 4.
          marker(std::string("[barras ") + symbology(m) + " " + std::string(cmd.substr(3, n - 4)) +
                 "]");
        } else if (m >= 65 && m <= 73 && n >= 4 && n == 4u + at(cmd, 3)) {
          std::string text(cmd.substr(4));
          if (m == 73) {
            std::string decoded;
            // A failed decoding may leave part of the digits in `decoded`; it is dropped, and no
            // bar code marker is written.
            if (code128_text(text, decoded)) text = decoded;
            else ok = false;
          }
          if (ok) marker(std::string("[barras ") + symbology(m) + " " + text + "]");
        } else {
          unknown();
        }
        break;
      }
      case '(': {
        // The count covers everything after byte 4: 3 and 0 make a command of 5 + 3 = 8 bytes.
        if (n < 5 || n != 5u + (at(cmd, 3) | at(cmd, 4) << 8)) {
          unknown();
          break;
        }
        e.label = "GS ( " + name_of(at(cmd, 2));
        if (at(cmd, 2) != 'k' || n < 7 || at(cmd, 5) != 49) {
          unknown();
          break;
        }
        const unsigned char fn = at(cmd, 6);
        e.label += " " + std::to_string(fn);
        if (fn == 65 || fn == 67 || fn == 69) {
          if (n != (fn == 65 ? 9u : 8u)) unknown();
        } else if (fn == 80 && n >= 8) {
          // New data replace the old and stay after printing, so function 81 can print them again.
          // qr_stored_ tells empty data from none: storing nothing and then printing gives
          // "[qrcode ]".
          qr_data_ = std::string(cmd.substr(8));
          qr_stored_ = true;
        } else if (fn == 81 && n == 8 && qr_stored_) {
          marker("[qrcode " + qr_data_ + "]");
        } else {
          unknown();
        }
        break;
      }
      default:
        unknown();
    }
  } else if (b == kDle && n >= 2) {
    e.label = at(cmd, 1) == 0x04 ? "DLE EOT" : "DLE " + name_of(at(cmd, 1));
    // Requests 1 to 4 all get the same status byte.
    if (at(cmd, 1) == 0x04 && n == 3 && at(cmd, 2) >= 1 && at(cmd, 2) <= 4) {
      e.answer = std::string(1, static_cast<char>(status_));
    } else {
      unknown();
    }
  } else if (b == '\n' || b == 0x0C) {
    e.label = b == '\n' ? "LF" : "FF";
    // An empty line is printed as well, so two LF in a row leave a blank line.
    if (n == 1) line_out();
    else unknown();
  } else if (b == '\r') {
    e.label = "CR";
    if (n != 1) unknown();
  } else if (b >= 0x20 && b != 0x7F) {
    e.label = "TEXT";
    // The whole run is checked before a byte is added, so a refused one leaves nothing in line_.
    for (unsigned char t : cmd) {
      if (t < 0x20 || t == 0x7F) {
        unknown();
        break;
      }
    }
    if (ok) {
      for (unsigned char t : cmd) line_.push_back(static_cast<char>(latin1_of_cp850(t)));
      // One expanded run marks the whole line: a plain "A" and an expanded "B" print as "[exp]"
      // and then "AB".
      if (expanded()) line_expanded_ = true;
    }
  } else {
    unknown();
  }

  if (!ok) {
    e.label = "ERROR";
    e.error = true;
    e.answer.clear();
    // The text waiting goes out first: "AB" and then ESC x give "AB" and "[? 1B 78]".
    marker("[? " + spaced_hex(cmd) + "]");
  }
  // Copied before the move below, which leaves the strings of e unspecified.
  std::string answer = e.answer;
  journal_.push_back(std::move(e));
  return answer;
}

}  // namespace vorn::sim::escpos
