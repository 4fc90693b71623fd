// Files of logcore: the fixed-size log byte for byte, a second writer,
// restarts, dated files and their purge, the base folder, failures, the
// commit to disk seen by strace, and the hand-over to an archive session.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "support.hpp"
#include "vorn/testing/support.hpp"
#include "vorn/archiver.h"
#include "vorn/plat/proc.hpp"
#include "vorn/sim/control.hpp"

namespace logcore_test {
namespace {

namespace fsys = std::filesystem;
namespace ch = std::chrono;
using vorn::testing::file_exists;
using vorn::testing::read_file;
using vorn::testing::write_file;

std::string probe() { return vorn::testing::build_dir() + "/tests/logcore_probe"; }

// Passes the address of the string's characters as an integer, so the string must outlive the call
// that uses it. A temporary inside the call's own argument list lives just long enough.
intptr_t P(const std::string& s) { return reinterpret_cast<intptr_t>(s.c_str()); }

// Errors are merged into the output, so a failing command shows up as unexpected text in the
// comparison. The exit status is not reported, and a failed popen gives an empty string.
std::string shell(const std::string& cmd) {
  std::string out;
  std::FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// Looks at one level only and lists subfolders as well as files; the set makes the order of the
// directory irrelevant.
std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : fsys::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// The part of a fixed-size log before its fill; the rest must be fill.
std::string used_part(const std::string& file, std::size_t size) {
  // The size must match exactly, and any other byte after the first 0x1a (26, the fill these tests
  // pass) fails the test. A log without fill is full and is returned whole.
  EXPECT_EQ(file.size(), size);
  const std::size_t at = file.find('\x1a');
  if (at == std::string::npos) return file;
  EXPECT_EQ(file.find_first_not_of('\x1a', at), std::string::npos);
  return file.substr(0, at);
}

// Wall time of a local date in Sao Paulo (UTC-3 in 2023 and 2024) at noon.
int64_t local_noon_us(int y, int m, int d) {
  // sys_days counts from midnight UTC, and noon at UTC-3 is 15:00 UTC, hence the 15 hours. Noon
  // keeps the local date and the UTC date the same.
  const ch::sys_days day = ch::year{y} / m / d;
  return (ch::duration_cast<ch::seconds>(day.time_since_epoch()).count() + 15 * 3600) * 1'000'000;
}

using FixedLog = LogTest;

// Follows one 2000-byte file through its life: creation, a second record, another process,
// overflow and restart. Each expected text is built on the one before, so an early mismatch shows
// up in the later checks too.
TEST_F(FixedLog, NewFileContinuationAndRestart) {
  LOGCORE_LOG& log = make("LGTESTE", path("T.LOG"), 66, 0, 2000, 26);
  LOGCORE_instala(&log, 0);
  // The header is followed by the created event, then by an empty line, because the opened event
  // starts with a line end of its own.
  const std::string fresh = "~$|LGTESTE|66|0|0|0|2000|26|0|0|\r\n" +
                            ev(p191(), "LGTESTE", "criado(win)") + "\r\n" +
                            ev(p66(), "LGTESTE", "aberto(win)");
  EXPECT_EQ(no_up(used_part(read_file(log.arquivo), 2000)), fresh);
  const auto first_size = used_part(read_file(log.arquivo), 2000).size();
  EXPECT_EQ(log.posicao, static_cast<int32_t>(first_size));

  // A fresh record on the same file goes on at the first fill byte.
  LOGCORE_LOG& again = make("LGTESTE", path("T.LOG"), 66, 0, 2000, 26);
  // The file exists already, so there is an opened event but no created one, and the text goes on
  // right after the old one.
  _LOGCORE_printf(&again, "segundo");
  const std::string second =
      fresh + "\r\n" + ev(p66(), "LGTESTE", "aberto(win)") + p66() + "segundo\r\n";
  EXPECT_EQ(no_up(used_part(read_file(log.arquivo), 2000)), second);

  // So does another process (on the real clock), once this one let go.
  LOGCORE_fecha(&again);
  const std::string closed = second + ev(p66(), "LGTESTE", "fechado");
  EXPECT_EQ(no_up(used_part(read_file(log.arquivo), 2000)), closed);
  // The probe runs on the real clock, so its times cannot be predicted. Only the unchanged
  // beginning, the blank after three compact time characters and the final text are compared.
  ASSERT_EQ(vorn::plat::proc::run_wait({probe(), "write", path("T.LOG"), "2000", "terceiro"}), 0);
  const std::string third = used_part(read_file(log.arquivo), 2000);
  ASSERT_GT(third.size(), closed.size());
  EXPECT_EQ(no_up(third).substr(0, closed.size()), closed);
  const std::string last = lines(third).back();
  EXPECT_EQ(last.substr(3, 1), " ");
  EXPECT_EQ(last.substr(last.size() - 9), " terceiro");

  // Past 2000 bytes everything is dropped.
  for (int k = 0; k < 40; ++k) _LOGCORE_printf(&again, "%s %02d", std::string(40, 'x').c_str(), k);
  // The 40 lines cannot fit: each has 43 characters of text, 2 for the line end and at least 6 of
  // prefix, so 2040 bytes or more on top of what is there. The last line may be cut, but size and
  // earlier text must stay.
  const std::string full = read_file(log.arquivo);
  ASSERT_EQ(full.size(), 2000u);
  EXPECT_EQ(full.find('\x1a'), std::string::npos);
  EXPECT_EQ(full.substr(0, third.size()), third);
  EXPECT_EQ(again.posicao, 2000);
  // Another entry on the full log changes neither the file nor the position.
  _LOGCORE_printf(&again, "perdido");
  EXPECT_EQ(read_file(log.arquivo), full);

  // A restart deletes and recreates the file.
  LOGCORE_inicio_dia(&again);
  // The closing event went to the deleted file, so the new one equals a fresh log, with its
  // created and opened events.
  EXPECT_EQ(no_up(used_part(read_file(log.arquivo), 2000)), fresh);
  LOGCORE_desinstala(&again);
}

// The header alone is longer than 10 bytes. No fill is added, the position starts past the limit,
// and the events, the entry and the dump are all dropped.
TEST_F(FixedLog, LimitBelowTheHeaderKeepsJustTheHeader) {
  LOGCORE_LOG& log = make("LGPEQ", path("S.LOG"), 66, 0, 10, 26);
  LOGCORE_instala(&log, 0);
  _LOGCORE_printf(&log, "nada");
  LOGCORE_dump(&log, "x", "", "abc", 3);
  EXPECT_EQ(read_file(log.arquivo), "~$|LGPEQ|66|0|0|0|10|26|0|0|\r\n");
}

using DatedLog = LogTest;

// Counting back from today, the first `kept` files stay, the next `purged` ones go and older ones
// are left alone. For 20 March 2024 with 12 and 10, the files of 19 to 8 March stay, those of 7
// March to 27 February go, and 26 February is untouched.
TEST_F(DatedLog, PurgeDeletesTheDaysAfterTheKeptOnes) {
  struct Case {
    int y, m, d;
    bool monthly;
    int32_t kept, purged;  // as given
    int32_t kept_after, purged_after;
  } cases[] = {
      {2024, 3, 1, false, 1, 1, 1, 1},       // kept reaches 29 February: 28 February goes
      {2023, 3, 1, false, 1, 1, 1, 1},       // 28 February kept: 27 February goes
      {2024, 3, 20, false, 12, 10, 12, 10},  // days 13 to 22 before today
      {2024, 3, 20, false, 0, 0, 11, 60},    // defaults
      {2024, 3, 20, false, -5, -1, 11, 60},  // negative counts as 0
      {2024, 1, 15, true, 0, 0, 1, 2},       // monthly defaults: 2 and 3 months back
      {2024, 3, 31, true, 1, 2, 1, 2},       // February is kept, January and December go
      {2024, 5, 10, true, 3, 5, 3, 5},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    // The clock is set before the log is made, since both the name of today's file and the purge
    // count from it.
    vt::set_wall_us(local_noon_us(c.y, c.m, c.d));
    const std::string folder = "D" + std::to_string(n++);
    ASSERT_EQ(::mkdir(path(folder).c_str(), 0755), 0);
    const ch::year_month_day today{ch::year{c.y} / c.m / c.d};
    std::map<int, std::string> back;  // steps back -> file name
    // Fifty steps reach past the purge range in the cases with small numbers. With the daily
    // defaults the range is 12 to 71 steps back, so there every file from step 12 to 49 goes.
    for (int k = 0; k < 50; ++k) {
      char name[32];
      if (c.monthly) {
        // Steps over year and month without the day, since 31 March minus one month would be no
        // valid date. The names carry 00 as the day.
        const ch::year_month ym = ch::year_month{today.year(), today.month()} - ch::months{k};
        std::snprintf(name, sizeof name, "%04d%02u00.VG1", int(ym.year()), unsigned(ym.month()));
      } else {
        const ch::year_month_day d{ch::sys_days{today} - ch::days{k}};
        std::snprintf(name, sizeof name, "%04d%02u%02u.VG1", int(d.year()), unsigned(d.month()),
                      unsigned(d.day()));
      }
      back[k] = name;
      ASSERT_TRUE(write_file(path(folder + "/" + name), ""));
    }
    // A file whose name is no date must survive the purge.
    ASSERT_TRUE(write_file(path(folder + "/other.txt"), ""));
    LOGCORE_LOG& log =
        make("LGDATA", folder, 66,
             LOGCORE_OPC_DATADO | LOGCORE_OPC_APPEND | (c.monthly ? LOGCORE_OPC_MENSAL : 0));
    log.mantidos = c.kept;
    log.expurgados = c.purged;
    LOGCORE_instala(&log, 0);
    // Installing writes the values in effect back to the record, so defaults replace counts that
    // are zero or negative.
    EXPECT_EQ(log.mantidos, c.kept_after);
    EXPECT_EQ(log.expurgados, c.purged_after);
    std::set<std::string> want{"other.txt"};
    for (const auto& [k, name] : back)
      if (k <= c.kept_after || k > c.kept_after + c.purged_after) want.insert(name);
    EXPECT_EQ(names_in(path(folder)), want);
  }
}

TEST_F(DatedLog, FolderCreatedFirstHeaderAsGivenLaterFilesWithDefaults) {
  vt::set_wall_us(local_noon_us(2024, 3, 1));
  LOGCORE_LOG& log = make("LGDATA", "HIST", 66, LOGCORE_OPC_DATADO | LOGCORE_OPC_APPEND);
  LOGCORE_instala(&log, 0);
  ASSERT_TRUE(fsys::is_directory(path("HIST")));
  // The first file is created before the defaults are put in the record, so its header shows 0 and
  // 0. The file made at the next restart shows 11 and 60.
  EXPECT_EQ(lines(read_file(path("HIST/20240301.VG1")))[0], "~$|LGDATA|66|0|9|0|0|26|0|0|");
  vt::set_wall_us(local_noon_us(2024, 3, 2));
  _LOGCORE_printf(&log, "ainda no dia 1");  // the open file stays until a restart
  EXPECT_FALSE(file_exists(path("HIST/20240302.VG1")));
  // The restart closes the file of 1 March with its event and opens one named after the new date.
  // Until then put_raw uses the open stream and does not look at the date.
  LOGCORE_inicio_dia(&log);
  EXPECT_EQ(lines(read_file(path("HIST/20240302.VG1")))[0], "~$|LGDATA|66|0|9|0|0|26|11|60|");
  // The event's text starts after the prefix: three compact time characters, a blank, T() and
  // another blank, which makes 5 plus the length of T().
  EXPECT_EQ(lines(read_file(path("HIST/20240301.VG1"))).back().find("LGDATA fechado"),
            5u + T().size());

  // Monthly files are named with day 00.
  LOGCORE_LOG& month =
      make("LGMES", "MES", 66, LOGCORE_OPC_DATADO | LOGCORE_OPC_APPEND | LOGCORE_OPC_MENSAL);
  LOGCORE_instala(&month, 0);
  EXPECT_TRUE(file_exists(path("MES/20240300.VG1")));

  char dest[256];
  EXPECT_STREQ(LOGCORE_monta_path(&log, dest), "HIST");
  LOGCORE_LOG& slash = make("LGS", "HIST/", 66, LOGCORE_OPC_DATADO);
  // The slash at the end of the folder is taken off.
  EXPECT_STREQ(LOGCORE_monta_path(&slash, dest), "HIST");
}

// The folder is what comes before the last slash or backslash. A name without either comes back
// unchanged, and a long result is cut to 255 characters, which with the final zero fills the 256
// of dest.
TEST_F(DatedLog, FolderOfAPlainLog) {
  const struct {
    std::string file, want;
  } cases[] = {{"dir/sub/X.LOG", "dir/sub"},
               {"X.LOG", "X.LOG"},
               {"a\\b.LOG", "a"},
               {"c:\\vorn\\logs\\x.log", "c:\\vorn\\logs"},
               {std::string(300, 'p') + "/x", std::string(255, 'p')}};
  for (const auto& c : cases) {
    LOGCORE_LOG& log = make("LG", c.file, 66, LOGCORE_OPC_APPEND);
    char dest[256];
    EXPECT_EQ(std::string(LOGCORE_monta_path(&log, dest)), c.want) << c.file;
  }
}

// Each result has three fields: the base, the base joined to PASTA, and PASTA alone. A base
// without a final slash or backslash gets a slash, an empty one counts as none, and 241 characters
// is the longest accepted; one of 242 is ignored.
TEST_F(DatedLog, BaseFolderFromLogcoreCfg) {
  struct Case {
    const char* what;
    const char* cfg;  // null: no file
    std::string want;
  } cases[] = {
      {"no file", nullptr, "|PASTA|PASTA"},
      {"empty file", "", "|PASTA|PASTA"},
      {"no BASE", "OUTRA=x\n", "|PASTA|PASTA"},
      {"length 0", "BASE=\n", "|PASTA|PASTA"},
      {"length 1", "BASE=a\n", "a/|a/PASTA|PASTA"},
      {"ends in /", "BASE=logs/\n", "logs/|logs/PASTA|PASTA"},
      {"ends in \\", "BASE=c:\\logs\\\n", "c:\\logs\\|c:\\logs\\PASTA|PASTA"},
      {"mixed-case key", "bAsE=Mixed\n", "Mixed/|Mixed/PASTA|PASTA"},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  const std::string b241(241, 'b'), b242(242, 'b');
  // These strings must outlive the loop, because a case holds only a pointer to its configuration
  // text.
  const std::string cfg241 = "BASE=" + b241 + "\n", cfg242 = "BASE=" + b242 + "\n";
  all.push_back({"length 241", cfg241.c_str(),
                 b241 + "/|" + std::string(b241 + "/PASTA").substr(0, 255) + "|PASTA"});
  all.push_back({"length 242", cfg242.c_str(), "|PASTA|PASTA"});
  int n = 0;
  for (const Case& c : all) {
    SCOPED_TRACE(c.what);
    const std::string sub = path("b" + std::to_string(n++));
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    if (c.cfg) {
      ASSERT_TRUE(write_file(sub + "/LOGCORE.CFG", c.cfg));
    }
    // The probe runs in the case's own folder, where LOGCORE.CFG lies, and in a new process, so
    // nothing read for one case reaches the next. Folder and program are passed as $0 and $1, so
    // the shell does not parse their text.
    ASSERT_EQ(vorn::plat::proc::run_wait(
                  {"/bin/sh", "-c", "cd \"$0\" && exec \"$1\" base", sub, probe()}),
              0);
    EXPECT_EQ(read_file(sub + "/probe.out"), c.want);
  }
}

using LogFailure = LogTest;

// While the folder is missing, each line is dropped whole and the next one tries the open again,
// so the same record works as soon as the folder exists.
TEST_F(LogFailure, MissingFolderDropsLinesUntilRepaired) {
  LOGCORE_LOG& log = make("LGF", path("nodir/X.LOG"), 66, LOGCORE_OPC_APPEND);
  _LOGCORE_printf(&log, "antes");
  LOGCORE_dump(&log, "antes", "", "ab", 2);
  EXPECT_FALSE(file_exists(path("nodir/X.LOG")));
  ASSERT_EQ(::mkdir(path("nodir").c_str(), 0755), 0);
  _LOGCORE_printf(&log, "depois");
  const std::string got = read_file(path("nodir/X.LOG"));
  EXPECT_EQ(got.find("antes"), std::string::npos);
  EXPECT_EQ(lines(got).back(), p66() + "depois");
  // A path longer than 255 characters is never opened.
  std::string deep = dir();
  // Each step adds 21 characters. The folders are really made, so the path's length is all that
  // keeps the log from opening.
  while (deep.size() < 260) {
    deep += "/dddddddddddddddddddd";
    ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
  }
  LOGCORE_LOG& longer = make("LGL", deep + "/X.LOG", 66, LOGCORE_OPC_APPEND);
  _LOGCORE_printf(&longer, "longo");
  EXPECT_FALSE(file_exists(deep + "/X.LOG"));
}

TEST_F(LogFailure, FolderWithoutWritePermission) {
  if (vorn::testing::under_faketime())
    GTEST_SKIP() << "the writer cannot change user under faketime";
  ASSERT_EQ(::mkdir(path("ro").c_str(), 0755), 0);
  const std::string file = path("ro/X.LOG");
  // The writer runs as nobody (CI runs as root, which may write anywhere).
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the writer as another user";
  auto write_as_writer = [&](const char* text) {
    // LeakSanitizer cannot stop a process that changed its user.
    return vorn::plat::proc::run_wait(
        {"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0", probe(), "nobody", file, text});
  };
  // Mode 0711 lets another user pass through the folder without listing it. Without this the
  // writer could not reach "ro", and the second run would fail for the wrong reason.
  ASSERT_EQ(::chmod(dir().c_str(), 0711), 0);
  // The probe still ends with 0: a log that cannot be opened loses its line but does not fail its
  // program.
  EXPECT_EQ(write_as_writer("antes"), 0);
  EXPECT_FALSE(file_exists(file));
  ASSERT_EQ(::chmod(path("ro").c_str(), 0777), 0);
  EXPECT_EQ(write_as_writer("depois"), 0);
  const std::string got = read_file(file);
  EXPECT_EQ(got.find("antes"), std::string::npos);
  EXPECT_EQ(lines(got).back().substr(lines(got).back().size() - 7), " depois");
}

// One entry's file work failed through the file-fault seam: that line at
// most is lost, the lines before and after it stand whole and in order,
// and a fixed-size log keeps its size.
TEST_F(LogFailure, AFailedCommitLosesOnlyThatLine) {
  using vt::FailFileOp;
  using vt::FileOp;
  // A failed write or open loses the line. A failed commit or close comes after the flush has
  // already handed the line to the kernel, so the line is kept.
  struct Case {
    const char* what;
    uint8_t options;
    int32_t limit;
    FileOp op;
    bool kept;  // the failed entry's line is in the file all the same
  } cases[] = {
      {"append: the entry's write", LOGCORE_OPC_APPEND, 0, FileOp::kWrite, false},
      {"append: the commit", LOGCORE_OPC_APPEND, 0, FileOp::kSync, true},
      {"fixed: the entry's write", 0, 2000, FileOp::kWrite, false},
      {"fixed: the commit", 0, 2000, FileOp::kSync, true},
      {"closing: the close", LOGCORE_OPC_APPEND | LOGCORE_OPC_FECHA, 0, FileOp::kClose, true},
      {"closing: the reopening", LOGCORE_OPC_APPEND | LOGCORE_OPC_FECHA, 0, FileOp::kOpen, false},
      {"fixed, closing: the write", LOGCORE_OPC_FECHA, 2000, FileOp::kWrite, false},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = path("F" + std::to_string(++k) + ".LOG");
    LOGCORE_LOG& log = make("LGC", file, 66, c.options, c.limit, 26);
    _LOGCORE_printf(&log, "um");
    {
      FailFileOp fail(c.op, 1, EIO);
      _LOGCORE_printf(&log, "dois");
      // Proves that the fault was met, and that the entry did this kind of operation exactly once.
      EXPECT_EQ(vt::file_op_count(c.op), 1);
    }
    _LOGCORE_printf(&log, "tres");
    _LOGCORE_printf(&log, "quatro");
    const std::string got = read_file(file);
    const std::string u = p66() + "um\r\n", d = p66() + "dois\r\n";
    const std::string t = p66() + "tres\r\n" + p66() + "quatro\r\n";
    // The lines must touch: when "dois" is lost, "tres" starts directly after "um", with no gap or
    // torn piece between them.
    EXPECT_NE(got.find(c.kept ? u + d + t : u + t), std::string::npos) << got;
    EXPECT_EQ(got.find("dois") != std::string::npos, c.kept) << got;
    if (c.limit) {
      EXPECT_EQ(std::filesystem::file_size(file), static_cast<std::uintmax_t>(c.limit));
      EXPECT_EQ(got.find('\x1a'), got.find(t) + t.size()) << "the fill follows the last line";
    }
  }
}

TEST_F(LogFailure, StateThatCannotBeAllocatedWritesNothing) {
  // In a fresh process no uninstalled state waits for reuse.
  in_fresh_process([&] {
    // With an empty free list, take() has to allocate. The record stays without a state after each
    // failure, so each of the three calls tries again and needs a fault of its own.
    LOGCORE_LOG& log = make("LGA", path("A.LOG"), 66, LOGCORE_OPC_APPEND);
    {
      vt::FailAllocation fail(1);
      _LOGCORE_printf(&log, "sem estado");
    }
    {
      vt::FailAllocation fail(1);
      LOGCORE_puts(&log, "sem estado");
    }
    {
      vt::FailAllocation fail(1);
      LOGCORE_instala(&log, 0);
    }
    EXPECT_EQ(log.estado, nullptr);
    EXPECT_FALSE(file_exists(path("A.LOG")));
  });
}

// strace sees every commit: fdatasync(fd) of the log's descriptor.
struct Trace {
  int commits = 0;             // fdatasync of a log descriptor
  int other_syncs = 0;         // fsync, or fdatasync of another descriptor
  int opens = 0;               // openat of the log
  int commits_then_close = 0;  // commits directly followed by the close of that descriptor
};

// Runs the probe under strace and counts the calls on the log's descriptors. Leak detection is off
// because LeakSanitizer does not work under ptrace.
Trace trace_probe(const std::string& dir, const std::string& log, int options, int entries,
                  int dumps) {
  const std::string out = dir + "/strace.txt";
  vorn::plat::proc::run_wait(
      {"strace", "-f", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1", "-e",
       "trace=fdatasync,fsync,close,openat", "-o", out, probe(), "commit", log,
       std::to_string(options), std::to_string(entries), std::to_string(dumps)},
      true);
  Trace t;
  std::istringstream in(read_file(out));
  std::string line;
  std::set<std::string> log_fds;
  std::string pending;  // descriptor of the last commit, until its close
  while (std::getline(in, line)) {
    // The call's result follows the last "= ", so an open ending in "= 3" adds "3" to the log's
    // descriptors. A failed open adds text starting with "-1", which matches no later call.
    const std::size_t eq = line.rfind("= ");
    if (line.find("openat(") != std::string::npos &&
        line.find("\"" + log + "\"") != std::string::npos) {
      ++t.opens;
      if (eq != std::string::npos) log_fds.insert(line.substr(eq + 2));
      pending.clear();
    } else if (line.find("fdatasync(") != std::string::npos) {
      const std::size_t a = line.find("fdatasync(") + 10;
      const std::string fd = line.substr(a, line.find(')', a) - a);
      if (log_fds.count(fd)) {
        ++t.commits;
        pending = fd;
      } else {
        ++t.other_syncs;
      }
    } else if (line.find("fsync(") != std::string::npos) {
      ++t.other_syncs;
    } else if (line.find("close(") != std::string::npos) {
      const std::size_t a = line.find("close(") + 6;
      const std::string fd = line.substr(a, line.find(')', a) - a);
      if (!pending.empty() && fd == pending) ++t.commits_then_close;
      // A closed number may be given to another file, so it must be forgotten, or that file's
      // syncs would count as the log's.
      if (log_fds.count(fd)) log_fds.erase(fd);
      pending.clear();
    }
  }
  return t;
}

// Counts system calls for two logs that do the same work, one kept open and one closed after each
// write. Both must commit 1 + 3 + 2 = 6 times.
TEST_F(LogFailure, OneCommitPerEntryAndDumpSeenByStrace) {
  if (vorn::testing::under_faketime()) GTEST_SKIP() << "strace cannot trace under faketime";
  if (vorn::plat::proc::run_wait({"strace", "-f", "-o", path("check.txt"), "/bin/true"}, true) != 0)
    GTEST_SKIP() << "strace cannot trace here (ptrace not permitted)";
  // Installation commits once, then each of 3 entries and 2 dumps.
  const Trace open = trace_probe(dir(), path("open.LOG"), LOGCORE_OPC_APPEND, 3, 2);
  EXPECT_EQ(open.commits, 6);
  EXPECT_EQ(open.other_syncs, 0);
  EXPECT_EQ(open.opens, 2);  // created, then opened once for all entries
  const Trace closing =
      trace_probe(dir(), path("close.LOG"), LOGCORE_OPC_APPEND | LOGCORE_OPC_FECHA, 3, 2);
  EXPECT_EQ(closing.commits, 6);
  EXPECT_EQ(closing.other_syncs, 0);
  // One open creates the file and six more serve the six commits; each of those commits must be
  // followed by its close.
  EXPECT_EQ(closing.opens, 7);  // created, then opened for each write
  EXPECT_EQ(closing.commits_then_close, 6);
}

using LogArchive = LogTest;

TEST_F(LogArchive, DatedLogHandsOverItsVgFiles) {
  ASSERT_EQ(PACKZIPx_qual_biblioteca(-1), 0);
  ASSERT_EQ(::mkdir(path("ZD").c_str(), 0755), 0);
  // Only the upper-case VG0 and VG1 files belong in the archive. The lower-case name, the two
  // other files and the folder sub.VG1 must stay out.
  for (const char* name :
       {"20240229.VG1", "20240228.VG0", "20240227.vg1", "notes.txt", "x.VG1.bak"})
    ASSERT_TRUE(write_file(path(std::string("ZD/") + name), name));
  ASSERT_EQ(::mkdir(path("ZD/sub.VG1").c_str(), 0755), 0);
  LOGCORE_LOG& log = make("LGZ", "ZD", 66, LOGCORE_OPC_DATADO | LOGCORE_OPC_APPEND);
  LOGCORE_instala(&log, 0);
  _LOGCORE_printf(&log, "antes");
  const std::string zip = path("logs.zip");
  ASSERT_EQ(PACKZIPx_sessao_inicia(P(zip)), 0);
  EXPECT_EQ(LOGCORE_zipa(&log, P(zip)), 0);
  EXPECT_EQ(log.aberto, 0);
  // Read between hand-over and the next entry, since the archive must hold the file exactly as it
  // was here: with the "zip." entry and the closing event, but without "depois".
  const std::string at_hand_over = read_file(path("ZD/20240301.VG1"));
  const auto l = lines(at_hand_over);
  ASSERT_GE(l.size(), 2u);
  EXPECT_EQ(l[l.size() - 2], p66() + "zip.");
  // lines() gives the line without its end, so the end is added back before comparing.
  EXPECT_EQ(no_up(l.back() + "\r\n"), ev(p66(), "LGZ", "fechado"));
  _LOGCORE_printf(&log, "depois");  // reopens without a new opened event
  ASSERT_EQ(PACKZIPx_sessao_encerra(P(zip)), 0);

  std::istringstream listed(shell("unzip -Z1 " + zip));
  std::set<std::string> names;
  for (std::string n; std::getline(listed, n);) names.insert(n);
  EXPECT_EQ(names,
            (std::set<std::string>{"LGZ/20240228.VG0", "LGZ/20240229.VG1", "LGZ/20240301.VG1"}));
  // The session ends only after "depois" was written, yet the archived copy must not contain it.
  EXPECT_EQ(shell("unzip -p " + zip + " LGZ/20240301.VG1"), at_hand_over);
  const std::string now = read_file(path("ZD/20240301.VG1"));
  EXPECT_EQ(now, at_hand_over + p66() + "depois\r\n");
}

TEST_F(LogArchive, PlainLogHandsOverItsFileUnderItsBaseName) {
  ASSERT_EQ(::mkdir(path("sub").c_str(), 0755), 0);
  LOGCORE_LOG& log = make("LGP", path("sub/P.LOG"), 66, LOGCORE_OPC_APPEND | LOGCORE_OPC_FECHA);
  _LOGCORE_printf(&log, "linha");
  const std::string zip = path("p.zip");
  ASSERT_EQ(PACKZIPx_sessao_inicia(P(zip)), 0);
  EXPECT_EQ(LOGCORE_zipa(&log, P(zip)), 0);
  ASSERT_EQ(PACKZIPx_sessao_encerra(P(zip)), 0);
  // The name in the archive is the log's name and the bare file name; the folder "sub" does not
  // appear.
  EXPECT_EQ(shell("unzip -Z1 " + zip), "LGP/P.LOG\n");
  EXPECT_EQ(shell("unzip -p " + zip + " LGP/P.LOG"), read_file(path("sub/P.LOG")));
  EXPECT_EQ(lines(read_file(path("sub/P.LOG"))).back(),
            p66() + "zip.");  // closed already: no fechado
}

TEST_F(LogArchive, FailedInsertGoesOnWithTheNextFile) {
  // The last argument 0 keeps a library path that is already set, while the next call replaces its
  // variable and is undone at the end of the test.
  setenv("VORNPLAT_LIBPATH", (vorn::testing::build_dir() + "/sim").c_str(), 0);
  setenv("VORNPLAT_LIB_PACKZIPB_DLL", "libzipjournal.so", 1);
  ASSERT_EQ(::mkdir(path("ZF").c_str(), 0755), 0);
  for (const char* name : {"20240229.VG1", "20240228.VG1"})
    ASSERT_TRUE(write_file(path(std::string("ZF/") + name), ""));
  LOGCORE_LOG& log = make("LGJ", "ZF", 66, LOGCORE_OPC_DATADO | LOGCORE_OPC_APPEND);
  LOGCORE_instala(&log, 0);
  PACKZIPx_qual_biblioteca(1);
  {
    vorn::sim::Control sim("libzipjournal.so");
    ASSERT_TRUE(sim.loaded()) << sim.error();
    sim.reset();
    // The first two inserts are scripted to answer 31 and 6. Three must still be made, for the two
    // prepared files and the one that installing created, and the hand-over as a whole returns 0.
    sim.script("PACKZIP_sessao_insere_arq", "31");
    sim.script("PACKZIP_sessao_insere_arq", "6");
    EXPECT_EQ(LOGCORE_zipa(&log, P(std::string("S"))), 0);
    const auto journal = sim.take();
    EXPECT_EQ(journal.size(), 3u);
    for (const std::string& call : journal)
      EXPECT_EQ(call.find("PACKZIP_sessao_insere_arq(\"S\", \""), 0u) << call;
  }
  PACKZIPx_qual_biblioteca(0);
  unsetenv("VORNPLAT_LIB_PACKZIPB_DLL");
}

}  // namespace
}  // namespace logcore_test
