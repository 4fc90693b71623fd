// The LGTEFSITEF channel (the per-library template, without tags), the
// escaping of traced texts and the log exports.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "trace.hpp"
#include "vorn/logchannel.hpp"
#include "vorn/plat/boundary.hpp"
#include "vorn/tefsitef.h"

namespace {
// Sends trace entries to one log channel and offers the same path to C callers. The printing and
// dump functions call start first, so the version text comes before their own entry. They do not
// test the option word themselves: callers that want a line to depend on it test it beforehand.
// Buffer texts pass through escaped, which keeps line breaks out of the entry and limits its
// length.
constexpr vorn::logchannel::Config kCanal{
    .name = "LGTEFSITEF", .folder = "LGTEFSITEF", .tagged = false, .has_lista = false};
using Canal = vorn::logchannel::Channel<kCanal>;

constexpr int32_t kEscapeCap = 120;
constexpr std::size_t kFormatCap = 139;

// The version text is the channel's first entry of each load.
constinit bool g_started = false;

void p_print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Canal::p_print(nullptr, format, &args);
  va_end(args);
}

void start() {
  // p_print goes straight to the channel and not through start, so this can't recurse. The flag is
  // set before printing, so a print that fails is not tried again.
  if (g_started) return;
  g_started = true;
  p_print("%s", _TEFSITEF_texto_id_versao);
}

// The text as the trace shows it: TAB, LF, CR, ESC and '\' as two
// characters, cut with "..." when the output reaches the limit first.
std::string escaped(const char* text, int32_t maximum, bool mask) {
  std::string out;
  if (!text) return out;
  // The caller may lower the limit but not raise it above 120.
  const int32_t limit = maximum < kEscapeCap ? maximum : kEscapeCap;
  int32_t count = 0;
  for (const char* p = text; *p; ++p) {
    // Tested before each character, so a text that ends exactly at the limit gets no dots. An
    // escape counts two and may pass the limit by one: at limit 3, two letters and a TAB give 4,
    // and a further character becomes "...".
    if (count >= limit) {
      out += "...";
      break;
    }
    const char c = *p;
    switch (c) {
      case '\t':
        out += "\\t";
        count += 2;
        break;
      case '\n':
        out += "\\n";
        count += 2;
        break;
      case '\r':
        out += "\\r";
        count += 2;
        break;
      case '\x1b':
        out += "\\e";
        count += 2;
        break;
      case '\\':
        out += "\\\\";
        count += 2;
        break;
      default:
        // Masking touches digits only: "AB 12" is shown as "AB **".
        out += mask && c >= '0' && c <= '9' ? '*' : c;
        ++count;
        break;
    }
  }
  return out;
}

void string_line(const char* prefix, const char* prefix2, const char* text, int32_t maximum,
                 bool mask) {
  start();
  const std::string e = escaped(text, maximum, mask);
  p_print("%s%s[%s]", prefix ? prefix : "", prefix2 ? prefix2 : "", e.c_str());
}

}  // namespace

namespace vorn::tefsitef {

int32_t g_log_options = 0;

void vline(const char* format, va_list args) {
  if (!format) return;
  start();
  // The channel wants a pointer to a va_list. Where that type is an array, a parameter of it has
  // decayed to a pointer and its address has the wrong type; a local copy is a real one.
  va_list copy;
  va_copy(copy, args);
  Canal::p_print(nullptr, format, &copy);
  va_end(copy);
}

void line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vline(format, args);
  va_end(args);
}

void buf_line(const char* text, int32_t maximum, bool mask, const char* format, va_list args) {
  if (!format) return;
  // Without a text the entry is the formatted head alone, with no empty brackets after it.
  if (!text || !*text) {
    vline(format, args);
    return;
  }
  char head[kFormatCap + 1];
  va_list copy;
  va_copy(copy, args);
  // The head is formatted first and then printed as an argument, so a '%' in the buffer text is
  // not read as a format. Past 139 characters it is cut.
  std::vsnprintf(head, sizeof head, format, copy);
  va_end(copy);
  string_line(head, nullptr, text, maximum, mask);
}

void buf_linef(const char* text, int32_t maximum, bool mask, const char* format, ...) {
  va_list args;
  va_start(args, format);
  buf_line(text, maximum, mask, format, args);
  va_end(args);
}

namespace {
// Reads the bytes at the current stack position, outside the address
// sanitizer's view: they belong to no object of ours.
[[gnu::noinline, gnu::no_sanitize_address]] uintptr_t stack_bytes(unsigned char* out,
                                                                  std::size_t n) {
  // Not being inlined gives this function a frame of its own, whose address is the position
  // reported.
  const auto* sp = static_cast<const volatile unsigned char*>(__builtin_frame_address(0));
  for (std::size_t i = 0; i < n; ++i) out[i] = sp[i];
  return reinterpret_cast<uintptr_t>(sp);
}
}  // namespace

void stack_entry(const char* function, int which) {
  // client_call passes 0 before the client and 1 after it, so the two addresses and dumps can be
  // compared.
  unsigned char bytes[24];
  const uintptr_t at = stack_bytes(bytes, sizeof bytes);
  char caption[160];
  std::snprintf(caption, sizeof caption, "%s %d:x%lX", function, which,
                static_cast<unsigned long>(at));
  start();
  Canal::dump(nullptr, caption, bytes, static_cast<int>(sizeof bytes), 0);
}

void dump(const char* name, const char* caption, const void* bytes, int32_t length) {
  start();
  Canal::dump(name, caption, bytes, length, 0);
}

}  // namespace vorn::tefsitef

namespace ts = vorn::tefsitef;

extern "C" {

TEFSITEF_API void VR_CDECL _TEFSITEF_log_print(const char* formato, ...) {
  va_list args;
  va_start(args, formato);
  vorn::plat::guarded_void([&] { ts::vline(formato, args); });
  va_end(args);
}

TEFSITEF_API void VR_CDECL _TEFSITEF_log_buf_print(const char* texto, int32_t maximo,
                                                   const char* formato, ...) {
  va_list args;
  va_start(args, formato);
  // Exported calls show digits as they are; only the step traces ask for masking.
  vorn::plat::guarded_void([&] { ts::buf_line(texto, maximo, false, formato, args); });
  va_end(args);
}

TEFSITEF_API void VR_STDCALL TEFSITEF_log_string(const char* prefixo, const char* prefixo2,
                                                 const char* texto, int32_t maximo) {
  vorn::plat::guarded_void([&] { string_line(prefixo, prefixo2, texto, maximo, false); });
}

TEFSITEF_API void VR_STDCALL TEFSITEF_log_dump(const char* nome, const char* legenda,
                                               const void* dados, int32_t tamanho) {
  vorn::plat::guarded_void([&] { ts::dump(nome, legenda, dados, tamanho); });
}

TEFSITEF_API int32_t VR_STDCALL TEFSITEF_log_zipa(intptr_t sessao) {
  return vorn::plat::guarded(1, [&] {
    start();
    return Canal::zipa(sessao);
  });
}

TEFSITEF_API int32_t VR_STDCALL TEFSITEF_log_pega_opcoes(void) { return ts::g_log_options; }

TEFSITEF_API int32_t VR_STDCALL TEFSITEF_log_muda_opcoes(int32_t opcoes) {
  ts::g_log_options = opcoes;
  return ts::g_log_options;
}

}  // extern "C"
