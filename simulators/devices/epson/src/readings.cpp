// The readings: the fiscal memory's text (0x0910), printed or sent back in
// blocks of lines, and the tape store (0x0940 by COO, 0x0942 by date) in
// counted blocks.
#include <cinttypes>
#include <cstdio>

#include "model.hpp"

namespace vorn::sim::epson {

namespace {

// Returned when a next block is asked for and no reading of that kind is in progress.
constexpr int kWrongState = 0x0101;
constexpr int kBadParameter = 0x0201;
constexpr std::size_t kMaxBlock = 2000;

// The exact length is part of the test, so a missing parameter, which arrives as an empty text,
// fails it too.
bool all_digits(const std::string& s, std::size_t n) {
  if (s.size() != n) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// DDMMYYYY as YYYYMMDD, so dates compare as texts.
std::string sortable(const std::string& d) {
  // "15062024" becomes "20240615"; a text of another length comes back unchanged.
  return d.size() == 8 ? d.substr(4, 4) + d.substr(2, 2) + d.substr(0, 2) : d;
}

// 1234567 cents as "12.345,67".
std::string amount(uint64_t cents) {
  std::string whole = std::to_string(cents / 100);
  // The position is signed so that it can pass below zero and end the loop: "12345" gets its dot
  // at 2, then -1 stops it, and "12" starts at -1.
  for (int at = static_cast<int>(whole.size()) - 3; at > 0; at -= 3)
    whole.insert(static_cast<std::size_t>(at), ".");
  char b[8];
  std::snprintf(b, sizeof b, ",%02" PRIu64, cents % 100);
  return whole + b;
}

std::string labelled(const std::string& label, const std::string& value) {
  std::string s = label;
  if (s.size() < 21) s.resize(21, ' ');
  return s + value;
}

const std::string kRule(40, '\x97');

void print_reading(const Model& m, const std::vector<std::string>& lines,
                   std::vector<std::string>& roll) {
  const std::size_t cols = m.columns > 0 ? static_cast<std::size_t>(m.columns) : 48;
  for (const auto& l : lines) {
    // The loop below runs zero times for an empty line, so the blank line has to be added here.
    if (l.empty()) roll.emplace_back();
    for (std::size_t at = 0; at < l.size(); at += cols) roll.push_back(l.substr(at, cols));
  }
  roll.push_back(std::string(cols, '='));
}

// The next block of lines of the reading in progress, then its flag.
void mf_block(Model& m, std::vector<std::string>& data) {
  const std::size_t per =
      m.mf_lines_per_block > 0 ? static_cast<std::size_t>(m.mf_lines_per_block) : 10;
  data.clear();
  std::size_t bytes = 0;
  // The limits are the line count and the bytes, with one byte more counted per line taken. Lines
  // of 40 bytes stop at 48 whatever the line limit, since 47 * 41 + 40 is 1967 and one more would
  // pass 2000.
  while (m.mf_sent < m.mf_pending.size() && data.size() < per &&
         bytes + m.mf_pending[m.mf_sent].size() <= kMaxBlock) {
    bytes += m.mf_pending[m.mf_sent].size() + 1;
    data.push_back(m.mf_pending[m.mf_sent++]);
  }
  // Judged after the loop, so a reading of exactly 10 lines at 10 per block gets "N" with its
  // first block, not an empty second one.
  const bool last = m.mf_sent >= m.mf_pending.size();
  data.push_back(last ? "N" : "S");
  // Ending the reading here makes a further request for a block answer kWrongState.
  if (last) {
    m.mf_active = false;
    m.mf_pending.clear();
    m.mf_sent = 0;
  }
}

// A tape set in the model wins; otherwise the roll is joined, with a newline after each line.
std::string tape_store(const Model& m, const std::vector<std::string>& roll) {
  if (!m.tape.empty()) return m.tape;
  std::string s;
  for (const auto& l : roll) s += l + "\n";
  return s;
}

// With whole set, one block of up to kMaxBlock bytes is sent and flagged last, and the reading
// ends with it whatever is left.
void tape_block(Model& m, std::vector<std::string>& data, bool whole) {
  std::size_t size =
      whole ? kMaxBlock : (m.tape_block > 0 ? static_cast<std::size_t>(m.tape_block) : kMaxBlock);
  if (size > kMaxBlock) size = kMaxBlock;
  const std::size_t left = m.tape_pending.size() - m.tape_sent;
  const std::size_t n = left < size ? left : size;
  const std::string bytes = m.tape_pending.substr(m.tape_sent, n);
  m.tape_sent += n;
  const bool last = whole || m.tape_sent >= m.tape_pending.size();
  char count[8];
  // The size is capped at 2000 above, so the count always fits its four digits: 37 bytes give
  // "0037".
  std::snprintf(count, sizeof count, "%04zu", n);
  data = {last ? "N" : "S", count, bytes};
  if (last) {
    m.tape_active = false;
    m.tape_pending.clear();
    m.tape_sent = 0;
  }
}

}  // namespace

std::vector<std::string> mf_reading(const Model& m, bool by_date, const std::string& first,
                                    const std::string& last, bool simplified) {
  std::vector<std::string> out;
  out.push_back(std::string("LEITURA DA MEM\xD3RIA FISCAL ") +
                (simplified ? "SIMPLIFICADA" : "COMPLETA"));
  out.push_back((by_date ? "Datas: "
                         : "Redu\xE7\xF5"
                           "es: ") +
                first + " a " + last);
  out.push_back(kRule);
  for (const auto& z : m.z_history) {
    if (by_date) {
      const std::string d = sortable(z.date);
      if (d < sortable(first) || d > sortable(last)) continue;
    } else {
      // std::stoi throws on a text that is no number; reading_answer lets through only four-digit
      // bounds. Both bounds belong to the range.
      const int a = std::stoi(first), b = std::stoi(last);
      if (z.crz < a || z.crz > b) continue;
    }
    char head[64];
    std::snprintf(head, sizeof head, "Redu\xE7\xE3o Z: %04d  COO: %06" PRId64, z.crz, z.coo);
    out.push_back(head);
    out.push_back(labelled(
        "Data:", z.date.substr(0, 2) + "/" + z.date.substr(2, 2) + "/" + z.date.substr(4)));
    out.push_back(labelled("Venda Bruta(R$)", amount(z.gross)));
    if (!simplified) {
      out.push_back(labelled("Opera\xE7\xE3o n\xE3o fiscal", amount(0)));
      out.push_back(kRule);
    }
  }
  const std::size_t per =
      m.mf_lines_per_block > 0 ? static_cast<std::size_t>(m.mf_lines_per_block) : 10;
  // Filler goes in before the closing line. With 10 lines per block and 3 blocks at least, it
  // fills up to 30 lines and the closing line is the 31st, so a fourth block is needed.
  for (int k = 1; m.mf_min_blocks > 0 && out.size() + 1 < per * m.mf_min_blocks + 1; ++k) {
    char filler[64];
    std::snprintf(filler, sizeof filler, "Linha %06d da MEM\xD3RIA \x97 informa\xE7\xE3o", k);
    out.push_back(filler);
  }
  out.push_back("FIM DA LEITURA");
  return out;
}

// False means the command is not one of the readings. A refused command still returns true, with
// the reason in out.code.
bool reading_answer(Model& m, int command, int extension, const std::vector<std::string>& p,
                    std::vector<std::string>& roll, ReadingReply& out) {
  auto param = [&](std::size_t k) { return k < p.size() ? p[k] : std::string(); };
  if (command == 0x0910) {
    const bool by_date = extension & 0x01, simplified = extension & 0x02, next = extension & 0x04,
               to_host = extension & 0x08;
    // Handled before the parameters are looked at, because a request for the next block goes by
    // the saved position and not by a range.
    if (next) {
      if (!to_host || !m.mf_active) {
        out.code = kWrongState;
        return true;
      }
      mf_block(m, out.data);
      return true;
    }
    // Dates come in parameters 2 and 3, reduction numbers in 0 and 1. The pair not in use must be
    // empty.
    std::string first = by_date ? param(2) : param(0), last = by_date ? param(3) : param(1);
    const bool ok =
        by_date
            ? all_digits(first, 8) && all_digits(last, 8) && param(0).empty() && param(1).empty()
            : all_digits(first, 4) && all_digits(last, 4) && param(2).empty() && param(3).empty();
    if (!ok) {
      out.code = kBadParameter;
      return true;
    }
    std::vector<std::string> lines = mf_reading(m, by_date, first, last, simplified);
    if (!to_host) {
      print_reading(m, lines, roll);
      out.printed = true;
      out.intermediates = 2;
      return true;
    }
    // A new reading replaces an unfinished one, so the position has to go back to zero with it.
    m.mf_pending = std::move(lines);
    m.mf_sent = 0;
    m.mf_active = true;
    mf_block(m, out.data);
    return true;
  }
  if (command == 0x0940 || command == 0x0942) {
    const bool ok = command == 0x0940 ? all_digits(param(0), 6) && all_digits(param(1), 6)
                                      : all_digits(param(0), 8) && all_digits(param(1), 8);
    if (extension & 0x02) {
      if (!m.tape_active) {
        out.code = kWrongState;
        return true;
      }
      tape_block(m, out.data, false);
      return true;
    }
    if (!ok) {
      out.code = kBadParameter;
      return true;
    }
    // The text is copied when the reading starts, so lines printed between two blocks do not shift
    // the later ones.
    m.tape_pending = tape_store(m, roll);
    m.tape_sent = 0;
    m.tape_active = true;
    tape_block(m, out.data, extension == 0);
    return true;
  }
  return false;
}

}  // namespace vorn::sim::epson
