// The failures a SOAP call meets under real conditions, one row each, with
// the code each transport answers: the HTTP-client build (officelinkb's
// failures test) and the socket build (soaprt_socket's). 0: not a row of
// that transport's table.
#pragma once

namespace vorn::testing::soap_failures {

enum class Condicao {
  kPortaFechada,    // nothing listens on the port
  kNomeInvalido,    // a host under .invalid
  kBacklogCheio,    // a listener whose backlog is full
  kHandlerLento,    // the handler answers after 4 s, "timeout=3"
  kTimeoutPadrao,   // the handler answers after 6 s, the record's 5 s
  kFalha200,        // a SOAP Fault with status 200
  kFalha500,        // a SOAP Fault with status 500
  kPathSemServico,  // a path nothing serves
  kSemEndereco,     // no endereco in any layer
  kSemPath,         // neither path nor path_forcado
  kTimeoutZero,     // "timeout=0": nothing leaves
};

struct Linha {
  const char* nome;
  Condicao condicao;
  int http;
  int socket;
};

inline constexpr Linha kLinhas[] = {
    {"ClosedPort", Condicao::kPortaFechada, 43, 44},
    {"Unresolvable", Condicao::kNomeInvalido, 12, 12},
    {"FullBacklog", Condicao::kBacklogCheio, 43, 44},
    {"SlowHandler", Condicao::kHandlerLento, 30, 30},
    {"DefaultTimeout", Condicao::kTimeoutPadrao, 30, 30},
    {"Fault200", Condicao::kFalha200, 0, 1},
    {"Fault500", Condicao::kFalha500, 0, 1},
    {"UnservedPath", Condicao::kPathSemServico, 0, 1},
    {"NoAddress", Condicao::kSemEndereco, 0, 34},
    {"NoPath", Condicao::kSemPath, 0, 35},
    {"ZeroTimeout", Condicao::kTimeoutZero, 0, 46},
};

inline constexpr const Linha& linha(Condicao c) {
  for (const Linha& l : kLinhas)
    if (l.condicao == c) return l;
  return kLinhas[0];
}

}  // namespace vorn::testing::soap_failures
