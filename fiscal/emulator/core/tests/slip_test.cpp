// The device commands on the recording back-end: authentication, cheque,
// CMC-7, bar code and long data, with the buffers the library keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fpemu/devices.hpp"
#include "fpemu/layout.hpp"
#include "memory_fixture.hpp"

namespace {

using rec::Op;

class Slip : public MemoryTest {
 protected:
  void SetUp() override {
    MemoryTest::SetUp();
    fpemu::clear_device_buffers();
    provision();
  }
  void TearDown() override {
    fpemu::clear_device_buffers();
    MemoryTest::TearDown();
  }
  std::vector<rec::Call> calls_of(Op op) {
    std::vector<rec::Call> out;
    for (const auto& c : rec::calls())
      if (c.op == op) out.push_back(c);
    return out;
  }
  std::string coo() {
    char b[8];
    std::snprintf(b, sizeof b, "%06llu",
                  static_cast<unsigned long long>(fpemu::bcd_value(fpemu::image.coo, 3)));
    return b;
  }
};

TEST_F(Slip, AuthenticationText) {
  rec::script().resources = 0x02;
  struct Case {
    const char* data;
    uint64_t amount;  // hundredths
    int16_t columns;
    std::string tail;  // after "AUT 14/11/2023 0007 <COO> "
  } cases[] = {
      {"", 0, 48, "0,00 "},
      {"", 123456, 48, "1234,56 "},
      {"", 5, 48, "0,05 "},
      {"]CAIXA 1", 100, 48, "1,00 CAIXA 1"},
      // Filled up to the width, never past it, and stopped at a line end.
      {"]ABCDEFGHIJKLMNOPQRSTUVWXYZ", 100, 36, "1,00 ABCD"},
      {"]ABCDEFGHIJKLMNOPQRSTUVWXYZ", 100, 30, "1,00 "},  // already at the width
      {"]LINHA\nOUTRA", 100, 79, "1,00 LINHA"},
      {"]LINHA\rOUTRA", 100, 79, "1,00 LINHA"},
      {"CAIXA", 100, 79, "1,00 "},  // only a ']' text is appended
  };
  for (const auto& c : cases) {
    rec::reset();
    rec::script().resources = 0x02;
    rec::script().auth_columns = c.columns;
    fpemu::bcd_store(c.amount, fpemu::image.authentication_amount, 8);
    const int done = fpemu::image.authentications_done;
    ASSERT_EQ(result('n', c.data), 0) << c.data;
    const auto a = calls_of(Op::kAutentica);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(std::string(a[0].text), "AUT 14/11/2023 0007 " + coo() + " " + c.tail) << c.data;
    EXPECT_EQ(fpemu::image.authentications_done, done + 1);
    EXPECT_EQ(calls_of(Op::kPreparaAutenticacao).size(), 1u);
  }
  // A width beyond the text's 127 characters.
  rec::reset();
  rec::script().resources = 0x02;
  rec::script().auth_columns = 300;
  fpemu::bcd_store(0, fpemu::image.authentication_amount, 8);
  const std::string long_text = "]" + std::string(300, 'x');
  ASSERT_EQ(result('n', long_text.c_str()), 0);
  const auto a = calls_of(Op::kAutentica);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(std::string(a[0].text).size(), 127u);
}

TEST_F(Slip, AuthenticationRefusedOrNotOffered) {
  rec::script().resources = 0x01;  // no authentication
  EXPECT_EQ(result('n'), 0);
  EXPECT_EQ(rec::count(Op::kAutentica), 0);
  EXPECT_EQ(rec::count(Op::kPreparaAutenticacao), 0);
  rec::script().resources = 0x03;
  rec::script().auth_answer = 1;
  const int done = fpemu::image.authentications_done;
  EXPECT_EQ(result('n'), fpemu::kAuthenticationFailed);
  EXPECT_EQ(fpemu::image.authentications_done, done);
  rec::script().auth_answer = -3;
  EXPECT_EQ(result('n'), fpemu::kAuthenticationFailed);
}

TEST_F(Slip, ChequeFieldsAndAnswers) {
  EXPECT_EQ(result('k', "99990000;A"), fpemu::kUnknownCommand);  // no cheque printer
  rec::script().cheque = 1;
  struct Case {
    const char* data;
    int expected;
  } rows[] = {{"", 2}, {"999", 2}, {"99980000X", 2}, {"9999", 2}, {"999900x0A", 2}};
  for (const auto& r : rows) EXPECT_EQ(result('k', r.data), r.expected) << r.data;
  EXPECT_EQ(rec::count(Op::kImprimeCheque), 0);
  // Six fields cut at 4, 13, 10, 40, 30 and 30 characters.
  const std::string f1 = "12345", f2 = "1234567890ABCDEF", f3 = "ABCDEFGHIJKL", f4(45, 'd'),
                    f5(35, 'e');
  const std::string text = ";" + f1 + ";" + f2 + ";" + f3 + ";" + f4 + ";" + f5 + ";" + "SP";
  ASSERT_GT(text.size(), 100u);
  ASSERT_EQ(result('k', ("99990000" + text.substr(0, 60)).c_str()), 0);
  ASSERT_EQ(result('k', ("99990060" + text.substr(60)).c_str()), 0);
  EXPECT_EQ(std::string(fpemu::cheque_text()), text.substr(0, 134));
  ASSERT_EQ(result('k', "99999999"), 0);
  ASSERT_EQ(rec::script().cheques.size(), 1u);
  EXPECT_EQ(rec::script().cheques[0],
            (std::vector<std::string>{"1234", "1234567890ABC", "ABCDEFGHIJ", std::string(40, 'd'),
                                      std::string(30, 'e'), "SP"}));
  // The answers of the back-end.
  struct Map {
    int answer;
    int expected;
  } maps[] = {{0, 0}, {-1, 27}, {-2, 21}, {-3, 21}, {-4, 21}, {-5, 2}, {-100, 2}, {1, 22}, {7, 22}};
  for (const auto& m : maps) {
    rec::script().cheque_answer = m.answer;
    ASSERT_EQ(result('k', "99990000;1;2;3;4;5;6"), 0);
    EXPECT_EQ(result('k', "99999999"), m.expected) << m.answer;
  }
}

// The six fields last from one cheque to the next: a short split answers 2
// while the sixth still holds text, and prints with empty fields otherwise.
TEST_F(Slip, ChequeFieldsPersist) {
  rec::script().cheque = 1;
  ASSERT_EQ(result('k', "99990000|BANCO|VALOR"), 0);
  ASSERT_EQ(result('k', "99999999"), 0);
  ASSERT_EQ(rec::script().cheques.size(), 1u);
  EXPECT_EQ(rec::script().cheques[0], (std::vector<std::string>{"BANC", "VALOR", "", "", "", ""}));
  ASSERT_EQ(result('k', "99990000|001|10,00|SAO PAULO|FULANO|DATA|OBS"), 0);
  ASSERT_EQ(result('k', "99999999"), 0);
  ASSERT_EQ(rec::script().cheques.size(), 2u);
  EXPECT_EQ(rec::script().cheques[1][5], "OBS");
  ASSERT_EQ(result('k', "99990000|002|20,00"), 0);
  EXPECT_EQ(result('k', "99999999"), fpemu::kBadArgument);
  EXPECT_EQ(rec::script().cheques.size(), 2u);
  EXPECT_EQ(std::string(fpemu::cheque_field(0)), "001");  // nothing changed
  EXPECT_EQ(std::string(fpemu::cheque_field(5)), "OBS");
  // Six fields again are taken.
  ASSERT_EQ(result('k', "99990000|003|30,00|RIO|BELTRANO|HOJE|"), 0);
  EXPECT_EQ(result('k', "99999999"), fpemu::kBadArgument);  // the sixth is not a field
  ASSERT_EQ(result('k', "99990000|003|30,00|RIO|BELTRANO|HOJE|X"), 0);
  EXPECT_EQ(result('k', "99999999"), 0);
  EXPECT_EQ(rec::script().cheques.back()[5], "X");
}

// Every store is bounded: position 134 is the last, above it nothing is
// stored, and p = 0 empties the buffer first.
TEST_F(Slip, ChequeBufferBounds) {
  rec::script().cheque = 1;
  const uint32_t saves = fpemu::memory_saves();
  ASSERT_EQ(result('k', ("99990000" + std::string(200, 'a')).c_str()), 0);
  EXPECT_EQ(std::string(fpemu::cheque_text()), std::string(135, 'a'));
  ASSERT_EQ(result('k', "99990134ZZZZ"), 0);
  EXPECT_EQ(std::string(fpemu::cheque_text()), std::string(134, 'a') + "Z");
  ASSERT_EQ(result('k', "99990135YYYY"), 0);
  ASSERT_EQ(result('k', "99990500YYYY"), 0);
  EXPECT_EQ(std::string(fpemu::cheque_text()), std::string(134, 'a') + "Z");
  ASSERT_EQ(result('k', "99990002BC"), 0);
  EXPECT_EQ(std::string(fpemu::cheque_text()), "aaBC");
  ASSERT_EQ(result('k', "99990010XY"), 0);  // beyond the end: the text stops at the gap
  EXPECT_EQ(std::string(fpemu::cheque_text()), "aaBC");
  ASSERT_EQ(result('k', "99990000"), 0);
  EXPECT_EQ(std::string(fpemu::cheque_text()), "");
  // Only 133 characters after the separator are split: a sixth field past
  // them is not seen.
  const std::string text = ";1;2;3;4;" + std::string(124, 'y') + ";Z";
  ASSERT_EQ(text.size(), 135u);
  ASSERT_EQ(result('k', ("99990000" + text).c_str()), 0);
  ASSERT_EQ(result('k', "99999999"), 0);
  ASSERT_EQ(rec::script().cheques.size(), 1u);
  EXPECT_EQ(rec::script().cheques[0],
            (std::vector<std::string>{"1", "2", "3", "4", std::string(30, 'y'), ""}));
  EXPECT_EQ(fpemu::memory_saves(), saves);  // 'k' never rewrites the memory
}

TEST_F(Slip, Cmc7IntoTheAuxiliaryArea) {
  EXPECT_EQ(result('v'), fpemu::kUnknownCommand);
  EXPECT_EQ(rec::count(Op::kLeCmc7), 0);
  rec::script().cmc7 = 1;
  rec::script().cmc7_text = "<00100012<0010001234>123456789012:";
  const auto a = run('v');
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.reply, "<00");
  EXPECT_EQ(run('P', "0000A40").reply,
            "A" + rec::script().cmc7_text + std::string(40 - 1 - 34, '\0'));
  EXPECT_EQ(run('P', "0030A10").reply, "9012:" + std::string(5, '\0'));
  // A text longer than the area is taken within 256 characters; nothing is
  // read past the area.
  rec::script().cmc7_text = std::string(600, '7');
  ASSERT_EQ(run('v').reply, "777");
  EXPECT_EQ(run('P', "0250A20").reply, std::string(7, '7'));
  EXPECT_EQ(run('P', "0257A10").reply, "");
  // A short text still answers three bytes.
  rec::script().cmc7_text = "1";
  EXPECT_EQ(run('v').reply, std::string("1\0\0", 3));
  rec::script().cmc7_text = "";
  EXPECT_EQ(run('v').reply, std::string(3, '\0'));
  EXPECT_EQ(run('P', "0000A04").reply, std::string("A\0\0\0", 4));
}

