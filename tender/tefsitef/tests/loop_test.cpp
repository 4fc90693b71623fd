// The continue loop, the finish calls, the trace and the log channel.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tefsitef_fixture.hpp"

namespace tefsitef_test {
namespace {

// What the scheduler hook saw at each call: the title buffer's text.
std::vector<std::string> g_titles;
// Drives the start, continue and finish calls against answers queued in sim(), then checks the
// record, the journal of client calls and the log. A start or continue call keeps calling the
// client while the command is one the library settles alone, and returns when the host has to act
// or the result is not 10000. The scheduler hook takes no argument, so it reads the current record
// through g_info, which the fixture sets. Answers must be queued before the call that uses them,
// and sim().reset() separates the cases within a test.
const TEFSITEF_INFO* g_info = nullptr;
void VR_STDCALL scheduler() {
  g_titles.push_back(g_info && g_info->titulo.texto ? g_info->titulo.texto : "<none>");
}

class Loop : public Tef {
 protected:
  void SetUp() override {
    Tef::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this check
    // the lines below would run on a fixture that is not ready.
    if (HasFatalFailure()) return;
    g_titles.clear();
    g_info = &info_;
    // The 64 bytes show up as the size argument in the expected continue calls.
    ASSERT_EQ(tef().mem_aloca(&info_.dados, 64), 0);
    tef().prepara_informacoes(&infs_, "I1", "I2", "I3");
  }
  void TearDown() override {
    // The hook is removed before the base teardown, so the library no longer holds a function that
    // reads info_ through g_info.
    tef().programa_escalador(nullptr);
    Tef::TearDown();
  }
  int32_t start() { return tef().inicia_funcao(&info_, 3, "T1", &infs_, "T2", ""); }
  std::vector<std::string> steps() const { return calls("ContinuaFuncaoSiTefInterativo"); }
  // Lines of the log that hold the text.
  int count_lines(const std::string& text) const {
    int n = 0;
    // The comparison adds 1 for each matching line, so a line holding the text twice still counts
    // once.
    for (const auto& l : log_lines()) n += l.find(text) != std::string::npos;
    return n;
  }
};

TEST_F(Loop, TitleAndClearAnsweredLocally) {
  // programa_escalador returns the hook it was given.
  EXPECT_EQ(tef().programa_escalador(scheduler), scheduler);
  sim().script("IniciaFuncaoSiTefInterativo", "10000");
  sim().script("ContinuaFuncaoSiTefInterativo", "10000;out1=4;out2=-1;out5=VENDA CREDITO");
  sim().script("ContinuaFuncaoSiTefInterativo", "10000;out1=14;out2=-1;out5=");
  sim().script("ContinuaFuncaoSiTefInterativo",
               "10000;out1=21;out2=-1;out3=1;out4=2;out5=1:A\\;2:B");
  // A single start leads to three continue calls: command 4 sets the title, 14 clears it, and 21
  // is the first one left for the host. The hook runs after each title change, hence the two
  // entries in g_titles.
  EXPECT_EQ(start(), 10000);
  EXPECT_EQ(info_.comando, 21);
  EXPECT_EQ(info_.tipo_campo, -1);
  EXPECT_EQ(info_.minimo, 1);
  EXPECT_EQ(info_.maximo, 2);
  EXPECT_STREQ(info_.dados.texto, "1:A;2:B");
  // Seven characters and the NUL; the length counts what the text uses, not the 64 bytes
  // allocated.
  EXPECT_EQ(info_.dados.tamanho, 8);
  EXPECT_EQ(info_.dados.capacidade, 64);
  EXPECT_EQ(g_titles, (std::vector<std::string>{"VENDA CREDITO", ""}));
  EXPECT_EQ(steps().size(), 3u);
  EXPECT_EQ(steps()[0], R"(ContinuaFuncaoSiTefInterativo(out, out, 0, 0, "", 64, 0))");
}

TEST_F(Loop, WithoutHook) {
  sim().script("IniciaFuncaoSiTefInterativo", "10000");
  sim().script("ContinuaFuncaoSiTefInterativo", "10000;out1=4;out5=T");
  sim().script("ContinuaFuncaoSiTefInterativo", "0");
  // With no hook installed the title is still stored and the loop still goes on to the next
  // answer.
  EXPECT_EQ(start(), 0);
  EXPECT_STREQ(info_.titulo.texto, "T");
}

TEST_F(Loop, EntryClearsTheRecord) {
  // Leaves an old answer and old limits in the record. The start must clear them, or the first
  // continue call would send them to the client; the allocation itself is kept at 64 bytes.
  ASSERT_EQ(tef().mem_guarda_texto(&info_.dados, "old answer"), 0);
  info_.comando = 7;
  info_.tipo_campo = 9;
  info_.minimo = 3;
  info_.maximo = 4;
  sim().script("IniciaFuncaoSiTefInterativo", "10000");
  sim().script("ContinuaFuncaoSiTefInterativo", "0");
  EXPECT_EQ(start(), 0);
  ASSERT_EQ(steps().size(), 1u);
  EXPECT_EQ(steps()[0], R"(ContinuaFuncaoSiTefInterativo(out, out, 0, 0, "", 64, 0))");
  EXPECT_EQ(info_.comando, 0);
  EXPECT_EQ(info_.dados.capacidade, 64);
}

TEST_F(Loop, OtherResultsReturnAtOnce) {
  // 9999 and 10001 lie on either side of 10000, which shows that the loop tests for equality and
  // not for a threshold.
  for (const char* r : {"0", "-2", "9999", "10001"}) {
    SCOPED_TRACE(r);
    sim().reset();
    sim().script("IniciaFuncaoSiTefInterativo", r);
    EXPECT_EQ(start(), std::stoi(r));
    EXPECT_TRUE(steps().empty());
  }
}

TEST_F(Loop, SixteenBitLengths) {
  struct Row {
    int32_t in_min, in_max;
    const char* passed;  // as the client received them
    const char* answer;
    int32_t out_min, out_max;
  };
  // Limits are cut to signed 16 bits on the way to the client: 40000 - 65536 = -25536 and 70000 -
  // 65536 = 4464. What comes back is widened with its sign. The last row shows that a minimum
  // above the maximum is passed on unchanged.
  const Row rows[] = {
      {-1, 32767, "-1, 32767", "10000;out1=30;out3=-1;out4=32767", -1, 32767},
      {40000, 70000, "-25536, 4464", "10000;out1=30;out3=-25536;out4=4464", -25536, 4464},
      {0, 0, "0, 0", "10000;out1=30;out3=40;out4=-2", 40, -2},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.passed);
    sim().reset();
    // No start call is made here, so the record is filled by hand; continua_funcao sends it as it
    // stands and does not clear it.
    info_.comando = 30;
    info_.minimo = r.in_min;
    info_.maximo = r.in_max;
    sim().script("ContinuaFuncaoSiTefInterativo", r.answer);
    EXPECT_EQ(tef().continua_funcao(&info_, 5), 10000);
    ASSERT_EQ(steps().size(), 1u);
    EXPECT_NE(steps()[0].find(std::string("(out, out, ") + r.passed + ", "), std::string::npos)
        << steps()[0];
    EXPECT_EQ(info_.minimo, r.out_min);
    EXPECT_EQ(info_.maximo, r.out_max);
  }
}

TEST_F(Loop, ContinueValueOnceThenZero) {
  ASSERT_EQ(tef().mem_guarda_texto(&info_.dados, "1000"), 0);
  info_.dados.capacidade = 64;
  sim().script("ContinuaFuncaoSiTefInterativo", "10000;out1=4;out5=X");
  sim().script("ContinuaFuncaoSiTefInterativo", "10000;out1=30;out5=");
  // Command 4 makes the library call the client a second time within this one call. The host's 7
  // goes out with the first call only and the second carries 0, so one request from the host is
  // not applied twice.
  EXPECT_EQ(tef().continua_funcao(&info_, 7), 10000);
  const auto s = steps();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_NE(s[0].find("\"1000\", 64, 7)"), std::string::npos) << s[0];
  EXPECT_NE(s[1].find(", 0)"), std::string::npos) << s[1];
}

TEST_F(Loop, UnterminatedBufferReadWithinCapacity) {
  // A record of its own, because the 64 bytes of info_ would hold the whole answer.
  TEFSITEF_INFO small{};
  tef().info_cria(&small);
  ASSERT_EQ(tef().mem_aloca(&small.dados, 16), 0);
  sim().script("IniciaFuncaoSiTefInterativo", "10000");
  // Twenty characters for a buffer of 16. The text ends after 15, at "O", and the length of 16
  // includes the NUL. The log is switched on so that the trace has to read this buffer too.
  sim().script("ContinuaFuncaoSiTefInterativo", "10000;out1=30;out5=ABCDEFGHIJKLMNOPQRST");
  tef().log_muda_opcoes(1);
  EXPECT_EQ(tef().inicia_funcao(&small, 3, "", &infs_, "", ""), 10000);
  EXPECT_EQ(small.dados.tamanho, 16);
  EXPECT_EQ(std::string(small.dados.texto), "ABCDEFGHIJKLMNO");
  tef().info_destroi(&small);
}

TEST_F(Loop, NullInfo) {
  // Without a record each of these calls answers 1 before reaching the client.
  EXPECT_EQ(tef().inicia_funcao(nullptr, 3, "", &infs_, "", ""), 1);
  EXPECT_EQ(tef().continua_funcao(nullptr, 0), 1);
  EXPECT_EQ(tef().configura(nullptr), 1);
  EXPECT_EQ(tef().corresp_bancario(nullptr, &infs_, "", ""), 1);
  EXPECT_TRUE(sim().journal().empty());
  // Null texts and a null infs are accepted and go to the client as empty strings.
  EXPECT_EQ(tef().inicia_funcao(&info_, 3, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(calls("IniciaFuncaoSiTefInterativo")[0],
            R"(IniciaFuncaoSiTefInterativo(3, "", "", "", "", "", ""))");
}

TEST_F(Loop, Finish) {
  struct Row {
    const char* name;
    int32_t n;
    const char* text;
    const char* expected;
  };
  // The text alone selects the client function: empty or null leads to
  // FinalizaTransacaoSiTefInterativo, anything else to FinalizaFuncaoSiTefInterativo with the text
  // added. The number is cut to 16 bits, so 70000 arrives as 4464.
  const Row rows[] = {
      {"empty text", 1, "", R"(FinalizaTransacaoSiTefInterativo(1, "I1", "I2", "I3"))"},
      {"null text", 0, nullptr, R"(FinalizaTransacaoSiTefInterativo(0, "I1", "I2", "I3"))"},
      {"a text", 1, "x=1", R"(FinalizaFuncaoSiTefInterativo(1, "I1", "I2", "I3", "x=1"))"},
      {"16 bits", 70000, nullptr, R"(FinalizaTransacaoSiTefInterativo(4464, "I1", "I2", "I3"))"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    sim().reset();
    tef().finaliza_funcao(&info_, r.n, &infs_, r.text);
    const auto j = sim().journal();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0], r.expected);
  }
  sim().reset();
  tef().finaliza_transacao(&info_, 2, &infs_);
  EXPECT_EQ(sim().journal()[0], R"(FinalizaTransacaoSiTefInterativo(2, "I1", "I2", "I3"))");
  sim().reset();
  EXPECT_EQ(tef().finaliza_ex(&info_, 3, &infs_, "p"), 0);
  EXPECT_EQ(sim().journal()[0], R"(FinalizaFuncaoSiTefInterativo(3, "I1", "I2", "I3", "p"))");
  // The two lines whatever the option word says.
  EXPECT_TRUE(logged("FinalizaFuncaoSiTefInterativo(1,\"I1\",\"I2\",\"I3\",\"x=1\")..."));
  // A null text is written as "NULL" in the log, although the client function chosen for it takes
  // no text at all.
  EXPECT_TRUE(logged("FinalizaTransacaoSiTefInterativo(0,\"I1\",\"I2\",\"I3\",\"NULL\")..."));
  EXPECT_TRUE(logged("FinalizaFuncaoSiTefInterativo()."));
  EXPECT_FALSE(logged("finaliza("));
}

TEST_F(Loop, FinishInAnotherMode) {
  tef().muda_modo(1);
  // With the client out of reach, the short "finaliza(5)..." entry takes the place of the two
  // client lines. The Finish test, with these options off, checks that no such entry appears.
  tef().log_muda_opcoes(1);
  tef().finaliza_funcao(&info_, 5, &infs_, "x");
  EXPECT_TRUE(sim().journal().empty());
  EXPECT_TRUE(logged("finaliza(5)..."));
  EXPECT_FALSE(logged("FinalizaFuncaoSiTefInterativo"));
}

TEST_F(Loop, TraceOfTheSteps) {
  tef().log_muda_opcoes(1);
  sim().script("IniciaFuncaoSiTefInterativo", "10000");
  sim().script("ContinuaFuncaoSiTefInterativo", "10000;out1=21;out2=-1;out5=1:Credito\\;2:Debito");
  EXPECT_EQ(start(), 10000);
  // "@" marks what the client asked and ">" what is sent back. Field type -1 with both limits 0
  // shortens the entry to the command and the text.
  EXPECT_TRUE(logged("@21[*:Credito;*:Debito]")) << log_text();
  ASSERT_EQ(tef().mem_guarda_texto(&info_.dados, "4111111111111111"), 0);
  sim().script("ContinuaFuncaoSiTefInterativo", "10000;out1=0;out2=505;out5=");
  EXPECT_EQ(tef().continua_funcao(&info_, 0), 10000);
  EXPECT_TRUE(logged(">21[****************]")) << log_text();
  EXPECT_TRUE(logged("!505")) << log_text();
  sim().script("ContinuaFuncaoSiTefInterativo", "-1");
  EXPECT_EQ(tef().continua_funcao(&info_, 2), -1);
  // Field type 505 and the continue value 2 bring back the long form, where f2 is that value; with
  // no text to show, the entry ends in a dot. "#" gives the result that ended the loop.
  EXPECT_TRUE(logged(">0,505,0,0,f2.")) << log_text();
  EXPECT_TRUE(logged("#-1.")) << log_text();
  // Looking for just the first four digits also catches a card number that was masked only in
  // part.
  EXPECT_EQ(log_text().find("4111"), std::string::npos);
}

TEST_F(Loop, CommandTwentyThreeOnlyWithBitOne) {
  // Option 1 has to come before 3: nothing clears the log between the passes and count_lines reads
  // all of it, so lines written under 3 would spoil the expected count of 0.
  for (int32_t options : {1, 3}) {
    SCOPED_TRACE(options);
    tef().log_muda_opcoes(options);
    sim().reset();
    sim().script("IniciaFuncaoSiTefInterativo", "10000");
    sim().script("ContinuaFuncaoSiTefInterativo",
                 "10000;out1=23;out2=-1;out5=AGUARDE " + std::to_string(options));
    sim().script("ContinuaFuncaoSiTefInterativo", "10000;out1=30;out2=-1;out5=");
    EXPECT_EQ(start(), 10000);
    EXPECT_EQ(tef().continua_funcao(&info_, 0), 10000);
    // With bit 1 set, the text is logged once when it arrives and once when the next call sends it
    // back unchanged. The option number at its end is a digit, so it is masked as well.
    EXPECT_EQ(count_lines("23[AGUARDE *]"), options == 3 ? 2 : 0) << log_text();
  }
}

TEST_F(Loop, LongBufferTrace) {
  tef().log_muda_opcoes(1);
  const std::string text(200, 'm');
  sim().script("IniciaFuncaoSiTefInterativo", "10000");
  sim().script("ContinuaFuncaoSiTefInterativo", "10000;out1=30;out2=-1;out5=" + text);
  // Grows the buffer so that all 200 characters arrive; with the 64 bytes from SetUp the client's
  // text would be cut before the trace could shorten it to 88.
  ASSERT_EQ(tef().mem_aloca(&info_.dados, 512), 0);
  EXPECT_EQ(start(), 10000);
  EXPECT_TRUE(logged("@30[" + std::string(88, 'm') + "...]")) << log_text();
}

TEST_F(Loop, StackEntries) {
  // Bit 7 alone is enough for these entries. Each client call writes one numbered 0 and one
  // numbered 1, so a start with one continue step gives four.
  tef().log_muda_opcoes(0x80);
  sim().script("IniciaFuncaoSiTefInterativo", "10000");
  sim().script("ContinuaFuncaoSiTefInterativo", "0");
  EXPECT_EQ(start(), 0);
  EXPECT_EQ(count_lines("IniciaFuncaoSiTefInterativo 0:x"), 1) << log_text();
  EXPECT_EQ(count_lines("IniciaFuncaoSiTefInterativo 1:x"), 1);
  EXPECT_EQ(count_lines("ContinuaFuncaoSiTefInterativo 0:x"), 1);
  EXPECT_EQ(count_lines("ContinuaFuncaoSiTefInterativo 1:x"), 1);
  // Each entry holds the 24 bytes at the stack position: the count, three
  // groups of 16 hex digits, then the 24 bytes as characters.
  int entries = 0;
  for (const std::string& l : log_lines()) {
    // The shortened name matches the entries of both client functions.
    const std::size_t at = l.find("FuncaoSiTefInterativo ");
    if (at == std::string::npos) continue;
    ++entries;
    const std::size_t count = l.find("[24]", at);
    ASSERT_NE(count, std::string::npos) << l;
    const std::string rest = l.substr(count + 4);
    // Three groups of 16 digits with two dashes fill positions 0 to 49, with the dashes at 16 and
    // 33. The space is at 50 and the 24 characters follow, 75 in all.
    ASSERT_EQ(rest.size(), 3 * 16 + 2 + 1 + 24u) << l;
    for (std::size_t i = 0; i < 50; ++i) {
      if (i == 16 || i == 33) EXPECT_EQ(rest[i], '-') << l;
      else EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(rest[i]))) << l;
    }
    EXPECT_EQ(rest[50], ' ') << l;
  }
  EXPECT_EQ(entries, 4);
}

