/* officelinkb: the back-office client over the HTTP client's SOAP call.

   Every operation builds its own server configuration from the layered
   files (prefix VMAA, VMBB or VMWS by the marker files VMAASERV.TXT and
   VMBBSERV.TXT in the working folder, ".CFG", the operation's service
   numbers) and calls the server once on the caller's thread.

   Results of the price lookup:
     0     the server's `return` text is in the buffer (empty when the reply
           had none);
     59    a text or the buffer is null, or the size is 0 or less; nothing
           is sent;
     1     the server answered a SOAP fault;
     2     the transfer succeeded but gave no reply text;
     4     no URL and no server configuration;
     5     out of memory (in the HTTP client or in this library);
     6     no reply string could be made in the HTTP client;
     7, 11 the transfer engine failed to run or to start;
     9     an output file of the HTTP client could not be opened;
     12    the server's host name did not resolve;
     13    any other HTTP client failure (an HTTP error status, no
           "endereco", no "path");
     14    the SaaS redirector answered HTTP 500 to a call with a session;
     15, 20, 21, 22, 31 the reply could not be read (closing tag expected,
           unclosed text, unknown escape sequence, unknown boolean, the
           reply ended early);
     30    time-out;
     43    the connection failed;
     61    a file could not be handled.

   The buffer holds size + 1 bytes: at most size characters are copied, the
   rest of the first size bytes zeroed, and a zero byte written at index
   size. It is written only on success. A null or empty session is no
   session.

   The log-option word starts at 0; the host reads and sets it through the
   address OFFICELINK_aponta_log_opcoes gives (bit 0 log lines, bit 3 reply
   copies). Request texts must hold no control characters other than TAB,
   LF and CR. */
#ifndef VORN_OFFICELINKB_H
#define VORN_OFFICELINKB_H

#include <stdint.h>

#include "vorn/abi.h"
#include "vorn/xmlwrap.h"

#ifdef OFFICELINKB_BUILD
#define OFFICELINKB_API VR_DLLEXPORT
#else
#define OFFICELINKB_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

OFFICELINKB_API int32_t* VR_STDCALL OFFICELINK_aponta_log_opcoes(void);

OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_busca_preco(const char* loja, const char* mercadoria,
                                                          const char* ip, char* buf, int32_t size);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_busca_preco(const char* sessao, const char* loja,
                                                       const char* mercadoria, const char* ip,
                                                       char* buf, int32_t size);

/* Log channel: lines and dumps forwarded to the HTTP client's log
   (LGHTTPCLIENT). log_zipa does nothing and answers 0. */
OFFICELINKB_API void VR_CDECL _OFFICELINK_log_print(const char* formato, ...) VR_PRINTF(1, 2);
OFFICELINKB_API void VR_STDCALL OFFICELINK_log_dump(const char* nome, const char* texto,
                                                    int32_t tamanho);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_log_zipa(void* sessao);

/* When *nome holds a text: the file of that name (drive letters and '\'
   mapped) is deleted, a failure ignored, the text released with free(),
   *nome set to null, and the result is null. The text must come from
   malloc. A null address, or one holding null, comes back unchanged. */
OFFICELINKB_API char** VR_STDCALL OFFICELINK_descarta_arquivo(char** nome);

/* The prefix markers: 1 writes VMAASERV.TXT ("VMAA"), 2 VMBBSERV.TXT
   ("VMBB"); every other marker is removed. Result: for 2, 1 when the file
   was written whole, else 0; for any other number, 0 when VMBBSERV.TXT is
   absent or was removed, -1 when it could not be removed. */
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_seta_servidor(int32_t numero);

/* Buffer-filling calls. Unlike the operations, the size counts the
   terminator: at most size - 1 characters, then a NUL; a null buffer or a
   size below 1 is not written. Each returns the buffer. */
OFFICELINKB_API char* VR_STDCALL OFFICELINK_prefixo_cfg(char* buf, int32_t size);
OFFICELINKB_API char* VR_STDCALL OFFICELINK_sufixo_cfg(char* buf, int32_t size);
/* prefix + the two numbers modulo 100 ("%02d", so -1 gives "-1") + ".CFG". */
OFFICELINKB_API char* VR_STDCALL OFFICELINK_nome_cfg(char* buf, int32_t size, int32_t primeiro,
                                                     int32_t segundo);
/* The address, the path (no leading '/') and address + "/" + path of the
   layers (service, 1, 99) under the current prefix; the address and the
   path are both empty unless the layers give both. */
OFFICELINKB_API char* VR_STDCALL OFFICELINK_descreve_servidor(char* buf, int32_t size,
                                                              int32_t servico);
OFFICELINKB_API char* VR_STDCALL OFFICELINK_pega_path_servidor(char* buf, int32_t size,
                                                               int32_t servico);
OFFICELINKB_API char* VR_STDCALL OFFICELINK_pega_url(char* buf, int32_t size, int32_t servico);

