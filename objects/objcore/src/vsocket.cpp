// VSocket: the runtime's TCP connection, its bytes through tcppoll's
// control, with deadlines measured on the monotonic clock.
#include <arpa/inet.h>
#include <poll.h>
#include <string.h>

#include <cstdarg>
#include <cstdint>

#include "internal.hpp"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/net.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/tcppoll.h"

namespace {

constexpr const char* kModulo = "VSocket";
constexpr int32_t kLinhaMaxima = 64 * 1024;
constexpr int kConexaoMs = 21000;
namespace net = vorn::plat::net;
namespace ptime = vorn::plat::time;

TCPPOLL_CTRL* ctrl(VSocket* s) { return static_cast<TCPPOLL_CTRL*>(s->controle); }

// The end of a deadline on the monotonic clock: passed once the wall
// clock would read a later second.
int64_t fim_do_prazo(int64_t prazo) {
  // Turns a wall-clock second into a monotonic end. With prazo 100 and the wall at 98.400 s,
  // 101000 - 98400 leaves 2600 ms. Later clock changes no longer matter, and a past prazo gives an
  // end already passed. The value is multiplied by 1000, so the largest int64_t cannot stand for
  // "no limit".
  const int64_t agora_ms = ptime::wall_us() / 1000;
  return ptime::mono_ms() + ((prazo + 1) * 1000 - agora_ms);
}
bool passou(int64_t fim) { return ptime::mono_ms() >= fim; }

[[noreturn]] void rede(const char* mensagem) { OBJ_LANCA(_VExcRede_rtti, mensagem); }

// tcppoll closed the socket: the handle is no longer ours to close.
void perdeu(VSocket* s) { s->handle = -1; }

void VR_STDCALL vsocket_cria(void* o) {
  auto* s = static_cast<VSocket*>(o);
  _ObjcoreLOG_masc_print(32, "VSocket_constroi(eu=%p)...", o);
  // Zero is a valid descriptor, so -1 has to mark "no socket"; the destructor closes anything from
  // 0 up.
  s->handle = -1;
  // tcppoll states the size of its control block at run time, so the block is held as untyped
  // memory and reached through ctrl.
  s->controle = _ValocaMemoria(*TCPPOLL_aponta_tam_ctrl());
  memset(s->controle, 0, static_cast<std::size_t>(*TCPPOLL_aponta_tam_ctrl()));
  TCPPOLL_inicializa(ctrl(s));
  _ObjcoreLOG_masc_print(32, "VSocket_constroi(eu=%p).", o);
}

void VR_STDCALL vsocket_destroi(void* o) {
  auto* s = static_cast<VSocket*>(o);
  _ObjcoreLOG_masc_print(32, "VSocket_destroi(eu=%p,handle=%d)...", o, s->handle);
  if (s->controle) {
    // The control is detached from the descriptor before it is closed here, so it no longer refers
    // to a number the system may hand out again.
    TCPPOLL_use_handle(ctrl(s), -1);
    if (s->handle >= 0) {
      net::shutdown_both(s->handle);
      net::close_socket(s->handle);
      s->handle = -1;
    }
    TCPPOLL_encerra(ctrl(s));
    _VliberaMemoria(s->controle);
    s->controle = nullptr;
  }
  _VliberaMemoria(s->enderecoEscuta);
  s->enderecoEscuta = nullptr;
  _ObjcoreLOG_masc_print(32, "VSocket_destroi(eu=%p).", o);
}

const ObjcoreRtti kVSocket{_Objcore_rtti, "VSocket", sizeof(VSocket), vsocket_cria,
                           vsocket_destroi};

// Formats the whole text into a temporary stream before sending, so a formatting failure puts
// nothing on the wire. The stream is freed whether or not the send raises.
void envia_formatado(VSocket* s, const char* formato, va_list args) {
  // Volatile because it is assigned inside the try and read by the finally block, possibly after a
  // jump.
  VStream* volatile t = nullptr;
  VContextoTry c;
  VTRY(c) {
    void* p = nullptr;
    _ValocaObjeto(&p, _VStream_rtti);
    t = static_cast<VStream*>(p);
    VStream_vprintf(t, formato, args);
    VSocket_envia(s, t);
  }
  VFINALLY(c) { _VliberaObjeto(t); }
  VENDTRY(c);
}

// A blocking-in-effect connect: non-blocking, at most 21 s on the
// monotonic clock.
bool conecta(int fd, const sockaddr_in& a) {
  const net::Error e = net::connect_start(fd, a);
  if (e == net::Error::kNone) return true;
  if (e != net::Error::kInProgress && e != net::Error::kWouldBlock) return false;
  const int64_t fim = ptime::mono_ms() + kConexaoMs;
  for (;;) {
    const int64_t resto = fim - ptime::mono_ms();
    if (resto <= 0) return false;
    // Waits in slices of at most 100 ms: with 250 ms left they are 100, 100 and 50. The limit is
    // checked again before each slice.
    const int r = net::poll_one(fd, POLLOUT, static_cast<int>(resto > 100 ? 100 : resto));
    if (r < 0) return false;
    if (r == 0) continue;
    int erro = 0;
    // A socket also turns writable when its connect has failed, so the pending error decides the
    // outcome.
    return net::pending_error(fd, &erro) && erro == 0;
  }
}

// Polls once without waiting; a missing handle or a failed poll counts as not ready.
bool pronto(VSocket* s, short eventos) {
  if (s->handle < 0) return false;
  const int r = net::poll_one(s->handle, eventos, 0);
  return r > 0;
}

}  // namespace

