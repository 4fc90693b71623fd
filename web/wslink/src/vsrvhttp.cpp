// The static-file HTTP server: a context with the single protocol
// "http-only" answering files under a base folder or through the host's
// path filters.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "internal.hpp"
#include "vorn/keyvalue.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/mem.hpp"
#include "vsrvhttp_path.hpp"

namespace vorn::wslink {
namespace {

// Answers HTTP requests with files from a base folder, unless a filter set by the host claims the
// path by its prefix. create() fills a Server from defaults, then VSRVHTTP.CFG, then the caller's
// folder, and gives it to a new context as application pointer. The host drives the work through
// VSRVHTTP_escala(), and server_callback() gets the Server back from the connection for each
// request. Filters are tried in slot order and the first match ends the search.
struct Filter {
  char name[30];
  char prefix[258];
  VSRVHTTP_FILTRO callback;
  void* user;
  int flags;
};

// Must stay plain data, because create() makes it by zeroing raw memory and runs no constructor.
// The context holds its address, so it has to outlive ctx.
struct Server {
  WSLINK_CTX* ctx;
  int port;
  int options;
  int log_level;
  int timeout;
  int limit;
  char base[256];
  Filter filters[4];
  WSLINK_PROTOCOLO protocol[1];
};

// The request path brings its own leading separator and is joined directly, so the base must not
// end in one: "pub//" becomes "pub".
void trim_separators(char* base) {
  std::size_t n = std::strlen(base);
  while (n > 0 && (base[n - 1] == '/' || base[n - 1] == '\\')) base[--n] = '\0';
}

// Taking the array by reference keeps its real size in sizeof; a longer text is cut at 255
// characters.
void set_base(char (&base)[256], const char* text) {
  std::snprintf(base, sizeof base, "%s", text ? text : "");
  trim_separators(base);
}

// The format must hold exactly one %s, which receives the name.
int log_failure(Context* ctx, int r, const char* format, const char* name) {
  if (r != 0) log(ctx, 1, format, name);
  return r;
}

int VR_STDCALL server_callback(WSLINK_CNX* cnx, int reason, void*, void* data, size_t) {
  if (reason != WSLINK_CALLBACK_HTTP || !data) return 0;
  auto* srv = static_cast<Server*>(WSLINK_pega_ptr_aplic(cnx));
  auto* ctx = reinterpret_cast<Connection*>(cnx)->ctx;
  const char* path = static_cast<const char*>(data);
  for (const Filter& f : srv->filters) {
    if (!f.callback) continue;
    const std::size_t n = std::strlen(f.prefix);
    // A plain text comparison, so the prefix "/api" also claims "/apix". The path rules of
    // file_name() apply only to paths that no filter claims.
    if (std::strncmp(path, f.prefix, n) != 0) continue;
    DYNSTR* answer = nullptr;
    if (DYNSTR_cria(&answer) != 0 || !answer) {
      WSLINK_x_http_serve_falha(cnx, "507 Memoria insuficiente");
      return 0;
    }
    // Lives on this stack frame, so a filter may use the pair only during its call.
    VSRVHTTP_PAR pair{f.user, cnx};
    void* arg = (f.flags & VSRVHTTP_FILTRO_COM_CONEXAO) ? &pair : f.user;
    VSRVHTTP_FILTRO cb = f.callback;
    const int r = plat::guarded(0, [&] { return cb(arg, path, path + n, answer); });
    // On 1 the filter's text is the failure to report, on 2 it is an HTML page. With other values
    // nothing is sent from here.
    if (r == 1) {
      log_failure(ctx, WSLINK_x_http_serve_falha(cnx, DYNSTR_str(answer)),
                  "[%s]http_serve_falha() falhou.", f.name);
    } else if (r == 2) {
      log_failure(ctx, WSLINK_x_http_serve_string(cnx, answer, "text/html", f.name),
                  "[%s]http_serve_string() falhou.", f.name);
    }
    DYNSTR_destroi(answer);
    return 0;
  }
  char name[vsrvhttp::kMaxName + 1];
  bool too_long = false;
  // A refusal comes in two kinds: a path that is too long is only logged, while a forbidden one
  // gets a failure answer.
  if (!vsrvhttp::file_name(srv->base, path, name, &too_long)) {
    if (too_long) {
      log(ctx, 1, "nome de arquivo muito longo para servir(%db).",
          static_cast<int>(std::strlen(path)));
    } else {
      WSLINK_x_http_serve_falha(cnx, nullptr);
    }
    return 0;
  }
  log_failure(ctx, WSLINK_x_http_serve_arquivo(cnx, name, "application/x-download"),
              "[%s]http_serve_arquivo() falhou.", name);
  return 0;
}

// Runs after the defaults are set: a missing file or key leaves the default in place.
void read_settings(Server* s) {
  KEYVALUE* d = KEYVALUE_constroi();
  if (!d) return;
  KEYVALUE_muda_opcoes(d, KEYVALUE_OPT_SEM_CAIXA);
  KEYVALUE_le_de_arquivo(d, "VSRVHTTP.CFG");
  if (KEYVALUE_tam(d) > 0) {
    auto number = [&](const char* key, int* out) {
      if (const char* v = KEYVALUE_recupera(d, key)) *out = plat::strtol32(v);
    };
    number("PORT", &s->port);
    number("NIVEL_LOG", &s->log_level);
    number("TIMEOUT", &s->timeout);
    number("MAX_CONEXOES", &s->limit);
    number("OPCOES", &s->options);
    if (const char* v = KEYVALUE_recupera(d, "PATH_LOCAL")) set_base(s->base, v);
  }
  KEYVALUE_destroi(d);
}

Server* create(const char* base) {
  void* mem = plat::mem::alloc(sizeof(Server));
  if (!mem) return nullptr;
  // The zeros also mark the filter slots as free, since a null callback means an unused slot.
  std::memset(mem, 0, sizeof(Server));
  auto* s = static_cast<Server*>(mem);
  s->port = 8877;
  s->log_level = 1;
  s->timeout = 500;
  s->limit = 4;
  std::strcpy(s->base, ".");
  read_settings(s);
  trim_separators(s->base);
  // A PATH_LOCAL of "/" is trimmed to nothing, and the current folder takes its place.
  if (!s->base[0]) std::strcpy(s->base, ".");
  if (s->timeout < 10) s->timeout = 10;
  // Comes after the settings, so the caller's folder wins over PATH_LOCAL.
  if (base) set_base(s->base, base);
  s->protocol[0] = WSLINK_PROTOCOLO{"http-only", server_callback, 0};
  // The fifth argument is the application pointer that server_callback() fetches again.
  s->ctx = WSLINK_cria_contextN(s->port, s->protocol, 1, s->options, s, s->limit);
  if (!s->ctx) {
    plat::mem::release(s);
    return nullptr;
  }
  WSLINK_ctx_log_muda_nivel(s->ctx, s->log_level);
  WSLINK_ctx_log_muda_identif(s->ctx, "VSRVHTTP");
  return s;
}

Server* as_srv(VSRVHTTP* p) { return reinterpret_cast<Server*>(p); }

}  // namespace
}  // namespace vorn::wslink

