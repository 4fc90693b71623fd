// The direct-access cache: which tables it serves, the bytes it writes,
// its maximums and memory limit, closing and releasing, the report, and a
// call with another record size.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rectable_test_util.hpp"
#include "src/amount.hpp"
#include "vorn/plat/proc.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/rectable.h"
#include "vorn/testing/support.hpp"

namespace {

using rttest::Ctx;
using rttest::file_size;
using rttest::record;
using vorn::testing::file_exists;
using vorn::testing::read_file;
using vorn::testing::write_file;

// The tests write RECTABLE.CFG through path() while the library opens it and the table files by
// relative name, so both must meet in the temporary working folder.
class RectableDirect : public vorn::testing::TempWorkDir {};

// The buffer starts full of '#', so a text without its terminating zero would show trailing filler
// in the comparison. The call must also hand back the caller's own buffer.
std::string report(Ctx& ctx, int type, int size = 4096) {
  std::vector<char> buf(static_cast<std::size_t>(size), '#');
  char* got = RECTABLE_Nc_estatis(&ctx, buf.data(), size, type);
  EXPECT_EQ(got, buf.data());
  return std::string(buf.data());
}

// The "Memoria: %lub (max=%lub)" figures of the type-3 report.
std::pair<unsigned long, unsigned long> memory_of(Ctx& ctx, const std::string& file) {
  // Type 3 puts the figures in a file and returns just its name, so the text is read from there.
  // The first match is taken, which relies on a new report replacing the previous one; without a
  // match the result is a pair of zeros.
  report(ctx, 3);
  std::smatch m;
  const std::string text = read_file(file);
  static const std::regex re("Memoria: (\\d+)b \\(max=(\\d+)b\\)");
  if (!std::regex_search(text, m, re)) return {0, 0};
  return {std::stoul(m[1]), std::stoul(m[2])};
}

// System calls of the probe between its markers, by write kind.
TEST_F(RectableDirect, WritesOnlyTheBytesThatChanged) {
  if (!rttest::strace_works(path("check.txt"))) GTEST_SKIP() << "strace cannot trace here";
  const std::string trace = path("trace.txt");
  // The script appends records 0 and 1, writes record 0 again unchanged, then writes record 1 with
  // byte 7 altered. Markers separate the three stages. Flags 0 leaves the direct cache on and the
  // settings file unread.
  ASSERT_EQ(rttest::run_probe_traced(
                trace, "pwrite64,write",
                {"flags", "0", "w",  "5",  "0", "40", "65", "w", "5",  "1",  "40", "66", "m", "w",
                 "5",     "0", "40", "65", "m", "wb", "5",  "1", "40", "66", "7",  "90", "m"}),
            0);
  // Three markers give four parts; the last one holds what the probe writes while it shuts down
  // and is not checked.
  std::vector<std::vector<std::string>> parts(1);
  for (const std::string& l : rttest::lines_of(trace)) {
    // The marker is itself a write call, so it has to be recognised before the write test or it
    // would be counted as data. Both names are searched because "pwrite64(" does not contain
    // "write(".
    if (l.find("\"MARK\"") != std::string::npos) {
      parts.emplace_back();
    } else if (l.find("pwrite64(") != std::string::npos || l.find("write(") != std::string::npos) {
      parts.back().push_back(l);
    }
  }
  ASSERT_EQ(parts.size(), 4u) << read_file(trace);
  // One write for each appended record.
  EXPECT_EQ(parts[0].size(), 2u);
  EXPECT_TRUE(parts[1].empty()) << parts[1].front();  // identical record: nothing
  ASSERT_EQ(parts[2].size(), 1u);
  EXPECT_NE(parts[2][0].find("pwrite64("), std::string::npos) << parts[2][0];
  // Byte 7 of record 1 lies at 1 * 40 + 7 = 47, and 90 is the code of 'Z'. A single byte goes out,
  // not the 40 of the record.
  EXPECT_TRUE(std::regex_search(parts[2][0], std::regex("pwrite64\\(\\d+, \"Z\", 1, 47\\) += 1$")))
      << parts[2][0];
  std::string expected = std::string(40, 'A') + std::string(40, 'B');
  expected[47] = 'Z';
  EXPECT_EQ(read_file(path("TBA005.1VN")), expected);
}

TEST_F(RectableDirect, WhichTablesItServesAndHowManyRecordsItKeeps) {
  {
    Ctx ctx(0);
    // Table 199 is the last number served and 200 the first refused. A negative table, a zero size
    // and a null context give null as well.
    EXPECT_NE(RECTABLE_Nc_ativa(&ctx, 5, 40, -1), nullptr);
    EXPECT_NE(RECTABLE_Nc_ativa(&ctx, 199, 40, -1), nullptr);
    EXPECT_EQ(RECTABLE_Nc_ativa(&ctx, 200, 40, -1), nullptr);
    EXPECT_EQ(RECTABLE_Nc_ativa(&ctx, 250, 40, -1), nullptr);
    EXPECT_EQ(RECTABLE_Nc_ativa(&ctx, -1, 40, -1), nullptr);
    EXPECT_EQ(RECTABLE_Nc_ativa(&ctx, 6, 0, -1), nullptr);
    EXPECT_EQ(RECTABLE_Nc_ativa(nullptr, 5, 40, -1), nullptr);
    // A table keeps its record.
    EXPECT_EQ(RECTABLE_Nc_ativa(&ctx, 5, 40, -1), RECTABLE_Nc_ativa(&ctx, 5, 40, 7));
  }
  {
    ASSERT_TRUE(write_file(path("RECTABLE.CFG"), "DIRETO_NAO\n"));
    Ctx ctx(0);
    const auto r = record(40, 1);
    // This first access is what reads the settings; the write still succeeds, through the stream
    // slots, and no cache is created afterwards either.
    ASSERT_EQ(RECTABLE_c_grava(&ctx, 5, 0, r.data(), 40), 0);
    EXPECT_EQ(RECTABLE_Nc_ativa(&ctx, 5, 40, -1), nullptr);
    EXPECT_EQ(ctx.ctx.direto, nullptr);
    EXPECT_NE(report(ctx, 1).find("sem expans"), std::string::npos);
    // The next context reads its settings too and would otherwise find the cache switched off.
    std::filesystem::remove(path("RECTABLE.CFG"));
  }
  Ctx ctx(0);
  const int sizes[] = {100, 10000, 40, 8192, 9000};
  // With -1 the library chooses the maximum from the record size: 81 for 100 bytes, 1 for 9000 and
  // 10000. A given 500 is kept as it is, and 0 becomes 1.
  const int maximums[] = {-1, -1, 500, 0, -1};
  for (int k = 0; k < 5; ++k) {
    auto r = record(sizes[k], 1);
    ASSERT_EQ(RECTABLE_Nc_grava(&ctx, 10 + k, 0, r.data(), sizes[k], maximums[k]), 0);
  }
  // Table 250 goes to the slots whatever the context says.
  auto r = record(40, 1);
  ASSERT_EQ(RECTABLE_c_grava(&ctx, 250, 0, r.data(), 40), 0);
  report(ctx, 3);
  const std::string text = read_file(path("RECTABLE_TBA_1VN_ESTATIS.TXT"));
  const std::size_t p = sizeof(void*);
  struct Want {
    int table, size, maximum;
  } want[] = {{10, 100, 81}, {11, 10000, 1}, {12, 40, 500}, {13, 8192, 1}, {14, 9000, 1}};
  for (const Want& w : want) {
    // Control memory is one pointer per record that may be kept plus one bit per record, rounded
    // up to whole bytes. With 8-byte pointers a maximum of 81 gives 648 + 11 = 659.
    const unsigned long array = static_cast<unsigned long>(w.maximum) * p,
                        bits = (w.maximum + 7) / 8;
    char line[160];
    std::snprintf(line, sizeof line,
                  "[%3d] id=%3d %6db max=%4d    Memoria de controle:%5lu =%5lu +%5lu\r\n", w.table,
                  w.table, w.size, w.maximum, array + bits, array, bits);
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  // Five tables went through the cache; table 250 was written as well but must not be counted or
  // listed.
  EXPECT_NE(text.find("Total=5\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("id=250"), std::string::npos);
}

// KB_LIMITE=1 is raised to 200 KB; with the cache at its limit the records
// still go to and come from the file correctly.
TEST_F(RectableDirect, MemoryLimitCapsTheCacheNotTheAccess) {
  ASSERT_TRUE(write_file(path("RECTABLE.CFG"), "KB_LIMITE=1\n"));
  Ctx ctx(0);
  // Forty records of 10000 bytes are 400000 bytes, about twice the 204800 allowed, so the limit is
  // reached well before the maximum of 100 records.
  const int size = 10000;
  for (int n = 0; n < 40; ++n) {
    const auto r = rttest::record_pattern(size, static_cast<unsigned>(n));
    ASSERT_EQ(RECTABLE_Nc_grava(&ctx, 20, n, r.data(), size, 100), 0) << n;
  }
  // Reads some records from their copies and the others from the file; the per-record pattern
  // shows if one is returned in place of another.
  for (int n = 0; n < 40; ++n) {
    auto buf = record(size, 0);
    ASSERT_EQ(RECTABLE_Nc_le(&ctx, 20, n, buf.data(), size, 100), 0);
    EXPECT_EQ(buf, rttest::record_pattern(size, static_cast<unsigned>(n))) << n;
  }
  const auto [used, peak] = memory_of(ctx, path("RECTABLE_TBA_1VN_ESTATIS.TXT"));
  EXPECT_LE(peak, 204800u);
  // The peak must come within one record of the limit, above 194800, since otherwise another copy
  // would still have fitted.
  EXPECT_GT(peak, 204800u - size);  // filled up to the limit
  // Equal figures show that copies stay once made: reaching the limit stops new ones and does not
  // push out old ones.
  EXPECT_EQ(used, peak);
  EXPECT_EQ(file_size(path("TBA020.1VN")), 40LL * size);

  // Values below 200 become 200, above stay as given.
  std::filesystem::remove(path("TBA021.1VN"));
  // Settings are read once per context, so the new limit has to be in the file before the next
  // context makes its first access. 300 KB is 307200 bytes, still less than the 400000 written.
  ASSERT_TRUE(write_file(path("RECTABLE.CFG"), "KB_LIMITE=300\n"));
  Ctx big(0);
  for (int n = 0; n < 40; ++n) {
    const auto r = record(size, 1);
    ASSERT_EQ(RECTABLE_Nc_grava(&big, 21, n, r.data(), size, 100), 0);
  }
  const auto [u2, p2] = memory_of(big, path("RECTABLE_TBA_1VN_ESTATIS.TXT"));
  EXPECT_LE(p2, 307200u);
  EXPECT_GT(p2, 307200u - size);
  (void)u2;
}

TEST_F(RectableDirect, FailedAllocationsOnlyMeanNoCopy) {
  Ctx ctx(0);
  const auto r = record(40, 3);
  // Writing record 2 first also creates records 0 and 1 as filler, so the writes to record 1 below
  // change an existing record.
  ASSERT_EQ(RECTABLE_c_grava(&ctx, 30, 2, r.data(), 40), 0);
  for (int nth = 1; nth <= 4; ++nth) {
    SCOPED_TRACE(nth);
    // Drops the copies and their arrays, so that the calls below have to allocate again and can
    // meet the failure. As nth rises, the failure moves to a later allocation.
    RECTABLE_c_fecha(&ctx, 30, 40);
    vorn::plat::testing::FailAllocation fail(nth);
    auto buf = record(40, 0);
    EXPECT_EQ(RECTABLE_c_le(&ctx, 30, 2, buf.data(), 40), 0);
    EXPECT_EQ(buf, r);
    // The fill byte follows nth, so the content left by the previous round cannot pass for the new
    // write.
    const auto r2 = record(40, static_cast<unsigned char>(nth));
    EXPECT_EQ(RECTABLE_c_grava(&ctx, 30, 1, r2.data(), 40), 0);
    EXPECT_EQ(RECTABLE_c_le(&ctx, 30, 1, buf.data(), 40), 0);
    EXPECT_EQ(buf, r2);
  }
  // The cache itself refused: the stream slots serve the table.
  Ctx other(0);
  {
    vorn::plat::testing::FailAllocation fail(1);
    EXPECT_EQ(RECTABLE_c_grava(&other, 31, 0, r.data(), 40), 0);
  }
  // The write succeeded although no cache could be made, and a null pointer here shows that it
  // went another way.
  EXPECT_EQ(other.ctx.direto, nullptr);
  EXPECT_EQ(read_file(path("TBA031.1VN")), std::string(40, '\x03'));
}

// Flag 0x10 closes the descriptor after reads; fecha, zera and encerra
// release the copies.
TEST_F(RectableDirect, ClosingReleasesDescriptorsAndCopies) {
  for (uint8_t flags : {uint8_t{0}, uint8_t{RECTABLE_FECHA}}) {
    SCOPED_TRACE(static_cast<int>(flags));
    Ctx ctx(flags, true);
    // With this detail value a successful read sends a message too, and its text gives the number
    // of open descriptors checked below.
    ctx.ctx.detalhe = 51;
    const auto r = record(40, 1);
    ASSERT_EQ(RECTABLE_c_grava(&ctx, 40, 3, r.data(), 40), 0);  // growth closes
    auto buf = record(40, 0);
    ctx.messages.clear();
    // Record 1 is filler made by the write of record 3. The read opens the file again, and the
    // flag decides whether the descriptor is still open when the message is sent.
    ASSERT_EQ(RECTABLE_c_le(&ctx, 40, 1, buf.data(), 40), 0);
    EXPECT_EQ(ctx.messages.back(), flags ? "Nc_le(\"TBA\",40,\".1VN\")=0[0 abertos]"
                                         : "Nc_le(\"TBA\",40,\".1VN\")=0[1 abertos]");
  }

  Ctx ctx(0, true);
  const std::string stats = path("RECTABLE_TBA_1VN_ESTATIS.TXT");
  const auto r = record(40, 1);
  // Result 2 means that the record is not in the file. The call is made for its side effect, so
  // that the first measurement already includes the fixed structures.
  ASSERT_EQ(RECTABLE_c_le(&ctx, 41, 0, record(40, 0).data(), 40),
            2);                                            // makes the cache and the record
  const unsigned long open = memory_of(ctx, stats).first;  // cache, record, copy array and bit map
  // Records of 40 bytes get a maximum of 100 by default: 100 pointers plus 13 bytes of bit map.
  const unsigned long arrays = 100 * sizeof(void*) + (100 + 7) / 8;
  // What must remain after a close: the cache and the table's own record, without the arrays.
  const unsigned long base = open - arrays;
  for (int n = 0; n < 10; ++n) ASSERT_EQ(RECTABLE_c_grava(&ctx, 41, n, r.data(), 40), 0);
  const unsigned long filled = memory_of(ctx, stats).first;
  // Ten copies add exactly 400 bytes, so the figures count record bytes without overhead per copy.
  EXPECT_EQ(filled, open + 10 * 40);
  RECTABLE_c_fecha(&ctx, 41, 40);
  EXPECT_EQ(memory_of(ctx, stats).first, base);
  // After closing, the records come from the file again.
  auto buf = record(40, 0);
  // This read builds the arrays and one copy again, which gives the following zera something to
  // release.
  EXPECT_EQ(RECTABLE_c_le(&ctx, 41, 9, buf.data(), 40), 0);
  EXPECT_EQ(buf, r);
  RECTABLE_c_zera(&ctx, 41, 40);
  EXPECT_EQ(memory_of(ctx, stats).first, base);
  EXPECT_FALSE(file_exists(path("TBA041.1VN")));
  EXPECT_EQ(RECTABLE_c_le(&ctx, 41, 0, buf.data(), 40), 2);
  // The destructor of Ctx calls encerra once more, so it has to accept a context that was already
  // released.
  EXPECT_EQ(RECTABLE_c_encerra(&ctx.ctx), &ctx.ctx);
  EXPECT_EQ(ctx.ctx.direto, nullptr);
}

TEST_F(RectableDirect, ReportTexts) {
  // Amounts below 10240 stay in bytes. Larger ones are rounded up to whole K, and from 10485760 to
  // whole M, so 10241 gives 11K and 10485759 gives 10240K. There is no larger unit: 1073741824 is
  // 1024M.
  struct Amount {
    uint64_t bytes;
    const char* text;
  } amounts[] = {{0, "0b"},         {5000, "5000b"},      {10239, "10239b"},    {10240, "10K"},
                 {10241, "11K"},    {20000, "20K"},       {10485759, "10240K"}, {10485760, "10M"},
                 {10485761, "11M"}, {1073741824, "1024M"}};
  for (const Amount& a : amounts) EXPECT_EQ(rectable::amount_text(a.bytes), a.text) << a.bytes;
  EXPECT_EQ(
      "RECTABLE:" + rectable::amount_text(5000) + "(max=" + rectable::amount_text(20000) + ").",
      "RECTABLE:5000b(max=20K).");

  Ctx none(RECTABLE_SEM_DIRETO, true);
  EXPECT_EQ(report(none, 1), "RECTABLE:sem expans\xE3o!");
  EXPECT_EQ(report(none, 2), "RECTABLE:sem expans\xE3o!");
  EXPECT_EQ(report(none, 7), "RECTABLE: tipo 7?");
  EXPECT_EQ(report(none, 1, 9), "RECTABLE");  // cut at size - 1
  EXPECT_EQ(report(none, 3), "RECTABLE_TBA_1VN_ESTATIS.TXT");
  const std::string empty = read_file(path("RECTABLE_TBA_1VN_ESTATIS.TXT"));
  // A search backwards from position 0 can match only at the start, which makes this a test of how
  // the file begins.
  EXPECT_EQ(empty.rfind("\r\n============================\r\n", 0), 0u) << empty;
  EXPECT_NE(empty.find("\r\n[][TBA][.1VN]\r\nFlags: 0x0020\r\nSem expansao criada!\r\n"
                       "============================\r\n\r\n"),
            std::string::npos)
      << empty;
  // The local time in the C library's text form, then its own line end.
  static const std::regex when(
      "^\r\n=+\r\n[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\r\n\r\n\\[");
  EXPECT_TRUE(std::regex_search(empty, when)) << empty;

  Ctx ctx(0, true);
  ctx.ctx.diretorio = "";
  // The report name takes the suffix without its dots, both of them here: "..AB" gives AB, as
  // ".1VN" gave 1VN above.
  std::memcpy(ctx.ctx.sufixo, "..AB", 5);
  // The table is missing, but the attempt creates the cache and the table's entry, which the
  // report then lists.
  ASSERT_EQ(RECTABLE_c_le(&ctx, 0, 0, record(40, 0).data(), 40), 2);
  EXPECT_EQ(report(ctx, 3), "RECTABLE_TBA_AB_ESTATIS.TXT");
  std::string text = read_file(path("RECTABLE_TBA_AB_ESTATIS.TXT"));
  EXPECT_NE(text.find("\r\nCom acesso direto:\r\n[  0] id=  0     40b max= 100"), std::string::npos)
      << text;
  // This writes the report again, but text already holds the earlier one. The figures taken from
  // the file must agree with the short forms of types 1 and 2.
  const auto [used, peak] = memory_of(ctx, path("RECTABLE_TBA_AB_ESTATIS.TXT"));
  EXPECT_EQ(report(ctx, 1), "RECTABLE:" + rectable::amount_text(used) +
                                "(max=" + rectable::amount_text(peak) + ").");
  EXPECT_EQ(report(ctx, 2), rectable::amount_text(used) + "/" + rectable::amount_text(peak));
  // Every line of the file ends with CR LF.
  for (std::size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1))
    EXPECT_EQ(text[i - 1], '\r') << i;

  // A cache whose tables were all released.
  RECTABLE_CTX* c = &ctx.ctx;
  RECTABLE_c_encerra(c);
  ASSERT_TRUE(write_file(path("RECTABLE.CFG"), "KB_LIMITE=250\n"));
  Ctx limited(0);
  RECTABLE_c_fecha(&limited, 250, 40);  // reads the settings: the cache exists, no table yet
  report(limited, 3);
  text = read_file(path("RECTABLE_TBA_1VN_ESTATIS.TXT"));
  EXPECT_NE(text.find("\r\nNenhum acesso direto.\r\n"), std::string::npos) << text;
}

// A direct table keeps its creation size: another size is refused.
TEST_F(RectableDirect, AnotherRecordSizeIsRefused) {
  Ctx ctx(0, true);
  const auto r = record(40, 1);
  ASSERT_EQ(RECTABLE_c_grava(&ctx, 50, 0, r.data(), 40), 0);
  // The buffer starts with a value other than zero, so the check after the refused read proves
  // that it was cleared.
  auto small = record(10, 0x33);
  EXPECT_EQ(RECTABLE_c_le(&ctx, 50, 0, small.data(), 10), 1);
  EXPECT_EQ(small, record(10, 0));
  EXPECT_TRUE(ctx.saw("Nc_le(\"TBA\",\".1VN\"):direto 50;40b (!= 10!)")) << ctx.all();
  auto big = record(100, 2);
  EXPECT_EQ(RECTABLE_c_grava(&ctx, 50, 0, big.data(), 100), 1);
  EXPECT_TRUE(ctx.saw("Nc_grava(\"TBA\",\".1VN\"):direto 50;40b (!= 100!)"));
  // The refused write must leave the file at its 40 old bytes, and the table must go on working
  // with its own size.
  EXPECT_EQ(read_file(path("TBA050.1VN")), std::string(40, '\x01'));
  auto buf = record(40, 0);
  EXPECT_EQ(RECTABLE_c_le(&ctx, 50, 0, buf.data(), 40), 0);
  EXPECT_EQ(buf, r);
}

// Failures of the file under the cache.
TEST_F(RectableDirect, FileFailuresUnderTheCache) {
  Ctx ctx(0, true);
  const auto r = record(40, 4);
  // A maximum of 1 leaves room for a copy of record 0 alone, so later reads of record 3 have to go
  // to the file.
  for (int n = 0; n < 5; ++n) ASSERT_EQ(RECTABLE_Nc_grava(&ctx, 60, n, r.data(), 40, 1), 0);
  auto buf = record(40, 0);
  ASSERT_EQ(RECTABLE_Nc_le(&ctx, 60, 3, buf.data(), 40, 1),
            0);  // descriptor open, record 3 not kept
  // Leaves two records while the context still counts five. Record 3 would start at byte 120, past
  // the new end, so the read gets 0 bytes and fails with 35 instead of reporting a missing record
  // with 2.
  ASSERT_EQ(::truncate(path("TBA060.1VN").c_str(), 80), 0);
  buf = record(40, 0x11);
  EXPECT_EQ(RECTABLE_Nc_le(&ctx, 60, 3, buf.data(), 40, 1), 35);
  EXPECT_EQ(buf, record(40, 0));
  EXPECT_TRUE(ctx.saw("Nc_le(60,3,\"TBA\",\".1VN\"):falha leu 0b, esperava 40b")) << ctx.all();

  // Another process grew the file: the count is measured again.
  Ctx fresh(0, true);
  ASSERT_EQ(RECTABLE_Nc_le(&fresh, 61, 0, buf.data(), 40, 1), 2);  // creates, empty, stays open
  // The second process writes records 0 to 2 with byte 9. Its flags, 48 = 0x30, turn the direct
  // cache off and close the file after use.
  ASSERT_EQ(rttest::run_probe({"flags", "48", "fill", "61", "40", "0", "3", "9"}), 0);
  // The context last saw an empty file, so record 2 is beyond its count. It has to measure the
  // file again before it may answer that the record is missing.
  EXPECT_EQ(RECTABLE_Nc_le(&fresh, 61, 2, buf.data(), 40, 1), 0);
  EXPECT_EQ(buf, record(40, 9));
  const auto five = record(40, 5);
  // With the count now at three, record 3 is appended at byte 120; a stale count of zero could
  // have put filler over the other process's records.
  EXPECT_EQ(RECTABLE_Nc_grava(&fresh, 61, 3, five.data(), 40, 1), 0);
  EXPECT_EQ(read_file(path("TBA061.1VN")), std::string(120, '\x09') + std::string(40, '\x05'));

  // No folder for the file.
  Ctx lost(0, true);
  lost.ctx.diretorio = "nosuch/";
  EXPECT_EQ(RECTABLE_c_le(&lost, 62, 0, buf.data(), 40), 1);
  EXPECT_TRUE(
      lost.saw("Nc_abre(62,0,\"TBA\",\".1VN\"):falha em open(),errno=2[No such file or directory]"))
      << lost.all();
  EXPECT_EQ(RECTABLE_c_grava(&lost, 62, 0, r.data(), 40), 1);
}

// ---- File faults ---------------------------------------------------------------

// A write, a filler or a commit failed through the file-fault seam, on the
// stream slots and under the cache: the table keeps whole records (the old
// one, or the new one when only its commit failed), the count stays what
// the file holds, and the next write without faults lands.
TEST(RectableFaults, AFailedWriteLeavesTheTableConsistent) {
  using vorn::plat::testing::FailFileOp;
  using vorn::plat::testing::FileOp;
  // One injected fault and what must hold after it. The table starts with five records of 40
  // bytes, 200 in total, so record 2 is a change, record 5 an append, and record 8 an append that
  // first needs filler for records 5 to 7.
  struct Case {
    const char* what;
    uint8_t flags;
    FileOp op;
    int nth, count;  // count 0: every call from the nth
    int record;
    int result;
    bool lands;           // the new record is in the file afterwards
    long long size;       // file size afterwards
    const char* message;  // part of a message sent
  };
  constexpr uint8_t kStream = RECTABLE_SEM_DIRETO;
  // Failing from the second write lets the 120 bytes of filler through and stops the record, which
  // gives size 320. A slot write is tried again, so a single failure still ends in 0; a lasting
  // one gives 1 on the slots and 36 under the cache. A failed commit gives 6 on both, with the
  // record already in the file.
  const Case cases[] = {
      {"slot: a write fails, the retry lands", kStream, FileOp::kWrite, 1, 1, 2, 0, true, 200,
       "falha ao escrever,errno=28[No space left on device]"},
      {"slot: every write fails", kStream, FileOp::kWrite, 1, 0, 2, 1, false, 200,
       "falha retentou(40)=1"},
      {"slot: an appended record fails", kStream, FileOp::kWrite, 1, 0, 5, 1, false, 200,
       "falha retentou(40)=1"},
      {"slot: the filler lands, the record not", kStream, FileOp::kWrite, 2, 0, 8, 1, false, 320,
       "falha ao escrever,errno=28"},
      {"slot: the commit fails", kStream, FileOp::kSync, 1, 0, 2, 6, true, 200,
       "falha no flush,errno=28[No space left on device]"},
      {"cache: the changed span fails", 0, FileOp::kWrite, 1, 0, 2, 36, false, 200,
       "Nc_grava(60,2,\"TBA\",\".1VN\"):falha ao escrever,errno=28"},
      {"cache: an appended record fails", 0, FileOp::kWrite, 1, 0, 5, 36, false, 200,
       "falha ao escrever,errno=28"},
      {"cache: the filler lands, the record not", 0, FileOp::kWrite, 2, 0, 8, 36, false, 320,
       "falha ao escrever,errno=28"},
      {"cache: the commit fails", 0, FileOp::kSync, 1, 0, 2, 6, true, 200,
       "falha no flush,errno=28"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so a table left by the previous one cannot affect the sizes.
    vorn::testing::ScopedWorkDir dir;
    // Table 250 belongs to the stream slots and table 60 to the cache, in line with the flags of
    // the case.
    const int table = c.flags & kStream ? 250 : 60;
    const std::string file = dir.dir() + (table == 60 ? "/TBA060.1VN" : "/TBA250.1VN");
    Ctx ctx(c.flags, true);
    for (int n = 0; n < 5; ++n) {
      ASSERT_EQ(RECTABLE_c_grava(&ctx, table, n, rttest::record_pattern(40, n).data(), 40), 0);
    }
    // With copies of the records in memory, a failed write that changed its copy but not the file
    // would show in the reads below.
    auto buf = record(40, 0);
    for (int n = 0; n < 5; ++n)
      ASSERT_EQ(RECTABLE_c_le(&ctx, table, n, buf.data(), 40), 0);  // cached
    const std::string before = read_file(file);
    const auto fresh = record(40, 0xAB);
    ctx.messages.clear();
    {
      // The faults last until the end of this block, so the checks after it run on working file
      // calls.
      FailFileOp fail(c.op, c.nth, ENOSPC, c.count);
      EXPECT_EQ(RECTABLE_c_grava(&ctx, table, c.record, fresh.data(), 40), c.result) << ctx.all();
    }
    EXPECT_TRUE(ctx.saw(c.message)) << ctx.all();
    EXPECT_EQ(file_size(file), c.size);
    const std::string after = read_file(file);
    // Whole records in front of the target must be unchanged: 80 bytes for record 2, and the
    // original 200 for records 5 and 8.
    const std::size_t kept = static_cast<std::size_t>(std::min(c.record, 5)) * 40;
    EXPECT_EQ(after.substr(0, kept), before.substr(0, kept));
    // Reads back through the library, so the copies and the count are checked along with the file.
    // Records 5 to 7, where present, are filler and must be zeros.
    for (int n = 0; n < static_cast<int>(c.size / 40); ++n) {
      buf = record(40, 0xEE);
      ASSERT_EQ(RECTABLE_c_le(&ctx, table, n, buf.data(), 40), 0) << n;
      if (n == c.record) {
        EXPECT_EQ(buf, c.lands ? fresh : rttest::record_pattern(40, n)) << n;
      } else {
        EXPECT_EQ(buf, n < 5 ? rttest::record_pattern(40, n) : record(40, 0)) << n;
      }
    }
    // Applies to the failed appends: 5 * 40 = 200 and 8 * 40 = 320 equal the file sizes, so the
    // record must still count as missing. For record 2, 80 is below 200 and the old content was
    // checked above.
    if (!c.lands && c.record * 40 >= c.size) {
      EXPECT_EQ(RECTABLE_c_le(&ctx, table, c.record, buf.data(), 40), 2);
    }
    // Without faults the same write lands and the rest stays.
    EXPECT_EQ(RECTABLE_c_grava(&ctx, table, c.record, fresh.data(), 40), 0) << ctx.all();
    // Looks at the file itself. Had the failed write left the new bytes in the copy, the cache
    // would see no change now, write nothing and still return 0.
    EXPECT_EQ(rttest::bytes_at(file, c.record * 40LL, 40),
              std::string(reinterpret_cast<const char*>(fresh.data()), 40));
    // Record 2 is the lowest target, so records 0 and 1 must come through unchanged in each case.
    EXPECT_EQ(read_file(file).substr(0, 80), before.substr(0, 80));
  }
}

}  // namespace