/* SaaS login at the redirector (layers 15, 1, 99): the reply document into
   *saida. 0; 59 when a text is null (nothing sent); 53 when the reply is not
   XML or saida is null (after the call); a call code above (1 for a fault,
   which leaves *saida as it was). The reply holds the session and is never
   copied to a file. */
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_sessao_estabelece(const char* chave, const char* senha,
                                                             const char* nome_aplicacao,
                                                             const char* identificador,
                                                             XMLWRAP** saida);

/* Point-of-sale messages (layers 14, 1, 99): the document of *entrada goes
   out, the server's document comes back into *saida. 0; 59 when a handle
   address is null; 56 when *entrada holds no document (nothing sent); 53
   when the reply is not XML; a call code above. With bit 3 of the call's
   log options the reply is copied to mpdv%04u.XML (a process-wide counter
   modulo 1000, the first copy mpdv0001.XML). */
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_busca_mensagem(const char* sessao, int32_t loja,
                                                          int32_t pdv, XMLWRAP** entrada,
                                                          XMLWRAP** saida);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_busca_mensagem(int32_t loja, int32_t pdv,
                                                             XMLWRAP** entrada, XMLWRAP** saida);

/* The recipe service (prefix RECEIT0_, layers 1, 1, 99, 25 s, no session):
   *saida is emptied first, then receives the document of the reply's
   "volta". 0; 59 for null goods (nothing sent); 53 when "volta" is not XML
   or saida is null; a call code above. With bit 3 the document is copied to
   receit0.xml. */
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_receita_v0(const char* mercadorias, XMLWRAP** saida);

/* The NF service (port WSNfPDVPortType at
   /manager/web_services/ws_nf_pdv/server.php5, 5 s, layers (service,
   sub-operation, 99)). The document of *entrada goes out as text and the
   server's reply document comes back into *saida; the documents are not
   looked into (a reply reporting a refusal still gives 0). The services 16
   and 17 read no (0, 0) layer and go to 127.0.0.1:9090 when no layer names
   an address.

   *saida must hold no document: it is set to empty, never freed, so a
   document it still held is lost to the caller, who must discard it first.
   DEDEVUR_nf_valida_cliente empties it after the server answered (a failed
   call leaves it as passed); the others empty it before the request, so
   one handle given as input and output gives 56 with nothing sent.

   Results: 0 the reply is in *saida (the caller frees it); 56 *entrada
   could not be written out (a null address, an empty handle, no document),
   nothing sent; 53 the reply's `return` is empty or not XML, or saida is
   null, after the request reached the server; a call code above.

   With bit 3 of the call's log options the reply is copied to
   NFWS<service>_<tag>_<n>.XML ("%02d", so -1 gives "-1"), each tag with its
   own counter running 01-09 then 00: VCLI, CALC, EFET, VERI, DANFE, NUMER,
   PARAM, SOBE, CANC, PERM, TRIBU, VERMOD, PREEFET. Sub-operations in that
   order: 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13. */
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_nf_valida_cliente(int32_t servico, const char* sessao,
                                                             int32_t loja, int32_t pdv,
                                                             XMLWRAP** entrada, XMLWRAP** saida);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_nf_calc_total(int32_t servico, const char* sessao,
                                                         int32_t loja, int32_t pdv,
                                                         XMLWRAP** entrada, XMLWRAP** saida);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_nf_efetiva(int32_t servico, const char* sessao,
                                                      int32_t loja, int32_t pdv, XMLWRAP** entrada,
                                                      XMLWRAP** saida);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_nf_verifica_status(int32_t servico, const char* sessao,
                                                              int32_t loja, int32_t pdv,
                                                              XMLWRAP** entrada, XMLWRAP** saida);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_nf_pega_DANFE(int32_t servico, const char* sessao,
                                                         int32_t loja, int32_t pdv,
                                                         XMLWRAP** entrada, XMLWRAP** saida);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_nf_pega_numerador(int32_t servico, const char* sessao,
                                                             int32_t loja, int32_t pdv,
                                                             XMLWRAP** entrada, XMLWRAP** saida);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_nf_pega_param_off(int32_t servico, const char* sessao,
                                                             int32_t loja, int32_t pdv,
                                                             XMLWRAP** entrada, XMLWRAP** saida);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_nf_sobe_xml(int32_t servico, const char* sessao,
                                                       int32_t loja, int32_t pdv, XMLWRAP** entrada,
                                                       XMLWRAP** saida);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_CancelarDocumentoNf(int32_t servico, const char* sessao,
                                                               int32_t loja, int32_t pdv,
                                                               XMLWRAP** entrada, XMLWRAP** saida);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_PermissaoCancelamentoNf(int32_t servico,
                                                                   const char* sessao, int32_t loja,
                                                                   int32_t pdv, XMLWRAP** entrada,
                                                                   XMLWRAP** saida);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_nf_extrair_tributacao(int32_t servico,
                                                                 const char* sessao, int32_t loja,
                                                                 int32_t pdv, XMLWRAP** entrada,
                                                                 XMLWRAP** saida);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_nf_trata_versao_modulo(int32_t servico,
                                                                  const char* sessao, int32_t loja,
                                                                  int32_t pdv, XMLWRAP** entrada,
                                                                  XMLWRAP** saida);
