// The NF service through libofficelinkb.so and the real HTTP client against
// the node-soap peer: the thirteen operations on the wire, each reading its
// own layer, the output handle's reset rules, the pre-validation's attempt
// table, the manager probe, the service-12 shortcuts and a 10 MiB document.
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

const char* const kPath = "/manager/web_services/ws_nf_pdv/server.php5";

std::string text_reply(const std::string& document) {
  return "{\"reply\": {\"return\": " + json_string(document) + "}}";
}

class Nf : public LayerCase {};

using Call = std::function<int(XMLWRAP**, XMLWRAP**)>;

struct Row {
  const char* op;
  int sub;
  const char* action_ns;  // the SOAPAction's namespace
  Call call;
};

// The twelve document operations with distinct numbers, service 12.
std::vector<Row> document_rows(const char* session) {
  const auto nf = [session](auto f, int loja, int pdv) -> Call {
    return [=](XMLWRAP** in, XMLWRAP** out) { return f(12, session, loja, pdv, in, out); };
  };
  return {
      {"validarClienteNf", 1, "urn:managernfpdv", nf(DEDEVUR_nf_valida_cliente, 101, 201)},
      {"calcularTotalOperacaoNf", 2, "urn:managernfpdv", nf(DEDEVUR_nf_calc_total, 102, 202)},
      {"efetivarNf", 3, "urn:manager", nf(DEDEVUR_nf_efetiva, 103, 203)},
      {"verificarStatusNf", 4, "urn:manager", nf(DEDEVUR_nf_verifica_status, 104, 204)},
      {"pegarPDFDANf", 5, "urn:managernfpdv", nf(DEDEVUR_nf_pega_DANFE, 105, 205)},
      {"pegarNumeroSerieRPS", 7, "urn:managernfpdv", nf(DEDEVUR_nf_pega_numerador, 107, 207)},
      {"pegarDadosOFFLine", 8, "urn:managernfpdv", nf(DEDEVUR_nf_pega_param_off, 108, 208)},
      {"subirXMLNota", 9, "urn:managernfpdv", nf(DEDEVUR_nf_sobe_xml, 109, 209)},
      {"CancelarDocumentoNf", 10, "urn:managernfpdv", nf(DEDEVUR_CancelarDocumentoNf, 110, 210)},
      {"PermissaoCancelamentoNf", 11, "urn:managernfpdv",
       nf(DEDEVUR_PermissaoCancelamentoNf, 111, 211)},
      {"extrairTributNf", 12, "urn:managernfpdv", nf(DEDEVUR_nf_extrair_tributacao, 112, 212)},
      {"tratarVersaoModulo", 13, "urn:managernfpdv", nf(DEDEVUR_nf_trata_versao_modulo, 113, 213)},
  };
}

