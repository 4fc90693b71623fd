// Contexts, the connection table, the wait round, accepting, client
// connections (also through an HTTP proxy), time-outs and closing.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "internal.hpp"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/deadline.hpp"
#include "vorn/plat/mem.hpp"

namespace net = vorn::plat::net;

namespace vorn::wslink {

namespace {

// Carries a context from creation to release. A wait round closes expired connections, starts
// pending client handshakes, waits in select and hands each connection to the step for its mode:
// accepting, proxy reply, server reply or data for dispatch. The context's table holds the live
// connections, and its two interest sets decide which sockets select watches for reading and
// writing. Protocol callbacks run inside these steps and may close the very connection being
// served, which frees it, so the code asks in_table before it touches a connection again.
unsigned long ul(const void* p) {
  return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p));
}
unsigned long fd_of(const Connection* c) { return static_cast<unsigned long>(c->socket); }

using plat::mem::copy_text;

// Compacts the set in place, keeping the order: {5, 7, 9} without 7 becomes {5, 9} with count 2. A
// socket that is not in the set leaves it unchanged.
void drop_from_set(net::SocketSet* set, int s) {
  uint32_t w = 0;
  for (uint32_t i = 0; i < set->count; ++i) {
    if (set->fds[i] != s) set->fds[w++] = set->fds[i];
  }
  set->count = w;
}

// A negative descriptor is ignored, so connections that never got a socket can be passed too.
void close_socket(int s) {
  if (s < 0) return;
  net::shutdown_both(s);
  net::close_socket(s);
}

// Compares addresses and never reads through c, so it can be asked about a connection that a
// callback has just freed.
bool in_table(const Context* ctx, const Connection* c) {
  for (int i = 0; i < kMaxConnections; ++i) {
    if (ctx->table[i] == c) return true;
  }
  return false;
}

}  // namespace

int64_t now_seconds() noexcept { return plat::time::deadline_now(); }

// A connection has one timer, so a new start replaces the old one; kind 0 means none is running.
// The sweep closes only when the deadline is below the current second: 6 seconds started at 100
// give deadline 106, and the connection goes at 107 or later.
void start_timer(Connection* c, int kind, int seconds) noexcept {
  c->timer_kind = kind;
  c->timer_deadline = now_seconds() + seconds;
}

// The test keeps a socket from being listed twice.
void want_read(Context* ctx, int s) noexcept {
  if (!net::set_has(&ctx->read_interest, s)) net::set_add(&ctx->read_interest, s);
}

// Every protocol callback in this file goes through here. A missing entry or callback counts as
// answer 0. The fallback handed to guarded is -1, which accept_one reads as a refusal because it
// accepts nothing but 0.
int invoke(const WSLINK_PROTOCOLO* p, Connection* c, int reason, void* user, void* data,
           std::size_t n) noexcept {
  if (!p || !p->callback) return 0;
  WSLINK_CALLBACK cb = p->callback;
  return plat::guarded(-1,
                       [&] { return cb(reinterpret_cast<WSLINK_CNX*>(c), reason, user, data, n); });
}

// Returns zeroed memory with no constructor run, so zero has to be a valid start value for each
// field. The socket is the exception, since 0 is a real descriptor. The caller owns the result
// until table_insert succeeds.
Connection* new_connection(Context* ctx) noexcept {
  void* p = plat::mem::alloc(sizeof(Connection));
  if (!p) return nullptr;
  std::memset(p, 0, sizeof(Connection));
  auto* c = static_cast<Connection*>(p);
  c->ctx = ctx;
  c->aplic = ctx->aplic;
  c->socket = net::kNoSocket;
  return c;
}

// Releases memory only. The socket must already be closed and the table slot cleared, or the table
// would keep a dangling pointer.
void free_connection(Connection* c) noexcept {
  if (!c) return;
  for (auto& t : c->tokens) plat::mem::release(t.texto);
  plat::mem::release(c->user);
  plat::mem::release(c->path);
  plat::mem::release(c->host);
  plat::mem::release(c->origin);
  plat::mem::release(c->protocols);
  plat::mem::release(c);
}

// Takes the first empty slot below the context's limit. On false the caller still owns the
// connection and has to free it along with its socket. The highest slot so far is tracked for the
// log line alone; it starts at 0, so filling slot 0 logs nothing.
bool table_insert(Context* ctx, Connection* c) noexcept {
  for (int i = 0; i < ctx->limit; ++i) {
    if (ctx->table[i]) continue;
    ctx->table[i] = c;
    if (i > ctx->highest) {
      ctx->highest = i;
      log(ctx, 1, "MaiorConexao=%d[max=%d].", i, ctx->limit);
    }
    return true;
  }
  log(ctx, 3, "tabela de controles cheia.");
  return false;
}

// Clears the slot without freeing the connection; that stays with the caller.
void table_remove(Context* ctx, Connection* c) noexcept {
  for (int i = 0; i < kMaxConnections; ++i) {
    if (ctx->table[i] == c) {
      ctx->table[i] = nullptr;
      return;
    }
  }
  log(ctx, 3, "nao achou controle para remover da tabela de controles.");
}

