// The simulated Daruma printer on a pseudo-terminal, with host frames
// written here, apart from the driver's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "vorn/sim/daruma.hpp"
#include "vorn/testing/support.hpp"

namespace {

namespace sim = vorn::sim::daruma;

// Plays the host's side of the Daruma protocol against a simulated printer and compares its
// answers, registers, journal and paper roll with expected values. Frames are built here by
// appending the XOR of the bytes before it, written to the pseudo-terminal the printer opened, and
// the answer is read back from the same descriptor. Settings such as registers, forced codes and
// the clock go straight to the printer object, so a test mixes direct calls with traffic on the
// line. The fixture gives each test a fresh printer, and the steps inside a test build on the
// state the earlier ones left.
std::string host_frame(std::string body) {
  unsigned char x = 0;
  for (unsigned char c : body) x ^= c;
  body.push_back(static_cast<char>(x));
  return body;
}

// Holds the printer and the host's descriptor on its line. Tests reach the printer both ways:
// through exchange() as bytes, and through the member for settings and checks.
class DarumaSim : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    // The order matters: the pseudo-terminal has to exist under COM1 before the host side can open
    // that path. A failed ASSERT leaves SetUp early with fd still -1, which TearDown allows for.
    ASSERT_TRUE(printer.open_pty(path("COM1")));
    printer.start();
    fd = ::open(path("COM1").c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    // Raw mode turns off echo, line editing and the translation of CR and NL. Without it a reply
    // holding CR or 0xFF could reach the test changed, and the terminal could echo the answers
    // back to the printer.
    cfmakeraw(&t);
    // VMIN and VTIME of zero make read() return at once when nothing is waiting, so the deadline
    // in exchange() ends the wait, not the terminal.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
  }
  void TearDown() override {
    if (fd >= 0) ::close(fd);
    printer.stop();
    TempWorkDir::TearDown();
  }
  // Sends the bytes and reads until n bytes came or 2 s passed.
  std::string exchange(const std::string& out, std::size_t n) {
    // With an empty string nothing is sent and the call only listens, which is how the tests show
    // that the printer stays quiet.
    if (!out.empty()) {
      EXPECT_EQ(::write(fd, out.data(), out.size()), ssize_t(out.size()));
    }
    std::string in;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Returns as soon as n bytes are in, so n has to be the full length of the expected answer. A
    // silent printer costs the whole 2 s, and a read may bring more than n bytes, which are
    // returned too.
    while (in.size() < n && std::chrono::steady_clock::now() < end) {
      char buf[256];
      const ssize_t k = ::read(fd, buf, sizeof buf);
      if (k > 0) {
        in.append(buf, static_cast<std::size_t>(k));
      } else {
        usleep(1000);
      }
    }
    return in;
  }
  sim::Printer printer;
  int fd = -1;
};

TEST_F(DarumaSim, FramesAnswersAndLabels) {
  printer.set_register(56, "1");
  struct Row {
    std::string frame;
    std::string answer;
    const char* label;
  };
  // The literals are split because a hex escape in C++ takes all the hex digits that follow it:
  // "\xC8056" would be read as one oversized character, not as 0xC8 and the text 056. Results of
  // the ESC frames are built with false as the last argument, that of the FS frame with true.
  const Row rows[] = {
      {host_frame("\x1B\x18"), sim::Printer::result_reply(0, 0, "", false), "ESC0/24"},
      {host_frame("\x1B"
                  "p000"),
       sim::Printer::result_reply(0, 0, "", false), "ESCp/0"},
      {host_frame("\x1C"
                  "R\xC8"
                  "056"),
       sim::Printer::register_reply("056", "1"), "R200 056"},
      {host_frame("\x1C"
                  "F\xEB"
                  "0"),
       sim::Printer::result_reply(0, 0, "", true), "F235"},
      {host_frame("\x1D\x06"), "", "GS6"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    printer.clear_journal();
    // A row with an empty answer asks for 12 bytes and compares none of them, so it runs only for
    // the label and the raw bytes in the journal.
    const std::string got = exchange(r.frame, r.answer.empty() ? 12 : r.answer.size());
    if (!r.answer.empty()) {
      EXPECT_EQ(got, r.answer);
    }
    // The journal was cleared for this row, so exactly one frame is expected. The wait is needed
    // because a row without an answer has nothing else to tell that the printer has taken the
    // frame.
    ASSERT_TRUE(printer.wait_frames(1, 2000));
    const auto f = printer.frames();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].label, r.label);
    EXPECT_EQ(f[0].raw, r.frame);
  }
  // A wrong check byte gets no answer, or the error reply of the knob.
  std::string bad = host_frame(
      "\x1C"
      "C\xC8"
      "1");
  // Flipping the lowest bit of the last byte keeps the frame's length right and makes only the
  // check byte wrong.
  bad.back() = static_cast<char>(bad.back() ^ 1);
  // Asking for one byte makes this wait out the 2 s before silence is accepted.
  EXPECT_EQ(exchange(bad, 1), "");
  printer.set_bad_check_code(1);
  EXPECT_EQ(exchange(bad, 10), sim::Printer::result_reply(1, 0, "", true));
}

