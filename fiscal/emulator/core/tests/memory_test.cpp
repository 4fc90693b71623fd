// The emulated memory through the executor: load, identification
// settings, save, the checks before every command, provisioning and the
// commands that read the memory and the fiscal memory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "memory_fixture.hpp"

namespace {

TEST_F(MemoryTest, MissingImageLoadsAsZeroWithDefaults) {
  EXPECT_EQ(result('K'), 0);
  EXPECT_TRUE(fpemu::memory_loaded());
  EXPECT_EQ(fpemu::image.ecf_number[0], 0);
  EXPECT_EQ(fpemu::image.ecf_number[1], 1);  // 0000 would be inconsistent
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(fpemu::image.brand), 20),
            "VELMORA             ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(fpemu::image.model), 20),
            "VR4M EMULADO        ");
  // The data of 'P' is a four-digit address and a two-digit length: 20 bytes from 2388 are the
  // brand, and the 20 from 2408 the model. A length of 65 is refused.
  auto a = run('P', "238820");
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.reply, "VELMORA             ");
  EXPECT_EQ(run('P', "240820").reply, "VR4M EMULADO        ");
  EXPECT_EQ(result('P', "238865"), fpemu::kBadArgument);
  EXPECT_FALSE(vorn::testing::file_exists(file(8)));  // 'K' and 'P' never save
}

// The load takes a file whole or not at all: 100 bytes of 0x11 must leave no trace, and the ECF
// number falls back to its default of 1.
TEST_F(MemoryTest, ShortImageLeavesTheImageAsItWas) {
  ASSERT_TRUE(vorn::testing::write_file(file(8), std::string(100, '\x11')));
  EXPECT_EQ(result('K'), 0);
  EXPECT_EQ(fpemu::image.coo[0], 0);  // none of the short file's bytes
  EXPECT_EQ(fpemu::image.ecf_number[1], 1);
  std::string whole(sizeof(fpemu::Image), '\0');
  // Byte 0 is the state and bytes 1 and 2 are the ECF number in BCD, here 0042.
  whole[0] = 4;
  whole[1] = 0x00;
  whole[2] = 0x42;
  // While the memory counts as loaded the file is not read again, so the new one would go
  // unnoticed without this.
  fpemu::unload_memory();
  ASSERT_TRUE(vorn::testing::write_file(file(8), whole));
  EXPECT_EQ(result('K'), 0);
  EXPECT_EQ(fpemu::image.ecf_number[1], 0x42);  // the image's own, valid and not 0000
}

TEST_F(MemoryTest, IdentificationSettings) {
  const std::string long_line(60, 'L');
  const std::string text =
      "# comentario\nECF=0012\nserie=12345678\nPROPRIETARIO1=  CNPJ 1  \n"
      "CABECALHO2=" +
      long_line + "\nPROPRIETARIO5=ULTIMO\nsem igual\n";
  // The second pass has CR LF line ends and must give the same values: a CR kept in a value would
  // show up in the zero padding compared below.
  for (const bool crlf : {false, true}) {
    // The image outlives unload_memory, so values of the first pass could make the second succeed
    // without reading anything.
    std::memset(&fpemu::image, 0, sizeof fpemu::image);
    fpemu::unload_memory();
    std::string t = text;
    if (crlf) {
      ASSERT_TRUE(vorn::testing::write_file(path("VR4M_IDENT.TXT"), t));
      ASSERT_EQ(vorn::testing::run_command("unix2dos -q " + path("VR4M_IDENT.TXT")).status, 0);
    } else {
      ASSERT_TRUE(vorn::testing::write_file(path("VR4M_IDENT.TXT"), t));
    }
    EXPECT_EQ(result('K'), 0);
    EXPECT_EQ(fpemu::image.ecf_number[0], 0x00) << crlf;
    EXPECT_EQ(fpemu::image.ecf_number[1], 0x12) << crlf;
    // Blanks on both sides of the value are kept, and zeros fill the 44-byte line. Line numbers in
    // the keys start at 1, so CABECALHO2 goes to header_lines[1].
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fpemu::image.owner_lines[0]), 44),
              "  CNPJ 1  " + std::string(34, '\0'))
        << crlf;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fpemu::image.header_lines[1]), 44),
              long_line.substr(0, 44));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fpemu::image.owner_lines[4]), 6), "ULTIMO");
    EXPECT_EQ(fpemu::image.owner_lines[1][0], 0);  // absent: the image's own
  }
  // Malformed numbers are ignored; the ECF number given by the front wins.
  fpemu::unload_memory();
  // An ECF number needs four digits and a serial eight. Both values are dropped, and the serial
  // falls back to 00000001.
  ASSERT_TRUE(vorn::testing::write_file(path("VR4M_IDENT.TXT"), "ECF=12\nSERIE=1234567X\n"));
  EXPECT_EQ(result('K'), 0);
  EXPECT_EQ(fpemu::image.ecf_number[1], 0x12);  // kept from the last load
  uint8_t serial[4];
  fpemu::configured_serial(serial);
  EXPECT_EQ(hex(std::string(reinterpret_cast<char*>(serial), 4)), "00000001");
  fpemu::unload_memory();
  fpemu::set_ecf_number_setting("0099");
  EXPECT_EQ(result('K'), 0);
  EXPECT_EQ(fpemu::image.ecf_number[1], 0x99);
}

