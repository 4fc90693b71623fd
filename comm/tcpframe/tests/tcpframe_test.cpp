// Framed messages against a socat echo (a correct framed echo for every
// mode) and scripted Python peers that send and check exact bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "vorn/plat/testing.hpp"
#include "vorn/plat/testing_net.hpp"
#include "vorn/tcpframe.h"
#include "vorn/tcppoll.h"
#include "vorn/testing/support.hpp"
#include "vorn/testing/tcp.hpp"

namespace {

namespace vt = vorn::testing;
namespace pt = vorn::plat::testing;

// The idle hook is a plain function pointer without a context argument, so its calls have to be
// counted in a global. The count survives from one test to the next, and a test that reads it must
// zero it first.
std::atomic<int> g_idle{0};
void VR_CDECL count_idle() { g_idle.fetch_add(1); }

// Gives each test a new record and a null idle hook. The hook cell is reached without a record, so
// it is shared by the whole process and has to be cleared at both ends, or a hook set by one test
// would run in the next.
class TcpFrame : public vt::TempWorkDir {
 protected:
  void SetUp() override {
    vt::TempWorkDir::SetUp();
    pt::restart_deadline_clock();
    *TCPFRAME_aponta_pf_escalador() = nullptr;
    TCPFRAME_cria(&rec);
  }
  void TearDown() override {
    // Several tests destroy the record themselves before this runs, so the fixture relies on a
    // second destroy of the same record being harmless.
    TCPFRAME_destroi(&rec);
    *TCPFRAME_aponta_pf_escalador() = nullptr;
    vt::TempWorkDir::TearDown();
  }
  // Sets the address, then connects; returns the connect result, 0 for success. The two setters
  // are ignored while the record is connected, so a test that wants another peer must disconnect
  // or create the record again first.
  int connect(int port) {
    TCPFRAME_muda_ip(&rec, "127.0.0.1");
    TCPFRAME_muda_port(&rec, port);
    return TCPFRAME_conecta(&rec);
  }
  TCPFRAME_CONEXAO rec;
};

// Byte i is (i * 31 + seed) mod 256: seed 1 gives 1, 32, 63. As 31 is odd, the pattern runs
// through all 256 values before it repeats, so a lost or shifted byte shows up in a comparison.
// Long messages therefore contain newlines, which mode 2 callers must replace.
std::string bytes(std::size_t n, int seed = 1) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed) & 0xFF);
  return s;
}

// A peer that reads `n` bytes and prints them in hex (nothing when none
// came within a second).
const char kReadHex[] = R"PY(
s = listen()
c, a = s.accept()
c.settimeout(1.0)
n = int(sys.argv[1])
data = b""
try:
    while len(data) < n:
        part = c.recv(n - len(data))
        if not part:
            break
        data += part
except socket.timeout:
    pass
say("GOT " + data.hex())
time.sleep(0.5)
)PY";

// A peer that sends the hex bytes of its argument (or of the file named
// after an @), then waits.
const char kSendHex[] = R"PY(
s = listen()
c, a = s.accept()
arg = sys.argv[1]
c.sendall(open(arg[1:], "rb").read() if arg.startswith("@") else bytes.fromhex(arg))
say("SENT")
time.sleep(float(sys.argv[2]) if len(sys.argv) > 2 else 5)
)PY";

// The loop variable is unsigned so that bytes from 0x80 up give an index of 8 to 15 and not a
// negative one. Lower-case digits match what Python's hex() prints, since the tests compare the
// two as text.
std::string hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) {
    h += d[c >> 4];
    h += d[c & 15];
  }
  return h;
}

TEST_F(TcpFrame, RecordLayout) {
  EXPECT_EQ(sizeof(TCPFRAME_CONEXAO), static_cast<std::size_t>(TCPFRAME_TAM_CONEXAO));
  EXPECT_EQ(rec.conectado, 0);
  EXPECT_EQ(rec.porta, 0);
  EXPECT_EQ(rec.endereco[0], '\0');
  EXPECT_EQ(rec.ctrl, nullptr);
}

// ---- what goes on the wire

