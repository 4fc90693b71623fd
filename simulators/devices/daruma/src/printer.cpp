// The simulated Daruma printer: its frame parser, its answers, its block
// transfers and its DSR, on the kit's device.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <deque>
#include <map>
#include <optional>

#include "documents.hpp"
#include "tables.hpp"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/serial.hpp"
#include "vorn/sim/dev/clock.hpp"

namespace vorn::sim::daruma {

namespace {

// Limits the buffer only while a frame's end is still being looked for; frames of a known length
// never reach this test.
constexpr std::size_t kMaxFrame = 700;

bool is_header(unsigned char b) { return b == kEsc || b == kFs || b == kGs; }

// Null means the command isn't in the table; the callers then leave its argument length at -1, so
// the frame is measured by its XOR.
const CommandRow* find_row(unsigned char header, int code, int sub) {
  for (const CommandRow& r : command_table()) {
    if (r.header == header && r.code == code && r.sub == sub) return &r;
  }
  return nullptr;
}

// header_of gives kEsc for 0 as well, as the code of the commands without a letter, so 0 is ruled
// out here and goes on as a sub-command.
bool esc_code(unsigned char b) { return b != 0 && header_of(b) == kEsc; }

// Where the arguments start and how long they are: -1 unknown (up to the
// check byte), -2 not known yet.
struct Layout {
  int code = 0, sub = 0;
  std::size_t args_at = 0;
  int args = -1;
  int ends = 0;  // with args -1: the arguments end with this many 0xFF
};

// False means the bytes so far are too few to name the command, and the cut waits for more. p must
// hold at least one byte, as p[0] is read before the size is tested.
bool layout_of(std::string_view p, Layout& l) {
  const unsigned char h = static_cast<unsigned char>(p[0]);
  if (p.size() < 2) return false;
  const unsigned char b1 = static_cast<unsigned char>(p[1]);
  if (h == kGs) {
    l.code = b1;
    l.args_at = 2;
    // GS commands in the table take no arguments; an unknown one is left to the XOR search.
    l.args = find_row(kGs, b1, 0) ? 0 : -1;
    return true;
  }
  if (h == kFs) {
    if (p.size() < 3) return false;
    l.code = b1;
    l.sub = static_cast<unsigned char>(p[2]);
    l.args_at = 3;
    const CommandRow* r = find_row(kFs, l.code, l.sub);
    if (r) l.ends = r->ends;
    if (r && r->args >= 0) {
      l.args = r->args;
    } else if (r && l.code == 'R' && l.sub == 201) {
      // prefix_args returns 0 while fewer than four bytes are there. That becomes -2, so that cut
      // waits instead of falling into the XOR search, which could end the frame too soon. Once
      // "0171" is in, the length is 5.
      const int n = prefix_args(p.substr(3));
      l.args = n == 0 ? -2 : n;
    }
    return true;
  }
  // ESC: a command letter, or the sub-command of the code-less commands.
  if (esc_code(b1)) {
    // ESC 'p' gives code 'p' and sub 0, while ESC 24 gives code 0 and sub 24, the two shapes the
    // table's ESC rows use.
    l.code = b1;
  } else {
    l.sub = b1;
  }
  l.args_at = 2;
  const CommandRow* r = find_row(kEsc, l.code, l.sub);
  l.args = r ? r->args : -1;
  l.ends = r ? r->ends : 0;
  return true;
}

std::string three(int n) {
  char t[8];
  // The double modulo keeps the text at three digits for a number out of range: 1000 gives "000"
  // and -1 gives "999".
  std::snprintf(t, sizeof t, "%03d", ((n % 1000) + 1000) % 1000);
  return t;
}

// Expects one frame already cut, and doesn't test its check byte again. If the bytes are too few
// for a header and a check byte, only raw is filled and the label stays empty.
void parse(std::string_view raw, Frame& f) {
  f.raw = std::string(raw);
  if (raw.size() == 1 && static_cast<unsigned char>(raw[0]) == kAck) {
    f.ack = true;
    f.label = "ACK";
    return;
  }
  Layout l;
  if (raw.empty() || !layout_of(raw, l) || raw.size() < l.args_at + 1) return;
  f.header = static_cast<unsigned char>(raw[0]);
  f.code = l.code;
  f.sub = l.sub;
  // The last byte is the check and is left out: a register read of 7 bytes has its arguments at 3,
  // so 7 - 1 - 3 = 3 digits remain.
  f.args = std::string(raw.substr(l.args_at, raw.size() - 1 - l.args_at));
  if (f.header == kGs) {
    f.label = "GS" + std::to_string(f.code);
  } else if (f.header == kFs) {
    f.label = std::string(1, static_cast<char>(f.code)) + std::to_string(f.sub);
    // The register number goes into the label, as in "R200 026", so that reads of different
    // registers can be told apart.
    if (f.code == 'R' && f.sub == 200) f.label += " " + f.args;
  } else {
    f.label = "ESC" + (f.code ? std::string(1, static_cast<char>(f.code)) : std::string("0")) +
              "/" + std::to_string(f.sub);
  }
}

std::string clock_text(int64_t offset) {
  const int64_t t = dev::local_civil_seconds() + offset;
  int y = 0, m = 0, d = 0;
  dev::civil_date(t / 86400, y, m, d);
  // Seconds since midnight, split below into hours, minutes and seconds: 45296 gives 12, 34 and
  // 56.
  const int64_t s = t % 86400;
  char text[40];
  std::snprintf(text, sizeof text, "%02d%02d%04d%02d%02d%02d", d, m, y, static_cast<int>(s / 3600),
                static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
  return text;
}

}  // namespace

unsigned char xor_of(std::string_view bytes) {
  unsigned char x = 0;
  for (unsigned char b : bytes) x ^= b;
  return x;
}

// Code 17 with no warning and no data starts ":0001700", then comes CR. The check byte is taken
// last because it covers everything before it, the colon and the CR included.
std::string Printer::result_reply(int code, int warning, std::string_view data, bool check) {
  char head[16];
  std::snprintf(head, sizeof head, ":00%03d%02d", ((code % 1000) + 1000) % 1000,
                ((warning % 100) + 100) % 100);
  std::string r = head;
  r.append(data);
  r.push_back(static_cast<char>(kCr));
  if (check) r.push_back(static_cast<char>(xor_of(r)));
  return r;
}

// The echo is the register or table number as asked: "026" holding "000001" gives ":0026000001",
// then CR and the check byte.
std::string Printer::register_reply(std::string_view echo, std::string_view data) {
  std::string r = ":0";
  r.append(echo);
  r.append(data);
  r.push_back(static_cast<char>(kCr));
  r.push_back(static_cast<char>(xor_of(r)));
  return r;
}

// The state and behaviour behind Printer. Nothing in here takes the lock; Printer's methods call
// hold() before they touch a member.
struct Printer::Impl : dev::Protocol {
  std::map<int, std::string> registers = default_registers();
  std::string status = Printer::status_of({});
  // Counted down only by frames that get a result reply; status polls, register reads and block
  // transfers return earlier and leave the count alone.
  int forced_code = 0, forced_warning = 0, forced_frames = 0;
  int wrong_echoes = 0;
  std::deque<std::string> reply_data;
  std::deque<std::string> raw_answers;
  std::vector<std::string> lines = {"LEITURA X", "TOTAL 0,00"};
  bool lines_end = true;
  std::vector<std::string> blocks = {"BLOCO DE DADOS 1", "FIM"};
  // What is left of a block transfer, sent one block for each ACK. Any other frame that reaches
  // the device drops it.
  std::deque<std::string> pending_blocks;
  int header_fault_at = 0;
  unsigned char header_fault_byte = 0;
  int busy_ms = 0;
  int bad_check_code = 0;
  int reply_pace_ms = 0;
  // z_busy is the setting, z_busy_left the polls still to go; each Z copies the first into the
  // second.
  int z_busy = 0, z_busy_left = 0;

