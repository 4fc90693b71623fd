// The wire protocol: frames and the vectors, the receive machine offline,
// answers, captures, lines and buffers against the simulated printer on its
// simulated port, on the virtual clock.
#include <termios.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "fixture.hpp"
#include "vorn/memcap.h"
#include "vorn/plat/testing_pace.hpp"
#include "vorn/plat/time.hpp"

namespace {

using drgtest::ClockCase;
using drgtest::DriverCase;
using drgtest::hex;
namespace sim = vorn::sim::dataregis;
namespace dev = vorn::sim::dev;
namespace serial = vorn::plat::serial;
namespace pt = vorn::plat::testing;

std::string frame_of(int command, const std::string& arg) {
  uint8_t out[300];
  const int n = fpdrg::build_frame(out, command, reinterpret_cast<const uint8_t*>(arg.data()),
                                   static_cast<int>(arg.size()));
  return std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
}

// The sum python3 finds for the bytes between the header and the check.
int python_sum(const std::string& bytes_hex, int from, int to_end) {
  const std::string cmd = "/usr/bin/python3 -c \"b=bytes.fromhex('" + bytes_hex +
                          "');print(sum(b[" + std::to_string(from) + ":" + std::to_string(to_end) +
                          "])%256)\"";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  int v = -1;
  if (std::fscanf(p, "%d", &v) != 1) v = -1;
  pclose(p);
  return v;
}

// The status rows typed from the printer's table: left column top to bottom,
// then the right one.
struct StatusRowCase {
  int offset;
  char letter;
  int result;
};
const StatusRowCase kTypedStatusRows[] = {
    {0, 'O', 16}, {0, 'A', 1},  {1, 'N', 11}, {2, 'S', 1}, {5, 'A', 1},  {5, 'a', 9},  {5, 'B', 11},
    {5, 'b', 2},  {5, 'C', 15}, {5, 'c', 3},  {5, 'D', 3}, {5, 'd', 18}, {5, 'E', 14}, {5, 'e', 29},
    {5, 'F', 20}, {5, 'f', 4},  {5, 'G', 4},  {5, 'g', 2}, {5, 'H', 4},  {5, 'h', 19}, {5, 'I', 15},
    {5, 'i', 2},  {5, 'J', 4},  {5, 'K', 0},  {5, 'M', 9}, {5, 'm', 10}, {5, 'N', 1},  {5, 'n', 19},
    {5, 'P', 11}, {5, 'p', 12}, {5, 'R', 16}, {5, 'S', 4}, {5, 's', 1},  {5, 'T', 0},  {5, 't', 2},
    {5, 'U', 2},  {5, 'V', 3},  {5, 'v', 1},  {5, 'w', 2}, {5, 'X', 1},  {5, 'Y', 18}, {5, 'y', 18},
    {5, 'Z', 1},  {5, 'z', 5},
};
int64_t seconds_now() { return vorn::plat::time::mono_ms() / 1000; }

// Lets a reply the driver left half-read finish arriving: the printer's
// bytes all taken by the port (real time), so the next command's purge
// drops them.
void settle(const sim::Printer& printer) {
  for (int i = 0; i < 300 && printer.sim_port()->pending() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST(ProtocolVectors, FramesAndTheStatusBlockMatchTheirSums) {
  struct Case {
    std::string bytes;
    const char* expected;
    int check_at;  // index of the check byte
  };
  const Case cases[] = {
      {frame_of('R', ""), "FE 00 52 00 52", 4},
      {frame_of('G', "NN"), "FE 00 47 02 4E 4E E5", 6},
      {sim::data_block('R', "V N  z", false, 0), "FE 00 52 06 56 20 4E 20 20 7A D6 0D", 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(c.bytes), c.expected);
    std::string plain;
    for (char ch : hex(c.bytes)) {
      if (ch != ' ') plain += ch;
    }
    EXPECT_EQ(python_sum(plain, 2, c.check_at), static_cast<unsigned char>(c.bytes[c.check_at]))
        << c.expected;
  }
  // The sim's host frames agree with the driver's.
  EXPECT_EQ(sim::host_frame('G', "NN"), frame_of('G', "NN"));
}

// ---- the machine without a port

class MachineCase : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fpdrg::ensure_buffers(55, 51, 57)); }
  void TearDown() override {
    fpdrg::free_buffers();
    fpdrg::link().options = 0;
    fpdrg::link().reading = false;
  }
  // Feeds bytes until the machine leaves: its result (the finished reply's
  // for a last block), or -1 while it still waits.
  int feed(const std::string& bytes, fpdrg::Machine* out = nullptr) {
    fpdrg::Machine m;
    fpdrg::begin_reception(m);
    int r = -1;
    for (unsigned char b : bytes) {
      r = fpdrg::step(m, b);
      if (r == fpdrg::kNext || r == fpdrg::kSendStatus) {
        r = -1;
        continue;
      }
      if (r == fpdrg::kLastBlock) r = fpdrg::finish_reply(m);
      break;
    }
    if (out) *out = m;
    return r;
  }
  std::string stored() const {
    const auto& l = fpdrg::link();
    return std::string(reinterpret_cast<const char*>(l.reply),
                       static_cast<std::size_t>(l.reply_count));
  }
};

