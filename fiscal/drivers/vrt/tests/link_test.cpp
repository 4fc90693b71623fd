// The link layer: the request frame, the receiver and the reply check
// offline, the frame trace, and the exchanges with the simulated printer
// and with a scripted peer (line states, deadlines on the virtual clock).
#include <termios.h>

#include <cstdio>

#include "fixture.hpp"

using namespace vrtest;

namespace {

// The bytes the receiver takes for one reply, offline.
int receive_link(const std::string& wire) {
  // The Receiver is local, but the reply bytes are counted in the shared fpvrt::link(), so the
  // buffers must be allocated before this runs, as OfflineLink does.
  fpvrt::Receiver rx;
  fpvrt::inicia_recepcao(rx);
  for (unsigned char b : wire) {
    const int r = fpvrt::recebe_byte(rx, b);
    // Feeding stops at the first byte that settles the reply, with 0 or an error number, and the
    // rest of the wire is ignored. A return of kContinue means that the wire ended too soon.
    if (r != fpvrt::kContinue) return r;
  }
  return fpvrt::kContinue;
}

// These tests call the frame, receiver and trace functions directly, with no port. The driver's
// state is global, so it is reset on both sides of a test; the frame numbers start at 100 only
// because of that.
class OfflineLink : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_driver();
    ASSERT_TRUE(fpvrt::aloca_buffers());
    LogRecorder::install(0);
  }
  void TearDown() override { reset_driver(); }
};

TEST_F(OfflineLink, FramesCarryTheSequenceAndTheCountOfTheirHead) {
  fpvrt::monta_quadro("AbreGaveta", nullptr);
  const fpvrt::Link& l = fpvrt::link();
  // The last field counts the characters before its own separator: "{100;AbreGaveta;" has 16. A
  // null argument text gives an empty field, not a missing one.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(l.frame), l.frame_length),
            "{100;AbreGaveta;;0016}");
  fpvrt::monta_quadro("LeIndicador", "NomeIndicador=\"SemPapel\"");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(l.frame), l.frame_length),
            "{101;LeIndicador;NomeIndicador=\"SemPapel\";0041}");
  // 155 frames use 100..254; the 156th starts again at 100.
  for (int n = 3; n <= 155; ++n) fpvrt::monta_quadro("X", "");
  // The two frames above and the 153 of the loop make 155, so the last one carries 254.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(l.frame), 4), "{254");
  fpvrt::monta_quadro("X", "");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(l.frame), 4), "{100");
}

TEST_F(OfflineLink, RepliesAreCheckedAndMapped) {
  struct Row {
    const char* wire;
    int result;
    uint32_t last_failure;
  };
  // The count must match exactly: "{123;0;X" has 8 characters, so 0007 and 0009 both give 40.
  // Bytes ahead of the brace are dropped. A result code may be padded with spaces, but an empty,
  // non-numeric or six-digit one gives 40 even when the count is right. 8089 maps to 18, while
  // 12345 and 73536, which does not fit 16 bits, give 1177.
  const Row rows[] = {
      {"{123;0;X;0008}", 0, 177},
      {"{123;0;X;0007}", 40, 0},
      {"{123;0;X;0009}", 40, 0},
      {"noise{123;0;X;0008}", 0, 177},
      {"{101;0;ValorInteiro=12;0022}", 0, 177},
      {"{123;8089;X;0011}", 18, 18},
      {"{123;12345;X;0012}", 1177, 177},
      {"{123;0    ;X;0012}", 0, 177},
      {"{123;;X;0007}", 40, 177},
      {"{123;abc;X;0010}", 40, 177},
      {"{123;8089x;X;0012}", 40, 177},
      {"{123;123456;X;0013}", 40, 177},
      {"{12;0;X;0007}", 40, 0},
      {"{123;73536;X;0012}", 1177, 177},
  };
  for (const Row& row : rows) {
    // Zeroed so that an untouched value shows: a wrong count or a two-digit sequence leaves 0,
    // while a bad result code still leaves 177.
    fpvrt::ultima_falha() = 0;
    EXPECT_EQ(receive_link(row.wire), row.result) << row.wire;
    EXPECT_EQ(fpvrt::ultima_falha(), row.last_failure) << row.wire;
  }
}

