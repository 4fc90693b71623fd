// Loyalty access on both routes, the retaguarda pass-through and the PAF
// requests through libofficelinkb.so and the real HTTP client against the
// node-soap peer: the wire, each request's own layers, reply documents and
// files, the direct route's envelope and reply rows, dump files, and the
// refusals that send nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "vorn/testing/tcp.hpp"
#include "vorn/xmlwrap.h"

namespace {

using officelinkb_test::Doc;
using officelinkb_test::Entry;
using officelinkb_test::json_string;
using officelinkb_test::PeerCase;
using officelinkb_test::trimmed;
using vorn::testing::command_output;
using vorn::testing::file_exists;
using vorn::testing::read_file;
using vorn::testing::write_file;

// json_string supplies the quotes and the escapes, so the text may hold markup or line breaks as
// it stands and the peer does the XML escaping when it builds the return element.
std::string passagem_text_reply(const std::string& text) {
  return "{\"reply\": {\"return\": " + json_string(text) + "}}";
}
// The envelope becomes the response body as written, with status 200, so a code the call gives
// comes from reading the body and not from the HTTP status.
std::string raw_reply(const std::string& envelope) {
  return "{\"raw\": " + json_string(envelope) + ", \"status\": 200}";
}
// node-soap's own document-style answer: the text goes into
// FidelizAcessoResult as given (already escaped).
std::string direct_reply(const std::string& escaped) {
  return "{\"xml\": " + json_string(escaped) + "}";
}

// The text goes straight inside the envelope element and no soap:Body is added. Callers write
// their own, which lets a row send an envelope that has only a header.
std::string envelope(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
         "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">" +
         body + "</soap:Envelope>";
}

// The direct route's body for a serialised document and the two numbers,
// written here from the request's published form.
std::string direct_body(const std::string& cdata, int loja, int pdv) {
  // The whole body is compared for equality on the wire, so the blank before the closing bracket
  // of the opening tag, the order of the elements and the lack of line breaks are all part of the
  // expected text.
  return "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "><soapenv:Header/><soapenv:Body><sAxml_envio><![CDATA[" +
         cdata + "]]></sAxml_envio><nACodLojaTrans>" + std::to_string(loja) +
         "</nACodLojaTrans><nACodPDVTrans>" + std::to_string(pdv) +
         "</nACodPDVTrans></soapenv:Body></soapenv:Envelope>";
}

// The handle emptied of an earlier reply: the calls forget what it held.
XMLWRAP** fresh(Doc& d) {
  XMLWRAP_descarta(&d.h);
  return &d.h;
}

// Sets up the peer's answers and the configuration files that lead the library to it. A test picks
// a route by the files it writes, then reads the peer's journal to see what was sent. The log
// options are reached through a pointer from the library and outlive a test, so they are cleared
// on both sides of it.
class Passagem : public PeerCase {
 protected:
  void SetUp() override {
    PeerCase::SetUp();
    *OFFICELINK_aponta_log_opcoes() = 0;
  }
  void TearDown() override {
    *OFFICELINK_aponta_log_opcoes() = 0;
    PeerCase::TearDown();
  }
  // Gives the peer one step for each operation, as in {"A": [s1], "B": [s2]}. Tests make many
  // calls on one script and count on the same step answering them again. A failed ASSERT in this
  // helper or the two below leaves the helper only; the test goes on.
  void script(const std::map<std::string, std::string>& steps) {
    std::string json = "{";
    for (const auto& [op, step] : steps) {
      // The text starts as a lone brace of size 1, so the first operation gets no comma and the
      // later ones do.
      if (json.size() > 1) json += ", ";
      json += "\"" + op + "\": [" + step + "]";
    }
    ASSERT_TRUE(peer().script(json + "}"));
  }
  // endereco only in the pair's own file, path only in (service, 99).
  void layers(int service, int sub, const std::string& extra = "") {
    // For service 18 and sub 1 the names are VMWS1801.CFG and VMWS1899.CFG. With the address in
    // one and the path in the other, a request built from both settings shows that both layers
    // were read.
    char own[32], common[32];
    std::snprintf(own, sizeof own, "VMWS%02d%02d.CFG", service, sub);
    std::snprintf(common, sizeof common, "VMWS%02d99.CFG", service);
    ASSERT_TRUE(write_file(path(own), "endereco=" + peer().address() +
                                          "\nsaas_endereco=" + peer().address() + "\n" + extra));
    ASSERT_TRUE(write_file(path(common), "path=ws/\n"));
  }
  // Writing this file does more than set values: its presence moves the loyalty calls from the
  // server's route to the direct one.
  void fdlzb(const std::string& settings) {
    ASSERT_TRUE(write_file(path("FDLZB.CFG"), "endereco=" + peer().address() + "\n" + settings));
  }
  // The raw text of the journal, for searches that must cover whatever was recorded and not just
  // one named field.
  std::string journal_text() { return read_file(peer().dir() + "/requests.jsonl"); }
  // Refusals are proved by this count staying the same across a call.
  size_t requests() { return peer().journal().size(); }
};

// ---- Loyalty through the back-office server --------------------------------

TEST_F(Passagem, LoyaltyThroughTheServer) {
  // There is no FDLZB.CFG in this test, so the loyalty call takes the server's route and reads the
  // layers of service 18.
  layers(18, 1);
  script({{"FidelizAcesso", passagem_text_reply("<FIDELIZ><pontos>12</pontos></FIDELIZ>")}});
  Doc in("<CONSULTA><cpf>123</cpf></CONSULTA>");
  // Serialised before the call, so the comparison with Axml_envio does not depend on what the call
  // does to the document.
  const std::string sent = in.text();
  Doc out;
  ASSERT_EQ(OFFICELINK_acessa_fidelizacao(7, 42, &in.h, fresh(out)), 0);
  EXPECT_TRUE(XMLWRAP_root_igual(&out.h, "FIDELIZ"));
  char pontos[8] = "";
  ASSERT_EQ(XMLWRAP_extrai_texto_de_tag(&out.h, -1, "pontos", pontos, sizeof pontos, 0), 0);
  EXPECT_STREQ(pontos, "12");
  auto journal = peer().journal();
  ASSERT_EQ(journal.size(), 1u);
  Entry e(journal[0]);
  EXPECT_EQ(e.text({"path"}), "/manager/web_services/fideliz/server.php5");
  EXPECT_EQ(e.text({"headers", "soapaction"}), "\"urn:nsfideliz#FidelizAcesso\"");
  EXPECT_EQ(e.text({"args", "Axml_envio"}), trimmed(sent));
  EXPECT_EQ(e.text({"args", "ACodLojaTrans"}), "7");
  EXPECT_EQ(e.text({"args", "ACodPDVTrans"}), "42");
  // The lookups by name above would pass in any order, so the order of the elements is read from
  // the recorded body. local-name() keeps the check free of the prefixes in use.
  EXPECT_EQ(xpath(1, "local-name(//*[local-name()=\"Body\"]/*/*[1])"), "Axml_envio");
  EXPECT_EQ(xpath(1, "local-name(//*[local-name()=\"Body\"]/*/*[2])"), "ACodLojaTrans");
  EXPECT_EQ(xpath(1, "local-name(//*[local-name()=\"Body\"]/*/*[3])"), "ACodPDVTrans");

  // A return that is not XML; an input handle without a document.
  script({{"FidelizAcesso", passagem_text_reply("nada")}});
  EXPECT_EQ(OFFICELINK_acessa_fidelizacao(7, 42, &in.h, fresh(out)), 53);
  Doc empty;
  EXPECT_EQ(OFFICELINK_acessa_fidelizacao(7, 42, &empty.h, fresh(out)), 56);
  EXPECT_EQ(OFFICELINK_acessa_fidelizacao(7, 42, nullptr, fresh(out)), 56);
  // The two are the first call and the one answered with "nada". Neither of the calls that gave 56
  // reached the peer.
  EXPECT_EQ(requests(), 2u);
  // No output handle: the call is made, the document cannot land.
  script({{"FidelizAcesso", passagem_text_reply("<FIDELIZ/>")}});
  EXPECT_EQ(OFFICELINK_acessa_fidelizacao(7, 42, &in.h, nullptr), 53);
  EXPECT_EQ(requests(), 3u);
}

// Copies are numbered by i % 10: calls 1 to 9 write FDLZ0001.XML to FDLZ0009.XML and the tenth
// writes FDLZ0000.XML. Option value 8, which is bit 3, turns them on.
TEST_F(Passagem, LoyaltyCopiesRunOneToNineThenZero) {
  layers(18, 1);
  script({{"FidelizAcesso", passagem_text_reply("<FIDELIZ><n>1</n></FIDELIZ>")}});
  *OFFICELINK_aponta_log_opcoes() = 8;
  Doc in("<C/>");
  for (int i = 1; i <= 10; ++i) {
    Doc out;
    ASSERT_EQ(OFFICELINK_acessa_fidelizacao(1, 2, &in.h, fresh(out)), 0);
    char name[32];
    std::snprintf(name, sizeof name, "FDLZ%04d.XML", i % 10);
    EXPECT_TRUE(file_exists(path(name))) << name;
  }
  // Files 1 and 2 are both removed so that the eleventh call shows where the count stands: number
  // 1 must come back and number 2 must stay away.
  ASSERT_EQ(std::remove(path("FDLZ0001.XML").c_str()), 0);
  ASSERT_EQ(std::remove(path("FDLZ0002.XML").c_str()), 0);
  Doc out;
  ASSERT_EQ(OFFICELINK_acessa_fidelizacao(1, 2, &in.h, fresh(out)), 0);
  EXPECT_TRUE(file_exists(path("FDLZ0001.XML")));
  EXPECT_FALSE(file_exists(path("FDLZ0002.XML")));
  // The canonical form drops the XML declaration and settles quoting, so the comparison rests on
  // the document and not on how it was saved.
  EXPECT_EQ(command_output("xmllint --c14n '" + path("FDLZ0001.XML") + "'"),
            "<FIDELIZ><n>1</n></FIDELIZ>");
}

// One call with a session leaves two journal entries: first the request as it reached the loyalty
// path, then the outer one to the redirect front, which carries the session in its SOAP header.
TEST_F(Passagem, LoyaltySessionGoesThroughTheRedirectFront) {
  layers(18, 1);
  script({{"FidelizAcesso", passagem_text_reply("<FIDELIZ/>")}});
  Doc in("<C/>");
  Doc out;
  ASSERT_EQ(DEDEVUR_acessa_fidelizacao("SESSAO-FIDELIZ-7788", 1, 2, &in.h, fresh(out)), 0);
  const auto journal = peer().journal();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(Entry(journal[0]).text({"path"}), "/manager/web_services/fideliz/server.php5");
  Entry outer(journal[1]);
  EXPECT_EQ(outer.text({"path"}), "/manager_saas/saas_redirect.php5");
  EXPECT_EQ(outer.text({"header", "AuthenticationInfo", "service_sessao_saas"}),
            "SESSAO-FIDELIZ-7788");
}

// ---- Loyalty straight to the loyalty service -------------------------------

TEST_F(Passagem, DirectRouteEnvelopeOnTheWire) {
  layers(18, 1);  // the server's route is there too: the journal shows which runs
  fdlzb("path=ws/\n");
  script({{"FidelizAcesso", direct_reply("&lt;RESP&gt;&lt;ok&gt;S&lt;/ok&gt;&lt;/RESP&gt;")}});
  // The two documents test different things. The first holds an escaped character that must not be
  // unescaped or escaped twice; the second holds a CDATA section whose end mark would close the
  // envelope's own section too early.
  Doc plain("<CONSULTA><cpf>1 &lt; 2</cpf></CONSULTA>");
  Doc own_cdata("<CONSULTA><![CDATA[<a>&amp;</a>]]></CONSULTA>");
  const std::string plain_text = plain.text();
  const std::string own_text = own_cdata.text();
  // Guards the test itself: if serialising turned the section into escaped text, there would be no
  // end mark to split and the second case would prove nothing.
  ASSERT_NE(own_text.find("]]>"), std::string::npos);
  std::string split = own_text;
  // Each end mark is cut in two across sections: "a]]>b" becomes "a]]]]><![CDATA[>b", where the
  // first section ends in "a]]" and the next starts with ">b". The replacement is 15 characters
  // long and itself contains the mark, so the search must step over all of it or it would never
  // end.
  for (size_t at = 0; (at = split.find("]]>", at)) != std::string::npos; at += 15)
    split.replace(at, 3, "]]]]><![CDATA[>");
  struct Case {
    Doc* doc;
    std::string serialised;
    std::string cdata;
  };
  // The plain document has no end mark, so its text in the envelope equals its serialised form.
  // The other one differs between the two.
  const Case cases[] = {{&plain, plain_text, plain_text}, {&own_cdata, own_text, split}};
  int n = 0;
  for (const Case& c : cases) {
    ++n;
    Doc out;
    ASSERT_EQ(OFFICELINK_acessa_fidelizacao(31, 32, &c.doc->h, fresh(out)), 0);
    EXPECT_TRUE(XMLWRAP_root_igual(&out.h, "RESP"));
    const auto journal = peer().journal();
    // Each case sends exactly one request, so n is also the number of the recorded body read
    // below.
    ASSERT_EQ(journal.size(), static_cast<size_t>(n));
    Entry e(journal.back());
    EXPECT_EQ(e.text({"path"}), "/WSFIDELIZPDV_WEB/awws/nsfideliz.awws");
    // The action joins its parts with a slash here, while the server's route uses "#" for the same
    // operation.
    EXPECT_EQ(e.text({"headers", "soapaction"}), "\"urn:nsfideliz/FidelizAcesso\"");
    EXPECT_EQ(e.text({"headers", "content-type"}), "text/xml; charset=utf-8");
    EXPECT_EQ(e.text({"headers", "connection"}), "close");
    EXPECT_EQ(e.text({"version"}), "1.1");
    // Byte for byte, which also fixes the order of the elements and the split of the CDATA text.
    EXPECT_EQ(peer().body(n), direct_body(c.cdata, 31, 32));
    // The document reaches the server whole: by xmllint and by node-soap.
    EXPECT_EQ(trimmed(xpath(n, "string(//sAxml_envio)")), trimmed(c.serialised));
    EXPECT_EQ(e.text({"args"}), trimmed(c.serialised));
    EXPECT_EQ(xpath(n, "string(//nACodLojaTrans)"), "31");
    EXPECT_EQ(xpath(n, "string(//nACodPDVTrans)"), "32");
  }
}

TEST_F(Passagem, DirectRoutePathsAndVersion) {
  script({{"FidelizAcesso", direct_reply("&lt;R/&gt;")}});
  struct Row {
    const char* settings;
    const char* path;
    int code;
    const char* version;
  };
  // "path=ws/" gives the same path as no setting at all. path_base replaces the folders, loses its
  // leading slashes and keeps the file name; path_forcado replaces the whole path and wins over
  // path_base. flags=1 changes the HTTP version. The peer does not serve the last four paths,
  // hence 31, but it still records them.
  const Row rows[] = {
      {"path=ws/\n", "/WSFIDELIZPDV_WEB/awws/nsfideliz.awws", 0, "1.1"},
      {"", "/WSFIDELIZPDV_WEB/awws/nsfideliz.awws", 0, "1.1"},
      {"path=ws/\nflags=1\n", "/WSFIDELIZPDV_WEB/awws/nsfideliz.awws", 0, "1.0"},
      {"path_base=base\n", "/base/nsfideliz.awws", 31, "1.1"},
      {"path_base=//base\npath=ws/\n", "/base/nsfideliz.awws", 31, "1.1"},
      {"path_forcado=x/y\n", "/x/y", 31, "1.1"},
      {"path_forcado=x/y\npath_base=base\n", "/x/y", 31, "1.1"},
  };
  Doc in("<C/>");
  size_t n = 0;
  for (const Row& r : rows) {
    fdlzb(r.settings);
    Doc out;
    EXPECT_EQ(OFFICELINK_acessa_fidelizacao(1, 2, &in.h, fresh(out)), r.code) << r.settings;
    const auto journal = peer().journal();
    // The count must grow by one even on the rows that give 31: the request is sent and the
    // failure comes from the answer.
    ASSERT_EQ(journal.size(), ++n) << r.settings;
    Entry e(journal.back());
    EXPECT_EQ(e.text({"path"}), r.path) << r.settings;
    EXPECT_EQ(e.text({"version"}), r.version) << r.settings;
  }
}

TEST_F(Passagem, DirectRouteIsChosenByThePresenceOfTheFile) {
  layers(18, 1);
  script({{"FidelizAcesso", passagem_text_reply("<FIDELIZ/>")}});
  Doc in("<C/>");
  Doc out;
  // Without the file: the server's route.
  ASSERT_EQ(OFFICELINK_acessa_fidelizacao(1, 2, &in.h, fresh(out)), 0);
  ASSERT_EQ(requests(), 1u);
  EXPECT_EQ(Entry(peer().journal()[0]).text({"path"}), "/manager/web_services/fideliz/server.php5");
  // A folder of that name counts as present and holds no settings: the
  // direct route runs with no address, and the server hears nothing.
  ASSERT_EQ(::mkdir(path("FDLZB.CFG").c_str(), 0755), 0);
  const int code = OFFICELINK_acessa_fidelizacao(1, 2, &in.h, fresh(out));
  // The exact code is left open; what matters is that the call fails and does not fall back to the
  // server's route.
  EXPECT_NE(code, 0);
  EXPECT_EQ(requests(), 1u);
  // The folder goes before the lower-case file is written, so that file is the sole match for the
  // name on the next call.
  ASSERT_EQ(::rmdir(path("FDLZB.CFG").c_str()), 0);
  // Any case of the name.
  ASSERT_TRUE(write_file(path("fdlzb.cfg"), "endereco=" + peer().address() + "\n"));
  // The reply form changes with the route: the direct one reads FidelizAcessoResult, the server's
  // one a return element.
  script({{"FidelizAcesso", direct_reply("&lt;R/&gt;")}});
  ASSERT_EQ(OFFICELINK_acessa_fidelizacao(1, 2, &in.h, fresh(out)), 0);
  ASSERT_EQ(requests(), 2u);
  EXPECT_EQ(Entry(peer().journal()[1]).text({"path"}), "/WSFIDELIZPDV_WEB/awws/nsfideliz.awws");
}

TEST_F(Passagem, DirectReplyRows) {
  fdlzb("");
  struct Row {
    std::string step;
    int code;
    const char* root;  // the document in the handle, or null for none
  };
  // The codes tell how far the reading got: 53 when the reply is not XML, 54 with no soap:Body, 55
  // when the result is not directly inside the Body, 50 when it is empty and 57 when its text is
  // not a document. The third row wraps the result one level deeper than the second, which is
  // enough to turn 0 into 55.
  const Row rows[] = {
      {direct_reply("&lt;?xml version=\"1.0\"?&gt;&lt;RESP a=\"1\"&gt;caf\xC3\xA9&lt;/RESP&gt;"), 0,
       "RESP"},
      {raw_reply(envelope("<soap:Body><FidelizAcessoResult>&lt;DOC&gt;&amp;amp;&lt;/DOC&gt;"
                          "</FidelizAcessoResult></soap:Body>")),
       0, "DOC"},
      {raw_reply(envelope("<soap:Body><FidelizAcessoResponse><FidelizAcessoResult>&lt;D/&gt;"
                          "</FidelizAcessoResult></FidelizAcessoResponse></soap:Body>")),
       55, nullptr},
      {raw_reply(envelope("<soap:Body><FidelizAcessoResult></FidelizAcessoResult></soap:Body>")),
       50, nullptr},
      {raw_reply(envelope("<soap:Body><FidelizAcessoResult/></soap:Body>")), 50, nullptr},
      {raw_reply(envelope("<soap:Body><FidelizAcessoResult>nada &lt;</FidelizAcessoResult>"
                          "</soap:Body>")),
       57, nullptr},
      {raw_reply(envelope("<soap:Header/>")), 54, nullptr},
      {raw_reply("isto nao e XML"), 53, nullptr},
      {raw_reply(""), 53, nullptr},
  };
  Doc in("<C/>");
  for (const Row& r : rows) {
    script({{"FidelizAcesso", r.step}});
    // The handle starts with a document in it, unlike in the tests that use fresh(), to show that
    // an old document does not survive a failed call.
    Doc out("<ANTIGO/>");
    // The call empties the handle without releasing what it held, so the test keeps the old
    // pointer and releases it itself. Without this copy the old document would be out of reach
    // after the call.
    XMLWRAP* old = out.h;
    EXPECT_EQ(OFFICELINK_acessa_fidelizacao(1, 2, &in.h, &out.h), r.code) << r.step;
    XMLWRAP_descarta(&old);
    if (r.root) {
      EXPECT_TRUE(XMLWRAP_root_igual(&out.h, r.root)) << r.step;
    } else {
      EXPECT_EQ(out.h, nullptr) << r.step;  // emptied before the reply was read
    }
  }
  // The escaped document keeps its characters: the text is UTF-8 in.
  script({{"FidelizAcesso", rows[1].step}});
  Doc out;
  ASSERT_EQ(OFFICELINK_acessa_fidelizacao(1, 2, &in.h, fresh(out)), 0);
  // The reply's "&amp;amp;" is unescaped once on the way in, so the document holds "&amp;" and not
  // a bare ampersand. Cutting from "<DOC>" leaves out anything the serialiser puts before the
  // root.
  EXPECT_EQ(trimmed(out.text()).substr(trimmed(out.text()).find("<DOC>")), "<DOC>&amp;</DOC>");
  // No output handle: 57 after the call.
  EXPECT_EQ(OFFICELINK_acessa_fidelizacao(1, 2, &in.h, nullptr), 57);
}

TEST_F(Passagem, DirectRouteGivesTheHttpClientsCodes) {
  Doc in("<C/>");
  Doc out;
  // A port nobody listens on.
  ASSERT_TRUE(write_file(path("FDLZB.CFG"), "endereco=127.0.0.1:" +
                                                std::to_string(vorn::testing::free_port()) + "\n"));
  // This attempt never reaches the peer, so it has no part in the journal count at the end of the
  // test.
  EXPECT_EQ(OFFICELINK_acessa_fidelizacao(1, 2, &in.h, fresh(out)), 27);
  // A path the server does not serve.
  fdlzb("path_forcado=nada\n");
  EXPECT_EQ(OFFICELINK_acessa_fidelizacao(1, 2, &in.h, fresh(out)), 31);
  // No document: the request goes without a body.
  Doc empty;
  fdlzb("");
  const int code = OFFICELINK_acessa_fidelizacao(1, 2, &empty.h, fresh(out));
  EXPECT_NE(code, 0);
  const auto journal = peer().journal();
  // The two are the request to the path that is not served and the one without a document, so the
  // empty body is number 2.
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(peer().body(2), "");
  // Not a document: kept out of the check of every recorded body.
  ASSERT_EQ(std::remove((peer().dir() + "/req-0002.xml").c_str()), 0);
}

TEST_F(Passagem, DirectRouteLogLinesDumpsAndCopies) {
  // 13 is 1 + 4 + 8, which sets bits 0, 2 and 3. The later 21 is 1 + 4 + 16: bit 3 is cleared and
  // bit 4 is set.
  fdlzb("opcoes=13\n");
  script({{"FidelizAcesso", direct_reply("&lt;RESP&gt;ok&lt;/RESP&gt;")}});
  Doc in("<CONSULTA>marca-do-pedido</CONSULTA>");
  for (int i = 1; i <= 10; ++i) {
    Doc out;
    ASSERT_EQ(OFFICELINK_acessa_fidelizacao(1, 2, &in.h, fresh(out)), 0);
    char name[32];
    std::snprintf(name, sizeof name, "FDLZB_RX%04d.XML", i % 10);
    EXPECT_TRUE(file_exists(path(name))) << name;
  }
  EXPECT_EQ(command_output("xmllint --c14n '" + path("FDLZB_RX0001.XML") + "'"), "<RESP>ok</RESP>");
  // The tenth call wrote number 0, so the eleventh must write number 1 again. Removing the old
  // file first proves that it is a new one.
  ASSERT_EQ(std::remove(path("FDLZB_RX0001.XML").c_str()), 0);
  Doc out;
  ASSERT_EQ(OFFICELINK_acessa_fidelizacao(1, 2, &in.h, fresh(out)), 0);
  EXPECT_TRUE(file_exists(path("FDLZB_RX0001.XML")));
  const std::string lines = log();
  EXPECT_NE(lines.find("FDLZB(\"urn:nsfideliz/FidelizAcesso\")=0."), std::string::npos) << lines;
  // Counts matches that do not overlap. Moving on by the length of the text sought also keeps the
  // loop from finding the same match for ever.
  const auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
  };
  // Each dump opens and closes with its caption.
  EXPECT_EQ(count(lines, "Req["), 22u);
  EXPECT_EQ(count(lines, "Resp["), 22u);
  // Bit 4 keeps this library's dumps out; a failure is logged with its
  // code and copied nowhere.
  fdlzb("opcoes=21\npath_forcado=nada\n");
  // Eleven copies have been made, so a twelfth would be number 2. That file is removed first, so
  // that finding it later could only mean a new copy.
  ASSERT_EQ(std::remove(path("FDLZB_RX0002.XML").c_str()), 0);
  EXPECT_EQ(OFFICELINK_acessa_fidelizacao(1, 2, &in.h, fresh(out)), 31);
  const std::string after = log();
  // log() still returns the earlier lines, so an unchanged 22 shows that the new call added no
  // dump.
  EXPECT_EQ(count(after, "Req["), 22u);
  EXPECT_NE(after.find("FDLZB(\"urn:nsfideliz/FidelizAcesso\")=31."), std::string::npos);
  EXPECT_FALSE(file_exists(path("FDLZB_RX0002.XML")));
}

// The settings name the redirector as well as the service, and the call carries a session. The
// test pins where the first request goes and that the session text is in none of the recorded
// requests.
TEST_F(Passagem, DirectRouteSessionReachesOnlyTheRedirector) {
  fdlzb("saas_endereco=" + peer().address() + "\n");
  script({{"FidelizAcesso", direct_reply("&lt;R/&gt;")}});
  Doc in("<C/>");
  Doc out;
  // Long and distinctive, so that the searches below cannot match it by chance.
  const char* session = "SESSAO-DIRETA-99887766";
  const int code = DEDEVUR_acessa_fidelizacao(session, 1, 2, &in.h, fresh(out));
  EXPECT_NE(code, 0);
  const auto journal = peer().journal();
  // At least one request is required, not an exact number; the loop below covers however many
  // there were.
  ASSERT_GE(journal.size(), 1u);
  Entry e(journal[0]);
  EXPECT_EQ(e.text({"path"}), "/manager_saas/saas_redirect.php5");
  EXPECT_EQ(e.text({"query"}), "sou_pdv=1");
  // The journal holds the path, query, headers and arguments, while the bodies are kept in files
  // of their own, so both places are searched.
  EXPECT_EQ(journal_text().find(session), std::string::npos);
  for (size_t n = 1; n <= journal.size(); ++n)
    EXPECT_EQ(peer().body(static_cast<int>(n)).find(session), std::string::npos);
}

// ---- Retaguarda --------------------------------------------------------------

std::string record(size_t length, const std::map<size_t, std::string>& at) {
  // Builds a fixed-width record of '0' characters with 'Z' in front, then lays each text over its
  // offset. A text must fit before the end, or the string would grow past the wanted length:
  // "00123" at 183 just fills 188.
  std::string r(length, '0');
  r[0] = 'Z';
  for (const auto& [offset, text] : at) r.replace(offset, text.size(), text);
  return r;
}

TEST_F(Passagem, RetaguardaRoutedRecordsSelectTheirLayers) {
  struct Row {
    std::string text;
    const char* own;   // the only file that names the server
    const char* path;  // the only file that gives the path
  };
  // Sets all four fields that choose the layers: two digits at 7, two at 9, three at 44 and five
  // at 183. The rows below leave some out, change them or cut the text short.
  const std::string full = record(188, {{7, "01"}, {9, "01"}, {44, "005"}, {183, "00123"}});
  // In the first row, 01, 01, 005 and 00123 give RT + 01 + 01 + 05 + 00123. The number at 183
  // joins the name when it is not zero, and with 03 at offset 9 neither 44 nor 183 counts. A text
  // without 'Z' in front, or without 01 at 7, falls to the VRTG files. In the last row just "12"
  // of the five digits is there; the missing places count as zeros and give 12000.
  const Row rows[] = {
      {full, "RT01010500123.CFG", "RT010199.CFG"},
      {record(188, {{7, "01"}, {9, "02"}, {44, "007"}}), "RT010207.CFG", "RT010299.CFG"},
      {record(188, {{7, "01"}, {9, "03"}, {44, "007"}, {183, "00123"}}), "RT010300.CFG",
       "RT010399.CFG"},
      {"A" + full.substr(1), "VRTG0099.CFG", "VRTG0000.CFG"},
      {record(188, {{7, "02"}, {9, "01"}}), "VRTG0099.CFG", "VRTG0000.CFG"},
      // Short texts: nothing past the end is read.
      {"Z", "VRTG0099.CFG", "VRTG0000.CFG"},
      {"Z0000000", "VRTG0099.CFG", "VRTG0000.CFG"},
      {"Z00000001", "RT010099.CFG", "RT010000.CFG"},
      {record(100, {{7, "01"}, {9, "01"}, {44, "005"}}), "RT010105.CFG", "RT010199.CFG"},
      {record(185, {{7, "01"}, {9, "02"}, {44, "009"}, {183, "12"}}), "RT01020912000.CFG",
       "RT010299.CFG"},
  };
  script({{"acessaRetaguarda", passagem_text_reply("resposta")}});
  size_t n = 0;
  for (const Row& r : rows) {
    // The address and the path sit in different files, so the request arrives at /ws/Retaguarda
    // only if both names were worked out correctly.
    ASSERT_TRUE(write_file(path(r.own), "endereco=" + peer().address() + "\n"));
    ASSERT_TRUE(write_file(path(r.path), "path=ws/\n"));
    EXPECT_EQ(OFFICELINK_acessa_retaguarda(11, 12, path("R.TXT").c_str(), 13, r.text.c_str()), 0)
        << r.text << " " << r.own;
    const auto journal = peer().journal();
    ASSERT_EQ(journal.size(), ++n) << r.text;
    Entry e(journal.back());
    EXPECT_EQ(e.text({"path"}), "/ws/Retaguarda");
    EXPECT_EQ(e.text({"headers", "soapaction"}), "\"urn:Retaguarda-Retaguarda#acessaRetaguarda\"");
    EXPECT_EQ(e.text({"args", "entrada"}), r.text);
    EXPECT_EQ(read_file(path("R.TXT")), "resposta");
    // Both files must go before the next row, which could otherwise reach the server through a
    // layer left over from this one.
    ASSERT_EQ(std::remove(path(r.own).c_str()), 0);
    ASSERT_EQ(std::remove(path(r.path).c_str()), 0);
  }
  // Each field from its own argument, in element order.
  Entry e(peer().journal().back());
  EXPECT_EQ(e.text({"args", "ACodLojaTrans"}), "11");
  EXPECT_EQ(e.text({"args", "ACodPDVTrans"}), "12");
  EXPECT_EQ(e.text({"args", "ACodLoja"}), "13");
  const int last = static_cast<int>(n);
  EXPECT_EQ(xpath(last, "local-name(//*[local-name()=\"Body\"]/*/*[1])"), "ACodLojaTrans");
  EXPECT_EQ(xpath(last, "local-name(//*[local-name()=\"Body\"]/*/*[2])"), "ACodPDVTrans");
  EXPECT_EQ(xpath(last, "local-name(//*[local-name()=\"Body\"]/*/*[3])"), "ACodLoja");
  EXPECT_EQ(xpath(last, "local-name(//*[local-name()=\"Body\"]/*/*[4])"), "entrada");
}

TEST_F(Passagem, RetaguardaReplyFile) {
  // The records sent in this test start with "A", so they select the VRTG layers, and here one
  // file gives both settings.
  ASSERT_TRUE(write_file(path("VRTG0000.CFG"), "endereco=" + peer().address() + "\npath=ws/\n"));
  // Windows text mode: the file equals unix2dos of the text.
  const std::string text = "linha 1\nlinha 2\n\nfim";
  script({{"acessaRetaguarda", passagem_text_reply(text)}});
  // A bare file name lands in the test's own folder, where the comparison below looks for it.
  ASSERT_EQ(OFFICELINK_acessa_retaguarda(1, 2, "R.TXT", 3, "A1"), 0);
  ASSERT_TRUE(write_file(path("esperado.txt"), text));
  // The expected file is made by a separate tool, so the check does not repeat the library's own
  // conversion.
  ASSERT_EQ(vorn::testing::run_command("cd '" + dir() + "' && unix2dos -q esperado.txt").status, 0);
  EXPECT_EQ(vorn::testing::run_command("cmp '" + path("R.TXT") + "' '" + path("esperado.txt") + "'")
                .status,
            0);
  // A CR LF already in the text gets its own CR, as Windows writes it.
  std::string crlf = json_string(
      envelope("<soap:Body><ns:acessaRetaguardaResponse xmlns:ns=\"urn:x\"><return>a\r\nb</return>"
               "</ns:acessaRetaguardaResponse></soap:Body>"));
  // The CR is still a raw byte after json_string, and JSON does not allow one inside a string, so
  // it is written as an escape by hand. The text holds just one, so one replacement is enough.
  crlf.replace(crlf.find('\r'), 1, "\\r");
  script({{"acessaRetaguarda", "{\"raw\": " + crlf + ", \"status\": 200}"}});
  ASSERT_EQ(OFFICELINK_acessa_retaguarda(1, 2, "R.TXT", 3, "A1"), 0);
  EXPECT_EQ(read_file(path("R.TXT")), "a\r\r\nb");
  // A drive path lands in the mapped folder.
  script({{"acessaRetaguarda", passagem_text_reply("x\ny")}});
  ASSERT_EQ(::mkdir(path("drivec").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(path("drivec/RET").c_str(), 0755), 0);
  ASSERT_EQ(::setenv("VORNPLAT_DRIVE_C", path("drivec").c_str(), 1), 0);
  // The result is kept so that the drive setting is removed before it is checked and does not
  // reach the later calls.
  const int mapped = OFFICELINK_acessa_retaguarda(1, 2, "C:\\RET\\R.TXT", 3, "A1");
  ::unsetenv("VORNPLAT_DRIVE_C");
  EXPECT_EQ(mapped, 0);
  EXPECT_EQ(read_file(path("drivec/RET/R.TXT")), "x\r\ny");
  // A file that cannot be written: 61.
  EXPECT_EQ(OFFICELINK_acessa_retaguarda(1, 2, path("falta/R.TXT").c_str(), 3, "A1"), 61);
  EXPECT_EQ(OFFICELINK_acessa_retaguarda(1, 2, path("drivec").c_str(), 3, "A1"), 61);
  // Missing texts: nothing sent.
  const size_t before = requests();
  EXPECT_EQ(OFFICELINK_acessa_retaguarda(1, 2, nullptr, 3, "A1"), 59);
  EXPECT_EQ(OFFICELINK_acessa_retaguarda(1, 2, "R2.TXT", 3, nullptr), 59);
  EXPECT_EQ(requests(), before);
  EXPECT_FALSE(file_exists(path("R2.TXT")));
}

TEST_F(Passagem, RetaguardaFailedCallCreatesNoFile) {
  ASSERT_TRUE(write_file(
      path("VRTG0000.CFG"),
      "endereco=127.0.0.1:" + std::to_string(vorn::testing::free_port()) + "\npath=ws/\n"));
  // Nobody listens on the port. This route reports it as 43, where the direct loyalty route gives
  // 27.
  EXPECT_EQ(OFFICELINK_acessa_retaguarda(1, 2, "R.TXT", 3, "A1"), 43);
  EXPECT_FALSE(file_exists(path("R.TXT")));
  // A fault.
  ASSERT_TRUE(write_file(path("VRTG0000.CFG"), "endereco=" + peer().address() + "\npath=ws/\n"));
  // The fault comes with status 200, so the body alone tells the call that it failed.
  script({{"acessaRetaguarda",
           "{\"fault\": {\"faultcode\": \"x\", \"faultstring\": \"y\"}, \"status\": 200}"}});
  EXPECT_EQ(OFFICELINK_acessa_retaguarda(1, 2, "R.TXT", 3, "A1"), 1);
  EXPECT_FALSE(file_exists(path("R.TXT")));
}

// Follows the one-digit number in the copy names through success, failure, wrap and switch-off.
// The order of the calls matters, since each check relies on how many went before.
TEST_F(Passagem, RetaguardaDumps) {
  ASSERT_TRUE(write_file(path("VRTG0000.CFG"), "endereco=" + peer().address() + "\npath=ws/\n"));
  script({{"acessaRetaguarda", passagem_text_reply("RESPOSTA\n1")}});
  *OFFICELINK_aponta_log_opcoes() = 8;
  ASSERT_EQ(OFFICELINK_acessa_retaguarda(1, 2, "R.TXT", 3, "PEDIDO\n1"), 0);
  // Binary copies of both texts.
  EXPECT_EQ(read_file(path("VRTG_1TX.TXT")), "PEDIDO\n1");
  // The copy keeps the bare line break, while the reply file written by the same call gets CR LF.
  EXPECT_EQ(read_file(path("VRTG_1RX.TXT")), "RESPOSTA\n1");
  // A failed call copies the request only.
  script({{"acessaRetaguarda",
           "{\"fault\": {\"faultcode\": \"x\", \"faultstring\": \"y\"}, \"status\": 200}"}});
  EXPECT_EQ(OFFICELINK_acessa_retaguarda(1, 2, "R.TXT", 3, "P2"), 1);
  // The failed call used up number 2 although it left no reply copy, so the loop below goes on
  // from 3.
  EXPECT_EQ(read_file(path("VRTG_2TX.TXT")), "P2");
  EXPECT_FALSE(file_exists(path("VRTG_2RX.TXT")));
  script({{"acessaRetaguarda", passagem_text_reply("R")}});
  // Calls 3 to 10 take the numbers 3 to 9 and then 0.
  for (int i = 3; i <= 10; ++i) ASSERT_EQ(OFFICELINK_acessa_retaguarda(1, 2, "R.TXT", 3, "P"), 0);
  EXPECT_TRUE(file_exists(path("VRTG_0TX.TXT")));
  // The eleventh request reuses the first number.
  ASSERT_EQ(OFFICELINK_acessa_retaguarda(1, 2, "R.TXT", 3, "ONZE"), 0);
  // The longer texts of the first call are gone from both files: a copy replaces the old content
  // and does not add to it.
  EXPECT_EQ(read_file(path("VRTG_1TX.TXT")), "ONZE");
  EXPECT_EQ(read_file(path("VRTG_1RX.TXT")), "R");
  // Without bit 3, none.
  *OFFICELINK_aponta_log_opcoes() = 0;
  ASSERT_EQ(OFFICELINK_acessa_retaguarda(1, 2, "R.TXT", 3, "DOZE"), 0);
  // The next number would be 2. There is still no reply copy under it, and the request copy still
  // holds the text of the failed call.
  EXPECT_FALSE(file_exists(path("VRTG_2RX.TXT")));
  EXPECT_EQ(read_file(path("VRTG_2TX.TXT")), "P2");
}

TEST_F(Passagem, RetaguardaServerReaders) {
  char b[64];
  struct Prefix {
    int32_t size;
    const char* text;
  };
  // The size counts the terminator: 5 holds all of "RT01", 3 cuts it to "RT" and 1 leaves room for
  // the empty text alone.
  for (const Prefix& p : {Prefix{5, "RT01"}, Prefix{3, "RT"}, Prefix{1, ""}}) {
    // Filled with 'X' so that a missing terminator would show in the comparison.
    std::memset(b, 'X', sizeof b);
    EXPECT_EQ(OFFICELINK_retag_prefixo_cfg(b, p.size), b);
    EXPECT_STREQ(b, p.text);
  }
  // With size 0 there is no room even for a terminator, so the buffer must stay as it was.
  std::strcpy(b, "keep");
  EXPECT_STREQ(OFFICELINK_retag_prefixo_cfg(b, 0), "keep");
  char a[64], p[64], u[64];
  EXPECT_STREQ(OFFICELINK_retag_descreve_servidor(a, sizeof a), "");
  EXPECT_STREQ(OFFICELINK_retag_pega_path_servidor(p, sizeof p), "");
  // With no files the address and the path are empty, and what is left of the URL is the slash
  // that joins them.
  EXPECT_STREQ(OFFICELINK_retag_pega_url(u, sizeof u), "/");
  ASSERT_TRUE(write_file(path("RT010000.CFG"), "endereco=10.2.3.4:8080\n"));
  ASSERT_TRUE(write_file(path("RT01-100.CFG"), "path=/rt/x\n"));
  // Layers of other numbers are not read.
  ASSERT_TRUE(write_file(path("RT010199.CFG"), "endereco=outro\npath=outro\n"));
  EXPECT_STREQ(OFFICELINK_retag_descreve_servidor(a, sizeof a), "10.2.3.4:8080");
  // The leading slash of the setting is dropped, so the URL below gets a single slash between
  // address and path.
  EXPECT_STREQ(OFFICELINK_retag_pega_path_servidor(p, sizeof p), "rt/x");
  EXPECT_STREQ(OFFICELINK_retag_pega_url(u, sizeof u), "10.2.3.4:8080/rt/x");
  // Size 8 leaves seven characters and the terminator, so the URL is cut after "10.2.3.".
  EXPECT_STREQ(OFFICELINK_retag_pega_url(u, 8), "10.2.3.");
  // The second layer replaces the first.
  ASSERT_TRUE(write_file(path("RT01-100.CFG"), "path=/rt/x\nendereco=10.9.9.9\n"));
  EXPECT_STREQ(OFFICELINK_retag_descreve_servidor(a, sizeof a), "10.9.9.9");
}

// ---- PAF -----------------------------------------------------------------------

TEST_F(Passagem, PafStockForms) {
  // Sub 1 serves the form without numbers and sub 3 the form with them, so both layers must be
  // there for the table below.
  for (int sub : {1, 3}) layers(60, sub);
  // The three replies are free text, a document and nothing at all. The calls give 0 for each, so
  // the content of the answer does not affect the result.
  script({{"geraArquivoDeEstoque", passagem_text_reply("qualquer coisa")},
          {"gera2ArquivoDeEstoque", passagem_text_reply("<ok/>")},
          {"gera2Arquivo2DeEstoque", "{\"reply\": {}}"}});
  struct Row {
    const char* settings;  // PIFPAF00.CFG, or null for none
    bool second;
    const char* op;
    bool with_numbers;
  };
  // ESTOQUE_COM_LOJA decides the form, and "S" counts as off because it is not a number. The key
  // is read in any case and with blanks around the sign. The second function uses an operation of
  // its own only when the setting is on; otherwise both send the same request.
  const Row rows[] = {
      {nullptr, false, "geraArquivoDeEstoque", false},
      {nullptr, true, "geraArquivoDeEstoque", false},
      {"ESTOQUE_COM_LOJA=S\n", false, "geraArquivoDeEstoque", false},
      {"estoque_com_loja = 1\n", false, "gera2ArquivoDeEstoque", true},
      {"ESTOQUE_COM_LOJA=1\nFINALIZ_COM_LOJA=0\n", true, "gera2Arquivo2DeEstoque", true},
      {"ESTOQUE_COM_LOJA=0\n", true, "geraArquivoDeEstoque", false},
  };
  int n = 0;
  for (const Row& r : rows) {
    if (r.settings) ASSERT_TRUE(write_file(path("PIFPAF00.CFG"), r.settings));
    else std::remove(path("PIFPAF00.CFG").c_str());
    const char* file = "C:\\PAF\\ESTOQUE.TXT";
    const int code = r.second ? OFFICELINK_gera_arquivo2_estoque(21, 22, file)
                              : OFFICELINK_gera_arquivo_estoque(21, 22, file);
    EXPECT_EQ(code, 0) << r.op;
    const auto journal = peer().journal();
    ASSERT_EQ(journal.size(), static_cast<size_t>(++n)) << r.op;
    Entry e(journal.back());
    EXPECT_EQ(e.text({"path"}), "/ws/Paf");
    EXPECT_EQ(e.text({"headers", "soapaction"}), std::string("\"urn:Paf-Paf#") + r.op + "\"");
    // The file name belongs to the server's side and is sent as it stands, with its drive letter
    // and backslashes.
    EXPECT_EQ(e.text({"args", "path"}), file);
    EXPECT_EQ(xpath(n, "local-name(//*[local-name()=\"Body\"]/*)"), r.op);
    // Without the setting the store and till numbers are left out of the request altogether, not
    // sent as empty elements.
    EXPECT_EQ(xpath(n, "count(//*[local-name()=\"Body\"]/*/*)"), r.with_numbers ? "3" : "1");
    if (r.with_numbers) {
      EXPECT_EQ(e.text({"args", "loja"}), "21");
      EXPECT_EQ(e.text({"args", "pdv"}), "22");
      EXPECT_EQ(xpath(n, "local-name(//*[local-name()=\"Body\"]/*/*[2])"), "loja");
    }
  }
  // With a session, through the redirect front; a null path sends nothing.
  std::remove(path("PIFPAF00.CFG").c_str());
  EXPECT_EQ(DEDEVUR_gera_arquivo_estoque("SESSAO-PAF-123456", 1, 2, "x"), 0);
  // The redirect front's entry is the last one written for a call with a session, so back() finds
  // it.
  EXPECT_EQ(
      Entry(peer().journal().back()).text({"header", "AuthenticationInfo", "service_sessao_saas"}),
      "SESSAO-PAF-123456");
  const size_t before = requests();
  EXPECT_EQ(OFFICELINK_gera_arquivo_estoque(1, 2, nullptr), 59);
  EXPECT_EQ(DEDEVUR_gera_arquivo2_estoque("S", 1, 2, nullptr), 59);
  EXPECT_EQ(requests(), before);
}

// Seconds since 1970 of a local time under a zone, by coreutils date.
long long date_s(const char* tz, const std::string& when) {
  // TZ is set for this one command, so the zone of the test process has no part in it. If the
  // command printed no number, the result would be 0.
  const std::string out = command_output(std::string("TZ=") + tz + " date -d '" + when + "' +%s");
  return std::atoll(out.c_str());
}

// Puts the process in a time zone for as long as the object lives. The former zone comes back even
// when a failed ASSERT leaves the test early.
struct ZoneScope {
  std::string old;
  // Tells a TZ that was not set from one that was empty, because the destructor must unset the
  // first and restore the second.
  bool had;
  explicit ZoneScope(const char* tz) {
    const char* o = std::getenv("TZ");
    had = o != nullptr;
    // Copied before setenv, which may make the pointer from getenv invalid.
    if (had) old = o;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ZoneScope() {
    if (had) ::setenv("TZ", old.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
};

TEST_F(Passagem, PafTenderReport) {
  // Sub 2 belongs to the form without the store and sub 4 to the form with it.
  for (int sub : {2, 4}) layers(60, sub);
  script({{"geraRelatorioDeFinalizadoras", "{\"reply\": {\"path\": \"C:\\\\REL\\\\F.TXT\"}}"},
          {"gera2RelatorioDeFinalizadoras", "{\"reply\": {\"path\": \"0123456789\"}}"}});
  const ZoneScope zone("America/Sao_Paulo");
  char buf[64];
  std::memset(buf, 'X', sizeof buf);
  ASSERT_EQ(OFFICELINK_gera_relatorio_finalizadoras(5, 0, "12.345.678/0001-90", 7, "15/01/2018",
                                                    "31/12/2019", buf, 40),
            0);
  EXPECT_STREQ(buf, "C:\\REL\\F.TXT");
  auto journal = peer().journal();
  ASSERT_EQ(journal.size(), 1u);
  Entry e(journal[0]);
  EXPECT_EQ(e.text({"headers", "soapaction"}), "\"urn:Paf-Paf#geraRelatorioDeFinalizadoras\"");
  EXPECT_EQ(e.text({"args", "cnpj"}), "12.345.678/0001-90");
  EXPECT_EQ(e.text({"args", "pdv"}), "7");
  // Summer time was in force on 15/01/2018: the midnight is taken as
  // standard time.
  EXPECT_EQ(e.text({"args", "inicio"}),
            std::to_string(date_s("America/Sao_Paulo", "2018-01-15 00:00 -0300")));
  // The period ends with the last second of the last day: midnight plus 86399, which is 24 * 3600
  // - 1, or 23:59:59.
  EXPECT_EQ(e.text({"args", "fim"}),
            std::to_string(date_s("America/Sao_Paulo", "2019-12-31 00:00") + 86399));
  // The four are cnpj, pdv, inicio and fim. The store passed as 5 is not sent in this form.
  EXPECT_EQ(xpath(1, "count(//*[local-name()=\"Body\"]/*/*)"), "4");

  // The form with the store, which goes last; "S" is not a number.
  ASSERT_TRUE(write_file(path("PIFPAF00.CFG"), "FINALIZ_COM_LOJA=S\n"));
  // The dates are given without slashes here, one with a two-digit year and one with four digits,
  // and both are accepted.
  ASSERT_EQ(OFFICELINK_gera_relatorio_finalizadoras(5, 0, "C", 7, "010220", "01022020", buf, 40),
            0);
  EXPECT_EQ(Entry(peer().journal().back()).text({"headers", "soapaction"}),
            "\"urn:Paf-Paf#geraRelatorioDeFinalizadoras\"");
  ASSERT_TRUE(write_file(path("PIFPAF00.CFG"), "FINALIZ_COM_LOJA=1\n"));
  // A 10-character path with size 10: copied with the terminator at 10.
  std::memset(buf, 'X', sizeof buf);
  // The size does not count the terminator, unlike in the retaguarda readers above. The buffer
  // needs size + 1 bytes: with 10, buf[0] to buf[9] hold the path and buf[10] the terminator, and
  // buf[11] is left alone.
  ASSERT_EQ(
      OFFICELINK_gera_relatorio_finalizadoras(5, 0, "C", 7, "01/02/20", "01/02/2020", buf, 10), 0);
  EXPECT_STREQ(buf, "0123456789");
  EXPECT_EQ(buf[10], '\0');
  EXPECT_EQ(buf[11], 'X');
  journal = peer().journal();
  Entry e2(journal.back());
  EXPECT_EQ(e2.text({"headers", "soapaction"}), "\"urn:Paf-Paf#gera2RelatorioDeFinalizadoras\"");
  EXPECT_EQ(e2.text({"args", "loja"}), "5");
  const int n = static_cast<int>(journal.size());
  EXPECT_EQ(xpath(n, "local-name(//*[local-name()=\"Body\"]/*/*[5])"), "loja");
  // "01/02/20" is read with the day first and the year in this century: 1 February 2020.
  EXPECT_EQ(e2.text({"args", "inicio"}), std::to_string(date_s("America/Sao_Paulo", "2020-02-01")));
  // Size 9: 60 and the empty text.
  ASSERT_EQ(OFFICELINK_gera_relatorio_finalizadoras(5, 0, "C", 7, "01/02/20", "01/02/2020", buf, 9),
            60);
  // A path that does not fit is not cut short. The caller gets the empty text, and the request has
  // been sent by then.
  EXPECT_STREQ(buf, "");

  // The second argument is not used: identical bodies.
  const size_t first = peer().journal().size() + 1;
  for (int32_t unused : {0, 5, -1})
    ASSERT_EQ(
        OFFICELINK_gera_relatorio_finalizadoras(5, unused, "C", 7, "010220", "010220", buf, 40), 0);
  EXPECT_EQ(peer().body(static_cast<int>(first)), peer().body(static_cast<int>(first + 1)));
  EXPECT_EQ(peer().body(static_cast<int>(first)), peer().body(static_cast<int>(first + 2)));

  // Refusals before anything is sent.
  const size_t before = requests();
  struct Bad {
    const char* first;
    const char* last;
  };
  // A date needs two digits for day and month, slashes or no separator, and nothing after it. The
  // years 2040 and 1900 are well formed but refused too; both lie outside what a signed 32-bit
  // count of seconds since 1970 can hold. Either date being wrong is enough.
  for (const Bad& b :
       {Bad{"1/2/2021", "01/02/2021"}, Bad{"01-02-2021", "01/02/2021"},
        Bad{"01/02/2021x", "01/02/2021"}, Bad{"0102202100", "01/02/2021"}, Bad{"", "01/02/2021"},
        Bad{nullptr, "01/02/2021"}, Bad{"01/02/2021", "01/01/2040"},
        Bad{"01/01/1900", "01/02/2021"}, Bad{"01/02/2021", nullptr}}) {
    std::strcpy(buf, "keep");
    EXPECT_EQ(OFFICELINK_gera_relatorio_finalizadoras(5, 0, "C", 7, b.first, b.last, buf, 40), 59)
        << (b.first ? b.first : "null") << " " << (b.last ? b.last : "null");
    // A refusal leaves the caller's buffer alone, whereas code 60 empties it.
    EXPECT_STREQ(buf, "keep");
  }
  EXPECT_EQ(OFFICELINK_gera_relatorio_finalizadoras(5, 0, "C", 7, "010220", "010220", buf, 0), 59);
  EXPECT_EQ(OFFICELINK_gera_relatorio_finalizadoras(5, 0, "C", 7, "010220", "010220", buf, -3), 59);
  EXPECT_EQ(OFFICELINK_gera_relatorio_finalizadoras(5, 0, "C", 7, "010220", "010220", nullptr, 9),
            59);
  EXPECT_EQ(OFFICELINK_gera_relatorio_finalizadoras(5, 0, nullptr, 7, "010220", "010220", buf, 9),
            59);
  EXPECT_EQ(requests(), before);
}

TEST_F(Passagem, PafLayersOfEachRequest) {
  script({{"geraArquivoDeEstoque", passagem_text_reply("")},
          {"gera2ArquivoDeEstoque", passagem_text_reply("")},
          {"geraRelatorioDeFinalizadoras", "{\"reply\": {\"path\": \"p\"}}"},
          {"gera2RelatorioDeFinalizadoras", "{\"reply\": {\"path\": \"p\"}}"}});
  struct Row {
    int sub;
    const char* settings;
    // Holds the calls behind one type, so that functions with different arguments can share the
    // table.
    std::function<int()> call;
  };
  // One byte more than the size of 15 passed below, because the terminator is not counted in that
  // size.
  char buf[16];
  // The setting picks the form and the form picks the layer: 1 and 3 for stock, 2 and 4 for the
  // report, with the higher number for the form that carries the store.
  const Row rows[] = {
      {1, "", [] { return OFFICELINK_gera_arquivo_estoque(1, 2, "x"); }},
      {3, "ESTOQUE_COM_LOJA=1\n", [] { return OFFICELINK_gera_arquivo2_estoque(1, 2, "x"); }},
      {2, "",
       [&] {
         return OFFICELINK_gera_relatorio_finalizadoras(1, 0, "c", 2, "010120", "010120", buf, 15);
       }},
      {4, "FINALIZ_COM_LOJA=1\n",
       [&] {
         return OFFICELINK_gera_relatorio_finalizadoras(1, 0, "c", 2, "010120", "010120", buf, 15);
       }},
  };
  for (const Row& r : rows) {
    ASSERT_TRUE(write_file(path("PIFPAF00.CFG"), r.settings));
    // From the second row on, the common file of service 60 is still there, but it gives just a
    // path, so the call fails with 13 until the row's own file names the server.
    EXPECT_EQ(r.call(), 13) << r.sub;  // no layer names the server yet
    layers(60, r.sub);
    EXPECT_EQ(r.call(), 0) << r.sub;
    char own[32];
    std::snprintf(own, sizeof own, "VMWS60%02d.CFG", r.sub);
    // Removed so that the next row cannot find an address in this row's file. If it still got
    // through before its own layer was written, it would be reading the wrong one.
    ASSERT_EQ(std::remove(path(own).c_str()), 0);
  }
}

}  // namespace
