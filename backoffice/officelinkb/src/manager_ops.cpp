// The manager and gift-card operations. Each export is one row of settings
// and the filling of its request; `executa` runs the steps they share.
#include <cstdio>
#include <charconv>
#include <cstring>
#include <string>

#include "export.hpp"
#include "vorn/giftcard.hpp"
#include "vorn/manager.hpp"
#include "vorn/officelinkb.h"
#include "vorn/officelinkb_resposta.hpp"
#include "vorn/officelinkb_testing.hpp"

namespace officelinkb {
namespace {

using vorn::soaprt::CServidorSoap;

// Tells executa which of the two results to read after the call: the first two kinds use the reply
// text, the last uses the boolean. A row must match what its export's lambda fills, or executa
// judges an empty text or a zero.
enum class Retorno {
  kConfere,    // the reply check on the `return` document
  kDocumento,  // the `return` document into the output handle, unchecked
  kBooleano,   // a boolean `return`: true 0, false or absent the row's refusal
};
// The three voucher entries must stay together and in this order. voucher() reaches them by adding
// to kVoucher0, and grava_copia_da_linha subtracts it again to get the number in the file name.
enum class Copia {
  kNenhuma,
  kMovimento,
  kGiftcard,
  kCupom,
  kPedido,
  kPesquisa,
  kVoucher0,
  kVoucher1,
  kVoucher2,
  kVasilhame
};
// How a refusal (51) is told apart by its CODIGO_ERRO.
enum class Remapeia {
  kNenhum,
  kSemCodigo50,  // no code (or 0): 50
  kCodigo3,      // 3: 50
  kPedido,       // 3: 50; 20 to 39: code + 50
  kRegistro,     // 3: 50; 4: 69, dumped like a success
};

// The rows below are filled by position, so moving or inserting a field shifts the values of each
// row after that point. New fields belong at the end, with a default that leaves the existing rows
// as they are.
struct Linha {
  int32_t servico;
  int32_t sub_operacao;
  int32_t timeout;
  Retorno retorno;
  // Handed to the reply check, so just the kConfere rows need it; the others leave it null.
  const char* raiz = nullptr;
  bool limpa_msg = false;  // MSG emptied at entry
  bool devolve = false;    // the output handle emptied at entry, the document left there
  Remapeia remapeia = Remapeia::kNenhum;
  int32_t recusa = 51;  // a boolean refusal
  Copia copia = Copia::kNenhuma;
  bool decodifica = false;     // the reply's references pre-decoded before the check
  bool analisa_antes = false;  // parsed first: 53 then leaves MSG untouched
  bool premio = false;         // the award flag read from the checked reply
};

// The defaults describe a call with no session, no documents and no message buffer. An export sets
// just what its signature has, and executa does the checking.
struct Argumentos {
  const char* sessao = nullptr;
  bool textos = true;  // every text that must be given was given
  XMLWRAP** entrada = nullptr;
  // Tells an operation that takes no input document from one whose host passed a null handle. The
  // second is refused with 59.
  bool com_entrada = false;
  XMLWRAP** saida = nullptr;
  // Null is accepted and means no message is wanted. A buffer that is given must have a size of at
  // least 1.
  char* msg = nullptr;
  int32_t tamanho = 0;
  int32_t codigo_arquivo = 0;  // names the keyed-record dump
  int32_t* premio = nullptr;   // the award flag
};

// One counter for each numbered series, so gift-card copies do not move the movement numbers. The
// tests set both through the testing namespace.
ContadorDeCopias& contador_movimento() noexcept {
  static ContadorDeCopias c;
  return c;
}
ContadorDeCopias& contador_giftcard() noexcept {
  static ContadorDeCopias c;
  return c;
}

// Refines one answer, 51, and lets any other result through unchanged. The host can then tell
// kinds of refusal apart without reading the reply document.
int32_t remapeia(Remapeia regra, int32_t r, int32_t codigo) noexcept {
  if (r != 51) return r;
  switch (regra) {
    case Remapeia::kNenhum:
      return r;
    case Remapeia::kSemCodigo50:
      // executa starts the code at 0, so a refusal whose reply gave no code and one that gave 0
      // both end here as 50.
      return codigo == 0 ? 50 : r;
    case Remapeia::kCodigo3:
      return codigo == 3 ? 50 : r;
    case Remapeia::kPedido:
      if (codigo == 3) return 50;
      // Moves the codes into a range of their own: 20 becomes 70, 25 becomes 75 and 39 becomes 89.
      // A code outside the range, such as 40, stays 51.
      return codigo >= 20 && codigo <= 39 ? codigo + 50 : r;
    case Remapeia::kRegistro:
      if (codigo == 3) return 50;
      return codigo == 4 ? 69 : r;
  }
  return r;
}

// Builds the file name and writes the document already loaded in the handle. Numbers are drawn
// inside the switch, so a counter moves just when a copy of its own kind is being written.
void grava_copia_da_linha(Copia copia, XMLWRAP** documento, int32_t codigo_arquivo) {
  char nome[32];
  switch (copia) {
    case Copia::kNenhuma:
      return;
    case Copia::kMovimento:
      // The first copy of a fresh counter is movDB001.XML, the 999th movDB999.XML and the 1000th
      // movDB000.XML. After that the names come round again.
      std::snprintf(nome, sizeof nome, "movDB%03u.XML",
                    contador_movimento().incrementa_modulo(1000));
      break;
    case Copia::kGiftcard:
      // Four digits are printed but the count still wraps at 1000, so the names run from
      // gift0000.XML to gift0999.XML.
      std::snprintf(nome, sizeof nome, "gift%04u.XML", contador_giftcard().incrementa_modulo(1000));
      break;
    case Copia::kCupom:
      // A fixed name, as for orders and returnables: successive copies all go to the same file.
      std::snprintf(nome, sizeof nome, "recupmov.XML");
      break;
    case Copia::kPedido:
      std::snprintf(nome, sizeof nome, "pedido.XML");
      break;
    case Copia::kVoucher0:
    case Copia::kVoucher1:
    case Copia::kVoucher2:
      // The distance from kVoucher0 is the number, so sub-operations 1, 2 and 3 write
      // voucher0.XML, voucher1.XML and voucher2.XML.
      std::snprintf(nome, sizeof nome, "voucher%d.XML",
                    static_cast<int>(copia) - static_cast<int>(Copia::kVoucher0));
      break;
    case Copia::kVasilhame:
      std::snprintf(nome, sizeof nome, "vasi.XML");
      break;
    case Copia::kPesquisa:
      // Named by the file code the host asked for: 7 gives pesq07.XML, and 123 gives pesq123.XML
      // because two digits are a minimum. Two requests for the same code share a name.
      std::snprintf(nome, sizeof nome, "pesq%02d.XML", static_cast<int>(codigo_arquivo));
      break;
  }
  grava_copia(documento, nome);
}

// corpo(porta, documento de entrada, texto de `return`, booleano) fills the
// request and runs the call helper.
template <class Porta, class Corpo>
int32_t executa(const Linha& l, const Argumentos& a, Corpo&& corpo) {
  // Both outputs are cleared before the arguments are checked, so a call refused with 59 does not
  // leave the host looking at an earlier reply. The rows decide which of the two are cleared.
  if (l.devolve) XMLWRAP_inicializa(a.saida);
  // The size is tested here as well, because this write comes before the check that refuses a size
  // below 1.
  if (l.limpa_msg && a.msg && a.tamanho > 0) a.msg[0] = '\0';
  // The lambdas copy host texts without testing them, so this check must come before them. A
  // missing text, a message buffer without room, or a missing handle that the row or call needs
  // gives 59, with no server configured and nothing sent.
  if (!a.textos || (a.msg && a.tamanho < 1) || (l.devolve && !a.saida) ||
      (a.com_entrada && !a.entrada))
    return 59;
  // From here on, a CVExcecao becomes its own code and any other throw becomes 5. That includes a
  // failed allocation inside an export's lambda.
  return guarda([&]() -> int32_t {
    CServidorSoap servidor("OFFICELINK", l.timeout, opcoes_de_log());
    // The row's pair of numbers selects the server. A set-up failure is returned with its own
    // code, before the input document is serialised.
    if (const int r = vorn::soaprt::configura_servidor(servidor, l.servico, l.sub_operacao, 99))
      return r;
    servidor.aponta_sessao(a.sessao);
    Porta porta(servidor);
    std::string documento;
    // Done before the lambda runs, so a document that cannot be written out ends in 56 with no
    // request sent.
    if (a.com_entrada)
      if (const int32_t r = texto_do_handle(a.entrada, documento)) return r;
    std::string texto;
    unsigned char booleano = 0;
    // Fills one of the two results and leaves the other at its start value. A boolean missing from
    // the reply therefore reads as false, unless the call helper stores something else.
    corpo(porta, documento, texto, booleano);
    int32_t r = 0;
    switch (l.retorno) {
      case Retorno::kConfere: {
        int32_t codigo = 0;
        if (l.analisa_antes) {
          // Parsed apart first, so a reply that is not XML leaves MSG as it was.
          XMLWRAP* prova = nullptr;
          const bool xml = carrega_no_handle(&prova, texto) == 0;
          // The trial document is discarded on both outcomes. The check below parses the text
          // again into the handle it is given.
          XMLWRAP_descarta(&prova);
          if (!xml) return 53;
        }
        // The two checks are called with the same arguments, so the row can choose between them
        // once for both calls below.
        const auto confere = l.decodifica ? confere_resposta_decodificada : confere_resposta_texto;
        // The code is read only once the check has stored it.
        if (l.premio) {
          // The award row does not return its document, so the check loads it into a private
          // handle, which lives just long enough to read one tag.
          XMLWRAP* proprio = nullptr;
          r = confere(servidor.opcoes_de_log(), texto.c_str(), l.raiz, &proprio, &codigo, a.msg,
                      a.tamanho);
          // The flag is set to 1 and is not cleared here; the export zeroes it at entry. A refused
          // reply, a missing PREMIO tag or content other than "S" thus leaves 0, and the result
          // stays that of the check.
          if (r == 0 && a.premio && XMLWRAP_posiciona_em_tag(&proprio, 0, -1, "PREMIO") == 0 &&
              XMLWRAP_compara_conteudo(&proprio, 0, "S") == 0)
            *a.premio = 1;
          XMLWRAP_descarta(&proprio);
          break;
        }
        // The host's handle is passed just when the row returns the document. Otherwise the check
        // gets null and is asked for the code and the message alone.
        r = confere(servidor.opcoes_de_log(), texto.c_str(), l.raiz, l.devolve ? a.saida : nullptr,
                    &codigo, a.msg, a.tamanho);
        // Must follow the check, which is what stores the code. Before it the code is still 0, and
        // kSemCodigo50 would turn each 51 into 50.
        r = remapeia(l.remapeia, r, codigo);
        break;
      }
      case Retorno::kDocumento:
        // The document is loaded but not judged: 0 means the reply was a document, even if its
        // content reports a refusal. The host has to read it.
        r = carrega_no_handle(a.saida, texto);
        break;
      case Retorno::kBooleano:
        r = booleano ? 0 : l.recusa;
        break;
    }
    // A keyed-record reply answered as 69 is copied too, although the host gets a non-zero result.
    // The row is tested as well, so a 69 from another operation does not count.
    const bool copia = r == 0 || (r == 69 && l.remapeia == Remapeia::kRegistro);
    if (copia && l.copia != Copia::kNenhuma && quer_copia(servidor))
      grava_copia_da_linha(l.copia, a.saida, a.codigo_arquivo);
    return r;
  });
}

using managerPortType::PortType;
namespace m = managerPortType;

// The four leading values are service, sub-operation, timeout and how the reply is judged. This
// row stops at the root name: nothing is cleared at entry, no handle is filled and no copy is
// written.
constexpr Linha kNotificaCarga{1, 1, 5, Retorno::kConfere, "CARGA_PDV"};
// The two booleans are limpa_msg and devolve, so MSG is emptied at entry and no document is
// returned. A refusal without a code becomes 50.
constexpr Linha kValidaCarga{
    1, 2, 5, Retorno::kConfere, "VALIDA_CARGA_PDV", true, false, Remapeia::kSemCodigo50};
constexpr Linha kConsultaLogin{2, 1, 5, Retorno::kConfere, "FUNCIONARIO", true};
constexpr Linha kTrocaSenha{2, 2, 5, Retorno::kConfere, "SENHA", true};
constexpr Linha kAviso{8, 1, 5, Retorno::kConfere, "AVISO"};
// This row and the next share a service and differ in the sub-operation. With recusa at its
// default, a false reply gives 51 for both.
constexpr Linha kInventario{11, 1, 5, Retorno::kBooleano};
constexpr Linha kAtividade{11, 2, 5, Retorno::kBooleano};
constexpr Linha kMovimento{
    10, 2, 9, Retorno::kDocumento, nullptr, false, true, Remapeia::kNenhum, 51, Copia::kMovimento};
// Spelled out as far as recusa in order to replace it: a false reply here answers 57 and not the
// usual 51.
constexpr Linha kBinarioMovimento{
    10, 1, 9, Retorno::kBooleano, nullptr, false, false, Remapeia::kNenhum, 57};
// Uses the same service as the movement rows, but its reply goes through the check, so a refusal
// can reach the host as a result. The document is left in the handle as well.
constexpr Linha kCupom{
    10, 3, 9, Retorno::kConfere, "CUPOM", false, true, Remapeia::kNenhum, 51, Copia::kCupom};
constexpr Linha kGiftcard{
    9, 1, 5, Retorno::kDocumento, nullptr, false, true, Remapeia::kNenhum, 51, Copia::kGiftcard};
// Orders and tabs: (6, 1) order, (6, 2) tab, (6, 3) external order, (6, 4)
// unlock, (6, 5) lock; keyed records (7, 1).
constexpr Linha pedido(int32_t sub) {
  // One row for all the order and tab operations, so they share the refusal codes and the copy
  // file. The caller must pass the sub-operation that belongs to the call helper it uses, because
  // nothing here ties the two together.
  return {6,  sub,           5, Retorno::kConfere, "PEDIDO", false, true, Remapeia::kPedido,
          51, Copia::kPedido};
}
// Vouchers (3, 1..3): the first forms clear MSG; the second forms parse
// their reply first. Returnables (4, 1).
constexpr Linha voucher(int32_t sub, bool segunda) {
  // For sub 2 in the first form this gives limpa_msg true, kVoucher1 and analisa_antes false; the
  // second form swaps the two flags and keeps kVoucher1. Sub must be 1 to 3, since any other value
  // leaves the voucher entries of Copia. Both forms of an operation write to the same copy file.
  return {3,
          sub,
          5,
          Retorno::kConfere,
          "VALE_TROCA",
          !segunda,
          true,
          Remapeia::kNenhum,
          51,
          static_cast<Copia>(static_cast<int>(Copia::kVoucher0) + sub - 1),
          false,
          segunda};
}
// With devolve false and the last flag true, the reply is checked in a private handle and just the
// award flag reaches the host. Setting Copia here would have no handle to write from.
constexpr Linha kPremiacao{5,           1,
                           5,           Retorno::kConfere,
                           "PREMIACAO", false,
                           false,       Remapeia::kNenhum,
                           51,          Copia::kNenhuma,
                           false,       false,
                           true};
// A refusal with code 3 becomes 50; other refusals stay 51.
constexpr Linha kVasilhame{4,           1,
                           5,           Retorno::kConfere,
                           "VASILHAME", false,
                           true,        Remapeia::kCodigo3,
                           51,          Copia::kVasilhame};
// The last value turns on decodifica, and this is the one row that does. Its regra also makes code
// 4 answer 69 and lets that reply be copied.
constexpr Linha kRegistro{7,          1,
                          5,          Retorno::kConfere,
                          "REGISTRO", false,
                          true,       Remapeia::kRegistro,
                          51,         Copia::kPesquisa,
                          true};

// Leading blanks, a sign and digits; saturating.
int decimal(const char* texto) noexcept { return vorn::plat::strtol32(texto); }

}  // namespace

namespace testing {
// Lets a test start the numbers near their wrap: after 999 is stored, the next copy is numbered
// 000.
void muda_contador_movimento(uint32_t valor) noexcept { contador_movimento().muda(valor); }
void muda_contador_giftcard(uint32_t valor) noexcept { contador_giftcard().muda(valor); }
}  // namespace testing

}  // namespace officelinkb