// Ends a connection in a fixed order: close frame, CLOSED callback, interest sets, socket, table
// slot, memory. Unless it was already dead, c is freed on return and must not be used again.
// Status 0 closes without a close frame, as time-outs and lost peers do.
void close_connection(Connection* c, int status) noexcept {
  Context* ctx = c->ctx;
  const int entry = c->state;
  log(ctx, 1, "WSLINKL_fecha_e_libera_sessao(fd=%lu,sessao x%lX,state=%d)...", fd_of(c), ul(c),
      entry);
  if (entry == kDead) {
    log(ctx, 1,
        "WSLINKL_fecha_e_libera_sessao(fd=%lu,sessao x%lX,state=%d) terminando sem fazer nada.",
        fd_of(c), ul(c), entry);
    return;
  }
  // Stored before the close frame goes out, because send_frame gets no status argument.
  c->close_status = static_cast<uint16_t>(status);
  if (entry == kEstablished && status != 0) {
    // The frame has no payload of its own; the kRxFront bytes ahead of the pointer leave room to
    // build the header in place.
    unsigned char frame[kRxFront + 2] = {};
    send_frame(c, frame + kRxFront, 0, WSLINK_WRITE_CLOSE);
  }
  // Marked dead before the callback runs, so a close asked for from inside the callback returns at
  // the test above instead of freeing the connection twice.
  c->state = kDead;
  if (c->protocol && c->protocol->callback) {
    // Only a connection that completed its handshake gets CLOSED; one dropped during HTTP or while
    // connecting ends without it.
    if (entry == kEstablished || entry == kCloseReturned) {
      log(ctx, 1, "fechando com callback, estado_ao_iniciar=%d", entry);
      invoke(c->protocol, c, WSLINK_CALLBACK_CLOSED, c->user, nullptr, 0);
    } else {
      log(ctx, 1, "fechando sem callback, estado_ao_iniciar=%d", entry);
    }
  }
  log(ctx, 1, "Fechando fd=%lu.", fd_of(c));
  // The system may give the same descriptor number to the next socket, so a leftover entry here
  // would apply to an unrelated connection.
  if (c->socket >= 0) {
    drop_from_set(&ctx->read_interest, c->socket);
    drop_from_set(&ctx->write_interest, c->socket);
  }
  close_socket(c->socket);
  log(ctx, 1, "Descartando sessao x%lX.", ul(c));
  table_remove(ctx, c);
  free_connection(c);
}

