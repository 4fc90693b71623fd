// amqplink against a RabbitMQ broker of each case's own, with pika as the
// second client.
#include "vorn/amqplink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vorn/testing/peers.hpp"
#include "vorn/testing/support.hpp"
#include "vorn/testing/tcp.hpp"

namespace {

using vorn::testing::RabbitmqPeer;

// Runs the client library against a live broker and uses a second client to look at the queues
// from outside, so that neither side of an exchange is judged by the library alone. The fixture
// starts a broker and creates one unconnected handle for each case. Within a case the calls build
// on each other: they share the handle, its connection and the last failure detail, so their order
// matters. Bodies cross to the second client as hex, which keeps high and NUL bytes intact.
intptr_t P(const void* p) { return reinterpret_cast<intptr_t>(p); }
// The address is good only while the string lives. A temporary such as T(std::string("depois"))
// lasts until the end of the full expression, long enough for the call it is passed to.
intptr_t T(const std::string& s) { return P(s.c_str()); }

// Two lowercase digits per byte: "ab" becomes "6162". The unsigned loop variable keeps bytes from
// 0x80 up from turning into negative indexes.
std::string hex(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

class AmqplinkBroker : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    // Each case gets a broker of its own, so queues and closed connections do not leak from one
    // case to the next.
    peer_ = std::make_unique<RabbitmqPeer>(dir());
    ASSERT_TRUE(peer_->ok()) << peer_->error();
    ASSERT_EQ(AMQPLINK_cria(P(&h_)), AMQPLINK_OK);
    ASSERT_NE(h_, 0);
  }
  void TearDown() override {
    // Destroyed while the broker still runs, so a connected handle can close in the normal way.
    // The handle is 0 when SetUp stopped before creating it.
    if (h_) {
      EXPECT_EQ(AMQPLINK_destroi(h_), AMQPLINK_OK);
    }
    peer_.reset();
    TempWorkDir::TearDown();
  }
  // A negative port stands for the broker's own, and a null vhost reaches the library as null,
  // which selects "/".
  int connect(const std::string& password, intptr_t port = -1, const char* vhost = nullptr) {
    return AMQPLINK_conecta(h_, T(peer_->host()), port < 0 ? peer_->port() : port, T(peer_->user()),
                            T(password), P(vhost));
  }
  int connect() { return connect(peer_->password()); }

  std::unique_ptr<RabbitmqPeer> peer_;
  intptr_t h_ = 0;
};

