/* httpclient: the HTTP, SOAP 1.1 and FTP client of the system.
 *
 * Log channel "LGHTTPCLIENT": daily files "AAAAMMDD.VG1" in the folder
 * LGHTTPCLIENT under logcore's base folder, opened and closed for every
 * entry; 32 days kept, the 10 before them purged when the channel is
 * installed (on the first call of any of its exports; it is uninstalled at
 * exit or when the library is unloaded). Its lines carry no tag: they are
 * written as formatted. No secret belongs in a log: the library's own lines
 * and dumps mask the values of the Authorization, Proxy-Authorization,
 * Cookie and Set-Cookie headers, the user information of URLs and the
 * context's authentication, proxy authorisation, key pass phrase, SaaS
 * session and FTP password (ftp_senha, the password of ftp_userpwd) as
 * "***", in every line, whichever library writes it through the exports
 * below (the secrets of every live context count). So is the text of every
 * XML element whose local name is "senha", "chave" or "ANovaSenha",
 * whatever its prefix; the reply to a SOAP call whose action ends in
 * "#autenticarUsuario" is logged by its length only, and the session it
 * returns joins the handle's secrets.
 *
 * Request contexts (HTTPCLIENT): results are 0 on success, else the codes
 * below; texts are NUL-terminated. */
#ifndef VORN_HTTPCLIENT_H
#define VORN_HTTPCLIENT_H

#include <stdarg.h>
#include <stdint.h>

#include "vorn/abi.h"
#include "vorn/dynstr.h"

#ifdef HTTPCLIENT_BUILD
#define HTTPCLIENT_API VR_DLLEXPORT
#else
#define HTTPCLIENT_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* Log channel. _zipa hands the channel's files to an open archiver session
 * and answers the result of LOGCORE_zipa (0). Dumps: the caption heads
 * every line. Entries: at most 499 characters after the line prefix. */
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_log_zipa(intptr_t sessao);
HTTPCLIENT_API void VR_STDCALL HTTPCLIENT_log_dump(const char* legenda, const void* bytes,
                                                   int tamanho);
HTTPCLIENT_API void VR_STDCALL HTTPCLIENT_log_txt_dump(const char* legenda, const void* bytes,
                                                       int tamanho);
HTTPCLIENT_API void VR_STDCALL HTTPCLIENT_log_lista_print(const char* formato, va_list args);
HTTPCLIENT_API void VR_STDCALL HTTPCLIENT_log_p_lista_print(const char* formato, va_list* pargs);
HTTPCLIENT_API void VR_CDECL _HTTPCLIENT_log_print(const char* formato, ...) VR_PRINTF(1, 2);

/* Context results. */
#define HTTPCLIENT_E_CONTEXTO 1   /* the context could not be allocated */
#define HTTPCLIENT_E_PARAMETROS 2 /* a parameter set could not be created */
#define HTTPCLIENT_E_CONFIG 3     /* the settings dictionary could not be created */
#define HTTPCLIENT_E_SEM_URL 4    /* no URL and no address (endereco) to build one */
#define HTTPCLIENT_E_STRING 5     /* a dynamic string could not be created or grown */

typedef struct HTTPCLIENT HTTPCLIENT;

/* Library. inicializa: libcurl's global set-up (11 when it fails), the
   settings file, certificate container and CA list every new context takes
   (unless created with flags bit 0), and the DNS cache shared by every
   request; 0. Call it once before any context, termina once at the end. */
#define HTTPCLIENT_E_INICIALIZA 11
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_inicializa(int32_t reservado, const char* configuracao,
                                                    const char* certificado,
                                                    const char* certificados_servidor);
HTTPCLIENT_API void VR_STDCALL HTTPCLIENT_termina(void);

/* Contexts. cria: 0, 1, 2 or 3; after a non-zero result *contexto is null. */
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_cria(HTTPCLIENT** contexto, int32_t flags);
HTTPCLIENT_API void VR_STDCALL HTTPCLIENT_destroi(HTTPCLIENT* contexto);
/* Destroys the context the holder points at and clears it; returns the holder. */
HTTPCLIENT_API HTTPCLIENT** VR_STDCALL HTTPCLIENT_ptr_destroi(HTTPCLIENT** holder);

