// VSocket against plain peers on 127.0.0.1: lines, blocks, sends from the
// first byte, deadlines, accepting on a port of its own, connecting.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "objcore_kit.hpp"
#include "vorn/objcore.h"
#include "vorn/plat/time.hpp"
#include "vorn/testing/tcp.hpp"

namespace socket_test {
namespace {

using objcore_kit::Caught;
using objcore_kit::run;

VSocket* novo_socket() {
  void* p = nullptr;
  _ValocaObjeto(&p, _VSocket_rtti);
  return static_cast<VSocket*>(p);
}
VStream* novo_stream() {
  void* p = nullptr;
  _ValocaObjeto(&p, _VStream_rtti);
  return static_cast<VStream*>(p);
}

// Polls without blocking and gives up after 5 seconds, so missing bytes show as a short result and
// not as a hang. It may return more than n bytes, since recv takes whatever has arrived.
std::string le(int fd, std::size_t n) {
  std::string out;
  char b[4096];
  const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (out.size() < n && std::chrono::steady_clock::now() < fim) {
    const ssize_t r = ::recv(fd, b, sizeof b, MSG_DONTWAIT);
    if (r > 0) {
      out.append(b, static_cast<std::size_t>(r));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return out;
}

// The whole text must go out in one send. A failed ASSERT leaves only this helper; the calling
// test goes on.
void escreve(int fd, const std::string& s) {
  ASSERT_EQ(::send(fd, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size()));
}

// A listening VSocket on a port of its own and one accepted peer.
class ObjcoreSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    escuta_ = novo_socket();
    EXPECT_EQ(VSocket_aceitaConexao(escuta_, 0), nullptr);  // listens; nothing pending yet
    porta_ = VSocket_getPorta(escuta_);
    ASSERT_GT(porta_, 0);
    cliente_ = vorn::testing::connect_loopback(porta_);
    ASSERT_GE(cliente_, 0);
    const int handle = escuta_->handle;
    // A connection made by the client may not be ready to accept at once, and aceitaConexao with 0
    // then returns null, so it is tried again, for at least about two seconds in total.
    for (int i = 0; i < 2000 && !aceito_; ++i) {
      aceito_ = VSocket_aceitaConexao(escuta_, 0);
      if (!aceito_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(aceito_, nullptr);
    EXPECT_EQ(escuta_->handle, handle);  // no second listening socket
    s_ = novo_stream();
  }
  void TearDown() override {
    // TearDown closes the client only when it is not -1, the value a test must store after closing
    // it itself.
    if (cliente_ >= 0) ::close(cliente_);
    _VliberaObjeto(s_);
    _VliberaObjeto(aceito_);
    _VliberaObjeto(escuta_);
  }
  std::string texto() const { return VStream_str(s_); }
  VSocket* escuta_ = nullptr;
  VSocket* aceito_ = nullptr;
  VStream* s_ = nullptr;
  int porta_ = 0;
  int cliente_ = -1;
};

// Deadlines are seconds of the platform's wall clock, the one the sockets read.
int64_t agora_s() { return vorn::plat::time::wall_us() / 1000000; }

TEST_F(ObjcoreSocket, LinesBlocksAndDeadlines) {
  // Deadlines are absolute times, not durations, so the reads that share this one share its five
  // seconds.
  const int64_t prazo = agora_s() + 5;
  EXPECT_EQ(VSocket_temLeituraPendente(aceito_), 0);
  escreve(cliente_, "abc\r\ndef\n");
  // Gives the bytes time to cross the loopback before the pending check, which is made only once.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(VSocket_temLeituraPendente(aceito_), 1);
  EXPECT_EQ(VSocket_conectou(aceito_), 1);
  // Both lines arrived in one send, so the first read must leave "def" for the second. CR LF and a
  // lone LF are both removed, and the stream is replaced, not appended to.
  EXPECT_EQ(VSocket_recebeLinha(aceito_, s_, prazo), 1);
  EXPECT_EQ(texto(), "abc");
  EXPECT_EQ(VSocket_recebeLinha(aceito_, s_, prazo), 1);
  EXPECT_EQ(texto(), "def");
  std::string bloco(3000, '\0');
  // Steps of 7 modulo 256 go through every byte value, so the block contains zeros, CR and LF that
  // must pass unchanged.
  for (std::size_t i = 0; i < bloco.size(); ++i) bloco[i] = static_cast<char>(i * 7);
  escreve(cliente_, bloco);
  VSocket_recebeBloco(aceito_, s_, 3000, prazo);
  int32_t n = 0;
  EXPECT_EQ(std::string(VStream_strTam(s_, &n), 3000), bloco);
  // A silent peer: the line ends empty once the deadline has passed.
  escreve(cliente_, "");
  const auto antes = std::chrono::steady_clock::now();
  // The deadline is the current second, so it is due almost at once. The three seconds allowed
  // below leave room for a clock read in whole seconds.
  EXPECT_EQ(VSocket_recebeLinha(aceito_, s_, agora_s()), 0);
  EXPECT_LE(std::chrono::steady_clock::now() - antes, std::chrono::seconds(3));
  EXPECT_EQ(texto(), "");
  // Missing block bytes raise when the deadline passes.
  escreve(cliente_, "xy");
  static VSocket* s_sock;
  static VStream* s_dest;
  s_sock = aceito_;
  s_dest = s_;
  // Only 2 of the 10 bytes are there.
  Caught c = run([] { VSocket_recebeBloco(s_sock, s_dest, 10, agora_s()); });
  EXPECT_EQ(c.classe, "VExcRede");
  EXPECT_EQ(c.mensagem, "time-out na recep\xE7\xE3o");
  // A line past 64 KiB is refused.
  escreve(cliente_, std::string(70000, 'L') + "\n");
  EXPECT_EQ(VSocket_recebeLinha(aceito_, s_, agora_s() + 5), 0);
}

TEST_F(ObjcoreSocket, SendsFromTheFirstByteAndFormatted) {
  VStream_puts(s_, "XYZ123");
  // Two reads move the position to 'Z', yet the send must still start at 'X'.
  VStream_get(s_);
  VStream_get(s_);
  VSocket_envia(aceito_, s_);
  EXPECT_EQ(le(cliente_, 6), "XYZ123");
  _VSocket_printf(aceito_, "n=%d;%s\n", 42, "fim");
  EXPECT_EQ(le(cliente_, 9), "n=42;fim\n");
  VSocket_putchar(aceito_, 'Q');
  EXPECT_EQ(le(cliente_, 1), "Q");
  // The peer leaves: reading fails, the socket is no longer held.
  ::close(cliente_);
  // Keeps TearDown from closing the descriptor again, when its number could already belong to
  // something else.
  cliente_ = -1;
  // A peer that has gone ends the read with 0, not with a raise, and drops the handle.
  EXPECT_EQ(VSocket_recebeLinha(aceito_, s_, agora_s() + 5), 0);
  EXPECT_EQ(aceito_->handle, -1);
}

TEST(ObjcoreSocketConnect, HostAndPortTexts) {
  vorn::testing::SilentListener ouvinte;
  VSocket* s = novo_socket();
  const std::string alvo = "127.0.0.1:" + std::to_string(ouvinte.port());
  EXPECT_EQ(VSocket_conectaEm(s, alvo.c_str()), 1);
  EXPECT_GE(s->handle, 0);
  EXPECT_GT(VSocket_getPorta(s), 0);
  _VliberaObjeto(s);
  EXPECT_EQ(VSocket_servidorAceitaConexoes("127.0.0.1", ouvinte.port()), 1);
  static VSocket* s_s;
  s_s = novo_socket();
  // A text without a colon raises, while the bad ports and the unknown host below just return 0
  // and leave the handle at -1.
  Caught c = run([] { VSocket_conectaEm(s_s, "localhost"); });
  EXPECT_EQ(c.classe, "VExc");
  EXPECT_EQ(c.mensagem, "Faltou a porta.");
  for (const char* texto :
       {"127.0.0.1:0", "127.0.0.1:70000", "127.0.0.1:x", "nao.existe.invalid:80"}) {
    SCOPED_TRACE(texto);
    EXPECT_EQ(VSocket_conectaEm(s_s, texto), 0);
    EXPECT_EQ(s_s->handle, -1);
  }
  // The failed attempts left no handle, so there is no local port to ask for.
  c = run([] { VSocket_getPorta(s_s); });
  EXPECT_EQ(c.mensagem, "getsockname");
  _VliberaObjeto(s_s);
  // A port where nobody listens.
  const int livre = [] {
    VSocket* t = novo_socket();
    // Port 0 makes the system choose one. Releasing the socket then leaves that port without its
    // listener, and the connection attempt must be refused.
    VSocket_aceitaConexao(t, 0);
    const int p = VSocket_getPorta(t);
    _VliberaObjeto(t);
    return p;
  }();
  EXPECT_EQ(VSocket_servidorAceitaConexoes("127.0.0.1", livre), 0);
}

}  // namespace
}  // namespace socket_test
