// msgqueue forwarding to the real libamqplink.so (loaded through libslots
// by its Windows name from the build's lib/) against a RabbitMQ broker of
// each case's own, with pika as the second client.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vorn/amqplink.h"
#include "vorn/dynstr.h"
#include "vorn/msgqueue.h"
#include "vorn/testing/peers.hpp"
#include "vorn/testing/support.hpp"
#include "vorn/testing/tcp.hpp"
#include "vorn/xmlwrap.h"

namespace {

using vorn::testing::RabbitmqPeer;

// Runs the exported calls against a live broker and checks both their result codes and what the
// broker or a second client sees. The fixture starts a broker, writes its values to a settings
// file, reads them back into a record and creates a handle; the tests take their connection values
// from that record. One test follows a message path from connecting to disconnecting, the other
// walks an ordered table of failures. P and T turn pointers into the integer words the forwarding
// calls take.
intptr_t P(const void* p) { return reinterpret_cast<intptr_t>(p); }
intptr_t T(const char* s) { return P(s); }

// Iterates as unsigned char so that bytes from 0x80 up do not give a negative index: 0xe7 gives
// indexes 14 and 7, so "e7".
std::string hex(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// Drops trailing line ends from the client's output before it is compared exactly.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

struct RecordDeleter {
  // VFILAP_destroi wants the address of a pointer, so it gets that of the local parameter; it
  // nulls only this copy.
  void operator()(VFILAP* r) const { VFILAP_destroi(&r); }
};
using Record = std::unique_ptr<VFILAP, RecordDeleter>;

class MsgqueueBroker : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    peer_ = std::make_unique<RabbitmqPeer>(dir());
    // The settings text below needs the broker's port and login, so a broker that did not start
    // ends the setup here.
    ASSERT_TRUE(peer_->ok()) << peer_->error();
    // The host's settings file, made from the broker's values.
    const std::string cfg = "hostname=" + peer_->host() +
                            "\nport=" + std::to_string(peer_->port()) +
                            "\nexchange=amq.direct\nroutingkey=fila_pdv\nusuario=" + peer_->user() +
                            "\nsenha=" + peer_->password() + "\n";
    ASSERT_TRUE(vorn::testing::write_file(path("MSGQUEUE.CFG"), cfg));
    VFILAP* r = nullptr;
    ASSERT_EQ(VFILAP_cria(&r), MSGQUEUE_OK);
    rec_.reset(r);
    // Without defaults a key missing from the file fails here, instead of being replaced by a
    // built-in value that would hide it.
    ASSERT_EQ(VFILAP_pega_de_cfg(rec_.get(), "MSGQUEUE.CFG", 0), MSGQUEUE_OK);
    // A non-zero start value makes the later check for 0 prove that the status was written.
    int32_t st = -7;
    // The call takes the address of h_ as a word, and the new handle is stored there.
    ASSERT_EQ(MSGQUEUE_cria(&st, P(&h_)), MSGQUEUE_OK);
    ASSERT_EQ(st, 0);
  }
  void TearDown() override {
    if (h_) {
      // Must come before MSGQUEUE_termina: a destroi after it would start a fresh registry just to
      // forward this call.
      EXPECT_EQ(MSGQUEUE_destroi(h_), MSGQUEUE_OK);
    }
    MSGQUEUE_termina();
    rec_.reset();
    if (peer_ && peer_->ok()) {
      // No broker process or epmd outlives the peer (the bracket keeps the
      // pattern from matching pgrep's own shell).
      const std::string port = std::to_string(peer_->epmd_port());
      const std::string beam = "pgrep -f '[-]epmd_port " + port + " '";
      const std::string epmd = "pgrep -f '[e]pmd -address 127.0.0.1 -port " + port + "$'";
      // Finding both processes while the peer is alive proves that the patterns match, so the
      // status 1 expected after the reset means the processes are gone and not that a pattern is
      // wrong.
      EXPECT_EQ(vorn::testing::run_command(beam + " >/dev/null").status, 0);
      EXPECT_EQ(vorn::testing::run_command(epmd + " >/dev/null").status, 0);
      peer_.reset();
      EXPECT_EQ(vorn::testing::run_command(beam).status, 1);
      EXPECT_EQ(vorn::testing::run_command(epmd).status, 1);
    }
    peer_.reset();
    TempWorkDir::TearDown();
  }
  const char* host() const { return VFILAP_pega_hostname(rec_.get()); }
  const char* exchange() const { return VFILAP_pega_exchange(rec_.get()); }
  const char* key() const { return VFILAP_pega_routingkey(rec_.get()); }
  int connect(int32_t* st) {
    return MSGQUEUE_conecta(st, h_, T(host()), VFILAP_pega_port(rec_.get()),
                            T(VFILAP_pega_usuario(rec_.get())), T(VFILAP_pega_senha(rec_.get())),
                            0);
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value.
  std::string ctl_out(const std::vector<std::string>& args) {
    const RabbitmqPeer::CtlResult r = peer_->ctl(args);
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
  }

  std::unique_ptr<RabbitmqPeer> peer_;
  Record rec_;
  // Zero means no handle was created, and TearDown then skips the destroi.
  intptr_t h_ = 0;
};

TEST_F(MsgqueueBroker, ForwardsEveryCallToTheBroker) {
  int32_t st = -7, last = -7;
  ASSERT_EQ(connect(&st), MSGQUEUE_OK);
  EXPECT_EQ(st, 0);
  // x_conecta fills the last status as well (connecting again is allowed).
  ASSERT_EQ(
      MSGQUEUE_x_conecta(&st, &last, h_, T(host()), VFILAP_pega_port(rec_.get()),
                         T(VFILAP_pega_usuario(rec_.get())), T(VFILAP_pega_senha(rec_.get())), 0),
      MSGQUEUE_OK);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(last, 0);

  ASSERT_EQ(MSGQUEUE_cria_fila_msg(&st, h_, T(exchange()), T(key())), MSGQUEUE_OK);
  EXPECT_EQ(st, 0);
  // The surrounding newlines make the name match a whole output line, not part of a longer queue
  // name.
  EXPECT_NE(ctl_out({"list_queues", "name"}).find("\nfila_pdv\n"), std::string::npos);
  const std::string bound =
      ctl_out({"list_bindings", "source_name", "destination_name", "routing_key"});
  // The same text serves as queue name and routing key, which is why it appears twice after the
  // exchange.
  EXPECT_NE(bound.find("amq.direct\tfila_pdv\tfila_pdv"), std::string::npos) << bound;

  // An XML text made by VFILAP_gera_xml, and bytes 0x80-0xFF: pika gets
  // them byte for byte.
  XMLWRAP* xml = nullptr;
  XMLWRAP_inicializa(&xml);
  ASSERT_EQ(XMLWRAP_cria_escritor(&xml, "config"), XMLWRAP_OK);
  ASSERT_EQ(VFILAP_gera_xml(&xml, rec_.get(), "broker"), MSGQUEUE_OK);
  ASSERT_EQ(XMLWRAP_fecha_escritor(&xml), XMLWRAP_OK);
  DYNSTR* doc = nullptr;
  ASSERT_EQ(XMLWRAP_grava_xml_em_DYNSTR(&xml, &doc), XMLWRAP_OK);
  // The writer can go now because the document is already in doc, which is released separately
  // after its text is copied.
  XMLWRAP_descarta(&xml);
  const std::string xml_text = DYNSTR_str(doc);
  DYNSTR_destroi(doc);
  ASSERT_NE(xml_text.find("<routingkey>fila_pdv</routingkey>"), std::string::npos) << xml_text;
  std::string high;
  // These 128 bytes contain no zero, which matters because the body is sent as a C string. The
  // counter is an int so that it can pass 0xFF and end the loop.
  for (int c = 0x80; c <= 0xFF; ++c) high += static_cast<char>(c);
  for (const std::string& body : {xml_text, high}) {
    ASSERT_EQ(MSGQUEUE_envia_msg(&st, h_, T(exchange()), T(key()), T(body.c_str())), MSGQUEUE_OK);
    EXPECT_EQ(st, 0);
    // The client's output is compared as hex, so the check covers bytes that are not valid text.
    EXPECT_EQ(trimmed(peer_->client({"get", key()}).out), hex(body));
  }

  // pika publishes; recebe_msg gets the exact text and libera frees it.
  const std::string from_pika = "do pika \xe7\xe3o <&>";
  ASSERT_EQ(trimmed(peer_->client({"publish", exchange(), key(), hex(from_pika)}).out), "OK");
  intptr_t word = 0;
  ASSERT_EQ(MSGQUEUE_recebe_msg(&st, h_, T(key()), 3000, &word), MSGQUEUE_OK);
  EXPECT_EQ(st, 0);
  ASSERT_NE(word, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(word)), from_pika);
  EXPECT_EQ(MSGQUEUE_libera(word), MSGQUEUE_OK);

