// The readers against the simulator's registers: record counts, the
// document state, sensors, fabrication and clock records, rates, forms,
// totalisers, information by index with its cache, and the last Z.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "vorn/fplog.h"

namespace drreaders {

using namespace drtest;
namespace vt = vorn::plat::testing;

using Readers = DriverCase;

// Counts the journal frames whose label is exactly "R200 " plus the three-digit register number.
// Each comparison adds 0 or 1, so passing "057" ignores reads of every other register. Callers
// clear the journal first when they want the reads of one step alone.
int register_reads(const std::vector<sim::Frame>& f, const std::string& number) {
  int n = 0;
  for (const auto& x : f) n += x.label == "R200 " + number;
  return n;
}

// Renders n raw bytes as text through hex_bytes, so a mismatch prints as readable pairs. The
// explicit length keeps zero bytes, which these binary records do contain.
std::string hex(const void* p, int n) {
  return vorn::testing::hex_bytes(
      std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)));
}

std::string copied() {
  return std::string(reinterpret_cast<const char*>(ECFIF_aponta_retornado()),
                     static_cast<std::size_t>(*ECFIF_aponta_tam_retorno()));
}

// Record indexes start at 0, so with n records the index n - 1 is the last that succeeds, and both
// n and -1 give 19. Nothing tells the reader how many records there are: the count has to follow
// from the length of the answer.
TEST_F(Readers, RecordCountsComeFromTheDataLength) {
  struct Case {
    int number, width, records;
  };
  // Widths 1 and 2 are where CR and the check byte would pass for records.
  const Case cases[] = {{108, 1, 1}, {108, 1, 3},   {125, 5, 16},
                        {3, 13, 28}, {126, 15, 20}, {126, 15, 1}};
  for (const Case& c : cases) {
    // Register and record count packed in one number: 125 with 16 records traces as 12516. This
    // tells apart the two rows that share register 108 and the two that share 126.
    SCOPED_TRACE(c.number * 100 + c.records);
    std::string data;
    // The letters run on across record borders instead of restarting, so a read at a wrong offset
    // gives other text. With width 5 the first record is ABCDE and the second FGHIJ.
    for (int i = 0; i < c.records * c.width; ++i) data.push_back(static_cast<char>('A' + i % 26));
    printer.set_register(c.number, data);
    // Three digits and the terminator: register 3 has to be passed as "003".
    char number[4];
    std::snprintf(number, sizeof number, "%03d", c.number);
    char out[32] = {};
    ASSERT_EQ(fpdr::le_registro(out, c.width, number, c.records - 1), 0);
    // The record read is the last one, so the tail of the data from its offset is exactly one
    // record. The text is built with an explicit width and does not rely on a terminator in the
    // buffer.
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(c.width)),
              data.substr(static_cast<std::size_t>((c.records - 1) * c.width)));
    EXPECT_EQ(fpdr::le_registro(out, c.width, number, c.records), 19);
    EXPECT_EQ(fpdr::le_registro(out, c.width, number, -1), 19);
    // One character short of another record.
    printer.set_register(c.number, data + std::string(static_cast<std::size_t>(c.width - 1), 'Z'));
    // For width 5 and 16 records the register now holds 84 characters. That is still 16 whole
    // records, so index 16 stays out of range. For width 1 nothing is appended and the check
    // repeats the earlier one.
    EXPECT_EQ(fpdr::le_registro(out, c.width, number, c.records), 19);
  }
}

