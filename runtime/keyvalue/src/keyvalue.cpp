// The string dictionary: a table of owned {key, value} copies kept in key
// order for iteration and files, plus a hash index of the (folded) keys so
// that stores and lookups never wait for a sort.
#include "vorn/keyvalue.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "vorn/plat/boundary.hpp"
#include "vorn/plat/fs.hpp"
#include "vorn/plat/mem.hpp"

namespace mem = vorn::plat::mem;
namespace fs = vorn::plat::fs;
using vorn::plat::guarded;

// Keeps a growing array of pairs whose texts the dictionary owns, with a hash index that holds
// positions in that array. Calls from outside check for null, turn the key into a view, and work
// through the dictionary struct, where a store appends or overwrites and a lookup probes the
// index. Key order is restored only when an iteration starts or the pairs are written. Whatever
// moves pairs, such as a sort or a removal, must rebuild the index before the next lookup. File
// reading feeds each line into the same store, so the last value read for a key wins.
struct KEYVALUE_PAR {
  char* key;
  char* value;
  uint32_t key_len;
  uint32_t hash;  // of the key under the dictionary's comparison
};

namespace {

constexpr uint32_t kOptFold = KEYVALUE_OPT_SEM_CAIXA;
constexpr uint32_t kOptWipe = KEYVALUE_OPT_APAGA;
constexpr uint32_t kOptExact = KEYVALUE_OPT_EXATA;
// Must not be zero: reserve_pair grows by doubling, and twice zero is still zero.
constexpr uint32_t kInitialPairs = 2;
// Must be a power of two, because probing wraps with slot_count - 1 as a bit mask; doubling keeps
// it one.
constexpr uint32_t kMinSlots = 16;
constexpr std::size_t kLineBuffer = 512;  // 511 characters and the NUL
constexpr std::size_t kNameBuffer = 256;

// Returned by a store with a null value that removed a pair.
const char kRemoved[] = "";

// Releases the block only. For the pair array this does not free the texts the pairs point to,
// which is why ~KEYVALUE frees them one by one first.
struct MemRelease {
  void operator()(void* p) const noexcept { mem::release(p); }
};
template <class T>
using MemPtr = std::unique_ptr<T, MemRelease>;

// ASCII only: the host's locale must never change the order of a file.
inline unsigned char fold(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

// Codes 9 to 13 run from tab to carriage return, so the line end that fgets keeps, LF or CR LF, is
// trimmed along with the blanks.
inline bool is_trimmed(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

// Returns a view into the caller's text, so it lives no longer than that text. A text of blanks
// only becomes an empty view.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_trimmed(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && is_trimmed(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Gives the order of iteration and of written files. Bytes compare as unsigned, so those from 128
// up sort after ASCII whatever the sign of char. Folding goes to upper case, which also moves
// letters against punctuation: "ab" comes before "a_" when folded ('B' 66, '_' 95) but after it
// when not ('b' 98).
int compare(std::string_view a, std::string_view b, bool folded) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (folded) {
      x = fold(x);
      y = fold(y);
    }
    if (x != y) return x < y ? -1 : 1;
  }
  // With an equal common part the shorter text comes first: "ab" before "abc".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Must fold just as compare does: two keys that compare equal need the same hash, or find would
// stop at another slot and miss the pair.
uint32_t hash_of(std::string_view s, bool folded) {
  uint32_t h = 2166136261u;  // FNV-1a, then a finaliser for the low bits
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    h = (h ^ (folded ? fold(c) : c)) * 16777619u;
  }
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  return h;
}

MemPtr<char> copy_text(std::string_view s) {
  MemPtr<char> p(static_cast<char*>(mem::alloc(s.size() + 1)));
  if (p) {
    // An empty view may carry a null pointer, which memcpy must not get even for zero bytes.
    if (!s.empty()) std::memcpy(p.get(), s.data(), s.size());
    p.get()[s.size()] = '\0';
  }
  return p;
}

}  // namespace

