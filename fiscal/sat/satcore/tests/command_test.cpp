// The command text through satcore's exports over satsim: split and
// dispatch, the signature written into the documents (compared under
// canonical XML with xmllint and Python), the Base64 sale, the extended
// sale and command 15, the status and configuration documents and the
// reads of a status document (against date and Python's mktime).
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command.hpp"
#include "satcore_support.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/satcore.h"
#include "vorn/xmlwrap.h"

namespace satcore_test {
namespace {

using vorn::sim::SatsimFolder;
using vorn::testing::command_output;
using vorn::testing::read_file;
using vorn::testing::run_command;
using vorn::testing::write_file;

// Differs from every signAC text in the sample documents, so finding it in a received document
// proves that the element was rewritten.
constexpr const char* kSignature = "QXNzaW5hdHVyYURvQUMxMjM0NTY3ODkw";

// Owns one context for its scope. It uses EXPECT because ASSERT returns from the function, which a
// constructor does not allow. Do not copy it: both copies would destroy the same context.
struct Ctx {
  SATCORE_CTX* p = nullptr;
  Ctx() { EXPECT_EQ(SATCORE_p_cria(&p), 0); }
  ~Ctx() { SATCORE_p_destroi(p); }
  operator SATCORE_CTX*() const { return p; }
};

// Owns an XMLWRAP handle. Tests pass &h, since the calls take the address of the handle and may
// replace it.
struct Xml {
  XMLWRAP* h = nullptr;
  Xml() { XMLWRAP_inicializa(&h); }
  ~Xml() { XMLWRAP_descarta(&h); }
  // The text is copied before the DYNSTR is released. A failed save gives "<unsaved>", so a
  // comparison fails with a visible reason instead of on empty text.
  std::string text() {
    DYNSTR* d = nullptr;
    if (XMLWRAP_grava_xml_em_DYNSTR(&h, &d) != 0) return "<unsaved>";
    std::string out = DYNSTR_str(d);
    DYNSTR_destroi(d);
    return out;
  }
};

struct Result {
  int rc;
  std::string reply;  // "<none>" when null
};

Result command(SATCORE_CTX* ctx, const std::string& text, XMLWRAP** info = nullptr) {
  // A deliberately bad, non-null start value: the call has to overwrite it on every path, refusals
  // included, or the reads below would use a wild address.
  DYNSTR* r = reinterpret_cast<DYNSTR*>(0x1);
  Result out{SATCORE_p_processa_comando(ctx, text.c_str(), &r, info), ""};
  out.reply = r ? DYNSTR_str(r) : "<none>";
  DYNSTR_destroi(r);
  return out;
}

// Field k, counted from 0, or "" when there are fewer. For "701|06000|x" and k = 1, from becomes
// 4, the next separator is at 9, and five characters are taken. In the last field find gives npos,
// and substr clamps the huge length to the end.
std::string field(const std::string& reply, int k) {
  std::size_t from = 0;
  for (int i = 0; i < k; ++i) {
    from = reply.find('|', from);
    if (from == std::string::npos) return "";
    ++from;
  }
  return reply.substr(from, reply.find('|', from) - from);
}

// A small sale whose old signAC text must disappear. extra lands after the ide element, so a
// second signAC put there comes later in document order than the one to be replaced.
std::string sale(const std::string& extra = "") {
  return "<CFe><infCFe versaoDadosEnt=\"0.08\"><ide><CNPJ>11222333000181</CNPJ>"
         "<signAC>velha</signAC><numeroCaixa>001</numeroCaixa></ide>" +
         extra + "<total><vCFe>3.00</vCFe></total></infCFe></CFe>";
}

// ctx_ is a member, so the context exists before SetUp and is destroyed after TearDown; the tests
// can finalise and initialise it again in between.
class SatCommand : public SatFolder {
 protected:
  void SetUp() override {
    SatFolder::SetUp();
    // Gives the session counter a known start. "nSessao=" is 8 characters long, which is why tests
    // read the number from position 8.
    ASSERT_TRUE(write_file(path("SAT_SESSAO.CFG"), "nSessao=700\r\n"));
    // The configuration has to be in place before SATCORE_p_inicializa, which takes the adapter
    // from it. Tests that change it finalise first and initialise again.
    config("SIMULADO");
    ASSERT_EQ(SATCORE_p_inicializa(ctx_), 0);
    SATCORE_p_guarda_signAC(ctx_, kSignature);
  }
  void TearDown() override {
    // Finalised while the folder still exists, as the context works with the files in it.
    SATCORE_p_finaliza(ctx_);
    SatFolder::TearDown();
  }
  std::string session_file() const { return read_file(path("SAT_SESSAO.CFG")); }
  // satsim's journal without its load and unload lines.
  static std::vector<std::string> calls() {
    // rfind with position 0 tests for a prefix. With the load lines left out, the count moves only
    // when a device function is called, and initialising again does not disturb it.
    std::vector<std::string> out;
    for (const std::string& l : dev().journal())
      if (l.rfind("load #", 0) != 0 && l.rfind("unload #", 0) != 0) out.push_back(l);
    return out;
  }
  // The last call's journal line and the document it saved, when any.
  std::string last_line() const {
    const auto j = calls();
    return j.empty() ? "" : j.back();
  }
  std::string received(const std::string& name) const {
    const std::string file = SatsimFolder::field(last_line(), name);
    return file.empty() ? "<none>" : dev().received(file).value_or("<missing>");
  }
  // Both canonical forms of a document, with xmllint and with Python.
  std::string c14n(const std::string& doc) const {
    // Canonical form removes differences that carry no meaning, such as a='1' against a="1" or the
    // declared encoding. Two separate implementations have to agree. xmllint keeps comments where
    // Python's default drops them, so a lost comment shows in the first half.
    const std::string file = path("c14n.xml");
    EXPECT_TRUE(write_file(file, doc));
    return command_output("xmllint --c14n '" + file + "'") + "\n--\n" +
           command_output(
               "/usr/bin/python3 -c \"import sys, xml.etree.ElementTree as E; "
               "sys.stdout.write(E.canonicalize(from_file=sys.argv[1]))\" '" +
               file + "'");
  }
  static SatsimFolder dev() { return SatsimFolder("SAT"); }
  Ctx ctx_;
};

// The rules of the split: at most six fields, the rest dropped; empty fields in the middle kept; a
// closing separator opens no further field. "a||c" gives three fields, "3|1|x|" three and not
// four, and "|" a single empty one.
TEST_F(SatCommand, SplitTable) {
  struct Row {
    const char* text;
    std::vector<std::string> fields;
  } rows[] = {
      {"", {}},
      {"5", {"5"}},
      {"a|b|c", {"a", "b", "c"}},
      {"a||c", {"a", "", "c"}},
      {"3|1|x|", {"3", "1", "x"}},
      {"0|1|2|3|4|5|6|7", {"0", "1", "2", "3", "4", "5"}},
      {"|", {""}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    const auto f = satcore::split_command(r.text);
    std::vector<std::string> got;
    // A slot that was never filled has null data, while an empty field points into the text.
    // Testing the size instead would lose the empty fields.
    for (const auto& v : f)
      if (v.data()) got.emplace_back(v);
    EXPECT_EQ(got, r.fields);
  }
}

// One row per command number. A null fn marks a command that must be refused before the device is
// involved.
TEST_F(SatCommand, DispatchMapsTheFieldsAndDrawsANumberPerCommand) {
  struct Row {
    std::string text;
    const char* fn;  // null: refused before the operation
    int rc;
    std::vector<std::string> words;                          // in the journal line
    std::vector<std::pair<std::string, std::string>> texts;  // name, received text
  } rows[] = {
      {"5", "ConsultarSAT", 0, {}, {}},
      {"5|77", "ConsultarSAT", 0, {}, {}},
      {"1|x|2|wrong|11222333000181|35",
       "AtivarSAT",
       0,
       {"subcmd=2", "cUF=35", "code=ok"},
       {{"cnpj", "11222333000181"}}},
      {"1|x|2||11222333000181|35|7", "AtivarSAT", 0, {"subcmd=2", "cUF=35", "code=ok"}, {}},
      {"2|1|c|CERTIFICADO",
       "ComunicarCertificadoICPBRASIL",
       0,
       {"code=ok"},
       {{"cert", "CERTIFICADO"}}},
      {"7|1|c", "ConsultarStatusOperacional", 0, {"code=ok"}, {}},
      {"8|1|c|701", "ConsultarNumeroSessao", 0, {"n=701", "code=ok"}, {}},
      {"9|1|c|<rede/>", "ConfigurarInterfaceDeRede", 0, {"code=ok"}, {{"doc", "<rede/>"}}},
      {"10|1|c|11222333000181|SIG",
       "AssociarAssinatura",
       0,
       {"code=ok"},
       {{"cnpj", "11222333000181"}, {"sig", "SIG"}}},
      {"11", "AtualizarSoftwareSAT", 0, {"code=ok"}, {}},
      {"12", "ExtrairLogs", 0, {"code=ok"}, {}},
      {"13", "BloquearSAT", 0, {"code=ok"}, {}},
      {"14", "DesbloquearSAT", 0, {"code=ok"}, {}},
      {"15|0||1|N|M", "TrocarCodigoDeAtivacao", 25229, {"opt=1", "new=ok", "confirm=differs"}, {}},
      {"3|1|x|", nullptr, 25216, {}, {}},
      {"4|1|x|CFe1|<nao", nullptr, 25219, {}, {}},
      {"6|1|x|sem xml", nullptr, 25222, {}, {}},
      {"3|1|x|<CFe>a|b</CFe>", nullptr, 25216, {}, {}},
      {"99", nullptr, 25210, {}, {}},
      {"", nullptr, 25210, {}, {}},
      {"15|0|wrong|1|N|N", nullptr, 25231, {}, {}},
      {"30|1|x|", nullptr, 25232, {}, {}},
  };
  // Some rows carry a point of their own: command 1 with the code "wrong" still reaches the device
  // with the right one; a seventh field is ignored; and a '|' inside a sale cuts the document to
  // "<CFe>a", which is no longer XML, hence 25216.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    const std::size_t before = calls().size();
    const std::string session_before = session_file();
    const Result res = command(ctx_, r.text);
    EXPECT_EQ(res.rc, r.rc);
    const auto journal = calls();
    // A refusal must leave no trace: null reply, no device call, and the session file as it was.
    // The number is therefore drawn only after the command has been accepted.
    if (!r.fn) {
      EXPECT_EQ(res.reply, "<none>");
      EXPECT_EQ(journal.size(), before);
      EXPECT_EQ(session_file(), session_before);
      continue;
    }
    // ASSERT, because back() below needs a line to exist. Exactly one new line also shows that the
    // command was not sent twice.
    ASSERT_EQ(journal.size(), before + 1);
    const std::string& line = journal.back();
    EXPECT_NE(line.find(std::string(" ") + r.fn + " "), std::string::npos) << line;
    // A new number, the one SAT_SESSAO.CFG now holds.
    const std::string s = SatsimFolder::field(line, "s");
    EXPECT_EQ(session_file(), "nSessao=" + s + "\r\n");
    EXPECT_NE(session_file(), session_before);
    // The leading space ties the match to the start of a word, so that "n=701" is not found inside
    // a longer name.
    for (const std::string& w : r.words) EXPECT_NE(line.find(" " + w), std::string::npos) << line;
    for (const auto& [name, text] : r.texts) EXPECT_EQ(received(name), text);
  }
  // A copy that cannot be made.
  {
    // Makes the first allocation fail. The braces end the fault before the next commands, which
    // need memory.
    vorn::plat::testing::FailAllocation fail(1);
    EXPECT_EQ(command(ctx_, "5").rc, 25211);
  }
  // Command 4 signs f4 and passes f3 as the key; command 6 signs f3.
  const Result s = command(ctx_, "3|0|0|" + sale());
  ASSERT_EQ(s.rc, 0);
  const Result t = command(ctx_, "6|0|0|" + sale());
  EXPECT_EQ(t.rc, 0);
  EXPECT_NE(received("doc").find(std::string("<signAC>") + kSignature), std::string::npos);
  // Field 8 of the sale's reply is the key of the sale just made. Using it lets the cancellation
  // below refer to a sale the simulator knows.
  const std::string key = field(s.reply, 8);
  const Result c =
      command(ctx_, "4|0|0|" + key + "|<CFeCanc><infCFe><ide><signAC/></ide></infCFe></CFeCanc>");
  EXPECT_EQ(c.rc, 0);
  EXPECT_EQ(field(c.reply, 1), "07000") << c.reply;
  EXPECT_EQ(received("key"), key);
  // The cancellation document had an empty <signAC/>, so this also covers filling an element that
  // holds no text.
  EXPECT_NE(received("doc").find(std::string("<signAC>") + kSignature), std::string::npos);
}

// Puts the original signature back into the document the device received and compares that with
// what was sent. Any other difference that survives canonical form is a failure.
TEST_F(SatCommand, SignatureIsTheOnlyChange) {
  struct Row {
    const char* name;
    std::string doc;
    bool signed_;
  } rows[] = {
      {"plain", sale(), true},
      {"attributes, comments and UTF-8 accents",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- caixa -->\n<CFe a='1' b=\"x&amp;y\">"
       "<infCFe Id=\"CFe1\"><ide><signAC></signAC><obs>A\xc3\xa7\xc3\xba"
       "car</obs></ide>"
       "<!-- nada --><det nItem=\"1\"/></infCFe></CFe>",
       true},
      {"ISO-8859-1 declared",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><CFe><infCFe><ide><signAC>x</signAC>"
       "<xNome>Jo\xe3o</xNome></ide></infCFe></CFe>",
       true},
      {"a second signAC stays", sale("<ide><signAC>outra</signAC></ide>"), true},
      {"no signAC", "<CFe><infCFe><ide><CNPJ>1</CNPJ></ide></infCFe></CFe>", false},
      {"no ide", "<CFe><infCFe><emit/></infCFe></CFe>", false},
  };
  // Documents without a signAC to fill are not refused: they are still sent with code 0, and the
  // comparison shows them unchanged.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Result res = command(ctx_, "3|0|0|" + r.doc);
    ASSERT_EQ(res.rc, 0);
    const std::string sent = received("doc");
    // The received document with the first signAC text put back.
    std::string restored = sent;
    if (r.signed_) {
      // Plain ASCII, so the byte search works in the UTF-8 and the ISO-8859-1 documents alike.
      const std::string mark = std::string("<signAC>") + kSignature + "</signAC>";
      const std::size_t at = restored.find(mark);
      ASSERT_NE(at, std::string::npos) << sent;
      std::string original_text;
      const std::size_t o = r.doc.find("<signAC>");
      // Cuts out the old text: "<signAC>" is 8 characters, so it starts at o + 8 and ends at the
      // closing tag. For <signAC>x</signAC> that is "x".
      if (o != std::string::npos)
        original_text = r.doc.substr(o + 8, r.doc.find("</signAC>", o) - o - 8);
      // Only the first match is put back. In the row with two, the second keeps "outra" on both
      // sides, and the comparison would fail if it had been rewritten.
      restored.replace(at, mark.size(), "<signAC>" + original_text + "</signAC>");
    }
    EXPECT_EQ(c14n(restored), c14n(r.doc)) << sent;
  }
}

TEST_F(SatCommand, Base64Sale) {
  const std::string doc = sale();
  ASSERT_TRUE(write_file(path("sale.xml"), doc));
  // The first form writes a single line, the second breaks its output into lines, so line ends
  // inside the Base64 text must be accepted.
  for (const char* tool : {"base64 -w0", "base64"}) {
    SCOPED_TRACE(tool);
    const std::string b64 = command_output(std::string(tool) + " '" + path("sale.xml") + "'");
    const Result r = command(ctx_, "30|0|0|" + b64);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(field(r.reply, 1), "06000");
    // Has to be taken before command 3 runs, since received() reads the document of the latest
    // call.
    const std::string via30 = received("doc");
    ASSERT_EQ(command(ctx_, "3|0|0|" + doc).rc, 0);
    // Equal byte for byte: after decoding, command 30 signs and sends the sale just as command 3
    // does.
    EXPECT_EQ(via30, received("doc"));
  }
  ASSERT_TRUE(write_file(path("junk.bin"), "isto nao e XML"));
  const std::string junk = command_output("base64 -w0 '" + path("junk.bin") + "'");
  const std::size_t before = calls().size();
  // Valid Base64 whose content is not XML: it fails with the code of an unreadable sale in command
  // 3. The next line has padding in the middle, which fails earlier, in the decoding.
  EXPECT_EQ(command(ctx_, "30|0|0|" + junk).rc, 25216);
  EXPECT_EQ(command(ctx_, "30|0|0|QUJD=QUJD").rc, 25804);
  {
    vorn::plat::testing::FailAllocation fail(2);  // the copy, then the buffer
    EXPECT_EQ(command(ctx_, "30|0|0|QUJD").rc, 25233);
  }
  // None of the three refusals reached the device.
  EXPECT_EQ(calls().size(), before);
}

// Exchanges the activation code and then restores it, following three places that must agree: the
// device's reply, the code the context checks against, and the configuration file.
TEST_F(SatCommand, ExchangeGuardedByTheCurrentCode) {
  const std::string other = "ativa-P4x8L2";
  const std::size_t before = calls().size();
  const std::string session = session_file();
  EXPECT_EQ(command(ctx_, "15|0|wrong|1|" + other + "|" + other).rc, 25231);
  EXPECT_EQ(calls().size(), before);
  EXPECT_EQ(session_file(), session);
  EXPECT_EQ(SATCORE_p_valida_codigo_de_ativacao(ctx_, kCode), 0);
  EXPECT_EQ(SATCORE_p_valida_codigo_de_ativacao(ctx_, "ativa-K8m2Q"), 25231);
  // Null text and a null context answer like a wrong code; neither counts as a match.
  EXPECT_EQ(SATCORE_p_valida_codigo_de_ativacao(ctx_, nullptr), 25231);
  EXPECT_EQ(SATCORE_p_valida_codigo_de_ativacao(nullptr, kCode), 25231);
  const Result a = command(ctx_, std::string("15|0|") + kCode + "|1|" + other + "|" + other);
  EXPECT_EQ(a.rc, 0);
  EXPECT_EQ(field(a.reply, 1), "18000");
  // The running context has taken over the new code without being initialised again.
  EXPECT_EQ(SATCORE_p_valida_codigo_de_ativacao(ctx_, other.c_str()), 0);
  // An empty code field skips the check of the current code. Changing back leaves the configured
  // code in SATCORE.CFG, which is tested next.
  const Result b = command(ctx_, "15|0||1|" + std::string(kCode) + "|" + kCode);
  EXPECT_EQ(b.rc, 0);
  EXPECT_NE(read_file(path("SATCORE.CFG")).find(std::string("CODIGO_ATIVACAO=") + kCode),
            std::string::npos);
  // Codes travel through these commands as plain text, so the log must hold neither the old nor
  // the new one.
  for (const std::string& l : log_lines()) {
    EXPECT_EQ(l.find(kCode), std::string::npos) << l;
    EXPECT_EQ(l.find(other), std::string::npos) << l;
  }
}

// The extended sale needs a non-zero extension, a place for the answer and an adapter that offers
// it. Each missing condition has to fall back on the plain sale with code 0, not on an error.
TEST_F(SatCommand, ExtendedSaleOnlyWithBothArguments) {
  SATCORE_p_finaliza(ctx_);
  // The probe answers information 4 with 1, which announces the extended sale. It has to be set
  // before the context is initialised.
  use_probe("info.4=1\n");
  config("DIMEP");
  ASSERT_EQ(SATCORE_p_inicializa(ctx_), 0);
  SATCORE_p_guarda_signAC(ctx_, kSignature);
  // The probe keeps its counter in its own settings file, so it is read afresh at every call. A
  // missing entry means that nothing was counted yet.
  const auto ext_calls = [&] {
    const auto v = vorn::sim::satsim::read_settings(dir() + "/satsim/probe.cfg");
    const auto it = v.find("ext_calls");
    return it == v.end() ? 0 : std::stoi(it->second);
  };
  Xml answer;
  const std::string text = "3|0|0|" + sale();
  struct Row {
    int32_t ext;
    XMLWRAP** answer;
    int calls;
  } rows[] = {{0, &answer.h, 0}, {5, nullptr, 0}, {5, &answer.h, 1}};
  // The counts are running totals: 0 without an extension, still 0 without an answer, 1 once both
  // are given.
  for (const Row& r : rows) {
    DYNSTR* reply = nullptr;
    EXPECT_EQ(
        SATCORE_p_processa_cmd_estendido(ctx_, text.c_str(), &reply, nullptr, r.ext, r.answer), 0);
    EXPECT_EQ(field(DYNSTR_str(reply), 1), "06000");
    DYNSTR_destroi(reply);
    EXPECT_EQ(ext_calls(), r.calls);
    // Whichever road was taken, the document carries the signature.
    EXPECT_NE(received("doc").find(std::string("<signAC>") + kSignature), std::string::npos);
  }
  // Command 30 never takes the extended road.
  ASSERT_TRUE(write_file(path("sale.xml"), sale()));
  const std::string b64 = command_output("base64 -w0 '" + path("sale.xml") + "'");
  DYNSTR* reply = nullptr;
  EXPECT_EQ(SATCORE_p_processa_cmd_estendido(ctx_, ("30|0|0|" + b64).c_str(), &reply, nullptr, 5,
                                             &answer.h),
            0);
  DYNSTR_destroi(reply);
  // Still the 1 from the table: command 30 had both arguments and did not use them.
  EXPECT_EQ(ext_calls(), 1);
  // A delivered adapter has no extended sale: the plain one is made.
  SATCORE_p_finaliza(ctx_);
  config("SIMULADO");
  ASSERT_EQ(SATCORE_p_inicializa(ctx_), 0);
  reply = nullptr;
  EXPECT_EQ(SATCORE_p_processa_cmd_estendido(ctx_, text.c_str(), &reply, nullptr, 5, &answer.h), 0);
  DYNSTR_destroi(reply);
  // The same arguments that gave an extended sale before now appear in the journal as an ordinary
  // EnviarDadosVenda.
  EXPECT_NE(last_line().find(" EnviarDadosVenda "), std::string::npos);
}

TEST_F(SatCommand, StatusAndConfigurationDocuments) {
  // SATCORE_CONFIG needs an open writer.
  Xml none;
  // The handle is initialised but has no writer, so there is no element to write into.
  EXPECT_NE(SATCORE_p_monta_xml_config(ctx_, &none.h), 0);
  Xml config_doc;
  ASSERT_EQ(XMLWRAP_cria_escritor(&config_doc.h, "CONFIG"), 0);
  EXPECT_EQ(SATCORE_p_monta_xml_config(ctx_, &config_doc.h), 0);
  ASSERT_EQ(XMLWRAP_fecha_escritor(&config_doc.h), 0);
  EXPECT_NE(config_doc.text().find("<CONFIG><SATCORE_CONFIG><MODELO>SIMULADO</MODELO><BIBLIO/>"
                                   "<ESTEND>0</ESTEND></SATCORE_CONFIG></CONFIG>"),
            std::string::npos)
      << config_doc.text();

  struct Row {
    const char* name;
    std::string reply;  // scripted; empty: the device's own 28 fields
    int children;
  } rows[] = {
      {"the device's", "", 28},
      {"30 fields", "", 28},
      {"5 fields", "", 5},
  };
  std::string thirty = "SESSION|10000|Status|0|Tudo|";
  // Adds f5 to f29 to the five fields already there, 30 in all, with no separator after the last
  // one.
  for (int k = 5; k < 30; ++k) thirty += "f" + std::to_string(k) + (k < 29 ? "|" : "");
  rows[1].reply = thirty;
  rows[2].reply = "SESSION|10000|Status|0|Opera\\xE7\\xE3o";
  for (Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string before = session_file();
    if (!r.reply.empty()) {
      // The reply must carry the session the query will draw: the second
      // number after the file's.
      const int next = std::stoi(before.substr(8)) + 2;
      std::string reply = r.reply;
      // The 7 characters of "SESSION" make way for the number.
      reply.replace(0, 7, std::to_string(next));
      dev().queue("ConsultarStatusOperacional", "REPLY " + reply);
    }
    Xml status;
    ASSERT_EQ(XMLWRAP_cria_escritor(&status.h, "STATUS"), 0);
    EXPECT_EQ(SATCORE_p_le_e_monta_status_operacional(ctx_, &status.h), 0);
    ASSERT_EQ(XMLWRAP_fecha_escritor(&status.h), 0);
    // Confirms the two numbers per query that the scripted reply was built on.
    EXPECT_EQ(std::stoi(session_file().substr(8)), std::stoi(before.substr(8)) + 2);
    const std::string text = status.text();
    ASSERT_TRUE(write_file(path("status.xml"), text));
    EXPECT_EQ(run_command("xmllint --noout '" + path("status.xml") + "'").status, 0) << text;
    EXPECT_EQ(
        run_command("iconv -f ISO-8859-1 -t UTF-8 '" + path("status.xml") + "' >/dev/null").status,
        0);
    EXPECT_NE(text.find("encoding=\"ISO-8859-1\""), std::string::npos);
    EXPECT_NE(text.find("<info_sat><MODELO>SIMULADO</MODELO><BIBLIO/><ESTEND>0</ESTEND>"
                        "<numeroSessao>"),
              std::string::npos)
        << text;
    const std::string children =
        command_output("xmllint --xpath 'count(/STATUS/info_sat/*)' '" + path("status.xml") + "'");
    // MODELO, BIBLIO and ESTEND come before the fields of the reply, hence the 3: 28 fields give
    // "31", with the line end that xmllint adds.
    EXPECT_EQ(children, std::to_string(r.children + 3) + "\n");
    // A short reply yields just the elements it has values for. Each of the two accented
    // characters has become a space in the document.
    if (r.children == 5) {
      EXPECT_NE(text.find("<mensagemSEFAZ>Opera  o</mensagemSEFAZ></info_sat>"), std::string::npos)
          << text;
    }
    // Fields 0 to 27 are the 28 with an element; f28 and f29 are dropped, so f27 closes info_sat.
    if (std::string(r.name) == "30 fields") {
      EXPECT_NE(text.find("<ESTADO_OPERACAO>f27</ESTADO_OPERACAO></info_sat>"), std::string::npos)
          << text;
    }
  }
  // A failed query writes nothing and answers its code.
  dev().queue("ConsultarStatusOperacional", "NULL");
  Xml status;
  ASSERT_EQ(XMLWRAP_cria_escritor(&status.h, "STATUS"), 0);
  EXPECT_EQ(SATCORE_p_le_e_monta_status_operacional(ctx_, &status.h), 25208);
  ASSERT_EQ(XMLWRAP_fecha_escritor(&status.h), 0);
  EXPECT_NE(status.text().find("<STATUS/>"), std::string::npos) << status.text();
}

// Reads values from hand-written documents, so no device takes part. The results for the clock are
// compared with two independent conversions.
TEST_F(SatCommand, SerialNumberAndClockReadBack) {
  Xml doc;
  ASSERT_EQ(XMLWRAP_carrega_string(&doc.h,
                                   "<STATUS><info_sat><NSERIE>900007777</NSERIE>"
                                   "<DH_ATUAL>20210224084511</DH_ATUAL></info_sat></STATUS>"),
            0);
  char buf[16];
  // The filler shows which bytes a call has touched.
  std::memset(buf, '#', sizeof buf);
  // Size 5 leaves room for four characters and the terminator. Size 1, next, has room for the
  // terminator alone and still succeeds.
  EXPECT_EQ(SATCORE_extrai_numero_de_serie_de_status_operacional(&doc.h, buf, 5), 0);
  EXPECT_STREQ(buf, "9000");
  EXPECT_EQ(SATCORE_extrai_numero_de_serie_de_status_operacional(&doc.h, buf, 1), 0);
  EXPECT_STREQ(buf, "");
  std::memset(buf, '#', sizeof buf);
  for (int32_t size : {0, -1}) {
    EXPECT_EQ(SATCORE_extrai_numero_de_serie_de_status_operacional(&doc.h, buf, size), 25213);
  }
  EXPECT_EQ(SATCORE_extrai_numero_de_serie_de_status_operacional(&doc.h, nullptr, 10), 25213);
  // The refused calls wrote nothing at all, not even a terminator.
  for (char c : buf) EXPECT_EQ(c, '#');
  EXPECT_EQ(SATCORE_extrai_numero_de_serie_de_status_operacional(&doc.h, buf, 16), 0);
  EXPECT_STREQ(buf, "900007777");

  ::setenv("TZ", "America/Sao_Paulo", 1);
  ::tzset();
  // The zone is set before this conversion because the document holds local time without an
  // offset.
  int64_t t = 0;
  EXPECT_EQ(SATCORE_extrai_DH_ATUAL_de_status_operacional(&doc.h, &t), 0);
  EXPECT_EQ(std::to_string(t),
            command_output("TZ=America/Sao_Paulo date -d '2021-02-24 08:45:11' +%s | tr -d '\\n'"));
  EXPECT_EQ(std::to_string(t),
            command_output("TZ=America/Sao_Paulo /usr/bin/python3 -c \"import time; "
                           "print(int(time.mktime((2021,2,24,8,45,11,0,0,-1))), end='')\""));
  // A null target gets the same code as a date that does not exist.
  EXPECT_EQ(SATCORE_extrai_DH_ATUAL_de_status_operacional(&doc.h, nullptr), 25238);

  // 25237 is for text that is not 14 digits; the entries starting with a space or a plus have the
  // right length, and a lenient number reader would accept them. 25238 is for 14 digits that name
  // no real time: month 13, 30 February, hour 24. The leap day of 2020 is valid.
  struct Row {
    const char* value;
    int rc;
    const char* date;  // for date -d when 0
  } rows[] = {
      {"20180115120000", 0, "2018-01-15 12:00:00"},  // summer time then
      {"2021022408", 25237, nullptr},
      {"2021022408451x", 25237, nullptr},
      {" 2021022408451", 25237, nullptr},
      {"+2021022408451", 25237, nullptr},
      {"20211324084511", 25238, nullptr},
      {"20210230084511", 25238, nullptr},
      {"20210224244511", 25238, nullptr},
      {"20200229120000", 0, "2020-02-29 12:00:00"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value);
    Xml d;
    ASSERT_EQ(XMLWRAP_carrega_string(&d.h, (std::string("<S><info_sat><DH_ATUAL>") + r.value +
                                            "</DH_ATUAL></info_sat></S>")
                                               .c_str()),
              0);
    int64_t v = 0;
    EXPECT_EQ(SATCORE_extrai_DH_ATUAL_de_status_operacional(&d.h, &v), r.rc);
    // Without a date the row is a failure, and only its code is checked, not v.
    if (r.date) {
      EXPECT_EQ(std::to_string(v), command_output(std::string("TZ=America/Sao_Paulo date -d '") +
                                                  r.date + "' +%s | tr -d '\\n'"));
    }
  }
  ::unsetenv("TZ");
  ::tzset();

  // A missing info_sat and a missing child have separate codes, and the serial and the clock each
  // have their own pair: 25212 and 25213 for the serial, 25235 and 25236 for the clock.
  Xml no_info, no_child;
  ASSERT_EQ(XMLWRAP_carrega_string(&no_info.h, "<STATUS><outro/></STATUS>"), 0);
  ASSERT_EQ(XMLWRAP_carrega_string(&no_child.h, "<STATUS><info_sat/></STATUS>"), 0);
  EXPECT_EQ(SATCORE_extrai_numero_de_serie_de_status_operacional(&no_info.h, buf, 16), 25212);
  EXPECT_EQ(SATCORE_extrai_DH_ATUAL_de_status_operacional(&no_info.h, &t), 25235);
  EXPECT_EQ(SATCORE_extrai_numero_de_serie_de_status_operacional(&no_child.h, buf, 16), 25213);
  EXPECT_EQ(SATCORE_extrai_DH_ATUAL_de_status_operacional(&no_child.h, &t), 25236);
}

}  // namespace
}  // namespace satcore_test