// Shows that a reply in blocks stops after each block until the host sends ACK, and that the ACK
// is journalled as a frame of its own.
TEST_F(DarumaSim, BlocksWaitForTheirAcknowledgement) {
  printer.set_blocks({"UM BLOCO LONGO", "FIM"});
  // The first part is 23 bytes: 7 of header, the 14 characters of the text, a CR and the check
  // byte.
  std::string first = exchange(host_frame("\x1C"
                                          "R\xC9"
                                          "0071010126010126"),
                               7 + 16);
  ASSERT_GE(first.size(), 7u);
  EXPECT_EQ(first.substr(0, 7),
            "\x3A\xC9"
            "007\r\xC9");
  // The check byte covers the header and the first block together, so the XOR runs from byte 0 to
  // the one before last.
  EXPECT_EQ(sim::xor_of(first.substr(0, first.size() - 1)),
            static_cast<unsigned char>(first.back()));
  // Nothing more until the ACK.
  EXPECT_EQ(exchange("", 1), "");
  // The ACK goes out bare, without a check byte. The 5 bytes awaited are FIM, CR and the block's
  // check byte, which is not compared.
  std::string last = exchange("\x06", 5);
  EXPECT_EQ(last.substr(0, 4), "FIM\r");
  ASSERT_TRUE(printer.wait_frames(2, 2000));
  EXPECT_EQ(printer.frames()[1].label, "ACK");
}

// Forces code 140 on two commands and puts a register read between them. The read is answered with
// its own fault, and the third command gets code 0 because both forced codes are used up.
TEST_F(DarumaSim, ForcedCodesAndWrongEchoes) {
  printer.set_register(56, "1");
  printer.force_code(140, 2);
  EXPECT_EQ(exchange(host_frame("\x1C"
                                "C\xC8"
                                "1"),
                     10),
            sim::Printer::result_reply(140, 0, "", true));
  // Register reads do not use up a forced code.
  printer.wrong_echo(1);
  // Register 056 is asked for and the reply names 057 but still carries the data of 056, so a host
  // can notice the mismatch only by comparing the number echoed.
  EXPECT_EQ(exchange(host_frame("\x1C"
                                "R\xC8"
                                "056"),
                     8),
            sim::Printer::register_reply("057", "1"));
  EXPECT_EQ(exchange(host_frame("\x1C"
                                "C\xC8"
                                "1"),
                     10),
            sim::Printer::result_reply(140, 0, "", true));
  EXPECT_EQ(exchange(host_frame("\x1C"
                                "C\xC8"
                                "1"),
                     10),
            sim::Printer::result_reply(0, 0, "", true));
}

// Checks what the printer says of itself after the setters, then that frames change register 108,
// then how flags become status characters.
TEST_F(DarumaSim, IdentityClockAndSummerTime) {
  printer.set_model("MACH 2");
  printer.set_firmware("010203");
  printer.set_clock("17122026235958");
  // A register reply is its data plus 7 bytes: 27 for the model name padded to 20 characters, 21
  // for the 14 digits of the clock.
  EXPECT_EQ(exchange(host_frame("\x1C"
                                "R\xC8"
                                "081"),
                     27),
            sim::Printer::register_reply("081", "MACH 2              "));
  EXPECT_EQ(exchange(host_frame("\x1C"
                                "R\xC8"
                                "066"),
                     21),
            sim::Printer::register_reply("066", "17122026235958"));
  // Summer time in: 108 says '1'; out: '0'.
  exchange(host_frame("\x1C"
                      "C\xC8"
                      "1"),
           10);
  EXPECT_EQ(printer.register_data(108), "1");
  exchange(host_frame("\x1C"
                      "C\xC8"
                      "0"),
           10);
  EXPECT_EQ(printer.register_data(108), "0");
  // The status characters from the model's flags.
  sim::StatusFlags f;
  // The status is nine characters even with no flag set. The seven flags set below change five of
  // them, so some characters carry more than one flag.
  EXPECT_EQ(sim::Printer::status_of(f), "000000040");
  f.slot_document = f.day_open = f.paper_end = f.paper_near_end = f.z_due = f.drawer_open = true;
  f.memory_near_full = true;
  EXPECT_EQ(sim::Printer::status_of(f), "C01780041");
  EXPECT_EQ(sim::model_names().size(), 7u);
}

