/* xmlwrap: one handle-based way to read and write XML documents over
   libxml2.

   The caller owns one pointer-sized variable per document (XMLWRAP *h,
   set up by XMLWRAP_inicializa) and passes its address to every call. It
   stays empty until a document is loaded or a writer is created; then it
   points to a context of the library, freed only by XMLWRAP_descarta.
   Loading into a handle that holds a document releases the previous
   document, writer and save buffer first. Four cursors (0-3) hold element
   positions; where a call starts from a node, -1 names the root element.

   XML texts and their encoding. libxml2 holds element text as UTF-8.
   - The reading and comparing calls without _UTF8_ in their names hand back
     (or compare) the stored UTF-8 bytes as they are.
   - The _UTF8_ calls decode the stored text into one byte per character
     (ISO-8859-1): sequences of 2 to 6 bytes are accepted, a character above
     U+00FF becomes a blank, and a malformed or cut sequence makes the whole
     text absent (read as the empty text, equal only to the empty text).
   - Attribute values are always the stored bytes.
   - Writer text modes: 0 as it stands (must be UTF-8); 1 every byte outside
     printable ASCII (0x20-0x7E) becomes a blank (XMLWRAP_escritor_grava_tag
     uses it, so accented letters are lost there); 2 converted from
     ISO-8859-1 to UTF-8 (the mode for Latin-1 text with accents).
   Writer documents declare version 1.0 and encoding "ISO-8859-1".

   Parsing never loads external entities or DTDs and never reaches the
   network; only the predefined and internal entities are replaced.

   The save buffer: XMLWRAP_grava_xml_em_string appends to the handle's save
   buffer and hands back its text; a second call without
   XMLWRAP_libera_string_gravado between them leaves the second text behind
   the first. Each caller frees the buffer (or uses the DYNSTR and file
   forms, which free it afterwards) before its next save.

   Every call returns 0 on success or a code of the list below, unless
   stated otherwise. Calls that need a context answer 18 on an empty
   handle; calls that need a node answer 5 on an empty cursor. Copies into
   caller buffers of a size below 1 write no byte. */
#ifndef VORN_XMLWRAP_H
#define VORN_XMLWRAP_H

#include <stdint.h>

#include "vorn/abi.h"
#include "vorn/dynstr.h"
#include "vorn/moneyval2.h"
#include "vorn/recxml.h"

#ifdef XMLWRAP_BUILD
#define XMLWRAP_API VR_DLLEXPORT
#else
#define XMLWRAP_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* Opaque context: document, root, save buffer, writer, cursors 0-3. */
typedef struct XMLWRAP XMLWRAP;

#define XMLWRAP_OK 0
#define XMLWRAP_HANDLE_NULO 1
#define XMLWRAP_SEM_MEMORIA 2
#define XMLWRAP_ERRO_PARSE 3
#define XMLWRAP_ERRO_GRAVA_ARQUIVO 4
#define XMLWRAP_CURSOR_INVALIDO 5
#define XMLWRAP_ORIGEM_INVALIDA 6
#define XMLWRAP_SEM_FILHO 7
#define XMLWRAP_TEXTO_DIFERENTE 9
#define XMLWRAP_TEXTO_LONGO 10
#define XMLWRAP_SEM_NIVEL 11
#define XMLWRAP_BINARIO_GRANDE 12
#define XMLWRAP_DATA_INVALIDA 13
#define XMLWRAP_SEM_MAIS_FILHOS 14
#define XMLWRAP_SEM_ATRIBUTO 15
#define XMLWRAP_OUTRO_NO 16
#define XMLWRAP_ERRO_BUFFER 17
#define XMLWRAP_HANDLE_VAZIO 18
#define XMLWRAP_ERRO_CONTEXTO_SAVE 19
#define XMLWRAP_ERRO_SAVE 20
#define XMLWRAP_SEM_DOCUMENTO 21
#define XMLWRAP_JA_TEM_DOCUMENTO 22
#define XMLWRAP_ERRO_ESCRITOR 23
#define XMLWRAP_ERRO_INICIO 24
#define XMLWRAP_ERRO_RAIZ 25
#define XMLWRAP_ERRO_FIM 26
#define XMLWRAP_ERRO_TABELA 27
#define XMLWRAP_ERRO_ABRE 28
#define XMLWRAP_ERRO_FECHA 29
#define XMLWRAP_SEM_NOME_RAIZ 30
#define XMLWRAP_SEM_RAIZ 31
#define XMLWRAP_OUTRA_RAIZ 32
#define XMLWRAP_SEM_ESCRITOR 33
#define XMLWRAP_ERRO_ATRIBUTO 34
#define XMLWRAP_ERRO_ELEMENTO 35
#define XMLWRAP_ORIGEM_NULA 36
#define XMLWRAP_ERRO_COPIA 37
#define XMLWRAP_ERRO_NOVO_DOC 38
#define XMLWRAP_ERRO_ADICIONA 39
#define XMLWRAP_ERRO_CRIA_SAIDA 40
#define XMLWRAP_ERRO_ESCREVE_SAIDA 41
#define XMLWRAP_ERRO_DYNSTR 42
#define XMLWRAP_DYNSTR_NULO 43
#define XMLWRAP_SEM_CAMINHO 44

