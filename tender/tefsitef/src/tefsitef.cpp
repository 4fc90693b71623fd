// tefsitef: settings, records, configuration, the start with its parameter
// rewrite, the continue loop and the finish calls, each a call into the
// SiTef interactive client library.
#include "vorn/tefsitef.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "access.hpp"
#include "clisitef.hpp"
#include "trace.hpp"
#include "vorn/dynstr.h"
#include "vorn/keyvalue.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/mem.hpp"

// Puts a C interface over the client library: the caller owns a TEFSITEF_INFO record, while
// settings, mode and hooks sit in process-wide cells. A configuration or start that answers
// kContinue goes to entry, which clears the record and makes the first step. local_loop then
// handles title commands itself and returns at any other command or result; the caller answers
// through the record and TEFSITEF_continua_funcao. Settings must be saved before configuring,
// since the client gets whatever the cells hold then. A start may send a rewritten parameter text,
// which lives only for that one client call.
extern "C" TEFSITEF_API const char _TEFSITEF_texto_id_versao[] = "TEFSITEF 1.10.3";

namespace vorn::tefsitef {
namespace {

namespace mem = vorn::plat::mem;

// In any other mode the configuration, start and continue exports answer 1 and the finish exports
// return, all without reaching the client.
constexpr int32_t kModeDefault = 2;
constexpr int32_t kContinue = TEFSITEF_CONTINUA;
// Characters of the buffer shown in a step's trace; the escaping takes the smaller of this and its
// own limit of 120, so 88 holds.
constexpr int32_t kBufferTrace = 88;
constexpr const char* kSettingsFile = "TEFSITEF0.CFG";

// Process-wide state, trivially destructible.
struct Settings {
  char address[181];
  // The second address and the port appear in the trace of the saving call; the configuration
  // passes address, store and terminal.
  char address2[181];
  int32_t port;
  char store[9];
  char terminal[9];
  int32_t other;
};
constinit Settings g_settings{};
constinit int32_t g_mode = kModeDefault;
// Bit 0 selects the configuration call with parameters and bit 1 its longer opening text. The
// value 3 uses both; 2 alone still takes the plain call.
constinit int32_t g_config_mode = 0;
// Character codes, not numbers: they are printed with %c, so the initial pair reads "00".
constinit int32_t g_version1 = '0';
constinit int32_t g_version2 = '0';
// Called once in each round of local_loop, between two client steps; null means no call.
constinit TEFSITEF_ESCALADOR g_scheduler = nullptr;
constinit TEFSITEF_EXIBIDOR g_display = nullptr;
constinit int32_t g_pin_port = 1;
constinit int32_t g_pin_speed = 8;
constinit int32_t g_failure = 0;

// Needs a size of at least 1. At most size - 1 bytes of the source are examined, so a full array
// without a NUL can be read too. Twelve characters into a 9-byte array keep the first 8; a null
// text gives an empty one.
void copy_cut(char* out, std::size_t size, const char* text) {
  const std::size_t n = text ? strnlen(text, size - 1) : 0;
  if (n) std::memcpy(out, text, n);
  out[n] = '\0';
}

const char* text_or_empty(const char* s) { return s ? s : ""; }

// The three texts of an information record, each ended within its array.
struct Texts {
  // Room for 15, 8 and 6 characters. Without a record all three stay empty, so the client still
  // gets valid texts.
  char t1[16] = {};
  char t2[9] = {};
  char t3[7] = {};
  explicit Texts(const TEFSITEF_INFORMACOES* infs) {
    if (!infs) return;
    copy_cut(t1, sizeof t1, infs->texto1);
    copy_cut(t2, sizeof t2, infs->texto2);
    copy_cut(t3, sizeof t3, infs->texto3);
  }
};

// TEFSITEF0.CFG with case-insensitive keys; a missing file is no keys.
class Config {
 public:
  // The option is set before the file is read, so it is in force while the keys come in.
  Config() : d_(KEYVALUE_constroi()) {
    if (!d_) return;
    KEYVALUE_muda_opcoes(d_, KEYVALUE_OPT_SEM_CAIXA);
    KEYVALUE_le_de_arquivo(d_, kSettingsFile);
  }
  ~Config() {
    if (d_) KEYVALUE_destroi(d_);
  }
  // The destructor destroys the handle, so a copy would destroy it a second time.
  Config(const Config&) = delete;
  Config& operator=(const Config&) = delete;
  // Null when the store could not be built. Callers use the answer only while the Config lives.
  const char* get(const char* key) const { return d_ ? KEYVALUE_recupera(d_, key) : nullptr; }