TEST_F(MemoryTest, SaveAfterEveryChangingCommand) {
  intervention(true);
  EXPECT_EQ(result('2'), 0);
  // The file is the image byte for byte, with no header or conversion.
  EXPECT_EQ(vorn::testing::read_file(file(8)),
            std::string(reinterpret_cast<const char*>(&fpemu::image), sizeof fpemu::image));
  EXPECT_EQ(fpemu::image.state, 1);
  EXPECT_TRUE(fpemu::checksum_ok(fpemu::image));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(fpemu::image.payment_names[0]), 6),
            std::string("FPG01\0", 6));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(fpemu::image.payment_names[19]), 5), "FPG20");
  // The data of '_' is a four-digit decimal address followed by the byte as two hex digits: 0372
  // and 41 store an 'A' at 372, the first byte of payment_names.
  EXPECT_EQ(result('_',
                   "0372"
                   "41"),
            0);  // a byte of the first payment name
  EXPECT_EQ(vorn::testing::read_file(file(8))[372], 'A');
  EXPECT_FALSE(vorn::testing::file_exists(file(8) + ".tmp"));
}

// Every step of the image's replacement failing in turn: the old file
// stays whole, no temporary is left, and the save is pending.
TEST_F(MemoryTest, EveryFailurePointOfTheSaveKeepsTheOldFile) {
  using vorn::plat::testing::FileOp;
  // 'K' and 'P' run at any time, but '2', '_' and most set-up commands need the intervention.
  intervention(true);
  ASSERT_EQ(result('2'), 0);
  std::string saved = vorn::testing::read_file(file(8));
  const FileOp ops[] = {FileOp::kOpen, FileOp::kWrite, FileOp::kSync, FileOp::kRename};
  for (FileOp op : ops) {
    SCOPED_TRACE(static_cast<int>(op));
    {
      vorn::plat::testing::FailFileOp fail(op, 1, EIO, 0);
      // Nothing is pending yet, so the command changes the image in memory and answers 0; the save
      // that follows it fails. The next command tries that save first and is refused before it
      // touches the image, which leaves 'B' in memory and 'C' nowhere.
      EXPECT_EQ(result('_', "037242"), 0);  // the command's own result stands
      EXPECT_TRUE(fpemu::save_pending());
      EXPECT_EQ(result('_', "037243"), fpemu::kFiscalMemoryError);  // the retry failed too
      EXPECT_TRUE(vorn::testing::read_file(file(8)) == saved);
      EXPECT_FALSE(vorn::testing::file_exists(file(8) + ".tmp"));
    }
    // The block has ended and the failure with it. 'K' changes nothing itself, so the 'B' now on
    // disk comes from the pending save alone.
    EXPECT_EQ(result('K'), 0);  // the save goes through now
    EXPECT_FALSE(fpemu::save_pending());
    EXPECT_EQ(vorn::testing::read_file(file(8))[372], 'B');
    // Puts 'A' back and takes a new reference copy, so that the next failure point starts from the
    // same state.
    ASSERT_EQ(result('_', "037241"), 0);  // back to the saved byte
    saved = vorn::testing::read_file(file(8));
    ASSERT_EQ(saved.size(), sizeof(fpemu::Image));
  }
}

