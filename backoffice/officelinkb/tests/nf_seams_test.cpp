// The NF service with officelinkb's objects: what each operation hands the
// HTTP client (time-out, layers, flags, action, namespace, path) over a
// stand-in transport, and the reply copies against the node-soap peer with
// the real HTTP client (the counters set through the library's seam).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fixture.hpp"
#include "vorn/officelinkb_testing.hpp"
#include "vorn/soaprt/testing.hpp"
#include "vorn/xmlwrap.h"

namespace {

using officelinkb_test::Doc;
using officelinkb_test::json_string;
using officelinkb_test::PeerCase;
using vorn::testing::file_exists;
using vorn::testing::write_file;

// What the last call handed the transport. The fake fills it by position, so the order of the
// fields must stay in step with the initializer there.
struct Seen {
  int calls = 0;
  int32_t timeout = 0, servico = 0, sub = 0, camada = 0;
  uint32_t flags = 0;
  std::string acao, ns, path, porta, corpo, sessao;
};
Seen g_seen;
std::string g_reply;
// The options the fake reports back through *opcoes, set apart from the library's own option word
// so that a test can make the two disagree.
int32_t g_effective = 0;

// A null argument becomes the text "<null>": std::string cannot be built from a null pointer, and
// an empty string stays distinguishable from it.
std::string s(const char* p) { return p ? p : "<null>"; }

// Stands in for the HTTP client: records its arguments, then hands back g_reply as a malloc'ed
// copy, which the release function registered beside it frees. It writes plain globals, so it
// suits single-threaded tests; the concurrent case installs a transport of its own.
int fake(char** resposta, int32_t* opcoes, int32_t timeout, int32_t /*opcoes_de_log*/,
         const char* /*prefixo*/, const char* /*sufixo*/, int32_t a, int32_t b, int32_t c,
         const char* /*infixo*/, uint32_t flags, const char* acao, const char* ns, const char* path,
         const char* porta, const char* corpo, const char* sessao) {
  // Counted first, because the assignment below replaces the whole record and carries the new
  // count over.
  ++g_seen.calls;
  g_seen = {g_seen.calls, timeout, a,       b,        c,        flags,
            s(acao),      s(ns),   s(path), s(porta), s(corpo), s(sessao)};
  *opcoes = g_effective;
  *resposta = ::strdup(g_reply.c_str());
  return 0;
}

std::string envelope(const std::string& response) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope><soap:Body>" + response +
         "</soap:Body></soap:Envelope>";
}

class Stand : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    // The two functions belong together: the reply comes from strdup, so its release must be free.
    vorn::soaprt::testing::set_transport(&fake, [](char* p) { std::free(p); });
    g_seen = {};
    g_effective = 0;
    *OFFICELINK_aponta_log_opcoes() = 0;
  }
  void TearDown() override {
    // The transport is set for the whole process; left in place, it would also answer the NfCopies
    // cases, which need the real client.
    vorn::soaprt::testing::set_transport(nullptr, nullptr);
    *OFFICELINK_aponta_log_opcoes() = 0;
    TempWorkDir::TearDown();
  }
  // The text of ret goes into the envelope unescaped, so a reply document must be passed already
  // escaped: "&lt;R/&gt;" reaches the caller's side as the string <R/>.
  void answer(const char* op, const char* ret) {
    g_reply = envelope(std::string("<ns1:") + op + "Response><return>" + ret +
                       "</return></ns1:" + op + "Response>");
  }
};