// Each operation: its action, the envelope's ns, the request element and
// its children in wire order, the path, the document as node-soap parsed
// it, and the reply document in the output handle, each through its own
// layer only.
TEST_F(Nf, TheThirteenOperations) {
  std::map<std::string, std::string> steps;
  auto rows = document_rows(nullptr);
  rows.push_back({"preEfetivarNf", 52, "urn:manager", [](XMLWRAP** in, XMLWRAP** out) {
                    return DEDEVUR_nf_pre_efetiva(12, nullptr, 150, 250, 2, "T", "S", "N", "I", in,
                                                  out);
                  }});
  for (const auto& row : rows)
    steps[row.op] =
        text_reply(std::string("<R_") + row.op + "><RESULTADO>OK</RESULTADO></R_" + row.op + ">");
  script(steps);
  Doc in("<NF><item cod=\"1\">a &amp; b &lt; c</item><b/></NF>");
  const std::string sent = trimmed(in.text());
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.op);
    own_layer(12, row.sub);
    XMLWRAP* out = nullptr;
    ASSERT_EQ(row.call(&in.h, &out), 0);
    Doc reply;
    reply.h = out;
    EXPECT_NE(reply.text().find(std::string("<R_") + row.op + "><RESULTADO>OK</RESULTADO>"),
              std::string::npos);
    const auto journal = peer().journal();
    ASSERT_EQ(journal.size(), static_cast<size_t>(++n));
    Entry e(journal.back());
    EXPECT_EQ(e.text({"path"}), kPath);
    EXPECT_EQ(e.text({"headers", "soapaction"}),
              "\"" + std::string(row.action_ns) + "#" + row.op + "\"");
    EXPECT_FALSE(e.has({"header"}));
    EXPECT_EQ(xpath(n, "local-name(//*[local-name()=\"Body\"]/*)"), row.op);
    EXPECT_EQ(xpath(n, "namespace-uri(//*[local-name()=\"" + std::string(row.op) + "\"])"),
              "urn:managernfpdv");
    EXPECT_EQ(e.text({"args", "Axml_envio"}), sent);
    const bool pre = std::string(row.op) == "preEfetivarNf";
    const std::vector<std::string> children =
        pre ? std::vector<std::string>{"ACodLojaTrans", "ACodPDVTrans", "ANumNota",
                                       "ASerieNota",    "ATipoNota",    "AIdTemp",
                                       "ACodControle",  "Axml_envio"}
            : std::vector<std::string>{"Axml_envio", "ACodLojaTrans", "ACodPDVTrans"};
    EXPECT_EQ(xpath(n, "count(//*[local-name()=\"Body\"]/*/*)"), std::to_string(children.size()));
    for (size_t i = 0; i < children.size(); ++i)
      EXPECT_EQ(
          xpath(n, "local-name(//*[local-name()=\"Body\"]/*/*[" + std::to_string(i + 1) + "])"),
          children[i]);
    const int base = pre ? 50 : row.sub;
    EXPECT_EQ(e.text({"args", "ACodLojaTrans"}), std::to_string(100 + base));
    EXPECT_EQ(e.text({"args", "ACodPDVTrans"}), std::to_string(200 + base));
  }
  // A row reading another sub-operation's layer finds no address.
  own_layer(12, 6);
  XMLWRAP* out = nullptr;
  EXPECT_EQ(DEDEVUR_nf_pega_numerador(12, nullptr, 1, 2, &in.h, &out), 13);
  EXPECT_EQ(peer().journal().size(), static_cast<size_t>(n));
}

TEST_F(Nf, ResetRulesAndFailures) {
  Doc in("<NF/>");
  Doc sentinel("<SENTINELA/>");
  // A closed port: 43; valida_cliente leaves the handle as passed, every
  // other operation leaves it empty.
  ASSERT_TRUE(write_file(
      path("VMWS1299.CFG"),
      "endereco=127.0.0.1:" + std::to_string(vorn::testing::free_port()) + "\npath=x/\n"));
  for (const auto& row : document_rows("")) {
    SCOPED_TRACE(row.op);
    XMLWRAP* out = sentinel.h;
    EXPECT_EQ(row.call(&in.h, &out), 43);
    if (row.sub == 1) EXPECT_EQ(out, sentinel.h);
    else EXPECT_EQ(out, nullptr);
  }
  XMLWRAP* out = sentinel.h;
  EXPECT_EQ(DEDEVUR_nf_pre_efetiva(12, nullptr, 1, 2, 0, "", "", "", "", &in.h, &out), 43);
  EXPECT_EQ(out, nullptr);

  ASSERT_TRUE(write_file(path("VMWS1299.CFG"), "endereco=" + peer().address() + "\npath=x/\n"));
  // No document: 56 with nothing sent, whatever the reset rule.
  Doc empty;
  for (const auto& row : document_rows(nullptr)) {
    SCOPED_TRACE(row.op);
    out = nullptr;
    EXPECT_EQ(row.call(&empty.h, &out), 56);
    EXPECT_EQ(row.call(nullptr, &out), 56);
  }
  // One handle as input and output: emptied before it is written out.
  XMLWRAP* both = in.h;
  EXPECT_EQ(DEDEVUR_nf_calc_total(12, nullptr, 1, 2, &both, &both), 56);
  EXPECT_EQ(both, nullptr);
  EXPECT_TRUE(peer().journal().empty());

  // A return that is not XML, an empty return: 53 after the call.
  script({{"calcularTotalOperacaoNf", text_reply("isto nao e xml")},
          {"validarClienteNf", text_reply("")}});
  out = nullptr;
  EXPECT_EQ(DEDEVUR_nf_calc_total(12, nullptr, 1, 2, &in.h, &out), 53);
  EXPECT_EQ(out, nullptr);
  out = sentinel.h;
  EXPECT_EQ(DEDEVUR_nf_valida_cliente(12, nullptr, 1, 2, &in.h, &out), 53);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(peer().journal().size(), 2u);
  // No output address: the request goes out, then 53.
  script({{"efetivarNf", text_reply("<OK/>")}});
  EXPECT_EQ(DEDEVUR_nf_efetiva(12, nullptr, 1, 2, &in.h, nullptr), 53);
  EXPECT_EQ(peer().journal().size(), 3u);
  // A fault: its code, valida_cliente's handle untouched.
  script({{"validarClienteNf",
           R"({"fault": {"faultcode": "soap:Server", "faultstring": "no"}, "status": 200})"}});
  out = sentinel.h;
  EXPECT_EQ(DEDEVUR_nf_valida_cliente(12, nullptr, 1, 2, &in.h, &out), 1);
  EXPECT_EQ(out, sentinel.h);
  // A refusal inside a well-formed document is still 0.
  script({{"efetivarNf",
           text_reply("<NF><RESULTADO>NOK</RESULTADO><CODIGO_ERRO>7</CODIGO_ERRO></NF>")}});
  out = nullptr;
  EXPECT_EQ(DEDEVUR_nf_efetiva(12, nullptr, 1, 2, &in.h, &out), 0);
  Doc got;
  got.h = out;
  EXPECT_NE(got.text().find("<RESULTADO>NOK</RESULTADO>"), std::string::npos);
}

