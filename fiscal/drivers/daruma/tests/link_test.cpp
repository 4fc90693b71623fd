// The link layer against the simulator: wire vectors, preparing a command,
// the reply machine, block transfers and DSR.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>
#include <sstream>

#include "fixture.hpp"
#include "vorn/plat/testing_pace.hpp"
#include "vorn/plat/serial.hpp"

namespace {

using namespace drtest;
namespace vt = vorn::plat::testing;

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

using Link = DriverCase;

TEST_F(Link, WireVectorsOnTheJournal) {
  ASSERT_TRUE(printer.set_journal_file(path("journal.log")));
  printer.set_register(56, "1");  // the register reply of the vectors: a receipt open
  struct Row {
    int code, sub;
    const char* args;
    std::string frame;
    std::string answer;  // empty: not checked
  };
  const std::string f_reply = bytes({0x3A, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x0D, 0x07});
  const Row rows[] = {
      {0, 24, nullptr, bytes({0x1B, 0x18, 0x03}), ""},
      {'p', 0, "000", bytes({0x1B, 0x70, 0x30, 0x30, 0x30, 0x5B}), ""},
      {'R', 200, "056", bytes({0x1C, 0x52, 0xC8, 0x30, 0x35, 0x36, 0xB5}),
       bytes({0x3A, 0x30, 0x30, 0x35, 0x36, 0x31, 0x0D, 0x05})},
      {6, 0, nullptr, bytes({0x1D, 0x06, 0x1B}), ""},
      {'C', 200, "1", bytes({0x1C, 0x43, 0xC8, 0x31, 0xA6}), ""},
      {'F', 235, "0", bytes({0x1C, 0x46, 0xEB, 0x30, 0x81}), f_reply},
      {'F', 235, "1", bytes({0x1C, 0x46, 0xEB, 0x31, 0x80}), ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code * 1000 + r.sub);
    printer.clear_journal();
    ASSERT_EQ(FPDARUMA_exec_argum(r.code, r.sub, r.args), 0);
    const auto f = frames();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].raw, r.frame);
    if (!r.answer.empty()) {
      EXPECT_EQ(f[0].answer, r.answer);
      EXPECT_EQ(reply(), r.answer);
    }
  }
  // The resynchronisation frame, between a 140 and the resend.
  printer.clear_journal();
  printer.force_code(140);
  ASSERT_EQ(FPDARUMA_exec_argum('C', 200, "1"), 0);
  const auto raw = raws();
  ASSERT_EQ(raw.size(), 3u);
  EXPECT_EQ(raw[1], bytes({0x1C, 0x52, 0xC8, 0x30, 0x36, 0x36, 0xB6}));
  EXPECT_EQ(raw[2], raw[0]);
  // The block header opens a block transfer.
  printer.clear_journal();
  ASSERT_EQ(fpdr::executa_em_blocos('R', 201, "0071010126010126", 7, nullptr, nullptr, nullptr), 0);
  ASSERT_FALSE(frames().empty());
  EXPECT_EQ(frames()[0].answer.substr(0, 7), bytes({0x3A, 0xC9, 0x30, 0x30, 0x37, 0x0D, 0xC9}));

  // Every frame of the journal closes its XOR, recomputed apart.
  const std::string script =
      "import functools, operator, sys\n"
      "bad = 0\n"
      "for line in open(sys.argv[1]):\n"
      "    if ' > ' not in line: continue\n"
      "    hexes = line.split(' > ')[0].split()[-1]\n"
      "    b = bytes.fromhex(hexes)\n"
      "    if len(b) > 1 and functools.reduce(operator.xor, b[:-1]) != b[-1]: bad += 1\n"
      "print(bad)\n";
  ASSERT_TRUE(vorn::testing::write_file(path("xor.py"), script));
  const auto out =
      vorn::testing::run_command("/usr/bin/python3 " + path("xor.py") + " " + path("journal.log"));
  ASSERT_EQ(out.status, 0);
  EXPECT_EQ(out.out, "0\n");
}

