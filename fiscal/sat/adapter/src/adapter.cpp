// The SAT maker adapter: one source for every build. The build's descriptor
// (SATDRV_DESCRIPTOR, builds/<model>.hpp) names the maker's library, its
// calling convention, the slot count, the information answers and the
// traces; everything else is the same in all thirteen.
#include "vorn/satdrv.h"

#include <cstdarg>
#include <cstring>

#include SATDRV_DESCRIPTOR
#include "vorn/libslots.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/satlogchan.h"

namespace {

using satdrv::kBuild;
using vorn::plat::guarded;
using vorn::plat::guarded_void;

// Forwards the SAT exports to the maker's library through one process-wide slot table.
// SATDRV_inicializa creates the table and registers the library under an alias; a SAT export then
// goes through forward, which has bind look up its slot, casts the address to the build's calling
// convention and returns the maker's pointer. SATDRV_termina drops the table, after which the SAT
// exports answer null until the next initialisation. The information and error exports share the
// same table and bind, but use slot 15.
constexpr const char* kAlias = "SAT";
constexpr int kNoTable = 23501;
constexpr int kNotRegistered = 23502;
constexpr int kNoErrorFunction = 23503;

// The maker's functions, in the build's calling convention.
using Ativar = const char*(SATDRV_MAKER_CALL*)(int32_t, int32_t, const char*, const char*, int32_t);
using CodeText = const char*(SATDRV_MAKER_CALL*)(int32_t, const char*, const char*);
using CodeTwoTexts = const char*(SATDRV_MAKER_CALL*)(int32_t, const char*, const char*,
                                                     const char*);
using SessionOnly = const char*(SATDRV_MAKER_CALL*)(int32_t);
using CodeOnly = const char*(SATDRV_MAKER_CALL*)(int32_t, const char*);
using CodeInt = const char*(SATDRV_MAKER_CALL*)(int32_t, const char*, int32_t);
using Exchange = const char*(SATDRV_MAKER_CALL*)(int32_t, const char*, int32_t, const char*,
                                                 const char*);
using Version = const char*(SATDRV_MAKER_CALL*)(void);
using ErrorNumber = int32_t(SATDRV_MAKER_CALL*)(intptr_t);

// Process-wide and unlocked, as the layer above expects; null while unbound.
LIBSLOTS* g_table = nullptr;

// Declared apart from its body because GCC rejects a trailing attribute on a function definition;
// 1 and 2 are the positions of the format and of the first variable argument.
void trace(const char* format, ...) VR_PRINTF(1, 2);
void trace(const char* format, ...) {
  va_list args;
  va_start(args, format);
  SATLOGCHAN_p_lista_print(kBuild.model, format, &args);
  va_end(args);
}

// Names the slot (the first name stays) and fetches it from the maker's
// library, which the first fetch loads. A failure is traced with
// libslots' code.
void* bind(int32_t slot, const char* name) {
  void* address = nullptr;
  int rc = LIBSLOTS_registra_funcao(g_table, slot, name);
  // Fetches only after the naming succeeded, so rc keeps the first error and the trace reports
  // that one.
  if (rc == 0) rc = LIBSLOTS_pega_funcao(g_table, slot, kAlias, &address);
  if (rc != 0) {
    // With an absent maker file the first sale traces "EnviarDadosVenda():LIBSLOTS=3"; a repeat on
    // the same slot traces 17.
    trace("%s():LIBSLOTS=%d", name, rc);
    return nullptr;
  }
  return address;
}

// A length is traced only when two conditions meet: the function asks for kLength and the build's
// reply_trace is set.
enum class Trace { kNone, kLength };

// One SAT function: unbound answers null without touching libslots; the
// maker's pointer is handed back as it came, never copied.
template <class Fn, class... Args>
const char* forward(int32_t slot, const char* name, Trace reply_trace, Args... args) {
  return guarded<const char*>(nullptr, [&]() -> const char* {
    // Checked on each call, so an export used before SATDRV_inicializa or after SATDRV_termina
    // answers null instead of passing a null table to bind.
    if (!g_table) return nullptr;
    void* address = bind(slot, name);
    if (!address) return nullptr;
    // The address carries no type, so the compiler cannot check Fn against the maker's function.
    // Parameters and calling convention must both match; on 32-bit Windows a wrong convention
    // leaves the stack unbalanced.
    const char* reply = reinterpret_cast<Fn>(address)(args...);
    if (kBuild.reply_trace && reply_trace == Trace::kLength) {
      // strlen needs a non-null text, hence the separate NULL trace. The cast matches %ld, since
      // size_t is wider than long on 64-bit Windows; a five-byte reply to ConsultarSAT gives
      // "ConsultarSAT():5b.".
      if (reply) trace("%s():%ldb.", name, static_cast<long>(std::strlen(reply)));
      else trace("%s():NULL.", name);
    }
    return reply;
  });
}

}  // namespace

