// The circular memory log (capture, flush, discard, switching on and off,
// allocation failures, uninstallation, threads, commits seen by strace) and
// the character mirror.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "support.hpp"
#include "vorn/testing/support.hpp"
#include "vorn/plat/proc.hpp"

namespace logcore_test {
namespace {

using vorn::testing::file_exists;
using vorn::testing::read_file;

// A flush writes this line ahead of the held lines when some were lost. It carries no prefix, and
// `n` is the sum of the lines overwritten, discarded or lost to a failed allocation.
std::string note(int n) { return "--Descarte=" + std::to_string(n) + ".\r\n"; }
// One whole entry as mode 66 writes it: compact time, thread id, a space, the text, CR LF. At the
// test time of 14:05:37 the compact time is "E5b": E is 14, 5 is 05 and b is 37.
std::string entry(const std::string& text) { return p66() + text + "\r\n"; }

// Follows one log file at a time: `file_` and `base_` belong to the latest installed() call, so a
// second call in the same test makes added() look at the new file.
class Ring : public LogTest {
 protected:
  // An installed appending log; `base_` is its content after installation.
  LOGCORE_LOG& installed(const std::string& file, uint8_t options = LOGCORE_OPC_APPEND) {
    LOGCORE_LOG& log = make("LGR", path(file), 66, options);
    // Installation writes the header and the event lines, so it has to come before the read into
    // `base_`; otherwise added() would count them as test output.
    LOGCORE_instala(&log, 0);
    file_ = path(file);
    base_ = read_file(file_);
    return log;
  }
  // What was written to the file since installation.
  std::string added() const {
    const std::string now = read_file(file_);
    // compare() also copes with a file that is now shorter than `base_`: it reports a difference
    // and does not throw.
    EXPECT_EQ(now.compare(0, base_.size(), base_), 0) << "the installed content changed";
    // The size check keeps substr() from throwing std::out_of_range when the file has shrunk or
    // vanished; the result is then empty.
    return now.size() > base_.size() ? now.substr(base_.size()) : std::string();
  }
  std::string file_;
  std::string base_;
};

// Each case compares the file before and after a flush. The note counts overwritten and discarded
// lines together: with 3 slots, 5 entries and a discard, 2 were overwritten and 3 thrown away,
// which gives note(5), and the later m0 and m1 follow it. With nothing lost there is no note, and
// with nothing held either the flush writes nothing.
TEST_F(Ring, FlushWritesTheDiscardNoteThenTheLastLinesInOrder) {
  struct Case {
    const char* name;
    int capacity;
    int entries;
    bool discard_after;  // LOGCORE_bufcirc_descarta after the entries
    int more;            // entries after the discard
    std::string want;
  } cases[] = {
      {"fits", 5, 3, false, 0, entry("e0") + entry("e1") + entry("e2")},
      {"full", 3, 3, false, 0, entry("e0") + entry("e1") + entry("e2")},
      {"overrun", 3, 5, false, 0, note(2) + entry("e2") + entry("e3") + entry("e4")},
      {"wrapped twice", 2, 7, false, 0, note(5) + entry("e5") + entry("e6")},
      {"discarded", 3, 2, true, 1, note(2) + entry("m0")},
      {"overrun and discarded", 3, 5, true, 2, note(5) + entry("m0") + entry("m1")},
      {"discarded only", 3, 2, true, 0, note(2)},
      {"nothing", 3, 0, false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name is also the file name, so no case appends to the file of another.
    LOGCORE_LOG& log = installed(std::string(c.name) + ".LOG");
    LOGCORE_bufcirc_ativa(&log, c.capacity);
    for (int k = 0; k < c.entries; ++k) _LOGCORE_printf(&log, "e%d", k);
    if (c.discard_after) LOGCORE_bufcirc_descarta(&log);
    for (int k = 0; k < c.more; ++k) _LOGCORE_printf(&log, "m%d", k);
    EXPECT_EQ(added(), "") << "captured lines reached the file";
    LOGCORE_bufcirc_flush(&log);
    EXPECT_EQ(added(), c.want);
    // The buffer stays active and starts empty.
    _LOGCORE_printf(&log, "later");
    // Flushing does not switch the buffer off, so "later" is held and the file stays as it was.
    EXPECT_EQ(added(), c.want);
    LOGCORE_bufcirc_flush(&log);
    // The second flush brings "later" without a note, which shows that the first one also reset
    // the count of lost lines.
    EXPECT_EQ(added(), c.want + entry("later"));
  }
}

// An LF inside an entry gains its CR in memory as it does in the file, and the entry stays one
// held line with a single prefix, before the "a". The dump is held like any other entry, and its
// null second text counts as empty.
TEST_F(Ring, HeldLinesCarryDumpsAndNewlinesWithCrLf) {
  LOGCORE_LOG& log = installed("D.LOG");
  LOGCORE_bufcirc_ativa(&log, 10);
  _LOGCORE_printf(&log, "a\nb");
  LOGCORE_dump(&log, "RX", nullptr, "AB", 2);
  LOGCORE_bufcirc_flush(&log);
  EXPECT_EQ(added(), p66() + "a\r\nb\r\n" + entry("RX[2]4142 AB"));
}

// The buffer needs the state that installation creates. Without it the five calls neither create
// that state nor touch the file, so `estado` stays null and the file does not exist until the
// first direct entry.
TEST_F(Ring, RecordWithoutStateIsLeftAlone) {
  LOGCORE_LOG& log = make("LGN", path("N.LOG"), 66, LOGCORE_OPC_APPEND);
  LOGCORE_bufcirc_ativa(&log, 10);
  LOGCORE_bufcirc_flush(&log);
  LOGCORE_bufcirc_descarta(&log);
  LOGCORE_bufcirc_desativa(&log);
  LOGCORE_bufcirc_ativa(&log, 0);
  EXPECT_EQ(log.estado, nullptr);
  EXPECT_FALSE(file_exists(path("N.LOG")));
  // The buffer was never switched on: the entry goes to the file.
  _LOGCORE_printf(&log, "direto");
  EXPECT_EQ(lines(read_file(path("N.LOG"))).back(), p66() + "direto");
  // Null records.
  LOGCORE_bufcirc_ativa(nullptr, 3);
  LOGCORE_bufcirc_flush(nullptr);
  LOGCORE_bufcirc_descarta(nullptr);
  LOGCORE_bufcirc_desativa(nullptr);
}

// Activating with 0 slots has to act just like LOGCORE_bufcirc_desativa: flush first, then go back
// to direct writes. Three entries in 2 slots lose e0, hence note(1), e1 and e2.
TEST_F(Ring, SwitchingOffFlushesAndLinesGoToTheFileAgain) {
  for (const bool by_zero : {true, false}) {
    SCOPED_TRACE(by_zero ? "ativa 0" : "desativa");
    LOGCORE_LOG& log = installed(by_zero ? "Z.LOG" : "O.LOG");
    LOGCORE_bufcirc_ativa(&log, 2);
    for (int k = 0; k < 3; ++k) _LOGCORE_printf(&log, "e%d", k);
    if (by_zero) {
      LOGCORE_bufcirc_ativa(&log, 0);
    } else {
      LOGCORE_bufcirc_desativa(&log);
    }
    const std::string flushed = note(1) + entry("e1") + entry("e2");
    EXPECT_EQ(added(), flushed);
    _LOGCORE_printf(&log, "direto");
    EXPECT_EQ(added(), flushed + entry("direto"));
    LOGCORE_bufcirc_flush(&log);  // off: nothing more
    EXPECT_EQ(added(), flushed + entry("direto"));
  }
}

// Four entries pass through 2 slots, so e0 and e1 are lost and counted. Had the second activation
// enlarged the buffer to 50 slots, all four lines would be there without a note.
TEST_F(Ring, ActiveBufferKeepsItsSize) {
  LOGCORE_LOG& log = installed("K.LOG");
  LOGCORE_bufcirc_ativa(&log, 2);
  _LOGCORE_printf(&log, "e0");
  LOGCORE_bufcirc_ativa(&log, 50);  // neither resized nor emptied
  for (int k = 1; k < 4; ++k) _LOGCORE_printf(&log, "e%d", k);
  LOGCORE_bufcirc_flush(&log);
  EXPECT_EQ(added(), note(2) + entry("e2") + entry("e3"));
}

// The prefix is made when the entry is captured and not when it is flushed. The clock moves 23 s
// before the flush, yet the held line keeps E5b, while the direct entry gets E60: hour 14, minute
// 6, second 0.
TEST_F(Ring, PrefixShowsTheTimeOfCapture) {
  LOGCORE_LOG& log = installed("T.LOG");
  LOGCORE_bufcirc_ativa(&log, 4);
  _LOGCORE_printf(&log, "capturada");  // 14:05:37
  vt::advance_ms(23'000);              // 14:06:00
  LOGCORE_bufcirc_desativa(&log);
  _LOGCORE_printf(&log, "direta");
  EXPECT_EQ(added(), "E5b " + T() + " capturada\r\nE60 " + T() + " direta\r\n");
}

TEST_F(Ring, FlushMasksAndCountsHeldBytes) {
  // Masked: every held byte and the note are XORed, as direct writes are.
  LOGCORE_LOG& masked = make("LGM", path("M.LOG"), 66, LOGCORE_OPC_APPEND | LOGCORE_OPC_MASCARA);
  masked.mascara = 0x5A;
  LOGCORE_instala(&masked, 0);
  const std::string installed_text = read_file(path("M.LOG"));
  // One slot for two entries forces a loss, so that the note is part of the masked output too.
  LOGCORE_bufcirc_ativa(&masked, 1);
  _LOGCORE_printf(&masked, "segredo nenhum");
  _LOGCORE_printf(&masked, "x");
  LOGCORE_bufcirc_flush(&masked);
  std::string want = note(1) + entry("x");
  // XOR with the same byte both masks and unmasks, so the expected text is masked here instead of
  // decoding the file.
  for (char& ch : want) ch = static_cast<char>(ch ^ 0x5A);
  EXPECT_EQ(read_file(path("M.LOG")), installed_text + want);

  // Fixed size, almost full: the flush stops at the limit.
  constexpr int32_t kLimit = 600;
  LOGCORE_LOG& fixed = make("LGF", path("F.LOG"), 66, 0, kLimit);
  LOGCORE_instala(&fixed, 0);
  // Picks an entry length that leaves exactly 10 free bytes: the limit, less those 10, the bytes
  // already used, the prefix and the closing CR LF.
  const int text = kLimit - 10 - fixed.posicao - static_cast<int>(p66().size()) - 2;
  ASSERT_GT(text, 0);
  // An entry is cut at 499 characters; a longer text would be shortened and `posicao` would not
  // land on kLimit - 10.
  ASSERT_LT(text, 500);
  _LOGCORE_printf(&fixed, "%s", std::string(static_cast<std::size_t>(text), 'd').c_str());
  ASSERT_EQ(fixed.posicao, kLimit - 10);
  LOGCORE_bufcirc_ativa(&fixed, 3);
  _LOGCORE_printf(&fixed, "0123456789abcdef");
  LOGCORE_bufcirc_flush(&fixed);
  const std::string content = read_file(path("F.LOG"));
  ASSERT_EQ(content.size(), static_cast<std::size_t>(kLimit));
  // The held line is longer than the 10 bytes left, so just its first 10 bytes reach the file and
  // the file keeps its size of 600.
  EXPECT_EQ(content.substr(kLimit - 10), entry("0123456789abcdef").substr(0, 10));
  EXPECT_EQ(fixed.posicao, kLimit);
}

// Activation is all or nothing: if the slots cannot be had, the log goes on writing straight to
// the file. The INT32_MAX case injects no failure; the request itself has to be turned down.
TEST_F(Ring, FailedSlotAllocationLeavesTheBufferOff) {
  struct Case {
    const char* name;
    int fail_at;  // allocation that fails (0: none)
    int slots;
  } cases[] = {
      {"first allocation", 1, 3}, {"second allocation", 2, 3}, {"INT32_MAX slots", 0, INT32_MAX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LOGCORE_LOG& log = installed(std::string("A") + std::to_string(c.fail_at) + ".LOG");
    {
      // The guard lives just for this block, so the failure hits the activation and not the
      // entries that follow.
      vt::FailAllocation fail(c.fail_at);
      LOGCORE_bufcirc_ativa(&log, c.slots);
    }
    _LOGCORE_printf(&log, "no arquivo");
    EXPECT_EQ(added(), entry("no arquivo"));
    LOGCORE_bufcirc_flush(&log);
    // With the buffer off a flush adds nothing, not even a note.
    EXPECT_EQ(added(), entry("no arquivo"));
    // A later activation that can allocate works.
    LOGCORE_bufcirc_ativa(&log, 2);
    _LOGCORE_printf(&log, "retida");
    EXPECT_EQ(added(), entry("no arquivo"));
    LOGCORE_bufcirc_desativa(&log);
    EXPECT_EQ(added(), entry("no arquivo") + entry("retida"));
  }
}

// A line that runs out of memory is dropped whole, never kept as a fragment. It counts as one lost
// line, although the 4 slots were not full.
TEST_F(Ring, LineThatCannotGrowIsLostWholeAndCounted) {
  // 1: the line's first allocation fails; 2: its second growth, mid-line.
  for (const int fail_at : {1, 2}) {
    SCOPED_TRACE(fail_at);
    LOGCORE_LOG& log = installed("G" + std::to_string(fail_at) + ".LOG");
    LOGCORE_bufcirc_ativa(&log, 4);
    _LOGCORE_printf(&log, "antes");
    {
      vt::FailAllocation fail(fail_at);
      // 200 characters make the line grow more than once, so the second allocation falls in the
      // middle of the line.
      _LOGCORE_printf(&log, "%s", std::string(200, 'p').c_str());
    }
    _LOGCORE_printf(&log, "depois");
    LOGCORE_bufcirc_flush(&log);
    // The note comes first although "antes" was captured before the loss: it gives a total, not
    // the place of the gap.
    EXPECT_EQ(added(), note(1) + entry("antes") + entry("depois"));
  }
}

// The digit and 499 letters make 500 characters, one over the cut at 499. A held line is therefore
// the digit and 498 letters, which is why the expected text uses big.substr(1).
TEST_F(Ring, LongLinesAreHeldWhole) {
  LOGCORE_LOG& log = installed("L.LOG");
  LOGCORE_bufcirc_ativa(&log, 2);
  const std::string big(499, 'q');
  for (int k = 0; k < 5; ++k) _LOGCORE_printf(&log, "%d%s", k, big.c_str());
  LOGCORE_bufcirc_flush(&log);
  EXPECT_EQ(added(), note(3) + entry("3" + big.substr(1)) + entry("4" + big.substr(1)));
}

// Uninstalling does not write the held lines; it counts them as lost. Of 4 entries 1 was
// overwritten and 3 were still held, so the note says 4 and comes before the closed and
// uninstalled events. To keep the lines, flush or switch off first.
TEST_F(Ring, UninstallWritesTheNoteForHeldLinesAndFreesTheBuffer) {
  LOGCORE_LOG& log = installed("U.LOG");
  LOGCORE_bufcirc_ativa(&log, 3);
  for (int k = 0; k < 4; ++k) _LOGCORE_printf(&log, "e%d", k);  // 1 dropped, 3 held
  LOGCORE_desinstala(&log);
  EXPECT_EQ(log.estado, nullptr);
  EXPECT_EQ(no_up(added()),
            note(4) + ev(p66(), "LGR", "fechado") + ev(p66(), "LGR", "desinstalado"));
  // Reinstalled, the record starts without a buffer.
  LOGCORE_instala(&log, 0);
  _LOGCORE_printf(&log, "de novo");
  EXPECT_EQ(lines(read_file(file_)).back(), p66() + "de novo");

  // Nothing held nor dropped: no note.
  LOGCORE_LOG& quiet = installed("Q.LOG");
  LOGCORE_bufcirc_ativa(&quiet, 3);
  LOGCORE_desinstala(&quiet);
  EXPECT_EQ(no_up(added()), ev(p66(), "LGR", "fechado") + ev(p66(), "LGR", "desinstalado"));
}

TEST_F(Ring, FlushIntoMissingFolderDropsTheTextUntilRepaired) {
  ASSERT_EQ(::mkdir(path("sub").c_str(), 0755), 0);
  // LOGCORE_OPC_FECHA leaves no descriptor open between writes. The flush must therefore open the
  // file by its path, and fails once the folder is gone; an open descriptor would go on writing to
  // the unlinked file.
  LOGCORE_LOG& log = installed("sub/R.LOG", LOGCORE_OPC_APPEND | LOGCORE_OPC_FECHA);
  LOGCORE_bufcirc_ativa(&log, 5);
  _LOGCORE_printf(&log, "perdida 1");
  _LOGCORE_printf(&log, "perdida 2");
  ASSERT_EQ(::unlink(file_.c_str()), 0);
  ASSERT_EQ(::rmdir(path("sub").c_str()), 0);
  // The two held lines are given up here, but their number is kept and shows up as "--Descarte=2."
  // in the next flush that succeeds.
  LOGCORE_bufcirc_flush(&log);
  EXPECT_FALSE(file_exists(file_));
  ASSERT_EQ(::mkdir(path("sub").c_str(), 0755), 0);
  _LOGCORE_printf(&log, "escrita");
  LOGCORE_bufcirc_flush(&log);
  // A new file (header and created event), the count of the lost lines,
  // then the line.
  const auto l = lines(read_file(file_));
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0].rfind("~$|LGR|66|", 0), 0u);
  EXPECT_NE(l[1].find("LGR criado(win)"), std::string::npos);
  EXPECT_EQ(l[2], "--Descarte=2.");
  EXPECT_EQ(l[3], p66() + "escrita");
}

// 8 threads of 300 entries give 2400 lines for 1000 slots, so the note must say 1400 and 1001
// lines come out. The filler length depends on the thread (40 + t), which makes a line mixed from
// two threads visible.
TEST_F(Ring, ThreadsCaptureWholeLinesInTheirOrder) {
  constexpr int kThreads = 8, kEach = 300, kCapacity = 1000;
  LOGCORE_LOG& log = installed("C.LOG");
  LOGCORE_bufcirc_ativa(&log, kCapacity);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&log, t] {
      for (int k = 0; k < kEach; ++k)
        _LOGCORE_printf(&log, "t%d n%d %s", t, k, std::string(40 + t, 'x').c_str());
    });
  for (auto& th : threads) th.join();
  // Flushing after the joins gives a fixed count; a flush during the capture would empty the ring
  // at an arbitrary point.
  LOGCORE_bufcirc_flush(&log);
  const auto l = lines(added());
  ASSERT_EQ(l.size(), 1u + kCapacity);
  EXPECT_EQ(l[0], "--Descarte=" + std::to_string(kThreads * kEach - kCapacity) + ".");
  std::map<int, int> last;  // thread -> last sequence number seen
  for (std::size_t i = 1; i < l.size(); ++i) {
    std::istringstream in(l[i]);
    std::string time, tid, tt, nn, filler;
    in >> time >> tid >> tt >> nn >> filler;
    ASSERT_EQ(time, "E5b") << l[i];
    ASSERT_TRUE(tt.size() == 2 && tt[0] == 't' && nn.size() >= 2 && nn[0] == 'n') << l[i];
    const int t = tt[1] - '0', n = std::stoi(nn.substr(1));
    ASSERT_EQ(filler, std::string(40 + t, 'x')) << l[i];
    // Splitting on blanks hides extra spaces or trailing text, so the line is put together again
    // and compared as a whole.
    ASSERT_EQ(l[i], "E5b " + tid + " " + tt + " " + nn + " " + filler);
    // The ring keeps the newest lines: what it holds of a thread is the
    // end of that thread's sequence, without gaps.
    auto it = last.find(t);
    if (it != last.end()) {
      ASSERT_EQ(n, it->second + 1) << l[i];
    }
    last[t] = n;
  }
  // Each thread still present must end with its entry 299. A thread may be absent altogether if
  // newer lines pushed out all of its own.
  for (const auto& [t, n] : last) EXPECT_EQ(n, kEach - 1) << t;
}

// One commit per flush and no file work while capturing, as strace sees it,
// for a log kept open and one closed after every write.
TEST_F(Ring, OneCommitPerFlushAndNoFileWorkWhileCapturing) {
  if (vorn::testing::under_faketime()) GTEST_SKIP() << "strace cannot trace under faketime";
  // A trial run on /bin/true tells a machine that forbids tracing from a real failure of the
  // probe.
  if (vorn::plat::proc::run_wait({"strace", "-f", "-o", path("check.txt"), "/bin/true"}, true) != 0)
    GTEST_SKIP() << "strace cannot trace here (ptrace not permitted)";
  struct Case {
    const char* name;
    int options;
    int opens_after;  // openat of the log by the two flushes
  } cases[] = {{"kept open", 0, 0}, {"closed after every write", LOGCORE_OPC_FECHA, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string log = path(std::string("S") + std::to_string(c.options) + ".LOG");
    const std::string out = path("strace.txt");
    // The leak check is switched off because LeakSanitizer cannot work in a process that is being
    // traced.
    ASSERT_EQ(
        vorn::plat::proc::run_wait(
            {"strace", "-f", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1", "-e",
             "trace=fdatasync,fsync,openat,write,access", "-o", out,
             vorn::testing::build_dir() + "/tests/ring_probe", log, std::to_string(c.options), "5"},
            true),
        0);
    std::istringstream in(read_file(out));
    // The phase indexes `opens` and `commits`. It changes at the two marker names, which appear as
    // strings in the traced calls of the probe.
    enum { kBefore, kCapturing, kAfter } phase = kBefore;
    int opens[3] = {}, commits[3] = {}, writes_while_capturing = 0, other_syncs = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.find("\"RING-CAPTURE-BEGIN\"") != std::string::npos) phase = kCapturing;
      if (line.find("\"RING-CAPTURE-END\"") != std::string::npos) phase = kAfter;
      if (line.find("openat(") != std::string::npos &&
          line.find("\"" + log + "\"") != std::string::npos)
        ++opens[phase];
      if (line.find("fdatasync(") != std::string::npos) ++commits[phase];
      if (line.find("fsync(") != std::string::npos && line.find("fdatasync(") == std::string::npos)
        ++other_syncs;
      if (phase == kCapturing && line.find(" write(") != std::string::npos)
        ++writes_while_capturing;
    }
    EXPECT_EQ(opens[kBefore], 2);  // created, then opened by installation
    EXPECT_EQ(commits[kBefore], 1);
    EXPECT_EQ(opens[kCapturing], 0);
    EXPECT_EQ(commits[kCapturing], 0);
    EXPECT_EQ(writes_while_capturing, 0);
    // A log kept open needs no further openat; one closed after every write is opened once by each
    // of the two flushes.
    EXPECT_EQ(opens[kAfter], c.opens_after);
    EXPECT_EQ(commits[kAfter], 2);  // once per flush
    EXPECT_EQ(other_syncs, 0);
    const auto l = lines(read_file(log));
    ASSERT_GE(l.size(), 11u);
    // The probe has its own thread id, so p66() cannot be used. In "E5b 123 again 4" the search
    // from index 4 finds the blank after the thread id, and the text begins right behind it.
    EXPECT_EQ(l.back().substr(l.back().find(' ', 4) + 1), "again 4");
  }
}

