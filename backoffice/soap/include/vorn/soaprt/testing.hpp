// Seams of the SOAP runtime for unit tests only: a log hook that takes the
// failure lines, and (soaprt_http) a transport that stands for the HTTP
// client's SOAP call. Shared libraries never call these, so they run on the defaults.
#pragma once

#include <cstdint>

#include "vorn/soaprt/soaprt.hpp"

namespace vorn::soaprt::testing {

// Replaces the build's log hook until reset_log_hook(): every failure then
// reaches `hook` as one line "Excecao,source(line):code[message]." (null:
// no line at all), whichever transport is linked.
using LinhaHook = void (*)(const char* linha);
void set_log_hook(LinhaHook hook) noexcept;
void reset_log_hook() noexcept;

// The 17 arguments of the HTTP client's one-call SOAP form.
using Transporte = int (*)(char** resposta, int32_t* opcoes, int32_t timeout, int32_t opcoes_de_log,
                           const char* prefixo, const char* sufixo, int32_t servico,
                           int32_t sub_operacao, int32_t camada, const char* qualificador,
                           uint32_t flags, const char* acao, const char* nmspace,
                           const char* path_porta, const char* nome_porta, const char* corpo,
                           const char* sessao);
// Frees a reply the transport gave.
using Liberador = void (*)(char* texto);

// Null for either restores the HTTP client's own.
void set_transport(Transporte transporte, Liberador liberador) noexcept;

}  // namespace vorn::soaprt::testing