/* The pre-validation (PREEFET): the attempt number is sent as ACodControle
   and chooses the sub-operation and time-out: 0 -> 50 and 3 s, 1 -> 51 and
   20 s, 2 to 9 -> 50 + attempt and 5 s, any other -> 59 and 5 s. A null
   text is sent empty. *saida as above, emptied before the request. */
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_nf_pre_efetiva(int32_t servico, const char* sessao,
                                                          int32_t loja, int32_t pdv,
                                                          int32_t tentativa, const char* tipo,
                                                          const char* serie, const char* numero,
                                                          const char* id_temp, XMLWRAP** entrada,
                                                          XMLWRAP** saida);
/* The manager probe: AtualizaDadosPDV with an empty AXML at
   /manager/manager_webservices.php5, layers (service, 60, 99), 3 s. 0 for
   true, 51 for false or no return, 22 for any other text, else a call
   code. */
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_nf_testa_manager(int32_t servico, const char* sessao,
                                                            int32_t loja, int32_t pdv);
/* Shortcuts: the NF operations with service 12, the arguments unchanged
   (valida_cliente, calc_total, efetiva, verifica_status, pega_DANFE and,
   with no OFFICELINK_ form, pega_numerador); the OFFICELINK_ forms pass
   no session. */
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_valida_cliente_NF(const char* sessao, int32_t loja,
                                                             int32_t pdv, XMLWRAP** entrada,
                                                             XMLWRAP** saida);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_pega_total_NF(const char* sessao, int32_t loja,
                                                         int32_t pdv, XMLWRAP** entrada,
                                                         XMLWRAP** saida);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_efetiva_NF(const char* sessao, int32_t loja, int32_t pdv,
                                                      XMLWRAP** entrada, XMLWRAP** saida);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_verifica_status_NF(const char* sessao, int32_t loja,
                                                              int32_t pdv, XMLWRAP** entrada,
                                                              XMLWRAP** saida);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_pega_PDF_DANFE_NF(const char* sessao, int32_t loja,
                                                             int32_t pdv, XMLWRAP** entrada,
                                                             XMLWRAP** saida);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_pegar_numero_serie_RPS(const char* sessao, int32_t loja,
                                                                  int32_t pdv, XMLWRAP** entrada,
                                                                  XMLWRAP** saida);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_valida_cliente_NF(int32_t loja, int32_t pdv,
                                                                XMLWRAP** entrada, XMLWRAP** saida);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_pega_total_NF(int32_t loja, int32_t pdv,
                                                            XMLWRAP** entrada, XMLWRAP** saida);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_efetiva_NF(int32_t loja, int32_t pdv,
                                                         XMLWRAP** entrada, XMLWRAP** saida);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_verifica_status_NF(int32_t loja, int32_t pdv,
                                                                 XMLWRAP** entrada,
                                                                 XMLWRAP** saida);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_pega_PDF_DANFE_NF(int32_t loja, int32_t pdv,
                                                                XMLWRAP** entrada, XMLWRAP** saida);

/* The PAF fiscal-file service (port wsArquivosFiscaisPortType at
   /manager/web_services/ws_mov_fiscal/server.php5, namespace manager,
   layers (60, sub-operation, 99), no flags). Each OFFICELINK_paf_ export
   takes the same arguments as its DEDEVUR_ twin, the session first, and
   passes them on unchanged. The session is both the call's SaaS session and
   the element `sessao` (NULL: none, and an empty `sessao`).

   Document operations, 25 s: the document of *entrada is sent as
   xml_entrada with loja and pdv; sub-operations 10 grava_registro, 20
   solicita_geracao, 21 verifica_geracao, 22 baixa_arquivo and 30
   solic_dados_para_recup. Only once the server answered is *saida set to
   empty (never freed: it must hold no document) and the reply loaded, so a
   failed call leaves it exactly as passed. Results: 0 the reply is in
   *saida; 56 *entrada could not be written out, nothing sent; 53 the reply
   is not XML or saida is null; a call code above. With bit 3 the reply is
   copied to gPAF<sub><n>.xml, one counter for the five running 01-09 then
   00. */
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_paf_grava_registro(const char* sessao, int32_t loja,
                                                              int32_t pdv, XMLWRAP** entrada,
                                                              XMLWRAP** saida);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_paf_grava_registro(const char* sessao, int32_t loja,
                                                                 int32_t pdv, XMLWRAP** entrada,
                                                                 XMLWRAP** saida);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_paf_solicita_geracao(const char* sessao, int32_t loja,
                                                                int32_t pdv, XMLWRAP** entrada,
                                                                XMLWRAP** saida);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_paf_solicita_geracao(const char* sessao, int32_t loja,
                                                                   int32_t pdv, XMLWRAP** entrada,
                                                                   XMLWRAP** saida);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_paf_verifica_geracao(const char* sessao, int32_t loja,
                                                                int32_t pdv, XMLWRAP** entrada,
                                                                XMLWRAP** saida);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_paf_verifica_geracao(const char* sessao, int32_t loja,
                                                                   int32_t pdv, XMLWRAP** entrada,
                                                                   XMLWRAP** saida);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_paf_baixa_arquivo(const char* sessao, int32_t loja,
                                                             int32_t pdv, XMLWRAP** entrada,
                                                             XMLWRAP** saida);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_paf_baixa_arquivo(const char* sessao, int32_t loja,
                                                                int32_t pdv, XMLWRAP** entrada,
                                                                XMLWRAP** saida);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_paf_solic_dados_para_recup(const char* sessao,
                                                                      int32_t loja, int32_t pdv,
                                                                      XMLWRAP** entrada,
                                                                      XMLWRAP** saida);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_paf_solic_dados_para_recup(const char* sessao,
                                                                         int32_t loja, int32_t pdv,
                                                                         XMLWRAP** entrada,
                                                                         XMLWRAP** saida);
