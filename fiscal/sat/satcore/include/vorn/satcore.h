/* satcore: the SAT fiscal device layer. It reads SATCORE.CFG from the
 * working folder, loads the configured model's adapter (SATDRV_<MODEL>.DLL)
 * through libslots, asks it what it supports, numbers the SAT sessions in
 * SAT_SESSAO.CFG and keeps the software-house signature for the sales.
 *
 * Every export has a form on a context the caller created (SATCORE_p_) and
 * a plain form on the library's default context, which lives from
 * SATCORE_inicializa to SATCORE_finaliza. Without it, and on a null
 * context, the getters answer "" or 0 and the setters store nothing.
 *
 * The library takes no lock and is not thread-safe: the host calls it from
 * one thread. The adapter's slot table is one per process and model, so a
 * process keeps one context per model; contexts of different models work
 * side by side.
 *
 * Session numbers run from 1 to 999999 and wrap to 1. The last one is kept
 * in memory and in SAT_SESSAO.CFG, which is replaced whole (temporary
 * file, commit, rename) at every draw and read once per process; without
 * a usable file the start is drawn from the system's random source, never
 * from the C library's rand(), so the host's srand() does not decide it.
 *
 * Results: 0, the layer's codes 25200-25243, or an adapter's own code.
 * The activation code is never traced. */
#ifndef VORN_SATCORE_H
#define VORN_SATCORE_H

#include <stdint.h>

#include "vorn/abi.h"
#include "vorn/dynstr.h"

#ifdef SATCORE_BUILD
#define SATCORE_API VR_DLLEXPORT
#else
#define SATCORE_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

typedef struct SATCORE_CTX SATCORE_CTX;

/* The default context: created and initialised (25214 without memory). A
 * second call finalises it and initialises it again. */
SATCORE_API int VR_STDCALL SATCORE_inicializa(void);
SATCORE_API void VR_STDCALL SATCORE_finaliza(void);

/* A new zeroed context in *var: 0, or 25214 with *var untouched. */
SATCORE_API int VR_STDCALL SATCORE_p_cria(SATCORE_CTX** var);
/* Finalises a loaded context, then frees it; null is accepted. */
SATCORE_API void VR_STDCALL SATCORE_p_destroi(SATCORE_CTX* ctx);
/* Frees *var, sets it to null and returns var. */
SATCORE_API SATCORE_CTX** VR_STDCALL SATCORE_p_ptr_destroi(SATCORE_CTX** var);

/* Reads SATCORE.CFG and loads the model's adapter (a loaded context is
 * finalised first): 0, 25200-25207, 25234, or the adapter's own code. */
SATCORE_API int VR_STDCALL SATCORE_p_inicializa(SATCORE_CTX* ctx);
/* Ends the adapter and unloads it. */
SATCORE_API void VR_STDCALL SATCORE_p_finaliza(SATCORE_CTX* ctx);

/* A negative n only answers the current value; otherwise n replaces it and
 * the previous value is answered (-1 for a null context). */
SATCORE_API int32_t VR_STDCALL SATCORE_p_muda_nivel_log(SATCORE_CTX* ctx, int32_t n);
SATCORE_API int32_t VR_STDCALL SATCORE_p_muda_opcoes(SATCORE_CTX* ctx, int32_t n);

/* The model table's name of the configured model, or the configured text
 * when it is not in the table. */
SATCORE_API const char* VR_STDCALL SATCORE_p_pega_modelo_sat(SATCORE_CTX* ctx);
SATCORE_API const char* VR_STDCALL SATCORE_pega_modelo_sat(void);
/* The adapter's version text (its information 3). */
SATCORE_API const char* VR_STDCALL SATCORE_p_pega_versao_biblio_fabric(SATCORE_CTX* ctx);
/* 1 when the adapter offers the extended sale. */
SATCORE_API int32_t VR_STDCALL SATCORE_p_pega_suporte_cmd_estendido(SATCORE_CTX* ctx);
/* The adapter's information of a type in a new dynamic string in *var:
 * 0, 25202 null context, 25208 null answer, 25209 no string. An empty
 * answer becomes the layouts text (type 1) or "0" (types 2, 4, 5, 6). */
