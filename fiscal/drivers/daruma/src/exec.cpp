// The executor: raw commands in the envelope bracket, the repeat, the map
// of the printer's error codes, the recovery of error 140 and the register
// reads.
#include <cstdio>
#include <cstring>

#include "driver.hpp"
#include "vorn/memcap.h"
#include "vorn/plat/time.hpp"
#include "vorn/serialport.h"

namespace fpdr {

namespace {

struct ErrorRow {
  uint8_t code;
  uint8_t result;
};

// The printer's error codes and the contract's results, searched in order.
constexpr ErrorRow kErrors[75] = {
    {1, 12},   {2, 14},   {3, 14},   {4, 5},    {5, 14},   {6, 14},  {7, 9},    {8, 9},
    {9, 6},    {11, 6},   {12, 7},   {13, 7},   {14, 15},  {15, 12}, {17, 1},   {18, 1},
    {19, 18},  {20, 18},  {21, 2},   {22, 2},   {23, 2},   {26, 2},  {27, 2},   {40, 2},
    {41, 2},   {47, 10},  {48, 10},  {49, 10},  {50, 10},  {60, 16}, {67, 18},  {68, 23},
    {69, 23},  {70, 5},   {71, 29},  {72, 11},  {80, 1},   {85, 16}, {88, 16},  {89, 18},
    {91, 26},  {92, 26},  {97, 25},  {103, 3},  {104, 3},  {105, 3}, {106, 3},  {109, 3},
    {110, 3},  {111, 3},  {112, 26}, {117, 3},  {118, 28}, {119, 1}, {120, 1},  {122, 1},
    {124, 1},  {130, 1},  {131, 1},  {132, 1},  {133, 1},  {140, 1}, {143, 18}, {144, 39},
    {147, 24}, {148, 22}, {149, 18}, {157, 14}, {158, 3},  {159, 3}, {160, 3},  {161, 2},
    {162, 3},  {163, 3},  {164, 9},
};

RepeatFn g_repeatable[9] = {};

// A pause of ms milliseconds on the monotonic clock that keeps calling both
// scheduler hooks.
void pausa_ms(int ms) {
  const int64_t end = vorn::plat::time::mono_ms() + ms;
  for (;;) {
    const uint32_t mark = vorn::drv::round_mark();
    SERIALPORT_escalador();
    FPCOMMON_escalador();
    if (vorn::plat::time::mono_ms() >= end) return;
    vorn::drv::idle_wait(mark, end);
  }
}

// n decimal digits of the reply at position from, within the text before
// its CR; false when any is missing or not a digit.
bool reply_number(int from, int n, int* value) {
  const State& s = st();
  // The text ends before the CR and check byte.
  const int text_end = s.reply_count - 2;
  if (from + n > text_end) return false;
  int v = 0;
  for (int i = from; i < from + n; ++i) {
    const unsigned char c = s.reply[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

}  // namespace

void register_repeatable(int number, RepeatFn fn) {
  if (number >= 1 && number <= 8) g_repeatable[number] = fn;
}

void set_remembered(int number) { st().remembered = number >= 1 && number <= 8 ? number : 0; }

int executa_preparado() {
  State& s = st();
  if (!s.frame || !s.prepared) return 44;
  monta_quadro();
  const int r = envia_e_recebe();
  log(r == 0 ? kLogTrace : kLogData, "r%d", r);
  if (r != 0) return r;
  espera_dsr();
  return 0;
}

int mapeia_erro() {
  State& s = st();
  s.ultima_falha = 177;
  int warning = 0;
  int code = 0;
  // Characters 3-5 hold the code and 6-7 the warning (':' counts as 0).
  if (!reply_number(6, 2, &warning) || !reply_number(3, 3, &code)) {
    log(kLogData, "err:resposta curta(%db)", s.reply_count);
    s.reply_count = 0;
    return 41;
  }
  if (warning != 0) log(kLogData, "av=%d", warning);
  s.raw_code = static_cast<uint8_t>(code % 256);
  if (code == 0) {
    const int max = s.copy_max < kCopySize - 1 ? s.copy_max : kCopySize - 1;
    if (s.reply_count <= max) {
      std::memcpy(s.copy, s.reply, static_cast<std::size_t>(s.reply_count));
      s.copy[s.reply_count] = 0;
      s.copy_length = s.reply_count;
    }
    return 0;
  }
  if (code == 140) {
    // Inside a recovery a 140 is one failed try of it, never a new level.
    if (s.in_recovery) return kRetry140;
    log(kLogData, "executa_retentando:err=%d.", code);
    s.in_recovery = true;
    const int r = executa_retentando(10);
    s.in_recovery = false;
    s.recovered = true;
    return r == 0 ? 0 : 1;
  }
  for (const ErrorRow& row : kErrors) {
    if (row.code == code) {
      s.ultima_falha = row.result;
      log(kLogData, "err=%d:%d", code, row.result);
      return row.result;
    }
  }
  log(kLogData, "err=%d:%d", code, 1177);
  return 1177;
}

int executa_retentando(int tries) {
  if (tries < 1) tries = 1;
  int last = 0;
  for (int i = 1; i <= tries; ++i) {
    pausa_ms(1000);
    log(kLogTrace, "r!");
    const int sync = ressincroniza();
    if (sync != 0) {
      log(kLogTrace, "%d/%d:r%d", i, tries, sync);
      last = sync;
      continue;
    }
    monta_quadro();
    const int r = envia_e_recebe();
    log(kLogData, "r%d", r);
    if (r == kRetry140) {
      last = r;
      continue;
    }
    if (r != 0) return r;
    espera_dsr();
    return 0;
  }
  return last;
}

// ---------------------------------------------------------------------------
// Register reads.

namespace {

// One register read with its echo checked: 0, the command's failure, or 30
// after five replies that echoed another register.
int le_com_eco(const char* number, bool traced) {
  const int tries = 5;
  int r = 0;
  for (int i = 1; i <= tries; ++i) {
    r = FPDARUMA_exec_argum('R', 200, number);
    if (traced) log(kLogData, "executa_leitura[%d/%d]=%d.", i, tries, r);
    if (r != 0) return r;
    const State& s = st();
    if (s.reply_count >= 5 && std::memcmp(s.reply + 2, number, 3) == 0) return 0;
    vorn::drv::esvazia_serial(s.port);
  }
  return 30;
}

}  // namespace

int le_registro(void* destination, int width, const char* number, int index) {
  if (!number || std::strlen(number) != 3 || width <= 0) return 2;
  const int r = le_com_eco(number, false);
  if (r != 0) return r;
  const State& s = st();
  // The data runs from position 5 to the CR (and the check byte after it).
  const int data = s.reply_count - 2 - 5;
  const int records = data > 0 ? data / width : 0;
  if (index < 0 || index >= records) return 19;
  if (destination) {
    std::memcpy(destination, s.reply + 5 + index * width, static_cast<std::size_t>(width));
  }
  return 0;
}

int executa_leitura(const char* number) {
  if (!number || std::strlen(number) != 3) return 2;
  return le_com_eco(number, true);
}

char* copia_texto_host(char* destination, const char* text, int n) {
  int i = 0;
  if (text) {
    for (; i < n && text[i] != '\0'; ++i) {
      destination[i] = static_cast<char>(ECFIF_ajusta_carac(static_cast<unsigned char>(text[i])));
    }
  }
  destination[i] = '\0';
  return destination + i;
}

}  // namespace fpdr

using namespace fpdr;

extern "C" {

FPDARUMA_API int VR_STDCALL FPDARUMA_exec_argum(int comando, int subcomando,
                                                const char* argumentos) {
  return guarded(kNoBuffers, [&] {
    ECFIF_envelope_inicia();
    const int r =
        guarded(kNoBuffers, [&] { return executa_comando(comando, subcomando, argumentos); });
    ECFIF_envelope_termina();
    return r;
  });
}
FPDARUMA_API int VR_STDCALL FPDARUMA_exec_argum_(int comando, int subcomando,
                                                 const char* argumentos)
    VR_ALIAS(FPDARUMA_exec_argum);

ECFIF_API int VR_STDCALL ECFIF_repete(void) {
  return guarded(kNoBuffers, [] {
    const int op = st().remembered;
    // The operation brackets its own commands.
    if (op >= 1 && op <= 8 && g_repeatable[op]) return g_repeatable[op]();
    ECFIF_envelope_inicia();
    const int r = guarded(kNoBuffers, [] { return executa_preparado(); });
    ECFIF_envelope_termina();
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_envelope_suportado(void) { return 1; }

ECFIF_API int VR_STDCALL ECFIF_libera_memoria(void) {
  return guarded(0, [] {
    free_buffers();
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_fim_protocolo(void) {
  return guarded(0, [] {
    log(kLogTrace, "fim_protocolo()");
    free_buffers();
    return 0;
  });
}

}  // extern "C"
