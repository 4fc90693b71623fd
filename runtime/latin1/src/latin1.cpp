// latin1: ASCII folding of 8-bit texts and HTML character references.
#include "vorn/latin1.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "vorn/plat/boundary.hpp"

namespace {

// Output for the bytes 0x80-0xFF.
constexpr unsigned char kFold[128] = {
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x20, 0x20, 0x53, 0x20, 0x20, 0x20, 0x5A, 0x20,  // 0x80
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x7E, 0x20, 0x73, 0x20, 0x20, 0x20, 0x7A, 0x59,  // 0x90
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x7C, 0x20,
    0x22, 0x20, 0x20, 0x20, 0x20, 0x2D, 0x20, 0x20,  // 0xA0
    0x20, 0x20, 0x20, 0x20, 0x27, 0x20, 0x20, 0x20,
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,  // 0xB0
    0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x20, 0x43,
    0x45, 0x45, 0x45, 0x45, 0x49, 0x49, 0x49, 0x49,  // 0xC0
    0x20, 0x4E, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x78,
    0x20, 0x55, 0x55, 0x55, 0x55, 0x59, 0x20, 0x20,  // 0xD0
    0x61, 0x61, 0x61, 0x61, 0x61, 0x61, 0x20, 0x63,
    0x65, 0x65, 0x65, 0x65, 0x69, 0x69, 0x69, 0x69,  // 0xE0
    0x20, 0x6E, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x20,
    0x20, 0x75, 0x75, 0x75, 0x75, 0x79, 0x20, 0x79,  // 0xF0
};

// All 256 bytes, so folding a string takes no branch per byte.
struct FullFold {
  char out[256];
  constexpr FullFold() : out{} {
    // kFold starts at byte 0x80, hence the subtraction: 0xE1 reads kFold[0x61], which is 'a'.
    for (int i = 0; i < 256; ++i) out[i] = static_cast<char>(i < 0x80 ? i : kFold[i - 0x80]);
  }
};
constexpr FullFold kFullFold;

// Taking unsigned char keeps the index in 0-255 where plain char is signed. Only byte 0 folds to
// NUL, so folding never shortens a string.
inline char fold(unsigned char c) { return kFullFold.out[c]; }

struct Entity {
  // Written when decoding with mode 1; any other mode writes the fallback instead.
  unsigned char code;
  char fallback;
  const char* name;
};

// Searched in this order.
constexpr Entity kEntities[] = {
    {0x3C, '<', "lt"},     {0x3E, '>', "gt"},     {0x26, '&', "amp"},    {0x22, '"', "quot"},
    {0x27, '\'', "apos"},  {0xE1, 'a', "aacute"}, {0xE9, 'e', "eacute"}, {0xED, 'i', "iacute"},
    {0xF3, 'o', "oacute"}, {0xFA, 'u', "uacute"}, {0xC1, 'A', "Aacute"}, {0xC9, 'E', "Eacute"},
    {0xCD, 'I', "Iacute"}, {0xD3, 'O', "Oacute"}, {0xDA, 'U', "Uacute"}, {0xE0, 'a', "agrave"},
    {0xE8, 'e', "egrave"}, {0xEC, 'i', "igrave"}, {0xF2, 'o', "ograve"}, {0xF9, 'u', "ugrave"},
    {0xC0, 'A', "Agrave"}, {0xC8, 'E', "Egrave"}, {0xCC, 'I', "Igrave"}, {0xD2, 'O', "Ograve"},
    {0xD9, 'U', "Ugrave"}, {0xE2, 'a', "acirc"},  {0xEA, 'e', "ecirc"},  {0xEE, 'i', "icirc"},
    {0xF4, 'o', "ocirc"},  {0xFB, 'u', "ucirc"},  {0xC2, 'A', "Acirc"},  {0xCA, 'E', "Ecirc"},
    {0xCE, 'I', "Icirc"},  {0xD4, 'O', "Ocirc"},  {0xDB, 'U', "Ucirc"},  {0xE3, 'a', "atilde"},
    {0xF5, 'o', "otilde"}, {0xC3, 'A', "Atilde"}, {0xD5, 'O', "Otilde"}, {0xE7, 'c', "ccedil"},
    {0xC7, 'C', "Ccedil"}, {0xE4, 'a', "auml"},   {0xEB, 'e', "euml"},   {0xEF, 'i', "iuml"},
    {0xF6, 'o', "ouml"},   {0xFC, 'u', "uuml"},   {0xC4, 'A', "Auml"},   {0xCB, 'E', "Euml"},
    {0xCF, 'I', "Iuml"},   {0xD6, 'O', "Ouml"},   {0xDC, 'U', "Uuml"},   {0xF1, 'n', "ntilde"},
    {0xD1, 'N', "Ntilde"},
};
// kIndex stores positions plus one in a uint8_t, so the table could not grow past 255 entries
// without widening the slots.
static_assert(sizeof kEntities / sizeof kEntities[0] == 53);

// For each byte: 1 + index of its first entity, 0 when it has none.
struct EntityIndex {
  uint8_t slot[256];
  constexpr EntityIndex() : slot{} {
    // Filled from last to first, so if two entries shared a code the earlier one would overwrite
    // the later and win.
    for (std::size_t i = sizeof kEntities / sizeof kEntities[0]; i-- > 0;)
      slot[kEntities[i].code] = static_cast<uint8_t>(i + 1);
  }
};
constexpr EntityIndex kIndex;

// How a byte is written when encoding: as is, by name, or as &#x..;.
enum class Enc : uint8_t { Plain, Named, Hex };

// Whatever is answered as Named must have an entry in kEntities, because encode() takes slot - 1
// as an index without checking for 0.
constexpr Enc encoding_of(unsigned char c) {
  if (c == '"' || c == '&' || c == '\'' || c == '<' || c == '>') return Enc::Named;
  // For example 0xE9 has the entry eacute and goes by name, while 0xAE has none and becomes
  // &#xAE;.
  if (c >= 0x80) return kIndex.slot[c] ? Enc::Named : Enc::Hex;
  if (c < 0x20) return Enc::Hex;
  return Enc::Plain;
}

// Appends to a dynamic string; remembers the first failure.
struct DynstrSink {
  // Borrowed: the sink never destroys the handle.
  DYNSTR* h;
  bool ok = true;
  bool put(const char* p, std::size_t n) {
    // Once a put has failed the later ones do nothing, so no text is appended after a gap. Empty
    // runs skip the call.
    if (ok && n) ok = DYNSTR_put_bloco(h, p, static_cast<uint32_t>(n)) == DYNSTR_OK;
    return ok;
  }
  bool put(char c) { return put(&c, 1); }
};

// Writes over the text being decoded (never ahead of the read position).
struct InPlaceSink {
  char* w;
  bool put(const char* p, std::size_t n) {
    // Source and destination may overlap, so memcpy would not do: in "&lt;abcdef" the run moves
    // from offset 4 to offset 1.
    std::memmove(w, p, n);
    w += n;
    return true;
  }
  bool put(char c) {
    *w++ = c;
    return true;
  }
};

// Bytes that need no change are gathered into a run and sent in one put, just before the next
// reference or at the end. The result is the address of the text's NUL, even when the sink fails
// early.
template <typename Sink>
const char* encode(Sink& out, const char* text) {
  const char* p = text;
  const char* run = p;
  for (; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    const Enc how = encoding_of(c);
    if (how == Enc::Plain) continue;
    if (!out.put(run, static_cast<std::size_t>(p - run))) return p + std::strlen(p);
    // The longest reference from the present table, such as &aacute;, takes 8 bytes. A longer
    // entity name must still fit here with its & and ;.
    char ref[16];
    std::size_t n = 0;
    ref[n++] = '&';
    if (how == Enc::Named) {
      for (const char* s = kEntities[kIndex.slot[c] - 1].name; *s; ++s) ref[n++] = *s;
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      ref[n++] = '#';
      ref[n++] = 'x';
      // The high digit is left out when it is zero: 0x0A gives &#xA; and 0x1F gives &#x1F;.
      if (c >= 0x10) ref[n++] = kHex[c >> 4];
      ref[n++] = kHex[c & 15];
    }
    ref[n++] = ';';
    if (!out.put(ref, n)) return p + 1 + std::strlen(p + 1);
    run = p + 1;
  }
  out.put(run, static_cast<std::size_t>(p - run));
  return p;
}

// The byte a reference name (between & and ;) stands for.
char reference_byte(const char* name, int mode) {
  // Numeric references ignore the mode, so &#233; gives 0xE9 even when folding.
  if (name[0] == '#') {
    const int32_t v = (name[1] == 'x' || name[1] == 'X')
                          ? vorn::plat::strtol32(name + 2, nullptr, 16)
                          : vorn::plat::strtol32(name + 1);
    // Only the low eight bits are kept: 0x20AC gives 0xAC. A value whose low byte is 0 yields a
    // real NUL in the output.
    return static_cast<char>(static_cast<uint32_t>(v) & 0xFF);
  }
  for (const Entity& e : kEntities) {
    // The comparison is exact, including case: aacute and Aacute are separate entries.
    if (std::strcmp(e.name, name) == 0) return mode == 1 ? static_cast<char>(e.code) : e.fallback;
  }
  // An unknown or empty name becomes one blank instead of staying as text.
  return ' ';
}

constexpr int kMaxName = 15;

// Works like encode(), with runs of ordinary text between references. A reference takes at least
// two characters, "&;", and yields one byte, which is what lets InPlaceSink write into the text
// still being read.
template <typename Sink>
const char* decode(Sink& out, const char* text, int mode) {
  const char* p = text;
  const char* run = p;
  while (*p) {
    if (*p != '&') {
      ++p;
      continue;
    }
    // Up to 15 characters until a semicolon.
    int k = 0;
    while (k <= kMaxName && p[1 + k] && p[1 + k] != ';') ++k;
    // The scan stops at a semicolon, at the NUL or after 16 characters. Testing k first avoids
    // reading p[17], which could lie beyond the NUL.
    if (k > kMaxName || p[1 + k] != ';') {
      ++p;  // the & stays as it is; what follows is read again as text
      continue;
    }
    // Room for 15 characters and the NUL that strcmp and the number parser need.
    char name[kMaxName + 1];
    std::memcpy(name, p + 1, static_cast<std::size_t>(k));
    name[k] = '\0';
    if (!out.put(run, static_cast<std::size_t>(p - run)) || !out.put(reference_byte(name, mode)))
      return p + std::strlen(p);
    // Skips the &, the k characters and the semicolon: 4 for "&lt;". The byte produced is not read
    // again, so "&amp;lt;" ends as "&lt;".
    p += k + 2;
    run = p;
  }
  out.put(run, static_cast<std::size_t>(p - run));
  return p;
}

// Copies at most n bytes of src (length len) and fills with NULs up to and
// including position n.
void copy_bounded(char* dest, int32_t n, const char* src, std::size_t len) {
  // A negative n counts as 0, so dest needs at least one byte in every case.
  const std::size_t room = n > 0 ? static_cast<std::size_t>(n) : 0;
  const std::size_t k = len < room ? len : room;
  std::memcpy(dest, src, k);
  // With n = 5 and len = 2 this clears 4 bytes, positions 2 to 5.
  std::memset(dest + k, 0, room - k + 1);
}

// Length of the text cut at n. A plain strlen would run on through a long text, or past a buffer
// with no NUL in its first n bytes.
std::size_t bounded_length(const char* text, int32_t n) {
  const std::size_t room = n > 0 ? static_cast<std::size_t>(n) : 0;
  const void* nul = std::memchr(text, '\0', room);
  return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : room;
}

struct DynstrDeleter {
  void operator()(DYNSTR* h) const { DYNSTR_destroi(h); }
};
using DynstrPtr = std::unique_ptr<DYNSTR, DynstrDeleter>;

DynstrPtr make_dynstr() {
  DYNSTR* h = nullptr;
  if (DYNSTR_cria(&h) != DYNSTR_OK) return nullptr;
  return DynstrPtr(h);
}

// Copies the converted text from a scratch dynamic string; false when the
// string could not be made or grown, so the caller falls back.
template <typename Convert>
bool copy_converted(char* dest, int32_t n, Convert convert) {
  DynstrPtr h = make_dynstr();
  if (!h) return false;
  DynstrSink sink{h.get()};
  convert(sink);
  // dest has not been touched yet, so a partly converted text is dropped whole and the caller can
  // start afresh.
  if (!sink.ok) return false;
  uint32_t len = 0;
  // The length comes from the string itself, so NULs decoded from references are copied too:
  // "a&#;b" gives 'a', NUL, 'b'. The copy is made while h still owns the text.
  const char* s = DYNSTR_texto_e_tamanho(h.get(), &len);
  copy_bounded(dest, n, s, len);
  return true;
}

}  // namespace

