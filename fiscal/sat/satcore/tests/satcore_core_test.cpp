// satcore's core, linked into the test (its own copy of the state): the
// reload with its waits and traces, the labelled waits, and the trace
// rules by level.
#include <string>
#include <vector>

#include "core.hpp"
#include "satcore_support.hpp"
#include "vorn/plat/time.hpp"

namespace satcore_test {
namespace {

using vorn::sim::SatsimFolder;

// Drives satcore's core functions directly and judges them by log lines, the device journal, the
// clock and the files written. The guard owns one context and converts to the raw pointer the core
// functions take, so a test can initialise, reload, wait or trace with it and have it destroyed at
// scope end. Tests that load an adapter set up the probe and configuration before initialise, and
// call finalise before the guard destroys the context. The difference-file tests need no context:
// their file names depend on the wall clock, the time zone and a running counter.
struct CoreCtx {
  SATCORE_CTX* p = nullptr;
  CoreCtx() { EXPECT_EQ(satcore::create(&p), 0); }
  ~CoreCtx() { satcore::destroy(p); }
  SATCORE_CTX* operator->() const { return p; }
  operator SATCORE_CTX*() const { return p; }
};

// Searches backwards, so the result starts at the last occurrence of the line. The reload test
// loops over several rows, and lines logged by an earlier row must not be taken for the current
// one. Without a match the result is empty.
std::vector<std::string> after(const std::vector<std::string>& lines, const std::string& first) {
  for (std::size_t k = lines.size(); k-- > 0;)
    if (lines[k] == first)
      return std::vector<std::string>(lines.begin() + static_cast<long>(k), lines.end());
  return {};
}

using SatcoreReload = SatFolder;

// The wait before loading again comes from MS_RECARGA or from the probe's info.6 value, with 989
// ms when neither is positive: -5 together with 0 still waits 989.
TEST_F(SatcoreReload, UnloadsWaitsAndLoadsAgain) {
  struct Row {
    const char* cfg;
    const char* probe;
    int64_t waited;
  } rows[] = {
      {"", "", 989},
      {"MS_RECARGA=40\r\n", "", 40},
      {"", "info.6=250\n", 250},
      {"MS_RECARGA=-5\r\n", "info.6=0\n", 989},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.cfg) + r.probe);
    use_probe(r.probe);
    config("DIMEP", r.cfg);
    CoreCtx ctx;
    ASSERT_EQ(satcore::initialise(ctx), 0);
    SatsimFolder dev("SAT");
    // A SAT call loads the maker library.
    void* fn = nullptr;
    ASSERT_EQ(satcore::bind(ctx, satcore::kConsultarSAT, &fn), 0);
    using Consult = const char* (*)(int32_t);
    ASSERT_NE(reinterpret_cast<Consult>(fn)(5), nullptr);
    // Remembers the journal's length, so that the entry at this index is the first one the reload
    // causes.
    const std::size_t loads_before = dev.journal().size();
    const int64_t t0 = vorn::plat::time::mono_ms();
    satcore::reload_adapter(ctx);
    // Exact equality leaves no room for real running time; the test relies on a clock that moves
    // only by the requested waits.
    EXPECT_EQ(vorn::plat::time::mono_ms() - t0, r.waited);
    const auto lines = after(core_lines(), "Preparando recarga da biblioteca");
    // Stops here if the log is too short, since the fixed indexes and back() below would otherwise
    // read outside the vector.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[1], "SATDRV_termina().");
    EXPECT_EQ(lines[2], "Biblioteca removida da memoria.");
    EXPECT_EQ(lines[3], "recarga:dormindo " + std::to_string(r.waited) + "ms...");
    EXPECT_EQ(lines[4], "recarga:acordando!");
    EXPECT_EQ(lines.back(), "Biblioteca recarregada.");
    // rfind with position 0 is a prefix test: the maker library must be the first thing to go,
    // before anything else reaches the journal.
    EXPECT_EQ(dev.journal().at(loads_before).rfind("unload #", 0), 0u);
    // The next call loads the maker again.
    ASSERT_EQ(satcore::bind(ctx, satcore::kConsultarSAT, &fn), 0);
    // The function is bound again because the reload unloaded the library that the earlier pointer
    // came from.
    ASSERT_NE(reinterpret_cast<Consult>(fn)(6), nullptr);
    // The load is the last entry but one, as the call itself adds an entry after it; this shows
    // that the maker library is loaded by the call and not by the reload.
    EXPECT_EQ(dev.journal()[dev.journal().size() - 2].rfind("load #", 0), 0u);
    satcore::finalise(ctx);
  }
}