struct KEYVALUE {
  uint32_t capacity = 0;
  uint32_t count = 0;
  MemPtr<KEYVALUE_PAR> pairs;
  uint32_t options = 0;
  uint32_t sorted = 0;     // pairs [0, sorted) are in key order; the rest were appended since
  MemPtr<uint32_t> slots;  // open addressing: 0 empty, else pair position + 1
  uint32_t slot_count = 0;

  KEYVALUE() = default;
  KEYVALUE(const KEYVALUE&) = delete;
  KEYVALUE& operator=(const KEYVALUE&) = delete;
  // Runs before the members release their blocks, so the pair array is still there to walk. With
  // count 0 it touches nothing, even when pairs is null.
  ~KEYVALUE() {
    for (uint32_t i = 0; i < count; ++i) {
      free_text(pairs.get()[i].key);
      free_text(pairs.get()[i].value);
    }
  }

  bool folded() const { return options & kOptFold; }
  KEYVALUE_PAR* begin() const { return pairs.get(); }
  KEYVALUE_PAR* end() const { return pairs.get() + count; }

  // Wipes according to the options in force when the text is freed, not when it was stored.
  // explicit_bzero is used because a plain memset just before a release may be optimised away.
  void free_text(char* p) const noexcept {
    if (!p) return;
    if (options & kOptWipe) explicit_bzero(p, std::strlen(p));
    mem::release(p);
  }

  // Stores, lookups and removals through the API all pass their key through here, so " PORT " and
  // "PORT" name the same pair unless the exact option is set. The key must not be null.
  std::string_view lookup_key(const char* key) const {
    return (options & kOptExact) ? std::string_view(key) : trim(key);
  }

  bool less(const KEYVALUE_PAR& a, const KEYVALUE_PAR& b) const {
    return compare({a.key, a.key_len}, {b.key, b.key_len}, folded()) < 0;
  }

  // Position of the pair whose key equals k under the comparison, or -1.
  int64_t find(std::string_view k, uint32_t h) const {
    // No index exists until the first new key is stored.
    if (!slot_count) return -1;
    const uint32_t mask = slot_count - 1;
    // Linear probing from the hash's home slot. An empty slot proves the key absent, and the loop
    // ends because reserve_slot leaves at least half of the slots empty.
    for (uint32_t i = h & mask;; i = (i + 1) & mask) {
      const uint32_t s = slots.get()[i];
      if (!s) return -1;
      const KEYVALUE_PAR& p = pairs.get()[s - 1];
      if (p.hash == h && p.key_len == k.size() && compare({p.key, p.key_len}, k, folded()) == 0)
        return static_cast<int64_t>(s - 1);
    }
  }

  // Needs the pair's hash already set and a free slot. Probing wraps round: with 16 slots and home
  // slot 15 taken, the next one tried is (15 + 1) & 15 = 0.
  void index_insert(uint32_t pos) {
    const uint32_t mask = slot_count - 1;
    uint32_t i = pairs.get()[pos].hash & mask;
    while (slots.get()[i]) i = (i + 1) & mask;
    slots.get()[i] = pos + 1;
  }

  // Needed after any change of positions, hashes or slot count. Emptying single slots instead
  // would cut the probe chains that run across them.
  void rebuild_index() {
    if (!slot_count) return;
    std::memset(slots.get(), 0, sizeof(uint32_t) * slot_count);
    for (uint32_t i = 0; i < count; ++i) index_insert(i);
  }

  // Room for one more key in the index, at most half full.
  bool reserve_slot() {
    // 16 slots serve 8 keys; for the ninth, 9 * 2 = 18 exceeds 16 and the index doubles to 32.
    if (static_cast<uint64_t>(count + 1) * 2 <= slot_count) return true;
    const uint64_t want = slot_count ? static_cast<uint64_t>(slot_count) * 2 : kMinSlots;
    if (want > UINT32_MAX / 2) return false;
    auto* p = static_cast<uint32_t*>(mem::alloc(sizeof(uint32_t) * want));
    if (!p) return false;
    // The old slots go only once the new block exists, so a failed allocation leaves the index
    // usable. The new block has arbitrary contents until rebuild_index clears and fills it.
    slots.reset(p);
    slot_count = static_cast<uint32_t>(want);
    rebuild_index();
    return true;
  }

