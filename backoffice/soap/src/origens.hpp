// Source names and lines the runtime's failure lines carry. They are fixed
// texts of the log format that tools and people match, so they stay the
// same whatever the code around them becomes.
#pragma once

namespace vorn::soaprt::origem {

inline constexpr const char* kXml = "Xml";
inline constexpr const char* kBaseSoap = "basesoap";
inline constexpr const char* kPortType = "PortType";

// Xml
inline constexpr int kFechaSemAbrir = 80;
inline constexpr int kFechaSemBarra = 84;
inline constexpr int kFechaSemFim = 88;
inline constexpr int kTagSemAbrir = 270;
inline constexpr int kTagNomeSemFim = 278;
inline constexpr int kTagAtributosSemFim = 296;
inline constexpr int kTipoSemAspas = 311;
inline constexpr int kEntidadeSemFim = 342;
inline constexpr int kEntidadeDesconhecida = 363;
inline constexpr int kTextoSemFim = 0;  // a reply cut inside an element's text
// basesoap
inline constexpr int kBoolDesconhecido = 55;
// PortType
inline constexpr int kTimeout = 48;
inline constexpr int kConexao = 50;
inline constexpr int kHost = 52;
inline constexpr int kArquivo = 54;
inline constexpr int kCurl = 56;
inline constexpr int kSaas = 58;
inline constexpr int kInicioCurl = 60;
inline constexpr int kMemoria = 68;
inline constexpr int kSemUrl = 70;
inline constexpr int kSemString = 72;
inline constexpr int kArquivoSaida = 74;
inline constexpr int kHttpClient = 76;
inline constexpr int kSemResposta = 79;
inline constexpr int kFalhaSoap = 93;

}  // namespace vorn::soaprt::origem
