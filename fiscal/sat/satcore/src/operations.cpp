// The SAT operations: one table row per function, the reply check every
// operation runs on the adapter's answer (empty, other-session and busy
// replies recovered by a session query, the optional comparison with the
// stored result), the session query with its retries, the information
// document and the activation-code exchange.
#include "operations.hpp"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vorn/dynstr.h"
#include "vorn/keyvalue.h"
#include "vorn/plat/fs.hpp"
#include "vorn/satlogchan.h"
#include "vorn/xmlwrap.h"

namespace satcore {

namespace {

constexpr const char* kTag = "SATCORE";
constexpr const char* kConfigFile = "SATCORE.CFG";

constexpr int32_t kQueryNotFound = 11003;
constexpr int32_t kQueryBusy = 11098;
constexpr int32_t kExchanged = 18000;
constexpr int kMaxQueries = 3;

struct DynstrFree {
  void operator()(DYNSTR* d) const noexcept { DYNSTR_destroi(d); }
};
using Text = std::unique_ptr<DYNSTR, DynstrFree>;

struct ReplyFree {
  void operator()(SATCORERESP* r) const noexcept { reply_destroy(r); }
};
using Record = std::unique_ptr<SATCORERESP, ReplyFree>;

struct KeyValueFree {
  void operator()(KEYVALUE* d) const noexcept { KEYVALUE_destroi(d); }
};
using Dictionary = std::unique_ptr<KEYVALUE, KeyValueFree>;

const char* text_of(const Text& t) {
  const char* s = t ? DYNSTR_str(t.get()) : nullptr;
  return s ? s : "";
}

// A new dynamic string holding the text; null when it cannot be made.
Text copy_text(const char* text) {
  DYNSTR* d = nullptr;
  if (DYNSTR_cria_inic(&d, text) != 0) {
    DYNSTR_destroi(d);
    return Text();
  }
  return Text(d);
}

void dump(const char* caption, const char* text) {
  SATLOGCHAN_txt_dump(kTag, caption, text, static_cast<int32_t>(std::strlen(text)));
}

void dump_named(const char* format, const char* name, const char* text) {
  char caption[128];
  std::snprintf(caption, sizeof caption, format, name);
  dump(caption, text);
}

// The reply's session and EEEEE (-1 each when the record cannot be made).
struct Basic {
  int32_t session = -1;
  int32_t code = -1;
};

Basic read_basic(const char* text) {
  SATCORERESP* r = nullptr;
  if (const int rc = reply_create(&r, text); rc != kOk) {
    trace("SATCORERESP_cria()=%d.", rc);
    return Basic{};
  }
  Record record(r);
  int32_t v[3];
  reply_basic(r, v, 0);
  trace("Resposta:s=%d;EEEEE=%d;CCCC=%d.", static_cast<int>(v[0]), static_cast<int>(v[1]),
        static_cast<int>(v[2]));
  return Basic{v[0], v[1]};
}

using QueryFn = const char*(VR_STDCALL*)(int32_t, const char*, int32_t);

// The ConsultarNumeroSessao operation without the reply check, so the
// recovery never recurses.
int run_query(SATCORE_CTX* ctx, DYNSTR** var, XMLWRAP** info, int32_t session, int32_t looked_up) {
  constexpr const char* kName = "ConsultarNumeroSessao";
  trace_entry(ctx, kName, session);
  int rc = kOk;
  void* address = nullptr;
  if (!var) {
    rc = kNoString;
  } else if (rc = bind(ctx, kConsultarNumeroSessao, &address); rc == kOk) {
    const char* reply = reinterpret_cast<QueryFn>(address)(session, ctx->code, looked_up);
    trace_reply(ctx, kName, reply);
    if (!reply) {
      rc = kNullReply;
    } else if (Text copy = copy_text(reply); !copy) {
      rc = kNoString;
    } else {
      if (info) write_information(info, nullptr, -1, -1);
      *var = copy.release();
    }
  }
  trace_result(ctx, kName, rc);
  return rc;
}

// Asks the device for the stored result of session n: 0 with the answer,
// 25239 not stored, 25240 still busy after three queries, or the query's
// own failure. One number is drawn and reused for the retries.
int query_session(SATCORE_CTX* ctx, Text* out, int32_t n) {
  const int32_t m = draw_session();
  for (int round = 1;; ++round) {
    DYNSTR* answer = nullptr;
    if (const int rc = run_query(ctx, &answer, nullptr, m, n); rc != kOk) return rc;
    Text held(answer);
    const Basic b = read_basic(text_of(held));
    trace("ConsultarNumeroSessao(%d,%d):nS=%d;EEEEE=%d.", static_cast<int>(m), static_cast<int>(n),
          static_cast<int>(b.session), static_cast<int>(b.code));
    if (b.code == kQueryNotFound) return kSessionNotFound;
    if (b.code == kQueryBusy) {
      if (round == kMaxQueries) return kSessionBusy;
      wait(ctx, Wait::kQuery);
      continue;
    }
    *out = std::move(held);
    return kOk;
  }
}

}  // namespace

// Keeps the new code in SATCORE.CFG: every pair of the file the read found,
// in key order, replaced whole with the old file's permission bits.
bool store_code(const char* code) {
  Dictionary d(KEYVALUE_constroi());
  if (!d) return false;
  KEYVALUE_muda_opcoes(d.get(), KEYVALUE_OPT_SEM_CAIXA);
  // Without the old pairs the rewrite would lose every other setting.
  if (KEYVALUE_le_de_arquivo(d.get(), kConfigFile) <= 0) return false;
  if (!KEYVALUE_guarda(d.get(), "CODIGO_ATIVACAO", code)) return false;
  std::string bytes;
  for (KEYVALUE_IT it = KEYVALUE_inicio(d.get()), end = KEYVALUE_fim(d.get()); it != end;
       KEYVALUE_IT_anda(&it)) {
    bytes += KEYVALUE_IT_getChave(it);
    bytes += '=';
    bytes += KEYVALUE_IT_getValor(it);
    bytes += "\r\n";
  }
  const int rc = vorn::plat::fs::replace_file(kConfigFile, bytes,
                                              vorn::plat::fs::kCommit | vorn::plat::fs::kKeepMode);
  explicit_bzero(bytes.data(), bytes.size());
  return rc == 0;
}

int query_stored(SATCORE_CTX* ctx, DYNSTR** var, int32_t session) {
  Text answer;
  const int rc = query_session(ctx, &answer, session);
  *var = answer.release();
  return rc;
}

void write_information(XMLWRAP** h, const char* reply, int32_t cod, int32_t message) {
  // A handle still holding the previous call's document would refuse the
  // writer and leave the host reading the old reply's code; so would an
  // early return below.
  XMLWRAP_descarta(h);
  Record record;
  if (reply) {
    SATCORERESP* r = nullptr;
    if (reply_create(&r, reply) != kOk) return;
    record.reset(r);
  }
  if (XMLWRAP_cria_escritor(h, "SATDRV_INFO") != 0) return;
  const auto child = [&](const char* name, int32_t index) {
    const char* field = reply_field(record.get(), index);
    if (field && *field) XMLWRAP_escritor_grava_tag(h, name, field);
  };
  child("cod", cod);
  child("mensagemSEFAZ", message);
  XMLWRAP_fecha_escritor(h);
}

int check_reply(SATCORE_CTX* ctx, const Check& c, const char* reply, DYNSTR** var, XMLWRAP** info) {
  trace_reply(ctx, c.name, reply);
  if (!reply) return kNullReply;
  const int32_t s = c.session;
  Text held;
  if (!*reply) {
    trace("*** Resposta vazia!");
    wait(ctx, Wait::kEmpty);
    if (const int rc = query_session(ctx, &held, s); rc != kOk) {
      trace("Vazio:consulta_sessao(%d)=%d.", static_cast<int>(s), rc);
      reload_adapter(ctx);
      return rc;
    }
    trace("Vazio:consulta_sessao(%d) recuperou.", static_cast<int>(s));
  } else {
    held = copy_text(reply);
    if (!held) return kNoString;
  }
  // From here on only the copy is read: the adapter's text is gone at its
  // next call.
  Basic b = read_basic(text_of(held));
  if (c.expected >= 0 && b.code != c.expected)
    trace("%s(),EEEEE:veio %d,esperava %d.", c.name, static_cast<int>(b.code),
          static_cast<int>(c.expected));

  if (s > 0 && b.session != s) {
    trace("*** SessDiverg(veio %d,esperava %d).", static_cast<int>(b.session), static_cast<int>(s));
    dump_named("%s(),SessDiverg,descarte", c.name, text_of(held));
    wait(ctx, Wait::kDivergence);
    Text answer;
    if (const int rc = query_session(ctx, &answer, s); rc != kOk) {
      trace("SessDiverg:consulta_sessao(%d)=%d.", static_cast<int>(s), rc);
      return rc;
    }
    held = std::move(answer);
    b = read_basic(text_of(held));
    if (b.session != s) {
      trace("SessDiverg:consulta_sessao nao recuperou(veio %d,esperava %d).",
            static_cast<int>(b.session), static_cast<int>(s));
      held.reset();
      reload_adapter(ctx);
      return kDivergence;
    }
    trace("SessDiverg:consulta_sessao(%d) recuperou.", static_cast<int>(s));
  }

  const bool busy_on = ctx->busy_handling && c.busy > 0;
  const bool compare_on = (ctx->options & 0x4) && !(ctx->options & 0x1);
  if (s > 0 && (busy_on || compare_on)) {
    if (busy_on && b.code == c.busy) {
      wait(ctx, Wait::kBusy);
      Text answer;
      if (const int rc = query_session(ctx, &answer, s); rc != kOk) {
        // The busy reply stays: the host reads its EEEEE.
        trace("EmProc(EEEEE=%d,sessao=%d):r=%d.", static_cast<int>(b.code), static_cast<int>(s),
              rc);
      } else {
        trace("EmProc(EEEEE=%d,sessao=%d):usando consulta.", static_cast<int>(b.code),
              static_cast<int>(s));
        held = std::move(answer);
        b = read_basic(text_of(held));
      }
    } else if (compare_on && (c.expected == -1 || c.expected == b.code)) {
      Text answer;
      if (query_session(ctx, &answer, s) == kOk &&
          std::strcmp(text_of(answer), text_of(held)) != 0) {
        if (!(ctx->options & 0x2)) write_differences(text_of(held), text_of(answer), s);
        dump_named("%s()dif!orig", c.name, text_of(held));
        dump_named("%s()dif!novo", c.name, text_of(answer));
        return kDiffers;
      }
    }
  }

  if (info) write_information(info, text_of(held), c.cod, c.message);
  *var = held.release();
  return kOk;
}

// ---- The operations ------------------------------------------------------------

namespace {

using AtivarFn = const char*(VR_STDCALL*)(int32_t, int32_t, const char*, const char*, int32_t);
using CodeTextFn = const char*(VR_STDCALL*)(int32_t, const char*, const char*);
using CodeTwoTextsFn = const char*(VR_STDCALL*)(int32_t, const char*, const char*, const char*);
using SessionFn = const char*(VR_STDCALL*)(int32_t);
using CodeFn = const char*(VR_STDCALL*)(int32_t, const char*);
using ExchangeFn = const char*(VR_STDCALL*)(int32_t, const char*, int32_t, const char*,
                                            const char*);
using ExtendedFn = int(VR_STDCALL*)(int32_t, const char*, const char*, int32_t, XMLWRAP**);

// The data text an entry trace carries, by argument: none, the first text
// or the second.
enum class Data { kNone, kFirst, kSecond };

struct Row {
  Op op;
  int32_t slot;
  const char* name;
  Shape shape;
  Data data;
  bool checked;  // the operation's own session goes to the check
  int32_t expected;
  int32_t busy;
  int32_t cod;
  int32_t message;
};

constexpr Row kRows[] = {
    {Op::kAtivarSAT, kAtivarSAT, "AtivarSAT", Shape::kAtivar, Data::kNone, false, -1, -1, 3, 4},
    {Op::kComunicarCertificadoICPBRASIL, kComunicarCertificado, "ComunicarCertificadoICPBRASIL",
     Shape::kCodeText, Data::kNone, false, -1, -1, 3, 4},
    {Op::kEnviarDadosVenda, kEnviarDadosVenda, "EnviarDadosVenda", Shape::kCodeText, Data::kFirst,
     true, 6000, 6098, 4, 5},
    {Op::kEnvDadosVendaEstendido, kEnvDadosVendaEstendido, "EnvDadosVendaEstendido",
     Shape::kExtended, Data::kFirst, true, 6000, 6098, 4, 5},
    {Op::kCancelarUltimaVenda, kCancelarUltimaVenda, "CancelarUltimaVenda", Shape::kCodeTwoTexts,
     Data::kSecond, true, 7000, 7098, 4, 5},
    {Op::kConsultarSAT, kConsultarSAT, "ConsultarSAT", Shape::kSession, Data::kNone, false, -1, -1,
     3, 4},
    {Op::kTesteFimAFim, kTesteFimAFim, "TesteFimAFim", Shape::kCodeText, Data::kFirst, false, -1,
     -1, 3, 4},
    {Op::kConsultarStatusOperacional, kConsultarStatusOperacional, "ConsultarStatusOperacional",
     Shape::kCode, Data::kNone, true, -1, -1, 3, 4},
    {Op::kConsultarNumeroSessao, kConsultarNumeroSessao, "ConsultarNumeroSessao", Shape::kCodeInt,
     Data::kNone, false, -1, -1, -1, -1},
    {Op::kConfigurarInterfaceDeRede, kConfigurarInterfaceDeRede, "ConfigurarInterfaceDeRede",
     Shape::kCodeText, Data::kFirst, false, -1, -1, 3, 4},
    {Op::kAssociarAssinatura, kAssociarAssinatura, "AssociarAssinatura", Shape::kCodeTwoTexts,
     Data::kNone, false, -1, -1, 3, 4},
    {Op::kAtualizarSoftwareSAT, kAtualizarSoftwareSAT, "AtualizarSoftwareSAT", Shape::kCode,
     Data::kNone, false, -1, -1, 3, 4},
    {Op::kExtrairLogs, kExtrairLogs, "ExtrairLogs", Shape::kCode, Data::kNone, false, -1, -1, 3, 4},
    {Op::kBloquearSAT, kBloquearSAT, "BloquearSAT", Shape::kCode, Data::kNone, false, -1, -1, 3, 4},
    {Op::kDesbloquearSAT, kDesbloquearSAT, "DesbloquearSAT", Shape::kCode, Data::kNone, false, -1,
     -1, 3, 4},
    {Op::kTrocarCodigoDeAtivacao, kTrocarCodigoDeAtivacao, "TrocarCodigoDeAtivacao",
     Shape::kExchange, Data::kNone, false, -1, -1, 3, 4},
};
static_assert(sizeof kRows / sizeof kRows[0] == static_cast<std::size_t>(Op::kCount));

const Row& row_of(Op op) { return kRows[static_cast<int>(op)]; }

// The answer document of the extended sale holds the reply under
// pagamentos/EnviarDadosVenda/resposta, read as Latin-1 like any reply.
int extended_reply(XMLWRAP** answer, Text* out) {
  if (!answer || !*answer) return kNoExtendedSale;
  if (_XMLWRAP_procura_subnivel(answer, 0, -1, "pagamentos", "EnviarDadosVenda", nullptr) != 0)
    return kNoExtendedSale;
  DYNSTR* d = nullptr;
  const int rc = XMLWRAP_extrai_DYNSTR_UTF8_de_tag(answer, 0, "resposta", &d, nullptr);
  if (rc != 0) {
    DYNSTR_destroi(d);
    return rc == 7 ? static_cast<int>(kNoExtendedReply) : static_cast<int>(kNoString);
  }
  out->reset(d);
  return kOk;
}

// After a checked exchange: 18000 keeps the new code in the file and the
// context. The reply stays in the caller's variable for 25229 and 25230.
int finish_exchange(SATCORE_CTX* ctx, const char* reply, const char* new_code) {
  SATCORERESP* r = nullptr;
  int32_t code = -1;
  if (reply_create(&r, reply) == kOk) {
    code = reply_number(r, 1);
    reply_destroy(r);
  }
  if (code != kExchanged) return kExchangeRefused;
  // A null code stored would drop the key from the file.
  if (!new_code) return kExchangeNotKept;
  const bool kept = store_code(new_code);
  // The device has the new code either way.
  copy_cut(ctx->code, sizeof ctx->code, new_code);
  if (!kept) {
    trace("Cod.ativacao nao gravado em \"%s\".", kConfigFile);
    return kExchangeNotKept;
  }
  trace("Cod.ativacao alterado em \"%s\".", kConfigFile);
  return kOk;
}

}  // namespace

int run_operation(SATCORE_CTX* ctx, Op op, DYNSTR** var, XMLWRAP** info, int32_t session,
                  const Args& a) {
  const Row& row = row_of(op);
  // Nothing goes to the device when its reply could not be handed back.
  if (var) *var = nullptr;
  if (!var) {
    if (ctx) trace_result(ctx, row.name, kNoString);
    return kNoString;
  }
  if (!ctx) return kNoAdapter;
  if (op == Op::kConsultarNumeroSessao) return run_query(ctx, var, info, session, a.number);

  const char* data = row.data == Data::kFirst    ? a.text1
                     : row.data == Data::kSecond ? a.text2
                                                 : nullptr;
  if (row.data != Data::kNone)
    trace_entry(ctx, row.name, session, data, data ? static_cast<int32_t>(std::strlen(data)) : 0);
  else trace_entry(ctx, row.name, session);

  void* address = nullptr;
  int rc = bind(ctx, row.slot, &address);
  if (rc == kOk) {
    const char* code = ctx->code;
    const char* reply = nullptr;
    Text extended;
    switch (row.shape) {
      case Shape::kAtivar:
        reply = reinterpret_cast<AtivarFn>(address)(session, a.number, code, a.text1, a.number2);
        break;
      case Shape::kCodeText:
        reply = reinterpret_cast<CodeTextFn>(address)(session, code, a.text1);
        break;
      case Shape::kCodeTwoTexts:
        reply = reinterpret_cast<CodeTwoTextsFn>(address)(session, code, a.text1, a.text2);
        break;
      case Shape::kSession:
        reply = reinterpret_cast<SessionFn>(address)(session);
        break;
      case Shape::kCode:
        reply = reinterpret_cast<CodeFn>(address)(session, code);
        break;
      case Shape::kCodeInt:
        break;  // the session query, above
      case Shape::kExchange:
        reply = reinterpret_cast<ExchangeFn>(address)(session, code, a.number, a.text1, a.text2);
        break;
      case Shape::kExtended:
        // Without an answer document the sale's reply could not be read.
        if (!a.answer) {
          rc = kNoExtendedSale;
          break;
        }
        rc = reinterpret_cast<ExtendedFn>(address)(session, code, a.text1, a.number, a.answer);
        if (rc == kOk) rc = extended_reply(a.answer, &extended);
        reply = text_of(extended);
        break;
    }
    if (rc == kOk) {
      const Check check{row.name,   row.checked ? session : 0, row.expected, row.busy, row.cod,
                        row.message};
      rc = check_reply(ctx, check, reply, var, info);
    }
    if (rc == kOk && row.shape == Shape::kExchange)
      rc = finish_exchange(ctx, DYNSTR_str(*var), a.text1);
  }
  trace_result(ctx, row.name, rc);
  return rc;
}

}  // namespace satcore