TEST_F(OfflineLink, AReplyThatOverflowsTheBufferStopsAt46) {
  // The count is right, 7 characters of head and 5000 of text, so only the size can make the
  // receiver refuse this reply.
  std::string wire = "{123;0;" + std::string(5000, 'X') + ";5007}";
  EXPECT_EQ(receive_link(wire), 46);
  EXPECT_LT(fpvrt::link().reply_count, fpvrt::kReplyBytes);
}

TEST_F(OfflineLink, StreamedPiecesGoToTheConsumer) {
  struct Seen {
    std::vector<std::string> pieces;
    int stop_at = -1;
  } seen;
  // The lambda captures nothing, so it converts to a plain function pointer and gets its state
  // back through the void pointer. A nonzero return stops the reception; with stop_at at -1 that
  // cannot happen, as the number of pieces is at least 1.
  fpvrt::set_line_consumer(
      [](const char* text, void* c) {
        auto* s = static_cast<Seen*>(c);
        s->pieces.emplace_back(text);
        return static_cast<int>(s->pieces.size()) == s->stop_at;
      },
      &seen);
  fpvrt::link().streaming = true;
  EXPECT_EQ(receive_link("{123;0;LINHA 1;0014}"), 0);
  ASSERT_EQ(seen.pieces.size(), 3u);
  // The consumer gets the text with the separators on both sides of it, then an empty piece.
  EXPECT_EQ(seen.pieces[0], ";LINHA 1;");
  EXPECT_EQ(seen.pieces[1], "");
  // Cleared because stop_at is compared with the number of pieces held: the second reply is
  // stopped at its first piece, which gives 45 and leaves no reply bytes behind.
  seen.pieces.clear();
  seen.stop_at = 1;
  EXPECT_EQ(receive_link("{123;0;LINHA 2;0014}"), 45);
  EXPECT_EQ(fpvrt::link().reply_count, 0);
}

TEST_F(OfflineLink, FieldsOfAReplyText) {
  struct Row {
    const char* text;
    int maximum, field, second;
    const char* value;
  };
  // Fields count from 0: in "{123;0;X;0008}" field 1 is "0" and field 3 is "0008", without the
  // brace. Field 0 with second 2 gives "X", "00089" read with maximum 4 gives "0008", and a field
  // the text does not have gives an empty string.
  const Row rows[] = {
      {"{123;0;X;0008}", 4, 3, 0, "0008"},
      {"{123;0;X;0008}", 4, 1, 0, "0"},
      {"{123;0;X;0008}", 4, 0, 2, "X"},
      {"{1;2;3;4;5}", 4, 4, 0, "0"},
      {"{123;0;X;0008}", 4, 4, 0, ""},
      {"{123;0;X;00089}", 4, 3, 0, "0008"},
      {"{1;2}", 4, 3, 0, ""},
  };
  for (const Row& row : rows) {
    char out[16];
    fpvrt::LeResposta(out, row.text, row.maximum, row.field, row.second);
    EXPECT_STREQ(out, row.value) << row.text << " " << row.field;
  }
}

TEST_F(OfflineLink, TheTraceLineQuotesRunsAndWritesOtherBytesInHex) {
  struct Row {
    std::string bytes;
    std::string line;
  };
  // Printable bytes and the named escapes share one quoted run; another byte closes the quotes and
  // is written as two hex digits. The 01 FF literal is split because "\xFFAB" would be read as one
  // long hex escape, and the strings with control bytes give their length because a NUL would end
  // them early.
  const Row rows[] = {
      {"{100;X;;0006}", "\"{100;X;;0006}\""},
      {std::string("A\a\b\t\n\v\f\rB", 9), "\"A\\a\\b\\t\\n\\v\\f\\rB\""},
      {"a\\b", "\"a\\\\b\""},
      {std::string("\x01\xFF"
                   "AB\x1B",
                   5),
       "01FF\"AB\"1B"},
      {std::string("\x00", 1), "00"},
  };
  for (const Row& row : rows) {
    char line[fpvrt::kTraceBytes];
    fpvrt::monta_linha_log(line, reinterpret_cast<const unsigned char*>(row.bytes.data()),
                           static_cast<int>(row.bytes.size()));
    EXPECT_EQ(std::string(line), row.line);
  }
  const std::string big(4000, 'A');
  char line[fpvrt::kTraceBytes];
  const int n = fpvrt::monta_linha_log(line, reinterpret_cast<const unsigned char*>(big.data()),
                                       static_cast<int>(big.size()));
  EXPECT_EQ(n, 496);  // 495 characters and the closing quote
  // Each 0x01 takes two characters, so a limit that counted input bytes would not hold here. The
  // bound leaves the last place for the terminating NUL.
  const std::string hexes(4000, '\x01');
  EXPECT_LE(fpvrt::monta_linha_log(line, reinterpret_cast<const unsigned char*>(hexes.data()),
                                   static_cast<int>(hexes.size())),
            fpvrt::kTraceBytes - 1);
}

