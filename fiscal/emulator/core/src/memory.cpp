// The emulated memory as the executor sees it: load on the first command
// for a folder, save after every memory-changing command, the checks
// before every handler, the memory reset and the clock.
#include "fpemu/memory.hpp"

#include <cstdio>
#include <cstring>
#include <string>

#include "fpemu/backend.hpp"
#include "fpemu/core.hpp"
#include "fpemu/decimal.hpp"
#include "fpemu/fiscal.hpp"
#include "fpemu/image.hpp"
#include "fpemu/store.hpp"
#include "vorn/clocklib.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/fs.hpp"
#include "vorn/plat/time.hpp"

int16_t linhas_autenticacao = 0;
int16_t colunas_autenticacao = 0;

namespace fpemu {
namespace {

constexpr std::size_t kFolderMax = 242;
constexpr int kLineChars = 44;

constinit bool g_loaded = false;
constinit char g_loaded_folder[kFolderMax + 1] = {};
constinit uint32_t g_saves = 0;
// Set while the file lags behind the image after a failed write; the next memory_check for the
// same folder writes again.
constinit bool g_save_pending = false;
// While set, update_checksum stores the sum with its lowest bit inverted, so checksum_ok fails.
constinit bool g_checksum_damaged = false;
// A number set by call waits here for the next load of a folder, which uses it once.
constinit bool g_ecf_setting = false;
constinit uint8_t g_ecf_setting_bcd[2] = {};
constinit char g_cmc7[257] = {};
// The summer-time marker, looked at once per command (and by '\'), so
// printing a line that shows the clock touches no file.
constinit bool g_summer = false;

// Identification block fields.
constexpr int kIdSerial = 0;
constexpr int kIdCro = 4;
constexpr int kIdCrz = 6;
constexpr int kIdFreeOwners = 8;
constexpr int kIdOwners = 10;
constexpr int kIdFreeEvents = 12;
constexpr int kIdEvents = 14;
constexpr int kIdReductions = 16;

bool valid_bcd(uint8_t b) { return (b >> 4) <= 9 && (b & 0x0F) <= 9; }

// The settings of VR4M_IDENT.TXT; a key that is absent stays unset.
struct Identification {
  bool has_ecf = false;
  uint8_t ecf[2] = {};
  bool has_serial = false;
  uint8_t serial[4] = {};
  bool has_owner[5] = {};
  uint8_t owner[5][kLineChars] = {};
  bool has_header[5] = {};
  uint8_t header[5][kLineChars] = {};
};

// Takes exactly `n` digits, an even number, and leaves `out` untouched on anything else: "0012"
// gives the bytes 00 12.
bool digits_to_bcd(const std::string& v, std::size_t n, uint8_t* out) {
  if (v.size() != n) return false;
  for (char c : v)
    if (c < '0' || c > '9') return false;
  for (std::size_t i = 0; i < n / 2; ++i)
    out[i] = static_cast<uint8_t>(((v[2 * i] - '0') << 4) | (v[2 * i + 1] - '0'));
  return true;
}

// A value of 44 bytes or more fills the line without a NUL; an empty value gives a line of zeros,
// which the printing functions skip.
void take_line(const std::string& v, uint8_t* out) {
  std::memset(out, 0, kLineChars);
  std::memcpy(out, v.data(), v.size() < kLineChars ? v.size() : kLineChars);
}

// Lines LF or CR LF, '#' in column 1 a comment, keys case-insensitive up to
// the first '=', the value to the end of the line with its blanks.
void read_identification(Identification* id) {
  // A missing file leaves everything unset. When a key is repeated the last valid value wins; an
  // ECF or SERIE value of the wrong form is ignored.
  char p[kPathMax];
  if (!folder_file_path(kIdentificationFile, p)) return;
  vorn::plat::fs::File f(vorn::plat::fs::open(p, "rb"));
  if (!f) return;
  std::string text;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) text.append(buf, n);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq + 1);
    const std::string value = line.substr(eq + 1);
    using vorn::plat::equals_nocase;
    if (equals_nocase(key.c_str(), "ECF=")) {
      uint8_t bcd[2];
      if (digits_to_bcd(value, 4, bcd)) {
        id->has_ecf = true;
        std::memcpy(id->ecf, bcd, 2);
      }
      continue;
    }
    if (equals_nocase(key.c_str(), "SERIE=")) {
      uint8_t bcd[4];
      if (digits_to_bcd(value, 8, bcd)) {
        id->has_serial = true;
        std::memcpy(id->serial, bcd, 4);
      }
      continue;
    }
    for (int i = 0; i < 5; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "PROPRIETARIO%d=", i + 1);
      if (equals_nocase(key.c_str(), name)) {
        id->has_owner[i] = true;
        take_line(value, id->owner[i]);
      }
      std::snprintf(name, sizeof name, "CABECALHO%d=", i + 1);
      if (equals_nocase(key.c_str(), name)) {
        id->has_header[i] = true;
        take_line(value, id->header[i]);
      }
    }
  }
}

}  // namespace