/* The fiscal-process lock (60, 40, 99; 10 s): bloquear as given,
   forcar_ultimo 1 for any non-zero force flag, data (NULL: empty). 1 when
   the server answered true; 0 for false or no answer, and also for every
   failure: the lock cannot tell a refusal from an unreachable server. No
   handle, no copy. */
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_paf_lock_unlock(const char* sessao, int32_t loja,
                                                           int32_t pdv, int32_t bloquear,
                                                           int32_t forcar, const char* data);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_paf_lock_unlock(const char* sessao, int32_t loja,
                                                              int32_t pdv, int32_t bloquear,
                                                              int32_t forcar, const char* data);

/* The generic SAT call (port WSSATPortType at
   /manager/web_services/ws_sat/server.php5, layers (19, 1, 99), 5 s): the
   document of *entrada is sent as strXML. 59 when either handle address is
   null, before anything else; 56 *entrada could not be written out, nothing
   sent; a call code (the handle untouched); then *saida is set to empty
   (never freed) and the reply loaded: 53 when it is not XML; 0. With bit 3
   the reply is copied to SATG<n>.XML, the counter running 0001-0009 then
   0000. OFFICELINK_sat_generico passes no session. */
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_sat_generico(const char* sessao, XMLWRAP** entrada,
                                                        XMLWRAP** saida);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_sat_generico(XMLWRAP** entrada, XMLWRAP** saida);

/* The manager service (port managerPortType at
   /manager/manager_webservices.php5; 5 s, 9 s for the movement calls) and
   the gift-card authoriser (/manager/giftcard_autorizador.php5, 5 s).
   Texts must not be NULL unless said: a NULL text gives 59 with nothing
   sent, as does a MSG buffer given with a size below 1. MSG holds at most
   size - 1 bytes and a NUL, as ISO-8859-1. Numeric texts are read as a
   leading decimal number (blanks, a sign, digits; no digits 0; saturating
   at the int32 bounds).

   Reply documents are checked for their root and RESULTADO: 0 "OK"; 51
   "NOK" (MSG copied where the call takes it); 53 the reply is not XML or
   has no RESULTADO (also an empty or missing `return`); 54 another root;
   55 another RESULTADO. Boolean replies: "true" 0, "false" or none the
   call's refusal, any other text 22. Call failures give the codes of the
   price lookup (13 for missing layers, 1 for a fault); MSG stays empty
   where the call empties it at entry.

   Load notice (layers 1, 1; root CARGA_PDV). notifica_carga sends the
   store as ACodLoja and ACodLojaTrans, the station as ANumPDV and
   ACodPDVTrans. */
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_tx_notif_carga(const char* sessao, int32_t loja_trans,
                                                          int32_t pdv_trans, int32_t cod_loja,
                                                          int32_t num_pdv, const char* sequencia,
                                                          const char* processamento);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_tx_notif_carga(int32_t loja_trans, int32_t pdv_trans,
                                                             int32_t cod_loja, int32_t num_pdv,
                                                             const char* sequencia,
                                                             const char* processamento);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_notifica_carga(const char* sessao, int32_t loja,
                                                          int32_t pdv, const char* sequencia,
                                                          const char* processamento);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_notifica_carga(int32_t loja, int32_t pdv,
                                                             const char* sequencia,
                                                             const char* processamento);
/* Load validation (1, 2; VALIDA_CARGA_PDV): MSG emptied at entry; a
   refusal without CODIGO_ERRO (or with 0) gives 50, with a code 51. */
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_valida_idcarga(const char* sessao, int32_t loja_trans,
                                                          int32_t pdv_trans, int32_t cod_loja,
                                                          int32_t num_pdv, const char* seq841,
                                                          const char* seq842, char* msg,
                                                          int32_t tamanho);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_valida_idcarga(int32_t loja_trans, int32_t pdv_trans,
                                                             int32_t cod_loja, int32_t num_pdv,
                                                             const char* seq841, const char* seq842,
                                                             char* msg, int32_t tamanho);
