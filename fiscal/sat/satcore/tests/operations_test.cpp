// The SAT operations through satcore's exports over the delivered adapters,
// the probe and satsim: what reaches the device, the reply check and its
// recoveries (waits measured on the virtual clock, queries and reloads in
// satsim's journal), the information document and the code exchange.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "operations.hpp"
#include "satcore_support.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/satcore.h"
#include "vorn/xmlwrap.h"

namespace satcore_test {
namespace {

using vorn::sim::SatsimFolder;
using vorn::testing::read_file;
using vorn::testing::run_command;
using vorn::testing::write_file;

// The byte count in the entry trace comes from this text: both the sale and TesteFimAFim send it,
// and the test compares the traced number with its strlen, so the document can change without
// touching the expected values.
constexpr const char* kSale =
    "<CFe><infCFe versaoDadosEnt=\"0.08\"><ide><CNPJ>11222333000181</CNPJ>"
    "<signAC>assinatura</signAC><numeroCaixa>001</numeroCaixa></ide><total><vCFe>12.50</vCFe>"
    "</total></infCFe></CFe>";

// Owns one context for the length of a scope. The conversion operator lets it be passed straight
// to the SATCORE_p_ exports. Creation is checked with EXPECT, so a test goes on after a failed
// creation and its later calls receive whatever p then holds.
struct OpsCtx {
  SATCORE_CTX* p = nullptr;
  OpsCtx() { EXPECT_EQ(SATCORE_p_cria(&p), 0); }
  ~OpsCtx() { SATCORE_p_destroi(p); }
  operator SATCORE_CTX*() const { return p; }
};

// One operation's outcome: its result, the reply variable's text ("<none>"
// when null) and the virtual time it waited.
struct Outcome {
  int rc = -1;
  std::string reply;
  // Milliseconds of mono_ms between the start and the end of the call. The clock is virtual, so
  // the tests compare exact sums such as 507 + 989 instead of ranges.
  int64_t waited = 0;
};

Outcome run(const std::function<int(DYNSTR**)>& op) {
  DYNSTR* r = reinterpret_cast<DYNSTR*>(0x1);  // never freed, never read
  const int64_t t0 = vorn::plat::time::mono_ms();
  Outcome o;
  o.rc = op(&r);
  o.waited = vorn::plat::time::mono_ms() - t0;
  // The text is copied before the DYNSTR is destroyed, so the Outcome owns its reply and stays
  // valid after the next operation.
  o.reply = r ? DYNSTR_str(r) : "<none>";
  DYNSTR_destroi(r);
  return o;
}

// Counts the library unloads in satsim's journal by line prefix. A reload shows up as one more
// unload, so callers compare counts taken before and after an operation, or start from an empty
// journal.
int unloads(const std::vector<std::string>& journal) {
  return static_cast<int>(std::count_if(journal.begin(), journal.end(), [](const std::string& l) {
    return l.rfind("unload #", 0) == 0;
  }));
}

// Returns the k-th field, counted from 0, of a reply split at '|'. For "201|06000|0000" and k = 1
// the loop moves from to 4 and the result is "06000". A field past the end gives "", the same as a
// field that is there but empty.
std::string ops_field(const std::string& reply, int k) {
  std::size_t from = 0;
  for (int i = 0; i < k; ++i) {
    from = reply.find('|', from);
    if (from == std::string::npos) return "";
    ++from;
  }
  // For the last field find gives npos. The subtraction then yields a huge count, which substr
  // cuts at the end of the string.
  return reply.substr(from, reply.find('|', from) - from);
}

// Fixture for the operation tests. It adds the search through the core's trace lines that the
// cases use to look at one call alone.
class SatOps : public SatFolder {
 protected:
  // The session file is seeded with 500000, while the cases here use session numbers below 1000. A
  // number drawn for a recovery query therefore cannot meet one that a case passes itself. A test
  // that needs known drawn numbers writes the file again.
  void SetUp() override {
    SatFolder::SetUp();
    // Query numbers start far from the sessions the cases use.
    ASSERT_TRUE(write_file(path("SAT_SESSAO.CFG"), "nSessao=500000\r\n"));
  }
  // The lines since the last one that starts with `marker`.
  std::vector<std::string> lines_from(const std::string& marker) const {
    // The search runs from the back, so an earlier call with the same marker is not picked up. The
    // form k-- > 0 lets the unsigned index reach 0 and also ends at once on an empty list.
    const auto lines = core_lines();
    for (std::size_t k = lines.size(); k-- > 0;)
      if (lines[k].rfind(marker, 0) == 0)
        return std::vector<std::string>(lines.begin() + static_cast<long>(k), lines.end());
    // Without a match the result is empty, and has() on it is false. A check that a line is absent
    // would then pass without having looked at anything, which is why the operation table asserts
    // first that lines were found.
    return {};
  }
  // Compares whole lines, not parts of them, so the expected traces must be given in full, with
  // their final punctuation.
  static bool has(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
};

// ---- Every operation reaches the device as its row says ----------------------

TEST_F(SatOps, EachOperationReachesItsFunction) {
  config("SIMULADO");
  OpsCtx ctx;
  ASSERT_EQ(SATCORE_p_inicializa(ctx), 0);
  SatsimFolder dev("SAT");
  // The cancellation needs the sale's access key.
  const Outcome sale =
      run([&](DYNSTR** r) { return SATCORE_p_EnviarDadosVenda(ctx, r, nullptr, 10, kSale); });
  ASSERT_EQ(sale.rc, 0);
  // The row for a wrong key and the final cancellation both rest on field 8 carrying a real key,
  // so its length is checked before anything else is built on it.
  ASSERT_EQ(ops_field(sale.reply, 8).size(), 47u) << sale.reply;

  struct Row {
    const char* fn;
    int32_t session;
    // Takes the session as an argument, so the number sent and the number looked for in the reply,
    // the journal and the trace come from the same row.
    std::function<int(DYNSTR**, int32_t)> call;
    // The reply's field 1 as text, leading zero included. The traces print the same code as a
    // number, so 07004 appears there as 7004.
    const char* eeeee;
    int data;                          // bytes the entry trace carries; -1: none
    std::vector<std::string> journal;  // words the call's journal line holds
  };
  const std::string cnpj = "11222333000181";
  const int sale_len = static_cast<int>(std::strlen(kSale));
  // The order of the rows matters. The sale under session 13 must come before
  // ConsultarNumeroSessao, which asks for 13. The exchange stands last and is refused because its
  // two codes differ, so the earlier rows and the cancellation after the loop work with an
  // unchanged code.
  const std::vector<Row> rows = {
      {"AtivarSAT",
       11,
       [&](DYNSTR** r, int32_t s) {
         // The sub-command 2 and the state 35 are both plain integers, so the journal words
         // subcmd=2 and cUF=35 are what shows that they were not swapped on the way.
         return SATCORE_p_AtivarSAT(ctx, r, nullptr, s, 2, cnpj.c_str(), 35);
       },
       "04000",
       -1,
       {"subcmd=2", "cUF=35"}},
      {"ComunicarCertificadoICPBRASIL",
       12,
       [&](DYNSTR** r, int32_t s) {
         return SATCORE_p_ComunicarCertificadoICPBRASIL(ctx, r, nullptr, s, "CERT");
       },
       "05000",
       -1,
       {}},
      {"EnviarDadosVenda",
       13,
       [&](DYNSTR** r, int32_t s) { return SATCORE_p_EnviarDadosVenda(ctx, r, nullptr, s, kSale); },
       "06000",
       sale_len,
       {}},
      {"CancelarUltimaVenda",
       14,
       [&](DYNSTR** r, int32_t s) {
         // "CFe0" is not the key of a stored sale, so the device refuses with 07004. This is the
         // row that shows the trace of an unexpected code while the result is still 0. Its 10
         // bytes are the length of "<CFeCanc/>"; the key is not counted.
         return SATCORE_p_CancelarUltimaVenda(ctx, r, nullptr, s, "CFe0", "<CFeCanc/>");
       },
       "07004",
       10,
       {}},
      {"ConsultarSAT",
       15,
       [&](DYNSTR** r, int32_t s) { return SATCORE_p_ConsultarSAT(ctx, r, nullptr, s); },
       "08000",
       -1,
       {}},
      {"TesteFimAFim",
       16,
       [&](DYNSTR** r, int32_t s) { return SATCORE_p_TesteFimAFim(ctx, r, nullptr, s, kSale); },
       "09000",
       sale_len,
       {}},
      {"ConsultarStatusOperacional",
       17,
       [&](DYNSTR** r, int32_t s) {
         return SATCORE_p_ConsultarStatusOperacional(ctx, r, nullptr, s);
       },
       "10000",
       -1,
       {}},
      {"ConsultarNumeroSessao",
       18,
       [&](DYNSTR** r, int32_t s) {
         // The answer is the stored reply of session 13, so field 0 is 13 and the code is the
         // sale's 06000, not a code of the query itself. The journal still records the call under
         // its own number, 18.
         return SATCORE_p_ConsultarNumeroSessao(ctx, r, nullptr, s, 13);
       },
       "06000",
       -1,
       {"n=13"}},
      {"ConfigurarInterfaceDeRede",
       19,
       [&](DYNSTR** r, int32_t s) {
         return SATCORE_p_ConfigurarInterfaceDeRede(ctx, r, nullptr, s, "<config/>");
       },
       "12000",
       9,
       {}},
      {"AssociarAssinatura",
       20,
       [&](DYNSTR** r, int32_t s) {
         // Two strings are sent here, yet the entry trace carries no byte count, hence the -1.
         return SATCORE_p_AssociarAssinatura(ctx, r, nullptr, s, "1122", "SIG");
       },
       "13000",
       -1,
       {}},
      {"AtualizarSoftwareSAT",
       21,
       [&](DYNSTR** r, int32_t s) { return SATCORE_p_AtualizarSoftwareSAT(ctx, r, nullptr, s); },
       "14000",
       -1,
       {}},
      {"ExtrairLogs",
       22,
       [&](DYNSTR** r, int32_t s) { return SATCORE_p_ExtrairLogs(ctx, r, nullptr, s); },
       "15000",
       -1,
       {}},
      {"BloquearSAT",
       23,
       [&](DYNSTR** r, int32_t s) { return SATCORE_p_BloquearSAT(ctx, r, nullptr, s); },
       "16000",
       -1,
       {}},
      {"DesbloquearSAT",
       24,
       [&](DYNSTR** r, int32_t s) { return SATCORE_p_DesbloquearSAT(ctx, r, nullptr, s); },
       "17000",
       -1,
       {}},
      {"TrocarCodigoDeAtivacao",
       25,
       [&](DYNSTR** r, int32_t s) {
         // Different codes make the device refuse with 18002. The journal shows how the two
         // compare, as new=ok and confirm=differs, which proves that both arguments arrived in
         // their places.
         return SATCORE_p_TrocarCodigoDeAtivacao(ctx, r, nullptr, s, 1, "outro", "diferente");
       },
       "18002",
       -1,
       {"opt=1", "new=ok", "confirm=differs"}},
  };
  // Replaced by the key of the sale under session 13. That is the last sale sent, and the
  // cancellation after the loop has to name it instead of the one made under session 10.
  std::string key;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fn);
    const std::size_t before = dev.journal().size();
    const Outcome o = run([&](DYNSTR** r) { return row.call(r, row.session); });
    // A cancellation by the older key from session 10 would not show that the last sale can be
    // undone, so the key is taken again from this reply.
    if (std::string(row.fn) == "EnviarDadosVenda") key = ops_field(o.reply, 8);
    // A refused exchange is 25229 with the reply held.
    EXPECT_EQ(o.rc, std::string(row.fn) == "TrocarCodigoDeAtivacao" ? 25229 : 0);
    // The session query answers the stored sale of session 13.
    const bool query = std::string(row.fn) == "ConsultarNumeroSessao";
    EXPECT_EQ(ops_field(o.reply, 0), query ? "13" : std::to_string(row.session)) << o.reply;
    EXPECT_EQ(ops_field(o.reply, 1), row.eeeee) << o.reply;
    const auto journal = dev.journal();
    // Exactly one journal line per operation: no hidden query, retry or second send. The assertion
    // also makes back() valid on the next line.
    ASSERT_EQ(journal.size(), before + 1);
    const std::string& line = journal.back();
    // The blanks on both sides make the match exact: " s=13 " does not match a line with s=130,
    // and the function name must start a word.
    EXPECT_NE(line.find(std::string(" ") + row.fn + " s=" + std::to_string(row.session) + " "),
              std::string::npos)
        << line;
    // ConsultarSAT takes nothing but a session number, so there is no activation code on its line
    // to compare.
    if (std::string(row.fn) != "ConsultarSAT") {
      EXPECT_EQ(SatsimFolder::field(line, "code"), "ok") << line;
    }
    for (const std::string& w : row.journal)
      EXPECT_NE(line.find(" " + w), std::string::npos) << line;
    const auto lines = lines_from(std::string(row.fn) + "(nS=");
    ASSERT_FALSE(lines.empty());
    // The first line of the call is its entry trace. With data it reads
    // "ConfigurarInterfaceDeRede(nS=19,9b)...", 9 being the length of "<config/>"; with -1 it ends
    // right after the session.
    EXPECT_EQ(lines.front(),
              row.data < 0 ? std::string(row.fn) + "(nS=" + std::to_string(row.session) + ")..."
                           : std::string(row.fn) + "(nS=" + std::to_string(row.session) + "," +
                                 std::to_string(row.data) + "b)...");
    // Only the sale and the cancellation expect a code.
    const bool expects = std::string(row.fn) == "CancelarUltimaVenda";
    EXPECT_EQ(has(lines, std::string(row.fn) + "(),EEEEE:veio 7004,esperava 7000."), expects);
    // The refused exchange is covered here too: 18002 reaches the caller through the result 25229,
    // but it leaves no trace of an expected code.
    if (!expects) {
      for (const std::string& l : lines) EXPECT_EQ(l.find(",EEEEE:veio"), std::string::npos) << l;
    }
  }
  // The real cancellation of the sale, by its key.
  const Outcome cancel = run([&](DYNSTR** r) {
    return SATCORE_p_CancelarUltimaVenda(ctx, r, nullptr, 30, key.c_str(), "<CFeCanc/>");
  });
  // The same call that was answered 07004 for a made-up key now gives 07000, so the key did reach
  // the device.
  EXPECT_EQ(cancel.rc, 0);
  EXPECT_EQ(ops_field(cancel.reply, 1), "07000") << cancel.reply;
  SATCORE_p_finaliza(ctx);
}

TEST_F(SatOps, OnlyCheckedOperationsRecoverAnotherSession) {
  // Sets the pause after another session's reply to 20 ms, which tells the configured value apart
  // from the 391 ms that the recovery table sees by default.
  config("SIMULADO", "MS_SESSAO_DIVERGENTE=20\r\n");
  OpsCtx ctx;
  ASSERT_EQ(SATCORE_p_inicializa(ctx), 0);
  SatsimFolder dev("SAT");
  // The action shifts the session in the reply by 1, so session 40 is answered as 41. ConsultarSAT
  // does not check the session: the 41 is handed on with result 0, without a pause or a query.
  dev.queue("ConsultarSAT", "OTHER_SESSION 1");
  const Outcome a = run([&](DYNSTR** r) { return SATCORE_p_ConsultarSAT(ctx, r, nullptr, 40); });
  EXPECT_EQ(a.rc, 0);
  EXPECT_EQ(ops_field(a.reply, 0), "41");
  EXPECT_EQ(a.waited, 0);
  EXPECT_TRUE(dev.calls("ConsultarNumeroSessao").empty());

  // Here the session is checked. The reply for 43 is dropped, the layer waits 20 ms and asks for
  // session 42, and the caller receives the stored reply with 42 in field 0.
  dev.queue("ConsultarStatusOperacional", "OTHER_SESSION 1");
  const Outcome b =
      run([&](DYNSTR** r) { return SATCORE_p_ConsultarStatusOperacional(ctx, r, nullptr, 42); });
  EXPECT_EQ(b.rc, 0);
  EXPECT_EQ(ops_field(b.reply, 0), "42");
  EXPECT_EQ(b.waited, 20);
  const auto queries = dev.calls("ConsultarNumeroSessao");
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(SatsimFolder::field(queries[0], "n"), "42");
  SATCORE_p_finaliza(ctx);
}

// ---- The reply check and its recoveries ------------------------------------------

struct RecoveryRow {
  const char* name;
  // When cancel is set, check() queues these for CancelarUltimaVenda instead.
  std::vector<std::string> sale;   // actions queued for the sale
  std::vector<std::string> query;  // actions queued for the session query
  std::string more;                // SATCORE.CFG lines
  bool cancel = false;             // the cancellation instead of the sale
  // Per model: SWEDA (busy handling), GERTEC (none).
  struct Expect {
    int rc;
    const char* eeeee;  // the final reply's EEEEE; null: no reply
    // Counts the calls of ConsultarNumeroSessao, retries included, so one recovery that finds the
    // device busy twice counts 3.
    int queries;
    // The pauses without the one that belongs to a reload. check() adds 989 ms when reload is
    // true.
    int64_t waited;
    // True stands for three things checked together: one more unload in the journal, the
    // "Preparando recarga" trace and the extra pause. False demands that none of them happens.
    bool reload;
    const char* reply_session = nullptr;  // field 0 when not the case's own
  } sweda, gertec;
  std::vector<std::string> traces;  // lines that must appear
};

class SatRecovery : public SatOps {
 protected:
  // Plays one row on one model. It configures the model, clears old scripts, prepares a sale if a
  // cancellation is wanted, queues the row's actions, runs the operation and compares the result,
  // the reply, the queries, the time and the traces. A cancellation uses s - 1 for its sale, so
  // callers must leave at least one free number between sessions.
  void check(const char* model, const char* maker, const RecoveryRow& row, bool sweda, int32_t s) {
    const RecoveryRow::Expect& e = sweda ? row.sweda : row.gertec;
    SCOPED_TRACE(std::string(model) + ": " + row.name);
    config(model, row.more);
    // The rows of one model share the maker's folder. An action that no call has consumed would
    // still be queued and would strike the next row, so the queue files of the sale and the query
    // are removed before anything runs.
    SatsimFolder dev(maker);
    ::unlink(dev.path("queue/EnviarDadosVenda").c_str());
    ::unlink(dev.path("queue/ConsultarNumeroSessao").c_str());
    OpsCtx ctx;
    ASSERT_EQ(SATCORE_p_inicializa(ctx), 0);
    std::string key;
    const char* fn = row.cancel ? "CancelarUltimaVenda" : "EnviarDadosVenda";
    if (row.cancel) {
      const Outcome sale = run(
          [&](DYNSTR** r) { return SATCORE_p_EnviarDadosVenda(ctx, r, nullptr, s - 1, kSale); });
      ASSERT_EQ(sale.rc, 0);
      key = ops_field(sale.reply, 8);
    }
    // Queued after the preparing sale, so that sale runs unscripted and the actions are left for
    // the operation under test.
    for (const std::string& a : row.sale) dev.queue(fn, a);
    for (const std::string& a : row.query) dev.queue("ConsultarNumeroSessao", a);
    // Both counts are taken after initialising and after the preparing sale. The differences
    // further down thus belong to the one operation.
    const std::size_t queries_before = dev.calls("ConsultarNumeroSessao").size();
    const int unloads_before = unloads(dev.journal());
    const Outcome o = run([&](DYNSTR** r) {
      return row.cancel
                 ? SATCORE_p_CancelarUltimaVenda(ctx, r, nullptr, s, key.c_str(), "<CFeCanc/>")
                 : SATCORE_p_EnviarDadosVenda(ctx, r, nullptr, s, kSale);
    });
    EXPECT_EQ(o.rc, e.rc);
    if (e.eeeee) {
      EXPECT_EQ(ops_field(o.reply, 1), e.eeeee) << o.reply;
      EXPECT_EQ(ops_field(o.reply, 0), e.reply_session ? e.reply_session : std::to_string(s));
    } else {
      EXPECT_EQ(o.reply, "<none>");
    }
    const auto queries = dev.calls("ConsultarNumeroSessao");
    EXPECT_EQ(static_cast<int>(queries.size() - queries_before), e.queries);
    // The retries reuse one number; every query asks for the case's session.
    for (std::size_t k = queries_before; k < queries.size(); ++k) {
      // The first query after the mark sets the number, and the retries must repeat it. A new draw
      // for a retry would show up here as a different s.
      EXPECT_EQ(SatsimFolder::field(queries[k], "s"),
                SatsimFolder::field(queries[queries_before], "s"));
      EXPECT_EQ(SatsimFolder::field(queries[k], "n"), std::to_string(s));
    }
    // The pause that goes with a reload. For EMPTY_LOST the total is 507 + 989 = 1496 ms.
    const int64_t reload_ms = e.reload ? 989 : 0;
    EXPECT_EQ(o.waited, e.waited + reload_ms);
    // Counted before the context is finalised, so an unload at shutdown cannot be taken for a
    // reload.
    EXPECT_EQ(unloads(dev.journal()) - unloads_before, e.reload ? 1 : 0);
    // The marker stops after the session number because the sale's entry trace goes on with a byte
    // count. The slice starts at this call, so traces of earlier rows cannot satisfy the checks.
    const auto lines = lines_from(std::string(fn) + "(nS=" + std::to_string(s));
    for (const std::string& t : row.traces) EXPECT_TRUE(has(lines, t)) << t;
    EXPECT_EQ(has(lines, "Preparando recarga da biblioteca"), e.reload);
    for (const std::string& l : dev.journal()) EXPECT_EQ(l.find("REUSED"), std::string::npos) << l;
    SATCORE_p_finaliza(ctx);
  }
};

// Runs each class of reply on two models. The classes end the same on both except for a busy
// device: SWEDA waits and queries, while GERTEC hands the 06098 or 07098 back at once, with result
// 0, no pause and no query.
TEST_F(SatRecovery, EveryClassOnBothModels) {
  // An Expect reads: result, code, queries, pause, reload. "BUSY n" lets n queries find the device
  // busy as well. BUSY 2 takes 950 ms before the first query and 427 ms before each of two
  // retries, 1804 ms in all, and ends with the sale's 06000. BUSY 3 uses up the three queries, and
  // the caller keeps the first 06098 with result 0.
  const std::vector<RecoveryRow> rows = {
      {"OK", {"OK"}, {}, "", false, {0, "06000", 0, 0, false}, {0, "06000", 0, 0, false}, {}},
      {"OK compared",
       {"OK"},
       {},
       "OPCOES=4\r\n",
       false,
       {0, "06000", 1, 0, false},
       {0, "06000", 1, 0, false},
       {}},
      {"NULL",
       {"NULL"},
       {},
       "",
       false,
       {25208, nullptr, 0, 0, false},
       {25208, nullptr, 0, 0, false},
       {"EnviarDadosVenda() retornou NULL."}},
      {"EMPTY",
       {"EMPTY"},
       {},
       "",
       false,
       {0, "06000", 1, 507, false},
       {0, "06000", 1, 507, false},
       {"*** Resposta vazia!", "vazio:dormindo 507ms..."}},
      {"EMPTY_LOST",
       {"EMPTY_LOST"},
       {},
       "",
       false,
       {25239, nullptr, 1, 507, true},
       {25239, nullptr, 1, 507, true},
       {}},
      {"OTHER_SESSION -1",
       {"OTHER_SESSION -1"},
       {},
       "",
       false,
       {0, "06000", 1, 391, false},
       {0, "06000", 1, 391, false},
       {"SessDiverg:dormindo 391ms..."}},
      {"STORED_OTHER -1",
       {"STORED_OTHER -1"},
       {},
       "",
       false,
       {25243, nullptr, 1, 391, true},
       {25243, nullptr, 1, 391, true},
       {}},
      {"OTHER_SESSION, query NULL",
       {"OTHER_SESSION -1"},
       {"NULL"},
       "",
       false,
       {25208, nullptr, 1, 391, false},
       {25208, nullptr, 1, 391, false},
       {}},
      {"OTHER_SESSION, NOT_FOUND",
       {"OTHER_SESSION -1"},
       {"NOT_FOUND"},
       "",
       false,
       {25239, nullptr, 1, 391, false},
       {25239, nullptr, 1, 391, false},
       {}},
      {"BUSY 0",
       {"BUSY 0"},
       {},
       "",
       false,
       {0, "06000", 1, 950, false},
       {0, "06098", 0, 0, false},
       {}},
      {"BUSY 2",
       {"BUSY 2"},
       {},
       "",
       false,
       {0, "06000", 3, 950 + 2 * 427, false},
       {0, "06098", 0, 0, false},
       {}},
      {"BUSY 3",
       {"BUSY 3"},
       {},
       "",
       false,
       {0, "06098", 3, 950 + 2 * 427, false},
       {0, "06098", 0, 0, false},
       {}},
      {"BUSY 0 cancellation",
       {"BUSY 0"},
       {},
       "",
       true,
       {0, "07000", 1, 950, false},
       {0, "07098", 0, 0, false},
       {}},
      {"REFUSE 6010",
       {"REFUSE 6010"},
       {},
       "",
       false,
       {0, "06010", 0, 0, false},
       {0, "06010", 0, 0, false},
       {"EnviarDadosVenda(),EEEEE:veio 6010,esperava 6000."}},
      {"DIFFER without comparison",
       {"DIFFER"},
       {},
       "",
       false,
       {0, "06000", 0, 0, false},
       {0, "06000", 0, 0, false},
       {}},
      {"DIFFER 4|1",
       {"DIFFER"},
       {},
       "OPCOES=5\r\n",
       false,
       {0, "06000", 0, 0, false},
       {0, "06000", 0, 0, false},
       {}},
      {"DIFFER 4|2",
       {"DIFFER"},
       {},
       "OPCOES=6\r\n",
       false,
       {25215, nullptr, 1, 0, false},
       {25215, nullptr, 1, 0, false},
       {}},
  };
  // Steps of ten give each run its own session and keep s - 1 free for the sale of the
  // cancellation row. The numbers start at 110, and SWEDA and GERTEC take turns.
  int32_t s = 100;
  // Failures differ in whether they reload. An empty reply whose query finds nothing (25239) and a
  // stored reply of another session (25243) do. After another session's reply, a query that finds
  // nothing gives the same 25239 without a reload, and a null from the query gives 25208, also
  // without one.
  for (const RecoveryRow& row : rows) {
    check("SWEDA", "SATDLL", row, true, s += 10);
    check("GERTEC", "GERSAT", row, false, s += 10);
  }
  // No comparison wrote a difference file.
  struct stat st {};
  // OPCOES=5 (4|1) accepts the altered reply without a query, and OPCOES=6 (4|2) compares and
  // returns 25215. Neither may leave a DIF folder; OPCOES=4 alone does, as
  // DifferencesAreKeptAndDumped shows.
  EXPECT_NE(::stat(path("DIF").c_str(), &st), 0);
}

TEST_F(SatRecovery, BusyQueryFailingKeepsTheBusyReply) {
  // The query's own failure, 25240, appears in the trace and nowhere else: the operation still
  // returns 0 with the 06098 reply. The GERTEC part stays empty because check() reads the SWEDA
  // part when its flag is true.
  RecoveryRow row{"BUSY 3", {"BUSY 3"},
                  {},       "",
                  false,    {0, "06098", 3, 950 + 2 * 427, false},
                  {},       {"EmProc(EEEEE=6098,sessao=77):r=25240."}};
  check("SWEDA", "SATDLL", row, true, 77);
  const auto lines = lines_from("EnviarDadosVenda(nS=77");
  // Three queries have two pauses between them. The third failure ends the recovery at once,
  // without another 427 ms.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "consulta_sessao:dormindo 427ms..."), 2);
}

TEST_F(SatRecovery, EmptyReplyOfAnUncheckedOperationQueriesSessionZero) {
  config("GERTEC");
  SatsimFolder dev("GERSAT");
  OpsCtx ctx;
  ASSERT_EQ(SATCORE_p_inicializa(ctx), 0);
  // ConsultarSAT does not check the session, so the recovery has no session to look for and asks
  // for 0 instead of 61. Nothing is stored under 0, hence 25239 and a reload.
  dev.queue("ConsultarSAT", "EMPTY");
  const Outcome o = run([&](DYNSTR** r) { return SATCORE_p_ConsultarSAT(ctx, r, nullptr, 61); });
  EXPECT_EQ(o.rc, 25239);
  EXPECT_EQ(o.reply, "<none>");
  const auto q = dev.calls("ConsultarNumeroSessao");
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(SatsimFolder::field(q[0], "n"), "0");
  // 507 ms for the empty reply plus 989 ms for the reload, 1496 ms together.
  EXPECT_EQ(o.waited, 507 + 989);
  EXPECT_EQ(recent("Vazio:consulta_sessao(0)=25239."), 1);
  EXPECT_EQ(unloads(dev.journal()), 1);
  SATCORE_p_finaliza(ctx);
}

TEST_F(SatRecovery, DifferencesAreKeptAndDumped) {
  // Pins the wall clock, in microseconds, because the names of the difference files begin with the
  // time: 14:05:37 becomes 20240301140537. The zone is set to UTC as well, so the expected names
  // do not depend on the machine.
  vorn::plat::testing::VirtualClock at(1'709'301'937'000'000);  // 2024-03-01 14:05:37 UTC
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // OPCOES=4 alone compares the reply with the stored one and writes the files. The low log level
  // shows that the two difference lines are logged even at NIVEL_LOG=1.
  config("GERTEC", "OPCOES=4\r\nNIVEL_LOG=1\r\n");
  SatsimFolder dev("GERSAT");
  OpsCtx ctx;
  ASSERT_EQ(SATCORE_p_inicializa(ctx), 0);
  dev.queue("EnviarDadosVenda", "DIFFER");
  const Outcome o =
      run([&](DYNSTR** r) { return SATCORE_p_EnviarDadosVenda(ctx, r, nullptr, 123, kSale); });
  // A difference withholds the reply from the caller. The two versions remain in the files and in
  // the log.
  EXPECT_EQ(o.rc, 25215);
  EXPECT_EQ(o.reply, "<none>");
  // The name holds the time, a counter, A or B, and the session as its extension. A is the reply
  // of the sale itself, B the stored one that the query brought back.
  const std::string a = read_file(path("DIF/20240301140537_0001_A.123"));
  const std::string b = read_file(path("DIF/20240301140537_0001_B.123"));
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(a.back(), '\n');
  // The files end with a line feed that is not part of the reply, so the last byte is cut off
  // before B is compared with satsim's stored text.
  EXPECT_EQ(b.substr(0, b.size() - 1), *dev.stored(123));
  EXPECT_NE(a, b);
  bool orig = false, novo = false;
  for (const std::string& l : log_lines()) {
    orig = orig || l.find("EnviarDadosVenda()dif!orig") != std::string::npos;
    novo = novo || l.find("EnviarDadosVenda()dif!novo") != std::string::npos;
  }
  EXPECT_TRUE(orig);
  EXPECT_TRUE(novo);

  // A file named DIF blocks the folder: no files, still 25215.
  ASSERT_EQ(run_command("rm -rf '" + path("DIF") + "'").status, 0);
  ASSERT_TRUE(write_file(path("DIF"), "x"));
  dev.queue("EnviarDadosVenda", "DIFFER");
  const Outcome c =
      run([&](DYNSTR** r) { return SATCORE_p_EnviarDadosVenda(ctx, r, nullptr, 124, kSale); });
  EXPECT_EQ(c.rc, 25215);
  // The file in the way is neither replaced nor written to, and the result depends on the
  // comparison alone, not on whether the files could be kept.
  EXPECT_EQ(read_file(path("DIF")), "x");
  SATCORE_p_finaliza(ctx);
  ::unsetenv("TZ");
  ::tzset();
}

// ---- The information document -----------------------------------------------------

struct OpsXml {
  // Owned by this struct, but the operations replace the document through &h. The destructor
  // therefore releases the last one written, not the one it started with.
  XMLWRAP* h = nullptr;
  OpsXml() { XMLWRAP_inicializa(&h); }
  ~OpsXml() { XMLWRAP_descarta(&h); }
  // Saves the document as text and releases the buffer after copying it. A failed save gives
  // "<unsaved>", so the searches in the tests fail with a readable message.
  std::string text() {
    DYNSTR* d = nullptr;
    if (XMLWRAP_grava_xml_em_DYNSTR(&h, &d) != 0) return "<unsaved>";
    std::string out = DYNSTR_str(d);
    DYNSTR_destroi(d);
    return out;
  }
};

TEST_F(SatOps, InformationDocumentFromTheFinalReply) {
  config("SIMULADO");
  SatsimFolder dev("SAT");
  OpsCtx ctx;
  ASSERT_EQ(SATCORE_p_inicializa(ctx), 0);
  struct Row {
    const char* name;
    std::function<int(DYNSTR**, XMLWRAP**)> call;
    const char* reply;  // a scripted reply (null: the device's own)
    // The expected inside of SATDRV_INFO. An empty string stands for a root without children,
    // which is saved as "<SATDRV_INFO/>".
    std::string children;
  } rows[] = {
      {"sale: fields 4 and 5",
       [&](DYNSTR** r, XMLWRAP** h) { return SATCORE_p_EnviarDadosVenda(ctx, r, h, 201, kSale); },
       "REPLY 201|06000|0000|Emitido|1999|Autorizado||",
       "<cod>1999</cod><mensagemSEFAZ>Autorizado</mensagemSEFAZ>"},
      {"sale: empty cod",
       [&](DYNSTR** r, XMLWRAP** h) { return SATCORE_p_EnviarDadosVenda(ctx, r, h, 202, kSale); },
       "REPLY 202|06000|0000|Emitido||Rejeitado", "<mensagemSEFAZ>Rejeitado</mensagemSEFAZ>"},
      {"sale: accents blanked",
       [&](DYNSTR** r, XMLWRAP** h) { return SATCORE_p_EnviarDadosVenda(ctx, r, h, 203, kSale); },
       "REPLY 203|06000|0000|Emitido|12|Opera\\xE7\\xE3o",
       "<cod>12</cod><mensagemSEFAZ>Opera  o</mensagemSEFAZ>"},
      {"sale: short reply",
       [&](DYNSTR** r, XMLWRAP** h) { return SATCORE_p_EnviarDadosVenda(ctx, r, h, 204, kSale); },
       "REPLY 204|06000|0000", ""},
      {"ConsultarSAT: fields 3 and 4",
       [&](DYNSTR** r, XMLWRAP** h) { return SATCORE_p_ConsultarSAT(ctx, r, h, 205); },
       "REPLY 205|08000|Em operacao|77|Tudo certo",
       "<cod>77</cod><mensagemSEFAZ>Tudo certo</mensagemSEFAZ>"},
      {"ConsultarNumeroSessao: empty root",
       [&](DYNSTR** r, XMLWRAP** h) {
         return SATCORE_p_ConsultarNumeroSessao(ctx, r, h, 206, 201);
       },
       nullptr, ""},
  };
  // One handle serves all the rows. A document that was added to instead of replaced would keep
  // the children of the row before and fail the match on the whole body.
  OpsXml doc;
  // The handle starts out holding another document, which is replaced.
  ASSERT_EQ(XMLWRAP_carrega_string(&doc.h, "<velho><cod>1</cod></velho>"), 0);
  // A sale takes cod and mensagemSEFAZ from fields 4 and 5, ConsultarSAT from fields 3 and 4. In
  // "205|08000|Em operacao|77|Tudo certo" field 3 is 77 and field 4 the message. An empty or
  // missing field leaves its element out, and each of the two accented bytes becomes one blank,
  // which gives "Opera  o".
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.reply)
      dev.queue(
          std::string(row.name).rfind("ConsultarSAT", 0) == 0 ? "ConsultarSAT" : "EnviarDadosVenda",
          row.reply);
    const Outcome o = run([&](DYNSTR** r) { return row.call(r, &doc.h); });
    EXPECT_EQ(o.rc, 0);
    const std::string text = doc.text();
    EXPECT_NE(text.find("encoding=\"ISO-8859-1\""), std::string::npos) << text;
    const std::string body =
        row.children.empty() ? "<SATDRV_INFO/>" : "<SATDRV_INFO>" + row.children + "</SATDRV_INFO>";
    EXPECT_NE(text.find(body), std::string::npos) << text;
    ASSERT_TRUE(write_file(path("info.xml"), text));
    // The search above proves that a passage is there, not that the text parses, so xmllint checks
    // that the document is well formed.
    EXPECT_EQ(run_command("xmllint --noout '" + path("info.xml") + "'").status, 0) << text;
  }
  SATCORE_p_finaliza(ctx);
}