namespace {

// With always set, a pending error of 0 is logged too; without it only a real error is, which
// keeps an idle listener quiet.
void log_socket_error(Context* ctx, Connection* c, const char* prefix, bool always) {
  int err = 0;
  if (!net::pending_error(c->socket, &err)) {
    log(ctx, 1, "%sSess x%lX(fd=%lu) getsockopt(SO_ERROR):falha_winsock=%d.", prefix, ul(c),
        fd_of(c), errno);
  } else if (always || err != 0) {
    log(ctx, 1, "%sSess x%lX(fd=%lu) getsockopt(SO_ERROR):cod_falha=%d,falha_winsock=%d.", prefix,
        ul(c), fd_of(c), err, 0);
  }
}

// Each failure path closes the accepted socket itself, since no connection owns it before
// c->socket is set and the table owns none before the insert.
void accept_one(Context* ctx, Connection* listener) {
  sockaddr_in peer{};
  const int s = net::accept_from(listener->socket, &peer);
  if (s < 0) {
    log(ctx, 3, "ERROR on accept");
    return;
  }
  // Checked before the filter callback, so the host is not asked about a client that has no slot.
  bool room = false;
  for (int i = 0; i < ctx->limit; ++i) room = room || !ctx->table[i];
  if (!room) {
    log(ctx, 3, "sem controle vazio para aceitar novo cliente.");
    close_socket(s);
    return;
  }
  const WSLINK_PROTOCOLO* p0 = &ctx->protocols[0];
  // No connection exists for the client yet: the callback gets the listener as its connection and
  // the new socket as a pointer-sized value. Any answer but 0 refuses the client.
  if (invoke(p0, listener, WSLINK_CALLBACK_FILTER_NETWORK_CONNECTION,
             reinterpret_cast<void*>(static_cast<intptr_t>(s)), nullptr, 0) != 0) {
    log(ctx, 3, "Callback denied network connection.");
    close_socket(s);
    return;
  }
  net::set_no_delay(s);
  Connection* c = new_connection(ctx);
  if (!c) {
    log(ctx, 3, "Out of memory for new connection.");
    close_socket(s);
    return;
  }
  c->socket = s;
  // New clients start as plain HTTP under the first protocol.
  c->mode = kServing;
  c->state = kHttp;
  c->protocol = p0;
  char addr[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &peer.sin_addr, addr, sizeof addr);
  log(ctx, 1, "Conexao(p=%u,fd=%lu,sessao x%lX).", static_cast<unsigned>(ntohs(peer.sin_port)),
      fd_of(c), ul(c));
  log(ctx, 1, "nova conexao[%s].", addr);
  // The insert can fail despite the earlier check, because the filter callback may have taken the
  // last slot, for instance by opening a client connection.
  if (!table_insert(ctx, c)) {
    log(ctx, 1, "Nao conseguiu inserir nova conexao na tabela.");
    close_socket(s);
    free_connection(c);
    return;
  }
  want_read(ctx, s);
  // A client has 6 seconds to send something; once dispatch accepts data, service_data replaces
  // this with its longer timer.
  start_timer(c, 4, 6);
}

// Reads the proxy's answer to CONNECT: its status line must start with
// "HTTP/1.0 200 "; the rest of the answer, up to its blank line, is read
// and dropped before the handshake goes out.
void service_proxy_reply(Context* ctx, Connection* c, bool exception, char* buffer) {
  if (exception) {
    log(ctx, 1, "WAITING_PROXY_REPLY: Session connection %p (fd=%lu) dead.", static_cast<void*>(c),
        fd_of(c));
    close_connection(c, 0);
    return;
  }
  if (!buffer) {
    log(ctx, 1, "WAITING_PROXY_REPLY: sem buffer.");
    close_connection(c, 0);
    return;
  }
  // Byte by byte, so nothing after the proxy's blank line is taken.
  std::size_t n = 0;
  bool done = false;
  // One call takes at most kRoundBuffer - 1 bytes. All progress lives in the connection, so a
  // longer or slower answer continues in the next round.
  while (n + 1 < kRoundBuffer) {
    char b = 0;
    // The first read follows select's report that data is there. Later reads must not block: with
    // nothing waiting they return -1, and the loop stops until the next round.
    const ssize_t r =
        n == 0 ? net::recv_some(c->socket, &b, 1) : ::recv(c->socket, &b, 1, MSG_DONTWAIT);
    if (r < 0 && n > 0) break;
    if (r < 0) {
      log(ctx, 1, "WAITING_PROXY_REPLY: error reading from proxy socket.");
      close_connection(c, 0);
      return;
    }
    if (r == 0) {
      log(ctx, 1, "WAITING_PROXY_REPLY: outro lado desconectou.");
      close_connection(c, 0);
      return;
    }
    buffer[n++] = b;
    // The answer so far, across rounds: status checked once 13 bytes came.
    c->proxy_reply_lines++;
    // Despite its name the counter holds bytes, so k is the position of b in the whole answer,
    // starting at 1.
    const std::size_t k = c->proxy_reply_lines;
    if (k <= 13) c->name[k - 1] = b;
    // The text compared is 13 bytes long, with its last space: "HTTP/1.0 407 " is refused here,
    // and so is a status line that starts with HTTP/1.1.
    if (k == 13) {
      c->name[13] = '\0';
      if (std::strcmp(c->name, "HTTP/1.0 200 ") != 0) {
        log(ctx, 1, "WAITING_PROXY_REPLY: error from proxy[%s]", c->name);
        close_connection(c, 0);
        return;
      }
    }
    // The end of the answer: CR LF CR LF (the last four bytes, kept in the
    // name buffer's tail).
    c->name[60] = c->name[61];
    // Together these moves slide a four-byte window, so a blank line split between two rounds is
    // still recognised.
    c->name[61] = c->name[62];
    c->name[62] = c->name[63];
    c->name[63] = b;
    if (k >= 13 && std::memcmp(c->name + 60, "\r\n\r\n", 4) == 0) {
      done = true;
      break;
    }
  }
  if (!done) return;
  // The name buffer served as scratch space for the status and the window; it is cleared before
  // the handshake begins.
  std::memset(c->name, 0, sizeof c->name);
  // Stops the 5-second timer that connect_client started for the proxy's answer.
  c->timer_kind = 0;
  if (!issue_handshake(c, buffer)) return;
}

// Reads one byte at a time up to the end of the header, so frames the server sends right behind
// its reply stay in the socket for service_data. The parser state lives in the connection, which
// lets a reply arrive over several rounds.
void service_server_reply(Context* ctx, Connection* c, bool exception) {
  if (exception) {
    log(ctx, 1, "WAITING_SERVER_REPLY: Server connection %p (fd=%lu) dead.", static_cast<void*>(c),
        fd_of(c));
    close_connection(c, 0);
    return;
  }
  bool first = true;
  while (c->parser_state != kComplete) {
    unsigned char b = 0;
    const ssize_t r =
        first ? net::recv_some(c->socket, &b, 1) : ::recv(c->socket, &b, 1, MSG_DONTWAIT);
    if (r == 0 && first) {
      // The server hung up before its reply was whole.
      log(ctx, 1, "WAITING_SERVER_REPLY: outro lado desconectou.");
      if (c->client_callback) {
        // invoke needs a protocol entry, so the stored client callback is wrapped in a temporary,
        // nameless one.
        WSLINK_PROTOCOLO p{nullptr, c->client_callback, 0};
        invoke(&p, c, WSLINK_CALLBACK_CLIENT_CONNECTION_ERROR, nullptr, nullptr, 0);
      }
      close_connection(c, 0);
      return;
    }
    // A zero from a later read also ends up here. The next round then reads zero first and reports
    // the hang-up above.
    if (r <= 0) return;
    first = false;
    parse_header_byte(c, b);
  }
  client_handshake(ctx, c);
}

// The order matters: an exception ends the connection at once, the writable callback runs before
// any read, and received bytes go to dispatch last.
void service_data(Context* ctx, Connection* c, bool readable, bool writable, bool exception,
                  unsigned char* buffer) {
  if (exception) {
    log(ctx, 1, "Sess x%lX(fd=%lu) excecao.", ul(c), fd_of(c));
    close_connection(c, 0);
    return;
  }
  if (writable) {
    // One request adds a credit of 3, which yields four callbacks: the credit falls 3, 2, 1, 0,
    // and the event that finds 0 drops the socket from the set but still calls back. Dropping
    // comes before the callback, so a request made inside it puts the socket back.
    if (c->writable_credit-- <= 0) {
      drop_from_set(&ctx->write_interest, c->socket);
      c->writable_credit = 0;
    }
    invoke(c->protocol, c, WSLINK_CALLBACK_WRITEABLE, c->user, nullptr, 0);
    // The callback may have closed and freed the connection.
    if (!in_table(ctx, c)) return;
  }
  // With nothing to read, the socket is asked for a pending error, so a lost connection is noticed
  // even when select raised no exception for it.
  if (!readable) {
    int err = 0;
    bool lost = false;
    if (c->socket < 0) {
      log(ctx, 1, "Sess x%lX(fd=%lu):soquete invalido,perdeu conexao", ul(c), fd_of(c));
      lost = true;
    } else if (!net::pending_error(c->socket, &err)) {
      log(ctx, 1, "Sess x%lX(fd=%lu) getsockopt(SO_ERROR):falha_winsock=%d.", ul(c), fd_of(c),
          errno);
      lost = true;
    } else if (err != 0) {
      log(ctx, 1, "Sess x%lX(fd=%lu) getsockopt(SO_ERROR):cod_falha=%d.", ul(c), fd_of(c), err);
      lost = true;
    }
    if (lost) {
      log(ctx, 1, "Sess x%lX(fd=%lu) desconectou.", ul(c), fd_of(c));
      close_connection(c, 0);
    }
    return;
  }
  if (!buffer) return;
  const ssize_t r = net::recv_some(c->socket, buffer, kRoundBuffer);
  if (r < 0) {
    log(ctx, 3, "SERVING: recv() falhou[erro_winsock=%d].", errno);
    close_connection(c, 0);
    return;
  }
  if (r == 0) {
    log(ctx, 3, "SERVING: outro lado desconectou.");
    close_connection(c, 0);
    return;
  }
  if (dispatch(c, buffer, static_cast<std::size_t>(r)) < 0) {
    // The connection may already have been closed and freed during dispatch, so it is closed here
    // only if it is still in the table.
    if (in_table(ctx, c)) close_connection(c, 0);
    return;
  }
  // Only received data that dispatch accepts restarts these 120 seconds; the writable callback
  // above does not.
  if (in_table(ctx, c)) start_timer(c, 5, 120);
}

// Owns one read buffer for the length of a scope. get() is null when the allocation failed, which
// the readers test before use. Copying is disabled because two owners would release the same
// memory.
class RoundBuffer {
 public:
  RoundBuffer() : p_(static_cast<unsigned char*>(plat::mem::alloc(kRoundBuffer + 1))) {}
  ~RoundBuffer() { plat::mem::release(p_); }
  RoundBuffer(const RoundBuffer&) = delete;
  RoundBuffer& operator=(const RoundBuffer&) = delete;
  unsigned char* get() const { return p_; }