  bool reserve_pair() {
    if (count < capacity) return true;
    if (capacity > UINT32_MAX / 4) return false;
    const uint32_t want = capacity * 2;
    // The resize may move the block, so the old pointer is given up without being released before
    // the new one is adopted. On failure pairs still holds its old pointer.
    auto* p = static_cast<KEYVALUE_PAR*>(mem::resize(pairs.get(), sizeof(KEYVALUE_PAR) * want));
    if (!p) return false;
    (void)pairs.release();
    pairs.reset(p);
    capacity = want;
    return true;
  }

  // Only the pairs appended since the last sort are sorted, then merged in.
  void ensure_sorted() {
    // With 100 sorted pairs and 3 appended out of order, only the 3 are sorted and then merged
    // into the 100. The positions change, hence the rebuild at the end.
    if (sorted == count) return;
    auto cmp = [this](const KEYVALUE_PAR& a, const KEYVALUE_PAR& b) { return less(a, b); };
    std::sort(begin() + sorted, end(), cmp);
    std::inplace_merge(begin(), begin() + sorted, end(), cmp);
    sorted = count;
    rebuild_index();
  }

  // Stores key (already trimmed or exact, as the caller decided) and value.
  const char* store(std::string_view key, std::string_view value) {
    const uint32_t h = hash_of(key, folded());
    const int64_t pos = find(key, h);
    // An overwrite keeps the stored key's spelling and position: with case folding, storing "port"
    // over "PORT" changes the value only. Copying before freeing also lets the new value be a view
    // of the old one.
    if (pos >= 0) {
      // The new copy first: a failed store keeps the old value.
      MemPtr<char> v = copy_text(value);
      if (!v) return nullptr;
      KEYVALUE_PAR& p = pairs.get()[pos];
      char* old = p.value;
      p.value = v.release();
      free_text(old);
      return p.value;
    }
    if (key.size() >= UINT32_MAX) return nullptr;
    // Everything that can fail comes before the pair is filled in and counted, so a failure here
    // or in the copies leaves at most spare room behind, never a half-built pair.
    if (!reserve_pair() || !reserve_slot()) return nullptr;
    MemPtr<char> k = copy_text(key);
    if (!k) return nullptr;
    MemPtr<char> v = copy_text(value);
    if (!v) return nullptr;
    KEYVALUE_PAR& p = pairs.get()[count];
    p.key = k.release();
    p.value = v.release();
    p.key_len = static_cast<uint32_t>(key.size());
    p.hash = h;
    // Appending in order (a file we wrote) keeps the table sorted.
    if (sorted == count && (count == 0 || less(pairs.get()[count - 1], p))) ++sorted;
    // The slot is entered while count still excludes the new pair; a rebuild inside reserve_slot
    // therefore has not entered it already.
    index_insert(count);
    ++count;
    return p.value;
  }

  bool remove(std::string_view key) {
    const int64_t pos = find(key, hash_of(key, folded()));
    if (pos < 0) return false;
    const auto at = static_cast<uint32_t>(pos);
    free_text(pairs.get()[at].key);
    free_text(pairs.get()[at].value);
    // Later pairs each move down one place, so their index entries are stale until the rebuild.
    std::memmove(begin() + at, begin() + at + 1, sizeof(KEYVALUE_PAR) * (count - at - 1));
    --count;
    // The sorted part shrinks only when the pair came from it: with 3 of 5 sorted, removing
    // position 1 leaves 2 sorted, removing position 4 leaves 3.
    if (at < sorted) --sorted;
    rebuild_index();
    return true;
  }

  void set_options(uint32_t opts) {
    const bool refold = ((opts ^ options) & kOptFold) && count > 0;
    // Must precede the rehash, since folded() reads the option word.
    options = opts;
    if (refold) {
      // Keys stored under the other comparison: rehash so lookups stay
      // consistent, and let the next iteration sort again.
      for (uint32_t i = 0; i < count; ++i)
        pairs.get()[i].hash = hash_of({pairs.get()[i].key, pairs.get()[i].key_len}, folded());
      sorted = 0;
      rebuild_index();
    }
  }