int failing_whole(int, const void*, std::size_t) { return -1; }

TEST_F(MemoryTest, FailedSaveStaysPendingAndBlocksChanges) {
  intervention(true);
  ASSERT_EQ(result('2'), 0);
  const std::string saved = vorn::testing::read_file(file(8));
  // The temporary file cannot be made: the old file stays, nothing is left.
  ASSERT_EQ(::mkdir((file(8) + ".tmp").c_str(), 0755), 0);
  // A directory with the temporary file's name makes opening that file fail for as long as it
  // exists, so the failure covers the whole table below.
  EXPECT_EQ(result('_', "037242"), 0);  // its own result stands
  EXPECT_TRUE(fpemu::save_pending());
  EXPECT_EQ(vorn::testing::read_file(file(8)), saved);
  // With a save pending, the commands that would change the image are refused and those that just
  // read still answer. That way memory is at most one command ahead of the file.
  struct Case {
    int code;
    const char* data;
    int expected;
  } cases[] = {{'_', "037243", fpemu::kFiscalMemoryError},
               {'N', "", fpemu::kFiscalMemoryError},
               {'2', "", fpemu::kFiscalMemoryError},
               {'K', "", 0},
               {'0', "", 0},
               {'P', "037201", 0},
               {'Q', "", 0}};
  for (const auto& c : cases) EXPECT_EQ(result(c.code, c.data), c.expected) << char(c.code);
  EXPECT_EQ(fpemu::image.payment_names[0][0], 'B');  // 'B' was never written over
  // Removing the directory clears the cause, and the next command of whatever kind completes the
  // save.
  ASSERT_EQ(::rmdir((file(8) + ".tmp").c_str()), 0);
  EXPECT_EQ(result('K'), 0);  // tried again before the command
  EXPECT_FALSE(fpemu::save_pending());
  EXPECT_EQ(vorn::testing::read_file(file(8))[372], 'B');
  EXPECT_EQ(result('_', "037243"), 0);
}

TEST_F(MemoryTest, FailingImageStoreReportedAsPending) {
  intervention(true);
  // Replaces one entry of the store table and leaves reading intact. The first 'N' reports its own
  // success, the second meets the failed retry, and the third succeeds once the file store is
  // back.
  fpemu::store.write_whole = failing_whole;
  EXPECT_EQ(result('N'), 0);
  EXPECT_EQ(result('N'), fpemu::kFiscalMemoryError);
  fpemu::store = fpemu::kFileStore;
  EXPECT_EQ(result('N'), 0);
}

