// Folders and file names of logs: the base folder of LOGCORE.CFG, the
// folder of a log, today's dated file, and the purge of old dated files.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>

#include "logcore_internal.hpp"
#include "vorn/keyvalue.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/fs.hpp"

using vorn::plat::guarded_void;

namespace logcore {
namespace {

namespace fs = vorn::plat::fs;

// The longest base accepted. With an added separator, a 12-character dated name and the NUL it
// comes to 241 + 1 + 12 + 1 = 255 bytes, which fits in kPath.
constexpr std::size_t kMaxBase = 241;

std::once_flag g_base_once;
char g_base[kPath];

bool is_sep(char c) { return c == '/' || c == '\\'; }

// Appends to a 256-byte buffer; false once something did not fit (the
// buffer then holds what did, NUL-terminated).
class PathBuf {
 public:
  // The buffer must hold kPath bytes. It is terminated at once, so it is a valid string even if
  // nothing is added.
  explicit PathBuf(char* out) : out_(out) { out_[0] = '\0'; }
  void add(std::string_view s) {
    for (char c : s) {
      // One byte stays reserved for the NUL, so 255 characters fit. Once full, the length no
      // longer changes and fits_ stays false, so callers can add all the parts and check once at
      // the end.
      if (len_ + 1 >= kPath) {
        fits_ = false;
        return;
      }
      out_[len_++] = c;
      out_[len_] = '\0';
    }
  }
  void add(char c) { add(std::string_view(&c, 1)); }
  std::size_t size() const { return len_; }
  char last() const { return len_ ? out_[len_ - 1] : '\0'; }
  bool fits() const { return fits_; }

 private:
  char* out_;
  std::size_t len_ = 0;
  bool fits_ = true;
};

void read_base() noexcept {
  // Stays empty on every failure below, and dated folders then have no base in front.
  g_base[0] = '\0';
  KEYVALUE* d = KEYVALUE_constroi();
  if (!d) return;
  KEYVALUE_muda_opcoes(d, KEYVALUE_OPT_SEM_CAIXA);
  if (KEYVALUE_le_de_arquivo(d, "LOGCORE.CFG") > 0) {
    const char* v = KEYVALUE_recupera(d, "BASE");
    std::size_t n = v ? std::strlen(v) : 0;
    // A value that is too long is ignored, not cut, since a cut path would name some other folder.
    if (n >= 1 && n <= kMaxBase) {
      std::memcpy(g_base, v, n);
      // The base ends in a separator from here on: /var/log is kept as /var/log/.
      if (!is_sep(v[n - 1])) g_base[n++] = '/';
      g_base[n] = '\0';
    }
  }
  KEYVALUE_destroi(d);
}

struct Date {
  int year, month, day;
};

int month_length(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Keeps a month outside 1 to 12 from indexing beyond the table.
  if (month < 1 || month > 12) return 31;
  if (month == 2 && year % 4 == 0) return 29;
  return kDays[month - 1];
}

void day_back(Date& d) {
  if (--d.day >= 1) return;
  if (--d.month < 1) {
    d.month = 12;
    --d.year;
  }
  // Taken after the month has moved, as the new month decides the last day: 1 May becomes 30
  // April, and 1 January becomes 31 December of the year before.
  d.day = month_length(d.year, d.month);
}

void month_back(Date& d) {
  if (--d.month < 1) {
    d.month = 12;
    --d.year;
  }
  const int n = month_length(d.year, d.month);
  // 31 May becomes 30 April. The day stays lowered on later steps, which does not matter for
  // monthly names because they print day 00.
  if (d.day > n) d.day = n;
}

// "<folder>/<yyyymmdd>.VG1" (day 00 for monthly files).
bool dated_name(const LOGCORE_LOG* log, const Date& d, char* out) {
  char folder[kPath];
  if (!folder_of(log, folder)) return false;
  char name[32];
  // 5 March 2024 gives 20240305.VG1, or 20240300.VG1 for a monthly log.
  std::snprintf(name, sizeof name, "%04d%02d%02d.VG1", d.year % 10000, d.month % 100,
                monthly(log) ? 0 : d.day % 100);
  PathBuf p(out);
  p.add(folder);
  if (p.size() && !is_sep(p.last())) p.add('/');
  p.add(name);
  return p.fits();
}

}  // namespace

const char* base_folder() noexcept {
  // Read on first use, by one thread while others wait; later changes to the configuration do not
  // show in a running process.
  std::call_once(g_base_once, read_base);
  return g_base;
}

bool folder_of(const LOGCORE_LOG* log, char* out) noexcept {
  PathBuf p(out);
  const std::string_view file = text_or_empty(log->arquivo);
  // In a dated log arquivo names a folder, placed under the base unless LOGCORE_OPC_PASTA_LIVRE is
  // set. In other logs it names the file, and what stands before its last separator is the folder.
  if (dated(log)) {
    if (!(log->opcoes & LOGCORE_OPC_PASTA_LIVRE)) {
      p.add(base_folder());
      if (p.size() && !is_sep(p.last())) p.add('/');
    }
    std::string_view name = file;
    while (!name.empty() && is_sep(name.back())) name.remove_suffix(1);
    p.add(name);
  } else {
    const std::size_t cut = file.find_last_of("/\\");
    p.add(cut == std::string_view::npos ? file : file.substr(0, cut));
  }
  return p.fits();
}

bool current_file(const LOGCORE_LOG* log, char* out) noexcept {
  if (dated(log)) {
    // The clock is asked on each call, so the name changes with the date.
    const Moment m = now(log);
    return dated_name(log, Date{m.year, m.month, m.day}, out);
  }
  PathBuf p(out);
  p.add(text_or_empty(log->arquivo));
  return p.fits() && p.size() > 0;
}

void make_folder(const LOGCORE_LOG* log) noexcept {
  char folder[kPath];
  if (!folder_of(log, folder) || !folder[0]) return;
  // Creates just the last level, so the parent must exist. The result is not checked; a folder
  // that is already there makes mkdir fail without harm.
  guarded_void([&] { ::mkdir(fs::map_path(folder).c_str(), 0755); });
}

void purge(LOGCORE_LOG* log) noexcept {
  const bool month = monthly(log);
  // Zero or negative settings are replaced in the record itself, so they remain after this call.
  if (log->mantidos <= 0) log->mantidos = month ? 1 : 11;
  if (log->expurgados <= 0) log->expurgados = month ? 2 : 60;
  const Moment m = now(log);
  Date d{m.year, m.month, m.day};
  // Skips the period to keep. With the default of 11, a run on the 31st stops at the 20th; the
  // next loop steps back before it deletes, so the 19th is the first to go and the 20th stays.
  for (int32_t k = 0; k < log->mantidos; ++k) month ? month_back(d) : day_back(d);
  for (int32_t k = 0; k < log->expurgados; ++k) {
    month ? month_back(d) : day_back(d);
    char path[kPath];
    if (!dated_name(log, d, path)) continue;
    guarded_void([&] {
      // Gaps are normal, as days without a log have no file.
      const std::string existing = fs::find_existing(path);
      if (!existing.empty()) ::unlink(existing.c_str());
    });
  }
}

}  // namespace logcore