 private:
  KEYVALUE* d_;
};

// Around every client call: the stack-position entries under bit 7.
template <class F>
auto client_call(const char* name, F&& f) {
  if (traced(TEFSITEF_LOG_PILHA)) stack_entry(name, 0);
  // The result has to be held so that the closing entry follows the client's return; a void call
  // has nothing to hold, hence two branches.
  if constexpr (std::is_void_v<decltype(f())>) {
    f();
    if (traced(TEFSITEF_LOG_PILHA)) stack_entry(name, 1);
  } else {
    auto r = f();
    if (traced(TEFSITEF_LOG_PILHA)) stack_entry(name, 1);
    return r;
  }
}

void trace_result(const char* name, int32_t r) {
  if (traced(TEFSITEF_LOG_CHAMADAS)) line("%s()=%d.", name, r);
}

// --- text buffers -----------------------------------------------------

int32_t mem_aloca(TEFSITEF_MEM* m, int32_t size) {
  if (!m || size < 0) return 15;
  // A large enough block is kept with its text and length: asking for 10 bytes of a 64-byte buffer
  // changes nothing.
  if (m->texto && m->capacidade >= size) return 0;
  // A size of 0 still gets one byte, as the NUL below needs a place; the recorded capacity stays
  // 0.
  char* p = static_cast<char*>(mem::alloc(size > 0 ? static_cast<std::size_t>(size) : 1));
  if (!p) return 15;
  // Released only once the new block exists, so a failed allocation leaves the record as it was.
  // The old text is not carried over to the larger block.
  mem::release(m->texto);
  p[0] = '\0';
  m->texto = p;
  m->capacidade = size;
  m->tamanho = 0;
  return 0;
}

// The stored length counts the NUL: "abc" gives 4. A null text is stored as an empty one.
int32_t mem_guarda(TEFSITEF_MEM* m, const char* text) {
  if (!m) return 15;
  const char* t = text_or_empty(text);
  const std::size_t n = std::strlen(t);
  // The length plus its NUL must fit an int32_t.
  if (n >= static_cast<std::size_t>(INT32_MAX)) return 15;
  // The buffer's own text is already in place, and its recorded length is left alone.
  if (m->texto == t) return 0;
  if (mem_aloca(m, static_cast<int32_t>(n + 1)) != 0) return 15;
  // The source may begin inside this same buffer. It then fits the present capacity, so mem_aloca
  // has not freed it, but the ranges overlap and memcpy would not do.
  std::memmove(m->texto, t, n + 1);
  m->tamanho = static_cast<int32_t>(n + 1);
  return 0;
}

// Keeps the capacity; the length becomes 1 for the NUL alone.
int32_t mem_vazio(TEFSITEF_MEM* m) {
  if (mem_aloca(m, 1) != 0) return 15;
  m->texto[0] = '\0';
  m->tamanho = 1;
  return 0;
}

// --- the continue loop ------------------------------------------------

bool detailed(int32_t field, int32_t minimum, int32_t maximum, int32_t value) {
  // Decides between the long and short trace forms. Command 22 with field -1 and zeros elsewhere
  // is traced as ">22"; the first step after entry has field 0, so it reads ">0,0,0,0,f0.".
  return field != -1 || minimum != 0 || maximum != 0 || value != 0;
}

int32_t step(TEFSITEF_INFO* info, int32_t value) {
  const bool calls = traced(TEFSITEF_LOG_CHAMADAS);
  const bool c23 = traced(TEFSITEF_LOG_COMANDO23);
  const char* buffer = info->dados.texto;
  // The record still holds the command of the previous step, which this call answers. Command 23
  // with value 0 is left out of the trace unless its own option is set; the client is called
  // either way.
  if (calls && !(info->comando == 23 && value == 0 && !c23)) {
    if (detailed(info->tipo_campo, info->minimo, info->maximo, value))
      buf_linef(buffer, kBufferTrace, true, ">%d,%d,%u,%u,f%d.", info->comando, info->tipo_campo,
                static_cast<unsigned>(info->minimo), static_cast<unsigned>(info->maximo), value);
    else buf_linef(buffer, kBufferTrace, true, ">%d", info->comando);
  }
  // The record keeps 32-bit limits but the client writes 16-bit ones. Given the fields' own
  // addresses it would change only half of each, so locals carry the values in and the results are
  // widened back afterwards.
  auto minimum = static_cast<int16_t>(info->minimo);
  auto maximum = static_cast<int16_t>(info->maximo);
  const int32_t r = client_call("ContinuaFuncaoSiTefInterativo", [&] {
    return ContinuaFuncaoSiTefInterativo(&info->comando, &info->tipo_campo, &minimum, &maximum,
                                         info->dados.texto, info->dados.capacidade, value);
  });
  // The client may fill the buffer to its capacity without a NUL.
  if (info->dados.texto && info->dados.capacidade > 0) {
    // The last byte is given up to the NUL, so the length below, which counts it, stays within the
    // capacity.
    info->dados.texto[info->dados.capacidade - 1] = '\0';
    info->dados.tamanho = static_cast<int32_t>(
        strnlen(info->dados.texto, static_cast<std::size_t>(info->dados.capacidade)) + 1);
  }
  info->minimo = minimum;
  info->maximo = maximum;
  // '#' marks a result that ends the loop, '!' a command 0 with its field type, and '@' any other
  // command. The buffer's digits are masked in these lines.
  if (calls) {
    if (r != kContinue) {
      line("#%d.", r);
    } else if (info->comando == 0) {
      buf_linef(info->dados.texto, kBufferTrace, true, "!%d", info->tipo_campo);
    } else if (info->comando != 23 || c23) {
      if (detailed(info->tipo_campo, info->minimo, info->maximo, 0))
        buf_linef(info->dados.texto, kBufferTrace, true, "@%d,%d,%u,%u", info->comando,
                  info->tipo_campo, static_cast<unsigned>(info->minimo),
                  static_cast<unsigned>(info->maximo));
      else buf_linef(info->dados.texto, kBufferTrace, true, "@%d", info->comando);
    }
  }
  return r;
}

int32_t local_loop(TEFSITEF_INFO* info, int32_t r) {
  // Command 4 stores the buffer as the title and 14 empties it; neither reaches the caller. If the
  // client gives 4, 14 and then 21, two rounds run here and the caller sees 21. The title needs
  // its own copy because the next step may overwrite the buffer.
  while (r == kContinue && (info->comando == 4 || info->comando == 14)) {
    if (info->comando == 4) mem_guarda(&info->titulo, info->dados.texto);
    else mem_vazio(&info->titulo);
    if (g_scheduler) g_scheduler();
    r = step(info, 0);
  }
  return r;
}

int32_t entry(TEFSITEF_INFO* info, int32_t r) {
  // A result other than kContinue ends the matter here and leaves the record untouched.
  if (r != kContinue || !info) return r;
  // Clears what an earlier function left, since the first step sends these fields to the client.
  info->comando = 0;
  info->tipo_campo = 0;
  info->minimo = 0;
  info->maximo = 0;
  // Empties the text but keeps the caller's capacity. A record without a buffer gets a single
  // byte, and the client is then offered a capacity of 1, so callers size dados before they start.
  mem_vazio(&info->dados);
  return local_loop(info, step(info, 0));
}

// --- configuration ----------------------------------------------------

int32_t configure(TEFSITEF_INFO* info, const char* caller, bool with_caller) {
  // Shared by both configuration exports; with_caller tells whether a caller's text may be added.
  if (g_mode != kModeDefault || !info) return 1;
  const Settings& s = g_settings;
  const bool calls = traced(TEFSITEF_LOG_CHAMADAS);
  // The plain call takes no parameters, so in this mode the CONFIG keys and the caller's text are
  // not used.
  if (!(g_config_mode & 1)) {
    const char* name = "ConfiguraIntSiTefInterativo";
    if (calls) line("%s(%s,%s,%s,)...", name, s.address, s.store, s.terminal);
    const int32_t r = client_call(
        name, [&] { return ConfiguraIntSiTefInterativo(s.address, s.store, s.terminal, 0); });
    trace_result(name, r);
    return entry(info, r);
  }
  const char* name = "ConfiguraIntSiTefInterativoEx";
  if (calls) line("%s(%s,%s,%s,)...", name, s.address, s.store, s.terminal);
  DYNSTR* text = nullptr;
  // A text that can't be built gives 2, traced like a client result although the client was not
  // called.
  if (DYNSTR_cria(&text) != DYNSTR_OK || !text) {
    trace_result(name, 2);
    return 2;
  }
  // Failures gather in bad and are tested once, so a single exit frees the text. With versions '1'
  // and '2', CONFIG00=A, CONFIG03=B and caller text C, the bracketed part ends in "12]" and
  // ";A;B;C" follows it.
  int bad = DYNSTR_puts(text, "[");
  bad |= _DYNSTR_printf(text,
                        (g_config_mode & 2) ? "VersaoAutomacaoCielo=VELMORA %c%c" : "VELMORA %c%c",
                        g_version1, g_version2);
  bad |= DYNSTR_puts(text, "]");
  {
    Config cfg;
    // CONFIG00 to CONFIG19 in number order; a missing number is skipped and does not end the
    // search.
    for (int n = 0; n < 20; ++n) {
      char key[24];
      std::snprintf(key, sizeof key, "CONFIG%02d", n);
      if (const char* v = cfg.get(key)) {
        bad |= DYNSTR_puts(text, ";");
        bad |= DYNSTR_puts(text, v);
      }
    }
  }
  if (with_caller && caller) {
    bad |= DYNSTR_puts(text, ";");
    bad |= DYNSTR_puts(text, caller);
  }
  if (bad) {
    DYNSTR_destroi(text);
    trace_result(name, 2);
    return 2;
  }
  const char* params = DYNSTR_str(text);
  if (calls) line("Param.Adicionais=%s", params);
  const int32_t r = client_call(name, [&] {
    return ConfiguraIntSiTefInterativoEx(s.address, s.store, s.terminal, 0, params);
  });
  trace_result(name, r);
  // The client reads params during its call, so the text is destroyed only after that; entry no
  // longer needs it.
  DYNSTR_destroi(text);
  return entry(info, r);
}

// --- the start's parameter rewrite ------------------------------------

// Whether a run of digits of the list reads as the number.
bool listed(const char* list, int32_t number) {
  // Everything but a digit separates, the hyphen included: "31;310-312" lists 31, 310 and 312 but
  // not 311. A minus sign is never read as part of a run, so a negative function number can't
  // match.
  if (!list) return false;
  for (const char* p = list; *p;) {
    if (*p < '0' || *p > '9') {
      ++p;
      continue;
    }
    const char* start = p;
    while (*p >= '0' && *p <= '9') ++p;
    char run[32];
    const std::size_t n = static_cast<std::size_t>(p - start) < sizeof run - 1
                              ? static_cast<std::size_t>(p - start)
                              : sizeof run - 1;
    // A longer run saturates all the same: its leading digits past 31 are
    // already above any 32-bit number.
    std::memcpy(run, start, n);
    run[n] = '\0';
    // The whole run is compared, so 10 is not found in "310".
    if (vorn::plat::strtol32(run) == number) return true;
  }
  return false;
}

// A view into the searched text: not owned and not ended by a NUL. The flag tells an empty pair of
// brackets from none.
struct Part {
  const char* begin = nullptr;
  std::size_t length = 0;
  bool found = false;
};

// Takes the first opening mark and the first closing one after it: "a[bc]d" gives "bc" with length
// 2. An opening mark that is not closed counts as not found.
Part between(const char* text, char open, char close) {
  Part part;
  const char* a = std::strchr(text, open);
  if (!a) return part;
  const char* b = std::strchr(a + 1, close);
  if (!b) return part;
  part.begin = a + 1;
  part.length = static_cast<std::size_t>(b - a - 1);
  part.found = true;
  return part;
}

// Overwritten by a write the compiler keeps, then freed.
void scrub_free(char* p, std::size_t n) {
  if (!p) return;
  volatile char* v = p;
  for (std::size_t i = 0; i < n; ++i) v[i] = '_';
  mem::release(p);
}

// The rewritten parameter text: one allocation of the exact length.
class Rewrite {
 public:
  // Keeps only what stands in the first square and curly brackets, and puts the new keys last
  // inside the curly ones. "[A]x{B=1}" with port "5" becomes "[A];{B=1;PortaPinPadCB=5;}"; the x
  // outside is dropped.
  Rewrite(const char* caller, const char* port, const char* first, const char* second) {
    const char* t = text_or_empty(caller);
    const Part square = between(t, '[', ']');
    const Part curly = between(t, '{', '}');
    static constexpr const char kPort[] = "PortaPinPadCB=";
    static constexpr const char kFirst[] = "ChaveColetaTelefonePinPad=";
    static constexpr const char kSecond[] = "ChaveAcessoColetaTelefonePinPad=";
    // This count must match the writes below part by part, as those check no bounds. The example
    // needs 4 + 1 + 4 + 16 + 1 = 26 characters, and one byte more for the NUL.
    std::size_t n = 0;
    if (square.found) n += square.length + 3;
    n += 1;
    // One byte is reserved for a ';' after the content, even if the content already ends in one.
    if (curly.found) n += curly.length + 1;
    if (port) n += sizeof kPort - 1 + std::strlen(port) + 1;
    if (first) n += sizeof kFirst - 1 + std::strlen(first) + 1;
    if (second) n += sizeof kSecond - 1 + std::strlen(second) + 1;
    n += 1;
    size_ = n + 1;
    p_ = static_cast<char*>(mem::alloc(size_));
    // The pointer stays null, which text() passes on as the sign of failure.
    if (!p_) return;
    char* w = p_;
    auto put = [&](const char* s, std::size_t len) {
      std::memcpy(w, s, len);
      w += len;
    };
    auto puts = [&](const char* s) { put(s, std::strlen(s)); };
    if (square.found) {
      *w++ = '[';
      put(square.begin, square.length);
      *w++ = ']';
      *w++ = ';';
    }
    *w++ = '{';
    if (curly.found) {
      put(curly.begin, curly.length);
      // Reading one back is valid even for empty braces, because '{' was just written.
      if (w[-1] != ';') *w++ = ';';
    }
    if (port) {
      puts(kPort);
      puts(port);
      *w++ = ';';
    }
    if (first) {
      puts(kFirst);
      puts(first);
      *w++ = ';';
    }
    if (second) {
      puts(kSecond);
      puts(second);
      *w++ = ';';
    }
    *w++ = '}';
    *w = '\0';
  }
  // The text may hold access values, so its characters are overwritten before the memory goes
  // back.
  ~Rewrite() { scrub_free(p_, size_ - 1); }
  Rewrite(const Rewrite&) = delete;
  Rewrite& operator=(const Rewrite&) = delete;
  const char* text() const { return p_; }