extern "C" {

OBJCORE_API const ObjcoreRtti* VR_CDECL _VSocket_rtti(void) { return &kVSocket; }

// Control and object must name the same descriptor, so both are set here. From then on the object
// owns it and closes it when destroyed.
OBJCORE_API void VR_STDCALL VSocket_useHandle(VSocket* s, int32_t handle) {
  TCPPOLL_use_handle(ctrl(s), handle);
  s->handle = handle;
}

// Reads up to '\n', which is not stored. Returns 1 for a complete line and 0 for a network
// failure, time-out or overlong line, in which case destino may hold the part already read.
OBJCORE_API int32_t VR_STDCALL VSocket_recebeLinha(VSocket* s, VStream* destino, int64_t prazo) {
  const int64_t fim = fim_do_prazo(prazo);
  volatile int32_t resultado = 0;
  VContextoTry c;
  VTRY(c) {
    VStream_clear(destino);
    for (;;) {
      unsigned char b = 0;
      const int r = TCPPOLL_recebe_um_byte(ctrl(s), &b);
      if (r == 1) {
        // The deadline is looked at only when no byte is waiting, so a peer that keeps sending is
        // stopped by the length bound instead.
        if (passou(fim)) rede("time-out na recep\xE7\xE3o");
        ptime::sleep_ms(10);
        continue;
      }
      if (r != 0) {
        perdeu(s);
        rede("falha na leitura de dados do socket");
      }
      // Dropped wherever it occurs, not only before '\n': "a\rb\n" is read as "ab".
      if (b == '\r') continue;
      if (b == '\n') break;
      // Loopback carries gigabytes before any deadline: a line has a bound.
      if (destino->tamanho >= kLinhaMaxima) rede("linha longa demais");
      VStream_put(destino, b);
    }
    resultado = 1;
  }
  VCATCH(c, _VExcRede_rtti) { resultado = 0; }
  VENDTRY(c);
  return resultado;
}

// Collects exactly n bytes or raises, unlike VSocket_recebeLinha, which turns network errors into
// 0. Bytes received before a failure stay in destino. With n zero or negative, destino is emptied
// and the socket is not read.
OBJCORE_API void VR_STDCALL VSocket_recebeBloco(VSocket* s, VStream* destino, int32_t n,
                                                int64_t prazo) {
  const int64_t fim = fim_do_prazo(prazo);
  if (n < 0) n = 0;
  VStream_aloca(destino, n);
  VStream_clear(destino);
  char bloco[1024];
  while (destino->tamanho < n) {
    // Never asks for more than is missing, so bytes of the next message stay unread. For n = 2500
    // full reads take 1024, 1024 and 452.
    int32_t falta = n - destino->tamanho;
    if (falta > 1024) falta = 1024;
    int recebidos = 0;
    const int r = TCPPOLL_recebe_um_bloco(ctrl(s), bloco, falta, &recebidos);
    if (r == 0) {
      VStream_putBloco(destino, bloco, recebidos);
    } else if (r == 1) {
      ptime::sleep_ms(10);
    } else if (r == 2) {
      perdeu(s);
      rede("falha na leitura do socket. Caiu a conex\xE3o?");
    } else {
      rede("falha na leitura de dados do socket");
    }
    // Checked after data too, so a trickling peer cannot stretch the deadline; a block completed
    // in this very round is still accepted.
    if (destino->tamanho < n && passou(fim)) rede("time-out na recep\xE7\xE3o");
  }
}

// Sends the whole stream, then waits until tcppoll reports its transmission empty. One deadline
// covers both phases. An empty stream skips the first loop but still waits in the second.
OBJCORE_API void VR_STDCALL VSocket_envia(VSocket* s, VStream* origem) {
  // Two seconds beyond the current whole second, to its end: more than 2 s and at most 3 s. At
  // 98.400 s the limit is 101.000 s, 2.6 s away.
  const int64_t fim = fim_do_prazo(ptime::wall_us() / 1000000 + 2);
  int32_t n = 0;
  const char* p = VStream_strTam(origem, &n);
  while (n > 0) {
    if (passou(fim)) rede("timeout no envio pelo socket");
    int enviados = 0;
    const int r = TCPPOLL_envia_um_bloco(ctrl(s), p, n, &enviados);
    if (r == 0) break;
    if (r == 1) {
      // Result 1 may mean partial progress. Move past what was accepted and sleep only when
      // nothing was, so a slow but steady send is not delayed further.
      p += enviados;
      n -= enviados;
      if (enviados == 0) ptime::sleep_ms(1);
      continue;
    }
    perdeu(s);
    rede("falha no envio pelo socket");
  }
  for (;;) {
    if (passou(fim)) rede("timeout na espera de fim de transmissao pelo socket");
    const int r = TCPPOLL_tx_vazio(ctrl(s));
    if (r == 0) break;
    if (r != 1) {
      perdeu(s);
      rede("falha na espera de fim de transmissao pelo socket");
    }
    ptime::sleep_ms(1);
  }
}

// Returns once the byte is accepted, without the wait for an empty transmission that VSocket_envia
// makes.
OBJCORE_API void VR_STDCALL VSocket_putchar(VSocket* s, int c) {
  // Never waits without limit: the deadline of a whole send.
  const int64_t fim = fim_do_prazo(ptime::wall_us() / 1000000 + 2);
  for (;;) {
    // Keeps the low eight bits, so a negative char such as -25 goes out as 231.
    const int r = TCPPOLL_envia_um_byte(ctrl(s), c & 0xFF);
    if (r == 0) return;
    if (r != 1) {
      perdeu(s);
      rede("falha ao enviar byte.");
    }
    if (passou(fim)) rede("timeout no envio pelo socket");
    ptime::sleep_ms(1);
  }
}

OBJCORE_API void VR_CDECL _VSocket_printf(VSocket* s, const char* formato, ...) {
  va_list args;
  va_start(args, formato);
  envia_formatado(s, formato, args);
  va_end(args);
}

OBJCORE_API void VR_STDCALL VSocket_p_vprintf(VSocket* s, const char* formato, va_list* pargs) {
  envia_formatado(s, formato, *pargs);
}

OBJCORE_API void VR_STDCALL VSocket_vprintf(VSocket* s, const char* formato, va_list args) {
  envia_formatado(s, formato, args);
}

// The first call sets up the listening socket; later calls find enderecoEscuta set, ignore porta
// and only accept. Returns null when no connection could be accepted. The caller owns the returned
// VSocket and frees it with _VliberaObjeto.
OBJCORE_API VSocket* VR_STDCALL VSocket_aceitaConexao(VSocket* s, int32_t porta) {
  if (!s->enderecoEscuta) {
    _ObjcoreLOG_masc_print(32, "VSocket:listen(eu=%p,p=%d)...", static_cast<void*>(s), porta);
    auto* a = static_cast<sockaddr_in*>(_ValocaMemoria(sizeof(sockaddr_in)));
    memset(a, 0, sizeof *a);
    s->enderecoEscuta = a;
    const int fd = net::tcp_socket(true);
    if (fd < 0) rede("socket");
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<uint16_t>(porta));
    // The LISTEN_ADDRESS setting, or any address when absent.
    net::listen_address(&a->sin_addr);
    // Address reuse has to be set before the bind to affect it. Until VSocket_useHandle runs, s
    // does not own fd, so each failure closes it before raising.
    if (!net::set_reuse_address(fd)) {
      net::close_socket(fd);
      rede("setsockopt");
    }
    if (!net::bind_to(fd, *a)) {
      net::close_socket(fd);
      rede("bind");
    }
    if (!net::listen_on(fd, 20)) {
      net::close_socket(fd);
      rede("listen");
    }
    VSocket_useHandle(s, fd);
    _ObjcoreLOG_masc_print(32, "VSocket:listen(eu=%p,p=%d):handle=%d.", static_cast<void*>(s),
                           porta, fd);
  }
  if (s->handle < 0) return nullptr;
  sockaddr_in peer{};
  const int novo = net::accept_from(s->handle, &peer);
  if (novo < 0) return nullptr;
  net::set_nonblocking(novo, true);
  void* p = nullptr;
  VContextoTry c;
  VTRY(c) { _ValocaObjeto(&p, _VSocket_rtti); }
  VCATCH(c, _VExc_rtti) {
    // The accepted descriptor has no owner yet; without this close a failed allocation would leak
    // it.
    net::close_socket(novo);
    _VContextoTry_rethrow();
  }
  VENDTRY(c);
  VSocket_useHandle(static_cast<VSocket*>(p), novo);
  _ObjcoreLOG_masc_print(32, "VSocket(eu=%p):aceitou,novo=%p.", static_cast<void*>(s), p);
  return static_cast<VSocket*>(p);
}

