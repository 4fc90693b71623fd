/*
 * Makes a SOAP call through the HTTP client: the XML object's text goes out as the request body,
 * and the same object is then loaded with the reply and left positioned inside its Body. A nonzero
 * result, a missing reply or a SOAP Fault becomes an exception. Tests can swap the transport and
 * its release function, which are picked up at the start of each call.
 */
#include <atomic>
#include <cstring>
#include <memory>

#include "../origens.hpp"
#include "vorn/httpclient.h"
#include "vorn/soaprt/http.hpp"
#include "vorn/soaprt/testing.hpp"

namespace vorn::soaprt {
namespace {

void log_http(const char* fonte, int linha, int32_t codigo, const char* mensagem) {
  _HTTPCLIENT_log_print("Excecao,%s(%d):%d[%s].", fonte, linha, static_cast<int>(codigo), mensagem);
}

// This build's failure lines go to the HTTP client's log channel.
const bool g_log_instalado = (install_default_log(&log_http), true);

std::atomic<testing::Transporte> g_transporte{nullptr};
std::atomic<testing::Liberador> g_liberador{nullptr};

struct Falha {
  int32_t codigo;
  const char* mensagem;
  int linha;
};

// Results and the codes raised here are separate number ranges: result 8 raises code 9, while
// result 9 raises code 5.
Falha falha_de_transporte(int resultado) {
  using namespace origem;
  switch (resultado) {
    case 1:
    case 2:
    case 3:
    case 5:
    case 6:
    case 9:
    case 22:
      return {5, "falta de mem\xF3ria em HTTPCLIENT", kMemoria};
    case 4:
      return {4, "faltou a URL e a configura\xE7\xE3o do servidor", kSemUrl};
    case 7:
      return {7, "falha ao executar cURL", kCurl};
    case 8:
      return {9,
              "falha ao abrir arquivo de sa\xED"
              "da de HTTPCLIENT",
              kArquivoSaida};
    case 10:
      return {6, "n\xE3o criou string din\xE2mico para resposta em HTTPCLIENT", kSemString};
    case 11:
      return {11, "falha ao inicializar cURL", kInicioCurl};
    case 21:
      return {12, "falha ao resolver host", kHost};
    case 23:
      return {61, "falha ao manipular arquivo", kArquivo};
    case 26:
      return {30, "time-out", kTimeout};
    case 27:
      return {43, "falha na conexao", kConexao};
    case 32:
      return {14, "falha no redirecionador SaaS", kSaas};
    default:
      return {13, "falha em HTTPCLIENT", kHttpClient};
  }
}

}  // namespace

namespace testing {
void set_transport(Transporte transporte, Liberador liberador) noexcept {
  // The two go together: a reply must be released by the partner of the transport that allocated
  // it, so one given alone counts as neither.
  if (!transporte || !liberador) transporte = nullptr, liberador = nullptr;
  g_liberador.store(liberador);
  g_transporte.store(transporte);
}
}  // namespace testing

void CPortType::chama(const char* acao, CXml& xml) {
  (void)g_log_instalado;
  CServidorSoap& s = servidor();
  testing::Transporte transporte = g_transporte.load();
  testing::Liberador liberador = g_liberador.load();
  if (!transporte) {
    transporte = &HTTPCLIENTSOAPCLI_C_SaaS_acessa;
    liberador = &HTTPCLIENTSOAPCLI_libera_memoria;
  }
  struct Libera {
    testing::Liberador f;
    void operator()(char* p) const noexcept { f(p); }
  };

  char* bruto = nullptr;
  // Goes in holding the current log options and comes back with the ones to keep.
  int32_t efetivas = s.opcoes_de_log();
  const int resultado =
      transporte(&bruto, &efetivas, s.timeout(), s.opcoes_de_log(), s.prefixo(), s.sufixo(),
                 s.servico(), s.sub_operacao(), s.camada(), s.qualificador(), s.flags(), acao,
                 nmspace(), path_servico(), nome_porta(), xml.texto().c_str(), s.sessao());
  // Owned before the result is tested, so a reply that comes with an error is released too.
  std::unique_ptr<char, Libera> resposta(bruto, Libera{liberador});
  // Done ahead of the failure test, so the options are kept even when the call throws.
  s.muda_opcoes_de_log(efetivas);
  if (resultado != 0) {
    const Falha f = falha_de_transporte(resultado);
    throw CVExcecao(f.codigo, f.mensagem, origem::kPortType, f.linha);
  }
  if (!resposta)
    throw CVExcecao(2, "acesso HTTPCLIENTSOAPCLI bem sucedido mas sem resposta alocada",
                    origem::kPortType, origem::kSemResposta);

  const char* inicio = resposta.get();
  // Skips the XML declaration: the search starts after its own '<' and stops at the next one. With
  // no other tag, the empty end of the text is loaded.
  if (std::strncmp(inicio, "<?xml ", 6) == 0) {
    const char* proximo = std::strchr(inicio + 1, '<');
    inicio = proximo ? proximo : inicio + std::strlen(inicio);
  }
  xml.carrega(inicio);
  resposta.reset();

  // Ends only when the Body is opened or abre_tag throws.
  while (!xml.abre_tag("SOAP-ENV:Body")) {}
  const std::size_t corpo = xml.posicao();
  if (xml.abre_tag("SOAP-ENV:Fault"))
    throw CVExcecao(1, "servidor SOAP retornou falha", origem::kPortType, origem::kFalhaSoap);
  // Undoes the movement of the Fault test, so the caller reads from the first element of the Body.
  xml.reposiciona(corpo);
}

}  // namespace vorn::soaprt