// Writes state with one printer and reads it with others. The inner block destroys the first
// printer before the second opens the same file.
TEST_F(DarumaSim, TheStateFileKeepsRegistersStatusAndClock) {
  const std::string file = path("daruma.state");
  {
    sim::Printer p;
    ASSERT_TRUE(p.set_state_file(file));
    p.set_register(26, "000777");
    // The 0xFF byte at the front checks that a value outside printable text survives the file
    // unchanged.
    p.set_register(125, std::string("\xff"
                                    "0000",
                                    5));
    p.set_status("000400040");
    p.set_clock_offset(-86400);
  }
  sim::Printer again;
  ASSERT_TRUE(again.set_state_file(file));
  EXPECT_EQ(again.register_data(26), "000777");
  EXPECT_EQ(again.register_data(125), std::string("\xff"
                                                  "0000",
                                                  5));
  // Register 81 was not set above, so this is the default model name padded to 20 characters.
  EXPECT_EQ(again.register_data(81), "FS600               ");
  // A switch of summer time by a frame is saved too.
  ASSERT_TRUE(printer.set_state_file(file));
  // The fixture's printer is still running when the third one loads the file, so the change has to
  // be on disk by the time the answer has arrived.
  exchange(host_frame("\x1C"
                      "C\xC8"
                      "1"),
           10);
  sim::Printer third;
  ASSERT_TRUE(third.set_state_file(file));
  EXPECT_EQ(third.register_data(108), "1");
  // A file that is not a state is refused.
  ASSERT_TRUE(vorn::testing::write_file(path("bad.state"), "R12=zz\n"));
  // A fresh printer is used, so the refusal comes from the file's content and not from state
  // loaded earlier.
  sim::Printer bad;
  EXPECT_FALSE(bad.set_state_file(path("bad.state")));
}

// A receipt command's reply code: characters 3-5 of its result reply.
int code_of(const std::string& reply) {
  // A reply shorter than six bytes gives -1, which no step expects, so a missing answer fails the
  // comparison instead of throwing. The digits "017" give 17.
  return reply.size() >= 6 ? std::stoi(reply.substr(3, 3)) : -1;
}

// Ends a field of variable length with 0xFF. An empty field is therefore one byte and not nothing,
// which is why an opening sends three of them.
std::string ff(std::string text) { return text + "\xff"; }

// The item argument: tax, quantity, price, '1', discount, lines, code, unit,
// the description, 0xFF.
std::string item_args(const char* tax, const char* qty, const char* price, const char* discount,
                      const std::string& description) {
  return std::string(tax) + qty + price + "1" + discount + "00" + "00000000000001" + "UN " +
         ff(description);
}

