// satcore's exports: every one under the boundary kit's guard, the plain
// forms on the default context.
#include "vorn/satcore.h"

#include "core.hpp"
#include "command.hpp"
#include "operations.hpp"
#include "vorn/plat/boundary.hpp"

using vorn::plat::guarded;
using vorn::plat::guarded_void;

namespace {
// The default context, from SATCORE_inicializa to SATCORE_finaliza.
SATCORE_CTX* g_default = nullptr;

// Maps null to a static empty string, so a caller always gets terminated text. The result is
// borrowed: nobody frees it.
const char* text_or_empty(const char* t) { return t ? t : ""; }
}  // namespace

// The text is exported as data as well as through SATCORE_versao_da_biblioteca, which returns this
// same array. A const at namespace scope would have internal linkage in C++; the extern "C" gives
// it an external, unmangled name.
extern "C" SATCORE_API const char _SATCORE_texto_id_versao[] = "SATCORE 1.10.5";
// Compares sizes only: 14 characters plus the terminator, 15 bytes on both sides. A change such as
// 1.10.5 to 1.10.6 keeps the size and passes, so the two texts have to be edited together.
static_assert(sizeof _SATCORE_texto_id_versao == sizeof satcore::kVersion);

// The first call creates the default context; later calls keep it and run initialise on it again.
// If creation fails its code is returned and initialise is not reached. If initialise fails the
// context stays in g_default, so a new attempt reuses it and SATCORE_finaliza is still what
// releases it.
SATCORE_API int VR_STDCALL SATCORE_inicializa(void) {
  return guarded<int>(satcore::kNoContext, [] {
    if (!g_default) {
      if (const int rc = satcore::create(&g_default); rc != satcore::kOk) return rc;
    }
    return satcore::initialise(g_default);
  });
}

// Undoes SATCORE_inicializa. Without a default context it does nothing, so a second call is
// harmless, and a later SATCORE_inicializa starts from a fresh context. g_default is a plain
// pointer with no lock, so callers have to order this after their other plain calls.
SATCORE_API void VR_STDCALL SATCORE_finaliza(void) {
  guarded_void([] {
    SATCORE_CTX* ctx = g_default;
    if (!ctx) return;
    satcore::finalise(ctx);
    // Cleared after finalise and before destroy, so g_default never holds the address of a
    // released context. Text pointers taken from the default context have to be finished with by
    // now.
    g_default = nullptr;
    satcore::destroy(ctx);
  });
}

// Stores the new context through var and leaves it to the caller, who releases it with
// SATCORE_p_destroi or SATCORE_p_ptr_destroi. It is only created here: SATCORE_p_inicializa is a
// separate step.
SATCORE_API int VR_STDCALL SATCORE_p_cria(SATCORE_CTX** var) {
  return guarded<int>(satcore::kNoContext, [&] { return satcore::create(var); });
}

// Takes the pointer by value, so the caller's variable keeps the old address afterwards;
// SATCORE_p_ptr_destroi is the form that clears it. Only destroy is called here, so an initialised
// context goes through SATCORE_p_finaliza first, the order that SATCORE_finaliza keeps too.
SATCORE_API void VR_STDCALL SATCORE_p_destroi(SATCORE_CTX* ctx) {
  guarded_void([&] { satcore::destroy(ctx); });
}

// Clears the caller's variable before it destroys the context, so the variable is already null
// while the release runs. The argument comes back unchanged, null included.
SATCORE_API SATCORE_CTX** VR_STDCALL SATCORE_p_ptr_destroi(SATCORE_CTX** var) {
  guarded_void([&] {
    if (!var) return;
    SATCORE_CTX* ctx = *var;
    *var = nullptr;
    satcore::destroy(ctx);
  });
  return var;
}

// Unlike SATCORE_inicializa it never creates a context: null is answered with kNoAdapter. A
// context that went through SATCORE_p_finaliza can be initialised again, for instance after the
// configuration has changed.
SATCORE_API int VR_STDCALL SATCORE_p_inicializa(SATCORE_CTX* ctx) {
  return guarded<int>(satcore::kNoContext, [&] {
    // The cast makes both returns plain int; a lambda without a declared return type needs the
    // same type from each of them. SATCORE_p_le_info settles the same matter with "-> int".
    if (!ctx) return static_cast<int>(satcore::kNoAdapter);
    return satcore::initialise(ctx);
  });
}

