// The byte path of a log: opening or creating its file, the line prefix,
// event lines and the end of an entry (flush, commit, optional close).
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "logcore_internal.hpp"
#include "vorn/clocklib.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/fs.hpp"
#include "vorn/plat/locale.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/sysops.h"

using vorn::plat::guarded;
using vorn::plat::guarded_void;

namespace logcore {
namespace {

namespace fs = vorn::plat::fs;
namespace pt = vorn::plat::time;

constexpr uint8_t kCreatedMode = 191;  // full date, four-digit year, seconds, tag
constexpr int kClockAttempts = 6;

// Last good reading of the C clock, packed; 0 when there never was one.
std::atomic<uint64_t> g_last_reading{0};

// Each field has its own bits (year from bit 40, the rest a byte each), so a whole reading is
// stored or loaded in one atomic step and no thread sees half of one. The month of a real date is
// at least 1, so a real reading never packs to 0.
uint64_t pack(const Moment& m) {
  return uint64_t(uint16_t(m.year)) << 40 | uint64_t(uint8_t(m.month)) << 32 |
         uint64_t(uint8_t(m.day)) << 24 | uint64_t(uint8_t(m.hour)) << 16 |
         uint64_t(uint8_t(m.minute)) << 8 | uint64_t(uint8_t(m.second));
}

Moment unpack(uint64_t v) {
  Moment m;
  m.year = int(uint16_t(v >> 40));
  m.month = int(uint8_t(v >> 32));
  m.day = int(uint8_t(v >> 24));
  m.hour = int(uint8_t(v >> 16));
  m.minute = int(uint8_t(v >> 8));
  m.second = int(uint8_t(v));
  return m;
}

// One decimal digit sits in each half of the byte: 0x59 gives 5 * 10 + 9 = 59.
int from_bcd(unsigned char b) { return (b >> 4) * 10 + (b & 0x0F); }

// Rounds down for times before 1970 too. Plain division cuts toward zero and would turn -1 us into
// second 0; here it gives -1, and -1,000,000 us also gives -1.
int64_t wall_seconds() {
  const int64_t us = pt::wall_us();
  return us >= 0 ? us / 1'000'000 : -((-us + 999'999) / 1'000'000);
}

// The compact form spends one character on a value, so 14 becomes 'E'. The wide form writes the
// last two decimal digits, with a leading zero where needed.
void put_two(LOGCORE_LOG* log, State* st, int v, bool compact_form) {
  if (compact_form) {
    put_byte(log, st, static_cast<unsigned char>(compact(v)));
    return;
  }
  put_byte(log, st, static_cast<unsigned char>('0' + (v / 10) % 10));
  put_byte(log, st, static_cast<unsigned char>('0' + v % 10));
}

void opened_event_if_due(LOGCORE_LOG* log, State* st) {
  if (log->aberto_escrito) return;
  // Set before the first byte goes out. That byte may open the file, and open_file calls this
  // function again; the flag makes the inner call return, so the event is not written twice.
  log->aberto_escrito = 1;
  if (log->opcoes & LOGCORE_OPC_SEM_EVENTO) return;
  put_byte(log, st, '\n');
  event(log, st, "aberto(win)");
}

}  // namespace

// All log bytes except the header and the fill pass here. The order of the tests matters: the ring
// may take a byte before any file is touched, a dropped line ends before another open is tried,
// and the limit is checked only once open_file has set the position.
void put_raw(LOGCORE_LOG* log, State* st, unsigned char c) noexcept {
  if (st->ring && ring_capture(log, st, c)) return;
  // A line whose file could not be opened is dropped whole: a later byte
  // that opens it must not start a torn line.
  if (st->dropping) {
    // The newline that ends the lost line is dropped too, and the byte after it tries to open the
    // file again.
    st->dropping = c != '\n';
    return;
  }
  if (!st->stream && !open_file(log, st)) {
    st->dropping = c != '\n';
    return;
  }
  // A fixed-size log stops at its limit and the position stays there. With a limit of 2000 the
  // last byte written is at offset 1999, so the file never grows past its fill.
  if (!(log->opcoes & LOGCORE_OPC_APPEND) && log->posicao >= log->limite) return;
  // The mask comes last, so the newline tests above see the plain byte. Header and fill are
  // written by open_file without it.
  if (log->opcoes & LOGCORE_OPC_MASCARA) c ^= log->mascara;
  std::putc(c, st->stream);
  ++log->posicao;
}

char compact(int v) noexcept {
  if (v >= 0 && v <= 9) return static_cast<char>('0' + v);
  if (v >= 10 && v <= 35) return static_cast<char>('A' + v - 10);
  if (v >= 36 && v <= 61) return static_cast<char>('a' + v - 36);
  return '?';
}

// Reads either the BCD clock, in the order day, month, year, hour, minute, second, or the C clock,
// as the level bit says. Two-digit years below the turning year count as 20xx, the others as 19xx.
Moment now(const LOGCORE_LOG* log) noexcept {
  Moment m;
  if (!(log->nivel & LOGCORE_NIVEL_RELOGIO_C)) {
    unsigned char r[CLOCKLIB_TAM_RELOGIO] = {};
    CLOCKLIB_le(r);
    m.day = from_bcd(r[0]);
    m.month = from_bcd(r[1]);
    const int yy = from_bcd(r[2]);
    m.year = yy < CLOCKLIB_ANO_DA_VIRADA ? 2000 + yy : 1900 + yy;
    m.hour = from_bcd(r[3]);
    m.minute = from_bcd(r[4]);
    m.second = from_bcd(r[5]);
    return m;
  }
  // Every attempt reads the wall clock afresh. When all fail, the last good reading of any log in
  // the process is used, and if there is none all fields are 0.
  for (int attempt = 0; attempt < kClockAttempts; ++attempt) {
    pt::Tm9 t{};
    if (pt::to_local(wall_seconds(), &t)) {
      m.year = t.year + 1900;
      m.month = t.mon + 1;
      m.day = t.mday;
      m.hour = t.hour;
      m.minute = t.min;
      m.second = t.sec;
      g_last_reading.store(pack(m), std::memory_order_relaxed);
      return m;
    }
  }
  return unpack(g_last_reading.load(std::memory_order_relaxed));
}

void put_byte(LOGCORE_LOG* log, State* st, unsigned char c) noexcept {
  if (c == '\n') put_raw(log, st, '\r');
  put_raw(log, st, c);
}

void put_text(LOGCORE_LOG* log, State* st, std::string_view s) noexcept {
  for (char c : s) put_byte(log, st, static_cast<unsigned char>(c));
}

// Hour and minute are written in every mode; the other parts depend on their bits. A separator
// goes before a date part only if the part ahead of it was asked for, so month and year without
// day give "03/2024".
void put_prefix(LOGCORE_LOG* log, State* st, uint8_t mode) noexcept {
  const Moment m = now(log);
  const bool sep = mode & LOGCORE_PREF_SEPARADORES;
  const bool cmp = mode & LOGCORE_PREF_COMPACTO;
  if (mode & LOGCORE_PREF_DIA) put_two(log, st, m.day, cmp);
  if (mode & LOGCORE_PREF_MES) {
    if (sep && (mode & LOGCORE_PREF_DIA)) put_byte(log, st, '/');
    put_two(log, st, m.month, cmp);
  }
  if (mode & LOGCORE_PREF_ANO) {
    if (sep && (mode & LOGCORE_PREF_MES)) put_byte(log, st, '/');
    if (cmp) {
      // The compact year is one character for its last two digits: 2024 gives 24, written 'O'.
      put_byte(log, st, static_cast<unsigned char>(compact(m.year % 100)));
    } else {
      if (mode & LOGCORE_PREF_ANO4) put_two(log, st, (m.year / 100) % 100, false);
      put_two(log, st, m.year % 100, false);
    }
  }
  if ((mode & (LOGCORE_PREF_DIA | LOGCORE_PREF_MES | LOGCORE_PREF_ANO | LOGCORE_PREF_ANO4)) && !cmp)
    put_byte(log, st, ' ');
  put_two(log, st, m.hour, cmp);
  if (sep) put_byte(log, st, ':');
  put_two(log, st, m.minute, cmp);
  if (mode & LOGCORE_PREF_SEGUNDOS) {
    if (sep) put_byte(log, st, ':');
    put_two(log, st, m.second, cmp);
  }
  // With the tag bit set but no tag in the record, nothing stands between time and thread id, as
  // in "01/03/2024 14:05:37812 ".
  if (!(mode & LOGCORE_PREF_TAG)) {
    put_byte(log, st, ' ');
  } else if (log->tag) {
    put_byte(log, st, '<');
    put_text(log, st, log->tag);
    put_byte(log, st, '>');
  }
  char tid[24];
  const int n = std::snprintf(tid, sizeof tid, "%ld ", static_cast<long>(::syscall(SYS_gettid)));
  put_text(log, st, std::string_view(tid, n > 0 ? static_cast<std::size_t>(n) : 0));
}

// The line is formatted in full before the prefix goes out, so a formatting failure leaves no lone
// prefix. Its date is UTC, while the prefix follows the log's own clock. The last six characters
// repeat the date in compact form: 1 March 2024 17:05:37 gives "13OH5b".
void event(LOGCORE_LOG* log, State* st, std::string_view word, uint8_t mode) noexcept {
  // The cast comes before the division, so the uptime starts again from 0 after 2^32 ms, about
  // 49.7 days.
  const uint32_t up = static_cast<uint32_t>(pt::uptime_ms()) / 1000;
  const int64_t secs = wall_seconds();
  pt::Tm9 g{};
  pt::to_utc(secs, &g);
  const int year = g.year + 1900;
  // Name and word are cut to 255 characters each; the stamp is short.
  char line[720];
  int n;
  {
    vorn::plat::CLocaleScope c;
    n = std::snprintf(
        line, sizeof line, "%.255s %.*s[up=%us]GMT:%d/%d/%d %02d:%02d:%02d(%u)%c%c%c%c%c%c.\n",
        text_or_empty(log->nome), static_cast<int>(word.size() > 255 ? 255 : word.size()),
        word.data(), up, g.mday, g.mon + 1, year, g.hour, g.min, g.sec, static_cast<uint32_t>(secs),
        compact(g.mday), compact(g.mon + 1), compact(year % 100), compact(g.hour), compact(g.min),
        compact(g.sec));
  }
  if (n < 0) return;
  put_prefix(log, st, mode);
  put_text(log, st, std::string_view(line, std::strlen(line)));
}

void event(LOGCORE_LOG* log, State* st, std::string_view word) noexcept {
  event(log, st, word, log->modo_prefixo);
}

// Leaves aberto_escrito alone, so a log that closes after each entry does not write an opened
// event at every reopening; restart clears it.
void close_stream(LOGCORE_LOG* log, State* st) noexcept {
  if (st->stream) std::fclose(st->stream);
  st->stream = nullptr;
  log->aberto = 0;
}

void finish_entry(LOGCORE_LOG* log, State* st) noexcept {
  if (!st->stream || ring_capturing(st)) return;  // held lines: no file work
  // fflush only hands the bytes to the kernel; the second call commits the descriptor, and is
  // skipped when the flush failed.
  if (std::fflush(st->stream) == 0) VntFlushEmHandle(fileno(st->stream));
  if (log->opcoes & LOGCORE_OPC_FECHA) close_stream(log, st);
}

void close_with_event(LOGCORE_LOG* log, State* st, std::string_view word) noexcept {
  // A log that is not open gets no closing event, since writing one would open or even create the
  // file.
  if (!st->stream) return;
  event(log, st, word);
  if (st->stream && std::fflush(st->stream) == 0) VntFlushEmHandle(fileno(st->stream));
  close_stream(log, st);
}

void begin_entry(LOGCORE_LOG* log, State* st) noexcept {
  // Must come before the prefix, or the event would land in the middle of the entry's line.
  opened_event_if_due(log, st);
  put_prefix(log, st, log->modo_prefixo);
}

void write_entry(LOGCORE_LOG* log, State* st, std::string_view text) noexcept {
  begin_entry(log, st);
  put_text(log, st, text);
  put_byte(log, st, '\n');
  finish_entry(log, st);
}

// Creates the file if it is missing, then opens it for writing and finds where to go on. A false
// result makes put_raw drop the current line.
bool open_file(LOGCORE_LOG* log, State* st) noexcept {
  if (st->stream) return true;
  char path[kPath];
  if (!current_file(log, path)) return false;
  return guarded(false, [&] {
    const std::string mapped = fs::map_path(path);
    const bool append = log->opcoes & LOGCORE_OPC_APPEND;
    bool created = false;
    if (!fs::exists(mapped)) {
      std::FILE* f = fs::open(mapped, "wb");
      if (!f) return false;
      {
        vorn::plat::CLocaleScope c;
        std::fprintf(f, "~$|%s|%u|%u|%u|%u|%d|%u|%u|%u|\r\n", text_or_empty(log->nome),
                     log->modo_prefixo, log->nivel, log->opcoes, log->mascara, log->limite,
                     log->preenchimento, static_cast<uint32_t>(log->mantidos),
                     static_cast<uint32_t>(log->expurgados));
      }
      // A fixed-size file is filled up to its limit at creation. A header already longer than the
      // limit gets no fill, and the position found below then lies past the limit, so nothing more
      // is written.
      if (!append) {
        long size = std::ftell(f);
        for (; size >= 0 && size < log->limite; ++size) std::putc(log->preenchimento, f);
      }
      if (std::fclose(f) != 0) return false;
      created = true;
    }
    // "rb+" overwrites the fill in place and keeps the file's size.
    std::FILE* f = fs::open(mapped, append ? "ab" : "rb+");
    if (!f) return false;
    int32_t position = 0;
    if (append) {
      std::fseek(f, 0, SEEK_END);
      const long end = std::ftell(f);
      position = end > 0 ? static_cast<int32_t>(end) : 0;
    } else {
      // The first fill byte marks the end of the text; a full file is read to its end, which puts
      // the position at the limit. The seek is also needed because C requires one between reading
      // and writing the same stream.
      int c;
      while ((c = std::getc(f)) != EOF && c != log->preenchimento) ++position;
      std::fseek(f, position, SEEK_SET);
    }
    // Stream and position must be set before the events below, which write through put_raw; with
    // no stream it would call open_file again.
    st->stream = f;
    log->aberto = 1;
    log->posicao = position;
    if (created) event(log, st, "criado(win)", kCreatedMode);
    opened_event_if_due(log, st);
    return st->stream != nullptr;
  });
}

// Closes before deleting, so the closing event goes to the old file. A dated log keeps that file,
// as a new date gives a new name. Clearing aberto_escrito brings a new opened event, and
// finish_entry commits it.
void restart(LOGCORE_LOG* log, State* st) noexcept {
  close_with_event(log, st, "fechado");
  if (!dated(log)) {
    char path[kPath];
    if (current_file(log, path)) {
      guarded_void([&] {
        std::string existing = fs::find_existing(path);
        if (!existing.empty()) ::unlink(existing.c_str());
      });
    }
  }
  log->aberto_escrito = 0;
  open_file(log, st);
  finish_entry(log, st);
}

}  // namespace logcore