using officelinkb::Argumentos;
using officelinkb::executa;

extern "C" {

// Two store and terminal pairs travel in the request: the _trans pair goes into the Trans fields
// and the other into ACodLoja and ANumPDV. Swapping them would still compile, since all four are
// int32_t.
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_tx_notif_carga(const char* sessao, int32_t loja_trans,
                                                          int32_t pdv_trans, int32_t cod_loja,
                                                          int32_t num_pdv, const char* sequencia,
                                                          const char* processamento) {
  Argumentos a;
  a.sessao = sessao;
  // Recorded here but acted on in executa, which answers 59 before the lambda could assign a null
  // text to a request field.
  a.textos = sequencia && processamento;
  // The lambda may capture the parameters by reference because executa runs it before returning
  // and does not keep it.
  return executa<officelinkb::PortType>(
      officelinkb::kNotificaCarga, a,
      [&](auto& porta, const std::string&, std::string& texto, auto&) {
        officelinkb::m::NotificaCargaPDVRequest p;
        p.ACodLoja = cod_loja;
        p.ANumPDV = num_pdv;
        p.ASequencia = sequencia;
        // Sent as a 32-bit number. A larger text saturates: "3000000000" goes out as 2147483647.
        p.ADtaUnixProcessamento = officelinkb::decimal(processamento);
        p.ACodLojaTrans = loja_trans;
        p.ACodPDVTrans = pdv_trans;
        officelinkb::m::NotificaCargaPDVResponse r;
        officelinkb::m::chama_NotificaCargaPDV(porta, p, r);
        // The text outlives the response object, so executa can check it after the lambda has
        // ended.
        texto = std::move(r._return);
      });
}

OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_tx_notif_carga(int32_t loja_trans, int32_t pdv_trans,
                                                             int32_t cod_loja, int32_t num_pdv,
                                                             const char* sequencia,
                                                             const char* processamento) {
  return DEDEVUR_tx_notif_carga(nullptr, loja_trans, pdv_trans, cod_loja, num_pdv, sequencia,
                                processamento);
}

OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_notifica_carga(const char* sessao, int32_t loja,
                                                          int32_t pdv, const char* sequencia,
                                                          const char* processamento) {
  // The same store and terminal fill both pairs: the one making the call and the one the load is
  // about.
  return DEDEVUR_tx_notif_carga(sessao, loja, pdv, loja, pdv, sequencia, processamento);
}

OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_notifica_carga(int32_t loja, int32_t pdv,
                                                             const char* sequencia,
                                                             const char* processamento) {
  return DEDEVUR_notifica_carga(nullptr, loja, pdv, sequencia, processamento);
}

// The message buffer is emptied at entry, so text found in it afterwards was put there by this
// call's reply check. A null buffer is allowed and just drops the message.
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_valida_idcarga(const char* sessao, int32_t loja_trans,
                                                          int32_t pdv_trans, int32_t cod_loja,
                                                          int32_t num_pdv, const char* seq841,
                                                          const char* seq842, char* msg,
                                                          int32_t tamanho) {
  Argumentos a;
  a.sessao = sessao;
  // Both sequences are needed; one alone gives 59, with the message already emptied.
  a.textos = seq841 && seq842;
  a.msg = msg;
  a.tamanho = tamanho;
  return executa<officelinkb::PortType>(
      officelinkb::kValidaCarga, a,
      [&](auto& porta, const std::string&, std::string& texto, auto&) {
        officelinkb::m::validarCargaPDVRequest p;
        p.ACodLoja = cod_loja;
        p.ANumPDV = num_pdv;
        p.ASequencia841 = seq841;
        p.ASequencia842 = seq842;
        p.ACodLojaTrans = loja_trans;
        p.ACodPDVTrans = pdv_trans;
        officelinkb::m::validarCargaPDVResponse r;
        officelinkb::m::chama_validarCargaPDV(porta, p, r);
        texto = std::move(r._return);
      });
}

OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_valida_idcarga(int32_t loja_trans, int32_t pdv_trans,
                                                             int32_t cod_loja, int32_t num_pdv,
                                                             const char* seq841, const char* seq842,
                                                             char* msg, int32_t tamanho) {
  return DEDEVUR_valida_idcarga(nullptr, loja_trans, pdv_trans, cod_loja, num_pdv, seq841, seq842,
                                msg, tamanho);
}

OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_consulta_login(
    const char* sessao, int32_t loja_trans, int32_t pdv_trans, int32_t cod_loja, int32_t num_pdv,
    const char* cod_funcionario, int32_t tipo_login, char* msg, int32_t tamanho) {
  Argumentos a;
  a.sessao = sessao;
  // The employee code is the one text this call takes, so it is the one argument tested for null.
  // The login type is passed on without a range check.
  a.textos = cod_funcionario != nullptr;
  a.msg = msg;
  a.tamanho = tamanho;
  return executa<officelinkb::PortType>(
      officelinkb::kConsultaLogin, a,
      [&](auto& porta, const std::string&, std::string& texto, auto&) {
        officelinkb::m::ConsultaLoginRequest p;
        p.ACodLoja = cod_loja;
        p.ACodFuncionario = cod_funcionario;
        p.ATipoLogin = tipo_login;
        p.ANumPDV = num_pdv;
        p.ACodLojaTrans = loja_trans;
        p.ACodPDVTrans = pdv_trans;
        officelinkb::m::ConsultaLoginResponse r;
        officelinkb::m::chama_ConsultaLogin(porta, p, r);
        texto = std::move(r._return);
      });
}

OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_consulta_login(int32_t loja_trans, int32_t pdv_trans,
                                                             int32_t cod_loja, int32_t num_pdv,
                                                             const char* cod_funcionario,
                                                             int32_t tipo_login, char* msg,
                                                             int32_t tamanho) {
  return DEDEVUR_consulta_login(nullptr, loja_trans, pdv_trans, cod_loja, num_pdv, cod_funcionario,
                                tipo_login, msg, tamanho);
}

OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_troca_senha(const char* sessao, int32_t loja_trans,
                                                       int32_t pdv_trans, int32_t cod_loja,
                                                       const char* cod_funcionario,
                                                       const char* nova_senha, char* msg,
                                                       int32_t tamanho) {
  Argumentos a;
  a.sessao = sessao;
  // Null is refused but an empty text is not: an empty password or code is sent as it is, for the
  // server to judge.
  a.textos = cod_funcionario && nova_senha;
  a.msg = msg;
  a.tamanho = tamanho;
  return executa<officelinkb::PortType>(
      officelinkb::kTrocaSenha, a, [&](auto& porta, const std::string&, std::string& texto, auto&) {
        officelinkb::m::TrocaSenhaRequest p;
        p.ACodLoja = cod_loja;
        p.ACodFuncionario = cod_funcionario;
        p.ANovaSenha = nova_senha;
        p.ACodLojaTrans = loja_trans;
        p.ACodPDVTrans = pdv_trans;
        officelinkb::m::TrocaSenhaResponse r;
        officelinkb::m::chama_TrocaSenha(porta, p, r);
        texto = std::move(r._return);
      });
}

OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_troca_senha(int32_t loja_trans, int32_t pdv_trans,
                                                          int32_t cod_loja,
                                                          const char* cod_funcionario,
                                                          const char* nova_senha, char* msg,
                                                          int32_t tamanho) {
  return DEDEVUR_troca_senha(nullptr, loja_trans, pdv_trans, cod_loja, cod_funcionario, nova_senha,
                             msg, tamanho);
}

OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_aviso(const char* sessao, int32_t loja_trans,
                                                 int32_t pdv_trans, int32_t cod_loja,
                                                 int32_t num_pdv, int32_t aviso,
                                                 const char* valor) {
  Argumentos a;
  a.sessao = sessao;
  // There is no message buffer in this call. The check gets a null buffer with size 0, and the
  // host learns of a refusal from the result alone.
  a.textos = valor != nullptr;
  return executa<officelinkb::PortType>(
      officelinkb::kAviso, a, [&](auto& porta, const std::string&, std::string& texto, auto&) {
        officelinkb::m::AvisoPDVRequest p;
        p.ACodLoja = cod_loja;
        p.ANumPDV = num_pdv;
        p.AAviso = aviso;
        p.AValor = valor;
        p.ACodLojaTrans = loja_trans;
        p.ACodPDVTrans = pdv_trans;
        officelinkb::m::AvisoPDVResponse r;
        officelinkb::m::chama_AvisoPDV(porta, p, r);
        texto = std::move(r._return);
      });
}

OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_aviso(int32_t loja_trans, int32_t pdv_trans,
                                                    int32_t cod_loja, int32_t num_pdv,
                                                    int32_t aviso, const char* valor) {
  return DEDEVUR_aviso(nullptr, loja_trans, pdv_trans, cod_loja, num_pdv, aviso, valor);
}

OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_tx_inventario(const char* sessao, int32_t loja_trans,
                                                         int32_t pdv_trans, XMLWRAP** entrada) {
  Argumentos a;
  a.sessao = sessao;
  a.entrada = entrada;
  // Set even when the handle is null. That is what makes executa answer 59 and not send a request
  // with an empty document.
  a.com_entrada = true;
  return executa<officelinkb::PortType>(
      officelinkb::kInventario, a,
      [&](auto& porta, const std::string& documento, std::string&, unsigned char& booleano) {
        // The lambda stores the boolean and leaves the text alone, as the kBooleano row expects. A
        // true reply gives 0.
        officelinkb::m::AtualizaDadosPDVRequest p;
        p.AXML = documento;
        p.ACodLojaTrans = loja_trans;
        p.ACodPDVTrans = pdv_trans;
        officelinkb::m::chama_AtualizaDadosPDV(porta, p, booleano);
      });
}

OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_tx_inventario(int32_t loja_trans, int32_t pdv_trans,
                                                            XMLWRAP** entrada) {
  return DEDEVUR_tx_inventario(nullptr, loja_trans, pdv_trans, entrada);
}

// The two unnamed numbers are accepted and dropped; the store and terminal sent are the last two
// arguments.
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_notifica_atividade(const char* sessao, int32_t, int32_t,
                                                              int32_t loja_trans,
                                                              int32_t pdv_trans) {
  Argumentos a;
  a.sessao = sessao;
  return executa<officelinkb::PortType>(
      officelinkb::kAtividade, a,
      [&](auto& porta, const std::string&, std::string&, unsigned char& booleano) {
        // The same request type as the inventory call, with AXML left as constructed. The row's
        // sub-operation, 2 and not 1, selects the server entry.
        officelinkb::m::AtualizaDadosPDVRequest p;
        p.ACodLojaTrans = loja_trans;
        p.ACodPDVTrans = pdv_trans;
        officelinkb::m::chama_AtualizaDadosPDV(porta, p, booleano);
      });
}

OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_notifica_atividade(int32_t ignorado1,
                                                                 int32_t ignorado2,
                                                                 int32_t loja_trans,
                                                                 int32_t pdv_trans) {
  return DEDEVUR_notifica_atividade(nullptr, ignorado1, ignorado2, loja_trans, pdv_trans);
}

// The session stays null through the default in Argumentos. The reply document is returned
// unchecked, so 0 means it was parsed and not that the movement was accepted.
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_tx_mov(int32_t loja_trans, int32_t pdv_trans,
                                                     XMLWRAP** entrada, XMLWRAP** saida) {
  Argumentos a;
  a.entrada = entrada;
  a.com_entrada = true;
  a.saida = saida;
  return executa<officelinkb::PortType>(
      officelinkb::kMovimento, a,
      [&](auto& porta, const std::string& documento, std::string& texto, auto&) {
        officelinkb::m::AtualizaMovimentoRequest p;
        p.AXMLMovimento = documento;
        p.ACodLojaTrans = loja_trans;
        p.ACodPDVTrans = pdv_trans;
        officelinkb::m::AtualizaMovimentoResponse r;
        officelinkb::m::chama_AtualizaMovimento(porta, p, r);
        texto = std::move(r._return);
      });
}

// The host's data travels as text fields, with no XML handle in or out. The server's boolean
// decides between 0 and 57.
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_tx_2binmov(const char* sessao, int32_t loja_trans,
                                                      int32_t pdv_trans, const char* pk,
                                                      int32_t cod_loja, int32_t num_pdv,
                                                      const char* data, const char* coo,
                                                      int32_t flag, const char* pk_inicial,
                                                      const char* dados) {
  Argumentos a;
  a.sessao = sessao;
  // The coo text is left out of this check because it may be missing; OFFICELINK_tx_binmov always
  // passes null for it.
  a.textos = pk && data && pk_inicial && dados;
  return executa<officelinkb::PortType>(
      officelinkb::kBinarioMovimento, a,
      [&](auto& porta, const std::string&, std::string&, unsigned char& booleano) {
        officelinkb::m::GravaBinarioMovimentoRequest p;
        p.APK = pk;
        p.ACodLoja = cod_loja;
        p.ANumPDV = num_pdv;
        p.AData = data;
        // Any non-zero flag is sent as "S", so -1 and 1 mean the same.
        p.AFlg37 = flag != 0 ? "S" : "N";
        p.APKInicial = pk_inicial;
        p.ADados = dados;
        // A missing coo is sent as 0, which the server cannot tell from a text "0".
        p.ACOO = coo ? officelinkb::decimal(coo) : 0;
        p.ACodLojaTrans = loja_trans;
        p.ACodPDVTrans = pdv_trans;
        officelinkb::m::chama_GravaBinarioMovimento(porta, p, booleano);
      });
}

OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_tx_2binmov(
    int32_t loja_trans, int32_t pdv_trans, const char* pk, int32_t cod_loja, int32_t num_pdv,
    const char* data, const char* coo, int32_t flag, const char* pk_inicial, const char* dados) {
  return DEDEVUR_tx_2binmov(nullptr, loja_trans, pdv_trans, pk, cod_loja, num_pdv, data, coo, flag,
                            pk_inicial, dados);
}

OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_tx_binmov(int32_t loja_trans, int32_t pdv_trans,
                                                        const char* pk, int32_t cod_loja,
                                                        int32_t num_pdv, const char* data,
                                                        int32_t flag, const char* pk_inicial,
                                                        const char* dados) {
  // The null stands for the coo this form lacks, so the request goes out with ACOO at 0.
  return OFFICELINK_tx_2binmov(loja_trans, pdv_trans, pk, cod_loja, num_pdv, data, nullptr, flag,
                               pk_inicial, dados);
}

OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_recupmov(const char* sessao, int32_t loja_trans,
                                                    int32_t pdv_trans, XMLWRAP** saida,
                                                    int32_t cod_loja, int32_t num_pdv,
                                                    const char* data, const char* coo) {
  Argumentos a;
  a.sessao = sessao;
  // Here the coo must be given, unlike in the binary movement call, and a null one gives 59. The
  // output handle has been emptied by then.
  a.textos = data && coo;
  a.saida = saida;
  return executa<officelinkb::PortType>(
      officelinkb::kCupom, a, [&](auto& porta, const std::string&, std::string& texto, auto&) {
        officelinkb::m::RecuperaCupomRequest p;
        p.ACodLoja = cod_loja;
        p.ANumPDV = num_pdv;
        p.AData = data;
        // Text that does not start with a number reads as 0 and is still sent, so the caller
        // should check it first if that matters.
        p.ACOO = officelinkb::decimal(coo);
        p.ACodLojaTrans = loja_trans;
        p.ACodPDVTrans = pdv_trans;
        officelinkb::m::RecuperaCupomResponse r;
        officelinkb::m::chama_RecuperaCupom(porta, p, r);
        texto = std::move(r._return);
      });
}

OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_recupmov(int32_t loja_trans, int32_t pdv_trans,
                                                       XMLWRAP** saida, int32_t cod_loja,
                                                       int32_t num_pdv, const char* data,
                                                       const char* coo) {
  return DEDEVUR_recupmov(nullptr, loja_trans, pdv_trans, saida, cod_loja, num_pdv, data, coo);
}

// The store and terminal are ignored; the request carries the host's document and nothing else.
// The reply is returned unchecked, so the authoriser's answer must be read from the document.
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_giftcard(const char* sessao, int32_t, int32_t,
                                                    XMLWRAP** entrada, XMLWRAP** saida) {
  Argumentos a;
  a.sessao = sessao;
  a.entrada = entrada;
  a.com_entrada = true;
  a.saida = saida;
  // The one operation here that uses the gift-card port type. The steps in executa are the same
  // for either port.
  return executa<giftcardPortType::PortType>(
      officelinkb::kGiftcard, a,
      [&](auto& porta, const std::string& documento, std::string& texto, auto&) {
        giftcardPortType::AutorizadorRequest p;
        p.strXML = documento;
        giftcardPortType::AutorizadorResponse r;
        giftcardPortType::chama_Autorizador(porta, p, r);
        texto = std::move(r._return);
      });
}

OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_giftcard(int32_t ignorado1, int32_t ignorado2,
                                                       XMLWRAP** entrada, XMLWRAP** saida) {
  return DEDEVUR_giftcard(nullptr, ignorado1, ignorado2, entrada, saida);
}

}  // extern "C"

