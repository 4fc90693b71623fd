// The log channels (wslogchan, satlogchan and the client channel of
// httpclient), a row each: lines, tags, dumps, installation on first use
// with its purge, the archive hand-over, bad arguments, exit and unload,
// and threads.
#include <chrono>
#include <latch>
#include <set>
#include <sstream>
#include <thread>

#include "channel_support.hpp"
#include "vorn/archiver.h"
#include "vorn/plat/dl.hpp"
#include "vorn/plat/proc.hpp"
#include "vorn/sim/control.hpp"

namespace channel_test {
namespace {

using vorn::testing::command_output;
using vorn::testing::file_exists;
using vorn::testing::read_file;
using vorn::testing::write_file;

// The integer is the address of the string's own buffer, so the string has to stay alive and
// unmodified for as long as the value is in use. That is why callers keep the path or session in a
// named variable.
intptr_t P(const std::string& s) { return reinterpret_cast<intptr_t>(s.c_str()); }

// The dated file name of the day `days` before 2024-03-01.
std::string day_file(int days) {
  using namespace std::chrono;
  // Going through sys_days makes the subtraction follow the calendar across months and the leap
  // day: 1 gives 20240229.VG1, 30 gives 20240131.VG1 and 45 gives 20240116.VG1.
  const year_month_day d{sys_days{2024y / March / 1} - std::chrono::days{days}};
  char name[40];
  std::snprintf(name, sizeof name, "%04d%02u%02u.VG1", int(d.year()), unsigned(d.month()),
                unsigned(d.day()));
  return name;
}

// What installation alone leaves in a new day file.
void expect_installed(const Row& r, const std::vector<std::string>& l) {
  // Only a lower bound, because some callers have already written an entry after the four
  // installation lines. A failed ASSERT leaves just this helper, not the test body, so callers
  // check the size themselves before they index further.
  ASSERT_GE(l.size(), 4u);
  EXPECT_EQ(l[0], r.header());
  EXPECT_EQ(no_up(l[1]),
            "01/03/2024 14:05:37" + T() + " " + r.name + " criado(win)[up=Ns]" + kStamp + ".");
  EXPECT_EQ(l[2], "");
  EXPECT_EQ(no_up(l[3]), ev(r.name, "aberto(win)"));
}

using ChannelLines = ChannelTest;

// The channel installs on its first use in a process, so each row runs in a fresh one. The day
// file then starts with the four installation lines, and the first entry is at index 4.
TEST_F(ChannelLines, PrintWritesOneLineIntoTheDayFile) {
  for (const Row& r : rows()) {
    SCOPED_TRACE(r.lib);
    in_fresh_process([&] {
      r.log("PDV1", "valor=%d", 5);
      const auto l = lines(content(r));
      expect_installed(r, l);
      ASSERT_EQ(l.size(), 5u);
      EXPECT_EQ(l[4], p66() + r.text("PDV1", "valor=5"));
      // Closed after every write: nothing but the entry follows.
      EXPECT_EQ(count(content(r), "fechado"), 0);
    });
  }
}

// Not every channel exports the va_list form. The result of via_lista tells whether the call was
// made, and only then is its line expected; want is filled in the order of the writes.
TEST_F(ChannelLines, ListaAndPListaWriteTheSameLine) {
  for (const Row& r : rows()) {
    SCOPED_TRACE(r.lib);
    in_fresh_process([&] {
      std::vector<std::string> want;
      if (r.via_lista("TAG", "lista %s=%d", "a", 1))
        want.push_back(p66() + r.text("TAG", "lista a=1"));
      r.via_p_lista("TAG", "p_lista %s=%d", "b", 2);
      want.push_back(p66() + r.text("TAG", "p_lista b=2"));
      r.log("TAG", "print %s=%d %.2f", "c", 3, 1.5);
      want.push_back(p66() + r.text("TAG", "print c=3 1.50"));
      const auto l = lines(content(r));
      // Must stay an ASSERT: with fewer than four lines, l.begin() + 4 below would lie past the
      // end.
      ASSERT_EQ(l.size(), 4 + want.size());
      EXPECT_EQ(std::vector<std::string>(l.begin() + 4, l.end()), want);
    });
  }
}

// In the hex cases the bytes 41 42 01 give "414201" and then "AB.", where the dot stands for the
// unprintable 01; the text dump names the control character, as in A[CR]B. A length of zero or
// less, or null bytes, gives "[t=n]." with the length as passed. The tag "%d" must come out
// literally, not be taken as a format.
TEST_F(ChannelLines, DumpsCarryTagAndCaption) {
  for (const Row& r : rows()) {
    SCOPED_TRACE(r.lib);
    in_fresh_process([&] {
      struct Case {
        const char* tag;
        const char* caption;
        const char* bytes;
        int length;
        bool text;
        std::string want;  // after the prefix
      } cases[] = {
          {nullptr, "RX", "AB\x01", 3, false, "RX[3]414201 AB."},
          {"", "RX", "AB\x01", 3, false, "RX[3]414201 AB."},
          {"PDV1", "RX", "AB\x01", 3, false, r.text("PDV1", "RX[3]414201 AB.")},
          {"PDV1", "TX", "A\rB", 3, true, r.text("PDV1", "TX[3]A[CR]B")},
          {nullptr, "TX", "A\rB", 3, true, "TX[3]A[CR]B"},
          {"%d", "RX", "A", 1, false, r.text("%d", "RX[1]41 A")},
          {nullptr, nullptr, "A", 1, false, "[1]41 A"},
          {"PDV1", nullptr, "A", 1, false, r.text("PDV1", "[1]41 A")},
          {nullptr, "RX", "A", 0, false, "RX[t=0]."},
          {nullptr, "RX", "A", -3, true, "RX[t=-3]."},
          {"PDV1", "RX", nullptr, 4, false, r.text("PDV1", "RX[t=4].")},
      };
      std::vector<std::string> want;
      for (const Case& c : cases) {
        r.do_dump(c.tag, c.caption, c.bytes, c.length, c.text);
        want.push_back(p66() + c.want);
      }
      const auto l = lines(content(r));
      ASSERT_EQ(l.size(), 4 + want.size());
      EXPECT_EQ(std::vector<std::string>(l.begin() + 4, l.end()), want);
      // A dump of several lines: each line headed by both texts.
      const std::string bytes(30, 'z');
      // The letter z is 7A in hex, and 30 bytes are too many for one dump line. The file is read
      // again in full, so the two new lines are the last two.
      r.do_dump("T", "RX", bytes.data(), 30);
      const auto more = lines(content(r));
      ASSERT_EQ(more.size(), l.size() + 2);
      // With position 0, rfind can match only at the start of the line, so this is a prefix test.
      // It leaves the exact column where the dump breaks unchecked.
      EXPECT_EQ(more[more.size() - 2].rfind(p66() + r.text("T", "RX[30;1/2]7A7A"), 0), 0u)
          << more[more.size() - 2];
      EXPECT_EQ(more.back().rfind(p66() + r.text("T", "RX[30;2/2]7A7A"), 0), 0u) << more.back();
    });
  }
}

TEST_F(ChannelLines, TagIsWrittenAsText) {
  // Longer than an entry may be: "[" + 10,000 T + "]x=1" is cut to 499 characters, which leaves
  // the bracket and 498 T. The closing bracket and the text itself are lost.
  const std::string long_tag(10'000, 'T');
  for (const Row& r : rows()) {
    if (!r.tagged) continue;
    SCOPED_TRACE(r.lib);
    in_fresh_process([&] {
      struct Case {
        const char* tag;
        std::string want;
      } cases[] = {
          {"%s%n%%", "[%s%n%%]x=1"}, {"100%", "[100%]x=1"},
          {"%", "[%]x=1"},           {"", "x=1"},
          {nullptr, "x=1"},          {long_tag.c_str(), ("[" + long_tag + "]x=1").substr(0, 499)},
      };
      std::vector<std::string> want;
      // Each case adds two lines, or three where the channel has the va_list export. The expected
      // line is pushed right after each call so that both sequences keep the same order.
      for (const Case& c : cases) {
        r.log(c.tag, "x=%d", 1);
        want.push_back(p66() + c.want);
        r.via_p_lista(c.tag, "x=%d", 1);
        want.push_back(p66() + c.want);
        if (r.via_lista(c.tag, "x=%d", 1)) want.push_back(p66() + c.want);
      }
      const auto l = lines(content(r));
      ASSERT_EQ(l.size(), 4 + want.size());
      EXPECT_EQ(std::vector<std::string>(l.begin() + 4, l.end()), want);
    });
  }
}

TEST_F(ChannelLines, WithoutRoomForTheTagTheEntryIsWrittenWithoutIt) {
  for (const Row& r : rows()) {
    if (!r.tagged) continue;
    SCOPED_TRACE(r.lib);
    in_fresh_process([&] {
      r.log(nullptr, "instalado");  // installation allocates on its own
      {
        // Each guard has its own block so that the failure reaches one call only. Left active, it
        // could hit the allocations of the next entry or of the test's own strings.
        vt::FailAllocation fail(1);
        r.log("PDV1", "sem %s", "tag");
      }
      {
        vt::FailAllocation fail(1);
        r.via_p_lista("PDV1", "sem %s", "tag");
      }
      {
        vt::FailAllocation fail(1);
        r.do_dump("PDV1", "RX", "A", 1);
      }
      r.log("PDV1", "com tag");
      const auto l = lines(content(r));
      // Four installation lines, "instalado", three entries that lost their tag and one that has
      // it again. The last one shows that a failed allocation has no lasting effect.
      ASSERT_EQ(l.size(), 9u);
      EXPECT_EQ(l[5], p66() + "sem tag");
      EXPECT_EQ(l[6], p66() + "sem tag");
      EXPECT_EQ(l[7], p66() + "RX[1]41 A");
      EXPECT_EQ(l[8], p66() + "[PDV1]com tag");
    });
  }
}

TEST_F(ChannelLines, NullFormatWritesNothing) {
  for (const Row& r : rows()) {
    SCOPED_TRACE(r.lib);
    in_fresh_process([&] {
      const char* none = nullptr;
      r.log("PDV1", none);
      r.via_lista("PDV1", none);
      r.via_p_lista("PDV1", none);
      if (r.tagged) {
        // Here the format is valid and the argument list pointer is null, which must also suppress
        // the entry. The export is called directly because the via_p_lista helper is given real
        // arguments.
        r.p_lista("PDV1", "x", nullptr);
      } else {
        r.p_lista0("x", nullptr);
      }
      const auto l = lines(content(r));
      expect_installed(r, l);
      // The calls still install the channel, so the file exists; exactly four lines means that
      // none of them added an entry.
      EXPECT_EQ(l.size(), 4u);
    });
  }
}

using ChannelInstall = ChannelTest;

TEST_F(ChannelInstall, FirstCallOfAnyExportCreatesFolderAndDayFile) {
  // These are labels for the branches below. A new label needs a branch of its own, since one that
  // matches nothing falls into the last else and tests print a second time.
  const char* exports[] = {"zipa", "dump", "txt_dump", "lista_print", "p_lista_print", "print"};
  for (const Row& r : rows()) {
    for (const char* e : exports) {
      if (std::string(e) == "lista_print" && !r.has_lista) continue;
      SCOPED_TRACE(std::string(r.lib) + " " + e);
      in_fresh_process([&] {
        // Checks the premise: if the folder were already there, the test could not show that the
        // call under test created it.
        ASSERT_FALSE(file_exists(folder(r)));
        const std::string x = e;
        const char* none = nullptr;
        if (x == "zipa") {
          // The last argument 0 keeps a library path that is already in the environment, while the
          // 1 on the next line replaces the library name in any case. Both are set before the
          // archiver library is chosen.
          setenv("VORNPLAT_LIBPATH", (vorn::testing::build_dir() + "/sim").c_str(), 0);
          setenv("VORNPLAT_LIB_PACKZIPB_DLL", "libzipjournal.so", 1);
          PACKZIPx_qual_biblioteca(1);
          EXPECT_EQ(r.zipa(0), 0);
        } else if (x == "dump" || x == "txt_dump") {
          r.do_dump(nullptr, "RX", "A", 1, x == "txt_dump");
        } else if (x == "lista_print") {
          r.via_lista(nullptr, none);
        } else if (x == "p_lista_print") {
          r.via_p_lista(nullptr, none);
        } else {
          r.log(nullptr, none);
        }
        ASSERT_TRUE(file_exists(today(r)));
        expect_installed(r, lines(content(r)));
      });
    }
  }
}

TEST_F(ChannelInstall, InstallationPurgesTheDaysBeforeTheKeptOnes) {
  for (const Row& r : rows()) {
    SCOPED_TRACE(r.lib);
    in_fresh_process([&] {
      // The folder and the old files have to exist before the first log call, because that call
      // installs the channel and runs the purge.
      ASSERT_EQ(::mkdir(folder(r).c_str(), 0755), 0);
      for (int d = 1; d <= 45; ++d)
        ASSERT_TRUE(write_file(folder(r) + "/" + day_file(d), "velho\r\n"));
      r.log("T", "primeira");
      for (int d = 1; d <= 45; ++d) {
        // The purge covers a window, not everything old. If a row kept 5 days and purged 30, days
        // 1 to 5 would stay, 6 to 35 would go and 36 to 45 would stay, being older than the
        // window.
        const bool purged = d > r.kept && d <= r.kept + r.purged;
        EXPECT_EQ(file_exists(folder(r) + "/" + day_file(d)), !purged)
            << day_file(d) << " (" << d << " days)";
      }
      // Later calls do not purge again.
      ASSERT_TRUE(write_file(folder(r) + "/" + day_file(r.kept + 1), "de novo\r\n"));
      r.log("T", "segunda");
      EXPECT_TRUE(file_exists(folder(r) + "/" + day_file(r.kept + 1)));
    });
  }
}

using ChannelArchive = ChannelTest;

TEST_F(ChannelArchive, ZipaHandsOverTheDayFileWhichReopensWithoutNewEvents) {
  for (const Row& r : rows()) {
    SCOPED_TRACE(r.lib);
    in_fresh_process([&] {
      ASSERT_EQ(PACKZIPx_qual_biblioteca(0), 0);
      ASSERT_EQ(::mkdir(folder(r).c_str(), 0755), 0);
      // Yesterday's file must lie within the kept days, or the purge at the first log call would
      // remove it before the hand-over; the archive is expected to hold both days.
      ASSERT_TRUE(write_file(folder(r) + "/" + day_file(1), "ontem\r\n"));
      r.log("T", "antes");
      // Named because P passes the address of its characters, and the same session value is used
      // to open, fill and close the archive. The listing below is read only after the session is
      // closed.
      const std::string zip = path("logs.zip");
      ASSERT_EQ(PACKZIPx_sessao_inicia(P(zip)), 0);
      EXPECT_EQ(r.zipa(P(zip)), 0);
      ASSERT_EQ(PACKZIPx_sessao_encerra(P(zip)), 0);
      // Taken before the next entry, to serve as reference twice: for the archived copy, which
      // must already include the "zip." line, and for the file after it reopens.
      const std::string at_hand_over = content(r);
      const auto l = lines(at_hand_over);
      ASSERT_EQ(l.size(), 6u);
      EXPECT_EQ(l[4], p66() + r.text("T", "antes"));
      EXPECT_EQ(l[5], p66() + "zip.");  // closed already: no "fechado"

      std::istringstream listed(command_output("unzip -Z1 " + zip));
      std::set<std::string> names;
      for (std::string n; std::getline(listed, n);) names.insert(n);
      const std::string dir = std::string(r.name) + "/";
      // Entries are stored under the channel's name. Comparing sets ignores the order in which the
      // archive lists them.
      EXPECT_EQ(names, (std::set<std::string>{dir + kToday, dir + day_file(1)}));
      EXPECT_EQ(command_output("unzip -p " + zip + " " + dir + kToday), at_hand_over);

      r.log("T", "depois");
      // Equality of the whole text shows that reopening adds just the new entry, with no second
      // header or "aberto(win)" line.
      EXPECT_EQ(content(r), at_hand_over + p66() + r.text("T", "depois") + "\r\n");
    });
  }
}

TEST_F(ChannelArchive, SessionIsPassedOnUnchanged) {
  for (const Row& r : rows()) {
    SCOPED_TRACE(r.lib);
    in_fresh_process([&] {
      setenv("VORNPLAT_LIBPATH", (vorn::testing::build_dir() + "/sim").c_str(), 0);
      setenv("VORNPLAT_LIB_PACKZIPB_DLL", "libzipjournal.so", 1);
      // Installs the channel and creates the day file first, so that the journal, reset below,
      // records nothing but the hand-overs. With one file in the folder, each zipa gives one
      // journal line.
      r.log("T", "antes");
      PACKZIPx_qual_biblioteca(1);
      vorn::sim::Control sim("libzipjournal.so");
      ASSERT_TRUE(sim.loaded()) << sim.error();
      sim.reset();
      const std::string session = "SESSAO";
      for (const intptr_t s : {intptr_t{0}, P(session)}) {
        EXPECT_EQ(r.zipa(s), 0);
        const auto journal = sim.take();
        ASSERT_EQ(journal.size(), 1u);
        const std::string want = std::string("PACKZIP_sessao_insere_arq(") +
                                 (s ? "\"SESSAO\"" : "NULL") + ", \"" + today(r) + "\", \"" +
                                 kToday + "\", \"" + r.name + "\")";
        // Compares only the beginning of the journal line, up to the closing parenthesis of the
        // call; whatever follows is not checked.
        EXPECT_EQ(journal[0].substr(0, want.size()), want);
      }
      PACKZIPx_qual_biblioteca(0);
    });
  }
}

using ChannelLifecycle = ChannelTest;

std::string chanprobe() { return vorn::testing::build_dir() + "/tests/chanprobe"; }
// Both flags give ws, a tag without the va_list export gives sat, and no tag gives http. The names
// must match those in chanprobe, which treats an unknown channel as http instead of rejecting it.
const char* short_name(const Row& r) { return r.tagged ? (r.has_lista ? "ws" : "sat") : "http"; }

TEST_F(ChannelLifecycle, ExitUninstallsTheChannel) {
  for (const Row& r : rows()) {
    SCOPED_TRACE(r.lib);
    ASSERT_EQ(vorn::plat::proc::run_wait({chanprobe(), "exit", short_name(r), dir()}), 0);
    const std::string text = content(r);
    const auto l = lines(text);
    ASSERT_EQ(l.size(), 6u) << text;
    // The line starts with "E5b", a space and the thread id. Searching from index 4 skips the
    // first space and finds the one after the id. Reusing this prefix below also shows that the
    // same thread wrote the uninstallation line.
    const std::string prefix = l[4].substr(0, l[4].find(' ', 4) + 1);  // the probe's thread id
    EXPECT_EQ(l[4], prefix + r.text("P", "unica"));
    EXPECT_EQ(no_up(l[5]), prefix + r.name + " desinstalado[up=Ns]" + kStamp + ".");
    EXPECT_EQ(count(text, "fechado"), 0);
  }
}

TEST_F(ChannelLifecycle, ThreadLoggingThroughTheExitNeitherCrashesNorReinstalls) {
  for (const Row& r : rows()) {
    SCOPED_TRACE(r.lib);
    ASSERT_EQ(vorn::plat::proc::run_wait({chanprobe(), "late", short_name(r), dir()}), 0);
    const std::string text = content(r);
    // A single header and a single opening show that calls arriving after the uninstallation did
    // not install the channel again.
    EXPECT_EQ(count(text, "~$|"), 1);
    EXPECT_EQ(count(text, "aberto(win)"), 1);
    EXPECT_EQ(count(text, "desinstalado"), 1);
    EXPECT_EQ(count(text, "fechado"), 0);
    // The probe's main thread waits for one finished "tardia" entry before it leaves, for 10,000
    // sleeps of 1 ms at most, so at least one is expected in the file.
    EXPECT_GE(count(text, "tardia"), 1);
    // Nothing after the uninstallation.
    const auto l = lines(text);
    ASSERT_FALSE(l.empty());
    EXPECT_NE(l.back().find(std::string(r.name) + " desinstalado[up="), std::string::npos)
        << l.back();
    // Skips the four installation lines and the final uninstallation line. The two threads may
    // interleave in any order, so each line need only end in one of the two complete texts.
    for (std::size_t i = 4; i + 1 < l.size(); ++i) {
      const bool whole = l[i].size() > 4 && (l[i].ends_with(r.text("P", "tardia")) ||
                                             l[i].ends_with(r.text("P", "principal")));
      EXPECT_TRUE(whole) << l[i];
    }
  }
}

using ChannelUnload = ChannelTest;

TEST_F(ChannelUnload, UnloadUninstallsAndTheNextLoadInstallsAfresh) {
  in_fresh_process([&] {
    setenv("VORNPLAT_LIBPATH", (vorn::testing::build_dir() + "/sim").c_str(), 0);
    const std::string file = path("BASE/LGCHANFIX/") + kToday;
    for (int load = 1; load <= 2; ++load) {
      SCOPED_TRACE(load);
      std::string error;
      void* lib = vorn::plat::dl::open("libchanfixture.so", &error);
      ASSERT_NE(lib, nullptr) << error;
      // Looked up again on each pass, because closing the library makes the previous address
      // invalid.
      auto print = reinterpret_cast<TaggedPrint>(vorn::plat::dl::symbol(lib, "_CHANFIX_print"));
      ASSERT_NE(print, nullptr);
      print("CARGA", "%d", load);
      vorn::plat::dl::close(lib);
      const std::string text = read_file(file);
      // Both loads append to the same day file, so the counts grow with the pass: one after the
      // first, two after the second.
      EXPECT_EQ(count(text, "aberto(win)"), load);
      EXPECT_EQ(count(text, "desinstalado"), load);
      const auto l = lines(text);
      ASSERT_GE(l.size(), 2u);
      EXPECT_EQ(l[l.size() - 2], p66() + "[CARGA]" + std::to_string(load));
      EXPECT_EQ(no_up(l.back()), ev("LGCHANFIX", "desinstalado"));
    }
  });
}

using ChannelThreads = ChannelTest;

TEST_F(ChannelThreads, SixteenFirstCallsAtOnceInstallOnce) {
  constexpr int kThreads = 16;
  for (const Row& r : rows()) {
    SCOPED_TRACE(r.lib);
    in_fresh_process([&] {
      // Holds every thread until the sixteenth arrives, so that the first calls compete for the
      // installation. The threads use it by reference and are joined before it goes out of scope.
      std::latch start(kThreads);
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&r, &start, t] {
          start.arrive_and_wait();
          r.log("T", "thread %d", t);
        });
      for (auto& th : threads) th.join();
      const std::string text = content(r);
      EXPECT_EQ(count(text, "~$|"), 1);
      EXPECT_EQ(count(text, "criado(win)"), 1);
      EXPECT_EQ(count(text, "aberto(win)"), 1);
      // 4 + 16 = 20 lines: no entry was lost to the race and none was written twice.
      EXPECT_EQ(lines(text).size(), 4u + kThreads);
    });
  }
}

TEST_F(ChannelThreads, EntriesOfEightThreadsStayWhole) {
  constexpr int kThreads = 8, kEach = 100;
  for (const Row& r : rows()) {
    SCOPED_TRACE(r.lib);
    in_fresh_process([&] {
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&r, t] {
          // Length and letter differ by thread, from 20 a's for thread 0 to 90 h's for thread 7,
          // so a piece of another thread's entry would show. Odd and even entries take different
          // exports, to mix both paths.
          const std::string filler(20 + 10 * t, static_cast<char>('a' + t));
          for (int k = 0; k < kEach; ++k) {
            if (k % 2) {
              r.log("T", "t%d n%d %s", t, k, filler.c_str());
            } else {
              r.via_p_lista("T", "t%d n%d %s", t, k, filler.c_str());
            }
          }
        });
      for (auto& th : threads) th.join();
      const auto l = lines(content(r));
      ASSERT_EQ(l.size(), 4u + kThreads * kEach);
      // Holds the next number expected from each thread. Threads may interleave freely, but the
      // entries of one thread must appear in the order it wrote them.
      std::vector<int> next(kThreads, 0);
      for (std::size_t i = 4; i < l.size(); ++i) {
        std::istringstream in(l[i]);
        std::string time, tid, body, seq, filler;
        in >> time >> tid >> body >> seq >> filler;
        const std::string tag = r.tagged ? "[T]" : "";
        ASSERT_EQ(time, "E5b") << l[i];
        ASSERT_EQ(body.rfind(tag + "t", 0), 0u) << l[i];
        // Skips the tag and the letter t: "[T]t3" is cut at 4 and "t3" at 1, both leaving "3". The
        // range check after it must come before next[t] is indexed.
        const int t = std::stoi(body.substr(tag.size() + 1));
        ASSERT_TRUE(t >= 0 && t < kThreads) << l[i];
        ASSERT_EQ(seq, "n" + std::to_string(next[t])) << l[i];
        ASSERT_EQ(filler, std::string(20 + 10 * t, static_cast<char>('a' + t))) << l[i];
        // Reading by words ignores extra spaces and anything after the fifth word; rebuilding the
        // line and comparing it catches both.
        ASSERT_EQ(l[i], time + " " + tid + " " + body + " " + seq + " " + filler);
        ++next[t];
      }
    });
  }
}

}  // namespace
}  // namespace channel_test