TEST_F(Link, PreparingACommand) {
  // 'N' takes free text (its sub-command 0 is left out of the frame).
  const std::string long_text(650, 'A');
  EXPECT_EQ(FPDARUMA_exec_argum('N', 0, long_text.c_str()), 0);
  ASSERT_EQ(frames().size(), 1u);
  EXPECT_EQ(frames()[0].raw.size(), 650u + 3u);
  EXPECT_EQ(frames()[0].raw.substr(2, 650), long_text);
  printer.clear_journal();
  const std::string too_long(651, 'A');
  EXPECT_EQ(FPDARUMA_exec_argum('C', 200, too_long.c_str()), 32);
  EXPECT_EQ(FPDARUMA_exec_argum('Z', 0, "1"), 2);
  EXPECT_TRUE(frames().empty());
  EXPECT_TRUE(LogRecorder::has("Z0>:tipo inval"));
  // 0xFF passes, an accented letter is folded.
  EXPECT_EQ(FPDARUMA_exec_argum('N', 0, "\xFF\xE9"), 0);
  ASSERT_EQ(frames().size(), 1u);
  EXPECT_EQ(frames()[0].raw.substr(2, 2), bytes({0xFF, 'e'}));
  // A refused allocation, then a fresh one after the buffers went.
  ECFIF_libera_memoria();
  EXPECT_EQ(*ECFIF_aponta_buffer_protocolo(), nullptr);
  {
    vt::FailAllocation fail(1);
    EXPECT_EQ(FPDARUMA_exec_argum('C', 200, "1"), 44);
  }
  EXPECT_TRUE(LogRecorder::has("C200>:falha aloc"));
  EXPECT_EQ(FPDARUMA_exec_argum('C', 200, "1"), 0);
  EXPECT_NE(*ECFIF_aponta_buffer_protocolo(), nullptr);
}

TEST_F(Link, LabelsAndTheEscapedTrace) {
  struct Row {
    int code, sub;
    std::string args;
    const char* line;
  };
  const Row rows[] = {
      {'C', 200, "1", "C200>\"1\""},
      {6, 0, "", "x06,0>"},
      {'N', 0, "\x07\x08\t\n\v\f\r\\", "N0>\"\\a\\b\\t\\n\\v\\f\\r\\\\\""},
      {'N', 0, "a\"b", "N0>\"a\"b\""},
      {'N', 0, "x\x01\xFFy", "N0>\"x\"01FF\"y\""},
  };
  for (const Row& r : rows) {
    LogRecorder::lines.clear();
    FPDARUMA_exec_argum(r.code, r.sub, r.args.empty() ? nullptr : r.args.c_str());
    EXPECT_TRUE(LogRecorder::has(r.line)) << r.line;
  }
  // The line is cut once it holds 295 characters.
  LogRecorder::lines.clear();
  const std::string text(400, 'k');
  FPDARUMA_exec_argum('N', 0, text.c_str());
  ASSERT_FALSE(LogRecorder::lines.empty());
  const std::string expect = "N0>\"" + std::string(294, 'k') + "\"";
  EXPECT_TRUE(LogRecorder::has(expect));
}