// Ends the session with the adapter but keeps the object: the caller still owns ctx and either
// initialises it again or destroys it.
SATCORE_API void VR_STDCALL SATCORE_p_finaliza(SATCORE_CTX* ctx) {
  guarded_void([&] {
    if (ctx) satcore::finalise(ctx);
  });
}

// Reads and writes in one call. With level 2 stored, n = 5 returns 2 and stores 5; n = -1 then
// returns 5 and stores nothing. Since negative values are never stored from here, the -1 for a
// null context stands apart from any level set by this call.
SATCORE_API int32_t VR_STDCALL SATCORE_p_muda_nivel_log(SATCORE_CTX* ctx, int32_t n) {
  if (!ctx) return -1;
  const int32_t before = ctx->trace_level;
  if (n >= 0) ctx->trace_level = n;
  return before;
}

// Same protocol as the log level. The value is replaced whole, not merged: to change part of it,
// read it with -1, combine, and write the result back. Zero is stored like any other value.
SATCORE_API int32_t VR_STDCALL SATCORE_p_muda_opcoes(SATCORE_CTX* ctx, int32_t n) {
  if (!ctx) return -1;
  const int32_t before = ctx->options;
  if (n >= 0) ctx->options = n;
  return before;
}

SATCORE_API const char* VR_STDCALL SATCORE_p_pega_modelo_sat(SATCORE_CTX* ctx) {
  return ctx ? satcore::model_of(ctx) : "";
}

// The plain forms hand g_default to their p_ twin. It is null before SATCORE_inicializa and after
// SATCORE_finaliza, so the twin's null branch is also the answer for a call made too early or too
// late; here that is the empty text.
SATCORE_API const char* VR_STDCALL SATCORE_pega_modelo_sat(void) {
  return SATCORE_p_pega_modelo_sat(g_default);
}

// Hands out the context's own text, not a copy, so it has to be read before the context is
// destroyed.
SATCORE_API const char* VR_STDCALL SATCORE_p_pega_versao_biblio_fabric(SATCORE_CTX* ctx) {
  return ctx ? ctx->adapter_version : "";
}

// Zero stands both for a null context and for a context whose flag is zero; the caller cannot tell
// the two apart.
SATCORE_API int32_t VR_STDCALL SATCORE_p_pega_suporte_cmd_estendido(SATCORE_CTX* ctx) {
  return ctx ? ctx->extended_sale : 0;
}

// Asks the adapter for the information numbered tipo and returns it as a new DYNSTR, which the
// caller releases. A null answer is an error and leaves *var untouched; an empty answer is valid
// and may get a default first.
SATCORE_API int VR_STDCALL SATCORE_p_le_info(SATCORE_CTX* ctx, DYNSTR** var, int32_t tipo) {
  return guarded<int>(satcore::kNoString, [&]() -> int {
    // Returns before the trace, which needs a context to write to.
    if (!ctx) return satcore::kNoAdapter;
    const char* answer = satcore::adapter_info(ctx, tipo);
    int rc = satcore::kOk;
    if (!answer) {
      rc = satcore::kNullReply;
    } else {
      // Defaults for an adapter that answers with empty text: tipo 1 falls back on the context's
      // layouts, and 2, 4, 5 and 6 on "0". Any other number, 3 for instance, keeps the empty text,
      // and the caller receives an empty DYNSTR with kOk.
      if (!*answer) {
        if (tipo == 1) answer = ctx->layouts;
        else if (tipo == 2 || tipo == 4 || tipo == 5 || tipo == 6) answer = "0";
      }
      // var is tested first, so DYNSTR_cria_inic never sees a null target. The adapter has already
      // been asked by then: a null var changes the result code, not whether the query is made.
      if (!var || DYNSTR_cria_inic(var, answer) != 0) rc = satcore::kNoString;
    }
    // Reached by every outcome of the query, so the trace holds null replies and failed copies as
    // well as successes.
    satcore::trace_result(ctx, "le_info", rc);
    return rc;
  });
}

// Points at static storage, so it works before any context exists and the text outlives all of
// them.
SATCORE_API const char* VR_STDCALL SATCORE_versao_da_biblioteca(void) {
  return _SATCORE_texto_id_versao;
}

// draw_session takes no context, so this can be called without SATCORE_inicializa.
SATCORE_API int32_t VR_STDCALL SATCORE_pega_nSessao(void) {
  return guarded<int32_t>(0, [] { return satcore::draw_session(); });
}

