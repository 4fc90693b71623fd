// The pieces of the socket build's call, for unit tests and fuzz targets
// only: the connection class, the HTTP writer and readers, and the seams
// that stand for tcppoll, the host name and the clock. Shared libraries
// never set a seam, so they run on tcppoll, gethostname and the platform's
// deadline clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vorn/soaprt/socket.hpp"
#include "vorn/tcppoll.h"

namespace vorn::soaprt {

// One TCP connection for one exchange. Received bytes are taken from
// tcppoll a block at a time into a buffer that recebe_byte reads from.
class CSoquete : public CVObjeto {
 public:
  CSoquete() = default;
  ~CSoquete() override;  // takes the connection down, frees the objects
  CSoquete(const CSoquete&) = delete;
  CSoquete& operator=(const CSoquete&) = delete;

  void arma_prazo(int32_t segundos);
  bool prazo_vencido() const;
  void ocioso();
  void prepara();
  void libera() noexcept;
  void conecta(const char* ip, int porta);
  void conecta_url(const char* url);
  void desconecta() noexcept;
  void envia(const char* dados, int tamanho, int32_t segundos);
  int recebe_byte();
  // CR dropped, LF ends the line and is not stored.
  void le_linha(std::string& saida, int32_t segundos);
  void le_bloco(std::string& saida, int tamanho, int32_t segundos);
  // What is buffered and what is waiting, without waiting for more.
  void le_resto(std::string& saida);

  bool conectado() const noexcept { return conectado_ != 0; }
  bool tem_objetos() const noexcept { return endereco_ || controle_; }

 private:
  [[noreturn]] void falha(int32_t codigo, const char* mensagem, int linha);
  void aguarda();

  int32_t conectado_ = 0;
  int64_t prazo_ = 0;
  TCPPOLL_ENDERECO* endereco_ = nullptr;
  TCPPOLL_CTRL* controle_ = nullptr;
  void (*ocioso_)(CSoquete*) = nullptr;
  std::string recebidos_;
  std::size_t lidos_ = 0;
};

std::string monta_requisicao_http(const CPortType& porta, const char* acao,
                                  const std::string& envelope);
std::string troca_http(const CPortType& porta, const std::string& requisicao);
int le_cabecalho_http(const CPortType& porta, CSoquete& soquete);
void le_corpo_chunked(CSoquete& soquete, std::string& saida, int32_t segundos);
void despeja_resto(const CPortType& porta, CSoquete& soquete);
// The envelope around the writer's body (the call's first step).
std::string monta_envelope(const CPortType& porta, const std::string& corpo);
// What a dump of this build shows of `texto`: the Proxy-Authorization value
// after its scheme and the texts of the masked elements become "***".
std::string filtra_dump(std::string_view texto);

namespace testing {

// Stands for tcppoll: each null member keeps tcppoll's own call.
struct TcpPoll {
  int32_t* (*aponta_tam_ender)() = nullptr;
  int32_t* (*aponta_tam_ctrl)() = nullptr;
  int (*inicializa)(TCPPOLL_CTRL*) = nullptr;
  int (*encerra)(TCPPOLL_CTRL*) = nullptr;
  int (*inet_addr)(TCPPOLL_ENDERECO*, const char*, int) = nullptr;
  char* (*inet_ntoa)(char*, const char*) = nullptr;
  int (*dispara_conexao)(TCPPOLL_CTRL*, const TCPPOLL_ENDERECO*, int,
                         const TCPPOLL_ENDERECO*) = nullptr;
  int (*ve_se_conectou)(TCPPOLL_CTRL*) = nullptr;
  int (*envia_um_bloco)(TCPPOLL_CTRL*, const void*, int, int*) = nullptr;
  int (*tx_vazio)(TCPPOLL_CTRL*) = nullptr;
  int (*recebe_um_bloco)(TCPPOLL_CTRL*, void*, int, int*) = nullptr;
  int (*dispara_desconexao)(TCPPOLL_CTRL*, int) = nullptr;
  int (*ve_se_desconectou)(TCPPOLL_CTRL*) = nullptr;
};
// The table is copied; null restores tcppoll.
void set_tcppoll(const TcpPoll* tabela) noexcept;

// Stands for gethostname (null restores it); answering non-zero is a
// failure, as gethostname's -1.
using NomeDoComputador = int (*)(char* nome, std::size_t tamanho);
void set_gethostname(NomeDoComputador f) noexcept;

// Stands for the deadline clock's seconds (null restores it).
using Relogio = int64_t (*)();
void set_relogio(Relogio f) noexcept;

}  // namespace testing
}  // namespace vorn::soaprt