TEST_F(Slip, BarCodes) {
  ASSERT_EQ(result('w', "05123456789012"), 0);
  ASSERT_EQ(result('w', ("02" + std::string(80, '9')).c_str()), 0);
  EXPECT_EQ(result('w', "5x23"), fpemu::kBadArgument);
  EXPECT_EQ(result('w', ""), fpemu::kBadArgument);
  rec::script().barcode_answer = 0;
  EXPECT_EQ(result('w', "01789"), fpemu::kBadArgument);
  rec::script().barcode_answer = -1;
  EXPECT_EQ(result('w', "01789"), 0);
  const auto b = calls_of(Op::kImprimeBarras);
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(b[0].a, 5);
  EXPECT_EQ(std::string(b[0].text), "123456789012");
  EXPECT_EQ(std::string(b[1].text), std::string(50, '9'));
  EXPECT_EQ(b[2].a, 1);
}

TEST_F(Slip, LongDataPiecesAndQrCodes) {
  const uint32_t saves = fpemu::memory_saves();
  // Empty buffer: 9999 and 9998 answer 0 and call nothing.
  EXPECT_EQ(result('y', "9999"), 0);
  EXPECT_EQ(result('y', "9998"), 0);
  EXPECT_EQ(rec::count(Op::kImprimeQrcode) + rec::count(Op::kImprimeQrcodeTexto), 0);
  EXPECT_EQ(result('y', "999"), fpemu::kBadArgument);
  EXPECT_EQ(result('y', "x000ABC"), fpemu::kBadArgument);
  ASSERT_EQ(result('y', "0000ABC"), 0);
  ASSERT_EQ(result('y', "0003DEF"), 0);
  EXPECT_EQ(std::string(fpemu::long_data()), "ABCDEF");
  ASSERT_EQ(result('y', "9999"), 0);
  auto q = calls_of(Op::kImprimeQrcode);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(std::string(q[0].text), "ABCDEF");
  rec::script().qrcode_answer = 0;
  EXPECT_EQ(result('y', "9999"), fpemu::kBadArgument);
  ASSERT_EQ(result('y', "0009X"), 0);  // beyond the end: the text stops at the gap
  EXPECT_EQ(std::string(fpemu::long_data()), "ABCDEF");
  ASSERT_EQ(result('y', "0002"), 0);
  EXPECT_EQ(std::string(fpemu::long_data()), "AB");
  // 9998: the length, the QR text and the label.
  rec::script().qrcode_text_answer = 1;
  ASSERT_EQ(result('y', "00000005HELLOlabel"), 0);
  ASSERT_EQ(result('y', "9998"), 0);
  auto t = calls_of(Op::kImprimeQrcodeTexto);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(std::string(t[0].text), "HELLO");
  EXPECT_EQ(std::string(t[0].text2), "label");
  EXPECT_EQ(t[0].a, 0);  // the data was not null: the core never probes
  struct Case {
    std::string buffer;
    int expected;
  } cases[] = {{"0000ABCD", 2}, {"0005ABCD", 2},  // 0 and buffer - 3
               {"0004ABCD", 0},                   // buffer - 4: an empty label
               {"0001ABCD", 0}, {"12x4ABCDEF", 2}, {"000", 2}};
  for (const auto& c : cases) {
    ASSERT_EQ(result('y', ("0000" + c.buffer).c_str()), 0);
    EXPECT_EQ(result('y', "9998"), c.expected) << c.buffer;
  }
  rec::script().qrcode_text_answer = 0;
  ASSERT_EQ(result('y', "00000002ABCD"), 0);
  EXPECT_EQ(result('y', "9998"), fpemu::kBadArgument);
  EXPECT_EQ(fpemu::memory_saves(), saves);  // 'y' never rewrites the memory
}

