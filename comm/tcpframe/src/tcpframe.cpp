// Framed messages over one tcppoll connection. Every wait is a loop of
// non-blocking tcppoll calls with the caller's idle hook between rounds
// (or a 1 ms sleep without one, so a wait never spins a core).
#include "vorn/tcpframe.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "vorn/deadline.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/fs.hpp"
#include "vorn/plat/mem.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/tcppoll.h"

// Each public call takes the caller's record and hands it to an internal worker for connecting,
// sending, receiving or closing. Connecting puts a tcppoll control and a remote address in the
// record; sending and receiving then arm the record's deadline and poll that control until the
// frame is through. A connection lost while receiving is closed on the spot and the record
// emptied, whereas a failed send leaves it connected. The idle hook is the one piece of state
// shared by all connections.
static_assert(sizeof(TCPFRAME_CONEXAO) == TCPFRAME_TAM_CONEXAO);
// Callers supply the memory, so the layout is a contract: 30 bytes of address, the port at 30, two
// 32-bit fields at 32 and 36, then three pointers from 40. With 8-byte pointers that makes 40 + 24
// = 64; a build with 4-byte pointers stops at the size check.
static_assert(offsetof(TCPFRAME_CONEXAO, porta) == 30);
static_assert(offsetof(TCPFRAME_CONEXAO, conectado) == 32);
static_assert(offsetof(TCPFRAME_CONEXAO, prazo) == 36);
static_assert(offsetof(TCPFRAME_CONEXAO, local) == 40);

namespace mem = vorn::plat::mem;

