// The per-library log channel: one static log record of the owning library,
// installed on first use and uninstalled when the library goes (process exit
// or unload), and the channel's exports under the library's prefix.
//
// A library declares its values once and defines its exports with a macro:
//
//   namespace {
//   constexpr vorn::logchannel::Config kCanal{"LGSOAP", "LGSOAP"};
//   using Canal = vorn::logchannel::Channel<kCanal>;
//   }
//   VORN_LOGCHANNEL_TAGGED(WSLOGCHAN_API, WSLOGCHAN, Canal)
//   VORN_LOGCHANNEL_LISTA_PRINT(WSLOGCHAN_API, WSLOGCHAN, Canal)
//
// and lists the exports in its own exports.txt. The Config object must have
// internal linkage, so that every library gets a channel of its own.
#pragma once
#include <cxxabi.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

#include "vorn/abi.h"
#include "vorn/logcore.h"
#include "vorn/plat/mem.hpp"

// The shared object's own handle, provided to every library by the start-up
// files.
extern "C" __attribute__((visibility("hidden"))) void* __dso_handle;

namespace vorn::logchannel {

// The canonical channel's values; a library changes what its channel needs.
struct Config {
  const char* name;    // log name: header and event lines
  const char* folder;  // folder of the dated files, under logcore's base folder
  uint8_t prefix_mode = LOGCORE_PREF_SEGUNDOS | LOGCORE_PREF_COMPACTO;            // 66
  uint8_t level = 0;                                                              // every level
  uint8_t options = LOGCORE_OPC_APPEND | LOGCORE_OPC_FECHA | LOGCORE_OPC_DATADO;  // 13
  uint8_t mask = 0;
  int32_t limit = 102400;  // recorded in the header only: appending logs have no limit
  uint8_t fill = 26;
  int32_t kept = 12;
  int32_t purged = 10;
  bool tagged = true;     // the exports take a tag, written in brackets
  bool has_lista = true;  // a _lista_print export (va_list); _print goes through it
};

namespace detail {

// A text from the library's heap, freed when it goes.
class HeapText {
 public:
  explicit HeapText(std::size_t size) : p_(static_cast<char*>(vorn::plat::mem::alloc(size))) {}
  ~HeapText() { vorn::plat::mem::release(p_); }
  HeapText(const HeapText&) = delete;
  HeapText& operator=(const HeapText&) = delete;
  char* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  char* p_;
};

// "[" tag "]" format, every '%' of the tag doubled: the tag is text, not
// format, whatever it holds. Null when there is no room.
inline char* tagged_format(HeapText& out, const char* tag, std::size_t tag_length,
                           const char* format) {
  char* p = out.get();
  if (!p) return nullptr;
  *p++ = '[';
  for (std::size_t i = 0; i < tag_length; ++i) {
    if (tag[i] == '%') *p++ = '%';
    *p++ = tag[i];
  }
  *p++ = ']';
  std::strcpy(p, format);
  return out.get();
}

inline std::size_t percents(const char* s, std::size_t n) {
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i) k += s[i] == '%';
  return k;
}

inline bool has_tag(const char* tag) { return tag && *tag; }

// Runs `fn` when the library holding this code is unloaded or at exit,
// whichever comes first: an exit handler registered with the library's own
// handle. (A plain atexit may reach a sanitizer's interceptor that ties the
// handler to the process, which would then call into unloaded code.)
inline void at_unload(void (*fn)(void*)) noexcept { abi::__cxa_atexit(fn, nullptr, &__dso_handle); }

}  // namespace detail

template <const Config& C>
class Channel {
 public:
  static int zipa(intptr_t session) noexcept {
    Use use;
    return use ? LOGCORE_zipa(&record_, session) : 0;
  }

