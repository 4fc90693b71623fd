/* msgqueue: access to an AMQP broker (host, port 5672 by default, exchange,
   routing key, user, password) without linking a broker client.

   MSGQUEUE_*: the broker client library amqplink ("amqplink.dll") is bound
   at run time through the function-slot registry (libslots): one library
   slot "AMQPLINK" and ten function slots. Each forwarder makes sure the
   registry exists, names its slot, fetches the function (the library is
   loaded by the first fetch) and calls it with its arguments unchanged;
   the function's status goes to the status word when one is given (a null
   status address is allowed), and a nonzero status gives the slot's status
   code. The a-f arguments and the message word are pointer-sized and
   opaque here (see vorn/amqplink.h for what amqplink makes of them).

   Slot / function / register, fetch, status codes:
     0 AMQPLINK_cria            25310 25311 25312
     1 AMQPLINK_destroi         25313 25314 (status ignored)
     2 AMQPLINK_conecta         25315 25316 25317
     3 AMQPLINK_desconecta      25318 25319 25320
     4 AMQPLINK_envia_msg       25321 25322 25323
     5 AMQPLINK_cria_fila_msg   25324 25325 25326
     6 AMQPLINK_free            25327 25328 (status ignored)
     7 AMQPLINK_recebe_msg      25329 25330 25331 (29101 is no failure)
     8 AMQPLINK_desvincula_fila 25332 25333 25334
     9 AMQPLINK_ultimo_status   25335 25336 (the value is copied, result 0)

   VFILAP_*: a record of six broker parameters (hostname, port, exchange,
   routingkey, usuario, senha), filled from a dictionary, a settings file or
   an XML element, completed with defaults, written as XML, copied, compared
   and described in one line (the password masked).

   Defaults, applied to unset fields only, in this order: hostname the
   local address (VFILAP_ip_local), port 5672, exchange "amq.direct",
   routingkey "vfilap_" and the current time in seconds as 8 upper-case
   hexadecimal digits, usuario "velmora", senha the platform setting
   MSGQUEUE_SENHA_PADRAO (VORNPLAT.CFG, or the environment variable
   VORNPLAT_MSGQUEUE_SENHA_PADRAO), "tarpine" when it is absent.

   The library state and the registry are for one thread; a record belongs
   to its caller. Nothing is logged and no file is written. */
#ifndef VORN_MSGQUEUE_H
#define VORN_MSGQUEUE_H

#include <stdint.h>

#include "vorn/abi.h"
#include "vorn/keyvalue.h"
#include "vorn/xmlwrap.h"

#ifdef MSGQUEUE_BUILD
#define MSGQUEUE_API VR_DLLEXPORT
#else
#define MSGQUEUE_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* Result codes. */
#define MSGQUEUE_OK 0
#define MSGQUEUE_ERRO_REGISTRO 25300   /* the slot registry cannot be created */
#define MSGQUEUE_ERRO_BIBLIOTECA 25301 /* the library cannot be registered */
#define MSGQUEUE_INICIO_FALHOU 25302   /* initialisation failed before (until termina) */
#define VFILAP_SEM_MEMORIA 25303       /* no memory for a parameter text or record */
#define VFILAP_NULO 25304              /* null parameter record */
#define VFILAP_XML_ABRE 25340          /* the XML element cannot be opened */
#define VFILAP_XML_CAMPO 25341         /* an XML field cannot be written */
#define VFILAP_XML_FECHA 25342         /* the XML element cannot be closed */
#define VFILAP_XML_SEM_HOSTNAME 25343
#define VFILAP_XML_SEM_PORT 25344
#define VFILAP_XML_SEM_EXCHANGE 25345
#define VFILAP_XML_SEM_ROUTINGKEY 25346
#define VFILAP_XML_SEM_USUARIO 25347
#define VFILAP_XML_SEM_SENHA 25348
#define VFILAP_DIC_SEM_HOSTNAME 25349
#define VFILAP_DIC_SEM_PORT 25350
#define VFILAP_DIC_SEM_EXCHANGE 25351
#define VFILAP_DIC_SEM_ROUTINGKEY 25352
#define VFILAP_DIC_SEM_USUARIO 25353
#define VFILAP_DIC_SEM_SENHA 25354
#define VFILAP_CFG_VAZIO 25355      /* settings file unreadable or empty */
#define VFILAP_SEM_DICIONARIO 25356 /* the dictionary cannot be created */
#define VFILAP_SEM_ENDERECO 25357   /* no local address for the default hostname */