TEST_F(Link, TheReplyMachine) {
  struct Row {
    const char* name;
    std::string raw;  // the printer's answer to 'C' 200 "1"
    int result;
    int count;
    const char* line;
  };
  const std::string good = sim::Printer::result_reply(0, 0, "", true);
  std::string bad_check = good;
  bad_check.back() = static_cast<char>(bad_check.back() ^ 0x55);
  const std::string short_reply =
      bytes({':', '0', '0', '0', 0x0D}) + std::string(1, ':' ^ '0' ^ '0' ^ '0' ^ 0x0D);
  const Row rows[] = {
      {"noise first", "xyz\x01" + good, 0, static_cast<int>(good.size()), nullptr},
      {"bad check", bad_check, 41, 0, "BCC inv(9b)"},
      {"oversize", ":" + std::string(6000, 'A'), 46, 0, nullptr},
      {"short", short_reply, 41, 0, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    LogRecorder::lines.clear();
    printer.queue_raw_answer(r.raw);
    EXPECT_EQ(FPDARUMA_exec_argum('C', 200, "1"), r.result);
    EXPECT_EQ(*ECFIF_aponta_tam_resposta_ecf(), r.count);
    if (r.line) {
      EXPECT_TRUE(LogRecorder::has(r.line));
    }
  }
  // An ESC command's reply ends at its CR.
  printer.queue_raw_answer("--" + sim::Printer::result_reply(0, 0, "", false));
  EXPECT_EQ(FPDARUMA_exec_argum('p', 0, "000"), 0);
  EXPECT_EQ(reply(), ":0000000");
}

TEST_F(Link, DeadlinesOnTheVirtualClock) {
  // Silence: 37 at 30 s, and the next command opens the line again.
  ASSERT_EQ(FPDARUMA_exec_argum('C', 200, "1"), 0);
  const int opened = opens();
  {
    vt::VirtualClock clock;
    printer.queue_fault(dev::fault(dev::FaultKind::kSilence));
    const int64_t start = vorn::plat::time::mono_ms();
    EXPECT_EQ(FPDARUMA_exec_argum('C', 200, "1"), 37);
    const int64_t took = vorn::plat::time::mono_ms() - start;
    EXPECT_GE(took, 30000);
    EXPECT_LT(took, 32000);
    EXPECT_TRUE(LogRecorder::has("Timeout resp(0b)"));
    EXPECT_FALSE(fpdr::st().port_configured);
  }
  EXPECT_EQ(FPDARUMA_exec_argum('C', 200, "1"), 0);
  EXPECT_EQ(opens(), opened + 1);
  // A parity error, then silence: 40.
  {
    vt::VirtualClock clock;
    printer.queue_fault(dev::line_errors(1, 0, 0));
    printer.queue_fault(dev::fault(dev::FaultKind::kSilence));
    LogRecorder::lines.clear();
    EXPECT_EQ(FPDARUMA_exec_argum('C', 200, "1"), 40);
    EXPECT_TRUE(LogRecorder::has("Parid(0b)"));
  }
}

TEST_F(Link, TheReadingFileOfTheXReading) {
  ASSERT_TRUE(vorn::testing::write_file(path("ARQ_LX.TXT"), "old\n"));
  printer.set_reading_lines({"LINHA 1", "LINHA 2", "TOTAL"});
  ASSERT_EQ(FPDARUMA_exec_argum('F', 235, "1"), 0);
  EXPECT_EQ(read_all(path("ARQ_LX.TXT")), "LINHA 1\r\nLINHA 2\r\nTOTAL\r\n");
  // unix2dos of the lines gives the same bytes.
  ASSERT_TRUE(vorn::testing::write_file(path("lines.txt"), "LINHA 1\nLINHA 2\nTOTAL\n"));
  if (vorn::testing::run_command("unix2dos -q " + path("lines.txt") + " 2>/dev/null").status == 0) {
    EXPECT_EQ(read_all(path("lines.txt")), read_all(path("ARQ_LX.TXT")));
  }
  // A folder in the file's place: nothing written, 44 or 45.
  std::remove(path("ARQ_LX.TXT").c_str());
  ASSERT_EQ(::mkdir(path("ARQ_LX.TXT").c_str(), 0755), 0);
  const int r = FPDARUMA_exec_argum('F', 235, "1");
  EXPECT_TRUE(r == 44 || r == 45) << r;
  ::rmdir(path("ARQ_LX.TXT").c_str());
  // A line without its LF and no 0xFF: 46 once the buffer is full.
  printer.queue_raw_answer(sim::Printer::result_reply(0, 0, "", true) + std::string(5200, 'L'));
  EXPECT_EQ(FPDARUMA_exec_argum('F', 235, "1"), 46);
  // The reading flag hands every line to the handler; non-zero stops.
  printer.set_reading_lines({"A", "B", "C"});
  static std::vector<std::string> seen;
  seen.clear();
  fpdr::st().reading_flag = 1;
  fpdr::st().line_handler = [](const unsigned char* l, int n) {
    seen.emplace_back(reinterpret_cast<const char*>(l), static_cast<std::size_t>(n));
    return seen.size() == 2 ? 1 : 0;
  };
  EXPECT_EQ(FPDARUMA_exec_argum('F', 235, "1"), 45);
  EXPECT_EQ(seen, (std::vector<std::string>{"A\n", "B\n"}));
}

TEST_F(Link, BlockTransfers) {
  const char* mfd = "0071010126010126";
  // A wrong byte at each header position.
  for (int pos = 1; pos <= 6; ++pos) {
    SCOPED_TRACE(pos);
    LogRecorder::lines.clear();
    printer.block_header_fault(pos, 'x');
    EXPECT_EQ(fpdr::executa_em_blocos('R', 201, mfd, 7, nullptr, nullptr, nullptr), 41);
    const int want = pos == 1 || pos == 6 ? 0xC9 : pos == 5 ? 0x0D : '0' + (pos == 4 ? 7 : 0);
    char line[64];
    std::snprintf(line, sizeof line, "MFD:esperava %d, veio %d.", want, 'x');
    EXPECT_TRUE(LogRecorder::has(line)) << line;
  }
  // Three blocks into a file; a CR and matching XOR inside the second block.
  std::string second = "SEGUNDO";
  second.push_back('\r');
  second.push_back(static_cast<char>(sim::xor_of(second.substr(0, second.size() - 1)) ^ '\r'));
  second += "MAIS DADOS";
  printer.set_blocks({"PRIMEIRO BLOCO", second, "FIM"});
  static std::vector<std::string> progress;
  static std::vector<int> depths;
  static int depth = 0;
  auto hook = [](const char* t) {
    progress.emplace_back(t);
    depths.push_back(depth);
    return 0;
  };
  // The hook runs outside the envelope bracket, which is entered again after it.
  *ECFIF_aponta_pfunc_envelope() = [](int fase, int*) {
    depth += fase == ECFIF_ENVELOPE_INICIA ? 1 : fase == ECFIF_ENVELOPE_TERMINA ? -1 : 0;
  };
  // The pair is held back on the real clock and on the virtual one alike.
  for (bool virtual_clock : {false, true}) {
    SCOPED_TRACE(virtual_clock);
    std::unique_ptr<vt::VirtualClock> clock;
    if (virtual_clock) clock = std::make_unique<vt::VirtualClock>();
    progress.clear();
    depths.clear();
    depth = 0;
    printer.clear_journal();
    ASSERT_EQ(fpdr::executa_em_blocos('R', 201, mfd, 7, path("mfd.bin").c_str(), hook, "Arq.MFD"),
              0);
    std::string b0 = bytes({':', 0xC9, '0', '0', '7', 0x0D, 0xC9}) + "PRIMEIRO BLOCO\r";
    b0.push_back(static_cast<char>(sim::xor_of(b0)));
    std::string b1 = second + "\r";
    b1.push_back(static_cast<char>(sim::xor_of(b1)));
    std::string b2 = "FIM\r";
    b2.push_back(static_cast<char>(sim::xor_of(b2)));
    EXPECT_EQ(read_all(path("mfd.bin")), b0.substr(7) + b1 + b2);
    // Each block acknowledged before the next came (the last ACK reaches the
    // journal just after the driver's return).
    ASSERT_TRUE(printer.wait_frames(4, 2000));
    const auto f = frames();
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[1].label, "ACK");
    EXPECT_EQ(f[1].answer, b1);
    EXPECT_EQ(f[2].answer, b2);
    EXPECT_EQ(f[3].label, "ACK");
    EXPECT_TRUE(f[3].answer.empty());
    char first[64], last[64];
    std::snprintf(first, sizeof first, "Arq.MFD%10ldb[%d]", static_cast<long>(b0.size() - 7), 1);
    std::snprintf(last, sizeof last, "Arq.MFD%10ldb[%d]",
                  static_cast<long>(b0.size() - 7 + b1.size() + b2.size()), 3);
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_EQ(progress[0], "Arq.MFD");
    EXPECT_EQ(progress[1], first);
    EXPECT_EQ(progress[3], last);
    EXPECT_EQ(depths, (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(depth, 0);
  }
  *ECFIF_aponta_pfunc_envelope() = nullptr;
  const fpdr::State& s = fpdr::st();
  EXPECT_EQ(s.block_number, 0);
  EXPECT_EQ(s.block_file, nullptr);
  EXPECT_EQ(s.progress, nullptr);
  EXPECT_EQ(s.progress_label, nullptr);
  // The hook that asks to stop.
  auto stop = [](const char* t) { return std::string(t) == "MFD" ? 0 : 1; };
  EXPECT_EQ(fpdr::executa_em_blocos('R', 201, mfd, 7, nullptr, stop, nullptr), 45);
  // A block of 5120 bytes.
  printer.set_blocks({std::string(5200, 'B'), "FIM"});
  EXPECT_EQ(fpdr::executa_em_blocos('R', 201, mfd, 7, nullptr, nullptr, nullptr), 46);
  EXPECT_EQ(s.block_number, 0);
}

// The kit's worker shows a line change within a few milliseconds.
void wait_dsr(bool up) {
  for (int i = 0; i < 1000 && (nSERIAL_DSRativo(5) != 0) != up; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST_F(Link, TheDriverSendsOnlyWhileDsrIsUp) {
  ASSERT_EQ(FPDARUMA_exec_argum('C', 200, "1"), 0);
  {
    // DSR held low: 37 at 5 s, nothing reached the port.
    vt::VirtualClock clock;
    printer.set_line(vorn::plat::serial::kDsr, false);
    wait_dsr(false);
    printer.clear_journal();
    const int64_t start = vorn::plat::time::mono_ms();
    EXPECT_EQ(FPDARUMA_exec_argum('C', 200, "1"), 37);
    const int64_t took = vorn::plat::time::mono_ms() - start;
    EXPECT_GE(took, 5000);
    EXPECT_LT(took, 7000);
    EXPECT_TRUE(LogRecorder::has("Timeout tx byte"));
    EXPECT_TRUE(frames().empty());
    printer.set_line(vorn::plat::serial::kDsr, true);
  }
  {
    // After a success the driver waits for DSR; one that never comes back
    // still gives 0, and the next command sets the port up again.
    vt::VirtualClock clock;
    // Down before the answer, so the driver's look after it finds it down.
    printer.queue_fault(dev::line_busy(vorn::plat::serial::kDsr, 0));
    const int opened = opens();
    const int64_t start = vorn::plat::time::mono_ms();
    EXPECT_EQ(FPDARUMA_exec_argum('C', 200, "1"), 0);
    EXPECT_GE(vorn::plat::time::mono_ms() - start, 30000);
    EXPECT_FALSE(fpdr::st().port_configured);
    printer.set_line(vorn::plat::serial::kDsr, true);
    EXPECT_EQ(FPDARUMA_exec_argum('C', 200, "1"), 0);
    EXPECT_EQ(opens(), opened + 1);
  }
  // A DSR drop after the third byte holds the rest until it rises.
  printer.queue_fault(dev::line_drop_after(vorn::plat::serial::kDsr, 3, 300));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(FPDARUMA_exec_argum('N', 0, "12345"), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(250));
  // A closed port.
  setenv("VORNPLAT_COM6", "sim:nobody", 1);
  *ECFIF_aponta_porta_serial() = 6;
  fpdr::st().port_configured = false;
  EXPECT_EQ(FPDARUMA_exec_argum('C', 200, "1"), 36);
  unsetenv("VORNPLAT_COM6");
  *ECFIF_aponta_porta_serial() = 5;
  fpdr::st().port_configured = false;
}

// On a paced line the frame leaves at the line's speed and the port's
// transmit status counts what is still to go: the drain waits for it in
// 5-s windows, renewed while DSR was seen down.
TEST_F(Link, APacedLineHoldsTheRestOfAFrameWhileDsrIsDown) {
  ASSERT_EQ(FPDARUMA_exec_argum('C', 200, "1"), 0);
  vorn::plat::testing::SimSerialPort& line = *printer.sim_port();
  vorn::plat::testing::pace(line, true);
  const std::string text(84, 'a');
  std::string frame = bytes({0x1C, 'C', 214}) + text;
  frame.push_back(static_cast<char>(sim::xor_of(frame)));
  {
    // DSR down for 8 s once 20 bytes came: the rest stays in the port, the
    // first window passes with DSR seen down and a second one begins.
    vt::VirtualClock clock;
    printer.clear_journal();
    printer.queue_fault(dev::line_drop_after(vorn::plat::serial::kDsr, 20, 8000));
    const int64_t start = vorn::plat::time::mono_ms();
    EXPECT_EQ(FPDARUMA_exec_argum('C', 214, text.c_str()), 0);
    const int64_t took = vorn::plat::time::mono_ms() - start;
    EXPECT_GE(took, 8000);
    EXPECT_LT(took, 11000);
    ASSERT_TRUE(printer.wait_frames(1, 3000));
    EXPECT_EQ(raws().at(0), frame);
    EXPECT_TRUE(fpdr::st().port_configured);
    bool dropped = false;
    for (const auto& e : printer.line_events()) dropped = dropped || e.what == "dsr off";
    EXPECT_TRUE(dropped);
  }
  {
    // A line that takes nothing while DSR stays up: 37 after one window,
    // and the next command sets the port up again.
    vt::VirtualClock clock;
    printer.clear_journal();
    line.pause(true);
    const int64_t start = vorn::plat::time::mono_ms();
    EXPECT_EQ(FPDARUMA_exec_argum('C', 200, "1"), 37);
    const int64_t took = vorn::plat::time::mono_ms() - start;
    EXPECT_GE(took, 5000);
    EXPECT_LT(took, 7000);
    EXPECT_TRUE(LogRecorder::has("Timeout bufTX"));
    EXPECT_FALSE(fpdr::st().port_configured);
    const int opened = opens();
    line.pause(false);
    EXPECT_EQ(FPDARUMA_exec_argum('C', 200, "1"), 0);
    EXPECT_EQ(opens(), opened + 1);
  }
  vorn::plat::testing::pace(line, false);
}

}  // namespace
