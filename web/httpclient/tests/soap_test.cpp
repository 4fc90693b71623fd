// SOAP calls against the HTTP echo peer (the envelope checked with
// xmllint) and against a spyne SOAP 1.1 service: headers, request paths,
// the SaaS session, the one-call forms and what reaches the log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <strings.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "echo_answer.hpp"
#include "vorn/httpclient.h"
#include "vorn/jsonparse.h"
#include "vorn/testing/peers.hpp"
#include "vorn/testing/support.hpp"

namespace {

using vorn::testing::write_file;

// Ends in the middle of an attribute on purpose: a test appends the namespace and the closing
// quote and bracket, for example ws"> for urn:ws, before the body start.
const char* const kEnvelopeStart =
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:ns=\"urn:";
const char* const kBodyStart =
    "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">";
// The trailing line break is part of the expected bytes, because the request body is compared as a
// whole.
const char* const kEnd = "</SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n";

using SoapSeen = httpclient_test::EchoAnswer;
SoapSeen parse(const std::string& raw) { return httpclient_test::parse_echo(raw); }

// Sends SOAP requests to a local peer that answers with a description of what it received. A case
// writes WS0100.CFG with family(), makes a call, and parses the reply to compare path, headers and
// body with what was expected. The settings are read when a handle is created or a one-call form
// runs, so family() has to come first and can be repeated between calls. The XML helpers pass
// texts to xmllint through files in the temporary folder.
class Soap : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    peer_ = std::make_unique<vorn::testing::HttpEchoPeer>(dir());
    ASSERT_TRUE(peer_->ok()) << "the echo peer did not start";
  }
  void TearDown() override {
    peer_.reset();
    TempWorkDir::TearDown();
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(peer_->port()); }
  // The family WS<a>00.CFG of the case: WS0100.CFG.
  void family(const std::string& text) { ASSERT_TRUE(write_file(path("WS0100.CFG"), text)); }
  std::string prefix() { return path("WS"); }
  // One call through the full one-call form.
  int call(const char* action, const char* ns, const char* port_path, const char* port_name,
           const char* body, const char* session, std::string* reply, int32_t log = 0,
           int32_t* log_out = nullptr) {
    char* r = nullptr;
    // The numbers 1, 0, 0 select WS0100.CFG; the null and 0 after them mean no infix and no load
    // flags. The session may be null or empty for a call without one.
    const int rc = HTTPCLIENTSOAPCLI_C_SaaS_acessa(&r, log_out, 10, log, prefix().c_str(), ".CFG",
                                                   1, 0, 0, nullptr, 0, action, ns, port_path,
                                                   port_name, body, session);
    // A null reply becomes the text "<null>", so a case can tell it from an empty reply. The copy
    // is made before the library's buffer is released on the next line.
    if (reply) *reply = r ? r : "<null>";
    HTTPCLIENTSOAPCLI_libera_memoria(r);
    return rc;
  }
  std::string requests() { return vorn::testing::read_file(path("requests.log")); }
  // xmllint --xpath over a text.
  std::string xpath(const std::string& xml, const std::string& expr) {
    EXPECT_TRUE(write_file(path("x.xml"), xml));
    // The expression is placed between single quotes for the shell, so it has to use double quotes
    // for its own strings. Error output is captured too, which makes an xmllint failure visible in
    // the comparison.
    std::string out = vorn::testing::command_output("xmllint --xpath '" + expr + "' '" +
                                                    path("x.xml") + "' 2>&1");
    // Drops the one line break that ends the output, so results can be compared with plain
    // literals.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  bool well_formed(const std::string& xml) {
    EXPECT_TRUE(write_file(path("w.xml"), xml));
    return vorn::testing::run_command("xmllint --noout '" + path("w.xml") + "'").status == 0;
  }
  std::unique_ptr<vorn::testing::HttpEchoPeer> peer_;
};