// Flags 3 for the invoice services 16 and 17 only; 5 s, (service, sub, 99).
TEST_F(Stand, LayersFlagsAndTimeOuts) {
  answer("validarClienteNf", "&lt;R/&gt;");
  Doc in("<NF/>");
  for (const auto& [service, flags] :
       std::vector<std::pair<int, uint32_t>>{{12, 0}, {15, 0}, {16, 3}, {17, 3}, {-1, 0}}) {
    SCOPED_TRACE(service);
    XMLWRAP* out = nullptr;
    ASSERT_EQ(DEDEVUR_nf_valida_cliente(service, "S", 1, 2, &in.h, &out), 0);
    XMLWRAP_descarta(&out);
    EXPECT_EQ(g_seen.flags, flags);
    EXPECT_EQ(g_seen.timeout, 5);
    EXPECT_EQ(g_seen.servico, service);
    EXPECT_EQ(g_seen.sub, 1);
    EXPECT_EQ(g_seen.camada, 99);
    EXPECT_EQ(g_seen.acao, "#validarClienteNf");
    EXPECT_EQ(g_seen.ns, "managernfpdv");
    EXPECT_EQ(g_seen.path, "/manager/web_services/ws_nf_pdv/server.php5");
    EXPECT_EQ(g_seen.porta, "WSNfPDVPortType");
    EXPECT_EQ(g_seen.sessao, "S");
  }
  // The pre-validation's attempts: sub-operation and time-out.
  answer("preEfetivarNf", "&lt;R/&gt;");
  // Attempts 0, 1 and 2 give sub-operation 50 + attempt, while -1 and 10 fall outside and give 59,
  // the same as attempt 9. Of these rows just 0 and 1 have a time-out of their own (3 and 20); the
  // others keep 5.
  const struct {
    int attempt, sub, timeout;
  } rows[] = {{-1, 59, 5}, {0, 50, 3}, {1, 51, 20}, {2, 52, 5}, {9, 59, 5}, {10, 59, 5}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.attempt);
    XMLWRAP* out = nullptr;
    ASSERT_EQ(DEDEVUR_nf_pre_efetiva(16, nullptr, 1, 2, r.attempt, "", "", "", "", &in.h, &out), 0);
    XMLWRAP_descarta(&out);
    EXPECT_EQ(g_seen.sub, r.sub);
    EXPECT_EQ(g_seen.timeout, r.timeout);
    EXPECT_EQ(g_seen.flags, 3u);
    EXPECT_EQ(g_seen.acao, "manager#preEfetivarNf");
    // The body carries the attempt as it was passed, not the limited value: -1 and 10 share
    // sub-operation 59 but stay different here.
    EXPECT_NE(g_seen.corpo.find("<ACodControle>" + std::to_string(r.attempt) + "</ACodControle>"),
              std::string::npos);
  }
  // The probe: 3 s, (service, 60, 99), the manager's port.
  answer("AtualizaDadosPDV", "true");
  // The probe takes no document, so AXML is empty, and the last two arguments, 5 and 6, appear as
  // shop and PDV in the body. The reply "true" gives 0.
  for (const auto& [service, flags] : std::vector<std::pair<int, uint32_t>>{{12, 0}, {17, 3}}) {
    ASSERT_EQ(DEDEVUR_nf_testa_manager(service, nullptr, 5, 6), 0);
    EXPECT_EQ(g_seen.timeout, 3);
    EXPECT_EQ(g_seen.sub, 60);
    EXPECT_EQ(g_seen.camada, 99);
    EXPECT_EQ(g_seen.flags, flags);
    EXPECT_EQ(g_seen.acao, "#AtualizaDadosPDV");
    EXPECT_EQ(g_seen.ns, "manager");
    EXPECT_EQ(g_seen.path, "/manager/manager_webservices.php5");
    EXPECT_EQ(g_seen.corpo,
              "<ns:AtualizaDadosPDV><AXML></AXML><ACodLojaTrans>5</ACodLojaTrans>"
              "<ACodPDVTrans>6</ACodPDVTrans></ns:AtualizaDadosPDV>");
  }
}