TEST_F(MachineCase, AnswersTable) {
  const std::string cr = "\r";
  struct Case {
    const char* name;
    std::string bytes;
    int result;
    std::string reply;
  };
  const std::string two_blocks =
      sim::data_block('L', "abc", true, 0x11) + sim::data_block('L', "de", false, 0x99);
  std::string longer = sim::data_block('R', "AB", false);
  longer[3] = 60;  // more than the 56 bytes of room
  std::string bad_sum = sim::data_block('R', "AB", false);
  bad_sum[6] = static_cast<char>(bad_sum[6] + 1);
  std::string not_cr = sim::data_block('R', "AB", false);
  not_cr.back() = 'X';
  const Case cases[] = {
      {"eot", "\x04\r", 0, ""},
      {"busy then eot", "\x08\r\x08\r\x04\r", 0, ""},
      {"blocks stored in turn", two_blocks, 0, "abcde"},
      {"bad sum", bad_sum, 36, ""},
      {"longer than the room", longer, 46, ""},
      {"not SUB or CR", not_cr, 41, ""},
      {"control without CR", sim::data_block('R', "AB", true) + "\x04X", 41, "AB"},
      {"noise before a block", "zz" + sim::data_block('R', "Q", false), 0, "Q"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(feed(c.bytes), c.result) << c.name;
    EXPECT_EQ(stored(), c.reply) << c.name;
  }
  // An inner NUL is copied whole, a NUL after it.
  ASSERT_EQ(feed(sim::data_block('L', std::string("a\0b", 3), false)), 0);
  EXPECT_EQ(fpdrg::link().returned_length, 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(fpdrg::link().returned), 4),
            std::string("a\0b\0", 4));
}

TEST_F(MachineCase, StatusRowsInOrder) {
  for (const auto& row : kTypedStatusRows) {
    std::string s = "x-----";
    s[static_cast<std::size_t>(row.offset)] = row.letter;
    EXPECT_EQ(fpdrg::map_status(reinterpret_cast<const uint8_t*>(s.data()), 6), row.result)
        << row.offset << row.letter;
  }
  const auto map = [](const std::string& s) {
    return fpdrg::map_status(reinterpret_cast<const uint8_t*>(s.data()),
                             static_cast<int>(s.size()));
  };
  EXPECT_EQ(map("O    z"), 16);  // byte 0 first, whatever byte 5 holds
  EXPECT_EQ(map("V N  z"), 5);
  EXPECT_EQ(map("x----#"), 1177);
  EXPECT_EQ(map("xyz"), 1177);  // byte 5 missing matches nothing
}

// ---- against the printer

