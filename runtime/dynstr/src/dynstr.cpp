// dynstr: the growable text buffer behind every message, XML/JSON body and
// log line of unknown length.
#include "vorn/dynstr.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "vorn/plat/boundary.hpp"
#include "vorn/plat/fs.hpp"
#include "vorn/plat/locale.hpp"
#include "vorn/plat/mem.hpp"

using vorn::plat::guarded;

namespace mem = vorn::plat::mem;
namespace fs = vorn::plat::fs;

struct DYNSTR {
  char* text;         // null until something is stored, or after destaca
  uint32_t capacity;  // characters besides the final NUL
  uint32_t readpos;
  uint32_t length;
  uint32_t options;
};

namespace {

constexpr uint32_t kMinGrowth = 128;
// Longest text a handle may hold: capacity + 1 bytes must stay addressable
// with a 32-bit capacity, and growth keeps one spare byte.
constexpr uint64_t kMaxLength = 0xFFFFFFFEull;

const char kEmpty[1] = {0};

void wipe(void* p, std::size_t n) noexcept {
  // volatile stores so the wipe of a buffer about to be freed is not elided
  volatile unsigned char* b = static_cast<volatile unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i) b[i] = 0;
}

// Moves the buffer to new_capacity + 1 bytes. With the wipe option the old
// block is zeroed before it goes back to the allocator, so realloc is not
// used there. False (handle untouched) when memory runs out.
bool reallocate(DYNSTR* h, uint32_t new_capacity) noexcept {
  const std::size_t bytes = std::size_t{new_capacity} + 1;
  char* p;
  if (h->text && (h->options & DYNSTR_OPT_WIPE)) {
    p = static_cast<char*>(mem::alloc(bytes));
    if (!p) return false;
    const std::size_t keep = std::size_t{h->length} + 1;
    std::memcpy(p, h->text, keep < bytes ? keep : bytes);
    wipe(h->text, std::size_t{h->capacity} + 1);
    mem::release(h->text);
  } else {
    p = static_cast<char*>(mem::resize(h->text, bytes));
    if (!p) return false;
    if (!h->text) p[0] = '\0';
  }
  h->text = p;
  h->capacity = new_capacity;
  return true;
}

// Makes room for a text of new_length characters (plus one spare and the NUL).
int reserve(DYNSTR* h, uint64_t new_length) noexcept {
  if (new_length > kMaxLength) return DYNSTR_ERR_NO_MEMORY;
  const uint64_t needed = new_length + 1;
  if (h->capacity >= needed) return DYNSTR_OK;
  const uint64_t cap = h->capacity;
#ifdef DYNSTR_GROWTH_STRICT
  // The original rule: at least 128 more characters, never more than needed.
  uint64_t grown = needed - cap >= kMinGrowth ? needed : cap + kMinGrowth;
#else
  // Geometric: amortised constant cost per appended byte on large texts.
  const uint64_t step = cap / 2 > kMinGrowth ? cap / 2 : kMinGrowth;
  uint64_t grown = cap + step > needed ? cap + step : needed;
#endif
  if (grown > 0xFFFFFFFFull) grown = 0xFFFFFFFFull;
  return reallocate(h, static_cast<uint32_t>(grown)) ? DYNSTR_OK : DYNSTR_ERR_NO_MEMORY;
}

int append_bytes(DYNSTR* h, const void* bytes, std::size_t n) noexcept {
  const int rc = reserve(h, uint64_t{h->length} + n);
  if (rc != DYNSTR_OK) return rc;
  if (n) std::memcpy(h->text + h->length, bytes, n);
  h->length += static_cast<uint32_t>(n);
  h->text[h->length] = '\0';
  return DYNSTR_OK;
}

[[gnu::noinline]] int append_byte_slow(DYNSTR* h, char c) noexcept {
  return append_bytes(h, &c, 1);
}

bool has_text(const DYNSTR* h) noexcept { return h && h->text; }

