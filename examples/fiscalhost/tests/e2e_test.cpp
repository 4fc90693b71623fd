// End to end: bemasim runs as a child process on a pseudo-terminal, with
// its journal, paper roll and state files in the case's working folder;
// VORNPLAT_COM1 names its symlink; fiscalhost loads the driver by name and
// runs a script of driver calls against it. Both are stopped by pid.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vorn/testing/support.hpp"

extern char** environ;

namespace {

using vorn::testing::file_exists;
using vorn::testing::read_file;
using vorn::testing::write_file;

const std::string kHostDir = VORN_FISCALHOST_DIR;

std::string script(const std::string& name) { return kHostDir + "/tests/" + name; }

// Starts argv with standard output and error in files; -1 when it cannot.
pid_t spawn(const std::vector<std::string>& argv, const std::string& out, const std::string& err) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> v;
  for (const auto& a : argv) v.push_back(const_cast<char*>(a.c_str()));
  v.push_back(nullptr);
  pid_t pid = -1;
  const int r = posix_spawnp(&pid, v[0], &fa, nullptr, v.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return r == 0 ? pid : -1;
}

// Exit status, 128 + n for signal n; -1 when it had to be killed after the
// time limit.
int wait_exit(pid_t pid, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

bool wait_file(const std::string& path, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 5) {
    if (file_exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return file_exists(path);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    v.push_back(l);
  }
  return v;
}

int count_containing(const std::vector<std::string>& lines, const std::string& part) {
  int n = 0;
  for (const auto& l : lines) n += l.find(part) != std::string::npos;
  return n;
}

struct HostRun {
  int status = -1;
  std::string out, err;
  // The first output buffer printed after the n-th (0-based) call whose
  // printed form starts with head, unquoted; "<none>" when absent.
  std::string output(const std::string& head, int nth = 0) const {
    const auto v = lines_of(out);
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (v[i].rfind(head, 0) != 0 || nth-- > 0) continue;
      if (i + 1 < v.size() && v[i + 1].rfind("  [", 0) == 0) {
        const auto q = v[i + 1].find('"');
        if (q == std::string::npos) return v[i + 1].substr(v[i + 1].find(']') + 2);
        return v[i + 1].substr(q + 1, v[i + 1].rfind('"') - q - 1);
      }
      return "<no output>";
    }
    return "<none>";
  }
};

class EndToEnd : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    ::setenv("VORNPLAT_COM1", path("COM1").c_str(), 1);
  }
  void TearDown() override {
    stop_sim();
    stop_tap();
    ::unsetenv("VORNPLAT_COM1");
    TempWorkDir::TearDown();
  }

  // The simulator on its own pseudo-terminal (or on a tty, for the tap).
  void start_sim(int model, const std::string& tty = "") {
    std::vector<std::string> argv = {VORN_BEMASIM};
    if (tty.empty()) {
      argv.insert(argv.end(), {"--link", path("COM1")});
    } else {
      argv.insert(argv.end(), {"--tty", tty});
    }
    argv.insert(argv.end(), {"--model", std::to_string(model), "--journal", path("journal.txt"),
                             "--paper", path("paper.txt"), "--state", path("state.txt")});
    sim_ = spawn(argv, path("bemasim.out"), path("bemasim.err"));
    ASSERT_GT(sim_, 0);
    // The slave is ready once its path is printed.
    for (int i = 0; i < 1000 && read_file(path("bemasim.out")).find('\n') == std::string::npos;
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(read_file(path("bemasim.out")).find('\n'), std::string::npos)
        << read_file(path("bemasim.err"));
    if (tty.empty()) {
      ASSERT_TRUE(file_exists(path("COM1")));
    }
  }
  void stop_sim() {
    if (sim_ <= 0) return;
    ::kill(sim_, SIGTERM);
    EXPECT_EQ(wait_exit(sim_, 10000), 0) << read_file(path("bemasim.err"));
    sim_ = -1;
  }
  void stop_tap() {
    if (tap_ <= 0) return;
    ::kill(tap_, SIGTERM);
    wait_exit(tap_, 10000);
    tap_ = -1;
  }

  HostRun host(const std::string& calls, const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {VORN_FISCALHOST};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(calls);
    const std::string base = path("host-" + std::to_string(++runs_));
    HostRun r;
    const pid_t pid = spawn(argv, base + ".out", base + ".err");
    if (pid <= 0) return r;
    r.status = wait_exit(pid, 90000);
    r.out = read_file(base + ".out");
    r.err = read_file(base + ".err");
    return r;
  }

  std::vector<std::string> paper() const { return lines_of(read_file(path("paper.txt"))); }
  // Value k of the simulator's state line that starts with key ("" when
  // absent): the counters it keeps across runs.
  std::string state(const std::string& key, std::size_t k = 0) const {
    for (const auto& l : lines_of(read_file(path("state.txt")))) {
      std::istringstream in(l);
      std::string word;
      if (!(in >> word) || word != key) continue;
      for (std::size_t i = 0; in >> word; ++i) {
        if (i == k) return word;
      }
    }
    return "";
  }
  std::string paper_text() const { return read_file(path("paper.txt")); }

  // The Epson printer, with options of its own.
  void start_epson(const std::vector<std::string>& options, const std::string& tty = "") {
    std::vector<std::string> argv = {VORN_EPSONSIM};
    if (tty.empty()) {
      argv.insert(argv.end(), {"--link", path("COM1")});
    } else {
      argv.insert(argv.end(), {"--tty", tty});
    }
    argv.insert(argv.end(), {"--journal", path("journal.txt"), "--paper", path("paper.txt"),
                             "--state", path("state.txt")});
    argv.insert(argv.end(), options.begin(), options.end());
    sim_ = spawn(argv, path("epsonsim.out"), path("epsonsim.err"));
    ASSERT_GT(sim_, 0);
    for (int i = 0; i < 1000 && read_file(path("epsonsim.out")).find('\n') == std::string::npos;
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(read_file(path("epsonsim.out")).find('\n'), std::string::npos)
        << read_file(path("epsonsim.err"));
    if (tty.empty()) {
      ASSERT_TRUE(file_exists(path("COM1")));
    }
  }

  pid_t sim_ = -1;
  pid_t tap_ = -1;
  int runs_ = 0;
};

#define ASSERT_RAN(r) ASSERT_EQ((r).status, 0) << (r).out << "\n--- stderr\n" << (r).err

// Scripts the host refuses before the printer is touched, and results that
// end the run; none of these needs the printer.
struct ScriptCase {
  const char* name;
  const char* text;
  int status;
  const char* message;  // on stderr (or, with status 0, on stdout)
};
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class Script : public EndToEnd, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(Script, Outcome) {
  const ScriptCase& c = GetParam();
  ASSERT_TRUE(write_file(path("case.calls"), c.text));
  const HostRun r = host(path("case.calls"));
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.message), std::string::npos) << r.out << r.err;
  if (c.status == 2) {
    EXPECT_EQ(r.out, "") << "nothing runs after a script error";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Host, Script,
    ::testing::Values(
        ScriptCase{"UnknownCall", "ECFIF_nada = 0\n", 2,
                   "case.calls:1: ECFIF_nada is not in the host's table"},
        ScriptCase{"ArgumentCount", "# two lines\nECFIF_le_info = 0\n", 2,
                   "case.calls:2: ECFIF_le_info takes 1"},
        ScriptCase{"OpenText", "ECFIF_tratou_argumento \"ABC\n", 2, "unterminated text"},
        ScriptCase{"BadEscape", "ECFIF_tratou_argumento \"\\q\"\n", 2, "unknown escape"},
        ScriptCase{"TextAfterResult", "ECFIF_pode_reduzir = 1 2\n", 2,
                   "text after the expected result"},
        ScriptCase{"WrongKind", "ECFIF_le_info \"21\" = 0\n", 2,
                   "case.calls:1: ECFIF_le_info: argument 1 has the wrong kind"},
        ScriptCase{"UnexpectedResult", "ECFIF_pode_reduzir = 0 # a comment\nECFIF_abre = 0\n", 1,
                   "case.calls:1: ECFIF_pode_reduzir() answered 1, expected 0"},
        // The driver takes a prefixed argument even when unknown; \x46 is 'F'.
        ScriptCase{
            "EscapesAndNull",
            "ECFIF_tratou_argumento \"\\x46PBEMATECH_NADA\" = 1\nECFIF_tratou_argumento null\n", 0,
            "ECFIF_tratou_argumento(\"FPBEMATECH_NADA\") = 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// A script that is none, an option without its number and a port that
// does not open are named on stderr before any call; nothing runs and no
// block is written for the first three kinds.
TEST_F(EndToEnd, SaysWhatIsWrong) {
  ASSERT_EQ(::mkdir(path("folder.calls").c_str(), 0755), 0);
  ASSERT_TRUE(write_file(path("binary.calls"), std::string("ECFIF_abre\0\x01\x02", 13)));
  ASSERT_TRUE(write_file(path("blank.calls"), "\n  \n"));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {{path("missing.calls")},
       2,
       "cannot read the script " + path("missing.calls") + ": No such file or directory"},
      {{path("folder.calls")}, 2, "folder.calls: a folder, not a script file"},
      {{path("binary.calls")}, 2, "not a script: a binary file (byte 0x00 on line 1)"},
      {{path("blank.calls")}, 2, "blank.calls: empty: no call to run"},
      {{"--port", "abc", path("blank.calls")},
       2,
       "--port takes a port number (1 for COM1), not \"abc\""},
  };
  for (const Case& c : cases) {
    const std::string name = c.args.back();
    SCOPED_TRACE(c.args.front());
    std::vector<std::string> args(c.args.begin(), c.args.end() - 1);
    const HostRun r = host(name, args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(path("MEM002.NVW")));
  }
  // No simulator: the link is missing. The port is named with its device and
  // the reason before the first call, and the code with its name.
  ASSERT_TRUE(write_file(path("case.calls"), "ECFIF_pega_configuracao = 0\n"));
  const HostRun r = host(path("case.calls"));
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("the printer's port COM1 is " + path("COM1") +
                       ", which cannot be opened: No such file or directory"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("answered 36, expected 0 (36 is ECFIF_R_TRANSMISSAO)"), std::string::npos)
      << r.err;
}

TEST_F(EndToEnd, ExtendedSetDay) {
  ASSERT_NO_FATAL_FAILURE(start_sim(12));
  const HostRun r = host(script("day.calls"), {"--log-mode", "3"});
  ASSERT_RAN(r);
  // Amount due before and after the discount, paid after each payment.
  EXPECT_EQ(std::stoll(r.output("ECFIF_le_info(1)", 0)), 7187);
  EXPECT_EQ(std::stoll(r.output("ECFIF_le_info(1)", 1)), 7000);
  EXPECT_EQ(std::stoll(r.output("ECFIF_le_info(2)", 0)), 3000);
  EXPECT_EQ(std::stoll(r.output("ECFIF_le_info(2)", 1)), 8000);
  EXPECT_EQ(std::stoll(r.output("ECFIF_le_info(3)")), 0) << "paid beyond the amount due";
  EXPECT_EQ(r.output("ECFBMTC_le_estado_do_ecf()", 0), "7");
  EXPECT_EQ(r.output("ECFBMTC_le_estado_do_ecf()", 1), "2");
  stop_sim();
  // The day's amounts as the host read them equal the simulator's counters:
  // grand total, COO, the first rate's total and the discounts.
  ASSERT_NE(state("gt"), "") << read_file(path("state.txt"));
  EXPECT_EQ(std::stoll(r.output("ECFIF_le_info(21)")), std::stoll(state("gt")));
  EXPECT_EQ(std::stoll(r.output("ECFIF_le_info(51)")), std::stoll(state("counters")));
  EXPECT_EQ(std::stoll(r.output("ECFIF_le_info(200)")), std::stoll(state("totals")));
  EXPECT_EQ(std::stoll(r.output("ECFIF_le_info(110)")), std::stoll(state("discounts")));
  EXPECT_EQ(std::stoll(state("gt")), 7187);
  EXPECT_EQ(std::stoll(state("totals")), 7000);
  const auto roll = paper();
  const std::string text = paper_text();
  for (const char* line : {"CUPOM FISCAL COO 101", "CONSUMIDOR 123.456.789-09", "ARROZ TIPO 1 5KG",
                           "QUEIJO MINAS FRESCAL KG",
                           "CAF\xC9 TORRADO E MO\xCD"
                           "DO",
                           "TOTAL R$ 70,00", "TROCO R$ 10,00", "OBRIGADO PELA PREFER",
                           "VOLTE SEMPRE", "FIM COO 101"}) {
    EXPECT_EQ(count_containing(roll, line), 1) << line << "\n" << text;
  }
  EXPECT_TRUE(file_exists(path("MEM002.NVW")));
  // The log mode reached the drivers' log.
  int logs = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(path("LOG_ECF"), ec))
    logs += e.is_regular_file();
  EXPECT_GT(logs, 0);
}

TEST_F(EndToEnd, LinkedReportAndNonFiscalReceipts) {
  ASSERT_NO_FATAL_FAILURE(start_sim(12));
  const HostRun r = host(script("documents.calls"));
  ASSERT_RAN(r);
  EXPECT_EQ(r.output("ECFBMTC_le_estado_do_ecf()"), "2");
  stop_sim();
  EXPECT_EQ(r.output("ECFBMTC_le_vinculavel(0)"), "000101");
  const auto roll = paper();
  const std::string text = paper_text();
  for (const char* line : {"COMPROVANTE VINCULADO COO 101 Cartao Debito 00000000001098",
                           "CARTAO DEBITO  MAESTRO  ****9876", "RELATORIO GERENCIAL",
                           "RELATORIO DE CONFERENCIA", "CAIXA 02", "OPERADOR MARIA",
                           // Opened in the printer: its own COO, the value registered, the payment.
                           "NAO FISCAL COO", "REGISTRO 02 00000000002500", "TOTAL R$ 25,00",
                           // Kept by the driver: one command at the closing.
                           "NAO FISCAL 29 00000000001500 Dinheiro"}) {
    EXPECT_EQ(count_containing(roll, line), 1) << line << "\n" << text;
  }
}

TEST_F(EndToEnd, RestartMidReceipt) {
  ASSERT_NO_FATAL_FAILURE(start_sim(12));
  const HostRun first = host(script("restart-1.calls"));
  EXPECT_EQ(first.status, 128 + SIGKILL) << first.out << first.err;
  EXPECT_NE(first.out.find("crash"), std::string::npos);
  ASSERT_TRUE(file_exists(path("MEM002.NVW")));
  const HostRun second = host(script("restart-2.calls"));
  ASSERT_RAN(second);
  EXPECT_NE(second.out.find("nvmem MEM002.NVW = 0"), std::string::npos) << second.out;
  const std::string kept = second.output("ECFBMTC_le_vinculavel(0)");
  EXPECT_EQ(second.output("ECFBMTC_le_estado_do_ecf()"), "2");
  stop_sim();
  EXPECT_EQ(kept, "000101") << "the payment kept in the restored block";
  const auto roll = paper();
  const std::string text = paper_text();
  // One receipt, not two, and the linked receipt for its card payment.
  EXPECT_EQ(count_containing(roll, "CUPOM FISCAL COO"), 1) << text;
  EXPECT_EQ(count_containing(roll, "ARROZ TIPO 1 5KG"), 1) << text;
  EXPECT_EQ(count_containing(roll, "FEIJAO CARIOCA 1KG"), 1) << text;
  EXPECT_EQ(count_containing(roll, "FIM COO 101"), 1) << text;
  EXPECT_EQ(count_containing(roll, "COMPROVANTE VINCULADO COO 101 Cartao Credito 00000000004088"),
            1)
      << text;
  EXPECT_EQ(count_containing(roll, "CARTAO CREDITO  ****4321"), 1) << text;
}

TEST_F(EndToEnd, ReadingsAndSignedFiscalMemory) {
  using vorn::testing::run_command;
  ASSERT_EQ(run_command("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out '" +
                        path("key.pem") + "' 2>&1 && openssl pkey -in '" + path("key.pem") +
                        "' -pubout -out '" + path("pub.pem") + "' 2>&1")
                .status,
            0);
  ASSERT_NO_FATAL_FAILURE(start_sim(12));
  const auto t0 = std::chrono::steady_clock::now();
  const HostRun r = host(script("readings.calls"), {"--sign", path("key.pem")});
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_RAN(r);
  // The memory-image wait after the Z runs in real time: 5 s, then rounds of 1 s.
  EXPECT_GE(seconds, 7.0);
  const long long gt = std::stoll(r.output("ECFIF_le_info(21)"));
  const long long coo = std::stoll(r.output("ECFIF_le_info(51)"));
  EXPECT_EQ(r.output("ECFBMTC_le_estado_do_ecf()"), "51") << r.out;
  // The last Z against the counters read before it.
  auto slot = [&](int offset) {
    const std::string key = "rz+" + std::to_string(offset) + " = ";
    const auto at = r.out.find(key);
    return at == std::string::npos ? 0LL : std::stoll(r.out.substr(at + key.size()));
  };
  // The sale, the X and the Z are documents 101, 102 and 103.
  EXPECT_EQ(slot(8), coo + 2) << r.out;
  EXPECT_EQ(slot(16), 1) << r.out;
  EXPECT_EQ(slot(48), gt) << r.out;
  EXPECT_EQ(slot(320), gt) << "all sold at the first rate\n" << r.out;
  EXPECT_EQ(slot(480), 1800) << r.out;
  EXPECT_EQ(std::stoll(r.output("ECFIF_le_info(52)", 1)), slot(8));
  // The reading went to the final name, signed by the host's hook.
  EXPECT_FALSE(file_exists(path("GER_LEIT.TXT")));
  ASSERT_TRUE(file_exists(path("MF_REDUCAO.TXT")));
  EXPECT_FALSE(read_file(path("MF_REDUCAO.TXT")).empty());
  const auto verify =
      run_command("openssl dgst -sha256 -verify '" + path("pub.pem") + "' -signature '" +
                  path("MF_REDUCAO.TXT.sig") + "' '" + path("MF_REDUCAO.TXT") + "' 2>&1");
  EXPECT_EQ(verify.status, 0) << verify.out;
  EXPECT_NE(r.out.find("signatures 1"), std::string::npos) << r.out;
  // The same reading through the host's callbacks: every character to the
  // reading file, the progress texts beside it.
  const std::string streamed = read_file(path("LEITURA.TXT"));
  EXPECT_NE(streamed.find("0001"), std::string::npos) << streamed;
  EXPECT_NE(read_file(path("LEITURA.TXT.LIN")).find("Linhas:"), std::string::npos)
      << read_file(path("LEITURA.TXT.LIN"));
  stop_sim();
  EXPECT_EQ(slot(8), std::stoll(state("counters")));
  EXPECT_EQ(slot(48), std::stoll(state("gt")));
  const auto roll = paper();
  EXPECT_EQ(count_containing(roll, "LEITURA X COO 102"), 1) << paper_text();
  EXPECT_EQ(count_containing(roll, "REDUCAO Z COO 103"), 1) << paper_text();
}

// The demo sale on both personalities and with FS framing.
struct Personality {
  const char* name;
  int model;
  const char* arg;  // a start argument, or empty
  bool fs;          // FS framing on the wire
};
void PrintTo(const Personality& p, std::ostream* os) { *os << p.name; }

class SameSale : public EndToEnd, public ::testing::WithParamInterface<Personality> {};

TEST_P(SameSale, PrintsTheReceipt) {
  const Personality& p = GetParam();
  ASSERT_NO_FATAL_FAILURE(start_sim(p.model));
  std::vector<std::string> args;
  if (*p.arg) args = {"--arg", p.arg};
  const HostRun r = host(kHostDir + "/sale.calls", args);
  ASSERT_RAN(r);
  if (*p.arg) {
    EXPECT_NE(r.out.find(std::string("arg ") + p.arg + " = 1"), std::string::npos) << r.out;
  }
  stop_sim();
  const auto roll = paper();
  const std::string text = paper_text();
  // The old set folds accented letters.
  for (const char* item : {"ARROZ TIPO 1 5KG", "QUEIJO MINAS FRESCAL KG", "TORRADO E MO"}) {
    EXPECT_EQ(count_containing(roll, item), 1) << item << "\n" << text;
  }
  EXPECT_EQ(count_containing(roll, "CARTAO CREDITO  VISA  ****1234"), 1) << text;
  const std::string journal = read_file(path("journal.txt"));
  EXPECT_EQ(journal.find(" FS ") != std::string::npos, p.fs);
  EXPECT_EQ(journal.find(" ESC ") != std::string::npos, !p.fs);
}

INSTANTIATE_TEST_SUITE_P(Sale, SameSale,
                         ::testing::Values(Personality{"ExtendedSet", 12, "", false},
                                           Personality{"OldSet", 1, "", false},
                                           Personality{"FsFraming", 12, "FPBEMATECH_PROTOCOLO=1",
                                                       true}),
                         [](const auto& info) { return std::string(info.param.name); });

std::string unhex(const std::string& h) {
  std::string b;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    b.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return b;
}

TEST_F(EndToEnd, SocatTapSeesTheJournal) {
  const std::string a = path("A"), b = path("B");
  tap_ =
      spawn({"socat", "-x", "-v", "PTY,link=" + a + ",raw,echo=0", "PTY,link=" + b + ",raw,echo=0"},
            path("socat.out"), path("dump.txt"));
  ASSERT_GT(tap_, 0) << "socat is in scripts/debian-packages.txt";
  ASSERT_TRUE(wait_file(a, 3000) && wait_file(b, 3000));
  ASSERT_NO_FATAL_FAILURE(start_sim(12, b));
  ::setenv("VORNPLAT_COM1", a.c_str(), 1);
  const HostRun r = host(kHostDir + "/sale.calls");
  ASSERT_RAN(r);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  stop_sim();
  stop_tap();
  std::string sent, answered;
  int frames = 0;
  for (const auto& l : lines_of(read_file(path("journal.txt")))) {
    std::istringstream in(l);
    std::string ms, kind, command, frame, arrow, answer;
    in >> ms >> kind >> command >> frame >> arrow >> answer;
    if (kind == "LINE") continue;
    ASSERT_EQ(arrow, ">") << l;
    sent += unhex(frame);
    answered += unhex(answer);
    ++frames;
  }
  EXPECT_GT(frames, 20);
  std::string to_printer, to_driver;
  vorn::testing::parse_socat_dump(read_file(path("dump.txt")), &to_printer, &to_driver);
  EXPECT_EQ(to_printer, sent);
  EXPECT_EQ(to_driver, answered);
}

}  // namespace