namespace {

// Null until a caller stores a function through the pointer from TCPFRAME_aponta_pf_escalador.
TCPFRAME_ESCALADOR g_escalador = nullptr;

constexpr int kConnectSeconds = 3;
constexpr int kDisconnectSeconds = 3;
constexpr int kSendSeconds = 5;
// Size of the stack buffers used to write files and to discard excess bytes, so long messages
// never need a heap buffer of their own length.
constexpr int kFileChunk = 512;
constexpr int kMaxCount16 = 65535;

// The longest message each length header can carry.
constexpr int kMaxMode0 = 65535;
constexpr int kMaxMode1 = 99999;

void idle() {
  // Copied once, so the pointer tested is the pointer called.
  if (TCPFRAME_ESCALADOR f = g_escalador) f();
  else vorn::plat::time::sleep_ms(1);
}

TCPPOLL_CTRL* ctrl_of(TCPFRAME_CONEXAO* c) { return static_cast<TCPPOLL_CTRL*>(c->ctrl); }

// The control is closed while its memory still exists, then released. Only for a control that
// TCPPOLL_inicializa accepted.
void free_ctrl(void* ctrl) {
  if (!ctrl) return;
  TCPPOLL_encerra(static_cast<TCPPOLL_CTRL*>(ctrl));
  mem::release(ctrl);
}

// Frees without any closing exchange. The fields are cleared as they are freed, so a later call
// has no stale pointer to free again.
void drop_connection(TCPFRAME_CONEXAO* c) {
  free_ctrl(c->ctrl);
  c->ctrl = nullptr;
  mem::release(c->remoto);
  c->remoto = nullptr;
  c->conectado = 0;
}

void disconnect(TCPFRAME_CONEXAO* c) {
  if (!c->conectado) return;
  TCPPOLL_CTRL* t = ctrl_of(c);
  // Any nonzero answer ends the wait, whether the close succeeded or not, and the memory is freed
  // either way. The 3 second limit is handed to tcppoll; the record's own deadline plays no part,
  // so a receive that loses its connection can spend this wait on top of its own.
  if (t && TCPPOLL_dispara_desconexao(t, kDisconnectSeconds) == 0) {
    while (TCPPOLL_ve_se_desconectou(t) == 0) idle();
  }
  drop_connection(c);
}

// The new address and control stay in locals until the connection stands, so a failed attempt
// leaves the record as it was. Calling it while connected changes nothing and returns OK.
int connect(TCPFRAME_CONEXAO* c) {
  if (c->conectado) return TCPFRAME_OK;
  // tcppoll tells the sizes of its own structures at run time, and the blocks are allocated from
  // those numbers.
  const int32_t tam_ender = *TCPPOLL_aponta_tam_ender();
  const int32_t tam_ctrl = *TCPPOLL_aponta_tam_ctrl();
  if (tam_ender <= 0 || tam_ctrl <= 0) return TCPFRAME_TAMANHO_ZERO;
  void* remoto = mem::alloc(static_cast<std::size_t>(tam_ender));
  if (!remoto) return TCPFRAME_SEM_MEMORIA_ENDERECO;
  void* ctrl = mem::alloc(static_cast<std::size_t>(tam_ctrl));
  if (!ctrl) {
    mem::release(remoto);
    return TCPFRAME_SEM_MEMORIA_CTRL;
  }
  auto* t = static_cast<TCPPOLL_CTRL*>(ctrl);
  int r;
  // The control never started, so it is released directly instead of through free_ctrl, which
  // would close it first.
  if (TCPPOLL_inicializa(t) != 0) {
    mem::release(ctrl);
    mem::release(remoto);
    return TCPFRAME_CTRL_NAO_INICIOU;
  }
  // The record lies in caller memory and may hold 30 characters with no terminator; the copy is
  // cut to 29 so that parsing stops inside it.
  char text[sizeof c->endereco];
  std::memcpy(text, c->endereco, sizeof text);
  text[sizeof text - 1] = '\0';
  auto* ender = static_cast<TCPPOLL_ENDERECO*>(remoto);
  if (TCPPOLL_inet_addr(ender, text, c->porta) != 0) {
    r = TCPFRAME_ENDERECO_INVALIDO;
  } else if (TCPPOLL_dispara_conexao(t, ender, kConnectSeconds,
                                     static_cast<TCPPOLL_ENDERECO*>(c->local)) != 0) {
    r = TCPFRAME_NAO_INICIOU;
  } else {
    // 0 means still connecting, 1 connected; 2, 3 and anything else become FALHOU, PRAZO_CONEXAO
    // and OUTRO.
    int p;
    while ((p = TCPPOLL_ve_se_conectou(t)) == 0) idle();
    if (p == 1) {
      // From here the record owns both blocks, and drop_connection frees them.
      c->remoto = remoto;
      c->ctrl = ctrl;
      c->conectado = 1;
      return TCPFRAME_OK;
    }
    r = p == 2 ? TCPFRAME_FALHOU : (p == 3 ? TCPFRAME_PRAZO_CONEXAO : TCPFRAME_OUTRO);
  }
  free_ctrl(ctrl);
  mem::release(remoto);
  return r;
}

// ---- sending

int send_piece(TCPFRAME_CONEXAO* c, const unsigned char* p, int n) {
  // With n = 0 this returns OK without touching p, so an empty header or a null, empty message
  // passes. A partial send moves on: of 10 bytes with 4 taken, the next round offers the remaining
  // 6.
  while (n > 0) {
    if (prazo_conexao_estourou(c)) return TCPFRAME_PRAZO_ENVIO;
    int sent = 0;
    const int r = TCPPOLL_envia_um_bloco(ctrl_of(c), p, n, &sent);
    // 0 means the whole piece was taken; 1 means try again with what is left; other values are
    // errors.
    if (r == 0) return TCPFRAME_OK;
    if (r != 1) return TCPFRAME_ERRO_ENVIO;
    if (sent > 0) {
      p += sent;
      n -= sent;
    }
    idle();
  }
  return TCPFRAME_OK;
}

int send_message(TCPFRAME_CONEXAO* c, int modo, const void* bytes, int tamanho) {
  if (!c->conectado || !c->ctrl) return TCPFRAME_DESCONECTADO;
  if (modo < 0 || modo > 2) return TCPFRAME_MODO_DESCONHECIDO;
  // A message its header cannot carry would be mis-framed: refused whole.
  if (tamanho < 0 || (tamanho > 0 && !bytes)) return TCPFRAME_GRANDE_DEMAIS;
  // Mode 2 has no upper limit, since its length is never written.
  if ((modo == 0 && tamanho > kMaxMode0) || (modo == 1 && tamanho > kMaxMode1))
    return TCPFRAME_GRANDE_DEMAIS;
  // One deadline covers header, data, LF and the final wait for the output to empty.
  arma_prazo_conexao(c, kSendSeconds);
  unsigned char head[5];
  int head_len = 0;
  if (modo == 0) {
    // Low byte first: 300 is 0x012C and goes out as 2C 01.
    head[0] = static_cast<unsigned char>(tamanho & 0xFF);
    head[1] = static_cast<unsigned char>((tamanho >> 8) & 0xFF);
    head_len = 2;
  } else if (modo == 1) {
    // 1234 becomes "01234". The text is built in a larger buffer because snprintf adds a
    // terminator that must not go on the wire.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%05d", tamanho);
    std::memcpy(head, digits, 5);
    head_len = 5;
  }
  // In mode 2 head_len is 0, so the unset head is not read.
  int r = send_piece(c, head, head_len);
  if (r == TCPFRAME_OK) r = send_piece(c, static_cast<const unsigned char*>(bytes), tamanho);
  if (r == TCPFRAME_OK && modo == 2) {
    const unsigned char lf = '\n';
    r = send_piece(c, &lf, 1);
  }
  if (r != TCPFRAME_OK) return r;
  // OK is returned only once tcppoll reports its output empty. Running out of time here gives
  // PRAZO_TX, while PRAZO_ENVIO means tcppoll had not yet accepted every byte.
  for (;;) {
    const int t = TCPPOLL_tx_vazio(ctrl_of(c));
    if (t == 0) return TCPFRAME_OK;
    if (t != 1) return TCPFRAME_ERRO_ENVIO;
    if (prazo_conexao_estourou(c)) return TCPFRAME_PRAZO_TX;
    idle();
  }
}

// ---- receiving

// One byte, read only while the deadline has not passed.
int read_byte(TCPFRAME_CONEXAO* c, unsigned char* b) {
  for (;;) {
    if (prazo_conexao_estourou(c)) return TCPFRAME_PRAZO_RX;
    const int r = TCPPOLL_recebe_um_byte(ctrl_of(c), b);
    if (r == 0) return TCPFRAME_OK;
    // Neither a byte nor "nothing yet": the connection is gone. disconnect clears c->ctrl, so
    // callers must return on this code and not poll again.
    if (r != 1) {
      disconnect(c);
      return TCPFRAME_PERDIDA_RECEBENDO;
    }
    idle();
  }
}

// Exactly n bytes; a block read is tried once before the deadline counts.
int read_block(TCPFRAME_CONEXAO* c, unsigned char* p, int n) {
  // The deadline is looked at only when a poll brings nothing, so bytes that keep arriving are
  // read even after it passes. With n = 0 the pointer is never used and may be null.
  while (n > 0) {
    int got = 0;
    const int r = TCPPOLL_recebe_um_bloco(ctrl_of(c), p, n, &got);
    if (r == 0) {
      p += got;
      n -= got;
      continue;
    }
    if (r != 1) {
      disconnect(c);
      return TCPFRAME_PERDIDA_RECEBENDO;
    }
    if (prazo_conexao_estourou(c)) return TCPFRAME_PRAZO_RX;
    idle();
  }
  return TCPFRAME_OK;
}

// Reads and drops n bytes.
int drop_bytes(TCPFRAME_CONEXAO* c, int64_t n) {
  unsigned char scratch[kFileChunk];
  while (n > 0) {
    // 1300 bytes are dropped as 512, 512 and 276.
    const int part = n > kFileChunk ? kFileChunk : static_cast<int>(n);
    const int r = read_block(c, scratch, part);
    if (r != TCPFRAME_OK) return r;
    n -= part;
  }
  return TCPFRAME_OK;
}

// The length header of modes 0 and 1.
int read_header(TCPFRAME_CONEXAO* c, int modo, int* len) {
  // Only modes 0 and 1 may come here: anything but 0 is read as digits. In mode 0 the bytes 2C 01
  // give 300.
  if (modo == 0) {
    unsigned char lo, hi;
    int r = read_byte(c, &lo);
    if (r == TCPFRAME_OK) r = read_byte(c, &hi);
    if (r != TCPFRAME_OK) return r;
    *len = lo | (hi << 8);
    return TCPFRAME_OK;
  }
  unsigned char d[5];
  for (unsigned char& x : d) {
    const int r = read_byte(c, &x);
    if (r != TCPFRAME_OK) return r;
  }
  // All five bytes are taken before any is checked, so an invalid header has still been consumed.
  // "00042" gives 42, and the largest value, 99999, fits an int.
  int v = 0;
  for (unsigned char x : d) {
    if (x < '0' || x > '9') return TCPFRAME_CABECALHO_INVALIDO;
    v = v * 10 + (x - '0');
  }
  *len = v;
  return TCPFRAME_OK;
}

// One message into a buffer with `room` bytes; the count stored.
int receive_message(TCPFRAME_CONEXAO* c, int modo, int* count, unsigned char* buf, int room,
                    int segundos) {
  *count = 0;
  if (!c->conectado || !c->ctrl) return TCPFRAME_DESCONECTADO;
  if (modo < 0 || modo > 2) return TCPFRAME_MODO_DESCONHECIDO;
  // A null buffer counts as no room: the message is still read to its end, and only an empty one
  // returns OK.
  if (room < 0 || !buf) room = 0;
  arma_prazo_conexao(c, segundos);
  if (modo == 2) {
    // Excess bytes are read up to the LF so the next call starts at a new message. With room 4,
    // "abcdef" stores "abcd", count 4, and returns GRANDE_DEMAIS. If time runs out midway, the
    // count holds the bytes stored so far.
    bool over = false;
    for (;;) {
      unsigned char b;
      const int r = read_byte(c, &b);
      if (r != TCPFRAME_OK) return r;
      if (b == '\n') break;
      if (*count < room) buf[(*count)++] = b;
      else over = true;
    }
    return over ? TCPFRAME_GRANDE_DEMAIS : TCPFRAME_OK;
  }
  int len = 0;
  int r = read_header(c, modo, &len);
  if (r != TCPFRAME_OK) return r;
  // Length 10 with room 4 stores 4 and drops 6. Unlike mode 2, the count stays 0 until the whole
  // stored part has arrived.
  const int take = len <= room ? len : room;
  r = read_block(c, buf, take);
  if (r != TCPFRAME_OK) return r;
  *count = take;
  if (take < len) {
    // A loss or timeout while dropping takes precedence over GRANDE_DEMAIS.
    r = drop_bytes(c, len - take);
    return r != TCPFRAME_OK ? r : TCPFRAME_GRANDE_DEMAIS;
  }
  return TCPFRAME_OK;
}

int receive_16(TCPFRAME_CONEXAO* c, int modo, uint16_t* contagem, void* buffer, int tamanho,
               int segundos) {
  if (!c) return TCPFRAME_DESCONECTADO;
  // The count is 16 bits: never more room than it can tell.
  const int room = tamanho > kMaxCount16 ? kMaxCount16 : tamanho;
  int n = 0;
  const int r = receive_message(c, modo, &n, static_cast<unsigned char*>(buffer), room, segundos);
  // n never exceeds room, so the cast loses nothing. The count is stored on failures too, except
  // for a null connection.
  if (contagem) *contagem = static_cast<uint16_t>(n);
  return r;
}

int receive_counted(TCPFRAME_CONEXAO* c, void* buffer, int tamanho, int segundos) {
  if (!c) return TCPFRAME_DESCONECTADO;
  auto* out = static_cast<unsigned char*>(buffer);
  if (!out || tamanho < 2) {
    // No room even for the count: the message is read and dropped.
    int n = 0;
    const int r = receive_message(c, 0, &n, nullptr, 0, segundos);
    // Even an empty message ends as GRANDE_DEMAIS, because its count could not be delivered.
    return r == TCPFRAME_OK ? TCPFRAME_GRANDE_DEMAIS : r;
  }
  const int room = tamanho - 2 > kMaxCount16 ? kMaxCount16 : tamanho - 2;
  int n = 0;
  const int r = receive_message(c, 0, &n, out + 2, room, segundos);
  const uint16_t n16 = static_cast<uint16_t>(n);
  // Copied bytewise since the caller's buffer need not be aligned for 16 bits; the count is in the
  // machine's byte order and is written on failures as well.
  std::memcpy(out, &n16, sizeof n16);
  return r;
}

int receive_file(TCPFRAME_CONEXAO* c, int modo, const char* arquivo, int segundos) {
  // These checks come before the file is opened for writing, so a refused call does not touch an
  // existing file.
  if (!c->conectado || !c->ctrl) return TCPFRAME_DESCONECTADO;
  if (modo < 0 || modo > 2) return TCPFRAME_MODO_DESCONHECIDO;
  if (!arquivo) return TCPFRAME_ERRO_ARQUIVO;
  std::FILE* f = vorn::plat::fs::open(arquivo, "wb");
  if (!f) return TCPFRAME_ERRO_ARQUIVO;
  arma_prazo_conexao(c, segundos);
  int r = TCPFRAME_OK;
  // Once set, it stops further writes but not the reading: the message is consumed to its end and
  // the connection stays in step with the frames.
  bool write_failed = false;
  if (modo == 2) {
    unsigned char chunk[kFileChunk];
    int n = 0;
    for (;;) {
      unsigned char b;
      r = read_byte(c, &b);
      if (r != TCPFRAME_OK || b == '\n') break;
      chunk[n++] = b;
      if (n == kFileChunk) {
        write_failed = write_failed || std::fwrite(chunk, 1, n, f) != static_cast<std::size_t>(n);
        n = 0;
      }
    }
    // Also runs after a timeout or loss, so the file keeps the bytes that came before it.
    if (n > 0)
      write_failed = write_failed || std::fwrite(chunk, 1, n, f) != static_cast<std::size_t>(n);
  } else {
    int len = 0;
    r = read_header(c, modo, &len);
    unsigned char chunk[kFileChunk];
    while (r == TCPFRAME_OK && len > 0) {
      const int part = len > kFileChunk ? kFileChunk : len;
      // A block cut short is not written, so in modes 0 and 1 a broken-off file holds whole
      // 512-byte blocks only.
      r = read_block(c, chunk, part);
      if (r != TCPFRAME_OK) break;
      write_failed =
          write_failed || std::fwrite(chunk, 1, part, f) != static_cast<std::size_t>(part);
      len -= part;
    }
  }
  // Closing flushes buffered data, so a full disk may show up only here.
  if (std::fclose(f) != 0) write_failed = true;
  // A receiving error is reported in preference to a file error.
  if (r == TCPFRAME_OK && write_failed) r = TCPFRAME_ERRO_ARQUIVO;
  return r;
}

}  // namespace