void configured_serial(uint8_t* out) {
  Identification id;
  read_identification(&id);
  if (id.has_serial) {
    std::memcpy(out, id.serial, 4);
  } else {
    const uint8_t first[4] = {0, 0, 0, 1};
    std::memcpy(out, first, 4);
  }
}

namespace {

void blank_filled(uint8_t* out, const char* text) {
  std::memset(out, ' ', 20);
  std::memcpy(out, text, std::strlen(text));
}

void refresh_texts() {
  blank_filled(image.brand, kBrandText);
  blank_filled(image.model, kModelText);
}

int bcd_int(const uint8_t* p, int n) { return static_cast<int>(bcd_value(p, n)); }

// The used event records end at the first free one found by the same
// search the append makes; -1 when none is used, -2 on a read failure.
int last_event(uint8_t* record) {
  // Starts at record crz - 1 to avoid walking the table from its beginning: with a count of 5 it
  // looks at index 4 first and goes on to the first record that begins with 0xFF. If index 4 is
  // itself free, the search starts over from 0.
  int crz = 0;
  if (counter_read(Counter::kCrz, &crz) != kDone) return -2;
  int start = crz > 0 ? crz - 1 : 0;
  if (start >= kEventCount) start = kEventCount - 1;
  uint8_t b;
  if (fiscal_read(kEventOffset + kEventSize * static_cast<std::size_t>(start), &b, 1) != kDone)
    return -2;
  if (b == 0xFF) start = 0;
  int last = -1;
  for (int i = start; i < kEventCount; ++i) {
    if (fiscal_read(kEventOffset + kEventSize * static_cast<std::size_t>(i), &b, 1) != kDone)
      return -2;
    if (b == 0xFF) break;
    last = i;
  }
  if (last < 0 && start > 0) last = start - 1;
  if (last < 0) return -1;
  if (fiscal_read(kEventOffset + kEventSize * static_cast<std::size_t>(last), record, kEventSize) !=
      kDone)
    return -2;
  return last;
}

int append_event_now(uint8_t kind) {
  int cro = 0;
  int crz = 0;
  if (counter_read(Counter::kCro, &cro) != kDone) return kFiscalMemoryError;
  if (counter_read(Counter::kCrz, &crz) != kDone) return kFiscalMemoryError;
  uint8_t clock[9];
  read_clock(clock);
  make_event(clock, cro, crz, kind, image.event_record);
  return event_append(image.event_record, crz);
}

// A process killed between the fiscal-memory writes of a restart and its
// image save: the image still holds the counts of its last save.
void reconcile_restart() {
  // Acts only when the saved count is one behind the counter, such as 4 in the image and 5 in the
  // fiscal memory. If the last event is the restart numbered 5, only clearing flags 1 and 2 is
  // left to do; otherwise the event is appended first. It must run before refresh_counts, which
  // overwrites the saved count.
  if (header_check() != 3) return;
  const int saved_cro = bcd_int(image.identification + kIdCro, 2);
  int cro = 0;
  if (counter_read(Counter::kCro, &cro) != kDone || cro != saved_cro + 1) return;
  uint8_t ev[kEventSize];
  const int last = last_event(ev);
  if (last == -2) return;
  if (last >= 0 && ev[9] == kEventRestart && bcd_int(ev + 5, 2) == cro) {
    image.flags &= static_cast<uint8_t>(~3u);
    return;
  }
  if (append_event_now(kEventRestart) == kDone) image.flags &= static_cast<uint8_t>(~3u);
}

// A process killed after a reduction's event and before its image save:
// the reduction stands in the fiscal memory and the image still holds the
// day, so the reduction's memory part is finished here, once. A count
// without its event (a reduction that failed half-way) leaves the image
// as it is; the next reduction takes the next number. Answers whether the
// image changed.
bool reconcile_reduction() {
  // Uses the same one-behind test as the restart, but here the event must already exist and carry
  // the new number. Once refresh_counts has updated the saved number and the image is saved, the
  // test fails, which keeps a reduction from being finished twice.
  if (header_check() != 3) return false;
  const int saved_crz = bcd_int(image.identification + kIdCrz, 2);
  int crz = 0;
  if (counter_read(Counter::kCrz, &crz) != kDone || crz != saved_crz + 1) return false;
  uint8_t ev[kEventSize];
  if (last_event(ev) < 0) return false;
  if (ev[9] < kEventReductionFirst || ev[9] > kEventReductionLast || bcd_int(ev + 7, 2) != crz)
    return false;
  std::memset(image.partials, 0, sizeof image.partials);
  std::memset(image.day_totals, 0, sizeof image.day_totals);
  std::memset(image.voucher_counters, 0, sizeof image.voucher_counters);
  std::memcpy(image.grand_total_day_start, image.grand_total, 8);
  bcd_increment(image.coo, 3);
  image.state = 1;
  image.clock_adjusted_today = 0;
  update_checksum();
  return true;
}

// Whether today (the clock record) is not earlier than the event's moment.
bool not_earlier_than(const uint8_t* clock, const uint8_t* ev) {
  // Turns at 90 like the printed dates: 91 is 1991, 90 is 2090.
  auto full_year = [](int yy) { return yy > 90 ? 1900 + yy : 2000 + yy; };
  const int ey = full_year(bcd_int(ev + 2, 1));
  const int em = bcd_int(ev + 1, 1);
  const int ed = bcd_int(ev, 1);
  const uint8_t hour_byte = static_cast<uint8_t>(ev[3] & ~0x40);
  const int eh = bcd_int(&hour_byte, 1);
  const int emin = bcd_int(ev + 4, 1);
  const int cy = full_year(bcd_int(clock + 1, 1));
  // Both moments become decimal numbers of year, month, day, hour and minute, so 15/03/2024 14:30
  // is 202403151430 and a plain comparison orders them. Seconds are left out, so a clock in the
  // same minute as the event passes.
  const long long now =
      ((((cy * 100LL + bcd_int(clock + 2, 1)) * 100 + bcd_int(clock + 3, 1)) * 100 +
        bcd_int(clock + 4, 1)) *
       100) +
      bcd_int(clock + 5, 1);
  const long long then = ((((ey * 100LL + em) * 100 + ed) * 100 + eh) * 100) + emin;
  return now >= then;
}

}  // namespace