// Null leaves the stored signature as it was. The size of the field goes along to bound the copy,
// and nothing is returned, so a caller who must know what was kept reads it back with
// SATCORE_p_pega_signAC.
SATCORE_API void VR_STDCALL SATCORE_p_guarda_signAC(SATCORE_CTX* ctx, const char* assinatura) {
  if (!ctx || !assinatura) return;
  satcore::copy_cut(ctx->signature, sizeof ctx->signature, assinatura);
}

// Has to follow SATCORE_inicializa: with no default context the signature is dropped without a
// sign.
SATCORE_API void VR_STDCALL SATCORE_guarda_signAC(const char* assinatura) {
  SATCORE_p_guarda_signAC(g_default, assinatura);
}

SATCORE_API const char* VR_STDCALL SATCORE_p_pega_signAC(SATCORE_CTX* ctx) {
  return ctx ? text_or_empty(ctx->signature) : "";
}

SATCORE_API const char* VR_STDCALL SATCORE_pega_signAC(void) {
  return SATCORE_p_pega_signAC(g_default);
}

// Builds a record from a reply text, independent of any context. The caller owns the record and
// releases it with SATCORERESP_destroi.
SATCORE_API int VR_STDCALL SATCORERESP_cria(SATCORERESP** var, const char* texto) {
  return guarded<int>(satcore::kNoReplyRecord, [&] { return satcore::reply_create(var, texto); });
}

SATCORE_API void VR_STDCALL SATCORERESP_destroi(SATCORERESP* resp) { satcore::reply_destroy(resp); }

SATCORE_API int32_t VR_STDCALL SATCORERESP_contador(const SATCORERESP* resp) {
  return satcore::reply_count(resp);
}

// Fields count from 0, as the readers below show: session in field 0, then fields 1 and 2.
// SATCORERESP_contador gives the number of fields.
SATCORE_API const char* VR_STDCALL SATCORERESP_campo(const SATCORERESP* resp, int32_t i) {
  return satcore::reply_field(resp, i);
}

// The count is checked first, so a reply without fields gives 0 here. For "701|06000|..." the
// result is 701.
SATCORE_API int32_t VR_STDCALL SATCORERESP_sessao(const SATCORERESP* resp) {
  return satcore::reply_count(resp) >= 1 ? satcore::reply_number(resp, 0) : 0;
}

// Field 1 as a number. An int32_t keeps no leading zeros, so compare with a number and not with
// the five-character text of the reply.
SATCORE_API int32_t VR_STDCALL SATCORERESP_pega_EEEEE(const SATCORERESP* resp) {
  return satcore::reply_number(resp, 1);
}

// Field 2 is not numeric in every reply: the status reply that command_test.cpp scripts has plain
// text there.
SATCORE_API int32_t VR_STDCALL SATCORERESP_pega_CCCC(const SATCORERESP* resp) {
  return satcore::reply_number(resp, 2);
}

SATCORE_API void VR_STDCALL SATCORERESP_extrai_basico(const SATCORERESP* resp, int32_t* basico,
                                                      int32_t flags) {
  satcore::reply_basic(resp, basico, flags);
}

// The pattern of all operations: the differing parameters go into the general slots of Args, and
// the Op tells run_operation which function they are for. This is the one operation that fills
// number2. The activation code is no parameter here; callers cannot pass one in.
SATCORE_API int VR_STDCALL SATCORE_p_AtivarSAT(SATCORE_CTX* ctx, DYNSTR** resposta, XMLWRAP** info,
                                               int32_t sessao, int32_t subcomando, const char* cnpj,
                                               int32_t cuf) {
  return guarded<int>(satcore::kNoString, [&] {
    satcore::Args a;
    // The meaning of number depends on the Op: the subcommand here, the session looked up in
    // ConsultarNumeroSessao, the option in TrocarCodigoDeAtivacao and the extension in
    // EnvDadosVendaEstendido.
    a.number = subcomando;
    a.text1 = cnpj;
    a.number2 = cuf;
    return satcore::run_operation(ctx, satcore::Op::kAtivarSAT, resposta, info, sessao, a);
  });
}

// g_default is passed on unchecked, so without a default context it is run_operation that receives
// the null. The same goes for the other x_ forms.
SATCORE_API int VR_STDCALL SATCORE_x_AtivarSAT(DYNSTR** resposta, XMLWRAP** info, int32_t sessao,
                                               int32_t subcomando, const char* cnpj, int32_t cuf) {
  return SATCORE_p_AtivarSAT(g_default, resposta, info, sessao, subcomando, cnpj, cuf);
}

