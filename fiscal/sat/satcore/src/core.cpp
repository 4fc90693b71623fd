// The SAT layer's context, configuration, adapter and session numbers.
#include "core.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "vorn/keyvalue.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/fs.hpp"
#include "vorn/plat/mem.hpp"
#include "vorn/plat/random.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/satlogchan.h"

namespace satcore {

namespace {

namespace mem = vorn::plat::mem;
using vorn::plat::strtol32;

// Every trace and dump this layer writes goes to the log channel under this tag.
constexpr const char* kTag = "SATCORE";
// load_adapter registers the library under this alias and bind looks functions up by it, so both
// must use the same text.
constexpr const char* kAlias = "A";
constexpr const char* kConfigFile = "SATCORE.CFG";
constexpr const char* kSessionFile = "SAT_SESSAO.CFG";
constexpr const char* kDefaultLayouts = "00.07|00.08";

// Waits in milliseconds, used when the context holds zero or a negative value for the wait in
// question.
constexpr int32_t kDefaultBusyMs = 950;
constexpr int32_t kDefaultEmptyMs = 507;
constexpr int32_t kDefaultDivergenceMs = 391;
constexpr int32_t kDefaultQueryMs = 427;
constexpr int32_t kDefaultReloadMs = 989;

// Indexed by slot number, so the order has to match the slot constants. A name out of place would
// make bind return another function's address, which the caller then casts to the wrong signature.
constexpr const char* kSlotNames[kSlotCount] = {
    "SATDRV_inicializa",
    "SATDRV_termina",
    "SATDRV_AtivarSAT",
    "SATDRV_ComunicarCertificadoICPBRASIL",
    "SATDRV_EnviarDadosVenda",
    "SATDRV_EnvDadosVendaEstendido",
    "SATDRV_CancelarUltimaVenda",
    "SATDRV_ConsultarSAT",
    "SATDRV_TesteFimAFim",
    "SATDRV_ConsultarStatusOperacional",
    "SATDRV_ConsultarNumeroSessao",
    "SATDRV_ConfigurarInterfaceDeRede",
    "SATDRV_AssociarAssinatura",
    "SATDRV_AtualizarSoftwareSAT",
    "SATDRV_ExtrairLogs",
    "SATDRV_BloquearSAT",
    "SATDRV_DesbloquearSAT",
    "SATDRV_TrocarCodigoDeAtivacao",
    "SATDRV_le_info",
};

using Init = int(VR_STDCALL*)();
using End = void(VR_STDCALL*)();
using Info = const char*(VR_STDCALL*)(int32_t);

// The last session number drawn by this process; 0 until the first draw.
uint32_t g_last_session = 0;

struct KeyValueFree {
  void operator()(KEYVALUE* d) const noexcept { KEYVALUE_destroi(d); }
};
using Dictionary = std::unique_ptr<KEYVALUE, KeyValueFree>;

bool ascii_equal_nocase(const char* a, const char* b) { return vorn::plat::equals_nocase(a, b); }

}  // namespace

// The position is the context's model_index and the text becomes part of the library's file name:
// index 14 loads SATDRV_SIMULADO.DLL. A new model therefore needs an adapter named after its
// entry.
const char* const kModels[kModelCount] = {
    "DIMEP", "DIMEP2", "SWEDA",  "SWEDA_DUAL", "URANO", "BEMATECH", "KRYPTUS", "GERTEC",
    "TANCA", "ELGIN",  "ELGIN2", "NITERE",     "EPSON", "DARUMA",   "SIMULADO"};

// Copies at most n - 1 bytes and terminates the result; with n = 4, "ABCDE" becomes "ABC". A null
// text gives an empty string, and n = 0 leaves the buffer untouched because there is no room even
// for the terminator.
void copy_cut(char* out, std::size_t n, const char* text) {
  if (n == 0) return;
  std::size_t len = text ? std::strlen(text) : 0;
  if (len > n - 1) len = n - 1;
  if (len) std::memcpy(out, text, len);
  out[len] = '\0';
}

// ---- Traces ------------------------------------------------------------------

void trace(const char* format, ...) {
  // There is no level check here: callers that should stay silent at level 0 test ctx->trace_level
  // themselves.
  va_list args;
  va_start(args, format);
  SATLOGCHAN_p_lista_print(kTag, format, &args);
  va_end(args);
}

void trace_entry(const SATCORE_CTX* ctx, const char* name, int32_t session, const char* data,
                 int32_t length) {
  if (ctx->trace_level <= 0) return;
  trace("%s(nS=%d,%db)...", name, static_cast<int>(session), static_cast<int>(length));
  // Levels 1 to 5 stop at the line with the sizes, 6 to 10 add the data cut to 1024 bytes, and 11
  // upwards dumps all of it. A 2000-byte document is thus logged as 1024 bytes at level 8 and
  // whole at level 11.
  if (ctx->trace_level <= 5 || !data) return;
  if (length > 1024 && ctx->trace_level <= 10) SATLOGCHAN_txt_dump(kTag, "tx_trunc", data, 1024);
  else SATLOGCHAN_txt_dump(kTag, "tx", data, length);
}

void trace_entry(const SATCORE_CTX* ctx, const char* name, int32_t session) {
  if (ctx->trace_level <= 0) return;
  trace("%s(nS=%d)...", name, static_cast<int>(session));
}

void trace_reply(const SATCORE_CTX* ctx, const char* name, const char* reply) {
  // Tested before the level, so a null reply is logged even with traces off, and strlen below
  // never sees one.
  if (!reply) {
    trace("%s() retornou NULL.", name);
    return;
  }
  if (ctx->trace_level <= 0) return;
  const int length = static_cast<int>(std::strlen(reply));
  if (ctx->trace_level <= 5) {
    trace("%s(),rx:%db.", name, length);
    return;
  }
  char caption[100];
  // The name is limited to 94 characters: with the five of "(),rx" and the terminator that fills
  // the 100 bytes exactly, so the suffix is never cut.
  std::snprintf(caption, sizeof caption, "%.94s(),rx", name);
  SATLOGCHAN_txt_dump(kTag, caption, reply, length);
}

void trace_result(const SATCORE_CTX* ctx, const char* name, int result) {
  // At level 0 only a non-zero result is logged.
  if (ctx->trace_level <= 0 && result == 0) return;
  trace("%s()=%d.", name, result);
}

// ---- Waits -------------------------------------------------------------------

void sleep_labelled(const char* label, int32_t ms) {
  trace("%s:dormindo %ldms...", label, static_cast<long>(ms));
  vorn::plat::time::sleep_ms(ms);
  trace("%s:acordando!", label);
}

void wait(SATCORE_CTX* ctx, Wait which) {
  struct Entry {
    int32_t* field;
    int32_t fallback;
    const char* label;
  };
  const Entry e = which == Wait::kBusy    ? Entry{&ctx->ms_busy, kDefaultBusyMs, "xx98"}
                  : which == Wait::kEmpty ? Entry{&ctx->ms_empty, kDefaultEmptyMs, "vazio"}
                  : which == Wait::kDivergence
                      ? Entry{&ctx->ms_divergence, kDefaultDivergenceMs, "SessDiverg"}
                      : Entry{&ctx->ms_query, kDefaultQueryMs, "consulta_sessao"};
  // The fallback is written back into the context, so an unset ms_busy becomes 950 at the first
  // wait and keeps that value for later ones.
  if (*e.field <= 0) *e.field = e.fallback;
  sleep_labelled(e.label, *e.field);
}

// ---- Contexts ----------------------------------------------------------------

int create(SATCORE_CTX** var) {
  if (!var) return kNoContext;
  void* p = mem::alloc(sizeof(SATCORE_CTX));
  if (!p) return kNoContext;
  // The context is raw zeroed memory and no constructor runs, so SATCORE_CTX has to remain plain
  // data. The zeros matter: a null adapter tells initialise and destroy that nothing is loaded,
  // and a zero wait means unset.
  std::memset(p, 0, sizeof(SATCORE_CTX));
  *var = static_cast<SATCORE_CTX*>(p);
  return kOk;
}

void destroy(SATCORE_CTX* ctx) {
  if (!ctx) return;
  // Freeing a loaded context would leave its adapter mapped for good.
  if (ctx->adapter) finalise(ctx);
  mem::release(ctx);
}

// ---- The adapter -------------------------------------------------------------

const char* model_of(const SATCORE_CTX* ctx) {
  // An index of -1 marks a model that is not in the table; the name as configured is then reported
  // instead.
  if (ctx->model_index >= 0 && ctx->model_index < kModelCount) return kModels[ctx->model_index];
  return ctx->model_name;
}

// Ties the slot to its exported name, then resolves it in the library. Registering on each call
// means the new table made by a reload needs no setup pass of its own. The slot must lie below
// kSlotCount, and the address may be used only after kOk.
int bind(SATCORE_CTX* ctx, int32_t slot, void** address) {
  if (!ctx->adapter) return kNoAdapter;
  if (LIBSLOTS_registra_funcao(ctx->adapter, slot, kSlotNames[slot]) != 0) return kNoSlotName;
  if (LIBSLOTS_pega_funcao(ctx->adapter, slot, kAlias, address) != 0) return kNoFunction;
  return kOk;
}

const char* adapter_info(SATCORE_CTX* ctx, int32_t type) {
  if (ctx->trace_level > 0) trace("%s(%d)...", "SATDRV_le_info", static_cast<int>(type));
  void* address = nullptr;
  // This empty text is the answer when the function cannot be bound. The adapter itself may still
  // answer null, which is why the callers test for it.
  const char* answer = "";
  if (bind(ctx, kLeInfo, &address) == kOk) answer = reinterpret_cast<Info>(address)(type);
  trace_reply(ctx, "SATDRV_le_info", answer);
  return answer;
}

namespace {

int32_t info_number(SATCORE_CTX* ctx, int32_t type) {
  const char* answer = adapter_info(ctx, type);
  return answer ? strtol32(answer) : 0;
}

void drop_table(SATCORE_CTX* ctx) {
  LIBSLOTS* table = ctx->adapter;
  // Cleared before the table is destroyed, so the context never points at a dead table and a later
  // bind returns kNoAdapter.
  ctx->adapter = nullptr;
  LIBSLOTS_destroi(table);
}

}  // namespace

// Expects no adapter in the context and a model_index within kModels; initialise ensures both by
// finalising first and stopping when read_config fails. On failure the context is left without an
// adapter.
int load_adapter(SATCORE_CTX* ctx) {
  LIBSLOTS* table = LIBSLOTS_cria(1, kSlotCount);
  if (!table) {
    trace("%s():LIBSLOTS=falha ao criar", "inicializa_biblioteca");
    return kNoTable;
  }
  char library[64];
  std::snprintf(library, sizeof library, "SATDRV_%s.DLL", kModels[ctx->model_index]);
  if (const int rc = LIBSLOTS_registra_biblioteca(table, kAlias, library); rc != 0) {
    LIBSLOTS_destroi(table);
    trace("%s():LIBSLOTS=%d.", "inicializa_biblioteca", rc);
    return kNotRegistered;
  }
  // bind works on ctx->adapter, so the table must be stored before the first lookup. From here on
  // a failure has to go through drop_table, which also clears this pointer.
  ctx->adapter = table;

  void* address = nullptr;
  int outcome = bind(ctx, kInicializa, &address);
  if (outcome != kOk) {
    trace("%s():LIBSLOTS=%d.", "SATDRV_inicializa", outcome);
  } else {
    // Any code other than kOk from the adapter is handed to the caller unchanged.
    outcome = reinterpret_cast<Init>(address)();
    trace("%s()=%d.", "SATDRV_inicializa", outcome);
  }
  if (outcome != kOk) {
    drop_table(ctx);
    trace("%s():LIBSLOTS=%d.", "inicializa_biblioteca", outcome);
    return outcome;
  }

  // The answers are copied before the next call into the adapter.
  const char* version = adapter_info(ctx, 3);
  copy_cut(ctx->adapter_version, sizeof ctx->adapter_version, version ? version : "");
  trace("BiblioFabric:[%s].", ctx->adapter_version);
  // These values are asked for at each load, so after a reload they describe the adapter just
  // loaded.
  ctx->busy_handling = info_number(ctx, 2);
  trace("Lib:tratando_xx98=%d.", static_cast<int>(ctx->busy_handling));
  ctx->reload_forbidden = info_number(ctx, 5);
  trace("Lib:recarga_proibida=%d.", static_cast<int>(ctx->reload_forbidden));
  ctx->adapter_reload_wait = info_number(ctx, 6);
  trace("Lib:recarga_ms_de_espera=%ld.", static_cast<long>(ctx->adapter_reload_wait));
  ctx->extended_sale = info_number(ctx, 4);
  trace("Lib:cmd_estendido=%d.", static_cast<int>(ctx->extended_sale));
  return kOk;
}

void unload_adapter(SATCORE_CTX* ctx) {
  void* address = nullptr;
  if (const int rc = bind(ctx, kTermina, &address); rc != kOk) {
    trace("%s():LIBSLOTS=%d.", "SATDRV_termina", rc);
  } else {
    // Must run while the table still exists, because the address belongs to the loaded library.
    reinterpret_cast<End>(address)();
    trace("%s().", "SATDRV_termina");
  }
  // The table goes even when SATDRV_termina could not be found. With nothing loaded, bind has
  // returned kNoAdapter and the call only leaves a trace.
  if (ctx->adapter) drop_table(ctx);
}

// Does nothing when the adapter forbids it or bit 8 of OPCOES is set: 12 (8 + 4) blocks the
// reload, 7 does not. If loading fails, the context stays without an adapter and later binds
// return kNoAdapter.
void reload_adapter(SATCORE_CTX* ctx) {
  if (ctx->reload_forbidden || (ctx->options & 0x8)) return;
  trace("Preparando recarga da biblioteca");
  unload_adapter(ctx);
  trace("Biblioteca removida da memoria.");
  // MS_RECARGA comes first, then the wait the adapter asked for, then 989. The adapter's figure is
  // kept in the context, so it is still readable after the unload.
  const int32_t ms = ctx->ms_reload > 0             ? ctx->ms_reload
                     : ctx->adapter_reload_wait > 0 ? ctx->adapter_reload_wait
                                                    : kDefaultReloadMs;
  sleep_labelled("recarga", ms);
  if (load_adapter(ctx) == kOk) trace("Biblioteca recarregada.");
}

// ---- Initialisation ----------------------------------------------------------

namespace {

// Reads SATCORE.CFG into the context: every present key, the first
// failure's code.
int read_config(SATCORE_CTX* ctx) {
  Dictionary d(KEYVALUE_constroi());
  if (!d) return kNoDictionary;
  KEYVALUE_muda_opcoes(d.get(), KEYVALUE_OPT_SEM_CAIXA);
  if (KEYVALUE_le_de_arquivo(d.get(), kConfigFile) <= 0) return kNoConfig;

  // A missing code or model does not stop the reading: the remaining keys, trace level included,
  // are still taken over, and result keeps the first failure.
  int result = kOk;
  if (const char* code = KEYVALUE_recupera(d.get(), "CODIGO_ATIVACAO")) {
    copy_cut(ctx->code, sizeof ctx->code, code);
  } else {
    result = kNoCode;
  }
  if (const char* model = KEYVALUE_recupera(d.get(), "MODELO_SAT")) {
    for (int k = 0; k < kModelCount; ++k) {
      if (ascii_equal_nocase(model, kModels[k])) {
        ctx->model_index = k;
        // Stores the table's spelling, since the comparison ignores case.
        copy_cut(ctx->model_name, sizeof ctx->model_name, kModels[k]);
        break;
      }
    }
    // Relies on initialise having set -1. The unknown name is kept so that model_of can still
    // report it.
    if (ctx->model_index < 0) {
      copy_cut(ctx->model_name, sizeof ctx->model_name, model);
      if (result == kOk) result = kNoModel;
    }
  } else if (result == kOk) {
    result = kNoModel;
  }
  const char* layouts = KEYVALUE_recupera(d.get(), "LAYOUTS");
  copy_cut(ctx->layouts, sizeof ctx->layouts, layouts && *layouts ? layouts : kDefaultLayouts);
  struct Number {
    const char* key;
    int32_t* field;
  } const numbers[] = {
      {"NIVEL_LOG", &ctx->trace_level}, {"OPCOES", &ctx->options},
      {"MS_XX98", &ctx->ms_busy},       {"MS_RECARGA", &ctx->ms_reload},
      {"MS_VAZIO", &ctx->ms_empty},     {"MS_SESSAO_DIVERGENTE", &ctx->ms_divergence},
      {"MS_CONSULTA", &ctx->ms_query},
  };
  // An absent key leaves its field alone, so without NIVEL_LOG the level stays at the 1 set by
  // initialise.
  for (const Number& n : numbers)
    if (const char* v = KEYVALUE_recupera(d.get(), n.key)) *n.field = strtol32(v);
  return result;
}

}  // namespace

int initialise(SATCORE_CTX* ctx) {
  trace("%s", kVersion);
  // Initialising a loaded context again would drop its table with the
  // adapter still mapped.
  if (ctx->adapter) finalise(ctx);
  // read_config sets the index only on a match, so one left from an earlier initialisation would
  // hide an unknown model.
  ctx->model_index = -1;
  ctx->model_name[0] = '\0';
  ctx->trace_level = 1;
  ctx->options = 0;
  const int rc = read_config(ctx);
  if (rc != kOk) {
    trace("%s():LIBSLOTS=falha ler config", "SATCORE_p_inicializa");
    return rc;
  }
  return load_adapter(ctx);
}

// Only the adapter goes; the context stays allocated and can be initialised again until destroy
// frees it.
void finalise(SATCORE_CTX* ctx) { unload_adapter(ctx); }

// ---- Session numbers ---------------------------------------------------------

namespace {

// The number SAT_SESSAO.CFG holds, when it is a usable one (1-999999).
uint32_t stored_session() {
  Dictionary d(KEYVALUE_constroi());
  if (!d) return 0;
  KEYVALUE_muda_opcoes(d.get(), KEYVALUE_OPT_SEM_CAIXA);
  if (KEYVALUE_le_de_arquivo(d.get(), kSessionFile) <= 0) return 0;
  int32_t n = 0;
  // Zero serves as "no number" because it lies outside the accepted range; draw_session then falls
  // back to a random start.
  if (!vorn::plat::parse_i32(KEYVALUE_recupera(d.get(), "nSessao"), 1, 999999, &n)) return 0;
  return static_cast<uint32_t>(n);
}

uint32_t random_start() {
  if (const auto n = vorn::plat::random::uniform(1, 999999)) return static_cast<uint32_t>(*n);
  // The kernel's source failed: the clock still differs between processes.
  return static_cast<uint32_t>(vorn::plat::time::wall_us() % 999999) + 1;
}

}  // namespace

int32_t draw_session() {
  // The file is read only while this process has no number; afterwards the count continues from
  // memory.
  if (g_last_session == 0) g_last_session = stored_session();
  if (g_last_session == 0) g_last_session = random_start();
  // 41 gives 42, while 999999 gives 0 and is moved on to 1. Zero must not be kept, as it would
  // mean that nothing has been drawn yet.
  uint32_t next = (g_last_session + 1) % 1000000;
  if (next == 0) next = 1;
  g_last_session = next;
  // Replaced whole: a crash leaves the old number or the new one, never an
  // empty file that would restart the numbering.
  char text[32];
  // The file holds the number being handed out, so the next process continues with the one after
  // it.
  std::snprintf(text, sizeof text, "nSessao=%u\r\n", next);
  vorn::plat::fs::replace_file(kSessionFile, text);
  return static_cast<int32_t>(next);
}

}  // namespace satcore
