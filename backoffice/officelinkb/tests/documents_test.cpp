// The operations that carry documents in XML handles, against the peer:
// the SaaS login (and its session used by the price lookup), the
// point-of-sale messages and the recipe service; the login's secrets kept
// out of the HTTP client's log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fixture.hpp"
#include "vorn/xmlwrap.h"

namespace {

using officelinkb_test::Doc;
using officelinkb_test::Entry;
using officelinkb_test::json_string;
using officelinkb_test::PeerCase;
using officelinkb_test::trimmed;
using vorn::testing::file_exists;
using vorn::testing::write_file;

class Session : public PeerCase {
 protected:
  // ASSERT_TRUE needs a function returning void, and a failure leaves only this helper: the test
  // that called it goes on.
  void script(const std::string& step) {
    ASSERT_TRUE(peer().script("{\"autenticarUsuario\": [" + step + "]}"));
  }
};

TEST_F(Session, LoginReplyIntoTheHandle) {
  // Only the service's own layer (15, 1) names the server.
  ASSERT_TRUE(write_file(path("VMWS1501.CFG"), "endereco=" + peer().address() + "\npath=x/\n"));
  script(R"({"reply": {"return": "<SESSAO><id>S-77</id></SESSAO>"}})");
  Doc out;
  ASSERT_EQ(DEDEVUR_sessao_estabelece("K1", "P1", "APP", "ID9", &out.h), 0);
  EXPECT_TRUE(XMLWRAP_root_igual(&out.h, "SESSAO"));
  const auto journal = peer().journal();
  ASSERT_EQ(journal.size(), 1u);
  Entry e(journal[0]);
  // The layer says path=x/, yet the request goes to the redirect script: the login takes the
  // address from the layer and not the path.
  EXPECT_EQ(e.text({"path"}), "/manager_saas/saas_redirect.php5");
  EXPECT_EQ(e.text({"headers", "soapaction"}), "\"urn:saas_redirect#autenticarUsuario\"");
  EXPECT_EQ(e.text({"args", "chave"}), "K1");
  EXPECT_EQ(e.text({"args", "senha"}), "P1");
  EXPECT_EQ(e.text({"args", "nome_aplicacao"}), "APP");
  EXPECT_EQ(e.text({"args", "identificador"}), "ID9");
  EXPECT_EQ(xpath(1, "count(//*[local-name()=\"Header\"])"), "0");
  for (int i = 1; i <= 4; ++i) {
    // XPath positions start at 1, so index 0 holds an unused empty text. The loop fixes the order
    // of the four parameters, which the checks by name above do not.
    static const char* names[] = {"", "chave", "senha", "nome_aplicacao", "identificador"};
    EXPECT_EQ(xpath(1, "local-name(//*[local-name()=\"Body\"]/*/*[" + std::to_string(i) + "])"),
              names[i]);
  }
  // (15, 2) is not one of its layers.
  ASSERT_EQ(::rename(path("VMWS1501.CFG").c_str(), path("VMWS1502.CFG").c_str()), 0);
  Doc other;
  // After the rename no layer that the login reads gives an address, so it fails with 13.
  EXPECT_EQ(DEDEVUR_sessao_estabelece("K1", "P1", "APP", "ID9", &other.h), 13);
}

TEST_F(Session, FailuresAndNoCopies) {
  ASSERT_TRUE(write_file(path("VMWS1501.CFG"), "endereco=" + peer().address() + "\npath=x/\n"));
  // A fault leaves the handle as it was.
  script(R"({"fault": {"faultcode": "soap:Server", "faultstring": "no"}, "status": 200})");
  // A made-up address that must not be dereferenced. The test only compares it afterwards, to show
  // that a fault neither clears nor replaces the handle.
  XMLWRAP* sentinel = reinterpret_cast<XMLWRAP*>(0x1234);
  EXPECT_EQ(DEDEVUR_sessao_estabelece("K", "P", "A", "I", &sentinel), 1);
  EXPECT_EQ(sentinel, reinterpret_cast<XMLWRAP*>(0x1234));
  // Empty, or not XML.
  for (const char* step : {R"({"reply": {"return": ""}})", R"({"reply": {"return": "no xml"}})"}) {
    script(step);
    Doc out;
    // An empty reply and a reply that is not XML share code 53, and the handle stays null in both
    // cases.
    EXPECT_EQ(DEDEVUR_sessao_estabelece("K", "P", "A", "I", &out.h), 53) << step;
    EXPECT_EQ(out.h, nullptr);
  }
  // No handle: the call is made, then 53.
  script(R"({"reply": {"return": "<SESSAO/>"}})");
  const size_t before = peer().journal().size();
  EXPECT_EQ(DEDEVUR_sessao_estabelece("K", "P", "A", "I", nullptr), 53);
  // One more journal entry shows that the request went out although there was nowhere to put the
  // document; only then does the call return 53.
  EXPECT_EQ(peer().journal().size(), before + 1);
  // A missing text sends nothing.
  Doc out;
  // Each of the four texts is null in turn. All give 59, and the journal check below shows that
  // none reached the peer.
  EXPECT_EQ(DEDEVUR_sessao_estabelece("K", nullptr, "A", "I", &out.h), 59);
  EXPECT_EQ(DEDEVUR_sessao_estabelece(nullptr, "P", "A", "I", &out.h), 59);
  EXPECT_EQ(DEDEVUR_sessao_estabelece("K", "P", nullptr, "I", &out.h), 59);
  EXPECT_EQ(DEDEVUR_sessao_estabelece("K", "P", "A", nullptr, &out.h), 59);
  EXPECT_EQ(peer().journal().size(), before + 1);
  // Bit 3 writes no copy of the login's reply.
  *OFFICELINK_aponta_log_opcoes() = 8;
  // The script still holds the single step <SESSAO/>, which answers this login too. A successful
  // reply is needed here, since a failed one would leave no document to copy.
  ASSERT_EQ(DEDEVUR_sessao_estabelece("K", "P", "A", "I", &out.h), 0);
  *OFFICELINK_aponta_log_opcoes() = 0;
  // Both spellings of the extension are searched, because the copies of other operations use
  // either one, such as mpdv0001.XML and receit0.xml.
  const std::string listing = vorn::testing::command_output("ls '" + dir() + "'");
  EXPECT_EQ(listing.find(".xml"), std::string::npos) << listing;
  EXPECT_EQ(listing.find(".XML"), std::string::npos) << listing;
}

TEST_F(Session, TheSessionCarriesTheLookup) {
  ASSERT_TRUE(write_file(path("VMWS1501.CFG"), "endereco=" + peer().address() + "\npath=x/\n"));
  layer("saas_endereco=" + peer().address() + "\n");
  // One script covers both operations, so the login and the lookup run against the same peer and
  // share one journal.
  ASSERT_TRUE(peer().script(
      R"({"autenticarUsuario": [{"reply": {"return": "<SESSAO><id>SID-5150</id></SESSAO>"}}],)"
      R"( "buscarPreco": [{"reply": {"return": "3,21"}}]})"));
  Doc out;
  ASSERT_EQ(DEDEVUR_sessao_estabelece("K", "P", "A", "I", &out.h), 0);
  char id[32] = "";
  ASSERT_EQ(XMLWRAP_extrai_texto_de_tag(&out.h, 0, "id", id, sizeof id, 0), 0);
  ASSERT_STREQ(id, "SID-5150");
  // The id taken from the login's document is the session of the lookup, just as a host would
  // chain the two calls.
  const auto r = lookup(id);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.text, "3,21");
  const auto journal = peer().journal();
  // The three entries are the login, the lookup's inner hop and its outer request. The outer one
  // comes last although it was sent first, because the front is journaled after the call it passes
  // on.
  ASSERT_EQ(journal.size(), 3u);
  Entry outer(journal[2]);
  EXPECT_EQ(outer.text({"path"}), "/manager_saas/saas_redirect.php5");
  EXPECT_EQ(outer.text({"header", "AuthenticationInfo", "service_sessao_saas"}), "SID-5150");
  EXPECT_EQ(Entry(journal[1]).text({"path"}), "/ws/TerminalDeConsulta");
}