SATCORE_API int VR_STDCALL SATCORE_p_ComunicarCertificadoICPBRASIL(SATCORE_CTX* ctx,
                                                                   DYNSTR** resposta,
                                                                   XMLWRAP** info, int32_t sessao,
                                                                   const char* certificado) {
  return guarded<int>(satcore::kNoString, [&] {
    satcore::Args a;
    a.text1 = certificado;
    return satcore::run_operation(ctx, satcore::Op::kComunicarCertificadoICPBRASIL, resposta, info,
                                  sessao, a);
  });
}

SATCORE_API int VR_STDCALL SATCORE_x_ComunicarCertificadoICPBRASIL(DYNSTR** resposta,
                                                                   XMLWRAP** info, int32_t sessao,
                                                                   const char* certificado) {
  return SATCORE_p_ComunicarCertificadoICPBRASIL(g_default, resposta, info, sessao, certificado);
}

SATCORE_API int VR_STDCALL SATCORE_p_EnviarDadosVenda(SATCORE_CTX* ctx, DYNSTR** resposta,
                                                      XMLWRAP** info, int32_t sessao,
                                                      const char* dados_venda) {
  return guarded<int>(satcore::kNoString, [&] {
    satcore::Args a;
    a.text1 = dados_venda;
    return satcore::run_operation(ctx, satcore::Op::kEnviarDadosVenda, resposta, info, sessao, a);
  });
}

SATCORE_API int VR_STDCALL SATCORE_x_EnviarDadosVenda(DYNSTR** resposta, XMLWRAP** info,
                                                      int32_t sessao, const char* dados_venda) {
  return SATCORE_p_EnviarDadosVenda(g_default, resposta, info, sessao, dados_venda);
}

// The key goes in text1 and the document in text2. Both are const char*, so the compiler would not
// notice a swap.
SATCORE_API int VR_STDCALL SATCORE_p_CancelarUltimaVenda(SATCORE_CTX* ctx, DYNSTR** resposta,
                                                         XMLWRAP** info, int32_t sessao,
                                                         const char* chave,
                                                         const char* dados_cancelamento) {
  return guarded<int>(satcore::kNoString, [&] {
    satcore::Args a;
    a.text1 = chave;
    a.text2 = dados_cancelamento;
    return satcore::run_operation(ctx, satcore::Op::kCancelarUltimaVenda, resposta, info, sessao,
                                  a);
  });
}

SATCORE_API int VR_STDCALL SATCORE_x_CancelarUltimaVenda(DYNSTR** resposta, XMLWRAP** info,
                                                         int32_t sessao, const char* chave,
                                                         const char* dados_cancelamento) {
  return SATCORE_p_CancelarUltimaVenda(g_default, resposta, info, sessao, chave,
                                       dados_cancelamento);
}

SATCORE_API int VR_STDCALL SATCORE_p_ConsultarSAT(SATCORE_CTX* ctx, DYNSTR** resposta,
                                                  XMLWRAP** info, int32_t sessao) {
  return guarded<int>(satcore::kNoString, [&] {
    // A const object without an initialiser is allowed only when Args supplies its own defaults.
    // The slots not set by an operation rely on those defaults, so a member added to Args needs
    // one too.
    const satcore::Args a;
    return satcore::run_operation(ctx, satcore::Op::kConsultarSAT, resposta, info, sessao, a);
  });
}

SATCORE_API int VR_STDCALL SATCORE_x_ConsultarSAT(DYNSTR** resposta, XMLWRAP** info,
                                                  int32_t sessao) {
  return SATCORE_p_ConsultarSAT(g_default, resposta, info, sessao);
}

// Fills the same slot as EnviarDadosVenda; the Op alone separates a test from a real sale.
SATCORE_API int VR_STDCALL SATCORE_p_TesteFimAFim(SATCORE_CTX* ctx, DYNSTR** resposta,
                                                  XMLWRAP** info, int32_t sessao,
                                                  const char* dados_venda) {
  return guarded<int>(satcore::kNoString, [&] {
    satcore::Args a;
    a.text1 = dados_venda;
    return satcore::run_operation(ctx, satcore::Op::kTesteFimAFim, resposta, info, sessao, a);
  });
}