// Inside the range the result is low + high - c: 51 in 48..57 gives 105 - 51 = 54. Outside it, or
// when low is above high, c comes back unchanged. The INT_MAX rows matter because low + high does
// not fit in an int for INT_MAX - 1..INT_MAX, and the result must still be right.
TEST(Mirror, MapsTheRangeOntoItselfInReverse) {
  const struct {
    int c, low, high, want;
  } cases[] = {
      {51, 48, 57, 54},
      {54, 48, 57, 51},
      {65, 48, 57, 65},
      {48, 48, 57, 57},
      {57, 48, 57, 48},
      {47, 48, 57, 47},
      {58, 48, 57, 58},
      {53, 57, 48, 53},
      {57, 57, 48, 57},
      {-5, -10, -1, -6},
      {-1, -10, -1, -10},
      {0, -3, 3, 0},
      {2, -3, 3, -2},
      {7, 7, 7, 7},
      {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
      {INT_MAX, INT_MIN, INT_MAX, INT_MIN},
      {INT_MAX, INT_MAX - 1, INT_MAX, INT_MAX - 1},
      {0, INT_MIN, INT_MAX, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LOGCORE_embaralha_caracter(c.c, c.low, c.high), c.want)
        << c.c << " in " << c.low << ".." << c.high;
}

// Mirroring is its own inverse, and `seen` shows that no two bytes share a result. The range
// 200..10 is reversed on purpose and leaves each byte as it is.
TEST(Mirror, TwiceGivesEveryByteBack) {
  const std::pair<int, int> ranges[] = {{48, 57}, {32, 126},  {65, 90},
                                        {0, 255}, {100, 100}, {200, 10}};
  for (const auto& [low, high] : ranges) {
    std::vector<bool> seen(256);
    for (int c = 0; c < 256; ++c) {
      const int once = LOGCORE_embaralha_caracter(c, low, high);
      ASSERT_EQ(LOGCORE_embaralha_caracter(once, low, high), c)
          << c << " in " << low << ".." << high;
      ASSERT_FALSE(seen[static_cast<std::size_t>(once)]) << "not one to one at " << c;
      // Indexing with `once` relies on the result staying within 0..255, which holds because the
      // proper ranges lie inside it and the reversed one changes nothing.
      seen[static_cast<std::size_t>(once)] = true;
    }
  }
}

}  // namespace
}  // namespace logcore_test
