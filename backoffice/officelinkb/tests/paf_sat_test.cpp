// The PAF fiscal-file service and the generic SAT call through
// libofficelinkb.so and the real HTTP client against the node-soap peer:
// the operations on the wire, each through its own layer, the session in
// `sessao` and in the SaaS header, the output handle kept until the server
// answered, the lock's answers, and the session kept out of the log.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "vorn/xmlwrap.h"

namespace {

using officelinkb_test::Doc;
using officelinkb_test::Entry;
using officelinkb_test::json_string;
using officelinkb_test::LayerCase;
using officelinkb_test::trimmed;
using vorn::testing::write_file;

const char* const kPafPath = "/manager/web_services/ws_mov_fiscal/server.php5";
const char* const kSatPath = "/manager/web_services/ws_sat/server.php5";

// `json_string` has to supply the surrounding quotes itself, since none are added here.
std::string text_reply(const std::string& document) {
  return "{\"reply\": {\"return\": " + json_string(document) + "}}";
}
// Puts the value in unchecked, so tests can also send spellings such as `TRUE` that the client
// must not take for true.
std::string bool_reply(const char* value) {
  return std::string("{\"reply\": {\"return\": \"") + value + "\", \"type\": \"xsd:boolean\"}}";
}
// The fault comes with status 200, so the client has to recognise it from the body and not from
// the HTTP status.
const char* const kFault =
    R"({"fault": {"faultcode": "soap:Server", "faultstring": "no"}, "status": 200})";

// Adds to the layer fixture a way to make the server unreachable. `own_` names the one layer file
// in place.
class Docs : public LayerCase {
 protected:
  // Points the operation's layer at a port nobody listens on, which the calls report as 43. The
  // previous layer file is removed first and `own_` updated, so that a later `own_layer` or
  // `closed_port` replaces this one. The ASSERT leaves only this helper, not the calling test.
  void closed_port(int service, int sub) {
    if (!own_.empty()) std::remove(path(own_).c_str());
    own_ = cfg(service, sub);
    ASSERT_TRUE(write_file(
        path(own_), "endereco=127.0.0.1:" + std::to_string(vorn::testing::free_port()) + "\n"));
  }
};

using DocCall = int (*)(const char*, int32_t, int32_t, XMLWRAP**, XMLWRAP**);
// Pairs the two entry points of one operation. Both have the same signature, session included, so
// tests can run them through the same loop.
struct PafRow {
  const char* op;
  int sub;
  DocCall dedevur, officelink;
};
const PafRow kPaf[] = {
    {"gravarRegistroFiscal", 10, DEDEVUR_paf_grava_registro, OFFICELINK_paf_grava_registro},
    {"gerarArquivoFiscal", 20, DEDEVUR_paf_solicita_geracao, OFFICELINK_paf_solicita_geracao},
    {"verificarGeracaoArquivo", 21, DEDEVUR_paf_verifica_geracao, OFFICELINK_paf_verifica_geracao},
    {"retornarArquivoFiscal", 22, DEDEVUR_paf_baixa_arquivo, OFFICELINK_paf_baixa_arquivo},
    {"buscarUltimaReducao", 30, DEDEVUR_paf_solic_dados_para_recup,
     OFFICELINK_paf_solic_dados_para_recup},
};

// Each document operation through its own layer: action, ns, path, the
// children in order, the document node-soap parsed, the reply document.
TEST_F(Docs, PafDocumentOperations) {
  std::map<std::string, std::string> steps;
  for (const auto& row : kPaf) steps[row.op] = text_reply(std::string("<P_") + row.op + "/>");
  script(steps);
  Doc in("<REG><r a=\"1\">x &amp; y &lt; z</r></REG>");
  const std::string sent = trimmed(in.text());
  // Without a session each call adds exactly one journal entry, so `n` is both the expected
  // journal size and the 1-based request number that `xpath` takes.
  int n = 0;
  int loja = 10;
  for (const auto& row : kPaf) {
    SCOPED_TRACE(row.op);
    own_layer(60, row.sub);
    XMLWRAP* out = nullptr;
    // Every row gets its own pair of numbers, 11 and 61, then 12 and 62, so swapped arguments or
    // values left from an earlier call would show.
    ++loja;
    ASSERT_EQ(row.dedevur(nullptr, loja, loja + 50, &in.h, &out), 0);
    Doc got;
    got.h = out;
    EXPECT_NE(got.text().find(std::string("<P_") + row.op + "/>"), std::string::npos);
    const auto journal = peer().journal();
    ASSERT_EQ(journal.size(), static_cast<size_t>(++n));
    Entry e(journal.back());
    EXPECT_EQ(e.text({"path"}), kPafPath);
    EXPECT_EQ(e.text({"headers", "soapaction"}), "\"urn:manager#" + std::string(row.op) + "\"");
    EXPECT_FALSE(e.has({"header"}));
    EXPECT_EQ(xpath(n, "local-name(//*[local-name()=\"Body\"]/*)"), row.op);
    EXPECT_EQ(xpath(n, "namespace-uri(//*[local-name()=\"Body\"]/*)"), "urn:manager");
    const char* children[] = {"xml_entrada", "loja", "pdv", "sessao"};
    EXPECT_EQ(xpath(n, "count(//*[local-name()=\"Body\"]/*/*)"), "4");
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(
          xpath(n, "local-name(//*[local-name()=\"Body\"]/*/*[" + std::to_string(i + 1) + "])"),
          children[i]);
    // The peer gives the text after undoing the SOAP escaping. Equality with the input's own
    // serialisation shows that `&amp;` and `&lt;` inside the document were escaped once more on
    // the wire and not lost.
    EXPECT_EQ(e.text({"args", "xml_entrada"}), sent);
    EXPECT_EQ(e.text({"args", "loja"}), std::to_string(loja));
    EXPECT_EQ(e.text({"args", "pdv"}), std::to_string(loja + 50));
    // The element is present but empty when no session is given; the count of four children above
    // covers its presence.
    EXPECT_EQ(xpath(n, "string(//*[local-name()=\"sessao\"])"), "");
  }
  // Another sub-operation's layer names no server.
  own_layer(60, 11);
  XMLWRAP* out = nullptr;
  EXPECT_EQ(DEDEVUR_paf_grava_registro(nullptr, 1, 2, &in.h, &out), 13);
  EXPECT_EQ(peer().journal().size(), static_cast<size_t>(n));
}

// The OFFICELINK_ twins keep the session: `sessao` and the SaaS header,
// exactly as the DEDEVUR_ form; no session, an empty `sessao` and no
// Header.
TEST_F(Docs, PafSessionIsKept) {
  std::map<std::string, std::string> steps;
  for (const auto& row : kPaf) steps[row.op] = text_reply("<OK/>");
  script(steps);
  Doc in("<REG/>");
  for (const auto& row : kPaf) {
    SCOPED_TRACE(row.op);
    own_layer(60, row.sub);
    const std::string session = std::string("SESSAO-PAF-") + row.op;
    // One record per entry point, DEDEVUR_ first, compared as a whole once both have run.
    std::vector<std::string> seen[2];
    int k = 0;
    for (DocCall f : {row.dedevur, row.officelink}) {
      XMLWRAP* out = nullptr;
      ASSERT_EQ(f(session.c_str(), 7, 8, &in.h, &out), 0);
      XMLWRAP_descarta(&out);
      const auto journal = peer().journal();
      // A call with a session leaves two entries: the redirect front's request is last and the one
      // it passes on to the service comes just before it.
      ASSERT_GE(journal.size(), 2u);
      Entry outer(journal.back());
      Entry inner(journal[journal.size() - 2]);
      EXPECT_EQ(outer.text({"path"}), "/manager_saas/saas_redirect.php5");
      EXPECT_EQ(outer.text({"header", "AuthenticationInfo", "service_sessao_saas"}), session);
      EXPECT_EQ(outer.text({"header", "AuthenticationInfo", "saas_service"}), kPafPath);
      EXPECT_EQ(inner.text({"args", "sessao"}), session);
      // The last element is the complete body of the outer request, so the two forms must match
      // there byte for byte, beyond the fields picked out.
      seen[k++] = {outer.text({"header", "AuthenticationInfo", "service_sessao_saas"}),
                   inner.text({"path"}),
                   inner.text({"args", "sessao"}),
                   inner.text({"args", "xml_entrada"}),
                   inner.text({"args", "loja"}),
                   inner.text({"args", "pdv"}),
                   inner.text({"headers", "soapaction"}),
                   peer().body(static_cast<int>(journal.size()))};
    }
    EXPECT_EQ(seen[0], seen[1]);
    // The same entry point without a session goes straight to the service path, so the last entry
    // is the plain request.
    XMLWRAP* out = nullptr;
    ASSERT_EQ(row.officelink(nullptr, 7, 8, &in.h, &out), 0);
    XMLWRAP_descarta(&out);
    const auto journal = peer().journal();
    Entry plain(journal.back());
    EXPECT_EQ(plain.text({"path"}), kPafPath);
    EXPECT_FALSE(plain.has({"header"}));
    EXPECT_EQ(xpath(static_cast<int>(journal.size()), "count(//*[local-name()=\"sessao\"])"), "1");
    EXPECT_EQ(xpath(static_cast<int>(journal.size()), "string(//*[local-name()=\"sessao\"])"), "");
  }
}

// The output handle is touched only after the server answered.
TEST_F(Docs, PafOutputHandle) {
  Doc in("<REG/>");
  Doc sentinel("<SENTINELA/>");
  // The handle tells how far a call got: a closed port (43) and a fault (1) leave the sentinel in
  // place, while a reply that arrived but cannot be loaded (53) leaves the handle null.
  for (const auto& row : kPaf) {
    SCOPED_TRACE(row.op);
    closed_port(60, row.sub);
    XMLWRAP* out = sentinel.h;
    EXPECT_EQ(row.dedevur(nullptr, 1, 2, &in.h, &out), 43);
    EXPECT_EQ(out, sentinel.h);
    own_layer(60, row.sub);
    script({{row.op, kFault}});
    EXPECT_EQ(row.dedevur(nullptr, 1, 2, &in.h, &out), 1);
    EXPECT_EQ(out, sentinel.h);
    script({{row.op, text_reply("nao e xml")}});
    EXPECT_EQ(row.dedevur(nullptr, 1, 2, &in.h, &out), 53);
    EXPECT_EQ(out, nullptr);
    // The call before has nulled `out`, so the sentinel goes back in; otherwise the next check for
    // null would pass without the library doing anything.
    out = sentinel.h;
    script({{row.op, text_reply("")}});
    EXPECT_EQ(row.dedevur(nullptr, 1, 2, &in.h, &out), 53);
    EXPECT_EQ(out, nullptr);
    // Taken before the calls without a document, to show that they add no request to the journal.
    const size_t sent = peer().journal().size();
    Doc empty;
    out = sentinel.h;
    EXPECT_EQ(row.dedevur(nullptr, 1, 2, &empty.h, &out), 56);
    EXPECT_EQ(row.dedevur(nullptr, 1, 2, nullptr, &out), 56);
    EXPECT_EQ(out, sentinel.h);
    EXPECT_EQ(peer().journal().size(), sent);
    script({{row.op, text_reply("<OK/>")}});
    // A missing output address is noticed only when the reply is to be stored: the request has
    // already gone out, hence one more journal entry along with 53.
    EXPECT_EQ(row.dedevur(nullptr, 1, 2, &in.h, nullptr), 53);
    EXPECT_EQ(peer().journal().size(), sent + 1);
  }
}

// The lock returns 1 only for a reply of `true` and 0 for everything else. The copy option is on
// throughout, so the final listing shows that this operation writes no reply copies.
TEST_F(Docs, PafLock) {
  own_layer(60, 40);
  *OFFICELINK_aponta_log_opcoes() = 8;
  script({{"bloquearProcesso", bool_reply("true")}});
  struct Row {
    int bloquear, force;
    const char* data;
    const char *forcar_sent, *data_sent;
  };
  // The force argument is reduced to 0 or 1, so 7 and -1 both go out as `1`, while bloquear is
  // sent as given, -3 included. A null date becomes an empty element and is not left out.
  const Row rows[] = {
      {7, 7, "2026-12-17", "1", "2026-12-17"}, {0, 0, nullptr, "0", ""}, {-3, -1, "d", "1", "d"}};
  int n = 0;
  for (const auto& r : rows) {
    EXPECT_EQ(DEDEVUR_paf_lock_unlock("SESSAO-LOCK-1", 21, 22, r.bloquear, r.force, r.data), 1);
    n += 2;  // through the redirect front
    // The journal counts from 0 and `xpath` from 1. After the first call `n` is 2: index 0 is the
    // inner request, while `xpath(2, ...)` reads the outer one, the body as the client sent it.
    Entry inner(peer().journal()[static_cast<size_t>(n - 2)]);
    EXPECT_EQ(inner.text({"headers", "soapaction"}), "\"urn:manager#bloquearProcesso\"");
    EXPECT_EQ(inner.text({"path"}), kPafPath);
    // On the wire the force flag comes before bloquear, the reverse of the argument order. Both
    // are ints, so a swap would compile unnoticed; the rows with -3 and -1 would expose it.
    const char* children[] = {"forcar_ultimo", "bloquear", "data", "loja", "pdv", "sessao"};
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(
          xpath(n, "local-name(//*[local-name()=\"Body\"]/*/*[" + std::to_string(i + 1) + "])"),
          children[i]);
    EXPECT_EQ(xpath(n, "string(//*[local-name()=\"forcar_ultimo\"])"), r.forcar_sent);
    EXPECT_EQ(xpath(n, "string(//*[local-name()=\"bloquear\"])"), std::to_string(r.bloquear));
    EXPECT_EQ(xpath(n, "count(//*[local-name()=\"data\"])"), "1");
    EXPECT_EQ(xpath(n, "string(//*[local-name()=\"data\"])"), r.data_sent);
    EXPECT_EQ(xpath(n, "string(//*[local-name()=\"loja\"])"), "21");
    EXPECT_EQ(xpath(n, "string(//*[local-name()=\"pdv\"])"), "22");
    EXPECT_EQ(xpath(n, "string(//*[local-name()=\"sessao\"])"), "SESSAO-LOCK-1");
  }
  EXPECT_EQ(OFFICELINK_paf_lock_unlock(nullptr, 1, 2, 7, 0, "x"), 1);
  // Everything but true is 0.
  for (const std::string& step : {bool_reply("false"), std::string(R"({"xml": ""})"),
                                  bool_reply("TRUE"), std::string(kFault)}) {
    SCOPED_TRACE(step);
    // The four steps are a false, an empty reply, a wrongly cased `TRUE` and a fault. A caller
    // therefore cannot tell a refusal from a failed call.
    script({{"bloquearProcesso", step}});
    EXPECT_EQ(OFFICELINK_paf_lock_unlock(nullptr, 1, 2, 1, 0, "x"), 0);
  }
  // Unreachable server and missing layer, which the document operations report as 43 and 13, also
  // come out as 0 here.
  closed_port(60, 40);
  EXPECT_EQ(DEDEVUR_paf_lock_unlock(nullptr, 1, 2, 1, 1, ""), 0);
  own_layer(60, 41);
  EXPECT_EQ(DEDEVUR_paf_lock_unlock(nullptr, 1, 2, 1, 1, ""), 0);
  const auto listing = vorn::testing::command_output("cd '" + dir() + "' && ls");
  EXPECT_EQ(listing.find(".xml"), std::string::npos) << listing;
  EXPECT_EQ(listing.find(".XML"), std::string::npos) << listing;
}

// The SAT call checks both handle addresses before it sends anything. That differs from the PAF
// operations, where a null input gives 56 and a null output gives 53 only after the request.
TEST_F(Docs, SatCall) {
  Doc in("<CFe><infCFe versao=\"0.07\">a &amp; b</infCFe></CFe>");
  const std::string sent = trimmed(in.text());
  Doc sentinel("<SENTINELA/>");
  XMLWRAP* out = sentinel.h;
  // A missing handle address: 59, nothing sent.
  own_layer(19, 1);
  EXPECT_EQ(DEDEVUR_sat_generico("S", nullptr, &out), 59);
  EXPECT_EQ(DEDEVUR_sat_generico("S", &in.h, nullptr), 59);
  EXPECT_EQ(OFFICELINK_sat_generico(nullptr, nullptr), 59);
  EXPECT_EQ(out, sentinel.h);
  Doc empty;
  // The address is valid but holds no document, so the code is 56 and no longer 59.
  EXPECT_EQ(DEDEVUR_sat_generico("S", &empty.h, &out), 56);
  EXPECT_EQ(out, sentinel.h);
  EXPECT_TRUE(peer().journal().empty());

  script({{"metodoSatGenerico", text_reply("<RETORNO><cod>6000</cod></RETORNO>")}});
  out = nullptr;
  ASSERT_EQ(OFFICELINK_sat_generico(&in.h, &out), 0);
  {
    Doc got;
    got.h = out;
    EXPECT_NE(got.text().find("<RETORNO><cod>6000</cod></RETORNO>"), std::string::npos);
  }
  Entry e(peer().journal().back());
  EXPECT_EQ(e.text({"path"}), kSatPath);
  EXPECT_EQ(e.text({"headers", "soapaction"}), "\"urn:managerSAT#metodoSatGenerico\"");
  // Request number 1 is right because the refused calls above sent nothing, as the empty journal
  // has just shown.
  EXPECT_EQ(xpath(1, "namespace-uri(//*[local-name()=\"Body\"]/*)"), "urn:managerSAT");
  EXPECT_EQ(xpath(1, "local-name(//*[local-name()=\"Body\"]/*/*)"), "strXML");
  EXPECT_EQ(e.text({"args", "strXML"}), sent);
  EXPECT_FALSE(e.has({"header"}));
  // A session goes through the redirect front.
  out = nullptr;
  ASSERT_EQ(DEDEVUR_sat_generico("SESSAO-SAT-77", &in.h, &out), 0);
  XMLWRAP_descarta(&out);
  Entry outer(peer().journal().back());
  EXPECT_EQ(outer.text({"header", "AuthenticationInfo", "service_sessao_saas"}), "SESSAO-SAT-77");
  // Failed calls leave the handle as passed; a reply not XML gives 53.
  out = sentinel.h;
  script({{"metodoSatGenerico", kFault}});
  EXPECT_EQ(OFFICELINK_sat_generico(&in.h, &out), 1);
  EXPECT_EQ(out, sentinel.h);
  closed_port(19, 1);
  EXPECT_EQ(OFFICELINK_sat_generico(&in.h, &out), 43);
  EXPECT_EQ(out, sentinel.h);
  // With the layer of another sub-operation there is no server address, so the call ends with 13
  // and the handle stays as passed.
  own_layer(19, 2);
  EXPECT_EQ(OFFICELINK_sat_generico(&in.h, &out), 13);
  EXPECT_EQ(out, sentinel.h);
  own_layer(19, 1);
  // The document is cut off inside a tag. The server did answer, so the handle is emptied, unlike
  // in the three failures before.
  script({{"metodoSatGenerico", text_reply("<nao fechado")}});
  EXPECT_EQ(OFFICELINK_sat_generico(&in.h, &out), 53);
  EXPECT_EQ(out, nullptr);
}

// The session in `sessao` with the SaaS session dropped by the layer's
// flags: it reaches the server, and the log never shows it.
TEST_F(Docs, SessionStaysOutOfTheLog) {
  own_layer(60, 10, "flags=4\n");
  // The reply repeats the session, so a log that records replies would expose it just as one
  // recording requests would.
  script({{"gravarRegistroFiscal", text_reply("<OK>SESSAO-SECRETA-4242</OK>")}});
  Doc in("<REG/>");
  const char* session = "SESSAO-SECRETA-4242";
  // 0x7F sets the seven lowest option bits at once, the 0x04 of the first pass among them.
  for (int32_t options : {0x04, 0x7F}) {
    *OFFICELINK_aponta_log_opcoes() = options;
    XMLWRAP* out = nullptr;
    ASSERT_EQ(DEDEVUR_paf_grava_registro(session, 1, 2, &in.h, &out), 0);
    XMLWRAP_descarta(&out);
  }
  *OFFICELINK_aponta_log_opcoes() = 0;
  const auto journal = peer().journal();
  // Two calls give two entries and not four: with the SaaS session dropped, neither goes through
  // the redirect front.
  ASSERT_EQ(journal.size(), 2u);
  for (const auto& line : journal) {
    Entry e(line);
    EXPECT_EQ(e.text({"path"}), kPafPath);
    EXPECT_FALSE(e.has({"header"}));
    EXPECT_EQ(e.text({"args", "sessao"}), session);
  }
  // Collects the log contents and also the file names under BASE, so a session used in a name
  // would be found too.
  const std::string all = vorn::testing::command_output(
      "cat '" + path("BASE") + "'/LGHTTPCLIENT/* 2>/dev/null; ls -R '" + path("BASE") + "'");
  ASSERT_FALSE(all.empty());
  // Shows that the calls really were logged. Without it the two absence checks below would also
  // pass on an empty log.
  EXPECT_NE(all.find("gravarRegistroFiscal"), std::string::npos) << all;
  EXPECT_EQ(all.find(session), std::string::npos) << all;
  // Looks for a fragment as well, which catches a session that was shortened or only partly
  // masked.
  EXPECT_EQ(all.find("SECRETA"), std::string::npos) << all;
}

}  // namespace
