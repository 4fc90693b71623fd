/* amqplink: the broker client that msgqueue loads by name ("amqplink.dll",
 * so libamqplink.so). A small AMQP 0-9-1 client over librabbitmq: one
 * connection per handle, channel 1 in publisher-confirm mode, plain AMQP on
 * the port given.
 *
 * Every function uses the C calling convention, takes pointer-sized
 * arguments (a text is passed as its address, a number as its value, an
 * out word as the address of a pointer-sized variable) and returns an int
 * status. A handle belongs to one thread at a time.
 *
 * Each broker call waits at most 5 seconds (connect, login, every method,
 * the publish confirm); these limits and the receive wait run on the
 * monotonic clock. After the broker closes the channel (29107) the next
 * call opens channel 1 again by itself; after the connection is lost (or
 * closed by the broker), calls give 29104 until the next AMQPLINK_conecta.
 *
 * Message bodies are texts: a body is published as the bytes of a
 * NUL-terminated text, and a received body reaches the caller as a
 * NUL-terminated copy, so a body that holds a NUL byte is seen cut at it. */
#ifndef VORN_AMQPLINK_H
#define VORN_AMQPLINK_H

#include <stdint.h>

#include "vorn/abi.h"

#ifdef AMQPLINK_BUILD
#define AMQPLINK_API VR_DLLEXPORT
#else
#define AMQPLINK_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* Statuses. */
#define AMQPLINK_OK 0
#define AMQPLINK_SEM_MENSAGEM 29101   /* recebe_msg: no message within the wait */
#define AMQPLINK_ARG_NULO 29102       /* null handle, required text or out word */
#define AMQPLINK_SEM_MEMORIA 29103    /* no memory for the handle or a copy */
#define AMQPLINK_DESCONECTADO 29104   /* not connected (or the connection was lost) */
#define AMQPLINK_FALHA_TCP 29105      /* TCP connect or name resolution failed or timed out */
#define AMQPLINK_LOGIN_RECUSADO 29106 /* the broker refused the login (user, password, vhost) */
#define AMQPLINK_FECHADO 29107        /* the broker closed the channel or connection, or nacked */
#define AMQPLINK_FALHA 29108          /* any other failure of librabbitmq (time-out included) */

/* AMQPLINK_ultimo_status after the broker refused a publish with basic.nack,
 * which carries no reply code: the number of that method (class 60, method
 * 120). */
#define AMQPLINK_DETALHE_NACK 3932280

/* a: address of a pointer-sized handle variable, which receives a new
 * unconnected handle. 29102 for a null address, 29103 without memory (the
 * variable is then left alone). */
AMQPLINK_API int VR_CDECL AMQPLINK_cria(intptr_t a);

/* Disconnects (as AMQPLINK_desconecta) when connected and frees the handle.
 * 29102 for a null handle. */
AMQPLINK_API int VR_CDECL AMQPLINK_destroi(intptr_t h);

/* Connects: b host text (name or dotted address), c port number (0:
 * 5672), d user text, e password text, f virtual host text (null:
 * "/"). TCP connect (5 s), PLAIN login, channel 1 opened with publisher
 * confirms on. A connected handle is disconnected first.
 * 29102 null handle, host, user or password; 29103; 29105 resolve or TCP
 * failure or time-out, or a port outside 0-65535 (detail -10); 29106 login refused (the broker's reply code, such
 * as 403 ACCESS_REFUSED, or the library's status when it just closed the
 * socket); 29107 the broker closed the channel while it was opened; 29108. */
AMQPLINK_API int VR_CDECL AMQPLINK_conecta(intptr_t h, intptr_t b, intptr_t c, intptr_t d,
                                           intptr_t e, intptr_t f);

/* Closes channel and connection; the handle may connect again. 29102 null
 * handle; 29104 not connected. The connection is released even when the
 * broker does not answer the close. */
AMQPLINK_API int VR_CDECL AMQPLINK_desconecta(intptr_t h);

/* Publishes: b exchange text ("" the default exchange), c routing key
 * text, d NUL-terminated message text, whose bytes are the body (delivery
 * mode 2, persistent). Waits at most 5 s for the broker's confirm.
 * 29102 null handle or text; 29104; 29107 the broker closed the channel
 * (404 NOT_FOUND for a missing exchange) or the connection, or answered
 * basic.nack (AMQPLINK_DETALHE_NACK); 29108 no confirm in time or another
 * library failure. */
AMQPLINK_API int VR_CDECL AMQPLINK_envia_msg(intptr_t h, intptr_t b, intptr_t c, intptr_t d);

/* b exchange text, c routing key text: declares the durable queue named
 * by the routing key (not exclusive, not auto-deleted; an existing queue
 * with the same settings is kept) and binds it to the exchange with that
 * key. 29102; 29104; 29107 (the broker's reply code: 404 missing exchange,
 * 406 a queue of that name with other settings, 403 no permission); 29108. */
AMQPLINK_API int VR_CDECL AMQPLINK_cria_fila_msg(intptr_t h, intptr_t b, intptr_t c);

/* p: a text stored by AMQPLINK_recebe_msg; frees it. A null p is ignored.
 * Always 0. */
AMQPLINK_API int VR_CDECL AMQPLINK_free(intptr_t p);

/* b queue name text, c wait in milliseconds (0 or less: one try; more
 * than 2147483647 counts as that), d
 * address of a pointer-sized text word. The word is set to 0 first; then
 * basic.get is repeated (about every 10 ms) until a message comes or the
 * wait ends. A message is stored in the word as an allocated NUL-terminated
 * copy of its body (free it with AMQPLINK_free), then acknowledged, so it
 * is not delivered again. 29101 no message (the word stays 0); 29102;
 * 29103 no memory for the copy (the message is handed back to the queue);
 * 29104; 29107 the broker closed the channel (404 NOT_FOUND for a missing
 * queue); 29108. */
AMQPLINK_API int VR_CDECL AMQPLINK_recebe_msg(intptr_t h, intptr_t b, intptr_t c, intptr_t d);

/* b exchange text, c routing key text: removes the binding of the queue
 * named by the routing key to the exchange with that key; the queue and
 * its messages stay. 29102; 29104; 29107 (404 for a missing queue or
 * exchange); 29108. */
AMQPLINK_API int VR_CDECL AMQPLINK_desvincula_fila(intptr_t h, intptr_t b, intptr_t c);

/* The detail of the last failure of the handle: the broker's reply code
 * (403, 404, 406...), AMQPLINK_DETALHE_NACK, or librabbitmq's negative
 * status (-9 socket error, -13 time-out...). 0 after a success. Failures
 * that amqplink finds itself (29102, 29104) leave it as it was, so after a
 * lost connection it still tells why. 29102 for a null handle. */
AMQPLINK_API int VR_CDECL AMQPLINK_ultimo_status(intptr_t h);

VR_EXTERN_C_END

#endif