 private:
  unsigned char* p_;
};

// Returns 0 after a normal round, a time-out or a failed select, and 1 when the context has no
// connection, its listener died or a pending handshake failed. The caller repeats it to keep the
// context running.
int round(Context* ctx, int ms) {
  const int64_t now = now_seconds();
  // Time-outs are checked at most once per second, however often rounds run.
  if (now != ctx->last_sweep) {
    ctx->last_sweep = now;
    for (int i = 0; i < kMaxConnections; ++i) {
      Connection* c = ctx->table[i];
      if (c && c->timer_kind != 0 && c->timer_deadline < now) {
        log(ctx, 1, "Timeout(%d).", c->timer_kind);
        close_connection(c, 0);
      }
    }
  }
  // Direct clients send their handshake before the wait, so select can already watch for the
  // reply.
  for (int i = 0; i < kMaxConnections; ++i) {
    Connection* c = ctx->table[i];
    if (!c || c->mode != kIssueHandshake) continue;
    RoundBuffer b;
    if (!issue_handshake(c, reinterpret_cast<char*>(b.get()))) return 1;
  }
  net::SocketSet rd{}, wr{}, ex{};
  int count = 0;
  for (int i = 0; i < kMaxConnections; ++i) {
    Connection* c = ctx->table[i];
    if (!c) continue;
    ++count;
    // select overwrites the sets it is given, so each round fills fresh copies from the lasting
    // interest sets. Exceptions are watched for every connection, even one with reading switched
    // off.
    if (net::set_has(&ctx->read_interest, c->socket)) net::set_add(&rd, c->socket);
    if (net::set_has(&ctx->write_interest, c->socket)) net::set_add(&wr, c->socket);
    net::set_add(&ex, c->socket);
  }
  // A context made with port 0 and no open client ends here without waiting, so a caller's loop
  // gets no pause from it.
  if (count == 0) {
    log(ctx, 3, "Contexto sem nenhuma conexao.");
    return 1;
  }
  // Widened before multiplying: 3000000 ms is 3000000000 microseconds, more than a 32-bit int
  // holds. Any negative time is passed on as -1.
  const int64_t us = ms < 0 ? -1 : int64_t{ms} * 1000;
  const int ready = net::select_sets(&rd, &wr, &ex, us);
  if (ready == 0) return 0;
  if (ready < 0) {
    log(ctx, 3, "select retornou falha.");
    return 0;
  }
  // One buffer serves all connections of the round in turn, so its content is good only until the
  // next one is served.
  RoundBuffer buffer;
  for (int i = 0; i < kMaxConnections; ++i) {
    // The slot is read again here, because a callback for an earlier connection may have closed
    // this one.
    Connection* c = ctx->table[i];
    if (!c) continue;
    const bool r = net::set_has(&rd, c->socket);
    const bool w = net::set_has(&wr, c->socket);
    const bool e = net::set_has(&ex, c->socket);
    switch (c->mode) {
      case kListener:
        if (e) {
          log_socket_error(ctx, c, "listen1,", true);
          log(ctx, 0, "Soquete de listen morreu.");
          // A dead listener ends the round at once; connections in later slots are not served in
          // it.
          return 1;
        }
        if (r) {
          accept_one(ctx, c);
        } else {
          log_socket_error(ctx, c, "listen2,", false);
        }
        break;
      case kWaitingProxyReply:
        if (e || r) service_proxy_reply(ctx, c, e, reinterpret_cast<char*>(buffer.get()));
        break;
      case kIssueHandshake:
        issue_handshake(c, reinterpret_cast<char*>(buffer.get()));
        break;
      case kWaitingServerReply:
        if (e || r) service_server_reply(ctx, c, e);
        break;
      case kServing:
      case kClient:
        service_data(ctx, c, r, w, e, buffer.get());
        break;
      default:
        log(ctx, 1, "escalador(Sess x%lX): modo %d invalido.", ul(c), c->mode);
        close_connection(c, 0);
        break;
    }
  }
  return 0;
}

// Builds a context, plus a listener when the port is not 0. Any failure returns null with
// everything acquired so far released.
Context* create(int port, const WSLINK_PROTOCOLO* protocols, int count, int options, void* aplic,
                int limit) {
  if (!base64_self_test()) {
    WSLINK_MLOG(0, "Falha no autoteste (base64).");
    return nullptr;
  }
  void* mem = plat::mem::alloc(sizeof(Context));
  if (!mem) {
    WSLINK_MLOG(0, "Memoria insuficiente para WSLINK_CTX.");
    return nullptr;
  }
  std::memset(mem, 0, sizeof(Context));
  auto* ctx = static_cast<Context*>(mem);
  // The limit is held between 3 and kMaxConnections, so a request for 1 gives 3. On a server the
  // listener takes one of these slots.
  ctx->limit = limit > kMaxConnections ? kMaxConnections : (limit < 3 ? 3 : limit);
  ctx->log_level = WSLINK_log_muda_nivel(-1);
  ctx->aplic = aplic;
  for (int i = 0; protocols && i < count && ctx->protocol_count < kMaxProtocols; ++i) {
    // The entries are copied but their name pointers still belong to the caller. Entries without a
    // callback are skipped, so the first one kept becomes protocol 0, which receives new clients.
    // Entries beyond kMaxProtocols are dropped.
    if (protocols[i].callback) ctx->protocols[ctx->protocol_count++] = protocols[i];
  }
  if (ctx->protocol_count == 0) {
    WSLINK_MLOG(0, "Sem protocolo.");
    plat::mem::release(ctx);
    return nullptr;
  }
  ctx->port = port;
  ctx->options = options;
  ctx->last_sweep = now_seconds();
  // Frees the context alone; each branch after the socket is opened must close it, and free the
  // listener, before calling this.
  auto fail = [&] {
    plat::mem::release(ctx);
    return nullptr;
  };
  char local[1024] = {};
  if (!net::host_name(local, sizeof local)) {
    log(ctx, 1, "Falha ao obter hostname.");
    return fail();
  }
  // A local name that does not resolve is kept as it is.
  if (!net::canonical_name(local, ctx->canonical, sizeof ctx->canonical)) {
    std::snprintf(ctx->canonical, sizeof ctx->canonical, "%s", local);
  }
  log(ctx, 1, "Canonical hostname:'%s'.", ctx->canonical);
  if (const char* proxy = std::getenv("http_proxy")) {
    char text[256] = {};
    std::snprintf(text, sizeof text, "%s", proxy);
    char* p = text;
    if (plat::after_prefix_nocase(p, "http://")) p += 7;
    std::size_t n = std::strlen(p);
    if (n > 0 && p[n - 1] == '/') p[--n] = '\0';
    char* colon = std::strchr(p, ':');
    if (!colon) {
      log(ctx, 1, "http_proxy deve ser ads:port.");
      return fail();
    }
    *colon = '\0';
    std::snprintf(ctx->proxy_host, sizeof ctx->proxy_host, "%s", p);
    ctx->proxy_port = plat::strtol32(colon + 1);
    log(ctx, 1, "Usando proxy %s:%u.", ctx->proxy_host, static_cast<unsigned>(ctx->proxy_port));
  }
  // A client-only context is complete at this point.
  if (port == 0) return ctx;
  const int s = net::tcp_socket(false);
  if (s < 0) {
    log(ctx, 3, "ERROR opening socket");
    return fail();
  }
  // Lets a restarted server bind its port while old connections on it are still winding down.
  net::set_reuse_address(s);
  net::set_no_delay(s);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool address_ok = net::listen_address(&a.sin_addr);
  if (!address_ok || !net::bind_to(s, a)) {
    // When the listen address itself is refused, bind is not tried and errno says nothing about
    // it, so EINVAL is logged.
    log(ctx, 0, "ERROR on binding to port %d (%d %d).", port, -1, address_ok ? errno : EINVAL);
    net::close_socket(s);
    return fail();
  }
  // A port another socket took between our bind and listen would leave a
  // context that answers nobody.
  if (!net::listen_on(s, 5)) {
    log(ctx, 0, "ERROR on listening on port %d (%d).", port, errno);
    net::close_socket(s);
    return fail();
  }
  Connection* l = new_connection(ctx);
  if (!l) {
    WSLINK_MLOG(0, "Memoria insuficiente para WSLINK_CNX.");
    net::close_socket(s);
    return fail();
  }
  l->socket = s;
  // The listener is an ordinary table entry, so round and destroy find it like the others. It has
  // no timer and never expires, and it has no protocol, so closing it calls nobody.
  l->mode = kListener;
  if (!table_insert(ctx, l)) {
    log(ctx, 0, "Falha ao inserir controle na tabela.");
    net::close_socket(s);
    free_connection(l);
    return fail();
  }
  log(ctx, 0, "Escutando porta %d [x%lX].", port, ul(ctx));
  want_read(ctx, s);
  return ctx;
}

// Closes every connection, then frees the context. Connection pointers the host still holds are
// invalid afterwards.
void destroy(Context* ctx) {
  for (int i = 0; i < kMaxConnections; ++i) {
    Connection* c = ctx->table[i];
    if (!c) continue;
    switch (c->mode) {
      case kServing:
        // 1001 is the WebSocket status for an endpoint that is going away; a client still in its
        // HTTP phase gets no close frame.
        close_connection(c, 1001);
        break;
      case kClient: {
        const bool established = c->state == kEstablished;
        // Does the steps of close_connection by hand. The callback runs while the connection is
        // still in the table, so the host can still use it there.
        if (established) {
          unsigned char frame[kRxFront + 2] = {};
          send_frame(c, frame + kRxFront, 0, WSLINK_WRITE_CLOSE);
          c->state = kDead;
          invoke(c->protocol, c, WSLINK_CALLBACK_CLOSED, c->user, nullptr, 0);
        }
        table_remove(ctx, c);
        log(ctx, 9, "Fechando fd=%lu.", fd_of(c));
        close_socket(c->socket);
        free_connection(c);
        break;
      }
      // Listeners and clients still connecting or shaking hands are dropped without a callback.
      default:
        log(ctx, 0, "Fechando fd=%lu.", fd_of(c));
        ctx->table[i] = nullptr;
        close_socket(c->socket);
        free_connection(c);
        break;
    }
  }
  plat::mem::release(ctx);
}

// The callback a client reports a failed handshake to: the first entry
// whose name starts with the list's first name, else protocol 0's.
WSLINK_CALLBACK client_callback_for(const Context* ctx, const char* list) {
  if (list) {
    const char* comma = std::strchr(list, ',');
    // Only the first name's length is compared: for "chat,eco" n is 4, so an entry called "chat"
    // or "chat2" matches.
    const std::size_t n = comma ? static_cast<std::size_t>(comma - list) : std::strlen(list);
    for (int i = 0; i < ctx->protocol_count; ++i) {
      const char* name = ctx->protocols[i].nome;
      if (name && std::strncmp(name, list, n) == 0) return ctx->protocols[i].callback;
    }
  }
  return ctx->protocols[0].callback;
}

// The returned connection belongs to the context. Through a proxy it comes back while the CONNECT
// answer is still awaited; otherwise one round has already run, and null means the connection did
// not survive it.
Connection* connect_client(Context* ctx, const char* address, int port, const char* path,
                           const char* host, const char* origin, const char* list, int version) {
  Connection* c = new_connection(ctx);
  if (!c) {
    log(ctx, 0, "Out of memory allocing new connection.");
    return nullptr;
  }
  c->version = version == -1 ? 13 : version;
  c->state = kClientUnconnected;
  c->path = copy_text(path ? path : "/");
  c->host = copy_text(host ? host : "");
  c->origin = copy_text(origin);
  c->protocols = copy_text(list);
  // Origin and protocol list are optional, so a null copy counts as out of memory only when there
  // was a text to copy.
  if (!c->path || !c->host || (origin && !c->origin) || (list && !c->protocols)) {
    free_connection(c);
    return nullptr;
  }
  c->client_callback = client_callback_for(ctx, list);
  switch (c->version) {
    case 0:
      c->mask_kind = kMaskNone;
      break;
    case 4:
      c->mask_kind = kMaskV4;
      break;
    case 5:
    case 6:
    case 7:
    case 8:
    case 13:
      c->mask_kind = kMaskFour;
      break;
    default:
      log(ctx, 3, "Cliente ietf version %d nao suportado.", c->version);
      free_connection(c);
      return nullptr;
  }
  // Comes after the version switch so that the option overrides every version's masking.
  if (ctx->options & WSLINK_OPCAO_SEM_MASCARA) c->mask_kind = kMaskNone;
  char connect_text[600] = {};
  const char* target = address ? address : "";
  int target_port = port;
  // With a proxy the socket goes to the proxy's address, while the CONNECT line names the real
  // peer. The text has to be built before target is replaced.
  if (ctx->proxy_port) {
    std::snprintf(connect_text, sizeof connect_text,
                  "CONNECT %s:%u HTTP/1.0\r\nUser-agent: %s\r\n\r\n", target,
                  static_cast<unsigned>(port), "WSLINK");
    target = ctx->proxy_host;
    target_port = ctx->proxy_port;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(target_port));
  // A dotted address is used directly; only other text needs a name lookup.
  if (!net::parse_ipv4(target, &a.sin_addr) && !net::resolve_ipv4(target, &a.sin_addr)) {
    log(ctx, 3, "Unable to get host name from %s.", target);
    free_connection(c);
    return nullptr;
  }
  c->socket = net::tcp_socket(false);
  if (c->socket < 0) {
    log(ctx, 3, "Unable to open socket.");
    free_connection(c);
    return nullptr;
  }
  // The slot is taken before connecting, so a full table costs no network traffic. Failures after
  // this point must also remove the entry.
  if (!table_insert(ctx, c)) {
    net::close_socket(c->socket);
    free_connection(c);
    return nullptr;
  }
  if (net::connect_start(c->socket, a) != net::Error::kNone) {
    net::close_socket(c->socket);
    log(ctx, 3, "Connect failed(fd=%lu,sessao x%lX).", fd_of(c), ul(c));
    table_remove(ctx, c);
    free_connection(c);
    return nullptr;
  }
  net::set_no_delay(c->socket);
  if (!ctx->proxy_port) {
    c->mode = kIssueHandshake;
    // This round sends the handshake and waits up to 400 ms for activity. It serves the context's
    // other connections too, so their callbacks can run before this call returns, and it may free
    // c, hence the table check.
    round(ctx, 400);
    return in_table(ctx, c) ? c : nullptr;
  }
  if (!send_all(c, connect_text, std::strlen(connect_text))) {
    net::close_socket(c->socket);
    log(ctx, 3, "ERROR writing to proxy socket.");
    table_remove(ctx, c);
    free_connection(c);
    return nullptr;
  }
  // The proxy has 5 seconds to answer. Without the read interest select would never report that
  // answer, and the timer would close the connection.
  start_timer(c, 1, 5);
  want_read(ctx, c->socket);
  c->mode = kWaitingProxyReply;
  return c;
}

// Compares names, not addresses, because the context holds copies of the host's entries. Two
// entries without a name count as equal.
bool same_name(const WSLINK_PROTOCOLO* p, const WSLINK_PROTOCOLO* q) {
  if (!p || !q) return false;
  if (!p->nome || !q->nome) return p->nome == q->nome;
  return std::strcmp(p->nome, q->nome) == 0;
}

Context* as_ctx(WSLINK_CTX* c) { return reinterpret_cast<Context*>(c); }
Connection* as_cnx(WSLINK_CNX* c) { return reinterpret_cast<Connection*>(c); }

}  // namespace
}  // namespace vorn::wslink

