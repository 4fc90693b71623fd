// amqplink over librabbitmq: one connection per handle, channel 1 with
// publisher confirms. Every wait is bounded (5 s) on the monotonic clock.
#include "vorn/amqplink.h"

#include <amqp.h>
#include <amqp_tcp_socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "vorn/plat/boundary.hpp"
#include "vorn/plat/mem.hpp"
#include "vorn/plat/time.hpp"

namespace {

namespace mem = vorn::plat::mem;
namespace ptime = vorn::plat::time;
using vorn::plat::guarded;

// Connects to an AMQP broker, publishes texts, manages queue bindings and fetches messages behind
// a flat C interface whose handle is the address of a Link. The exported functions check their
// arguments, turn integers back into pointers and run a Link method inside guarded(). The methods
// pass library replies through reply_status(), which leaves the connection alone, marks the
// channel closed or drops the connection. The next call reads that state from conn and
// channel_open: it opens the channel again or reports that there is no connection. The field last
// carries the detail of a failure to AMQPLINK_ultimo_status.
constexpr int kLimitMs = 5000;
// Channel 0 belongs to the connection itself in AMQP, so 1 is the first number open to use.
constexpr amqp_channel_t kChannel = 1;
constexpr int kDefaultPort = 5672;
// Pause between two basic.get tries: it bounds both the load on the broker and the delay in
// noticing a new message.
constexpr int kGetPollMs = 10;
// Longer waits count as this one (about 24 days), so the deadline cannot
// overflow.
constexpr int64_t kMaxWaitMs = INT32_MAX;

// Splits milliseconds into seconds and microseconds: 1234 becomes 1 s and 234000 us. Negative
// input counts as 0.
timeval to_timeval(int64_t ms) {
  if (ms < 0) ms = 0;
  timeval tv;
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  return tv;
}

// One broker connection and its state. A null conn means not connected, and channel_open is true
// only while conn is set, because drop() clears both together.
struct Link {
  amqp_connection_state_t conn = nullptr;
  bool channel_open = false;
  // The broker numbers publishes from 1 on each confirm channel, so this count must start over
  // whenever the channel is opened again.
  uint64_t next_tag = 1;  // delivery tag of the next publish on the confirm channel
  // Positive for a broker reply code or the nack detail, negative for a library status, 0 after
  // success.
  int last = 0;

  bool connected() const { return conn != nullptr; }

  // Drops the connection without talking to the broker (it is gone or
  // closed it).
  void drop() {
    if (conn) amqp_destroy_connection(conn);
    conn = nullptr;
    channel_open = false;
  }

  // Ends a successful call. Releasing the buffers lets the library reuse the memory of decoded
  // replies, so nothing decoded may be read after this.
  int ok() {
    last = 0;
    if (conn) amqp_maybe_release_buffers(conn);
    return AMQPLINK_OK;
  }

  // A failure of the library itself: after it the connection's state is
  // not known, so it is dropped.
  int library_failure(int status) {
    last = status;
    drop();
    if (status == AMQP_STATUS_NO_MEMORY) return AMQPLINK_SEM_MEMORIA;
    if (status == AMQP_STATUS_CONNECTION_CLOSED || status == AMQP_STATUS_SOCKET_CLOSED) {
      return AMQPLINK_FECHADO;
    }
    return AMQPLINK_FALHA;
  }

  // The broker closed channel 1: acknowledge, so the channel can be opened
  // again by the next call.
  int channel_closed(const amqp_channel_close_t* m) {
    // The reply code is read first because m lies in the connection's buffers, which are released
    // below.
    last = m ? m->reply_code : 0;
    amqp_channel_close_ok_t ok{};
    // The broker keeps the channel number reserved until it gets this close-ok; without it,
    // opening channel 1 again would fail.
    amqp_send_method(conn, kChannel, AMQP_CHANNEL_CLOSE_OK_METHOD, &ok);
    channel_open = false;
    amqp_maybe_release_buffers(conn);
    return AMQPLINK_FECHADO;
  }

  int connection_closed(const amqp_connection_close_t* m) {
    last = m ? m->reply_code : 0;
    amqp_connection_close_ok_t ok{};
    // Sent on channel 0, where the connection's own methods travel. Its result does not matter, as
    // the connection is dropped either way.
    amqp_send_method(conn, 0, AMQP_CONNECTION_CLOSE_OK_METHOD, &ok);
    drop();
    return AMQPLINK_FECHADO;
  }