TEST_F(Session, SecretsStayOutOfTheLog) {
  ASSERT_TRUE(write_file(path("VMWS1501.CFG"), "endereco=" + peer().address() + "\npath=x/\n"));
  script(R"({"reply": {"return": "<SESSAO><id>SESS9911</id></SESSAO>"}})");
  // The first value sets a single bit and the second the seven lowest together. Both logins write
  // to the same log, which is searched once at the end.
  for (int32_t options : {0x04, 0x7F}) {
    *OFFICELINK_aponta_log_opcoes() = options;
    Doc out;
    // The ampersand in the password makes its plain and its XML-escaped form differ, so the search
    // below looks for both.
    ASSERT_EQ(DEDEVUR_sessao_estabelece("KEY7070", "PW&7070", "APP", "ID", &out.h), 0);
  }
  *OFFICELINK_aponta_log_opcoes() = 0;
  // The recursive listing adds file names to the searched text, so a secret used in a name would
  // be found as well.
  const std::string all = vorn::testing::command_output(
      "cat '" + path("BASE") + "'/LGHTTPCLIENT/* 2>/dev/null; ls -R '" + path("BASE") + "'");
  ASSERT_FALSE(all.empty());
  for (const char* secret : {"KEY7070", "PW&7070", "PW&amp;7070", "SESS9911"})
    EXPECT_EQ(all.find(secret), std::string::npos) << secret << "\n" << all;
  // The masked tags prove that the login did reach the log. Without them the search for secrets
  // would also pass on a log that recorded nothing.
  for (const char* mask : {"<chave>***</chave>", "<senha>***</senha>", "Resp:"})
    EXPECT_NE(all.find(mask), std::string::npos) << mask << "\n" << all;
}

