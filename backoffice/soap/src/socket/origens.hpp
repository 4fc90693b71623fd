// Source names and lines of the socket build's failure lines: fixed texts of
// the log format, matched by tools and people, not __LINE__.
#pragma once

namespace vorn::soaprt::origem_socket {

inline constexpr const char* kSoquete = "Soquete";
inline constexpr const char* kPortType = "PortType";

// Soquete
inline constexpr int kTamEnder = 61;
inline constexpr int kTamCtrl = 63;
inline constexpr int kAlocaEnder = 67;
inline constexpr int kAlocaCtrl = 73;
inline constexpr int kInicializa = 77;
inline constexpr int kInetAddr = 101;
inline constexpr int kDisparaConexao = 105;
inline constexpr int kConexaoFalhou = 118;
inline constexpr int kConexaoPrazo = 121;
inline constexpr int kConexaoImprevisto = 124;
inline constexpr int kAlocaUrl = 139;
inline constexpr int kSemDoisPontos = 146;
inline constexpr int kNomeSimbolico = 162;
inline constexpr int kEnvioPrazo = 196;
inline constexpr int kEnvioBloco = 207;
inline constexpr int kTxPrazo = 214;
inline constexpr int kTxFalha = 222;
inline constexpr int kRecepcaoPrazo = 251;
inline constexpr int kRecepcaoFalha = 256;
// PortType
inline constexpr int kStatus = 88;
inline constexpr int kProtocolo = 104;
inline constexpr int kInformativos = 106;
inline constexpr int kTamanho = 141;
inline constexpr int kChunk = 172;
inline constexpr int kFalhaSoap = 263;

}  // namespace vorn::soaprt::origem_socket
