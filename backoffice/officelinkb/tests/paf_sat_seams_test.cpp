// The PAF and SAT services with officelinkb's objects: what each operation
// hands the HTTP client over a stand-in transport, and the reply copies
// against the node-soap peer (the counters set through the seams).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "fixture.hpp"
#include "vorn/officelinkb_testing.hpp"
#include "vorn/soaprt/testing.hpp"
#include "vorn/xmlwrap.h"

namespace {

using officelinkb_test::Doc;
using officelinkb_test::PeerCase;
using vorn::testing::file_exists;
using vorn::testing::write_file;

// One captured transport call. The texts are copied into strings, so they stay readable after the
// client has released its buffers, and each call to `fake` replaces the whole record, so a test
// must check it before making the next call.
struct Seen {
  int32_t timeout = 0, servico = 0, sub = 0, camada = 0;
  uint32_t flags = 0;
  std::string qualificador, acao, ns, path, porta, sessao;
};
Seen g_seen;
std::string g_reply;

// Keeps a null pointer apart from an empty string, so a test can tell "no session passed" from "an
// empty session passed".
std::string s(const char* p) { return p ? p : "<null>"; }

// Stands in for the HTTP client: it records its arguments in `g_seen`, hands the log options back
// unchanged and answers with a heap copy of `g_reply`. That copy is made with strdup, which is why
// every `set_transport` here is paired with a release function calling free.
int fake(char** resposta, int32_t* opcoes, int32_t timeout, int32_t opcoes_de_log,
         const char* /*prefixo*/, const char* /*sufixo*/, int32_t a, int32_t b, int32_t c,
         const char* qualificador, uint32_t flags, const char* acao, const char* ns,
         const char* path, const char* porta, const char* /*corpo*/, const char* sessao) {
  // The initialiser is positional, so its order must follow the fields of `Seen`: `a`, `b` and `c`
  // land in servico, sub and camada. The first four are all int32_t, so swapping two of them would
  // still compile and only the expectations would notice.
  g_seen = {timeout, a, b, c, flags, s(qualificador), s(acao), s(ns), s(path), s(porta), s(sessao)};
  *opcoes = opcoes_de_log;
  *resposta = ::strdup(g_reply.c_str());
  return 0;
}

// Wraps `ret` in the envelope that `fake` returns next. The text is inserted raw, so a document
// must be passed already escaped, as in `&lt;R/&gt;`, while a boolean goes in as plain `true`.
void answer(const char* op, const char* ret) {
  g_reply = "<?xml version=\"1.0\"?><soap:Envelope><soap:Body><ns1:" + std::string(op) +
            "Response><return>" + ret + "</return></ns1:" + op +
            "Response></soap:Body></soap:Envelope>";
}

class Stand : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    vorn::soaprt::testing::set_transport(&fake, [](char* p) { std::free(p); });
    g_seen = {};
  }
  void TearDown() override {
    vorn::soaprt::testing::set_transport(nullptr, nullptr);
    TempWorkDir::TearDown();
  }
};