TEST_F(TcpFrame, HeadersOnTheWire) {
  // Mode 0 sends a 16-bit length, low byte first: 300 is 0x012C, hence 2c 01. Mode 1 sends five
  // decimal digits, and mode 2 has no header but ends with a newline. The binary heads pass their
  // length to std::string because a plain literal would stop at the first zero byte.
  struct Case {
    int mode;
    std::size_t len;
    std::string head;
  } cases[] = {
      {1, 42, "00042"},
      {0, 300, std::string("\x2c\x01", 2)},
      {0, 0, std::string("\0\0", 2)},
      {2, 3, ""},
  };
  for (const Case& k : cases) {
    const std::string body = bytes(k.len, k.mode);
    // The peer reads until it has this many bytes, so header and terminator must be counted: 5 +
    // 42 = 47, 2 + 300 = 302, 2 + 0 = 2, and 3 + 1 = 4 for mode 2.
    const std::size_t wire_len = k.head.size() + body.size() + (k.mode == 2 ? 1 : 0);
    vt::PythonPeer peer(kReadHex, {std::to_string(wire_len)});
    ASSERT_TRUE(peer.ok());
    TCPFRAME_cria(&rec);
    ASSERT_EQ(connect(peer.port()), 0);
    std::string msg = body;
    // A newline inside a mode 2 body would end the message early, so the body must not hold one.
    if (k.mode == 2)
      for (char& c : msg)
        if (c == '\n') c = 'n';
    const std::string want2 = k.head + msg + (k.mode == 2 ? "\n" : "");
    EXPECT_EQ(TCPFRAME_modo_so_envia(&rec, k.mode, msg.data(), static_cast<int>(msg.size())), 0);
    EXPECT_EQ(peer.read_line(5000), "GOT " + hex(want2)) << "mode " << k.mode;
    TCPFRAME_destroi(&rec);
  }
}

TEST_F(TcpFrame, RefusedSendsPutNothingOnTheWire) {
  // Asking for a single byte is enough: if any of the refused sends wrote something, the peer
  // would print it. With nothing on the wire it gives up after a second and prints an empty "GOT
  // ".
  vt::PythonPeer peer(kReadHex, {"1"});
  ASSERT_TRUE(peer.ok());
  ASSERT_EQ(connect(peer.port()), 0);
  const std::string big(100000, 'b');
  // 18 answers a mode outside 0 to 2. 15 answers a length the header cannot express, a negative
  // length, or null data with a length above zero. None of them costs the connection.
  EXPECT_EQ(TCPFRAME_modo_so_envia(&rec, 3, "x", 1), 18);
  EXPECT_EQ(TCPFRAME_modo_so_envia(&rec, -1, "x", 1), 18);
  EXPECT_EQ(TCPFRAME_modo_so_envia(&rec, 0, big.data(), 70000), 15);   // wider than 16 bits
  EXPECT_EQ(TCPFRAME_modo_so_envia(&rec, 1, big.data(), 100000), 15);  // wider than 5 digits
  EXPECT_EQ(TCPFRAME_modo_so_envia(&rec, 0, big.data(), -1), 15);
  EXPECT_EQ(TCPFRAME_modo_so_envia(&rec, 0, nullptr, 5), 15);
  EXPECT_EQ(peer.read_line(5000), "GOT ");
  EXPECT_EQ(rec.conectado, 1);
}

TEST_F(TcpFrame, LargestMessagesEachModeCanFrame) {
  vt::SocatEcho echo;
  ASSERT_TRUE(echo.ok());
  ASSERT_EQ(connect(echo.port()), 0);
  // Larger than both messages, so the cut in the second case comes from the 16-bit count and not
  // from lack of room.
  std::vector<char> buf(100000);
  struct Case {
    int mode;
    // 65535 is the most a 16-bit header can hold, 99999 the most five digits can.
    int len;
  } cases[] = {{0, 65535}, {1, 99999}};
  for (const Case& k : cases) {
    const std::string msg = bytes(static_cast<std::size_t>(k.len), k.mode);
    uint16_t count = 0;
    const int r = TCPFRAME_modo_x_envia_e_recebe(&rec, k.mode, msg.data(), k.len, &count,
                                                 buf.data(), static_cast<int>(buf.size()), 10);
    if (k.len <= 65535) {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(count, k.len);
      EXPECT_EQ(std::string(buf.data(), static_cast<std::size_t>(count)), msg);
    } else {
      // The answer is longer than a 16-bit count can tell.
      EXPECT_EQ(r, 15);
      // The count stops at its maximum and does not wrap; 99999 cut to 16 bits would read 34463.
      EXPECT_EQ(count, 65535);
      EXPECT_EQ(std::string(buf.data(), 65535), msg.substr(0, 65535));
    }
  }
}

