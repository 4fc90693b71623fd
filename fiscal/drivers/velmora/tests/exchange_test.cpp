// The builder, the frame and the sequence, the byte-step receiver, the
// status query, the lines and deadlines, the traces and the repeat.
#include <cstdio>
#include <cstring>

#include "fixture.hpp"
#include "vorn/plat/testing_pace.hpp"

namespace vmtest {
namespace {

namespace vs = velmora::serial;
namespace dev = vorn::sim::dev;

using Exchange = VelmoraCase;

// Builds a fault from a code and its values, then adds the raw bytes that some faults put into the
// answer.
dev::Fault device(int code, std::vector<int> values = {}, std::string bytes = {}) {
  dev::Fault f = dev::device_fault(code, std::move(values));
  f.bytes = std::move(bytes);
  return f;
}

// The journal's frames and replies, their XOR checked by python3.
TEST_F(Exchange, WireVectors) {
  // Two commands make three frames: the '#' answer to the second gives 31, which makes the driver
  // send the status query 0x24.
  ASSERT_TRUE(printer.set_journal_file(path("journal.log")));
  EXPECT_EQ(ECFIF_exec(0x35), 0);
  printer.queue_fault(device(sim::kSecondByte, {'#'}));
  EXPECT_EQ(ECFIF_exec_argum(0x55, "23"), 0);
  const auto f = frames();
  ASSERT_EQ(f.size(), 3u);
  // The frame's check starts at the sequence: 31^00^35^30 = 34. The reply's starts one byte
  // earlier in its layout, at the status: 30^31^00^30 = 31.
  EXPECT_EQ(hex(f[0].raw), "1B 46 31 00 35 30 34");
  EXPECT_EQ(hex(f[0].answer), "1B 30 31 00 30 31");
  // The count 32 is '2' for two data characters, and 32^00^55^32^32^33 = 54.
  EXPECT_EQ(hex(f[1].raw), "1B 46 32 00 55 32 32 33 54");
  EXPECT_EQ(hex(f[1].answer), "1B 23");
  EXPECT_EQ(hex(f[2].raw), "1B 46 33 00 24 30 27");
  const std::string script = path("xor.py");
  // The script works the checks out again without the driver's code. It takes the frame length
  // from the count byte, steps over two-byte answers such as ESC '#', and prints how many
  // exchanges it went through.
  ASSERT_TRUE(vorn::testing::write_file(script, R"(import sys
def xor(b):
    x = 0
    for c in b: x ^= c
    return x
n = 0
for line in open(sys.argv[1]):
    if ' > ' not in line: continue
    left, right = line.rstrip('\n').split(' > ', 1)
    frame = bytes.fromhex(left.split()[-1])
    assert frame[0] == 0x1B and len(frame) == frame[5] - 0x30 + 7, line
    assert xor(frame[2:-1]) == frame[-1], line
    answer = bytes.fromhex(right.split(' !')[0].strip())
    i = 0
    while i < len(answer):
        if answer[i + 1] in b'#%&':
            i += 2
            continue
        m = answer[i + 4] - 0x30
        reply = answer[i:i + m + 6]
        assert xor(reply[1:-1]) == reply[-1], line
        i += m + 6
    n += 1
print(n)
)"));
  const auto run =
      vorn::testing::run_command("/usr/bin/python3 " + script + " " + path("journal.log"));
  EXPECT_EQ(run.status, 0) << run.out;
  // One journal line for each of the three frames, so an exchange that was not logged would show
  // here.
  EXPECT_EQ(run.out, "3\n");
}

// A data length on either side of a limit: 75 and 76 with the 8-bit cell at 0, 203 and 204 with it
// at 1.
struct BuildCase {
  const char* name;
  int eight_bits;
  int length;  // data characters; -1 null
  int result;
};

TEST_F(Exchange, BuilderLimitsAndEmptyData) {
  const BuildCase cases[] = {
      {"75", 0, 75, 0},    {"76", 0, 76, 32},  {"203", 1, 203, 0},
      {"204", 1, 204, 32}, {"empty", 0, 0, 0}, {"null", 0, -1, 0},
  };
  for (const auto& c : cases) {
    *ECFIF_aponta_usando_8_bits() = c.eight_bits;
    printer.clear_journal();
    LogRecorder::lines.clear();
    // Null maps to an empty string here, so the same comparison below proves that null is sent as
    // no data.
    const std::string data(static_cast<std::size_t>(c.length < 0 ? 0 : c.length), 'a');
    const int r = ECFIF_exec_argum(0x41, c.length < 0 ? nullptr : data.c_str());
    EXPECT_EQ(r, c.result) << c.name;
    const auto f = frames();
    // Data too long is refused while the command is being prepared: no frame goes out and only the
    // trace tells of it.
    if (c.result == 32) {
      EXPECT_TRUE(f.empty()) << c.name;
      EXPECT_TRUE(LogRecorder::has("prep=32")) << c.name;
    } else {
      ASSERT_EQ(f.size(), 1u) << c.name;
      EXPECT_EQ(f[0].data, data) << c.name;
      // The cast matters for long data: 203 gives '0' + 203 = 0xFB, which would be negative as a
      // signed char.
      EXPECT_EQ(static_cast<unsigned char>(f[0].raw[5]), '0' + data.size()) << c.name;
    }
  }
}

TEST_F(Exchange, ProtocolIdAndSequence) {
  *ECFIF_aponta_id_protocolo() = 0x47;
  EXPECT_EQ(ECFIF_exec(0x35), 0);
  *ECFIF_aponta_id_protocolo() = 0;
  EXPECT_EQ(ECFIF_exec(0x35), 0);
  const auto f = frames();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].id, 0x47);
  EXPECT_EQ(f[1].id, 'F');
  // The status query and every resend take the next number.
  printer.queue_fault(device(sim::kSecondByte, {'%'}));
  // '%' gives 38, so this one call sends the command as number 3 and the query as number 4; the
  // repeat is then number 5.
  EXPECT_EQ(ECFIF_exec(0x35), 0);
  EXPECT_EQ(ECFIF_repete(), 0);
  std::string seqs;
  for (const auto& x : frames()) seqs.push_back(static_cast<char>(x.sequence));
  EXPECT_EQ(seqs, "12345");
  // '1' up to 0x7F, then '0'.
  vs::reset_transport();
  std::string run;
  // '1' is 0x31, so index 78 holds 0x31 + 78 = 0x7F. The next step passes the top and falls back
  // to '0', and index 80 is '1' again.
  for (int i = 0; i < 81; ++i) run.push_back(static_cast<char>(vs::proxima_sequencia()));
  EXPECT_EQ(run.front(), '1');
  EXPECT_EQ(static_cast<unsigned char>(run[78]), 0x7F);
  EXPECT_EQ(run[79], '0');
  EXPECT_EQ(run[80], '1');
}

TEST_F(Exchange, CharacterPassBeforeTheCount) {
  struct Row {
    // A character passes unchanged only when bit 0 is set in both cells. The last row shows that
    // only that bit counts: 3 has it and 2 does not, so 0xE7 becomes 'c'.
    int eight, unfolded, in, out;
  } rows[] = {{1, 1, 0xE7, 0xE7}, {1, 0, 0xE7, 'c'}, {0, 1, 0xE7, 'c'},
              {0, 0, 0xC9, 'E'},  {0, 0, 'x', 'x'},  {3, 2, 0xE7, 'c'}};
  for (const auto& r : rows) {
    *ECFIF_aponta_usando_8_bits() = r.eight;
    *ECFIF_aponta_sem_converter_brascii() = r.unfolded;
    EXPECT_EQ(ECFIF_ajusta_carac(r.in), r.out) << r.eight << r.unfolded << r.in;
  }
  *ECFIF_aponta_usando_8_bits() = 0;
  *ECFIF_aponta_sem_converter_brascii() = 0;
  // Each accented character becomes one plain one, so the count byte stays at '4' for the four
  // characters given.
  EXPECT_EQ(ECFIF_exec_argum(0x21, "a\xE7\xE3o"), 0);
  const auto f = frames();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].data, "acao");
  EXPECT_EQ(f[0].raw[5], '4');
}