// The attempt chooses the layer; ACodControle carries it unchanged; the
// texts go in wire order whatever their argument order, NULL as empty.
TEST_F(Nf, PreValidationAttempts) {
  script({{"preEfetivarNf", text_reply("<PRE/>")}});
  Doc in("<NF/>");
  const std::pair<int, int> rows[] = {{-1, 59},
                                      {0, 50},
                                      {1, 51},
                                      {2, 52},
                                      {3, 53},
                                      {4, 54},
                                      {5, 55},
                                      {6, 56},
                                      {7, 57},
                                      {8, 58},
                                      {9, 59},
                                      {10, 59},
                                      {-2147483647 - 1, 59}};
  int n = 0;
  for (const auto& [attempt, sub] : rows) {
    SCOPED_TRACE(attempt);
    own_layer(12, sub);
    XMLWRAP* out = nullptr;
    ASSERT_EQ(DEDEVUR_nf_pre_efetiva(12, nullptr, 3, 4, attempt, "tipo", "serie", "numero", "id",
                                     &in.h, &out),
              0);
    XMLWRAP_descarta(&out);
    Entry e(peer().journal().back());
    ++n;
    EXPECT_EQ(e.text({"args", "ACodControle"}), std::to_string(attempt));
    EXPECT_EQ(xpath(n, "string(//*[local-name()=\"ACodControle\"])"), std::to_string(attempt));
    EXPECT_EQ(e.text({"args", "ANumNota"}), "numero");
    EXPECT_EQ(e.text({"args", "ASerieNota"}), "serie");
    EXPECT_EQ(e.text({"args", "ATipoNota"}), "tipo");
    EXPECT_EQ(e.text({"args", "AIdTemp"}), "id");
  }
  // An attempt whose layer is not its own finds no address.
  own_layer(12, 53);
  XMLWRAP* out = nullptr;
  EXPECT_EQ(DEDEVUR_nf_pre_efetiva(12, nullptr, 3, 4, 4, "", "", "", "", &in.h, &out), 13);
  own_layer(12, 50);
  ASSERT_EQ(
      DEDEVUR_nf_pre_efetiva(12, nullptr, 3, 4, 0, nullptr, nullptr, nullptr, nullptr, &in.h, &out),
      0);
  XMLWRAP_descarta(&out);
  ++n;
  for (const char* field : {"ANumNota", "ASerieNota", "ATipoNota", "AIdTemp"}) {
    SCOPED_TRACE(field);
    EXPECT_EQ(xpath(n, "count(//*[local-name()=\"" + std::string(field) + "\"])"), "1");
    EXPECT_EQ(xpath(n, "string(//*[local-name()=\"" + std::string(field) + "\"])"), "");
  }
}