// Pins the fixed values each service gives the transport: 25 for the five PAF document operations,
// 10 for the lock and 5 for SAT, all with layer 99 and no flags.
TEST_F(Stand, TimeOutsAndLayers) {
  Doc in("<D/>");
  using DocCall = int (*)(const char*, int32_t, int32_t, XMLWRAP**, XMLWRAP**);
  const struct {
    const char* op;
    int sub;
    DocCall call;
  } rows[] = {{"gravarRegistroFiscal", 10, OFFICELINK_paf_grava_registro},
              {"gerarArquivoFiscal", 20, DEDEVUR_paf_solicita_geracao},
              {"verificarGeracaoArquivo", 21, DEDEVUR_paf_verifica_geracao},
              {"retornarArquivoFiscal", 22, DEDEVUR_paf_baixa_arquivo},
              {"buscarUltimaReducao", 30, DEDEVUR_paf_solic_dados_para_recup}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.op);
    answer(r.op, "&lt;R/&gt;");
    XMLWRAP* out = nullptr;
    ASSERT_EQ(r.call("SESS", 1, 2, &in.h, &out), 0);
    XMLWRAP_descarta(&out);
    EXPECT_EQ(g_seen.timeout, 25);
    EXPECT_EQ(g_seen.servico, 60);
    EXPECT_EQ(g_seen.sub, r.sub);
    EXPECT_EQ(g_seen.camada, 99);
    EXPECT_EQ(g_seen.flags, 0u);
    EXPECT_EQ(g_seen.qualificador, "<null>");
    // The namespace travels in its own argument, so the action holds just the part from `#` on.
    EXPECT_EQ(g_seen.acao, std::string("#") + r.op);
    EXPECT_EQ(g_seen.ns, "manager");
    EXPECT_EQ(g_seen.path, "/manager/web_services/ws_mov_fiscal/server.php5");
    EXPECT_EQ(g_seen.porta, "wsArquivosFiscaisPortType");
    EXPECT_EQ(g_seen.sessao, "SESS");
  }
  // The lock returns an answer and not an error code: 1 means the server said true, whereas the
  // document operations return 0 on success.
  answer("bloquearProcesso", "true");
  EXPECT_EQ(DEDEVUR_paf_lock_unlock("SESS", 1, 2, 3, 4, "d"), 1);
  EXPECT_EQ(g_seen.timeout, 10);
  EXPECT_EQ(g_seen.servico, 60);
  EXPECT_EQ(g_seen.sub, 40);
  EXPECT_EQ(g_seen.camada, 99);
  EXPECT_EQ(g_seen.flags, 0u);
  EXPECT_EQ(g_seen.acao, "#bloquearProcesso");
  answer("metodoSatGenerico", "&lt;R/&gt;");
  XMLWRAP* out = nullptr;
  ASSERT_EQ(DEDEVUR_sat_generico("SESS", &in.h, &out), 0);
  XMLWRAP_descarta(&out);
  EXPECT_EQ(g_seen.timeout, 5);
  EXPECT_EQ(g_seen.servico, 19);
  EXPECT_EQ(g_seen.sub, 1);
  EXPECT_EQ(g_seen.camada, 99);
  EXPECT_EQ(g_seen.flags, 0u);
  EXPECT_EQ(g_seen.acao, "#metodoSatGenerico");
  EXPECT_EQ(g_seen.ns, "managerSAT");
  EXPECT_EQ(g_seen.path, "/manager/web_services/ws_sat/server.php5");
  EXPECT_EQ(g_seen.porta, "WSSATPortType");
  // This form takes no session argument, and the transport must then see a null pointer, which `s`
  // shows as `<null>`, not an empty string.
  ASSERT_EQ(OFFICELINK_sat_generico(&in.h, &out), 0);
  XMLWRAP_descarta(&out);
  EXPECT_EQ(g_seen.sessao, "<null>");
}

// Something other than a CVExcecao thrown inside the lock still gives 0.
TEST_F(Stand, TheLockAnswersZeroOnAnyFailure) {
  vorn::soaprt::testing::set_transport(
      [](char**, int32_t*, int32_t, int32_t, const char*, const char*, int32_t, int32_t, int32_t,
         const char*, uint32_t, const char*, const char*, const char*, const char*, const char*,
         const char*) -> int { throw std::bad_alloc(); },
      [](char* p) { std::free(p); });
  EXPECT_EQ(DEDEVUR_paf_lock_unlock(nullptr, 1, 2, 1, 1, "d"), 0);
  // The same exception in a document operation is not flattened to 0, which would mean success
  // there; it comes back as code 5.
  Doc in("<D/>");
  XMLWRAP* out = nullptr;
  EXPECT_EQ(DEDEVUR_paf_grava_registro(nullptr, 1, 2, &in.h, &out), 5);
}

