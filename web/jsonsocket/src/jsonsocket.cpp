// JSON messages over WebSocket: the endpoint, its rings and the two
// protocols of its wslink context.
#include "vorn/jsonsocket.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <limits>

#include "vorn/keyvalue.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/fs.hpp"
#include "vorn/plat/mem.hpp"
#include "vorn/taskthreads.h"
#include "vorn/wslink.h"

namespace {

namespace mem = vorn::plat::mem;
using vorn::plat::guarded;

// WSLINK_CALLBACK_BROADCAST reserves this room in each copy and WSLINK_CALLBACK_WRITEABLE skips it
// again, so both must use the same value.
constexpr int kPre = 14;  // room WSLINK_x_envia frames a text in
constexpr int kPost = 1;
constexpr char kProtocol[] = "velmora-websocket";

// The sign of the length decides ownership: a byte buffer is freed, while a tree is only detached.
// Whoever holds a tree must call VJSON_destroi before this, or the pointer is lost.
void release(JSONSOCKET_ELEMENTO* e) {
  if (e->tamanho >= 0) mem::release(e->dados);
  e->dados = nullptr;
  e->tamanho = 0;
}

// A ring of elements under its own lock; two inline elements when the
// storage cannot be had.
class Ring {
 public:
  explicit Ring(int capacity) {
    VMUTEX_inicializa(&lock_);
    if (capacity > 0) {
      storage_ = static_cast<JSONSOCKET_ELEMENTO*>(
          mem::alloc(sizeof(JSONSOCKET_ELEMENTO) * static_cast<std::size_t>(capacity)));
    }
    if (storage_) {
      owned_ = true;
      capacity_ = capacity;
    } else {
      storage_ = inline_;
      capacity_ = 2;
    }
    // Every slot starts empty because the destructor walks the whole capacity, not just the slots
    // in use.
    for (int i = 0; i < capacity_; ++i) storage_[i] = JSONSOCKET_ELEMENTO{nullptr, 0};
  }
  // Releases every element; trees go with the JSON layer.
  ~Ring() {
    // A tree is destroyed first and release() then only clears its slot; a byte buffer is freed by
    // release() itself. Popped slots were reset to null and 0, so nothing handed to a caller is
    // destroyed here.
    for (int i = 0; i < capacity_; ++i) {
      if (storage_[i].tamanho < 0) VJSON_destroi(static_cast<VJSON*>(storage_[i].dados));
      release(&storage_[i]);
    }
    if (owned_) mem::release(storage_);
    VMUTEX_destroi(&lock_);
  }
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;

  // The element is copied shallowly, so on success the ring takes over what it points to. When the
  // ring is full nothing is stored and the caller still owns the element and must free it.
  int push(const JSONSOCKET_ELEMENTO& e) {
    Lock l(&lock_);
    if (count_ == capacity_) return JSONSOCKET_FILA_CHEIA;
    storage_[write_] = e;
    // The index wraps at the end of the storage: with a capacity of 16, slot 15 is followed by (15
    // + 1) % 16 = 0. Since read_ equals write_ both when empty and when full, count_ tells the two
    // apart.
    write_ = (write_ + 1) % capacity_;
    ++count_;
    return JSONSOCKET_OK;
  }
  // On an empty ring *out is left untouched. Otherwise ownership moves to the caller, and the slot
  // is cleared so that the destructor cannot free the element a second time.
  int pop(JSONSOCKET_ELEMENTO* out) {
    Lock l(&lock_);
    if (count_ == 0) return JSONSOCKET_FILA_VAZIA;
    *out = storage_[read_];
    storage_[read_] = JSONSOCKET_ELEMENTO{nullptr, 0};
    read_ = (read_ + 1) % capacity_;
    --count_;
    return JSONSOCKET_OK;
  }
  int count() {
    Lock l(&lock_);
    return count_;
  }