TEST_F(Readers, DocumentState) {
  // The last two fields tell how far the reader must go: whether register 057 is read after 056,
  // and whether a status request follows. They catch a reader that finds the right state but sends
  // more frames than the decision needs.
  struct Case {
    const char* r56;
    const char* r57;
    const char* status;  // characters 1-9
    int doc, day;
    int state;
    bool reads57, status_sent;
  };
  // Register 056 decides alone for 3, 4, 5 and 9. For 0 to 2 a nonzero 057 decides, and only when
  // that is "0" do the remembered document state and then the status count. In the status, a
  // fourth character of 4 or 7 gives state 2 and 8 does not; a third character of 1 or 3 gives
  // state 2 and 2 does not.
  const Case cases[] = {
      {"3", "1", "000000040", 0, 0, 5, false, false},
      {"4", "1", "000000040", 0, 0, 9, false, false},
      {"1", "1", "000000040", 0, 0, 3, true, false},
      {"2", "2", "000000040", 0, 0, 6, true, false},
      {"0", "3", "000000040", 0, 0, 7, true, false},
      {"1", "4", "000000040", 0, 0, 8, true, false},
      {"1", "5", "000000040", 0, 0, 4, true, false},
      {"1", "8", "000000040", 0, 0, 4, true, false},
      {"1", "9", "000000040", 0, 0, 1, true, false},
      {"1", "0", "000000040", 1, 0, 4, true, false},
      {"1", "0", "000400040", 0, 0, 2, true, true},
      {"1", "0", "000700040", 0, 0, 2, true, true},
      {"1", "0", "000800040", 0, 0, 1, true, true},
      {"1", "0", "000000040", 0, 2, 2, true, true},
      {"1", "0", "001000040", 0, 0, 2, true, true},
      {"1", "0", "003000040", 0, 0, 2, true, true},
      {"1", "0", "002000040", 0, 0, 1, true, true},
      // A document state outside 0-1 and a day state other than 2 count
      // as none.
      {"1", "0", "000000040", 7, 9, 1, true, true},
      {"5", "1", "000000040", 0, 0, 1, false, false},
      {"9", "1", "000000040", 0, 0, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.r56) + c.r57 + c.status);
    printer.set_register(56, c.r56);
    printer.set_register(57, c.r57);
    printer.set_status(c.status);
    // The driver's own remembered states are set for each row, since the row before would
    // otherwise leave its values behind. They matter only in the rows where both registers leave
    // the question open.
    fpdr::block().estado_doc = static_cast<uint8_t>(c.doc);
    fpdr::block().estado_dia = static_cast<uint8_t>(c.day);
    // The frame counts below belong to this row only because the journal is emptied here, after
    // the setup and before the first read.
    printer.clear_journal();
    uint8_t state = 0;
    ASSERT_EQ(ECFIF_le_estado_do_ecf(&state), 0);
    EXPECT_EQ(state, c.state);
    const auto f = frames();
    EXPECT_EQ(register_reads(f, "057"), c.reads57 ? 1 : 0);
    int status = 0;
    for (const auto& x : f) status += x.label == "GS6";
    EXPECT_EQ(status, c.status_sent ? 1 : 0);
    // The same question through the driver's own entry has to give the same state. The variable
    // goes back to 0, a value no row expects, so a call that writes nothing cannot pass on the
    // earlier result.
    state = 0;
    EXPECT_EQ(FPDARUMA_le_estado_do_ecf(&state), 0);
    EXPECT_EQ(state, c.state);
  }
  // A status reply without its nine characters: 30, the state untouched.
  printer.set_register(56, "1");
  printer.set_register(57, "0");
  // The three raw answers are queued in the order the reader asks: 056, 057, then the status. The
  // last row left both remembered states at 0, so the reader does get as far as the status
  // request.
  printer.queue_raw_answer(sim::Printer::register_reply("056", "1"));
  printer.queue_raw_answer(sim::Printer::register_reply("057", "0"));
  std::string short_status = ":0000";
  short_status.push_back(0x0D);
  // The check byte is computed after the CR was appended and so covers it. The answer is then
  // wrong only in its length, with four status characters in place of nine.
  short_status.push_back(static_cast<char>(sim::xor_of(short_status)));
  printer.queue_raw_answer(short_status);
  // 77 is no state the table expects, so finding it afterwards shows that the failed read wrote
  // nothing.
  uint8_t state = 77;
  EXPECT_EQ(FPDARUMA_le_estado_do_ecf(&state), 30);
  EXPECT_EQ(state, 77);
}

// What the warning callback received, in order, as reason and text. It is a global because the
// driver takes a plain function pointer, which cannot carry a test object. The test that installs
// the callback clears it first.
std::vector<std::pair<int, std::string>> g_warnings;
// A null text is stored as an empty string, because building a std::string from a null pointer is
// undefined.
int record_warning(int reason, const char* text) {
  g_warnings.emplace_back(reason, text ? text : "");
  return 0;
}

TEST_F(Readers, TheStateReaderWaitsForASilentPrinter) {
  // Waits of 105 s in all are measured below, so the test runs on the virtual clock. It is created
  // before the start time is taken, so that both readings come from the same clock.
  vt::VirtualClock clock;
  g_warnings.clear();
  *ECFIF_aponta_pfunc_aviso() = record_warning;
  // "3" in 056 settles the state as 5 without reading 057, so the exchange consists of repeats of
  // one single read and the counts below stay simple.
  printer.set_register(56, "3");
  // Exactly three answers are swallowed. The fourth read gets through, which is why the reader
  // returns 0 and not an error.
  printer.queue_fault(dev::fault(dev::FaultKind::kSilence), 3);
  const int64_t start = vorn::plat::time::mono_ms();
  uint8_t state = 0;
  EXPECT_EQ(ECFIF_le_estado_do_ecf(&state), 0);
  EXPECT_EQ(state, 5);
  *ECFIF_aponta_pfunc_aviso() = nullptr;
  // Three silent reads, each a 30-s deadline and a 5-s pause.
  EXPECT_GE(vorn::plat::time::mono_ms() - start, 3 * 35000);
  // The warning each time, then cleared once the printer answered.
  ASSERT_GE(g_warnings.size(), 4u);
  // The first three entries have to carry reason 3 with the text, and whatever follows has to be
  // reason 0. The size check above guarantees at least one such entry, so the clearing cannot be
  // missing unnoticed.
  for (std::size_t i = 0; i < g_warnings.size(); ++i) {
    if (i < 3) {
      EXPECT_EQ(g_warnings[i], std::make_pair(3, std::string("Lendo estado ECF")));
    } else {
      EXPECT_EQ(g_warnings[i].first, 0);
    }
  }
  // Three reads that met silence and the one that was answered. The silent ones count too, as
  // their frames reached the simulator.
  EXPECT_EQ(register_reads(frames(), "056"), 4);
}