  // Splits at the first separator, so "a=b=c" gives key "a" and value "b=c". Both sides are
  // trimmed even under the exact option. A '#' marks a comment only as the very first character.
  // The result counts lines with a separator, so a repeated key counts each time.
  int parse_line(const char* line, char separator) {
    if (line[0] == '#' || separator == '\0') return 0;
    const char* sep = std::strchr(line, separator);
    if (!sep) return 0;
    store(trim({line, static_cast<std::size_t>(sep - line)}), trim(sep + 1));
    return 1;
  }

  int read_file(const char* name) {
    fs::File f(fs::open(name, "rt"));
    if (!f) return 0;
    int lines = 0;
    char buf[kLineBuffer];
    for (;;) {
      // Clears what a longer earlier line left beyond the end of the next one.
      std::memset(buf, 0, sizeof buf);
      if (!std::fgets(buf, static_cast<int>(sizeof buf), f.get())) break;
      lines += parse_line(buf, '=');
    }
    if (options & kOptWipe) explicit_bzero(buf, sizeof buf);
    return lines;
  }

  // Writes every pair as key=value and a line end; false on any failure.
  // Lines are gathered in blocks: a text-mode stream writes through at once.
  bool write_pairs(std::FILE* f) {
    ensure_sorted();
    char block[8192];
    std::size_t used = 0;
    auto put = [&](const char* p, std::size_t n) {
      // With 8000 bytes gathered, a piece of 300 would make 8300, over 8192, so the 8000 go out
      // first. A piece larger than the whole block is written directly, after that flush, which
      // keeps the output in order.
      if (used + n > sizeof block) {
        if (used && std::fwrite(block, 1, used, f) != used) return false;
        used = 0;
        if (n > sizeof block) return std::fwrite(p, 1, n, f) == n;
      }
      std::memcpy(block + used, p, n);
      used += n;
      return true;
    };
    bool ok = true;
    for (const KEYVALUE_PAR* p = begin(); ok && p != end(); ++p)
      ok = put(p->key, p->key_len) && put("=", 1) && put(p->value, std::strlen(p->value)) &&
           put("\n", 1);
    // The last, partly filled block is still waiting here.
    if (ok && used) ok = std::fwrite(block, 1, used, f) == used;
    if (options & kOptWipe) explicit_bzero(block, sizeof block);
    // fwrite on an unbuffered stream may report the whole count after a
    // failed write; the error flag is what tells.
    return ok && !std::ferror(f);
  }

  int read_one_of_family(const char* fmt_prefix, int x, int y, const char* infix,
                         const char* suffix) {
    char name[kNameBuffer];
    // For prefix "P", 1, 2, infix "X" and suffix ".CFG" the name is "P0102X.CFG". With an infix,
    // both infix and suffix are cut to 20 characters; without one the suffix is used whole.
    // snprintf returns the full length wanted, which is how a name too long for the buffer is
    // noticed.
    const int n = infix
                      ? std::snprintf(name, sizeof name, "%s%02d%02d%.20s%.20s", fmt_prefix, x, y,
                                      infix, suffix)
                      : std::snprintf(name, sizeof name, "%s%02d%02d%s", fmt_prefix, x, y, suffix);
    // A name that does not fit names no file we could mean.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof name) return 0;
    return read_file(name);
  }

  int read_family(const char* prefix, const char* suffix, int a, int b, int c, const char* infix,
                  uint32_t flags) {
    if (!prefix) prefix = "";
    if (!suffix) suffix = "";
    // Order decides which value wins, as later files overwrite earlier ones. With a 1, b 2 and c 3
    // the numbers read are 0000, 0100, 0103, 0102, so b overrides c. A negative b or c skips its
    // file, and a file that cannot be opened adds 0.
    auto four = [&](const char* inf) {
      int n = 0;
      if (!(flags & KEYVALUE_FAMILIA_SEM_GERAL)) n += read_one_of_family(prefix, 0, 0, inf, suffix);
      n += read_one_of_family(prefix, a, 0, inf, suffix);
      if (c >= 0) n += read_one_of_family(prefix, a, c, inf, suffix);
      if (b >= 0) n += read_one_of_family(prefix, a, b, inf, suffix);
      return n;
    };
    int total = four(nullptr);
    // The infix files come after all the plain ones and so override them, even the plain file for
    // a and b.
    if (infix && *infix) total += four(infix);
    return total;
  }
};