SATDRV_API int VR_STDCALL SATDRV_inicializa(void) {
  return guarded<int>(kNoTable, [] {
    // A table that already exists is kept: replacing it would leave the
    // maker's library loaded and its slots lost for the rest of the process.
    if (g_table) return 0;
#ifdef SATDRV_INIT_ANSWER
    // A test build may answer its own code instead.
    if (const int answer = SATDRV_INIT_ANSWER(); answer != 0) return answer;
#endif
    // The new table stays in a local until it is complete, so a failure below leaves g_table null
    // and the SAT exports unbound.
    LIBSLOTS* table = LIBSLOTS_cria(1, kBuild.slots);
    if (!table) {
      trace("SATDRV_inicializa():LIBSLOTS=falha ao criar");
      return kNoTable;
    }
    const int rc = LIBSLOTS_registra_biblioteca(table, kAlias, kBuild.maker_file);
    if (rc != 0) {
      // Nothing else holds this table yet, so it must be released here or it would leak; rc is a
      // plain number and can still be traced afterwards.
      LIBSLOTS_destroi(table);
      trace("SATDRV_inicializa():LIBSLOTS=%d", rc);
      return kNotRegistered;
    }
    // Publishing comes after registration: from here on forward finds a table whose alias is
    // already known.
    g_table = table;
    if (kBuild.success_trace) trace("SATDRV_inicializa()=0.");
    return 0;
  });
}

SATDRV_API void VR_STDCALL SATDRV_termina(void) {
  guarded_void([] {
    LIBSLOTS* table = g_table;
    // Cleared before the release, so a call made while the maker's library is unloading finds no
    // table instead of one being destroyed.
    g_table = nullptr;
    LIBSLOTS_destroi(table);
  });
}

SATDRV_API const char* VR_STDCALL SATDRV_AtivarSAT(int32_t sessao, int32_t subcomando,
                                                   const char* codigo, const char* cnpj,
                                                   int32_t cuf) {
  // Each of the fifteen SAT functions has its own index, 0 to 14. Because a slot keeps its first
  // name, sharing an index between two names would send one function's call to the other's
  // address.
  return forward<Ativar>(0, "AtivarSAT", Trace::kNone, sessao, subcomando, codigo, cnpj, cuf);
}

SATDRV_API const char* VR_STDCALL SATDRV_ComunicarCertificadoICPBRASIL(int32_t sessao,
                                                                       const char* codigo,
                                                                       const char* certificado) {
  return forward<CodeText>(1, "ComunicarCertificadoICPBRASIL", Trace::kNone, sessao, codigo,
                           certificado);
}

SATDRV_API const char* VR_STDCALL SATDRV_EnviarDadosVenda(int32_t sessao, const char* codigo,
                                                          const char* dados_venda) {
  return forward<CodeText>(2, "EnviarDadosVenda", Trace::kLength, sessao, codigo, dados_venda);
}

SATDRV_API const char* VR_STDCALL SATDRV_CancelarUltimaVenda(int32_t sessao, const char* codigo,
                                                             const char* chave,
                                                             const char* dados_cancelamento) {
  return forward<CodeTwoTexts>(3, "CancelarUltimaVenda", Trace::kLength, sessao, codigo, chave,
                               dados_cancelamento);
}

SATDRV_API const char* VR_STDCALL SATDRV_ConsultarSAT(int32_t sessao) {
  return forward<SessionOnly>(4, "ConsultarSAT", Trace::kLength, sessao);
}

SATDRV_API const char* VR_STDCALL SATDRV_TesteFimAFim(int32_t sessao, const char* codigo,
                                                      const char* dados_venda) {
  return forward<CodeText>(5, "TesteFimAFim", Trace::kNone, sessao, codigo, dados_venda);
}

// The trace stands outside forward and needs its own guard; it is written even when there is no
// table and the answer will be null.
SATDRV_API const char* VR_STDCALL SATDRV_ConsultarStatusOperacional(int32_t sessao,
                                                                    const char* codigo) {
  // The session only: the activation code is never traced.
  guarded_void([&] { trace("ConsultarStatusOperacional(%d)...", static_cast<int>(sessao)); });
  return forward<CodeOnly>(6, "ConsultarStatusOperacional", Trace::kNone, sessao, codigo);
}

SATDRV_API const char* VR_STDCALL SATDRV_ConsultarNumeroSessao(int32_t sessao, const char* codigo,
                                                               int32_t sessao_consultada) {
  // sessao numbers this call, while sessao_consultada is the earlier session being asked about;
  // swapping them would still compile.
  return forward<CodeInt>(7, "ConsultarNumeroSessao", Trace::kNone, sessao, codigo,
                          sessao_consultada);
}

