// Exchanges with the simulated printer: the wire vectors on its journal,
// scripted faults, deadlines on the virtual clock and line errors through
// the platform's simulated port.
#include <cstdio>
#include <thread>

#include "fixture.hpp"
#include "vorn/plat/serial.hpp"

using namespace eptest;
namespace vt = vorn::plat::testing;

namespace {

TEST_F(DriverCase, WireVectorsOnTheJournal) {
  ASSERT_TRUE(printer.set_journal_file(path("journal.txt")));
  EXPECT_EQ(FPEPSON_exec_argum(0x0001, 0), 0);
  // The long form of an exchange: start the command, add its fields, then send. The number 3
  // travels as the two digits "03".
  ASSERT_EQ(fpep::inicia_comando(0x0701, 0), 0);
  ASSERT_EQ(fpep::adiciona_campo_2dig(3), 0);
  EXPECT_EQ(FPEPSON_exec(0x0701), 0);
  EXPECT_EQ(FPEPSON_exec_argum(0x0707, 28), 0);
  settle(6);
  const auto c = commands();
  ASSERT_EQ(c.size(), 3u);
  // Start byte, sequence, command, separator, extension, end byte 0x03, then the sum of the bytes
  // up to and including 0x03 as four upper-case hex digits: 02 + 81 + 00 + 01 + 1C + 00 + 00 + 03
  // = A3, sent as "00A3". The sequence rises by one a command, from 0x81 to 0x83 here.
  EXPECT_EQ(c[0].raw,
            bytes({0x02, 0x81, 0x00, 0x01, 0x1C, 0x00, 0x00, 0x03, 0x30, 0x30, 0x41, 0x33}));
  EXPECT_EQ(c[1].raw, bytes({0x02, 0x82, 0x07, 0x01, 0x1C, 0x00, 0x00, 0x1C, 0x30, 0x33, 0x03, 0x30,
                             0x31, 0x32, 0x41}));
  // Extension 28 is 0x1C, the same byte as the field separator, so an escape byte 0x1B goes before
  // it. The escape counts in the sum, which comes to E9.
  EXPECT_EQ(c[2].raw,
            bytes({0x02, 0x83, 0x07, 0x07, 0x1C, 0x00, 0x1B, 0x1C, 0x03, 0x30, 0x30, 0x45, 0x39}));
  // Every reply was acknowledged once.
  int acks = 0;
  for (const auto& f : printer.frames()) acks += f.ack;
  EXPECT_EQ(acks, 3);
  // An independent check of every frame's sum, both directions.
  const std::string script = path("sums.py");
  // The sums are worked out again outside the driver and the simulator, so an error common to both
  // would still be found. The script skips ACK and line entries, checks the command and the reply
  // of each exchange against their last four characters, and prints the number of mismatches.
  vorn::testing::write_file(script,
                            "import sys\n"
                            "bad = 0\n"
                            "for line in open(sys.argv[1]):\n"
                            "    parts = line.split()\n"
                            "    if len(parts) < 4 or parts[1] in ('ACK', 'LINE'):\n"
                            "        continue\n"
                            "    for h in (parts[2], parts[4][2:]):\n"
                            "        b = bytes.fromhex(h)\n"
                            "        end = len(b) - 4\n"
                            "        if '%04X' % (sum(b[:end]) & 0xFFFF) != b[end:].decode():\n"
                            "            bad += 1\n"
                            "print(bad)\n");
  const std::string out = path("sums.txt");
  const std::string cmd =
      "/usr/bin/python3 " + script + " " + path("journal.txt") + " > " + out + " 2>&1";
  // The script's errors go to the same output file, so on a mismatch there the message can be read
  // in place of the count.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(vorn::testing::read_file(out), "0\n");
}

TEST_F(DriverCase, ExecWithoutNewFieldsSendsNothing) {
  EXPECT_EQ(FPEPSON_exec_argum(0x0001, 0), 0);
  // The first exchange used up the prepared command. Sending again without starting a new one
  // gives 2, and the journal stays at one command.
  EXPECT_EQ(FPEPSON_exec(0x0001), 2);
  EXPECT_EQ(FPEPSON_exec_(0x0001), 2);
  settle(2);
  EXPECT_EQ(commands().size(), 1u);
}

// One row of the fault table: what the printer does wrong, the result expected from the call, and
// the beginning of a log line that must appear.
struct FaultCase {
  const char* name;
  std::vector<sim::Fault> faults;
  int result;
  const char* log;  // a line the driver must have logged, or null
};

class Exchange : public DriverCase, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Exchange, ScriptedFaults) {
  const FaultCase& c = GetParam();
  for (const auto& f : c.faults) printer.queue_fault(f);
  EXPECT_EQ(FPEPSON_exec_argum(0x0001, 0), c.result) << c.name;
  if (c.log) {
    EXPECT_TRUE(LogRecorder::starts(c.log)) << c.name;
  }
  // Waits for the command alone, since a failed exchange need not end in an ACK. The count of 1
  // then shows that the driver does not repeat a failed command by itself.
  settle(1);
  EXPECT_EQ(commands().size(), 1u) << c.name;
}

