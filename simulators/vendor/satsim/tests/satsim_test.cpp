// The SAT device stand-in, loaded as a maker's library: the scripted
// actions with what they answer and store, the session query, reuse
// detection across unloads and processes, the documents it receives, the
// device clock, the activation code rules and the reply buffer's lifetime.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "vorn/plat/dl.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/sim/satsim_folder.hpp"
#include "vorn/testing/support.hpp"

namespace {

namespace dl = vorn::plat::dl;
using vorn::sim::SatsimFolder;
using vorn::testing::command_output;
using vorn::testing::run_command;

using Sale = const char* (*)(int32_t, const char*, const char*);
using Cancel = const char* (*)(int32_t, const char*, const char*, const char*);
using Query = const char* (*)(int32_t, const char*, int32_t);
using CodeOnly = const char* (*)(int32_t, const char*);
using SessionOnly = const char* (*)(int32_t);
using Exchange = const char* (*)(int32_t, const char*, int32_t, const char*, const char*);
using Version = const char* (*)();

constexpr const char* kCode = "segredo-12345678";
constexpr const char* kSale =
    "<?xml version=\"1.0\"?><CFe><infCFe versaoDadosEnt=\"0.07\"><ide><signAC>AC</signAC></ide>"
    "<dest><CPF>12345678909</CPF></dest><total><vCFe>12.50</vCFe></total></infCFe></CFe>";

// Splits a reply at its bars. Empty fields inside are kept but a final bar adds none, so
// "10|11003|Sessao nao existe||" gives four fields, the last one empty. A null or empty reply
// gives no fields, and at() on the result then throws and fails the test.
std::vector<std::string> fields(const char* reply) {
  std::vector<std::string> out;
  if (!reply || !*reply) return out;
  std::string text = reply;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t bar = text.find('|', at);
    if (bar == std::string::npos) {
      if (at < text.size()) out.push_back(text.substr(at));
      break;
    }
    out.push_back(text.substr(at, bar - at));
    at = bar + 1;
  }
  return out;
}

// One loaded maker library; closing it really unloads it.
class Device {
 public:
  explicit Device(const char* name) : h_(dl::open(name)) {}
  ~Device() { close(); }
  // Each Device owns its handle; a copy would close the same handle a second time.
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  void close() {
    if (h_) dl::close(h_);
    // Clearing the handle lets a test close the device early and leaves the destructor nothing to
    // do.
    h_ = nullptr;
  }
  bool loaded() const { return h_ != nullptr; }
  template <class F>
  F fn(const char* name) const {
    // The result is null when the library does not export the name, which VersionAndErrorNumber
    // checks; other callers call it directly and so need a name that exists.
    return reinterpret_cast<F>(dl::symbol(h_, name));
  }
  // The reply is copied at once, because the library's buffer lasts only until the next call. A
  // null reply becomes "<null>", which keeps it apart from an empty one.
  std::string sale(int32_t s, const char* code = kCode, const char* doc = kSale) const {
    const char* r = fn<Sale>("EnviarDadosVenda")(s, code, doc);
    return r ? r : "<null>";
  }
  // m is the session of the query itself and n the session asked about.
  std::string query(int32_t m, int32_t n, const char* code = kCode) const {
    const char* r = fn<Query>("ConsultarNumeroSessao")(m, code, n);
    return r ? r : "<null>";
  }

 private:
  dl::Handle h_;
};

