// The direct-access cache: tables 0-199 on their own descriptors with an
// in-memory copy of the records seen, so cached reads cost a memory copy and
// writes send only the changed bytes. All of its memory is counted against
// the context's optional limit; a refused allocation only means no copy.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "amount.hpp"
#include "internal.hpp"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/fs.hpp"
#include "vorn/plat/mem.hpp"
#include "vorn/plat/time.hpp"

using vorn::plat::guarded;
using vorn::plat::guarded_void;

namespace fs = vorn::plat::fs;
namespace mem = vorn::plat::mem;

namespace rectable {

// Each table moves between three states: inactive, active with its file closed, and active with
// its file open. activate makes the DirectTable, direct_read and direct_write open the file when
// they need it, and close_fd gives back the descriptor while the copies stay usable. drop also
// discards the copies, so it follows every failed write and every explicit close. The Cache hangs
// from ctx->direto and must exist before any table function runs, because the memory accounting
// goes through it.
constexpr int kDirectTables = 200;

// One active table. The size is fixed at activation. count is meaningful only while known is true,
// and known survives close_fd, so valid copies can be served with no descriptor open. copies and
// valid are either both allocated or both null.
struct DirectTable {
  int32_t table;
  int32_t size;
  int fd;
  int32_t count;
  bool known;
  bool open;
  int32_t maximum;
  uint8_t** copies;  // maximum entries, null until filled
  std::size_t copies_bytes;
  uint8_t* valid;  // bit i % 8 of byte i / 8: copy i is valid
  std::size_t valid_bytes;
};

namespace {

struct Cache {
  DirectTable* tables[kDirectTables];
  uint64_t in_use;
  uint64_t peak;
  uint64_t limit;  // 0: none
};

Cache* cache_of(const RECTABLE_CTX* ctx) { return static_cast<Cache*>(ctx->direto); }

// Charges n bytes to the cache, or answers null when the limit would be passed. The memory is not
// cleared, and give must later receive the same n or in_use drifts.
void* take(Cache* c, std::size_t n) {
  if (c->limit && c->in_use + n > c->limit) return nullptr;
  void* p = mem::alloc(n);
  if (!p) return nullptr;
  c->in_use += n;
  c->peak = std::max(c->peak, c->in_use);
  return p;
}

// Accepts null, so callers can release a pair of which only one part was obtained. The subtraction
// stops at zero instead of wrapping the unsigned total.
void give(Cache* c, void* p, std::size_t n) {
  if (!p) return;
  mem::release(p);
  c->in_use -= std::min<uint64_t>(c->in_use, n);
}

// The Cache block is counted in in_use from the start but is not allocated through take, so the
// limit cannot refuse it.
Cache* ensure_cache(RECTABLE_CTX* ctx) {
  if (Cache* c = cache_of(ctx)) return c;
  void* p = mem::alloc(sizeof(Cache));
  if (!p) return nullptr;
  auto* c = static_cast<Cache*>(p);
  std::memset(c, 0, sizeof *c);
  c->in_use = c->peak = sizeof(Cache);
  ctx->direto = c;
  return c;
}

// A copy buffer may exist without its bit set, so this bit and not the pointer decides. Record 10
// is bit 2 of byte 1. The caller still has to compare n with count.
bool is_valid(const DirectTable* d, int n) {
  return d->valid && n < d->maximum && (d->valid[n / 8] & (1u << (n % 8)));
}

// Must run before size or maximum could change, since both give the amounts returned to the
// accounting. Clearing the pointers makes a second call harmless and lets open_direct allocate
// again.
void release_copies(Cache* c, DirectTable* d) {
  if (d->copies) {
    for (int i = 0; i < d->maximum; ++i) give(c, d->copies[i], static_cast<std::size_t>(d->size));
    give(c, d->copies, d->copies_bytes);
  }
  give(c, d->valid, d->valid_bytes);
  d->copies = nullptr;
  d->valid = nullptr;
}

// The table is marked closed before the system call, so a failed close is reported but not tried
// again on a descriptor number that may already be reused. Copies, count and known stay as they
// are.
void close_fd(RECTABLE_CTX* ctx, DirectTable* d) {
  if (!d->open) return;
  d->open = false;
  const int fd = d->fd;
  d->fd = -1;
  if (fs::close_fd(fd) != 0)
    fail(ctx, "TABDIRETO_fecha", d->table, 0,
         format("em close,errno=%d[%s]", errno, error_text(errno).c_str()));
}

// Closes the descriptor and drops what the cache believed about the file.
void drop(RECTABLE_CTX* ctx, DirectTable* d) {
  close_fd(ctx, d);
  release_copies(cache_of(ctx), d);
  d->known = false;
}

// Counts whole records only: 250 bytes with size 100 give 2, and the last 50 bytes are ignored.
// When fstat fails the old count stays in force.
bool measure(DirectTable* d) {
  struct stat st {};
  if (::fstat(d->fd, &st) != 0) return false;
  const long long n = static_cast<long long>(st.st_size) / d->size;
  d->count = n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
  d->known = true;
  return true;
}

// "Nc_abre": 0 or the failure code.
int open_direct(RECTABLE_CTX* ctx, DirectTable* d, int record) {
  if (d->open) return 0;
  if (d->size <= 0) {
    fail(ctx, "Nc_abre", d->table, record, "Nc_abre (tam)");
    return 1;
  }
  const std::string name = file_name(ctx, d->table, d->size);
  std::string path = fs::find_existing(name);
  if (path.empty()) path = fs::map_path(name);
  // O_CREAT applies to reads too, so reading a table that has no file creates an empty one and
  // then answers "beyond the end".
  const int fd = fs::open_fd(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC);
  if (fd < 0) {
    // errno is saved first because the calls that build and send the message may change it.
    const int e = errno;
    fail(ctx, "Nc_abre", d->table, record,
         format("em open(),errno=%d[%s]", e, error_text(e).c_str()));
    return (e == EMFILE || e == ENFILE) ? 20 : 1;
  }
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0) {
    const int e = errno;
    fs::close_fd(fd);
    fail(ctx, "Nc_abre", d->table, record,
         format("em lseek,errno=%d[%s]", e, error_text(e).c_str()));
    return 4;
  }
  d->fd = fd;
  d->open = true;
  const long long n = static_cast<long long>(end) / d->size;
  d->count = n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
  d->known = true;
  // Only the first opening, or one after drop, gets here with null copies. After a plain close_fd
  // the earlier copies are kept and only the count is renewed.
  if (!d->copies) {
    Cache* c = cache_of(ctx);
    d->copies = static_cast<uint8_t**>(take(c, d->copies_bytes));
    d->valid = static_cast<uint8_t*>(take(c, d->valid_bytes));
    // With only one of the two arrays the cache is unusable, so the other goes back and the table
    // works straight from the file. A later opening tries again.
    if (!d->copies || !d->valid) {
      give(c, d->copies, d->copies_bytes);
      give(c, d->valid, d->valid_bytes);
      d->copies = nullptr;
      d->valid = nullptr;
    } else {
      // The null entries tell keep and release_copies which records have no buffer yet.
      std::memset(d->copies, 0, d->copies_bytes);
      std::memset(d->valid, 0, d->valid_bytes);
    }
  }
  return 0;
}

// Keeps a copy of record n when it is within the maximum and memory allows.
void keep(RECTABLE_CTX* ctx, DirectTable* d, int n, const void* bytes) {
  if (!d->copies || n >= d->maximum) return;
  if (!d->copies[n]) {
    d->copies[n] = static_cast<uint8_t*>(take(cache_of(ctx), static_cast<std::size_t>(d->size)));
    if (!d->copies[n]) return;
  }
  std::memcpy(d->copies[n], bytes, static_cast<std::size_t>(d->size));
  d->valid[n / 8] = static_cast<uint8_t>(d->valid[n / 8] | (1u << (n % 8)));
}

// The first size used for a table wins. A different one would shift every record offset and
// overrun or underfill the copies, so the callers refuse it with 1.
bool size_differs(RECTABLE_CTX* ctx, DirectTable* d, const char* op, int size) {
  if (size == d->size) return false;
  notify(
      ctx, d->table,
      format("%s(\"%s\",\"%s\"):direto %d;%db (!= %d!)", op, prefix_of(ctx).c_str(),
             suffix_of(ctx).c_str(), static_cast<int>(d->table), static_cast<int>(d->size), size));
  return true;
}

}  // namespace

