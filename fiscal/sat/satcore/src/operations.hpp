// The SAT operations behind the typed exports and the command text, and
// the reply check they all run.
#pragma once
#include <cstdint>

#include "core.hpp"
#include "vorn/dynstr.h"

typedef struct XMLWRAP XMLWRAP;

namespace satcore {

enum Outcome : int {
  kDiffers = 25215,
  kExchangeRefused = 25229,
  kExchangeNotKept = 25230,
  kSessionNotFound = 25239,
  kSessionBusy = 25240,
  kNoExtendedSale = 25241,
  kNoExtendedReply = 25242,
  kDivergence = 25243,
};

// The operations in the adapter's slot order.
enum class Op : int {
  kAtivarSAT,
  kComunicarCertificadoICPBRASIL,
  kEnviarDadosVenda,
  kEnvDadosVendaEstendido,
  kCancelarUltimaVenda,
  kConsultarSAT,
  kTesteFimAFim,
  kConsultarStatusOperacional,
  kConsultarNumeroSessao,
  kConfigurarInterfaceDeRede,
  kAssociarAssinatura,
  kAtualizarSoftwareSAT,
  kExtrairLogs,
  kBloquearSAT,
  kDesbloquearSAT,
  kTrocarCodigoDeAtivacao,
  kCount,
};

// How an adapter function takes its arguments after the session.
enum class Shape {
  kAtivar,
  kCodeText,
  kCodeTwoTexts,
  kSession,
  kCode,
  kCodeInt,
  kExchange,
  kExtended
};

// An operation's own arguments (the activation code is the context's):
// AtivarSAT (number sub-command, text1 CNPJ, number2 cUF), the document
// functions (text1, text2), ConsultarNumeroSessao (number), the exchange
// (number option, text1 new code, text2 confirmation), the extended sale
// (text1, number, answer).
struct Args {
  int32_t number = 0;
  int32_t number2 = 0;
  const char* text1 = nullptr;
  const char* text2 = nullptr;
  XMLWRAP** answer = nullptr;
};

// Runs one operation: *var is null on entry; on 0 it holds the final reply
// (the caller frees it), on 25229 and 25230 the device's reply, otherwise
// nothing. A null var is 25209 before anything is sent.
int run_operation(SATCORE_CTX* ctx, Op op, DYNSTR** var, XMLWRAP** info, int32_t session,
                  const Args& args);

// What the reply check needs of an operation: the session it checks (0:
// none), the expected and busy codes (-1: none) and the information
// document's field indexes.
struct Check {
  const char* name;
  int32_t session;
  int32_t expected;
  int32_t busy;
  int32_t cod;
  int32_t message;
};

// The reply check: 0 with the final reply in a new string in *var, or a
// code with nothing in it.
int check_reply(SATCORE_CTX* ctx, const Check& check, const char* reply, DYNSTR** var,
                XMLWRAP** info);

// The session query with its retries: 0 with the device's stored result
// for the session in *var, 25239 not stored, 25240 still busy after three
// queries, or the query's own failure (nothing in *var).
int query_stored(SATCORE_CTX* ctx, DYNSTR** var, int32_t session);

// Keeps a new activation code in SATCORE.CFG (every other pair kept, in
// key order, the file replaced whole with its permission bits): false when
// the file could not be read or replaced, which then stays as it was.
bool store_code(const char* code);

// SATDRV_INFO in a new document of the handle (what it held is discarded):
// the cod and mensagemSEFAZ fields of the reply when present and not
// empty; a null reply gives the root alone.
void write_information(XMLWRAP** h, const char* reply, int32_t cod, int32_t message);

}  // namespace satcore