/* Login check (2, 1; FUNCIONARIO) and password change (2, 2; SENHA): MSG
   emptied at entry. The new password is masked in the HTTP client's log. */
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_consulta_login(
    const char* sessao, int32_t loja_trans, int32_t pdv_trans, int32_t cod_loja, int32_t num_pdv,
    const char* cod_funcionario, int32_t tipo_login, char* msg, int32_t tamanho);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_consulta_login(int32_t loja_trans, int32_t pdv_trans,
                                                             int32_t cod_loja, int32_t num_pdv,
                                                             const char* cod_funcionario,
                                                             int32_t tipo_login, char* msg,
                                                             int32_t tamanho);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_troca_senha(const char* sessao, int32_t loja_trans,
                                                       int32_t pdv_trans, int32_t cod_loja,
                                                       const char* cod_funcionario,
                                                       const char* nova_senha, char* msg,
                                                       int32_t tamanho);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_troca_senha(int32_t loja_trans, int32_t pdv_trans,
                                                          int32_t cod_loja,
                                                          const char* cod_funcionario,
                                                          const char* nova_senha, char* msg,
                                                          int32_t tamanho);
/* Station notice (8, 1; AVISO). */
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_aviso(const char* sessao, int32_t loja_trans,
                                                 int32_t pdv_trans, int32_t cod_loja,
                                                 int32_t num_pdv, int32_t aviso, const char* valor);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_aviso(int32_t loja_trans, int32_t pdv_trans,
                                                    int32_t cod_loja, int32_t num_pdv,
                                                    int32_t aviso, const char* valor);
/* Inventory (11, 1): the document of *entrada as AXML (56 when it cannot
   be serialised, nothing sent); activity (11, 2): an empty AXML, the two
   first numbers unused. Boolean replies, refusal 51. */
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_tx_inventario(const char* sessao, int32_t loja_trans,
                                                         int32_t pdv_trans, XMLWRAP** entrada);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_tx_inventario(int32_t loja_trans, int32_t pdv_trans,
                                                            XMLWRAP** entrada);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_notifica_atividade(const char* sessao, int32_t ignorado1,
                                                              int32_t ignorado2, int32_t loja_trans,
                                                              int32_t pdv_trans);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_notifica_atividade(int32_t ignorado1,
                                                                 int32_t ignorado2,
                                                                 int32_t loja_trans,
                                                                 int32_t pdv_trans);
/* Movement (10, 2, 9 s): *saida emptied at entry, then the reply document,
   unchecked (53 when it is not XML); with bit 3 copied to movDB%03u.XML
   (a process-wide counter modulo 1000, the first movDB001.XML). */
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_tx_mov(int32_t loja_trans, int32_t pdv_trans,
                                                     XMLWRAP** entrada, XMLWRAP** saida);
/* Movement record (10, 1, 9 s): AFlg37 "S" for a flag other than 0, else
   "N"; ACOO from the COO text (NULL: 0; tx_binmov sends 0). The texts go
   out as given and must hold no control bytes but TAB, LF and CR. Boolean
   reply, refusal 57. */
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_tx_2binmov(const char* sessao, int32_t loja_trans,
                                                      int32_t pdv_trans, const char* pk,
                                                      int32_t cod_loja, int32_t num_pdv,
                                                      const char* data, const char* coo,
                                                      int32_t flag, const char* pk_inicial,
                                                      const char* dados);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_tx_2binmov(int32_t loja_trans, int32_t pdv_trans,
                                                         const char* pk, int32_t cod_loja,
                                                         int32_t num_pdv, const char* data,
                                                         const char* coo, int32_t flag,
                                                         const char* pk_inicial, const char* dados);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_tx_binmov(int32_t loja_trans, int32_t pdv_trans,
                                                        const char* pk, int32_t cod_loja,
                                                        int32_t num_pdv, const char* data,
                                                        int32_t flag, const char* pk_inicial,
                                                        const char* dados);
/* Receipt recovery (10, 3, 9 s; root CUPOM): *saida emptied at entry; the
   document stays there whenever it is XML (51 included); with bit 3 and 0
   copied to recupmov.XML. */
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_recupmov(const char* sessao, int32_t loja_trans,
                                                    int32_t pdv_trans, XMLWRAP** saida,
                                                    int32_t cod_loja, int32_t num_pdv,
                                                    const char* data, const char* coo);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_recupmov(int32_t loja_trans, int32_t pdv_trans,
                                                       XMLWRAP** saida, int32_t cod_loja,
                                                       int32_t num_pdv, const char* data,
                                                       const char* coo);
/* Gift-card authoriser (9, 1): *saida emptied at entry; the document of
   *entrada goes out as strXML, the reply document comes back unchecked
   (53 when it is not XML); with bit 3 copied to gift%04u.XML (its own
   counter, the first gift0001.XML). The two numbers are unused. */
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_giftcard(const char* sessao, int32_t ignorado1,
                                                    int32_t ignorado2, XMLWRAP** entrada,
                                                    XMLWRAP** saida);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_giftcard(int32_t ignorado1, int32_t ignorado2,
                                                       XMLWRAP** entrada, XMLWRAP** saida);

