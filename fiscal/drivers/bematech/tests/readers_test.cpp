// The state reader, the information items with their cache, tax rates,
// names, sensors, drawer, clock and manufacturing data.
#include "session_fixture.hpp"

using namespace bmtest;

namespace {

// Fixture for the reader tests. Answers are queued through the session helpers, a reader is
// called, and its return code and output are checked against them. The two helpers only build
// reply data and fetch one information item.
class Readers : public SessionCase {
 protected:
  // A data image of n bytes with BCD values placed at data offsets.
  static std::string image(int n, std::initializer_list<std::pair<int, std::string>> values) {
    // Every byte not named in the list stays zero, so a reader that takes a wrong offset yields
    // zeros or a neighbour's digits and fails the comparison. Two digits fill one byte: 14 digits
    // at offset 112 cover bytes 112 to 118.
    std::string d(static_cast<std::size_t>(n), '\0');
    for (const auto& [at, digits] : values)
      d.replace(static_cast<std::size_t>(at), digits.size() / 2, bcd_bytes(digits));
    return d;
  }
  // Returns the item's text and leaves the result code in last, so a caller must check last before
  // the next call replaces it. The buffer starts as "untouched", which separates a reader that
  // wrote an empty text from one that wrote nothing. Mode 1, the default, asks the printer again
  // even when the reply is already cached; mode 0 accepts the cached one.
  std::string info(int index, int mode = 1) {
    char text[256] = "untouched";
    last = ECFIF_le_info_modo(text, index, mode);
    return text;
  }
  // Result code of the latest info() call.
  int last = 0;
};

// Checks how the state code is derived from the printer's flags, the totals, the movement date and
// the driver's own document state, and that the reader corrects that stored state when the printer
// contradicts it.
TEST_F(Readers, StateTable) {
  struct Case {
    int flags;
    const char* paid;
    const char* due;
    const char* moved;
    int doc, opening;
    int expected, doc_after;
  };
  // With flags 0x03 the paid total decides: 10000 against 15000 due gives 6, while 15000 or 20000
  // gives 7, so equality counts as paid. Flag 0x08 gives 51 and forces document state 5. With no
  // flags, states 2, 3 and 4 give 5, 4 and 9 whatever the date, but a stale state 1 is cleared to
  // 0 and gives 2 with a zero date and 52 with a real one.
  const Case cases[] = {
      {0x01, "00000000000000", "00000000015000", "151226", 1, 0, 3, 1},
      {0x03, "00000000000000", "00000000015000", "151226", 1, 0, 6, 1},
      {0x03, "00000000020000", "00000000015000", "151226", 1, 0, 7, 1},
      {0x03, "00000000010000", "00000000015000", "151226", 1, 0, 6, 1},
      {0x03, "00000000015000", "00000000015000", "151226", 1, 0, 7, 1},
      {0x08, "0", "0", "000000", 0, 0, 51, 5},
      {0x08, "0", "0", "000000", 5, 0, 51, 5},
      {0x00, "0", "0", "000000", 0, 6, 2, 0},
      {0x00, "0", "0", "000000", 0, 0, 1, 0},
      {0x00, "0", "0", "000000", 2, 0, 5, 2},
      {0x00, "0", "0", "000000", 3, 0, 4, 3},
      {0x00, "0", "0", "000000", 4, 0, 9, 4},
      {0x00, "0", "0", "000000", 1, 0, 2, 0},
      {0x00, "0", "0", "000000", 5, 0, 2, 0},
      {0x00, "0", "0", "151226", 0, 0, 2, 0},
      {0x00, "0", "0", "151226", 1, 0, 52, 0},
      {0x00, "0", "0", "151226", 2, 0, 5, 2},
      {0x00, "0", "0", "151226", 3, 0, 4, 3},
      {0x00, "0", "0", "151226", 4, 0, 9, 4},
      {0x00, "0", "0", "151226", 5, 0, 52, 5},
  };
  for (const auto& c : cases) {
    param(17, std::string(1, static_cast<char>(c.flags)));
    // A value that is not 14 digits long, such as the "0" placeholder, becomes seven zero bytes,
    // so the reply keeps the full field length.
    param(22, std::string(c.paid).size() == 14 ? bcd_bytes(c.paid) : std::string(7, '\0'));
    answer(29, std::string(c.due).size() == 14 ? bcd_bytes(c.due) : std::string(7, '\0'));
    param(27, bcd_bytes(c.moved));
    // The block is written directly and the descriptor flags are cleared afterwards, so a change
    // mark found after the call can only come from the reader itself.
    fpbm::block().document_state = static_cast<uint8_t>(c.doc);
    fpbm::block().opening = static_cast<uint8_t>(c.opening);
    fpbm::block_descriptor().flags = 0;
    // 0xFF is no expected state, so a reader that returns 0 without storing a result is caught.
    uint8_t state = 0xFF;
    ASSERT_EQ(ECFBMTC_le_estado_do_ecf(&state), 0);
    EXPECT_EQ(state, c.expected) << c.flags << " " << c.moved << " doc " << c.doc;
    EXPECT_EQ(fpbm::document_state(), c.doc_after) << c.flags << " doc " << c.doc;
    // The non-volatile block must be marked as changed exactly when the stored state moved: 0 to 5
    // sets the mark, 5 to 5 leaves it clear.
    EXPECT_EQ((fpbm::block_descriptor().flags & ECFIF_NVMEM_ALTERADO) != 0, c.doc != c.doc_after)
        << c.flags << " doc " << c.doc;
  }
  EXPECT_EQ(ECFBMTC_le_estado_do_ecf(nullptr), 2);
}

// Each source gets a distinct value, so an item that reads the wrong parameter or offset shows a
// recognisably wrong number.
TEST_F(Readers, InformationItemsExtended) {
  param(14, bcd_bytes("0042"));
  param(6, bcd_bytes("001234"));
  param(7, bcd_bytes("000321"));
  param(8, bcd_bytes("0011"));
  param(9, bcd_bytes("0012"));
  param(10, bcd_bytes("0013"));
  param(11, bcd_bytes("0002"));
  param(40, " BE0123 456789      ");
  param(42, "INSCRICAO ESTADUAL1");
  param(43, "INSCRICAO MUNICIPAL");
  param(52, bcd_bytes("0007"));
  param(54, bcd_bytes("000054"));
  param(55, bcd_bytes("000055"));
  // The explicit length keeps the trailing zero byte, which a plain literal would lose.
  param(61, std::string("12,50\0", 6));
  // Due total of 12345; with the 2345 stored in paid_total below, index 3 must give the
  // difference, 10000.
  answer(29, bcd_bytes("00000000012345"));
  // Indexes 110, 120 and 100 take the values at 112, 119 and 126. The last entry holds 18 digits,
  // nine bytes, and so ends exactly at the 219 byte limit.
  answer(27, image(219, {{112, "00000000001100"},
                         {119, "00000000001200"},
                         {126, "00000000001300"},
                         {210, "000000000000987654"}}));
  // Index 20 gives 123456 from offset 150, and index 22 subtracts it from the 987654 of the
  // previous image: 864198. Index 70 adds the two values at 159 and 166, 100 + 200 = 300.
  answer(88, image(621, {{5, "000077"},
                         {150, "000000000000123456"},
                         {159, "00000000000100"},
                         {166, "00000000000200"}}));
  // The values are summed in pairs 21 bytes apart: 154 and 175 give 3 for index 330, 161 and 182
  // give 30 for index 360, and 168 and 189 give 300 for index 300.
  answer(87, image(436, {{154, "00000000000001"},
                         {175, "00000000000002"},
                         {161, "00000000000010"},
                         {182, "00000000000020"},
                         {168, "00000000000100"},
                         {189, "00000000000200"}}));
  fpbm::set_u64(fpbm::block().paid_total, 2345);
  struct Case {
    int index;
    const char* text;
    int result;
  };
  // Widths differ by item and are part of the contract: index 20 has 18 digits and index 21 has
  // 19, while the differences and sums carry no leading zeros. Index 32 drops the blanks inside
  // the serial as well as around it. Index 49 turns 12,50 into 8750, which is 100.00 less 12.50
  // without the separator.
  const Case cases[] = {
      {1, "00000000012345", 0},
      {2, "2345", 0},
      {3, "10000", 0},
      {20, "000000000000123456", 0},
      {21, "0000000000000987654", 0},
      {22, "864198", 0},
      {30, "0", 0},
      {31, "0042", 0},
      {32, "BE0123456789", 0},
      {33, "BEMATECH       ", 0},
      {34, "MP-7000 TH FI       ", 0},
      {38, "MP-7000 TH FI       ", 0},
      {35, "1", 0},
      {36, "BE", 0},
      {37, "_", 0},
      {39, " ", 0},
      {40, "010001", 0},
      {41, "20070103090807", 0},
      {42, "0002", 0},
      {43, "INSCRICAO ESTADUAL1\0", 0},
      {44, "INSCRICAO MUNICIPAL", 0},
      {49, "8750", 0},
      {51, "001234", 0},
      {52, "000077", 0},
      {53, "0012", 0},
      {54, "0011", 0},
      {55, "0013", 0},
      {56, "000055", 0},
      {57, "000321", 0},
      {58, "000054", 0},
      {59, "0007", 0},
      {61, "03", 0},
      {62, "20", 0},
      {63, "01", 0},
      {70, "300", 0},
      {100, "000000000001300", 0},
      {110, "000000000001100", 0},
      {120, "000000000001200", 0},
      {300, "300", 0},
      {330, "3", 0},
      {360, "30", 0},
      {0, "", 0},
      {47, "", 15},
      {500, "", 15},
      {549, "", 15},
      {200, "", 15},
  };
  for (const auto& c : cases) {
    const std::string t = info(c.index);
    EXPECT_EQ(last, c.result) << c.index;
    // Rows expecting 15 check the code alone; what the buffer holds after a refusal is left open.
    if (c.result == 0) {
      EXPECT_EQ(t, std::string(c.text).c_str()) << c.index;
    }
  }
  // Index 2 from the driver-kept non-fiscal value, index 51 one higher.
  fpbm::set_document_state(fpbm::kNonFiscal);
  fpbm::set_i32(fpbm::block().nf_index, 29);
  fpbm::set_u64(fpbm::block().nf_value, 500);
  EXPECT_EQ(info(1), "500");
  EXPECT_EQ(info(51), "001235");
  // With nf_index 3 index 51 falls back to the plain counter, so the extra one depends on nf_index
  // and not on the non-fiscal state alone.
  fpbm::set_i32(fpbm::block().nf_index, 3);
  EXPECT_EQ(info(51), "001234");
  char text[8];
  EXPECT_EQ(ECFIF_le_info(nullptr, 31), 2);
  EXPECT_EQ(ECFIF_le_info(text, 0), 0);
}

// The same indexes on model 3, where several items come from other parameters or from the image of
// extended command 55, and some are refused with 15.
TEST_F(Readers, InformationItemsOldSet) {
  printer.set_model(3);
  param(1, bcd_bytes("0310"));
  // One parameter holds both registrations: the first 18 characters answer index 43 and the rest
  // index 44.
  param(2, "INSC ESTADUAL 0001INSC MUNICIPAL");
  param(4, bcd_bytes("00000000000004"));
  param(5, bcd_bytes("00000000000005"));
  param(30, bcd_bytes("00000000000030"));
  param(0, "570800001234567");
  std::string img(308, '\0');
  img.replace(0, 9, bcd_bytes("000000000000000555"));  // reply byte 3: after ST2
  // Two seven-byte totals, 1 and 2, start at offsets 8 and 15. Together with the 3 at offset 54
  // they make the 6 expected for index 70. This write also replaces the ninth byte of the value
  // above, which index 20 does not reach.
  img.replace(8, 14, bcd_bytes("0000000000000100000000000002"));
  img.replace(54, 7, bcd_bytes("00000000000003"));
  img.replace(282, 3, bcd_bytes("000042"));
  answer(sim::ext_command(55), img);
  struct Case {
    int index;
    const char* text;
    int result;
  };
  // Indexes 300, 330 and 360 come straight from parameters 4, 5 and 30 here and keep all 14
  // digits, unlike the sums of the extended set.
  const Case cases[] = {
      {20, "000000000000000005", 0},  // from reply byte 2: ST2 and the first 8 bytes
      {32, "570800001234567", 0},
      {33, "BEMATECH       ", 0},
      {34, "MP-40 FI II ECF-IF  ", 0},
      {35, "0", 0},
      {37, "8", 0},
      {40, "0310", 0},
      {43, "INSC ESTADUAL 0001", 0},
      {44, "INSC MUNICIPAL", 0},
      {49, "", 15},
      {52, "000042", 0},
      {56, "", 15},
      {61, "03", 0},
      {62, "13", 0},
      {63, "03", 0},
      {70, "6", 0},
      {300, "00000000000004", 0},
      {330, "00000000000005", 0},
      {360, "00000000000030", 0},
  };
  for (const auto& c : cases) {
    const std::string t = info(c.index);
    EXPECT_EQ(last, c.result) << c.index;
    if (c.result == 0) {
      EXPECT_EQ(t, c.text) << c.index;
    }
  }
}

// A reply shorter than its reader takes is a wrong answer (12), never data
// read past the reply or made up as zeros. On the extended protocol the old
// set's last-Z image (6255) comes back without data and still succeeds when
// ST2 bit 0 carries the extended status 66.
TEST_F(Readers, ShortReplyIsAWrongAnswer) {
  printer.set_model(3);
  use_fs(true);
  printer.set_answer(sim::ext_command(55), {"", 0x00, 0x01, 66});
  for (const int index : {20, 52, 70}) {
    // Clearing the journal for each index lets the count below prove that the command was sent
    // exactly once for it, with no retry after the short reply.
    printer.clear_journal();
    EXPECT_EQ(info(index), "") << index;
    EXPECT_EQ(last, 12) << index;
    const auto f = frames_of(sim::ext_command(55));
    ASSERT_EQ(f.size(), 1u) << index;
    EXPECT_EQ(f[0].answer.size(), 5u) << index;  // ACK, ST1, ST2 and the status word
  }
}

// Mode 0 must reuse a reply already held and mode 1 must fetch a new one, which the growing count
// of command 27 frames shows. The second half covers items that need no printer traffic even in
// mode 1.
TEST_F(Readers, CacheAndConstantItems) {
  answer(27, image(219, {{112, "00000000001100"}}));
  EXPECT_EQ(info(110, 0), "000000000001100");
  EXPECT_EQ(info(110, 0), "000000000001100");
  EXPECT_EQ(frames_of(27).size(), 1u);
  EXPECT_EQ(info(110, 1), "000000000001100");
  EXPECT_EQ(frames_of(27).size(), 2u);
  printer.clear_journal();
  EXPECT_EQ(info(41), "20070103090807");
  EXPECT_EQ(info(39), " ");
  EXPECT_EQ(info(30), "0");
  settle();
  EXPECT_TRUE(frames().empty());
}

TEST_F(Readers, RateTotalsByType) {
  // Rates 1 (ICMS 18.00), 2 (ISS 05.00), 3 (ICMS 07.00), others unprogrammed.
  answer(26, std::string("\x03", 1) + bcd_bytes("180005000700") + std::string(26, '\0'));
  param(29, std::string("\x40\x00", 2));
  answer(27, image(219, {{0, "00000000000100"}, {7, "00000000000200"}, {14, "00000000000300"}}));
  // Totals are numbered within their type, not by rate position: index 201 is the second ICMS
  // rate, which is rate 3 at offset 14, so 300. Index 250 is the first ISS rate, at offset 7. One
  // past the last rate of either type gives 15.
  EXPECT_EQ(info(200), "000000000000100");
  EXPECT_EQ(info(201), "000000000000300");
  EXPECT_EQ(info(250), "000000000000200");
  info(202);
  EXPECT_EQ(last, 15);
  info(251);
  EXPECT_EQ(last, 15);
}

// Index 45 returns the header up to the first line break and index 46 the remainder, with later
// breaks turned into blanks. ESC is removed together with the character after it, and leading
// blanks go too.
TEST_F(Readers, HeaderLinesCleaned) {
  struct Case {
    std::string header;
    const char* first;
    const char* second;
  };
  // The literals are split after \x1B because E, F and D are hexadecimal digits and would
  // otherwise be taken into the escape. In the first row ESC E and ESC F disappear, leaving "LOJA
  // UM" and "RUA DOISX".
  const Case cases[] = {
      {"  \x1B\x0ELOJA\x1B"
       "E UM\nRUA \x1B"
       "FDOIS\x1BMX",
       "LOJA UM", "RUA DOISX"},
      {"LOJA SEM FIM", "LOJA SEM FIM", ""},
      {"A\nB\nC", "A", "B C"},
  };
  for (const auto& c : cases) {
    std::string d = c.header;
    d.resize(186, '\0');
    param(13, d);
    EXPECT_EQ(info(45), c.first);
    EXPECT_EQ(info(46), c.second);
  }
}

// The code for index 63 depends on model name and version together: 010000 gives 01, 02 or 00
// according to the name. A version with no match gives 00.
TEST_F(Readers, VersionCodes) {
  struct Case {
    const char* name;  // model name of parameter 60; null: old set model 3
    std::string version;
    const char* code;
  };
  const Case cases[] = {
      {"MP-25 FI", bcd_bytes("010302"), "04"},
      {"MP-6000 TH FI", bcd_bytes("010000"), "01"},
      {"MP-50 FI", bcd_bytes("010000"), "02"},
      {"MP-2000 TH FI", bcd_bytes("010304"), "07"},
      {"MP-7000 TH FI", bcd_bytes("010002"), "02"},
      {"4610-KR4", bcd_bytes("010102"), "02"},
      {"MP-3000 TH FI", bcd_bytes("010100"), "02"},
      {"MP-6100 TH FI", bcd_bytes("010303"), "03"},
      {"BemaTECH MP-20 FI II", bcd_bytes("010000"), "00"},
      {"MP-4000 TH FI", bcd_bytes("019999"), "00"},
      {nullptr, bcd_bytes("0331"), "08"},
      {nullptr, bcd_bytes("0330"), "09"},
      {nullptr, bcd_bytes("0999"), "00"},
  };
  for (const auto& c : cases) {
    reset();
    printer.clear_answers();
    if (c.name) {
      printer.set_model(7);
      // The three padded fields take 15 + 20 + 7 = 42 characters, so 48 bytes leave room for the
      // terminator. The longest name in the table fills its 20 characters exactly.
      char t[48];
      std::snprintf(t, sizeof t, "%-15s%-20s%-7s", "BEMATECH", c.name, "ECF-IF");
      param(60, t);
      param(41, c.version);
    } else {
      printer.set_model(3);
      param(1, c.version);
    }
    EXPECT_EQ(info(63), c.code) << (c.name ? c.name : "old");
  }
}

// Indexes 0 to 15 are rate positions, reported with a code one higher than the index; 16 to 21 are
// fixed entries with rate 00.00.
TEST_F(Readers, TaxRates) {
  answer(26, std::string("\x02", 1) + bcd_bytes("18000500") + std::string(28, '\0'));
  param(29, std::string("\x40\x00", 2));
  struct Case {
    int index;
    int result, type;
    const char* code;
    const char* rate;
  };
  // Two rates are programmed. The bit 0x40 marks the second one, so index 1 has type 20 and index
  // 0 type 0, while index 2 is beyond the count and reports type 99 instead of an error.
  const Case cases[] = {
      {0, 0, 0, "01", "18.00"},   {1, 0, 20, "02", "05.00"},  {2, 0, 99, "03", "00.00"},
      {16, 0, 4, "FF", "00.00"},  {17, 0, 5, "II", "00.00"},  {18, 0, 6, "NN", "00.00"},
      {19, 0, 24, "SF", "00.00"}, {20, 0, 25, "SI", "00.00"}, {21, 0, 26, "SN", "00.00"},
      {22, 19, 0, "", ""},        {-1, 19, 0, "", ""},
  };
  for (const auto& c : cases) {
    ECFIF_tributacao rec{};
    EXPECT_EQ(ECFIF_le_tributacao(c.index, &rec), c.result) << c.index;
    if (c.result != 0) continue;
    EXPECT_EQ(rec.tipo, c.type) << c.index;
    EXPECT_STREQ(rec.codigo, c.code);
    EXPECT_STREQ(rec.aliquota, c.rate);
  }
  // A fixed entry must be answered without asking the printer.
  printer.clear_journal();
  ECFIF_tributacao rec{};
  EXPECT_EQ(ECFIF_le_tributacao(16, &rec), 0);
  settle();
  EXPECT_TRUE(frames().empty());
  EXPECT_EQ(ECFIF_le_tributacao(0, nullptr), 2);
  reset();
  printer.set_model(1);
  // Index 19 was accepted above but is out of range on model 1.
  EXPECT_EQ(ECFIF_le_tributacao(19, &rec), 19);
}

TEST_F(Readers, NonFiscalNames) {
  std::string p50(780, '\0');
  p50.replace(0, 9, "SUPRIMENT");
  // Entries are 19 bytes long, yet the caller receives only 16 characters, so this full-length
  // name loses its last three. The output is a leading type byte, the 16 padded characters and the
  // terminator, which is exactly the 18 bytes of name.
  p50.replace(19 * 3, 19, "UM NOME MUITO LONGO");
  param(50, p50);
  char name[18];
  EXPECT_EQ(ECFIF_le_cnf(0, name), 0);
  EXPECT_EQ(name[0], 2);
  EXPECT_STREQ(name + 1, "SUPRIMENT       ");
  EXPECT_EQ(ECFIF_le_cnf(3, name), 0);
  EXPECT_STREQ(name + 1, "UM NOME MUITO LO");
  EXPECT_EQ(ECFIF_le_cnf(31, name), 19);
  EXPECT_EQ(ECFIF_le_cnf(-1, name), 19);
  EXPECT_EQ(ECFIF_le_cnf(0, nullptr), 2);
  reset();
  printer.set_model(1);
  std::string p33(1550, '\0');
  // On model 1 each record has 31 bytes and its name begins 12 bytes in, so index 2 starts at 74.
  p33.replace(12 + 31 * 2, 6, "TROCO ");
  param(33, p33);
  printer.clear_journal();
  // Indexes 50 and 51 have fixed names on this model; the count below proves that parameter 33 is
  // not read for them.
  EXPECT_EQ(ECFIF_le_cnf(51, name), 0);
  EXPECT_STREQ(name + 1, "SANGRIA         ");
  EXPECT_EQ(ECFIF_le_cnf(50, name), 0);
  EXPECT_STREQ(name + 1, "SUPRIMENTO      ");
  EXPECT_EQ(parameter_reads(33), 0);
  EXPECT_EQ(ECFIF_le_cnf(2, name), 0);
  EXPECT_STREQ(name + 1, "TROCO           ");
  EXPECT_EQ(ECFIF_le_cnf(52, name), 19);
}

TEST_F(Readers, PaymentFormNames) {
  std::string p49(620, '\0');
  p49.replace(0, 8, "Dinheiro");
  // A first character that is blank or zero is replaced by a dot, so " Vale " becomes ".Vale" and
  // an empty entry becomes a dot followed by blanks.
  p49.replace(16, 6, " Vale ");
  p49.replace(16 * 19, 16, "CARTAO DE CREDIT");
  param(49, p49);
  char name[17];
  struct Case {
    int index, result;
    const char* text;
  };
  const Case cases[] = {{0, 0, "Dinheiro        "},
                        {1, 0, ".Vale           "},
                        {19, 0, "CARTAO DE CREDIT"},
                        {2, 0, ".               "},
                        {20, 19, ""},
                        {-1, 19, ""}};
  for (const auto& c : cases) {
    // Filling the whole buffer with x exposes missing padding or a missing terminator.
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(ECFIF_le_forma_de_pagamento(c.index, name), c.result) << c.index;
    if (c.result == 0) {
      EXPECT_STREQ(name, c.text) << c.index;
    }
  }
  // A single read of the parameter serves all the indexes above.
  EXPECT_EQ(parameter_reads(49), 1);
  EXPECT_EQ(ECFIF_le_forma_de_pagamento(0, nullptr), 2);
}

TEST_F(Readers, SensorsAndDrawer) {
  struct Case {
    int selector;
    int st1;
    int drawer;
    bool closed_sense;
    int p20;
    unsigned char rec[5];
  };
  // Byte 0 combines the drawer reading with the configured sense: a zero reading gives 0 with
  // closed_sense false and 1 with it true, and a reading of 5 counts like 1. Byte 1 follows bit
  // 0x80 of ST1 and byte 3 follows parameter 20. A byte whose selector bit is off stays 0, as in
  // the row for 0x04.
  const Case cases[] = {
      {31, 0x80, 1, false, 0xAA, {1, 1, 1, 1, 0}},   {31, 0x00, 0, false, 0x00, {0, 0, 1, 0, 0}},
      {31, 0x00, 0, true, 0xAA, {1, 0, 1, 1, 0}},    {0x02, 0x80, 5, true, 0xAA, {0, 0, 0, 0, 0}},
      {0x04, 0x80, 1, false, 0xAA, {0, 1, 0, 0, 0}}, {0x01, 0, 0, false, 0xAA, {0, 0, 0, 1, 0}},
  };
  for (const auto& c : cases) {
    printer.set_status(static_cast<uint8_t>(c.st1), 0);
    answer(23, std::string(1, static_cast<char>(c.drawer)), static_cast<uint8_t>(c.st1), 0);
    param(20, std::string(1, static_cast<char>(c.p20)), static_cast<uint8_t>(c.st1), 0);
    fpbm::settings().gaveta_fechada = c.closed_sense ? 1 : 0;
    printer.clear_journal();
    ASSERT_EQ(c.selector == 31 ? ECFIF_le_sensores() : ECFIF_le_selec_sensores(c.selector), 0);
    ASSERT_EQ(*ECFIF_aponta_tam_retorno(), 5);
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(ECFIF_aponta_retornado()[i], c.rec[i]) << c.selector << " byte " << i;
    // Only the commands a selector needs may be sent: 19 for any of the bits 0x1C, and 23 for bit
    // 0x02.
    EXPECT_EQ(frames_of(19).empty(), (c.selector & 0x1C) == 0);
    EXPECT_EQ(frames_of(23).empty(), (c.selector & 0x02) == 0);
  }
  printer.set_status(0, 0);
  *ECFBMTC_aponta_tempo_pulso_gaveta() = 45;
  EXPECT_EQ(ECFIF_abre_gaveta(), 0);
  const auto f = frames_of(22);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].params, std::string(1, 45));
  EXPECT_EQ(ECFIF_tem_doc_autent(), 0);
  EXPECT_EQ(ECFIF_mf_estat(), 0);
}