SATCORE_API int VR_STDCALL SATCORE_x_TesteFimAFim(DYNSTR** resposta, XMLWRAP** info, int32_t sessao,
                                                  const char* dados_venda) {
  return SATCORE_p_TesteFimAFim(g_default, resposta, info, sessao, dados_venda);
}

// Gives the reply as raw text. SATCORE_p_pega_status_operacional is the form that turns the status
// into XML.
SATCORE_API int VR_STDCALL SATCORE_p_ConsultarStatusOperacional(SATCORE_CTX* ctx, DYNSTR** resposta,
                                                                XMLWRAP** info, int32_t sessao) {
  return guarded<int>(satcore::kNoString, [&] {
    const satcore::Args a;
    return satcore::run_operation(ctx, satcore::Op::kConsultarStatusOperacional, resposta, info,
                                  sessao, a);
  });
}

SATCORE_API int VR_STDCALL SATCORE_x_ConsultarStatusOperacional(DYNSTR** resposta, XMLWRAP** info,
                                                                int32_t sessao) {
  return SATCORE_p_ConsultarStatusOperacional(g_default, resposta, info, sessao);
}

// Two session numbers: sessao belongs to this call, sessao_consultada is the earlier one being
// asked about and travels in number.
SATCORE_API int VR_STDCALL SATCORE_p_ConsultarNumeroSessao(SATCORE_CTX* ctx, DYNSTR** resposta,
                                                           XMLWRAP** info, int32_t sessao,
                                                           int32_t sessao_consultada) {
  return guarded<int>(satcore::kNoString, [&] {
    satcore::Args a;
    a.number = sessao_consultada;
    return satcore::run_operation(ctx, satcore::Op::kConsultarNumeroSessao, resposta, info, sessao,
                                  a);
  });
}

SATCORE_API int VR_STDCALL SATCORE_x_ConsultarNumeroSessao(DYNSTR** resposta, XMLWRAP** info,
                                                           int32_t sessao,
                                                           int32_t sessao_consultada) {
  return SATCORE_p_ConsultarNumeroSessao(g_default, resposta, info, sessao, sessao_consultada);
}

SATCORE_API int VR_STDCALL SATCORE_p_ConfigurarInterfaceDeRede(SATCORE_CTX* ctx, DYNSTR** resposta,
                                                               XMLWRAP** info, int32_t sessao,
                                                               const char* dados_configuracao) {
  return guarded<int>(satcore::kNoString, [&] {
    satcore::Args a;
    a.text1 = dados_configuracao;
    return satcore::run_operation(ctx, satcore::Op::kConfigurarInterfaceDeRede, resposta, info,
                                  sessao, a);
  });
}

SATCORE_API int VR_STDCALL SATCORE_x_ConfigurarInterfaceDeRede(DYNSTR** resposta, XMLWRAP** info,
                                                               int32_t sessao,
                                                               const char* dados_configuracao) {
  return SATCORE_p_ConfigurarInterfaceDeRede(g_default, resposta, info, sessao, dados_configuracao);
}

// The signature sent is the argument. The one kept by SATCORE_p_guarda_signAC is not read here.
SATCORE_API int VR_STDCALL SATCORE_p_AssociarAssinatura(SATCORE_CTX* ctx, DYNSTR** resposta,
                                                        XMLWRAP** info, int32_t sessao,
                                                        const char* cnpj_valor,
                                                        const char* assinatura) {
  return guarded<int>(satcore::kNoString, [&] {
    satcore::Args a;
    a.text1 = cnpj_valor;
    a.text2 = assinatura;
    return satcore::run_operation(ctx, satcore::Op::kAssociarAssinatura, resposta, info, sessao, a);
  });
}

SATCORE_API int VR_STDCALL SATCORE_x_AssociarAssinatura(DYNSTR** resposta, XMLWRAP** info,
                                                        int32_t sessao, const char* cnpj_valor,
                                                        const char* assinatura) {
  return SATCORE_p_AssociarAssinatura(g_default, resposta, info, sessao, cnpj_valor, assinatura);
}

SATCORE_API int VR_STDCALL SATCORE_p_AtualizarSoftwareSAT(SATCORE_CTX* ctx, DYNSTR** resposta,
                                                          XMLWRAP** info, int32_t sessao) {
  return guarded<int>(satcore::kNoString, [&] {
    const satcore::Args a;
    return satcore::run_operation(ctx, satcore::Op::kAtualizarSoftwareSAT, resposta, info, sessao,
                                  a);
  });
}

