// The invoice services 16 and 17 read no (0, 0) layer and fall back to
// 127.0.0.1:9090: the peer's second listener takes that port (the ctest
// resource lock "port_9090" keeps other cases off it).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "fixture.hpp"
#include "vorn/xmlwrap.h"

namespace {

using officelinkb_test::Doc;
using officelinkb_test::Entry;
using vorn::testing::write_file;

bool port_9090_free() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  // Without this option, connections left in TIME_WAIT by an earlier run could make the bind fail
  // although nobody listens.
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(9090);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

class Fallback : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    ASSERT_TRUE(port_9090_free())
        << "127.0.0.1:9090 is taken by another program: the fallback of services 16 and 17 "
           "cannot be checked";
    peer_ = std::make_unique<vorn::testing::BackofficePeer>(dir(), 9090);
    ASSERT_TRUE(peer_->ok());
    ASSERT_TRUE(peer_->script(R"({"validarClienteNf": [{"reply": {"return": "<OK/>"}}]})"));
  }
  void TearDown() override {
    // The peer was built on dir(), so it goes before the base class tears down.
    peer_.reset();
    TempWorkDir::TearDown();
  }
  vorn::testing::BackofficePeer& peer() { return *peer_; }
  int call(int service) {
    Doc in("<NF/>");
    XMLWRAP* out = nullptr;
    const int r = DEDEVUR_nf_valida_cliente(service, nullptr, 1, 2, &in.h, &out);
    XMLWRAP_descarta(&out);
    return r;
  }

 private:
  std::unique_ptr<vorn::testing::BackofficePeer> peer_;
};

TEST_F(Fallback, InvoiceServicesReachPort9090) {
  // Nobody listens at this address, so a service that did read VMWS0000.CFG could not return 0
  // below.
  const std::string closed = "127.0.0.1:" + std::to_string(vorn::testing::free_port());
  ASSERT_TRUE(write_file(path("VMWS0000.CFG"), "endereco=" + closed + "\npath=x/\n"));
  size_t n = 0;
  for (int service : {16, 17}) {
    SCOPED_TRACE(service);
    // The layer gives a path but no endereco, which leaves the address to the fallback.
    ASSERT_TRUE(write_file(path("VMWS" + std::to_string(service) + "99.CFG"), "path=x/\n"));
    ASSERT_EQ(call(service), 0);
    const auto journal = peer().journal();
    // Exactly one new request per call: the journal holds 1 entry after service 16 and 2 after 17.
    ASSERT_EQ(journal.size(), ++n);
    Entry e(journal.back());
    EXPECT_EQ(e.text({"headers", "host"}), "127.0.0.1:9090");
    EXPECT_EQ(e.text({"path"}), "/manager/web_services/ws_nf_pdv/server.php5");
  }
  // A layer of its own still names the address.
  ASSERT_TRUE(write_file(path("VMWS1601.CFG"), "endereco=" + peer().address() + "\n"));
  ASSERT_EQ(call(16), 0);
  EXPECT_EQ(Entry(peer().journal().back()).text({"headers", "host"}), peer().address());
  // Service 15 reads (0, 0) and has no fallback.
  ASSERT_TRUE(write_file(path("VMWS1599.CFG"), "path=x/\n"));
  // 43 comes with the dead address of VMWS0000.CFG; once that file is gone there is no address at
  // all and the code is 13. Neither call reaches the peer, so the journal stays at n + 1 = 3.
  EXPECT_EQ(call(15), 43);
  ASSERT_EQ(std::remove(path("VMWS0000.CFG").c_str()), 0);
  EXPECT_EQ(call(15), 13);
  EXPECT_EQ(peer().journal().size(), n + 1);
}

}  // namespace