TEST_F(Readers, FiscalMemoryFull) {
  // Only bit 0x80 of the flags gives 5; 0x7F, with all the other bits set, still gives 0.
  param(17, "\x80");
  EXPECT_EQ(ECFIF_mf_dia_livre(), 5);
  param(17, "\x7F");
  EXPECT_EQ(ECFIF_mf_dia_livre(), 0);
  // A failed flag read is reported as 0 too, so the log entry is the sole trace of the error 15.
  param_fail(17);
  EXPECT_EQ(ECFIF_mf_dia_livre(), 0);
  EXPECT_TRUE(LogRecorder::has("mf_dia_livre()=15, tratado como OK."));
}

TEST_F(Readers, ManufacturingData) {
  struct Case {
    int model;
    std::string serial;
    unsigned char rec[18];
  };
  // The record opens with the last eight digits of the serial, ignoring what follows them:
  // 5708000012345XY gives 00 01 23 45. Then come parameters 10 and 9, and a remainder with its
  // limit: 20 - 2 = 18 on model 7, 10 - 2 = 8 on model 3, where the 2 is parameter 11.
  const Case cases[] = {
      {7,
       "BE0A1B2C3D4E5F  \0\0\0\0",
       {0x2C, 0x3D, 0x4E, 0x5F, 0x00, 0x13, 0x00, 0x12, 0x00, 0x18, 0x00, 0x20, 0x01, 0x99, 0x20,
        0x46, 0x20, 0x46}},
      {3,
       "5708000012345XY",
       {0x00, 0x01, 0x23, 0x45, 0x00, 0x13, 0x00, 0x12, 0x00, 0x08, 0x00, 0x10, 0x22, 0x68, 0x22,
        0x80, 0x22, 0x80}},
  };
  for (const auto& c : cases) {
    reset();
    printer.set_model(c.model);
    param(c.model == 7 ? 40 : 0, c.serial);
    param(9, bcd_bytes("0012"));
    param(10, bcd_bytes("0013"));
    param(11, bcd_bytes("0002"));
    param(59, bcd_bytes("0199"));
    ASSERT_EQ(ECFIF_le_fabricacao(), 0) << c.model;
    ASSERT_EQ(*ECFIF_aponta_tam_retorno(), 18);
    for (int i = 0; i < 18; ++i)
      EXPECT_EQ(ECFIF_aponta_retornado()[i], c.rec[i]) << c.model << " byte " << i;
  }
  // A failure records repeat number 3.
  param_fail(10);
  EXPECT_EQ(ECFIF_le_fabricacao(), 15);
  // With the failure removed, ECFIF_repete must run the manufacturing reader again, which shows as
  // one new read of parameter 10.
  printer.clear_answers();
  printer.clear_journal();
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(parameter_reads(10), 1);
}