// Position 5000 is the last; above it, up to 9899, nothing happens.
TEST_F(Slip, LongDataBounds) {
  const std::string chunk(100, 'q');
  for (int p = 0; p < 5000; p += 100) {
    char sel[8];
    std::snprintf(sel, sizeof sel, "%04d", p);
    ASSERT_EQ(result('y', (sel + chunk).c_str()), 0);
  }
  EXPECT_EQ(std::string(fpemu::long_data()).size(), 5000u);
  ASSERT_EQ(result('y', "5000ZZZZ"), 0);
  EXPECT_EQ(std::string(fpemu::long_data()), std::string(5000, 'q') + "Z");
  ASSERT_EQ(result('y', "5001YYYY"), 0);
  ASSERT_EQ(result('y', "9899YYYY"), 0);
  EXPECT_EQ(std::string(fpemu::long_data()).size(), 5001u);
  EXPECT_EQ(rec::count(Op::kExtratoSat), 0);
  ASSERT_EQ(result('y', "9999"), 0);
  const auto q = calls_of(Op::kImprimeQrcode);
  ASSERT_EQ(q.size(), 1u);
}

TEST_F(Slip, LogoHeaderFileAndSatExtract) {
  EXPECT_EQ(result('y', "9921"), 0);  // empty buffer: nothing
  EXPECT_EQ(rec::count(Op::kImprimeLogotipo), 0);
  ASSERT_EQ(result('y', "0000LOGO"), 0);
  EXPECT_EQ(result('y', "9921"), 0);
  rec::script().logo_answer = 1;
  EXPECT_EQ(result('y', "9921"), 0);
  EXPECT_EQ(rec::count(Op::kImprimeLogotipo), 2);
  // The header-file name.
  ASSERT_EQ(result('y', "0000CAB.TXT"), 0);
  ASSERT_EQ(result('y', "9920"), 0);
  EXPECT_EQ(std::string(fpemu::header_file()), "CAB.TXT");
  ASSERT_EQ(result('y', ("0000" + std::string(299, 'n')).c_str()), 0);
  ASSERT_EQ(result('y', "9920"), 0);
  EXPECT_EQ(std::string(fpemu::header_file()), "CAB.TXT");  // not taken
  ASSERT_EQ(result('y', ("0000" + std::string(298, 'n')).c_str()), 0);
  ASSERT_EQ(result('y', "9920"), 0);
  EXPECT_EQ(std::string(fpemu::header_file()), std::string(298, 'n'));
  ASSERT_EQ(result('y', "0000#"), 0);
  ASSERT_EQ(result('y', "9920"), 0);
  EXPECT_EQ(std::string(fpemu::header_file()), "");
  // SAT extracts: the selector and the buffer; an empty buffer is the probe.
  struct Case {
    const char* selector;
    const char* text;
    int answer;
    int expected;
  } cases[] = {{"9900", "", 2, 15}, {"9900", "", 0, 0},   {"9919", "EXTRATO", 1, 19},
               {"9922", "X", 0, 0}, {"9997", "X", 3, 15}, {"9950", "X", -1, 15}};
  for (const auto& c : cases) {
    rec::reset();
    rec::script().sat_answer = c.answer;
    ASSERT_EQ(result('y', (std::string("0000") + c.text).c_str()), 0);
    EXPECT_EQ(result('y', c.selector), c.expected) << c.selector << c.answer;
    const auto s = calls_of(Op::kExtratoSat);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].a, std::atoi(c.selector));
    EXPECT_EQ(std::string(s[0].text), c.text);
  }
}

}  // namespace