// ---- The activation-code exchange ---------------------------------------------------

class SatExchange : public SatOps {
 protected:
  const std::string kOther = "ativa-Z3n9W1";
  // The file written here has a comment line and its keys out of order, so a file that was
  // rewritten can be told from the original even when the code is the same.
  void SetUp() override {
    SatOps::SetUp();
    ASSERT_TRUE(write_file(path("SATCORE.CFG"),
                           std::string("# caixa 1\r\nMODELO_SAT=SIMULADO\r\nNIVEL_LOG=6\r\n") +
                               "CODIGO_ATIVACAO=" + kCode + "\r\nMS_VAZIO=20\r\n"));
  }
  // What a rewrite leaves: the comment is gone and the keys stand in alphabetical order, with CR
  // LF ends. Settings unrelated to the code must come through unchanged.
  std::string expected_file(const std::string& code) const {
    return "CODIGO_ATIVACAO=" + code + "\r\nMODELO_SAT=SIMULADO\r\nMS_VAZIO=20\r\nNIVEL_LOG=6\r\n";
  }
  // Runs the exchange with option 1. Code and confirmation are separate, so a test can make them
  // differ or pass null for both.
  Outcome exchange(SATCORE_CTX* ctx, int32_t s, const char* code, const char* confirm) {
    return run([&](DYNSTR** r) {
      return SATCORE_p_TrocarCodigoDeAtivacao(ctx, r, nullptr, s, 1, code, confirm);
    });
  }
};