// ---- what comes back

TEST_F(TcpFrame, ReceiveEdgeCases) {
  // In "10 into 4" the header announces ten bytes: four are stored, and the other six must still
  // be read off, or the second copy would start in the middle of a body. The header is a separate
  // string because "\x00" directly followed by digits would be taken as one longer hex escape.
  struct Case {
    const char* name;
    int mode;
    std::string wire;
    int size;
    int result;
    std::string stored;
  } cases[] = {
      {"10 into 4", 0, std::string("\x0a\x00", 2) + "0123456789", 4, 15, "0123"},
      {"mode 1", 1, "00005hello", 100, 0, "hello"},
      {"bad digit", 1, "00A12hello", 100, 19, ""},
      {"line", 2, "OK\n", 100, 0, "OK"},
      {"long line", 2, "ABCDEF\n", 3, 15, "ABC"},
      {"empty", 0, std::string("\0\0", 2), 10, 0, ""},
  };
  for (const Case& k : cases) {
    // The same message twice: after the first, the stream is still framed.
    vt::PythonPeer peer(kSendHex, {hex(k.wire + k.wire)});
    ASSERT_TRUE(peer.ok());
    TCPFRAME_cria(&rec);
    ASSERT_EQ(connect(peer.port()), 0);
    std::vector<char> buf(static_cast<std::size_t>(k.size) + 1, '#');
    // Starts at a value no case expects, so the checks also show that the count is written on
    // failure; a bad digit must leave 0.
    uint16_t count = 999;
    EXPECT_EQ(TCPFRAME_modo_x_so_recebe(&rec, k.mode, &count, buf.data(), k.size, 5), k.result)
        << k.name;
    EXPECT_EQ(std::string(buf.data(), count), k.stored) << k.name;
    // After a bad length digit nobody knows where the next message begins, so there is no second
    // read to check.
    if (k.result != 19) {
      EXPECT_EQ(TCPFRAME_modo_x_so_recebe(&rec, k.mode, &count, buf.data(), k.size, 5), k.result)
          << k.name;
      EXPECT_EQ(std::string(buf.data(), count), k.stored) << k.name;
    }
    TCPFRAME_destroi(&rec);
  }
}

TEST_F(TcpFrame, CountedBufferForms) {
  const std::string msg = bytes(150);
  // 150 is 0x96, so the wire form is 96 00 and then the body.
  const std::string wire = std::string("\x96\x00", 2) + msg;
  {
    vt::PythonPeer peer(kSendHex, {hex(wire + wire)});
    ASSERT_TRUE(peer.ok());
    ASSERT_EQ(connect(peer.port()), 0);
    unsigned char buf[100];
    // In this form the count takes the first two bytes of the buffer, leaving 98 of the 100 for
    // data. It reports the bytes stored, not the 150 sent.
    EXPECT_EQ(TCPFRAME_so_recebe(&rec, buf, sizeof buf, 5), 15);
    uint16_t n;
    std::memcpy(&n, buf, 2);
    EXPECT_EQ(n, 98);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf) + 2, 98), msg.substr(0, 98));
    // Too small even for the count: read, dropped, nothing stored.
    unsigned char tiny[1] = {0x77};
    EXPECT_EQ(TCPFRAME_so_recebe(&rec, tiny, 1, 5), 15);
    EXPECT_EQ(tiny[0], 0x77);
    TCPFRAME_destroi(&rec);
  }
  // Send and receive in one call, over the echo.
  vt::SocatEcho echo;
  ASSERT_TRUE(echo.ok());
  TCPFRAME_cria(&rec);
  ASSERT_EQ(connect(echo.port()), 0);
  unsigned char buf[300];
  EXPECT_EQ(
      TCPFRAME_envia_e_recebe(&rec, msg.data(), static_cast<int>(msg.size()), buf, sizeof buf, 5),
      0);
  uint16_t n;
  std::memcpy(&n, buf, 2);
  EXPECT_EQ(n, 150);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf) + 2, 150), msg);
}