  // Dump option 1: the text dump.
  static void dump(const char* tag, const char* caption, const void* bytes, int length,
                   int options) noexcept {
    Use use;
    if (!use) return;
    if (detail::has_tag(tag)) {
      const std::size_t n = std::strlen(tag);
      detail::HeapText text(n + 3);
      if (text) {
        char* p = text.get();
        p[0] = '[';
        std::memcpy(p + 1, tag, n);
        p[n + 1] = ']';
        p[n + 2] = '\0';
        LOGCORE_opc_dump(&record_, p, caption, bytes, length, options);
        return;
      }
    }
    LOGCORE_opc_dump(&record_, caption, nullptr, bytes, length, options);
  }

  static void print(const char* tag, const char* format, va_list args) noexcept {
    Use use;
    if (!use || !format) return;
    if (detail::has_tag(tag)) {
      const std::size_t n = std::strlen(tag);
      detail::HeapText text(n + detail::percents(tag, n) + std::strlen(format) + 3);
      if (char* f = detail::tagged_format(text, tag, n, format)) {
        LOGCORE_print(&record_, f, args);
        return;
      }
    }
    LOGCORE_print(&record_, format, args);
  }

  static void p_print(const char* tag, const char* format, va_list* pargs) noexcept {
    Use use;
    if (!use || !format) return;
    if (detail::has_tag(tag)) {
      const std::size_t n = std::strlen(tag);
      detail::HeapText text(n + detail::percents(tag, n) + std::strlen(format) + 3);
      if (char* f = detail::tagged_format(text, tag, n, format)) {
        LOGCORE_p_print(&record_, f, pargs);
        return;
      }
    }
    LOGCORE_p_print(&record_, format, pargs);
  }

  // The variadic export's way in: through _lista_print where the channel
  // has it, else through _p_lista_print with the list's address.
  static void print_variadic(const char* tag, const char* format, va_list* pargs) noexcept {
    if constexpr (C.has_lista) {
      print(tag, format, *pargs);
    } else {
      p_print(tag, format, pargs);
    }
  }

  static constexpr bool kTagged = C.tagged;
  static constexpr bool kHasLista = C.has_lista;

  static LOGCORE_LOG* record() noexcept { return &record_; }

 private:
  // One call of an export: installs the channel on first use, and keeps
  // the exit-time uninstallation waiting until the call is over. After that
  // uninstallation the channel is closed for good: late calls (threads
  // still running during exit) are dropped and never install it again.
  class Use {
   public:
    Use() noexcept {
      // Late callers leave at once, without touching the count the
      // uninstallation waits on.
      if (closed_.load(std::memory_order_seq_cst)) return;
      counted_ = true;
      in_calls_.fetch_add(1, std::memory_order_seq_cst);
      if (closed_.load(std::memory_order_seq_cst)) return;
      std::call_once(once_, install);
      open_ = true;
    }
    ~Use() {
      if (counted_) in_calls_.fetch_sub(1, std::memory_order_seq_cst);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    explicit operator bool() const { return open_; }

   private:
    bool counted_ = false;
    bool open_ = false;
  };

  static void install() noexcept {
    detail::at_unload(uninstall_handler);
    LOGCORE_instala(&record_, 0);  // installed whatever this achieved
  }

  static void uninstall_handler(void*) noexcept { uninstall(); }