class Messages : public PeerCase {
 protected:
  // The base SetUp must run first, because the layer file written here needs the peer's address.
  void SetUp() override {
    PeerCase::SetUp();
    ASSERT_TRUE(write_file(path("VMWS1401.CFG"), "endereco=" + peer().address() + "\npath=x/\n"));
  }
  void script(const std::string& step) {
    ASSERT_TRUE(peer().script("{\"buscarMensagemPDV\": [" + step + "]}"));
  }
};

TEST_F(Messages, DocumentsBothWays) {
  script(R"({"reply": {"return": "<MENSAGENS><m n=\"1\">Ol\u00e1 &amp; adeus</m></MENSAGENS>"}})");
  ASSERT_TRUE(write_file(
      path("VMWS1401.CFG"),
      "endereco=" + peer().address() + "\npath=x/\nsaas_endereco=" + peer().address() + "\n"));
  // The document holds an escaped character of its own, so the text is escaped a second time when
  // it travels inside the SOAP body, and the peer must get the first level back unchanged.
  Doc in("<CONSULTA><loja>7</loja><texto>a &lt; b</texto></CONSULTA>");
  const std::string sent = in.text();
  Doc out;
  ASSERT_EQ(DEDEVUR_busca_mensagem("S9", 7, 42, &in.h, &out.h), 0);
  EXPECT_TRUE(XMLWRAP_root_igual(&out.h, "MENSAGENS"));
  const auto journal = peer().journal();
  ASSERT_EQ(journal.size(), 2u);  // through the redirect front: inner hop, outer request
  // Entry 0 is the inner hop, which carries the arguments the service sees; the session is checked
  // on entry 1, the outer request.
  Entry e(journal[0]);
  EXPECT_EQ(e.text({"path"}), "/manager/manager_webservices.php5");
  EXPECT_EQ(e.text({"headers", "soapaction"}), "\"urn:manager#buscarMensagemPDV\"");
  // The expected text is trimmed because node-soap trims blanks at the ends of a text it parses.
  EXPECT_EQ(e.text({"args", "Axml_envio"}), trimmed(sent));
  EXPECT_EQ(e.text({"args", "ACodLojaTrans"}), "7");
  EXPECT_EQ(e.text({"args", "ACodPDVTrans"}), "42");
  // The document must travel as escaped text in one argument, not as nested elements.
  EXPECT_NE(peer().body(1).find("&lt;CONSULTA&gt;"), std::string::npos) << peer().body(1);
  EXPECT_EQ(Entry(journal[1]).text({"header", "AuthenticationInfo", "service_sessao_saas"}), "S9");
}

