// The thirteen SAT maker adapters, each loaded by its Windows name over
// the SAT device stand-in (driven only through its folder): exports and
// information answers, forwarding of every function, the lifecycle with
// real unloads, the failure codes and traces, and secrets kept out of
// every file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "vorn/plat/dl.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/satdrv.h"
#include "vorn/sim/satsim_folder.hpp"
#include "vorn/testing/support.hpp"

namespace {

namespace dl = vorn::plat::dl;
namespace ptest = vorn::plat::testing;
using vorn::sim::SatsimFolder;
using vorn::testing::command_output;
using vorn::testing::run_command;
using vorn::testing::write_file;

constexpr const char* kCode = "ativa-7Q3xW9";
constexpr const char* kNewCode = "troca-5Kp2Z8";
constexpr const char* kVersion = "01.02.03-sim";
constexpr const char* kSale =
    "<?xml version=\"1.0\"?><CFe><infCFe versaoDadosEnt=\"0.07\"><ide><CNPJ>11222333000181</CNPJ>"
    "<signAC>QUJD</signAC><numeroCaixa>001</numeroCaixa></ide><total><vCFe>3.00</vCFe></total></"
    "infCFe>"
    "</CFe>";
constexpr const char* kCancelDoc = "<CFeCanc><infCFe chCanc=\"CFe0\"><ide/></infCFe></CFeCanc>";
constexpr const char* kNetDoc =
    "<config><tipoInter>ETHE</tipoInter><tipoLan>DHCP</tipoLan></config>";

// Restates each build's traits by hand instead of reading the descriptors, so a changed descriptor
// shows up as a mismatch until this table is changed too.
struct Model {
  const char* name;
  const char* maker;  // the stand-in's folder
  const char* maker_so;
  bool le_info;
  bool codigo_erro;
  bool reply_trace;
  bool success_trace;
  // Builds without SATDRV_le_info leave these pointers null, so le_info has to be tested before an
  // entry is turned into a string.
  std::array<const char*, 8> info;  // by type; "V" is the maker's version text
};

// The vector is built once and stays constant, which lets Adapter keep a reference to one of its
// elements.
const std::vector<Model>& models() {
  static const std::vector<Model> m = {
      {"SWEDA",
       "SATDLL",
       "libsatdll.so",
       true,
       false,
       true,
       true,
       {"", "", "1", "V", "", "", "", ""}},
      {"SWEDA_DUAL",
       "SATDLL",
       "libsatdll.so",
       true,
       false,
       true,
       true,
       {"", "", "1", "", "", "", "", ""}},
      {"GERTEC", "GERSAT", "libgersat.so", false, false, false, false, {}},
      {"EPSON", "GERSAT", "libgersat.so", false, false, false, false, {}},
      {"ELGIN", "dllsat", "libdllsat.so", false, true, false, false, {}},
      {"DIMEP2", "dllsat", "libdllsat.so", false, true, false, false, {}},
      {"ELGIN2",
       "dllsat",
       "libdllsat.so",
       true,
       false,
       false,
       true,
       {"", "00.07", "", "", "", "", "", ""}},
      {"DARUMA",
       "dllsat",
       "libdllsat.so",
       true,
       false,
       false,
       false,
       {"", "", "", "", "", "", "", ""}},
      {"SIMULADO", "SAT", "libsat.so", false, false, false, false, {}},
      {"KRYPTUS", "SAT", "libsat.so", true, false, false, false, {"", "", "", "", "", "", "", ""}},
      {"TANCA",
       "SAT",
       "libsat.so",
       true,
       false,
       false,
       false,
       {"", "00.07|00.08", "1", "", "", "", "", ""}},
      {"URANO", "SAT", "libsat.so", false, false, false, false, {}},
      {"BEMATECH", "BemaSAT", "libbemasat.so", false, false, false, false, {}},
  };
  return m;
}

const Model& model(const std::string& name) {
  for (const Model& m : models())
    if (name == m.name) return m;
  // An unknown name is an error in the test itself; throwing makes the test fail instead of
  // running with a wrong model.
  throw std::runtime_error("no model " + name);
}

std::string lower(std::string s) {
  // tolower is undefined for negative values, so the char goes through unsigned char first.
  // SWEDA_DUAL becomes sweda_dual, as in the library's file name.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

const std::vector<std::string>& sat_functions() {
  static const std::vector<std::string> f = {"AtivarSAT",
                                             "ComunicarCertificadoICPBRASIL",
                                             "EnviarDadosVenda",
                                             "CancelarUltimaVenda",
                                             "ConsultarSAT",
                                             "TesteFimAFim",
                                             "ConsultarStatusOperacional",
                                             "ConsultarNumeroSessao",
                                             "ConfigurarInterfaceDeRede",
                                             "AssociarAssinatura",
                                             "AtualizarSoftwareSAT",
                                             "ExtrairLogs",
                                             "BloquearSAT",
                                             "DesbloquearSAT",
                                             "TrocarCodigoDeAtivacao"};
  return f;
}

// Whether a file of that name is mapped into this process.
bool mapped(const std::string& file) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  // Compares the end of the line with "/" plus the name, so "libsat.so" does not match a longer
  // file name that merely ends the same way. The size test comes first because the start offset is
  // unsigned and would wrap on a short line.
  while (std::getline(maps, line))
    if (line.size() > file.size() &&
        line.compare(line.size() - file.size() - 1, file.size() + 1, "/" + file) == 0)
      return true;
  return false;
}

// One adapter, opened by its Windows name; closing it really unloads it.
class Adapter {
 public:
  // Opens the adapter alone; the maker's library is loaded later, by the first call that binds a
  // slot. A failed open is not reported here but through loaded().
  explicit Adapter(const Model& m)
      : model_(m), h_(dl::open(std::string("SATDRV_") + m.name + ".DLL")) {}
  ~Adapter() { close(); }
  // A copy would hold the same handle and close it a second time.
  Adapter(const Adapter&) = delete;
  Adapter& operator=(const Adapter&) = delete;
  void close() {
    if (h_) dl::close(h_);
    // Clearing the handle makes a second close, such as the destructor's after an explicit one, do
    // nothing.
    h_ = nullptr;
  }
  bool loaded() const { return h_ != nullptr; }
  void* symbol(const std::string& name) const { return dl::symbol(h_, name.c_str()); }
  template <class F>
  F* fn(const char* name) const {
    // The cast takes the signature and calling convention from the declaration in satdrv.h. A
    // symbol that is not exported comes back null and must not be called, so le_info and
    // CodigoErro are used only on builds that have them.
    return reinterpret_cast<F*>(symbol(std::string("SATDRV_") + name));
  }
  int init() const { return fn<decltype(SATDRV_inicializa)>("inicializa")(); }
  void end() const { fn<decltype(SATDRV_termina)>("termina")(); }
  const char* sale(int32_t s, const char* code = kCode, const char* doc = kSale) const {
    return fn<decltype(SATDRV_EnviarDadosVenda)>("EnviarDadosVenda")(s, code, doc);
  }
  const char* status(int32_t s, const char* code = kCode) const {
    return fn<decltype(SATDRV_ConsultarStatusOperacional)>("ConsultarStatusOperacional")(s, code);
  }
  // s numbers this call and n is the session asked about.
  const char* query(int32_t s, int32_t n) const {
    return fn<decltype(SATDRV_ConsultarNumeroSessao)>("ConsultarNumeroSessao")(s, kCode, n);
  }
  const char* consult(int32_t s) const {
    return fn<decltype(SATDRV_ConsultarSAT)>("ConsultarSAT")(s);
  }
  std::string info(int32_t type) const {
    const char* t = fn<decltype(SATDRV_le_info)>("le_info")(type);
    // Building a string from null is undefined; the marker also keeps a null answer from passing
    // as an empty text.
    return t ? t : "<null>";
  }
  int error_number(intptr_t arg) const {
    return fn<decltype(SATDRV_CodigoErro)>("CodigoErro")(arg);
  }
  const Model& model() const { return model_; }

