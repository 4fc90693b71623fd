// The socket transport's deadlines against real peers: they run on the
// monotonic clock, so setting the computer's clock changes none of them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "socket_fixture.hpp"
#include "vorn/testing/peers.hpp"
#include "vorn/testing/tcp.hpp"

namespace socket_clock {

using namespace vorn::soaprt;
namespace seam = vorn::soaprt::testing;
using socket_test::SocketCase;

TEST_F(SocketCase, SlowHandlersAgainstTheTimeout) {
  vorn::testing::BackofficePeer peer(dir());
  ASSERT_TRUE(peer.ok());
  ASSERT_TRUE(peer.script(R"({"buscarPreco": [{"reply": {"return": "tarde"}, "delay_ms": 4000},
                                              {"reply": {"return": "tarde"}, "delay_ms": 6000}]})"));
  ASSERT_TRUE(layer("VMWS9001.CFG", "endereco=" + peer.address() + "\npath=ws/\ntimeout=3\n"));
  EXPECT_EQ(
      consulta([&](CServidorSoap& r) { r.le_configuracao("VMWS", ".CFG", 90, 1, 99); }, 5).codigo,
      30);
  // The record's own 5 s against a 6-s handler.
  EXPECT_EQ(consulta_em(peer.address(), 5).codigo, 30);
}

TEST_F(SocketCase, ClosedPortTimesOutAfterThreeSeconds) {
  const int porta = vorn::testing::free_port();
  const auto inicio = std::chrono::steady_clock::now();
  EXPECT_EQ(consulta_em("127.0.0.1:" + std::to_string(porta)).codigo, 44);
  const auto s = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - inicio)
                     .count();
  EXPECT_GE(s, 2500);
  EXPECT_LE(s, 8000);
}

}  // namespace socket_clock
