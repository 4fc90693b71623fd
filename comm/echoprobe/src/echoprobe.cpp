// The reachability probe, over tcppoll only.
#include "vorn/echoprobe.h"

#include <cstddef>
#include <cstring>

#include "vorn/plat/boundary.hpp"
#include "vorn/plat/deadline.hpp"
#include "vorn/plat/mem.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/tcppoll.h"

using vorn::plat::guarded;

namespace mem = vorn::plat::mem;

namespace {

constexpr int kConnectSeconds = 3;
constexpr int kDisconnectSeconds = 3;
constexpr int kExchangeSeconds = 5;
constexpr int kProbeSize = 6;
constexpr int kNetbiosPort = 139;

// Owns the address and the control of one probe. The destructor releases them, so run can return
// at any step without cleaning up after itself.
class Probe {
 public:
  explicit Probe(ECHOPROBE_ESCALADOR idle) : idle_(idle) {}
  ~Probe() { finish(); }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  int run(const char* text, int port, int flags);

 private:
  // Without a hook, the short sleep keeps the polling loops from spinning.
  void idle() {
    if (idle_) idle_();
    else vorn::plat::time::sleep_ms(1);
  }
  // Sending and receiving each arm this anew, so the answer gets its full five seconds however
  // long the sending took.
  void arm(int seconds) { deadline_ = vorn::plat::time::deadline_now() + seconds; }
  bool passed() const { return vorn::plat::time::deadline_now() >= deadline_; }
  int send_probe(const unsigned char* msg);
  int receive_answer(unsigned char* answer);
  // Disconnects (when connected) and frees the control and the address.
  void finish();