 private:
  const Model& model_;
  dl::Handle h_;
};

// Every SAT function with arguments of its own, and what the stand-in must
// have received: journal fields and the texts it saved.
struct Call {
  const char* fn;
  // Takes the adapter and the session number, so one entry can run against different builds with a
  // fresh session each time.
  std::function<const char*(const Adapter&, int32_t)> run;
  // Journal field names with the exact values expected in them.
  std::vector<std::pair<std::string, std::string>> fields;
  // Journal field names whose value is the name of a saved file; that file's content must equal
  // the text given here.
  std::vector<std::pair<std::string, std::string>> texts;
};

const std::vector<Call>& calls() {
  using std::string;
  static const std::vector<Call> c = {
      {"AtivarSAT",
       [](const Adapter& a, int32_t s) {
         return a.fn<decltype(SATDRV_AtivarSAT)>("AtivarSAT")(s, 2, kCode, "11222333000181", 35);
       },
       {{"subcmd", "2"}, {"cUF", "35"}},
       {{"cnpj", "11222333000181"}}},
      {"ComunicarCertificadoICPBRASIL",
       [](const Adapter& a, int32_t s) {
         return a.fn<decltype(SATDRV_ComunicarCertificadoICPBRASIL)>(
             "ComunicarCertificadoICPBRASIL")(s, kCode, "MIIcertificado==");
       },
       {},
       {{"cert", "MIIcertificado=="}}},
      {"EnviarDadosVenda",
       [](const Adapter& a, int32_t s) { return a.sale(s); },
       {},
       {{"doc", kSale}}},
      {"CancelarUltimaVenda",
       [](const Adapter& a, int32_t s) {
         return a.fn<decltype(SATDRV_CancelarUltimaVenda)>("CancelarUltimaVenda")(
             s, kCode, "CFe3512", kCancelDoc);
       },
       {},
       {{"key", "CFe3512"}, {"doc", kCancelDoc}}},
      {"ConsultarSAT", [](const Adapter& a, int32_t s) { return a.consult(s); }, {}, {}},
      {"TesteFimAFim",
       [](const Adapter& a, int32_t s) {
         return a.fn<decltype(SATDRV_TesteFimAFim)>("TesteFimAFim")(s, kCode, kSale);
       },
       {},
       {{"doc", kSale}}},
      {"ConsultarStatusOperacional",
       [](const Adapter& a, int32_t s) { return a.status(s); },
       {},
       {}},
      {"ConsultarNumeroSessao",
       [](const Adapter& a, int32_t s) { return a.query(s, 424242); },
       {{"n", "424242"}},
       {}},
      {"ConfigurarInterfaceDeRede",
       [](const Adapter& a, int32_t s) {
         return a.fn<decltype(SATDRV_ConfigurarInterfaceDeRede)>("ConfigurarInterfaceDeRede")(
             s, kCode, kNetDoc);
       },
       {},
       {{"doc", kNetDoc}}},
      {"AssociarAssinatura",
       [](const Adapter& a, int32_t s) {
         return a.fn<decltype(SATDRV_AssociarAssinatura)>("AssociarAssinatura")(
             s, kCode, "1122233300018199887766554433", "c2lnbmF0dXJl");
       },
       {},
       {{"cnpj", "1122233300018199887766554433"}, {"sig", "c2lnbmF0dXJl"}}},
      {"AtualizarSoftwareSAT",
       [](const Adapter& a, int32_t s) {
         return a.fn<decltype(SATDRV_AtualizarSoftwareSAT)>("AtualizarSoftwareSAT")(s, kCode);
       },
       {},
       {}},
      {"ExtrairLogs",
       [](const Adapter& a, int32_t s) {
         return a.fn<decltype(SATDRV_ExtrairLogs)>("ExtrairLogs")(s, kCode);
       },
       {},
       {}},
      {"BloquearSAT",
       [](const Adapter& a, int32_t s) {
         return a.fn<decltype(SATDRV_BloquearSAT)>("BloquearSAT")(s, kCode);
       },
       {},
       {}},
      {"DesbloquearSAT",
       [](const Adapter& a, int32_t s) {
         return a.fn<decltype(SATDRV_DesbloquearSAT)>("DesbloquearSAT")(s, kCode);
       },
       {},
       {}},
      // Last: it changes the device's code.
      {"TrocarCodigoDeAtivacao",
       [](const Adapter& a, int32_t s) {
         return a.fn<decltype(SATDRV_TrocarCodigoDeAtivacao)>("TrocarCodigoDeAtivacao")(
             s, kCode, 1, kNewCode, kNewCode);
       },
       {{"opt", "1"}, {"new", "ok"}, {"confirm", "same"}},
       {}},
  };
  return c;
}

// Returns the k-th part of a reply split at '|', counting from 0. For "501|06000|x" and k = 1 the
// scan stops at offset 4 and the next bar is at 9, so five characters, "06000", come back. For the
// last part find gives npos, and substr simply stops at the end. Null and missing parts get
// markers of their own.
std::string field(const char* reply, std::size_t k) {
  if (!reply) return "<null>";
  std::string text = reply;
  std::size_t at = 0;
  for (std::size_t i = 0; i < k; ++i) {
    at = text.find('|', at);
    if (at == std::string::npos) return "<none>";
    ++at;
  }
  return text.substr(at, text.find('|', at) - at);
}

class AdapterTest : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    // The base class goes first, because path() and dir() below depend on its work folder.
    TempWorkDir::SetUp();
    ASSERT_TRUE(vorn::sim::satsim::make_folders(path("logs")));
    ASSERT_TRUE(write_file(path("LOGCORE.CFG"), "BASE=" + dir() + "/logs\r\n"));
    // All five maker folders get the same code, serial, clock and version, so a test can switch
    // models without preparing the device again.
    for (const char* maker : {"SATDLL", "GERSAT", "dllsat", "SAT", "BemaSAT"}) {
      SatsimFolder f(maker);
      f.set_code(kCode);
      f.set_serial("900004321");
      f.set_clock("20240301140537");
      f.set_version(kVersion);
    }
  }
  // Environment variables belong to the whole process, and a failed ASSERT leaves a test before
  // its own unsetenv. Clearing them here keeps a redirected library from reaching the next test.
  void TearDown() override {
    ::unsetenv("VORNPLAT_LIB_SATDLL_DLL");
    ::unsetenv("VORNPLAT_LIB_SAT_DLL");
    ::unsetenv("VORNPLAT_LIB_DLLSAT_DLL");
    TempWorkDir::TearDown();
  }
  // Every line the SAT log channel wrote.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> out;
    const std::string folder = dir() + "/logs/LGVSAT";
    for (const std::string& name : vorn::sim::satsim::list_folder(folder)) {
      std::istringstream in(vorn::testing::read_file(folder + "/" + name));
      std::string line;
      while (std::getline(in, line)) {
        // getline removes only the line feed; a carriage return left behind would break the match
        // at the end of the line in traced().
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
      }
    }
    return out;
  }
  // Log lines that end with "[tag]text".
  int traced(const std::string& tag_and_text) const {
    // Counts over the whole log of the test so far, so a trace repeated later in the same test is
    // expected as 2, not 1.
    int n = 0;
    for (const std::string& l : log_lines())
      if (l.size() >= tag_and_text.size() &&
          l.compare(l.size() - tag_and_text.size(), tag_and_text.size(), tag_and_text) == 0)
        ++n;
    return n;
  }
  bool log_has(const std::string& text) const {
    for (const std::string& l : log_lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  ptest::VirtualClock clock_;
};

TEST_F(AdapterTest, ExportsAndInformationOfEveryBuild) {
  const std::string lib = vorn::testing::build_dir() + "/lib/";
  for (const Model& m : models()) {
    SCOPED_TRACE(m.name);
    std::set<std::string> want = {"SATDRV_inicializa", "SATDRV_termina"};
    for (const std::string& f : sat_functions()) want.insert("SATDRV_" + f);
    if (m.le_info) want.insert("SATDRV_le_info");
    if (m.codigo_erro) want.insert("SATDRV_CodigoErro");
    // Reads the dynamic symbols the library defines, drops absolute ones (type A) and cuts any
    // version suffix from "@" on, so that plain names are compared.
    const std::string nm =
        command_output("nm -D --defined-only " + lib + "libsatdrv_" + lower(m.name) +
                       ".so | awk '$2 != \"A\" { sub(/@.*/, \"\", $3); print $3 }'");
    std::set<std::string> got;
    std::istringstream in(nm);
    for (std::string name; in >> name;) got.insert(name);
    // Comparing whole sets catches an unexpected extra export as well as a missing one.
    EXPECT_EQ(got, want);
    // Two lifecycle functions and fifteen SAT functions make 17, and each flag adds one: SWEDA
    // gives 17 + 1 + 0 = 18.
    EXPECT_EQ(want.size(), 17u + m.le_info + m.codigo_erro);

    Adapter a(m);
    ASSERT_TRUE(a.loaded());
    EXPECT_EQ(a.symbol("SATDRV_EnvDadosVendaEstendido"), nullptr);
    // Without the export there is nothing to call, and the info entries of such a model are null.
    if (!m.le_info) continue;
    ASSERT_EQ(a.init(), 0);
    for (int32_t type = -1; type <= 7; ++type) {
      SCOPED_TRACE(type);
      // The negative type is settled first, since it must not index the array. "V" stands for the
      // version given to the device in SetUp; other entries are compared as they are.
      const std::string expect =
          type < 0 ? "" : (std::string(m.info[type]) == "V" ? std::string(kVersion) : m.info[type]);
      EXPECT_EQ(a.info(type), expect);
    }
    a.end();
  }
  // SWEDA's version: empty from a maker library without VersaoDLL, and for a null answer.
  Adapter sweda(model("SWEDA"));
  ASSERT_EQ(sweda.init(), 0);
  // Can be changed after init() because the adapter asks the maker again for each type 3 query and
  // keeps no copy.
  SatsimFolder("SATDLL").set_version_null(true);
  EXPECT_EQ(sweda.info(3), "");
  EXPECT_EQ(traced("[SWEDA]VersaoDLL():[]"), 1);
  sweda.end();
  ::setenv("VORNPLAT_LIB_SATDLL_DLL", "libsatdll_nover.so", 1);
  // Needs a new table: the redirected name matters when the library is loaded, and the previous
  // table had already loaded the usual one.
  ASSERT_EQ(sweda.init(), 0);
  EXPECT_EQ(sweda.info(3), "");
  EXPECT_EQ(traced("[SWEDA]VersaoDLL():LIBSLOTS=4"), 1);
  // The one full version trace comes from SWEDA's type 3 query in the loop above; the null answer
  // and the failed bind add none.
  EXPECT_EQ(traced("[SWEDA]VersaoDLL():[" + std::string(kVersion) + "]"), 1);
  sweda.end();
}

TEST_F(AdapterTest, ForwardsEveryFunctionUnchanged) {
  Adapter a(model("SWEDA"));
  ASSERT_EQ(a.init(), 0);
  SatsimFolder dev("SATDLL");
  int32_t s = 500;
  for (const Call& c : calls()) {
    SCOPED_TRACE(c.fn);
    // A new number for each call, starting at 501, ties a reply and its journal line to this very
    // call.
    ++s;
    const char* reply = c.run(a, s);
    ASSERT_NE(reply, nullptr);
    const auto lines = dev.calls(c.fn);
    ASSERT_FALSE(lines.empty());
    const std::string& line = lines.back();
    EXPECT_EQ(SatsimFolder::field(line, "s"), std::to_string(s));
    // The maker's own buffer comes back, not a copy.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(reply), SatsimFolder::reply_address(line));
    EXPECT_EQ(field(reply, 0), std::to_string(s));
    // ConsultarSAT takes only a session, so its journal line has no activation code to check.
    if (std::string(c.fn) != "ConsultarSAT") {
      EXPECT_EQ(SatsimFolder::field(line, "code"), "ok");
    }
    for (const auto& [name, value] : c.fields)
      EXPECT_EQ(SatsimFolder::field(line, name), value) << name;
    for (const auto& [name, text] : c.texts) {
      // The journal holds the name of the file in which the device saved the text; cmp then
      // compares the bytes, so any change along the way shows.
      const std::string saved = SatsimFolder::field(line, name);
      ASSERT_FALSE(saved.empty()) << name;
      ASSERT_TRUE(write_file(path("want"), text));
      EXPECT_EQ(run_command("cmp " + path("want") + " " + dev.path(saved)).status, 0) << name;
    }
  }
  // The last call replaced the device's code, which is why the loop below sets it back for each
  // model.
  EXPECT_EQ(dev.setting("code"), kNewCode);
  a.end();

  // Every build carries a sale and a status query to its maker's library.
  for (const Model& m : models()) {
    SCOPED_TRACE(m.name);
    SatsimFolder f(m.maker);
    // SWEDA and SWEDA_DUAL use the folder whose code was just changed; without this their calls
    // would send a code the device no longer holds.
    f.set_code(kCode);
    Adapter b(m);
    ASSERT_EQ(b.init(), 0);
    const char* reply = b.sale(++s);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(field(reply, 1), "06000");
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(reply),
              SatsimFolder::reply_address(f.calls("EnviarDadosVenda").back()));
    EXPECT_EQ(SatsimFolder::field(f.calls("EnviarDadosVenda").back(), "code"), "ok");
    reply = b.status(++s);
    EXPECT_EQ(field(reply, 1), "10000");
    EXPECT_EQ(field(reply, 5), "900004321");
    // s is new for each call, so exactly one line in the accumulated log can match this session
    // and tag.
    EXPECT_EQ(traced("[" + std::string(m.name) + "]ConsultarStatusOperacional(" +
                     std::to_string(s) + ")..."),
              1);
    EXPECT_TRUE(mapped(m.maker_so));
    b.end();
    // The adapter is still open at this point, so it is end() that unloads the maker's library,
    // not the closing of the adapter.
    EXPECT_FALSE(mapped(m.maker_so));
  }
}