TEST_F(Loop, Escaping) {
  // The literal is split because the "e" after \x1b would otherwise be read as another hex digit.
  // The escape byte is written as \e, so the plain "e" behind it gives "\ee" in the log.
  tef().log_string("p", "q",
                   "a\tb\nc\rd\x1b"
                   "e\\f",
                   120);
  EXPECT_TRUE(logged("pq[a\\tb\\nc\\rd\\ee\\\\f]")) << log_text();
  // Null name and caption add nothing in front of the bracket, and the requested 500 is lowered to
  // 120.
  tef().log_string(nullptr, nullptr, std::string(200, 'z').c_str(), 500);
  EXPECT_TRUE(logged("[" + std::string(120, 'z') + "...]"));
  EXPECT_FALSE(logged(std::string(121, 'z')));
  // An escape counts two: 87 characters, then one escape reaching 89.
  tef().log_string("e", "", (std::string(87, 'y') + "\t" + "yy").c_str(), 88);
  EXPECT_TRUE(logged("e[" + std::string(87, 'y') + "\\t...]")) << log_text();
  tef().log_string("c", "", "1234", 10);
  EXPECT_TRUE(logged("c[1234]")) << "the host's own texts are written as given";
  tef().log_buf_print("x", 10, "%s", std::string(200, 'f').c_str());
  EXPECT_TRUE(logged(std::string(139, 'f') + "[x]"));
  EXPECT_FALSE(logged(std::string(140, 'f')));
  tef().log_buf_print("", 10, "plain %d", 5);
  EXPECT_TRUE(logged("plain 5"));
  tef().log_print("line %s", "one");
  EXPECT_TRUE(logged("line one"));
}