bool in_intervention() { return marker_exists(kInterventionMarker); }
bool summer_time() { return g_summer; }
void note_summer_time() { g_summer = marker_exists(kSummerTimeMarker); }

bool valid_name(const uint8_t* name) {
  const uint8_t c = name[0];
  if (c <= 32 || c > 122) return false;
  return std::strchr("'(),-.:;=?", c) == nullptr;
}

int header_check_serial() {
  const int hc = header_check();
  if (hc == 3) {
    configured_serial(image.identification + kIdSerial);
  } else {
    std::memset(image.identification + kIdSerial, 0xFF, 4);
  }
  return hc;
}

int refresh_counts() {
  uint8_t* id = image.identification;
  bcd_store(kOwnerSlots, id + kIdOwners, 2);
  bcd_store(kEventCount, id + kIdEvents, 2);
  bcd_store(kReductionCount, id + kIdReductions, 2);
  // Unless the header check answers 3, the counters and tables are not read: both counts become 0
  // and all slots count as free.
  if (header_check() != 3) {
    bcd_store(0, id + kIdCro, 2);
    bcd_store(0, id + kIdCrz, 2);
    bcd_store(kOwnerSlots, id + kIdFreeOwners, 2);
    bcd_store(kEventCount, id + kIdFreeEvents, 2);
    return kDone;
  }
  int cro = 0;
  int crz = 0;
  int r = counter_read(Counter::kCro, &cro);
  if (r == kDone) r = counter_read(Counter::kCrz, &crz);
  bcd_store(static_cast<uint64_t>(cro), id + kIdCro, 2);
  bcd_store(static_cast<uint64_t>(crz), id + kIdCrz, 2);
  int free_owners = 0;
  for (int i = 0; i < kOwnerSlots; ++i) {
    uint8_t b = 0;
    // A slot is free when its first byte is 0xFF. A failed read stops the count; the partial
    // number is still stored, together with an error result.
    if (fiscal_read(kOwnerOffset + kOwnerStride * static_cast<std::size_t>(i), &b, 1) != kDone) {
      r = kFiscalMemoryError;
      break;
    }
    free_owners += b == 0xFF;
  }
  bcd_store(static_cast<uint64_t>(free_owners), id + kIdFreeOwners, 2);
  static uint8_t events[kEventSize * kEventCount];
  int free_events = 0;
  if (fiscal_read(kEventOffset, events, sizeof events) == kDone) {
    for (int i = 0; i < kEventCount; ++i) free_events += events[kEventSize * i] == 0xFF;
  } else {
    r = kFiscalMemoryError;
  }
  bcd_store(static_cast<uint64_t>(free_events), id + kIdFreeEvents, 2);
  return r;
}