// The steps have an order: 'D' formats the fiscal memory, 'E' records the serial number and 'F'
// adds an owner. A step taken too early or repeated gets a result of its own.
TEST_F(MemoryTest, ProvisioningSequence) {
  intervention(true);
  EXPECT_EQ(result('E', "1234567A"), fpemu::kNotFormatted);
  EXPECT_EQ(result('F'), fpemu::kNotAllowed);  // state 0 until the first reset
  EXPECT_EQ(result('D'), 0);
  EXPECT_EQ(vorn::testing::read_file(file(6)).size(), fpemu::kFiscalMemorySize);
  // 2 stands for a formatted memory without a serial number; recording the serial below raises it
  // to 3.
  EXPECT_EQ(fpemu::header_check(), 2);
  EXPECT_EQ(result('D'), fpemu::kAlreadyFormatted);
  // 'E' takes seven decimal digits and one hex digit, which may be lower case. The cases are too
  // short, G as the last digit, a letter among the first seven, and empty data.
  struct Bad {
    const char* data;
  } bad[] = {{"123456"}, {"1234567G"}, {"12345X7A"}, {""}};
  for (const auto& b : bad) EXPECT_EQ(result('E', b.data), fpemu::kBadArgument) << b.data;
  ASSERT_TRUE(vorn::testing::write_file(path("VR4M_IDENT.TXT"), "SERIE=87654321\n"));
  EXPECT_EQ(result('E', "1234567f"), 0);
  EXPECT_EQ(fpemu::header_check(), 3);
  // The serial stored at offset 1024 comes from the settings file, not from the argument of 'E',
  // whose digits differ on purpose.
  EXPECT_EQ(hex(vorn::testing::read_file(file(6)).substr(1024, 4)), "87654321");
  EXPECT_EQ(result('E', "1234567A"), fpemu::kSerialRecorded);
  // The state is no longer 0, so 'F', refused at the start of this test, is now accepted.
  EXPECT_EQ(fpemu::image.state, 1);
  EXPECT_EQ(result('F'), 0);
  EXPECT_EQ(result('L'), 0);
  const auto q = run('Q');
  ASSERT_EQ(q.result, 0);
  // serial, CRO 0, CRZ 0, 9 free owner slots of 10, 6998 free events of 7000, 2158 reductions
  EXPECT_EQ(hex(q.reply),
            "87654321"
            "0000"
            "0000"
            "0009"
            "0010"
            "6998"
            "7000"
            "2158");
  intervention(false);
  EXPECT_EQ(result('F'), fpemu::kNotAllowed);
  EXPECT_EQ(result('L'), fpemu::kNotAllowed);
  EXPECT_EQ(result('2'), fpemu::kNotAllowed);
}

TEST_F(MemoryTest, RestartCountedWhenTheInterventionEnds) {
  provision();
  EXPECT_EQ(counter(fpemu::Counter::kCro), 1);
  EXPECT_EQ(fpemu::image.flags & 3, 0);
  // The data of 'Y' is a four-digit record number and a two-digit part. The first five bytes of
  // the reply are the day, month, year, hour and minute in BCD, then come CRO 1 and CRZ 0; byte 17
  // is the kind.
  const auto y = run('Y', "000100");  // record 0 the owner, 1 the restart
  ASSERT_EQ(y.result, 0);
  EXPECT_EQ(hex(y.reply.substr(0, 10)),
            "1411231913"
            "0001"
            "0000"
            "00");
  EXPECT_EQ(static_cast<uint8_t>(y.reply[17]), fpemu::kEventRestart);
  EXPECT_EQ(result('K'), 0);  // no second restart
  EXPECT_EQ(counter(fpemu::Counter::kCro), 1);
  // Entering intervention sets bit 1; leaving it at an earlier clock counts nothing.
  intervention(true);
  EXPECT_EQ(result('K'), 0);
  EXPECT_EQ(fpemu::image.flags & 2, 2);
  intervention(false);
  // The clock now stands a day before the last recorded event, and events must not run backwards
  // in time. Bit 1 stays set, so the restart is put off, not lost.
  vorn::plat::testing::set_wall_us((kInstant - 86400) * 1'000'000);
  EXPECT_EQ(result('K'), 0);
  EXPECT_EQ(counter(fpemu::Counter::kCro), 1);
  EXPECT_EQ(fpemu::image.flags & 2, 2);
  // One minute after the last event the put-off restart is counted, once, and bit 1 is cleared.
  vorn::plat::testing::set_wall_us((kInstant + 60) * 1'000'000);
  EXPECT_EQ(result('K'), 0);
  EXPECT_EQ(counter(fpemu::Counter::kCro), 2);
  EXPECT_EQ(fpemu::image.flags & 2, 0);
}