/* Option bit 0 of the extrai calls: refuse (10) a text longer than the
   buffer instead of cutting it. Of the save calls: no XML declaration. */
#define XMLWRAP_OPC_RECUSA_LONGO 0x01
#define XMLWRAP_OPC_SEM_DECLARACAO 0x01

/* Lifetime and loading. */
XMLWRAP_API void VR_STDCALL XMLWRAP_inicializa(XMLWRAP** h);
XMLWRAP_API void VR_STDCALL XMLWRAP_descarta(XMLWRAP** h);
XMLWRAP_API int VR_STDCALL XMLWRAP_carrega_string(XMLWRAP** h, const char* texto);
XMLWRAP_API int VR_STDCALL XMLWRAP_carrega_DYNSTR(XMLWRAP** h, const DYNSTR* d);
XMLWRAP_API int VR_STDCALL XMLWRAP_carrega_arquivo(XMLWRAP** h, const char* arquivo);
/* 1 when the root element is called `nome`, else 0. */
XMLWRAP_API int VR_STDCALL XMLWRAP_root_igual(XMLWRAP** h, const char* nome);

/* Cursors. */
XMLWRAP_API int VR_STDCALL XMLWRAP_posiciona_em_tag(XMLWRAP** h, int32_t n, int32_t de,
                                                    const char* nome);
XMLWRAP_API int VR_CDECL _XMLWRAP_procura_subnivel(XMLWRAP** h, int32_t n, int32_t de, ...);
XMLWRAP_API int VR_STDCALL XMLWRAP_inicia_varredura(XMLWRAP** h, int32_t n, int32_t de);
XMLWRAP_API int VR_STDCALL XMLWRAP_proximo_filho(XMLWRAP** h, int32_t n);
XMLWRAP_API int VR_STDCALL XMLWRAP_compara_tag(XMLWRAP** h, int32_t n, const char* nome);

/* The node of cursor n. */
XMLWRAP_API int VR_STDCALL XMLWRAP_compara_conteudo(XMLWRAP** h, int32_t n, const char* texto);
XMLWRAP_API int VR_STDCALL XMLWRAP_compara_UTF8_conteudo(XMLWRAP** h, int32_t n, const char* texto);
XMLWRAP_API int VR_STDCALL XMLWRAP_compara_DYNSTR_conteudo(XMLWRAP** h, int32_t n, const DYNSTR* d);
XMLWRAP_API int VR_STDCALL XMLWRAP_compara_DYNSTR_UTF8_conteudo(XMLWRAP** h, int32_t n,
                                                                const DYNSTR* d);
XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_conteudo(XMLWRAP** h, int32_t n, char* buf,
                                                   int32_t tamanho, uint32_t opcoes);
XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_UTF8_conteudo(XMLWRAP** h, int32_t n, char* buf,
                                                        int32_t tamanho, uint32_t opcoes);
XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_DYNSTR_conteudo(XMLWRAP** h, int32_t n, DYNSTR** saida,
                                                          void* reservado);
XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_DYNSTR_UTF8_conteudo(XMLWRAP** h, int32_t n,
                                                               DYNSTR** saida, void* reservado);
XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_propriedade(XMLWRAP** h, int32_t n, char* buf,
                                                      int32_t tamanho, uint32_t opcoes,
                                                      const char* atributo);
XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_DYNSTR_propriedade(XMLWRAP** h, int32_t n, DYNSTR** saida,
                                                             void* reservado, const char* atributo);
/* The text is XML character data: entity references in it are resolved,
   so a literal ampersand arrives escaped. */