int printer_ready() {
  // The order decides which error is reported when several hold: paper or printer, then checksum,
  // then flag 4, which state_checks sets. Flag 1 is dropped only once all of them pass.
  const int16_t paper = impressora_le_papel();
  if (paper == 1) return kPaperEnd;
  if (paper == 2) return kPrinterError;
  if (!checksum_ok(image)) return kChecksumWrong;
  if (image.flags & 4) return kMemoryInconsistent;
  image.flags &= static_cast<uint8_t>(~1u);
  return kDone;
}

void update_checksum() {
  uint16_t sum = image_checksum(image);
  if (g_checksum_damaged) sum ^= 1;
  put_le16(image.checksum, sum);
}

void damage_checksum() {
  g_checksum_damaged = true;
  update_checksum();
}

void compute_owner_table() {
  // The table is a two-byte count, the current owner's ten bytes at offset 2, then from offset 12
  // up to eleven owners of ten bytes, each a BCD total of eight bytes and a two-byte count. With
  // two reductions, an event of kind 232 and a third reduction, entry 0 is the sum of the first
  // two, entry 1 and the current owner hold the third, and the count is 2.
  uint8_t* t = image.owner_table;
  std::memset(t, 0, sizeof image.owner_table);
  uint8_t current[10] = {};
  int count = 0;
  auto store_current = [&] {
    // Index 10 is the last that is stored; owners after the eleventh are dropped and the count
    // stays 11.
    if (count <= 10) {
      std::memcpy(t + 12 + 10 * count, current, 10);
      ++count;
    }
    std::memset(current, 0, sizeof current);
  };
  if (header_check() == 3) {
    static uint8_t events[kEventSize * kEventCount];
    if (fiscal_read(kEventOffset, events, sizeof events) == kDone) {
      for (int i = 0; i < kEventCount; ++i) {
        const uint8_t* ev = events + kEventSize * i;
        if (ev[0] == 0xFF) break;
        const uint8_t kind = ev[9];
        if ((kind >= 200 && kind <= 207) || kind >= 248) {
          const int n = bcd_int(ev + 7, 2);
          uint8_t gross[8];
          if (n >= 1 && n <= kReductionCount &&
              fiscal_read(kReductionOffset + kReductionSize * static_cast<std::size_t>(n - 1),
                          gross, 8) == kDone) {
            // For kinds 200 to 207 the total is read with all its bits inverted: a stored 0x87
            // stands for the BCD byte 0x78.
            if (kind <= 207)
              for (auto& b : gross) b = static_cast<uint8_t>(~b);
            bcd_add(current, gross);
          }
        } else if (kind >= 216 && kind <= 223) {
          put_le16(current + 8, static_cast<uint16_t>(get_le16(current + 8) + 1));
        } else if (kind >= 232 && kind <= 239) {
          store_current();
        }
      }
    }
  }
  // Must come before store_current, which zeroes `current`. The owner still open is thus kept at
  // offset 2 and, while there is room, as the last entry too.
  std::memcpy(t + 2, current, 10);
  store_current();
  put_le16(t, static_cast<uint16_t>(count));
}