TEST_F(MemoryTest, ReconcilesARestartCutShortByAKill) {
  provision();
  intervention(true);
  ASSERT_EQ(result('N'), 0);  // saved with bit 1 set and CRO 1
  // This copy is the image as a kill would leave it: bit 1 still set and CRO 1, while the fiscal
  // memory has moved on. Writing it back after the restart imitates a save that never happened.
  const std::string saved = vorn::testing::read_file(file(8));
  intervention(false);
  // Case 1: the restart was counted and recorded, the image not saved.
  ASSERT_EQ(result('K'), 0);
  ASSERT_EQ(counter(fpemu::Counter::kCro), 2);
  fpemu::unload_memory();
  ASSERT_TRUE(vorn::testing::write_file(file(8), saved));
  // The fiscal memory already holds a restart event for CRO 2, so 'K' takes over that count and
  // clears the flags.
  EXPECT_EQ(result('K'), 0);
  EXPECT_EQ(counter(fpemu::Counter::kCro), 2);  // not counted again
  EXPECT_EQ(fpemu::image.flags & 3, 0);
  // Case 2: counted, but the event never written.
  intervention(true);
  ASSERT_EQ(result('N'), 0);
  const std::string saved2 = vorn::testing::read_file(file(8));
  // Raises the counter alone, as if the process had died before appending the event. 'K' must then
  // supply the missing event for CRO 3 and not count a fourth restart.
  ASSERT_EQ(fpemu::counter_increment(fpemu::Counter::kCro), 0);  // CRO 3, no event
  fpemu::unload_memory();
  intervention(false);
  ASSERT_TRUE(vorn::testing::write_file(file(8), saved2));
  EXPECT_EQ(result('K'), 0);
  EXPECT_EQ(counter(fpemu::Counter::kCro), 3);
  const auto q = run('Q');
  EXPECT_EQ(hex(q.reply.substr(4, 2)), "0003");
  // the last event is the restart of CRO 3
  const auto y = run('Y', "000300");
  ASSERT_EQ(y.result, 0);
  EXPECT_EQ(hex(y.reply.substr(5, 2)), "0003");
  EXPECT_EQ(static_cast<uint8_t>(y.reply[17]), fpemu::kEventRestart);
  EXPECT_EQ(run('Y', "000400").result, fpemu::kBeyondEnd);
}

TEST_F(MemoryTest, ReadinessCheck) {
  provision();
  EXPECT_EQ(result('5'), 0);
  rec::script().paper = 1;
  EXPECT_EQ(result('5'), fpemu::kPaperEnd);
  rec::script().paper = 2;
  EXPECT_EQ(result('5'), fpemu::kPrinterError);
  rec::script().paper = 0;
  intervention(true);
  EXPECT_EQ(result('5'), fpemu::kInIntervention);
  intervention(false);
  // Written straight into the image, past the executor, so the stored sum goes stale until
  // update_checksum runs.
  fpemu::image.coo[2] = 0x07;  // a change the checksum never saw
  EXPECT_EQ(result('5'), fpemu::kChecksumWrong);
  fpemu::update_checksum();
  EXPECT_EQ(result('5'), 0);
  // Address 5 gets 0x1A, whose low half is no decimal digit, and address 3 gets a 3 as the number
  // of decimals. The restore column puts the old byte back, so each case fails for one reason
  // alone.
  struct Inconsistent {
    const char* write;  // address and byte for '_'
    const char* restore;
  } cases[] = {{"00051A", "000500"},   // a tax-rate byte that is no BCD
               {"000303", "000302"}};  // decimals 3
  // ECF number 0000: both bytes zero.
  intervention(true);
  ASSERT_EQ(result('_', "000200"), 0);
  intervention(false);
  EXPECT_EQ(result('5'), fpemu::kMemoryInconsistent);
  intervention(true);
  ASSERT_EQ(result('_', "000207"), 0);
  intervention(false);
  EXPECT_EQ(result('5'), 0);
  for (const auto& c : cases) {
    intervention(true);
    ASSERT_EQ(result('_', c.write), 0) << c.write;
    intervention(false);
    EXPECT_EQ(result('5'), fpemu::kMemoryInconsistent) << c.write;
    intervention(true);
    ASSERT_EQ(result('_', c.restore), 0);
    intervention(false);
    EXPECT_EQ(result('5'), 0) << c.restore;
  }
}