TEST_F(AmqplinkBroker, ConnectAndLoginFailures) {
  const int closed_port = vorn::testing::free_port();
  const std::string wrong = peer_->password() + "x";
  const std::string nobody = "ninguem";
  const std::string bad_host = "sem-broker.invalid";
  struct Row {
    const char* what;
    int status;
    int detail;  // 1: any negative library status
    // Stored as a function so that the call is made in the loop below and not while the table is
    // being built.
    std::function<int()> call;
  };
  // The rows run in order on one handle: the failures leave it unconnected, "right login" connects
  // it, the next row replaces a live connection, and the last two need the connected and then the
  // disconnected state.
  const Row rows[] = {
      {"unconnected publish", AMQPLINK_DESCONECTADO, 0,
       [&] { return AMQPLINK_envia_msg(h_, T(std::string("amq.direct")), T(nobody), T(nobody)); }},
      {"unconnected disconnect", AMQPLINK_DESCONECTADO, 0, [&] { return AMQPLINK_desconecta(h_); }},
      {"null host", AMQPLINK_ARG_NULO, 0,
       [&] { return AMQPLINK_conecta(h_, 0, peer_->port(), T(peer_->user()), T(wrong), 0); }},
      {"null password", AMQPLINK_ARG_NULO, 0,
       [&] {
         return AMQPLINK_conecta(h_, T(peer_->host()), peer_->port(), T(peer_->user()), 0, 0);
       }},
      {"null handle", AMQPLINK_ARG_NULO, 0,
       [&] {
         return AMQPLINK_conecta(0, T(peer_->host()), peer_->port(), T(peer_->user()), T(wrong), 0);
       }},
      {"wrong password", AMQPLINK_LOGIN_RECUSADO, 403, [&] { return connect(wrong); }},
      {"unknown user", AMQPLINK_LOGIN_RECUSADO, 403,
       [&] {
         return AMQPLINK_conecta(h_, T(peer_->host()), peer_->port(), T(nobody),
                                 T(peer_->password()), 0);
       }},
      {"the broker has no guest", AMQPLINK_LOGIN_RECUSADO, 403,
       [&] {
         const std::string guest = "guest";
         return AMQPLINK_conecta(h_, T(peer_->host()), peer_->port(), T(guest), T(guest), 0);
       }},
      {"missing virtual host", AMQPLINK_LOGIN_RECUSADO, 530,
       [&] { return connect(peer_->password(), -1, "/nao-existe"); }},
      {"closed port", AMQPLINK_FALHA_TCP, 1,
       [&] { return connect(peer_->password(), closed_port); }},
      {"port out of range", AMQPLINK_FALHA_TCP, -10,
       [&] { return connect(peer_->password(), 70000); }},
      {"unresolvable host", AMQPLINK_FALHA_TCP, 1,
       [&] {
         return AMQPLINK_conecta(h_, T(bad_host), peer_->port(), T(peer_->user()),
                                 T(peer_->password()), 0);
       }},
      {"right login", AMQPLINK_OK, 0, [&] { return connect(); }},
      {"connect again while connected", AMQPLINK_OK, 0, [&] { return connect(); }},
      {"disconnect", AMQPLINK_OK, 0, [&] { return AMQPLINK_desconecta(h_); }},
      {"second disconnect", AMQPLINK_DESCONECTADO, 0, [&] { return AMQPLINK_desconecta(h_); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.call(), r.status);
    // Read right after the call, before another row can replace it.
    const int detail = AMQPLINK_ultimo_status(h_);
    // Time-outs, refusals and resolver errors have different codes, so only the sign is checked
    // for these rows.
    if (r.detail == 1) {
      EXPECT_LT(detail, 0);
    } else if (r.status != AMQPLINK_DESCONECTADO && r.status != AMQPLINK_ARG_NULO) {
      EXPECT_EQ(detail, r.detail);
    }
  }
  EXPECT_EQ(AMQPLINK_ultimo_status(0), AMQPLINK_ARG_NULO);
  EXPECT_EQ(AMQPLINK_cria(0), AMQPLINK_ARG_NULO);
  EXPECT_EQ(AMQPLINK_free(0), AMQPLINK_OK);
  EXPECT_EQ(AMQPLINK_destroi(0), AMQPLINK_ARG_NULO);
}

// The broker refuses a publish to a missing exchange by closing the
// channel; the next call opens it again. A connection closed by the broker
// makes later calls 29104 until a new connect.
TEST_F(AmqplinkBroker, RefusalsChannelReopenAndLostConnection) {
  ASSERT_EQ(connect(), AMQPLINK_OK);
  const std::string direct = "amq.direct", missing = "nao_existe", key = "fila_a";
  // Publishing has no reply of its own: the broker's channel close turns up while the library
  // waits for the confirm.
  EXPECT_EQ(AMQPLINK_envia_msg(h_, T(missing), T(key), T(key)), AMQPLINK_FECHADO);
  EXPECT_EQ(AMQPLINK_ultimo_status(h_), 404);
  EXPECT_EQ(AMQPLINK_cria_fila_msg(h_, T(direct), T(key)), AMQPLINK_OK);
  EXPECT_EQ(AMQPLINK_ultimo_status(h_), 0);
  // The refused publish used tag 1 on the old channel. This one succeeds only if numbering started
  // over with the new channel.
  EXPECT_EQ(AMQPLINK_envia_msg(h_, T(direct), T(key), T(std::string("depois"))), AMQPLINK_OK);
  EXPECT_EQ(trimmed(peer_->client({"get", key}).out), hex("depois"));

  // The same queue name with other settings: 406 PRECONDITION_FAILED.
  ASSERT_EQ(trimmed(peer_->client({"declare", "transiente", "0"}).out), "OK");
  // The queue exists already with settings that differ from the durable one requested here, and
  // the broker will not change an existing queue.
  EXPECT_EQ(AMQPLINK_cria_fila_msg(h_, T(direct), T(std::string("transiente"))), AMQPLINK_FECHADO);
  EXPECT_EQ(AMQPLINK_ultimo_status(h_), 406);
  EXPECT_EQ(AMQPLINK_desvincula_fila(h_, T(direct), T(key)), AMQPLINK_OK);

  const RabbitmqPeer::CtlResult closed = peer_->ctl({"close_all_connections", "fim do teste"});
  ASSERT_EQ(closed.status, 0) << closed.out;
  // The handle still counts as connected, so the publish goes ahead and meets the broker's close
  // with its reply code.
  EXPECT_EQ(AMQPLINK_envia_msg(h_, T(direct), T(key), T(key)), AMQPLINK_FECHADO);
  EXPECT_EQ(AMQPLINK_ultimo_status(h_), 320);  // CONNECTION_FORCED
  // By now the connection has been dropped and the library answers without reaching the broker, so
  // the detail of the call before remains.
  EXPECT_EQ(AMQPLINK_envia_msg(h_, T(direct), T(key), T(key)), AMQPLINK_DESCONECTADO);
  EXPECT_EQ(AMQPLINK_ultimo_status(h_), 320);
  EXPECT_EQ(AMQPLINK_desconecta(h_), AMQPLINK_DESCONECTADO);
  ASSERT_EQ(connect(), AMQPLINK_OK);
  // The binding was removed above, so this message reaches no queue; the broker confirms it all
  // the same.
  EXPECT_EQ(AMQPLINK_envia_msg(h_, T(direct), T(key), T(key)), AMQPLINK_OK);
}

TEST_F(AmqplinkBroker, ReceiveWaitAcknowledgeAndBodies) {
  ASSERT_EQ(connect(), AMQPLINK_OK);
  const std::string direct = "amq.direct", key = "fila_r";
  ASSERT_EQ(AMQPLINK_cria_fila_msg(h_, T(direct), T(key)), AMQPLINK_OK);

  // Starts at a value other than 0 so that the check below shows the word was cleared.
  intptr_t word = 12345;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(AMQPLINK_recebe_msg(h_, T(key), 500, P(&word)), AMQPLINK_SEM_MENSAGEM);
  const auto waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  EXPECT_EQ(word, 0);
  // Slightly under 500 to allow for rounding between two clock readings; the upper bound leaves
  // room for a slow machine.
  EXPECT_GE(waited, 490);
  EXPECT_LT(waited, 2500);
  EXPECT_EQ(AMQPLINK_recebe_msg(h_, T(key), 0, P(&word)), AMQPLINK_SEM_MENSAGEM);

  // pika publishes; bytes 0x80-0xFF and a NUL inside (the text is cut there).
  std::string high;
  // The counter is an int because an unsigned char could never exceed 0xFF and the loop would not
  // end.
  for (int c = 0x80; c <= 0xFF; ++c) high += static_cast<char>(c);
  ASSERT_EQ(trimmed(peer_->client({"publish", direct, key, hex(high)}).out), "OK");
  // The explicit length keeps all five bytes; built from the literal alone, the string would stop
  // at the NUL.
  ASSERT_EQ(trimmed(peer_->client({"publish", direct, key, hex(std::string("ab\0cd", 5))}).out),
            "OK");
  ASSERT_EQ(trimmed(peer_->client({"publish", direct, key, ""}).out), "OK");
  // The queue hands messages out in the order published, so the expected texts follow the same
  // order. The empty body must still give a word other than 0.
  for (const std::string& expected : {high, std::string("ab"), std::string()}) {
    word = 0;
    ASSERT_EQ(AMQPLINK_recebe_msg(h_, T(key), 2000, P(&word)), AMQPLINK_OK);
    ASSERT_NE(word, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(word)), expected);
    EXPECT_EQ(AMQPLINK_free(word), AMQPLINK_OK);
  }
  // The longest wait a pointer-sized word can say still ends at a message.
  ASSERT_EQ(trimmed(peer_->client({"publish", direct, key, hex("longa")}).out), "OK");
  word = 0;
  // The wait is clamped inside the library; added to the clock as it stands, it would overflow.
  ASSERT_EQ(AMQPLINK_recebe_msg(h_, T(key), INTPTR_MAX, P(&word)), AMQPLINK_OK);
  ASSERT_NE(word, 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(word), "longa");
  EXPECT_EQ(AMQPLINK_free(word), AMQPLINK_OK);
  // Acknowledged: nothing comes again, on this connection or a new one.
  EXPECT_EQ(AMQPLINK_recebe_msg(h_, T(key), 0, P(&word)), AMQPLINK_SEM_MENSAGEM);
  // A message left without acknowledgement returns to its queue when its connection closes, so
  // finding none after a new connect proves that each was acknowledged.
  ASSERT_EQ(AMQPLINK_desconecta(h_), AMQPLINK_OK);
  ASSERT_EQ(connect(), AMQPLINK_OK);
  EXPECT_EQ(AMQPLINK_recebe_msg(h_, T(key), 0, P(&word)), AMQPLINK_SEM_MENSAGEM);
  EXPECT_EQ(trimmed(peer_->client({"count", key}).out), "0");

  // A message published here arrives at pika byte for byte.
  ASSERT_EQ(AMQPLINK_envia_msg(h_, T(direct), T(key), T(high)), AMQPLINK_OK);
  // Compared as hex, so a change to any byte from 0x80 to 0xFF would show.
  EXPECT_EQ(trimmed(peer_->client({"get", key}).out), hex(high));

  // A missing queue closes the channel (404); the next call works.
  EXPECT_EQ(AMQPLINK_recebe_msg(h_, T(std::string("sem_fila")), 0, P(&word)), AMQPLINK_FECHADO);
  EXPECT_EQ(AMQPLINK_ultimo_status(h_), 404);
  EXPECT_EQ(word, 0);
  // Reports an empty queue rather than a failure, which shows that the channel was opened again.
  EXPECT_EQ(AMQPLINK_recebe_msg(h_, T(key), 0, P(&word)), AMQPLINK_SEM_MENSAGEM);
  // A missing word and a missing queue name are both refused before the broker is asked.
  EXPECT_EQ(AMQPLINK_recebe_msg(h_, T(key), 0, 0), AMQPLINK_ARG_NULO);
  EXPECT_EQ(AMQPLINK_recebe_msg(h_, 0, 0, P(&word)), AMQPLINK_ARG_NULO);
}

}  // namespace