// Checks a complete request byte by byte, then submits again on the same handle to show which
// parts start anew and which accumulate.
TEST_F(Soap, EnvelopeHeadersAndASecondSubmit) {
  family("endereco=" + address() + "\npath=svc/\n");
  HTTPCLIENTSOAPCLI* h = nullptr;
  ASSERT_EQ(HTTPCLIENTSOAPCLI_cria(&h, 10, 0, prefix().c_str(), ".CFG", 1, 0, 0), 0);
  const std::string body = "<ns:op><a>1 &amp; 2</a><b/></ns:op>";
  ASSERT_EQ(HTTPCLIENTSOAPCLI_submete(h, "#op", "ws", nullptr, "Porta", body.c_str()), 0);
  const std::string first = HTTPCLIENTSOAPCLI_pega_resposta(h);
  SoapSeen s = parse(first);
  ASSERT_TRUE(s.parsed) << first;
  EXPECT_EQ(s.method, "POST");
  // The port name is appended to the path setting as it is; the slash between them comes from
  // "svc/" in the settings.
  EXPECT_EQ(s.path, "/svc/Porta");
  EXPECT_EQ(s.version, "HTTP/1.1");
  // The body start follows the envelope start directly, so without a session no header element may
  // stand between them.
  EXPECT_EQ(s.body, std::string(kEnvelopeStart) + "ws\">" + kBodyStart + body + kEnd);
  EXPECT_TRUE(well_formed(s.body)) << s.body;
  EXPECT_EQ(xpath(s.body, "namespace-uri(/*)"), "http://schemas.xmlsoap.org/soap/envelope/");
  EXPECT_EQ(xpath(s.body, "count(/*/*[local-name()=\"Header\"])"), "0");
  EXPECT_EQ(xpath(s.body, "string(//*[local-name()=\"Body\"]/@*[local-name()=\"encodingStyle\"])"),
            "http://schemas.xmlsoap.org/soap/encoding/");
  // An action that begins with # gets the namespace in front of it: "#op" with "ws" becomes
  // urn:ws#op.
  EXPECT_EQ(s.header("SOAPAction"), "\"urn:ws#op\"");
  EXPECT_EQ(s.header("Content-Type"), "text/xml; charset=utf-8");
  EXPECT_EQ(s.header("Connection"), "close");
  EXPECT_EQ(s.header("Expect"), "<none>");
  EXPECT_NE(s.header("Accept-Encoding"), "<none>");
  // The lines of step 3 in their order.
  std::vector<std::string> order;
  for (const auto& [k, v] : s.headers)
    if (k == "SOAPAction" || k == "Content-Type" || k == "Connection") order.push_back(k);
  EXPECT_EQ(order, (std::vector<std::string>{"SOAPAction", "Content-Type", "Connection"}));

  // A second submit on the handle sends one SOAPAction, its own; the
  // namespace does not precede a qualified action.
  ASSERT_EQ(
      HTTPCLIENTSOAPCLI_submete(h, "manager#efetivarNf", "other", "/m/x.php5", nullptr, "<x/>"), 0);
  const std::string both = HTTPCLIENTSOAPCLI_pega_resposta(h);
  // The handle collects replies: after the second submit the text still begins with the first
  // reply. The second one is cut out by the length of the first before it is parsed.
  ASSERT_EQ(both.compare(0, first.size(), first), 0);
  s = parse(both.substr(first.size()));
  ASSERT_TRUE(s.parsed) << both;
  // Counting catches header lines left over from the first submit, which a lookup by name alone
  // could miss.
  EXPECT_EQ(s.count("SOAPAction"), 1);
  EXPECT_EQ(s.header("SOAPAction"), "\"urn:manager#efetivarNf\"");
  EXPECT_EQ(s.count("Content-Type"), 1);
  EXPECT_EQ(s.count("Connection"), 1);
  EXPECT_EQ(s.path, "/m/x.php5");
  // The namespace argument is still used for the envelope, although the qualified action takes no
  // part of it.
  EXPECT_NE(s.body.find("xmlns:ns=\"urn:other\""), std::string::npos);
  HTTPCLIENTSOAPCLI_destroi(h);
}