// A well-formed frame with the five leading fields present, but with just one two-byte word in
// them. It passes the field count and has to be caught by the length of the status bytes.
std::string empty_status_reply() { return sim::reply_frame(0x81, {"", "", "", sim::word(0), ""}); }

// Damaged replies give 36; an intermediate reply or data ending in an escape byte must still give
// 0. A sum with the right value in lower-case digits counts as wrong. The last argument turns each
// row's name into part of the test's name, so names must be unique and use letters and digits
// only.
INSTANTIATE_TEST_SUITE_P(
    Table, Exchange,
    ::testing::Values(
        FaultCase{"Nak", {sim::fault(sim::FaultKind::kNak)}, 36, "Rx:falha(0,1b)."},
        FaultCase{
            "NoiseBeforeAck", {sim::fault(sim::FaultKind::kNoise, 0, "\x55")}, 36, "Rx:falha("},
        FaultCase{"BadSum", {sim::fault(sim::FaultKind::kBadChecksum)}, 36, "Csum=x"},
        FaultCase{"LowerCaseSum", {sim::fault(sim::FaultKind::kLowerChecksum)}, 36, "Csum=x"},
        FaultCase{"Intermediate", {sim::intermediate(2, 50, 50)}, 0, "(*)"},
        FaultCase{"EscEscEtx", {sim::fault(sim::FaultKind::kTrailingEsc, 1)}, 0, nullptr},
        FaultCase{"EscEscFs", {sim::fault(sim::FaultKind::kTrailingEsc, 0)}, 0, nullptr},
        FaultCase{"Oversize", {sim::fault(sim::FaultKind::kOversize, 5000)}, 36, "Rx:falha("},
        FaultCase{"FourFields", {sim::fault(sim::FaultKind::kFewFields, 4)}, 36, nullptr},
        FaultCase{"StatusOfOneByte", {sim::fault(sim::FaultKind::kStatusLength, 1)}, 36, nullptr},
        FaultCase{
            "StatusOfThreeBytes", {sim::fault(sim::FaultKind::kStatusLength, 3)}, 36, nullptr},
        FaultCase{"FewerThanSixStatusBytes",
                  {sim::fault(sim::FaultKind::kRaw, 0, empty_status_reply())},
                  36,
                  nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriverCase, IntermediateRepliesAreNotAcknowledged) {
  printer.queue_fault(sim::intermediate(3, 30, 30));
  EXPECT_EQ(FPEPSON_exec_argum(0x0001, 0), 0);
  settle(2);
  const auto f = printer.frames();
  // Two frames, the command and one ACK, although the printer also sent three intermediate
  // replies.
  ASSERT_EQ(f.size(), 2u);
  EXPECT_TRUE(f[1].ack);  // the final reply's ACK, and no other
}

TEST_F(DriverCase, EscapedEndBytesInData) {
  printer.queue_fault(sim::fault(sim::FaultKind::kTrailingEsc, 0));
  EXPECT_EQ(FPEPSON_exec_argum(0x0001, 0), 0);
  // Five leading fields, then the data "A" 0x1B and "B". The data's escape byte is itself escaped,
  // so 0x1B 0x1B comes right before a separator; a reader that let the second 0x1B escape the
  // separator would join the two fields and count 6.
  EXPECT_EQ(fpep::CountFields(), 7);
  EXPECT_EQ(field(6), "A\x1B");
  EXPECT_EQ(field(7), "B");
  printer.queue_fault(sim::fault(sim::FaultKind::kTrailingEsc, 1));
  EXPECT_EQ(FPEPSON_exec_argum(0x0001, 0), 0);
  // The same ending in front of the frame's end byte: misread, the reply would seem to go on and
  // the exchange would not complete.
  EXPECT_EQ(fpep::CountFields(), 6);
  EXPECT_EQ(field(6), "A\x1B");
  // A fiscal status ending in 0x1B.
  printer.queue_fault(sim::status_fault(0x0000, 0x001B));
  EXPECT_EQ(FPEPSON_exec_argum(0x0001, 0), 0);
  // The reply buffer opens with three two-byte words; the second is the fiscal status, whose last
  // byte is 0x1B.
  EXPECT_EQ(reply().substr(0, 6), bytes({0, 0, 0, 0x1B, 0, 0}));
}

TEST_F(DriverCase, PortWithoutDevice) {
  // Lets go of the port already in use, so the exchange has to open the one chosen below.
  fpep::libera_serial();
  setenv("VORNPLAT_COM6", path("no-such-tty").c_str(), 1);
  *ECFIF_aponta_porta_serial() = 6;
  EXPECT_EQ(FPEPSON_exec_argum(0x0001, 0), 36);
  EXPECT_TRUE(LogRecorder::starts("Tx[1/"));
  EXPECT_TRUE(commands().empty());
  unsetenv("VORNPLAT_COM6");
}

// The printer played by the host's yield hook on the simulated port: it
// collects the frame, then answers at chosen moments of the virtual clock.
struct Peer {
  vt::SimSerialPort* line = nullptr;
  std::string got;
  // Stays -1 while the frame is still being collected; script times count from this moment.
  int64_t sent_at = -1;                                 // when the frame was whole
  std::vector<std::pair<int64_t, std::string>> script;  // ms after the frame, bytes
  // Index of the next script entry to send. Entries go out in list order, so their times must not
  // decrease.
  std::size_t next = 0;
  bool throttle = true;  // rounds cost real time, so the serial threads keep up
  int64_t done_ms = -1;
};
Peer g_peer;

// Runs on each yield of the driver's wait loop, first collecting the frame, then playing the
// script. The waiting code and the peer take turns on one thread, so g_peer needs no lock.
void peer_round() {
  Peer& p = g_peer;
  if (p.throttle) std::this_thread::sleep_for(std::chrono::microseconds(300));
  const int64_t now = vorn::plat::time::mono_ms();
  if (p.sent_at < 0) {
    p.got += p.line->take_written(4096, 0);
    const auto etx = p.got.find('\x03');
    // The end byte is followed by four sum digits, hence etx + 5: for command 0x0001 the end byte
    // is at index 7 and the frame is 12 bytes long. This holds for frames with no earlier 0x03 in
    // them.
    if (etx != std::string::npos && p.got.size() >= etx + 5) p.sent_at = now;
    return;
  }
  // Sends what has become due, several entries in one round if the clock has jumped past them.
  while (p.next < p.script.size() && now >= p.sent_at + p.script[p.next].first) {
    p.line->send(p.script[p.next].second);
    ++p.next;
  }
}

// Fixture that replaces the simulated printer with a bare simulated port, giving the test control
// over the moment each byte arrives. The hook points at the fixture's own line through g_peer, so
// TearDown removes it before anything else.
class SimLine : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VORNPLAT_COM7", "sim:epson", 1);
    *ECFIF_aponta_porta_serial() = 7;
    g_peer = Peer{};
    g_peer.line = &line;
    *FPCOMMON_aponta_pfunc_escalador() = peer_round;
    LogRecorder::install(0x01);
  }
  void TearDown() override {
    *FPCOMMON_aponta_pfunc_escalador() = nullptr;
    fpep::libera_serial();
    fpep::libera_buffer_resposta();
    SERIALPORT_encerra_serial();
    unsetenv("VORNPLAT_COM7");
  }
  static std::string final_reply(int seq = 0x81) {
    return sim::reply_frame(seq, sim::reply_fields(0, 0, 0, {}));
  }
  vt::SimSerialPort line{"sim:epson"};
};