  // An empty queue: result 0, message word 0, status 29101.
  word = 12345;
  // The word held 12345 before the call, so the zero checked below was written by
  // MSGQUEUE_recebe_msg.
  EXPECT_EQ(MSGQUEUE_recebe_msg(&st, h_, T(key()), 0, &word), MSGQUEUE_OK);
  EXPECT_EQ(st, MSGQUEUE_SEM_MENSAGEM);
  EXPECT_EQ(word, 0);
  word = 12345;
  // With a null status the empty queue must still give 0, which only works because the forwarder
  // keeps a status of its own.
  EXPECT_EQ(MSGQUEUE_recebe_msg(nullptr, h_, T(key()), 0, &word), MSGQUEUE_OK);
  EXPECT_EQ(word, 0);

  // Unbinding: the binding goes, the queue stays.
  ASSERT_EQ(MSGQUEUE_desvincula_fila(&st, h_, T(exchange()), T(key())), MSGQUEUE_OK);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(ctl_out({"list_bindings", "source_name", "destination_name", "routing_key"})
                .find("amq.direct\tfila_pdv"),
            std::string::npos);
  EXPECT_NE(ctl_out({"list_queues", "name"}).find("\nfila_pdv\n"), std::string::npos);

  ASSERT_EQ(MSGQUEUE_desconecta(&st, h_), MSGQUEUE_OK);
  EXPECT_EQ(st, 0);
}