XMLWRAP_API int VR_STDCALL XMLWRAP_atualiza_conteudo(XMLWRAP** h, int32_t n, const char* texto);

/* A named child of the node `de` (-1 or 0-3). */
XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_texto_de_tag(XMLWRAP** h, int32_t de, const char* nome,
                                                       char* buf, int32_t tamanho, uint32_t opcoes);
XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_UTF8_texto_de_tag(XMLWRAP** h, int32_t de,
                                                            const char* nome, char* buf,
                                                            int32_t tamanho, uint32_t opcoes);
XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_DYNSTR_de_tag(XMLWRAP** h, int32_t de, const char* nome,
                                                        DYNSTR** saida, void* reservado);
XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_DYNSTR_UTF8_de_tag(XMLWRAP** h, int32_t de,
                                                             const char* nome, DYNSTR** saida,
                                                             void* reservado);
XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_valor(XMLWRAP** h, int32_t de, const char* nome,
                                                MONEYVAL* valor);
XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_UTF8_valor(XMLWRAP** h, int32_t de, const char* nome,
                                                     MONEYVAL* valor);
XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_compacto(XMLWRAP** h, int32_t de, const char* nome,
                                                   unsigned char* campo, int32_t quantidade);
XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_UTF8_compacto(XMLWRAP** h, int32_t de, const char* nome,
                                                        unsigned char* campo, int32_t quantidade);
/* "DD?MM?YYYY?HH?MM?SS" (19 characters; separators not checked). */
XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_data(XMLWRAP** h, int32_t de, const char* nome, int* dia,
                                               int* mes, int* ano, int* hora, int* minuto,
                                               int* segundo);
XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_UTF8_data(XMLWRAP** h, int32_t de, const char* nome,
                                                    int* dia, int* mes, int* ano, int* hora,
                                                    int* minuto, int* segundo);
XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_binario(XMLWRAP** h, int32_t de, const char* nome,
                                                  unsigned char* campo, int32_t tamanho);
XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_UTF8_binario(XMLWRAP** h, int32_t de, const char* nome,
                                                       unsigned char* campo, int32_t tamanho);
/* Creates (truncates) the file and writes the decoded Base64 text of the
   child into it; on a write failure the file is deleted (41). */
XMLWRAP_API int VR_STDCALL XMLWRAP_extrai_base64_para_arquivo(XMLWRAP** h, int32_t de,
                                                              const char* nome,
                                                              const char* arquivo);

/* Writing a new document. */
XMLWRAP_API int VR_STDCALL XMLWRAP_cria_escritor(XMLWRAP** h, const char* raiz);
XMLWRAP_API int VR_STDCALL XMLWRAP_escritorNS_cria(XMLWRAP** h, const char* prefixo,
                                                   const char* raiz, const char* uri);
XMLWRAP_API int VR_STDCALL XMLWRAP_escritor_abre_elemento(XMLWRAP** h, const char* nome);
XMLWRAP_API int VR_STDCALL XMLWRAP_escritorNS_abre_elemento(XMLWRAP** h, const char* prefixo,
                                                            const char* nome, const char* uri);
XMLWRAP_API int VR_STDCALL XMLWRAP_escritor_fecha_elemento(XMLWRAP** h);
XMLWRAP_API int VR_STDCALL XMLWRAP_escritor_grava_tag(XMLWRAP** h, const char* nome,
                                                      const char* texto);
XMLWRAP_API int VR_STDCALL XMLWRAP_escritor_grava_filtr_tag(XMLWRAP** h, const char* nome,
                                                            const char* texto, int32_t modo);
XMLWRAP_API int VR_STDCALL XMLWRAP_escritor_grava_tag_sem_filtrar(XMLWRAP** h, const char* nome,
                                                                  const char* texto);
XMLWRAP_API int VR_STDCALL XMLWRAP_escritorNS_grava_tag(XMLWRAP** h, const char* prefixo,
                                                        const char* nome, const char* uri,
                                                        const char* texto);
XMLWRAP_API int VR_STDCALL XMLWRAP_escritorNS_grava_filtr_tag(XMLWRAP** h, const char* prefixo,
                                                              const char* nome, const char* uri,
                                                              const char* texto, int32_t modo);
XMLWRAP_API int VR_STDCALL XMLWRAP_escritorNS_grava_tag_sem_filtrar(
    XMLWRAP** h, const char* prefixo, const char* nome, const char* uri, const char* texto);