TEST_F(DriverCase, CommandsAndArguments) {
  EXPECT_EQ(ECFDREG_exec('5'), 15);
  EXPECT_EQ(ECFDREG_exec(0x04), 15);
  EXPECT_TRUE(printer.exchanges().empty());
  EXPECT_EQ(ECFIF_repete(), 44);  // nothing remembered yet

  EXPECT_EQ(ECFDREG_exec_argum('Y', std::string(256, 'a').c_str()), 32);
  EXPECT_TRUE(printer.exchanges().empty());
  const std::string full(255, 'b');
  ASSERT_EQ(ECFDREG_exec_argum('Y', full.c_str()), 0);
  ASSERT_TRUE(printer.wait_frames(1, 3000));
  EXPECT_EQ(printer.exchanges()[0].raw, sim::host_frame('Y', full));

  // Bytes above 0x7F go out folded through fpcommon's table.
  const char* table = ECFIF_aponta_tab_brascii();
  const std::string accented = "a\xE7\xE3o";
  ASSERT_EQ(ECFDREG_exec_argum('Y', accented.c_str()), 0);
  std::string folded = "a";
  folded += table[0xE7 & 0x7F];
  folded += table[0xE3 & 0x7F];
  folded += "o";
  ASSERT_TRUE(printer.wait_frames(2, 3000));
  EXPECT_EQ(printer.exchanges()[1].raw, sim::host_frame('Y', folded));
  EXPECT_EQ(*ECFIF_aponta_ultimo_comando(), 'Y');

  // Repeating sends the same frame again.
  ASSERT_EQ(ECFIF_repete(), 0);
  ASSERT_TRUE(printer.wait_frames(3, 3000));
  EXPECT_EQ(printer.exchanges()[2].raw, sim::host_frame('Y', folded));
}

TEST_F(DriverCase, RefusalsMapThroughTheStatusAndRepeatResendsTheCommand) {
  const std::pair<std::string, int> statuses[] = {
      {"V N  z", 5}, {"O    z", 16},   {"A     ", 1}, {" N    ", 11},
      {"  S   ", 1}, {"x----#", 1177}, {"xyz", 1177},
  };
  for (const auto& [status, result] : statuses) {
    printer.clear_journal();
    printer.set_status_text(status);
    printer.refuse_next('#');
    EXPECT_EQ(ECFDREG_exec_argum('Y', "12"), result) << status;
    EXPECT_EQ(*ECFDREG_aponta_ultima_falha(), result == 1177 ? 177 : result);
    ASSERT_TRUE(printer.wait_frames(2, 3000));
    std::vector<std::string> raws;
    for (const auto& e : printer.exchanges()) {
      if (e.label != "EOT") raws.push_back(e.raw);
    }
    ASSERT_GE(raws.size(), 2u);
    EXPECT_EQ(raws[0], sim::host_frame('Y', "12"));
    EXPECT_EQ(raws[1], sim::host_frame('R'));
  }
  // Every row through the printer's status reply.
  for (const auto& row : kTypedStatusRows) {
    std::string status = "x-----";
    status[static_cast<std::size_t>(row.offset)] = row.letter;
    printer.set_status_text(status);
    printer.refuse_next('#');
    EXPECT_EQ(ECFDREG_exec_argum('Y', "12"), row.result) << status;
    EXPECT_EQ(*ECFDREG_aponta_ultima_falha(), row.result);
  }
  // After a refusal the refused command goes out again.
  ASSERT_TRUE(printer.wait_frames(3, 3000));
  printer.clear_journal();
  printer.clear_status_text();
  EXPECT_EQ(ECFIF_repete(), 0);
  ASSERT_TRUE(printer.wait_frames(1, 3000));
  std::string resent;
  for (const auto& e : printer.exchanges()) {
    if (e.label != "EOT" && resent.empty()) resent = e.raw;
  }
  EXPECT_EQ(resent, sim::host_frame('Y', "12"));
}

