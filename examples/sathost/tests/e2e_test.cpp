// End to end: sathost runs as a child process per case in a working folder
// holding SATCORE.CFG, LOGCORE.CFG and satsim's folder; it loads the SAT
// layer by name, which loads the model's adapter, which loads satsim from
// the build's sim/ (VORNPLAT_LIBPATH). The child is stopped by pid after
// its time limit.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vorn/sim/satsim_folder.hpp"
#include "vorn/testing/support.hpp"

// Runs sathost on generated scripts and compares what it printed with what the simulated device
// recorded. A test calls prepare to write the layer's configuration and the device's settings,
// then host to run the script and collect exit status and output. Replies are cut into fields,
// while the device journal, the log files and the saved documents give the other side of each
// check. Child and tests share the working folder, so what one run leaves there is seen by the
// next unless the test removes it.
extern char** environ;

namespace {

using vorn::sim::SatsimFolder;
using vorn::testing::command_output;
using vorn::testing::read_file;
using vorn::testing::run_command;
using vorn::testing::write_file;

constexpr const char* kCode = "ativa-E2e4Rt";
// Differs from kCode so that the configuration check after command 15 can tell a stored change
// from the old value.
constexpr const char* kNewCode = "ativa-N3w7Qz";
// Handed to SATCORE_guarda_signAC and later expected, unchanged, in the signAC element of the sale
// the device received.
constexpr const char* kSignature = "U0dSLVNBVC1FMkUtQVNTSU5BVFVSQS0xMjM0NTY3ODkw";

struct HostRun {
  // The exit code, or 128 plus the signal number; -1 means the child never started or ran past its
  // time limit.
  int status = -1;
  std::string out, err;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    v.push_back(l);
  }
  return v;
}

// Fields count from 0 and a missing one gives an empty string. For the last field find returns
// npos and substr stops at the end: field("a|b", 1) starts at 2 and gives "b".
std::string field(const std::string& reply, int k) {
  std::size_t from = 0;
  for (int i = 0; i < k; ++i) {
    from = reply.find('|', from);
    if (from == std::string::npos) return "";
    ++from;
  }
  return reply.substr(from, reply.find('|', from) - from);
}

