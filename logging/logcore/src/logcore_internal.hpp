// Shared inside logcore: the state hung on a record, the locking, the byte
// path and the pieces that other source files of the library add to it.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "vorn/logcore.h"
#include "vorn/taskthreads.h"

namespace logcore {

struct Ring;  // circular line buffer; lives in its own source file

struct State {
  std::FILE* stream = nullptr;
  VMUTEX mutex;
  Ring* ring = nullptr;
  State* next_free = nullptr;  // link of the process-wide free list
  bool dropping = false;       // the line whose file could not be opened, to its LF
};

// The state of a record, created (and published) when missing. Null only
// when no memory could be had.
State* ensure_state(LOGCORE_LOG* log) noexcept;

// Takes the record's lock, creating the state when needed. Null: nothing
// may be written.
State* lock(LOGCORE_LOG* log) noexcept;
void unlock(State* st) noexcept;

// Detaches the state from the record (under its lock) and keeps it for
// reuse; the caller still unlocks it.
void retire(LOGCORE_LOG* log, State* st) noexcept;

// RAII form of lock()/unlock().
class Locked {
 public:
  explicit Locked(LOGCORE_LOG* log) noexcept : st_(lock(log)) {}
  ~Locked() {
    if (st_) unlock(st_);
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  State* get() const { return st_; }
  explicit operator bool() const { return st_ != nullptr; }

 private:
  State* st_;
};

// A moment of local time, as the date source gives it.
struct Moment {
  int year = 0;  // four digits
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};
Moment now(const LOGCORE_LOG* log) noexcept;

char compact(int v) noexcept;

// Byte path. put_raw: after the CR insertion (held lines and the discard
// note are written with it).
void put_raw(LOGCORE_LOG* log, State* st, unsigned char c) noexcept;
void put_byte(LOGCORE_LOG* log, State* st, unsigned char c) noexcept;
void put_text(LOGCORE_LOG* log, State* st, std::string_view s) noexcept;
void put_prefix(LOGCORE_LOG* log, State* st, uint8_t mode) noexcept;

// Entries: the opened event when due, then the line prefix.
void begin_entry(LOGCORE_LOG* log, State* st) noexcept;
// Flush, commit when the flush succeeded, close with option bit 2.
void finish_entry(LOGCORE_LOG* log, State* st) noexcept;
void write_entry(LOGCORE_LOG* log, State* st, std::string_view text) noexcept;
void event(LOGCORE_LOG* log, State* st, std::string_view word, uint8_t mode) noexcept;
void event(LOGCORE_LOG* log, State* st, std::string_view word) noexcept;
// "fechado" (or the given word) and close, when open.
void close_with_event(LOGCORE_LOG* log, State* st, std::string_view word) noexcept;
void close_stream(LOGCORE_LOG* log, State* st) noexcept;
bool open_file(LOGCORE_LOG* log, State* st) noexcept;
void restart(LOGCORE_LOG* log, State* st) noexcept;

// Paths (256-byte buffers). False when the result does not fit.
const char* base_folder() noexcept;
bool folder_of(const LOGCORE_LOG* log, char* out) noexcept;  // LOGCORE_monta_path
bool current_file(const LOGCORE_LOG* log, char* out) noexcept;
void make_folder(const LOGCORE_LOG* log) noexcept;
void purge(LOGCORE_LOG* log) noexcept;

// Dumps.
void dump(LOGCORE_LOG* log, const char* t1, const char* t2, const void* bytes, int length,
          int options) noexcept;

// Circular buffer (ring.cpp): true when the byte was captured.
bool ring_capture(LOGCORE_LOG* log, State* st, unsigned char c) noexcept;
// True while bytes go to the buffer (active and not being flushed).
bool ring_capturing(const State* st) noexcept;
void ring_uninstall(LOGCORE_LOG* log, State* st) noexcept;

inline constexpr std::size_t kPath = 256;
inline constexpr std::size_t kEntry = 500;

inline bool dated(const LOGCORE_LOG* log) { return (log->opcoes & LOGCORE_OPC_DATADO) != 0; }
inline bool monthly(const LOGCORE_LOG* log) {
  return (log->opcoes & (LOGCORE_OPC_DATADO | LOGCORE_OPC_MENSAL)) ==
         (LOGCORE_OPC_DATADO | LOGCORE_OPC_MENSAL);
}
inline const char* text_or_empty(const char* s) { return s ? s : ""; }

}  // namespace logcore
