// The forwarders' registry codes without a broker: a library without the
// functions, no library, a failed initialisation, and the real unload.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "vorn/amqplink.h"
#include "vorn/msgqueue.h"
#include "vorn/plat/testing.hpp"
#include "vorn/testing/support.hpp"

namespace {

// MSGQUEUE_cria takes the address of the handle as an integer, so the tests pass &handle through
// this cast.
intptr_t P(const void* p) { return reinterpret_cast<intptr_t>(p); }

bool amqplink_mapped() {
  return vorn::testing::read_file("/proc/self/maps").find("/libamqplink.so") != std::string::npos;
}

class MsgqueueCodes : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    ::unsetenv("VORNPLAT_LIB_AMQPLINK_DLL");
    // Must follow the unsetenv, so that settings read for an earlier case are not carried into
    // this one.
    vorn::plat::testing::reload_settings();
  }
  void TearDown() override {
    // Ends the registry here because its state belongs to the process, not to the fixture: a
    // loaded library or a kept failure would otherwise reach the next case.
    MSGQUEUE_termina();
    ::unsetenv("VORNPLAT_LIB_AMQPLINK_DLL");
    TempWorkDir::TearDown();
  }
};

struct Forwarder {
  const char* name;
  // The code expected when the library cannot supply this function; it differs for each forwarder,
  // so a wrong code also tells which entry was mixed up.
  int fetch_code;
  // The lambdas copy the pointers, not what they point to, so the caller's status and word must
  // outlive the vector.
  std::function<int()> call;
};

// Every forwarder, called with harmless arguments (none reaches a function).
std::vector<Forwarder> forwarders(int32_t* st, intptr_t* word) {
  return {
      {"cria", 25311, [=] { return MSGQUEUE_cria(st, P(word)); }},
      {"destroi", 25314, [=] { return MSGQUEUE_destroi(0); }},
      {"conecta", 25316, [=] { return MSGQUEUE_conecta(st, 0, 0, 0, 0, 0, 0); }},
      {"desconecta", 25319, [=] { return MSGQUEUE_desconecta(st, 0); }},
      {"envia_msg", 25322, [=] { return MSGQUEUE_envia_msg(st, 0, 0, 0, 0); }},
      {"cria_fila_msg", 25325, [=] { return MSGQUEUE_cria_fila_msg(st, 0, 0, 0); }},
      {"libera", 25328, [=] { return MSGQUEUE_libera(0); }},
      {"recebe_msg", 25330, [=] { return MSGQUEUE_recebe_msg(st, 0, 0, 0, word); }},
      {"desvincula_fila", 25333, [=] { return MSGQUEUE_desvincula_fila(st, 0, 0, 0); }},
      {"ultimo_status", 25336, [=] { return MSGQUEUE_ultimo_status(st, 0); }},
  };
}

TEST_F(MsgqueueCodes, LibraryWithoutTheFunctionsGivesEachFetchCodeTwice) {
  ::setenv("VORNPLAT_LIB_AMQPLINK_DLL", "libamqplink_vazio.so", 1);
  // -7 is a marker: if it is still there afterwards, nothing wrote the status.
  int32_t st = -7;
  intptr_t word = 0;
  for (const Forwarder& f : forwarders(&st, &word)) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.call(), f.fetch_code);
    // The second call shows that a failed fetch is reported the same way again, not only on the
    // first try.
    EXPECT_EQ(f.call(), f.fetch_code);
  }
  EXPECT_EQ(st, -7);  // no function ran, no status was written
  EXPECT_FALSE(amqplink_mapped());
}

TEST_F(MsgqueueCodes, MissingLibraryGivesTheFetchCode) {
  ::setenv("VORNPLAT_LIB_AMQPLINK_DLL", "libamqplink_que_nao_existe.so", 1);
  int32_t st = -7;
  intptr_t handle = 0;
  EXPECT_EQ(MSGQUEUE_cria(&st, P(&handle)), 25311);
  EXPECT_EQ(MSGQUEUE_cria(&st, P(&handle)), 25311);
  EXPECT_EQ(st, -7);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(MSGQUEUE_inicializa(), MSGQUEUE_OK);  // the registry itself is fine
}

TEST_F(MsgqueueCodes, FailedInitialisationIsKeptUntilTermina) {
  int32_t st = -7;
  intptr_t handle = 0;
  {
    // The failure is limited to this block, so the codes in the loop below come from the
    // remembered failure and not from another failed allocation.
    vorn::plat::testing::FailAllocation fail(1);  // the registry's own block
    EXPECT_EQ(MSGQUEUE_cria(&st, P(&handle)), MSGQUEUE_ERRO_REGISTRO);
  }
  for (const Forwarder& f : forwarders(&st, &handle)) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.call(), MSGQUEUE_INICIO_FALHOU);
  }
  EXPECT_EQ(MSGQUEUE_inicializa(), MSGQUEUE_INICIO_FALHOU);
  int32_t x_last = -7;
  // This variant has a second output, which must also stay untouched when the registry did not
  // start.
  EXPECT_EQ(MSGQUEUE_x_conecta(&st, &x_last, 0, 0, 0, 0, 0, 0), MSGQUEUE_INICIO_FALHOU);
  EXPECT_EQ(x_last, -7);
  EXPECT_EQ(st, -7);
  MSGQUEUE_termina();
  // The same call that failed above now succeeds, since termina dropped the kept failure and
  // allocation works again.
  EXPECT_EQ(MSGQUEUE_cria(&st, P(&handle)), MSGQUEUE_OK);
  EXPECT_EQ(st, AMQPLINK_OK);
  ASSERT_NE(handle, 0);
  EXPECT_EQ(MSGQUEUE_destroi(handle), MSGQUEUE_OK);
}

TEST_F(MsgqueueCodes, TerminaUnloadsAmqplinkAndTheNextCallLoadsItAgain) {
  // Holds only if the previous case unloaded the library, which the fixture's TearDown takes care
  // of.
  EXPECT_FALSE(amqplink_mapped());
  // The second round is the real check of loading again: it starts from the state that termina
  // left at the end of the first.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    int32_t st = -7;
    intptr_t handle = 0;
    ASSERT_EQ(MSGQUEUE_cria(&st, P(&handle)), MSGQUEUE_OK);
    EXPECT_EQ(st, AMQPLINK_OK);
    EXPECT_TRUE(amqplink_mapped());
    // Unconnected: the status codes of the slots, with amqplink's status.
    EXPECT_EQ(MSGQUEUE_desconecta(&st, handle), 25320);
    // desconecta's fetch code is 25319, so 25320 above means the function was found and ran; the
    // status comes from the library itself.
    EXPECT_EQ(st, AMQPLINK_DESCONECTADO);
    int32_t value = -7;
    EXPECT_EQ(MSGQUEUE_ultimo_status(&value, handle), MSGQUEUE_OK);
    EXPECT_EQ(value, 0);
    // A null output is accepted, and the call still reports success.
    EXPECT_EQ(MSGQUEUE_ultimo_status(nullptr, handle), MSGQUEUE_OK);
    EXPECT_EQ(MSGQUEUE_destroi(handle), MSGQUEUE_OK);
    MSGQUEUE_termina();
    EXPECT_FALSE(amqplink_mapped());
  }
}

}  // namespace
