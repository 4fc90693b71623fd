// The socket build's exports through libofficelink.so against node-soap:
// the log channel entries, the invoice cancellation and the recipe call.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "vorn/officelink.h"
#include "vorn/testing/peers.hpp"
#include "vorn/testing/support.hpp"
#include "vorn/testing/tcp.hpp"
#include "vorn/xmlwrap.h"

namespace officelink_test {

using vorn::testing::write_file;

// Gives each test a working directory, a log directory inside it and, on demand, a back-office
// peer. The library's option word is shared by the whole process, so the fixture sets it to 0 on
// both sides of a test.
class OfficelinkCase : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    // Runs first because path() is used right after it. A failed ASSERT in SetUp keeps the test
    // body from running.
    TempWorkDir::SetUp();
    ASSERT_EQ(::mkdir(path("BASE").c_str(), 0755), 0);
    ASSERT_TRUE(write_file(path("LOGCORE.CFG"), "BASE=" + path("BASE") + "\r\n"));
    *OFFICELINK_aponta_log_opcoes() = 0;
  }
  // The option word outlives the fixture; without this reset a value such as 0xFF would stay set
  // after the test.
  void TearDown() override {
    *OFFICELINK_aponta_log_opcoes() = 0;
    TempWorkDir::TearDown();
  }
  std::string lgsoap() const {
    // The quotes protect the directory but end before the `*`, so the shell still expands it. With
    // no log yet, cat's complaint is discarded and the result is an empty string.
    return vorn::testing::command_output("cat '" + path("BASE") + "'/LGSOAP/* 2>/dev/null");
  }
  // Started on first use, so tests that never reach a server do not launch one; dir() is also
  // needed by then.
  vorn::testing::BackofficePeer& peer() {
    if (!peer_) peer_ = std::make_unique<vorn::testing::BackofficePeer>(dir());
    return *peer_;
  }
  // The n-th request body through xmllint --xpath.
  std::string xpath(int n, const std::string& expr) {
    char b[16];
    // Request files are numbered with four digits: n = 1 reads req-0001.xml.
    std::snprintf(b, sizeof b, "%04d", n);
    // expr is placed between single quotes for the shell, so string literals inside it must use
    // double quotes.
    std::string out = vorn::testing::command_output(
        "xmllint --xpath '" + expr + "' '" + peer().dir() + "/req-" + b + ".xml' 2>/dev/null");
    // Drops the final newline so that results can be compared with EXPECT_EQ.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  std::unique_ptr<vorn::testing::BackofficePeer> peer_;
};

TEST_F(OfficelinkCase, LogExports) {
  // SetUp left the option word at 0, yet the log is expected to hold these entries: the two
  // exports do not depend on the options.
  EXPECT_EQ(_OFFICELINK_log_print("%s=%d", "x", 5), 0);
  // 13 is the length of "texto do dump" without its terminator.
  EXPECT_EQ(OFFICELINK_log_dump("Legenda", "texto do dump", 13), 0);
  EXPECT_EQ(OFFICELINK_log_zipa(nullptr), 0);
  EXPECT_EQ(_OFFICELINK_log_print(nullptr), 0);
  // With a null caption the data must not be logged either; the search for "nada" at the end
  // checks that.
  EXPECT_EQ(OFFICELINK_log_dump(nullptr, "nada", 4), 0);
  const std::string log = lgsoap();
  EXPECT_NE(log.find("[OFFICELINK]x=5"), std::string::npos) << log;
  EXPECT_NE(log.find("texto do dump"), std::string::npos) << log;
  EXPECT_EQ(log.find("nada"), std::string::npos) << log;
}

// A document handle loaded from a text.
struct Documento {
  XMLWRAP* h = nullptr;
  // With no text the handle is initialised but holds no document, which serves for outputs and for
  // the empty input that must answer 56.
  explicit Documento(const char* texto = nullptr) {
    XMLWRAP_inicializa(&h);
    if (texto) XMLWRAP_carrega_string(&h, texto);
  }
  ~Documento() { XMLWRAP_descarta(&h); }
  std::string texto() {
    const char* t = nullptr;
    std::string s;
    // The text is copied into s before the handle's string is released, so the returned value
    // stays valid.
    if (XMLWRAP_grava_xml_em_string(&h, &t) == 0 && t) s = t;
    XMLWRAP_libera_string_gravado(&h);
    return s;
  }
};