extern "C" {

TCPFRAME_API int VR_STDCALL TCPFRAME_cria(TCPFRAME_CONEXAO* cnx) {
  if (!cnx) return TCPFRAME_DESCONECTADO;
  // Must come before any other use of the record, and not on one in use: the pointers would be
  // zeroed without being freed.
  std::memset(cnx, 0, sizeof *cnx);
  return TCPFRAME_OK;
}

// The forced port is best effort. If the local address cannot be found, allocated or parsed, the
// result is still OK, local stays null and connecting goes ahead without it.
TCPFRAME_API int VR_STDCALL TCPFRAME_cria_com_port_forcado(TCPFRAME_CONEXAO* cnx, int porta_local) {
  if (!cnx) return TCPFRAME_DESCONECTADO;
  TCPFRAME_cria(cnx);
  if (porta_local < 1) return TCPFRAME_OK;
  char text[64] = {};
  TCPPOLL_endereco_local(text);
  if (!text[0]) return TCPFRAME_OK;
  const int32_t tam = *TCPPOLL_aponta_tam_ender();
  if (tam <= 0) return TCPFRAME_OK;
  void* local = mem::alloc(static_cast<std::size_t>(tam));
  if (!local) return TCPFRAME_OK;
  if (TCPPOLL_inet_addr(static_cast<TCPPOLL_ENDERECO*>(local), text, porta_local) != 0) {
    mem::release(local);
    return TCPFRAME_OK;
  }
  cnx->local = local;
  return TCPFRAME_OK;
}

TCPFRAME_API int VR_STDCALL TCPFRAME_destroi(TCPFRAME_CONEXAO* cnx) {
  if (!cnx) return TCPFRAME_DESCONECTADO;
  disconnect(cnx);
  drop_connection(cnx);
  // The local address outlives each disconnection, so reconnecting uses the same port; it is freed
  // only here.
  mem::release(cnx->local);
  cnx->local = nullptr;
  return TCPFRAME_OK;
}

TCPFRAME_API void VR_STDCALL TCPFRAME_muda_ip(TCPFRAME_CONEXAO* cnx, const char* endereco) {
  if (!cnx || !endereco || cnx->conectado) return;
  // Parsed into a throwaway address first, so invalid text leaves the previous address in place.
  // The port plays no part in this test.
  TCPPOLL_ENDERECO probe{};
  if (TCPPOLL_inet_addr(&probe, endereco, 0) != 0) return;
  // Clearing all 30 bytes and copying at most 29 guarantees the terminator.
  std::memset(cnx->endereco, 0, sizeof cnx->endereco);
  std::strncpy(cnx->endereco, endereco, sizeof cnx->endereco - 1);
}

TCPFRAME_API void VR_STDCALL TCPFRAME_muda_port(TCPFRAME_CONEXAO* cnx, int porta) {
  if (cnx && !cnx->conectado) cnx->porta = static_cast<uint16_t>(porta);
}

TCPFRAME_API int VR_STDCALL TCPFRAME_conecta(TCPFRAME_CONEXAO* cnx) {
  if (!cnx) return TCPFRAME_DESCONECTADO;
  return vorn::plat::guarded(TCPFRAME_SEM_MEMORIA_CTRL, [&] { return connect(cnx); });
}

TCPFRAME_API int VR_STDCALL TCPFRAME_desconecta(TCPFRAME_CONEXAO* cnx) {
  if (!cnx) return TCPFRAME_DESCONECTADO;
  disconnect(cnx);
  return TCPFRAME_OK;
}

TCPFRAME_API int VR_STDCALL TCPFRAME_modo_so_envia(TCPFRAME_CONEXAO* cnx, int modo,
                                                   const void* bytes, int tamanho) {
  if (!cnx) return TCPFRAME_DESCONECTADO;
  return send_message(cnx, modo, bytes, tamanho);
}

TCPFRAME_API int VR_STDCALL TCPFRAME_modo_x_so_recebe(TCPFRAME_CONEXAO* cnx, int modo,
                                                      uint16_t* contagem, void* buffer, int tamanho,
                                                      int segundos) {
  return receive_16(cnx, modo, contagem, buffer, tamanho, segundos);
}

TCPFRAME_API int VR_STDCALL TCPFRAME_modo_recebe_em_arq(TCPFRAME_CONEXAO* cnx, int modo,
                                                        const char* arquivo, int segundos) {
  if (!cnx) return TCPFRAME_DESCONECTADO;
  return receive_file(cnx, modo, arquivo, segundos);
}

TCPFRAME_API int VR_STDCALL TCPFRAME_modo_x_envia_e_recebe(TCPFRAME_CONEXAO* cnx, int modo,
                                                           const void* bytes, int tamanho,
                                                           uint16_t* contagem, void* buffer,
                                                           int tam_buffer, int segundos) {
  // The reply is awaited only after a complete send; otherwise the count and buffer stay
  // untouched. segundos starts at the receive, after the send's own 5 seconds.
  const int r = TCPFRAME_modo_so_envia(cnx, modo, bytes, tamanho);
  if (r != TCPFRAME_OK) return r;
  return receive_16(cnx, modo, contagem, buffer, tam_buffer, segundos);
}

TCPFRAME_API int VR_STDCALL TCPFRAME_so_envia(TCPFRAME_CONEXAO* cnx, const void* bytes,
                                              int tamanho) {
  return TCPFRAME_modo_so_envia(cnx, 0, bytes, tamanho);
}

TCPFRAME_API int VR_STDCALL TCPFRAME_recebe_em_arq(TCPFRAME_CONEXAO* cnx, const char* arquivo,
                                                   int segundos) {
  return TCPFRAME_modo_recebe_em_arq(cnx, 0, arquivo, segundos);
}

TCPFRAME_API int VR_STDCALL TCPFRAME_x_so_recebe(TCPFRAME_CONEXAO* cnx, uint16_t* contagem,
                                                 void* buffer, int tamanho, int segundos) {
  return receive_16(cnx, 0, contagem, buffer, tamanho, segundos);
}

TCPFRAME_API int VR_STDCALL TCPFRAME_x_envia_e_recebe(TCPFRAME_CONEXAO* cnx, const void* bytes,
                                                      int tamanho, uint16_t* contagem, void* buffer,
                                                      int tam_buffer, int segundos) {
  return TCPFRAME_modo_x_envia_e_recebe(cnx, 0, bytes, tamanho, contagem, buffer, tam_buffer,
                                        segundos);
}

TCPFRAME_API int VR_STDCALL TCPFRAME_so_recebe(TCPFRAME_CONEXAO* cnx, void* buffer, int tamanho,
                                               int segundos) {
  return receive_counted(cnx, buffer, tamanho, segundos);
}

TCPFRAME_API int VR_STDCALL TCPFRAME_envia_e_recebe(TCPFRAME_CONEXAO* cnx, const void* bytes,
                                                    int tamanho, void* buffer, int tam_buffer,
                                                    int segundos) {
  const int r = TCPFRAME_so_envia(cnx, bytes, tamanho);
  if (r != TCPFRAME_OK) return r;
  return receive_counted(cnx, buffer, tam_buffer, segundos);
}

TCPFRAME_API TCPFRAME_ESCALADOR* VR_CDECL TCPFRAME_aponta_pf_escalador(void) {
  // Callers get the variable itself: storing a function sets the hook for the whole process,
  // storing null returns to the 1 ms sleep.
  return &g_escalador;
}

}  // extern "C"
