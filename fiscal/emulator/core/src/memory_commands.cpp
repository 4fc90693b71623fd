// The commands that format, write and read the memory, the fiscal memory
// and the clock.
#include <cstdio>
#include <cstring>

#include "fpemu/backend.hpp"
#include "fpemu/core.hpp"
#include "fpemu/decimal.hpp"
#include "fpemu/fiscal.hpp"
#include "fpemu/handlers.hpp"
#include "fpemu/image.hpp"
#include "fpemu/layout.hpp"
#include "fpemu/memory.hpp"
#include "fpemu/store.hpp"
#include "vorn/plat/fs.hpp"

namespace fpemu {
namespace {

// State 1 is demanded on top of intervention, so commands behind this gate are refused in any
// other state even while intervention is on.
bool in_intervention_and_idle() { return in_intervention() && image.state == 1; }

// Lower-case letters answer -1 like any other bad character, so a caller that accepts them must
// fold the case first, as cmd_serial does.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int bcd_int(const uint8_t* p, int n) { return static_cast<int>(bcd_value(p, n)); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int cmd_status() {
  uint8_t r[24];
  r[0] = 4;
  r[1] = 0;
  r[2] = static_cast<uint8_t>(impressora_codigo());
  r[3] = static_cast<uint8_t>(print_width());
  r[4] = impressora_linhas_corte();
  r[5] = 1;
  r[6] = '-';
  r[7] = static_cast<uint8_t>(0x80 | (impressora_tem_guilhotina() ? 1 : 0));
  const int resources = impressora_recursos();
  r[8] = static_cast<uint8_t>(resources);
  r[9] = 1;
  r[10] = 3;
  r[11] = 0x10;  // 1000 in BCD
  r[12] = 0x00;
  r[13] = 5;
  r[14] = 2;
  r[15] = 20;
  r[16] = 20;
  r[17] = static_cast<uint8_t>(125 | (impressora_tem_cheque() ? 0x80 : 0));
  r[18] = 1;
  r[19] = 0;
  // The column count is read only after the prepare call, and only when resource bit 0x02 is set;
  // otherwise the byte keeps the 0 stored just above.
  if (resources & 0x02) {
    impressora_prepara_autenticacao(0, 0, 0, 0);
    r[19] = static_cast<uint8_t>(colunas_autenticacao);
  }
  r[20] = 10;
  r[21] = 2;
  r[22] = static_cast<uint8_t>(impressora_tem_cmc7());
  r[23] = 7;
  set_reply(r, sizeof r);
  return kDone;
}

int cmd_memory_reset() { return memory_reset(); }

int cmd_ready() {
  // A printer fault takes precedence: intervention is reported only once the printer itself
  // answers kDone.
  if (const int r = printer_ready(); r != kDone) return r;
  return in_intervention() ? kInIntervention : kDone;
}

int cmd_geometry() {
  // The size goes out low byte first: 1175 is 0x0497, sent as 0x97 then 0x04. It matches the
  // highest address cmd_write_byte accepts, 1174.
  const uint8_t r[8] = {0x01, 0x00, 0x00, 0x00, 1175 & 0xFF, 1175 >> 8, 0x00, 0x00};
  set_reply(r, sizeof r);
  return kDone;
}

int cmd_format() {
  if (!in_intervention()) return kNotAllowed;
  if (header_check() != 0) return kAlreadyFormatted;
  char p[kPathMax];
  // Only a missing file is created, so one already present keeps its contents. It is filled with
  // 0xFF because the commands below take a first byte of 0xFF to mean an unused record.
  if (memory_file_path(kFiscalMemoryFile, p) && !vorn::plat::fs::exists(p)) {
    static uint8_t blank[kFiscalMemorySize];
    std::memset(blank, 0xFF, sizeof blank);
    if (store.write_whole(kFiscalMemoryFile, blank, sizeof blank) != 0) return kHeaderWriteFailed;
  }
  const auto h = fiscal_header(nullptr);
  if (fiscal_write(kHeaderOffset, h.data(), h.size()) != kDone) return kHeaderWriteFailed;
  // The hook is optional and runs only after the header has been written.
  if (build.after_format) build.after_format();
  return kDone;
}

int cmd_serial() {
  if (!in_intervention()) return kNotAllowed;
  const int hc = header_check();
  // Results 3 and 0 are both refused, so a serial number is recorded only over a header that is
  // formatted but does not have one yet.
  if (hc == 3) return kSerialRecorded;
  if (hc == 0) return kNotFormatted;
  char d[8];
  read_fixed(d, 8);
  for (int i = 0; i < 7; ++i)
    if (!is_digit(d[i])) return kBadArgument;
  // The eighth character may be a hexadecimal letter in either case, while the first seven must be
  // decimal. Subtracting 32 turns 'a' (97) into 'A' (65), which hex_value accepts.
  const char last = (d[7] >= 'a' && d[7] <= 'f') ? static_cast<char>(d[7] - 32) : d[7];
  if (hex_value(last) < 0) return kBadArgument;
  // the configured serial number is written, not the digits given
  uint8_t serial[4];
  configured_serial(serial);
  if (fiscal_write(kHeaderOffset, serial, 4) != kDone) return kFiscalMemoryError;
  // Clears bits 0 and 1 once the serial number is written. While bit 0 is set, cmd_read_owner,
  // cmd_read_event and cmd_read_parameter refuse to answer.
  image.flags &= static_cast<uint8_t>(~3u);
  refresh_counts();
  return memory_reset();
}

int cmd_owner() {
  if (!in_intervention_and_idle()) return kNotAllowed;
  if (header_check() != 3) return kNotFormattedReading;
  uint8_t* rec = image.owner_record;
  uint8_t clock[9];
  read_clock(clock);
  std::memset(rec, 0, kOwnerRecordSize);
  // The record holds day, month and year in bytes 0 to 2, zeros in 3 and 4, five lines of 44
  // characters from byte 5, and the CRO in bytes 225 and 226. The clock buffer runs the other way,
  // year before month before day, hence the descending indexes.
  rec[0] = clock[3];
  rec[1] = clock[2];
  rec[2] = clock[1];
  std::memcpy(rec + 5, image.owner_lines, sizeof image.owner_lines);
  int cro = 0;
  if (counter_read(Counter::kCro, &cro) != kDone) return kFiscalMemoryError;
  bcd_store(static_cast<uint64_t>(cro), rec + 225, 2);
  int slot = -1;
  // Takes the first slot whose first byte is still 0xFF. Writing the record marks the slot as
  // used, because its first byte is then the BCD day.
  for (int i = 0; i < kOwnerSlots && slot < 0; ++i) {
    uint8_t b;
    if (fiscal_read(kOwnerOffset + kOwnerStride * static_cast<std::size_t>(i), &b, 1) != kDone)
      return kFiscalMemoryError;
    if (b == 0xFF) slot = i;
  }
  if (slot < 0) return kNoRoom;
  const std::size_t at = kOwnerOffset + kOwnerStride * static_cast<std::size_t>(slot);
  // written in pieces of at most 200 bytes, each read back
  if (fiscal_write(at, rec, 200) != kDone || fiscal_write(at + 200, rec + 200, 27) != kDone)
    return kFiscalMemoryError;
  int crz = 0;
  if (counter_read(Counter::kCrz, &crz) != kDone) return kFiscalMemoryError;
  // The event is appended only after both pieces of the record are written, so a failed owner
  // write leaves no event behind.
  make_event(clock, cro, crz, kEventOwner, image.event_record);
  if (event_append(image.event_record, crz) != kDone) return kFiscalMemoryError;
  return memory_reset();
}

int cmd_clear_event() {
  if (!in_intervention_and_idle()) return kNotAllowed;
  if (header_check() != 3) return kNotFormattedReading;
  int cro = 0;
  int crz = 0;
  if (counter_read(Counter::kCro, &cro) != kDone || counter_read(Counter::kCrz, &crz) != kDone)
    return kFiscalMemoryError;
  uint8_t clock[9];
  read_clock(clock);
  make_event(clock, cro, crz, kEventCleared, image.event_record);
  if (event_append(image.event_record, crz) != kDone) return kFiscalMemoryError;
  return memory_reset();
}

int cmd_reload_owners() {
  if (!in_intervention_and_idle()) return kNotAllowed;
  const char c = *cursor();
  if (c < '0' || c > '4') return kBadArgument;
  reload_owner_lines();
  return kDone;
}

int cmd_write_byte() {
  if (!in_intervention_and_idle()) return kNotAllowed;
  int address = 0;
  // Address 0 is refused and 1174 is the last one allowed, the end of the 1175 bytes that
  // cmd_geometry reports.
  if (read_4digits(&address) != kDone || address < 1 || address > 1174) return kBadArgument;
  const char* p = cursor();
  const int hi = hex_value(p[0]);
  // The second character is looked at only if the first was valid, so text that ends right after
  // the address is not read beyond its NUL.
  const int lo = hi < 0 ? -1 : hex_value(p[1]);
  if (hi < 0 || lo < 0) return kBadArgument;
  image_bytes()[address] = static_cast<uint8_t>((hi << 4) | lo);
  return kDone;
}

int cmd_read_memory() {
  header_check_serial();
  int address = 0;
  if (read_4digits(&address) != kDone) return kBadArgument;
  const char* p = cursor();
  char text[81] = {};
  int text_len = -1;
  bool auxiliary = false;
  // The argument is four address digits, an optional 'A' or 'B' plus two digits, then two length
  // digits. The cursor has to be moved past the letter by hand before the next digits can be read.
  if (*p == 'A') {
    auxiliary = true;
    set_cursor(p + 1);
  } else if (*p == 'B') {
    set_cursor(p + 1);
    int sub = 0;
    if (read_2digits(&sub) != kDone) return kBadArgument;
    if (address == 100) {
      text_len = std::snprintf(text, sizeof text, "%d", impressora_limite_barras(sub));
    } else if (address == 200) {
      impressora_le_modelo(text, 80);
      // Forces an end within the buffer before strlen runs, which limits the model name to 79
      // characters.
      text[79] = '\0';
      text_len = static_cast<int>(std::strlen(text));
    } else {
      return kBadArgument;
    }
  }
  int length = 0;
  if (read_2digits(&length) != kDone || length >= 65) return kBadArgument;
  // A 'B' request must still carry a valid length, but the reply ignores it and sends the whole
  // text with its NUL.
  if (text_len >= 0) {
    set_reply(text, text_len + 1);
    return kDone;
  }
  if (auxiliary) {
    // Address 0 is the letter 'A', the CMC-7 text starts at address 1, and the rest of the 257
    // bytes stay zero.
    uint8_t area[1 + 256] = {'A'};
    std::memcpy(area + 1, last_cmc7(), std::strlen(last_cmc7()));
    if (address >= static_cast<int>(sizeof area)) return kDone;  // nothing there
    int n = length;
    // Shortens a read that would run over the end: address 250 with length 20 gives 257 - 250 = 7
    // bytes.
    if (n > static_cast<int>(sizeof area) - address) n = static_cast<int>(sizeof area) - address;
    set_reply(area + address, n);
    return kDone;
  }
  set_reply(image_bytes() + address, length);
  return kDone;
}

int cmd_identification() {
  header_check_serial();
  refresh_counts();
  set_reply(image.identification, sizeof image.identification);
  return kDone;
}

int cmd_read_owner() {
  int slot = 0;
  if (read_2digits(&slot) != kDone) return kBadArgument;
  if (slot >= kOwnerSlots) return kBeyondEnd;
  if (image.flags & 1) return kNotFormattedReading;
  uint8_t rec[kOwnerRecordSize];
  if (fiscal_read(kOwnerOffset + kOwnerStride * static_cast<std::size_t>(slot), rec, sizeof rec) !=
      kDone)
    return kFiscalMemoryError;
  if (rec[0] == 0xFF) return kBeyondEnd;
  int field = 0;
  if (read_2digits(&field) != kDone) return kBadArgument;
  if (field == 99) {
    set_reply(rec, 5);
  } else if (field == 98) {
    set_reply(rec + 225, 2);
  } else if (field == 97) {
    // The table is computed afresh before it is read. Its entries are 10 bytes apart, and slot 0
    // is answered from offset 12 + 10 = 22.
    compute_owner_table();
    set_reply(image.owner_table + 12 + 10 * (slot + 1), 8);
  } else if (field <= 4) {
    set_reply(rec + 5 + 44 * field, 44);
  } else {
    return kBadArgument;
  }
  return kDone;
}

int cmd_read_event() {
  if (image.flags & 1) return kNotFormattedReading;
  int record = 0;
  if (read_4digits(&record) != kDone) return kBadArgument;
  if (record >= kEventCount) return kBeyondEnd;
  uint8_t* ev = image.event_record;
  if (fiscal_read(kEventOffset + kEventSize * static_cast<std::size_t>(record), ev, kEventSize) !=
      kDone)
    return kFiscalMemoryError;
  if (ev[0] == 0xFF) return kBeyondEnd;
  uint8_t* red = image.reduction_record;
  // Cleared first because only some kinds fill it; for the others the reduction parts answer zeros
  // instead of data from an earlier request.
  std::memset(red, 0, kReductionSize);
  uint8_t kind = ev[9];
  if ((kind >= 200 && kind <= 207) || kind >= 248) {
    // The CRZ in the event counts from 1 and the reduction records from 0, so CRZ 1 reads record
    // 0.
    const int n = bcd_int(ev + 7, 2);
    if (n < 1 || n > kReductionCount) return kFiscalMemoryError;
    if (fiscal_read(kReductionOffset + kReductionSize * static_cast<std::size_t>(n - 1), red,
                    kReductionSize) != kDone)
      return kFiscalMemoryError;
    // Kinds 200 to 207 have their reduction stored with every bit inverted, so it is turned back
    // here.
    if (kind <= 207)
      for (std::size_t i = 0; i < kReductionSize; ++i) red[i] = static_cast<uint8_t>(~red[i]);
    // Both ranges are reported as 248 to 255, keeping the low three bits: 203 has low bits 3 and
    // becomes 0xFB, or 251.
    kind = static_cast<uint8_t>(0xF8 + (kind & 7));
  } else if (kind >= 224 && kind <= 231) {
    // These kinds carry two bytes in the event itself, which go out through part 0 in place of the
    // start of a reduction.
    red[0] = ev[10];
    red[1] = ev[11];
  }
  int part = 0;
  const char* p = cursor();
  // The part number is optional; without two digits the request counts as part 0.
  if (is_digit(p[0]) && is_digit(p[1])) read_2digits(&part);
  // Part 0 carries the first 8 bytes of the reduction. Parts 10, 11, 20, 5, 1 and 2 then cover
  // bytes 8 to 199 in that order, without gaps or overlap.
  switch (part) {
    case 0: {
      uint8_t r[18];
      std::memcpy(r, ev, 9);  // date, time, CRO, CRZ
      std::memcpy(r + 9, red, 8);
      r[17] = kind;
      set_reply(r, sizeof r);
      return kDone;
    }
    case 1:
      set_reply(red + 176, 20);
      return kDone;
    case 2:
      set_reply(red + 196, 4);
      return kDone;
    case 5:
      set_reply(red + 8 + 12 * 8, 72);
      return kDone;
    case 10:
      set_reply(red + 8, 40);
      return kDone;
    case 11:
      set_reply(red + 48, 40);
      return kDone;
    case 20:
      set_reply(red + 88, 16);
      return kDone;
    default:
      return kBadArgument;
  }
}

int cmd_read_parameter() {
  if (image.flags & 1) return kNotFormattedReading;
  int index = 0;
  if (read_2digits(&index) != kDone) return kBadArgument;
  if (index >= 10) return kBeyondEnd;
  uint8_t rec[16];
  if (fiscal_read(kParameterOffset + 16 * static_cast<std::size_t>(index), rec, sizeof rec) !=
      kDone)
    return kFiscalMemoryError;
  if (rec[0] == 0xFF) return kBeyondEnd;
  // Records are 16 bytes apart, but only the first five bytes are answered.
  set_reply(rec, 5);
  return kDone;
}

// --- The clock ---------------------------------------------------------------

int cmd_read_clock() {
  uint8_t c[9];
  read_clock(c);
  const int ordinal = bcd_int(c, 1);
  // The clock stores an ordinal century whose last year is the one ending in 00: 2024 is ordinal
  // 21 with year 24, and 2000 is ordinal 20 with year 0. Both answer 20 here.
  const int century = c[1] == 0 ? ordinal : ordinal - 1;
  uint8_t r[8];
  r[0] = c[3];
  r[1] = c[2];
  bcd_store(static_cast<uint64_t>(century), r + 2, 1);
  r[3] = c[1];
  r[4] = c[4];
  r[5] = c[5];
  r[6] = c[6];
  r[7] = c[8] ? 1 : 0;
  set_reply(r, sizeof r);
  return kDone;
}

int cmd_summer_time() {
  const char c = *cursor();
  if (c == '1') {
    marker_create(kSummerTimeMarker);
  } else if (c == '0') {
    marker_delete(kSummerTimeMarker);
  } else {
    return kBadArgument;
  }
  note_summer_time();
  return kDone;
}

namespace {

// Days from 1 March of year 0 (proleptic Gregorian), for differences only.
long long day_number(int y, int m, int d) {
  // January and February count as the end of the previous year, so a leap day is the last day of
  // its year and shifts no other month.
  if (m <= 2) --y;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = static_cast<int>(y - era * 400);
  // Gives the days before each month counted from March: 0 for March, 155 / 5 = 31 for April, 308
  // / 5 = 61 for May.
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
}

long long moment(int year, int month, int day, int hour, int minute, int second) {
  return day_number(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

}  // namespace

int cmd_set_clock() {
  const char* p = cursor();
  int v[7];
  // Stops at the first character that is not a digit, so short text is refused without reading
  // past its end.
  for (int i = 0; i < 14; ++i)
    if (!is_digit(p[i])) return kBadArgument;
  for (int i = 0; i < 7; ++i) v[i] = (p[2 * i] - '0') * 10 + (p[2 * i + 1] - '0');
  const int day = v[0], month = v[1], cc = v[2], yy = v[3], hour = v[4], minute = v[5],
            second = v[6];
  int ordinal;
  if (cc == 20) {
    ordinal = yy == 0 ? 20 : 21;
  } else {
    ordinal = yy == 0 ? 19 : 20;
  }
  // Undoes the ordinal: century 20 with year 24 gives ordinal 21 and (21 - 1) * 100 + 24 = 2024,
  // while year 0 gives ordinal 20 and 2000.
  const int year = yy == 0 ? ordinal * 100 : (ordinal - 1) * 100 + yy;
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return kBadArgument;
  const int days = (month == 2 && year % 4 == 0) ? 29 : kDays[month - 1];
  if (day < 1 || day > days || hour > 23 || minute > 59 || second > 59) return kBadArgument;
  uint8_t c[9];
  read_clock(c);
  const int cur_ordinal = bcd_int(c, 1);
  const int cur_yy = bcd_int(c + 1, 1);
  const int cur_year = cur_yy == 0 ? cur_ordinal * 100 : (cur_ordinal - 1) * 100 + cur_yy;
  const long long now = moment(cur_year, bcd_int(c + 2, 1), bcd_int(c + 3, 1), bcd_int(c + 4, 1),
                               bcd_int(c + 5, 1), bcd_int(c + 6, 1));
  const long long wanted = moment(year, month, day, hour, minute, second);
  // The limits below are in units of two seconds, so 150 allows a difference of up to 301 seconds
  // either way.
  const long long delta = (wanted - now) / 2;  // truncated toward zero
  const long long magnitude = delta < 0 ? -delta : delta;
  const bool intervention = in_intervention();
  // Outside intervention the command ends in a refusal whichever way this test goes; the test only
  // decides which code is answered.
  if (!intervention && (image.state != 1 || image.clock_adjusted_today || magnitude > 150))
    return kNotAllowed;
  // 1512000 units are 3024000 seconds, or 35 days, the largest change let through in intervention.
  if (magnitude >= 1512001) return kClockChangeTooLarge;
  if (!intervention) return kClockOutsideIntervention;
  image.clock_adjusted_today = 1;
  refresh_clock();  // the emulated clock stays the computer's
  return kDone;
}

}  // namespace fpemu
