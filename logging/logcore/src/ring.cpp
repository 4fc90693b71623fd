// The circular memory log: while active, the byte path assembles complete
// lines in memory and keeps the last n of them; a flush writes them raw to
// the file, a discard drops them. Also the character mirror of the drivers.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <new>
#include <utility>

#include "logcore_internal.hpp"
#include "vorn/plat/mem.hpp"

namespace logcore {

namespace mem = vorn::plat::mem;

// A growable text: `size` bytes allocated, `length` used (NUL kept after).
struct Text {
  char* data = nullptr;
  int32_t size = 0;
  int32_t length = 0;
};

struct Ring {
  int32_t capacity = 0;
  int32_t head = 0;
  int32_t tail = 0;
  int32_t count = 0;
  int32_t discarded = 0;
  Text* slots = nullptr;
  Text current;
  bool losing = false;   // the current line could not grow: drop it up to its LF
  bool writing = false;  // a flush is writing: bytes go to the file
};

namespace {

// The 32-bit build could never address a larger table; anything above is
// refused like an allocation that failed.
constexpr std::size_t kMaxTableBytes = std::size_t{1} << 30;
constexpr int32_t kGrowth = 50;

void add_discarded(Ring* r, int32_t n) {
  r->discarded = n > INT32_MAX - r->discarded ? INT32_MAX : r->discarded + n;
}

void free_text(Text& t) {
  mem::release(t.data);
  t = Text{};
}

void free_ring(State* st) {
  Ring* r = st->ring;
  if (!r) return;
  st->ring = nullptr;
  for (int32_t i = 0; i < r->capacity; ++i) free_text(r->slots[i]);
  mem::release(r->slots);
  free_text(r->current);
  r->~Ring();
  mem::release(r);
}

Ring* new_ring(int32_t n) {
  if (static_cast<std::size_t>(n) > kMaxTableBytes / sizeof(Text)) return nullptr;
  void* table = mem::alloc(static_cast<std::size_t>(n) * sizeof(Text));
  if (!table) return nullptr;
  void* p = mem::alloc(sizeof(Ring));
  if (!p) {
    mem::release(table);
    return nullptr;
  }
  Ring* r = new (p) Ring();
  r->slots = static_cast<Text*>(table);
  for (int32_t i = 0; i < n; ++i) new (&r->slots[i]) Text();
  r->capacity = n;
  return r;
}

// Room for one more byte and the NUL. The growth step may exceed 50 bytes:
// long lines must not cost one reallocation per 50 bytes.
bool grow(Text& t) {
  if (t.length + 2 <= t.size) return true;
  const int32_t step = t.size > kGrowth ? t.size : kGrowth;
  if (t.size > INT32_MAX - step) return false;
  void* p = mem::resize(t.data, static_cast<std::size_t>(t.size + step));
  if (!p) return false;
  t.data = static_cast<char*>(p);
  t.size += step;
  return true;
}

// The record's lock, only when the record already has a state: these calls
// never create one.
State* lock_existing(LOGCORE_LOG* log) {
  std::atomic_ref<void*> ref(log->estado);
  for (;;) {
    auto* s = static_cast<State*>(ref.load(std::memory_order_acquire));
    if (!s) return nullptr;
    VMUTEX_requisita(&s->mutex);
    if (ref.load(std::memory_order_acquire) == s) return s;
    VMUTEX_libera(&s->mutex);  // uninstalled while we waited
  }
}

class LockedExisting {
 public:
  explicit LockedExisting(LOGCORE_LOG* log) : st_(log ? lock_existing(log) : nullptr) {}
  ~LockedExisting() {
    if (st_) unlock(st_);
  }
  LockedExisting(const LockedExisting&) = delete;
  LockedExisting& operator=(const LockedExisting&) = delete;
  State* get() const { return st_; }