TEST_F(TcpFrame, OversizeAnswerInto16BitCount) {
  const std::string msg = bytes(70000);
  // As hex the body would be 140,000 characters, more than Linux takes in one argument, so the
  // peer reads it from a file. The leading "70000" is the mode 1 header.
  ASSERT_TRUE(vt::write_file(path("wire.bin"), "70000" + msg));
  vt::PythonPeer peer(kSendHex, {"@" + path("wire.bin")});
  ASSERT_TRUE(peer.ok());
  ASSERT_EQ(connect(peer.port()), 0);
  std::vector<char> buf(100000);
  uint16_t count = 0;
  EXPECT_EQ(
      TCPFRAME_modo_x_so_recebe(&rec, 1, &count, buf.data(), static_cast<int>(buf.size()), 10), 15);
  EXPECT_EQ(count, 65535);
  EXPECT_EQ(std::string(buf.data(), 65535), msg.substr(0, 65535));
  // The vector starts zeroed and the message's byte at this offset is 226, so a store beyond the
  // count would be seen.
  EXPECT_EQ(buf[65535], '\0');  // nothing past the count
}

TEST_F(TcpFrame, EchoRoundTripsInEveryMode) {
  vt::SocatEcho echo;
  ASSERT_TRUE(echo.ok());
  // All exchanges share one connection, so a byte left over from one would spoil the framing of
  // the next, even across a change of mode.
  ASSERT_EQ(connect(echo.port()), 0);
  for (int mode : {0, 1, 2}) {
    for (std::size_t len : {std::size_t(0), std::size_t(100), std::size_t(8192)}) {
      // With seed 2 the first newline falls at offset 248 and one follows every 256 bytes: none in
      // the 100-byte message, 32 in the 8192-byte one.
      std::string msg = bytes(len, mode);
      if (mode == 2)
        for (char& c : msg)
          if (c == '\n') c = ' ';
      std::vector<char> buf(10000);
      uint16_t count = 0;
      EXPECT_EQ(TCPFRAME_modo_x_envia_e_recebe(&rec, mode, msg.data(), static_cast<int>(len),
                                               &count, buf.data(), static_cast<int>(buf.size()), 5),
                0);
      EXPECT_EQ(std::string(buf.data(), count), msg) << mode << " " << len;
    }
  }
  std::vector<char> buf(300);
  uint16_t count = 0;
  const std::string msg = bytes(300);
  // The count has its own variable here, so a buffer of exactly the message size is enough.
  EXPECT_EQ(TCPFRAME_x_envia_e_recebe(&rec, msg.data(), 300, &count, buf.data(), 300, 5), 0);
  EXPECT_EQ(count, 300);
}

TEST_F(TcpFrame, ReceiveIntoAFileInEveryMode) {
  vt::SocatEcho echo;
  ASSERT_TRUE(echo.ok());
  ASSERT_EQ(connect(echo.port()), 0);
  for (int mode : {0, 1, 2}) {
    std::string msg = bytes(3000, mode);
    if (mode == 2)
      for (char& c : msg)
        if (c == '\n') c = '-';
    const std::string file = path("in" + std::to_string(mode) + ".bin");
    // The file exists beforehand, so a receive that appended to it would fail the comparison.
    ASSERT_TRUE(vt::write_file(file, "old contents that must go, much longer than nothing"));
    ASSERT_EQ(TCPFRAME_modo_so_envia(&rec, mode, msg.data(), static_cast<int>(msg.size())), 0);
    EXPECT_EQ(TCPFRAME_modo_recebe_em_arq(&rec, mode, file.c_str(), 5), 0);
    ASSERT_TRUE(vt::write_file(path("want.bin"), msg));
    EXPECT_EQ(std::system(("cmp -s " + file + " " + path("want.bin")).c_str()), 0) << mode;
  }
  ASSERT_EQ(TCPFRAME_so_envia(&rec, "abc", 3), 0);
  EXPECT_EQ(TCPFRAME_recebe_em_arq(&rec, path("abc.bin").c_str(), 5), 0);
  EXPECT_EQ(vt::read_file(path("abc.bin")), "abc");
  // A file that cannot be made.
  EXPECT_EQ(TCPFRAME_recebe_em_arq(&rec, path("no/such/dir/x.bin").c_str(), 1), 17);
  EXPECT_EQ(TCPFRAME_modo_recebe_em_arq(&rec, 3, path("x.bin").c_str(), 1), 18);
}