// The rows share one handle and run in order: the unconnected cases must come before the connect
// row, and the missing exchange and queue after it. Moving a row can change its expected status.
TEST_F(MsgqueueBroker, StatusCodesOfEverySlot) {
  const std::string wrong = std::string(VFILAP_pega_senha(rec_.get())) + "x";
  // A port obtained as free, so the connection attempt is expected to fail at the TCP level.
  const int closed_port = vorn::testing::free_port();
  int32_t st = -7, last = -7, value = -7;
  intptr_t word = 0;
  struct Row {
    const char* what;
    int result;
    int status;  // the status word after the call (-7: not written)
    int detail;  // MSGQUEUE_ultimo_status afterwards (-1: not checked)
    std::function<int()> call;
  };
  // The lambdas capture by reference, so a row acts on the variables as they are when it runs, not
  // when the table is built. The literal result codes pin the numbers in the forwarder's slot
  // table.
  const Row rows[] = {
      {"cria with a null address", 25312, AMQPLINK_ARG_NULO, -1,
       [&] { return MSGQUEUE_cria(&st, 0); }},
      {"wrong password", 25317, AMQPLINK_LOGIN_RECUSADO, 403,
       [&] {
         return MSGQUEUE_x_conecta(&st, &last, h_, T(host()), VFILAP_pega_port(rec_.get()),
                                   T(VFILAP_pega_usuario(rec_.get())), T(wrong.c_str()), 0);
       }},
      {"closed port", 25317, AMQPLINK_FALHA_TCP, -1,
       [&] {
         return MSGQUEUE_conecta(&st, h_, T(host()), closed_port,
                                 T(VFILAP_pega_usuario(rec_.get())),
                                 T(VFILAP_pega_senha(rec_.get())), 0);
       }},
      {"desconecta unconnected", 25320, AMQPLINK_DESCONECTADO, -1,
       [&] { return MSGQUEUE_desconecta(&st, h_); }},
      {"cria_fila_msg unconnected", 25326, AMQPLINK_DESCONECTADO, -1,
       [&] { return MSGQUEUE_cria_fila_msg(&st, h_, T(exchange()), T(key())); }},
      {"desvincula_fila unconnected", 25334, AMQPLINK_DESCONECTADO, -1,
       [&] { return MSGQUEUE_desvincula_fila(&st, h_, T(exchange()), T(key())); }},
      {"connect", 0, 0, 0, [&] { return connect(&st); }},
      {"publish to a missing exchange", 25323, AMQPLINK_FECHADO, 404,
       [&] { return MSGQUEUE_envia_msg(&st, h_, T("nao_existe"), T(key()), T("x")); }},
      {"receive from a missing queue", 25331, AMQPLINK_FECHADO, 404,
       [&] { return MSGQUEUE_recebe_msg(&st, h_, T("fila_que_nao_ha"), 0, &word); }},
      {"destroi ignores amqplink's status", 0, -7, -1, [&] { return MSGQUEUE_destroi(0); }},
      {"libera ignores amqplink's status", 0, -7, -1, [&] { return MSGQUEUE_libera(0); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Reset for each row, so -7 afterwards means that the call did not write the status, as
    // expected for the destroi and libera rows.
    st = -7;
    EXPECT_EQ(r.call(), r.result);
    EXPECT_EQ(st, r.status);
    // The detail is read right after the row's call, before another row can change the handle's
    // last status.
    if (r.detail >= 0) {
      value = -7;
      EXPECT_EQ(MSGQUEUE_ultimo_status(&value, h_), MSGQUEUE_OK);  // copies and gives 0
      EXPECT_EQ(value, r.detail);
    }
  }
  EXPECT_EQ(last, 403);  // filled by x_conecta after the refused login
  // The refused receive must not produce a message: only the empty-queue status makes the
  // forwarder itself write the word.
  EXPECT_EQ(word, 0);
  // ultimo_status of a null handle: amqplink's 29102 is the value, result 0.
  EXPECT_EQ(MSGQUEUE_ultimo_status(&value, 0), MSGQUEUE_OK);
  // Here the null-argument code arrives as the value, since this slot passes the function's return
  // on and does not treat it as an error.
  EXPECT_EQ(value, AMQPLINK_ARG_NULO);
}

}  // namespace
