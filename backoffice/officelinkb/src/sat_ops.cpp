// The generic SAT call (service 19, 1): one SAT document to the back
// office's SAT service and its reply document back.
#include <cstdio>
#include <string>

#include "documento.hpp"
#include "export.hpp"
#include "vorn/officelinkb.h"
#include "vorn/officelinkb_testing.hpp"
#include "vorn/wssat.hpp"

namespace officelinkb {

namespace {

ContadorDeCopias& contador_sat() noexcept {
  static ContadorDeCopias c;
  return c;
}

int configura_servidor_sat(vorn::soaprt::CServidorSoap& servidor) {
  return vorn::soaprt::configura_servidor(servidor, 19, 1, 99);
}

// SATG<n>.XML, n the counter set to (n + 1) mod 10; the result is ignored.
void salva_resposta_sat(XMLWRAP** documento) noexcept {
  char nome[32];
  // Four padded digits hold a number from 0 to 9, so the names run from SATG0000.XML to
  // SATG0009.XML and an eleventh copy overwrites the first.
  std::snprintf(nome, sizeof nome, "%s%04u.XML", "SATG", contador_sat().avanca_modulo(10));
  grava_copia(documento, nome);
}

}  // namespace

namespace testing {
// The counter is advanced before it names a file, so the value set here is the last number used:
// after 9 the next copy is SATG0000.XML, after 0 it is SATG0001.XML.
void muda_contador_sat(uint32_t valor) noexcept { contador_sat().muda(valor); }
}  // namespace testing

}  // namespace officelinkb

extern "C" {

OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_sat_generico(const char* sessao, XMLWRAP** entrada,
                                                        XMLWRAP** saida) {
  // This rejects null handle addresses only; a handle that is itself null goes on to
  // operacao_de_documento.
  if (!entrada || !saida) return 59;
  return officelinkb::guarda([&]() -> int32_t {
    vorn::soaprt::CServidorSoap servidor("OFFICELINK", 5, officelinkb::opcoes_de_log());
    officelinkb::configura_servidor_sat(servidor);
    // sessao may be null, as OFFICELINK_sat_generico passes it for a call without a session. It is
    // set before the port sends anything.
    servidor.aponta_sessao(sessao);
    WSSATPortType::PortType porta(servidor);
    WSSATPortType::metodoSatGenericoRequest pedido;
    WSSATPortType::metodoSatGenericoResponse resposta;
    // The two lambdas split the work: the first sends pedido and returns the reply text, the
    // second turns that text into the output document. The text comes back by reference, so
    // resposta must be declared outside the lambda that fills it.
    return officelinkb::operacao_de_documento(
        officelinkb::Reinicio::depois_da_resposta, entrada, pedido.strXML, saida,
        [&]() -> std::string& {
          WSSATPortType::chama_metodoSatGenerico(porta, pedido, resposta);
          return resposta._return;
        },
        [&](XMLWRAP** documento, std::string& texto) {
          return officelinkb::carrega_resposta(servidor, documento, texto,
                                               &officelinkb::salva_resposta_sat);
        });
  });
}

OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_sat_generico(XMLWRAP** entrada, XMLWRAP** saida) {
  return DEDEVUR_sat_generico(nullptr, entrada, saida);
}

}  // extern "C"
