// Loyalty access: through the back-office server's loyalty port, or, when
// FDLZB.CFG is present, straight to the loyalty web service with an
// envelope this library writes and reads itself.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>

#include "export.hpp"
#include "vorn/dynstr.h"
#include "vorn/httpclient.h"
#include "vorn/officelinkb.h"
#include "vorn/plat/fs.hpp"
#include "vorn/wsfidelizpdv.hpp"

namespace officelinkb {
namespace {

using vorn::soaprt::CServidorSoap;

// Kept apart from contador_fdlzb, so copies made through the server and copies made by direct
// access each run through their own numbers.
ContadorDeCopias& contador_fdlz() noexcept {
  static ContadorDeCopias c;
  return c;
}
ContadorDeCopias& contador_fdlzb() noexcept {
  static ContadorDeCopias c;
  return c;
}

// Ten names per prefix are used in turn: from a fresh counter come 0001 to 0009, then 0000, and
// the eleventh copy takes 0001 again. The longest prefix passed here, "FDLZB_RX", gives 16
// characters, well within the buffer.
void grava_copia_numerada(XMLWRAP** documento, const char* prefixo, ContadorDeCopias& contador) {
  char nome[32];
  std::snprintf(nome, sizeof nome, "%s%04u.XML", prefixo, contador.avanca_modulo(10));
  grava_copia(documento, nome);
}

// One attempt; a folder of that name, or a denied access, counts as present.
bool fdlzb_presente() {
  // Cleared first, so an EACCES left by an earlier call is not taken for a denied access to this
  // file.
  errno = 0;
  if (vorn::plat::fs::exists("FDLZB.CFG")) return true;
  return errno == EACCES;
}

// Ties the context to its scope, so it is destroyed on each return and when something throws on
// the way to the export's guard.
struct LiberaContexto {
  void operator()(HTTPCLIENT* c) const noexcept { HTTPCLIENT_destroi(c); }
};
struct LiberaDynstr {
  void operator()(DYNSTR* d) const noexcept { DYNSTR_destroi(d); }
};
using Dynstr = std::unique_ptr<DYNSTR, LiberaDynstr>;

// Bit 0x04 asks for the text and bit 0x10 silences it, so options 0x14 dump nothing. The length is
// capped at INT_MAX because the dump call takes an int.
void dump(int opcoes, const char* legenda, const char* texto, std::size_t tamanho) {
  if ((opcoes & 0x04) && !(opcoes & 0x10))
    HTTPCLIENT_log_txt_dump(legenda, texto,
                            static_cast<int>(tamanho > INT_MAX ? INT_MAX : tamanho));
}

int32_t acesso_direto(const char* sessao, int32_t loja, int32_t pdv, XMLWRAP** entrada,
                      XMLWRAP** saida) {
  HTTPCLIENT* bruto = nullptr;
  // 51 is answered before anything is configured or sent.
  if (HTTPCLIENT_cria(&bruto, 0) != 0 || !bruto) return 51;
  const std::unique_ptr<HTTPCLIENT, LiberaContexto> contexto(bruto);
  HTTPCLIENT* c = contexto.get();
  (void)HTTPCLIENT_carrega_uma_config(c, "FDLZB.CFG");
  // The direct route takes its options from the HTTP context and not from the host's log word,
  // which is what the server route uses.
  const int opcoes = HTTPCLIENT_opcoes_de_log(c);
  HTTPCLIENT_muda_timeout(c, 10);
  wsfidelizpdv::prepara_http_fideliz(c, wsfidelizpdv::kAcaoDireta, wsfidelizpdv::kPathDireto,
                                     wsfidelizpdv::kPortaDireta);
  HTTPCLIENT_SaaS_guarda_sessao(c, sessao);

  // Stands as the answer when the reply buffer cannot be created; otherwise the result of the
  // exchange replaces it.
  int32_t resultado = 53;
  DYNSTR* serializado = nullptr;
  if (entrada && XMLWRAP_grava_xml_em_DYNSTR(entrada, &serializado) == 0 && serializado) {
    // Takes ownership at once, so the serialised text is freed even if building the envelope
    // throws.
    const Dynstr documento(serializado);
    const std::string corpo = wsfidelizpdv::corpo_fideliz(DYNSTR_str(documento.get()), loja, pdv);
    HTTPCLIENT_guarda_http_dados(
        c, corpo.c_str(), corpo.size() > INT32_MAX ? -1 : static_cast<int32_t>(corpo.size()));
    dump(opcoes, "Req", corpo.data(), corpo.size());
  }
  DYNSTR* bruta = nullptr;
  if (DYNSTR_cria(&bruta) == 0 && bruta) {
    const Dynstr resposta(bruta);
    // A failed exchange keeps its own code, and the output handle is then not touched by the
    // reading step.
    resultado = HTTPCLIENT_exec_string(c, resposta.get());
    if (resultado == 0) {
      uint32_t tamanho = 0;
      // The text is read out of resposta, so it must be dumped and parsed before this block ends.
      const char* texto = DYNSTR_texto_e_tamanho(resposta.get(), &tamanho);
      dump(opcoes, "Resp", texto, tamanho);
      resultado = wsfidelizpdv::le_resposta_fideliz(saida, texto);
    }
  }
  if (opcoes & 0x01)
    _OFFICELINK_log_print("FDLZB(\"%s\")=%d.", wsfidelizpdv::kAcaoDireta,
                          static_cast<int>(resultado));
  // Runs after the reply was loaded, because the copy is written from the output handle and not
  // from the raw text. A failed call does not use up a number.
  if (resultado == 0 && (opcoes & 0x08)) grava_copia_numerada(saida, "FDLZB_RX", contador_fdlzb());
  return resultado;
}

int32_t acesso_servidor(const char* sessao, int32_t loja, int32_t pdv, XMLWRAP** entrada,
                        XMLWRAP** saida) {
  WSFidelizPDVPortType::FidelizAcessoRequest pedido;
  // Serialised before the server is configured, so a document that cannot be written out gives 56
  // with no connection work done.
  if (const int32_t r = texto_do_handle(entrada, pedido.Axml_envio)) return r;
  pedido.ACodLojaTrans = loja;
  pedido.ACodPDVTrans = pdv;
  CServidorSoap servidor("OFFICELINK", 5, opcoes_de_log());
  if (const int r = vorn::soaprt::configura_servidor(servidor, 18, 1, 99)) return r;
  servidor.aponta_sessao(sessao);
  WSFidelizPDVPortType::PortType porta(servidor);
  WSFidelizPDVPortType::FidelizAcessoResponse resposta;
  // A CVExcecao thrown here passes through to guarda in the export, which turns it into its code.
  // The output handle has not been touched by then.
  WSFidelizPDVPortType::chama_FidelizAcesso(porta, pedido, resposta);
  if (const int32_t r = carrega_no_handle(saida, resposta._return)) return r;
  if (quer_copia(servidor)) grava_copia_numerada(saida, "FDLZ", contador_fdlz());
  return 0;
}

}  // namespace
}  // namespace officelinkb

extern "C" {

OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_acessa_fidelizacao(const char* sessao, int32_t loja,
                                                              int32_t pdv, XMLWRAP** entrada,
                                                              XMLWRAP** saida) {
  return officelinkb::guarda([&]() -> int32_t {
    // Tested on each call, so adding or removing FDLZB.CFG takes effect at the next one. The
    // choice is final for the call: a failed direct access is not tried again through the server.
    if (officelinkb::fdlzb_presente())
      return officelinkb::acesso_direto(sessao, loja, pdv, entrada, saida);
    return officelinkb::acesso_servidor(sessao, loja, pdv, entrada, saida);
  });
}

OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_acessa_fidelizacao(int32_t loja, int32_t pdv,
                                                                 XMLWRAP** entrada,
                                                                 XMLWRAP** saida) {
  // A null session is the one difference from the DEDEVUR_ form.
  return DEDEVUR_acessa_fidelizacao(nullptr, loja, pdv, entrada, saida);
}

}  // extern "C"