TEST_F(SatExchange, AcceptedCodeIsKeptInTheFileAndUsed) {
  // An uncommon mode, so that the check further down can tell a mode carried over to the new file
  // from a default one.
  ASSERT_EQ(::chmod(path("SATCORE.CFG").c_str(), 0640), 0);
  OpsCtx ctx;
  ASSERT_EQ(SATCORE_p_inicializa(ctx), 0);
  SatsimFolder dev("SAT");
  const Outcome o = exchange(ctx, 301, kOther.c_str(), kOther.c_str());
  EXPECT_EQ(o.rc, 0);
  EXPECT_EQ(ops_field(o.reply, 1), "18000");
  EXPECT_EQ(read_file(path("SATCORE.CFG")), expected_file(kOther));
  struct stat st {};
  ASSERT_EQ(::stat(path("SATCORE.CFG").c_str(), &st), 0);
  // The mask removes the file-type bits and leaves the permission bits for the comparison with
  // 0640.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(recent("Cod.ativacao alterado em \"SATCORE.CFG\"."), 1);
  EXPECT_EQ(dev.setting("code"), kOther);
  // The next operation carries the new code, which the device now wants.
  const Outcome next = run([&](DYNSTR** r) { return SATCORE_p_BloquearSAT(ctx, r, nullptr, 302); });
  EXPECT_EQ(next.rc, 0);
  // 16000 means that the device accepted the code sent with the operation. The context must have
  // switched to the new one without being initialised again.
  EXPECT_EQ(ops_field(next.reply, 1), "16000");
  // od shows CR LF line ends.
  const std::string od = vorn::testing::command_output("od -c '" + path("SATCORE.CFG") + "'");
  EXPECT_NE(od.find("\\r  \\n"), std::string::npos) << od;
  // A refusal holds the reply: 25229, nothing rewritten.
  const Outcome refused = exchange(ctx, 303, "x", "y");
  EXPECT_EQ(refused.rc, 25229);
  EXPECT_EQ(ops_field(refused.reply, 1), "18002");
  EXPECT_EQ(read_file(path("SATCORE.CFG")), expected_file(kOther));
  SATCORE_p_finaliza(ctx);
  // No code in any trace.
  for (const std::string& l : log_lines()) {
    // Read after the context is finalised, so the traces of the shutdown are searched as well as
    // those of the exchanges.
    EXPECT_EQ(l.find(kCode), std::string::npos) << l;
    EXPECT_EQ(l.find(kOther), std::string::npos) << l;
  }
}

