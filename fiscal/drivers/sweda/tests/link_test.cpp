// The byte level: frames on the wire, the reply state machine against the
// simulator's faults, sending (paced, delayed, DSR), the port set-up and
// the traces.
#include <termios.h>

#include <algorithm>

#include "fixture.hpp"
#include "vorn/fplog.h"

namespace swtest {
namespace {

// Gives uppercase hex pairs with one blank between them, the form the expected frames are written
// in. The loop variable is unsigned so that a byte such as C9 prints as two digits; a signed char
// would widen to FFFFFFC9 and be cut by the 4-byte buffer.
std::string hexs(const std::string& s) {
  std::string out;
  char b[4];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%s%02X", out.empty() ? "" : " ", c);
    out += b;
  }
  return out;
}

using LinkCase = SwedaCase;

TEST_F(LinkCase, WireVectorsOnTheJournal) {
  struct Row {
    int command;
    const char* data;
    bool upper;
    const char* frame;
  };
  // A frame is ESC, '.', two command digits, the data and '}'. Command -1 puts "++" where the
  // digits go. In the last row the upper-case switch turns 'a' into 41 and C9 into 45, while '}'
  // and ESC inside the data become blanks (20), so that '}' occurs only as the terminator.
  const Row rows[] = {
      {5, nullptr, false, "1B 2E 30 35 7D"},
      {-1, nullptr, false, "1B 2E 2B 2B 7D"},
      {27, "1", false, "1B 2E 32 37 31 7D"},
      {8, "a}\x1B\xC9", true, "1B 2E 30 38 41 20 20 45 7D"},
  };
  // The plain answer for the information block too.
  printer.set_answer(27, "+0");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.frame);
    // The journal must be empty before each exchange, since the row expects exactly one frame and
    // reads it at index 0.
    clear_journal();
    *ECFSW_aponta_sem_minusculo() = r.upper ? 1 : 0;
    EXPECT_EQ(fpsw::executa_comando(r.command, r.data), 0);
    const auto frames = printer.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(hexs(frames[0].raw), r.frame);
    EXPECT_EQ(hexs(frames[0].answer), "2E 2B 30 7D");
  }
  // The short reply.
  clear_journal();
  printer.queue_fault(sim::answer_fault("]"));
  EXPECT_EQ(fpsw::executa_comando(5, nullptr), 0);
  EXPECT_EQ(hexs(printer.frames().at(0).answer), "2E 5D 7D");
  EXPECT_EQ(retornado(), "]");
}

// The data limit is 640 bytes: with ESC, '.', two digits and '}' that makes a frame of 645, whose
// terminator sits at index 644. One byte more is refused with 32 while the frame is being
// prepared, and the repeat entry then answers 44.
TEST_F(LinkCase, FramingLimits) {
  const std::string d640(640, 'x');
  EXPECT_EQ(fpsw::monta_quadro(10, d640.c_str()), 0);
  EXPECT_EQ(fpsw::quadro().length, 645);
  EXPECT_EQ(fpsw::quadro().bytes[644], '}');
  const std::string d641(641, 'x');
  EXPECT_EQ(fpsw::executa_comando(10, d641.c_str()), 32);
  EXPECT_TRUE(LogRecorder::has("prep=32"));
  EXPECT_EQ(ECFIF_repete(), 44);
  // Bytes sent by mistake need a moment to reach the journal; without the pause the empty check
  // could pass too early.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(printer.frames().empty());
  // Only ASCII letters fold; ESC and '}' never reach the wire.
  EXPECT_EQ(fpsw::monta_quadro(3, "x}\x1B.14"), 0);
  const auto& q = fpsw::quadro();
  // Skipping ESC and '.' leaves nine characters: "03", the six data bytes and '}'. The '}' and ESC
  // of the data appear as two blanks, so its length does not change.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(q.bytes + 2), 9), "03x  .14}");
}