DirectTable* direct_of(RECTABLE_CTX* ctx, int table) {
  Cache* c = cache_of(ctx);
  if (!c || table < 0 || table >= kDirectTables) return nullptr;
  return c->tables[table];
}

DirectTable* activate(RECTABLE_CTX* ctx, int table, int size, int maximum) {
  if (!ctx) return nullptr;
  ensure_settings(ctx);
  if (ctx->flags & RECTABLE_SEM_DIRETO) return nullptr;
  if (table < 0 || table >= kDirectTables) return nullptr;
  Cache* c = ensure_cache(ctx);
  if (!c) return nullptr;
  // An existing record is returned whatever size and maximum were passed; direct_read and
  // direct_write make the size check.
  if (DirectTable* d = c->tables[table]) return d;
  if (size < 1) return nullptr;
  auto* d = static_cast<DirectTable*>(take(c, sizeof(DirectTable)));
  if (!d) return nullptr;
  std::memset(d, 0, sizeof *d);
  d->table = table;
  d->size = size;
  d->fd = -1;
  if (maximum > 0) {
    d->maximum = maximum;
  } else {
    // Size 64 gives 128, cut to 100; size 1000 gives 8; size 10000 gives 0, raised to 1.
    d->maximum = std::clamp(8192 / size, 1, 100);
  }
  d->copies_bytes = static_cast<std::size_t>(d->maximum) * sizeof(uint8_t*);
  // Rounded up to whole bytes: 100 records need 13.
  d->valid_bytes = (static_cast<std::size_t>(d->maximum) + 7) / 8;
  close_slot_of(ctx, table, size);
  c->tables[table] = d;
  return d;
}