// Both settings are on at once, so this shows their joint effect: an Accept line for XML, no
// Accept-Encoding, and HTTP/1.0 in place of the 1.1 seen without them.
TEST_F(Soap, DebugFlagAndHttp10) {
  family("endereco=" + address() + "\npath=svc\ndepurando=1\nflags=1\n");
  std::string reply;
  ASSERT_EQ(call("#op", "ws", "/p.php5", nullptr, "<x/>", nullptr, &reply), 0) << reply;
  const SoapSeen s = parse(reply);
  EXPECT_EQ(s.header("Accept"), "text/xml");
  EXPECT_EQ(s.header("Accept-Encoding"), "<none>");
  EXPECT_EQ(s.version, "HTTP/1.0");
  EXPECT_EQ(s.header("Connection"), "close");
}

TEST_F(Soap, RequestPaths) {
  struct Row {
    std::string settings;
    const char* port_path;
    const char* port_name;
    int rc;
    std::string path;
  };
  // A forced path beats the caller's path. A path_base takes the place of the /manager folder, or
  // is put in front when there is none, and its leading slashes do not count. Without a port path,
  // "srv" and "Porta" are joined with no slash; with no path setting either, the call is refused
  // with 35.
  const std::vector<Row> rows = {
      {"path_forcado=svc/a.php5\n", "/manager/x.php5", "P", 0, "/svc/a.php5"},
      {"path_base=loja1\n", "/manager/manager_webservices.php5", nullptr, 0,
       "/loja1/manager_webservices.php5"},
      {"path_base=//loja1\n", "/manager/manager_webservices.php5", nullptr, 0,
       "/loja1/manager_webservices.php5"},
      {"path_base=base\n", "/x.php5", nullptr, 0, "/base/x.php5"},
      {"", "/manager/x.php5", nullptr, 0, "/manager/x.php5"},
      {"path=srv\n", nullptr, "Porta", 0, "/srvPorta"},
      {"", nullptr, "Porta", 35, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.settings + (row.port_path ? row.port_path : "(null)"));
    ::unlink(path("requests.log").c_str());
    // Each row rewrites the settings file in full, so a path setting from the row before cannot
    // leak into this one.
    family("endereco=" + address() + "\n" + row.settings);
    std::string reply;
    EXPECT_EQ(call("#op", "ws", row.port_path, row.port_name, "<x/>", nullptr, &reply), row.rc);
    if (row.rc == 0) {
      EXPECT_EQ(parse(reply).path, row.path) << reply;
    } else {
      EXPECT_EQ(reply, "<null>");
      // The request log was removed at the top of the loop, so an empty text shows that the
      // refusal came before any traffic.
      EXPECT_EQ(requests(), "");  // nothing was sent
    }
  }
}