TEST_F(AdapterTest, LifecycleLoadsOnFirstCallAndReallyUnloads) {
  const Model& m = model("SWEDA");
  SatsimFolder dev("SATDLL");
  Adapter a(m);
  auto loads = [&] {
    std::vector<std::string> out;
    // "unload #1" also contains "load #", so this one filter keeps loads and unloads together in
    // journal order.
    for (const std::string& l : dev.journal())
      if (l.find("load #") != std::string::npos) out.push_back(l);
    return out;
  };
  // Unbound: every SAT function answers null and nothing is loaded.
  for (const Call& c : calls()) EXPECT_EQ(c.run(a, 1), nullptr) << c.fn;
  EXPECT_EQ(a.info(3), "");
  EXPECT_TRUE(loads().empty());
  EXPECT_FALSE(mapped("libsatdll.so"));
  // The status query writes its own line even when unbound, so the log may hold text; a LIBSLOTS
  // code would mean that a bind had been tried.
  EXPECT_TRUE(log_lines().empty() || !log_has("LIBSLOTS"));

  ASSERT_EQ(a.init(), 0);
  // Initialisation only registers the file name, so the library must not be mapped yet.
  EXPECT_FALSE(mapped("libsatdll.so"));
  EXPECT_TRUE(loads().empty());
  // Copied into a string at once, because the reply lives in the maker's library, which end() is
  // about to unload.
  const std::string first = a.sale(10);
  EXPECT_EQ(loads(), std::vector<std::string>{"load #1"});
  EXPECT_TRUE(mapped("libsatdll.so"));
  a.end();
  EXPECT_EQ(loads(), (std::vector<std::string>{"load #1", "unload #1"}));
  EXPECT_FALSE(mapped("libsatdll.so"));
  for (const Call& c : calls()) EXPECT_EQ(c.run(a, 2), nullptr) << c.fn;

  // Initialised again: a new load, and the device still knows session 10.
  ASSERT_EQ(a.init(), 0);
  EXPECT_EQ(std::string(a.query(11, 10)), first);
  EXPECT_EQ(loads(), (std::vector<std::string>{"load #1", "unload #1", "load #2"}));

  // A second initialisation keeps the table: the library stays bound and
  // one termination releases it.
  ASSERT_EQ(a.init(), 0);
  EXPECT_EQ(field(a.consult(12), 1), "08000");
  // Still load #1, unload #1 and load #2: the repeated init() caused no further load.
  EXPECT_EQ(loads().size(), 3u);
  a.end();
  EXPECT_FALSE(mapped("libsatdll.so"));
  EXPECT_EQ(loads().back(), "unload #2");
  EXPECT_EQ(a.consult(13), nullptr);
  a.end();  // nothing to release
  // Three init() calls answered 0, but the one that found a table returned before the trace, which
  // leaves two lines.
  EXPECT_EQ(traced("[SWEDA]SATDRV_inicializa()=0."), 2);
}