namespace {

const std::vector<std::string> kEpson = {"--driver", "FPEPSON.DLL"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Model 9: the day, a sale with its linked voucher, a report, the X and the
// Z with the clock pulled, the last Z, a signed fiscal-memory file and the
// tape through the download program's stand-in.
TEST_F(EndToEnd, EpsonDayOnTheNewerPrinter) {
  using vorn::testing::run_command;
  ASSERT_EQ(run_command("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out '" +
                        path("key.pem") + "' 2>&1 && openssl pkey -in '" + path("key.pem") +
                        "' -pubout -out '" + path("pub.pem") + "' 2>&1")
                .status,
            0);
  ::setenv("VORNPLAT_PROG_EPSONLEMFD", VORN_EPSONLEMFD, 1);
  ASSERT_NO_FATAL_FAILURE(start_epson({"--model", "9", "--day-closed", "--clock-offset", "-90"}));
  const auto t0 = std::chrono::steady_clock::now();
  const HostRun r =
      host(script("epson-day.calls"),
           with(kEpson, {"--sign", path("key.pem"), "--arg", "FPEPSON_ACERTA_RELOGIO"}));
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ::unsetenv("VORNPLAT_PROG_EPSONLEMFD");
  ASSERT_RAN(r);
  EXPECT_LT(seconds, 90.0);
  // The fiscal-memory file, signed; the tape, downloaded and signed.
  EXPECT_FALSE(file_exists(path("GER_LEIT.TXT")));
  for (const char* f : {"MF_REDUCAO.TXT", "FITA.TXT"}) {
    const auto verify =
        run_command("openssl dgst -sha256 -verify '" + path("pub.pem") + "' -signature '" +
                    path(std::string(f) + ".sig") + "' '" + path(f) + "' 2>&1");
    EXPECT_EQ(verify.status, 0) << f << ": " << verify.out;
  }
  EXPECT_NE(read_file(path("MF_REDUCAO.TXT")).find("Venda Bruta(R$)"), std::string::npos);
  EXPECT_EQ(read_file(path("FITA.TXT")).rfind("EpsonLeMFD 000001 000200 2\n", 0), 0u);
  EXPECT_NE(read_file(path("epsonlemfd.journal")).find("argv: 000001 000200 2 EpsonMFD"),
            std::string::npos);
  EXPECT_NE(r.out.find("signatures 2"), std::string::npos) << r.out;
  // The last Z read back holds the day's own figures: CRZ 42, the Z's COO
  // 127, the grand total grown by the sale's 52,01, gross sales of the
  // simulator's 250,00 plus that 52,01 (so the day's first grand total is
  // the last less 302,01), T1's total 100,00 plus the items' 53,88, and the
  // next COO (128) from the driver's file. le_info(70) gives the same gross.
  for (const char* want :
       {"  [1] rz+8 = 127\n", "  [1] rz+16 = 42\n", "  [1] rz+40 = 1234542890\n",
        "  [1] rz+48 = 1234573091\n", "  [1] rz+152 = 128\n", "  [1] rz+320 = 15388\n",
        "  [1] rz+328 = 2000\n", "  [1] rz+480 = 1800\n", "  [1] rz+640 = 300\n"}) {
    EXPECT_NE(r.out.find(want), std::string::npos) << want << r.out;
  }
  EXPECT_EQ(r.output("ECFIF_le_info(70)"), "00000000030201") << r.out;
  stop_sim();
  const std::string roll = paper_text();
  for (const char* want :
       {"ARROZ TIPO 1 5KG", "CAFE TORRADO", "TOTAL R$ 52,01", "TROCO R$ 27,99",
        "COMPROVANTE VINCULADO", "RELATORIO GERENCIAL LINHA 03", "REDUCAO Z CRZ:0042"}) {
    EXPECT_NE(roll.find(want), std::string::npos) << want << "\n" << roll;
  }
  // The Z set the printer's clock: its journal holds the 0801 with extension 1.
  EXPECT_NE(read_file(path("journal.txt")).find(" 0801-0001 "), std::string::npos);
}

// Model 2, older firmware: the tape through the protocol, unsigned.
TEST_F(EndToEnd, EpsonOlderPrinter) {
  ASSERT_NO_FATAL_FAILURE(start_epson({"--model", "2", "--firmware", "01.02.00", "--day-closed"}));
  const HostRun r = host(script("epson-older.calls"), kEpson);
  ASSERT_RAN(r);
  const std::string tape = read_file(path("FITA.TXT"));
  EXPECT_FALSE(tape.empty());
  EXPECT_EQ(tape.find_first_not_of("0123456789ABCDEF"), std::string::npos) << tape;
  EXPECT_FALSE(file_exists(path("epsonlemfd.journal")));
  // The default fiscal memory's last Z: 987,65.
  EXPECT_EQ(r.output("ECFIF_le_info(70)"), "98765") << r.out;
  EXPECT_EQ(r.output("FPEPSON_le_ultRZ_vb()"), "98765") << r.out;
  stop_sim();
  EXPECT_NE(paper_text().find("RELATORIO GERENCIAL LINHA 01"), std::string::npos);
}

// Model 7 with its slip station: authentication, cheque and CMC-7.
TEST_F(EndToEnd, EpsonSlipStation) {
  ASSERT_NO_FATAL_FAILURE(start_epson({"--model", "7", "--slip-auto", "1"}));
  const HostRun r =
      host(script("epson-slip.calls"), with(kEpson, {"--arg", "FPEPSON_AUTENT_POR_CIMA"}));
  ASSERT_RAN(r);
  EXPECT_EQ(r.output("ECFIF_le_cmc7(64)"), "<23712345<0180012345>123456789012:") << r.out;
  EXPECT_NE(r.err.find("aviso 1"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("aviso 2"), std::string::npos) << r.err;
  stop_sim();
  const std::string roll = paper_text();
  // The first field is the text cut to 20 characters.
  EXPECT_NE(roll.find("[autenticacao] AUTENTICADO R$ 123,4 | AUTENTICAD"), std::string::npos)
      << roll;
  EXPECT_NE(roll.find("[cheque] 0000000012345 FULANO DE TAL"), std::string::npos) << roll;
}

// A restart after the card payment: the second run restores MEM002.NVW,
// closes the receipt and prints the voucher with its COO and amount; the
// roll holds one receipt.
TEST_F(EndToEnd, EpsonRestartAfterTheCardPayment) {
  ASSERT_NO_FATAL_FAILURE(start_epson({"--model", "9", "--day-closed"}));
  const HostRun first = host(script("epson-restart-1.calls"), kEpson);
  EXPECT_EQ(first.status, 128 + SIGKILL) << first.out << first.err;
  ASSERT_TRUE(file_exists(path("MEM002.NVW")));
  const HostRun second = host(script("epson-restart-2.calls"), kEpson);
  ASSERT_RAN(second);
  EXPECT_NE(second.out.find("nvmem MEM002.NVW = 0"), std::string::npos) << second.out;
  stop_sim();
  const auto roll = paper();
  EXPECT_EQ(count_containing(roll, "CUPOM FISCAL"), 1) << paper_text();
  EXPECT_EQ(count_containing(roll, "TOTAL R$ 40,88"), 1) << paper_text();
  EXPECT_EQ(count_containing(roll, "COMPROVANTE VINCULADO COO 000124"), 1) << paper_text();
  EXPECT_EQ(count_containing(roll, "CARTAO 40,88"), 2) << paper_text();
  EXPECT_EQ(count_containing(roll, "CARTAO CREDITO  ****4321"), 1) << paper_text();
}

// The Dataregis closing across a power loss: drgsim (on the RFC 2217 line,
// since the driver gates on DSR) holds its answer to the third payment; the
// host is killed once the journal shows it, and a second host in the same
// folder restores MEM002.NVW and goes on at that payment: three payments
// taken, each once, and one receipt on the roll.
TEST_F(EndToEnd, DataregisRestartSendsNoPaymentTwice) {
  sim_ = spawn({VORN_DRGSIM, "--rfc2217", "0", "--firmware", "05.06", "--hold-payment", "3",
                "--journal", path("journal.txt"), "--paper", path("paper.txt")},
               path("drgsim.out"), path("drgsim.err"));
  ASSERT_GT(sim_, 0);
  std::string url;
  for (int i = 0; i < 2000 && url.empty(); ++i) {
    const std::string out = read_file(path("drgsim.out"));
    if (out.find('\n') != std::string::npos) url = out.substr(0, out.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(url.rfind("rfc2217://127.0.0.1:", 0), 0u) << read_file(path("drgsim.err"));
  ::setenv("VORNPLAT_COM1", url.c_str(), 1);
  const std::vector<std::string> driver = {"--driver", "FPDATAREGIS.DLL"};
  auto payments = [&](const char* answered) {
    int n = 0;
    for (const auto& l : lines_of(read_file(path("journal.txt")))) {
      std::istringstream in(l);
      std::string ms, label;
      in >> ms >> label;
      if (label != "D" && label != "c") continue;
      const bool answer = l.substr(l.find(" > ")).size() > 3;
      n += answered == nullptr || (std::string(answered) == "yes") == answer;
    }
    return n;
  };
  // First run: killed once the third payment went out.
  std::vector<std::string> argv = {VORN_FISCALHOST};
  argv.insert(argv.end(), driver.begin(), driver.end());
  argv.push_back(script("dataregis-restart-1.calls"));
  const pid_t first = spawn(argv, path("host-1.out"), path("host-1.err"));
  ASSERT_GT(first, 0);
  for (int i = 0; i < 6000 && payments(nullptr) < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(first, SIGKILL);
  EXPECT_EQ(wait_exit(first, 10000), 128 + SIGKILL);
  ASSERT_EQ(payments(nullptr), 3) << read_file(path("host-1.out"))
                                  << read_file(path("journal.txt"));
  EXPECT_EQ(payments("yes"), 2);
  ASSERT_TRUE(file_exists(path("MEM002.NVW")));
  // Second run: the third payment once more, the receipt closed.
  runs_ = 1;
  const HostRun second = host(script("dataregis-restart-2.calls"), driver);
  ASSERT_RAN(second);
  EXPECT_NE(second.out.find("nvmem MEM002.NVW = 0"), std::string::npos) << second.out;
  EXPECT_EQ(payments("yes"), 3) << read_file(path("journal.txt"));
  stop_sim();
  const auto roll = paper();
  EXPECT_EQ(count_containing(roll, "CUPOM FISCAL"), 1) << paper_text();
  EXPECT_EQ(count_containing(roll, "FORMA 01 1000"), 1) << paper_text();
  EXPECT_EQ(count_containing(roll, "FORMA 01 1500"), 1) << paper_text();
  EXPECT_EQ(count_containing(roll, "FORMA 02 1588"), 1) << paper_text();
  EXPECT_EQ(count_containing(roll, "TOTAL 4088 PAGO 4088"), 1) << paper_text();
  EXPECT_EQ(count_containing(roll, "CARTAO CREDITO"), 1) << paper_text();
}

// A MEM002.NVW of 2559 bytes left by the Bematech driver: PERSISTMEM refuses
// it (4), the Epson block starts zeroed and the day goes on.
TEST_F(EndToEnd, EpsonIgnoresTheBematechBlock) {
  ASSERT_TRUE(write_file(path("MEM002.NVW"), std::string(2559, '\x5A')));
  ASSERT_NO_FATAL_FAILURE(start_epson({"--model", "9", "--day-closed"}));
  const HostRun r = host(kHostDir + "/sale-epson.calls", kEpson);
  ASSERT_RAN(r);
  EXPECT_NE(r.out.find("nvmem MEM002.NVW = 4"), std::string::npos) << r.out;
  stop_sim();
  EXPECT_EQ(count_containing(paper(), "TOTAL R$ 70,00"), 1) << paper_text();
}

// socat between the driver and the simulator on a tty: its hex dump equals
// the simulator's journal in both directions.
TEST_F(EndToEnd, EpsonSocatTapSeesTheJournal) {
  const std::string a = path("A"), b = path("B");
  tap_ =
      spawn({"socat", "-x", "-v", "PTY,link=" + a + ",raw,echo=0", "PTY,link=" + b + ",raw,echo=0"},
            path("socat.out"), path("dump.txt"));
  ASSERT_GT(tap_, 0);
  ASSERT_TRUE(wait_file(a, 3000) && wait_file(b, 3000));
  ASSERT_NO_FATAL_FAILURE(start_epson({"--model", "9", "--day-closed"}, b));
  ::setenv("VORNPLAT_COM1", a.c_str(), 1);
  const HostRun r = host(kHostDir + "/sale-epson.calls", kEpson);
  ASSERT_RAN(r);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  stop_sim();
  stop_tap();
  std::string sent, answered;
  int frames = 0;
  for (const auto& l : lines_of(read_file(path("journal.txt")))) {
    std::istringstream in(l);
    std::string ms, label, frame, arrow, answer;
    in >> ms >> label >> frame >> arrow >> answer;
    if (label == "LINE") continue;
    ASSERT_EQ(arrow, ">") << l;
    sent += unhex(frame);
    answered += unhex(answer);
    ++frames;
  }
  EXPECT_GT(frames, 20);
  std::string to_printer, to_driver;
  vorn::testing::parse_socat_dump(read_file(path("dump.txt")), &to_printer, &to_driver);
  EXPECT_EQ(to_printer, sent);
  EXPECT_EQ(to_driver, answered);
}

// The automatic LMFC handling in summer time: while the fiscal status shows
// no day open, a command is followed by 0x0511 and the two 0x090E; the sale
// closes as usual.
TEST_F(EndToEnd, EpsonAutomaticLmfcInSummerTime) {
  ASSERT_NO_FATAL_FAILURE(start_epson({"--model", "9", "--day-closed", "--summer-time"}));
  const HostRun r = host(kHostDir + "/sale-epson.calls",
                         with(kEpson, {"--arg", "FPEPSON_HABILITA_TRATAMENTO_LMFC_AUTO"}));
  ASSERT_RAN(r);
  stop_sim();
  std::vector<std::string> labels;
  for (const auto& l : lines_of(read_file(path("journal.txt")))) {
    std::istringstream in(l);
    std::string ms, label;
    in >> ms >> label;
    if (label != "LINE" && label != "ACK") labels.push_back(label);
  }
  auto at = std::find(labels.begin(), labels.end(), "0511-0000");
  ASSERT_NE(at, labels.end());
  ASSERT_GE(labels.end() - at, 3);
  EXPECT_EQ(at[1], "090E-0002");
  EXPECT_EQ(at[2], "090E-0000");
  EXPECT_EQ(count_containing(paper(), "TOTAL R$ 70,00"), 1) << paper_text();
}

}  // namespace

// ---- scripts/demo-sale on every printer file, over each line it supports

struct DemoCase {
  std::string printer, line;
  std::vector<std::string> expects;
};
void PrintTo(const DemoCase& c, std::ostream* os) { *os << c.printer << "_" << c.line; }

// The cases the description files name: a printer on a simulator once per
// line it supports, a printer on a stand-in once (as "none").
std::vector<DemoCase> demo_cases() {
  std::vector<DemoCase> out;
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(kHostDir + "/printers"))
    if (e.path().extension() == ".demo") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::string lines = "pty rfc2217", line;
    std::vector<std::string> expects;
    std::istringstream in(read_file(f.string()));
    for (std::string l; std::getline(in, l);) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      if (l.empty() || l[0] == '#') continue;
      const auto eq = l.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = l.substr(0, eq), value = l.substr(eq + 1);
      if (key == "lines") lines = value;
      if (key == "line") line = value;
      if (key == "expect") expects.push_back(value);
    }
    if (line == "none") lines = "none";
    std::istringstream words(lines);
    for (std::string w; words >> w;) out.push_back({f.stem().string(), w, expects});
  }
  return out;
}

class DemoSale : public vorn::testing::TempWorkDir,
                 public ::testing::WithParamInterface<DemoCase> {};

TEST_P(DemoSale, PrintsTheRollOverItsLine) {
  const DemoCase& c = GetParam();
  const std::string build =
      std::filesystem::path(VORN_FISCALHOST).parent_path().parent_path().string();
  const std::string run = path("run");
  std::vector<std::string> argv = {"/usr/bin/env", "DEMO_SALE_DIR=" + run,
                                   "bash",         kHostDir + "/../../scripts/demo-sale",
                                   "--printer",    c.printer};
  if (c.line != "none") argv.insert(argv.end(), {"--line", c.line});
  argv.push_back(build);
  const pid_t pid = spawn(argv, path("demo.out"), path("demo.err"));
  ASSERT_GT(pid, 0);
  ASSERT_EQ(wait_exit(pid, 120000), 0) << read_file(path("demo.err"));
  // The roll the script printed holds every pattern of the file (as grep
  // reads them: the file's patterns are basic regular expressions).
  const std::string roll = read_file(path("demo.out"));
  EXPECT_FALSE(roll.empty());
  for (const auto& e : c.expects) {
    const auto r =
        vorn::testing::run_command("LC_ALL=C grep -aqe '" + e + "' '" + path("demo.out") + "'");
    EXPECT_EQ(r.status, 0) << e;
  }
  if (c.line == "none") return;
  // No refused frame in the simulator's journal, and every frame answered
  // or acknowledged: as many frames from the host as journal entries.
  const std::string journal = read_file(run + "/journal.txt");
  int frames = 0;
  std::istringstream in(journal);
  for (std::string l; std::getline(in, l);) {
    if (l.find(" LINE ") != std::string::npos) continue;
    ++frames;
    EXPECT_EQ(l.find(" BAD"), std::string::npos) << l;
  }
  EXPECT_GT(frames, 0);
  if (c.line == "rfc2217") {
    EXPECT_NE(journal.find(" LINE connect"), std::string::npos);
    EXPECT_NE(journal.find(" LINE set "), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Printers, DemoSale, ::testing::ValuesIn(demo_cases()),
                         [](const auto& info) {
                           return info.param.printer + "_" + info.param.line;
                         });

// The Bematech library driver: no simulator, the BemaFI32 stand-in's
// printer model in the case's own vendor kit folder (VORNPLAT_LIBPATH, set
// for every test program, names the build's sim/ folder).
class LibraryHost : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    ::setenv("VORN_VENDORKIT_DIR", path("vendorkit").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("VORN_VENDORKIT_DIR");
    EndToEnd::TearDown();
  }
  void seed(const std::string& model) {
    std::filesystem::create_directories(path("vendorkit/bemafi32"));
    std::string plain, mfd;
    for (const char* n : {"DINHEIRO", "CARTAO", "CHEQUE"}) {
      plain += std::string(n) + std::string(58 - std::strlen(n), ' ');
      mfd += std::string(n) + std::string(46 - std::strlen(n), ' ');
    }
    ASSERT_TRUE(write_file(path("vendorkit/bemafi32/device.cfg"),
                           "model=" + model + "\nmodel_mode=1\nforms=" + plain + "\nforms_mfd=" +
                               mfd + "\nforms_table=DINHEIRO,0,CARTAO,1,CHEQUE,0\n"));
  }
  HostRun library_host(const std::string& calls) {
    return host(calls, {"--driver", "FPBEMATECHDLL.DLL"});
  }
  std::vector<std::string> roll() const {
    return lines_of(read_file(path("vendorkit/bemafi32/paper.txt")));
  }
  std::string roll_text() const { return read_file(path("vendorkit/bemafi32/paper.txt")); }
  // The roll's lines that start with head.
  int starting(const std::vector<std::string>& lines, const std::string& head) const {
    int n = 0;
    for (const auto& l : lines) n += l.rfind(head, 0) == 0;
    return n;
  }
};

class LibrarySale : public LibraryHost, public ::testing::WithParamInterface<const char*> {};

TEST_P(LibrarySale, OneReceiptItsPaymentsAndTheVoucher) {
  ASSERT_NO_FATAL_FAILURE(seed(GetParam()));
  const HostRun r = library_host(kHostDir + "/sale-bematechdll.calls");
  ASSERT_RAN(r);
  // Every call answered as the script expects; the block kept in its file.
  EXPECT_EQ(count_containing(lines_of(r.out), ") = 0"), 18) << r.out;
  EXPECT_TRUE(file_exists(path("MEM002.NVW")));
  const auto p = roll();
  const std::string text = roll_text();
  for (const char* item : {"ARROZ TIPO 1 5KG", "QUEIJO MINAS FRESCAL KG", "CAFE TORRADO"})
    EXPECT_EQ(count_containing(p, item), 1) << item << "\n" << text;
  for (const char* line :
       {"CUPOM FISCAL COO 000001", "DESCONTO SUBTOTAL -1,87", "TOTAL ", "PAGAMENTO 02 CARTAO 30,00",
        "PAGAMENTO 01 DINHEIRO 50,00", "TROCO ", "OBRIGADO PELA PREFERENCIA",
        "V O L T E   S E M P R E", "FIM CUPOM FISCAL COO 000001",
        "COMPROVANTE DE CREDITO OU DEBITO COO 000002", "COO DO CUPOM 000001 PAGAMENTO 02 30,00",
        "CARTAO CREDITO  VISA  ****1234", "AUTORIZACAO 123456"}) {
    EXPECT_EQ(starting(p, line), 1) << line << "\n" << text;
  }
  EXPECT_EQ(starting(p, "ITEM 00"), 3) << text;
  EXPECT_EQ(p.back(), "FIM COMPROVANTE DE CREDITO OU DEBITO COO 000002") << text;
}

INSTANTIATE_TEST_SUITE_P(Bematech, LibrarySale,
                         ::testing::Values("MP40FI", "MP4200FI", "MP7000FI"));

TEST_F(LibraryHost, RestartMidReceipt) {
  ASSERT_NO_FATAL_FAILURE(seed("MP7000FI"));
  const HostRun first = library_host(script("bematechdll-restart-1.calls"));
  EXPECT_EQ(first.status, 128 + SIGKILL) << first.out << first.err;
  ASSERT_TRUE(file_exists(path("MEM002.NVW")));
  const HostRun second = library_host(script("bematechdll-restart-2.calls"));
  ASSERT_RAN(second);
  EXPECT_NE(second.out.find("nvmem MEM002.NVW = 0"), std::string::npos) << second.out;
  const auto p = roll();
  const std::string text = roll_text();
  // One receipt with three items and no second opening; the voucher after it.
  EXPECT_EQ(starting(p, "CUPOM FISCAL COO"), 1) << text;
  EXPECT_EQ(starting(p, "ITEM 00"), 3) << text;
  EXPECT_EQ(count_containing(p, "FEIJAO CARIOCA 1KG"), 1) << text;
  const auto at = [&](const std::string& part) {
    for (std::size_t k = 0; k < p.size(); ++k)
      if (p[k].find(part) != std::string::npos) return static_cast<int>(k);
    return -1;
  };
  EXPECT_GT(at("COO DO CUPOM 000001 PAGAMENTO 02 40,00"), at("FIM CUPOM FISCAL COO 000001"))
      << text;
  EXPECT_GT(at("CARTAO DEBITO  ****4321"), at("COO DO CUPOM 000001")) << text;
  EXPECT_EQ(second.output("ECFIF_le_estado_do_ecf()"), "2") << second.out;
}

// The Daruma library driver on the DarumaFrameWork stand-in's coupon model,
// in the case's own vendor kit folder.
class DarumaLibraryHost : public EndToEnd, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    ::setenv("VORN_VENDORKIT_DIR", path("vendorkit").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("VORN_VENDORKIT_DIR");
    EndToEnd::TearDown();
  }
  // The journal's function names, each call's first argument after it.
  std::vector<std::string> journal() const {
    std::vector<std::string> out;
    for (const std::string& l : lines_of(read_file(path("vendorkit/daruma/journal.log")))) {
      const std::size_t a = l.find(' ', l.find(' ') + 1);
      const std::size_t b = l.find('(', a);
      if (a == std::string::npos || b == std::string::npos) continue;
      std::string name = l.substr(a + 1, b - a - 1);
      if (name == "rRetornarInformacao_ECF_Daruma") name += l.substr(b, l.find(',', b) - b);
      out.push_back(name);
    }
    return out;
  }
};

TEST_P(DarumaLibraryHost, OneCouponItsPaymentsAndTheClosingLines) {
  std::filesystem::create_directories(path("vendorkit/daruma"));
  ASSERT_TRUE(write_file(path("vendorkit/daruma/device.cfg"),
                         std::string("model=") + GetParam() + "\ncoo=000041\n"));
  const HostRun r = host(kHostDir + "/sale-darumadll.calls", {"--driver", "FPDARUMADLL.DLL"});
  ASSERT_RAN(r);
  EXPECT_EQ(count_containing(lines_of(r.out), ") = 0"), 12) << r.out;  // with the end of work
  // The document calls in the order of the sale, each followed by the
  // mapping's last-command status; the item number read before each item.
  const auto j = journal();
  std::vector<std::string> documents;
  for (std::size_t k = 0; k < j.size(); ++k) {
    if (j[k].rfind("iCF", 0) != 0) continue;
    documents.push_back(j[k]);
    ASSERT_LT(k + 1, j.size());
    EXPECT_EQ(j[k + 1], "rStatusUltimoCmd_ECF_Daruma") << j[k];
    if (j[k] == "iCFVenderSemDesc_ECF_Daruma") {
      bool counted = false;
      for (std::size_t b = k; b-- > 0 && j[b].rfind("iCF", 0) != 0;)
        counted = counted || j[b] == "rRetornarInformacao_ECF_Daruma(\"58\"";
      EXPECT_TRUE(counted) << "the item number read before the item";
    }
  }
  const std::vector<std::string> sale = {"iCFAbrirPadrao_ECF_Daruma",
                                         "iCFVenderSemDesc_ECF_Daruma",
                                         "iCFVenderSemDesc_ECF_Daruma",
                                         "iCFVenderSemDesc_ECF_Daruma",
                                         "iCFTotalizarCupom_ECF_Daruma",
                                         "iCFEfetuarPagamento_ECF_Daruma",
                                         "iCFEfetuarPagamentoFormatado_ECF_Daruma",
                                         "iCFEncerrar_ECF_Daruma"};
  EXPECT_EQ(documents, sale);
  const std::string text = read_file(path("DarumaFrameWork.paper"));
  const auto p = lines_of(text);
  for (const char* line :
       {"CUPOM FISCAL", "ARROZ TIPO 1 5KG", "QUEIJO MINAS FRESCAL KG", "CAFE TORRADO E MOIDO",
        "DESCONTO -1,87", "TOTAL R$ 70,00", "Cartao 30,00", "AUT 123456", "Dinheiro 50,00",
        "TROCO R$ 10,00", "OBRIGADO PELA PREFERENCIA", "VOLTE SEMPRE", "FIM COO:000042"})
    EXPECT_EQ(count_containing(p, line), 1) << line << "\n" << text;
}

INSTANTIATE_TEST_SUITE_P(Daruma, DarumaLibraryHost, ::testing::Values("FS700 L", "MACH 2"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == ' ') c = '_';
                           return name;
                         });