  // Status of an RPC reply; 0 for a normal one.
  int reply_status(const amqp_rpc_reply_t& r) {
    switch (r.reply_type) {
      case AMQP_RESPONSE_NORMAL:
        return AMQPLINK_OK;
      case AMQP_RESPONSE_SERVER_EXCEPTION:
        if (r.reply.id == AMQP_CHANNEL_CLOSE_METHOD) {
          return channel_closed(static_cast<const amqp_channel_close_t*>(r.reply.decoded));
        }
        if (r.reply.id == AMQP_CONNECTION_CLOSE_METHOD) {
          return connection_closed(static_cast<const amqp_connection_close_t*>(r.reply.decoded));
        }
        return library_failure(AMQP_STATUS_UNEXPECTED_STATE);
      case AMQP_RESPONSE_LIBRARY_EXCEPTION:
        return library_failure(r.library_error);
      default:
        return library_failure(AMQP_STATUS_UNEXPECTED_STATE);
    }
  }

  // For library calls that signal failure by a null result: the reason is then kept in the
  // connection's last RPC reply.
  int last_reply() { return reply_status(amqp_get_rpc_reply(conn)); }

  // Opens channel 1 in confirm mode when the broker closed it.
  int ensure_channel() {
    if (channel_open) return AMQPLINK_OK;
    if (!amqp_channel_open(conn, kChannel)) return last_reply();
    channel_open = true;
    next_tag = 1;
    if (!amqp_confirm_select(conn, kChannel)) return last_reply();
    return AMQPLINK_OK;
  }

  // Waits for the confirm of the publish with `tag`.
  int wait_confirm(uint64_t tag) {
    // One deadline covers all frames: if unrelated ones arrive for 2 s, 3 s are left for the
    // confirm.
    const int64_t deadline = ptime::mono_ms() + kLimitMs;
    for (;;) {
      const int64_t left = deadline - ptime::mono_ms();
      if (left <= 0) {
        // Unlike library_failure(), a time-out here keeps the connection. A confirm that arrives
        // later carries a lower tag and is skipped by the next publish.
        last = AMQP_STATUS_TIMEOUT;
        return AMQPLINK_FALHA;
      }
      const timeval tv = to_timeval(left);
      amqp_frame_t frame;
      const int rc = amqp_simple_wait_frame_noblock(conn, &frame, &tv);
      // Goes back to the deadline test at the top, which decides whether time is really up.
      if (rc == AMQP_STATUS_TIMEOUT) continue;
      if (rc != AMQP_STATUS_OK) return library_failure(rc);
      if (frame.frame_type != AMQP_FRAME_METHOD) continue;
      const amqp_method_t& m = frame.payload.method;
      // Looked for before the channel filter below, because a connection close comes on channel 0
      // and would be skipped there.
      if (m.id == AMQP_CONNECTION_CLOSE_METHOD) {
        return connection_closed(static_cast<const amqp_connection_close_t*>(m.decoded));
      }
      if (frame.channel != kChannel) continue;
      if (m.id == AMQP_CHANNEL_CLOSE_METHOD) {
        return channel_closed(static_cast<const amqp_channel_close_t*>(m.decoded));
      }
      if (m.id == AMQP_BASIC_ACK_METHOD) {
        const auto* ack = static_cast<const amqp_basic_ack_t*>(m.decoded);
        // An ack with the multiple flag covers all tags up to its own: tag 7 is confirmed by ack 7
        // or by a multiple ack 9, but not by ack 6.
        if (ack->delivery_tag == tag || (ack->multiple && ack->delivery_tag >= tag)) return ok();
        continue;  // an earlier publish's late confirm
      }
      if (m.id == AMQP_BASIC_NACK_METHOD) {
        const auto* nack = static_cast<const amqp_basic_nack_t*>(m.decoded);
        if (nack->delivery_tag == tag || (nack->multiple && nack->delivery_tag >= tag)) {
          // The broker refused only this message; channel and connection stay in use.
          last = AMQPLINK_DETALHE_NACK;
          amqp_maybe_release_buffers(conn);
          return AMQPLINK_FECHADO;
        }
      }
    }
  }