TEST_F(SatExchange, NullNewCodeWritesNothing) {
  OpsCtx ctx;
  ASSERT_EQ(SATCORE_p_inicializa(ctx), 0);
  const std::string before = read_file(path("SATCORE.CFG"));
  // The device accepts the exchange, but the layer has no code to keep.
  SatsimFolder("SAT").queue("TrocarCodigoDeAtivacao", "REPLY 311|18000|Trocado|||");
  const Outcome o = exchange(ctx, 311, nullptr, nullptr);
  // 25230 says that the device accepted the exchange but the new code was not kept. The reply
  // stays available, unlike with the failures that return none.
  EXPECT_EQ(o.rc, 25230);
  EXPECT_EQ(o.reply, "311|18000|Trocado|||");
  EXPECT_EQ(read_file(path("SATCORE.CFG")), before);
  SATCORE_p_finaliza(ctx);
}

TEST_F(SatExchange, FailedRewriteKeepsTheNewCodeInTheContext) {
  OpsCtx ctx;
  ASSERT_EQ(SATCORE_p_inicializa(ctx), 0);
  const std::string before = read_file(path("SATCORE.CFG"));
  // A folder under the name of the temporary file keeps it from being opened for writing, so the
  // rewrite fails before the real file is touched.
  ASSERT_EQ(::mkdir(path("SATCORE.CFG.tmp").c_str(), 0755), 0);
  const Outcome o = exchange(ctx, 321, kOther.c_str(), kOther.c_str());
  EXPECT_EQ(o.rc, 25230);
  EXPECT_EQ(ops_field(o.reply, 1), "18000");
  EXPECT_EQ(read_file(path("SATCORE.CFG")), before);
  EXPECT_EQ(recent("Cod.ativacao nao gravado em \"SATCORE.CFG\"."), 1);
  // The context went on with the device's new code.
  const Outcome next = run([&](DYNSTR** r) { return SATCORE_p_ExtrairLogs(ctx, r, nullptr, 322); });
  // The file still has the old code while the device wants the new one. The 15000 shows that the
  // context sends the new one; with the old code this and later operations would be refused until
  // the next start.
  EXPECT_EQ(ops_field(next.reply, 1), "15000");
  ::rmdir(path("SATCORE.CFG.tmp").c_str());
  SATCORE_p_finaliza(ctx);
}

