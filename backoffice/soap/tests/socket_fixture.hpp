// A case of the socket transport: a working folder of its own with
// LOGCORE.CFG (LGSOAP in BASE/), a port type, and the helpers that run the
// price lookup over the transport and read the log.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <type_traits>
#include <vector>

#include "vorn/soaprt/socket.hpp"
#include "vorn/soaprt/socket_testing.hpp"
#include "vorn/terminaldeconsulta.hpp"
#include "vorn/testing/support.hpp"

namespace socket_test {

using vorn::soaprt::CServidorSoap;
using vorn::soaprt::CVExcecao;

// A port type whose names the case chooses.
class Porta : public vorn::soaprt::CPortType {
 public:
  Porta(CServidorSoap& s, const char* ns, const char* nome, const char* servico = nullptr)
      : CPortType(s), ns_(ns), nome_(nome), servico_(servico) {}
  const char* nmspace() const override { return ns_; }
  const char* nome_porta() const override { return nome_; }
  const char* path_servico() const override { return servico_; }

 private:
  const char *ns_, *nome_, *servico_;
};

class SocketCase : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    ASSERT_EQ(::mkdir(path("BASE").c_str(), 0755), 0);
    ASSERT_TRUE(vorn::testing::write_file(path("LOGCORE.CFG"), "BASE=" + path("BASE") + "\r\n"));
  }
  // Everything the web-service channel wrote in this case.
  std::string lgsoap() const {
    return vorn::testing::command_output("cat '" + path("BASE") + "'/LGSOAP/* 2>/dev/null");
  }
  bool layer(const std::string& file, const std::string& text) const {
    return vorn::testing::write_file(path(file), text);
  }

  struct Consulta {
    int codigo = -1;
    std::string retorno;
  };
  // The price lookup through the transport with a record set up by
  // `prepara` (which may answer a code: non-zero ends the lookup with it).
  template <class F>
  Consulta consulta(F&& prepara, int32_t timeout = 3, int32_t opcoes = 0) {
    Consulta c;
    try {
      CServidorSoap s("PRECO", timeout, opcoes);
      if constexpr (std::is_same_v<decltype(prepara(s)), int>) {
        if (const int r = prepara(s)) {
          c.codigo = r;
          return c;
        }
      } else {
        prepara(s);
      }
      TerminalDeConsulta::PortType porta(s);
      TerminalDeConsulta::buscarPrecoRequest pedido{"1", "789", "127.0.0.1"};
      TerminalDeConsulta::buscarPrecoResponse resposta;
      TerminalDeConsulta::chama_buscarPreco(porta, pedido, resposta);
      c.codigo = 0;
      c.retorno = resposta._return;
    } catch (const CVExcecao& e) {
      c.codigo = e.codigo();
    }
    return c;
  }
  // The lookup towards `endereco` with the path "ws/".
  Consulta consulta_em(const std::string& endereco, int32_t timeout = 3, int32_t opcoes = 0,
                       uint32_t flags = 0) {
    return consulta(
        [&](CServidorSoap& s) {
          s.muda_endereco(endereco);
          s.muda_path("ws/", false);
          s.muda_flags(flags);
        },
        timeout, opcoes);
  }
};

// A SOAP 1.1 reply of the price service carrying `retorno`.
inline std::string envelope_preco(const std::string& retorno) {
  return "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:ns=\"urn:TerminalDeConsulta\"><SOAP-ENV:Body><ns:buscarPrecoResponse>"
         "<return>" +
         retorno + "</return></ns:buscarPrecoResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

}  // namespace socket_test
