/*
 * Builds the SOAP requests of the PAF calls, sends them through the port and takes in the replies;
 * it also reads two switches from a configuration file and turns date texts into times. In each
 * call helper one local CXml goes the whole way: a trata function writes the request into it,
 * chama exchanges it with the service, and the reply is then read from the same object, so the
 * three steps must keep their order. Nothing is shared between calls. The configuration reader and
 * the date conversion stand apart: no call helper uses them, so applying their results is up to
 * the caller.
 */
#include "vorn/paf.hpp"

#include <cstring>
#include <memory>

#include "vorn/keyvalue.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/soaprt/resposta.hpp"

namespace Paf {

using vorn::soaprt::CXml;
using vorn::soaprt::soap_trata_int;
using vorn::soaprt::soap_trata_string;

namespace {

// The element and everything inside it; an empty element or another tag
// reads nothing more.
void passa_resposta(CXml& xml, const char* elemento) {
  if (!xml.abre_tag(elemento)) return;
  // nivel counts the elements still open, starting with the one just entered. For a reply holding
  // an empty a and a b with text, it goes 1, stays 1 at a, rises to 2 at b, falls to 1 when b ends
  // and to 0 when the response ends.
  for (int nivel = 1; nivel > 0;) {
    bool vazio = false;
    // A false return counts as the end of one element. An empty element must not raise the level,
    // since it would then wait for an end that has no separate tag.
    if (!xml.le_tag(&vazio)) --nivel;
    else if (!vazio) ++nivel;
  }
}

// Lets unique_ptr release the dictionary through its own C function on every way out of the
// reader.
struct LiberaDicionario {
  void operator()(KEYVALUE* d) const noexcept { KEYVALUE_destroi(d); }
};

// The range is half open: ate itself is not tested.
bool digitos(const char* s, std::size_t de, std::size_t ate) {
  for (std::size_t i = de; i < ate; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Takes a count, not an end position as digitos does. The characters must already have passed
// digitos; the callers ask for at most four, so the value cannot overflow.
int32_t numero(const char* s, std::size_t de, std::size_t n) {
  int32_t v = 0;
  for (std::size_t i = de; i < de + n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

}  // namespace

void trata_geraArquivoDeEstoqueRequest(CXml& xml, geraArquivoDeEstoqueRequest& p) {
  xml.abre_tag("ns:geraArquivoDeEstoque");
  soap_trata_string(xml, "path", p.path);
  xml.fecha_tag("ns:geraArquivoDeEstoque");
}

void trata_gera2ArquivoDeEstoqueRequest(CXml& xml, gera2ArquivoDeEstoqueRequest& p) {
  xml.abre_tag("ns:gera2ArquivoDeEstoque");
  soap_trata_string(xml, "path", p.path);
  soap_trata_int(xml, "loja", p.loja);
  soap_trata_int(xml, "pdv", p.pdv);
  xml.fecha_tag("ns:gera2ArquivoDeEstoque");
}

void trata_gera2Arquivo2DeEstoqueRequest(CXml& xml, gera2Arquivo2DeEstoqueRequest& p) {
  xml.abre_tag("ns:gera2Arquivo2DeEstoque");
  soap_trata_string(xml, "path", p.path);
  soap_trata_int(xml, "loja", p.loja);
  soap_trata_int(xml, "pdv", p.pdv);
  xml.fecha_tag("ns:gera2Arquivo2DeEstoque");
}

void trata_geraRelatorioDeFinalizadorasRequest(CXml& xml, geraRelatorioDeFinalizadorasRequest& p) {
  xml.abre_tag("ns:geraRelatorioDeFinalizadoras");
  soap_trata_string(xml, "cnpj", p.cnpj);
  soap_trata_int(xml, "pdv", p.pdv);
  soap_trata_int(xml, "inicio", p.inicio);
  soap_trata_int(xml, "fim", p.fim);
  xml.fecha_tag("ns:geraRelatorioDeFinalizadoras");
}

void trata_gera2RelatorioDeFinalizadorasRequest(CXml& xml,
                                                gera2RelatorioDeFinalizadorasRequest& p) {
  xml.abre_tag("ns:gera2RelatorioDeFinalizadoras");
  soap_trata_string(xml, "cnpj", p.cnpj);
  soap_trata_int(xml, "pdv", p.pdv);
  soap_trata_int(xml, "inicio", p.inicio);
  soap_trata_int(xml, "fim", p.fim);
  // loja comes last here, after the fields shared with the older form, while the stock requests
  // write it before pdv.
  soap_trata_int(xml, "loja", p.loja);
  xml.fecha_tag("ns:gera2RelatorioDeFinalizadoras");
}

void trata_geraRelatorioDeFinalizadorasResponse(CXml& xml, const char* elemento,
                                                geraRelatorioDeFinalizadorasResponse& r) {
  vorn::soaprt::le_resposta_de_texto(xml, elemento, "path", r.path);
}

void chama_geraArquivoDeEstoque(PortType& porta, geraArquivoDeEstoqueRequest& pedido) {
  CXml xml;
  trata_geraArquivoDeEstoqueRequest(xml, pedido);
  porta.chama("#geraArquivoDeEstoque", xml);
  passa_resposta(xml, "ns:geraArquivoDeEstoqueResponse");
}

void chama_gera2ArquivoDeEstoque(PortType& porta, gera2ArquivoDeEstoqueRequest& pedido) {
  CXml xml;
  trata_gera2ArquivoDeEstoqueRequest(xml, pedido);
  porta.chama("#gera2ArquivoDeEstoque", xml);
  passa_resposta(xml, "ns:gera2ArquivoDeEstoqueResponse");
}

void chama_gera2Arquivo2DeEstoque(PortType& porta, gera2Arquivo2DeEstoqueRequest& pedido) {
  CXml xml;
  trata_gera2Arquivo2DeEstoqueRequest(xml, pedido);
  porta.chama("#gera2Arquivo2DeEstoque", xml);
  passa_resposta(xml, "ns:gera2Arquivo2DeEstoqueResponse");
}

void chama_geraRelatorioDeFinalizadoras(PortType& porta,
                                        geraRelatorioDeFinalizadorasRequest& pedido,
                                        geraRelatorioDeFinalizadorasResponse& resposta) {
  CXml xml;
  trata_geraRelatorioDeFinalizadorasRequest(xml, pedido);
  porta.chama("#geraRelatorioDeFinalizadoras", xml);
  // Both report forms share this reader and differ only in the element name passed, which must
  // match the call just made.
  trata_geraRelatorioDeFinalizadorasResponse(xml, "ns:geraRelatorioDeFinalizadorasResponse",
                                             resposta);
}

void chama_gera2RelatorioDeFinalizadoras(PortType& porta,
                                         gera2RelatorioDeFinalizadorasRequest& pedido,
                                         geraRelatorioDeFinalizadorasResponse& resposta) {
  CXml xml;
  trata_gera2RelatorioDeFinalizadorasRequest(xml, pedido);
  porta.chama("#gera2RelatorioDeFinalizadoras", xml);
  trata_geraRelatorioDeFinalizadorasResponse(xml, "ns:gera2RelatorioDeFinalizadorasResponse",
                                             resposta);
}

int le_pifpaf00(Formas& formas) {
  // Clearing first means a return of 33 leaves both switches off, not at the caller's earlier
  // values.
  formas = {};
  const std::unique_ptr<KEYVALUE, LiberaDicionario> d(KEYVALUE_constroi());
  if (!d) return 33;
  // Set before the file is loaded. The load result is dropped on purpose: without the file the
  // lookups below find nothing and both switches stay off.
  KEYVALUE_muda_opcoes(d.get(), KEYVALUE_OPT_SEM_CAIXA);
  (void)KEYVALUE_le_de_arquivo(d.get(), "PIFPAF00.CFG");
  auto ligado = [&](const char* chave) {
    const char* valor = KEYVALUE_recupera(d.get(), chave);
    // Any nonzero number turns the switch on, so 2 counts like 1, while a word such as SIM has no
    // leading number and counts as off.
    return valor && vorn::plat::strtol32(valor) != 0;
  };
  formas.estoque_com_loja = ligado("ESTOQUE_COM_LOJA");
  formas.finaliz_com_loja = ligado("FINALIZ_COM_LOJA");
  return 0;
}

std::optional<int64_t> converte_data(const char* data) {
  if (!data) return std::nullopt;
  // The cap of 11 is one more than the longest accepted shape, so longer text is refused without
  // being scanned to its end.
  const std::size_t n = strnlen(data, 11);
  int32_t dia = 0, mes = 0, ano = 0;
  std::size_t digitos_do_ano = 0;
  // The length test must come first: it keeps positions 2 and 5 inside the text.
  const bool barras = n >= 8 && data[2] == '/' && data[5] == '/';
  // Eight characters may be DDMMYYYY or DD/MM/YY; the all-digits test tells them apart.
  if ((n == 6 || n == 8) && digitos(data, 0, n)) {
    dia = numero(data, 0, 2);
    mes = numero(data, 2, 2);
    digitos_do_ano = n - 4;
    ano = numero(data, 4, digitos_do_ano);
  } else if ((n == 8 || n == 10) && barras && digitos(data, 0, 2) && digitos(data, 3, 5) &&
             digitos(data, 6, n)) {
    dia = numero(data, 0, 2);
    mes = numero(data, 3, 2);
    digitos_do_ano = n - 6;
    ano = numero(data, 6, digitos_do_ano);
  } else {
    return std::nullopt;
  }
  // Only two-digit years are widened: 050320 gives 2020 and 050321 gives 1921, but a year written
  // 0020 stays 20.
  if (digitos_do_ano == 2) ano += ano <= 20 ? 2000 : 1900;
  vorn::plat::time::Tm9 tm{};
  tm.mday = dia;
  // Tm9 counts months from 0 and years from 1900. With the carry, 31/02/2020 becomes 2 March 2020.
  tm.mon = mes - 1;
  tm.year = ano - 1900;
  tm.isdst = 0;
  const int64_t t = vorn::plat::time::from_local(tm);
  if (t == -1) return std::nullopt;
  return t;
}

}  // namespace Paf