/* Orders and tabs (root PEDIDO): order (6, 1), tab (6, 2), external order
   (6, 3), tab unlock (6, 4) and lock (6, 5); the tab number goes out as
   ACodPedido. *saida is emptied at entry and keeps the reply document
   whenever it is XML. A refusal with CODIGO_ERRO 3 gives 50, with 20 to 39
   the code + 50 (70 to 89), else 51. With bit 3 and 0 copied to
   pedido.XML. */
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_pedido_consulta(const char* sessao, int32_t loja_trans,
                                                           int32_t pdv_trans, XMLWRAP** saida,
                                                           int32_t cod_loja, const char* pedido);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_pedido_consulta(int32_t loja_trans, int32_t pdv_trans,
                                                              XMLWRAP** saida, int32_t cod_loja,
                                                              const char* pedido);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_comanda_consulta(const char* sessao, int32_t loja_trans,
                                                            int32_t pdv_trans, XMLWRAP** saida,
                                                            int32_t cod_loja, const char* comanda);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_bloquear_comanda(const char* sessao, int32_t loja_trans,
                                                            int32_t pdv_trans, XMLWRAP** saida,
                                                            int32_t cod_loja, const char* comanda);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_desbloquear_comanda(const char* sessao,
                                                               int32_t loja_trans,
                                                               int32_t pdv_trans, XMLWRAP** saida,
                                                               int32_t cod_loja,
                                                               const char* comanda);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_consulta_pedido_externo(
    const char* sessao, int32_t loja_trans, int32_t pdv_trans, XMLWRAP** saida, int32_t cod_loja,
    const char* pedido, int32_t tipo);
/* Keyed records (7, 1; root REGISTRO): the reply's character references
   are pre-decoded before the check (58 when no copy can be made), and the
   decoded document is what *saida receives. CODIGO_ERRO 3 gives 50, 4
   gives 69. With bit 3, on 0 and on 69, copied to pesq%02d.XML by the file
   code. The prefixed form sends prefix + key, at most 50 characters (59
   otherwise, nothing sent, *saida untouched); a NULL or empty prefix sends the key as it
   is. Its last number is unused. */
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_solicita_por_chave(const char* sessao,
                                                              int32_t loja_trans, int32_t pdv_trans,
                                                              XMLWRAP** saida, int32_t cod_loja,
                                                              int32_t arquivo, const char* chave);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_solicita_por_chave(int32_t loja_trans,
                                                                 int32_t pdv_trans, XMLWRAP** saida,
                                                                 int32_t cod_loja, int32_t arquivo,
                                                                 const char* chave);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_solicita_por_prefixo_chave(
    const char* sessao, int32_t loja_trans, int32_t pdv_trans, XMLWRAP** saida, int32_t cod_loja,
    int32_t arquivo, const char* chave, const char* prefixo, int32_t nao_usado);

/* Exchange vouchers (root VALE_TROCA): look-up (3, 1), reservation (3, 2)
   and its cancellation (3, 3). The first forms empty *saida and MSG at
   entry; the look-up sends ACodLojaTrans also as ACodLoja, the
   reservation ACodLoja also as ACodLojaReceptora. The prefixed forms send
   prefix + code (a NULL or empty prefix: the code), at most 49 characters
   with or without a prefix; longer gives 59 with nothing sent and neither
   *saida nor MSG touched. The second forms send the document of *entrada
   as Axml_envio (56 when it cannot be serialised, nothing sent), empty
   only *saida at entry, and give 53 with MSG untouched when the reply is
   not XML. *saida keeps the reply document whenever it is XML; MSG gets
   the refusal's text. With bit 3 and 0 copied to voucher0.XML,
   voucher1.XML and voucher2.XML by operation. */
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_voucher_consulta(const char* sessao, int32_t loja_trans,
                                                            int32_t pdv_trans, XMLWRAP** saida,
                                                            const char* codigo, char* msg,
                                                            int32_t tamanho);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_voucher_consulta(int32_t loja_trans,
                                                               int32_t pdv_trans, XMLWRAP** saida,
                                                               const char* codigo, char* msg,
                                                               int32_t tamanho);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_voucher_consulta_por_prefixo(
    const char* sessao, int32_t loja_trans, int32_t pdv_trans, XMLWRAP** saida, const char* codigo,
    char* msg, int32_t tamanho, const char* prefixo);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_voucher_empenha(const char* sessao, int32_t loja_trans,
                                                           int32_t pdv_trans, int32_t cod_loja,
                                                           int32_t num_pdv, XMLWRAP** saida,
                                                           const char* codigo, char* msg,
                                                           int32_t tamanho);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_voucher_empenha(int32_t loja_trans, int32_t pdv_trans,
                                                              int32_t cod_loja, int32_t num_pdv,
                                                              XMLWRAP** saida, const char* codigo,
                                                              char* msg, int32_t tamanho);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_voucher_empenha_por_prefixo(
    const char* sessao, int32_t loja_trans, int32_t pdv_trans, int32_t cod_loja, int32_t num_pdv,
    XMLWRAP** saida, const char* codigo, char* msg, int32_t tamanho, const char* prefixo);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_voucher_cancela_empenho(
    const char* sessao, int32_t loja_trans, int32_t pdv_trans, int32_t cod_loja, XMLWRAP** saida,
    const char* codigo, char* msg, int32_t tamanho);