/* amqplink's status for "no message" (MSGQUEUE_recebe_msg answers 0). */
#define MSGQUEUE_SEM_MENSAGEM 29101

/* Broker client. */

/* Binds the library once per process: 0, 25300, 25301, or 25302 after a
   failed first attempt (until MSGQUEUE_termina). */
MSGQUEUE_API int VR_STDCALL MSGQUEUE_inicializa(void);
/* Destroys the registry (amqplink is unloaded) and allows a new
   initialisation. */
MSGQUEUE_API void VR_STDCALL MSGQUEUE_termina(void);

MSGQUEUE_API int VR_STDCALL MSGQUEUE_cria(int32_t* status, intptr_t a);
/* The status of AMQPLINK_destroi is not looked at. */
MSGQUEUE_API int VR_STDCALL MSGQUEUE_destroi(intptr_t a);
MSGQUEUE_API int VR_STDCALL MSGQUEUE_conecta(int32_t* status, intptr_t a, intptr_t b, intptr_t c,
                                             intptr_t d, intptr_t e, intptr_t f);
/* MSGQUEUE_conecta, then, when `ultimo` is given, MSGQUEUE_ultimo_status
   (ultimo, a) whatever the connect gave. */
MSGQUEUE_API int VR_STDCALL MSGQUEUE_x_conecta(int32_t* status, int32_t* ultimo, intptr_t a,
                                               intptr_t b, intptr_t c, intptr_t d, intptr_t e,
                                               intptr_t f);
MSGQUEUE_API int VR_STDCALL MSGQUEUE_desconecta(int32_t* status, intptr_t a);
MSGQUEUE_API int VR_STDCALL MSGQUEUE_envia_msg(int32_t* status, intptr_t a, intptr_t b, intptr_t c,
                                               intptr_t d);
MSGQUEUE_API int VR_STDCALL MSGQUEUE_cria_fila_msg(int32_t* status, intptr_t a, intptr_t b,
                                                   intptr_t c);
/* Frees a text that MSGQUEUE_recebe_msg stored; the status is not looked
   at. */
MSGQUEUE_API int VR_STDCALL MSGQUEUE_libera(intptr_t a);
/* `mensagem` (the address of a pointer-sized word) is passed on as the
   fourth argument. Status 29101 (no message) sets the word to 0 and gives
   0; the status word still receives 29101. */
MSGQUEUE_API int VR_STDCALL MSGQUEUE_recebe_msg(int32_t* status, intptr_t a, intptr_t b, intptr_t c,
                                                intptr_t* mensagem);
MSGQUEUE_API int VR_STDCALL MSGQUEUE_desvincula_fila(int32_t* status, intptr_t a, intptr_t b,
                                                     intptr_t c);
/* Copies AMQPLINK_ultimo_status(a) into *valor (when given) and gives 0,
   or an initialisation, register (25335) or fetch (25336) code. */
MSGQUEUE_API int VR_STDCALL MSGQUEUE_ultimo_status(int32_t* valor, intptr_t a);

/* Broker parameters. */

typedef struct VFILAP VFILAP;

/* A record with every field unset (texts null, port 0): 0, 25303, or 25304
   for a null address. */
MSGQUEUE_API int VR_STDCALL VFILAP_cria(VFILAP** registro);
/* Frees the texts and the record and nulls the pointer; null accepted. */
MSGQUEUE_API void VR_STDCALL VFILAP_destroi(VFILAP** registro);

/* Stores a copy of the text (a null text unsets the field): 0, 25304 for a
   null record, 25303 when the copy cannot be made (the field is then
   unset). */
MSGQUEUE_API int VR_STDCALL VFILAP_guarda_hostname(VFILAP* r, const char* texto);
MSGQUEUE_API int VR_STDCALL VFILAP_guarda_port(VFILAP* r, int32_t port);
MSGQUEUE_API int VR_STDCALL VFILAP_guarda_exchange(VFILAP* r, const char* texto);
MSGQUEUE_API int VR_STDCALL VFILAP_guarda_routingkey(VFILAP* r, const char* texto);
MSGQUEUE_API int VR_STDCALL VFILAP_guarda_usuario(VFILAP* r, const char* texto);
MSGQUEUE_API int VR_STDCALL VFILAP_guarda_senha(VFILAP* r, const char* texto);

/* The field (the record's own text, null when unset); null, or 0 for the
   port, for a null record. */