extern "C" {

KEYVALUE_API KEYVALUE* VR_STDCALL KEYVALUE_constroi(void) {
  return guarded<KEYVALUE*>(nullptr, []() -> KEYVALUE* {
    void* raw = mem::alloc(sizeof(KEYVALUE));
    if (!raw) return nullptr;
    // Built in place in memory from mem::alloc, so it must end in KEYVALUE_destroi, which runs the
    // destructor and releases the block, and not in delete.
    auto* d = new (raw) KEYVALUE;
    d->pairs.reset(static_cast<KEYVALUE_PAR*>(mem::alloc(sizeof(KEYVALUE_PAR) * kInitialPairs)));
    if (!d->pairs) {
      d->~KEYVALUE();
      mem::release(raw);
      return nullptr;
    }
    d->capacity = kInitialPairs;
    return d;
  });
}

KEYVALUE_API void VR_STDCALL KEYVALUE_destroi(KEYVALUE* d) {
  if (!d) return;
  d->~KEYVALUE();
  mem::release(d);
}

KEYVALUE_API uint32_t VR_STDCALL KEYVALUE_muda_opcoes(KEYVALUE* d, uint32_t options) {
  if (!d) return 0;
  d->set_options(options);
  return options;
}

KEYVALUE_API const char* VR_STDCALL KEYVALUE_guarda(KEYVALUE* d, const char* key,
                                                    const char* value) {
  if (!d || !key) return nullptr;
  return guarded<const char*>(nullptr, [&]() -> const char* {
    if (!value) return d->remove(d->lookup_key(key)) ? kRemoved : nullptr;
    return d->store(d->lookup_key(key), value);
  });
}

KEYVALUE_API const char* VR_STDCALL KEYVALUE_recupera(KEYVALUE* d, const char* key) {
  if (!d || !key) return nullptr;
  const std::string_view k = d->lookup_key(key);
  const int64_t pos = d->find(k, hash_of(k, d->folded()));
  // The text stays in place while other keys are stored or the table is sorted, as only the pair
  // records move. It ends when this key is overwritten or removed, or the dictionary is destroyed.
  return pos < 0 ? nullptr : d->pairs.get()[pos].value;
}

KEYVALUE_API KEYVALUE* VR_STDCALL KEYVALUE_remove(KEYVALUE* d, const char* key) {
  if (!d || !key) return nullptr;
  return d->remove(d->lookup_key(key)) ? d : nullptr;
}

KEYVALUE_API int VR_STDCALL KEYVALUE_tam(const KEYVALUE* d) {
  return d ? static_cast<int>(d->count) : 0;
}

KEYVALUE_API int VR_STDCALL KEYVALUE_estaVazio(const KEYVALUE* d) {
  return (!d || d->count == 0) ? 1 : 0;
}

KEYVALUE_API KEYVALUE_IT VR_STDCALL KEYVALUE_inicio(KEYVALUE* d) {
  if (!d) return nullptr;
  return guarded<KEYVALUE_IT>(nullptr, [&] {
    // Sorting moves pairs, so an iterator taken before this call may then point at a different
    // pair.
    d->ensure_sorted();
    return d->begin();
  });
}

// Needs no sort: sorting changes neither the block nor the count, so the end is the same whether
// it is taken before or after KEYVALUE_inicio.
KEYVALUE_API KEYVALUE_IT VR_STDCALL KEYVALUE_fim(KEYVALUE* d) { return d ? d->end() : nullptr; }

// Steps the caller's iterator in place without a check for the end; the caller compares with
// KEYVALUE_fim before reading a key or value.
KEYVALUE_API KEYVALUE_IT* VR_STDCALL KEYVALUE_IT_anda(KEYVALUE_IT* it) {
  if (it && *it) ++*it;
  return it;
}

KEYVALUE_API const char* VR_STDCALL KEYVALUE_IT_getChave(KEYVALUE_IT it) {
  return it ? it->key : nullptr;
}

KEYVALUE_API const char* VR_STDCALL KEYVALUE_IT_getValor(KEYVALUE_IT it) {
  return it ? it->value : nullptr;
}

KEYVALUE_API int VR_STDCALL KEYVALUE_trata_linha(KEYVALUE* d, const char* line, char separator) {
  if (!d || !line) return 0;
  return guarded(0, [&] { return d->parse_line(line, separator); });
}

KEYVALUE_API int VR_STDCALL KEYVALUE_le_de_arquivo(KEYVALUE* d, const char* file_name) {
  if (!d || !file_name) return 0;
  return guarded(0, [&] { return d->read_file(file_name); });
}

KEYVALUE_API int VR_STDCALL KEYVALUE_salva_em_arquivo(KEYVALUE* d, const char* file_name) {
  if (!d || !file_name) return 0;
  return guarded(0, [&] {
    // Opening for writing empties an existing file before the first pair is written.
    std::FILE* f = fs::open(file_name, "wt");
    if (!f) return 0;
    const bool written = d->write_pairs(f);
    // Buffered lines reach the file only at close: a full disk shows there.
    const bool closed = std::fclose(f) == 0;
    // Tested after the close, so the stream is closed even when writing failed. An empty
    // dictionary also gives 0.
    return written && closed ? static_cast<int>(d->count) : 0;
  });
}

KEYVALUE_API int VR_STDCALL KEYVALUE_dump(KEYVALUE* d) {
  if (!d) return 0;
  return guarded(0, [&] {
    d->write_pairs(stdout);
    return static_cast<int>(d->count);
  });
}

KEYVALUE_API int VR_STDCALL KEYVALUE_le_arquivos_3cfg(KEYVALUE* d, const char* prefix,
                                                      const char* suffix, int a, int b, int c,
                                                      const char* infix, uint32_t flags) {
  if (!d) return 0;
  return guarded(0, [&] { return d->read_family(prefix, suffix, a, b, c, infix, flags); });
}

KEYVALUE_API int VR_STDCALL KEYVALUE_le_arquivos_2cfg(KEYVALUE* d, const char* prefix,
                                                      const char* suffix, int a, int b, int c,
                                                      const char* infix) {
  return KEYVALUE_le_arquivos_3cfg(d, prefix, suffix, a, b, c, infix, 0);
}

KEYVALUE_API int VR_STDCALL KEYVALUE_le_arquivos_cfg(KEYVALUE* d, const char* prefix,
                                                     const char* suffix, int a, int b, int c) {
  return KEYVALUE_le_arquivos_3cfg(d, prefix, suffix, a, b, c, nullptr, 0);
}

// The options are set before any file is read, so the first key is already stored under the right
// comparison. The dictionary is returned even if no file was found; null means it could not be
// built. The caller frees it with KEYVALUE_destroi.
KEYVALUE_API KEYVALUE* VR_STDCALL KEYVALUE_cria_lendo_3cfg(uint32_t options, const char* prefix,
                                                           const char* suffix, int a, int b, int c,
                                                           const char* infix, uint32_t flags) {
  KEYVALUE* d = KEYVALUE_constroi();
  if (!d) return nullptr;
  KEYVALUE_muda_opcoes(d, options);
  KEYVALUE_le_arquivos_3cfg(d, prefix, suffix, a, b, c, infix, flags);
  return d;
}

KEYVALUE_API KEYVALUE* VR_STDCALL KEYVALUE_cria_lendo_2cfg(uint32_t options, const char* prefix,
                                                           const char* suffix, int a, int b, int c,
                                                           const char* infix) {
  return KEYVALUE_cria_lendo_3cfg(options, prefix, suffix, a, b, c, infix, 0);
}

KEYVALUE_API KEYVALUE* VR_STDCALL KEYVALUE_cria_lendo_cfg(uint32_t options, const char* prefix,
                                                          const char* suffix, int a, int b, int c) {
  return KEYVALUE_cria_lendo_3cfg(options, prefix, suffix, a, b, c, nullptr, 0);
}

}  // extern "C"
