// Any bytes as a server's reply: the call's declaration skip, Body search
// and Fault check, then the text-response and boolean readers; and the
// same bytes walked tag by tag. Each run ends in a value or a CVExcecao.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vorn/soaprt/http.hpp"
#include "vorn/soaprt/testing.hpp"
#include "vorn/terminaldeconsulta.hpp"

namespace {

using namespace vorn::soaprt;

std::string g_reply;

int transport(char** resposta, int32_t* opcoes, int32_t, int32_t opcoes_de_log, const char*,
              const char*, int32_t, int32_t, int32_t, const char*, uint32_t, const char*,
              const char*, const char*, const char*, const char*, const char*) {
  *opcoes = opcoes_de_log;
  *resposta = ::strdup(g_reply.c_str());
  return *resposta ? 0 : 5;
}

const bool g_ready = [] {
  testing::set_log_hook(nullptr);
  testing::set_transport(&transport, [](char* p) { std::free(p); });
  return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)g_ready;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  g_reply = bytes;
  CServidorSoap servidor("OFFICELINK", 5, 0);
  TerminalDeConsulta::PortType porta(servidor);
  try {
    TerminalDeConsulta::buscarPrecoRequest pedido{"1", "2", "3"};
    TerminalDeConsulta::buscarPrecoResponse resposta;
    TerminalDeConsulta::chama_buscarPreco(porta, pedido, resposta);
  } catch (const CVExcecao&) {}
  try {
    CXml xml;
    porta.chama("#op", xml);
    if (xml.abre_tag("ns:opResponse")) {
      unsigned char b = 2;
      soap_trata_bool(xml, "return", b);
    }
  } catch (const CVExcecao&) {}
  try {
    CXml xml;
    xml.carrega(bytes);
    std::string text;
    for (;;) {
      xml.le_tag();
      xml.le_texto(text);
      xml.fecha_tag(nullptr);
    }
  } catch (const CVExcecao&) {}
  return 0;
}
