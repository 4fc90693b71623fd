// The information texts against the simulator's model: every index with
// the text computed from the model's values, the version lists, the last
// Z's gross sales, the scratch block and the tries.
#include <cinttypes>
#include <functional>
#include <thread>

#include "block.hpp"
#include "docstate.hpp"
#include "fixture.hpp"

using namespace eptest;
namespace vt = vorn::plat::testing;

namespace {

// Pads with leading zeros to width, so digits(2, 6) is "000002". The width is a minimum: a longer
// value keeps its digits and makes the expected text longer. Signed model fields are cast first,
// and a negative one would print as a huge number.
std::string digits(uint64_t v, int width) {
  char b[32];
  std::snprintf(b, sizeof b, "%0*" PRIu64, width, v);
  return b;
}
// Pads with blanks on the right. s must not be longer than width: the unsigned subtraction would
// wrap round to a huge count and the string constructor would throw.
std::string padded(const std::string& s, int width) {
  return s + std::string(static_cast<std::size_t>(width) - s.size(), ' ');
}

// Gives the tests a simulator and a driver that agree on one known model. SetUp() changes the
// model, hands it to the printer and then lets the driver identify it. TearDown() clears what the
// driver holds between calls, so that a later test does not start with this one's model, firmware
// or scratch block.
class Info : public DriverCase {
 protected:
  void SetUp() override {
    DriverCase::SetUp();
    // The byte 0xC3 is an A with tilde in Latin-1. The O after it is no hex digit, so it ends the
    // escape. Index 45 expects this name with plain letters.
    model.owner = "PADARIA S\xC3O JO\xC3O";
    // With 5000 paid, 10000 is left to pay, which index 3 must show as "000000000010000".
    model.subtotal = 15000;
    model.paid = 5000;
    printer.set_model(model);
    // Comes after set_model(), because the driver works from the model and firmware it read at the
    // identification.
    identify();
  }
  void TearDown() override {
    *ECFIF_aponta_versao_firmware() = 0;
    fpep::driver_cells() = fpep::DriverCells{};
    fpep::esquece_geracao();
    fpep::libera_bloco_info();
    DriverCase::TearDown();
  }
  // The model and firmware as the driver identifies them.
  void identify() {
    *ECFIF_aponta_versao_firmware() = 0;
    fpep::esquece_geracao();
    // An ASSERT in a helper leaves just the helper. If the identification fails, the test is
    // marked as failed but its body still runs, so later mismatches may follow from this one.
    ASSERT_EQ(ECFIF_versao(), 0);
  }
  // Returns the text on success and the code in angle brackets on failure, such as "<15>", so that
  // one comparison in a table covers both outcomes. With a result pointer the caller gets the bare
  // code too.
  std::string info(int index, int mode = 1, int* result = nullptr) {
    // Must hold the longest text in the tables, index 46 with two address lines of 40 characters,
    // and its NUL.
    char text[96];
    // A text the driver never wrote would show up as x characters. Index 0 therefore passes only
    // if the driver stores the empty string itself.
    std::memset(text, 'x', sizeof text);
    const int r = ECFIF_le_info_modo(text, index, mode);
    if (result) *result = r;
    return r == 0 ? std::string(text) : "<" + std::to_string(r) + ">";
  }
  // Frames of a command sent since `from`.
  int sent(int command, std::size_t from = 0) {
    settle(commands().size() * 2);
    // Works on a copy of the command list. `from` is the list's length noted before the calls
    // under test, so frames sent earlier, such as those of the identification, stay out of the
    // count.
    const auto c = commands();
    int n = 0;
    for (std::size_t k = from; k < c.size(); ++k) n += c[k].command == command;
    return n;
  }