TEST_F(AdapterTest, MissingLibraryOrFunctionGivesNullAndLibslotsCodes) {
  // A maker file that does not exist: initialisation still succeeds.
  ::setenv("VORNPLAT_LIB_SATDLL_DLL", "libsatdll_absent.so", 1);
  {
    Adapter a(model("SWEDA"));
    ASSERT_EQ(a.init(), 0);
    EXPECT_EQ(a.sale(1), nullptr);
    EXPECT_EQ(traced("[SWEDA]EnviarDadosVenda():LIBSLOTS=3"), 1);
    // The same slot again: the second failure reports 17 instead of 3. ConsultarSAT below has a
    // slot of its own and starts with 3 once more.
    EXPECT_EQ(a.sale(2), nullptr);
    EXPECT_EQ(traced("[SWEDA]EnviarDadosVenda():LIBSLOTS=17"), 1);
    EXPECT_EQ(a.consult(3), nullptr);
    EXPECT_EQ(traced("[SWEDA]ConsultarSAT():LIBSLOTS=3"), 1);
    a.end();
    // A new table tries again.
    ASSERT_EQ(a.init(), 0);
    EXPECT_EQ(a.sale(4), nullptr);
    // The count is 2 because the line from the first table is still in the log; a slot that
    // remembered its failure would have given 17.
    EXPECT_EQ(traced("[SWEDA]EnviarDadosVenda():LIBSLOTS=3"), 2);
    a.end();
  }
  ::unsetenv("VORNPLAT_LIB_SATDLL_DLL");

  // A maker library without the session query: 4, then 17; the rest works.
  ::setenv("VORNPLAT_LIB_SAT_DLL", "libsat_noquery.so", 1);
  Adapter a(model("SIMULADO"));
  ASSERT_EQ(a.init(), 0);
  EXPECT_EQ(a.query(5, 1), nullptr);
  EXPECT_EQ(traced("[SIMULADO]ConsultarNumeroSessao():LIBSLOTS=4"), 1);
  // One function that cannot be found affects its own slot only; the sale binds and answers as
  // usual.
  EXPECT_EQ(field(a.sale(6), 1), "06000");
  EXPECT_EQ(a.query(7, 6), nullptr);
  EXPECT_EQ(traced("[SIMULADO]ConsultarNumeroSessao():LIBSLOTS=17"), 1);
  EXPECT_EQ(field(a.status(8), 1), "10000");
  a.end();
  EXPECT_FALSE(mapped("libsat_noquery.so"));
}