// Returns 0 without raising for a bad port, a null or unresolved host, or a failed connect. The
// object receives the descriptor only once connected, so on failure s keeps what it had.
OBJCORE_API int32_t VR_STDCALL VSocket_conectaEmHostPorta(VSocket* s, const char* host,
                                                          int32_t porta) {
  if (porta < 1 || porta > 65535 || !host) return 0;
  in_addr ip{};
  if (!net::resolve_ipv4(host, &ip)) return 0;  // "Servidor desconhecido."
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(porta));
  a.sin_addr = ip;
  const int fd = net::tcp_socket(true);
  if (fd < 0) return 0;
  if (!conecta(fd, a)) {
    net::close_socket(fd);
    return 0;
  }
  VSocket_useHandle(s, fd);
  return 1;
}

// Splits at the first colon: "srv:80" becomes host "srv" and port 80. Text without a colon, or a
// null pointer, raises, while a port that is not a number from 1 to 65535 returns 0.
OBJCORE_API int32_t VR_STDCALL VSocket_conectaEm(VSocket* s, const char* host_porta) {
  char texto[256] = {};
  if (host_porta) {
    // At most 255 bytes are copied into the zeroed 256, which keeps a terminator; anything beyond
    // is cut off.
    const std::size_t n = strnlen(host_porta, 255);
    memcpy(texto, host_porta, n);
  }
  char* dois_pontos = strchr(texto, ':');
  if (!dois_pontos) OBJ_LANCA(_VExc_rtti, "Faltou a porta.");
  *dois_pontos = '\0';
  int32_t porta = 0;
  if (!vorn::plat::parse_i32(dois_pontos + 1, 1, 65535, &porta)) return 0;
  return VSocket_conectaEmHostPorta(s, texto, porta);
}