// The receiver, fed byte by byte with no port.
struct RxCase {
  // result is what rx_step gives for the last byte and code what take_reply makes of an accepted
  // reply; code is not looked at when result is not 0.
  const char* name;
  std::string bytes;
  int result;  // of the last step
  int code;    // of take_reply when the reply was accepted
};

TEST(VelmoraReceiver, ByteSteps) {
  const unsigned char seq[2] = {'1', 0};
  // Six bytes: 1B 30 31 00 30 31.
  const std::string good = sim::reply_frame('0', '1', "");
  // The restart rows put a broken header before a good reply, which must still be accepted. 0x2F
  // is just below '0' and 0xFC is '0' + 204, the first values outside the count's range. Strings
  // with a zero byte need their length given, or they would end there.
  const RxCase cases[] = {
      {"good", good, 0, 0},
      {"EscAtCount2", "\x1B\x1B" + good.substr(1), 0, 0},
      {"EscAtCount4", std::string("\x1B\x30\x31\x1B") + good.substr(1), 0, 0},
      {"CountBelow0", std::string("\x1B\x30\x31\x00\x2F", 5) + good, 0, 0},
      {"CountAbove203", std::string("\x1B\x30\x31\x00\xFC", 5) + good, 0, 0},
      {"NoiseFirst", "ab" + good, 0, 0},
      {"OtherSequence", sim::reply_frame('0', '2', "zz") + sim::reply_frame('3', '1', "ok"), 0, 3},
      {"BadXor", good.substr(0, 5) + "\x55", 31, 0},
      {"Hash", "\x1B#", 31, 0},
      {"Percent", "\x1B%", 38, 0},
      {"Ampersand", "\x1B&", 32, 0},
      {"StatusBelow0", sim::reply_frame('/', '1', ""), 0, 34},
      {"StatusX", sim::reply_frame('X', '1', ""), 0, 10},
      {"StatusY", sim::reply_frame('Y', '1', ""), 0, 5},
  };
  for (const auto& c : cases) {
    vs::Receiver rx;
    vs::rx_start(rx, seq);
    int r = vs::kMore;
    for (unsigned char b : c.bytes) {
      // The result may come only with the last byte: one that came earlier would mean the receiver
      // stopped in the middle of the input.
      ASSERT_LT(r, 0) << c.name << ": bytes after the end";
      r = vs::rx_step(rx, b);
    }
    EXPECT_EQ(r, c.result) << c.name;
    if (r == 0) {
      // A status below '0' still passes the receiver, because its check is good; the 34 comes from
      // take_reply.
      EXPECT_EQ(vs::take_reply(rx), c.code) << c.name;
    }
  }
  // The byte past a full buffer is dropped.
  LogRecorder::install(0x03);
  vs::Receiver rx;
  vs::rx_start(rx, seq);
  // Sets the full state by hand. The byte given next is ESC, and even that is dropped rather than
  // taken as the start of a reply.
  rx.count = vs::kReplyRoom;
  EXPECT_EQ(vs::rx_step(rx, 0x1B), vs::kMore);
  EXPECT_EQ(rx.count, 0);
  EXPECT_TRUE(LogRecorder::has("Muitos bytes rx"));
}

