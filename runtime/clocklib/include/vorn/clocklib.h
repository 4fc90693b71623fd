/* clocklib: the clock record, moments, day counts, ticks, millisecond timers
   and copies of the C library's time conversions. */
#ifndef VORN_CLOCKLIB_H
#define VORN_CLOCKLIB_H

#include <stdint.h>

#include "vorn/abi.h"

#ifdef CLOCKLIB_BUILD
#define CLOCKLIB_API VR_DLLEXPORT
#else
#define CLOCKLIB_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* The clock record: 6 bytes of packed BCD local time, in this order:
   day, month, year modulo 100, hour, minute, second. */
#define CLOCKLIB_TAM_RELOGIO 6

/* Two-digit years below the pivot are 20yy, the others 19yy. */
#define CLOCKLIB_ANO_DA_VIRADA 41

/* Seconds from 1970-01-01 00:00 to 1979-12-31 00:00, plus five hours. */
#define CLOCKLIB_DESLOCA_TIME 315464400

/* Seconds and milliseconds, as ftime gives them. 8 bytes. */
typedef struct CLOCKLIB_tempo_ms {
  int32_t segundos;
  uint16_t milissegundos;
} CLOCKLIB_tempo_ms;

/* Millisecond poll timer, in caller memory. */
typedef struct CLOCKLIB_1mstimer {
  uint16_t contador;
  uint16_t ultima_leitura;
} CLOCKLIB_1mstimer;

/* Tick delay, in caller memory. */
typedef struct CLOCKLIB_retardo {
  int32_t inicio;
  uint8_t total;
  uint8_t decorrido;
} CLOCKLIB_retardo;

/* Broken-down time: nine 32-bit fields in the order of the C library's tm. */
typedef struct CLOCKLIB_tm {
  int32_t tm_sec;
  int32_t tm_min;
  int32_t tm_hour;
  int32_t tm_mday;
  int32_t tm_mon;  /* 0-11 */
  int32_t tm_year; /* years since 1900 */
  int32_t tm_wday;
  int32_t tm_yday;
  int32_t tm_isdst;
} CLOCKLIB_tm;

/* Text form of asctime: 26 bytes with the line feed and the terminator. */
#define CLOCKLIB_TAM_ASCTIME 26

/* Clock record and moments. A moment is seconds of local time, day count
   times 86400 plus the time of day; moment 0 is 1979-12-31 00:00:00. */
CLOCKLIB_API unsigned char* VR_STDCALL CLOCKLIB_le(unsigned char* relogio);
CLOCKLIB_API int32_t VR_STDCALL CLOCKLIB_calc_momento(const unsigned char* relogio);
CLOCKLIB_API int32_t VR_STDCALL CLOCKLIB_tempo_sistema(unsigned char* relogio);
CLOCKLIB_API int32_t VR_STDCALL CLOCKLIB_instante(void);
CLOCKLIB_API int64_t VR_STDCALL CLOCKLIB_time(int64_t* valor);
CLOCKLIB_API int32_t VR_STDCALL CLOCKLIB_vuliano(int32_t dia, int32_t mes, int32_t ano);
CLOCKLIB_API int32_t VR_STDCALL CLOCKLIB_ano_com_quatro(int32_t ano2);
CLOCKLIB_API int32_t VR_STDCALL CLOCKLIB_ano_da_virada(void);

/* Seconds and milliseconds; _exec counts from its own first call. */
CLOCKLIB_API int32_t VR_STDCALL CLOCKLIB_ftime(CLOCKLIB_tempo_ms* t);
CLOCKLIB_API int32_t VR_STDCALL CLOCKLIB_ftime_exec(CLOCKLIB_tempo_ms* t);

/* Ticks of 18.2 a second and tick delays (at most 250 ticks). */
CLOCKLIB_API int32_t VR_STDCALL CLOCKLIB_ticks(void);
CLOCKLIB_API void VR_STDCALL CLOCKLIB_retardo_comeca(CLOCKLIB_retardo* r, int32_t ticks);
CLOCKLIB_API int32_t VR_STDCALL CLOCKLIB_retardo_terminou(CLOCKLIB_retardo* r);

/* 16-bit millisecond readings, only compared for change, and poll timers. */
CLOCKLIB_API uint16_t VR_STDCALL CLOCKLIB_le_contador_0(void);
CLOCKLIB_API uint16_t VR_STDCALL CLOCKLIB_ms_le_contador(void);
CLOCKLIB_API void VR_STDCALL CLOCKLIB_1mstimer_inicia(CLOCKLIB_1mstimer* t, int32_t contador);
CLOCKLIB_API int32_t VR_STDCALL CLOCKLIB_1mstimer_estourou(CLOCKLIB_1mstimer* t);

/* Conversions of a time value (seconds since 1970) copied to the caller;
   each returns the library's own record holding the same fields, or null
   when the value cannot be converted (the destination is then untouched). */
CLOCKLIB_API CLOCKLIB_tm* VR_STDCALL CLOCKLIB_gmtime(const int64_t* valor, CLOCKLIB_tm* destino);
CLOCKLIB_API CLOCKLIB_tm* VR_STDCALL CLOCKLIB_localtime(const int64_t* valor, CLOCKLIB_tm* destino);
CLOCKLIB_API CLOCKLIB_tm* VR_STDCALL CLOCKLIB_agora_gmtime(CLOCKLIB_tm* destino);
CLOCKLIB_API CLOCKLIB_tm* VR_STDCALL CLOCKLIB_agora_localtime(CLOCKLIB_tm* destino);
/* The destination holds CLOCKLIB_TAM_ASCTIME bytes; an empty text when the
   C library gives none (a year above 9999, fields out of range). */
CLOCKLIB_API char* VR_STDCALL CLOCKLIB_asctime(const CLOCKLIB_tm* tm, char* destino);
CLOCKLIB_API char* VR_STDCALL CLOCKLIB_ctime(const int64_t* valor, char* destino);

CLOCKLIB_API void VR_STDCALL CLOCKLIB_encerra_leitor(void);

VR_EXTERN_C_END

#endif