using vorn::plat::guarded;
using namespace vorn::wslink;

extern "C" {

WSLINK_API WSLINK_CTX* VR_STDCALL WSLINK_cria_contextN(int porta,
                                                       const WSLINK_PROTOCOLO* protocolos,
                                                       int n_protocolos, int opcoes, void* aplic,
                                                       int max_conexoes) {
  return guarded(static_cast<WSLINK_CTX*>(nullptr), [&] {
    return reinterpret_cast<WSLINK_CTX*>(
        create(porta, protocolos, n_protocolos, opcoes, aplic, max_conexoes));
  });
}

WSLINK_API WSLINK_CTX* VR_STDCALL WSLINK_cria_contexto(int porta,
                                                       const WSLINK_PROTOCOLO* protocolos,
                                                       int n_protocolos, int opcoes, void* aplic) {
  return WSLINK_cria_contextN(porta, protocolos, n_protocolos, opcoes, aplic, kMaxConnections);
}

WSLINK_API int VR_STDCALL WSLINK_destroi(WSLINK_CTX* ctx) {
  if (!ctx) return 0;
  return guarded(0, [&] {
    destroy(as_ctx(ctx));
    return 0;
  });
}

// A null context gives 1, the same answer as a context with no connection.
WSLINK_API int VR_STDCALL WSLINK_escala(WSLINK_CTX* ctx, int milissegundos) {
  if (!ctx) return 1;
  return guarded(1, [&] { return round(as_ctx(ctx), milissegundos); });
}

WSLINK_API WSLINK_CNX* VR_STDCALL WSLINK_cli_conecta(WSLINK_CTX* ctx, const char* endereco,
                                                     int porta, const char* path, const char* host,
                                                     const char* origem, const char* protocolos,
                                                     int versao) {
  if (!ctx) return nullptr;
  return guarded(static_cast<WSLINK_CNX*>(nullptr), [&] {
    return reinterpret_cast<WSLINK_CNX*>(
        connect_client(as_ctx(ctx), endereco, porta, path, host, origem, protocolos, versao));
  });
}

// Credit adds up, so two calls before the next writable event leave 6. The callback comes from a
// later round, not from this call.
WSLINK_API WSLINK_CNX* VR_STDCALL WSLINK_x_callback_on_writable(WSLINK_CNX* cnx) {
  Connection* c = as_cnx(cnx);
  if (!c) return cnx;
  c->writable_credit += 3;
  if (!vorn::plat::net::set_has(&c->ctx->write_interest, c->socket)) {
    vorn::plat::net::set_add(&c->ctx->write_interest, c->socket);
  }
  return cnx;
}

WSLINK_API WSLINK_CNX* VR_STDCALL WSLINK_callback_on_writable(WSLINK_CNX* cnx) {
  return WSLINK_x_callback_on_writable(cnx);
}

// Asks for writability on every connection of the named protocol, whatever its handshake state.
WSLINK_API int VR_STDCALL WSLINK_protoc_callback_on_writable(WSLINK_CTX* ctx,
                                                             const WSLINK_PROTOCOLO* protocolo) {
  Context* x = as_ctx(ctx);
  if (!x || !protocolo) return 0;
  for (int i = 0; i < kMaxConnections; ++i) {
    Connection* c = x->table[i];
    if (c && c->protocol && same_name(c->protocol, protocolo)) {
      WSLINK_x_callback_on_writable(reinterpret_cast<WSLINK_CNX*>(c));
    }
  }
  return 0;
}

// Sends nothing itself: each established connection's callback gets the same data pointer and
// decides what to do. A callback may close its connection, as c is not used after the call.
WSLINK_API int VR_STDCALL WSLINK_protoc_broadcast(WSLINK_CTX* ctx,
                                                  const WSLINK_PROTOCOLO* protocolo, void* dados,
                                                  size_t tamanho) {
  Context* x = as_ctx(ctx);
  if (!x || !protocolo) return 0;
  for (int i = 0; i < kMaxConnections; ++i) {
    Connection* c = x->table[i];
    if (c && (c->mode == kServing || c->mode == kClient) && c->state == kEstablished &&
        c->protocol && same_name(c->protocol, protocolo)) {
      invoke(c->protocol, c, WSLINK_CALLBACK_BROADCAST, c->user, dados, tamanho);
    }
  }
  return 0;
}

WSLINK_API int VR_STDCALL WSLINK_protoc_tem_conexao(WSLINK_CTX* ctx,
                                                    const WSLINK_PROTOCOLO* protocolo) {
  Context* x = as_ctx(ctx);
  if (!x || !protocolo) return 0;
  for (int i = 0; i < kMaxConnections; ++i) {
    Connection* c = x->table[i];
    if (c && (c->mode == kServing || c->mode == kClient) && c->state == kEstablished &&
        c->protocol && same_name(c->protocol, protocolo)) {
      return 1;
    }
  }
  return 0;
}

// Switching reception off leaves unread data in the socket and still watches for exceptions.
// service_data no longer restarts its 120-second timer meanwhile, so a long pause can end in a
// time-out.
WSLINK_API int VR_STDCALL WSLINK_controla_fluxo_rx(WSLINK_CNX* cnx, int habilita) {
  Connection* c = as_cnx(cnx);
  if (!c) return 1;
  Context* x = c->ctx;
  if (!in_table(x, c)) {
    log(x, 3, "WSLINK_controla_fluxo_rx nao achou controle.");
    return 1;
  }
  if (habilita) {
    want_read(x, c->socket);
  } else {
    drop_from_set(&x->read_interest, c->socket);
  }
  return 0;
}

WSLINK_API void* VR_STDCALL WSLINK_pega_ptr_aplic(WSLINK_CNX* cnx) {
  return cnx ? as_cnx(cnx)->aplic : nullptr;
}

WSLINK_API WSLINK_CTX* VR_STDCALL WSLINK_pega_contexto(WSLINK_CNX* cnx) {
  return cnx ? reinterpret_cast<WSLINK_CTX*>(as_cnx(cnx)->ctx) : nullptr;
}

WSLINK_API intptr_t VR_STDCALL WSLINK_pega_handle_do_soquete(WSLINK_CNX* cnx) {
  return cnx ? as_cnx(cnx)->socket : -1;
}

// For an accepted connection this points into the context's own copy of the entries, so compare
// names rather than this address with the host's array.
WSLINK_API const WSLINK_PROTOCOLO* VR_STDCALL WSLINK_pega_protocolo(WSLINK_CNX* cnx) {
  return cnx ? as_cnx(cnx)->protocol : nullptr;
}

// The text lives inside the context and is gone after WSLINK_destroi.
WSLINK_API const char* VR_STDCALL WSLINK_nome_do_host_local(WSLINK_CTX* ctx) {
  return ctx ? as_ctx(ctx)->canonical : nullptr;
}

WSLINK_API size_t VR_STDCALL WSLINK_bytes_restantes_no_pacote(WSLINK_CNX* cnx) {
  return cnx ? as_cnx(cnx)->remaining : 0;
}

}  // extern "C"