// Either the probe's info.5=1 or OPCOES=8 in the configuration is enough to turn the reload into a
// no-op: no time passes, the probe library stays mapped and not even the first log line appears.
TEST_F(SatcoreReload, ForbiddenOrSwitchedOffNothingHappens) {
  for (const char* probe : {"info.5=1\n", ""}) {
    SCOPED_TRACE(probe);
    use_probe(probe);
    config("DIMEP", std::string(probe).empty() ? "OPCOES=8\r\n" : "");
    CoreCtx ctx;
    ASSERT_EQ(satcore::initialise(ctx), 0);
    const int64_t t0 = vorn::plat::time::mono_ms();
    satcore::reload_adapter(ctx);
    EXPECT_EQ(vorn::plat::time::mono_ms(), t0);
    EXPECT_TRUE(mapped("libsatdrv_probe.so"));
    EXPECT_EQ(count("Preparando recarga da biblioteca"), 0);
    satcore::finalise(ctx);
  }
}

// With this probe setting initialise still succeeds and the load inside the reload fails. The old
// library is already gone by then, so the context ends up with no adapter.
TEST_F(SatcoreReload, FailedLoadLeavesNoTable) {
  use_probe("init.2=23501\n");
  config("DIMEP");
  CoreCtx ctx;
  ASSERT_EQ(satcore::initialise(ctx), 0);
  satcore::reload_adapter(ctx);
  EXPECT_EQ(ctx->adapter, nullptr);
  EXPECT_FALSE(mapped("libsatdrv_probe.so"));
  EXPECT_EQ(count("Biblioteca recarregada."), 0);
  satcore::finalise(ctx);
  // Finalising without an adapter logs 25202 instead of calling into an unloaded library. A count
  // of one also shows that the reload's own termination, made while the adapter was still there,
  // did not log it.
  EXPECT_EQ(count("SATDRV_termina():LIBSLOTS=25202."), 1);
}

// A wait of zero or less is replaced by the default for its kind, and the default is stored back
// in the context. For kBusy, -5 becomes 950 both in the time waited and in the field, while 40 is
// kept.
TEST_F(SatFolder, WaitsTakeTheirDefaults) {
  struct Row {
    // Pairs each wait with a pointer to the context member that holds its duration, so one loop
    // can set and check all four.
    satcore::Wait which;
    int32_t SATCORE_CTX::*field;
    const char* label;
    int32_t fallback;
  } rows[] = {
      {satcore::Wait::kBusy, &SATCORE_CTX::ms_busy, "xx98", 950},
      {satcore::Wait::kEmpty, &SATCORE_CTX::ms_empty, "vazio", 507},
      {satcore::Wait::kDivergence, &SATCORE_CTX::ms_divergence, "SessDiverg", 391},
      {satcore::Wait::kQuery, &SATCORE_CTX::ms_query, "consulta_sessao", 427},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    for (int32_t value : {0, -5, 40}) {
      // A fresh context for each value keeps a default stored by the previous round from hiding
      // the result.
      CoreCtx ctx;
      ctx.p->*r.field = value;
      const int64_t t0 = vorn::plat::time::mono_ms();
      satcore::wait(ctx, r.which);
      const int32_t want = value > 0 ? value : r.fallback;
      EXPECT_EQ(vorn::plat::time::mono_ms() - t0, want);
      EXPECT_EQ(ctx.p->*r.field, want);
      EXPECT_EQ(core_lines().back(), std::string(r.label) + ":acordando!");
      EXPECT_EQ(core_lines()[core_lines().size() - 2],
                std::string(r.label) + ":dormindo " + std::to_string(want) + "ms...");
    }
  }
}

