// The system's single notion of time. Dates and moments come from wall time;
// ticks, millisecond readings and the seconds of ftime_exec from the
// monotonic clock, so setting the computer's clock never stretches a delay.
#include "vorn/clocklib.h"

#include <time.h>

#include <atomic>
#include <climits>
#include <cstring>

#include "vorn/plat/time.hpp"

namespace plat_time = vorn::plat::time;

static_assert(sizeof(CLOCKLIB_tempo_ms) == 8);
static_assert(sizeof(CLOCKLIB_1mstimer) == 4);
static_assert(sizeof(CLOCKLIB_retardo) == 8);
static_assert(sizeof(CLOCKLIB_tm) == sizeof(plat_time::Tm9));
static_assert(sizeof(CLOCKLIB_tm) == 36);

namespace {

// Days before each month of a common year; entry 0 stands for month 0.
constexpr int32_t kDiasAntes[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Longest delay a tick delay may wait.
constexpr int32_t kMaxRetardo = 250;

// Set once by the first CLOCKLIB_ftime_exec; INT64_MIN means not yet.
std::atomic<int64_t> g_base_exec{INT64_MIN};

// The "static result" of the conversions, one per thread so that readers
// never see another thread's half-written record. In the static TLS area
// even when the library is loaded at run time: GCC 12's LeakSanitizer sizes a
// block allocated at load by guessing at the bytes before it, and walks a
// wild range at exit when the block starts 16 bytes into a page.
[[gnu::tls_model("initial-exec")]] thread_local CLOCKLIB_tm t_resultado;

int bcd(unsigned char b) { return (b >> 4) * 10 + (b & 0x0F); }

unsigned char para_bcd(int v) {
  v %= 100;
  if (v < 0) v += 100;
  return static_cast<unsigned char>(((v / 10) << 4) | (v % 10));
}

int64_t agora_segundos() {
  const int64_t us = plat_time::wall_us();
  return us >= 0 ? us / 1'000'000 : -((-us + 999'999) / 1'000'000);
}

// Reads local time into the record; false when the C library cannot
// convert it (the record is then left as it was).
bool le_relogio(unsigned char* r) {
  plat_time::Tm9 tm{};
  if (!plat_time::to_local(agora_segundos(), &tm)) return false;
  r[0] = para_bcd(tm.mday);
  r[1] = para_bcd(tm.mon + 1);
  r[2] = para_bcd(tm.year % 100);
  r[3] = para_bcd(tm.hour);
  r[4] = para_bcd(tm.min);
  r[5] = para_bcd(tm.sec);
  return true;
}

int32_t momento_de(const unsigned char* r) {
  const int32_t ano = CLOCKLIB_ano_com_quatro(bcd(r[2]));
  const int64_t dias = CLOCKLIB_vuliano(bcd(r[0]), bcd(r[1]), ano);
  const int64_t m = dias * 86400 + int64_t(bcd(r[3])) * 3600 + bcd(r[4]) * 60 + bcd(r[5]);
  return static_cast<int32_t>(m);
}

int32_t momento_atual() {
  unsigned char r[CLOCKLIB_TAM_RELOGIO] = {};
  le_relogio(r);
  return momento_de(r);
}

CLOCKLIB_tm* entrega(bool ok, const plat_time::Tm9& tm, CLOCKLIB_tm* destino) {
  if (!ok) return nullptr;
  std::memcpy(&t_resultado, &tm, sizeof t_resultado);
  if (destino) std::memcpy(destino, &tm, sizeof *destino);
  return &t_resultado;
}

// asctime_r's text, or an empty one when it gives none.
void texto_asctime(const plat_time::Tm9& t9, char* destino) {
  const std::tm t = plat_time::to_c_tm(t9);
  char buf[CLOCKLIB_TAM_ASCTIME + 8] = {};
  if (!asctime_r(&t, buf)) {
    destino[0] = '\0';
    return;
  }
  const std::size_t n = strnlen(buf, CLOCKLIB_TAM_ASCTIME - 1);
  std::memcpy(destino, buf, n);
  destino[n] = '\0';
}

}  // namespace

extern "C" {

CLOCKLIB_API unsigned char* VR_STDCALL CLOCKLIB_le(unsigned char* relogio) {
  if (relogio) le_relogio(relogio);
  return relogio;
}

CLOCKLIB_API int32_t VR_STDCALL CLOCKLIB_calc_momento(const unsigned char* relogio) {
  return relogio ? momento_de(relogio) : 0;
}

CLOCKLIB_API int32_t VR_STDCALL CLOCKLIB_tempo_sistema(unsigned char* relogio) {
  unsigned char r[CLOCKLIB_TAM_RELOGIO] = {};
  le_relogio(r);
  if (relogio) std::memcpy(relogio, r, sizeof r);
  return momento_de(r);
}

CLOCKLIB_API int32_t VR_STDCALL CLOCKLIB_instante(void) { return momento_atual(); }

CLOCKLIB_API int64_t VR_STDCALL CLOCKLIB_time(int64_t* valor) {
  const int64_t t = int64_t(momento_atual()) + CLOCKLIB_DESLOCA_TIME;
  if (valor) *valor = t;
  return t;
}

CLOCKLIB_API int32_t VR_STDCALL CLOCKLIB_vuliano(int32_t dia, int32_t mes, int32_t ano) {
  if (ano < 1980) return 0;
  // Months outside 1-12 stay inside the table: below 1 as month 0, above
  // 12 as December, so the repeated-digit "maximum" dates sort last.
  const int32_t m = mes < 1 ? 0 : (mes > 12 ? 12 : mes);
  const int64_t y = ano;
  int64_t d = 365 * (y - 1980) + ((y - 1) / 4 - 1979 / 4) + kDiasAntes[m] + dia;
  if (y % 4 == 0 && mes > 2) d += 1;
  return static_cast<int32_t>(d);
}

CLOCKLIB_API int32_t VR_STDCALL CLOCKLIB_ano_com_quatro(int32_t ano2) {
  return ano2 < CLOCKLIB_ANO_DA_VIRADA ? 2000 + ano2 : 1900 + ano2;
}

CLOCKLIB_API int32_t VR_STDCALL CLOCKLIB_ano_da_virada(void) { return CLOCKLIB_ANO_DA_VIRADA; }

CLOCKLIB_API int32_t VR_STDCALL CLOCKLIB_ftime(CLOCKLIB_tempo_ms* t) {
  const int64_t us = plat_time::wall_us();
  const int64_t ms_total = us >= 0 ? us / 1000 : -((-us + 999) / 1000);
  int64_t s = ms_total / 1000;
  int64_t ms = ms_total % 1000;
  if (ms < 0) {
    ms += 1000;
    s -= 1;
  }
  if (t) {
    // The seconds field keeps its 32 bits, as on the original platform.
    t->segundos = static_cast<int32_t>(s);
    t->milissegundos = static_cast<uint16_t>(ms);
  }
  return static_cast<int32_t>(ms);
}

CLOCKLIB_API int32_t VR_STDCALL CLOCKLIB_ftime_exec(CLOCKLIB_tempo_ms* t) {
  const int64_t mono = plat_time::mono_ms();
  const int64_t s = mono / 1000;
  int64_t base = g_base_exec.load(std::memory_order_acquire);
  if (base == INT64_MIN) {
    int64_t esperado = INT64_MIN;
    if (g_base_exec.compare_exchange_strong(esperado, s, std::memory_order_acq_rel)) base = s;
    else base = esperado;
  }
  if (t) {
    t->segundos = static_cast<int32_t>(s - base);
    t->milissegundos = static_cast<uint16_t>(mono % 1000);
  }
  return static_cast<int32_t>(base);
}

CLOCKLIB_API int32_t VR_STDCALL CLOCKLIB_ticks(void) {
  // 18.2 ticks a second of elapsed time since the platform layer loaded.
  return static_cast<int32_t>(plat_time::since_load_ms() * 182 / 10000);
}

CLOCKLIB_API void VR_STDCALL CLOCKLIB_retardo_comeca(CLOCKLIB_retardo* r, int32_t ticks) {
  if (!r) return;
  int32_t total = ticks & 0xFF;
  if (total > kMaxRetardo) total = kMaxRetardo;
  r->total = static_cast<uint8_t>(total);
  r->inicio = CLOCKLIB_ticks();
  r->decorrido = 0;
}

CLOCKLIB_API int32_t VR_STDCALL CLOCKLIB_retardo_terminou(CLOCKLIB_retardo* r) {
  if (!r) return 1;
  if (r->total > kMaxRetardo) r->total = kMaxRetardo;
  if (r->total == 0) return 1;
  const int32_t agora = CLOCKLIB_ticks();
  if (agora < r->inicio) {
    // The tick counter restarted: keep what is left and count from zero.
    if (r->decorrido >= r->total) return 1;
    r->total = static_cast<uint8_t>(r->total - r->decorrido);
    r->inicio = 0;
    return 0;
  }
  const int64_t d = int64_t(agora) - r->inicio;
  if (r->total > d) {
    r->decorrido = static_cast<uint8_t>(d);
    return 0;
  }
  return 1;
}

CLOCKLIB_API uint16_t VR_STDCALL CLOCKLIB_le_contador_0(void) {
  return static_cast<uint16_t>(static_cast<uint64_t>(plat_time::mono_ms()) & 0xFFFF);
}

CLOCKLIB_API uint16_t VR_STDCALL CLOCKLIB_ms_le_contador(void) { return CLOCKLIB_le_contador_0(); }

CLOCKLIB_API void VR_STDCALL CLOCKLIB_1mstimer_inicia(CLOCKLIB_1mstimer* t, int32_t contador) {
  if (!t) return;
  if (contador < 2) contador = 2;
  if (contador > 0xFFFF) contador = 0xFFFF;
  t->contador = static_cast<uint16_t>(contador);
  t->ultima_leitura = CLOCKLIB_le_contador_0();
}

CLOCKLIB_API int32_t VR_STDCALL CLOCKLIB_1mstimer_estourou(CLOCKLIB_1mstimer* t) {
  if (!t || t->contador == 0) return 1;
  const uint16_t leitura = CLOCKLIB_le_contador_0();
  if (leitura == t->ultima_leitura) return 0;
  if (--t->contador == 0) return 1;
  t->ultima_leitura = leitura;
  return 0;
}

CLOCKLIB_API CLOCKLIB_tm* VR_STDCALL CLOCKLIB_gmtime(const int64_t* valor, CLOCKLIB_tm* destino) {
  if (!valor) return nullptr;
  plat_time::Tm9 tm{};
  return entrega(plat_time::to_utc(*valor, &tm), tm, destino);
}

CLOCKLIB_API CLOCKLIB_tm* VR_STDCALL CLOCKLIB_localtime(const int64_t* valor,
                                                        CLOCKLIB_tm* destino) {
  if (!valor) return nullptr;
  plat_time::Tm9 tm{};
  return entrega(plat_time::to_local(*valor, &tm), tm, destino);
}

CLOCKLIB_API CLOCKLIB_tm* VR_STDCALL CLOCKLIB_agora_gmtime(CLOCKLIB_tm* destino) {
  plat_time::Tm9 tm{};
  return entrega(plat_time::to_utc(agora_segundos(), &tm), tm, destino);
}

CLOCKLIB_API CLOCKLIB_tm* VR_STDCALL CLOCKLIB_agora_localtime(CLOCKLIB_tm* destino) {
  plat_time::Tm9 tm{};
  return entrega(plat_time::to_local(agora_segundos(), &tm), tm, destino);
}

CLOCKLIB_API char* VR_STDCALL CLOCKLIB_asctime(const CLOCKLIB_tm* tm, char* destino) {
  if (!destino) return destino;
  if (!tm) {
    destino[0] = '\0';
    return destino;
  }
  plat_time::Tm9 t9{};
  std::memcpy(&t9, tm, sizeof t9);
  texto_asctime(t9, destino);
  return destino;
}

CLOCKLIB_API char* VR_STDCALL CLOCKLIB_ctime(const int64_t* valor, char* destino) {
  if (!destino) return destino;
  plat_time::Tm9 t9{};
  if (!valor || !plat_time::to_local(*valor, &t9)) {
    destino[0] = '\0';
    return destino;
  }
  texto_asctime(t9, destino);
  return destino;
}

CLOCKLIB_API void VR_STDCALL CLOCKLIB_encerra_leitor(void) {}

}  // extern "C"
