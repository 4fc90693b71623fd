// The fiscal day of the simulated printer: its clock, the movement date,
// X and Z readings, fiscal-memory readings from the Z history, the drawer,
// and the answers of the reading commands.
#include <cstdio>
#include <cstdlib>

#include "fiscal.hpp"

namespace vorn::sim::bematech {

namespace {

// A byte that is not a digit gives UINT64_MAX, which the callers' upper-bound checks refuse. A
// field that runs past the end of the text yields only the digits present, and an empty one gives
// 0.
uint64_t digits(const std::string& p, std::size_t at, std::size_t n) {
  uint64_t v = 0;
  for (std::size_t i = at; i < at + n && i < p.size(); ++i) {
    if (p[i] < '0' || p[i] > '9') return UINT64_MAX;
    v = v * 10 + static_cast<uint64_t>(p[i] - '0');
  }
  return v;
}

// The callers write "return refuse(a), true": the command counts as handled, and its answer is
// this refusal without data.
void refuse(Answer& a) {
  a.st1 = 0x00;
  a.st2 = 0x05;
  a.ext = 0;
  a.data.clear();
}

// BCD bytes back to their number.
uint64_t unbcd(const std::string& s, std::size_t at, std::size_t n) {
  uint64_t v = 0;
  for (std::size_t i = at; i < at + n && i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Each byte holds two decimal digits, so the value so far moves up by 100: 0x12 0x34 gives 12,
    // then 12 * 100 + 34 = 1234.
    v = v * 100 + (c >> 4) * 10 + (c & 15);
  }
  return v;
}

// The date as printed on the Z: the 5th of March 2024 gives "050324". Only the last two digits of
// the year are kept.
std::string ddmmyy(int64_t day) {
  int y, m, d;
  civil_date(day, y, m, d);
  char t[8];
  std::snprintf(t, sizeof t, "%02d%02d%02d", d, m, y % 100);
  return t;
}

}  // namespace

// Fills from the last byte backwards, two digits a byte, so short numbers get leading zeros: 1234
// in 3 bytes is 00 12 34. Digits that do not fit are dropped from the front: 123456 in 2 bytes is
// 34 56.
std::string bcd(uint64_t v, int bytes) {
  std::string out(static_cast<std::size_t>(bytes), '\0');
  for (int i = bytes - 1; i >= 0; --i) {
    const unsigned lo = static_cast<unsigned>(v % 10);
    v /= 10;
    const unsigned hi = static_cast<unsigned>(v % 10);
    v /= 10;
    out[static_cast<std::size_t>(i)] = static_cast<char>((hi << 4) | lo);
  }
  return out;
}

// The host's clock is never set; setting the printer's clock only changes the offset added here.
int64_t FiscalModel::clock_seconds() const { return dev::local_civil_seconds() + s_.clock_offset; }

// A movement day of 0 means none is open. A day already open keeps its date, so each command that
// starts a document can call this.
void FiscalModel::open_day() {
  if (s_.movement_day == 0) s_.movement_day = today();
}

// A Z is due (the open day is over) or the day was closed by a Z: fiscal
// documents are refused.
bool FiscalModel::refuse_closed_day(Answer& a) const {
  // The two refusals differ only in the extended code, 63 for a Z that is due and 0 for a closed
  // day. On true the answer is already filled and the caller just returns.
  if (z_due()) {
    a.st1 = 0x20;
    a.st2 = 0x01;
    a.ext = 63;
    a.data.clear();
    return true;
  }
  if (day_closed()) {
    a.st1 = 0x20;
    a.st2 = 0x01;
    a.ext = 0;
    a.data.clear();
    return true;
  }
  return false;
}

// Builds the report from the current state without changing it, so command 69, the paper X and the
// Z share one text. z_reading cuts the title off by its length of 10 characters, so a new title
// here needs a change there.
std::string FiscalModel::x_text() const {
  auto amount = [](const char* name, uint64_t v) {
    std::string l = name;
    const std::string m = money(static_cast<int64_t>(v));
    // Pads the name to 30 columns so the amounts line up; a longer name is kept whole.
    l.resize(l.size() < 30 ? 30 : l.size(), ' ');
    return l + m + "\n";
  };
  std::string t = "LEITURA X\n";
  char head[64];
  std::snprintf(head, sizeof head, "COO %06d CRZ %04d CRO %04d\n", s_.coo, s_.crz, s_.cro);
  t += head;
  t += amount("GRANDE TOTAL", s_.gt);
  // The day's gross sales are the growth of the grand total since the last Z, which stored it in
  // gt_at_z. They start from zero after each Z although the grand total goes on.
  t += amount("VENDA BRUTA", s_.gt - s_.gt_at_z);
  for (int i = 0; i < kRates; ++i) {
    // A rate of 0 is not programmed and gets no line, while a programmed one is listed even with
    // nothing sold. Rate 1800 in slot 0 prints as "T01 18,00%".
    if (s_.rates[static_cast<std::size_t>(i)] == 0) continue;
    char name[32];
    std::snprintf(name, sizeof name, "%s%02d %02d,%02d%%", iss(i) ? "S" : "T", i + 1,
                  s_.rates[static_cast<std::size_t>(i)] / 100,
                  s_.rates[static_cast<std::size_t>(i)] % 100);
    t += amount(name, s_.totals[static_cast<std::size_t>(i)]);
  }
  static const char* const kFixed[] = {"SUBSTITUICAO F", "ISENTO I", "NAO TRIBUTADO N",
                                       "ISS F",          "ISS I",    "ISS N"};
  for (int i = kF; i < kSlots; ++i)
    t += amount(kFixed[i - kF], s_.totals[static_cast<std::size_t>(i)]);
  // Index 0 holds the amounts of the other slots and index 1 those of the ISS slots; the report
  // adds them up.
  t += amount("DESCONTOS", s_.discounts[0] + s_.discounts[1]);
  t += amount("ACRESCIMOS", s_.surcharges[0] + s_.surcharges[1]);
  t += amount("CANCELAMENTOS", s_.cancellations[0] + s_.cancellations[1]);
  for (std::size_t i = 0; i < s_.forms.size(); ++i) {
    if (s_.form_totals[i] != 0) t += amount(s_.forms[i].c_str(), s_.form_totals[i]);
  }
  return t;
}

void FiscalModel::x_reading(bool to_paper) {
  if (!to_paper) return;
  ++s_.coo;
  ++s_.gnf;
  // Once another document is numbered, command 14 can no longer cancel the receipt before it.
  s_.last_receipt = 0;
  line("LEITURA X COO " + std::to_string(s_.coo));
  print_text(x_text());
  cut();
  changed = printed = true;
}

// The order matters: the open receipt is undone while its items are still there, the counters go
// up, the images and the printed report are made from the full totals, and only then are the
// totals cleared.
void FiscalModel::z_reading() {
  // An open receipt is cancelled and any other document closed first.
  if (s_.doc == Doc::kFiscal) {
    undo_receipt(receipt_by_slot());
    ++s_.ncn;
    line("CANCELAMENTO COO " + std::to_string(s_.coo));
  }
  s_.doc = Doc::kNone;
  s_.totalled = false;
  s_.items.clear();
  ++s_.coo;
  ++s_.crz;
  // The Z carries the date on which the movement opened, not that of the reading: a day opened on
  // the 30th and reduced on the 31st is dated the 30th.
  const int64_t day = s_.movement_day != 0 ? s_.movement_day : today();
  // z_date_ is set only while the two images are built and is 0 at other times.
  z_date_ = day;
  s_.z_images.push_back(image88());
  s_.z_old_images.push_back(image6255());
  z_date_ = 0;
  line("REDUCAO Z COO " + std::to_string(s_.coo));
  char crz[32];
  std::snprintf(crz, sizeof crz, "CRZ %04d DATA %s", s_.crz, ddmmyy(day).c_str());
  line(crz);
  print_text(x_text().substr(10));  // the X lines without their title
  cut();
  // The day's totals start again; the grand total and the counters go on.
  s_.gt_at_z = s_.gt;
  s_.totals.fill(0);
  s_.discounts.fill(0);
  s_.surcharges.fill(0);
  s_.cancellations.fill(0);
  for (auto& v : s_.form_totals) v = 0;
  for (auto& v : s_.nf_totals) v = 0;
  s_.supply = s_.withdrawal = 0;
  s_.payments.clear();
  s_.last_receipt = 0;
  s_.paid = 0;
  // With no movement day left, the next open_day takes a new date; z_day keeps the date on which
  // this Z was made.
  s_.movement_day = 0;
  s_.z_day = today();
  // A delay of 0 or less leaves busy_until_ms as it was.
  if (z_busy_ms > 0) busy_until_ms = dev::device_ms() + z_busy_ms;
  changed = printed = true;
}

// Command 8: a date range (DDMMYYDDMMYY) or a Z range ("00" + 4 digits,
// twice), then 'I'/'i' to print (full or simplified) or 'R'/'r' to stream.
bool FiscalModel::memory_reading(const std::string& p, Answer& a) {
  // Twelve characters of range and one of mode are needed; what follows them is ignored.
  if (p.size() < 13) return refuse(a), true;
  const char how = p[12];
  if (how != 'I' && how != 'i' && how != 'R' && how != 'r') return refuse(a), true;
  const bool full = how == 'I' || how == 'R';
  // No date has day 00, so "00" at the head of both halves marks a Z range: "000001000005" asks
  // for Z 1 to 5.
  const bool by_z = p.compare(0, 2, "00") == 0 && p.compare(6, 2, "00") == 0;
  uint64_t from = 0, to = 0;
  int64_t day_from = 0, day_to = 0;
  if (by_z) {
    from = digits(p, 2, 4);
    to = digits(p, 8, 4);
    if (from == UINT64_MAX || to == UINT64_MAX || from > to) return refuse(a), true;
  } else {
    // A field with a non-digit comes back as UINT64_MAX and fails the upper bounds below, so it
    // needs no check of its own.
    const uint64_t d1 = digits(p, 0, 2), m1 = digits(p, 2, 2), y1 = digits(p, 4, 2);
    const uint64_t d2 = digits(p, 6, 2), m2 = digits(p, 8, 2), y2 = digits(p, 10, 2);
    if (d1 < 1 || d1 > 31 || m1 < 1 || m1 > 12 || y1 > 99 || d2 < 1 || d2 > 31 || m2 < 1 ||
        m2 > 12 || y2 > 99) {
      return refuse(a), true;
    }
    // Two-digit years are taken as 2000 to 2099.
    day_from = civil_days(2000 + static_cast<int>(y1), static_cast<int>(m1), static_cast<int>(d1));
    day_to = civil_days(2000 + static_cast<int>(y2), static_cast<int>(m2), static_cast<int>(d2));
    if (day_from > day_to) return refuse(a), true;
  }
  std::string t;
  t += "\xAB\xAB LEITURA DA MEMORIA FISCAL \xAB\xAB\n";
  t += std::string("\xB1\xB1 ") + (full ? "COMPLETA" : "SIMPLIFICADA") + " \xB2\xB2\n";
  char range[64];
  if (by_z) {
    std::snprintf(range, sizeof range, "\xB5 REDUCOES %04u A %04u\n", static_cast<unsigned>(from),
                  static_cast<unsigned>(to));
  } else {
    std::snprintf(range, sizeof range, "\xB5 PERIODO %.6s A %.6s\n", p.c_str(), p.c_str() + 6);
  }
  t += range;
  uint64_t sum = 0, count = 0;
  for (const auto& img : s_.z_images) {
    // The history is read back from the stored images at fixed offsets, so these must stay in step
    // with the layout image88 writes.
    const uint64_t crz = unbcd(img, 3, 2);
    const uint64_t dd = unbcd(img, 618, 1), mm = unbcd(img, 619, 1), yy = unbcd(img, 620, 1);
    const int64_t day =
        civil_days(2000 + static_cast<int>(yy), static_cast<int>(mm), static_cast<int>(dd));
    // Both ends of the range belong to it. Z numbers are compared for a Z range, movement dates
    // for a period.
    if (by_z ? (crz < from || crz > to) : (day < day_from || day > day_to)) continue;
    const uint64_t gross = unbcd(img, 24, 9);
    char l[128];
    std::snprintf(l, sizeof l, "Z %04u %02u/%02u/%02u COO %06u VB %s\n", static_cast<unsigned>(crz),
                  static_cast<unsigned>(dd), static_cast<unsigned>(mm), static_cast<unsigned>(yy),
                  static_cast<unsigned>(unbcd(img, 5, 3)),
                  money(static_cast<int64_t>(gross)).c_str());
    t += l;
    if (full) {
      t += "  GT " + money(static_cast<int64_t>(unbcd(img, 150, 9))) + "\n";
      for (int j = 0; j < kRates; ++j) {
        // The rates' totals follow each other in 7 bytes each from offset 159, so rate 02 is at
        // 166. Those at zero are left out.
        const uint64_t v = unbcd(img, 159 + 7 * static_cast<std::size_t>(j), 7);
        if (v == 0) continue;
        char r[64];
        std::snprintf(r, sizeof r, "  %02d %s\n", j + 1, money(static_cast<int64_t>(v)).c_str());
        t += r;
      }
    }
    sum += gross;
    ++count;
  }
  t += "TOTAL " + std::to_string(count) + " REDUCOES VB " + money(static_cast<int64_t>(sum)) + "\n";
  t += "FIM DA LEITURA\n";
  if (how == 'R' || how == 'r') {
    // A streamed reading is no paper document: it takes no COO and leaves the last receipt open to
    // cancelling.
    has_stream = true;
    stream_text = t;
    return true;
  }
  ++s_.coo;
  ++s_.gnf;
  s_.last_receipt = 0;
  line("LEITURA DA MEMORIA FISCAL COO " + std::to_string(s_.coo));
  print_text(t);
  cut();
  changed = printed = true;
  return true;
}

// True means the answer is ready, refusals included; false means the command is not answered here,
// and handle passes that on.
bool FiscalModel::day_command(int command, const std::string& p, bool old, Answer& a) {
  switch (command) {
    case 5: {
      // An open fiscal receipt may go on, since z_reading cancels it; any other open document has
      // to be closed first.
      if (s_.doc != Doc::kNone && s_.doc != Doc::kFiscal) return refuse(a), true;
      if (day_closed()) return refuse(a), true;
      if (p.size() >= 12) {
        // Date and time, with or without a blank between them.
        const std::string t =
            p.size() >= 13 && p[6] == ' ' ? p.substr(0, 6) + p.substr(7, 6) : p.substr(0, 12);
        const uint64_t d = digits(t, 0, 2), m = digits(t, 2, 2), y = digits(t, 4, 2);
        const uint64_t hh = digits(t, 6, 2), mi = digits(t, 8, 2), ss = digits(t, 10, 2);
        if (d < 1 || d > 31 || m < 1 || m > 12 || y > 99 || hh > 23 || mi > 59 || ss > 59)
          return refuse(a), true;
        const int64_t target =
            civil_days(2000 + static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)) *
                86400 +
            static_cast<int64_t>(hh * 3600 + mi * 60 + ss);
        const int64_t diff = target - clock_seconds();
        // The clock may move by at most 300 seconds either way: five minutes exactly is taken, 301
        // seconds is refused and no Z is made.
        if (diff > 300 || diff < -300) return refuse(a), true;
        // The difference was measured against the clock with its present offset, so it is added to
        // the offset and does not replace it.
        s_.clock_offset += diff;
      } else if (!p.empty()) {
        // No parameter at all makes the Z without touching the clock; a text of 1 to 11 characters
        // is refused.
        return refuse(a), true;
      }
      z_reading();
      return true;
    }
    case 6:
      if (s_.doc != Doc::kNone) return refuse(a), true;
      // The check has to come before open_day, which would give a day closed by a Z a new date.
      if (refuse_closed_day(a)) return true;
      open_day();
      x_reading(true);
      return true;
    case 69:
      has_stream = true;
      stream_text = x_text();
      return true;
    case 8:
      return memory_reading(p, a);
    case 18:
      s_.summer = !s_.summer;
      changed = true;
      return true;
    case 22:
      ++s_.pulses;
      changed = true;
      return true;
    case 23:
      a.data = std::string(1, static_cast<char>(s_.drawer));
      return true;
    case 26:
      a.data = image26();
      return true;
    case 27:
      a.data = image27();
      return true;
    case 29:
      // A finished receipt leaves its items in place, so without the test for an open document
      // due() would still report the old amount.
      a.data = bcd(s_.doc == Doc::kNone ? 0 : due(), 7);
      return true;
    case 87:
      a.data = image87();
      return true;
    case 88:
      if (old) return false;
      // Before the first Z the answer is as many zero bytes as the image has, 621: memory_reading
      // finds the last date byte at offset 620.
      a.data = s_.z_images.empty() ? std::string(621, '\0') : s_.z_images.back();
      return true;
    case ext_command(55):
      a.data = s_.z_old_images.empty() ? std::string(308, '\0') : s_.z_old_images.back();
      return true;
    case 35:
      if (p.empty()) return false;
      return parameter(static_cast<unsigned char>(p[0]), old, a.data);
    default:
      return false;
  }
}

}  // namespace vorn::sim::bematech
