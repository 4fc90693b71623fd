/*
 * Passes each tag in the element whose local name matches to soap_trata_string; without the
 * element, texto stays untouched.
 */
#include "vorn/soaprt/resposta.hpp"

#include <cstring>

namespace vorn::soaprt {

void le_resposta_de_texto(CXml& xml, const char* elemento, const char* filho, std::string& texto) {
  if (!xml.abre_tag(elemento)) return;
  while (xml.le_tag()) {
    if (std::strcmp(xml.nome_local(), filho) == 0) soap_trata_string(xml, nullptr, texto);
  }
}

}  // namespace vorn::soaprt