OFFICELINKB_API int32_t VR_STDCALL
OFFICELINK_voucher_cancela_empenho(int32_t loja_trans, int32_t pdv_trans, int32_t cod_loja,
                                   XMLWRAP** saida, const char* codigo, char* msg, int32_t tamanho);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_voucher_cancela_empenho_por_prefixo(
    const char* sessao, int32_t loja_trans, int32_t pdv_trans, int32_t cod_loja, XMLWRAP** saida,
    const char* codigo, char* msg, int32_t tamanho, const char* prefixo);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_voucher2_consulta(const char* sessao, int32_t loja_trans,
                                                             int32_t pdv_trans, XMLWRAP** entrada,
                                                             XMLWRAP** saida, char* msg,
                                                             int32_t tamanho);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_voucher2_empenha(const char* sessao, int32_t loja_trans,
                                                            int32_t pdv_trans, XMLWRAP** entrada,
                                                            XMLWRAP** saida, char* msg,
                                                            int32_t tamanho);
OFFICELINKB_API int32_t VR_STDCALL
DEDEVUR_voucher2_cancela_empenho(const char* sessao, int32_t loja_trans, int32_t pdv_trans,
                                 XMLWRAP** entrada, XMLWRAP** saida, char* msg, int32_t tamanho);
/* Returnable containers (4, 1; root VASILHAME): *saida emptied at entry
   and keeps the reply document; a refusal with CODIGO_ERRO 3 gives 50,
   others 51. With bit 3 and 0 copied to vasi.XML. */
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_vasilhame_consulta(const char* sessao,
                                                              int32_t loja_trans, int32_t pdv_trans,
                                                              XMLWRAP** saida, int32_t cod_loja,
                                                              const char* vasilhame);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_vasilhame_consulta(int32_t loja_trans,
                                                                 int32_t pdv_trans, XMLWRAP** saida,
                                                                 int32_t cod_loja,
                                                                 const char* vasilhame);

/* The award request (5, 1; root PREMIACAO, checked in a handle of its own,
   no document handed back): *premio (when given) is set to 0 at entry and
   to 1 when the reply is "OK" with PREMIO exactly "S". The amount text is
   read in no locale: leading blanks, a sign, digits with a point, an
   exponent; any other start reads 0 ("inf", "nan", hexadecimal), reading
   stops at the first other character ("1,5" reads 1), and an amount beyond
   the double range gives 59 with nothing sent. Sent with six decimals. */
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_premiacao(const char* sessao, int32_t loja_trans,
                                                     int32_t pdv_trans, int32_t cod_loja,
                                                     int32_t num_pdv, int32_t num_cupom,
                                                     int32_t tipo_venda, const char* valor,
                                                     const char* cliente, int32_t* premio,
                                                     char* msg, int32_t tamanho);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_premiacao(int32_t loja_trans, int32_t pdv_trans,
                                                        int32_t cod_loja, int32_t num_pdv,
                                                        int32_t num_cupom, int32_t tipo_venda,
                                                        const char* valor, const char* cliente,
                                                        int32_t* premio, char* msg,
                                                        int32_t tamanho);

/* Loyalty access: the document of *entrada goes to the loyalty service,
   whose reply document comes back into *saida. The handles are not
   checked beforehand.
   Without FDLZB.CFG in the working folder (a folder of that name, or one
   that cannot be accessed, counts as present): the back-office server's
   port WSFidelizPDVPortType (layers 18, 1, 99; 5 s). Results: 0; 56 when
   *entrada holds no document (nothing sent); 53 when the reply is not XML
   or saida is null; the call codes of the price lookup. With bit 3 the
   document is copied to FDLZ%04u.XML (0001 to 0009, then 0000).
   With FDLZB.CFG: a document-style envelope, the document as CDATA, posted
   over a new HTTP client context with FDLZB.CFG's settings (10 s) to
   /WSFIDELIZPDV_WEB/awws/nsfideliz.awws ("/" + path_forcado when set, or
   "/" + path_base + "/nsfideliz.awws"), HTTP/1.0 with flags bit 0.
   Results are then the HTTP client's own codes, which differ from the
   call codes above (21 is a host name that did not resolve, 26 a
   time-out, 27 a failed connection, 31 an HTTP error status, 4 no URL):
   0; 51 no client context; 53 the reply is not XML; 54 it has no Body;
   55 Body has no direct child FidelizAcessoResult; 50 that child is
   empty; 57 its text is not XML, or saida is null. A document that
   cannot be serialised is not sent (the request goes without a body). A
   session is handed to the HTTP client, which then posts to the SaaS
   redirector with the session nowhere in the request: the route reaches
   no service when a SaaS session and FDLZB.CFG are combined. FDLZB.CFG's
   log options: bit 0 a line "FDLZB("urn:nsfideliz/FidelizAcesso")=<r>.",
   bit 2 without bit 4 dumps of the request and the reply, bit 3 a copy
   to FDLZB_RX%04u.XML (0001 to 0009, then 0000). */
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_acessa_fidelizacao(const char* sessao, int32_t loja,
                                                              int32_t pdv, XMLWRAP** entrada,
                                                              XMLWRAP** saida);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_acessa_fidelizacao(int32_t loja, int32_t pdv,
                                                                 XMLWRAP** entrada,
                                                                 XMLWRAP** saida);