SATCORE_API int VR_STDCALL SATCORE_p_le_info(SATCORE_CTX* ctx, DYNSTR** var, int32_t tipo);

/* "SATCORE 1.10.5", also as the data item below. */
SATCORE_API const char* VR_STDCALL SATCORE_versao_da_biblioteca(void);
SATCORE_API extern const char _SATCORE_texto_id_versao[];

/* Draws the next SAT session number. */
SATCORE_API int32_t VR_STDCALL SATCORE_pega_nSessao(void);

/* The software-house signature, cut to 349 characters; null changes nothing. */
SATCORE_API void VR_STDCALL SATCORE_guarda_signAC(const char* assinatura);
SATCORE_API void VR_STDCALL SATCORE_p_guarda_signAC(SATCORE_CTX* ctx, const char* assinatura);
SATCORE_API const char* VR_STDCALL SATCORE_pega_signAC(void);
SATCORE_API const char* VR_STDCALL SATCORE_p_pega_signAC(SATCORE_CTX* ctx);

/* The reply record: a copy of a reply text cut at every "|" into at most
 * 30 fields (an empty field between separators counts, a trailing "|"
 * adds none, the text after the 30th separator is dropped). Numbers are
 * read as decimal (leading digits; "06000" is 6000). */
typedef struct SATCORERESP SATCORERESP;
/* 0 with a new record in *var; 25225 null var, 25226 null text, 25227 no
 * memory for the record, 25228 none for the copy. */
SATCORE_API int VR_STDCALL SATCORERESP_cria(SATCORERESP** var, const char* texto);
SATCORE_API void VR_STDCALL SATCORERESP_destroi(SATCORERESP* resp);
/* The field count (0 for null); field i, null outside 0..count-1. */
SATCORE_API int32_t VR_STDCALL SATCORERESP_contador(const SATCORERESP* resp);
SATCORE_API const char* VR_STDCALL SATCORERESP_campo(const SATCORERESP* resp, int32_t i);
/* Field 0 (0 when absent); fields 1 and 2 (-1 when absent). */
SATCORE_API int32_t VR_STDCALL SATCORERESP_sessao(const SATCORERESP* resp);
SATCORE_API int32_t VR_STDCALL SATCORERESP_pega_EEEEE(const SATCORERESP* resp);
SATCORE_API int32_t VR_STDCALL SATCORERESP_pega_CCCC(const SATCORERESP* resp);
/* basico[0..2] = session, EEEEE, CCCC, each -1 when absent; CCCC only with
 * bit 0 of flags. */
SATCORE_API void VR_STDCALL SATCORERESP_extrai_basico(const SATCORERESP* resp, int32_t* basico,
                                                      int32_t flags);

/* The SAT operations. Each takes the address of the caller's reply
 * variable, the address of the caller's XML handle variable for the
 * SATDRV_INFO document (null for none) and the session number (from
 * SATCORE_pega_nSessao, say); the activation code is always the
 * configured one, and the documents go to the device as given.
 *
 * The reply variable is set to null on entry (what it held is not freed).
 * On 0 it holds a new string with the device's reply, after any recovery,
 * which the caller frees with DYNSTR_destroi; after any other result it
 * holds nothing, except 25229 (exchange refused) and 25230 (exchange done
 * but the new code could not be kept in SATCORE.CFG), where it holds the
 * device's reply. A null variable address is 25209 and nothing is sent.
 *
 * Every reply is checked: an empty one, or one of another session, is
 * replaced by the device's stored result for the session (a session query
 * after a wait); a busy one too when the adapter asks for it. Unresolved
 * cases give 25239, 25240 or 25243 (the adapter is then reloaded). With
 * OPCOES 0x4 (and not 0x1) the reply is compared with the stored result:
 * 25215 when they differ, and both go to DIF/ unless 0x2 is set.
 *
 * A 0 result says the variable holds a reply of the right session; whether
 * the device accepted the request is read from its EEEEE. The SATDRV_INFO
 * document replaces whatever the handle held. */