SATDRV_API const char* VR_STDCALL SATDRV_ConfigurarInterfaceDeRede(int32_t sessao,
                                                                   const char* codigo,
                                                                   const char* dados_configuracao) {
  return forward<CodeText>(8, "ConfigurarInterfaceDeRede", Trace::kNone, sessao, codigo,
                           dados_configuracao);
}

SATDRV_API const char* VR_STDCALL SATDRV_AssociarAssinatura(int32_t sessao, const char* codigo,
                                                            const char* cnpj_valor,
                                                            const char* assinatura) {
  return forward<CodeTwoTexts>(9, "AssociarAssinatura", Trace::kNone, sessao, codigo, cnpj_valor,
                               assinatura);
}

SATDRV_API const char* VR_STDCALL SATDRV_AtualizarSoftwareSAT(int32_t sessao, const char* codigo) {
  return forward<CodeOnly>(10, "AtualizarSoftwareSAT", Trace::kNone, sessao, codigo);
}

SATDRV_API const char* VR_STDCALL SATDRV_ExtrairLogs(int32_t sessao, const char* codigo) {
  return forward<CodeOnly>(11, "ExtrairLogs", Trace::kNone, sessao, codigo);
}

SATDRV_API const char* VR_STDCALL SATDRV_BloquearSAT(int32_t sessao, const char* codigo) {
  return forward<CodeOnly>(12, "BloquearSAT", Trace::kNone, sessao, codigo);
}

SATDRV_API const char* VR_STDCALL SATDRV_DesbloquearSAT(int32_t sessao, const char* codigo) {
  return forward<CodeOnly>(13, "DesbloquearSAT", Trace::kNone, sessao, codigo);
}

SATDRV_API const char* VR_STDCALL SATDRV_TrocarCodigoDeAtivacao(int32_t sessao, const char* codigo,
                                                                int32_t opcao,
                                                                const char* novo_codigo,
                                                                const char* confirmacao) {
  return forward<Exchange>(14, "TrocarCodigoDeAtivacao", Trace::kNone, sessao, codigo, opcao,
                           novo_codigo, confirmacao);
}

#ifdef SATDRV_EXTENDED_ANSWER
// The extended sale (test builds only): the maker's sale, its reply handed
// back inside the caller's answer document as the build writes it.
extern "C" SATDRV_API int VR_STDCALL SATDRV_EnvDadosVendaEstendido(int32_t sessao,
                                                                   const char* codigo,
                                                                   const char* dados_venda,
                                                                   int32_t extensao,
                                                                   XMLWRAP** resposta) {
  return guarded<int>(kNoTable, [&] {
    // Shares slot 2 with the plain sale, which works because both use the same name and signature.
    const char* reply =
        forward<CodeText>(2, "EnviarDadosVenda", Trace::kLength, sessao, codigo, dados_venda);
    // A null reply is passed on too, so the macro has to cope with an unbound or failed sale.
    return SATDRV_EXTENDED_ANSWER(extensao, reply, resposta);
  });
}
#endif

#if SATDRV_HAS_LE_INFO
SATDRV_API const char* VR_STDCALL SATDRV_le_info(int32_t tipo) {
  return guarded<const char*>("", [&]() -> const char* {
#ifdef SATDRV_INFO_ANSWER
    // A test build may answer any type, null included.
    if (const char* answer = nullptr; SATDRV_INFO_ANSWER(tipo, &answer)) return answer;
#endif
    // Only this branch needs the table; the constant answers below work before SATDRV_inicializa
    // as well.
    if (kBuild.version_from_maker && tipo == 3) {
      if (!g_table) return "";
      void* address = bind(15, "VersaoDLL");
      if (!address) return "";
      const char* text = reinterpret_cast<Version>(address)();
      // Replaced before the trace, since both %s and the caller expect a text; a null answer is
      // traced as "VersaoDLL():[]".
      if (!text) text = "";
      trace("VersaoDLL():[%s]", text);
      return text;
    }
    // The array has eight entries, so types 0 to 7 index it, while -1 and 8 answer an empty text
    // instead of reading outside it.
    if (tipo < 0 || tipo >= static_cast<int32_t>(sizeof kBuild.info / sizeof kBuild.info[0]))
      return "";
    return kBuild.info[tipo];
  });
}
#endif

#if SATDRV_HAS_CODIGO_ERRO
SATDRV_API int VR_STDCALL SATDRV_CodigoErro(intptr_t argumento) {
  return guarded<int>(kNoErrorFunction, [&] {
    if (!g_table) return kNoErrorFunction;
    // Slot 15 lies past the fifteen SAT functions and exists only when the descriptor asks for 16
    // slots. A failed bind is traced there and becomes 23503 here.
    void* address = bind(15, "CodigoErro");
    if (!address) return kNoErrorFunction;
    // The maker's answer is not passed on.
    reinterpret_cast<ErrorNumber>(address)(argumento);
    return 0;
  });
}
#endif