  // The Z: the day closed, a COO and a CRZ taken, the clock set to the
  // argument (kept as an offset from the computer's).
  int reduction(const std::string& a, dev::Reply& r) {
    // Both refusals come before the clock, the counters and the status are touched. Register 056
    // must start with '0', so a Z isn't taken while a document is open.
    if (registers[56].empty() || registers[56][0] != '0') return refusal_code(Refusal::kState);
    if (a.size() != 12 || a.find_first_not_of("0123456789") != std::string::npos)
      return refusal_code(Refusal::kField);
    // Reads two digits as a number, relying on the digit test above. "050326143000" is 5 March
    // 2026, 14:30:00.
    auto two = [&](std::size_t at) { return (a[at] - '0') * 10 + (a[at + 1] - '0'); };
    const int64_t t = dev::civil_days(2000 + two(4), two(2), two(0)) * 86400 + two(6) * 3600 +
                      two(8) * 60 + two(10);
    clock_offset = t - dev::local_civil_seconds();
    // A fixed clock would win over the offset when register 066 is read, so it has to go for the
    // new time to show.
    fixed_clock.clear();
    int32_t coo = 0, crz = 0;
    std::string& r26 = registers[26];
    // A register that isn't a number counts as 0, so the Z takes COO 1. After 999999 the count
    // goes back to 0.
    if (!plat::parse_i32(r26.c_str(), 0, 999999, &coo)) coo = 0;
    coo = (coo + 1) % 1000000;
    // Written as two groups of three digits: 12345 becomes "012" and "345".
    r26 = three(coo / 1000) + three(coo % 1000);
    std::string& r20 = registers[20];
    // Brought to 11 characters first, since a test may have stored fewer and the CRZ is read and
    // replaced at positions 3 to 6.
    r20.resize(11, '0');
    if (!plat::parse_i32(r20.substr(3, 4).c_str(), 0, 9999, &crz)) crz = 0;
    crz = (crz + 1) % 10000;
    char c[8];
    std::snprintf(c, sizeof c, "%04d", crz);
    r20.replace(3, 4, c);
    status[2] = '0';  // character 3: the day closed
    z_busy_left = z_busy;
    char line[64];
    std::snprintf(line, sizeof line, "COO:%06d REDUCAO Z CRZ:%04d", coo, crz);
    docs.print(line);
    r.state_changed = true;
    r.printed = true;
    return 0;
  }
  // Seconds added to the computer's local time; part of the saved state.
  int64_t clock_offset = 0;
  // When not empty, sent as it stands for register 066 in place of the running clock. It isn't
  // saved.
  std::string fixed_clock;
  Documents docs;