TEST_F(Loop, Channel) {
  tef().log_print("first %d", 1);
  const auto lines = log_lines();
  // The loop stops at whichever comes first, so the flag stays false if the entry precedes the
  // version line.
  bool version_first = false;
  for (const auto& l : lines) {
    if (l.find("TEFSITEF 1.10.3") != std::string::npos) {
      version_first = true;
      break;
    }
    if (l.find("first 1") != std::string::npos) break;
  }
  EXPECT_TRUE(version_first) << log_text();
  // Closed after every write: a file renamed between two entries stays whole.
  const std::string files = vt::command_output("ls '" + path("BASE") + "/LGTEFSITEF'");
  ASSERT_FALSE(files.empty());
  const std::string name = files.substr(0, files.find('\n'));
  const std::string full = path("BASE") + "/LGTEFSITEF/" + name;
  // Were the file held open, the second entry would follow it to the .old name. Instead the
  // channel opens the path again and creates a new file there.
  ASSERT_EQ(std::rename(full.c_str(), (full + ".old").c_str()), 0);
  tef().log_print("second %d", 2);
  EXPECT_NE(vt::read_file(full + ".old").find("first 1"), std::string::npos);
  EXPECT_NE(vt::read_file(full).find("second 2"), std::string::npos);
  EXPECT_EQ(vt::read_file(full + ".old").find("second 2"), std::string::npos);
}

}  // namespace
}  // namespace tefsitef_test