/* Settings: the layered family prefix + "%02d%02d" (+ infix) + suffix of
   keyvalue (load flags bit 0 skips prefix0000; bit 1 supplies endereco
   "127.0.0.1:9090"), or one key=value file. Keys: endereco, path_forcado,
   path, ssl, timeout, conexao_timeout, opcoes, flags, depurando (each also
   _or and _and), proxy, autorizacao_proxy, path_base, saas_endereco,
   saas_path, saas_indic, saas_ssl, ftp_*. */
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_C_carrega_configs(HTTPCLIENT* c, const char* prefixo,
                                                           const char* sufixo, int32_t a, int32_t b,
                                                           int32_t cc, const char* infixo,
                                                           uint32_t flags_carga);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_carrega_configs(HTTPCLIENT* c, const char* prefixo,
                                                         const char* sufixo, int32_t a, int32_t b,
                                                         int32_t cc);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_B_carrega_configs(HTTPCLIENT* c, const char* prefixo,
                                                           const char* sufixo, int32_t a, int32_t b,
                                                           int32_t cc, const char* infixo);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_carrega_uma_config(HTTPCLIENT* c, const char* arquivo);
HTTPCLIENT_API const char* VR_STDCALL HTTPCLIENT_cfg_le_token(HTTPCLIENT* c, const char* chave);
HTTPCLIENT_API const char* VR_STDCALL HTTPCLIENT_le_endereco(HTTPCLIENT* c);
/* The path; else the default URL; else "". */
HTTPCLIENT_API const char* VR_STDCALL HTTPCLIENT_pega_path(HTTPCLIENT* c);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_usando_path_forcado(HTTPCLIENT* c);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_flags_gerais(HTTPCLIENT* c);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_flags_depuracao(HTTPCLIENT* c);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_opcoes_de_log(HTTPCLIENT* c);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_pega_opcoes_de_log(HTTPCLIENT* c);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_timeout_em_segundos(HTTPCLIENT* c);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_pega_timeout(HTTPCLIENT* c);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_cnx_timeout_em_segundos(HTTPCLIENT* c);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_pega_cnx_timeout(HTTPCLIENT* c);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_pega_modo_seguro(HTTPCLIENT* c);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_pega_comando_http(HTTPCLIENT* c);
HTTPCLIENT_API const char* VR_STDCALL HTTPCLIENT_pega_url(HTTPCLIENT* c);
HTTPCLIENT_API const char* VR_STDCALL HTTPCLIENT_pega_default_url(HTTPCLIENT* c);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_descartando_sessao_SaaS(HTTPCLIENT* c);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_muda_opcoes_de_log(HTTPCLIENT* c, int32_t bits);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_muda_timeout(HTTPCLIENT* c, int32_t segundos);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_muda_cnx_timeout(HTTPCLIENT* c, int32_t segundos);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_muda_ssl(HTTPCLIENT* c, int32_t valor);

/* Composition. The URL stores return the context's copy. */
HTTPCLIENT_API const char* VR_STDCALL HTTPCLIENT_guarda_url(HTTPCLIENT* c, const char* url);
HTTPCLIENT_API const char* VR_STDCALL HTTPCLIENT_guarda_default_url(HTTPCLIENT* c, const char* url);
/* 0 query parameters only, 1 the form set becomes the body, 2 PATCH. */
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_guarda_comando_http(HTTPCLIENT* c, int32_t comando);
/* The current command's separators; returns its slot (0, 1 or 2). */
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_muda_separadores(HTTPCLIENT* c, char primeiro,
                                                          char proximo);
/* Non-zero when stored (0 when memory ran out); for a command other than 0
   and 1 nothing is stored and the result is command - 1. */
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_param_cmd_string(HTTPCLIENT* c, int32_t comando,
                                                          const char* nome, const char* texto);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_param_cmd_inteiro(HTTPCLIENT* c, int32_t comando,
                                                           const char* nome, int32_t numero);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_param_string(HTTPCLIENT* c, const char* nome,
                                                      const char* texto);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_param_inteiro(HTTPCLIENT* c, const char* nome,
                                                       int32_t numero);
/* Text values marked with a leading apostrophe; "TRUE" or "FALSE". */
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_indireto_param_string(HTTPCLIENT* c, const char* nome,
                                                               const char* texto);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_indireto_param_inteiro(HTTPCLIENT* c, const char* nome,
                                                                int32_t numero);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_indireto_param_booleano(HTTPCLIENT* c, const char* nome,
                                                                 int32_t valor);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_guarda_http_header(HTTPCLIENT* c, const char* linha);