typedef struct XMLWRAP XMLWRAP;
SATCORE_API int VR_STDCALL SATCORE_p_AtivarSAT(SATCORE_CTX* ctx, DYNSTR** resposta, XMLWRAP** info,
                                               int32_t sessao, int32_t subcomando, const char* cnpj,
                                               int32_t cuf);
SATCORE_API int VR_STDCALL SATCORE_x_AtivarSAT(DYNSTR** resposta, XMLWRAP** info, int32_t sessao,
                                               int32_t subcomando, const char* cnpj, int32_t cuf);
SATCORE_API int VR_STDCALL SATCORE_p_ComunicarCertificadoICPBRASIL(SATCORE_CTX* ctx,
                                                                   DYNSTR** resposta,
                                                                   XMLWRAP** info, int32_t sessao,
                                                                   const char* certificado);
SATCORE_API int VR_STDCALL SATCORE_x_ComunicarCertificadoICPBRASIL(DYNSTR** resposta,
                                                                   XMLWRAP** info, int32_t sessao,
                                                                   const char* certificado);
SATCORE_API int VR_STDCALL SATCORE_p_EnviarDadosVenda(SATCORE_CTX* ctx, DYNSTR** resposta,
                                                      XMLWRAP** info, int32_t sessao,
                                                      const char* dados_venda);
SATCORE_API int VR_STDCALL SATCORE_x_EnviarDadosVenda(DYNSTR** resposta, XMLWRAP** info,
                                                      int32_t sessao, const char* dados_venda);
SATCORE_API int VR_STDCALL SATCORE_p_CancelarUltimaVenda(SATCORE_CTX* ctx, DYNSTR** resposta,
                                                         XMLWRAP** info, int32_t sessao,
                                                         const char* chave,
                                                         const char* dados_cancelamento);
SATCORE_API int VR_STDCALL SATCORE_x_CancelarUltimaVenda(DYNSTR** resposta, XMLWRAP** info,
                                                         int32_t sessao, const char* chave,
                                                         const char* dados_cancelamento);
SATCORE_API int VR_STDCALL SATCORE_p_ConsultarSAT(SATCORE_CTX* ctx, DYNSTR** resposta,
                                                  XMLWRAP** info, int32_t sessao);
SATCORE_API int VR_STDCALL SATCORE_x_ConsultarSAT(DYNSTR** resposta, XMLWRAP** info,
                                                  int32_t sessao);
SATCORE_API int VR_STDCALL SATCORE_p_TesteFimAFim(SATCORE_CTX* ctx, DYNSTR** resposta,
                                                  XMLWRAP** info, int32_t sessao,
                                                  const char* dados_venda);
SATCORE_API int VR_STDCALL SATCORE_x_TesteFimAFim(DYNSTR** resposta, XMLWRAP** info, int32_t sessao,
                                                  const char* dados_venda);
SATCORE_API int VR_STDCALL SATCORE_p_ConsultarStatusOperacional(SATCORE_CTX* ctx, DYNSTR** resposta,
                                                                XMLWRAP** info, int32_t sessao);
SATCORE_API int VR_STDCALL SATCORE_x_ConsultarStatusOperacional(DYNSTR** resposta, XMLWRAP** info,
                                                                int32_t sessao);
SATCORE_API int VR_STDCALL SATCORE_p_ConsultarNumeroSessao(SATCORE_CTX* ctx, DYNSTR** resposta,
                                                           XMLWRAP** info, int32_t sessao,
                                                           int32_t sessao_consultada);
SATCORE_API int VR_STDCALL SATCORE_x_ConsultarNumeroSessao(DYNSTR** resposta, XMLWRAP** info,
                                                           int32_t sessao,
                                                           int32_t sessao_consultada);
SATCORE_API int VR_STDCALL SATCORE_p_ConfigurarInterfaceDeRede(SATCORE_CTX* ctx, DYNSTR** resposta,
                                                               XMLWRAP** info, int32_t sessao,
                                                               const char* dados_configuracao);
SATCORE_API int VR_STDCALL SATCORE_x_ConfigurarInterfaceDeRede(DYNSTR** resposta, XMLWRAP** info,
                                                               int32_t sessao,
                                                               const char* dados_configuracao);