struct TimingCase {
  const char* name;
  std::vector<std::pair<int64_t, std::string>> script;
  int result;
  // The lower bound is included, the upper one is not.
  int64_t min_ms, max_ms;  // virtual time from the frame to the result
};

// Each row runs on a new virtual clock with a new peer, and its time is measured from the whole
// frame. Rows without a final reply end with 37, at the earliest 7000 ms after the last scripted
// reply or, with none, after the frame: 2000 + 7000 = 9000 for the row with a single intermediate
// reply.
TEST_F(SimLine, DeadlinesOnTheVirtualClock) {
  // Sequence 0x80 makes this an intermediate reply; the final ones carry 0x81.
  const std::string partial = sim::reply_frame(0x80, sim::reply_fields(0, 0, 0, {}));
  const TimingCase cases[] = {
      {"AtFiveSeconds", {{0, "\x06"}, {5000, final_reply()}}, 0, 5000, 5500},
      {"Silence", {}, 37, 7000, 8100},
      {"AckThenSilence", {{0, "\x06"}}, 37, 7000, 8100},
      // Each intermediate reply re-arms 3 s: the last at 10 s carries the
      // wait past 12 s.
      {"IntermediateRearms",
       {{0, "\x06"},
        {2000, partial},
        {4500, partial},
        {7000, partial},
        {10000, partial},
        {12500, final_reply()}},
       0,
       12500,
       13000},
      {"IntermediateThenSilence", {{0, "\x06"}, {2000, partial}}, 37, 9000, 10100},
  };
  for (const auto& c : cases) {
    vt::VirtualClock clock;
    g_peer = Peer{};
    g_peer.line = &line;
    g_peer.script = c.script;
    const int r = FPEPSON_exec_argum(0x0001, 0);
    const int64_t end = vorn::plat::time::mono_ms();
    EXPECT_EQ(r, c.result) << c.name;
    // If the frame was never complete, sent_at is still -1 and the differences below would mean
    // nothing.
    ASSERT_GE(g_peer.sent_at, 0) << c.name;
    EXPECT_GE(end - g_peer.sent_at, c.min_ms) << c.name;
    EXPECT_LT(end - g_peer.sent_at, c.max_ms) << c.name;
    // Left unread, this byte would be collected in front of the next row's frame.
    line.take_written(4096, 50);  // the ACK of a final reply
  }
}