// A text as a script writes it: quotes and backslashes escaped.
std::string esc(const std::string& t) {
  // Line breaks are not escaped, so the text must hold none, or it would split the script line.
  std::string out;
  for (char c : t) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// One line without any '|', so it fits a script line and stays a single field of the command. The
// signAC value is a placeholder: the sale test expects the device to receive kSignature in its
// place.
std::string sale_doc() {
  return "<CFe><infCFe versaoDadosEnt=\"0.08\"><ide><CNPJ>11222333000181</CNPJ>"
         "<signAC>SGR-SAT</signAC><numeroCaixa>001</numeroCaixa></ide><dest><CPF>12345678909</CPF>"
         "</dest><det nItem=\"1\"><prod><cProd>7</cProd><xProd>Cafe</xProd></prod></det>"
         "<total><vCFe>4.50</vCFe></total></infCFe></CFe>";
}

class SatHost : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    ASSERT_TRUE(vorn::sim::satsim::make_folders(path("logs")));
    ASSERT_TRUE(write_file(path("LOGCORE.CFG"), "BASE=" + dir() + "/logs\r\n"));
  }
  // Configuration and device get the same activation code. Tests that wipe the satsim folder do so
  // before calling this. A failed ASSERT leaves only this function, not the calling test.
  void prepare(const std::string& model, const std::string& maker) {
    ASSERT_TRUE(write_file(path("SATCORE.CFG"),
                           "MODELO_SAT=" + model + "\r\nCODIGO_ATIVACAO=" + kCode +
                               "\r\nNIVEL_LOG=6\r\nMS_XX98=20\r\nMS_RECARGA=20\r\nMS_VAZIO=20\r\n"
                               "MS_SESSAO_DIVERGENTE=20\r\nMS_CONSULTA=20\r\n"));
    SatsimFolder f(maker);
    f.set_code(kCode);
    f.set_serial("900004242");
    // The same moment the sale test expects back from &time, 2024-03-01 14:05:37.
    f.set_clock("20240301140537");
  }
  HostRun host(const std::string& script, int timeout_ms = 60000) {
    const std::string file = path("run.calls");
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(write_file(file, script));
    const std::string out = path("host.out"), err = path("host.err");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // Output goes to files rather than pipes, so the child cannot block on a full pipe while the
    // loop below only waits. Truncation means a second run replaces the first one's output, which
    // is why it is read back before returning.
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> argv = {VORN_SATHOST, file};
    // These pointers refer to the strings in argv, which must stay unchanged until the spawn; the
    // list ends with a null pointer as exec requires.
    std::vector<char*> v;
    for (auto& a : argv) v.push_back(a.data());
    v.push_back(nullptr);
    pid_t pid = -1;
    HostRun r;
    // posix_spawn returns an error number and may leave pid unspecified on failure, so it is set
    // back to -1 for the test below.
    if (posix_spawn(&pid, v[0], &fa, nullptr, v.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    if (pid < 0) return r;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    for (;;) {
      // WNOHANG returns 0 while the child runs, which lets the loop check the deadline between
      // short sleeps.
      const pid_t w = ::waitpid(pid, &status, WNOHANG);
      if (w == pid) break;
      if (std::chrono::steady_clock::now() > end) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        // The blocking waitpid has just reaped the child and filled in SIGKILL; -1 replaces it so
        // that a timeout differs from a script's own "crash", which gives 137.
        status = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    r.status = status == -1          ? -1
               : WIFEXITED(status)   ? WEXITSTATUS(status)
               : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                     : -1;
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
  }
  // The replies sathost printed, in order, unquoted (escapes as printed).
  static std::vector<std::string> replies(const HostRun& r) {
    std::vector<std::string> out;
    // The prefix with its opening quote is 10 characters and the closing quote is one more: a
    // 13-character line for "ab" gives substr(10, 2). A "reply: null" line does not match, so it
    // takes no place in the result.
    for (const std::string& l : lines_of(r.out))
      if (l.rfind("  reply: \"", 0) == 0) out.push_back(l.substr(10, l.size() - 11));
    return out;
  }
  std::vector<std::string> log_lines() const {
    std::vector<std::string> out;
    const std::string folder = dir() + "/logs/LGVSAT";
    for (const std::string& name : vorn::sim::satsim::list_folder(folder))
      for (const std::string& l : lines_of(read_file(folder + "/" + name))) out.push_back(l);
    return out;
  }
  std::string b64(const std::string& doc) {
    // Leaves doc.xml in the working folder, where the check of saved documents has to skip it.
    EXPECT_TRUE(write_file(path("doc.xml"), doc));
    // -w0 turns off line wrapping, since the result goes inside one script line.
    return command_output("base64 -w0 '" + path("doc.xml") + "'");
  }
};

// The name goes into MODELO_SAT and is the tag looked for in the logs; the maker selects the
// simulated device's folder, and several models share one.
struct Model {
  const char* name;
  const char* maker;
};
constexpr Model kModels[] = {
    {"SWEDA", "SATDLL"},     {"SWEDA_DUAL", "SATDLL"}, {"GERTEC", "GERSAT"}, {"EPSON", "GERSAT"},
    {"ELGIN", "dllsat"},     {"DIMEP2", "dllsat"},     {"ELGIN2", "dllsat"}, {"DARUMA", "dllsat"},
    {"SIMULADO", "SAT"},     {"URANO", "SAT"},         {"KRYPTUS", "SAT"},   {"TANCA", "SAT"},
    {"BEMATECH", "BemaSAT"},
};

TEST_F(SatHost, SaleThroughEveryAdapter) {
  for (const Model& m : kModels) {
    SCOPED_TRACE(m.name);
    // Each model starts without the previous one's journal, logs, documents or session number
    // file. The logs folder itself stays, as SetUp makes it once per test. The wildcards stand
    // outside the quotes so that the shell expands them.
    ASSERT_EQ(run_command("rm -rf '" + path("satsim") + "' '" + path("logs") + "'/* " +
                          path("*.xml") + " '" + path("SAT_SESSAO.CFG") + "'")
                  .status,
              0);
    prepare(m.name, m.maker);
    const std::string doc = sale_doc();
    // The order matters: the two reads need the &status document filled by the call before them,
    // and $R{8} takes its field from the latest reply, so the cancellation must directly follow
    // the sale it cancels. Five calls pass &reply, which gives the five replies checked below.
    const std::string script =
        "SATCORE_inicializa = 0\n"
        "SATCORE_guarda_signAC \"" +
        std::string(kSignature) +
        "\"\n"
        "SATCORE_monta_xml_config &config = 0\n"
        "SATCORE_le_e_monta_status_operacional &status = 0\n"
        "SATCORE_extrai_numero_de_serie_de_status_operacional &status buf:16 16 = 0\n"
        "SATCORE_extrai_DH_ATUAL_de_status_operacional &status &time = 0\n"
        "SATCORE_processa_comando \"3|0|0|" +
        esc(doc) +
        "\" &reply &info = 0\n"
        "SATCORE_processa_comando \"30|0|0|" +
        b64(doc) +
        "\" &reply null = 0\n"
        "SATCORE_processa_comando \"4|0|0|$R{8}|<CFeCanc><infCFe><ide><signAC/></ide></infCFe>"
        "</CFeCanc>\" &reply null = 0\n"
        "SATCORE_processa_comando \"15|0|" +
        kCode + "|1|" + kNewCode + "|" + kNewCode +
        "\" &reply null = 0\n"
        "SATCORE_processa_comando \"7|0|0\" &reply null = 0\n"
        "SATCORE_finaliza\n";
    const HostRun r = host(script);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto rs = replies(r);
    ASSERT_EQ(rs.size(), 5u) << r.out;
    EXPECT_EQ(field(rs[0], 1), "06000");
    EXPECT_EQ(field(rs[1], 1), "06000");
    EXPECT_EQ(field(rs[2], 1), "07000");
    EXPECT_EQ(field(rs[3], 1), "18000");
    EXPECT_EQ(field(rs[4], 1), "10000");
    EXPECT_NE(r.out.find("  buffer: \"900004242\""), std::string::npos) << r.out;
    // tr drops the newline that date prints, which would otherwise become part of the searched
    // text.
    const std::string expected_time =
        command_output("TZ=${TZ:-} date -d '2024-03-01 14:05:37' +%s | tr -d '\\n'");
    EXPECT_NE(r.out.find("  time: " + expected_time), std::string::npos) << r.out;

    SatsimFolder dev(m.maker);
    std::string sale_file;
    int loads = 0, unloads = 0;
    for (const std::string& l : dev.journal()) {
      loads += l.rfind("load #", 0) == 0;
      unloads += l.rfind("unload #", 0) == 0;
      EXPECT_EQ(l.find("REUSED"), std::string::npos) << l;
      EXPECT_EQ(l.find("code=bad"), std::string::npos) << l;
      // Keeps the first sale only, the one sent by command 3, because it is compared with rs[0];
      // command 30 sends a second.
      if (l.find(" EnviarDadosVenda ") != std::string::npos && sale_file.empty())
        sale_file = dev.path(SatsimFolder::field(l, "doc"));
    }
    // One load and one unload for the whole script: the device library stays loaded between
    // commands and is released by the end of the run.
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(unloads, 1);
    ASSERT_FALSE(sale_file.empty());
    EXPECT_EQ(
        command_output("xmllint --xpath 'string(//ide/signAC)' '" + sale_file + "' | tr -d '\\n'"),
        kSignature);
    // The reply's CF-e is the received document.
    ASSERT_TRUE(write_file(path("cfe.b64"), field(rs[0], 6)));
    // Field 6 is decoded and compared byte for byte with the file the device received, so a change
    // in whitespace alone would fail.
    EXPECT_EQ(command_output("base64 -d '" + path("cfe.b64") + "'"), read_file(sale_file));
    for (const std::string& f : vorn::sim::satsim::list_folder(dir())) {
      // These are the documents sathost saved from its handles, numbered in one sequence:
      // config_001.xml, then status_002.xml to status_004.xml, as each call given &status saves it
      // again. The size test keeps the position passed to compare from wrapping below zero.
      if (f.size() > 4 && f.compare(f.size() - 4, 4, ".xml") == 0 && f != "doc.xml") {
        EXPECT_EQ(run_command("xmllint --noout '" + path(f) + "'").status, 0) << f;
      }
    }
    // Command 15 must also update the layer's own configuration, not just the device.
    EXPECT_NE(read_file(path("SATCORE.CFG")).find(std::string("CODIGO_ATIVACAO=") + kNewCode),
              std::string::npos);
    bool core = false, adapter = false;
    for (const std::string& l : log_lines()) {
      core = core || l.find("[SATCORE]") != std::string::npos;
      adapter = adapter || l.find(std::string("[") + m.name + "]") != std::string::npos;
    }
    EXPECT_TRUE(core);
    EXPECT_TRUE(adapter);
    // No code anywhere but where it must be.
    const std::string found =
        command_output("grep -rl -e '" + std::string(kCode) + "' -e '" + kNewCode + "' '" + dir() +
                       "' --exclude=SATCORE.CFG --exclude=device.cfg --exclude=run.calls || true");
    EXPECT_EQ(found, "") << found;
    EXPECT_EQ(r.out.find(kCode), std::string::npos);
    EXPECT_EQ(r.out.find(kNewCode), std::string::npos);
  }
}

TEST_F(SatHost, RecoveryPerClass) {
  // Each row queues one disturbance for the sale and gives the expected field 1 of the reply and
  // number of ConsultarNumeroSessao calls. BUSY 0 separates the two models: the first recovers
  // with one query, the second returns 06098 without asking.
  struct Row {
    const char* model;
    const char* maker;
    const char* action;
    const char* eeeee;
    int queries;
  } rows[] = {
      {"SWEDA", "SATDLL", "EMPTY", "06000", 1},
      {"SWEDA", "SATDLL", "OTHER_SESSION -1", "06000", 1},
      {"SWEDA", "SATDLL", "BUSY 0", "06000", 1},
      {"GERTEC", "GERSAT", "EMPTY", "06000", 1},
      {"GERTEC", "GERSAT", "OTHER_SESSION -1", "06000", 1},
      {"GERTEC", "GERSAT", "BUSY 0", "06098", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.model) + " " + row.action);
    // Clears the journal too, so the call counts below belong to this row alone.
    ASSERT_EQ(run_command("rm -rf '" + path("satsim") + "'").status, 0);
    prepare(row.model, row.maker);
    SatsimFolder dev(row.maker);
    // Must come after the wipe and before the host runs, so that the sale meets the queued action.
    dev.queue("EnviarDadosVenda", row.action);
    const HostRun r = host("SATCORE_inicializa = 0\nSATCORE_processa_comando \"3|0|0|" +
                           esc(sale_doc()) + "\" &reply null = 0\nSATCORE_finaliza\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto rs = replies(r);
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(field(rs[0], 1), row.eeeee);
    const auto sale = dev.calls("EnviarDadosVenda");
    // Recovery must ask for the result, not send the sale again: a second call here would mean a
    // second sale.
    ASSERT_EQ(sale.size(), 1u);
    // The reply must carry the session number of the sale itself, not that of the query that
    // recovered it.
    EXPECT_EQ(field(rs[0], 0), SatsimFolder::field(sale[0], "s"));
    EXPECT_EQ(static_cast<int>(dev.calls("ConsultarNumeroSessao").size()), row.queries);
  }
}

TEST_F(SatHost, RestartContinuesTheSessionNumbers) {
  prepare("SIMULADO", "SAT");
  // Stops short of SATCORE_finaliza, so the first run can end in a crash and the second in an
  // orderly way.
  const std::string sale = "SATCORE_inicializa = 0\nSATCORE_processa_comando \"3|0|0|" +
                           esc(sale_doc()) + "\" &reply null = 0\n";
  const HostRun first = host(sale + "crash\n");
  // "crash" makes the host send itself SIGKILL, so no cleanup code runs and only what is already
  // on file survives.
  EXPECT_EQ(first.status, 128 + SIGKILL);
  // Read before the second run, which takes a new number.
  const std::string held = read_file(path("SAT_SESSAO.CFG"));
  const HostRun second = host(sale + "SATCORE_finaliza\n");
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  SatsimFolder dev("SAT");
  const auto sales = dev.calls("EnviarDadosVenda");
  ASSERT_EQ(sales.size(), 2u);
  // The file already names the crashed run's session, so the number was stored without waiting for
  // an orderly end.
  EXPECT_EQ(held, "nSessao=" + SatsimFolder::field(sales[0], "s") + "\r\n");
  // The next run goes on by exactly one, neither repeating a number nor skipping one.
  EXPECT_EQ(std::stoi(SatsimFolder::field(sales[1], "s")),
            std::stoi(SatsimFolder::field(sales[0], "s")) + 1);
  EXPECT_EQ(field(replies(second)[0], 1), "06000");
  for (const std::string& l : dev.journal()) EXPECT_EQ(l.find("REUSED"), std::string::npos) << l;
}

TEST_F(SatHost, ScriptCheckedBeforeAnythingLoads) {
  prepare("SIMULADO", "SAT");
  // Two separate mistakes, an unknown name and an integer where a text belongs; both must be
  // reported in one run because the host goes on checking after the first.
  const HostRun r =
      host("SATCORE_inicializa = 0\nSATCORE_nao_existe\nSATCORE_processa_comando 5 &reply null\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("SATCORE_nao_existe is not in the host's table"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("argument 1 is not of its kind"), std::string::npos) << r.err;
  // The first script line is valid, so an empty journal shows that it was not run either.
  EXPECT_TRUE(SatsimFolder("SAT").journal().empty());
  // An unexpected result ends the run with 1.
  const HostRun bad = host("SATCORE_processa_comando \"5\" &reply null = 0\n");
  // Here the script passes the checks and the call runs without SATCORE_inicializa before it, so
  // the result differs from 0 and the status is 1, not the 2 of a refused script.
  EXPECT_EQ(bad.status, 1) << bad.out;
}

}  // namespace
