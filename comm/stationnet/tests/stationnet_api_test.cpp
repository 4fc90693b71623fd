// The C exports of the shared library in this process: settings, the
// settings files, the blocks the host reads, installation codes and the
// answers before installation.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "vorn/plat/testing.hpp"
#include "vorn/plat/testing_net.hpp"
#include "vorn/stationnet.h"
#include "vorn/tcppoll.h"
#include "vorn/testing/support.hpp"
#include "vorn/testing/tcp.hpp"

namespace {

namespace vt = vorn::testing;
namespace pt = vorn::plat::testing;

class Api : public vt::TempWorkDir {
 protected:
  void SetUp() override {
    vt::TempWorkDir::SetUp();
    pt::restart_deadline_clock();
  }
  // Uninstalls while the working folder still exists. Cases that never install pass through here
  // too, so the call must also work with nothing installed.
  void TearDown() override {
    VNETB_desinstala();
    vt::TempWorkDir::TearDown();
  }
  static const unsigned char* config_bytes() {
    return reinterpret_cast<const unsigned char*>(VTCP_aponta_config());
  }
  // Joins two bytes, low one first: 44 and 1 give 44 + 256 = 300.
  static int u16_at(int off) { return config_bytes()[off] | (config_bytes()[off + 1] << 8); }
  static void pump_ms(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      VNETB_real_escalador();
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  }
  // The listener lives in this same process, so the scheduler has to run before each probe;
  // waiting alone would not open the port. When false is expected, the whole of ms is spent.
  static bool listening_within(int port, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      VNETB_real_escalador();
      if (vt::wait_listening(port, 1)) return true;
    }
    return false;
  }
};

// Three single-byte cells sit at offsets 0 to 2 and two-byte cells start at 4. T4 is at 16 with
// default 30 and T3 at 18 with default 5, so swapping them would show. The value 300 needs both
// bytes of its cell, and the lower-case t4 shows that case does not matter in names.
TEST_F(Api, SettingsBlockLayoutWithT4BeforeT3) {
  // Defaults at load.
  const unsigned char want[26] = {10, 0, 3, 0,  64, 0, 0, 0,  0, 0,  4, 0,  5,
                                  0,  5, 0, 30, 0,  5, 0, 45, 0, 45, 0, 15, 0};
  EXPECT_EQ(std::memcmp(config_bytes(), want, sizeof want), 0);
  ASSERT_EQ(VTCP_tratou_argumento("T3=7"), 1);
  ASSERT_EQ(VTCP_tratou_argumento("t4=300"), 1);
  EXPECT_EQ(u16_at(16), 300);  // T4
  EXPECT_EQ(u16_at(18), 7);    // T3
  EXPECT_STREQ(VTCP_aponta_nome_cfg(), "VTCP.CFG");
  EXPECT_STREQ(VTCP_aponta_nome2_cfg(), "VTCPA.CFG");
  EXPECT_EQ(VTCP_reset(), 0);
}

