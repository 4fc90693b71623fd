// The counters record, the clock record and their repeats against the
// simulator.
#include "docstate.hpp"
#include "fixture.hpp"

using namespace eptest;
namespace vt = vorn::plat::testing;

namespace {

// Fixture for reads that leave their result in the driver's shared return buffer. The answers are
// plain decimal text, while the records expected from them are packed two digits to a byte.
class Counters : public DriverCase {
 protected:
  void SetUp() override {
    DriverCase::SetUp();
    std::vector<std::string> user(12, "");
    user[8] = "007";  // ECF number
    user[11] = "05";  // user registrations made
    printer.set_answer(0x0507, -1, {user, -1});
    std::vector<std::string> memory(13, "0");
    memory[7] = "000023";  // reductions still free
    printer.set_answer(0x080A, -1, {memory, -1});
    std::vector<std::string> counters(14, "0");
    counters[0] = "000123";
    counters[1] = "000977";  // Z counter
    counters[2] = "000003";  // restarts
    printer.set_answer(0x0907, -1, {counters, -1});
    printer.set_answer(0x0402, -1,
                       {{"EP000000000012345678", "EPSON", "EPSON", "TM-T88 FBIII", "", "01.03.00",
                         "1", "2", "01012024"},
                        -1});
    printer.set_answer(0x0502, -1, {{"17122026", "153045"}, -1});
    printer.set_answer(0x0511, -1, {{"S"}, -1});
  }
  std::string returned() const {
    // Built from the stored length, since the record holds zero bytes: as a C string the
    // fabrication record would end after its first four bytes.
    return std::string(reinterpret_cast<const char*>(ECFIF_aponta_retornado()),
                       static_cast<std::size_t>(*ECFIF_aponta_tam_retorno()));
  }
};

TEST_F(Counters, FabricationRecord) {
  ASSERT_EQ(ECFIF_le_fabricacao(), 0);
  EXPECT_EQ(returned(), bytes({0x12, 0x34, 0x56, 0x78, 0x00, 0x03, 0x09, 0x77, 0x00, 0x15, 0x00,
                               0x20, 0x00, 0x23, 0x10, 0x00, 0x10, 0x00}));
  // "007" becomes the two bytes 00 07, kept apart from the returned record.
  EXPECT_EQ(fpep::ecf_number()[0], 0);
  EXPECT_EQ(fpep::ecf_number()[1], 0x07);
}

TEST_F(Counters, FabricationWithoutItsWorkBlock) {
  vt::FailAllocation fail(1);
  EXPECT_EQ(ECFIF_le_fabricacao(), 42);
}

TEST_F(Counters, FailedReadsAreRepeated) {
  // The fault is used up by the first attempt, so the same operation succeeds when ECFIF_repete
  // runs it again. The failed call leaves its own number in repeat_op (8 here, 9 for the clock),
  // and a successful repeat sets it back to 0.
  printer.queue_fault(sim::fault(sim::FaultKind::kNak));
  EXPECT_EQ(ECFIF_le_fabricacao(), 36);
  EXPECT_EQ(fpep::cells().repeat_op, 8);
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(*ECFIF_aponta_tam_retorno(), 18);
  EXPECT_EQ(fpep::cells().repeat_op, 0);
  settle(commands().size() * 2);
  printer.queue_fault(sim::fault(sim::FaultKind::kNak));
  EXPECT_EQ(ECFIF_le_relogio(), 36);
  EXPECT_EQ(fpep::cells().repeat_op, 9);
  EXPECT_EQ(ECFIF_repete(), 0);
  // Day, month, century, year, hour, minute and second in packed decimal, then 1 because command
  // 0x0511 answered "S".
  EXPECT_EQ(returned(), bytes({0x17, 0x12, 0x20, 0x26, 0x15, 0x30, 0x45, 1}));
}

TEST_F(Counters, ClockAndDate) {
  ASSERT_EQ(ECFIF_le_relogio(), 0);
  EXPECT_EQ(returned(), bytes({0x17, 0x12, 0x20, 0x26, 0x15, 0x30, 0x45, 1}));
  printer.set_answer(0x0511, -1, {{"N"}, -1});
  settle(commands().size() * 2);
  ECFIF_datalida d{};
  ASSERT_EQ(ECFIF_le_datalida(&d), 0);
  // The structure keeps the packed form too: day 17 is 0x17, not decimal 17. With "N" answered,
  // verao is 0.
  EXPECT_EQ(d.dia, 0x17);
  EXPECT_EQ(d.seculo, 0x20);
  EXPECT_EQ(d.segundo, 0x45);
  EXPECT_EQ(d.verao, 0);
  EXPECT_EQ(ECFIF_le_datalida(nullptr), 2);
}

}  // namespace
