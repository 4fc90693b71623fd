// The price lookup through libofficelinkb.so and the real HTTP client
// against the node-soap peer (and spyne): the wire, the copy rows, the
// SaaS redirect, replies of every shape, failures under real conditions,
// the layered files and many threads at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fixture.hpp"

namespace {

using officelinkb_test::Entry;
using officelinkb_test::PeerCase;
using vorn::testing::write_file;

class Wire : public PeerCase {};

TEST_F(Wire, RequestOnTheWire) {
  layer();
  reply(R"({"reply": {"return": "12,34"}})");
  // A null and an empty session must behave alike: one direct request each, without a SOAP Header.
  for (const char* session : {static_cast<const char*>(nullptr), ""}) {
    const auto r = lookup(session, "L1", "789", "10.0.0.7");
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.text, "12,34");
  }
  const auto journal = peer().journal();
  ASSERT_EQ(journal.size(), 2u);
  // The journal is indexed from 0, while xpath() numbers requests from 1.
  for (int n = 1; n <= 2; ++n) {
    Entry e(journal[n - 1]);
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(e.text({"method"}), "POST");
    EXPECT_EQ(e.text({"path"}), "/ws/TerminalDeConsulta");
    EXPECT_EQ(e.text({"headers", "soapaction"}), "\"urn:TerminalDeConsulta#buscarPreco\"");
    EXPECT_EQ(e.text({"headers", "connection"}), "close");
    EXPECT_EQ(e.text({"args", "_cod_loja"}), "L1");
    EXPECT_EQ(e.text({"args", "_cod_mercadoria"}), "789");
    EXPECT_EQ(e.text({"args", "_ip"}), "10.0.0.7");
    EXPECT_EQ(xpath(n, "count(//*[local-name()=\"Header\"])"), "0");
    EXPECT_EQ(xpath(n, "namespace-uri(//*[local-name()=\"Body\"]/*)"), "urn:TerminalDeConsulta");
    EXPECT_EQ(xpath(n, "local-name(//*[local-name()=\"Body\"]/*)"), "buscarPreco");
    // The positional checks fix the order of the elements on the wire, which the checks by
    // argument name above cannot show.
    EXPECT_EQ(xpath(n, "string(//*[local-name()=\"Body\"]/*/*[1])"), "L1");
    EXPECT_EQ(xpath(n, "local-name(//*[local-name()=\"Body\"]/*/*[1])"), "_cod_loja");
    EXPECT_EQ(xpath(n, "local-name(//*[local-name()=\"Body\"]/*/*[2])"), "_cod_mercadoria");
    EXPECT_EQ(xpath(n, "local-name(//*[local-name()=\"Body\"]/*/*[3])"), "_ip");
    EXPECT_EQ(xpath(n, "count(//*[local-name()=\"Body\"]/*/*)"), "3");
  }
}

TEST_F(Wire, TextsReachTheServerIntact) {
  layer();
  // Bracketed: node-soap trims blanks at the ends of a text it parses.
  std::string all = "[";
  // b is an int because an unsigned char could not exceed 0xFF and the loop would not end. It adds
  // 224 byte values, both ISO-8859-1 letters and control codes above 0x7F.
  for (int b = 0x20; b <= 0xFF; ++b) all += static_cast<char>(b);
  all += "]";
  ASSERT_EQ(lookup(nullptr, "1 <& 2", "caf\xE9", all.c_str()).code, 0);
  const auto journal = peer().journal();
  ASSERT_EQ(journal.size(), 1u);
  Entry e(journal[0]);
  EXPECT_EQ(e.text({"args", "_cod_loja"}), "1 <& 2");
  EXPECT_EQ(e.text({"args", "_cod_mercadoria"}), "caf\xC3\xA9");
  ASSERT_TRUE(write_file(path("all.bin"), all));
  // iconv works out the expected UTF-8 independently of the library: byte E9, for example, must
  // arrive as C3 A9.
  const std::string utf8 =
      vorn::testing::command_output("iconv -f ISO-8859-1 -t UTF-8 '" + path("all.bin") + "'");
  EXPECT_EQ(e.text({"args", "_ip"}), utf8);
  const auto lint =
      vorn::testing::run_command("xmllint --noout '" + peer().dir() + "/req-0001.xml' 2>&1");
  EXPECT_EQ(lint.status, 0) << lint.out;
  // The body is ASCII.
  for (unsigned char c : peer().body(1)) EXPECT_LT(c, 0x80);
}

struct CopyRow {
  const char* step;
  const char* text;
};