// Follows a session through its effects: the request goes to the redirect server, a header element
// carries the session and the wanted service path, and error codes depend on whether a session is
// present.
TEST_F(Soap, SaasSessionRows) {
  const std::string saas =
      "endereco=" + address() + "\npath=svc\nsaas_endereco=" + address() + "\nsaas_path=redir\n";
  family(saas);
  std::string reply;
  // The session holds characters that are special in XML. The markup characters and the ampersand
  // have to be escaped for the envelope to stay well formed, while the double quote may stay as it
  // is in element text.
  ASSERT_EQ(call("#op", "ws", "/m/w.php5", nullptr, "<x/>", "S<&>1\"", &reply), 0);
  SoapSeen s = parse(reply);
  EXPECT_EQ(s.path, "/redir");
  EXPECT_EQ(s.query, "sou_pdv=1");  // the call has a body: only sou_pdv
  EXPECT_TRUE(well_formed(s.body)) << s.body;
  EXPECT_EQ(xpath(s.body, "string(//*[local-name()=\"service_sessao_saas\"])"), "S<&>1\"");
  // The path the caller asked for travels inside the header, since the request itself goes to
  // /redir.
  EXPECT_EQ(xpath(s.body, "string(//*[local-name()=\"saas_service\"])"), "/m/w.php5");
  EXPECT_NE(s.body.find("<service_sessao_saas>S&lt;&amp;&gt;1\"</service_sessao_saas>"),
            std::string::npos)
      << s.body;
  // An ordinary session comes out as it is.
  ASSERT_EQ(call("#op", "ws", "/m/w.php5", nullptr, "<x/>", "abc123", &reply), 0);
  EXPECT_NE(
      parse(reply).body.find("<SOAP-ENV:Header><ns:AuthenticationInfo><service_sessao_saas>abc123"
                             "</service_sessao_saas><saas_service>/m/w.php5</saas_service>"
                             "</ns:AuthenticationInfo></SOAP-ENV:Header>"),
      std::string::npos);

  // Flags bit 2: no header, the service URL itself.
  family(saas + "flags=4\n");
  // Same call and same session as before; the flag alone sends it straight to the service path.
  ASSERT_EQ(call("#op", "ws", "/m/w.php5", nullptr, "<x/>", "abc123", &reply), 0);
  s = parse(reply);
  EXPECT_EQ(s.path, "/m/w.php5");
  EXPECT_EQ(s.query, "");
  EXPECT_EQ(s.body.find("Header"), std::string::npos);

  // 500 from the redirect server with a session is 32; 404 is 31; 500
  // without a session is 31.
  family(saas + "saas_path=status/500\n");
  EXPECT_EQ(call("#op", "ws", "/m/w.php5", nullptr, "<x/>", "abc123", &reply), 32);
  EXPECT_EQ(reply, "<null>");
  family(saas + "saas_path=status/404\n");
  EXPECT_EQ(call("#op", "ws", "/m/w.php5", nullptr, "<x/>", "abc123", &reply), 31);
  family(saas);
  EXPECT_EQ(call("#op", "ws", "/status/500", nullptr, "<x/>", nullptr, &reply), 31);
  // An empty session counts as no session: the result is 31, not the 32 kept for a 500 during a
  // session.
  EXPECT_EQ(call("#op", "ws", "/status/500", nullptr, "<x/>", "", &reply), 31);

  // Without an address: 34 and no reply.
  family("path=svc\n");
  // A starting text that differs from "<null>" proves that the failed call set the result.
  reply = "untouched";
  EXPECT_EQ(call("#op", "ws", "/m/w.php5", nullptr, "<x/>", "abc123", &reply), 34);
  EXPECT_EQ(reply, "<null>");
}