TEST_F(Readers, Sensors) {
  // One status reply and the five bytes expected from it. The two flags are driver settings, not
  // printer data: one inverts the drawer byte, the other changes which status bit stands for the
  // paper.
  struct Case {
    const char* status;
    int mask;
    bool drawer_closed, wide_paper;
    std::vector<int> bytes;
  };
  // By position, the fifth status character feeds byte 0, the fourth byte 1, the eighth byte 2,
  // the first byte 3 and the ninth byte 4. The resting reply has 4 as its eighth character,
  // because a 0 there already sets byte 2. The paper setting decides the fourth character: 1 and B
  // set byte 1 with the narrow one, 2 and A with the wide one. Rows such as 7, D, B and E set
  // neighbouring bits that must not count.
  const Case cases[] = {
      {"000000040", 31, false, false, {0, 0, 0, 0, 0}},
      {"000080040", 31, false, false, {1, 0, 0, 0, 0}},
      {"0000F0040", 31, false, false, {1, 0, 0, 0, 0}},
      {"000070040", 31, false, false, {0, 0, 0, 0, 0}},
      {"000080040", 31, true, false, {0, 0, 0, 0, 0}},
      {"000000040", 31, true, false, {1, 0, 0, 0, 0}},
      {"000100040", 31, false, false, {0, 1, 0, 0, 0}},
      {"000B00040", 31, false, false, {0, 1, 0, 0, 0}},
      {"000D00040", 31, false, false, {0, 0, 0, 0, 0}},
      {"000200040", 31, false, false, {0, 0, 0, 0, 0}},
      {"000200040", 31, false, true, {0, 1, 0, 0, 0}},
      {"000A00040", 31, false, true, {0, 1, 0, 0, 0}},
      {"000400040", 31, false, true, {0, 0, 0, 0, 0}},
      {"000000000", 31, false, false, {0, 0, 1, 0, 0}},
      {"000000080", 31, false, false, {0, 0, 1, 0, 0}},
      {"000000070", 31, false, false, {0, 0, 0, 0, 0}},
      {"C00000040", 31, false, false, {0, 0, 0, 1, 0}},
      {"F00000040", 31, false, false, {0, 0, 0, 1, 0}},
      {"B00000040", 31, false, false, {0, 0, 0, 0, 0}},
      {"000000041", 31, false, false, {0, 0, 0, 0, 1}},
      {"00000004F", 31, false, false, {0, 0, 0, 0, 1}},
      {"00000004E", 31, false, false, {0, 0, 0, 0, 0}},
      // Only the selected bytes.
      {"F001800FF", 0x02, false, false, {1, 0, 0, 0, 0}},
      {"F001800FF", 0x04, false, false, {0, 1, 0, 0, 0}},
      {"F001800FF", 0x10, false, false, {0, 0, 1, 0, 0}},
      {"F001800FF", 0x01, false, false, {0, 0, 0, 1, 0}},
      {"F001800FF", 0x08, false, false, {0, 0, 0, 0, 1}},
      {"F001800FF", 0, true, false, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.status) + " " + std::to_string(c.mask));
    printer.set_status(c.status);
    fpdr::cfg().gaveta_invertida = c.drawer_closed;
    fpdr::cfg().papel = c.wide_paper ? 1 : 0;
    // 31 has all five selection bits set and stands for the full read, so those rows go through
    // the plain entry. The mask bits do not follow the byte order: 0x02 selects byte 0, 0x01 byte
    // 3 and 0x10 byte 2.
    ASSERT_EQ(c.mask == 31 ? ECFIF_le_sensores() : ECFIF_le_selec_sensores(c.mask), 0);
    // The answer is five bytes long whatever the mask; bytes not selected stay 0 and are not left
    // out.
    ASSERT_EQ(*ECFIF_aponta_tam_retorno(), 5);
    std::vector<int> got;
    for (int i = 0; i < 5; ++i) got.push_back(ECFIF_aponta_retornado()[i]);
    EXPECT_EQ(got, c.bytes);
  }
  // The flags of the simulator's model map to the same bytes.
  sim::StatusFlags flags;
  flags.drawer_open = true;
  flags.paper_end = true;
  flags.mechanism_fault = true;
  flags.slot_document = true;
  flags.memory_near_full = true;
  printer.set_status_flags(flags);
  // The last row left the drawer setting inverted, which would turn the first byte of the expected
  // five ones into 0.
  fpdr::cfg().gaveta_invertida = false;
  fpdr::cfg().papel = 0;
  ASSERT_EQ(ECFIF_le_sensores(), 0);
  EXPECT_EQ(hex(ECFIF_aponta_retornado(), 5), "01 01 01 01 01");
}

// A python3 reference: the BCD pairs of the fabrication record.
TEST_F(Readers, FabricationRecordAgainstPython) {
  // Every digit of 020 ends up in the record, while of 078 only the eight digits from position 12
  // do. The letters before them would show up if the offset were wrong.
  const std::string r20 = "12345678901";
  const std::string r78 = "ABCDEFGHIJKL87654321";
  printer.set_register(20, r20);
  printer.set_register(78, r78);
  ASSERT_EQ(ECFIF_le_fabricacao(), 0);
  ASSERT_EQ(*ECFIF_aponta_tam_retorno(), 18);
  // Two digit characters pack into one byte: "87" becomes 0x87, the mask dropping the upper bits
  // of the first character. The first digit of 020 stands alone as 01, and the other ten form 23
  // 45 67 and, after four fixed bytes, 89 01. With the fixed bytes that makes 18.
  const std::string script =
      "import sys\n"
      "r20, r78 = sys.argv[1], sys.argv[2]\n"
      "p = lambda s: ((ord(s[0]) << 4) | (ord(s[1]) & 15)) & 255\n"
      "b = [p(r78[12 + 2 * i:]) for i in range(4)]\n"
      "b += [ord(r20[0]) & 15, p(r20[1:]), p(r20[3:]), p(r20[5:]), 0, 0x49, 0, 0x50,\n"
      "      p(r20[7:]), p(r20[9:]), 0, 0x50, 0, 0x50]\n"
      "print(' '.join('%02X' % x for x in b))\n";
  ASSERT_TRUE(vorn::testing::write_file(path("fab.py"), script));
  const auto py =
      vorn::testing::run_command("/usr/bin/python3 " + path("fab.py") + " " + r20 + " " + r78);
  ASSERT_EQ(py.status, 0);
  EXPECT_EQ(hex(ECFIF_aponta_retornado(), 18) + "\n", py.out);
  EXPECT_EQ(fpdr::st().remembered, 0);
  // A failed read remembers the operation for the repeat.
  printer.set_register(20, "123");
  EXPECT_EQ(ECFIF_le_fabricacao(), 19);
  EXPECT_EQ(fpdr::st().remembered, 6);
  // The register is made whole before the repeat so that it can succeed. The journal is emptied so
  // that the one read of 078 can only come from ECFIF_repete running the remembered operation
  // again.
  printer.set_register(20, r20);
  printer.clear_journal();
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(register_reads(frames(), "078"), 1);
  EXPECT_EQ(fpdr::st().remembered, 0);
}