// The copy's name follows the options the call reported back; a negative
// service prints as "-1".
TEST_F(Stand, CopyNamesFollowTheCallsOptions) {
  answer("validarClienteNf", "&lt;R/&gt;");
  // Counter 0 belongs to the tag VCLI; from 0 the next copy is number 01.
  officelinkb::testing::muda_contador_nf(0, 0);
  Doc in("<NF/>");
  XMLWRAP* out = nullptr;
  // The library's option word is still 0 here, so the copy can be due only to the 8 the call
  // reports back.
  g_effective = 8;
  ASSERT_EQ(DEDEVUR_nf_valida_cliente(-1, nullptr, 1, 2, &in.h, &out), 0);
  XMLWRAP_descarta(&out);
  EXPECT_TRUE(file_exists(path("NFWS-1_VCLI_01.XML")));
  *OFFICELINK_aponta_log_opcoes() = 8;
  // The reverse case: the option word has bit 3 but the call reports 0, and no copy appears. It
  // would have been 02, as the first copy used up 01.
  g_effective = 0;
  ASSERT_EQ(DEDEVUR_nf_valida_cliente(12, nullptr, 1, 2, &in.h, &out), 0);
  XMLWRAP_descarta(&out);
  EXPECT_FALSE(file_exists(path("NFWS12_VCLI_02.XML")));
}

// Calls on eight threads share the counters without losing a step: after
// 8 x 126 copies of one tag the next is number 09, and the other tags'
// counters have not moved.
TEST_F(Stand, ConcurrentCopiesKeepTheCount) {
  // Captures nothing, so it converts to a plain function pointer, and it leaves g_seen alone,
  // which eight threads would otherwise write at once.
  vorn::soaprt::testing::set_transport(
      [](char** resposta, int32_t* opcoes, int32_t, int32_t, const char*, const char*, int32_t,
         int32_t, int32_t, const char*, uint32_t, const char* acao, const char*, const char*,
         const char*, const char*, const char*) {
        // The operation's name is what follows the '#': "#validarClienteNf" gives
        // "validarClienteNf". The same transport can therefore answer the calc_total call at the
        // end too.
        const std::string op = std::strrchr(acao, '#') + 1;
        *opcoes = 8;
        *resposta = ::strdup(
            envelope("<ns1:" + op + "Response><return>&lt;R/&gt;</return></ns1:" + op + "Response>")
                .c_str());
        return 0;
      },
      [](char* p) { std::free(p); });
  for (int i = 0; i < 13; ++i) officelinkb::testing::muda_contador_nf(i, 0);
  // Failures are counted here and checked after the join, since an ASSERT in a thread's function
  // would only leave that function.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      // Each thread parses its own input, so the counters are what the threads share and not a
      // handle.
      XMLWRAP* in = nullptr;
      if (XMLWRAP_carrega_string(&in, "<NF/>") != 0) failures.fetch_add(1);
      // 8 x 126 = 1008 copies. The name shows the count's last digit, so the last of them is 08
      // and the next 09; a single lost step would make it 08.
      for (int i = 0; i < 126; ++i) {
        XMLWRAP* out = nullptr;
        if (DEDEVUR_nf_valida_cliente(12, nullptr, 1, 2, &in, &out) != 0) failures.fetch_add(1);
        XMLWRAP_descarta(&out);
      }
      XMLWRAP_descarta(&in);
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // Clears the copies of the threads, so that the listing below shows just the two that follow.
  ASSERT_EQ(vorn::testing::run_command("cd '" + dir() + "' && rm -f NFWS*").status, 0);
  Doc in("<NF/>");
  XMLWRAP* out = nullptr;
  ASSERT_EQ(DEDEVUR_nf_valida_cliente(12, nullptr, 1, 2, &in.h, &out), 0);
  XMLWRAP_descarta(&out);
  ASSERT_EQ(DEDEVUR_nf_calc_total(12, nullptr, 1, 2, &in.h, &out), 0);
  XMLWRAP_descarta(&out);
  EXPECT_EQ(vorn::testing::command_output("cd '" + dir() + "' && ls NFWS* | tr '\\n' ' '"),
            "NFWS12_CALC_01.XML NFWS12_VCLI_09.XML ");
}

