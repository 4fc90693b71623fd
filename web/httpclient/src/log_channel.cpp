// The client's log channel: the library's traces, dumps and results, and
// the lines other libraries write through its exports. No tags: lines are
// written as formatted. A month of files is kept. Every line and dump, from
// the library or from another one, passes the redaction filter first.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "log.hpp"
#include "vorn/httpclient.h"
#include "vorn/logchannel.hpp"
#include "vorn/plat/boundary.hpp"

namespace {
constexpr vorn::logchannel::Config kCanal{
    .name = "LGHTTPCLIENT", .folder = "LGHTTPCLIENT", .kept = 32, .purged = 10, .tagged = false};
using Canal = vorn::logchannel::Channel<kCanal>;

namespace hc = vorn::httpclient;
const hc::Secrets kNone;

// The formatted text of a list the caller still owns (it is copied).
std::string format_copy(const char* format, va_list args) {
  va_list sizing;
  va_copy(sizing, args);
  const int n = std::vsnprintf(nullptr, 0, format, sizing);
  va_end(sizing);
  if (n <= 0) return {};
  std::string text(static_cast<std::size_t>(n), '\0');
  va_list again;
  va_copy(again, args);
  std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

void line_of(const char* format, va_list args) {
  if (!format) {
    Canal::p_print(nullptr, nullptr, nullptr);  // installs the channel, writes nothing
    return;
  }
  vorn::plat::guarded_void([&] { hc::channel_line(hc::redact(format_copy(format, args), kNone)); });
}

void dump_of(const char* caption, const void* bytes, int length, bool text) {
  vorn::plat::guarded_void([&] {
    if (!bytes || length <= 0) hc::channel_dump(caption, bytes, length, text);
    else hc::log_dump(kNone, caption, bytes, length, text);
  });
}

}  // namespace

namespace vorn::httpclient {

namespace {
void print_text(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Canal::p_print(nullptr, format, &args);
  va_end(args);
}
}  // namespace

void channel_line(const std::string& text) { print_text("%s", text.c_str()); }

void channel_dump(const char* caption, const void* bytes, int length, bool text) {
  Canal::dump(nullptr, caption, bytes, length, text ? 1 : 0);
}

}  // namespace vorn::httpclient

extern "C" {

HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_log_zipa(intptr_t sessao) { return Canal::zipa(sessao); }

HTTPCLIENT_API void VR_STDCALL HTTPCLIENT_log_dump(const char* legenda, const void* bytes,
                                                   int tamanho) {
  dump_of(legenda, bytes, tamanho, false);
}

HTTPCLIENT_API void VR_STDCALL HTTPCLIENT_log_txt_dump(const char* legenda, const void* bytes,
                                                       int tamanho) {
  dump_of(legenda, bytes, tamanho, true);
}

HTTPCLIENT_API void VR_STDCALL HTTPCLIENT_log_lista_print(const char* formato, va_list args) {
  line_of(formato, args);
}

HTTPCLIENT_API void VR_STDCALL HTTPCLIENT_log_p_lista_print(const char* formato, va_list* pargs) {
  if (pargs) line_of(formato, *pargs);
  else Canal::p_print(nullptr, formato, pargs);
}

HTTPCLIENT_API void VR_CDECL _HTTPCLIENT_log_print(const char* formato, ...) {
  va_list args;
  va_start(args, formato);
  line_of(formato, args);
  va_end(args);
}

}  // extern "C"
