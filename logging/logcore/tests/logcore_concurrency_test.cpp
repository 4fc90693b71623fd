// Threads on one log: whole lines, distinct thread ids, one state for a
// racing first call, and uninstallation racing writers.
#include <atomic>
#include <barrier>
#include <map>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "support.hpp"

namespace logcore_test {
namespace {

using vorn::testing::read_file;

// Keeps the logs in the folder that fast_folder gives, which may be the test's own; TearDown
// removes it only when it is another one.
class LogConcurrency : public LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    folder_ = fast_folder(dir());
  }
  void TearDown() override {
    LogTest::TearDown();
    if (folder_ != dir()) std::filesystem::remove_all(folder_);
  }
  std::string file(const std::string& name) const { return folder_ + "/" + name; }

 private:
  std::string folder_;
};

// "<prefix><id> <rest>": the id and the rest, when the prefix matches.
bool split_line(const std::string& line, const std::string& prefix, std::string& id,
                std::string& rest) {
  // Needs at least one digit and then a blank: "14:05:37 812 t=0 n=5" with prefix "14:05:37 "
  // gives id "812" and rest "t=0 n=5". A prefix without a final blank suits the created event,
  // where the id follows the time directly.
  if (line.compare(0, prefix.size(), prefix) != 0) return false;
  std::size_t k = prefix.size();
  while (k < line.size() && line[k] >= '0' && line[k] <= '9') ++k;
  if (k == prefix.size() || k >= line.size() || line[k] != ' ') return false;
  id = line.substr(prefix.size(), k - prefix.size());
  rest = line.substr(k + 1);
  return true;
}

// Checks only the fixed parts of an event of the log LGR, since uptime and date vary. An empty
// rest fails the first comparison, so back() is not reached on it.
bool event_text(const std::string& rest) {
  for (const char* word : {"criado(win)", "aberto(win)", "fechado", "desinstalado"}) {
    const std::string head = std::string("LGR ") + word + "[up=";
    if (rest.compare(0, head.size(), head) == 0 && rest.find("s]GMT:") != std::string::npos &&
        rest.back() == '.')
      return true;
  }
  return false;
}

bool counted_entry(const std::string& rest, int& t, int& n) {
  int used = 0;
  // %n stores how many characters were read and is not counted in the result. Comparing it with
  // the length rejects trailing text such as "t=1 n=5x".
  return std::sscanf(rest.c_str(), "t=%d n=%d%n", &t, &n, &used) == 2 &&
         used == static_cast<int>(rest.size());
}

// Eight threads share one record. The opened event is switched off, so the file holds 2 lines and
// 80,000 entries, and the fixed ending " carga" shows that no line was cut.
TEST_F(LogConcurrency, EightWritersKeepEveryLineWhole) {
  constexpr int kThreads = 8, kEntries = 10000;
  LOGCORE_LOG& log = make("LGT", file("T.LOG"), 3, LOGCORE_OPC_APPEND | LOGCORE_OPC_SEM_EVENTO);
  LOGCORE_instala(&log, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&log, t] {
      for (int n = 0; n < kEntries; ++n) _LOGCORE_printf(&log, "t=%d n=%d %s", t, n, "carga");
    });
  for (auto& th : threads) th.join();

  const auto all = lines(read_file(log.arquivo));
  ASSERT_EQ(all.size(), 2u + kThreads * kEntries);  // header and "criado(win)"
  std::map<int, int> next;                          // thread -> next n
  std::map<int, std::string> ids;                   // thread -> its id
  for (std::size_t k = 2; k < all.size(); ++k) {
    std::string id, rest;
    int t = -1, n = -1;
    ASSERT_TRUE(split_line(all[k], "14:05:37 ", id, rest)) << all[k];
    ASSERT_TRUE(rest.size() > 6 && rest.compare(rest.size() - 6, 6, " carga") == 0) << all[k];
    ASSERT_TRUE(counted_entry(rest.substr(0, rest.size() - 6), t, n)) << all[k];
    // The map starts each thread at 0, so this demands that a thread's own entries appear in order
    // with none missing, however the threads interleave.
    ASSERT_EQ(n, next[t]++) << all[k];
    if (ids.count(t)) {
      ASSERT_EQ(ids[t], id);
    }
    ids[t] = id;
  }
  std::set<std::string> distinct;
  for (auto& [t, id] : ids) distinct.insert(id);
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads));
  for (auto& [t, n] : next) EXPECT_EQ(n, kEntries);
}