// Runs the six one-call forms with equal arguments and demands the same body within each group,
// those without a session and those with one.
TEST_F(Soap, EveryOneCallFormSendsTheSameRequest) {
  family("endereco=" + address() +
         "\npath=svc\nopcoes_or=8\nopcoes_and=1\nsaas_endereco=" + address() + "\n");
  // The infix forms read this file too: the same values.
  ASSERT_TRUE(write_file(path("WS0100_I.CFG"), "path=svc\n"));
  const std::string p = prefix();
  const char* pc = p.c_str();
  const char* body = "<ns:op>x</ns:op>";
  struct Form {
    const char* name;
    bool session;
    std::function<int(char**, int32_t*)> call;
  };
  // The forms differ only in the extra arguments they take: the infix, the load flags and the
  // session. The rest is kept equal so that a difference in the request can only come from the
  // form itself.
  const std::vector<Form> forms = {
      {"acessa", false,
       [&](char** r, int32_t* o) {
         return HTTPCLIENTSOAPCLI_acessa(r, o, 10, 3, pc, ".CFG", 1, 0, 0, "#op", "ws", "/a/b.php5",
                                         "N", body);
       }},
      {"B_acessa", false,
       [&](char** r, int32_t* o) {
         return HTTPCLIENTSOAPCLI_B_acessa(r, o, 10, 3, pc, ".CFG", 1, 0, 0, "_I", "#op", "ws",
                                           "/a/b.php5", "N", body);
       }},
      {"C_acessa", false,
       [&](char** r, int32_t* o) {
         return HTTPCLIENTSOAPCLI_C_acessa(r, o, 10, 3, pc, ".CFG", 1, 0, 0, "_I", 0, "#op", "ws",
                                           "/a/b.php5", "N", body);
       }},
      {"SaaS_acessa", true,
       [&](char** r, int32_t* o) {
         return HTTPCLIENTSOAPCLI_SaaS_acessa(r, o, 10, 3, pc, ".CFG", 1, 0, 0, "#op", "ws",
                                              "/a/b.php5", "N", body, "SES1");
       }},
      {"B_SaaS_acessa", true,
       [&](char** r, int32_t* o) {
         return HTTPCLIENTSOAPCLI_B_SaaS_acessa(r, o, 10, 3, pc, ".CFG", 1, 0, 0, "_I", "#op", "ws",
                                                "/a/b.php5", "N", body, "SES1");
       }},
      {"C_SaaS_acessa", true,
       [&](char** r, int32_t* o) {
         return HTTPCLIENTSOAPCLI_C_SaaS_acessa(r, o, 10, 3, pc, ".CFG", 1, 0, 0, "_I", 0, "#op",
                                                "ws", "/a/b.php5", "N", body, "SES1");
       }},
  };
  std::string plain_body, saas_body;
  for (const auto& f : forms) {
    SCOPED_TRACE(f.name);
    char* r = nullptr;
    // Starts at a value no form should report, so an output that was not written fails the check
    // on the log options.
    int32_t log = -1;
    ASSERT_EQ(f.call(&r, &log), 0);
    ASSERT_NE(r, nullptr);
    const SoapSeen s = parse(r);
    HTTPCLIENTSOAPCLI_libera_memoria(r);
    // 3 with 8 added is 11, and clearing bit 0 leaves 10. The caller's log value is thus changed
    // by the file before it is reported back.
    EXPECT_EQ(log, 0x0A);  // 3, then _or 8, then _and 1
    EXPECT_EQ(s.header("SOAPAction"), "\"urn:ws#op\"");
    std::string& same = f.session ? saas_body : plain_body;
    // The first form of each group supplies the reference body and the later ones are compared
    // with it. For that first form the comparison on the next line is trivially true.
    if (same.empty()) same = s.body;
    EXPECT_EQ(s.body, same);
    if (f.session) {
      // This path is the default for the redirect server, because the settings here give
      // saas_endereco but no saas_path.
      EXPECT_EQ(s.path, "/manager_saas/saas_redirect.php5");
      EXPECT_NE(s.body.find(">SES1<"), std::string::npos);
    } else {
      EXPECT_EQ(s.path, "/a/b.php5");
    }
  }
  EXPECT_NE(plain_body.find(std::string(kBodyStart) + body + kEnd), std::string::npos);
}