TEST_F(SatExchange, FailedCommitOrRenameLeavesTheOldFile) {
  using vorn::plat::testing::FailFileOp;
  using vorn::plat::testing::FileOp;
  // The same content is compared after every injected failure, and it is also what restores the
  // file after it has been deleted.
  const std::string before = read_file(path("SATCORE.CFG"));
  struct Row {
    const char* name;
    FileOp op;
  } rows[] = {{"commit", FileOp::kSync}, {"rename", FileOp::kRename}, {"write", FileOp::kWrite}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    {
      // Makes the first file operation of the given kind fail with EIO. The braces end the
      // injection before the file is read back for the checks.
      FailFileOp f(row.op, 1, EIO);
      EXPECT_FALSE(satcore::store_code(kOther.c_str()));
    }
    EXPECT_EQ(read_file(path("SATCORE.CFG")), before);
    // A temporary file left behind would be debris from the failed attempt, so the failure path
    // has to remove it.
    EXPECT_FALSE(vorn::testing::file_exists(path("SATCORE.CFG.tmp")));
  }
  // Without the file nothing is written: a file of the code alone would
  // lose every other setting.
  ASSERT_EQ(::unlink(path("SATCORE.CFG").c_str()), 0);
  EXPECT_FALSE(satcore::store_code(kOther.c_str()));
  EXPECT_FALSE(vorn::testing::file_exists(path("SATCORE.CFG")));
  ASSERT_TRUE(write_file(path("SATCORE.CFG"), before));
  // The same call succeeds once the file is back, which shows that the refusals above came from
  // the injected errors and the missing file.
  EXPECT_TRUE(satcore::store_code(kOther.c_str()));
  EXPECT_EQ(read_file(path("SATCORE.CFG")), expected_file(kOther));
}