 private:
  // Holds the mutex for the scope, so the early returns of push() and pop() unlock it too.
  struct Lock {
    explicit Lock(VMUTEX* m) : m_(m) { VMUTEX_requisita(m_); }
    ~Lock() { VMUTEX_libera(m_); }
    VMUTEX* m_;
  };
  int write_ = 0, read_ = 0, count_ = 0, capacity_ = 0;
  bool owned_ = false;
  JSONSOCKET_ELEMENTO inline_[2] = {};
  JSONSOCKET_ELEMENTO* storage_ = nullptr;
  VMUTEX lock_{};
};

// The ring is built in place in memory from mem::alloc, so it has to end through delete_ring,
// which runs the destructor and gives the memory back; a plain delete would not match.
Ring* new_ring(int capacity) {
  void* p = mem::alloc(sizeof(Ring));
  return p ? new (p) Ring(capacity) : nullptr;
}

void delete_ring(Ring* r) {
  if (!r) return;
  r->~Ring();
  mem::release(r);
}

// The user area of a "velmora-websocket" connection.
struct PerConnection {
  JSONPARSE* parser;
  Ring* tx;
};

// The context gets pointers to this object and to its protocols array, and broadcasts name
// &protocols[1], so an Endpoint must stay at one address for as long as its context exists.
struct Endpoint {
  WSLINK_CTX* ctx = nullptr;
  int port = 8899;
  int options = 0;
  int log_level = 0;
  int timeout = 500;
  int rx_size = 16;
  int tx_size = 100;
  Ring* rx = nullptr;
  char local_path[256] = ".";
  int version = -1;
  int json = 1;
  WSLINK_PROTOCOLO protocols[2] = {};
};

// Fills an element from n bytes with optional room around them. For n = 5, before = 14 and after =
// 1 without a NUL, 20 bytes are allocated, the data starts at offset 14 and tamanho is 5: the
// length counts neither the room nor the NUL. A negative n stores the caller's pointer as it is,
// with no copy.
int copy_element(JSONSOCKET_ELEMENTO* e, const void* data, int32_t n, int32_t before, int32_t after,
                 bool nul) {
  if (n < 0) {
    e->dados = const_cast<void*>(data);
    e->tamanho = n;
    return JSONSOCKET_OK;
  }
  if (before < 0 || after < 0) return JSONSOCKET_SEM_MEMORIA;
  // The sum is made in 64 bits, where three int32_t values and the NUL cannot overflow, and is
  // checked before anything is allocated.
  const uint64_t total = uint64_t(n) + uint64_t(before) + uint64_t(after) + (nul ? 1 : 0);
  if (total > std::numeric_limits<std::size_t>::max() / 2 || total > INT32_MAX) {
    return JSONSOCKET_SEM_MEMORIA;
  }
  // A total of 0 still asks for one byte, so that a null pointer can only mean that the allocation
  // failed.
  auto* p = static_cast<unsigned char*>(mem::alloc(total ? total : 1));
  if (!p) return JSONSOCKET_SEM_MEMORIA;
  if (n && data) std::memcpy(p + before, data, static_cast<std::size_t>(n));
  if (nul) p[before + n] = '\0';
  e->dados = p;
  e->tamanho = n;
  return JSONSOCKET_OK;
}

bool blank(unsigned char b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r'; }

// In raw mode each call queues one NUL-ended copy of its data. In JSON mode the bytes go one at a
// time through the connection's parser, so one call may finish several documents or none. What
// does not fit in the receive ring is dropped and freed here.
void received(Endpoint* ep, WSLINK_CNX* cnx, PerConnection* pc, const unsigned char* data,
              std::size_t n) {
  if (!ep->json) {
    JSONSOCKET_ELEMENTO e{};
    if (copy_element(&e, data, static_cast<int32_t>(n), 0, 0, true) == JSONSOCKET_OK &&
        ep->rx->push(e) != JSONSOCKET_OK) {
      release(&e);
    }
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char b = data[i];
    if (!pc->parser) {
      // Blanks are skipped only while no parser exists, so a newline after a document does not
      // start another; inside a document they go to the parser.
      if (blank(b)) continue;
      pc->parser = JSONPARSE_cria();
      if (!pc->parser) {
        _WSLINK_ctx_log_print(ep->ctx, 1, "falha ao criar parser.");
        return;
      }
    }
    if (!JSONPARSE_tratou_caracter(pc->parser, b)) {
      // The refused byte is thrown away with the parser, and the next byte that is not blank
      // starts a new document. The i in the log counts from the start of this call's data, not of
      // the document.
      JSONPARSE_destroi(pc->parser);
      pc->parser = nullptr;
      _WSLINK_ctx_log_print(ep->ctx, 1, "falha na sintaxe(i=%d,0x%X).", static_cast<int>(i), b);
      continue;
    }
    VJSON* tree = nullptr;
    if (JSONPARSE_terminou(pc->parser, &tree)) {
      if (tree) {
        JSONSOCKET_ELEMENTO e{tree, -1};
        // A queued tree belongs to whoever pops it; a tree the ring refuses has no other owner and
        // is destroyed at once.
        if (ep->rx->push(e) != JSONSOCKET_OK) VJSON_destroi(tree);
      }
      // One parser serves one document, so it goes even when it finished without giving a tree.
      JSONPARSE_destroi(pc->parser);
      pc->parser = nullptr;
    }
  }
  (void)cnx;
}

// Runs the life of a connection: both established reasons set up its parser and ring, and the
// closed one frees them. Sending takes two steps, as a broadcast only queues a copy and asks for a
// writable round, where the text is really sent.
int VR_STDCALL json_protocol(WSLINK_CNX* cnx, int reason, void* user, void* data, size_t n) {
  auto* ep = static_cast<Endpoint*>(WSLINK_pega_ptr_aplic(cnx));
  auto* pc = static_cast<PerConnection*>(user);
  if (!ep || !pc) return 0;
  switch (reason) {
    case WSLINK_CALLBACK_ESTABLISHED:
    case WSLINK_CALLBACK_CLIENT_ESTABLISHED:
      pc->parser = nullptr;
      // The ring may come back null when memory is short; the connection then stays open and still
      // receives, but each broadcast to it is logged as failed.
      pc->tx = new_ring(ep->tx_size);
      break;
    case WSLINK_CALLBACK_CLOSED:
      if (pc->parser) JSONPARSE_destroi(pc->parser);
      pc->parser = nullptr;
      delete_ring(pc->tx);
      pc->tx = nullptr;
      break;
    case WSLINK_CALLBACK_RECEIVE:
    case WSLINK_CALLBACK_CLIENT_RECEIVE:
      if (data) received(ep, cnx, pc, static_cast<const unsigned char*>(data), n);
      WSLINK_x_callback_on_writable(cnx);
      break;
    case WSLINK_CALLBACK_WRITEABLE: {
      if (!pc->tx) break;
      JSONSOCKET_ELEMENTO e{};
      // One element goes out per round, and a further round is requested after it. An empty ring
      // leaves before that request, which ends the chain until something asks for a round again.
      if (pc->tx->pop(&e) != JSONSOCKET_OK) break;
      if (WSLINK_x_envia(cnx, static_cast<unsigned char*>(e.dados) + kPre,
                         static_cast<size_t>(e.tamanho), WSLINK_WRITE_TEXT) != 0) {
        _WSLINK_ctx_log_print(ep->ctx, 1, "falha em WSLINK_x_envia.");
      }
      // The element is released whether or not the send worked, so a failed text is not tried
      // again.
      release(&e);
      WSLINK_x_callback_on_writable(cnx);
      break;
    }
    case WSLINK_CALLBACK_BROADCAST: {
      if (!data) break;
      int code = JSONSOCKET_SEM_MEMORIA;
      JSONSOCKET_ELEMENTO e{};
      // Each connection needs its own copy: the sender frees its buffer as soon as the broadcast
      // returns, and that buffer has no room in front for the framing.
      if (pc->tx &&
          copy_element(&e, data, static_cast<int32_t>(n), kPre, kPost, false) == JSONSOCKET_OK) {
        code = pc->tx->push(e);
        if (code != JSONSOCKET_OK) release(&e);
      }
      WSLINK_x_callback_on_writable(cnx);
      // A full ring or lack of memory costs only this connection the message, and it is reported
      // only in the log, not to the caller of JSONSOCKET_envia.
      if (code != JSONSOCKET_OK) {
        _WSLINK_ctx_log_print(ep->ctx, 1, "falha %d ao colocar na fila tx.", code);
      }
      break;
    }
    default:
      break;
  }
  return 0;
}

int VR_STDCALL http_protocol(WSLINK_CNX* cnx, int reason, void*, void* data, size_t) {
  WSLINK_CTX* ctx = WSLINK_pega_contexto(cnx);
  if (reason == WSLINK_CALLBACK_CLIENT_APPEND_HANDSHAKE_HEADER) {
    _WSLINK_ctx_log_print(
        ctx, 3, "callback HTTP(motivo=%d:WSLINK_CALLBACK_CLIENT_APPEND_HANDSHAKE_HEADER).", reason);
  } else {
    // The data is printed as text for WSLINK_CALLBACK_HTTP only; for other reasons it is not taken
    // to be a string, and "null" is logged.
    const bool text = data && (reason == WSLINK_CALLBACK_HTTP);
    _WSLINK_ctx_log_print(ctx, 3, "callback HTTP(%s,motivo=%d).",
                          text ? static_cast<const char*>(data) : "null", reason);
  }
  return 0;
}

void read_settings(Endpoint* ep, const char* file) {
  KEYVALUE* d = KEYVALUE_constroi();
  if (!d) return;
  KEYVALUE_muda_opcoes(d, KEYVALUE_OPT_SEM_CAIXA);
  KEYVALUE_le_de_arquivo(d, file ? file : "JSONSOCKET.CFG");
  if (KEYVALUE_tam(d) > 0) {
    // A key that is absent leaves its field alone, so the defaults of Endpoint, or the port given
    // by the caller, remain.
    auto number = [&](const char* key, int* out) {
      if (const char* v = KEYVALUE_recupera(d, key)) *out = vorn::plat::strtol32(v);
    };
    number("PORT", &ep->port);
    number("NIVEL_LOG", &ep->log_level);
    number("TIMEOUT", &ep->timeout);
    number("TAM_FILA_RX", &ep->rx_size);
    number("TAM_FILA_TX", &ep->tx_size);
    number("OPCOES", &ep->options);
    number("VERSAO_IETF", &ep->version);
    number("JSON", &ep->json);
    if (const char* v = KEYVALUE_recupera(d, "PATH_LOCAL")) {
      // A path longer than 255 characters is cut to fit the array with its NUL.
      std::snprintf(ep->local_path, sizeof ep->local_path, "%s", v);
    }
  }
  KEYVALUE_destroi(d);
}

// Builds an endpoint in stages: port argument, settings file, limits, context, receive ring. An
// endpoint that is returned has both ctx and rx set, which is why the exported functions check
// only the handle.
Endpoint* create(const char* file, int port, bool server) {
  void* p = mem::alloc(sizeof(Endpoint));
  if (!p) return nullptr;
  auto* ep = new (p) Endpoint;
  if (port) ep->port = port;
  // The file is read after the argument is stored, so a PORT entry in it wins over the port passed
  // in.
  read_settings(ep, file);
  const std::size_t n = std::strlen(ep->local_path);
  // A single trailing backslash is removed, and a path left empty becomes ".": "C:\logs\" turns
  // into "C:\logs", and "\" alone ends as ".".
  if (n > 0 && ep->local_path[n - 1] == '\\') ep->local_path[n - 1] = '\0';
  if (!ep->local_path[0]) std::strcpy(ep->local_path, ".");
  // Values that are too small, zero and negative ones included, are raised to the minimum:
  // TIMEOUT=5 becomes 10, TAM_FILA_RX=4 becomes 16 and TAM_FILA_TX=0 becomes 32.
  if (ep->timeout < 10) ep->timeout = 10;
  if (ep->rx_size < 16) ep->rx_size = 16;
  if (ep->tx_size < 32) ep->tx_size = 32;
  WSLINK_log_muda_nivel(ep->log_level);
  ep->protocols[0] = WSLINK_PROTOCOLO{"http-only", http_protocol, 0};
  ep->protocols[1] = WSLINK_PROTOCOLO{kProtocol, json_protocol, sizeof(PerConnection)};
  // A client ignores any port from the file, so JSONSOCKET_pega_porta gives 0 for it.
  if (!server) ep->port = 0;
  // The last argument is the pointer that json_protocol gets back through WSLINK_pega_ptr_aplic.
  ep->ctx = WSLINK_cria_contexto(ep->port, ep->protocols, 2, ep->options, ep);
  if (!ep->ctx) {
    ep->~Endpoint();
    mem::release(ep);
    return nullptr;
  }
  WSLINK_ctx_log_muda_identif(ep->ctx, "JSONSOCKET");
  ep->rx = new_ring(ep->rx_size);
  if (!ep->rx) {
    WSLINK_destroi(ep->ctx);
    mem::release(ep);
    return nullptr;
  }
  return ep;
}

Endpoint* as_ep(JSONSOCKET* js) { return reinterpret_cast<Endpoint*>(js); }

}  // namespace

extern "C" {

JSONSOCKET_API JSONSOCKET* VR_STDCALL JSONSOCKET_cria_B_servidor(const char* arquivo_cfg,
                                                                 int porta) {
  return guarded(static_cast<JSONSOCKET*>(nullptr),
                 [&] { return reinterpret_cast<JSONSOCKET*>(create(arquivo_cfg, porta, true)); });
}

JSONSOCKET_API JSONSOCKET* VR_STDCALL JSONSOCKET_cria_servidor(void) {
  return JSONSOCKET_cria_B_servidor(nullptr, 0);
}

JSONSOCKET_API JSONSOCKET* VR_STDCALL JSONSOCKET_cria_B_cliente(const char* arquivo_cfg) {
  return guarded(static_cast<JSONSOCKET*>(nullptr),
                 [&] { return reinterpret_cast<JSONSOCKET*>(create(arquivo_cfg, 0, false)); });
}

JSONSOCKET_API JSONSOCKET* VR_STDCALL JSONSOCKET_cria_cliente(void) {
  return JSONSOCKET_cria_B_cliente(nullptr);
}

JSONSOCKET_API int VR_STDCALL JSONSOCKET_cli_conecta(JSONSOCKET* js, const char* endereco,
                                                     int porta) {
  Endpoint* ep = as_ep(js);
  if (!ep || !endereco) return JSONSOCKET_SEM_CONEXAO;
  // The address is passed twice, as the peer to reach and again after the path. The version is -1
  // unless VERSAO_IETF is set.
  WSLINK_CNX* c = WSLINK_cli_conecta(ep->ctx, endereco, porta, "/", endereco,
                                     WSLINK_nome_do_host_local(ep->ctx), kProtocol, ep->version);
  return c ? JSONSOCKET_OK : JSONSOCKET_SEM_CONEXAO;
}

JSONSOCKET_API int VR_STDCALL JSONSOCKET_destroi(JSONSOCKET* js) {
  Endpoint* ep = as_ep(js);
  if (!ep) return 0;
  return guarded(0, [&] {
    // The context goes first, while the endpoint and its receive ring still exist, because
    // callbacks made during the shutdown use both. Trees and texts nobody took are freed with the
    // ring afterwards.
    WSLINK_destroi(ep->ctx);
    delete_ring(ep->rx);
    ep->~Endpoint();
    mem::release(ep);
    return 0;
  });
}

JSONSOCKET_API int VR_STDCALL JSONSOCKET_escala(JSONSOCKET* js) {
  Endpoint* ep = as_ep(js);
  return ep ? WSLINK_escala(ep->ctx, ep->timeout) : 1;
}

JSONSOCKET_API int VR_STDCALL JSONSOCKET_pega_porta(JSONSOCKET* js) {
  return js ? as_ep(js)->port : 0;
}

JSONSOCKET_API int VR_STDCALL JSONSOCKET_tem_conexao_ativa(JSONSOCKET* js) {
  Endpoint* ep = as_ep(js);
  return ep ? WSLINK_protoc_tem_conexao(ep->ctx, &ep->protocols[1]) : 0;
}

// The count is exact only while the lock is held; with another thread draining, a later
// JSONSOCKET_proximo_rx may still find the ring empty.
JSONSOCKET_API int VR_STDCALL JSONSOCKET_rx_quantos(JSONSOCKET* js) {
  Endpoint* ep = as_ep(js);
  return ep ? ep->rx->count() : 0;
}

// The caller owns what it gets: a text goes back through JSONSOCKET_libera_elemento, while a tree
// (negative length) needs VJSON_destroi.
JSONSOCKET_API int VR_STDCALL JSONSOCKET_proximo_rx(JSONSOCKET* js, JSONSOCKET_ELEMENTO* elemento) {
  Endpoint* ep = as_ep(js);
  if (!ep || !elemento) return JSONSOCKET_FILA_VAZIA;
  return ep->rx->pop(elemento);
}

JSONSOCKET_API JSONSOCKET_ELEMENTO* VR_STDCALL
JSONSOCKET_libera_elemento(JSONSOCKET_ELEMENTO* elemento) {
  if (elemento) release(elemento);
  return elemento;
}

JSONSOCKET_API int VR_STDCALL JSONSOCKET_ocupa_elemento(JSONSOCKET_ELEMENTO* elemento,
                                                        const void* dados, int32_t tamanho,
                                                        int32_t antes, int32_t depois, int nul) {
  if (!elemento) return JSONSOCKET_SEM_MEMORIA;
  return guarded(static_cast<int>(JSONSOCKET_SEM_MEMORIA),
                 [&] { return copy_element(elemento, dados, tamanho, antes, depois, nul != 0); });
}

// JSONSOCKET_OK means that the broadcast was made, not that any peer received it or even that one
// is connected. The data stays the caller's in both forms, trees included.
JSONSOCKET_API int VR_STDCALL JSONSOCKET_envia(JSONSOCKET* js, const void* dados, int32_t tamanho) {
  Endpoint* ep = as_ep(js);
  if (!ep) return JSONSOCKET_DADOS_NULOS;
  if (!dados) return JSONSOCKET_DADOS_NULOS;
  return guarded(static_cast<int>(JSONSOCKET_SEM_MEMORIA), [&] {
    if (tamanho >= 0) {
      WSLINK_protoc_broadcast(ep->ctx, &ep->protocols[1], const_cast<void*>(dados),
                              static_cast<size_t>(tamanho));
      return static_cast<int>(JSONSOCKET_OK);
    }
    char* text = VJSON_print(static_cast<const VJSON*>(dados), 0);
    if (!text) return static_cast<int>(JSONSOCKET_JSON_NAO_IMPRIME);
    WSLINK_protoc_broadcast(ep->ctx, &ep->protocols[1], text, std::strlen(text));
    // The printed text can go right after the broadcast, since every connection queued a copy.
    VJSON_free(text);
    return static_cast<int>(JSONSOCKET_OK);
  });
}

JSONSOCKET_API int VR_STDCALL JSONSOCKET_json_envia(JSONSOCKET* js, const VJSON* arvore) {
  return JSONSOCKET_envia(js, arvore, -1);
}

// Loads the whole file and sends it as a single message; the length passed on is never negative,
// so the content goes out as it is and is not taken for a tree.
JSONSOCKET_API int VR_STDCALL JSONSOCKET_tx_arquivo(JSONSOCKET* js, const char* arquivo) {
  Endpoint* ep = as_ep(js);
  if (!ep || !arquivo) return JSONSOCKET_ARQ_NAO_ABRE;
  return guarded(static_cast<int>(JSONSOCKET_ARQ_SEM_MEMORIA), [&] {
    std::FILE* f = vorn::plat::fs::open(arquivo, "rb");
    if (!f) return static_cast<int>(JSONSOCKET_ARQ_NAO_ABRE);
    struct stat st {};
    if (fstat(fileno(f), &st) != 0) {
      std::fclose(f);
      return static_cast<int>(JSONSOCKET_ARQ_NAO_ABRE);
    }
    // A size that does not fit an element's length is refused before
    // anything is allocated (a negative length would read as a tree).
    if (st.st_size < 0 || st.st_size > INT32_MAX) {
      std::fclose(f);
      return static_cast<int>(JSONSOCKET_ARQ_SEM_MEMORIA);
    }
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    // An empty file still gets a one-byte buffer, because JSONSOCKET_envia refuses a null pointer;
    // it is then broadcast with length 0.
    auto* buf = static_cast<unsigned char*>(mem::alloc(size ? size : 1));
    if (!buf) {
      std::fclose(f);
      return static_cast<int>(JSONSOCKET_ARQ_SEM_MEMORIA);
    }
    const std::size_t got = size ? std::fread(buf, 1, size, f) : 0;
    std::fclose(f);
    // A file that shrank after its size was taken, or a read error, ends here and nothing is sent.
    if (got != size) {
      mem::release(buf);
      return static_cast<int>(JSONSOCKET_ARQ_LEITURA_CURTA);
    }
    const int r = JSONSOCKET_envia(js, buf, static_cast<int32_t>(size));
    mem::release(buf);
    return r;
  });
}

JSONSOCKET_API int VR_STDCALL JSONSOCKET_log_zipa(intptr_t sessao) {
  return WSLINK_log_zipa(sessao);
}

}  // extern "C"