  int connect(const char* host, intptr_t port, const char* user, const char* password,
              const char* vhost) {
    // Comes before the port check, so even a call with a bad port ends an existing connection.
    if (conn) disconnect();
    if (port == 0) port = kDefaultPort;
    // Tested at full pointer width, before the cast to int could cut a large value down to a valid
    // port.
    if (port < 0 || port > 65535) {
      last = AMQP_STATUS_INVALID_PARAMETER;
      return AMQPLINK_FALHA_TCP;
    }
    conn = amqp_new_connection();
    if (!conn) {
      last = AMQP_STATUS_NO_MEMORY;
      return AMQPLINK_SEM_MEMORIA;
    }
    // The socket belongs to conn from here on, so dropping the connection frees it too.
    amqp_socket_t* socket = amqp_tcp_socket_new(conn);
    if (!socket) return library_failure(AMQP_STATUS_NO_MEMORY);
    const timeval limit = to_timeval(kLimitMs);
    const int rc = amqp_socket_open_noblock(socket, host, static_cast<int>(port), &limit);
    if (rc != AMQP_STATUS_OK) {
      // Does not use library_failure(), which would report most of these as AMQPLINK_FALHA instead
      // of a TCP failure.
      last = rc;
      drop();
      return rc == AMQP_STATUS_NO_MEMORY ? AMQPLINK_SEM_MEMORIA : AMQPLINK_FALHA_TCP;
    }
    // The first limit covers the login exchange, the second the synchronous calls after it; both
    // have to be set before the login starts.
    amqp_set_handshake_timeout(conn, &limit);
    amqp_set_rpc_timeout(conn, &limit);
    // The zeros ask for no limit on the channel count and for no heartbeats.
    const amqp_rpc_reply_t r = amqp_login(conn, vhost ? vhost : "/", 0, AMQP_DEFAULT_FRAME_SIZE, 0,
                                          AMQP_SASL_METHOD_PLAIN, user, password);
    if (r.reply_type != AMQP_RESPONSE_NORMAL) {
      // A refused login is a connection.close (403 ACCESS_REFUSED, 530 for
      // a virtual host) or, from older brokers, the socket just closed.
      if (r.reply_type == AMQP_RESPONSE_SERVER_EXCEPTION) {
        // Called for its effects: it stores the broker's reply code in last and drops the
        // connection. Its status gives way to the more precise one below.
        reply_status(r);
        return AMQPLINK_LOGIN_RECUSADO;
      }
      const int status = library_failure(r.library_error);
      return r.library_error == AMQP_STATUS_CONNECTION_CLOSED ? AMQPLINK_LOGIN_RECUSADO : status;
    }
    channel_open = false;
    const int ch = ensure_channel();
    if (ch != AMQPLINK_OK) {
      // A broker that closed only the channel leaves the connection up. It is closed here so that
      // a failed connect never leaves the handle connected, while last still tells why.
      if (conn) disconnect_keep_last();
      return ch;
    }
    return ok();
  }

  // Ends the channel, then the connection, ignoring both replies: the memory is freed whatever the
  // broker answers.
  void close_quietly() {
    if (!conn) return;
    if (channel_open) amqp_channel_close(conn, kChannel, AMQP_REPLY_SUCCESS);
    if (conn) amqp_connection_close(conn, AMQP_REPLY_SUCCESS);
    drop();
  }

  void disconnect_keep_last() {
    const int keep = last;
    close_quietly();
    last = keep;
  }

  int disconnect() {
    close_quietly();
    last = 0;
    return AMQPLINK_OK;
  }

  int publish(const char* exchange, const char* key, const char* text) {
    if (int rc = ensure_channel(); rc != AMQPLINK_OK) return rc;
    amqp_basic_properties_t props{};
    props._flags = AMQP_BASIC_DELIVERY_MODE_FLAG;
    props.delivery_mode = 2;
    const uint64_t tag = next_tag++;
    // The two zeros are the mandatory and immediate flags. Without mandatory, a message that
    // matches no queue is discarded by the broker and still confirmed, so success does not prove
    // that a queue got it.
    const int rc =
        amqp_basic_publish(conn, kChannel, amqp_cstring_bytes(exchange), amqp_cstring_bytes(key), 0,
                           0, &props, amqp_cstring_bytes(text));
    if (rc != AMQP_STATUS_OK) return library_failure(rc);
    return wait_confirm(tag);
  }