TEST_F(Nf, ManagerProbe) {
  own_layer(12, 60);
  const auto probe = [&](const std::string& step) {
    script({{"AtualizaDadosPDV", step}});
    return DEDEVUR_nf_testa_manager(12, nullptr, 31, 32);
  };
  const std::pair<std::string, int> rows[] = {
      {R"({"reply": {"return": "true", "type": "xsd:boolean"}})", 0},
      {R"({"reply": {"return": "false", "type": "xsd:boolean"}})", 51},
      {R"({"xml": ""})", 51},
      {R"({"reply": {"return": "TRUE", "type": "xsd:boolean"}})", 22},
  };
  int n = 0;
  for (const auto& [step, code] : rows) {
    SCOPED_TRACE(step);
    EXPECT_EQ(probe(step), code);
    Entry e(peer().journal().back());
    ++n;
    EXPECT_EQ(e.text({"path"}), "/manager/manager_webservices.php5");
    EXPECT_EQ(e.text({"headers", "soapaction"}), "\"urn:manager#AtualizaDadosPDV\"");
    EXPECT_EQ(xpath(n, "count(//*[local-name()=\"AXML\"])"), "1");
    EXPECT_EQ(xpath(n, "string(//*[local-name()=\"AXML\"])"), "");
    EXPECT_EQ(e.text({"args", "ACodLojaTrans"}), "31");
    EXPECT_EQ(e.text({"args", "ACodPDVTrans"}), "32");
  }
  // Its own layer is (service, 60); nothing is written with bit 3.
  *OFFICELINK_aponta_log_opcoes() = 8;
  own_layer(12, 61);
  EXPECT_EQ(DEDEVUR_nf_testa_manager(12, nullptr, 1, 2), 13);
  const auto listing = vorn::testing::command_output("cd '" + dir() + "' && ls");
  EXPECT_EQ(listing.find(".XML"), std::string::npos) << listing;
}