// The PAF operations' one counter and the SAT call's, on eight threads:
// 8 x 63 PAF copies of two operations and 8 x 63 SAT copies, and the next
// copies are numbered 05.
TEST_F(Stand, ConcurrentCopiesKeepTheCount) {
  // This transport builds its reply from its arguments alone. Using `g_reply` and `g_seen` would
  // make the eight threads race on them.
  vorn::soaprt::testing::set_transport(
      [](char** resposta, int32_t* opcoes, int32_t, int32_t, const char*, const char*, int32_t,
         int32_t, int32_t, const char*, uint32_t, const char* acao, const char*, const char*,
         const char*, const char*, const char*) {
        // Skips the leading `#`, so `#gravarRegistroFiscal` becomes the element name
        // `gravarRegistroFiscalResponse`.
        const std::string op = acao + 1;
        const std::string r = "<?xml version=\"1.0\"?><soap:Envelope><soap:Body><ns1:" + op +
                              "Response><return>&lt;R/&gt;</return></ns1:" + op +
                              "Response></soap:Body></soap:Envelope>";
        *opcoes = 8;
        *resposta = ::strdup(r.c_str());
        return 0;
      },
      [](char* p) { std::free(p); });
  officelinkb::testing::muda_contador_paf(0);
  officelinkb::testing::muda_contador_sat(0);
  // Worker threads only count failures here; the main thread checks the total once after the join.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      XMLWRAP* in = nullptr;
      if (XMLWRAP_carrega_string(&in, "<D/>") != 0) failures.fetch_add(1);
      for (int i = 0; i < 63; ++i) {
        XMLWRAP* out = nullptr;
        // Alternating on `t + i` makes neighbouring threads start on different operations, so two
        // entry points compete for the one PAF counter.
        const int r = (t + i) % 2 ? DEDEVUR_paf_grava_registro(nullptr, 1, 2, &in, &out)
                                  : DEDEVUR_paf_baixa_arquivo(nullptr, 1, 2, &in, &out);
        if (r != 0) failures.fetch_add(1);
        XMLWRAP_descarta(&out);
        if (DEDEVUR_sat_generico(nullptr, &in, &out) != 0) failures.fetch_add(1);
        XMLWRAP_descarta(&out);
      }
      XMLWRAP_descarta(&in);
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // Clears the copies left by the threads, so that the listing below shows nothing but the two
  // calls that follow.
  ASSERT_EQ(vorn::testing::run_command("cd '" + dir() + "' && rm -f gPAF* SATG*").status, 0);
  Doc in("<D/>");
  XMLWRAP* out = nullptr;
  ASSERT_EQ(DEDEVUR_paf_verifica_geracao(nullptr, 1, 2, &in.h, &out), 0);
  XMLWRAP_descarta(&out);
  ASSERT_EQ(OFFICELINK_sat_generico(&in.h, &out), 0);
  XMLWRAP_descarta(&out);
  // Each counter has moved 8 x 63 = 504 times. The numbers run through ten values, so 504 leaves 4
  // and the next copy is 05; a single lost update would give 04. In `gPAF2105` the 21 is the
  // sub-operation and 05 the counter. LC_ALL=C sorts the capital S before the small g.
  EXPECT_EQ(
      vorn::testing::command_output("cd '" + dir() + "' && LC_ALL=C ls gPAF* SATG* | tr '\\n' ' '"),
      "SATG0005.XML gPAF2105.xml ");
}

// Runs against the real client and peer. The log options sit behind a pointer shared with the
// library, so TearDown sets them back to 0 and the next test starts without copies.
class Copies : public PeerCase {
 protected:
  void TearDown() override {
    *OFFICELINK_aponta_log_opcoes() = 0;
    PeerCase::TearDown();
  }
  // Canonical XML lets two files be compared by content even if they differ in declaration,
  // quoting or the form of empty elements.
  std::string c14n(const std::string& file) {
    return vorn::testing::command_output("xmllint --c14n '" + path(file) + "'");
  }
  // Names come back sorted and each is followed by a space, so expected lists end in one. When
  // nothing matches, the error text is discarded and the result is an empty string.
  std::string listing(const char* glob) {
    return vorn::testing::command_output("cd '" + dir() + "' && ls " + glob +
                                         " 2>/dev/null | tr '\\n' ' '");
  }
};

