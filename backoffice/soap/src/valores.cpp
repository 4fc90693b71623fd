/*
 * Moves single values between C++ variables and XML elements, with the same call for both
 * directions. Each soap_trata function opens the tag, writes the value or reads and converts its
 * text depending on xml.escrevendo(), and closes the tag. When abre_tag returns false, as for an
 * empty element or another name, valor keeps what it had.
 */
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "origens.hpp"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/locale.hpp"
#include "vorn/soaprt/soaprt.hpp"

namespace vorn::soaprt {
namespace {

// Number texts never depend on the host's locale.
void escreve_int64(CXml& xml, int64_t v) {
  // The longest value, -9223372036854775808, takes 20 characters. to_chars adds no NUL, so one
  // byte is held back for it.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf - 1, v);
  *r.ptr = '\0';
  xml.escreve_valor(buf);
}

}  // namespace

int32_t soap_atol(const char* texto) noexcept { return vorn::plat::strtol32(texto); }

void soap_trata_string(CXml& xml, const char* nome, std::string& valor) {
  if (!xml.abre_tag(nome)) return;
  // Level 0 escapes <, > and & but leaves quotes and spaces as they are.
  if (xml.escrevendo()) xml.escreve_texto(valor.c_str(), 0);
  else xml.le_texto(valor);
  xml.fecha_tag(nome);
}

void soap_trata_bool(CXml& xml, const char* nome, unsigned char& valor) {
  if (!xml.abre_tag(nome)) return;
  if (xml.escrevendo()) {
    xml.escreve_valor(valor ? "true" : "false");
  } else {
    std::string texto;
    xml.le_texto(texto);
    // Only these exact texts pass: "1" or "True" raises code 22 and leaves valor unchanged.
    if (texto == "true") valor = 1;
    else if (texto == "false") valor = 0;
    else
      throw CVExcecao(22, "valor desconhecido para boolean.", origem::kBaseSoap,
                      origem::kBoolDesconhecido);
  }
  xml.fecha_tag(nome);
}

void soap_trata_long(CXml& xml, const char* nome, int32_t& valor) {
  if (!xml.abre_tag(nome)) return;
  if (xml.escrevendo()) {
    escreve_int64(xml, valor);
  } else {
    std::string texto;
    xml.le_texto(texto);
    valor = soap_atol(texto.c_str());
  }
  xml.fecha_tag(nome);
}

void soap_trata_int(CXml& xml, const char* nome, int& valor) {
  if (!xml.abre_tag(nome)) return;
  if (xml.escrevendo()) {
    escreve_int64(xml, valor);
  } else {
    std::string texto;
    xml.le_texto(texto);
    valor = soap_atol(texto.c_str());
  }
  xml.fecha_tag(nome);
}

void soap_trata_double(CXml& xml, const char* nome, double& valor) {
  if (!xml.abre_tag(nome)) return;
  if (xml.escrevendo()) {
    // Room for DBL_MAX in fixed notation with six decimals.
    char buf[400];
    // 1.5 goes out as 1.500000.
    const auto r = std::to_chars(buf, buf + sizeof buf - 1, valor, std::chars_format::fixed, 6);
    *r.ptr = '\0';
    xml.escreve_valor(buf);
  } else {
    std::string texto;
    xml.le_texto(texto);
    // The C locale keeps '.' as the decimal point whatever the host uses. Text without a number
    // gives 0.
    valor = ::strtod_l(texto.c_str(), nullptr, vorn::plat::c_locale());
  }
  xml.fecha_tag(nome);
}

}  // namespace vorn::soaprt