// Each fault is queued ahead of an ordinary command 5, which must still end with 0 and leave the
// row's answer in retornado(). A null trace means that the log is not checked, not that it must be
// empty.
TEST_F(LinkCase, ReceptionAgainstPrinterFaults) {
  struct Row {
    const char* name;
    std::vector<dev::Fault> faults;
    const char* answer;
    const char* trace;
  };
  const Row rows[] = {
      {"stray bytes", {dev::fault(dev::FaultKind::kNoise, 0, "ab}x")}, "+0", nullptr},
      {"restart at 3", {sim::restart_fault()}, "+0", nullptr},
      {"too many bytes", {sim::oversize_fault(700)}, "+0", "Muitos bytes rx"},
      {"short reply", {sim::answer_fault("]")}, "]", nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    LogRecorder::lines.clear();
    for (const auto& f : r.faults) printer.queue_fault(f);
    EXPECT_EQ(fpsw::executa_comando(5, nullptr), 0);
    EXPECT_EQ(retornado(), r.answer);
    if (r.trace) {
      EXPECT_TRUE(LogRecorder::has(r.trace)) << LogRecorder::all();
    }
  }
}

TEST_F(LinkCase, TimeOutCellIsReadAndWrittenBack) {
  // Each pair is the value put in the cell and the one found there after an exchange: 0 turns into
  // 10, 1 and -4 come back as 2, and 7 stays.
  for (const auto& [set, read] :
       {std::pair{0, 10}, std::pair{1, 2}, std::pair{-4, 2}, std::pair{7, 7}}) {
    *ECFSW_aponta_timeout() = set;
    EXPECT_EQ(fpsw::executa_comando(5, nullptr), 0);
    EXPECT_EQ(*ECFSW_aponta_timeout(), read);
  }
}

TEST_F(LinkCase, ReplyDeadlines) {
  open_port();
  *ECFSW_aponta_timeout() = 2;
  // Silence: 37 once the whole second after T has begun.
  printer.queue_fault(dev::fault(dev::FaultKind::kSilence));
  int64_t start = vnow_ms();
  EXPECT_EQ(fpsw::executa_comando(5, nullptr), 37);
  // The deadline counts whole seconds, so seconds are compared and not elapsed time. With T = 2, a
  // start at 5900 ms may end at 8000, after only 2100 ms, and a start at 5000 runs just as far;
  // both give 8 - 5 = 3.
  EXPECT_EQ(vnow_ms() / 1000 - start / 1000, 3);
  EXPECT_TRUE(LogRecorder::has("Timeout na espera de resposta(0 rec)"));

  // A reply in the T-th second is taken.
  printer.queue_fault(dev::fault(dev::FaultKind::kSilence));
  start = vnow_ms();
  // The step's delay is worked out from the start so that the reply lands 200 ms into the second
  // numbered start + 2. From 5400 ms that is 7200 - 5400 = 1800 ms, still inside T = 2.
  play({{(start / 1000 + 2) * 1000 + 200 - start, [&] { send(".+0}"); }}});
  EXPECT_EQ(fpsw::executa_comando(5, nullptr), 0);
  EXPECT_TRUE(played());

  // After the third byte the rest has 4 s, even with a longer T.
  *ECFSW_aponta_timeout() = 10;
  // Three bytes arrive at 10 ms and the rest after the gap. 3000 ms is within the four seconds and
  // succeeds; 5200 ms fails with 37 although T = 10 would have allowed it.
  for (const auto& [gap, result] : {std::pair{3000, 0}, std::pair{5200, 37}}) {
    printer.queue_fault(dev::fault(dev::FaultKind::kSilence));
    play({{10, [&] { send(".+0"); }}, {10 + gap, [&] { send("1}"); }}});
    EXPECT_EQ(fpsw::executa_comando(5, nullptr), result) << gap;
  }
}

// DSR drops at 10 ms and the printer stays silent, so T = 2 alone would end the exchange with 37
// in the third second. While DSR is down, an expired wait is traced and begun again, and the reply
// at 6500 ms is still accepted.
TEST_F(LinkCase, LowDsrStretchesTheReplyWait) {
  open_port();
  *ECFSW_aponta_timeout() = 2;
  printer.queue_fault(dev::fault(dev::FaultKind::kSilence));
  const int64_t start = vnow_ms();
  // The reply is sent before DSR rises, so it arrives while the line still counts as busy.
  play({{10, [&] { set_dsr(false); }}, {6500, [&] {
                                          send(".+0}");
                                          set_dsr(true);
                                        }}});
  EXPECT_EQ(fpsw::executa_comando(5, nullptr), 0);
  EXPECT_GE(vnow_ms() - start, 6500);
  EXPECT_GE(LogRecorder::count("Timeout na espera de resposta(0 rec)"), 2) << LogRecorder::all();
}

TEST_F(LinkCase, LineErrors) {
  open_port();
  *ECFSW_aponta_timeout() = 2;
  struct Row {
    unsigned parity, overrun, framing;
    bool reply;
    int result;
    const char* trace;
  };
  // A line error is only traced when a good reply follows it. With no reply the result depends on
  // the kind: a parity error changes the time-out into 40, a framing error leaves it at 37.
  const Row rows[] = {
      {1, 0, 0, true, 0, "[paridade]"},  {0, 1, 0, true, 0, "[overrun]"},
      {0, 0, 1, true, 0, "[framing]"},   {1, 0, 0, false, 40, "[paridade]"},
      {0, 0, 1, false, 37, "[framing]"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.trace);
    LogRecorder::lines.clear();
    printer.queue_fault(dev::fault(dev::FaultKind::kSilence));
    // The errors come at 10 ms and the reply at 500, so the driver meets the error while it is
    // still waiting for the first byte.
    std::vector<Step> steps = {
        {10, [&] { printer.sim_port()->inject_errors(r.parity, r.overrun, r.framing); }}};
    if (r.reply) steps.push_back({500, [&] { send(".+0}"); }});
    play(steps);
    EXPECT_EQ(fpsw::executa_comando(5, nullptr), r.result);
    EXPECT_TRUE(LogRecorder::has(r.trace));
  }
}

TEST_F(LinkCase, PacedSendingWaitsForDsr) {
  open_port();
  *ECFSW_aponta_flags() = fpsw::kFlagPaced;
  const std::string data(85, 'p');  // a 90-byte frame
  const int64_t start = vnow_ms();
  EXPECT_EQ(fpsw::executa_comando(10, data.c_str()), 0) << LogRecorder::all();
  // Paced sending goes in pieces of 40 bytes, so 90 bytes leave as 40, 40 and 10. Two pauses of 21
  // ms lie between them, which gives the 42 ms below.
  EXPECT_EQ(LogRecorder::count("ms(21)..."), 2);
  EXPECT_GE(vnow_ms() - start, 42);
  ASSERT_EQ(printer.frames().size(), 1u);
  EXPECT_EQ(printer.frames()[0].raw.size(), 90u);

  // Nothing goes out while DSR is down.
  clear_journal();
  LogRecorder::lines.clear();
  set_dsr(false);
  // 99 is a value the step cannot produce here: if the step never ran, the check for 0 further
  // down would fail instead of passing by chance.
  std::size_t seen = 99;
  play({{1000, [&] {
           // Bytes still pending in the port are added to the whole frames, so that even a partly
           // sent frame would show.
           seen = printer.frames().size() + printer.sim_port()->pending();
           set_dsr(true);
         }}});
  EXPECT_EQ(fpsw::executa_comando(10, data.c_str()), 0);
  EXPECT_EQ(seen, 0u);
  // DSR is polled in waits of 100 ms; one second holds about ten, and nine leaves room for the
  // first and last.
  EXPECT_GE(LogRecorder::count("ms(100)..."), 9);
  EXPECT_EQ(printer.frames().size(), 1u);
}

// A frame larger than the port's 512-byte queue, at once and on a line at
// its speed that drops DSR mid-frame: the rest waits (for each byte, or
// for each 40-byte piece in paced mode) and the frame arrives whole.
TEST_F(LinkCase, LongestFrameOverTheWire) {
  const std::string data(640, 'x');
  EXPECT_EQ(fpsw::executa_comando(10, data.c_str()), 0) << LogRecorder::all();
  ASSERT_EQ(printer.frames().size(), 1u);
  EXPECT_EQ(printer.frames()[0].raw.size(), 645u);
  EXPECT_EQ(printer.frames()[0].data, data);

  pace_line();
  // 645 characters of 11 bits at 9600 baud.
  const int64_t wire_ms = 645 * 11 * 1000 / 9600;
  // 645 characters at line speed take 739 ms (7,095,000 / 9600, rounded down). Both sending modes
  // must take at least that long, which shows that the driver waits for the queue to drain and
  // loses nothing.
  for (uint32_t flags : {0u, fpsw::kFlagPaced}) {
    SCOPED_TRACE(flags);
    *ECFSW_aponta_flags() = flags;
    clear_journal();
    LogRecorder::lines.clear();
    int64_t start = vnow_ms();
    EXPECT_EQ(fpsw::executa_comando(10, data.c_str()), 0) << LogRecorder::all();
    EXPECT_GE(vnow_ms() - start, wire_ms);
    ASSERT_EQ(printer.frames().size(), 1u);
    EXPECT_EQ(printer.frames()[0].raw.size(), 645u);

    // Busy once 100 bytes came, for 3 s.
    clear_journal();
    printer.queue_fault(dev::line_drop_after(vorn::plat::serial::kDsr, 100, 3000));
    start = vnow_ms();
    EXPECT_EQ(fpsw::executa_comando(10, data.c_str()), 0) << LogRecorder::all();
    // The 3 s of low DSR add to the line time, because the rest of the frame cannot go out
    // meanwhile: at least 3000 + 739 - 100 = 3639 ms, with 100 ms of tolerance.
    EXPECT_GE(vnow_ms() - start, 3000 + wire_ms - 100);
    ASSERT_EQ(printer.frames().size(), 1u);
    EXPECT_EQ(printer.frames()[0].raw.size(), 645u);
    EXPECT_EQ(printer.frames()[0].data, data);
  }
}

// A printer busy before its answer holds DSR down: the reply wait renews
// its deadline for as long, and the late answer is taken.
TEST_F(LinkCase, BusyBeforeTheAnswerStretchesTheWait) {
  *ECFSW_aponta_timeout() = 2;
  printer.set_busy(5, 6500, true);
  const int64_t start = vnow_ms();
  EXPECT_EQ(fpsw::executa_comando(5, nullptr), 0) << LogRecorder::all();
  EXPECT_GE(vnow_ms() - start, 6500);
  // With T = 2 a wait runs out in the third second, so 6.5 s must hold at least two expiries.
  EXPECT_GE(LogRecorder::count("Timeout na espera de resposta(0 rec)"), 2) << LogRecorder::all();
  EXPECT_EQ(retornado(), "+0");
  std::vector<std::string> events;
  for (const auto& e : printer.line_events()) events.push_back(e.what);
  // The line events prove that the simulator really lowered DSR; a merely late answer would not
  // test the renewal.
  EXPECT_NE(std::find(events.begin(), events.end(), "dsr off"), events.end());
  // Without the busy time the same silence is 37 at T + 1.
  printer.set_busy(5, 0);
  printer.queue_fault(dev::fault(dev::FaultKind::kSilence));
  EXPECT_EQ(fpsw::executa_comando(5, nullptr), 37);
}

// A port that refuses a byte: 36, nothing more sent.
TEST_F(LinkCase, RefusedByteGives36) {
  // The lambda captures nothing and so can only count in a static. It is set to 0 separately
  // because a static keeps its value if the test runs again in the same process.
  static int calls;
  calls = 0;
  fpsw::usa_transmissor([](int, int) {
    ++calls;
    // A non-zero return stands for a refused byte. The driver must stop at the first one, hence a
    // single call, and trace the attempt with 36.
    return 2;
  });
  EXPECT_EQ(fpsw::executa_comando(5, nullptr), 36);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(LogRecorder::has("tent.1#36[0]")) << LogRecorder::all();
  // Null brings the normal transmitter back. The next exchange shows it, and the one frame in the
  // journal is its own, as the refused command left none.
  fpsw::usa_transmissor(nullptr);
  EXPECT_EQ(fpsw::executa_comando(5, nullptr), 0);
  EXPECT_EQ(printer.frames().size(), 1u);
}

TEST_F(LinkCase, DsrThatNeverRisesTimesOut) {
  for (uint32_t flags : {0u, fpsw::kFlagPaced}) {
    SCOPED_TRACE(flags);
    // The port is opened in each pass because the time-out of the pass before leaves it
    // unconfigured, and it is opened while DSR is still up, so that only the sending meets the low
    // line.
    open_port();
    *ECFSW_aponta_flags() = flags;
    set_dsr(false);
    const int64_t start = vnow_ms();
    EXPECT_EQ(fpsw::executa_comando(5, nullptr), 37);
    EXPECT_GE(vnow_ms() - start, 60000);
    EXPECT_LT(vnow_ms() - start, 62100);
    EXPECT_TRUE(LogRecorder::has("Timeout tx byte"));
    // A transmit time-out sets the port up again on the next exchange.
    EXPECT_FALSE(fpsw::porta_configurada());
    set_dsr(true);
  }
}

TEST_F(LinkCase, DelayBetweenBytes) {
  *ECFSW_aponta_delay_entre_bytes() = 5;
  const int64_t start = vnow_ms();
  EXPECT_EQ(fpsw::executa_comando(5, nullptr), 0) << LogRecorder::all();
  // The frame for command 5 without data has five bytes, and each one brings a 5 ms pause: 25 ms
  // in all.
  EXPECT_EQ(LogRecorder::count("ms(5)..."), 5);
  EXPECT_GE(vnow_ms() - start, 25);
}

TEST_F(LinkCase, PortSetUpOnceWithTwoStopBitsAndNoParity) {
  fpsw::desconfigura_serial();  // set up again with the cells below
  LogRecorder::lines.clear();
  *ECFIF_aponta_paridade() = 2;
  *FPLOG_aponta_modo() = 0x03;
  *ECFSW_aponta_v114_flags() = 0x14;
  *ECFSW_aponta_flags() = 0x1000;
  EXPECT_EQ(fpsw::executa_comando(5, nullptr), 0);
  const int opens = printer.sim_port()->open_count();
  EXPECT_EQ(fpsw::executa_comando(5, nullptr), 0);
  // The second exchange must find the port ready: the open count stays the same, and the set-up
  // trace below appears once for two commands.
  EXPECT_EQ(printer.sim_port()->open_count(), opens);
  const auto t = printer.sim_port()->applied();
  ASSERT_TRUE(t);
  // Two stop bits and no parity are expected even though the parity cell was set to 2 above.
  EXPECT_TRUE(t->c_cflag & CSTOPB);
  EXPECT_FALSE(t->c_cflag & PARENB);
  EXPECT_EQ(t->c_cflag & CSIZE, tcflag_t(CS8));
  // In the trace m shows the log mode, f the v114 flags and f2 the general flags, as set above.
  EXPECT_EQ(LogRecorder::count("P3 cfg;deve_esperar=2;m=0x3;f=0x14;0x0;f2=0x1000."), 1);
  EXPECT_TRUE(printer.sim_port()->dtr());
  EXPECT_TRUE(printer.sim_port()->rts());
  *ECFIF_aponta_paridade() = 0;
  *FPLOG_aponta_modo() = 0;
}

TEST_F(LinkCase, CommandAndReplyTraces) {
  struct Row {
    unsigned mode;
    int command;
    std::string data;
    std::string expected;
  };
  const std::string long_data(290, 'y');
  // Mode 0x03 writes the data of command 8 altered and in braces; adding bit 0x20 shows it
  // plainly. Command 9 is plain even without that bit, and empty data leaves out the quotes.
  const Row rows[] = {
      {0x03, 8, "ABC", "08{\"UTS\"}"},
      {0x23, 8, "ABC", "08\"ABC\""},
      {0x03, 9, "ABC", "09\"ABC\""},
      {0x03, 5, "", "05"},
  };
  for (const Row& r : rows) {
    LogRecorder::install(r.mode);
    char line[300];
    fpsw::formata_comando_log(line, 290, r.command, r.data.c_str());
    EXPECT_EQ(std::string(line), r.expected);
  }
  char line[300];
  fpsw::formata_comando_log(line, 290, 5, long_data.c_str());
  const std::string l = line;
  EXPECT_LE(l.size(), 290u);
  // The 290 data bytes cannot fit a 290-character line together with the command and quotes, so
  // the text is cut, and a ']' before the closing quote marks the cut.
  EXPECT_EQ(l.substr(l.size() - 2), "]\"");

  // The ">" line only with both bits; the reply in quotes, "#n" for a failure.
  LogRecorder::install(0x01);
  EXPECT_EQ(fpsw::executa_comando(5, "Q"), 0);
  EXPECT_FALSE(LogRecorder::has("05\"Q\">"));
  EXPECT_TRUE(LogRecorder::has("05\"Q\":\"+0\"")) << LogRecorder::all();
  LogRecorder::install(0x03);
  EXPECT_EQ(fpsw::executa_comando(5, "Q"), 0);
  EXPECT_TRUE(LogRecorder::has("05\"Q\">"));
  EXPECT_TRUE(LogRecorder::has("05<\"+0\""));
  printer.queue_fault(sim::answer_fault("*0"));
  EXPECT_EQ(fpsw::executa_comando(5, nullptr), 41);
  EXPECT_TRUE(LogRecorder::has("05<#41\"*0\""));

  // A control byte: hex, 64 bytes a line, numbered.
  std::string a = "+0";
  // With "+0" this makes 100 bytes, and a 0x01 at every tenth step forces the hex form: one line
  // of 64 bytes and one of 36.
  for (int i = 0; i < 98; ++i) a += static_cast<char>(i % 10 == 9 ? 0x01 : 'A' + i % 26);
  printer.queue_fault(sim::answer_fault(a));
  LogRecorder::lines.clear();
  EXPECT_EQ(fpsw::executa_comando(5, nullptr), 0);
  std::vector<std::string> dumps;
  for (const auto& x : LogRecorder::lines) {
    if (x.rfind("05<[", 0) == 0) dumps.push_back(x);
  }
  ASSERT_EQ(dumps.size(), 2u) << LogRecorder::all();
  EXPECT_EQ(dumps[0].substr(0, 24), "05<[1/2]2B30414243444546");
  // The length is "05<" (3), "[1/2]" (5), two digits a byte, and a dash between groups of eight
  // bytes: 64 bytes need 7 dashes, 36 need 4.
  EXPECT_EQ(dumps[0].size(), 3 + 5 + 64 * 2 + 7u);
  EXPECT_EQ(dumps[0].substr(8 + 16, 1), "-");
  EXPECT_EQ(dumps[1].substr(0, 8), "05<[2/2]");
  EXPECT_EQ(dumps[1].size(), 3 + 5 + 36 * 2 + 4u);
}

TEST_F(LinkCase, PauseTraces) {
  LogRecorder::install(0x02);
  const int64_t start = vnow_ms();
  ECFSW_dorme(2);
  // The pause also counts whole seconds, so it may be shorter than 2 s: begun at 5700 ms, it can
  // end at 7000, after 1300.
  EXPECT_GE(vnow_ms() - start, 2000 - start % 1000);
  EXPECT_LT(vnow_ms() - start, 3100);
  EXPECT_TRUE(LogRecorder::has("retardo(2s)..."));
  EXPECT_TRUE(LogRecorder::has("retardo()."));
}

}  // namespace
}  // namespace swtest