int memory_reset() {
  if (!in_intervention()) return kNotAllowed;
  auto* bytes = image_bytes();
  std::memset(bytes + kChecksumFirst, 0, kChecksumLast - kChecksumFirst + 1);
  std::memset(image.publicity_lines, 0, sizeof image.publicity_lines);
  image.state = 1;
  image.decimals = 2;
  // The table must be built before the two grand totals are set, as they take the current owner's
  // total from its offset 2. This is how the total comes back from the reductions in the fiscal
  // memory.
  compute_owner_table();
  std::memcpy(image.grand_total, image.owner_table + 2, 8);
  std::memcpy(image.grand_total_day_start, image.owner_table + 2, 8);
  refresh_counts();
  refresh_texts();
  std::memset(image.authentication_amount, 0, sizeof image.authentication_amount);
  for (int i = 0; i < 20; ++i) {
    if (valid_name(image.payment_names[i])) continue;
    char name[17] = {};
    std::snprintf(name, sizeof name, "FPG%02d", i + 1);
    std::memcpy(image.payment_names[i], name, 16);
  }
  // Cleared before the update, or the new sum would be stored with its bit inverted again.
  g_checksum_damaged = false;
  update_checksum();
  return kDone;
}

void set_ecf_number_setting(const char* digits) {
  // Looks at no more than four characters, so 00123 counts as 0012. Null, a non-digit or fewer
  // than four characters cancels a setting still waiting.
  g_ecf_setting =
      digits && digits_to_bcd(std::string(digits, strnlen(digits, 4)), 4, g_ecf_setting_bcd);
}

bool save_pending() { return g_save_pending; }

void read_clock(uint8_t* r) {
  const bool summer = summer_time();
  int64_t seconds = vorn::plat::time::wall_us() / 1000000;
  // Added before the conversion so that the date moves too: 23:30 becomes 00:30 of the next day.
  if (summer) seconds += 3600;
  CLOCKLIB_tm tm{};
  if (!CLOCKLIB_localtime(&seconds, &tm)) std::memset(&tm, 0, sizeof tm);
  const int year = tm.tm_year + 1900;
  // Counts centuries from 1, with year 00 the last of its century: 2024 gives 21 and 2000 gives
  // 20. The kDateTime format in layout.cpp turns this back into the full year.
  const int ordinal = (year - 1) / 100 + 1;
  const int fields[7] = {ordinal % 100, year % 100, tm.tm_mon + 1, tm.tm_mday,
                         tm.tm_hour,    tm.tm_min,  tm.tm_sec};
  for (int i = 0; i < 7; ++i) bcd_store(static_cast<uint64_t>(fields[i]), r + i, 1);
  r[7] = 0;
  r[8] = summer ? 1 : 0;
}

void set_last_cmc7(const char* text) {
  std::size_t n = text ? strnlen(text, sizeof g_cmc7 - 1) : 0;
  std::memset(g_cmc7, 0, sizeof g_cmc7);
  if (n) std::memcpy(g_cmc7, text, n);
}

const char* last_cmc7() { return g_cmc7; }

void unload_memory() {
  // Makes the next memory_check load the folder again; a save still pending at that point is given
  // up.
  g_loaded = false;
  g_loaded_folder[0] = '\0';
}

// --- The executor's hooks ---------------------------------------------------

