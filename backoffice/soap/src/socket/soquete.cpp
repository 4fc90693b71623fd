/*
 * Drives a TCP connection by polling the TCPPOLL functions: a step is started or tried, and while
 * it is unfinished ocioso() runs between polls until there is a result, a failure or a passed
 * deadline. conecta gets its address and control blocks from prepara, and they live until
 * desconecta frees them. The reading methods share one buffer, recebidos_, with lidos_ marking how
 * much is consumed; aguarda refills it once it is used up. Thrown errors go through falha, which
 * tears the connection down first, so a caught exception leaves a closed object on which conecta
 * can be called again.
 */
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "origens.hpp"
#include "vorn/plat/deadline.hpp"
#include "vorn/plat/mem.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/soaprt/socket_testing.hpp"

namespace vorn::soaprt {
namespace {

using namespace origem_socket;

// The seams: set by tests before a call, read on the caller's thread.
testing::TcpPoll g_tabela;
std::atomic<bool> g_tem_tabela{false};
std::atomic<testing::Relogio> g_relogio{nullptr};

// Null means that no table is set. The wrappers below also test each entry on its own, so a table
// may fill in just a few functions while the rest still reach the real TCPPOLL.
const testing::TcpPoll* tabela() noexcept { return g_tem_tabela.load() ? &g_tabela : nullptr; }

int32_t* tam_ender() {
  const auto* t = tabela();
  return t && t->aponta_tam_ender ? t->aponta_tam_ender() : TCPPOLL_aponta_tam_ender();
}
int32_t* tam_ctrl() {
  const auto* t = tabela();
  return t && t->aponta_tam_ctrl ? t->aponta_tam_ctrl() : TCPPOLL_aponta_tam_ctrl();
}
int inicializa(TCPPOLL_CTRL* c) {
  const auto* t = tabela();
  return t && t->inicializa ? t->inicializa(c) : TCPPOLL_inicializa(c);
}
int encerra(TCPPOLL_CTRL* c) {
  const auto* t = tabela();
  return t && t->encerra ? t->encerra(c) : TCPPOLL_encerra(c);
}
int inet_addr(TCPPOLL_ENDERECO* e, const char* texto, int porta) {
  const auto* t = tabela();
  return t && t->inet_addr ? t->inet_addr(e, texto, porta) : TCPPOLL_inet_addr(e, texto, porta);
}
char* inet_ntoa(char* saida, const char* nome) {
  const auto* t = tabela();
  return t && t->inet_ntoa ? t->inet_ntoa(saida, nome) : TCPPOLL_inet_ntoa(saida, nome);
}
int dispara_conexao(TCPPOLL_CTRL* c, const TCPPOLL_ENDERECO* e, int s) {
  const auto* t = tabela();
  return t && t->dispara_conexao ? t->dispara_conexao(c, e, s, nullptr)
                                 : TCPPOLL_dispara_conexao(c, e, s, nullptr);
}
int ve_se_conectou(TCPPOLL_CTRL* c) {
  const auto* t = tabela();
  return t && t->ve_se_conectou ? t->ve_se_conectou(c) : TCPPOLL_ve_se_conectou(c);
}
int envia_um_bloco(TCPPOLL_CTRL* c, const void* p, int n, int* enviados) {
  const auto* t = tabela();
  return t && t->envia_um_bloco ? t->envia_um_bloco(c, p, n, enviados)
                                : TCPPOLL_envia_um_bloco(c, p, n, enviados);
}
int tx_vazio(TCPPOLL_CTRL* c) {
  const auto* t = tabela();
  return t && t->tx_vazio ? t->tx_vazio(c) : TCPPOLL_tx_vazio(c);
}
int recebe_um_bloco(TCPPOLL_CTRL* c, void* p, int n, int* recebidos) {
  const auto* t = tabela();
  return t && t->recebe_um_bloco ? t->recebe_um_bloco(c, p, n, recebidos)
                                 : TCPPOLL_recebe_um_bloco(c, p, n, recebidos);
}
int dispara_desconexao(TCPPOLL_CTRL* c, int s) {
  const auto* t = tabela();
  return t && t->dispara_desconexao ? t->dispara_desconexao(c, s)
                                    : TCPPOLL_dispara_desconexao(c, s);
}
int ve_se_desconectou(TCPPOLL_CTRL* c) {
  const auto* t = tabela();
  return t && t->ve_se_desconectou ? t->ve_se_desconectou(c) : TCPPOLL_ve_se_desconectou(c);
}

// Must count in the unit of the segundos arguments, because arma_prazo adds them straight to it; a
// clock set by a test has to keep to that.
int64_t agora() {
  const testing::Relogio r = g_relogio.load();
  return r ? r() : vorn::plat::time::deadline_now();
}

// Memory from vorn::plat::mem::alloc goes back through release; the default deleter of unique_ptr
// would call delete on it.
struct LiberaMem {
  void operator()(char* p) const noexcept { vorn::plat::mem::release(p); }
};

// One read from tcppoll takes up to this much.
constexpr int kBloco = 64 * 1024;

}  // namespace

namespace testing {
void set_tcppoll(const TcpPoll* t) noexcept {
  // The flag goes down before the copy and up after it, so tabela() does not start handing out a
  // half-copied table. A null t leaves it down, which puts the real functions back.
  g_tem_tabela.store(false);
  if (!t) return;
  g_tabela = *t;
  g_tem_tabela.store(true);
}
void set_relogio(Relogio f) noexcept { g_relogio.store(f); }
}  // namespace testing

CSoquete::~CSoquete() { desconecta(); }

// One deadline covers a whole operation, not each block. With the clock at 100 and 5 seconds
// given, prazo_ is 105, and prazo_vencido is already true at 105 itself.
void CSoquete::arma_prazo(int32_t segundos) { prazo_ = agora() + segundos; }

bool CSoquete::prazo_vencido() const { return agora() >= prazo_; }

// The hook, when set, replaces the sleep and so sets the pace of the polling loops. desconecta
// runs it too and is noexcept, so an exception leaving the hook there would end the program.
void CSoquete::ocioso() {
  if (ocioso_) ocioso_(this);
  else vorn::plat::time::sleep_ms(1);
}

// Does not return: callers count on the throw and have no break or return after it. Both blocks
// are freed and unread bytes dropped before the caller sees the exception.
void CSoquete::falha(int32_t codigo, const char* mensagem, int linha) {
  desconecta();
  throw CVExcecao(codigo, mensagem, kSoquete, linha);
}

// The library reports its object sizes at run time, and nothing is allocated until they prove
// positive. A block that already exists is kept.
void CSoquete::prepara() {
  const int32_t* te = tam_ender();
  if (!te || *te <= 0)
    falha(36, "endere\xE7o de comunica\xE7\xE3o com tamanho inv\xE1lido", kTamEnder);
  const int32_t* tc = tam_ctrl();
  if (!tc || *tc <= 0) falha(37, "controle de comunica\xE7\xE3o com tamanho inv\xE1lido", kTamCtrl);
  if (!endereco_) {
    // Never less than this build's own view of the objects.
    const std::size_t n =
        std::max<std::size_t>(static_cast<std::size_t>(*te), sizeof(TCPPOLL_ENDERECO));
    endereco_ = static_cast<TCPPOLL_ENDERECO*>(vorn::plat::mem::alloc(n));
    if (!endereco_)
      falha(38, "falha ao alocar mem\xF3ria para endere\xE7o de comunica\xE7\xE3o", kAlocaEnder);
    std::memset(endereco_, 0, n);
  }
  if (controle_) return;
  const std::size_t n = std::max<std::size_t>(static_cast<std::size_t>(*tc), TCPPOLL_TAM_CTRL_MAX);
  controle_ = static_cast<TCPPOLL_CTRL*>(vorn::plat::mem::alloc(n));
  if (!controle_)
    falha(39, "falha ao alocar mem\xF3ria para controle de comunica\xE7\xE3o", kAlocaCtrl);
  std::memset(controle_, 0, n);
  if (inicializa(controle_) != 0) {
    // Freed and cleared before falha, because desconecta would otherwise pass encerra a control
    // block that inicializa had refused.
    vorn::plat::mem::release(controle_);
    controle_ = nullptr;
    falha(40, "falha ao inicializar TCPPOLL", kInicializa);
  }
}

void CSoquete::libera() noexcept {
  if (controle_) {
    // encerra needs the control block, so it runs before the release. The null pointers left
    // behind tell the other methods that there is no connection.
    encerra(controle_);
    vorn::plat::mem::release(controle_);
    controle_ = nullptr;
  }
  if (endereco_) {
    vorn::plat::mem::release(endereco_);
    endereco_ = nullptr;
  }
}

// Waits for the close only if a connection was made, and any non-zero poll result ends that wait.
// A second call finds conectado_ at 0 and both pointers null, so falha and the destructor can both
// come here.
void CSoquete::desconecta() noexcept {
  if (conectado_ && controle_) {
    if (dispara_desconexao(controle_, 3) == 0) {
      while (ve_se_desconectou(controle_) == 0) ocioso();
    }
  }
  conectado_ = 0;
  libera();
  recebidos_.clear();
  lidos_ = 0;
}

void CSoquete::conecta(const char* ip, int porta) {
  // An open connection is kept without looking at ip or porta; to change server, call desconecta
  // first.
  if (conectado_) return;
  prepara();
  if (inet_addr(endereco_, ip, porta) != 0)
    falha(41, "n\xE3o conseguiu iniciar sess\xE3o porque o endere\xE7o passado \xE9 inv\xE1lido",
          kInetAddr);
  if (dispara_conexao(controle_, endereco_, 3) != 0)
    falha(42, "falha ao iniciar conex\xE3o", kDisparaConexao);
  // This loop has no deadline of its own: it goes on for as long as the library answers 0, and a
  // time-out arrives as result 3.
  for (;;) {
    switch (ve_se_conectou(controle_)) {
      case 0:
        ocioso();
        continue;
      case 1:
        conectado_ = 1;
        return;
      case 2:
        falha(43, "falha na conex\xE3o", kConexaoFalhou);
      case 3:
        falha(44, "time-out na conex\xE3o", kConexaoPrazo);
      default:
        // The text is split after \xF3 because a hex escape swallows every hex digit that follows,
        // and the d of "dulo" is one.
        falha(45,
              "m\xF3"
              "dulo de comunica\xE7\xE3o retornou valor n\xE3o previsto (falha interna)",
              kConexaoImprevisto);
    }
  }
}

void CSoquete::conecta_url(const char* url) {
  // A null url becomes empty text, which then fails with code 10 for lack of a colon.
  const char* texto = url ? url : "";
  const std::size_t n = std::strlen(texto);
  std::unique_ptr<char, LiberaMem> copia(static_cast<char*>(vorn::plat::mem::alloc(n + 2)));
  if (!copia) falha(49, "Falha ao alocar mem\xF3ria para URL tempor\xE1ria", kAlocaUrl);
  std::memcpy(copia.get(), texto, n + 1);
  char* dois_pontos = std::strchr(copia.get(), ':');
  if (!dois_pontos) falha(10, "N\xE3o encontrei \":\" no endere\xE7o do host", kSemDoisPontos);
  *dois_pontos = '\0';
  // Digits are read up to the first other character, so "host:8080/x" gives 8080 and no digits
  // give 0. Taking the remainder at each step keeps the value below 65536, so the multiplication
  // cannot overflow.
  unsigned porta = 0;
  for (const char* d = dois_pontos + 1; *d >= '0' && *d <= '9'; ++d)
    porta = (porta * 10 + static_cast<unsigned>(*d - '0')) % 65536;
  const char* host = copia.get();
  char ip[64] = {};
  // The first character alone decides: a digit means a numeric address, copied as it stands, and
  // anything else is a name to resolve. ip starts zeroed, so the shorter strncpy stays terminated.
  if (*host >= '0' && *host <= '9') {
    std::strncpy(ip, host, 29);
  } else {
    // Zeroed first because the result of inet_ntoa is not looked at; an empty buffer afterwards is
    // the sign of failure.
    char resolvido[64] = {};
    inet_ntoa(resolvido, host);
    if (!resolvido[0]) falha(12, "Tentando transformar endere\xE7o simb\xF3lico", kNomeSimbolico);
    std::strncpy(ip, resolvido, sizeof ip - 1);
  }
  // host points into this copy and is dead from here on; ip already holds what conecta needs.
  copia.reset();
  conecta(ip, static_cast<int>(porta));
}

// Returns only when the library reports its transmit side empty, not when the last block is handed
// over. The same deadline covers both loops.
void CSoquete::envia(const char* dados, int tamanho, int32_t segundos) {
  arma_prazo(segundos);
  if (tamanho <= 0) return;
  if (!controle_) falha(8, "enviando bloco", kEnvioBloco);
  const char* p = dados;
  int resta = tamanho;
  for (;;) {
    if (prazo_vencido()) falha(46, "time-out na transmiss\xE3o", kEnvioPrazo);
    int enviados = 0;
    const int r = envia_um_bloco(controle_, p, resta, &enviados);
    if (r == 0) break;
    if (r != 1) falha(8, "enviando bloco", kEnvioBloco);
    // Result 1 means partly sent. With 1000 bytes left and 400 taken, p moves on 400 and resta
    // becomes 600; the clamp keeps an odd count from moving p outside the data.
    enviados = std::clamp(enviados, 0, resta);
    p += enviados;
    resta -= enviados;
    if (resta == 0) break;
    ocioso();
  }
  for (;;) {
    const int r = tx_vazio(controle_);
    if (r == 0) return;
    if (r != 1)
      falha(48, "transmiss\xE3o n\xE3o foi poss\xEDvel porque houve falha ao enviar byte",
            kTxFalha);
    // Tested after tx_vazio, so a transmission that has just finished counts as success even if
    // the time is up.
    if (prazo_vencido()) falha(47, "time-out na espera de fim de transmiss\xE3o", kTxPrazo);
    ocioso();
  }
}

// Waits until the buffer holds at least one unread byte.
void CSoquete::aguarda() {
  if (lidos_ < recebidos_.size()) return;
  // Everything was consumed, so the buffer can restart at zero. The deadline is whatever the
  // caller last armed; this method sets none.
  recebidos_.clear();
  lidos_ = 0;
  if (!controle_) falha(29, "falha na leitura de dados do socket", kRecepcaoFalha);
  char bloco[kBloco];
  for (;;) {
    int n = 0;
    const int r = recebe_um_bloco(controle_, bloco, sizeof bloco, &n);
    if (r == 0 && n > 0) {
      recebidos_.assign(bloco, static_cast<std::size_t>(std::min(n, kBloco)));
      return;
    }
    if (r != 0 && r != 1) falha(29, "falha na leitura de dados do socket", kRecepcaoFalha);
    // Reached only when no data came, so bytes that are ready are still accepted after the
    // deadline.
    if (prazo_vencido()) falha(30, "time-out na recep\xE7\xE3o", kRecepcaoPrazo);
    ocioso();
  }
}

int CSoquete::recebe_byte() {
  aguarda();
  // The cast keeps the result within 0 to 255; byte 0xE7 comes back as 231, not as a negative
  // number.
  return static_cast<unsigned char>(recebidos_[lidos_++]);
}

// Appends to saida without clearing it, over as many refills as the line needs. For "OK\r\nX" it
// adds "OK", consumes four bytes and leaves X for the next read.
void CSoquete::le_linha(std::string& saida, int32_t segundos) {
  arma_prazo(segundos);
  for (;;) {
    aguarda();
    const char* inicio = recebidos_.data() + lidos_;
    const std::size_t disponivel = recebidos_.size() - lidos_;
    const void* lf = std::memchr(inicio, '\n', disponivel);
    const std::size_t n =
        lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - inicio) : disponivel;
    // Drops each '\r' in the line, not just one before the '\n'.
    for (std::size_t i = 0; i < n; ++i)
      if (inicio[i] != '\r') saida.push_back(inicio[i]);
    lidos_ += n;
    if (lf) {
      ++lidos_;
      return;
    }
  }
}

void CSoquete::le_bloco(std::string& saida, int tamanho, int32_t segundos) {
  arma_prazo(segundos);
  // A zero or negative size reads nothing and does not touch the socket.
  std::size_t falta = tamanho > 0 ? static_cast<std::size_t>(tamanho) : 0;
  while (falta > 0) {
    aguarda();
    const std::size_t n = std::min(falta, recebidos_.size() - lidos_);
    saida.append(recebidos_, lidos_, n);
    lidos_ += n;
    falta -= n;
  }
}

// Takes what is buffered and what the library can give right now, never waiting. A failure just
// ends the reading, without an exception.
void CSoquete::le_resto(std::string& saida) {
  if (lidos_ < recebidos_.size()) saida.append(recebidos_, lidos_, std::string::npos);
  recebidos_.clear();
  lidos_ = 0;
  if (!controle_) return;
  char bloco[kBloco];
  for (;;) {
    int n = 0;
    if (recebe_um_bloco(controle_, bloco, sizeof bloco, &n) != 0 || n <= 0) return;
    saida.append(bloco, static_cast<std::size_t>(std::min(n, kBloco)));
  }
}

}  // namespace vorn::soaprt