TEST_F(AdapterTest, AllocationFailuresGiveTheirCodes) {
  // The n-th allocation fails, for n = 1, 2, ... until one initialisation
  // gets through: first the table (23501), then the registration (23502).
  Adapter a(model("TANCA"));
  std::vector<int> results;
  // The limit of 12 ends the loop even if no initialisation gets through; the check that the last
  // result is 0 then fails.
  for (int nth = 1; nth <= 12; ++nth) {
    int rc;
    {
      // Lives only around init(), so the vector, the sale and the log reading outside this block
      // allocate normally.
      ptest::FailAllocation fail(nth);
      rc = a.init();
    }
    results.push_back(rc);
    if (rc == 0) break;
    // Nothing stays bound after a failure.
    EXPECT_EQ(a.sale(nth), nullptr);
  }
  // One failed creation, one failed registration and one success are the least that can show every
  // result.
  ASSERT_GE(results.size(), 3u);
  EXPECT_EQ(results.front(), 23501);
  EXPECT_EQ(results.back(), 0);
  EXPECT_NE(std::find(results.begin(), results.end(), 23502), results.end());
  for (int rc : results) EXPECT_TRUE(rc == 23501 || rc == 23502 || rc == 0) << rc;
  EXPECT_GE(traced("[TANCA]SATDRV_inicializa():LIBSLOTS=falha ao criar"), 1);
  EXPECT_GE(traced("[TANCA]SATDRV_inicializa():LIBSLOTS=8"), 1);
  // The adapter must work after the failed attempts, which shows that they left nothing behind to
  // block a new table.
  EXPECT_EQ(field(a.sale(99), 1), "06000");
  a.end();
}