TEST_F(Wire, RepliesOfEveryShape) {
  layer();
  // The numeric reference &#xE9; yields the single byte E9, but a letter the peer sends as UTF-8
  // keeps its two bytes. A missing return gives an empty text with code 0, and a sibling that has
  // attributes but no content is skipped.
  const CopyRow rows[] = {
      {R"({"reply": {}})", ""},
      {R"({"reply": {"return": "12,34"}})", "12,34"},
      {R"({"xml": "<return>&#xE9;</return>"})", "\xE9"},
      {R"({"reply": {"return": "caf\u00e9 \u20ac"}})", "caf\xC3\xA9 \xE2\x82\xAC"},
      {R"({"reply": {"return": "AQL//w==", "type": "xsd:base64Binary"}})", "\x01\x02\xFF\xFF"},
      // A child with content before `return` ends the reading.
      {R"({"xml": "<x>1</x><return>7</return>"})", ""},
      {R"({"xml": "<x k=\"1\"/><return>7</return>"})", "7"},
  };
  for (const auto& r : rows) {
    reply(r.step);
    const auto got = lookup();
    ASSERT_EQ(got.code, 0) << r.step;
    EXPECT_EQ(got.text, r.text) << r.step;
  }
}

TEST_F(Wire, MissingArgumentsSendNothing) {
  layer();
  char buf[8];
  // The buffer is filled without a terminator, so the check below compares all eight bytes by
  // length. Even a lone terminator written by a refused call would show.
  std::memset(buf, 'X', sizeof buf);
  EXPECT_EQ(DEDEVUR_busca_preco("S", nullptr, "2", "3", buf, 5), 59);
  EXPECT_EQ(OFFICELINK_busca_preco("1", nullptr, "3", buf, 5), 59);
  EXPECT_EQ(OFFICELINK_busca_preco("1", "2", nullptr, buf, 5), 59);
  EXPECT_EQ(OFFICELINK_busca_preco("1", "2", "3", nullptr, 5), 59);
  // Sizes 0 and -1 are refused like null pointers, although the buffer itself is valid.
  EXPECT_EQ(OFFICELINK_busca_preco("1", "2", "3", buf, 0), 59);
  EXPECT_EQ(OFFICELINK_busca_preco("1", "2", "3", buf, -1), 59);
  EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, 'X'));
  EXPECT_TRUE(peer().journal().empty());
}

TEST_F(Wire, SessionGoesThroughTheRedirectFront) {
  // A session takes the redirect route when the layer also names saas_endereco; the flags case
  // below switches that route off.
  layer("saas_endereco=" + peer().address() + "\n");
  reply(R"({"reply": {"return": "9,90"}})");
  // The session holds markup characters, so it reaches the front intact only if it is escaped
  // inside the Header.
  const auto r = lookup("S1<&>");
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.text, "9,90");
  auto journal = peer().journal();
  ASSERT_EQ(journal.size(), 2u);  // the inner hop, then the outer request
  Entry inner(journal[0]), outer(journal[1]);
  EXPECT_EQ(inner.text({"path"}), "/ws/TerminalDeConsulta");
  EXPECT_EQ(outer.text({"method"}), "POST");
  EXPECT_EQ(outer.text({"path"}), "/manager_saas/saas_redirect.php5");
  EXPECT_EQ(outer.text({"query"}), "sou_pdv=1");
  EXPECT_EQ(outer.text({"header", "AuthenticationInfo", "service_sessao_saas"}), "S1<&>");
  // The front learns from this Header field which service path it has to call; the inner hop above
  // shows the same path.
  EXPECT_EQ(outer.text({"header", "AuthenticationInfo", "saas_service"}), "/ws/TerminalDeConsulta");
  EXPECT_EQ(inner.text({"args", "_cod_mercadoria"}), "2");
  // flags bit 2: the service URL, and no Header.
  layer("saas_endereco=" + peer().address() + "\nflags=4\n");
  ASSERT_EQ(lookup("S1").code, 0);
  journal = peer().journal();
  // One new entry instead of two: the request went straight to the service, although a session was
  // given.
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_EQ(Entry(journal[2]).text({"path"}), "/ws/TerminalDeConsulta");
  EXPECT_EQ(xpath(3, "count(//*[local-name()=\"Header\"])"), "0");
}

struct FailRow {
  const char* step;
  const char* session;
  int code;
};