// ---- addresses and connecting

TEST_F(TcpFrame, AddressAndPortChanges) {
  TCPFRAME_muda_ip(&rec, "10.1.2.3");
  EXPECT_STREQ(rec.endereco, "10.1.2.3");
  // The refused texts leave the previous address in place. The last one is well formed, yet it
  // equals the value the classic inet_addr returns for failure.
  for (const char* bad : {"host", "1.2.3", "", "255.255.255.255"}) {
    TCPFRAME_muda_ip(&rec, bad);
    EXPECT_STREQ(rec.endereco, "10.1.2.3") << bad;
  }
  TCPFRAME_muda_ip(&rec, nullptr);
  EXPECT_STREQ(rec.endereco, "10.1.2.3");
  vt::SocatEcho echo;
  ASSERT_TRUE(echo.ok());
  ASSERT_EQ(connect(echo.port()), 0);
  // While connected, both setters do nothing, so the record keeps describing the peer it is really
  // talking to.
  TCPFRAME_muda_ip(&rec, "10.9.9.9");
  TCPFRAME_muda_port(&rec, 1);
  EXPECT_STREQ(rec.endereco, "127.0.0.1");
  EXPECT_EQ(rec.porta, echo.port());
  EXPECT_EQ(TCPFRAME_conecta(&rec), 0);  // already connected
  EXPECT_EQ(TCPFRAME_desconecta(&rec), 0);
  EXPECT_EQ(rec.conectado, 0);
  EXPECT_EQ(rec.ctrl, nullptr);
  EXPECT_EQ(rec.remoto, nullptr);
}

TEST_F(TcpFrame, ForcedLocalPortIsTheSourcePort) {
  char local[64] = {};
  TCPPOLL_endereco_local(local);
  if (!local[0]) GTEST_SKIP() << "this host's name has no IPv4 address";
  vt::PythonPeer peer(R"PY(
s = listen()
c, a = s.accept()
say("PEER %d" % a[1])
time.sleep(1)
)PY");
  ASSERT_TRUE(peer.ok());
  const int lp = vt::free_port();
  // SetUp has already created a plain record; it is destroyed before being created again with a
  // fixed local port.
  TCPFRAME_destroi(&rec);
  ASSERT_EQ(TCPFRAME_cria_com_port_forcado(&rec, lp), 0);
  ASSERT_NE(rec.local, nullptr);
  ASSERT_EQ(connect(peer.port()), 0);
  EXPECT_EQ(peer.read_line(5000), "PEER " + std::to_string(lp));
}

