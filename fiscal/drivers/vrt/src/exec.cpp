// The executor: the limits on names and arguments, the result mapping, the
// remembered operation and the command exports.
#include <cstdio>

#include "driver.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/serialport.h"

namespace fpvrt {

// Printer result numbers on the left, driver results on the right. mapeia_erro scans from the top
// and stops at the first match, so a number belongs in one row only. 8004 becomes 2 and 11006
// becomes 15; a number without a row ends as 177.
const ErroVrt tabela_erros_vrt[kErrorRows] = {
    {7000, 39},  {7004, 11},  {8000, 1},   {8004, 2},   {8005, 1},   {8014, 1},   {8017, 1},
    {8023, 1},   {8037, 2},   {8039, 2},   {8057, 1},   {8071, 1},   {8089, 18},  {8090, 18},
    {8092, 2},   {8095, 22},  {9007, 14},  {11000, 2},  {11001, 2},  {11002, 2},  {11003, 2},
    {11005, 2},  {11006, 15}, {11007, 1},  {11010, 37}, {11016, 37}, {15007, 18}, {15008, 18},
    {15009, 16}, {15011, 11}, {15016, 39}, {15017, 39}, {15018, 12}, {15019, 17},
};

namespace {

uint32_t g_ultima_falha = 0;
int g_operacao = 0;
// Indexed by operation number. Slot 0 stays null, since registra_operacao takes numbers from 1 up,
// so remembering 0 means that there is no operation to run again.
Operacao g_operacoes[kOperations] = {};

// The result field between the first and second ';': 1 to 5 digits
// followed only by blanks; false for anything else.
bool le_numero_resultado(int* number) {
  const Link& l = link();
  // Both separators must have been found, in order. Otherwise the pointers below would not delimit
  // a field inside the reply.
  if (l.first < 0 || l.second <= l.first) return false;
  const unsigned char* p = l.reply + l.first + 1;
  const unsigned char* end = l.reply + l.second;
  int digits = 0;
  int value = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    value = value * 10 + (*p++ - '0');
    // Five digits bound value at 99999, so the accumulation cannot overflow an int.
    if (++digits > 5) return false;
  }
  if (digits == 0) return false;
  while (p < end && *p == ' ') ++p;
  // The trailing blanks count towards the width too: "39   " is accepted, while "8004  " is six
  // characters and refused.
  if (p != end || end - (l.reply + l.first + 1) > 5) return false;
  *number = value;
  return true;
}

}  // namespace

uint32_t& ultima_falha() { return g_ultima_falha; }
int& operacao_lembrada() { return g_operacao; }

void registra_operacao(int number, Operacao operation) {
  // Numbers out of range, and 27, are dropped silently. Remembering 27 therefore makes a repeat
  // send the prepared command again.
  if (number >= 1 && number < kOperations && number != 27) g_operacoes[number] = operation;
}

void lembra_operacao(int number) { g_operacao = number; }

int mapeia_erro() {
  // Set before the field is parsed, so an unreadable result (answer 40) and an unlisted number
  // both leave 177 as the last failure. A matching row replaces it.
  g_ultima_falha = 177;
  int number = 0;
  if (!le_numero_resultado(&number)) return 40;
  if (number == 0) return guarda_retornado();
  for (const ErroVrt& row : tabela_erros_vrt) {
    if (row.printer == number) {
      g_ultima_falha = row.result;
      log(kLogData, "err=%d:%d", number, row.result);
      return row.result;
    }
  }
  log(kLogData, "err=%d:%d", number, ECFIF_R_ERRO_ECF_N(177));
  return ECFIF_R_ERRO_ECF_N(177);
}

// Sends whatever l.name and l.args already hold and takes no arguments, which is what lets a
// repeat send the last command again. Answers 44 while the buffers are not allocated.
int envia_comando_preparado() {
  Link& l = link();
  if (!l.frame || !l.name || !l.args || !l.reply) return 44;
  monta_quadro(l.name, l.args);
  const int r = envia_e_recebe();
  if (r != 0) {
    log(kLogData, "r%d", r);
    return r;
  }
  log(kLogTrace, "r%d", r);
  // The printer holds CTS down while it works; a port whose CTS does not
  // come back is configured again by the next command.
  const int64_t deadline = agora_s() + 60;
  while (!nSERIAL_CTSativo(l.port)) {
    const uint32_t mark = vorn::drv::round_mark();
    SERIALPORT_escalador();
    FPCOMMON_escalador();
    if (agora_s() > deadline) {
      // Running out of the 60 seconds does not fail the command: its exchange has already
      // succeeded, so the answer stays 0 and only the port is marked for a new setup.
      l.port_ready = false;
      break;
    }
    vorn::drv::idle_wait(mark);
  }
  return 0;
}