 private:
  char* p_ = nullptr;
  std::size_t size_ = 0;
};

// The parameters for a function number: the caller's text, or the rewrite
// when a flag applies. `send` gets the text and answers the result.
template <class Send>
int32_t with_parameters(int32_t function, const char* caller, bool* rewritten, Send&& send) {
  Config cfg;
  // A function listed under CHAVEPINPAD gets both access values.
  const bool flag_a = listed(cfg.get("CHAVEPINPAD"), function);
  const char* port = cfg.get("PortaPinPadCB");
  // The port is added for two function numbers only, and only when the setting is not empty; -1234
  // is what TEFSITEF_corresp_bancario passes in place of a number.
  const bool flag_b = port && *port && (function == 310 || function == -1234);
  *rewritten = flag_a || flag_b;
  // The caller's own pointer goes through, null included, so send must accept null.
  if (!*rewritten) return send(caller, false);
  // With the port alone, the access-value containers are not read at all.
  if (!flag_a) {
    Rewrite text(caller, port, nullptr, nullptr);
    // If the rewrite can't be allocated, the start goes on with the caller's text, marked as not
    // built.
    if (!text.text()) return send(caller, false);
    return send(text.text(), true);
  }
  // The client must be called inside this lambda, as the values are wiped once it returns. An
  // unreadable container gives an empty text rather than null, so its key is still written, with
  // nothing after '='.
  return with_access_values([&](const char* first, const char* second) {
    Rewrite text(caller, flag_b ? port : nullptr, first, second);
    if (!text.text()) return send(caller, false);
    return send(text.text(), true);
  });
}

}  // namespace
}  // namespace vorn::tefsitef