TEST_F(DriverCase, AnswersOfThePrinter) {
  // EOT CR: done, nothing stored.
  EXPECT_EQ(ECFDREG_exec('Y'), 0);
  EXPECT_EQ(reply(), "");
  // A data reply: the driver's EOT follows its last block.
  EXPECT_EQ(ECFDREG_exec('l'), 0);
  EXPECT_EQ(reply().size(), 254u);
  EXPECT_EQ(returned().size(), 254u);
  ASSERT_TRUE(printer.wait_frames(3, 3000));
  EXPECT_EQ(printer.labels()[2], "EOT");
  EXPECT_EQ(printer.eots_seen(), 1);
  EXPECT_EQ(printer.eots_awaited(), 1);
  // Bad sum in a block, and a block longer than announced.
  printer.queue_fault(dev::device_fault(sim::kWrongBlockSum));
  EXPECT_EQ(ECFDREG_exec('l'), 36);
  settle(printer);
  EXPECT_EQ(reply(), "");
  printer.queue_fault(dev::device_fault(sim::kNotSubOrCr));
  EXPECT_EQ(ECFDREG_exec('l'), 41);
  settle(printer);
  printer.queue_fault(dev::device_fault(sim::kControlWithoutCr));
  EXPECT_EQ(ECFDREG_exec('Y'), 41);
  settle(printer);
  // A block longer than the room.
  printer.set_answer('Z', std::string(300, 'z'));
  EXPECT_EQ(ECFDREG_exec('Z'), 46);
  settle(printer);
  // Larger than the copied maximum: the copy stays as it was.
  ASSERT_EQ(ECFDREG_exec('o'), 0);
  const std::string before = returned();
  ASSERT_EQ(before.size(), 53u);
  printer.set_answer('L', std::string(301, 'L'));
  EXPECT_EQ(ECFDREG_exec('L'), 0);
  EXPECT_EQ(reply().size(), 301u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(fpdrg::link().returned), 53), before);
  // A reply with an inner NUL is copied whole.
  printer.set_answer('L', std::string("ab\0cd", 5));
  EXPECT_EQ(ECFDREG_exec('L'), 0);
  EXPECT_EQ(returned(), std::string("ab\0cd", 5));
}

TEST_F(ClockCase, BusyAndSilenceEndAtTheDeadline) {
  printer.busy_next(100000, 5);
  const int64_t start = seconds_now();
  EXPECT_EQ(ECFDREG_exec('Y'), 37);
  const int64_t took = seconds_now() - start;
  EXPECT_GE(took, 15);
  EXPECT_LE(took, 17);
  printer.stop();
  printer.start();
  // Line errors, then silence: 40.
  printer.queue_fault(dev::line_errors(1, 0, 0));
  printer.queue_fault(dev::fault(dev::FaultKind::kSilence));
  EXPECT_EQ(ECFDREG_exec('Y'), 40);
}

TEST_F(DriverCase, CaptureWritesEachBlockAsALine) {
  ASSERT_TRUE(vorn::testing::write_file(path("ARQ_MF.TXT"), "old\n"));
  printer.set_dump(3, 50);
  ASSERT_EQ(ECFDREG_exec_argum('i', "S0101"), 0);
  std::string blocks;
  for (int k = 0; k < 3; ++k) blocks += sim::Printer::dump_block(k, 50) + "\n";
  ASSERT_TRUE(vorn::testing::write_file(path("blocks.txt"), blocks));
  ASSERT_EQ(
      std::system(
          ("cd " + dir() + " && unix2dos -q blocks.txt && cmp -s blocks.txt ARQ_MF.TXT").c_str()),
      0);
  ASSERT_TRUE(printer.wait_frames(2, 3000));
  EXPECT_EQ(printer.labels().back(), "EOT");
}

TEST_F(ClockCase, CaptureEndsBySilence) {
  // Silent after 10 blocks: 0 and 10 lines.
  printer.set_dump(10, 20, 0, true);
  EXPECT_EQ(ECFDREG_exec_argum('i', "S"), 0);
  std::ifstream in(path("ARQ_MF.TXT"));
  int lines = 0;
  for (std::string l; std::getline(in, l);) ++lines;
  EXPECT_EQ(lines, 10);

  // A dump that never begins: 37, no file.
  printer.queue_fault(dev::fault(dev::FaultKind::kSilence));
  EXPECT_EQ(ECFDREG_exec_argum('i', "S"), 37);
  EXPECT_FALSE(vorn::testing::file_exists(path("ARQ_MF.TXT")));
}

TEST_F(DriverCase, CaptureFileFaults) {
  printer.set_dump(2, 20);
  {
    pt::fail_file_op(pt::FileOp::kOpen, 1, EACCES);
    EXPECT_EQ(ECFDREG_exec_argum('i', "S"), 44);
    pt::fail_file_op(pt::FileOp::kOpen, 0, 0);
  }
  printer.stop();
  printer.start();
  {
    pt::fail_file_op(pt::FileOp::kWrite, 1, ENOSPC, 0);
    EXPECT_EQ(ECFDREG_exec_argum('i', "S"), 45);
    pt::fail_file_op(pt::FileOp::kWrite, 0, 0);
  }
}