// The barrier lets all 16 threads go at once, so their first calls race in ensure_state, where one
// state is published and the losers give theirs back. Two states would mean two mutexes, and the
// events could then appear twice. Each of the 20 rounds uses a new record and file.
TEST_F(LogConcurrency, SixteenFirstCallsMakeOneState) {
  constexpr int kThreads = 16;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    LOGCORE_LOG& log =
        make("LGF", file("F" + std::to_string(round) + ".LOG"), 66, LOGCORE_OPC_APPEND);
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&] {
        start.arrive_and_wait();
        _LOGCORE_printf(&log, "primeira");
      });
    for (auto& th : threads) th.join();
    const std::string content = read_file(log.arquivo);
    const auto count = [&](const std::string& what) {
      std::size_t n = 0;
      for (std::size_t at = content.find(what); at != std::string::npos;
           at = content.find(what, at + 1))
        ++n;
      return n;
    };
    EXPECT_EQ(count("aberto(win)"), 1u);
    EXPECT_EQ(count("criado(win)"), 1u);
    EXPECT_EQ(count(" primeira\r\n"), static_cast<std::size_t>(kThreads));
    EXPECT_NE(log.estado, nullptr);
  }
}

// Four writers keep going while the log is uninstalled and installed 300 times. A writer may wait
// on the mutex of a state that was just let go; lock() then sees that the record no longer points
// to it and starts again.
TEST_F(LogConcurrency, UninstallRacingWritersAndReinstallation) {
  constexpr int kWriters = 4, kCycles = 300;
  LOGCORE_LOG& log = make("LGR", file("R.LOG"), 3, LOGCORE_OPC_APPEND);
  LOGCORE_instala(&log, 0);
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < kWriters; ++t)
    writers.emplace_back([&, t] {
      for (int n = 0; !stop.load(); ++n) {
        _LOGCORE_printf(&log, "t=%d n=%d", t, n);
        if (n % 7 == 0) LOGCORE_dump(&log, "d", "", "abcdef", 6);
      }
    });
  vt::fail_allocation(0);
  for (int k = 0; k < kCycles; ++k) {
    LOGCORE_desinstala(&log);
    LOGCORE_instala(&log, 0);
  }
  // The writers must be joined before the file is read, or a line still being written could look
  // torn.
  stop = true;
  for (auto& th : writers) th.join();
  // Cycles reuse the states they let go: a handful at most were ever made.
  EXPECT_LE(vt::allocation_count(), kWriters + 2);

  // Every line is whole: a header, an empty line, an entry, a dump line or
  // an event line.
  for (const std::string& l : lines(read_file(log.arquivo))) {
    if (l.empty() || l.compare(0, 7, "~$|LGR|") == 0) continue;
    std::string id, rest;
    int t, n;
    // Three kinds of line share the short prefix: a numbered entry, the dump of "abcdef" with its
    // length, hex bytes and text, and an event. Only an event may carry the full date, the form
    // used when a file is created.
    const bool ok =
        (split_line(l, "14:05:37 ", id, rest) &&
         (counted_entry(rest, t, n) || rest == "d[6]616263646566 abcdef" || event_text(rest))) ||
        (split_line(l, "01/03/2024 14:05:37", id, rest) && event_text(rest));
    ASSERT_TRUE(ok) << l;
  }
}

}  // namespace
}  // namespace logcore_test