TEST_F(SatExchange, RewriteGoesThroughTemporaryFileCommitAndRename) {
  const std::string trace = path("strace.txt");
  const std::string prog = vorn::testing::build_dir() + "/tests/satcore_exchange";
  // Leak detection is turned off because LeakSanitizer cannot work under ptrace, which strace
  // uses. The final 1 asks for a single exchange, so the trace holds one rewrite.
  const auto r =
      run_command("ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=openat,fdatasync,rename -o " +
                  trace + " " + prog + " '" + kCode + "' '" + kOther + "' 1");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string t = read_file(trace);
  // The searches are chained: each starts where the one before matched, so they find the calls
  // only in the order open, commit, rename. A miss gives npos, and a search from npos misses too.
  // A commit after the rename would not do, because the name could then point to data not yet on
  // disk.
  const std::size_t open_tmp = t.find("SATCORE.CFG.tmp\", O_WRONLY");
  const std::size_t sync = t.find("fdatasync", open_tmp);
  const std::size_t rename = t.find("SATCORE.CFG.tmp\", ", t.find("rename", sync));
  EXPECT_NE(open_tmp, std::string::npos) << t;
  EXPECT_NE(sync, std::string::npos);
  EXPECT_NE(rename, std::string::npos);
  EXPECT_EQ(read_file(path("SATCORE.CFG")), expected_file(kOther));
}