namespace officelinkb {
namespace {

// The four order and tab operations of one text.
template <class Chama>
int32_t pedido_ou_comanda(int32_t sub, Chama chama, const char* sessao, int32_t loja_trans,
                          int32_t pdv_trans, XMLWRAP** saida, int32_t cod_loja,
                          const char* pedido) {
  // Works for calls that share ConsultaPedidoRequest and its response, with the helper passed in
  // as chama. A tab number therefore also travels in ACodPedido.
  Argumentos a;
  a.sessao = sessao;
  a.textos = pedido != nullptr;
  a.saida = saida;
  // The namespace is needed: the parameter pedido hides the function that builds the row.
  return executa<PortType>(officelinkb::pedido(sub), a,
                           [&](auto& porta, const std::string&, std::string& texto, auto&) {
                             m::ConsultaPedidoRequest p;
                             p.ACodLoja = cod_loja;
                             p.ACodPedido = pedido;
                             p.ACodLojaTrans = loja_trans;
                             p.ACodPDVTrans = pdv_trans;
                             m::ConsultaPedidoResponse r;
                             chama(porta, p, r);
                             texto = std::move(r._return);
                           });
}

// The voucher code's longest length, with or without a prefix.
constexpr std::size_t kMaxVoucher = 49;

// The prefixed voucher code, measured before it is joined; false when too
// long.
bool codigo_prefixado(const char* prefixo, const char* codigo, std::string& saida) {
  // A null prefix counts as length 0, but the code must not be null, since strlen reads it. The
  // callers test that first.
  const std::size_t n = (prefixo ? std::strlen(prefixo) : 0) + std::strlen(codigo);
  // With a code of 40 characters, a prefix of 9 makes 49 and is accepted; one of 10 makes 50 and
  // is refused. The output string is then left unchanged.
  if (n > kMaxVoucher) return false;
  saida = std::string(prefixo ? prefixo : "") + codigo;
  return true;
}

template <class Pedido, class Resposta, class Preenche, class Chama>
int32_t voucher_primeira(int32_t sub, const char* sessao, XMLWRAP** saida, const char* codigo,
                         char* msg, int32_t tamanho, Preenche preenche, Chama chama) {
  // The shared part of the three calls that send a code. The request types differ, so the caller
  // names them and supplies preenche for the store and terminal fields, which are not the same in
  // each.
  Argumentos a;
  a.sessao = sessao;
  a.textos = codigo != nullptr;
  a.saida = saida;
  a.msg = msg;
  a.tamanho = tamanho;
  return executa<PortType>(voucher(sub, false), a,
                           [&](auto& porta, const std::string&, std::string& texto, auto&) {
                             Pedido p;
                             // Only the plain code is copied here, with no length test. The limit
                             // of 49 is applied in the prefix forms before they reach this point.
                             p.ACodValeTroca = codigo;
                             preenche(p);
                             Resposta r;
                             chama(porta, p, r);
                             texto = std::move(r._return);
                           });
}

template <class Chama>
int32_t voucher_segunda(int32_t sub, const char* sessao, int32_t loja_trans, int32_t pdv_trans,
                        XMLWRAP** entrada, XMLWRAP** saida, char* msg, int32_t tamanho,
                        Chama chama) {
  // The three second forms use the same request and response types, so just the helper and the
  // sub-operation change. The voucher travels inside the host's document, and a null handle for it
  // gives 59.
  Argumentos a;
  a.sessao = sessao;
  a.entrada = entrada;
  a.com_entrada = true;
  a.saida = saida;
  a.msg = msg;
  a.tamanho = tamanho;
  return executa<PortType>(
      voucher(sub, true), a,
      [&](auto& porta, const std::string& documento, std::string& texto, auto&) {
        m::Consulta2ValeTrocaRequest p;
        p.Axml_envio = documento;
        p.ACodLojaTrans = loja_trans;
        p.ACodPDVTrans = pdv_trans;
        m::Consulta2ValeTrocaResponse r;
        chama(porta, p, r);
        texto = std::move(r._return);
      });
}

// The amount: leading blanks, a sign, digits with a point, an exponent, in
// no locale; any other start reads 0. False when it overflows a double.
bool valor(const char* texto, double& saida) {
  // Set at once, so each early return below leaves a defined amount. Text without digits is not an
  // error: "abc" and "" both read 0.
  saida = 0;
  const char* p = texto;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  // The accepted part is rebuilt here because std::from_chars takes no leading blanks and no plus
  // sign. Reading stops at the first character that does not fit, so "12,50" reads 12.
  std::string numero;
  if (*p == '+' || *p == '-') numero += *p++;
  // Copies a run of digits and tells how many there were. The count is what separates a lone "."
  // from a number.
  const auto digitos = [&] {
    std::size_t n = 0;
    while (*p >= '0' && *p <= '9') numero += *p++, ++n;
    return n;
  };
  // Digits on both sides of the point are added up, so ".5" reads 0.5 and "5." reads 5, while "-."
  // has none and reads 0.
  std::size_t n = digitos();
  if (*p == '.') {
    numero += *p++;
    n += digitos();
  }
  if (n == 0) return true;
  bool expoente_negativo = false;
  // An exponent counts just when a digit follows it, with or without a sign. "12e" and "12e+" both
  // read 12, because the look-ahead through q has not moved p or added to the number.
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    if (*q >= '0' && *q <= '9') {
      // Kept because from_chars reports too large and too small with the same error; the sign of
      // the exponent tells them apart below.
      expoente_negativo = p[1] == '-';
      numero += 'e';
      // For "1.5e-3", p stands on the "e", steps to the minus, which is added, and then to the
      // "3", which digitos adds. Without a sign, as in "2E5", the single ++p is enough. A plus is
      // skipped and not copied.
      p += (p[1] == '+' || p[1] == '-') ? 1 : 0;
      if (expoente_negativo) numero += '-';
      ++p;
      digitos();
    }
  }
  // A minus is left in place, since from_chars reads it, but a leading plus would make it fail.
  const char* inicio = numero.c_str() + (numero[0] == '+' ? 1 : 0);
  double v = 0;
  const auto [fim, erro] = std::from_chars(inicio, numero.c_str() + numero.size(), v);
  (void)fim;
  // "1e400" gives false, which the award call turns into 59. "1e-400" gives true, with the amount
  // still at the 0 set at the top.
  if (erro == std::errc::result_out_of_range) return expoente_negativo;  // underflow reads 0
  saida = erro == std::errc() ? v : 0;
  return true;
}

// The prefixed key's longest length.
constexpr std::size_t kMaxChave = 50;

}  // namespace
}  // namespace officelinkb