TEST(VelmoraReceiver, FullReplyAndItsTrace) {
  LogRecorder::install(0x01);
  const unsigned char seq[2] = {'1', 0};
  const std::string data(203, 'v');
  // 203 data bytes plus 6 make 209, exactly kReplyRoom, so the longest reply must finish without
  // reaching the overflow branch.
  const std::string wire = sim::reply_frame('0', '1', data);
  vs::Receiver rx;
  vs::rx_start(rx, seq);
  int r = vs::kMore;
  for (unsigned char b : wire) r = vs::rx_step(rx, b);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(vs::take_reply(rx), 0);
  EXPECT_EQ(reply(), data);
  velmora::loga_resposta(0x50, "000099", 0);
  // The byte after the longest reply must still be 0 once the trace has been written.
  EXPECT_EQ(ECFIF_aponta_retornado()[203], 0);
  EXPECT_TRUE(LogRecorder::has("x50\"000099\":\"" + data + "\""));
}

struct StatusCase {
  // with_sequence puts the sequence of the command asked about before the tail; these are the "nn"
  // rows. With 0 the tail is the whole block, as in the one-byte row.
  const char* name;
  std::string tail;
  int with_sequence;
  int result;
};

TEST_F(Exchange, StatusQueryAnswers) {
  // The text of the "Other" row is split after \x00 because the digits that follow would otherwise
  // be read as part of the escape, and its length is given because of the zero byte.
  const StatusCase cases[] = {
      {"nn0", "0", 1, 43},
      {"nn07", "07", 1, 43},
      {"nn00", "00", 1, 0},
      {"nn5", "5", 1, 5},
      {"nn", "", 1, 42},
      {"OneByte", "1", 0, 41},
      {"Other",
       std::string("\x7E\x00"
                   "00",
                   4),
       0, 33},
      {"nnX", "X", 1, 10},
      {"nnBelow0", "/", 1, 42},
  };
  for (const auto& c : cases) {
    printer.clear_journal();
    printer.queue_fault(device(sim::kSecondByte, {'#'}));
    // The count is 2 because the command's frame uses up one as well; the second is for the query,
    // where this fault takes effect.
    printer.queue_fault(device(sim::kStatusData, {c.with_sequence}, c.tail), 2);
    EXPECT_EQ(ECFIF_exec(0x35), c.result) << c.name;
    // Whatever the status says, the driver asks once and does not send the command again by
    // itself.
    EXPECT_EQ(commands(), (std::vector<int>{0x35, 0x24})) << c.name;
  }
  // The query's own failure is returned.
  printer.queue_fault(device(sim::kSecondByte, {'#'}));
  // The query is answered with code 7. That code is returned even though the block "00" would have
  // meant done.
  printer.queue_fault(device(sim::kStatusData, {1, '7'}, "00"), 2);
  EXPECT_EQ(ECFIF_exec(0x35), 7);
  // A status below '0' and a bad check lead to the query.
  printer.queue_fault(device(sim::kStatus, {'/'}));
  // '/' is one below '0', so take_reply gives 34, which is not final; the query then reports the
  // command as done.
  EXPECT_EQ(ECFIF_exec(0x35), 0);
  printer.clear_journal();
  printer.queue_fault(device(sim::kCount, {'0'}));
  EXPECT_EQ(ECFIF_exec_argum(0x50, "000102"), 0);  // the count says none: a bad check
  // With a count of '0' the receiver takes the first data byte for the check, gets 31 and asks for
  // the status.
  EXPECT_EQ(commands(), (std::vector<int>{0x50, 0x24}));
  // '&' is the result at once.
  printer.clear_journal();
  printer.queue_fault(device(sim::kSecondByte, {'&'}));
  EXPECT_EQ(ECFIF_exec(0x35), 32);
  EXPECT_EQ(commands(), (std::vector<int>{0x35}));
}