// Walks through the early results in the order the call meets them: null handles, no address, no
// path.
TEST_F(OfficelinkCase, CancellationNullHandlesReadNothing) {
  *OFFICELINK_aponta_log_opcoes() = 2;
  Documento entrada("<nf><n>1</n></nf>");
  Documento saida;
  EXPECT_EQ(OFFICELINK_cancela_NF(1, 2, nullptr, &saida.h), 59);
  EXPECT_EQ(OFFICELINK_cancela_NF(1, 2, &entrada.h, nullptr), 59);
  // Option bit 1 is on, so reading the configuration would have left a "CFG(" line; its absence
  // shows the handles are checked first.
  EXPECT_EQ(lgsoap().find("CFG("), std::string::npos);
  // The layers' own failures.
  EXPECT_EQ(OFFICELINK_cancela_NF(1, 2, &entrada.h, &saida.h), 34);
  // The file name holds service 12 and sub-operation 06. An address without a path moves the
  // result from 34 to 35, before any connection is tried.
  ASSERT_TRUE(write_file(path("VMWS1206.CFG"), "endereco=127.0.0.1:1\n"));
  EXPECT_EQ(OFFICELINK_cancela_NF(1, 2, &entrada.h, &saida.h), 35);
  EXPECT_NE(lgsoap().find("[OFFICELINK]CFG(\"VMWS\",\".CFG\",12,6,99)=35."), std::string::npos);
}

TEST_F(OfficelinkCase, CancellationOnTheWire) {
  ASSERT_TRUE(peer().ok());
  ASSERT_TRUE(write_file(path("VMWS1299.CFG"), "endereco=" + peer().address() + "\npath=x/\n"));
  const std::string reply = "<resposta><status>cancelada</status></resposta>";
  // The reply goes into the JSON unescaped, which works because it contains no double quote or
  // backslash.
  ASSERT_TRUE(peer().script("{\"cancelarNf\": [{\"reply\": {\"return\": \"" + reply + "\"}}]}"));
  *OFFICELINK_aponta_log_opcoes() = 8;
  // The attribute and the `&amp;` are there so that lost attributes or wrong escaping show up in
  // the comparison below.
  const char* doc = "<nf versao=\"4\"><chave>352</chave><motivo>erro &amp; acerto</motivo></nf>";
  Documento entrada(doc);
  Documento saida;
  ASSERT_EQ(OFFICELINK_cancela_NF(12, 34, &entrada.h, &saida.h), 0);
  const auto journal = peer().journal();
  ASSERT_EQ(journal.size(), 1u);
  // The expected path does not contain the configured "x/".
  EXPECT_NE(journal[0].find("\"path\":\"/manager/web_services/ws_nf_pdv/server.php5\""),
            std::string::npos)
      << journal[0];
  EXPECT_NE(journal[0].find("urn:managernfpdv#cancelarNf"), std::string::npos) << journal[0];
  // The three positions are checked by index because the order of the elements is part of the
  // message. 12 and 34 differ, so swapped numbers would also show.
  EXPECT_EQ(xpath(1, "name(//*[local-name()=\"cancelarNf\"]/*[1])"), "Axml_envio");
  EXPECT_EQ(xpath(1, "name(//*[local-name()=\"cancelarNf\"]/*[2])"), "ACodLojaTrans");
  EXPECT_EQ(xpath(1, "name(//*[local-name()=\"cancelarNf\"]/*[3])"), "ACodPDVTrans");
  EXPECT_EQ(xpath(1, "string(//*[local-name()=\"ACodLojaTrans\"])"), "12");
  EXPECT_EQ(xpath(1, "string(//*[local-name()=\"ACodPDVTrans\"])"), "34");
  // The document that travelled equals the input under c14n.
  ASSERT_TRUE(
      write_file(path("enviado.xml"), xpath(1, "string(//*[local-name()=\"Axml_envio\"])")));
  ASSERT_TRUE(write_file(path("original.xml"), doc));
  // Both sides are put in canonical form, so differences of pure serialisation do not count. The
  // relative names rely on the test running inside its own directory.
  EXPECT_EQ(vorn::testing::command_output("xmllint --c14n enviado.xml"),
            vorn::testing::command_output("xmllint --c14n original.xml"));
  // The reply in the handle and in the first copy.
  ASSERT_TRUE(write_file(path("esperado.xml"), reply));
  // The counter starts at 0 and is advanced before use: (0 + 1) % 1000 = 1. It belongs to the
  // process, so this number holds only while no earlier call has saved a copy.
  EXPECT_EQ(vorn::testing::command_output("xmllint --c14n nfcn0001.XML"),
            vorn::testing::command_output("xmllint --c14n esperado.xml"));
  EXPECT_NE(saida.texto().find("<status>cancelada</status>"), std::string::npos);
  XMLWRAP_descarta(&saida.h);  // the call empties the handle, never frees it
  ASSERT_EQ(OFFICELINK_cancela_NF(12, 34, &entrada.h, &saida.h), 0);
  // The counter moves on with each saved copy: (1 + 1) % 1000 = 2.
  EXPECT_TRUE(vorn::testing::file_exists(path("nfcn0002.XML")));
}