  std::vector<std::string> paper() const override { return docs.roll(); }

  // Looks only at the front of the buffer, which must not be empty: kFrame for a complete frame,
  // kReject for a wrong check byte or too many bytes without an end, kDrop for noise. An empty Cut
  // is returned while more bytes are needed.
  dev::Cut cut(std::string_view p) override {
    const unsigned char first = static_cast<unsigned char>(p[0]);
    if (first == kAck) return {dev::Cut::kFrame, 1};
    if (!is_header(first)) {
      // Noise is dropped in one piece up to the next byte that could start a frame or is an ACK.
      std::size_t n = 1;
      while (n < p.size() && !is_header(static_cast<unsigned char>(p[n])) &&
             static_cast<unsigned char>(p[n]) != kAck)
        ++n;
      return {dev::Cut::kDrop, n};
    }
    Layout l;
    if (!layout_of(p, l)) return {};
    if (l.args == -2)
      return p.size() > kMaxFrame ? dev::Cut{dev::Cut::kReject, p.size()} : dev::Cut{};
    if (l.args >= 0) {
      // The arguments plus the header bytes and one check byte: an item discount is 3 + 15 + 1 =
      // 19 bytes.
      const std::size_t length = l.args_at + static_cast<std::size_t>(l.args) + 1;
      if (p.size() < length) return {};
      if (xor_of(p.substr(0, length - 1)) != static_cast<unsigned char>(p[length - 1]))
        return {dev::Cut::kReject, length};
      return {dev::Cut::kFrame, length};
    }
    if (l.ends > 0) {
      // Texts: the frame ends with the check byte after the last 0xFF.
      int seen = 0;
      // Marks are counted up to the number the command needs, three for the opening of a receipt,
      // so empty fields work too. The byte after the last mark is taken as the check even if it is
      // 0xFF itself.
      for (std::size_t k = l.args_at; k < p.size(); ++k) {
        if (static_cast<unsigned char>(p[k]) != kTextEnd || ++seen < l.ends) continue;
        // The last mark is in but its check byte isn't yet.
        if (k + 1 >= p.size()) return {};
        if (xor_of(p.substr(0, k + 1)) != static_cast<unsigned char>(p[k + 1]))
          return {dev::Cut::kReject, k + 2};
        return {dev::Cut::kFrame, k + 2};
      }
      return p.size() > kMaxFrame ? dev::Cut{dev::Cut::kReject, p.size()} : dev::Cut{};
    }
    // Unknown arguments: the frame ends at the first byte that closes the XOR.
    unsigned char x = xor_of(p.substr(0, l.args_at));
    // With x at 0x41, a byte 0x02 turns it into 0x43, and a following 0x43 ends the frame. A wrong
    // check byte can't be told from an argument here, so this branch rejects only on size.
    for (std::size_t k = l.args_at; k < p.size(); ++k) {
      if (static_cast<unsigned char>(p[k]) == x) return {dev::Cut::kFrame, k + 1};
      x ^= static_cast<unsigned char>(p[k]);
    }
    return p.size() > kMaxFrame ? dev::Cut{dev::Cut::kReject, p.size()} : dev::Cut{};
  }

