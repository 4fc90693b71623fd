// Record tables through the stream slots: files and names, growth with zero
// records, slots and eviction, retries, verification, commit and close,
// RECTABLE.CFG, messages, sharing with a second process and bad input.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rectable_test_util.hpp"
#include "vorn/plat/proc.hpp"
#include "vorn/rectable.h"
#include "vorn/testing/support.hpp"

namespace {

using rttest::Ctx;
using rttest::file_size;
using rttest::record;
using vorn::testing::file_exists;
using vorn::testing::read_file;
using vorn::testing::write_file;

// Flag put into the contexts of tests that must work through the eight stream slots even for table
// numbers below 200. Without it, the growth test expects table 8 to use the direct cache, while
// table 250 goes to the slots with or without the flag.
constexpr uint8_t kStream = RECTABLE_SEM_DIRETO;

// Tables are opened by bare relative names and then checked through path(), so these tests depend
// on the fixture making its temporary folder the working directory.
class RectableFiles : public vorn::testing::TempWorkDir {};

TEST(RectableLayout, ContextIsPackedWithThisAbisWidths) {
  // These checks run at compile time, so a changed member stops the build instead of failing a
  // test. An odd slot size of 21 shows there is no padding: arquivo takes 8 bytes from 9 to 17 and
  // registros the last 4, up to 21.
  static_assert(sizeof(RECTABLE_SLOT) == 21);
  static_assert(sizeof(RECTABLE_CTX) == 212);
  static_assert(offsetof(RECTABLE_CTX, diretorio) == 1);
  static_assert(offsetof(RECTABLE_CTX, prefixo) == 9);
  static_assert(offsetof(RECTABLE_CTX, sufixo) == 13);
  static_assert(offsetof(RECTABLE_CTX, notifica) == 18);
  static_assert(offsetof(RECTABLE_CTX, configuracao_lida) == 30);
  static_assert(offsetof(RECTABLE_CTX, slots) == 32);
  // Eight slots of 21 bytes after offset 32 end at 200. The eviction counter is there, direto
  // starts at 204, and its 8-byte pointer brings the total to 212.
  static_assert(offsetof(RECTABLE_CTX, proximo_despejo) == 32 + 8 * 21);
  static_assert(offsetof(RECTABLE_CTX, direto) == 204);
  static_assert(offsetof(RECTABLE_SLOT, arquivo) == 9);
  static_assert(offsetof(RECTABLE_SLOT, registros) == 17);
}

// Writing record 5 of a new table makes records 0-4 of zeros; beyond the end
// a read answers 2 with the buffer zeroed. Same on every path.
TEST_F(RectableFiles, WritingBeyondTheEndGrowsWithZeroRecords) {
  struct Case {
    const char* what;
    uint8_t flags;
    int table;
    const char* file;
  } cases[] = {
      {"stream slots", kStream, 7, "TBA007.1VN"},
      {"direct cache", 0, 8, "TBA008.1VN"},
      {"table above 199", 0, 250, "TBA250.1VN"},
  };
  // Each case uses its own table number, so each one starts without a file and the write of record
  // 5 has to create the five records before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ctx ctx(c.flags);
    const auto five = rttest::record_pattern(40, 5);
    ASSERT_EQ(RECTABLE_c_grava(&ctx, c.table, 5, five.data(), 40), 0) << ctx.all();
    // Six records of 40 bytes, 0 to 5, make 240 bytes.
    EXPECT_EQ(file_size(path(c.file)), 240);
    // xxd shows the filler as zeros and the record after it.
    const std::string hex = path("hex.txt");
    // With -c 240 the whole table comes out as one line of 480 hex digits, which lets the text be
    // compared by position.
    ASSERT_EQ(vorn::plat::proc::run_wait(
                  {"sh", "-c", "xxd -p -c 240 " + path(c.file) + " > " + hex}, true),
              0);
    std::string line = read_file(hex);
    ASSERT_GE(line.size(), 480u);
    // Records 0-4 cover 200 bytes, which are 400 hex digits, so this prefix is exactly the filler.
    EXPECT_EQ(line.substr(0, 400), std::string(400, '0'));
    // The buffer starts as 0xFF so that zeros after the call can come only from the library, not
    // from the initial value.
    auto buf = record(40, 0xFF);
    // Record 6 would start at byte 240, exactly the end of the table, so this is the first number
    // that has to answer 2.
    EXPECT_EQ(RECTABLE_c_le(&ctx, c.table, 6, buf.data(), 40), 2);
    EXPECT_EQ(buf, record(40, 0));
    EXPECT_EQ(RECTABLE_c_le(&ctx, c.table, 5, buf.data(), 40), 0);
    EXPECT_EQ(buf, five);
    buf = record(40, 0xFF);
    // A filler record counts as an existing one: it answers 0 with zeros, while a record beyond
    // the end gives the same zeros with 2.
    EXPECT_EQ(RECTABLE_c_le(&ctx, c.table, 3, buf.data(), 40), 0);
    EXPECT_EQ(buf, record(40, 0));
  }
}