// One counter for the five PAF operations: three gravarRegistroFiscal
// copies, then buscarUltimaReducao's is number 04.
TEST_F(Copies, PafOperationsShareOneCounter) {
  for (const char* f : {"VMWS6010.CFG", "VMWS6030.CFG"})
    ASSERT_TRUE(write_file(path(f), "endereco=" + peer().address() + "\npath=x/\n"));
  // One scripted step per operation is enough: gravarRegistroFiscal is called four times below and
  // gets the same reply each time.
  ASSERT_TRUE(peer().script(R"({"gravarRegistroFiscal": [{"reply": {"return": "<G/>"}}],)"
                            R"( "buscarUltimaReducao": [{"reply": {"return": "<U z=\"1\"/>"}}]})"));
  officelinkb::testing::muda_contador_paf(0);
  Doc in("<REG/>");
  XMLWRAP* out = nullptr;
  // Made with the copy option still off: it must write no file and must not use up a number, since
  // the next copy is expected to be 01.
  ASSERT_EQ(DEDEVUR_paf_grava_registro(nullptr, 1, 2, &in.h, &out), 0);
  XMLWRAP_descarta(&out);
  EXPECT_EQ(listing("*.xml *.XML"), "");
  *OFFICELINK_aponta_log_opcoes() = 8;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(OFFICELINK_paf_grava_registro(nullptr, 1, 2, &in.h, &out), 0);
    XMLWRAP_descarta(&out);
  }
  ASSERT_EQ(DEDEVUR_paf_solic_dados_para_recup(nullptr, 1, 2, &in.h, &out), 0);
  ASSERT_EQ(XMLWRAP_grava_xml_em_arquivo(&out, "handle.xml"), 0);
  XMLWRAP_descarta(&out);
  EXPECT_EQ(listing("gPAF*"), "gPAF1001.xml gPAF1002.xml gPAF1003.xml gPAF3004.xml ");
  // Both files are known to exist by now, from the listing and from the checked write, so two
  // empty outputs cannot pass as equal.
  EXPECT_EQ(c14n("gPAF3004.xml"), c14n("handle.xml"));
}

// SATG0001.XML first; eleven copies run 0001-0009, 0000, and rewrite 0001.
TEST_F(Copies, SatCopiesRotate) {
  ASSERT_TRUE(write_file(path("VMWS1901.CFG"), "endereco=" + peer().address() + "\npath=x/\n"));
  std::string steps;
  // Each reply carries its own `n`, so a copy's content tells which call wrote it.
  for (int i = 1; i <= 11; ++i)
    steps += std::string(i > 1 ? ", " : "") + "{\"reply\": {\"return\": \"<S n=\\\"" +
             std::to_string(i) + "\\\"/>\"}}";
  ASSERT_TRUE(peer().script("{\"metodoSatGenerico\": [" + steps + "]}"));
  officelinkb::testing::muda_contador_sat(0);
  *OFFICELINK_aponta_log_opcoes() = 8;
  Doc in("<CFe/>");
  for (int i = 0; i < 11; ++i) {
    XMLWRAP* out = nullptr;
    ASSERT_EQ(OFFICELINK_sat_generico(&in.h, &out), 0);
    XMLWRAP_descarta(&out);
    if (i == 0) {
      EXPECT_EQ(listing("SATG*"), "SATG0001.XML ");
    }
  }
  EXPECT_EQ(listing("SATG*"),
            "SATG0000.XML SATG0001.XML SATG0002.XML SATG0003.XML SATG0004.XML SATG0005.XML "
            "SATG0006.XML SATG0007.XML SATG0008.XML SATG0009.XML ");
  // The eleventh call has replaced the first one's file, while the tenth went to 0000 as the
  // number wrapped.
  EXPECT_NE(c14n("SATG0001.XML").find("n=\"11\""), std::string::npos);
  EXPECT_NE(c14n("SATG0000.XML").find("n=\"10\""), std::string::npos);
}

}  // namespace