  // The test's own copy. update_model() changes the printer's model and leaves this one alone, so
  // it serves both for computing expected texts and for putting the printer back.
  sim::Model model;
};

TEST_F(Info, EveryIndexFromTheModel) {
  const sim::Model& m = model;
  const auto& t = m.totals;
  struct Case {
    int index;
    std::string text;
  };
  // The widths are part of the contract and differ by index: 1 has 14 digits, 2 and 3 have 15,
  // while 20 and the sums at 300, 330 and 360 have no padding. Index 2 is two zeros and 13 digits,
  // "000000000005000" here. Indexes without a value expect the refusal 15.
  const Case cases[] = {
      {0, ""},
      {1, digits(m.subtotal, 14)},
      {2, "00" + digits(m.paid, 13)},
      {3, digits(m.subtotal - m.paid, 15)},
      {20, std::to_string(m.grand_total - m.day_gross)},
      {21, digits(m.grand_total, 18)},
      {22, digits(m.day_gross, 14)},
      {30, "0"},
      {31, digits(static_cast<uint64_t>(m.ecf_number), 3)},
      {32, padded(m.serial, 20)},
      {33, padded(m.brand, 20)},
      {34, padded("TM-T88 FBIII", 20)},
      {38, padded("TM-T88 FBIII", 20)},
      {35, "1"},
      {36, "EP"},
      {37, "_"},
      {39, " "},
      {40, "01.03.00"},
      {41, "20240615000000"},  // manufactured 15062024
      {42, digits(static_cast<uint64_t>(m.registrations), 2)},
      {43, padded(m.tax_number, 20)},
      {44, padded(m.state_number, 20)},
      {45, padded("PADARIA SAO JOAO", 40)},  // each character folded to ASCII
      {46, padded(m.address[0], 40) + padded(m.address[1], 40)},
      {47, "20240620000000"},  // registered 20062024
      {48, digits(2, 6)},
      {55, digits(2, 6)},
      {49, "2500"},
      {51, digits(123, 6)},
      {52, digits(static_cast<uint64_t>(m.last_z_coo), 6)},
      {53, digits(41, 6)},
      {54, digits(0, 4)},
      {56, digits(0, 6)},
      {57, digits(17, 6)},
      {58, digits(3, 6)},
      {59, digits(98, 4)},
      {61, "15"},
      {62, "07"},
      {63, "00"},
      {70, digits(m.last_gross_sales, 14)},
      {100, digits(t[13], 13)},
      {110, digits(t[14], 13)},
      {120, digits(t[15], 13)},
      {200, digits(10000, 13)},  // T1
      {201, digits(2000, 13)},   // T2; T3 has rate 0000
      {202, "<15>"},
      {250, digits(300, 13)},  // S1
      {251, "<15>"},
      {300, std::to_string(t[0] + t[3])},
      {330, std::to_string(t[1] + t[4])},
      {360, std::to_string(t[6] + t[7])},
      {4, "<15>"},
      {500, "<15>"},
      {549, "<15>"},
      {9999, "<15>"},
  };
  // Installed before the loop, since the log checks after it look for lines written while the
  // table was read.
  LogRecorder::install(0x07);
  for (const auto& c : cases) {
    EXPECT_EQ(info(c.index), c.text) << c.index;
  }
  EXPECT_TRUE(LogRecorder::has("le_info_modo(34,1)..."));
  EXPECT_TRUE(LogRecorder::has("le_info(36)=\"EP\""));
  EXPECT_TRUE(LogRecorder::has("le_info_modo(36,1):[EP]."));
  EXPECT_TRUE(LogRecorder::has("le_info_modo(500,1)=15."));
  EXPECT_TRUE(LogRecorder::has("MFD tamtotal[0000010000]."));
  EXPECT_TRUE(LogRecorder::has("MFD tamusado[0000002500]."));
  EXPECT_TRUE(LogRecorder::has("[2500]"));
  // The same 14 digits that index 70 returns must also stand in the log.
  EXPECT_TRUE(LogRecorder::has("ultVB=" + digits(m.last_gross_sales, 14) + "."));
  // A null text: 2 before anything is sent.
  const auto before = commands().size();
  EXPECT_EQ(ECFIF_le_info(nullptr, 32), 2);
  // The null text is refused before any 0x0402 frame goes out; counting from `before` leaves out
  // those the table caused.
  EXPECT_EQ(sent(0x0402, before), 0);
}

// Rounds of the waits cost real time, so the simulator answers within
// virtual time.
void throttle() { std::this_thread::sleep_for(std::chrono::microseconds(50)); }

// Changes the printer's model case by case and compares with literal texts, mostly at the borders:
// nothing stored, equal amounts, the largest totals and unusual rate tables.
TEST_F(Info, EdgesOfTheComputedTexts) {
  // 19 is tried again: the waits run on the virtual clock.
  vt::VirtualClock clock;
  *FPCOMMON_aponta_pfunc_escalador() = throttle;
  struct Case {
    const char* what;
    std::function<void(sim::Model&)> change;
    int index;
    std::string text;
  };
  // Index 49 is the used share of the memory in hundredths of a percent, with at least four
  // digits: 25 of 10000 gives "0025". A total of zero must not be divided by, and a full memory
  // also reads "0". Index 3 never goes below zero: 100 less 200 gives "0", whereas 99999999999999
  // less 1 is padded to 15 digits.
  const Case cases[] = {
      {"no memory", [](sim::Model& m) { m.sizes[13] = 0, m.sizes[14] = 0; }, 49, "0"},
      {"full", [](sim::Model& m) { m.sizes[13] = 100, m.sizes[14] = 100; }, 49, "0"},
      {"quarter", [](sim::Model& m) { m.sizes[13] = 10000, m.sizes[14] = 2500; }, 49, "2500"},
      {"little", [](sim::Model& m) { m.sizes[13] = 10000, m.sizes[14] = 25; }, 49, "0025"},
      {"paid more", [](sim::Model& m) { m.subtotal = 100, m.paid = 200; }, 3, "0"},
      {"paid all", [](sim::Model& m) { m.subtotal = 100, m.paid = 100; }, 3, "0"},
      {"paid 18 digits", [](sim::Model& m) { m.subtotal = 99999999999999, m.paid = 1; }, 3,
       "099999999999998"},
      {"no gross", [](sim::Model& m) { m.grand_total = 5, m.day_gross = 5; }, 20, "0"},
      {"18-digit total",
       [](sim::Model& m) { m.grand_total = 999999999999999999ULL, m.day_gross = 0; }, 20,
       "999999999999999999"},
      {"0x0513 S", [](sim::Model& m) { m.x0513 = 'S'; }, 30, "1"},
      {"empty code",
       [](sim::Model& m) {
         // A rate entry holds its code, its rate and its total. An empty code makes index 250 fail
         // with 19.
         m.rates = {{"", 1800, 5}};
       },
       250, "<19>"},
      {"no icms",
       [](sim::Model& m) {
         // The same table asked through index 200 ends with 15 instead of 19.
         m.rates = {{"", 1800, 5}};
       },
       200, "<15>"},
      {"zero rates",
       [](sim::Model& m) {
         // A rate of zero is passed over although its code fits, so no T rate is left for index
         // 200.
         m.rates = {{"T1", 0, 5}, {"S1", 0, 5}};
       },
       200, "<15>"},
      {"zero iss",
       [](sim::Model& m) {
         m.rates = {{"T1", 0, 5}, {"S1", 0, 5}};
       },
       250, "<15>"},
      {"second iss",
       [](sim::Model& m) {
         // Index 251 means the second S entry, counted among the S codes alone. The T1 between
         // them does not count, so the answer is S2's total, 7.
         m.rates = {{"S1", 100, 5}, {"T1", 100, 6}, {"S2", 100, 7}};
       },
       251, digits(7, 13)},
      {"lower t",
       [](sim::Model& m) {
         // The letter's case does not matter: t1 is found as the first T rate and gives its total,
         // 9.
         m.rates = {{"t1", 700, 9}};
       },
       200, digits(9, 13)},
      {"only iss",
       [](sim::Model& m) {
         m.rates = {{"S1", 700, 9}};
       },
       200, "<15>"},
  };
  for (const auto& c : cases) {
    printer.update_model(c.change);
    EXPECT_EQ(info(c.index), c.text) << c.what;
    // Puts the fixture's values back, or one case's change would carry into the next. None of the
    // cases touches the model number or firmware, so the driver need not identify the printer
    // again.
    printer.set_model(model);
  }
  *FPCOMMON_aponta_pfunc_escalador() = nullptr;
}

TEST_F(Info, VersionListsAndModelNumbers) {
  struct Case {
    int model;
    const char* firmware;
    const char* version;
    const char* number;
    const char* letter;
  };
  // The version at index 63 depends on model and firmware together: 01.02.00 gives "03" on models
  // 1 and 3, "01" on 5 and "00" on 9. The number at 62 and the letter at 37 follow the model
  // alone.
  const Case cases[] = {
      {1, "01.00.00", "01", "04", "_"}, {1, "01.01.00", "02", "04", "_"},
      {1, "01.02.00", "03", "04", "_"}, {1, "01.06.00", "04", "04", "_"},
      {1, "01.00.04", "02", "04", "_"}, {1, "01.03.00", "00", "04", "_"},
      {2, "01.00.00", "01", "02", "_"}, {2, "01.00.04", "02", "02", "_"},
      {3, "01.02.00", "03", "03", "_"}, {4, "01.03.00", "04", "01", "_"},
      {4, "01.06.00", "00", "01", "_"}, {5, "01.02.00", "01", "05", "_"},
      {5, "01.03.00", "02", "05", "_"}, {6, "01.05.00", "03", "06", "_"},
      {6, "01.07.00", "04", "06", "_"}, {5, "01.10.00", "05", "05", "_"},
      {7, "01.00.01", "01", "09", "9"}, {8, "01.00.04", "02", "08", "8"},
      {9, "01.02.00", "00", "07", "_"},
  };
  for (const auto& c : cases) {
    printer.update_model([&](sim::Model& m) {
      m.model = c.model;
      m.firmware = c.firmware;
    });
    // Needed after each change: without it the driver would still answer for the model and
    // firmware of the row before.
    identify();
    EXPECT_EQ(info(63), c.version) << c.model << " " << c.firmware;
    EXPECT_EQ(info(62), c.number) << c.model;
    EXPECT_EQ(info(37), c.letter) << c.model;
  }
}

// Index 70 has two sources, and model and firmware decide which is used. Models 5, 7, 8 and 9 use
// 0x090C at 01.00.00 already, whereas model 1 uses it at 01.03.00 but not at 01.02.00.
TEST_F(Info, LastGrossSalesByModelAndFirmware) {
  struct Case {
    int model;
    const char* firmware;
    bool through_090c;
  };
  const Case cases[] = {
      {5, "01.00.00", true},  {7, "01.00.00", true},  {8, "01.00.00", true}, {9, "01.00.00", true},
      {1, "01.03.00", true},  {2, "01.03.00", true},  {6, "02.00.00", true}, {1, "01.02.00", false},
      {3, "01.00.04", false}, {4, "01.00.00", false},
  };
  // Has 14 digits, while the older path is expected to give "98765", so the returned text alone
  // already tells the two paths apart.
  const std::string gross = digits(model.last_gross_sales, 14);
  for (const auto& c : cases) {
    printer.update_model([&](sim::Model& m) {
      m.model = c.model;
      m.firmware = c.firmware;
    });
    identify();
    // Taken after identify(), so the frames of the identification are not counted.
    const auto before = commands().size();
    // The older path reads the last Z's fiscal-memory reading.
    EXPECT_EQ(info(70), c.through_090c ? gross : "98765") << c.model << " " << c.firmware;
    // One command must be sent once and the other not at all. A driver that tried one path and
    // fell back to the other would fail here.
    EXPECT_EQ(sent(0x090C, before), c.through_090c ? 1 : 0) << c.model;
    EXPECT_EQ(sent(0x0910, before), c.through_090c ? 0 : 1) << c.model;
  }
}

TEST_F(Info, FailuresAreTriedAgainFiveTimes) {
  LogRecorder::install(0x23);
  *FPCOMMON_aponta_pfunc_escalador() = throttle;
  {
    // A 0x090C reply without data: "poucos campos", -1, five tries 5 s apart.
    vt::VirtualClock clock;
    // Replaces the simulator's reply to 0x090C by one without fields until clear_answers() is
    // called.
    printer.set_answer(0x090C, -1, {{}, -1});
    const auto before = commands().size();
    // Both readings come from the virtual clock, so the measured time is that of the driver's
    // waits.
    const int64_t start = vorn::plat::time::mono_ms();
    EXPECT_EQ(info(70), "<-1>");
    const int64_t took = vorn::plat::time::mono_ms() - start;
    EXPECT_EQ(sent(0x090C, before), 5);
    // Five tries have four waits of 5 s between them, 20000 ms. A further wait after the last try
    // would reach 25000 and break the upper bound.
    EXPECT_GE(took, 20000);
    EXPECT_LT(took, 25000);
    EXPECT_TRUE(LogRecorder::has("LeVBruta:poucos campos."));
    EXPECT_TRUE(LogRecorder::has("le_info_modo(70,1)=-1."));
    // Enough fields, but no second data field.
    printer.set_answer(0x090C, -1, {{"000041"}, -1});
    // The result is -1 as before; the log line is what tells this failure from the reply without
    // fields.
    EXPECT_EQ(info(70), "<-1>");
    EXPECT_TRUE(LogRecorder::has("LeVBruta:falha ao pegar campo."));
    printer.clear_answers();
  }
  {
    // A mechanism failure (12) is tried five times; a refusal (1) once.
    vt::VirtualClock clock;
    // A full set of fields, used for both answers below, so that the two cases differ in the
    // return code alone.
    const std::vector<std::string> id = {model.serial, "",    "",    "TM-T88 FBIII", "",
                                         "01.03.00",   "001", "001", "15062024"};
    printer.set_answer(0x0402, -1, {id, 0x0001});
    auto before = commands().size();
    EXPECT_EQ(info(32), "<12>");
    EXPECT_EQ(sent(0x0402, before), 5);
    // With 0x0101 the result is 1 and one frame is sent, where 0x0001 gave 12 and five frames.
    printer.set_answer(0x0402, -1, {id, 0x0101});
    before = commands().size();
    EXPECT_EQ(info(32), "<1>");
    EXPECT_EQ(sent(0x0402, before), 1);
    printer.clear_answers();
  }
  *FPCOMMON_aponta_pfunc_escalador() = nullptr;
}

TEST_F(Info, ModeZeroKeepsTheScratchBlock) {
  // Starts without a block, so the first mode-0 reads have to fetch their records and the counts
  // below are exact.
  fpep::libera_bloco_info();
  auto before = commands().size();
  // Mode 0: the records are read once, the memory sizes every time.
  EXPECT_EQ(info(32, 0), padded(model.serial, 20));
  EXPECT_EQ(info(33, 0), padded(model.brand, 20));
  EXPECT_EQ(info(51, 0), digits(123, 6));
  EXPECT_EQ(info(53, 0), digits(41, 6));
  EXPECT_EQ(info(49, 0), "2500");
  EXPECT_EQ(info(49, 0), "2500");
  // Indexes 32 and 33 share one 0x0402 record, 51 and 53 one 0x0907 record. Index 49 asks for the
  // sizes again, hence two 0x090B frames for two calls.
  EXPECT_EQ(sent(0x0402, before), 1);
  EXPECT_EQ(sent(0x0907, before), 1);
  EXPECT_EQ(sent(0x090B, before), 2);
  // A changed printer is seen only after a mode-1 read.
  printer.update_model([](sim::Model& m) { m.counters[0] = 124; });
  // Mode 0 still gives the kept 123 although the printer is at 124 by now; the mode-1 call that
  // follows gets the new value.
  EXPECT_EQ(info(51, 0), digits(123, 6));
  EXPECT_EQ(info(51, 1), digits(124, 6));
  before = commands().size();
  EXPECT_EQ(info(32, 1), padded(model.serial, 20));
  EXPECT_EQ(info(32, 1), padded(model.serial, 20));
  // Mode 1 reads the record afresh, so two calls for the same index send two frames.
  EXPECT_EQ(sent(0x0402, before), 2);
  // Without a scratch block: 42, tried again.
  {
    vt::VirtualClock clock;
    *FPCOMMON_aponta_pfunc_escalador() = throttle;
    LogRecorder::install(0x02);
    // The block has to go first: with one in place the driver would have nothing to allocate and
    // the failure below would not be met.
    fpep::libera_bloco_info();
    vt::FailAllocation fail(1);
    EXPECT_EQ(info(51, 0), digits(124, 6));  // the second try allocates it
    // The returned text looks like that of an undisturbed read. This log line is the proof that
    // the first try did fail.
    EXPECT_TRUE(LogRecorder::has("le_info_modo(51,0)=42."));
    *FPCOMMON_aponta_pfunc_escalador() = nullptr;
  }
}

}  // namespace