  // The answer for a rejected frame; no bytes when no code is set.
  std::string refusal() const override {
    return bad_check_code ? Printer::result_reply(bad_check_code, 0, "", true) : std::string();
  }

  unsigned owned_lines() const override { return plat::serial::kDsr; }

  // The saved state: the clock offset, the status and every register, the
  // data in hexadecimal so any byte survives a line of text.
  std::optional<std::string> state_text() const override {
    // Register 026 holding "000001" is written as "R026=303030303031". Queued answers, forced
    // codes and the fixed clock are left out, so they don't outlast the process.
    std::string t = "clock_offset=" + std::to_string(clock_offset) + "\nstatus=" + status + "\n";
    for (const auto& [number, data] : registers) {
      t += "R" + three(number) + "=";
      for (unsigned char c : data) {
        static const char* const digits = "0123456789ABCDEF";
        t.push_back(digits[c >> 4]);
        t.push_back(digits[c & 15]);
      }
      t.push_back('\n');
    }
    return t + docs.state_text();
  }

  // Everything is read into locals and put in place only at the end, so a text refused halfway
  // leaves the printer as it was.
  bool restore(const std::string& text) override {
    std::map<int, std::string> regs;
    std::string st;
    int64_t offset = 0;
    Documents restored;
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      at = end + 1;
      if (line.empty()) continue;
      const std::size_t eq = line.find('=');
      if (eq == std::string::npos) return false;
      const std::string key = line.substr(0, eq);
      const std::string value = line.substr(eq + 1);
      if (key == "clock_offset") {
        // Half the range leaves room to add the current time to the offset without overflow.
        if (!plat::parse_i64(value.c_str(), INT64_MIN / 2, INT64_MAX / 2, &offset)) return false;
      } else if (key == "status") {
        // The status is indexed by position elsewhere, so any other length is refused.
        if (value.size() != 9) return false;
        st = value;
      } else if (key.size() == 4 && key[0] == 'R') {
        int32_t number = 0;
        if (!plat::parse_i32(key.c_str() + 1, 0, 999, &number) || value.size() % 2) return false;
        std::string data;
        for (std::size_t i = 0; i < value.size(); i += 2) {
          int32_t b = 0;
          if (!plat::parse_i32(value.substr(i, 2).c_str(), 0, 255, &b, 16)) return false;
          data.push_back(static_cast<char>(b));
        }
        regs[number] = std::move(data);
      } else if (!restored.restore_line(key, value)) {
        return false;
      }
    }
    // The status line is required; a missing clock offset counts as 0.
    if (st.empty()) return false;
    // Registers are merged: one the text doesn't name keeps its present value. The document model,
    // by contrast, is replaced whole.
    for (auto& [number, data] : regs) registers[number] = std::move(data);
    status = st;
    clock_offset = offset;
    docs = std::move(restored);
    return true;
  }