extern "C" {

OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_pedido_consulta(const char* sessao, int32_t loja_trans,
                                                           int32_t pdv_trans, XMLWRAP** saida,
                                                           int32_t cod_loja, const char* pedido) {
  // The number and the helper belong together: 1 selects the server entry and the helper sends the
  // matching request. The same holds for 2, 4 and 5 below; 3 is the external order.
  return officelinkb::pedido_ou_comanda(1, officelinkb::m::chama_ConsultaPedido, sessao, loja_trans,
                                        pdv_trans, saida, cod_loja, pedido);
}

OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_pedido_consulta(int32_t loja_trans, int32_t pdv_trans,
                                                              XMLWRAP** saida, int32_t cod_loja,
                                                              const char* pedido) {
  return DEDEVUR_pedido_consulta(nullptr, loja_trans, pdv_trans, saida, cod_loja, pedido);
}

OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_comanda_consulta(const char* sessao, int32_t loja_trans,
                                                            int32_t pdv_trans, XMLWRAP** saida,
                                                            int32_t cod_loja, const char* comanda) {
  // The tab's text goes through the order helper, so a null one gives 59 and refusal codes 20 to
  // 39 come back as 70 to 89, as for an order.
  return officelinkb::pedido_ou_comanda(2, officelinkb::m::chama_ConsultaComanda, sessao,
                                        loja_trans, pdv_trans, saida, cod_loja, comanda);
}

OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_desbloquear_comanda(const char* sessao,
                                                               int32_t loja_trans,
                                                               int32_t pdv_trans, XMLWRAP** saida,
                                                               int32_t cod_loja,
                                                               const char* comanda) {
  // The reply is loaded into the output handle as in a consultation, so the host must pass a
  // handle even if it just wants the result.
  return officelinkb::pedido_ou_comanda(4, officelinkb::m::chama_desbloquearComanda, sessao,
                                        loja_trans, pdv_trans, saida, cod_loja, comanda);
}

OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_bloquear_comanda(const char* sessao, int32_t loja_trans,
                                                            int32_t pdv_trans, XMLWRAP** saida,
                                                            int32_t cod_loja, const char* comanda) {
  return officelinkb::pedido_ou_comanda(5, officelinkb::m::chama_bloquearComanda, sessao,
                                        loja_trans, pdv_trans, saida, cod_loja, comanda);
}

// The order type needs a field that ConsultaPedidoRequest does not supply here, so this call fills
// its own request. It still uses the order row and so the same refusal codes.
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_consulta_pedido_externo(
    const char* sessao, int32_t loja_trans, int32_t pdv_trans, XMLWRAP** saida, int32_t cod_loja,
    const char* pedido, int32_t tipo) {
  officelinkb::Argumentos a;
  a.sessao = sessao;
  a.textos = pedido != nullptr;
  a.saida = saida;
  return executa<officelinkb::PortType>(
      officelinkb::pedido(3), a, [&](auto& porta, const std::string&, std::string& texto, auto&) {
        officelinkb::m::ConsultaPedidoExternoRequest p;
        p.ACodLoja = cod_loja;
        p.ACodPedido = pedido;
        p.ATipoPedido = tipo;
        p.ACodLojaTrans = loja_trans;
        p.ACodPDVTrans = pdv_trans;
        officelinkb::m::ConsultaPedidoExternoResponse r;
        officelinkb::m::chama_ConsultaPedidoExterno(porta, p, r);
        texto = std::move(r._return);
      });
}

OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_solicita_por_chave(const char* sessao,
                                                              int32_t loja_trans, int32_t pdv_trans,
                                                              XMLWRAP** saida, int32_t cod_loja,
                                                              int32_t arquivo, const char* chave) {
  officelinkb::Argumentos a;
  a.sessao = sessao;
  a.textos = chave != nullptr;
  a.saida = saida;
  // The file code has two uses: it is sent in ACodArquivo below, and it names the copy of the
  // reply.
  a.codigo_arquivo = arquivo;
  return executa<officelinkb::PortType>(
      officelinkb::kRegistro, a, [&](auto& porta, const std::string&, std::string& texto, auto&) {
        officelinkb::m::SolicitaRegistroPorChaveRequest p;
        p.ACodArquivo = arquivo;
        p.ACodLoja = cod_loja;
        p.AChave = chave;
        p.ACodLojaTrans = loja_trans;
        p.ACodPDVTrans = pdv_trans;
        officelinkb::m::SolicitaRegistroPorChaveResponse r;
        officelinkb::m::chama_SolicitaRegistroPorChave(porta, p, r);
        texto = std::move(r._return);
      });
}

OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_solicita_por_chave(int32_t loja_trans,
                                                                 int32_t pdv_trans, XMLWRAP** saida,
                                                                 int32_t cod_loja, int32_t arquivo,
                                                                 const char* chave) {
  // Just the session is replaced. The prefix form below also ends in the call wrapped here, so all
  // three share one row.
  return DEDEVUR_solicita_por_chave(nullptr, loja_trans, pdv_trans, saida, cod_loja, arquivo,
                                    chave);
}

OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_solicita_por_prefixo_chave(
    const char* sessao, int32_t loja_trans, int32_t pdv_trans, XMLWRAP** saida, int32_t cod_loja,
    int32_t arquivo, const char* chave, const char* prefixo, int32_t /*nao_usado*/) {
  // With no prefix the key goes on as it is, without the length limit below. A null key is then
  // refused by executa, which has emptied the output handle.
  if (!prefixo || !*prefixo)
    return DEDEVUR_solicita_por_chave(sessao, loja_trans, pdv_trans, saida, cod_loja, arquivo,
                                      chave);
  // Covers the joining of the strings, which may run out of memory. The inner call has its own
  // guard and returns a code, so its result passes through unchanged.
  return officelinkb::guarda([&]() -> int32_t {
    // Measured before anything is joined: no length overflows a buffer.
    if (!chave || std::strlen(prefixo) + std::strlen(chave) > officelinkb::kMaxChave) return 59;
    // A total of 50 characters is accepted and 51 gives 59. That refusal comes before executa
    // runs, so the output handle is left as the host passed it.
    const std::string junta = std::string(prefixo) + chave;
    // junta outlives the inner call, so its pointer stays valid while the request is filled and
    // sent.
    return DEDEVUR_solicita_por_chave(sessao, loja_trans, pdv_trans, saida, cod_loja, arquivo,
                                      junta.c_str());
  });
}

}  // extern "C"