TEST_F(Readers, ClockAndRepeat) {
  // The fields stay in BCD, so day 16 is 0x16. The parameter carries a two-digit year and the
  // driver supplies the century, 0x20. The verao field comes from bit 0x04 of parameter 17.
  param(23, bcd_bytes("161226093015"));
  param(17, "\x04");
  ECFIF_datalida d{};
  ASSERT_EQ(ECFIF_le_datalida(&d), 0);
  EXPECT_EQ(d.dia, 0x16);
  EXPECT_EQ(d.mes, 0x12);
  EXPECT_EQ(d.seculo, 0x20);
  EXPECT_EQ(d.ano, 0x26);
  EXPECT_EQ(d.hora, 0x09);
  EXPECT_EQ(d.minuto, 0x30);
  EXPECT_EQ(d.segundo, 0x15);
  EXPECT_EQ(d.verao, 1);
  param(17, "\x00", 0, 0);
  ASSERT_EQ(ECFIF_le_datalida(&d), 0);
  EXPECT_EQ(d.verao, 0);
  EXPECT_EQ(ECFIF_le_datalida(nullptr), 2);
  // A failed clock read, then ECFIF_repete reads the clock again.
  param_fail(23);
  EXPECT_EQ(ECFIF_le_relogio(), 15);
  // The seconds move from 15 to 16, so the last check can only pass on a fresh reading.
  param(23, bcd_bytes("161226093016"));
  printer.clear_journal();
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(parameter_reads(23), 1);
  EXPECT_EQ(ECFIF_aponta_retornado()[6], 0x16);
}

TEST_F(Readers, NoMemoryForTheCacheOrTheFormTable) {
  char text[64];
  {
    // The inner braces end the forced failure before the retry, which must then succeed: a failed
    // allocation may not leave the cache unusable.
    vorn::plat::testing::FailAllocation fail(1);
    EXPECT_EQ(ECFIF_le_info(text, 31), 42);
  }
  EXPECT_EQ(ECFIF_le_info(text, 31), 0);
  {
    vorn::plat::testing::FailAllocation fail(1);
    EXPECT_EQ(ECFBMTC_carrega_formas_pagto(), 44);
  }
  // After the failure no partly filled form table may be exposed, and a later load must still
  // work.
  EXPECT_EQ(ECFBMTC_aponta_formas_pagto(), nullptr);
  EXPECT_EQ(ECFBMTC_carrega_formas_pagto(), 0);
}

}  // namespace