/* Retaguarda pass-through (port Retaguarda at the configured path, 5 s, no
   session): the request text goes out, the reply text is written to the
   file `arquivo` (drive letters and '\' mapped), created or truncated, in
   Windows text mode (each LF written as CR LF). The layers: VRTG0000.CFG
   and VRTG0099.CFG; a record that starts with 'Z' and holds 01 at offsets
   7-8 reads the RT01 layers of the service at offsets 9-10 and, for
   services 1 and 2, of the sub-operation at 44-46 with the qualifier
   number at 183-187 ("%05d" when above 0). Offsets past the end of the
   text count as 0. Results: 0; 59 for a null file name or text (nothing
   sent); 61 when the reply file cannot be written completely (the part
   written stays); the call codes of the price lookup, with no file
   created. With bit 3 of the word before the call the text is copied to
   VRTG_<n>TX.TXT (n from 1 to 9, then 0), and with bit 3 after the call
   the reply to VRTG_<n>RX.TXT, best effort. */
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_acessa_retaguarda(int32_t loja_trans,
                                                                int32_t pdv_trans,
                                                                const char* arquivo, int32_t loja,
                                                                const char* entrada);
/* "RT01", and the address, path and URL of the layers RT010000.CFG and
   RT01-100.CFG, by the rules of OFFICELINK_descreve_servidor (the size
   counts the terminator). */
OFFICELINKB_API char* VR_STDCALL OFFICELINK_retag_prefixo_cfg(char* buf, int32_t size);
OFFICELINKB_API char* VR_STDCALL OFFICELINK_retag_descreve_servidor(char* buf, int32_t size);
OFFICELINKB_API char* VR_STDCALL OFFICELINK_retag_pega_path_servidor(char* buf, int32_t size);
OFFICELINKB_API char* VR_STDCALL OFFICELINK_retag_pega_url(char* buf, int32_t size);

/* PAF requests (port Paf at the configured path, layers 60, sub-operation,
   99; 5 s). PIFPAF00.CFG, read at each call: ESTOQUE_COM_LOJA and
   FINALIZ_COM_LOJA count by their leading decimal number ("1" on, "S"
   off); a missing file leaves both off.
   Stock file (sub-operation 1, or 3 with ESTOQUE_COM_LOJA): the server
   writes the file at `path`; the second form names the newer request.
   0 for any reply to a successful call; 59 for a null path (nothing
   sent); 33 when the settings cannot be read; the call codes above. */
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_gera_arquivo_estoque(const char* sessao, int32_t loja,
                                                                int32_t pdv, const char* path);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_gera_arquivo_estoque(int32_t loja, int32_t pdv,
                                                                   const char* path);
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_gera_arquivo2_estoque(const char* sessao, int32_t loja,
                                                                 int32_t pdv, const char* path);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_gera_arquivo2_estoque(int32_t loja, int32_t pdv,
                                                                    const char* path);
/* Tender report (sub-operation 2, or 4 with FINALIZ_COM_LOJA, which also
   sends the store): the period runs from the local midnight of the first
   date to the last second of the last date, as seconds since 1970 taken
   as standard time. Dates: DDMMYY, DDMMYYYY, DD/MM/YY or DD/MM/YYYY; a
   two-digit year 00-20 is 20xx and 21-99 is 19xx, so send four digits.
   Dates whose times do not fit 32 bits (from 19/01/2038, before
   14/12/1901) are refused. The second argument is not used. The reply's
   path text is copied with its terminator: the buffer holds size + 1
   bytes. 0; 59 for a null text or buffer, a size below 1, or a date that
   is not one (nothing sent); 60 when the text is longer than size (the
   buffer then holds the empty text); 33; the call codes above. */
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_gera_relatorio_finalizadoras(
    const char* sessao, int32_t loja, int32_t nao_usado, const char* cnpj, int32_t pdv,
    const char* data_inicial, const char* data_final, char* buf, int32_t size);
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_gera_relatorio_finalizadoras(
    int32_t loja, int32_t nao_usado, const char* cnpj, int32_t pdv, const char* data_inicial,
    const char* data_final, char* buf, int32_t size);

VR_EXTERN_C_END

#endif