TEST_F(Exchange, RepeatWhileBusyGivesUpAfterTen) {
  printer.queue_fault(device(sim::kSecondByte, {'#'}), 30);
  printer.queue_fault(device(sim::kStatusData, {1}, "0"), 30);
  EXPECT_EQ(ECFIF_exec_arg_rep(0x51, nullptr), 43);
  // Ten rounds of a command and its query.
  EXPECT_EQ(frames().size(), 20u);
  printer.clear_faults();
  printer.clear_journal();
  // Faults count every frame: '#' for three commands, "nn01" for two queries.
  printer.queue_fault(device(sim::kSecondByte, {'#'}), 5);
  // Commands are frames 1, 3 and 5, all within the five '#' faults. Queries 2 and 4 get "01",
  // whose last character is above '0' and so means 43. Frame 6 is past both faults and gets the
  // printer's own answer.
  printer.queue_fault(device(sim::kStatusData, {1}, "01"), 4);
  EXPECT_EQ(ECFIF_exec_arg_rep(0x51, nullptr), 0);
  EXPECT_EQ(frames().size(), 6u);  // two busy rounds, a third answered 0 by its query
}

TEST_F(Exchange, StaleReplyIsSkipped) {
  // The answer to another sequence comes first. Its check is good but its sequence is not the
  // expected one, so the receiver drops it and goes on to the right reply.
  printer.queue_fault(device(sim::kStale));
  EXPECT_EQ(ECFIF_exec(0x51), 0);
  EXPECT_EQ(reply(), printer.fabrication_block());
  // The first two noise bytes are not ESC and are dropped. The third is taken for the start of a
  // reply, and the real ESC right after it starts the header again.
  printer.queue_fault(dev::fault(dev::FaultKind::kNoise, 0, "\x01\x02\x1B"));
  EXPECT_EQ(ECFIF_exec(0x51), 0);
  // Neither disturbance led to a status query or a second sending.
  EXPECT_EQ(frames().size(), 2u);
}

TEST_F(Exchange, CtsOffAndTheNextSetUp) {
  EXPECT_EQ(ECFIF_exec(0x35), 0);
  const int opens = port()->open_count();
  printer.set_line(ps::kCts, false);
  // The line changes on the simulated printer first; the exchange must wait until the port reports
  // it too.
  ASSERT_TRUE(wait_for([&] { return !nSERIAL_CTSativo(6); }, 2000));
  EXPECT_EQ(ECFIF_exec(0x35), 39);
  // Still the frame of the first exchange: CTS is tested before the first byte goes out.
  EXPECT_EQ(frames().size(), 1u);
  printer.set_line(ps::kCts, true);
  ASSERT_TRUE(wait_for([&] { return nSERIAL_CTSativo(6) == 1; }, 2000));
  EXPECT_EQ(ECFIF_exec(0x35), 0);
  // The 39 cleared the set-up mark, so the next command opened the port again, and the set-up
  // trace appears a second time.
  EXPECT_GT(port()->open_count(), opens);
  EXPECT_EQ(LogRecorder::count("P6(v7)cfg;m=0x0."), 2);
}