// The C library's white-space class, fixed so no locale can change it.
bool is_space(unsigned char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Index of the first NUL at or after the read position (at most length).
uint32_t text_end(const DYNSTR* h) noexcept {
  const char* p = h->text + h->readpos;
  const void* nul = std::memchr(p, '\0', std::size_t{h->length - h->readpos});
  return nul ? static_cast<uint32_t>(static_cast<const char*>(nul) - h->text) : h->length;
}

template <typename Pred>
uint32_t trim_end(DYNSTR* h, Pred drop) noexcept {
  if (!has_text(h)) return 0;
  uint32_t removed = 0;
  while (h->length > h->readpos && drop(static_cast<unsigned char>(h->text[h->length - 1]))) {
    --h->length;
    ++removed;
  }
  h->text[h->length] = '\0';
  return removed;
}

// Shared by the creation calls: the variable never holds a half-made handle.
template <typename Fill>
int create_with(DYNSTR** pp, Fill fill) noexcept {
  if (!pp) return DYNSTR_ERR_NULL_HANDLE;
  int rc = DYNSTR_cria(pp);
  if (rc != DYNSTR_OK) return rc;
  rc = fill(*pp);
  if (rc != DYNSTR_OK) {
    DYNSTR_destroi(*pp);
    *pp = nullptr;
  }
  return rc;
}

}  // namespace

