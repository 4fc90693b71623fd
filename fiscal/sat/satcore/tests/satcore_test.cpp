// satcore through its exports, over the delivered adapters, the test
// adapter and the satsim stand-in: configuration, the model table,
// information answers, the lifecycle with real unloads, allocation
// failures, session numbers across processes and kills, the signature,
// the version and secrets.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "satcore_support.hpp"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/proc.hpp"
#include "vorn/satcore.h"

namespace satcore_test {
namespace {

using vorn::sim::SatsimFolder;
using vorn::testing::command_output;
using vorn::testing::read_file;
using vorn::testing::run_command;
using vorn::testing::write_file;

// Holds one context for a scope, so it is destroyed even when a failed ASSERT returns early from
// the test. The conversion operator lets the object be passed straight to the SATCORE_p_ calls.
struct MainCtx {
  SATCORE_CTX* p = nullptr;
  // EXPECT and not ASSERT, because a gtest ASSERT returns from the function and cannot be used in
  // a constructor.
  MainCtx() { EXPECT_EQ(SATCORE_p_cria(&p), 0); }
  ~MainCtx() { SATCORE_p_destroi(p); }
  operator SATCORE_CTX*() const { return p; }
};

std::string info(SATCORE_CTX* ctx, int32_t type, int* rc = nullptr) {
  DYNSTR* s = nullptr;
  const int r = SATCORE_p_le_info(ctx, &s, type);
  if (rc) *rc = r;
  std::string out = s ? DYNSTR_vs_str(s) : "<none>";
  DYNSTR_destroi(s);
  return out;
}

using SatcoreConfig = SatFolder;

TEST_F(SatcoreConfig, ConfigurationTable) {
  const std::string code60(60, 'c');
  const std::string model60(60, 'M');
  struct Row {
    const char* name;
    std::string cfg;  // "<none>": no file
    int rc;
    std::string model;
  } rows[] = {
      {"missing", "<none>", 25234, ""},
      {"empty", "", 25234, ""},
      {"comments only", "# nada\r\n# MODELO_SAT=SWEDA\r\n", 25234, ""},
      {"no code", "MODELO_SAT=SWEDA\r\n", 25205, "SWEDA"},
      {"no model", std::string("CODIGO_ATIVACAO=") + kCode + "\r\n", 25206, ""},
      {"unknown model", std::string("MODELO_SAT=foo\r\nCODIGO_ATIVACAO=") + kCode + "\r\n", 25206,
       "foo"},
      {"lower-case keys", std::string("modelo_sat=sweda\r\ncodigo_ativacao=") + kCode + "\r\n", 0,
       "SWEDA"},
      {"long model", "MODELO_SAT=" + model60 + "\r\nCODIGO_ATIVACAO=x\r\n", 25206,
       model60.substr(0, 49)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ::unlink(path("SATCORE.CFG").c_str());
    if (r.cfg != "<none>") {
      ASSERT_TRUE(write_file(path("SATCORE.CFG"), r.cfg));
    }
    MainCtx ctx;
    EXPECT_EQ(SATCORE_p_inicializa(ctx), r.rc);
    // The model is checked after failures too: an unknown "foo" stays readable although
    // initialisation answered 25206, and a 60-character name is kept cut at 49.
    EXPECT_EQ(std::string(SATCORE_p_pega_modelo_sat(ctx)), r.model);
    if (r.rc != 0) {
      EXPECT_FALSE(mapped("libsatdrv_sweda.so"));
      // Only the last line is compared, since the log of the earlier rows stays in the same
      // folder.
      EXPECT_EQ(core_lines().back(), "SATCORE_p_inicializa():LIBSLOTS=falha ler config");
    }
  }
  // A 60-character code reaches the device cut at 49.
  SatsimFolder("SATDLL").set_code(code60.substr(0, 49));
  config("SWEDA");
  ASSERT_TRUE(
      write_file(path("SATCORE.CFG"), "MODELO_SAT=SWEDA\r\nCODIGO_ATIVACAO=" + code60 + "\r\n"));
  MainCtx ctx;
  ASSERT_EQ(SATCORE_p_inicializa(ctx), 0);

  // Layouts and numbers.
  struct Value {
    const char* line;
    // The 40-character list comes back cut at 29. Numbers are read as decimal up to the first
    // character that does not fit: "06" gives 6, "3abc" gives 3 and "0x4" gives 0.
    std::string layouts;
    int32_t level, options;
  } values[] = {
      {"", "00.07|00.08", 1, 0},
      {"LAYOUTS=\r\n", "00.07|00.08", 1, 0},
      {"LAYOUTS=0123456789012345678901234567890123456789\r\n", "01234567890123456789012345678", 1,
       0},
      {"NIVEL_LOG=06\r\nOPCOES=12\r\n", "00.07|00.08", 6, 12},
      {"OPCOES=0x4\r\nNIVEL_LOG=3abc\r\n", "00.07|00.08", 3, 0},
  };
  for (const Value& v : values) {
    SCOPED_TRACE(v.line);
    config("GERTEC", v.line);
    MainCtx c;
    ASSERT_EQ(SATCORE_p_inicializa(c), 0);
    EXPECT_EQ(info(c, 1), v.layouts);
    // -1 asks for the current value without changing it, so the configured level and options can
    // be read back here.
    EXPECT_EQ(SATCORE_p_muda_nivel_log(c, -1), v.level);
    EXPECT_EQ(SATCORE_p_muda_opcoes(c, -1), v.options);
  }
}

TEST_F(SatcoreConfig, EveryModelOfTheTable) {
  struct Row {
    const char* model;
    const char* so;  // the maker library the adapter binds
    bool busy;
  } rows[] = {
      {"DIMEP2", "libdllsat.so", false},    {"SWEDA", "libsatdll.so", true},
      {"SWEDA_DUAL", "libsatdll.so", true}, {"URANO", "libsat.so", false},
      {"BEMATECH", "libbemasat.so", false}, {"KRYPTUS", "libsat.so", false},
      {"GERTEC", "libgersat.so", false},    {"TANCA", "libsat.so", true},
      {"ELGIN", "libdllsat.so", false},     {"ELGIN2", "libdllsat.so", false},
      {"EPSON", "libgersat.so", false},     {"DARUMA", "libdllsat.so", false},
      {"SIMULADO", "libsat.so", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.model);
    config(r.model);
    MainCtx ctx;
    ASSERT_EQ(SATCORE_p_inicializa(ctx), 0);
    EXPECT_EQ(std::string(SATCORE_p_pega_modelo_sat(ctx)), r.model);
    // Of the models in this table only SWEDA reports a maker version; for the others the getter,
    // the trace and information 3 must all agree on an empty text.
    const std::string version = std::string(r.model) == "SWEDA" ? "SIM-2.4" : "";
    EXPECT_EQ(std::string(SATCORE_p_pega_versao_biblio_fabric(ctx)), version);
    // recent() and not count(), because the log grows over the whole loop: it counts from the last
    // version line on, which is the initialisation of this row.
    EXPECT_EQ(recent("BiblioFabric:[" + version + "]."), 1);
    EXPECT_EQ(recent(std::string("Lib:tratando_xx98=") + (r.busy ? "1." : "0.")), 1);
    EXPECT_EQ(info(ctx, 2), r.busy ? "1" : "0");
    const std::string m = r.model;
    const std::string layouts = m == "ELGIN2" ? "00.07" : "00.07|00.08";
    EXPECT_EQ(info(ctx, 1), layouts);
    for (int type : {4, 5, 6}) EXPECT_EQ(info(ctx, type), "0") << type;
    EXPECT_EQ(info(ctx, 3), version);
    EXPECT_EQ(SATCORE_p_pega_suporte_cmd_estendido(ctx), 0);
    // The maker library is loaded by the first SAT call (SWEDA's version query is one).
    EXPECT_EQ(mapped(r.so), m == "SWEDA");
    // Finalised by hand, because the destructor of ctx would run only after the checks below that
    // nothing stays mapped.
    SATCORE_p_finaliza(ctx);
    // The adapter's file name is the model in lower case between "libsatdrv_" and ".so":
    // SWEDA_DUAL gives libsatdrv_sweda_dual.so.
    std::string lib = "libsatdrv_";
    for (char ch : m)
      lib.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
    EXPECT_FALSE(mapped(lib + ".so"));
    EXPECT_FALSE(mapped(r.so));
  }
  // No adapter exists for DIMEP (without the probe) and NITERE.
  for (const char* model : {"DIMEP", "NITERE"}) {
    SCOPED_TRACE(model);
    config(model);
    MainCtx ctx;
    EXPECT_EQ(SATCORE_p_inicializa(ctx), 25204);
    EXPECT_EQ(std::string(SATCORE_p_pega_modelo_sat(ctx)), model);
  }
  // One line for each of the two models without an adapter, counted over the whole log of the
  // test.
  EXPECT_EQ(count("SATDRV_inicializa():LIBSLOTS=25204."), 2);
  EXPECT_EQ(count("inicializa_biblioteca():LIBSLOTS=25204."), 2);
}

TEST_F(SatcoreConfig, ProbeAnswersFlagsNullsAndInitialisationCodes) {
  use_probe("info.3=PROBE-1\ninfo.4=1\ninfo.5=1\ninfo.6=250\ninfo.2=NULL\ninfo.7=NULL\n");
  config("DIMEP");
  {
    MainCtx ctx;
    ASSERT_EQ(SATCORE_p_inicializa(ctx), 0);
    EXPECT_EQ(SATCORE_p_pega_suporte_cmd_estendido(ctx), 1);
    EXPECT_EQ(std::string(SATCORE_p_pega_versao_biblio_fabric(ctx)), "PROBE-1");
    EXPECT_EQ(count("Lib:recarga_proibida=1."), 1);
    // The text of info.6 in probe.cfg comes back as this number.
    EXPECT_EQ(count("Lib:recarga_ms_de_espera=250."), 1);
    EXPECT_EQ(count("Lib:tratando_xx98=0."), 1);  // a null answer counts 0
    int rc = 0;
    EXPECT_EQ(info(ctx, 7, &rc), "<none>");
    EXPECT_EQ(rc, 25208);
    // One null comes from type 2, asked during initialisation, and one from type 7, asked just
    // above. Only the direct request turns it into code 25208.
    EXPECT_EQ(count("SATDRV_le_info() retornou NULL."), 2);
    EXPECT_EQ(count("le_info()=25208."), 1);
  }
  // The adapter's own initialisation codes come back unchanged, and nothing stays mapped.
  for (const char* answer : {"23501", "23502", "77"}) {
    SCOPED_TRACE(answer);
    // Writing probe.cfg anew also drops the init_calls counter that the probe keeps in it, so each
    // round is a first initialisation again and "init.1" applies.
    use_probe(std::string("init.1=") + answer + "\n");
    MainCtx ctx;
    EXPECT_EQ(SATCORE_p_inicializa(ctx), std::atoi(answer));
    EXPECT_EQ(count(std::string("SATDRV_inicializa()=") + answer + "."), 1);
    EXPECT_FALSE(mapped("libsatdrv_probe.so"));
    SATCORE_p_finaliza(ctx);
    // After a failed initialisation there is no adapter to end, so finalising only traces 25202.
    // The lines of earlier rounds are still in the log, hence "at least one".
    EXPECT_GE(count("SATDRV_termina():LIBSLOTS=25202."), 1);
  }
}

using SatcoreLifecycle = SatFolder;

TEST_F(SatcoreLifecycle, FinaliseUnloadsAdapterAndMaker) {
  config("SWEDA");
  SatsimFolder dev("SATDLL");
  // A plain pointer and not MainCtx, because the end of the test destroys the context itself
  // through SATCORE_p_ptr_destroi.
  SATCORE_CTX* ctx = nullptr;
  ASSERT_EQ(SATCORE_p_cria(&ctx), 0);
  ASSERT_EQ(SATCORE_p_inicializa(ctx), 0);
  EXPECT_TRUE(mapped("libsatdrv_sweda.so"));
  EXPECT_TRUE(mapped("libsatdll.so"));  // SWEDA's version query loads the maker
  SATCORE_p_finaliza(ctx);
  EXPECT_EQ(count("SATDRV_termina()."), 1);
  EXPECT_FALSE(mapped("libsatdrv_sweda.so"));
  EXPECT_FALSE(mapped("libsatdll.so"));
  EXPECT_EQ(dev.journal().back(), "unload #1");
  SATCORE_p_finaliza(ctx);
  EXPECT_EQ(count("SATDRV_termina():LIBSLOTS=25202."), 1);

  // Initialising a loaded context again first finalises it: one copy, one
  // unload and one new load.
  ASSERT_EQ(SATCORE_p_inicializa(ctx), 0);
  ASSERT_EQ(SATCORE_p_inicializa(ctx), 0);
  // The first call found nothing loaded and ended nothing; the second ended the copy it had just
  // made. With the finalise above that makes two. count() compares whole lines, so the 25202 trace
  // is not included.
  EXPECT_EQ(count("SATDRV_termina()."), 2);
  std::vector<std::string> loads;
  // "load #" is also found inside "unload #", so this one search keeps both kinds of line in their
  // order.
  for (const std::string& l : dev.journal())
    if (l.find("load #") != std::string::npos) loads.push_back(l);
  EXPECT_EQ(loads,
            (std::vector<std::string>{"load #1", "unload #1", "load #2", "unload #2", "load #3"}));
  // Destroying a loaded context unloads both.
  SATCORE_CTX** back = SATCORE_p_ptr_destroi(&ctx);
  // The call sets the caller's pointer to null and returns the address it was given.
  EXPECT_EQ(back, &ctx);
  EXPECT_EQ(ctx, nullptr);
  EXPECT_FALSE(mapped("libsatdrv_sweda.so"));
  EXPECT_FALSE(mapped("libsatdll.so"));
  EXPECT_EQ(dev.journal().back(), "unload #3");
}

TEST_F(SatcoreLifecycle, DefaultContextAndNeutralAnswers) {
  EXPECT_STREQ(SATCORE_pega_modelo_sat(), "");
  EXPECT_STREQ(SATCORE_pega_signAC(), "");
  SATCORE_guarda_signAC("antes");
  // Before the default context is initialised there is nowhere to keep a signature, so the text
  // given above is dropped without an error.
  EXPECT_STREQ(SATCORE_pega_signAC(), "");
  EXPECT_STREQ(SATCORE_p_pega_modelo_sat(nullptr), "");
  EXPECT_STREQ(SATCORE_p_pega_versao_biblio_fabric(nullptr), "");
  EXPECT_EQ(SATCORE_p_pega_suporte_cmd_estendido(nullptr), 0);
  EXPECT_EQ(SATCORE_p_muda_nivel_log(nullptr, 3), -1);
  EXPECT_EQ(SATCORE_p_muda_opcoes(nullptr, 3), -1);
  DYNSTR* s = nullptr;
  EXPECT_EQ(SATCORE_p_le_info(nullptr, &s, 1), 25202);
  EXPECT_EQ(s, nullptr);

  config("GERTEC");
  ASSERT_EQ(SATCORE_inicializa(), 0);
  EXPECT_STREQ(SATCORE_pega_modelo_sat(), "GERTEC");
  // A second SATCORE_inicializa finalises and initialises again.
  ASSERT_EQ(SATCORE_inicializa(), 0);
  // The first initialisation had nothing to finalise, so the single line comes from the second
  // one.
  EXPECT_EQ(count("SATDRV_termina()."), 1);
  SATCORE_finaliza();
  EXPECT_FALSE(mapped("libsatdrv_gertec.so"));
  EXPECT_STREQ(SATCORE_pega_modelo_sat(), "");
  SATCORE_finaliza();  // nothing left

  // Changing level and options answers the previous value; -1 changes nothing.
  MainCtx ctx;
  ASSERT_EQ(SATCORE_p_inicializa(ctx), 0);
  EXPECT_EQ(SATCORE_p_muda_nivel_log(ctx, -1), 1);
  EXPECT_EQ(SATCORE_p_muda_nivel_log(ctx, 7), 1);
  EXPECT_EQ(SATCORE_p_muda_nivel_log(ctx, -1), 7);
  EXPECT_EQ(SATCORE_p_muda_opcoes(ctx, 4), 0);
  EXPECT_EQ(SATCORE_p_muda_opcoes(ctx, -5), 4);

  // Two models side by side.
  config("SWEDA");
  MainCtx sweda;
  ASSERT_EQ(SATCORE_p_inicializa(sweda), 0);
  EXPECT_TRUE(mapped("libsatdrv_sweda.so"));
  EXPECT_TRUE(mapped("libsatdrv_gertec.so"));
  EXPECT_STREQ(SATCORE_p_pega_modelo_sat(sweda), "SWEDA");
  // The older context keeps its model although SATCORE.CFG now names SWEDA: each context goes by
  // what it read at its own initialisation.
  EXPECT_STREQ(SATCORE_p_pega_modelo_sat(ctx), "GERTEC");
}

TEST_F(SatcoreLifecycle, AllocationFailuresLeaveNothing) {
  // An address that no creation would return: a failed SATCORE_p_cria must leave the caller's
  // pointer as it was, not set it to null.
  SATCORE_CTX* ctx = reinterpret_cast<SATCORE_CTX*>(0x1);
  {
    vorn::plat::testing::FailAllocation fail(1);
    EXPECT_EQ(SATCORE_p_cria(&ctx), 25214);
  }
  EXPECT_EQ(ctx, reinterpret_cast<SATCORE_CTX*>(0x1));
  {
    vorn::plat::testing::FailAllocation fail(1);
    EXPECT_EQ(SATCORE_inicializa(), 25214);
  }
  config("TANCA");
  // The n-th allocation of an initialisation fails, for every n the
  // successful one makes; each failure has its code and leaves no adapter.
  int allocations = 0;
  {
    MainCtx c;
    vorn::plat::testing::fail_allocation(0);
    // This run succeeds, and the allocations counted after it are the upper bound of the loop
    // below.
    ASSERT_EQ(SATCORE_p_inicializa(c), 0);
    allocations = vorn::plat::testing::allocation_count();
  }
  ASSERT_GT(allocations, 4);
  std::set<int> seen;
  for (int nth = 1; nth <= allocations; ++nth) {
    // The context is created before the failure is armed, so nth counts the allocations of the
    // initialisation alone.
    MainCtx c;
    int rc;
    {
      // The inner block ends the forced failure before the checks, which need working allocations
      // themselves.
      vorn::plat::testing::FailAllocation fail(nth);
      rc = SATCORE_p_inicializa(c);
    }
    if (rc == 0) continue;  // a trace's allocation: written without its tag
    seen.insert(rc);
    EXPECT_FALSE(mapped("libsatdrv_tanca.so")) << nth << " " << rc;
  }
  // Other codes may turn up as well; these four must each have been reached by some n.
  for (int code : {25207, 25200, 25201, 25203}) EXPECT_TRUE(seen.count(code)) << code;
  // The string of SATCORE_p_le_info.
  MainCtx c;
  ASSERT_EQ(SATCORE_p_inicializa(c), 0);
  int rc = 0;
  // Tries later and later allocations until the one behind 25209 is hit; the limit of 50 ends the
  // loop if that code never comes.
  for (int nth = 1; nth < 50 && rc != 25209; ++nth) {
    vorn::plat::testing::FailAllocation fail(nth);
    DYNSTR* s = nullptr;
    rc = SATCORE_p_le_info(c, &s, 1);
    DYNSTR_destroi(s);
  }
  EXPECT_EQ(rc, 25209);
}

using SatcoreSession = SatFolder;

// Draws n numbers in a new process and parses what it prints. A process reads SAT_SESSAO.CFG only
// once, so each new file content needs a process of its own.
std::vector<int> draw_in_child(int n) {
  const std::string out =
      command_output(vorn::testing::build_dir() + "/tests/satcore_draw " + std::to_string(n));
  std::vector<int> got;
  std::istringstream in(out);
  for (int v; in >> v;) got.push_back(v);
  return got;
}

TEST_F(SatcoreSession, NumbersFollowTheFileAndWrap) {
  struct Row {
    // A value outside 1 to 999999, one that is not a number and a missing file all lead to a
    // random start. The key is accepted in any letter case.
    const char* file;
    int first;  // 0: a random start + 1
  } rows[] = {
      {"nSessao=41\r\n", 42},     {"nSessao=999999\r\n", 1},
      {"NSESSAO=7\r\n", 8},       {"nSessao=0\r\n", 0},
      {"nSessao=-3\r\n", 0},      {"nSessao=abc\r\n", 0},
      {"nSessao=1000000\r\n", 0}, {"<none>", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    ::unlink(path("SAT_SESSAO.CFG").c_str());
    if (std::string(r.file) != "<none>") {
      ASSERT_TRUE(write_file(path("SAT_SESSAO.CFG"), r.file));
    }
    const auto got = draw_in_child(3);
    ASSERT_EQ(got.size(), 3u);
    if (r.first) {
      EXPECT_EQ(got[0], r.first);
    } else {
      EXPECT_GE(got[0], 1);
      EXPECT_LE(got[0], 999999);
    }
    // The successor wraps from 999999 to 1: 42 % 999999 + 1 is 43, while 999999 % 999999 + 1 is 1.
    EXPECT_EQ(got[1], got[0] % 999999 + 1);
    // The file holds the last number handed out, not the next one: three draws after 41 leave 44.
    EXPECT_EQ(read_file(path("SAT_SESSAO.CFG")), "nSessao=" + std::to_string(got[2]) + "\r\n");
  }
  // A second process goes on where the first stopped.
  ASSERT_TRUE(write_file(path("SAT_SESSAO.CFG"), "nSessao=41\r\n"));
  EXPECT_EQ(draw_in_child(2), (std::vector<int>{42, 43}));
  EXPECT_EQ(draw_in_child(1), (std::vector<int>{44}));
  // od shows the bytes themselves, so the CR LF ending and the absence of anything after it are
  // checked too.
  EXPECT_EQ(command_output("od -c " + path("SAT_SESSAO.CFG") + " | head -1"),
            "0000000   n   S   e   s   s   a   o   =   4   4  \\r  \\n\n");
  // Three processes without a file do not all start at one number.
  std::set<int> starts;
  for (int k = 0; k < 3; ++k) {
    ::unlink(path("SAT_SESSAO.CFG").c_str());
    starts.insert(draw_in_child(1).at(0));
  }
  // Two different starts are enough, since random starts may coincide now and then.
  EXPECT_GT(starts.size(), 1u);
}

TEST_F(SatcoreSession, FileReadOncePerProcessAndRandUntouched) {
  ASSERT_TRUE(write_file(path("SAT_SESSAO.CFG"), "nSessao=100\r\n"));
  std::srand(7);
  const int a = std::rand();
  std::srand(7);
  // This draw runs in the test process itself. An earlier draw in the same process would already
  // have read the file, and 101 would not come. The reseeding before it and the comparison after
  // it show that no value of the C generator was used up.
  EXPECT_EQ(SATCORE_pega_nSessao(), 101);
  EXPECT_EQ(std::rand(), a);
  ASSERT_TRUE(write_file(path("SAT_SESSAO.CFG"), "nSessao=500\r\n"));
  // The 500 written from outside is ignored: the process goes on from its own 101 and overwrites
  // the file with 102.
  EXPECT_EQ(SATCORE_pega_nSessao(), 102);
  EXPECT_EQ(read_file(path("SAT_SESSAO.CFG")), "nSessao=102\r\n");
}

TEST_F(SatcoreSession, WrittenThroughTemporaryFileCommitAndRename) {
  ASSERT_TRUE(write_file(path("SAT_SESSAO.CFG"), "nSessao=5\r\n"));
  const std::string trace = path("strace.txt");
  // Leak detection is switched off because LeakSanitizer does not work in a process that is being
  // traced, as it is under strace.
  const auto r = run_command(
      "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=openat,fdatasync,fsync,rename -o " +
      trace + " " + vorn::testing::build_dir() + "/tests/satcore_draw 1");
  ASSERT_EQ(r.status, 0);
  const std::string t = read_file(trace);
  const std::size_t open_tmp = t.find("SAT_SESSAO.CFG.tmp\", O_WRONLY");
  // Each search starts where the previous one matched, which proves the order: temporary file
  // opened, data synced, then renamed. A missing step gives npos and makes the later searches fail
  // as well.
  const std::size_t sync = t.find("fdatasync", open_tmp);
  const std::size_t rename = t.find("SAT_SESSAO.CFG.tmp\", ", t.find("rename", sync));
  EXPECT_NE(open_tmp, std::string::npos) << t;
  EXPECT_NE(sync, std::string::npos);
  EXPECT_NE(rename, std::string::npos);
  EXPECT_EQ(read_file(path("SAT_SESSAO.CFG")), "nSessao=6\r\n");
}

TEST_F(SatcoreSession, KilledWhileDrawingNeverLosesTheNumber) {
  ASSERT_TRUE(write_file(path("SAT_SESSAO.CFG"), "nSessao=10\r\n"));
  // Highest number seen so far. It carries over between rounds, as a child killed early may print
  // nothing.
  int last = 10;
  const std::string prog = vorn::testing::build_dir() + "/tests/satcore_draw";
  // The delay before the kill varies so that it lands at different points of a draw: 2000
  // microseconds in round 0, 9919 in round 1, and never more than 21999.
  for (int round = 0; round < 200; ++round) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::dup2(fds[1], 1);
      ::close(fds[0]);
      ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      ::execl(prog.c_str(), prog.c_str(), "0", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    ::usleep(static_cast<useconds_t>(2000 + (round * 7919) % 20000));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::string out;
    char buf[4096];
    // The child is dead and the parent's write end closed by now, so the loop gets what was left
    // in the pipe and then the end of file.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
      out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    std::istringstream in(out);
    for (int v; in >> v;) last = v;
    const std::string file = read_file(path("SAT_SESSAO.CFG"));
    int32_t held = 0;
    ASSERT_EQ(file.rfind("nSessao=", 0), 0u) << "round " << round << ": " << file;
    // Takes the digits between the 8 characters of "nSessao=" and the 2 of CR LF: "nSessao=10\r\n"
    // has 12 characters, so substr(8, 2) gives "10".
    ASSERT_TRUE(vorn::plat::parse_i32(file.substr(8, file.size() - 10).c_str(), 1, 999999, &held))
        << file;
    // Greater is allowed, because the kill can fall after a number was stored and before it was
    // printed. Smaller would mean that a number already handed out could be drawn again.
    ASSERT_GE(held, last) << "round " << round;
  }
}

TEST_F(SatFolder, SignatureVersionAndSecrets) {
  config("SWEDA");
  MainCtx ctx;
  const std::string long_sig(400, 's');
  SATCORE_p_guarda_signAC(ctx, long_sig.c_str());
  EXPECT_EQ(std::string(SATCORE_p_pega_signAC(ctx)), long_sig.substr(0, 349));
  SATCORE_p_guarda_signAC(ctx, nullptr);
  // A null signature is ignored and the earlier one, cut at 349 characters, stays.
  EXPECT_EQ(std::string(SATCORE_p_pega_signAC(ctx)).size(), 349u);
  SATCORE_p_guarda_signAC(ctx, "QUJDREVG");
  ASSERT_EQ(SATCORE_p_inicializa(ctx), 0);
  // The signature was given before the initialisation and must survive it.
  EXPECT_STREQ(SATCORE_p_pega_signAC(ctx), "QUJDREVG");
  EXPECT_STREQ(SATCORE_p_pega_signAC(nullptr), "");

  EXPECT_STREQ(SATCORE_versao_da_biblioteca(), "SATCORE 1.10.5");
  EXPECT_STREQ(_SATCORE_texto_id_versao, "SATCORE 1.10.5");
  EXPECT_EQ(count("SATCORE 1.10.5"), 1);

  // The level is raised before the query and the finalising, so the search below also covers what
  // those calls write at level 11.
  SATCORE_p_muda_nivel_log(ctx, 11);
  DYNSTR* s = nullptr;
  EXPECT_EQ(SATCORE_p_le_info(ctx, &s, 3), 0);
  DYNSTR_destroi(s);
  SATCORE_p_finaliza(ctx);
  // Lists the files under the working folder that contain the activation code. SATCORE.CFG is left
  // out because config() writes the code there.
  const auto r = run_command("grep -r -l --exclude=SATCORE.CFG --exclude=device.cfg -e '" +
                             std::string(kCode) + "' " + dir());
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace satcore_test
