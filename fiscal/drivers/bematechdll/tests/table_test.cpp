// The driver's slot table against the stand-in's own table, and replies
// that fill a whole output with no NUL.
#include <cstring>
#include <string>

#include "fixture.hpp"
#include "vorn/sim/bemafi32_table.hpp"

using bdtest::DriverCase;

namespace {

// Walks both tables in step. Slot numbers start at 1, so row k holds slot k + 1, and the registry
// needs room above the highest one.
TEST(SlotTable, EqualsTheStandInsTableNameForNameAndKindForKind) {
  const auto& theirs = bemafi32::table();
  // Stops the test on a mismatch, because the loop indexes their entries by the driver's count.
  ASSERT_EQ(theirs.count, static_cast<std::size_t>(fpbd::kSlotCount));
  for (int k = 0; k < fpbd::kSlotCount; ++k) {
    const fpbd::SlotRow& mine = fpbd::kSlots[k];
    const auto& their = theirs.entries[k];
    SCOPED_TRACE(mine.name);
    EXPECT_EQ(mine.slot, k + 1);
    EXPECT_LT(mine.slot, fpbd::kRegistrySlots);
    EXPECT_STREQ(mine.name, their.name);
    EXPECT_STREQ(mine.args, their.args);
    EXPECT_EQ(their.result, 'i');
    std::size_t out = 0;
    for (const char* a = mine.args; *a; ++a) {
      if (*a != 'o' && *a != 'O') continue;
      // The driver's buffer (width + 1) is wider than what the stand-in writes.
      EXPECT_GT(mine.widths[out] + 1, their.widths[out]) << "output " << out + 1;
      EXPECT_LE(mine.widths[out], fpbd::kWidestOutput);
      ++out;
    }
    EXPECT_EQ(out, vorn::sim::vendorkit::outputs(their));
  }
}

TEST(SlotTable, EveryTextOutputEndsWithinItsBuffer) {
  for (int slot = 1; slot <= fpbd::kSlotCount; ++slot) {
    const fpbd::SlotRow& row = fpbd::slot_row(slot);
    std::size_t out = 0;
    for (const char* a = row.args; *a; ++a) {
      // An 'O' output has a width entry but is not read as text, so it is counted and not tested.
      if (*a == 'O') ++out;
      if (*a != 'o') continue;
      fpbd::VendorText t(slot, static_cast<int>(out));
      EXPECT_EQ(t.out()[t.width()], '\0');  // zeroed before the call
      // Overwrites the place of the NUL as well, so text() must put the end back itself; otherwise
      // strlen would run past the width.
      std::memset(t.out(), 'F', static_cast<std::size_t>(t.width()) + 1);
      EXPECT_EQ(std::strlen(t.text()), static_cast<std::size_t>(t.width())) << row.name;
      // The limit cuts but does not extend: a width of 2 gives 2, a width of 20 gives 3.
      EXPECT_EQ(std::strlen(t.text(3)), std::min<std::size_t>(3, t.width())) << row.name;
      ++out;
    }
  }
}

TEST_F(DriverCase, AFullReplyIsEndedByTheDriver) {
  // The ten given characters are filled up to 20 with '#', and the cut to ten recovers the name,
  // family 11.
  bf().queue("Bematech_FI_ModeloImpressora", "out1=MP4200FIII;full");
  EXPECT_EQ(fpbd::identifica_modelo(nullptr, true), 0);
  EXPECT_EQ(fpbd::st().family, 11);
  const auto line = bf().calls("Bematech_FI_ModeloImpressora");
  ASSERT_EQ(line.size(), 1u);
  EXPECT_EQ(vorn::sim::VendorkitFolder::field(line[0], "out1"),
            "\"MP4200FIII##########\"");  // the whole width, no NUL
  bf().queue("Bematech_FI_ModeloImpressora", "full");
  EXPECT_EQ(fpbd::identifica_modelo(nullptr, true), 39);
}

}  // namespace