TEST_F(SatExchange, KilledWhileExchangingNeverTearsTheFile) {
  const std::string prog = vorn::testing::build_dir() + "/tests/satcore_exchange";
  const std::string original = read_file(path("SATCORE.CFG"));
  SatsimFolder dev("SAT");
  int changes = 0;
  std::string last = original;
  for (int round = 0; round < 25; ++round) {
    const std::string file = read_file(path("SATCORE.CFG"));
    // Whole, with every key, and one of the two codes.
    ASSERT_TRUE(file == original || file == expected_file(kCode) || file == expected_file(kOther))
        << "round " << round << ": " << file;
    // Counts the rounds that found a file other than the one before, as proof that the killed
    // children had really been rewriting it.
    changes += file != last;
    last = file;
    // The kill can fall between the device's acceptance and the rename. The device then holds the
    // new code and the file the old one, and the next child would be refused on its first exchange
    // unless the device were set back to the file's code.
    const bool first = file != expected_file(kOther);
    // The device follows the file, so every child starts in step with it.
    dev.set_code(first ? kCode : kOther);
    // The child's first exchange goes to its second argument, so a is the code in force and b the
    // one to change to.
    const std::string a = first ? kCode : kOther;
    const std::string b = first ? kOther : kCode;
    struct stat before {};
    // Taken before the fork. Taken later, it could already show the child's first rewrite, and the
    // wait below would miss it.
    ASSERT_EQ(::stat(path("SATCORE.CFG").c_str(), &before), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      ::execl(prog.c_str(), prog.c_str(), a.c_str(), b.c_str(), "0", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // A loaded machine can take longer to start the child than any fixed
    // pause: the kill falls at a varying moment after its first rewrite
    // (a new file under the name), so it lands among the exchanges.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (struct stat now{};;) {
      // The rename puts a new inode under the name, so a changed inode means that a whole rewrite
      // has been completed.
      if (::stat(path("SATCORE.CFG").c_str(), &now) == 0 && now.st_ino != before.st_ino) break;
      // After 60 seconds the wait ends without a rewrite. A child that had already ended is then
      // reported by the check of its status.
      if (std::chrono::steady_clock::now() > give_up) break;
      ::usleep(1000);
    }
    ::usleep(static_cast<useconds_t>((round * 7919) % 250000));
    ::kill(pid, SIGKILL);
    // The pause before the kill grows by 7919 microseconds per round, from 0 in the first to about
    // 190 ms in the last, so the kills spread over different points of the exchange.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that exits by itself either met a failed exchange, which ends it with 1, or could
    // not be started, which gives 127.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
  }
  EXPECT_GT(changes, 0);
}

// ---- The extended sale (probe) -------------------------------------------------------

TEST_F(SatOps, ExtendedSaleThroughTheProbe) {
  config("DIMEP", "MS_VAZIO=15\r\n");
  SatsimFolder dev("SAT");
  struct Row {
    const char* name;
    std::string probe;
    // An answer without pagamentos or without EnviarDadosVenda gives 25241, one without resposta
    // gives 25242, and a code from the adapter, here 4321, is passed on unchanged.
    int rc;
    const char* eeeee;  // null: no reply
    int queries;
  } rows[] = {
      {"reply", "", 0, "06000", 0},
      {"empty resposta", "ext.resposta=\n", 0, "06000", 1},
      {"no pagamentos", "ext=no_pagamentos\n", 25241, nullptr, 0},
      {"no EnviarDadosVenda", "ext=no_venda\n", 25241, nullptr, 0},
      {"no resposta", "ext=no_resposta\n", 25242, nullptr, 0},
      {"adapter code", "ext=code 4321\n", 4321, nullptr, 0},
  };
  int32_t s = 400;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Written before the context is initialised. The line info.4=1 is common to all the rows and
    // goes with the support flag of 1 that is checked below.
    use_probe("info.4=1\n" + row.probe);
    OpsCtx ctx;
    ASSERT_EQ(SATCORE_p_inicializa(ctx), 0);
    EXPECT_EQ(SATCORE_p_pega_suporte_cmd_estendido(ctx), 1);
    OpsXml answer;
    const std::size_t q0 = dev.calls("ConsultarNumeroSessao").size();
    ++s;
    const Outcome o = run([&](DYNSTR** r) {
      return SATCORE_p_EnvDadosVendaEstendido(ctx, r, nullptr, s, kSale, 7, &answer.h);
    });
    EXPECT_EQ(o.rc, row.rc);
    if (row.eeeee) {
      // For the empty resposta this code comes from the one session query: an extended sale
      // recovers from an empty reply just as a plain one does.
      EXPECT_EQ(ops_field(o.reply, 1), row.eeeee) << o.reply;
      EXPECT_EQ(ops_field(o.reply, 0), std::to_string(s)) << o.reply;
    } else {
      EXPECT_EQ(o.reply, "<none>");
    }
    EXPECT_EQ(static_cast<int>(dev.calls("ConsultarNumeroSessao").size() - q0), row.queries);
    const auto values = vorn::sim::satsim::read_settings(dir() + "/satsim/probe.cfg");
    // The 7 is the number passed to the operation. It arrives in the failing rows too, so their
    // results arise after the adapter was called, not before.
    EXPECT_EQ(values.at("ext.number"), "7");
    SATCORE_p_finaliza(ctx);
  }
  // UTF-8 accents in the answer reach the check as Latin-1.
  use_probe("info.4=1\next.resposta=499|06000|0000|Opera\xc3\xa7\xc3\xa3o|||\n");
  OpsCtx ctx;
  ASSERT_EQ(SATCORE_p_inicializa(ctx), 0);
  OpsXml answer;
  const Outcome o = run([&](DYNSTR** r) {
    return SATCORE_p_EnvDadosVendaEstendido(ctx, r, nullptr, 499, kSale, 1, &answer.h);
  });
  EXPECT_EQ(o.rc, 0);
  // The pairs C3 A7 and C3 A3 become the single bytes E7 and E3, so the caller sees the same
  // encoding as in replies from the other operations.
  EXPECT_EQ(o.reply, "499|06000|0000|Opera\xe7\xe3o|||");

  // Without an answer handle address the reply could not be read: 25241
  // before anything is sent.
  const std::size_t sent = dev.journal().size();
  const Outcome n = run([&](DYNSTR** r) {
    return SATCORE_p_EnvDadosVendaEstendido(ctx, r, nullptr, 497, kSale, 1, nullptr);
  });
  EXPECT_EQ(n.rc, 25241);
  EXPECT_EQ(dev.journal().size(), sent);
  SATCORE_p_finaliza(ctx);

  // A delivered adapter lacks the function: 25204 and nothing is sent.
  config("SIMULADO");
  OpsCtx plain;
  ASSERT_EQ(SATCORE_p_inicializa(plain), 0);
  const std::size_t before = dev.journal().size();
  OpsXml none;
  const Outcome p = run([&](DYNSTR** r) {
    return SATCORE_p_EnvDadosVendaEstendido(plain, r, nullptr, 498, kSale, 1, &none.h);
  });
  EXPECT_EQ(p.rc, 25204);
  EXPECT_EQ(p.reply, "<none>");
  EXPECT_EQ(dev.journal().size(), before);
  SATCORE_p_finaliza(plain);
}

// ---- Hygiene -------------------------------------------------------------------------

TEST_F(SatOps, NullVariableUnloadedContextAndFailedCopies) {
  config("SIMULADO", "MS_VAZIO=10\r\nMS_SESSAO_DIVERGENTE=10\r\nMS_XX98=10\r\n");
  SatsimFolder dev("SAT");
  OpsCtx ctx;
  // Not initialised: every operation is 25202 and the variable is null.
  const std::vector<std::function<int(DYNSTR**)>> ops = {
      [&](DYNSTR** r) { return SATCORE_p_AtivarSAT(ctx, r, nullptr, 1, 2, "1", 35); },
      [&](DYNSTR** r) { return SATCORE_p_ComunicarCertificadoICPBRASIL(ctx, r, nullptr, 1, "c"); },
      [&](DYNSTR** r) { return SATCORE_p_EnviarDadosVenda(ctx, r, nullptr, 1, kSale); },
      [&](DYNSTR** r) {
        // The answer address is null here, which gives 25241 on a ready context. The 25202 shows
        // that the state of the context is checked first.
        return SATCORE_p_EnvDadosVendaEstendido(ctx, r, nullptr, 1, kSale, 1, nullptr);
      },
      [&](DYNSTR** r) { return SATCORE_p_CancelarUltimaVenda(ctx, r, nullptr, 1, "k", "d"); },
      [&](DYNSTR** r) { return SATCORE_p_ConsultarSAT(ctx, r, nullptr, 1); },
      [&](DYNSTR** r) { return SATCORE_p_TesteFimAFim(ctx, r, nullptr, 1, kSale); },
      [&](DYNSTR** r) { return SATCORE_p_ConsultarStatusOperacional(ctx, r, nullptr, 1); },
      [&](DYNSTR** r) { return SATCORE_p_ConsultarNumeroSessao(ctx, r, nullptr, 1, 2); },
      [&](DYNSTR** r) { return SATCORE_p_ConfigurarInterfaceDeRede(ctx, r, nullptr, 1, "c"); },
      [&](DYNSTR** r) { return SATCORE_p_AssociarAssinatura(ctx, r, nullptr, 1, "a", "b"); },
      [&](DYNSTR** r) { return SATCORE_p_AtualizarSoftwareSAT(ctx, r, nullptr, 1); },
      [&](DYNSTR** r) { return SATCORE_p_ExtrairLogs(ctx, r, nullptr, 1); },
      [&](DYNSTR** r) { return SATCORE_p_BloquearSAT(ctx, r, nullptr, 1); },
      [&](DYNSTR** r) { return SATCORE_p_DesbloquearSAT(ctx, r, nullptr, 1); },
      [&](DYNSTR** r) { return SATCORE_p_TrocarCodigoDeAtivacao(ctx, r, nullptr, 1, 1, "a", "a"); },
      [&](DYNSTR** r) { return SATCORE_x_ConsultarSAT(r, nullptr, 1); },
      [&](DYNSTR** r) { return SATCORE_x_EnviarDadosVenda(r, nullptr, 1, kSale); },
  };
  for (std::size_t k = 0; k < ops.size(); ++k) {
    SCOPED_TRACE(k);
    const Outcome o = run(ops[k]);
    EXPECT_EQ(o.rc, 25202);
    EXPECT_EQ(o.reply, "<none>");
  }
  ASSERT_EQ(SATCORE_p_inicializa(ctx), 0);
  // A null variable address: 25209 and the device sees nothing.
  const std::size_t before = dev.journal().size();
  EXPECT_EQ(SATCORE_p_EnviarDadosVenda(ctx, nullptr, nullptr, 500, kSale), 25209);
  EXPECT_EQ(SATCORE_p_ConsultarNumeroSessao(ctx, nullptr, nullptr, 500, 1), 25209);
  EXPECT_EQ(SATCORE_x_ConsultarSAT(nullptr, nullptr, 500), 25209);
  // The operations are refused before they are sent. A sale made without a place for its reply
  // would exist on the device with its key lost to the caller.
  EXPECT_EQ(dev.journal().size(), before);

  // A failed copy at each place a reply is copied gives 25209 and leaks
  // nothing (LeakSanitizer): the reply itself, the query's answer after an
  // empty reply, after another session's and after a busy one.
  struct Row {
    const char* name;
    const char* action;
  } rows[] = {{"reply", "OK"},
              {"empty", "EMPTY"},
              {"other session", "OTHER_SESSION 1"},
              {"busy", "BUSY 0"}};
  int32_t s = 600;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each allocation of the operation fails in turn, until the
    // operation makes fewer.
    bool seen = false;
    // Moves the failing allocation one step further in each round, with a new session and a
    // freshly queued action. The 400 is just a ceiling; the loop normally ends at the break below.
    for (int nth = 1; nth < 400; ++nth) {
      ::unlink(dev.path("queue/EnviarDadosVenda").c_str());
      dev.queue("EnviarDadosVenda", row.action);
      ++s;
      Outcome o;
      bool fired = false;
      {
        vorn::plat::testing::FailAllocation fail(nth);
        o = run([&](DYNSTR** r) { return SATCORE_p_EnviarDadosVenda(ctx, r, nullptr, s, kSale); });
        // Fewer allocations than nth mean that the failure was not reached. The count is read
        // while the injection is still in scope.
        fired = vorn::plat::testing::allocation_count() >= nth;
      }
      if (!fired) break;
      if (o.rc == 0) continue;  // a trace line lost, say
      // Results other than 25209 are allowed, as the failing allocation may belong to another
      // step. At least one round must give 25209, or no copy of a reply would have been tested.
      seen = seen || o.rc == 25209;
      EXPECT_EQ(o.reply, "<none>") << nth;
      // A failed reload may leave the context without its adapter.
      if (o.rc != 25209) {
        ASSERT_EQ(SATCORE_p_inicializa(ctx), 0);
      }
    }
    EXPECT_TRUE(seen);
  }
  SATCORE_p_finaliza(ctx);
}

}  // namespace
}  // namespace satcore_test