  ECHOPROBE_ESCALADOR idle_;
  TCPPOLL_ENDERECO* addr_ = nullptr;
  TCPPOLL_CTRL* ctrl_ = nullptr;
  bool connected_ = false;
  int64_t deadline_ = 0;
};

// The order matters: the disconnection needs a live control, and the control must be closed before
// its memory goes.
void Probe::finish() {
  if (ctrl_) {
    if (connected_ && TCPPOLL_dispara_desconexao(ctrl_, kDisconnectSeconds) == 0) {
      while (TCPPOLL_ve_se_desconectou(ctrl_) == 0) idle();
    }
    TCPPOLL_encerra(ctrl_);
    mem::release(ctrl_);
    ctrl_ = nullptr;
  }
  connected_ = false;
  mem::release(addr_);
  addr_ = nullptr;
}

// Works in two phases under one deadline: hand the bytes to the control, then wait until its
// transmit side is empty.
int Probe::send_probe(const unsigned char* msg) {
  arm(kExchangeSeconds);
  int off = 0;
  while (off < kProbeSize) {
    if (passed()) return ECHOPROBE_PRAZO_ENVIO;
    int sent = 0;
    // Result 1 means go round again from what was taken: if sent is 4, off becomes 4 and 2 bytes
    // remain. Result 0 ends the loop without looking at sent.
    const int r = TCPPOLL_envia_um_bloco(ctrl_, msg + off, kProbeSize - off, &sent);
    if (r == 0) break;
    if (r != 1) return ECHOPROBE_ERRO_ENVIO;
    off += sent;
    idle();
  }
  for (;;) {
    const int t = TCPPOLL_tx_vazio(ctrl_);
    if (t == 0) return ECHOPROBE_OK;
    if (t != 1) return ECHOPROBE_ERRO_ENVIO;
    if (passed()) return ECHOPROBE_PRAZO_ENVIO;
    idle();
  }
}

int Probe::receive_answer(unsigned char* answer) {
  arm(kExchangeSeconds);
  int got = 0;
  while (got < kProbeSize) {
    int n = 0;
    // The answer may come in pieces. After a piece the next read follows at once; the deadline and
    // the idle hook have their turn only when the result is 1.
    const int r = TCPPOLL_recebe_um_bloco(ctrl_, answer + got, kProbeSize - got, &n);
    if (r == 0) {
      got += n;
      continue;
    }
    if (r != 1) return ECHOPROBE_ERRO_RECEPCAO;
    if (passed()) return ECHOPROBE_PRAZO_RECEPCAO;
    idle();
  }
  return ECHOPROBE_OK;
}

int Probe::run(const char* text, int port, int flags) {
  if (!text) return ECHOPROBE_ENDERECO_INVALIDO;
  if (port == 0) port = ECHOPROBE_PORTA_PADRAO;
  const int32_t tam_ender = *TCPPOLL_aponta_tam_ender();
  const int32_t tam_ctrl = *TCPPOLL_aponta_tam_ctrl();
  // The sizes are read from tcppoll at run time and checked before they are used as allocation
  // sizes.
  if (tam_ender <= 0 || tam_ctrl <= 0) return ECHOPROBE_TAMANHO_ZERO;
  addr_ = static_cast<TCPPOLL_ENDERECO*>(mem::alloc(static_cast<std::size_t>(tam_ender)));
  if (!addr_) return ECHOPROBE_SEM_MEMORIA;
  if (TCPPOLL_inet_addr(addr_, text, port) != 0) return ECHOPROBE_ENDERECO_INVALIDO;
  void* c = mem::alloc(static_cast<std::size_t>(tam_ctrl));
  if (!c) return ECHOPROBE_SEM_MEMORIA;
  // Kept in a local until it is initialised, because finish closes whatever ctrl_ points to; on
  // failure the block is therefore released here.
  if (TCPPOLL_inicializa(static_cast<TCPPOLL_CTRL*>(c)) != 0) {
    mem::release(c);
    return ECHOPROBE_CTRL_NAO_INICIOU;
  }
  ctrl_ = static_cast<TCPPOLL_CTRL*>(c);
  if (TCPPOLL_dispara_conexao(ctrl_, addr_, kConnectSeconds, nullptr) != 0)
    return ECHOPROBE_NAO_INICIOU;
  int p;
  while ((p = TCPPOLL_ve_se_conectou(ctrl_)) == 0) idle();
  if (p != 1)
    return p == 2 ? ECHOPROBE_FALHOU : (p == 3 ? ECHOPROBE_PRAZO_CONEXAO : ECHOPROBE_OUTRO);
  // Set only once the connection is up, so that finish does not try to disconnect after a failed
  // attempt.
  connected_ = true;
  if (port == kNetbiosPort || (flags & ECHOPROBE_SO_CONECTA)) return ECHOPROBE_OK;

  // For example, a clock reading of 1000 (0x3E8) gives the challenge 0xE8, and the answer must
  // then carry 0xE8 ^ 0xA5 = 0x4D.
  const unsigned char challenge =
      static_cast<unsigned char>(vorn::plat::time::deadline_now() & 0xFF);
  const unsigned char msg[kProbeSize] = {ECHOPROBE_MARCA0, ECHOPROBE_MARCA1, ECHOPROBE_MARCA2,
                                         ECHOPROBE_MARCA3, challenge,        ECHOPROBE_FINAL};
  int r = send_probe(msg);
  if (r != ECHOPROBE_OK) return r;
  unsigned char answer[kProbeSize] = {};
  r = receive_answer(answer);
  if (r != ECHOPROBE_OK) return r;
  // A plain echo fails here: the mask is not zero, so an unchanged challenge byte can never match.
  const bool right = std::memcmp(answer, msg, 4) == 0 && answer[5] == msg[5] &&
                     answer[4] == static_cast<unsigned char>(challenge ^ ECHOPROBE_MASCARA);
  return right ? ECHOPROBE_OK : ECHOPROBE_RESPOSTA_ERRADA;
}

}  // namespace

extern "C" {

ECHOPROBE_API int VR_STDCALL ECHOPROBE_flag_testa(const char* endereco, int porta,
                                                  ECHOPROBE_ESCALADOR escalador, int flags) {
  // The probe lives inside the guarded call, so the disconnection is over before the caller gets
  // the result.
  return guarded(ECHOPROBE_SEM_MEMORIA, [&] {
    Probe p(escalador);
    return p.run(endereco, porta, flags);
  });
}

ECHOPROBE_API int VR_STDCALL ECHOPROBE_testa(const char* endereco, int porta,
                                             ECHOPROBE_ESCALADOR escalador) {
  return ECHOPROBE_flag_testa(endereco, porta, escalador, 0);
}

}  // extern "C"
