// The socket transport's deadlines against real peers: they run on the
// monotonic clock, so setting the computer's clock changes none of them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "socket_fixture.hpp"
#include "vorn/testing/peers.hpp"
#include "vorn/testing/soap_failures.hpp"
#include "vorn/testing/tcp.hpp"

namespace socket_clock {

using namespace vorn::soaprt;
namespace seam = vorn::soaprt::testing;
using socket_test::SocketCase;

using vorn::testing::soap_failures::Condicao;
using vorn::testing::soap_failures::Linha;

std::vector<Linha> linhas_do_socket() {
  std::vector<Linha> v;
  for (const Linha& l : vorn::testing::soap_failures::kLinhas)
    if (l.socket != 0) v.push_back(l);
  return v;
}

// The socket column of the shared failure table, each row under real
// conditions, the time it took checked where the row is about time.
class FailureTable : public SocketCase, public ::testing::WithParamInterface<Linha> {
 protected:
  // The lookup with the layer VMWS9001.CFG holding `texto`.
  int com_camada(const std::string& texto) {
    EXPECT_TRUE(layer("VMWS9001.CFG", texto));
    return consulta([&](CServidorSoap& s) { return s.le_configuracao("VMWS", ".CFG", 90, 1, 99); },
                    5)
        .codigo;
  }
};

TEST_P(FailureTable, SocketColumn) {
  const Linha& l = GetParam();
  vorn::testing::BackofficePeer peer(dir());
  ASSERT_TRUE(peer.ok());
  const std::string base = "endereco=" + peer.address() + "\npath=ws/\n";
  const char* fault =
      R"({"fault": {"faultcode": "SOAP-ENV:Server", "faultstring": "x"}, "status": )";
  int codigo = -1;
  const auto t0 = std::chrono::steady_clock::now();
  switch (l.condicao) {
    case Condicao::kPortaFechada:
      codigo = com_camada("endereco=127.0.0.1:" + std::to_string(vorn::testing::free_port()) +
                          "\npath=ws/\n");
      break;
    case Condicao::kNomeInvalido:
      codigo = com_camada("endereco=backoffice.invalid:8080\npath=ws/\n");
      break;
    case Condicao::kBacklogCheio: {
      vorn::testing::FullBacklogListener cheio;
      ASSERT_TRUE(cheio.ok());
      codigo = com_camada("endereco=127.0.0.1:" + std::to_string(cheio.port()) + "\npath=ws/\n");
      break;
    }
    case Condicao::kHandlerLento:
      ASSERT_TRUE(
          peer.script(R"({"buscarPreco": [{"reply": {"return": "x"}, "delay_ms": 4000}]})"));
      codigo = com_camada(base + "timeout=3\n");
      break;
    case Condicao::kTimeoutPadrao:
      ASSERT_TRUE(
          peer.script(R"({"buscarPreco": [{"reply": {"return": "x"}, "delay_ms": 6000}]})"));
      codigo = com_camada(base);
      break;
    case Condicao::kFalha200:
      ASSERT_TRUE(peer.script(std::string(R"({"buscarPreco": [)") + fault + "200}]}"));
      codigo = com_camada(base + "opcoes=1\n");
      break;
    case Condicao::kFalha500:
      ASSERT_TRUE(peer.script(std::string(R"({"buscarPreco": [)") + fault + "500}]}"));
      codigo = com_camada(base + "opcoes=1\n");
      EXPECT_NE(lgsoap().find("[PRECO]statusHttp=500."), std::string::npos) << lgsoap();
      break;
    case Condicao::kPathSemServico:
      codigo = com_camada("endereco=" + peer.address() + "\npath=nada/\n");
      break;
    case Condicao::kSemEndereco:
      codigo = com_camada("path=ws/\n");
      break;
    case Condicao::kSemPath:
      codigo = com_camada("endereco=" + peer.address() + "\n");
      break;
    case Condicao::kTimeoutZero:
      codigo = com_camada(base + "timeout=0\n");
      break;
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(codigo, l.socket);
  switch (l.condicao) {
    case Condicao::kPortaFechada:
      // tcppoll keeps a refused connection pending until its 3-s deadline
      // (whole seconds: more than 2 s, at most 3).
      EXPECT_GE(s, 2.0);
      EXPECT_LT(s, 8.0);
      break;
    // Deadlines are whole seconds of the deadline clock: a time-out of n
    // seconds fires after more than n - 1 and at most n seconds.
    case Condicao::kHandlerLento:
      EXPECT_GE(s, 2.0);
      EXPECT_LT(s, 4.5);
      break;
    case Condicao::kTimeoutPadrao:
      EXPECT_GE(s, 4.0);
      EXPECT_LT(s, 6.5);
      break;
    case Condicao::kSemEndereco:
    case Condicao::kSemPath:
    case Condicao::kTimeoutZero:
      EXPECT_TRUE(peer.journal().empty());
      break;
    default:
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Shared, FailureTable, ::testing::ValuesIn(linhas_do_socket()),
                         [](const auto& i) { return std::string(i.param.nome); });

}  // namespace socket_clock
