// The socket calls a listening server and its connections use.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <string>

#include "helpers.hpp"
#include "vorn/plat/net.hpp"
#include "vorn/testing/support.hpp"

namespace {

namespace net = vorn::plat::net;
using vorn::plat::test::EnvVar;

class ListenAddress : public vorn::testing::TempWorkDir {
 protected:
  // No row creates none.cfg, which leaves the environment variable as the setting under test.
  EnvVar no_cfg_{"VORNPLAT_CFG", "none.cfg"};
};

TEST_F(ListenAddress, SettingTable) {
  struct Case {
    std::optional<std::string> value;
    bool ok;
    const char* address;
  };
  const Case cases[] = {
      {std::nullopt, true, "0.0.0.0"},   {"127.0.0.1", true, "127.0.0.1"},
      {"10.1.2.3", true, "10.1.2.3"},    {"localhost", false, "0.0.0.0"},
      {"127.0.0.256", false, "0.0.0.0"}, {"", false, "0.0.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(absent)"));
    EnvVar v("VORNPLAT_LISTEN_ADDRESS", c.value);
    in_addr a{};
    a.s_addr = 0x01020304;
    EXPECT_EQ(net::listen_address(&a), c.ok);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    EXPECT_STREQ(text, c.address);
  }
}

TEST(NetOptions, ReuseAndNoDelay) {
  const int s = net::tcp_socket(false);
  ASSERT_GE(s, 0);
  EXPECT_TRUE(net::set_reuse_address(s));
  EXPECT_TRUE(net::set_no_delay(s));
  int v = 0;
  socklen_t n = sizeof v;
  ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_REUSEADDR, &v, &n), 0);
  EXPECT_NE(v, 0);
  // Cleared so that the nonzero flag read above cannot pass for TCP_NODELAY.
  v = 0;
  ASSERT_EQ(getsockopt(s, IPPROTO_TCP, TCP_NODELAY, &v, &n), 0);
  EXPECT_NE(v, 0);
  // Linger stays off: a close does not reset the last answer away.
  linger lg{};
  // getsockopt takes n as the buffer size and overwrites it, so it is set again for the larger
  // struct.
  n = sizeof lg;
  ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_LINGER, &lg, &n), 0);
  EXPECT_EQ(lg.l_onoff, 0);
  net::close_socket(s);
  EXPECT_FALSE(net::set_no_delay(-1));
  EXPECT_FALSE(net::set_reuse_address(-1));
}

TEST(NetNames, CanonicalName) {
  char out[1024];
  ASSERT_TRUE(net::canonical_name("localhost", out, sizeof out));
  EXPECT_STRNE(out, "");
  char small[4];
  ASSERT_TRUE(net::canonical_name("localhost", small, sizeof small));
  // A name that does not fit still counts as success: four bytes hold three characters and the
  // closing NUL.
  EXPECT_EQ(std::string(small).size(), 3u);
  EXPECT_FALSE(net::canonical_name("no-such-host.invalid", out, sizeof out));
  EXPECT_FALSE(net::canonical_name(nullptr, out, sizeof out));
}

}  // namespace