// Null replies and non-zero results are traced even at level 0; entries and zero results need at
// least level 1. Replies show only their length at level 1 and their text at levels 6 and 11.
// Levels between the four tried here are not pinned down.
TEST_F(SatFolder, TraceRulesByLevel) {
  const std::string small(10, 'a');
  const std::string big(2000, 'b');
  for (int32_t level : {0, 1, 6, 11}) {
    SCOPED_TRACE(level);
    CoreCtx ctx;
    ctx->trace_level = level;
    // Only lines added after this point are examined, since the log may already hold those of the
    // previous level.
    const std::size_t before = log_lines().size();
    satcore::trace_entry(ctx, "EnviarDadosVenda", 7, small.c_str(), 10);
    satcore::trace_entry(ctx, "EnviarDadosVenda", 8, big.c_str(), 2000);
    satcore::trace_entry(ctx, "ConsultarSAT", 9);
    satcore::trace_reply(ctx, "ConsultarSAT", nullptr);
    satcore::trace_reply(ctx, "ConsultarSAT", "9|08000|ok|||");
    satcore::trace_result(ctx, "ConsultarSAT", 0);
    satcore::trace_result(ctx, "ConsultarSAT", 25208);
    const auto every = log_lines();
    std::vector<std::string> lines(every.begin() + static_cast<long>(before), every.end());
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    auto has = [&](const std::string& t) { return all.find(t) != std::string::npos; };
    EXPECT_EQ(has("[SATCORE]EnviarDadosVenda(nS=7,10b)..."), level > 0);
    EXPECT_EQ(has("[SATCORE]EnviarDadosVenda(nS=8,2000b)..."), level > 0);
    EXPECT_EQ(has("[SATCORE]ConsultarSAT(nS=9)..."), level > 0);
    EXPECT_TRUE(has("[SATCORE]ConsultarSAT() retornou NULL."));
    // The length is that of the whole text, separators included: "9|08000|ok|||" has 13
    // characters.
    EXPECT_EQ(has("[SATCORE]ConsultarSAT(),rx:13b."), level >= 1 && level <= 5);
    EXPECT_EQ(has("ConsultarSAT(),rx["), level > 5);
    EXPECT_EQ(has("[SATCORE]ConsultarSAT()=0."), level > 0);
    EXPECT_TRUE(has("[SATCORE]ConsultarSAT()=25208."));
    // At level 6 this match comes from the 10-byte payload, because the 2000-byte one is written
    // as tx_trunc with 1024 bytes and only appears whole at level 11.
    EXPECT_EQ(has("tx["), level > 5);
    EXPECT_EQ(has("tx_trunc[1024"), level == 6);
    EXPECT_EQ(has("tx[2000"), level == 11);
  }
}

// A name is made of local time, a four-digit counter, the side A or B and the session without
// padding. Both sides of one call share the same counter value, and each file gets a line feed
// after its text.
TEST_F(SatFolder, DifferenceFilesNameTimeCounterAndSession) {
  ::setenv("TZ", "America/Sao_Paulo", 1);
  // 2024-03-01 14:05:37 in Sao Paulo (UTC-3).
  vorn::plat::testing::set_wall_us(int64_t{1'709'312'737} * 1'000'000);
  satcore::write_differences("123|06000|0000|A", "123|06000|0000|B", 123);
  EXPECT_EQ(vorn::testing::read_file(path("DIF/20240301140537_0001_A.123")), "123|06000|0000|A\n");
  EXPECT_EQ(vorn::testing::read_file(path("DIF/20240301140537_0001_B.123")), "123|06000|0000|B\n");
  vorn::plat::testing::advance_ms(2000);
  // A null text writes no file for its side, yet the call still takes the next counter value,
  // hence 0002 two seconds later.
  satcore::write_differences(nullptr, "answer", 7);
  EXPECT_FALSE(vorn::testing::file_exists(path("DIF/20240301140539_0002_A.7")));
  EXPECT_EQ(vorn::testing::read_file(path("DIF/20240301140539_0002_B.7")), "answer\n");
  EXPECT_EQ(vorn::sim::satsim::list_folder(path("DIF")).size(), 3u);
}

TEST_F(SatFolder, DifferenceCounterWrapsFrom9999ToZero) {
  ::setenv("TZ", "UTC", 1);
  // This is 14:05:37 in UTC, and the clock then stands still, so only the counter keeps the three
  // names below apart.
  vorn::plat::testing::set_wall_us(int64_t{1'709'301'937} * 1'000'000);
  // Without texts only the counter moves.
  for (int k = 1; k <= 9998; ++k) satcore::write_differences(nullptr, nullptr, 1);
  // The 9998 calls before this one bring the counter to 9998, so these three take 9999, 0000 and
  // 0001; zero is a used value after the wrap.
  satcore::write_differences("a", nullptr, 5);
  satcore::write_differences("b", nullptr, 5);
  satcore::write_differences("c", nullptr, 5);
  EXPECT_EQ(vorn::testing::read_file(path("DIF/20240301140537_9999_A.5")), "a\n");
  EXPECT_EQ(vorn::testing::read_file(path("DIF/20240301140537_0000_A.5")), "b\n");
  EXPECT_EQ(vorn::testing::read_file(path("DIF/20240301140537_0001_A.5")), "c\n");
  // Three files in total confirm that the calls without texts left nothing in the folder.
  EXPECT_EQ(vorn::sim::satsim::list_folder(path("DIF")).size(), 3u);
  ::unsetenv("TZ");
}

// When the folder can't be created because a plain file has its name, the call must return
// normally and leave that file's content as it was.
TEST_F(SatFolder, DifferenceFilesBlockedByAFileNamedDIF) {
  ASSERT_TRUE(vorn::testing::write_file(path("DIF"), "not a folder"));
  satcore::write_differences("a", "b", 1);
  EXPECT_EQ(vorn::testing::read_file(path("DIF")), "not a folder");
}

}  // namespace
}  // namespace satcore_test