  // DSR goes down before the answer and comes back busy_ms later; with no busy time the lines are
  // left alone.
  void busy(dev::Reply& r) const {
    if (busy_ms <= 0) return;
    r.line_steps = {{plat::serial::kDsr, false, dev::LineStep::kBeforeAnswer, 0},
                    {plat::serial::kDsr, true, dev::LineStep::kAfterMs, busy_ms}};
  }

  // The check byte covers the CR too, so the CR goes in first.
  std::string block_bytes(const std::string& data) const {
    std::string b = data;
    b.push_back(static_cast<char>(kCr));
    b.push_back(static_cast<char>(xor_of(b)));
    return b;
  }

  // The header travels in front of the first block, under one check byte; the other blocks wait
  // for an ACK each. With no blocks set, the header goes alone.
  void start_blocks(dev::Reply& r) {
    std::string head = ":";
    head.push_back(static_cast<char>(kBlockMark));
    head += "007";
    head.push_back(static_cast<char>(kCr));
    head.push_back(static_cast<char>(kBlockMark));
    // Positions 1 to 6 are the header after its colon. The byte is changed before the check is
    // computed, so the check matches and only the header is wrong. It happens once.
    if (header_fault_at >= 1 && header_fault_at <= 6) {
      head[static_cast<std::size_t>(header_fault_at)] = static_cast<char>(header_fault_byte);
      header_fault_at = 0;
    }
    // A copy, so the same blocks can be read again.
    pending_blocks.assign(blocks.begin(), blocks.end());
    std::string first = head;
    if (!pending_blocks.empty()) {
      first += pending_blocks.front();
      pending_blocks.pop_front();
    }
    r.bytes = block_bytes(first);
  }

  dev::Reply answer(std::string_view raw, std::vector<dev::Fault>& faults) override {
    dev::Reply r = reply_to(raw, faults);
    if (reply_pace_ms > 0) pace(r);
    return r;
  }

  // The answer one byte at a time, each (after the first) reply_pace_ms of
  // real time after the one before.
  void pace(dev::Reply& r) const {
    // Everything is joined in sending order and any pauses the chunks had are dropped. Three bytes
    // at 10 ms leave with waits of 0, 10 and 10.
    std::string all = r.bytes;
    for (const dev::Chunk& c : r.stream) all += c.bytes;
    all += r.end;
    if (all.empty()) return;
    r.bytes.clear();
    r.stream.clear();
    r.streams = true;
    // The last byte paced too: the exchange is journaled once it left.
    for (std::size_t i = 0; i < all.size(); ++i)
      r.stream.push_back({i ? reply_pace_ms : 0, std::string(1, all[i])});
    r.end.clear();
  }

