/* satdrv: the adapter between the SAT layer and one SAT maker's library.
 * Thirteen builds of one source, SATDRV_<MODEL>.DLL (libsatdrv_<model>.so),
 * each binding its maker's library under the alias "SAT" through libslots
 * and forwarding every call unchanged.
 *
 * Every build exports SATDRV_inicializa, SATDRV_termina and the fifteen SAT
 * functions. SATDRV_le_info is exported only by the SWEDA, SWEDA_DUAL,
 * ELGIN2, DARUMA, KRYPTUS and TANCA builds; SATDRV_CodigoErro only by ELGIN
 * and DIMEP2. No build exports an extended sale.
 *
 * A SAT function returns the maker's reply text itself (valid until the
 * next call into the maker's library), or null: no table, the maker's
 * library or function missing (traced with libslots' code), or a null
 * answer. The maker's library is loaded by the first SAT call, not by
 * SATDRV_inicializa.
 *
 * The slot table is one per process and takes no lock: two SAT layer
 * contexts of the same model share it, so a process keeps one context per
 * model. Results: 0, 23501 table not created, 23502 maker library not
 * registered, 23503 CodigoErro not bound. The activation code is never
 * traced. */
#ifndef VORN_SATDRV_H
#define VORN_SATDRV_H

#include <stdint.h>

#include "vorn/abi.h"

#ifdef SATDRV_BUILD
#define SATDRV_API VR_DLLEXPORT
#else
#define SATDRV_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* Creates the slot table and registers the maker's library (not loaded
 * yet): 0, 23501, 23502. A second call while the table exists keeps it and
 * answers 0. */
SATDRV_API int VR_STDCALL SATDRV_inicializa(void);
/* Releases the table, which unloads the maker's library; nothing without one. */
SATDRV_API void VR_STDCALL SATDRV_termina(void);

SATDRV_API const char* VR_STDCALL SATDRV_AtivarSAT(int32_t sessao, int32_t subcomando,
                                                   const char* codigo, const char* cnpj,
                                                   int32_t cuf);
SATDRV_API const char* VR_STDCALL SATDRV_ComunicarCertificadoICPBRASIL(int32_t sessao,
                                                                       const char* codigo,
                                                                       const char* certificado);
SATDRV_API const char* VR_STDCALL SATDRV_EnviarDadosVenda(int32_t sessao, const char* codigo,
                                                          const char* dados_venda);
SATDRV_API const char* VR_STDCALL SATDRV_CancelarUltimaVenda(int32_t sessao, const char* codigo,
                                                             const char* chave,
                                                             const char* dados_cancelamento);
SATDRV_API const char* VR_STDCALL SATDRV_ConsultarSAT(int32_t sessao);
SATDRV_API const char* VR_STDCALL SATDRV_TesteFimAFim(int32_t sessao, const char* codigo,
                                                      const char* dados_venda);
SATDRV_API const char* VR_STDCALL SATDRV_ConsultarStatusOperacional(int32_t sessao,
                                                                    const char* codigo);
SATDRV_API const char* VR_STDCALL SATDRV_ConsultarNumeroSessao(int32_t sessao, const char* codigo,
                                                               int32_t sessao_consultada);
SATDRV_API const char* VR_STDCALL SATDRV_ConfigurarInterfaceDeRede(int32_t sessao,
                                                                   const char* codigo,
                                                                   const char* dados_configuracao);
SATDRV_API const char* VR_STDCALL SATDRV_AssociarAssinatura(int32_t sessao, const char* codigo,
                                                            const char* cnpj_valor,
                                                            const char* assinatura);
SATDRV_API const char* VR_STDCALL SATDRV_AtualizarSoftwareSAT(int32_t sessao, const char* codigo);
SATDRV_API const char* VR_STDCALL SATDRV_ExtrairLogs(int32_t sessao, const char* codigo);
SATDRV_API const char* VR_STDCALL SATDRV_BloquearSAT(int32_t sessao, const char* codigo);
SATDRV_API const char* VR_STDCALL SATDRV_DesbloquearSAT(int32_t sessao, const char* codigo);
SATDRV_API const char* VR_STDCALL SATDRV_TrocarCodigoDeAtivacao(int32_t sessao, const char* codigo,
                                                                int32_t opcao,
                                                                const char* novo_codigo,
                                                                const char* confirmacao);

/* Information of a type (1 layouts, 2 busy replies resolved by session
 * query, 3 maker library version, 4 extended sale, 5 reload forbidden,
 * 6 reload wait in ms): a constant text of the build, empty for a type it
 * does not name; SWEDA answers type 3 with the maker's VersaoDLL text. */
SATDRV_API const char* VR_STDCALL SATDRV_le_info(int32_t tipo);
/* Calls the maker's CodigoErro with the argument unchanged (an integer or
 * an address) and answers 0 whatever it returned; 23503 when it cannot be
 * bound or there is no table. */
SATDRV_API int VR_STDCALL SATDRV_CodigoErro(intptr_t argumento);

VR_EXTERN_C_END

#endif