// Takes one receipt from before its opening to its cancellation as a table of steps, refusals
// included. Codes seen are 17 for the wrong state, 21 for a malformed field, 22 for a bad value,
// 26 for an item that cannot be used and 103 for something not programmed.
TEST_F(DarumaSim, TheReceiptFollowsItsCommandsByTheirGrammar) {
  struct Step {
    std::string frame;  // FS 'F' sub-command and arguments, the check byte added here
    int code;           // the printer's answer
    const char* r56;    // 056 afterwards
    const char* r57;
  };
  auto f = [](int sub, const std::string& args) {
    return std::string(
               "\x1C"
               "F") +
           static_cast<char>(sub) + args;
  };
  // A blank payment-form name is programmed; one that starts with 0xFF is
  // not. Tax 16 is not programmed.
  std::string forms(20 * 15, ' ');
  // Names take 15 characters each, so form 5 starts at index 60. The 0xFF there marks it as not
  // programmed.
  forms[4 * 15] = '\xff';
  printer.set_register(126, forms);
  std::string rates(16 * 5, '0');
  // Rates take 5 characters each, so tax 16 starts at index 75.
  rates[15 * 5] = '\xff';
  printer.set_register(125, rates);
  // The opening counts on from 41, so the receipt becomes 000042.
  printer.set_register(26, "000041");
  // The steps cannot be reordered, since each one runs on what the accepted ones before it left.
  // Register 56 goes from 0 to 1 at the opening, 2 at the first payment and back to 0 at the
  // close; 57 passes through 2 at the subtotal discount and 3 once the total is covered.
  const Step steps[] = {
      // Nothing open: no item, no payment, no closing.
      {f(201, item_args("01", "0001000", "00001250", "00000000000", "ARROZ")), 17, "0", "0"},
      {f(209, ff("01000000001000")), 17, "0", "0"},
      {f(200, ff("") + ff("") + ff("")), 0, "1", "1"},
      // A second opening.
      {f(200, ff("") + ff("") + ff("")), 17, "1", "1"},
      {f(201, item_args("01", "0001000", "00001250", "00000000000", "ARROZ")), 0, "1", "1"},
      {f(201, item_args("02", "0002500", "00000400", "00000000100", "FEIJAO")), 0, "1", "1"},
      // Tax 16 not programmed, 17 out of the table; zero quantity; a
      // discount past the item; a letter where digits go.
      {f(201, item_args("16", "0001000", "00000100", "00000000000", "X")), 103, "1", "1"},
      {f(201, item_args("17", "0001000", "00000100", "00000000000", "X")), 103, "1", "1"},
      {f(201, item_args("01", "0000000", "00000100", "00000000000", "X")), 22, "1", "1"},
      {f(201, item_args("01", "0001000", "00000100", "00000000101", "X")), 22, "1", "1"},
      {f(201, item_args("01", "00010A0", "00000100", "00000000000", "X")), 21, "1", "1"},
      // Item 2 (10,00 - 1,00) gets 0,50 off; item 3 does not exist.
      {f(202, "002100000000050"), 0, "1", "1"},
      {f(202, "003100000000050"), 26, "1", "1"},
      {f(202, "002100000001000"), 22, "1", "1"},
      // Item 1 cancelled, then again.
      {f(203, "001"), 0, "1", "1"},
      {f(203, "001"), 26, "1", "1"},
      // 10 % off the subtotal (8,50): 0,85.
      {f(206, "0000000001000"), 0, "1", "2"},
      {f(201, item_args("01", "0001000", "00000100", "00000000000", "X")), 17, "1", "2"},
      // Form 5 not programmed; zero; then 5,00 of 7,65 and the rest.
      {f(209, ff("05000000000500")), 103, "1", "2"},
      {f(209, ff("01000000000000")), 22, "1", "2"},
      {f(209, ff("01000000000500")), 0, "2", "2"},
      {f(210, ff("0")), 17, "2", "2"},
      {f(225, ff("02000000001000"
                 "CARTAO")),
       0, "2", "3"},
      {f(225, ff("01000000000100")), 17, "2", "3"},
      {f(210, ff("0OBRIGADO\n")), 0, "0", "0"},
      // The closed receipt cancelled by a document of its own.
      {f(211, ""), 0, "0", "0"},
      {f(211, ""), 17, "0", "0"},
  };
  for (const Step& st : steps) {
    // Puts the frame's sub-command and arguments into the failure message, without the two leading
    // bytes the steps share.
    SCOPED_TRACE(sim::Printer::result_reply(0, 0, st.frame.substr(2), false));
    const std::string reply = exchange(host_frame(st.frame), 10);
    EXPECT_EQ(code_of(reply), st.code);
    EXPECT_EQ(printer.register_data(56), st.r56);
    EXPECT_EQ(printer.register_data(57), st.r57);
  }
  // The receipt view still describes document 42 after its cancellation printed document 43, while
  // register 26 already holds the later number. Items counts the cancelled one as well.
  const sim::ReceiptView r = printer.receipt();
  EXPECT_EQ(r.coo, 42);
  EXPECT_EQ(r.items, 2);
  EXPECT_EQ(r.cancelled, 1);
  // 10,00 - 1,00 - 0,50, less 10 %: 7,65 paid with 15,00.
  EXPECT_EQ(r.total, 765);
  EXPECT_EQ(r.paid, 1500);
  EXPECT_EQ(r.change, 735);
  EXPECT_EQ(r.payments, 2);
  EXPECT_EQ(printer.register_data(26), "000043");
  EXPECT_EQ(printer.register_data(58), "002");
  // Refused steps leave no line here. An item is printed at its full value with its discount on
  // the next line, so item 2 shows 10,00 and then -1,00.
  const std::vector<std::string> want = {
      "COO:000042 CUPOM FISCAL",
      "001 00000000000001 ARROZ",
      "    1,000 UN X 12,50 T01 12,50",
      "002 00000000000001 FEIJAO",
      "    2,500 UN X 4,00 T02 10,00",
      "    DESCONTO -1,00",
      "    DESCONTO ITEM 002 -0,50",
      "CANCELADO ITEM 001 -12,50",
      "SUBTOTAL 8,50",
      "DESCONTO -0,85",
      "FORMA 01 5,00",
      "FORMA 02 10,00",
      "    CARTAO",
      "TOTAL R$ 7,65",
      "TROCO 7,35",
      "OBRIGADO",
      "FIM COO:000042",
      "COO:000043 CANCELAMENTO DO CUPOM COO:000042",
  };
  EXPECT_EQ(printer.roll(), want);
}