  // The order of the tests is the order of precedence: an ACK, then a queued raw answer, then the
  // reads, and last the commands that change something.
  dev::Reply reply_to(std::string_view raw, std::vector<dev::Fault>& faults) {
    Frame f;
    parse(raw, f);
    dev::Reply r;
    r.label = f.label.empty() ? "?" : f.label;
    // With a fault that keeps the frame from the device, nothing is consumed or changed; just the
    // label is returned.
    if (!dev::reaches_device(faults)) return r;
    if (f.ack) {
      if (!pending_blocks.empty()) {
        r.bytes = block_bytes(pending_blocks.front());
        pending_blocks.pop_front();
      }
      return r;
    }
    pending_blocks.clear();
    // The raw answer replaces the handling of the frame: the command isn't carried out and no
    // forced code is used up.
    if (!raw_answers.empty()) {
      r.bytes = raw_answers.front();
      raw_answers.pop_front();
      busy(r);
      return r;
    }
    if (f.header == kGs) {
      std::string nine = status;
      // Still writing a Z: character 3 says so for some polls.
      if (f.code == 6 && z_busy_left > 0) {
        // Changed only in the copy, so the stored status keeps the day closed. The short status
        // neither counts down nor shows the mark.
        --z_busy_left;
        nine[2] = '1';
      }
      std::string s = ":" + (f.code == 6 ? nine : nine.substr(0, 5));
      s.push_back(static_cast<char>(kCr));
      s.push_back(static_cast<char>(xor_of(s)));
      r.bytes = s;
      busy(r);
      return r;
    }
    if (f.header == kFs && f.code == 'R' && f.sub == 200) {
      const int n = vorn::plat::strtol32(f.args.c_str());
      std::string echo = f.args;
      if (wrong_echoes > 0) {
        --wrong_echoes;
        // The data is still that of the register asked: a read of 026 answers its data under
        // "027".
        echo = three(n + 1);
      }
      const auto it = registers.find(n);
      const std::string clock = fixed_clock.empty() ? clock_text(clock_offset) : fixed_clock;
      // 066 is the clock and is computed at each read. A register that isn't there answers with
      // empty data, not with a refusal.
      const std::string data = n == 66 ? clock : it != registers.end() ? it->second : "";
      r.bytes = register_reply(echo, data);
      busy(r);
      return r;
    }
    if (f.header == kFs && f.code == 'R' && f.sub == 201 &&
        (f.args.rfind("0071", 0) == 0 || f.args.rfind("0072", 0) == 0)) {
      start_blocks(r);
      return r;
    }
    if (f.header == kFs && f.code == 'R' && f.sub == 201 && f.args.size() == 5) {
      // Three digits of table and two of record: "01901" is record 1 of table 019. The reply
      // echoes the table alone.
      const int table = vorn::plat::strtol32(f.args.substr(0, 3).c_str());
      const std::string rec =
          table_record(registers, table, vorn::plat::strtol32(f.args.substr(3).c_str()));
      r.bytes = rec.empty() ? result_reply(refusal_code(Refusal::kField), 0, "", true)
                            : register_reply(f.args.substr(0, 3), rec);
      busy(r);
      return r;
    }
    int code = 0, warning = 0;
    // A forced code other than 0 keeps the command from being carried out. With code 0 the command
    // runs and can still return its own code, with the forced warning beside it.
    if (forced_frames > 0) {
      --forced_frames;
      code = forced_code;
      warning = forced_warning;
    }
    // Handled here and not in the document model because it changes the clock and the status,
    // which that model doesn't hold.
    if (code == 0 && f.header == kFs && f.code == 'F' && f.sub == 234) {
      code = reduction(f.args, r);
    } else if (code == 0) {
      // Not forced: the document model takes its own commands.
      if (const std::optional<int> taken = docs.take(f, registers)) {
        code = *taken;
        r.state_changed = true;
        r.printed = true;
      }
    }
    std::string data;
    // Queued data waits for a command that succeeds; a refusal leaves it in the queue.
    if (code == 0 && !reply_data.empty()) {
      data = reply_data.front();
      reply_data.pop_front();
    }
    // ESC commands are answered without a check byte.
    r.bytes = result_reply(code, warning, data, f.header != kEsc);
    // Summer time in and out.
    if (code == 0 && f.header == kFs && f.code == 'C' && f.sub == 200 &&
        (f.args == "1" || f.args == "0")) {
      registers[108] = f.args;
      r.state_changed = true;
    }
    // The result reply goes first and the lines follow as a stream. With lines_end off the closing
    // 0xFF is missing, so a reader sees a reading that doesn't end.
    if (code == 0 && f.header == kFs && f.code == 'F' && f.sub == 235 && f.args == "1") {
      r.streams = true;
      for (const std::string& line : lines) r.stream.push_back({0, line + "\n"});
      if (lines_end) r.end = std::string(1, static_cast<char>(kTextEnd));
      r.printed = true;
    }
    busy(r);
    return r;
  }
};

// The Device base owns the Impl; impl_ is only a typed pointer to it, valid as long as the base
// lives.
Printer::Printer() : Device(std::make_unique<Impl>()), impl_(static_cast<Impl*>(&protocol())) {}
// Stopped here, while the object is still whole, before the base and its Impl are destroyed.
Printer::~Printer() { stop(); }

// Parsed again from the recorded bytes at each call, so the result is a snapshot.
std::vector<Frame> Printer::frames() const {
  return dev::frames_of<Frame>(exchanges(),
                               [](const std::string& raw, Frame& f) { parse(raw, f); });
}

// The data is stored as given, with no check of its length. The save happens under the same lock
// as the change.
void Printer::set_register(int number, std::string data) {
  const auto lock = hold();
  impl_->registers[number] = std::move(data);
  save_state();
}

std::string Printer::register_data(int number) const {
  const auto lock = hold();
  const auto it = impl_->registers.find(number);
  return it == impl_->registers.end() ? std::string() : it->second;
}

void Printer::set_status(std::string nine) {
  const auto lock = hold();
  // Shorter texts are filled with '0' and longer ones cut, as restore accepts nine characters and
  // no other length.
  nine.resize(9, '0');
  impl_->status = std::move(nine);
  save_state();
}

// c is indexed by character position from 1, so c[0] stays unused. Bits add up within a character:
// paper near its end (2) with a Z due (4) gives '6' in the fourth. The eighth works the other way
// round, its bit set when the mechanism has no fault.
std::string Printer::status_of(const StatusFlags& f) {
  int c[10] = {};
  if (f.slot_document) c[1] |= 0xC;
  if (f.day_open) c[3] |= 0x1;
  if (f.paper_end) c[4] |= 0x1;
  if (f.paper_near_end) c[4] |= 0x2;
  if (f.z_due) c[4] |= 0x4;
  if (f.drawer_open) c[5] |= 0x8;
  if (!f.mechanism_fault) c[8] |= 0x4;
  if (f.memory_near_full) c[9] |= 0x1;
  std::string nine;
  for (int i = 1; i <= 9; ++i) nine.push_back("0123456789ABCDEF"[c[i]]);
  return nine;
}

void Printer::set_status_flags(const StatusFlags& flags) { set_status(status_of(flags)); }

void Printer::set_model(std::string name) {
  name.resize(20, ' ');
  set_register(81, std::move(name));
}

void Printer::set_firmware(std::string six) { set_register(83, std::move(six)); }

void Printer::set_clock_offset(int64_t seconds) {
  const auto lock = hold();
  // A fixed clock, if one is set, still hides this offset.
  impl_->clock_offset = seconds;
  save_state();
}

void Printer::set_clock(std::string fourteen) {
  const auto lock = hold();
  // An empty text goes back to the running clock. There is no save, as this isn't in the saved
  // state.
  impl_->fixed_clock = std::move(fourteen);
}

void Printer::set_summer_time(bool on) { set_register(108, on ? "1" : "0"); }

void Printer::force_code(int code, int frames, int warning) {
  const auto lock = hold();
  impl_->forced_code = code;
  impl_->forced_warning = warning;
  impl_->forced_frames = frames;
}

void Printer::wrong_echo(int frames) {
  const auto lock = hold();
  impl_->wrong_echoes = frames;
}

void Printer::queue_reply_data(std::string data) {
  const auto lock = hold();
  impl_->reply_data.push_back(std::move(data));
}

void Printer::queue_raw_answer(std::string bytes) {
  const auto lock = hold();
  impl_->raw_answers.push_back(std::move(bytes));
}

void Printer::set_reading_lines(std::vector<std::string> lines, bool end_mark) {
  const auto lock = hold();
  impl_->lines = std::move(lines);
  impl_->lines_end = end_mark;
}

void Printer::set_blocks(std::vector<std::string> blocks) {
  const auto lock = hold();
  // A transfer under way goes on with the blocks it started with.
  impl_->blocks = std::move(blocks);
}

void Printer::block_header_fault(int position, unsigned char byte) {
  const auto lock = hold();
  impl_->header_fault_at = position;
  impl_->header_fault_byte = byte;
}

void Printer::set_busy_ms(int ms) {
  const auto lock = hold();
  impl_->busy_ms = ms;
}

ReceiptView Printer::receipt() const {
  const auto lock = hold();
  return impl_->docs.receipt();
}

std::vector<std::string> Printer::roll() const {
  const auto lock = hold();
  return impl_->docs.roll();
}

void Printer::answer_payments_with(int code, int payments) {
  const auto lock = hold();
  impl_->docs.answer_payments_with(code, payments);
}

void Printer::set_z_busy(int polls) {
  const auto lock = hold();
  // Takes effect at the next Z; one already counting down isn't changed.
  impl_->z_busy = polls;
}

void Printer::set_reply_pace_ms(int ms) {
  const auto lock = hold();
  impl_->reply_pace_ms = ms;
}

void Printer::set_bad_check_code(int code) {
  const auto lock = hold();
  impl_->bad_check_code = code;
}

}  // namespace vorn::sim::daruma