TEST_F(AdapterTest, CodigoErroPassesItsArgumentAndAnswersZero) {
  for (const char* name : {"ELGIN", "DIMEP2"}) {
    SCOPED_TRACE(name);
    SatsimFolder dev("dllsat");
    Adapter a(model(name));
    EXPECT_EQ(a.error_number(1), 23503);  // no table
    ASSERT_EQ(a.init(), 0);
    // Both builds use the dllsat folder, so the journal already holds ELGIN's calls when DIMEP2
    // runs; only the growth is checked.
    const std::size_t before = dev.calls("CodigoErro").size();
    // The value needs more than 32 bits, so an argument cut to int32_t on the way would show in
    // the journal.
    EXPECT_EQ(a.error_number(intptr_t{0x1234567890}), 0);
    const auto lines = dev.calls("CodigoErro");
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(SatsimFolder::field(lines.back(), "arg"), "0x1234567890");
    // The device answered 77 while the adapter returned 0, so the maker's result is really
    // dropped.
    EXPECT_EQ(SatsimFolder::field(lines.back(), "answer"), "77");
    int anchor = 0;
    EXPECT_EQ(a.error_number(reinterpret_cast<intptr_t>(&anchor)), 0);
    char want[32];
    std::snprintf(want, sizeof want, "0x%zx", reinterpret_cast<std::uintptr_t>(&anchor));
    EXPECT_EQ(SatsimFolder::field(dev.calls("CodigoErro").back(), "arg"), want);
    a.end();
    // A maker library without CodigoErro.
    ::setenv("VORNPLAT_LIB_DLLSAT_DLL", "libdllsat_nocod.so", 1);
    ASSERT_EQ(a.init(), 0);
    // The table exists here, unlike in the first check; a failed bind gives the same 23503 but
    // also leaves a trace.
    EXPECT_EQ(a.error_number(5), 23503);
    EXPECT_EQ(traced(std::string("[") + name + "]CodigoErro():LIBSLOTS=4"), 1);
    a.end();
    ::unsetenv("VORNPLAT_LIB_DLLSAT_DLL");
  }
}