class NfCopies : public PeerCase {
 protected:
  // The option word outlives the test: with bit 3 left on, later cases would write copies as well.
  void TearDown() override {
    *OFFICELINK_aponta_log_opcoes() = 0;
    PeerCase::TearDown();
  }
  // Canonical XML, so that two files compare equal by content even when quoting or the form of
  // empty elements differs.
  std::string c14n(const std::string& file) {
    return vorn::testing::command_output("xmllint --c14n '" + path(file) + "'");
  }
};

// One operation: the name is its key in the peer's script, the tag its part of the copy's file
// name, and call runs it with everything but the two handles fixed.
struct Op {
  const char* name;
  const char* tag;
  std::function<int(XMLWRAP**, XMLWRAP**)> call;
};

std::vector<Op> all_ops() {
  // Binds service 12, no session and the numbers 1 and 2 for the functions that share one
  // signature. The pre-validation also takes an attempt and four strings, so it has a lambda of
  // its own.
  const auto nf = [](auto f) -> std::function<int(XMLWRAP**, XMLWRAP**)> {
    return [=](XMLWRAP** in, XMLWRAP** out) { return f(12, nullptr, 1, 2, in, out); };
  };
  return {{"validarClienteNf", "VCLI", nf(DEDEVUR_nf_valida_cliente)},
          {"calcularTotalOperacaoNf", "CALC", nf(DEDEVUR_nf_calc_total)},
          {"efetivarNf", "EFET", nf(DEDEVUR_nf_efetiva)},
          {"verificarStatusNf", "VERI", nf(DEDEVUR_nf_verifica_status)},
          {"pegarPDFDANf", "DANFE", nf(DEDEVUR_nf_pega_DANFE)},
          {"pegarNumeroSerieRPS", "NUMER", nf(DEDEVUR_nf_pega_numerador)},
          {"pegarDadosOFFLine", "PARAM", nf(DEDEVUR_nf_pega_param_off)},
          {"subirXMLNota", "SOBE", nf(DEDEVUR_nf_sobe_xml)},
          {"CancelarDocumentoNf", "CANC", nf(DEDEVUR_CancelarDocumentoNf)},
          {"PermissaoCancelamentoNf", "PERM", nf(DEDEVUR_PermissaoCancelamentoNf)},
          {"extrairTributNf", "TRIBU", nf(DEDEVUR_nf_extrair_tributacao)},
          {"tratarVersaoModulo", "VERMOD", nf(DEDEVUR_nf_trata_versao_modulo)},
          {"preEfetivarNf", "PREEFET", [](XMLWRAP** in, XMLWRAP** out) {
             return DEDEVUR_nf_pre_efetiva(12, nullptr, 1, 2, 0, "", "", "", "", in, out);
           }}};
}