Operacao operacao_registrada(int number) {
  return number >= 1 && number < kOperations ? g_operacoes[number] : nullptr;
}

int executa_ou_repete() {
  if (Operacao f = operacao_registrada(g_operacao)) return f();
  return envia_comando_preparado();
}

// Every check comes before the first write to l.name, so a refused command leaves the earlier
// prepared one in place for a repeat.
int executa_comando(const char* name, const char* args) {
  if (!name) return 2;
  const std::size_t n = std::strlen(name);
  if (n > kMaxName) {
    log(kLogData, "%30.30s:comando muito longo (%db)!", name, static_cast<int>(n));
    return 32;
  }
  if (args && std::strlen(args) > kMaxArgs) {
    log(kLogData, "%s:muitos args", name);
    return 32;
  }
  if (!aloca_buffers()) {
    log(kLogData, "%s:falha aloc", name);
    return 44;
  }
  Link& l = link();
  std::memcpy(l.name, name, n + 1);
  int k = 0;
  if (args) {
    for (; args[k]; ++k) {
      // The cast to unsigned char keeps accented characters, above 127, from reaching the
      // adjustment as negative numbers.
      l.args[k] = static_cast<char>(ECFIF_ajusta_carac(static_cast<unsigned char>(args[k])));
    }
  }
  l.args[k] = 0;
  // Only ECFIF_repete runs a remembered operation: a reader or raw command
  // goes out as itself.
  return envia_comando_preparado();
}

int exec_argum(const char* name, const char* args) {
  ECFIF_envelope_inicia();
  // The guarded call sits inside the envelope pair, so its answer is held until
  // ECFIF_envelope_termina has run.
  const int r = guarded(44, [&] { return executa_comando(name, args); });
  ECFIF_envelope_termina();
  return r;
}

}  // namespace fpvrt

using namespace fpvrt;

extern "C" {

FPVRT_API int VR_STDCALL FPVRT_exec_argum_(const char* comando, const char* argumentos) {
  return guarded(44, [&] { return exec_argum(comando, argumentos); });
}

FPVRT_API int VR_STDCALL FPVRT_exec_argum(const char* comando, const char* argumentos) {
  return FPVRT_exec_argum_(comando, argumentos);
}

// Runs the remembered operation from its start if one is registered under that number; otherwise
// it sends the prepared name and arguments once more.
ECFIF_API int VR_STDCALL ECFIF_repete(void) {
  return guarded(44, [] {
    // A remembered operation brackets each of its own commands.
    if (Operacao f = operacao_registrada(operacao_lembrada())) return f();
    ECFIF_envelope_inicia();
    const int r = guarded(44, [] { return envia_comando_preparado(); });
    ECFIF_envelope_termina();
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_envelope_suportado(void) { return 1; }

ECFIF_API int VR_STDCALL ECFIF_libera_memoria(void) {
  libera_buffers();
  return 0;
}

ECFIF_API int VR_STDCALL ECFIF_fim_protocolo(void) {
  log(kLogEntries, "fim_protocolo()");
  return ECFIF_libera_memoria();
}

// This hands out the address of the reply pointer itself, so a host that keeps it sees a later
// change of buffer. The int accessors likewise point at the live fields, not at copies.
ECFIF_API uint8_t** VR_STDCALL ECFIF_aponta_buffer_protocolo(void) { return &link().reply; }
ECFIF_API int* VR_STDCALL ECFIF_aponta_maxtam_resposta(void) { return &link().copy_max; }
ECFIF_API int* VR_STDCALL ECFIF_aponta_tam_resposta_ecf(void) { return &link().reply_count; }
ECFIF_API uint8_t* VR_STDCALL ECFIF_aponta_retornado(void) { return link().copy; }
ECFIF_API int* VR_STDCALL ECFIF_aponta_tam_retorno(void) { return &link().copy_length; }
ECFIF_API int* VR_STDCALL ECFIF_aponta_ultimo_comando(void) { return &link().last_command; }
FPVRT_API uint32_t* VR_STDCALL FPVRT_aponta_ultima_falha(void) { return &ultima_falha(); }

}  // extern "C"