TEST_F(TcpFrame, ConnectFailures) {
  // Invalid address text (never set) and a closed port (real time, 3 s).
  EXPECT_EQ(TCPFRAME_conecta(&rec), 7);
  EXPECT_EQ(rec.ctrl, nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  // A closed loopback port refuses at once, so the lower time bound shows that the call does not
  // give up on the first refusal.
  EXPECT_EQ(connect(vt::free_port()), 11);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  EXPECT_GE(ms, 1900);
  EXPECT_LE(ms, 4500);
  EXPECT_EQ(rec.conectado, 0);
  EXPECT_EQ(rec.ctrl, nullptr);
  EXPECT_EQ(rec.remoto, nullptr);
}

TEST_F(TcpFrame, ConnectResourceAndPathFaults) {
  vt::SocatEcho echo;
  ASSERT_TRUE(echo.ok());
  TCPFRAME_muda_ip(&rec, "127.0.0.1");
  TCPFRAME_muda_port(&rec, echo.port());
  {
    int32_t* cell = TCPPOLL_aponta_tam_ctrl();
    const int32_t keep = *cell;
    *cell = 0;
    // This must stay an EXPECT: an ASSERT would leave the test before the cell is restored, and
    // later connects in the process would fail too.
    EXPECT_EQ(TCPFRAME_conecta(&rec), 1);
    *cell = keep;
  }
  struct Alloc {
    int nth;
    int result;
  } allocs[] = {{1, 3}, {2, 5}, {3, 16}};  // address, control, the control's own block
  for (const Alloc& a : allocs) {
    // The injected failure is scoped to one pass of the loop, so each case starts with normal
    // allocation again.
    pt::FailAllocation f(a.nth);
    EXPECT_EQ(TCPFRAME_conecta(&rec), a.result) << a.nth;
    EXPECT_EQ(rec.conectado, 0);
  }
  struct Net {
    pt::NetFault fault;
    int result;
  } nets[] = {{pt::NetFault::kSocket, 9}, {pt::NetFault::kConnect, 9}, {pt::NetFault::kPoll, 10}};
  for (const Net& n : nets) {
    pt::FailNet f(n.fault, 1);
    EXPECT_EQ(TCPFRAME_conecta(&rec), n.result);
    EXPECT_EQ(rec.ctrl, nullptr);
  }
  // The same record connects after all the failures above, which shows that a failed attempt
  // leaves nothing behind that blocks the next.
  EXPECT_EQ(TCPFRAME_conecta(&rec), 0);
}

// ---- errors while exchanging

TEST_F(TcpFrame, NotConnectedAndNullRecord) {
  char buf[8];
  uint16_t n = 0;
  EXPECT_EQ(TCPFRAME_so_envia(&rec, "x", 1), 2);
  EXPECT_EQ(TCPFRAME_x_so_recebe(&rec, &n, buf, 8, 1), 2);
  EXPECT_EQ(TCPFRAME_recebe_em_arq(&rec, path("f").c_str(), 1), 2);
  EXPECT_EQ(TCPFRAME_so_recebe(&rec, buf, 8, 1), 2);
  // The connection is checked before the file is opened, so a refused receive creates no empty
  // file.
  EXPECT_FALSE(vt::file_exists(path("f")));
  EXPECT_EQ(TCPFRAME_cria(nullptr), 2);
  EXPECT_EQ(TCPFRAME_conecta(nullptr), 2);
  EXPECT_EQ(TCPFRAME_so_envia(nullptr, "x", 1), 2);
  EXPECT_EQ(TCPFRAME_x_so_recebe(nullptr, &n, buf, 8, 1), 2);
  EXPECT_EQ(TCPFRAME_so_recebe(nullptr, buf, 8, 1), 2);
  EXPECT_EQ(TCPFRAME_destroi(nullptr), 2);
  EXPECT_EQ(TCPFRAME_desconecta(nullptr), 2);
}

TEST_F(TcpFrame, PeerClosingMidBodyDisconnectsTheRecord) {
  // The header promises 16 bytes but four follow, and the "0" makes the script end at once,
  // closing the connection in mid-body. Unlike a time-out, this makes the record drop its control
  // by itself.
  vt::PythonPeer peer(kSendHex, {hex(std::string("\x10\x00", 2) + "half"), "0"});
  ASSERT_TRUE(peer.ok());
  ASSERT_EQ(connect(peer.port()), 0);
  char buf[32];
  uint16_t n = 0;
  EXPECT_EQ(TCPFRAME_x_so_recebe(&rec, &n, buf, sizeof buf, 5), 4);
  EXPECT_EQ(rec.conectado, 0);
  EXPECT_EQ(rec.ctrl, nullptr);
}

TEST_F(TcpFrame, SilenceTimesOut) {
  vt::SilentListener quiet;
  ASSERT_EQ(connect(quiet.port()), 0);
  char buf[8];
  uint16_t n = 0;
  // 0 seconds: the first byte is never even tried.
  EXPECT_EQ(TCPFRAME_x_so_recebe(&rec, &n, buf, sizeof buf, 0), 8);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(TCPFRAME_x_so_recebe(&rec, &n, buf, sizeof buf, 1), 8);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  EXPECT_LE(ms, 2500);
  EXPECT_EQ(rec.conectado, 1);  // a time-out keeps the connection
}

TEST_F(TcpFrame, SilenceOnTheVirtualClock) {
  vt::SilentListener quiet;
  ASSERT_EQ(connect(quiet.port()), 0);
  // Created after connecting, so the connect still runs on real time. Thirty virtual seconds at 1
  // ms a round are about 30,000 rounds.
  pt::VirtualClock vc;
  char buf[8];
  uint16_t n = 0;
  // Without an idle hook each round sleeps 1 ms of virtual time.
  EXPECT_EQ(TCPFRAME_x_so_recebe(&rec, &n, buf, sizeof buf, 30), 8);
  EXPECT_EQ(TCPFRAME_modo_recebe_em_arq(&rec, 2, path("f.bin").c_str(), 30), 8);
}

TEST_F(TcpFrame, IdleHookRunsWhileWaiting) {
  vt::SilentListener quiet;
  ASSERT_EQ(connect(quiet.port()), 0);
  g_idle = 0;
  char buf[8];
  uint16_t n = 0;
  EXPECT_EQ(TCPFRAME_x_so_recebe(&rec, &n, buf, sizeof buf, 1), 8);
  EXPECT_EQ(g_idle.load(), 0);  // never when null
  *TCPFRAME_aponta_pf_escalador() = count_idle;
  EXPECT_EQ(TCPFRAME_x_so_recebe(&rec, &n, buf, sizeof buf, 1), 8);
  EXPECT_GT(g_idle.load(), 10);
}

// A small receive window that is never read: the message leaves us whole
// but its bytes are never acknowledged.
const char kNeverReads[] = R"PY(
s = listen(rcvbuf=int(sys.argv[1]))
c, a = s.accept()
say("ACCEPTED")
time.sleep(30)
)PY";