/* "1.1", "1.0", anything else libcurl's choice. */
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_guarda_http_version(HTTPCLIENT* c, const char* texto);
/* A copy of the text up to its first NUL; a negative length, or one above
   the text's, is the text's length. Null: no body. */
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_guarda_http_dados(HTTPCLIENT* c, const char* dados,
                                                           int32_t tamanho);
/* 1 when user:password (both non-empty, at most 109 characters) is stored. */
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_guardou_autenticacao(HTTPCLIENT* c, const char* usuario,
                                                              const char* senha);
/* The client-certificate container (.BV0): 0 when taken, else the reader's
   code (53, 56-58, 60-62, 80-82); on failure the previous one stays. */
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_certificado_local(HTTPCLIENT* c, const char* arquivo);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_certificados_do_servidor(HTTPCLIENT* c,
                                                                  const char* arquivo);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_SaaS_guarda_sessao(HTTPCLIENT* c, const char* sessao);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_SaaS_sessao_ativa(HTTPCLIENT* c);

/* Execution: the response body appended to saida, or written to the file
   (8 when it cannot be created; a failed transfer leaves the partial
   file). Results: 0; 4 no URL; 5; 6 no libcurl handle; 20 login denied; 21
   host not resolved; 22 out of memory; 23 read error; 24 upload failed; 25
   remote file not found; 26 time-out after request bytes were sent (or
   with flags bit 4); 27 could not connect (also a time-out before any byte
   was sent); 28 any other failure; 30 remote access denied; 31 HTTP status
   400 or above (HTTPCLIENT_pega_response_code). Flags bit 3 turns off the
   server certificate checks: every request that uses it writes a warning
   line to the channel. */
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_exec_string(HTTPCLIENT* c, DYNSTR* saida);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_exec_arquivo(HTTPCLIENT* c, const char* arquivo);
/* One-shot downloads: a context with the create flags, 13 s (12 s to
   connect), then the settings file "HTTPCLIENT_BAIXA.CFG" of the working
   folder, the URL as explicit URL; the result line is always logged. */
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_http_baixa_arquivo(const char* arquivo, const char* url,
                                                            int32_t flags);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_http_baixa_string(DYNSTR* saida, const char* url,
                                                           int32_t flags);

/* The request described instead of performed: after the normalisation of
   an execution, a new JSON object (the jsonparse library's, freed with
   VJSON_destroi) in *json with CURLOPT_HTTPHEADER (the header lines, or
   " "), one member per query parameter typed by the setters' marks ('text
   a string, T true, F false, else the decimal number) and, when the
   context has a body, CURLOPT_POSTFIELDS with the body parsed as JSON.
   0; 2 the object could not be made; 3 the body is not JSON text; 4 the
   header array could not be made. On failure *json is not touched. */
typedef struct VJSON VJSON;
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_indireto_prepara_string(HTTPCLIENT* c, VJSON** json);

/* The base URL of the request (without query) appended to saida: 0, 4 or 5. */
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_pega_efet_url(HTTPCLIENT* c, DYNSTR* saida);
/* The HTTP status of the last failed request. */
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_pega_response_code(HTTPCLIENT* c);
/* "https:" or "http:" after the secure mode of the last URL built. */
HTTPCLIENT_API const char* VR_STDCALL HTTPCLIENT_prefixo_protocolo(HTTPCLIENT* c);

/* SOAP 1.1 calls (HTTPCLIENTSOAPCLI). Results: 0; 5 no memory for a scratch
   string; 9 the handle or its context could not be created; 10 the handle
   has no response string; 32 the SaaS redirect server answered HTTP 500 to
   a call made with a session; 34 the settings family holds no server
   address (endereco); 35 the request path cannot be formed (no path_forcado,
   no port path and no path in the settings); else the codes of
   HTTPCLIENT_exec_string. A null prefix reads no settings. The context is
   created with flags bit 0 (no global certificate, CA list or settings), so
   HTTPS calls verify against the system's CA store. */
