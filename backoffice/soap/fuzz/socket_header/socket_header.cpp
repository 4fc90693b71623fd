// Any bytes as what a server sends back: the status line and headers, then
// the body by its length or in chunks, through a connection whose tcppoll
// hands the bytes out in pieces and then reports the peer closed. Each run
// ends in a body or a CVExcecao; the clock moves one second per reading,
// so waiting never hangs.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "vorn/soaprt/socket_testing.hpp"
#include "vorn/soaprt/testing.hpp"

namespace {

using namespace vorn::soaprt;

const uint8_t* g_dados = nullptr;
size_t g_tamanho = 0;
size_t g_pos = 0;
int64_t g_agora = 0;

int recebe(TCPPOLL_CTRL*, void* buffer, int max, int* n) {
  *n = 0;
  if (g_pos >= g_tamanho) return 2;
  // Pieces of varying size.
  const size_t passo = 1 + (g_pos * 7 + 3) % 61;
  const size_t k = std::min({passo, g_tamanho - g_pos, static_cast<size_t>(max)});
  std::memcpy(buffer, g_dados + g_pos, k);
  g_pos += k;
  *n = static_cast<int>(k);
  return 0;
}

const testing::TcpPoll kTabela = [] {
  testing::TcpPoll t;
  t.inicializa = [](TCPPOLL_CTRL*) { return 0; };
  t.encerra = [](TCPPOLL_CTRL*) { return 0; };
  t.inet_addr = [](TCPPOLL_ENDERECO*, const char*, int) { return 0; };
  t.dispara_conexao = [](TCPPOLL_CTRL*, const TCPPOLL_ENDERECO*, int, const TCPPOLL_ENDERECO*) {
    return 0;
  };
  t.ve_se_conectou = [](TCPPOLL_CTRL*) { return 1; };
  t.envia_um_bloco = [](TCPPOLL_CTRL*, const void*, int n, int* enviados) {
    *enviados = n;
    return 0;
  };
  t.tx_vazio = [](TCPPOLL_CTRL*) { return 0; };
  t.recebe_um_bloco = &recebe;
  t.dispara_desconexao = [](TCPPOLL_CTRL*, int) { return 2; };
  t.ve_se_desconectou = [](TCPPOLL_CTRL*) { return 1; };
  return t;
}();

const bool g_pronto = [] {
  testing::set_log_hook(nullptr);
  testing::set_tcppoll(&kTabela);
  testing::set_relogio([] { return ++g_agora; });
  return true;
}();

class Porta : public CPortType {
 public:
  using CPortType::CPortType;
  const char* nmspace() const override { return "TerminalDeConsulta"; }
  const char* nome_porta() const override { return "TerminalDeConsulta"; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)g_pronto;
  g_dados = data;
  g_tamanho = size;
  g_pos = 0;
  CServidorSoap servidor("FUZZ", 3, 0);
  servidor.muda_endereco("127.0.0.1:80");
  servidor.muda_path("ws/", false);
  Porta porta(servidor);
  try {
    const std::string corpo = troca_http(porta, "POST / HTTP/1.1\r\n\r\n");
    if (corpo.size() > size) __builtin_trap();  // a body is made of the input's bytes
  } catch (const CVExcecao& e) {
    if (e.codigo() <= 0) __builtin_trap();
  }
  return 0;
}