using vorn::plat::guarded;
using namespace vorn::wslink;

extern "C" {

WSLINK_API VSRVHTTP* VR_STDCALL VSRVHTTP_cria_servidor(const char* diretorio_base) {
  return guarded(static_cast<VSRVHTTP*>(nullptr),
                 [&] { return reinterpret_cast<VSRVHTTP*>(create(diretorio_base)); });
}

WSLINK_API int VR_STDCALL VSRVHTTP_destroi(VSRVHTTP* srv) {
  Server* s = as_srv(srv);
  if (!s) return 0;
  // The context still refers to s, so it goes before the memory does.
  WSLINK_destroi(s->ctx);
  vorn::plat::mem::release(s);
  return 0;
}

WSLINK_API int VR_STDCALL VSRVHTTP_escala(VSRVHTTP* srv) {
  Server* s = as_srv(srv);
  // Null answers 1, so a host loop that runs while the result is 0 ends.
  return s ? WSLINK_escala(s->ctx, s->timeout) : 1;
}

WSLINK_API int VR_STDCALL VSRVHTTP_pega_porta(VSRVHTTP* srv) { return srv ? as_srv(srv)->port : 0; }

WSLINK_API const char* VR_STDCALL VSRVHTTP_pega_diretorio_base(VSRVHTTP* srv) {
  // Points into the server and is valid until VSRVHTTP_destroi().
  return srv ? as_srv(srv)->base : nullptr;
}

WSLINK_API int VR_STDCALL VSRVHTTP_configura2_filtro(VSRVHTTP* srv, const char* nome,
                                                     const char* prefixo, VSRVHTTP_FILTRO callback,
                                                     void* usuario, int flags) {
  Server* s = as_srv(srv);
  // An empty prefix would match every path and hide the files, so it is refused.
  if (!s || !prefixo || !*prefixo || !callback) return 1;
  // Takes the first free slot; with all four in use the call returns 1. A second filter with the
  // same prefix is accepted but not reached, because the earlier slot wins.
  for (auto& f : s->filters) {
    if (f.callback) continue;
    std::memset(&f, 0, sizeof f);
    if (nome) std::snprintf(f.name, sizeof f.name, "%s", nome);
    std::snprintf(f.prefix, 256, "%s", prefixo);
    f.callback = callback;
    f.user = usuario;
    f.flags = flags;
    return 0;
  }
  return 1;
}

WSLINK_API int VR_STDCALL VSRVHTTP_configura_filtro(VSRVHTTP* srv, const char* nome,
                                                    const char* prefixo, VSRVHTTP_FILTRO callback,
                                                    void* usuario) {
  // With no flags the callback receives usuario itself and not a VSRVHTTP_PAR.
  return VSRVHTTP_configura2_filtro(srv, nome, prefixo, callback, usuario, 0);
}

WSLINK_API int VR_STDCALL VSRVHTTP_le_info(WSLINK_CNX* cnx, int item, char* buffer, int tamanho) {
  if (!buffer || tamanho < 0) return 0;
  // The result is 0 on every path, so an empty buffer is how a caller sees that there is no
  // address.
  buffer[0] = '\0';
  if (item != 1 || !cnx) return 0;
  sockaddr_in a{};
  socklen_t n = sizeof a;
  const int s = static_cast<int>(WSLINK_pega_handle_do_soquete(cnx));
  // Only IPv4 peers are reported; for another family the buffer stays empty.
  if (getpeername(s, reinterpret_cast<sockaddr*>(&a), &n) != 0 || a.sin_family != AF_INET) return 0;
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  const std::size_t k = std::strlen(text) < static_cast<std::size_t>(tamanho)
                            ? std::strlen(text)
                            : static_cast<std::size_t>(tamanho);
  std::memcpy(buffer, text, k);
  buffer[k] = '\0';
  return 0;
}

}  // extern "C"