// Runs body in a forked child in the same working folder, after the test
// has unloaded the stand-in: the child loads it as a new process would.
template <class F>
void in_child_process(F body) {
  GTEST_FLAG_SET(death_test_style, "fast");
  // The child's failed expectations are unknown to the parent, so they travel as the exit status.
  // _exit skips the exit handlers and static destructors inherited from the parent, which is why
  // output is flushed by hand. A Device made inside body is already unloaded by then.
  EXPECT_EXIT(
      {
        body();
        std::fflush(nullptr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

class SatsimTest : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    // The folder carries the library's name without ".dll"; VersionAndErrorNumber pairs "dllsat"
    // with "dllsat.dll" in the same way.
    folder_.emplace("SATDLL");
    folder_->set_code(kCode);
    folder_->set_serial("900001234");
    // A fixed clock lets DocumentsAreCheckedSavedAndEchoed expect an exact time in the reply.
    folder_->set_clock("20240301140537");
  }
  const SatsimFolder& folder() const { return *folder_; }
  // Optional because it can be built only in SetUp, after the base class has done its own.
  std::optional<SatsimFolder> folder_;
};

TEST_F(SatsimTest, ActionsAnswerAndStoreAsScripted) {
  struct Case {
    const char* action;
    std::string returned;  // "<null>", "" or the session the reply names
    std::string stored;    // "-" nothing, "=" the normal reply, or the session named
  } cases[] = {
      {"OK", "s", "="},
      {"NULL", "<null>", "-"},
      {"EMPTY", "", "="},
      {"EMPTY_LOST", "", "-"},
      {"OTHER_SESSION 3", "s+3", "="},
      {"STORED_OTHER 3", "s+3", "s+3"},
      {"BUSY 1", "busy", "="},
      {"DIFFER", "s", "differs"},
      {"REFUSE 6010", "refused", "refused"},
      {"REPLY 9|06000|x\\xE7\\x7C", "literal", "literal"},
      {"DELAY 250", "s", "="},
  };
  // Time is virtual here, so the DELAY case can demand exactly 250 ms on the clock.
  vorn::plat::testing::VirtualClock clock;
  Device d("SATDLL.dll");
  ASSERT_TRUE(d.loaded());
  int32_t s = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    // A new session for each case keeps stored(s) from finding an earlier case's reply. The first
    // case runs as 101, so OTHER_SESSION 3, the fifth, runs as 105 and must name 108.
    ++s;
    folder().queue("EnviarDadosVenda", c.action);
    const int64_t before = vorn::plat::time::mono_ms();
    const std::string got = d.sale(s);
    // Kept only when the reply names its own session; then the stored text must match it byte for
    // byte. In the other "=" cases the caller got something else, so the stored reply is judged by
    // its fields.
    const std::string normal = c.returned == "s" ? got : std::string();
    const auto f = fields(got.c_str());
    const std::string ss = std::to_string(s);
    if (c.returned == "<null>" || c.returned.empty()) {
      EXPECT_EQ(got, c.returned);
    } else if (c.returned == "s") {
      ASSERT_EQ(f.size(), 12u) << got;
      EXPECT_EQ(f[0], ss);
      EXPECT_EQ(f[1], "06000");
      EXPECT_EQ(f[2], "0000");
    } else if (c.returned == "s+3") {
      ASSERT_EQ(f.size(), 12u) << got;
      EXPECT_EQ(f[0], std::to_string(s + 3));
    } else if (c.returned == "busy") {
      EXPECT_EQ(f.at(0), ss);
      EXPECT_EQ(f.at(1), "06098");
    } else if (c.returned == "refused") {
      EXPECT_EQ(f.at(0), ss);
      EXPECT_EQ(f.at(1), "06010");
    } else if (c.returned == "literal") {
      EXPECT_EQ(got, "9|06000|x\xE7|");
    }
    const auto stored = folder().stored(s);
    if (c.stored == "-") {
      EXPECT_FALSE(stored.has_value());
    } else {
      ASSERT_TRUE(stored.has_value());
      const auto sf = fields(stored->c_str());
      if (c.stored == "=") {
        ASSERT_EQ(sf.size(), 12u) << *stored;
        EXPECT_EQ(sf[0], ss);
        EXPECT_EQ(sf[1], "06000");
        if (!normal.empty()) {
          EXPECT_EQ(*stored, normal);
        }
      } else if (c.stored == "s+3") {
        EXPECT_EQ(*stored, got);
      } else if (c.stored == "differs") {
        // Equal sizes come first because the loop below indexes both texts by the length of one.
        ASSERT_EQ(stored->size(), got.size());
        int diff = 0;
        for (std::size_t i = 0; i < got.size(); ++i) diff += (*stored)[i] != got[i];
        EXPECT_EQ(diff, 1);
      } else {
        EXPECT_EQ(*stored, got);
      }
    }
    if (std::string(c.action).rfind("DELAY", 0) == 0) {
      EXPECT_EQ(vorn::plat::time::mono_ms() - before, 250);
    }
    // The journal's action field holds the word without its argument: "BUSY 1" is logged as
    // "BUSY". For "OK" find gives npos and substr keeps the whole word.
    const auto line = folder().calls("EnviarDadosVenda").back();
    EXPECT_EQ(SatsimFolder::field(line, "action"),
              std::string(c.action).substr(0, std::string(c.action).find(' ')));
    EXPECT_EQ(SatsimFolder::field(line, "s"), ss);
  }
  // Everything queued was consumed; the next call is OK again.
  EXPECT_TRUE(folder().queued("EnviarDadosVenda").empty());
  // With the queue empty, a call falls back to the normal reply.
  EXPECT_EQ(fields(d.sale(++s).c_str()).at(1), "06000");
}

TEST_F(SatsimTest, SessionQueryAnswersStoredTextBusyAndUnknown) {
  Device d("SATDLL.dll");
  const std::string sale = d.sale(7);
  // Byte for byte what was returned, whatever session asks.
  EXPECT_EQ(d.query(8, 7), sale);
  EXPECT_EQ(d.query(9, 7), sale);
  // An unknown session is answered under the asker's number, 10, not the 55 asked about.
  EXPECT_EQ(d.query(10, 55), "10|11003|Sessao nao existe||");
  // A busy sale: queries for it answer 11098 k times, then the final reply.
  folder().queue("EnviarDadosVenda", "BUSY 2");
  const auto busy = fields(d.sale(20).c_str());
  EXPECT_EQ(busy.at(1), "06098");
  EXPECT_EQ(d.query(21, 20), "21|11098|SAT em processamento||");
  EXPECT_EQ(d.query(21, 20), "21|11098|SAT em processamento||");
  // The third query gets the sale's stored reply unchanged, so the first field is 20, the sale's
  // session, while the two busy answers carried the asker's 21.
  const auto final_reply = fields(d.query(21, 20).c_str());
  EXPECT_EQ(final_reply.at(0), "20");
  EXPECT_EQ(final_reply.at(1), "06000");
  // The query's own queue.
  struct Case {
    const char* action;
    std::string want;
  } cases[] = {
      {"NOT_FOUND", "30|11003|Sessao nao existe||"},
      {"NULL", "<null>"},
      {"EMPTY", ""},
      {"REPLY 7|06000|\\x41", "7|06000|A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    folder().queue("ConsultarNumeroSessao", c.action);
    EXPECT_EQ(d.query(30, 7), c.want);
  }
  // Here BUSY is queued for the query itself, so it answers busy twice although session 7 finished
  // long ago, and then gives the stored text.
  folder().queue("ConsultarNumeroSessao", "BUSY 2");
  EXPECT_EQ(d.query(31, 7), "31|11098|SAT em processamento||");
  EXPECT_EQ(d.query(31, 7), "31|11098|SAT em processamento||");
  EXPECT_EQ(d.query(31, 7), sale);
  // A wrong code is refused; queries store nothing.
  EXPECT_EQ(fields(d.query(32, 7, "errado").c_str()).at(1), "11001");
  EXPECT_FALSE(folder().stored(32).has_value());
  // The query's retries repeat their m: never flagged.
  for (const std::string& line : folder().journal())
    EXPECT_EQ(line.find("REUSED"), std::string::npos) << line;
}

TEST_F(SatsimTest, StoreAndReuseSurviveUnloadAndProcess) {
  std::string sale;
  {
    Device d("SATDLL.dll");
    sale = d.sale(40);
  }
  // The inner scope has ended, so the library is unloaded and has logged it before the child is
  // forked.
  EXPECT_EQ(folder().journal().back(), "unload #1");
  in_child_process([&] {
    Device d("SATDLL.dll");
    // The child can know this text only from the folder, which shows that replies outlive the
    // process that made them.
    EXPECT_EQ(d.query(41, 40), sale);
    d.sale(40);  // a session used before, in another process
    d.sale(42);
  });
  const auto lines = folder().journal();
  int reused = 0;
  for (const std::string& l : lines) reused += l.find(" REUSED") != std::string::npos;
  EXPECT_EQ(reused, 1);
  // Calls are listed per function across processes: 0 is the parent's sale 40, 1 the child's
  // repeat of 40, 2 the child's sale 42. The child's query is not among them.
  EXPECT_NE(folder().calls("EnviarDadosVenda").at(1).find(" s=40 "), std::string::npos);
  EXPECT_NE(folder().calls("EnviarDadosVenda").at(1).find("REUSED"), std::string::npos);
  EXPECT_EQ(folder().calls("EnviarDadosVenda").at(2).find("REUSED"), std::string::npos);
  // A query number later used by a call is a reuse too.
  Device d("SATDLL.dll");
  // Session 41 was used so far only by the child's query.
  d.sale(41);
  EXPECT_NE(folder().calls("EnviarDadosVenda").back().find("REUSED"), std::string::npos);
  // Each load and unload is counted across processes.
  std::vector<std::string> loads;
  // "unload #1" contains "load #" as well, so this one search collects both kinds of line.
  for (const std::string& l : folder().journal())
    if (l.find("load #") != std::string::npos) loads.push_back(l);
  // The third load has no unload yet because d is still open.
  EXPECT_EQ(loads,
            (std::vector<std::string>{"load #1", "unload #1", "load #2", "unload #2", "load #3"}));
}

TEST_F(SatsimTest, DocumentsAreCheckedSavedAndEchoed) {
  Device d("SATDLL.dll");
  const auto f = fields(d.sale(50).c_str());
  ASSERT_EQ(f.size(), 12u);
  const std::string line = folder().calls("EnviarDadosVenda").back();
  // The journal's doc field names the file in which the received document was saved.
  const std::string saved = SatsimFolder::field(line, "doc");
  EXPECT_EQ(folder().received(saved), std::string(kSale));
  // The CF-e field is the received document, as coreutils decodes it.
  vorn::testing::write_file(path("cfe.b64"), f[6]);
  EXPECT_EQ(command_output("base64 -d " + path("cfe.b64")), kSale);
  EXPECT_EQ(run_command("xmllint --noout " + folder().path(saved) + " 2>&1").status, 0);
  EXPECT_EQ(f[7], "20240301140537");
  // The key is the prefix "CFe" and 44 more characters.
  EXPECT_EQ(f[8].size(), 47u);
  EXPECT_EQ(f[8].rfind("CFe", 0), 0u);
  // The total and the buyer's CPF come back out of kSale.
  EXPECT_EQ(f[9], "12.50");
  EXPECT_EQ(f[10], "12345678909");
  // Keys differ by session.
  EXPECT_NE(fields(d.sale(51).c_str()).at(8), f[8]);

  // A malformed document is saved and refused.
  const auto bad = fields(d.sale(52, kCode, "<CFe><infCFe></CFe>").c_str());
  EXPECT_EQ(bad.at(1), "06003");
  // The saved file must fail xmllint too: infCFe is never closed, and saving must not have
  // repaired or dropped the text.
  EXPECT_NE(run_command("xmllint --noout " +
                        folder().path(
                            SatsimFolder::field(folder().calls("EnviarDadosVenda").back(), "doc")) +
                        " 2>/dev/null")
                .status,
            0);
  // Only the last sale's key cancels, once.
  const std::string last_key = fields(d.sale(53).c_str()).at(8);
  const auto cancel = d.fn<Cancel>("CancelarUltimaVenda");
  const char* cdoc = "<CFeCanc><infCFe chCanc=\"x\"/></CFeCanc>";
  // f[8] is the key of sale 50, and sale 53 has since replaced it as the last. This refusal must
  // leave the last key usable, as session 55 goes on to cancel with it.
  EXPECT_EQ(fields(cancel(54, kCode, f[8].c_str(), cdoc)).at(1), "07004");
  const auto ok = fields(cancel(55, kCode, last_key.c_str(), cdoc));
  ASSERT_EQ(ok.size(), 12u);
  EXPECT_EQ(ok[1], "07000");
  EXPECT_EQ(fields(cancel(56, kCode, last_key.c_str(), cdoc)).at(1), "07004");
  // End-to-end test: its document is checked as well.
  const auto test = d.fn<Sale>("TesteFimAFim");
  EXPECT_EQ(fields(test(57, kCode, kSale)).at(1), "09000");
  EXPECT_EQ(fields(test(58, kCode, "not xml")).at(1), "09003");
}

TEST_F(SatsimTest, CodeIsCheckedAndExchanged) {
  Device d("SATDLL.dll");
  EXPECT_EQ(fields(d.sale(60, "errado").c_str()).at(1), "06001");
  // A null code is answered like a wrong one, while a null document has its own answer, 06002.
  EXPECT_EQ(fields(d.sale(61, nullptr).c_str()).at(1), "06001");
  EXPECT_EQ(fields(d.sale(62, kCode, nullptr).c_str()).at(1), "06002");
  EXPECT_NE(folder().calls("EnviarDadosVenda").back().find(" doc=null"), std::string::npos);
  const auto status = d.fn<CodeOnly>("ConsultarStatusOperacional");
  EXPECT_EQ(fields(status(63, "errado")).at(1), "10001");
  // The first row sends a matching new pair with a wrong current code and gets 18001, so the
  // current code is judged before the pair. The successful row must stay last: it changes the
  // code, and the rows above it rely on kCode.
  const auto exchange = d.fn<Exchange>("TrocarCodigoDeAtivacao");
  struct Case {
    const char* code;
    const char* fresh;
    const char* confirm;
    const char* want;
    const char* journal;
  } cases[] = {
      {"errado", "novo-1", "novo-1", "18001", "new=ok confirm=same"},
      {kCode, "novo-1", "novo-2", "18002", "new=ok confirm=differs"},
      {kCode, nullptr, "novo-1", "18002", "new=bad confirm=differs"},
      {kCode, "novo-1", nullptr, "18002", "new=ok confirm=null"},
      {kCode, "novo-1", "novo-1", "18000", "new=ok confirm=same"},
  };
  int32_t s = 70;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(fields(exchange(++s, c.code, 1, c.fresh, c.confirm)).at(1), c.want);
    // The journal holds verdicts on the codes, such as "new=ok confirm=differs", and not the codes
    // themselves.
    EXPECT_NE(folder().calls("TrocarCodigoDeAtivacao").back().find(c.journal), std::string::npos);
  }
  // The new code is kept, also for a new load; the old one is refused.
  d.close();
  // A fresh load has to take the code from the folder, so this proves the exchange was written
  // there.
  Device again("SATDLL.dll");
  EXPECT_EQ(fields(again.sale(80, "novo-1").c_str()).at(1), "06000");
  EXPECT_EQ(fields(again.sale(81, kCode).c_str()).at(1), "06001");
  EXPECT_EQ(folder().setting("code"), "novo-1");
  // Neither code is ever in the journal or the received files.
  const std::string all = vorn::testing::read_file(folder().path("journal.log"));
  EXPECT_EQ(all.find(kCode), std::string::npos);
  EXPECT_EQ(all.find("novo-1"), std::string::npos);
}

TEST_F(SatsimTest, StatusFollowsTheDeviceClock) {
  ::setenv("TZ", "America/Sao_Paulo", 1);
  // Replaces the fixed time from SetUp, which would otherwise win over the virtual clock.
  folder().set_clock("");
  // This is 14:05:37 UTC on 1 March 2024 but 11:05:37 in Sao Paulo, so a status given in UTC would
  // fail.
  const int64_t t = 1'709'301'937;  // a moment with no relation to now
  // The clock is set in microseconds, hence the factor; advance_ms below takes milliseconds, and
  // 3'600'000 of them match the t + 3600 seconds given to date.
  vorn::plat::testing::VirtualClock clock(t * 1'000'000);
  Device d("SATDLL.dll");
  const auto f = fields(d.fn<CodeOnly>("ConsultarStatusOperacional")(90, kCode));
  ASSERT_EQ(f.size(), 28u);
  EXPECT_EQ(f[1], "10000");
  EXPECT_EQ(f[5], "900001234");
  // The system's date command is an independent reference; substr keeps its fourteen digits and
  // drops the line end.
  EXPECT_EQ(f[17],
            command_output("TZ=America/Sao_Paulo date -d @" + std::to_string(t) + " +%Y%m%d%H%M%S")
                .substr(0, 14));
  vorn::plat::testing::advance_ms(3'600'000);
  const auto later = fields(d.fn<CodeOnly>("ConsultarStatusOperacional")(91, kCode));
  EXPECT_EQ(later.at(17), command_output("TZ=America/Sao_Paulo date -d @" +
                                         std::to_string(t + 3600) + " +%Y%m%d%H%M%S")
                              .substr(0, 14));
  // A fixed clock text wins.
  folder().set_clock("20210224084511");
  EXPECT_EQ(fields(d.fn<CodeOnly>("ConsultarStatusOperacional")(92, kCode)).at(17),
            "20210224084511");
  // The accented letters are single Latin-1 bytes, so the whole reply is compared as raw bytes.
  EXPECT_EQ(std::string(d.fn<SessionOnly>("ConsultarSAT")(93)),
            "93|08000|SAT em opera\xE7\xE3o|||");
}

TEST_F(SatsimTest, VersionAndErrorNumber) {
  {
    Device d("SATDLL.dll");
    folder().set_version("01.02.03");
    EXPECT_STREQ(d.fn<Version>("VersaoDLL")(), "01.02.03");
    folder().set_version_null(true);
    EXPECT_EQ(d.fn<Version>("VersaoDLL")(), nullptr);
    // The two libraries export different names: SATDLL has VersaoDLL and no CodigoErro, dllsat the
    // reverse.
    EXPECT_EQ(d.fn<Version>("CodigoErro"), nullptr);
  }
  SatsimFolder dllsat("dllsat");
  Device d("dllsat.dll");
  using ErrorFn = int32_t (*)(intptr_t);
  // The argument needs more than 32 bits, so finding it whole in the journal shows that nothing
  // was cut off. 77 is the answer before set_error_answer is called.
  EXPECT_EQ(d.fn<ErrorFn>("CodigoErro")(intptr_t{0x1234567890}), 77);
  dllsat.set_error_answer(-5);
  EXPECT_EQ(d.fn<ErrorFn>("CodigoErro")(7), -5);
  EXPECT_EQ(SatsimFolder::field(dllsat.calls("CodigoErro").front(), "arg"), "0x1234567890");
  EXPECT_EQ(d.fn<Version>("VersaoDLL"), nullptr);
  // Each maker keeps its own folder.
  EXPECT_TRUE(folder().calls("CodigoErro").empty());
}

#if defined(__SANITIZE_ADDRESS__)
// Built only under AddressSanitizer, which turns the stale read into a crash with a known message.
// The second call must have freed the first reply, so a host that keeps a pointer too long is
// caught.
TEST_F(SatsimTest, ReplyReadAfterTheNextCallIsReported) {
  EXPECT_DEATH(
      {
        Device d("SATDLL.dll");
        const char* first = d.fn<SessionOnly>("ConsultarSAT")(1);
        d.fn<SessionOnly>("ConsultarSAT")(2);
        std::printf("%c\n", first[0]);
      },
      "heap-use-after-free");
}
#endif

}  // namespace