// The printer answers only once the driver logged the line errors it
// injected after its ACK.
int g_line_stage = 0;
// A two-step hook. Holding the reply back until the framing error is in the log keeps the exchange
// from finishing before the errors have been noticed.
void line_error_peer() {
  Peer& p = g_peer;
  if (g_line_stage == 0) {
    p.got += p.line->take_written(4096, 0);
    const auto etx = p.got.find('\x03');
    if (etx == std::string::npos || p.got.size() < etx + 5) return;
    p.line->send("\x06");
    // One error of each kind; the test looks for a log line for each.
    p.line->inject_errors(1, 1, 1);
    g_line_stage = 1;
  } else if (g_line_stage == 1 && LogRecorder::starts("[framing x")) {
    p.line->send(sim::reply_frame(0x81, sim::reply_fields(0, 0, 0, {})));
    g_line_stage = 2;
  }
}

TEST_F(SimLine, LineErrorsAreLoggedAndTheExchangeCompletes) {
  // Reset before the hook is installed, because a stage left from an earlier run would skip the
  // collecting step.
  g_line_stage = 0;
  *FPCOMMON_aponta_pfunc_escalador() = line_error_peer;
  EXPECT_EQ(FPEPSON_exec_argum(0x0001, 0), 0);
  EXPECT_EQ(g_line_stage, 2);
  bool parity = false, overrun = false, framing = false;
  for (const auto& l : LogRecorder::lines) {
    parity |= l.rfind("[paridade x", 0) == 0;
    overrun |= l.rfind("[overrun x", 0) == 0;
    framing |= l.rfind("[framing x", 0) == 0;
  }
  EXPECT_TRUE(parity && overrun && framing);
}