TEST_F(TcpFrame, TransmitSideNeverDrains) {
  vt::PythonPeer peer(kNeverReads, {"2048"});
  ASSERT_TRUE(peer.ok());
  ASSERT_EQ(connect(peer.port()), 0);
  const std::string msg = bytes(8000);
  const auto t0 = std::chrono::steady_clock::now();
  // The 8000 bytes fit in our kernel's send buffer but not in the peer's small window. The call
  // waits about four seconds for the queue to empty and then answers 6.
  EXPECT_EQ(TCPFRAME_so_envia(&rec, msg.data(), static_cast<int>(msg.size())), 6);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  EXPECT_GE(ms, 3900);
  EXPECT_LE(ms, 6500);
  EXPECT_EQ(rec.conectado, 1);  // a send failure does not disconnect
}

TEST_F(TcpFrame, MessageLargerThanBothBuffers) {
  vt::PythonPeer peer(kNeverReads, {"2048"});
  ASSERT_TRUE(peer.ok());
  ASSERT_EQ(connect(peer.port()), 0);
  // Mode 2 has no length limit: 8 MB, more than any kernel send buffer.
  const std::string msg(8 << 20, 'm');
  // 13 means that part of the message never got into the kernel, where 6 means that it all did but
  // stayed unacknowledged.
  EXPECT_EQ(TCPFRAME_modo_so_envia(&rec, 2, msg.data(), static_cast<int>(msg.size())), 13);
  EXPECT_EQ(rec.conectado, 1);
}

// Linger switched on with a time of zero makes close() send a reset instead of an orderly end. The
// short sleep first lets our connect finish.
const char kResets[] = R"PY(
s = listen()
c, a = s.accept()
time.sleep(0.3)
c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
c.close()
say("RESET")
time.sleep(5)
)PY";

TEST_F(TcpFrame, SendToAResetPeerIsASendError) {
  vt::PythonPeer peer(kResets);
  ASSERT_TRUE(peer.ok());
  ASSERT_EQ(connect(peer.port()), 0);
  ASSERT_EQ(peer.read_line(5000), "RESET");
  // Gives the reset time to reach our socket; a send that overtook it could still be accepted by
  // the kernel.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(TCPFRAME_so_envia(&rec, "hello", 5), 14);
  EXPECT_EQ(rec.conectado, 1);  // the caller disconnects
  EXPECT_EQ(TCPFRAME_desconecta(&rec), 0);
  EXPECT_EQ(rec.ctrl, nullptr);
}

}  // namespace