SATCORE_API int VR_STDCALL SATCORE_p_AssociarAssinatura(SATCORE_CTX* ctx, DYNSTR** resposta,
                                                        XMLWRAP** info, int32_t sessao,
                                                        const char* cnpj_valor,
                                                        const char* assinatura);
SATCORE_API int VR_STDCALL SATCORE_x_AssociarAssinatura(DYNSTR** resposta, XMLWRAP** info,
                                                        int32_t sessao, const char* cnpj_valor,
                                                        const char* assinatura);
SATCORE_API int VR_STDCALL SATCORE_p_AtualizarSoftwareSAT(SATCORE_CTX* ctx, DYNSTR** resposta,
                                                          XMLWRAP** info, int32_t sessao);
SATCORE_API int VR_STDCALL SATCORE_x_AtualizarSoftwareSAT(DYNSTR** resposta, XMLWRAP** info,
                                                          int32_t sessao);
SATCORE_API int VR_STDCALL SATCORE_p_ExtrairLogs(SATCORE_CTX* ctx, DYNSTR** resposta,
                                                 XMLWRAP** info, int32_t sessao);
SATCORE_API int VR_STDCALL SATCORE_x_ExtrairLogs(DYNSTR** resposta, XMLWRAP** info, int32_t sessao);
SATCORE_API int VR_STDCALL SATCORE_p_BloquearSAT(SATCORE_CTX* ctx, DYNSTR** resposta,
                                                 XMLWRAP** info, int32_t sessao);
SATCORE_API int VR_STDCALL SATCORE_x_BloquearSAT(DYNSTR** resposta, XMLWRAP** info, int32_t sessao);
SATCORE_API int VR_STDCALL SATCORE_p_DesbloquearSAT(SATCORE_CTX* ctx, DYNSTR** resposta,
                                                    XMLWRAP** info, int32_t sessao);
SATCORE_API int VR_STDCALL SATCORE_x_DesbloquearSAT(DYNSTR** resposta, XMLWRAP** info,
                                                    int32_t sessao);
SATCORE_API int VR_STDCALL SATCORE_p_TrocarCodigoDeAtivacao(SATCORE_CTX* ctx, DYNSTR** resposta,
                                                            XMLWRAP** info, int32_t sessao,
                                                            int32_t opcao, const char* novo_codigo,
                                                            const char* confirmacao);
SATCORE_API int VR_STDCALL SATCORE_x_TrocarCodigoDeAtivacao(DYNSTR** resposta, XMLWRAP** info,
                                                            int32_t sessao, int32_t opcao,
                                                            const char* novo_codigo,
                                                            const char* confirmacao);
/* The extended sale (the probe adapter's): the adapter's own nonzero code
 * is returned; 25241 and 25242 when its answer document lacks
 * pagamentos/EnviarDadosVenda or resposta. */
SATCORE_API int VR_STDCALL SATCORE_p_EnvDadosVendaEstendido(SATCORE_CTX* ctx, DYNSTR** resposta,
                                                            XMLWRAP** info, int32_t sessao,
                                                            const char* dados_venda,
                                                            int32_t extensao,
                                                            XMLWRAP** resposta_xml);