namespace satcore_test {
namespace {

TEST_F(SatRecovery, SessionQueryAnswersAndRetries) {
  // Sets the pause between two queries to 30 ms. Two retries make the 60 ms expected in both busy
  // rows.
  config("SIMULADO", "MS_CONSULTA=30\r\n");
  SatsimFolder dev("SAT");
  OpsCtx ctx;
  ASSERT_EQ(SATCORE_p_inicializa(ctx), 0);
  // Written after the context is initialised and still in force for the first query, which uses
  // 801: the number is taken from the file at the moment of drawing.
  ASSERT_TRUE(write_file(path("SAT_SESSAO.CFG"), "nSessao=800\r\n"));
  struct Row {
    const char* name;
    std::vector<std::string> query;
    int rc;
    int queries;
    int64_t waited;
  } rows[] = {
      {"stored", {}, 0, 1, 0},
      {"not stored", {"NOT_FOUND"}, 25239, 1, 0},
      {"busy twice", {"BUSY 2"}, 0, 3, 60},
      {"busy three times", {"BUSY 3"}, 25240, 3, 60},
      {"null", {"NULL"}, 25208, 1, 0},
  };
  // A sale stored under 900 for the queries to find.
  const Outcome sale =
      run([&](DYNSTR** r) { return SATCORE_p_EnviarDadosVenda(ctx, r, nullptr, 900, kSale); });
  ASSERT_EQ(sale.rc, 0);
  // Follows the file by hand. The sale under 900 draws nothing, since its number is given, so the
  // count still stands at 800 when the rows begin.
  int32_t drawn = 800;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ::unlink(dev.path("queue/ConsultarNumeroSessao").c_str());
    for (const std::string& a : row.query) dev.queue("ConsultarNumeroSessao", a);
    const std::size_t q0 = dev.calls("ConsultarNumeroSessao").size();
    DYNSTR* answer = nullptr;
    const int64_t t0 = vorn::plat::time::mono_ms();
    EXPECT_EQ(satcore::query_stored(ctx, &answer, 900), row.rc);
    EXPECT_EQ(vorn::plat::time::mono_ms() - t0, row.waited);
    // An answer is handed out on success and on no other result, so a caller need not look at the
    // variable after a failure.
    EXPECT_EQ(answer != nullptr, row.rc == 0);
    if (answer) {
      EXPECT_EQ(std::string(DYNSTR_str(answer)), *dev.stored(900));
    }
    DYNSTR_destroi(answer);
    const auto q = dev.calls("ConsultarNumeroSessao");
    EXPECT_EQ(static_cast<int>(q.size() - q0), row.queries);
    // One number per query, reused for its retries; the file moves by one.
    ++drawn;
    for (std::size_t k = q0; k < q.size(); ++k)
      EXPECT_EQ(SatsimFolder::field(q[k], "s"), std::to_string(drawn));
    // The file moves on by one even for a failed query and for one that was sent three times.
    EXPECT_EQ(read_file(path("SAT_SESSAO.CFG")), "nSessao=" + std::to_string(drawn) + "\r\n");
    if (row.rc == 0) {
      EXPECT_EQ(
          count("ConsultarNumeroSessao(" + std::to_string(drawn) + ",900):nS=900;EEEEE=6000."), 1);
    }
  }
  for (const std::string& l : dev.journal()) EXPECT_EQ(l.find("REUSED"), std::string::npos) << l;
  SATCORE_p_finaliza(ctx);

  // A maker library without the query: the adapter answers null.
  ::setenv("VORNPLAT_LIB_SAT_DLL", "libsat_noquery.so", 1);
  OpsCtx plain;
  ASSERT_EQ(SATCORE_p_inicializa(plain), 0);
  DYNSTR* answer = nullptr;
  // The missing function is reported as 25208, the same as a null from a library that has it, and
  // the answer stays null.
  EXPECT_EQ(satcore::query_stored(plain, &answer, 900), 25208);
  EXPECT_EQ(answer, nullptr);
  SATCORE_p_finaliza(plain);
  ::unsetenv("VORNPLAT_LIB_SAT_DLL");
}

}  // namespace
}  // namespace satcore_test

namespace satcore_test {
namespace {

TEST_F(SatOps, InformationHandleNeverKeepsThePreviousDocument) {
  XMLWRAP* h = nullptr;
  ASSERT_EQ(XMLWRAP_carrega_string(&h, "<SATDRV_INFO><cod>1</cod></SATDRV_INFO>"), 0);
  {
    // The reply record cannot be made: nothing is written, and the old
    // document is gone all the same.
    vorn::plat::testing::FailAllocation fail(1);
    // The first allocation fails, so no new document can be built. The old one must be released
    // before that attempt, or a caller would take the previous sale's data for the current one.
    satcore::write_information(&h, "1|06000|0000|x|2|y", 4, 5);
  }
  EXPECT_EQ(h, nullptr);
  // Starts from the null handle that the failure left, so a new document is created. Counting from
  // 0, field 4 is "2" and field 5 is "y".
  satcore::write_information(&h, "1|06000|0000|x|2|y", 4, 5);
  ASSERT_NE(h, nullptr);
  DYNSTR* d = nullptr;
  ASSERT_EQ(XMLWRAP_grava_xml_em_DYNSTR(&h, &d), 0);
  EXPECT_NE(std::string(DYNSTR_str(d))
                .find("<SATDRV_INFO><cod>2</cod><mensagemSEFAZ>y</mensagemSEFAZ></SATDRV_INFO>"),
            std::string::npos)
      << DYNSTR_str(d);
  DYNSTR_destroi(d);
  XMLWRAP_descarta(&h);
}

}  // namespace
}  // namespace satcore_test