SATCORE_API int VR_STDCALL SATCORE_x_AtualizarSoftwareSAT(DYNSTR** resposta, XMLWRAP** info,
                                                          int32_t sessao) {
  return SATCORE_p_AtualizarSoftwareSAT(g_default, resposta, info, sessao);
}

SATCORE_API int VR_STDCALL SATCORE_p_ExtrairLogs(SATCORE_CTX* ctx, DYNSTR** resposta,
                                                 XMLWRAP** info, int32_t sessao) {
  return guarded<int>(satcore::kNoString, [&] {
    const satcore::Args a;
    return satcore::run_operation(ctx, satcore::Op::kExtrairLogs, resposta, info, sessao, a);
  });
}

SATCORE_API int VR_STDCALL SATCORE_x_ExtrairLogs(DYNSTR** resposta, XMLWRAP** info,
                                                 int32_t sessao) {
  return SATCORE_p_ExtrairLogs(g_default, resposta, info, sessao);
}

SATCORE_API int VR_STDCALL SATCORE_p_BloquearSAT(SATCORE_CTX* ctx, DYNSTR** resposta,
                                                 XMLWRAP** info, int32_t sessao) {
  return guarded<int>(satcore::kNoString, [&] {
    const satcore::Args a;
    return satcore::run_operation(ctx, satcore::Op::kBloquearSAT, resposta, info, sessao, a);
  });
}

SATCORE_API int VR_STDCALL SATCORE_x_BloquearSAT(DYNSTR** resposta, XMLWRAP** info,
                                                 int32_t sessao) {
  return SATCORE_p_BloquearSAT(g_default, resposta, info, sessao);
}

// Differs from BloquearSAT in the Op alone, so the two constants must not be mixed up when one
// body is copied from the other.
SATCORE_API int VR_STDCALL SATCORE_p_DesbloquearSAT(SATCORE_CTX* ctx, DYNSTR** resposta,
                                                    XMLWRAP** info, int32_t sessao) {
  return guarded<int>(satcore::kNoString, [&] {
    const satcore::Args a;
    return satcore::run_operation(ctx, satcore::Op::kDesbloquearSAT, resposta, info, sessao, a);
  });
}

SATCORE_API int VR_STDCALL SATCORE_x_DesbloquearSAT(DYNSTR** resposta, XMLWRAP** info,
                                                    int32_t sessao) {
  return SATCORE_p_DesbloquearSAT(g_default, resposta, info, sessao);
}

// The new code and its confirmation are passed on without being compared, and the current code is
// not asked for. In the text commands, command 15 can carry the current code and is refused when
// that is wrong.
SATCORE_API int VR_STDCALL SATCORE_p_TrocarCodigoDeAtivacao(SATCORE_CTX* ctx, DYNSTR** resposta,
                                                            XMLWRAP** info, int32_t sessao,
                                                            int32_t opcao, const char* novo_codigo,
                                                            const char* confirmacao) {
  return guarded<int>(satcore::kNoString, [&] {
    satcore::Args a;
    a.number = opcao;
    a.text1 = novo_codigo;
    a.text2 = confirmacao;
    return satcore::run_operation(ctx, satcore::Op::kTrocarCodigoDeAtivacao, resposta, info, sessao,
                                  a);
  });
}

SATCORE_API int VR_STDCALL SATCORE_x_TrocarCodigoDeAtivacao(DYNSTR** resposta, XMLWRAP** info,
                                                            int32_t sessao, int32_t opcao,
                                                            const char* novo_codigo,
                                                            const char* confirmacao) {
  return SATCORE_p_TrocarCodigoDeAtivacao(g_default, resposta, info, sessao, opcao, novo_codigo,
                                          confirmacao);
}

// The one operation that fills answer, where the caller wants the XML reply. It has no x_ form, so
// it always needs an explicit context.
SATCORE_API int VR_STDCALL SATCORE_p_EnvDadosVendaEstendido(SATCORE_CTX* ctx, DYNSTR** resposta,
                                                            XMLWRAP** info, int32_t sessao,
                                                            const char* dados_venda,
                                                            int32_t extensao,
                                                            XMLWRAP** resposta_xml) {
  return guarded<int>(satcore::kNoString, [&] {
    satcore::Args a;
    a.text1 = dados_venda;
    a.number = extensao;
    a.answer = resposta_xml;
    return satcore::run_operation(ctx, satcore::Op::kEnvDadosVendaEstendido, resposta, info, sessao,
                                  a);
  });
}