extern "C" {

OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_voucher_consulta(const char* sessao, int32_t loja_trans,
                                                            int32_t pdv_trans, XMLWRAP** saida,
                                                            const char* codigo, char* msg,
                                                            int32_t tamanho) {
  namespace m = officelinkb::m;
  // The request and response types must be named, because they appear in no argument the compiler
  // could deduce them from.
  return officelinkb::voucher_primeira<m::ConsultaValeTrocaRequest, m::ConsultaValeTrocaResponse>(
      1, sessao, saida, codigo, msg, tamanho,
      [&](m::ConsultaValeTrocaRequest& p) {
        p.ACodLoja = loja_trans;  // the store is sent twice
        p.ACodLojaTrans = loja_trans;
        p.ACodPDVTrans = pdv_trans;
      },
      m::chama_ConsultaValeTroca);
}

OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_voucher_consulta(int32_t loja_trans,
                                                               int32_t pdv_trans, XMLWRAP** saida,
                                                               const char* codigo, char* msg,
                                                               int32_t tamanho) {
  return DEDEVUR_voucher_consulta(nullptr, loja_trans, pdv_trans, saida, codigo, msg, tamanho);
}

OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_voucher_consulta_por_prefixo(
    const char* sessao, int32_t loja_trans, int32_t pdv_trans, XMLWRAP** saida, const char* codigo,
    char* msg, int32_t tamanho, const char* prefixo) {
  // A null code takes the plain call so that executa refuses it with 59 after clearing the message
  // and the handle. It also keeps null away from the strlen in codigo_prefixado.
  if (!codigo)
    return DEDEVUR_voucher_consulta(sessao, loja_trans, pdv_trans, saida, codigo, msg, tamanho);
  return officelinkb::guarda([&]() -> int32_t {
    std::string junto;
    // A code that is too long is refused here, before executa, so the message buffer and the
    // output handle keep what they held.
    if (!officelinkb::codigo_prefixado(prefixo, codigo, junto)) return 59;
    return DEDEVUR_voucher_consulta(sessao, loja_trans, pdv_trans, saida, junto.c_str(), msg,
                                    tamanho);
  });
}

// Takes both pairs of numbers: cod_loja and num_pdv fill the voucher's own fields, and the _trans
// pair says who sends the request.
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_voucher_empenha(const char* sessao, int32_t loja_trans,
                                                           int32_t pdv_trans, int32_t cod_loja,
                                                           int32_t num_pdv, XMLWRAP** saida,
                                                           const char* codigo, char* msg,
                                                           int32_t tamanho) {
  namespace m = officelinkb::m;
  return officelinkb::voucher_primeira<m::EmpenhaValeTrocaRequest, m::EmpenhaValeTrocaResponse>(
      2, sessao, saida, codigo, msg, tamanho,
      [&](m::EmpenhaValeTrocaRequest& p) {
        p.ACodLoja = cod_loja;
        p.ANumPDV = num_pdv;
        p.ACodLojaReceptora = cod_loja;  // the store is sent twice
        p.ACodLojaTrans = loja_trans;
        p.ACodPDVTrans = pdv_trans;
      },
      m::chama_EmpenhaValeTroca);
}

OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_voucher_empenha(int32_t loja_trans, int32_t pdv_trans,
                                                              int32_t cod_loja, int32_t num_pdv,
                                                              XMLWRAP** saida, const char* codigo,
                                                              char* msg, int32_t tamanho) {
  return DEDEVUR_voucher_empenha(nullptr, loja_trans, pdv_trans, cod_loja, num_pdv, saida, codigo,
                                 msg, tamanho);
}

OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_voucher_empenha_por_prefixo(
    const char* sessao, int32_t loja_trans, int32_t pdv_trans, int32_t cod_loja, int32_t num_pdv,
    XMLWRAP** saida, const char* codigo, char* msg, int32_t tamanho, const char* prefixo) {
  // Unlike a null code, a null prefix needs no detour: it is joined as an empty text.
  if (!codigo)
    return DEDEVUR_voucher_empenha(sessao, loja_trans, pdv_trans, cod_loja, num_pdv, saida, codigo,
                                   msg, tamanho);
  return officelinkb::guarda([&]() -> int32_t {
    std::string junto;
    if (!officelinkb::codigo_prefixado(prefixo, codigo, junto)) return 59;
    // The joined text is a local of this lambda, and the plain call has finished with it by the
    // time it returns.
    return DEDEVUR_voucher_empenha(sessao, loja_trans, pdv_trans, cod_loja, num_pdv, saida,
                                   junto.c_str(), msg, tamanho);
  });
}

OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_voucher_cancela_empenho(
    const char* sessao, int32_t loja_trans, int32_t pdv_trans, int32_t cod_loja, XMLWRAP** saida,
    const char* codigo, char* msg, int32_t tamanho) {
  namespace m = officelinkb::m;
  return officelinkb::voucher_primeira<m::CancelaEmpenhoValeTrocaRequest,
                                       m::CancelaEmpenhoValeTrocaResponse>(
      3, sessao, saida, codigo, msg, tamanho,
      [&](m::CancelaEmpenhoValeTrocaRequest& p) {
        // This request gets a store but no terminal of its own; the terminal is sent just in
        // ACodPDVTrans.
        p.ACodLoja = cod_loja;
        p.ACodLojaTrans = loja_trans;
        p.ACodPDVTrans = pdv_trans;
      },
      m::chama_CancelaEmpenhoValeTroca);
}

OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_voucher_cancela_empenho(
    int32_t loja_trans, int32_t pdv_trans, int32_t cod_loja, XMLWRAP** saida, const char* codigo,
    char* msg, int32_t tamanho) {
  return DEDEVUR_voucher_cancela_empenho(nullptr, loja_trans, pdv_trans, cod_loja, saida, codigo,
                                         msg, tamanho);
}

OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_voucher_cancela_empenho_por_prefixo(
    const char* sessao, int32_t loja_trans, int32_t pdv_trans, int32_t cod_loja, XMLWRAP** saida,
    const char* codigo, char* msg, int32_t tamanho, const char* prefixo) {
  // The same order as in the other two prefix forms: null first, then the length, then the plain
  // call, so the three refuse bad input alike.
  if (!codigo)
    return DEDEVUR_voucher_cancela_empenho(sessao, loja_trans, pdv_trans, cod_loja, saida, codigo,
                                           msg, tamanho);
  return officelinkb::guarda([&]() -> int32_t {
    std::string junto;
    if (!officelinkb::codigo_prefixado(prefixo, codigo, junto)) return 59;
    return DEDEVUR_voucher_cancela_empenho(sessao, loja_trans, pdv_trans, cod_loja, saida,
                                           junto.c_str(), msg, tamanho);
  });
}

OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_voucher2_consulta(const char* sessao, int32_t loja_trans,
                                                             int32_t pdv_trans, XMLWRAP** entrada,
                                                             XMLWRAP** saida, char* msg,
                                                             int32_t tamanho) {
  // The message is not emptied at entry in the second forms. After a 53 it still holds what the
  // host had put there, so the host should look at the result before the text.
  return officelinkb::voucher_segunda(1, sessao, loja_trans, pdv_trans, entrada, saida, msg,
                                      tamanho, officelinkb::m::chama_Consulta2ValeTroca);
}

OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_voucher2_empenha(const char* sessao, int32_t loja_trans,
                                                            int32_t pdv_trans, XMLWRAP** entrada,
                                                            XMLWRAP** saida, char* msg,
                                                            int32_t tamanho) {
  // The same row as DEDEVUR_voucher_empenha except for the two flags, so both use one server entry
  // and one copy file, voucher1.XML.
  return officelinkb::voucher_segunda(2, sessao, loja_trans, pdv_trans, entrada, saida, msg,
                                      tamanho, officelinkb::m::chama_Empenha2ValeTroca);
}

OFFICELINKB_API int32_t VR_STDCALL
DEDEVUR_voucher2_cancela_empenho(const char* sessao, int32_t loja_trans, int32_t pdv_trans,
                                 XMLWRAP** entrada, XMLWRAP** saida, char* msg, int32_t tamanho) {
  // Sub-operation 3 must stay paired with this helper; a different number would compile and send
  // the cancellation to another entry.
  return officelinkb::voucher_segunda(3, sessao, loja_trans, pdv_trans, entrada, saida, msg,
                                      tamanho, officelinkb::m::chama_Cancela2EmpenhoValeTroca);
}

// The reply document is left in the output handle, and its root is checked against "VASILHAME".
// There is no message buffer, so the result and the document carry the whole answer.
OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_vasilhame_consulta(const char* sessao,
                                                              int32_t loja_trans, int32_t pdv_trans,
                                                              XMLWRAP** saida, int32_t cod_loja,
                                                              const char* vasilhame) {
  officelinkb::Argumentos a;
  a.sessao = sessao;
  a.textos = vasilhame != nullptr;
  a.saida = saida;
  return executa<officelinkb::PortType>(
      officelinkb::kVasilhame, a, [&](auto& porta, const std::string&, std::string& texto, auto&) {
        officelinkb::m::ConsultaVasilhameRequest p;
        p.ACodLoja = cod_loja;
        p.ACodVasilhame = vasilhame;
        p.ACodLojaTrans = loja_trans;
        p.ACodPDVTrans = pdv_trans;
        officelinkb::m::ConsultaVasilhameResponse r;
        officelinkb::m::chama_ConsultaVasilhame(porta, p, r);
        texto = std::move(r._return);
      });
}

OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_vasilhame_consulta(int32_t loja_trans,
                                                                 int32_t pdv_trans, XMLWRAP** saida,
                                                                 int32_t cod_loja,
                                                                 const char* vasilhame) {
  return DEDEVUR_vasilhame_consulta(nullptr, loja_trans, pdv_trans, saida, cod_loja, vasilhame);
}

}  // extern "C"