int direct_read(RECTABLE_CTX* ctx, DirectTable* d, int record, void* buffer, int size) {
  static const char* const op = "Nc_le";
  // Clears the caller's size, not the table's, because the two differ when the size is refused.
  auto zero = [&] { std::memset(buffer, 0, static_cast<std::size_t>(size)); };
  if (size_differs(ctx, d, op, size)) {
    zero();
    return 1;
  }
  // The usual hit: no system call, and the file may even be closed.
  if (d->known && record < d->count && is_valid(d, record)) {
    std::memcpy(buffer, d->copies[record], static_cast<std::size_t>(size));
    return 0;
  }
  if (!d->open) {
    const int r = open_direct(ctx, d, record);
    if (r != 0) {
      zero();
      return r;
    }
  } else if (record >= d->count) {
    measure(d);  // another process may have grown the file
  }
  if (record >= d->count) {
    zero();
    if (ctx->flags & RECTABLE_FECHA) close_fd(ctx, d);
    return 2;
  }
  // Reached when the first test failed only because count was out of date, and the new measurement
  // brings a record with a kept copy back into range.
  if (is_valid(d, record)) {
    std::memcpy(buffer, d->copies[record], static_cast<std::size_t>(size));
    if (ctx->flags & RECTABLE_FECHA) close_fd(ctx, d);
    return 0;
  }
  // Widened before multiplying: record 3000000 of size 1000 lies at 3000000000, beyond a 32-bit
  // int.
  const off_t at = static_cast<off_t>(record) * size;
  const ssize_t got = ::pread(d->fd, buffer, static_cast<std::size_t>(size), at);
  int r = 0;
  if (got < 0) {
    const int e = errno;
    fail(ctx, op, d->table, record,
         format("ao ler(%d),errno=%d[%s]", size, e, error_text(e).c_str()));
    r = 35;
  } else if (got != size) {
    // count promised a whole record here, so a short read is an error and not the end of the
    // table.
    fail(ctx, op, d->table, record, format("leu %db, esperava %db", static_cast<int>(got), size));
    r = 35;
  }
  if (r != 0) {
    zero();
  } else {
    keep(ctx, d, record, buffer);
  }
  if (ctx->flags & RECTABLE_FECHA) close_fd(ctx, d);
  return r;
}

