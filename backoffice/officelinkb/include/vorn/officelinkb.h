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

VR_EXTERN_C_END

#endif
