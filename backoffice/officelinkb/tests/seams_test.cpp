// The reply-copy and dump numbers wrap at 1000 (the counters set through
// the library's seams), against the peer with the real HTTP client.
#include <gtest/gtest.h>

#include <string>

#include "fixture.hpp"
#include "vorn/officelinkb_testing.hpp"
#include "vorn/xmlwrap.h"

namespace {

using officelinkb_test::PeerCase;
using vorn::testing::file_exists;
using vorn::testing::write_file;

class Copies : public PeerCase {};

TEST_F(Copies, ThousandthCopyIsNumberZero) {
  ASSERT_TRUE(write_file(path("VMWS1401.CFG"), "endereco=" + peer().address() + "\npath=x/\n"));
  ASSERT_TRUE(peer().script(R"({"buscarMensagemPDV": [{"reply": {"return": "<M/>"}}]})"));
  XMLWRAP* in = nullptr;
  ASSERT_EQ(XMLWRAP_carrega_string(&in, "<Q/>"), 0);
  *OFFICELINK_aponta_log_opcoes() = 8;
  // The counter is advanced before the name is formed: from 998 the first copy is 0999, the next
  // wraps to 0000 and the third is 0001.
  officelinkb::testing::muda_contador_mpdv(998);
  for (const char* name : {"mpdv0999.XML", "mpdv0000.XML", "mpdv0001.XML"}) {
    XMLWRAP* out = nullptr;
    ASSERT_EQ(OFFICELINK_busca_mensagem(1, 2, &in, &out), 0);
    EXPECT_TRUE(file_exists(path(name))) << name;
    // Each pass starts with a null handle and releases the reply it received, so no document is
    // carried into the next call.
    XMLWRAP_descarta(&out);
  }
  *OFFICELINK_aponta_log_opcoes() = 0;
  XMLWRAP_descarta(&in);
}

// The movement and gift-card dump counters wrap at 1000 each on their own.
TEST_F(Copies, MovementAndGiftCardDumpsWrap) {
  // The two services read different configuration files, so both are pointed at the same peer.
  for (const char* file : {"VMWS1002.CFG", "VMWS0901.CFG"})
    ASSERT_TRUE(write_file(path(file), "endereco=" + peer().address() + "\npath=x/\n"));
  ASSERT_TRUE(peer().script(R"({"AtualizaMovimento": [{"reply": {"return": "<MOV/>"}}],)"
                            R"( "Autorizador": [{"reply": {"return": "<GIFT/>"}}]})"));
  XMLWRAP* in = nullptr;
  ASSERT_EQ(XMLWRAP_carrega_string(&in, "<Q/>"), 0);
  *OFFICELINK_aponta_log_opcoes() = 8;
  // The counters start one apart to show that neither drives the other: movements go from 999 to
  // 000 in three digits, while gift cards, set to 999, wrap on their first dump to 0000 in four
  // digits.
  officelinkb::testing::muda_contador_movimento(998);
  officelinkb::testing::muda_contador_giftcard(999);
  for (const char* name : {"movDB999.XML", "movDB000.XML"}) {
    XMLWRAP* out = nullptr;
    ASSERT_EQ(OFFICELINK_tx_mov(1, 2, &in, &out), 0);
    EXPECT_TRUE(file_exists(path(name))) << name;
    XMLWRAP_descarta(&out);
  }
  // These names must appear although the movement counter has already wrapped, which a shared
  // counter would not produce.
  for (const char* name : {"gift0000.XML", "gift0001.XML"}) {
    XMLWRAP* out = nullptr;
    ASSERT_EQ(OFFICELINK_giftcard(0, 0, &in, &out), 0);
    EXPECT_TRUE(file_exists(path(name))) << name;
    XMLWRAP_descarta(&out);
  }
  *OFFICELINK_aponta_log_opcoes() = 0;
  XMLWRAP_descarta(&in);
}

}  // namespace