int direct_write(RECTABLE_CTX* ctx, DirectTable* d, int record, const void* buffer, int size) {
  static const char* const op = "Nc_grava";
  if (size_differs(ctx, d, op, size)) return 1;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  int first = 0, last = size - 1;
  // Narrows the write to the span from the first to the last differing byte. With copy ABCDEFGH
  // and new bytes ABxDyFGH, first is 2 and last is 4, so three bytes go out at offset 2 of the
  // record. Without a valid copy the whole record is written.
  if (d->known && record < d->count && is_valid(d, record)) {
    const uint8_t* copy = d->copies[record];
    while (first < size && copy[first] == bytes[first]) ++first;
    if (first == size) return 0;  // nothing changed
    while (last > first && copy[last] == bytes[last]) --last;
  }
  const int r = open_direct(ctx, d, record);
  if (r != 0) return r;
  bool grew = false;
  // Measured again before any filler, so that zeros do not overwrite records another process has
  // appended since.
  if (record > d->count) measure(d);
  if (record > d->count) {
    static const char zeros[65536] = {};
    const long long to = static_cast<long long>(record) * size;
    // With count 5, record 9 and size 100, zeros fill bytes 500 to 899 in pieces of at most 65536,
    // and the record follows at 900.
    for (long long at = static_cast<long long>(d->count) * size; at < to;) {
      const std::size_t n = static_cast<std::size_t>(std::min<long long>(to - at, sizeof zeros));
      const ssize_t w = fs::pwrite_fd(d->fd, zeros, n, static_cast<off_t>(at));
      if (w < 0) {
        fail(ctx, op, d->table, record,
             format("ao escrever filler,errno=%d[%s]", errno, error_text(errno).c_str()));
        // Part of the filler may be in the file, so count can no longer be believed; the next use
        // opens and measures afresh.
        drop(ctx, d);
        return 36;
      }
      if (static_cast<std::size_t>(w) != n) {
        fail(ctx, op, d->table, record, "ao escrever filler,retorno diferente de 1");
        drop(ctx, d);
        return 36;
      }
      at += w;
    }
    // Makes the later record == count test treat this write as an append, which raises count to
    // record + 1.
    d->count = record;
    grew = true;
  }
  const std::size_t span = static_cast<std::size_t>(last - first + 1);
  const off_t at = static_cast<off_t>(record) * size + first;
  const ssize_t w = fs::pwrite_fd(d->fd, bytes + first, span, at);
  if (w < 0) {
    fail(ctx, op, d->table, record,
         format("ao escrever,errno=%d[%s]", errno, error_text(errno).c_str()));
    drop(ctx, d);
    return 36;
  }
  if (static_cast<std::size_t>(w) != span) {
    fail(ctx, op, d->table, record,
         format("gravou %db, esperava %db", static_cast<int>(w), static_cast<int>(span)));
    drop(ctx, d);
    return 36;
  }
  // Stores the whole record even when only a span was written, since the bytes outside it already
  // matched the copy.
  keep(ctx, d, record, buffer);
  if (record == d->count) {
    d->count = record + 1;
    grew = true;
  }
  int code = 0;
  if (!(ctx->flags & RECTABLE_SO_FLUSH)) {
    // A negative result carries the error number, hence the sign change in the message.
    const int c = commit(d->fd);
    if (c < 0) {
      fail(ctx, op, d->table, record, format("no flush,errno=%d[%s]", -c, error_text(-c).c_str()));
      drop(ctx, d);
      return 6;
    }
  }
  // A write that made the table longer gives up the descriptor even without RECTABLE_FECHA. The
  // copies remain, and the next access that needs the file measures it again.
  if (grew || (ctx->flags & RECTABLE_FECHA)) close_fd(ctx, d);
  return code;
}

void direct_close(RECTABLE_CTX* ctx, DirectTable* d) { drop(ctx, d); }

int direct_open_count(const RECTABLE_CTX* ctx) {
  const Cache* c = cache_of(ctx);
  if (!c) return 0;
  int n = 0;
  for (const DirectTable* d : c->tables)
    if (d && d->open) ++n;
  return n;
}

// Applies to later allocations only; memory already taken stays, even above a new lower limit.
// Zero removes the limit.
bool set_limit(RECTABLE_CTX* ctx, uint64_t bytes) {
  Cache* c = ensure_cache(ctx);
  if (!c) return false;
  c->limit = bytes;
  return true;
}

void release_cache(RECTABLE_CTX* ctx) {
  Cache* c = cache_of(ctx);
  if (!c) return;
  // ctx->direto must stay set during this loop, because drop finds the accounting through it.
  for (DirectTable*& d : c->tables) {
    if (!d) continue;
    drop(ctx, d);
    give(c, d, sizeof(DirectTable));
    d = nullptr;
  }
  ctx->direto = nullptr;
  mem::release(c);
}