TEST_F(Wire, ServerFailures) {
  layer("saas_endereco=" + peer().address() + "\n");
  // The same fault gives three codes: 1 under status 200, 13 under status 500 without a session
  // and 14 under 500 with one. A reply without a Body or cut off midway gives 31. &euro; gives 21,
  // as XML itself does not define that entity.
  const FailRow rows[] = {
      {R"({"fault": {"faultcode": "soap:Server", "faultstring": "x"}, "status": 200})", nullptr, 1},
      {R"({"fault": {"faultcode": "soap:Server", "faultstring": "x"}, "status": 500})", nullptr,
       13},
      {R"({"fault": {"faultcode": "soap:Server", "faultstring": "x"}, "status": 500})", "S", 14},
      {R"({"raw": "<soap:Envelope><soap:Header/></soap:Envelope>", "status": 200})", nullptr, 31},
      {R"({"raw": "<soap:Envelope><soap:Body><ns:buscarPrecoResponse><return>cut", "status": 200})",
       nullptr, 31},
      {R"({"raw": "<soap:Body><ns:buscarPrecoResponse><return>&euro;</return>", "status": 200})",
       nullptr, 21},
  };
  for (const auto& r : rows) {
    reply(r.step);
    // The text put in the buffer beforehand must survive, which shows that a failed lookup writes
    // nothing, not even an empty text.
    char buf[8] = "keep";
    EXPECT_EQ(DEDEVUR_busca_preco(r.session, "1", "2", "3", buf, 7), r.code) << r.step;
    EXPECT_STREQ(buf, "keep");
  }
  // A wrong action is node-soap's own 500.
  EXPECT_NE(log().find("Excecao,PortType(93):1[servidor SOAP retornou falha]."), std::string::npos)
      << log();
}

TEST_F(Wire, ConfigurationFailures) {
  // No endereco, then no path, then a path no WSDL serves.
  ASSERT_TRUE(write_file(path("VMWS9001.CFG"), "path=ws/\n"));
  EXPECT_EQ(lookup().code, 13);
  ASSERT_TRUE(write_file(path("VMWS9001.CFG"), "endereco=" + peer().address() + "\n"));
  EXPECT_EQ(lookup().code, 13);
  layer("", "VMWS9001.CFG");
  ASSERT_TRUE(write_file(path("VMWS9099.CFG"), "path=nothere/\n"));
  ASSERT_TRUE(write_file(path("VMWS9001.CFG"), "endereco=" + peer().address() + "\n"));
  EXPECT_EQ(lookup().code, 13);
  auto journal = peer().journal();
  // Three lookups fail with 13 but only the last reaches the peer: the first two stop before
  // sending because the address or the path is missing.
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(Entry(journal[0]).text({"path"}), "/nothere/TerminalDeConsulta");
}

TEST_F(Wire, OwnLayersAndPrefixes) {
  // The service's layers: endereco in (90, 1), path in (90, 99).
  ASSERT_TRUE(write_file(path("VMWS9001.CFG"), "endereco=" + peer().address() + "\n"));
  ASSERT_TRUE(write_file(path("VMWS9099.CFG"), "path=ws/\n"));
  EXPECT_EQ(lookup().code, 0);
  // (90, 2) is not one of the lookup's layers.
  ASSERT_EQ(::rename(path("VMWS9001.CFG").c_str(), path("VMWS9002.CFG").c_str()), 0);
  // The path from the 99 layer is still there, but the address now sits in a layer that the lookup
  // does not read, so nothing is sent.
  EXPECT_EQ(lookup().code, 13);
  // (0, 0) is read first, and (90, 1) overrides it.
  ASSERT_TRUE(write_file(path("VMWS0000.CFG"), "endereco=127.0.0.1:1\npath=ws/\n"));
  ASSERT_TRUE(write_file(path("VMWS9001.CFG"), "endereco=" + peer().address() + "\n"));
  // Port 1 of the (0, 0) layer would refuse the connection, so success shows that the later
  // address replaced it.
  EXPECT_EQ(lookup().code, 0);
  // The markers choose the prefix.
  ASSERT_TRUE(write_file(path("VMBB9001.CFG"), "endereco=" + peer().address() + "\npath=bb/\n"));
  ASSERT_TRUE(write_file(path("VMAA9001.CFG"), "endereco=" + peer().address() + "\npath=aa/\n"));
  ASSERT_TRUE(write_file(path("VMBBSERV.TXT"), "VMBB"));
  EXPECT_EQ(lookup().code, 13);  // /bb/ is not served
  ASSERT_TRUE(write_file(path("VMAASERV.TXT"), "VMAA"));
  // Both marker files exist now, and VMAA wins: the journal shows /aa/ for this lookup. Codes
  // alone could not tell, since /bb/ and /aa/ both fail with 13.
  EXPECT_EQ(lookup().code, 13);
  ASSERT_EQ(::unlink(path("VMAASERV.TXT").c_str()), 0);
  ASSERT_EQ(::unlink(path("VMBBSERV.TXT").c_str()), 0);
  ASSERT_EQ(::mkdir(path("VMAASERV.TXT").c_str(), 0755), 0);  // a folder counts
  EXPECT_EQ(lookup().code, 13);
  const auto journal = peer().journal();
  // Six lookups but five entries, because the one after the rename had no address. Entries 0 and 1
  // are the two successes, so the marker cases start at index 2.
  ASSERT_EQ(journal.size(), 5u);
  EXPECT_EQ(Entry(journal[2]).text({"path"}), "/bb/TerminalDeConsulta");
  EXPECT_EQ(Entry(journal[3]).text({"path"}), "/aa/TerminalDeConsulta");
  EXPECT_EQ(Entry(journal[4]).text({"path"}), "/aa/TerminalDeConsulta");
}