// With bit 3 the first copy of each tag is NFWS12_<tag>_01.XML, holding
// the handle's document; without it nothing is written.
TEST_F(NfCopies, FirstCopyOfEachTag) {
  // Layer 99 of service 12 serves all the operations, whatever their sub-operation, so one file is
  // enough.
  ASSERT_TRUE(write_file(path("VMWS1299.CFG"), "endereco=" + peer().address() + "\npath=x/\n"));
  std::string json = "{";
  // Gives each operation a document of its own, for VCLI <C_VCLI
  // a="1"><x>validarClienteNf</x></C_VCLI>, so a copy filed under the wrong tag would show. The
  // one scripted step answers both rounds of calls below.
  for (const auto& op : all_ops()) {
    if (json.size() > 1) json += ", ";
    json += std::string("\"") + op.name + "\": [{\"reply\": {\"return\": " +
            json_string(std::string("<C_") + op.tag + " a=\"1\"><x>" + op.name + "</x></C_" +
                        op.tag + ">") +
            "}}]";
  }
  ASSERT_TRUE(peer().script(json + "}"));
  for (int i = 0; i < 13; ++i) officelinkb::testing::muda_contador_nf(i, 0);
  Doc in("<NF/>");
  *OFFICELINK_aponta_log_opcoes() = 0;
  for (const auto& op : all_ops()) {
    XMLWRAP* out = nullptr;
    ASSERT_EQ(op.call(&in.h, &out), 0);
    XMLWRAP_descarta(&out);
  }
  const auto listing = vorn::testing::command_output("cd '" + dir() + "' && ls");
  EXPECT_EQ(listing.find(".XML"), std::string::npos) << listing;
  *OFFICELINK_aponta_log_opcoes() = 8;
  // Still number 01: the round without the bit wrote nothing and moved no counter.
  for (const auto& op : all_ops()) {
    SCOPED_TRACE(op.name);
    XMLWRAP* out = nullptr;
    ASSERT_EQ(op.call(&in.h, &out), 0);
    const std::string file = std::string("NFWS12_") + op.tag + "_01.XML";
    ASSERT_TRUE(file_exists(path(file)));
    // The bare name is written to the working directory, which has to be dir() for the comparison
    // below to find it.
    ASSERT_TRUE(XMLWRAP_grava_xml_em_arquivo(&out, "handle.xml") == 0);
    XMLWRAP_descarta(&out);
    EXPECT_EQ(c14n(file), c14n("handle.xml"));
    // Two failed xmllint runs would give two equal empty strings; looking for the operation's name
    // rules that out.
    EXPECT_NE(c14n(file).find(op.name), std::string::npos);
  }
}

// Eleven copies of one tag: 01-09, then 00, and the eleventh rewrote 01.
TEST_F(NfCopies, TheEleventhCopyReusesTheFirstName) {
  ASSERT_TRUE(write_file(path("VMWS1201.CFG"), "endereco=" + peer().address() + "\npath=x/\n"));
  // Eleven replies, <V n="1"/> to <V n="11"/>, played one per call, so each copy tells which call
  // wrote it.
  std::string steps;
  for (int i = 1; i <= 11; ++i)
    steps += std::string(i > 1 ? ", " : "") + "{\"reply\": {\"return\": \"<V n=\\\"" +
             std::to_string(i) + "\\\"/>\"}}";
  ASSERT_TRUE(peer().script("{\"validarClienteNf\": [" + steps + "]}"));
  officelinkb::testing::muda_contador_nf(0, 0);
  *OFFICELINK_aponta_log_opcoes() = 8;
  Doc in("<NF/>");
  for (int i = 0; i < 11; ++i) {
    XMLWRAP* out = nullptr;
    // This entry point takes no service number; it reads VMWS1201.CFG and its copies are named
    // NFWS12.
    ASSERT_EQ(DEDEVUR_valida_cliente_NF(nullptr, 1, 2, &in.h, &out), 0);
    XMLWRAP_descarta(&out);
  }
  const auto listing =
      vorn::testing::command_output("cd '" + dir() + "' && ls NFWS* | tr '\\n' ' '");
  EXPECT_EQ(listing,
            "NFWS12_VCLI_00.XML NFWS12_VCLI_01.XML NFWS12_VCLI_02.XML NFWS12_VCLI_03.XML "
            "NFWS12_VCLI_04.XML NFWS12_VCLI_05.XML NFWS12_VCLI_06.XML NFWS12_VCLI_07.XML "
            "NFWS12_VCLI_08.XML NFWS12_VCLI_09.XML ");
  // Call 11 has overwritten the copy of call 1, call 10 went to 00, and 02 still holds the reply
  // of call 2.
  EXPECT_NE(c14n("NFWS12_VCLI_01.XML").find("n=\"11\""), std::string::npos);
  EXPECT_NE(c14n("NFWS12_VCLI_00.XML").find("n=\"10\""), std::string::npos);
  EXPECT_NE(c14n("NFWS12_VCLI_02.XML").find("n=\"2\""), std::string::npos);
}

}  // namespace