std::string report(RECTABLE_CTX* ctx, int type) {
  const Cache* c = ctx ? cache_of(ctx) : nullptr;
  if (type == 1 || type == 2) {
    if (!c) return "RECTABLE:sem expans\xE3o!";
    const std::string used = amount_text(c->in_use), peak = amount_text(c->peak);
    return type == 1 ? format("RECTABLE:%s(max=%s).", used.c_str(), peak.c_str())
                     : format("%s/%s", used.c_str(), peak.c_str());
  }
  if (type != 3) return format("RECTABLE: tipo %d?", type);
  if (!ctx) return "";
  std::string suffix = suffix_of(ctx);
  // Only leading points are removed: ".1VN" becomes "1VN", and prefix "TBA" then gives
  // RECTABLE_TBA_1VN_ESTATIS.TXT. A suffix made only of points becomes empty.
  suffix.erase(0, suffix.find_first_not_of('.') == std::string::npos
                      ? suffix.size()
                      : suffix.find_first_not_of('.'));
  const std::string name =
      format("RECTABLE_%s_%s_ESTATIS.TXT", prefix_of(ctx).c_str(), suffix.c_str());
  std::string text;
  {
    vorn::plat::time::Tm9 t9{};
    const int64_t now = vorn::plat::time::wall_us() / 1000000;
    vorn::plat::time::to_local(now, &t9);
    std::tm tm{};
    tm.tm_sec = t9.sec;
    tm.tm_min = t9.min;
    tm.tm_hour = t9.hour;
    tm.tm_mday = t9.mday;
    tm.tm_mon = t9.mon;
    tm.tm_year = t9.year;
    tm.tm_wday = t9.wday;
    tm.tm_yday = t9.yday;
    tm.tm_isdst = t9.isdst;
    char when[64] = "";
    // asctime_r ends its text with a newline, so the fallback supplies one to keep the layout.
    if (!asctime_r(&tm, when)) std::strcpy(when, "\n");
    text = format("\n============================\n%s\n[%s][%s][%s]\nFlags: 0x%04X\n", when,
                  ctx->diretorio ? ctx->diretorio : "", prefix_of(ctx).c_str(),
                  suffix_of(ctx).c_str(), static_cast<unsigned>(ctx->flags));
  }
  if (!c) {
    text += "Sem expansao criada!\n";
  } else {
    text += format("Memoria: %lub (max=%lub)\n", static_cast<unsigned long>(c->in_use),
                   static_cast<unsigned long>(c->peak));
    int total = 0;
    for (int i = 0; i < kDirectTables; ++i) {
      const DirectTable* d = c->tables[i];
      if (!d) continue;
      if (total++ == 0) text += "\nCom acesso direto:\n";
      // The control figures are the sizes fixed at activation, listed even while the arrays are
      // not allocated.
      text += format(
          "[%3d] id=%3d %6db max=%4d    Memoria de controle:%5lu =%5lu +%5lu\n", i,
          static_cast<int>(d->table), static_cast<int>(d->size), static_cast<int>(d->maximum),
          static_cast<unsigned long>(d->copies_bytes + d->valid_bytes),
          static_cast<unsigned long>(d->copies_bytes), static_cast<unsigned long>(d->valid_bytes));
    }
    text += total ? format("Total=%d\n", total) : std::string("\nNenhum acesso direto.\n");
  }
  text += "============================\n\n";
  fs::File f(fs::open(name, "wt"));
  if (f) {
    std::fwrite(text.data(), 1, text.size(), f.get());
  }
  return name;
}

}  // namespace rectable

extern "C" {

void* VR_STDCALL RECTABLE_Nc_ativa(RECTABLE_CTX* ctx, int tabela, int tamanho, int maximo) {
  return guarded<void*>(nullptr, [&] { return rectable::activate(ctx, tabela, tamanho, maximo); });
}

char* VR_STDCALL RECTABLE_Nc_estatis(RECTABLE_CTX* ctx, char* buffer, int tamanho, int tipo) {
  if (!buffer || tamanho < 1) return buffer;
  // Emptied first, so the caller has a valid string even if the report is not completed.
  buffer[0] = '\0';
  guarded_void([&] {
    const std::string text = rectable::report(ctx, tipo);
    // One byte is reserved for the NUL: tamanho 8 keeps 7 characters, and tamanho 1 gives an empty
    // string.
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(tamanho) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  });
  return buffer;
}

}  // extern "C"