TEST_F(Messages, ConcurrentCopiesNeverShareANumber) {
  script(R"({"reply": {"return": "<MENSAGENS><m>x</m></MENSAGENS>"}})");
  *OFFICELINK_aponta_log_opcoes() = 8;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  // Eight threads with 100 calls each give the 800 copies expected below. Each thread has its own
  // input document and each call its own output, so the copy numbers are what they compete for.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      Doc in("<CONSULTA/>");
      for (int i = 0; i < 100; ++i) {
        Doc out;
        // The count is atomic because the threads share it; the check itself waits until they have
        // finished.
        if (OFFICELINK_busca_mensagem(1, 2, &in.h, &out.h) != 0) ++failures;
      }
    });
  }
  // The threads are joined before the option is set back to 0, otherwise late calls would write no
  // copy.
  for (auto& th : threads) th.join();
  *OFFICELINK_aponta_log_opcoes() = 0;
  EXPECT_EQ(failures.load(), 0);
  // The numbers are padded to four digits, so the alphabetical order of ls is also the numeric
  // order and the listing can be compared as one text. Two calls with the same number would share
  // a file and leave a gap.
  const std::string names = vorn::testing::command_output("cd '" + dir() + "' && ls mpdv*.XML");
  std::string want;
  for (int n = 1; n <= 800; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "mpdv%04d.XML\n", n);
    want += name;
  }
  EXPECT_EQ(names, want);
  // Parsing every copy shows that none was cut short or mixed with another.
  const auto lint =
      vorn::testing::run_command("cd '" + dir() + "' && xmllint --noout mpdv*.XML 2>&1");
  EXPECT_EQ(lint.status, 0) << lint.out;
}

TEST_F(Messages, CopiesAndFailures) {
  const std::string reply = "<MENSAGENS><m>x</m></MENSAGENS>";
  script("{\"reply\": {\"return\": " + json_string(reply) + "}}");
  Doc in("<CONSULTA/>");
  *OFFICELINK_aponta_log_opcoes() = 8;
  {
    Doc out;
    ASSERT_EQ(OFFICELINK_busca_mensagem(1, 2, &in.h, &out.h), 0);
    ASSERT_TRUE(file_exists(path("mpdv0001.XML")));
    ASSERT_TRUE(write_file(path("reply.xml"), out.text()));
    // Canonical form removes differences of notation, such as the XML declaration, so the copy and
    // the returned document are compared by content.
    EXPECT_EQ(vorn::testing::command_output("xmllint --c14n '" + path("mpdv0001.XML") + "'"),
              vorn::testing::command_output("xmllint --c14n '" + path("reply.xml") + "'"));
    Doc second;
    ASSERT_EQ(OFFICELINK_busca_mensagem(1, 2, &in.h, &second.h), 0);
    EXPECT_TRUE(file_exists(path("mpdv0002.XML")));
  }
  *OFFICELINK_aponta_log_opcoes() = 0;
  const size_t sent = peer().journal().size();
  Doc out;
  // A null handle address gives 59, while an existing handle without a document gives 56. The
  // journal size below shows that none of these three calls sends a request.
  EXPECT_EQ(OFFICELINK_busca_mensagem(1, 2, &in.h, nullptr), 59);
  EXPECT_EQ(OFFICELINK_busca_mensagem(1, 2, nullptr, &out.h), 59);
  Doc empty;
  EXPECT_EQ(OFFICELINK_busca_mensagem(1, 2, &empty.h, &out.h), 56);
  EXPECT_EQ(peer().journal().size(), sent);
  script(R"({"reply": {"return": "not xml"}})");
  EXPECT_EQ(OFFICELINK_busca_mensagem(1, 2, &in.h, &out.h), 53);
}

class Recipe : public PeerCase {
 protected:
  void script(const std::string& step) {
    ASSERT_TRUE(peer().script("{\"receita\": [" + step + "]}"));
  }
};