TEST_F(OfflineLink, TheFrameTraceFollowsItsBits) {
  const std::string frame = "{100;X;;0006}";
  const auto* b = reinterpret_cast<const unsigned char*>(frame.data());
  LogRecorder::install(0x20);
  fpvrt::loga_quadro(">", b, static_cast<int>(frame.size()));
  EXPECT_TRUE(LogRecorder::has(">\"{100;X;;0006}\""));
  // With 0x20 and 0x40 both set, the dump takes the place of the quoted line. The check for no
  // lines also relies on install() emptying what the first half recorded.
  LogRecorder::install(0x60);
  fpvrt::loga_quadro(">", b, static_cast<int>(frame.size()));
  EXPECT_TRUE(LogRecorder::lines.empty());
  ASSERT_EQ(LogRecorder::dumps.size(), 1u);
  EXPECT_EQ(LogRecorder::dumps[0], "txt > " + frame);
}

// ---------------------------------------------------------------------------
// Against the simulated printer.

using PrinterLink = PrinterCase;

TEST_F(PrinterLink, TheFirstFramesAreTheVectorsOnTheJournal) {
  printer.set_indicator("SemPapel", true);
  EXPECT_EQ(FPVRT_exec_argum("AbreGaveta", nullptr), 0);
  bool on = false;
  EXPECT_EQ(fpvrt::le_indicador("SemPapel", &on), 0);
  EXPECT_TRUE(on);
  const auto f = frames();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].raw, "{100;AbreGaveta;;0016}");
  // The answer repeats the frame's number, and its empty text still counts the separator:
  // "{100;0;" has 7 characters.
  EXPECT_EQ(f[0].answer, "{100;0;;0007}");
  EXPECT_EQ(f[1].raw, "{101;LeIndicador;NomeIndicador=\"SemPapel\";0041}");
  EXPECT_EQ(printer.drawer_openings(), 1);
  // The counts checked again by python3 from the frames' own bytes.
  std::string script =
      "import sys\nfor l in sys.stdin.read().split('\\n'):\n"
      "  if not l: continue\n"
      "  h = l[:l.rindex(';')]\n"
      "  print('ok' if int(l[l.rindex(';')+1:-1]) == len(h) else 'bad')\n";
  vorn::testing::write_file(path("count.py"), script);
  // Two frames and their two answers make the four lines the script judges. It cuts at the last
  // separator, so separators inside the text are counted like other characters.
  std::string all;
  for (const auto& x : f) all += x.raw + "\n" + x.answer + "\n";
  vorn::testing::write_file(path("frames.txt"), all);
  EXPECT_EQ(vorn::testing::command_output("/usr/bin/python3 " + path("count.py") + " < " +
                                          path("frames.txt")),
            "ok\nok\nok\nok\n");
}

TEST_F(PrinterLink, CtsHeldLowForGoodFailsTheFirstByteAfter20Seconds) {
  // The 20 seconds pass on this clock, so it must be in place before t0 is read. The upper bound
  // of 22000 shows that the wait ends with the first byte and is not repeated for the rest of the
  // frame.
  pt::VirtualClock clock;
  hold_cts_low(printer);
  const int64_t t0 = vorn::plat::time::mono_ms();
  EXPECT_EQ(FPVRT_exec_argum("AbreGaveta", nullptr), 37);
  const int64_t waited = vorn::plat::time::mono_ms() - t0;
  EXPECT_GE(waited, 20000);
  EXPECT_LE(waited, 22000);
  EXPECT_TRUE(LogRecorder::has("Timeout tx byte"));
  EXPECT_TRUE(frames().empty());
}

TEST_F(PrinterLink, APausedLineFillsTheQueueAndTimesOut) {
  pt::VirtualClock clock;
  port().pause(true);
  // The frame has to be longer than the outgoing queue: a short one would be queued whole, and no
  // byte would time out.
  const std::string args = "Texto=\"" + std::string(700, 'A') + "\"";
  EXPECT_EQ(FPVRT_exec_argum("ImprimeTexto", args.c_str()), 37);
  EXPECT_TRUE(LogRecorder::has("Timeout tx byte"));
  port().pause(false);
}