void memory_check(const char* memory_dir) {
  // The usual path once loaded: image and settings are not read again, only the summer marker is
  // looked up, and a save that failed earlier is retried.
  if (g_loaded && std::strcmp(memory_dir, g_loaded_folder) == 0) {
    note_summer_time();
    if (g_save_pending) memory_save();
    return;
  }
  std::size_t n = std::strlen(memory_dir);
  if (n > kFolderMax) n = kFolderMax;
  std::memcpy(g_loaded_folder, memory_dir, n);
  g_loaded_folder[n] = '\0';
  // The reads below name files without a folder, so the folder must be set before them.
  set_memory_folder(g_loaded_folder);
  note_summer_time();
  g_save_pending = false;

  // Read into a separate buffer, so a missing or short file leaves the image as it was instead of
  // half replaced.
  static Image loaded;
  if (store.read_whole(kImageFile, &loaded, sizeof loaded) == static_cast<long>(sizeof loaded))
    std::memcpy(&image, &loaded, sizeof image);

  Identification id;
  read_identification(&id);
  // In order of precedence: the number set by call, the file's ECF key, the image's own number if
  // it is valid BCD and not 0000, and at last 0001.
  if (g_ecf_setting) {
    std::memcpy(image.ecf_number, g_ecf_setting_bcd, 2);
    g_ecf_setting = false;
  } else if (id.has_ecf) {
    std::memcpy(image.ecf_number, id.ecf, 2);
  } else if (!valid_bcd(image.ecf_number[0]) || !valid_bcd(image.ecf_number[1]) ||
             (image.ecf_number[0] == 0 && image.ecf_number[1] == 0)) {
    image.ecf_number[0] = 0;
    image.ecf_number[1] = 1;
  }
  for (int i = 0; i < 5; ++i) {
    if (id.has_header[i]) std::memcpy(image.header_lines[i], id.header[i], kLineChars);
    if (id.has_owner[i]) std::memcpy(image.owner_lines[i], id.owner[i], kLineChars);
  }
  // A damaged checksum survives the reload: the stored sum is the true one
  // with its lowest bit inverted.
  g_checksum_damaged = get_le16(image.checksum) == (image_checksum(image) ^ 1);
  // These steps depend on their order. The damage flag is taken before update_checksum can run,
  // the two reconcile functions compare the saved counts with the fiscal memory, and only then may
  // refresh_counts overwrite those counts.
  reconcile_restart();
  const bool reduction_finished = reconcile_reduction();
  header_check_serial();
  refresh_counts();
  g_loaded = true;
  refresh_texts();
  // Saved at once, so that another kill does not leave the old day in the file.
  if (reduction_finished) memory_save();
}

void memory_save() {
  if (store.write_whole(kImageFile, &image, sizeof image) == 0) {
    g_save_pending = false;
    ++g_saves;
  } else {
    g_save_pending = true;
  }
}

uint32_t memory_saves() { return g_saves; }

int state_checks() {
  // consistency
  bool consistent = valid_bcd(image.ecf_number[0]) && valid_bcd(image.ecf_number[1]) &&
                    (image.ecf_number[0] | image.ecf_number[1]) != 0 && image.decimals == 2;
  for (const auto& rate : image.tax_rates)
    consistent = consistent && valid_bcd(rate[0]) && valid_bcd(rate[1]);
  // fiscal-memory state
  int result = kDone;
  // Flag 1 marks a header check other than 3, flag 2 an intervention. Flag 2 still set after the
  // marker is gone means that an intervention has ended, and its restart is made here.
  if (header_check_serial() != 3) {
    image.flags |= 1;
  } else if (in_intervention()) {
    image.flags |= 2;
  } else if (image.flags & 2) {
    uint8_t ev[kEventSize];
    const int last = last_event(ev);
    uint8_t clock[9];
    read_clock(clock);
    // A clock earlier than the last event holds the restart back: flag 2 stays set and the next
    // call tries again. An event table with no used record (-1) does not hold it back.
    if (last == -2) {
      result = kFiscalMemoryError;
    } else if (last == -1 || not_earlier_than(clock, ev)) {
      // The counter goes first because the event records the new number. A kill between the two is
      // what reconcile_restart repairs on the next load.
      int r = counter_increment(Counter::kCro);
      if (r == kDone) {
        refresh_counts();
        r = append_event_now(kEventRestart);
      }
      if (r == kDone) {
        image.flags &= static_cast<uint8_t>(~3u);
      } else if (r == kFiscalMemoryError) {
        result = r;
      }
      refresh_counts();
    }
  }
  // Flag 4 is worked out anew on each call, so corrected settings clear it; while it is set,
  // printer_ready refuses with kMemoryInconsistent.
  if (consistent) {
    image.flags &= static_cast<uint8_t>(~4u);
  } else {
    image.flags |= 4;
  }
  return result;
}

bool memory_loaded() { return g_loaded; }

void reload_owner_lines() {
  // Reads the file anew for the printing functions, so edited owner lines appear without a reload;
  // a line whose key is absent keeps its text.
  Identification id;
  read_identification(&id);
  for (int i = 0; i < 5; ++i)
    if (id.has_owner[i]) std::memcpy(image.owner_lines[i], id.owner[i], kLineChars);
}

void refresh_clock() { read_clock(image.clock); }

void refresh(int what) {
  if (what != 1 || !g_loaded) return;
  refresh_texts();
  header_check_serial();
  refresh_counts();
}

}  // namespace fpemu