TEST_F(Readers, ClockRecord) {
  struct Case {
    const char* summer;
    int flag;
  };
  // The simulator's clock is day, month, four-digit year and time. The year fills two bytes of the
  // record, so 2026 appears as 20 26.
  printer.set_clock("17122026235958");
  // Register 108 supplies the last byte of the record. Only the character "1" gives 1; a letter
  // such as "S" counts as 0 and is not an error.
  for (const Case& c : {Case{"1", 1}, Case{"0", 0}, Case{"S", 0}}) {
    printer.set_register(108, c.summer);
    ASSERT_EQ(ECFIF_le_relogio(), 0);
    ASSERT_EQ(*ECFIF_aponta_tam_retorno(), 8);
    EXPECT_EQ(hex(ECFIF_aponta_retornado(), 8),
              std::string("17 12 20 26 23 59 58 0") + char('0' + c.flag));
    ECFIF_datalida d;
    // The fill shows any byte the call leaves unwritten, since the eight bytes must equal those of
    // the record read just before.
    std::memset(&d, 0xAB, sizeof d);
    ASSERT_EQ(ECFIF_le_datalida(&d), 0);
    EXPECT_EQ(hex(&d, 8), hex(ECFIF_aponta_retornado(), 8));
  }
  EXPECT_EQ(ECFIF_le_datalida(nullptr), 2);
  // A clock of fewer than 14 characters: no record.
  printer.set_clock("1712202623");
  EXPECT_EQ(ECFIF_le_relogio(), 19);
  EXPECT_EQ(fpdr::st().remembered, 7);
  // The failed read left its operation for a repeat; it is dropped here so that no later
  // ECFIF_repete picks it up.
  fpdr::st().remembered = 0;
}

