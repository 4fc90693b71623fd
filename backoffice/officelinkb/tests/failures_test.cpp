// Failures under real conditions, timed on the monotonic clock: closed
// ports, unresolvable hosts, connections that never complete, handlers
// slower than the time-out, and a TLS server whose certificate fails the
// check.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "fixture.hpp"
#include "vorn/testing/soap_failures.hpp"
#include "vorn/testing/tcp.hpp"
#include "vorn/xmlwrap.h"

namespace {

using officelinkb_test::PeerCase;
using vorn::testing::write_file;
using vorn::testing::soap_failures::Condicao;

// This transport's column of the shared table.
int http_code(Condicao c) { return vorn::testing::soap_failures::linha(c).http; }

// Each case points the lookup at one address and compares the returned code with this transport's
// column of the shared table. What the client logged is then read back through log().
class Failures : public PeerCase {
 protected:
  // Rewrites the layer file and makes one lookup, so a case can try several addresses in turn.
  // extra goes after the path line and must hold whole lines, such as "timeout=3\n".
  int at(const std::string& address, const std::string& extra = "") {
    EXPECT_TRUE(write_file(path("VMWS9001.CFG"), "endereco=" + address + "\npath=ws/\n" + extra));
    return lookup().code;
  }
  static double seconds_of(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
};

TEST_F(Failures, NoServer) {
  EXPECT_EQ(at("127.0.0.1:" + std::to_string(vorn::testing::free_port())),
            http_code(Condicao::kPortaFechada));
  // The .invalid top-level domain is reserved and never resolves, so this reaches the resolver
  // failure without depending on a real name.
  EXPECT_EQ(at("backoffice.invalid:8080"), http_code(Condicao::kNomeInvalido));
  EXPECT_NE(log().find("Excecao,PortType(52):12[falha ao resolver host]."), std::string::npos)
      << log();
  // The listener has to outlive the lookup below: its full queue is what keeps the connection from
  // completing.
  vorn::testing::FullBacklogListener full;
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(at("127.0.0.1:" + std::to_string(full.port())), http_code(Condicao::kBacklogCheio));
  EXPECT_NE(log().find("Excecao,PortType(50):43[falha na conexao]."), std::string::npos) << log();
}

TEST_F(Failures, SlowHandlerAgainstTheTimeout) {
  // The answer comes at 4 s against a limit of 3 s, which leaves a second between the two
  // outcomes.
  reply(R"({"delay_ms": 4000, "reply": {"return": "late"}})");
  EXPECT_EQ(at(peer().address(), "timeout=3\n"), http_code(Condicao::kHandlerLento));
  EXPECT_NE(log().find("Excecao,PortType(48):30[time-out]."), std::string::npos) << log();
  // The request was taken (the peer journals it when it answers, late).
  for (int i = 0; i < 60 && peer().journal().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The loop above waits up to 60 x 100 ms = 6 s, enough for an answer due about 1 s after the
  // client gave up. A second request journaled by then would fail the count.
  EXPECT_EQ(peer().journal().size(), 1u);
}

TEST_F(Failures, DefaultTimeoutIsFiveSeconds) {
  reply(R"({"delay_ms": 6000, "reply": {"return": "late"}})");
  int code = -1;
  const double s = seconds_of([&] { code = at(peer().address()); });
  EXPECT_EQ(code, http_code(Condicao::kTimeoutPadrao));
  EXPECT_GE(s, 4.9);
  EXPECT_LT(s, 6.5);  // room for a loaded machine; the reply itself comes at 6 s
}

TEST_F(Failures, RecipeWaitsTwentyFiveSeconds) {
  ASSERT_TRUE(
      write_file(path("RECEIT0_0101.CFG"), "endereco=" + peer().address() + "\npath=ws/\n"));
  ASSERT_TRUE(
      peer().script(R"({"receita": [{"delay_ms": 6000, "xml": "<volta>&lt;R/&gt;</volta>"}]})"));
  XMLWRAP* out = nullptr;
  int code = -1;
  // The answer at 6 s would be too late for the 5 s default seen above, yet the recipe call still
  // succeeds.
  const double s = seconds_of([&] { code = OFFICELINK_receita_v0("1", &out); });
  EXPECT_EQ(code, 0);
  EXPECT_GE(s, 5.9);
  XMLWRAP_descarta(&out);
}

TEST_F(Failures, CertificateCheckFails) {
  const auto made = vorn::testing::run_command(
      "cd '" + dir() +
      "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 1 "
      "-subj /CN=127.0.0.1 >/dev/null 2>&1 && echo ok");
  // The tool's own output is discarded and echo runs only after success, so exactly "ok\n" means
  // both PEM files were made.
  ASSERT_EQ(made.out, "ok\n");
  const int port = vorn::testing::free_port();
  // The timeout wrapper ends the server after 60 s even if this process dies before stopping it.
  vorn::testing::PeerProcess tls({"/usr/bin/timeout", "60", "/usr/bin/openssl", "s_server",
                                  "-accept", "127.0.0.1:" + std::to_string(port), "-www", "-cert",
                                  path("cert.pem"), "-key", path("key.pem"), "-quiet"});
  ASSERT_TRUE(vorn::testing::wait_listening(port, 20000));
  EXPECT_EQ(at("127.0.0.1:" + std::to_string(port), "ssl=1\n"), 13);
}

}  // namespace
