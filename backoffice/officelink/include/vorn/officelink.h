/* officelink: the socket build of the back-office client. Its calls write
   their own HTTP/1.x requests over one TCP connection (optionally through
   an HTTP proxy with Basic credentials) and read each operation's server
   record from the layered files <prefix><service><sub>.CFG (prefix VMAA,
   VMBB or VMWS by the marker files VMAASERV.TXT and VMBBSERV.TXT). There is
   no session; plain HTTP only. Never included together with officelinkb.h.

   Results (besides each call's own):
     0      success;
     1      the server answered a status other than 200, or a SOAP fault;
     8, 29, 30, 36-49  connection, send and receive failures (44: nothing
            answered the connection within 3 s; 30: no reply in time);
     10, 12 the address has no ":" / its host name did not resolve;
     15, 20, 21, 22, 31, 32  the reply could not be read;
     33     out of memory reading the configuration;
     34     no "endereco" in any layer;
     35     neither "path" nor "path_forcado";
     5      any other failure inside the library.

   The log-option word starts at 0; the host reads and sets it through
   OFFICELINK_aponta_log_opcoes (bit 0 log lines, bit 1 configuration
   lines, bit 2 request and reply dumps with secrets masked, bit 3 reply
   copies). */
#ifndef VORN_OFFICELINK_H
#define VORN_OFFICELINK_H

#include <stdint.h>

#include "vorn/abi.h"
#include "vorn/xmlwrap.h"

#ifdef OFFICELINK_BUILD
#define OFFICELINK_API VR_DLLEXPORT
#else
#define OFFICELINK_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

OFFICELINK_API int32_t* VR_STDCALL OFFICELINK_aponta_log_opcoes(void);

/* Entries of the web-service log channel (LGSOAP) under the tag
   "OFFICELINK": a printf-style line and a text dump; both answer 0 and
   write nothing for a null format or caption. log_zipa does nothing and
   answers 0. */
OFFICELINK_API int32_t VR_CDECL _OFFICELINK_log_print(const char* formato, ...) VR_PRINTF(1, 2);
OFFICELINK_API int32_t VR_STDCALL OFFICELINK_log_dump(const char* legenda, const void* dados,
                                                      int32_t tamanho);
OFFICELINK_API int32_t VR_STDCALL OFFICELINK_log_zipa(void* sessao);

/* The invoice cancellation: the input document goes as Axml_envio with the
   store and point-of-sale numbers; the reply document is loaded into the
   output handle (emptied first; a document it held is the caller's, never
   freed). 59 either handle null (nothing read, nothing sent); 56 the input
   document could not be serialised; 53 the reply is not XML. Under option
   bit 3 the reply is also written to nfcn0001.XML ... nfcn0999.XML,
   nfcn0000.XML, ... (layers: service 12, sub-operation 6). */
OFFICELINK_API int32_t VR_STDCALL OFFICELINK_cancela_NF(int32_t loja, int32_t pdv,
                                                        XMLWRAP** entrada, XMLWRAP** saida);

/* The recipe call of the older promotion engine: the goods joined by '-';
   the reply document into the handle (emptied first). Its layers are
   RECEIT0_0000.CFG, RECEIT0_0100.CFG, RECEIT0_0199.CFG, RECEIT0_0101.CFG;
   it waits 25 s by default. 59 for null goods. */
OFFICELINK_API int32_t VR_STDCALL OFFICELINK_receita_v0(const char* mercadorias, XMLWRAP** saida);

VR_EXTERN_C_END

#endif