// The command text is split and dispatched by run_command; the other two command exports end here.
// *resposta is output only: a DYNSTR already held there is not released, and after a refused
// command it is null.
SATCORE_API int VR_STDCALL SATCORE_p_processa_cmd_estendido(SATCORE_CTX* ctx, const char* texto,
                                                            DYNSTR** resposta, XMLWRAP** info,
                                                            int32_t extensao,
                                                            XMLWRAP** resposta_xml) {
  return guarded<int>(satcore::kNoCopy, [&] {
    return satcore::run_command(ctx, texto, resposta, info, extensao, resposta_xml);
  });
}

// Extension 0 with a null answer switches the extended sale off, which takes both arguments to
// happen.
SATCORE_API int VR_STDCALL SATCORE_p_processa_comando(SATCORE_CTX* ctx, const char* texto,
                                                      DYNSTR** resposta, XMLWRAP** info) {
  return SATCORE_p_processa_cmd_estendido(ctx, texto, resposta, info, 0, nullptr);
}

SATCORE_API int VR_STDCALL SATCORE_processa_comando(const char* texto, DYNSTR** resposta,
                                                    XMLWRAP** info) {
  return SATCORE_p_processa_cmd_estendido(g_default, texto, resposta, info, 0, nullptr);
}

// Answers 0 when texto is the context's activation code. A wrong code, a null text and a null
// context share one error code.
SATCORE_API int VR_STDCALL SATCORE_p_valida_codigo_de_ativacao(SATCORE_CTX* ctx,
                                                               const char* texto) {
  return satcore::check_code(ctx, texto);
}

// xml must already have an open writer: the configuration is written as a SATCORE_CONFIG element
// inside the element the caller has opened. The caller also closes the writer.
SATCORE_API int VR_STDCALL SATCORE_p_monta_xml_config(SATCORE_CTX* ctx, XMLWRAP** xml) {
  return guarded<int>(satcore::kNoAdapter, [&]() -> int {
    if (!ctx) return satcore::kNoAdapter;
    return satcore::write_config(ctx, xml);
  });
}

SATCORE_API int VR_STDCALL SATCORE_monta_xml_config(XMLWRAP** xml) {
  return SATCORE_p_monta_xml_config(g_default, xml);
}

// Queries the device and writes the outcome into status, whose writer the caller has opened. When
// the query fails its code is returned and status gets no content. One call uses up two session
// numbers, not one.
SATCORE_API int VR_STDCALL SATCORE_p_pega_status_operacional(SATCORE_CTX* ctx, XMLWRAP** status,
                                                             XMLWRAP** info) {
  return guarded<int>(satcore::kNoString, [&]() -> int {
    if (!ctx) return satcore::kNoAdapter;
    return satcore::status(ctx, status, info);
  });
}

// The same query without the info output; results and error codes are those of the full form.
SATCORE_API int VR_STDCALL SATCORE_p_le_e_monta_status_operacional(SATCORE_CTX* ctx,
                                                                   XMLWRAP** status) {
  return SATCORE_p_pega_status_operacional(ctx, status, nullptr);
}

SATCORE_API int VR_STDCALL SATCORE_le_e_monta_status_operacional(XMLWRAP** status) {
  return SATCORE_p_pega_status_operacional(g_default, status, nullptr);
}

// Works on a finished status document alone, without context or device. tamanho counts the
// terminator: with 5, the serial 900007777 comes back as "9000". A size of zero or less, or a null
// buffer, is an error.
SATCORE_API int VR_STDCALL SATCORE_extrai_numero_de_serie_de_status_operacional(XMLWRAP** status,
                                                                                char* buffer,
                                                                                int32_t tamanho) {
  return guarded<int>(satcore::kNoSerial,
                      [&] { return satcore::read_serial(status, buffer, tamanho); });
}

// Turns the 14 digits of DH_ATUAL into seconds since the epoch, read as local time. The result
// therefore depends on the time zone of the process, summer time included.
SATCORE_API int VR_STDCALL SATCORE_extrai_DH_ATUAL_de_status_operacional(XMLWRAP** status,
                                                                         int64_t* instante) {
  return guarded<int>(satcore::kClockNotTime,
                      [&] { return satcore::read_clock(status, instante); });
}
