// The retaguarda pass-through: one request text out, the reply text into a
// file the host names; and the small calls that describe its RT01 server.
#include <cstdio>
#include <string>

#include "export.hpp"
#include "vorn/officelinkb.h"
#include "vorn/plat/fs.hpp"
#include "vorn/retaguarda.hpp"

namespace officelinkb {
namespace {

// One counter serves both dumps of acessa_retaguarda: the request dump advances it and the reply
// dump reads it. As a function-local static it is built at the first use, and C++ has concurrent
// first callers wait for that construction.
ContadorDeCopias& contador_vrtg() noexcept {
  static ContadorDeCopias c;
  return c;
}

// Best effort: a dump that fails changes nothing.
void grava_dump(const char* formato, uint32_t numero, const std::string& texto) noexcept {
  // The function is noexcept, so an exception that escaped it would end the host process. The work
  // therefore runs under guarded_void.
  vorn::plat::guarded_void([&] {
    // formato must hold one unsigned conversion: VRTG_%uTX.TXT with numero 3 gives VRTG_3TX.TXT,
    // 12 characters plus the terminator. snprintf would cut a name longer than 31 characters.
    char nome[32];
    std::snprintf(nome, sizeof nome, formato, numero);
    const vorn::plat::fs::File f(vorn::plat::fs::open(nome, "wb"));
    if (f) (void)std::fwrite(texto.data(), 1, texto.size(), f.get());
  });
}

// Windows text mode, created or truncated; true when every byte went out
// and the file closed.
bool grava_resposta(const char* arquivo, const std::string& texto) {
  std::FILE* f = vorn::plat::fs::open(arquivo, "wt");
  if (!f) return false;
  // fwrite counts bytes of texto, so line-end translation by the stream does not disturb the
  // comparison. An empty reply gives 0 == 0 and leaves an empty file, which counts as success.
  const bool escrito = std::fwrite(texto.data(), 1, texto.size(), f) == texto.size();
  // fclose stands first so that the file is closed even after a short write; with the operands
  // swapped, && would skip it. It also flushes, so a write error may show up only here.
  return std::fclose(f) == 0 && escrito;
}

}  // namespace
}  // namespace officelinkb

extern "C" {

OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_acessa_retaguarda(int32_t loja_trans,
                                                                int32_t pdv_trans,
                                                                const char* arquivo, int32_t loja,
                                                                const char* entrada) {
  // An empty entrada passes this test; only null pointers end the call here, before arquivo is
  // touched.
  if (!arquivo || !entrada) return 59;
  return officelinkb::guarda([&]() -> int32_t {
    // The request text routes itself: the prefix, service, sub-operation and qualifier read from
    // it choose the configuration, and the same text then goes out whole as pedido.entrada.
    const Retaguarda::Selecao selecao = Retaguarda::le_registro_roteado(entrada);
    const std::string qualificador = selecao.qualificador_texto();
    vorn::soaprt::CServidorSoap servidor("OFFICELINK", 5, officelinkb::opcoes_de_log());
    // A nonzero code ends the call before anything is dumped or sent, and arquivo is not created.
    // An empty qualifier is passed as null. qualificador is a named local so that c_str() stays
    // valid during the call.
    if (const int r =
            servidor.configura_b(selecao.prefixo, ".CFG", selecao.servico, selecao.sub_operacao, 99,
                                 qualificador.empty() ? nullptr : qualificador.c_str()))
      return r;
    Retaguarda::acessaRetaguardaRequest pedido;
    pedido.ACodLojaTrans = loja_trans;
    pedido.ACodPDVTrans = pdv_trans;
    pedido.ACodLoja = loja;
    pedido.entrada = entrada;
    // Asked after configura_b, since a configuration layer can replace the log options given to
    // the constructor. The modulo keeps the number between 0 and 9, so old dumps are overwritten
    // in turn.
    if (officelinkb::quer_copia(servidor))
      officelinkb::grava_dump("VRTG_%uTX.TXT", officelinkb::contador_vrtg().avanca_modulo(10),
                              pedido.entrada);
    Retaguarda::PortType porta(servidor);
    Retaguarda::acessaRetaguardaResponse resposta;
    Retaguarda::chama_acessaRetaguarda(porta, pedido, resposta);
    // atual() is used instead of a second advance, so that in a sequence of calls VRTG_4TX.TXT is
    // followed by VRTG_4RX.TXT.
    if (officelinkb::quer_copia(servidor))
      officelinkb::grava_dump("VRTG_%uRX.TXT", officelinkb::contador_vrtg().atual(),
                              resposta._return);
    // 61 means that the server did answer but the file could not be opened, written in full or
    // closed. Repeating the call sends the request again.
    return officelinkb::grava_resposta(arquivo, resposta._return) ? 0 : 61;
  });
}

OFFICELINKB_API char* VR_STDCALL OFFICELINK_retag_prefixo_cfg(char* buf, int32_t size) {
  return officelinkb::copia_com_terminador(buf, size, "RT01");
}

// The prefix is fixed here, while acessa_retaguarda takes it from the request text; both speak of
// the same server only when that text also selects RT01.
OFFICELINKB_API char* VR_STDCALL OFFICELINK_retag_descreve_servidor(char* buf, int32_t size) {
  return vorn::plat::guarded(
      buf, [&] { return officelinkb::le_endereco_servidor(buf, size, "RT01", -1, -1, -1); });
}

OFFICELINKB_API char* VR_STDCALL OFFICELINK_retag_pega_path_servidor(char* buf, int32_t size) {
  return vorn::plat::guarded(
      buf, [&] { return officelinkb::le_path_servidor(buf, size, "RT01", -1, -1, -1); });
}

OFFICELINKB_API char* VR_STDCALL OFFICELINK_retag_pega_url(char* buf, int32_t size) {
  return vorn::plat::guarded(
      buf, [&] { return officelinkb::le_url_servidor(buf, size, "RT01", -1, -1, -1); });
}

}  // extern "C"