TEST_F(SimLine, PortIsConfiguredOnceAt19200) {
  g_peer.script = {{0, "\x06" + final_reply()}};
  EXPECT_EQ(FPEPSON_exec_argum(0x0001, 0), 0);
  const auto t = line.applied();
  ASSERT_TRUE(t.has_value());
  // 19200 baud, eight data bits, no parity and one stop bit.
  EXPECT_EQ(cfgetospeed(&*t), B19200);
  EXPECT_EQ(t->c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t->c_cflag & (PARENB | CSTOPB), 0u);
  EXPECT_TRUE(line.dtr());
  EXPECT_TRUE(line.rts());
  const auto history = line.history();
  ASSERT_FALSE(history.empty());
  // DTR and RTS raised in the set-up's order: RTS last.
  EXPECT_EQ(history.back().line, vorn::plat::serial::kRts);
  EXPECT_TRUE(history.back().on);
  const int opens = line.open_count();
  // Takes the first exchange's ACK off the line; the peer is then renewed, since its sent_at and
  // next still describe the finished script.
  line.take_written(4096, 50);
  g_peer = Peer{};
  g_peer.line = &line;
  g_peer.script = {{0, "\x06" + final_reply(0x82)}};
  EXPECT_EQ(FPEPSON_exec_argum(0x0001, 0), 0);
  // An unchanged open count and line history show that the second exchange used the open port
  // without setting it up again.
  EXPECT_EQ(line.open_count(), opens);
  EXPECT_EQ(line.history().size(), history.size());
}

}  // namespace

namespace {

int g_rounds = 0;
// Counts how often the wait loop yields to the host.
void count_round() { ++g_rounds; }

// A reply that comes a second late: the loop waits on the port's activity in
// rounds of at most 10 ms (not a 1-ms sleep), so the host's hook runs about
// a hundred times a second (a 1-ms sleep made it about 800).
TEST_F(DriverCase, IdleRoundsWaitOnThePort) {
  *FPCOMMON_aponta_pfunc_escalador() = count_round;
  g_rounds = 0;
  printer.queue_fault(sim::fault(sim::FaultKind::kDelay, 1000));
  // This test runs in real time, so the upper bound on the duration is loose and the number of
  // rounds is what matters.
  const int64_t start = vorn::plat::time::mono_ms();
  EXPECT_EQ(FPEPSON_exec_argum(0x0001, 0), 0);
  const int64_t took = vorn::plat::time::mono_ms() - start;
  *FPCOMMON_aponta_pfunc_escalador() = nullptr;
  EXPECT_GE(took, 1000);
  EXPECT_LT(took, 2500);
  // Rounds of 10 ms over one second make about 100. Fewer than 20 would mean that the host is
  // hardly served during the wait, and 400 or more that the loop has gone back to short sleeps.
  EXPECT_GT(g_rounds, 20);
  EXPECT_LT(g_rounds, 400) << "rounds of a 1-s wait";
}

}  // namespace