#define HTTPCLIENTSOAPCLI_E_HANDLE 9
#define HTTPCLIENTSOAPCLI_E_SEM_RESPOSTA 10
#define HTTPCLIENTSOAPCLI_E_SAAS 32
#define HTTPCLIENTSOAPCLI_E_SEM_ENDERECO 34
#define HTTPCLIENTSOAPCLI_E_SEM_PATH 35

typedef struct HTTPCLIENTSOAPCLI HTTPCLIENTSOAPCLI;

/* cria: 0, 9 (*handle null) or 34 (the handle is stored all the same; the
   caller destroys it). */
HTTPCLIENT_API int VR_STDCALL HTTPCLIENTSOAPCLI_C_cria(HTTPCLIENTSOAPCLI** handle, int32_t timeout,
                                                       int32_t opcoes_de_log, const char* prefixo,
                                                       const char* sufixo, int32_t a, int32_t b,
                                                       int32_t cc, const char* infixo,
                                                       uint32_t flags_carga);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENTSOAPCLI_cria(HTTPCLIENTSOAPCLI** handle, int32_t timeout,
                                                     int32_t opcoes_de_log, const char* prefixo,
                                                     const char* sufixo, int32_t a, int32_t b,
                                                     int32_t cc);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENTSOAPCLI_B_cria(HTTPCLIENTSOAPCLI** handle, int32_t timeout,
                                                       int32_t opcoes_de_log, const char* prefixo,
                                                       const char* sufixo, int32_t a, int32_t b,
                                                       int32_t cc, const char* infixo);
HTTPCLIENT_API void VR_STDCALL HTTPCLIENTSOAPCLI_destroi(HTTPCLIENTSOAPCLI* handle);
/* The reply text held (every reply of the handle, appended), or "". */
HTTPCLIENT_API const char* VR_STDCALL HTTPCLIENTSOAPCLI_pega_resposta(HTTPCLIENTSOAPCLI* handle);
/* One call: action "#op" (the namespace is put in front) or "ns#op". Each
   submit replaces the header lines the previous one set; the session and
   the request path are written into the envelope with "&", "<" and ">"
   escaped. */
HTTPCLIENT_API int VR_STDCALL HTTPCLIENTSOAPCLI_submete(HTTPCLIENTSOAPCLI* handle, const char* acao,
                                                        const char* namespc, const char* path_porta,
                                                        const char* nome_porta, const char* corpo);
/* One-call forms: *resposta gets a copy of the reply (free it with
   HTTPCLIENTSOAPCLI_libera_memoria) or null; *opcoes the log options in
   effect after the settings. The session is stored unless the settings'
   flags bit 2 discard it; it is a secret of the call either way. */
HTTPCLIENT_API int VR_STDCALL HTTPCLIENTSOAPCLI_C_SaaS_acessa(
    char** resposta, int32_t* opcoes, int32_t timeout, int32_t opcoes_de_log, const char* prefixo,
    const char* sufixo, int32_t a, int32_t b, int32_t cc, const char* infixo, uint32_t flags_carga,
    const char* acao, const char* namespc, const char* path_porta, const char* nome_porta,
    const char* corpo, const char* sessao);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENTSOAPCLI_acessa(
    char** resposta, int32_t* opcoes, int32_t timeout, int32_t opcoes_de_log, const char* prefixo,
    const char* sufixo, int32_t a, int32_t b, int32_t cc, const char* acao, const char* namespc,
    const char* path_porta, const char* nome_porta, const char* corpo);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENTSOAPCLI_B_acessa(
    char** resposta, int32_t* opcoes, int32_t timeout, int32_t opcoes_de_log, const char* prefixo,
    const char* sufixo, int32_t a, int32_t b, int32_t cc, const char* infixo, const char* acao,
    const char* namespc, const char* path_porta, const char* nome_porta, const char* corpo);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENTSOAPCLI_C_acessa(
    char** resposta, int32_t* opcoes, int32_t timeout, int32_t opcoes_de_log, const char* prefixo,
    const char* sufixo, int32_t a, int32_t b, int32_t cc, const char* infixo, uint32_t flags_carga,
    const char* acao, const char* namespc, const char* path_porta, const char* nome_porta,
    const char* corpo);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENTSOAPCLI_SaaS_acessa(
    char** resposta, int32_t* opcoes, int32_t timeout, int32_t opcoes_de_log, const char* prefixo,
    const char* sufixo, int32_t a, int32_t b, int32_t cc, const char* acao, const char* namespc,
    const char* path_porta, const char* nome_porta, const char* corpo, const char* sessao);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENTSOAPCLI_B_SaaS_acessa(
    char** resposta, int32_t* opcoes, int32_t timeout, int32_t opcoes_de_log, const char* prefixo,
    const char* sufixo, int32_t a, int32_t b, int32_t cc, const char* infixo, const char* acao,
    const char* namespc, const char* path_porta, const char* nome_porta, const char* corpo,
    const char* sessao);
