// The library's log channel LGWSLINK, the module level and the context
// levels and identifiers around it.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "internal.hpp"
#include "vorn/logchannel.hpp"
#include "vorn/plat/boundary.hpp"

namespace {
// Sends log text and byte dumps to one channel, filtered by level and tagged with an identifier.
// The exported print and dump functions are thin wrappers that end in vlog() or dump(). Without a
// context they pass null, which selects the module level and no tag; with one, the context's own
// level and identifier apply. The level is checked before the tag is built, so a filtered message
// is never formatted. The module level is shared by the whole process and atomic, while a
// context's settings are plain fields.
constexpr vorn::logchannel::Config kCanal{.name = "LGWSLINK", .folder = "LGWSLINK"};
using Canal = vorn::logchannel::Channel<kCanal>;

std::atomic<int> g_module_level{0};

// The identifier as a prefix: at most 28 characters.
struct Tag {
  // Zero-filled, so get() finds an empty string when the constructor had no identifier to copy.
  char text[29] = {};
  explicit Tag(const vorn::wslink::Context* ctx) {
    if (ctx && ctx->log_identifier) std::snprintf(text, sizeof text, "%s", ctx->log_identifier);
  }
  // The pointer leads into this object, so the Tag must live until the print or dump call returns.
  const char* get() const { return text[0] ? text : nullptr; }
};

// A message passes when its level is not above the threshold: at threshold 1, levels 0 and 1 pass
// and 2 is dropped. A relaxed load is enough because the level guards no other data.
bool enabled(const vorn::wslink::Context* ctx, int level) {
  return level <= (ctx ? ctx->log_level : g_module_level.load(std::memory_order_relaxed));
}

}  // namespace

namespace vorn::wslink {

bool module_on(int level) noexcept { return enabled(nullptr, level); }

void vlog(Context* ctx, int level, const char* format, va_list args) noexcept {
  if (!format || !enabled(ctx, level)) return;
  Tag tag(ctx);
  Canal::print(tag.get(), format, args);
}

void log(Context* ctx, int level, const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  vlog(ctx, level, format, args);
  va_end(args);
}

void dump(Context* ctx, int level, const char* caption, const void* bytes, std::size_t n,
          int options) noexcept {
  // Dumps obey the same threshold as text.
  if (!enabled(ctx, level)) return;
  Tag tag(ctx);
  Canal::dump(tag.get(), caption, bytes, static_cast<int>(n), options);
}

}  // namespace vorn::wslink

using vorn::plat::guarded_void;
using vorn::wslink::Context;

namespace {
// The public handle is the Context's own address under another type. Null stays null, which vlog()
// and dump() read as the module log.
Context* as_ctx(WSLINK_CTX* c) { return reinterpret_cast<Context*>(c); }
}  // namespace

extern "C" {

WSLINK_API int VR_STDCALL WSLINK_log_muda_nivel(int nivel) {
  const int old = g_module_level.load();
  // A negative level only asks: with the level at 0, passing 3 returns 0 and stores 3, and passing
  // -1 then returns 3.
  if (nivel >= 0) g_module_level.store(nivel);
  return old;
}

WSLINK_API void VR_STDCALL WSLINK_log_dump(int nivel, const char* legenda, const void* bytes,
                                           int tamanho) {
  // Clamped before the cast, since a negative int would turn into a huge size_t.
  if (tamanho < 0) tamanho = 0;
  vorn::wslink::dump(nullptr, nivel, legenda, bytes, static_cast<std::size_t>(tamanho), 0);
}

WSLINK_API void VR_STDCALL WSLINK_log_txt_dump(int nivel, const char* legenda, const void* bytes,
                                               int tamanho) {
  if (tamanho < 0) tamanho = 0;
  vorn::wslink::dump(nullptr, nivel, legenda, bytes, static_cast<std::size_t>(tamanho), 1);
}

WSLINK_API void VR_STDCALL WSLINK_log_lista_print(int nivel, const char* formato, va_list args) {
  vorn::wslink::vlog(nullptr, nivel, formato, args);
}

WSLINK_API void VR_STDCALL WSLINK_log_p_lista_print(int nivel, const char* formato,
                                                    va_list* pargs) {
  // The list is dereferenced below, so null has to leave here.
  if (!pargs) return;
  vorn::wslink::vlog(nullptr, nivel, formato, *pargs);
}

WSLINK_API void VR_CDECL _WSLINK_log_print(int nivel, const char* formato, ...) {
  va_list args;
  va_start(args, formato);
  vorn::wslink::vlog(nullptr, nivel, formato, args);
  va_end(args);
}

WSLINK_API int VR_STDCALL WSLINK_log_zipa(intptr_t sessao) { return Canal::zipa(sessao); }

WSLINK_API int VR_STDCALL WSLINK_ctx_log_muda_nivel(WSLINK_CTX* ctx, int nivel) {
  Context* c = as_ctx(ctx);
  if (!c) return 0;
  const int old = c->log_level;
  if (nivel >= 0) c->log_level = nivel;
  return old;
}

WSLINK_API void VR_STDCALL WSLINK_ctx_log_muda_identif(WSLINK_CTX* ctx, const char* nome) {
  Context* c = as_ctx(ctx);
  if (!c) return;
  // A null name removes the tag. Clearing the pointer is enough, as Tag looks at log_identifier
  // and not at the array.
  if (!nome) {
    c->log_identifier = nullptr;
    return;
  }
  // The address keeps contexts with the same name apart: one at 0x7F00 named "VSRVHTTP" becomes
  // "x7F00-VSRVHTTP". A long name is cut to fit the array, and Tag cuts again at 28 characters.
  std::snprintf(c->identifier, sizeof c->identifier, "x%lX-%s",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(c)), nome);
  // Points at the context's own copy, so the caller's string need not outlive the call.
  c->log_identifier = c->identifier;
}

WSLINK_API void VR_STDCALL WSLINK_ctx_log_dump(WSLINK_CTX* ctx, int nivel, const char* legenda,
                                               const void* bytes, int tamanho) {
  if (tamanho < 0) tamanho = 0;
  vorn::wslink::dump(as_ctx(ctx), nivel, legenda, bytes, static_cast<std::size_t>(tamanho), 0);
}

WSLINK_API void VR_STDCALL WSLINK_ctx_log_txt_dump(WSLINK_CTX* ctx, int nivel, const char* legenda,
                                                   const void* bytes, int tamanho) {
  if (tamanho < 0) tamanho = 0;
  vorn::wslink::dump(as_ctx(ctx), nivel, legenda, bytes, static_cast<std::size_t>(tamanho), 1);
}

WSLINK_API void VR_STDCALL WSLINK_ctx_log_lista_print(WSLINK_CTX* ctx, int nivel,
                                                      const char* formato, va_list args) {
  vorn::wslink::vlog(as_ctx(ctx), nivel, formato, args);
}

WSLINK_API void VR_STDCALL WSLINK_ctx_log_p_lista_print(WSLINK_CTX* ctx, int nivel,
                                                        const char* formato, va_list* pargs) {
  if (!pargs) return;
  vorn::wslink::vlog(as_ctx(ctx), nivel, formato, *pargs);
}

WSLINK_API void VR_CDECL _WSLINK_ctx_log_print(WSLINK_CTX* ctx, int nivel, const char* formato,
                                               ...) {
  va_list args;
  va_start(args, formato);
  vorn::wslink::vlog(as_ctx(ctx), nivel, formato, args);
  va_end(args);
}

}  // extern "C"