MSGQUEUE_API const char* VR_STDCALL VFILAP_pega_hostname(const VFILAP* r);
MSGQUEUE_API int32_t VR_STDCALL VFILAP_pega_port(const VFILAP* r);
MSGQUEUE_API const char* VR_STDCALL VFILAP_pega_exchange(const VFILAP* r);
MSGQUEUE_API const char* VR_STDCALL VFILAP_pega_routingkey(const VFILAP* r);
MSGQUEUE_API const char* VR_STDCALL VFILAP_pega_usuario(const VFILAP* r);
MSGQUEUE_API const char* VR_STDCALL VFILAP_pega_senha(const VFILAP* r);

/* The six stores in order; 0 or the first failing store's code. */
MSGQUEUE_API int VR_STDCALL VFILAP_guarda_parametros(VFILAP* r, const char* hostname, int32_t port,
                                                     const char* exchange, const char* routingkey,
                                                     const char* usuario, const char* senha);
/* Copies the six fields (unset ones unset the target's); the result of the
   first store that failed, else 0; 25304 for a null record. */
MSGQUEUE_API int VR_STDCALL VFILAP_copia(VFILAP* destino, const VFILAP* origem);
/* 1 when port and the five texts are equal (an unset text equals only an
   unset text), else 0. Two null records are equal. */
MSGQUEUE_API int VR_STDCALL VFILAP_iguais(const VFILAP* a, const VFILAP* b);

/* Reads the keys hostname, port (a signed decimal, leading blanks skipped),
   exchange, routingkey, usuario and senha in that order. A missing key
   stops with its code (25349-25354) when `defaults` is 0; otherwise the
   defaults complete the record and their result is given. 25303 when a
   present value could not be stored (every key is still read). */
MSGQUEUE_API int VR_STDCALL VFILAP_extrai_def_de_keyvalue(VFILAP* r, KEYVALUE* dicionario,
                                                          int32_t defaults);
/* The same with the defaults on. */
MSGQUEUE_API int VR_STDCALL VFILAP_extrai_de_keyvalue(VFILAP* r, KEYVALUE* dicionario);

/* Reads a key=value settings file (keys without regard to case) as above.
   25356 when no dictionary can be made; with `defaults` 0, 25355 when the
   file yields no pair; with `defaults` set, the result of the defaults
   (a missing file then fills every field). */
MSGQUEUE_API int VR_STDCALL VFILAP_pega_de_cfg(VFILAP* r, const char* arquivo, int32_t defaults);
/* The same with the defaults on. */
MSGQUEUE_API int VR_STDCALL VFILAP_pega_descritor_de_cfg(VFILAP* r, const char* arquivo);

/* Reads the children hostname, port (a number of 4 bytes), exchange,
   routingkey, usuario and senha of the node `no` (-1 the root, 0-3 a
   cursor) in that order. A missing child stops with its code (25343-25348)
   when `defaults` is 0; otherwise missing children are skipped and the
   defaults applied at the end. 25303 when a text could not be stored. */
MSGQUEUE_API int VR_STDCALL VFILAP_extrai_def_de_xml(XMLWRAP** xml, int32_t no, VFILAP* r,
                                                     int32_t defaults);
/* The same with the defaults off. */
MSGQUEUE_API int VR_STDCALL VFILAP_extrai_de_xml(XMLWRAP** xml, int32_t no, VFILAP* r);

/* Writes, with the handle's writer, the element `elemento` holding
   hostname, port (decimal), exchange, routingkey, usuario and senha (an
   unset text as an empty element): 0, 25340, 25341, 25342, 25304. */
MSGQUEUE_API int VR_STDCALL VFILAP_gera_xml(XMLWRAP** xml, const VFILAP* r, const char* elemento);

/* Fills the unset fields with the defaults (above), in order: 0, 25357 when
   the hostname is unset and no local address is known, or a store code. */
MSGQUEUE_API int VR_STDCALL VFILAP_carrega_defaults(VFILAP* r);

/* "hostname:port[exchange][routingkey][usuario][****]" (the password never
   appears; an unset text shows as "(null)"), cut to tamanho - 1 bytes and
   NUL-terminated; "*" for a null record; empty without memory. A null
   output or a size below 1 writes nothing. Returns `saida`. */
MSGQUEUE_API char* VR_STDCALL VFILAP_descreve(const VFILAP* r, char* saida, int32_t tamanho);
/* The same with "hostname:port[routingkey]". */
MSGQUEUE_API char* VR_STDCALL VFILAP_descr_resumido(const VFILAP* r, char* saida, int32_t tamanho);

/* The first IPv4 address of the local host name, dotted, found at the
   first call and kept for the process (empty when none); the text belongs
   to the library. */
MSGQUEUE_API const char* VR_STDCALL VFILAP_ip_local(void);

VR_EXTERN_C_END

#endif