  static void uninstall() noexcept {
    closed_.store(true, std::memory_order_seq_cst);
    while (in_calls_.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
    LOGCORE_desinstala(&record_);
  }

  static constexpr LOGCORE_LOG initial() {
    LOGCORE_LOG r{};
    r.nome = C.name;
    r.arquivo = C.folder;
    r.tag = nullptr;
    r.modo_prefixo = C.prefix_mode;
    r.nivel = C.level;
    r.opcoes = C.options;
    r.mascara = C.mask;
    r.limite = C.limit;
    r.preenchimento = C.fill;
    r.mantidos = C.kept;
    r.expurgados = C.purged;
    return r;
  }

  // All trivially destructible: unloading and exit run no destructor here.
  static inline LOGCORE_LOG record_ = initial();
  static inline std::once_flag once_;
  static inline std::atomic<int> in_calls_{0};
  static inline std::atomic<bool> closed_{false};
};

}  // namespace vorn::logchannel

// Five exports of a channel whose calls take a tag: _zipa, _dump, _txt_dump,
// _p_lista_print and the variadic _print (C convention).
#define VORN_LOGCHANNEL_TAGGED(API, PREFIX, CHANNEL)                                             \
  static_assert(CHANNEL::kTagged, "a channel with tags");                                        \
  extern "C" {                                                                                   \
  API int VR_STDCALL PREFIX##_zipa(intptr_t sessao) { return CHANNEL::zipa(sessao); }            \
  API void VR_STDCALL PREFIX##_dump(const char* tag, const char* legenda, const void* bytes,     \
                                    int tamanho) {                                               \
    CHANNEL::dump(tag, legenda, bytes, tamanho, 0);                                              \
  }                                                                                              \
  API void VR_STDCALL PREFIX##_txt_dump(const char* tag, const char* legenda, const void* bytes, \
                                        int tamanho) {                                           \
    CHANNEL::dump(tag, legenda, bytes, tamanho, 1);                                              \
  }                                                                                              \
  API void VR_STDCALL PREFIX##_p_lista_print(const char* tag, const char* formato,               \
                                             va_list* pargs) {                                   \
    CHANNEL::p_print(tag, formato, pargs);                                                       \
  }                                                                                              \
  API void VR_CDECL _##PREFIX##_print(const char* tag, const char* formato, ...) {               \
    va_list args;                                                                                \
    va_start(args, formato);                                                                     \
    CHANNEL::print_variadic(tag, formato, &args);                                                \
    va_end(args);                                                                                \
  }                                                                                              \
  }

// The _lista_print export of a tagged channel that has one.
#define VORN_LOGCHANNEL_LISTA_PRINT(API, PREFIX, CHANNEL)                                      \
  static_assert(CHANNEL::kTagged && CHANNEL::kHasLista, "a tagged channel with _lista_print"); \
  extern "C" API void VR_STDCALL PREFIX##_lista_print(const char* tag, const char* formato,    \
                                                      va_list args) {                          \
    CHANNEL::print(tag, formato, args);                                                        \
  }

// The six exports of a channel without tags (lines written as formatted);
// its variadic _print hands the address of its list to _p_lista_print.
#define VORN_LOGCHANNEL_UNTAGGED(API, PREFIX, CHANNEL)                                         \
  static_assert(!CHANNEL::kTagged, "a channel without tags");                                  \
  extern "C" {                                                                                 \
  API int VR_STDCALL PREFIX##_zipa(intptr_t sessao) { return CHANNEL::zipa(sessao); }          \
  API void VR_STDCALL PREFIX##_dump(const char* legenda, const void* bytes, int tamanho) {     \
    CHANNEL::dump(nullptr, legenda, bytes, tamanho, 0);                                        \
  }                                                                                            \
  API void VR_STDCALL PREFIX##_txt_dump(const char* legenda, const void* bytes, int tamanho) { \
    CHANNEL::dump(nullptr, legenda, bytes, tamanho, 1);                                        \
  }                                                                                            \
  API void VR_STDCALL PREFIX##_lista_print(const char* formato, va_list args) {                \
    CHANNEL::print(nullptr, formato, args);                                                    \
  }                                                                                            \
  API void VR_STDCALL PREFIX##_p_lista_print(const char* formato, va_list* pargs) {            \
    CHANNEL::p_print(nullptr, formato, pargs);                                                 \
  }                                                                                            \
  API void VR_CDECL _##PREFIX##_print(const char* formato, ...) {                              \
    va_list args;                                                                              \
    va_start(args, formato);                                                                   \
    CHANNEL::p_print(nullptr, formato, &args);                                                 \
    va_end(args);                                                                              \
  }                                                                                            \
  }