TEST_F(PrinterLink, CtsDroppedMidFrameForFiveSecondsStillCompletesIt) {
  pt::VirtualClock clock;
  // CTS goes away after 10 bytes for 5 seconds, well inside the 20 seconds a byte may wait, so the
  // rest of the same frame follows and nothing is sent twice.
  printer.queue_fault(dev::line_drop_after(vorn::plat::serial::kCts, 10, 5000));
  printer.set_integer("COO", 42);
  char value[8];
  EXPECT_EQ(fpvrt::le_inteiro("COO", value, sizeof value), 0);
  EXPECT_STREQ(value, "42");
  ASSERT_EQ(frames().size(), 1u);
  // Without this check the test would also pass if the fault had never struck.
  bool dropped = false;
  for (const auto& e : printer.line_events()) dropped = dropped || e.what == "cts off";
  EXPECT_TRUE(dropped);
}

TEST_F(PrinterLink, AnOversizeReplyGives46AndWritesNothingPastTheBuffer) {
  printer.queue_fault(sim::device_fault(sim::kOversize, {5000}));
  EXPECT_EQ(FPVRT_exec_argum("LeTexto", "NomeTexto=\"X\""), 46);
  EXPECT_EQ(*ECFIF_aponta_tam_retorno(), 0);
}

TEST_F(PrinterLink, APortWithoutADeviceGives36) {
  // COM9 is mapped to a simulated port name that no printer has opened, so the command fails at
  // the opening, before a frame can go out.
  setenv("VORNPLAT_COM9", "sim:nobody", 1);
  *ECFIF_aponta_porta_serial() = 9;
  EXPECT_EQ(FPVRT_exec_argum("AbreGaveta", nullptr), 36);
  unsetenv("VORNPLAT_COM9");
}

TEST_F(PrinterLink, AReplyTimeOutMakesTheNextCommandConfigureThePortAgain) {
  pt::VirtualClock clock;
  struct Row {
    int parity;
    tcflag_t flags;
  };
  // Parity 0, 1 and 2 stand for none, odd and even: odd needs PARENB and PARODD together, even
  // PARENB alone.
  const Row rows[] = {{0, 0}, {1, PARENB | PARODD}, {2, PARENB}};
  for (const Row& row : rows) {
    *ECFIF_aponta_paridade() = row.parity;
    // A port marked as ready would keep the parity of the row before.
    fpvrt::link().port_ready = false;
    const int opened = port().open_count();
    printer.queue_fault(dev::fault(dev::FaultKind::kSilence));
    EXPECT_EQ(FPVRT_exec_argum("AbreGaveta", nullptr), 37);
    // The number in brackets is how many reply bytes had arrived, none here.
    EXPECT_TRUE(LogRecorder::has("Timeout resp(0b)"));
    EXPECT_FALSE(fpvrt::link().port_ready);
    EXPECT_EQ(FPVRT_exec_argum("AbreGaveta", nullptr), 0);
    EXPECT_GT(port().open_count(), opened);
    const auto t = port().applied();
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(cfgetospeed(&*t), B9600);
    EXPECT_EQ(t->c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t->c_cflag & CSTOPB, 0u);
    EXPECT_EQ(t->c_cflag & (PARENB | PARODD), row.flags) << row.parity;
  }
}

TEST_F(PrinterLink, CtsNotBackAfterASuccessStillGives0AndResetsThePort) {
  pt::VirtualClock clock;
  printer.set_busy_ms(70000);  // back after the 60-s wait, within the next byte's 20 s
  const int64_t t0 = vorn::plat::time::mono_ms();
  EXPECT_EQ(FPVRT_exec_argum("AbreGaveta", nullptr), 0);
  EXPECT_GE(vorn::plat::time::mono_ms() - t0, 60000);
  // The reply was good, so the command gives 0 although CTS stayed low through the whole 60
  // seconds; the failed wait shows only in this flag, which makes the next command set up the
  // port.
  EXPECT_FALSE(fpvrt::link().port_ready);
  // The next command waits for CTS and configures the port again.
  printer.set_busy_ms(0);
  const int opened = port().open_count();
  EXPECT_EQ(FPVRT_exec_argum("AbreGaveta", nullptr), 0);
  EXPECT_GT(port().open_count(), opened);
  EXPECT_TRUE(fpvrt::link().port_ready);
}