TEST_F(Readers, TaxRates) {
  std::string r125;
  // Each record is a kind character and four rate digits. The 0xff is a separate literal because a
  // hex escape takes every hex digit that follows, and the zeros would be swallowed. Entries left
  // out are null and become "00000" when the table is joined.
  const char* recs[16] = {"01800",
                          "10500",
                          "00000",
                          "\xff"
                          "0000",
                          "20200",
                          "00700"};
  for (const char* r : recs) r125 += r ? r : "00000";
  printer.set_register(125, r125);
  struct Case {
    int index, result, type;
    const char* code;
    const char* rate;
  };
  // The code is the index plus one up to 17, and after that 19 and 21. Kinds '1' and '2' both give
  // type 20: "10500" is type 20 at 05.00 and "20200" type 20 at 02.00. Kind 0xff means not
  // programmed, type 99, with both texts empty.
  const Case cases[] = {
      {0, 0, 0, "01", "18.00"},  {1, 0, 20, "02", "05.00"}, {2, 0, 0, "03", "00.00"},
      {3, 0, 99, "", ""},        {4, 0, 20, "05", "02.00"}, {5, 0, 0, "06", "07.00"},
      {15, 0, 0, "16", "00.00"}, {16, 0, 4, "17", "00.00"}, {17, 0, 5, "19", "00.00"},
      {18, 0, 6, "21", "00.00"}, {19, 19, 0, "", ""},       {-1, 19, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    printer.clear_journal();
    ECFIF_tributacao t;
    std::memset(&t, 0xAB, sizeof t);
    ASSERT_EQ(ECFIF_le_tributacao(c.index, &t), c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(t.tipo, c.type);
    EXPECT_STREQ(t.codigo, c.code);
    EXPECT_STREQ(t.aliquota, c.rate);
    // An unprogrammed rate must clear the text fields fully, not just end them. 99 is 0x63, and
    // the nine bytes after it have to be zero in place of the 0xAB fill.
    if (c.type == 99) {
      EXPECT_EQ(hex(&t, 10), "63 00 00 00 00 00 00 00 00 00");
    }
    // The fixed classes answer without a frame.
    EXPECT_EQ(frames().size(), c.index >= 16 ? 0u : 1u);
  }
  // A table that ends before the index: not programmed.
  printer.set_register(125, "01800");
  ECFIF_tributacao t;
  ASSERT_EQ(ECFIF_le_tributacao(3, &t), 0);
  EXPECT_EQ(t.tipo, 99);
  EXPECT_EQ(ECFIF_le_tributacao(0, nullptr), 2);
}

TEST_F(Readers, PaymentFormsAndTotalisers) {
  // Each name fills a record of 15 characters, the first one starting with a blank. The resize
  // pads the table to its 20 records, so index 19 is the last valid one and 20 gives 19.
  std::string forms = " DINHEIRO      CARTAO CREDITO ";
  forms.resize(20 * 15, ' ');
  printer.set_register(126, forms);
  printer.set_register(127, forms);
  char text[32];
  std::memset(text, 'X', sizeof text);
  ASSERT_EQ(ECFIF_le_forma_de_pagamento(0, text), 0);
  // The leading blank comes back as a dot and the name is padded to 16 characters. Comparing 17
  // bytes includes the terminator, which would otherwise still be an X from the fill.
  EXPECT_EQ(std::string(text, 17), std::string(".DINHEIRO       \0", 17));
  ASSERT_EQ(ECFIF_le_forma_de_pagamento(1, text), 0);
  EXPECT_STREQ(text, "CARTAO CREDITO  ");
  EXPECT_EQ(ECFIF_le_forma_de_pagamento(20, text), 19);
  EXPECT_EQ(ECFIF_le_forma_de_pagamento(0, nullptr), 2);
  std::memset(text, 'X', sizeof text);
  ASSERT_EQ(ECFIF_le_cnf(1, text), 0);
  // The first byte is the index plus one, then come 16 padded characters and the terminator, 18 in
  // all. The literal is split because the C and A of CARTAO are hex digits and would join the
  // escape.
  EXPECT_EQ(std::string(text, 18), std::string("\x02"
                                               "CARTAO CREDITO  \0",
                                               18));
  ASSERT_EQ(ECFIF_le_cnf(0, text), 0);
  // Unlike the payment form, this reader keeps the leading blank as it is.
  EXPECT_STREQ(text + 1, " DINHEIRO       ");
  EXPECT_EQ(ECFIF_le_cnf(20, text), 19);
  EXPECT_EQ(ECFIF_le_cnf(-1, text), 19);
  printer.clear_journal();
  EXPECT_EQ(ECFIF_le_cnf(0, nullptr), 2);
  EXPECT_TRUE(frames().empty());
}

// The registers behind the information indexes.
void set_information_registers(sim::Printer& p) {
  p.set_register(47, "000000001234");
  p.set_register(48, "000000005678");
  p.set_register(49, "000000009012");
  p.set_register(1, "000000000000123456");
  p.set_register(2, "000000000000023456");
  p.set_register(109, "1");
  p.set_register(107, "042");
  p.set_register(78, "DR0412BR000000012345");
  p.set_register(80, "CNPJ 12345          ");
  p.set_model("FS2100T");
  p.set_firmware("010203");
  p.set_register(85, "17122026103000");
  p.set_register(93, "161220260930000000007");
  p.set_register(94, "12");
  p.set_register(90, "IE 998877           ");
  p.set_register(91, "IM 665544           ");
  p.set_register(92, "SOFTWARE HOUSE      ");
  // The blanks before the text are on purpose: the information reader has to trim both ends, as
  // the expected "LOJA EXEMPLO" shows.
  std::string r87 = "   LOJA EXEMPLO";
  r87.resize(40, ' ');
  p.set_register(87, r87);
  std::string r89 = "  RUA X, 10";
  r89.resize(69, ' ');
  p.set_register(89, r89);
  p.set_register(103, "00123");
  // Eleven fields of six digits, of which five get distinct values so that a wrong offset shows.
  // Index 52 expects the second field plus one, 123 giving "124".
  std::string r21(66, '0');
  r21.replace(0, 6, "000077");
  r21.replace(6, 6, "000123");
  r21.replace(12, 6, "000005");
  r21.replace(24, 6, "000009");
  r21.replace(42, 6, "000011");
  p.set_register(21, r21);
  p.set_register(20, "12345678901");
  p.set_register(22, "000000000042000000000000");
  p.set_register(45, "0099");
  std::string r3;
  // Record k holds k * 1001 in 13 digits, so a total names its own record: 0000000016016 can only
  // be record 16.
  for (int k = 0; k < 28; ++k) {
    char rec[16];
    std::snprintf(rec, sizeof rec, "%013d", k * 1000 + k);
    r3 += rec;
  }
  p.set_register(3, r3);
  std::string r125 =
      "01800"
      "10500"
      "00000"
      "\xff"
      "0900"
      "20200"
      "00700";
  // The table is filled up to 16 records of five. The added ones read as kind '0' with a zero
  // rate, which the indexes from 200 must refuse with 15.
  r125.resize(80, '0');
  p.set_register(125, r125);
  // Three amounts of 13 digits, in cents, in each of 004 and 005. Indexes 300, 330 and 360 add the
  // matching amounts of both: the third pair is 300 + 3000 = 3300, shown as 33.00.
  p.set_register(4, "000000000010000000000002000000000000300");
  p.set_register(5, "000000000100000000000020000000000003000");
}

TEST_F(Readers, InformationByIndex) {
  set_information_registers(printer);
  fpdr::cfg().modelo = 2;
  struct Case {
    int index;
    int result;
    const char* text;
  };
  // Some answers are computed. 22 is register 001 less 002, 123456 - 23456 = 100000 cents. 49 is
  // 10000 less register 103, 10000 - 123 = 9877. 41 and 47 put the year first. From 200 the index
  // is the table position itself, so 205 takes record 5. From 250 the other kinds are counted, so
  // 251 is the second of them, record 4.
  const Case cases[] = {
      {1, 0, "000000001234"},
      {2, 0, "000000005678"},
      {3, 0, "000000009012"},
      {20, 0, "000000000000023456"},
      {21, 0, "000000000000123456"},
      {22, 0, "1000.00"},
      {30, 0, "1"},
      {31, 0, "042"},
      {32, 0, "DR0412BR000000012345"},
      {33, 0, "CNPJ 12345"},
      {34, 0, "FS2100T"},
      {38, 0, "FS2100T"},
      {35, 0, "1"},
      {36, 0, "DR"},
      {37, 0, "_"},
      {39, 0, " "},
      {40, 0, "01.02.03"},
      {41, 0, "20261217103000"},
      {47, 0, "20261216093000"},
      {48, 0, "007"},
      {42, 0, "12"},
      {43, 0, "IE 998877"},
      {44, 0, "IM 665544"},
      {64, 0, "SOFTWARE HOUSE"},
      {45, 0, "LOJA EXEMPLO"},
      {46, 0, "RUA X, 10"},
      {49, 0, "9877"},
      {51, 0, "000077"},
      {52, 0, "124"},
      {53, 0, "4567"},
      {55, 0, "123"},
      {54, 0, "0042"},
      {56, 0, "000009"},
      {57, 0, "000005"},
      {58, 0, "000011"},
      {59, 0, "0099"},
      {61, 0, "08"},
      {62, 0, "02"},
      {63, 0, "00"},
      {100, 0, "0000000016016"},
      {110, 0, "0000000018018"},
      {120, 0, "0000000020020"},
      // 200-229: ICMS rates (kind '0') with a rate.
      {200, 0, "0000000000000"},
      {201, 15, ""},
      {202, 15, ""},
      {203, 15, ""},
      {205, 0, "0000000005005"},
      {206, 15, ""},
      {215, 15, ""},
      {216, 15, ""},
      {229, 15, ""},
      // 250-279: the others, counted in table order.
      {250, 0, "0000000001001"},
      {251, 0, "0000000004004"},
      {252, 15, ""},
      {279, 15, ""},
      {300, 0, "33.00"},
      {330, 0, "11.00"},
      {360, 0, "22.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    char text[80];
    std::memset(text, 'X', sizeof text);
    ASSERT_EQ(ECFIF_le_info(text, c.index), c.result);
    if (c.result == 0) {
      EXPECT_STREQ(text, c.text);
    }
  }
  // Without a frame: unlisted indexes.
  printer.clear_journal();
  for (int index : {0, 4, 50, 60, 500, 549, 999, -1}) {
    char text[80];
    EXPECT_EQ(ECFIF_le_info(text, index), 15) << index;
  }
  EXPECT_TRUE(frames().empty());
  // 22 and 49 at their bounds; 63 by firmware; 62 by model.
  printer.set_register(2, "000000000000123457");
  printer.set_register(103, "12345");
  printer.set_firmware("010200");
  fpdr::cfg().modelo = 0;
  char text[80];
  ASSERT_EQ(ECFIF_le_info(text, 22), 0);
  EXPECT_STREQ(text, "0");
  ASSERT_EQ(ECFIF_le_info(text, 49), 0);
  EXPECT_STREQ(text, "0");
  ASSERT_EQ(ECFIF_le_info(text, 63), 0);
  EXPECT_STREQ(text, "02");
  ASSERT_EQ(ECFIF_le_info(text, 62), 0);
  EXPECT_STREQ(text, "00");
  // 51 counts the open non-fiscal document of kind 2 or below.
  fpdr::block().estado_doc = 1;
  // Kinds 2 and 0 add one to the counter, and the sum comes without padding: 77 becomes "78".
  // Kinds 3 and -5 leave the register text as it stands, leading zeros included.
  for (int kind : {2, 0, 3, -5}) {
    std::memcpy(fpdr::block().tipo_cnf, &kind, 4);
    ASSERT_EQ(ECFIF_le_info(text, 51), 0);
    EXPECT_STREQ(text, kind >= 0 && kind <= 2 ? "78" : "000077") << kind;
  }
  // A register too short for its field: 30 after five tries.
  printer.set_register(93, "16122026093000");
  // The five tries pause between them, so the clock is made virtual before the read that has to
  // fail.
  vt::VirtualClock clock;
  ASSERT_EQ(ECFIF_le_info(text, 48), 30);
}

TEST_F(Readers, IndexSeventyByItsMode) {
  vt::VirtualClock clock;
  set_information_registers(printer);
  std::string r140(990, '0');
  // Characters 8-25 the grand total, 26-43 the first one of the day.
  r140.replace(8, 18, "000000000000150000");
  r140.replace(26, 18, "000000000000050000");
  // The 14-character fields summed: k = 0..33 at 26 + 14k, 4 and 5 left out.
  long long sum = 0;
  for (int k = 0; k < 34; ++k) {
    // Field 0 covers characters 26-39, inside the amount the difference subtracts. It keeps the 5
    // it has there, and that 5 belongs to the sum.
    if (k == 0) continue;  // keeps the difference's fields as they are
    char f[16];
    std::snprintf(f, sizeof f, "%014d", 100 * (k + 1));
    r140.replace(static_cast<std::size_t>(26 + 14 * k), 14, f);
  }
  // The expected sum is read back from the finished text, so it includes what field 0 holds. The
  // fields 1 to 33 without 4 and 5 make 58300, and with the 5 the text is "583.05".
  for (int k = 0; k < 34; ++k) {
    if (k == 4 || k == 5) continue;
    long long v = 0;
    for (int i = 0; i < 14; ++i)
      v = v * 10 + (r140[static_cast<std::size_t>(26 + 14 * k + i)] - '0');
    sum += v;
  }
  printer.set_register(140, r140);
  char sum_text[32];
  std::snprintf(sum_text, sizeof sum_text, "%lld.%02lld", sum / 100, sum % 100);
  // The difference read back from the same register text.
  long long a = 0, b = 0;
  // Field 1 starts at 40 and so overlays the last four digits of the amount at 26-43. Both sides
  // write zeros there, which leaves 150000 - 50000 and "1000.00". Reading the amounts back keeps
  // the expectation right if the fill values change.
  for (int i = 0; i < 18; ++i) {
    a = a * 10 + (r140[static_cast<std::size_t>(8 + i)] - '0');
    b = b * 10 + (r140[static_cast<std::size_t>(26 + i)] - '0');
  }
  char diff_text[32];
  std::snprintf(diff_text, sizeof diff_text, "%lld.%02lld", (a - b) / 100, (a - b) % 100);
  struct Case {
    int modo_vb;
    bool vb;
    uint8_t firmware_flag;
    std::string text;
  };
  // Mode 1 gives the text of register 002 whatever the other two settings say. In mode 0 the
  // difference needs the firmware flag set and the sum switch off; either one the other way gives
  // the sum. Mode 2 gives the difference in the one combination tried.
  const Case cases[] = {
      {1, false, 1, "000000000000023456"},
      {1, true, 0, "000000000000023456"},
      {0, false, 1, diff_text},
      {0, true, 1, sum_text},
      {0, false, 0, sum_text},
      {2, false, 1, diff_text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    fpdr::cfg().modo_vb = c.modo_vb;
    fpdr::cfg().vb_soma = c.vb;
    fpdr::cfg().firmware_flag = c.firmware_flag;
    char text[80];
    ASSERT_EQ(ECFIF_le_info(text, 70), 0);
    EXPECT_EQ(std::string(text), c.text);
  }
  // A difference that is not positive: "0".
  r140.replace(26, 18, "000000000000150001");
  printer.set_register(140, r140);
  // The rows changed three settings, the last one leaving mode 2, so the defaults are restored
  // first. Under them index 70 takes the difference, here 150000 - 150001.
  fpdr::cfg() = fpdr::Settings{};
  char text[80];
  ASSERT_EQ(ECFIF_le_info(text, 70), 0);
  EXPECT_STREQ(text, "0");
  // Firmware 01.02 as detected takes the sum.
  printer.set_model("FS600");
  printer.set_firmware("010200");
  ASSERT_EQ(ECFIF_versao(), 0);
  EXPECT_EQ(fpdr::cfg().firmware_flag, 0);
}

TEST_F(Readers, TheInformationCache) {
  set_information_registers(printer);
  char text[80];
  // Mode 1 frees the cache: 020 read each time.
  ASSERT_EQ(ECFIF_le_info_modo(text, 53, 1), 0);
  printer.clear_journal();
  // The mode 1 call above loaded register 020, and mode 0 may answer from that copy. Index 55
  // below takes other digits of the same register and so needs no frame either.
  ASSERT_EQ(ECFIF_le_info_modo(text, 53, 0), 0);
  EXPECT_STREQ(text, "4567");
  EXPECT_TRUE(frames().empty());
  ASSERT_EQ(ECFIF_le_info_modo(text, 55, 0), 0);
  EXPECT_TRUE(frames().empty());
  ASSERT_EQ(ECFIF_le_info_modo(text, 53, 1), 0);
  EXPECT_EQ(register_reads(frames(), "020"), 1);
  // 004 and 005 share their bit: one load reads both, later indexes none.
  printer.clear_journal();
  ASSERT_EQ(ECFIF_le_info_modo(text, 300, 0), 0);
  ASSERT_EQ(ECFIF_le_info_modo(text, 330, 0), 0);
  EXPECT_EQ(register_reads(frames(), "004"), 1);
  EXPECT_EQ(register_reads(frames(), "005"), 1);
  // Folding: accents folded by the driver's table, trailing blanks gone.
  std::string r80 = "CAF\x90 P\x80O";
  // Padded to the register's full 20 characters so that the trimming is tested together with the
  // folding: 0x90 becomes E and 0x80 becomes C. With the filter off the blanks still go, but the
  // two bytes stay as they are.
  r80.resize(20, ' ');
  printer.set_register(80, r80);
  fpdr::cfg().filtra = 1;
  ASSERT_EQ(ECFIF_le_info(text, 33), 0);
  EXPECT_STREQ(text, "CAFE PCO");
  fpdr::cfg().filtra = 0;
  ASSERT_EQ(ECFIF_le_info(text, 33), 0);
  EXPECT_STREQ(text, "CAF\x90 P\x80O");
  // A null text: 2 at once, nothing sent.
  printer.clear_journal();
  EXPECT_EQ(ECFIF_le_info_modo(nullptr, 33, 1), 2);
  EXPECT_TRUE(frames().empty());
  // A failing register: five tries 5 s apart, then its result.
  vt::VirtualClock clock;
  printer.clear_journal();
  // Every one of the five tries sends five frames, so 25 wrong echoes cover them all and a single
  // further attempt would succeed. Five tries have four pauses between them, hence the lower bound
  // of 20 s.
  printer.wrong_echo(25);
  const int64_t start = vorn::plat::time::mono_ms();
  EXPECT_EQ(ECFIF_le_info(text, 33), 30);
  EXPECT_GE(vorn::plat::time::mono_ms() - start, 4 * 5000);
  EXPECT_EQ(frames().size(), 25u);
  printer.wrong_echo(0);
}

TEST_F(Readers, LastZAgainstPython) {
  // python3 builds register 140 from chosen values and checks every 8-byte
  // number of the host's record.
  const std::string script = R"PY(import struct, sys
date = 17122026
gt, gti = 987654321012345678, 123456789012345678
desc_icms, desc_iss, acr_icms, acr_iss, canc_icms, canc_iss = 101, 202, 303, 404, 505, 606
totals = [1000 * (i + 1) + i for i in range(16)]
kinds = "1212110022112121"
rates = [100 * i + 7 for i in range(16)]
pairs = [(11111 * (i + 1), 22222 * (i + 1)) for i in range(6)]
cro, crz, coo, c984 = 4321, 1234, 654321, 9876
d = ['0'] * 990
def put(at, n, v):
    s = ('%0' + str(n) + 'd') % v
    assert len(s) == n
    d[at:at + n] = list(s)
put(0, 8, date); put(8, 18, gt); put(26, 18, gti)
put(44, 14, desc_icms); put(58, 14, desc_iss); put(72, 14, acr_icms); put(86, 14, acr_iss)
put(100, 14, canc_icms); put(114, 14, canc_iss)
for i in range(16):
    put(128 + 14 * i, 14, totals[i])
    d[842 + 5 * i] = kinds[i]
    put(843 + 5 * i, 4, rates[i])
for i, (a, b) in enumerate(pairs):
    put(352 + 28 * i, 14, a); put(366 + 28 * i, 14, b)
put(922, 4, cro); put(926, 4, crz); put(934, 6, coo); put(984, 4, c984)
if sys.argv[1] == 'build':
    sys.stdout.write(''.join(d))
    sys.exit(0)
want = {0: date, 48: gt, 40: gti, 88: desc_icms, 96: desc_iss, 72: acr_icms, 80: acr_iss,
        56: canc_icms, 64: canc_iss, 24: cro, 16: crz, 8: coo, 32: c984, 152: int(sys.argv[3])}
j = k = 0
for i in range(16):
    if kinds[i] == '1':
        want[320 + 8 * j] = totals[i]; want[480 + 8 * j] = rates[i]; j += 1
    elif kinds[i] == '2':
        want[640 + 8 * k] = totals[i]; want[800 + 8 * k] = rates[i]; k += 1
for i, (a, b) in enumerate(pairs):
    want[104 + 8 * i] = a + b
rec = open(sys.argv[2], 'rb').read()
assert len(rec) == 960
bad = []
for off in range(0, 960, 8):
    (v,) = struct.unpack_from('<Q', rec, off)
    exp = want.get(off, 0xABABABABABABABAB)
    if v != exp:
        bad.append('%d: %d != %d' % (off, v, exp))
print('ok' if not bad else '; '.join(bad))
)PY";
  // The same script builds the register and checks the record, so both sides use one set of
  // values. Kinds '1' and '2' go to two separate lists, each filled without gaps, and kind '0' is
  // left out. The second kind '1' is position 2, so slot 1 holds total 3002 and rate 207. Each
  // pair is stored as its sum, the first as 11111 + 22222 = 33333.
  ASSERT_TRUE(vorn::testing::write_file(path("rz.py"), script));
  const auto built = vorn::testing::run_command("/usr/bin/python3 " + path("rz.py") + " build");
  ASSERT_EQ(built.status, 0);
  // The script writes without a newline, so the output is the register text itself. Any extra
  // character would show here and not later as a driver error.
  ASSERT_EQ(built.out.size(), 990u);
  printer.set_register(140, built.out);
  struct Case {
    const char* cooin;  // null: no file
    const char* coo;
  };
  // The number at offset 152 comes from the file, not from the printer: 4321 when it exists and 0
  // when it does not. The file row runs first, so the second has to remove what it left.
  for (const Case& c : {Case{"4321", "4321"}, Case{nullptr, "0"}}) {
    SCOPED_TRACE(c.coo);
    if (c.cooin) {
      ASSERT_TRUE(vorn::testing::write_file(path("DRMCOOIN.TXT"), c.cooin));
    } else {
      std::remove(path("DRMCOOIN.TXT").c_str());
    }
    ECFIF_rz rz;
    // The script expects 0xAB in every byte of the numbers it has no value for. The fill therefore
    // also proves that the reader leaves unused slots alone.
    std::memset(&rz, 0xAB, sizeof rz);
    ASSERT_EQ(ECFIF_le_rz(&rz, 0), 0);
    ASSERT_TRUE(vorn::testing::write_file(
        path("rz.bin"), std::string(reinterpret_cast<const char*>(&rz), sizeof rz)));
    const auto check = vorn::testing::run_command("/usr/bin/python3 " + path("rz.py") + " check " +
                                                  path("rz.bin") + " " + c.coo);
    EXPECT_EQ(check.out, "ok\n");
  }
  // A register 140 one character short: 30, the record untouched.
  printer.set_register(140, built.out.substr(0, 987));
  // The last field the script places is four digits from 984, so 988 characters are enough and 987
  // cut off its last digit. All earlier fields are complete, so a reader that filled the record
  // while parsing would leave traces in it.
  ECFIF_rz rz;
  std::memset(&rz, 0xAB, sizeof rz);
  EXPECT_EQ(ECFIF_le_rz(&rz, 0), 30);
  const std::string untouched(sizeof rz, '\xab');
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&rz), sizeof rz), untouched);
  EXPECT_EQ(ECFIF_le_rz(nullptr, 0), 2);
}

}  // namespace drreaders