 private:
  State* st_;
};

void write_raw(LOGCORE_LOG* log, State* st, const char* s, int32_t n) {
  for (int32_t i = 0; i < n; ++i) put_raw(log, st, static_cast<unsigned char>(s[i]));
}

void write_note(LOGCORE_LOG* log, State* st, Ring* r) {
  char note[40];
  const int n =
      std::snprintf(note, sizeof note, "--Descarte=%ld.\r\n", static_cast<long>(r->discarded));
  r->discarded = 0;
  if (n > 0) write_raw(log, st, note, n);
}

// Writes the note and the held lines, oldest first, then empties the ring.
void flush(LOGCORE_LOG* log, State* st) {
  Ring* r = st->ring;
  if (!r) return;
  if (r->discarded > 0 || r->count > 0) {
    r->writing = true;
    if (st->stream || open_file(log, st)) {
      if (r->discarded > 0) write_note(log, st, r);
      for (int32_t i = 0; i < r->count; ++i) {
        const Text& t = r->slots[(r->tail + i) % r->capacity];
        write_raw(log, st, t.data, t.length);
      }
      finish_entry(log, st);
    } else {
      // No file to take them: the held lines are lost, and the note of the
      // next flush that can write counts them.
      add_discarded(r, r->count);
    }
    r->writing = false;
  }
  r->head = r->tail = r->count = 0;
}

}  // namespace

bool ring_capturing(const State* st) noexcept { return st->ring && !st->ring->writing; }

bool ring_capture(LOGCORE_LOG*, State* st, unsigned char c) noexcept {
  Ring* r = st->ring;
  if (!r || r->writing) return false;
  Text& line = r->current;
  if (r->losing) {
    if (c == '\n') {
      r->losing = false;
      add_discarded(r, 1);
    }
    return true;
  }
  if (!grow(line)) {
    free_text(line);
    if (c == '\n') {
      add_discarded(r, 1);
    } else {
      r->losing = true;
    }
    return true;
  }
  line.data[line.length++] = static_cast<char>(c);
  line.data[line.length] = '\0';
  if (c != '\n') return true;
  if (r->count >= r->capacity) {
    r->tail = (r->tail + 1) % r->capacity;
    --r->count;
    add_discarded(r, 1);
  }
  // The slot's old text becomes the next current line: no copy, and no
  // allocation once every slot has grown to its lines.
  std::swap(r->slots[r->head], line);
  line.length = 0;
  if (line.data) line.data[0] = '\0';
  r->head = (r->head + 1) % r->capacity;
  ++r->count;
  return true;
}

void ring_uninstall(LOGCORE_LOG* log, State* st) noexcept {
  Ring* r = st->ring;
  if (!r) return;
  add_discarded(r, r->count);
  r->head = r->tail = r->count = 0;
  if (r->discarded > 0) {
    r->writing = true;
    write_note(log, st, r);
    finish_entry(log, st);
    r->writing = false;
  }
  free_ring(st);
}

}  // namespace logcore

using namespace logcore;

extern "C" {

LOGCORE_API void VR_STDCALL LOGCORE_bufcirc_desativa(LOGCORE_LOG* log) {
  LockedExisting locked(log);
  State* st = locked.get();
  if (!st || !st->ring) return;
  flush(log, st);
  free_ring(st);
}

LOGCORE_API void VR_STDCALL LOGCORE_bufcirc_ativa(LOGCORE_LOG* log, int n) {
  if (n <= 0) {
    LOGCORE_bufcirc_desativa(log);
    return;
  }
  LockedExisting locked(log);
  State* st = locked.get();
  if (!st || st->ring) return;  // an active buffer keeps its size
  st->ring = new_ring(n);
}

LOGCORE_API void VR_STDCALL LOGCORE_bufcirc_flush(LOGCORE_LOG* log) {
  LockedExisting locked(log);
  if (State* st = locked.get()) flush(log, st);
}

LOGCORE_API void VR_STDCALL LOGCORE_bufcirc_descarta(LOGCORE_LOG* log) {
  LockedExisting locked(log);
  State* st = locked.get();
  if (!st || !st->ring) return;
  Ring* r = st->ring;
  add_discarded(r, r->count);
  r->head = r->tail = r->count = 0;
}

LOGCORE_API int VR_STDCALL LOGCORE_embaralha_caracter(int caracter, int baixo, int alto) {
  if (caracter < baixo || caracter > alto) return caracter;
  // In 64 bits: low + high alone may overflow, the result never does.
  return static_cast<int>(int64_t{baixo} + int64_t{alto} - int64_t{caracter});
}

}  // extern "C"
