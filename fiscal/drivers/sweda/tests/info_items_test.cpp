// The indexed information texts and their cache against personalities of
// the simulated printer.
#include <algorithm>

#include "setup_fixture.hpp"

namespace swtest {
namespace info_items_tests {

// Puts every test on an empty information cache with no Z pending, and leaves the same behind.
// TearDown also puts modo_vb back to 0, because tests here raise it and the cell belongs to the
// driver, not to the fixture object.
class InfoItemsCase : public SetupCase {
 protected:
  void SetUp() override {
    SetupCase::SetUp();
    fpsw::esquece_informacoes();
    fpsw::marca_rz_pendente(false);
  }
  void TearDown() override {
    fpsw::esquece_informacoes();
    fpsw::marca_rz_pendente(false);
    fpsw::cells().modo_vb = 0;
    SetupCase::TearDown();
  }
  // The text of an index (mode 1), or "#r" for a failure.
  static std::string item(int index, int mode = 1) {
    char text[64];
    // The filler makes a buffer the driver did not write or terminate differ from an expected
    // text. Index 0 expects "", which passes only if a terminator was really stored.
    std::memset(text, 0x7E, sizeof text);
    const int r = ECFIF_le_info_modo(text, index, mode);
    // Folding the failure code into the text lets one table hold both outcomes: "#15" is a return
    // of 15, while "15" is a text.
    if (r != 0) return "#" + std::to_string(r);
    return text;
  }
  // Counts exact matches among the frames now in the journal, so a test calls clear_journal()
  // first when earlier traffic must not count.
  int sent_count(const std::string& what) const {
    const auto s = sent();
    return static_cast<int>(std::count(s.begin(), s.end(), what));
  }
};

struct ItemRow {
  int index;
  const char* text;
};

TEST_F(InfoItemsCase, EveryIndexOn115) {
  personality("1.7", 'H');
  // The identity is read, changed and set back, so the fields not named here stay as the
  // personality made them.
  sim::Identity id = printer.identity();
  id.version_text = "02.00.01    ";
  id.serial = "SW0123456789ABCDEFGH";
  id.memory = 'M';
  printer.set_identity(id);
  configured();
  // Blanks and leading zeros are part of the expected texts: 43 is padded to 22 characters and 44
  // to 21. Item 63 gives "04" because model 'H' is paired with the version text set above. Index
  // 70 fails with 15 here only because modo_vb is 0.
  const ItemRow rows[] = {
      {0, ""},
      {22, "11122233344455"},
      {30, "1"},
      {31, "007"},
      {32, "SW0123456789ABCDEFGH"},
      {33, "SWEDA"},
      {34, "IF ST100"},
      {35, "1"},
      {36, "SW"},
      {37, "_"},
      {38, "IF ST100"},
      {39, "M"},
      {40, "02.00.01    "},
      {41, "20070101090807"},
      {42, "01"},
      {43, "12.345.678/0001-90    "},
      {44, "123.456.789.012      "},
      {47, "20260101090000"},
      {48, "0001"},
      {49, "5000"},
      {51, "001233"},
      {53, "0012"},
      {55, "0039"},
      {56, "000456"},
      {57, "000321"},
      {58, "000045"},
      {59, "0006"},
      {61, "38"},
      {62, "17"},
      {63, "04"},
      {70, "#15"},
      {45, "#15"},
      {99, "#15"},
  };
  for (const ItemRow& r : rows) {
    SCOPED_TRACE(r.index);
    EXPECT_EQ(item(r.index), r.text);
  }
  // The mode opens index 70, which has just failed with 15, and leaves 22 as it was on this
  // firmware.
  fpsw::cells().modo_vb = 1;
  EXPECT_EQ(item(70), "G2930313233343536");
  EXPECT_EQ(item(22), "11122233344455");
  // A Z under way: the counter plus one, without leading zeros.
  fpsw::marca_rz_pendente(true);
  EXPECT_EQ(item(53), "13");
  // The edges of the plus-one rule: a counter of 0 still gives a digit, and 1234 has no leading
  // zero to lose.
  fiscal([](sim::Fiscal& f) { f.crz = 0; });
  EXPECT_EQ(item(53), "1");
  fiscal([](sim::Fiscal& f) { f.crz = 1234; });
  EXPECT_EQ(item(53), "1235");
  clear_journal();
  // A null destination has to be refused with 2 before any command goes out, hence the empty
  // journal.
  EXPECT_EQ(ECFIF_le_info(nullptr, 31), 2);
  EXPECT_TRUE(sent().empty());
}

// The same indexes under other firmware and models, where a text may change its width, come from
// another rule or be refused with 15. On 1.0 'F' item 51 is "1233", while 1.7 'H' gives "001233".
TEST_F(InfoItemsCase, OtherFirmware) {
  struct Row {
    const char* version;
    char model;
    int mode_vb;
    std::vector<ItemRow> items;
  };
  // The pair of 1.0 'F' rows shows what modo_vb alone changes: 22 and 70 go from a failure to a
  // text. Item 62 does not repeat the firmware version, as 1.0 'F' gives "15" and 1.1 'A' gives
  // "10". With model 'Z' the lookups fall back to " ", "_" and "00" without failing.
  const Row rows[] = {
      {"1.0",
       'F',
       0,
       {{22, "#15"},           {30, "1"},   {31, "007"},  {32, "#15"},  {35, "0"},   {37, "9"},
        {34, "IF S-9000IIIE"}, {39, "#15"}, {40, "#15"},  {42, "#15"},  {43, "#15"}, {47, "#15"},
        {48, "0001"},          {49, "#15"}, {51, "1233"}, {53, "0012"}, {55, "#15"}, {56, "0456"},
        {57, "#15"},           {59, "#15"}, {61, "38"},   {62, "15"},   {63, "02"},  {70, "#15"}}},
      {"1.0", 'F', 1, {{22, "I43444546474"}, {70, "G2930313233343536"}}},
      {"1.1", 'A', 1, {{30, "0"}, {62, "10"}, {63, "01"}, {70, "I1819202122232425"}}},
      {"0.3",
       'B',
       1,
       {{30, "0"},
        {31, "007"},
        {33, "SWEDA"},
        {37, "2"},
        {62, "07"},
        {63, "06"},
        {70, "I1819202122232425"}}},
      {"1.5",
       'Z',
       0,
       {{34, " "}, {37, "_"}, {62, "00"}, {63, "00"}, {36, "SW"}, {41, "20070101090807"}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.version) + r.model + std::to_string(r.mode_vb));
    personality(r.version, r.model);
    configured();
    // Set for each row, since the value of the row before would otherwise stay in the cell.
    fpsw::cells().modo_vb = static_cast<uint8_t>(r.mode_vb);
    for (const ItemRow& i : r.items) {
      SCOPED_TRACE(i.index);
      EXPECT_EQ(item(i.index), i.text);
    }
  }
}

// Item 63 depends on the model and the version text together: "01.00.05    " gives "00" for 'H',
// "02" for 'J' and "01" for 'L'. A pair outside the lists gives "00", not a failure.
TEST_F(InfoItemsCase, FirmwareClassLists) {
  struct Row {
    char model;
    const char* version;
    const char* cls;
  };
  const Row rows[] = {
      {'G', "01.00.03    ", "01"}, {'H', "01.00.04    ", "01"}, {'G', "02.00.00    ", "03"},
      {'H', "02.00.01    ", "04"}, {'G', "02.00.03    ", "03"}, {'H', "01.00.05    ", "00"},
      {'I', "01.00.01    ", "01"}, {'J', "01.00.05    ", "02"}, {'K', "02.00.02    ", "02"},
      {'I', "02.00.01    ", "00"}, {'L', "01.00.05    ", "01"}, {'L', "01.00.01    ", "00"},
      {'G', "01.00.03  X ", "00"},  // the whole 12 characters are compared
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(1, r.model) + r.version);
    personality("1.7", r.model);
    sim::Identity id = printer.identity();
    id.version_text = r.version;
    printer.set_identity(id);
    configured();
    // item() defaults to mode 1, so the class comes from this row's version text and not from a
    // block loaded for the row before.
    EXPECT_EQ(item(63), r.cls);
  }
}

TEST_F(InfoItemsCase, CacheAndOwnerBlock) {
  personality("1.7", 'H');
  configured();
  // Mode 0 keeps what is loaded; mode 1 reads again.
  EXPECT_EQ(item(40, 0), "01.00.05    ");
  EXPECT_EQ(item(51, 0), "001233");
  // Items 40 and 51 come out of one identity block, so the two calls cost a single 27 "H".
  EXPECT_EQ(sent_count("27 H"), 1);
  clear_journal();
  EXPECT_EQ(item(40, 1), "01.00.05    ");
  EXPECT_EQ(item(51, 1), "001233");
  // In mode 1 each call asks again, even for a block that is already loaded: two calls, two
  // frames.
  EXPECT_EQ(sent_count("27 H"), 2);
  // The MFD block at every use, mode 0 too.
  clear_journal();
  EXPECT_EQ(item(49, 0), "5000");
  EXPECT_EQ(item(49, 0), "5000");
  EXPECT_EQ(sent_count("27 M"), 2);
  // The owner block from 29 "L" down: the first with a record.
  clear_journal();
  EXPECT_EQ(item(42), "01");
  // The letters run from the fifth record down to the first: with one owner, "L" to "I" find
  // nothing and "H" answers as "01". With the five owners set below, "L" answers at once as "05".
  EXPECT_EQ(sent(), (std::vector<std::string>{"29 L", "29 K", "29 J", "29 I", "29 H"}));
  fiscal([](sim::Fiscal& f) {
    // The new slots are copies of the first owner, so the changed CNPJ of the fifth proves which
    // record was read.
    f.owners.resize(5, f.owners[0]);
    f.owners[4].cnpj = "99.999.999/0001-99";
  });
  clear_journal();
  EXPECT_EQ(item(42), "05");
  // Mode 0 takes the block that item 42 has just loaded, which is why both calls together send one
  // 29 "L".
  EXPECT_EQ(item(43, 0), "99.999.999/0001-99    ");
  EXPECT_EQ(sent(), std::vector<std::string>{"29 L"});
  fiscal([](sim::Fiscal& f) { f.owners.clear(); });
  // With no owner left the search ends in failure 1. Mode 1 matters here, as it asks the printer
  // again instead of using the fifth record loaded above.
  EXPECT_EQ(item(42), "#1");
  EXPECT_EQ(item(47), "#1");
  // A cache that cannot be had.
  {
    // The refusal lasts for this scope only. The same call right after it must succeed, so failure
    // 42 may not be remembered.
    vorn::plat::testing::FailAllocation fail(1);
    EXPECT_EQ(item(40), "#42");
  }
  EXPECT_EQ(item(40), "01.00.05    ");
  // A short identity block: 38, nothing kept.
  printer.set_answer_for(27, "H", "+0 CURTO");
  EXPECT_EQ(item(40), "#38");
}

// Item 49 is the used share in ten-thousandths, cut and not rounded: 123456789 of 987654321 is
// 1249.99 and gives "1249". Small shares are padded to four digits, but a full or overfull memory
// gives a bare "0". The product with 10000 reaches about 10^13, beyond 32 bits.
TEST_F(InfoItemsCase, MfdUse) {
  personality("1.7", 'H');
  configured();
  struct Row {
    long long used, total;
    const char* text;
  };
  // Reference: python3 floor(used * 10000 / total).
  const Row rows[] = {
      {1000000, 1000000, "0"},        {1000001, 1000000, "0"},
      {500000, 1000000, "5000"},      {999999998, 999999999, "9999"},
      {123456789, 987654321, "1249"}, {140000001, 999999999, "1400"},
      {1, 999999999, "0000"},         {0, 5, "0000"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.used);
    fiscal([&](sim::Fiscal& f) {
      f.mfd_used = r.used;
      f.mfd_total = r.total;
    });
    // Several rows expect the same text, so a line logged by an earlier row would satisfy the
    // search below.
    LogRecorder::lines.clear();
    EXPECT_EQ(item(49), r.text);
    EXPECT_TRUE(LogRecorder::has("[" + std::string(r.text) + "]")) << LogRecorder::all();
  }
}

// The last Z against the one the simulator recorded, slot by slot.
TEST_F(InfoItemsCase, LastZRecord) {
  personality("1.7", 'H');
  configured();
  // This number becomes rz.coo_inicial, so the file has to be there before the reading, which
  // replaces its content at the end.
  ASSERT_TRUE(vorn::testing::write_file(work.dir() + "/SWECOOIN.TXT", "1200"));
  sim::LastZ z;
  z.crz = 7, z.coo = 1230, z.cro = 4, z.date = "17122026";
  z.gt = 987654321012345678LL, z.gt_initial = 987654321000000000LL;
  z.items = {{"DT   ", 11}, {"DS   ", 12}, {"AT   ", 13},  {"AS   ", 14}, {"CT   ", 15},
             {"CS   ", 16}, {"F1   ", 17}, {"I1   ", 18},  {"N1   ", 19}, {"FS1  ", 20},
             {"IS1  ", 21}, {"NS1  ", 22}, {"S0500", 500}, {"S0200", 200}};
  // One rate more than the record has room for: the 21st, T1020 with 120, must be dropped and not
  // written past the 20 slots.
  for (int k = 0; k < 21; ++k) z.items.push_back({"T" + std::to_string(1000 + k), 100 + k});
  printer.set_last_z(z);
  ECFIF_rz rz;
  // A filler that the data does not produce shows afterwards which slots the reading wrote.
  std::memset(&rz, 0xAB, sizeof rz);
  clear_journal();
  ASSERT_EQ(ECFIF_le_rz(&rz, 7), 0) << LogRecorder::all();
  const auto s = sent();
  ASSERT_GE(s.size(), 2u);
  EXPECT_EQ(s[0], "59 0007      0007      ");
  // Every other frame is "++", but the last: the counter read of the file.
  EXPECT_EQ(std::count(s.begin(), s.end(), "-1"), static_cast<long>(s.size() - 2));
  EXPECT_EQ(s.back(), "27 H");
  // The eight digits of the date are stored as one decimal number, day first.
  EXPECT_EQ(rz.data, 17122026u);
  EXPECT_EQ(rz.coo, 1230u);
  EXPECT_EQ(rz.crz, 7u);
  EXPECT_EQ(rz.cro, 4u);
  EXPECT_EQ(rz.gt, 987654321012345678ull);
  EXPECT_EQ(rz.gt_inicial, 987654321000000000ull);
  EXPECT_EQ(rz.gt - rz.gt_inicial, 12345678u);  // the day's gross sales
  const std::pair<uint64_t, uint64_t> tagged[] = {
      {rz.desc_icms, 11}, {rz.desc_iss, 12}, {rz.acresc_icms, 13}, {rz.acresc_iss, 14},
      {rz.canc_icms, 15}, {rz.canc_iss, 16}, {rz.f1, 17},          {rz.i1, 18},
      {rz.n1, 19},        {rz.fs1, 20},      {rz.is1, 21},         {rz.ns1, 22}};
  for (const auto& [got, want] : tagged) EXPECT_EQ(got, want);
  EXPECT_EQ(rz.coo_inicial, 1200u);
  for (int k = 0; k < 20; ++k) {
    EXPECT_EQ(rz.icms_aliquota[k], static_cast<uint64_t>(1000 + k)) << k;
    EXPECT_EQ(rz.icms_total[k], static_cast<uint64_t>(100 + k)) << k;
  }
  // An "S" tag gives the rate from its digits and the total from its value: "S0200" with 200 fills
  // the second slot with 200 and 200. Slots go in order of arrival.
  EXPECT_EQ(rz.iss_aliquota[0], 500u);
  EXPECT_EQ(rz.iss_total[0], 500u);
  EXPECT_EQ(rz.iss_aliquota[1], 200u);
  EXPECT_EQ(rz.iss_total[1], 200u);
  // The slots no line gives keep the caller's bytes.
  const auto untouched = [](const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    return std::all_of(b, b + n, [](unsigned char c) { return c == 0xAB; });
  };
  EXPECT_TRUE(untouched(&rz.contador32, 8));
  EXPECT_TRUE(untouched(rz.reservado, sizeof rz.reservado));
  // Two of the 20 ISS slots were filled, so 18 slots of 8 bytes must still hold the filler.
  EXPECT_TRUE(untouched(&rz.iss_total[2], 18 * 8));
  EXPECT_TRUE(untouched(&rz.iss_aliquota[2], 18 * 8));
  // The counter file: the printer's COO (27 "H") plus 2.
  EXPECT_EQ(coo_file(), "1235");

  // The 40th item is not read.
  z.items.clear();
  // All items carry one tag and their position as value, so the last one read wins: 39 shows that
  // reading stopped just before the 40th.
  for (int k = 1; k <= 40; ++k) z.items.push_back({"DT   ", k});
  printer.set_last_z(z);
  ASSERT_EQ(ECFIF_le_rz(&rz, 7), 0);
  EXPECT_EQ(rz.desc_icms, 39u);
}

// Whatever ends the reading early, the caller's record must stay untouched. Where a report had
// been started, 41 "N" must also be the last frame and the counter file must keep its 1200.
TEST_F(InfoItemsCase, LastZFailures) {
  personality("1.7", 'H');
  configured();
  ASSERT_TRUE(vorn::testing::write_file(work.dir() + "/SWECOOIN.TXT", "1200"));
  ECFIF_rz rz;
  std::memset(&rz, 0xAB, sizeof rz);
  // Looks at the whole structure through a reference, so it can be called again after each failure
  // without filling the record anew.
  const auto untouched = [&rz] {
    const auto* b = reinterpret_cast<const unsigned char*>(&rz);
    return std::all_of(b, b + sizeof rz, [](unsigned char c) { return c == 0xAB; });
  };
  // A failing "++": 41 "N", its failure, nothing parsed, the file as it was.
  printer.fault_command(-1, sim::kDropped, 1, 1);
  *ECFSW_aponta_timeout() = 2;
  clear_journal();
  EXPECT_EQ(ECFIF_le_rz(&rz, 3), 37);
  EXPECT_EQ(sent().back(), "41 N");
  EXPECT_TRUE(untouched());
  EXPECT_EQ(coo_file(), "1200");
  EXPECT_TRUE(LogRecorder::has("Cmd++[3]:r37.")) << LogRecorder::all();
  // A printer that never ends: 41 "N" and 46 after 100 lines.
  sim::LastZ z;
  z.never_ends = true;
  printer.set_last_z(z);
  clear_journal();
  EXPECT_EQ(ECFIF_le_rz(&rz, 3), 46);
  const auto s = sent();
  EXPECT_EQ(s.back(), "41 N");
  // The answer to the opening command is the first line and 99 "++" bring the others, which makes
  // the 100.
  EXPECT_EQ(std::count(s.begin(), s.end(), "-1"), 99);
  EXPECT_TRUE(untouched());
  EXPECT_EQ(coo_file(), "1200");
  // The buffer refused, a null record, other firmware.
  {
    vorn::plat::testing::FailAllocation fail(1);
    EXPECT_EQ(ECFIF_le_rz(&rz, 3), 42);
  }
  // A null record gives 2, and firmware 1.0 'F' gives 15 without sending a frame.
  EXPECT_EQ(ECFIF_le_rz(nullptr, 3), 2);
  personality("1.0", 'F');
  configured();
  clear_journal();
  EXPECT_EQ(ECFIF_le_rz(&rz, 3), 15);
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(untouched());
}

}  // namespace info_items_tests
}  // namespace swtest