TEST_F(OfficelinkCase, CancellationFailures) {
  ASSERT_TRUE(peer().ok());
  ASSERT_TRUE(write_file(path("VMWS0000.CFG"), "endereco=" + peer().address() + "\npath=x/\n"));
  Documento vazio;
  Documento saida;
  // The handle exists but has no document to serialise, so the call ends before anything is sent.
  EXPECT_EQ(OFFICELINK_cancela_NF(1, 2, &vazio.h, &saida.h), 56);
  Documento entrada("<nf/>");
  // Scripted answers are used in order: a text that is not XML gives 53, then the fault with
  // status 500 gives 1.
  ASSERT_TRUE(peer().script(R"({"cancelarNf": [{"reply": {"return": "isto nao e xml <"}},
      {"fault": {"faultcode": "SOAP-ENV:Server", "faultstring": "recusada"}, "status": 500}]})"));
  EXPECT_EQ(OFFICELINK_cancela_NF(1, 2, &entrada.h, &saida.h), 53);
  EXPECT_EQ(OFFICELINK_cancela_NF(1, 2, &entrada.h, &saida.h), 1);
  // The configuration is read again on every call, so rewriting the file is enough to point the
  // next one at a port where nothing listens.
  ASSERT_TRUE(write_file(
      path("VMWS0000.CFG"),
      "endereco=127.0.0.1:" + std::to_string(vorn::testing::free_port()) + "\npath=x/\n"));
  EXPECT_EQ(OFFICELINK_cancela_NF(1, 2, &entrada.h, &saida.h), 44);
}

TEST_F(OfficelinkCase, ProxyCredentialsInNoLogWithEveryDumpOn) {
  ASSERT_TRUE(peer().ok());
  vorn::testing::TinyproxyPeer proxy(dir());
  ASSERT_TRUE(proxy.ok());
  ASSERT_TRUE(write_file(path("VMWS0000.CFG"),
                         "endereco=" + peer().address() + "\npath=x/\nproxy=" + proxy.address() +
                             "\nautorizacao_proxy=" + proxy.credentials() + "\n"));
  ASSERT_TRUE(peer().script(R"({"cancelarNf": [{"reply": {"return": "<ok/>"}}]})"));
  *OFFICELINK_aponta_log_opcoes() = 0xFF;
  Documento entrada("<nf><senha>da nota</senha></nf>");
  Documento saida;
  ASSERT_EQ(OFFICELINK_cancela_NF(1, 2, &entrada.h, &saida.h), 0);
  // The request did arrive, so the log checks below look at a completed exchange.
  EXPECT_EQ(peer().journal().size(), 1u);
  const std::string log = lgsoap();
  // Proves the header was dumped at all; without it, the two absence checks that follow could pass
  // on an empty log.
  EXPECT_NE(log.find("Proxy-Authorization: Basic ***"), std::string::npos) << log;
  EXPECT_EQ(log.find(proxy.password()), std::string::npos);
  // printf adds no newline and -w0 stops line wrapping, so this is the exact text a Basic header
  // would carry.
  const std::string b64 =
      vorn::testing::command_output("printf %s '" + proxy.credentials() + "' | base64 -w0");
  // An empty string is found at position 0 of any text, so the next check would fail for the wrong
  // reason.
  ASSERT_FALSE(b64.empty());
  EXPECT_EQ(log.find(b64), std::string::npos);
}

TEST_F(OfficelinkCase, RecipeIntoTheHandle) {
  ASSERT_TRUE(peer().ok());
  // This layer sets only a path; the address comes from the 0101 file, which sets a path as well.
  ASSERT_TRUE(write_file(path("RECEIT0_0199.CFG"), "path=nada/\n"));
  ASSERT_TRUE(
      write_file(path("RECEIT0_0101.CFG"), "endereco=" + peer().address() + "\npath=ws/\n"));
  // The inner document is escaped once, so it arrives as text and is parsed only when loaded into
  // the handle.
  ASSERT_TRUE(peer().script(
      R"({"receita": [{"xml": "<volta>&lt;R&gt;&lt;i&gt;1&lt;/i&gt;&lt;/R&gt;</volta>"}]})"));
  Documento saida;
  ASSERT_EQ(OFFICELINK_receita_v0("1-2-3", &saida.h), 0);
  EXPECT_NE(saida.texto().find("<R><i>1</i></R>"), std::string::npos) << saida.texto();
  // Null goods: 59 with the handle emptied (its document is the caller's).
  XMLWRAP* antes = saida.h;
  EXPECT_EQ(OFFICELINK_receita_v0(nullptr, &saida.h), 59);
  EXPECT_EQ(saida.h, nullptr);
  // The call cleared the handle without freeing its document; putting the pointer back lets the
  // destructor release it.
  saida.h = antes;
}

}  // namespace officelink_test