// The size part of a name is in base 36 with digits 0-9 and A-Z: 40 is 1*36+4, written 14, and
// 1295 is 35*36+35, written ZZ. Two digits keep just the low part, so 1296 becomes 00, while three
// digits give 100. Table numbers likewise keep their last three decimal digits.
TEST_F(RectableFiles, FileNamesFromTableSizeAndDirectory) {
  // The folder must exist first: opening a table in a missing folder fails with errno 2, as the
  // message test expects.
  std::filesystem::create_directory(path("sub"));
  struct Case {
    uint8_t flags;
    const char* dir;
    int table;
    int size;
    const char* file;
  } cases[] = {
      {RECTABLE_TAM_NO_NOME, nullptr, 12, 40, "TBA01214.1VN"},
      {RECTABLE_TAM_NO_NOME | RECTABLE_TAM_3, nullptr, 12, 40, "TBA012014.1VN"},
      {RECTABLE_TAM_NO_NOME, nullptr, 1, 1, "TBA00101.1VN"},
      {RECTABLE_TAM_NO_NOME, nullptr, 1, 35, "TBA0010Z.1VN"},
      {RECTABLE_TAM_NO_NOME, nullptr, 1, 36, "TBA00110.1VN"},
      {RECTABLE_TAM_NO_NOME, nullptr, 1, 1295, "TBA001ZZ.1VN"},
      {RECTABLE_TAM_NO_NOME, nullptr, 2, 1296, "TBA00200.1VN"},
      {RECTABLE_TAM_NO_NOME | RECTABLE_TAM_3, nullptr, 2, 1296, "TBA002100.1VN"},
      {0, nullptr, 7, 40, "TBA007.1VN"},
      {0, nullptr, 1234, 40, "TBA234.1VN"},
      {0, "sub/", 9, 40, "sub/TBA009.1VN"},
      {0, "sub\\", 10, 40, "sub/TBA010.1VN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Ctx ctx(static_cast<uint8_t>(c.flags | kStream), true);
    // The context holds a pointer to the text, so the text must outlive the calls. These are
    // string literals, which do.
    ctx.ctx.diretorio = c.dir;
    const auto r = record(c.size, 1);
    ASSERT_EQ(RECTABLE_c_grava(&ctx, c.table, 0, r.data(), c.size), 0) << ctx.all();
    EXPECT_TRUE(file_exists(path(c.file)));
    // Record 0 alone makes the table as long as one record, so the file length confirms that the
    // size in the name and the size written agree.
    EXPECT_EQ(file_size(path(c.file)), c.size);
  }
  // Table 1234 and table 234 are one file.
  Ctx ctx(kStream, true);
  auto buf = record(40, 0);
  EXPECT_EQ(RECTABLE_c_le(&ctx, 234, 0, buf.data(), 40), 0);
  EXPECT_EQ(buf, record(40, 1));
}

// Eight tables fill the slots; the ninth evicts slot 1, the tenth slot 2.
TEST_F(RectableFiles, NinthTableEvictsTheSlotsInTurn) {
  Ctx ctx(kStream, true);
  ctx.ctx.detalhe = 10;
  const auto r = record(40, 3);
  // Every one of these writes appends to a new table, and an append closes its slot. The slots are
  // therefore free again when the reads start, and table 300 lands in slot 0.
  for (int t = 300; t < 311; ++t) ASSERT_EQ(RECTABLE_c_grava(&ctx, t, 0, r.data(), 40), 0);
  // Dropping the messages of the writes leaves the ones from the reads to be matched below.
  ctx.messages.clear();
  auto buf = record(40, 0);
  for (int t = 300; t < 308; ++t) ASSERT_EQ(RECTABLE_c_le(&ctx, t, 0, buf.data(), 40), 0);
  for (int s = 0; s < 8; ++s) {
    EXPECT_TRUE(ctx.saw("agrup_aloca(\"TBA\",\".1VN\"):ocupando [" + std::to_string(s) + "] com " +
                        std::to_string(300 + s) + ";40b"))
        << ctx.all();
    EXPECT_EQ(ctx.ctx.slots[s].aberto, 1);
  }
  ctx.messages.clear();
  ASSERT_EQ(RECTABLE_c_le(&ctx, 308, 0, buf.data(), 40), 0);
  ASSERT_EQ(RECTABLE_c_le(&ctx, 309, 0, buf.data(), 40), 0);
  ASSERT_EQ(RECTABLE_c_le(&ctx, 310, 0, buf.data(), 40), 0);
  // At detail 10 an eviction gives one message and a successful read gives none, so three reads
  // must leave exactly three messages.
  ASSERT_EQ(ctx.messages.size(), 3u) << ctx.all();
  EXPECT_EQ(ctx.messages[0], "agrup_aloca(1,301,\"TBA\",\".1VN\"):liberando para 308;40b");
  EXPECT_EQ(ctx.messages[1], "agrup_aloca(2,302,\"TBA\",\".1VN\"):liberando para 309;40b");
  EXPECT_EQ(ctx.messages[2], "agrup_aloca(3,303,\"TBA\",\".1VN\"):liberando para 310;40b");
  // The slot takes over the new table in place: slot 1 held 301 and now holds 308, slot 3 held 303
  // and now holds 310.
  EXPECT_EQ(ctx.ctx.slots[1].tabela, 308);
  EXPECT_EQ(ctx.ctx.slots[3].tabela, 310);
  EXPECT_EQ(buf, r);
  // An open slot of the table with another size is reported and passed over.
  ctx.messages.clear();
  // Record 0 at size 20 is the first half of the stored 40 bytes, so the read succeeds although
  // the table was written with another size.
  auto small = record(20, 0);
  EXPECT_EQ(RECTABLE_c_le(&ctx, 308, 0, small.data(), 20), 0);
  EXPECT_TRUE(ctx.saw("agrup_aloca(\"TBA\",\".1VN\"):p1=308;40b (!= 20!)")) << ctx.all();
}

// A child with descriptors at their limit still reads: the open fails with
// EMFILE, the first open slot is closed and the open tried again.
TEST_F(RectableFiles, TooManyOpenFilesClosesASlotAndRetries) {
  Ctx ctx(kStream, true);
  const auto r = record(40, 9);
  // The tables are created here because the child needs existing records: a successful read keeps
  // its slot open, while an append would close it and leave nothing to free at the limit.
  for (int t = 400; t < 404; ++t) ASSERT_EQ(RECTABLE_c_grava(&ctx, t, 0, r.data(), 40), 0);
  // Slots of 400-402 stay open in the child; at the limit, 403 cannot open
  // until one closes.
  EXPECT_EQ(
      rttest::run_probe({"flags", "32",  "r",  "400", "0",      "40",  "r",   "401", "0",  "40",
                         "r",     "402", "0",  "40",  "nofile", "r",   "403", "0",   "40", "w",
                         "403",   "0",   "40", "5",   "r",      "400", "0",   "40"}),
      0);
  // The parent filled table 403 with 9, so the value 5 proves that the child's write reached the
  // disk after the descriptor limit was set.
  EXPECT_EQ(rttest::bytes_at(path("TBA403.1VN"), 0, 40), std::string(40, '\x05'));
}

// A table cut by another process under an open slot makes the read short;
// the retry reopens the file and answers from it. A folder in the file's
// place fails the retry too.
TEST_F(RectableFiles, FailedAccessIsRetriedOnceAfterClosingEverything) {
  Ctx ctx(kStream, true);
  const auto r = record(40, 4);
  // Ten records make 400 bytes. The appends leave the slot closed, which is why a read follows to
  // open it with a count of ten.
  for (int n = 0; n < 10; ++n) ASSERT_EQ(RECTABLE_c_grava(&ctx, 250, n, r.data(), 40), 0);
  auto buf = record(40, 0);
  ASSERT_EQ(RECTABLE_c_le(&ctx, 250, 0, buf.data(), 40), 0);
  // Cutting to 120 bytes leaves records 0-2, but the open slot still counts ten. Record 5 passes
  // that stale count and comes back short. After the reopening the count is three, so the final
  // answer is 2, no such record, rather than 1.
  ASSERT_EQ(::truncate(path("TBA250.1VN").c_str(), 120), 0);
  ctx.messages.clear();
  buf = record(40, 0xEE);
  EXPECT_EQ(RECTABLE_c_le(&ctx, 250, 5, buf.data(), 40), 2);
  EXPECT_EQ(buf, record(40, 0));
  ASSERT_EQ(ctx.messages.size(), 2u) << ctx.all();
  // A short read at the end of a file is no system error, which is why the text carries errno 0.
  EXPECT_EQ(ctx.messages[0],
            "RECTABLE_le(250,5,\"TBA\",\".1VN\"):falha ao ler(40),errno=0[Success]");
  EXPECT_EQ(ctx.messages[1], "RECTABLE_le(250,5,\"TBA\",\".1VN\"):falha de novo(40)=1");
  // Record 2 occupies bytes 80-119, the last ones kept by the cut, and must still be readable
  // through the reopened slot.
  EXPECT_EQ(RECTABLE_c_le(&ctx, 250, 2, buf.data(), 40), 0);
  EXPECT_EQ(buf, r);

  // The last read left the slot open, and an unlinked file stays readable through an open
  // descriptor. Emptying it first makes the next read fall short; otherwise record 1 would be
  // answered from the old file and the folder would never be met.
  ASSERT_EQ(::truncate(path("TBA250.1VN").c_str(), 0), 0);
  ASSERT_EQ(::unlink(path("TBA250.1VN").c_str()), 0);
  // The folder takes the table's name, so reopening for reading and writing fails with errno 21
  // and the retry cannot succeed.
  ASSERT_EQ(::mkdir(path("TBA250.1VN").c_str(), 0755), 0);
  ctx.messages.clear();
  EXPECT_EQ(RECTABLE_c_le(&ctx, 250, 1, buf.data(), 40), 1);
  EXPECT_EQ(buf, record(40, 0));
  EXPECT_TRUE(ctx.saw("falha de novo(40)=1")) << ctx.all();
  EXPECT_TRUE(ctx.saw(
      "agrup_abre(250,1,\"TBA\",\".1VN\"):falha em fopen(r+),tent=1,errno=21[Is a directory]"))
      << ctx.all();
  // This message comes last, once the retry has failed too, and carries the result 1 that the
  // caller gets.
  EXPECT_EQ(ctx.messages.back(), "RECTABLE_le(250,1,\"TBA\",\".1VN\"):falha retentou(40)=1");
  // Writes go the same way.
  ctx.messages.clear();
  EXPECT_EQ(RECTABLE_c_grava(&ctx, 250, 0, r.data(), 40), 1);
  EXPECT_EQ(ctx.messages.back(), "local_grava(250,0,\"TBA\",\".1VN\"):falha retentou(40)=1");
}

// The notification function rewrites the record on disk each time it sees a
// write's result, so every re-read differs; the write is repeated and, after
// the third difference, counted as done.
void corrupt_on_write(Ctx* self, const std::string& m) {
  // Just the success message of this table's write triggers the damage. It comes after the data is
  // written and before the comparison, the one moment when a change on disk makes the re-read
  // differ.
  if (m.rfind("local_grava(\"TBA\",251,\".1VN\")=0", 0) != 0) return;
  // A separate descriptor is used so that the position and state of the library's own stream are
  // not touched.
  const int fd = ::open(self->hook_path.c_str(), O_WRONLY);
  if (fd < 0) return;
  // An X followed by 39 zero bytes differs from records filled with 6 or 7, so the comparison is
  // bound to fail.
  const char junk[40] = {'X'};
  // Byte 40 is the start of record 1 at size 40, the record that the verification test writes.
  if (::pwrite(fd, junk, sizeof junk, 40) != 40) {}
  ::close(fd);
}

// Damages the first matching write and then unhooks itself, so that the repeated write is left
// alone and reads back equal.
void corrupt_once(Ctx* self, const std::string& m) {
  // The check is repeated here because other messages may come first; without it, one of them
  // would remove the hook before any damage was done.
  if (m.rfind("local_grava(\"TBA\",251,\".1VN\")=0", 0) != 0) return;
  corrupt_on_write(self, m);
  self->hook = nullptr;
}

TEST_F(RectableFiles, VerificationRepeatsAWriteThatReadsBackDifferent) {
  for (bool always : {true, false}) {
    SCOPED_TRACE(always ? "rewritten every time" : "rewritten once");
    // Both passes start without the table, so the first write creates it with record 0 as filler
    // and the second one overwrites record 1 in place.
    std::filesystem::remove(path("TBA251.1VN"));
    Ctx ctx(kStream | RECTABLE_VERIFICA, true);
    const auto r = record(40, 6);
    ASSERT_EQ(RECTABLE_c_grava(&ctx, 251, 1, r.data(), 40), 0);
    // Success messages appear above detail 50, and the hook depends on seeing one. It is raised
    // after the first write, which must go through undisturbed.
    ctx.ctx.detalhe = 52;
    ctx.hook_path = path("TBA251.1VN");
    ctx.hook = always ? corrupt_on_write : corrupt_once;
    ctx.messages.clear();
    const auto r2 = record(40, 7);
    EXPECT_EQ(RECTABLE_c_grava(&ctx, 251, 1, r2.data(), 40), 0);
    if (always) {
      // Three writes, each followed by a failed comparison, and then the call still answers 0.
      // There is no fourth attempt.
      EXPECT_EQ(ctx.count("local_grava(\"TBA\",251,\".1VN\")=0"), 3) << ctx.all();
      EXPECT_TRUE(ctx.saw("local_grava(251,1,\"TBA\",\".1VN\"):falha na comparacao[1/3]"));
      EXPECT_TRUE(ctx.saw("falha na comparacao[2/3]"));
      EXPECT_TRUE(ctx.saw("falha na comparacao[3/3]"));
      EXPECT_FALSE(ctx.saw("[4/3]"));
    } else {
      // The first write is damaged and compared as different, the second matches: two writes, one
      // comparison message, and the value 7 on disk.
      EXPECT_EQ(ctx.count("local_grava(\"TBA\",251,\".1VN\")=0"), 2) << ctx.all();
      EXPECT_EQ(ctx.count("na comparacao"), 1);
      EXPECT_EQ(rttest::bytes_at(path("TBA251.1VN"), 40, 40), std::string(40, '\x07'));
    }
  }
}

struct TraceCounts {
  int syncs = 0;
  int closes = 0;
};

// fdatasync/fsync and close calls on the descriptors of one table file.
TraceCounts count_on_file(const std::vector<std::string>& lines, const std::string& file) {
  TraceCounts t;
  // Maps a descriptor number to whether it currently belongs to the table. Numbers are reused by
  // the system, so an entry must be switched off at close.
  std::map<std::string, bool> fds;
  // The number of a traced process may precede the call. A failed open returns -1, which the
  // digits after the equals sign do not match, so it is not entered.
  const std::regex opened("^(?:\\d+ +)?openat\\(.*\"[^\"]*" + file + "\".*\\) = (\\d+)");
  const std::regex call("^(?:\\d+ +)?(fdatasync|fsync|close)\\((\\d+)\\)");
  std::smatch m;
  for (const std::string& l : lines) {
    if (std::regex_search(l, m, opened)) {
      // The creation's own descriptor (O_EXCL) is not a table slot.
      if (l.find("O_EXCL") == std::string::npos) fds[m[1]] = true;
    } else if (std::regex_search(l, m, call) && fds.count(m[2]) && fds[m[2]]) {
      if (m[1] == "close") {
        ++t.closes;
        // From here on the same number may belong to another file, and its calls must not be
        // counted until the table is opened under it again.
        fds[m[2]] = false;
      } else {
        ++t.syncs;
      }
    }
  }
  return t;
}

// Every case makes three appends and then three overwrites. Closing after each write gives 6
// closes. Under 0x20 or 0x22 the appends close three times and the overwrites share one slot that
// is closed at the end, so 4. Flag 2 drops the syncs from 6 to 0.
TEST_F(RectableFiles, EveryWriteIsCommittedUnlessFlushOnlyAndClosedWithFlag10) {
  if (!rttest::strace_works(path("check.txt"))) GTEST_SKIP() << "strace cannot trace here";
  struct Case {
    const char* what;
    std::vector<std::string> context;
    int syncs;
    int closes;
  } cases[] = {
      {"default settings (0x10)", {"cfg"}, 6, 6},
      {"flags 0x20", {"flags", "32"}, 6, 4},
      {"flush only 0x22", {"flags", "34"}, 0, 4},
      {"close after write 0x30", {"flags", "48"}, 6, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A table left from the previous case would turn the three appends into overwrites and change
    // the number of closes.
    std::filesystem::remove(path("TBA250.1VN"));
    const std::string trace = path("trace.txt");
    std::vector<std::string> argv(c.context.begin(), c.context.end());
    // The fill range excludes its end: 0 to 3 writes records 0, 1 and 2 with the value 7. The w
    // commands then overwrite those same records with 9.
    for (const char* a : {"fill", "250", "40", "0",  "3", "7", "w",   "250", "0",  "40", "9",
                          "w",    "250", "1",  "40", "9", "w", "250", "2",   "40", "9"})
      argv.push_back(a);
    ASSERT_EQ(rttest::run_probe_traced(trace, "openat,fdatasync,fsync,close", argv), 0);
    const TraceCounts t = count_on_file(rttest::lines_of(trace), "TBA250.1VN");
    EXPECT_EQ(t.syncs, c.syncs);
    EXPECT_EQ(t.closes, c.closes);
    // Three records of 40 bytes: the overwrites must not lengthen the table.
    EXPECT_EQ(file_size(path("TBA250.1VN")), 120);
  }
}

TEST_F(RectableFiles, SettingsFileIsReadOncePerContext) {
  // The bit 0x10 is added first, then the lines apply in order: 0x01 becomes 0x11, and
  // FLAGS_SETA=4 makes it 0x15. FLAGS replaces everything, 0x10 included, and keeps 8 bits, so 300
  // becomes 44. Keys ignore case and must begin the line, and a second setting on the same line is
  // not taken.
  struct Case {
    const char* content;
    uint8_t initial;
    uint8_t flags;
    uint8_t detail;
  } cases[] = {
      {nullptr, 0x01, 0x11, 0},
      {"FLAGS=2\n", 0x01, 0x02, 0},
      {"flags=300\n", 0, 300 & 0xFF, 0},
      {"FLAGS_SETA=4\n", 0x01, 0x15, 0},
      {"FLAGS_RESETA=16\n", 0x01, 0x01, 0},
      {"verificando\n", 0, 0x14, 0},
      {"VERIFICANDO_SEMPRE\n", 0, 0x14, 0},
      {"DIRETO_NAO\n", 0, 0x30, 0},
      {"Detalhe=12\n", 0, 0x10, 12},
      {"FLAGS=0 DETALHE=5\n", 0, 0x00, 0},
      {"FLAGS=0\nFLAGS_SETA=2\nDETALHE=3\n", 0x40, 0x02, 3},
      {"# comment\nXFLAGS=1\n", 0, 0x10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content ? c.content : "(no file)");
    std::filesystem::remove(path("RECTABLE.CFG"));
    if (c.content) {
      ASSERT_TRUE(write_file(path("RECTABLE.CFG"), c.content));
    }
    Ctx ctx(c.initial);
    auto buf = record(40, 0);
    // Any first call triggers the reading of the settings. Its own result does not matter here and
    // is not checked.
    RECTABLE_c_le(&ctx, 250, 0, buf.data(), 40);
    EXPECT_EQ(ctx.ctx.configuracao_lida, 1);
    EXPECT_EQ(ctx.ctx.flags, c.flags);
    EXPECT_EQ(ctx.ctx.detalhe, c.detail);
    // A later change of the file does not reach this context.
    ASSERT_TRUE(write_file(path("RECTABLE.CFG"), "FLAGS=64\nDETALHE=99\n"));
    // Closing and then writing gives the context two more chances to read the changed settings,
    // whose values 64 and 99 appear in none of the expected results.
    RECTABLE_c_fecha(&ctx, 250, 40);
    RECTABLE_c_grava(&ctx, 250, 0, buf.data(), 40);
    EXPECT_EQ(ctx.ctx.flags, c.flags);
    EXPECT_EQ(ctx.ctx.detalhe, c.detail);
  }
  // Close and empty calls read it too.
  ASSERT_TRUE(write_file(path("RECTABLE.CFG"), "DETALHE=7\n"));
  // Two contexts are needed because the first call on a context uses up its one reading.
  Ctx a(0), b(0);
  RECTABLE_c_fecha(&a, 250, 40);
  RECTABLE_c_zera(&b, 251, 40);
  EXPECT_EQ(a.ctx.detalhe, 7);
  EXPECT_EQ(b.ctx.detalhe, 7);
}

TEST_F(RectableFiles, MessagesCarryTheirArgumentsAndTheErrorText) {
  Ctx ctx(kStream, true);
  // The folder does not exist, so the table can be neither opened nor created, and the failure has
  // a predictable error text.
  ctx.ctx.diretorio = "nosuch/";
  auto buf = record(40, 0x55);
  EXPECT_EQ(RECTABLE_c_le(&ctx, 250, 3, buf.data(), 40), 1);
  EXPECT_EQ(buf, record(40, 0));
  ASSERT_FALSE(ctx.messages.empty());
  EXPECT_EQ(
      ctx.messages[0],
      "agrup_abre(250,3,\"TBA\",\".1VN\"):falha em fopen(w+),errno=2[No such file or directory]");
  // The table number given with a notification is kept at the same index as its text.
  EXPECT_EQ(ctx.tables[0], 250);
  // Every system error text is at most 49 characters on one line.
  const std::regex bracket("\\[([^\\]]*)\\]$");
  for (const std::string& m : ctx.messages) {
    std::smatch s;
    if (std::regex_search(m, s, bracket)) {
      EXPECT_LE(s[1].length(), 49);
      EXPECT_EQ(s[1].str().find('\n'), std::string::npos);
    }
  }

  // Results: failures from detail 10, successes above 50, open direct files
  // when the detail is odd.
  struct Case {
    int detail;
    int table;
    const char* expected;  // null: no result message
  } cases[] = {
      {0, 250, nullptr},
      {10, 250, nullptr},
      {10, 260, "RECTABLE_le(\"TBA\",260,\".1VN\")=2"},
      {11, 260, "RECTABLE_le(\"TBA\",260,\".1VN\")=2[0 abertos]"},
      {50, 250, nullptr},
      {51, 250, "RECTABLE_le(\"TBA\",250,\".1VN\")=0[0 abertos]"},
      {52, 250, "RECTABLE_le(\"TBA\",250,\".1VN\")=0"},
  };
  Ctx ok(kStream, true);
  const auto r = record(40, 1);
  ASSERT_EQ(RECTABLE_c_grava(&ok, 250, 0, r.data(), 40), 0);
  ASSERT_EQ(RECTABLE_c_grava(&ok, 260, 0, r.data(), 40), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    ok.ctx.detalhe = static_cast<uint8_t>(c.detail);
    ok.messages.clear();
    // Both tables hold one record, so record 5 of table 260 answers 2 and record 0 of table 250
    // answers 0.
    RECTABLE_c_le(&ok, c.table, c.table == 260 ? 5 : 0, buf.data(), 40);
    std::vector<std::string> results;
    // The quote after the parenthesis separates result messages from error messages, which put the
    // table number there.
    for (const std::string& m : ok.messages)
      if (m.rfind("RECTABLE_le(\"", 0) == 0) results.push_back(m);
    if (c.expected) {
      ASSERT_EQ(results.size(), 1u) << ok.all();
      EXPECT_EQ(results[0], c.expected);
    } else {
      EXPECT_TRUE(results.empty()) << ok.all();
    }
  }
  // Emptying reports the file name from detail 10.
  ok.ctx.detalhe = 10;
  ok.messages.clear();
  // The first call removes the file. The second finds none and must report that nothing was
  // removed, so both texts appear.
  RECTABLE_c_zera(&ok, 250, 40);
  RECTABLE_c_zera(&ok, 250, 40);
  EXPECT_TRUE(ok.saw("TBA250.1VN removido")) << ok.all();
  EXPECT_TRUE(ok.saw("TBA250.1VN NAO removido"));
  EXPECT_FALSE(file_exists(path("TBA250.1VN")));
  // A new file is announced.
  ok.messages.clear();
  // Reading a table that does not exist creates its file, which is what sets off the message.
  RECTABLE_c_le(&ok, 270, 0, buf.data(), 40);
  EXPECT_TRUE(ok.saw("agrup_abre(\"TBA\",270,\".1VN\"):arquivo criado")) << ok.all();
}

// Two processes on one table: creation never empties a file the other one
// filled, and an open slot sees records the other process appended.
TEST_F(RectableFiles, TablesSharedWithAnotherProcessStayWhole) {
  // The outcome depends on which process creates the table first, so the race is run many times to
  // meet different orders.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::filesystem::remove(path("TBA260.1VN"));
    // The start signal of the previous round must be gone, or the child would begin before this
    // process is ready.
    std::filesystem::remove(path("go"));
    const int pid = vorn::plat::proc::start(
        {rttest::probe(), "flags", "48", "wait", path("go"), "fill", "260", "40", "0", "30", "8"});
    ASSERT_GT(pid, 0);
    Ctx ctx(kStream | RECTABLE_FECHA, true);
    auto buf = record(40, 0);
    // Creating this file releases the waiting child, so that its first write and the reads below
    // compete to create the table.
    ASSERT_TRUE(write_file(path("go"), ""));
    for (int k = 0; k < 30; ++k) {
      // The answer may be 0 or 2 depending on how far the child has got, so it is not checked. The
      // close after it makes the next read open the table afresh.
      RECTABLE_c_le(&ctx, 260, 0, buf.data(), 40);
      RECTABLE_c_fecha(&ctx, 260, 40);
    }
    ASSERT_EQ(vorn::plat::proc::wait(pid), 0);
    // All 30 records must survive with the value 8. A creation that emptied an existing file would
    // leave zeros or a shorter table.
    EXPECT_EQ(read_file(path("TBA260.1VN")), std::string(30 * 40, '\x08'));
  }

  // A slot opened at 5 records; the other process appends 5-7.
  for (bool read_first : {true, false}) {
    SCOPED_TRACE(read_first ? "read record 7, then write 8" : "write record 8 at once");
    std::filesystem::remove(path("TBA261.1VN"));
    Ctx ctx(kStream, true);
    const auto mine = record(40, 1);
    for (int n = 0; n < 5; ++n) ASSERT_EQ(RECTABLE_c_grava(&ctx, 261, n, mine.data(), 40), 0);
    auto buf = record(40, 0);
    ASSERT_EQ(RECTABLE_c_le(&ctx, 261, 0, buf.data(), 40), 0);
    // This is the count taken when the slot was opened. The child's appends do not change it, so
    // it is out of date from here on.
    ASSERT_EQ(ctx.ctx.slots[0].registros, 5);
    ASSERT_EQ(rttest::run_probe({"flags", "48", "fill", "261", "40", "5", "8", "2"}), 0);
    // Reading record 7 first meets the stale count in a read. Writing record 8 at once is the
    // harder case: by the old count of 5, records 5-7 look missing and would be filled with zeros
    // over the child's data.
    if (read_first) {
      EXPECT_EQ(RECTABLE_c_le(&ctx, 261, 7, buf.data(), 40), 0);
      EXPECT_EQ(buf, record(40, 2));
    }
    const auto eight = record(40, 3);
    EXPECT_EQ(RECTABLE_c_grava(&ctx, 261, 8, eight.data(), 40), 0);
    // Byte 200 is the start of record 5 and 120 bytes are three records, so this covers exactly
    // what the child appended.
    EXPECT_EQ(rttest::bytes_at(path("TBA261.1VN"), 200, 120), std::string(120, '\x02'));
    EXPECT_EQ(rttest::bytes_at(path("TBA261.1VN"), 320, 40), std::string(40, '\x03'));
  }
}

TEST_F(RectableFiles, BadInputGetsItsResultAndWritesNothing) {
  Ctx ctx(kStream, true);
  auto buf = record(40, 0x77);
  const auto r = record(40, 1);
  // The calls run while the array is being built, in the order of its rows, and share one context
  // and one buffer. The loop below merely compares the stored results.
  struct Case {
    const char* what;
    int got;
    int want;
  } cases[] = {
      {"read size 0", RECTABLE_c_le(&ctx, 250, 0, buf.data(), 0), 1},
      {"write size -1", RECTABLE_c_grava(&ctx, 250, 0, r.data(), -1), 1},
      {"read table -1", RECTABLE_c_le(&ctx, -1, 0, buf.data(), 40), 1},
      {"read record -1", RECTABLE_c_le(&ctx, 250, -1, buf.data(), 40), 1},
      {"write table -1", RECTABLE_c_grava(&ctx, -1, 0, r.data(), 40), 1},
      {"write record -1", RECTABLE_c_grava(&ctx, 250, -1, r.data(), 40), 1},
      {"direct write record -1", RECTABLE_c_grava(&ctx, 5, -1, r.data(), 40), 1},
      {"null context read", RECTABLE_c_le(nullptr, 250, 0, buf.data(), 40), 1},
      {"null context write", RECTABLE_c_grava(nullptr, 250, 0, r.data(), 40), 1},
      {"null context close", RECTABLE_c_fecha(nullptr, 250, 40), 0},
      {"null context empty", RECTABLE_c_zera(nullptr, 250, 40), 0},
      {"null read buffer", RECTABLE_c_le(&ctx, 250, 0, nullptr, 40), 1},
      {"null write buffer", RECTABLE_c_grava(&ctx, 250, 0, nullptr, 40), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // The buffer began as 0x77, so the refused reads that were given a usable buffer and size have
  // cleared it.
  EXPECT_EQ(buf, record(40, 0));
  EXPECT_EQ(RECTABLE_c_encerra(nullptr), nullptr);
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir()))
    files.push_back(e.path().filename().string());
  // The text after the check is evaluated only if the check fails, that is, when the list has an
  // element, so front() is never called on an empty list.
  EXPECT_TRUE(files.empty()) << files.front();
}

TEST_F(RectableFiles, CopyAndSwapMoveTheFirstRecords) {
  Ctx ctx(kStream, true);
  for (int n = 0; n < 4; ++n) {
    // The high digit names the table and the low one the record, so any record found in the wrong
    // place can be recognised by its value.
    const auto a = record(16, static_cast<unsigned char>(0xA0 + n));
    const auto b = record(16, static_cast<unsigned char>(0xB0 + n));
    ASSERT_EQ(RECTABLE_c_grava(&ctx, 300, n, a.data(), 16), 0);
    ASSERT_EQ(RECTABLE_c_grava(&ctx, 301, n, b.data(), 16), 0);
  }
  // The caller provides the working buffers: a copy needs one record of space, a swap needs two.
  auto x = record(16, 0), y = record(16, 0);
  EXPECT_EQ(RECTABLE_c_copia(&ctx, 300, 302, 3, x.data(), 16), 0);
  // Three of the four records are copied, 3*16 = 48 bytes; the fourth stays out.
  EXPECT_EQ(file_size(path("TBA302.1VN")), 48);
  EXPECT_EQ(read_file(path("TBA302.1VN")), read_file(path("TBA300.1VN")).substr(0, 48));
  EXPECT_EQ(RECTABLE_c_swap(&ctx, 300, 301, 2, x.data(), y.data(), 16), 0);
  const std::string a = read_file(path("TBA300.1VN")), b = read_file(path("TBA301.1VN"));
  EXPECT_EQ(a.substr(0, 16), std::string(16, '\xB0'));
  EXPECT_EQ(a.substr(16, 16), std::string(16, '\xB1'));
  // Record 2 is the first one beyond the swapped two and must keep its own value.
  EXPECT_EQ(a.substr(32, 16), std::string(16, '\xA2'));
  EXPECT_EQ(b.substr(0, 16), std::string(16, '\xA0'));
  EXPECT_EQ(b.substr(48, 16), std::string(16, '\xB3'));
  // Failures are ignored: copying from a table without records writes zeros.
  EXPECT_EQ(RECTABLE_c_copia(&ctx, 390, 391, 2, x.data(), 16), 0);
  // Reading the missing records clears the buffer, and the copy writes that buffer anyway: two
  // records of 16 zero bytes.
  EXPECT_EQ(read_file(path("TBA391.1VN")), std::string(32, '\0'));
}

// The default context copies the default cells once, at its first call.
TEST_F(RectableFiles, DefaultContextTakesTheCellsOnce) {
  *RECTABLE_aponta_flags() = 0x120;  // low 8 bits: 0x20
  // Four bytes are the three letters and their NUL, which fill the prefix field completely.
  std::memcpy(RECTABLE_aponta_prefixo(), "DEF", 4);
  std::memcpy(RECTABLE_aponta_sufixo(), ".TAB", 5);
  std::filesystem::create_directory(path("d"));
  *RECTABLE_aponta_diretorio() = "d/";
  const auto r = record(24, 2);
  // The first call on the default context, which freezes the cells set above. The other tests use
  // their own contexts or a child process; a default call made earlier in the same process would
  // make these settings arrive too late.
  ASSERT_EQ(RECTABLE_grava(5, 1, r.data(), 24), 0);
  EXPECT_EQ(file_size(path("d/DEF005.TAB")), 48);
  RECTABLE_CTX* got = nullptr;
  // The same pointer is both returned and stored through the argument.
  RECTABLE_CTX* ctx = RECTABLE_pega_contexto(&got);
  EXPECT_EQ(got, ctx);
  EXPECT_EQ(ctx->flags, 0x30);  // 0x10 set before the settings were read
  EXPECT_EQ(ctx->direto, nullptr);
  // The cells can still be changed, but the context keeps its copy: the next read must find the
  // record under DEF, and no table named NEW may appear.
  std::memcpy(RECTABLE_aponta_prefixo(), "NEW", 4);
  auto buf = record(24, 0);
  EXPECT_EQ(RECTABLE_le(5, 1, buf.data(), 24), 0);
  EXPECT_EQ(buf, r);
  // Writing record 1 left two records, 0 and 1, so record 2 is beyond the end.
  EXPECT_EQ(RECTABLE_le(5, 2, buf.data(), 24), 2);
  auto y = record(24, 0);
  EXPECT_EQ(RECTABLE_copia(5, 6, 2, buf.data(), 24), 0);
  EXPECT_EQ(RECTABLE_swap(5, 6, 2, buf.data(), y.data(), 24), 0);
  EXPECT_EQ(file_size(path("d/DEF006.TAB")), 48);
  EXPECT_EQ(RECTABLE_fecha(5, 24), 0);
  EXPECT_EQ(RECTABLE_zera(6, 24), 0);
  EXPECT_FALSE(file_exists(path("d/DEF006.TAB")));
  EXPECT_FALSE(file_exists(path("d/NEW005.TAB")));
}

// The default context is closed when the process ends: a slot left open by
// an overwrite is closed by the library, not only by the exit.
TEST_F(RectableFiles, DefaultContextIsClosedAtExit) {
  if (!rttest::strace_works(path("check.txt"))) GTEST_SKIP() << "strace cannot trace here";
  // FLAGS replaces all bits, including the default 0x10 that would close the slot after the
  // overwrite and leave nothing open for the exit.
  ASSERT_TRUE(write_file(path("RECTABLE.CFG"), "FLAGS=32\n"));
  const std::string trace = path("trace.txt");
  ASSERT_EQ(rttest::run_probe_traced(trace, "openat,fdatasync,fsync,close",
                                     {"dw", "250", "0", "40", "1", "dw", "250", "0", "40", "2"}),
            0);
  const TraceCounts t = count_on_file(rttest::lines_of(trace), "TBA250.1VN");
  // The first dw appends record 0 and closes, the second overwrites it in a reopened slot; both
  // are committed.
  EXPECT_EQ(t.syncs, 2);
  EXPECT_EQ(t.closes, 2);  // after the append, and at exit
  EXPECT_EQ(read_file(path("TBA250.1VN")), std::string(40, '\x02'));
}

// A host notification that throws something that is no std::exception: the
// read answers 1 with the buffer zeroed (an empty table would answer 2), and
// the table works afterwards.
struct HostAbort {};
void throw_on_message(Ctx*, const std::string&) { throw HostAbort{}; }

TEST_F(RectableFiles, ANotificationThatThrowsFailsOnlyThatCall) {
  Ctx ctx(kStream, true);
  ctx.hook = throw_on_message;
  auto buf = record(40, 0xFF);
  EXPECT_EQ(RECTABLE_c_le(&ctx, 7, 0, buf.data(), 40), 1);  // "arquivo criado" threw
  EXPECT_EQ(buf, record(40, 0));
  // The text is recorded before the hook runs, so it can be checked although the hook threw.
  EXPECT_TRUE(ctx.saw("arquivo criado")) << ctx.all();
  ctx.hook = nullptr;
  // The file had already been created when the hook threw, so the same read now finds an empty
  // table and answers 2. The write and read that follow show that the slot can still be used.
  EXPECT_EQ(RECTABLE_c_le(&ctx, 7, 0, buf.data(), 40), 2);
  const auto one = rttest::record_pattern(40, 1);
  EXPECT_EQ(RECTABLE_c_grava(&ctx, 7, 0, one.data(), 40), 0) << ctx.all();
  EXPECT_EQ(RECTABLE_c_le(&ctx, 7, 0, buf.data(), 40), 0);
  EXPECT_EQ(buf, one);
}

}  // namespace