namespace ts = vorn::tefsitef;
using vorn::plat::guarded;
using vorn::plat::guarded_void;

extern "C" {

// --- settings and records ---------------------------------------------

TEFSITEF_API void VR_STDCALL TEFSITEF_salva_parametros(const char* endereco, const char* endereco2,
                                                       int32_t porta, const char* loja,
                                                       const char* terminal, int32_t outro) {
  // Takes effect at the next configuration; a session already configured is not told.
  guarded_void([&] {
    ts::Settings& s = ts::g_settings;
    ts::copy_cut(s.address, sizeof s.address, endereco);
    ts::copy_cut(s.address2, sizeof s.address2, endereco2);
    s.port = porta;
    ts::copy_cut(s.store, sizeof s.store, loja);
    ts::copy_cut(s.terminal, sizeof s.terminal, terminal);
    s.other = outro;
    if (ts::traced(TEFSITEF_LOG_CHAMADAS))
      ts::line("%s(\"%s\",\"%s:%d\",\"%s\",\"%s\")...", "salva_parametros", s.address, s.address2,
               s.port, s.store, s.terminal);
  });
}

// A negative argument leaves its cell alone, so (-1, '1', -1) changes only the first version
// character.
TEFSITEF_API void VR_STDCALL TEFSITEF_salva_modo_config(int32_t modo, int32_t versao1,
                                                        int32_t versao2) {
  if (modo >= 0) ts::g_config_mode = modo;
  if (versao1 >= 0) ts::g_version1 = versao1;
  if (versao2 >= 0) ts::g_version2 = versao2;
}

TEFSITEF_API int32_t VR_STDCALL TEFSITEF_configura(TEFSITEF_INFO* info) {
  return guarded(1, [&] { return ts::configure(info, nullptr, false); });
}

// The text is added after the CONFIG keys, and only when bit 0 of the configuration mode is set.
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_configura_ex(TEFSITEF_INFO* info, const char* texto) {
  return guarded(1, [&] { return ts::configure(info, texto, true); });
}

// Makes no client call: the answer tells only whether the default mode is on.
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_conecta(int32_t valor) {
  return guarded(1, [&] {
    if (ts::traced(TEFSITEF_LOG_CHAMADAS)) ts::line("%s(%d)...", "conecta", valor);
    return ts::g_mode == ts::kModeDefault ? 0 : 1;
  });
}

TEFSITEF_API void VR_STDCALL TEFSITEF_desconecta(void) {
  guarded_void([&] {
    if (ts::traced(TEFSITEF_LOG_CHAMADAS)) ts::line("%s()...", "desconecta");
  });
}

TEFSITEF_API void VR_STDCALL TEFSITEF_prepara_informacoes(TEFSITEF_INFORMACOES* infs,
                                                          const char* texto1, const char* texto2,
                                                          const char* texto3) {
  if (!infs) return;
  ts::copy_cut(infs->texto1, sizeof infs->texto1, texto1);
  ts::copy_cut(infs->texto2, sizeof infs->texto2, texto2);
  ts::copy_cut(infs->texto3, sizeof infs->texto3, texto3);
}

// For a new record only: the pointers are zeroed without being released, so one in use would lose
// its buffers.
TEFSITEF_API void VR_STDCALL TEFSITEF_info_cria(TEFSITEF_INFO* info) {
  if (info) std::memset(info, 0, sizeof *info);
}

TEFSITEF_API void VR_STDCALL TEFSITEF_info_destroi(TEFSITEF_INFO* info) {
  if (!info) return;
  TEFSITEF_mem_destroi(&info->dados);
  TEFSITEF_mem_destroi(&info->titulo);
}

TEFSITEF_API void VR_STDCALL TEFSITEF_mem_cria(TEFSITEF_MEM* mem) {
  if (mem) *mem = TEFSITEF_MEM{};
}

// Resets the record after the release, so no pointer to freed memory stays behind.
TEFSITEF_API void VR_STDCALL TEFSITEF_mem_destroi(TEFSITEF_MEM* mem) {
  if (!mem) return;
  vorn::plat::mem::release(mem->texto);
  *mem = TEFSITEF_MEM{};
}

TEFSITEF_API int32_t VR_STDCALL TEFSITEF_mem_aloca(TEFSITEF_MEM* mem, int32_t tamanho) {
  return guarded(15, [&] { return ts::mem_aloca(mem, tamanho); });
}

TEFSITEF_API int32_t VR_STDCALL TEFSITEF_mem_guarda_texto(TEFSITEF_MEM* mem, const char* texto) {
  return guarded(15, [&] { return ts::mem_guarda(mem, texto); });
}

TEFSITEF_API int32_t VR_STDCALL TEFSITEF_mem_deixa_vazio(TEFSITEF_MEM* mem) {
  return guarded(15, [&] { return ts::mem_vazio(mem); });
}

TEFSITEF_API int32_t VR_STDCALL TEFSITEF_mem_mais_um(TEFSITEF_MEM* mem, int32_t caracter) {
  // Neither grows the buffer nor adds a NUL. After storing "abc" the length is 4, so the next byte
  // lands behind the NUL; to build a text from the start, begin with a fresh allocation, whose
  // length is 0.
  if (!mem || !mem->texto || mem->tamanho < 0 || mem->tamanho >= mem->capacidade) return 15;
  mem->texto[mem->tamanho++] = static_cast<char>(caracter);
  return 0;
}

// --- functions and the loop -------------------------------------------

TEFSITEF_API int32_t VR_STDCALL TEFSITEF_inicia_funcao(TEFSITEF_INFO* info, int32_t funcao,
                                                       const char* t1,
                                                       const TEFSITEF_INFORMACOES* infs,
                                                       const char* t2, const char* parametros) {
  return guarded(1, [&] {
    if (ts::g_mode != ts::kModeDefault || !info) return 1;
    // Bounded copies, as the caller's arrays may be filled to the end without a NUL.
    const ts::Texts i(infs);
    bool rewritten = false;
    const int32_t r =
        ts::with_parameters(funcao, parametros, &rewritten, [&](const char* params, bool built) {
          // The trace shows the caller's text, with "(*)" when another was sent, so the access
          // values stay out of the log.
          if (ts::traced(TEFSITEF_LOG_CHAMADAS))
            ts::line("%s(%d,\"%s\",\"%s\",\"%s\",\"%s\",\"%s\",%s\"%s\")...", "inicia", funcao,
                     ts::text_or_empty(t1), i.t1, i.t2, i.t3, ts::text_or_empty(t2),
                     built ? "(*)" : "", ts::text_or_empty(parametros));
          const int32_t res = ts::client_call("IniciaFuncaoSiTefInterativo", [&] {
            return IniciaFuncaoSiTefInterativo(funcao, ts::text_or_empty(t1), i.t1, i.t2, i.t3,
                                               ts::text_or_empty(t2), ts::text_or_empty(params));
          });
          ts::trace_result("inicia", res);
          return res;
        });
    // Runs after with_parameters has returned, so the access values are already wiped when the
    // first step is made.
    return ts::entry(info, r);
  });
}

TEFSITEF_API int32_t VR_STDCALL TEFSITEF_inicia_auto_atend(TEFSITEF_INFO* info, int32_t funcao,
                                                           const char* t1,
                                                           const TEFSITEF_INFORMACOES* infs,
                                                           const char* t2, int32_t valor,
                                                           const char* parametros) {
  return guarded(1, [&] {
    // This start reads no settings: the parameter text goes to the client as the caller gave it.
    if (ts::g_mode != ts::kModeDefault || !info) return 1;
    const ts::Texts i(infs);
    if (ts::traced(TEFSITEF_LOG_CHAMADAS))
      ts::line("%s(%d,\"%s\",\"%s\",\"%s\",\"%s\",\"%s\",%d,\"%s\")...", "inicia_aa", funcao,
               ts::text_or_empty(t1), i.t1, i.t2, i.t3, ts::text_or_empty(t2), valor,
               ts::text_or_empty(parametros));
    const int32_t r = ts::client_call("IniciaFuncaoAASiTefInterativo", [&] {
      return IniciaFuncaoAASiTefInterativo(funcao, ts::text_or_empty(t1), i.t1, i.t2, i.t3,
                                           ts::text_or_empty(t2), valor,
                                           ts::text_or_empty(parametros));
    });
    ts::trace_result("inicia_aa", r);
    return ts::entry(info, r);
  });
}

TEFSITEF_API int32_t VR_STDCALL TEFSITEF_corresp_bancario(TEFSITEF_INFO* info,
                                                          const TEFSITEF_INFORMACOES* infs,
                                                          const char* t2, const char* parametros) {
  return guarded(1, [&] {
    if (ts::g_mode != ts::kModeDefault || !info) return 1;
    const ts::Texts i(infs);
    bool rewritten = false;
    const int32_t r =
        ts::with_parameters(-1234, parametros, &rewritten, [&](const char* params, bool) {
          // Only the port can be added here: the text holds no access value.
          if (ts::traced(TEFSITEF_LOG_CHAMADAS))
            ts::line("%s(\"%s\",\"%s\",\"%s\",\"%s\",\"%s\")...", "cb", i.t1, i.t2, i.t3,
                     ts::text_or_empty(t2), ts::text_or_empty(params));
          const int32_t res = ts::client_call("CorrespondenteBancarioSiTefInterativo", [&] {
            return CorrespondenteBancarioSiTefInterativo(i.t1, i.t2, i.t3, ts::text_or_empty(t2),
                                                         ts::text_or_empty(params));
          });
          ts::trace_result("cb", res);
          return res;
        });
    return ts::entry(info, r);
  });
}

// The value goes with the first step only; rounds that local_loop adds send 0.
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_continua_funcao(TEFSITEF_INFO* info, int32_t valor) {
  return guarded(1, [&] {
    if (ts::g_mode != ts::kModeDefault || !info) return 1;
    return ts::local_loop(info, ts::step(info, valor));
  });
}

TEFSITEF_API void VR_STDCALL TEFSITEF_finaliza_funcao(TEFSITEF_INFO* info, int32_t n,
                                                      const TEFSITEF_INFORMACOES* infs,
                                                      const char* parametros) {
  (void)info;
  guarded_void([&] {
    if (ts::traced(TEFSITEF_LOG_CHAMADAS)) ts::line("%s(%d)...", "finaliza", n);
    if (ts::g_mode != ts::kModeDefault) return;
    const ts::Texts i(infs);
    // A null and an empty text both select the finish call without parameters.
    const bool with_text = parametros && *parametros;
    const char* name =
        with_text ? "FinalizaFuncaoSiTefInterativo" : "FinalizaTransacaoSiTefInterativo";
    // Written whatever the option word says.
    ts::line("%s(%d,\"%s\",\"%s\",\"%s\",\"%s\")...", name, n, i.t1, i.t2, i.t3,
             parametros ? parametros : "NULL");
    // The client takes 16 bits, so only the low half of n reaches it.
    const auto n16 = static_cast<int16_t>(n);
    ts::client_call(name, [&] {
      if (with_text) FinalizaFuncaoSiTefInterativo(n16, i.t1, i.t2, i.t3, parametros);
      else FinalizaTransacaoSiTefInterativo(n16, i.t1, i.t2, i.t3);
    });
    ts::line("%s().", name);
  });
}

TEFSITEF_API void VR_STDCALL TEFSITEF_finaliza_transacao(TEFSITEF_INFO* info, int32_t n,
                                                         const TEFSITEF_INFORMACOES* infs) {
  TEFSITEF_finaliza_funcao(info, n, infs, nullptr);
}

// The finish calls have no result, so 0 is answered in every mode.
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_finaliza_ex(TEFSITEF_INFO* info, int32_t n,
                                                     const TEFSITEF_INFORMACOES* infs,
                                                     const char* parametros) {
  TEFSITEF_finaliza_funcao(info, n, infs, parametros);
  return 0;
}

// --- hooks, arguments and version -------------------------------------

TEFSITEF_API TEFSITEF_ESCALADOR VR_STDCALL TEFSITEF_programa_escalador(TEFSITEF_ESCALADOR fn) {
  // Returns the hook just set, not the one it replaces; null removes it.
  ts::g_scheduler = fn;
  return fn;
}

TEFSITEF_API TEFSITEF_EXIBIDOR VR_STDCALL TEFSITEF_programa_exibidor(TEFSITEF_EXIBIDOR fn) {
  ts::g_display = fn;
  return fn;
}

TEFSITEF_API void VR_STDCALL TEFSITEF_inicializa_argumentos(void) {}
TEFSITEF_API void VR_STDCALL TEFSITEF_finaliza_argumentos(void) {}
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_tratou_argumento(const char*) { return 0; }
TEFSITEF_API const char* VR_STDCALL TEFSITEF_versao_da_biblioteca(void) {
  return _TEFSITEF_texto_id_versao;
}

// --- cells ------------------------------------------------------------

TEFSITEF_API int32_t VR_STDCALL TEFSITEF_pega_modo(void) { return ts::g_mode; }
// Takes any number unchecked and returns it; all but 2 cut off the client calls.
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_muda_modo(int32_t modo) { return ts::g_mode = modo; }
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_mod_default(void) { return ts::kModeDefault; }
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_pin_pega_porta(void) { return ts::g_pin_port; }
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_pin_muda_porta(int32_t porta) {
  return ts::g_pin_port = porta;
}
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_pin_pega_veloc(void) { return ts::g_pin_speed; }
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_pin_muda_veloc(int32_t veloc) {
  return ts::g_pin_speed = veloc;
}
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_pega_falha(void) { return ts::g_failure; }

}  // extern "C"