XMLWRAP_API int VR_STDCALL XMLWRAP_escritor_grava_DYNSTR_tag(XMLWRAP** h, const char* nome,
                                                             const DYNSTR* d, int32_t modo);
XMLWRAP_API int VR_STDCALL XMLWRAP_escritor_grava_binario(XMLWRAP** h, const char* nome,
                                                          const unsigned char* campo,
                                                          int32_t tamanho);
XMLWRAP_API int VR_STDCALL XMLWRAP_escritorNS_grava_binario(XMLWRAP** h, const char* prefixo,
                                                            const char* nome, const char* uri,
                                                            const unsigned char* campo,
                                                            int32_t tamanho);
XMLWRAP_API int VR_STDCALL XMLWRAP_escritor_grava_inteiro(XMLWRAP** h, const char* nome,
                                                          int32_t valor);
XMLWRAP_API int VR_STDCALL XMLWRAP_escritor_escreve_atributo(XMLWRAP** h, const char* nome,
                                                             const char* valor);
XMLWRAP_API int VR_STDCALL XMLWRAP_escritorNS_escreve_atributo(XMLWRAP** h, const char* prefixo,
                                                               const char* nome, const char* valor,
                                                               const char* uri);
XMLWRAP_API int VR_STDCALL XMLWRAP_fecha_escritor(XMLWRAP** h);
/* (h, table, count, flags, record, size, element names..., NULL). */
XMLWRAP_API int VR_CDECL _XMLWRAP_grava_tabela(XMLWRAP** h, const CNVTAB* tabela,
                                               int32_t quantidade, uint32_t flags,
                                               const void* registro, int32_t tamanho, ...);

/* Changing a loaded document. */
XMLWRAP_API int VR_STDCALL XMLWRAP_adiciona_tag(XMLWRAP** h, int32_t n, const char* nome,
                                                const char* texto);
/* Modes: 1 recursive; 2 the element with attributes and namespaces; other
   values the element alone. */
XMLWRAP_API int VR_STDCALL XMLWRAP_copia_no(XMLWRAP** destino, int32_t n, XMLWRAP** origem,
                                            int32_t m, int32_t modo);
XMLWRAP_API int VR_STDCALL XMLWRAP_carrega_no_de_arquivo(XMLWRAP** h, int32_t n,
                                                         const char* arquivo);
/* (h, table, count, flags, record, size, root name, element names..., NULL). */
XMLWRAP_API int VR_CDECL _XMLWRAP_le_tabela(XMLWRAP** h, const CNVTAB* tabela, int32_t quantidade,
                                            uint32_t flags, void* registro, int32_t tamanho,
                                            const char* raiz, ...);

/* Saving. */
XMLWRAP_API int VR_STDCALL XMLWRAP_grava_xml_em_string(XMLWRAP** h, const char** saida);
XMLWRAP_API int VR_STDCALL XMLWRAP_grava_opc_xml_em_string(XMLWRAP** h, const char** saida,
                                                           uint32_t opcoes);
XMLWRAP_API void VR_STDCALL XMLWRAP_libera_string_gravado(XMLWRAP** h);
XMLWRAP_API int VR_STDCALL XMLWRAP_grava_xml_em_DYNSTR(XMLWRAP** h, DYNSTR** saida);
XMLWRAP_API int VR_STDCALL XMLWRAP_grava_opc_xml_em_DYNSTR(XMLWRAP** h, DYNSTR** saida,
                                                           uint32_t opcoes);
XMLWRAP_API int VR_STDCALL XMLWRAP_grava_xml_em_arquivo(XMLWRAP** h, const char* arquivo);
XMLWRAP_API int VR_STDCALL XMLWRAP_grava_opc_xml_em_arquivo(XMLWRAP** h, const char* arquivo,
                                                            uint32_t opcoes);
XMLWRAP_API int VR_STDCALL XMLWRAP_grava_opc_no_em_DYNSTR(XMLWRAP** h, int32_t n, DYNSTR** saida,
                                                          uint32_t opcoes);
XMLWRAP_API int VR_STDCALL XMLWRAP_grava_no_em_arquivo(XMLWRAP** h, int32_t n, const char* arquivo);
XMLWRAP_API int VR_STDCALL XMLWRAP_grava_opc_no_em_arquivo(XMLWRAP** h, int32_t n,
                                                           const char* arquivo, uint32_t opcoes);

VR_EXTERN_C_END

#endif