extern "C" {

int VR_STDCALL LATIN1_filtra_carac(int c) {
  if (c >= 0 && c < 0x80) return c;
  // Masking after the cast to unsigned works for negative values too: -31 gives 0x61, the slot of
  // 0xE1. 0x100 gives slot 0, a blank.
  return kFold[static_cast<unsigned>(c) & 0x7F];
}

char* VR_STDCALL LATIN1_filtra_string(char* text) {
  if (!text) return text;
  for (char* p = text; *p; ++p) *p = fold(static_cast<unsigned char>(*p));
  return text;
}

char* VR_STDCALL LATIN1_copia_filtrando(char* dest, int32_t n, const char* text) {
  if (!dest) return dest;
  if (!text) text = "";
  const std::size_t len = bounded_length(text, n);
  for (std::size_t i = 0; i < len; ++i) dest[i] = fold(static_cast<unsigned char>(text[i]));
  const std::size_t room = n > 0 ? static_cast<std::size_t>(n) : 0;
  // len is never above room, so at least one NUL is written.
  std::memset(dest + len, 0, room - len + 1);
  return dest;
}

// The return value is the end of the source text whether or not the appends succeeded, and also
// when h is null.
const char* VR_STDCALL LATIN1_html_codifica_para_DYNSTR(DYNSTR* h, const char* text) {
  if (!text) return nullptr;
  if (!h) return text + std::strlen(text);
  DynstrSink sink{h};
  return encode(sink, text);
}

char* VR_STDCALL LATIN1_html_copia_codificando(char* dest, int32_t n, const char* text) {
  if (!dest) return dest;
  if (!text) text = "";
  // The whole text is converted first and then cut, so a reference can be split: "a<b" with n = 3
  // gives "a&l".
  if (!copy_converted(dest, n, [text](DynstrSink& s) { encode(s, text); }))
    copy_bounded(dest, n, text, bounded_length(text, n));
  return dest;
}

const char* VR_STDCALL LATIN1_html_decodifica_para_DYNSTR(DYNSTR* h, const char* text, int mode) {
  if (!text) return nullptr;
  if (!h) return text + std::strlen(text);
  DynstrSink sink{h};
  return decode(sink, text, mode);
}

char* VR_STDCALL LATIN1_html_copia_decodificando(char* dest, int32_t n, const char* text,
                                                 int mode) {
  if (!dest) return dest;
  if (!text) text = "";
  if (!copy_converted(dest, n, [text, mode](DynstrSink& s) { decode(s, text, mode); })) {
    // The fallback leaves references undecoded. Mode 1 copies the bytes as they are; other modes
    // fold them, so a raw 0xE7 becomes 'c', whereas normal decoding passes raw bytes unfolded.
    if (mode == 1) copy_bounded(dest, n, text, bounded_length(text, n));
    else LATIN1_copia_filtrando(dest, n, text);
  }
  return dest;
}

char* VR_STDCALL LATIN1_html_decodifica_string(char* text, int mode) {
  if (!text) return text;
  InPlaceSink sink{text};
  // The text is both source and destination. The sink's write position, not the returned pointer,
  // marks the new end, where the NUL must go to cut off the leftover tail.
  decode(sink, text, mode);
  *sink.w = '\0';
  return text;
}

}  // extern "C"
