// satcore's core: the context, the configuration, the model's adapter
// (binding, information, unloading, reloading), the labelled waits, the
// trace rules and the session numbers. The exports and the tests use it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "vorn/abi.h"
#include "vorn/libslots.h"

struct SATCORERESP;

struct SATCORE_CTX {
  LIBSLOTS* adapter;  // null while no adapter is loaded
  int32_t model_index;
  char model_name[50];
  char code[50];
  char layouts[30];
  char signature[350];
  int32_t trace_level;
  int32_t options;
  int32_t busy_handling;
  int32_t extended_sale;
  int32_t reload_forbidden;
  int32_t adapter_reload_wait;
  int32_t ms_reload;
  int32_t ms_empty;
  int32_t ms_divergence;
  int32_t ms_query;
  int32_t ms_busy;
  char adapter_version[50];
};

namespace satcore {

enum Code : int {
  kOk = 0,
  kNoTable = 25200,
  kNotRegistered = 25201,
  kNoAdapter = 25202,
  kNoSlotName = 25203,
  kNoFunction = 25204,
  kNoCode = 25205,
  kNoModel = 25206,
  kNoDictionary = 25207,
  kNullReply = 25208,
  kNoString = 25209,
  kNoContext = 25214,
  kNoReplyVariable = 25225,
  kNoReplyText = 25226,
  kNoReplyRecord = 25227,
  kNoReplyCopy = 25228,
  kNoConfig = 25234,
};

// Slots of the adapter table.
enum Slot : int32_t {
  kInicializa = 0,
  kTermina = 1,
  kAtivarSAT = 2,
  kComunicarCertificado = 3,
  kEnviarDadosVenda = 4,
  kEnvDadosVendaEstendido = 5,
  kCancelarUltimaVenda = 6,
  kConsultarSAT = 7,
  kTesteFimAFim = 8,
  kConsultarStatusOperacional = 9,
  kConsultarNumeroSessao = 10,
  kConfigurarInterfaceDeRede = 11,
  kAssociarAssinatura = 12,
  kAtualizarSoftwareSAT = 13,
  kExtrairLogs = 14,
  kBloquearSAT = 15,
  kDesbloquearSAT = 16,
  kTrocarCodigoDeAtivacao = 17,
  kLeInfo = 18,
  kSlotCount = 19,
};

inline constexpr char kVersion[] = "SATCORE 1.10.5";
inline constexpr int kModelCount = 15;
extern const char* const kModels[kModelCount];

// Contexts: zeroed, from the allocation-failure seam's allocator.
int create(SATCORE_CTX** var);
void destroy(SATCORE_CTX* ctx);  // finalises a loaded one first

int initialise(SATCORE_CTX* ctx);
void finalise(SATCORE_CTX* ctx);

// The binding rule: 0 with *address set, 25202 no table, 25203 the slot's
// name not registered, 25204 the adapter or its function missing.
int bind(SATCORE_CTX* ctx, int32_t slot, void** address);

// The model table's name of the configured model, or the configured text.
const char* model_of(const SATCORE_CTX* ctx);

int load_adapter(SATCORE_CTX* ctx);
void unload_adapter(SATCORE_CTX* ctx);
void reload_adapter(SATCORE_CTX* ctx);

// The adapter's answer for an information type: "" when it cannot be
// bound, possibly null.
const char* adapter_info(SATCORE_CTX* ctx, int32_t type);

// A labelled wait; a field of 0 or less takes its default first.
enum class Wait { kBusy, kEmpty, kDivergence, kQuery };
void wait(SATCORE_CTX* ctx, Wait which);
void sleep_labelled(const char* label, int32_t ms);

// Traces through the SAT log channel under the tag "SATCORE".
void trace(const char* format, ...) VR_PRINTF(1, 2);
void trace_entry(const SATCORE_CTX* ctx, const char* name, int32_t session, const char* data,
                 int32_t length);
void trace_entry(const SATCORE_CTX* ctx, const char* name, int32_t session);
void trace_reply(const SATCORE_CTX* ctx, const char* name, const char* reply);
void trace_result(const SATCORE_CTX* ctx, const char* name, int result);

// Session numbers, process-wide.
int32_t draw_session();

// The reply record: 0 or 25225-25228 (nothing kept on failure).
inline constexpr int32_t kMaxReplyFields = 30;
int reply_create(SATCORERESP** var, const char* text);
void reply_destroy(SATCORERESP* r);
int32_t reply_count(const SATCORERESP* r);
const char* reply_field(const SATCORERESP* r, int32_t i);  // null outside 0..count-1
int32_t reply_number(const SATCORERESP* r, int32_t i);     // decimal; -1 when absent
void reply_basic(const SATCORERESP* r, int32_t* out, int32_t flags);

// The difference files DIF/<local time>_<counter>_A.<session> (the reply)
// and _B.<session> (the session query's answer), each text and a line
// feed; nothing when DIF cannot be made a folder.
void write_differences(const char* reply, const char* answer, int32_t session);

// Copies at most n - 1 bytes and terminates.
void copy_cut(char* out, std::size_t n, const char* text);

}  // namespace satcore