// Covers the functions that read one setting without a handle, and the calls that get a null or
// unconfigured handle.
TEST_F(Soap, ReadersOfTheFamily) {
  family("endereco=h.example:81\npath=/svc/x\n");
  ASSERT_TRUE(write_file(path("WS0000_I.CFG"), "endereco=i.example\n"));
  ASSERT_TRUE(write_file(path("EMPTY0100.CFG"), "timeout=4\n"));
  struct Row {
    char* got;
    const char* want;
  };
  const std::string p = prefix(), e = path("EMPTY");
  // With infix "_I" the address of WS0000_I.CFG overrides that of WS0100.CFG, so infix files come
  // after the plain ones. Load flag 1 skips the 0000 file and the plain address returns; flag 2
  // supplies the built-in address. A missing address gives null, but a missing path gives an empty
  // string.
  const std::vector<Row> rows = {
      {HTTPCLIENTSOAPCLI_le_endereco_de_cfg(p.c_str(), ".CFG", 1, 0, 0), "h.example:81"},
      {HTTPCLIENTSOAPCLI_B_le_ender_de_cfg(p.c_str(), ".CFG", 1, 0, 0, "_I"), "i.example"},
      {HTTPCLIENTSOAPCLI_C_le_ender_de_cfg(p.c_str(), ".CFG", 1, 0, 0, "_I", 1), "h.example:81"},
      {HTTPCLIENTSOAPCLI_C_le_ender_de_cfg(e.c_str(), ".CFG", 1, 0, 0, nullptr, 2),
       "127.0.0.1:9090"},
      {HTTPCLIENTSOAPCLI_le_endereco_de_cfg(e.c_str(), ".CFG", 1, 0, 0), nullptr},
      {HTTPCLIENTSOAPCLI_le_endereco_de_cfg(nullptr, ".CFG", 1, 0, 0), nullptr},
      {HTTPCLIENTSOAPCLI_C_le_path_de_cfg(p.c_str(), ".CFG", 1, 0, 0, nullptr, 0), "svc/x"},
      {HTTPCLIENTSOAPCLI_C_le_path_de_cfg(e.c_str(), ".CFG", 1, 0, 0, nullptr, 0), ""},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    if (rows[i].want) {
      ASSERT_NE(rows[i].got, nullptr);
      EXPECT_STREQ(rows[i].got, rows[i].want);
    } else {
      EXPECT_EQ(rows[i].got, nullptr);
    }
    // Each row owns the text its reader returned, so it is released here once the checks are done;
    // null rows go through the same call.
    HTTPCLIENTSOAPCLI_libera_memoria(rows[i].got);
  }
  // A handle without settings has no address problem; a handle without a
  // response string answers 10 (not reachable here), and null is refused.
  EXPECT_EQ(HTTPCLIENTSOAPCLI_submete(nullptr, "#a", "b", "/c", nullptr, "<d/>"), 9);
  EXPECT_STREQ(HTTPCLIENTSOAPCLI_pega_resposta(nullptr), "");
  HTTPCLIENTSOAPCLI* h = nullptr;
  // Unlike the allocation failure code 9, this 34 still leaves a handle in the variable, so the
  // caller has to destroy it even though the creation did not answer 0.
  EXPECT_EQ(HTTPCLIENTSOAPCLI_C_cria(&h, 5, 0, e.c_str(), ".CFG", 1, 0, 0, nullptr, 0), 34);
  ASSERT_NE(h, nullptr);  // stored all the same
  EXPECT_EQ(HTTPCLIENTSOAPCLI_submete(h, "#a", "b", "/c", nullptr, "<d/>"), 34);
  HTTPCLIENTSOAPCLI_destroi(h);
  HTTPCLIENTSOAPCLI_destroi(nullptr);
}

// Repeats the exchange with an independent SOAP implementation, which has to accept the envelope
// and the action header and not just echo them.
TEST_F(Soap, AgainstARealSoapService) {
  vorn::testing::SoapServicePeer service(dir());
  ASSERT_TRUE(service.ok()) << "the spyne service did not start";
  family("endereco=127.0.0.1:" + std::to_string(service.port()) + "\n");
  std::string reply;
  // The text mixes UTF-8 bytes with escaped markup. The service decodes it and sends it back, and
  // the XPath string value below is the unescaped text, so encoding is checked in both directions.
  ASSERT_EQ(call("#eco", "vornws", "/ws/servico", nullptr,
                 "<ns:eco><ns:texto>ol\xc3\xa1 &lt;1&gt;</ns:texto></ns:eco>", nullptr, &reply),
            0)
      << reply;
  EXPECT_EQ(xpath(reply, "string(//*[local-name()=\"ecoResult\"])"), "ol\xc3\xa1 <1>") << reply;
  // The service answers this operation with a fault, which SOAP 1.1 sends with HTTP status 500.
  // The caller sees 31 and no reply text, as with the plain 500 tested before.
  EXPECT_EQ(call("#falha", "vornws", "/ws/servico", nullptr,
                 "<ns:falha><ns:texto>ruim</ns:texto></ns:falha>", nullptr, &reply),
            31);
  EXPECT_EQ(reply, "<null>");
}