// Checks that an open, fully paid receipt can be picked up by a second printer from the state
// file, and that the paper file matches the roll.
TEST_F(DarumaSim, TheReceiptAndItsRollSurviveTheStateFile) {
  const std::string file = path("receipt.state");
  ASSERT_TRUE(printer.set_state_file(file));
  ASSERT_TRUE(printer.set_paper_file(path("roll.txt")));
  exchange(host_frame(std::string("\x1C"
                                  "F\xC8") +
                      ff("CPF 1") + ff("") + ff("")),
           10);
  exchange(host_frame(std::string("\x1C"
                                  "F\xC9") +
                      item_args("01", "0001000", "00000990", "00000000000", "CAFE")),
           10);
  // The payment is answered with code 119 and still taken: 10,00 shows up below in the amount paid
  // and on the roll. A host therefore cannot conclude from the code alone that nothing was
  // registered.
  printer.answer_payments_with(119);
  EXPECT_EQ(code_of(exchange(host_frame(std::string("\x1C"
                                                    "F\xD1") +
                                        ff("03000000001000")),
                             10)),
            119);
  sim::Printer again;
  ASSERT_TRUE(again.set_state_file(file));
  const sim::ReceiptView r = again.receipt();
  EXPECT_TRUE(r.open);
  // One CAFE at 9,90 is covered by 10,00, so register 57 stands at 3 although the receipt is still
  // open.
  EXPECT_EQ(r.total, 990);
  EXPECT_EQ(r.paid, 1000);
  EXPECT_EQ(again.register_data(56), "2");
  EXPECT_EQ(again.register_data(57), "3");
  EXPECT_EQ(again.roll(), printer.roll());
  EXPECT_EQ(vorn::testing::read_file(path("roll.txt")),
            "COO:000002 CUPOM FISCAL\nCPF/CNPJ: CPF 1\n001 00000000000001 CAFE\n"
            "    1,000 UN X 9,90 T01 9,90\nFORMA 03 10,00\n");
}

// The arguments are a table number of three digits and a record number of two. Records are put
// together from registers: 17122026 becomes 171226, the 45 inside register 20 becomes 000045, and
// the first ten characters of register 91 are used.
TEST_F(DarumaSim, TablesRecordByRecordFromItsRegisters) {
  printer.set_firmware("010502");
  printer.set_register(70, "17122026");
  printer.set_register(20, "00300450000");
  printer.set_register(91, "1234567890XX        ");
  printer.set_register(78, "DR0123456789ABCDEFGH");
  struct Row {
    const char* args;
    std::string data;  // empty: refused
  };
  // Blanks and a refusal are different answers. Record 50 of table 019 exists and is blank at 22
  // characters, while 51, record 00 and table 021 are refused.
  const Row rows[] = {
      {"01701", "010502171226"},
      {"01702", std::string(12, ' ')},
      {"01801", "010502171226000045"},
      {"01901", "1234567890171226000045"},
      {"01950", std::string(22, ' ')},
      {"01951", ""},
      {"02001", "DR0123456789ABCDEFGH"},
      {"02000", ""},
      {"02101", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args);
    const std::string want = row.data.empty()
                                 ? sim::Printer::result_reply(21, 0, "", true)
                                 : sim::Printer::register_reply(std::string(row.args, 3), row.data);
    EXPECT_EQ(exchange(host_frame(std::string("\x1C"
                                              "R\xC9") +
                                  row.args),
                       want.size()),
              want);
  }
}

TEST_F(DarumaSim, APacedAnswerLeavesAByteAtATime) {
  printer.set_reply_pace_ms(20);
  // The start is taken before the frame is written, so delays elsewhere can only lengthen the
  // measured time and the lower bound still holds.
  const auto t0 = std::chrono::steady_clock::now();
  const std::string want = sim::Printer::register_reply("057", "0");
  EXPECT_EQ(exchange(host_frame("\x1C"
                                "R\xC8"
                                "057"),
                     want.size()),
            want);
  // Seven gaps of 20 ms of real time after the first byte.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(140));
  printer.set_reply_pace_ms(0);
  const auto t1 = std::chrono::steady_clock::now();
  EXPECT_EQ(exchange(host_frame("\x1C"
                                "R\xC8"
                                "057"),
                     want.size()),
            want);
  // The upper bound is loose on purpose, to show that the pace is off without depending on a fast
  // machine.
  EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::milliseconds(1000));
}

}  // namespace