TEST_F(Exchange, TheLineSetUpAndANewPort) {
  *ECFIF_aponta_veloc_serial() = SERIALPORT_VELOC_19200;
  EXPECT_EQ(ECFIF_exec(0x35), 0);
  auto t = port()->applied();
  ASSERT_TRUE(t.has_value());
  // Reads the settings the port really received: the chosen speed, 8 data bits, two stop bits and
  // no parity.
  EXPECT_EQ(cfgetospeed(&*t), B19200);
  EXPECT_EQ(t->c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_TRUE(t->c_cflag & CSTOPB);
  EXPECT_FALSE(t->c_cflag & PARENB);
  EXPECT_EQ(frames()[0].raw.size(), 7u);
  EXPECT_EQ(frames()[0].faults.size(), 0u);
  EXPECT_EQ(frames()[0].raw, sim::host_frame(0x35, "", '1'));
  // Another port number opens that port.
  vt::SimSerialPort other("sim:velmora-other");
  other.set_cts(true);
  other.set_dsr(true);
  // Points port number 7 at the second simulated port. No printer answers there, so the command
  // ends in 37, on the virtual clock to save the real wait.
  setenv("VORNPLAT_COM7", "sim:velmora-other", 1);
  *ECFIF_aponta_porta_serial() = 7;
  vt::VirtualClock clock;
  EXPECT_EQ(ECFIF_exec(0x35), 37);
  EXPECT_GE(other.open_count(), 1);
  // The sequence goes on across ports: this is number 2, with the check 32^00^35^30 = 37.
  EXPECT_EQ(hex(other.take_written(7, 100)), "1B 46 32 00 35 30 37");
  EXPECT_TRUE(LogRecorder::has("P7(v8)cfg;m=0x0."));
  unsetenv("VORNPLAT_COM7");
}

// The virtual moment the port had read `g_header_bytes` more bytes: the
// device answers on real time while the driver's rounds step the virtual
// clock, so the arrival is watched from the host's hook.
vt::SimSerialPort* g_watched = nullptr;
uint64_t g_header_bytes = 0;
int64_t g_header_at = -1;
// Installed as the host's hook, which le_resposta calls in rounds that found no byte. It keeps the
// first moment at which enough bytes had been delivered, then lets pace_rounds run as usual.
void watch_header() {
  if (g_header_at < 0 && g_watched && g_watched->delivered() >= g_header_bytes)
    g_header_at = vorn::plat::time::mono_ms();
  pace_rounds();
}

struct DeadlineCase {
  const char* name;
  // The faults are queued together before the single command of the case.
  std::vector<dev::Fault> faults;
  int result;
  const char* trace;
  int64_t min_ms, max_ms;
  int from;  // 0 timed from the call, 1 from the frame's stamp, 2 from the header's arrival
};

TEST_F(Exchange, DeadlinesOnTheVirtualClock) {
  // Deadlines are kept in whole seconds, so a 10 s window closes after 10 to 11 s and a 5 s one
  // after 5 to 6; the upper bounds leave 100 ms more.
  const DeadlineCase cases[] = {
      {"Silence", {dev::fault(dev::FaultKind::kSilence)}, 37, "Timeout(0 rec)", 10000, 11100, 0},
      {"HeaderThenSilence",
       {dev::fault(dev::FaultKind::kTruncate, 5)},
       37,
       "Timeout(5 rec)",
       5000,
       6100,
       2},
      {"BusyTwoWindows", {device(sim::kBusy, {27000})}, 0, nullptr, 27000, 32000, 1},
  };
  for (const auto& c : cases) {
    vt::VirtualClock clock;
    LogRecorder::lines.clear();
    for (const auto& f : c.faults) printer.queue_fault(f);
    g_watched = port();
    // Five bytes are ESC, status, the two of the sequence and the count. From there the driver
    // allows 5 s instead of 10, so this case must be timed from their arrival.
    g_header_bytes = port()->delivered() + 5;
    g_header_at = -1;
    *FPCOMMON_aponta_pfunc_escalador() = watch_header;
    const int64_t start = vorn::plat::time::mono_ms();
    EXPECT_EQ(ECFIF_exec(0x35), c.result) << c.name;
    *FPCOMMON_aponta_pfunc_escalador() = nullptr;
    // The busy case is timed from the stamp of the received frame, so the journal must hold that
    // frame before it is read.
    printer.wait_frames(1, 1000);
    const auto f = frames();
    ASSERT_FALSE(f.empty()) << c.name;
    const int64_t from = c.from == 0 ? start : c.from == 1 ? f.back().mono_ms : g_header_at;
    const int64_t took = vorn::plat::time::mono_ms() - from;
    printer.clear_journal();
    EXPECT_GE(took, c.min_ms) << c.name;
    EXPECT_LT(took, c.max_ms) << c.name;
    if (c.trace) {
      EXPECT_TRUE(LogRecorder::has(c.trace)) << c.name;
    }
    // A "*" is traced at each renewal of the window. 27 s of busy outlast two windows of 10 s, and
    // the reply comes in the third.
    EXPECT_EQ(LogRecorder::count("*"), c.result == 0 ? 2 : 0) << c.name;
  }
}

TEST_F(Exchange, DsrOffHoldsTheFirstByte) {
  // Sets the port up while DSR is still on, so that the next call goes straight to sending.
  EXPECT_EQ(ECFIF_exec(0x35), 0);
  vt::VirtualClock clock;
  printer.set_line(ps::kDsr, false);
  ASSERT_TRUE(wait_for([&] { return !nSERIAL_DSRativo(6); }, 2000));
  const int64_t start = vorn::plat::time::mono_ms();
  // CTS stays on, so the driver waits for DSR with the first byte, ESC, until its 60 s are over;
  // the trace names that byte as 0x1b.
  EXPECT_EQ(ECFIF_exec(0x35), 37);
  EXPECT_GE(vorn::plat::time::mono_ms() - start, 60000);
  EXPECT_TRUE(LogRecorder::has("Timeout tx byte(0x1b)"));
  // Only the first exchange's frame: not one byte of the second reached the printer.
  EXPECT_EQ(frames().size(), 1u);
}

// A host hook that holds the virtual clock to five times real time, so the
// printer's thread, which reads the line in slices of real time, sees the
// first bytes of a paced frame while the rest is still to go.
std::chrono::steady_clock::time_point g_paced_real_start;
int64_t g_paced_virtual_start = 0;
// Called in each waiting round of the driver and returns only once virtual time is no more than
// five times real time: 20 virtual seconds need at least 4 real ones.
void hold_to_five_times_real() {
  for (;;) {
    const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - g_paced_real_start)
                          .count();
    if (vorn::plat::time::mono_ms() - g_paced_virtual_start <= real * 5) return;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// The pending count of the first drain time-out trace; -1 without one.
int drain_trace_count() {
  // The simulator and the driver may trace from different threads, so the lines are read under the
  // recorder's lock.
  std::lock_guard lock(LogRecorder::guard);
  for (const auto& l : LogRecorder::lines) {
    int n = -1;
    if (std::sscanf(l.c_str(), "Timeout esvaz bufTX(%db).", &n) == 1) return n;
  }
  return -1;
}

// On a paced line (9600 8N2) the frame leaves a byte at a time and the
// port's transmit status counts what is still to go.
TEST_F(Exchange, DsrOffMidFrameHoldsTheRestInTheDrain) {
  // This exchange runs at full speed and sets the port up; the open count taken after it is the
  // base for the last check of the test.
  EXPECT_EQ(ECFIF_exec(0x35), 0);
  const int opens = port()->open_count();
  vt::VirtualClock clock;
  vt::pace(*port(), true);
  g_paced_real_start = std::chrono::steady_clock::now();
  g_paced_virtual_start = vorn::plat::time::mono_ms();
  *FPCOMMON_aponta_pfunc_escalador() = hold_to_five_times_real;

  // Busy (CTS on, DSR off) for 20 s once 10 bytes came: the 15-s window
  // ends with bytes pending, is renewed for the busy printer, and the frame
  // goes on whole once DSR is back.
  const std::string data(60, '7');
  printer.clear_journal();
  LogRecorder::lines.clear();
  // 60 characters make a frame of 67 bytes. DSR drops after 10 of them, when the driver has
  // already handed the frame to the port and is waiting for it to drain.
  printer.queue_fault(dev::line_drop_after(ps::kDsr, 10, 20000));
  int64_t start = vorn::plat::time::mono_ms();
  EXPECT_EQ(ECFIF_exec_argum(0x55, data.c_str()), 0);
  int64_t took = vorn::plat::time::mono_ms() - start;
  EXPECT_GE(took, 20000);
  EXPECT_LT(took, 26000);
  const int pending = drain_trace_count();
  EXPECT_GT(pending, 0) << LogRecorder::all();
  // At least 10 bytes had left when the window ended, so at most 57 can be pending.
  EXPECT_LE(pending, 67 - 10);
  ASSERT_TRUE(printer.wait_frames(1, 3000));
  EXPECT_EQ(frames()[0].raw.size(), 67u);
  EXPECT_EQ(frames()[0].data, data);

  // A line that takes nothing while CTS and DSR stay up: the window ends
  // with the whole frame pending, 37, and the next exchange sets the port
  // up again.
  printer.wait_frames(1, 1000);
  printer.clear_journal();
  LogRecorder::lines.clear();
  port()->pause(true);
  start = vorn::plat::time::mono_ms();
  EXPECT_EQ(ECFIF_exec(0x35), 37);
  took = vorn::plat::time::mono_ms() - start;
  // DSR stayed on, so the printer did not count as busy and the single 15 s window was not
  // renewed.
  EXPECT_GE(took, 15000);
  EXPECT_LT(took, 17000);
  // Nothing left the port, so all 7 bytes of a frame without data are still pending.
  EXPECT_EQ(drain_trace_count(), 7);
  port()->pause(false);
  *FPCOMMON_aponta_pfunc_escalador() = nullptr;
  vt::pace(*port(), false);
  // The frame held back by the pause now goes out. Waiting for it keeps it apart from the next
  // command.
  ASSERT_TRUE(printer.wait_frames(1, 3000));
  EXPECT_EQ(ECFIF_exec(0x35), 0);
  EXPECT_GT(port()->open_count(), opens);
}

TEST_F(Exchange, LineErrorsWithoutAReply) {
  const struct {
    // The counts are parity, overrun and framing errors, in that order.
    std::vector<int> errors;
    const char* trace;
  } rows[] = {
      {{1, 0, 0}, "[paridade,0b]"}, {{0, 1, 0}, "[overrun,0b]"}, {{0, 0, 1}, "[framing,0b]"}};
  *FPCOMMON_aponta_pfunc_escalador() = pace_rounds;
  for (const auto& row : rows) {
    vt::VirtualClock clock;
    printer.clear_journal();
    LogRecorder::lines.clear();
    printer.queue_fault(dev::line_errors(row.errors[0], row.errors[1], row.errors[2]));
    // After the error the printer stays silent, so the window ends with the error remembered and
    // gives 40, not 37.
    printer.queue_fault(dev::fault(dev::FaultKind::kSilence));
    const int r = ECFIF_exec(0x35);
    EXPECT_TRUE(LogRecorder::has(row.trace)) << row.trace;
    EXPECT_TRUE(LogRecorder::has("Erro serial(0 rec)")) << row.trace;
    EXPECT_TRUE(LogRecorder::has("tent.1#40.")) << row.trace;
    EXPECT_EQ(commands(), (std::vector<int>{0x35, 0x24})) << row.trace;
    // 40 is not final: the driver goes on to the status query, and the caller sees that exchange's
    // result instead.
    EXPECT_NE(r, 40) << row.trace;
  }
}

struct TraceCase {
  const char* name;
  // In these rows 0x01 gives only the line with the command and 0x03 adds '>' and a line for the
  // answer. Adding 0x20 shows the data of command 0x21 as given instead of changed and in braces.
  unsigned mode;
  int command;
  const char* data;
  std::vector<std::string> lines;
};

TEST_F(Exchange, TraceLines) {
  const TraceCase cases[] = {
      {"NoData", 0x03, 0x35, nullptr, {"x35>", "x35<"}},
      {"Data", 0x03, 0x55, "23", {"x55\"23\">", "x55<"}},
      {"HeadWithoutBytes", 0x01, 0x55, "23", {"x55\"23\""}},
      {"Mirrored", 0x03, 0x21, "AB", {"x21{\"UT\"}>", "x21<"}},
      {"InClear", 0x23, 0x21, "AB", {"x21\"AB\">", "x21<"}},
      {"MirroredHead", 0x01, 0x22, "AB", {"x22{\"UT\"}"}},
  };
  for (const auto& c : cases) {
    LogRecorder::install(c.mode);
    EXPECT_EQ(ECFIF_exec_argum(c.command, c.data), 0) << c.name;
    std::vector<std::string> got;
    for (const auto& l : LogRecorder::lines) {
      // The first command also traces the port set-up. Those lines are left out so that the rest
      // can be compared exactly, order included.
      if (l.rfind("P6", 0) != 0) got.push_back(l);
    }
    EXPECT_EQ(got, c.lines) << c.name;
  }
  // The code, a printable reply.
  LogRecorder::install(0x03);
  // A code other than 0 is added after '<'; with 0 and a printable reply the text follows it, as
  // in the memory read below.
  printer.queue_fault(device(sim::kCode, {7}));
  EXPECT_EQ(ECFIF_exec(0x35), 7);
  EXPECT_TRUE(LogRecorder::has("x35<#7"));
  EXPECT_EQ(ECFIF_le_dados(2388, 7), 0);
  EXPECT_TRUE(LogRecorder::has("x50<:\"VELMORA\""));
  // "tent." and the end of the protocol.
  printer.queue_fault(device(sim::kSecondByte, {'#'}));
  // The command itself gave 31, as the "tent." line shows, although the caller sees the query's 0.
  EXPECT_EQ(ECFIF_exec(0x35), 0);
  EXPECT_TRUE(LogRecorder::has("tent.1#31."));
  EXPECT_EQ(ECFIF_fim_protocolo(), 0);
  EXPECT_TRUE(LogRecorder::has("fim_protocolo()."));
}

TEST(VelmoraTraces, CutAtTheRoomAndTheHexDump) {
  LogRecorder::install(0x01);
  char line[32];
  velmora::formata_comando_log(line, 12, 0x41, "abcdefghij");
  // The room of 12 holds only part of the ten characters; ']' marks the cut, and the closing quote
  // is still written.
  EXPECT_STREQ(line, "x41\"abc]\"");
  velmora::Cells& c = velmora::cells();
  c.tam_retorno = 150;
  // Bytes that can't be printed are dumped in hex, 64 to a line with a dash after each eight. 150
  // bytes give 64 + 64 + 22, so the second line starts at 0x40 and the third runs from 0x80 to
  // 0x95.
  for (int i = 0; i < 150; ++i) c.retornado[i] = static_cast<uint8_t>(i);
  velmora::loga_resposta(0x50, "", 0);
  ASSERT_EQ(LogRecorder::lines.size(), 3u);
  EXPECT_EQ(LogRecorder::lines[0].substr(0, 36), "x50:[1/3]0001020304050607-08090A0B0C");
  EXPECT_EQ(LogRecorder::lines[1].substr(0, 14), "x50:[2/3]40414");
  EXPECT_EQ(LogRecorder::lines[2], "x50:[3/3]8081828384858687-88898A8B8C8D8E8F-909192939495");
  // The cells are shared by the whole process, so the made-up reply is taken out again for later
  // tests.
  c.tam_retorno = 0;
}

TEST_F(Exchange, Repeat) {
  // Nothing has been sent yet, so there is nothing to repeat and no frame goes out.
  EXPECT_EQ(ECFIF_repete(), 44);
  EXPECT_TRUE(frames().empty());
  EXPECT_EQ(ECFIF_exec_argum(0x41, "abc"), 0);
  LogRecorder::lines.clear();
  EXPECT_EQ(ECFIF_repete(), 0);
  std::vector<std::string> own;
  for (const auto& l : LogRecorder::lines) {
    if (l.rfind("P6", 0) != 0) own.push_back(l);
  }
  // A repeat writes no command or answer lines of its own.
  EXPECT_TRUE(own.empty());
  const std::string long_text(76, 'z');
  // A command refused for its length must not replace the one remembered, so the repeat after it
  // still sends "abc".
  EXPECT_EQ(ECFIF_exec_argum(0x41, long_text.c_str()), 32);
  EXPECT_EQ(ECFIF_repete(), 0);
  const auto f = frames();
  ASSERT_EQ(f.size(), 3u);
  for (const auto& x : f) EXPECT_EQ(x.data, "abc");
  // The repeat carries the same command and data but takes the next sequence, '2', and with it a
  // new check.
  EXPECT_EQ(f[1].raw, sim::host_frame(0x41, "abc", '2'));
  EXPECT_EQ(f[2].sequence, '3');
}

}  // namespace
}  // namespace vmtest