// The back-office login fields, the new password and the sessions never
// reach the log in the clear, whatever the log options.
TEST_F(Soap, BackOfficeSecretsStayOutOfTheLog) {
  // 0x7F has to stay first: its round writes the log configuration, and the log is read from its
  // folder, BASE127, at the end. The folders of the other two rounds are created but receive no
  // log.
  for (const int32_t options : {0x7F, 0x70, 0x07}) {
    SCOPED_TRACE(options);
    const std::string base = path("BASE" + std::to_string(options));
    ASSERT_EQ(::mkdir(base.c_str(), 0755), 0);
    // The channel reads LOGCORE.CFG once per process: one folder per run
    // would need a process each, so every run appends to the first folder.
    if (options == 0x7F) {
      ASSERT_TRUE(write_file(path("LOGCORE.CFG"), "BASE=" + base + "\r\n"));
    }
    ASSERT_TRUE(write_file(path("login.xml"),
                           "<r><ns:autenticarUsuarioResponse><return>NEWSESSION99</return>"
                           "</ns:autenticarUsuarioResponse></r>"));
    family("endereco=" + address() + "\npath=svc\nsaas_endereco=" + address() +
           "\nsaas_path=redir\n");
    std::string reply;
    // The peer serves login.xml as the answer, so secrets pass in both directions: key and
    // passwords in the request, a new session in the reply. The password element appears with and
    // without a prefix because both spellings have to be masked.
    ASSERT_EQ(call("#autenticarUsuario", "manager", "/file/login.xml", nullptr,
                   "<ns:autenticarUsuario><ns:usuario>joe</ns:usuario><ns:chave>KEY4242</ns:chave>"
                   "<ns:senha>PASS4242</ns:senha><senha>PLAIN4242</senha></ns:autenticarUsuario>",
                   nullptr, &reply, options),
              0);
    // Masking applies to the log alone; the caller still receives the session in full.
    EXPECT_NE(reply.find("NEWSESSION99"), std::string::npos);
    ASSERT_EQ(call("#trocarSenha", "manager", "/m/w.php5", nullptr,
                   "<ns:trocarSenha><ANovaSenha>NOVA4242</ANovaSenha></ns:trocarSenha>",
                   "OLDSESSION77", &reply, options),
              0);
    // With flags=4 no session header is sent, so in the next call the session stands in an
    // ordinary body element. That is a different place to mask from the header used by the call
    // before.
    family("endereco=" + address() + "\npath=svc\nflags=4\n");
    ASSERT_EQ(call("#consulta", "manager", "/m/w.php5", nullptr,
                   "<ns:consulta><sessao>NEWSESSION99</sessao></ns:consulta>", "NEWSESSION99",
                   &reply, options),
              0);
  }
  const std::string log =
      vorn::testing::command_output("cat '" + path("BASE127") + "'/LGHTTPCLIENT/*.VG1 2>/dev/null");
  // An empty log would let the search for secrets pass without proving anything.
  ASSERT_FALSE(log.empty());
  for (const char* secret :
       {"KEY4242", "PASS4242", "PLAIN4242", "NOVA4242", "NEWSESSION99", "OLDSESSION77"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
  // The masked elements and the two line labels show that the requests and replies were in fact
  // logged, so the secrets are missing because they were replaced and not because nothing was
  // written.
  for (const char* mask : {"<ns:chave>***</ns:chave>", "<ns:senha>***</ns:senha>",
                           "<senha>***</senha>", "<ANovaSenha>***</ANovaSenha>", "Resp:", "RxD:"})
    EXPECT_NE(log.find(mask), std::string::npos) << mask << "\n" << log;
}

}  // namespace