/* The command text: "<command>|<session>|<code>|f3|f4|f5", at most six
 * fields cut at every "|" (no escaping: a document holding "|" is cut and
 * fails, so such sales go through command 30, whose Base64 holds none; an
 * empty field counts, a trailing "|" adds none, the sixth ends at the next
 * "|"). The session and code fields are never used: a new session number
 * is drawn and the configured code is passed. Commands: 1 AtivarSAT (f2
 * sub-command, f4 CNPJ, f5 cUF), 2 ComunicarCertificadoICPBRASIL (f3), 3
 * EnviarDadosVenda (f3, signature written into infCFe/ide/signAC), 4
 * CancelarUltimaVenda (f3 key, f4 document, signed), 5 ConsultarSAT, 6
 * TesteFimAFim (f3, signed), 7 ConsultarStatusOperacional, 8
 * ConsultarNumeroSessao (f3), 9 ConfigurarInterfaceDeRede (f3), 10
 * AssociarAssinatura (f3, f4), 11-14 AtualizarSoftwareSAT, ExtrairLogs,
 * BloquearSAT, DesbloquearSAT, 15 TrocarCodigoDeAtivacao (f2, when not
 * empty, must be the configured code, else 25231; f3 option, f4 new code,
 * f5 confirmation), 30 EnviarDadosVenda of the Base64 text f3. Signed
 * documents are re-serialised by libxml2 (declaration, empty elements and
 * quoting may change; the declared encoding is kept).
 *
 * Results as the operations', or 25210 unknown command, 25211 no copy,
 * 25216-25224 a document that is not XML or cannot be signed or
 * serialised, 25231, 25232 empty Base64, 25233 no buffer, or the Base64
 * decoder's code: a command refused before its operation draws no number
 * and sends nothing. */
SATCORE_API int VR_STDCALL SATCORE_processa_comando(const char* texto, DYNSTR** resposta,
                                                    XMLWRAP** info);
SATCORE_API int VR_STDCALL SATCORE_p_processa_comando(SATCORE_CTX* ctx, const char* texto,
                                                      DYNSTR** resposta, XMLWRAP** info);
/* The same; command 3 (not 30) becomes the extended sale when the adapter
 * offers it and both extension arguments are given (nonzero number,
 * non-null answer handle address). */
SATCORE_API int VR_STDCALL SATCORE_p_processa_cmd_estendido(SATCORE_CTX* ctx, const char* texto,
                                                            DYNSTR** resposta, XMLWRAP** info,
                                                            int32_t extensao,
                                                            XMLWRAP** resposta_xml);
/* 0 when the text is the configured activation code exactly, else 25231. */
SATCORE_API int VR_STDCALL SATCORE_p_valida_codigo_de_ativacao(SATCORE_CTX* ctx, const char* texto);

/* Documents written with the caller's open writer (XMLWRAP_cria_escritor
 * first): SATCORE_CONFIG (MODELO, BIBLIO, ESTEND), answering xmlwrap's
 * code for opening it (nothing written) or for closing it; and info_sat
 * after a status query (MODELO, BIBLIO, ESTEND, then the reply's first 28
 * fields under their names), answering the query's result (nothing written
 * on a failure). Texts lose bytes outside printable ASCII (blanks), and
 * failures of the writer inside the element are not reported. */
SATCORE_API int VR_STDCALL SATCORE_monta_xml_config(XMLWRAP** xml);
SATCORE_API int VR_STDCALL SATCORE_p_monta_xml_config(SATCORE_CTX* ctx, XMLWRAP** xml);
SATCORE_API int VR_STDCALL SATCORE_le_e_monta_status_operacional(XMLWRAP** status);
SATCORE_API int VR_STDCALL SATCORE_p_le_e_monta_status_operacional(SATCORE_CTX* ctx,
                                                                   XMLWRAP** status);
SATCORE_API int VR_STDCALL SATCORE_p_pega_status_operacional(SATCORE_CTX* ctx, XMLWRAP** status,
                                                             XMLWRAP** info);
/* Reads of a status document (info_sat a child of the root): NSERIE cut
 * to size - 1 and terminated: 0, 25212 no info_sat, 25213 no NSERIE, or a
 * null buffer or a size below 1 (nothing written). DH_ATUAL
 * (YYYYMMDDhhmmss, local time) as seconds since 1970: 0, 25235 no
 * info_sat, 25236 no DH_ATUAL, 25237 its first 14 characters not all
 * digits, 25238 not a real date and time (month 1-12, the month's days,
 * hour 0-23, minute and second 0-59) or a null address. */
SATCORE_API int VR_STDCALL SATCORE_extrai_numero_de_serie_de_status_operacional(XMLWRAP** status,
                                                                                char* buffer,
                                                                                int32_t tamanho);
SATCORE_API int VR_STDCALL SATCORE_extrai_DH_ATUAL_de_status_operacional(XMLWRAP** status,
                                                                         int64_t* instante);

VR_EXTERN_C_END

#endif