// A checksum damaged on purpose stays damaged through later changes and a
// reload, until the memory reset.
TEST_F(MemoryTest, DamagedChecksumLastsUntilTheReset) {
  intervention(true);
  ASSERT_EQ(result('2'), 0);
  // Damaged means off by exactly the lowest bit from the right sum. The exact test matters: a sum
  // that is merely out of date would also fail checksum_ok.
  auto damaged = [] {
    return fpemu::get_le16(fpemu::image.checksum) == (fpemu::image_checksum(fpemu::image) ^ 1);
  };
  fpemu::damage_checksum();
  EXPECT_TRUE(damaged());
  fpemu::image.coo[2] = 0x01;
  // The sum follows the changed byte but keeps its flipped bit, so recomputing it does not repair
  // it.
  fpemu::update_checksum();
  EXPECT_TRUE(damaged());
  // Saves the image, since the direct changes above went around the executor. After the reload the
  // damage is found in the file's own checksum.
  ASSERT_EQ(result('N'), 0);
  fpemu::unload_memory();
  ASSERT_EQ(result('K'), 0);
  fpemu::image.coo[2] = 0x02;
  fpemu::update_checksum();
  EXPECT_TRUE(damaged());
  intervention(false);
  EXPECT_EQ(result('5'), fpemu::kChecksumWrong);
  intervention(true);
  // The reset computes the sum afresh without the flipped bit, and later updates keep it right.
  ASSERT_EQ(result('2'), 0);
  EXPECT_TRUE(fpemu::checksum_ok(fpemu::image));
  fpemu::image.coo[2] = 0x03;
  fpemu::update_checksum();
  EXPECT_TRUE(fpemu::checksum_ok(fpemu::image));
}

TEST_F(MemoryTest, WriteByteBounds) {
  intervention(true);
  ASSERT_EQ(result('2'), 0);
  // Addresses 1 to 1174 may be written; 0, the state byte, and 1175 may not. The value must be two
  // upper-case hex digits, and missing digits are refused.
  struct Case {
    const char* data;
    int expected;
  } cases[] = {{"000141", 0}, {"117441", 0}, {"000041", 2}, {"117541", 2}, {"0001a1", 2},
               {"00014", 2},  {"0001G0", 2}, {"01", 2},     {"", 2},       {"0001FF", 0}};
  for (const auto& c : cases) EXPECT_EQ(result('_', c.data), c.expected) << c.data;
  // Left by the last case, 0001FF: the byte need not be valid BCD to be written.
  EXPECT_EQ(fpemu::image.ecf_number[0], 0xFF);
  EXPECT_EQ(fpemu::image_bytes()[1174], 0x41);
  intervention(false);
  EXPECT_EQ(result('_', "000141"), fpemu::kNotAllowed);
}

TEST_F(MemoryTest, StatusGeometryAndMemoryForms) {
  auto& s = rec::script();
  s.columns = 48;
  s.code = 92;
  s.cut_lines = 4;
  s.cutter = 1;
  s.resources = 0x02;
  s.cheque = 1;
  s.cmc7 = 1;
  s.auth_columns = 40;
  // The scripted values return in the reply: 92 as 5c, 48 columns as 30 and 40 authentication
  // columns as 28.
  const auto st = run('0');
  ASSERT_EQ(st.result, 0);
  EXPECT_EQ(hex(st.reply),
            "0400"
            "5c"
            "30"
            "04"
            "01"
            "2d"
            "81"
            "02"
            "01"
            "03"
            "1000"
            "05"
            "02"
            "14"
            "14"
            "fd"
            "01"
            "28"
            "0a"
            "02"
            "01"
            "07");
  s.resources = 0;
  s.cutter = 0;
  s.cheque = 0;
  // With resources, cutter and cheque off, byte 7 drops from 0x81 to 0x80 and byte 17 from 253 to
  // 125, its top bit cleared. Byte 19 is 0 although auth_columns is still 40.
  const auto st2 = run('0');
  EXPECT_EQ(static_cast<uint8_t>(st2.reply[7]), 0x80);
  EXPECT_EQ(static_cast<uint8_t>(st2.reply[17]), 125);
  EXPECT_EQ(st2.reply[19], 0);
  EXPECT_EQ(hex(run('>').reply), "0100000097040000");

  s.bar_limit = 48;
  s.model = "TM-T20 RECEIPT";
  // The letter after the address picks an area. Values in B come back as text with the closing
  // zero included, so 48 takes three bytes.
  EXPECT_EQ(run('P', "0100B0210").reply, std::string("48\0", 3));
  EXPECT_EQ(run('P', "0200B0010").reply, std::string("TM-T20 RECEIPT\0", 15));
  EXPECT_EQ(result('P', "0300B0010"), fpemu::kBadArgument);
  EXPECT_EQ(result('P', "0100B10"), fpemu::kBadArgument);
  fpemu::set_last_cmc7("<123<456>");
  // Offset 0 of area A holds the letter A and the CMC7 text starts at offset 1, so reading from
  // 0001 begins with '<'.
  EXPECT_EQ(run('P', "0000A05").reply, "A<123");
  EXPECT_EQ(run('P', "0001A03").reply, "<12");
  EXPECT_EQ(run('P', "0300A05").reply, "");  // beyond the area
  EXPECT_EQ(result('P', "12"), fpemu::kBadArgument);
}