TEST_F(PrinterLink, TheFrameDumpsFollowBit0x40) {
  LogRecorder::install(0x40);
  EXPECT_EQ(FPVRT_exec_argum("AbreGaveta", nullptr), 0);
  // Comparing the whole list fixes the order too: the outgoing frame is dumped as text and then as
  // hex, the reply as text only.
  std::vector<std::string> want = {"txt > {100;AbreGaveta;;0016}", "hex Tx {100;AbreGaveta;;0016}",
                                   "txt < {100;0;;0007}"};
  EXPECT_EQ(LogRecorder::dumps, want);
}

// ---------------------------------------------------------------------------
// Against a scripted peer: deadlines and line errors at chosen moments.

using PeerLink = PeerCase;

// A step that sends bytes at a moment and waits for the reply count.
PeerStep link_peer_bytes(int64_t at_ms, const char* send, int count = -1) {
  PeerStep step;
  step.at_ms = at_ms;
  step.send = send;
  // The count is the running total of the reply, not the length of this piece: pieces of 7, 2 and
  // 5 bytes wait for 7, 9 and 14.
  step.count = count;
  return step;
}

TEST_F(PeerLink, AReplyInPiecesIsTakenWithinItsDeadline) {
  struct Row {
    bool long_operation;
    int after_s;
    int result;
  };
  // The limits are 60 seconds, or 7200 for a long operation, tried one second to each side. They
  // cover the whole reply: at 61 the piece that came at 59 does not extend the time.
  const Row rows[] = {{false, 59, 0}, {false, 61, 37}, {true, 7199, 0}, {true, 7201, 37}};
  for (const Row& row : rows) {
    pt::VirtualClock clock;
    fpvrt::link().long_operation = row.long_operation;
    const int64_t last = row.after_s * 1000LL;
    // The driver looks at its deadline before it reads what came.
    script({link_peer_bytes(0, "{123;0;", 7), link_peer_bytes(last - 2000, "X;", 9),
            link_peer_bytes(last, "0008}", row.result == 0 ? 14 : -1)});
    EXPECT_EQ(FPVRT_exec_argum("AbreGaveta", nullptr), row.result) << row.after_s;
    // The frame carries 100 and the reply 123, and the driver still accepts it.
    EXPECT_EQ(taken, "{100;AbreGaveta;;0016}");
    // Each row needs number 100 again and a port opened afresh for its own script.
    fpvrt::link().sequence = 0;
    fpvrt::link().port_ready = false;
    SERIALPORT_encerra_serial();
  }
}

TEST_F(PeerLink, LineErrorsBeforeTheReplyLetItThroughAndInsideItGive40) {
  struct Row {
    unsigned parity, overrun, framing;
    bool inside;
    int result;
    const char* trace;
  };
  // An error seen at 0 bytes is traced and the reply after it still counts; after 7 bytes the
  // reply is lost.
  const Row rows[] = {
      {1, 0, 0, false, 0, "Parid(0b)"},
      {1, 0, 0, true, 40, "Parid(7b)"},
      {0, 1, 0, true, 40, "Over(7b)"},
      {0, 0, 1, true, 40, "Framing(7b)"},
  };
  for (const Row& row : rows) {
    pt::VirtualClock clock;
    LogRecorder::install(0x01);
    std::vector<PeerStep> steps;
    if (row.inside) steps.push_back(link_peer_bytes(0, "{123;0;", 7));
    PeerStep errors;
    errors.parity = row.parity;
    errors.overrun = row.overrun;
    errors.framing = row.framing;
    errors.trace = row.trace;
    steps.push_back(errors);
    // Both forms complete a reply with a right count, so a 40 can come only from the line error.
    steps.push_back(link_peer_bytes(0, row.inside ? "X;0008}" : "{123;0;X;0008}"));
    script(steps);
    EXPECT_EQ(FPVRT_exec_argum("AbreGaveta", nullptr), row.result) << row.trace;
    EXPECT_TRUE(LogRecorder::has(row.trace))
        << row.trace << ::testing::PrintToString(LogRecorder::lines);
    fpvrt::link().sequence = 0;
    fpvrt::link().port_ready = false;
    SERIALPORT_encerra_serial();
  }
}

}  // namespace