TEST_F(ClockCase, LinesAndTheirWaits) {
  // The port set-up: one stop bit, no parity, 8 bits.
  ASSERT_EQ(ECFDREG_exec('Y'), 0);
  const auto t = printer.sim_port()->applied();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->c_cflag & CSIZE, tcflag_t(CS8));
  EXPECT_FALSE(t->c_cflag & PARENB);
  EXPECT_FALSE(t->c_cflag & CSTOPB);

  // DSR back 3 s after the answer: 0, within the wait.
  printer.set_busy_ms(3000);
  int64_t start = seconds_now();
  EXPECT_EQ(ECFDREG_exec('Y'), 0);
  EXPECT_GE(seconds_now() - start, 3);
  EXPECT_LE(seconds_now() - start, 5);
  EXPECT_TRUE(fpdrg::link().configured);

  // Never back: 0 after 30 s, and the next command sets the port up again.
  printer.set_busy_ms(-1);
  start = seconds_now();
  EXPECT_EQ(ECFDREG_exec('Y'), 0);
  EXPECT_GE(seconds_now() - start, 30);
  EXPECT_FALSE(fpdrg::link().configured);
  printer.set_busy_ms(0);
  printer.set_line(serial::kDsr, true);
  const int opens = printer.sim_port()->open_count();
  settle(printer);
  EXPECT_EQ(ECFDREG_exec('Y'), 0) << printer.device_lines();

  EXPECT_GT(printer.sim_port()->open_count(), opens);
}

std::string g_read_chars;
std::vector<std::string> g_read_progress;
int g_stop_after = -1;
int take_read_char(int c) {
  g_read_chars.push_back(static_cast<char>(c));
  return g_stop_after >= 0 && static_cast<int>(g_read_chars.size()) >= g_stop_after ? 1 : 0;
}
int take_read_progress(const char* text) {
  g_read_progress.emplace_back(text);
  return 0;
}

TEST_F(DriverCase, ReadingHandsEachBlockToTheHost) {
  fpdrg::Link& l = fpdrg::link();
  l.reading = true;
  l.on_char = take_read_char;
  l.on_progress = take_read_progress;
  l.blocks_read = 0;
  g_read_chars.clear();
  g_read_progress.clear();
  g_stop_after = -1;
  const std::string first = "ab\xAB\xB1\xB2\xB5" + std::string(249, 'x');
  printer.set_answer('G', first + "tail");
  ASSERT_EQ(ECFDREG_exec('G'), 0);
  const std::string folded = "abAOOC" + std::string(249, 'x');
  EXPECT_EQ(g_read_chars, folded + "\ntail\n\nFim da leitura da Memoria Fiscal.\n");
  ASSERT_EQ(g_read_progress.size(), 2u);
  EXPECT_EQ(g_read_progress[0], "Linhas:        0");
  EXPECT_EQ(g_read_progress[1], "Linhas:        1");
  // A host that asks to stop: 45, nothing kept.
  g_read_chars.clear();
  g_stop_after = 3;
  EXPECT_EQ(ECFDREG_exec('G'), 45);
  EXPECT_EQ(reply(), "");
  g_stop_after = -1;
  // 'i' "S" in reading mode is no capture.
  printer.set_dump(2, 10);
  EXPECT_EQ(ECFDREG_exec_argum('i', "S"), 0);
  EXPECT_FALSE(vorn::testing::file_exists(path("ARQ_MF.TXT")));
}

TEST_F(ClockCase, DsrDownHoldsTheNextByte) {
  ASSERT_EQ(ECFDREG_exec('Y'), 0);
  settle(printer);
  printer.clear_journal();
  printer.set_line(serial::kDsr, false);
  for (int i = 0; i < 1000 && nSERIAL_DSRativo(6); ++i) settle(printer);
  ASSERT_EQ(nSERIAL_DSRativo(6), 0);
  const int64_t start = seconds_now();
  EXPECT_EQ(ECFDREG_exec_argum('Y', "abc"), 37);
  EXPECT_GE(seconds_now() - start, 20);
  EXPECT_LE(seconds_now() - start, 22);
  settle(printer);
  EXPECT_TRUE(printer.exchanges().empty());
}