extern "C" {

int VR_STDCALL DYNSTR_cria(DYNSTR** pp) {
  if (!pp) return DYNSTR_ERR_NULL_HANDLE;
  auto* h = static_cast<DYNSTR*>(mem::alloc(sizeof(DYNSTR)));
  if (!h) {
    *pp = nullptr;
    return DYNSTR_ERR_HANDLE_ALLOC;
  }
  *h = DYNSTR{nullptr, 0, 0, 0, 0};
  *pp = h;
  return DYNSTR_OK;
}

int VR_STDCALL DYNSTR_cria_inic(DYNSTR** pp, const char* text) {
  return create_with(pp, [text](DYNSTR* h) { return DYNSTR_puts(h, text); });
}

int VR_STDCALL DYNSTR_cria_vprintf(DYNSTR** pp, const char* fmt, va_list ap) {
  if (!pp) return DYNSTR_ERR_NULL_HANDLE;
  int rc = DYNSTR_cria(pp);
  if (rc != DYNSTR_OK) return rc;
  rc = DYNSTR_vprintf(*pp, fmt, ap);
  if (rc != DYNSTR_OK) DYNSTR_ptr_destroi(pp);
  return rc;
}

int VR_CDECL _DYNSTR_cria_printf(DYNSTR** pp, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const int rc = DYNSTR_cria_vprintf(pp, fmt, ap);
  va_end(ap);
  return rc;
}

int VR_STDCALL DYNSTR_cria_lendo_arquivo(DYNSTR** pp, const char* file_name) {
  return create_with(pp, [file_name](DYNSTR* h) { return DYNSTR_le_arquivo(h, file_name); });
}

int VR_STDCALL DYNSTR_destroi(DYNSTR* h) {
  if (!h) return DYNSTR_OK;
  if (h->text) {
    if (h->options & DYNSTR_OPT_WIPE) wipe(h->text, std::size_t{h->capacity} + 1);
    mem::release(h->text);
  }
  mem::release(h);
  return DYNSTR_OK;
}

DYNSTR** VR_STDCALL DYNSTR_ptr_destroi(DYNSTR** pp) {
  if (pp && *pp) {
    DYNSTR_destroi(*pp);
    *pp = nullptr;
  }
  return pp;
}

int VR_CDECL DYNSTR_vs_destroi(DYNSTR* h) { return DYNSTR_destroi(h); }
// The twins take the target's attributes too (copy), or g++ warns when it
// finds the target cannot throw.
int VR_CDECL _DYNSTR_vs_destroi(DYNSTR* h) VR_ALIAS(DYNSTR_vs_destroi)
    __attribute__((copy(DYNSTR_vs_destroi)));

const char* VR_CDECL DYNSTR_vs_str(const DYNSTR* h) { return DYNSTR_str(h); }
const char* VR_CDECL _DYNSTR_vs_str(const DYNSTR* h) VR_ALIAS(DYNSTR_vs_str)
    __attribute__((copy(DYNSTR_vs_str)));

int VR_STDCALL DYNSTR_puts(DYNSTR* h, const char* text) {
  if (!h) return DYNSTR_ERR_NULL_HANDLE;
  if (!text) return DYNSTR_ERR_NULL_TEXT;
  return append_bytes(h, text, std::strlen(text));
}

int VR_STDCALL DYNSTR_putc(DYNSTR* h, int c) {
  if (!h) return DYNSTR_ERR_NULL_HANDLE;
  // Fast path without a call: room for the byte and the spare one is there.
  char* const text = h->text;
  const uint32_t length = h->length;
  if (text && h->capacity - length >= 2) [[likely]] {
    text[length] = static_cast<char>(c);
    text[length + 1] = '\0';
    h->length = length + 1;
    return DYNSTR_OK;
  }
  return append_byte_slow(h, static_cast<char>(c));
}

int VR_STDCALL DYNSTR_put_bloco(DYNSTR* h, const void* bytes, uint32_t count) {
  if (!h) return DYNSTR_ERR_NULL_HANDLE;
  if (!bytes && count > 0) return DYNSTR_ERR_NULL_TEXT;
  return append_bytes(h, bytes, count);
}

int VR_STDCALL DYNSTR_append(DYNSTR* h, const DYNSTR* source) {
  if (!h) return DYNSTR_ERR_NULL_HANDLE;
  if (!source) return DYNSTR_ERR_NULL_SOURCE;
  const uint32_t n = source->text ? source->length : 0;
  const int rc = reserve(h, uint64_t{h->length} + n);
  if (rc != DYNSTR_OK) return rc;
  // Read the source only now: appending a handle to itself may have moved it.
  if (n) std::memmove(h->text + h->length, source->text, n);
  h->length += n;
  h->text[h->length] = '\0';
  return DYNSTR_OK;
}

int VR_STDCALL DYNSTR_vprintf(DYNSTR* h, const char* fmt, va_list ap) {
  if (!h) return DYNSTR_ERR_NULL_HANDLE;
  if (!fmt) return DYNSTR_ERR_NULL_TEXT;
  vorn::plat::CLocaleScope c_locale;
  va_list measure;
  va_copy(measure, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, measure);
  va_end(measure);
  if (n < 0) return DYNSTR_ERR_FORMAT;
  const int rc = reserve(h, uint64_t{h->length} + static_cast<unsigned>(n));
  if (rc != DYNSTR_OK) return rc;
  va_list write;
  va_copy(write, ap);
  const int w =
      std::vsnprintf(h->text + h->length, std::size_t{h->capacity - h->length} + 1, fmt, write);
  va_end(write);
  if (w < 0) {
    h->text[h->length] = '\0';
    return DYNSTR_ERR_FORMAT;
  }
  h->length += static_cast<uint32_t>(n);
  h->text[h->length] = '\0';
  return DYNSTR_OK;
}

int VR_CDECL _DYNSTR_printf(DYNSTR* h, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const int rc = DYNSTR_vprintf(h, fmt, ap);
  va_end(ap);
  return rc;
}

int VR_STDCALL DYNSTR_aloca(DYNSTR* h, uint32_t n) {
  if (!h) return DYNSTR_ERR_NULL_HANDLE;
  // Never below the stored text: nothing is cut and the final NUL stays.
  if (n < h->length) n = h->length;
  if (h->text && n == h->capacity) return DYNSTR_OK;
  return reallocate(h, n) ? DYNSTR_OK : DYNSTR_ERR_NO_MEMORY;
}

int VR_STDCALL DYNSTR_getc(DYNSTR* h) {
  if (!has_text(h) || h->readpos >= h->length) return -1;
  return static_cast<unsigned char>(h->text[h->readpos++]);
}

int VR_STDCALL DYNSTR_peek(const DYNSTR* h) {
  if (!has_text(h) || h->readpos >= h->length) return -1;
  return static_cast<unsigned char>(h->text[h->readpos]);
}

uint32_t VR_STDCALL DYNSTR_disponiveis(const DYNSTR* h) { return h ? h->length - h->readpos : 0; }

uint32_t VR_STDCALL DYNSTR_tam(const DYNSTR* h) { return DYNSTR_disponiveis(h); }

uint32_t VR_STDCALL DYNSTR_get_bloco(DYNSTR* h, void* dest, uint32_t n) {
  if (!has_text(h) || !dest) return 0;
  const uint32_t unread = h->length - h->readpos;
  const uint32_t k = n < unread ? n : unread;
  if (k) std::memcpy(dest, h->text + h->readpos, k);
  h->readpos += k;
  return k;
}

const char* VR_STDCALL DYNSTR_str(const DYNSTR* h) {
  return has_text(h) ? h->text + h->readpos : kEmpty;
}

const char* VR_STDCALL DYNSTR_pulando_brancos(const DYNSTR* h) {
  const char* p = DYNSTR_str(h);
  while (is_space(static_cast<unsigned char>(*p))) ++p;
  return p;
}

const char* VR_STDCALL DYNSTR_texto_e_tamanho(const DYNSTR* h, uint32_t* length) {
  const bool any = has_text(h);
  if (length) *length = any ? h->length : 0;
  return any ? h->text : kEmpty;
}

void VR_STDCALL DYNSTR_rewind(DYNSTR* h) {
  if (h) h->readpos = 0;
}

void VR_STDCALL DYNSTR_limpa(DYNSTR* h) {
  if (!h) return;
  h->length = 0;
  h->readpos = 0;
  if (h->text) h->text[0] = '\0';
}

void VR_STDCALL DYNSTR_salva_opcoes(DYNSTR* h, uint32_t options) {
  if (h) h->options = options;
}

char* VR_STDCALL DYNSTR_destaca(DYNSTR* h) {
  if (!h) return nullptr;
  if (!h->text) {
    // Nothing stored yet: the caller still gets a text it can free.
    auto* p = static_cast<char*>(mem::alloc(1));
    if (p) p[0] = '\0';
    return p;
  }
  const uint32_t n = h->length - h->readpos;
  if (h->readpos) {
    std::memmove(h->text, h->text + h->readpos, std::size_t{n} + 1);
    // Keep the handle consistent should the shrink below fail.
    h->length = n;
    h->readpos = 0;
  }
  if (!reallocate(h, n)) return nullptr;
  char* out = h->text;
  h->text = nullptr;
  h->capacity = 0;
  DYNSTR_limpa(h);
  return out;
}

void VR_STDCALL DYNSTR_libera_memoria(void* text) { mem::release(text); }

uint32_t VR_STDCALL DYNSTR_tirou_brancos_do_final(DYNSTR* h) {
  return trim_end(h, [](unsigned char c) { return c == ' '; });
}

uint32_t VR_STDCALL DYNSTR_tirou_brancos_e_lf_do_final(DYNSTR* h) {
  return trim_end(h, [](unsigned char c) { return c == ' ' || c == '\r' || c == '\n'; });
}

uint32_t VR_STDCALL DYNSTR_tirou_caracteres_do_inicio(DYNSTR* h, int c) {
  if (!has_text(h)) return 0;
  const char ch = static_cast<char>(c);
  char* start = h->text + h->readpos;
  const uint32_t unread = h->length - h->readpos;
  uint32_t run = 0;
  while (run < unread && start[run] == ch) ++run;
  if (run == 0) return 0;
  if (run == unread) --run;  // text made only of ch: one of it stays
  if (run == 0) return 0;
  std::memmove(start, start + run, std::size_t{unread - run} + 1);
  h->length -= run;
  return run;
}

uint32_t VR_STDCALL DYNSTR_tirou_caracteres_consecutivos(DYNSTR* h, int c) {
  if (!has_text(h)) return 0;
  const char ch = static_cast<char>(c);
  if (ch == '\0') return 0;
  const uint32_t end = text_end(h);
  uint32_t out = h->readpos;
  for (uint32_t in = h->readpos; in < end; ++in) {
    if (h->text[in] == ch && out > h->readpos && h->text[out - 1] == ch) continue;
    h->text[out++] = h->text[in];
  }
  h->length = out;
  h->text[out] = '\0';
  return end - out;
}

int VR_STDCALL DYNSTR_trocou_primeira_ocorrencia(DYNSTR* h, int c, int replacement) {
  if (!has_text(h)) return 0;
  const char ch = static_cast<char>(c);
  if (ch == '\0') return 0;  // the terminating NUL is never replaced
  const uint32_t end = text_end(h);
  void* hit = std::memchr(h->text + h->readpos, ch, end - h->readpos);
  if (!hit) return 0;
  char* p = static_cast<char*>(hit);
  *p = static_cast<char>(replacement);
  if (*p == '\0') h->length = static_cast<uint32_t>(p - h->text);
  return 1;
}

uint32_t VR_STDCALL DYNSTR_ajusta_quebras_de_linha(DYNSTR* h, int width) {
  if (!has_text(h)) return 0;
  char* p = h->text + h->readpos;
  const int64_t unread = h->length - h->readpos;
  int64_t s = 0;  // start of the current line
  for (int64_t i = 0; i < unread && p[i] != '\0'; ++i) {
    if (p[i] == '\n') {
      s = i + 1;
      continue;
    }
    if (i - s < width) continue;
    int64_t j = i - 1;
    while (j >= s + 1 && p[j] != ' ') --j;
    if (j >= s + 1) {
      p[j] = '\n';
      s = j + 1;
      i = j;  // the scan goes on from j + 1
    }
  }
  return static_cast<uint32_t>(unread);
}

int VR_STDCALL DYNSTR_le_arquivo(DYNSTR* h, const char* file_name) {
  if (!h) return DYNSTR_ERR_NULL_HANDLE;
  if (!file_name) return DYNSTR_ERR_NULL_TEXT;
  // Only mapping the name can throw, when memory runs out.
  return guarded(DYNSTR_ERR_NO_MEMORY, [&] {
    fs::File f(fs::open(file_name, "rb"));
    if (!f) return DYNSTR_ERR_OPEN;
    char chunk[260];
    for (;;) {
      const std::size_t got = std::fread(chunk, 1, 256, f.get());
      if (got == 0) return std::ferror(f.get()) ? DYNSTR_ERR_READ : DYNSTR_OK;
      chunk[got] = '\0';
      const int rc = DYNSTR_puts(h, chunk);
      if (rc != DYNSTR_OK) return rc;
      // A chunk holding a NUL ends the text: the rest is not appended.
      if (std::strlen(chunk) != got) return DYNSTR_OK;
    }
  });
}

int VR_STDCALL DYNSTR_escreve_arquivo(const DYNSTR* h, const char* file_name) {
  if (!h) return DYNSTR_ERR_NULL_HANDLE;
  if (!file_name) return DYNSTR_ERR_NULL_TEXT;
  // Only mapping the name can throw, when memory runs out.
  return guarded(DYNSTR_ERR_NO_MEMORY, [&] {
    fs::File f(fs::open(file_name, "wb"));
    if (!f) return DYNSTR_ERR_OPEN;
    int rc = DYNSTR_OK;
    const uint32_t n = has_text(h) ? h->length - h->readpos : 0;
    if (n && std::fwrite(h->text + h->readpos, 1, n, f.get()) != n) rc = DYNSTR_ERR_WRITE;
    // Buffered bytes may fail only now (a full disk).
    if (std::fclose(f.release()) != 0) rc = DYNSTR_ERR_WRITE;
    return rc;
  });
}

}  // extern "C"