TEST_F(Wire, ManyThreadsAgainstOnePeer) {
  layer();
  reply(R"({"reply": {"return": "ok"}})");
  std::vector<std::thread> threads;
  // One counter per thread: each thread writes to its own element, so no lock or atomic is needed,
  // and a failure can be traced to its thread.
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        char buf[16];
        const std::string item = std::to_string(t * 100 + i);
        if (OFFICELINK_busca_preco("1", item.c_str(), "3", buf, 15) != 0 ||
            std::strcmp(buf, "ok") != 0)
          ++failures[static_cast<size_t>(t)];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[static_cast<size_t>(t)], 0) << "thread " << t;
  // Eight threads with 50 lookups each make 400 requests, so a lost or repeated one would show.
  EXPECT_EQ(peer().journal().size(), 400u);
}

class SecondPort : public vorn::testing::TempWorkDir {};

TEST_F(SecondPort, PeerAnswersOnBothListeners) {
  const int also = vorn::testing::free_port();
  vorn::testing::BackofficePeer peer(dir(), also);
  ASSERT_TRUE(peer.ok());
  // Both listeners draw from one list of steps: the first port uses up A and the second gets B.
  // With a list for each port, both would answer A.
  ASSERT_TRUE(
      peer.script(R"({"buscarPreco": [{"reply": {"return": "A"}}, {"reply": {"return": "B"}}]})"));
  char buf[8];
  for (const auto& [port, want] : {std::pair{peer.port(), "A"}, std::pair{also, "B"}}) {
    // The layer file is rewritten between two calls in the same process, so the test also relies
    // on each lookup reading its configuration afresh.
    ASSERT_TRUE(write_file(path("VMWS9001.CFG"),
                           "endereco=127.0.0.1:" + std::to_string(port) + "\npath=ws/\n"));
    ASSERT_EQ(OFFICELINK_busca_preco("1", "2", "3", buf, 7), 0);
    EXPECT_STREQ(buf, want);
  }
  EXPECT_EQ(peer.journal().size(), 2u);
}

class Spyne : public vorn::testing::TempWorkDir {};

TEST_F(Spyne, TheSameLookupOnASecondStack) {
  vorn::testing::BackofficeSpynePeer spyne(dir());
  ASSERT_TRUE(spyne.ok());
  ASSERT_TRUE(write_file(path("VMWS9001.CFG"), "endereco=" + spyne.address() + "\npath=ws/\n"));
  char buf[64];
  ASSERT_EQ(OFFICELINK_busca_preco("L1", "caf\xE9", "10.0.0.9", buf, 63), 0);
  // This peer returns the three arguments joined by bars. The item was sent as byte E9 and comes
  // back as the UTF-8 pair C3 A9, as with node-soap.
  EXPECT_STREQ(buf, "L1|caf\xC3\xA9|10.0.0.9");
  // The buffer starts with some text, so an empty reply must be written over it; a call that left
  // the buffer alone would fail the next check.
  std::strcpy(buf, "X");
  ASSERT_EQ(OFFICELINK_busca_preco("L1", "vazio", "10.0.0.9", buf, 63), 0);
  EXPECT_STREQ(buf, "");
  std::strcpy(buf, "keep");
  // For this item the call fails with 13 and the buffer keeps its text, in contrast to the empty
  // but successful reply above.
  EXPECT_EQ(OFFICELINK_busca_preco("L1", "falha", "10.0.0.9", buf, 63), 13);
  EXPECT_STREQ(buf, "keep");
}

}  // namespace