extern "C" {

OFFICELINKB_API int32_t VR_STDCALL DEDEVUR_premiacao(const char* sessao, int32_t loja_trans,
                                                     int32_t pdv_trans, int32_t cod_loja,
                                                     int32_t num_pdv, int32_t num_cupom,
                                                     int32_t tipo_venda, const char* valor,
                                                     const char* cliente, int32_t* premio,
                                                     char* msg, int32_t tamanho) {
  // Zeroed before any check, so 59, a failed connection or a refused reply all leave no award. A
  // null pointer is allowed and just means that the flag is not reported.
  if (premio) *premio = 0;
  double montante = 0;
  officelinkb::Argumentos a;
  a.sessao = sessao;
  // The order matters: valor() reads its text without a null test, so both pointers are tested
  // first. An amount that overflows a double counts as a missing text and gives 59.
  a.textos = valor && cliente && officelinkb::valor(valor, montante);
  a.msg = msg;
  a.tamanho = tamanho;
  a.premio = premio;
  return executa<officelinkb::PortType>(
      officelinkb::kPremiacao, a, [&](auto& porta, const std::string&, std::string& texto, auto&) {
        officelinkb::m::PremiacaoRequest p;
        // The amount is already parsed and is sent as a double. Text that did not start with a
        // number goes out as 0.
        p.AValor = montante;
        p.ATipoVenda = tipo_venda;
        p.ANumPDV = num_pdv;
        p.ANumCupom = num_cupom;
        p.ACodLoja = cod_loja;
        p.AClienteVenda = cliente;
        p.ACodLojaTrans = loja_trans;
        p.ACodPDVTrans = pdv_trans;
        officelinkb::m::PremiacaoResponse r;
        officelinkb::m::chama_Premiacao(porta, p, r);
        texto = std::move(r._return);
      });
}

OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_premiacao(int32_t loja_trans, int32_t pdv_trans,
                                                        int32_t cod_loja, int32_t num_pdv,
                                                        int32_t num_cupom, int32_t tipo_venda,
                                                        const char* valor, const char* cliente,
                                                        int32_t* premio, char* msg,
                                                        int32_t tamanho) {
  // The flag is reset and set in the inner call, so this form behaves the same on failure.
  return DEDEVUR_premiacao(nullptr, loja_trans, pdv_trans, cod_loja, num_pdv, num_cupom, tipo_venda,
                           valor, cliente, premio, msg, tamanho);
}

}  // extern "C"