TEST_F(MemoryTest, OwnerAndEventRecords) {
  provision();
  // The data of 'X' is a two-digit owner and a two-digit part. Parts 00 to 04 are the 44-byte
  // lines, and 97 to 99 are records about the owner. A part of 05 is a bad argument, while a
  // well-formed number of an unused owner answers 19.
  struct Case {
    const char* data;
    int expected;
    std::size_t length;
  } owner[] = {{"0099", 0, 5}, {"0098", 0, 2}, {"0097", 0, 8},  {"0000", 0, 44}, {"0004", 0, 44},
               {"0005", 2, 0}, {"00", 2, 0},   {"0199", 19, 0}, {"1099", 19, 0}, {"x", 2, 0}};
  for (const auto& c : owner) {
    const auto a = run('X', c.data);
    EXPECT_EQ(a.result, c.expected) << c.data;
    EXPECT_EQ(a.reply.size(), c.length) << c.data;
  }
  EXPECT_EQ(hex(run('X', "0099").reply), "1411230000");
  EXPECT_EQ(hex(run('X', "0098").reply), "0000");
  EXPECT_EQ(run('X', "0000").reply.substr(0, 13), "LOJA DE TESTE");
  // A missing or unreadable part counts as 00, so 0000 and 0000x both give the 18-byte form. The
  // record number itself has to be digits. 0005 is record 5, which does not exist here, not part 5
  // of record 0.
  struct Part {
    const char* data;
    int expected;
    std::size_t length;
  } parts[] = {{"000000", 0, 18}, {"000001", 0, 20}, {"000002", 0, 4},  {"000005", 0, 72},
               {"000010", 0, 40}, {"000011", 0, 40}, {"000020", 0, 16}, {"000007", 2, 0},
               {"0000x", 0, 18},  {"0000", 0, 18},   {"7000", 19, 0},   {"0005", 19, 0},
               {"00x0", 2, 0}};
  for (const auto& c : parts) {
    const auto a = run('Y', c.data);
    EXPECT_EQ(a.result, c.expected) << c.data;
    EXPECT_EQ(a.reply.size(), c.length) << c.data;
  }
  EXPECT_EQ(static_cast<uint8_t>(run('Y', "0000").reply[17]), fpemu::kEventOwner);
  EXPECT_EQ(result('p', "00"), fpemu::kBeyondEnd);  // never written
  EXPECT_EQ(result('p', "10"), fpemu::kBeyondEnd);
  EXPECT_EQ(result('p', "x"), fpemu::kBadArgument);
}