// Tests a server by really connecting to it; destroying the temporary object closes the
// connection, so the server sees it open and end at once.
OBJCORE_API int32_t VR_STDCALL VSocket_servidorAceitaConexoes(const char* host, int32_t porta) {
  void* p = nullptr;
  _ValocaObjeto(&p, _VSocket_rtti);
  const int32_t r = VSocket_conectaEmHostPorta(static_cast<VSocket*>(p), host, porta);
  _VliberaObjeto(p);
  return r;
}

OBJCORE_API int32_t VR_STDCALL VSocket_conectou(VSocket* s) { return pronto(s, POLLOUT) ? 1 : 0; }

// Readable also covers an end of stream from the peer, so 1 does not promise that a byte will
// follow.
OBJCORE_API int32_t VR_STDCALL VSocket_temLeituraPendente(VSocket* s) {
  return pronto(s, POLLIN) ? 1 : 0;
}

// Gives the local port in host byte order. After listening on port 0 this is the one the system
// chose. Raises when there is no socket.
OBJCORE_API int32_t VR_STDCALL VSocket_getPorta(VSocket* s) {
  sockaddr_in a{};
  if (s->handle < 0 || !net::local_address(s->handle, &a)) rede("getsockname");
  return ntohs(a.sin_port);
}

}  // extern "C"