  int declare_and_bind(const char* exchange, const char* key) {
    if (int rc = ensure_channel(); rc != AMQPLINK_OK) return rc;
    // The flags are passive 0, durable 1, exclusive 0 and auto-delete 0. A failed bind below does
    // not undo this declaration.
    if (!amqp_queue_declare(conn, kChannel, amqp_cstring_bytes(key), 0, 1, 0, 0,
                            amqp_empty_table)) {
      return last_reply();
    }
    if (!amqp_queue_bind(conn, kChannel, amqp_cstring_bytes(key), amqp_cstring_bytes(exchange),
                         amqp_cstring_bytes(key), amqp_empty_table)) {
      return last_reply();
    }
    return ok();
  }

  int unbind(const char* exchange, const char* key) {
    if (int rc = ensure_channel(); rc != AMQPLINK_OK) return rc;
    if (!amqp_queue_unbind(conn, kChannel, amqp_cstring_bytes(key), amqp_cstring_bytes(exchange),
                           amqp_cstring_bytes(key), amqp_empty_table)) {
      return last_reply();
    }
    return ok();
  }

  int receive(const char* queue, intptr_t wait_ms, intptr_t* word) {
    if (int rc = ensure_channel(); rc != AMQPLINK_OK) return rc;
    // The wait is clamped before it is added to the clock: -5 becomes 0, a huge value becomes
    // kMaxWaitMs.
    const int64_t deadline =
        ptime::mono_ms() + std::clamp<int64_t>(static_cast<int64_t>(wait_ms), 0, kMaxWaitMs);
    for (;;) {
      // The last 0 asks for explicit acknowledgement: the message stays owned by the broker until
      // take_message() acknowledges it.
      const amqp_rpc_reply_t r = amqp_basic_get(conn, kChannel, amqp_cstring_bytes(queue), 0);
      if (int rc = reply_status(r); rc != AMQPLINK_OK) return rc;
      // An empty queue is a normal reply too, so only the method id tells a message from none.
      if (r.reply.id == AMQP_BASIC_GET_OK_METHOD) {
        const uint64_t tag = static_cast<const amqp_basic_get_ok_t*>(r.reply.decoded)->delivery_tag;
        return take_message(tag, word);
      }
      amqp_maybe_release_buffers(conn);
      const int64_t left = deadline - ptime::mono_ms();
      // Tested after a try, which is why a wait of 0 still asks the broker once.
      if (left <= 0) {
        last = 0;
        return AMQPLINK_SEM_MENSAGEM;
      }
      // Never sleeps past the deadline: with 4 ms left it sleeps 4, not 10.
      ptime::sleep_ms(static_cast<int>(std::min<int64_t>(left, kGetPollMs)));
    }
  }

  // Reads the header and body that follow a get-ok, so it must be the next read on the channel.
  // The caller gets either an acknowledged copy or an untouched word.
  int take_message(uint64_t tag, intptr_t* word) {
    amqp_message_t msg;
    const amqp_rpc_reply_t r = amqp_read_message(conn, kChannel, &msg, 0);
    if (r.reply_type != AMQP_RESPONSE_NORMAL) return reply_status(r);
    const std::size_t n = msg.body.len;
    auto* copy = static_cast<char*>(mem::alloc(n + 1));
    if (copy) {
      // Skipped for an empty body, whose pointer may be null; the caller then gets an allocated
      // empty text.
      if (n) std::memcpy(copy, msg.body.bytes, n);
      copy[n] = '\0';
    }
    amqp_destroy_message(&msg);
    if (!copy) {
      // Handed back to the queue for a later try.
      amqp_basic_reject(conn, kChannel, tag, 1);
      last = AMQP_STATUS_NO_MEMORY;
      return AMQPLINK_SEM_MEMORIA;
    }
    // Acknowledged only once the copy exists, so running out of memory cannot lose the message.
    const int rc = amqp_basic_ack(conn, kChannel, tag, 0);
    if (rc != AMQP_STATUS_OK) {
      // Without an acknowledgement the broker delivers the message again, so this copy is
      // discarded instead of handed out as well.
      mem::release(copy);
      return library_failure(rc);
    }
    *word = reinterpret_cast<intptr_t>(copy);
    return ok();
  }
};

Link* link_of(intptr_t h) { return reinterpret_cast<Link*>(h); }
const char* text_of(intptr_t t) { return reinterpret_cast<const char*>(t); }

// The common checks of the calls that talk to the broker.
template <class F>
int with_connection(intptr_t h, F&& body) {
  Link* l = link_of(h);
  if (!l) return AMQPLINK_ARG_NULO;
  return guarded(AMQPLINK_FALHA, [&]() -> int {
    if (!l->connected()) return AMQPLINK_DESCONECTADO;
    return body(*l);
  });
}

}  // namespace