// A reduction record as a Z reduction leaves it: the event carries its CRZ
// and the record is stored inverted.
TEST_F(MemoryTest, ReductionEventsAndTheOwnerTable) {
  provision();
  // Builds one 200-byte reduction and then its event, in that order, so the event points at a
  // record already in place. Kinds up to 207 are stored inverted, so 202 exercises the inverted
  // form and 250 the plain one.
  auto write_reduction = [&](int crz, uint64_t gross_hundredths, uint8_t kind) {
    uint8_t rec[200] = {};
    fpemu::bcd_store(gross_hundredths, rec, 8);
    rec[8 + 7] = 0x55;  // totalizer 0
    rec[176] = 0x18;    // rate 0
    if (kind <= 207)
      for (auto& b : rec) b = static_cast<uint8_t>(~b);
    // CRZ starts at 1 and the records at slot 0, so CRZ 2 is written 200 bytes into the area.
    ASSERT_EQ(fpemu::fiscal_write(fpemu::kReductionOffset + 200 * static_cast<std::size_t>(crz - 1),
                                  rec, 200),
              0);
    uint8_t ev[12];
    fpemu::read_clock(fpemu::image.clock);
    fpemu::make_event(fpemu::image.clock, 1, crz, kind, ev);
    ASSERT_EQ(fpemu::event_append(ev, crz), 0);
  };
  write_reduction(1, 12345, 202);
  write_reduction(2, 100, 250);
  const auto a = run('Y', "000200");  // records: 0 owner, 1 restart, 2 and 3 reductions
  ASSERT_EQ(a.result, 0);
  EXPECT_EQ(hex(a.reply.substr(9, 8)), "0000000000012345");
  // Kind 202 has two decimals, and 0xF8 + 2 is 0xFA. The inverted record has been turned back by
  // then, as the gross amount just before shows.
  EXPECT_EQ(static_cast<uint8_t>(a.reply[17]), 0xFA);  // reported as 0xF8 + decimals
  EXPECT_EQ(hex(run('Y', "000210").reply.substr(0, 8)), "0000000000000055");
  EXPECT_EQ(hex(run('Y', "000201").reply.substr(0, 2)), "1800");
  EXPECT_EQ(hex(run('Y', "000300").reply.substr(9, 8)), "0000000000000100");
  // A data event carries its two bytes as the start of the reduction area.
  uint8_t ev[12];
  fpemu::make_event(fpemu::image.clock, 1, 2, 226, ev);
  ev[10] = 0xAB;
  ev[11] = 0xCD;
  ASSERT_EQ(fpemu::event_append(ev, 2), 0);
  // Bytes 10 and 11 of the event open the area where a reduction has its gross amount, and zeros
  // fill the rest.
  EXPECT_EQ(hex(run('Y', "000400").reply.substr(9, 8)), "abcd000000000000");
  // The second owner: 'X' 97 of the first gives the sales in between.
  intervention(true);
  ASSERT_EQ(result('F'), 0);
  // 12345 and 100 hundredths were reduced under the first owner, which makes 12445. The second
  // owner starts at zero, and so does the grand total.
  EXPECT_EQ(hex(run('X', "0097").reply), "0000000000012445");
  EXPECT_EQ(hex(run('X', "0197").reply), "0000000000000000");
  // The reset's grand total is the current entry's sum (since the last owner).
  EXPECT_EQ(hex(std::string(reinterpret_cast<const char*>(fpemu::image.grand_total), 8)),
            "0000000000000000");
  EXPECT_EQ(fpemu::get_le16(fpemu::image.owner_table), 3);  // before, first owner, current
  EXPECT_EQ(fpemu::get_le16(fpemu::image.owner_table + 12 + 10 + 8), 1);  // one restart
}

int failing_read(int, std::size_t, void*, std::size_t) { return -1; }

TEST_F(MemoryTest, FiscalMemoryReadFailures) {
  provision();
  // Reading alone fails; the fiscal memory on disk stays as it is.
  fpemu::store.read_at = failing_read;
  EXPECT_EQ(result('K'), 0);  // the state check sees no formatted memory
  EXPECT_EQ(fpemu::image.flags & 1, 1);
  // Bit 0, set by the 'K' above, makes the reading commands refuse.
  EXPECT_EQ(result('X', "0099"), fpemu::kNotFormattedReading);
  EXPECT_EQ(result('Y', "0000"), fpemu::kNotFormattedReading);
  EXPECT_EQ(result('p', "00"), fpemu::kNotFormattedReading);
  fpemu::store = fpemu::kFileStore;
  EXPECT_EQ(result('X', "0099"), fpemu::kNotFormattedReading);  // until the printer is ready
  // The readiness check looks at the fiscal memory again and lifts the refusal; restoring the
  // store was not enough by itself.
  EXPECT_EQ(result('5'), 0);
  EXPECT_EQ(result('X', "0099"), 0);
}

}  // namespace