// The rows share one settings block and run in order, so after a refusal the value column holds
// what was there before. The row sessoes=256 still expects the 12 set just above it, while T5=
// expects the default 45. FILARX2=-1 expects 9 because the plain FILARX=9 earlier also filled the
// cell at offset 8. Inserting or moving a row can therefore change what later rows must expect.
TEST_F(Api, SettingsAreTakenOnlyWithGoodValues) {
  struct Case {
    const char* text;
    int taken;
    int offset;  // of the cell in the settings block, -1 none
    int width;
    int value;
  } cases[] = {
      {"SESSOES=12", 1, 0, 1, 12},
      {"sessoes=256", 0, 0, 1, 12},
      {"CADAVEZ=2", 1, 1, 1, 2},
      {"CTRLISTEN=x", 0, 2, 1, 3},
      {"FILARX=9", 1, 4, 2, 9},
      {"FILARX1=8", 1, 6, 2, 8},
      {"FILARX7=8", 1, 6, 2, 8},  // taken, changes nothing
      {"FILARX2=-1", 0, 8, 2, 9},
      {"FILATX=70000", 0, 10, 2, 4},
      {"FILATX=16", 1, 10, 2, 16},
      {"T1=2", 1, 12, 2, 2},
      {"T5=", 0, 20, 2, 45},
      {"T7=3", 1, 24, 2, 3},
      {"CNXFLAGS=4", 1, -1, 0, 0},
      {"MEUIP=127.0.0.1", 1, -1, 0, 0},
      {"MEUIP=localhost", 0, -1, 0, 0},
      {"SOMENTE_CLIENTE=1", 0, -1, 0, 0},
      {"PV.SENTINELA1=300", 0, -1, 0, 0},
      {"PV.SENTINELA1=200", 1, -1, 0, 0},
      {"pv.idle=-1", 1, -1, 0, 0},
      {"PV.NECESS=2", 1, -1, 0, 0},
      {"PV.LISTEN=2", 1, -1, 0, 0},
      {"PV.EXPIRANOME=65536", 0, -1, 0, 0},
      {"PV.IPBASE=10.0.0.256", 0, -1, 0, 0},
      {"PV.IPBASE=10.0.0.100", 1, -1, 0, 0},
      {"PV.012=10.0.0.12", 1, -1, 0, 0},
      {"PV.12=10.0.0.12", 0, -1, 0, 0},
      {"PV.012=host", 0, -1, 0, 0},
      {"PV.OUTRA=1", 0, -1, 0, 0},
      {"OUTRA=1", 0, -1, 0, 0},
      {"", 0, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(VTCP_tratou_argumento(c.text), c.taken);
    // Rows with offset -1 check only whether the setting was taken, as their value has no cell in
    // this block.
    if (c.offset >= 0) {
      EXPECT_EQ(c.width == 1 ? config_bytes()[c.offset] : u16_at(c.offset), c.value);
    }
  }
  EXPECT_EQ(VTCP_tratou_argumento(nullptr), 0);
}

// A setting's value is the whole text as one decimal number within the
// cell's range (leading blanks and a sign allowed): a value out of range or
// followed by anything else is refused, never wrapped or clamped.
TEST_F(Api, SettingValuesAreWholeDecimalTextsInRange) {
  struct Case {
    const char* value;
    int idle_taken;  // PV.IDLE=, a signed 32-bit cell
    int filatx;      // FILATX=, a 16-bit cell; -1 refused
  } cases[] = {
      {"", 0, -1},
      {"+", 0, -1},
      {"-0", 1, 0},
      {" 12", 1, 12},
      {"2147483647", 1, -1},
      {"2147483648", 0, -1},
      {"-2147483649", 0, -1},
      {"99999999999999999999", 0, -1},
      {"12abc", 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("value \"") + c.value + "\"");
    // Puts a known 16 back before each row, so a refused value shows as 16 and not as a leftover,
    // such as the 0 that "-0" stores.
    ASSERT_EQ(VTCP_tratou_argumento("FILATX=16"), 1);
    EXPECT_EQ(VTCP_tratou_argumento((std::string("PV.IDLE=") + c.value).c_str()), c.idle_taken);
    // The comparison gives the expected return code: 1 for a value that fits the cell, 0 for the
    // refusal mark -1. 2147483647 is taken by PV.IDLE but refused here, since it does not fit 16
    // bits.
    EXPECT_EQ(VTCP_tratou_argumento((std::string("FILATX=") + c.value).c_str()), c.filatx >= 0);
    EXPECT_EQ(u16_at(10), c.filatx >= 0 ? c.filatx : 16);
  }
}

// The highest base taken is 64256. Adding station 255 and four more blocks of 256, the span of
// source ports the core tests use, gives 64256 + 255 + 1024 = 65535, the last port there is. A
// refused row must leave the port of the last accepted one.
TEST_F(Api, BasePortStaysWhereEveryStationPortFits) {
  struct Case {
    const char* text;
    int taken;
    int port;
  } cases[] = {
      {"PV.PORT=64256", 1, 64256}, {"PV.PORT=64257", 0, 64256}, {"PV.PORT=0", 0, 64256},
      {"PV.PORT=65535", 0, 64256}, {"PV.PORT=1", 1, 1},         {"PV.PORT=27000", 1, 27000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(VTCP_tratou_argumento(c.text), c.taken);
    EXPECT_EQ(VTCPV_pega_port_inicial(), c.port);
  }
}

// The text becomes exactly five characters: upper-cased, cut when longer, filled with underscores
// when shorter, so loja gives LOJA_. A control byte or a byte above 127 brings back VNETB for the
// whole text. The setting itself is still taken with 1 in those rows; the result shows only after
// installing. One literal is split in two because the hex escape would otherwise swallow the b
// after it.
TEST_F(Api, SubnetTextIsFixedAtInstallation) {
  struct Case {
    const char* setting;
    const char* subnet;
  } cases[] = {
      {"PV.SUBREDE=loja", "LOJA_"},
      {"PV.SUBREDE=abcdefg", "ABCDE"},
      {"PV.SUBREDE=", "_____"},
      {"PV.SUBREDE=a\x01"
       "b",
       "VNETB"},
      {"PV.SUBREDE=caf\xe9", "VNETB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subnet);
    ASSERT_EQ(VTCP_tratou_argumento(c.setting), 1);
    ASSERT_EQ(VTCP_instala(), 0);
    EXPECT_STREQ(VNETB_aponta_subrede(), c.subnet);
    // The next row's text takes effect only through a fresh installation, so this one has to be
    // undone first.
    VTCP_desinstala();
  }
}

TEST_F(Api, SettingsFilesAreReadWordByWord) {
  // VTCPA.CFG first, VTCP.CFG after it; a byte 26 ends a file; CR LF and LF
  // both end a line; a 300-character line is read whole.
  std::string filler(300 - std::strlen(" T5=9"), 'x');
  ASSERT_TRUE(vt::write_file(path("VTCPA.CFG"), "T1=8 T2=8\r\nT3=8\n"));
  // The tab checks that blanks other than spaces part words. The filler is a single unknown word
  // of 295 characters, which must be skipped without losing the T5 behind it.
  ASSERT_TRUE(vt::write_file(path("VTCP.CFG"),
                             "T2=9\tMEUIP=127.0.0.1\r\n" + filler + " T5=9\nT6=9\x1aT7=9\n"));
  ASSERT_TRUE(vt::write_file(path("VTCPV_0.CFG"), "PV.PORT=28000 SESSOES=3\n"));
  // Both station files set the port, so the 28000 expected below proves the order in which they
  // are read; 29000 would mean file 9 came last.
  ASSERT_TRUE(vt::write_file(path("VTCPV_9.CFG"), "PV.PORT=29000 PV.IDLE=5\n"));
  ASSERT_EQ(VNETB_instala(), 0);
  EXPECT_EQ(u16_at(12), 8);                     // T1 from VTCPA.CFG
  EXPECT_EQ(u16_at(14), 9);                     // T2: VTCP.CFG read last
  EXPECT_EQ(u16_at(18), 8);                     // T3
  EXPECT_EQ(u16_at(20), 9);                     // T5 at the end of the long line
  EXPECT_EQ(u16_at(22), 9);                     // T6 before the byte 26
  EXPECT_EQ(u16_at(24), 15);                    // T7 after it: not read
  EXPECT_EQ(config_bytes()[0], 10);             // only PV. words count in the station files
  EXPECT_EQ(VTCPV_pega_port_inicial(), 28000);  // VTCPV_0 read last
  char ip[32] = "x";
  // This address survives because it is read from a file during installation; one set by a call
  // beforehand is cleared.
  EXPECT_STREQ(VTCPV_pega_meu_ip(ip), "127.0.0.1");
}

TEST_F(Api, InstallationClearsTheOwnAddressAndAppliesMinimums) {
  ASSERT_EQ(VTCP_tratou_argumento("MEUIP=127.0.0.1"), 1);
  ASSERT_EQ(VTCP_tratou_argumento("SESSOES=0"), 1);
  ASSERT_EQ(VTCP_tratou_argumento("CADAVEZ=0"), 1);
  ASSERT_EQ(VTCP_tratou_argumento("CTRLISTEN=0"), 1);
  ASSERT_EQ(VTCP_tratou_argumento("FILARX=1"), 1);
  ASSERT_EQ(VTCP_tratou_argumento("FILATX=0"), 1);
  ASSERT_EQ(VNETB_instala(), 0);
  char ip[32] = "x";
  EXPECT_STREQ(VTCPV_pega_meu_ip(ip), "");  // given before installation: cleared
  EXPECT_EQ(VTCPV_pega_meu_ip(nullptr), nullptr);
  // The single-byte settings rise from 0 to 1 and the three FILARX cells from 1 to 2. FILATX is
  // different: its 0 becomes 4, not 2.
  const unsigned char want[12] = {1, 1, 1, 0, 2, 0, 2, 0, 2, 0, 4, 0};
  EXPECT_EQ(std::memcmp(config_bytes(), want, sizeof want), 0);
  EXPECT_EQ(VNETB_instala(), 0);  // already installed
}

TEST_F(Api, InstallationCodes) {
  // These point at the library's live size cells, so each is saved and put back right after its
  // check; otherwise the later installations would fail with the same codes. A wrong address size
  // gives 118, a wrong control size 119.
  int32_t* ender = TCPPOLL_aponta_tam_ender();
  int32_t* ctrl = TCPPOLL_aponta_tam_ctrl();
  const int32_t e = *ender, c = *ctrl;
  *ender = 0;
  EXPECT_EQ(VNETB_instala(), 118);
  *ender = e;
  *ctrl = 0;
  EXPECT_EQ(VTCP_instala(), 119);
  *ctrl = c;
  EXPECT_EQ(VNETB_semaf(), -1);  // not installed
  // Fails the first allocation, then the second and so on, until an installation gets through
  // without reaching the failing one. With three allocations, rounds 1 to 3 give 103 and round 4
  // succeeds. The break leaves the layer installed, which the checks after the loop rely on.
  for (int nth = 1; nth < 8; ++nth) {
    pt::FailAllocation fail(nth);
    const int r = VNETB_instala();
    if (r == 0) break;
    EXPECT_EQ(r, 103) << nth;
    EXPECT_EQ(VNETB_semaf(), -1) << nth;
  }
  EXPECT_EQ(VNETB_semaf(), -1);  // installed now, nothing waits
  EXPECT_EQ(VNETB_desinstala(), 0);
}

TEST_F(Api, CallsBeforeInstallationAndBadArguments) {
  unsigned char msg[64] = {};
  uint16_t sender = 77;
  EXPECT_EQ(VNETB_dispara(1, msg, 10), 0);
  EXPECT_EQ(VNETB_verif(0, 1), 0);
  EXPECT_EQ(VNETB_lemsg(0, &sender, msg), 0);
  // The 77 set above must survive: with no message to read, the sender is not written.
  EXPECT_EQ(sender, 77);
  EXPECT_EQ(VNETB_semaf(), -1);
  EXPECT_EQ(VNETB_real_escalador(), 0);
  EXPECT_EQ(VNETB_para(), 0);
  EXPECT_EQ(VNETB_reset(), 0);
  ASSERT_TRUE(vt::write_file(path("VTCP.CFG"), "MEUIP=127.0.0.1 SOMENTE_CLIENTE\n"));
  ASSERT_EQ(VNETB_instala(), 0);
  // Station 12 gets an address first, so the refusals that follow come from the arguments and not
  // from an unknown station.
  ASSERT_EQ(VTCP_tratou_argumento("PV.012=127.0.0.1"), 1);
  // Lengths outside 0-32756 and a null buffer with data give no id.
  EXPECT_EQ(VNETB_dispara(12, msg, -1), 0);
  // msg holds only 64 bytes, so the length must be refused before any data is read from it.
  EXPECT_EQ(VNETB_dispara(12, msg, VNETB_MAX_DADOS + 1), 0);
  EXPECT_EQ(VNETB_dispara(12, nullptr, 5), 0);
  // Unknown stations (no entry, no base address) give no id either.
  EXPECT_EQ(VNETB_dispara(13, msg, 5), 0);
  EXPECT_EQ(VNETB_verif(1, 999), 0);
  EXPECT_EQ(VNETB_verif(0, -5), 0);
  EXPECT_EQ(VNETB_lemsg(0, &sender, msg), 0);
  EXPECT_EQ(VNETB_notifica_falha(12), 0);
}

TEST_F(Api, CallerBlocks) {
  unsigned char stats[300];
  // The 0xAA fill shows how far the call writes: bytes 0 to 287 must turn to zero and byte 288
  // must stay as it was.
  std::memset(stats, 0xAA, sizeof stats);
  EXPECT_EQ(VNETB_estatistica(stats), 0);
  for (int i = 0; i < 288; ++i) ASSERT_EQ(stats[i], 0) << i;
  EXPECT_EQ(stats[288], 0xAA);
  const unsigned char defaults[18] = {0, 0, 0, 4, 4, 12, 10, 10, 8, 0, 4, 0, 64, 0, 8, 0, 1, 0};
  unsigned char block[18] = {};
  EXPECT_EQ(VNETB_leconf(block), 0);
  EXPECT_EQ(std::memcmp(block, defaults, 18), 0);
  EXPECT_EQ(std::memcmp(VNETB_aponta_config(), defaults, 18), 0);
  unsigned char other[18];
  // Values 1 to 18 differ from one another, so bytes stored in the wrong order would fail the
  // comparison.
  for (int i = 0; i < 18; ++i) other[i] = static_cast<unsigned char>(i + 1);
  EXPECT_EQ(VNETB_muda_conf(other), 0);
  EXPECT_EQ(std::memcmp(VNETB_aponta_config(), other, 18), 0);
  // The block belongs to the library, not to the fixture, so the defaults go back for cases that
  // run later in this process.
  VNETB_muda_conf(defaults);
  EXPECT_STREQ(VNETB_aponta_nome_arq_dump(), "");
  EXPECT_EQ(VNETB_carrega_cfg(), 0);
  EXPECT_STREQ(VNETB_aponta_subrede(), "VNETB");
}

TEST_F(Api, ListensOnBasePortPlusOwnStationUnlessClientOnly) {
  const int port = vt::free_port();
  // Keeps the base at 1 or more, since 0 is refused. With a free port of 40000 the base is 39997,
  // and station 3 listens on 39997 + 3.
  ASSERT_GT(port, 3);
  const std::string base = "PV.PORT=" + std::to_string(port - 3);
  ASSERT_TRUE(vt::write_file(path("VTCP.CFG"), "MEUIP=127.0.0.1 " + base + " SOMENTE_CLIENTE\n"));
  ASSERT_EQ(VNETB_instala(), 0);
  // 259 modulo 256 is 3, the same station as in the second half, so only SOMENTE_CLIENTE can
  // explain the closed port.
  VNETB_endereco(3 + 256);  // taken modulo 256
  VNETB_reset();
  EXPECT_FALSE(listening_within(port, 300));
  // The rewritten file is read only by a new installation, which must also drop the client-only
  // setting of the first.
  VNETB_desinstala();
  ASSERT_TRUE(vt::write_file(path("VTCP.CFG"), "MEUIP=127.0.0.1 " + base + "\n"));
  ASSERT_EQ(VNETB_instala(), 0);
  VNETB_endereco(3);
  VNETB_reset();
  EXPECT_TRUE(listening_within(port, 3000));
  VNETB_para();
  // Gives the scheduler time to close the listener, because the single probe below does not drive
  // it.
  pump_ms(200);
  EXPECT_FALSE(vt::wait_listening(port, 1));
  VNETB_reset();
  EXPECT_TRUE(listening_within(port, 3000));
}

}  // namespace