TEST_F(AdapterTest, TracesFollowTheFamilyTable) {
  int32_t s = 700;
  for (const Model& m : models()) {
    SCOPED_TRACE(m.name);
    // The closing bracket matters: "[SWEDA]" does not match lines of "[SWEDA_DUAL]".
    const std::string tag = std::string("[") + m.name + "]";
    SatsimFolder dev(m.maker);
    dev.set_code(kCode);
    Adapter a(m);
    ASSERT_EQ(a.init(), 0);
    EXPECT_EQ(traced(tag + "SATDRV_inicializa()=0."), m.success_trace ? 1 : 0);
    for (const Call& c : calls()) {
      // Left out because it would replace the device's code, which later calls still send.
      if (std::string(c.fn) == "TrocarCodigoDeAtivacao") continue;
      const char* reply = c.run(a, ++s);
      ASSERT_NE(reply, nullptr) << c.fn;
      const std::string fn = c.fn;
      // Only these three functions ask for a length, and only in builds with reply_trace. For the
      // others the very same text must be absent, so the expected count is 0.
      const bool length = m.reply_trace && (fn == "EnviarDadosVenda" ||
                                            fn == "CancelarUltimaVenda" || fn == "ConsultarSAT");
      EXPECT_EQ(traced(tag + fn + "():" + std::to_string(std::strlen(reply)) + "b."),
                length ? 1 : 0)
          << fn;
    }
    // Makes the next sale answer null, the case in which the adapter traces "NULL." instead of a
    // length.
    dev.queue("EnviarDadosVenda", "NULL");
    EXPECT_EQ(a.sale(++s), nullptr);
    EXPECT_EQ(traced(tag + "EnviarDadosVenda():NULL."), m.reply_trace ? 1 : 0);
    a.end();
  }
  // Every line carries a build's tag.
  for (const std::string& l : log_lines()) {
    // Looks only at lines shaped like the adapter's traces, "name():..." or "name(session)...",
    // and passes over whatever else the channel wrote.
    if (l.find("():") == std::string::npos && l.find(")...") == std::string::npos) continue;
    bool tagged = false;
    for (const Model& m : models())
      tagged |= l.find(std::string("[") + m.name + "]") != std::string::npos;
    EXPECT_TRUE(tagged) << l;
  }
}

TEST_F(AdapterTest, NoCodeInAnyFile) {
  Adapter a(model("SWEDA"));
  ASSERT_EQ(a.init(), 0);
  SatsimFolder dev("SATDLL");
  int32_t s = 900;
  // Runs the code exchange last, so the queries after this loop have to send kNewCode.
  for (const Call& c : calls()) ASSERT_NE(c.run(a, ++s), nullptr) << c.fn;
  ASSERT_EQ(dev.setting("code"), kNewCode);
  EXPECT_EQ(a.status(++s, kNewCode) != nullptr, true);
  EXPECT_EQ(field(a.status(++s, kNewCode), 1), "10000");
  a.end();
  // Makes sure the log does hold adapter lines; otherwise the search below would pass on an empty
  // log.
  ASSERT_TRUE(log_has("ConsultarStatusOperacional("));
  for (const char* secret : {kCode, kNewCode}) {
    const auto r =
        run_command("grep -r -l --exclude=device.cfg -e '" + std::string(secret) + "' " + dir());
    EXPECT_EQ(r.out, "") << secret;
    // grep answers 1 when nothing matched and 2 on an error, so a search that failed to run does
    // not count as a pass.
    EXPECT_EQ(r.status, 1) << secret;
  }
}

}  // namespace
