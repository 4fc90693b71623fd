// The call objects over the real HTTP client: the qualifier's layers, the
// effective log options a layer gives, and the reader's position on
// node-soap's and spyne's replies.
#include <gtest/gtest.h>

#include <string>

#include "fixture.hpp"
#include "vorn/soaprt/http.hpp"
#include "vorn/terminaldeconsulta.hpp"

namespace {

using namespace vorn::soaprt;
using officelinkb_test::PeerCase;
using vorn::testing::write_file;

class RealCall : public PeerCase {};

TEST_F(RealCall, QualifierLayersAndEffectiveOptions) {
  // A 25-character qualifier reads the layers named with its first 20.
  const std::string q20 = "ABCDEFGHIJKLMNOPQRST";
  ASSERT_TRUE(write_file(path("VMWS9001" + q20 + ".CFG"),
                         "endereco=" + peer().address() + "\npath=ws/\nopcoes=8\n"));
  CServidorSoap server("OFFICELINK", 5, 0);
  server.configura_b("VMWS", ".CFG", 90, 1, 99, (q20 + "UVWXY").c_str());
  EXPECT_EQ(std::string(server.endereco()), peer().address());
  EXPECT_EQ(std::string(server.path()), "ws/");
  TerminalDeConsulta::PortType port(server);
  TerminalDeConsulta::buscarPrecoRequest req{"1", "2", "3"};
  TerminalDeConsulta::buscarPrecoResponse resp;
  reply(R"({"reply": {"return": "5"}})");
  TerminalDeConsulta::chama_buscarPreco(port, req, resp);
  EXPECT_EQ(resp._return, "5");
  EXPECT_EQ(server.opcoes_de_log(), 8);  // the layer's word, though the call passed 0
  // No configuration at all: empty texts.
  CServidorSoap none("OFFICELINK", 5, 0);
  none.configura("VMXX", ".CFG", 90, 1, 99);
  EXPECT_STREQ(none.endereco(), "");
  EXPECT_STREQ(none.path(), "");
}

TEST_F(RealCall, ReaderStopsBeforeTheResponseElement) {
  layer();
  reply(R"({"reply": {"return": "5"}})");
  CServidorSoap server("OFFICELINK", 5, 0);
  configura_servidor(server, 90, 1, 99);
  TerminalDeConsulta::PortType port(server);
  CXml xml;
  TerminalDeConsulta::buscarPrecoRequest req{"1", "2", "3"};
  TerminalDeConsulta::trata_buscarPrecoRequest(xml, req);
  port.chama("#buscarPreco", xml);
  ASSERT_TRUE(xml.le_tag());
  EXPECT_STREQ(xml.nome_local(), "buscarPrecoResponse");

  vorn::testing::BackofficeSpynePeer spyne(dir());
  ASSERT_TRUE(spyne.ok());
  ASSERT_TRUE(write_file(path("VMWS9001.CFG"), "endereco=" + spyne.address() + "\npath=ws/\n"));
  CXml x2;
  TerminalDeConsulta::trata_buscarPrecoRequest(x2, req);
  port.chama("#buscarPreco", x2);
  ASSERT_TRUE(x2.le_tag());
  EXPECT_STREQ(x2.nome_local(), "buscarPrecoResponse");
}

}  // namespace