TEST_F(Recipe, VoltaIntoTheHandle) {
  // Its own prefix and layers: RECEIT0_0101.CFG names the server.
  ASSERT_TRUE(write_file(path("RECEIT0_0101.CFG"), "endereco=" + peer().address() + "\n"));
  // The server is described by two layers together: 0101 gives the address and 0199 the path.
  ASSERT_TRUE(write_file(path("RECEIT0_0199.CFG"), "path=ws/\n"));
  ASSERT_TRUE(write_file(path("VMBBSERV.TXT"), "VMBB"));  // markers do not apply
  // The document is the escaped text inside volta. The return element that follows holds other
  // text, so a reader that took it instead would fail the root check.
  script(R"({"xml": "<volta>&lt;RECEITA&gt;1&lt;/RECEITA&gt;</volta><return>no</return>"})");
  Doc out;
  ASSERT_EQ(OFFICELINK_receita_v0("1-2-3", &out.h), 0);
  EXPECT_TRUE(XMLWRAP_root_igual(&out.h, "RECEITA"));
  const auto journal = peer().journal();
  ASSERT_EQ(journal.size(), 1u);
  Entry e(journal[0]);
  // The path is the layer's ws/ followed by the port name.
  EXPECT_EQ(e.text({"path"}), "/ws/receitawsdlPortType");
  EXPECT_EQ(e.text({"headers", "soapaction"}), "\"urn:receitawsdl#receita\"");
  EXPECT_EQ(e.text({"args", "mercadorias"}), "1-2-3");
  EXPECT_EQ(xpath(1, "count(//*[local-name()=\"Header\"])"), "0");
  // With bit 3 the document is copied to receit0.xml, overwritten each time.
  *OFFICELINK_aponta_log_opcoes() = 8;
  Doc again;
  ASSERT_EQ(OFFICELINK_receita_v0("4", &again.h), 0);
  script(R"({"xml": "<volta>&lt;OUTRA/&gt;</volta>"})");
  Doc third;
  // The calls with "4" and "5" both write receit0.xml. Finding <OUTRA/> there shows that the
  // second reply replaced the first.
  ASSERT_EQ(OFFICELINK_receita_v0("5", &third.h), 0);
  *OFFICELINK_aponta_log_opcoes() = 0;
  EXPECT_NE(vorn::testing::read_file(path("receit0.xml")).find("<OUTRA/>"), std::string::npos);
}

TEST_F(Recipe, HostLinkedAtLoadTime) {
  ASSERT_TRUE(
      write_file(path("RECEIT0_0101.CFG"), "endereco=" + peer().address() + "\npath=ws/\n"));
  script(R"({"xml": "<volta>&lt;RECEITA&gt;&lt;i&gt;1&lt;/i&gt;&lt;/RECEITA&gt;</volta>"})");
  // The host is a separate program, started in the test's directory so that it finds the layer
  // file written above. Its output gives the result code and the name of the root element.
  const std::string host = vorn::testing::build_dir() + "/tests/officelinkb_host";
  const auto r = vorn::testing::run_command("cd '" + dir() + "' && '" + host + "' 1-2");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0 RECEITA\n");
  // readelf -d lists the libraries the loader must bring in at startup. The bracketed name shows
  // that the host is bound to the library there and does not merely open it while running.
  const auto needed = vorn::testing::command_output("readelf -d '" + host + "'");
  EXPECT_NE(needed.find("[libofficelinkb.so]"), std::string::npos) << needed;
}

TEST_F(Recipe, FailuresLeaveTheHandleEmpty) {
  // No configuration: no address. A document the handle held is the
  // caller's to discard: the call only empties the variable.
  Doc held("<ANTES/>");
  // h is a second copy of the pointer. The call empties h, while held.h still refers to the
  // document, so it is not lost.
  XMLWRAP* h = held.h;
  EXPECT_EQ(OFFICELINK_receita_v0("1", &h), 13);
  EXPECT_EQ(h, nullptr);
  ASSERT_TRUE(
      write_file(path("RECEIT0_0101.CFG"), "endereco=" + peer().address() + "\npath=ws/\n"));
  script(R"({"reply": {"return": "<RECEITA/>"}})");  // return, but no volta
  // Here the made-up value must be replaced by null, unlike at the login, where a fault leaves the
  // handle as it was.
  h = reinterpret_cast<XMLWRAP*>(0x1234);
  EXPECT_EQ(OFFICELINK_receita_v0("1", &h), 53);
  EXPECT_EQ(h, nullptr);
  const size_t sent = peer().journal().size();
  h = reinterpret_cast<XMLWRAP*>(0x1234);
  EXPECT_EQ(OFFICELINK_receita_v0(nullptr, &h), 59);
  // The variable is emptied even when the call is refused for a missing text, so a caller cannot
  // take an old value for a result.
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(peer().journal().size(), sent);
  script(R"({"xml": "<volta>&lt;R/&gt;</volta>"})");
  // Without a handle the request is still sent and the result is 53, as the journal count below
  // confirms.
  EXPECT_EQ(OFFICELINK_receita_v0("1", nullptr), 53);
  EXPECT_EQ(peer().journal().size(), sent + 1);
}

}  // namespace