extern "C" {

AMQPLINK_API int VR_CDECL AMQPLINK_cria(intptr_t a) {
  auto* out = reinterpret_cast<intptr_t*>(a);
  if (!out) return AMQPLINK_ARG_NULO;
  // Plain memory plus placement new; AMQPLINK_destroi mirrors it with an explicit destructor call
  // and mem::release.
  void* raw = mem::alloc(sizeof(Link));
  if (!raw) return AMQPLINK_SEM_MEMORIA;
  *out = reinterpret_cast<intptr_t>(new (raw) Link);
  return AMQPLINK_OK;
}

AMQPLINK_API int VR_CDECL AMQPLINK_destroi(intptr_t h) {
  Link* l = link_of(h);
  if (!l) return AMQPLINK_ARG_NULO;
  vorn::plat::guarded_void([&] { l->close_quietly(); });
  l->~Link();
  mem::release(l);
  return AMQPLINK_OK;
}

AMQPLINK_API int VR_CDECL AMQPLINK_conecta(intptr_t h, intptr_t b, intptr_t c, intptr_t d,
                                           intptr_t e, intptr_t f) {
  Link* l = link_of(h);
  // The virtual host is not checked, as null stands for "/". with_connection() cannot serve here
  // because it turns away handles that are not connected.
  if (!l || !text_of(b) || !text_of(d) || !text_of(e)) return AMQPLINK_ARG_NULO;
  return guarded(AMQPLINK_FALHA,
                 [&] { return l->connect(text_of(b), c, text_of(d), text_of(e), text_of(f)); });
}

AMQPLINK_API int VR_CDECL AMQPLINK_desconecta(intptr_t h) {
  return with_connection(h, [](Link& l) { return l.disconnect(); });
}

AMQPLINK_API int VR_CDECL AMQPLINK_envia_msg(intptr_t h, intptr_t b, intptr_t c, intptr_t d) {
  // Texts are checked before the connection, so a null text on an unconnected handle gives
  // AMQPLINK_ARG_NULO. A null handle falls through to with_connection(), which returns the same
  // status.
  if (h && (!text_of(b) || !text_of(c) || !text_of(d))) return AMQPLINK_ARG_NULO;
  return with_connection(h, [&](Link& l) { return l.publish(text_of(b), text_of(c), text_of(d)); });
}

AMQPLINK_API int VR_CDECL AMQPLINK_cria_fila_msg(intptr_t h, intptr_t b, intptr_t c) {
  if (h && (!text_of(b) || !text_of(c))) return AMQPLINK_ARG_NULO;
  return with_connection(h, [&](Link& l) { return l.declare_and_bind(text_of(b), text_of(c)); });
}

AMQPLINK_API int VR_CDECL AMQPLINK_free(intptr_t p) {
  mem::release(reinterpret_cast<void*>(p));
  return AMQPLINK_OK;
}

AMQPLINK_API int VR_CDECL AMQPLINK_recebe_msg(intptr_t h, intptr_t b, intptr_t c, intptr_t d) {
  auto* word = reinterpret_cast<intptr_t*>(d);
  if (h && (!text_of(b) || !word)) return AMQPLINK_ARG_NULO;
  // Cleared before the connection is looked at, so the caller finds 0 even when the handle is null
  // or not connected.
  if (word) *word = 0;
  return with_connection(h, [&](Link& l) { return l.receive(text_of(b), c, word); });
}

AMQPLINK_API int VR_CDECL AMQPLINK_desvincula_fila(intptr_t h, intptr_t b, intptr_t c) {
  if (h && (!text_of(b) || !text_of(c))) return AMQPLINK_ARG_NULO;
  return with_connection(h, [&](Link& l) { return l.unbind(text_of(b), text_of(c)); });
}

AMQPLINK_API int VR_CDECL AMQPLINK_ultimo_status(intptr_t h) {
  Link* l = link_of(h);
  return l ? l->last : AMQPLINK_ARG_NULO;
}

}  // extern "C"