// On a paced line the frame leaves at 9600 baud and the port's transmit
// status counts what is still to go: the drain waits for it in 5-s windows.
TEST_F(ClockCase, TheDrainWindowIsRenewedWhileDsrIsDown) {
  ASSERT_EQ(ECFDREG_exec('Y'), 0);
  settle(printer);
  pt::SimSerialPort& line = *printer.sim_port();
  pt::pace(line, true);
  const std::string argument(200, 'a');
  const std::string frame = sim::host_frame('Y', argument);

  // DSR down for 8 s once 20 bytes came: the rest is held in the port, the
  // first window passes with DSR seen down and a second one begins.
  printer.clear_journal();
  printer.queue_fault(dev::line_drop_after(serial::kDsr, 20, 8000));
  int64_t start = seconds_now();
  EXPECT_EQ(ECFDREG_exec_argum('Y', argument.c_str()), 0);
  EXPECT_GE(seconds_now() - start, 8);
  EXPECT_LE(seconds_now() - start, 11);
  ASSERT_TRUE(printer.wait_frames(1, 3000));
  EXPECT_EQ(hex(printer.exchanges()[0].raw), hex(frame));
  EXPECT_TRUE(fpdrg::link().configured);
  bool dropped = false;
  for (const auto& e : printer.line_events()) dropped = dropped || e.what == "dsr off";
  EXPECT_TRUE(dropped);

  // A line that takes nothing while DSR stays up: one window, then 37, and
  // the next command sets the port up again.
  settle(printer);
  printer.clear_journal();
  line.pause(true);
  start = seconds_now();
  EXPECT_EQ(ECFDREG_exec_argum('Y', "abc"), 37);
  EXPECT_GE(seconds_now() - start, 5);
  EXPECT_LE(seconds_now() - start, 7);
  EXPECT_FALSE(fpdrg::link().configured);
  const int opens = line.open_count();
  line.pause(false);
  settle(printer);
  EXPECT_EQ(ECFDREG_exec('Y'), 0);
  EXPECT_GT(line.open_count(), opens);
  pt::pace(line, false);
}

TEST_F(DriverCase, BuffersGrowAndFailWhole) {
  const fpdrg::Link& l = fpdrg::link();
  ASSERT_EQ(ECFDREG_exec('Y'), 0);
  EXPECT_EQ(l.frame_capacity, 55u);
  EXPECT_EQ(l.argument_capacity, 51u);
  EXPECT_EQ(l.reply_capacity, 57u);
  printer.set_answer('G', "x");
  ASSERT_EQ(ECFDREG_exec_argum('G', "NN"), 0);
  EXPECT_EQ(l.reply_capacity, 1404u);
  for (int nth = 1; nth <= 3; ++nth) {
    fpdrg::free_buffers();
    {
      pt::FailAllocation fail(nth);
      EXPECT_EQ(ECFDREG_exec('Y'), 44) << nth;
    }
    EXPECT_EQ(l.frame, nullptr);
    EXPECT_EQ(l.argument, nullptr);
    EXPECT_EQ(l.reply, nullptr);
    EXPECT_EQ(l.frame_capacity + l.argument_capacity + l.reply_capacity, 0u);
    EXPECT_EQ(ECFDREG_exec('Y'), 0) << nth;  // allocated again
  }
  EXPECT_EQ(ECFIF_libera_memoria(), 0);
  EXPECT_EQ(l.reply, nullptr);
  ASSERT_EQ(ECFDREG_exec('Y'), 0);
  EXPECT_EQ(ECFIF_fim_protocolo(), 0);
  EXPECT_EQ(l.frame_capacity, 0u);
  EXPECT_EQ(ECFIF_repete(), 44);
}

TEST_F(DriverCase, RecordReader) {
  char out[64];
  EXPECT_EQ(fpdrg::le_registro_resposta(nullptr, 10, 'l', nullptr, 0), 2);
  EXPECT_EQ(fpdrg::le_registro_resposta(out, 0, 'l', nullptr, 0), 2);
  EXPECT_EQ(fpdrg::le_registro_resposta(out, 36, 'd', nullptr, 1), 19);
  ASSERT_EQ(fpdrg::le_registro_resposta(out, 36, 'd', nullptr, 0), 0);
  EXPECT_EQ(std::string(out, 8), "17/12/26");
  EXPECT_EQ(fpdrg::le_registro_resposta(out, 36, '1', nullptr, 0), 15);
}

}  // namespace
