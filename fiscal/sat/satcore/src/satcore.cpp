// satcore's exports: every one under the boundary kit's guard, the plain
// forms on the default context.
#include "vorn/satcore.h"

#include "core.hpp"
#include "vorn/plat/boundary.hpp"

using vorn::plat::guarded;
using vorn::plat::guarded_void;

namespace {
// The default context, from SATCORE_inicializa to SATCORE_finaliza.
SATCORE_CTX* g_default = nullptr;

const char* text_or_empty(const char* t) { return t ? t : ""; }
}  // namespace

extern "C" SATCORE_API const char _SATCORE_texto_id_versao[] = "SATCORE 1.10.5";
static_assert(sizeof _SATCORE_texto_id_versao == sizeof satcore::kVersion);

SATCORE_API int VR_STDCALL SATCORE_inicializa(void) {
  return guarded<int>(satcore::kNoContext, [] {
    if (!g_default) {
      if (const int rc = satcore::create(&g_default); rc != satcore::kOk) return rc;
    }
    return satcore::initialise(g_default);
  });
}

SATCORE_API void VR_STDCALL SATCORE_finaliza(void) {
  guarded_void([] {
    SATCORE_CTX* ctx = g_default;
    if (!ctx) return;
    satcore::finalise(ctx);
    g_default = nullptr;
    satcore::destroy(ctx);
  });
}

SATCORE_API int VR_STDCALL SATCORE_p_cria(SATCORE_CTX** var) {
  return guarded<int>(satcore::kNoContext, [&] { return satcore::create(var); });
}

SATCORE_API void VR_STDCALL SATCORE_p_destroi(SATCORE_CTX* ctx) {
  guarded_void([&] { satcore::destroy(ctx); });
}

SATCORE_API SATCORE_CTX** VR_STDCALL SATCORE_p_ptr_destroi(SATCORE_CTX** var) {
  guarded_void([&] {
    if (!var) return;
    SATCORE_CTX* ctx = *var;
    *var = nullptr;
    satcore::destroy(ctx);
  });
  return var;
}

SATCORE_API int VR_STDCALL SATCORE_p_inicializa(SATCORE_CTX* ctx) {
  return guarded<int>(satcore::kNoContext, [&] {
    if (!ctx) return static_cast<int>(satcore::kNoAdapter);
    return satcore::initialise(ctx);
  });
}

SATCORE_API void VR_STDCALL SATCORE_p_finaliza(SATCORE_CTX* ctx) {
  guarded_void([&] {
    if (ctx) satcore::finalise(ctx);
  });
}

SATCORE_API int32_t VR_STDCALL SATCORE_p_muda_nivel_log(SATCORE_CTX* ctx, int32_t n) {
  if (!ctx) return -1;
  const int32_t before = ctx->trace_level;
  if (n >= 0) ctx->trace_level = n;
  return before;
}

SATCORE_API int32_t VR_STDCALL SATCORE_p_muda_opcoes(SATCORE_CTX* ctx, int32_t n) {
  if (!ctx) return -1;
  const int32_t before = ctx->options;
  if (n >= 0) ctx->options = n;
  return before;
}

SATCORE_API const char* VR_STDCALL SATCORE_p_pega_modelo_sat(SATCORE_CTX* ctx) {
  if (!ctx) return "";
  if (ctx->model_index >= 0 && ctx->model_index < satcore::kModelCount)
    return satcore::kModels[ctx->model_index];
  return ctx->model_name;
}

SATCORE_API const char* VR_STDCALL SATCORE_pega_modelo_sat(void) {
  return SATCORE_p_pega_modelo_sat(g_default);
}

SATCORE_API const char* VR_STDCALL SATCORE_p_pega_versao_biblio_fabric(SATCORE_CTX* ctx) {
  return ctx ? ctx->adapter_version : "";
}

SATCORE_API int32_t VR_STDCALL SATCORE_p_pega_suporte_cmd_estendido(SATCORE_CTX* ctx) {
  return ctx ? ctx->extended_sale : 0;
}

SATCORE_API int VR_STDCALL SATCORE_p_le_info(SATCORE_CTX* ctx, DYNSTR** var, int32_t tipo) {
  return guarded<int>(satcore::kNoString, [&]() -> int {
    if (!ctx) return satcore::kNoAdapter;
    const char* answer = satcore::adapter_info(ctx, tipo);
    int rc = satcore::kOk;
    if (!answer) {
      rc = satcore::kNullReply;
    } else {
      if (!*answer) {
        if (tipo == 1) answer = ctx->layouts;
        else if (tipo == 2 || tipo == 4 || tipo == 5 || tipo == 6) answer = "0";
      }
      if (!var || DYNSTR_cria_inic(var, answer) != 0) rc = satcore::kNoString;
    }
    satcore::trace_result(ctx, "le_info", rc);
    return rc;
  });
}

SATCORE_API const char* VR_STDCALL SATCORE_versao_da_biblioteca(void) {
  return _SATCORE_texto_id_versao;
}

SATCORE_API int32_t VR_STDCALL SATCORE_pega_nSessao(void) {
  return guarded<int32_t>(0, [] { return satcore::draw_session(); });
}

SATCORE_API void VR_STDCALL SATCORE_p_guarda_signAC(SATCORE_CTX* ctx, const char* assinatura) {
  if (!ctx || !assinatura) return;
  satcore::copy_cut(ctx->signature, sizeof ctx->signature, assinatura);
}

SATCORE_API void VR_STDCALL SATCORE_guarda_signAC(const char* assinatura) {
  SATCORE_p_guarda_signAC(g_default, assinatura);
}

SATCORE_API const char* VR_STDCALL SATCORE_p_pega_signAC(SATCORE_CTX* ctx) {
  return ctx ? text_or_empty(ctx->signature) : "";
}

SATCORE_API const char* VR_STDCALL SATCORE_pega_signAC(void) {
  return SATCORE_p_pega_signAC(g_default);
}

SATCORE_API int VR_STDCALL SATCORERESP_cria(SATCORERESP** var, const char* texto) {
  return guarded<int>(satcore::kNoReplyRecord, [&] { return satcore::reply_create(var, texto); });
}

SATCORE_API void VR_STDCALL SATCORERESP_destroi(SATCORERESP* resp) { satcore::reply_destroy(resp); }

SATCORE_API int32_t VR_STDCALL SATCORERESP_contador(const SATCORERESP* resp) {
  return satcore::reply_count(resp);
}

SATCORE_API const char* VR_STDCALL SATCORERESP_campo(const SATCORERESP* resp, int32_t i) {
  return satcore::reply_field(resp, i);
}

SATCORE_API int32_t VR_STDCALL SATCORERESP_sessao(const SATCORERESP* resp) {
  return satcore::reply_count(resp) >= 1 ? satcore::reply_number(resp, 0) : 0;
}

SATCORE_API int32_t VR_STDCALL SATCORERESP_pega_EEEEE(const SATCORERESP* resp) {
  return satcore::reply_number(resp, 1);
}

SATCORE_API int32_t VR_STDCALL SATCORERESP_pega_CCCC(const SATCORERESP* resp) {
  return satcore::reply_number(resp, 2);
}

SATCORE_API void VR_STDCALL SATCORERESP_extrai_basico(const SATCORERESP* resp, int32_t* basico,
                                                      int32_t flags) {
  satcore::reply_basic(resp, basico, flags);
}