// Each shortcut reaches its operation with service 12, the session, both
// numbers and both handles unchanged; the OFFICELINK_ forms send no Header.
TEST_F(Nf, Shortcuts) {
  struct Short {
    const char* op;
    int sub;
    std::function<int(const char*, int, int, XMLWRAP**, XMLWRAP**)> dedevur;
    std::function<int(int, int, XMLWRAP**, XMLWRAP**)> officelink;
  };
  const Short rows[] = {
      {"validarClienteNf", 1, DEDEVUR_valida_cliente_NF, OFFICELINK_valida_cliente_NF},
      {"calcularTotalOperacaoNf", 2, DEDEVUR_pega_total_NF, OFFICELINK_pega_total_NF},
      {"efetivarNf", 3, DEDEVUR_efetiva_NF, OFFICELINK_efetiva_NF},
      {"verificarStatusNf", 4, DEDEVUR_verifica_status_NF, OFFICELINK_verifica_status_NF},
      {"pegarPDFDANf", 5, DEDEVUR_pega_PDF_DANFE_NF, OFFICELINK_pega_PDF_DANFE_NF},
      {"pegarNumeroSerieRPS", 7, DEDEVUR_pegar_numero_serie_RPS, nullptr},
  };
  std::map<std::string, std::string> steps;
  for (const auto& r : rows) steps[r.op] = text_reply(std::string("<") + r.op + "_R/>");
  script(steps);
  int loja = 40;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.op);
    own_layer(12, r.sub);
    const std::string session = std::string("SESSION-NF-") + r.op;
    Doc in((std::string("<IN_") + r.op + "/>").c_str());
    const std::string sent = trimmed(in.text());
    XMLWRAP* out = nullptr;
    ++loja;
    ASSERT_EQ(r.dedevur(session.c_str(), loja, loja + 100, &in.h, &out), 0);
    {
      Doc got;
      got.h = out;
      EXPECT_NE(got.text().find(std::string("<") + r.op + "_R/>"), std::string::npos);
    }
    auto journal = peer().journal();
    // The session goes through the redirect front: the outer request
    // (journaled last) holds the header, the inner one the arguments.
    Entry outer(journal.back());
    EXPECT_EQ(outer.text({"path"}), "/manager_saas/saas_redirect.php5");
    EXPECT_EQ(outer.text({"header", "AuthenticationInfo", "service_sessao_saas"}), session);
    EXPECT_EQ(outer.text({"header", "AuthenticationInfo", "saas_service"}), kPath);
    ASSERT_GE(journal.size(), 2u);
    Entry inner(journal[journal.size() - 2]);
    EXPECT_EQ(inner.text({"path"}), kPath);
    EXPECT_EQ(inner.text({"args", "Axml_envio"}), sent);
    EXPECT_EQ(inner.text({"args", "ACodLojaTrans"}), std::to_string(loja));
    EXPECT_EQ(inner.text({"args", "ACodPDVTrans"}), std::to_string(loja + 100));
    if (!r.officelink) continue;
    out = nullptr;
    ++loja;
    ASSERT_EQ(r.officelink(loja, loja + 100, &in.h, &out), 0);
    XMLWRAP_descarta(&out);
    journal = peer().journal();
    Entry plain(journal.back());
    EXPECT_EQ(plain.text({"path"}), kPath);
    EXPECT_FALSE(plain.has({"header"}));
    EXPECT_EQ(plain.text({"args", "Axml_envio"}), sent);
    EXPECT_EQ(plain.text({"args", "ACodLojaTrans"}), std::to_string(loja));
    EXPECT_EQ(plain.text({"args", "ACodPDVTrans"}), std::to_string(loja + 100));
  }
}

// A 10 MiB invoice document arrives whole. The layer lengthens the call's
// 5 s: node-soap takes longer than that to read so large a request on a
// loaded machine.
TEST_F(Nf, TenMebibyteDocument) {
  own_layer(12, 9, "timeout=100\n");
  script({{"subirXMLNota", text_reply("<SOBE>OK</SOBE>")}});
  ASSERT_TRUE(write_file(path("gen.py"),
                         "out = ['<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\\n<NFE>']\n"
                         "n = size = 0\n"
                         "while size < 10 * 1024 * 1024:\n"
                         "    s = '<det n=\"%d\"><prod>item &amp; &lt;%d&gt;</prod>"
                         "<v>%d.%02d</v></det>' % (n, n, n, n % 100)\n"
                         "    out.append(s)\n"
                         "    size += len(s)\n"
                         "    n += 1\n"
                         "out.append('</NFE>')\n"
                         "open('nfe.xml', 'w').write(''.join(out))\n"));
  const auto made =
      vorn::testing::run_command("cd '" + dir() + "' && /usr/bin/python3 gen.py && echo ok");
  ASSERT_EQ(made.out, "ok\n") << made.out;
  XMLWRAP* in = nullptr;
  const std::string text = vorn::testing::command_output("cat '" + path("nfe.xml") + "'");
  ASSERT_GT(text.size(), 10u * 1024 * 1024);
  ASSERT_EQ(XMLWRAP_carrega_string(&in, text.c_str()), 0);
  Doc input;
  input.h = in;
  // libxml2 writes this document back byte for byte (its declaration, a
  // line end, the root); the file stands for the serialised text, since
  // serialising 10 MiB again costs the test more than the call itself.
  const std::string sent = trimmed(text);
  XMLWRAP* out = nullptr;
  ASSERT_EQ(DEDEVUR_nf_sobe_xml(12, nullptr, 1, 2, &input.h, &out), 0);
  XMLWRAP_descarta(&out);
  // node-soap's parsed text, written out by the peer's journal.
  const auto journal = peer().journal();
  ASSERT_EQ(journal.size(), 1u);
  Entry e(journal.back());
  const std::string got = e.text({"args", "Axml_envio"});
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent);
}

}  // namespace
