/* A maker library whose functions answer one constant text at once: what
 * remains of a call is the adapter's own cost. */
#include <stdint.h>
#include <stdio.h>

/* Exports the SAT calls as plain C functions that ignore their arguments and hand back static
   text, except the sale, which formats its session into a shared buffer. Callers find them by name
   through the loader, so each name and parameter list must stay as it is, and default visibility
   keeps them findable even in a build that hides symbols. No reply is allocated, so the caller has
   nothing to free. */
#define MAKER __attribute__((visibility("default")))

/* The session is fixed at 1 whatever the caller sends. Split at the bars it gives six fields, the
   last three empty. */
static const char kReply[] = "1|08000|SAT em operacao|||";

MAKER const char* AtivarSAT(int32_t s, int32_t sub, const char* c, const char* cnpj, int32_t uf) {
  (void)s, (void)sub, (void)c, (void)cnpj, (void)uf;
  return kReply;
}
MAKER const char* ComunicarCertificadoICPBRASIL(int32_t s, const char* c, const char* t) {
  (void)s, (void)c, (void)t;
  return kReply;
}
/* The sale echoes its session with 06000, so the layer's check passes at
 * once. */
static char g_sale[96];
MAKER const char* EnviarDadosVenda(int32_t s, const char* c, const char* t) {
  (void)c, (void)t;
  /* Session 7 gives "7|06000|0000|Emitido|||". The longest int32_t takes 11 characters, so 34
     bytes with the NUL are the most this needs. Each call overwrites the previous reply, and the
     pointer returned is the same every time. */
  snprintf(g_sale, sizeof g_sale, "%d|06000|0000|Emitido|||", (int)s);
  return g_sale;
}
MAKER const char* CancelarUltimaVenda(int32_t s, const char* c, const char* k, const char* t) {
  (void)s, (void)c, (void)k, (void)t;
  return kReply;
}
MAKER const char* ConsultarSAT(int32_t s) {
  (void)s;
  return kReply;
}
MAKER const char* TesteFimAFim(int32_t s, const char* c, const char* t) {
  (void)s, (void)c, (void)t;
  return kReply;
}
MAKER const char* ConsultarStatusOperacional(int32_t s, const char* c) {
  (void)s, (void)c;
  return kReply;
}
MAKER const char* ConsultarNumeroSessao(int32_t s, const char* c, int32_t n) {
  (void)s, (void)c, (void)n;
  return kReply;
}
MAKER const char* ConfigurarInterfaceDeRede(int32_t s, const char* c, const char* t) {
  (void)s, (void)c, (void)t;
  return kReply;
}
MAKER const char* AssociarAssinatura(int32_t s, const char* c, const char* a, const char* b) {
  (void)s, (void)c, (void)a, (void)b;
  return kReply;
}
MAKER const char* AtualizarSoftwareSAT(int32_t s, const char* c) {
  (void)s, (void)c;
  return kReply;
}
MAKER const char* ExtrairLogs(int32_t s, const char* c) {
  (void)s, (void)c;
  return kReply;
}
MAKER const char* BloquearSAT(int32_t s, const char* c) {
  (void)s, (void)c;
  return kReply;
}
MAKER const char* DesbloquearSAT(int32_t s, const char* c) {
  (void)s, (void)c;
  return kReply;
}
MAKER const char* TrocarCodigoDeAtivacao(int32_t s, const char* c, int32_t o, const char* n,
                                         const char* k) {
  (void)s, (void)c, (void)o, (void)n, (void)k;
  return kReply;
}