/* A copy of the family's address (time-out 5, log options 0), or null
   without an address or when the handle cannot be made. */
HTTPCLIENT_API char* VR_STDCALL HTTPCLIENTSOAPCLI_le_endereco_de_cfg(const char* prefixo,
                                                                     const char* sufixo, int32_t a,
                                                                     int32_t b, int32_t cc);
HTTPCLIENT_API char* VR_STDCALL HTTPCLIENTSOAPCLI_B_le_ender_de_cfg(const char* prefixo,
                                                                    const char* sufixo, int32_t a,
                                                                    int32_t b, int32_t cc,
                                                                    const char* infixo);
HTTPCLIENT_API char* VR_STDCALL HTTPCLIENTSOAPCLI_C_le_ender_de_cfg(const char* prefixo,
                                                                    const char* sufixo, int32_t a,
                                                                    int32_t b, int32_t cc,
                                                                    const char* infixo,
                                                                    uint32_t flags_carga);
/* A copy of HTTPCLIENT_pega_path of the family; null when the handle
   cannot be made. */
HTTPCLIENT_API char* VR_STDCALL HTTPCLIENTSOAPCLI_C_le_path_de_cfg(const char* prefixo,
                                                                   const char* sufixo, int32_t a,
                                                                   int32_t b, int32_t cc,
                                                                   const char* infixo,
                                                                   uint32_t flags_carga);
HTTPCLIENT_API void VR_STDCALL HTTPCLIENTSOAPCLI_libera_memoria(char* texto);

/* FTP and SFTP (HTTPCLIENTFTPCLI). Settings of the family: ftp_endereco
   (ftp://host[:port] or sftp://host[:port]), ftp_path, ftp_modo_envia
   (non-zero: uploads go to name + ".tmp", renamed when complete),
   ftp_usuario, ftp_senha, ftp_userpwd, and ftp_known_hosts: the OpenSSH
   known_hosts file that SFTP host keys are checked against (default
   $HOME/.ssh/known_hosts); an unknown or changed key fails with 28.
   Results: 0; 1 a listing failed or its file could not be made or read; 5;
   6 no libcurl handle; 12 the handle could not be made; 14 a required
   argument is missing (or a name holds CR or LF); 15 the local file could
   not be opened; 16 its size could not be read; 17 null handle; 18 a
   folder operation without URL and without "/"; 19 an upload or deletion
   without "/" where one is needed; 25 no such file; 29 no memory for a
   name; 56 a work file of the synchronisation could not be deleted; else
   the codes of HTTPCLIENT_exec_string (20 login denied, 21, 26, 27, 28, 30
   access denied or missing remote folder). Remote names are percent-encoded
   per path segment; listings are read and matched here (whole names, no
   patterns), and a listed name holding "/" or "\", or "." or "..", is
   skipped, so nothing is written outside the local folder. A failed
   download leaves no local file. */
typedef struct HTTPCLIENTFTPCLI HTTPCLIENTFTPCLI;

HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_cria(HTTPCLIENTFTPCLI** handle, int32_t timeout,
                                                    int32_t opcoes_de_log, const char* prefixo,
                                                    const char* sufixo, int32_t a, int32_t b,
                                                    int32_t cc);
HTTPCLIENT_API void VR_STDCALL HTTPCLIENTFTPCLI_destroi(HTTPCLIENTFTPCLI* handle);
/* 1 for a text starting with "ftp://" or "sftp://", else 0. */
HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_ftp_valido(const char* texto);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_valido(const char* texto);
/* A download into the string (when given) or the local file (the remote
   name when local is null); *tamanho the bytes got. */
HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_ftp_get(HTTPCLIENTFTPCLI* handle, const char* local,
                                                       const char* remoto, DYNSTR* texto,
                                                       int64_t* tamanho);
/* An upload from the string (when given; no local file needed) or the
   local file; *tamanho the bytes sent. */
HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_ftp_put(HTTPCLIENTFTPCLI* handle, const char* local,
                                                       const char* remoto, DYNSTR* texto,
                                                       int64_t* tamanho);
/* 0 when the folder lists the name (compared whole), 25 when not. */
HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_ftp_existe_arquivo(HTTPCLIENTFTPCLI* handle,
                                                                  const char* remoto);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_ftp_cria_diretorio(HTTPCLIENTFTPCLI* handle,
                                                                  const char* remoto);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_ftp_apaga_diretorio(HTTPCLIENTFTPCLI* handle,
                                                                   const char* remoto);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_ftp_apaga_arquivo(HTTPCLIENTFTPCLI* handle,
                                                                 const char* remoto);
/* The files of the remote folder matching the mask (fnmatch) copied into
   the local folder (the current one when null): their count, 0 when none
   matched, or the negated code of any failure (-14, -17, -6, -12, -27 for
   an unreachable server...). */
HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_ftp_copia_mascarado(HTTPCLIENTFTPCLI* handle,
                                                                   const char* pasta_remota,
                                                                   const char* pasta_local,
                                                                   const char* mascara);
/* The remote folders below the folder, one "/a/b" path a line, parents
   first (breadth first). 0 or 1. */
HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_ftp_listar_diretorios_remoto(
    HTTPCLIENTFTPCLI* handle, int32_t reservado, const char* pasta_remota, const char* lista);
/* The files of the folder and of every folder of the list, one line each:
   "%-10lu" size, "$$", the listing's time text, "##", folder path, "/",
   name. 0 or 1 (no partial list is left). */
HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_ftp_listar_arquivos_remoto(
    HTTPCLIENTFTPCLI* handle, int32_t reservado, const char* pasta_remota, const char* lista_pastas,
    const char* lista_arquivos);
/* One-call forms: a handle from the first seven arguments, the operation,
   the handle destroyed; the creation code when it fails (negated for the
   masked copy). */
HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_existe_arquivo(
    int32_t timeout, int32_t opcoes_de_log, const char* prefixo, const char* sufixo, int32_t a,
    int32_t b, int32_t cc, const char* remoto);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_cria_diretorio(
    int32_t timeout, int32_t opcoes_de_log, const char* prefixo, const char* sufixo, int32_t a,
    int32_t b, int32_t cc, const char* remoto);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_apaga_diretorio(
    int32_t timeout, int32_t opcoes_de_log, const char* prefixo, const char* sufixo, int32_t a,
    int32_t b, int32_t cc, const char* remoto);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_apaga_arquivo(int32_t timeout, int32_t opcoes_de_log,
                                                             const char* prefixo,
                                                             const char* sufixo, int32_t a,
                                                             int32_t b, int32_t cc,
                                                             const char* remoto);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_get(int32_t timeout, int32_t opcoes_de_log,
                                                   const char* prefixo, const char* sufixo,
                                                   int32_t a, int32_t b, int32_t cc,
                                                   const char* local, const char* remoto,
                                                   DYNSTR* texto, int64_t* tamanho);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_put(int32_t timeout, int32_t opcoes_de_log,
                                                   const char* prefixo, const char* sufixo,
                                                   int32_t a, int32_t b, int32_t cc,
                                                   const char* local, const char* remoto,
                                                   DYNSTR* texto, int64_t* tamanho);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_copia_mascarado(
    int32_t timeout, int32_t opcoes_de_log, const char* prefixo, const char* sufixo, int32_t a,
    int32_t b, int32_t cc, const char* pasta_remota, const char* pasta_local, const char* mascara);
/* Mirrors the remote folder into the local one: the folders, then every
   file whose state (local/VSYNC/name: size and time text) or local size
   differs is downloaded; local files the server no longer lists are
   deleted with their state files. Work files ".dir_remoto", ".arq_remoto"
   and ".arq_local" in the current folder. The first failing code of the
   set-up and the two listings (after which nothing local is deleted);
   else 0 (a failed download is logged and tried again next time), or 56. */
HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_sincronismo(
    int32_t timeout, int32_t opcoes_de_log, const char* prefixo, const char* sufixo, int32_t a,
    int32_t b, int32_t cc, int32_t reservado, const char* pasta_remota, const char* pasta_local);

VR_EXTERN_C_END

#endif
